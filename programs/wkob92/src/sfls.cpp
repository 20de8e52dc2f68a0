/*
 * Calculates structure factor amplitudes and phases from an atomic model and, when asked, refines
 * the model by least squares against the observed amplitudes. Each run first caches the reflection
 * indices rotated by the symmetry operators, then makes several passes over all reflections. A
 * refining pass gathers the sums and applies damped shifts to scale, coordinates and B values; the
 * last pass only calculates, so the results belong to the final atoms. The model and the recycling
 * state are changed in place and carry over to the next call.
 */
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

StructureFactors::StructureFactors(const CrystalData& crystal, const SymmetryData& symmetry, std::vector<Species> species)
    : crystal_(crystal), symmetry_(symmetry), species_(std::move(species)) {
  operators_ = symmetry.stored > 0 ? symmetry.stored : static_cast<int>(symmetry.operators.size());
  centric_ = symmetry.centre == 1;
  lattice_points_ = symmetry.multiplicity;
}

// Fills four floats for each reflection and operator: the rotated indices and the phase shift in
// turns. run walks this layout by position, so both must change together. The table is kept as
// long as the same indices come in the same order.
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
        // Rotating the indices instead of the atoms gives the same phase angle, since h(Rx + t) =
        // (hR)x + ht, and this part need not be repeated when atoms move.
        for (std::size_t n = 0; n < 3; ++n) hm += h[n] * op.rot[n][m];
        *p++ = static_cast<float>(hm);
        // Translations are in 24ths of a cell edge. For l = 3 and a shift of 12 along the third
        // axis the sum is 36, which leaves 12 and so half a turn.
        t24 += h[m] * op.tran[m];
      }
      *p++ = static_cast<float>(t24 % 24) / 24.0f;
    }
  }
}

// With passes = 1 nothing is refined, whatever the mode, because the last pass never shifts
// anything.
SfResult StructureFactors::run(SfMode requested_mode, int cycle, int passes, const std::vector<CycleReflection>& reflections,
                               Model& model, SfRecycling& recycling, int print_level) {
  SfResult out;
  prepare(reflections);
  const std::size_t nref = reflections.size();
  const std::size_t nat = model.atoms.size();
  out.fc.assign(nref, 0.0f);
  out.phase.assign(nref, 360);
  out.coefficient.assign(nref, 0.0f);

  // Refinement flags per atom and parameter (x, y, z, B).
  std::vector<std::array<bool, 4>> refine(nat, {true, true, true, true});
  if (requested_mode == SfMode::refine) {
    for (std::size_t a = 0; a < nat; ++a) {
      const Site site = KSPECB(crystal_, symmetry_, model.atoms[a].xyz, 0.6f, 2);
      bool tied = false;
      for (std::size_t i = 0; i < 3; ++i) {
        // A code of 0 fixes the coordinate, and its own number, 1 to 3, leaves it free. Codes 1,
        // 1, 0 tie y to x, so all three are then held.
        const int code = site.codes[i];
        if (code == 0) refine[a][i] = false;
        else if (code != static_cast<int>(i) + 1) tied = true;
      }
      // A coordinate tied to another would need a shared shift; the site is kept as it is instead.
      if (tied) refine[a][0] = refine[a][1] = refine[a][2] = false;
    }
    // Where the origin floats along an axis, moving all atoms together changes no amplitude, so
    // the first atom is held there. The digits stand for x, y and z: 101 holds x and z.
    const int floating = XFLORI(symmetry_);
    if (nat > 0) {
      if (floating / 100 % 10) refine[0][0] = false;
      if (floating / 10 % 10) refine[0][1] = false;
      if (floating % 10) refine[0][2] = false;
    }
  }
  if (!recycling.model_edited && cycle == 2) model.k = 1.0f;
  const char step = requested_mode == SfMode::refine ? 'B' : 'A';
  const float b_limit = 3.0f * model.overall_b;
  // Species are numbered from 1 in the atoms, so 2 is the first after a leading hydrogen.
  const int first_heavy = (!species_.empty() && species_[0].atomic_number == 1) ? 2 : 1;
  float measure = 100.0f, previous_measure = 100.0f, mean_shift = 100.0f, last_scale_shift = 0.0f;
  // Limits how many atoms this run may drop: with 30 live and 24 expected, at most 6.
  int rejections_left = std::max(0, recycling.live_atoms - recycling.peaks_expected);

  const std::size_t nsp = species_.size();
  std::vector<float> f_species(nsp);
  // Per atom: A and B contributions and their derivatives by x, y, z, B.
  std::vector<std::array<float, 4>> d_a(nat), d_b(nat);
  std::vector<std::array<double, 4>> normal(nat), right(nat);
  const float centre_factor = centric_ ? 2.0f : 1.0f;

  for (int pass = 1; pass <= passes; ++pass) {
    const bool last = pass == passes;
    // Once the mean B shift is below 0.5 the remaining refining passes are skipped, but the last
    // one still runs to give the final values.
    if (!last && measure < 0.5f) continue;
    const bool refining = requested_mode == SfMode::refine && !last;
    ++out.passes_run;
    const float k_at_start = model.k;
    double sum_fo = 0, sum_fc = 0, sum_fo_k = 0, sum_df = 0;
    double s11 = 0, s22 = 0, s12 = 0, s1f = 0, s2f = 0;
    for (auto& n : normal) n = {};
    for (auto& v : right) v = {};
    for (std::size_t r = 0; r < nref; ++r) {
      const CycleReflection& refl = reflections[r];
      const float q = refl.s2;
      for (std::size_t s = 0; s < nsp; ++s) f_species[s] = species_[s].scattering(q);
      const float* hr = rotated_.data() + r * static_cast<std::size_t>(operators_) * 4;
      double a_sum = 0.0, b_sum = 0.0;
      for (std::size_t at = 0; at < nat; ++at) {
        const ModelAtom& atom = model.atoms[at];
        // A dropped atom has species 0 and stays in its place, so that the arrays by atom keep
        // matching.
        if (atom.species <= 0) continue;
        const float g = f_species[static_cast<std::size_t>(atom.species - 1)] * std::exp(-atom.b * q) * lattice_points_ * atom.occupancy;
        float ca = 0.0f, sb = 0.0f;
        std::array<float, 3> dsin{}, dcos{};
        for (int j = 0; j < operators_; ++j) {
          const float* o = hr + 4 * j;
          const float turns = o[0] * atom.xyz[0] + o[1] * atom.xyz[1] + o[2] * atom.xyz[2] + o[3];
          // Only the fraction of a turn matters, and taking it first keeps the angle small for
          // float accuracy: -0.25 turns becomes 0.75, or 270 degrees.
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
        // With a centre of symmetry each operator has an inverse partner: the cosines double and
        // the sines cancel, so the B part is zero.
        const float aa = g * centre_factor * ca;
        const float ba = centric_ ? 0.0f : g * sb;
        a_sum += aa;
        b_sum += ba;
        if (refining) {
          const float big_g = centre_factor * g * two_pi;
          for (std::size_t m = 0; m < 3; ++m) {
            d_a[at][m] = dsin[m] * big_g;
            d_b[at][m] = centric_ ? 0.0f : dcos[m] * big_g;
          }
          // The temperature factor is exp(-B * q), so its derivative by B is the contribution
          // itself times -q.
          d_a[at][3] = -q * aa;
          d_b[at][3] = -q * ba;
        }
      }
      const double mod2 = a_sum * a_sum + b_sum * b_sum;
      float fc = 0.0f, cphi = 0.0f, sphi = 0.0f;
      // A vanishing amplitude keeps zero for cosine and sine, which avoids the division and
      // removes the reflection from the derivatives.
      if (mod2 > 0.000001) {
        fc = static_cast<float>(std::sqrt(mod2));
        cphi = static_cast<float>(a_sum / fc);
        sphi = static_cast<float>(b_sum / fc);
      }
      out.fc[r] = fc;
      if (last) {
        // Adding 360 before rounding keeps the value positive: -90 becomes 270. Phases run from 1
        // to 360, so zero is stored as 360.
        const double phi = fc > 0.0f ? std::atan2(b_sum, a_sum) * 180.0 / std::numbers::pi + 360.0 : 0.0;
        int p = static_cast<int>(phi + 0.5) % 360;
        out.phase[r] = p == 0 ? 360 : p;
      }
      const float fo_k = refl.fo / model.k;
      const float df = fo_k - fc;
      sum_fo += refl.fo;
      sum_fc += fc;
      sum_fo_k += fo_k;
      sum_df += std::fabs(df);
      if (refining) {
        // The derivatives of k * fc by k and by an overall B, both divided by k to match df, which
        // is on the scale of fc.
        const double d1 = fc / model.k, d2 = -q * fc;
        s11 += d1 * d1;
        s22 += d2 * d2;
        s12 += d1 * d2;
        s1f += d1 * df;
        s2f += d2 * df;
        for (std::size_t at = 0; at < nat; ++at) {
          if (model.atoms[at].species <= 0) continue;
          for (std::size_t p = 0; p < 4; ++p) {
            if (!refine[at][p]) continue;
            // The change of the amplitude is the change of A and B projected on the direction of
            // the phase.
            const double d = d_a[at][p] * cphi + d_b[at][p] * sphi;
            normal[at][p] += d * d;
            right[at][p] += d * df;
          }
        }
      }
    }
    const float big_k = sum_fo > 0.0 ? static_cast<float>(sum_fc / sum_fo) : 0.0f;
    out.scale = big_k;
    float r_value = 1.0f;
    // In these stages k is reset from the ratio of the sums and the residual uses that new scale;
    // otherwise the residual uses the k this pass began with. Sums of 500 for fc and 1000 for fo
    // give big_k = 0.5 and k = 2.
    if ((!recycling.model_edited && recycling.stage == 0) || (recycling.model_edited && recycling.stage == 1)) {
      if (big_k > 0.0f) model.k = 1.0f / big_k;
      double num = 0.0, den = 0.0;
      for (std::size_t r = 0; r < nref; ++r) {
        num += std::fabs(big_k * reflections[r].fo - out.fc[r]);
        den += big_k * reflections[r].fo;
      }
      r_value = den > 0.0 ? static_cast<float>(num / den) : 1.0f;
    } else {
      r_value = sum_fo_k > 0.0 ? static_cast<float>(sum_df / sum_fo_k) : 1.0f;
    }
    recycling.residual = r_value;
    if (print_level >= 3) {
      out.listing += listing_line(" cycle #%3d r-fac.=%7.2f%%, %3d/%3d/%3d atoms, %9.4f%9.4f%9.4f%9.4f%9.4f%9.4f%9.4f\n", cycle - 1,
                            static_cast<double>(r_value * 100.0f), recycling.live_atoms, recycling.peaks_kept,
                            recycling.peaks_expected, static_cast<double>(1.0f / k_at_start), static_cast<double>(previous_measure),
                            static_cast<double>(mean_shift), static_cast<double>(big_k), static_cast<double>(last_scale_shift),
                            static_cast<double>(model.overall_b), static_cast<double>(b_limit));
    } else if (last) {
      out.listing += listing_line("%25s%c%10d%8s%7.2f%%\n", "", step, cycle - 1, "", static_cast<double>(r_value * 100.0f));
    }
    if (!refining) continue;

    // Scale and overall B from their 2 x 2 system; every atom's own parameters from its diagonal terms.
    const double det = s11 * s22 - s12 * s12;
    double delta = 0.0;
    if (det != 0.0 && s22 != 0.0) {
      const double dk = (s22 * s1f - s12 * s2f) / det;
      const double db2 = (s11 * s2f - s12 * s1f) / det;
      const double db1 = s2f / s22;
      // The difference between the B shift solved together with the scale and the one solved
      // alone. It is added to each atom's shift, because the diagonal terms ignore how B and scale
      // depend on each other.
      delta = db2 - db1;
      model.k += static_cast<float>(dk);
      last_scale_shift = static_cast<float>(dk);
    }
    double zb = 0.0, z = 0.0, abs_shift = 0.0;
    int counted = 0, rejected = 0;
    for (std::size_t at = 0; at < nat; ++at) {
      ModelAtom& atom = model.atoms[at];
      if (atom.species <= 0) continue;
      const std::string label = species_[static_cast<std::size_t>(atom.species - 1)].symbol();
      for (std::size_t m = 0; m < 3; ++m) {
        // A parameter that is held or has no influence has a zero sum, and dividing by it must be
        // avoided.
        if (!refine[at][m] || normal[at][m] <= 0.0) continue;
        const float shift = static_cast<float>(right[at][m] / normal[at][m]);
        const float old = atom.xyz[m];
        // Half the calculated shift is applied to damp the refinement: a shift of 0.010 moves the
        // atom by 0.005.
        atom.xyz[m] += 0.5f * shift;
        if (print_level >= 3)
          out.listing += listing_line("  %s%3d%10.5f%10.5f%10.5f%12.1f%12.1f%8.3f\n", label.c_str(), static_cast<int>(at) + 1,
                                static_cast<double>(old), static_cast<double>(0.5f * shift), static_cast<double>(atom.xyz[m]),
                                right[at][m], normal[at][m], static_cast<double>(atom.occupancy));
      }
      if (refine[at][3] && normal[at][3] > 0.0) {
        const float shift = static_cast<float>(right[at][3] / normal[at][3]);
        const float db = 0.5f * (shift + static_cast<float>(delta));
        float nb = atom.b + db;
        if (nb < 0.0f) nb = 0.1f;
        if (print_level >= 3)
          out.listing += listing_line("  %s%3d%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f\n", label.c_str(), static_cast<int>(at) + 1,
                                static_cast<double>(atom.b), static_cast<double>(shift), static_cast<double>(db),
                                static_cast<double>(nb), 0.0, 0.0, delta);
        atom.b = nb;
        // Rejection waits for the second pass and concerns only the first non-hydrogen species.
        // The limit was fixed before the passes: an overall B of 4 gives 12. A rejected atom is
        // left out of the means below.
        if (pass >= 2 && atom.species == first_heavy && nb > b_limit && rejections_left > 0) {
          atom.species = 0;  // a runaway B marks a peak that is no atom
          --rejections_left;
          ++rejected;
          continue;
        }
        const int zn = species_[static_cast<std::size_t>(atom.species - 1)].atomic_number;
        // Weights B by atomic number: B = 3 for carbon and B = 5 for oxygen give (18 + 40) / 14,
        // about 4.14.
        zb += zn * nb;
        z += zn;
        abs_shift += std::fabs(db);
        ++counted;
      }
    }
    out.rejected += rejected;
    if (z > 0.0) model.overall_b = static_cast<float>(zb / z);
    float m = counted > 0 ? static_cast<float>(abs_shift / counted) : 0.0f;
    mean_shift = m;
    // The added 10 keeps the first pass from ending the refinement and leaves room for the second.
    // With mean shifts of 1.2, 0.8 and 0.9 the values compared are 11.2, 0.8 and 0.9, so the third
    // pass counts as diverging.
    if (pass == 1) m += 10.0f;
    if (m > previous_measure) {
      previous_measure = m;
      measure = 0.0f;  // diverging: no further refining pass
    } else {
      previous_measure = m;
      measure = m;
    }
  }
  // Twice the observed minus the calculated amplitude, with the observed one brought to the scale
  // of fc by the last pass.
  for (std::size_t r = 0; r < nref; ++r) out.coefficient[r] = 2.0f * out.scale * reflections[r].fo - out.fc[r];
  return out;
}

}  // namespace wkob92
