// The frame viewer's records: the frame and its calibration, what the display shows, the Denzo
// reflections and the mouse tools. One Viewer lives for the whole run; its arrays are sized once for
// the largest frame the detector makes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "xtalmath/mat3f.hpp"
#include "xtalmath/unit_cell.hpp"

namespace frameview {

inline constexpr int kMaxColumns = 625;
inline constexpr int kMaxRows = 576;
inline constexpr int kMaxBadPixels = 2000;
inline constexpr int kMaxReflections = 2000;
inline constexpr int kHeaderLines = 80;
inline constexpr float kDegToRad = 0.017453292f;

// A 625 x 576 array indexed by 1-based (column, row), column fastest.
template <class T>
struct PixelArray {
  std::vector<T> v = std::vector<T>(static_cast<std::size_t>(kMaxColumns) * kMaxRows);
  T& operator()(int i, int j) { return v[static_cast<std::size_t>(j - 1) * kMaxColumns + (i - 1)]; }
  T operator()(int i, int j) const { return v[static_cast<std::size_t>(j - 1) * kMaxColumns + (i - 1)]; }
  void fill(T x) { std::fill(v.begin(), v.end(), x); }
};

struct FramePaths {
  std::string frame, dark, denzo;
};

struct FrameSize {
  int columns = kMaxColumns, rows = kMaxRows;
};

struct FrameStatistics {
  int maximum = 0, minimum = 65535;
  int max_column = 0, max_row = 0;
  int cold = 0, zingers = 0, zeros = 0;
  int average_dark = -1;
  float reference_dark = 0;
  int average_image = 0;
};

enum class ColourMode { WhiteOnBlack, BlackOnWhite, Table1, Table2, Table3, Table4 };
enum class Exposures { Both, First, Second };
enum class Tool { None, Zoom, Profile2D, Profile3D };

struct DisplayFlags {
  ColourMode colour = ColourMode::Table1;
  bool auto_scaling = true;
  bool correct_sensitivity = false;
  bool subtract_dark = true;
  Exposures exposures = Exposures::Both;
  bool reload_dark = true;
  int cold_threshold = 0;
  int overflow_threshold = 30000;
  bool show_beam = false, show_bad_pixels = false, show_overflows = false;
  bool integration_boxes = false, find_hkl = false;
  bool integration_ring = true, integration_box = true;
  Tool tool = Tool::None;
};

struct DisplayLevels {
  int offset = 0;
  int scale_max = 15;
  bool logarithmic = true;
  float colour_intensity = 1.0f;
};

struct BadPixel {
  std::int16_t column = 0, row = 0;
};

struct DetectorAlignment {
  int detector_id = 0;
  double detzerox = 0, detzeroy = 0, detzeroz = 0;
  double detrotx = 0, detroty = 0, detrotz = 0;
  float pixel_size = 0.11f;
  bool read = false;
};

// a*, b*, c* (1/Angstrom) and the cosines of alpha*, beta*, gamma*, in single precision as the read-outs
// compute them.
struct ReciprocalCell {
  float a = 0, b = 0, c = 0;
  float cos_alpha = 0, cos_beta = 0, cos_gamma = 0;
};

struct BeamGeometry {
  float beam_x_mm = 0, beam_y_mm = 0;  // along columns, along rows
  float distance = 0;
  float theta = 0;
  float wavelength = 0;
  float spot_radius = 0, background_radius = 0;
  int beam_column = 312, beam_row = 288;
  int direct_beam_column = 312;
  xtalmath::Mat3f rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 3> beam{1, 0, 0};
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};  // the Denzo file's, zeros before one is read
  ReciprocalCell reciprocal;
};

struct DenzoReflection {
  int h = 0, k = 0, l = 0, flag = 0;  // flag 0 full, 1 partial, 2 overloaded
  std::array<float, 9> values{};      // intensity, second intensity, chi2, sigma, cosine, x, y, ...
  float intensity() const { return values[0]; }
  float sigma() const { return values[3]; }
  float row() const { return values[5]; }     // detector x
  float column() const { return values[6]; }  // detector y
};

struct DenzoReflections {
  std::vector<DenzoReflection> list;  // at most kMaxReflections
  int box_width = 24, box_height = 24;
  std::array<std::array<std::int16_t, 50>, 50> mask{};
};

struct HklTarget {
  int h = 0, k = 0, l = 0;
};

struct ToolState {
  int mouse_column = 0, mouse_row = 0;
  int zoom_column = 0, zoom_row = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int zoom_factor = 8;
  int boxsize_3d = 30;
  std::array<float, 3> view{-1.0f, -5.0f, 1.0f};
  float clamp = 100.0f, scale = 1.0f, height_factor = 0.5f;
  float view_angle = 30.0f;
  std::array<std::string, 3> message;  // under the 3-D profile: the brightest pixel, the reflection, the box
  bool dragging = false;
  int anchor_column = 0, anchor_row = 0;
};

// Everything the viewer knows.
struct Viewer {
  FramePaths paths;
  FrameSize size;
  std::array<PixelArray<std::int32_t>, 2> exposures;
  PixelArray<std::int32_t> image;
  PixelArray<std::int32_t> dark;
  PixelArray<float> sensitivity;
  FrameStatistics stats;
  std::array<std::string, kHeaderLines + 1> header;  // 1-based, 80 characters each
  std::string status;
  std::string refusal;  // why the last frame read was not shown; empty after a frame read in full
  std::string caption = "FRAMEVIEW ImageTool";
  DisplayFlags flags;
  DisplayLevels levels;
  bool frame_loaded = false;
  bool denzo_present = false;
  std::vector<BadPixel> bad_pixels;
  DetectorAlignment alignment;
  BeamGeometry beam;
  DenzoReflections denzo;
  HklTarget target;
  ToolState tool;

  Viewer();
  // Start-up values of every record (calibration files and command line apart).
  void reset();
};

}  // namespace frameview
