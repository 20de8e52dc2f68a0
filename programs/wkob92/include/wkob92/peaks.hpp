// The peak search of a map: local maxima refined by a quadratic fit over their 18 nearest grid
// neighbours, symmetry equivalents and peaks closer than a minimum distance merged, the highest kept,
// each with the occupancy of its site, and the number of peaks that the next cycle takes as atoms.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/fft.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

struct Peak {
  std::array<float, 3> xyz{};  // fractional
  float height = 0.0f;         // the map value at the peak's grid point
  float occupancy = 1.0f;      // 1 / order of the site-symmetry group
};

struct PeakSettings {
  int requested = 0;  // "peak": the number of peaks to search, 0 = chosen here
  int max_kept = 200;
  float min_distance = 0.85f;  // Å between two distinct peaks
  int projections = 0;         // "proj", only reported
  int cycle = 1;               // 1 for the first map of a command
  int cycle_count = -100;      // the recycling cycle count; 0 switches the shrinking off
  bool patterson = false;
};

// What the recycling knows when the search runs.
struct PeakRecycling {
  float residual = 1.0f;      // current R
  int stage = 0;              // 0 in the first stage
  int previous_expected = 0;  // the expected count of the previous search (0 at first)
  bool model_edited = false;
};

struct PeakSearchResult {
  std::vector<Peak> peaks;   // highest first, every peak found
  int atoms = 0;             // how many of them the next cycle takes as atoms
  int wanted = 0;            // peaks asked of the scan
  int expected = 0;          // peaks whose occupancies sum to the expected number of atoms
  float expected_atoms = 0;  // non-hydrogen atoms of the cell / multiplicity of the general position
  std::string listing;
};

// General-position operators of a group: every stored operator, with every centring vector added to its
// translation (not reduced), and with the rotation inverted for a centrosymmetric group.
std::vector<SymOp> general_position(const SymmetryData& symmetry);
// R x + t worked in single precision, as the peak lists are printed from.
std::array<float, 3> image_of(const SymOp& op, const std::array<float, 3>& x);

// A cell's metric tensor G (Å²), row by row.
using Metric = std::array<std::array<double, 3>, 3>;
// Per axis, the largest component (in cells) of a vector shorter than `length` Å in a cell of metric g,
// length sqrt((G^-1)_aa), with 1 % to spare for the rounding of lengths worked out: two positions whose
// difference, reduced to the nearest cell, goes beyond it along an axis are at least `length` apart.
// {1, 1, 1} (no bound) for a metric without a positive determinant.
std::array<double, 3> axis_reach(const Metric& g, double length);

// Searches the map, drawn in the group of `symmetry`, for the atoms of a cell holding `non_hydrogen`
// non-hydrogen atoms.
PeakSearchResult search_peaks(const DensityMap& map, const CrystalData& crystal, const SymmetryData& symmetry,
                              int non_hydrogen, const PeakSettings& settings, const PeakRecycling& recycling = {});

}  // namespace wkob92
