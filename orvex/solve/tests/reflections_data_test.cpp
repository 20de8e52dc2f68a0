// Reading and merging of published data sets, checked against a separate, plain reference merge
// written here from the screening and weighting rules (maps and sets, no shared code).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "../src/parallel.hpp"
#include "core_fixture.hpp"
#include "fortio/lines.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/solve/merge.hpp"
#include "orvex/solve/reflections.hpp"

namespace orvex::solve {
namespace {

const std::filesystem::path data_dir = orvex_test::testdata_dir();

// ---- the crystal from the .res file --------------------------------------------------------

using xtalmath::SymOp;

struct Crystal {
  double lambda = 0;
  std::array<double, 6> cell{};
  int latt = 1;
  std::vector<SymOp> ops;
  std::vector<std::array<int, 3>> omit;
};

double number(const std::string& s) {
  const auto slash = s.find('/');
  if (slash != std::string::npos) return std::stod(s.substr(0, slash)) / std::stod(s.substr(slash + 1));
  return std::stod(s);
}

// "-X,0.5+Y,0.5-Z" or "-X, 1/2+Y, -Z"
SymOp parse_symm(const std::string& text) {
  SymOp op;
  op.rot = {};
  std::stringstream rows(text);
  std::string row;
  for (int i = 0; i < 3 && std::getline(rows, row, ','); ++i) {
    std::string term;
    double sign = 1;
    auto flush = [&](char axis) {
      if (axis == 0) {
        if (!term.empty())
          op.tran[static_cast<std::size_t>(i)] += static_cast<int>(std::lround(sign * number(term) * SymOp::DEN));
      } else {
        op.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(axis - 'X')] +=
            static_cast<int>(sign * (term.empty() ? 1 : number(term)));
      }
      term.clear();
      sign = 1;
    };
    for (char c : row) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (c == ' ') continue;
      if (c == '+' || c == '-') {
        if (!term.empty()) flush(0);
        sign = c == '-' ? -1 : 1;
      } else if (c == 'X' || c == 'Y' || c == 'Z') {
        flush(c);
      } else {
        term += c;
      }
    }
    flush(0);
  }
  return op;
}

Crystal read_res(const std::filesystem::path& path) {
  Crystal c;
  c.ops.push_back(SymOp{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}});
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    if (name == "CELL") {
      words >> c.lambda;
      for (double& x : c.cell) words >> x;
    } else if (name == "LATT") {
      words >> c.latt;
    } else if (name == "SYMM") {
      c.ops.push_back(parse_symm(line.substr(line.find_first_not_of(' ') + 4)));
    } else if (name == "OMIT") {
      std::array<int, 3> h{};
      if (words >> h[0] >> h[1] >> h[2]) c.omit.push_back(h);
    } else if (name == "HKLF") {
      break;
    }
  }
  return c;
}

// sin²θ coefficients from the reciprocal metric: λ²/4 (G*11, G*22, G*33, 2G*23, 2G*13, 2G*12).
std::array<double, 6> metric_of(const Crystal& c) {
  const double d2r = std::numbers::pi / 180;
  const double a = c.cell[0], b = c.cell[1], cc = c.cell[2];
  const double ca = std::cos(c.cell[3] * d2r), cb = std::cos(c.cell[4] * d2r), cg = std::cos(c.cell[5] * d2r);
  const double g[3][3] = {
      {a * a, a * b * cg, a * cc * cb}, {a * b * cg, b * b, b * cc * ca}, {a * cc * cb, b * cc * ca, cc * cc}};
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  auto cof = [&](int i, int j) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    return (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
  };
  const double q = c.lambda * c.lambda / 4;
  return {q * cof(0, 0), q * cof(1, 1), q * cof(2, 2), 2 * q * cof(1, 2), 2 * q * cof(0, 2), 2 * q * cof(0, 1)};
}

std::vector<std::array<double, 3>> centring(int latt) {
  switch (std::abs(latt)) {
  case 2: return {{0.5, 0.5, 0.5}};
  case 3: return {{2 / 3.0, 1 / 3.0, 1 / 3.0}, {1 / 3.0, 2 / 3.0, 2 / 3.0}};
  case 4: return {{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  case 5: return {{0, 0.5, 0.5}};
  case 6: return {{0.5, 0, 0.5}};
  case 7: return {{0.5, 0.5, 0}};
  default: return {};
  }
}

ReductionSymmetry reduction_symmetry(const Crystal& c) {
  ReductionSymmetry s;
  s.operators = c.ops;
  s.lattice.push_back({0, 0, 0});
  for (const auto& t : centring(c.latt)) s.lattice.push_back(t);
  s.noncentrosymmetric = c.latt < 0;
  s.metric = metric_of(c);
  EXPECT_TRUE(s.make_group());
  return s;
}

// ---- the reference merge ------------------------------------------------------------------

struct Reference {
  long read = 0, rejected = 0, violations = 0;
  long unique = 0, observed = 0, inconsistent = 0;
  double rint = 0, rsigma = 0;
};

bool field_int(const std::string& line, std::size_t at, int& v) {
  std::string f = at < line.size() ? line.substr(at, 4) : "";
  f.erase(0, f.find_first_not_of(' '));
  f.erase(f.find_last_not_of(' ') + 1);
  v = 0;
  if (f.empty()) return true;
  auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  return ec == std::errc() && p == f.data() + f.size();
}

bool field_real(const std::string& line, std::size_t at, double& v) {
  std::string f = at < line.size() ? line.substr(at, 8) : "";
  f.erase(0, f.find_first_not_of(' '));
  f.erase(f.find_last_not_of(' ') + 1);
  v = 0;
  if (f.empty()) return true;
  char* end = nullptr;
  v = std::strtod(f.c_str(), &end);
  return end == f.c_str() + f.size();
}

bool integral(double x) { return std::fabs(x - std::round(x)) < 0.01; }

Reference reference_merge(const std::string& text, const Crystal& c) {
  const auto metric = metric_of(c);
  const bool centro = c.latt > 0;
  const auto centres = centring(c.latt);
  using Hkl = std::array<int, 3>;
  auto pack = [](const Hkl& h) { return h[0] + 200 * h[1] + 40000 * h[2]; };

  Reference ref;
  std::map<int, std::vector<std::pair<double, double>>> groups;
  std::istringstream in(text);
  std::string line;
  double running = 1.0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Hkl h{};
    double v1 = 0, v2 = 0;
    if (!field_int(line, 0, h[0]) || !field_int(line, 4, h[1]) || !field_int(line, 8, h[2]) ||
        !field_real(line, 12, v1) || !field_real(line, 20, v2))
      continue;
    double in_ = std::fabs(v1), sg = std::fabs(v2);
    if (sg < 0.0001) sg = 0.1;
    if (0.5 * sg > in_) in_ = std::min(0.5 * running, 0.25 * sg);
    running = 0.8 * running + 0.2 * sg;
    if (h == Hkl{0, 0, 0}) break;
    ++ref.read;
    auto reject = [&](bool absent) {
      ++ref.rejected;
      if (absent && 4 * sg <= in_) ++ref.violations;
    };
    bool lattice_absent = false;
    for (const auto& t : centres) lattice_absent |= !integral(h[0] * t[0] + h[1] * t[1] + h[2] * t[2]);
    if (lattice_absent) {
      reject(true);
      continue;
    }
    // The representative: the equivalent or Friedel opposite with the largest packed index.
    Hkl rep = h;
    for (const SymOp& op : c.ops)
      for (int s : {1, -1}) {
        Hkl e = op.apply_to_hkl(h);
        for (int& x : e) x *= s;
        if (pack(e) > pack(rep)) rep = e;
      }
    bool absent = false;
    for (const SymOp& op : c.ops) {
      const Hkl e = op.apply_to_hkl(rep);
      const Hkl minus{-rep[0], -rep[1], -rep[2]};
      if (e == rep || (centro && e == minus)) absent |= op.phase_shift_24ths(rep) % SymOp::DEN != 0;
    }
    if (absent) {
      reject(true);
      continue;
    }
    const double s2 = metric[0] * rep[0] * rep[0] + metric[1] * rep[1] * rep[1] + metric[2] * rep[2] * rep[2] +
                      metric[3] * rep[1] * rep[2] + metric[4] * rep[0] * rep[2] + metric[5] * rep[0] * rep[1];
    if (s2 >= 1) {
      reject(false);
      continue;
    }
    groups[pack(rep)].emplace_back(in_, sg);
  }

  double rint_num = 0, rint_den = 0.0001, rs_num = 0, rs_den = 0.0001;
  for (const auto& [p, ms] : groups) {
    double sw = 0, swi = 0, inv = 0;
    for (const auto& [i, s] : ms) {
      const double w = std::max(3.0, i / s) / s;
      sw += w;
      swi += w * i;
      inv += 1 / (s * s);
    }
    const double mean = swi / sw;
    double sigma = 1 / std::sqrt(inv);
    if (ms.size() > 1) {
      double dev = 0, sum = 0;
      for (const auto& m : ms) {
        dev += std::fabs(m.first - mean);
        sum += m.first;
      }
      rint_num += dev;
      rint_den += sum;
      const auto n = static_cast<double>(ms.size());
      const double esd = dev / (n * std::sqrt(n - 1));
      if (5 * sigma <= esd) ++ref.inconsistent;
      sigma = std::max(sigma, esd);
    }
    bool omitted = 2 * sigma >= mean;
    for (const auto& o : c.omit) omitted |= pack(o) == p;
    ++ref.unique;
    ref.observed += omitted ? 0 : 1;
    rs_num += sigma;
    rs_den += mean;
  }
  ref.rint = rint_num / rint_den;
  ref.rsigma = rs_num / rs_den;
  return ref;
}

// ---- the runs ----------------------------------------------------------------------------

using orvex_test::read_file;

struct Reduced {
  std::string listing;
  std::vector<std::string> notes;  // of the reading: records left out, a blank line among the records
  ReadingCounts counts;
  MergeStatistics stats;
  std::vector<ScreenedReflection> screened;
  std::vector<UniqueReflectionRecord> records;
};

// The reduction one record after the other, or with the decoding, screening and merging split over
// `threads` threads; without `merge`, the reading and screening alone.
Reduced reduce(const std::string& text, const Crystal& c, int threads = 1, bool merge = true) {
  const ReductionSymmetry sym = reduction_symmetry(c);
  Reduced r;
  HklfSettings hklf;
  ReflectionScreen screen(sym, hklf, r.listing);
  fortio::TextLines lines(text, "data.hkl");
  WorkerPool pool;
  PartRunner runner;
  if (threads > 1)
    runner = [&pool, threads](int parts, const std::function<void(int)>& part) { pool.run(parts, threads, part); };
  HklReading reading(lines.name(), {});
  read_formatted_reflections(lines, screen, runner, threads, &reading);
  r.notes = reading.notes();
  r.counts = screen.counts();
  write_reading_summary(r.listing, r.counts.read, r.counts.rejected, r.counts.max_abs,
                        std::min(r.counts.max_sin2, 1.0));
  r.screened.assign(screen.accepted().begin(), screen.accepted().end());
  if (!merge) return r;
  std::vector<float> omit;
  for (const auto& o : c.omit) omit.push_back(static_cast<float>(packed_hkl(o[0], o[1], o[2])));
  MergeSettings ms;
  ms.wavelength = c.lambda;
  ms.omit_indices = omit;
  ResolutionShells shells;
  std::string window, result;
  r.stats = merge_equivalents(screen.accepted(), r.counts, r.counts.violations, sym, ms, shells, r.records, r.listing,
                              window, result, runner, threads);
  return r;
}

bool same_bits(const std::vector<UniqueReflectionRecord>& a, const std::vector<UniqueReflectionRecord>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

bool same_bits(const std::vector<ScreenedReflection>& a, const std::vector<ScreenedReflection>& b) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
    return x.packed == y.packed && bits(x.intensity) == bits(y.intensity) && bits(x.sigma) == bits(y.sigma);
  });
}

std::string f74(double x) {
  char b[16];
  std::snprintf(b, sizeof b, "%7.4f", x);
  return b;
}

class PublishedData : public ::testing::TestWithParam<const char*> {
 protected:
  // The crystal and the reflection file of the structure; false when the test data are not there.
  bool load(Crystal& c, std::string& text) {
    const std::string name = GetParam();
    const auto res = data_dir / name / (name + ".res");
    const auto hkl = data_dir / name / (name + ".hkl");
    if (!std::filesystem::exists(res) || !std::filesystem::exists(hkl)) return false;
    c = read_res(res);
    text = read_file(hkl);
    return true;
  }
};

TEST_P(PublishedData, AgreesWithTheReferenceMerge) {
  Crystal c;
  std::string text;
  if (!load(c, text)) GTEST_SKIP() << "no test data";
  const Reference ref = reference_merge(text, c);
  const Reduced red = reduce(text, c);

  EXPECT_EQ(red.counts.read, ref.read);
  EXPECT_EQ(red.counts.rejected, ref.rejected);
  EXPECT_EQ(red.counts.violations, ref.violations);
  EXPECT_EQ(red.stats.unique, ref.unique);
  EXPECT_EQ(red.stats.observed(), ref.observed);
  EXPECT_EQ(red.stats.inconsistent, ref.inconsistent);
  EXPECT_NEAR(red.stats.rint(), ref.rint, 1e-9);
  EXPECT_NEAR(red.stats.rsigma(), ref.rsigma, 1e-9);
  EXPECT_EQ(f74(red.stats.rint()), f74(ref.rint));
  EXPECT_EQ(f74(red.stats.rsigma()), f74(ref.rsigma));
  EXPECT_NE(red.listing.find("  Unique reflections, of which"), std::string::npos);

  // Without its closing 0 0 0 record the file gives the same listing.
  const auto end = text.find("\n   0   0   0");
  ASSERT_NE(end, std::string::npos);
  const auto next = text.find('\n', end + 1);
  const std::string open_ended = text.substr(0, end + 1) + text.substr(next + 1);
  EXPECT_EQ(reduce(open_ended, c).listing, red.listing);
}

// The reading split into blocks of lines, each decoded and screened in parts on several threads, and the
// merge split by unique reflections, give the reduction of one record after the other: the same screened
// reflections in the same order, the same unique records to the bit, the same listing.
TEST_P(PublishedData, ThreadsGiveTheReductionOfOneRecordAfterTheOther) {
  Crystal c;
  std::string text;
  if (!load(c, text)) GTEST_SKIP() << "no test data";
  const Reduced one = reduce(text, c);
  ASSERT_GT(one.screened.size(), 8192u);  // more than one block of lines
  for (const int threads : {2, 5, 8}) {
    SCOPED_TRACE(threads);
    const Reduced many = reduce(text, c, threads);
    EXPECT_EQ(many.listing, one.listing);
    EXPECT_EQ(many.counts.read, one.counts.read);
    EXPECT_EQ(many.counts.rejected, one.counts.rejected);
    EXPECT_EQ(many.counts.violations, one.counts.violations);
    EXPECT_EQ(many.counts.max_abs, one.counts.max_abs);
    EXPECT_EQ(many.counts.min_index, one.counts.min_index);
    EXPECT_EQ(many.counts.max_index, one.counts.max_index);
    EXPECT_EQ(many.counts.max_sin2, one.counts.max_sin2);
    EXPECT_TRUE(same_bits(many.screened, one.screened));
    EXPECT_TRUE(same_bits(many.records, one.records));
    EXPECT_EQ(many.stats.rint_num, one.stats.rint_num);
    EXPECT_EQ(many.stats.rint_den, one.stats.rint_den);
    EXPECT_EQ(many.stats.rsigma_num, one.stats.rsigma_num);
    EXPECT_EQ(many.stats.rsigma_den, one.stats.rsigma_den);
  }
}

INSTANTIATE_TEST_SUITE_P(Solver, PublishedData, ::testing::Values("sucrose", "p21c", "alert"));

// sucrose.hkl as a user may hand it over: a blank line among the records (where a refinement program may
// stop), a line of a tab, CR LF line ends. Every one reads as the file as published, on one thread and on
// several: the same 119,065 reflections, screened to the bit (and so merged alike), the blank line named. A UNIMERGE
// file or 20 lines of text where records should be are refused whole.
TEST(PublishedData, SucroseReadsWholeWithBlankLinesTabsAndLineEnds) {
  const auto res = data_dir / "sucrose" / "sucrose.res";
  const auto hkl = data_dir / "sucrose" / "sucrose.hkl";
  if (!std::filesystem::exists(res) || !std::filesystem::exists(hkl)) GTEST_SKIP() << "no " << hkl;
  const Crystal c = read_res(res);
  const std::string clean = read_file(hkl);
  // The start of line `number` (from 1).
  const auto line_start = [&clean](long number) {
    std::size_t at = 0;
    for (long n = 1; n < number; ++n) at = clean.find('\n', at) + 1;
    return at;
  };
  const std::size_t at = line_start(50001);
  std::string crlf;
  crlf.reserve(clean.size() + 120000);
  for (const char ch : clean) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  struct Case {
    const char* what;
    std::string text;
    long blank;  // the blank line among the records, 0 for none
  };
  const Case cases[] = {
      {"a blank line before line 50001", clean.substr(0, at) + "\n" + clean.substr(at), 50001},
      {"a tab-only line before line 50001", clean.substr(0, at) + "\t\n" + clean.substr(at), 50001},
      {"CR LF line ends", crlf, 0},
      {"CR LF line ends and a line of blanks", crlf.substr(0, at + 50000) + "    \r\n" + crlf.substr(at + 50000),
       50001},
  };
  const Reduced published = reduce(clean, c, 1, false);
  // 119,083 lines: the records, the end record and the notes after it.
  ASSERT_EQ(published.counts.read, 119065);
  EXPECT_TRUE(published.notes.empty());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      const Reduced r = reduce(k.text, c, threads, false);
      EXPECT_EQ(r.counts.read, 119065);
      EXPECT_EQ(r.listing, published.listing);
      EXPECT_TRUE(same_bits(r.screened, published.screened));
      ASSERT_EQ(r.notes.size(), k.blank ? 1u : 0u);
      if (k.blank) {
        EXPECT_TRUE(r.notes[0].starts_with("data.hkl line 50001 is blank: it was passed over")) << r.notes[0];
      }
    }
  }
  // The same reflections in the UNIMERGE layout (3I5,2F10.0,I5), text in place of records 50001 to 50020,
  // and the same text before the records.
  std::string unimerge, text = clean, opening;
  {
    std::istringstream in(clean);
    std::string line;
    char out[80];
    for (long n = 0; n < 119065 && std::getline(in, line); ++n) {
      std::snprintf(out, sizeof out, "%5d%5d%5d%10.2f%10.2f%5d\n", std::stoi(line.substr(0, 4)),
                    std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4)), std::stod(line.substr(12, 8)),
                    std::stod(line.substr(20, 8)), 1);
      unimerge += out;
    }
    const std::size_t to = line_start(50021);
    std::string words;
    for (int n = 0; n < 20; ++n) words += "refined by hand, see the notes\n";
    text = clean.substr(0, at) + words + clean.substr(to);
    opening = words + clean;
  }
  // Among the records the lines of text are records left out, on one thread as on several.
  for (const int threads : {1, 4}) {
    const Reduced r = reduce(text, c, threads, false);
    EXPECT_EQ(r.counts.read, 119045);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_TRUE(r.notes[0].starts_with("data.hkl line 50001: ")) << r.notes[0];
    EXPECT_NE(std::find(r.notes.begin(), r.notes.end(), "20 records of data.hkl could not be used and were left out"),
              r.notes.end());
  }
  // A file that opens with them, and the UNIMERGE file, are of another layout.
  for (const auto& [what, refused, first] :
       {std::tuple{"UNIMERGE", unimerge, 1L}, std::tuple{"20 lines of text first", opening, 1L}}) {
    SCOPED_TRACE(what);
    for (const int threads : {1, 4}) {
      try {
        reduce(refused, c, threads, false);
        ADD_FAILURE() << "read on " << threads << " threads";
      } catch (const HklLayoutError& e) {
        EXPECT_EQ(e.line(), first);
        EXPECT_NE(std::string(e.what()).find("of another layout and was not read"), std::string::npos) << e.what();
      }
    }
  }
}

// Rejections and inconsistent equivalents spread over many blocks and parts are listed as one record
// after the other lists them: the first 50 of each, in the order of the file and of the reflections.
TEST(PublishedData, ThreadsListRejectionsAndBadEquivalentsInOrder) {
  const auto res = data_dir / "p21c" / "p21c.res";
  if (!std::filesystem::exists(res)) GTEST_SKIP() << "no " << res;
  const Crystal c = read_res(res);
  std::string text;
  char line[64];
  for (int i = 0; i < 30000; ++i) {
    const int h = 1 + i % 13, k = i % 17, l = i % 11;
    // Every 97th record a strong 0 k 0 with k odd (absent in P2₁/c), every 113th one beyond sin θ = 1,
    // every 89th an unreadable line; equivalents that disagree wildly at every 7th record.
    if (i % 97 == 0)
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", 0, 2 * (i % 9) + 1, 0, 900.0, 9.0);
    else if (i % 113 == 0)
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", 60, 1, 1, 50.0, 5.0);
    else if (i % 89 == 0)
      std::snprintf(line, sizeof line, "   1   2   x   10.00    1.00\n");
    else
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", h, k, l, i % 7 == 0 ? 5000.0 : 100.0 + i % 5, 2.0);
    text += line;
  }
  const Reduced one = reduce(text, c);
  ASSERT_GE(one.counts.listed, 50);
  ASSERT_GE(one.stats.inconsistent, 50);
  const Reduced many = reduce(text, c, 8);
  EXPECT_EQ(many.listing, one.listing);
  EXPECT_EQ(many.counts.rejected, one.counts.rejected);
  EXPECT_EQ(many.stats.inconsistent, one.stats.inconsistent);
  EXPECT_TRUE(same_bits(many.screened, one.screened));
  EXPECT_TRUE(same_bits(many.records, one.records));
  // With the closing record inside a block, what follows it is not read, on any number of threads.
  const std::size_t at = 29 * 12000;  // a line start in the second block
  const std::string closed = text.substr(0, at) + "   0   0   0    0.00    0.00\n" + text.substr(at);
  const Reduced one_closed = reduce(closed, c);
  const Reduced many_closed = reduce(closed, c, 8);
  EXPECT_LT(one_closed.counts.read, one.counts.read);
  EXPECT_EQ(many_closed.listing, one_closed.listing);
  EXPECT_EQ(many_closed.counts.read, one_closed.counts.read);
  EXPECT_TRUE(same_bits(many_closed.screened, one_closed.screened));
}

// Lines that stop being readable at line `good` + 1, as a file on a failing disk does.
class FailingLines final : public fortio::LineSource {
 public:
  FailingLines(std::string_view text, long good) : LineSource("failing.hkl"), text_(text), good_(good) {}
  bool next(std::string_view& line) override {
    if (line_ >= good_) throw std::runtime_error("the disk failed");
    return text_.next(line) && ++line_ > 0;
  }

 private:
  fortio::TextLines text_;
  long good_;
};

// The threads read the lines ahead of the records they screen: a failure to read after the closing
// record goes unnoticed as it does one record after the other, one before it ends the reading alike.
TEST(PublishedData, AFailingSourceFailsAsOneRecordAfterTheOther) {
  const auto res = data_dir / "p21c" / "p21c.res";
  if (!std::filesystem::exists(res)) GTEST_SKIP() << "no " << res;
  const ReductionSymmetry sym = reduction_symmetry(read_res(res));
  std::string text;
  char line[64];
  for (int i = 0; i < 40000; ++i) {
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", 1 + i % 13, i % 17, i % 11, 100.0 + i % 5, 2.0);
    text += line;
  }
  const std::string closed = text.substr(0, 29 * 9000) + "   0   0   0\n" + text.substr(29 * 9000);
  WorkerPool pool;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const PartRunner runner = [&pool, threads](int parts, const std::function<void(int)>& part) {
      pool.run(parts, threads, part);
    };
    const auto read = [&](const std::string& t, long good, ReadingCounts& counts) {
      std::string listing;
      HklfSettings hklf;
      ReflectionScreen screen(sym, hklf, listing);
      FailingLines lines(t, good);
      read_formatted_reflections(lines, screen, runner, threads);
      counts = screen.counts();
    };
    ReadingCounts counts;
    // The closing record in the second block of lines, the failure after it in that block, in the third
    // and in the fifth.
    for (const long good : {12000L, 20000L, 35000L}) {
      ASSERT_NO_THROW(read(closed, good, counts));
      EXPECT_EQ(counts.read, 9000);
    }
    EXPECT_THROW(read(text, 20000, counts), std::runtime_error);
    // The failure before the closing record, in its block and in the one before.
    EXPECT_THROW(read(closed, 8990, counts), std::runtime_error);
    EXPECT_THROW(read(closed, 5000, counts), std::runtime_error);
  }
}

// A strong 0 k 0 reflection with k odd in P2₁/c.
TEST(PublishedData, StrongScrewAxisAbsence) {
  const auto res = data_dir / "p21c" / "p21c.res";
  if (!std::filesystem::exists(res)) GTEST_SKIP() << "no " << res;
  const Crystal c = read_res(res);
  const std::string text =
      "   1   2   3  500.00    5.00\n"
      "   0   3   0 1000.00   10.00\n"
      "   0   5   0   20.00   10.00\n"
      "   0   4   0  800.00    8.00\n";
  const Reduced r = reduce(text, c);
  EXPECT_NE(r.listing.find("    0.00    3.00    0.00     1000.00     10.00     Observed but should "
                           "be systematically absent\n"),
            std::string::npos)
      << r.listing;
  EXPECT_EQ(r.listing.find("5.00    0.00"), std::string::npos);  // the weak one is not listed
  EXPECT_EQ(r.counts.violations, 1);
  EXPECT_EQ(r.counts.rejected, 2);
  EXPECT_EQ(r.stats.unique, 2);
}

// ---- the whole phase, after phase 1 on shelxs.ins made from the .res ----------------------

class PublishedDataPhase : public core_test::SolverFolder {
 protected:
  // Phase 1 and phase 2 on the given instructions and reflection file; the listing's lines.
  std::vector<std::string> reduce_in_state(const std::string& ins, const std::string& hkl) {
    core_test::write_text(folder / "shelxs.ins", ins);
    core_test::write_text(folder / "test.hkl", hkl);
    window.clear();
    prepare_run();
    try {
      SX2A(*st);
      st->close_instructions();
      st->open_reflections(folder / "test.hkl");
      SX2B(*st);
    } catch (const SolverRunEnded&) {
      ADD_FAILURE() << "the run ended";
    }
    st->close_reflections();
    st->close_listing();
    return listing();
  }
};

std::string formatted(const char* format, auto... values) {
  char b[200];
  std::snprintf(b, sizeof b, format, values...);
  return b;
}

TEST_F(PublishedDataPhase, CountsAndAgreementInTheListing) {
  for (const char* name : {"sucrose", "p21c", "alert"}) {
    SCOPED_TRACE(name);
    const auto res = data_dir / name / (std::string(name) + ".res");
    const auto hkl = data_dir / name / (std::string(name) + ".hkl");
    if (!std::filesystem::exists(res) || !std::filesystem::exists(hkl)) GTEST_SKIP() << "no " << hkl;
    Crystal c = read_res(res);
    c.omit.clear();  // shelxs.ins keeps the crystal-data cards only
    const std::string text = read_file(hkl);
    const Reference ref = reference_merge(text, c);
    const std::string ins = core_test::ins_from_res(res);
    const auto lines = reduce_in_state(ins, text);
    using core_test::contains_line;
    EXPECT_TRUE(
        contains_line(lines, formatted("%8ld  Reflections read, of which%6ld  rejected", ref.read, ref.rejected)));
    EXPECT_TRUE(
        contains_line(lines, formatted("%8ld  Unique reflections, of which%7ld  observed", ref.unique, ref.observed)));
    EXPECT_TRUE(contains_line(
        lines, formatted("    R(int) =%7.4f     R(sigma) =%7.4f      Friedel opposites merged", ref.rint, ref.rsigma)));
    EXPECT_TRUE(contains_line(window, formatted(" Data:%8ld unique,%7ld observed     R(int) =%7.4f"
                                                "  R(sigma) =%7.4f",
                                                ref.unique, ref.observed, ref.rint, ref.rsigma)));
    EXPECT_TRUE(contains_line(window, formatted(" Systematic absence violations:%5ld    Bad "
                                                "equivalents:%5ld",
                                                ref.violations, ref.inconsistent)));

    // The same file cut short before its closing 0 0 0 record gives the same listing (the notes after the
    // record, read as records then, would be named as records left out).
    const auto end = text.find("\n   0   0   0");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(reduce_in_state(ins, text.substr(0, end + 1)), lines);
  }
}

// A strong 0 k 0 reflection with k odd in P2₁/c, through the whole phase.
TEST_F(PublishedDataPhase, StrongScrewAxisAbsence) {
  const auto res = data_dir / "p21c" / "p21c.res";
  if (!std::filesystem::exists(res)) GTEST_SKIP() << "no " << res;
  const auto lines = reduce_in_state(core_test::ins_from_res(res),
                                     "   1   2   3  500.00    5.00\n"
                                     "   0   3   0 1000.00   10.00\n"
                                     "   0   0   0    0.00    0.00\n");
  EXPECT_TRUE(core_test::contains_line(lines,
                                       "    0.00    3.00    0.00     1000.00     10.00     "
                                       "Observed but should be systematically absent"));
}

}  // namespace
}  // namespace orvex::solve
