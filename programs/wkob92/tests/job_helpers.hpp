// Helpers of the tests that run command files on the published structures.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/job.hpp"
#include "xtalmath/unit_cell.hpp"

// Runs a command file with the given commands installed; returns the run's status and its listing.
inline std::pair<int, std::string> run_job(const std::string& commands, const orvex_test::TempFolder& tmp,
                                           std::initializer_list<std::pair<int, wkob92::CommandDriver>> drivers) {
  std::istringstream in(commands);
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.form_dat = orvex_test::data_file("form.dat");
  for (const auto& [code, driver] : drivers) run.install(code, driver);
  const int status = run.KOB92();
  return {status, listing.str()};
}

// The records of a published structure's reflection file up to its end record: h, k, l and F² as written.
struct PublishedRecord {
  std::array<int, 3> hkl{};
  double intensity = 0.0;
};
inline std::vector<PublishedRecord> published_records(const std::string& name) {
  std::vector<PublishedRecord> records;
  std::ifstream hkl(orvex_test::structure_file(name, "hkl"));
  for (std::string line; std::getline(hkl, line);) {
    std::istringstream s(line.substr(0, 12));
    PublishedRecord r;
    s >> r.hkl[0] >> r.hkl[1] >> r.hkl[2];
    if (r.hkl == std::array<int, 3>{}) break;
    r.intensity = std::stod(line.substr(12, 8));
    records.push_back(r);
  }
  return records;
}

inline void open_existing(wkob92::StructureFile& file, const std::filesystem::path& path) {
  std::string reason, title;
  ASSERT_TRUE(file.open(path, reason)) << reason;
  ASSERT_TRUE(file.set_up(title, false));
}

// The cell of a .res file's CELL card (the default cell when it has none).
inline xtalmath::UnitCell res_cell(const std::filesystem::path& res) {
  std::ifstream in(res);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("CELL", 0) == 0) {
      std::istringstream s(line.substr(4));
      double wavelength;
      xtalmath::Cell c{};
      s >> wavelength >> c[0] >> c[1] >> c[2] >> c[3] >> c[4] >> c[5];
      return xtalmath::UnitCell(c);
    }
  return {};
}

// The %data command of a published structure: its .res cell, the group symbol, the cell content and its
// .hkl file of F² (ends without a closing command, so that further commands can follow).
inline std::string published_data_commands(const std::string& name, const std::string& symbol,
                                           const std::vector<std::pair<const char*, int>>& content) {
  std::ostringstream commands;
  commands << "%structure " << name << "\n%data\ncell";
  // A named cell: parameters() refers into it, and a temporary would be gone before the loop runs.
  const xtalmath::UnitCell cell = res_cell(orvex_test::structure_file(name, "res"));
  for (double v : cell.parameters()) commands << ' ' << v;
  commands << "\nspacegroup " << symbol << "\ncontent";
  for (const auto& [el, n] : content) commands << ' ' << el << ' ' << n;
  commands << "\nreflections " << orvex_test::structure_file(name, "hkl").string() << "\nformat (3i4,2f8.2)\nfosq\n";
  return commands.str();
}
