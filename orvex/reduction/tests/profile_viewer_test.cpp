// The profile viewer's reading and search on the generated sucrose CAD4 file with profiles (each profile
// is known from the generator), P4 files and packed numbers worked by hand, the smoothing against
// polynomials it must keep, and the plot limits and cursor readout of hand-worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>

#include "orvex/reduction/merak.hpp"
#include "orvex/reduction/profile_viewer.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex_test/temp_folder.hpp"
#include "reduction_fixture.hpp"

namespace orvex::profiles {
namespace {

namespace fs = std::filesystem;

class ProfileReading : public ::testing::Test {
 protected:
  orvex_test::TempFolder tmp_;
  ProfileFile file_;
  std::string message_;
  FileKind open(const std::string& text, const std::string& name = "data.dat") {
    std::ofstream(tmp_.path() / name, std::ios::binary) << text;
    return file_.open(tmp_.path() / name, message_);
  }
};

// The counts as the viewer reads them: an overflowed "****" reads as 9999.
long shown(long count) { return count > 9999 ? 9999 : count; }

TEST_F(ProfileReading, Cad4ReflectionsFollowTheFile) {
  const cad4_data::Cad4File& f = reduction_test::sucrose_profile_file();
  ASSERT_EQ(open(f.text), FileKind::cad4);
  // The type probe has read 20 lines; the first reflection shown is the first whose record follows them.
  std::size_t first = 0;
  {
    std::istringstream in(f.text);
    std::string l;
    for (int i = 0; i < 20; ++i) std::getline(in, l);
    const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int sequence = std::stoi(rest.substr(rest.find("\n   1 ") + 6, 5));
    while (f.measurements[first].sequence != sequence) ++first;
  }
  ViewerReflection r;
  std::size_t read = 0;
  for (std::size_t i = first; i < f.measurements.size(); ++i, ++read) {
    ASSERT_EQ(file_.next(r, message_), ReadStatus::read) << message_;
    const cad4_data::Measurement& m = f.measurements[i];
    ASSERT_EQ(r.number, m.sequence);
    ASSERT_EQ(r.h, m.h);
    ASSERT_EQ(r.l, m.l);
    EXPECT_EQ(r.flags[0], m.role == cad4_data::Role::standard ? 'I' : ' ');
    EXPECT_EQ(r.flags[1], '*');
    EXPECT_NEAR(r.theta, m.theta, 6e-4);
    EXPECT_NEAR(r.scan_width, m.scan_width, 6e-4);
    EXPECT_EQ(r.time, m.time);
    for (std::size_t s = 0; s < 96; ++s) ASSERT_EQ(r.counts[s], shown(m.profile[s])) << i << " " << s;
  }
  EXPECT_GT(read, 300u);
  // The end of the data rewinds: the next read starts with the file's first reflection.
  EXPECT_EQ(file_.next(r, message_), ReadStatus::end);
  EXPECT_EQ(message_, "End of datafile encountered");
  ASSERT_EQ(file_.next(r, message_), ReadStatus::read);
  EXPECT_EQ(r.number, f.measurements[0].sequence);
}

TEST_F(ProfileReading, SearchModesFindTheirReflections) {
  const cad4_data::Cad4File& f = reduction_test::sucrose_profile_file();
  const cad4_data::Measurement& target = f.measurements[200];
  struct Case {
    SearchMode mode;
    SearchTarget t;
    bool (*expected)(const cad4_data::Measurement&, const SearchTarget&);
  };
  const Case cases[] = {
      {SearchMode::hkl,
       {0, target.h, target.k, target.l},
       [](const cad4_data::Measurement& m, const SearchTarget& t) { return m.h == t.h && m.k == t.k && m.l == t.l; }},
      {SearchMode::nref,
       {target.sequence, 0, 0, 0},
       [](const cad4_data::Measurement& m, const SearchTarget& t) { return m.sequence == t.number; }},
      {SearchMode::zone_h0l, {}, [](const cad4_data::Measurement& m, const SearchTarget&) { return m.k == 0; }},
      {SearchMode::axis_00l,
       {},
       [](const cad4_data::Measurement& m, const SearchTarget&) { return m.h == 0 && m.k == 0; }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(open(f.text), FileKind::cad4);
    file_.rewind();
    std::vector<int> found, expected;
    for (const cad4_data::Measurement& m : f.measurements)
      if (c.expected(m, c.t)) expected.push_back(m.sequence);
    ViewerReflection r;
    while (file_.next(r, message_) == ReadStatus::read)
      if (wanted(c.mode, c.t, r)) found.push_back(r.number);
    EXPECT_EQ(found, expected) << search_mode_name(c.mode);
    EXPECT_FALSE(found.empty());
  }
  EXPECT_EQ(search_mode_name(SearchMode::zone_0kl), "Zone <0KL>");
}

TEST_F(ProfileReading, Cad4RecordsWithoutProfilesOrOutOfSequence) {
  const std::string head = "  31   0.100000 0.000000 0.000000   0.000000 0.100000 0.000000\n" + std::string(20, '\n');
  const std::string refl = "   1     3    1    2    3          0.00   2   100   3000   400\n";
  const std::string angle = "   2     3  10.000    0.000   10.000    0.000  1.000     60  0\n";
  // Without profile records (column 28 blank): zero counts and NPI 1, and the plot is refused.
  ASSERT_EQ(open(head + refl + angle), FileKind::cad4);
  file_.rewind();
  ViewerReflection r;
  ASSERT_EQ(file_.next(r, message_), ReadStatus::read) << message_ << r.h << r.k << r.l << r.number;
  EXPECT_EQ(r.npi, 1);
  EXPECT_EQ(std::accumulate(r.counts.begin(), r.counts.end(), 0L), 0);
  EXPECT_FALSE(profile_plot(r, true));
  // h = k = l = 0 ends the data.
  open(head + "   1     3    0    0    0          0.00   2   100   3000   400\n" + angle);
  file_.rewind();
  EXPECT_EQ(file_.next(r, message_), ReadStatus::end);
  // A reflection record followed by another record type: the file is no longer usable.
  open(head + refl + refl);
  file_.rewind();
  EXPECT_EQ(file_.next(r, message_), ReadStatus::error);
  EXPECT_EQ(message_, "No profiles (or sequence error) in datafile");
  EXPECT_EQ(file_.kind(), FileKind::none);
  // A CAD4 file of fewer than 20 lines is read from its start; an empty one is refused.
  ASSERT_EQ(open(refl + angle), FileKind::cad4);
  ASSERT_EQ(file_.next(r, message_), ReadStatus::read);
  EXPECT_EQ(r.number, 3);
  EXPECT_EQ(open("\n  \n"), FileKind::none);
  EXPECT_EQ(message_, "Datafile error at :   ");
}

// One P4 reflection record (columns of the P4 layout) followed by its profile text.
std::string p4_record(int number, double intensity, double sigma) {
  char line[160];
  std::snprintf(line, sizeof line, " %6d%4d%4d%4d%8.2f%8.2f%8.2f%8.2f%5.2f%8.2f%6d%12d%6d%15.1f%8.1f%8.2f", number, 1,
                -2, 3, 20.5, 10.25, 30.0, 40.0, 1.2, 4.12, 100, 3000, 110, intensity, sigma, 0.5);
  return line;
}

TEST_F(ProfileReading, P4FilesAndPackedProfiles) {
  // 96 numbers: 7, then B0 (42), then BA) (42 x 52 + 21 = 2205), then 93 times 1.
  std::string profile = "7B0BA)";
  for (int i = 0; i < 93; ++i) profile += "1";
  std::array<long, 96> c{};
  ASSERT_TRUE(decode_profile(profile, c));
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(c[1], 42);
  EXPECT_EQ(c[2], 2205);
  EXPECT_EQ(c[95], 1);
  EXPECT_TRUE(decode_profile(profile + "5", c));  // a 97th number is not used
  EXPECT_EQ(c[95], 1);
  c.fill(-1);
  EXPECT_FALSE(decode_profile(profile.substr(0, profile.size() - 1), c));
  EXPECT_EQ(c[0], -1);
  // The profile split over lines of at most 80 characters; the last reflection is shown only when a
  // longer line follows.
  const std::string split = profile.substr(0, 50) + "\n" + profile.substr(50) + "\n";
  const std::string text = "FILEID test\n" + p4_record(-5, 20, 10) + "\n" + split + p4_record(6, 20, 9.9) + "\n" +
                           split + p4_record(7, 1, 1) + "\n";
  ASSERT_EQ(open(text, "data.p4t"), FileKind::p4);
  ViewerReflection r;
  ASSERT_EQ(file_.next(r, message_), ReadStatus::read) << message_;
  EXPECT_EQ(r.number, 5);
  EXPECT_EQ(r.flags[0], 'I');
  EXPECT_EQ(r.flags[3], 'W');  // 20 / 10 is not above 2
  EXPECT_EQ(r.h, 1);
  EXPECT_EQ(r.k, -2);
  EXPECT_NEAR(r.theta, 10.25, 1e-9);
  EXPECT_EQ(r.time, 1800);
  EXPECT_EQ(r.npi, 4);  // 16.48 / 4.12
  EXPECT_EQ(r.counts[2], 2205);
  ASSERT_EQ(file_.next(r, message_), ReadStatus::read) << message_;
  EXPECT_EQ(r.flags[3], 'N');  // 20 / 9.9 is
  EXPECT_EQ(r.flags[0], 'N');
  const std::array<std::string, 9> info = reflection_info(r, FileKind::p4);
  EXPECT_EQ(file_.next(r, message_), ReadStatus::end);
  EXPECT_EQ(info[0], "   1  -2   3");
  EXPECT_EQ(info[1], "6");
  EXPECT_EQ(info[4], "20.0");
  EXPECT_EQ(info[6], "4.120");
  // A record whose fields cannot be read makes the file unusable.
  open("FILEID test\n" + std::string(90, 'x') + "\n" + split + p4_record(7, 1, 1) + "\n", "bad.p4t");
  EXPECT_EQ(file_.next(r, message_), ReadStatus::error);
  EXPECT_EQ(message_, "Read error in datafile");
}

TEST_F(ProfileReading, P4FileToMerakRawRecords) {
  std::string profile = "7B0BA)";
  for (int i = 0; i < 93; ++i) profile += "1";
  // A standard, a profile of 95 numbers (left out), a reflection followed by a record that cannot be read.
  // Profile lines are at most 80 characters long.
  const auto lines = [](const std::string& p) { return p.substr(0, 60) + "\n" + p.substr(60) + "\n"; };
  const std::string text = "FILEID test\n" + p4_record(-5, 20, 10) + "\n" + lines(profile) + p4_record(6, 20, 9.9) +
                           "\n" + lines(profile.substr(1)) + p4_record(7, 30, 2) + "\n" + lines(profile) +
                           std::string(90, 'x') + "\n";
  std::ofstream(tmp_.path() / "in.p4t", std::ios::binary) << text;
  const merak::P4Conversion c = merak::convert_p4(tmp_.path() / "in.p4t", tmp_.path() / "data_raw.merak");
  EXPECT_TRUE(c.opened);
  EXPECT_EQ(c.converted, 2u);
  EXPECT_EQ(c.skipped, 1u);
  EXPECT_TRUE(c.stopped);
  const std::vector<merak::RawRecord> r =
      merak::read_raw_records(orvex_test::read_file(tmp_.path() / "data_raw.merak"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].number, -5);
  EXPECT_EQ(r[1].number, 7);
  EXPECT_EQ(r[0].k, -2);
  EXPECT_FLOAT_EQ(r[0].angles[0], 20.5f);  // 2-theta, omega, phi, chi of the P4 record
  EXPECT_FLOAT_EQ(r[0].angles[3], 40.0f);
  EXPECT_FLOAT_EQ(r[0].scan_speed, 4.12f);
  EXPECT_FLOAT_EQ(r[0].p, 3000.0f);
  EXPECT_FLOAT_EQ(r[1].intensity, 30.0f);
  EXPECT_FLOAT_EQ(r[1].sigma, 2.0f);
  EXPECT_FLOAT_EQ(r[0].time, 0.5f);
  EXPECT_EQ(r[0].counts[2], 2205);
  EXPECT_FALSE(merak::convert_p4(tmp_.path() / "missing.p4t", tmp_.path() / "x.merak").opened);
}

TEST(ProfileDisplay, SmoothingKeepsQuadraticsAndCutsNegatives) {
  // The five-point formulas keep a quadratic everywhere (its third and fourth differences vanish).
  std::vector<double> y(96), quadratic(96);
  for (std::size_t i = 0; i < 96; ++i) {
    const double x = static_cast<double>(i) / 10;
    quadratic[i] = y[i] = 50 + 3 * x - 0.5 * x * x;
  }
  smooth(2, y);
  for (std::size_t i = 0; i < 96; ++i) EXPECT_NEAR(y[i], quadratic[i], 1e-9) << i;
  // A spike of 35 at step 10 (1-based) of a zero line: the centre keeps 35 - 3 x 6 x 35 / 35 = 17, its
  // neighbours get 35 x 12 / 35 = 12 and the next ones 35 x -3 / 35, cut to 0.
  std::vector<double> spike(20, 0.0);
  spike[9] = 35;
  smooth(1, spike);
  EXPECT_NEAR(spike[9], 17, 1e-12);
  EXPECT_NEAR(spike[8], 12, 1e-12);
  EXPECT_NEAR(spike[10], 12, 1e-12);
  EXPECT_EQ(spike[7], 0);
  EXPECT_EQ(spike[11], 0);
  std::vector<double> few{1, 9, 1, 9, 1};
  smooth(3, few);
  EXPECT_EQ(few[1], 9);
}

TEST(ProfileDisplay, PlotLimitsAndCursor) {
  ViewerReflection r;
  r.scan_width = 1.2;
  r.counts.fill(20);
  r.counts[48] = 90;  // mean not above 30: three times the largest count
  std::optional<ProfilePlot> p = profile_plot(r, false);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->y_min, 20);
  EXPECT_EQ(p->y_max, 270);
  EXPECT_NEAR(p->x_max, 95 * 1.2 / 96, 1e-12);
  r.counts.fill(200);
  r.counts[48] = 900;
  p = profile_plot(r, true);
  EXPECT_EQ(p->y_max, 900);  // the limits are those of the counts before smoothing
  EXPECT_LT(p->y[48], 900);
  // Two clicks 96 pixels apart in a region 1000 pixels wide: margin 100, 96 x 1.2 / 900.
  EXPECT_NEAR(cursor_degrees(196, 1000, 1.2) - cursor_degrees(100, 1000, 1.2), 0.128, 1e-12);
  EXPECT_EQ(degrees_text(0.128), "0.128");
  // The alpha1/alpha2 split: 0.35 tan 30 degrees = 0.202.
  r.theta = 30;
  r.flags = {'N', '*', ' ', 'W', ' ', ' '};
  r.npi = 4, r.p = 3000, r.bl = 100, r.br = 110;
  const std::array<std::string, 9> info = reflection_info(r, FileKind::cad4);
  EXPECT_EQ(info[2], "Normal");
  EXPECT_EQ(info[3], "Weak");
  EXPECT_EQ(info[4], "645.0");  // (3000 - 2 x 210) / 4
  EXPECT_EQ(info[6], "4.120");  // 16.48 / 4
  EXPECT_EQ(info[8], "0.202");
  r.flags[1] = 'C';
  EXPECT_EQ(reflection_type(r), "Not measured");
}

}  // namespace
}  // namespace orvex::profiles
