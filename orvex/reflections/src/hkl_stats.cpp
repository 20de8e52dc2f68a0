// Data > "HKL STATS": shell statistics of sigma(I)/I, ranges of the data and the absence examination.
#include "orvex/reflections/hkl_stats.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>

#include "fortio/edit.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "sort_merge_text.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace fs = std::filesystem;

namespace {

using detail::records;

// Shell bounds in sin(theta)/lambda. They must ascend, because hkl_statistics takes the first
// bound that is not below a reflection's value.
constexpr std::array shell_limits = {0.244324, 0.364159, 0.434788, 0.481225, 0.527073,
                                     0.572280, 0.616790, 0.660548, 0.703502};

// Row pairs of one table: the condition on (a, b, c) and the two labels.
struct RowPair {
  // Called with the indices as fill has permuted them, so a is not h in every table.
  std::function<bool(int, int, int)> holds;
  std::string yes, no;
};

// Row 0 takes the whole zone; pair p then owns rows 1 + 2p (condition met) and 2 + 2p (not met).
// fill counts by the same numbering, so the two must change together. Six pairs give 13 rows.
AbsenceTable make_table(const std::string& title, const std::vector<RowPair>& pairs) {
  AbsenceTable t;
  t.title = title;
  t.rows = 1 + 2 * static_cast<int>(pairs.size());
  t.labels[0] = xtalmath::padded(" No conditions ", 15);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    t.labels[1 + 2 * p] = xtalmath::padded(pairs[p].yes, 15);
    t.labels[2 + 2 * p] = xtalmath::padded(pairs[p].no, 15);
  }
  return t;
}

// Adds each reflection of the zone to row 0 and to one row of every pair. i1, i2 and i3 are
// positions counted from 1 in (h, k, l) and say which index becomes a, b and c: with 2, 1, 3 the
// conditions see a = k, b = h, c = l. That lets one set of conditions serve all three axes or
// planes.
void fill(AbsenceTable& t, const std::vector<RowPair>& pairs, const HklStatsData& d, int i1, int i2, int i3,
          const std::function<bool(int, int, int)>& in_zone) {
  for (std::size_t n = 0; n < d.size(); ++n) {
    const int idx[3] = {d.h[n], d.k[n], d.l[n]};
    const int a = idx[i1 - 1], b = idx[i2 - 1], c = idx[i3 - 1];
    if (!in_zone(a, b, c)) continue;
    // The divisor cannot be zero for data from read_hkl_stats_data, which puts 0.01 in place of
    // any sigma up to 1e-4.
    const double ratio = d.intensity[n] / d.sigma[n];
    t.sums[0] += ratio;
    t.counts[0] += 1;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      // On the 0 0 l axis, l = 4 is even, not 3n, 4n and not 6n, so it is counted in rows 1, 4, 5
      // and 8 besides row 0.
      const std::size_t row = pairs[p].holds(a, b, c) ? 1 + 2 * p : 2 + 2 * p;
      t.sums[row] += ratio;
      t.counts[row] += 1;
    }
  }
}

// The remainder of a negative odd index is -1 in C++, so both tests compare with 0, which holds
// for either sign.
bool even(int x) { return x % 2 == 0; }
bool multiple(int x, int n) { return x % n == 0; }

std::string letter(int index) { return std::string(1, "hkl"[index - 1]); }

// The next line of a fixed-column file: without a carriage return and cut to its 80 columns.
bool read_card_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // The carriage return goes before the cut, so that it never counts as a column.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > 80) line.resize(80);
  return true;
}

}  // namespace

// Reads the file into parallel arrays: entry n of each one belongs to the same reflection, so
// every array must grow by one per record. What the reader left out or could not read is taken
// over after the loop, when the reading is done.
HklStatsData read_hkl_stats_data(const std::string& file, int data_type) {
  HklStatsData d;
  HklRecordReader in(file, {HklFields::batch});
  const std::size_t room = in.expected_records(std::numeric_limits<std::size_t>::max());
  d.h.reserve(room);
  d.k.reserve(room);
  d.l.reserve(room);
  d.intensity.reserve(room);
  d.sigma.reserve(room);
  d.sigma_read.reserve(room);
  // The end record closes the data: what follows it is a program's notes, no reflection.
  for (HklRecord r; in.next(r) == HklLine::record;) {
    double intensity = r.intensity, sigma = r.sigma;
    // Type 3 data hold F and sigma(F), and the statistics work on F squared. The error becomes 2 *
    // F * sigma(F), which needs F itself, so sigma is converted before the intensity is
    // overwritten: F = 10 with sigma 0.2 gives 100 with sigma 4. The absolute value keeps a
    // negative F from giving a negative error.
    if (data_type == 3) {
      sigma = std::abs(sigma * intensity * 2);
      intensity = intensity * intensity;
    }
    d.h.push_back(r.h);
    d.k.push_back(r.k);
    d.l.push_back(r.l);
    d.intensity.push_back(intensity);
    // Two sigmas are kept: this one is a divisor in the absence tables and must stay above zero,
    // while sigma_read keeps the value before the replacement for the precision classes of
    // hkl_statistics.
    d.sigma.push_back(sigma <= 1e-4 ? 0.01 : sigma);
    d.sigma_read.push_back(sigma);
  }
  d.blank_lines = in.reading().blank_lines();
  d.unreadable = in.refused().count();
  d.left_out = in.notes();
  return d;
}

// Builds the tables in printing order: general, three axes, three planes, h h l and h -h l. The
// general table has to come first, since its row 0 covers all reflections and supplies the
// reference mean, both here and in hkl_absences. Means and remarks are set only after all tables
// are filled.
std::vector<AbsenceTable> hkl_absence_tables(const HklStatsData& d) {
  std::vector<AbsenceTable> tables;
  auto run = [&](const std::string& title, const std::vector<RowPair>& pairs, int i1, int i2, int i3,
                 const std::function<bool(int, int, int)>& zone) {
    AbsenceTable t = make_table(title, pairs);
    fill(t, pairs, d, i1, i2, i3, zone);
    tables.push_back(std::move(t));
  };
  // General reflections.
  run(" Zone <h k l>",
      {{[](int h, int k, int) { return even(h + k); }, " h+k even      ", " h+k odd       "},
       {[](int h, int, int l) { return even(h + l); }, " h+l even      ", " h+l odd       "},
       {[](int, int k, int l) { return even(k + l); }, " k+l even      ", " k+l odd       "},
       {[](int h, int k, int l) { return even(h + k + l); }, " h+k+l even    ", " h+k+l odd     "},
       {[](int h, int k, int l) { return multiple(-h + k + l, 3); }, " -h+k+l  3n    ", " -h+k+l .ne.3n "},
       {[](int h, int k, int l) { return multiple(h - k + l, 3); }, " h-k+l   3n    ", " h-k+l  .ne.3n "}},
      1, 2, 3, [](int, int, int) { return true; });
  // Axes.
  const std::array<std::array<int, 3>, 3> axes = {{{1, 2, 3}, {2, 1, 3}, {3, 1, 2}}};
  const char* axis_titles[3] = {" Zone <h 0 0>", " Zone <0 k 0>", " Zone <0 0 l>"};
  for (std::size_t n = 0; n < 3; ++n) {
    const std::string a = letter(axes[n][0]);
    // In the labels a is the letter of the axis; inside the lambdas it is the permuted index. The
    // zone asks that the other two indices be 0, so 0 0 0 would fall into all three axes.
    run(axis_titles[n],
        {{[](int a, int, int) { return even(a); }, " " + a + " even", " " + a + " odd"},
         {[](int a, int, int) { return multiple(a, 3); }, " " + a + "  =   3n", " " + a + " .ne. 3n"},
         {[](int a, int, int) { return multiple(a, 4); }, " " + a + "  =   4n", " " + a + " .ne. 4n"},
         {[](int a, int, int) { return multiple(a, 6); }, " " + a + "  =   6n", " " + a + " .ne. 6n"}},
        axes[n][0], axes[n][1], axes[n][2], [](int, int b, int c) { return b == 0 && c == 0; });
  }
  // Planes.
  const std::array<std::array<int, 3>, 3> planes = {{{1, 2, 3}, {1, 3, 2}, {2, 3, 1}}};
  const char* plane_titles[3] = {" Zone <h k 0>", " Zone <h 0 l>", " Zone <0 k l>"};
  for (std::size_t n = 0; n < 3; ++n) {
    const std::string a = letter(planes[n][0]), b = letter(planes[n][1]);
    const std::string sum = a + "+" + b;
    // The third number of each planes entry names the index that must be 0: for h 0 l the order 1,
    // 3, 2 makes a = h, b = l and c = k.
    run(plane_titles[n],
        {{[](int a, int, int) { return even(a); }, " " + a + " even", " " + a + " odd"},
         {[](int, int b, int) { return even(b); }, " " + b + " even", " " + b + " odd"},
         {[](int a, int b, int) { return even(a + b); }, " " + sum + " even", " " + sum + " odd"},
         {[](int a, int b, int) { return multiple(a + b, 4); }, n == 2 ? " k+l  =   4n" : " " + sum + " =    4n",
          " " + sum + " .ne. 4n"}},
        planes[n][0], planes[n][1], planes[n][2], [](int, int, int c) { return c == 0; });
  }
  // With k equal to h, h alone stands for both, so h+k+l is written 2h+l. Reflections 0 0 l belong
  // to this zone too.
  run(" Zone <h h l>",
      {{[](int a, int, int) { return even(a); }, " h even", " h odd"},
       {[](int, int, int c) { return even(c); }, " l even", " l odd"},
       {[](int a, int, int c) { return multiple(2 * a + c, 4); }, " 2h+l  =   4n", " 2h+l .ne. 4n"},
       {[](int, int, int c) { return multiple(c, 3); }, " l  =   3n", " l .ne. 3n"},
       {[](int a, int, int c) { return even(a + c); }, " h+l even", " h+l odd"}},
      1, 2, 3, [](int a, int b, int) { return a == b; });
  // Here k = -h, so l and h are enough for the conditions.
  run(" Zone <h -h l>",
      {{[](int, int, int c) { return even(c); }, " l even", " l odd"},
       {[](int a, int, int c) { return multiple(a + c, 3); }, " h+l  =   3n", " h+l .ne. 3n"},
       {[](int a, int, int c) { return multiple(c - a, 3); }, " -h+l  =   3n", " -h+l .ne. 3n"}},
      1, 2, 3, [](int a, int b, int) { return a + b == 0; });

  // The mean I/sigma of all reflections. With no data, or a mean that is zero or negative, 1.0
  // stands in, so that the relative test below and the ratio column keep a usable scale.
  double reference = tables.front().counts[0] > 0 ? tables.front().sums[0] / tables.front().counts[0] : 0.0;
  if (reference <= 1e-6) reference = 1.0;
  for (AbsenceTable& t : tables)
    for (int r = 0; r < t.rows; ++r) {
      const auto u = static_cast<std::size_t>(r);
      // A row without reflections gets neither a mean nor a remark, which also avoids dividing by
      // zero.
      if (t.counts[u] <= 0) continue;
      t.means[u] = t.sums[u] / t.counts[u];
      // A row is weak in absolute terms or against the whole data set. With a reference of 40, a
      // mean of 3.5 is marked as an absence because it is below 4; with a reference of 10 the same
      // mean gets no remark, and 2.5 gets the doubtful one.
      if (t.means[u] <= 2.0 || t.means[u] <= 0.1 * reference)
        t.remarks[u] = "   <<   absence";
      else if (t.means[u] <= 3.0)
        t.remarks[u] = "   << ? absence";
    }
  // The ratio column needs the reference, so it is kept as the first mean of the general table.
  return tables;
}

// Sends the same text to the window and the listing, one table at a time. The R(e) column is a
// row's mean over the reference: a mean of 1.2 against 12 prints as 0.10.
void hkl_absences(const HklStatsData& d, const std::function<void(std::string_view)>& window, std::ostream* listing) {
  const std::string heading = records(fortio::Format("(//,' Examination of systematic weaknesses and enhancements')"));
  detail::to_window(window, heading);
  detail::to_file(listing, heading);
  const std::vector<AbsenceTable> tables = hkl_absence_tables(d);
  double reference = tables.front().means[0];
  // Must be the same substitute as in hkl_absence_tables, or the ratios would not agree with the
  // remarks.
  if (reference <= 1e-6) reference = 1.0;
  // The count's five columns after seven blanks, taking the blanks as a file's count of 100000 or more
  // needs them: the whole zone of a large data set must not print as asterisks.
  const fortio::Format row_format("(4X,A,2F10.2,I12,A15)");
  for (const AbsenceTable& t : tables) {
    std::string text = "\n" + t.title + "\n    " + "                 <I/sig(I)>    R(e)       NRefl";
    for (int r = 0; r < t.rows; ++r) {
      const auto u = static_cast<std::size_t>(r);
      text += '\n';
      text += records(row_format, t.labels[u], t.means[u], t.means[u] / reference, std::lround(t.counts[u]),
                      xtalmath::padded(t.remarks[u], 15));
    }
    detail::to_window(window, text);
    detail::to_file(listing, text);
  }
}

// Gives 3 for HKLF 3, 4 for HKLF 2, 4, 5 or 6, and 0 when the name is blank, the file is absent,
// or no such code is found. The first HKLF card decides: the search ends there even if its code
// cannot be used.
int hkl_data_type_of(const std::string& ins) {
  if (!xtalmath::is_blank(ins) && syskit::is_file(ins)) {
    std::ifstream in(ins);
    std::string line;
    while (read_card_line(in, line)) {
      // Leading blanks and lower case are evened out first, so an indented "hklf 4" is found as
      // well.
      const std::string card = xtalmath::upper(xtalmath::trim_left(line));
      if (card.rfind("HKLF", 0) != 0) continue;
      int code = 0, ierr = 0;
      xtalmath::READIBUF(std::string_view(card).substr(4), code, ierr);
      if (ierr == 0 && code == 3) return 3;
      if (ierr == 0 && (code == 2 || code == 4 || code == 5 || code == 6)) return 4;
      break;
    }
  }
  return 0;
}

// One pass over the data gathers ranges, sums and shell counts; the tables are printed from these,
// then the reader's notes and the absence examination. The data must not be empty, because the
// means divide by the number of reflections; hkl_stats_job returns before this call in that case.
bool hkl_statistics(const HklStatsData& d, double lambda, const std::function<double(int, int, int)>& sintl,
                    const std::function<void(std::string_view)>& window, std::ostream* listing) {
  auto both = [&](std::string_view text) {
    detail::to_window(window, text);
    detail::to_file(listing, text);
  };
  std::array<double, shell_limits.size()> number{};
  std::array<std::array<double, 5>, shell_limits.size()> classes{};
  std::array<double, 5> class_total{};
  // Each minimum starts high and each maximum low, so that the first reflection replaces them
  // both.
  int hmin = 100000, kmin = 100000, lmin = 100000, hmax = -100000, kmax = -100000, lmax = -100000;
  double imin = 1e12, imax = -1e12, fmin = 1e12, fmax = -1e12, smin = 1e12, smax = -1e12, isum = 0, fsum = 0;
  for (std::size_t n = 0; n < d.size(); ++n) {
    const int h = d.h[n], k = d.k[n], l = d.l[n];
    const double intensity = d.intensity[n];
    hmin = std::min(hmin, h), hmax = std::max(hmax, h);
    kmin = std::min(kmin, k), kmax = std::max(kmax, k);
    lmin = std::min(lmin, l), lmax = std::max(lmax, l);
    imin = std::min(imin, intensity), imax = std::max(imax, intensity);
    // The absolute value lets a negative intensity take part in the range and mean of F; its sign
    // still counts in those of Fsq.
    const double f = std::sqrt(std::abs(intensity));
    fmin = std::min(fmin, f), fmax = std::max(fmax, f);
    const double s = sintl(h, k, l);
    smin = std::min(smin, s), smax = std::max(smax, s);
    isum += intensity;
    fsum += f;
    // Shell 8 is the catch-all for values above the eighth bound. A value on a bound belongs to
    // the shell below it; 0.50 goes to shell 4, which ends at 0.527073.
    std::size_t shell = 8;
    for (std::size_t j = 0; j < 8; ++j)
      if (shell_limits[j] >= s) {
        shell = j;
        break;
      }
    number[shell] += 1;
    // The floor of 0.01 keeps a zero intensity from dividing by zero. An intensity of 100 with
    // sigma 4 gives 0.04 and so class 2.
    const double r = d.sigma_read[n] / std::max(std::abs(intensity), 0.01);
    const std::size_t c = r <= 0.01 ? 0 : r <= 0.03 ? 1 : r <= 0.05 ? 2 : r <= 0.66 ? 3 : 4;
    classes[shell][c] += 1;
    class_total[c] += 1;
  }
  const double total = static_cast<double>(d.size());
  both(
      records(fortio::Format("(3X,'Th(min)',3X,'Th(max)',3X,'Nr_refl',4X,'percentage with sigma(Fsq)/Fsq :',/,31X,"
                             "'<----- 0.01 ----- 0.03 ----- 0.05 ----- 0.66 ----->',/)")));
  const fortio::Format row_format("(F8.1,F10.1,I11,F8.1,4F11.1)");
  for (std::size_t j = 0; j < 9; ++j) {
    // The table begins at the lowest value found and its last shell ends at the highest, in place
    // of fixed bounds. Shells that would start above the highest value are not printed.
    const double lower = j == 0 ? smin : shell_limits[j - 1];
    if (lower > smax) break;
    const double upper = j == 8 ? smax : shell_limits[j];
    if (lower * lambda > 1 || upper * lambda > 1) {
      OVXINFOMESSAGE("CELL/LAMBDA not compatible with reflection indices");
      return false;
    }
    const double deg = 180 / 3.14159265358979;
    // An empty shell divides by 1 and prints zeros.
    const double scale = 100 / std::max(number[j], 1.0);
    // Theta follows from Bragg's law as asin(lambda * s): at a wavelength of 0.71073, s = 0.5
    // gives about 20.8 degrees.
    both(records(row_format, std::asin(lambda * lower) * deg, std::asin(lambda * upper) * deg, std::lround(number[j]),
                 classes[j][0] * scale, classes[j][1] * scale, classes[j][2] * scale, classes[j][3] * scale,
                 classes[j][4] * scale));
  }
  const double pct = 100 / std::max(total, 1.0);
  // The same classes under F/sigma(F), which is 2 divided by sigma(Fsq)/Fsq: 0.01 becomes 200,
  // 0.03 becomes 66.7 and 0.05 becomes 40.
  both(records(
      fortio::Format("(/,1X,'Percentage F/sigma(F):',8X,'<-----  200 ----- 66.7 ----- 40.0 -----  3.0 ----->',/,"
                     "12X,'Totals:',I10,F8.1,4F11.1)"),
      static_cast<long>(d.size()), class_total[0] * pct, class_total[1] * pct, class_total[2] * pct,
      class_total[3] * pct, class_total[4] * pct));
  const double deg = 180 / 3.14159265358979;
  both(records(fortio::Format("(/,1X,'Range of values for :',/,3X,'Fsq  :',3X,'max = ',F9.1,5X,'min = ',F9.1,5X,"
                              "'mean = ',F9.1,/,3X,'F    :',3X,'max = ',F9.2,5X,'min = ',F9.2,5X,'mean = ',F9.2,//,3X,"
                              "'Sin(theta)/lambda :',3X,'max = ',F9.4,5X,'min = ',F9.4,/,3X,'Theta  (deg)      :',3X,"
                              "'max = ',F9.2,5X,'min = ',F9.2,/)"),
               imax, imin, isum / total, fmax, fmin, fsum / total, smax, smin, std::asin(lambda * smax) * deg,
               std::asin(lambda * smin) * deg));
  both(records(fortio::Format("(3X,'Indices (min) : H = ',I4,': K = ',I4,': L = ',I4,/,3X,'Indices (max) : H = ',I4,"
                              "': K = ',I4,': L = ',I4)"),
               hmin, kmin, lmin, hmax, kmax, lmax));
  // The blank lines are said once, by the reading's own note among left_out, which counts them.
  if (!d.left_out.empty()) both("");
  for (const std::string& line : d.left_out) both(" " + line);
  hkl_absences(d, window, listing);
  return true;
}

// Reads, checks and only then opens the output window, so a file that cannot be read or holds no
// reflections ends the job with a message alone.
void hkl_stats_job(const std::string& file, int data_type) {
  OVXSTARTJOB("HKL_STATS - Summary of statistics for reflection data", 0);
  HklStatsData data;
  try {
    data = read_hkl_stats_data(file, data_type);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("Cannot read the reflection file: ") + e.what());
    OVXENDJOB(1);
    return;
  }
  if (data.size() == 0) {
    // Nothing to summarise: said so, and the listing of an earlier run stays as it was.
    std::string text = "No usable reflections were read from " + fs::path(file).filename().string();
    for (const std::string& line : data.left_out) text += "%nl" + literal_text(line);
    OVXINFOMESSAGE(text);
    OVXENDJOB(1);
    return;
  }
  OVXCREATEIOWINDOW("HKL_STATS - Output Window");
  try {
    syskit::AtomicWriter listing(FULLPATH("hklstats.lst"));
    // A model without a positive wavelength falls back on 0.71073; the theta columns depend on
    // this value, the shells do not.
    const double lambda = STRUCTURE_MODEL.wavelength > 0 ? STRUCTURE_MODEL.wavelength : 0.71073;
    hkl_statistics(
        data, lambda, F_GETSINTL, [](std::string_view line) { write_to_job_window(line); }, &listing);
    // Committed only after all the text is written; an exception on the way skips this and is
    // reported below.
    listing.commit();
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("Cannot write hklstats.lst: ") + e.what());
  }
  OVXENDJOB(0);
}

}  // namespace orvex
