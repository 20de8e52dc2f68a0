// Condensed reflection data: a stream of 20I4 integers coding a sorted reflection list, with a
// record-weighted checksum at its end.
#include <algorithm>
#include <array>
#include <cmath>

#include "fortio/error.hpp"
#include "fortio/read.hpp"
#include "orvex/solve/reflections.hpp"
#include "reflections_output.hpp"

namespace orvex::solve {

namespace {

// Unpacks a reflection list coded as integers, twenty to a record, and hands each reflection to
// the screen. The loop draws integers through next(), which keeps a weighted checksum, and steps a
// position that encodes h, k and l. After the closing 0, check_value() supplies the number
// compared with that checksum.
class CondensedStream {
 public:
  explicit CondensedStream(fortio::LineSource& source) : source_(source) {}

  // The next integer of the stream, added to the checksum with its record's weight.
  bool next(int& j) {
    if (pos_ == 20 && !next_record(true)) return false;
    j = rec_[pos_++];
    checksum_ = (checksum_ + static_cast<long long>(weight_) * j) % 10000;
    return true;
  }

  // The check value after the closing 0: outside the checksum, from a further record (whose
  // weight is not advanced) when the 0 closed its record.
  bool check_value(int& j) {
    if (pos_ == 20 && !next_record(false)) return false;
    j = rec_[pos_++];
    return true;
  }

  long long checksum() const noexcept { return checksum_; }

 private:
  bool next_record(bool advance) {
    static const fortio::Format format("(20I4)");
    try {
      if (!fortio::read(source_, format, std::span<const fortio::Target>(targets_))) return false;
    } catch (const fortio::ReadError&) {
      return false;
    }
    // Weights run from 1 to 99, then start over at 1.
    if (advance) weight_ = weight_ % 99 + 1;
    pos_ = 0;
    return true;
  }

  static std::array<fortio::Target, 20> make_targets(std::array<int, 20>& r) {
    return {r[0],  r[1],  r[2],  r[3],  r[4],  r[5],  r[6],  r[7],  r[8],  r[9],
            r[10], r[11], r[12], r[13], r[14], r[15], r[16], r[17], r[18], r[19]};
  }

  fortio::LineSource& source_;
  std::array<int, 20> rec_{};
  std::array<fortio::Target, 20> targets_ = make_targets(rec_);
  // Twenty marks the record as used up, so the first call reads one.
  int pos_ = 20;
  int weight_ = 0;
  long long checksum_ = 0;
};

// Absorbs rounding error: 4.9999 becomes 5.2999, which truncates to 5.
double integral(double s) { return std::trunc(s + std::copysign(0.3, s)); }

}  // namespace

CondensedEnd read_condensed_reflections(fortio::LineSource& source, ReflectionScreen& screen, double start,
                                        double scale, std::string& listing) {
  CondensedStream in(source);
  double s = start;
  for (;;) {
    int j = 0;
    if (!in.next(j)) return CondensedEnd::bad;
    if (j == 0) break;
    if (j < 0) {
      s = integral(s - j);
      continue;
    }
    if (j < 1000) {
      s = integral(s + 100.0 * j);
      continue;
    }
    // For j = 1234 the position moves by 1 and the weight is 34 * 10^(2 - 5) = 0.034.
    s += j / 1000;
    const double wt = (j % 100) * std::pow(10.0, (j / 100) % 10 - 5);
    int j2 = 0;
    if (!in.next(j2)) return CondensedEnd::bad;
    double f = (j2 % 1000) * std::pow(10.0, j2 / 1000 - 4);
    double v = 100 * f;
    // The variance 1 / wt is held between 0.001 f and 100 f; a zero weight takes the upper bound.
    if (wt > 0) v = std::min(100 * f, std::max(1 / wt, 0.001 * f));

    const double t = std::fabs(s);
    // Position 19695 gives l = 2, x = -3.05, k = -3, h = -5. The factor 101 keeps a difference
    // slightly short of a hundredth from truncating to the index below.
    const double l = std::trunc(t / 10000 + 0.5);
    const double x = (std::trunc(t + 0.5) - 10000 * l) / 100;
    const double k = std::trunc(x + std::copysign(0.5, x + 0.1));
    const double h = std::trunc((x - k) * 101);

    f *= scale;
    // f is scaled by now, so this is 2 F σ(F), the sigma of F squared.
    const double sigma = 2 * std::sqrt(std::fabs(v)) * scale * f;
    screen.screen(h, k, l, f * f, sigma);
  }
  int check = 0;
  if (!in.check_value(check)) return CondensedEnd::bad;
  // A stream whose own checksum comes to 0 also ends as unchecked.
  if (check == 0) return CondensedEnd::unchecked;
  if (check != in.checksum()) return CondensedEnd::bad;
  static const fortio::Format ok("(/' Checksum O.K.')");
  reduction_detail::put(listing, ok);
  return CondensedEnd::checksum_ok;
}

}  // namespace orvex::solve
