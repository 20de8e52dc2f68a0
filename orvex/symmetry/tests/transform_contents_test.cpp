// TRANSFORM into a cell of another volume carries the cell's contents with it (Z and the UNIT card), and
// new.hkl keeps what followed the end record of the reflections it came from.
#include "orvex/symmetry/transform.hpp"

#include <gtest/gtest.h>

#include "transform_listing.hpp"
#include "xtalmath/text.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using xtalmath::Mat3;

constexpr auto rows = &Mat3::from_rows;

// The determinant by cofactors along the first row, the rows as one writes them.
double determinant(const std::array<std::array<double, 3>, 3>& r) {
  return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
         r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

Mat3 matrix(const std::array<std::array<double, 3>, 3>& r) {
  return rows({r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]});
}

// The volume of a cell from its six parameters, by the textbook formula.
double volume(const std::vector<double>& p) {
  const double d = std::numbers::pi / 180.0;
  const double ca = std::cos(p[3] * d), cb = std::cos(p[4] * d), cg = std::cos(p[5] * d);
  return p[0] * p[1] * p[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// The words of the first card of new.ins that begins with `key`, the key left out.
std::vector<std::string> card(const std::string& text, std::string_view key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) {
      std::vector<std::string> w = words(line);
      w.erase(w.begin());
      return w;
    }
  return {};
}

std::vector<double> numbers(const std::vector<std::string>& w, std::size_t from = 0) {
  std::vector<double> v;
  for (std::size_t k = from; k < w.size(); ++k) v.push_back(std::stod(w[k]));
  return v;
}

using transform_test::listed;
using transform_test::says;

bool listing_has(const TransformResult& r, std::string_view line) {
  return std::find(r.listing.begin(), r.listing.end(), line) != r.listing.end();
}

class TransformContents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE), SginfoStatus::ok);
    READPROPERTIESFILE(orvex_test::data_dir().string());
  }
  void TearDown() override { STRUCTURE_MODEL.reset(); }

  // The head of the example project's instruction file (sucrose, P21, Z 2, UNIT 24 44 22) with two of its
  // atoms, each text of `edits` replaced.
  using Edits = std::vector<std::pair<std::string, std::string>>;
  fs::path sucrose(const Edits& edits = {}) {
    std::string text =
        "TITL sucrose in P2(1)\n"
        "CELL  0.71073   7.7160   8.6638  10.8118   90.000  102.982   90.000\n"
        "ZERR    2.000   0.0027   0.0024   0.0037    0.000    0.009    0.000\n"
        "LATT -1\n"
        "SYMM -X, 1/2+Y, -Z\n"
        "SFAC C H O\n"
        "UNIT 24 44 22\n"
        "TEMP -173.150\n"
        "L.S. 10\n"
        "O1    3    0.369057    0.539308    0.378322    11.00000    0.00891    0.00643 =\n"
        "         0.00850    0.00050    0.00191   -0.00053\n"
        "C1    1    0.486188    0.579837    0.300127    11.00000    0.01\n"
        "HKLF 4\n"
        "END\n";
    for (const auto& [from, to] : edits) {
      const std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return folder_.write("sucrose.ins", text);
  }
  TransformResult run(const fs::path& ins, const Mat3& m, const fs::path& hkl = {}) {
    fs::remove(folder_ / "new.ins");
    fs::remove(folder_ / "new.hkl");
    TransformChoice choice;
    choice.m = m;
    return transform_project(choice, TransformFiles{ins, {}, hkl, folder_.path()});
  }

  orvex_test::TempFolder folder_{"orvex-transform-contents"};
  orvex_test::MessageBoxes boxes_{0};
};

// Z and every UNIT count go with the volume, |det M| times; the density Z/V stays the crystal's.
TEST_F(TransformContents, ZAndUnitGoWithTheVolume) {
  struct Case {
    const char* what;
    std::array<std::array<double, 3>, 3> m;
  };
  const Case cases[] = {
      {"P to a C-centred cell of twice the volume", {{{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}}},
      {"P to an I-centred cell of twice the volume", {{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}}},
      {"the same volume, axes swapped (left-handed)", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}},
      {"the same volume, a + c", {{{1, 0, 1}, {0, 1, 0}, {0, 0, 1}}}},
  };
  const fs::path ins = sucrose();
  const double old_z = 2, old_unit[] = {24, 44, 22};
  const double old_volume = volume({7.7160, 8.6638, 10.8118, 90, 102.982, 90});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double ratio = std::abs(determinant(c.m));
    const TransformResult r = run(ins, matrix(c.m));
    ASSERT_TRUE(r.ins_written) << listed(r);
    const std::string text = folder_.read("new.ins");
    EXPECT_NEAR(volume(numbers(card(text, "CELL"), 1)) / old_volume, ratio, 2e-4) << text;
    const std::vector<std::string> zerr = card(text, "ZERR"), unit = card(text, "UNIT");
    ASSERT_FALSE(zerr.empty());
    EXPECT_EQ(zerr[0], std::to_string(std::lround(old_z * ratio)));
    ASSERT_EQ(unit.size(), 3u) << text;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(unit[k], std::to_string(std::lround(old_unit[k] * ratio)));
    if (ratio == 1) {
      EXPECT_NE(text.find("\nUNIT 24 44 22\n"), std::string::npos) << "the card as the file had it";
    } else {
      EXPECT_TRUE(listing_has(r, " The cell's contents go with its volume (ratio new/old " +
                                     std::to_string(std::lround(ratio)) + "): UNIT " + unit[0] + " " + unit[1] + " " +
                                     unit[2]))
          << listed(r);
    }
  }
  // And back from the doubled cell (M^-1, determinant 1/2): the file's own Z and UNIT again.
  ASSERT_TRUE(run(ins, matrix(cases[0].m)).ins_written);
  fs::copy_file(folder_ / "new.ins", folder_ / "doubled.ins");
  const std::array<std::array<double, 3>, 3> back{{{0.5, -0.5, 0}, {0.5, 0.5, 0}, {0, 0, 1}}};
  ASSERT_DOUBLE_EQ(determinant(back), 0.5);
  const TransformResult r = run(folder_ / "doubled.ins", matrix(back));
  ASSERT_TRUE(r.ins_written) << listed(r);
  const std::string text = folder_.read("new.ins");
  EXPECT_EQ(card(text, "ZERR")[0], "2");
  EXPECT_EQ(card(text, "UNIT"), (std::vector<std::string>{"24", "44", "22"}));
  EXPECT_NEAR(volume(numbers(card(text, "CELL"), 1)), old_volume, 0.05);
}

// A volume that holds no whole number of the contents is said, with the value it would give, and nothing is
// written; so are axes that are no lattice vectors of the crystal, whatever the contents, with the count of
// reflections that would not keep whole indices.
TEST_F(TransformContents, NoWholeContentsInTheNewCellIsToldAndWritesNothing) {
  const std::array<std::array<double, 3>, 3> r_to_p{
      {{2.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, -2.0 / 3, 1.0 / 3}}};
  const std::array<std::array<double, 3>, 3> typed{
      {{0.6667, 0.3333, 0.3333}, {-0.3333, 0.3333, 0.3333}, {-0.3333, -0.6667, 0.3333}}};
  struct Case {
    const char* what;
    std::array<std::array<double, 3>, 3> m;
    Edits edits;  // of the instruction file
    const char* said;
  };
  const Case cases[] = {
      {"an R lattice's primitive cell, a third of the volume, Z 2",
       r_to_p,
       {{"LATT -1", "LATT -3"}},
       " Z 2 would be 0.6667 in the new cell (volume ratio new/old 1/3), no whole number: new.ins would give a "
       "wrong density, F(000) and mu."},
      {"the thirds typed as 0.3333",
       typed,
       {{"LATT -1", "LATT -3"}},
       " Z 2 would be 0.6667 in the new cell (volume ratio new/old 1/3), no whole number: new.ins would give a "
       "wrong density, F(000) and mu."},
      {"a C lattice's primitive cell, an odd count of O",
       {{{0.5, -0.5, 0}, {0.5, 0.5, 0}, {0, 0, 1}}},
       {{"LATT -1", "LATT -7"}, {"ZERR    2.000", "ZERR    4.000"}, {"UNIT 24 44 22", "UNIT 48 88 45"}},
       " The UNIT card's O 45 would be 22.5 in the new cell (volume ratio new/old 1/2), no whole number: new.ins "
       "would give a wrong density, F(000) and mu."},
      {"no simple fraction, off the lattice",
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.4137}}},
       {},
       " The new axes are not all lattice vectors of the crystal: c' = 0.4137 c is no translation of its "
       "primitive lattice (LATT 1), so the new cell would be no cell of the crystal."},
      {"the primitive cell of a C lattice that P 21 does not have",
       {{{0.5, -0.5, 0}, {0.5, 0.5, 0}, {0, 0, 1}}},
       {},
       "a' = 1/2 a - 1/2 b and b' = 1/2 a + 1/2 b are no translation of its primitive lattice (LATT 1)"},
  };
  // h + k odd: a reflection that the half cell would not index.
  const fs::path hkl = folder_.write("sucrose.hkl",
                                     "   1   0   0  100.00    2.00\n   0   0   3   50.00    1.00\n"
                                     "   2   0   0   30.00    2.00\n   0   0   0    0.00    0.00\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_ / "nonfit.hkl");
    const TransformResult r = run(sucrose(c.edits), matrix(c.m), hkl);
    EXPECT_TRUE(says(r, c.said)) << listed(r);
    EXPECT_TRUE(listing_has(r,
                            " Nothing was written: no new.ins, new.hkl, nonfit.hkl or NEW.OMX of this "
                            "transformation."))
        << listed(r);
    EXPECT_TRUE(r.refused);
    EXPECT_FALSE(r.ins_written);
    EXPECT_FALSE(r.hkl_written);
    for (const char* name : {"new.ins", "new.hkl", "nonfit.hkl"}) EXPECT_FALSE(fs::exists(folder_ / name)) << name;
  }
  // The half cell of P 21 would give 1 0 0 half indices, and says how many and how strong.
  const TransformResult r = run(sucrose(), matrix(cases[4].m), hkl);
  EXPECT_TRUE(listing_has(r, " 1 of the 3 reflections of sucrose.hkl would have indices that are no whole numbers"))
      << listed(r);
  EXPECT_TRUE(listing_has(r, " (for these reflections <I> =    100.00, <I/sig(I)> =   50.00).")) << listed(r);
}

// More types than one card holds counts for: the SFAC types go on on a second SFAC card and their counts on a
// second UNIT card, as the crystal data and the CIF conversion write them. Each UNIT card goes with the volume
// on its own line, the second card's counts those of the types after the first card's, and a count that would
// be no whole number is named by its own type.
TEST_F(TransformContents, CountsOnARepeatedUnitCardAreThoseOfTheTypesAfterTheFirstCards) {
  const std::string sfac = "SFAC C H O N S P F Cl Br I Si B Al Na\nSFAC K Ca\n";
  const std::string unit = "UNIT 24 44 22 2 2 2 2 2 2 2 2 2 2 2\nUNIT 2 4\n";
  // Doubled: every count twice, on the cards as the file had them.
  {
    const TransformResult r =
        run(sucrose({{"SFAC C H O\nUNIT 24 44 22\n", sfac + unit}}), matrix({{{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}}));
    ASSERT_TRUE(r.ins_written) << listed(r);
    const std::string text = folder_.read("new.ins");
    EXPECT_NE(text.find("\n" + sfac + "UNIT 48 88 44 4 4 4 4 4 4 4 4 4 4 4\nUNIT 4 8\n"), std::string::npos) << text;
    EXPECT_TRUE(listing_has(r, " The cell's contents go with its volume (ratio new/old 2): UNIT 4 8")) << listed(r);
  }
  // Halved from a C-centred cell: K's 3 is no whole number there, and K is the type the listing names.
  const TransformResult r =
      run(sucrose({{"LATT -1", "LATT -7"},
                   {"ZERR    2.000", "ZERR    4.000"},
                   {"SFAC C H O\nUNIT 24 44 22\n", sfac + "UNIT 48 88 44 4 4 4 4 4 4 4 4 4 4 4\nUNIT 3 4\n"}}),
          matrix({{{0.5, -0.5, 0}, {0.5, 0.5, 0}, {0, 0, 1}}}));
  EXPECT_TRUE(says(r,
                   " The UNIT card's K 3 would be 1.5 in the new cell (volume ratio new/old 1/2), no whole "
                   "number: new.ins would give a wrong density, F(000) and mu."))
      << listed(r);
  EXPECT_TRUE(r.refused);
  EXPECT_FALSE(fs::exists(folder_ / "new.ins"));
}

// SFAC and UNIT continued over three lines, as a user writes sucrose's: the SFAC card comes along line for line,
// and every count of the UNIT card goes with the volume (doubled: 48 88 44), on one card.
TEST_F(TransformContents, CardsContinuedOverThreeLinesGoWhole) {
  const TransformResult r =
      run(sucrose({{"SFAC C H O\nUNIT 24 44 22\n", "SFAC C =\n H =\n O\nUNIT 24 =\n 44 =\n 22\n"}}),
          matrix({{{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}}));
  ASSERT_TRUE(r.ins_written) << listed(r);
  const std::string text = folder_.read("new.ins");
  EXPECT_NE(text.find("\nSFAC C =\n H =\n O\nUNIT 48 88 44\n"), std::string::npos) << text;
}

// The lines after the end record (a program's notes, here 17 of them as sucrose.hkl has) follow the new end
// record byte for byte, in either line end and without a last line end; the records before it are
// transformed and the notes are no records.
TEST_F(TransformContents, NewHklKeepsWhatFollowedTheEndRecord) {
  std::string notes;
  for (int k = 1; k <= 16; ++k) notes += " _note_" + std::to_string(k) + " CELL 0.71075 7.720 8.667 10.814\n";
  notes += "_computing_structure_solution     'the last line, without its line end'";
  for (const std::string eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
    std::string trailer = notes;
    for (std::size_t at = trailer.find('\n'); at != std::string::npos; at = trailer.find('\n', at + eol.size()))
      trailer.replace(at, 1, eol);
    const fs::path hkl =
        folder_.write("sucrose.hkl", "   1   2   3  100.00    2.00" + eol + "   4   5   6   50.00    1.00" + eol +
                                         "   0   0   0    0.00    0.00" + eol + trailer);
    // a' = b, b' = c, c' = a: (h k l) becomes (k l h).
    const TransformResult r = run(sucrose(), rows({0, 1, 0, 0, 0, 1, 1, 0, 0}), hkl);
    ASSERT_TRUE(r.hkl_written) << listed(r);
    // Two reflections and the end record, which is none.
    EXPECT_TRUE(listing_has(r, " Number of reflections processed =      2")) << listed(r);
    const std::string written = folder_.read("new.hkl");
    ASSERT_TRUE(written.ends_with(eol + trailer)) << written;
    std::istringstream in(written.substr(0, written.size() - trailer.size()));
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);) records.push_back(line);
    ASSERT_EQ(records.size(), 3u) << written;
    EXPECT_EQ(records[0].substr(0, 12), "   2   3   1");
    EXPECT_EQ(records[1].substr(0, 12), "   5   6   4");
    EXPECT_EQ(records[2].substr(0, 12), "   0   0   0");
    for (const std::string& line : records) EXPECT_EQ(line.ends_with('\r'), eol == "\r\n") << line;
  }
}

}  // namespace
}  // namespace orvex
