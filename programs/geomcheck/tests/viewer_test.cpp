// The "Mogul results" window run headless: the first bond and angle shown at start with their
// Z-scores, a bond without hits, the summary window, "Examine in Mogul ..." writing mogul_view.ins and
// starting the Mogul of the settings (the stand-in that records its arguments), and every text in
// full. With ORVEX_KEEP_PNG set the windows are kept as pictures.
#include "viewer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"

// Qt last: its keywords would rename members of the headers above.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

namespace geomcheck {
namespace {

namespace fs = std::filesystem;

// Bond 1: 1.50 against 1.40 +- 0.05 (Z 2.0000); bond 2 without hits. Angle 1: 111.0 against 109.5
// +- 1.0 (Z 1.5000). One torsion of -65 with 12 hits in 60-70 degrees.
const char* results =
    "BOND 11 12 1.50 x C1 C2\nSTATS 25 1.40 1.30 1.60 1.41 0.05 1.45 1.35\nBOND 12 13 1.20 x C2 O3\nNOHITS\n"
    "ANGLE 11 12 13 111.0 x C1 C2 O3\nSTATS 30 109.5 105.0 114.0 109.4 1.0 110.2 108.8\n"
    "TORSION 11 12 13 14 -65.0 x C1 C2 O3 C4\nSTATS 12\n"
    "DISTRIBUTION 10 0 180 18 x 0 0 0 0 0 0 12 0 0 0 0 0 0 0 0 0 0 0\n";

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    std::ofstream(folder_ / "mogul.out") << results;
    fs::create_directories(folder_ / "home");
    fs::current_path(folder_.path());
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    fs::current_path(old_);
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  static gui::Driver& shown(const std::string& caption, const std::string& name) {
    gui::Driver& d = gui::driver().wait_for(caption).expect_unclipped();
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) d.grab(std::string(keep) + "_" + name + ".png");
    return d;
  }
  // The suite's stand-in for the outside programs under Mogul's name, named in orvex.ini as slot 27: it
  // records its folder and arguments in mogul-args.txt.
  void install_mogul() {
    fs::create_symlink(GEOMCHECK_MOGUL_STANDIN, folder_ / "home" / "mogul");
    std::ofstream(folder_ / "home" / "orvex.ini")
        << "[Executables]\nSysExec(27)=" << (folder_ / "home" / "mogul").string() << "   \n";
  }
  std::string read(const std::string& name) {
    std::ifstream in(folder_ / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  orvex_test::TempFolder folder_;
  fs::path old_;
};

TEST_F(Viewer, FirstEntriesSummaryAndExamine) {
  install_mogul();
  orvex_test::ScopedEnv home("ORVEXDIR", (folder_ / "home").string());
  orvex_test::ScopedEnv path("PATH", "/nonexistent");
  EXPECT_EQ(GETMOGULLOCATIONQ(), (folder_ / "home" / "mogul").string());
  shown("Mogul results", "geomcheck")
      .expect(gui::FieldKind::Text, 1, "25")
      .expect(gui::FieldKind::Text, 9, "2.0000")
      .expect(gui::FieldKind::Text, 18, "1.5000");
  gui::driver().press("&Summary Statistics");
  shown("Summary Statistics", "geomcheck_summary").press("&OK");
  gui::driver().wait_for("Mogul results").select(1, 2).expect(gui::FieldKind::Text, 1, "no hits").select(1, 1);
  gui::driver().press("Examine in Mogul ...").pause(200).press("&Dismiss");
  EXPECT_EQ(GEOMCHECK(), 0);
  EXPECT_EQ(read("mogul_view.ins"),
            "# MOGUL instruction file written by Orvex\nMOGUL MOLECULE FILE mogul.res\nMOGUL OUTPUT FILE "
            "mogul_view.out\nMOGUL GUI OPEN \nBOND 11      12      \n");
  for (int i = 0; i < 100 && !fs::exists(folder_ / "mogul-args.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string cwd = folder_.path().string();
  EXPECT_EQ(read("mogul-args.txt"), std::to_string(cwd.size()) + ":" + cwd + "\n4:-ins\n14:mogul_view.ins\n");
}

// The left edges of the window's fields, each once.
std::set<int> field_columns(QWidget* window) {
  std::set<int> columns;
  for (QLineEdit* field : window->findChildren<QLineEdit*>()) columns.insert(field->mapTo(window, QPoint(0, 0)).x());
  return columns;
}

// How many pixels high the numbers under the histogram's x axis stand: the rows of ink below the axis, the
// lowest row that is dark for most of the picture's width.
int axis_number_height(const QImage& picture) {
  const auto dark = [&](int x, int y) { return qGray(picture.pixel(x, y)) < 128; };
  int axis = -1;
  for (int y = picture.height() - 1; y >= 0 && axis < 0; --y) {
    int n = 0;
    for (int x = 0; x < picture.width(); ++x) n += dark(x, y) ? 1 : 0;
    if (n > picture.width() / 2) axis = y;
  }
  int first = -1, last = -1;
  for (int y = axis + 2; axis >= 0 && y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (dark(x, y)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

// The statistics stand in one column in each panel, the quartiles too, and the numbers of the histogram's
// axes stand as high as the digits of the window's own text.
TEST_F(Viewer, FieldsInLineAndTheHistogramsNumbersReadable) {
  orvex_test::ScopedEnv path("PATH", "/nonexistent");
  std::set<int> columns;
  int numbers = 0;
  gui::driver()
      .wait_for("Mogul results")
      .pause(300)
      .call([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "Mogul results") columns = field_columns(w);
        QWidget* region = gui::region_widget(1);
        ASSERT_NE(region, nullptr);
        numbers = axis_number_height(region->grab().toImage());
      })
      .press("&Dismiss");
  EXPECT_EQ(GEOMCHECK(), 0);
  EXPECT_EQ(columns.size(), 2u) << "the fields of the bonds and the angles stand in " << columns.size() << " columns";
  const int digits = QFontMetrics(QApplication::font()).tightBoundingRect("0123456789").height();
  EXPECT_GE(numbers, digits * 4 / 5) << "the axis numbers stand " << numbers << " pixels high, the window's digits "
                                     << digits;
}

TEST_F(Viewer, WithoutMogulTheAdviceComesAndTheScriptIsWritten) {
  orvex_test::ScopedEnv home("ORVEXDIR", (folder_ / "home").string());
  orvex_test::ScopedEnv path("PATH", "/nonexistent");
  orvex_test::ScopedEnv messages("ORVEX_HEADLESS_MESSAGES", std::nullopt);
  gui::driver().wait_for("Mogul results").press("Examine in Mogul ...");
  gui::driver().wait_for("Orvex Message").press("OK");
  gui::driver().wait_for("Mogul results").press("&Dismiss");
  EXPECT_EQ(GEOMCHECK(), 0);
  EXPECT_TRUE(fs::exists(folder_ / "mogul_view.ins"));
}

TEST_F(Viewer, NoResultsFileNoWindow) {
  fs::remove(folder_ / "mogul.out");
  EXPECT_EQ(GEOMCHECK(), 1);
}

// A file that is no Mogul output is said in a box, and no empty window follows; one cut short is said
// before the window shows what came before the cut.
TEST_F(Viewer, FaultsOfTheFileAreSaid) {
  std::ofstream(folder_ / "mogul.out") << "<html>\ngarbage\n";
  gui::driver().wait_for("Orvex Message").press("OK");
  EXPECT_EQ(GEOMCHECK(), 1);
  std::ofstream(folder_ / "mogul.out") << std::string(results) + "BOND 1 2\n";
  gui::driver().wait_for("Orvex Message").press("OK").wait_for("Mogul results").expect(gui::FieldKind::Text, 1, "25");
  gui::driver().press("&Dismiss");
  EXPECT_EQ(GEOMCHECK(), 0);
}

// geomcheck started from a shell without a screen: what it needs, what is wrong with mogul.out, and no
// window that waits for a click nobody can give.
TEST(GeomcheckProgram, FromAShellWithoutAScreen) {
  orvex_test::TempFolder dir("geomshell");
  const struct Case {
    std::string mogul_out;  // none when empty
    int status;
    const char* said;
  } cases[] = {
      {"", 1, "geomcheck: no mogul.out in "},
      {"<html>\ngarbage\n", 1, "geomcheck: mogul.out holds no bond, angle or torsion that can be read"},
      {std::string(results) + "BOND 1 2\n", 0, "geomcheck: mogul.out line 10 does not read as a Mogul result"},
      {results, 0, "geomcheck: no display to show the results on (2 bonds, 1 angles, 1 torsions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    fs::remove(dir / "mogul.out");
    if (!c.mogul_out.empty()) dir.write("mogul.out", c.mogul_out);
    const orvex_test::ShellRun run = orvex_test::run_from_shell(GEOMCHECK_PROGRAM, {}, dir.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace geomcheck
