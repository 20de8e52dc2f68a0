// Structure-factor tables from a small list-4 .fcf: Fo and Fc scaled as the heads say, the s.u. of Fo,
// reflections filled into the page column by column, the index spacing and the printer commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvex/cif/tables_sft.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"

#include <sstream>

namespace orvex::cif_tables {
namespace {

// Reflections 4 to 12 are h 1 1 with Fo² = Fc² = 100 and σ 1: Fo = Fc = 10 x 10, s = (1 - √0.99) x 100 → 1.
std::string fcf(const std::string& code, const std::string& fmax, const std::string& multiplier) {
  std::string text = "data_small\n_shelx_refln_list_code " + code + "\n_shelx_F_calc_maximum " + fmax +
                     "\n_shelx_F_squared_multiplier " + multiplier +
                     "\nloop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_squared_calc\n"
                     " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_observed_status\n"
                     "   1   0   0     100.00     121.00      4.40 o\n"
                     "   2   0   0       4.00       4.00      5.00 <\n"
                     "  12 123   5      25.00      -3.00      1.00 <\n";
  for (int h = 4; h <= 12; ++h) text += "   " + std::to_string(h) + "   1   1     100.00     100.00      1.00 o\n";
  return text;
}

std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string group(int h, int k, int l, int fo, int fc, int s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%4d%3d%3d%5d%5d%4d", h, k, l, fo, fc, s);
  return buffer;
}

std::string padded(std::string row) {
  row.resize(128, ' ');
  return row + " ";
}

TEST(StructureFactorTables, OnePageFilledColumnByColumn) {
  const auto list = read_fcf(ciftbx::read_contents_text(fcf("4", "500.00", "1.000"), "small.fcf"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->reflections.size(), 12u);
  int table = 7;
  const std::vector<std::string> out = records(structure_factor_pages(*list, 87, table, "sucrose"));
  EXPECT_EQ(table, 8);
  ASSERT_EQ(out.size(), 1u + 4u + 3u + 1u);
  EXPECT_EQ(out[0], std::string(" \x1b&l0o5c1x\x1b(0u\x1b(s0p16.66h8.5v0s0b0T "));
  EXPECT_EQ(out[1], "   Table   7.     Observed and calculated structure factors for sucrose" + std::string(33, ' ') +
                        std::string(17, ' ') + "Page  1 ");
  EXPECT_EQ(out[2], " ");
  EXPECT_EQ(out[3],
            "   h  k  l 10Fo 10Fc 10s     h  k  l 10Fo 10Fc 10s     h  k  l 10Fo 10Fc 10s     "
            "h  k  l 10Fo 10Fc 10s     h  k  l 10Fo 10Fc 10s ");
  // Fo = √121 x 10 = 110, s = (1 - √(1 - 4.4/121)) x 110 → 2; σ(Fo²) above Fo² gives s = Fo, negative
  // for an unobserved reflection; Fo² below zero counts as 1e-4.
  EXPECT_EQ(out[5], padded(group(1, 0, 0, 110, 100, 2) + "  " + group(4, 1, 1, 100, 100, 1) + "  " +
                           group(7, 1, 1, 100, 100, 1) + "  " + group(10, 1, 1, 100, 100, 1)));
  EXPECT_EQ(out[6], padded(group(2, 0, 0, 20, 20, -20) + "  " + group(5, 1, 1, 100, 100, 1) + "  " +
                           group(8, 1, 1, 100, 100, 1) + "  " + group(11, 1, 1, 100, 100, 1)));
  // Indices 12, 123, 5: h moves left so that a blank parts it from k.
  EXPECT_EQ(out[7].substr(0, 24), " 12 123  5    0   50  -1");
  EXPECT_EQ(out[8], std::string(" \x1b") + "E ");
}

TEST(StructureFactorTables, ScaleFromFmaxAndMultiplierPagesAndBadFiles) {
  int table = 1;
  {
    const auto list = read_fcf(ciftbx::read_contents_text(fcf("4", "1500", "4.0"), "small.fcf"));
    ASSERT_TRUE(list);
    const std::vector<std::string> out = records(structure_factor_pages(*list, 2, table, "x"));
    // Ten reflections a page: two pages, the second after a form feed.
    EXPECT_THAT(out[3], testing::StartsWith("   h  k  l   Fo   Fc   s     h"));
    // Fo = √121 / √4 = 5.5 → 6, Fc = 5.
    EXPECT_THAT(out[5], testing::StartsWith(group(1, 0, 0, 6, 5, 1)));
    EXPECT_EQ(std::count(out.begin(), out.end(), " \f"), 1);
    EXPECT_THAT(out, testing::Contains(testing::EndsWith("Page  2 ")));
  }
  EXPECT_FALSE(read_fcf(ciftbx::read_contents_text(fcf("6", "500", "1"), "six.fcf")));
  EXPECT_FALSE(read_fcf(ciftbx::read_contents_text(fcf("4", "0", "1"), "zero.fcf")));
  EXPECT_FALSE(read_fcf(ciftbx::read_contents_text(fcf("4", "500", "-1"), "neg.fcf")));
  std::string huge = fcf("4", "500", "1");
  huge.replace(huge.find("  12 123   5"), 12, "1e30 123   5");
  EXPECT_FALSE(read_fcf(ciftbx::read_contents_text(huge, "huge.fcf")));
}

TEST(StructureFactorTables, FileOrTheFcfEmbeddedInTheCif) {
  orvex_test::TempFolder folder("sft");
  const std::string saved = PROJECT_STATE.structure_folder;
  PROJECT_STATE.structure_folder = folder.path().string();
  orvex_test::MessageBoxes boxes;
  int table = 3;
  EXPECT_FALSE(run_structure_factor_tables("small.fcf", "sft.lst", "small", 93, table, "small"));
  // Neither the file nor a copy in the final CIF: both places are named; a name left blank is said to be one.
  EXPECT_THAT(boxes.texts(),
              testing::ElementsAre("Cannot open file small.fcf: there is no small.fcf in " + folder.path().string() +
                                   ", nor does small.cif hold a copy of it (_shelx_fcf_file)"));
  boxes.clear();
  EXPECT_FALSE(run_structure_factor_tables(" ", "sft.lst", "small", 93, table, "small"));
  EXPECT_THAT(boxes.texts(),
              testing::ElementsAre("Cannot open file: no name is given for the .fcf file of the structure factors"));
  boxes.clear();
  folder.write("small.cif", "data_small\n_cell_length_a 5\n_shelx_fcf_file\n;\n" + fcf("4", "500", "1") + ";\n");
  EXPECT_TRUE(run_structure_factor_tables("small.fcf", "sft.lst", "small", 93, table, "small"));
  EXPECT_EQ(table, 4);
  EXPECT_THAT(folder.read("sft.lst"), testing::HasSubstr(group(1, 0, 0, 110, 100, 2)));
  folder.write("bad.fcf", fcf("6", "500", "1"));
  boxes.clear();
  EXPECT_FALSE(run_structure_factor_tables("bad.fcf", "bad.lst", "small", 93, table, "small"));
  EXPECT_THAT(boxes.texts(), testing::ElementsAre("Bad .FCF file"));
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.lst"));
  PROJECT_STATE.structure_folder = saved;
}

}  // namespace
}  // namespace orvex::cif_tables
