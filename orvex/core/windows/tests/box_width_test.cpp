// A box that names a long path, on the screen of a small laptop (1024 x 768): the path folds after its
// slashes and the box shows every word of it, with no scroll bar to read it sideways. Run on that screen
// in a second run of this test program.
#include "orvex/core/messages.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include "gui/driver.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// 150 characters: a project folder deep in a shared data tree.
const std::string long_path =
    "/data/groups/crystallography/2026/december/students/first-year/sucrose-series/"
    "second-crystal-from-ethanol/orvex-projects-2026/sucrose_v2/sucrose12.hkl";

TEST(BoxWidth, ALongPathShowsWholeOnALaptopScreen) {
  ASSERT_EQ(long_path.size(), 150u);
  if (const char* png = std::getenv("ORVEX_BOX_WIDTH_CHILD")) {
    std::string words;
    int width = 0;
    bool scrolls = false;
    gui::driver().clear();
    gui::driver()
        .wait_for("Orvex Message")
        .expect_unclipped()
        .call([&] {
          QWidget* box = nullptr;
          for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == "Orvex Message") box = top;
          ASSERT_NE(box, nullptr);
          width = box->frameGeometry().width();
          for (auto* area : box->findChildren<QScrollArea*>()) scrolls = scrolls || area->isVisible();
          for (auto* label : box->findChildren<QLabel*>())
            words += QTextDocumentFragment::fromHtml(label->text()).toPlainText().toStdString();
        })
        .grab(png)
        .press("&OK");
    OVXINFOMESSAGE("The reflection file " + long_path + " holds no reflection that can be read.");
    EXPECT_TRUE(gui::driver().take_errors().empty());
    EXPECT_LE(width, 1024);
    EXPECT_FALSE(scrolls);
    // Every character of the path is shown, in order, across the lines it folds into.
    std::string shown;
    for (char c : words)
      if (c != '\n' && c != '\r') shown += c;
    EXPECT_NE(shown.find(long_path), std::string::npos) << words;
    return;
  }
  const orvex_test::TempFolder scratch("orvex-box-width");
  const fs::path& dir = scratch.path();
  const fs::path config = dir / "screen.json";
  std::ofstream(config) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                        << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  const fs::path png = dir / "box.png";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd =
      "ORVEX_BOX_WIDTH_CHILD='" + png.string() + "' QT_QPA_PLATFORM='offscreen:configfile=" + config.string() + "' '" +
      self + "' --gtest_filter=BoxWidth.ALongPathShowsWholeOnALaptopScreen > '" + (dir / "out.txt").string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  const std::string out = orvex_test::read_file(dir / "out.txt");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(png));
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(png))
    fs::copy_file(png, std::string(keep) + "box_width.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace orvex
