/*
 * Computes the potential energy of a point among neighbouring atoms and moves the point to a
 * nearby minimum. fill_element_slots first turns element symbols into pair parameters;
 * PotentialField::energy then combines these with distances from Metric, adding harmonic
 * restraints for the bonded neighbours. minimise calls energy repeatedly and steers by its
 * gradient. Positions and gradients are in fractional coordinates throughout, so step limits and
 * tolerances are fractional too.
 */
#include "orvex/hydex/potential.hpp"

#include <algorithm>
#include <cmath>

#include "fortio/format.hpp"
#include "orvex/model/element_table.hpp"
#include "xtalmath/text.hpp"

namespace orvex::hydex {

namespace {

constexpr double degrees = 3.1415927 / 180.0;

double dot(const Frac& a, const Frac& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The bands join without gaps from 1 to 1000, so carbon, with z = 6, takes the second one. Any
// other z returns false and leaves out untouched.
bool potential_of_element(int z, PairPotential& out) {
  struct Band {
    int first, last;
    PairPotential potential;
  };
  static constexpr Band bands[] = {{1, 1, {6600.0, 4.08, 49.2, 0, 0.6}},      {2, 6, {44800.0, 2.04, 125.0, 6, 0.77}},
                                   {7, 7, {52100.0, 2.04, 132.0, 6, 0.77}},   {8, 9, {42000.0, 2.04, 132.7, 6, 0.77}},
                                   {10, 24, {40500.0, 3.851, 265.2, 0, 1.5}}, {25, 43, {25650.0, 3.56, 366.7, 0, 1.6}},
                                   {44, 1000, {43500.0, 3.54, 550.0, 0, 1.7}}};
  for (const Band& band : bands)
    if (z >= band.first && z <= band.last) {
      out = band.potential;
      return true;
    }
  return false;
}

bool fill_element_slots(std::array<PairPotential, ELEMENT_SLOTS>& slots, const std::vector<std::string>& sfac_names,
                        const std::function<void(const std::string&)>& listing, std::string& unknown) {
  listing(
      fortio::formatted(fortio::Format("(5X,'Parameters used in the expression V(r) = A*exp(-B*r)r**D - C/r**6')")));
  listing("");
  listing(fortio::formatted(fortio::Format("(15X,'Element',18X,'A',11X,'B',9X,'C',4X,'D')")));
  // Names beyond ELEMENT_SLOTS are ignored. Entry i is filled from name i, whereas energy looks
  // parameters up with a slot number that starts at 1.
  const std::size_t n = std::min<std::size_t>(sfac_names.size(), ELEMENT_SLOTS);
  for (std::size_t i = 0; i < n; ++i) {
    std::string symbol = sfac_names[i].substr(0, std::min<std::size_t>(2, sfac_names[i].size()));
    symbol.resize(2, ' ');
    symbol[0] = xtalmath::to_upper(symbol[0]);
    // The second letter goes to lower case by its ASCII offset, so "CL" is looked up as "Cl"; a
    // one-letter symbol keeps its blank.
    symbol[1] = (symbol[1] >= 'A' && symbol[1] <= 'Z') ? static_cast<char>(symbol[1] + 32) : symbol[1];
    int z = 0;
    std::string name;
    ElementProperties properties{};
    std::string lookup = symbol;
    PROP_LOOKUP(lookup, z, name, properties);
    if (z == 0 || !potential_of_element(z, slots[i])) {
      // Slots before the failing one stay filled, so the table is complete only when the result is
      // true.
      unknown = symbol;
      return false;
    }
    const std::string trimmed(xtalmath::trim(name));
    const std::string right = std::string(trimmed.size() < 13 ? 13 - trimmed.size() : 0, ' ') + trimmed;
    const PairPotential& p = slots[i];
    listing(fortio::formatted(fortio::Format("(9X,A13,13X,3F10.2,2X,I1)"), right, p.a, p.b, p.c, p.d));
  }
  return true;
}

// Precomputes the terms of the squared length of a fractional vector. The mixed terms already
// include their factor 2, which the gradient has to halve again.
Metric::Metric(const xtalmath::UnitCell& cell) : cell(cell) {
  edges = {cell.a(), cell.b(), cell.c()};
  const double ca = std::cos(cell.alpha() * degrees), cb = std::cos(cell.beta() * degrees),
               cg = std::cos(cell.gamma() * degrees);
  aa = cell.a() * cell.a();
  bb = cell.b() * cell.b();
  cc = cell.c() * cell.c();
  bc2 = 2 * cell.b() * cell.c() * ca;
  ac2 = 2 * cell.a() * cell.c() * cb;
  ab2 = 2 * cell.a() * cell.b() * cg;
}

// The max stops a tiny negative rounding result from reaching the square root when the points
// nearly coincide.
double Metric::distance(const Frac& p, const Frac& q) const {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(
      std::max(0.0, aa * dx * dx + bb * dy * dy + cc * dz * dz + bc2 * dy * dz + ac2 * dx * dz + ab2 * dx * dy));
}

// The gradient is the change of r per unit of p's fractional coordinates. In a right-angled cell
// with a = 10 and dx = 0.1, r is 1 and the first component is 100 * 0.1 / 1 = 10. At r = 0 the
// direction is undefined, so zeros avoid a division by zero.
double Metric::distance(const Frac& p, const Frac& q, Frac& gradient) const {
  const double r = distance(p, q);
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  if (r > 0)
    gradient = {(aa * dx + (ab2 * dy + ac2 * dz) / 2) / r, (bb * dy + (bc2 * dz + ab2 * dx) / 2) / r,
                (cc * dz + (bc2 * dy + ac2 * dx) / 2) / r};
  else
    gradient = {0, 0, 0};
  return r;
}

// The first site.kind neighbours are the bonded ones, and target and sigma are indexed the same
// way, so the order of the neighbour list matters.
Energy PotentialField::energy(const Frac& p, const Site& site, EnergyMode mode) const {
  Energy e;
  const bool with_gradient = mode != EnergyMode::contour;
  for (std::size_t l = 0; l < site.neighbours.size(); ++l) {
    const SiteAtom& atom = atoms[static_cast<std::size_t>(site.neighbours[l])];
    Frac dr{};
    double r = metric.distance(p, atom.xyz, dr);
    // This applies to bonded neighbours as well. The sum is incomplete at this point, so callers
    // must test too_close before using the value or gradient.
    if (with_gradient && r <= 0.5) {
      e.too_close = true;
      return e;
    }
    const bool bonded = static_cast<int>(l) < site.kind;
    if (!bonded) {
      if (r > 6.0) continue;
      // Contour values are capped by holding r at 0.9, which keeps the terms finite on top of an
      // atom.
      if (!with_gradient && r <= 0.9) r = 0.9;
      const PairPotential& v = slots[static_cast<std::size_t>(atom.slot - 1)];
      const double repulsion = v.a * std::exp(-v.b * r) / std::pow(r, v.d);
      const double attraction = -v.c / std::pow(r, 6);
      e.value += repulsion + attraction;
      if (with_gradient) {
        // Derivative of A*exp(-B*r)/r**D - C/r**6 with respect to r; multiplying by dr turns it
        // into a fractional gradient.
        const double dv = -(v.b + v.d / r) * repulsion - 6 * attraction / r;
        for (int i = 0; i < 3; ++i) e.gradient[i] += dv * dr[i];
      }
    } else if (mode != EnergyMode::unrestrained) {
      const double u = r - site.target[l];
      const double s2 = site.sigma[l] * site.sigma[l];
      // A distance of 1.7 with target 1.6 and sigma 0.05 adds 0.01 / 0.0025 = 4.
      e.value += u * u / s2;
      if (with_gradient)
        for (int i = 0; i < 3; ++i) e.gradient[i] += 2 * u / s2 * dr[i];
    }
  }
  return e;
}

// Conjugate-gradient descent with a line search along each direction. It converges on a nearly
// zero gradient or on a whole cycle that moves no coordinate by eps or more. When an evaluation
// comes too close to an atom or exceeds max_evaluations, it stops at that trial point,
// unconverged.
Minimum minimise(const PotentialField& field, const Site& site, Frac x, const MinimiserSteps& steps,
                 int max_evaluations) {
  constexpr int n = 3;
  constexpr double est = 0.0;
  Minimum result;
  Energy e;
  // One evaluation at x; false when the minimiser must stop there.
  auto evaluate = [&]() {
    ++result.evaluations;
    e = field.energy(x, site, EnergyMode::restrained);
    return !e.too_close && result.evaluations <= max_evaluations;
  };
  auto finish = [&](bool converged) {
    result.xyz = x;
    result.energy = e.value;
    result.converged = converged;
    return result;
  };
  double scale = 1.0;
  if (!evaluate()) return finish(false);
  Frac s{};
  double gg_previous = 1;
  for (;;) {
    const double f0 = e.value;
    const Frac x0 = x;
    for (int k = 1; k <= n + 1; ++k) {
      const double gg = dot(e.gradient, e.gradient);
      if (gg <= 1.0e-7) return finish(true);
      // The first search of each cycle drops the old direction and follows the plain negative
      // gradient; later ones mix in the previous direction, weighted by the ratio of squared
      // gradients.
      for (int i = 0; i < n; ++i) s[i] = (k == 1 ? 0.0 : gg / gg_previous * s[i]) - e.gradient[i];
      double fb = e.value;
      const double ss = dot(s, s);
      double gs = dot(e.gradient, s);
      if (gs < 0) {
        double alpha = 2 * (est - e.value) / gs;
        // The first guess assumes a minimum energy of est. A negative energy makes alpha negative,
        // and the step then falls back to unit length, which is also its upper limit.
        if (alpha < 0 || alpha > 1 / std::sqrt(ss)) alpha = 1 / std::sqrt(ss);
        for (int i = 0; i < n; ++i) {
          const double step = std::abs(s[i] * alpha * scale);
          // A step of 0.2 against a limit of 0.1 halves scale. The scale is never raised again, so
          // later searches stay shortened too.
          if (step > steps.hmax[i]) scale = steps.hmax[i] * scale / step;
        }
        double h = alpha * scale, fa = 0, ga = 0;
        // Equal steps until the energy rises or the slope turns.
        do {
          fa = fb;
          ga = gs;
          for (int i = 0; i < n; ++i) x[i] += h * s[i];
          if (!evaluate()) return finish(false);
          gs = dot(e.gradient, s);
          fb = e.value;
        } while (gs < 0 && e.value < fa);
        // Cubic interpolation inside the bracket [a, b], measured back from b; `t` is how far the
        // current point lies before b.
        double t = 0;
        for (;;) {
          if (std::sqrt(std::abs(gs)) * std::sqrt(std::abs(ga)) < 1.0e16) {
            // For energies 0.5625 and 0.0625, slopes -1.5 and 0.5 and h = 1, z is 0.5 and w is 1,
            // so alpha = 1 / 4: the minimum lies a quarter step back from b.
            const double z = 3 * (fa - fb) / h + ga + gs;
            const double w2 = z * z - ga * gs;
            // Without a real root the cubic has no minimum to aim for, so the search keeps the
            // current point.
            if (w2 <= 0) break;
            const double w = std::sqrt(w2);
            alpha = h * (w + gs - z) / (2 * w + gs - ga);
          } else {
            alpha = h / 2;
          }
          bool small = true;
          for (int i = 0; i < n; ++i) {
            x[i] += (t - alpha) * s[i];
            small = small && std::abs((t - alpha) * s[i]) <= 0.1 * steps.eps[i];
          }
          if (!evaluate()) return finish(false);
          if ((e.value <= fa && e.value <= fb) || small) break;
          const double gc = dot(e.gradient, s);
          // The minimum lies before this point, so it becomes the new b and the bracket loses the
          // alpha behind it.
          if (gc >= 0 || e.value >= fa) {
            fb = e.value;
            gs = gc;
            h -= alpha;
            t = 0;
          } else {
            // The point is the new near end: the next one is measured back from b again.
            fa = e.value;
            ga = gc;
            t = alpha;
            h = alpha;
          }
        }
      }
      gg_previous = gg;
    }
    bool still = true;
    for (int i = 0; i < n; ++i) still = still && std::abs(x0[i] - x[i]) < steps.eps[i];
    if (still) return finish(true);
    if (e.value >= f0) {
      x = x0;
      result.xyz = x;
      result.energy = e.value;
      result.converged = false;
      return result;
    }
  }
}

}  // namespace orvex::hydex
