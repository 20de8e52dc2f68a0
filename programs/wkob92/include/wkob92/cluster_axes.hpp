// The point sets of the cluster projection plots and their principal axes: the peaks of an interpreted
// structure (all connected peaks, or one fragment) with the points along their bonds, the moment matrix
// of the cloud in fractional coordinates, its eigenvalues in closed form, and the projections of the
// points on the axes (the least-squares plane through the centroid, the longest axis first).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/lists.hpp"
#include "xtalmath/api.hpp"

namespace wkob92 {

using xtalmath::Mat3;
using xtalmath::Vec3;

struct ClusterPoint {
  Vec3 x{};        // fractional
  int serial = 0;  // peak number in the table; 0 for a point along a bond
};

// One peak of the interpreted table as the plots see it.
struct ClusterPeak {
  Vec3 x{};                // fractional, as moved by the interpretation
  int fragment = 0;        // |status| mod 100
  bool connected = false;  // has at least one contact
};

// The points of one plot: the connected peaks (of fragment `fragment`, or all when it is 0), numbered from
// 1 in table order, then the bond points (of that fragment, or all).
std::vector<ClusterPoint> cluster_points(std::span<const ClusterPeak> peaks, std::span<const Vec3> bond_points,
                                         std::span<const int> bond_point_fragments, int fragment);
// The same from a finished interpretation, where a peak counts as connected when it has a bond.
std::vector<ClusterPoint> cluster_points(const AtomSet& table, const Interpretation& result, int fragment);

// Principal axes of a point cloud. Eigenvalues ascend (Å²); the eigenvectors are in fractional components,
// 1 Å long, and their duals G·e give the Cartesian component of a fractional difference vector v as F·v.
struct ClusterAxes {
  Mat3 moments{};  // N = S·G, S the second moments of the fractional coordinates
  Vec3 centroid{};
  Vec3 eigenvalues{};
  std::array<Vec3, 3> vectors{};  // e(k)
  std::array<Vec3, 3> duals{};    // F(k) = G·e(k)
};

// g: the direct metric tensor. A cloud whose axes are not unique (all points on a line, in a circle, or
// one point) gets any set of orthogonal axes that fits it; nothing divides by zero.
ClusterAxes principal_axes(std::span<const ClusterPoint> points, const Mat3& g);

struct ClusterProjection {
  ClusterAxes axes;
  std::array<double, 3> eigenvalues{};           // Å², decreasing: longest axis first
  std::vector<std::array<double, 3>> projected;  // per point, Å along the three axes in that order
  std::array<double, 3> low{}, high{};           // extremes of the projections
  int across = 0, down = 1;                      // axes across and down the picture
  double columns_per_angstrom = 0.0;             // on the 78-column printer grid
  double scale_cm() const { return columns_per_angstrom * 0.254; }
};

// The projections and the frame of the printer grid: a cloud longer than about 9.9 Å runs down the page.
ClusterProjection project_cluster(std::span<const ClusterPoint> points, const Mat3& g);
ClusterProjection project_cluster(std::span<const ClusterPoint> points, const CrystalData& crystal);

}  // namespace wkob92
