/*
 * Scores a set of phases by how well it fits the relationships among reflections. expected_alphas
 * works out from the magnitudes alone what the resultants should be, so one result can serve many
 * sets of the same problem. score_phase_set first settles weights and phases in place, then
 * compares observed with expected resultants, adds the cosine, psi-zero and enantiomorph figures,
 * and combines them into one row. Throughout, reflections are numbered from 1, a negative number
 * takes the phase with opposite sign, and phase 0 means unset. FigureTrackers keeps the extremes
 * over the sets added, and print_set_figures writes one set beside them.
 */
#include "wkob92/fom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "fields.hpp"

namespace wkob92 {

namespace {

constexpr double pi = 3.14159265358979323846;
double bes(double x) { return BES(static_cast<float>(x)); }
// Reflection numbers start at 1 and vectors at 0, so n must be at least 1: zero would wrap to a
// huge index.
std::size_t ix(int n) { return static_cast<std::size_t>(n - 1); }

// Components below 1e-16 count as nothing.
double resultant_norm(const Resultant& r) {
  // Clearing rounding residue makes contributions that cancel give a length of exactly 0.
  const double c = std::fabs(r.c) < 1e-16 ? 0.0 : r.c, s = std::fabs(r.s) < 1e-16 ? 0.0 : r.s;
  return std::sqrt(c * c + s * s);
}

// The phase sum of a relationship whose phases are all set; false when one is not.
bool relation_angle(const PhaseRelation& r, const std::vector<int>& phase, int n, int& angle) {
  // The angle is written on success alone, so callers must test the result first. Phases 100 and
  // 30 with terms 3 and -5 and shift 2 give 100 - 30 + 30 = 100 degrees; zero terms are empty
  // slots.
  int sum = 0;
  for (int t : r.terms) {
    if (t == 0) continue;
    const int a = std::abs(t);
    if (a > n) return false;
    const int p = phase[ix(a)];
    if (p == 0) return false;
    sum += t > 0 ? p : -p;
  }
  angle = reduce_degrees(sum + 15 * r.shift);
  return true;
}

double correlation(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  // The value -9999 marks a correlation that does not exist: fewer than two points, or no spread
  // in x or y, which would put zero under the root below. Both vectors must have the same length.
  if (x.size() < 2) return -9999.0;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i], sy += y[i], sxx += x[i] * x[i], syy += y[i] * y[i], sxy += x[i] * y[i];
  }
  const double vx = n * sxx - sx * sx, vy = n * syy - sy * sy;
  if (vx <= 0.0 || vy <= 0.0) return -9999.0;
  return (n * sxy - sx * sy) / std::sqrt(vx * vy);
}

}  // namespace

ExpectedAlphas expected_alphas(const PhasingProblem& pb, const SolvedIndex& solved) {
  const int n_all = pb.size();
  const double kp = pb.kappa_prime();
  ExpectedAlphas ex;
  // ix(n_all + 1) equals n_all, so the vectors get one element per reflection.
  ex.alpha.assign(ix(n_all + 1), 0.0);
  ex.sigma.assign(ix(n_all + 1), 0.0);
  ex.relations.assign(ix(n_all + 1), 0);
  for (int n = 1; n <= n_all; ++n) {
    double a = 0.0, var = 0.0;
    int m = 0;
    for (std::size_t i = solved.begin(n); i < solved.end(n); ++i) {
      const SolvedRelation& r = solved.entries[i];
      // observed_alphas skips the same short relationships; the two tests must agree, or observed
      // and expected sums would cover different terms.
      if (r.count < 2) continue;
      ++m;
      // Kappa is kp times the E values of the other reflections, with a second kp when there are
      // three. With kp 0.1 and E values 2 and 1.5 it is 0.3.
      double kappa = kp;
      for (int j = 0; j < r.count; ++j) kappa *= pb.at(std::abs(r.others[static_cast<std::size_t>(j)])).e;
      if (r.count == 3) kappa *= kp;
      const bool quartet = r.count == 3;
      // With two others, r.g lends just its sign and the size is rebuilt from the E values: kappa
      // 0.3 and E 2 give y = 0.6 or -0.6. With three others r.g is used as it stands.
      const double y = quartet ? r.g : std::copysign(1.0, r.g) * pb.at(n).e * kappa;
      if (pb.centrosymmetric) {
        const double t = std::tanh(quartet ? y / 2.0 : y);
        a += t * kappa;
        // A quantity that is +1 or -1 with mean t has variance 1 - t * t, here scaled by kappa
        // squared.
        var += (1.0 - t * t) * kappa * kappa;
      } else {
        const double t = bes(y);
        a += t * kappa;
        // The test on y avoids dividing by zero; such a term adds no variance.
        var += (std::fabs(y) > 0.0 ? 1.0 - t / y - t * t : 0.0) * kappa * kappa;
      }
    }
    // Negative relationships can pull the sum below zero, while the observed resultant is a
    // length, so the magnitude is kept for comparison.
    ex.alpha[ix(n)] = std::fabs(a);
    ex.sigma[ix(n)] = std::sqrt(std::fabs(var));
    ex.relations[ix(n)] = m;
    ex.total_variance += std::fabs(var);
  }
  // psi_zero_figures uses the same pair of factors; change both together.
  const double e0 = pb.centrosymmetric ? 0.798 : 0.886;
  for (const WeakReflection& w : pb.weak) {
    double k2 = 0.0;
    for (const PsiZeroPair& p : w.pairs) {
      const double kappa = static_cast<double>(pb.at(std::abs(p.a)).e) * pb.at(std::abs(p.b)).e * kp;
      k2 += kappa * kappa;
    }
    // One entry is pushed per weak reflection, even without pairs, so these vectors share their
    // index with pb.weak. Pairs with kappa 0.3 and 0.4 give a scale of 0.5 and, when not
    // centrosymmetric, an expected value of 0.443.
    ex.weak_scale.push_back(std::sqrt(k2));
    ex.weak_expected.push_back(std::sqrt(k2) * e0);
    ex.total_variance += k2;
  }
  return ex;
}

// Turns a figure where small is good into a score from 1 down to 0. Up to 0.8 it is 1; at 1.8 it
// is exp(-1), about 0.37. The early return also keeps pow from a negative base.
double alcomb_mapped(double x) {
  if (x <= 0.8) return 1.0;
  const double p = std::pow(x - 0.8, 1.5);
  return p > 87.0 ? 0.0 : std::exp(-p);
}

namespace {

// ABSNEW, first part: reliabilities as magnitudes; a phase too poorly determined is dropped. The number
// of reflections left undetermined.
int settle_reliabilities(const SolvedIndex& solved, std::vector<int>& phase, std::vector<float>& weight, int n_all) {
  int nundet = 0;
  for (int n = 1; n <= n_all; ++n) {
    float& w = weight[ix(n)];
    w = std::fabs(w);
    // A reflection without relationships counts as undetermined but keeps its phase and weight, so
    // it can still contribute to others.
    if (solved.empty(n)) {
      ++nundet;
    } else if (w <= 0.1f) {
      ++nundet;
      w = 0.0f;
      // Phase 0 makes relation_angle and the psi-zero sums pass over this reflection from here on.
      phase[ix(n)] = 0;
    }
  }
  return nundet;
}

// The alphas the phases give, against those expected, and (known phases) the phase errors.
struct ObservedAlphas {
  std::vector<double> obs;  // by reflection
  double sum_obs = 0, sum_est = 0, sum_alpha = 0, err = 0, werr = 0;
  int n_s = 0;  // reflections with relationships
};

ObservedAlphas observed_alphas(const PhasingProblem& pb, const SolvedIndex& solved, const ExpectedAlphas& ex,
                               const std::vector<int>& phase, const std::vector<float>& weight, double kp) {
  const int n_all = pb.size();
  ObservedAlphas o;
  o.obs.assign(ix(n_all + 1), 0.0);
  for (int n = 1; n <= n_all; ++n) {
    if (solved.empty(n)) continue;
    // Counted before the weight test, so dropped reflections are included; strong_deviations takes
    // them in too, with an observed value of 0.
    ++o.n_s;
    if (weight[ix(n)] <= 0.1f) continue;
    Resultant r;
    for (std::size_t i = solved.begin(n); i < solved.end(n); ++i) {
      const SolvedRelation& rel = solved.entries[i];
      if (rel.count < 2) continue;
      double kappa = kp * (rel.count == 3 ? kp : 1.0);
      int sum = 0;
      bool usable = true;
      for (int j = 0; j < rel.count && usable; ++j) {
        const int t = rel.others[static_cast<std::size_t>(j)];
        const int a = std::abs(t);
        // This compares signed weights, so settle_reliabilities must have made them magnitudes
        // beforehand. The loop ends at the first weak contributor, and the partial sum and kappa
        // are then discarded.
        usable = weight[ix(a)] > 0.1f;
        kappa *= pb.at(a).e;
        sum += t > 0 ? phase[ix(a)] : -phase[ix(a)];
      }
      if (!usable) continue;
      r.add(reduce_degrees(sum + 15 * rel.shift), kappa);
    }
    // A restricted reflection has its resultant projected with its restriction angle before the
    // length is taken.
    if (pb.at(n).restricted()) r.project(pb.at(n).restriction_angle());
    o.obs[ix(n)] = resultant_norm(r);
    o.sum_obs += o.obs[ix(n)];
    o.sum_est += ex.alpha[ix(n)];
    if (pb.known_phases) {
      // The difference is taken the short way round the circle: 350 against 10 gives 340, then
      // min(340, 20) = 20 degrees.
      const int d0 = std::abs(pb.at(n).reference - phase[ix(n)]) % 360;
      const double d = std::min(d0, 360 - d0);
      o.sum_alpha += o.obs[ix(n)];
      o.err += d;
      o.werr += o.obs[ix(n)] * d;
    }
  }
  return o;
}

// Squared and standardised deviations of observed from expected alphas (strong reflections) or psi-zero
// resultants (weak ones).
struct Deviations {
  double d = 0, z1 = 0, z2 = 0, z3 = 0;
  // Filled by weak_deviations; the strong reflections are counted in ObservedAlphas::n_s instead.
  int count = 0;
  // For z = 2 the three sums grow by 2, 4 and 3.
  void add_z(double z) { z1 += std::fabs(z), z2 += z * z, z3 += std::fabs(z * z - 1.0); }
};

// The strong reflections' deviations; u and e collect alpha per relationship and E for the correlation.
Deviations strong_deviations(const PhasingProblem& pb, const SolvedIndex& solved, const ExpectedAlphas& ex,
                             const std::vector<double>& obs, double mabs, std::vector<double>& u,
                             std::vector<double>& e) {
  Deviations dv;
  for (int n = 1; n <= pb.size(); ++n) {
    if (solved.empty(n)) continue;
    double a = obs[ix(n)];
    const int m = std::max(1, ex.relations[ix(n)]);
    // Stored before the division by mabs, which would not alter a correlation among these values
    // anyway. The lower limit of 1 on m prevents division by zero.
    u.push_back(a / m);
    e.push_back(pb.at(n).e);
    // Puts observed values on the expected scale. Observed 6 with mabs 1.2 becomes 5; against
    // expected 7 and sigma 2 that adds 4 to d and z = 1.
    if (mabs > 0.0001) a /= mabs;
    dv.d += (ex.alpha[ix(n)] - a) * (ex.alpha[ix(n)] - a);
    if (ex.sigma[ix(n)] >= 0.0001) dv.add_z((ex.alpha[ix(n)] - a) / ex.sigma[ix(n)]);
  }
  return dv;
}

// Appends to the same u and e as strong_deviations, so the correlation spans strong and weak
// reflections together.
Deviations weak_deviations(const PhasingProblem& pb, const ExpectedAlphas& ex, const std::vector<int>& phase, double kp,
                           std::vector<double>& u, std::vector<double>& e) {
  Deviations dv;
  for (std::size_t g = 0; g < pb.weak.size(); ++g) {
    if (ex.weak_expected[g] < 1e-6 && ex.weak_scale[g] < 1e-6) continue;
    Resultant r;
    int count = 0;
    for (const PsiZeroPair& p : pb.weak[g].pairs) {
      const int pa = phase[ix(std::abs(p.a))], pbb = phase[ix(std::abs(p.b))];
      if (pa == 0 || pbb == 0) continue;
      // The whole sum is negated because the projection below depends on direction;
      // psi_zero_figures needs just the length and leaves the sign alone.
      const int theta = reduce_degrees(-((p.a > 0 ? pa : -pa) + (p.b > 0 ? pbb : -pbb) + 15 * p.shift));
      r.add(theta, static_cast<double>(pb.at(std::abs(p.a)).e) * pb.at(std::abs(p.b)).e * kp);
      ++count;
    }
    // Code 7 gives 6 * 15 = 90 degrees and code 13 wraps round to 0; code 1 means no projection.
    if (pb.weak[g].restriction != 1) r.project(((std::abs(pb.weak[g].restriction) - 1) % 12) * 15);
    const double psi = resultant_norm(r);
    ++dv.count;
    u.push_back(count > 0 ? psi / count : 0.0);
    e.push_back(pb.weak[g].e);
    dv.d += (ex.weak_expected[g] - psi) * (ex.weak_expected[g] - psi);
    if (ex.weak_scale[g] >= 0.0001) dv.add_z((ex.weak_expected[g] - psi) / ex.weak_scale[g]);
  }
  return dv;
}

// Cosine sums (c) against their expectations (t) of the one-phase, two-phase, negative quartet and
// negative triplet relationships.
struct CosineSums {
  // By the calls in score_phase_set, c3 and t3 belong to the negative triplets, c4 and t4 to the
  // negative quartets. gsum and negatives cover both lists and give the mean strength behind the
  // weight wn.
  double c1 = 0, t1 = 0, c2 = 0, t2 = 0, c3 = 0, t3 = 0, c4 = 0, t4 = 0, gsum = 0;
  int negatives = 0;
};

void add_seminvariants(const PhasingProblem& pb, const TangentSettings& set, const std::vector<int>& phase,
                       CosineSums& cs) {
  const int n_all = pb.size();
  int angle = 0;
  for (std::size_t i = 0; i < pb.one_phase.size(); ++i) {
    const PhaseRelation& r = pb.one_phase[i];
    if (!relation_angle(r, phase, n_all, angle)) continue;
    const double g = std::fabs(r.g);
    // The first onep entries count half, by position in the list, so the order of one_phase
    // matters. Two-phase entries are halved by strength instead, from twop upwards.
    const double gw = static_cast<int>(i) < set.onep ? g / 2.0 : g;
    cs.t1 += bes(g) * gw;
    cs.c1 += gw * DegreeTable::get().cos[static_cast<std::size_t>(angle)];
  }
  for (const PhaseRelation& r : pb.two_phase) {
    const double g = std::fabs(r.g);
    if (g <= 0.0001 || !relation_angle(r, phase, n_all, angle)) continue;
    const double gw = g >= set.twop ? g / 2.0 : g;
    cs.t2 += bes(g) * gw;
    cs.c2 += gw * DegreeTable::get().cos[static_cast<std::size_t>(angle)];
  }
}

// Negative relationships score by how near 180 degrees their sums come.
void add_negatives(const std::vector<PhaseRelation>& list, const std::vector<int>& phase, int n_all, double& c,
                   double& t, CosineSums& cs) {
  int angle = 0;
  for (const PhaseRelation& r : list) {
    if (!relation_angle(r, phase, n_all, angle)) continue;
    const double g = std::fabs(r.g);
    // The minus sign rewards sums near 180: with g = 2, an angle of 180 adds 2 and an angle of 0
    // takes 2 away.
    c -= g * DegreeTable::get().cos[static_cast<std::size_t>(angle)];
    t += bes(g) * g;
    cs.gsum += g;
    ++cs.negatives;
  }
}

// The psi-zero figures of the weak reflections' resultants and their combination.
struct PsiZeroFigures {
  std::array<double, 4> nps{};
  double pscomb = 0.0;
};

PsiZeroFigures psi_zero_figures(const PhasingProblem& pb, const std::vector<int>& phase, double kp, double mabs) {
  PsiZeroFigures f;
  // Leaves all figures at zero and protects the divisions by wcount below.
  if (pb.weak.empty()) return f;
  const double wcount = static_cast<double>(pb.weak.size());
  const double e0 = pb.centrosymmetric ? 0.798 : 0.886;
  double p1 = 0, p2 = 0, p3 = 0, sum_r = 0, sum_root = 0;
  for (const WeakReflection& w : pb.weak) {
    Resultant r;
    double k2 = 0.0;
    for (const PsiZeroPair& p : w.pairs) {
      const int pa = phase[ix(std::abs(p.a))], pbb = phase[ix(std::abs(p.b))];
      if (pa == 0 || pbb == 0) continue;
      const double kappa = static_cast<double>(pb.at(std::abs(p.a)).e) * pb.at(std::abs(p.b)).e * kp;
      r.add(reduce_degrees((p.a > 0 ? pa : -pa) + (p.b > 0 ? pbb : -pbb) + 15 * p.shift), kappa);
      k2 += kappa * kappa;
    }
    const double root = std::sqrt(k2);
    const double rr = resultant_norm(r);
    // The resultant relative to its root-sum-square. Kappas 0.3 and 0.4 have root 0.5: aligned
    // they give q = 1.4, opposed 0.2.
    const double q = root > 1e-4 ? rr / root : 0.0;
    p1 += (q - e0) * (q - e0);
    p2 += std::fabs(q * q - 1.0);
    p3 += q * q;
    sum_r += rr;
    sum_root += root;
  }
  std::array<double, 4>& nps = f.nps;
  if (0.886 * sum_root > 0.0001) nps[0] = sum_r / (0.886 * sum_root);
  nps[1] = p3 / wcount;
  nps[2] = p2 / (0.736 * wcount);
  nps[3] = p1 / (0.215 * wcount);
  // Three figures come from squares of q, so their roots are taken before averaging with the
  // linear nps[0].
  f.pscomb = mabs < 0.001 ? 0.0 : (std::sqrt(nps[1]) + std::sqrt(nps[2]) + std::sqrt(nps[3]) + nps[0]) / (4.0 * mabs);
  return f;
}

// How far the enantiomorph-sensitive relationships stand from 0 or 180 degrees.
struct EnantiomorphFigures {
  double entr = 0, enqu = 0, enant = 0;
  double s11 = 0, s21 = 0;
  int c11 = 0, c21 = 0;
};

EnantiomorphFigures enantiomorph_figures(const PhasingProblem& pb, const std::vector<int>& phase) {
  EnantiomorphFigures f;
  // A centrosymmetric structure has no enantiomorph to tell apart, so the figures stay zero.
  if (pb.centrosymmetric) return f;
  const int n_all = pb.size();
  int angle = 0;
  for (const PhaseRelation& r : pb.enantiomorph_triplets)
    if (relation_angle(r, phase, n_all, angle))
      f.s11 += std::fabs(DegreeTable::get().sin[static_cast<std::size_t>(angle)]), ++f.c11;
  for (const PhaseRelation& r : pb.enantiomorph_quartets)
    if (relation_angle(r, phase, n_all, angle))
      f.s21 += std::fabs(DegreeTable::get().sin[static_cast<std::size_t>(angle)]), ++f.c21;
  f.entr = f.c11 > 0 ? f.s11 / f.c11 : 0.0;
  f.enqu = f.c21 > 0 ? f.s21 / f.c21 : 0.0;
  // Triplets and quartets are pooled, weighted by their numbers, and a mean sine of 0.5 reads as
  // 30 degrees. The cap at 1 keeps rounding from taking asin out of its domain.
  if (f.c11 + f.c21 > 0) f.enant = std::asin(std::min(1.0, (f.s11 + f.s21) / (f.c11 + f.c21))) * 180.0 / pi;
  return f;
}

}  // namespace

SetFigures score_phase_set(const PhasingProblem& pb, const SolvedIndex& solved, const ExpectedAlphas& ex,
                           const TangentSettings& set, std::vector<int>& phase, std::vector<float>& weight, int trial) {
  const int n_all = pb.size();
  const double kp = pb.kappa_prime();
  SetFigures out;
  out.row.trial = trial;

  // Must come first: it changes the caller's phase and weight, and the figures below rely on the
  // cleared phases and non-negative weights.
  const int nundet = settle_reliabilities(solved, phase, weight, n_all);
  ObservedAlphas o = observed_alphas(pb, solved, ex, phase, weight, kp);
  out.row.undetermined = nundet;
  // The half is an integer division, so with 7 reflections 3 undetermined ones are enough to stop
  // here. The trial number and the undetermined count are already set.
  if (nundet >= n_all / 2) return out;  // scores 0 throughout

  const double mabs = o.sum_est > 0.0001 ? o.sum_obs / o.sum_est : 0.0;
  std::vector<double> u, e;
  const Deviations strong = strong_deviations(pb, solved, ex, o.obs, mabs, u, e);
  const Deviations weak = weak_deviations(pb, ex, phase, kp, u, e);
  const double k = mabs > 0.0001 ? 1.0 / mabs : 1.0;
  const double nn = std::max(1, o.n_s + weak.count);
  const double rxy = correlation(u, e);
  // The weak sums take the factor 1 / mabs here, whereas the strong resultants were already
  // divided by mabs in strong_deviations.
  const double nalf2 = ex.total_variance > 0.0001 ? (k * weak.d + strong.d) / ex.total_variance : 1e-5;
  double nalf1 = (k * weak.z1 + strong.z1) / nn, nalf3 = (k * weak.z2 + strong.z2) / nn,
         nalf4 = (k * weak.z3 + strong.z3) / nn;
  if (pb.known_phases) {
    o.err = o.n_s > 0 ? o.err / o.n_s : 0.0;
    o.werr = o.sum_alpha > 1e-5 ? o.werr / o.sum_alpha : o.werr;
  }

  // The combination (FOMSP).
  nalf4 /= 0.968;
  nalf1 /= 0.798;
  // nalf1 is linear in the deviations and enters directly; the other three are of squared kind and
  // enter as roots. If all four are 1, alcomb is 1 and maps to about 0.91.
  const double alcomb = (std::sqrt(nalf2) + std::sqrt(nalf4) + std::sqrt(nalf3) + nalf1) / 4.0;

  CosineSums cs;
  add_seminvariants(pb, set, phase, cs);
  add_negatives(pb.negative_quartets, phase, n_all, cs.c4, cs.t4, cs);
  const PsiZeroFigures psi = psi_zero_figures(pb, phase, kp, mabs);
  add_negatives(pb.negative_triplets, phase, n_all, cs.c3, cs.t3, cs);
  const double wn = cs.negatives > 0 ? std::sqrt(bes(cs.gsum / cs.negatives)) : 0.0;
  const EnantiomorphFigures en = enantiomorph_figures(pb, phase);
  const double den = cs.t1 + cs.t2 + cs.t4 + cs.t3;
  // One ratio of pooled sums, so strong relationships weigh more than they would in a mean of
  // separate ratios.
  const double cphase = den > 1e-5 ? (cs.c3 + cs.c4 + cs.c2 + cs.c1) / den : 0.0;

  const double alcomb_p = alcomb_mapped(alcomb);
  const double pscomb_p = pb.weak.empty() ? 0.0 : alcomb_mapped(psi.pscomb);
  double cphase_p = cphase;
  const bool has_cphase_terms = !pb.one_phase.empty() || !pb.two_phase.empty() || cs.negatives > 0;
  // Cosine figures of 1.2 or more score 1, and 0.2 scores exp(-1), about 0.37. Without terms, or
  // with cphase practically zero, the value stays unmapped.
  if (has_cphase_terms && std::fabs(cphase) >= 1e-5)
    cphase_p = cphase >= 1.2 ? 1.0 : std::exp(-std::pow(1.2 - cphase, 1.5));
  // A weighted mean in which alcomb_p has weight 1. With wn 0.5, cphase_p 0.8 and alcomb_p 0.5 it
  // is 0.9 / 1.5 = 0.6; without negative relationships wn is 0 and alcomb_p alone remains.
  const double cfom = (cphase_p * wn + alcomb_p) / (wn + 1.0);

  // The unmapped value is kept here for printing; the row receives the mapped one.
  out.alcomb = alcomb;
  // The order must match the heading list in print_set_figures, with quartets before triplets.
  out.fractions = {{{cs.c1, cs.t1},
                    {cs.c2, cs.t2},
                    {cs.c4, cs.t4},
                    {cs.c3, cs.t3},
                    {en.s11, static_cast<double>(en.c11)},
                    {en.s21, static_cast<double>(en.c21)}}};
  const std::array<double, 4>& nps = psi.nps;
  // The order must match the names array in print_set_figures, which labels these values by
  // position.
  out.components = {mabs,
                    nalf1,
                    nalf2,
                    nalf3,
                    nalf4,
                    cs.t1 > 1e-5 ? cs.c1 / cs.t1 : 0.0,
                    cs.t2 > 1e-5 ? cs.c2 / cs.t2 : 0.0,
                    cs.t4 > 1e-5 ? cs.c4 / cs.t4 : 0.0,
                    cs.t3 > 1e-5 ? cs.c3 / cs.t3 : 0.0,
                    nps[0],
                    nps[1],
                    nps[2],
                    nps[3],
                    en.entr,
                    en.enqu};
  FomRow& row = out.row;
  row.mabs = static_cast<float>(mabs);
  row.alcomb = static_cast<float>(alcomb_p);
  row.rxy = static_cast<float>(rxy);
  row.cphase = static_cast<float>(cphase_p);
  row.cfom = static_cast<float>(cfom);
  row.pscomb = static_cast<float>(pscomb_p);
  row.error = static_cast<float>(o.err);
  row.werror = static_cast<float>(o.werr);
  row.enantiomorph = static_cast<float>(en.enant);
  return out;
}

FigureTrackers::FigureTrackers() {
  // Starting beyond any expected figure lets the first set added replace both limits.
  min_main.fill(1e20);
  max_main.fill(-1e20);
  min_components.fill(1e20);
  max_components.fill(-1e20);
}

void FigureTrackers::add(const SetFigures& f) {
  // This order fixes what each position of min_main and max_main means to readers of the trackers.
  const std::array<double, 6> main{f.row.mabs, f.row.alcomb, f.row.pscomb, f.row.rxy, f.row.cphase, f.row.cfom};
  for (std::size_t i = 0; i < 6; ++i) {
    min_main[i] = std::min(min_main[i], main[i]);
    max_main[i] = std::max(max_main[i], main[i]);
  }
  for (std::size_t i = 0; i < f.components.size(); ++i) {
    min_components[i] = std::min(min_components[i], f.components[i]);
    max_components[i] = std::max(max_components[i], f.components[i]);
  }
}

void print_set_figures(std::ostream& out, const SetFigures& f, const FigureTrackers& trackers) {
  static const char* const names[] = {"mabs ",    " nalf(1)", " nalf(2)", " nalf(3)", " nalf(4)",
                                      "    ss1 ", "    ss2 ", "    nqu ", "    ntr ", "  nps(0)",
                                      "  nps(1)", "  nps(2)", "  nps(3)", "   entr ", "   enqu "};
  out << "\n numerators and denominators of phase dependant foms\n trial";
  for (const char* n : {"ss1fom", "ss2fom", "nquest", "ntrest", "fentrs", "fenqus"}) out << "  " << n << " num     den";
  out << "\n " << iw(f.row.trial, 4);
  for (const auto& nd : f.fractions) out << "  " << fw(nd[0], 8, 2) << fw(nd[1], 8, 2);
  out << "\n\n ++++++++++  figures  of  merit  ++++++++++\n    ";
  for (const char* n : names) out << n;
  auto extreme = [&](const char* label, const FigureComponents& v, bool minimum) {
    out << "\n" << label;
    // Values still beyond 1e19 are untouched starting limits and print as 0.
    for (double x : v) out << fw(minimum ? (x > 1e19 ? 0.0 : x) : (x < -1e19 ? 0.0 : x), 8, 3);
  };
  extreme(" min", trackers.min_components, true);
  extreme(" max", trackers.max_components, false);
  out << "\n\n trial";
  for (const char* n : names) out << n;
  out << "\n " << iw(f.row.trial, 3);
  for (double x : f.components) out << fw(x, 8, 3);
  out << fw(f.alcomb, 8, 3) << "\n";
}

}  // namespace wkob92
