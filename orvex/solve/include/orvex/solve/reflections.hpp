// Reflection reading and screening of the solver: HKLF records or condensed data in, the accepted
// reflections reduced to their symmetry representatives out.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fortio/lines.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/hklf_card.hpp"
#include "orvex/solve/huge_pages.hpp"
#include "symkit/group.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/symop.hpp"

namespace orvex::solve {

// Packed index of a reflection, h + 200k + 40000l; exact for |h|, |k| below 100.
constexpr std::int32_t packed_hkl(int h, int k, int l) noexcept { return h + 200 * k + 40000 * l; }

struct Index3 {
  int h = 0, k = 0, l = 0;
  friend bool operator==(const Index3&, const Index3&) = default;
};

// Unpacks a packed index that is not negative (a symmetry representative): the integer form of the
// solver's unpacking, exact for l >= 0 and |h|, |k| below 100.
constexpr Index3 unpack_representative(std::int32_t p) noexcept {
  const int l = (p + 20000) / 40000;
  const int r = p - 40000 * l;
  const int k = r >= 0 ? (r + 100) / 200 : -((100 - r) / 200);
  return {r - 200 * k, k, l};
}

// The crystal as the data reduction sees it.
struct ReductionSymmetry {
  // The operators as the solver's words hold them: the representative of a reflection is found over
  // their rotations, in their order, as the listings of the reduction expect. The equivalent of
  // (h, k, l) under an operator is (h, k, l) R, its phase term h.t.
  std::vector<xtalmath::SymOp> operators;      // the first is the identity
  std::vector<std::array<double, 3>> lattice;  // lattice/inversion translations, first the origin
  bool noncentrosymmetric = false;
  std::array<double, 6> metric{};  // sin²θ = g1 h² + g2 k² + g3 l² + g4 kl + g5 hl + g6 hk
  // The space group that the operators make with every lattice translation and, with a centre of
  // symmetry, the inversion at the origin: it answers which reflections are absent, their epsilon and
  // whether they are centric. make_group() fills it; empty, no reflection is absent.
  symkit::Group group;

  // False (the group empty) when the operators and translations do not close to a space group.
  bool make_group();
  // Whether a lattice translation gives F(h) a phase of no whole number of turns.
  bool lattice_absent(const xtalmath::Miller& h) const noexcept {
    const auto& c = group.centring();
    for (std::size_t i = 1; i < c.size(); ++i)  // after the zero vector
      if ((h[0] * c[i][0] + h[1] * c[i][1] + h[2] * c[i][2]) % symkit::DEN != 0) return true;
    return false;
  }

  double sin2theta(double h, double k, double l) const noexcept {
    return metric[0] * h * h + metric[1] * k * k + metric[2] * l * l + metric[3] * k * l + metric[4] * h * l +
           metric[5] * h * k;
  }
};

// The numbers of the HKLF instruction.
using orvex::HklfSettings;

// One accepted reflection of the main path: packed index of its representative, F² and σ(F²).
// In the unmerged path the packed index is that of the transformed input index, with its sign.
struct ScreenedReflection {
  std::int32_t packed;
  double intensity;
  double sigma;
};

// The running values of the reading.
struct ReadingCounts {
  long read = 0;
  long rejected = 0;
  long listed = 0;                  // rejection lines written
  long violations = 0;              // strong reflections that should be systematically absent
  std::array<double, 3> max_abs{};  // largest |h|, |k|, |l| met
  double max_sin2 = 0;              // largest sin²θ met
  std::array<int, 3> min_index{};   // box of the representatives (all start at 0)
  std::array<int, 3> max_index{};
};

// Runs part(k) for k = 0 .. parts - 1 and returns when all have ended, on whatever threads the caller
// has; what a part computes must not depend on the thread that runs it. An empty runner runs them one
// after another on the calling thread.
using PartRunner = std::function<void(int parts, const std::function<void(int)>& part)>;

// The screening of a run of items before it joins the reading: its counts (`listed` unused), its
// accepted reflections in order, and its first rejections that the listing names.
struct ScreenedPart {
  struct Listed {
    double h, k, l, intensity, sigma;
    bool sin_theta;  // else observed but systematically absent
  };
  ReadingCounts counts;
  LargeVector<ScreenedReflection> accepted;
  std::vector<Listed> listed;  // at most ReflectionScreen::max_listed
};

// Reduces raw reflections to the screened list: transformation, rejections with their listing,
// absences, the symmetry representative. Lines for the listing are appended to `listing`, each
// ending with '\n'. `poll` (may be empty) is called after every block of screened reflections,
// so that the window stays responsive on long data.
class ReflectionScreen {
 public:
  static constexpr int block = 1365;  // reflections per spool block between two polls
  static constexpr int max_listed = 50;

  ReflectionScreen(const ReductionSymmetry& symmetry, const HklfSettings& hklf, std::string& listing,
                   std::function<void()> poll = {});

  // One formatted record: applies the scale, the F conversion and the weak-data rules, then screens
  // it. Returns false for the closing 0 0 0 record, which is not counted.
  bool take_record(int h, int k, int l, double first, double second);
  // The intensity and σ of a formatted record after the scale, the F conversion and the weak-data
  // rules, which move on the running mean of σ: the records must come in the order of the file.
  std::pair<double, double> record_values(double first, double second) {
    const auto [intensity, sigma] = measured(first, second);
    return {weak_data_rule(intensity, sigma), sigma};
  }
  // The part of record_values that depends on the record alone: the intensity and σ after the scale,
  // the F conversion and the least σ.
  std::pair<double, double> measured(double first, double second) const noexcept;
  // The rest, in the order of the file: a weak or negative measurement keeps a small positive
  // intensity, scaled to the recent errors; the running mean of σ moves on. Returns the intensity.
  static double weak_data_rule(double intensity, double sigma, double& mean_sigma) noexcept {
    if (weak(intensity, sigma)) intensity = std::min(0.5 * mean_sigma, 0.25 * sigma);
    mean_sigma = 0.8 * mean_sigma + 0.2 * sigma;
    return intensity;
  }
  double weak_data_rule(double intensity, double sigma) noexcept {
    return weak_data_rule(intensity, sigma, mean_sigma_);
  }
  static bool weak(double intensity, double sigma) noexcept { return 0.5 * sigma > intensity; }
  // One item (h, k, l before the HKLF matrix, F², σ) through the screening.
  void screen(double h, double k, double l, double intensity, double sigma);
  // The same screening into `part`, leaving the reading as it is: items of different parts may be
  // screened side by side, and the parts join the reading in the order of their items (add_part).
  void screen_into(double h, double k, double l, double intensity, double sigma, ScreenedPart& part) const;
  // The same for the whole indices of a formatted record.
  void screen_into(int h, int k, int l, double intensity, double sigma, ScreenedPart& part) const;
  // The items of `part` join the reading after those before: counts, accepted reflections, listing.
  void add_part(ScreenedPart& part);

  const ReadingCounts& counts() const noexcept { return read_.counts; }
  LargeVector<ScreenedReflection>& accepted() noexcept { return read_.accepted; }
  const LargeVector<ScreenedReflection>& accepted() const noexcept { return read_.accepted; }
  // The running mean of σ of the weak-data rules.
  double running_sigma() const noexcept { return mean_sigma_; }
  void set_running_sigma(double mean) noexcept { mean_sigma_ = mean; }

 private:
  struct Item {
    double h, k, l, intensity, sigma;  // as screen_into takes them
  };
  // After an item joined the reading (`before` the accepted reflections before it): its listing, the poll.
  void joined(std::size_t before);
  // The HKLF matrix applied to indices as read.
  std::array<double, 3> transformed(double h, double k, double l) const;
  // The screening of an item from its whole indices x after the HKLF matrix on.
  void screen_whole(const std::int64_t x[3], const Item& item, ScreenedPart& part) const;
  void absent(double h, double k, double l, double intensity, double sigma, ScreenedPart& part) const;
  // Writes the lines of `listed` while the listing takes more, and empties it.
  void list_rejections(std::vector<ScreenedPart::Listed>& listed);

  const ReductionSymmetry& sym_;
  HklfSettings hklf_;
  bool f_input_;
  std::string& listing_;
  std::function<void()> poll_;
  ScreenedPart read_;  // the reading so far; its counts' `listed`, the rejection lines written
  double mean_sigma_ = 1.0;
  std::vector<int> whole_rotations_;  // rotation_matrix of each operator, nine whole numbers
  bool identity_first_ = false;       // the first operator is the identity
  bool whole_matrix_ = false;         // the HKLF matrix holds small whole numbers ...
  std::array<int, 9> whole_hklf_{};   // ... these
  bool identity_matrix_ = false;      // ... of the identity
};

// Reads formatted records "(3I4,2F8.0)" of the source as `reading` takes a reflection file (HklReading):
// blank lines passed over, records that cannot be used (unreadable, or I or sigma no finite number that
// fits the columns) left out and counted, up to the closing 0 0 0 record or the end of the source; the
// reading is then finished (what it tells the user, through the notice sink), and its notes are the
// caller's for the listing. Throws HklLayoutError for a source of another layout, of which the caller
// then uses nothing. With a runner the lines are taken a block at a time, and each block is decoded and
// screened in parts on its threads: the same reading as one record after the other. Without `reading`
// one of the source's name is used.
void read_formatted_reflections(fortio::LineSource& source, ReflectionScreen& screen, const PartRunner& runner = {},
                                int threads = 1, HklReading* reading = nullptr);
// The next record of the source as `reading` takes it (the fields of its options): blank lines and records
// that cannot be used are told to the reading and passed over; the closing 0 0 0 record is returned as
// end_record. At the closing record or the end of the source the reading is finished. Throws
// HklLayoutError for a source of another layout.
HklLine next_formatted_record(fortio::LineSource& source, HklReading& reading, HklRecord& record);
// The lines of a block of that reading on threads.
constexpr std::size_t formatted_block_lines = 16384;

// Outcome of reading condensed data.
enum class CondensedEnd { unchecked, checksum_ok, bad };

// Decodes condensed reflection data "(20I4)" from the source, screening every item; writes
// " Checksum O.K." to the listing when the check value matches. `bad` means that the check value
// is wrong or that the data end (or a record cannot be read) before the closing 0; the caller ends
// the run with "BAD CONDENSED DATA".
CondensedEnd read_condensed_reflections(fortio::LineSource& source, ReflectionScreen& screen, double start,
                                        double scale, std::string& listing);

// The reading summary: two empty lines, the counts, an empty line and the largest indices with the
// largest 2θ (q is the largest sin²θ, at most 1).
void write_reading_summary(std::string& listing, long read, long rejected, const std::array<double, 3>& max_abs,
                           double q);

// Largest 2θ in degrees for the largest sin²θ q.
double two_theta_degrees(double q) noexcept;

}  // namespace orvex::solve
