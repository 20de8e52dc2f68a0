// The STDANAL job on the files of a structure folder: its listings against hand-worked values and the files
// each step leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <string>

#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/stdanal_job.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::stdanal {
namespace {

namespace fs = std::filesystem;

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One standard losing 20 units an hour on the normalised scale (2 % per hour), one that does not change.
const char* const standards =
    "   1   0   0   1000.00     10.00         1         0\n"
    "   0   2   0    500.00     10.00         2         0\n"
    "   1   0   0    980.00     10.00         3      3600\n"
    "   0   2   0    500.00     10.00         4      3600\n"
    "   1   0   0    960.00     10.00         5      7200\n"
    "   0   2   0    500.00     10.00         6      7200\n";

// Two measurements of 2 0 0 (F 20 and 10) at the start, and of 0 0 2 an hour later.
const char* const reflections =
    "   2   0   0    400.00      4.001         0    1\n"
    "   2   0   0    100.00      4.001        60    2\n"
    "   0   0   2    490.00      4.001      3600    3\n";

StructureModel cubic_p1(double a) {
  StructureModel m;
  m.cell = xtalmath::UnitCell(a, a, a, 90, 90, 90);
  m.operators[0] = xtalmath::RealSymOp{};
  m.acentric = 0;
  return m;
}

struct Folder {
  orvex_test::TempFolder temp{"stdanal"};
  JobFiles files() const { return {temp.path(), temp.path() / "test.st", temp.path() / "test.unc", "test"}; }
  void put(const std::string& name, const std::string& text) const { temp.write(name, text); }
};

TEST(StdanalJob, SummaryFitsAndScalingWriteTheirListingsAndFiles) {
  Folder folder;
  folder.put("test.st", standards);
  folder.put("test.unc", reflections);
  const StructureModel model = cubic_p1(10);
  Job job(folder.files(), model);
  ASSERT_TRUE(job.read()) << job.status;
  const std::vector<std::string>& summary = job.summary();
  EXPECT_TRUE(has(summary, " 2 standards read from file."));
  // R of standard 1: mean 980, |20| + 0 + |20| over 2940.
  EXPECT_TRUE(has(summary, " Std1    1   0   0    3   1000.0   1000.0    960.0  0.014   0.050")) << summary[8];
  EXPECT_TRUE(has(summary, " Std2    0   2   0    3    500.0    500.0    500.0  0.000   0.100"));
  // Mean R 0.0068: no significant variation.
  EXPECT_TRUE(has(summary, " The mean R value indicates no significant variation in intensities"));
  // The .unc merged: F = 20 and 10 with sigma(F) 0.1 and 0.2 (weights 100 and 25), mean F 18;
  // R^2 = 2 (100 x 4 + 25 x 64) / (100 x 400 + 25 x 100) = 4000 / 42500.
  EXPECT_TRUE(has(summary, " R-merge(F) =  30.68 % for uncorrected data set of      3 reflns,")) << summary.back();
  EXPECT_TRUE(has(summary, " containing     2 observations of     1 equivalents"));
  EXPECT_TRUE(fs::exists(folder.temp.path() / "st1.tmp"));

  std::string message;
  EXPECT_FALSE(job.process(message));
  EXPECT_EQ(message, "No currently selected scaling function.%nlPlease select option from Functions menu");
  EXPECT_EQ(job.current_listing(), summary);  // with no function chosen Esc shows the summary

  const std::vector<std::string> line = job.choose(Function::line);
  EXPECT_TRUE(has(line, " Std. 1   1000.00(  9.13)  -20.00(  7.07)       0.0")) << line[7];
  EXPECT_TRUE(has(line, " The linear fit corresponds to an average decrease in intensities"));
  EXPECT_TRUE(has(line, " of   1.000 % per hour."));  // the mean of -20 and 0 per hour
  EXPECT_EQ(job.plot_mode, PlotMode::line);

  const std::vector<std::string> quadratic = job.choose(Function::interpolation, 2);
  EXPECT_TRUE(has(quadratic, " >>> Quadratic interpolation function"));
  // Standard 1 falls on a straight line from 1000 to 960.04 at the grid's last point, 2 h - 2 h / 1000.
  EXPECT_TRUE(has(quadratic, "  Minimum, maximum scaling factors :  1.0000  1.0416"));

  job.choose(Function::line);
  job.weighting = {false, true, true};
  ASSERT_TRUE(job.process(message)) << job.status;
  const std::vector<std::string> scaled = job.current_listing();
  EXPECT_TRUE(has(scaled, " Function: least squares linear fit"));
  EXPECT_TRUE(has(scaled, " Weights: W = W(int) * W(scatt. angle)"));
  EXPECT_TRUE(has(scaled, " Number of reflections processed =      3"));
  EXPECT_TRUE(has(scaled, "      >>> No direction cosines"));
  EXPECT_EQ(job.plot_mode, PlotMode::scaled);
  for (const char* name : {"sthkl.tmp", "st.tmp", "stdanal.lst", "stdanal.cif"})
    EXPECT_TRUE(fs::exists(folder.temp.path() / name)) << name;
  EXPECT_FALSE(fs::exists(folder.temp.path() / "st2.tmp"));
}

TEST(StdanalJob, MissingFilesAreReportedOnTheStatusLine) {
  Folder folder;
  const StructureModel model = cubic_p1(10);
  Job none(folder.files(), model);
  EXPECT_FALSE(none.read());
  EXPECT_EQ(none.status, "Cannot open standards file");
  EXPECT_TRUE(none.choose(Function::line).empty());
  EXPECT_FALSE(fs::exists(folder.temp.path() / "st.tmp"));

  folder.put("test.st", standards);
  Job job(folder.files(), model);
  ASSERT_TRUE(job.read());
  // No .unc: no R-merge lines, and scaling stops without touching sthkl.tmp.
  EXPECT_EQ(std::count_if(job.summary().begin(), job.summary().end(),
                          [](const std::string& l) { return l.starts_with(" R-merge"); }),
            0);
  folder.put("sthkl.tmp", "earlier\n");
  job.choose(Function::line);
  std::string message;
  EXPECT_FALSE(job.process(message));
  EXPECT_EQ(job.status, "Error reading name.UNC");
  EXPECT_EQ(orvex_test::read_file(folder.temp.path() / "sthkl.tmp"), "earlier\n");
}

// Standards files that cannot be analysed say what is wrong with them, by file and line; one that ends
// inside its last record uses the records before it, and says so in the summary and in the warning that
// keeps the scaled file from replacing the reflection file unasked.
TEST(StdanalJob, DamagedStandardsFilesNameTheirLine) {
  const StructureModel model = cubic_p1(10);
  struct Case {
    std::string text;
    bool reads;
    std::string status;  // after read(); for a file that reads, its warning
  };
  const std::string whole(standards);
  const Case cases[] = {
      {"\x7f"
       "ELF\x02\x01\x01 garbage\n\x03\x01\x02 more bytes\n",
       false, "test.st line 1: not a standards record"},
      {"", false, "No standards in test.st"},
      {"   1   0   0   1000", false, "test.st ends inside its line 1"},
      // Cut in the time field of the last record: that record would read as a time of 72 s.
      {whole.substr(0, whole.size() - 4), true, "test.st ends early: line 6 is cut short"},
      // Cut at a line end, or a last line written without its line end: nothing to say.
      {whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1), true, ""},
      {whole.substr(0, whole.size() - 1), true, ""},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.put("test.st", c.text);
    Job job(folder.files(), model);
    EXPECT_EQ(job.read(), c.reads) << c.status;
    EXPECT_EQ(c.reads ? job.warning() : job.status, c.status);
    if (!c.reads) continue;
    EXPECT_EQ(job.status, c.status);
    const int expected = c.status.empty() ? (c.text.size() + 1 == whole.size() ? 3 : 2) : 2;
    EXPECT_EQ(static_cast<int>(job.data().standards[1].intensity.size()), expected) << c.status;
    EXPECT_FALSE(job.data().time_reset);
    EXPECT_EQ(has(job.summary(), "   >>> WARNING - Standards file ends early: line 6 is cut short"), !c.status.empty());
  }
}

// The standards of the first test with every sigma 1.0E+300: the polynomial's sums are beyond the range of
// numbers, and the listing on screen and stdanal.lst say that the standards are fitted with straight lines.
// Those are exact: 1000 - 20 t and 1000 on the normalised scale, so the reflection of 3600 s is divided by
// (980 + 1000) / 2000 = 0.99 (490 / 0.99 = 494.95) and those of 0 s and 60 s (1000 - 20 / 60 and 1000 over
// 2000: 0.999833) by nearly 1.
TEST(StdanalJob, APolynomialFitWhoseSumsAreBeyondTheRangeSaysSoAndScalesByTheLines) {
  Folder folder;
  std::string huge(standards);
  for (std::size_t at = 0; (at = huge.find("     10.00", at)) != std::string::npos;) huge.replace(at, 10, "  1.0E+300");
  folder.put("test.st", huge);
  folder.put("test.unc", reflections);
  const StructureModel model = cubic_p1(10);
  Job job(folder.files(), model);
  ASSERT_TRUE(job.read()) << job.status;
  const std::string said =
      "the sums of the fit of order 1 are beyond the range of numbers: the standards are "
      "fitted with a straight line";
  const std::vector<std::string> shown = job.choose(Function::polynomial);
  for (const char* standard : {"Std.1 :   ", "Std.2 :   "}) {
    EXPECT_TRUE(has(shown, standard + std::string("Chi2 =     0.000, order of polynomial = 1"))) << standard;
  }
  EXPECT_EQ(std::count(shown.begin(), shown.end(), " " + said), 2);
  EXPECT_TRUE(has(shown, " Coeffs 1000.00 -20.00"));
  std::string message;
  ASSERT_TRUE(job.process(message)) << job.status;
  EXPECT_EQ(message, "");
  const std::string listing = orvex_test::read_file(folder.temp.path() / "stdanal.lst");
  for (const char* standard : {" Std.1: ", " Std.2: "})
    EXPECT_NE(listing.find(standard + said + "\n"), std::string::npos) << listing;
  EXPECT_EQ(orvex_test::read_file(folder.temp.path() / "sthkl.tmp"),
            "   2   0   0  400.00    4.00   1\n"
            "   2   0   0  100.02    4.00   1\n"
            "   0   0   2  494.95    4.04   1\n"
            "   0   0   0    0.00    0.00   1\n");
}

// A scaling that stops (the line 1000 - 500 t reaches 0 at the reflection of 2 h) says so in a box as well as
// on the status line, and writes no scaled file.
TEST(StdanalJob, AScalingThatStopsSaysSoInABox) {
  Folder folder;
  folder.put("test.st",
             "   1   0   0   1000.00     10.00         1         0\n"
             "   1   0   0    500.00     10.00         2      3600\n");
  folder.put("test.unc", "   2   0   0    100.00      4.001      7200    1\n");
  const StructureModel model = cubic_p1(10);
  Job job(folder.files(), model);
  ASSERT_TRUE(job.read()) << job.status;
  job.choose(Function::line);
  std::string message;
  EXPECT_FALSE(job.process(message));
  EXPECT_EQ(job.status, "Scaling function not positive for reflection 2 0 0");
  EXPECT_EQ(
      message,
      "STDANAL: Scaling function not positive for reflection 2 0 0.%nlNothing was scaled; test.unc is unchanged.");
  EXPECT_FALSE(fs::exists(folder.temp.path() / "sthkl.tmp"));
  EXPECT_FALSE(fs::exists(folder.temp.path() / "stdanal.lst"));
}

TEST(StdanalJob, MeanRThresholdsAndWeightLines) {
  // Two measurements 1000 and I: R = |1000 - I| / (1000 + I), just below 0.01, just below 0.05, above.
  const struct {
    double second;
    const char* verdict;
  } cases[] = {{981, " The mean R value indicates no significant variation in intensities"},
               {905, " The mean R value indicates a small variation in intensities"},
               {800, " The mean R value indicates a significant variation in intensities"}};
  for (const auto& c : cases) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        "   1   0   0   1000.00     10.00         1         0\n   1   0   0%10.2f     10.00         2      3600\n",
        c.second);
    const StandardsData d = read_standards(text);
    const std::vector<std::string> lines =
        summary_lines(d, xtalmath::UnitCell(10, 10, 10, 90, 90, 90).reciprocal_metric(), nullptr);
    EXPECT_TRUE(has(lines, c.verdict)) << c.second;
  }
  EXPECT_EQ(weights_line({}), " Weights: W = 1.0");
  EXPECT_EQ(weights_line({true, true, true}), " Weights: W = W(aniso) * W(int) * W(scatt. angle)");
  EXPECT_EQ(function_line(Function::interpolation, 4), " Function: quartic interpolation");
}

}  // namespace
}  // namespace orvex::stdanal
