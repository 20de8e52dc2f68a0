// Phase 4: triple phase relations among the large E values, the choice of the annealing and nE
// sets, the annealing relations in SOLVER_WORK and the R(alpha) relations on unit A.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "fortio/record.hpp"
#include "orvex/solve/normalise.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/relations.hpp"
#include "kernel_targets.hpp"
#include "parallel.hpp"

namespace orvex::solve {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;

constexpr int NA = SOLVER_DATA_SIZE;
constexpr int NB = SOLVER_WORK_SIZE;
constexpr int NC = SOLVER_VECTOR_SIZE;
constexpr const char* NO_MEMORY = "NOT ENOUGH MEMORY TO FIND ALL TPR - REDUCE NS OR NE";

int itrunc(double x) noexcept { return static_cast<int>(std::trunc(x)); }
double frac(double x) noexcept { return x - std::trunc(x); }

}  // namespace

void unpack_signed(std::int32_t packed, int& h, int& k, int& l) noexcept {
  const std::int32_t p = packed < 0 ? -packed : packed;
  SXH2(static_cast<double>(p), h, k, l);
  if (packed < 0) {
    h = -h;
    k = -k;
    l = -l;
  }
}

void build_equivalents(SolverState& st, int n, std::vector<EquivalentItem>& out) {
  out.clear();
  const int P = st.ctl.list_pointer(6);
  const bool centro = st.cellsym.noncentrosymmetric < 0.5f;
  const int last_op = st.ctl.list_pointer(1);
  std::int32_t made[192];
  for (int s = 1; s <= n; ++s) {
    SXCC_S97(st);
    double h, k, l;
    SXH2(st.D(P + 4 + 4 * s), h, k, l);
    int count = 0;
    for (int op = 75; op <= last_op && count < 192; op += 12) {
      const SolverWord* o = st.data.ptr(op);
      const double h1 = o[0] * h + o[3] * k + o[6] * l;
      const double h2 = o[1] * h + o[4] * k + o[7] * l;
      const double h3 = o[2] * h + o[5] * k + o[8] * l;
      if (std::fabs(h1) > 99.5 || std::fabs(h2) > 99.5 || std::fabs(h3) > 99.5) continue;
      double p = std::trunc(1.001 * h1) + 200.0 * (std::trunc(1.001 * h2) + 200.0 * std::trunc(1.001 * h3));
      int sigma = 1;
      if (p < 0) {
        p = -p;
        if (!centro) sigma = -1;
      }
      const auto pk = static_cast<std::int32_t>(p);
      bool seen = false;
      for (int i = 0; i < count && !seen; ++i) seen = made[i] == pk;
      if (seen || pk == 0) continue;
      made[count++] = pk;
      const double ht = h * o[9] + k * o[10] + l * o[11];
      const double f = cycle_fraction(900.004 - sigma * ht);
      out.push_back({pk, sigma * s, f});
    }
  }
  // Packed indices of different entries never coincide, so any sort gives the same list.
  std::sort(out.begin(), out.end(),
            [](const EquivalentItem& x, const EquivalentItem& y) { return x.packed < y.packed; });
}

void find_relations(std::span<const EquivalentItem> list, const RelationIndex& relation_index, std::int32_t packed_h,
                    std::int32_t serial_h, bool centrosymmetric, std::vector<RelationPair>& out) {
  on_bit_kernels([&]() ORVEX_KERNEL_BODY {
    const PackedIndex& index = relation_index.places;
    const std::int64_t n = static_cast<std::int64_t>(list.size());
    auto emit = [&](const EquivalentItem& k, bool k_negated, const EquivalentItem& m) {
      std::int32_t a = k_negated ? -k.serial : k.serial;
      std::int32_t b = m.serial;
      const double fk = k_negated ? negated_shift(k.shift) : k.shift;
      if (std::abs(a) > std::abs(b)) std::swap(a, b);
      if (centrosymmetric) {
        a = std::abs(a);
        b = -std::abs(b);
      }
      if (a == -b || a == serial_h || b == serial_h) return;
      out.push_back({a, b, cycle_fraction(fk + m.shift)});
    };
    if (relation_index.bits.covers(packed_h)) {
      const PackedBits& bits = relation_index.bits;
      bits.sums(packed_h, [&](std::uint32_t k, std::uint32_t m) { emit(list[k], false, list[m]); });
      bits.differences(packed_h, [&](std::uint32_t k, std::uint32_t m) { emit(list[k], true, list[m]); });
      return;
    }
    if (index.usable()) {
      // With positive indices none twice, each k has at most one m in each sweep: looking m up for each
      // k in turn makes the same relations in the same order. The sweeps' steps are branches the
      // processor mostly guesses wrong; the look-ups mostly end at an empty slot.
      const std::int64_t ph = packed_h;
      for (std::int64_t i = 0; i < n && 2 * static_cast<std::int64_t>(list[static_cast<std::size_t>(i)].packed) < ph;
           ++i) {
        const std::ptrdiff_t m = index.find(ph - list[static_cast<std::size_t>(i)].packed);
        if (m >= 0) emit(list[static_cast<std::size_t>(i)], false, list[static_cast<std::size_t>(m)]);
      }
      for (std::int64_t i = 0; i < n; ++i) {
        const std::ptrdiff_t m = index.find(list[static_cast<std::size_t>(i)].packed + ph);
        if (m >= 0) emit(list[static_cast<std::size_t>(i)], true, list[static_cast<std::size_t>(m)]);
      }
      return;
    }
    // Sums: k ascending, m descending from the first item not below h.
    std::int64_t j = std::lower_bound(list.begin(), list.end(), packed_h,
                                      [](const EquivalentItem& x, std::int32_t p) { return x.packed < p; }) -
                     list.begin();
    if (j >= n) j = n - 1;
    for (std::int64_t i = 0; i < j;) {
      const std::int64_t sum = static_cast<std::int64_t>(list[static_cast<std::size_t>(i)].packed) +
                               list[static_cast<std::size_t>(j)].packed;
      if (sum == packed_h) {
        emit(list[static_cast<std::size_t>(i)], false, list[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      } else if (sum < packed_h) {
        ++i;
      } else {
        --j;
      }
    }
    // Differences: k ascending from the start, m ascending from the last item below h.
    j = std::lower_bound(list.begin(), list.end(), packed_h,
                         [](const EquivalentItem& x, std::int32_t p) { return x.packed < p; }) -
        list.begin() - 1;
    if (j < 0) j = 0;
    for (std::int64_t i = 0; i < n && j < n; ++i) {
      const std::int64_t want = static_cast<std::int64_t>(list[static_cast<std::size_t>(i)].packed) + packed_h;
      while (j < n && list[static_cast<std::size_t>(j)].packed < want) ++j;
      if (j < n && list[static_cast<std::size_t>(j)].packed == want)
        emit(list[static_cast<std::size_t>(i)], true, list[static_cast<std::size_t>(j)]);
    }
  });
}

namespace {

// The working state of phase 4, for one run.
// Adds the κ of one relation to the sums of α(est): Σκ², and S = 0.0001 + Σ (κ² + 2 κ a Σ' a κ)
// over the relations in turn, where a approximates the expected cosine for cf κ.
void add_kappa(double kappa, double cf, double& big_s, double& sum_a, Reliability& rel) {
  rel.s_kappa += kappa * kappa;
  const double x = cf * kappa;
  const double a = std::min(x * (0.5658 + x * (-0.1304 + 0.0106 * x)), x / (x + 0.56));
  big_s += kappa * kappa + 2.0 * kappa * a * sum_a;
  sum_a += a * kappa;
}

class RelationPhase {
 public:
  explicit RelationPhase(SolverState& st) : st_(st), P_(st.ctl.list_pointer(6)) {}
  void run();

 private:
  // Entry s (1-based) in LARGE_E_LIST.
  int pos(int s) const noexcept { return P_ + 4 + 4 * s; }
  double e_of(int s) const noexcept { return e_part(st_.D(pos(s) + 1)); }
  bool centric(int s) const noexcept { return st_.D(pos(s) + 1) >= 10.0f; }
  std::int32_t packed(int s) const noexcept { return static_cast<std::int32_t>(std::fabs(st_.D(pos(s)))); }
  void swap_entries(int a, int b) noexcept {
    if (a != b)
      for (int i = 0; i < 4; ++i) std::swap(st_.D(pos(a) + i), st_.D(pos(b) + i));
  }

  void split_resolution();
  // Builds the equivalent list of entries 1..n and notes its place in D.
  void equivalents(int n);
  // α(est) by the number of relations only (stages 1 and 3), pairs a buffer of the caller's.
  double estimate_alpha(int s, std::vector<RelationPair>& pairs) const;
  // α(est) of the entries from..to into their word 3, shared among the threads: an entry's relations
  // read only the equivalent list and the E values.
  void estimate_alphas(int from, int to);
  // The buffers of one thread for the relations of one entry at a time.
  struct RelationScratch {
    std::vector<RelationPair> pairs;
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> order, group, group_size, rank;
    std::vector<double> measure;
    std::vector<char> removed;
    std::vector<WeightedRelation> rel;  // the entry's relations
    std::size_t pairs_seen = 0;         // relation pairs of the entries of a round, for the room of the next
  };
  // One entry's relations as a thread leaves them for their hand-over.
  struct EntryRelations {
    int s = 0;
    int stored_end = 0;  // the last word of D its relation pairs would take
    Reliability rel;
    std::size_t first = 0, last = 0;  // its relations in the part's list
  };
  // The entries of one part of a round, consecutive.
  struct PartRelations {
    std::vector<WeightedRelation> rel;
    std::vector<EntryRelations> entries;
  };
  // Relations of entry s weighted (stages 2 and 4) into x.rel, with α(est); returns the last word
  // of D their pairs take. Reads the state only, so that the threads can run it side by side.
  int weighted_relations(int s, Reliability& rel, RelationScratch& x) const;
  // The relations of the entries from..to (with mtpr > 0 the strongest kept), in parts on the
  // threads; the parts in order hold the entries in order.
  void relations_of(int from, int to, int mtpr, std::vector<PartRelations>& parts);
  // The checks and words every relation list passes before the later phases take it.
  void hand_over(const EntryRelations& e);
  // Picks the entries with the largest key into the places cur.., up to `target` entries in
  // front, from the range up to `last`; returns the number of entries in front at the end.
  int select_by_key(int cur, int target, int last);
  void list_annealing_relations(int s, const Reliability& rel, std::span<const WeightedRelation> rels);

  // The stages of run().
  struct AnnealingRelations {
    double annealing_sum = 0;  // Σ sqrt(Σκ²) over the non-fixed annealing reflections
    long n_tpr = 0;            // unique relations among them
    int triplet_end = 0;       // W position of the closing (0, 0) pair
  };
  struct RalphaRelations {
    long n_r = 0, n_e_tpr = 0;  // unique relations, and those within the nE set
    int last_r = 0;             // the last entry taken
  };
  int annealing_set(int end1, double ns);
  void keep_strongest(int s, int mtpr, Reliability& rel, RelationScratch& x) const;
  AnnealingRelations annealing_relations(int n_annealing, int mtpr);
  int ne_set(int ne_param, int n_annealing);
  RalphaRelations r_alpha_relations(int n_e);
  void list_relation_counts(int n_annealing, long n_tpr_annealing, int n_e, const RalphaRelations& r);

  SolverState& st_;
  const int P_;
  int n_fixed_ = 0;
  int n_low_ = 0;      // entries with d > 1 Å (fixed ones included)
  int whole_end_ = 0;  // field 20 of the whole list
  bool centro_ = true;
  std::vector<EquivalentItem> eq_;
  RelationIndex eq_index_;
  int eq_base_ = 0;                       // first word of the equivalent list in D
  int eq_end_ = 0;                        // last word of it
  std::vector<RelationScratch> scratch_;  // one per thread
  std::vector<PartRelations> parts_;
  std::size_t relations_per_entry_ = 64;  // room for an entry's relations in a part, more than most take
  int highest_data_ = 0;
  int highest_work_ = 0;
};

void RelationPhase::split_resolution() {
  const double quarter = st_.cellsym.wavelength * st_.cellsym.wavelength / 4.0;
  int keep = n_fixed_;
  int moved = 0;
  const int total = (whole_end_ - P_ - 4) / 4;
  for (int s = n_fixed_ + 1; s <= total; ++s) {
    double h, k, l;
    SXH2(st_.D(pos(s)), h, k, l);
    if (sin2theta(st_, h, k, l) < quarter) {
      ++keep;
      if (keep != s) SXCA_S97(st_.data.ptr(pos(s)), st_.data.ptr(pos(keep)), 4);
    } else {
      if (4 * (moved + 1) > NB - 3) SXER_S97(st_, NO_MEMORY);
      SXCA_S97(st_.data.ptr(pos(s)), st_.work.ptr(1 + 4 * moved), 4);
      ++moved;
    }
  }
  highest_work_ = std::max(highest_work_, 4 * moved);
  if (moved > 0) SXCA_S97(st_.work.ptr(1), st_.data.ptr(pos(keep + 1)), 4 * moved);
  n_low_ = keep;
}

void RelationPhase::equivalents(int n) {
  build_equivalents(st_, n, eq_);
  eq_index_.assign(std::span<const EquivalentItem>(eq_));
  eq_base_ = whole_end_ + 6;
  eq_end_ = eq_base_ + 2 * static_cast<int>(eq_.size()) - 1;
  if (eq_end_ > NA - 2000) SXER_S97(st_, NO_MEMORY);
  int w = eq_base_;
  for (const EquivalentItem& e : eq_) {
    st_.D(w) = static_cast<SolverWord>(e.packed);
    st_.D(w + 1) = static_cast<SolverWord>(e.serial < 0 ? -(-e.serial + e.shift) : e.serial + e.shift);
    w += 2;
  }
  highest_data_ = std::max(highest_data_, eq_end_);
}

double RelationPhase::estimate_alpha(int s, std::vector<RelationPair>& pairs) const {
  pairs.clear();
  find_relations(eq_, eq_index_, packed(s), s, centro_, pairs);
  double sum = 0.0001;
  for (const RelationPair& r : pairs) {
    const double ekm = e_of(std::abs(r.a)) * e_of(std::abs(r.b));
    sum += ekm * ekm;
  }
  return e_of(s) * st_.cellsym.kappa0 * std::sqrt(sum);
}

void RelationPhase::estimate_alphas(int from, int to) {
  SXCC_S97(st_);
  const int count = to - from + 1;
  if (count <= 0) return;
  // Some tens of thousands of instructions an entry: a thread joins for eight of them, each in a few
  // parts, so that a thread the system holds back delays little.
  const int threads = std::clamp(count / 8, 1, solver_threads(st_));
  const int n_parts = threads == 1 ? 1 : std::min(count, 4 * threads);
  if (scratch_.size() < static_cast<std::size_t>(threads)) scratch_.resize(static_cast<std::size_t>(threads));
  for (RelationScratch& x : scratch_) x.pairs_seen = 0;
  const auto part_from = [&](int k) { return from + static_cast<int>(static_cast<long>(count) * k / n_parts); };
  thread_pool().run_on_workers(
      n_parts, threads,
      [&](int k, int worker) {
        RelationScratch& x = scratch_[static_cast<std::size_t>(worker)];
        for (int s = part_from(k); s < part_from(k + 1); ++s) {
          st_.D(pos(s) + 3) = static_cast<SolverWord>(estimate_alpha(s, x.pairs));
          x.pairs_seen += x.pairs.size();
        }
      },
      [this] { SXCC_S97(st_); });
  // The relation lists to come hold at most an entry's pairs, but over another equivalent list: room
  // for twice as many as these had on the average.
  std::size_t pairs = 0;
  for (const RelationScratch& x : scratch_) pairs += x.pairs_seen;
  relations_per_entry_ = std::max<std::size_t>(64, 2 * pairs / static_cast<std::size_t>(count));
}

int RelationPhase::weighted_relations(int s, Reliability& rel, RelationScratch& x) const {
  std::vector<RelationPair>& pairs = x.pairs;
  std::vector<std::uint64_t>& keys = x.keys;
  std::vector<std::uint32_t>& order = x.order;
  std::vector<std::uint32_t>& group_size = x.group_size;
  pairs.clear();
  find_relations(eq_, eq_index_, packed(s), s, centro_, pairs);
  const int stored_end = eq_end_ + 2 * static_cast<int>(pairs.size());

  // Forms of one relation share the two serial magnitudes. Each pair in turn takes the later
  // forms out (the last pair moving into the gap); only groups with more than one member need
  // the scan, which keeps the order exactly as the pairwise comparison leaves it.
  const std::size_t n0 = pairs.size();
  keys.resize(n0);
  order.resize(n0);
  x.group.resize(n0);
  for (std::size_t i = 0; i < n0; ++i) {
    keys[i] =
        (static_cast<std::uint64_t>(std::abs(pairs[i].a)) << 32) | static_cast<std::uint32_t>(std::abs(pairs[i].b));
    order[i] = static_cast<std::uint32_t>(i);
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t u, std::uint32_t v) { return keys[u] < keys[v]; });
  group_size.clear();
  for (std::size_t i = 0; i < n0; ++i) {
    if (i == 0 || keys[order[i]] != keys[order[i - 1]]) group_size.push_back(0);
    x.group[order[i]] = static_cast<std::uint32_t>(group_size.size() - 1);
    ++group_size.back();
  }
  std::vector<std::uint32_t>& gid = x.group;  // moves along with its pair

  const bool h_centric = centric(s);
  const double eh = e_of(s);
  const double kap = std::fabs(st_.patt.kapscal()) * st_.cellsym.kappa0;
  const double centro_factor = std::sqrt(2.0 - st_.cellsym.noncentrosymmetric);
  x.rel.clear();
  rel.s_kappa = 0.0001;
  double big_s = 0.0001, sum_a = 0;
  std::size_t n = n0;
  for (std::size_t i = 0; i < n; ++i) {
    RelationPair kept = pairs[i];
    int duplicates = 0;
    bool contradictory = false;
    if (group_size[gid[i]] > 1) {
      for (std::size_t j = i + 1; j < n;) {
        if (gid[j] != gid[i]) {
          ++j;
          continue;
        }
        const RelationPair dup = pairs[j];
        ++duplicates;
        pairs[j] = pairs[n - 1];
        gid[j] = gid[n - 1];
        --n;
        if (!h_centric) continue;
        int d = itrunc(12.0 * kept.shift) - itrunc(12.0 * dup.shift) + 720;
        if ((kept.a < 0) != (dup.a < 0)) {
          if (!centric(std::abs(kept.a))) continue;
          d += (kept.a < 0 ? -1 : 1) * itrunc(std::fabs(st_.D(pos(std::abs(kept.a)) + 1) / 10.0));
        }
        if ((kept.b < 0) != (dup.b < 0)) {
          if (!centric(std::abs(kept.b))) continue;
          d += (kept.b < 0 ? -1 : 1) * itrunc(std::fabs(st_.D(pos(std::abs(kept.b)) + 1) / 10.0));
        }
        if (d % 12 != 0) contradictory = true;
      }
    }
    double g = 0;
    const double ek = e_of(std::abs(kept.a)), em = e_of(std::abs(kept.b));
    if (!contradictory) {
      g = std::sqrt(1.0 + duplicates);
      if (std::abs(kept.a) == std::abs(kept.b)) g *= (ek * em - 1.0) / (ek * em);
    }
    x.rel.push_back({kept, g});
    add_kappa(kap * eh * ek * em * g, centro_factor, big_s, sum_a, rel);
  }
  rel.alpha = std::sqrt(big_s);
  return stored_end;
}

void RelationPhase::relations_of(int from, int to, int mtpr, std::vector<PartRelations>& parts) {
  const int count = to - from + 1;
  const int threads = std::min(solver_threads(st_), std::max(count, 1));
  // A few parts per thread, so that a thread the system holds back delays little.
  const int n_parts = std::min(count, threads == 1 ? 1 : 4 * threads);
  if (parts.size() < static_cast<std::size_t>(n_parts)) parts.resize(static_cast<std::size_t>(n_parts));
  if (scratch_.size() < static_cast<std::size_t>(threads)) scratch_.resize(static_cast<std::size_t>(threads));
  const auto part_from = [&](int k) { return from + static_cast<int>(static_cast<long>(count) * k / n_parts); };
  // The lists take their room here, on the calling thread: what a thread takes stays with that
  // thread's own heap after the phase, and the next phase's peak would stand on it. Room not used
  // is never touched.
  const std::size_t per_entry = mtpr > 0 ? std::min<std::size_t>(relations_per_entry_, mtpr) : relations_per_entry_;
  for (int k = 0; k < n_parts; ++k) {
    PartRelations& part = parts[static_cast<std::size_t>(k)];
    part.rel.clear();  // the last round's lists are not copied into the new room
    part.rel.reserve(static_cast<std::size_t>(part_from(k + 1) - part_from(k)) * per_entry);
  }
  thread_pool().run_on_workers(
      n_parts, threads,
      [&](int k, int worker) {
        RelationScratch& x = scratch_[static_cast<std::size_t>(worker)];
        PartRelations& part = parts[static_cast<std::size_t>(k)];
        part.rel.clear();
        part.entries.clear();
        for (int s = part_from(k); s < part_from(k + 1); ++s) {
          EntryRelations e;
          e.s = s;
          e.stored_end = weighted_relations(s, e.rel, x);
          if (mtpr > 0 && static_cast<int>(x.rel.size()) > mtpr) keep_strongest(s, mtpr, e.rel, x);
          e.first = part.rel.size();
          part.rel.insert(part.rel.end(), x.rel.begin(), x.rel.end());
          e.last = part.rel.size();
          part.entries.push_back(e);
        }
      },
      [this] { SXCC_S97(st_); });
  parts.resize(static_cast<std::size_t>(n_parts));
}

void RelationPhase::hand_over(const EntryRelations& e) {
  SXCC_S97(st_);
  if (e.stored_end > NA - 3) SXER_S97(st_, NO_MEMORY);
  highest_data_ = std::max(highest_data_, e.stored_end);
  st_.D(pos(e.s) + 3) = static_cast<SolverWord>(e.rel.alpha);
}

int RelationPhase::select_by_key(int cur, int target, int last) {
  while (cur <= target && cur <= last) {
    int best = 0;
    SolverWord best_key = 0;
    for (int s = cur; s <= last; ++s) {
      const SolverWord key = st_.D(pos(s) + 3);
      if (key >= 0.01f && (best == 0 || key >= best_key)) {
        best = s;
        best_key = key;
      }
    }
    if (best == 0 || best_key < 0.1f) break;
    swap_entries(best, cur);
    ++cur;
  }
  return cur - 1;
}

// The words of a relation pair as the later phases read them.
SolverWord word1(const WeightedRelation& r) noexcept {
  const double m = std::abs(r.pair.a) + 0.1 * r.g;
  return static_cast<SolverWord>(r.pair.a < 0 ? -m : m);
}
SolverWord word2(const WeightedRelation& r) noexcept {
  const double m = std::abs(r.pair.b) + r.pair.shift;
  return static_cast<SolverWord>(r.pair.b < 0 ? -m : m);
}

void RelationPhase::list_annealing_relations(int s, const Reliability& rel, std::span<const WeightedRelation> rels) {
  std::string line;
  if (s == 1) {
    st_.list("");
    st_.list("");
    st_.list("");
    st_.list(" TPR FOR PHASE ANNEALING");
    st_.list("");
    st_.list(" Phase shift (degrees), +/-Code(2), +/-Code(3), where  Phi(1) = Shift +/-Phi(2) +/-Phi(3)");
  }
  st_.list("");
  st_.list("");
  int h, k, l;
  SXH2(st_.D(pos(s)), h, k, l);
  {
    fortio::Record r(line);
    r << lit(" Code(1) =") << I(5) << s << lit("     h =") << I(3) << h << lit("  k =") << k << lit("  l =") << l
      << lit("    E =") << F(7, 3) << e_of(s) << lit("    Alpha(est) =") << F(8, 1) << rel.alpha;
    if (centric(s)) {
      const int c = itrunc(st_.D(pos(s) + 1) / 10.0);
      r << lit("     Restricted to") << I(4) << 15 * c - 180 << lit(" or") << 15 * c;
    }
  }
  st_.list(line);
  line.clear();
  const double phi_h = st_.D(pos(s) + 2);
  if (phi_h >= -0.5) {
    double re = 0, im = 0;
    for (const WeightedRelation& r : rels) {
      const double fk = st_.D(pos(std::abs(r.pair.a)) + 2), fm = st_.D(pos(std::abs(r.pair.b)) + 2);
      const double theta = ((r.pair.a < 0 ? -1 : 1) * std::fabs(fk) + (r.pair.b < 0 ? -1 : 1) * std::fabs(fm) +
                            30.0 * itrunc(12.0 * r.pair.shift)) *
                           (std::numbers::pi / 180.0);
      const double w =
          frac(std::fabs(static_cast<double>(word1(r)))) * e_of(std::abs(r.pair.a)) * e_of(std::abs(r.pair.b));
      re += w * std::cos(theta);
      im += w * std::sin(theta);
    }
    fortio::Record(line) << lit(" Phi(calc) =") << F(6, 0) << phi_h << lit("     Alpha(calc) =") << F(8, 1)
                         << 10.0 * e_of(s) * st_.cellsym.kappa0 * std::hypot(re, im);
    st_.list(line);
    line.clear();
  }
  st_.list("");
  int on_line = 0;
  for (const WeightedRelation& r : rels) {
    fortio::Record(line) << I(6) << 30 * itrunc(12.0 * r.pair.shift) << I(4) << r.pair.a << r.pair.b;
    if (++on_line == 9) {
      st_.list(line);
      line.clear();
      on_line = 0;
    }
  }
  if (on_line > 0) st_.list(line);
  st_.list("");
}

// Stage 1: α(est) over the first entries, the best ns of them form the annealing set. Returns
// the entries in front (the fixed ones included).
int RelationPhase::annealing_set(int end1, double ns) {
  equivalents(std::max(end1, 0));
  estimate_alphas(n_fixed_ + 1, end1);
  const int n_annealing = select_by_key(n_fixed_ + 1, itrunc(ns + 0.1), end1);
  for (int s = n_annealing + 1; s <= n_low_; ++s) st_.D(pos(s) + 3) = static_cast<SolverWord>(e_of(s));
  if (n_low_ > n_annealing) SXQS(4 * (n_low_ - n_annealing), 3, -4, st_.data.ptr(pos(n_annealing + 1)));
  return n_annealing;
}

// Keeps the mtpr strongest relations of entry s, by weight times E(k) E(m) (on a tie the later
// one goes first), and sets α(est) from those kept.
void RelationPhase::keep_strongest(int s, int mtpr, Reliability& rel, RelationScratch& x) const {
  std::vector<WeightedRelation>& rels = x.rel;
  const std::size_t m = std::min<std::size_t>(rels.size(), 4096);
  rels.resize(m);
  std::vector<std::uint32_t>& rank = x.rank;
  std::vector<double>& measure = x.measure;
  rank.resize(m);
  measure.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    rank[i] = static_cast<std::uint32_t>(i);
    measure[i] = frac(std::fabs(static_cast<double>(word1(rels[i])))) * e_of(std::abs(rels[i].pair.a)) *
                 e_of(std::abs(rels[i].pair.b));
  }
  std::sort(rank.begin(), rank.end(), [&](std::uint32_t u, std::uint32_t v) {
    return measure[u] != measure[v] ? measure[u] < measure[v] : u > v;
  });
  std::vector<char>& removed = x.removed;
  removed.assign(m, 0);
  for (std::size_t i = 0; i + static_cast<std::size_t>(mtpr) < m; ++i) removed[rank[i]] = 1;
  std::size_t out = 0;
  for (std::size_t i = 0; i < m; ++i)
    if (!removed[i]) rels[out++] = rels[i];
  rels.resize(out);
  const double kap = std::fabs(st_.patt.kapscal()) * st_.cellsym.kappa0;
  const double cf = std::sqrt(2.0 - st_.cellsym.noncentrosymmetric);
  double big_s = 0.0001, sa = 0;
  rel.s_kappa = 0.0001;
  for (const WeightedRelation& r : rels) {
    add_kappa(kap * e_of(s) * e_of(std::abs(r.pair.a)) * e_of(std::abs(r.pair.b)) * r.g, cf, big_s, sa, rel);
  }
  rel.alpha = std::sqrt(big_s);
}

// Stage 2: the relations of the annealing set, kept in SOLVER_WORK from word 1: per entry its
// relation pairs, then 0, the entry and its α(est); the list ends with a (0, 0) pair.
RelationPhase::AnnealingRelations RelationPhase::annealing_relations(int n_annealing, int mtpr) {
  const double more = st_.fmap.more_level;
  equivalents(n_annealing);
  AnnealingRelations out;
  double alpha_sum = 0;
  int w = 1;
  // All the entries in one round; one thread takes one entry at a time and keeps no more.
  const int step = solver_threads(st_) == 1 ? 1 : std::max(n_annealing - n_fixed_, 1);
  for (int from = n_fixed_ + 1; from <= n_annealing; from += step) {
    relations_of(from, std::min(from + step - 1, n_annealing), mtpr, parts_);
    for (const PartRelations& part : parts_)
      for (const EntryRelations& e : part.entries) {
        const int s = e.s;
        const std::span<const WeightedRelation> rels(part.rel.data() + e.first, e.last - e.first);
        hand_over(e);
        out.annealing_sum += std::sqrt(e.rel.s_kappa);
        alpha_sum += e.rel.alpha;
        if (more >= 2.5) list_annealing_relations(s, e.rel, rels);
        if (w + 2 * static_cast<int>(rels.size()) + 3 > NB - 2000) SXER_S97(st_, NO_MEMORY);
        for (const WeightedRelation& r : rels) {
          const TripletRecord t = st_.triplet(w);
          t.first() = word1(r);
          t.second() = word2(r);
          w += TripletRecord::WORDS;
          if (std::abs(r.pair.b) < s) ++out.n_tpr;
        }
        const TripletRecord closing = st_.triplet(w);
        closing.first() = 0.0f;
        closing.owner() = static_cast<SolverWord>(s);
        closing.alpha() = static_cast<SolverWord>(e.rel.alpha);
        w += TripletRecord::WORDS + 1;
      }
  }
  out.triplet_end = w;
  st_.triplet(w).first() = 0.0f;
  st_.triplet(w).owner() = 0.0f;
  highest_work_ = std::max(highest_work_, w + 1);
  st_.relations.alpha_sum = static_cast<SolverWord>(alpha_sum);
  return out;
}

// Stage 3: α(est) over a wider set picks the rest of the nE set. Returns nE.
int RelationPhase::ne_set(int ne_param, int n_annealing) {
  const int n_e = std::min(ne_param, n_low_);
  equivalents(n_e);
  const int end3 = std::min(n_e + ne_param / 2, n_low_);
  estimate_alphas(n_fixed_ + 1, end3);
  select_by_key(n_annealing + 1, n_e, end3);
  equivalents(n_e);
  return n_e;
}

// Stage 4: the relations for R(alpha), on unit A in pairs of words, each entry's closed by
// (0, entry) and the file by (0, 0); entries are taken until the relations reach twice those
// of the nE set.
RelationPhase::RalphaRelations RelationPhase::r_alpha_relations(int n_e) {
  ScratchFile& unit_a = st_.scratch(st_.ctl.scratch_unit_a());
  unit_a.rewind();
  int b = 1;
  auto put = [&](SolverWord x, SolverWord y) {
    const TripletRecord t{st_.v2.ptr(b)};
    t.first() = x;
    t.second() = y;
    b += TripletRecord::WORDS;
    if (b > NC) {
      unit_a.write(st_.v2.all());
      b = 1;
    }
  };
  RalphaRelations out;
  // Up to nE the relations counted for R(alpha) are those of the nE set, so the list cannot end
  // before: on several threads the first round takes all those entries, each later round half as
  // many again as the relations of the last ones promise to need (the later entries have fewer).
  // One thread takes one entry at a time.
  const bool one = solver_threads(st_) == 1;
  long per_entry = 0;  // relations of the entries of the last round
  bool ended = false;
  for (int from = 1; from <= n_low_ && !ended;) {
    int to = from;
    if (!one && from <= n_e) {
      to = std::min(n_e, n_low_);
    } else if (!one) {
      const double wanted = 2.0 * out.n_e_tpr + 0.5 - static_cast<double>(out.n_r);
      const long entries = per_entry > 0 ? static_cast<long>(1.5 * wanted / per_entry) + 1 : 1;
      to = static_cast<int>(std::min<long>(n_low_, from + std::max<long>(entries, solver_threads(st_)) - 1));
    }
    relations_of(from, to, 0, parts_);
    long relations = 0;
    for (const PartRelations& part : parts_) {
      for (const EntryRelations& e : part.entries) {
        const int s = e.s;
        hand_over(e);
        for (std::size_t i = e.first; i < e.last; ++i) {
          const WeightedRelation& r = part.rel[i];
          put(word1(r), word2(r));
          if (std::abs(r.pair.b) <= s) {
            ++out.n_r;
            if (s <= n_e) ++out.n_e_tpr;
          }
        }
        put(0.0f, static_cast<SolverWord>(s));
        out.last_r = s;
        if (static_cast<double>(out.n_r) > 2.0 * out.n_e_tpr + 0.5) {
          ended = true;
          break;
        }
      }
      if (ended) break;
      relations += static_cast<long>(part.rel.size());
    }
    per_entry = std::max(relations / (to - from + 1), 1L);
    from = to + 1;
  }
  put(0.0f, 0.0f);
  if (b > 1) unit_a.write(st_.v2.all());
  unit_a.rewind();
  return out;
}

void RelationPhase::list_relation_counts(int n_annealing, long n_tpr_annealing, int n_e, const RalphaRelations& r) {
  std::string line;
  st_.list("");
  fortio::Record(line) << I(8) << n_annealing << lit(" Reflections and") << F(8, 0)
                       << static_cast<double>(n_tpr_annealing) << lit(" unique TPR for phase annealing");
  st_.both(line);
  line.clear();
  fortio::Record(line) << I(8) << n_e << lit(" Phases refined using") << F(9, 0) << static_cast<double>(r.n_e_tpr)
                       << lit(" unique TPR");
  st_.both(line);
  line.clear();
  fortio::Record(line) << I(8) << r.last_r << lit(" Reflections and") << F(9, 0) << static_cast<double>(r.n_r)
                       << lit(" unique TPR for R(alpha)");
  st_.both(line);
  SXFL(st_);
}

void RelationPhase::run() {
  const int fixed_block_end = st_.ctl.fixed_end();
  if (std::fabs(st_.tref.np) < 0.5f || std::fabs(std::fabs(st_.fmap.fmap_code) - 1.5) < 0.8) {
    st_.ctl.list_pointer(4) = fixed_block_end;
    return;
  }
  centro_ = st_.cellsym.noncentrosymmetric < 0.5f;
  n_fixed_ = (fixed_block_end - P_ - 4) / 4;
  whole_end_ = st_.ctl.reflection_end();
  highest_data_ = whole_end_ + 3;

  split_resolution();
  st_.ctl.reflection_end() = pos(n_low_);

  int ne_param = itrunc(std::fabs(st_.tref.ne));
  const double na = std::fabs(st_.esel.texp_na);
  if (na < 16000 && itrunc(na) + 10 > ne_param) ne_param = itrunc(na) + 10;
  const double ns = std::fabs(st_.tref.phan_ns);
  const int end1 = std::min(itrunc(1.3 * ns + 1.1) - 1, n_low_);
  const int mtpr = std::max(itrunc(std::fabs(st_.tref.phan_mtpr)), 1);
  st_.relations.alpha_sum = 0.0f;

  const int n_annealing = annealing_set(end1, ns);
  const AnnealingRelations annealing = annealing_relations(n_annealing, mtpr);
  const int n_e = ne_set(ne_param, n_annealing);
  st_.ctl.reflection_end() = whole_end_;
  const RalphaRelations ralpha = r_alpha_relations(n_e);

  if (annealing.n_tpr == 0) SXER_S97(st_, "BAD TEXP, TREF OR PHAN INSTRUCTIONS");
  list_relation_counts(n_annealing, annealing.n_tpr, n_e, ralpha);
  st_.relations.triplet_end = static_cast<SolverWord>(pos(ralpha.last_r));
  SXTM(st_, st_.ctl.phase_clock, st_.ctl.listing_unit());

  QuartetInput q;
  q.equivalents = &eq_;
  q.n_fixed = n_fixed_;
  q.n_annealing = n_annealing;
  q.n_e = n_e;
  q.ne_parameter = ne_param;
  q.triplet_end = annealing.triplet_end;
  q.counter_base = eq_end_ + 2;
  q.annealing_sum = annealing.annealing_sum;
  q.highest_data = &highest_data_;
  q.highest_work = &highest_work_;
  find_negative_quartets(st_, q);

  std::string line;
  st_.list("");
  fortio::Record(line) << lit(" Highest memory used to derive phase relations =") << I(8) << highest_data_ << lit(" /")
                       << highest_work_;
  st_.list(line);
  st_.ctl.annealing_set_end() = pos(n_annealing);
  st_.ctl.ne_set_end() = pos(n_e);
  st_.ctl.list_pointer(4) = fixed_block_end;
}
}  // namespace

}  // namespace orvex::solve

namespace orvex {

void SX2D(SolverState& st) {
  solve::RelationPhase phase(st);
  phase.run();
}

}  // namespace orvex
