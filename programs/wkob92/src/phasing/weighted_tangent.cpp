// The program's routine WEITAN.
#include "wkob92/weighted_tangent.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "fields.hpp"

namespace wkob92 {

// The table is built on the first call, and C++ makes the initialisation of a local static
// thread-safe, so trials on several threads may share it. It covers 0 to 359, so an angle of 360
// must be brought to 0 before indexing.
const DegreeTable& DegreeTable::get() {
  static const DegreeTable table = [] {
    DegreeTable t;
    for (int d = 0; d < 360; ++d) {
      const double r = d * (3.14159265358979323846 / 180.0);
      t.cos[static_cast<std::size_t>(d)] = static_cast<float>(std::cos(r));
      t.sin[static_cast<std::size_t>(d)] = static_cast<float>(std::sin(r));
    }
    return t;
  }();
  return table;
}

// Takes the signed phases and the shift as summing to zero and moves everything but h to the other
// side. With terms 5, -7, 9 and h = 7, sign is -1 and the others come out as 5 and 9; with h = 5
// they are 7 and -9. h must be among the terms, or sign stays 0 and wipes the others.
SolvedRelation solve_around(const PhaseRelation& r, int h) {
  int sign = 0;
  for (int t : r.terms)
    if (std::abs(t) == h) {
      sign = t > 0 ? 1 : -1;
      break;
    }
  SolvedRelation s;
  s.g = r.g;
  for (int t : r.terms)
    if (t != 0 && std::abs(t) != h)
      s.others[static_cast<std::size_t>(s.count++)] = static_cast<std::int16_t>(-sign * t);
  // The shift counts steps of 15 degrees, 24 to a turn. The C++ remainder keeps the sign of the
  // dividend, so a shift of 5 with sign 1 gives -5, which is brought to 19.
  int shift = (-sign * r.shift) % 24;
  if (shift < 0) shift += 24;
  s.shift = static_cast<std::int8_t>(shift);
  return s;
}

// Counts the entries of each reflection, sums the counts into end positions, then steps each end
// down while placing entries. For counts 2, 1, 3 start reads 0 2 1 3, then 0 2 3 6, and 0 0 2 3
// once filled; dropping the first element and adding 6 gives the final 0 2 3 6.
SolvedIndex build_solved_index(int n, const std::vector<PhaseRelation>& relations) {
  SolvedIndex index;
  index.start.assign(static_cast<std::size_t>(n) + 1, 0);
  auto member = [n](int t) { return t != 0 && std::abs(t) <= n; };
  for (const PhaseRelation& r : relations)
    for (int t : r.terms)
      if (member(t)) ++index.start[static_cast<std::size_t>(std::abs(t))];
  for (std::size_t i = 1; i < index.start.size(); ++i) index.start[i] += index.start[i - 1];
  index.entries.resize(index.start.back());
  // Filled back to front so that each reflection's entries keep the order of the relationships.
  for (auto r = relations.rbegin(); r != relations.rend(); ++r) {
    PhaseRelation kept = *r;
    // Terms beyond n are zeroed so that solve_around leaves them out. This test must agree with
    // the one used for counting, or entries would spill into a neighbour's range.
    for (int& t : kept.terms)
      if (!member(t)) t = 0;
    for (int t : kept.terms)
      if (t != 0) index.entries[--index.start[static_cast<std::size_t>(std::abs(t))]] = solve_around(kept, std::abs(t));
  }
  // start[h] now holds the first entry of h; reflection h owns [start[h - 1], start[h]) after the shift.
  index.start.erase(index.start.begin());
  index.start.push_back(static_cast<std::uint32_t>(index.entries.size()));
  return index;
}

// Uses the same count, sum and back-to-front filling as build_solved_index, with one entry for
// each of the two strong members of a pair. Members must lie within 1 to n, as they index start
// unchecked. With psi-zero off or no weak reflections the index stays empty, start included.
PsiZeroIndex build_psi_zero_index(const PhasingProblem& problem, bool psi_zero) {
  PsiZeroIndex index;
  const int n = problem.size();
  if (!psi_zero || problem.weak.empty()) return index;
  index.start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (const WeakReflection& w : problem.weak)
    for (const PsiZeroPair& p : w.pairs) {
      ++index.start[static_cast<std::size_t>(std::abs(p.a))];
      ++index.start[static_cast<std::size_t>(std::abs(p.b))];
    }
  for (std::size_t i = 1; i < index.start.size(); ++i) index.start[i] += index.start[i - 1];
  index.entries.resize(index.start.back());
  // Solves a pair for one member's phase. With own = 12, weak = 3, other = -8 and shift = 5, s is
  // 1 and the entry holds weak -3, partner 8 and shift 19.
  auto solved = [](int own, int weak, int other, int shift) {
    const int s = own > 0 ? 1 : -1;
    PsiZeroEntry e;
    e.weak = -s * weak;
    e.partner = -s * other;
    e.shift = ((-s * shift) % 24 + 24) % 24;
    return e;
  };
  for (std::size_t w = problem.weak.size(); w-- > 0;) {
    const auto& pairs = problem.weak[w].pairs;
    for (auto p = pairs.rbegin(); p != pairs.rend(); ++p) {
      const int weak = static_cast<int>(w) + 1;
      index.entries[--index.start[static_cast<std::size_t>(std::abs(p->a))]] = solved(p->a, weak, p->b, p->shift);
      index.entries[--index.start[static_cast<std::size_t>(std::abs(p->b))]] = solved(p->b, weak, p->a, p->shift);
    }
  }
  index.start.erase(index.start.begin());
  index.start.push_back(static_cast<std::uint32_t>(index.entries.size()));
  return index;
}

// Both indexes are built once here from the constructor's arguments; the trials then read them
// through a const context.
TangentContext::TangentContext(const PhasingProblem& p, const TangentSettings& s, const StartingSetIndex& st)
    : problem(p),
      settings(s),
      start(st),
      solved(build_solved_index(p.size(), p.relations)),
      psi(build_psi_zero_index(p, s.psi_zero)) {}

// A phase of 0 means unknown, and zero degrees is stored as 360. prepare_trial does not clear
// phase and weight, so a trial's starting values go in after this call and before refine_trial.
void TrialState::resize(int n, int w) {
  const auto un = static_cast<std::size_t>(n);
  const auto uw = static_cast<std::size_t>(w);
  phase.assign(un, 0);
  weight.assign(un, 0.0f);
  fixed.assign(un, 0);
  determined.assign(un, 0);
  alpha2.assign(un, 0.0f);
  psi.assign(uw, 0.0f);
  psi_scale.assign(uw, 0.0f);
  psi_expected.assign(uw, 0.0f);
  psi_phase.assign(uw, 0);
}

namespace {

// Rounds to a whole degree from 1 to 360. Adding 3600 keeps the remainder from going negative:
// -90.4 becomes 270. An angle of 0.3 becomes 360, because 0 is kept for an unknown phase.
int phase_of(const Resultant& v) {
  const double deg = std::atan2(v.s, v.c) * (180.0 / 3.14159265358979323846);
  const long r = std::lround(deg);  // half away from zero
  const int p = static_cast<int>((r + 3600) % 360);
  return p == 0 ? 360 : p;
}

float bes(double x) { return BES(static_cast<float>(x)); }

}  // namespace

// Sums the pairs of each weak reflection with the current strong phases. psi is the length of the
// resultant, psi_scale the root of the summed squared kappas, and psi_expected that root times e0.
// psi_zero_pull reads these values, so it sees the phases as they stood at the last call.
void update_weak_phases(const TangentContext& ctx, TrialState& st) {
  const PhasingProblem& pb = ctx.problem;
  if (ctx.psi.entries.empty()) return;
  const double kp = pb.kappa_prime();
  const double e0 = pb.centrosymmetric ? 0.798 : 0.886;
  for (std::size_t w = 0; w < pb.weak.size(); ++w) {
    st.psi[w] = 0.0f;
    st.psi_phase[w] = 0;
    st.psi_expected[w] = 0.0f;
    st.psi_scale[w] = 0.0f;
    Resultant sum;
    double k2 = 0.0;
    for (const PsiZeroPair& p : pb.weak[w].pairs) {
      const int a = std::abs(p.a), b = std::abs(p.b);
      const int pa = st.phase[static_cast<std::size_t>(a - 1)], pbh = st.phase[static_cast<std::size_t>(b - 1)];
      if (pa == 0 || pbh == 0) continue;
      // For a = 4 and b = -9 with phases 100 and 30 and a shift of 2, the angle is -(100 - 30 +
      // 30) = -100 before reduction.
      const int theta = reduce_degrees(-((p.a > 0 ? pa : -pa) + (p.b > 0 ? pbh : -pbh) + 15 * p.shift));
      const double kappa = static_cast<double>(pb.at(a).e) * pb.at(b).e * kp;
      k2 += kappa * kappa;
      sum.add(theta, kappa);
    }
    // Without phased pairs k2 is 0 and psi_phase stays 0, which makes psi_zero_pull pass over this
    // reflection and so avoid dividing by a zero psi_scale.
    if (k2 > 0.001) {
      st.psi[w] = static_cast<float>(sum.norm());
      const double deg = std::atan2(sum.s, sum.c) * (180.0 / 3.14159265358979323846);
      // The angle is cut to a whole degree here, while phase_of rounds: 45.9 gives 45.
      const int ph = static_cast<int>(std::trunc(deg + 3600.0)) % 360;
      st.psi_phase[w] = ph == 0 ? 360 : ph;
      st.psi_scale[w] = static_cast<float>(std::sqrt(k2));
      st.psi_expected[w] = static_cast<float>(std::sqrt(k2) * e0);
    }
  }
}

namespace {

template <class V>
auto& at(V& v, int n) {
  // Reflection numbers start at 1; a 0 would wrap round to a huge index, so callers rule it out
  // first.
  return v[static_cast<std::size_t>(n - 1)];
}

// Every trial starts from nothing of the one before, whichever thread ran that one: the working arrays
// are cleared, the reference phases of the origin and enantiomorph reflections taken when known, the
// fixed reflections marked and the starting weights turned into reliabilities.
void prepare_trial(const TangentContext& ctx, TrialState& st) {
  const PhasingProblem& pb = ctx.problem;
  const TangentSettings& set = ctx.settings;
  const StartingSetIndex& start = ctx.start;
  const bool random = set.random_mode;
  const int a1 = std::abs(set.enantiomorph[0]);
  std::fill(st.psi.begin(), st.psi.end(), 0.0f);
  std::fill(st.psi_phase.begin(), st.psi_phase.end(), 0);
  std::fill(st.psi_scale.begin(), st.psi_scale.end(), 0.0f);
  std::fill(st.psi_expected.begin(), st.psi_expected.end(), 0.0f);
  std::fill(st.fixed.begin(), st.fixed.end(), 0);
  std::fill(st.alpha2.begin(), st.alpha2.end(), 0.0f);
  std::fill(st.determined.begin(), st.determined.end(), 0);
  if (random) {
    // Marking these as determined keeps their phases from being wiped when refine_trial goes over
    // to the full set.
    for (int n : start.origin) at(st.determined, n) = 1;
    if (a1 != 0) at(st.determined, a1) = 1;
  }
  if (pb.known_phases) {
    auto take_reference = [&](int n) {
      const int r = pb.at(n).reference;
      at(st.phase, n) = r == 0 ? 360 : r;
    };
    if (a1 != 0) take_reference(a1);
    if (pb.origin_reflections > 0)
      for (int n : start.origin) take_reference(n);
  }
  if (random) {
    if (pb.origin_reflections > 0)
      for (int n : start.origin) at(st.fixed, n) = 1;
  } else {
    for (int n : start.origin) at(st.fixed, n) = 1;
    for (int n : start.symbols) at(st.fixed, n) = 1;
    for (int n : start.given) at(st.fixed, n) = 1;
  }
  if (a1 != 0) at(st.fixed, a1) = 1;
  for (int n = 1; n <= pb.size(); ++n) {
    float& w = at(st.weight, n);
    // A random start leaves weights up to 1 as they are. Other nonzero weights go through BES by
    // magnitude and get their sign back.
    if (w == 0.0f || (random && w <= 1.0f)) continue;
    at(st.alpha2, n) = std::fabs(w);
    w = std::copysign(BES(std::fabs(w)), w);
  }
}

// The resultants of one reflection's relationships with the current phases.
struct Resultants {
  Resultant sv, av, rv;  // the tangent sum, the sum of the kappas, and (random start) the reliabilities' sum
  double e_alpha = 0.0, var = 0.0;
  int count = 0;
};

// Each relationship proposes an angle for h from its other terms: 4 and -9 with phases 100 and 30
// and a shift of 2 propose 100 - 30 + 30 = 100 degrees. Only the weight kw differs between the two
// kinds of start; e_alpha and var ignore the reliabilities and feed damp.
Resultants sum_relationships(const TangentContext& ctx, const TrialState& st, int h) {
  const bool random = ctx.settings.random_mode;
  Resultants r;
  for (std::size_t i = ctx.solved.begin(h); i < ctx.solved.end(h); ++i) {
    const SolvedRelation& rel = ctx.solved.entries[i];
    double p = 1.0;
    int phi = 0;
    bool skip = false;
    for (int j = 0; j < rel.count; ++j) {
      const int t = rel.others[static_cast<std::size_t>(j)];
      const int k = std::abs(t);
      const float w = at(st.weight, k);
      // One unreliable term makes the whole angle useless. The test also keeps out reflections
      // whose weight and phase refine_trial has cleared to 0.
      if (std::fabs(w) < 0.1f) {
        skip = true;
        break;
      }
      p *= w;
      phi += t > 0 ? at(st.phase, k) : -at(st.phase, k);
    }
    if (skip) continue;
    const int theta = reduce_degrees(phi + 15 * rel.shift);
    // Caps the influence of a single relationship: a g of 9.5 counts as 6.
    const double b = std::min(static_cast<double>(rel.g), 6.0);
    const double ab = std::fabs(b);
    // A negative relationship carries its 180 degrees in the shift; its sign only lowers E_alpha.
    const double tb = bes(b);
    double kw;
    if (random) {
      // A random start scales the kappa itself by the reliabilities; otherwise they scale tb, and
      // BESINV gives the weight from the product.
      kw = ab * std::fabs(p);
      r.rv.add(theta, bes(kw) * ab);
    } else {
      kw = BESINV(static_cast<float>(std::fabs(tb) * std::fabs(p)));
    }
    r.sv.add(theta, kw);
    r.av.add(theta, ab);
    r.e_alpha += ab * tb;
    const double t = bes(ab);
    r.var += 2.0 * b * b * (1.0 - t / ab - t * t);
    ++r.count;
  }
  return r;
}

// The weak reflections' resultants, which pull the strong phases away from what makes them large.
Resultant psi_zero_pull(const TangentContext& ctx, const TrialState& st, int h, double kp) {
  const PhasingProblem& pb = ctx.problem;
  Resultant pz;
  // The caller must have found entries in the index first, since an index built without weak
  // reflections has no start array to read.
  for (std::size_t i = ctx.psi.start[static_cast<std::size_t>(h - 1)]; i < ctx.psi.start[static_cast<std::size_t>(h)];
       ++i) {
    const PsiZeroEntry& e = ctx.psi.entries[i];
    const std::size_t w = static_cast<std::size_t>(std::abs(e.weak) - 1);
    const int b = std::abs(e.partner);
    const int pw = st.psi_phase[w], pbp = at(st.phase, b);
    // psi_scale is the root mean square length that random phases would give. A weak reflection
    // with psi 2.0 and scale 2.5 is no larger than chance, so it exerts no pull.
    if (pw == 0 || pbp == 0 || st.psi_scale[w] > st.psi[w]) continue;
    const int angle = reduce_degrees((e.weak > 0 ? pw : -pw) + (e.partner > 0 ? pbp : -pbp) + 15 * e.shift);
    const double kappa = static_cast<double>(pb.at(b).e) * pb.at(h).e * kp;
    // The excess over the expected value sets the strength: psi 4 with scale 2 and expectation
    // 1.772 passes 1.114 to bes.
    const double t = bes((st.psi[w] - st.psi_expected[w]) / st.psi_scale[w]);
    pz.add(angle, kappa * t);
  }
  return pz;
}

// A new estimate of one phase, before the threshold decides whether it is taken.
struct PhaseEstimate {
  int phase = 0;
  double a2 = 0.0;  // alpha squared, after the damping
  double f = 1.0;   // the damping factor
  double a_norm = 0.0;
};

// The damping of an alpha that stands far above its expectation: the factor f and the damped alpha
// squared (the factor alone when the relationships are too few).
void damp(const Resultants& r, bool random, PhaseEstimate& e) {
  // With four relationships or fewer, or an alpha not above its expectation, f stays 1 and a2
  // keeps the value the caller put in.
  if (!(r.count > 4 && e.a_norm > r.e_alpha)) return;
  // The excess squared in units of the variance: a_norm 30, e_alpha 20 and var 25 give d = 4. A
  // random start then gets f = exp(-0.2), about 0.82. Otherwise f is the cube root of exp(-4),
  // about 0.26, and a2 is about 27.8, built on e_alpha instead of the measured alpha.
  double d = (e.a_norm - r.e_alpha) * (e.a_norm - r.e_alpha) / r.var;
  if (random) {
    d = std::sqrt(d);
    if (d > 1.0) e.f = std::max(std::pow(std::exp(1.0 - d), 0.2), 0.001);
    e.a2 = (r.rv.norm() * e.f) * (r.rv.norm() * e.f);
  } else {
    e.f = -d <= -37.0 ? 0.0 : std::exp(-d);
    // The floor of 0.2 takes over once d passes about 4.8.
    e.f = std::max(std::cbrt(e.f), 0.2);
    e.a2 = (r.e_alpha * e.f) * (r.e_alpha * e.f);
  }
}

void print_trial_phases(std::ostream& detail, const PhasingProblem& pb, const TrialState& st, bool with_weights) {
  int column = 0;
  for (int n = 1; n <= pb.size(); ++n) {
    if (with_weights)
      detail << iw(n, 4) << ")" << iw(pb.at(n).reference, 5) << iw(at(st.phase, n), 5) << fw(at(st.weight, n), 8, 2)
             << iw(at(st.fixed, n), 2) << "    ";
    else
      detail << iw(n, 5) << ")" << iw(pb.at(n).reference, 4) << iw(at(st.phase, n), 4) << iw(at(st.fixed, n), 2)
             << "    ";
    if (++column == (with_weights ? 4 : 6)) {
      detail << "\n";
      column = 0;
    }
  }
  if (column != 0) detail << "\n";
}

}  // namespace

// Refines an opening set under a falling threshold, then the full set starting again from thr2 =
// 25, and once the sum of alpha squared settles runs a final stage in which fixed reflections move
// too. The state must already be sized and hold the starting phases and weights; the result is
// left in it.
void refine_trial(const TangentContext& ctx, TrialState& st, std::ostream* detail) {
  const PhasingProblem& pb = ctx.problem;
  const TangentSettings& set = ctx.settings;
  const StartingSetIndex& start = ctx.start;
  const int n_all = pb.size();
  const bool random = set.random_mode;
  const bool psi_on = !ctx.psi.entries.empty();
  const double kp = pb.kappa_prime();
  const int a1 = std::abs(set.enantiomorph[0]);

  prepare_trial(ctx, st);
  // The known phases measure the trial as it goes: folded difference to the reference phase.
  auto folded_error = [&](int n) {
    // Phases 350 and 10 differ by 340, which folds to 20.
    const int d = std::abs(at(st.phase, n) - pb.at(n).reference) % 360;
    return std::min(d, 360 - d);
  };
  if (detail) print_trial_phases(*detail, pb, st, false);

  // thr2 is compared with alpha squared, so 25 means an alpha of 5. The huge random value lets the
  // first cycle serve to find max_alpha2, from which the real threshold is set.
  double thr2 = random ? 100000.0 : 25.0;
  // The first nnn entries of pb.order form the opening set, so their order decides which
  // reflections are refined first.
  int nnn = random ? set.random_phases + pb.origin_reflections + (a1 != 0 ? 1 : 0) : std::min(n_all, 100);
  nnn = std::min(nnn, static_cast<int>(pb.order.size()));
  const int n_order = static_cast<int>(pb.order.size());
  int final_stage = 0;
  double s_sum = 0.0;
  // A trial that never settles is cut off; real ones settle within a few dozen cycles.
  for (int cycle = 1; cycle <= 500; ++cycle) {
    const double s_prev = s_sum;
    s_sum = 0.0;
    double max_alpha2 = 0.0;
    int determined = 0;
    double alpha_sum = 0.0, error_sum = 0.0, werror_sum = 0.0;
    for (int k = 0; k < nnn; ++k) {
      const int h = pb.order[static_cast<std::size_t>(k)];
      if (h <= 0 || (final_stage == 0 && at(st.fixed, h) != 0) || ctx.solved.empty(h)) continue;
      Resultants r = sum_relationships(ctx, st, h);
      if (r.count == 0) continue;
      // The weak reflections pull only once the full set takes part. A pull below 0.3 of the
      // threshold alpha is ignored, which is 1.5 at thr2 = 25.
      if (psi_on && nnn == n_order) {
        const Resultant pz = psi_zero_pull(ctx, st, h, kp);
        if (pz.norm() >= 0.3 * std::sqrt(thr2)) {
          r.sv.c -= pz.c, r.sv.s -= pz.s;
          r.av.c -= pz.c, r.av.s -= pz.s;
          r.rv.c -= pz.c, r.rv.s -= pz.s;
        }
      }
      const TangentReflection& ref = pb.at(h);
      // A restricted phase may take only two values half a turn apart, so the resultants are
      // projected on that line before a phase is read from them.
      if (ref.restricted()) {
        const int p = ref.restriction_angle();
        r.sv.project(p);
        r.av.project(p);
        if (random) r.rv.project(p);
      }
      // A resultant near zero has no direction, so the reflection keeps its previous phase and
      // weight.
      if (!r.sv.usable() || !r.av.usable() || r.sv.norm2() < 1e-11 ||
          (random && (!r.rv.usable() || r.rv.norm2() < 1e-11)))
        continue;
      PhaseEstimate e;
      e.a2 = r.sv.norm2();
      e.phase = phase_of(r.sv);
      r.e_alpha = std::fabs(r.e_alpha);
      e.a_norm = r.av.norm();
      damp(r, random, e);
      const double a2 = e.a2;
      bool accepted = false;
      if (random) {
        // Taken before the threshold test, so that the first cycle yields a maximum even if it
        // accepts nothing.
        max_alpha2 = std::max(max_alpha2, a2);
        if (a2 >= thr2) {
          at(st.weight, h) = static_cast<float>(e.f);
          at(st.determined, h) = 1;
          accepted = true;
        }
      } else if (a2 >= thr2) {
        at(st.weight, h) = bes(std::sqrt(a2));
        accepted = true;
      }
      if (!accepted) continue;
      // The new phase is stored at once and used by reflections later in the same cycle, so the
      // result depends on pb.order.
      at(st.phase, h) = e.phase;
      at(st.alpha2, h) = static_cast<float>(a2);
      s_sum += a2;
      ++determined;
      if (pb.known_phases) {
        const double alpha = std::sqrt(a2);
        alpha_sum += alpha;
        error_sum += folded_error(h);
        werror_sum += alpha * folded_error(h);
      }
      if (detail) {
        const int d = std::abs(e.phase - pb.at(h).reference) % 360;
        *detail << " code,jcris =" << iw(h, 4) << iw(r.count, 4) << " fasi " << iw(pb.at(h).reference, 4)
                << iw(e.phase, 4) << iw(std::min(d, 360 - d), 4) << " " << fw(r.sv.norm(), 9, 2) << fw(e.a_norm, 9, 2)
                << fw(r.e_alpha, 9, 2) << fw(std::sqrt(r.var), 9, 2) << fw(e.f, 9, 4)
                << fw(random ? 0.0 : std::sqrt(a2), 9, 2) << fw(at(st.weight, h), 9, 2) << fw(std::sqrt(thr2), 9, 2)
                << fw(std::sqrt(a2), 9, 2) << "\n";
      }
    }
    if (detail) {
      const double error = determined > 0 ? error_sum / determined : 0.0;
      const double werror = alpha_sum > 0.0001 ? werror_sum / alpha_sum : 0.0;
      *detail << "\n\n ncycl=" << iw(cycle, 5) << " nnn=" << iw(nnn, 5) << " alpham=" << fw(std::sqrt(thr2), 8, 3)
              << " error=" << fw(error, 8, 3) << " w-error=" << fw(werror, 8, 3) << " det.phases=" << iw(determined, 7)
              << " max alfa=" << fw(std::sqrt(max_alpha2), 10, 3) << "\n";
    }
    // Refreshed after the whole pass, so the pull in the next cycle rests on one consistent set of
    // weak phases.
    if (nnn == n_order) update_weak_phases(ctx, st);

    if (random && cycle == 1) thr2 = max_alpha2;
    // From 25 the threshold runs 16.25, 10.56 and so on, falling to 1.23 after seven cycles, the
    // first value that passes the 1.5 test below.
    thr2 = std::max(0.65 * thr2, 0.05);
    if (final_stage == 0) {
      if (random && thr2 > 0.5 && nnn < n_order) continue;
      if (thr2 > 1.5) continue;
      if (nnn < n_order) {
        nnn = n_order;
        // The next cycle already applies the psi-zero pull, so the weak phases must be ready
        // before it starts.
        update_weak_phases(ctx, st);
        if (random) {
          for (int n : start.origin) at(st.fixed, n) = 0;
          if (a1 != 0) at(st.fixed, a1) = 0;
          // Reflections that never reached the threshold lose their random phases; with weight 0,
          // sum_relationships passes over relationships that need them.
          for (int n = 1; n <= n_all; ++n)
            if (!at(st.determined, n)) {
              at(st.weight, n) = 0.0f;
              at(st.phase, n) = 0;
            }
        }
        thr2 = 25.0;
        continue;
      }
    }
    // Going from 1000 to 1030 is a gain of 2.9 percent and continues; 1000 to 1015 is 1.5 percent
    // and counts as settled, as does any fall.
    if (s_sum > 0.0001 && (s_sum - s_prev) / s_sum > 0.02) continue;
    if (final_stage == 1) break;
    // Records the origin of each usable phase for the printout: 1 if it was free until now, 2 if
    // it was already held. From here on the mark no longer stops a reflection from being refined.
    for (int n = 1; n <= n_all; ++n)
      if (std::fabs(at(st.weight, n)) >= 0.1f) at(st.fixed, n) = at(st.fixed, n) == 0 ? 1 : 2;
    final_stage = 1;
  }
  if (detail) print_trial_phases(*detail, pb, st, true);
}

}  // namespace wkob92
