// What the mouse tools measure on the frame: a line profile, the counts of a box, the 3-D grid of a box,
// and the numbered names of exported pictures.
#pragma once

#include "frameview/state.hpp"

#include <array>
#include <filesystem>
#include <string>

namespace frameview {

// 100 samples along the line between two region positions, ordered by column.
struct LineProfile {
  std::array<float, 100> column{}, value{};
  float column_min = 0, column_max = 0, value_min = 0, value_max = 0;
};
LineProfile line_profile(const Viewer& viewer, int xa, int ya, int xb, int yb);

// The counts of the frame pixels shown in region pixels x1..x2, y1..y2 (either order, clipped to the
// frame).
struct BoxStatistics {
  long long sum = 0;
  int pixels = 0;
  int maximum = 0, minimum = 0;
  double mean() const { return pixels ? static_cast<double>(sum) / pixels : 0.0; }
};
BoxStatistics box_statistics(const Viewer& viewer, int x1, int y1, int x2, int y2);

// The 50 x 50 heights of the box from region position (x1, y1) to (x2, y2), rows stored upside down,
// scaled to 0..70; index (column - 1) + 50 (row - 1).
using Grid3D = std::array<float, 2500>;
Grid3D fill_grid(const Viewer& viewer, int x1, int y1, int x2, int y2);

// The first free name base + number + "." + extension in the folder (image001.bmp ...), blank when all
// are taken; a base of 8 characters or more gives its first 8 and the extension.
std::string numbered_file_name(const std::filesystem::path& folder, const std::string& base,
                               const std::string& extension);

}  // namespace frameview
