// A throw-away project of a published structure (its result file as the project's instruction file, its
// reflections) whose programs folder holds the front-end stand-in under the names of PARST, CALC-OH,
// CAMERON, the TLS programs, Mogul's viewer and CRYSTALS: the ground of the tests of the front ends fed
// from the model and CIF.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/file_appears.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"
#include "refine_test_text.hpp"

namespace orvex::test {

// The numbers of a line from a column on, read free-format.
inline std::vector<double> numbers_after(const std::string& line, std::size_t from) {
  std::vector<double> v;
  std::istringstream in(line.substr(std::min(from, line.size())));
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A file that a program started without waiting writes soon after.
inline bool appears(const std::filesystem::path& file) { return orvex_test::file_appears(file); }

// The record of the stand-in: its working folder, then its arguments.
inline std::vector<std::string> standin_record(const std::filesystem::path& file) {
  std::vector<std::string> fields;
  const std::string text = orvex_test::read_file(file);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t colon = text.find(':', at);
    const std::size_t length = std::stoul(text.substr(at, colon - at));
    fields.push_back(text.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  return fields;
}

class FrontEndProject : public ProjectFolder {
 protected:
  void use_structure(const std::string& name) {
    saved_model_ = STRUCTURE_MODEL;
    const std::filesystem::path bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    for (const char* program :
         {"parst97", "hydrogen", "cameron", "thmagui", "thma11", "thma14", "geomcheck", "mogul", "editor"})
      std::filesystem::create_symlink(ORVEX_OUTSIDE_STANDIN, bin / program);
    PROJECT_STATE.programs_folder = bin.string() + "/";
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    OVXFILESETUP();
    std::filesystem::copy_file(orvex_test::structure_file(name, "res"), folder_ / "abc.ins");
    std::filesystem::copy_file(orvex_test::structure_file(name, "hkl"), folder_ / "abc.hkl");
    READPROPERTIESFILE(orvex_test::data_dir().string());
    if (SPACEGROUP_TABLE.count() == 0) load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE);
    STRUCTURE_MODEL.quiet = 1;
    // Listings go to the stand-in in place of an editor.
    OPTION_FLAGS[option::UseExternalEdit] = 1;
    EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine] = (bin / "editor").string();
  }
  void TearDown() override {
    STRUCTURE_MODEL = saved_model_;
    ProjectFolder::TearDown();
  }
  StructureModel saved_model_;
};

}  // namespace orvex::test
