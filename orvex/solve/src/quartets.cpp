// Phase 4, last part: negative quartets among the nE set, with weak cross terms taken from the
// E file, their weights, and the per-reflection quartet file on unit C.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fortio/record.hpp"
#include "orvex/solve/normalise.hpp"
#include "orvex/solve/relations.hpp"
#include "kernel_targets.hpp"
#include "parallel.hpp"

namespace orvex::solve {

namespace {

using fortio::I;
using fortio::lit;

constexpr int NA = SOLVER_DATA_SIZE;
constexpr int NB = SOLVER_WORK_SIZE;
constexpr int NC = SOLVER_VECTOR_SIZE;

int itrunc(double x) noexcept { return static_cast<int>(std::trunc(x)); }

// One stored quartet: h (its serial and the total shift) and the three candidates.
struct Quartet {
  double strength;
  double g;                // symmetry weight
  double q;                // 2 - Σ v² of the cross terms
  double shift;            // total shift of the relation in cycles
  std::int32_t member[4];  // signed serials: h (positive), c1, c2, c3
  double c3_shift;         // shift of c3, kept in its word
};

// The store of quartets with its strength floor: when full, the weakest go round after round.
class QuartetStore {
 public:
  // The room is taken at once and its pages only as they are written (see blank_part).
  explicit QuartetStore(long capacity)
      : capacity_(std::max(capacity, 0L)),
        room_(capacity_ > 0 ? new Quartet[static_cast<std::size_t>(capacity_)] : nullptr) {}

  double floor() const noexcept { return floor_; }
  std::span<Quartet> records() noexcept { return {room_.get(), size_}; }
  long capacity() const noexcept { return capacity_; }

  // Part k of `parts` of the room written blank, before any record: the room is mostly new pages, which
  // the threads of a search can take side by side instead of the hand-over one after the other.
  void blank_part(int k, int parts) noexcept {
    const auto at = [&](int i) { return static_cast<std::size_t>(capacity_ * i / parts); };
    std::fill(room_.get() + at(k), room_.get() + at(k + 1), Quartet{});
  }

  void add(const Quartet& q) {
    if (capacity_ <= 0) return;
    const long room = std::min<long>(10, capacity_);
    if (static_cast<long>(size_) >= capacity_) {
      while (capacity_ - static_cast<long>(size_) < room && size_ > 0) {
        if (!(smallest_ > 0)) {
          // Zero strengths (E of zero) cannot raise the floor; they go first.
          smallest_ = std::numeric_limits<double>::infinity();
          for (const Quartet& r : records())
            if (r.strength > 0) smallest_ = std::min(smallest_, r.strength);
          if (!std::isfinite(smallest_)) smallest_ = 0;
          floor_ = 0;
        } else {
          smallest_ *= 1.1;
          floor_ = smallest_;
        }
        prune(floor_);
      }
      if (q.strength < floor_) return;
    }
    room_[size_++] = q;
    smallest_ = std::min(smallest_, q.strength);
  }

 private:
  // Every record at or below the floor is replaced by the last one.
  void prune(double at_or_below) {
    std::size_t n = size_;
    for (std::size_t j = 0; j < n;) {
      if (room_[j].strength <= at_or_below) {
        room_[j] = room_[n - 1];
        --n;
      } else {
        ++j;
      }
    }
    size_ = n;
  }

  long capacity_;
  std::unique_ptr<Quartet[]> room_;
  std::size_t size_ = 0;
  double floor_ = 0;
  double smallest_ = std::numeric_limits<double>::infinity();
};

bool in_list(std::span<const EquivalentItem> list, std::int64_t packed) noexcept {
  if (packed <= 0 || packed > std::numeric_limits<std::int32_t>::max()) return false;
  const auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::int32_t>(packed),
                                   [](const EquivalentItem& x, std::int32_t p) { return x.packed < p; });
  return it != list.end() && it->packed == packed;
}

}  // namespace

namespace {

// The sweeps of the sorted lists against each other, for lists whose indices repeat: each pairing
// as the merge meets it.
template <class Take>
void sweep_candidates(std::span<const WeakItem> weak, std::span<const EquivalentItem> list, std::int32_t packed_h,
                      Take&& take) {
  const std::int64_t nw = static_cast<std::int64_t>(weak.size());
  const std::int64_t nk = static_cast<std::int64_t>(list.size());
  const std::int64_t ph = packed_h;
  auto wp = [&](std::int64_t i) -> std::int64_t { return weak[static_cast<std::size_t>(i)].packed; };
  auto kp = [&](std::int64_t i) -> std::int64_t { return list[static_cast<std::size_t>(i)].packed; };

  // h + k weak: w and k both descending.
  for (std::int64_t iw = nw - 1, ik = nk - 1; iw >= 0 && ik >= 0;) {
    const std::int64_t d = wp(iw) - ph - kp(ik);
    if (d == 0) {
      take(ik, +1, weak[static_cast<std::size_t>(iw)].v);
      --iw;
      --ik;
    } else if (d > 0) {
      --iw;
    } else {
      --ik;
    }
  }
  // h - k weak with k below h: k ascending, w descending.
  for (std::int64_t ik = 0, iw = nw - 1; ik < nk && kp(ik) < ph && iw >= 0;) {
    const std::int64_t d = wp(iw) - (ph - kp(ik));
    if (d == 0) {
      take(ik, -1, weak[static_cast<std::size_t>(iw)].v);
      ++ik;
      --iw;
    } else if (d > 0) {
      --iw;
    } else {
      ++ik;
    }
  }
  // k - h weak with k above h: w and k both ascending.
  std::int64_t ik = std::upper_bound(list.begin(), list.end(), packed_h,
                                     [](std::int32_t p, const EquivalentItem& x) { return p < x.packed; }) -
                    list.begin();
  for (std::int64_t iw = 0; iw < nw && ik < nk;) {
    const std::int64_t d = kp(ik) - wp(iw) - ph;
    if (d == 0) {
      take(ik, -1, weak[static_cast<std::size_t>(iw)].v);
      ++iw;
      ++ik;
    } else if (d > 0) {
      ++iw;
    } else {
      ++ik;
    }
  }
}

}  // namespace

void PackedIndex::size_for(std::size_t n) {
  // At most a quarter of the slots taken: a look-up mostly ends at its first slot.
  int bits = 6;
  while (bits < 30 && (std::size_t{1} << bits) < 4 * n) ++bits;
  drop_ = 32 - bits;
  slots_.assign(std::size_t{1} << bits, Slot{0, 0});
}

void PackedIndex::insert(std::int32_t p, std::size_t place) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hash(p) >> drop_;
  while (slots_[s].packed != 0) s = (s + 1) & mask;
  slots_[s] = {p, static_cast<std::uint32_t>(place)};
}

void collect_candidates(std::span<const WeakItem> weak, const CandidateIndex& index,
                        std::span<const EquivalentItem> list, std::int32_t packed_h, std::int32_t serial_h,
                        std::span<std::int32_t> mark, std::size_t limit, std::vector<QuartetCandidate>& out) {
  on_bit_kernels([&]() ORVEX_KERNEL_BODY {
    const PackedIndex& weak_index = index.weak_places;
    out.clear();
    const std::int64_t nk = static_cast<std::int64_t>(list.size());
    const std::int64_t ph = packed_h;
    auto take = [&](std::int64_t ik, int sign, float v) {
      const EquivalentItem& k = list[static_cast<std::size_t>(ik)];
      std::int32_t& m = mark[static_cast<std::size_t>(ik)];
      if (std::abs(k.serial) >= serial_h || m == serial_h || out.size() >= limit) return;
      m = serial_h;
      out.push_back(
          {sign * k.packed, sign * k.serial, sign > 0 ? k.shift : negated_shift(k.shift), static_cast<double>(v) * v});
    };
    bool distinct = weak_index.usable();
    for (std::int64_t i = 1; i < nk && distinct; ++i)
      distinct = list[static_cast<std::size_t>(i)].packed > list[static_cast<std::size_t>(i - 1)].packed;
    if (!distinct) {
      sweep_candidates(weak, list, packed_h, take);
      return;
    }
    // With no index twice, each k pairs with at most one weak reflection in each sweep: looking the
    // sum or difference up for each k in the sweep's order makes the same candidates in the same order.
    // A k that take() would refuse needs no look-up.
    auto open = [&](std::int64_t ik) {
      return std::abs(list[static_cast<std::size_t>(ik)].serial) < serial_h &&
             mark[static_cast<std::size_t>(ik)] != serial_h;
    };
    if (index.bits_cover(packed_h)) {
      // The same sweeps over the bits of both lists, 64 places of k at a time.
      const PackedBits& k_bits = index.list_bits;
      const std::int64_t at_h = k_bits.place(packed_h), zero = k_bits.zero();
      const auto pairing = [&](int sign) {
        return [&, sign](std::uint32_t ik, std::uint32_t iw) {
          if (open(ik)) take(ik, sign, weak[iw].v);
        };
      };
      // h + k weak, k descending; h - k weak with k below h, k ascending; k - h weak with k above h.
      k_bits.shifted(index.weak_bits, at_h - zero, k_bits.first(), k_bits.last(), true, pairing(+1));
      k_bits.mirrored(index.weak_bits, at_h + zero, k_bits.first(), at_h - 1, pairing(-1));
      k_bits.shifted(index.weak_bits, zero - at_h, at_h + 1, k_bits.last(), false, pairing(-1));
      return;
    }
    auto kp = [&](std::int64_t i) -> std::int64_t { return list[static_cast<std::size_t>(i)].packed; };
    const auto look_up = [&](std::int64_t ik, std::int64_t p, int sign) {
      if (!open(ik)) return;
      const std::ptrdiff_t w = weak_index.find(p);
      if (w >= 0) take(ik, sign, weak[static_cast<std::size_t>(w)].v);
    };
    // h + k weak, k descending.
    for (std::int64_t ik = nk - 1; ik >= 0; --ik) look_up(ik, ph + kp(ik), +1);
    // h - k weak with k below h, k ascending.
    std::int64_t ik = 0;
    for (; ik < nk && kp(ik) < ph; ++ik) look_up(ik, ph - kp(ik), -1);
    // k - h weak with k above h, k ascending.
    if (ik < nk && kp(ik) == ph) ++ik;
    for (; ik < nk; ++ik) look_up(ik, kp(ik) - ph, -1);
  });
}

const std::vector<QuartetMatcher::Triple>& QuartetMatcher::match(std::span<const QuartetCandidate> c,
                                                                 std::int32_t packed_h) {
  triples_.clear();
  const std::size_t n = c.size();
  if (n < 3) return triples_;
  p_.resize(n);
  bool distinct = true;  // strictly descending
  for (std::size_t i = 0; i < n; ++i) {
    p_[i] = c[i].packed;
    if (i > 0 && p_[i] >= p_[i - 1]) distinct = false;
  }
  const std::int64_t target = -static_cast<std::int64_t>(packed_h);
  if (distinct)
    look_up_pairs(target);
  else
    walk_pairs(target);
  return triples_;
}

// The search itself: for each c1, c2 and c3 move towards each other.
void QuartetMatcher::walk_pairs(std::int64_t target) {
  const std::size_t n = p_.size();
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const std::int64_t rest = target - p_[i];  // what c2 + c3 must make
    std::size_t j = i + 1, k = n - 1;
    while (j < k) {
      const std::int64_t sum = p_[j] + p_[k];
      if (sum == rest) {
        triples_.push_back(
            {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k)});
        ++j;
        --k;
      } else if (sum > rest) {
        ++j;
      } else {
        --k;
      }
    }
  }
}

// With distinct indices every c2 has at most one c3, below it: the search finds the same triples in
// the same order as the walk when it looks c3 up for each c2 in turn. A walk step is a branch the
// processor mostly guesses wrong; the look-ups do not depend on each other, need only the c2 above
// half the rest, and mostly end at a clear bit of the filter.
void QuartetMatcher::look_up_pairs(std::int64_t target) {
  const std::size_t n = p_.size();
  // Some 128 bits per index (at most 2^20): one look-up in a hundred finds a bit set in vain.
  int bits = 9;
  while (bits < 20 && (std::size_t{1} << bits) < 128 * n) ++bits;
  if (filter_.size() < (std::size_t{1} << bits) / 64) filter_.assign((std::size_t{1} << bits) / 64, 0);
  const int drop = 32 - bits;
  const auto hash = [drop](std::int64_t v) { return PackedIndex::hash(v) >> drop; };
  const std::int64_t* p = p_.data();
  std::uint64_t* filter = filter_.data();
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t h = hash(p[k]);
    filter[h >> 6] |= std::uint64_t{1} << (h & 63);
  }
  const std::int64_t lowest = p[n - 1];
  // The rest grows with c1, so both ends of the range of c2 move towards the front: c2 from `lo`
  // leaves c3 = rest - c2 at least the lowest index, c2 before `hi` lies above half the rest.
  std::size_t lo = n, hi = n;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const std::int64_t rest = target - p[i];
    while (lo > 0 && p[lo - 1] <= rest - lowest) --lo;
    while (hi > 0 && 2 * p[hi - 1] <= rest) --hi;
    for (std::size_t j = std::max(lo, i + 1); j < hi; ++j) {
      const std::int64_t want = rest - p[j];
      const std::uint32_t h = hash(want);
      if (((filter[h >> 6] >> (h & 63)) & 1) == 0) [[likely]]
        continue;
      const std::int64_t* k = std::lower_bound(p + j + 1, p + n, want, std::greater<>());
      if (k != p + n && *k == want)
        triples_.push_back(
            {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k - p)});
    }
  }
  for (std::size_t k = 0; k < n; ++k) filter[hash(p[k]) >> 6] = 0;
}

namespace {

// Position of entry s (from 1) of the nE set behind list pointer 6, and its E.
struct NeSet {
  SolverState& st;
  int P;
  explicit NeSet(SolverState& s) : st(s), P(s.ctl.list_pointer(6)) {}
  int pos(int s) const { return P + 4 + 4 * s; }
  double e_of(int s) const { return e_part(st.D(pos(s) + 1)); }
};

// The E threshold of a weak reflection; with a positive kapscal the equivalent list is cut to the
// strongest reflections first.
double weak_threshold(SolverState& st, const QuartetInput& in, std::vector<EquivalentItem>& eq) {
  double t = 0.85 + 0.05 * st.cellsym.noncentrosymmetric;
  if (st.patt.kapscal() >= 0) {
    t -= 0.1;
    const int cut = 1 + (in.ne_parameter + in.n_annealing) / 2;
    std::erase_if(eq, [&](const EquivalentItem& x) { return std::abs(x.serial) > cut; });
  }
  return t;
}

// Weak reflections: every equivalent of a weak one from the E file, sorted by packed index. When
// more than fit, the threshold t drops by 0.01 until they do.
std::vector<WeakItem> read_weak_reflections(SolverState& st, double t, std::size_t max_weak) {
  const double lambda2 = static_cast<double>(st.cellsym.wavelength) * st.cellsym.wavelength;
  std::vector<WeakItem> weak;
  weak.reserve(max_weak);
  std::vector<double> equiv(static_cast<std::size_t>(st.operator_count()));
  ScratchFile& efile = st.scratch(st.ctl.scratch_unit_d());
  efile.rewind();
  bool done = false;
  while (!done && efile.read(st.v1.all())) {
    SXCC_S97(st);
    for (int r = 1; r + 2 <= NC - 1; r += 3) {
      const double p = st.V1(r);
      if (p < 0.5) {
        done = true;
        break;
      }
      double h, k, l;
      SXH2(p, h, k, l);
      const double s = sin2theta(st, h, k, l);
      if (s < 0.005) continue;
      const float v = static_cast<float>(st.V1(r + 2) * std::exp(s / lambda2));
      if (v > t) continue;
      const int n = distinct_equivalents(st, h, k, l, equiv);
      for (int i = 0; i < n; ++i) {
        while (weak.size() >= max_weak && max_weak > 0) {
          t -= 0.01;
          std::erase_if(weak, [&](const WeakItem& w) { return w.v > t; });
        }
        if (max_weak == 0 || v > t) break;
        weak.push_back({static_cast<std::int32_t>(equiv[static_cast<std::size_t>(i)]), v});
      }
    }
  }
  efile.rewind();
  std::stable_sort(weak.begin(), weak.end(), [](const WeakItem& a, const WeakItem& b) { return a.packed < b.packed; });
  return weak;
}

// The weak list in W from T + 4, pairs of packed index and E, ended by 9e7; returns the end.
int store_weak_list(SolverState& st, const std::vector<WeakItem>& weak, int T) {
  int w = T + 4;
  for (const WeakItem& x : weak) {
    st.W(w) = static_cast<SolverWord>(x.packed);
    st.W(w + 1) = x.v;
    w += 2;
  }
  st.W(w) = 9e7f;
  return w;
}

// The budget of quartets: more for a larger nE set, fewer with centrosymmetry and screw axes.
long quartet_budget(SolverState& st, const QuartetInput& in) {
  const long q0 = 4L * in.ne_parameter + 204;
  long budget = 3 * q0;
  if (st.cellsym.noncentrosymmetric < 0.5f) budget = 2 * budget / 3;
  for (int n = 1; n <= st.operator_count(); ++n) {
    const OperatorRecord op = st.operator_at(SolverState::operator_word(n));
    if (std::fabs(op.translation(0)) + std::fabs(op.translation(1)) + std::fabs(op.translation(2)) > 0.1)
      budget = std::max(2 * budget / 3, q0);
  }
  if (st.patt.kapscal() < 0) budget = 5 * budget / 2;
  return budget;
}

// The negative quartets of each reflection of the nE set: its candidates (weak cross terms)
// matched three at a time, with the symmetry weight of the cross terms.
class QuartetSearch {
 public:
  // The marks and candidates of one thread.
  struct Scratch {
    std::vector<std::int32_t> mark;
    std::vector<QuartetCandidate> cand;
    QuartetMatcher matcher;
  };

  QuartetSearch(SolverState& st, const QuartetInput& in, const std::vector<WeakItem>& weak)
      : st_(st),
        ne_(st),
        eq_(*in.equivalents),
        weak_(weak),
        centro_(st.cellsym.noncentrosymmetric < 0.5f),
        n_ops_(st.operator_count()),
        cand_base_(in.counter_base),
        // Candidates lie in D behind the equivalent list, 3 words each.
        cand_limit_(NA - 5 >= cand_base_ ? static_cast<std::size_t>((NA - 5 - cand_base_ + 1) / 3) : 0) {
    index_.assign(std::span<const WeakItem>(weak), std::span<const EquivalentItem>(eq_));
  }

  int cand_base() const noexcept { return cand_base_; }

  // The quartets of reflection sh: into out those as strong as `floor` at least, the count of all into
  // found; returns the candidate count of the reflection.
  std::size_t quartets_of(int sh, double floor, Scratch& scratch, std::vector<Quartet>& out, long& found) const {
    out.clear();
    found = 0;
    if (scratch.mark.size() != eq_.size()) scratch.mark.assign(eq_.size(), 0);
    std::vector<QuartetCandidate>& cand = scratch.cand;
    const std::int32_t ph = static_cast<std::int32_t>(std::fabs(st_.D(ne_.pos(sh))));
    collect_candidates(weak_, index_, eq_, ph, sh, scratch.mark, cand_limit_, cand);
    if (cand.size() < 3) return cand.size();
    int hh, hk, hl;
    unpack_signed(ph, hh, hk, hl);
    const double eh = ne_.e_of(sh);
    for (const QuartetMatcher::Triple& t : scratch.matcher.match(cand, ph)) {
      const QuartetCandidate& c1 = cand[t.i1];
      const QuartetCandidate& c2 = cand[t.i2];
      const QuartetCandidate& c3 = cand[t.i3];
      const double q = 2.0 - (c1.v2 + c2.v2 + c3.v2);
      if (q < 0.4) continue;
      double g = 0.01;
      if (n_ops_ > 1 && !symmetry_weight({hh, hk, hl}, {&c2, &c1, &c3}, g))
        continue;  // a strong cross term: not a negative quartet
      Quartet rec;
      rec.q = q;
      rec.g = g;
      rec.shift = cycle_fraction(c1.shift + c2.shift + c3.shift);
      rec.member[0] = sh;
      rec.member[1] = c1.serial;
      rec.member[2] = c2.serial;
      rec.member[3] = c3.serial;
      rec.c3_shift = c3.shift;
      rec.strength =
          q * eh * ne_.e_of(std::abs(c1.serial)) * ne_.e_of(std::abs(c2.serial)) * ne_.e_of(std::abs(c3.serial));
      ++found;
      if (rec.strength >= floor) out.push_back(rec);
    }
    return cand.size();
  }

 private:
  // Adds 0.005 to g for each cross term that symmetry makes equal to another; false when such a
  // term is one of the strong reflections.
  bool symmetry_weight(const std::array<int, 3>& h, const std::array<const QuartetCandidate*, 3>& members,
                       double& g) const {
    const int hh = h[0], hk = h[1], hl = h[2];
    for (int m = 0; m < 3; ++m) {
      int ch, ck, cl;
      unpack_signed(members[static_cast<std::size_t>(m)]->packed, ch, ck, cl);
      const double x[3] = {static_cast<double>(hh + ch), static_cast<double>(hk + ck), static_cast<double>(hl + cl)};
      for (int op = SolverState::operator_word(2); op <= st_.ctl.list_pointer(1); op += 12) {
        const SolverWord* o = st_.data.ptr(op);
        const double y[3] = {o[0] * x[0] + o[3] * x[1] + o[6] * x[2], o[1] * x[0] + o[4] * x[1] + o[7] * x[2],
                             o[2] * x[0] + o[5] * x[1] + o[8] * x[2]};
        for (int sgn = 1; sgn >= (centro_ ? -1 : 1); sgn -= 2) {
          if (std::fabs(y[0] - sgn * x[0]) > 0.5 || std::fabs(y[1] - sgn * x[1]) > 0.5 ||
              std::fabs(y[2] - sgn * x[2]) > 0.5)
            continue;
          const double hp = std::trunc(1.001 * (o[0] * hh + o[3] * hk + o[6] * hl)) +
                            200.0 * (std::trunc(1.001 * (o[1] * hh + o[4] * hk + o[7] * hl)) +
                                     200.0 * std::trunc(1.001 * (o[2] * hh + o[5] * hk + o[8] * hl)));
          for (int other = 0; other < 3; ++other) {
            if (other == m) continue;
            const std::int64_t val =
                std::llabs(static_cast<std::int64_t>(sgn) * members[static_cast<std::size_t>(other)]->packed +
                           static_cast<std::int64_t>(hp));
            if (in_list(eq_, val)) return false;
            g += 0.005;
          }
        }
      }
    }
    return true;
  }

  SolverState& st_;
  NeSet ne_;
  const std::vector<EquivalentItem>& eq_;
  const std::vector<WeakItem>& weak_;
  CandidateIndex index_;
  bool centro_;
  int n_ops_;
  int cand_base_;
  std::size_t cand_limit_;
};

// Searches every reflection of the nE set and fills the store, in the order of the reflections:
// on several threads a batch of reflections is searched at once and then handed over in order.
// Returns the quartets found.
long search_quartets(SolverState& st, const QuartetInput& in, const QuartetSearch& search, QuartetStore& store) {
  int& hi_d = *in.highest_data;
  long found = 0;
  const auto hand_over = [&](std::size_t candidates, const std::vector<Quartet>& recs, long quartets) {
    hi_d = std::max(hi_d, search.cand_base() + 3 * static_cast<int>(candidates) - 1);
    found += quartets;
    for (const Quartet& rec : recs)
      if (rec.strength >= store.floor()) store.add(rec);
  };
  using Scratch = QuartetSearch::Scratch;
  const int threads = solver_threads(st);
  if (threads == 1) {
    Scratch scratch;
    std::vector<Quartet> recs;
    for (int sh = 1; sh <= in.n_e; ++sh) {
      SXCC_S97(st);
      long quartets = 0;
      const std::size_t candidates = search.quartets_of(sh, store.floor(), scratch, recs, quartets);
      hand_over(candidates, recs, quartets);
    }
    return found;
  }
  // The buffers take their room here, on the calling thread: what a thread takes stays with that
  // thread's own heap after the phase, and the next phase's peak would stand on it.
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  for (Scratch& x : scratch) {
    x.mark.assign(in.equivalents->size(), 0);
    x.cand.reserve(in.equivalents->size());
  }
  // A round holds its reflections' quartets until their turn. Rounds cost a wake-up of every thread
  // and wait for their slowest reflection: a few large ones, the floor of each from the store as the
  // one before left it.
  const int batch = std::max(4 * threads, (in.n_e + 3) / 4);
  std::vector<std::vector<Quartet>> recs(static_cast<std::size_t>(std::min(batch, std::max(in.n_e, 0))));
  std::vector<std::size_t> candidates(recs.size());
  std::vector<long> quartets(recs.size());
  // The store's pages, some sixteen a part, blanked beside the first round's reflections.
  const int blank_parts = static_cast<int>(
      (static_cast<std::size_t>(store.capacity()) * sizeof(Quartet) + (std::size_t{1} << 16) - 1) >> 16);
  for (int first = 1; first <= in.n_e; first += batch) {
    SXCC_S97(st);
    const int count = std::min(batch, in.n_e - first + 1);
    // The floor only rises as the store fills: a quartet below it now is below it at its hand-over too.
    const double floor = store.floor();
    const int blank = first == 1 ? blank_parts : 0;
    thread_pool().run_on_workers(
        count + blank, threads,
        [&](int k, int worker) {
          if (k >= count) {
            store.blank_part(k - count, blank);
            return;
          }
          // The later reflections have more candidates: they go first, the short ones fill the end.
          const std::size_t i = static_cast<std::size_t>(count - 1 - k);
          candidates[i] = search.quartets_of(first + static_cast<int>(i), floor,
                                             scratch[static_cast<std::size_t>(worker)], recs[i], quartets[i]);
        },
        [&] { SXCC_S97(st); });
    for (int k = 0; k < count; ++k)
      hand_over(candidates[static_cast<std::size_t>(k)], recs[static_cast<std::size_t>(k)],
                quartets[static_cast<std::size_t>(k)]);
  }
  return found;
}

// The weak list, the budget and the search: the store of quartets used for the phase refinement.
QuartetStore select_quartets(SolverState& st, const QuartetInput& in) {
  std::vector<EquivalentItem>& eq = *in.equivalents;
  const int T = in.triplet_end;
  const double t = weak_threshold(st, in, eq);
  const int t_prime = T + 2;
  const int limit = t_prime + std::min(16000, itrunc(0.3 * NB - 0.3 * t_prime));
  const std::size_t max_weak = limit >= T + 5 ? static_cast<std::size_t>((limit - T - 5) / 2 + 1) : 0;
  const std::vector<WeakItem> weak = read_weak_reflections(st, t, max_weak);
  const int weak_end = store_weak_list(st, weak, T);
  *in.highest_work = std::max(*in.highest_work, weak_end);

  QuartetStore store(std::min<long>((NB - weak_end - 111) / 13, quartet_budget(st, in)));
  const QuartetSearch search(st, in, weak);
  const long found = search_quartets(st, in, search, store);
  std::string line;
  st.list("");
  fortio::Record(line) << I(8) << found << lit(" Unique negative quartets found,") << I(6)
                       << static_cast<long>(store.records().size()) << lit(" used for phase refinement");
  st.both(line);
  SXFL(st);
  return store;
}

SolverWord signed_word(std::int32_t serial, double fraction) {
  const double m = std::abs(serial) + fraction;
  return static_cast<SolverWord>(serial < 0 ? -m : m);
}

// The weights normalised to a mean of one.
void normalise_weights(std::span<Quartet> recs) {
  double sum_g = 0;
  for (const Quartet& r : recs) sum_g += r.g;
  const double big_g = static_cast<double>(recs.size()) / (0.0001 + sum_g);
  for (Quartet& r : recs) {
    r.g *= big_g;
    r.strength *= r.g;
  }
}

// Quartets first to last into W from T + 2, 5 words each.
void write_quartet_records(SolverState& st, std::span<const Quartet> recs, int T, std::size_t first, std::size_t last) {
  int w = T + 2 + QuartetRecord::WORDS * static_cast<int>(first);
  for (std::size_t i = first; i < last; ++i) {
    const Quartet& r = recs[i];
    const QuartetRecord q = st.quartet(w);
    q.strength() = static_cast<SolverWord>(r.strength);
    q.member(0) = static_cast<SolverWord>(r.member[0] + r.shift);
    q.member(1) = signed_word(r.member[1], 0.4 * r.q);
    q.member(2) = signed_word(r.member[2], r.g / 100.0);
    q.member(3) = signed_word(r.member[3], r.c3_shift);
    w += QuartetRecord::WORDS;
  }
}

// For each serial s of the nE set, the quartets (record * 4 + member) that contain it: entries
// start[s - 1] to start[s] - 1.
struct ReflectionIndex {
  std::vector<std::int32_t> start;
  std::vector<std::int32_t> entry;
};

ReflectionIndex index_by_reflection(std::span<const Quartet> recs, int n_e) {
  ReflectionIndex ix;
  std::vector<std::int32_t>& start = ix.start;
  start.assign(static_cast<std::size_t>(n_e) + 2, 0);
  for (const Quartet& r : recs)
    for (int m = 0; m < 4; ++m) {
      const int s = std::abs(r.member[m]);
      if (s >= 1 && s <= n_e) ++start[static_cast<std::size_t>(s)];
    }
  for (int s = 1; s <= n_e + 1; ++s) start[static_cast<std::size_t>(s)] += start[static_cast<std::size_t>(s) - 1];
  const std::int32_t pairs = start[static_cast<std::size_t>(n_e)];
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);  // next slot of serial s at fill[s - 1]
  ix.entry.assign(static_cast<std::size_t>(pairs), 0);
  for (std::size_t r = 0; r < recs.size(); ++r)
    for (int m = 0; m < 4; ++m) {
      const int s = std::abs(recs[r].member[m]);
      if (s >= 1 && s <= n_e)
        ix.entry[static_cast<std::size_t>(fill[static_cast<std::size_t>(s) - 1]++)] =
            static_cast<std::int32_t>(r * 4 + static_cast<std::size_t>(m));
    }
  return ix;
}

// Pairs first to last of the index in W from index_zero (serial and record position per pair).
void write_index_pairs(SolverState& st, const QuartetInput& in, std::span<const Quartet> recs,
                       const ReflectionIndex& ix, int index_zero, std::int32_t first, std::int32_t last) {
  const int T = in.triplet_end;
  for (std::int32_t i = first; i < last; ++i) {
    const std::int32_t e = ix.entry[static_cast<std::size_t>(i)];
    const int r = e / 4;
    const QuartetIndexRecord x = st.quartet_index(index_zero + 1 + QuartetIndexRecord::WORDS * i);
    x.number() = static_cast<SolverWord>(std::abs(recs[static_cast<std::size_t>(r)].member[e % 4]));
    x.record() = static_cast<SolverWord>(T + 2 + QuartetRecord::WORDS * r);
  }
}

// The records and the index pairs written by the threads, in parts of a few pages of W each: W's
// pages are mostly new here, and a new page costs more than the words written on it.
void write_records_and_index(SolverState& st, const QuartetInput& in, std::span<const Quartet> recs,
                             const ReflectionIndex& ix, int index_zero) {
  constexpr std::size_t PART_WORDS = 8192;
  const std::size_t n_recs = recs.size();
  const auto pairs = static_cast<std::size_t>(ix.start[static_cast<std::size_t>(in.n_e)]);
  const std::size_t rec_step = PART_WORDS / QuartetRecord::WORDS, pair_step = PART_WORDS / QuartetIndexRecord::WORDS;
  const int rec_parts = static_cast<int>((n_recs + rec_step - 1) / rec_step);
  const int pair_parts = static_cast<int>((pairs + pair_step - 1) / pair_step);
  thread_pool().run(
      rec_parts + pair_parts, solver_threads(st),
      [&](int k) {
        if (k < rec_parts) {
          const std::size_t first = static_cast<std::size_t>(k) * rec_step;
          write_quartet_records(st, recs, in.triplet_end, first, std::min(n_recs, first + rec_step));
        } else {
          const std::size_t first = static_cast<std::size_t>(k - rec_parts) * pair_step;
          write_index_pairs(st, in, recs, ix, index_zero, static_cast<std::int32_t>(first),
                            static_cast<std::int32_t>(std::min(pairs, first + pair_step)));
        }
      },
      [&] { SXCC_S97(st); });
}

// The index in W from index_zero and, in D from the counter base, where each serial's pairs start.
void write_reflection_index(SolverState& st, const QuartetInput& in, std::span<const Quartet> recs,
                            const ReflectionIndex& ix, int index_zero) {
  const int n_e = in.n_e;
  const std::int32_t pairs = ix.start[static_cast<std::size_t>(n_e)];
  st.W(index_zero) = 0.0f;
  write_records_and_index(st, in, recs, ix, index_zero);
  *in.highest_work = std::max(*in.highest_work, index_zero + 2 * pairs);
  const int base = in.counter_base;
  for (int s = 1; s <= n_e && base + s <= NA; ++s)
    st.D(base + s) = static_cast<SolverWord>(index_zero + 1 + 2 * (ix.start[static_cast<std::size_t>(s)] - 1));
  *in.highest_data = std::max(*in.highest_data, std::min(base + n_e, NA));
}

// The quartet file on unit C: for each reflection to be refined, its quartets seen from it.
void write_quartet_file(SolverState& st, const QuartetInput& in, std::span<const Quartet> recs,
                        const ReflectionIndex& ix) {
  ScratchFile& unit_c = st.scratch(st.ctl.scratch_unit_c());
  unit_c.rewind();
  const auto entries = static_cast<std::size_t>(ix.start[static_cast<std::size_t>(in.n_e)] -
                                                ix.start[static_cast<std::size_t>(in.n_fixed)]);
  unit_c.reserve((entries * OwnedQuartetRecord::WORDS / NC + 1) * st.v1.all().size());
  int b = 1;
  for (int s = in.n_fixed + 1; s <= in.n_e; ++s) {
    for (std::int32_t i = ix.start[static_cast<std::size_t>(s) - 1]; i < ix.start[static_cast<std::size_t>(s)]; ++i) {
      const std::int32_t e = ix.entry[static_cast<std::size_t>(i)];
      const Quartet& r = recs[static_cast<std::size_t>(e / 4)];
      const int j = e % 4;
      const int sign = r.member[j] < 0 ? -1 : 1;
      // Seen from a member that enters with a minus sign, the whole relation changes sign,
      // its shift included.
      const double shift = sign > 0 ? r.shift : cycle_fraction(1.024 - r.shift);
      const std::int32_t o1 = sign * r.member[(j + 1) % 4];
      const std::int32_t o2 = sign * r.member[(j + 2) % 4];
      const std::int32_t o3 = sign * r.member[(j + 3) % 4];
      const OwnedQuartetRecord owned{st.v1.ptr(b)};
      owned.owner() = static_cast<SolverWord>(s + shift);
      owned.partner(0) = signed_word(o1, 0.4 * r.q * r.g / 100.0);
      owned.partner(1) = static_cast<SolverWord>(o2);
      owned.partner(2) = static_cast<SolverWord>(o3);
      b += OwnedQuartetRecord::WORDS;
      if (b > NC) {
        SXCC_S97(st);
        unit_c.write(st.v1.all());
        b = 1;
      }
    }
  }
  st.V1(b) = 0.0f;
  unit_c.write(st.v1.all());
  unit_c.rewind();
}

}  // namespace

void find_negative_quartets(SolverState& st, const QuartetInput& in) {
  const int T = in.triplet_end;
  QuartetStore store(0);
  if (!(st.patt.wn() >= 0.9999f && st.tref.phan_ns > 0.0f)) store = select_quartets(st, in);

  const std::span<Quartet> recs = store.records();
  normalise_weights(recs);
  const int index_zero = T + 2 + QuartetRecord::WORDS * static_cast<int>(recs.size());
  const int last_record = index_zero - 5;
  const ReflectionIndex ix = index_by_reflection(recs, in.n_e);
  write_reflection_index(st, in, recs, ix, index_zero);
  write_quartet_file(st, in, recs, ix);

  SXTM(st, st.ctl.phase_clock, st.ctl.listing_unit());
  st.relations.quartet_start = static_cast<SolverWord>(T);
  st.relations.quartet_end = static_cast<SolverWord>(last_record);
  st.ctl.words_in_use() = in.counter_base;
  const double v12 = 4.0 * in.annealing_sum / std::max(4.0 * (in.n_annealing - in.n_fixed), 1.0);
  st.relations.mean_alpha = static_cast<SolverWord>(v12);
  st.relations.beta0 =
      static_cast<SolverWord>(-std::log(std::max(std::fabs(static_cast<double>(st.tref.phan_boltz)), 1e-8)) / v12);
}

}  // namespace orvex::solve
