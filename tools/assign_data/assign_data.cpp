/*
 * Builds a synthetic diffraction data set from a space group and a cell, and writes it as a
 * reflection file and an instruction file. compute places random atoms, calculates |F|^2 for the
 * indices inside the resolution limit, rescales the intensities, searches for the counting scale
 * that gives the requested mean I/sigma, and only then adds noise. The two writers are independent
 * of each other: one takes the finished Data, the other only the Model. An unknown group name
 * throws wherever the group is looked up.
 */
#include "assign_data.hpp"

#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace assign_data {

namespace {

const gemmi::SpaceGroup& group_of(const Model& m) {
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(m.group);
  if (!sg) throw std::invalid_argument("unknown space group " + m.group);
  return *sg;
}

// sigma^2 = scale^2 (I + background) + (0.02 I)^2: counting statistics over a background of the mean
// intensity, and a floor of 2 % for the strong reflections that no data reduction gets below.
double sigma_of(double i, double scale, double background) {
  return std::sqrt(scale * scale * (i + background) + 0.0004 * i * i);
}

}  // namespace

int shelx_lattice(const Model& m) {
  switch (group_of(m).centring_type()) {
  case 'I': return 2;
  case 'R': return 3;
  case 'F': return 4;
  case 'A': return 5;
  case 'B': return 6;
  case 'C': return 7;
  default: return 1;
  }
}

Data compute(const Model& m) {
  const gemmi::SpaceGroup& sg = group_of(m);
  gemmi::SmallStructure small;
  small.cell.set(m.cell[0], m.cell[1], m.cell[2], m.cell[3], m.cell[4], m.cell[5]);
  if (!(small.cell.volume > 0)) throw std::invalid_argument("the cell closes no lattice");
  // The structure factors sum over these images; without them the listed atoms would scatter as if
  // the group were P 1.
  small.cell.set_cell_images_from_spacegroup(&sg);
  const gemmi::GroupOps ops = sg.operations();

  // One generator serves the atoms first and the noise afterwards, so another draw per atom
  // changes the noise too.
  std::mt19937 rng(m.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const char* elements[] = {"C", "N", "O", "C", "C", "S"};
  for (int a = 0; a < m.atoms; ++a) {
    gemmi::SmallStructure::Site site;
    site.label = "A" + std::to_string(a + 1);
    site.element = gemmi::Element(elements[a % 6]);
    site.fract = gemmi::Fractional(uniform(rng), uniform(rng), uniform(rng));
    site.u_iso = 0.025 + 0.02 * uniform(rng);
    site.occ = 1.0;
    small.sites.push_back(site);
  }

  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(small.cell);
  const gemmi::ReciprocalAsu asu(&sg);
  // No index within the resolution exceeds axis / dmin, whatever the cell angles: 10 Å at 0.85
  // gives 11.76, so the loop runs to 12 and the 1/d^2 test trims the rest.
  const int hmax = static_cast<int>(m.cell[0] / m.dmin) + 1;
  const int kmax = static_cast<int>(m.cell[1] / m.dmin) + 1;
  const int lmax = static_cast<int>(m.cell[2] / m.dmin) + 1;
  const double limit = 1.0 / (m.dmin * m.dmin);
  Data d;
  double sum = 0;
  int present = 0;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const gemmi::Miller hkl{{h, k, l}};
        if (small.cell.calculate_1_d2(hkl) > limit) continue;
        if (m.merged && !asu.is_in(hkl)) continue;
        if (m.no_axial && ((h == 0) + (k == 0) + (l == 0)) >= 2) continue;
        const bool absent = ops.is_systematically_absent(hkl);
        // An absent reflection gets an exact zero, not a rounding residue, and stays in the list
        // to receive noise.
        const double f2 = absent ? 0.0 : std::norm(calc.calculate_sf_from_small_structure(small, hkl));
        d.reflections.push_back({h, k, l, f2, 0.0, absent});
        if (absent) {
          ++d.absent;
        } else {
          sum += f2;
          ++present;
        }
      }
  if (present == 0) throw std::invalid_argument("the model gives no reflection");

  // On a mean intensity of 100 the strongest reflections and their sigmas still fit the F8.2 fields.
  const double to_scale = 100.0 / (sum / present);
  double strongest = 0;
  for (Reflection& r : d.reflections) {
    r.intensity *= to_scale;
    strongest = std::max(strongest, r.intensity);
  }
  // One factor for all keeps the intensity ratios. The mean then drops below 100, which is why it
  // is summed afresh below.
  if (strongest > 60000.0) {
    for (Reflection& r : d.reflections) r.intensity *= 60000.0 / strongest;
  }
  double mean = 0;
  for (const Reflection& r : d.reflections)
    if (!r.absent) mean += r.intensity;
  mean /= present;

  // The counting scale that gives the mean I/sigma asked for: the mean falls as the scale grows.
  const auto mean_ratio = [&](double scale) {
    double ratio = 0;
    for (const Reflection& r : d.reflections)
      if (!r.absent) ratio += r.intensity / sigma_of(r.intensity, scale, mean);
    return ratio / present;
  };
  double low = 1e-6, high = 1e6;
  // As the scale nears 0, I/sigma approaches 1/0.02 = 50, so a request of 50 or more is refused;
  // the negated test also refuses NaN.
  if (!(m.mean_isigma > 0) || mean_ratio(low) < m.mean_isigma)
    throw std::invalid_argument("the mean I/sigma asked for cannot be reached");
  for (int step = 0; step < 200; ++step) {
    // The geometric mean halves the bracket in powers of ten, starting at 1; low stays on the side
    // where the ratio is too high.
    const double mid = std::sqrt(low * high);
    (mean_ratio(mid) > m.mean_isigma ? low : high) = mid;
  }
  const double scale = std::sqrt(low * high);

  double ratio_sum = 0;
  for (Reflection& r : d.reflections) {
    // Sigma must come from the noise-free intensity, because a noisy negative one could put a
    // negative number under the root.
    r.sigma = sigma_of(r.intensity, scale, mean);
    r.intensity += r.sigma * gauss(rng);
    if (!r.absent) ratio_sum += r.intensity / r.sigma;
  }
  d.mean_isigma = ratio_sum / present;
  return d;
}

void write_hkl(const std::filesystem::path& file, const Data& d) {
  std::ofstream out(file);
  char line[64];
  for (const Reflection& r : d.reflections) {
    // From these limits on, rounding to two decimals needs nine characters: 99999.995 would print
    // as 100000.00 and run into its neighbour.
    if (r.intensity >= 99999.995 || r.intensity <= -9999.995 || r.sigma >= 99999.995)
      throw std::runtime_error("an intensity does not fit the F8.2 field of " + file.string());
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", r.h, r.k, r.l, r.intensity, r.sigma);
    out << line;
  }
  out << "   0   0   0    0.00    0.00\n";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_instructions(const std::filesystem::path& file, const Model& m) {
  std::ofstream ins(file);
  ins << "TITL computed " << m.group << "\nCELL 0.71073";
  for (double v : m.cell) ins << ' ' << v;
  // A negative LATT tells SHELX that there is no inversion centre; C centring gives -7. The UNIT
  // counts are fixed and do not follow m.atoms.
  ins << "\nZERR 4 0.001 0.001 0.001 0 0 0\nLATT -" << shelx_lattice(m)
      << "\nSFAC C N O S\nUNIT 40 8 8 4\nHKLF 4\nEND\n";
  if (!ins) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace assign_data
