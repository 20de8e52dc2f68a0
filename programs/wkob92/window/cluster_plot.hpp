// Cluster projection plots: the peaks of an interpreted structure (all connected peaks, or one fragment)
// and the points along their bonds, projected on the least-squares plane through their centroid, the
// longest principal axis across the picture, and drawn in the graphics region.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {

struct ClusterPoint {
  std::array<double, 3> x{};  // fractional
  int serial = 0;             // peak number in the table; 0 for a point along a bond
};

// The points of one plot: peaks with at least one bond (of fragment `fragment`, or of any when it is 0),
// then the bond points of the same fragment(s).
std::vector<ClusterPoint> cluster_points(const AtomSet& table, const Interpretation& result, int fragment);

struct ClusterProjection {
  std::array<double, 3> eigenvalues{};                // Å², decreasing: longest axis first
  std::array<std::array<double, 3>, 3> axes{};        // Cartesian unit vectors, same order
  std::vector<std::array<double, 3>> projected;       // per point, Å along the three axes
  std::array<double, 3> low{}, high{};                // extremes of the projections
  int across = 0, down = 1;                            // axes across and down the picture
  double columns_per_angstrom = 0.0;                   // on the 78-column printer grid
  double scale_cm() const { return columns_per_angstrom * 0.254; }
};

// Principal axes of the points (the moment matrix solved in closed form) and their projections. Points on
// a line or in a circle, whose axes are not unique, get any right-handed set that fits them.
ClusterProjection project_cluster(const std::vector<ClusterPoint>& points, const CrystalData& crystal);

// Draws one plot in the graphics region: heading and scale line, the bonds, the bond points, and each peak
// as a disc with its number. Fewer than four points draw nothing; returns whether a plot was drawn.
bool draw_cluster_plot(const AtomSet& table, const Interpretation& result, const CrystalData& crystal, int fragment);

}  // namespace wkob92
