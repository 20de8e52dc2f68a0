// The peaks of a map: local maxima of the grid placed between the grid points by a parabola along each
// axis, one of each set of symmetry equivalents, highest first.
#pragma once

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "orvex/maps/synthesis.hpp"

namespace orvex::maps {

struct Peak {
  Fractional xyz{};   // each in [0, 1)
  double height = 0;  // map units (e/Å^3)
};

struct PeakSearch {
  int max_peaks = 20;
  // Peaks nearer than this (Å) to a higher peak or to one of its symmetry images are dropped.
  double min_distance = 0.5;
  double min_height = -std::numeric_limits<double>::infinity();
  // Leave out peaks within this distance (Å) of the origin, as the origin peak of a Patterson map.
  double exclude_origin = 0;
  // The holes instead: the peaks of the negated map, their heights negative, deepest first.
  bool negated = false;
};

// With `series` (the map's own coefficients) each peak is moved to the maximum of the series and given
// its value there (each hole of a negated search to the series' minimum); otherwise the grid is
// interpolated.
std::vector<Peak> find_peaks(const DensityMap& map, const SpaceGroupOps& group, const PeakSearch& search = {},
                             const FourierSeries* series = nullptr);

// The shortest distance (Å) from a to any image of b under the group and the lattice.
double symmetry_distance(const Fractional& a, const Fractional& b, const SpaceGroupOps& group,
                         const xtalmath::UnitCell& cell);
// The distance (Å) from a to the nearest lattice translate of b.
double lattice_distance(const Fractional& a, const Fractional& b, const xtalmath::UnitCell& cell);

inline constexpr std::size_t max_q_peaks = 999;

// The peaks as SHELX Q atoms for a result file, one record (A4,I3,3F8.4,F10.6,'  0.05',F8.2) each: name,
// scattering type, x, y, z, fixed full occupancy, height. At most the first max_q_peaks.
std::string peak_atom_lines(std::span<const Peak> peaks, int sfac_q_type = 1);

}  // namespace orvex::maps
