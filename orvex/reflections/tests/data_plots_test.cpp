// Data plots of structure-factor files: the plotted pairs of sucrose's LIST 4 file (Fo^2 from the
// published reflections, Fc^2 from the published atoms) against the same pairs worked out here from the
// file's columns, the LIST 3 and XD layouts, and the plot file's lines for a hand-worked pair of records.
#include "orvex/reflections/data_plots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estats_project_fixture.hpp"
#include "reflections_fixture.hpp"
#include "weighting_fixture.hpp"

namespace orvex {
namespace {

using test::text_lines;

const xtalmath::UnitCell sucrose_cell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);

struct Record {
  int h, k, l;
  double fc2, fo2, sig2;
};

class DataPlots : public test::ReflectionFolder {
 protected:
  // The records of the LIST 4 file, read column by column.
  std::vector<Record> sucrose_records(int count) {
    test::write_sucrose_refinement(folder_, count);
    std::vector<Record> records;
    std::ifstream in(folder_ / "sucrose.fcf");
    for (std::string line; std::getline(in, line);) {
      Record r{};
      if (line.size() >= 46 &&
          std::sscanf(line.c_str(), "%4d%4d%4d%12lf%12lf%10lf", &r.h, &r.k, &r.l, &r.fc2, &r.fo2, &r.sig2) == 6)
        records.push_back(r);
    }
    return records;
  }
};

// The pairs that a plot must show, from Fo, Fc, sigma and s of each record.
struct Expected {
  DataPlotSettings settings;
  const char* name;
};

TEST_F(DataPlots, SucroseList4PairsEqualTheColumnsWorkedOut) {
  const std::vector<Record> records = sucrose_records(1500);
  ASSERT_GT(records.size(), 1000u);
  const Expected cases[] = {
      {{}, "Fobs against Fcalc"},
      {{.y = DataPlotY::difference_over_sigma, .x = DataPlotX::sintl, .f_squared = true, .fcalc_min = 20.0},
       "(Fo^2-Fc^2)/sig against s"},
      {{.y = DataPlotY::ratio, .x = DataPlotX::sigma, .fcalc_min = 3.0}, "Fo/Fc against sigma(Fo)"},
      {{.y = DataPlotY::relative_difference, .x = DataPlotX::fobs}, "(Fo-Fc)/Fc against Fo"},
  };
  for (const Expected& c : cases) {
    const DataPlotSettings& s = c.settings;
    std::vector<DataPoint> want;
    for (const Record& r : records) {
      const bool sq = s.f_squared;
      const double fo = sq ? r.fo2 : std::sqrt(std::fabs(r.fo2));
      const double fc = sq ? r.fc2 : std::sqrt(std::fabs(r.fc2));
      const double sig = sq ? r.sig2 : r.sig2 / (2.0 * std::max(fo, 0.001));
      const double st = test::monoclinic_sintl(test::sucrose_cell, r.h, r.k, r.l);
      if (fc < s.fcalc_min || fc < 0.001 || fo < 0.001) continue;
      if (s.y == DataPlotY::difference_over_sigma && sig < 0.001) continue;
      double x = 0, y = 0;
      switch (s.x) {
      case DataPlotX::fobs: x = fo; break;
      case DataPlotX::fcalc: x = fc; break;
      case DataPlotX::sintl: x = st; break;
      case DataPlotX::sigma: x = sig; break;
      }
      switch (s.y) {
      case DataPlotY::fobs: y = fo; break;
      case DataPlotY::ratio: y = fo / fc; break;
      case DataPlotY::relative_difference: y = (fo - fc) / fc; break;
      case DataPlotY::difference_over_sigma: y = (fo - fc) / sig; break;
      default: FAIL();
      }
      if (x > 0) want.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
    const DataPlot plot = compute_data_plot(folder_ / "sucrose.fcf", s, sucrose_cell, 0.71073);
    ASSERT_EQ(plot.error, "") << c.name;
    EXPECT_EQ(plot.layout, 4);
    ASSERT_EQ(plot.points.size(), want.size()) << c.name;
    ASSERT_GT(want.size(), 100u) << c.name;
    float lo = 1e6f, hi = 0;
    for (std::size_t n = 0; n < want.size(); ++n) {
      EXPECT_NEAR(plot.points[n].x, want[n].x, 1e-4 * std::fabs(want[n].x) + 1e-5) << c.name << " " << n;
      EXPECT_NEAR(plot.points[n].y, want[n].y, 1e-4 * std::fabs(want[n].y) + 1e-5) << c.name << " " << n;
      lo = std::min(lo, want[n].x);
      hi = std::max(hi, want[n].x);
    }
    EXPECT_NEAR(plot.x_min, lo, 1e-4 * lo);
    EXPECT_NEAR(plot.x_max, hi, 1e-4 * hi);
  }
}

TEST_F(DataPlots, List3AndXdLayouts) {
  // Fo = 9, sigma(Fo) = 0.5, A = 6, B = -8 (Fc = 10); an XD record carries s itself.
  write("l3.fcf",
        "data_x\n_shelx_refln_list_code 3\nloop_\n _refln_index_h\n"
        "   1   0   0      9.00      0.50      6.00     -8.00\n"
        "   0   2   1      4.00      0.20      0.00      0.00\n");
  DataPlot plot = compute_data_plot(path("l3.fcf"), {.y = DataPlotY::difference_over_sigma, .x = DataPlotX::fcalc},
                                    sucrose_cell, 0.71073);
  EXPECT_EQ(plot.layout, 3);
  ASSERT_EQ(plot.points.size(), 1u);  // Fc = 0 of the second record is left out
  EXPECT_FLOAT_EQ(plot.points[0].x, 10.0f);
  EXPECT_FLOAT_EQ(plot.points[0].y, -2.0f);
  // With F-squared: Fo^2 = 81, Fc^2 = 100, sigma(Fo^2) = 2 Fo sigma(Fo) = 9.
  plot = compute_data_plot(path("l3.fcf"), {.y = DataPlotY::sigma, .x = DataPlotX::fcalc, .f_squared = true},
                           sucrose_cell, 0.71073);
  ASSERT_EQ(plot.points.size(), 1u);
  EXPECT_FLOAT_EQ(plot.points[0].x, 100.0f);
  EXPECT_FLOAT_EQ(plot.points[0].y, 9.0f);

  // XD .fco: Fc^2 Fo^2 sigma(Fo^2) s. An s of 1.5 lies beyond 1/0.71073 = 1.407.
  // Numbers in Fortran's spellings, fields parted by commas and tabs too.
  write("x.fco", "  1  2  3  4.0D2  +3.24E2  36.0  0.25\n  2,0,0\t100.0, 100.0  10.0  0.40\n");
  plot = compute_data_plot(path("x.fco"), {.y = DataPlotY::fobs, .x = DataPlotX::sintl}, sucrose_cell, 0.71073);
  EXPECT_EQ(plot.layout, 1);
  ASSERT_EQ(plot.points.size(), 2u);
  EXPECT_FLOAT_EQ(plot.points[0].x, 0.25f);
  EXPECT_FLOAT_EQ(plot.points[0].y, 18.0f);
  write("far.fco", "  1  2  3  400.0  324.0  36.0  0.25\n  9  9  9  100.0  100.0  10.0  1.50\n");
  plot = compute_data_plot(path("far.fco"), {}, sucrose_cell, 0.71073);
  EXPECT_EQ(plot.error, "Impossible theta value - have you the right wavelength ?");
  EXPECT_TRUE(plot.points.empty());
}

TEST_F(DataPlots, WrongWavelengthOtherListCodesAndLayoutDetection) {
  sucrose_records(300);
  // Sucrose reaches s = 0.9; at 2.5 A the limiting sphere is 0.4.
  EXPECT_EQ(compute_data_plot(folder_ / "sucrose.fcf", {}, sucrose_cell, 2.5).error,
            "Impossible theta value - have you the right wavelength ?");
  write("l6.fcf", "data_x\n_shelx_refln_list_code 6\n   1   0   0   1.0   1.0   1.0  1.0\n");
  const DataPlot six = compute_data_plot(path("l6.fcf"), {}, sucrose_cell, 0.71073);
  EXPECT_EQ(six.error,
            "The file l6.fcf was written with LIST 6.%nlData Plots read SHELXL files of LIST 3 or LIST 4 "
            "and XD .fco files.");
  const struct {
    const char* text;
    int code;
  } layouts[] = {{"_shelx_refln_list_code          4\n", 4},
                 {"   _shelx_refln_list_code 3\n", 3},  // indented
                 {"_shelx_refln_list_code\n", 1},
                 {"loop_\n   1   0   0   1.0   1.0   1.0  1.0\n", 1},
                 {"_shelx_refln_list_code 4\n_shelx_refln_list_code 3\n", 4}};
  for (const auto& l : layouts) {
    std::istringstream in(l.text);
    EXPECT_EQ(data_plot_layout(in), l.code) << l.text;
  }
}

TEST(DataPlotTitle, NrefAndSmallestXAsFarAsEightyCharacters) {
  EXPECT_EQ(data_plot_title("sucrose", 1234, 0.5f), "sucrose    nref= 1234    <Fc> =   0.50");
  const std::string t72(72, 't'), t75(75, 't'), t76(76, 't');
  EXPECT_EQ(data_plot_title(t72, 1234, 0.5f), t72 + "    nref");
  EXPECT_EQ(data_plot_title(t75, 1234, 0.5f), t75 + "    n");
  EXPECT_EQ(data_plot_title(t76, 1234, 0.5f), t76);
  // No point: the smallest x keeps its start value, too wide for F7.2.
  EXPECT_EQ(data_plot_title("x", 0, 1000000.0f), "x    nref= 0    <Fc> =*******");
}

TEST_F(DataPlots, PlotFileOfTwoRecords) {
  // Fc^2 = 100, Fo^2 = 81: Fo 9 against Fc 10; Fc^2 = 400, Fo^2 = 441: 21 against 20. The flag letter reads
  // as a fourth value that is no number.
  write("two.fcf",
        "data_two\n_shelx_refln_list_code 4\n"
        "   1   0   0      100.00       81.00      4.00 o\n"
        "   0   1   1      400.00      441.00      8.00 o\n");
  const DataPlotSettings settings;
  const DataPlot plot = compute_data_plot(path("two.fcf"), settings, sucrose_cell, 0.71073);
  std::ostringstream out;
  write_data_plot_file(out, plot, settings, "two");
  const std::vector<std::string> expected = {
      "DPLOT v1.6",
      "data",
      "2",
      "2",
      "    10.000,     9.000",
      "    20.000,    21.000",
      " 0  261",
      " ",
      " ",
      "2",
      "    10.000,    10.000",  // the diagonal from the smallest to 1.01 x the largest Fc
      "    20.200,    20.200",
      " 1    0",
      " ",
      " ",
      " ",
      " ",
      "F(calc)" + std::string(43, ' '),
      "F(obs)" + std::string(44, ' '),
      "     1",
      "0.05,0.05",
      "Grid Type",
      "02",
      "LineWidths",
      " 10 15",
      "Lname",
      "two    nref= 2    <Fc> =  10.00" + std::string(49, ' '),
      "wysiwyg",
      "PointSizes",
      " 8",
      " 12 12 12 12 12 12 12 12",
      "SymbolSizes",
      "  30 500",
      "Stop"};
  EXPECT_EQ(text_lines(out.str()), expected);

  // Labels and scale codes with F-squared and logarithmic axes; the reference line of a ratio plot.
  const DataPlotSettings sq{.y = DataPlotY::ratio, .x = DataPlotX::sigma, .log_y = true, .f_squared = true};
  EXPECT_EQ(data_plot_y_label(sq), "F{\\u2}(obs) / F{\\u2}(calc)");
  EXPECT_EQ(data_plot_x_label(sq), "Sig(F{\\u2}obs)");
  EXPECT_EQ(data_plot_scale_code(sq), 2);
  EXPECT_EQ(data_plot_scale_code({.log_x = true}), 3);
  EXPECT_EQ(data_plot_scale_code({.log_y = true, .log_x = true}), 4);
  const DataPlot ratio = compute_data_plot(path("two.fcf"), sq, sucrose_cell, 0.71073);
  EXPECT_FLOAT_EQ(ratio.reference.y0, 1.0f);
  EXPECT_FLOAT_EQ(ratio.reference.y1, 1.0f);
  const DataPlot sigmas =
      compute_data_plot(path("two.fcf"), {.y = DataPlotY::sigma, .x = DataPlotX::sigma}, sucrose_cell, 0.71073);
  EXPECT_FLOAT_EQ(sigmas.reference.y0, 0.001f);  // y = x is not drawn as the reference here
}

}  // namespace
}  // namespace orvex
