// Data > Serial Detectors > PROFIT driven headless: the options panel's answers reach the run, which writes
// the reflection file, the listing and dreduc.cif and shows its lines in the job output window; Cancel
// writes nothing; a project without a data file is told so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/reduction/profit_windows.hpp"
#include "orvex_test/message_boxes.hpp"
#include "p4_data.hpp"
#include "syskit/resolve.hpp"
#include "windows_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class ProfitWindows : public reduction_test::WindowedProject {
 protected:
  // Sucrose's reflections to 20 degrees theta, 150 of them.
  static cad4_data::Source source() {
    return cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                    orvex_test::structure_file("sucrose", "hkl"), 20, 150);
  }
  void put_p4() const { put("sucrose.p4t", cad4_data::make_p4_file(source(), {}).text); }
  // The options panel answered for profit.hkl with direction cosines, which need the orientation matrix.
  static gui::Driver& options_with_cosines() {
    return gui::driver()
        .wait_for("PROFIT Options")
        .type_after("Output data file", "profit.hkl")
        .type_after("Left 2*theta scan range parameter, deg", "3")
        .toggle("Calculate cosines for absorption")
        .press("&OK");
  }
};

// Answers the question boxes by the start of their text, in turn for each; anything else gets Yes.
class ScriptedBoxes {
 public:
  explicit ScriptedBoxes(std::vector<std::pair<std::string, std::vector<int>>> script)
      : script_(std::move(script)), observer_([this](char kind, std::string_view text) {
          asked_.emplace_back(text);
          kinds_.push_back(kind);
          for (auto& [start, answers] : script_)
            if (text.substr(0, start.size()) == start && !answers.empty()) {
              const int answer = answers.front();
              answers.erase(answers.begin());
              return answer;
            }
          return 1;
        }) {}
  const std::vector<std::string>& asked() const { return asked_; }
  std::size_t count(std::string_view start) const {
    std::size_t n = 0;
    for (const std::string& t : asked_) n += t.substr(0, start.size()) == start;
    return n;
  }
  // The kind ('Q', or 'N' for a question whose default is No) and the text of the first box so begun.
  char kind_of(std::string_view start) const {
    for (std::size_t i = 0; i < asked_.size(); ++i)
      if (asked_[i].substr(0, start.size()) == start) return kinds_[i];
    return 0;
  }
  std::string text_of(std::string_view start) const {
    for (const std::string& t : asked_)
      if (t.substr(0, start.size()) == start) return t;
    return {};
  }

 private:
  std::vector<std::pair<std::string, std::vector<int>>> script_;
  std::vector<std::string> asked_;
  std::vector<char> kinds_;
  ScopedMessageObserver observer_;
};

TEST_F(ProfitWindows, ThePanelsAnswersMakeTheReflectionFileListingAndCif) {
  put_p4();
  ScriptedBoxes boxes({{"Process another data file", {2, 2}}});
  gui::driver()
      .wait_for("PROFIT Options")
      .expect_unclipped()
      .grab((folder_ / "profit_options.png").string())
      .type_after("Output data file", "profit.hkl")
      .type_after("Left 2*theta scan range parameter, deg", "3")
      .press("&OK");
  RUN_WPROFIT();
  // At the end of each pass over the data: the selection of profiles and the reduction.
  EXPECT_EQ(boxes.count("Process another data file for current crystal (Y/N)? [N]:"), 2u);
  EXPECT_TRUE(fs::exists(folder_ / "profit.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "sucrose.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "profit3.tmp"));
  const std::string listing = read("profit.lst");
  EXPECT_NE(listing.find("- Data reduction successfully completed."), std::string::npos) << listing.substr(0, 400);
  EXPECT_NE(read("dreduc.cif").find("data_sucrose\n"), std::string::npos);
  bool shown = false;
  for (const std::string& line : window_lines())
    shown = shown || line.find("Lehmann-Larsen  profile analysis completed") != std::string::npos;
  EXPECT_TRUE(shown);
  kept("profit_options");
}

// A refused cell replaced by typed rows, a second data file named in its box at the end of each pass over
// the data, and a refused distribution selected again with a new minimum I/sigma(I): the run goes through
// all of them and says so in the listing.
TEST_F(ProfitWindows, FurtherFileTypedMatrixAndRefusedDistribution) {
  const cad4_data::Source whole = source();
  cad4_data::Source first = whole, second = whole;
  first.reflections.resize(whole.reflections.size() / 2);
  second.reflections.erase(second.reflections.begin(),
                           second.reflections.begin() + static_cast<long>(first.reflections.size()));
  const cad4_data::P4File a = cad4_data::make_p4_file(first, {});
  put("sucrose.p4t", a.text);
  put("part2.p4t", cad4_data::make_p4_file(second, {}).text);
  auto row = [&](int i) {
    char text[80];
    std::snprintf(text, sizeof text, "%.9f %.9f %.9f", xtalmath::el(a.ub, i + 1, 1), xtalmath::el(a.ub, i + 1, 2),
                  xtalmath::el(a.ub, i + 1, 3));
    return std::string(text);
  };
  // The distribution box starts with its time and title line.
  // The selection twice (the first distribution refused), then the reduction: part2.p4t in each.
  ScriptedBoxes distribution({{"Process another data file", {1, 2, 1, 2, 1, 2}}, {"Cell:", {2, 1}}, {" ", {2, 1}}});
  gui::Driver& driver = options_with_cosines()
                            .wait_for("PROFIT - Orientation Matrix")
                            .expect_unclipped()
                            .grab((folder_ / "profit_matrix.png").string())
                            .type_after("First  row:", row(0))
                            .type_after("Second row:", row(1))
                            .type_after("Third  row:", row(2))
                            .press("&OK")
                            .wait_for("PROFIT - Further Data File")
                            .expect_unclipped()
                            .grab((folder_ / "profit_further_file.png").string())
                            .type_after("Enter full diffractometer filename         :", "part2.p4t")
                            .press("&OK")
                            .wait_for("PROFIT - Rejection Parameters")
                            .expect_unclipped()
                            .grab((folder_ / "profit_rejection.png").string())
                            .type_after("Enter minimum  I/sigma(I)  criteria", "60")
                            .press("&OK");
  for (int pass = 2; pass <= 3; ++pass)
    driver.wait_for("PROFIT - Further Data File")
        .type_after("Enter full diffractometer filename         :", "part2.p4t")
        .press("&OK");
  RUN_WPROFIT();
  EXPECT_EQ(distribution.count("Process another data file for current crystal (Y/N)? [N]:"), 6u);
  EXPECT_EQ(distribution.count("Cell:"), 2u);
  const std::string listing = read("profit.lst");
  EXPECT_NE(listing.find("Diffractometer data set No.  2; Filename: part2.p4t"), std::string::npos)
      << listing.substr(0, 600);
  EXPECT_NE(listing.find(" Orientation matrix entered from keyboard:"), std::string::npos);
  EXPECT_NE(listing.find(" ****** New rejection parameters must be entered. ******"), std::string::npos);
  EXPECT_NE(listing.find("I/sigma(I) ratio greater than  : 60.00"), std::string::npos);
  EXPECT_NE(listing.find("- Data reduction successfully completed."), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "profit.hkl"));
  kept("profit_further_file");
  kept("profit_matrix");
  kept("profit_rejection");
}

// The border dialogue in its boxes: the anisotropic question after the eigenvalues, No by default; No to
// keeping the average borders; the new borders typed in their box and listed.
TEST_F(ProfitWindows, TheBorderDialogueTakesTypedBorders) {
  cad4_data::P4Options generate;
  generate.peak_sigma = 5;
  put("sucrose.p4t", cad4_data::make_p4_file(source(), generate).text);
  ScriptedBoxes boxes({{"Process another data file", {2, 2}}, {"Normalized eigenvalues", {2}}, {"Average start", {2}}});
  options_with_cosines()
      .wait_for("PROFIT - Peak Borders")
      .expect_unclipped()
      .grab((folder_ / "profit_borders.png").string())
      .type(gui::FieldKind::Text, 1, "20 75")
      .press("&OK");
  RUN_WPROFIT();
  EXPECT_EQ(boxes.kind_of("Process another data file"), 'N');
  EXPECT_EQ(boxes.kind_of("Normalized eigenvalues"), 'N');
  EXPECT_NE(boxes.text_of("Normalized eigenvalues").find("Apply anisotropic peak borders (Y/N)?   [N]:"),
            std::string::npos);
  EXPECT_EQ(boxes.kind_of("Average start"), 'Q');
  EXPECT_NE(boxes.text_of("Average start").find("Retain current average peak borders?    [Y]:"), std::string::npos);
  const std::string listing = read("profit.lst");
  EXPECT_NE(listing.find("       *** New average peak limits was entered:"), std::string::npos)
      << listing.substr(0, 600);
  EXPECT_NE(listing.find("        20 - is a new left  border"), std::string::npos);
  EXPECT_NE(listing.find("        75 - is a new right border"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "profit.hkl"));
  kept("profit_borders");
}

// A data file cut short: the listing and the job window say where, the question whether to go on has No
// as its default, and taking it leaves the reflection file of an earlier run byte for byte.
TEST_F(ProfitWindows, ACutShortDataFileLeavesTheReflectionFile) {
  const std::string whole = cad4_data::make_p4_file(source(), {}).text;
  std::size_t start = whole.find('\n', whole.size() / 2) + 1;
  while (whole.find('\n', start) - start > 80) start = whole.find('\n', start) + 1;
  put("sucrose.p4t", whole.substr(0, start + 10));
  put("sucrose.hkl", "   1   0   0  100.00    1.00\n   0   0   0    0.00    0.00\n");
  ScriptedBoxes boxes({{"Process another data file", {2}}, {"sucrose.p4t ends early", {2}}});
  gui::driver().wait_for("PROFIT Options").press("&OK");
  RUN_WPROFIT();
  EXPECT_EQ(boxes.kind_of("sucrose.p4t ends early"), 'N');
  EXPECT_EQ(read("sucrose.hkl"), "   1   0   0  100.00    1.00\n   0   0   0    0.00    0.00\n");
  EXPECT_FALSE(fs::exists(folder_ / "sucrose001.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "dreduc.cif"));
  EXPECT_NE(read("profit.lst").find(" ** sucrose.p4t ends early at line "), std::string::npos);
  bool shown = false;
  for (const std::string& line : window_lines())
    shown = shown || line.find(" ** No reflection file written: sucrose.p4t ends early at line ") != std::string::npos;
  EXPECT_TRUE(shown);
}

// The default output is the project's own reflection file, named after the data file: the file it replaces
// (the merged data of a later step, an earlier reduction) is kept under the next free number at each run.
TEST_F(ProfitWindows, TheReflectionFileItReplacesIsKeptNumbered) {
  put_p4();
  const std::string merged =
      "   1   0   0  100.00    1.00\n   2   0   0   50.00    2.00\n   0   0   0    0.00    0.00\n";
  put("sucrose.hkl", merged);
  ScriptedBoxes boxes({{"Process another data file", {2, 2, 2, 2}}});
  gui::driver().wait_for("PROFIT Options").press("&OK");
  RUN_WPROFIT();
  EXPECT_EQ(read("sucrose001.hkl"), merged);
  const std::string first = read("sucrose.hkl");
  EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 100) << first.substr(0, 200);  // of 150 reflections
  EXPECT_NE(read("profit.lst").find(" The earlier sucrose.hkl is kept as sucrose001.hkl"), std::string::npos);
  bool shown = false;
  for (const std::string& line : window_lines())
    shown = shown || line == " The earlier sucrose.hkl is kept as sucrose001.hkl";
  EXPECT_TRUE(shown);

  gui::driver().wait_for("PROFIT Options").press("&OK");
  RUN_WPROFIT();
  EXPECT_EQ(read("sucrose001.hkl"), merged);
  EXPECT_EQ(read("sucrose002.hkl"), first);
  EXPECT_EQ(read("sucrose.hkl"), first);
}

// A Cu data file in a project whose CELL card states Mo: the panel stands on Cu and says what the data file
// states; kept, the run reduces at the file's Cu wavelength, writes it to profit.lst and dreduc.cif and says
// that the CELL card states another tube. Mo chosen instead, the run takes Mo, the CELL card's, and says what the
// file states.
TEST_F(ProfitWindows, TheDataFilesTubeStandsChosenAndIsTaken) {
  const cad4_data::Source cu = cad4_data::at_wavelength(source(), 1.54184);
  cad4_data::Options generate;
  generate.doublet = std::array<double, 2>{1.540562, 1.544390};
  generate.profiles = true;
  put("sucrose.dat", cad4_data::make_cad4_file(cu, generate).text);
  put("sucrose.ins", "TITL sucrose\nCELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\nUNIT 24 44 22\nEND\n");
  struct Case {
    const char* toggled;  // a radiation button pressed, or none
    const char* listed;
    const char* wavelength;
    const char* type;
    bool card_differs;
  } cases[] = {
      {nullptr, " Wavelength 1.54184 A (Cu K-alpha) from the orientation record", "1.54184", "Cuk\\a", true},
      {"Mo", " Wavelength 0.71073 A (Mo K-alpha) as chosen, where sucrose.dat states", "0.71073", "Mok\\a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    ScriptedBoxes boxes({{"Process another data file", {2, 2}}});
    gui::Driver& d = gui::driver().wait_for("PROFIT Options").expect_unclipped();
    if (c.toggled) {
      d.toggle(c.toggled);
    } else {
      d.grab((folder_ / "profit_options_cu.png").string());
    }
    d.press("&OK");
    RUN_WPROFIT();
    const std::string listing = read("profit.lst");
    EXPECT_NE(listing.find(c.listed), std::string::npos) << listing.substr(0, 600);
    EXPECT_EQ(listing.find(" is not that of the") != std::string::npos, c.card_differs) << listing.substr(0, 600);
    const std::string cif = read("dreduc.cif");
    EXPECT_NE(cif.find("_diffrn_radiation_wavelength     " + std::string(c.wavelength)), std::string::npos);
    EXPECT_NE(cif.find("_diffrn_radiation_type           " + std::string(c.type)), std::string::npos);
  }
  kept("profit_options_cu");
}

TEST_F(ProfitWindows, CancelWritesNothing) {
  put_p4();
  gui::driver().wait_for("PROFIT Options").press("&Cancel");
  RUN_WPROFIT();
  EXPECT_FALSE(fs::exists(folder_ / "sucrose.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "profit.lst"));
}

TEST_F(ProfitWindows, WithoutADataFileOnlyTheMessageIsShown) {
  RUN_WPROFIT();
  EXPECT_TRUE(boxes_.contains("No datafiles found%nl")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "profit.lst"));
}

TEST_F(ProfitWindows, TwoKindsOfDataFileAreRefused) {
  put_p4();
  put("sucrose.dat", reduction_test::sucrose_file().text);
  RUN_WPROFIT();
  bool shown = false;
  for (const std::string& line : window_lines())
    shown = shown || line == " ** More than one type of datafile with same prefix **";
  EXPECT_TRUE(shown);
  EXPECT_FALSE(fs::exists(folder_ / "profit.lst"));
}

}  // namespace
}  // namespace orvex
