// Data > "HKL PLOT": one layer of the reciprocal lattice at a time, from the current reflection file or
// the SHELXL structure-factor file, in a window with menus for the data, colours, layer, scale and
// resolution circles, and a read-out of the reflection under the mouse.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "orvex/reflections/reciprocal_plot.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The colours of the plot (winkit RGB values).
struct RlColours {
  int background = 0, main_text = 0, key_text = 0;
  std::array<int, 7> data{};     // High (classes 6-10), Mid6 (5), Mid5 (4), Mid4 (3), Mid3 (2), Mid2 (1), Low (0)
  std::array<int, 3> circles{};  // limits 1, 2, 3
  int axes = 0;
};

struct RlPlotState {
  RlPlotData data;
  int data_type = 0, display_mode = 0, axis = 2, layer = 0, friedel = 0, fcf_usable = 0;
  double scale = 1.0;
  std::array<double, 3> limits{1.0, 1.5, 0.8};
  double wavelength = 0.71073;
  RlGeometry geometry;
  RlColours colours;
  std::vector<RlPoint> points;  // the plotted points of the layer shown
  int tolerance = 1;
  int shown_point = 0;  // the point of the last read-out, from 1; 0 none
  int intensity_check = 1, sigma_check = 0, friedel_check = 0;
  std::string name;  // the structure name as it is spelled
};
extern RlPlotState RL_PLOT_STATE;

// F_RLPLOT: the menu entry; returns 2.
int F_RLPLOT();
// READRLCELL: 2 when a cell is available (model, instruction file or typed in), 0 when abandoned.
int READRLCELL();
// READRLREFLFILE: 2 data read, 1 no reflection, 0 file missing, unreadable or unsuitable.
int READRLREFLFILE();
// PLOTRL: draws the current layer into the plot's region; returns 2.
int PLOTRL();
// The dialogs: 1 for OK, 2 for Cancel (or a window closed otherwise).
int DISPLAYGETUNITCELLBOX(xtalmath::UnitCell& cell);
int DISPLAYFCFDATABOX(std::array<int, 3>& choice);
int DISPLAYSELECTLATTICEPLANEBOX(std::array<int, 3>& axes, int& layer, std::string& label);
int DISPLAYSELECTPLOTSCALEBOX(double& scale);
int DISPLAYRLRESOLUTIONBOX(std::array<double, 3>& limits, double wavelength);
// The plane label of the layer dialog (" Plane  :   H 3 L" for the y axis at layer 3).
std::string rl_plane_label(int axis, int layer);
// The mouse read-out at a pixel of the region (what the region's mouse callback does with a button held).
void rl_mouse_readout(int x, int y);

}  // namespace orvex
