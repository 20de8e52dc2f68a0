// The instruction file, the frame files of a run, the frame table and the per-reflection services, each
// against hand-worked cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "framesrv/frames.hpp"
#include "framesrv/instructions.hpp"
#include "framesrv/reflection_checks.hpp"
#include "orvex_test/temp_folder.hpp"

namespace framesrv {
namespace {

// The instruction tests write a text as framesrv.ins into a temporary folder, parse it and compare
// the settings and the echoed listing. The frame tests lay out small frame files, let
// collect_frames join them into a ScratchFile and then check the ranges, the joined text or the
// FrameTable read from it. A ScratchFile has to be rewound before its lines are read back
// directly. The closing tests call the per-reflection functions on plain numbers and need no
// folder.
Instructions read_text(orvex_test::TempFolder& dir, const std::string& text, std::string* listing = nullptr) {
  dir.write("framesrv.ins", text);
  std::string l;
  Instructions ins = read_instructions(dir.file("framesrv.ins"), l, false, true);
  if (listing) *listing = l;
  return ins;
}

TEST(Instructions, DefaultsHoldForAnEmptyOrMissingFile) {
  orvex_test::TempFolder dir;
  std::string listing;
  // Both texts must give the same result: comment lines, indented or not, and blank lines set
  // nothing and are not echoed, so the listing stays at its heading.
  for (const std::string text : {"", "# only a comment\n\n   # indented comment\n"}) {
    const Instructions ins = read_text(dir, text, &listing);
    EXPECT_EQ(listing, " \n Input instructions from file framesrv.ins\n\n");
    EXPECT_TRUE(ins.scan_sets.empty());
    EXPECT_EQ(ins.index_sign, 1);
    EXPECT_FLOAT_EQ(ins.alpha, 48.9807F);
    EXPECT_FLOAT_EQ(ins.min_incidence_cos, 0.7F);
    EXPECT_FLOAT_EQ(ins.stl_max, 10.0F);
    EXPECT_TRUE(ins.sum_partials);
    EXPECT_TRUE(ins.reindex);
    // An all-zero matrix stands for "no matrix given"; the tests on incomplete matrices below rely
    // on the same value.
    EXPECT_EQ(ins.b, Mat3f{});
  }
  // A file that does not exist is no error: the call returns normally with an empty list of scan
  // sets.
  std::string l;
  EXPECT_TRUE(read_instructions(dir.file("missing.ins"), l).scan_sets.empty());
}

TEST(Instructions, KeywordsSwitchesAndValues) {
  orvex_test::TempFolder dir;
  std::string listing;
  const Instructions ins = read_text(dir,
                                     "INVERT  YES\n"
                                     "  ScanSet     s01f\n"
                                     "SCANSET  abcdefghij\n"
                                     "sumpar  none\n"
                                     "SUMPAR  yes\n"
                                     "ALPHAK 50.0 1.0 2.0\n"
                                     "BATCHN 2.5\n"
                                     "DCELLX 7.716 8.664 10.812 90 102.982 90\n"
                                     "rcell  0.1331 0.1154 0.0949 0.0 -0.2236 0.0\n"
                                     "STLMIN   0.1\n"
                                     "incor1 0.5\n"
                                     "incor2 1 2 3 4 5\n"
                                     "incor2 9 8\n"
                                     "OUTPUT  framesrv_hkl.unimerge\n",
                                     &listing);
  EXPECT_EQ(ins.index_sign, -1);
  // Keywords match in any case and with leading blanks. Names are cut to seven characters, so
  // abcdefghij becomes abcdefg.
  EXPECT_EQ(ins.scan_sets, (std::vector<std::string>{"s01f", "abcdefg"}));
  // "sumpar none" switches the summation off, and the later "SUMPAR yes" does not switch it on
  // again.
  EXPECT_FALSE(ins.sum_partials);
  EXPECT_FLOAT_EQ(ins.alpha, 50.0F);
  // A batch number with a fraction, 2.5, leaves the batch mode at 0.
  EXPECT_EQ(ins.batch_mode, 0);
  // DCELLX is a dcell card whose values start with the letter X: unreadable, and named as such.
  EXPECT_EQ(ins.faults, (std::vector<std::string>{"framesrv.ins, line 8: DCELL needs six numbers a, b, c, alpha, "
                                                  "beta, gamma"}));
  EXPECT_FLOAT_EQ(ins.reciprocal.cos_beta, -0.2236F);
  EXPECT_FLOAT_EQ(ins.stl_min, 0.1F);
  // The third incor line replaced c1 and c2 but could not change the model.
  EXPECT_EQ(ins.incidence_model, IncidenceModel::polynomial);
  // The five values are overwritten from the left, line by line: incor1 gives 0.5, the first
  // incor2 makes it 1 2 3 4 5, and the second replaces just the first two, giving 9 8 3 4 5.
  EXPECT_EQ(ins.incidence, (std::array<float, 5>{9, 8, 3, 4, 5}));
  // The listing echoes a card as typed, with its leading blanks and its mixed case.
  EXPECT_NE(listing.find("  ScanSet     s01f\n"), std::string::npos);
  EXPECT_NE(listing.find("  OUTPUT  framesrv_hkl.unimerge\n"), std::string::npos);
}

TEST(Instructions, MatricesSurviveOnlyWhenComplete) {
  orvex_test::TempFolder dir;
  const std::string b = "BMAT1  0.1 0 0\nBMAT2  0 0.2 0\nBMAT3  0 0 0.3\n";
  const std::string u12 = "UMAT1  1 0 0\nUMAT2  0 1 0\n";
  Instructions ins = read_text(dir, b + u12);
  EXPECT_FLOAT_EQ(el(ins.b, 3, 3), 0.3F);
  // Two rows of U are not enough: the whole matrix falls back to zero, while the complete B is
  // kept.
  EXPECT_EQ(ins.u, Mat3f{});
  ins = read_text(dir, b + u12 + "UMAT3  0 0 1\n");
  EXPECT_EQ(ins.u, identity());
  ins = read_text(dir, "BMAT1  0.1 0 0\nBMAT2  0 0.2 0\n" + u12 + "UMAT3  0 0 1\n");
  // The dependence runs one way. B stands without U, but a complete U is dropped too when B lacks
  // a row.
  EXPECT_EQ(ins.b, Mat3f{});
  EXPECT_EQ(ins.u, Mat3f{});
  // A line longer than 80 characters is read as its first 80: the third value falls off.
  ins = read_text(dir, b + u12 + "UMAT3" + std::string(72, ' ') + "0 0 1\n");
  // UMAT3 and 72 blanks fill columns 1 to 77, so the three numbers stand in columns 78, 80 and 82.
  // The cut at 80 keeps two of them and the row is incomplete.
  EXPECT_EQ(ins.u, Mat3f{});
}

TEST(FrameFiles, DigitGroupsOfNames) {
  const DigitGroups g = digit_groups("s01f0001.x");
  // Positions count from 1: in s01f0001.x the digits 01 start at 2 and 0001 at 5. A start of 0
  // means that there is no such group.
  EXPECT_EQ(g.first_start, 2);
  EXPECT_EQ(g.first_length, 2);
  EXPECT_EQ(g.second_start, 5);
  EXPECT_EQ(g.second_length, 4);
  EXPECT_EQ(digit_groups("abc0001.x").second_start, 0);
}

// One choice of scan sets with the ranges and the frame total it must give. The entries are pairs
// of first and last frame, so {1, 9, 10, 14} means frames 1 to 9 and 10 to 14.
struct RangeCase {
  std::vector<std::string> scan_sets;
  std::vector<int> entries;
  int frames;
};

TEST(FrameFiles, ScanSetsRangesAndEdges) {
  // Frames are numbered through in file order, not in the order of the request: asking for s02f
  // before s01f still puts the nine s01f frames first, with an empty pair 1, 0 ahead of them. A
  // letter too many (s01fa) still matches s01f, but the shorter s0 matches nothing.
  const RangeCase cases[] = {
      {{"s01f", "s02f"}, {1, 9, 10, 14}, 14},
      {{"s02f"}, {1, 5}, 5},
      {{"s02f", "s01f"}, {1, 0, 1, 9, 10, 14}, 14},
      {{"s01fa"}, {1, 9}, 9},
      {{"s0"}, {}, 0},
  };
  for (const RangeCase& c : cases) {
    // The folder is built anew for each case because collect_frames removes framesrvdir.dat, as
    // checked below.
    orvex_test::TempFolder dir;
    std::filesystem::create_directory(dir.path() / "frames");
    for (int i = 1; i <= 9; ++i) dir.write("frames/s01f000" + std::to_string(i) + ".x", "frame\n");
    for (int i = 1; i <= 5; ++i) dir.write("frames/s02f000" + std::to_string(i) + ".x", "frame\n");
    dir.write("frames/abc0001.x", "one digit group\n");
    dir.write("frames/longprefix01f0001.x", "prefix too long\n");
    // This file names the subfolder that holds the frames; the two odd names written above must
    // not add to the count.
    dir.write("framesrvdir.dat", "frames/\n");
    ScratchFile scratch;
    const FrameCollection fc = collect_frames(dir.path(), c.scan_sets, scratch, [](std::string_view) {});
    EXPECT_EQ(fc.frames, c.frames);
    EXPECT_EQ(fc.ranges.entries, c.entries);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "framesrvdir.dat"));
    if (c.entries == std::vector<int>{1, 9, 10, 14}) {
      for (int f : {1, 9}) EXPECT_EQ(fc.ranges.scan_set_of(f), 1);
      for (int f : {10, 14}) EXPECT_EQ(fc.ranges.scan_set_of(f), 2);
      // Frames 9 and 10 are neighbours in the numbering but belong to different scan sets, so both
      // are edges.
      for (int f = 1; f <= 14; ++f) EXPECT_EQ(fc.ranges.at_edge(f), f == 1 || f == 9 || f == 10 || f == 14) << f;
    }
  }
}

TEST(FrameFiles, FramesFollowTheirNumbersNotTheNameOrder) {
  orvex_test::TempFolder dir;
  // The numbers are not padded, so sorting by name would put s01f10 ahead of s01f2.
  for (int i = 1; i <= 12; ++i) dir.write("s01f" + std::to_string(i) + ".x", "title " + std::to_string(i) + "\n");
  dir.write("framesrvdir.dat", "");
  ScratchFile scratch;
  std::vector<std::string> announced;
  const FrameCollection fc =
      collect_frames(dir.path(), {"s01f"}, scratch, [&](std::string_view l) { announced.emplace_back(l); });
  ASSERT_EQ(fc.frames, 12);
  std::string line, order;
  scratch.rewind();
  // The joined text has a line "endfile" between frames, which is skipped here; substr(6) drops
  // "title " and leaves the number.
  while (scratch.read_line(line))
    if (line != "endfile") order += line.substr(6) + ",";
  EXPECT_EQ(order, "1,2,3,4,5,6,7,8,9,10,11,12,");
  // With 12 files all are announced; the next test shows that with 51 only every tenth is.
  ASSERT_EQ(announced.size(), 12u);
  EXPECT_EQ(announced[9], " Reading frame file : s01f10.x");
}

TEST(FrameFiles, ManyFilesAnnounceEveryTenthAndLongLinesAreCut) {
  orvex_test::TempFolder dir;
  for (int i = 1; i <= 51; ++i)
    dir.write("s01f" + std::to_string(i) + ".x", i == 3 ? std::string(250, 'x') + "\n" : "t\n");
  ScratchFile scratch;
  std::vector<std::string> announced;
  const FrameCollection fc =
      collect_frames(dir.path(), {"s01f"}, scratch, [&](std::string_view l) { announced.emplace_back(l); });
  EXPECT_EQ(fc.frames, 51);
  EXPECT_EQ(announced, (std::vector<std::string>{" Reading frame file : s01f10.x", " Reading frame file : s01f20.x",
                                                 " Reading frame file : s01f30.x", " Reading frame file : s01f40.x",
                                                 " Reading frame file : s01f50.x"}));
  std::string line;
  scratch.rewind();
  // Files 1 and 2 take two lines each, their text and "endfile", so the fifth line read is the
  // 250-character line of file 3, cut to 200.
  for (int i = 0; i < 5; ++i) scratch.read_line(line);
  EXPECT_EQ(line, std::string(200, 'x'));
}

// A frame's header and trailer as Denzo writes them.
std::string frame_text(float u11, const char* collection, float start) {
  char buf[512];
  std::string t = "title\n";
  const Mat3f a{0.1F, 0, 0, 0, 0.1F, 0, 0, 0, 0.1F};
  const Mat3f u{u11, 0, 0, 0, 1, 0, 0, 0, 1};
  // Row i of A and row i of U share one line, three columns each.
  for (int i = 1; i <= 3; ++i) {
    std::snprintf(buf, sizeof buf, "%15.8f%15.8f%15.8f%10.6f%10.6f%10.6f\n", el(a, i, 1), el(a, i, 2), el(a, i, 3),
                  el(u, i, 1), el(u, i, 2), el(u, i, 3));
    t += buf;
  }
  std::snprintf(buf, sizeof buf, "%12.5f%12.5f%12.5f%12.5f%30s%10.4f\n", start, start + 2, 0.0, 0.71073, "", 0.7);
  t += buf;
  // The 999 line closes the reflection list, which is empty here; what follows is the trailer.
  t += " 999\n";
  t += "goniostat omega   10.000 kappa   20.000 phi   30.000\n";
  t += collection;
  t += "cassette rotx 0.0 roty 0.0 2 theta  -25.5\n";
  return t;
}

TEST(FrameTable, HeadersScanAxesAndReferenceCheck) {
  orvex_test::TempFolder dir;
  dir.write("s01f0001.x", frame_text(-1, "goniostat data collection omega\n", 5));
  dir.write("s01f0002.x", frame_text(-1.04F, "goniostat data collection phi\n", 7));
  dir.write("s01f0003.x", frame_text(-1, "goniostat data collection chi\n", 9));
  ScratchFile scratch;
  const FrameCollection fc = collect_frames(dir.path(), {"s01f"}, scratch, [](std::string_view) {});
  ASSERT_EQ(fc.frames, 3);
  FrameTable table;
  bool dircos = true;
  EXPECT_FLOAT_EQ(table.read(scratch, dircos), 0.71073F);
  EXPECT_TRUE(dircos);
  EXPECT_EQ(table.frames_read(), 3);
  // The goniostat line came before the collection line, so its omega stands; rows 1 and 3 of U negated.
  const FrameData f1 = table.frame(1);
  // Half the frame width is added to the scanned angle: the header spans 2 degrees, so omega is 10
  // + 1. The header's start angle of 5 does not enter.
  EXPECT_FLOAT_EQ(f1.setting.omega, 10 + 1.0F);
  EXPECT_FLOAT_EQ(el(f1.u, 1, 1), 1.0F);
  EXPECT_FLOAT_EQ(el(f1.u, 3, 3), -1.0F);
  EXPECT_FLOAT_EQ(f1.two_theta, -25.5F);
  EXPECT_EQ(table.frame(2).scan_axis, 3);
  EXPECT_FLOAT_EQ(table.frame(2).setting.phi, 31.0F);
  // A chi scan gives axis 0, and no angle is moved to mid-frame: omega stays at 10, whereas the
  // phi scan of frame 2 went from 30 to 31.
  EXPECT_EQ(table.frame(3).scan_axis, 0);
  EXPECT_FLOAT_EQ(table.frame(3).setting.omega, 10.0F);
  // 1.04 against 1 is within 0.05.
  EXPECT_FALSE(table.compare_with_reference(f1.u, 3));
  Mat3f other = f1.u;
  // The function returns true on disagreement: 1.06 is 0.06 away from 1 and exceeds the tolerance.
  el(other, 2, 2) = 1.06F;
  EXPECT_TRUE(table.compare_with_reference(other, 3));
}

TEST(ReflectionChecks, RemarkLinesAndRounding) {
  // Halves round away from zero on both sides.
  EXPECT_EQ(nearest(2.5F), 3);
  EXPECT_EQ(nearest(-2.5F), -3);
  EXPECT_EQ(nearest(2.49F), 2);
  // The mean frame of partials whose weights cancel is no number (the fuzz target found it converted): 0.
  EXPECT_EQ(nearest(std::numeric_limits<float>::quiet_NaN()), 0);
  // 3e9 does not fit a 32-bit int, whose conversion would be undefined, so the result is 0 as for
  // a NaN.
  EXPECT_EQ(nearest(3e9F), 0);
  EXPECT_EQ(remark_line("SINTHLIM", 'o', 'f', 0.0123F, 1, -2, 3, 456.7F, 12),
            "SINTHLIM  of    0.0123   1  -2   3    456.70   12\n");
  // The number after the two letters changes its role with the keyword: a sin(theta)/lambda value
  // for SINTHLIM, the first frame for SCANEDGE, and the new h for RE-INDEX, whose new k and l are
  // the last two arguments.
  EXPECT_EQ(remark_line("SCANEDGE", 'p', 'p', 9, 1, 2, 3, 10.0F, 11),
            "SCANEDGE  pp             1   2   3     10.00    9   11\n");
  EXPECT_EQ(remark_line("RE-INDEX", 'o', 'f', -1, 1, 2, 3, -2, 3),
            "RE-INDEX  of   Original=     1    2    3     New=    -1   -2    3\n");
}

TEST(ReflectionChecks, SignalClassesAndTheirTable) {
  SignalClasses c;
  // With no data the share must come out as 0.0 and not as a division by zero.
  EXPECT_NE(c.report().find("   0.0 % of the data have I/sig(I) greater than 3.0"), std::string::npos);
  c.add(300, 3);
  c.add(6, 2);
  c.add(-5, 10);
  c.add(0, 4);
  EXPECT_EQ(c.counts, (std::array<int, 11>{1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1}));
  // The ratios are 100, 3, -0.5 and 0. The first two make up the 50 %, so a ratio of exactly 3 is
  // counted in.
  EXPECT_NE(c.report().find("  50.0 % of the data"), std::string::npos);
}

TEST(ReflectionChecks, IncidenceFactors) {
  EXPECT_FLOAT_EQ(incidence_factor(1, {0.5F, 0, 0, 0, 0}, IncidenceModel::exponential), 1.0F);
  // The expected 0.5 / 0.75 equals (1 - 0.5) / (1 - 0.5^(1/0.5)); at a cosine of 1 the two parts
  // are equal and the factor is 1.
  EXPECT_NEAR(incidence_factor(0.5F, {0.5F, 0, 0, 0, 0}, IncidenceModel::exponential), 0.5 / 0.75, 1e-6);
  EXPECT_FLOAT_EQ(incidence_factor(0.3F, {1, 0, 0, 0, 0}, IncidenceModel::polynomial), 1.0F);
  // Without a model the coefficients are ignored: 0.2 would otherwise scale the result.
  EXPECT_FLOAT_EQ(incidence_factor(0.3F, {0.2F, 0, 0, 0, 0}, IncidenceModel::none), 1.0F);
}

}  // namespace
}  // namespace framesrv
