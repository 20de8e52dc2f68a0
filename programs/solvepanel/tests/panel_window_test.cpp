// The SHELXD control panel run headless on sucrose: OK writes shelxd.ins for the method chosen (the
// radio button's values included), Cancel and the close box leave none, also when one was there before,
// and every text of the window shows in full. With ORVEX_KEEP_PNG set the window is kept as a picture.
#include "panel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/driver.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace solvepanel {
namespace {

namespace fs = std::filesystem;

class PanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "sucrose.ins");
    fs::current_path(folder_.path());
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    fs::current_path(old_);
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  static gui::Driver& shown(const std::string& name) {
    gui::Driver& d = gui::driver().wait_for("SHELXD Control Panel").expect_unclipped();
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) d.grab(std::string(keep) + "_" + name + ".png");
    return d;
  }
  std::string ins() {
    std::ifstream in(folder_ / "shelxd.ins");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  orvex_test::TempFolder folder_;
  fs::path old_;
};

TEST_F(PanelWindow, OkWritesTheChosenMethod) {
  std::ofstream(folder_ / "shelxd.ins") << "an earlier run\n";
  shown("solvepanel_expand");
  gui::driver().toggle("Generate atom set from Patterson");
  shown("solvepanel_patterson").press("&OK");
  EXPECT_EQ(MAIN("sucrose"), 0);
  const std::string text = ins();
  // The Patterson button's own values: MIND 1.6 and both FIND options on; sucrose's 46 atoms over Z = 2.
  EXPECT_NE(text.find("\nPATS     100   100     5\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("\nFIND      18    20\nSKIP      0.50\nWEED      0.30\nPLOP      23    35\nMIND      1.60    2.20\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("an earlier run"), std::string::npos);
}

TEST_F(PanelWindow, ExpandBackClearsThePattersonValues) {
  gui::driver().wait_for("SHELXD Control Panel");
  gui::driver().toggle("Generate atom set from Patterson").toggle("Expand model from given fragment").press("&OK");
  EXPECT_EQ(MAIN("sucrose"), 0);
  const std::string text = ins();
  EXPECT_NE(text.find("\nPLOP      23    35\nPREJ       3 -0.01     1\nHKLF  4\nEND\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("SKIP"), std::string::npos);
}

TEST_F(PanelWindow, CancelAndCloseLeaveNoInstructionFile) {
  for (const bool cancel : {true, false}) {
    std::ofstream(folder_ / "shelxd.ins") << "an earlier run\n";
    gui::driver().wait_for("SHELXD Control Panel");
    if (cancel)
      gui::driver().press("&Cancel");
    else
      gui::driver().close();
    EXPECT_EQ(MAIN("sucrose"), 0);
    EXPECT_FALSE(fs::exists(folder_ / "shelxd.ins")) << (cancel ? "Cancel" : "close box");
  }
}

// The Structure Expansion page names the instruction file the panel reads the atoms from as the project
// spells it, not a placeholder of another case.
TEST_F(PanelWindow, TheExpansionPageNamesTheProjectsInstructionFile) {
  std::string texts;
  shown("solvepanel_expansion_help")
      .call([&] {
        for (QWidget* w : QApplication::allWidgets())
          if (const auto* label = qobject_cast<QLabel*>(w)) texts += label->text().toStdString() + "\n";
      })
      .press("&Cancel");
  EXPECT_EQ(MAIN("sucrose"), 0);
  EXPECT_NE(texts.find("must be given in the sucrose.ins file in"), std::string::npos) << texts;
  EXPECT_NE(texts.find("MUST correspond to sucrose.ins."), std::string::npos) << texts;
  EXPECT_EQ(texts.find("name.INS"), std::string::npos) << texts;
}

TEST_F(PanelWindow, BlankProjectTouchesNothing) {
  std::ofstream(folder_ / "shelxd.ins") << "an earlier run\n";
  EXPECT_EQ(MAIN("   "), 1);
  EXPECT_TRUE(fs::exists(folder_ / "shelxd.ins"));
}

// Started from a shell without its project, the panel says what it needs and touches nothing; without a
// screen it shows nothing that would wait.
TEST(SolvepanelProgram, FromAShellWithoutAScreen) {
  orvex_test::TempFolder dir("solveshell");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"  "}}) {
    const orvex_test::ShellRun run = orvex_test::run_from_shell(SOLVEPANEL_PROGRAM, args, dir.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("solvepanel: no project named; usage: solvepanel PROJECT"), std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  // With its project but nobody to see the panel: no shelxd.ins, an old one gone, so SHELXD is not started.
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), dir / "sucrose.ins");
  dir.write("shelxd.ins", "an earlier run's\n");
  const orvex_test::ShellRun run = orvex_test::run_from_shell(SOLVEPANEL_PROGRAM, {"sucrose"}, dir.path());
  EXPECT_FALSE(run.hung) << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("solvepanel: no display to show the SHELXD control panel on"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(dir / "shelxd.ins"));
}

}  // namespace
}  // namespace solvepanel
