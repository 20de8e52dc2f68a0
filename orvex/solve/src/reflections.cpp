// Reflection reading and screening: formatted records, rejections, absences, representatives.
#include "orvex/solve/reflections.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory_resource>
#include <tuple>
#include <numbers>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex/solve/operator_words.hpp"
#include "reflections_output.hpp"

namespace orvex::solve {

using reduction_detail::off_integer;
using reduction_detail::put;

bool ReductionSymmetry::make_group() {
  std::vector<xtalmath::SymOp> all;
  for (const SymOp& op : operators)
    for (const auto& t : lattice) {
      SymOp x = op;
      // The solver's words hold a third as the nearest single-precision number; the groups' translations
      // are whole 24ths.
      for (std::size_t i = 0; i < 3; ++i) x.tran[i] += static_cast<int>(std::lround(t[i] * SymOp::DEN));
      all.push_back(x);
      if (noncentrosymmetric) continue;
      for (auto& row : x.rot)
        for (int& v : row) v = -v;
      for (int& v : x.tran) v = -v;
      all.push_back(x);
    }
  return group.set_all_operations(all) == 0;
}

int HklfSettings::kind() const noexcept { return static_cast<int>(std::fabs(std::trunc(code))); }

namespace {

// Whole numbers this small multiply and add exactly in doubles: the integer arithmetic below gives the
// very numbers the real arithmetic of the general path gives.
constexpr double whole_limit = 1e6;
constexpr double matrix_limit = 1000;

bool whole(double x, double limit) {
  return std::fabs(x) <= limit && static_cast<double>(static_cast<std::int64_t>(x)) == x;
}

}  // namespace

ReflectionScreen::ReflectionScreen(const ReductionSymmetry& symmetry, const HklfSettings& hklf, std::string& listing,
                                   std::function<void()> poll)
    : sym_(symmetry), hklf_(hklf), f_input_(hklf.kind() == 3), listing_(listing), poll_(std::move(poll)) {
  for (const SymOp& op : sym_.operators) {
    const xtalmath::Mat3 m = rotation_matrix(op);
    for (std::size_t i = 0; i < 9; ++i) whole_rotations_.push_back(static_cast<int>(m[i]));
  }
  identity_first_ = !sym_.operators.empty() && rotation_matrix(sym_.operators.front()) == xtalmath::Mat3::identity();
  whole_matrix_ = true;
  for (std::size_t i = 0; i < 9; ++i) {
    whole_matrix_ = whole_matrix_ && whole(hklf_.matrix[i], matrix_limit);
    if (whole_matrix_) whole_hklf_[i] = static_cast<int>(hklf_.matrix[i]);
  }
  identity_matrix_ = whole_matrix_ && whole_hklf_ == std::array<int, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

std::pair<double, double> ReflectionScreen::measured(double first, double second) const noexcept {
  double intensity = std::fabs(hklf_.scale * first);
  double sigma = std::fabs(hklf_.scale * second);
  if (f_input_) {
    sigma = 2 * sigma * intensity;
    intensity *= intensity;
  }
  if (sigma < 0.0001) sigma = 0.1;
  return {intensity, sigma};
}

bool ReflectionScreen::take_record(int h, int k, int l, double first, double second) {
  const auto [intensity, sigma] = record_values(first, second);
  if (h == 0 && k == 0 && l == 0) return false;
  const std::size_t before = read_.accepted.size();
  screen_into(h, k, l, intensity, sigma, read_);
  joined(before);
  return true;
}

void ReflectionScreen::screen(double h, double k, double l, double intensity, double sigma) {
  const std::size_t before = read_.accepted.size();
  screen_into(h, k, l, intensity, sigma, read_);
  joined(before);
}

void ReflectionScreen::joined(std::size_t before) {
  if (!read_.listed.empty()) list_rejections(read_.listed);
  if (read_.accepted.size() > before && read_.accepted.size() % block == 0 && poll_) poll_();
}

void ReflectionScreen::screen_into(int h, int k, int l, double intensity, double sigma, ScreenedPart& part) const {
  if (!whole_matrix_) {
    screen_into(static_cast<double>(h), static_cast<double>(k), static_cast<double>(l), intensity, sigma, part);
    return;
  }
  ++part.counts.read;
  if (intensity < 1e-6) {
    ++part.counts.rejected;
    return;
  }
  // The products of the real path are whole numbers well within a double's exact range: these.
  const int* m = whole_hklf_.data();
  const std::int64_t h64 = h, k64 = k, l64 = l;
  const std::int64_t x[3] = {identity_matrix_ ? h64 : m[0] * h64 + m[3] * k64 + m[6] * l64,
                             identity_matrix_ ? k64 : m[1] * h64 + m[4] * k64 + m[7] * l64,
                             identity_matrix_ ? l64 : m[2] * h64 + m[5] * k64 + m[8] * l64};
  screen_whole(x, {static_cast<double>(h), static_cast<double>(k), static_cast<double>(l), intensity, sigma}, part);
}

std::array<double, 3> ReflectionScreen::transformed(double h0, double k0, double l0) const {
  const auto& m = hklf_.matrix;
  return {m(1, 1) * h0 + m(1, 2) * k0 + m(1, 3) * l0, m(2, 1) * h0 + m(2, 2) * k0 + m(2, 3) * l0,
          m(3, 1) * h0 + m(3, 2) * k0 + m(3, 3) * l0};
}

void ReflectionScreen::screen_into(double h0, double k0, double l0, double intensity, double sigma,
                                   ScreenedPart& part) const {
  ReadingCounts& counts = part.counts;
  ++counts.read;
  if (intensity < 1e-6) {
    ++counts.rejected;
    return;
  }
  const Item item{h0, k0, l0, intensity, sigma};
  if (whole_matrix_ && whole(h0, whole_limit) && whole(k0, whole_limit) && whole(l0, whole_limit)) {
    // Whole indices through a whole matrix: whole numbers, exactly those of the real products below.
    const auto h = static_cast<std::int64_t>(h0), k = static_cast<std::int64_t>(k0), l = static_cast<std::int64_t>(l0);
    const int* m = whole_hklf_.data();
    const std::int64_t x[3] = {m[0] * h + m[3] * k + m[6] * l, m[1] * h + m[4] * k + m[7] * l,
                               m[2] * h + m[5] * k + m[8] * l};
    screen_whole(x, item, part);
    return;
  }
  const std::array<double, 3> x = transformed(h0, k0, l0);
  if (off_integer(x[0]) + off_integer(x[1]) + off_integer(x[2]) > 0.01) {
    absent(x[0], x[1], x[2], intensity, sigma, part);
    return;
  }
  const double h = std::round(x[0]), k = std::round(x[1]), l = std::round(x[2]);
  // Indices this large lie far outside any list the solver keeps (and outside an int's range); 0 0 0 is
  // no measurement.
  if (std::fabs(h) > 1e6 || std::fabs(k) > 1e6 || std::fabs(l) > 1e6 || (h == 0 && k == 0 && l == 0)) {
    ++counts.rejected;
    return;
  }
  const std::int64_t whole_x[3] = {static_cast<std::int64_t>(h), static_cast<std::int64_t>(k),
                                   static_cast<std::int64_t>(l)};
  screen_whole(whole_x, item, part);
}

void ReflectionScreen::screen_whole(const std::int64_t x[3], const Item& item, ScreenedPart& part) const {
  ReadingCounts& counts = part.counts;
  // 0 0 0 is no measurement; with packed index 0 it would read as the end of the data.
  if ((x[0] == 0 && x[1] == 0 && x[2] == 0) || std::abs(x[0]) > 1000000 || std::abs(x[1]) > 1000000 ||
      std::abs(x[2]) > 1000000) {
    ++counts.rejected;
    return;
  }
  const int h = static_cast<int>(x[0]), k = static_cast<int>(x[1]), l = static_cast<int>(x[2]);
  // The listing names a rejected reflection by its indices after the matrix, as real numbers.
  const auto listed = [&](bool sin_theta) {
    ++counts.rejected;
    if (!sin_theta && 4 * item.sigma > item.intensity) return;
    if (!sin_theta) ++counts.violations;
    if (part.listed.size() >= static_cast<std::size_t>(max_listed)) return;
    const std::array<double, 3> t = transformed(item.h, item.k, item.l);
    part.listed.push_back(
        {std::round(t[0]), std::round(t[1]), std::round(t[2]), item.intensity, item.sigma, sin_theta});
  };
  if (sym_.lattice_absent({h, k, l})) {
    listed(false);
    return;
  }

  // The representative is the equivalent with the largest |packed index|, so that Friedel
  // opposites always fall together. The equivalents of whole indices are whole: the solver's
  // truncation of an equivalent leaves it as it is, and one beyond 99 (of any operator) rejects the
  // reflection before anything of it counts. The identity, first as a rule, needs no products.
  std::int64_t p = 0;
  int ties = 0;  // operators that reach the representative or its opposite
  int largest_h = 0, largest_k = 0, largest_l = 0;
  const int* m = whole_rotations_.data();
  const int* const r_end = m + whole_rotations_.size();
  if (identity_first_) {
    p = std::abs(std::int64_t{h} + 200 * std::int64_t{k} + 40000 * std::int64_t{l});
    ties = 1;
    largest_h = std::abs(h), largest_k = std::abs(k), largest_l = std::abs(l);
    m += 9;
  }
  for (; m < r_end; m += 9) {
    const int e0 = m[0] * h + m[1] * k + m[2] * l, e1 = m[3] * h + m[4] * k + m[5] * l;
    const int e2 = m[6] * h + m[7] * k + m[8] * l;
    largest_h = std::max(largest_h, std::abs(e0));
    largest_k = std::max(largest_k, std::abs(e1));
    largest_l = std::max(largest_l, std::abs(e2));
    const std::int64_t q = std::abs(std::int64_t{e0} + 200 * std::int64_t{e1} + 40000 * std::int64_t{e2});
    ties = q > p ? 1 : ties + (q == p);
    p = std::max(p, q);
  }
  if (largest_h > 99 || largest_k > 99 || largest_l > 99) {
    ++counts.rejected;
    return;
  }
  counts.max_abs[0] = std::max(counts.max_abs[0], static_cast<double>(largest_h));
  counts.max_abs[1] = std::max(counts.max_abs[1], static_cast<double>(largest_k));
  counts.max_abs[2] = std::max(counts.max_abs[2], static_cast<double>(largest_l));
  const Index3 r = unpack_representative(static_cast<std::int32_t>(p));
  counts.min_index[0] = std::min(counts.min_index[0], r.h);
  counts.min_index[1] = std::min(counts.min_index[1], r.k);
  counts.min_index[2] = std::min(counts.min_index[2], r.l);
  counts.max_index[0] = std::max(counts.max_index[0], r.h);
  counts.max_index[1] = std::max(counts.max_index[1], r.k);
  counts.max_index[2] = std::max(counts.max_index[2], r.l);

  // Only an operation besides the identity that leaves the representative as it is (or, with the
  // inversion, takes it to its opposite) can make it absent; most reflections have none.
  if (ties > 1 && sym_.group.absent({r.h, r.k, r.l})) {
    listed(false);
    return;
  }

  const double s2 = sym_.sin2theta(r.h, r.k, r.l);
  counts.max_sin2 = std::max(counts.max_sin2, s2);
  if (s2 >= 1.0) {
    listed(true);
    return;
  }
  part.accepted.push_back({static_cast<std::int32_t>(p), item.intensity, item.sigma});
}

void ReflectionScreen::absent(double h, double k, double l, double intensity, double sigma, ScreenedPart& part) const {
  ++part.counts.rejected;
  if (4 * sigma > intensity) return;
  ++part.counts.violations;
  if (part.listed.size() < static_cast<std::size_t>(max_listed))
    part.listed.push_back({h, k, l, intensity, sigma, false});
}

void ReflectionScreen::list_rejections(std::vector<ScreenedPart::Listed>& listed) {
  static const fortio::Format heading("(/5X,'h',7X,'k',7X,'l',10X,'F*F      Sigma','     Why Rejected'/)");
  static const fortio::Format line("(3F8.2,F12.2,F10.2,A)");
  static const fortio::Format etc("(/' ** Etc. **')");
  for (const ScreenedPart::Listed& r : listed) {
    long& done = read_.counts.listed;
    if (done >= max_listed) break;
    if (done == 0) put(listing_, heading);
    put(listing_, line, r.h, r.k, r.l, r.intensity, r.sigma,
        r.sin_theta ? "     Sin(theta) greater than 1" : "     Observed but should be systematically absent");
    if (++done == max_listed) put(listing_, etc);
  }
  listed.clear();
}

void ReflectionScreen::add_part(ScreenedPart& part) {
  const ReadingCounts& c = part.counts;
  ReadingCounts& to = read_.counts;
  to.read += c.read;
  to.rejected += c.rejected;
  to.violations += c.violations;
  to.max_sin2 = std::max(to.max_sin2, c.max_sin2);
  for (std::size_t i = 0; i < 3; ++i) {
    to.max_abs[i] = std::max(to.max_abs[i], c.max_abs[i]);
    to.min_index[i] = std::min(to.min_index[i], c.min_index[i]);
    to.max_index[i] = std::max(to.max_index[i], c.max_index[i]);
  }
  read_.accepted.insert(read_.accepted.end(), part.accepted.begin(), part.accepted.end());
  list_rejections(part.listed);
  part.counts = ReadingCounts{};
  part.accepted.clear();
}

namespace {

void read_one_by_one(fortio::LineSource& source, ReflectionScreen& screen) {
  std::string_view line;
  long records = 0;
  while (source.next(line)) {
    HklRecord r;
    if (!read_hkl_record(line, r)) continue;  // an unreadable record is passed over
    if (!screen.take_record(r.h, r.k, r.l, r.intensity, r.sigma)) return;
    ++records;
  }
  if (records > 0) report_missing_end_record(source.name());
}

// The working storage of the reading on threads: a huge page.
struct ReadingStorage {
  static constexpr std::size_t size = huge_pages::threshold;
  void* const bytes = huge_pages::allocate(size);
  ReadingStorage() = default;
  ReadingStorage(const ReadingStorage&) = delete;
  ReadingStorage& operator=(const ReadingStorage&) = delete;
  ~ReadingStorage() { huge_pages::deallocate(bytes, size); }
};

}  // namespace

void read_formatted_reflections(fortio::LineSource& source, ReflectionScreen& screen, const PartRunner& runner,
                                int threads) {
  if (!runner || threads <= 1) {
    read_one_by_one(source, screen);
    return;
  }
  // Decoding and screening take the time, and neither depends on the records before; the weak-data
  // rules do (the running mean of σ), and take the records of a block in order on the calling thread.
  // Everything else runs side by side in one round per block: the reading of the block after next
  // (the source goes on from where it stood, so one part takes it), the decoding of the next block
  // and the screening of this one.
  constexpr std::size_t block_lines = formatted_block_lines;
  constexpr std::size_t part_lines = 256;
  struct Record {
    int h, k, l;
    bool readable;
    double intensity, sigma;  // measured, then after the weak-data rules
  };
  // The lines being decoded and those being read, in turn; the records being decoded and those being
  // screened, in turn. Their storage is taken at once, in one piece in huge pages: fresh small pages cost
  // more than the reading of what they hold. Longer lines than most take more from the heap.
  constexpr std::size_t line_bytes = 40;
  const ReadingStorage storage;
  std::pmr::monotonic_buffer_resource memory(storage.bytes, ReadingStorage::size);
  std::array<fortio::LineBlock, 2> blocks{fortio::LineBlock(&memory), fortio::LineBlock(&memory)};
  std::array<Record*, 2> decoded{};
  for (std::size_t b = 0; b < 2; ++b) {
    blocks[b].reserve(block_lines, block_lines * line_bytes);
    decoded[b] = static_cast<Record*>(memory.allocate(block_lines * sizeof(Record), alignof(Record)));
  }
  std::size_t at = 0;  // the block and the records decoded this round
  bool more = false;   // lines in the source after those read
  std::exception_ptr failed;
  const auto read_block = [&](fortio::LineBlock& block) {
    try {
      more = source.next_lines(block, block_lines);
    } catch (...) {
      // The lines before the failure are read; the failure counts once they have been, unless they close
      // the data.
      failed = std::current_exception();
      more = false;
    }
  };
  std::vector<ScreenedPart> parts;
  const auto parts_of = [&](std::size_t n) {
    return static_cast<int>(std::clamp<std::size_t>(n / part_lines, 1, static_cast<std::size_t>(4 * threads)));
  };
  long records = 0;
  bool closed = false;
  read_block(blocks[0]);
  bool to_decode = true;
  std::size_t to_screen = 0;  // records of the other block to screen, up to the closing record
  bool screening = false;
  while (to_decode || screening) {
    // A block read while the one before it closes the data is never used.
    const bool to_read = to_decode && more;
    const fortio::LineBlock& lines = blocks[at];
    fortio::LineBlock& next = blocks[1 - at];
    Record* const into = decoded[at];
    const Record* const from = decoded[1 - at];
    const std::size_t n = to_decode ? lines.size() : 0;
    const int read_parts = to_read ? 1 : 0;
    const int decode_parts = to_decode ? parts_of(n) : 0;
    const std::size_t m = screening ? to_screen : 0;
    const int screen_parts = screening ? parts_of(m) : 0;
    if (parts.size() < static_cast<std::size_t>(screen_parts)) parts.resize(static_cast<std::size_t>(screen_parts));
    for (int p = 0; p < screen_parts; ++p) parts[static_cast<std::size_t>(p)].accepted.reserve(m / screen_parts + 1);
    runner(read_parts + decode_parts + screen_parts, [&](int p) {
      if (p < read_parts) {
        read_block(next);
        return;
      }
      p -= read_parts;
      if (p < decode_parts) {
        HklRecord r;
        for (std::size_t i = n * p / decode_parts; i < n * (p + 1) / decode_parts; ++i) {
          Record& d = into[i];
          d.readable = read_hkl_record(lines.line(i), r);
          if (!d.readable) continue;
          d.h = r.h, d.k = r.k, d.l = r.l;
          std::tie(d.intensity, d.sigma) = screen.measured(r.intensity, r.sigma);
        }
        return;
      }
      p -= decode_parts;
      ScreenedPart& part = parts[static_cast<std::size_t>(p)];
      for (std::size_t i = m * p / screen_parts; i < m * (p + 1) / screen_parts; ++i)
        if (from[i].readable)
          screen.screen_into(from[i].h, from[i].k, from[i].l, from[i].intensity, from[i].sigma, part);
    });
    for (int p = 0; p < screen_parts; ++p) screen.add_part(parts[static_cast<std::size_t>(p)]);
    screening = to_decode;
    if (to_decode) {
      std::size_t i = 0;
      for (; i < n; ++i) {
        Record& d = into[i];
        if (!d.readable) continue;  // an unreadable record is passed over
        d.intensity = screen.weak_data_rule(d.intensity, d.sigma);
        closed = d.h == 0 && d.k == 0 && d.l == 0;
        if (closed) break;
        ++records;
      }
      to_screen = i;
    }
    // The block read this round is decoded in the next, unless the data have closed.
    to_decode = to_read && !closed;
    at = 1 - at;
  }
  if (failed && !closed) std::rethrow_exception(failed);
  if (!closed && records > 0) report_missing_end_record(source.name());
}

double two_theta_degrees(double q) noexcept {
  return 2 * std::atan2(std::sqrt(q), std::sqrt(1 - q)) * 180 / std::numbers::pi;
}

void write_reading_summary(std::string& listing, long read, long rejected, const std::array<double, 3>& max_abs,
                           double q) {
  static const fortio::Format summary(
      "(//I8,'  Reflections read, of which',I6,'  rejected'//"
      "'    Maximum h, k, l and 2-Theta =',3F6.0,F8.2)");
  put(listing, summary, read, rejected, max_abs[0], max_abs[1], max_abs[2], two_theta_degrees(q));
}

}  // namespace orvex::solve
