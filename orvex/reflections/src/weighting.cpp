// WTANAL: the weighting scheme of the last SHELXL refinement judged reflection by reflection.
#include "orvex/reflections/weighting.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "fortio/format.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/reflections/fcf.hpp"
#include "sort_merge_text.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

using detail::records;

// A listing line that both the window and the file receive, and one for the window alone.
struct Listing {
  // Neither sink is owned: the function is held by reference and the stream by pointer, so a
  // Listing must not outlive the arguments of the call that built it.
  const std::function<void(std::string_view)>& window;
  std::ostream* file;
  // The window gets one call per record, the file the whole text and one more newline. A text that
  // already ends in a newline therefore shows as an extra blank line in both. An empty function or
  // a null stream is passed over.
  void both(std::string_view text) const {
    detail::to_window(window, text);
    detail::to_file(file, text);
  }
};

// The lines of a listing, without a carriage return, and without the carriage-control column when
// every line of the file starts with a blank.
std::vector<std::string> listing_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A listing that cannot be opened gives no lines, which read_weighting_scheme reports as 3, the
  // same as a listing that holds neither item.
  if (!in) return lines;
  const bool carriage_control = LFVAX(path) == 1;
  for (std::string line; std::getline(in, line);) {
    // The carriage return goes first, so that a line holding nothing else is empty by the time the
    // control column is cut.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (carriage_control && !line.empty()) line.erase(0, 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The sums of one group while the reflections are added.
struct GroupSum {
  // Kept in double, since thousands of float values are added one after another.
  double fo = 0, delta = 0, q2 = 0;
  int count = 0;
  void add(float f, float d, float q) {
    fo += f;
    delta += d;
    q2 += q;
    ++count;
  }
  // R is the ratio of the sums, not the mean of the single ratios: Fo of 10 and 30 with deviations
  // of 1 each give a mean Fo of 20 and R = 2/40 = 0.05. An empty group gives zeros instead of a
  // division by zero.
  WtanalGroup mean() const {
    if (count == 0) return {};
    return {static_cast<float>(fo / count), fo > 0 ? static_cast<float>(delta / fo) : 0.0f,
            static_cast<float>(q2 / count), count};
  }
};

// One reflection with the values every pass needs.
struct Derived {
  int h, k, l;
  float s, fo, fc, sigma_f;
};

// Takes a record from the scale of F squared to that of F. The sigma comes from the weight of the
// scheme, not straight from the file: 1/sqrt(w) is the error of Fo squared, and d(F^2) = 2F dF
// turns it into 1/(2F sqrt(w)). With Fo squared = 400 and w = 0.04 this is 5 x 0.5 / 20 = 0.125.
Derived derive(const List4Record& r, const WtanalSettings& set) {
  Derived d{r.h, r.k, r.l, 0, 0, 0, 0};
  d.s = static_cast<float>(set.sintl(r.h, r.k, r.l));
  const float fo2 = static_cast<float>(r.fo2), fc2 = static_cast<float>(r.fc2), sig = static_cast<float>(r.sigma);
  const float w = shelxl_weight(set.scheme, d.s, fo2, sig, fc2, set.lambda);
  // A negative Fo squared keeps its size here, so -25 gives Fo = 5, whereas a negative Fc squared
  // is cut to 0 below.
  d.fo = std::sqrt(std::abs(fo2));
  // Written as a negated test so that a NaN is caught along with zero. Fo is a divisor in the next
  // step.
  if (!(d.fo > 0)) d.fo = 0.1f;
  d.sigma_f = std::sqrt(1.0f / w) * 0.5f / d.fo;
  // The weight is infinite when its denominator is zero, and the sigma then comes out as 0. The
  // floor keeps the later Delta/sigma from dividing by zero.
  if (!(d.sigma_f > 0)) d.sigma_f = 0.1f;
  d.fc = std::sqrt(std::max(fc2, 0.0f));
  return d;
}

// The absolute value matters: -3 % 2 is -1 in C++, and the result is used to form array indices.
int parity(int x) { return std::abs(x) % 2; }

// Shared by the two parity tables. The format must take a text, three reals and an integer, in
// that order.
void list_group_row(const Listing& out, const fortio::Format& format, std::string_view label, const WtanalGroup& g) {
  out.both(records(format, label, g.mean_fo, g.r, g.mean_q2, g.count));
}

}  // namespace

// Returns 0 when both the WGHT line and the parameter count were read, 1 for the count alone, 2
// for WGHT alone and 3 for neither. The scheme is reset first, so whatever was not read holds its
// default and nothing is left from an earlier call.
int read_weighting_scheme(const std::filesystem::path& listing, WeightingScheme& scheme) {
  scheme = WeightingScheme{};
  const std::vector<std::string> lines = listing_lines(listing);
  bool wght = false;
  for (const std::string& raw : lines) {
    const std::string line = raw.substr(0, 160);
    // The instruction has to begin within the first four columns, counted after a carriage-control
    // column was cut. Indented lines are dropped before the costlier split into fields.
    if (line.size() < 4 || xtalmath::is_blank(std::string_view(line).substr(0, 4))) continue;
    int n = 0;
    FieldColumns start{}, width{};
    PARSE_(line, n, start, width);
    // The start columns from PARSE_ count from 1, hence the -1 for substr.
    if (n < 1 || xtalmath::upper(
                     line.substr(static_cast<std::size_t>(start[0] - 1), static_cast<std::size_t>(width[0]))) != "WGHT")
      continue;
    // The order is that of the numbers on the line, with field 0 being the word itself. "WGHT 0.05
    // 0.3" has n = 3 and sets a = 0.05 and b = 0.3, while c to f keep their defaults. Fields past
    // the sixth number are ignored.
    std::array<float*, 6> targets{&scheme.a, &scheme.b, &scheme.c, &scheme.d, &scheme.e, &scheme.f};
    for (int i = 1; i < n && i <= 6; ++i) {
      double value = 0;
      int ierr = 0;
      FFORMT_(line, start[static_cast<std::size_t>(i)], width[static_cast<std::size_t>(i)], value, ierr, 1);
      // A field that does not read leaves SHELXL's default in place.
      if (ierr == 0) *targets[static_cast<std::size_t>(i - 1)] = static_cast<float>(value);
    }
    wght = true;
    // The first WGHT line decides; later ones in the same listing are not looked at.
    break;
  }
  bool count = false;
  // The marker is 33 characters long, so on a line that begins with it the number starts at offset
  // 33, where the fixed field of 11 columns is cut below.
  constexpr std::string_view marker = "Total number of l.s. parameters =";
  for (const std::string& raw : lines) {
    const std::string line = raw.substr(0, 80);
    if (line.find(marker) == std::string::npos) continue;
    // Column 34 of the listing as it stands (the carriage-control column is already gone).
    const std::string_view field = line.size() > 33 ? std::string_view(line).substr(33, 11) : std::string_view();
    int value = 0, ierr = 0;
    xtalmath::READIBUF(field, value, ierr);
    // A count that does not read leaves npar at its default and is reported through the return
    // code; the search ends at this line either way.
    if (ierr == 0) {
      scheme.npar = value;
      count = true;
    }
    break;
  }
  if (wght) return count ? 0 : 2;
  return count ? 1 : 3;
}

// The SHELXL weight w = q / (sigma^2 + (aP)^2 + bP + d + e sin(theta)), where s is
// sin(theta)/lambda, so that s times lambda is sin(theta). With f = 1/3, Fo squared = 90 and Fc
// squared = 105, P = 30 + 70 = 100; a sigma of 5 and a = 0.1, the other terms being 0, then give w
// = 1/(25 + 100) = 0.008.
float shelxl_weight(const WeightingScheme& w, float s, float fo2, float sigma_fo2, float fc2, float lambda) {
  // A negative Fo squared counts as 0 here, so P then rests on Fc squared alone.
  const float p = w.f * std::max(fo2, 0.0f) + (1.0f - w.f) * fc2;
  // q stays 1 for c = 0. For either sign of c it grows with the angle: from 1 upwards when c is
  // positive, from 0 towards 1 when c is negative.
  float q = 1.0f;
  if (w.c > 0)
    q = std::exp(w.c * s * s);
  else if (w.c < 0)
    q = 1.0f - std::exp(w.c * s * s);
  const float weight = q / (sigma_fo2 * sigma_fo2 + (w.a * p) * (w.a * p) + w.b * p + w.d + w.e * s * lambda);
  // derive takes sqrt(1/w), so a weight that is zero, negative or NaN is replaced by 1. An
  // infinite weight passes and is dealt with there.
  return weight > 0 ? weight : 1.0f;
}

namespace {

// The reflections of the FCF file (0 0 0 and unreadable lines passed over).
std::vector<Derived> read_fcf_reflections(std::istream& in, const WtanalSettings& set) {
  std::vector<Derived> refl;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    List4Record r;
    if (!read_list4(line, r) || (r.h == 0 && r.k == 0 && r.l == 0)) continue;
    // The values are derived once here and kept in file order, which is also the order of the
    // discrepant reflections in the listing.
    refl.push_back(derive(r, set));
  }
  return refl;
}

// Pass 1: the goodness of fit S from the signed deviations, and the sum of |Fo - Fc|.
struct Fit {
  // S, by which passes 2 and 3 divide their deviations.
  float s = 0;
  // Divided by the cell volume in wtanal_analyse for the electron density line.
  double sum_abs = 0;
};

// S = sqrt(sum of (Delta/sigma)^2 / (n - npar)). The caller must have made sure that n is greater
// than npar. For 1000 reflections, 100 parameters and a sum of 1296, S = sqrt(1296/900) = 1.2.
Fit goodness_of_fit(const std::vector<Derived>& refl, int npar) {
  double sum_sq = 0, sum_abs = 0;
  for (const Derived& d : refl) {
    const float delta = d.fo - d.fc;
    sum_sq += static_cast<double>(delta / d.sigma_f) * (delta / d.sigma_f);
    sum_abs += std::abs(delta);
  }
  return {static_cast<float>(std::sqrt(sum_sq / (static_cast<int>(refl.size()) - npar))), sum_abs};
}

// What pass 2 gathers: the index groups of h, k and l, the eight parity classes, the fifteen parity
// sums (all, then even and odd of each combination), the Fo keys to sort and the largest sin(theta)/lambda.
struct GroupSums {
  std::array<std::array<GroupSum, wtanal_index_groups>, 3> index{};
  std::array<GroupSum, 8> parity_class{};
  std::array<GroupSum, 15> parity_sum{};
  std::vector<int> keys;
  float smax = 0;
};

// Pass 2: discrepant reflections (listed), the histogram of Delta/sig*S, index and parity groups.
GroupSums group_reflections(const std::vector<Derived>& refl, float s, float limit, WtanalResults& res,
                            const Listing& out) {
  GroupSums g;
  g.keys.reserve(refl.size());
  const fortio::Format discrepant("(1X,3I5,5F10.2,2X,A1,1X,F8.3)");
  for (const Derived& d : refl) {
    // Fo in whole tenths: 12.34 becomes 123, which fo_and_shell_bounds turns back into a bound of
    // 12.3.
    g.keys.push_back(static_cast<int>(std::lround(10.0f * d.fo)));
    g.smax = std::max(g.smax, d.s);
    const float delta = std::abs(d.fo - d.fc);
    // Dividing by S puts the deviations on a common scale: the squares of q add up to n - npar, so
    // the overall mean of q2 is (n - npar)/n, or 0.9 for 1000 reflections and 100 parameters. A
    // group well above that fits worse than the weights expect.
    const float q = delta / (d.sigma_f * s);
    const float q2 = q * q;
    // The classes round Delta/sig*S to 0..4, the last takes 4.5 and beyond; so does a ratio that is no
    // number (an infinite Fc, or an undefined S of no more reflections than parameters), which rounds to
    // no class at all.
    res.histogram_count[q >= 0 && q < 4.5f ? static_cast<std::size_t>(std::lround(q)) : 5] += 1;
    if (q > limit) {
      // Extinction weakens strong reflections at low angle, so the star needs a large Fc, a small
      // s and an Fo clearly below Fc. With Fc = 100, an Fo of 90 gives 99 and is starred, an Fo of
      // 95 gives 104.5 and is not.
      const bool extinction = d.fc > 40.0f && 1.1f * d.fo < d.fc && d.s <= 0.25f;
      out.both(records(discrepant, d.h, d.k, d.l, d.fo, d.fc, delta, d.sigma_f, q, extinction ? "*" : " ", d.s));
    }
    const std::array<int, 3> hkl{d.h, d.k, d.l};
    // The slot is the absolute index itself, so -3 and 3 share slot 3, and indices beyond the last
    // slot are gathered in it.
    for (std::size_t i = 0; i < 3; ++i)
      g.index[i][static_cast<std::size_t>(std::min(std::abs(hkl[i]) + 1, wtanal_index_groups) - 1)].add(d.fo, delta,
                                                                                                        q2);
    const int ph = parity(d.h), pk = parity(d.k), pl = parity(d.l);
    // The parities are read as a binary number with h as the highest bit: 1 2 3 gives 4 + 0 + 1 =
    // 5, the class "oeo". The labels in list_index_and_parity rely on this order.
    g.parity_class[static_cast<std::size_t>(4 * ph + 2 * pk + pl)].add(d.fo, delta, q2);
    // The order must match sum_labels in list_index_and_parity.
    const std::array<int, 7> sums{ph, pk, pl, (ph + pk) % 2, (ph + pl) % 2, (pk + pl) % 2, (ph + pk + pl) % 2};
    g.parity_sum[0].add(d.fo, delta, q2);
    // Combination j has its even sum in slot 2j + 1 and its odd sum in slot 2j + 2. An odd h+k (j
    // = 3) goes to slot 7 + 1 = 8. A reflection is thus added to eight slots: the total and one of
    // each of the seven pairs.
    for (std::size_t j = 0; j < 7; ++j)
      g.parity_sum[2 * (j + 1) - 1 + static_cast<std::size_t>(sums[j])].add(d.fo, delta, q2);
  }
  return g;
}

// Each reflection was counted in exactly one class, so the percentages add up to 100 but for
// rounding. n must not be 0.
void list_histogram(WtanalResults& res, int n, const Listing& out) {
  for (std::size_t b = 0; b < 6; ++b)
    res.histogram_percent[b] = 100.0f * static_cast<float>(res.histogram_count[b]) / static_cast<float>(n);
  out.both(records(fortio::Format("(//,1X,'   n ',5X,'percent',2X,'Delta/sig*S',/)")));
  std::string rows;
  for (std::size_t b = 0; b < 6; ++b)
    rows += records(fortio::Format("(1X,I5,5X,F7.2,2X,F4.1,' - ',F4.1)"), res.histogram_count[b],
                    res.histogram_percent[b], wtanal_histogram_lower[b], wtanal_histogram_upper[b]) +
            "\n";
  out.both(rows);
}

// The means of the index and parity groups (into res) and their tables.
void list_index_and_parity(const GroupSums& sums, int n, WtanalResults& res, const Listing& out) {
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t g = 0; g < static_cast<std::size_t>(wtanal_index_groups); ++g) {
      res.index[i][g] = sums.index[i][g].mean();
      // Ends as the number of rows to print, one more than the largest occupied index: indices up
      // to 7 give 8. Empty groups below it are still listed, as zeros. wtanal_graph uses the same
      // number.
      if (sums.index[i][g].count > 0) res.highest_group[i] = static_cast<int>(g) + 1;
    }
  }
  for (std::size_t c = 0; c < 8; ++c) res.parity[c] = sums.parity_class[c].mean();
  for (std::size_t j = 0; j < 15; ++j) res.parity_sums[j] = sums.parity_sum[j].mean();

  out.both(records(fortio::Format("(//,'Analysis as a function of h,k,l values')")));
  const fortio::Format index_row("(' ',I5,2X,F8.3,2X,F6.3,1X,F7.2,2X,I5)");
  for (std::size_t i = 0; i < 3; ++i) {
    out.both(records(fortio::Format("(//,5X,A1,'    av Fo      R   av w D sq   n',/)"), std::string(1, "hkl"[i])));
    for (int g = 0; g < res.highest_group[i]; ++g) {
      const WtanalGroup& grp = res.index[i][static_cast<std::size_t>(g)];
      out.both(records(index_row, g, grp.mean_fo, grp.r, grp.mean_q2, grp.count));
    }
  }
  const WtanalGroup& all = res.parity_sums[0];
  out.both(records(fortio::Format("(/,' For all',I6,' data,  av Fo =',F11.3,'  R =',F10.5,'  av w D sq =',F10.5,/,"
                                  "' Planes with indices greater than 24 are in the 24 group')"),
                   all.count, all.mean_fo, all.r, all.mean_q2));
  out.both(
      records(fortio::Format("(//,'Parity analysis',/,' Even and odd combinations of h,k,l',/,"
                             "'         av Fo        R     av w D sq      n',/)")));
  static constexpr const char* class_labels[8] = {"eee ", "eeo ", "eoe ", "eoo ", "oee ", "oeo ", "ooe ", "ooo "};
  const fortio::Format parity_row("(' ',A,3F10.3,I10)");
  for (std::size_t c = 0; c < 8; ++c) list_group_row(out, parity_row, class_labels[c], res.parity[c]);
  // The average is a whole-number division, so 1005 reflections give 125.
  out.both(records(fortio::Format("(' average no. of data in each group =',I6,//,' Even and odd sums of h,k,l',/,"
                                  "' sum   parity    av Fo        R    av w D sq       n ',//)"),
                   n / 8));
  static constexpr const char* sum_labels[7] = {"h", "k", "l", "h+k", "h+l", "k+l", "h+k+l"};
  // Slot 0 is the total, already printed above. After it, odd j are the even sums and even j the
  // odd ones, two slots to a label: j = 7 and 8 both give (j - 1)/2 = 3, which is "h+k".
  for (std::size_t j = 1; j < 15; ++j)
    list_group_row(out, parity_row, xtalmath::padded(sum_labels[(j - 1) / 2], 8) + (j % 2 == 1 ? "even" : "odd "),
                   res.parity_sums[j]);
}

// Fo ranges of equal counts from the sorted keys; shells of equal reciprocal volume.
void fo_and_shell_bounds(std::vector<int> keys, float smax, int n, WtanalResults& res) {
  // The keys are a copy, so sorting them leaves the caller's sums as they are. They must not be
  // empty, since the last key is read below.
  std::sort(keys.begin(), keys.end());
  // The remainder of the division falls to the last range: with 57 reflections m is 5, the lower
  // bounds are keys 0, 5 and so on to 45, and the last range runs from there to key 56. Below ten
  // reflections m is 0 and the first ten bounds are all the smallest Fo.
  const int m = n / 10;
  for (int i = 0; i < 10; ++i)
    res.fo_bounds[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(keys[static_cast<std::size_t>(i * m)]);
  res.fo_bounds[10] = 0.1f * static_cast<float>(keys.back());
  const float smax3 = smax * smax * smax;
  // The volume of a sphere in reciprocal space goes with s cubed, so equal steps of s cubed give
  // equal volumes. For smax = 1 the first limit is the cube root of 0.1, about 0.464, and the
  // fifth about 0.794.
  for (int i = 1; i <= 9; ++i)
    res.shell_limits[static_cast<std::size_t>(i - 1)] = std::cbrt(static_cast<float>(i) * smax3 / 10.0f);
  // Raised a little above smax, because the shells are chosen with a strict "less than" and the
  // outermost reflection has to lie inside.
  res.shell_limits[9] = std::cbrt(smax3 + 0.001f);
}

// Pass 3: the Fo ranges and shells, and their tables.
void list_ranges_and_shells(const std::vector<Derived>& refl, float s, WtanalResults& res, const Listing& out) {
  std::array<GroupSum, 10> ranges{}, shells{};
  for (const Derived& d : refl) {
    const float delta = std::abs(d.fo - d.fc);
    const float q = delta / (d.sigma_f * s);
    // The bounds are rounded to tenths but Fo is not, so the strongest reflection can exceed the
    // last one (12.34 against 12.3). It then stays in the last range.
    std::size_t range = 9;
    // The upper bound belongs to its range: an Fo equal to a bound goes to the lower of the two,
    // and when bounds coincide the first match wins.
    for (std::size_t i = 1; i <= 10; ++i)
      if (d.fo <= res.fo_bounds[i]) {
        range = i - 1;
        break;
      }
    std::size_t shell = 9;
    for (std::size_t i = 0; i < 10; ++i)
      if (d.s < res.shell_limits[i]) {
        shell = i;
        break;
      }
    ranges[range].add(d.fo, delta, q * q);
    shells[shell].add(d.fo, delta, q * q);
  }
  for (std::size_t i = 0; i < 10; ++i) {
    res.fo_ranges[i] = ranges[i].mean();
    res.shells[i] = shells[i].mean();
  }
  out.both(
      records(fortio::Format("(//,'Analysis as a function of Fobs',/,9X,' range',16X,'av Fo  ',11X,'R',9X,"
                             "'av w D sq       n ',//)")));
  const fortio::Format fo_row("(' ',F10.1,'   -',F7.1,3F15.3,I10)");
  for (std::size_t i = 0; i < 10; ++i) {
    const WtanalGroup& g = res.fo_ranges[i];
    out.both(records(fo_row, res.fo_bounds[i], res.fo_bounds[i + 1], g.mean_fo, g.r, g.mean_q2, g.count));
  }
  out.both(
      records(fortio::Format("(//,'Analysis as a function of sin theta/lambda',/,12X,"
                             "'s/l  up to        av Fo',13X,'R',9X,'av w D sq       n ',//)")));
  const fortio::Format shell_row("(' ',10X,F10.4,3F15.3,I10)");
  for (std::size_t i = 0; i < 10; ++i) {
    const WtanalGroup& g = res.shells[i];
    out.both(records(shell_row, res.shell_limits[i], g.mean_fo, g.r, g.mean_q2, g.count));
  }
  // The total comes from the parity sums, so list_index_and_parity must have filled res before
  // this runs.
  const WtanalGroup& all = res.parity_sums[0];
  out.both(records(fortio::Format("(' ',16X,'all ',F15.3,30X,I10)"), all.mean_fo, all.count));
}

}  // namespace

// On false, message tells why, res is empty and nothing was listed. The steps depend on one
// another: S from pass 1 scales the deviations of pass 2, whose keys and largest s give the bounds
// that pass 3 sorts by.
bool wtanal_analyse(const std::filesystem::path& fcf, const WtanalSettings& set,
                    const std::function<void(std::string_view)>& window, std::ostream* listing, WtanalResults& res,
                    std::string& message) {
  res = WtanalResults{};
  std::ifstream in(fcf);
  if (!in) {
    message = "Cannot open FCF file";
    return false;
  }
  const std::vector<Derived> refl = read_fcf_reflections(in, set);
  const int n = static_cast<int>(refl.size());
  if (n == 0) {
    message = "No reflections were read from the FCF file";
    return false;
  }
  // Keeps n - npar positive for the division under the root in goodness_of_fit.
  if (n <= set.scheme.npar) {
    message = "The FCF file holds no more reflections than there are refined parameters";
    return false;
  }
  const Fit fit = goodness_of_fit(refl, set.scheme.npar);
  const float s = fit.s;
  res.n = n;
  res.s = s;
  const Listing out{window, listing};
  out.both(records(fortio::Format("(6X,I5,' observations',/,6X,I5,' parameters',/,7X,"
                                  "' E.s.d. of observation of unit weight (S) =',F7.2)"),
                   n, set.scheme.npar, s));
  // Goes to the window alone and is left out when no cell volume is known, as the sum of |Fo - Fc|
  // is divided by it.
  if (set.cell_volume > 0)
    detail::to_window(window, records(fortio::Format("(7X,' E.s.d. of electron density distribution  =',F7.2,"
                                                     "' eA-3')"),
                                      fit.sum_abs / set.cell_volume));
  // The heading has to come before group_reflections, which writes its rows while it is still
  // adding up the groups.
  out.both(
      records(fortio::Format("(//,' The folllowing reflections were deemed discrepant',/,"
                             "' An asterix (*) indicates a reflection possibly affected by extinction',//,"
                             "5X,'h',4X,'k',4X,'l',6X,' Fo ',5X,'  Fc ',5X,'Delta',4X,'sig(Fo)',2X,"
                             "'Delta/sig*S  sint/l',//)")));
  const GroupSums sums = group_reflections(refl, s, set.limit, res, out);
  list_histogram(res, n, out);
  list_index_and_parity(sums, n, res, out);
  fo_and_shell_bounds(sums.keys, sums.smax, n, res);
  list_ranges_and_shells(refl, s, res, out);
  return true;
}

// Builds the points of one graph from results that wtanal_analyse has filled. x and y come out
// equally long: the values stand at the lower bounds of their groups, and one more point closes
// the last group.
WtanalGraph wtanal_graph(const WtanalResults& res, int number) {
  struct Texts {
    const char* title;
    const char* x;
    const char* y;
  };
  static constexpr Texts texts[wtanal_graph_count] = {
      {"Graph #1 -  R1-value versus H-index", "H-index", "R1-value %"},
      {"Graph #2 - Av wDelSq versus H-index", "H-index", "Av wDel Sq"},
      {"Graph #3 - Mean Fobs versus H-index", "H-index", "Mean Fobs"},
      {"Graph #4 - R1-value versus K-index", "K-index", "R1-value %"},
      {"Graph #5 - Av wDelSq versus K-index", "K-index", "Av wDel Sq"},
      {"Graph #6 - Mean Fobs versus K-index", "K-index", "Mean Fobs"},
      {"Graph #7 - R1-value versus L-index", "L-index", "R1-value %"},
      {"Graph #8 - Av wDelSq versus L-index", "L-index", "Av wDel Sq"},
      {"Graph #9 - Mean Fobs versus L-index", "L-index", "Mean Fobs"},
      {"Graph #10 - R1-value versus Fobs", "Fobs", "R1-value %"},
      {"graph #11 - Av DelSq versus Fobs", "Fobs", "Av DelSq"},
      {"Graph #12 - Mean Fobs versus sin(theta)/lambda", "Sin(theta)/lambda", "Mean Fobs"},
      {"Graph #13 - R1-value versus sin(theta)/lambda", "Sin(theta)/lambda", "R1-value %"},
      {"Graph #14 - Av DelSq versus sin(theta)/lambda", "Sin(theta)/lambda", "Av DelSq"},
  };
  // A number out of range gives the nearest graph: 0 the first, a too large one the last.
  const int g = std::clamp(number, 1, wtanal_graph_count);
  const Texts& t = texts[g - 1];
  WtanalGraph out{t.title, t.x, t.y, {}, {}};
  // Which quantity of a group the graph plots: 0 R in percent, 1 mean q^2, 2 mean Fo.
  auto value = [](const WtanalGroup& grp, int what) {
    return what == 0 ? 100.0f * grp.r : what == 1 ? grp.mean_q2 : grp.mean_fo;
  };
  if (g <= 9) {
    // The first nine graphs run in threes, one set for each index, in the order R, mean q^2, mean
    // Fo. Graph 5 gives i = 1 and what = 1, the mean q^2 against k.
    const auto i = static_cast<std::size_t>((g - 1) / 3);
    const int what = (g - 1) % 3;
    const int top = res.highest_group[i];
    for (int v = 0; v < top; ++v) {
      out.x.push_back(static_cast<float>(v));
      out.y.push_back(value(res.index[i][static_cast<std::size_t>(v)], what));
    }
    // The closing point, one past the highest occupied index, has the fixed height 1 whichever
    // quantity is plotted.
    out.x.push_back(static_cast<float>(top));
    out.y.push_back(1.0f);
    return out;
  }
  const bool by_fo = g <= 11;
  // Graphs 10 and 11 plot R and mean q^2 over the Fo ranges; 12, 13 and 14 plot mean Fo, R and
  // mean q^2 over the shells. The choice has to agree with the titles above.
  const int what = g == 10 ? 0 : g == 11 ? 1 : g == 12 ? 2 : g == 13 ? 0 : 1;
  const std::array<WtanalGroup, 10>& groups = by_fo ? res.fo_ranges : res.shells;
  if (by_fo)
    out.x.assign(res.fo_bounds.begin(), res.fo_bounds.end());
  else {
    // shell_limits holds upper limits only, so the start of the first shell is supplied here. This
    // makes eleven x values, as many as the Fo bounds.
    out.x.push_back(0.05f);
    out.x.insert(out.x.end(), res.shell_limits.begin(), res.shell_limits.end());
  }
  for (const WtanalGroup& grp : groups) out.y.push_back(value(grp, what));
  // Ten groups have eleven bounds, so the last value is repeated at the upper end.
  out.y.push_back(out.y.back());
  return out;
}

}  // namespace orvex
