// Reading KappaCCD frames made up with spots at known places, their dark frames and the calibration
// files; the combination rules and names checked against hand-worked cases.
#include "frameview/kcd.hpp"

#include "kcd_frames.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace frameview {
namespace {

// Builds small KappaCCD frames byte by byte, or takes generated ones, reads them through a Viewer
// and compares picture, statistics, header lines and refusals with hand-worked values. frame_bytes
// lays out a header filled with NULs to 4100 bytes, then the two exposures one after the other,
// two bytes a pixel, low byte first: 300 becomes 0x2C 0x01. It doesn't check the lists against the
// claimed size, so short lists make cut frames. Each test sets paths and flags before read_kcd,
// which takes its input from the Viewer and leaves its results there.
std::string frame_bytes(int columns, int rows, const std::vector<int>& e1, const std::vector<int>& e2,
                        const std::vector<std::string>& extra = {}) {
  std::string h = "X dimension = " + std::to_string(columns) + "\r\nY dimension = " + std::to_string(rows) + "\r\n";
  for (const auto& l : extra) h += l + "\r\n";
  h.resize(4100, '\0');
  for (const auto* e : {&e1, &e2})
    for (int v : *e) {
      h.push_back(static_cast<char>(v & 0xff));
      h.push_back(static_cast<char>(v >> 8));
    }
  return h;
}

// Gives each test its own folder and Viewer. open() only sets the frame and dark paths; the test
// still has to call read_kcd. Tests that set paths.frame themselves leave the dark path alone.
class Frames : public ::testing::Test {
 protected:
  orvex_test::TempFolder folder_;
  Viewer v_;
  void open(const std::string& name) {
    v_.paths.frame = folder_.file(name);
    v_.paths.dark = dark_name(v_.paths.frame);
  }
};

TEST_F(Frames, GeneratedFrameGivesItsCountsAndStatistics) {
  const auto layout = kcd_frames::sample_layout();
  kcd_frames::write_frame_set(folder_.path(), "s01f0001", layout);
  const auto counts = kcd_frames::exposure(layout);
  open("s01f0001.kcd");
  ASSERT_EQ(read_kcd(v_), ReadStatus::Ok);
  EXPECT_EQ(v_.size.columns, 625);
  EXPECT_EQ(v_.size.rows, 576);
  EXPECT_EQ(v_.stats.average_dark, layout.background);
  EXPECT_FLOAT_EQ(v_.stats.reference_dark, static_cast<float>(layout.background));
  // The brightest pixel is the strongest spot's centre.
  int max = 0, at = 0;
  // Sum of 360000 pixels: at 65535 counts each it would reach about 2.4e10, beyond a 32-bit int.
  long long sum = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // The strict comparison keeps the first of equal maxima in row order. The index counts from 0
    // and the statistics from 1: index 50100 is column 101, row 81.
    if (counts[i] > max) max = counts[i], at = static_cast<int>(i);
    sum += counts[i] - layout.background;
  }
  EXPECT_EQ(v_.stats.maximum, max);
  EXPECT_EQ(v_.stats.max_column, at % 625 + 1);
  EXPECT_EQ(v_.stats.max_row, at / 625 + 1);
  EXPECT_EQ(v_.stats.average_image, static_cast<int>(std::lround(static_cast<double>(sum) / (625.0 * 576))));
  EXPECT_EQ(v_.stats.zingers, 0);
  EXPECT_EQ(v_.stats.zeros, 0);
  // A stride of 997 moves one row and 372 columns on each time, so the 362 samples spread over the
  // columns instead of running down one. ASSERT stops at the first mismatch rather than reporting
  // hundreds.
  for (std::size_t i = 0; i < counts.size(); i += 997)
    ASSERT_EQ(v_.image(static_cast<int>(i % 625) + 1, static_cast<int>(i / 625) + 1), counts[i] - layout.background);
  EXPECT_EQ(v_.header[40].substr(0, 10), "   0.000  ");
  EXPECT_EQ(v_.header[44].substr(0, 10), "  40.000  ");
  EXPECT_FLOAT_EQ(v_.beam.distance, 40.0f);
  EXPECT_EQ(v_.caption, "FRAMEVIEW ImageTool - " + v_.paths.frame);
}

// The pairs bracket a factor of three between the exposures: 300 against 100 counts no zinger and
// the smaller is shown, while 301 counts one. Against a zero the other exposure is shown, and the
// pixel counts both as a zinger and as cold.
TEST_F(Frames, ExposuresCombineByTheMaxAndMinRules) {
  struct Case {
    int a, b, shown, zingers, cold;
  } cases[] = {{100, 0, 100, 1, 1}, {100, 300, 100, 0, 0}, {100, 301, 100, 1, 0}, {0, 0, 0, 0, 2}, {7, 5, 5, 0, 0}};
  for (const Case& c : cases) {
    // Three pixels: the case, then two of 50 (the last is the reference column of this narrow frame).
    folder_.write("f.kcd", frame_bytes(3, 1, {c.a, 50, 50}, {c.b, 50, 50}));
    Viewer v;
    v.paths.frame = folder_.file("f.kcd");
    // Without a dark frame the level taken off is that of the last column, here 50, which is why
    // 50 is added back below: 100 is stored as 50.
    v.flags.subtract_dark = false;
    ASSERT_EQ(read_kcd(v), ReadStatus::Ok);
    EXPECT_EQ(v.image(1, 1) + 50, c.shown) << c.a << " " << c.b;
    EXPECT_EQ(v.stats.zingers, c.zingers) << c.a << " " << c.b;
    EXPECT_EQ(v.stats.cold, c.cold) << c.a << " " << c.b;
    // Cold counts zeros per exposure, so the pair 0, 0 gives two, but zeros counts the pixel once
    // and only when both exposures are zero.
    EXPECT_EQ(v.stats.zeros, c.a == 0 && c.b == 0 ? 1 : 0);
  }
}

// Combined, 100 against 0 would be a zinger, as in the test above. With the first exposure alone
// there is no partner to compare with, and its single 0 counts as cold but not among the zeros.
TEST_F(Frames, FirstExposureAloneCountsNoZingers) {
  folder_.write("f.kcd", frame_bytes(2, 1, {100, 0}, {0, 0}));
  v_.paths.frame = folder_.file("f.kcd");
  v_.flags.exposures = Exposures::First;
  ASSERT_EQ(read_kcd(v_), ReadStatus::Ok);
  EXPECT_EQ(v_.stats.zingers, 0);
  EXPECT_EQ(v_.stats.zeros, 0);
  EXPECT_EQ(v_.stats.cold, 1);
  EXPECT_EQ(v_.stats.maximum, 100);
}

TEST_F(Frames, HeaderLinesAreCutAndSlotLinesDropped) {
  folder_.write("f.kcd", frame_bytes(1, 1, {1}, {1},
                                     {"Slot number = 3", "Phi start =   12.5",
                                      "A header line much longer than thirty characters"}));
  v_.paths.frame = folder_.file("f.kcd");
  ASSERT_EQ(read_kcd(v_), ReadStatus::Ok);
  EXPECT_EQ(v_.header[1].substr(0, 15), "X dimension = 1");
  EXPECT_EQ(v_.header[3].substr(0, 18), "Phi start =   12.5");
  EXPECT_EQ(v_.header[42], "  12.5" + std::string(74, ' '));
  EXPECT_EQ(v_.header[4], "A header line much longer than" + std::string(50, ' '));
  EXPECT_EQ(v_.header[24], v_.header[29]);
}

TEST_F(Frames, FailedReadsKeepThePicture) {
  v_.paths.frame = folder_.file("missing.kcd");
  // A marker value: if a failed read touched the picture, the 42 would be gone.
  v_.image(1, 1) = 42;
  EXPECT_EQ(read_kcd(v_), ReadStatus::CannotOpen);
  EXPECT_EQ(v_.image(1, 1), 42);
  folder_.write("short.kcd", std::string(100, 'x'));
  v_.paths.frame = folder_.file("short.kcd");
  EXPECT_EQ(read_kcd(v_), ReadStatus::ShortHeader);
  // Three pixels are 6 bytes, where two exposures of 4 x 4 need 64.
  folder_.write("cut.kcd", frame_bytes(4, 4, {1, 2, 3}, {}));
  v_.paths.frame = folder_.file("cut.kcd");
  EXPECT_EQ(read_kcd(v_), ReadStatus::ShortPixels);
  // No pixels follow the header, so BadSize instead of ShortPixels shows that the size is checked
  // before any pixel is read.
  folder_.write("huge.kcd", frame_bytes(2000, 1, {}, {}));
  v_.paths.frame = folder_.file("huge.kcd");
  EXPECT_EQ(read_kcd(v_), ReadStatus::BadSize);
  EXPECT_EQ(v_.image(1, 1), 42);
}

// Every frame that is not shown says why, under its file's name: the sizes a header claims beyond the
// detector's 625 x 576 (or none at all) as they are written, even where they do not fit an int.
TEST_F(Frames, AFrameNotShownSaysWhy) {
  struct Case {
    const char* file;
    std::string bytes;  // nullopt-like: empty for no file at all
    ReadStatus status;
    const char* said;
  };
  // 2147483648 is one more than a 32-bit int holds, so frame_bytes, which takes int sizes, can't
  // write this header.
  const std::string header_of_2_31 = [] {
    std::string h = "X dimension = 2147483648\r\nY dimension = 2147483648\r\n";
    h.resize(4100, '\0');
    return h;
  }();
  const Case cases[] = {
      {"absent.kcd", "", ReadStatus::CannotOpen, "absent.kcd not shown: it is not there"},
      {"short.kcd", std::string(100, 'x'), ReadStatus::ShortHeader,
       "short.kcd not shown: it is shorter than the 4100-byte header of a KappaCCD frame"},
      {"big.kcd", header_of_2_31, ReadStatus::BadSize,
       "big.kcd not shown: its header claims 2147483648 x 2147483648 pixels (at most 625 x 576)"},
      {"wide.kcd", frame_bytes(626, 2, {}, {}), ReadStatus::BadSize,
       "wide.kcd not shown: its header claims 626 x 2 pixels (at most 625 x 576)"},
      {"none.kcd", frame_bytes(0, 576, {}, {}), ReadStatus::BadSize,
       "none.kcd not shown: its header claims 0 x 576 pixels (at most 625 x 576)"},
      {"cut.kcd", frame_bytes(4, 4, {1, 2, 3}, {}), ReadStatus::ShortPixels,
       "cut.kcd not shown: it ends inside its 4 x 4 pixels (cut short)"},
      {"far.kcd", frame_bytes(1, 1, {7}, {7}, {"Theta start = 45.0", "Dx start = 40.0"}), ReadStatus::BadHeader,
       "far.kcd not shown: impossible numbers in its header put the beam beyond any detector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) folder_.write(c.file, c.bytes);
    // A new Viewer for each case, so that a refusal left by the case before can't satisfy the
    // check.
    v_ = Viewer{};
    v_.paths.frame = folder_.file(c.file);
    EXPECT_EQ(read_kcd(v_), c.status);
    EXPECT_EQ(refusal_status(v_.paths.frame, v_.refusal), c.said);
  }
  folder_.write("f.kcd", frame_bytes(1, 1, {7}, {7}));
  v_ = Viewer{};
  v_.paths.frame = folder_.file("f.kcd");
  ASSERT_EQ(read_kcd(v_), ReadStatus::Ok);
  EXPECT_TRUE(v_.refusal.empty());
}

// Two outcomes are kept apart: a value that is no finite number is ignored and the frame is still
// read, while finite numbers that give an impossible beam position refuse the frame.
TEST_F(Frames, HeaderNumbersWithoutAValueOrBeyondAnyDetectorAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> header;
    ReadStatus status;
    float theta, distance;  // the beam geometry afterwards
  };
  const Case cases[] = {
      // Not a number: read as no number, so the value stays as it was.
      {"theta not a number", {"Theta start = nan", "Dx start = 40.0"}, ReadStatus::Ok, 0.0f, 40.0f},
      {"distance infinite", {"Dx start = inf"}, ReadStatus::Ok, 0.0f, 0.0f},
      // Numbers that put the beam a million pixels away and more (the offset would overflow an int).
      {"distance of 3e38 mm", {"Theta start = 10.0", "Dx start = 3e38"}, ReadStatus::BadHeader, 10.0f, 3e38f},
      {"detector at 2theta = 90 degrees",
       {"Theta start = 45.0", "Dx start = 40.0"},
       ReadStatus::BadHeader,
       45.0f,
       40.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Back to the defaults, so that "stays as it was" means 0 in the expected values and not the
    // numbers of the case before.
    v_.beam = BeamGeometry{};
    v_.image(1, 1) = 42;
    folder_.write("f.kcd", frame_bytes(1, 1, {7}, {7}, c.header));
    v_.paths.frame = folder_.file("f.kcd");
    EXPECT_EQ(read_kcd(v_), c.status);
    // The numbers read stay in the beam geometry even when the frame is refused; only the picture
    // is protected.
    EXPECT_EQ(v_.beam.theta, c.theta);
    EXPECT_EQ(v_.beam.distance, c.distance);
    if (c.status != ReadStatus::Ok) {
      EXPECT_EQ(v_.image(1, 1), 42);
    }
  }
  // An alignment file's number without a value, or beyond any detector, is skipped like one that does not
  // convert: the beam position stays that of the defaults.
  folder_.write("detalign.vic", "detzeroy nan\ndetzeroz 1e300\n");
  read_alignment_file(v_, folder_.path());
  set_default_beam(v_);
  EXPECT_FLOAT_EQ(v_.beam.beam_x_mm, 31.05f);
  EXPECT_FLOAT_EQ(v_.beam.beam_y_mm, 28.8f);
}

// Subtracting a frame from itself would wipe out the picture, so equal paths are treated as no
// dark frame, which average_dark reports as -1.
TEST_F(Frames, TheFrameIsNeverItsOwnDarkFrame) {
  const auto layout = kcd_frames::sample_layout();
  kcd_frames::write_frame_set(folder_.path(), "s01f0001", layout);
  v_.paths.frame = v_.paths.dark = folder_.file("s01f0001.kcd");
  ASSERT_EQ(read_kcd(v_), ReadStatus::Ok);
  EXPECT_EQ(v_.stats.average_dark, -1);
}

// The digits after the f give way to "drk" whether there are three or four, and with either kind
// of path separator. A name that doesn't fit the pattern gives an empty string.
TEST(FrameNames, DarkAndDenzoNames) {
  EXPECT_EQ(dark_name("d:\\data\\s01f0001.kcd"), "d:\\data\\s01fdrk.kcd");
  EXPECT_EQ(dark_name("d:\\data\\s1f001.kcd"), "d:\\data\\s1fdrk.kcd");
  EXPECT_EQ(dark_name("/data/s01f001.kcd"), "/data/s01fdrk.kcd");
  EXPECT_EQ(dark_name("/data/frame.img"), "");
  EXPECT_EQ(denzo_name("/data/s01f0001.kcd"), "/data/s01f0001.x");
}

// Numbers keep their width: 0999 goes on to 1000, but 999 in three digits and set 99 have no
// successor, and nothing goes below 1. A step to another set starts at its first frame, whatever
// the present frame number. An empty string means no neighbour.
TEST(FrameNames, NeighboursOfFramesAndSets) {
  struct Case {
    const char* path;
    int step;
    const char* frame;
    const char* set;
  } cases[] = {
      {"/d/s01f0999.kcd", 1, "/d/s01f1000.kcd", "/d/s02f0001.kcd"},
      {"/d/s01f0001.kcd", -1, "", ""},
      {"/d/s01f0037.kcd", 1, "/d/s01f0038.kcd", "/d/s02f0001.kcd"},
      {"/d/s99f0037.kcd", 1, "/d/s99f0038.kcd", ""},
      {"/d/s01f999.kcd", 1, "", "/d/s02f001.kcd"},
      {"/d/s05f010.kcd", -1, "/d/s05f009.kcd", "/d/s04f001.kcd"},
      {"/d/sxxfabcd.kcd", 1, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(increment_file_name(c.path, c.step), c.frame) << c.path;
    EXPECT_EQ(increment_scan_set(c.path, c.step), c.set) << c.path;
  }
}

TEST(Calibration, SensitivityBadPixelsAndAlignment) {
  orvex_test::TempFolder folder;
  std::string sens(4100, ' ');
  for (int i = 0; i < 625 * 576; ++i) {
    // Factors are stored times 10000: 12500 reads as 1.25 and 9000 as 0.9. A stored 0 reads as
    // 1.0, which leaves the pixel uncorrected instead of blanking it.
    const int v = i == 0 ? 12500 : (i == 1 ? 0 : 9000);
    sens.push_back(static_cast<char>(v & 0xff));
    sens.push_back(static_cast<char>(v >> 8));
  }
  folder.write("sensical.kcd", sens);
  // Two of these lines count: the keyword may be in either case, indented, and its numbers parted
  // by a blank or a comma. It must be the first word, and both values must be numbers.
  folder.write("badpixel",
               "! comment\n# another\nvarypixel 12 40\n   VARYPIXEL 7,8\nBAD VARYPIXEL 1 2\n"
               "VARYPIXEL x y\n\n");
  // Values may follow a blank or an equals sign, and a repeated key takes the last value, so
  // detzeroy ends as 0.5. The unreadable detrotz keeps its 0.
  folder.write("detalign.vic",
               "aligndetid 7\ndetzeroy=1.0\nDETZEROY   0.5\ndetzeroz -0.25\ndetrotx 1.5\n"
               "pixelsize= 0.12\ndetrotz oops\n");
  Viewer v;
  EXPECT_EQ(read_sensitivity_file(v, folder.path()), SensitivityStatus::Read);
  EXPECT_FLOAT_EQ(v.sensitivity(1, 1), 1.25f);
  EXPECT_FLOAT_EQ(v.sensitivity(2, 1), 1.0f);
  EXPECT_FLOAT_EQ(v.sensitivity(625, 576), 0.9f);
  read_bad_pixel_file(v, folder.path());
  ASSERT_EQ(v.bad_pixels.size(), 2u);
  EXPECT_EQ(v.bad_pixels[0].column, 12);
  EXPECT_EQ(v.bad_pixels[0].row, 40);
  EXPECT_EQ(v.bad_pixels[1].column, 7);
  read_alignment_file(v, folder.path());
  EXPECT_TRUE(v.alignment.read);
  EXPECT_EQ(v.alignment.detector_id, 7);
  EXPECT_DOUBLE_EQ(v.alignment.detzeroy, 0.5);
  EXPECT_DOUBLE_EQ(v.alignment.detzeroz, -0.25);
  EXPECT_DOUBLE_EQ(v.alignment.detrotx, 1.5);
  EXPECT_DOUBLE_EQ(v.alignment.detrotz, 0.0);
  EXPECT_FLOAT_EQ(v.alignment.pixel_size, 0.12f);
  // Must follow read_alignment_file, whose offsets are taken off the default position: 31.05 - 0.5
  // = 30.55 and 28.8 + 0.25 = 29.05.
  set_default_beam(v);
  EXPECT_FLOAT_EQ(v.beam.beam_x_mm, 30.55f);
  EXPECT_FLOAT_EQ(v.beam.beam_y_mm, 29.05f);

  // Without the files nothing fails hard: the sensitivity reader reports it, and the alignment
  // keeps its default pixel size.
  orvex_test::TempFolder empty;
  Viewer w;
  EXPECT_EQ(read_sensitivity_file(w, empty.path()), SensitivityStatus::NotOpened);
  read_alignment_file(w, empty.path());
  EXPECT_FALSE(w.alignment.read);
  EXPECT_FLOAT_EQ(w.alignment.pixel_size, 0.11f);
}

// The order matters: the level is taken off first and the factor applied after. The other way
// round, 300 * 1.25 - 700 would give -325.
TEST(Calibration, SensitivityCorrectsTheImage) {
  orvex_test::TempFolder folder;
  folder.write("f.kcd", frame_bytes(2, 1, {300, 700}, {300, 700}));
  Viewer v;
  v.sensitivity(1, 1) = 1.25f;
  v.flags.correct_sensitivity = true;
  v.flags.subtract_dark = false;
  v.paths.frame = folder.file("f.kcd");
  ASSERT_EQ(read_kcd(v), ReadStatus::Ok);
  // The reference level here is the last column (700): (300 - 700) * 1.25.
  EXPECT_EQ(v.image(1, 1), -500);
  // The reference pixel less its own level is 0, whatever its factor.
  EXPECT_EQ(v.image(2, 1), 0);
}

}  // namespace
}  // namespace frameview
