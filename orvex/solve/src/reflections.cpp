// Reflection reading and screening: formatted records, rejections, absences, representatives.
#include "orvex/solve/reflections.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory_resource>
#include <tuple>
#include <numbers>
#include <optional>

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

// What a line of the data is as the reading takes it.
enum class LineKind : std::uint8_t { record, closing, blank, unreadable };

// Decodes a line; `r` holds the fields of a record. A blank line reads as 0 0 0, so it is told from the
// closing record only where a line reads so, or not at all: the common record takes no second look.
LineKind decode(std::string_view line, HklRecord& r, const HklReadOptions& options) {
  if (!read_hkl_record(line, r, options)) return is_blank_hkl_line(line) ? LineKind::blank : LineKind::unreadable;
  if (!r.is_end()) return LineKind::record;
  return is_blank_hkl_line(line) ? LineKind::blank : LineKind::closing;
}

// Tells the reading what line `number` is, in the order of the file.
void tell(HklReading& reading, LineKind kind, std::string_view line, long number) {
  switch (kind) {
  case LineKind::blank: reading.blank(number); break;
  case LineKind::unreadable: reading.unreadable(line, number); break;
  default: reading.record(line, number, kind == LineKind::closing);
  }
}

void read_one_by_one(fortio::LineSource& source, ReflectionScreen& screen, HklReading& reading) {
  HklRecord r;
  // The closing record moves the running mean of σ as the reading on threads moves it.
  while (next_formatted_record(source, reading, r) != HklLine::end_of_file)
    if (!screen.take_record(r.h, r.k, r.l, r.intensity, r.sigma)) return;
}

void clear_part(ScreenedPart& part) {
  part.counts = ReadingCounts{};
  part.accepted.clear();
  part.listed.clear();
}

// The records of a block one after the other into `part`, which joins the reading, up to the line `told`
// (after the closing record, or the block's end): the lines that the reading has been told of.
void screen_one_by_one(const fortio::LineBlock& lines, std::size_t told, const HklReadOptions& options,
                       ReflectionScreen& screen, ScreenedPart& part) {
  HklRecord r;
  for (std::size_t i = 0; i < told; ++i) {
    const LineKind kind = decode(lines.line(i), r, options);
    if (kind == LineKind::blank || kind == LineKind::unreadable) continue;
    const auto [intensity, sigma] = screen.record_values(r.intensity, r.sigma);
    if (kind == LineKind::closing) break;
    screen.screen_into(r.h, r.k, r.l, intensity, sigma, part);
  }
  screen.add_part(part);
}

// What a round of the reading on threads leaves of each line for the calling thread.
struct LineLeft {
  double intensity, sigma;  // as measured
  std::int32_t place;       // one of Place, or the weak record's index in its part's accepted reflections
};
enum Place : std::int32_t {
  unreadable = -1,
  blank = -2,
  plain = -3,
  closing = -4,
  weak_rejected = -5,
  weak_listed = -6,  // and below: the weak record's index in its part's listed rejections
};

// A part's screening and the end of its lines (after the closing record, or its last), on cache lines of
// their own: each thread counts into its part at every line.
struct alignas(64) ReadingPart {
  ScreenedPart screened;
  std::size_t end = 0;
};

// Decodes and screens lines [from, to) of a block into `slot`, up to a closing record. The weak-data
// rules alone depend on the records before (the running mean of σ): a weak record is screened with an
// intensity of σ/4, which takes it the way its own does (not rejected as too weak, not listed as a
// violation) unless σ lies beyond the range of doubles, and its place is left for its own.
void screen_part(const fortio::LineBlock& lines, std::size_t from, std::size_t to, const HklReadOptions& options,
                 const ReflectionScreen& screen, LineLeft* left, ReadingPart& slot) {
  ScreenedPart& part = slot.screened;
  std::size_t i = from;
  HklRecord r;
  while (i < to) {
    LineLeft& d = left[i];
    const LineKind kind = decode(lines.line(i++), r, options);
    if (kind == LineKind::blank || kind == LineKind::unreadable) {
      d.place = kind == LineKind::blank ? blank : unreadable;
      continue;
    }
    std::tie(d.intensity, d.sigma) = screen.measured(r.intensity, r.sigma);
    if (kind == LineKind::closing) {
      d.place = closing;
      break;
    }
    if (!ReflectionScreen::weak(d.intensity, d.sigma)) {
      screen.screen_into(r.h, r.k, r.l, d.intensity, d.sigma, part);
      d.place = plain;
      continue;
    }
    const std::size_t accepted = part.accepted.size(), listed = part.listed.size();
    screen.screen_into(r.h, r.k, r.l, 0.25 * d.sigma, d.sigma, part);
    d.place = part.accepted.size() > accepted ? static_cast<std::int32_t>(accepted)
              : part.listed.size() > listed   ? weak_listed - static_cast<std::int32_t>(listed)
                                              : weak_rejected;
  }
  slot.end = i;
}

// The screened parts of a block (the first line of each in `starts`) join the reading, up to the closing
// record, after the weak-data rules in the order of the file have put in the weak records' intensities; the
// reading is told of each line in the order of the file, so that it stops the data where one record after
// the other stops them. Should a weak record have taken another way with its own intensity, the block is
// screened anew one record after the other. `closed` tells whether the closing record came.
void join_block(const fortio::LineBlock& lines, const LineLeft* left, const std::vector<std::size_t>& starts,
                std::vector<ReadingPart>& parts, ReflectionScreen& screen, bool& closed, HklReading& reading) {
  const double mean_before = screen.running_sigma();
  double mean = mean_before;
  bool same_ways = true;
  const long first = lines.first_line();
  std::size_t joining = 0;  // the parts up to the one that holds the closing record
  while (joining < starts.size() && !closed) {
    ScreenedPart& part = parts[joining].screened;
    const std::size_t end = parts[joining].end;
    for (std::size_t i = starts[joining++]; i < end; ++i) {
      const LineLeft& d = left[i];
      const long number = first + static_cast<long>(i);
      if (d.place == blank) {
        reading.blank(number);
        continue;
      }
      if (d.place == unreadable) {
        reading.unreadable(lines.line(i), number);
        continue;
      }
      reading.record(lines.line(i), number, d.place == closing);
      const double intensity = ReflectionScreen::weak_data_rule(d.intensity, d.sigma, mean);
      if (d.place == closing) {
        closed = true;
        break;
      }
      if (d.place == plain) continue;
      const double taken = 0.25 * d.sigma;
      same_ways =
          same_ways && (taken < 1e-6) == (intensity < 1e-6) && (4 * d.sigma > taken) == (4 * d.sigma > intensity);
      if (d.place >= 0)
        part.accepted[static_cast<std::size_t>(d.place)].intensity = intensity;
      else if (d.place <= weak_listed)
        part.listed[static_cast<std::size_t>(weak_listed - d.place)].intensity = intensity;
    }
  }
  for (std::size_t p = joining; p < starts.size(); ++p) clear_part(parts[p].screened);
  if (same_ways) {
    screen.set_running_sigma(mean);
    for (std::size_t p = 0; p < joining; ++p) screen.add_part(parts[p].screened);
    return;
  }
  for (std::size_t p = 0; p < joining; ++p) clear_part(parts[p].screened);
  screen.set_running_sigma(mean_before);
  screen_one_by_one(lines, joining > 0 ? parts[joining - 1].end : 0, reading.options(), screen, parts[0].screened);
}

// The working storage of the reading on threads: a huge page.
struct ReadingStorage {
  static constexpr std::size_t size = huge_pages::huge_page;
  void* const bytes = huge_pages::allocate(size);
  ReadingStorage() = default;
  ReadingStorage(const ReadingStorage&) = delete;
  ReadingStorage& operator=(const ReadingStorage&) = delete;
  ~ReadingStorage() { huge_pages::deallocate(bytes, size); }
};

}  // namespace

HklLine next_formatted_record(fortio::LineSource& source, HklReading& reading, HklRecord& record) {
  std::string_view line;
  while (source.next(line)) {
    const LineKind kind = decode(line, record, reading.options());
    tell(reading, kind, line, source.line_number());
    if (kind == LineKind::record) return HklLine::record;
    if (kind == LineKind::closing) {
      reading.finish(true);
      return HklLine::end_record;
    }
  }
  reading.finish(false);
  return HklLine::end_of_file;
}

void read_formatted_reflections(fortio::LineSource& source, ReflectionScreen& screen, const PartRunner& runner,
                                int threads, HklReading* given) {
  std::optional<HklReading> own;
  HklReading& reading = given ? *given : own.emplace(source.name(), HklReadOptions{});
  if (!runner || threads <= 1) {
    read_one_by_one(source, screen, reading);
    return;
  }
  // Each round decodes and screens a block of lines in parts side by side (screen_part), while one part
  // reads the next block (the source goes on from where it stood); the parts join the reading after the
  // round, with the weak records' own intensities (join_block).
  constexpr std::size_t block_lines = formatted_block_lines;
  constexpr std::size_t first_lines = 2048;  // the block read before the rounds, on the calling thread alone
  constexpr std::size_t part_lines = 512;
  // The lines being screened and those being read, in turn, and what the round leaves of them. Their
  // storage is taken at once, in one piece in huge pages: fresh small pages cost more than the reading of
  // what they hold. Longer lines than most take more from the heap.
  constexpr std::size_t line_bytes = 40;
  const ReadingStorage storage;
  std::pmr::monotonic_buffer_resource memory(storage.bytes, ReadingStorage::size);
  std::array<fortio::LineBlock, 2> blocks{fortio::LineBlock(&memory), fortio::LineBlock(&memory)};
  for (fortio::LineBlock& b : blocks) b.reserve(block_lines, block_lines * line_bytes);
  LineLeft* const left = static_cast<LineLeft*>(memory.allocate(block_lines * sizeof(LineLeft), alignof(LineLeft)));
  std::size_t at = 0;  // the block screened this round
  bool more = false;   // lines in the source after those read
  std::exception_ptr failed;
  const auto read_block = [&](fortio::LineBlock& block, std::size_t lines) {
    try {
      more = source.next_lines(block, lines);
    } catch (...) {
      // The lines before the failure are read; the failure counts once they have been, unless they close
      // the data.
      failed = std::current_exception();
      more = false;
    }
  };
  // Room for the accepted reflections of every part, taken at once.
  std::vector<ReadingPart> parts(static_cast<std::size_t>(4 * threads));
  for (ReadingPart& part : parts) part.screened.accepted.reserve(block_lines / parts.size() + 1);
  std::vector<std::size_t> starts;  // the first line of each part
  starts.reserve(parts.size());
  bool closed = false;
  read_block(blocks[0], first_lines);
  bool first_round = true;
  for (bool to_screen = true; to_screen;) {
    // A block read while the one before it closes the data is never used.
    const bool to_read = more;
    const fortio::LineBlock& lines = blocks[at];
    const std::size_t n = lines.size();
    const int screen_parts = static_cast<int>(std::clamp<std::size_t>(n / part_lines, 1, parts.size()));
    const auto from = [&](int p) { return n * static_cast<std::size_t>(p) / static_cast<std::size_t>(screen_parts); };
    for (int p = 0; p < screen_parts; ++p)
      parts[static_cast<std::size_t>(p)].screened.accepted.reserve(from(p + 1) - from(p));
    const int read_parts = to_read ? 1 : 0;
    // In the first round, while the threads start, parts take the pages of the accepted reflections to
    // come, which the calling thread would otherwise fault in alone as they join: a huge page each, as the
    // system clears a huge page where it is first touched, which takes milliseconds on a virtual machine;
    // the first part also those of the parts that have no lines in this round.
    constexpr std::uintptr_t huge = huge_pages::huge_page;
    std::uintptr_t touch_from = 0, touch_to = 0;
    int touch_parts = 0;
    if (first_round) {
      const LargeVector<ScreenedReflection>& list = screen.accepted();
      touch_from = reinterpret_cast<std::uintptr_t>(list.data() + list.size());
      touch_to = reinterpret_cast<std::uintptr_t>(list.data() + list.capacity());
      touch_parts = touch_to > touch_from ? static_cast<int>((touch_to - 1) / huge - touch_from / huge + 1) : 1;
    }
    first_round = false;
    runner(read_parts + touch_parts + screen_parts, [&](int p) {
      if (p < read_parts) {
        read_block(blocks[1 - at], block_lines);
        return;
      }
      p -= read_parts;
      if (p < touch_parts) {
        const std::uintptr_t page = touch_from / huge + static_cast<std::uintptr_t>(p);
        const std::uintptr_t begin = std::max(touch_from, page * huge), end = std::min(touch_to, (page + 1) * huge);
        if (end > begin) huge_pages::touch(reinterpret_cast<void*>(begin), end - begin);
        if (p == 0)
          for (std::size_t q = static_cast<std::size_t>(screen_parts); q < parts.size(); ++q) {
            LargeVector<ScreenedReflection>& list = parts[q].screened.accepted;
            huge_pages::touch(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(ScreenedReflection));
          }
        return;
      }
      p -= touch_parts;
      screen_part(lines, from(p), from(p + 1), reading.options(), screen, left, parts[static_cast<std::size_t>(p)]);
    });
    starts.clear();
    for (int p = 0; p < screen_parts; ++p) starts.push_back(from(p));
    join_block(lines, left, starts, parts, screen, closed, reading);
    // The block read this round is screened in the next, unless the data have closed.
    to_screen = to_read && !closed;
    at = 1 - at;
  }
  if (failed && !closed) std::rethrow_exception(failed);
  reading.finish(closed);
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
