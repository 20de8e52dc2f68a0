/*
 * Keeps the E values of a reflection list in a table addressed by indices, and finds the
 * seminvariants of first rank. for_box sizes the table, FILLR writes E in thousandths for the
 * symmetry equivalents, and INDR, EQUIV and KSYM lead back to it. The sign of an entry is shared
 * state: MARK turns entries negative so that a family is used once, and finish_estimate must run
 * to restore them before the next start_estimate. FILL lists a reflection's equivalents, and
 * FILLIS packs the operators whose congruence can be solved.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "wkob92/seminv_tables.hpp"

namespace wkob92 {

namespace {

Indices row_times(const Indices& h, const IntMatrix& r) {
  Indices out{};
  for (std::size_t j = 0; j < 3; ++j) out[j] = h[0] * r[0][j] + h[1] * r[1][j] + h[2] * r[2][j];
  return out;
}

// Truncates and does not round: 1.2347 becomes 1234.
int thousandths(float e) { return static_cast<int>(1000.0f * e); }

}  // namespace

std::optional<ReflectionLookup> ReflectionLookup::for_box(const std::array<int, 3>& largest) {
  ReflectionLookup out;
  out.box_ = largest;
  const long a2 = 2L * largest[2] + 1;
  // These are the strides of a mixed-radix address: limits 2, 3, 4 give a2 = 9, a1 = 63 and amax =
  // 2 * 63 + 3 * 9 + 4 = 157. Half of index space is enough, as INDR folds h and -h together.
  const long a1 = (2L * largest[1] + 1) * a2;
  const long amax = largest[0] * a1 + largest[1] * a2 + largest[2];
  for (const int m : largest)
    if (m < 0 || m > largest_list_index) return std::nullopt;
  out.a1_ = static_cast<int>(a1);
  out.a2_ = static_cast<int>(a2);
  out.amax_ = static_cast<int>(amax);
  // -1000 stands for a reflection that is absent.
  out.table_.assign(static_cast<std::size_t>(amax) + 1, -1000);
  out.marked_.reserve(MARK_LIMIT);
  return out;
}

int ReflectionLookup::INDR(const Indices& h) const {
  if (std::abs(h[0]) > box_[0] || std::abs(h[1]) > box_[1] || std::abs(h[2]) > box_[2]) return -1;
  // Dividing out the sign of the first non-zero index gives h and -h one address of at least 1:
  // with limits 2, 3, 4, both (1, -2, 3) and (-1, 2, -3) give 48. The zero vector has no address.
  int s = 1;
  if (h[0] != 0)
    s = h[0] < 0 ? -1 : 1;
  else if (h[1] != 0)
    s = h[1] < 0 ? -1 : 1;
  else if (h[2] != 0)
    s = h[2] < 0 ? -1 : 1;
  else
    return -1;
  const int address = s * (h[0] * a1_ + h[1] * a2_ + h[2]);
  return address > amax_ ? -1 : address;
}

int ReflectionLookup::EQUIV(const Indices& h, const IntMatrix& r, Indices& hr) const {
  hr = row_times(h, r);
  return INDR(hr);
}

ReflectionLookup::Sum ReflectionLookup::KSYM(const Indices& a, const Indices& b) const {
  Sum s;
  s.address = INDR({a[0] + b[0], a[1] + b[1], a[2] + b[2]});
  if (s.address < 0) return s;
  // The absolute value reads a marked entry like an unmarked one. An absent reflection inside the
  // box comes out as E = 1 with weight 0.
  s.e = static_cast<float>(std::abs(entry(s.address))) / 1000.0f;
  s.w = s.e * s.e - 1.0f;
  return s;
}

void ReflectionLookup::FILLR(const std::vector<Reflection>& reflections, const std::vector<IntMatrix>& operators) {
  std::fill(table_.begin(), table_.end(), -1000);
  Indices hr{};
  for (const Reflection& r : reflections) {
    float e = r.key;
    // An entry of 0 could not carry the sign that MARK gives it, and an E of exactly 1 would have
    // weight 0 like an absent one, so they are stored as 10 and 999.
    if (e == 0.0f) e = 0.01f;
    if (e == 1.0f) e = 0.999f;
    for (const IntMatrix& op : operators) {
      const int a = EQUIV({r.hkl.h, r.hkl.k, r.hkl.l}, op, hr);
      if (a > 0) table_[static_cast<std::size_t>(a)] = thousandths(e);
    }
  }
}

void ReflectionLookup::start_estimate() {
  // This forgets the marks without restoring any sign.
  marked_.clear();
  overflow_ = false;
}

bool ReflectionLookup::MARK(const Indices& k, const std::vector<IntMatrix>& operators) {
  Indices hr{};
  for (const IntMatrix& op : operators) {
    const int a = EQUIV(k, op, hr);
    // Absent or already marked entries are passed over, so marking a family twice changes nothing
    // and takes no room.
    if (a <= 0 || table_[static_cast<std::size_t>(a)] <= 0) continue;
    if (marked_.size() >= static_cast<std::size_t>(MARK_LIMIT)) {
      // Entries marked before the limit was met stay in marked_, so finish_estimate restores them
      // too.
      overflow_ = true;
      return false;
    }
    table_[static_cast<std::size_t>(a)] = -table_[static_cast<std::size_t>(a)];
    marked_.push_back(a);
  }
  return true;
}

void ReflectionLookup::finish_estimate() {
  for (int a : marked_)
    if (table_[static_cast<std::size_t>(a)] < 1)
      table_[static_cast<std::size_t>(a)] = -table_[static_cast<std::size_t>(a)];
  marked_.clear();
}

SearchedReflection FILL(const Indices& h, float e, int code, int phase, const std::vector<IntMatrix>& operators,
                        bool centric) {
  SearchedReflection out;
  out.equivalents.reserve(operators.size());
  for (const IntMatrix& op : operators) {
    Indices hr = row_times(h, op);
    for (const Indices& earlier : out.equivalents)
      if (earlier == hr) {
        // The repeat keeps its place, so position still equals operator number. (1, 0, -2) becomes
        // (1001, 1000, 998), which unmarked undoes.
        for (int& v : hr) v += 1000;
        break;
      }
    out.equivalents.push_back(hr);
  }
  out.signed_e = thousandths(e);
  if (!centric && code != 1) out.signed_e = -out.signed_e;
  out.phase_word = static_cast<float>(1000 * code + phase);
  return out;
}

std::optional<FirstRankSeminvariant> FILLIS(const SymmetryData& symmetry, const SeminvariantAlgebra& algebra,
                                            const Indices& h, int serial, float e, int code, int phase,
                                            std::string* listing, int print_level, int recorded) {
  if (MODULO(symmetry, h) != 0) return std::nullopt;
  std::array<int, MATRICES_LIMIT> found{};
  int count = 0;
  for (const auto& cls : algebra.classes) {
    for (int k : cls) {
      if (k <= 0) continue;
      const auto ku = static_cast<std::size_t>(k - 1);
      const auto solved = DIOF(identity_minus_transpose(algebra.rotations[ku]), algebra.inverses[ku], h);
      if (!solved) continue;
      if (listing != nullptr && print_level > 2 && serial <= SEARCHED_LIMIT) {
        const Congruence& c = *solved;
        const std::string condition = CONG5(CONG4(algebra.rotations[ku])).value_or("");
        char line[200];
        std::snprintf(line, sizeof line, " %4d)%4d%4d%4d - mat. %2d %s h = (%3d,%3d,%3d) x = (%3d,%3d,%3d) + (", serial,
                      h[0], h[1], h[2], k, condition.c_str(), h[0], h[1], h[2], c.particular[0], c.particular[1],
                      c.particular[2]);
        *listing += line;
        for (std::size_t a = 0; a < 3; ++a) {
          if (a > 0) *listing += ',';
          *listing += c.sign[a];
          *listing += c.coefficient[a];
          *listing += c.variable[a];
        }
        std::snprintf(line, sizeof line, ")%5d\n", recorded);
        *listing += line;
      }
      ++count;
      if (count <= MATRICES_LIMIT) {
        found[static_cast<std::size_t>(count - 1)] = k;
        continue;
      }
      if (listing != nullptr) {
        char line[160];
        std::snprintf(line, sizeof line,
                      " seminvariant %4d%4d%4d  code = %4d uses more than 5 matrices. (%3d,%3d,%3d,%3d,%3d ). "
                      "they are enough.\n",
                      h[0], h[1], h[2], serial, found[0], found[1], found[2], found[3], found[4]);
        *listing += line;
      }
      // Setting count back keeps the last digit of serial_word and the packing loop within the
      // operators held in found.
      count = MATRICES_LIMIT;
      break;
    }
  }
  if (count == 0) return std::nullopt;
  FirstRankSeminvariant out;
  out.serial_word = 10 * serial + count;
  int weight = 1;
  // Operators are base-64 digits, the first one lowest: 3 and 5 give 3 + 5 * 64 = 323, which
  // recorded_operators takes apart in the same order.
  for (int m = 0; m < count; ++m, weight *= 64) out.operator_code += found[static_cast<std::size_t>(m)] * weight;
  out.hkl = h;
  out.e = thousandths(e);
  out.phase_word = 1000 * code + phase;
  return out;
}

}  // namespace wkob92
