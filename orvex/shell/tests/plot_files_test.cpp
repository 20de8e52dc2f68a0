/*
 * Checks how plot files in the project folder are listed, how viewer options are read from a
 * definition file, which command each kind of file leads to, and what the dialog starts or
 * reports. Tests put files in folder_, fill slots of EXTERNAL_PROGRAM_TABLE, and then look at the
 * returned command, at the messages in boxes_ or at record.txt. Where a viewer is really started,
 * a recording program takes its place and its output is read back. Dialog input has to be given to
 * the GUI driver before ORVEXPLOT() is called.
 */
#include "orvex/shell/plot_files.hpp"
#include "orvex/core/project_state.hpp"
#include "project_folder_fixture.hpp"

#include "gui/driver.hpp"

#include <chrono>
#include <thread>

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

const std::string recorder = ORVEX_RECORD_ARGS_PROGRAM;

class PlotFiles : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    fs::create_directories(root_ / "sys");
    // The folder is kept as a string ending in a slash; plot_definition_file() is expected to
    // yield it with pld.def appended and no doubled slash.
    PROJECT_STATE.system_files_folder = (root_ / "sys").string() + "/";
    // The driver is reached through a global accessor, so it is cleared before and after each test
    // to keep leftover input out of the next one.
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    gui::driver().clear();
    ProjectFolder::TearDown();
  }
  void touch(const std::string& name) { write(folder_ / name, "x"); }

  // The arguments the recording program was started with (after its working folder), once it has run.
  std::vector<std::string> recorded() {
    const fs::path file = folder_ / "record.txt";
    // The started program runs on its own, so its file is polled for, at most 500 times 10 ms,
    // about 5 s. If it never appears, the stream fails to open and an empty vector comes back,
    // which fails the comparison instead of hanging.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> out;
    std::ifstream in(file);
    // Only the first colon splits a line, so "a:b:c" gives "b:c". Without a colon, find() returns
    // npos, adding 1 wraps to 0, and the whole line is kept.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(':') + 1));
    return out;
  }
};

TEST_F(PlotFiles, ListedPatternByPatternWithWholeNames) {
  for (const char* name : {"b.ps", "a.png", "c.hpg", "projectfigure1.ps", "Z.EPS", "notes.txt", "scene.pov"})
    touch(name);
  // Order follows the patterns first, then the name: HPGL, PostScript, POV-Ray, images. Z.EPS is
  // matched despite its capitals, and notes.txt is left out.
  EXPECT_EQ(plot_file_list(),
            (std::vector<std::string>{"c.hpg", "b.ps", "projectfigure1.ps", "Z.EPS", "scene.pov", "a.png"}));
}

TEST_F(PlotFiles, AFullListSearchesNoFurtherPattern) {
  // One file more than the limit of 100. Counting from 1000 keeps the numbers at four digits, so
  // name order equals number order and plot1100.hpg is the one dropped.
  for (int k = 0; k < 101; ++k) touch("plot" + std::to_string(1000 + k) + ".hpg");
  touch("fig.ps");
  touch("pic.bmp");
  const auto files = plot_file_list();
  ASSERT_EQ(files.size(), 100u);
  EXPECT_EQ(files.front(), "plot1000.hpg");
  EXPECT_EQ(files.back(), "plot1099.hpg");
}

TEST_F(PlotFiles, DefinitionFileReplacesOptionsInOrder) {
  const PlotOptions defaults;
  const fs::path def = root_ / "sys" / "pld.def";
  EXPECT_EQ(plot_definition_file(), def.string());

  PlotOptions options;
  EXPECT_TRUE(read_plot_definitions(def.string(), options));  // no file: the defaults stay
  EXPECT_EQ(options.plot, defaults.plot);

  // Comment and blank lines take no position, so the fourth line fills the first option and the
  // other two keep their defaults.
  write(def, "# HPGL viewer options\n\n#  plot first\n/NEW /PLOT\n");
  EXPECT_TRUE(read_plot_definitions(def.string(), options));
  EXPECT_EQ(options.plot, "/NEW /PLOT");
  EXPECT_EQ(options.preview, defaults.preview);
  EXPECT_EQ(options.hpgl_to_ps, defaults.hpgl_to_ps);

  options = {};
  // Covers CRLF endings, a comment between options, an overlong line and a fourth option line that
  // must not displace the first three.
  write(def, "/P1\r\n/P2\r\n# c\n/P3 " + std::string(100, 'x') + "\n/P4\n");
  EXPECT_TRUE(read_plot_definitions(def.string(), options));
  EXPECT_EQ(options.plot, "/P1");
  EXPECT_EQ(options.preview, "/P2");
  // "/P3 " takes 4 of the 80 characters, leaving room for 76 of the 100 x's.
  EXPECT_EQ(options.hpgl_to_ps, "/P3 " + std::string(76, 'x'));  // lines are read as 80 characters

  fs::remove(def);
  // A folder at that path exists but cannot be read as a file, which must count as a failure,
  // unlike a missing file.
  fs::create_directories(def);
  EXPECT_FALSE(read_plot_definitions(def.string(), options));
}

TEST_F(PlotFiles, EachKindGoesToItsProgramWithTheFileAsOneArgument) {
  EXTERNAL_PROGRAM_TABLE[program_slot::PostScriptViewer] = recorder;
  EXTERNAL_PROGRAM_TABLE[program_slot::HpglViewer] = recorder;
  EXTERNAL_PROGRAM_TABLE[program_slot::PovRay] = recorder;
  // A slot may hold a quoted program followed by its own arguments; these come before the file
  // name.
  EXTERNAL_PROGRAM_TABLE[program_slot::GraphicsViewer] = "\"" + recorder + "\" --zoom 2";
  PlotOptions options;
  using Args = std::vector<std::string>;
  // In these rows the button changes the arguments only for HPGL files.
  struct Case {
    const char* file;
    int button;
    Args arguments;
  } cases[] = {
      {"fig1.ps", plot_button::plot, {"fig1.ps"}},
      {"projectfigure1.ps", plot_button::preview, {"projectfigure1.ps"}},
      {"Thermal Plot.EPS", plot_button::hpgl_to_ps, {"Thermal Plot.EPS"}},
      {"plot.hpg", plot_button::preview, {"plot.hpg", "/CKCMGRYCKB", "/LB", "/O1"}},
      {"plot.hgl", plot_button::plot, {"plot.hgl", "/FL", "/WB", "/AO0,0", "/MF0.95", "/O1", "/LF7.60,10.87", "/DW"}},
      {"plot.hpg",
       plot_button::hpgl_to_ps,
       {"plot.hpg", "/CKCMGRYCKB", "/LF7.60,10.87", "/O1", "/FS", "/WC", "/Dexport01.ps"}},
      {"scene.pov", plot_button::plot, {"+D", "+W800", "+H600", "+Iscene.pov"}},
      {"pic.bmp", plot_button::hpgl_to_ps, {"--zoom", "2", "pic.bmp"}},
      {"my pic.png", plot_button::preview, {"--zoom", "2", "my pic.png"}},
      {"-sOutputFile=x.ps", plot_button::plot, {"./-sOutputFile=x.ps"}},  // a name is never an option
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto command = plot_command(c.file, c.button, options);
    // Stops the test before an empty command is dereferenced below.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, recorder);
    EXPECT_EQ(command->arguments, c.arguments);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PlotFiles, MissingProgramsStartNothing) {
  const PlotOptions options;
  const std::string missing = (root_ / "no-such-viewer").string();
  // A blank slot and a path to a program that does not exist must give the same messages.
  for (const std::string& slot : {std::string(), missing}) {
    EXTERNAL_PROGRAM_TABLE[program_slot::PostScriptViewer] = slot;
    EXTERNAL_PROGRAM_TABLE[program_slot::HpglViewer] = slot;
    boxes_.clear();
    EXPECT_FALSE(plot_command("fig.eps", plot_button::plot, options));
    EXPECT_FALSE(plot_command("fig.hpg", plot_button::plot, options));
    ASSERT_EQ(boxes_.size(), 2u);
    // rfind() with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(boxes_[0].text.rfind("No PostScript viewer is set up. Install one (Evince, Okular or gv;", 0), 0u);
    EXPECT_NE(boxes_[0].text.find("as PostScript Viewer in the settings (File > SYSTEM > Applications)"),
              std::string::npos);
    EXPECT_EQ(boxes_[1].text,
              "Program HPGL Viewer not available%nlInstall it, or enter the program to use in the "
              "settings%nl(File > SYSTEM > Applications).");
  }
  // Blank POV-Ray and graphics-viewer slots: nothing, and nothing said.
  boxes_.clear();
  EXPECT_FALSE(plot_command("scene.pov", plot_button::plot, options));
  EXPECT_FALSE(plot_command("pic.gif", plot_button::plot, options));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PlotFiles, ChosenFileStartsItsViewer) {
  touch("fig1.ps");
  touch("projectfigure1.ps");
  EXTERNAL_PROGRAM_TABLE[program_slot::PostScriptViewer] = recorder;
  // The list holds fig1.ps and then projectfigure1.ps; the second is the one expected in the
  // record.
  gui::driver().select(1, 2).press("&Preview");
  ORVEXPLOT();
  EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{});
  EXPECT_EQ(recorded(), (std::vector<std::string>{folder_.string(), "projectfigure1.ps"}));
  EXPECT_TRUE(boxes_.empty());

  // Cancel and the close box start nothing.
  fs::remove(folder_ / "record.txt");
  gui::driver().press("&Cancel");
  ORVEXPLOT();
  gui::driver().close();
  ORVEXPLOT();
  // A wrongly started program would need a moment to write its record, hence the pause. The
  // earlier record was deleted, so a file found here could come only from these two calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
}

TEST_F(PlotFiles, NothingToShowOrAnUnreadableDefinitionFileSaySo) {
  ORVEXPLOT();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  EXPECT_EQ(boxes_[0].text, "No plotfiles were found");

  touch("plot.hpg");
  // With a working viewer set, the unreadable definition file is the only thing left to prevent
  // the start.
  EXTERNAL_PROGRAM_TABLE[program_slot::HpglViewer] = recorder;
  fs::create_directories(root_ / "sys" / "pld.def");
  boxes_.clear();
  gui::driver().press("Pl&ot");
  ORVEXPLOT();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'E');
  EXPECT_EQ(boxes_[0].text, "Error reading the definition file:%nl" + (root_ / "sys" / "pld.def").string());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
}

}  // namespace
}  // namespace orvex
