// Crystals with a cell edge of 41 Å or more in cubic F groups, computed from a model (a chain of six atoms
// placed clear of its images), through the whole program with the command file the KOB92 front end writes
// (its default sin(theta)/lambda limit of 0.5, and all data): the reflection index tables take what the
// indices need (a super-index far beyond the 100000 words they once had) and the model is found. Slow: a
// few seconds to half a minute each.
#include "status_window.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "computed_data.hpp"
#include "gui/app.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace {

struct LargeCell {
  const char* name;
  const char* hall;    // the group, as the model is made in it
  const char* symbol;  // as the front end writes it for wkob92
  bool all_data;       // no Rhomax card
};

std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// kob92.ins as the KOB92 front end writes it for the project abc.
std::string commands(const computed_data::Model& m, const LargeCell& c) {
  const std::string nine(9, ' ');
  std::string cell = nine + "Cell   ";
  char field[16];
  for (const double v : m.cell.parameters()) {
    std::snprintf(field, sizeof field, "%8.3f", v);
    cell += field;
  }
  std::string content = nine + "Content  ";
  for (const auto& [element, count] : computed_data::cell_content(m))
    content += " " + element + " " + std::to_string(count);
  return "%window\n%structure    abc     \n%init\n%job   " + padded(m.title, 72) + "\n%data\n" + cell + "\n" + nine +
         "Space   " + padded(c.symbol, 10) + "\n" + content + "\n" + (c.all_data ? "" : nine + "Rhomax    0.250\n") +
         nine + "Reflections   " + padded("abc.hkl", 80) + "\n" + nine + "Format  (3i4,2f8.0)\n" + nine +
         "Fosquare    \n%normal\n%invariants\n%phase\n%fourier\n%export\n" + nine + "shelx  " + padded("abc.res", 80) +
         "\n%end\n";
}

TEST(LargeCells, CubicFCrystalsOfMoreThan40AAreSolved) {
  gui::ensure_application();
  orvex_test::TempFolder home("wkob92home");
  home.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\nStructureName=abc\n");
  orvex_test::ScopedEnv env("ORVEXDIR", home.path().string());
  const LargeCell cases[] = {
      {"Fm-3m", "-F 4 2 3", "F m 3 m", false},
      {"Fm-3m, all data", "-F 4 2 3", "F m 3 m", true},
      {"F-43m", "F -4 2 3", "F -4 3 m", false},
      {"Fd-3m", "-F 4vw 2vw 3", "F d 3 m", false},
  };
  for (const LargeCell& c : cases) {
    SCOPED_TRACE(c.name);
    computed_data::MoleculeOptions molecule;
    molecule.kind = computed_data::MoleculeKind::chain;
    molecule.heavy_atoms = 6;
    computed_data::PlacementOptions placement;
    placement.group = c.hall;
    placement.cell = computed_data::UnitCell(41.0, 41.0, 41.0, 90.0, 90.0, 90.0);
    placement.grow_c = true;
    const computed_data::Model model = computed_data::make_structure(molecule, placement, c.name);
    ASSERT_GE(model.cell.a(), 40.0);
    orvex_test::TempFolder dir("wkob92large");
    dir.write("model.res", computed_data::res_text(model));
    dir.write("abc.hkl",
              computed_data::hkl_text(computed_data::compute(model, computed_data::molecule_data()).reflections));
    dir.write("kob92.ins", commands(model, c));
    testing::internal::CaptureStdout();
    const int status = wkob92::run_program({}, dir.path());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    const std::string listing = dir.read("kob92.lst");
    std::smatch super;
    ASSERT_TRUE(std::regex_search(listing, super, std::regex(R"(\s(\d+)  maximum super-index)")));
    EXPECT_GT(std::stol(super[1]), 100000) << listing.substr(0, 6000);
    EXPECT_NE(listing.find(" KOB92 ends OK"), std::string::npos);
    const auto published = orvex::match_test::read_res(dir / "model.res");
    EXPECT_GE(
        orvex::match_test::matched_fraction(published, orvex::match_test::read_result_sites(dir / "abc.res"), 0.3),
        0.95);
  }
}

}  // namespace
