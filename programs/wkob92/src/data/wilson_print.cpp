/*
 * Draws a Wilson plot as a character graph with a legend at the lower right. print_wilson_plot
 * builds the observed series and its straight line, character_plot puts both on one scale, and
 * cubic_through supplies the curve's value at each printed row. The first coordinate of a point
 * runs down the page and the second across it. Cubic coefficients are kept from row to row,
 * because cubic_through reads the old leading one when abscissae coincide.
 */
#include "wkob92/wilson_print.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "fields.hpp"
#include "wkob92/normal.hpp"

namespace wkob92 {

// Coefficients are stored highest power first, and c is input as well as output: c[0] must hold a
// usable value on entry in case two abscissae coincide.
void cubic_through(const std::array<double, 4>& x, const std::array<double, 4>& y, std::array<double, 4>& c) {
  // Newton's divided differences; the cubic's coefficient needs all four abscissae apart.
  bool apart = true;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (std::abs(x[i] - x[j]) < 1e-8) apart = false;
  if (apart) {
    // The differences are formed in place, so i runs downwards to read d[i - 1] before it is
    // replaced. For y = x * x at 0, 1, 2, 3 they end as {0, 1, 1, 0}.
    std::array<double, 4> d = y;
    for (std::size_t level = 1; level < 4; ++level)
      for (std::size_t i = 3; i >= level; --i) d[i] = (d[i] - d[i - 1]) / (x[i] - x[i - level]);
    // y = d0 + d1 (x - x0) + d2 (x - x0)(x - x1) + d3 (x - x0)(x - x1)(x - x2), expanded.
    const double a = x[0], b = x[1], e = x[2];
    c[0] = d[3];
    c[1] = d[2] - d[3] * (a + b + e);
    c[2] = d[1] - d[2] * (a + b) + d[3] * (a * b + a * e + b * e);
    c[3] = d[0] - d[1] * a + d[2] * a * b - d[3] * a * b * e;
    return;
  }
  // Keep c1; fit the rest through the distinct abscissae (a quadratic, or less when fewer are distinct).
  std::vector<std::pair<double, double>> p;
  // Of points sharing an abscissa only the first is used, with the retained cubic term taken off
  // its ordinate.
  for (std::size_t i = 0; i < 4 && p.size() < 3; ++i) {
    bool seen = false;
    for (const auto& q : p) seen = seen || std::abs(q.first - x[i]) < 1e-8;
    if (!seen) p.push_back({x[i], y[i] - c[0] * x[i] * x[i] * x[i]});
  }
  c[1] = c[2] = 0.0;
  c[3] = p.empty() ? 0.0 : p[0].second;
  if (p.size() >= 2) c[2] = (p[1].second - p[0].second) / (p[1].first - p[0].first);
  if (p.size() == 3) {
    const double d2 = ((p[2].second - p[1].second) / (p[2].first - p[1].first) - c[2]) / (p[2].first - p[0].first);
    c[1] = d2;
    // Expanding d2 (x - x0)(x - x1) adds -d2 (x0 + x1) to the linear term, so the slope is
    // corrected for it.
    c[2] -= d2 * (p[0].first + p[1].first);
  }
  if (p.size() >= 2) c[3] = p[0].second - (c[1] * p[0].first + c[2]) * p[0].first;
}

// Any further series must be non-empty, and one with four or more points must be at least as long
// as the first, whose points alone move the window.
void character_plot(std::ostream& out, const std::vector<PlotSeries>& series, const std::vector<LegendLine>& legend) {
  if (series.empty() || series[0].points.empty()) return;
  double vlow = series[0].points[0][0], vhigh = vlow, hlow = series[0].points[0][1], hhigh = hlow;
  for (const PlotSeries& s : series)
    for (const auto& p : s.points) {
      vlow = std::min(vlow, p[0]);
      vhigh = std::max(vhigh, p[0]);
      hlow = std::min(hlow, p[1]);
      hhigh = std::max(hhigh, p[1]);
    }
  // A flat series still gets a scale; its points then sit on the first column or row.
  const double hrange = hhigh > hlow ? hhigh - hlow : 1.0;
  // Fifty steps make 51 rows, with both extremes included.
  const double step = (vhigh > vlow ? vhigh - vlow : 1.0) / 50.0;
  out << "\n ";
  for (int i = 0; i < 11; ++i) out << fw(hlow + i * hrange / 10.0, 10, 3);
  const std::string ticks = [] {
    std::string t;
    for (int i = 0; i < 11; ++i) t += std::string(9, ' ') + '*';
    return t;
  }();
  const std::string border = std::string(6, ' ') + std::string(107, '*');
  const std::string side = std::string(6, ' ') + '*' + std::string(105, ' ') + '*';
  out << '\n' << ticks << '\n' << border << '\n' << side << '\n' << side << '\n';
  const std::size_t n = series[0].points.size();
  std::size_t window = 0;
  std::vector<std::array<double, 4>> coefficients(series.size(), std::array<double, 4>{});
  const int legend_rows = static_cast<int>(std::min<std::size_t>(legend.size(), 51));
  for (int r = 1; r <= 51; ++r) {
    const double v = vlow + (r - 1) * step;
    std::string row(106, ' ');
    // Nine characters precede the row, so index 103 falls under the last star of the border, and
    // index 0 under the first tick.
    row[103] = '*';
    // Moves on once v reaches the third point of the window, by at most one point per row. This
    // expects ascending abscissae, and the bound keeps window + 3 inside the series.
    if (r > 1 && window + 4 < n && series[0].points[window + 2][0] <= v) ++window;
    for (std::size_t s = 0; s < series.size(); ++s) {
      const auto& pts = series[s].points;
      double value;
      if (pts.size() >= 4) {
        std::array<double, 4> x{}, y{};
        for (std::size_t i = 0; i < 4; ++i) {
          x[i] = pts[window + i][0];
          y[i] = pts[window + i][1];
        }
        std::array<double, 4>& c = coefficients[s];
        cubic_through(x, y, c);
        value = ((c[0] * v + c[1]) * v + c[2]) * v + c[3];
      } else {
        // Fewer than four points: the curve through those there are.
        std::array<double, 4> x{}, y{};
        // Repeats the last point to fill four places; cubic_through drops the repeats, and the
        // zeroed c leaves a quadratic, a line or a constant.
        for (std::size_t i = 0; i < 4; ++i) {
          const auto& p = pts[std::min(i, pts.size() - 1)];
          x[i] = p[0];
          y[i] = p[1];
        }
        std::array<double, 4> c{};
        cubic_through(x, y, c);
        value = ((c[0] * v + c[1]) * v + c[2]) * v + c[3];
      }
      // Maps the horizontal range to 0 to 100, so a value halfway gives 50 and column 51.
      // Overshoot of the curve is drawn at the edge, and a value that is not finite in the first
      // column.
      const double scaled = std::min(100.0 * (value - hlow) / hrange, 102.0);
      const int column = std::clamp(1 + static_cast<int>(std::isfinite(scaled) ? scaled : 0.0), 1, 101);
      char& cell = row[static_cast<std::size_t>(column - 1)];
      // An x marks a cell that two series share.
      cell = cell == ' ' ? series[s].symbol : 'x';
    }
    const bool labelled = (r - 1) % 5 == 0;
    if (labelled) row[104] = '*';
    std::string right(14, ' ');
    // Places the legend so that it ends on row 51: thirteen lines start at row 39. It overwrites
    // the curve and the right border there.
    const int first_legend = 52 - legend_rows;
    if (r >= first_legend) {
      const LegendLine& l = legend[static_cast<std::size_t>(r - first_legend)];
      std::string left = l.left;
      left.resize(20, ' ');
      row.replace(86, 20, left);
      right = l.right;
      right.resize(14, ' ');
    }
    out << (labelled ? fw(v, 6, 3) : std::string(6, ' ')) << "*  " << row << right << '\n';
  }
  out << side << '\n' << side << '\n' << border << '\n' << ticks << '\n';
}

// Without points nothing is printed, since character_plot returns at once on an empty first
// series.
void print_wilson_plot(std::ostream& out, const WilsonPlot& plot) {
  PlotSeries observed{'w', {}}, fitted{'*', {}};
  for (const WilsonPoint& p : plot.points) {
    observed.points.push_back({p.mean_s2, p.wilson});
    fitted.points.push_back({p.mean_s2, plot.slope * p.mean_s2 + plot.intercept});
  }
  const std::string stars20(20, '*'), stars14(14, '*'), open = std::string(13, ' ') + '*';
  auto value = [](double v) { return fw(v, 12, 5) + " *"; };
  const double b = plot.b;
  // Texts are laid out for the 20 and 14 characters to which character_plot cuts or pads them.
  const std::vector<LegendLine> legend = {
      {stars20, stars14},
      {"*      y   = s**2   ", open},
      {"*      x   = ln <i> ", "/ sigfsq     *"},
      {"*    ( w ) = wilson ", open},
      {"*    ( * ) = calc   ", open},
      {stars20, stars14},
      {"*        intercept =", value(plot.intercept)},
      {"*            slope =", value(plot.slope)},
      {"*           b(iso) =", value(b)},
      {"*           u(iso) =", value(b / (8.0 * std::numbers::pi * std::numbers::pi))},
      {"*            scale =", value(plot.scale)},
      {"* scale*f(obs.)**2 =", "  f(abs.)**2 *"},
      {stars20, stars14},
  };
  character_plot(out, {observed, fitted}, legend);
}

}  // namespace wkob92
