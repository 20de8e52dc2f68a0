// The cluster projection plots in the listing: each picture a character grid of 78 columns with every
// peak shown by its number at its place in the projection on the least-squares plane, headed by the
// plot's title and its scale.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "wkob92/cluster_axes.hpp"

namespace wkob92 {

inline constexpr int cluster_plot_width = 78;
// The fragment argument of the plots: the overall plot, or no further plots.
inline constexpr int cluster_plot_overall = 0;
inline constexpr int cluster_plot_none = -1;

// One label of a plot line: the column its text is to end at, the exact horizontal position (which of two
// labels in one cell is the right one), and the peak number (0 for a point along a bond).
struct PlotEntry {
  int column = 0;
  double across = 0.0;
  int serial = 0;
};

// The 78 cells of one plot line. Labels are placed from the right; one that collides with its right-hand
// neighbour moves left, one at the left edge moves right into free room (shifting its neighbours when they
// have room), and one with no room at all is left out. Bond points show `*` when `marked`, else a blank.
std::string plot_line(std::vector<PlotEntry> entries, bool marked);

// The moment matrix, the eigen table and the ratios of the eigenvalues, as printed at print level 5.
void print_principal_axes(std::ostream& listing, const ClusterAxes& axes);

// Prints one picture of the points: the overall plot for fragment 0, else the partial plot of that
// fragment. Fewer than four peaks draw nothing. Returns the fragment argument after the plot:
// cluster_plot_none when the overall plot's scale is above 2.0 cm/Å (a structure so small that its
// fragments need no pictures of their own), else the one given.
int print_cluster_plot(std::ostream& listing, std::span<const ClusterPoint> points, const Mat3& g, int fragment,
                       int level);

}  // namespace wkob92
