// Sort and merge of reflection data: the Shell sort, the integer symmetry and absence tests, the
// external sort of observations through a scratch file, and the merge of one reflection file.
#include "orvex/reflections/sort_merge.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <sstream>
#include <stdexcept>

#include "fortio/edit.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "sort_merge_text.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace fs = std::filesystem;

void SORT_SORT(std::span<float> a, std::span<float> b, std::span<std::int32_t> key, std::span<std::int32_t> c, int n) {
  if (n <= 1) return;
  int m = 4;
  while (m < n) m *= 2;
  int gap = std::min(3 * m / 4 - 1, n);
  do {
    gap /= 2;
    if (gap < 1) break;
    for (int i = 0; i < n - gap; ++i) {
      if (key[i + gap] >= key[i]) continue;
      const std::int32_t tk = key[i + gap], tc = c[i + gap];
      const float ta = a[i + gap], tb = b[i + gap];
      int j = i;
      while (j >= 0 && key[j] > tk) {
        key[j + gap] = key[j];
        a[j + gap] = a[j];
        b[j + gap] = b[j];
        c[j + gap] = c[j];
        j -= gap;
      }
      key[j + gap] = tk;
      a[j + gap] = ta;
      b[j + gap] = tb;
      c[j + gap] = tc;
    }
  } while (gap > 1);
}

void SORT_CRDOUT(std::string& line, int& position, double c1, double c2, double c3, double t) {
  std::string text;
  if (std::abs(t) > 0) {
    const long n = std::lround(t * 12);
    for (int d : {6, 4, 3, 2, 1}) {
      if (n % d != 0) continue;
      text += fortio::formatted(fortio::Format("(I2,'/',I1)"), n / d, 12 / d);
      break;
    }
  }
  const double c[3] = {c1, c2, c3};
  for (int j = 0; j < 3; ++j) {
    if (c[j] == 0) continue;
    text += c[j] > 0 ? " + " : " - ";
    if (std::abs(c[j]) != 1) fortio::append(text, fortio::F(3, 1), std::abs(c[j]));
    text += static_cast<char>('X' + j);
  }
  const auto at = static_cast<std::size_t>(std::max(position, 1) - 1);
  if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
  line.replace(at, text.size(), text);
  position = static_cast<int>(at + text.size()) + 1;
}

bool build_merge_symmetry(const StructureModel& model, MergeSymmetry& s, std::string& error) {
  s = MergeSymmetry{};
  if (model.operator_count > sort_max_operators) {
    error = "The space group has " + std::to_string(model.operator_count) +
            " symmetry operators; the merge handles at most " + std::to_string(sort_max_operators);
    return false;
  }
  if (model.lattice_point_count < 1 || model.lattice_point_count > 4) {
    error = "The lattice has " + std::to_string(model.lattice_point_count) + " points; at most 4 are handled";
    return false;
  }
  s.operator_count = std::max(model.operator_count, 1);
  s.centrosymmetric = model.acentric != 1;
  std::vector<xtalmath::SymOp> all;
  for (int n = 0; n < s.operator_count; ++n) {
    const xtalmath::RealSymOp& op = model.operators[static_cast<std::size_t>(n)];
    xtalmath::SymOp exact;
    for (int i = 0; i < 3; ++i) {
      int slot = 0;
      for (int j = 0; j < 3; ++j) {
        const double r = op.r(i, j);
        exact.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = static_cast<int>(std::lround(r));
        if (std::abs(r) < 0.1 || slot > 1) continue;
        s.columns[static_cast<std::size_t>(n)][static_cast<std::size_t>(i)][static_cast<std::size_t>(slot++)] =
            std::lround(r) < 0 ? -(j + 1) : j + 1;
      }
    }
    // Every operation of the group: the operator with each lattice point, and its inverse when the
    // structure is centrosymmetric. A translation to the nearest 24th (a card's 0.3333 is 1/3).
    for (int p = 0; p < model.lattice_point_count; ++p)
      for (int c = 0; c < (s.centrosymmetric ? 2 : 1); ++c) {
        xtalmath::SymOp x = exact;
        for (std::size_t i = 0; i < 3; ++i) {
          const double t = op.tran[i] + model.lattice_translations[static_cast<std::size_t>(p)][i];
          x.tran[i] = static_cast<int>(std::lround(t * xtalmath::SymOp::DEN));
          if (c == 1) {
            x.tran[i] = -x.tran[i];
            for (int& v : x.rot[i]) v = -v;
          }
        }
        all.push_back(x);
      }
  }
  s.group.set_all_operations(all);
  switch (model.lattice_point_count) {
  case 1: s.lattice_letter = 'P'; break;
  case 3: s.lattice_letter = 'R'; break;
  case 4: s.lattice_letter = 'F'; break;
  default: {
    const auto& v = model.lattice_translations[1];
    s.lattice_letter = 'I';
    if (std::abs(v[0]) < 0.1) s.lattice_letter = 'A';
    if (std::abs(v[1]) < 0.1) s.lattice_letter = 'B';
    if (std::abs(v[2]) < 0.1) s.lattice_letter = 'C';
  }
  }
  return true;
}

Representative merge_representative(const MergeSymmetry& s, int h, int k, int l) {
  Representative r;
  const int hkl[3] = {h, k, l};
  const auto& centring = s.group.centring();
  for (std::size_t p = 1; p < centring.size(); ++p) {
    const auto& t = centring[p];
    if ((h * t[0] + k * t[1] + l * t[2]) % symkit::DEN != 0) r.absent = true;
  }
  const std::int32_t key0 = sort_key(h, k, l);
  std::int32_t best = key0;
  int fixed = 0;  // operators that leave h as it is or, centrosymmetric, take it to -h
  for (int n = 0; n < s.operator_count; ++n) {
    const auto& rows = s.columns[static_cast<std::size_t>(n)];
    int image[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      for (int c : rows[static_cast<std::size_t>(i)])
        if (c != 0) image[std::abs(c) - 1] += c > 0 ? hkl[i] : -hkl[i];
    const std::int32_t key = sort_key(image[0], image[1], image[2]);
    if (key == key0) ++fixed;
    best = std::max(best, key);
    if (s.centrosymmetric) {
      const std::int32_t opposite = friedel_key_sum - key;
      if (opposite == key0) ++fixed;
      best = std::max(best, opposite);
    }
  }
  // Only an operation besides the identity that fixes h can make it absent; most reflections have none.
  if (!r.absent && fixed > 1) r.absent = s.group.absent({h, k, l});
  r.key = best;
  return r;
}

// ---------------------------------------------------------------------------------------------------
// External sort

namespace {

// One scratch block as it lies in the file: bucket, entries used, then the four arrays of 47.
constexpr std::size_t block_words = 2 + 4 * sort_block_entries;
constexpr std::streamoff block_bytes = static_cast<std::streamoff>(block_words * 4);

struct Block {
  std::int32_t bucket = 0, used = 0;
  std::array<std::int32_t, sort_block_entries> key{}, serial{};
  std::array<float, sort_block_entries> f{}, sigma{};
};

void write_block(std::fstream& out, const Block& b, const fs::path& path) {
  out.write(reinterpret_cast<const char*>(&b.bucket), 4);
  out.write(reinterpret_cast<const char*>(&b.used), 4);
  out.write(reinterpret_cast<const char*>(b.key.data()), 4 * sort_block_entries);
  out.write(reinterpret_cast<const char*>(b.serial.data()), 4 * sort_block_entries);
  out.write(reinterpret_cast<const char*>(b.f.data()), 4 * sort_block_entries);
  out.write(reinterpret_cast<const char*>(b.sigma.data()), 4 * sort_block_entries);
  if (!out)
    // A stream keeps no reason of its own: the write that failed left the system's (ENOSPC on a full
    // disk) in errno.
    syskit::fail(errno != 0 ? errno : EIO, "write", path);
}

// Blocks a run reads at once in the merge: one seek and one read for each of them, where block by
// block every read would discard the stream's buffer and cost a seek of its own.
constexpr std::int64_t read_ahead_blocks = 32;

// Blocks first ... first + count - 1 of the scratch file into `blocks`; `raw` is the reused buffer.
void read_blocks(std::fstream& in, std::int64_t first, std::int64_t count, std::vector<Block>& blocks,
                 std::vector<char>& raw, const fs::path& path) {
  raw.resize(static_cast<std::size_t>(count * block_bytes));
  in.clear();
  in.seekg(first * block_bytes);
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  if (!in) syskit::fail(EIO, "read", path);
  blocks.resize(static_cast<std::size_t>(count));
  const char* p = raw.data();
  auto take = [&p](void* to, std::size_t bytes) {
    std::memcpy(to, p, bytes);
    p += bytes;
  };
  for (Block& b : blocks) {
    take(&b.bucket, 4);
    take(&b.used, 4);
    take(b.key.data(), 4 * sort_block_entries);
    take(b.serial.data(), 4 * sort_block_entries);
    take(b.f.data(), 4 * sort_block_entries);
    take(b.sigma.data(), 4 * sort_block_entries);
    if (b.used < 1 || b.used > sort_block_entries) syskit::fail(EIO, "read", path);
  }
}

}  // namespace

ObservationSorter::ObservationSorter(fs::path scratch, int capacity)
    : scratch_path_(std::move(scratch)), capacity_(std::max(capacity, 1)) {}

ObservationSorter::~ObservationSorter() {
  if (scratch_.is_open()) scratch_.close();
  if (!runs_.empty()) {
    std::error_code ec;
    fs::remove(scratch_path_, ec);
  }
}

void ObservationSorter::add(std::int32_t key, float f, float sigma) {
  const auto i = static_cast<std::size_t>(count_);
  // The load grows with the data up to the capacity: a small file takes no more room than it needs.
  if (i == key_.size()) {
    key_.emplace_back();
    serial_.emplace_back();
    f_.emplace_back();
    sigma_.emplace_back();
  }
  key_[i] = key;
  serial_[i] = static_cast<std::int32_t>(stored_total_);
  f_[i] = f;
  sigma_[i] = sigma;
  ++count_;
  ++stored_total_;
  if (count_ == capacity_) spill();
}

namespace {

// One load in (key, reading order): sorting on both at once puts the members of every group in the
// order they were read, so the merged values do not depend on how the data were split into runs.
// Reading numbers are unique, which makes the order total and the result unique.
void sorted_load(std::span<const float> f, std::span<const float> sigma, std::span<const std::int32_t> key,
                 std::span<const std::int32_t> serial, int n, std::vector<SortObservation>& data) {
  data.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = {key[i], serial[i], f[i], sigma[i]};
  std::sort(data.begin(), data.end(), [](const SortObservation& x, const SortObservation& y) {
    return x.key != y.key ? x.key < y.key : x.serial < y.serial;
  });
}

}  // namespace

void ObservationSorter::spill() {
  std::vector<SortObservation> data;
  sorted_load(f_, sigma_, key_, serial_, count_, data);
  if (!scratch_.is_open()) {
    scratch_.open(scratch_path_, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!scratch_.is_open()) syskit::fail_errno("open", scratch_path_);
  }
  scratch_.clear();
  scratch_.seekp(blocks_written_ * block_bytes);
  Run run{blocks_written_, 0};
  Block block;
  auto flush = [&] {
    if (block.used == 0) return;
    write_block(scratch_, block, scratch_path_);
    ++run.blocks;
    ++blocks_written_;
    block.used = 0;
  };
  for (const SortObservation& o : data) {
    const std::int32_t bucket = o.key / 65536;
    if (block.used > 0 && (bucket != block.bucket || block.used == sort_block_entries)) flush();
    block.bucket = bucket;
    const auto e = static_cast<std::size_t>(block.used++);
    block.key[e] = o.key;
    block.serial[e] = o.serial;
    block.f[e] = o.f;
    block.sigma[e] = o.sigma;
    if (bucket >= 1 && bucket <= 256) ++bucket_counts_[static_cast<std::size_t>(bucket)];
  }
  flush();
  if (run.blocks > 0) runs_.push_back(run);
  count_ = 0;
}

void ObservationSorter::merge_loaded(std::span<SortObservation> data,
                                     const std::function<void(std::span<const SortObservation>)>& group) {
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = start + 1;
    while (end < data.size() && data[end].key == data[start].key) ++end;
    group(data.subspan(start, end - start));
    start = end;
  }
}

void ObservationSorter::merge(const std::function<void(std::span<const SortObservation>)>& group) {
  if (runs_.empty()) {
    std::vector<SortObservation> data;
    sorted_load(f_, sigma_, key_, serial_, count_, data);
    count_ = 0;
    merge_loaded(data, group);
    return;
  }
  if (count_ > 0) spill();
  scratch_.flush();
  if (!scratch_) syskit::fail(errno != 0 ? errno : EIO, "write", scratch_path_);

  // Every run is sorted by (key, reading order); a few blocks of each are in memory at a time.
  struct Cursor {
    std::vector<Block> blocks;
    std::size_t current = 0;
    std::int64_t next_block = 0, end_block = 0;
    int pos = 0;
  };
  std::vector<Cursor> cursors(runs_.size());
  std::vector<char> raw;
  using Head = std::pair<std::pair<std::int32_t, std::int32_t>, std::size_t>;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  auto advance = [&](std::size_t r) {
    Cursor& c = cursors[r];
    if (c.current < c.blocks.size() && c.pos >= c.blocks[c.current].used) {
      ++c.current;
      c.pos = 0;
    }
    if (c.current >= c.blocks.size()) {
      if (c.next_block >= c.end_block) return;
      const std::int64_t n = std::min(read_ahead_blocks, c.end_block - c.next_block);
      read_blocks(scratch_, c.next_block, n, c.blocks, raw, scratch_path_);
      c.next_block += n;
      c.current = 0;
      c.pos = 0;
    }
    const Block& b = c.blocks[c.current];
    const auto p = static_cast<std::size_t>(c.pos);
    heads.push({{b.key[p], b.serial[p]}, r});
  };
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    cursors[r].next_block = runs_[r].first_block;
    cursors[r].end_block = runs_[r].first_block + runs_[r].blocks;
    advance(r);
  }
  std::vector<SortObservation> members;
  while (!heads.empty()) {
    const auto [top, r] = heads.top();
    heads.pop();
    if (!members.empty() && members.front().key != top.first) {
      group(members);
      members.clear();
    }
    Cursor& c = cursors[r];
    const Block& b = c.blocks[c.current];
    const auto p = static_cast<std::size_t>(c.pos++);
    members.push_back({b.key[p], b.serial[p], b.f[p], b.sigma[p]});
    advance(r);
  }
  if (!members.empty()) group(members);
  scratch_.close();
  std::error_code ec;
  fs::remove(scratch_path_, ec);
}

// ---------------------------------------------------------------------------------------------------
// SORT_MAIN

namespace {

// One operator as the listing shows it: its rows at columns 1, 11 and 21 of a 67-column line, in
// reflection letters (H, K, L) or coordinate letters.
std::string operator_line(const xtalmath::Mat3& rows, const xtalmath::Vec3& t, bool reflections) {
  std::string line(67, ' ');
  int position = 1;
  for (int i = 1; i <= 3; ++i) {
    position = 1 + 10 * (i - 1);
    SORT_CRDOUT(line, position, xtalmath::el(rows, i, 1), xtalmath::el(rows, i, 2), xtalmath::el(rows, i, 3),
                t[static_cast<std::size_t>(i - 1)]);
  }
  line.resize(static_cast<std::size_t>(std::min(position, 67)), ' ');
  if (reflections)
    for (char& c : line)
      if (c >= 'X' && c <= 'Z') c = "HKL"[c - 'X'];
  return fortio::formatted(fortio::Format("(7X,A)"), line);
}

// Text for both the output window and the listing file.
struct Echo {
  const SortListing& listing;
  void operator()(std::string_view text) const {
    detail::to_window(listing.window, text);
    detail::to_file(listing.file, text);
  }
};

// The heading: title, lattice, the equivalent positions and the reflections averaged with each other.
void list_merge_symmetry(const StructureModel& model, const MergeSymmetry& sym, const Echo& both) {
  using detail::records;
  const std::string title = xtalmath::padded(model.title, 72);
  detail::to_file(both.listing.file,
                  records(fortio::Format("(10X,'Sort and average reflections for ',/,10X,A,/)"), title));
  both(records(fortio::Format("(/,A1,' lattice; ',A3,'centrosymmetric unit cell',/)"),
               std::string(1, sym.lattice_letter), std::string(sym.centrosymmetric ? "   " : "non")));
  both(records(fortio::Format("(/,'Equivalent positions ')")));
  for (int n = 0; n < model.operator_count; ++n) {
    const xtalmath::RealSymOp& op = model.operators[static_cast<std::size_t>(n)];
    both(operator_line(op.rot, op.tran, false));
  }
  both(records(fortio::Format("(/,'Equivalent reflections to be averaged ')")));
  if (sym.centrosymmetric) both(records(fortio::Format("('together with their Friedel pairs ',/)")));
  for (int n = 0; n < model.operator_count; ++n) {
    const xtalmath::RealSymOp& op = model.operators[static_cast<std::size_t>(n)];
    xtalmath::Mat3 rows{};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) xtalmath::el(rows, i, j) = op.r(j - 1, i - 1);
    both(operator_line(rows, {0, 0, 0}, true));
  }
  both(records(fortio::Format("(//)")));
}

// Every record of the input into the sorter as a signed amplitude with its s.u., under the key of its
// representative; absences and what cannot be used are counted, strong absences listed.
// The input's line ends and what follows its end record, which the merged file keeps.
struct InputTail {
  std::string line_end = "\n";
  std::string after_end_record;
};

void read_observations(const StructureModel& model, const fs::path& input, const MergeSymmetry& sym,
                       const SortMergeOptions& options, ObservationSorter& sorter, SortMergeCounts& counts,
                       const Echo& both, InputTail& tail) {
  HklRecordReader in(input, {HklFields::batch});
  const fortio::Format absence_format("(3I4,' Fsq = ',F11.2,' Sig = ',F9.2,' is a systematic  absence')");
  HklRecord r;
  HklLine kind;
  while ((kind = in.next(r)) == HklLine::record) {
    refuse_twin_components(in,
                           "the symmetry equivalents of twin groups cannot be merged, so nothing was sorted or merged");
    if (r.intensity < 0) ++counts.negative;
    const int h = r.h, k = r.k, l = r.l;
    double intensity = r.intensity;
    const double sigma = r.sigma;
    int batch = r.batch;
    const double read_i = intensity, read_sigma = sigma;
    double scale = 1.0;
    if (options.batch_scales != 0) {
      if (intensity <= 0) intensity = 0.125 * sigma;
      if (batch < 1 || batch > 4) batch = 1;
      const double fvar = batch <= model.free_variable_count ? model.fvar(batch) : 1.0;
      if (fvar == 0) {
        ++counts.zero_scale;
      } else {
        scale = 1.0 / fvar;
      }
    }
    if (!sort_key_fits(h, k, l)) {
      ++counts.out_of_range;
      continue;
    }
    ++counts.read;
    const Representative rep = merge_representative(sym, h, k, l);
    if (rep.absent) {
      ++counts.absences;
      if (read_i >= options.factor * read_sigma) both(detail::records(absence_format, h, k, l, read_i, read_sigma));
      continue;
    }
    // Amplitudes keep the sign of the intensity, so that a weak reflection measured negative and
    // positive averages towards zero instead of towards its magnitude.
    const double root = std::sqrt(std::abs(intensity));
    const double f = scale * (intensity < 0 ? -root : root);
    // A sigma of zero (simulated or converted data) would give an infinite weight in the merge.
    const double sigma_i = std::abs(sigma) > 1e-6 ? std::abs(sigma) : 0.01;
    const double sigma_f = scale * sigma_i * 0.5 / std::max(root, 0.1);
    sorter.add(rep.key, static_cast<float>(f), static_cast<float>(sigma_f));
  }
  if (kind == HklLine::end_record && r.intensity < 0) ++counts.negative;
  counts.unreadable = in.refused().count();
  counts.left_out = in.refused().named();
  counts.blank_lines = in.reading().blank_lines();
  counts.notices = in.reading().notices();
  tail.line_end = in.line_end();
  if (kind == HklLine::end_record) {
    std::ostringstream rest;
    if (!in.copy_rest(rest)) syskit::fail(EIO, "read", input);
    tail.after_end_record = std::move(rest).str();
  }
}

// The merge of the sorted observations into `out`: weighted means, the discrepant groups listed, the
// unobserved left out on request, and R(merge).
void merge_observations(ObservationSorter& sorter, const SortMergeOptions& options, std::ostream& out,
                        RecordTally& tally, SortMergeCounts& counts, const Echo& both) {
  using detail::records;
  double sum_n = 0, sum_d = 0;
  const fortio::Format group_format(
      "(3I4,' mean Fobs=',F8.2,' esd= ',F6.2,' range esd= ',F6.2,' from ',I3,' measurements ')");
  const fortio::Format member_format("(4(9(2X,F6.1,F5.2),/))");
  std::vector<fortio::Value> member_values;
  sorter.merge([&](std::span<const SortObservation> g) {
    int h, k, l;
    sort_key_indices(g.front().key, h, k, l);
    double mean_f = g.front().f;
    double sigma = g.front().sigma;
    if (g.size() >= 2) {
      double sw = 0, swf = 0, swf2 = 0;
      for (const SortObservation& o : g) {
        const double w = 1.0 / (static_cast<double>(o.sigma) * o.sigma);
        sw += w;
        swf += w * o.f;
        swf2 += w * o.f * o.f;
      }
      mean_f = swf / sw;
      sigma = 1.0 / std::sqrt(sw);
      const auto n = static_cast<double>(g.size());
      ++counts.merged_groups;
      counts.merged_observations += static_cast<long>(g.size());
      sum_n += n * (sw * swf2 - swf * swf) / sw;
      sum_d += (n - 1) * swf2;
      if (sw * swf2 >= 1.04 * swf * swf) {
        const double range =
            std::abs(swf * swf) <= 1e-10 ? 0.0 : std::abs(mean_f) * std::sqrt(std::abs(sw * swf2 / (swf * swf) - 1));
        if (range >= 2 * sigma) {
          ++counts.discrepant;
          both(records(group_format, h, k, l, mean_f, sigma, range, static_cast<int>(g.size())));
          member_values.clear();
          for (const SortObservation& o : g) {
            member_values.emplace_back(static_cast<double>(o.f));
            member_values.emplace_back(static_cast<double>(o.sigma));
          }
          std::string text;
          fortio::write(text, member_format, member_values);
          both(text);
        }
      }
    }
    if (options.omit_unobserved != 0 && options.factor * sigma * 2 > mean_f) {
      ++counts.rejected;
      return;
    }
    const double intensity = mean_f * std::abs(mean_f);
    const double sigma_i = 2 * std::abs(mean_f) * sigma;
    tally.add(WRSHREF(out, h, k, l, static_cast<float>(intensity), static_cast<float>(sigma_i), 1));
  });
  counts.r_merge = sum_d > 1e-5 && counts.merged_groups > 0 ? std::sqrt(sum_n / sum_d) : 0.0;
}

// The summary of the run, with what was left out of the merge so that nothing disappears unseen.
std::string merge_summary(const SortMergeCounts& counts, const SortMergeOptions& options) {
  using detail::records;
  // The counts stand in fields of six that widen for a million reflections and more.
  const auto count = [](long n) { return fortio::widened(fortio::I(6), n); };
  const std::string summary = records(
      fortio::Format("(//,15X,'Summary of SORT-MERGE results ',/,1X,67('-'),/,1X,A,' reflections were read "
                     "from the input file',/,1X,A,' of these were systematic absences',/,1X,A,' reflections "
                     "were left for sorting and averaging',/,1X,A,' independent reflections were written to "
                     "the output file',/,1X,A,' reflections with negative Fsquared',//,1X,A,' independent "
                     "intensities less than ',F4.1,' sigma were rejected',/,8X,'at output stage',//,15X,'R(merge) "
                     "= ',F6.3,/,A,' observations were merged to get',A,' independent intensities',/,1X,67('-'))"),
      count(counts.read), count(counts.absences), count(counts.left), count(counts.written), count(counts.negative),
      count(counts.rejected), static_cast<double>(options.factor), counts.r_merge, count(counts.merged_observations),
      count(counts.merged_groups));
  std::string extra;
  const fortio::Format count_line("(1X,A,A)");
  auto note = [&](long n, std::string_view one, std::string_view more) {
    if (n > 0) {
      extra += '\n';
      extra += records(count_line, count(n), n == 1 ? one : more);
    }
  };
  // The blank lines are said once, by the reading's own note, which counts them.
  for (const std::string& line : counts.notices) extra += "\n " + line;
  for (const std::string& line : counts.left_out) extra += "\n " + line;
  note(counts.unreadable, " record that could not be used was skipped", " records that could not be used were skipped");
  note(counts.out_of_range, " reflection with indices outside -127 ... 127 was skipped",
       " reflections with indices outside -127 ... 127 were skipped");
  note(counts.not_written, " merged reflection too large for the record's columns was not written",
       " merged reflections too large for the record's columns were not written");
  note(counts.zero_scale, " reflection of a batch with a zero scale (FVAR) was merged unscaled",
       " reflections of batches with a zero scale (FVAR) were merged unscaled");
  return summary + extra;
}

}  // namespace

SortMergeCounts sort_merge_file(const StructureModel& model, const fs::path& input, const fs::path& output,
                                const fs::path& scratch, const SortMergeOptions& options, const SortListing& listing) {
  using detail::records;
  SortMergeCounts counts;
  MergeSymmetry sym;
  std::string error;
  if (!build_merge_symmetry(model, sym, error)) throw std::invalid_argument(error);
  const Echo both{listing};
  list_merge_symmetry(model, sym, both);

  ObservationSorter sorter(scratch, options.capacity);
  InputTail tail;
  read_observations(model, input, sym, options, sorter, counts, both, tail);
  counts.left = sorter.stored();
  both(records(fortio::Format("(/,10X,' Discrepancies during averaging')")));
  // Nothing to merge (no record read, or only absences): no file of an end record alone is made, which
  // could only take the place of the data.
  if (counts.left == 0) return counts;

  syskit::AtomicWriter file(output);
  // The merged file takes the place of the input: it keeps the input's line ends and notes.
  LineEndStream out(file, tail.line_end);
  RecordTally tally;
  merge_observations(sorter, options, out, tally, counts, both);
  counts.scratch_used = sorter.scratch_used();
  counts.written = tally.written();
  counts.not_written = tally.not_written();
  if (counts.discrepant == 0) both(records(fortio::Format("(/,20X,'none',/)")));

  const std::string summary = merge_summary(counts, options);
  detail::to_window(listing.window, summary);
  detail::to_file(listing.file, summary);

  const RecordStatus end = WRSHREF(out, 0, 0, 0, 0.0f, 0.0f, 0);
  if (end != RecordStatus::written || !tally.finish(out)) syskit::fail(errno != 0 ? errno : EIO, "write", output);
  file << tail.after_end_record;
  if (!file.flush()) syskit::fail(errno != 0 ? errno : EIO, "write", output);
  file.commit();
  detail::to_window(listing.window, records(fortio::Format("(/,15X,'*** Normal finish for SORT-MERGE ***')")));
  return counts;
}

}  // namespace orvex
