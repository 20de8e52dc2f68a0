// DODUVU's contour map of the energy an H atom would have in a square section through a given centre:
// the energy on a 53 x 53 grid, its contour lines chained into pen strokes, the atoms near the plane
// with their bonds and labels, and the frame, all in plot units (0 to the plot extent, y downwards).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "orvex/hydex/interpreter.hpp"

namespace orvex::hydex {

inline constexpr int CONTOUR_GRID = 53;

// Colours by palette number, counted from 1; contour levels use their level's colour cycle value 0..7.
inline constexpr int ATOM_COLOUR = 13, BOND_COLOUR = 4, LABEL_COLOUR = 16, FRAME_COLOUR = 15;

struct Stroke {
  double x = 0, y = 0;
  bool draw = false;  // false: the pen moves there
  int colour = 0;
  bool contour = false;  // a contour line: colour is the cycle value 0..7, not a palette number
};

struct PlotLabel {
  double x = 0, y = 0;  // before clamping into the square
  std::string text;
};

struct ContourMap {
  double extent = 6.0;                                       // the side of the plot square in plot units
  double factor = 1.0;                                       // the energies are multiplied by this before contouring
  std::string factor_text;                                   // "      P.E. multiplied by  ..."
  std::array<double, CONTOUR_GRID * CONTOUR_GRID> energy{};  // scaled, [i + 53 j]
  std::vector<Stroke> strokes;
  std::vector<PlotLabel> labels;
};

// The whole map of one PLOT instruction (labels only when the settings ask for them).
ContourMap contour_map(const PotentialField& field, const std::vector<std::string>& labels, const PlotRequest& request,
                       const RunSettings& settings);

// The contour strokes of one level through a grid of scaled energies, chained in plot units 0..10000.
std::vector<Stroke> contour_level(const std::array<double, CONTOUR_GRID * CONTOUR_GRID>& grid, double level,
                                  bool dashed, int colour);

}  // namespace orvex::hydex
