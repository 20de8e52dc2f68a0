// Data > Serial Detectors > "STDANAL" as the menu runs it, driven headless: the standards
// of a decaying sucrose collection plotted, fitted, the reflection file scaled and kept as original.hkl.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>
#include <cmath>
#include <filesystem>
#include <string>

#include <gemmi/cif.hpp>

#include "orvex/core/graphs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex/reduction/stdanal_job.hpp"
#include "orvex/reduction/stdanal_windows.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "winkit/screen.hpp"
#include "../../tests/stdanal_fixture.hpp"
#include "windows_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class StdanalWindows : public reduction_test::WindowedProject {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
};

// The published sucrose structure (P 21) as the instruction file.
void put_model(const fs::path& folder) {
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder / "sucrose.ins");
}

xcad4::Result reduced(double decay_per_group) {
  cad4_data::Options options;
  options.decay_per_group = decay_per_group;
  return reduction_test::reduced(cad4_data::make_cad4_file(reduction_test::sucrose_source(), options));
}

TEST_F(StdanalWindows, StandardsAreFittedAndTheReflectionFileScaledIntoOriginalHkl) {
  const xcad4::Result r = reduced(0.01);
  put_model(folder_);
  put("sucrose.st", r.st);
  put("sucrose.unc", r.unc);
  const std::string png = (folder_ / "stdanal").string();
  gui::driver()
      .wait_for("STDANAL - Analysis of Standard Intensities for SUCROSE")
      .pause(300)
      .expect_unclipped()
      .grab(png + "_raw.png")
      .menu("File > Summary")
      .pause(100)
      .grab(png + "_summary.png")
      .menu("Functions > Linear LSQ")
      .pause(100)
      .grab(png + "_line.png")
      .key("Enter")
      .pause(100)
      .grab(png + "_line_plot.png")
      .menu("Processing > Select Weights")
      .wait_for("STDANAL Weighting Function")
      .expect_unclipped()
      .grab(png + "_weights.png")
      .toggle("Apply anisotropic weighting")
      .press("Cancel")
      .press("&Process Reflection File")
      .pause(300)
      .key("Enter")
      .pause(100)
      .grab(png + "_scaled.png")
      .menu("Display > Save as BMP File")
      .menu("Display > Save as BMP File")
      .menu("Display > Reverse video")
      .pause(100)
      .grab(png + "_reverse.png")
      .file((folder_ / "stdanal.pdf").string())
      .menu("Display > Print Screen")
      .pause(1000)
      .menu("File > Exit");
  RUN_STDANAL();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  for (const char* name : {"raw", "summary", "line", "line_plot", "weights", "scaled", "reverse"})
    kept(std::string("stdanal_") + name);
  EXPECT_TRUE(fs::exists(folder_ / "std001.bmp"));
  EXPECT_TRUE(fs::exists(folder_ / "std002.bmp"));
  EXPECT_FALSE(fs::exists(folder_ / "sthkl.tmp"));
  EXPECT_FALSE(fs::exists(folder_ / "st1.tmp"));  // the job's end clears its listings
  EXPECT_GT(fs::file_size(folder_ / "stdanal.pdf"), 1000u);
  // original.hkl did not exist: the scaled reflections became it without a question, one per .unc record.
  const std::string hkl = read("original.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), std::count(r.unc.begin(), r.unc.end(), '\n') + 1);
  const std::string listing = read("stdanal.lst");
  for (const char* line : {" >>> Summary of information on standards", " 3 standards read from file.",
                           " Function: least squares linear fit", " Weights: W = 1.0",
                           " R-merge(F) = ", " % for uncorrected data set of ", " % for scaled data set of "})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  const gemmi::cif::Document doc = gemmi::cif::read_file((folder_ / "stdanal.cif").string());
  EXPECT_EQ(*doc.blocks.at(0).find_value("_diffrn_standards_number"), "3");
  EXPECT_EQ(gemmi::cif::as_string(*doc.blocks.at(0).find_value("_diffrn_standards_corr_method")), "STDANAL linear fit");
}

// Every measurement of every standard is drawn whole inside the frame, the last one too: its marker lies
// within the plot's width, where WINPLOT places it (x pixel = margin + (plot width - margin) (t - t_min) /
// (t_max - t_min), the margin a tenth of the plot width, the marker 4 pixels in 640 wide).
TEST_F(StdanalWindows, EveryMeasurementIsDrawnWholeInsideTheFrame) {
  const xcad4::Result r = reduced(0.01);
  put_model(folder_);
  put("sucrose.st", r.st);
  put("sucrose.unc", r.unc);
  PlotState shown;
  int screen_width = 0, screen_height = 0;
  gui::driver()
      .wait_for("STDANAL - Analysis of Standard Intensities for SUCROSE")
      .pause(300)
      .call([&] {
        shown = PLOT_STATE;
        winkit::GETWINDOWSIZE(screen_width, screen_height);
      })
      .menu("File > Exit");
  RUN_STDANAL();
  int mode = 1;
  SXMDLIN(mode);
  stdanal::Job job({folder_, folder_ / "sucrose.st", folder_ / "sucrose.unc", "sucrose"}, STRUCTURE_MODEL);
  ASSERT_TRUE(job.read());
  const int width = static_cast<int>(std::lround(0.78 * screen_width));
  const int plot_width = static_cast<int>(std::lround(0.99 * width));
  const int margin = static_cast<int>(std::lround(plot_width / 10.0));
  const int reach = static_cast<int>(std::lround(4.0 * plot_width / 640.0));
  ASSERT_GT(shown.x_maximum, shown.x_minimum);
  int checked = 0;
  for (const stdanal::Standard& standard : job.data().standards)
    for (const double t : standard.time) {
      const int x = static_cast<int>(std::lround((plot_width - margin) * (t - shown.x_minimum) /
                                                 (shown.x_maximum - shown.x_minimum))) +
                    margin;
      EXPECT_GE(x, margin) << t;
      EXPECT_LE(x + reach, plot_width - 1) << t << " h of " << shown.x_maximum << " h";
      ++checked;
    }
  EXPECT_GT(checked, 6);
}

// The standards and reflections of a collection stretched to 600 hours, with every sigma of the standards
// damaged to 3e-148 (3e-150 on the scale of their first measurements, about 95000): squared, the rows of the
// quadratic reach beyond the largest double, and its decomposition cannot converge. The window's listing (drawn from
// st.tmp) and stdanal.lst say so for each standard, and the reflections are scaled by the straight lines, worked out
// here by plain least squares (equal weights).
TEST_F(StdanalWindows, APolynomialFitThatDoesNotConvergeSaysSoAndScalesByTheStraightLine) {
  const xcad4::Result r = reduced(0.01);
  const auto lines_of = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  };
  long last = 0;
  for (const std::string& l : lines_of(r.st)) last = std::max(last, std::stol(l.substr(42, 10)));
  ASSERT_GT(last, 0);
  const double stretch = 600.0 * 3600 / static_cast<double>(last);
  const auto seconds = [&](const std::string& field) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld", std::lround(std::stol(field) * stretch));
    return std::string(text);
  };
  std::string st, unc;
  struct Series {
    std::array<int, 3> hkl;
    std::vector<double> t, i;
  };
  std::vector<Series> series;
  for (std::string l : lines_of(r.st)) {
    const std::array<int, 3> hkl{std::stoi(l.substr(0, 4)), std::stoi(l.substr(4, 4)), std::stoi(l.substr(8, 4))};
    l.replace(22, 10, "  3.0E-148");
    l.replace(42, 10, seconds(l.substr(42, 10)));
    st += l + "\n";
    auto it = std::find_if(series.begin(), series.end(), [&](const Series& x) { return x.hkl == hkl; });
    if (it == series.end()) it = series.insert(series.end(), Series{hkl, {}, {}});
    it->t.push_back(std::stod(l.substr(42, 10)) / 3600);
    it->i.push_back(std::stod(l.substr(12, 10)));
  }
  std::vector<std::array<double, 3>> reflections;  // time (h), I read, I scaled by the lines
  for (std::string l : lines_of(r.unc)) {
    if (l.size() < 48) continue;
    l.replace(33, 10, seconds(l.substr(33, 10)));
    unc += l + "\n";
    if (l.compare(0, 12, "   0   0   0") != 0)
      reflections.push_back({std::stod(l.substr(33, 10)) / 3600, std::stod(l.substr(12, 10)), 0});
  }
  ASSERT_EQ(series.size(), 3u);
  // Each standard's line on the scale of its first measurement (1000), by the normal equations.
  std::vector<std::array<double, 2>> line;
  for (const Series& x : series) {
    const double n = static_cast<double>(x.t.size()), scale = 1000 / x.i.front();
    double st_ = 0, si = 0, stt = 0, sti = 0;
    for (std::size_t j = 0; j < x.t.size(); ++j) {
      st_ += x.t[j], si += scale * x.i[j], stt += x.t[j] * x.t[j], sti += x.t[j] * scale * x.i[j];
    }
    const double b = (n * sti - st_ * si) / (n * stt - st_ * st_);
    line.push_back({(si - b * st_) / n, b});
  }
  put_model(folder_);
  put("sucrose.st", st);
  put("sucrose.unc", unc);
  std::string shown;
  gui::driver()
      .wait_for("STDANAL - Analysis of Standard Intensities for SUCROSE")
      .pause(100)
      .menu("Functions > Polynomial LSQ")
      .pause(100)
      .grab((folder_ / "stdanal_unconverged.png").string())
      .call([&] { shown = read("st.tmp"); })
      .press("&Process Reflection File")
      .pause(300)
      .menu("File > Exit");
  RUN_STDANAL();
  kept("stdanal_unconverged");
  const std::string said = "the fit of order 2 did not converge: the standards are fitted with a straight line";
  EXPECT_NE(shown.find("Std.1 :   Chi2 = *********, order of polynomial = 1\n " + said + "\n"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("order of best polynomial"), std::string::npos) << shown;
  const std::string listing = read("stdanal.lst");
  for (const char* standard : {" Std.1: ", " Std.2: ", " Std.3: "})
    EXPECT_NE(listing.find(standard + said + "\n"), std::string::npos) << standard << "\n" << listing;
  // Every reflection divided by the mean of the three lines at its time, over 1000.
  const std::vector<std::string> hkl = lines_of(read("original.hkl"));
  ASSERT_GE(hkl.size(), reflections.size());
  for (std::size_t k = 0; k < reflections.size(); k += 97) {
    const double t = reflections[k][0];
    const double factor =
        (line[0][0] + line[0][1] * t + line[1][0] + line[1][1] * t + line[2][0] + line[2][1] * t) / 3000;
    EXPECT_NEAR(std::stod(hkl[k].substr(12, 8)), reflections[k][1] / factor, 0.011 + 1e-6 * reflections[k][1]) << k;
  }
}

TEST_F(StdanalWindows, WithoutStandardsTheWindowSaysSoAndScalesNothing) {
  put_model(folder_);
  put("sucrose.st", "   0   0   0      1.00      1.00         1        60\n");
  gui::driver()
      .wait_for("STDANAL - Analysis of Standard Intensities for SUCROSE")
      .pause(100)
      .menu("Functions > Linear LSQ")
      .press("&Process Reflection File")
      .menu("File > Exit");
  RUN_STDANAL();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "original.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "stdanal.lst"));
}

// A standards file cut short, in the middle of a record or at a record's end: the window says so when it
// opens, and at the end the scaled reflections replace original.hkl only on a Yes that the question does
// not offer as its default. Taking the default leaves original.hkl byte for byte.
TEST_F(StdanalWindows, AStandardsFileCutShortReplacesNothingByDefault) {
  const xcad4::Result r = reduced(0.01);
  const std::size_t records = static_cast<std::size_t>(std::count(r.st.begin(), r.st.end(), '\n'));
  ASSERT_GT(records, 20u);
  std::size_t boundary = 0;
  for (std::size_t n = 0; n < records * 2 / 5; ++n) boundary = r.st.find('\n', boundary) + 1;
  struct Case {
    std::string st;
    std::string opening;  // the start-up box, empty when there is none
    std::string question;
  };
  const std::string line = std::to_string(records * 2 / 5 + 1);
  const Case cases[] = {
      {r.st.substr(0, boundary + 30), "STDANAL: sucrose.st ends early: line " + line + " is cut short",
       "sucrose.st ends early: line " + line + " is cut short"},
      {r.st.substr(0, boundary), "", "sucrose.st ends well before the data"},
  };
  put_model(folder_);
  for (const Case& c : cases) {
    for (const bool original : {true, false}) {
      SCOPED_TRACE(c.question + (original ? " with original.hkl" : " without"));
      put("sucrose.st", c.st);
      put("sucrose.unc", r.unc);
      std::error_code ec;
      fs::remove(folder_ / "original.hkl", ec);
      if (original) put("original.hkl", "   1   0   0  100.00    1.00\n   0   0   0    0.00    0.00\n");
      const std::string before = original ? read("original.hkl") : "";
      boxes_.clear();
      boxes_.answer = 2;  // the default of the question
      gui::driver()
          .wait_for("STDANAL - Analysis of Standard Intensities for SUCROSE")
          .pause(100)
          .menu("Functions > Linear LSQ")
          .press("&Process Reflection File")
          .pause(100)
          .menu("File > Exit");
      RUN_STDANAL();
      if (!c.opening.empty()) {
        EXPECT_TRUE(boxes_.contains(c.opening)) << boxes_;
      }
      ASSERT_FALSE(boxes_.empty());
      EXPECT_EQ(boxes_.back().kind, 'N') << boxes_;
      EXPECT_EQ(boxes_.back().text.rfind(c.question, 0), 0u) << boxes_;
      if (original) {
        EXPECT_EQ(read("original.hkl"), before);
      } else {
        EXPECT_FALSE(fs::exists(folder_ / "original.hkl"));
      }
      EXPECT_FALSE(fs::exists(folder_ / "sthkl.tmp"));
      const std::string listing = read("stdanal.lst");
      EXPECT_NE(listing.find(c.opening.empty() ? "      >>> The standards file may be cut short"
                                               : "   >>> WARNING - Standards file ends early"),
                std::string::npos)
          << listing;
    }
  }
}

TEST_F(StdanalWindows, AnExistingOriginalHklIsReplacedOnlyWhenTheUserAgrees) {
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree);
    put("original.hkl", "old\n");
    put("sthkl.tmp", "new\n");
    boxes_.clear();
    boxes_.answer = agree ? 1 : 2;
    EXPECT_EQ(stdanal::keep_scaled_reflections(folder_,
                                               [] {
                                                 int answer = 0;
                                                 OVXQUESTIONMESSAGE("Overwrite reflection file original.hkl ?", answer);
                                                 return answer == 1;
                                               }),
              agree);
    EXPECT_TRUE(boxes_.has("Overwrite reflection file original.hkl ?")) << boxes_;
    EXPECT_EQ(read("original.hkl"), agree ? "new\n" : "old\n");
  }
}

}  // namespace
}  // namespace orvex
