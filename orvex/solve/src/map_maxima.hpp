// The maxima of the last E-map near given sites, from the map's own coefficients. The peak search places
// a peak from the grid points around it, to a fraction of a grid step; the Fourier series has its maximum
// where it has it, which for a heavy atom of good data is within a few hundredths of an Angstrom of the
// atom.
#pragma once

#include <array>
#include <vector>

#include "map_internal.hpp"

namespace orvex::maps {

// For each site (fractional coordinates), the maximum of the map whose coefficients stand on scratch
// unit D (packed index, A, B) nearest to it: Newton steps on the series, none taking the site further
// than `reach` (A) from where it started; a site on a special position stays on it. A site whose map
// has no maximum within reach keeps its place.
std::vector<std::array<double, 3>> map_maxima(SolverState& st, const std::vector<std::array<double, 3>>& sites,
                                              double reach);

}  // namespace orvex::maps
