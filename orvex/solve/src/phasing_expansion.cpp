// Phase 6 of the solution program: the entry of the E-Fourier recycling. On its first call it
// extends the phases of the best trial to the other large E values by the tangent formula and
// writes the phased reflections as map coefficients; on every call with a map code it may choose
// the map grid, and on the later calls it optimises the peak list of the last map.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "fortio/record.hpp"
#include "orvex/solve/map_phases.hpp"
#include "orvex/solve/phases.hpp"
#include "parallel.hpp"

namespace orvex::solve {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;

constexpr int NB = SOLVER_WORK_SIZE;
constexpr double DEG = std::numbers::pi / 180.0;
constexpr float SENTINEL = 8.999999e9f;

inline int itrunc(double x) noexcept { return static_cast<int>(x); }

// The sums count bits of the list's index set: built for the processor's own population count too,
// which the base instruction set lacks, and the loader picks the one the processor runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVEX_BIT_COUNTING __attribute__((target_clones("popcnt", "default")))
#else
#define ORVEX_BIT_COUNTING
#endif

class Expansion {
 public:
  explicit Expansion(SolverState& st) : st_(st) {}
  void run();

 private:
  void append_equivalents(int from, int to);
  void sort_list();
  int first_above(double p) const;  // first record (from 2) with packed > p; the sentinel at worst
  // The tangent sums of the reflection with packed index p over the pairs of the list.
  std::pair<double, double> sums(double p) const;
  // The same sums, the partners looked up in the list's index set instead of walked to: the pairs are
  // those of the walk and are summed in its order, so the sums are the same to the last bit.
  std::pair<double, double> indexed_sums(std::int64_t p) const;
  // Fills the index set from the sorted list; false (sums walk the list) where a packed index is no
  // whole number below 2^24 or two records share one, which the walk treats its own way.
  bool index_list();

  // Record i (from 1) of the list in the work area: packed index, then the two tangent terms.
  static int rec_word(int i) { return 3 * (i - 1) + 1; }
  float rec_p(int i) const { return st_.W(rec_word(i)); }
  float rec_a(int i) const { return st_.W(rec_word(i) + 1); }
  float rec_b(int i) const { return st_.W(rec_word(i) + 2); }

  SolverState& st_;
  int P_ = 0;
  int n_rec_ = 1;       // records in the list (the dummy included, the sentinel not)
  int sorted_end_ = 1;  // the records up to this one are in the order of their packed indices
  struct ListRecord {
    float p, a, b;
  };
  std::vector<ListRecord> added_;  // the records appended since the last sort
  // The sorted list's packed indices as integers and its tangent terms, by record number (from 1), and
  // one bit per packed index that the list holds; empty where sums walk the list.
  std::vector<std::int32_t> key_;
  std::vector<float> a_, b_;
  std::vector<std::uint64_t> held_;
  std::vector<std::int32_t> held_before_;  // per word of held_: the bits set in the words before it
  int list_end_ = 3;                       // last word of the last record
  bool full_ = false;
  WorkerPool pool_;  // the threads of the sweeps' batches
};

void Expansion::append_equivalents(int from, int to) {
  // Equivalents of the phased entries from..to (word positions of the entries).
  const int nops = st_.operator_count();
  const float noncentro = st_.cellsym.noncentrosymmetric;
  for (int r = from; r <= to; r += 4) {
    SXCC_S97(st_);
    int h, k, l;
    SXH2(st_.reflection(r).index(), h, k, l);
    const double a = st_.reflection(r).e_cos(), b = st_.reflection(r).e_sin();
    const int first = n_rec_ + 1;
    for (int op = 0; op < nops; ++op) {
      if (list_end_ + 3 > NB - 6) {
        full_ = true;
        return;
      }
      const OperatorRecord sym = st_.operator_at(SolverState::operator_word(op + 1));
      const int h1 = itrunc(1.001 * (sym.rot(0, 0) * h + sym.rot(1, 0) * k + sym.rot(2, 0) * l));
      const int h2 = itrunc(1.001 * (sym.rot(0, 1) * h + sym.rot(1, 1) * k + sym.rot(2, 1) * l));
      const int h3 = itrunc(1.001 * (sym.rot(0, 2) * h + sym.rot(1, 2) * k + sym.rot(2, 2) * l));
      double p = h1 + 200.0 * h2 + 40000.0 * h3;
      const double s =
          2.0 * std::numbers::pi * (h * sym.translation(0) + k * sym.translation(1) + l * sym.translation(2));
      const double ca = a * std::cos(s) + b * std::sin(s);
      double cb = b * std::cos(s) - a * std::sin(s);
      if (p < 0) {
        p = -p;
        cb = -cb;
      }
      bool seen = false;
      for (int i = first; i <= n_rec_ && !seen; ++i) seen = std::fabs(rec_p(i) - p) < 0.5;
      if (seen) continue;
      ++n_rec_;
      list_end_ = 3 * n_rec_;
      st_.W(list_end_ - 2) = static_cast<float>(p);
      st_.W(list_end_ - 1) = static_cast<float>(ca);
      st_.W(list_end_) = static_cast<float>(cb * noncentro);
    }
  }
}

void Expansion::sort_list() {
  // The records up to sorted_end_ are in order from the last sort: the new ones, sorted on their own,
  // are merged in after those of the same index, which is the order a stable sort of the whole list
  // gives.
  using Rec = ListRecord;
  const auto rec = [this](int i) { return Rec{rec_p(i), rec_a(i), rec_b(i)}; };
  const auto by_index = [](const Rec& x, const Rec& y) { return x.p < y.p; };
  const int old_end = std::max(sorted_end_, 1);
  std::vector<Rec>& added = added_;
  added.clear();
  for (int i = old_end + 1; i <= n_rec_; ++i) added.push_back(rec(i));
  std::stable_sort(added.begin(), added.end(), by_index);
  // Merged from the end, so that the old records move up in place.
  int out = n_rec_, from = old_end;
  for (auto next = added.rbegin(); next != added.rend(); --out) {
    if (from >= 2 && by_index(*next, rec(from))) {
      const Rec r = rec(from--);
      st_.W(rec_word(out)) = r.p;
      st_.W(rec_word(out) + 1) = r.a;
      st_.W(rec_word(out) + 2) = r.b;
    } else {
      st_.W(rec_word(out)) = next->p;
      st_.W(rec_word(out) + 1) = next->a;
      st_.W(rec_word(out) + 2) = next->b;
      ++next;
    }
  }
  sorted_end_ = n_rec_;
  st_.W(rec_word(n_rec_ + 1)) = SENTINEL;
  st_.W(rec_word(n_rec_ + 1) + 1) = 0.0f;
  st_.W(rec_word(n_rec_ + 1) + 2) = 0.0f;
  if (!index_list()) held_.clear();
}

int Expansion::first_above(double p) const {
  int lo = 2, hi = n_rec_ + 1;  // n_rec_ + 1 is the sentinel
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (rec_p(mid) > p)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

std::pair<double, double> Expansion::sums(double p) const {
  const double whole = std::nearbyint(p);
  if (!held_.empty() && whole == p && std::fabs(p) < 16777216.0) return indexed_sums(static_cast<std::int64_t>(whole));
  double tre = 0, tim = 0;
  // Sums k + m = h.
  {
    int k = 2, m = first_above(p - 0.5) - 1;
    if (m > n_rec_) m = n_rec_;
    while (k <= m && m >= 2) {
      const double s = static_cast<double>(rec_p(k)) + rec_p(m);
      if (std::fabs(s - p) < 0.5) {
        tre += rec_a(k) * rec_a(m) - rec_b(k) * rec_b(m);
        tim += rec_a(k) * rec_b(m) + rec_b(k) * rec_a(m);
        ++k;
      } else if (s < p) {
        ++k;
      } else {
        --m;
      }
    }
  }
  // Differences m - k = h.
  {
    int k = 2, m = std::max(first_above(p - 0.5) - 1, 2);
    while (k <= n_rec_ && m <= n_rec_) {
      const double d = static_cast<double>(rec_p(m)) - rec_p(k);
      if (std::fabs(d - p) < 0.5) {
        tre += rec_a(m) * rec_a(k) + rec_b(m) * rec_b(k);
        tim += rec_b(m) * rec_a(k) - rec_a(m) * rec_b(k);
        ++k;
      } else if (d < p) {
        ++m;
      } else {
        ++k;
      }
    }
  }
  return {tre, tim};
}

ORVEX_BIT_COUNTING bool Expansion::index_list() {
  held_.clear();
  key_.assign(static_cast<std::size_t>(n_rec_) + 1, 0);
  a_.assign(key_.size(), 0.0f);
  b_.assign(key_.size(), 0.0f);
  for (int i = 2; i <= n_rec_; ++i) {
    const float p = rec_p(i);
    if (!(p >= 1.0f && p < 16777216.0f) || p != std::nearbyint(p) || (i > 2 && p <= rec_p(i - 1))) return false;
    const auto j = static_cast<std::size_t>(i);
    key_[j] = static_cast<std::int32_t>(p);
    a_[j] = rec_a(i);
    b_[j] = rec_b(i);
  }
  const std::int32_t top = n_rec_ >= 2 ? key_[static_cast<std::size_t>(n_rec_)] : 0;
  held_.assign(static_cast<std::size_t>(top) / 64 + 1, 0);
  for (int i = 2; i <= n_rec_; ++i) {
    const auto q = static_cast<std::size_t>(key_[static_cast<std::size_t>(i)]);
    held_[q / 64] |= std::uint64_t{1} << (q % 64);
  }
  held_before_.assign(held_.size(), 0);
  for (std::size_t w = 1; w < held_.size(); ++w)
    held_before_[w] = held_before_[w - 1] + static_cast<std::int32_t>(std::popcount(held_[w - 1]));
  return true;
}

ORVEX_BIT_COUNTING std::pair<double, double> Expansion::indexed_sums(std::int64_t p) const {
  const std::int32_t* const key = key_.data();
  const float* const ca = a_.data();
  const float* const cb = b_.data();
  const std::int64_t top = static_cast<std::int64_t>(held_.size()) * 64;
  const auto held = [&](std::int64_t q) {
    return q >= 0 && q < top && (held_[static_cast<std::size_t>(q / 64)] >> (q % 64) & 1U) != 0;
  };
  // The record of a packed index the list holds: the first is record 2, and the records follow the
  // order of their indices.
  const auto record = [&](std::int64_t q) {
    const auto w = static_cast<std::size_t>(q / 64);
    const std::uint64_t below = held_[w] & ((std::uint64_t{1} << (q % 64)) - 1);
    return 2 + held_before_[w] + std::popcount(below);
  };
  double tre = 0, tim = 0;
  // Sums k + m = h, k <= m: k from the first record up, as the walk takes them.
  for (int k = 2; k <= n_rec_ && 2 * static_cast<std::int64_t>(key[k]) <= p; ++k) {
    const std::int64_t q = p - key[k];
    if (!held(q)) continue;
    const int m = record(q);
    tre += ca[k] * ca[m] - cb[k] * cb[m];
    tim += ca[k] * cb[m] + cb[k] * ca[m];
  }
  // Differences m - k = h.
  for (int k = 2; k <= n_rec_; ++k) {
    const std::int64_t q = key[k] + p;
    if (q >= top) break;
    if (!held(q)) continue;
    const int m = record(q);
    tre += ca[m] * ca[k] + cb[m] * cb[k];
    tim += cb[m] * ca[k] - ca[m] * cb[k];
  }
  return {tre, tim};
}

void Expansion::run() {
  P_ = st_.ctl.list_pointer(6);
  int block_end = st_.ctl.list_pointer(4);  // start of the last phased entry
  const int reflection_end = st_.ctl.reflection_end();
  // Step 1: coefficients.
  for (int r = P_ + 8; r <= block_end; r += 4) {
    const double e = std::fmod(st_.reflection(r).e_code(), 10.0f);
    const double phi = st_.reflection(r).phase() * DEG;
    st_.reflection(r).e_cos() = static_cast<float>(e * std::cos(phi));
    // Centrosymmetric: exactly 0 (sin 180 degrees is not, in floating point).
    st_.reflection(r).e_sin() = static_cast<float>(st_.cellsym.noncentrosymmetric * e * std::sin(phi));
  }
  if (st_.esel.texp_na <= 8e9f) {
    const double kappa0 = st_.cellsym.kappa0;
    const float noncentro = st_.cellsym.noncentrosymmetric;
    st_.W(rec_word(1)) = st_.W(rec_word(1) + 1) = st_.W(rec_word(1) + 2) = 0.0f;
    n_rec_ = 1;
    sorted_end_ = 1;
    list_end_ = 3;
    append_equivalents(P_ + 8, block_end);
    sort_list();
    double a = 10.0;
    for (;;) {
      double alpha_max = 0;
      int phased = 0;
      const int sweep_start = block_end + 4;
      // The list stays as it is for the whole sweep and a phased candidate only moves those
      // before it, so the sums of the next candidates can be made ahead, a batch at a time on
      // all threads. A sweep ends after 100 phased, so a batch holds no more candidates than
      // still have to be looked at in any case: none is summed in vain.
      std::vector<std::pair<double, double>> known;
      int known_end = 0;
      const int candidates = reflection_end >= sweep_start ? (reflection_end - sweep_start) / 4 + 1 : 0;
      const int threads = solver_threads(st_);
      if (threads > 1) known.resize(static_cast<std::size_t>(candidates));
      const auto sums_of = [&](int r) {
        if (known.empty()) return sums(st_.reflection(r).index());
        const int i = (r - sweep_start) / 4;
        if (i >= known_end) {
          const int from = known_end, to = std::min(candidates, known_end + std::max(1, 100 - phased));
          // Several parts a thread, so that a thread the system holds back delays little.
          const int part = std::max(1, (to - from) / (4 * threads));
          pool_.run((to - from + part - 1) / part, threads, [&](int k) {
            for (int j = from + part * k; j < std::min(to, from + part * (k + 1)); ++j)
              known[static_cast<std::size_t>(j)] = sums(st_.reflection(sweep_start + 4 * j).index());
          });
          known_end = to;
        }
        return known[static_cast<std::size_t>(i)];
      };
      for (int r = sweep_start; r <= reflection_end && phased < 100; r += 4) {
        SXCC_S97(st_);
        const double p = st_.reflection(r).index();
        const float w2 = st_.reflection(r).e_code();
        const double e = std::fmod(w2, 10.0f);
        const auto [tre0, tim0] = sums_of(r);
        double tre = tre0, tim = tim0;
        if (w2 >= 10.0f) {
          const double c = 15.0 * itrunc(w2 * 0.1f) * DEG;
          const double cs = std::cos(c), sn = std::sin(c);
          const double d = sn * tim + cs * tre;
          tre = d * cs;
          tim = d * sn;
        }
        const double tm = std::sqrt(tre * tre + tim * tim);
        const double alpha = kappa0 * tm * e;
        alpha_max = std::max(alpha_max, alpha);
        if (alpha < a || tm <= 0) continue;
        // The candidate joins the phased block; the entries before it move one place on (their
        // words 1 and 2; words 3 and 4 stay with their place).
        const int slot = block_end + 4;
        for (int q = r; q > slot; q -= 4) {
          st_.reflection(q).index() = st_.reflection(q - 4).index();
          st_.reflection(q).e_code() = st_.reflection(q - 4).e_code();
        }
        st_.reflection(slot).index() = static_cast<float>(p);
        st_.reflection(slot).e_code() = w2;
        st_.reflection(slot).e_cos() = static_cast<float>(e * tre / tm);
        st_.reflection(slot).e_sin() = static_cast<float>(noncentro * e * tim / tm);
        block_end = slot;
        ++phased;
      }
      a *= 0.8;
      if (alpha_max < 0.1 || block_end >= reflection_end) break;
      if (phased > 0) {
        append_equivalents(block_end - 4 * (phased - 1), block_end);
        sort_list();
      } else {
        a = 0.8 * alpha_max;
      }
    }
    std::string line;
    st_.list("");
    st_.list("");
    fortio::Record(line) << lit(" Tangent expanded to") << I(5) << (block_end - P_ - 4) / 4 << lit("  out of")
                         << (reflection_end - P_ - 4) / 4 << lit("  E greater than") << F(7, 3)
                         << static_cast<double>(std::fabs(st_.esel.emin));
    st_.list(line);
    line.clear();
    fortio::Record(line) << lit(" Highest memory used =") << I(6) << reflection_end + 3 << lit(" /") << list_end_;
    if (full_ || list_end_ > NB - 4) line += " TPR search restricted by memory";
    st_.list(line);
    SXTM(st_, st_.ctl.phase_clock, st_.ctl.listing_unit());
  }
  // Step 6: the coefficient file.
  ScratchFile& unit_d = st_.scratch(st_.ctl.scratch_unit_d());
  unit_d.rewind();
  int b = 1;
  for (int r = P_ + 8; r <= block_end; r += 4) {
    st_.V1(b) = st_.reflection(r).index();
    st_.V1(b + 1) = st_.reflection(r).e_cos();
    st_.V1(b + 2) = st_.reflection(r).e_sin();
    b += 3;
    if (b > 4095) {
      unit_d.write(st_.v1.all());
      b = 1;
    }
  }
  st_.V1(b) = 0.0f;
  st_.V1(b + 1) = 0.0f;
  st_.V1(b + 2) = 0.0f;
  unit_d.write(st_.v1.all());
  unit_d.rewind();
  st_.ctl.list_pointer(4) = -1;
}

}  // namespace

}  // namespace orvex::solve

namespace orvex {

void SX2F(SolverState& st) {
  const int m = static_cast<int>(st.fmap.fmap_code);
  const int P = st.ctl.list_pointer(6);
  if (m >= 4 && m != 5 && st.ctl.list_pointer(4) > P - 4) {
    solve::Expansion expansion(st);
    expansion.run();
  }
  if (m != 0) {
    if (std::fabs(st.fmap.fmap_axis) <= 0.5f) choose_map_grid(st);
    if (m >= 7 && st.ctl.list_pointer(4) >= 0) optimise_peak_list(st);
  }
  st.ctl.list_pointer(4) = 0;
  // The bonding distance of each atom given in the instructions, for the peak search.
  const int lp6 = st.ctl.list_pointer(6);
  const int type_base = st.ctl.type_base();
  for (int w = st.ctl.list_pointer(5) + 8; w <= lp6; w += 8) {
    if (SXUS_S97(st.atom(w).label()) == "VECT") break;
    const int t = static_cast<int>(st.atom(w).code() * 0.001f);
    const double r = st.type_record(type_base + 5 * t).radius();
    st.atom(w).reach() = static_cast<float>((r + 0.1) * (r + 0.1));
  }
}

}  // namespace orvex
