// The viewers of the Graphics and Publish menus started with their files (the argument-recording
// program in their place), or their advice when they are not there.
#include "orvex/refine/viewer_launchers.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex/refine/reflection_programs_windows.hpp"
#include "project_folder_fixture.hpp"
#include "recorded_start.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class ViewerLaunchers : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    OVXFILESETUP();
    write(folder_ / "abc.ins", "TITL abc\n");
  }
};

TEST_F(ViewerLaunchers, EllviewAndTheLpsViewerGetTheirFiles) {
  EXTERNAL_PROGRAM_TABLE[program_slot::Ellview] = ORVEX_RECORD_ARGS_PROGRAM;
  PROJECT_STATE.ellview_default_file = "res";  // the .res is named even though only the .ins exists
  RUN_ELLVIEW();
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt"));
  EXPECT_EQ(test::recorded(folder_ / "record.txt"), (std::vector<std::string>{folder_.string(), "abc.res"}));

  fs::remove(folder_ / "record.txt");
  EXTERNAL_PROGRAM_TABLE[program_slot::PostScriptViewer] = ORVEX_RECORD_ARGS_PROGRAM;
  RUN_VIEWLPS();  // PLATON has drawn nothing yet
  EXPECT_TRUE(boxes_.contains("There is no PLATON plot file abc.lps in the project folder.")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
  boxes_.clear();
  write(folder_ / "abc.lps", "%!PS-Adobe-3.0\nshowpage\n");
  RUN_VIEWLPS();
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt"));
  EXPECT_EQ(test::recorded(folder_ / "record.txt"),
            (std::vector<std::string>{folder_.string(), (folder_ / "abc.lps").string()}));
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

TEST_F(ViewerLaunchers, MissingProgramsAndFilesGiveTheirMessagesAndStartNothing) {
  RUN_DIFRAC();
  EXPECT_TRUE(boxes_.contains("Program DIFRAC not available%nlInstall it as ")) << boxes_;
  RUN_WPROCESSOR();
  EXPECT_TRUE(boxes_.contains("as Word processor in the settings%nl(File > SYSTEM > Applications")) << boxes_;
  RUN_POLYVIEW();
  EXPECT_TRUE(boxes_.contains("The program POLYVIEW is not installed, or does not start.")) << boxes_;
  boxes_.clear();
  RUN_VIEWLPS();  // no PostScript viewer: where to set one up
  EXPECT_TRUE(boxes_.contains("No PostScript viewer is set up.")) << boxes_;
  boxes_.clear();
  RUN_ELLVIEW();  // no ellview: its advice before any file is asked for
  EXPECT_TRUE(boxes_.contains("The program Ellview-3 is not installed, or does not start.")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
}

// Without ellview's scene the panel gets the project's model with its ellipsoids; a model without atoms
// is said, and nothing starts.
TEST_F(ViewerLaunchers, Raster3DDrawsTheProjectsModelWithoutEllview) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  PROJECT_STATE.programs_folder = bin.string() + "/";
  RUN_RASTEP();
  EXPECT_TRUE(boxes_.contains("Program RENDERPANEL (the Raster3D panel) not available")) << boxes_;
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "renderpanel");
  boxes_.clear();
  RUN_RASTEP();
  EXPECT_TRUE(boxes_.contains("which holds no atoms yet")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "raster3d.dat"));

  // sucrose's published O1 (sucrose.res), whose Ueq the CIF gives as 0.00733(3): B = 8 pi^2 Ueq = 0.58.
  READPROPERTIESFILE(orvex_test::data_dir().string());
  write(folder_ / "abc.ins",
        "TITL abc\nCELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\nZERR 2 0 0 0 0 0 0\n"
        "LATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 24 44 22\n"
        "O1    3    0.369057    0.539308    0.378322    11.00000    0.00891    0.00643 =\n"
        "         0.00757   -0.00003    0.00378   -0.00028\n"
        "H1    2    0.50000   0.50000   0.30000  11.00000 -1.20000\nHKLF 4\nEND\n");
  boxes_.clear();
  RUN_RASTEP();
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt")) << boxes_;
  const std::string scene = orvex_test::read_file(folder_ / "raster3d.dat");
  EXPECT_NE(scene.find("HETATM    1 O1   RES A   1"), std::string::npos) << scene;
  EXPECT_NE(scene.find("  1.00  0.58           O\n"), std::string::npos) << scene;
  EXPECT_NE(scene.find("ANISOU    1 O1   RES A   1"), std::string::npos) << scene;
  EXPECT_EQ(scene.find("ANISOU    2"), std::string::npos) << scene;  // H1 is isotropic
}

// xdg-open (the recording program under that name) opens only what it is given: the newest file of the kind
// the viewer is for, and only when the desktop has a program for its type.
TEST_F(ViewerLaunchers, AFileOpenerGetsTheNewestFileOfItsKindOrAMessage) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "xdg-open");
  EXTERNAL_PROGRAM_TABLE[program_slot::PostScriptViewer] = (bin / "xdg-open").string();
  EXTERNAL_PROGRAM_TABLE[program_slot::GraphicsViewer] = (bin / "xdg-open").string();
  // A desktop of the test's own: one program set up for PostScript and none for pictures.
  const fs::path config = root_ / "config", data = root_ / "data";
  fs::create_directories(config);
  fs::create_directories(data / "applications");
  write(config / "mimeapps.list", "[Default Applications]\napplication/postscript=orvex-ps.desktop\n");
  write(data / "applications" / "orvex-ps.desktop",
        "[Desktop Entry]\nType=Application\nName=PS\nExec=true %f\nMimeType=application/postscript;\n");
  orvex_test::ScopedEnv config_home("XDG_CONFIG_HOME", config.string());
  orvex_test::ScopedEnv data_home("XDG_DATA_HOME", data.string());
  orvex_test::ScopedEnv data_dirs("XDG_DATA_DIRS", data.string());

  RUN_PSVIEW();
  EXPECT_TRUE(boxes_.contains("There is no PostScript file (*.ps, *.eps) or PDF file in the project folder")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));

  write(folder_ / "old.ps", "%!PS-Adobe-3.0\nshowpage\n");
  write(folder_ / "plot.ps", "%!PS-Adobe-3.0\nshowpage\n");
  fs::last_write_time(folder_ / "old.ps", fs::file_time_type::clock::now() - std::chrono::hours(1));
  boxes_.clear();
  RUN_PSVIEW();
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt")) << boxes_;
  EXPECT_EQ(test::recorded(folder_ / "record.txt"),
            (std::vector<std::string>{folder_.string(), (folder_ / "plot.ps").string()}));
  EXPECT_TRUE(boxes_.empty()) << boxes_;

  // A picture that no program of the desktop opens: said, and nothing starts.
  fs::remove(folder_ / "record.txt");
  // A whole picture (1 x 1 grey): the desktop tells a file's type from its contents.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
      "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b"
      "\x55\x00\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x00\x00"
      "\x02\x00\x01\x48\xaf\xa4\x71\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
      "\x42\x60\x82",
      67);
  write(folder_ / "contour.png", png);
  LAUNCHSYSTEMPROGRAM(7);
  EXPECT_TRUE(boxes_.contains("No program is set up to open contour.png (type image/png)")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
}

TEST_F(ViewerLaunchers, HklAndTwinwriterStartOnTheProjectsFiles) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "hkl");
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "twinwriter");
  PROJECT_STATE.programs_folder = bin.string() + "/";
  write(folder_ / "abc.hkl", "   1   0   0  100.00    1.00\n   0   1   0   90.00    1.00\n");
  write(folder_ / "abc.ins", "TITL abc\nCELL 0.71073 5 6 7 90 95 90\nLATT 7\nSFAC C\nUNIT 4\nEND\n");

  RUN_HKLTOOL(2);  // the project's .ins: no start file of its own
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt"));
  EXPECT_EQ(test::recorded(folder_ / "record.txt"),
            (std::vector<std::string>{folder_.string(), "abc.hkl", "abc.ins", "-s", "-l", "-r", "-g"}));
  EXPECT_FALSE(fs::exists(folder_ / "hkltool.ins"));

  fs::remove(folder_ / "record.txt");
  RUN_HKLF5();
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt"));
  EXPECT_EQ(test::recorded(folder_ / "record.txt"),
            (std::vector<std::string>{folder_.string(), "abc.hkl", "hklf5.hkl"}));
  EXPECT_EQ(orvex_test::read_file(folder_ / "twinwriter.ins"),
            "    5.0000    6.0000    7.0000   90.0000   95.0000   90.0000\n   7\n");

  // A start file that cannot be written starts nothing, and says why.
  fs::remove(folder_ / "record.txt");
  fs::remove(folder_ / "twinwriter.ins");
  fs::create_directory(folder_ / "twinwriter.ins");
  boxes_.clear();
  RUN_HKLF5();
  ASSERT_FALSE(boxes_.empty());
  const std::string said = boxes_.texts().back();  // after the reader's words on the model
  EXPECT_EQ(said.rfind("Cannot write twinwriter.ins: ", 0), 0u) << boxes_;
  EXPECT_NE(said.find(std::strerror(EISDIR)), std::string::npos) << boxes_;
  EXPECT_FALSE(test::wait_for(folder_ / "record.txt"));  // five seconds: nothing was started
}

}  // namespace
}  // namespace orvex
