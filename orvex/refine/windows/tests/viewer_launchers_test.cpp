// The viewers of the Graphics and Publish menus started with their files (the argument-recording
// program in their place), or their advice when they are not there.
#include "orvex/refine/viewer_launchers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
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
  write(folder_ / "abc.lps", "%!PS\n");
  RUN_VIEWLPS();
  ASSERT_TRUE(test::wait_for(folder_ / "record.txt"));
  EXPECT_EQ(test::recorded(folder_ / "record.txt"),
            (std::vector<std::string>{folder_.string(), (folder_ / "abc.lps").string()}));
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

TEST_F(ViewerLaunchers, MissingProgramsAndFilesGiveTheirMessagesAndStartNothing) {
  RUN_DIFRAC();
  EXPECT_TRUE(boxes_.has("Program DIFRAC not available")) << boxes_;
  RUN_WPROCESSOR();
  EXPECT_TRUE(boxes_.contains("labelled WordProcessorExecutable points to the right")) << boxes_;
  RUN_POLYVIEW();
  EXPECT_TRUE(boxes_.contains("The program POLYVIEW for Windows is obtainable from:")) << boxes_;
  boxes_.clear();
  RUN_RASTEP();
  ASSERT_EQ(boxes_.count('F'), 1u) << boxes_;
  EXPECT_NE(boxes_.front().text.find("ELLVIEW3"), std::string::npos) << boxes_;
  // The PLATON plot: first its file, then the viewer, each missing one said and nothing started.
  boxes_.clear();
  RUN_VIEWLPS();
  EXPECT_TRUE(boxes_.has("There is no PLATON plot file abc.lps in the structure folder.")) << boxes_;
  boxes_.clear();
  write(folder_ / "abc.lps", "%!PS\n");
  RUN_VIEWLPS();
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  const std::string advice = boxes_.front().text;
  boxes_.clear();
  RUN_PSVIEW();  // the same advice as the PostScript viewer's own item
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(boxes_.front().text, advice);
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
  EXPECT_EQ(test::recorded(folder_ / "record.txt"), (std::vector<std::string>{folder_.string(), "abc.hkl", "hklf5.hkl"}));
  EXPECT_EQ(orvex_test::read_file(folder_ / "twinwriter.ins"),
            "    5.0000    6.0000    7.0000   90.0000   95.0000   90.0000\n   7\n");

  // An instruction file without a cell: said, and twinwriter is not started.
  fs::remove(folder_ / "record.txt");
  write(folder_ / "abc.ins", "TITL abc\nLATT 7\nSFAC C\nUNIT 4\nEND\n");
  boxes_.clear();
  RUN_HKLF5();
  EXPECT_TRUE(boxes_.has("abc.ins has no CELL card:%nlthe cell is missing, and the HKLF 5 file needs it.")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
}

}  // namespace
}  // namespace orvex
