// Contour lines of a map section: for each level the lines where the density crosses it, traced
// through the grid cell by cell and joined into polylines.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace orvex::maps {

// A line in grid units: x = i (0 .. nx - 1) along the section's first axis, y = j along its second.
struct ContourLine {
  double level = 0;
  std::vector<std::array<double, 2>> points;
  bool closed = false;
};

// The lines of one level over the section values (point (i, j) at index i ny + j, the map file's
// order). A grid point counts as high when its value is at or above the level; an edge between a low
// and a high point is crossed where the linear interpolation meets the level; a cell with two high
// corners facing each other is resolved by the mean of its four corners.
std::vector<ContourLine> trace_contours(std::span<const float> section, int nx, int ny, double level);
// The same within the points i1..i2, j1..j2 (0-based, inclusive) of the section: lines end where they
// leave that window; points keep the section's grid units.
std::vector<ContourLine> trace_contours(std::span<const float> section, int nx, int ny, double level, int i1, int i2,
                                        int j1, int j2);

// The interval between levels: the larger of |minimum| and |maximum| over 20, at least 0.1.
double contour_interval(double minimum, double maximum);
// The levels k interval and -k interval for k = 1 .. 49 (positive first); the zero level never.
std::vector<double> contour_levels(double interval);

}  // namespace orvex::maps
