// The job around the LePage program without windows: the keyword file written from the model and the
// panel's answer, the interactive run with its answers given as functions, the automatic run, and the stop
// flag it leaves for the pipeline.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lepage_project_fixture.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/lepage_run.hpp"

namespace orvex {
namespace {

using namespace lepage_test;

TEST(LepageKeywordFile, AP1ModelWritesCellCriteriaAndCalc) {
  const LepageParameters p{10, 10, 10, 90, 90, 90, 1.0, 1.0, 0.1};
  EXPECT_EQ(lepage_keyword_file('P', p, {0, 0}),
            "CELL    10.0000  10.0000  10.0000  90.0000  90.0000  90.0000\n"
            "CRIT     1.0000\n"
            "METR     0.1000\n"
            "CALC\n");
}

TEST(LepageKeywordFile, CentringAndCellSetsAddTheirRecords) {
  const LepageParameters p{8.906, 7.06, 16.395, 90, 98.54, 90, 2.6, 0.8, 0.05};
  EXPECT_EQ(lepage_keyword_file('C', p, {0, 1}),
            "CELL     8.9060   7.0600  16.3950  90.0000  98.5400  90.0000\n"
            "LATT  C\n"
            "CRIT     0.8000\n"
            "METR     0.0500\n"
            "SUPE  3\n"
            "CALC\n");
  EXPECT_NE(lepage_keyword_file('P', p, {1, 0}).find("\nSUB   3\n"), std::string::npos);
}

class LepageJob : public LepageProject {
 protected:
  // The run with its output, which goes to standard output without windows.
  static std::string run(const LepageQuestions& ask) {
    testing::internal::CaptureStdout();
    run_lepage_job(ask);
    return testing::internal::GetCapturedStdout();
  }
};

// The interactive run: the panel is shown the model's cell with the default tolerances; OK (or no panel, as
// without windows) runs the search, Cancel ends the job with the stop flag set and writes nothing. The cell
// is the primitive rhombohedron of a face-centred cube: a = 5 sqrt 2 = 7.071, V = a^3 = 353.55.
TEST_F(LepageJob, ThePanelsAnswerDecidesTheRun) {
  struct Case {
    bool panel;
    int button;
    bool runs;
  };
  const Case cases[] = {{true, 1, true}, {true, 2, false}, {false, 0, true}};
  for (const Case& c : cases) {
    std::filesystem::remove(folder_ / "lepage.lst");
    JOB_CONTROL.stop_flag = 0;
    model_cell({5, 5, 5, 60, 60, 60});
    int shown = 0;
    LepageQuestions ask;
    if (c.panel)
      ask.control_panel = [&](char& lattice, LepageParameters& p, std::array<int, 2>& flags) {
        ++shown;
        EXPECT_EQ(lattice, 'P');
        EXPECT_EQ(p, (LepageParameters{5, 5, 5, 60, 60, 60, 1.0, 1.0, 0.1}));
        EXPECT_EQ(flags, (std::array<int, 2>{0, 0}));
        return c.button;
      };
    const std::string out = run(ask);
    EXPECT_EQ(shown, c.panel ? 1 : 0);
    EXPECT_EQ(JOB_CONTROL.stop_flag, c.runs ? 0 : 1);
    EXPECT_EQ(fs::exists(folder_ / "lepage.lst"), c.runs);
    if (c.runs) {
      EXPECT_NE(out.find(" Potential alternative metrical symmetry found"), std::string::npos) << out;
      EXPECT_NE(listing().find(" Convent   cF   7.071   7.071   7.071   90.00   90.00   90.00    353.55"),
                std::string::npos);
    }
    EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
    EXPECT_EQ(active_module_text(), "none");
  }
}

// A keyword file that cannot be written runs nothing, and the user hears which file and the system's reason.
TEST_F(LepageJob, AKeywordFileThatCannotBeWrittenStopsTheRunWithTheReason) {
  model_cell({5, 5, 5, 60, 60, 60});
  fs::create_directory(folder_ / "lepage.ins");  // in the way, as a read-only folder would be
  boxes_.clear();
  run(LepageQuestions{});
  ASSERT_FALSE(boxes_.empty());
  const std::string said = boxes_.texts().back();
  EXPECT_EQ(said.rfind("Cannot write lepage.ins: ", 0), 0u) << boxes_;
  EXPECT_NE(said.find(std::strerror(EISDIR)), std::string::npos) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "lepage.lst"));
  fs::remove(folder_ / "lepage.ins");
}

// A super-cell search asks before each further cell; its answer comes from the keyboard function.
TEST_F(LepageJob, TheKeyboardAnswersTheQuestionsOfACellSet) {
  model_cell({5, 6, 7, 90, 90, 90});
  std::vector<std::string> prompts;
  LepageQuestions ask;
  ask.control_panel = [](char&, LepageParameters& p, std::array<int, 2>& flags) {
    flags[1] = 1;  // super-cells
    p[6] = 2;      // of twice the volume
    return 1;
  };
  ask.keyboard = [&](std::string_view prompt) -> std::optional<std::string> {
    prompts.emplace_back(prompt);
    return "N";
  };
  run(ask);
  EXPECT_EQ(prompts, std::vector<std::string>{"  .....CONTINUE (Y/N)? [Y] : "});
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(LepageJob, TheAutomaticRunTakesTheSuggestedLatticeAndNoPanel) {
  // The primitive cell of a C-centred monoclinic lattice, with C suggested by the centring test: the
  // centring matrix takes the model's C cell a, b, c to the primitive one.
  model_cell({8.906, 7.060, 16.395, 90, 98.54, 90});
  automatic_run('C');
  int offers = 0, panels = 0;
  LepageQuestions ask;
  ask.control_panel = [&](char&, LepageParameters&, std::array<int, 2>&) {
    ++panels;
    return 1;
  };
  ask.cell_offer = [&](std::array<double, 7>&, char, char, const xtalmath::Mat3&) {
    ++offers;
    return 2;
  };
  const std::string out = run(ask);
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);  // no window of its own
  EXPECT_NE(out.find(" --->>> No alternative metrical symmetry found"), std::string::npos) << out;
  EXPECT_EQ(offers, 0);
  EXPECT_EQ(panels, 0);
  EXPECT_NE(listing().find("   Input        C    8.906   7.060  16.395   90.00   98.54   90.00"), std::string::npos);
  EXPECT_NE(listing().find(" Convent   mC   8.906   7.060  16.395   90.00   98.54   90.00"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(LepageJob, TheAutomaticRunOffersAHigherSymmetryCell) {
  model_cell({5, 5, 5, 60, 60, 60});
  automatic_run('P');
  char system = ' ', centring = ' ';
  LepageQuestions ask;
  ask.cell_offer = [&](std::array<double, 7>& cell, char s, char c, const xtalmath::Mat3&) {
    system = s;
    centring = c;
    EXPECT_NEAR(cell[0], 7.0711, 1e-4);
    JOB_CONTROL.stop_flag = 1;  // what a dialog may leave behind; the offer's answer clears it
    return 1;
  };
  run(ask);
  EXPECT_EQ(system, 'c');
  EXPECT_EQ(centring, 'F');
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(LepageJob, AStopRequestDuringTheAutomaticRunIsLeftSetForThePipeline) {
  model_cell({5, 5, 5, 10, 10, 100});  // its volume box is where the stop request arrives
  JOB_CONTROL.automatic_run = 1;
  ScopedMessageObserver stop_on_box([](char, std::string_view) {
    JOB_CONTROL.stop_flag = 1;
    return 0;
  });
  run({});
  EXPECT_EQ(JOB_CONTROL.stop_flag, 1);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_EQ(listing().find("Input"), std::string::npos);  // it ended before CALC
}

}  // namespace
}  // namespace orvex
