// The reciprocal-lattice plot's data and geometry: the reflections of the current reflection file or of
// the SHELXL structure-factor file read into plot values with their value classes, and the layout of one
// layer (steps between lattice points, the skew of oblique reciprocal axes, resolution circles) that
// places each reflection of the layer at its pixel.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

inline constexpr int rl_max_reflections = 200000;
inline constexpr int rl_max_plotted = 20000;

// What is plotted: 0 the reflection file, 1 Fo^2, 2 Fc^2, 3 10 |Fo^2 - Fc^2| / sigma(Fo^2) (from the .fcf).
// Display mode 0 shows the values as read, 1 divided by their sigma.
struct RlPlotData {
  std::vector<int> h, k, l, value;  // the n reflections read, then their Friedel opposites up to nf
  int n = 0, nf = 0;
  int maximum = -100000;  // the largest rounded value before negatives were raised to 0
  std::array<float, 11> fraction{};
  std::array<int, 11> threshold{};  // class thresholds; threshold[10] is the maximum
};

// Result codes of the readers: 0 file missing, unreadable or unsuitable, 1 no reflection, 2 data read.
// A reflection file (3I4, 2F8) is read to its end or 0 0 0; a record that cannot be used is left out and
// named (report_refused_records).
// A file of another layout gives 0, with the reason in `message` where given.
int read_rl_reflection_file(const std::filesystem::path& file, int display_mode, RlPlotData& data,
                            std::string* message = nullptr);
// The .fcf of list code 3, 4 or 6 (the first such "_shelx_refln_list_code" of the file); lines that do
// not decode and 0 0 0 rows are skipped. `message` says why when the result is 0 for a file without a
// usable list code.
int read_rl_fcf(const std::filesystem::path& file, int data_type, int display_mode, RlPlotData& data,
                std::string& message);
// The first list code 3, 4 or 6 named by the file, 0 when none.
int rl_fcf_list_code(const std::filesystem::path& file);

// The class (0 to 10) of a value: the highest i with threshold(i) <= value.
int rl_value_class(const RlPlotData& data, int value);

// The plot's size and scale for a screen of width x height pixels and a scale factor (0.8 to 1.2).
struct RlGeometry {
  int width = 0, height = 0;  // W and H of the region
  double kx = 1, ky = 1;      // pixel scales against a 639 x 479 picture
  int rpix = 0;               // pixels per reciprocal angstrom
  int cx = 0, cy = 0;         // the origin of the lattice
};
RlGeometry rl_geometry(double screen_width, double screen_height, double scale);

// One layer: the index held constant (axis 1 h, 2 k, 3 l) at `layer`.
struct RlLayerFrame {
  std::string title;
  int horizontal_step = 1, vertical_step = 1, tolerance = 1;
  double cosine = 0;                   // of the reciprocal angle between the two plotted axes
  std::array<double, 4> skew{};        // rows (m0 m1) and (m2 m3)
  bool skewed = false;                 // only for a cosine above 1e-6
  std::array<int, 3> circle_radius{};  // pixels, 0 where the layer lies beyond the limit
};
RlLayerFrame rl_layer_frame(const xtalmath::UnitCell& cell, const RlGeometry& geometry, int axis, int layer,
                            const std::array<double, 3>& resolution_limits);

// The skew matrix of a cosine: (1, -sin phi; 0, cos phi) with phi = pi/2 - acos(cosine).
std::array<double, 4> rl_skew_matrix(double cosine);
// A pixel skewed about (x0, y0).
void rl_skew(const std::array<double, 4>& m, int& x, int& y, int x0, int y0);

// A reflection as drawn.
struct RlPoint {
  int h, k, l, value, x, y;
};
// The reflections of the layer in storage order (the Friedel opposites too when asked), at most 20000.
std::vector<RlPoint> rl_layer_points(const RlPlotData& data, const RlLayerFrame& frame, const RlGeometry& geometry,
                                     int axis, int layer, bool friedel);

}  // namespace orvex
