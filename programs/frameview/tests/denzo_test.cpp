// The Denzo integration file of a generated frame read back: places, flags, box, header lines and the
// beam; and the search of a folder's integration files for one reflection.
#include "frameview/denzo.hpp"

#include "kcd_frames.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace frameview {
namespace {

// The generator's layout is the reference throughout. Reflections are compared by index, so the
// reader must keep the order of the file.
TEST(DenzoFile, GeneratedFileGivesItsReflections) {
  orvex_test::TempFolder folder;
  const auto layout = kcd_frames::sample_layout();
  folder.write("s01f0001.x", kcd_frames::denzo_text(layout));
  Viewer v;
  v.paths.denzo = folder.file("s01f0001.x");
  ASSERT_EQ(read_denzo_file(v), DenzoRead::Read);
  ASSERT_EQ(v.denzo.list.size(), layout.spots.size());
  for (std::size_t i = 0; i < layout.spots.size(); ++i) {
    const auto& s = layout.spots[i];
    const auto& r = v.denzo.list[i];
    EXPECT_EQ(r.h, s.h);
    EXPECT_EQ(r.k, s.k);
    EXPECT_EQ(r.l, s.l);
    EXPECT_FLOAT_EQ(r.column(), static_cast<float>(s.column));
    EXPECT_FLOAT_EQ(r.row(), static_cast<float>(s.row));
    // An overloaded spot must come back with flag 2, whatever flag the layout gives it.
    EXPECT_EQ(r.flag, s.overloaded ? 2 : s.flag);
  }
  EXPECT_EQ(v.denzo.box_width, 24);
  // Reading the file also sets the size of the 3D tool's box from the integration box.
  EXPECT_EQ(v.tool.boxsize_3d, 24);
  // The box corner lies outside the spot mask, while an element further in belongs to it.
  EXPECT_EQ(v.denzo.mask[0][0], 0);
  EXPECT_EQ(v.denzo.mask[5][5], 1);
  EXPECT_EQ(v.header[53].substr(0, 24), "integration box   24  24");
  // The axes change names on reading: the file's "x beam" of 28.9 arrives in beam_y_mm and its "y
  // beam" of 31.3 in beam_x_mm.
  EXPECT_FLOAT_EQ(v.beam.beam_y_mm, 28.9f);
  EXPECT_FLOAT_EQ(v.beam.beam_x_mm, 31.3f);
  EXPECT_FLOAT_EQ(v.beam.wavelength, 0.71073f);
  EXPECT_FLOAT_EQ(v.beam.spot_radius, 0.6f);
  EXPECT_FLOAT_EQ(v.beam.distance, 40.0f);
  // With right angles the reciprocal edges are simply 1/10 and 1/12, and the cosine is 0.
  EXPECT_NEAR(v.beam.reciprocal.a, 0.1f, 1e-6);
  EXPECT_NEAR(v.beam.reciprocal.c, 1.0f / 12, 1e-6);
  EXPECT_NEAR(v.beam.reciprocal.cos_alpha, 0.0f, 1e-6);
  // Kept trailer lines: not the cell, oscillation or goniostat lines; the crystal line in three.
  std::vector<std::string> kept;
  // Blank header lines are passed over and trailing blanks cut, so the comparison below checks the
  // text and order of the kept lines but not their exact positions.
  for (int n = 54; n <= 80; ++n)
    if (v.header[static_cast<std::size_t>(n)].find_first_not_of(' ') != std::string::npos)
      kept.push_back(v.header[static_cast<std::size_t>(n)].substr(
          0, v.header[static_cast<std::size_t>(n)].find_last_not_of(' ') + 1));
  const std::vector<std::string> expected{"wavelength 0.71073",
                                          "spot radius 0.60000",
                                          "background radius 0.90000",
                                          "distance  40.000",
                                          "x beam   28.900 y beam   31.300",
                                          "crystal rotx   1.000",
                                          "crystal roty   2.000",
                                          "crystal rotz   3.000",
                                          "mosaicity  0.400",
                                          "reflections integrated      8"};
  EXPECT_EQ(kept, expected);
}

// Covers a blank line between the matrix rows, a flag of 2, integers in place of decimals and a
// box that is not square. One Viewer serves all the reads, so each must replace what the last one
// left.
TEST(DenzoFile, OddLinesAndBoxes) {
  orvex_test::TempFolder folder;
  Viewer v;
  v.paths.denzo = folder.file("a.x");
  const std::string head =
      "title\n"
      "     0.10000000     0.00000000     0.00000000  1.000000  0.000000  0.000000\n"
      "     0.00000000     0.10000000     0.00000000  0.000000  1.000000  0.000000\n"
      "\n"
      "     0.00000000     0.00000000     0.10000000  0.000000  0.000000  1.000000\n"
      "      10.000      11.000       0.000     0.71073\n";
  // The " 999" line ends the reflections and gives the box as 7 by 9; seven mask rows of nine
  // digits follow. Unequal sides would expose a mix-up of the two.
  folder.write("a.x", head +
                          "   1   2   3 1  1000.0  1000.0   1.00  30.0 0.980  100.0  200.0 0.500     0.0\n"
                          "   1   2   4 2  1000.0  1000.0   1.00  30.0 0.980  110.0  210.0 0.500     0.0\n"
                          "   1   2   5 0   50000   50000   1.00    20 0.980  120.0  220.0 0.500     0.0\n"
                          " 999   7   9\n"
                          " 000000000\n 011111110\n 011111110\n 011111110\n 011111110\n 011111110\n 000000000\n"
                          "motor axis   1.0 2.0 3.0\n");
  ASSERT_EQ(read_denzo_file(v), DenzoRead::Read);
  ASSERT_EQ(v.denzo.list.size(), 3u);
  EXPECT_EQ(v.denzo.list[0].flag, 1);
  EXPECT_EQ(v.denzo.list[1].flag, 2);  // a flag of 2 does not end the list
  EXPECT_EQ(v.denzo.list[2].flag, 2);  // printed without decimal points: an overflow
  EXPECT_EQ(v.header[53].substr(0, 24), "integration box    7   9");
  EXPECT_EQ(v.tool.boxsize_3d, 7);
  EXPECT_EQ(v.denzo.mask[1][1], 1);
  // The last element of the mask: the first index runs over the 7 rows, the second over the 9
  // columns.
  EXPECT_EQ(v.denzo.mask[6][8], 0);
  // The trailer values are printed anew with three decimals, not copied as written.
  EXPECT_EQ(v.header[54].substr(0, 29), "motor axis  1.000 2.000 3.000");

  // The letters stand where the reflection's numbers belong, and this makes the file Unreadable, a
  // different answer from the Missing of an absent file below.
  folder.write("a.x", head + "   1   2   3 1  abcdef\n");
  EXPECT_EQ(read_denzo_file(v), DenzoRead::Unreadable);
  v.paths.denzo = folder.file("none.x");
  EXPECT_EQ(read_denzo_file(v), DenzoRead::Missing);
  // This Viewer held three reflections after the first read; none of them may remain once the file
  // is missing.
  EXPECT_TRUE(v.denzo.list.empty());
}

// A trailer cell whose numbers make no cell is not taken: the cell read before stays, with its reciprocal
// cell, and the header says why.
TEST(DenzoFile, ACellThatIsNoCellIsNotTaken) {
  // The common text already ends with a valid cell, and each case appends a second one. The valid
  // cell must survive it.
  orvex_test::TempFolder folder;
  const std::string head =
      "title\n"
      "     0.10000000     0.00000000     0.00000000  1.000000  0.000000  0.000000\n"
      "     0.00000000     0.10000000     0.00000000  0.000000  1.000000  0.000000\n"
      "     0.00000000     0.00000000     0.10000000  0.000000  0.000000  1.000000\n"
      "      10.000      11.000       0.000     0.71073\n"
      "   1   2   3 1  1000.0  1000.0   1.00  30.0 0.980  100.0  200.0 0.500     0.0\n"
      " 999   3   3\n 000\n 010\n 000\n"
      "unit cell   10.000   11.000   12.000   90.000   90.000   90.000\n";
  // Three angles of a cell must add up to less than 360 degrees, and 3 x 170 is 510. The second
  // string of each pair is only a part of the expected message.
  const std::pair<const char*, const char*> cases[] = {
      {"unit cell      NaN   11.000   12.000   90.000   90.000   90.000", "a cell edge that is no finite number"},
      {"unit cell   10.000   11.000   12.000  170.000  170.000  170.000", "angles"},
      {"unit cell    0.000   11.000   12.000   90.000   90.000   90.000", "a cell edge of 0 or less"}};
  for (const auto& [line, why] : cases) {
    folder.write("a.x", head + line + "\n");
    // A fresh Viewer for each case, so the cell of 10, 11 and 12 can only come from the file just
    // read.
    Viewer v;
    v.paths.denzo = folder.file("a.x");
    ASSERT_EQ(read_denzo_file(v), DenzoRead::Read) << line;
    EXPECT_DOUBLE_EQ(v.beam.cell.a(), 10.0) << line;
    EXPECT_DOUBLE_EQ(v.beam.cell.c(), 12.0) << line;
    EXPECT_NEAR(v.beam.reciprocal.a, 0.1f, 1e-6) << line;
    EXPECT_NEAR(v.beam.reciprocal.c, 1.0f / 12, 1e-6) << line;
    // The whole header is searched, because the test does not fix the line where the message
    // lands.
    bool said = false;
    for (const std::string& h : v.header)
      said = said || (h.starts_with("unit cell not taken: ") && h.find(why) != std::string::npos);
    EXPECT_TRUE(said) << line;
  }
}

// 25 files contain -3 1 2. Changing h of the fourth spot to 9 takes it out of the 35 written
// afterwards, so the search must open 60 files and count 25 hits.
TEST(HklSearch, FindsTheFramesOfAReflection) {
  orvex_test::TempFolder folder;
  auto layout = kcd_frames::sample_layout();
  for (int i = 1; i <= 25; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s01f%04d.x", i);
    folder.write(name, kcd_frames::denzo_text(layout));
  }
  layout.spots[3].h = 9;
  for (int i = 26; i <= 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s02f%04d.x", i);
    folder.write(name, kcd_frames::denzo_text(layout));
  }
  int reports = 0;
  const HklSearch s = find_reflection(folder.path(), {-3, 1, 2}, [&](double) { ++reports; });
  EXPECT_EQ(s.files, 60);
  EXPECT_EQ(s.hits, 25);
  // The hits are all counted, but only the first 20 are listed, in order of file name.
  ASSERT_EQ(s.lines.size(), 20u);
  // The result names the frame that belongs to the integration file: s01f0001.x becomes
  // s01f0001.kcd.
  EXPECT_EQ(s.first_frame, folder.path() / "s01f0001.kcd");
  EXPECT_EQ(s.lines[0].substr(0, 26), "   1 s01f0001.x     8000.0");
  // Each line in full to the last column of its reflection line (columns 70-77 of "-3 1 2"), the heading's
  // names right over their columns.
  EXPECT_EQ(s.lines[19], "  20 s01f0020.x     8000.0  8000.0   1.00  90.0 0.980  200.0  520.0 0.500     0.0");
  EXPECT_EQ(found_heading(s), "   # file                I   I 2nd  chi^2 sigma   cos  det x  det y");
  // The progress callback must run more than 50 times over 60 files; the exact number is left
  // open.
  EXPECT_GT(reports, 50);
  EXPECT_EQ(find_reflection(folder.path(), {7, 7, 7}).hits, 0);
  // A folder without integration files gives a count of 0.
  orvex_test::TempFolder empty;
  EXPECT_EQ(find_reflection(empty.path(), {1, 0, 0}).files, 0);
}

}  // namespace
}  // namespace frameview
