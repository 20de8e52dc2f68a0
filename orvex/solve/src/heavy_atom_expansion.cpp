#include "heavy_atom_expansion.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <optional>

#include "xtalmath/phase_merit.hpp"

namespace orvex::maps {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
// A peak nearer than this to a heavy atom is its ripple, not a light atom bonded to it (C-Cl 1.74 A).
constexpr double NEAR_HEAVY = 1.3;
// Two light atoms come no nearer than this in an ordered structure.
constexpr double NEAR_LIGHT = 1.0;
// A peak this much nearer to a heavy atom than the sum of their covalent radii is a ripple of it.
constexpr double RIPPLE_SLACK = 0.15;
// Two atoms bond within the sum of their covalent radii and this much.
constexpr double BOND_SLACK = 0.5;
// The map's grid: no coarser than this (A), so that a peak's top lies near a point.
constexpr double GRID_SPACING = 0.3;
constexpr int CYCLES = 8;
// Trials started from one of the highest peaks of the heavy atoms' own map each.
constexpr int SEED_TRIALS = 8;
// The recycling that grows the structure found: its cycles at most, the lowest peak it takes (a share of
// the median height of the light atoms), the smallest bond angle at a light atom (ring angles of 108 to 120
// degrees, a tetrahedral 109; a peak between two neighbours stands at 60 or less) and the most bonds of one.
constexpr int GROW_CYCLES = 12;
constexpr double GROW_HEIGHT = 0.7;
constexpr double GROW_ANGLE = 90;
constexpr int MOST_BONDS = 4;
// Bonds from these shares of the sum of the two atoms' covalent radii (a triple bond of the first row 0.77
// of it, a single bond of a halogen or metal to carbon 0.95) to this share of it, and BOND_SLACK more.
constexpr double SHORTEST_BOND_SHARE = 0.72;
constexpr double LONGEST_BOND_SHARE = 1.08;

// Counts with no prime factor above 5, as FFTW takes fastest.
int smooth_count(int n) {
  for (;; ++n) {
    int m = n;
    for (const int p : {2, 3, 5})
      while (m % p == 0) m /= p;
    if (m == 1) return n;
  }
}

struct Fft {
  std::array<int, 3> n{};
  int half = 0;  // n[2] / 2 + 1 complex values along the last axis
  double* map = nullptr;
  fftw_complex* coeff = nullptr;
  fftw_plan plan = nullptr;

  explicit Fft(const std::array<int, 3>& counts) : n(counts), half(counts[2] / 2 + 1) {
    map = fftw_alloc_real(static_cast<std::size_t>(n[0]) * n[1] * n[2]);
    coeff = fftw_alloc_complex(static_cast<std::size_t>(n[0]) * n[1] * half);
    plan = fftw_plan_dft_c2r_3d(n[0], n[1], n[2], coeff, map, FFTW_ESTIMATE);
  }
  ~Fft() {
    fftw_destroy_plan(plan);
    fftw_free(coeff);
    fftw_free(map);
  }
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  std::size_t points() const { return static_cast<std::size_t>(n[0]) * n[1] * n[2]; }
  std::size_t at(int u, int v, int w) const {
    return (static_cast<std::size_t>(u) * n[1] + static_cast<std::size_t>(v)) * n[2] + static_cast<std::size_t>(w);
  }
  // Adds c at index k of the half-complex array, where k or -k is stored.
  void add(const std::array<int, 3>& k, std::complex<double> c) {
    std::array<int, 3> q = k;
    if (q[2] < 0) {
      q = {-k[0], -k[1], -k[2]};
      c = std::conj(c);
    }
    const auto wrap_index = [](int v, int count) { return ((v % count) + count) % count; };
    fftw_complex& slot =
        coeff[(static_cast<std::size_t>(wrap_index(q[0], n[0])) * n[1] + wrap_index(q[1], n[1])) * half + q[2]];
    slot[0] += c.real();
    slot[1] += c.imag();
    if (q[2] == 0) {
      // The plane l = 0 is stored whole: its Friedel mate stands there too.
      fftw_complex& mate =
          coeff[(static_cast<std::size_t>(wrap_index(-q[0], n[0])) * n[1] + wrap_index(-q[1], n[1])) * half];
      mate[0] += c.real();
      mate[1] -= c.imag();
    }
  }
};

class Expansion {
 public:
  Expansion(const ExpansionSetting& s, const std::vector<ExpansionReflection>& refl) : s_(s), refl_(refl) {
    std::array<int, 3> hmax{1, 1, 1};
    for (const ExpansionReflection& r : refl_)
      for (const auto& h : r.h)
        for (int a = 0; a < 3; ++a)
          hmax[static_cast<std::size_t>(a)] =
              std::max(hmax[static_cast<std::size_t>(a)], std::abs(h[static_cast<std::size_t>(a)]));
    const double edge[3] = {std::sqrt(s_.metric.g11), std::sqrt(s_.metric.g22), std::sqrt(s_.metric.g33)};
    std::array<int, 3> n{};
    for (int a = 0; a < 3; ++a) {
      const auto i = static_cast<std::size_t>(a);
      n[i] = smooth_count(std::max(2 * hmax[i] + 2, static_cast<int>(std::ceil(edge[a] / GRID_SPACING))));
      // An even count keeps the half-cell translations on grid points.
      if (n[i] % 2) n[i] = smooth_count(n[i] + 1);
    }
    fft_ = std::make_unique<Fft>(n);
    fc_.resize(refl_.size());
    hmax_ = hmax;
    flatten();
    double sum_e2 = 0;
    for (const ExpansionReflection& r : refl_) sum_e2 += r.e * r.e;
    mean_e2_ = refl_.empty() ? 1.0 : sum_e2 / static_cast<double>(refl_.size());
  }

  ExpansionResult run() {
    ExpansionResult out;
    if (refl_.empty() || s_.heavy.empty() || s_.light_atoms <= 0) return out;
    // The heavy atoms' own map and its peaks: the seeds of the trials.
    std::vector<ExpansionAtom> model = s_.heavy;
    out.cc_heavy = phase(model);
    map();
    const std::vector<ExpansionAtom> first = pick(peaks(), model, SEED_TRIALS);
    std::vector<std::vector<ExpansionAtom>> starts;
    if (!s_.placed_light.empty()) starts.push_back(s_.placed_light);
    for (const ExpansionAtom& p : first) starts.push_back({p});
    out.trials = static_cast<int>(starts.size());
    const std::optional<std::array<double, 3>> centre = false_centre();
    double best = -2;
    ExpansionResult chosen;
    for (std::size_t t = 0; t < starts.size(); ++t) {
      std::vector<ExpansionAtom> light = starts[t];
      double cc = 0;
      for (int cycle = 0; cycle < CYCLES; ++cycle) {
        cc = phase(with_light(light));
        map();
        const int wanted =
            std::min(s_.light_atoms, static_cast<int>(std::ceil(s_.light_atoms * (cycle + 1) / 4.0)) + 1);
        // While the heavy atoms rule the phases, the map shows the structure and its image through their
        // false centre at almost equal heights: the peaks taken are kept to one of the two, the one the
        // start's atoms lean to, until the light atoms taken break the false symmetry by themselves.
        const bool one_image = centre && 2 * wanted <= s_.light_atoms + 2;
        light = pick(peaks(), s_.heavy, cycle + 1 < CYCLES ? wanted : s_.light_atoms + s_.light_atoms / 5 + 1,
                     one_image ? &*centre : nullptr);
      }
      // The last map's peaks: the first as many as the atoms expected phased the map that found them.
      if (static_cast<int>(light.size()) > s_.light_atoms) light.resize(static_cast<std::size_t>(s_.light_atoms));
      if (centre) {
        // The peaks turned to one image phase a map free of the other: once more from it.
        turn_to_one_image(light, *centre);
        phase(with_light(light));
        map();
        light = pick(peaks(), s_.heavy, s_.light_atoms);
        cc = turn_to_one_image(light, *centre);
      } else {
        cc = phase(with_light(light));
      }
      out.trial_cc.push_back(cc);
      // With a false centre a start's peaks hold parts of both images, and the mixture may correlate as well
      // as one image does: the starts are weighed by the atoms that stand once the mixture is undone.
      ExpansionResult judged;
      judged.peaks = light;
      judged.cc = cc;
      if (centre) confirm(judged, centre);
      if (judged.cc > best) {
        best = judged.cc;
        chosen = std::move(judged);
        out.cc = cc;
        out.trial = static_cast<int>(t) + 1;
        out.peaks = light;
      }
    }
    // The start chosen with a false centre was confirmed as it was weighed.
    if (centre) {
      out.peaks = std::move(chosen.peaks);
      out.cc = chosen.cc;
      out.ripples = chosen.ripples;
      out.unconfirmed = chosen.unconfirmed;
      out.isolated = chosen.isolated;
    } else {
      confirm(out, centre);
    }
    grow(out, centre);
    out.cycles = CYCLES;
    return out;
  }

  // The correlation of |E| with the |Ec| of these atoms alone.
  double correlation(const std::vector<ExpansionAtom>& model) { return phase(model); }

 private:
  // The terms of every reflection in arrays side by side: each equivalent's indices (offset by the largest
  // index, to address the atoms' tables) and exp(i shift); and the equivalents that enter the map, one of
  // each Friedel pair.
  void flatten() {
    term_start_.push_back(0);
    map_start_.push_back(0);
    for (const ExpansionReflection& r : refl_) {
      for (std::size_t q = 0; q < r.h.size(); ++q) {
        for (int a = 0; a < 3; ++a)
          term_h_.push_back(r.h[q][static_cast<std::size_t>(a)] + hmax_[static_cast<std::size_t>(a)]);
        term_cos_.push_back(std::cos(r.shift[q]));
        term_sin_.push_back(std::sin(r.shift[q]));
        const std::array<int, 3> minus{-r.h[q][0], -r.h[q][1], -r.h[q][2]};
        bool seen = false;
        for (std::size_t t = map_start_.back(); t < map_h_.size(); ++t)
          seen = seen || map_h_[t] == r.h[q] || map_h_[t] == minus;
        if (!seen) {
          map_h_.push_back(r.h[q]);
          map_term_.push_back(q);
        }
      }
      term_start_.push_back(term_cos_.size());
      map_start_.push_back(map_h_.size());
    }
  }

  std::vector<ExpansionAtom> with_light(const std::vector<ExpansionAtom>& light) const {
    std::vector<ExpansionAtom> model = s_.heavy;
    for (ExpansionAtom a : light) {
      a.z = s_.light_z;
      model.push_back(a);
    }
    return model;
  }

  // A mixture of the structure and its image through the heavy atoms' false centre fits the data less well
  // than the structure: each peak whose image fits better with the others is moved there (the peaks of the
  // one most of them stand in then put the others right). Returns the correlation of the peaks as they end.
  double turn_to_one_image(std::vector<ExpansionAtom>& peaks, const std::array<double, 3>& centre) {
    double whole = phase(with_light(peaks));
    for (ExpansionAtom& p : peaks) {
      const ExpansionAtom was = p;
      p.x = through(centre, p.x);
      const double turned = phase(with_light(peaks));
      if (turned > whole)
        whole = turned;
      else
        p = was;
    }
    return whole;
  }

  // The peaks of the best start that stand as atoms: none nearer to a heavy atom than their bond to it
  // (the ripples of a heavy atom's series), none whose omission fits the E values as well, and none bonded to
  // no other atom.
  void confirm(ExpansionResult& out, const std::optional<std::array<double, 3>>& centre) {
    if (centre) turn_to_one_image(out.peaks, *centre);
    std::vector<ExpansionAtom> kept;
    for (const ExpansionAtom& p : out.peaks) {
      bool ripple = false;
      for (const ExpansionAtom& h : s_.heavy) {
        const double bond = h.radius + s_.light_radius - RIPPLE_SLACK;
        for (const auto& y : images(h.x)) ripple = ripple || distance2(p.x, y) < bond * bond;
      }
      if (ripple)
        ++out.ripples;
      else
        kept.push_back(p);
    }
    const double whole = phase(with_light(kept));
    std::vector<ExpansionAtom> confirmed;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      std::vector<ExpansionAtom> without = kept;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      if (phase(with_light(without)) < whole)
        confirmed.push_back(kept[i]);
      else
        ++out.unconfirmed;
    }
    // A peak bonded to no other atom stands for none of a molecule.
    std::vector<ExpansionAtom> bonded;
    for (std::size_t i = 0; i < confirmed.size(); ++i) {
      bool bond = false;
      for (const ExpansionAtom& h : s_.heavy) {
        const double reach = h.radius + s_.light_radius + BOND_SLACK;
        for (const auto& y : images(h.x)) bond = bond || distance2(confirmed[i].x, y) < reach * reach;
      }
      const double reach = 2 * s_.light_radius + BOND_SLACK;
      for (std::size_t j = 0; j < confirmed.size() && !bond; ++j)
        for (const auto& y : images(confirmed[j].x))
          bond =
              bond || ((j != i || distance2(y, confirmed[i].x) > 0.01) && distance2(confirmed[i].x, y) < reach * reach);
      if (bond)
        bonded.push_back(confirmed[i]);
      else
        ++out.isolated;
    }
    confirmed = bonded;
    out.peaks = confirmed;
    out.cc = phase(with_light(confirmed));
  }

  // The light atoms the confirmed ones lack, recycled from them: each cycle the map the heavy atoms and the
  // light atoms phase, its peaks taken highest first where they make chemical sense beside the atoms
  // (sensible), at least GROW_HEIGHT of the median height of the light atoms, at most a quarter of the atoms
  // expected a cycle, until a cycle takes none or the atoms expected are there. The peaks the trials took
  // were the highest of their maps whatever their places; a missing atom bonded to those found shows in the
  // map they phase, beside the false peaks that the bonds rule out.
  void grow(ExpansionResult& out, const std::optional<std::array<double, 3>>& centre) {
    // With a false centre the map of a partial structure still shows the image of the atoms it lacks beside
    // them, bonded as they are (sucrose with I on O1: one peak of two so added stood on no atom).
    if (out.peaks.empty() || centre) return;
    const int per_cycle = std::max(2, s_.light_atoms / 4);
    const std::size_t confirmed = out.peaks.size();
    double cc = phase(with_light(out.peaks));
    for (int cycle = 0; cycle < GROW_CYCLES && static_cast<int>(out.peaks.size()) < s_.light_atoms; ++cycle) {
      // The coefficients stand as the last phasing left them: that of these atoms.
      map();
      std::vector<double> heights;
      for (const ExpansionAtom& p : out.peaks) heights.push_back(height_at(p.x));
      std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                       heights.end());
      const double typical = heights[heights.size() / 2];
      if (!(typical > 0)) break;
      std::vector<ExpansionAtom> more = out.peaks;
      for (const ExpansionAtom& p : peaks()) {
        if (p.z < GROW_HEIGHT * typical) break;
        if (static_cast<int>(more.size() - out.peaks.size()) >= per_cycle ||
            static_cast<int>(more.size()) >= s_.light_atoms)
          break;
        if (sensible(p, more)) more.push_back(p);
      }
      // The peaks taken must raise the fit to the E values: else they are noise the atoms' phases put there.
      const double raised = more.size() > out.peaks.size() ? phase(with_light(more)) : cc;
      if (!(raised > cc)) break;
      cc = raised;
      out.peaks = std::move(more);
    }
    // Each peak the recycling added stays only where leaving it out fits the E values less well.
    for (std::size_t i = out.peaks.size(); i-- > confirmed;) {
      std::vector<ExpansionAtom> without = out.peaks;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      if (const double left = phase(with_light(without)); left >= cc) {
        out.peaks = std::move(without);
        cc = left;
      }
    }
    out.grown = static_cast<int>(out.peaks.size() - confirmed);
    out.cc = phase(with_light(out.peaks));
  }

  // The map's value at the grid point nearest x.
  double height_at(const std::array<double, 3>& x) const {
    const auto& n = fft_->n;
    int at[3];
    for (int a = 0; a < 3; ++a) {
      const auto i = static_cast<std::size_t>(a);
      at[a] = static_cast<int>(std::lround(x[i] * n[i])) % n[i];
      if (at[a] < 0) at[a] += n[i];
    }
    return fft_->map[fft_->at(at[0], at[1], at[2])];
  }

  // Whether a light atom at the peak makes chemical sense beside the heavy atoms and the light ones: no nearer
  // to a heavy atom than their bond (its ripples stand nearer), nor to a light atom than the shortest bond
  // between two, bonded to one at least, at no angle below GROW_ANGLE with the bonds of a light atom it bonds
  // to, no light atom given more than four bonds; on a general position.
  bool sensible(const ExpansionAtom& p, const std::vector<ExpansionAtom>& light) const {
    const double shortest_light = SHORTEST_BOND_SHARE * 2 * s_.light_radius;
    const double longest_light = LONGEST_BOND_SHARE * 2 * s_.light_radius + BOND_SLACK;
    const auto own = images(p.x);
    for (std::size_t i = 1; i < own.size(); ++i)
      if (distance2(p.x, own[i]) < NEAR_LIGHT * NEAR_LIGHT) return false;
    bool bonded = false;
    for (const ExpansionAtom& h : s_.heavy) {
      const double d = std::sqrt(nearest2(p.x, images(h.x)));
      const double sum = h.radius + s_.light_radius;
      if (d < SHORTEST_BOND_SHARE * sum) return false;
      bonded = bonded || d <= LONGEST_BOND_SHARE * sum + BOND_SLACK;
    }
    for (const ExpansionAtom& a : light) {
      const double d = std::sqrt(nearest2(p.x, images(a.x)));
      if (d < shortest_light) return false;
      if (d > longest_light) continue;
      bonded = true;
      int bonds = 1;
      const std::array<double, 3> to_p = nearest_vector(a.x, p.x);
      for (const ExpansionAtom& b : light) {
        if (&b == &a) continue;
        const std::array<double, 3> to_b = nearest_vector(a.x, b.x);
        const double e = std::sqrt(s_.metric.d2(to_b[0], to_b[1], to_b[2]));
        if (e < 0.01 || e > longest_light) continue;
        ++bonds;
        if (angle(to_p, to_b) < GROW_ANGLE) return false;
      }
      if (bonds > MOST_BONDS) return false;
    }
    return bonded;
  }

  // The shortest fractional vector from `from` to an image of x.
  std::array<double, 3> nearest_vector(const std::array<double, 3>& from, const std::array<double, 3>& x) const {
    std::array<double, 3> best{};
    double shortest = 1e30;
    for (const auto& y : images(x)) {
      const std::array<double, 3> d{wrap(y[0] - from[0]), wrap(y[1] - from[1]), wrap(y[2] - from[2])};
      if (const double l = s_.metric.d2(d[0], d[1], d[2]); l < shortest) {
        shortest = l;
        best = d;
      }
    }
    return best;
  }

  // The angle (degrees) between two fractional vectors.
  double angle(const std::array<double, 3>& u, const std::array<double, 3>& v) const {
    const double uu = s_.metric.d2(u[0], u[1], u[2]), vv = s_.metric.d2(v[0], v[1], v[2]);
    const double sum = s_.metric.d2(u[0] + v[0], u[1] + v[1], u[2] + v[2]);
    if (!(uu > 0) || !(vv > 0)) return 0;
    const double c = (sum - uu - vv) / (2 * std::sqrt(uu * vv));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / std::numbers::pi;
  }

  // Every image of x under the group, lattice translations and inversion among them.
  std::vector<std::array<double, 3>> images(const std::array<double, 3>& x) const {
    std::vector<std::array<double, 3>> out;
    for (const LatticeEntry& l : s_.lattice)
      for (const SymOp& o : s_.ops) {
        const auto y = apply_words(o, x.data());
        out.push_back({l.e * y[0] + l.t[0], l.e * y[1] + l.t[1], l.e * y[2] + l.t[2]});
      }
    return out;
  }

  double distance2(const std::array<double, 3>& a, const std::array<double, 3>& b) const {
    return s_.metric.d2(wrap(a[0] - b[0]), wrap(a[1] - b[1]), wrap(a[2] - b[2]));
  }

  // The shortest squared distance from x to any image of the atoms.
  double nearest2(const std::array<double, 3>& x, const std::vector<std::array<double, 3>>& images) const {
    double d = 1e30;
    for (const auto& y : images) d = std::min(d, distance2(x, y));
    return d;
  }

  // The model's structure factors, the map coefficients (2 m |E| - D |Ec|) exp(i phi) with the figures
  // of merit m of the share of the scattering the model holds, and the correlation of |E| with |Ec|.
  double phase(const std::vector<ExpansionAtom>& model) {
    double model_z2 = 0;
    for (const ExpansionAtom& a : model) model_z2 += a.z * a.z;
    const std::size_t n = refl_.size();
    // z exp(2 pi i h x) of each atom for each index along each axis, the atoms side by side: a term of a
    // reflection is then two complex products an atom, no sine or cosine.
    const std::size_t atoms = model.size();
    for (int axis = 0; axis < 3; ++axis) {
      const auto i = static_cast<std::size_t>(axis);
      const int hm = hmax_[i];
      std::vector<double>& re = table_re_[i];
      std::vector<double>& im = table_im_[i];
      re.assign(static_cast<std::size_t>(2 * hm + 1) * atoms, 0.0);
      im.assign(re.size(), 0.0);
      for (std::size_t a = 0; a < atoms; ++a) {
        const double scale = axis == 0 ? model[a].z : 1.0;
        for (int h = -hm; h <= hm; ++h) {
          const double ph = TWO_PI * h * model[a].x[i];
          const std::size_t at = static_cast<std::size_t>(h + hm) * atoms + a;
          re[at] = scale * std::cos(ph);
          im[at] = scale * std::sin(ph);
        }
      }
    }
    double sum_f2 = 0;
    for (std::size_t r = 0; r < n; ++r) {
      double A = 0, B = 0;
      for (std::size_t t = term_start_[r]; t < term_start_[r + 1]; ++t) {
        const double* xr = &table_re_[0][static_cast<std::size_t>(term_h_[3 * t]) * atoms];
        const double* xi = &table_im_[0][static_cast<std::size_t>(term_h_[3 * t]) * atoms];
        const double* yr = &table_re_[1][static_cast<std::size_t>(term_h_[3 * t + 1]) * atoms];
        const double* yi = &table_im_[1][static_cast<std::size_t>(term_h_[3 * t + 1]) * atoms];
        const double* zr = &table_re_[2][static_cast<std::size_t>(term_h_[3 * t + 2]) * atoms];
        const double* zi = &table_im_[2][static_cast<std::size_t>(term_h_[3 * t + 2]) * atoms];
        double sr = 0, si = 0;
        for (std::size_t a = 0; a < atoms; ++a) {
          const double pr = xr[a] * yr[a] - xi[a] * yi[a];
          const double pi = xr[a] * yi[a] + xi[a] * yr[a];
          sr += pr * zr[a] - pi * zi[a];
          si += pr * zi[a] + pi * zr[a];
        }
        A += sr * term_cos_[t] - si * term_sin_[t];
        B += sr * term_sin_[t] + si * term_cos_[t];
      }
      if (s_.centric) B = 0;
      const double scale = std::sqrt(static_cast<double>(refl_[r].epsilon));
      fc_[r] = {A * scale, B * scale};
      sum_f2 += std::norm(fc_[r]);
    }
    const double norm = sum_f2 > 0 ? std::sqrt(static_cast<double>(n) / sum_f2) : 0.0;
    const double share = std::clamp(s_.sum_z2 > 0 ? model_z2 / s_.sum_z2 : 0.5, 0.05, 0.95);
    const double k = std::sqrt(share) / (1.0 - share);
    double se = 0, sc = 0, see = 0, scc = 0, sec = 0;
    std::fill_n(&fft_->coeff[0][0], 2 * static_cast<std::size_t>(fft_->n[0]) * fft_->n[1] * fft_->half, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
      const ExpansionReflection& ref = refl_[r];
      const double eo = ref.e / std::sqrt(mean_e2_);
      const double ec = std::abs(fc_[r]) * norm;
      se += eo;
      sc += ec;
      see += eo * eo;
      scc += ec * ec;
      sec += eo * ec;
      if (ec < 1e-9) continue;
      const double x = 2.0 * eo * ec * k;
      const double w = xtalmath::phase_merit(x, s_.centric);
      const double phi = std::arg(fc_[r]);
      // 2m|E| - D|Ec|: the model's own atoms stand out no more than the data say they should.
      const double amplitude = std::max(2 * w * eo - std::sqrt(share) * ec, 0.0);
      for (std::size_t t = map_start_[r]; t < map_start_[r + 1]; ++t)
        fft_->add(map_h_[t], std::polar(amplitude, refl_[r].shift[map_term_[t]] - phi));
    }
    const double nn = static_cast<double>(n);
    const double den = (nn * see - se * se) * (nn * scc - sc * sc);
    return den > 0 ? (nn * sec - se * sc) / std::sqrt(den) : 0.0;
  }

  void map() { fftw_execute(fft_->plan); }

  // The local maxima of the map above zero, highest first, each moved to the top of a parabola through
  // it and its neighbours along each axis; at most as many as the cell may hold atoms thrice over.
  std::vector<ExpansionAtom> peaks() const {
    const auto& n = fft_->n;
    const double* m = fft_->map;
    const auto value = [&](int u, int v, int w) {
      return m[fft_->at((u + n[0]) % n[0], (v + n[1]) % n[1], (w + n[2]) % n[2])];
    };
    std::vector<std::pair<double, std::size_t>> tops;
    // The neighbours' indices along each axis, wrapped once: no division in the scan.
    std::array<std::vector<int>, 3> before, after;
    for (int a = 0; a < 3; ++a) {
      const auto i = static_cast<std::size_t>(a);
      for (int g = 0; g < n[i]; ++g) {
        before[i].push_back((g + n[i] - 1) % n[i]);
        after[i].push_back((g + 1) % n[i]);
      }
    }
    for (int u = 0; u < n[0]; ++u)
      for (int v = 0; v < n[1]; ++v)
        for (int w = 0; w < n[2]; ++w) {
          const double c = m[fft_->at(u, v, w)];
          if (!(c > 0)) continue;
          const int us[3] = {before[0][static_cast<std::size_t>(u)], u, after[0][static_cast<std::size_t>(u)]};
          const int vs[3] = {before[1][static_cast<std::size_t>(v)], v, after[1][static_cast<std::size_t>(v)]};
          const int ws[3] = {before[2][static_cast<std::size_t>(w)], w, after[2][static_cast<std::size_t>(w)]};
          // The six faces first: most points fail there.
          if (m[fft_->at(us[0], v, w)] > c || m[fft_->at(us[2], v, w)] > c || m[fft_->at(u, vs[0], w)] > c ||
              m[fft_->at(u, vs[2], w)] > c || m[fft_->at(u, v, ws[0])] > c || m[fft_->at(u, v, ws[2])] > c)
            continue;
          bool top = true;
          for (int du = 0; du < 3 && top; ++du)
            for (int dv = 0; dv < 3 && top; ++dv)
              for (int dw = 0; dw < 3 && top; ++dw)
                if ((du != 1 || dv != 1 || dw != 1) && m[fft_->at(us[du], vs[dv], ws[dw])] > c) top = false;
          if (top) tops.emplace_back(c, fft_->at(u, v, w));
        }
    std::sort(tops.begin(), tops.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    const std::size_t images = s_.ops.size() * s_.lattice.size();
    const std::size_t most = 3 * images * static_cast<std::size_t>(s_.light_atoms + s_.heavy.size() + 10);
    if (tops.size() > most) tops.resize(most);
    std::vector<ExpansionAtom> out;
    out.reserve(tops.size());
    for (const auto& [c, index] : tops) {
      const int w = static_cast<int>(index % static_cast<std::size_t>(n[2]));
      const int v = static_cast<int>(index / static_cast<std::size_t>(n[2]) % static_cast<std::size_t>(n[1]));
      const int u = static_cast<int>(index / (static_cast<std::size_t>(n[2]) * n[1]));
      const int at[3] = {u, v, w};
      ExpansionAtom p;
      p.z = c;
      for (int a = 0; a < 3; ++a) {
        int lo[3] = {u, v, w}, hi[3] = {u, v, w};
        lo[a] -= 1;
        hi[a] += 1;
        const double below = value(lo[0], lo[1], lo[2]), above = value(hi[0], hi[1], hi[2]);
        const double curve = below - 2 * c + above;
        const double step = curve < 0 ? std::clamp(0.5 * (below - above) / curve, -0.5, 0.5) : 0.0;
        p.x[static_cast<std::size_t>(a)] = (at[a] + step) / n[static_cast<std::size_t>(a)];
      }
      out.push_back(p);
    }
    return out;
  }

  // A centre of symmetry that the heavy atoms hold though the group lacks one: a point through which every
  // heavy atom and each of its images stands on an image of a heavy atom (one heavy atom in P 21: the midpoint of it
  // and its image). Any one serves: the others are it moved by the group's operations and half its lattice
  // translations. None in a centric group, or where the heavy atoms stand in no such way.
  std::optional<std::array<double, 3>> false_centre() const {
    if (s_.centric || s_.heavy.empty()) return std::nullopt;
    constexpr double SAME_HEAVY = 0.3;  // A
    std::vector<std::array<double, 3>> heavy_images;
    for (const ExpansionAtom& a : s_.heavy)
      for (const auto& y : images(a.x)) heavy_images.push_back(y);
    const std::array<double, 3>& first = s_.heavy.front().x;
    for (const auto& y : heavy_images) {
      const std::array<double, 3> c{0.5 * (first[0] + y[0]), 0.5 * (first[1] + y[1]), 0.5 * (first[2] + y[2])};
      const bool holds = std::all_of(heavy_images.begin(), heavy_images.end(), [&](const std::array<double, 3>& x) {
        return nearest2(through(c, x), heavy_images) < SAME_HEAVY * SAME_HEAVY;
      });
      if (holds) return c;
    }
    return std::nullopt;
  }

  static std::array<double, 3> through(const std::array<double, 3>& c, const std::array<double, 3>& x) {
    return {2 * c[0] - x[0], 2 * c[1] - x[1], 2 * c[2] - x[2]};
  }

  // The highest peaks that stand clear of the heavy atoms, of each other and of each other's images, at
  // most `count`: one of each set of symmetry equivalents. With a false centre, also none whose image through
  // it stands on a peak taken before: of the structure and its false image, the one the higher peaks lean to.
  std::vector<ExpansionAtom> pick(const std::vector<ExpansionAtom>& found, const std::vector<ExpansionAtom>& heavy,
                                  int count, const std::array<double, 3>* centre = nullptr) const {
    std::vector<std::array<double, 3>> heavy_images;
    for (const ExpansionAtom& a : heavy)
      for (const auto& y : images(a.x)) heavy_images.push_back(y);
    std::vector<std::array<double, 3>> taken_images;
    std::vector<ExpansionAtom> out;
    for (const ExpansionAtom& p : found) {
      if (static_cast<int>(out.size()) >= count) break;
      if (nearest2(p.x, heavy_images) < NEAR_HEAVY * NEAR_HEAVY) continue;
      if (nearest2(p.x, taken_images) < NEAR_LIGHT * NEAR_LIGHT) continue;
      if (centre && nearest2(through(*centre, p.x), taken_images) < NEAR_LIGHT * NEAR_LIGHT) continue;
      // A peak on a special position meets its own image: no light atom of a molecule sits there.
      const auto own = images(p.x);
      bool special = false;
      for (std::size_t i = 1; i < own.size() && !special; ++i)
        special = distance2(p.x, own[i]) < NEAR_LIGHT * NEAR_LIGHT;
      if (special) continue;
      out.push_back(p);
      taken_images.insert(taken_images.end(), own.begin(), own.end());
    }
    return out;
  }

  const ExpansionSetting& s_;
  const std::vector<ExpansionReflection>& refl_;
  std::unique_ptr<Fft> fft_;
  std::vector<std::complex<double>> fc_;
  double mean_e2_ = 1;
  std::array<int, 3> hmax_{};
  std::vector<std::size_t> term_start_, map_start_, map_term_;
  std::vector<int> term_h_;
  std::vector<double> term_cos_, term_sin_;
  std::vector<std::array<int, 3>> map_h_;
  std::array<std::vector<double>, 3> table_re_, table_im_;
};

}  // namespace

ExpansionResult expand_heavy_atoms(const ExpansionSetting& setting, const std::vector<ExpansionReflection>& refl) {
  Expansion e(setting, refl);
  return e.run();
}

std::vector<double> heavy_atom_correlations(const ExpansionSetting& setting,
                                            const std::vector<std::vector<ExpansionAtom>>& sets,
                                            const std::vector<ExpansionReflection>& refl) {
  std::vector<double> out(sets.size(), 0.0);
  if (refl.empty()) return out;
  Expansion e(setting, refl);
  for (std::size_t s = 0; s < sets.size(); ++s)
    if (!sets[s].empty()) out[s] = e.correlation(sets[s]);
  return out;
}

}  // namespace orvex::maps
