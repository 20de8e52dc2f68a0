// The files the panel reads and writes, checked against the layouts worked out by hand from the
// record conventions (Iw right-aligned, Fw.d, Dw.d with a "0." mantissa, A as held).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ccdpanel/results.hpp"
#include "ccdpanel/start_file.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "orvex/reflections/ccd_chain.hpp"
#include "orvex_test/temp_folder.hpp"

namespace ccdpanel {
namespace {

namespace fs = std::filesystem;
using orvex_test::TempFolder;

// Checks the panel's files in both directions: text built from settings is compared record by
// record, and files planted in a temporary folder are read into settings. Building and reading
// both change the settings they are given, so the order of calls within a test matters. The merge
// input file gets the closest look: its default records, the ones that options reshape, a round
// trip, and damaged copies. The splitting here gives no empty last entry for text that ends in a
// newline, so "a\nb\n" is two lines and empty text is none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further newline, end is npos and the length is far too large; substr cuts it to
    // what is left, so an unterminated last line is kept whole.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Takes its text by value so that literals can be passed. A text longer than n is cut, not kept,
// since resize works both ways.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The base for the tests of writing, because the writers refuse settings without a cell. The ID
// has exactly eight characters, so it goes into records without being cut or filled.
CcdPanelSettings with_cubic_cell() {
  CcdPanelSettings s = initial_settings("ABC12345");
  s.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  return s;
}

TEST(Startup, CompoundIdIsTheFirstEightCharacters) {
  const struct {
    const char* argument;
    // Twelve letters are cut to eight, the seven of "sucrose" get one blank, and an empty argument
    // becomes eight blanks. The identity line shows the same filled text.
    const char* id;
  } cases[] = {{"abcdefghijkl", "abcdefgh"}, {"", "        "}, {"sucrose", "sucrose "}};
  for (const auto& c : cases) {
    const CcdPanelSettings s = initial_settings(c.argument);
    EXPECT_EQ(s.compound_id, c.id);
    EXPECT_EQ(identity_line(s), std::string("Compound ID : ") + c.id);
    EXPECT_EQ(s.program, Program::conversion);
  }
}

// Ties two programs together: the text comes from the orvex writer and not from a literal, so a
// change of layout on either side alone shows up here.
TEST(StartFile, ReadsWhatOrvex32WritesAndDeletesIt) {
  TempFolder dir;
  orvex::CcdpanelStart start;
  start.cell = xtalmath::UnitCell(7.716, 8.664, 10.812, 90, 102.982, 90);
  start.wavelength = 0.71073;
  start.mu_mm = 0.142;
  start.mean_radius = 0.15;
  start.min_size = 0.1;
  start.max_size = 0.3;
  start.mode = 0;
  dir.write("ccdpanel.ins", orvex::ccdpanel_start_file(start));
  CcdPanelSettings s = initial_settings("sucrose");
  EXPECT_TRUE(read_start_file(dir.path(), s));
  // Reading uses the file up, so a second read in the same folder needs a new one.
  EXPECT_FALSE(fs::exists(dir / "ccdpanel.ins"));
  EXPECT_NEAR(s.cell.a(), 7.716, 1e-9);
  EXPECT_NEAR(s.cell.beta(), 102.982, 1e-9);
  EXPECT_NEAR(s.unimerge.mu, 0.142, 1e-9);
  EXPECT_NEAR(s.unimerge.radius, 0.15, 1e-9);
  // The largest crystal size of the start file arrives as the panel's max_dimension.
  EXPECT_NEAR(s.unimerge.max_dimension, 0.3, 1e-9);
  EXPECT_EQ(s.unimerge.scale_factor_count, 0);
  EXPECT_GT(s.reciprocal.a, 0.0);
}

TEST(StartFile, RecordsAsTheReaderTakesThem) {
  struct Case {
    const char* name;
    const char* file;
    // What the panel holds before the read. A value that is not zero wins over the file; zero lets
    // the file's number in.
    double panel_a, panel_mu;
    xtalmath::UnitCell cell;  // what the record holds after reading: numbers that close no cell included
    double wavelength, mu, radius;
    int scales;
  };
  // Angles up to 1 in size are cosines: 0.0 gives 90, -0.5 gives 120 and 1.0 gives 0, while 1.5 is
  // no cosine and stays 1.5 degrees. A wavelength of zero, or none at all, leaves 0.71073. With a
  // cell in the panel, its 12.3 and mu 0.8 stay against the file's 10 and 1.2, yet wavelength
  // 0.5609, radius 0.1 and 3 scale factors are still taken. Numbers run on over line ends and
  // commas separate them, so "10 11" and the next line make one cell.
  const Case cases[] = {
      {"cosines", "10.0 11.0 12.0 0.0 0.0 -0.5\n0 0 0 0 0\n7\n", 0, 0, {10, 11, 12, 90, 90, 120}, 0.71073, 0, 0, 7},
      {"one and beyond", "10 11 12 1.0 1.5 90\n", 0, 0, {10, 11, 12, 0, 1.5, 90}, 0.71073, 0, 0, 0},
      {"panel has a cell",
       "10 11 12 90 90 90\n0.5609 1.2 0.1 0.05 0.2\n3\n",
       12.3,
       0.8,
       {12.3, 0, 0, 0, 0, 0},
       0.5609,
       0.8,
       0.1,
       3},
      {"values over lines",
       "10 11\n12 90 90 90\n1.5418, 0.5,\n0.2 0 0\n",
       0,
       0,
       {10, 11, 12, 90, 90, 90},
       1.5418,
       0.5,
       0.2,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.write("ccdpanel.ins", c.file);
    CcdPanelSettings s;
    // Only the a edge is set; 12.3 with every other parameter zero is enough for the panel's cell
    // to be kept.
    s.cell = xtalmath::UnitCell(c.panel_a, 0, 0, 0, 0, 0);
    s.unimerge.mu = c.panel_mu;
    read_start_file(dir.path(), s);
    const auto got = s.cell.parameters();
    // The tolerance leaves room for angles worked out from cosines; the plain numbers below must
    // match as doubles.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.cell.parameters()[i], 1e-6) << i;
    EXPECT_DOUBLE_EQ(s.unimerge.wavelength, c.wavelength);
    EXPECT_DOUBLE_EQ(s.unimerge.mu, c.mu);
    EXPECT_DOUBLE_EQ(s.unimerge.radius, c.radius);
    EXPECT_EQ(s.unimerge.scale_factor_count, c.scales);
    // The file goes even when it stops after the first record, as in the second case.
    EXPECT_FALSE(fs::exists(dir / "ccdpanel.ins"));
  }
}

TEST(StartFile, MuFromTheAbsorptionInputOnlyAfterAStartFile) {
  TempFolder dir;
  dir.write("gaussian.ins", "TITL x\nABSC 2.37\n");
  CcdPanelSettings s;
  // With no start file the read returns false and leaves gaussian.ins unused, so mu stays zero
  // although an ABSC card is there.
  EXPECT_FALSE(read_start_file(dir.path(), s));
  EXPECT_EQ(s.unimerge.mu, 0.0);
  // This start file holds a cell and no mu, which leaves the ABSC value 2.37 to fill the gap.
  dir.write("ccdpanel.ins", "10 10 10 90 90 90\n");
  read_start_file(dir.path(), s);
  EXPECT_DOUBLE_EQ(s.unimerge.mu, 2.37);

  // The card name must be in capitals; this one is passed over and mu stays zero.
  dir.write("gaussian.ins", "absc 2.37\n");
  // Written again because the read before has deleted it.
  dir.write("ccdpanel.ins", "10 10 10 90 90 90\n");
  CcdPanelSettings lower;
  read_start_file(dir.path(), lower);
  EXPECT_EQ(lower.unimerge.mu, 0.0);
}

TEST(SuiteSettings, OrvexIniKeysAndSupportAngle) {
  TempFolder home;
  // In the debug line the key starts at offset 8. The value is taken from offset 15, the key's 14
  // letters plus one for the equals sign, which falls inside the word itself and leaves "arnings".
  // For the directory line the same count lands right after the equals sign.
  home.write("orvex.ini", "[Orvex]\nSystemFilesDirectory=/opt/Orvex/SysFiles\n  debug=beeponwarnings\n");
  EXPECT_EQ(orvex_parameter(home.path(), "systemfilesdirectory"), "/opt/Orvex/SysFiles");
  // Found anywhere in the line; the value columns are counted from the line's start all the same.
  EXPECT_EQ(orvex_parameter(home.path(), "beeponwarnings"), "arnings");
  EXPECT_EQ(orvex_parameter(home.path(), "missing"), "");
  // An empty folder path gives an empty value, just as an absent key does.
  EXPECT_EQ(orvex_parameter({}, "systemfilesdirectory"), "");

  // The key matches in either case and comment lines are passed over, but a blank before the
  // equals sign spoils the match and gives 0. A negative angle is returned as it stands.
  const struct {
    const char* file;
    double angle;
  } angles[] = {{"# comment\nAlpha=49.5\n", 49.5}, {"alpha = 49.5\n", 0.0}, {"alpha=0\n", 0.0}, {"alpha=-5\n", -5}};
  for (const auto& a : angles) {
    fs::create_directories(home / "files");
    home.write("files/kappasupport.dat", a.file);
    EXPECT_DOUBLE_EQ(kappa_support_file_angle(home.path()), a.angle) << a.file;
    CcdPanelSettings s;
    apply_suite_settings(home.path(), s);
    // The file's angle counts only when it is above zero; 0 and -5 both leave the default of 50.
    EXPECT_DOUBLE_EQ(s.kappa_support_angle, a.angle > 0 ? a.angle : 50.0);
  }

  // Only the exact lower-case "no" turns the sound off; "No" leaves it on.
  const struct {
    const char* value;
    bool sound;
  } beeps[] = {{"no", false}, {"No", true}, {"yes", true}};
  for (const auto& b : beeps) {
    home.write("orvex.ini", std::string("beeponwarnings=") + b.value + "\n");
    CcdPanelSettings s;
    apply_suite_settings(home.path(), s);
    EXPECT_EQ(s.run.warning_sound, b.sound) << b.value;
  }
}

TEST(UnimergeDat, DefaultsWithACubicCell) {
  CcdPanelSettings s = with_cubic_cell();
  // Counted from zero, these positions are the ones the next test uses: 2 is the input name, 4 the
  // number of conditions, 5 the point group, 6 the cell, 7 the instability, 8 the scale factors
  // and 13 the record with wavelength and mu.
  const std::vector<std::string> expected = {
      pad("ABC12345", 255),
      "         1",
      pad("framesrv_hkl.unimerge", 255),
      pad("unimerge.out", 255),
      "         0",
      pad("1", 18),
      "   10.0000   10.0000   10.0000   90.0000   90.0000   90.0000",
      "    0.0100",
      "         0",
      "         6         3",
      "LAUE",
      "CAD4",
      "         8",
      "   0.71073     0.000     0.000     0.000     0.000     0.010     1.000  0.50D-15",
      "     3.000 0.100D+11     0.000     9.000     0.500     1.500         0         1",
      "XTAL",
      "         1         2     6.000",
      "    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000",
      "    0.5000    0.0001",
      "     4.000     4.000         0         0         0     3.000",
      "    0.0000   10.0000",
  };
  EXPECT_EQ(lines_of(unimerge_dat_text(s)), expected);
  // Building the text also stores the chosen input name in the settings, the same name that stands
  // in the third record.
  EXPECT_EQ(s.run_input, "framesrv_hkl.unimerge");
}

TEST(UnimergeDat, RecordsShapedByTheOptions) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*set)(CcdPanelSettings&);
    // Counted from zero in the finished text, after any records that the option adds or drops.
    std::size_t line;
    std::string expected;
  };
  // The limit is 600 scale factors: 601 is written as 0. With 600 the record of the orders ("6 3")
  // drops out, so LAUE moves up from position 10 to 9 and the scale record follows it. Without the
  // empirical correction the orders are 0 and 0, and everything from LAUE up to XTAL is left out.
  // An instability of 0 is written as -1.0000.
  const Case cases[] = {
      {"601 scale factors are none", [](CcdPanelSettings& s) { s.unimerge.scale_factor_count = 601; }, 8, "         0"},
      {"600 scale factors", [](CcdPanelSettings& s) { s.unimerge.scale_factor_count = 600; }, 8, "       600"},
      {"600 scale factors then equivalents", [](CcdPanelSettings& s) { s.unimerge.scale_factor_count = 600; }, 9,
       "LAUE"},
      {"scale record", [](CcdPanelSettings& s) { s.unimerge.scale_factor_count = 600; }, 10,
       "         0         0    3.0000    4.0000"},
      {"no empirical correction", [](CcdPanelSettings& s) { s.unimerge.empirical_correction = false; }, 9,
       "         0         0"},
      {"merging equivalents follow at once", [](CcdPanelSettings& s) { s.unimerge.empirical_correction = false; }, 10,
       "XTAL"},
      {"mu with theta correction",
       [](CcdPanelSettings& s) {
         // Theta correction is set together with mu because building the text clears it when mu is
         // zero.
         s.unimerge.mu = 0.35;
         s.unimerge.theta_correction = true;
       },
       13, "   0.71073     0.350     0.000     0.000     0.000     0.010     1.000  0.50D-15"},
      {"instability zero", [](CcdPanelSettings& s) { s.unimerge.instability = 0; }, 7, "   -1.0000"},
      {"point group M-3M", [](CcdPanelSettings& s) { s.unimerge.point_group = 44; }, 5, pad("M3M", 18)},
      {"conditions",
       [](CcdPanelSettings& s) {
         // Two flags set give a count of 2. One record for each follows the count, at positions 5
         // and 6, and pushes the point group down.
         s.unimerge.conditions[0] = true;
         s.unimerge.conditions[33] = true;
       },
       4, "         2"},
      {"second condition", [](CcdPanelSettings& s) { s.unimerge.conditions[33] = s.unimerge.conditions[0] = true; }, 6,
       pad("00L,L=2N", 18)},
      {"gaussian input",
       [](CcdPanelSettings& s) {
         // The Gaussian correction decides the input name whatever the source says, so
         // kappaccd_cif has no effect here.
         s.unimerge.gaussian_correction = true;
         s.unimerge.source = InputSource::kappaccd_cif;
       },
       2, pad("gaussian_hkl.unimerge", 255)},
      {"user file",
       [](CcdPanelSettings& s) {
         s.unimerge.source = InputSource::user_file;
         s.unimerge_file = "mine.unimerge";
       },
       2, pad("mine.unimerge", 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CcdPanelSettings s = with_cubic_cell();
    c.set(s);
    const auto lines = lines_of(unimerge_dat_text(s));
    // Options can shorten the text, so the length is asserted before the line is taken by index.
    ASSERT_GT(lines.size(), c.line);
    EXPECT_EQ(lines[c.line], c.expected);
  }
}

TEST(UnimergeDat, ThetaCorrectionClearedWithoutMuOrWithGaussianInput) {
  CcdPanelSettings s = with_cubic_cell();
  s.unimerge.theta_correction = true;
  // Called for its effect on the settings: with mu at zero the build switches theta correction
  // off.
  unimerge_dat_text(s);
  EXPECT_FALSE(s.unimerge.theta_correction);
  s.unimerge.mu = 0.35;
  // Has to be set again, since the first build cleared it. This time mu is present and the
  // Gaussian correction alone is the reason for clearing it.
  s.unimerge.theta_correction = true;
  s.unimerge.gaussian_correction = true;
  unimerge_dat_text(s);
  EXPECT_FALSE(s.unimerge.theta_correction);
}

TEST(UnimergeDat, NothingWrittenWithoutACell) {
  TempFolder dir;
  CcdPanelSettings s = initial_settings("ABC12345");
  // These settings have an ID but no cell; the refusal must come before the file is created.
  EXPECT_EQ(write_unimerge_dat(dir.path(), s), WriteResult::no_cell);
  EXPECT_FALSE(fs::exists(dir / "unimerge.dat"));
}

TEST(UnimergeDat, WrittenStateReadsBack) {
  TempFolder dir;
  CcdPanelSettings s = with_cubic_cell();
  s.job_title = "sucrose at 150 K";
  s.cell = xtalmath::UnitCell(7.716, 8.664, 10.812, 90, 102.982, 90);
  UnimergeParameters& u = s.unimerge;
  u.point_group = 44;
  // Zero stands as -1.0000 in the file, so the reader has to turn it back into 0.
  u.instability = 0;
  u.scale_factor_count = 12;
  u.scale_equivalents = Equivalents::crystal;
  u.conditions[16] = true;
  u.mu = 0.142;
  u.radius = 0.15;
  u.ahi_weight = 0;
  u.weights = Weights::unit;
  u.down_weighting = DownWeighting::normal_probability;
  u.qr_test = true;
  u.rejection = {1.5, 3.5, 0.05, 0, 0, 1};
  u.listing = ReflectionListing::zonal;
  u.azimuth = AzimuthPlots::also_111;
  u.stl_max = 0.65;
  ASSERT_EQ(write_unimerge_dat(dir.path(), s), WriteResult::written);

  // Reading starts from new settings, so nothing set above can reach the checks except through the
  // file.
  CcdPanelSettings r = initial_settings("ABC12345");
  ASSERT_EQ(read_unimerge_dat(dir.path(), r), ReadResult::read);
  EXPECT_EQ(r.job_title, "sucrose at 150 K");
  EXPECT_EQ(r.run_input, "framesrv_hkl.unimerge");
  EXPECT_NEAR(r.cell.beta(), 102.982, 1e-9);
  // The reciprocal cell is filled in by the read along with the direct one.
  EXPECT_GT(r.reciprocal.a, 0.0);
  const UnimergeParameters& v = r.unimerge;
  EXPECT_EQ(v.point_group, 44);
  EXPECT_EQ(v.instability, 0.0);
  EXPECT_EQ(v.scale_factor_count, 12);
  EXPECT_EQ(v.scale_equivalents, Equivalents::crystal);
  EXPECT_TRUE(v.conditions[16]);
  // The flag at index 16 comes back both as a flag and as lower-case text in the first display
  // slot.
  EXPECT_EQ(v.condition_display[0], "h0l,l=2n");
  EXPECT_DOUBLE_EQ(v.radius, 0.15);
  EXPECT_EQ(v.ahi_weight, 0.0);
  EXPECT_EQ(v.weights, Weights::unit);
  EXPECT_EQ(v.down_weighting, DownWeighting::normal_probability);
  EXPECT_TRUE(v.qr_test);
  EXPECT_FALSE(v.chauvenet);
  EXPECT_DOUBLE_EQ(v.rejection[0], 1.5);
  EXPECT_EQ(v.listing, ReflectionListing::zonal);
  EXPECT_EQ(v.azimuth, AzimuthPlots::also_111);
  EXPECT_DOUBLE_EQ(v.stl_max, 0.65);
  // The file has 0.100D+11, which is 0.1 times ten to the eleventh, so the reader must understand
  // the Fortran D exponent.
  EXPECT_DOUBLE_EQ(v.hidden.absorption_doubles[1], 1.0e10);
}

TEST(UnimergeDat, PointGroupsReadBackToTheirIndex) {
  // The file holds the symbol and not the index. 41 is written as M3 and 44 as M3M, so a reader
  // that matched only the beginning of the symbol would mix them up.
  for (int index : {18, 34, 41, 44}) {
    TempFolder dir;
    CcdPanelSettings s = with_cubic_cell();
    s.unimerge.point_group = index;
    write_unimerge_dat(dir.path(), s);
    CcdPanelSettings r;
    read_unimerge_dat(dir.path(), r);
    EXPECT_EQ(r.unimerge.point_group, index);
  }
}

TEST(UnimergeDat, BrokenFilesKeepWhatWasRead) {
  TempFolder dir;
  CcdPanelSettings s = with_cubic_cell();
  // Puts the orders at 0 and 0 with XTAL right after them, so the text can be cut just behind the
  // orders.
  s.unimerge.empirical_correction = false;
  write_unimerge_dat(dir.path(), s);
  auto lines = lines_of(dir.read("unimerge.dat"));

  std::string cut;
  for (std::size_t i = 0; i <= 9; ++i) cut += lines[i] + "\n";  // up to the order record
  dir.write("unimerge.dat", cut);
  CcdPanelSettings r;
  std::string said;
  EXPECT_EQ(read_unimerge_dat(dir.path(), r, &said), ReadResult::ended_early);
  EXPECT_DOUBLE_EQ(r.cell.a(), 10.0);
  // A file that merely stops is told by the result alone; a message comes only for a field that
  // cannot be read.
  EXPECT_EQ(said, "");

  // The cell record (line 7) with a letter in its first field, and an integer that no int holds in the
  // record of the orders (line 10): the file and the line are named, with the field as it stands there.
  const struct {
    std::size_t index;
    std::string line, said;
  } faults[] = {
      {6, "       x.5   10.0000   10.0000   90.0000   90.0000   90.0000",
       "The UNIMERGE file unimerge.dat cannot be read at line 7: \"x.5\" in columns 1-10 is not a number."},
      {9, "9999999999         3",
       "The UNIMERGE file unimerge.dat cannot be read at line 10: \"9999999999\" in columns 1-10 is too large a "
       "number."},
      // Numbers that no double is, which a Fortran read takes (NaN, infinity, 1e400 as infinity) or calls
      // no number (an exponent of five digits): each is named as what it is.
      {6, "       nan   10.0000   10.0000   90.0000   90.0000   90.0000",
       "The UNIMERGE file unimerge.dat cannot be read at line 7: \"nan\" in columns 1-10 is not a number (NaN)."},
      {6, "   10.0000      -Inf   10.0000   90.0000   90.0000   90.0000",
       "The UNIMERGE file unimerge.dat cannot be read at line 7: \"-Inf\" in columns 11-20 is infinite."},
      {6, "   10.0000   10.0000   1e30899   90.0000   90.0000   90.0000",
       "The UNIMERGE file unimerge.dat cannot be read at line 7: \"1e30899\" in columns 21-30 is beyond the range of "
       "numbers."},
      {6, "   10.0000   10.0000   10.0000   1.0e400   90.0000   90.0000",
       "The UNIMERGE file unimerge.dat cannot be read at line 7: \"1.0e400\" in columns 31-40 is beyond the range of "
       "numbers."},
      {6, "   10.0000   10.0000   10.0000   90.0000  1.0D-400   90.0000",
       "The UNIMERGE file unimerge.dat cannot be read at line 7: \"1.0D-400\" in columns 41-50 is beyond the range of "
       "numbers."},
      {9, "       nan         3",
       "The UNIMERGE file unimerge.dat cannot be read at line 10: \"nan\" in columns 1-10 is not a number (NaN)."},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.line);
    std::string bad;
    // Builds each file from the intact lines with a single one exchanged, so the faults do not add
    // up from case to case.
    for (std::size_t i = 0; i < lines.size(); ++i) bad += (i == f.index ? f.line : lines[i]) + "\n";
    dir.write("unimerge.dat", bad);
    CcdPanelSettings b;
    EXPECT_EQ(read_unimerge_dat(dir.path(), b, &said), ReadResult::unreadable);
    EXPECT_EQ(b.unimerge.point_group, 1);
    // Compares the message up to the first "%nl" only; without that marker, find returns npos and
    // the whole text is compared.
    EXPECT_EQ(said.substr(0, said.find("%nl")), f.said);
    // The cell keeps the edges read before the field at fault and takes nothing from it.
    for (double p : b.cell.parameters()) EXPECT_TRUE(std::isfinite(p)) << p;
    // Picks the cases whose first field is sound and whose fault comes later in the cell record;
    // there the a edge of 10 must have been kept.
    if (f.index == 6 && f.line.rfind("   10.0000", 0) == 0) {
      EXPECT_EQ(b.cell.a(), 10.0);
    }
  }
}

TEST(UnimergeDat, ExclusionsFromTickedResultLines) {
  TempFolder dir;
  CcdPanelSettings s = with_cubic_cell();
  // h, k, l in columns 1-11, the record number in 46-54.
  const std::string line =
      pad(std::string("  1") + "   2" + "   3" + "    4" + "      10.0" + "   100.0" + "   2" + "    3.2" + "     4711",
          80);
  // The same ticked line goes into three lists but must give one exclusion.
  for (ResultKind kind : {ResultKind::outliers, ResultKind::discordant, ResultKind::rejected})
    s.results[kind].lines.push_back({line, true});
  ASSERT_EQ(write_unimerge_dat(dir.path(), s), WriteResult::written);
  ASSERT_EQ(s.exclusions.size(), 1u);
  // The fields ahead of the record number are 3+4+4+5+10+8+4+7 = 45 columns wide, so 4711 is read
  // from column 46 on.
  EXPECT_EQ(s.exclusions[0], (Exclusion{4711, 1, 2, 3}));
  auto written = lines_of(dir.read("unimerge.dat"));
  EXPECT_EQ(written.back(), "&rejections.unimerge");
  EXPECT_EQ(dir.read("wavelength.unimerge"), "   0.71073\n");
  EXPECT_EQ(dir.read("rejections.unimerge"), "    4711    1    2    3\n");
  // A second write adds to rejections.unimerge instead of replacing it, so the same record then
  // stands there twice.
  write_unimerge_dat(dir.path(), s);
  EXPECT_EQ(dir.read("rejections.unimerge"), "    4711    1    2    3\n    4711    1    2    3\n");

  // The reader takes the exclusions after the last record back.
  dir.write("unimerge.dat",
            dir.read("unimerge.dat").insert(dir.read("unimerge.dat").rfind("&rej"), "    4712    0    0    1\n"));
  CcdPanelSettings r;
  read_unimerge_dat(dir.path(), r);
  // Only the record planted inside unimerge.dat counts; the two lines in the file named by the &
  // card are not added.
  EXPECT_EQ(r.exclusions.size(), 1u);
}

TEST(UnimergeDat, RejectionCycleCardWithoutExclusions) {
  TempFolder dir;
  CcdPanelSettings s = with_cubic_cell();
  // A rejection cycle above zero is enough for the card, even with nothing ticked. The two side
  // files come only with exclusions.
  s.run.rejection_cycle = 2;
  write_unimerge_dat(dir.path(), s);
  const auto lines = lines_of(dir.read("unimerge.dat"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "&rejections.unimerge"), 1);
  EXPECT_FALSE(fs::exists(dir / "wavelength.unimerge"));
  EXPECT_FALSE(fs::exists(dir / "rejections.unimerge"));
}

TEST(FwpostDat, TenRecords) {
  CcdPanelSettings s = with_cubic_cell();
  s.unimerge.point_group = 41;
  const std::vector<std::string> expected = {pad("ABC12345", 255),
                                             "0",
                                             "unimerge.hkl",
                                             "unimerge.hkl",
                                             "P",
                                             pad("M3", 18),
                                             "   10.0000   10.0000   10.0000   90.0000   90.0000   90.0000",
                                             "100",
                                             "100",
                                             "0"};
  EXPECT_EQ(lines_of(fwpost_dat_text(s)), expected);

  TempFolder dir;
  // Settings as constructed have no cell, so the writer returns false and creates nothing.
  CcdPanelSettings none;
  EXPECT_FALSE(write_fwpost_dat(dir.path(), none));
  EXPECT_FALSE(fs::exists(dir / "fwpost.dat"));
  EXPECT_TRUE(write_fwpost_dat(dir.path(), s));
  EXPECT_EQ(dir.read("fwpost.dat"), fwpost_dat_text(s));
}

TEST(ResultLists, CountsAllListsAHundred) {
  TempFolder dir;
  std::string reject = "   Record   H   K   L     P          Y1          Y2     Q          Y3       D\n---\n";
  // I9, 3I4, I6, 2F12.2, I6, F12.2, F8.1
  reject += "        1   1   0   0     2      100.00      110.00     3       50.00     0.6\n";
  // These rows carry record numbers 100 to 249. The row before them deviates by only 0.6 and is
  // not counted, which makes the total 150 and not 151.
  for (int i = 0; i < 150; ++i)
    reject +=
        "      " + std::to_string(100 + i) + "   1   2   3     2      100.00      110.00     3       50.00    -3.2\n";
  dir.write("reject.lst", reject);
  // The limit is inclusive: 1.0 is counted and 0.99 is not, so the discordant total is 1.
  dir.write("twobad.lst",
            "        7   2   0   0     2      100.00      110.00     3       50.00     1.0\n"
            "        8   3   0   0     2      100.00      110.00     3       50.00    0.99\n");
  // The row with 999 is not counted as a missing reflection.
  dir.write("missing.lst", "    1   0   0    0.2000\n  999   0   0    0.1000\n");
  CcdPanelSettings s;
  // An old ticked entry, which the read must replace and not add to.
  s.results[ResultKind::rejected].lines.push_back({"old", true});
  read_result_lists(dir.path(), s);
  const ResultList& rejected = s.results[ResultKind::rejected];
  // At most 100 lines are kept for display, while the total and the summary still give all 150.
  EXPECT_EQ(rejected.lines.size(), 100u);
  EXPECT_EQ(rejected.total, 150);
  EXPECT_EQ(rejected.summary, "  150 reflection(s) rejected before averaging");
  EXPECT_FALSE(rejected.lines[0].ticked);
  // The record number moves from the front to the end, where the exclusions are read from, Y3 is
  // dropped, and the deviation -3.2 is shown without its sign.
  EXPECT_EQ(rejected.lines[0].text, pad("  1   2   3    2     100.0   110.0   3    3.2      100", 80));
  EXPECT_EQ(s.results[ResultKind::discordant].total, 1);
  EXPECT_EQ(s.results[ResultKind::outliers].summary, "    0 statistical outlier(s) in samples > 2");
  const ResultList& missing = s.results[ResultKind::missing];
  ASSERT_EQ(missing.total, 1);
  // theta = asin(0.2 * 0.71073) = 8.18 degrees
  EXPECT_EQ(missing.lines[0].text, pad("  1   0   0   8.2", 80));
}

}  // namespace
}  // namespace ccdpanel
