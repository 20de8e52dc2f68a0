#include "orvex/core/help_pages.hpp"
#include "project_folder_fixture.hpp"
#include "orvex_test/test_data.hpp"

#include "gui/driver.hpp"
#include "gui/winio.hpp"

#include <algorithm>

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

class HelpPages : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    file_ = (root_ / "general.inf").string();
    std::string text =
        "lines before the first topic\n"
        "HEADER=First\r\n"
        "f1\r\n"
        "  f2 indented\r\n"
        "HEADER=   Spaced Topic   \n"
        "s1\n"
        "ENDFILE\n"
        "after the end mark\n"
        "HEADER=\n"
        "under a blank name\n"
        "HEADER=Long\n";
    for (int k = 1; k <= 25; ++k) text += "line " + std::to_string(k) + "\n";
    text += "HEADER=Wide\n" + std::string(100, 'w') + "\n";
    text += "HEADER=Last\nl1\nl2";
    write(file_, text);
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    gui::driver().clear();
    ProjectFolder::TearDown();
  }
  std::string file_;
};

std::vector<std::string> numbered(int n) {
  std::vector<std::string> lines;
  for (int k = 1; k <= n; ++k) lines.push_back("line " + std::to_string(k));
  return lines;
}

TEST_F(HelpPages, TopicsAreFoundAndEndWhereTheFileSays) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* topic;
    std::size_t length, most;
    Lines page;
  } cases[] = {
      {"First", 80, 20, {"f1", "  f2 indented"}},
      {"First   ", 80, 20, {"f1", "  f2 indented"}},  // trailing blanks of the topic do not count
      {"first", 80, 20, {}},                          // names compare case-sensitively
      {"Spaced Topic", 80, 20, {"s1"}},               // blanks round the name are not part of it
      {"Last", 80, 20, {"l1", "l2"}},                 // runs to the end of a file without ENDFILE
      {"Long", 80, 20, numbered(20)},
      {"Long", 255, 40, numbered(25)},
      {"Wide", 80, 20, {std::string(80, 'w')}},
      {"Wide", 255, 40, {std::string(100, 'w')}},
      {"Missing", 80, 20, {}},
      {"", 80, 20, {}},
      {"lines before the first topic", 80, 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    EXPECT_EQ(read_help_page(file_, c.topic, c.length, c.most), c.page);
  }
  EXPECT_TRUE(read_help_page((root_ / "none.inf").string(), "First", 80, 20).empty());
}

// How many text fields of the width the recorded window holds, and whether it holds the format.
int fields(const gui::Recorder& r, int width) {
  return static_cast<int>(std::count_if(r.formats().begin(), r.formats().end(), [&](const gui::RecordedFormat& f) {
    return f.format == "%" + std::to_string(width) + "st&";
  }));
}

TEST_F(HelpPages, LinesAreSetInFieldsSizedByTheLongestLine) {
  struct Case {
    const char* topic;
    bool choice;
    int width, count;
  } cases[] = {
      // "  f2 indented" is 13 characters: 0.75 x 13 = 9.75 and 0.58 x 13 = 7.54.
      {"First", false, 10, 2},
      {"First", true, 8, 2},
      // "line 25" is 7 characters: 0.75 x 7 = 5.25, 0.58 x 7 = 4.06; 20 lines in the plain page, all 25 in the dialog.
      {"Long", false, 5, 20},
      {"Long", true, 4, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.topic) + (c.choice ? " with choices" : ""));
    gui::Recorder rec(2);
    if (c.choice) {
      EXPECT_EQ(OVXINFOPAGE1(file_, c.topic, 0, 0), 2);
    } else {
      OVXINFOPAGE(file_, c.topic, 0, 0);
    }
    EXPECT_EQ(fields(rec, c.width), c.count);
  }
}

TEST_F(HelpPages, PagesShowAndAnswerWithTheButtonPressed) {
  // Nothing to show: no window, and the cancel answer.
  EXPECT_EQ(OVXINFOPAGE1(file_, "Missing", 0, 0), 4);
  OVXINFOPAGE(file_, "Missing", 0, 0);

  const fs::path page = root_ / "page.png", page1 = root_ / "page1.png";
  gui::driver().grab(page.string()).press("&OK");
  OVXINFOPAGE(file_, "First", 0, 0);
  gui::driver().grab(page1.string()).press("&Overlap");
  EXPECT_EQ(OVXINFOPAGE1(file_, "Long", 40, 30), 3);
  gui::driver().press("&Select");
  EXPECT_EQ(OVXINFOPAGE1(file_, "First", 0, 0), 1);
  gui::driver().close();
  EXPECT_EQ(OVXINFOPAGE1(file_, "First", 0, 0), 0);
  EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(page));
  EXPECT_TRUE(fs::exists(page1));
  // ORVEX_KEEP_PNG names a folder to keep the pictures in, for a look at the pages.
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) {
    fs::copy_file(page, fs::path(keep) / "info_page.png", fs::copy_options::overwrite_existing);
    fs::copy_file(page1, fs::path(keep) / "info_page1.png", fs::copy_options::overwrite_existing);
  }
}

TEST_F(HelpPages, InstalledTopicsFitTheirWindows) {
  PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
  const std::string file = general_info_file();
  EXPECT_EQ(file, PROJECT_STATE.system_files_folder + "help/general.inf");
  for (const char* topic : {"Using CRYSTALS from Orvex", "About PSI_SCAN", "About TWINDEX-1.0"}) {
    SCOPED_TRACE(topic);
    const auto whole = read_help_page(file, topic, 1000, 1000);
    EXPECT_GE(whole.size(), 3u);
    EXPECT_LE(whole.size(), 20u);  // the plain page shows at most 20 lines of 80 characters
    for (const auto& line : whole) EXPECT_LE(line.size(), 80u) << line;
  }
}

}  // namespace
}  // namespace orvex
