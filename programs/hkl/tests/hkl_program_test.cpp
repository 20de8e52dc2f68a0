// The hkl program driven headless: its output window, the control panel in the middle of the run and the
// listing it leaves.
#include "hkl_program.hpp"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace hkl {
namespace {

namespace fs = std::filesystem;

// What a run leaves, kept for a look when HKL_PNG_DIR names a folder.
void keep_png(const fs::path& file) {
  if (const char* keep = std::getenv("HKL_PNG_DIR"))
    fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
}

TEST(HklProgram, RunsTheSpaceGroupStepThroughItsWindows) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  orvex_test::TempFolder dir("hklprogram");
  orvex_test::TempFolder runtime("xdg");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  orvex_test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
  dir.write("orvex.ini", "[Settings]\nMenuWindowHeight=90\n");
  orvex_test::ScopedEnv home("ORVEXDIR", dir.path().string());
  EXPECT_EQ(menu_area_height(), 90);
  gui::ensure_application();

  gui::driver()
      .wait_for("AssignSpaceGroup Control Panel")
      .call([&] {
        // The output window is no dialog of the driver's: grabbed as its widget. The listing so far is there.
        gui::OutputWindow* w = gui::default_output_window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->widget()->windowTitle().toStdString(), "HKL Tool");
        EXPECT_EQ(w->widget()->y(), 90);
        w->refresh();
        EXPECT_TRUE(w->widget()->grab().save(QString::fromStdString(dir.file("hkl_tool.png"))));
        const auto lines = w->lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), " Reflection class  <h 0 l>"), lines.end());
      })
      .grab(dir.file("panel_p21c.png"))
      .expect_unclipped()
      .press("OK");
  const RunOutcome out = run_program({orvex_test::structure_file("p21c", "hkl").string(),
                                      orvex_test::structure_file("p21c", "res").string(), "-s", "-l", "-r", "-G"},
                                     dir.path());
  EXPECT_TRUE(gui::driver().take_errors().empty());
  gui::driver().clear();
  EXPECT_EQ(out.end, RunEnd::finished);
  EXPECT_EQ(out.selected, "P 21/c");
  const std::string listing = orvex_test::read_file(dir / "hkl.lst");
  EXPECT_NE(listing.find("  -->>> Selected space group = P 21/c"), std::string::npos);
  keep_png(dir / "hkl_tool.png");
  keep_png(dir / "panel_p21c.png");
  keep_png(dir / "hkl.lst");
}

TEST(HklProgram, WithoutAReflectionFileNothingHappens) {
  orvex_test::TempFolder dir("hklprogram");
  EXPECT_EQ(run_program({"   ", "x.ins"}, dir.path()).end, RunEnd::usage);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(command_words(3, std::array<char*, 3>{nullptr, const_cast<char*>("a.hkl"), const_cast<char*>("-g")}.data()),
            (std::vector<std::string>{"a.hkl", "-g"}));
  // A project ID of 80 characters names an 84-character reflection file.
  std::string id(80, 'S'), file = id + ".hkl", ins = id + ".ins";
  EXPECT_EQ(command_words(3, std::array<char*, 3>{nullptr, file.data(), ins.data()}.data()),
            (std::vector<std::string>{file, ins}));
}

// hkl started from a shell on a machine without a screen: each way it ends says why, with a status that
// tells success from failure, and a run that would ask on the control panel takes the settings found.
TEST(HklProgram, FromAShellWithoutAScreen) {
  orvex_test::TempFolder dir("hklshell");
  fs::copy_file(orvex_test::structure_file("p21c", "hkl"), dir / "x.hkl");
  fs::copy_file(orvex_test::structure_file("p21c", "res"), dir / "x.ins");
  dir.write("nocell.ins", "TITL none\nHKLF 4\n");
  dir.write("negative.ins", "TITL x\nCELL 0.71073 -7.7 8.7 10.8 90 103 90\n");
  dir.write("garbage.hkl", "not a reflection\n");
  const struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{}, 2, "hkl: no reflection file named; usage: hkl FILE.hkl"},
      {{"x.hkl", "nocell.ins", "-s"}, 1, "CELL card not found in INS file nocell.ins"},
      {{"x.hkl", "negative.ins", "-s"}, 1, "The CELL card of negative.ins (line 2) gives no cell"},
      {{"garbage.hkl", "x.ins", "-s"}, 1, "No reflections could be read from garbage.hkl"},
      {{"x.hkl", "x.ins", "-auto", "-g"}, 0, "No display to show the control panel on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[1]);
    fs::remove(dir / "hkl.lst");
    const orvex_test::ShellRun run = orvex_test::run_from_shell(HKL_PROGRAM, c.args, dir.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(fs::exists(dir / "hkl.lst"), c.status == 0);
  }
  EXPECT_NE(orvex_test::read_file(dir / "hkl.lst").find("  -->>> Selected space group = P 21/c"), std::string::npos);
}

}  // namespace
}  // namespace hkl
