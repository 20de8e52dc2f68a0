#include "wkob92/sfls.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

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

// Per atom: the derivatives of its A and B contributions by x, y, z, B.
struct AtomDerivatives {
  std::vector<std::array<float, 4>> d_a, d_b;
};

// A and B of one reflection summed over the model's atoms; when refining, each atom's derivatives too.
std::array<double, 2> structure_factor(const ReflectionFrame& frame, const Model& model,
                                       const std::vector<float>& f_species, float q, bool refining,
                                       AtomDerivatives& d) {
  const float centre_factor = frame.centric ? 2.0f : 1.0f;
  double a_sum = 0.0, b_sum = 0.0;
  for (std::size_t at = 0; at < model.atoms.size(); ++at) {
    const ModelAtom& atom = model.atoms[at];
    if (atom.species <= 0) continue;
    const float g = f_species[static_cast<std::size_t>(atom.species - 1)] * std::exp(-atom.b * q) *
                    frame.lattice_points * atom.occupancy;
    float ca = 0.0f, sb = 0.0f;
    std::array<float, 3> dsin{}, dcos{};
    for (int j = 0; j < frame.operators; ++j) {
      const float* o = frame.rotated + 4 * j;
      const float turns = o[0] * atom.xyz[0] + o[1] * atom.xyz[1] + o[2] * atom.xyz[2] + o[3];
      const float angle = two_pi * (turns - std::floor(turns));
      const float c = std::cos(angle), sn = std::sin(angle);
      ca += c;
      sb += sn;
      if (refining)
        for (std::size_t m = 0; m < 3; ++m) {
          dsin[m] -= sn * o[m];
          dcos[m] += c * o[m];
        }
    }
    const float aa = g * centre_factor * ca;
    const float ba = frame.centric ? 0.0f : g * sb;
    a_sum += aa;
    b_sum += ba;
    if (refining) {
      const float big_g = centre_factor * g * two_pi;
      for (std::size_t m = 0; m < 3; ++m) {
        d.d_a[at][m] = dsin[m] * big_g;
        d.d_b[at][m] = frame.centric ? 0.0f : dcos[m] * big_g;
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
  AtomNormals normals{std::vector<std::array<double, 4>>(nat), std::vector<std::array<double, 4>>(nat)};

  for (int pass = 1; pass <= passes; ++pass) {
    const bool last = pass == passes;
    if (!last && measure < 0.5f) continue;
    const bool refining = requested_mode == SfMode::refine && !last;
    ++out.passes_run;
    const float k_at_start = model.k;
    PassSums p;
    for (auto& n : normals.normal) n = {};
    for (auto& v : normals.right) v = {};
    for (std::size_t r = 0; r < nref; ++r) {
      const CycleReflection& refl = reflections[r];
      const float q = refl.s2;
      for (std::size_t s = 0; s < nsp; ++s) f_species[s] = species_[s].scattering(q);
      const ReflectionFrame frame{rotated_.data() + r * static_cast<std::size_t>(operators_) * 4, operators_,
                                  lattice_points_, centric_};
      const auto [a_sum, b_sum] = structure_factor(frame, model, f_species, q, refining, derivatives);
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
