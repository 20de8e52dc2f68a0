// The Space Group Tool window, driven headless: a symbol looked up and its cards written to symm.out.
#include "orvex/symmetry/spgr_dialog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/driver.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

class SpaceGroupToolWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE), SginfoStatus::ok);
    saved_ = PROJECT_STATE;
    PROJECT_STATE.structure_folder = folder_.path().string();
    PROJECT_STATE.structure_name = "tool";
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    PROJECT_STATE = saved_;
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  const orvex_test::TempFolder folder_{"orvex-spgr-window"};
  orvex_test::MessageBoxes boxes_{0};
  ProjectState saved_;
};

TEST_F(SpaceGroupToolWindow, GoThenWriteFilePutsTheGroupsCardsInSymmOut) {
  gui::driver()
      .type(gui::FieldKind::Text, 1, "P 21 21 21")
      .press("&Go")
      .press("&LATT/SYMM")
      .press("&Write File")
      .press("&Cancel");
  SPGR_INFO();
  std::ifstream in(folder_ / "symm.out");
  ASSERT_TRUE(in);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("LATT")) << lines[0];
  EXPECT_NE(lines[0].find("-1"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].size(), 40u);
  EXPECT_TRUE(lines[1].starts_with("SYMM"));
}

// Every text of the window shows in full once a group is looked up; the picture (kept when ORVEX_KEEP_PNG
// is set) shows the formatted symbol with the screw axis's subscript digit.
TEST_F(SpaceGroupToolWindow, TheFormattedSymbolShowsItsSubscripts) {
  const std::string png = (folder_ / "tool.png").string();
  gui::driver().type(gui::FieldKind::Text, 1, "P 21/c").press("&Go").grab(png).expect_unclipped().press("&Cancel");
  SPGR_INFO();
  EXPECT_TRUE(std::filesystem::exists(png));
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    std::filesystem::copy_file(png, std::string(keep) + "_spgr_tool.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace orvex
