// Maps > "DODUVU": the hydrogen-site search as a job, its control panel and its contour-plot windows.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "orvex/hydex/contour.hpp"
#include "orvex/hydex/panel.hpp"

namespace orvex {

extern hydex::HydexPanelState HYDEX_PANEL_STATE;

// The plot windows of DODUVU. A window stays open after its run, so what it binds (its status texts) is
// never dropped: later runs add windows after it and start counting and placing them afresh.
struct HydexPlotWindow {
  int handle = 0;
  int control = 0;
  int region = 0;
  std::string status1 = std::string(80, ' '), status2 = std::string(80, ' ');
};
struct HydexPlotWindows {
  int width = 0, height = 0;            // the plot region in pixels
  int count = 0;                        // opened in this run
  int x = 0, y = 0;                     // where the next one goes
  std::deque<HydexPlotWindow> windows;  // every window ever opened; this run's are the last `count`
  HydexPlotWindow& newest() { return windows.back(); }
  HydexPlotWindow& first_of_run() { return windows[windows.size() - static_cast<std::size_t>(count)]; }
};
extern HydexPlotWindows HYDEX_PLOT_WINDOWS;

// The menu entry: the model from the project's .ins, the panel, and the instructions run.
void RUN_HYDEX();
void HYDEX_MAIN();

// The "DODUVU Control Panel" over the atoms of `model`: 1 cancelled, -1 OK with nothing loaded, 2 closed
// otherwise after a Load, 3 hydex.ins written.
int HYDEXCONTROLPANEL(const hydex::RunModel& model);

// Opens a new plot window sized from the screen and makes its region the drawing surface.
void HYDEX_GRAPHICS();
int CREATEHYDEXWINDOW();
// A text at plot position (x, y) of a square of side `extent`: XPLOD2 clamps the position into the square.
void XPLOD2(double extent, double x, double y, const std::string& text, int colour);
void XPLOD21(double extent, double x, double y, const std::string& text, int colour);
// The legend of the levels below the square and the status fields of the newest window.
void XPLOD3(double extent, const std::vector<double>& levels, const std::string& text, double factor,
            const std::string& plot_line);
void UPDATEHYDEXTEXT();
// "Save as BMP File" and "Copy to Clipboard" of a plot window.
int F_BMP();
int F_CLIP();

// One contour plot in a window of its own.
void draw_hydex_plot(const hydex::PotentialField& field, const std::vector<std::string>& labels,
                     const hydex::PlotRequest& request, const hydex::RunSettings& settings);

}  // namespace orvex
