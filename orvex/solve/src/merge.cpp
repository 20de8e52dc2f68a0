// Merging of equivalents: a direct-address table over the box of representative indices gives
// every unique reflection its accumulator, so the merge is linear and keeps the reading order
// within each reflection.
#include "orvex/solve/merge.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "fortio/format.hpp"
#include "orvex/solve/huge_pages.hpp"
#include "orvex/solve/operator_words.hpp"
#include "reflections_output.hpp"

namespace orvex::solve {

using reduction_detail::put;

namespace {

struct Accumulator {
  std::int32_t packed;
  std::int32_t cell;
  int n;
  double sum_w, sum_wi, sum_i;  // pass 1
  double sum_dev, sum_inv_var;  // pass 2
  // The unique reflection it makes.
  double sigma_own, esd, sigma;  // σ from the individual σ, esd of the mean, the merged σ
  double sin2;
  int eps;
  bool inconsistent, unobserved;
};

// The merge in the solver's storage runs in cycles: a window of cells in SOLVER_DATA from the
// first cell word to its end, and at most one accumulator of five SOLVER_WORK words per unique
// reflection until p + 6 would pass its end. The result does not depend on the cycles; the
// memory figures reported do.
void storage_figures(std::span<const Accumulator> acc, long box_cells, const MergeSettings& s, MergeStatistics& st) {
  const long window = s.data_size - s.first_cell + 1;
  const long max_acc = std::max(0, (s.work_size - 6 + 4) / 5);  // p = 5j - 4, p + 6 <= NB
  const long last_pos = box_cells - 1;
  st.highest_cell = s.first_cell - 1;
  st.work_words = 0;
  std::size_t u = 0;
  long origin = 0;
  for (;;) {
    ++st.cycles;
    const long last_word = std::min<long>(s.first_cell + last_pos - origin, s.data_size);
    st.highest_cell = std::max<long>(st.highest_cell, last_word);
    const long window_end = origin + (last_word - s.first_cell);
    long taken = 0;
    while (u < acc.size() && acc[u].cell <= window_end && taken < max_acc) {
      ++u;
      ++taken;
    }
    st.work_words = std::max<long>(st.work_words, 5 * taken);
    const bool more = u < acc.size();
    if (!more || window <= 0) break;
    origin = taken > 0 ? acc[u - 1].cell + 1 : window_end + 1;
  }
}

}  // namespace

namespace {

const fortio::Format& data_small() {
  static const fortio::Format f("(3I4,2F8.2,A)");
  return f;
}

// [0, count) in consecutive ranges of at least `grain` items, body(from, to) for each on the runner.
void in_ranges(const PartRunner& runner, int threads, std::size_t count, std::size_t grain,
               const std::function<void(std::size_t, std::size_t)>& body) {
  const auto parts = static_cast<int>(std::clamp<std::size_t>(count / grain, 1, static_cast<std::size_t>(4 * threads)));
  if (!runner || parts == 1) {
    body(0, count);
    return;
  }
  runner(parts, [&](int p) {
    body(count * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts),
         count * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts));
  });
}

constexpr std::size_t reflection_grain = 4096;
constexpr std::size_t unique_grain = 512;

// The accumulators of the unique reflections in cell order (the order of the packed index) over
// the box of representatives (l not negative), and each reflection's accumulator. A fresh page
// costs more than the work on it: the reflections' slots are left unwritten where they are made and
// written first by the parts that fill them, side by side, and the accumulators take a huge page
// where they are many.
struct Accumulators {
  LargeVector<Accumulator> storage;
  std::span<Accumulator> acc;
  std::unique_ptr<std::int32_t[]> slot;  // accumulator of spool entry i (its cell until filled in)
  long cells = 0;
};

Accumulators mark_cells(std::span<const ScreenedReflection> spool, const ReadingCounts& box, const PartRunner& runner,
                        int threads) {
  Accumulators a;
  const int hmin = box.min_index[0], kmin = box.min_index[1];
  const long nh = box.max_index[0] - hmin + 1, nk = box.max_index[1] - kmin + 1;
  const long nl = box.max_index[2] + 1;
  a.cells = nh * nk * nl;
  auto cell_of = [&](std::int32_t p) {
    const Index3 r = unpack_representative(p);
    return static_cast<std::int32_t>((r.l * nk + (r.k - kmin)) * nh + (r.h - hmin));
  };
  a.slot = std::make_unique_for_overwrite<std::int32_t[]>(spool.size());
  in_ranges(runner, threads, spool.size(), reflection_grain, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) a.slot[i] = cell_of(spool[i].packed);
  });
  std::vector<std::int32_t> table(static_cast<std::size_t>(a.cells), -1);
  for (std::size_t i = 0; i < spool.size(); ++i) table[static_cast<std::size_t>(a.slot[i])] = 0;
  std::vector<std::int32_t> cell_of_acc;
  for (long c = 0; c < a.cells; ++c)
    if (table[static_cast<std::size_t>(c)] == 0) {
      table[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(cell_of_acc.size());
      cell_of_acc.push_back(static_cast<std::int32_t>(c));
    }
  a.storage.resize(cell_of_acc.size());
  a.acc = std::span<Accumulator>(a.storage);
  in_ranges(runner, threads, a.acc.size(), unique_grain, [&](std::size_t from, std::size_t to) {
    for (std::size_t u = from; u < to; ++u)
      a.acc[u] = {0, cell_of_acc[u], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false};
  });
  in_ranges(runner, threads, spool.size(), reflection_grain, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) a.slot[i] = table[static_cast<std::size_t>(a.slot[i])];
  });
  return a;
}

// Pass 1, the weighted mean of each reflection; pass 2, the deviations from it and the summed
// inverse variances. Each reflection takes its measurements in the order read: a part takes the
// reflections of a range of accumulators, each from a walk of the whole list in that order.
void accumulate(std::span<const ScreenedReflection> spool, Accumulators& a, MergeStatistics& st,
                const PartRunner& runner, int threads) {
  const std::size_t n = a.acc.size();
  const std::int32_t* const slot = a.slot.get();
  const auto range = [&](std::size_t from, std::size_t to) {
    const auto mine = [&](std::size_t i) { return static_cast<std::size_t>(slot[i]) - from < to - from; };
    for (std::size_t i = 0; i < spool.size(); ++i) {
      if (!mine(i)) continue;
      Accumulator& acc = a.acc[static_cast<std::size_t>(slot[i])];
      const ScreenedReflection& r = spool[i];
      const double in = r.intensity, sg = r.sigma;
      const double w = std::max(3.0, in / sg) / sg;
      acc.packed = r.packed;
      acc.sum_w += w;
      acc.sum_wi += w * in;
      acc.n += 1;
      acc.sum_i += in;
    }
    for (std::size_t u = from; u < to; ++u) a.acc[u].sum_wi /= a.acc[u].sum_w;  // the weighted mean from here on
    for (std::size_t i = 0; i < spool.size(); ++i) {
      if (!mine(i)) continue;
      Accumulator& acc = a.acc[static_cast<std::size_t>(slot[i])];
      const ScreenedReflection& r = spool[i];
      acc.sum_dev += std::fabs(r.intensity - acc.sum_wi);
      acc.sum_inv_var += 1 / (r.sigma * r.sigma);
    }
  };
  // Each part walks the whole list: one a thread.
  const int parts = static_cast<int>(std::clamp<std::size_t>(n / unique_grain, 1, static_cast<std::size_t>(threads)));
  if (!runner || parts == 1) {
    range(0, n);
  } else {
    runner(parts, [&](int p) {
      range(n * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts),
            n * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts));
    });
  }
  for (const Accumulator& acc : a.acc)
    if (acc.n >= 2) st.rint_den += acc.sum_i;
}

// ε counts the group's operators that map the reflection onto itself (the centring not counted); a
// centric reflection of a non-centrosymmetric structure is mapped onto its Friedel opposite and
// carries its phase restriction in twelfths of a cycle (returned as 1000 times the twelfths, else 0).
int epsilon_and_centric(const ReductionSymmetry& sym, const Index3& r, double& centric) {
  const xtalmath::Miller h{r.h, r.k, r.l}, minus{-r.h, -r.k, -r.l};
  centric = 0;
  int eps = 0;
  for (const xtalmath::SymOp& op : sym.group.operators()) {
    const xtalmath::Miller image = op.apply_to_hkl(h);
    if (image == h) {
      ++eps;
    } else if (sym.noncentrosymmetric && image == minus) {
      // Every operator that does so gives the same restriction: they differ by one that leaves h.
      const double x = 400.01 + static_cast<double>(op.phase_shift_24ths(h)) / xtalmath::SymOp::DEN;
      centric = 1000 * std::trunc(12 + 12 * (x - std::floor(x)));
    }
  }
  return std::max(1, eps);
}

// The merged σ of a reflection: the larger of the one from the individual σ and the esd of the
// mean; equivalents that disagree by five σ are inconsistent.
void merged_sigma(Accumulator& a) {
  a.sigma_own = a.sigma = 1 / std::sqrt(a.sum_inv_var);
  a.inconsistent = false;
  if (a.n < 2) return;
  a.esd = a.sum_dev / (a.n * std::sqrt(a.n - 1.0));
  a.inconsistent = 5 * a.sigma_own <= a.esd;
  a.sigma = std::max(a.sigma_own, a.esd);
}

// The listing of inconsistent equivalents (the first 50) and the count of them.
void list_inconsistent(const Accumulator& a, const Index3& r, MergeStatistics& st, std::string& listing) {
  static const fortio::Format bad_heading(
      "(///' INCONSISTENT EQUIVALENTS'//'   h   k   l       F*F    Sigma(F*F)  Esd of mean(F*F)'/)");
  static const fortio::Format bad_line("(3I4,F12.2,2F10.2)");
  static const fortio::Format etc("(/' ** Etc. **')");
  if (st.inconsistent < 50) {
    if (st.inconsistent == 0) put(listing, bad_heading);
    put(listing, bad_line, r.h, r.k, r.l, a.sum_wi, a.sigma_own, a.esd);
    if (st.inconsistent == 49) put(listing, etc);
  }
  ++st.inconsistent;
}

}  // namespace

MergeStatistics merge_equivalents(std::span<const ScreenedReflection> spool, const ReadingCounts& box, long violations,
                                  const ReductionSymmetry& sym, const MergeSettings& s, ResolutionShells& shells,
                                  std::vector<UniqueReflectionRecord>& records, std::string& listing,
                                  std::string& window, std::string& result, const PartRunner& runner, int threads) {
  static const fortio::Format hklf_line("('HKLF',I3,A)");
  static const fortio::Format data_large("(3I4,2F8.0,A)");
  static const fortio::Format summary(
      "(/I8,'  Unique reflections, of which',I7,'  observed'//"
      "'    R(int) =',F7.4,'     R(sigma) =',F7.4,"
      "'      Friedel opposites merged')");
  static const fortio::Format data_line(
      "(' Data:',I8,' unique,',I7,' observed     R(int) =',F7.4,'  R(sigma) =',F7.4)");
  static const fortio::Format absences_line("(' Systematic absence violations:',I5,'    Bad equivalents:',I5)");
  const std::string line_end(1, s.line_end);

  MergeStatistics st;
  if (s.mode != 0) put(result, hklf_line, -s.mode, line_end);

  Accumulators a = mark_cells(spool, box, runner, threads);
  storage_figures(a.acc, a.cells, s, st);
  accumulate(spool, a, st, runner, threads);

  // Each unique reflection on its own, then the sums, counts and lines in the order of the reflections.
  records.assign(a.acc.size(), UniqueReflectionRecord{});
  in_ranges(runner, threads, a.acc.size(), unique_grain, [&](std::size_t from, std::size_t to) {
    for (std::size_t u = from; u < to; ++u) {
      Accumulator& acc = a.acc[u];
      const double mean = acc.sum_wi;
      const double f = std::sqrt(std::max(mean, 1e-8));
      const Index3 r = unpack_representative(acc.packed);
      const std::int32_t p = acc.packed;
      merged_sigma(acc);
      const double code = 2 * std::min(std::trunc(100 * acc.sigma / mean), 499.0);
      double centric = 0;
      acc.eps = epsilon_and_centric(sym, r, centric);
      acc.sin2 = sym.sin2theta(r.h, r.k, r.l);
      const int parity = (r.h & 1) + 2 * (r.k & 1) + 4 * (r.l & 1);
      bool unobserved = std::copysign(acc.sin2, s.omit_limit) > s.omit_limit || s.omit_s_half * acc.sigma >= mean;
      for (const float o : s.omit_indices)
        if (std::fabs(p - static_cast<double>(o)) < 0.5) unobserved = true;
      acc.unobserved = unobserved;
      records[u] = {static_cast<float>(p), static_cast<float>(unobserved ? -f : f),
                    static_cast<float>(parity + acc.sin2), static_cast<float>(1.0 / acc.eps + code + centric)};
    }
  });
  for (const Accumulator& acc : a.acc) {
    ++st.unique;
    const double mean = acc.sum_wi;
    const Index3 r = unpack_representative(acc.packed);
    if (acc.n >= 2) st.rint_num += acc.sum_dev;
    if (acc.inconsistent) list_inconsistent(acc, r, st, listing);
    if (s.mode != 0) {
      const double f = std::sqrt(std::max(mean, 1e-8));
      const double v1 = s.mode == 4 ? mean / 1000 : f;
      const double v2 = s.mode == 4 ? acc.sigma / 1000 : 0.5 * acc.sigma / f;
      put(result, v1 > 99999.99 || v2 > 99999.99 ? data_large : data_small(), r.h, r.k, r.l, v1, v2, line_end);
    }
    if (acc.unobserved) ++st.unobserved;
    shells.add(mean, acc.eps, acc.sin2, s.wavelength, acc.unobserved);
    st.rsigma_num += acc.sigma;
    st.rsigma_den += mean;
  }

  put(listing, summary, st.unique, st.observed(), st.rint(), st.rsigma());
  put(window, data_line, st.unique, st.observed(), st.rint(), st.rsigma());
  put(window, absences_line, violations, st.inconsistent);
  if (s.mode != 0) put(result, data_small(), 0, 0, 0, 0.0, 0.0, line_end);
  return st;
}

}  // namespace orvex::solve
