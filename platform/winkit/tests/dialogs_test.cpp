// Windows built with dlgkit and driven headless, read and redrawn through winkit: menus with grey
// variables, dynamic menu lists, ganged radio buttons, property sheets, redraws by variable, the list
// callback and the busy cursor.
#include "window_fixture.hpp"

#include "dlgkit/dlgkit.hpp"
#include "winkit/winkit.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

using namespace winkit;
using namespace winkit_test;

namespace {

// Drops the "&" that marks a shortcut letter, so tests can name items as the user reads them.
QString plain(QString s) { return s.remove('&'); }

// The action of a menu path ("Solve", "DIRDIF") in the window with this handle.
QAction* menu_action(int window, const std::vector<QString>& path) {
  QWidget* top = gui::window_widget(window);
  if (!top) return nullptr;
  auto* bar = top->findChild<QMenuBar*>();
  if (!bar) return nullptr;
  QList<QAction*> actions = bar->actions();
  QAction* found = nullptr;
  for (const QString& name : path) {
    found = nullptr;
    // The search runs on to the end, so of several items with the same text the last is taken.
    for (QAction* a : actions)
      if (plain(a->text()) == name) found = a;
    if (!found) return nullptr;
    // An item without a submenu leaves an empty list, so a path that goes on below it ends in
    // nullptr at the next step.
    actions = found->menu() ? found->menu()->actions() : QList<QAction*>();
  }
  return found;
}

// Hidden windows are passed over, so a window that is not on show cannot be picked by its caption.
QTabWidget* sheet_of(const std::string& caption) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().toStdString() == caption) return w->findChild<QTabWidget*>();
  return nullptr;
}

using Dialogs = WindowTest;

// Covers a grey variable switching an item on while the window is open, and both forms of
// CLEARWINSTRING called from inside a menu callback.
TEST_F(Dialogs, MenuItemReportsItsTextAndFollowsItsGreyVariable) {
  int window = 0, grey = 0, result = 0, ctl = 0;
  std::vector<std::string> chosen;
  std::array<char, 80> padded;
  auto menu_cb = [&] {
    chosen.push_back(CLEARWINSTRING("CURRENT_MENU_ITEM"));
    // The lower case and the trailing blank check that the name is normalised; the array checks
    // the blank-padded form.
    CLEARWINSTRING("current_menu_item ", padded);
    // The window has to stay open after this answer, as the script chooses a second item before it
    // closes the window.
    return 2;
  };
  bool greyed = false, enabled_after = false;
  // The steps are only queued here. They run while the window built below is open, which is why
  // they can use its handle although it is still 0 at this point.
  gui::driver()
      .call([&] {
        QAction* dirdif = menu_action(window, {"Solve", "DIRDIF"});
        greyed = dirdif && !dirdif->isEnabled();
        // Setting the variable alone does not change the item; the redraw on the next line makes
        // the window read it.
        grey = 1;
        WINDOWUPDATEINT(grey);
        enabled_after = dirdif && dirdif->isEnabled();
      })
      .menu("Solve > DIRDIF > PATTY")
      .menu("Solve > DIRDIF > Interactive")
      .close();
  dlgkit::OVXWINDOWCAPTIONW("Main");
  dlgkit::OVXWINDOWHANDLEW(window);
  dlgkit::OVXADDMENUITEMGW(1, "&Solve[~DIRDIF[Interactive]]", grey, 1, menu_cb, nullptr);
  dlgkit::OVXADDMENUITEMW(3, "|,PATTY", 1, menu_cb, nullptr);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(enabled_after);
  EXPECT_EQ(chosen, (std::vector<std::string>{"PATTY", "Interactive"}));
  // "Interactive" has 11 letters, so 69 blanks fill the 80 characters. The second choice has
  // overwritten the whole of "PATTY".
  EXPECT_EQ(std::string(padded.data(), padded.size()), "Interactive" + std::string(69, ' '));
}

TEST_F(Dialogs, DynamicItemsComeAndGoBelowTheirAnchor) {
  int anchor = 0, result = 0, ctl = 0, window = 0;
  std::string chosen;
  auto item_cb = [&] {
    chosen = CLEARWINSTRING("CURRENT_MENU_ITEM");
    return 2;
  };
  bool second_greyed = false;
  // The calls return 0 or 1, so -1 left over would show that the script never got that far.
  int removed = -1, none = -1, unknown = -1;
  gui::driver()
      .call([&] {
        // The trailing blanks are trimmed off, so the menu step below finds the item as
        // "/data/p21c".
        EXPECT_EQ(ADDDYNAMICMENUITEM(anchor, "/data/p21c      ", 1, 0, item_cb), 1);
        EXPECT_EQ(ADDDYNAMICMENUITEM(anchor, "/data/sucrose", 0, 0, item_cb), 1);
        // No menu has this anchor, so the call reports 0 and adds nothing.
        EXPECT_EQ(ADDDYNAMICMENUITEM(anchor + 1000, "/nowhere", 1, 0, item_cb), 0);
        QAction* second = menu_action(window, {"File", "HISTORY", "/data/sucrose"});
        second_greyed = second && !second->isEnabled();
      })
      .menu("File > HISTORY > /data/p21c")
      .call([&] {
        // One item goes per call, the one added first: "/data/p21c" disappears and "/data/sucrose"
        // stays.
        removed = REMOVEDYNAMICMENUITEM(anchor);
        EXPECT_EQ(menu_action(window, {"File", "HISTORY", "/data/p21c"}), nullptr);
        EXPECT_NE(menu_action(window, {"File", "HISTORY", "/data/sucrose"}), nullptr);
        // This takes the last item away, so the next call finds none and returns 0.
        REMOVEDYNAMICMENUITEM(anchor);
        none = REMOVEDYNAMICMENUITEM(anchor);
        unknown = REMOVEDYNAMICMENUITEM(anchor + 1000);
      })
      .close();
  dlgkit::OVXWINDOWCAPTIONW("Main");
  dlgkit::OVXWINDOWHANDLEW(window);
  dlgkit::OVXADDDYNAMICMENUITEMW(1, "&File[&HISTORY[*]]", anchor);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  EXPECT_GT(anchor, 0);
  EXPECT_TRUE(second_greyed);
  EXPECT_EQ(chosen, "/data/p21c");
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(unknown, 0);
}

TEST_F(Dialogs, GangedRadioButtonsKeepOneSet) {
  int a = 1, b = 0, c = 0, result = 0, ctl = 0;
  // "First" starts set. Setting "Second" must clear it through the gang and leave "Third" alone,
  // giving 0, 1, 0.
  gui::driver().toggle("Second").press("&OK");
  dlgkit::OVXOPENDIALOGBOXW("Gang");
  dlgkit::OVXRADIOBUTTONW("First", a);
  dlgkit::OVXRADIOBUTTONW("Second", b);
  dlgkit::OVXRADIOBUTTONW("Third", c);
  dlgkit::OVXGANGW(3, {a, b, c});
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(0, 1, 0));
}

// The two pages are built as dialogs of their own before the window that holds them. The edit goes
// to the second page, and the first must keep its value.
TEST_F(Dialogs, PropertySheetEditedOnItsSecondPage) {
  std::array<int, 2> pages{};
  int result = 0, ctl = 0, cycles = 10;
  double wavelength = 0.71073;
  std::vector<int> seen;
  int sheet_after = 0;

  dlgkit::OVXCREATEPROPSHEETW(pages[0]);
  dlgkit::OVXOPENDIALOGBOXW("Cycles");
  dlgkit::OVXEDITINTEGERW(cycles, 6);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  dlgkit::OVXCREATEPROPSHEETW(pages[1]);
  dlgkit::OVXOPENDIALOGBOXW("Radiation");
  dlgkit::OVXEDITREALW(wavelength, 10);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  // Stops the test here if a page was not made, since the sheet below is loaded from these
  // handles.
  ASSERT_GT(pages[0], 0);
  ASSERT_GT(pages[1], 0);

  gui::driver()
      .call([&] {
        QTabWidget* tabs = sheet_of("Refinement");
        // A failed ASSERT leaves only this lambda, not the whole test; it keeps the lines below
        // from using a null pointer.
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(CLEARWININFO("SHEET_NO"), 1);
        tabs->setCurrentIndex(1);  // as a click on the second tab does
        sheet_after = CLEARWININFO("SHEET_NO");
      })
      .type(gui::FieldKind::Real, 1, "1.54184")
      .press("&OK");
  dlgkit::OVXOPENDIALOGBOXW("Refinement");
  dlgkit::OVXLOADPROPERTYSHEETSEXW(2, pages, [&] {
    // Across the whole script one call is expected, with sheet 2 current, so seen ends as {2}.
    seen.push_back(CLEARWININFO("SHEET_NO"));
    return 2;
  });
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  EXPECT_EQ(result, 1);
  EXPECT_DOUBLE_EQ(wavelength, 1.54184);
  EXPECT_EQ(cycles, 10);
  EXPECT_EQ(sheet_after, 2);
  EXPECT_EQ(seen, std::vector<int>{2});
}

TEST_F(Dialogs, RedrawByVariableShowsTheNewValues) {
  int count = 3, result = 0, ctl = 0;
  double fraction = 0.25;
  std::array<char, 12> status;
  // The array starts uninitialised, and the field takes all 12 characters, so blanks must fill the
  // rest after "none".
  status.fill(' ');
  std::copy_n("none", 4, status.begin());
  gui::driver()
      .expect(gui::FieldKind::Integer, 1, "3")
      .expect(gui::FieldKind::Text, 1, "none")
      .call([&] {
        count = 42;
        fraction = 0.5;
        // Eight characters, the last a blank, cover the four of "none"; the remaining places are
        // still blank from the fill.
        std::copy_n("running ", 8, status.begin());
        // Changed but not yet redrawn: the fields still show the old values.
      })
      .expect(gui::FieldKind::Integer, 1, "3")
      .call([&] {
        // Each variable is redrawn by its own call, and the three fields checked next depend on
        // one call each.
        WINDOWUPDATEINT(count);
        WINDOWUPDATEREAL(fraction);
        WINDOWUPDATECHAR(status);
      })
      .expect(gui::FieldKind::Integer, 1, "42")
      .expect(gui::FieldKind::Real, 1, "0.5")
      .expect(gui::FieldKind::Text, 1, "running")
      .press("&OK");
  dlgkit::OVXOPENDIALOGBOXW("Progress");
  dlgkit::OVXREADONLYINTEGERW(count, 6);
  dlgkit::OVXREADONLYREALW(fraction, 8);
  dlgkit::OVXREADONLYSTRINGW(status, 12);
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  EXPECT_EQ(result, 1);
}

// The window stays bound to ctl by its address, so ctl has to live until the window has gone.
TEST_F(Dialogs, ModelessWindowClosesWhenItsControlVariableIsRedrawnAsZero) {
  int result = 0, ctl = 0;
  dlgkit::OVXOPENDIALOGBOXW("Status");
  // This returns with the window still open and ctl set to 1, unlike the scripted windows above,
  // which are finished when the call returns.
  dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
  EXPECT_EQ(ctl, 1);
  EXPECT_EQ(gui::open_window_count(), 1);
  ctl = 0;
  WINDOWUPDATEINT(ctl);
  // The test lets events run until the window is gone instead of expecting it closed as soon as
  // the update returns.
  EXPECT_TRUE(spin([] { return gui::open_window_count() == 0; }));
}

TEST_F(Dialogs, ListCallbackKeepsTheWindowOpenWithTheSelection) {
  std::array<std::string, 3> names = {"shelxl.lst", "sucrose.lst", "xtal.lst"};
  int n = 3, sel = 1, result = 0, ctl = 0;
  // Pressing "&OK" after the selection works only if LBSELECT's answer has left the window open.
  // The selection counts from 1, so the third name gives sel 3.
  gui::driver().select(1, 3).press("&OK");
  dlgkit::OVXOPENDIALOGBOXW("Listing files");
  dlgkit::OVXLISTBOXEXW(12, 5, names, n, sel, LBSELECT);
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sel, 3);
}

TEST_F(Dialogs, BusyCursorIsOneAndGoesAway) {
  SETWAITINGCURSOR();
  // Qt stacks override cursors: a second one pushed here would still be showing after the single
  // restore below.
  SETWAITINGCURSOR();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SETSTANDARDCURSOR();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  SETSTANDARDCURSOR();  // without a busy cursor: nothing
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
