// Analyse > "Data Plots": the dialog that chooses what is plotted against what from a structure-factor
// file, the plot file dplot00.grf, and the plot itself in the suite's graph window.
#pragma once

#include <string>

#include "orvex/reflections/data_plots.hpp"

namespace orvex {

// The plot the graph window shows, kept for its redraws.
struct DataPlotView {
  DataPlot plot;
  DataPlotSettings settings;
  std::string title;  // with "nref=" and "<Fc> =" put behind it
};
DataPlotView& data_plot_view();

// The menu entry.
void FCFGRAPH1();
// The Browse button's callback: the field keeps the chosen file's name alone. Returns 1.
int FCF_PROC();
// The graph window's redraw and print callbacks. Return 2.
int F_DPLOT();
int F_DPLOTP();

}  // namespace orvex
