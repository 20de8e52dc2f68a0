// twinwriter's dialog driven headless: the laws it steps through, the file it writes and the summary.
#include "twinwriter_window.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "other_run.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace twinwriter {
namespace {

namespace fs = std::filesystem;

template <std::size_t N>
std::string text_of(const std::array<char, N>& field) {
  std::string s(field.begin(), field.end());
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class TwinwriterWindow : public testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::ensure_application();
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    dir_.write("twinwriter.ins", "   10.5086   20.9035   20.5072   90.0000   94.1300   90.0000\n   1\n");
    fs::copy_file(orvex_test::structure_file("p21c", "hkl"), dir_ / "p21c.hkl");
  }
  void TearDown() override {
    fs::current_path(previous_);
    gui::driver().clear();
  }
  orvex_test::TempFolder dir_{"twinwin"};
  fs::path previous_;
};

TEST_F(TwinwriterWindow, StartsOnlyWithAReflectionFileAndItsStartFile) {
  Session s;
  EXPECT_FALSE(start_session(s, {}, dir_.path()));
  EXPECT_FALSE(start_session(s, {"  "}, dir_.path()));
  ASSERT_TRUE(start_session(s, {"P21C.HKL"}, dir_.path()));
  EXPECT_EQ(text_of(s.input), "p21c.hkl");
  EXPECT_EQ(text_of(s.output), "hklf5.hkl");
  fs::remove(dir_ / "twinwriter.ins");
  Session t;
  EXPECT_FALSE(start_session(t, {"p21c.hkl", "out.hkl"}, dir_.path()));
}

TEST_F(TwinwriterWindow, InversionTwinAloneWritesAndSummarises) {
  Session s;
  ASSERT_TRUE(start_session(s, {"p21c.hkl", "hklf5.hkl"}, dir_.path()));
  EXPECT_EQ(text_of(s.description), "Inversion (racemic) twin");
  EXPECT_EQ(text_of(s.merit), "0.0000");
  EXPECT_EQ(s.next_law_enabled, 0);
  gui::driver()
      .wait_for("Make HKLF5 File")
      .expect_unclipped()
      .grab(dir_.file("twinwriter.png"))
      .press("&Write HKLF5 File")
      .wait_for("HKLF5 File Output")
      .expect_unclipped()
      .grab(dir_.file("summary.png"))
      .press("&OK")
      .wait_for("Make HKLF5 File")
      .call([] { gui::driver().set_timeout(300); })
      .press("Load next TWIN matrix")  // greyed with the inversion twin alone
      .call([] { gui::driver().set_timeout(10000); })
      .press("&Cancel");
  run_dialog(s);
  const auto errors = gui::driver().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("greyed"), std::string::npos) << errors[0];
  const std::string written = dir_.read("hklf5.hkl");
  // Every reflection of P21/c twinned by inversion overlaps: two lines for each, then the end record.
  const std::string first = "  -1   0   0  323.11   10.61  -2\n   1   0   0  323.11   10.61   1\n";
  EXPECT_EQ(written.substr(0, first.size()), first);
  EXPECT_EQ(written.substr(written.size() - 29), "   0   0   0    0.00    0.00\n");
  if (const char* keep = std::getenv("TWINWRITER_PNG_DIR")) {
    fs::copy_file(dir_ / "twinwriter.png", fs::path(keep) / "twinwriter.png", fs::copy_options::overwrite_existing);
    fs::copy_file(dir_ / "summary.png", fs::path(keep) / "summary.png", fs::copy_options::overwrite_existing);
  }
}

// A reflection file with a blank line among its records: the summary names the files as they are spelled and
// gives the reader's note of the line, folded at its blanks so that the window keeps to the screen with
// nothing cut.
TEST_F(TwinwriterWindow, TheSummaryFoldsItsNotesAndNamesTheFilesAsSpelled) {
  std::string records = dir_.read("p21c.hkl");
  records.insert(records.find('\n') + 1, "\n");
  dir_.write("P21c_Twin.hkl", records);
  Session s;
  ASSERT_TRUE(start_session(s, {"p21c_twin.hkl", "hklf5.hkl"}, dir_.path()));
  std::string png = dir_.file("blank_line.png");
  if (const char* keep = std::getenv("TWINWRITER_PNG_DIR")) png = (fs::path(keep) / "blank_line.png").string();
  std::vector<std::string> labels;
  gui::driver()
      .wait_for("Make HKLF5 File")
      .press("&Write HKLF5 File")
      .wait_for("HKLF5 File Output")
      .expect_unclipped()
      .expect_fits()
      .grab(png)
      .call([&labels] {
        for (QLabel* l : QApplication::activeModalWidget()->findChildren<QLabel*>())
          labels.push_back(l->text().toStdString());
      })
      .press("&OK")
      .wait_for("Make HKLF5 File")
      .press("&Cancel");
  run_dialog(s);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  const auto shown = [&labels](const std::string& text) {
    return std::find(labels.begin(), labels.end(), text) != labels.end();
  };
  EXPECT_TRUE(shown("P21c_Twin.hkl")) << ::testing::PrintToString(labels);
  EXPECT_TRUE(shown("hklf5.hkl")) << ::testing::PrintToString(labels);
  for (const std::string& l : labels) EXPECT_LE(l.size(), 90u) << l;
}

// While another run holds the project folder, the file is not written: the box says who holds it, and the
// dialog stays for another try.
TEST_F(TwinwriterWindow, BesideAnotherRunNothingIsWritten) {
  Session s;
  ASSERT_TRUE(start_session(s, {"p21c.hkl", "hklf5.hkl"}, dir_.path()));
  const orvex::test::OtherRun other(dir_.path());
  ASSERT_TRUE(other.holding());
  const auto before = orvex::test::folder_contents(dir_.path());
  std::string png = dir_.file("refused.png");
  if (const char* keep = std::getenv("TWINWRITER_PNG_DIR")) png = (fs::path(keep) / "refused.png").string();
  gui::driver()
      .wait_for("Make HKLF5 File")
      .press("&Write HKLF5 File")
      .wait_for("HKLF5 File Output")
      .grab(png)
      .press("&OK")
      .wait_for("Make HKLF5 File")
      .press("&Cancel");
  run_dialog(s);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  auto after = orvex::test::folder_contents(dir_.path());
  after.erase(fs::path(png).filename().string());
  EXPECT_EQ(after, before);
}

// A project named with capitals and a long name (orvex32 passes the project's reflection file as it is
// called): the file is read under its own name, and the first pair is the inversion pair of its first
// reflection, as for the lower-case file.
TEST_F(TwinwriterWindow, ReflectionFileNamedWithCapitalsAndBeyond80CharactersIsRead) {
  const std::string name = "Sucrose_" + std::string(80, 'X') + ".hkl";
  fs::rename(dir_ / "p21c.hkl", dir_ / name);
  Session s;
  ASSERT_TRUE(start_session(s, {name, "hklf5.hkl"}, dir_.path()));
  EXPECT_EQ(text_of(s.input), name);
  gui::driver()
      .wait_for("Make HKLF5 File")
      .press("&Write HKLF5 File")
      .wait_for("HKLF5 File Output")
      .press("&OK")
      .wait_for("Make HKLF5 File")
      .press("&Cancel");
  run_dialog(s);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  const std::string first = "  -1   0   0  323.11   10.61  -2\n   1   0   0  323.11   10.61   1\n";
  EXPECT_EQ(dir_.read("hklf5.hkl").substr(0, first.size()), first);
}

TEST_F(TwinwriterWindow, LoadNextStepsThroughTheLawsAndWraps) {
  // Rows in the columns 9-14, 15-23 and 24-32 of PLATON's listing.
  const std::string law =
      " 2-Rotation about ( 1 0 0)\n Det   ( 1.000    0.000    0.000\n"
      "         0.000   -1.000    0.000\n         0.000    0.000   -1.000\n";
  dir_.write("platon.lst", law + law);
  Session s;
  ASSERT_TRUE(start_session(s, {"p21c.hkl"}, dir_.path()));
  EXPECT_EQ(s.next_law_enabled, 1);
  std::vector<std::string> seen;
  const auto keep = [&] { seen.push_back(text_of(s.description) + " " + std::to_string(s.edited[0])); };
  gui::driver()
      .wait_for("Make HKLF5 File")
      .press("Load next TWIN matrix")
      .call(keep)
      .press("Load next TWIN matrix")
      .call(keep)
      .press("Load next TWIN matrix")
      .call(keep)
      .press("&Cancel");
  run_dialog(s);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(seen,
            (std::vector<std::string>{" 2-Rotation about ( 1 0 0) 1.000000", " 2-Rotation about ( 1 0 0) 1.000000",
                                      "Inversion (racemic) twin -1.000000"}));
}

// Started from a shell without a reflection file, or in a folder without twinwriter.ins, it says what it
// needs in one line and ends with status 1; without a screen it shows no dialog that would wait.
TEST(TwinwriterProgram, FromAShellWithoutAScreen) {
  orvex_test::TempFolder dir("twinshell");
  fs::copy_file(orvex_test::structure_file("p21c", "hkl"), dir / "p21c.hkl");
  const struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{}, "twinwriter: no reflection file named; usage: twinwriter FILE.hkl [OUTPUT.hkl]"},
      {{"p21c.hkl"}, "twinwriter: no twinwriter.ins with a cell and a lattice type in "},
  };
  for (const Case& c : cases) {
    const orvex_test::ShellRun run = orvex_test::run_from_shell(TWINWRITER_PROGRAM, c.args, dir.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  }
  dir.write("twinwriter.ins", "   10.5086   20.9035   20.5072   90.0000   94.1300   90.0000\n   1\n");
  const orvex_test::ShellRun run = orvex_test::run_from_shell(TWINWRITER_PROGRAM, {"p21c.hkl"}, dir.path());
  EXPECT_FALSE(run.hung) << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("twinwriter: no display to show the Make HKLF5 File dialog on"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(dir / "hklf5.hkl"));
}

}  // namespace
}  // namespace twinwriter
