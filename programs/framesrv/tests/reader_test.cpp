// The Denzo reader and the summation of partials on small hand-made frames whose answers are worked by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framesrv/conversion.hpp"
#include "framesrv/denzo.hpp"
#include "orvex_test/temp_folder.hpp"

namespace framesrv {
namespace {

std::string reflection(int h, int k, int l, int flag, double i, double sigma, double chi = 1.0, double cos = 0.95,
                       double x = 100, double y = 200) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%4d%4d%4d%2d%8.1f%8.1f%7.2f%6.1f%6.3f%7.1f%7.1f\n", h, k, l, flag, i, i, chi, sigma,
                cos, x, y);
  return buf;
}

// A frame of an omega scan: header, the reflection lines, the end line and a trailer.
std::string frame(const std::string& title, int number, const std::string& reflections,
                  const std::string& extra_trailer = "") {
  char buf[256];
  std::string t = title + "\n";
  const char* rows[3] = {"     0.13000000     0.00000000     0.03000000  1.000000  0.000000  0.000000\n",
                         "     0.00000000     0.11500000     0.00000000  0.000000  1.000000  0.000000\n",
                         "     0.00000000     0.00000000     0.09500000  0.000000  0.000000  1.000000\n"};
  for (const char* r : rows) t += r;
  const double start = number - 1.0;
  std::snprintf(buf, sizeof buf, "%12.5f%12.5f%12.5f%12.5f%30s%10.4f\n", start, start + 1, 0.0, 0.71073, "", 0.5);
  t += buf;
  t += reflections;
  t += " 999\n";
  t += extra_trailer;
  std::snprintf(buf, sizeof buf, "oscillation range%8.3f  to%8.3f\n", start, start + 1);
  t += buf;
  t += "goniostat data collection omega\n";
  std::snprintf(buf, sizeof buf, "goniostat omega%9.3f kappa%9.3f phi%9.3f\n", start, 0.0, 0.0);
  t += buf;
  return t;
}

struct ReaderRun {
  std::vector<Measurement> got;
  std::string listing, remarks;
  std::vector<std::string> window;
  int overflows = 0, negative = 0;
};

ReaderRun read_frames(const std::vector<std::string>& frames) {
  ScratchFile scratch;
  for (const std::string& f : frames) {
    std::size_t start = 0;
    while (start < f.size()) {
      const std::size_t end = f.find('\n', start);
      scratch.write_line(std::string_view(f).substr(start, end - start));
      start = end + 1;
    }
    scratch.write_line("endfile");
  }
  ReaderRun r;
  DenzoReader reader(scratch, r.listing, r.remarks, [&](std::string_view l) { r.window.emplace_back(l); });
  Measurement m;
  while (reader.next(m)) r.got.push_back(m);
  r.overflows = reader.overflows();
  r.negative = reader.negative_sigmas();
  return r;
}

TEST(DenzoReader, ReflectionLinesAsTheReaderTakesThem) {
  const std::string lines = reflection(1, 2, 3, 0, 100, 5) +
                            "   1-100   3 0   100.0   100.0   1.00   5.0 0.950  100.0  200.0\n" +  // k too wide
                            "   2   0   0 0    1000    1000    123    30 0.900  600.0   -5.0\n" +  // no points
                            reflection(3, 0, 0, 1, 50, -2) +                                       // negative sigma
                            reflection(4, 0, 0, 2, 50, 2) +                                        // flag 2 ends
                            reflection(5, 0, 0, 0, 50, 2);
  const ReaderRun r = read_frames({frame("first", 1, lines), frame("first", 2, reflection(6, 0, 0, 1, 10, 1))});
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[0].h, 1);
  EXPECT_EQ(r.got[0].frame, 1);
  // Display coordinates of x = 100, y = 200.
  EXPECT_FLOAT_EQ(r.got[0].p, 200 * 511.0F / 621.0F);
  EXPECT_FLOAT_EQ(r.got[0].q, 511 - 100 * 511.0F / 575.0F);
  // The overflowing line: kept, chi-squared 1.23 from the implied decimals, x above 575 reported, y set to 0.
  EXPECT_EQ(r.got[1].h, 2);
  EXPECT_FLOAT_EQ(r.got[1].chi_squared, 1.23F);
  EXPECT_FLOAT_EQ(r.got[1].intensity, 1000.0F);
  EXPECT_FLOAT_EQ(r.got[1].p, 0.0F);
  EXPECT_EQ(r.overflows, 1);
  EXPECT_EQ(r.negative, 1);
  EXPECT_EQ(r.remarks.substr(0, 9), "OVERFLOW ");
  EXPECT_NE(r.remarks.find("NEGSIGMA    3   0   0 1"), std::string::npos);
  EXPECT_NE(std::find(r.window.begin(), r.window.end(), " XP1 > 575 600.0"), r.window.end());
  // The second frame: frame number 2, and no "New frame title" for an unchanged title.
  EXPECT_EQ(r.got[2].frame, 2);
  EXPECT_EQ(r.got[2].partial, 1);
  EXPECT_EQ(r.listing.find("New frame title"), std::string::npos);
  // The frame table: frame, phi1, phi2, width, middle, full and partial counts.
  EXPECT_NE(r.listing.find("      1    0.00    1.00    1.00    0.50       2       0\n"), std::string::npos);
  EXPECT_NE(r.listing.find("      2    1.00    2.00    1.00    1.50       0       1\n"), std::string::npos);
  EXPECT_NE(r.listing.find(" n =      2 frames"), std::string::npos);
}

TEST(DenzoReader, TrailerEndsOnlyAtAnEndfileLineWithBlanksAfterIt) {
  const ReaderRun r = read_frames({frame("one", 1, reflection(1, 0, 0, 0, 10, 1), "endfilex trailer text\n"),
                                   frame("two", 2, reflection(2, 0, 0, 0, 10, 1))});
  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[1].frame, 2);
  EXPECT_NE(r.listing.find(" New frame title:\n two"), std::string::npos);
}

TEST(DenzoReader, CrystalRotationsAveragedOverTheFrames) {
  // The third rotation once went one past the sums (found by fuzzing), into the squares of A.
  const std::string rotations = "crystal rotx    1.000 roty    2.000 rotz    3.000\n";
  const ReaderRun r = read_frames({frame("one", 1, reflection(1, 0, 0, 0, 10, 1), rotations),
                                   frame("one", 2, reflection(2, 0, 0, 0, 10, 1), rotations)});
  EXPECT_NE(
      r.listing.find("     phi-x    phi-y    phi-z\n     1.000    2.000    3.000\n     0.000    0.000    0.000\n"),
      std::string::npos)
      << r.listing;
}

// Whole runs over 16 frames of one scan set: partial groups worked by hand.
struct Summed {
  int h, k, l;
  double intensity, sigma;
  int batch;
};

std::vector<Summed> run_frames(orvex_test::TempFolder& dir, const std::map<int, std::string>& lines,
                               RunCounts* counts) {
  for (int f = 1; f <= 16; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "s01f%04d.x", f);
    const auto it = lines.find(f);
    dir.write(name, frame("scan", f, it == lines.end() ? "" : it->second));
  }
  dir.write("framesrv.ins", "DCELL  7.692 8.696 10.811 90.0 102.98 90.0\nSCANSET  s01f###\n");
  dir.write("framesrvdir.dat", "");
  FrameTable table;
  const RunResult r = run_conversion(dir.path(), table, [](std::string_view) {});
  if (counts) *counts = r.counts;
  std::vector<Summed> out;
  std::FILE* in = std::fopen((dir.path() / "framesrv_hkl.unimerge").c_str(), "r");
  char buf[256];
  while (in && std::fgets(buf, sizeof buf, in)) {
    Summed s{};
    std::sscanf(buf, "%5d%5d%5d%10lf%10lf%5d", &s.h, &s.k, &s.l, &s.intensity, &s.sigma, &s.batch);
    out.push_back(s);
  }
  if (in) std::fclose(in);
  return out;
}

TEST(PartialSums, ConsecutiveFramesSumIntoOneReflection) {
  orvex_test::TempFolder dir;
  std::map<int, std::string> lines;
  // 1 1 1 on frames 10, 11, 12.
  lines[10] += reflection(1, 1, 1, 1, 100, 10);
  lines[11] += reflection(1, 1, 1, 1, 300, 20);
  lines[12] += reflection(1, 1, 1, 1, 50, 5);
  // 2 0 0 on frames 10, 11 and 14: a pair and a single partial.
  lines[10] += reflection(2, 0, 0, 1, 40, 4);
  lines[11] += reflection(2, 0, 0, 1, 60, 6);
  lines[14] += reflection(2, 0, 0, 1, 70, 7);
  // 0 2 1 on frames 5 and 6 with a negative part: its sigma weighs the mean frame.
  lines[5] += reflection(0, 2, 1, 1, -30, 8);
  lines[6] += reflection(0, 2, 1, 1, 2, 3);
  // Index ranges whose key space exceeds 2^31 (1098^3 x 16 frames; h = 999 would end the list): still grouped.
  lines[5] += reflection(998, 998, 998, 1, 10, 1);
  lines[6] += reflection(998, 998, 998, 1, 10, 1);
  lines[7] += reflection(-99, -99, -99, 1, 10, 1);
  lines[8] += reflection(-99, -99, -99, 1, 10, 1);
  // With those ranges (1098 x 1098 x 1098 x 14 frames) 28 155 990 on frame 2 has the key 2^31 - 1 and on
  // frame 3 the key 2^31: a 32-bit key would split the pair.
  lines[2] += reflection(28, 155, 990, 1, 10, 1);
  lines[3] += reflection(28, 155, 990, 1, 10, 1);
  // A fully recorded reflection too strong for F8.1.
  lines[8] += "   3   0   0 01234567.1234567.   1.00 999.0 0.950  100.0  200.0\n";
  // 0 0 2 on frames 1 and 2: touches the first frame of the scan set.
  lines[1] += reflection(0, 0, 2, 1, 500, 20);
  lines[2] += reflection(0, 0, 2, 1, 500, 20);
  RunCounts n;
  const std::vector<Summed> out = run_frames(dir, lines, &n);
  EXPECT_EQ(n.summed, 7);
  EXPECT_EQ(n.high_stl, 3);
  EXPECT_EQ(n.scan_edge, 1);
  EXPECT_EQ(n.frames_spanned[0], 1);
  EXPECT_EQ(n.frames_spanned[1], 6);
  EXPECT_EQ(n.frames_spanned[2], 1);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NE(orvex_test::read_file(dir.path() / "framesrv.sad").find("   3   0   01234567.   999.0   8\n"),
            std::string::npos);
  EXPECT_NE(
      orvex_test::read_file(dir.path() / "framesrv_hkl.unimerge").find("    3    0    0 1234567.0     999.0    8\n"),
      std::string::npos);
  std::map<int, Summed> by_h;
  for (const Summed& s : out) by_h[s.h * 100 + s.k * 10 + s.l] = s;
  const Summed& a = by_h.at(111);
  EXPECT_NEAR(a.intensity, 450, 0.05);
  EXPECT_NEAR(a.sigma, std::sqrt(100.0 + 400 + 25), 0.05);
  EXPECT_EQ(a.batch, static_cast<int>(std::lround((10 * 100.0 + 11 * 300 + 12 * 50) / 450)));  // 10.78 -> 11
  const Summed& b = by_h.at(200);
  EXPECT_NEAR(b.intensity, 100, 0.05);
  EXPECT_EQ(b.batch, 11);  // (10 x 40 + 11 x 60) / 100 = 10.6
  const Summed& c = by_h.at(21);
  EXPECT_NEAR(c.intensity, -28, 0.05);
  EXPECT_EQ(c.batch, 5);  // weights 8 and 3: (5 x 8 + 6 x 3) / 11 = 5.27
  EXPECT_EQ(by_h.count(2), 0u);
  EXPECT_NE(
      orvex_test::read_file(dir.path() / "framesrv.log").find("SCANEDGE  op             0   0   2   1000.00    1    2"),
      std::string::npos);
}

}  // namespace
}  // namespace framesrv
