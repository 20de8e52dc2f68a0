// Whole conversion runs over Denzo files made from sucrose with known partials: the counts of the run
// report equal the generator's, summed partials give back the structure's F^2, and the frames indexed in
// the other setting come out re-indexed by the matrix their headers imply.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gemmi/unitcell.hpp>

#include "denzo_data.hpp"
#include "framesrv/conversion.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/matrix.hpp"

namespace framesrv {
namespace {

struct Fixture {
  cad4_data::Source source;
  denzo_data::DenzoSet set;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture x;
    x.source = cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                        orvex_test::structure_file("sucrose", "hkl"), 22.0);
    denzo_data::Options o;
    o.scans = {{"s01f", true, 0, 12, 0, 0, false}, {"s02f", false, 40, 12, 30, 60, true}};
    x.set = denzo_data::make_denzo_set(x.source, o);
    return x;
  }();
  return f;
}

std::string instructions(const denzo_data::DenzoSet& set, const std::string& extra) {
  char cell[200];
  std::snprintf(cell, sizeof cell, "DCELL  %9.5f%9.5f%9.5f%9.4f%9.4f%9.4f\n", set.cell.a(), set.cell.b(), set.cell.c(),
                set.cell.alpha(), set.cell.beta(), set.cell.gamma());
  return std::string(cell) + "OUTPUT  framesrv_hkl.unimerge\nALPHAK 50.00000\nINVERT  no\n" + extra +
         "SUMPAR  yes\nREINDX  yes\nBATCHN   0\nMAXINC   0.70\nSTLMAX  10.0\nSTLMIN   0.0\nCHISQR  10.0\n"
         "SCANSET  s01f###\nSCANSET  s02f###\n";
}

struct Output {
  int h, k, l;
  double intensity, sigma;
  int batch;
  std::vector<double> rest;
};

std::vector<Output> read_unimerge(const std::filesystem::path& file) {
  std::vector<Output> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    Output o{};
    o.h = std::stoi(line.substr(0, 5));
    o.k = std::stoi(line.substr(5, 5));
    o.l = std::stoi(line.substr(10, 5));
    o.intensity = std::stod(line.substr(15, 10));
    o.sigma = std::stod(line.substr(25, 10));
    o.batch = std::stoi(line.substr(35, 5));
    for (std::size_t p = 40; p + 9 <= line.size() && o.rest.size() < 9; p += 9)
      o.rest.push_back(std::stod(line.substr(p, 9)));
    if (line.size() >= 124) o.rest.push_back(std::stod(line.substr(121, 3)));
    out.push_back(o);
  }
  return out;
}

RunResult run(orvex_test::TempFolder& dir, const std::string& extra, std::vector<std::string>* window = nullptr) {
  const denzo_data::DenzoSet& set = fixture().set;
  std::filesystem::create_directory(dir.path() / "denzo");
  denzo_data::write_files(set, dir.path() / "denzo");
  dir.write("framesrv.ins", instructions(set, extra));
  dir.write("framesrvdir.dat", "denzo/" + std::string(249, ' ') + "\n");
  FrameTable table;
  return run_conversion(dir.path(), table, [&](std::string_view l) {
    if (window) window->emplace_back(l);
  });
}

TEST(Conversion, CountsOfTheRunEqualThoseOfTheGenerator) {
  const denzo_data::Counts& want = fixture().set.counts;
  ASSERT_GT(want.summed, 20);
  ASSERT_GT(want.frames_spanned[2], 5);  // partials over three frames
  orvex_test::TempFolder dir;
  std::vector<std::string> window;
  const RunResult r = run(dir, "DIRCOS  no\n", &window);
  ASSERT_TRUE(r.converted);
  EXPECT_EQ(r.counts.frames, want.frames);
  EXPECT_EQ(r.counts.measurements, want.measurements);
  EXPECT_EQ(r.counts.full, want.full);
  EXPECT_EQ(r.counts.partial, want.partial);
  EXPECT_EQ(r.counts.negative_sigma, want.negative_sigma);
  EXPECT_EQ(r.counts.overflow, 0);
  EXPECT_EQ(r.counts.summed, want.summed);
  EXPECT_EQ(r.counts.scan_edge, want.scan_edge);
  EXPECT_EQ(r.counts.high_chi, want.high_chi);
  EXPECT_EQ(r.counts.low_incidence, want.low_incidence);
  EXPECT_EQ(r.counts.written, want.written);
  EXPECT_EQ(r.counts.frames_spanned, want.frames_spanned);
  // The report in the listing carries the same numbers.
  const std::string listing = orvex_test::read_file(dir.path() / "framesrv.lst");
  char line[80];
  std::snprintf(line, sizeof line, "%10d summed partial reflections\n", want.summed);
  EXPECT_NE(listing.find(line), std::string::npos);
  std::snprintf(line, sizeof line, "%10d reflections written to output files\n", want.written);
  EXPECT_NE(listing.find(line), std::string::npos);
  EXPECT_EQ(read_unimerge(dir.path() / "framesrv_hkl.unimerge").size(), static_cast<std::size_t>(want.written));
  EXPECT_EQ(window.back(), " Framesrv finished");
  const std::string log = orvex_test::read_file(dir.path() / "framesrv.log");
  EXPECT_NE(log.find("NEGSIGMA "), std::string::npos);
  EXPECT_NE(log.find("CHISQREJ  of"), std::string::npos);
  EXPECT_NE(log.find("SCANEDGE  op"), std::string::npos);
}

// The I/sigma(I) class of a ratio: >100, 50-100, 30-50, 20-30, 10-20, 5-10, 3-5, 2-3, 1-2, 0-1, <0.
std::size_t signal_class(double r) {
  const double lower[10] = {100, 50, 30, 20, 10, 5, 3, 2, 1, 0};
  for (std::size_t c = 0; c < 10; ++c)
    if (r >= lower[c]) return c;
  return 10;
}

TEST(Conversion, SignalTableCountsEveryReflectionWritten) {
  const denzo_data::Counts& want = fixture().set.counts;
  // Full and summed reflections are both written, and some summed ones are rejected at the scan edges:
  // the table counts what reaches the files, not what was measured.
  ASSERT_GT(want.full + want.summed, want.written);
  for (const char* dircos : {"DIRCOS  no\n", "DIRCOS  yes\n"}) {
    orvex_test::TempFolder dir;
    run(dir, dircos);
    // Classes of the written records from their I and sigma; the file's one decimal can move a ratio
    // near a class limit across it, so such records may sit in either class.
    std::array<int, 11> expected{};
    int uncertain = 0;
    const std::vector<Output> written = read_unimerge(dir.path() / "framesrv_hkl.unimerge");
    for (const Output& o : written) {
      const std::size_t c = signal_class(o.intensity / o.sigma);
      ++expected[c];
      if (signal_class((o.intensity - 0.05) / (o.sigma + 0.05)) != c ||
          signal_class((o.intensity + 0.05) / (o.sigma - 0.05)) != c)
        ++uncertain;
    }
    ASSERT_EQ(static_cast<int>(written.size()), want.written);
    const std::string listing = orvex_test::read_file(dir.path() / "framesrv.lst");
    const auto at = listing.find(" Statistics :  I/sig(I)     N reflns      Percentage\n");
    ASSERT_NE(at, std::string::npos);
    std::istringstream table(listing.substr(at));
    std::string line;
    std::getline(table, line);
    std::getline(table, line);
    int total = 0, off = 0;
    for (std::size_t c = 0; c < 11; ++c) {
      ASSERT_TRUE(std::getline(table, line));
      ASSERT_GE(line.size(), 37u);
      const int n = std::stoi(line.substr(22, 15));
      total += n;
      off += std::abs(n - expected[c]);
    }
    EXPECT_EQ(total, want.written) << dircos;
    EXPECT_LE(off, 2 * uncertain) << dircos;
  }
}

TEST(Conversion, SummedPartialsGiveBackTheSourceIntensities) {
  const Fixture& f = fixture();
  std::map<std::array<int, 3>, double> f2;
  for (const auto& r : f.source.reflections) f2[{r.h, r.k, r.l}] = r.f2 * f.set.intensity_scale;
  // Which written reflections were partial: the generator's records by true index and frame.
  std::map<std::pair<std::array<int, 3>, int>, const denzo_data::Record*> by_frame;
  for (const auto& r : f.set.records) by_frame[{r.true_index, r.frame}] = &r;
  orvex_test::TempFolder dir;
  run(dir, "DIRCOS  no\n");
  int summed = 0;
  for (const Output& o : read_unimerge(dir.path() / "framesrv_hkl.unimerge")) {
    const auto it = f2.find({o.h, o.k, o.l});
    ASSERT_NE(it, f2.end()) << o.h << " " << o.k << " " << o.l;
    EXPECT_NEAR(o.intensity, it->second, 0.005 * it->second) << o.h << " " << o.k << " " << o.l;
    const auto rec = by_frame.find({{o.h, o.k, o.l}, o.batch});
    ASSERT_NE(rec, by_frame.end());
    if (!rec->second->partial) continue;
    ++summed;
    // sigma of the sum from the sigmas of its parts.
    double v = 0;
    for (const auto& r : f.set.records)
      if (r.true_index == rec->second->true_index && std::abs(r.frame - o.batch) <= 2 &&
          (r.frame - 1) / 12 == (o.batch - 1) / 12)
        v += r.sigma * r.sigma;
    EXPECT_NEAR(o.sigma, std::sqrt(v), 0.15);
  }
  EXPECT_GT(summed, 10);
}

TEST(Conversion, FramesOfTheOtherSettingAreReindexedByTheirMatrix) {
  const denzo_data::DenzoSet& set = fixture().set;
  // The re-indexing matrix of a frame from the U fields of its header: R = U(f)^T U(1), both with rows 1
  // and 3 negated as the reader takes them, applied to the indices as written.
  const auto header_u = [](const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    xtalmath::Mat3 u{};
    for (int i = 1; i <= 3; ++i) {
      std::getline(in, line);
      for (int j = 1; j <= 3; ++j) xtalmath::el(u, i, j) = std::stod(line.substr(35 + 10 * j, 10)) * (i == 2 ? 1 : -1);
    }
    return u;
  };
  const auto u0 = header_u(set.files.front().second);
  std::map<int, xtalmath::Mat3> r_of_frame;
  for (std::size_t f = 0; f < set.files.size(); ++f) {
    xtalmath::Mat3 uf_t{}, r{};
    xtalmath::LIB1_MT(header_u(set.files[f].second), uf_t);
    xtalmath::LIB1_MM(uf_t, u0, r);
    r_of_frame[static_cast<int>(f) + 1] = r;
  }
  std::multiset<std::array<int, 4>> expected;
  int second_setting = 0;
  for (const auto& rec : set.records) {
    if (rec.partial || rec.chi > 10 || rec.incidence_cos < set.min_incidence_cos) continue;
    const auto& r = r_of_frame.at(rec.frame);
    std::array<int, 4> e{};
    const int hkl[3] = {rec.h, rec.k, rec.l};
    for (int i = 1; i <= 3; ++i)
      e[static_cast<std::size_t>(i - 1)] = static_cast<int>(std::lround(
          xtalmath::el(r, i, 1) * hkl[0] + xtalmath::el(r, i, 2) * hkl[1] + xtalmath::el(r, i, 3) * hkl[2]));
    e[3] = rec.frame;
    if (e[0] != rec.h || e[2] != rec.l) ++second_setting;
    expected.insert(e);
  }
  ASSERT_GT(second_setting, 10);
  orvex_test::TempFolder dir;
  const RunResult result = run(dir, "DIRCOS  no\n");
  std::multiset<std::array<int, 4>> got;
  for (const Output& o : read_unimerge(dir.path() / "framesrv_hkl.unimerge")) {
    const denzo_data::Record* full = nullptr;
    for (const auto& rec : set.records)
      if (rec.frame == o.batch && rec.true_index == std::array<int, 3>{o.h, o.k, o.l} && !rec.partial) full = &rec;
    if (full) got.insert({o.h, o.k, o.l, o.batch});
  }
  EXPECT_EQ(got, expected);
  EXPECT_GE(result.counts.reindexed, second_setting);
  const std::string listing = orvex_test::read_file(dir.path() / "framesrv.lst");
  EXPECT_NE(listing.find(" WARNING >>>>> Some orientation matrices differ from reference"), std::string::npos);
  EXPECT_NE(listing.find("   Re-indexing matrix # 1\n               -1.00"), std::string::npos);
}

TEST(Conversion, DirectionCosinesPlaceEveryReflectionOnItsFrame) {
  const denzo_data::DenzoSet& set = fixture().set;
  orvex_test::TempFolder dir;
  const RunResult r = run(dir, "DIRCOS  yes\nORIENT  yes\nREJECT  yes\n");
  EXPECT_EQ(r.counts.bad_orientation, 0);
  EXPECT_EQ(r.counts.unreliable_angle, 0);
  EXPECT_EQ(r.counts.written, set.counts.written);
  std::map<std::pair<std::array<int, 3>, int>, const denzo_data::Record*> by_frame;
  for (const auto& rec : set.records) by_frame[{rec.true_index, rec.frame}] = &rec;
  const std::vector<Output> out = read_unimerge(dir.path() / "framesrv_hkl.unimerge");
  ASSERT_EQ(out.size(), static_cast<std::size_t>(set.counts.written));
  std::ifstream sad(dir.path() / "framesrv.sad");
  for (const Output& o : out) {
    std::string line;
    ASSERT_TRUE(std::getline(sad, line));
    ASSERT_EQ(o.rest.size(), 10u);
    const auto it = by_frame.find({{o.h, o.k, o.l}, o.batch});
    ASSERT_NE(it, by_frame.end()) << o.h << " " << o.k << " " << o.l << " frame " << o.batch;
    const denzo_data::Record& rec = *it->second;
    // The beams at the diffracting position, worked out by the generator from the laboratory directions.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(o.rest[i], rec.incident[i], 2e-4) << o.h << " " << o.k << " " << o.l;
      EXPECT_NEAR(o.rest[3 + i], rec.diffracted[i], 2e-4) << o.h << " " << o.k << " " << o.l;
    }
    // Omega of the record is where the reflection diffracts.
    EXPECT_NEAR(o.rest[7], std::remainder(rec.omega_centre, 360.0), 0.02);
    // framesrv.sad: the same cosines interleaved, and for a fully recorded reflection its position in
    // frames from the start of its scan set.
    EXPECT_NEAR(std::stod(line.substr(32, 8)), rec.incident[0], 2e-4);
    EXPECT_NEAR(std::stod(line.substr(40, 8)), rec.diffracted[0], 2e-4);
    if (!rec.partial) {
      const int base = rec.frame > 12 ? 12 : 0;
      const double start = rec.frame > 12 ? 40.0 : 0.0;
      EXPECT_NEAR(std::stod(line.substr(94, 8)), base + (rec.omega_centre - start) / 1.0, 0.02);
    }
  }
  const std::string matrix = orvex_test::read_file(dir.path() / "framesrv.matrix");
  EXPECT_EQ(std::count(matrix.begin(), matrix.end(), '\n'), 4);
}

TEST(Conversion, ScanSetBatchesAndInvertedIndices) {
  orvex_test::TempFolder plain, inverted;
  run(plain, "DIRCOS  no\n");
  std::string text = instructions(fixture().set, "DIRCOS  no\n");
  text.replace(text.find("INVERT  no"), 10, "INVERT  yes");
  text.replace(text.find("BATCHN   0"), 10, "BATCHN  -1");
  run(inverted, "");
  inverted.write("framesrv.ins", text);
  inverted.write("framesrvdir.dat", "denzo/\n");
  FrameTable table;
  run_conversion(inverted.path(), table, [](std::string_view) {});
  const std::vector<Output> a = read_unimerge(plain.path() / "framesrv_hkl.unimerge");
  const std::vector<Output> b = read_unimerge(inverted.path() / "framesrv_hkl.unimerge");
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(b[i].h, -a[i].h);
    EXPECT_EQ(b[i].l, -a[i].l);
    EXPECT_EQ(b[i].batch, a[i].batch <= 12 ? 1 : 2);
  }
}

TEST(Conversion, SummaryOfTheFramesGivesThePublishedCell) {
  const denzo_data::DenzoSet& set = fixture().set;
  orvex_test::TempFolder dir;
  run(dir, "DIRCOS  no\n");
  const std::string listing = orvex_test::read_file(dir.path() / "framesrv.lst");
  EXPECT_NE(listing.find(" n =     24 frames"), std::string::npos);
  char line[120];
  std::snprintf(line, sizeof line, " %9.3f%9.3f%9.3f%9.3f%9.3f%9.3f\n", set.cell.a(), set.cell.b(), set.cell.c(),
                set.cell.alpha(), set.cell.beta(), set.cell.gamma());
  EXPECT_NE(listing.find(line), std::string::npos) << line;
  const gemmi::UnitCell g(set.cell.a(), set.cell.b(), set.cell.c(), set.cell.alpha(), set.cell.beta(),
                          set.cell.gamma());
  std::snprintf(line, sizeof line, "  Vcell = %12.2f\n", g.volume);
  EXPECT_NE(listing.find(line), std::string::npos) << line;
}

TEST(Conversion, InterFrameScaleFactorsScaleIntensityAndSigma) {
  const denzo_data::DenzoSet& set = fixture().set;
  orvex_test::TempFolder plain, scaled;
  run(plain, "DIRCOS  no\n");
  scaled.write("ScaleFactors.unimerge", "3 2.0 0.1\n");
  run(scaled, "DIRCOS  no\nSCALEF  yes\n");
  const std::vector<Output> a = read_unimerge(plain.path() / "framesrv_hkl.unimerge");
  const std::vector<Output> b = read_unimerge(scaled.path() / "framesrv_hkl.unimerge");
  ASSERT_EQ(a.size(), b.size());
  int on_frame3 = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool full3 = false;
    for (const auto& r : set.records)
      full3 = full3 || (!r.partial && r.frame == 3 && a[i].batch == 3 &&
                        r.true_index == std::array<int, 3>{a[i].h, a[i].k, a[i].l});
    if (!full3) continue;
    ++on_frame3;
    EXPECT_NEAR(b[i].intensity, 2 * a[i].intensity, 0.15);
    EXPECT_NEAR(b[i].sigma, std::hypot(2 * a[i].sigma, 0.1 * a[i].intensity), 0.15);
  }
  EXPECT_GT(on_frame3, 0);
  scaled.write("ScaleFactors.unimerge", "3 2.0 0.1\nthree 2.0 0.1\n");
  std::vector<std::string> window;
  run(scaled, "DIRCOS  no\nSCALEF  yes\n", &window);
  EXPECT_EQ(window.back(), " Error while reading scale factors file.");
}

TEST(Conversion, PhiScanFramesFindTheirReflectionsByTurningPhi) {
  denzo_data::Options o;
  o.scans = {{"s05f", true, 10, 15, -30, 0, false, true, 20}};
  const denzo_data::DenzoSet set = denzo_data::make_denzo_set(fixture().source, o);
  ASSERT_GT(set.counts.written, 15);
  orvex_test::TempFolder dir;
  denzo_data::write_files(set, dir.path());
  std::string text = instructions(set, "DIRCOS  yes\nREJECT  yes\n");
  text = text.substr(0, text.find("SCANSET")) + "SCANSET  s05f###\n";
  dir.write("framesrv.ins", text);
  dir.write("framesrvdir.dat", "");
  FrameTable table;
  const RunResult r = run_conversion(dir.path(), table, [](std::string_view) {});
  EXPECT_EQ(r.counts.bad_orientation, 0);
  EXPECT_EQ(r.counts.unreliable_angle, 0);
  EXPECT_EQ(r.counts.written, set.counts.written);
  EXPECT_EQ(r.counts.summed, set.counts.summed);
  std::map<std::pair<std::array<int, 3>, int>, const denzo_data::Record*> by_frame;
  for (const auto& rec : set.records) by_frame[{rec.true_index, rec.frame}] = &rec;
  for (const Output& o : read_unimerge(dir.path() / "framesrv_hkl.unimerge")) {
    const auto it = by_frame.find({{o.h, o.k, o.l}, o.batch});
    ASSERT_NE(it, by_frame.end());
    const denzo_data::Record& rec = *it->second;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(o.rest[i], rec.incident[i], 2e-4);
      EXPECT_NEAR(o.rest[3 + i], rec.diffracted[i], 2e-4);
    }
    // phi where it diffracts, omega as set, and the phi-scan code.
    EXPECT_NEAR(o.rest[6], std::remainder(rec.omega_centre, 360.0), 0.02);
    EXPECT_NEAR(o.rest[7], 20.0, 0.01);
    EXPECT_EQ(o.rest[9], 3.0);
  }
}

// Damaged frame files of a run: a frame cut in its reflection list or its trailer, random bytes, an empty
// file, a frame missing from the middle of a scan set; a cell card that gives no cell, and a first frame
// whose matrix gives none. Each is named in the window and the listing, and the run converts nothing: the
// reflection files of the intact run before it stay byte for byte.
TEST(Conversion, DamagedOrMissingFramesStopTheRunAndKeepTheEarlierFiles) {
  const denzo_data::DenzoSet& set = fixture().set;
  const auto text_of = [&](const std::string& name) -> const std::string& {
    for (const auto& [n, t] : set.files)
      if (n == name) return t;
    throw std::logic_error("no frame " + name);
  };
  const auto first_lines = [](const std::string& text, int lines) {
    std::size_t end = 0;
    for (int i = 0; i < lines; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
  };
  // The line of a frame's text that starts with `start`, counted from 1.
  const auto line_of = [](const std::string& text, const std::string& start) {
    int line = 1;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++line)
      if (text.compare(at, start.size(), start) == 0) return line;
    return 0;
  };
  // The frame of the first scan with the longest reflection list.
  std::string cut_name;
  int end_of_list = 0;
  for (const auto& [name, text] : set.files)
    if (name.starts_with("s01f") && line_of(text, " 999") > end_of_list)
      cut_name = name, end_of_list = line_of(text, " 999");
  ASSERT_GT(end_of_list, 8);
  const std::string& frame = text_of(cut_name);
  const int collection = line_of(frame, "goniostat data collection");
  std::string garbage;
  for (int i = 0; i < 600; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  // framesrv.ins with its cell card on line 3 (or none), the rest of it as the intact run had it.
  const std::string rest = instructions(set, "DIRCOS  yes\n");
  const auto with_cell = [&](const std::string& card) {
    return "# cell of the crystal\n\n" + card + rest.substr(rest.find('\n') + 1);
  };
  // The first frame with its orientation matrix zeroed (lines 2 to 4, three F15.8 before the U part).
  std::string no_ub = text_of("s01f0001.x");
  for (std::size_t at = no_ub.find('\n') + 1, row = 0; row < 3; at = no_ub.find('\n', at) + 1, ++row)
    no_ub.replace(at, 45, "     0.00000000     0.00000000     0.00000000");
  const std::string ins_fault = "framesrv.ins, line 3: ";
  struct Case {
    std::string file;     // the frame damaged, or framesrv.ins
    std::string content;  // its new content; "-" removes it
    std::string message;  // the line that names it
  };
  const Case cases[] = {
      {cut_name, first_lines(frame, end_of_list - 2),
       "Frame file " + cut_name + " ends early at line " + std::to_string(end_of_list - 2) +
           ": its reflection list does not end"},
      {cut_name, first_lines(frame, collection - 1),
       "Frame file " + cut_name + " ends early at line " + std::to_string(collection - 1) +
           ": no \"goniostat data collection\", \"goniostat omega\", \"cassette rotx ... 2 theta\" line"},
      {"s02f3.x", garbage, "Frame file s02f3.x cannot be read at line "},
      {"s02f3.x", "", "Frame file s02f3.x is empty"},
      {"s01f0006.x", "-", "Frame file s01f0006.x is missing (between s01f0005.x and s01f0007.x)"},
      // Cells that are no cells: every reflection would fail its orientation (or, with gamma 200, take the
      // cell of gamma 160).
      {"framesrv.ins", with_cell("DCELL  7.716 8.664 10.8x2 90 102.982 90\n"),
       ins_fault + "DCELL needs six numbers a, b, c, alpha, beta, gamma"},
      {"framesrv.ins", with_cell("DCELL  7.716 8.664\n"),
       ins_fault + "DCELL needs six numbers a, b, c, alpha, beta, gamma"},
      {"framesrv.ins", with_cell("DCELL  0 8.664 10.812 90 102.982 90\n"),
       ins_fault + "DCELL is no cell: a cell edge of 0 or less"},
      {"framesrv.ins", with_cell("DCELL  7.716 -8.664 10.812 90 102.982 90\n"),
       ins_fault + "DCELL is no cell: a cell edge of 0 or less"},
      {"framesrv.ins", with_cell("DCELL  7.716 8.664 1e40 90 102.982 90\n"),
       ins_fault + "DCELL is no cell: a cell edge that is no finite number"},
      {"framesrv.ins", with_cell("DCELL  7.716 8.664 10.812 90 102.982 200\n"),
       ins_fault + "DCELL is no cell: a cell angle outside 0 to 180 degrees"},
      {"framesrv.ins", with_cell("DCELL  10 10 10 120 120 120\n"),
       ins_fault + "DCELL is no cell: cell angles that close no cell"},
      // Without a cell card the cell comes from the first frame's matrix.
      {"s01f0001.x", no_ub,
       "Frame file s01f0001.x: its orientation matrix gives no cell: a cell edge that is no finite number"},
  };
  for (const Case& c : cases) {
    orvex_test::TempFolder dir;
    ASSERT_TRUE(run(dir, "DIRCOS  yes\n").converted);
    const std::string sad = orvex_test::read_file(dir.path() / "framesrv.sad");
    const std::string unimerge = orvex_test::read_file(dir.path() / "framesrv_hkl.unimerge");
    const std::string matrix = orvex_test::read_file(dir.path() / "framesrv.matrix");
    ASSERT_FALSE(sad.empty());
    // The same frames again, one of them damaged.
    denzo_data::write_files(set, dir.path() / "denzo");
    if (c.content == "-")
      std::filesystem::remove(dir.path() / "denzo" / c.file);
    else if (c.file == "framesrv.ins")
      dir.write(c.file, c.content);
    else
      dir.write("denzo/" + c.file, c.content);
    if (c.content == no_ub) dir.write("framesrv.ins", with_cell(""));
    dir.write("framesrvdir.dat", "denzo/\n");
    FrameTable table;
    std::vector<std::string> window;
    const RunResult r = run_conversion(dir.path(), table, [&](std::string_view l) { window.emplace_back(l); });
    EXPECT_FALSE(r.converted) << c.message;
    const auto named = [&](std::string_view text) { return text.find(" " + c.message) != std::string_view::npos; };
    EXPECT_TRUE(std::any_of(window.begin(), window.end(), named)) << c.message;
    const std::string listing = orvex_test::read_file(dir.path() / "framesrv.lst");
    EXPECT_TRUE(named(listing)) << c.message << "\n"
                                << listing.substr(listing.size() - std::min<std::size_t>(listing.size(), 800));
    EXPECT_NE(listing.find(" Framesrv halts - no reflection files written."), std::string::npos);
    EXPECT_EQ(orvex_test::read_file(dir.path() / "framesrv.sad"), sad) << c.message;
    EXPECT_EQ(orvex_test::read_file(dir.path() / "framesrv_hkl.unimerge"), unimerge) << c.message;
    EXPECT_EQ(orvex_test::read_file(dir.path() / "framesrv.matrix"), matrix) << c.message;
  }
  // An odd but real triclinic cell still converts.
  orvex_test::TempFolder dir;
  std::filesystem::create_directory(dir.path() / "denzo");
  denzo_data::write_files(set, dir.path() / "denzo");
  dir.write("framesrv.ins", with_cell("DCELL  7.716 8.664 10.812 100 110 130\n"));
  dir.write("framesrvdir.dat", "denzo/\n");
  FrameTable table;
  const RunResult r = run_conversion(dir.path(), table, [](std::string_view) {});
  EXPECT_TRUE(r.converted);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "framesrv.sad"));
  EXPECT_EQ(orvex_test::read_file(dir.path() / "framesrv.lst").find("halts"), std::string::npos);
}

TEST(Conversion, RunsThatFindNothingWriteNoReflectionFile) {
  orvex_test::TempFolder dir;
  std::vector<std::string> window;
  FrameTable table;
  dir.write("framesrv.sad", "older run\n");
  RunResult r = run_conversion(dir.path(), table, [&](std::string_view l) { window.emplace_back(l); });
  EXPECT_FALSE(r.converted);
  EXPECT_EQ(window.back(), " No Denzo .x files selected or no framesrv.ins file");
  dir.write("framesrv.ins", "SCANSET  zz9f###\n");
  r = run_conversion(dir.path(), table, [&](std::string_view l) { window.emplace_back(l); });
  EXPECT_FALSE(r.converted);
  EXPECT_EQ(window.back(), " No frame-files found - Framesrv halts");
  EXPECT_EQ(orvex_test::read_file(dir.path() / "framesrv.sad"), "older run\n");
}

}  // namespace
}  // namespace framesrv

namespace framesrv {
namespace {

// A run that keeps no reflection writes no file at all: the five files of the good run before it stay byte
// for byte, the window says that nothing was written and which files are an earlier run's, and the server
// is told there is nothing to merge. Whether every partial stands alone (a scan of one frame, whose
// reflections all spill over its edges) or limits leave every reflection out, with sums or without.
TEST(Conversion, ARunThatKeepsNothingWritesNothing) {
  denzo_data::Options o;
  o.scans = {{"s03f", true, 0, 1, 0, 0, false}};
  o.width = 3;
  o.rocking_min = 3.2;  // wider than the frame: no reflection is whole on it
  o.rocking_max = 4;
  const denzo_data::DenzoSet single = denzo_data::make_denzo_set(fixture().source, o);
  ASSERT_EQ(single.counts.full, 0);
  ASSERT_GE(single.counts.partial, 10);
  ASSERT_EQ(single.counts.written, 0);
  const std::string set_lines = "SCANSET  s01f###\nSCANSET  s02f###\n";
  const struct {
    std::string what, extra, scan_sets;
  } cases[] = {
      {"every partial alone on its frame", "DIRCOS  yes\n", "SCANSET  s03f###\n"},
      {"sin(theta)/lambda above every reflection's", "DIRCOS  yes\nSTLMIN   5.0\n", set_lines},
      {"the same without direction cosines", "DIRCOS  no\nSTLMIN   5.0\n", set_lines},
      {"no sums, and no reflection is full", "DIRCOS  yes\nSUMPAR  none\n", "SCANSET  s03f###\n"},
  };
  const char* outputs[] = {"framesrv.sad", "framesrv_hkl.unimerge", "framesrv.matrix", "framesrv.lst", "framesrv.log"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder dir;
    ASSERT_TRUE(run(dir, "DIRCOS  yes\n").converted);
    denzo_data::write_files(single, dir.path() / "denzo");
    std::vector<std::string> before;
    for (const char* name : outputs) {
      before.push_back(orvex_test::read_file(dir.path() / name));
      ASSERT_FALSE(before.back().empty()) << name;
    }
    // The instruction file of the good run with its own cards and scan sets after (a later card counts).
    const std::string ins = instructions(fixture().set, "");
    dir.write("framesrv.ins", ins.substr(0, ins.find("SCANSET")) + c.extra + c.scan_sets);
    dir.write("framesrvdir.dat", "denzo/\n");
    FrameTable table;
    std::vector<std::string> window;
    const RunResult r = run_conversion(dir.path(), table, [&](std::string_view l) { window.emplace_back(l); });
    EXPECT_FALSE(r.converted);
    EXPECT_EQ(r.counts.written, 0);
    EXPECT_GT(r.counts.measurements, 0);
    for (std::size_t i = 0; i < std::size(outputs); ++i)
      EXPECT_EQ(orvex_test::read_file(dir.path() / outputs[i]), before[i]) << outputs[i];
    ASSERT_GE(window.size(), 2u);
    EXPECT_EQ(window[window.size() - 2], " No reflection was kept, so nothing was written.");
    EXPECT_EQ(window.back(),
              " framesrv.sad, framesrv_hkl.unimerge, framesrv.matrix, framesrv.lst and framesrv.log of an earlier run "
              "are left as they were: they are not this run's.");
    // What left each reflection out is said in the window.
    EXPECT_NE(std::find(window.begin(), window.end(), " The following reflections were rejected :"), window.end());
    EXPECT_EQ(std::find(window.begin(), window.end(),
                        "Output file FRAMESRV_HKL.UNIMERGE written for UNIMERGE (or GAUSSIAN)."),
              window.end());
  }
  // In a folder of no earlier run the window says only that nothing was written, and nothing is there.
  orvex_test::TempFolder dir;
  std::filesystem::create_directory(dir.path() / "denzo");
  denzo_data::write_files(single, dir.path() / "denzo");
  std::string ins = instructions(fixture().set, "DIRCOS  yes\n");
  dir.write("framesrv.ins", ins.substr(0, ins.find("SCANSET")) + "SCANSET  s03f###\n");
  dir.write("framesrvdir.dat", "denzo/\n");
  FrameTable table;
  std::vector<std::string> window;
  EXPECT_FALSE(run_conversion(dir.path(), table, [&](std::string_view l) { window.emplace_back(l); }).converted);
  EXPECT_EQ(window.back(), " No reflection was kept, so nothing was written.");
  for (const char* name : outputs) EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
}

}  // namespace
}  // namespace framesrv
