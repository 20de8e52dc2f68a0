// The XD reflection file and the suitability factor, against the sucrose data read back here by their
// columns and a cell content worked out by hand.
#include "orvex/reflections/xd_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "estats_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::text_lines;

TEST(XdFile, CoreElectronsByShell) {
  const std::vector<std::pair<int, int>> table = {{1, 0},   {2, 0},   {3, 2},   {10, 2},  {11, 10}, {18, 10},
                                                  {19, 18}, {29, 18}, {30, 28}, {36, 28}, {37, 36}, {47, 36},
                                                  {48, 46}, {54, 46}, {55, 54}, {58, 54}, {59, 56}, {71, 68},
                                                  {72, 68}, {79, 68}, {80, 78}, {86, 78}, {87, 86}, {92, 86}};
  for (const auto& [z, core] : table) EXPECT_EQ(NCOREL(z), core) << "Z = " << z;
}

TEST(XdFile, HeaderAndLines) {
  EXPECT_EQ(xd_header({"AB12", 0.4, true}), "AB12" + std::string(20, ' ') + "F^2  NDAT  7");
  EXPECT_EQ(xd_header({"AB12    ", 0.4, false}), "AB12" + std::string(20, ' ') + "F    NDAT  7");
  EXPECT_EQ(xd_reflection_line(1, -2, 3, 3048.59, 145.914, 0.4), "    1   -2    3 1     3048.59      145.91   0.040");
  // Too wide for F12.2: the field grows, the number stays whole and apart from the scale group.
  EXPECT_EQ(xd_reflection_line(1, 0, 0, 1.5e10, 2.0, 0.4), "    1    0    0 1 15000000000.00        2.00   0.040");
}

class XdProject : public test::ProjectFolder {};

TEST_F(XdProject, SuitabilityOfAKnownCellContent) {
  project("cu", false);
  write("cu.ins",
        "TITL cu\nCELL 0.71073 10.0 10.0 10.0 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT -1\n"
        "SFAC C H Cu\nUNIT 8 16 4\nCU1 3 0.1 0.2 0.3 11.0 0.02\nHKLF 4\nEND\n");
  EXPECT_NEAR(CALCSUITABILITY(), 1000.0 / (8 * 4 + 16 * 0 + 4 * 324), 1e-5);
  // S = 1000 / 1328 = 0.753012; a cell without s.u. gives it none: two decimals.
  EXPECT_EQ(suitability_text(), "0.75");
  // Edges of 10.00(1) A: s.u.(V) = 1000 x sqrt(3) x 0.001 = 1.732, s.u.(S) = 1.732 / 1328 = 0.0013.
  write("cu.ins",
        "TITL cu\nCELL 0.71073 10.0 10.0 10.0 90 90 90\nZERR 1 0.01 0.01 0.01 0 0 0\nLATT -1\n"
        "SFAC C H Cu\nUNIT 8 16 4\nCU1 3 0.1 0.2 0.3 11.0 0.02\nHKLF 4\nEND\n");
  EXPECT_EQ(suitability_text(), "0.753(1)");
  write("cu.ins", "TITL cu\nCELL 0.71073 10.0 10.0 10.0 90 90 90\nLATT -1\nSFAC C H\nUNIT 8 16\nHKLF 4\nEND\n");
  EXPECT_EQ(CALCSUITABILITY(), 0.0f);  // no atoms
  EXPECT_EQ(suitability_text(), "0");
}

TEST_F(XdProject, SucroseReadsBackWithinTheRounding) {
  const fs::path source = orvex_test::structure_file("sucrose", "hkl");
  const XdExport result = write_xd_file(source, path("xd.hkl"), {"SUCROSE", 0.4, true});
  ASSERT_EQ(result.error, "");
  const std::vector<std::string> in = text_lines(orvex_test::read_file(source));
  const std::vector<std::string> out = text_lines(scratch_.read("xd.hkl"));
  ASSERT_EQ(result.written, 119065);  // the end record is line 119066
  ASSERT_EQ(out.size(), 119066U);
  EXPECT_EQ(out[0], "SUCROSE" + std::string(20, ' ') + "F^2  NDAT  7");
  for (std::size_t n = 0; n < 119065; n += 97) {
    int h, k, l, hx, kx, lx, group;
    double i, s, ix, sx, dimension;
    ASSERT_EQ(std::sscanf(in[n].c_str(), "%4d%4d%4d%8lf%8lf", &h, &k, &l, &i, &s), 5);
    ASSERT_EQ(
        std::sscanf(out[n + 1].c_str(), "%5d%5d%5d%2d%12lf%12lf%8lf", &hx, &kx, &lx, &group, &ix, &sx, &dimension), 7)
        << out[n + 1];
    EXPECT_EQ(std::tie(hx, kx, lx), std::tie(h, k, l));
    EXPECT_EQ(group, 1);
    EXPECT_NEAR(ix, i, 0.0051);
    EXPECT_NEAR(sx, s, 0.0051);
    EXPECT_DOUBLE_EQ(dimension, 0.04);
  }
}

// A damaged record is named and left out, the others exported; a source without a usable record leaves
// the target alone.
TEST_F(XdProject, DamagedRecordsAreLeftOutAndANoRecordSourceLeavesTheTargetAlone) {
  write("xd.hkl", "earlier\n");
  write("bad.hkl",
        "   1   0   0 3048.59 145.914   2\n\n   2   0   0 559.706 15.5?80  10\n   0   0   0    0.00    0.00   0\n");
  const XdExport result = write_xd_file(path("bad.hkl"), path("xd.hkl"), {"X", 0.4, true});
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.written, 1);
  // Said in the box of the export alone: the record named, then counted.
  ASSERT_EQ(result.left_out.size(), 2u);
  EXPECT_EQ(result.left_out[0], "bad.hkl line 3: cannot read \" 15.5?80\" as a real (F8.0)");
  EXPECT_EQ(scratch_.read("xd.hkl"),
            "X                    F^2  NDAT  7\n    1    0    0 1     3048.59      145.91   0.040\n");

  write("xd.hkl", "earlier\n");
  write("none.hkl", "   2   0   0 559.706 15.5?80  10\n");
  const XdExport none = write_xd_file(path("none.hkl"), path("xd.hkl"), {"X", 0.4, true});
  EXPECT_NE(none.error.find("none.hkl"), std::string::npos) << none.error;
  EXPECT_EQ(scratch_.read("xd.hkl"), "earlier\n");
}

}  // namespace
}  // namespace orvex
