// The Wilson plot drawn in the listing: a character graphic of several series sampled at the same
// abscissae, each drawn as a smooth curve through cubics of four neighbouring points.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace wkob92 {

struct WilsonPlot;

// Coefficients c1..c4 of y = ((c1 x + c2) x + c3) x + c4 through four points. When the abscissae do not
// fix the cubic term, c1 keeps the value it comes in with and the rest is fitted with it.
void cubic_through(const std::array<double, 4>& x, const std::array<double, 4>& y, std::array<double, 4>& c);

struct PlotSeries {
  char symbol = '*';
  std::vector<std::array<double, 2>> points;  // (vertical, horizontal), vertical increasing; all series alike
};
struct LegendLine {
  std::string left;   // 20 characters
  std::string right;  // 14 characters
};

// Vertical axis: the first coordinate in 51 rows; horizontal: the second in 101 columns. Where two
// series meet in one character it shows "x".
void character_plot(std::ostream& listing, const std::vector<PlotSeries>& series,
                    const std::vector<LegendLine>& legend);

// The plot of the Wilson fit: its points ("w") and the fitted line ("*") with the fit's results.
void print_wilson_plot(std::ostream& listing, const WilsonPlot& plot);

}  // namespace wkob92
