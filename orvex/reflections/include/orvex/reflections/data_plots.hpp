// Analyse > "Data Plots": one quantity of a structure-factor file (SHELXL LIST 3 or LIST 4 .fcf, or an
// XD .fco file) against another, reflection by reflection, and the plot file dplot00.grf that describes
// the plot line by line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

// In the order of the dialog's texts.
enum class DataPlotY : std::uint8_t {
  fobs,                   // "Fobs"
  fcalc,                  // "Fcalc"
  ratio,                  // "Fobs/Fcalc"
  difference,             // "Fobs - Fcalc"
  relative_difference,    // "(Fobs - Fcalc)/Fcalc"
  difference_over_sigma,  // "(Fobs - Fcalc)/sigFobs"
  sigma,                  // "Sig(Fobs)"
};
enum class DataPlotX : std::uint8_t {
  fobs,   // "F(obs)"
  fcalc,  // "F(calc)"
  sintl,  // "Sin(theta)/lambda"
  sigma,  // "Sig(Fobs)"
};

struct DataPlotSettings {
  DataPlotY y = DataPlotY::fobs;
  DataPlotX x = DataPlotX::fcalc;
  bool log_y = false, log_x = false;
  bool f_squared = false;   // Fo, Fc and sigma stand for Fo^2, Fc^2 and sigma(Fo^2) throughout
  double fcalc_min = 0.05;  // records with a smaller Fc (or Fc^2) are left out
};

// The point store's capacity: the data pass ends when it is full.
inline constexpr std::size_t data_plot_capacity = 200000;

struct DataPoint {
  float x = 0, y = 0;
};

struct DataPlotLine {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct DataPlot {
  int layout = 1;                 // 1 (XD .fco, or a file declaring 1), 3 or 4
  std::vector<DataPoint> points;  // in file order
  float x_min = 1000000, x_max = 0;
  DataPlotLine reference;  // the diagonal, the line y = 1, or y = 0.001
  std::string error;       // why nothing is plotted ("" when the plot stands)
};

// The LIST code that the file declares in its first "_shelx_refln_list_code" line, 1 without one.
int data_plot_layout(std::istream& in);

// The plot of a data file: sin(theta)/lambda of the SHELXL layouts from `cell`; a value beyond 1/wavelength
// leaves `error` set to the "Impossible theta value" message and no points. Layouts other than 1, 3 and 4
// are refused with a message, as is a file that cannot be opened.
DataPlot compute_data_plot(const std::filesystem::path& file, const DataPlotSettings& settings,
                           const xtalmath::UnitCell& cell, double wavelength);

// The axis labels (50 characters at most), in the plot file's markup ("{\u2}" a superscript 2).
std::string data_plot_x_label(const DataPlotSettings& settings);
std::string data_plot_y_label(const DataPlotSettings& settings);
// 1 both axes linear, 2 X linear and Y logarithmic, 3 X logarithmic and Y linear, 4 both logarithmic.
int data_plot_scale_code(const DataPlotSettings& settings);
// The title with "nref= n" and "<Fc> = smallest x" put behind it as far as its 80 characters allow.
std::string data_plot_title(std::string_view title, std::size_t n, float x_min);

// Writes the plot file's lines.
void write_data_plot_file(std::ostream& out, const DataPlot& plot, const DataPlotSettings& settings,
                          std::string_view title);

}  // namespace orvex
