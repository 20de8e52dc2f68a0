// Reading and screening of reflections: weak-data rules, rejections with their listing, absences,
// representatives, formatted and condensed input.
#include "orvex/solve/reflections.hpp"

#include <gtest/gtest.h>

#include "orvex/reflections/hkl_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../src/parallel.hpp"
#include "fortio/lines.hpp"

namespace orvex::solve {
namespace {

using Op = xtalmath::SymOp;  // translations in 24ths

// x,y,z and, when given, one more operator by its rotation rows and translation.
ReductionSymmetry make_symmetry(bool noncentro, std::initializer_list<Op> more = {}) {
  ReductionSymmetry s;
  s.operators.push_back(Op{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}});
  for (const Op& op : more) s.operators.push_back(op);
  s.lattice.push_back({0, 0, 0});
  s.noncentrosymmetric = noncentro;
  // cubic 10 Å at 1 Å: sin²θ = 0.0025 (h² + k² + l²)
  s.metric = {0.0025, 0.0025, 0.0025, 0, 0, 0};
  EXPECT_TRUE(s.make_group());
  return s;
}

const Op screw_b{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0}};  // -x, 1/2+y, -z

struct Screening {
  ReductionSymmetry sym;
  HklfSettings hklf;
  std::string listing;
  ReflectionScreen screen;
  Screening(ReductionSymmetry s, HklfSettings h = {}) : sym(std::move(s)), hklf(h), screen(sym, hklf, listing) {}
};

TEST(RepresentativeIndex, UnpacksRepresentatives) {
  const Index3 cases[] = {{-3, 5, 2}, {99, -99, 0}, {-99, 99, 99}, {0, 0, 1}, {1, 0, 0}, {0, -1, 1}};
  for (const Index3& c : cases) {
    const auto p = packed_hkl(c.h, c.k, c.l);
    if (p < 0) continue;
    EXPECT_EQ(unpack_representative(p), c) << p;
  }
}

// The weak-data rules of formatted records, in sequence (the running mean of σ carries over).
TEST(ReflectionScreen, IntensityRules) {
  struct Case {
    double first, second, intensity, sigma;
  };
  HklfSettings f2;
  Screening run(make_symmetry(true), f2);
  // running mean 1.0 -> 0.8 + 2 = 2.8 after the first record, and so on
  const Case cases[] = {
      {-50, 10, 50, 10},                      // negative intensity made positive; mean -> 2.8
      {2, 10, std::min(0.5 * 2.8, 2.5), 10},  // weak: min(mean/2, σ/4); mean -> 4.24
      {5, 0, 5, 0.1},                         // σ below 0.0001 becomes 0.1
  };
  int h = 1;
  for (const Case& c : cases) {
    ASSERT_TRUE(run.screen.take_record(h, 0, 0, c.first, c.second));
    const auto& r = run.screen.accepted().back();
    EXPECT_NEAR(r.intensity, c.intensity, 1e-12) << h;
    EXPECT_NEAR(r.sigma, c.sigma, 1e-12) << h;
    ++h;
  }

  HklfSettings f;
  f.code = 3;
  Screening amplitudes(make_symmetry(true), f);
  ASSERT_TRUE(amplitudes.screen.take_record(1, 2, 3, 10, 1));
  EXPECT_DOUBLE_EQ(amplitudes.screen.accepted().back().intensity, 100);
  EXPECT_DOUBLE_EQ(amplitudes.screen.accepted().back().sigma, 20);

  HklfSettings scaled;
  scaled.scale = -2;
  Screening s(make_symmetry(true), scaled);
  ASSERT_TRUE(s.screen.take_record(1, 2, 3, 10, 1));
  EXPECT_DOUBLE_EQ(s.screen.accepted().back().intensity, 20);
  EXPECT_FALSE(s.screen.take_record(0, 0, 0, 0, 0));
  EXPECT_EQ(s.screen.counts().read, 1);
}

// Friedel opposites and symmetry equivalents share the packed index of one representative.
TEST(ReflectionScreen, Representatives) {
  struct Case {
    bool noncentro;
    Index3 a, b;
  };
  const Case cases[] = {{true, {1, 2, 3}, {-1, -2, -3}},  {false, {1, 2, 3}, {-1, -2, -3}},
                        {true, {3, -2, 1}, {-3, -2, -1}},  // under -x, y, -z
                        {true, {3, -2, 1}, {-3, 2, -1}},   // Friedel opposite
                        {true, {3, -2, 1}, {3, 2, 1}},     // Friedel opposite of the equivalent
                        {false, {-4, 5, -6}, {4, 5, 6}}};
  for (const Case& c : cases) {
    Screening run(make_symmetry(c.noncentro, {screw_b}));
    run.screen.screen(c.a.h, c.a.k, c.a.l, 100, 1);
    run.screen.screen(c.b.h, c.b.k, c.b.l, 100, 1);
    ASSERT_EQ(run.screen.accepted().size(), 2u);
    const auto p = run.screen.accepted()[0].packed;
    EXPECT_EQ(p, run.screen.accepted()[1].packed);
    EXPECT_GE(unpack_representative(p).l, 0);
  }
}

TEST(ReflectionScreen, SystematicAbsencesAndTheirListing) {
  Screening run(make_symmetry(true, {screw_b}));
  run.screen.screen(0, 3, 0, 100, 5);  // strong: listed
  run.screen.screen(0, 3, 0, 10, 5);   // weak: rejected without a line
  run.screen.screen(0, 4, 0, 10, 5);   // allowed
  run.screen.screen(1, 3, 0, 100, 5);  // general: allowed
  EXPECT_EQ(run.screen.counts().read, 4);
  EXPECT_EQ(run.screen.counts().rejected, 2);
  EXPECT_EQ(run.screen.counts().violations, 1);
  EXPECT_EQ(run.screen.accepted().size(), 2u);
  EXPECT_EQ(run.listing,
            "\n"
            "     h       k       l          F*F      Sigma     Why Rejected\n"
            "\n"
            "    0.00    3.00    0.00      100.00      5.00     Observed but should be "
            "systematically absent\n");
}

TEST(ReflectionScreen, LatticeAbsencesAndIndexLimits) {
  ReductionSymmetry body = make_symmetry(false);
  body.lattice.push_back({0.5, 0.5, 0.5});
  ASSERT_TRUE(body.make_group());
  Screening run(body);
  run.screen.screen(1, 0, 0, 100, 1);  // h + k + l odd in I: absent, listed
  run.screen.screen(1, 1, 0, 100, 1);
  EXPECT_EQ(run.screen.counts().violations, 1);
  EXPECT_EQ(run.screen.accepted().size(), 1u);

  HklfSettings twice;
  twice.matrix = {2, 0, 0, 0, 1, 0, 0, 0, 1};
  Screening big(make_symmetry(true), twice);
  big.screen.screen(60, 0, 0, 100, 1);  // 120 after the matrix: rejected without a line
  EXPECT_EQ(big.screen.counts().rejected, 1);
  EXPECT_TRUE(big.listing.empty());

  // An index of 99 is kept, one of 100 (of any equivalent) is not; in a cell of 100 Å sin θ stays below 1.
  ReductionSymmetry large_cell = make_symmetry(true, {screw_b});
  large_cell.metric = {2.5e-5, 2.5e-5, 2.5e-5, 0, 0, 0};
  Screening edge(large_cell);
  edge.screen.screen(99, -99, 99, 100, 1);
  edge.screen.screen(-99, 1, 2, 100, 1);
  EXPECT_EQ(edge.screen.accepted().size(), 2u);
  EXPECT_EQ(edge.screen.counts().max_abs, (std::array<double, 3>{99, 99, 99}));
  edge.screen.screen(100, 1, 2, 100, 1);
  edge.screen.screen(1, -100, 2, 100, 1);
  edge.screen.screen(1, 2, -100, 100, 1);
  EXPECT_EQ(edge.screen.accepted().size(), 2u);
  EXPECT_EQ(edge.screen.counts().rejected, 3);
  EXPECT_EQ(edge.screen.counts().max_abs, (std::array<double, 3>{99, 99, 99}));
}

TEST(ReflectionScreen, NonIntegralTransformIsListedUnrounded) {
  HklfSettings half;
  half.matrix = {0.5, 0, 0, 0, 1, 0, 0, 0, 1};
  Screening run(make_symmetry(true), half);
  run.screen.screen(1, 2, 0, 100, 5);
  EXPECT_NE(run.listing.find("    0.50    2.00    0.00      100.00      5.00     Observed but"), std::string::npos)
      << run.listing;
}

// Whole indices through a whole HKLF matrix are screened in integers; indices a hair off whole numbers
// take the real arithmetic and its rounding. Both must give the same reflections, counts and listing
// (a zero index may be listed as -0.00 on one way and 0.00 on the other) in any group and under any
// matrix: rejections of every kind included.
TEST(ReflectionScreen, WholeIndicesScreenAsNearlyWholeOnes) {
  const Op threefold{{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}, {0, 0, 0}};    // -y, x-y, z
  const Op threefold2{{{{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, {0, 0, 8}};   // -x+y, -x, z+1/3
  const Op threefold1{{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}, {0, 0, 16}};  // -y, x-y, z+2/3
  const ReductionSymmetry groups[] = {make_symmetry(true), make_symmetry(false, {screw_b}),
                                      make_symmetry(true, {screw_b}), make_symmetry(true, {threefold1, threefold2}),
                                      make_symmetry(false, {threefold, {{{{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, {}}})};
  std::array<HklfSettings, 3> matrices{};
  matrices[1].matrix = {0, 1, 0, 1, 0, 0, 0, 0, -1};  // k, h, -l
  matrices[2].matrix = {2, 0, 0, 0, 1, 0, 0, 0, 1};   // 2h, k, l
  const auto without_negative_zero = [](std::string text) {
    for (std::size_t at; (at = text.find("-0.00 ")) != std::string::npos;) text.replace(at, 6, " 0.00 ");
    return text;
  };
  for (const ReductionSymmetry& sym : groups)
    for (const HklfSettings& hklf : matrices) {
      Screening whole(sym, hklf), nearly(sym, hklf);
      ScreenedPart as_read;
      const double hair = 1e-7;
      int n = 0;
      for (int h = -24; h <= 24; h += 3)
        for (int k = -24; k <= 24; k += 4)
          for (int l = -24; l <= 24; l += 5) {
            for (const int big : {0, 1}) {      // and beyond 99 after the matrix and the operators
              const int hb = big ? 76 + h : h;  // up to 100
              const double intensity = (++n % 3 == 0) ? 10 : 100 + n % 17, sigma = 5;
              whole.screen.screen(hb, k, l, intensity, sigma);
              nearly.screen.screen(hb + hair, k - hair, l + hair, intensity, sigma);
              whole.screen.screen_into(hb, k, l, intensity, sigma, as_read);  // the indices of a record
            }
          }
      const ReadingCounts &a = whole.screen.counts(), &b = nearly.screen.counts();
      EXPECT_EQ(a.read, b.read);
      EXPECT_EQ(a.rejected, b.rejected);
      EXPECT_EQ(a.violations, b.violations);
      EXPECT_GT(a.violations + a.rejected, 0);
      EXPECT_EQ(a.max_abs, b.max_abs);
      EXPECT_EQ(a.max_sin2, b.max_sin2);
      EXPECT_EQ(a.min_index, b.min_index);
      EXPECT_EQ(a.max_index, b.max_index);
      const ReadingCounts& c = as_read.counts;
      EXPECT_EQ(std::tie(a.read, a.rejected, a.violations, a.max_abs, a.max_sin2, a.min_index, a.max_index),
                std::tie(c.read, c.rejected, c.violations, c.max_abs, c.max_sin2, c.min_index, c.max_index));
      ASSERT_EQ(whole.screen.accepted().size(), nearly.screen.accepted().size());
      ASSERT_EQ(whole.screen.accepted().size(), as_read.accepted.size());
      for (std::size_t i = 0; i < whole.screen.accepted().size(); ++i) {
        EXPECT_EQ(whole.screen.accepted()[i].packed, nearly.screen.accepted()[i].packed) << i;
        EXPECT_EQ(whole.screen.accepted()[i].intensity, nearly.screen.accepted()[i].intensity) << i;
        EXPECT_EQ(whole.screen.accepted()[i].packed, as_read.accepted[i].packed) << i;
      }
      EXPECT_EQ(without_negative_zero(whole.listing), without_negative_zero(nearly.listing));
      EXPECT_NE(whole.listing.find("Sin(theta) greater than 1"), std::string::npos);
    }
}

TEST(ReflectionScreen, SinThetaAboveOneAndTheFiftyLineLimit) {
  Screening run(make_symmetry(true));
  for (int i = 0; i < 60; ++i) run.screen.screen(20, 1, i % 10, 100, 1);  // sin²θ >= 1.0 for a 10 Å cell at 1 Å
  EXPECT_EQ(run.screen.counts().rejected, 60);
  EXPECT_EQ(run.screen.counts().listed, 50);
  EXPECT_GT(run.screen.counts().max_sin2, 1.0);
  std::size_t lines = 0, etc = 0, pos = 0;
  while ((pos = run.listing.find("Sin(theta) greater than 1", pos)) != std::string::npos) ++lines, ++pos;
  pos = 0;
  while ((pos = run.listing.find(" ** Etc. **", pos)) != std::string::npos) ++etc, ++pos;
  EXPECT_EQ(lines, 50u);
  EXPECT_EQ(etc, 1u);
  EXPECT_TRUE(run.listing.ends_with("greater than 1\n\n ** Etc. **\n"));
}

TEST(FormattedReading, EndsAtTheClosingRecordOrTheEndOfFile) {
  const std::string body =
      "   1   0   0  100.00    2.00\n"
      "  -1   0   0  120.00    2.00\n"
      "garbage that is not a record\n"
      "   0   2   1   50.00    1.00\n";
  const std::string with_end = body + "   0   0   0    0.00    0.00\n   5   5   5  999.00    1.00\n";
  auto run_on = [](const std::string& text) {
    Screening run(make_symmetry(false));
    fortio::TextLines lines(text, "data.hkl");
    read_formatted_reflections(lines, run.screen);
    return std::make_pair(run.screen.counts().read, run.screen.accepted().size());
  };
  // The same reflections, but a file without its end record may have been cut short: that is said,
  // once per job (the garbage line is told of once while the program runs).
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  const auto said_cut_short = [&told] {
    return std::count(told.begin(), told.end(), missing_end_record_text("data.hkl"));
  };
  reset_hkl_notices();
  EXPECT_EQ(run_on(with_end), std::make_pair(3L, std::size_t{3}));
  EXPECT_EQ(said_cut_short(), 0);
  EXPECT_EQ(run_on(body), run_on(with_end));
  EXPECT_EQ(said_cut_short(), 1);
  set_hkl_notice_sink(previous);
}

// The same screening: counts, listing, the running mean of σ and the accepted reflections to the bit.
void expect_same_screening(const Screening& one, const Screening& many) {
  const ReadingCounts &a = one.screen.counts(), &b = many.screen.counts();
  EXPECT_EQ(b.read, a.read);
  EXPECT_EQ(b.rejected, a.rejected);
  EXPECT_EQ(b.listed, a.listed);
  EXPECT_EQ(b.violations, a.violations);
  EXPECT_EQ(b.max_abs, a.max_abs);
  EXPECT_EQ(b.max_sin2, a.max_sin2);
  EXPECT_EQ(b.min_index, a.min_index);
  EXPECT_EQ(b.max_index, a.max_index);
  EXPECT_EQ(many.listing, one.listing);
  EXPECT_EQ(many.screen.running_sigma(), one.screen.running_sigma());
  const auto& x = one.screen.accepted();
  const auto& y = many.screen.accepted();
  ASSERT_EQ(y.size(), x.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    differ += x[i].packed != y[i].packed || x[i].intensity != y[i].intensity || x[i].sigma != y[i].sigma;
  EXPECT_EQ(differ, 0u);
}

// Reads `text` (named data.hkl) on `threads` threads through a source of `buffer` bytes.
void read_on_threads(const std::string& text, int threads, std::size_t buffer, Screening& run, HklReading& reading) {
  std::istringstream in(text);
  fortio::LineReader source(in, "data.hkl", buffer);
  WorkerPool pool;
  PartRunner runner;
  if (threads > 1)
    runner = [&pool, threads](int parts, const std::function<void(int)>& part) { pool.run(parts, threads, part); };
  read_formatted_reflections(source, run.screen, runner, threads, &reading);
}

// The reading on threads takes the lines a block at a time from the source and decodes and screens
// them in parts: the same reading as one record after the other wherever the blocks end, with any line
// ends, on files shorter than a block and empty ones. A blank line, wherever it stands, is passed over
// and the records after it read: the same reflections as the file without it, and a note naming it.
TEST(FormattedReading, BlocksOnThreadsReadAsOneRecordAfterTheOther) {
  constexpr long B = static_cast<long>(formatted_block_lines);
  struct Case {
    const char* what;
    long records;                 // lines before the closing record or the end of the file
    bool closed;                  // a closing record follows them, then more records
    bool crlf;                    // CR LF line ends
    bool last_end;                // the last line with its line end
    const char* blank = nullptr;  // a blank line put before record `blank_at` (after the last: before the end)
    long blank_at = 0;
    double scale = 1;  // of HKLF
  };
  const Case cases[] = {
      {"an empty file", 0, false, false, true},
      {"one line without its end", 1, false, false, false},
      {"shorter than a block", 100, true, false, true},
      {"one block", B, false, false, true},
      {"one block closed", B - 1, true, true, true},
      {"a block and a line", B + 1, false, true, false},
      {"closed at a block's first line", 2 * B, true, false, true},
      {"closed at a block's last line", 3 * B - 1, true, true, false},
      {"three blocks, the last cut short", 3 * B - 17, false, true, false},
      {"closed at once", 0, true, false, true},
      // Scaled beyond the range of doubles: a weak absent reflection whose σ is infinite (while the running
      // mean of σ is not) is listed as a violation with an intensity of σ/4, not with its own. Its block is
      // read anew one record after the other.
      {"σ beyond doubles", B + 3000, true, false, true, nullptr, 0, 1e308},
      {"the same with a blank line in the block read anew", B + 3000, true, false, true, "", B + 2000, 1e308},
      // Blank lines: empty, of blanks, a tab, a CR before the CR LF; where a block ends (the first block
      // holds 2048 lines), inside one, first, and just before the closing record or the end of the file.
      {"a blank line where the third block ends", 3 * B + 40, false, false, true, "", 2048 + 2 * B},
      {"a line of blanks where a block starts", 2 * B, true, false, true, "        ", 2048 + B + 1},
      {"a tab-only line inside a block", 2 * B, true, true, false, "\t", 5000},
      {"a line of a CR and blanks", B, false, true, true, " \r  ", 7777},
      {"a blank first line", 300, true, false, true, "", 1},
      {"a blank line before the closing record", 300, true, false, true, "", 301},
      {"a line of blanks before the end of the file", 300, false, true, false, "   ", 301},
  };
  const ReductionSymmetry sym = make_symmetry(false, {screw_b});
  const auto record = [](long i, bool scaled) {
    char line[48];
    const int h = static_cast<int>(i % 17) - 8, k = static_cast<int>(i % 13), l = static_cast<int>(i % 11);
    if (i % 101 == 0) return std::string("   1   2   x   10.00    1.00");  // unreadable
    if (i % 97 == 0)
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f", 0, 3, 0, 900.0, 9.0);  // absent
    else if (i % 89 == 0)                                                            // sin θ > 1, every other one weak
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f", 25, 1, 1, i % 178 == 0 ? 1.0 : 50.0, 5.0);
    else if (i % 53 == 0)  // weak, and scaled absent too
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f", scaled ? 0 : 2, scaled ? 3 : 1, scaled ? 0 : 1, 0.0, 2.0);
    else
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f", h == 0 && k == 0 && l == 0 ? 1 : h, k, l,
                    i % 7 == 0 ? -3.0 : 100.0 + static_cast<double>(i % 5),
                    scaled ? 1.0 : 1.0 + static_cast<double>(i % 3));
    return std::string(line);
  };
  std::vector<std::string> told;
  const HklNoticeSink previous = set_hkl_notice_sink([&told](const std::string& text) { told.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file, and the same file without its blank line.
    std::vector<std::string> lines;
    for (long i = 1; i <= c.records; ++i) lines.push_back(record(i, c.scale > 1));
    if (c.closed) {
      lines.push_back("   0   0   0    0.00    0.00");
      for (long i = 1; i <= 40; ++i) lines.push_back(record(i + 5, c.scale > 1));
    }
    const auto joined = [&](const std::vector<std::string>& all) {
      std::string text;
      for (std::size_t i = 0; i < all.size(); ++i)
        text += all[i] + (i + 1 < all.size() || c.last_end ? (c.crlf ? "\r\n" : "\n") : "");
      return text;
    };
    const std::string clean = joined(lines);
    if (c.blank) lines.insert(lines.begin() + (c.blank_at - 1), c.blank);
    const std::string text = joined(lines);
    HklfSettings hklf;
    hklf.scale = c.scale;

    told.clear();
    reset_hkl_notices();
    Screening one(sym, hklf);
    HklReading one_reading("data.hkl", {});
    read_on_threads(text, 1, 1 << 16, one, one_reading);
    // A file that is not closed may have been cut short.
    EXPECT_EQ(std::count(told.begin(), told.end(), missing_end_record_text("data.hkl")),
              c.records > 0 && !c.closed ? 1 : 0);
    EXPECT_EQ(one.screen.counts().read, c.records - c.records / 101);
    // The unreadable lines before the closing record, named by their lines: 101, 202 ...
    const long shift = c.blank && c.blank_at <= 101 ? 1 : 0;
    EXPECT_EQ(one_reading.refused().count(), c.records / 101);
    if (c.records >= 101) {
      EXPECT_EQ(one_reading.refused().named().front(),
                "data.hkl line " + std::to_string(101 + shift) + ": cannot read \"   x\" as an integer (I4)");
    }
    // A blank line with records before and after it is named as among them; one before the closing record
    // or the end is not, and a first one is named as before the first record.
    const bool among = c.blank && c.blank_at > 1 && c.blank_at <= c.records;
    EXPECT_EQ(one_reading.leading_blank_lines(), c.blank && c.blank_at == 1 ? 1 : 0);
    EXPECT_EQ(one_reading.blank_lines(), among ? 1 : 0);
    EXPECT_EQ(one_reading.first_blank_line(), among ? c.blank_at : 0);
    EXPECT_EQ(one_reading.blank_line_note().empty(), !among);
    if (c.blank) {
      Screening without(sym, hklf);
      HklReading without_reading("data.hkl", {});
      read_on_threads(clean, 1, 1 << 16, without, without_reading);
      expect_same_screening(without, one);
    }
    for (const int threads : {2, 8}) {
      for (const std::size_t buffer : {std::size_t{7}, std::size_t{1} << 16}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, buffer " << buffer);
        Screening many(sym, hklf);
        HklReading many_reading("data.hkl", {});
        told.clear();
        reset_hkl_notices();
        read_on_threads(text, threads, buffer, many, many_reading);
        EXPECT_EQ(std::count(told.begin(), told.end(), missing_end_record_text("data.hkl")),
                  c.records > 0 && !c.closed ? 1 : 0);
        EXPECT_EQ(many_reading.notes(), one_reading.notes());
        EXPECT_EQ(many_reading.records(), one_reading.records());
        expect_same_screening(one, many);
      }
    }
  }
  set_hkl_notice_sink(previous);
}

// A file of another layout is refused whole, on one thread as on several, wherever the blocks end: a
// UNIMERGE file (its first record shows it), or one that opens with 20 lines that read as no record. Such
// lines after the first record are records left out, however many.
TEST(FormattedReading, AFileOfAnotherLayoutIsRefusedOnAnyThreads) {
  std::vector<std::string> records;
  char line[100];
  for (int i = 0; i < 6000; ++i) {
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f", 1 + i % 13, i % 17, i % 11, 100.0 + i % 5, 2.0);
    records.push_back(line);
  }
  const auto with_text = [&](std::size_t at, int count) {
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i == at)
        for (int t = 0; t < count; ++t) text += "this is a note, not a reflection\n";
      text += records[i] + "\n";
    }
    return text;
  };
  std::string unimerge;
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(line, sizeof line, "%5d%5d%5d%10.2f%10.2f%5d%9.5f%9.5f%9.5f%9.5f%9.5f%9.5f\n", 1 + i % 13, i % 17,
                  i % 11, 100.0 + i % 5, 2.0, 1, -0.5, 0.5, 0.70711, 0.5, -0.5, 0.70711);
    unimerge += line;
  }
  struct Case {
    const char* what;
    std::string text;
    const char* refused;  // the message, or nullptr for a file that reads
    long left_out = 0;
  };
  const Case cases[] = {
      {"a UNIMERGE file", unimerge,
       "data.hkl line 1 is a UNIMERGE record (3I5,2F10.0,I5), not a SHELX HKLF 4 record (3I4,2F8.0,I4): the file is "
       "of another layout and was not read"},
      {"40 lines of text where the first block ends", with_text(2040, 40), nullptr, 40},
      {"20 lines of text first", with_text(0, 20),
       "lines 1 to 20 of data.hkl are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of another layout and was "
       "not read"},
      {"19 lines of text where the first block ends", with_text(2040, 19), nullptr, 19},
  };
  const ReductionSymmetry sym = make_symmetry(false, {screw_b});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(threads);
      Screening run(sym);
      HklReading reading("data.hkl", {});
      if (!c.refused) {
        read_on_threads(c.text, threads, 1 << 16, run, reading);
        EXPECT_EQ(run.screen.counts().read, 6000);
        EXPECT_EQ(reading.refused().count(), c.left_out);
        continue;
      }
      try {
        read_on_threads(c.text, threads, 1 << 16, run, reading);
        ADD_FAILURE() << "the file was read";
      } catch (const HklLayoutError& e) {
        EXPECT_EQ(std::string(e.what()), c.refused);
      }
    }
  }
}

// A blank line is passed over and the records after it read; an intensity or sigma that is not a finite
// number, or beyond the record's columns, is passed over like any unreadable record instead of entering
// the data, and counted.
TEST(FormattedReading, BlankLinesAndNonFiniteValuesArePassedOver) {
  const std::string text =
      "   1   0   0  100.00    2.00\n"
      "   2   0   0     NaN    2.00\n"
      "   3   0   0  100.00Infinity\n"
      "   4   0   01.00E+30    2.00\n"
      "   0   2   1   50.00    1.00\n"
      "\n"
      "   5   5   5  999.00    1.00\n"
      "   0   0   0    0.00    0.00\n";
  Screening run(make_symmetry(false));
  fortio::TextLines lines(text, "data.hkl");
  HklReading reading("data.hkl", {});
  read_formatted_reflections(lines, run.screen, {}, 1, &reading);
  EXPECT_EQ(run.screen.counts().read, 3);
  EXPECT_EQ(reading.refused().count(), 3);
  EXPECT_EQ(reading.first_blank_line(), 6);
  ASSERT_EQ(run.screen.accepted().size(), 3u);
  for (const auto& r : run.screen.accepted()) {
    EXPECT_TRUE(std::isfinite(r.intensity));
    EXPECT_TRUE(std::isfinite(r.sigma));
  }
}

TEST(FormattedReading, ReadingSummary) {
  std::string listing;
  write_reading_summary(listing, 119082, 31, {9, 11, 15}, 0.25);
  EXPECT_EQ(listing,
            "\n\n  119082  Reflections read, of which    31  rejected\n\n"
            "    Maximum h, k, l and 2-Theta =    9.   11.   15.   60.00\n");
}

// Condensed data: 20I4 records; "1015 1234 0 0" codes h = 1 with weight 15e-5 and F = 0.234.
TEST(CondensedReading, DecodesItemsAndChecksTheSum) {
  auto record = [](std::initializer_list<int> v) {
    std::string s;
    char buf[8];
    for (int x : v) {
      std::snprintf(buf, sizeof buf, "%4d", x);
      s += buf;
    }
    return s + "\n";
  };
  {
    Screening run(make_symmetry(true));
    std::string listing;
    const std::string text = record({1015, 1234, 0, 0});
    fortio::TextLines lines(text);
    EXPECT_EQ(read_condensed_reflections(lines, run.screen, 0, 1, listing), CondensedEnd::unchecked);
    ASSERT_EQ(run.screen.accepted().size(), 1u);
    const auto& r = run.screen.accepted()[0];
    EXPECT_EQ(r.packed, 1);
    EXPECT_NEAR(r.intensity, 0.234 * 0.234, 1e-12);
    EXPECT_NEAR(r.sigma, 2 * std::sqrt(23.4) * 0.234, 1e-9);  // V = min(100 F, max(1/w, F/1000))
    EXPECT_TRUE(listing.empty());
  }
  // The checksum counts every integer up to the closing 0 with its record's weight: 1015 + 1234.
  struct Case {
    int check;
    CondensedEnd end;
  };
  for (const Case c :
       {Case{2249, CondensedEnd::checksum_ok}, Case{2248, CondensedEnd::bad}, Case{0, CondensedEnd::unchecked}}) {
    Screening run(make_symmetry(true));
    std::string listing;
    const std::string text = record({1015, 1234, 0, c.check});
    fortio::TextLines lines(text);
    EXPECT_EQ(read_condensed_reflections(lines, run.screen, 0, 1, listing), c.end) << c.check;
    EXPECT_EQ(listing, c.end == CondensedEnd::checksum_ok ? "\n Checksum O.K.\n" : "");
  }
  // Steps: -3 moves S by 3, 2 by 200; a closing 0 in the 20th place takes its check value from the
  // next record; records after the first have weight 2, 3 ...
  {
    std::string text;
    // record 1 (weight 1): 17 steps of -1, then an item 1000 1500 -> S = 17 + 1 = 18
    std::initializer_list<int> r1 = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1000, 1500, 0};
    const long sum = -17 + 1000 + 1500;
    text = record(r1) + record({static_cast<int>(sum % 10000)});
    Screening run(make_symmetry(true));
    std::string listing;
    fortio::TextLines lines(text);
    EXPECT_EQ(read_condensed_reflections(lines, run.screen, 0, 1, listing), CondensedEnd::checksum_ok);
    ASSERT_EQ(run.screen.accepted().size(), 1u);
    EXPECT_EQ(run.screen.accepted()[0].packed, 18);
  }
  {
    // record 1 (weight 1): -3 and 2 then 18 steps of -1, S = 221; record 2 (weight 2): an item
    // S = 222 (h = 22, k = 2), the closing 0 and the check value
    std::string text = record({-3, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}) +
                       record({1000, 1500, 0, (-3 + 2 - 18) + 2 * (1000 + 1500)});
    ReductionSymmetry large = make_symmetry(true);
    large.metric = {1e-4, 1e-4, 1e-4, 0, 0, 0};  // 22 2 0 within the sphere
    Screening run(large);
    std::string listing;
    fortio::TextLines lines(text);
    EXPECT_EQ(read_condensed_reflections(lines, run.screen, 0, 1, listing), CondensedEnd::checksum_ok);
    ASSERT_EQ(run.screen.accepted().size(), 1u);
    EXPECT_EQ(run.screen.accepted()[0].packed, packed_hkl(22, 2, 0));
  }
  {
    // Records have the weights 1 to 99, then 1 again: 100 records of twenty steps of 1, then the
    // 101st (weight 2) with an item, the closing 0 and the check value.
    std::string text;
    long sum = 0;
    for (int r = 1; r <= 100; ++r) {
      for (int i = 0; i < 20; ++i) text += "   1";
      text += "\n";
      sum += 20L * (r <= 99 ? r : 1);
    }
    sum = (sum + 2 * (1001 + 1500)) % 10000;
    text += record({1001, 1500, 0, static_cast<int>(sum)});
    Screening run(make_symmetry(true));
    std::string listing;
    fortio::TextLines lines(text);
    EXPECT_EQ(read_condensed_reflections(lines, run.screen, 0, 1, listing), CondensedEnd::checksum_ok);
    EXPECT_EQ(run.screen.counts().read, 1);
  }
  {
    // An item that decodes to 0 0 0 (start -1, step 1) is no measurement: rejected, and the
    // reflections after it are kept.
    const std::string text = record({1000, 1500, 1001, 1500, 0, 0});
    Screening run(make_symmetry(true));
    std::string listing;
    fortio::TextLines lines(text);
    EXPECT_EQ(read_condensed_reflections(lines, run.screen, -1, 1, listing), CondensedEnd::unchecked);
    EXPECT_EQ(run.screen.counts().read, 2);
    EXPECT_EQ(run.screen.counts().rejected, 1);
    ASSERT_EQ(run.screen.accepted().size(), 1u);
    EXPECT_EQ(run.screen.accepted()[0].packed, 1);
  }
  {
    // The data end before the closing 0: an orderly failure.
    Screening run(make_symmetry(true));
    std::string listing;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "  -1";
    text += "\n";
    fortio::TextLines lines(text);
    EXPECT_EQ(read_condensed_reflections(lines, run.screen, 0, 1, listing), CondensedEnd::bad);
  }
}

}  // namespace
}  // namespace orvex::solve
