// Model > LEPAGE as a job: the keyword file written from the model and the panel, the run in its output
// window, the automatic run, and the stop flag it leaves for the pipeline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/lepage_job.hpp"

// Qt last: its keyword macros (slots, signals) would clash with names in the headers above.
#include <QWidget>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The last three values of p are separate settings: the eighth goes out as CRIT and the ninth as
// METR. A P lattice with both flags zero adds no LATT, SUB or SUPE record, so the seventh value
// does not appear.
TEST(LepageKeywordFile, AP1ModelWritesCellCriteriaAndCalc) {
  const std::array<double, 9> p{10, 10, 10, 90, 90, 90, 1.0, 1.0, 0.1};
  EXPECT_EQ(lepage_keyword_file('P', p, {0, 0}),
            "CELL    10.0000  10.0000  10.0000  90.0000  90.0000  90.0000\n"
            "CRIT     1.0000\n"
            "METR     0.1000\n"
            "CALC\n");
}

TEST(LepageKeywordFile, CentringAndCellSetsAddTheirRecords) {
  // The seventh value is real but is written as a whole number: 2.6 becomes 3 in the SUPE record,
  // so it is not cut down to 2.
  const std::array<double, 9> p{8.906, 7.06, 16.395, 90, 98.54, 90, 2.6, 0.8, 0.05};
  EXPECT_EQ(lepage_keyword_file('C', p, {0, 1}),
            "CELL     8.9060   7.0600  16.3950  90.0000  98.5400  90.0000\n"
            "LATT  C\n"
            "CRIT     0.8000\n"
            "METR     0.0500\n"
            "SUPE  3\n"
            "CALC\n");
  // The first flag selects SUB, the second SUPE, with the same 2.6 written as 3. The newline at
  // the front of the searched text makes sure that the record starts its own line.
  EXPECT_NE(lepage_keyword_file('P', p, {1, 0}).find("\nSUB   3\n"), std::string::npos);
}

// The job works on process-wide state, so the fixture saves the globals, gives the test fresh ones
// in a temporary folder, and puts the old ones back afterwards. SUGGESTED_LATTICE is not among
// them; a test that changes it restores it itself.
class LepageJob : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and
    // afterwards it holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "orvex-lepage-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // An earlier test may have left the process in a folder it has since removed.
    std::error_code cwd_error;
    saved_cwd_ = fs::current_path(cwd_error);
    if (cwd_error)
      saved_cwd_ = fs::temp_directory_path();
    saved_state_ = PROJECT_STATE;
    saved_job_ = JOB_CONTROL;
    saved_names_ = FILE_NAME_TABLE;
    PROJECT_STATE = ProjectState{};
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = "lepage";
    FILE_NAME_TABLE.clear();
    JOB_CONTROL = JobControl{};
    // Relative file names now resolve inside the temporary folder.
    fs::current_path(folder_);
    STRUCTURE_MODEL.reset();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    gui::clear_typed_lines();
  }
  void TearDown() override {
    // The message after EXPECT_TRUE is evaluated only when the check fails, so front() is not
    // called on an empty list.
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The loop takes its upper bound from JOB_CONTROL, so it has to run before the saved copy is
    // put back. With handle 0 it does nothing.
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h)
      gui::delete_output_window(h);
    gui::clear_typed_lines();
    // The offer functions capture locals of the test body by reference, so none may stay installed
    // for a later test.
    set_lepage_cell_offer(nullptr);
    // The process leaves the folder before it is removed; otherwise the next lookup of the current
    // folder would fail.
    fs::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    JOB_CONTROL = saved_job_;
    FILE_NAME_TABLE = saved_names_;
    STRUCTURE_MODEL.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  void model_cell(std::array<double, 6> cell) { STRUCTURE_MODEL.cell = xtalmath::UnitCell(cell); }

  // A listing that does not exist reads as an empty string.
  std::string listing() const {
    std::ifstream in(folder_ / "lepage.lst");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> window_lines() const {
    if (gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle))
      return w->lines();
    return {};
  }
  static bool has(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos)
        return true;
    return false;
  }

  std::vector<std::string> boxes_;
  // Declared after boxes_, so the list it fills is constructed before it and destroyed after it.
  ScopedMessageObserver observer_{[this](char, std::string_view text) {
    boxes_.emplace_back(text);
    return 0;
  }};
  fs::path folder_;

private:
  fs::path saved_cwd_;
  ProjectState saved_state_;
  JobControl saved_job_;
  FileNameTable saved_names_;
};

TEST_F(LepageJob, OkRunsTheSearchInItsOutputWindow) {
  // This is the primitive cell of a face-centred cube: the cubic edge is 5 sqrt 2 = 7.071 and its
  // volume 353.55, four times the 88.39 of the primitive cell.
  model_cell({5, 5, 5, 60, 60, 60});
  // The press is queued first because RUN_LEPAGE returns only when the panel has been answered.
  gui::driver().press("&OK");
  RUN_LEPAGE();
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
  gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->widget()->windowTitle().toStdString(), "LEPAGE Output Window");
  EXPECT_TRUE(has(window_lines(), " Potential alternative metrical symmetry found"));
  EXPECT_NE(listing().find(" Convent   cF   7.071   7.071   7.071   90.00   90.00   90.00    353.55"),
            std::string::npos);
  EXPECT_NE(listing().find("        BETWEEN THE AXES  =>   1.000 DEGREE"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_EQ(active_module_text(), "none");
}

TEST_F(LepageJob, CancelEndsTheJobWithTheStopFlagSetAndWritesNothing) {
  model_cell({5, 5, 5, 90, 90, 90});
  gui::driver().press("&Cancel");
  RUN_LEPAGE();
  EXPECT_EQ(JOB_CONTROL.stop_flag, 1);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "lepage.lst"));
  // The handle keeps its initial 0, so Cancel takes effect before an output window is opened.
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);
}

TEST_F(LepageJob, ASuperCellSearchAsksInItsDialogWindow) {
  model_cell({5, 6, 7, 90, 90, 90});
  // The answer must be waiting before the run starts, since the search asks its question inside
  // RUN_LEPAGE.
  gui::queue_typed_line("N");
  gui::driver().toggle("Search for super-cells").type(gui::FieldKind::Integer, 1, "2").press("&OK");
  RUN_LEPAGE();
  gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->widget()->windowTitle().toStdString(), "LEPAGE Dialog Window");
  // Nothing left in the queue shows that the prompt really took the N.
  EXPECT_EQ(gui::typed_lines_pending(), 0u);
  EXPECT_TRUE(has(window_lines(), "  .....CONTINUE (Y/N)? [Y] : N"));
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(LepageJob, TheAutomaticRunTakesTheSuggestedLatticeAndNoPanel) {
  // The primitive cell of a C-centred monoclinic lattice, with C suggested by the centring test: the
  // centring matrix takes the model's C cell a, b, c to the primitive one.
  model_cell({8.906, 7.060, 16.395, 90, 98.54, 90});
  JOB_CONTROL.automatic_run = 1;
  const char saved = SUGGESTED_LATTICE;
  SUGGESTED_LATTICE = 'C';
  int offers = 0;
  set_lepage_cell_offer([&](std::array<double, 7>&, char, char, const xtalmath::Mat3&) {
    ++offers;
    return 2;
  });
  // Without a window the job prints to standard output, so the result is read from there.
  testing::internal::CaptureStdout();
  RUN_LEPAGE();
  const std::string out = testing::internal::GetCapturedStdout();
  SUGGESTED_LATTICE = saved;
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);  // no window of its own
  EXPECT_NE(out.find(" --->>> No alternative metrical symmetry found"), std::string::npos) << out;
  EXPECT_EQ(offers, 0);
  // The letter C can only come from SUGGESTED_LATTICE, as no panel is answered here.
  EXPECT_NE(listing().find("   Input        C    8.906   7.060  16.395   90.00   98.54   90.00"), std::string::npos);
  // The conventional cell found equals the input cell, which is why no offer is made.
  EXPECT_NE(listing().find(" Convent   mC   8.906   7.060  16.395   90.00   98.54   90.00"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(LepageJob, TheAutomaticRunOffersAHigherSymmetryCell) {
  model_cell({5, 5, 5, 60, 60, 60});
  JOB_CONTROL.automatic_run = 1;
  const char saved = SUGGESTED_LATTICE;
  SUGGESTED_LATTICE = 'P';
  // Blanks make the later checks fail if the offer function is not called.
  char system = ' ', centring = ' ';
  set_lepage_cell_offer([&](std::array<double, 7>& cell, char s, char c, const xtalmath::Mat3&) {
    system = s;
    centring = c;
    EXPECT_NEAR(cell[0], 7.0711, 1e-4);
    JOB_CONTROL.stop_flag = 1;  // what a dialog may leave behind; the offer's answer clears it
    return 1;
  });
  testing::internal::CaptureStdout();
  RUN_LEPAGE();
  testing::internal::GetCapturedStdout();
  SUGGESTED_LATTICE = saved;
  EXPECT_EQ(system, 'c');
  EXPECT_EQ(centring, 'F');
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(LepageJob, AStopRequestDuringTheAutomaticRunIsLeftSetForThePipeline) {
  // The angles cannot close: 100 is more than 10 + 10, so the squared volume is negative.
  model_cell({5, 5, 5, 10, 10, 100});  // its volume box is where the stop request arrives
  JOB_CONTROL.automatic_run = 1;
  // Setting the flag from inside the message callback imitates a stop that arrives in the middle
  // of the run.
  ScopedMessageObserver stop_on_box([](char, std::string_view) {
    JOB_CONTROL.stop_flag = 1;
    return 0;
  });
  testing::internal::CaptureStdout();
  RUN_LEPAGE();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(JOB_CONTROL.stop_flag, 1);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_EQ(listing().find("Input"), std::string::npos);  // it ended before CALC
}

}  // namespace
}  // namespace orvex
