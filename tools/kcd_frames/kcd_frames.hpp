// KappaCCD frames with Gaussian spots at chosen places, written in the detector's own layout (a 4100-byte
// text header, then two exposures of little-endian 16-bit counts, row by row), with the matching dark
// frame and a Denzo integration file that predicts each spot where it was put. The spots' places and
// totals are the known answers the frame viewer must find again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace kcd_frames {

// A spot centred on a display position (0-based column and row of the image region, so frame pixel
// column + 1, row + 1), with its total counts above the background and its Gaussian width in pixels.
struct Spot {
  int h = 0, k = 0, l = 0;
  int flag = 0;  // 0 full, 1 partial; an overloaded spot is written without decimal points
  double column = 0, row = 0;
  double total = 0;
  double width = 1.5;
  double sigma = 0;  // written as the Denzo sigma; negative marks a rejected reflection
  bool overloaded = false;
};

struct FrameLayout {
  int width = 625, height = 576;
  int background = 100;  // counts of every pixel of both exposures and of the dark frame
  double theta = 0.0, omega = 10.0, phi = 20.0, kappa = -30.0, dx = 40.0;
  std::vector<Spot> spots;
  // Denzo side.
  int box_width = 24, box_height = 24;
  double spot_radius = 0.6, background_radius = 0.9, distance = 40.0, wavelength = 0.71073;
  double beam_x_mm = 31.3, beam_y_mm = 28.9;  // along columns and along rows
  xtalmath::UnitCell cell{10.0, 11.0, 12.0, 90.0, 90.0, 90.0};
};

// The counts of one exposure (both exposures are the same), column index fastest.
std::vector<std::uint16_t> exposure(const FrameLayout& layout);

// The frame file's bytes: header, exposure 1, exposure 2. `header_lines` replaces the standard header.
std::string kcd_bytes(const FrameLayout& layout, const std::vector<std::string>& header_lines = {});
std::vector<std::string> standard_header(const FrameLayout& layout);
// A dark frame: every pixel of both exposures at the background.
std::string dark_bytes(const FrameLayout& layout);
// The Denzo integration file's text.
std::string denzo_text(const FrameLayout& layout);

// Writes name.kcd, the dark frame of the scan (prefix + "drk.kcd") and name.x into the folder; `name` is
// like "s01f0001".
void write_frame_set(const std::filesystem::path& folder, const std::string& name, const FrameLayout& layout);

// A frame of eight spots spread over the detector, with a partial, a rejected and an overloaded one.
FrameLayout sample_layout();

}  // namespace kcd_frames
