// PROFIT's first pass: the selection of strong reflections into the scratch file, their Lehmann-Larsen peak
// borders and the mean profiles of the 2-theta divisions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "orvex/reduction/profit.hpp"
#include "profit_fields.hpp"
#include "profit_records.hpp"

namespace orvex::profit {

using xtalmath::el;
using xtalmath::Mat3;

namespace {

// 96 / 12 = 8 steps. lehmann_larsen_borders() also needs this many steps free at either end of the
// scan.
constexpr int background_window = profile_steps / 12;  // steps either side of the growing peak region

// Brings any setting angle into 0 to 180 degrees, so that the two sides of the beam compare alike:
// -30 becomes 30, and 350 becomes 10 because sin(175 degrees) equals sin(5 degrees).
double folded_two_theta(double two_theta) {
  return 2 * std::asin(std::abs(std::sin(two_theta / 2 / degrees_per_radian))) * degrees_per_radian;
}

std::string early_end(const std::filesystem::path& path, const std::string& where) {
  return where.empty() ? std::string() : path.filename().string() + " ends early " + where;
}

// Each rewind() opens the file anew and builds a new reader on the new stream. The reader works on
// the stream that file_ owns, so file_ is declared before reader_ and outlives it on destruction.
// P4 data bring no flags, hence the constant normal.
class P4Data final : public ProfitData {
 public:
  explicit P4Data(const std::filesystem::path& path) : path_(path) { rewind(); }
  void rewind() override {
    file_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
    if (!*file_) throw std::runtime_error(" ** Cannot open file: " + path_.filename().string());
    reader_ = std::make_unique<P4Reader>(*file_);
  }
  ReadStatus next(ProfitReflection& r, ReflectionFlag& flag) override {
    flag = ReflectionFlag::normal;
    return reader_->next(r);
  }
  const std::string& message() const override { return reader_->message(); }
  std::string ends_early() const override { return early_end(path_, reader_->cut_short()); }

 private:
  std::filesystem::path path_;
  std::unique_ptr<std::ifstream> file_;
  std::unique_ptr<P4Reader> reader_;
};

class Cad4Data final : public ProfitData {
 public:
  explicit Cad4Data(const std::filesystem::path& path) : path_(path) { rewind(); }
  void rewind() override {
    file_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
    if (!*file_) throw std::runtime_error(" ** Cannot open file: " + path_.filename().string());
    // A later pass keeps the header the first one read (profiles stored, scan type, kappa constants,
    // matrix): the new reader passes over the header records.
    std::optional<Cad4ProfitHeader> header;
    // The header is copied out before the old reader is replaced, since it lives in that reader.
    // On the first call there is no reader yet, and the new one reads the header itself.
    if (reader_) header = reader_->header();
    const double attenuator = attenuator_;
    reader_ = std::make_unique<Cad4ProfitReader>(*file_, path_.filename().string());
    reader_->set_attenuator_factor(attenuator);
    if (header) reader_->keep_header(*header);
  }
  ReadStatus next(ProfitReflection& r, ReflectionFlag& flag) override { return reader_->next(r, flag); }
  const std::string& message() const override { return reader_->message(); }
  // The pointer leads into the current reader, so it must be fetched again after rewind(), which
  // replaces that reader.
  const Cad4ProfitHeader* cad4_header() const override { return &reader_->header(); }
  std::string ends_early() const override { return early_end(path_, reader_->cut_short()); }
  bool overflowed() const override { return reader_->overflowed(); }
  // The factor is kept here as well as in the reader, because rewind() has to hand it to the
  // reader it creates.
  void set_attenuator_factor(double f) override {
    attenuator_ = f;
    reader_->set_attenuator_factor(f);
  }

 private:
  std::filesystem::path path_;
  std::unique_ptr<std::ifstream> file_;
  std::unique_ptr<Cad4ProfitReader> reader_;
  double attenuator_ = 30.81;
};

}  // namespace

std::unique_ptr<ProfitData> open_profit_data(const std::filesystem::path& path, Geometry geometry) {
  if (geometry == Geometry::kappa) return std::make_unique<Cad4Data>(path);
  return std::make_unique<P4Data>(path);
}

// ---- Scratch file -----------------------------------------------------------------------------------------

SelectionFile::SelectionFile(const std::filesystem::path& path) : path_(path), buffer_(1 << 16) {
  // The buffer is set before the file is opened, because a file stream may ignore one given later.
  // Opening with trunc empties an existing file, so the scratch file starts with no records.
  file_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  file_.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file_) throw std::runtime_error(" ** Cannot open file: " + path.filename().string());
}

// Eleven four-byte fields fill bytes 0 to 43 and the counts follow from byte 44, step i at 44 + 4
// * i; any bytes left over are 0. decode() must mirror this layout. The intensity is not stored,
// so a record read back does not bring it along, and the scan width loses its sign.
void SelectionFile::encode(const ProfitReflection& r, std::span<unsigned char, record_length> out) {
  std::fill(out.begin(), out.end(), 0);
  unsigned char* p = out.data();
  put_int(p, r.number), put_int(p + 4, r.h), put_int(p + 8, r.k), put_int(p + 12, r.l);
  put_real(p + 16, r.two_theta), put_real(p + 20, r.omega), put_real(p + 24, r.phi), put_real(p + 28, r.chi);
  put_real(p + 32, std::abs(r.scan_width)), put_real(p + 36, r.speed), put_real(p + 40, r.time);
  for (int i = 0; i < profile_steps; ++i) put_int(p + 44 + 4 * i, r.counts[static_cast<std::size_t>(i)]);
}

void SelectionFile::decode(std::span<const unsigned char, record_length> in, ProfitReflection& r) {
  const unsigned char* p = in.data();
  r.number = get_int(p), r.h = get_int(p + 4), r.k = get_int(p + 8), r.l = get_int(p + 12);
  r.two_theta = get_real(p + 16), r.omega = get_real(p + 20), r.phi = get_real(p + 24), r.chi = get_real(p + 28);
  r.scan_width = get_real(p + 32), r.speed = get_real(p + 36), r.time = get_real(p + 40);
  for (int i = 0; i < profile_steps; ++i) r.counts[static_cast<std::size_t>(i)] = get_int(p + 44 + 4 * i);
}

void SelectionFile::flush() {
  file_.flush();
  // Forgetting the last operation makes the next read or write seek first.
  last_ = Last::none;
}

void SelectionFile::append(const ProfitReflection& r) { rewrite(records_ + 1, r); }

// Records count from 1, so record 3 starts at byte 2 * record_length. Passing one more than the
// present number extends the file, which is how append() works; a smaller n replaces a record and
// leaves the number unchanged.
void SelectionFile::rewrite(long n, const ProfitReflection& r) {
  std::array<unsigned char, record_length> bytes;
  encode(r, bytes);
  // A seek empties the stream's buffer: only a jump or a change between reading and writing needs one.
  if (last_ != Last::wrote || next_ != n) {
    file_.clear();
    file_.seekp(static_cast<std::streamoff>((n - 1) * static_cast<long>(record_length)));
  }
  file_.write(reinterpret_cast<const char*>(bytes.data()), record_length);
  if (!file_) throw std::runtime_error(" ** Error writing file: " + path_.filename().string());
  last_ = Last::wrote, next_ = n + 1;
  records_ = std::max(records_, n);
}

void SelectionFile::read(long n, ProfitReflection& r) {
  std::array<unsigned char, record_length> bytes;
  if (n < 1 || n > records_) throw std::runtime_error(" ** Error reading file: " + path_.filename().string());
  if (last_ != Last::read || next_ != n) {
    file_.clear();
    file_.seekg(static_cast<std::streamoff>((n - 1) * static_cast<long>(record_length)));
  }
  file_.read(reinterpret_cast<char*>(bytes.data()), record_length);
  last_ = Last::read, next_ = n + 1;
  if (!file_) throw std::runtime_error(" ** Error reading file: " + path_.filename().string());
  decode(bytes, r);
}

// ---- Selection --------------------------------------------------------------------------------------------

void select_for_profiles(ProfitData& data, ProfitState& state, SelectionFile& scratch, ProfitListing& out) {
  const ProfitOptions& o = state.options;
  state.selected = state.read = state.standards_read = 0;
  state.min_two_theta = 1000, state.max_two_theta = -1000, state.max_two_theta_width = 0;
  if (!o.profile_analysis) return;
  out.both(1, timed("- Selecting reflections from data file for profile analysis"));
  // With 96 steps the peak is taken as steps 20 to 76, which is 57 steps, and the background as
  // the other 39. The factor 1.46154 below is 57 / 39, and 2.13609 is its square, as the variance
  // of a scaled count requires. Both factors must follow any change of these limits.
  constexpr int first_peak = profile_steps * 5 / 24, last_peak = profile_steps - first_peak;
  data.rewind();
  ProfitReflection r;
  ReflectionFlag flag = ReflectionFlag::normal;
  for (;;) {
    const ReadStatus status = data.next(r, flag);
    if (status == ReadStatus::end) break;
    // A CAD4 record that cannot be read is reported and passed over, while in P4 data it ends the
    // run.
    if (status == ReadStatus::unreadable) {
      if (o.geometry == Geometry::kappa) {
        out.both(0, data.message());
        continue;
      }
      out.both(0, data.message());
      throw std::runtime_error(" ** Error reading file: data file");
    }
    // The shares of the overflowed steps are only as good as the record's totals: the user should know.
    if (data.overflowed())
      out.both(0, formatted("          Warning :: Overflowing bins for reflection %4d%4d%4d", r.h, r.k, r.l));
    ++state.read;
    r.scan_width = std::abs(r.scan_width);
    if (o.geometry == Geometry::kappa && (flag == ReflectionFlag::weak || flag == ReflectionFlag::forbidden)) continue;
    if (r.number < 0) ++state.standards_read;
    if (r.intensity <= -100000) continue;
    const double t = folded_two_theta(r.two_theta);
    state.min_two_theta = std::min(state.min_two_theta, t);
    // At equal angles the later reflection wins, so the width kept is that of the last one found
    // at the largest angle.
    if (t >= state.max_two_theta) {
      state.max_two_theta = t;
      state.max_two_theta_width = r.scan_width;
    }
    double peak = 0, background = 0;
    for (int i = 1; i <= profile_steps; ++i)
      (i >= first_peak && i <= last_peak ? peak : background) += r.counts[static_cast<std::size_t>(i - 1)];
    const double intensity = peak - 1.46154 * background;
    const double variance = peak + 2.13609 * background;
    if (variance <= 0) continue;
    const double sigma = std::sqrt(variance);
    // The negated form also rejects values that are not numbers. The test uses the counts before
    // the dead-time correction.
    if (!(intensity > 0 && r.speed > o.slowest_scan_rate && intensity / sigma > o.min_i_sigma)) continue;
    // The time spent on one step, the 60 turning minutes into seconds: width 1.2 at speed 2 gives
    // 72 / 192 = 0.375.
    const double step_time = r.scan_width * 60 / (profile_steps * r.speed);
    bool dead = false;
    for (int& c : r.counts) {
      const double rate = c / step_time;
      if (rate < 5000) continue;
      // The measured rate R and true rate N are related by R = N - dead_time * N * N / 2, and x is
      // the root's discriminant. With dead time 0.000002 and 37500 counts in 0.375 seconds, R is
      // 100000, x is 0.6 and the count becomes 42263. When x reaches 0 no true rate fits, so the
      // whole reflection is dropped. Rates below 5000 stay uncorrected.
      const double x = 1 - 2 * o.dead_time * rate;
      if (x <= 1.0e-6) {
        dead = true;
        break;
      }
      c = steps_of((1 - std::sqrt(x)) * step_time / o.dead_time + 0.5);
    }
    if (dead) continue;
    // In the scratch file a speed other than 0 thus marks a record whose number is not positive,
    // such as a standard.
    if (r.number > 0) r.speed = 0;
    scratch.append(r);
    ++state.selected;
  }
  out.both(1, formatted("     %6ld reflections  read from data file", state.read));
  out.both(0, formatted("     %6ld reflections selected for profile", state.selected));
  out.both(0, "            analysis, according to conditions :");
  out.both(0, formatted("            scan   speed   greater   than  :%6.2f", o.slowest_scan_rate));
  out.both(0, formatted("            I/sigma(I) ratio greater than  :%6.2f", o.min_i_sigma));
}

// Gives the peak borders for the direction of h k l: each tensor is a quadratic form whose value,
// divided by the squared length, is the square of the border in steps. A tensor with 400 in c[0],
// c[3] and c[5] and 0 elsewhere gives sqrt(400) = 20 in every direction. It returns false, with
// the borders untouched, for a zero vector or a negative form.
bool tensor_borders(const ProfitState& state, const Mat3& m, int h, int k, int l, int& first, int& last) {
  double x[3];
  for (std::size_t i = 0; i < 3; ++i) x[i] = el(m, i + 1, 1) * h + el(m, i + 1, 2) * k + el(m, i + 1, 3) * l;
  const double q2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
  if (!(q2 > 0)) return false;
  int borders[2];
  for (std::size_t t = 0; t < 2; ++t) {
    const auto& c = state.limit_tensors[t];
    const double form = c[0] * x[0] * x[0] + c[1] * x[0] * x[1] + c[2] * x[0] * x[2] + c[3] * x[1] * x[1] +
                        c[4] * x[1] * x[2] + c[5] * x[2] * x[2];
    if (!(form >= 0)) return false;
    borders[t] = steps_of(std::sqrt(form / q2) + 0.5);
  }
  first = borders[0], last = borders[1];
  return true;
}

// ---- Lehmann-Larsen borders -------------------------------------------------------------------------------

bool lehmann_larsen_borders(std::span<const int, profile_steps> counts, double scan_width, double two_theta,
                            double dispersion, int& first, int& last) {
  constexpr int n = profile_steps, b = background_window;
  // c[1..96]: one count added to every step, so that no ratio meets an empty region.
  std::array<double, n + 2> c{};
  // Prefix sums make each window sum one subtraction.
  std::array<double, n + 2> sum{};
  int p = 1;
  for (int i = 1; i <= n; ++i) {
    c[static_cast<std::size_t>(i)] = counts[static_cast<std::size_t>(i - 1)] + 1.0;
    sum[static_cast<std::size_t>(i)] = sum[static_cast<std::size_t>(i - 1)] + c[static_cast<std::size_t>(i)];
    // Among equal maxima the last step wins.
    if (c[static_cast<std::size_t>(i)] >= c[static_cast<std::size_t>(p)]) p = i;
  }
  auto window = [&](int from, int to) {
    return sum[static_cast<std::size_t>(to)] - sum[static_cast<std::size_t>(from - 1)];
  };
  const double step_width = scan_width / n;
  const double theta = std::asin(std::abs(std::sin(two_theta / 2 / degrees_per_radian)));
  const double t = std::tan(theta);
  // Half the distance in steps by which the right search is moved. Dispersion 0.0025, tan(theta)
  // 0.5, width 1.2 give 0.0716 degrees over steps of 0.0125, 5.73, so d is 6 and the right search
  // starts 12 steps after the maximum. The check below makes sure a full background window fits on
  // either side.
  const int d = steps_of(degrees_per_radian * dispersion * t / step_width + 0.5);
  if (p - b < 1 || p + 2 * d > n - b) return false;

  double best = 100, best_peak = 0;
  bool found = false;
  double peak = 0;
  // The region holds the i steps from j to p, and its background comes from the 8 steps just
  // before it, scaled by i / 8. Stopping at p - b keeps that window from running below step 1. At
  // equal quality the wider region wins.
  for (int i = 1; i <= p - b; ++i) {
    const int j = p - i + 1;
    peak += c[static_cast<std::size_t>(j)];
    const double background = window(j - b, j - 1);
    const double f = static_cast<double>(i) / b;
    const double net = peak - f * background;
    if (std::abs(net) > 0) {
      const double q = std::sqrt(std::abs(f * f * background + peak)) / net;
      if (q <= best) {
        best = q, best_peak = peak, first = j - 1, found = true;
      }
    }
  }
  // A border carried over from another reflection says nothing of this one.
  if (!found || first <= b) return false;
  {
    // The background is now averaged over all steps from 1 to the border. With p = 48 and first =
    // 38, m is 10; if net / background is 8, the shift is 20 / 10 = 2 and the border moves to 36.
    // The stronger the peak, the smaller the shift.
    const int m = p - first;
    const double background = m * window(1, first) / first;
    const double net = best_peak - background;
    const double denominator = net / background + 2;
    if (denominator <= 0) return false;
    first -= steps_of(2 * m / denominator + 0.5);
  }

  best = 100, found = false, peak = 0;
  // The steps between the maximum and s are left out of this sum, so f and m below count from s
  // and not from p.
  const int s = p + 2 * d;
  for (int i = s; i <= n - b; ++i) {
    peak += c[static_cast<std::size_t>(i)];
    const double background = window(i + 1, i + b);
    const double f = static_cast<double>(i + 1 - s) / b;
    const double net = peak - f * background;
    if (std::abs(net) > 0) {
      const double q = std::sqrt(std::abs(f * f * background + peak)) / net;
      if (q <= best) {
        best = q, best_peak = peak, last = i + 1, found = true;
      }
    }
  }
  if (!found || last >= n - b) return false;
  {
    const int m = last - s;
    const double background = m * window(last, n) / (n - last + 1);
    const double net = best_peak - background;
    const double denominator = net / background + 2;
    if (denominator <= 0) return false;
    last += steps_of(2 * m / denominator + 0.5);
  }
  return true;
}

namespace {

// Averages the net profiles in divisions of 5 degrees in 2-theta, fills the empty divisions from
// their neighbours and cuts off sparse ones at the high end. It needs the final borders in state
// and the marks that analyse_profiles() leaves in the scratch file.
void mean_profiles(ProfitState& state, SelectionFile& scratch, ProfitListing& out) {
  constexpr int n = profile_steps;
  out.both(1, timed("- Analysis of distribution of accumulated profiles"));
  MeanProfiles& mp = state.profiles;
  mp = MeanProfiles{};
  ProfitReflection r;
  for (long rec = 1; rec <= scratch.size(); ++rec) {
    scratch.read(rec, r);
    // analyse_profiles() makes the time of a bad profile negative, so this test leaves those
    // records out, and with them any without a time.
    if (!(r.time > 0)) continue;
    const double two_theta = folded_two_theta(r.two_theta);
    const PeakWidening x = peak_widening(doublet_dispersion(state), two_theta, r.scan_width);
    int first = state.peak_first, last = state.peak_last;
    if (state.anisotropic_borders && !tensor_borders(state, state.orientation, r.h, r.k, r.l, first, last)) continue;
    // The stored average had the doublet widening taken off, so it is put back for this angle:
    // borders 36 and 60 with a widening of 11 give lo 36 and hi 71. At least one step must lie
    // between them.
    const int lo = std::max(1, first - x.left), hi = std::min(n, last + x.right);
    if (hi - lo < 2 || lo >= n) continue;
    double left = 0, right = 0;
    for (int i = 1; i <= lo; ++i) left += r.counts[static_cast<std::size_t>(i - 1)];
    for (int i = hi; i <= n; ++i) right += r.counts[static_cast<std::size_t>(i - 1)];
    left /= lo;
    right /= (n - hi + 1);
    const double span = n + hi - lo - 2;
    double net = 0;
    std::array<double, n> nets{};
    for (int i = lo + 1; i <= hi - 1; ++i) {
      // The background runs linearly between the means of the two sides. With lo 36 and hi 71 the
      // span is 129, so at step 54 the right mean has a weight of 71 / 129, about 0.55.
      const double background = left + (right - left) * (2 * i - lo - 1) / span;
      nets[static_cast<std::size_t>(i - 1)] = r.counts[static_cast<std::size_t>(i - 1)] - background;
      net += nets[static_cast<std::size_t>(i - 1)];
    }
    if (!(std::abs(net) > 0) || !std::isfinite(net)) continue;
    // Reflections beyond the last division's 150 degrees join the last division.
    const int d = std::clamp(steps_of(two_theta / 5.0) + 1, 1, mean_profile_divisions);
    auto& profile = mp.profile[static_cast<std::size_t>(d - 1)];
    // Dividing by the net sum makes the steps of each profile add up to 1, so a strong reflection
    // weighs no more than a weaker one.
    for (int i = lo + 1; i <= hi - 1; ++i)
      profile[static_cast<std::size_t>(i - 1)] += nets[static_cast<std::size_t>(i - 1)] / net;
    mp.count[static_cast<std::size_t>(d - 1)] += 1;
  }
  for (int d = 0; d < mean_profile_divisions; ++d) {
    const double count = mp.count[static_cast<std::size_t>(d)];
    if (count < 1) continue;
    auto& profile = mp.profile[static_cast<std::size_t>(d)];
    for (double& v : profile) v /= count;
    if (state.options.print_profiles) {
      out.listing(1, formatted(" Interval No:%4d    2*theta:%4d  -%4d deg    Reflections:%8.0f.", d + 1, 5 * d,
                               5 * d + 5, count));
      std::string line;
      for (int i = 0; i < n; ++i) {
        line += formatted("%6.0f", profile[static_cast<std::size_t>(i)] * 100000);
        if (i % 10 == 9 || i == n - 1) {
          out.listing(i < 10 ? 1 : 0, line);
          line.clear();
        }
      }
    }
  }
  int k = 0;
  while (k < mean_profile_divisions && mp.count[static_cast<std::size_t>(k)] <= 0) ++k;
  if (k == mean_profile_divisions) {
    mp.divisions = 0;
    out.both(1, " *** No profiles accumulated: weak reflections will not be fitted");
    return;
  }
  // Empty divisions below the first filled one take over its profile. Their counts stay 0, so the
  // listing still shows them as empty.
  for (int d = 0; d < k; ++d) mp.profile[static_cast<std::size_t>(d)] = mp.profile[static_cast<std::size_t>(k)];
  // A gap between two filled divisions gets the plain mean of both: with 4 and 7 filled, 5 and 6
  // both become (4 + 7) / 2 step by step. Beyond the last filled division its profile is repeated.
  for (int d = k + 1; d < mean_profile_divisions;) {
    if (mp.count[static_cast<std::size_t>(d)] > 0) {
      ++d;
      continue;
    }
    int e = d;
    while (e < mean_profile_divisions && mp.count[static_cast<std::size_t>(e)] <= 0) ++e;
    const auto& below = mp.profile[static_cast<std::size_t>(d - 1)];
    for (int g = d; g < e; ++g) {
      auto& profile = mp.profile[static_cast<std::size_t>(g)];
      if (e == mean_profile_divisions) {
        profile = below;
      } else {
        const auto& above = mp.profile[static_cast<std::size_t>(e)];
        for (int i = 0; i < n; ++i)
          profile[static_cast<std::size_t>(i)] =
              (below[static_cast<std::size_t>(i)] + above[static_cast<std::size_t>(i)]) / 2;
      }
    }
    d = e;
  }
  mp.divisions = 0;
  // Goes down from the top until a division holds at least 3 reflections. If the counts end in 12,
  // 0, 2, the 2 is reported and cleared, the 0 is passed over, and the division with 12 becomes
  // the last. If none holds 3, divisions stays 0.
  for (int d = mean_profile_divisions; d >= 1; --d) {
    double& count = mp.count[static_cast<std::size_t>(d - 1)];
    if (count < 1) continue;
    if (count >= 3) {
      mp.divisions = d;
      break;
    }
    out.both(1, formatted(" *** Warning! Last division consists of%4d reflections", static_cast<int>(count)));
    out.both(0, "              It is not possible to produce fitting of profiles of");
    out.both(0, "              weak reflections in last region.  Divisions reduced.");
    count = 0;
  }
  out.both(1, timed("- ****  Data distribution in profile accumulation ****"));
  const int divisions = mp.divisions;
  for (int block = 0; block * 10 < divisions; ++block) {
    const int from = block * 10, to = std::min(divisions, from + 10);
    std::string limits = " 2*Theta :";
    limits.resize(10, ' ');
    for (int j = from; j <= to; ++j) limits += formatted("%6d", 5 * j);
    out.both(1, limits);
    // Thirteen blanks, against ten characters before the limits, set each count half a column
    // further right, between its two limits.
    std::string counts(13, ' ');
    for (int j = from; j < to; ++j) counts += formatted("%6.0f", mp.count[static_cast<std::size_t>(j)]);
    out.both(0, counts);
  }
}

// Solves the normal equations for both tensors at once; columns 6 and 7 of a are the right sides
// for the left and right border, and a is overwritten. Rows and columns are first scaled to a unit
// diagonal, which gives the pivot limit of 1e-10 the same meaning for any data. Gauss-Jordan
// elimination follows, and the results are multiplied by the scale again to undo the scaling.
void limit_tensors(ProfitState& state, double (&a)[6][8], ProfitListing& out) {
  double scale[6];
  for (int i = 0; i < 6; ++i) {
    double g = std::sqrt(std::abs(a[i][i]));
    if (!(g > 0)) g = 1.0;
    scale[i] = 1 / g;
    for (int j = 0; j < 8; ++j) a[i][j] *= scale[i];
  }
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) a[j][i] *= scale[i];
  // A zero pivot means too few independent directions: the tensors are then not usable.
  bool solved = true;
  for (int i = 0; i < 6 && solved; ++i) {
    const double p = a[i][i];
    if (std::abs(p) < 1e-10) {
      solved = false;
      break;
    }
    for (int j = 0; j < 8; ++j) a[i][j] /= p;
    for (int k = 0; k < 6; ++k) {
      if (k == i) continue;
      const double f = a[k][i];
      for (int j = 0; j < 8; ++j) a[k][j] -= f * a[i][j];
    }
  }
  for (std::size_t i = 0; i < 6; ++i) {
    state.limit_tensors[0][i] = solved ? a[i][6] * scale[i] : 0;
    state.limit_tensors[1][i] = solved ? a[i][7] * scale[i] : 0;
  }
  out.both(1, "            Normalized eigenvalues of limit tensors :");
  bool usable = solved;
  for (int t = 0; t < 2; ++t) {
    const auto e = limit_eigenvalues(state.limit_tensors[static_cast<std::size_t>(t)],
                                     t == 0 ? state.peak_first : state.peak_last);
    // One value out of bounds rules out both tensors. An unsolved system leaves zero tensors,
    // whose eigenvalues come back as not-a-number.
    for (double v : e) {
      if (!std::isfinite(v)) usable = false;
      if (t == 0 && v > 35.0) usable = false;
      if (t == 1 && v < 61.0) usable = false;
    }
    out.both(t == 0 ? 1 : 0, formatted("                 %8.3f%8.3f%8.3f", e[0], e[1], e[2]));
  }
  state.tensors_usable = usable;
}

// The typed borders N and M, both non-zero, taken truncated toward zero; asked again otherwise.
void type_new_borders(ProfitState& state, ProfitQuestions& ask, ProfitListing& out) {
  const ProfitOptions& o = state.options;
  // The outer loop asks whether to keep the averages, the inner one asks for new borders. No
  // answer at all leads back to the first question, a zero or missing border repeats the second,
  // and nonsense ends the run.
  for (;;) {
    if (ask.retain_average_borders(state.peak_first, state.peak_last, o)) return;
    for (;;) {
      out.screen(1, " Enter new left (N) and right (M) borders of");
      out.screen(0, formatted(" peaks     (default is N =%3d, M =%3d)?     :", state.peak_first, state.peak_last));
      const std::optional<std::string> typed = ask.new_average_borders(state.peak_first, state.peak_last, o);
      if (!typed) break;
      const AnswerNumbers n = answer_numbers(*typed);
      if (n.nonsense) {
        out.screen(1, " ** NONSENSE");
        out.screen(0, " " + *typed);
        out.screen(0, "");
        throw std::runtime_error(" ** NONSENSE");
      }
      const double first = n.values.size() > 0 ? n.values[0] : 0, last = n.values.size() > 1 ? n.values[1] : 0;
      if (std::abs(first) > 0 && std::abs(last) > 0) {
        state.peak_first = steps_of(first);
        state.peak_last = steps_of(last);
        out.both(1, "       *** New average peak limits was entered:");
        out.both(1, formatted("       %3d - is a new left  border", state.peak_first));
        out.both(0, formatted("       %3d - is a new right border", state.peak_last));
        return;
      }
    }
  }
}

}  // namespace

// Takes the roots of the characteristic cubic by the trigonometric formula; c[1], c[2] and c[4]
// are twice the off-diagonal elements, hence the divisions by 4. The roots lose their sign and are
// scaled so that their mean square in steps equals the squared border: roots 1, 1, 4 with border
// 20 give 14.1, 14.1 and 28.3. If all are 0, the result is not-a-number, which limit_tensors()
// rejects.
std::array<double, 3> limit_eigenvalues(const std::array<double, 6>& c, double border) {
  auto small = [](double v) { return std::abs(v) < 1e-6 ? 0.0 : v; };
  const double a2 = small(-(c[0] + c[3] + c[5]));
  const double a1 = small(c[0] * (c[3] + c[5]) + c[3] * c[5] - (c[1] * c[1] + c[2] * c[2] + c[4] * c[4]) / 4);
  const double a0 = small(((c[2] * c[3] - c[1] * c[4] / 2) * c[2] + (c[1] * c[5] - c[2] * c[4] / 2) * c[1]) / 4 +
                          (c[4] * c[4] / 4 - c[3] * c[5]) * c[0]);
  const double q = (a2 * a2 - 3 * a1) / 9;
  const double r = (2 * a2 * a2 * a2 - 9 * a1 * a2 + 27 * a0) / 54;
  // Rounding can push the ratio just past 1, where acos has no value, so it is clamped; q = 0
  // would divide by zero.
  const double cosine = q == 0 ? 0 : std::clamp(r / std::sqrt(std::abs(q) * std::abs(q) * std::abs(q)), -1.0, 1.0);
  const double phi = std::acos(cosine) / 3;
  std::array<double, 3> e{};
  for (int k = 0; k < 3; ++k)
    e[static_cast<std::size_t>(k)] =
        std::abs(-2 * std::sqrt(std::abs(q)) * std::cos(phi + k * 2 * std::numbers::pi / 3) - a2 / 3);
  const double sum = e[0] + e[1] + e[2];
  for (double& v : e) v = sum > 0 ? border * std::sqrt(3 * v / sum) : std::numeric_limits<double>::quiet_NaN();
  return e;
}

// Reads numbers from the first 80 characters of an answer. Any character but a digit or point ends
// a number, so "12A34" gives 12 and 34, and "1E2" gives 1 and 2. A minus counts only directly
// before its number: "5-3" gives 5 and -3, but "- 3" gives 3. The list stops at '/' or '='; a
// 127th number is nonsense.
AnswerNumbers answer_numbers(std::string_view line) {
  AnswerNumbers a;
  line = line.substr(0, std::min<std::size_t>(line.size(), 80));
  const std::size_t end = line.find_last_not_of(' ');
  line = end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
  double value = 0, sign = 1, fraction = 0;
  bool started = false;
  const auto reset = [&](double s) { value = 0, sign = s, fraction = 0, started = false; };
  const auto store = [&] {
    if (!started) return true;
    if (a.values.size() == 126) return a.nonsense = true, false;
    a.values.push_back(value);
    return true;
  };
  for (const char c : line) {
    if (c >= '0' && c <= '9') {
      const int d = c - '0';
      // fraction is 0 before the point and then the weight of the last decimal place. In "-12.5"
      // the 5 gives 12 + 5 * 0.1, and the sign is put back afterwards, because each digit is added
      // to the absolute value.
      if (fraction > 0) {
        fraction /= 10;
        value = std::abs(value) + d * fraction;
      } else {
        value = 10 * std::abs(value) + d;
      }
      value *= sign;
      started = true;
      continue;
    }
    if (c == '.') {
      if (fraction == 0) fraction = 1;
      continue;
    }
    if (!store()) return a;
    // "=" asks for a further line, which a one-line answer does not have: the list ends.
    if (c == '=' && a.values.empty()) return a.nonsense = true, a;
    if (c == '/' || c == '=') return a;
    reset(c == '-' ? -1 : 1);
  }
  // No separator follows the last number, so it is stored here.
  store();
  return a;
}

// Wavelengths from 0.7 up to 0.8 use a fixed value; others use the relative splitting, such as
// (1.5444 - 1.5406) / 1.5418 = 0.0025. Without a positive wavelength there is no widening.
double doublet_dispersion(const ProfitState& state) {
  if (std::trunc(10 * state.wavelength) == 7) return 0.00602656;  // in reals: no int holds every wavelength
  return state.wavelength > 0 ? (state.wavelength_a2 - state.wavelength_a1) / state.wavelength : 0;
}

// The number of steps by which the doublet lengthens the right side of a peak; the left side gets
// 0. Dispersion 0.0025, 2-theta 53.13 and width 1.2 give 0.1432 / 0.0125 = 11.46, so 11 steps. A
// zero width gives no widening.
PeakWidening peak_widening(double dispersion, double two_theta, double scan_width) {
  const double step_width = std::abs(scan_width) / profile_steps;
  if (!(step_width > 0)) return {};
  const double t = std::tan(std::asin(std::abs(std::sin(two_theta / 2 / degrees_per_radian))));
  return {0, std::abs(steps_of(2 * degrees_per_radian * dispersion * t / step_width + 0.5))};
}

// Finds the borders of each selected profile, averages them, fits the limit tensors if there is a
// matrix, lets the user choose the borders and then builds the mean profiles. It expects the
// records as select_for_profiles() wrote them, because a bad profile is marked by flipping the
// sign of its time.
void analyse_profiles(ProfitState& state, SelectionFile& scratch, ProfitListing& out, ProfitQuestions* questions) {
  if (!state.options.profile_analysis) return;
  out.both(1, timed("- Applying Lehmann-Larsen method for profiles"));
  const double dispersion = doublet_dispersion(state);
  state.bad_profiles = 0;
  state.accepted_profiles = 0;
  double sum_left = 0, sum_right = 0;
  int first = state.peak_first, last = state.peak_last;
  state.anisotropic_borders = false;
  state.tensors_usable = false;
  // Normal equations of the limit tensors: six coefficients, the squared left and right borders.
  double a[6][8] = {};
  ProfitReflection r;
  for (long rec = 1; rec <= scratch.size(); ++rec) {
    scratch.read(rec, r);
    if (!lehmann_larsen_borders(r.counts, r.scan_width, r.two_theta, dispersion, first, last)) {
      ++state.bad_profiles;
      r.time = -r.time;
      scratch.rewrite(rec, r);
      continue;
    }
    const PeakWidening x = peak_widening(dispersion, r.two_theta, r.scan_width);
    // Taking the doublet widening off the right border before averaging makes reflections at
    // different angles comparable.
    sum_left += first + x.left;
    sum_right += last - x.right;
    ++state.accepted_profiles;
    if (state.has_orientation) {
      const auto& m = state.orientation;
      double v[3];
      for (std::size_t i = 0; i < 3; ++i) v[i] = el(m, i + 1, 1) * r.h + el(m, i + 1, 2) * r.k + el(m, i + 1, 3) * r.l;
      const double g = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      if (g > 0) {
        const double left = first + x.left, right = last - x.right;
        // The first six values are the direction products in the order tensor_borders() uses, and
        // the last two are the observed squares. Adding up the products of these rows gives a
        // least-squares fit of the squared borders.
        const double y[8] = {v[0] * v[0] / g, v[0] * v[1] / g, v[0] * v[2] / g, v[1] * v[1] / g,
                             v[1] * v[2] / g, v[2] * v[2] / g, left * left,     right * right};
        for (int i = 0; i < 6; ++i)
          for (int j = 0; j < 8; ++j) a[i][j] += y[i] * y[j];
      }
    }
  }
  if (state.accepted_profiles > 0) {
    state.peak_first = steps_of(sum_left / static_cast<double>(state.accepted_profiles) + 0.5);
    state.peak_last = steps_of(sum_right / static_cast<double>(state.accepted_profiles) + 0.5);
  }
  out.both(0, timed("- Lehmann-Larsen  profile analysis completed"));
  out.both(1, formatted("     %6ld reflections selected for profile analysis", state.accepted_profiles));
  out.both(0, formatted("     %6ld reflections have bad profiles", state.bad_profiles));
  if (state.accepted_profiles == 0) out.both(0, "            no good profile: the borders stay as they were");
  out.both(1, formatted("            average start of peak profile (in steps):%4d", state.peak_first));
  out.both(0, formatted("            average  end  of peak profile (in steps):%4d", state.peak_last));
  // Marks where the tensor listing begins on the screen, so that the question below can show just
  // that part.
  const std::size_t listed_from = out.screen_text().size();
  if (state.has_orientation && state.accepted_profiles > 0) limit_tensors(state, a, out);
  const ProfitOptions& o = state.options;
  ProfitQuestions no_questions;
  ProfitQuestions& ask = questions != nullptr ? *questions : no_questions;
  // Anisotropic borders are offered only with a matrix, without the anisotropic scale on standards and
  // when the tensors keep every peak start before step 35 and every end after step 61.
  bool dialogue = true;
  if (state.has_orientation && !o.anisotropic_scale) {
    if (!state.tensors_usable) {
      out.both(1, "       *** Anisotropic peak limits cannot be applied ***");
    } else if (ask.apply_anisotropic_borders(std::string_view(out.screen_text()).substr(listed_from), o)) {
      state.anisotropic_borders = true;
      out.both(1, "       *** Anisotropic peak limits will be applied ***");
      dialogue = false;
    }
  }
  if (dialogue) type_new_borders(state, ask, out);
  // This must come last, as it reads the borders and the anisotropic choice settled above.
  mean_profiles(state, scratch, out);
}

}  // namespace orvex::profit
