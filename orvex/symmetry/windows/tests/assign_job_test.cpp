// The space-group assignment job on published structures, run as the user runs it from the Model menu,
// with the control panel and the confirmation answered by the window engine's test driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assign_project_fixture.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/symmetry/assign_job.hpp"
#include "orvex/symmetry/install.hpp"

namespace orvex {
namespace {

using namespace assign_test;

class AssignJob : public AssignProject {
 protected:
  void SetUp() override {
    AssignProject::SetUp();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    // The job output windows go with the test, not with the program's static data after the toolkit.
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    AssignProject::TearDown();
  }
};

TEST_F(AssignJob, PublishedStructuresGetTheirSpaceGroupFromTheMenu) {
  for (const Published& p : published) {
    project(p.name);
    boxes_.clear();
    gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&OK");
    gui::driver().wait_for("Confirm SpaceGroup").press("&OK");
    RUN_LAUE();
    EXPECT_EQ(CRYSTAL_INFO.space_group, p.group) << p.name;

    const auto lines = listing();
    const std::string text = joined(lines);
    // The parts in their order: reflections read, lattice exceptions, Laue classes, absence conditions,
    // candidates, selection.
    const auto at = [&](const std::string& start) {
      const auto it =
          std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
      EXPECT_NE(it, lines.end()) << p.name << " lacks " << start << "\n" << text;
      return it - lines.begin();
    };
    const auto read = at(p.count_line);
    const auto exceptions =
        at(" Lattice exceptions             P      A      B      C      I      F    Obv    Rev    All");
    const auto laue = at(" Laue class     R(int)    N(obs)    N(ind)       R1       <n>");
    const auto metric = at(std::string("  Highest diffraction symmetry compatible with cell metrics  = ") + p.metric);
    const auto table = at("   Group   Cond.  Op.     All  Odd       Cut1   Cut2   Cut3   <I/sI>   Op.  No.");
    const auto candidates = at(" Candidate space groups");
    const auto selected = at(std::string("  --->>> Selected space group = ") + p.group);
    EXPECT_LT(read, exceptions);
    EXPECT_LT(exceptions, laue);
    EXPECT_LT(laue, metric);
    EXPECT_LT(metric, table);
    EXPECT_LT(table, candidates);
    EXPECT_LT(candidates, selected);
    EXPECT_TRUE(has_line_starting(lines, std::string("  ") + p.group)) << text;  // its candidate row

    // The window saw the same run, up to the selection.
    ASSERT_NE(gui::default_output_window(), nullptr);
    const auto shown = gui::default_output_window()->lines();
    EXPECT_TRUE(has_line(shown, std::string("  --->>> Selected space group = ") + p.group)) << p.name;

    // Nothing to say: every record is read, sucrose's 119065 too (more than the list's first room).
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{}) << p.name;
  }
}

TEST_F(AssignJob, CancelInTheControlPanelLeavesTheLaueListingOnly) {
  project("p21c");
  CRYSTAL_INFO.space_group = "P 1";
  gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&Cancel");
  RUN_LAUE();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 1");
  const auto lines = listing();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "  Highest diffraction symmetry with reasonable R(int) = 2/m") << joined(lines);
}

TEST_F(AssignJob, CancellingTheConfirmationSelectsUnknown) {
  project("p21c");
  gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&OK");
  gui::driver().wait_for("Confirm SpaceGroup").press("&Cancel");
  RUN_LAUE();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "unknown");
  const auto lines = listing();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], std::string(83, '-'));
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "  --->>> Selected space group = unknown");
}

TEST_F(AssignJob, TheConfirmedGroupIsWrittenIntoTheInstructionFile) {
  project("p21c");
  p21c_instructions_in_p1();
  gui::driver().wait_for("Assign SpaceGroup Control Panel").press("&OK");
  gui::driver().wait_for("Confirm SpaceGroup").toggle("Check box to update space group in INS file").press("&OK");
  RUN_LAUE();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  EXPECT_EQ(lines_of(folder_ / "p21c.ins"), p21c_instructions_updated());
}

TEST_F(AssignJob, TheMenuItemRunsTheJob) {
  install_symmetry();
  EXPECT_TRUE(menu_routine_available("RUN_LAUE"));
  EXPECT_TRUE(menu_routine_available("RUN_LEPAGE"));
  EXPECT_NE(find_message_routine("UPDATE_SPACE_GROUP"), nullptr);
  set_menu_routine("RUN_LAUE", nullptr);
  set_menu_routine("RUN_LEPAGE", nullptr);
  set_message_routine("UPDATE_SPACE_GROUP", nullptr);
}

}  // namespace
}  // namespace orvex
