// The 3-D profile of a box: the 50 x 50 grid drawn as a surface with hidden lines removed by a floating
// horizon, seen from a view point that the user turns by dragging.
#pragma once

#include "frameview/measure.hpp"

#include <array>
#include <vector>

namespace frameview {

// A visible piece of a grid line on a canvas of 1024 x 780 units (x to the right, y up).
using CanvasSegment = std::array<float, 4>;  // x1, y1, x2, y2

// The visible segments of the surface of `grid` (heights clamped to +-clamp, times height_factor)
// seen from `view`.
std::vector<CanvasSegment> relief_lines(const Grid3D& grid, const std::array<float, 3>& view, float clamp,
                                        float height_factor);

}  // namespace frameview
