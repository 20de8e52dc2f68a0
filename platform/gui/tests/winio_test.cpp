// Windows built from the formats that the dialog library appends, run headless by the test driver.
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "gui/value.hpp"
#include "gui/winio.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

using gui::Driver;
using gui::FieldKind;
using gui::Value;
using gui::winio;

std::string text_of(const std::span<char> buf) { return std::string(buf.data(), buf.size()); }

// The opening frame of a standard dialog as the dialog library appends it ("MS Sans Serif" is not
// installed here, so the default dialog font).
void open_dialog(const std::string& caption) {
  winio("%sy[3d_thin,thin_border]&");
  winio("%fd&");
  winio("%bg[btnface]%tc[btntext]&");
  winio("%`ca@&", {Value::text(caption)});
}

const char* ok_cancel = "%ff%nl%rj%`10bt[&OK]  %10bt[&Cancel]";

class Winio : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    gui::take_format_messages();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().idle());
    auto errors = gui::driver().take_errors();
    for (const auto& e : errors) ADD_FAILURE() << e;
    EXPECT_EQ(gui::open_window_count(), 0);
  }
};

TEST_F(Winio, RealFieldTypedAndOkGivesOne) {
  double x = 1.25;
  gui::driver().type(FieldKind::Real, 1, "5.5").press("&OK");
  open_dialog("Real value");
  winio("%`bg[window]%8rf&", {Value::ref(x)});
  int result = winio(ok_cancel);
  EXPECT_EQ(result, 1);
  EXPECT_DOUBLE_EQ(x, 5.5);
}

// Text that reads as no finite number ("nan" and "inf" read as numbers to the parser) leaves the value as it
// was, as a word does: no caller of a real field can work with them.
TEST_F(Winio, RealFieldKeepsItsValueWhenTypedNoFiniteNumber) {
  for (const char* typed : {"nan", "-NaN", "inf", "-Infinity", "1e999", "abc"}) {
    SCOPED_TRACE(typed);
    double x = 1.25;
    gui::driver().type(FieldKind::Real, 1, typed).press("&OK");
    open_dialog("Real value");
    winio("%`bg[window]%8rf&", {Value::ref(x)});
    EXPECT_EQ(winio(ok_cancel), 1);
    EXPECT_DOUBLE_EQ(x, 1.25);
  }
}

// A real field shows the shortest text that reads back as its value; single-precision values, bound as
// widened copies, show the shortest text of the float. Expected texts written out by hand.
TEST(RealFieldText, ShortestTextThatGivesTheValueBack) {
  struct Case {
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {7.716, "7.716"},         {static_cast<double>(7.716f), "7.716"},  // 7.71600008010864 as a double
      {0.15, "0.15"},           {static_cast<double>(0.15f), "0.15"},
      {2.9464252, "2.9464252"}, {static_cast<double>(2.9464252f), "2.9464252"},
      {1e-5, "0.00001"},        {static_cast<double>(1e-5f), "0.00001"},
      {123456.7, "123456.7"},   {static_cast<double>(123456.7f), "123456.7"},
      {-0.5, "-0.5"},           {0.0, "0"},
      {100.0, "100"},           {0.1 + 0.2, "0.30000000000000004"},  // a true double keeps every digit it needs
      {1.5e-9, "1.5e-09"},      {2e15, "2e+15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gui::real_field_text(c.value), c.shown) << c.shown;
    EXPECT_EQ(std::strtod(gui::real_field_text(c.value).c_str(), nullptr) == c.value ||
                  static_cast<float>(std::strtod(gui::real_field_text(c.value).c_str(), nullptr)) ==
                      static_cast<float>(c.value),
              true)
        << c.shown;
  }
}

// Fields show their whole value, however narrow the width the format asked for; the driver's check
// finds nothing cut in that window.
TEST_F(Winio, RealFieldsAreWideEnoughForTheirValues) {
  std::array<double, 5> values = {static_cast<double>(7.716f), 0.15, 2.9464252, 1e-5, 123456.7};
  gui::driver()
      .expect(FieldKind::Real, 1, "7.716")
      .expect(FieldKind::Real, 2, "0.15")
      .expect(FieldKind::Real, 3, "2.9464252")
      .expect(FieldKind::Real, 4, "0.00001")
      .expect(FieldKind::Real, 5, "123456.7")
      .expect_unclipped()
      .press("&OK");
  open_dialog("Values");
  for (double& v : values) winio("%`bg[window]%4rf%nl&", {Value::ref(v)});
  EXPECT_EQ(winio(ok_cancel), 1);
}

// What the check reports: a field narrower than its number, a cut label, a list that scrolls sideways.
TEST(ClippedTexts, FindsWhatDoesNotShowInFull) {
  gui::ensure_application();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit("2.9464252");
  field->setFixedWidth(30);
  auto* label = new QLabel("cumulative probability distribution N(z)");
  label->setFixedWidth(60);
  auto* list = new QListWidget;
  list->addItem("Orthorhombic");
  list->setFixedWidth(50);
  auto* fits = new QLineEdit("0.15");
  for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(label), static_cast<QWidget*>(list),
                     static_cast<QWidget*>(fits)})
    layout->addWidget(w);
  window.show();
  QApplication::processEvents();
  const std::vector<std::string> cut = gui::clipped_texts(&window);
  const std::set<std::string> found(cut.begin(), cut.end());
  EXPECT_TRUE(found.count("field '2.9464252'")) << ::testing::PrintToString(cut);
  EXPECT_TRUE(found.count("label 'cumulative probability distribution N(z)'")) << ::testing::PrintToString(cut);
  EXPECT_TRUE(found.count("list item 'Orthorhombic'")) << ::testing::PrintToString(cut);
  EXPECT_FALSE(found.count("field '0.15'"));

  field->setFixedWidth(200);
  label->setFixedWidth(400);
  list->setFixedWidth(200);
  QApplication::processEvents();
  EXPECT_EQ(gui::clipped_texts(&window), std::vector<std::string>{});
}

// List boxes and drop-down lists take the width of their longest item.
TEST_F(Winio, ListsAreWideEnoughForTheirItems) {
  std::array<std::string, 4> settings = {"unknown", "Triclinic", "Orthorhombic", "Tetragonal"};
  std::array<std::string, 3> kinds = {"Sphere", "Cylinder", "Needle (crystal shape)"};
  int sel = 1, kind = 1;
  gui::driver().expect_unclipped().press("&OK");
  open_dialog("Lattice");
  winio("%`bg[window]%*.*ls&", {Value::integer(5), Value::integer(3), Value::list(std::span<std::string>(settings)),
                                Value::integer(4), Value::ref(sel)});
  winio("%`bg[window]%`*.*ls&", {Value::integer(4), Value::integer(3), Value::list(std::span<std::string>(kinds)),
                                 Value::integer(3), Value::ref(kind)});
  EXPECT_EQ(winio(ok_cancel), 1);
}

TEST_F(Winio, CloseBoxGivesZeroAndFormatsMayCarryTrailingBlanks) {
  double x = 1.25;
  gui::driver().close();
  open_dialog("Closing");
  winio("%`bg[window]%8rf&                                                                 ", {Value::ref(x)});
  int result = winio(std::string(ok_cancel) + std::string(40, ' '));
  EXPECT_EQ(result, 0);
  EXPECT_DOUBLE_EQ(x, 1.25);
}

TEST_F(Winio, TextFieldIsBlankPaddedToItsDeclaredLength) {
  std::array<char, 80> name;
  name.fill('x');
  gui::driver().type(FieldKind::Text, 1, "abc").press("OK");
  open_dialog("Text");
  winio("%`bg[window]%20rs&", {Value::ref(std::span<char>(name))});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_EQ(text_of(name), "abc" + std::string(77, ' '));
}

TEST_F(Winio, ButtonOrdinalsCountCallbackButtons) {
  // Browse (with a callback that keeps the window open), then OK and Cancel: 2 and 3.
  for (const auto& [press, expected] : {std::pair<std::string, int>{"&OK", 2}, {"&Cancel", 3}}) {
    SCOPED_TRACE(press);
    std::array<char, 40> file;
    file.fill(' ');
    int browsed = 0;
    gui::driver().file("/tmp/data/sucrose.hkl").press("&Browse...").press(press);
    open_dialog("Input File Name");
    winio("%ft[Reflection files][*.hkl]&");
    winio("%^10bt[&Browse...]&", {Value::text("FILE_OPENR[Select File]"), Value::ref(std::span<char>(file)),
                                  Value::callback([&] { return ++browsed, 2; })});
    EXPECT_EQ(winio(ok_cancel), expected);
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(text_of(file), "/tmp/data/sucrose.hkl" + std::string(19, ' '));
  }
}

TEST_F(Winio, CancelledFileDialogLeavesTheVariableAndRunsNothing) {
  std::array<char, 12> file;
  std::memcpy(file.data(), "keep.hkl    ", 12);
  int browsed = 0;
  gui::driver().cancel_file().press("&Browse...").press("&OK");
  open_dialog("Browse");
  winio("%^10bt[&Browse...]&", {Value::text("FILE_OPENR[Select File]"), Value::ref(std::span<char>(file)),
                                Value::callback([&] { return ++browsed, 2; })});
  EXPECT_EQ(winio(ok_cancel), 2);
  EXPECT_EQ(browsed, 0);
  EXPECT_EQ(text_of(file), "keep.hkl    ");
}

TEST_F(Winio, NestedModalDialogsReturnTheirOwnResults) {
  int inner_result = -1;
  int n = 3;
  auto open_inner = [&] {
    open_dialog("Inner");
    winio("%`bg[window]%5rd&", {Value::ref(n)});
    inner_result = winio(ok_cancel);
    return 2;
  };
  // The second dialog runs inside the Details callback; the actions after "Details..." drive it.
  gui::driver().press("&Details...").type(FieldKind::Integer, 1, "7").press("&OK").press("&Cancel");
  open_dialog("Outer");
  winio("%^12bt[&Details...]&", {Value::callback(open_inner)});
  int outer_result = winio(ok_cancel);
  EXPECT_EQ(inner_result, 1);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(outer_result, 3);
}

TEST_F(Winio, ListBoxBoundToAnInteger) {
  std::array<std::string, 4> items = {"P-1", "P2(1)/c  ", "C2/c", "Pbca"};
  int sel = 1;
  int calls = 0;
  std::string reason;
  gui::driver().select(1, 3).press("&OK");
  open_dialog("Space group");
  winio("%`bg[window]%*.*^ls&", {Value::integer(12), Value::integer(4), Value::list(std::span<std::string>(items)),
                                 Value::integer(4), Value::ref(sel), Value::callback([&] {
                                   ++calls;
                                   reason = gui::callback_string("CALLBACK_REASON");
                                   return 2;
                                 })});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_EQ(sel, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reason, "ITEM_SELECTED");
}

TEST_F(Winio, DropDownListAndMultipleSelection) {
  std::array<std::string, 3> kinds = {"Sphere", "Cylinder", "Needle"};
  int kind = 1;
  std::array<std::string, 4> atoms = {"C1", "C2", "O1", "N1"};
  std::array<int, 4> ticked = {0, 1, 0, 0};
  gui::driver().select(1, 2).select(2, 1).select(2, 3).select(2, 2).press("&OK");
  open_dialog("Lists");
  winio("%`bg[window]%`*.*ls[no_border]&",
        {Value::integer(10), Value::integer(3), Value::list(std::span<std::string>(kinds)), Value::integer(3),
         Value::ref(kind)});
  winio("%`bg[window]%*.*ms&", {Value::integer(10), Value::integer(4), Value::list(std::span<std::string>(atoms)),
                                Value::integer(4), Value::list(std::span<int>(ticked))});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_EQ(kind, 2);
  // Items 1 and 3 chosen; item 2, chosen before, was clicked off.
  EXPECT_EQ(ticked, (std::array<int, 4>{1, 0, 1, 0}));
}

// The text before the first "|" of a list-view item is its icon field, not a column: the titles and
// the rows start at the second field, and a row's icon field names the picture beside its first column.
TEST_F(Winio, ListViewIconFieldsAreNotColumns) {
  const orvex_test::TempFolder pictures("orvex-gui-listview-pictures");
  const std::filesystem::path& folder = pictures.path();
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(qRgb(200, 30, 30));
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "lvdoc.png").string())));
  const char* saved = std::getenv("ORVEX_BITMAPS");
  const std::string had = saved ? saved : "";
  ::setenv("ORVEX_BITMAPS", folder.c_str(), 1);

  std::array<std::string, 3> items = {"|CIF Name_120|Date last modified_210|File size_100", "|SUCROSE|2026-12-01|5120",
                                      "lvdoc|P21C|2026-11-30|48"};
  int n = 3;
  std::array<int, 3> sel = {0, 0, 0};
  int view = 1;
  std::vector<QStringList> rows;
  QStringList titles;
  std::vector<bool> has_icon;
  int first_width = 0;
  gui::driver()
      .call([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
          for (QTreeWidget* tree : top->findChildren<QTreeWidget*>()) {
            if (!top->isVisible()) continue;
            for (int c = 0; c < tree->columnCount(); ++c) titles << tree->headerItem()->text(c);
            first_width = tree->columnWidth(0);
            for (int r = 0; r < tree->topLevelItemCount(); ++r) {
              QStringList cells;
              for (int c = 0; c < tree->columnCount(); ++c) cells << tree->topLevelItem(r)->text(c);
              rows.push_back(cells);
              has_icon.push_back(!tree->topLevelItem(r)->icon(0).isNull());
            }
          }
      })
      .press("&OK");
  open_dialog("Open CIF");
  winio("%lv&", {Value::integer(450), Value::integer(100), Value::list(std::span<std::string>(items)), Value::ref(n),
                 Value::list(std::span<int>(sel)), Value::ref(view)});
  EXPECT_EQ(winio(ok_cancel), 1);
  if (saved)
    ::setenv("ORVEX_BITMAPS", had.c_str(), 1);
  else
    ::unsetenv("ORVEX_BITMAPS");

  EXPECT_EQ(titles, (QStringList{"CIF Name", "Date last modified", "File size"}));
  EXPECT_EQ(first_width, 120);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (QStringList{"SUCROSE", "2026-12-01", "5120"}));
  EXPECT_EQ(rows[1], (QStringList{"P21C", "2026-11-30", "48"}));
  EXPECT_EQ(has_icon, (std::vector<bool>{false, true}));
}

TEST_F(Winio, ReadOnlyRealRedrawnByItsVariable) {
  double theta = 12.5;
  gui::driver()
      .expect(FieldKind::Real, 1, "12.5")
      .call([&] {
        theta = 2.25;
        gui::window_update(&theta);
      })
      .expect(FieldKind::Real, 1, "2.25")
      .press("&OK");
  open_dialog("Angles");
  winio("%`8rf&", {Value::ref(theta)});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_DOUBLE_EQ(theta, 2.25);
}

TEST_F(Winio, StaticTextRedrawnByItsStringVariable) {
  std::string status = "none";
  auto shows = [](const char* text) {
    for (QWidget* w : QApplication::topLevelWidgets())
      for (QLabel* l : w->findChildren<QLabel*>())
        if (w->isVisible() && l->text() == text) return true;
    return false;
  };
  bool before = false, after = false;
  gui::driver()
      .call([&] {
        before = shows("none");
        status = "GEOM";
        gui::window_update(&status);
        after = shows("GEOM");
      })
      .press("&OK");
  open_dialog("Status");
  winio("%10st&", {Value::ref(status)});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_TRUE(before);
  EXPECT_TRUE(after);
}

// A text that starts with punctuation closes the text before it: no gap opens before its comma, while
// other elements keep theirs.
TEST_F(Winio, PunctuationFollowsTheTextBeforeItWithoutAGap) {
  std::map<std::string, QRect> at;
  gui::driver()
      .wait_for("File Check")
      .call([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "File Check")
            for (QLabel* l : w->findChildren<QLabel*>()) at[l->text().toStdString()] = l->geometry();
      })
      .close();
  winio("%ca[File Check]&");
  winio("The file&");
  winio("%bf&");
  winio("SUCROSE.HKL&");
  winio("%`bf&");
  winio(", which is missing.");
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[", which is missing."].left(), at["SUCROSE.HKL"].right() + 1);
  EXPECT_GT(at["SUCROSE.HKL"].left(), at["The file"].right() + 1);
}

// Lines of words that follow one another (a box's message) stand one under the other at the text's own
// spacing, no blank between them; a line with a field keeps a control's row, and a line of words between
// controls keeps its row too, so that words and fields line up.
TEST_F(Winio, LinesOfWordsAreSingleSpaced) {
  std::map<std::string, QRect> at;
  std::vector<QRect> fields;
  double value = 1.5;
  gui::driver()
      .wait_for("Message")
      .call([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "Message") {
            for (QLabel* l : w->findChildren<QLabel*>()) at[l->text().toStdString()] = l->geometry();
            for (QLineEdit* f : w->findChildren<QLineEdit*>()) fields.push_back(f->geometry());
          }
      })
      .close();
  winio("%ca[Message]&");
  winio("KOB92 ended in error: sucrose.res is unchanged.%nlThe command file kob92.ins cannot be read.&");
  winio("%nlIt is not in the folder.%ffValue%ta%6rf%nlAlone between fields%nlNext%ta%6rf",
        {Value::ref(value), Value::ref(value)});
  ASSERT_EQ(at.size(), 6u);
  ASSERT_EQ(fields.size(), 2u);
  const QRect first = at["KOB92 ended in error: sucrose.res is unchanged."];
  const QRect second = at["The command file kob92.ins cannot be read."];
  const QRect third = at["It is not in the folder."];
  EXPECT_EQ(second.top(), first.bottom() + 1);
  EXPECT_EQ(third.top(), second.bottom() + 1);
  // The fields' lines and the words between them: a control's row each, the gap between rows kept.
  EXPECT_GT(fields[0].top(), third.bottom() + 1);
  EXPECT_EQ(fields[1].top() - fields[0].top(), 2 * (fields[0].height() + 4));
}

TEST_F(Winio, TypingIntoAReadOnlyFieldFails) {
  double v = 1;
  gui::driver().type(FieldKind::Real, 1, "3");
  open_dialog("Read only");
  winio("%`8rf&", {Value::ref(v)});
  EXPECT_EQ(winio(ok_cancel), 0);  // the failed action closed the window
  EXPECT_DOUBLE_EQ(v, 1);
  auto errors = gui::driver().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("read-only"), std::string::npos);
}

TEST_F(Winio, ModelessWindowClosedThroughItsControlVariable) {
  int ctl = 0;
  std::array<char, 30> status;
  std::memcpy(status.data(), "Working                       ", 30);
  winio("%ca[Status]&");
  winio("%30st&", {Value::ref(std::span<char>(status))});
  EXPECT_EQ(winio("%lw", {Value::ref(ctl)}), 0);
  EXPECT_EQ(ctl, 1);
  EXPECT_EQ(gui::open_window_count(), 1);
  ctl = 0;
  gui::window_update(&ctl);
  EXPECT_EQ(gui::open_window_count(), 0);
  EXPECT_EQ(ctl, 0);
}

// A window asked for at 0, 0 (the graph windows) opens below the main window, not over its menus and
// status lines; a window asked for lower down stays where it asked to be.
TEST_F(Winio, PositionedWindowsOpenBelowTheMainWindow) {
  int main_ctl = 0;
  winio("%ca[Main]&");
  winio("%mn[&File[E&xit]]&", {Value::text("EXIT")});
  winio("%400.120gr&", {Value::integer(400), Value::integer(120)});
  ASSERT_EQ(winio("%lw", {Value::ref(main_ctl)}), 0);
  QWidget* main_window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Main") main_window = w;
  ASSERT_NE(main_window, nullptr);
  main_window->move(0, 0);
  QApplication::processEvents();
  const int main_bottom = main_window->frameGeometry().bottom();

  struct Case {
    int x, y;
    bool moved;
  };
  for (const Case c : {Case{0, 0, true}, Case{40, 20, true}, Case{0, main_bottom + 50, false}}) {
    int top = -1;
    gui::driver()
        .wait_for("Graph")
        .call([&] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Graph") top = w->frameGeometry().top();
        })
        .close();
    winio("%ca[Graph]&");
    winio("%sp&", {Value::integer(c.x), Value::integer(c.y)});
    winio("%20st&", {Value::text("Press <ENTER>")});
    winio(" ");
    if (c.moved)
      EXPECT_GT(top, main_bottom) << c.x << ", " << c.y;
    else
      EXPECT_EQ(top, c.y);
  }
  main_ctl = 0;
  gui::window_update(&main_ctl);
}

TEST_F(Winio, ModelessWindowClosedByItsButtonSetsTheControlVariable) {
  int ctl = 0;
  winio("%ca[Progress]&");
  winio("%^8bt[&Stop]&", {Value::text("EXIT")});
  winio("%lw", {Value::ref(ctl)});
  ASSERT_EQ(ctl, 1);
  gui::driver().press("&Stop");
  EXPECT_TRUE(gui::driver().run(5000));
  EXPECT_EQ(ctl, 0);
}

TEST_F(Winio, CallbackResultsDecideTheWindowsFate) {
  // 1 redraws every bound control, 2 keeps the window as it is, 0 closes it: for a button the
  // result is then the button's ordinal.
  int count = 5;
  gui::driver()
      .press("Add, redraw")
      .expect(FieldKind::Integer, 1, "6")
      .press("Add, keep")
      .expect(FieldKind::Integer, 1, "6")
      .press("Add, redraw")
      .expect(FieldKind::Integer, 1, "8")
      .press("&Done");
  open_dialog("Results");
  winio("%`5rd&", {Value::ref(count)});
  winio("%^12bt[Add, redraw]&", {Value::callback([&] { return ++count, 1; })});
  winio("%^12bt[Add, keep]&", {Value::callback([&] { return ++count, 2; })});
  winio("%^12bt[&Done]&", {Value::callback([] { return 0; })});
  EXPECT_EQ(winio(" "), 3);
  EXPECT_EQ(count, 8);
}

TEST_F(Winio, LimitsClampTheFieldThatFollows) {
  int cycles = 3;
  double scale = 1;
  gui::driver().type(FieldKind::Integer, 1, "15").type(FieldKind::Real, 1, "-4").press("&OK");
  open_dialog("Limits");
  winio("%dd%il%`bg[window]%5rd&", {Value::integer(1), Value::integer(1), Value::integer(10), Value::ref(cycles)});
  winio("%df%fl%`bg[window]%^8rf&",
        {Value::real(0.1), Value::real(10), Value::real(0.5), Value::ref(scale), Value::callback([] { return 2; })});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_EQ(cycles, 10);
  EXPECT_DOUBLE_EQ(scale, 0.5);
}

TEST_F(Winio, GangedRadioButtonsAndCheckBoxes) {
  std::array<int, 3> method = {1, 0, 0};
  int anisotropic = 0, hydrogens = 1;
  std::string seen;
  gui::driver().toggle("Cylinder").toggle("&Anisotropic").toggle("Riding hydrogens").press("&OK");
  open_dialog("Options");
  winio("%rb[Sphere]&", {Value::ref(method[0])});
  winio("%rb[Cylinder]&", {Value::ref(method[1])});
  winio("%^rb[Needle]&", {Value::ref(method[2]), Value::callback([] { return 2; })});
  winio("%3ga&", {Value::ref(method[0]), Value::ref(method[1]), Value::ref(method[2])});
  winio("%nl%`^rb[&Anisotropic]&", {Value::ref(anisotropic), Value::callback([&] {
                                      seen = gui::callback_string("CALLBACK_REASON");
                                      return 2;
                                    })});
  winio("%`rb[Riding hydrogens]&", {Value::ref(hydrogens)});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_EQ(method, (std::array<int, 3>{0, 1, 0}));
  EXPECT_EQ(anisotropic, 1);
  EXPECT_EQ(hydrogens, 0);
  EXPECT_FALSE(seen.empty());
}

TEST_F(Winio, MenusReportTheChosenItemAndExitCloses) {
  std::string chosen;
  int grey = 0, check = 1;
  auto menu_cb = [&] {
    chosen = gui::callback_string("CURRENT_MENU_ITEM");
    return 2;
  };
  gui::driver().menu("Model > AUTO-START").menu("File > Open").menu("File > Exit");
  winio("%ca[Main]&");
  winio("%mn[&File[&Open]]&", {Value::callback(menu_cb)});
  winio("%mn[[~&Greyed]]&", {Value::ref(grey), Value::callback(menu_cb)});
  winio("%mn[[|,E&xit]]&", {Value::text("EXIT")});
  winio("%mn[&Model[#AUTO-START]]&", {Value::ref(check), Value::callback(menu_cb)});
  winio("%mn[[Sub[Deeper]]]&", {Value::callback(menu_cb)});
  EXPECT_EQ(winio(" "), 0);
  EXPECT_EQ(chosen, "&Open");  // the last item chosen before Exit, with its access marker
}

TEST_F(Winio, DynamicMenuItemsBelowAnAnchor) {
  int anchor = 0;
  std::string chosen;
  gui::driver()
      .call([&] {
        EXPECT_TRUE(gui::add_dynamic_menu_item(anchor, "/data/p21c   ", [&] {
          chosen = gui::callback_string("CURRENT_MENU_ITEM");
          return 2;
        }));
      })
      .menu("File > HISTORY > /data/p21c")
      .close();
  winio("%ca[Main]&");
  winio("%mn[&File[&HISTORY[*]]]&", {Value::ref(anchor)});
  EXPECT_EQ(winio(" "), 0);
  EXPECT_GT(anchor, 0);
  EXPECT_EQ(chosen, "/data/p21c");
}

TEST_F(Winio, StandardCallbackPlusRunsBothInTurn) {
  std::string order;
  gui::driver().press("Both");
  open_dialog("Plus");
  winio("%^6bt[Both]&", {Value::text("+"), Value::callback([&] { return order += "a", 2; }),
                         Value::callback([&] { return order += "b", 0; })});
  EXPECT_EQ(winio(" "), 1);
  EXPECT_EQ(order, "ab");
}

TEST_F(Winio, UnknownCodesAreSkippedWithAMessage) {
  int v = 4;
  gui::driver().press("&OK");
  open_dialog("Unknown");
  winio("%zq&");
  winio("%^xy&", {Value::callback([] { return 2; })});
  winio("%`5rd&", {Value::ref(v)});
  EXPECT_EQ(winio(ok_cancel), 1);
  auto m = gui::take_format_messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_NE(m[0].find("%zq"), std::string::npos);
  EXPECT_NE(m[1].find("%xy"), std::string::npos);
}

TEST_F(Winio, CloseCallbackCanKeepTheWindowOpen) {
  int asked = 0;
  int started = 0;
  gui::driver().close().close();
  open_dialog("Close control");
  winio("%sc&", {Value::callback([&] { return ++started, 2; })});
  winio("%cc&", {Value::callback([&] { return ++asked == 1 ? 2 : 0; })});
  EXPECT_EQ(winio(" "), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(started, 1);
}

TEST_F(Winio, AcceleratorsAndEnter) {
  int stops = 0;
  gui::driver().key("Esc").key("ESC").key("Enter");
  open_dialog("Keys");
  winio("%ac@&", {Value::text("Esc"), Value::callback([&] { return ++stops, 2; })});
  winio("%^8bt[&Apply]&", {Value::callback([] { return 2; })});
  EXPECT_EQ(winio(ok_cancel), 2);  // Enter presses the default button, "&OK", the second button
  EXPECT_EQ(stops, 2);
}

TEST_F(Winio, ModalBoxesOfOtherKindsArePressedToo) {
  int answer = 0;
  gui::driver().press("&Delete").press("&No").press("&Delete").press("&Yes").press("&OK");
  open_dialog("Tidy");
  winio("%^8bt[&Delete]&", {Value::callback([&] {
          answer = QMessageBox::question(nullptr, "Tidy", "Delete the file?");
          return 2;
        })});
  EXPECT_EQ(winio(ok_cancel), 2);
  EXPECT_EQ(answer, QMessageBox::Yes);
}

TEST_F(Winio, ToolTipsFollowTheirSwitch) {
  int tips = 1;
  std::vector<QString> seen;
  auto tip_of_button = [&] {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == "&Apply" && b->isVisible())
        seen.push_back(b->toolTip());
  };
  gui::driver()
      .call(tip_of_button)
      .call([&] {
        tips = 0;
        gui::window_update(&tips);
      })
      .call(tip_of_button)
      .press("&OK");
  open_dialog("Tips");
  winio("%th[delay]&", {Value::ref(tips), Value::integer(100)});
  winio("%?8bt[&Apply]@&", {Value::text("Applies the changes")});
  EXPECT_EQ(winio(ok_cancel), 2);
  EXPECT_EQ(seen, (std::vector<QString>{"Applies the changes", ""}));
}

TEST_F(Winio, TypeIntoTheFieldAfterALabel) {
  double a = 0, b = 0;
  gui::driver().type_after("b (A):", "7.1").press("&OK");
  open_dialog("Cell");
  winio("a (A):&");
  winio("%`bg[window]%8rf&", {Value::ref(a)});
  winio("%nlb (A):&");
  winio("%`bg[window]%8rf&", {Value::ref(b)});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_DOUBLE_EQ(a, 0);
  EXPECT_DOUBLE_EQ(b, 7.1);
}

TEST_F(Winio, PropertySheetPagesShowInsideTheSheet) {
  int page1 = 0, page2 = 0;
  double a = 1, wavelength = 0.71073;
  int sheet = 0;
  winio("%sh&", {Value::ref(page1)});
  open_dialog("Cell");
  winio("%`bg[window]%8rf&", {Value::ref(a)});
  EXPECT_EQ(winio(" "), 0);  // a page is completed, not shown
  winio("%sh&", {Value::ref(page2)});
  open_dialog("Radiation");
  winio("%`bg[window]%8rf&", {Value::ref(wavelength)});
  winio(" ");
  EXPECT_GT(page1, 0);
  EXPECT_NE(page1, page2);
  EXPECT_EQ(gui::open_window_count(), 0);

  // The tab pressed brings its page forward and tells the program, as a click on it does.
  gui::driver().press("Radiation").type(FieldKind::Real, 2, "1.54184").press("&OK");
  open_dialog("Crystal data");
  winio("%^2ps&", {Value::integer(page1), Value::integer(page2), Value::callback([&] {
                     sheet = gui::callback_int("SHEET_NO");
                     return 2;
                   })});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_EQ(sheet, 2);
  EXPECT_DOUBLE_EQ(wavelength, 1.54184);
  EXPECT_DOUBLE_EQ(a, 1);
}

TEST_F(Winio, MessagesReachTheWindowOfTheirClass) {
  int ctl = 0;
  std::string got;
  std::array<char, 16> cls;
  std::memcpy(cls.data(), "FRAMESRVSERVER  ", 16);
  winio("%nc@&", {Value::ref(std::span<char>(cls))});
  winio("%rm&", {Value::callback([&] {
          got = gui::callback_string("MESSAGE_TEXT");
          return 2;
        })});
  winio("%lw", {Value::ref(ctl)});
  EXPECT_TRUE(gui::deliver_message("FRAMESRVSERVER", "OPEN_WINDOW"));
  EXPECT_EQ(got, "OPEN_WINDOW");
  EXPECT_FALSE(gui::deliver_message("ORVEXMAIN", "X"));
  ctl = 0;
  gui::window_update(&ctl);
}

TEST_F(Winio, PictureOfADialogWithBoxesFieldsAndAList) {
  double a = 5.4321, b = 8.1234, c = 11.5;
  std::array<char, 20> title;
  std::memcpy(title.data(), "sucrose             ", 20);
  std::array<std::string, 5> groups = {"P 1", "P 21", "C 2", "P 21 21 21", "P 21/c"};
  int sel = 2;
  int anis = 1;
  double progress = 0.4;
  const orvex_test::TempFolder dir("orvex-gui-dialog");
  const std::string png = dir.file("dialog.png");
  gui::driver().grab(png).press("&OK");
  open_dialog("Crystal data");
  winio("%ob[named_l][Cell]&");
  winio("a%ta%`bg[window]%8rf&", {Value::ref(a)});
  winio("%nlb%ta%`bg[window]%8rf&", {Value::ref(b)});
  winio("%nlc%ta%`bg[window]%8rf&", {Value::ref(c)});
  winio("%cb&");
  winio("%ob[named][Space group]&");
  winio("%`bg[window]%*.*ls&", {Value::integer(14), Value::integer(4), Value::list(std::span<std::string>(groups)),
                                Value::integer(5), Value::ref(sel)});
  winio("%cb&");
  winio("%ff%nlTitle: %`bg[window]%20rs&", {Value::ref(std::span<char>(title))});
  winio("%nl%`rb[&Anisotropic]&", {Value::ref(anis)});
  winio("%ff%nl%20br[left_right,percentage]&", {Value::ref(progress), Value::integer(gui::rgb(0, 0, 255))});
  EXPECT_EQ(winio(ok_cancel), 1);

  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 200);
  EXPECT_GT(image.height(), 150);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);  // text, frames, fields and the bar, not a blank picture
}

TEST_F(Winio, ScriptDrivesADialog) {
  const orvex_test::TempFolder dir("orvex-gui-script");
  const std::string path = dir.write("script.txt",
                                     "# choose a value and confirm\n"
                                     "wait Script dialog 2000\n"
                                     "type real 1 2.5\r\n"
                                     "type text 1 \"two words\"\n"
                                     "expect real 1 2.5\n"
                                     "\n"
                                     "press &OK\n")
                               .string();
  ASSERT_TRUE(gui::driver().load_script(path));
  double v = 0;
  std::array<char, 12> t;
  t.fill(' ');
  open_dialog("Script dialog");
  winio("%`bg[window]%8rf&", {Value::ref(v)});
  winio("%`bg[window]%12rs&", {Value::ref(std::span<char>(t))});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_DOUBLE_EQ(v, 2.5);
  EXPECT_EQ(text_of(t), "two words   ");
}

TEST_F(Winio, ScriptWaitsForAWindowByTheStartOfItsCaptionAndForTheProgramToBeIdle) {
  const orvex_test::TempFolder dir("orvex-gui-idle-script");
  // Saved by an editor that puts a UTF-8 byte-order mark before the first line: no part of its command.
  const std::string path = dir.write("script.txt",
                                     "\xEF\xBB\xBF"
                                     "wait \"Structure Data for *\" 2000\n"
                                     "press &OK\n"
                                     "wait-idle 2000\n"
                                     "press &OK\n")
                               .string();
  ASSERT_TRUE(gui::driver().load_script(path));
  // The program is busy until its first window has closed and a further second has run out.
  bool first_closed = false;
  QElapsedTimer since;
  gui::driver().set_busy_check([&] { return !first_closed || since.elapsed() < 300; });
  open_dialog("Structure Data for SUCROSE");
  EXPECT_EQ(winio(ok_cancel), 1);
  first_closed = true;
  since.start();
  open_dialog("Second");
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_GE(since.elapsed(), 300);  // the second OK waited for the program to be idle
  gui::driver().set_busy_check(nullptr);
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

// A command that goes on after its job has ended, held by a window that nobody answers: the wait's bound after
// the job ends it soon, naming that window, however long the job itself was given and took.
TEST_F(Winio, AWaitForTheIdleProgramEndsSoonAfterItsJob) {
  const orvex_test::TempFolder dir("orvex-gui-after-job-script");
  const std::string path =
      dir.write("script.txt", "wait Main 2000\npress &Run\nwait-idle 20000 300\npress &OK\n").string();
  ASSERT_TRUE(gui::driver().load_script(path));
  bool busy = true, job = true;
  gui::driver().set_busy_check([&] { return busy; });
  gui::driver().set_job_check([&] { return job; });
  QElapsedTimer since;
  qint64 job_took = 0;
  int confirmed = -1;
  open_dialog("Main");
  winio("%cn%^10bt[&Run]&", {Value::callback([&] {
          since.start();
          while (since.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          job = false;
          job_took = since.elapsed();
          open_dialog("Confirm SpaceGroup");
          confirmed = winio(ok_cancel);
          busy = false;
          return 2;
        })});
  winio(ok_cancel);
  const qint64 waited_after_job = since.elapsed() - job_took;
  gui::driver().set_busy_check(nullptr);
  gui::driver().set_job_check(nullptr);
  EXPECT_EQ(confirmed, 0);  // closed by the failed script, never answered
  EXPECT_GE(waited_after_job, 300);
  EXPECT_LT(waited_after_job, 3000);
  const std::vector<std::string> errors = gui::driver().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "driver: line 3: wait-idle: the program was still busy 300 ms after its job had ended (window "
            "'Confirm SpaceGroup' in front)");
}

// A command that ended in failure at a fault it has said (AUTO-START on a reflection file it refused) shows
// no more windows: a wait for one that it would have shown, or for the program to be idle, fails as soon as
// the program is idle, with the command's reason, where it waited out its time (a script's program ends
// with status 1 then, the program's failure and not the script's).
TEST_F(Winio, AWaitEndsAtOnceWhenTheCommandHasEndedInFailure) {
  const struct {
    const char* wait;
    std::string error;
  } cases[] = {
      {"wait \"Structure Data for *\" 20000",
       "driver: line 3: wait Structure Data for *: the command ended without it, in failure (AUTO-START stopped at its "
       "E statistics)"},
      {"wait-idle 20000",
       "driver: line 3: wait-idle: the command ended in failure (AUTO-START stopped at its E "
       "statistics)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    const orvex_test::TempFolder dir("orvex-gui-failed-command");
    const std::string path =
        dir.write("script.txt", "wait Main 2000\npress &Run\n" + std::string(c.wait) + "\npress &OK\n").string();
    ASSERT_TRUE(gui::driver().load_script(path));
    bool busy = false;
    std::string failure;
    gui::driver().set_busy_check([&] { return busy; });
    gui::driver().set_failure_check([&] { return failure; });
    QElapsedTimer since;
    open_dialog("Main");
    winio("%cn%^10bt[&Run]&", {Value::callback([&] {
            busy = true;
            since.start();
            while (since.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            failure = "AUTO-START stopped at its E statistics";
            busy = false;
            return 2;
          })});
    EXPECT_EQ(winio(ok_cancel), 0);  // closed by the failed script
    EXPECT_LT(since.elapsed(), 5000);
    gui::driver().set_busy_check(nullptr);
    gui::driver().set_failure_check(nullptr);
    const std::vector<std::string> errors = gui::driver().take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.error);
  }
}

// A box that a run shows only sometimes: the standing answer presses its button each time it appears,
// also while the script waits for the program to be idle, and never acts on other windows.
TEST_F(Winio, AStandingAnswerPressesTheButtonOfTheBoxWheneverItShows) {
  const orvex_test::TempFolder dir("orvex-gui-answer-script");
  const std::string path = dir.write("script.txt",
                                     "answer \"Alternative Symmetry\" I&gnore\n"
                                     "wait Main 2000\n"
                                     "press &Run\n"
                                     "wait-idle 3000\n"
                                     "press &OK\n")
                               .string();
  ASSERT_TRUE(gui::driver().load_script(path));
  bool busy = true;
  gui::driver().set_busy_check([&] { return busy; });
  std::vector<int> answers;
  const auto offer = [&] {
    int pressed = 0;
    open_dialog("Alternative Symmetry");
    winio("%cn%^10bt[&Transform]%ta%^10bt[I&gnore]",
          {Value::callback([&] { return pressed = 1, 0; }), Value::callback([&] { return pressed = 2, 0; })});
    answers.push_back(pressed);
  };
  open_dialog("Main");
  winio("%cn%^10bt[&Run]&", {Value::callback([&] {
          offer();
          offer();
          busy = false;
          return 2;
        })});
  EXPECT_EQ(winio(ok_cancel), 2);  // OK, the window's second button after Run
  EXPECT_EQ(answers, (std::vector<int>{2, 2}));
  gui::driver().set_busy_check(nullptr);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_FALSE(gui::driver().load_script(dir.write("bad.txt", "answer OnlyACaption\n").string()));
}

TEST_F(Winio, TimerAndGraphicsRegion) {
  int ticks = 0;
  bool region_seen = false;
  winio("%ca[Graph]&");
  winio("%`^gr[rgb_colours,white]&",
        {Value::integer(120), Value::integer(80), Value::integer(7), Value::callback([] { return 2; })});
  winio("%dl&", {Value::real(0.01), Value::callback([&] {
                   if (QImage* img = gui::region_image(7); img && ticks == 0) {
                     region_seen =
                         img->width() == 120 && img->height() == 80 && img->pixel(5, 5) == qRgb(255, 255, 255);
                     img->setPixel(5, 5, qRgb(255, 0, 0));
                     gui::update_region(7);
                   }
                   return ++ticks == 3 ? 0 : 2;
                 })});
  EXPECT_EQ(winio(" "), 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(region_seen);
  EXPECT_EQ(gui::region_image(7), nullptr);  // gone with its window
}

TEST(Recording, BuildsNoWindow) {
  gui::Recorder rec(4);
  double x = 0;
  EXPECT_EQ(winio("%`bg[window]%8rf&", {Value::ref(x)}), 0);
  EXPECT_EQ(winio(ok_cancel), 4);
  ASSERT_EQ(rec.formats().size(), 2u);
  EXPECT_EQ(rec.formats()[1].format, ok_cancel);
  EXPECT_EQ(gui::open_window_count(), 0);
}

TEST_F(Winio, ToolBarButtonsReportTheirNumber) {
  std::vector<int> pressed;
  auto cb = [&] { return pressed.push_back(gui::callback_int("BUTTON_NUMBER")), 2; };
  // Picture name and state button by button, then the one callback; the state 4 enables a button.
  std::array<int, 3> states = {4, 4, 0};
  gui::driver().press("Open project").press("tbb02").press("tbb03").press("&OK");
  gui::driver().set_timeout(300);
  open_dialog("Tools");
  winio("%3.1?ib[flat][Open project][Save][Locked]&",
        {Value::text("tbb01"), Value::ref(states[0]), Value::text("tbb02"), Value::ref(states[1]), Value::text("tbb03"),
         Value::ref(states[2]), Value::callback(cb)});
  EXPECT_EQ(winio(ok_cancel), 0);  // the greyed third button stopped the driver, which closed the window
  EXPECT_EQ(pressed, (std::vector<int>{1, 2}));
  auto errors = gui::driver().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("greyed"), std::string::npos);
}

TEST_F(Winio, ToolBarListsAndStates) {
  std::vector<int> pressed;
  std::array<std::string, 2> names = {"tbb04", "tbb05"};
  std::array<int, 2> list_states = {4, 4};
  gui::driver().press("Tidy").press("Print").press("&OK");
  open_dialog("Tools");
  winio("%2.1?ib[flat][Print][Tidy]&",
        {Value::list(std::span<std::string>(names)), Value::list(std::span<int>(list_states)),
         Value::callback([&] { return pressed.push_back(gui::callback_int("BUTTON_NUMBER")), 2; })});
  EXPECT_EQ(winio(ok_cancel), 1);
  EXPECT_EQ(pressed, (std::vector<int>{2, 1}));
}

TEST(DriverScriptDeathTest, ScriptFromTheEnvironmentRunsAndFailuresEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Files of the source tree, not of a scratch folder: the child program runs this test from its start
  // again and ends with _exit, so a folder it made would stay behind. The good script types 2.5 into the
  // field, checks it and ends the program with status 7; the bad one presses a button that is not there.
  const auto dir = std::filesystem::path(ORVEX_TEST_DIR) / "tests" / "data";
  const std::string good = (dir / "script_exit_7.txt").string();
  const std::string bad = (dir / "script_no_button.txt").string();
  auto run = [](const std::string& script) {
    setenv("ORVEX_DRIVER_SCRIPT", script.c_str(), 1);
    setenv("ORVEX_DRIVER_TIMEOUT", "300", 1);
    double v = 0;
    open_dialog("Scripted");
    winio("%`bg[window]%8rf&", {Value::ref(v)});
    winio(ok_cancel);
    std::exit(0);
  };
  EXPECT_EXIT(run(good), ::testing::ExitedWithCode(7), "");
  EXPECT_EXIT(run(bad), ::testing::ExitedWithCode(3), "line 1: press &Nonexistent: no button");
}

TEST(DriverScript, BadLinesAreReportedWithTheirNumber) {
  const orvex_test::TempFolder dir("orvex-gui-bad-script");
  const std::string path = dir.write("script.txt", "press &OK\n# fine so far\nselect one 2\n").string();
  std::string error;
  gui::driver().clear();
  EXPECT_FALSE(gui::driver().load_script(path, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos);
  EXPECT_TRUE(gui::driver().idle());  // nothing of a bad script is queued
}

TEST(Fonts, InstalledFamiliesAreEnumeratedInOrder) {
  std::vector<std::string> names;
  for (int i = 0;; ++i) {
    std::string n = gui::font_name(i);
    if (n.empty()) break;
    names.push_back(n);
  }
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(gui::font_name(-1), "");
}

TEST(CommandLine, KeepsTheProgramsWords) {
  char a0[] = "orvex32", a1[] = "/data/p21c/p21c.ins";
  char* argv[] = {a0, a1};
  gui::set_command_line(2, argv);
  EXPECT_EQ(gui::command_line(), "orvex32 /data/p21c/p21c.ins");
}

}  // namespace
