// twinwriter's start file, metric display and the twin laws read from ROTAX and PLATON listings.
#include "twinwriter/twin_laws.hpp"

#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <cmath>
#include <sstream>
#include <string>

#include "orvex_test/temp_folder.hpp"

namespace twinwriter {
namespace {

// Values are taken row by row. The count from 0 becomes a one-based row and column, so the fifth
// value (n = 4) lands in row 2, column 2. Fewer than nine values leave the rest zero; a tenth
// would address row 4, so callers must not pass more than nine.
Mat3f rows(std::initializer_list<float> by_rows) {
  Mat3f m{};
  int n = 0;
  for (float v : by_rows) {
    el(m, n / 3 + 1, n % 3 + 1) = v;
    ++n;
  }
  return m;
}

TEST(StartFile, ReadsWhatOrvexWritesAndFreeFormat) {
  orvex_test::TempFolder dir("tw");
  // The layout orvex32 writes, and values run over lines with commas.
  const std::string texts[] = {"    7.7160    8.6638   10.8118   90.0000  102.9820   90.0000\n   7\n",
                               "7.716, 8.6638\n10.8118 90 102.982,90\n 7\n"};
  for (const std::string& text : texts) {
    dir.write("twinwriter.ins", text);
    const auto data = read_start_file(dir / "twinwriter.ins");
    ASSERT_TRUE(data);
    // The tolerance of 1e-9 holds only if the cell is kept in double precision; near 8.66
    // neighbouring floats lie about 1e-6 apart.
    EXPECT_NEAR(data->cell.b(), 8.6638, 1e-9);
    EXPECT_NEAR(data->cell.beta(), 102.982, 1e-9);
    EXPECT_EQ(data->lattice, 7);
  }
  // Three ways to be refused: five cell values and no lattice line, a letter in place of beta, and
  // a complete file whose cell edges are zero.
  for (const char* bad : {"7.7 8.6 10.8 90 102\n", "7.7 8.6 10.8 90 x 90\n 1\n", "0 0 0 90 90 90\n1\n"}) {
    dir.write("twinwriter.ins", bad);
    EXPECT_FALSE(read_start_file(dir / "twinwriter.ins")) << bad;
  }
  EXPECT_FALSE(read_start_file(dir / "missing.ins"));
}

TEST(Metric, TensorsAgreeWithGemmiAndRatioText) {
  const gemmi::UnitCell g(7.716, 8.6638, 10.8118, 90, 102.982, 90);
  const Metric m = metric_of(xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90, 102.982, 90));
  // With alpha and gamma at 90 degrees, a·c·cos(beta) is the off-diagonal term that shows whether
  // the oblique angle enters, here about -18.7.
  EXPECT_NEAR(el(m.g, 1, 3), 7.716 * 10.8118 * std::cos(gemmi::rad(102.982)), 1e-3);
  EXPECT_NEAR(el(m.g, 2, 2), 8.6638 * 8.6638, 1e-3);
  const gemmi::UnitCell r = g.reciprocal();
  EXPECT_NEAR(el(m.g_star, 1, 1), r.a * r.a, 1e-7);
  EXPECT_NEAR(el(m.g_star, 3, 1), r.a * r.c * std::cos(gemmi::rad(r.beta)), 1e-7);

  const Metric cubic = metric_of(xtalmath::UnitCell(10, 10, 10, 90, 90, 90));
  // Six fields of ten characters, the diagonal first. The elements are scaled: 100 on the diagonal
  // prints as 1.00.
  EXPECT_EQ(metric_ratio_text(cubic.g), "      1.00      1.00      1.00      0.00      0.00      0.00");
  EXPECT_EQ(metric_element_text(100.0f), " 100.00000");
  EXPECT_EQ(metric_element_text(-3.2e-7f), "   0.00000");  // no "-0.00000" for a zero of single precision
  // The width stays at ten characters and decimals give way: five would need eleven characters
  // here, so four are printed. The digits end in 6777 because the nearest float lies just below
  // 12345.678.
  EXPECT_EQ(metric_element_text(12345.678f), "12345.6777");
  EXPECT_EQ(metric_element_text(-123456.5f), "-123456.50");
}

// Each value takes nine characters, a blank and eight for the number, so a row is 27 characters
// long and fits the buffer with its terminator.
std::string row_line(float a, float b, float c) {
  char buf[40];
  std::snprintf(buf, sizeof buf, " %8.3f %8.3f %8.3f", double(a), double(b), double(c));
  return buf;
}

TEST(TwinLaws, RotaxListing) {
  std::string text = "ROTAX listing\nTwofolds with figure of merit less than 2 are marked\n";
  text += "ignored\n\nignored\n  [1 0 0] direct: two-fold\n" + row_line(1, 0, 0.5f) + "\n" + row_line(0, -1, 0) + "\n" +
          row_line(0, 0, -1) + "\n" + std::string(17, ' ') + "  1.234  more\n" + "stuff\n+++++++++\n";
  // Without a colon the description shrinks to its first character, hence "N" below. The integer
  // 1000 is read as 1.000.
  text += "ignored\nNoColon here\n  1000     0     0\n" + row_line(0, 1, 0) + "\n" + row_line(1, 0, 0) + "\n" +
          std::string(17, ' ') + "0.5\n+++++++\n";
  // The text ends after one matrix row, and the law must still be returned.
  text += "ignored\nX: cut short\n" + row_line(-1, 0, 0) + "\n";
  std::istringstream in(text);
  const auto laws = read_rotax_laws(in);
  ASSERT_EQ(laws.size(), 3u);
  EXPECT_EQ(laws[0].description, "  [1 0 0] direct");
  EXPECT_EQ(laws[0].matrix, rows({1, 0, 0.5f, 0, -1, 0, 0, 0, -1}));
  EXPECT_EQ(laws[0].merit, "1.234");
  EXPECT_EQ(laws[1].description, "N");
  // Fields without a point carry three implied decimals.
  EXPECT_EQ(laws[1].matrix, rows({1, 0, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(laws[1].merit, "0.5");
  // ":" in column 2 keeps the first character; the rows not received stay zero.
  EXPECT_EQ(laws[2].description, "X");
  EXPECT_EQ(laws[2].matrix, rows({-1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(laws[2].merit, "");
}

// The head fills columns 1-8 and the values columns 9-14, 15-23 and 24-32. Padding to 47 makes the
// tail start in column 48, where the third row carries its angle.
std::string platon_row(const char* head, float a, float b, float c, const std::string& tail = "") {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-8s%6.3f%9.3f%9.3f", head, double(a), double(b), double(c));
  std::string line = buf;
  line.resize(47, ' ');
  return line + tail;
}

TEST(TwinLaws, PlatonListing) {
  std::string text =
      "header\n 2-Rotation about ( 1 0 0) [ 1 0 0] Direct Axis, 2-Fold, Angle 0.12 more text that is cut\n";
  text += "something\n" + platon_row(" Det   (", 1, 0, 0) + "\n" + platon_row("", 0, -1, 0) + "\n" +
          platon_row("", 0, 0, -1, "   180.00 Deg  more") + "\n";
  text += " 2-Rotation about ( 0 0 1)\n" + platon_row(" Det   (", 0, 1, 0) + "\n" + platon_row("", 1, 0, 0) + "\n" +
          "        xxxxxx   bad      row" + std::string(20, ' ') + "  9.5 Deg\n";
  text += " 2-Rotation about ( 0 1 0)\n" + platon_row(" Det   (", 1, 1, 1) + "\n       bad\n";
  std::istringstream in(text);
  const auto laws = read_platon_laws(in);
  ASSERT_EQ(laws.size(), 3u);
  // The heading is cut after 54 characters, in the middle of "2-Fold", and its leading blank is
  // kept.
  EXPECT_EQ(laws[0].description, " 2-Rotation about ( 1 0 0) [ 1 0 0] Direct Axis, 2-Fol");
  EXPECT_EQ(laws[0].matrix, rows({1, 0, 0, 0, -1, 0, 0, 0, -1}));
  EXPECT_EQ(laws[0].merit, "180.00");
  // An unreadable third row leaves it zero and the reading goes on.
  EXPECT_EQ(laws[1].matrix, rows({0, 1, 0, 1, 0, 0, 0, 0, 0}));
  // The angle is taken from the third row even though that row's matrix values can't be read.
  EXPECT_EQ(laws[1].merit, "9.5");
  // An unreadable second row stops the listing.
  EXPECT_EQ(laws[2].matrix, rows({1, 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(TwinLaws, TableStartsWithTheInversionTwinAndHoldsAtMostAHundred) {
  orvex_test::TempFolder dir("tw");
  // With no listing in the folder, the inversion twin is the whole table.
  auto laws = collect_twin_laws(dir.path());
  ASSERT_EQ(laws.size(), 1u);
  EXPECT_EQ(laws[0].description, "Inversion (racemic) twin");
  EXPECT_EQ(laws[0].merit, "0.0000");
  EXPECT_EQ(laws[0].matrix, rows({-1, 0, 0, 0, -1, 0, 0, 0, -1}));

  std::string one = " 2-Rotation about ( 1 0 0)\n" + platon_row(" Det   (", 1, 0, 0) + "\n" + platon_row("", 0, -1, 0) +
                    "\n" + platon_row("", 0, 0, -1) + "\n";
  dir.write("platon.lst", one);
  std::string many;
  // All the copies are identical, so reaching the limit also shows that repeated laws are kept as
  // separate entries.
  for (int i = 0; i < 120; ++i) many += one;
  dir.write("platon_trm.lis", many);
  laws = collect_twin_laws(dir.path());
  EXPECT_EQ(laws.size(), max_twin_laws);
  EXPECT_EQ(laws[1].matrix, rows({1, 0, 0, 0, -1, 0, 0, 0, -1}));
}

}  // namespace
}  // namespace twinwriter
