#include "wkob92/sfls.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wkob92/listing_line.hpp"
#include "wkob92/special.hpp"

namespace wkob92 {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

StructureFactors::StructureFactors(const CrystalData& crystal, const SymmetryData& symmetry,
                                   std::vector<Species> species)
    : crystal_(crystal), symmetry_(symmetry), species_(std::move(species)) {
  operators_ = symmetry.stored > 0 ? symmetry.stored : static_cast<int>(symmetry.operators.size());
  centric_ = symmetry.centre == 1;
  lattice_points_ = symmetry.multiplicity;
}

void StructureFactors::prepare(const std::vector<CycleReflection>& reflections) {
  bool same = prepared_for_.size() == reflections.size();
  for (std::size_t r = 0; same && r < reflections.size(); ++r) same = prepared_for_[r] == reflections[r].hkl;
  if (same) return;
  prepared_for_.clear();
  rotated_.resize(reflections.size() * static_cast<std::size_t>(operators_) * 4);
  float* p = rotated_.data();
  for (const CycleReflection& r : reflections) {
    prepared_for_.push_back(r.hkl);
    const std::array<int, 3> h{r.hkl.h, r.hkl.k, r.hkl.l};
    for (int j = 0; j < operators_; ++j) {
      const SymOp& op = symmetry_.operators[static_cast<std::size_t>(j)];
      int t24 = 0;
      for (std::size_t m = 0; m < 3; ++m) {
        int hm = 0;
        for (std::size_t n = 0; n < 3; ++n) hm += h[n] * op.rot[n][m];
        *p++ = static_cast<float>(hm);
        t24 += h[m] * op.tran[m];
      }
      *p++ = static_cast<float>(t24 % 24) / 24.0f;
    }
  }
}

namespace {

using RefinementFlags = std::vector<std::array<bool, 4>>;  // per atom: x, y, z, B

// What the refinement may move: not a coordinate a special position fixes (nor one tied to another,
// which would need a shared shift: such a site is kept as it is), nor the first atom's coordinates
// along a floating origin.
RefinementFlags refinement_flags(const CrystalData& crystal, const SymmetryData& symmetry, const Model& model,
                                 bool refine) {
  const std::size_t nat = model.atoms.size();
  RefinementFlags flags(nat, {true, true, true, true});
  if (!refine) return flags;
  for (std::size_t a = 0; a < nat; ++a) {
    const Site site = KSPECB(crystal, symmetry, model.atoms[a].xyz, 0.6f, 2);
    bool tied = false;
    for (std::size_t i = 0; i < 3; ++i) {
      const int code = site.codes[i];
      if (code == 0)
        flags[a][i] = false;
      else if (code != static_cast<int>(i) + 1)
        tied = true;
    }
    if (tied) flags[a][0] = flags[a][1] = flags[a][2] = false;
  }
  const int floating = XFLORI(symmetry);
  if (nat > 0) {
    if (floating / 100 % 10) flags[0][0] = false;
    if (floating / 10 % 10) flags[0][1] = false;
    if (floating % 10) flags[0][2] = false;
  }
  return flags;
}

// The group's part of one reflection's structure factor.
struct ReflectionFrame {
  const float* rotated;  // per operator: h', k', l', h.t (cycles)
  int operators;
  float lattice_points;
  bool centric;
};

// The atoms that scatter in a pass (label not 0), their coordinates side by side so that one operator's
// angles of several atoms are worked out together, and per atom the sums over the operators of one
// reflection: cos and sin of the angles and, when refining, their parts of the coordinate derivatives.
class AtomTerms {
 public:
  static constexpr std::size_t lanes = 4;

  void set(const Model& model) {
    live_.clear();
    for (std::size_t at = 0; at < model.atoms.size(); ++at)
      if (model.atoms[at].species > 0) live_.push_back(at);
    const std::size_t padded = (live_.size() + lanes - 1) / lanes * lanes;
    for (auto* v : {&x_, &y_, &z_}) v->assign(padded, 0.0f);
    for (std::size_t k = 0; k < live_.size(); ++k) {
      const auto& xyz = model.atoms[live_[k]].xyz;
      x_[k] = xyz[0];
      y_[k] = xyz[1];
      z_[k] = xyz[2];
    }
    for (auto* v : {&cos_sum_, &sin_sum_}) v->assign(padded, 0.0f);
    for (std::size_t m = 0; m < 3; ++m) {
      d_sin_[m].assign(padded, 0.0f);
      d_cos_[m].assign(padded, 0.0f);
    }
  }

  const std::vector<std::size_t>& live() const { return live_; }

  // The sums of every live atom over the operators, each angle 2 pi frac(h'.x + h.t) in single precision.
  void sum(const ReflectionFrame& frame, bool refining);

  float cos_sum(std::size_t k) const { return cos_sum_[k]; }
  float sin_sum(std::size_t k) const { return sin_sum_[k]; }
  float d_sin(std::size_t m, std::size_t k) const { return d_sin_[m][k]; }
  float d_cos(std::size_t m, std::size_t k) const { return d_cos_[m][k]; }

 private:
  std::vector<std::size_t> live_;  // positions in the model
  std::vector<float> x_, y_, z_;
  std::vector<float> cos_sum_, sin_sum_;
  std::array<std::vector<float>, 3> d_sin_, d_cos_;
};

#if defined(__SSE2__)

// sin and cos of single-precision angles in [0, 2 pi], evaluated in double precision: the library's
// sinf and cosf give the nearest float but for values close to half-way between two floats (they err by
// up to 0.561 units in the last place), where the library itself is asked (library_lanes), so that the
// structure factors are those of a call per angle. The angle is reduced to |r| <= pi/4 by the nearest
// multiple n of pi/2 (pi/2 in two parts, the first short enough that n times it is exact); the series of
// sin and cos to r^15 and r^16 leave less than 1e-16.
constexpr double pi_half_hi = 0x1.921fb544p+0;        // 33 bits of pi/2: n times it is exact
constexpr double pi_half_lo = 0x1.0b4611a626331p-34;  // the next 53
constexpr double two_over_pi = 0.63661977236758134308;
constexpr double sin_series[7] = {-1.0 / 6.0,        1.0 / 120.0,        -1.0 / 5040.0,         1.0 / 362880.0,
                                  -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0};
constexpr double cos_series[8] = {-1.0 / 2.0,       1.0 / 24.0,        -1.0 / 720.0,         1.0 / 40320.0,
                                  -1.0 / 3628800.0, 1.0 / 479001600.0, -1.0 / 87178291200.0, 1.0 / 20922789888000.0};

// Two angles at a time.
inline void sin_cos(__m128d a, __m128d& s, __m128d& c) {
  const __m128i ni = _mm_cvtpd_epi32(_mm_mul_pd(a, _mm_set1_pd(two_over_pi)));  // nearest, as nearbyint
  const __m128d n = _mm_cvtepi32_pd(ni);
  const __m128d r =
      _mm_sub_pd(_mm_sub_pd(a, _mm_mul_pd(n, _mm_set1_pd(pi_half_hi))), _mm_mul_pd(n, _mm_set1_pd(pi_half_lo)));
  const __m128d r2 = _mm_mul_pd(r, r);
  __m128d ps = _mm_set1_pd(sin_series[6]);
  for (int i = 5; i >= 0; --i) ps = _mm_add_pd(_mm_mul_pd(ps, r2), _mm_set1_pd(sin_series[i]));
  const __m128d sr = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, r2), ps));
  __m128d pc = _mm_set1_pd(cos_series[7]);
  for (int i = 6; i >= 0; --i) pc = _mm_add_pd(_mm_mul_pd(pc, r2), _mm_set1_pd(cos_series[i]));
  const __m128d cr = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(r2, pc));
  // The quadrant of each lane in both halves of its 64 bits.
  const __m128i q = _mm_shuffle_epi32(ni, _MM_SHUFFLE(1, 1, 0, 0));
  const __m128i one = _mm_set1_epi32(1);
  const __m128d swap = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
  const __m128d sv = _mm_or_pd(_mm_and_pd(swap, cr), _mm_andnot_pd(swap, sr));
  const __m128d cv = _mm_or_pd(_mm_and_pd(swap, sr), _mm_andnot_pd(swap, cr));
  // Bit 1 of q (and of q + 1) shifted to the sign bit of the 64-bit lane.
  const __m128i sign_bit = _mm_set_epi32(static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0);
  const __m128i s_sign = _mm_and_si128(_mm_slli_epi32(q, 30), sign_bit);
  const __m128i c_sign = _mm_and_si128(_mm_slli_epi32(_mm_add_epi32(q, one), 30), sign_bit);
  s = _mm_xor_pd(sv, _mm_castsi128_pd(s_sign));
  c = _mm_xor_pd(cv, _mm_castsi128_pd(c_sign));
}

// Bit k set where lane k of v (two doubles) lies within 0.1 unit in the last place of a float from a point
// half-way between two floats: there the library's float may be the other neighbour. Below a power of two
// the floats lie twice as close, and half-way is a quarter of the unit above.
inline int near_half_way(__m128d v) {
  const __m128d no_sign = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d nearest = _mm_cvtps_pd(_mm_cvtpd_ps(v));
  const __m128d error = _mm_and_pd(_mm_sub_pd(v, nearest), no_sign);
  const __m128d power = _mm_and_pd(nearest, _mm_castsi128_pd(_mm_set1_epi64x(0x7ff0000000000000)));
  const __m128d unit = _mm_mul_pd(power, _mm_set1_pd(0x1p-23));
  const __m128d on_power = _mm_cmpeq_pd(_mm_and_pd(nearest, no_sign), power);
  const __m128d near = _mm_or_pd(_mm_cmpgt_pd(error, _mm_mul_pd(unit, _mm_set1_pd(0.4))),
                                 _mm_and_pd(on_power, _mm_cmpgt_pd(error, _mm_mul_pd(unit, _mm_set1_pd(0.2)))));
  return _mm_movemask_pd(near);
}

// The library's sinf and cosf of the lanes of `angle` the bits name.
inline void library_lanes(__m128 angle, int redo_sin, int redo_cos, __m128& s, __m128& c) {
  alignas(16) float a[4], sv[4], cv[4];
  _mm_store_ps(a, angle);
  _mm_store_ps(sv, s);
  _mm_store_ps(cv, c);
  for (int k = 0; k < 4; ++k) {
    if ((redo_sin >> k) & 1) sv[k] = std::sin(a[k]);
    if ((redo_cos >> k) & 1) cv[k] = std::cos(a[k]);
  }
  s = _mm_load_ps(sv);
  c = _mm_load_ps(cv);
}

// sin and cos of four angles, the library's floats.
inline void sin_cos4(__m128 angle, __m128& s, __m128& c) {
  __m128d s_lo, c_lo, s_hi, c_hi;
  sin_cos(_mm_cvtps_pd(angle), s_lo, c_lo);
  sin_cos(_mm_cvtps_pd(_mm_movehl_ps(angle, angle)), s_hi, c_hi);
  s = _mm_movelh_ps(_mm_cvtpd_ps(s_lo), _mm_cvtpd_ps(s_hi));
  c = _mm_movelh_ps(_mm_cvtpd_ps(c_lo), _mm_cvtpd_ps(c_hi));
  const int redo_sin = near_half_way(s_lo) | (near_half_way(s_hi) << 2);
  const int redo_cos = near_half_way(c_lo) | (near_half_way(c_hi) << 2);
  if ((redo_sin | redo_cos) != 0) library_lanes(angle, redo_sin, redo_cos, s, c);
}

void AtomTerms::sum(const ReflectionFrame& frame, bool refining) {
  const std::size_t n = x_.size();
  std::fill(cos_sum_.begin(), cos_sum_.end(), 0.0f);
  std::fill(sin_sum_.begin(), sin_sum_.end(), 0.0f);
  if (refining)
    for (std::size_t m = 0; m < 3; ++m) {
      std::fill(d_sin_[m].begin(), d_sin_[m].end(), 0.0f);
      std::fill(d_cos_[m].begin(), d_cos_[m].end(), 0.0f);
    }
  const __m128 two_pi4 = _mm_set1_ps(two_pi), whole = _mm_set1_ps(8388608.0f), one = _mm_set1_ps(1.0f);
  const __m128 no_sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (int j = 0; j < frame.operators; ++j) {
    const float* o = frame.rotated + 4 * j;
    const __m128 o0 = _mm_set1_ps(o[0]), o1 = _mm_set1_ps(o[1]), o2 = _mm_set1_ps(o[2]), o3 = _mm_set1_ps(o[3]);
    for (std::size_t k = 0; k < n; k += lanes) {
      // turns = h'x + k'y + l'z + h.t, summed in this order in single precision.
      const __m128 turns =
          _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(o0, _mm_load_ps(&x_[k])), _mm_mul_ps(o1, _mm_load_ps(&y_[k]))),
                                _mm_mul_ps(o2, _mm_load_ps(&z_[k]))),
                     o3);
      // floor(turns): truncated, one less where that rounded up; a value of 2^23 or more is whole.
      __m128 fl = _mm_cvtepi32_ps(_mm_cvttps_epi32(turns));
      fl = _mm_sub_ps(fl, _mm_and_ps(_mm_cmpgt_ps(fl, turns), one));
      const __m128 small = _mm_cmplt_ps(_mm_and_ps(turns, no_sign), whole);
      fl = _mm_or_ps(_mm_and_ps(small, fl), _mm_andnot_ps(small, turns));
      const __m128 angle = _mm_mul_ps(two_pi4, _mm_sub_ps(turns, fl));
      __m128 sn, c;
      sin_cos4(angle, sn, c);
      _mm_store_ps(&cos_sum_[k], _mm_add_ps(_mm_load_ps(&cos_sum_[k]), c));
      _mm_store_ps(&sin_sum_[k], _mm_add_ps(_mm_load_ps(&sin_sum_[k]), sn));
      if (!refining) continue;
      for (std::size_t m = 0; m < 3; ++m) {
        const __m128 om = _mm_set1_ps(o[m]);
        _mm_store_ps(&d_sin_[m][k], _mm_sub_ps(_mm_load_ps(&d_sin_[m][k]), _mm_mul_ps(sn, om)));
        _mm_store_ps(&d_cos_[m][k], _mm_add_ps(_mm_load_ps(&d_cos_[m][k]), _mm_mul_ps(c, om)));
      }
    }
  }
}

#else

void AtomTerms::sum(const ReflectionFrame& frame, bool refining) {
  const std::size_t n = live_.size();
  std::fill(cos_sum_.begin(), cos_sum_.end(), 0.0f);
  std::fill(sin_sum_.begin(), sin_sum_.end(), 0.0f);
  for (std::size_t m = 0; m < 3; ++m) {
    std::fill(d_sin_[m].begin(), d_sin_[m].end(), 0.0f);
    std::fill(d_cos_[m].begin(), d_cos_[m].end(), 0.0f);
  }
  for (int j = 0; j < frame.operators; ++j) {
    const float* o = frame.rotated + 4 * j;
    for (std::size_t k = 0; k < n; ++k) {
      const float turns = o[0] * x_[k] + o[1] * y_[k] + o[2] * z_[k] + o[3];
      const float angle = two_pi * (turns - std::floor(turns));
      const float c = std::cos(angle), sn = std::sin(angle);
      cos_sum_[k] += c;
      sin_sum_[k] += sn;
      if (refining)
        for (std::size_t m = 0; m < 3; ++m) {
          d_sin_[m][k] -= sn * o[m];
          d_cos_[m][k] += c * o[m];
        }
    }
  }
}

#endif

}  // namespace

void sin_cos(std::span<const float> angles, std::span<float> sines, std::span<float> cosines) {
  const std::size_t n = std::min({angles.size(), sines.size(), cosines.size()});
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    __m128 s, c;
    sin_cos4(_mm_loadu_ps(&angles[i]), s, c);
    _mm_storeu_ps(&sines[i], s);
    _mm_storeu_ps(&cosines[i], c);
  }
#endif
  for (; i < n; ++i) {
    sines[i] = std::sin(angles[i]);
    cosines[i] = std::cos(angles[i]);
  }
}

namespace {

// Per atom: the derivatives of its A and B contributions by x, y, z, B.
struct AtomDerivatives {
  std::vector<std::array<float, 4>> d_a, d_b;
};

// A and B of one reflection summed over the model's atoms; when refining, each atom's derivatives too.
std::array<double, 2> structure_factor(const ReflectionFrame& frame, const Model& model,
                                       const std::vector<float>& f_species, float q, bool refining, AtomTerms& terms,
                                       AtomDerivatives& d) {
  const float centre_factor = frame.centric ? 2.0f : 1.0f;
  terms.sum(frame, refining);
  double a_sum = 0.0, b_sum = 0.0;
  for (std::size_t k = 0; k < terms.live().size(); ++k) {
    const std::size_t at = terms.live()[k];
    const ModelAtom& atom = model.atoms[at];
    const float g = f_species[static_cast<std::size_t>(atom.species - 1)] * std::exp(-atom.b * q) *
                    frame.lattice_points * atom.occupancy;
    const float aa = g * centre_factor * terms.cos_sum(k);
    const float ba = frame.centric ? 0.0f : g * terms.sin_sum(k);
    a_sum += aa;
    b_sum += ba;
    if (refining) {
      const float big_g = centre_factor * g * two_pi;
      for (std::size_t m = 0; m < 3; ++m) {
        d.d_a[at][m] = terms.d_sin(m, k) * big_g;
        d.d_b[at][m] = frame.centric ? 0.0f : terms.d_cos(m, k) * big_g;
      }
      d.d_a[at][3] = -q * aa;
      d.d_b[at][3] = -q * ba;
    }
  }
  return {a_sum, b_sum};
}

// The sums of one pass over the reflections: for the residual, and the scale and overall B system.
struct PassSums {
  double sum_fo = 0, sum_fc = 0, sum_fo_k = 0, sum_df = 0;
  double s11 = 0, s22 = 0, s12 = 0, s1f = 0, s2f = 0;
};

// Per atom and parameter: the diagonal normal-equation terms and their right-hand sides.
struct AtomNormals {
  std::vector<std::array<double, 4>> normal, right;
};

// The residual of a pass. In the stage that fixes the scale, the model's scale is set from the pass's sums
// and the residual is taken with it.
float pass_residual(const PassSums& p, float big_k, const std::vector<CycleReflection>& reflections,
                    const std::vector<float>& fc, const SfRecycling& recycling, Model& model) {
  if ((!recycling.model_edited && recycling.stage == 0) || (recycling.model_edited && recycling.stage == 1)) {
    if (big_k > 0.0f) model.k = 1.0f / big_k;
    double num = 0.0, den = 0.0;
    for (std::size_t r = 0; r < reflections.size(); ++r) {
      num += std::fabs(big_k * reflections[r].fo - fc[r]);
      den += big_k * reflections[r].fo;
    }
    return den > 0.0 ? static_cast<float>(num / den) : 1.0f;
  }
  return p.sum_fo_k > 0.0 ? static_cast<float>(p.sum_df / p.sum_fo_k) : 1.0f;
}

// What the atoms' shifts of one refining pass came to.
struct ShiftOutcome {
  int rejected = 0;
  float mean_shift = 0.0f;  // mean |shift| of B
};

// The atoms' own parameters from their diagonal terms (half shifts); B beyond its limit rejects the
// first heavy species' peak as no atom, while rejections are left.
struct ShiftRules {
  int pass = 1;
  int first_heavy = 1;
  float b_limit = 0.0f;
  double delta = 0.0;  // the overall B's own shift beyond the one the atoms share
  int print_level = 0;
};

ShiftOutcome apply_shifts(Model& model, const std::vector<Species>& species, const RefinementFlags& refine,
                          const AtomNormals& n, const ShiftRules& rules, int& rejections_left, std::string& listing) {
  ShiftOutcome outcome;
  double zb = 0.0, z = 0.0, abs_shift = 0.0;
  int counted = 0;
  for (std::size_t at = 0; at < model.atoms.size(); ++at) {
    ModelAtom& atom = model.atoms[at];
    if (atom.species <= 0) continue;
    const std::string label = species[static_cast<std::size_t>(atom.species - 1)].symbol();
    for (std::size_t m = 0; m < 3; ++m) {
      if (!refine[at][m] || n.normal[at][m] <= 0.0) continue;
      const float shift = static_cast<float>(n.right[at][m] / n.normal[at][m]);
      const float old = atom.xyz[m];
      atom.xyz[m] += 0.5f * shift;
      if (rules.print_level >= 3)
        listing +=
            listing_line("  %s%3d%10.5f%10.5f%10.5f%12.1f%12.1f%8.3f\n", label.c_str(), static_cast<int>(at) + 1,
                         static_cast<double>(old), static_cast<double>(0.5f * shift), static_cast<double>(atom.xyz[m]),
                         n.right[at][m], n.normal[at][m], static_cast<double>(atom.occupancy));
    }
    if (!refine[at][3] || n.normal[at][3] <= 0.0) continue;
    const float shift = static_cast<float>(n.right[at][3] / n.normal[at][3]);
    const float db = 0.5f * (shift + static_cast<float>(rules.delta));
    float nb = atom.b + db;
    if (nb < 0.0f) nb = 0.1f;
    if (rules.print_level >= 3)
      listing += listing_line("  %s%3d%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f\n", label.c_str(),
                              static_cast<int>(at) + 1, static_cast<double>(atom.b), static_cast<double>(shift),
                              static_cast<double>(db), static_cast<double>(nb), 0.0, 0.0, rules.delta);
    atom.b = nb;
    if (rules.pass >= 2 && atom.species == rules.first_heavy && nb > rules.b_limit && rejections_left > 0) {
      atom.species = 0;  // a runaway B marks a peak that is no atom
      --rejections_left;
      ++outcome.rejected;
      continue;
    }
    const int zn = species[static_cast<std::size_t>(atom.species - 1)].atomic_number;
    zb += zn * nb;
    z += zn;
    abs_shift += std::fabs(db);
    ++counted;
  }
  if (z > 0.0) model.overall_b = static_cast<float>(zb / z);
  outcome.mean_shift = counted > 0 ? static_cast<float>(abs_shift / counted) : 0.0f;
  return outcome;
}

}  // namespace

SfResult StructureFactors::run(SfMode requested_mode, int cycle, int passes,
                               const std::vector<CycleReflection>& reflections, Model& model, SfRecycling& recycling,
                               int print_level) {
  SfResult out;
  prepare(reflections);
  const std::size_t nref = reflections.size();
  const std::size_t nat = model.atoms.size();
  out.fc.assign(nref, 0.0f);
  out.phase.assign(nref, 360);
  out.coefficient.assign(nref, 0.0f);

  const RefinementFlags refine = refinement_flags(crystal_, symmetry_, model, requested_mode == SfMode::refine);
  if (!recycling.model_edited && cycle == 2) model.k = 1.0f;
  const char step = requested_mode == SfMode::refine ? 'B' : 'A';
  const float b_limit = 3.0f * model.overall_b;
  const int first_heavy = (!species_.empty() && species_[0].atomic_number == 1) ? 2 : 1;
  float measure = 100.0f, previous_measure = 100.0f, mean_shift = 100.0f, last_scale_shift = 0.0f;
  int rejections_left = std::max(0, recycling.live_atoms - recycling.peaks_expected);

  const std::size_t nsp = species_.size();
  std::vector<float> f_species(nsp);
  AtomDerivatives derivatives{std::vector<std::array<float, 4>>(nat), std::vector<std::array<float, 4>>(nat)};
  AtomTerms terms;
  AtomNormals normals{std::vector<std::array<double, 4>>(nat), std::vector<std::array<double, 4>>(nat)};

  for (int pass = 1; pass <= passes; ++pass) {
    const bool last = pass == passes;
    if (!last && measure < 0.5f) continue;
    const bool refining = requested_mode == SfMode::refine && !last;
    ++out.passes_run;
    const float k_at_start = model.k;
    PassSums p;
    terms.set(model);
    for (auto& n : normals.normal) n = {};
    for (auto& v : normals.right) v = {};
    for (std::size_t r = 0; r < nref; ++r) {
      const CycleReflection& refl = reflections[r];
      const float q = refl.s2;
      for (std::size_t s = 0; s < nsp; ++s) f_species[s] = species_[s].scattering(q);
      const ReflectionFrame frame{rotated_.data() + r * static_cast<std::size_t>(operators_) * 4, operators_,
                                  lattice_points_, centric_};
      const auto [a_sum, b_sum] = structure_factor(frame, model, f_species, q, refining, terms, derivatives);
      const double mod2 = a_sum * a_sum + b_sum * b_sum;
      float fc = 0.0f, cphi = 0.0f, sphi = 0.0f;
      if (mod2 > 0.000001) {
        fc = static_cast<float>(std::sqrt(mod2));
        cphi = static_cast<float>(a_sum / fc);
        sphi = static_cast<float>(b_sum / fc);
      }
      out.fc[r] = fc;
      if (last) {
        const double phi = fc > 0.0f ? std::atan2(b_sum, a_sum) * 180.0 / std::numbers::pi + 360.0 : 0.0;
        int ph = static_cast<int>(phi + 0.5) % 360;
        out.phase[r] = ph == 0 ? 360 : ph;
      }
      const float fo_k = refl.fo / model.k;
      const float df = fo_k - fc;
      p.sum_fo += refl.fo;
      p.sum_fc += fc;
      p.sum_fo_k += fo_k;
      p.sum_df += std::fabs(df);
      if (!refining) continue;
      const double d1 = fc / model.k, d2 = -q * fc;
      p.s11 += d1 * d1;
      p.s22 += d2 * d2;
      p.s12 += d1 * d2;
      p.s1f += d1 * df;
      p.s2f += d2 * df;
      for (std::size_t at = 0; at < nat; ++at) {
        if (model.atoms[at].species <= 0) continue;
        for (std::size_t k = 0; k < 4; ++k) {
          if (!refine[at][k]) continue;
          const double d = derivatives.d_a[at][k] * cphi + derivatives.d_b[at][k] * sphi;
          normals.normal[at][k] += d * d;
          normals.right[at][k] += d * df;
        }
      }
    }
    const float big_k = p.sum_fo > 0.0 ? static_cast<float>(p.sum_fc / p.sum_fo) : 0.0f;
    out.scale = big_k;
    const float r_value = pass_residual(p, big_k, reflections, out.fc, recycling, model);
    recycling.residual = r_value;
    if (print_level >= 3) {
      out.listing += listing_line(
          " cycle #%3d r-fac.=%7.2f%%, %3d/%3d/%3d atoms, %9.4f%9.4f%9.4f%9.4f%9.4f%9.4f%9.4f\n", cycle - 1,
          static_cast<double>(r_value * 100.0f), recycling.live_atoms, recycling.peaks_kept, recycling.peaks_expected,
          static_cast<double>(1.0f / k_at_start), static_cast<double>(previous_measure),
          static_cast<double>(mean_shift), static_cast<double>(big_k), static_cast<double>(last_scale_shift),
          static_cast<double>(model.overall_b), static_cast<double>(b_limit));
    } else if (last) {
      out.listing +=
          listing_line("%25s%c%10d%8s%7.2f%%\n", "", step, cycle - 1, "", static_cast<double>(r_value * 100.0f));
    }
    if (!refining) continue;

    // Scale and overall B from their 2 x 2 system; every atom's own parameters from its diagonal terms.
    const double det = p.s11 * p.s22 - p.s12 * p.s12;
    double delta = 0.0;
    if (det != 0.0 && p.s22 != 0.0) {
      const double dk = (p.s22 * p.s1f - p.s12 * p.s2f) / det;
      const double db2 = (p.s11 * p.s2f - p.s12 * p.s1f) / det;
      const double db1 = p.s2f / p.s22;
      delta = db2 - db1;
      model.k += static_cast<float>(dk);
      last_scale_shift = static_cast<float>(dk);
    }
    const ShiftOutcome shifted =
        apply_shifts(model, species_, refine, normals, {pass, first_heavy, b_limit, delta, print_level},
                     rejections_left, out.listing);
    out.rejected += shifted.rejected;
    float m = shifted.mean_shift;
    mean_shift = m;
    if (pass == 1) m += 10.0f;
    measure = m > previous_measure ? 0.0f : m;  // diverging: no further refining pass
    previous_measure = m;
  }
  for (std::size_t r = 0; r < nref; ++r) out.coefficient[r] = 2.0f * out.scale * reflections[r].fo - out.fc[r];
  return out;
}

}  // namespace wkob92
