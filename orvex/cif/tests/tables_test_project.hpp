// A structure folder holding copies of the published CIFs, with the installed format files as the
// default format folder, for the tests of the tables job.
#pragma once

#include <gtest/gtest.h>

#include "orvex/cif/tables_writer.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/cif_block.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <filesystem>
#include <string>

namespace orvex::cif_tables::test {

namespace fs = std::filesystem;

class TablesProject : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = PROJECT_STATE.structure_folder;
    PROJECT_STATE.structure_folder = folder_.path().string();
    for (const char* name : {"sucrose", "alert", "p21c"})
      fs::copy_file(orvex_test::structure_file(name, "cif"), folder_ / (std::string(name) + ".cif"));
  }
  void TearDown() override { PROJECT_STATE.structure_folder = saved_; }

  static TablesSettings settings_for(const std::string& name) {
    TablesSettings s;
    s.structure_code = name;
    s.compound = name;
    s.format_folder = orvex_test::data_dir().string() + "/";
    return s;
  }
  // Every table the CIF can give: the hydrogen-bond and torsion tables only where it has those loops.
  static TableOptions every_table_of(const std::string& name) {
    const orvex_test::CifBlock block = orvex_test::read_cif_file(orvex_test::structure_file(name, "cif")).at(0);
    const auto has_loop = [&](const char* tag) {
      const auto rows = block.loop({tag});
      return rows && !rows->empty();
    };
    TableOptions options{};
    for (int t = crystal_data; t <= hydrogen_atoms; ++t) options[static_cast<std::size_t>(t)] = 1;
    const bool torsions = has_loop("_geom_torsion");
    options[selected_torsions] = options[full_torsions] = torsions;
    options[hydrogen_bonds] = has_loop("_geom_hbond_angle_DHA");
    options[format_plain] = 1;
    return options;
  }
  static AskText no_answer() {
    return [](std::string_view, std::string preset) { return preset; };
  }

  orvex_test::TempFolder folder_{"tables"};
  std::string saved_;
};

}  // namespace orvex::cif_tables::test
