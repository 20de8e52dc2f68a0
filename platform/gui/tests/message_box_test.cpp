#include "gui/message_box.hpp"

#include "gui/app.hpp"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string P = "<p style=\"margin:0;white-space:pre\">";
const std::string PC = "<p align=\"center\" style=\"margin:0;white-space:pre\">";
const std::string E = "</p>";

struct CodedCase {
  const char* name;
  const char* coded;
  const char* plain;
  std::string html;
};

void PrintTo(const CodedCase& c, std::ostream* os) { *os << c.name; }

class CodedTextTest : public ::testing::TestWithParam<CodedCase> {};

TEST_P(CodedTextTest, RendersCodes) {
  const CodedCase& c = GetParam();
  EXPECT_EQ(gui::coded_text_to_plain(c.coded), c.plain);
  EXPECT_EQ(gui::coded_text_to_html(c.coded), c.html);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CodedTextTest,
    ::testing::Values(
        CodedCase{"new_line", "One%nlTwo", "One\nTwo", P + "One" + E + P + "Two" + E},
        CodedCase{"two_new_lines", "A%2nlB", "A\n\nB", P + "A" + E + P + "&nbsp;" + E + P + "B" + E},
        CodedCase{"centred_line", "see%nl%cnhttp://host/faq%2nlStop.", "see\nhttp://host/faq\n\nStop.",
                  P + "see" + E + PC + "http://host/faq" + E + P + "&nbsp;" + E + P + "Stop." + E},
        CodedCase{"text_colour", "%tc[red]Stop%tc[blue] now", "Stop now",
                  P + "<span style=\"color:#ff0000\">Stop</span><span style=\"color:#0000ff\"> now</span>" + E},
        CodedCase{"html_escaping", "a < b & c > \"d\"", "a < b & c > \"d\"",
                  P + "a &lt; b &amp; c &gt; &quot;d&quot;" + E},
        CodedCase{"bold_on_off", "%bfBold%`bf plain", "Bold plain",
                  P + "<span style=\"font-weight:bold\">Bold</span> plain" + E},
        CodedCase{"font_family", "%fn[Courier New]x  y", "x  y",
                  P + "<span style=\"font-family:'Courier New'\">x  y</span>" + E},
        CodedCase{"other_codes_dropped", "%ts[1.5]x%ob[invisible]y%cb%2si", "xy", P + "xy" + E},
        CodedCase{"percent_signs", "50% done, 100%%", "50% done, 100%", P + "50% done, 100%" + E},
        CodedCase{"form_feed", "***** WARNING ******%ffThe E-statistics", "***** WARNING ******\nThe E-statistics",
                  P + "***** WARNING ******" + E + P + "The E-statistics" + E},
        CodedCase{"form_feed_at_start", "%ffTop", "Top", P + "Top" + E},
        CodedCase{"unknown_colour", "x%tc[no such colour]y", "xy", P + "xy" + E},
        CodedCase{"newline_character", "line one\nline two", "line one\nline two",
                  P + "line one" + E + P + "line two" + E},
        CodedCase{"empty_text", "", "", P + "&nbsp;" + E}));

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("ORVEX_HEADLESS_MESSAGES");
    gui::ensure_application();
  }
  void TearDown() override { unsetenv("ORVEX_HEADLESS_MESSAGES"); }
};

// Runs `act` on the modal box once it is shown.
void when_shown(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    act(box);
  });
}

QPushButton* button(QWidget* box, const QString& text) {
  for (QPushButton* b : box->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

TEST_F(MessageBoxTest, PressedButtonGivesItsOrdinal) {
  const struct {
    gui::Buttons buttons;
    const char* press;
    int expected;
  } cases[] = {
      {gui::Buttons::ok, "&OK", 1},
      {gui::Buttons::ok_cancel, "&Cancel", 2},
      {gui::Buttons::yes_no, "&No", 2},
      {gui::Buttons::yes_no_cancel, "&Yes", 1},
      {gui::Buttons::yes_no_cancel, "&No", 2},
      {gui::Buttons::yes_no_cancel, "&Cancel", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    when_shown([press = QString(c.press)](QWidget* box) {
      QPushButton* b = button(box, press);
      ASSERT_NE(b, nullptr);
      b->click();
    });
    EXPECT_EQ(gui::message_box("Orvex Message", "Proceed ?", gui::Icon::question, c.buttons), c.expected);
  }
}

TEST_F(MessageBoxTest, ClosedOtherwiseGivesZero) {
  when_shown([](QWidget* box) { box->close(); });
  EXPECT_EQ(gui::message_box("Orvex Message", "Proceed ?", gui::Icon::question, gui::Buttons::yes_no_cancel), 0);
}

TEST_F(MessageBoxTest, BoxShowsCaptionTextIconAndDefaultButton) {
  gui::MessageBoxOptions options;
  options.default_button = 3;
  options.text_colour = "blue";
  QString title, html;
  bool has_icon = false;
  QString default_text;
  QColor colour;
  when_shown([&](QWidget* box) {
    title = box->windowTitle();
    auto* label = box->findChild<QLabel*>("message_text");
    ASSERT_NE(label, nullptr);
    html = label->text();
    colour = label->palette().color(QPalette::WindowText);
    has_icon = box->findChild<QLabel*>("message_icon") != nullptr;
    for (QPushButton* b : box->findChildren<QPushButton*>())
      if (b->isDefault()) default_text = b->text();
    static_cast<QDialog*>(box)->reject();
  });
  EXPECT_EQ(gui::message_box("Orvex Message", "x < y%nl%cnok", gui::Icon::error, gui::Buttons::yes_no_cancel, options),
            0);
  EXPECT_EQ(title, "Orvex Message");
  EXPECT_TRUE(html.contains("X &lt; y"));  // a box begins with a capital
  EXPECT_TRUE(html.contains("align=\"center\""));
  EXPECT_TRUE(has_icon);
  EXPECT_EQ(default_text, "&Cancel");
  EXPECT_EQ(colour, QColor(0, 0, 255));
}

TEST_F(MessageBoxTest, CustomButtons) {
  when_shown([](QWidget* box) { button(box, "Use &RES File")->click(); });
  EXPECT_EQ(gui::message_box("Orvex Message", "Both an INS and a RES file were found.", gui::Icon::information,
                             std::vector<std::string>{"Use &INS File", "Use &RES File", "&Cancel"}),
            2);
}

// Long lines fold at their blanks; a path longer than the line (150 characters, no blank) folds after its
// slashes, so that no box scrolls sideways for it: each of its lines ends with "/", none is longer than the
// box's line, and the lines put back together give the path; the lines already parted keep their breaks.
TEST(FoldedText, APathFoldsAfterItsSlashes) {
  std::string path = "/home/user/structures";
  while (path.size() < 150) path += "/folder_name_for_testing_paths";
  path = path.substr(0, 150);
  const std::string text =
      "RHOSCOPE shows the map file that FOURIER MAP writes (four001.mpf ...), and there is none "
      "in " +
      path + ".%nlPlease run Maps > FOURIER MAP first.";
  const std::string folded = gui::folded_text(text);
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = folded.find("%nl", start);
    lines.push_back(folded.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 3;
  }
  ASSERT_GE(lines.size(), 4u) << folded;
  EXPECT_EQ(lines.front(), "RHOSCOPE shows the map file that FOURIER MAP writes (four001.mpf ...), and there is none");
  EXPECT_EQ(lines.back(), "Please run Maps > FOURIER MAP first.");
  std::string rest;
  for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
    EXPECT_LE(lines[k].size(), gui::box_line_width) << lines[k];
    if (k + 2 < lines.size()) {
      EXPECT_EQ(lines[k].back(), '/') << lines[k];
    }
    rest += lines[k];
  }
  EXPECT_EQ(rest, "in " + path + ".");
  EXPECT_EQ(gui::folded_text("short%nlline\nparted"), "short%nlline\nparted");
  // Folding twice changes nothing.
  EXPECT_EQ(gui::folded_text(folded), folded);
}

// A code of several line ends ("%2nl") parts the lines as "%nl" does: the line after it is folded as a line of
// its own, never glued to the word before the code (the EXPLORE FOLDER box broke after "The").
TEST(FoldedText, ALineCodeOfSeveralLinesPartsTheLines) {
  const std::string reason =
      "No file manager is set up to show folders.%nlInstall one, and choose it with: xdg-mime default "
      "<program>.desktop inode/directory";
  const std::string text = reason + "%2nlThe project folder is /home/user/structures/sucrose";
  const std::string folded = gui::folded_text(text);
  EXPECT_NE(folded.find("%2nlThe project folder is /home/user/structures/sucrose"), std::string::npos) << folded;
  EXPECT_EQ(folded.find("directory%2nlThe%nl"), std::string::npos) << folded;
  EXPECT_EQ(gui::folded_text(folded), folded);
}

// Names longer than a line, one case a row with the box's lines and what a headless run prints, in exact words:
// a folder name longer than the box folds at its underscores; a path with a folder name that has no hyphen or
// underscore, a name of a million characters (a LePage record's) and a path that would take more than six lines
// are shortened in the middle to what a line holds, on screen and in print.
struct LongName {
  const char* what;
  std::string text;
  std::vector<std::string> lines;  // of the box
  std::string printed;             // headless, the lines whole
};

std::vector<LongName> long_names() {
  const std::string folder =
      "diffraction_data_of_sucrose_measured_at_100K_on_the_kappa_ccd_for_the_crystallography_course_of_2024_and_"
      "kept_for_comparison_copy";
  const std::string plain(129, 'x');
  const std::string record = "lepage_" + std::string(1000000 - 19, 'r') + "_rewrite.hkl";
  std::string deep = "/";
  for (int k = 0; k < 100; ++k) deep += "folder/";
  deep += "x.hkl";
  // The first 43 characters, "...", and the last 44; a file's name with the comma after it.
  const std::string plain_short = "/data/" + std::string(37, 'x') + "..." + std::string(38, 'x') + "/a.hkl";
  const std::string record_short = "lepage_" + std::string(36, 'r') + "..." + std::string(31, 'r') + "_rewrite.hkl,";
  const std::string deep_short =
      "/folder/folder/folder/folder/folder/folder/...der/folder/folder/folder/folder/folder/x.hkl";
  return {
      {"a folder name of 129 characters",
       "The reflection file of /data/" + folder + "/sucrose.hkl is empty.",
       {"The reflection file of /data/diffraction_data_of_sucrose_measured_at_100K_on_the_kappa_",
        "ccd_for_the_crystallography_course_of_2024_and_kept_for_comparison_copy/sucrose.hkl", "is empty."},
       "The reflection file of /data/" + folder + "/sucrose.hkl is empty."},
      {"a folder name of 129 characters without a hyphen or an underscore",
       "The reflection file of /data/" + plain + "/a.hkl is empty.",
       {"The reflection file of", plain_short, "is empty."},
       "The reflection file of " + plain_short + " is empty."},
      {"a file name of a million characters",
       "The LePage record names " + record + ", which is not in the project.",
       {"The LePage record names", record_short, "which is not in the project."},
       "The LePage record names " + record_short + " which is not in the project."},
      {"a path of more than six lines", "No map in " + deep, {"No map in", deep_short}, "No map in " + deep_short},
  };
}

TEST(FoldedText, ANameLongerThanALineFoldsOrIsShortenedInTheMiddle) {
  for (const LongName& c : long_names()) {
    SCOPED_TRACE(c.what);
    std::string expected;
    for (const std::string& line : c.lines) expected += (expected.empty() ? "" : "%nl") + line;
    const std::string folded = gui::folded_text(c.text);
    EXPECT_EQ(folded, expected);
    EXPECT_EQ(gui::coded_text_to_plain(gui::names_shortened(c.text)), c.printed);
    // Folding twice changes nothing.
    EXPECT_EQ(gui::folded_text(folded), folded);
  }
}

// Those boxes on a screen of 1024 x 768: each stays on it without scrolling, sideways or down, and shows its
// lines; headless, each prints its lines whole with the names as the box shows them.
TEST_F(MessageBoxTest, ABoxWithALongNameKeepsToTheScreenWithoutScrolling) {
  for (const LongName& c : long_names()) {
    SCOPED_TRACE(c.what);
    QSize size, screen;
    QString shown;
    bool scrolls = true;
    when_shown([&](QWidget* box) {
      size = box->frameGeometry().size();
      screen = box->screen()->availableGeometry().size();
      scrolls = box->findChild<QScrollArea*>() != nullptr;
      shown = QTextDocumentFragment::fromHtml(box->findChild<QLabel*>("message_text")->text()).toPlainText();
      static_cast<QDialog*>(box)->reject();
    });
    gui::message_box("Orvex Message", c.text, gui::Icon::information, gui::Buttons::ok);
    EXPECT_FALSE(scrolls);
    EXPECT_LE(size.width(), std::min(screen.width(), 1024));
    std::string lines;
    for (const std::string& line : c.lines) lines += (lines.empty() ? "" : "\n") + line;
    EXPECT_EQ(shown.toStdString(), lines);

    setenv("ORVEX_HEADLESS_MESSAGES", "stdout", 1);
    testing::internal::CaptureStdout();
    gui::message_box("Orvex Message", c.text, gui::Icon::information, gui::Buttons::ok);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Orvex Message\n" + c.printed + "\n");
    unsetenv("ORVEX_HEADLESS_MESSAGES");
  }
}

TEST_F(MessageBoxTest, HeadlessStdoutPrintsAndReturnsTheDefault) {
  ASSERT_FALSE(gui::has_display());
  setenv("ORVEX_HEADLESS_MESSAGES", "stdout", 1);
  gui::MessageBoxOptions options;
  options.default_button = 2;
  testing::internal::CaptureStdout();
  const int a = gui::message_box("Orvex Message", "First%2nl%cnSecond", gui::Icon::question,
                                 gui::Buttons::yes_no_cancel, options);
  const int b = gui::message_box("Note", "Done", gui::Icon::information, gui::Buttons::ok);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Orvex Message\nFirst\n\nSecond\nNote\nDone\n");
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
}

}  // namespace
