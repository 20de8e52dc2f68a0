// What the map cycles work on besides the reflections: the grid of the map, the expansion of the
// independent reflections to one hemisphere of reciprocal space, and the atoms of a known fragment read
// from a text file.
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/fft.hpp"
#include "wkob92/numerics.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

struct MapGrid {
  int nx = 0, ny = 0, nz = 0;
  float spacing = 0.0f;       // Å, possibly raised from the one asked for
  bool memory_bound = false;  // raised so that the map fits in memory
};

// A map and its transform take about this many bytes a grid point (the map's floats, the transform's
// half-complex planes, the peak search's copy), and no map has more points than the cap (about 540 MB).
inline constexpr std::size_t bytes_per_map_point = 16;
inline constexpr std::size_t largest_map_points = std::size_t{1} << 25;
// The most grid points a map may have here: the cap, or fewer when half the free memory holds fewer.
std::size_t map_point_limit();

// Grid counts near edge / spacing with no prime factor above 5, nz even; while nx would exceed 150 the
// spacing is raised by 0.02 Å, and while the grid has more than max_points points (map_point_limit()
// by default) by as much as it takes.
MapGrid choose_grid(const std::array<float, 3>& edges, float spacing);
MapGrid choose_grid(const std::array<float, 3>& edges, float spacing, std::size_t max_points);

// An independent reflection with its map coefficient A + iB.
struct PhasedCoefficient {
  Hkl hkl;
  float a = 0.0f, b = 0.0f;
};

struct HemisphereCoefficients {
  std::vector<MapCoefficient> coefficients;
  float modulus_sum = 0.0f;
  std::array<int, 3> highest{};  // the largest rotated index met along each axis
  // 3000 / the modulus sum: the scale that puts the map's highest values in the thousands.
  float map_scale() const { return modulus_sum > 0.0f ? 3000.0f / modulus_sum : 1.0f; }
};

// Every symmetry equivalent of every reflection, brought into the hemisphere (l > 0; l = 0, h > 0;
// h = l = 0, k >= 0) with its phase shifted by the operator's translation. Equivalents beyond the grid's
// resolution are left out, as are repeats of an index an earlier operator of the same reflection gave.
HemisphereCoefficients expand_to_hemisphere(std::span<const PhasedCoefficient> reflections,
                                            const SymmetryData& symmetry, const MapGrid& grid);

// An atom of a fragment file: its species (position in the species list, from 1), fractional position
// and the occupancy of its site.
struct FragmentFileAtom {
  int species = 0;
  std::array<float, 3> xyz{};
  float occupancy = 1.0f;
};

struct FragmentResult {
  std::vector<FragmentFileAtom> atoms;  // heaviest element first, then by species number
  std::string error;                    // the listing's message when the file could not be used
  std::string listing;                  // the table of the atoms read
};

// Reads a fragment file: one atom per line, an element label and x, y, z. A label of three or more
// characters is carbon; a one- or two-letter label must be a species of the cell content.
FragmentResult read_fragment(std::istream& in, const std::vector<Species>& species, const CrystalData& crystal,
                             const SymmetryData& symmetry);

}  // namespace wkob92
