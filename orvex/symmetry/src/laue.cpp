/*
 * Merges equivalent reflections under each Laue class and picks the highest class that the
 * agreement of their intensities supports. LAUE loads the reflections and calls list_laue_merges,
 * which runs LaueMerger for each code and stores the figures in LAUE_RESULTS; the functions that
 * choose a class read them from there. A merge gives each reflection the largest packed key among
 * its symmetry images, sorts by that key and compares the intensities within each run of equal
 * keys. One code indexes the names, the operations and the results; codes 15 and 16 are extra
 * settings that are listed but not stored or chosen.
 */
#include "orvex/symmetry/laue.hpp"

#include "orvex/symmetry/assign_cell.hpp"
#include "orvex/symmetry/centring.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/jobs.hpp"

#include "fortio/format.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <utility>

namespace orvex {

// The index is the Laue code, with an empty entry 0. Names are padded to ten characters so that
// the listing columns line up; comparisons trim them first.
const std::array<std::string_view, laue_class_count + 1> LAUE_CLASS_TABLE = {
    "",           "-1        ", "2/m       ", "mmm       ", "4/m       ", "4/mmm     ", "-3(rhomb) ", "-3m(rhomb)",
    "-3(hex)   ", "-3m1(hex) ", "-31m(hex) ", "6/m       ", "6/mmm     ", "m-3       ", "m-3m      "};

LaueResults LAUE_RESULTS;

namespace {

using xtalmath::SymOp;

// An image written as three signed index letters, "k i -l"; i stands for -h-k. Image index r is
// (h, k, l) times column r of the rotation.
SymOp operation_of(std::string_view image) {
  // For "k i -l" the columns become k, -h-k and -l, so reflection 1 2 3 goes to 2 -3 -3.
  SymOp op;
  op.rot = {};
  std::size_t column = 0;
  int sign = 1;
  for (char c : image) {
    if (c == ' ') continue;
    if (c == '-') {
      sign = -1;
      continue;
    }
    switch (c) {
    case 'h': op.rot[0][column] = sign; break;
    case 'k': op.rot[1][column] = sign; break;
    case 'l': op.rot[2][column] = sign; break;
    case 'i':
      op.rot[0][column] = -sign;
      op.rot[1][column] = -sign;
      break;
    default: throw std::logic_error("bad Laue image");
    }
    // A minus sign holds for one letter only.
    sign = 1;
    ++column;
  }
  return op;
}

SymOp negated(SymOp op) {
  for (auto& row : op.rot)
    for (int& v : row) v = -v;
  return op;
}

// Image index r times s_r.
SymOp with_signs(SymOp op, int s1, int s2, int s3) {
  for (auto& row : op.rot) {
    row[0] *= s1;
    row[1] *= s2;
    row[2] *= s3;
  }
  return op;
}

// Adding the negative of each image is what merges Friedel pairs in every class built here, so the
// lists name just one image of each such pair.
void add_with_negatives(std::vector<SymOp>& ops, std::initializer_list<std::string_view> images) {
  for (auto image : images) {
    ops.push_back(operation_of(image));
    ops.push_back(negated(operation_of(image)));
  }
}

// For classes in which each index may change sign by itself: eight operations per image, so 8 for
// mmm from one image and 48 for m-3m from six.
void add_all_signs(std::vector<SymOp>& ops, std::initializer_list<std::string_view> images) {
  for (auto image : images)
    for (int s1 : {1, -1})
      for (int s2 : {1, -1})
        for (int s3 : {1, -1}) ops.push_back(with_signs(operation_of(image), s1, s2, s3));
}

// Pairs of the first two indices with both signs of the pair and both signs of l (the hexagonal
// classes with a six-fold axis).
void add_pairs(std::vector<SymOp>& ops, std::initializer_list<std::string_view> pairs) {
  // Both indices of the pair take the same sign, since on hexagonal axes changing one alone is no
  // symmetry. Four operations come from each pair: 12 for 6/m, 24 for 6/mmm.
  for (auto pair : pairs) {
    const std::string image = std::string(pair) + " l";
    for (int s : {1, -1})
      for (int sl : {1, -1}) ops.push_back(with_signs(operation_of(image), s, s, sl));
  }
}

// Each set has to be a complete group without repeats. If an operation were left out, two
// equivalent reflections could end with different largest images and would not merge;
// laue_class_contains also relies on the sizes of the sets.
std::array<std::vector<SymOp>, laue_setting_count + 1> make_operations() {
  std::array<std::vector<SymOp>, laue_setting_count + 1> t;
  const std::initializer_list<std::string_view> perms = {"h k l", "k l h", "l h k", "k h l", "h l k", "l k h"};
  add_with_negatives(t[1], {"h k l"});
  add_with_negatives(t[2], {"h k l", "-h k -l"});
  add_all_signs(t[3], {"h k l"});
  add_with_negatives(t[4], {"h k l", "-h -k l", "-k h l", "k -h l"});
  add_all_signs(t[5], {"h k l", "k h l"});
  add_with_negatives(t[6], {"h k l", "l h k", "k l h"});
  add_with_negatives(t[7], perms);
  add_with_negatives(t[8], {"h k l", "k i l", "i h l"});
  add_with_negatives(t[9], {"h k l", "k i l", "i h l", "k h -l", "h i -l", "i k -l"});
  add_with_negatives(t[10], {"h k l", "k i l", "i h l", "k h l", "h i l", "i k l"});
  add_pairs(t[11], {"h k", "k i", "i h"});
  add_pairs(t[12], {"h k", "k i", "i h", "k h", "h i", "i k"});
  add_all_signs(t[13], {"h k l", "l h k", "k l h"});
  add_all_signs(t[14], perms);
  // Code 2 has the two-fold axis of 2/m along b; these two settings have it along a and along c.
  add_with_negatives(t[15], {"h k l", "h -k -l"});
  add_with_negatives(t[16], {"h k l", "-h -k l"});
  return t;
}

// Built on the first call, so it does not depend on the order in which globals of other sources
// are initialised. The spans given out by laue_operations stay valid because the table is never
// changed.
const std::array<std::vector<SymOp>, laue_setting_count + 1>& operations_table() {
  static const auto table = make_operations();
  return table;
}

void check_code(int code) {
  if (code < 1 || code > laue_setting_count) throw std::out_of_range("Laue code " + std::to_string(code));
}

// SymOp::apply_to_hkl written out where the hot loops can inline it.
inline HklKey image_key(const SymOp& op, int h, int k, int l) {
  const SymOp::Rot& r = op.rot;
  return pack_hkl(h * r[0][0] + k * r[1][0] + l * r[2][0], h * r[0][1] + k * r[1][1] + l * r[2][1],
                  h * r[0][2] + k * r[1][2] + l * r[2][2]);
}

}  // namespace

// An unknown code gives an empty name here, where laue_operations throws.
std::string_view laue_setting_name(int code) {
  if (code >= 1 && code <= laue_class_count)
    return xtalmath::trim_right(LAUE_CLASS_TABLE[static_cast<std::size_t>(code)]);
  if (code == 15) return "2/m 1 1";
  if (code == 16) return "1 1 2/m";
  return {};
}

// Trailing blanks are ignored on both sides, so a padded symbol from F_GETLAUESYMBOL can be looked
// up. The extra settings are not searched: "2/m 1 1" gives 0, as a blank name does.
int laue_code_of(std::string_view name) {
  const std::string_view wanted = xtalmath::trim_right(name);
  for (int c = 1; c <= laue_class_count; ++c)
    if (xtalmath::trim_right(LAUE_CLASS_TABLE[static_cast<std::size_t>(c)]) == wanted && !wanted.empty()) return c;
  return 0;
}

std::span<const SymOp> laue_operations(int code) {
  check_code(code);
  return operations_table()[static_cast<std::size_t>(code)];
}

HklKey VM(const std::array<int, 3>& hkl, const SymOp& op) { return image_key(op, hkl[0], hkl[1], hkl[2]); }

// Equivalent reflections have the same set of images and so the same largest key. Under code 1,
// both 1 2 3 and -1 -2 -3 choose between the same two keys.
HklKey reduced_key(int code, int h, int k, int l) {
  HklKey best = std::numeric_limits<HklKey>::min();
  for (const auto& op : laue_operations(code)) best = std::max(best, image_key(op, h, k, l));
  return best;
}

// The entries in order of reduced key by a least-significant-digit radix sort: each pass is stable and
// the keys start in list order, so list order stays within a key, as a comparison sort on (key, index)
// would leave it. The keys are made dense first (each index counted from its smallest value in the data),
// which for real data leaves two passes of 11 bits where the 63-bit packed key would need six.
void LaueMerger::sort_entries() {
  const std::size_t n = reduced_.size();
  constexpr HklKey field = (HklKey{1} << hkl_key_bits) - 1;
  // Field 0 is the topmost index of the packed key. Only differences from the smallest value are
  // used later, so an offset added in packing cancels out.
  const auto index_of = [](HklKey key, int f) { return (key >> (hkl_key_bits * (2 - f))) & field; };
  std::array<HklKey, 3> low{field, field, field}, high{0, 0, 0};
  for (const HklKey key : reduced_)
    for (int f = 0; f < 3; ++f) {
      low[f] = std::min(low[f], index_of(key, f));
      high[f] = std::max(high[f], index_of(key, f));
    }
  const auto extent = [&](int f) { return static_cast<std::uint64_t>(high[f] - low[f] + 1); };
  keyed_.resize(n);
  spare_.resize(n);
  std::uint64_t largest = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const auto part = [&](int f) { return static_cast<std::uint64_t>(index_of(reduced_[j], f) - low[f]); };
    // A mixed-radix number that keeps the order of the packed keys, because each part is below its
    // extent. With extents 21, 21 and 31, the parts 2, 3 and 4 give (2 * 21 + 3) * 31 + 4 = 1399.
    const std::uint64_t key = (part(0) * extent(1) + part(1)) * extent(2) + part(2);
    keyed_[j] = Keyed{key, static_cast<std::int32_t>(j)};
    largest = std::max(largest, key);
  }

  constexpr int digit_bits = 11;
  constexpr std::uint64_t digit_mask = (std::uint64_t{1} << digit_bits) - 1;
  std::array<std::uint32_t, digit_mask + 1> start;
  // Only the bits in use are sorted: a largest key of 1399 needs 11 bits and one pass. If all the
  // keys are equal, or there are none, no pass runs and list order stands.
  const int key_bits = static_cast<int>(std::bit_width(largest));
  for (int shift = 0; shift < key_bits; shift += digit_bits) {
    start.fill(0);
    for (const Keyed& x : keyed_) ++start[(x.key >> shift) & digit_mask];
    std::uint32_t next = 0;
    // Turns the counts into first positions: counts 3, 0, 2 become 0, 3, 3.
    for (std::uint32_t& s : start) next += std::exchange(s, next);
    // Reading in order and filling each digit's places upwards is what makes the pass stable;
    // later passes depend on it to keep the order of the lower digits.
    for (const Keyed& x : keyed_) spare_[start[(x.key >> shift) & digit_mask]++] = x;
    keyed_.swap(spare_);
  }
  // The dense key served the sorting alone. The entries get the full packed key back, which merge
  // compares and LAUE_SUB1 stores.
  entries_.resize(n);
  for (std::size_t j = 0; j < n; ++j)
    entries_[j] = Entry{reduced_[static_cast<std::size_t>(keyed_[j].index)], keyed_[j].index};
}

// The sorted entries stay in the merger until the next merge, and LAUE_SUB1 reads them through
// sorted(). `groups` may be null; if given, it receives the members of each group of two or more.
LaueMerge LaueMerger::merge(int code, const ReflectionSpan& r, const std::function<void(std::string_view)>* groups) {
  const auto ops = laue_operations(code);
  const std::size_t n = r.size();
  reduced_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const int h = r.h[j], k = r.k[j], l = r.l[j];
    HklKey best = std::numeric_limits<HklKey>::min();
    for (const auto& op : ops) best = std::max(best, image_key(op, h, k, l));
    reduced_[j] = best;
  }
  // Has to come before the grouping, which finds equivalents only as neighbours with equal keys.
  sort_entries();

  static const fortio::Format count_line("(/,\" Number of equivalents =\",I4)");
  static const fortio::Format member_line("(3I5,F10.2)");

  LaueMerge m;
  float sum_dev = 0.0f, sum_weighted = 0.0f, sum_i = 0.0f;
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start + 1;
    while (end < n && entries_[end].reduced == entries_[start].reduced) ++end;
    const std::size_t members = end - start;
    // A reflection measured once has no deviation to add, and its n - 1 would make the redundancy
    // factor divide by zero.
    if (members >= 2) {
      if (groups && *groups) {
        text_.clear();
        fortio::write(text_, count_line, static_cast<int>(members));
        AssignListing::send(*groups, text_);
        for (std::size_t j = start; j < end; ++j) {
          const auto e = static_cast<std::size_t>(entries_[j].index);
          text_.clear();
          fortio::write(text_, member_line, r.h[e], r.k[e], r.l[e], static_cast<double>(r.intensity[e]));
          (*groups)(text_);
        }
      }
      float group_sum = 0.0f;
      for (std::size_t j = start; j < end; ++j) group_sum += r.intensity[static_cast<std::size_t>(entries_[j].index)];
      const float fn = static_cast<float>(members);
      const float mean = group_sum / fn;
      float dev = 0.0f;
      for (std::size_t j = start; j < end; ++j)
        dev += std::abs(r.intensity[static_cast<std::size_t>(entries_[j].index)] - mean);
      sum_dev += dev;
      sum_i += group_sum;
      // Intensities 90 and 110 have mean 100 and deviations summing to 20, so R(int) is 20 / 200 =
      // 0.1; the factor sqrt(2 / 1) raises R1 to 0.141.
      sum_weighted += std::sqrt(fn / (fn - 1.0f)) * dev;
      m.nobs += static_cast<int>(members);
      m.nind += 1;
    }
    start = end;
  }
  // With a sum near zero or negative the ratios mean nothing, so both keep their starting values
  // while the counts are still returned.
  if (sum_i > 1e-6f) {
    m.rint = sum_dev / sum_i;
    m.r1 = sum_weighted / sum_i;
  }
  return m;
}

// The merger is static, so its buffers are reused from call to call and shared by all callers. A
// listing is written only if `list` is not 0 and find_unit returns a stream for the unit.
void LAUE_SUB1(int code, float& rint, float& r1, int& nobs, int& nind, int list, int unit) {
  static LaueMerger merger;
  ReflectionList& rl = REFLECTION_LIST;
  const ReflectionSpan r = entries_of(rl);
  std::function<void(std::string_view)> to_unit;
  if (list != 0) {
    if (std::fstream* f = find_unit(unit)) to_unit = [f](std::string_view line) { *f << line << '\n'; };
  }
  const LaueMerge m = merger.merge(code, r, to_unit ? &to_unit : nullptr);
  rint = m.rint;
  r1 = m.r1;
  nobs = m.nobs;
  nind = m.nind;
  const auto sorted = merger.sorted();
  // Here j is the place in sorted order and e the place in the list as read. Results go to
  // separate arrays, so the list itself keeps its order for a merge under another code.
  for (std::size_t j = 0; j < sorted.size(); ++j) {
    const auto e = static_cast<std::size_t>(sorted[j].index);
    rl.key_measured[j] = pack_hkl(rl.h[e], rl.k[e], rl.l[e]);
    rl.key_reduced[j] = sorted[j].reduced;
    rl.sorted_intensity[j] = rl.intensity[e];
    rl.sorted_sigma[j] = rl.sigma[e];
  }
}

// Without observations on both sides, or without a positive R1 for the Friedel pairs, there is
// nothing to measure against and the answer is no.
bool agrees_as_well_as_friedel_pairs(const LaueMerge& klass, const LaueMerge& friedel) {
  if (klass.nobs == 0 || friedel.nobs == 0 || !(friedel.r1 > 0.0f)) return false;
  return klass.r1 <= friedel_r1_margin * friedel.r1;
}

bool acceptable_laue_class(const LaueResults& results, int code) {
  const auto c = static_cast<std::size_t>(code);
  const float r = results.rint[c];
  // An R(int) of exactly 0 does not pass here. What fails this test can still be accepted by
  // comparison with code 1, the merge of Friedel pairs alone, which allows for data that are weak
  // throughout.
  if (r > 0.0f && r < 0.1f) return true;
  if (code < 1 || code > laue_class_count) return false;
  const LaueMerge klass{results.rint[c], results.r1[c], results.nobs[c], 0};
  const LaueMerge friedel{results.rint[1], results.r1[1], results.nobs[1], 0};
  return agrees_as_well_as_friedel_pairs(klass, friedel);
}

// True only for a strictly larger group on the same axes, as the matrices themselves are compared:
// 4/mmm contains mmm, but m-3m does not contain -3(hex).
bool laue_class_contains(int big, int small) {
  if (big == small || big < 1 || small < 1 || big > laue_setting_count || small > laue_setting_count) return false;
  const auto large = laue_operations(big), sub = laue_operations(small);
  if (large.size() <= sub.size()) return false;
  return std::all_of(sub.begin(), sub.end(),
                     [&](const SymOp& op) { return std::find(large.begin(), large.end(), op) != large.end(); });
}

int highest_acceptable_laue_code(const LaueResults& results) {
  for (int c = laue_class_count; c >= 1; --c)
    if (acceptable_laue_class(results, c)) return c;
  return 1;
}

// Classes that belong to other axes than those of the starting class are passed over. From 12 the
// order is 12 to 8, then 2 and 1; from 14 it is 14, 13, then 7 down to 1. A starting code outside
// the classes is first brought into range.
int highest_acceptable_laue_code(const LaueResults& results, int from_code) {
  from_code = std::clamp(from_code, 1, laue_class_count);
  for (int c = from_code; c >= 1; --c) {
    if (from_code == 14 && c >= 8 && c <= 12) continue;
    if (from_code == 12 && c >= 3 && c <= 7) continue;
    if (acceptable_laue_class(results, c)) return c;
  }
  return 1;
}

void list_laue_merges(const ReflectionSpan& reflections, LaueMerger& merger, LaueResults& results,
                      const AssignListing& out) {
  out.both("");
  out.both(" R(int) values for merging under all Laue symmetries :");
  out.both("   R(int)  = Sum [|(F2(obs)- F2(mean)|] / Sum [F2(obs)]");
  out.both("   Friedel pairs are always merged.");
  out.both("   N(obs) & N(ind) only include those reflections with 2 or more observations");
  out.both("   R1 includes redundancy factor n/(n-1) and may be up to 1.414  times greater than R(int)");
  static const fortio::Format header(
      "(/,1X,\"Laue class\",5X,\"R(int)\",4X,\"N(obs)\",4X,\"N(ind)\",7X,\"R1\",7X,\"<n>\")");
  out.both(fortio::formatted(header));

  static const fortio::Format row("(2X,A,F10.3,2I10,2F10.3)");
  static const fortio::Format none("(2X,A,7X,4(A,9X),A,5X,A)");
  static const fortio::Format extra_row("(2X,A,4X,F9.3,2I10,2F10.3)");
  static const fortio::Format extra_none("(2X,A,11X,4(A,9X),A,5X,A)");
  for (int code = 1; code <= laue_setting_count; ++code) {
    if (code == 15) out.both(" ");
    const LaueMerge m = merger.merge(code, reflections);
    const bool extra = code > laue_class_count;
    // The extra settings stay out of the results, from which the class is chosen.
    if (!extra) {
      results.rint[static_cast<std::size_t>(code)] = m.rint;
      results.nobs[static_cast<std::size_t>(code)] = m.nobs;
      results.r1[static_cast<std::size_t>(code)] = m.r1;
    }
    const std::string name =
        extra ? std::string(laue_setting_name(code)) : std::string(LAUE_CLASS_TABLE[static_cast<std::size_t>(code)]);
    // No group had two members, so nind is 0 as well and the mean redundancy below could not be
    // formed.
    if (m.nobs == 0) {
      out.both(fortio::formatted(extra ? extra_none : none, name, "-", "-", "-", "-", "-", " <<< no equivalents"));
    } else {
      const double mean_n = static_cast<double>(static_cast<float>(m.nobs) / static_cast<float>(m.nind));
      out.both(fortio::formatted(extra ? extra_row : row, name, static_cast<double>(m.rint), m.nobs, m.nind,
                                 static_cast<double>(m.r1), mean_n));
    }
  }
  static const fortio::Format highest("(/,\"  Highest diffraction symmetry with reasonable R(int) = \",A)");
  // Needs the finished loop: the choice starts at the highest code and may compare it with the
  // figures of code 1.
  const int code = highest_acceptable_laue_code(results);
  out.both(fortio::formatted(highest, std::string(LAUE_CLASS_TABLE[static_cast<std::size_t>(code)])));
  list_weak_data_note(results, code, out);
}

void list_weak_data_note(const LaueResults& results, int code, const AssignListing& out) {
  const float r = results.rint[static_cast<std::size_t>(code)];
  // Silent for code 1, the fallback, and for a class that passed on R(int) itself, so the note
  // marks only those accepted by the Friedel comparison.
  if (code <= 1 || (r > 0.0f && r < 0.1f)) return;
  // The limits are written out in the text, so a change to friedel_r1_margin or to the 0.1 of
  // acceptable_laue_class has to be made here too.
  out.both("  (weak data: its R(int) is above 0.10, but its R1 is within 25 % of the R1 of the Friedel pairs)");
}

void list_metric_laue_class(const LaueResults& results, const AssignListing& out) {
  static const fortio::Format line("(\"  Highest diffraction symmetry compatible with cell metrics  = \",A)");
  const int code = highest_acceptable_laue_code(results, results.metric_code);
  out.both(fortio::formatted(line, std::string(LAUE_CLASS_TABLE[static_cast<std::size_t>(code)])));
  list_weak_data_note(results, code, out);
  out.both("");
}

void LAUE(int& status, const AssignControlPanel& panel) {
  status = 0;
  static LaueMerger merger;
  static const AssignListing window_only{[](std::string_view l) { write_to_job_window(l); }, {}};
  const AssignListing& out = LAUE_RESULTS.listing ? *LAUE_RESULTS.listing : window_only;
  const bool automatic = JOB_CONTROL.automatic_run != 0;
  const std::string name = xtalmath::SHORTNAME(FILE_NAME_TABLE[file_slot::current_reflection_file]);

  if (automatic)
    load_current_reflection_list();
  else
    READREFLECTIONFILE();
  // Status stays 0 here, so an empty list is not told apart by status from a normal end.
  if (REFLECTION_LIST.count <= 0) {
    out.window(" No reflections in file " + name);
    return;
  }

  static const fortio::Format read_line("(/,I6,A,1X,A,1X,A,F8.2)");
  const std::string line = fortio::formatted(read_line, REFLECTION_LIST.count, " reflections read from file", name,
                                             " Mean I/sig(I)  = ", static_cast<double>(REFLECTION_LIST.mean_isigma));
  if (automatic)
    out.file(line);
  else
    out.both(line);

  if (!automatic) LATTICE_EXCEPTIONS();

  list_laue_merges(entries_of(REFLECTION_LIST), merger, LAUE_RESULTS, out);

  // Called once the merges have filled LAUE_RESULTS and before the metric line, which reads
  // metric_code from it. Status 1 ends the step without that line.
  GETLAUEINFO(status, panel);
  if (status == 1) return;
  list_metric_laue_class(LAUE_RESULTS, out);
}

std::string F_GETLAUESYMBOL(int number) {
  // The sign selects the axes and matters only for the trigonal numbers 143 to 167: 166 gives
  // -3m1(hex), -166 gives -3m(rhomb).
  const int n = std::abs(number);
  const bool rhombohedral = number < 0;
  std::string_view name;
  if (n <= 2)
    name = "-1";
  else if (n <= 15)
    name = "2/m";
  else if (n <= 74)
    name = "mmm";
  else if (n <= 88)
    name = "4/m";
  else if (n <= 142)
    name = "4/mmm";
  else if (n <= 148)
    name = rhombohedral ? "-3(rhomb)" : "-3(hex)";
  else if (n <= 167) {
    // Among 149 to 167 the even numbers other than 162 are -3m1, and so are the four odd ones
    // named here; the rest, such as 149 and 163, are -31m.
    if (rhombohedral)
      name = "-3m(rhomb)";
    else if (n != 162 && (n % 2 == 0 || n == 155 || n == 161 || n == 165 || n == 167))
      name = "-3m1(hex)";
    else
      name = "-31m(hex)";
  } else if (n <= 176)
    name = "6/m";
  else if (n <= 194)
    name = "6/mmm";
  else if (n <= 206)
    name = "m-3";
  else
    name = "m-3m";
  // Ten characters, the width of the LAUE_CLASS_TABLE entries.
  return xtalmath::padded(name, 10);
}

}  // namespace orvex
