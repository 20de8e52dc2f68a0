// The program's routine PSEUDT.
#include "wkob92/pseudo_reliabilities.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "wkob92/structure_file.hpp"
#include "wkob92/triplets.hpp"

namespace wkob92 {

namespace {

// True when every condition of the class holds for h; a class without conditions accepts any h. A
// zero n makes h fail and also keeps the remainder from dividing by zero. Negative sums do no
// harm, as the remainder is only compared with zero.
bool obeys(const PseudoClass& cls, const Hkl& h) {
  for (int i = 0; i < cls.count; ++i) {
    const PseudoCondition& c = cls.conditions[static_cast<std::size_t>(i)];
    if (c.n == 0 || (c.a * h.h + c.b * h.k + c.c * h.l) % c.n != 0) return false;
  }
  return true;
}

Hkl scaled(const Hkl& h, int sign) { return {sign * h.h, sign * h.k, sign * h.l}; }

}  // namespace

int pseudo_count(const PseudoTriplets& p, const Hkl& h) {
  int count = 0;
  for (const SymOp& op : p.operators) count += obeys(p.conditions, rotate(h, op)) ? 1 : 0;
  return count;
}

int pseudo_alpha1000(const PseudoTriplets& p, const Hkl& h) {
  const double alpha = static_cast<double>(pseudo_count(p, h)) * p.volume / p.npos;
  // The small addition stops a product that rounding left just under a whole number from losing
  // one. With 4 of 8 operators obeying and a volume of 2, alpha is 4 * 2 / 8 = 1 and the result
  // 1000.
  return static_cast<int>(1000.0 * alpha + 1e-6);
}

// All three vectors have to obey under the same operator to count, so beta cannot be derived from
// three separate pseudo_count results.
int pseudo_beta(const PseudoTriplets& p, const Hkl& h1, const Hkl& h2, const Hkl& h3) {
  int count = 0;
  for (const SymOp& op : p.operators)
    count += obeys(p.conditions, rotate(h1, op)) && obeys(p.conditions, rotate(h2, op)) &&
                     obeys(p.conditions, rotate(h3, op))
                 ? 1
                 : 0;
  return count;
}

// Fills npos * volume places with the heaviest species first and returns minus half the relative
// drop in atomic number down to the last one used. With 8 places, 4 atoms of number 30 and 40 of
// number 6, the result is -(24 / 30) / 2 = -0.4.
float suggested_www_coefficient(const std::vector<Species>& species, int npos, int volume) {
  std::vector<Species> sorted(species.begin(), species.begin() + std::min<std::ptrdiff_t>(8, std::ssize(species)));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Species& a, const Species& b) { return a.atomic_number > b.atomic_number; });
  if (sorted.empty() || sorted.front().atomic_number <= 0) return 0.0f;
  const int cut = npos * volume;
  int sum = 0;
  int last_z = sorted.front().atomic_number;
  for (const Species& s : sorted) {
    if (s.in_cell == 0) break;
    sum += s.in_cell;
    last_z = s.atomic_number;
    if (sum >= cut) break;
  }
  const float z1 = static_cast<float>(sorted.front().atomic_number);
  // + 0 turns the -0 of a motif filled by the heaviest species alone into 0 for the listing.
  return -((z1 - static_cast<float>(last_z)) / z1) / 2.0f + 0.0f;
}

PseudoTriplets prepare_pseudo_triplets(const PseudoList& list19, int conditions, const SymmetryData& symmetry,
                                       const CrystalData& crystal, const std::vector<Species>& species,
                                       float sigma_ratio, float corr) {
  PseudoTriplets p;
  p.conditions = PseudoClass::from_integers(list19.table, std::clamp(conditions, 0, 3));
  p.slope = real_of(list19.slope);
  p.intercept = real_of(list19.intercept);
  p.volume = 1;
  for (int i = 0; i < p.conditions.count; ++i)
    p.volume *= std::max(p.conditions.conditions[static_cast<std::size_t>(i)].n, 1);
  const int nsym = std::max(symmetry.stored, 1);
  p.npos = nsym * (symmetry.centre == 1 ? 2 : 1);
  p.operators.assign(symmetry.operators.begin(),
                     symmetry.operators.begin() + std::min<std::ptrdiff_t>(p.npos, std::ssize(symmetry.operators)));
  p.sqrt_atoms = sigma_ratio > 0.0f ? 1.0f / sigma_ratio : 1.0f;
  p.crystal = crystal;
  p.suggested = suggested_www_coefficient(species, p.npos, p.volume);
  // A corr above 99000 asks for the suggested coefficient, so p.suggested must be set before this
  // line.
  p.corr = corr > 99000.0f ? p.suggested : corr;
  return p;
}

PseudoReliability PSEUDT(const PseudoTriplets& p, const std::array<PseudoTerm, 3>& terms, int sigma, int s3,
                         const SymOp& op2, const SymOp& op3) {
  PseudoReliability out;
  out.used = {terms[0].hkl, scaled(rotate(terms[1].hkl, op2), sigma), scaled(rotate(terms[2].hkl, op3), -s3)};
  const Hkl& a = out.used[0];
  const Hkl& b = out.used[1];
  const Hkl& c = out.used[2];
  if (a.h + b.h + c.h != 0 || a.k + b.k + c.k != 0 || a.l + b.l + c.l != 0) {
    std::ostringstream m;
    for (const Hkl& h : out.used) m << ' ' << h.h << ' ' << h.k << ' ' << h.l;
    throw StructureFileError(" pseudt: indices" + m.str() + "\n****  programming  error  ****\n kob ends in error",
                             1234);
  }
  // Fraction of the scattering power outside the repeated part at each reflection's resolution; kept
  // above zero so that a line fitted through zero cannot make the weak-class expectation vanish.
  std::array<float, 3> w{};
  float q = 1.0f;
  int weak = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const Hkl& h = out.used[i];
    w[i] = std::clamp(p.slope * s_squared(p.crystal, h.h, h.k, h.l) + p.intercept, 0.01f, 0.99f);
    out.alpha1000[i] = terms[i].alpha1000;
    const float alpha = static_cast<float>(terms[i].alpha1000) / 1000.0f;
    // With w = 0.25 the factor is 1.75 for alpha 2 and 0.25 for alpha 0. Since w is at least 0.01,
    // a zero alpha still leaves q positive for the square root and the division below.
    q *= (1.0f - w[i]) * alpha + w[i];
    if (alpha < 0.0001f) ++weak;
  }
  const float wbar = (w[0] + w[1] + w[2]) / 3.0f;
  const int beta = pseudo_beta(p, a, b, c);
  out.beta1000 = 1000 * beta;
  const float v = static_cast<float>(p.volume);
  const float coef_a = (1.0f - p.intercept) / p.sqrt_atoms;
  const float coef_b = p.intercept / p.sqrt_atoms;
  const float coef_c = (v - 1.0f) * (wbar - p.intercept) / (p.sqrt_atoms * v);
  const float u = weak == 3 ? 1.0f : 0.0f;
  const float two_weak = weak == 2 ? 1.0f : 0.0f;
  // With beta equal to npos, volume 1 and each alpha 1, this reduces to 1 / sqrt_atoms. coef_c
  // enters only when exactly two terms are weak, and corr only when all three are: a corr of -0.4
  // then scales coef_b by 0.6.
  const float t = (coef_a * static_cast<float>(beta) * v * v / static_cast<float>(p.npos) + two_weak * coef_c +
                   (u * p.corr + 1.0f) * coef_b) /
                  std::sqrt(q);
  out.g = terms[0].e * terms[1].e * terms[2].e * t;
  return out;
}

}  // namespace wkob92
