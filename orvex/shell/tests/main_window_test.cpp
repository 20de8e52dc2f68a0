#include "orvex/shell/main_window.hpp"

#include "../src/menu_table.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/shell/projects.hpp"
#include "main_program_fixture.hpp"
#include "project_folder_fixture.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "gui/winio.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <regex>

namespace orvex {
namespace {

namespace fs = std::filesystem;

TEST(MainWindowRules, StripHeight) {
  struct Case {
    int ini, title, menu;
    bool teaching;
    int expected;
  };
  const Case cases[] = {
      {0, 20, 20, false, 143},   // 1.1 x (20 + 20 + 90)
      {75, 20, 20, false, 143},  // 75 or less is recomputed
      {76, 20, 20, false, 76},   // above 75 it is used as it stands
      {0, 20, 20, true, 101},    // 1.1 x (20 + 20 + 52) = 101.2
      {0, 25, 30, false, 160},   // 1.1 x 145 = 159.5 rounds away from zero
  };
  for (const auto& c : cases)
    EXPECT_EQ(menu_window_height(c.ini, c.title, c.menu, c.teaching), c.expected) << c.ini << " " << c.teaching;
}

TEST(MainWindowRules, Captions) {
  EXPECT_EQ(main_window_caption(false), "  Orvex v0.1    : Crystallographic Programs for Linux");
  EXPECT_EQ(main_window_caption(true), "  Orvex v0.1   : Teaching Version");
}

TEST(MainWindowRules, DispatchKeys) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"|,CHANGE PROJECT[Select New Project...]", "Select New Project..."},
      {"~&TELNET", "&TELNET"},
      {"~HTML-&BROWSER ", "HTML-&BROWSER"},
      {"&Solve[~DIRDIF[Interactive]]", "Interactive"},
      {"~Run CommandFile,|", "Run CommandFile"},
      {"|,E&XIT", "E&XIT"},
  };
  for (auto [text, key] : cases) EXPECT_EQ(detail::menu_item_key(text), key) << text;
  EXPECT_EQ(detail::menu_item_name("|,~&WordProcessor"), "WordProcessor");
}

// The menu items of a recorded build as "level|text", one per "%mn" format.
std::vector<std::string> recorded_menu(const gui::Recorder& rec) {
  std::vector<std::string> out;
  for (const auto& f : rec.formats()) {
    if (f.format.rfind("%mn", 0) != 0) continue;
    std::string body = f.format.substr(3, f.format.size() - 4);  // without "%mn" and "&"
    std::size_t level = 0;
    while (level < body.size() && body[level] == '[') ++level;
    out.push_back(std::to_string(level) + "|" + body.substr(level, body.size() - 2 * level));
  }
  return out;
}

std::vector<std::string> menu_of(const std::vector<std::string>& all, std::string_view level1_prefix) {
  std::vector<std::string> out;
  bool inside = false;
  for (const auto& item : all) {
    if (item.rfind("1|", 0) == 0) inside = item.rfind(std::string("1|") + std::string(level1_prefix), 0) == 0;
    if (inside) out.push_back(item);
  }
  return out;
}

class MainWindow : public test::MainProgramFolder {
 protected:
  void SetUp() override {
    MainProgramFolder::SetUp();
    project_services().write_init_file = [this] { ++ini_writes_; };
  }

  int ini_writes_ = 0;
};

TEST_F(MainWindow, RecordedMenusHoldTheItemTexts) {
  gui::Recorder rec(0);
  build_main_window();
  const auto items = recorded_menu(rec);
  std::vector<std::string> titles;
  for (const auto& i : items)
    if (i.rfind("1|", 0) == 0) titles.push_back(i.substr(2));
  EXPECT_EQ(titles, (std::vector<std::string>{"&File[&BasicTextEditor]", "M&odel[PRELIM[Import KappaCCD]]",
                                              "&Data[Serial Detectors[XCAD4]]", "&Absorb[Numerical[GAUSSIAN]]",
                                              "&Solve[~DIRDIF[Interactive]]", "&Refine[SHELXL-97]",
                                              "&Maps[&FOURIER MAP[Slant Plane]]", "&Graphics[CAMERON]",
                                              "A&nalyse[GEOM]", "&Publish[CIF &TABLES]", "&Help[About Orvex]"}));
  EXPECT_EQ(menu_of(items, "&File"),
            (std::vector<std::string>{
                "1|&File[&BasicTextEditor]", "2||,CHANGE PROJECT[Select New Project...]", "3|Switch Project ID...",
                "2|&EXPLORE FOLDER", "2|&TIDY FOLDER", "2|&DELETE FILES", "2||,&SYSTEM[&Applications]",
                "3|&Preferences", "3|~Refresh Dynamic Menus", "3|&User Menu Items", "3||,~&Terminal", "3|~&TELNET",
                "3|~&FTP", "3|~E-&MAIL", "3|~HTML-&BROWSER", "3|&EDITOR", "2|&HISTORY[*]", "2||,E&XIT"}));
  EXPECT_EQ(menu_of(items, "&Refine"),
            (std::vector<std::string>{"1|&Refine[SHELXL-97]", "2|Set HKL File", "2||,Open SHELXL.LST",
                                      "2|Open INS File", "2|Open RES File"}));
  EXPECT_EQ(
      menu_of(items, "&Graphics"),
      (std::vector<std::string>{"1|&Graphics[CAMERON]", "2|~ELLVIEW3", "2|PLUTON", "2|~POLYVIEW", "2|Raster3D",
                                "2||,~SCHAKAL", "2|~RasMOL", "2||,~POV-Ray", "2|~GraphicsViewer", "2|~VRML-Viewer"}));
  EXPECT_EQ(menu_of(items, "A&nalyse").back(), "2||,Open ListFile");
  EXPECT_EQ(menu_of(items, "&Data").size(), 47u);   // no SADABS program; HKL STATS
  EXPECT_EQ(menu_of(items, "&Solve").size(), 21u);  // no KOB-97, KOB-2002, KOB-2004 programs

  // The tool bar: 16 flat buttons over the bound names and states, one callback.
  bool tool_bar = false;
  for (const auto& f : rec.formats()) {
    if (f.format.find("ib[") == std::string::npos) continue;
    tool_bar = true;
    EXPECT_EQ(f.format,
              "%16.1?ib[flat][Orvex Basic TextEditor][Soft interrupt for SHELX programs]"
              "[Run SHELX Graphical Model Editor][View and plot graphics files]"
              "[Print text files][Change project folder][Run CAMERON]"
              "[Run ELLVIEW][Run RasMol][Run POV-Ray][Run PostScript viewer][Run VRML viewer]"
              "[Connect to Internet][Open a terminal window][Orvex system applications][Exit from Orvex session]&");
    ASSERT_EQ(f.values.size(), 3u);
    EXPECT_EQ(f.values[0].describe(), "texts [16]");
    EXPECT_EQ(f.values[1].describe(), "ints [16]");
    EXPECT_EQ(f.values[2].describe(), "callback");
  }
  EXPECT_TRUE(tool_bar);
  EXPECT_EQ(TOOL_BAR.names[0], "tbb01");
  EXPECT_EQ(TOOL_BAR.names[15], "tbb16");
  EXPECT_EQ(TOOL_BAR.states[7], 4);
}

TEST_F(MainWindow, RecordedStatusBoxesFollowTheWindowOrder) {
  gui::Recorder rec(0);
  build_main_window();
  const auto& got = rec.formats();

  // The same calls, in the order the window is described, made here one by one.
  gui::Recorder expected_rec(0);
  {
    int r = 0, g = 0, b = 255;
    dlgkit::OVXDEFAULTFACEW();
    dlgkit::OVXNOSCREENSAVERW();
    dlgkit::OVXDEFINECLASSNAMEW("ORVEXMAIN");
    dlgkit::OVXDEFINEMESSAGECALLBACKW([] { return 2; });
    dlgkit::OVXSTARTINGCALLBACKW([] { return 2; });
    dlgkit::OVXCLOSECONTROLW([] { return 2; });
    int handle = 0;
    dlgkit::OVXWINDOWHANDLEW(handle);
    dlgkit::OVXFORMFEEDW();
    dlgkit::OVXTEXTCOLORW(r, g, b);
    dlgkit::OVXOPENMULTBOXW("raised", 4, 1);
    dlgkit::OVXHELPTEXTW(40);
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXTEXTW("PROJECTNAME");
    dlgkit::OVXTEXTCOLORW(r, g, b);
    dlgkit::OVXSPACEW();
    dlgkit::OVXWRITESTRINGW(PROJECT_STATE.structure_name, 8, 0);
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXTEXTW("HKL FILE");
    dlgkit::OVXSPACEW();
    dlgkit::OVXTEXTCOLORW(r, g, b);
    dlgkit::OVXWRITESTRINGW(PROJECT_STATE.hkl_file_text, 8, 0);
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXTEXTW("DIRECTORY");
    dlgkit::OVXSPACEW();
    dlgkit::OVXTEXTCOLORW(r, g, b);
    dlgkit::OVXWRITESTRINGW(PROJECT_STATE.displayed_folder, 65, 0);
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXFORMFEEDW();
    dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXOPENBOXW("status,raised", " ");
    dlgkit::OVXTEXTW("ACTIVE MODULE :");
    dlgkit::OVXTEXTCOLORW(r, g, b);
    dlgkit::OVXWRITESTRINGW(JOB_CONTROL.active_module, 10, 0);
    dlgkit::OVXCLOSEBOXW();
    int result = 0, ctl = 0;
    dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  }
  const auto& want = expected_rec.formats();
  ASSERT_GE(got.size(), want.size());
  const std::size_t offset = got.size() - want.size();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[offset + i].format, want[i].format) << i;
    ASSERT_EQ(got[offset + i].values.size(), want[i].values.size()) << want[i].format;
    for (std::size_t v = 0; v < want[i].values.size(); ++v) {
      const auto& a = got[offset + i].values[v];
      const auto& b = want[i].values[v];
      EXPECT_EQ(a.kind(), b.kind()) << want[i].format;
      // The status fields are bound to the shared records themselves.
      if (b.kind() == gui::Value::Kind::StringRef) {
        EXPECT_EQ(a.string_ref(), b.string_ref()) << want[i].format;
      }
    }
  }
  // The accelerator comes before the tool bar, the tool-bar box after it.
  std::vector<std::string> order;
  for (const auto& f : got)
    if (f.format.rfind("%ac", 0) == 0 || f.format.find("ib[") != std::string::npos || f.format.rfind("%bx", 0) == 0)
      order.push_back(f.format.substr(0, 3));
  EXPECT_EQ(order, (std::vector<std::string>{"%ac", "%16", "%bx"}));
}

TEST_F(MainWindow, PresenceFollowsModeOptionsAndPrograms) {
  EXTERNAL_PROGRAM_TABLE[program_slot::Mercury] = "/opt/mercury/bin/mercury";
  EXTERNAL_PROGRAM_TABLE[program_slot::Kob97] = (folder_ / "kob97").string();
  write(folder_ / "kob97", "#!/bin/sh\n");
  OPTION_FLAGS[option::UseDynamicMenus] = 1;
  OPTION_FLAGS[option::MaintainBackup] = 1;
  PROJECT_STATE.local_mode = 1;
  {
    gui::Recorder rec(0);
    build_main_window();
    const auto items = recorded_menu(rec);
    auto has = [&](const std::string& item) { return std::find(items.begin(), items.end(), item) != items.end(); };
    EXPECT_TRUE(has("2|MERCURY"));
    EXPECT_TRUE(has("2|~KOB-97[GUI Control]"));
    EXPECT_FALSE(has("2|~KOB-2002[GUI Control]"));
    EXPECT_TRUE(has("2||,Restore Backup"));
    EXPECT_TRUE(has("3|NKA File"));
    EXPECT_TRUE(has("2||,Open ListFile[*]"));
    EXPECT_FALSE(has("2||,Open ListFile"));
    EXPECT_TRUE(has("2|Reference Manuals[*]"));
    EXPECT_TRUE(has("2|Data Plots"));  // drawn by the suite, with or without DPLOT
  }
  // Teaching mode: its caption, no tool bar, no Absorb menu, a shorter Model menu.
  PROJECT_STATE.teaching_use = 1;
  gui::Recorder rec(0);
  build_main_window();
  const auto items = recorded_menu(rec);
  bool tool_bar = false, teaching_caption = false;
  for (const auto& f : rec.formats()) {
    tool_bar = tool_bar || f.format.find("ib[") != std::string::npos || f.format.rfind("%bx", 0) == 0;
    for (const auto& v : f.values)
      teaching_caption = teaching_caption || v.describe() == "text '  Orvex v0.1   : Teaching Version'";
  }
  EXPECT_FALSE(tool_bar);
  EXPECT_TRUE(teaching_caption);
  EXPECT_TRUE(menu_of(items, "&Absorb").empty());
  EXPECT_EQ(menu_of(items, "M&odel"), (std::vector<std::string>{"1|M&odel[PRELIM[Import KappaCCD]]", "3||,E-Statistics",
                                                                "3|Assign SpaceGroup", "3|Initialise Files"}));
  EXPECT_EQ(menu_of(items, "&File"), (std::vector<std::string>{"1|&File[&BasicTextEditor]", "2|&EXPLORE FOLDER",
                                                               "2|&TIDY FOLDER", "2|&DELETE FILES", "2||,E&XIT"}));
  EXPECT_EQ(menu_of(items, "&Solve").front(), "1|&Solve[~DIRDIF[Interactive]]");
  EXPECT_EQ(menu_of(items, "&Solve").at(1), "2||,SHELXS-97");
}

// The main window, found by its caption (the driver may act before the starting callback has run).
QWidget* main_widget() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().trimmed() ==
                              QString::fromStdString(main_window_caption(PROJECT_STATE.teaching_use != 0)).trimmed())
      return w;
  return nullptr;
}

// The menu bar of a shown window, one line per entry: depth, then the text ("-" for a separator).
void dump(const QList<QAction*>& actions, int depth, std::vector<std::string>& out) {
  for (QAction* a : actions) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (a->isSeparator()) {
      out.push_back(indent + "-");
      continue;
    }
    out.push_back(indent + a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
    if (a->menu()) dump(a->menu()->actions(), depth + 1, out);
  }
}

std::vector<std::string> top_menu(QWidget* window, const std::string& title) {
  std::vector<std::string> out;
  auto* bar = window->findChild<QMenuBar*>();
  if (!bar) return out;
  for (QAction* a : bar->actions())
    if (a->text().toStdString() == title && a->menu()) dump(a->menu()->actions(), 0, out);
  return out;
}

TEST_F(MainWindow, ShownHeadlessWithMenusToolBarStatusAndAJob) {
  write(folder_ / "abc.hkl", "   1   0   0  10.0   1.0\n");
  write(folder_ / "file3.tmp", "x");  // a scratch file an earlier job left
  const fs::path older = root_ / "older";
  fs::create_directory(older);
  PROJECT_HISTORY.entries = {{folder_.string(), "abc"}, {older.string(), "older"}};

  std::vector<std::string> top, file_menu, maps_menu, help_menu, labels, buttons, history;
  std::string status_in_job;
  bool job_picture = false;
  set_menu_routine("RUN_GEOM", [&] {
    OVXSTARTJOB("GEOM", 0);
    status_in_job = active_module_text();
    // What the status bar shows while the job runs.
    QWidget* w = main_widget();
    for (auto* l : w->findChildren<QLabel*>())
      if (l->text().toStdString().find(" - started at ") != std::string::npos) job_picture = true;
    gui::grab_png(w, shot("main-window-job.png").string());
    OVXENDJOB(0);
  });

  gui::driver()
      .pause(100)  // the starting callback fills the History menu first
      .call([&] {
        QWidget* w = main_widget();
        ASSERT_NE(w, nullptr);
        for (QAction* a : w->findChild<QMenuBar*>()->actions()) top.push_back(a->text().toStdString());
        file_menu = top_menu(w, "&File");
        maps_menu = top_menu(w, "&Maps");
        help_menu = top_menu(w, "&Help");
        for (auto* l : w->findChildren<QLabel*>()) labels.push_back(l->text().trimmed().toStdString());
        for (auto* b : w->findChildren<QToolButton*>())
          if (!b->accessibleName().isEmpty()) buttons.push_back(b->accessibleName().toStdString());
        for (QAction* a : w->findChild<QMenuBar*>()->actions())
          if (a->text() == "&File")
            for (QAction* f : a->menu()->actions())
              if (f->text() == "&HISTORY")
                for (QAction* h : f->menu()->actions()) history.push_back(h->text().toStdString());
      })
      .grab(shot("main-window.png").string())
      .menu("Solve > SHELXS-97")
      .press("tbb03")
      .menu("Analyse > GEOM")
      .close();
  EXPECT_EQ(run_main_window(), 0);
  EXPECT_TRUE(gui::driver().take_errors().empty());

  EXPECT_EQ(top, (std::vector<std::string>{"&File", "M&odel", "&Data", "&Absorb", "&Solve", "&Refine", "&Maps",
                                           "&Graphics", "A&nalyse", "&Publish", "&Help"}));
  EXPECT_EQ(file_menu, (std::vector<std::string>{"&BasicTextEditor",
                                                 "-",
                                                 "CHANGE PROJECT",
                                                 "  Select New Project...",
                                                 "  Switch Project ID...",
                                                 "&EXPLORE FOLDER",
                                                 "&TIDY FOLDER",
                                                 "&DELETE FILES",
                                                 "-",
                                                 "&SYSTEM",
                                                 "  &Applications",
                                                 "  &Preferences",
                                                 "  Refresh Dynamic Menus (grey)",
                                                 "  &User Menu Items",
                                                 "  -",
                                                 "  &Terminal (grey)",
                                                 "  &TELNET (grey)",
                                                 "  &FTP (grey)",
                                                 "  E-&MAIL (grey)",
                                                 "  HTML-&BROWSER (grey)",
                                                 "  &EDITOR",
                                                 "&HISTORY",
                                                 "  " + folder_.string(),
                                                 "  " + older.string(),
                                                 "-",
                                                 "E&XIT"}));
  EXPECT_EQ(maps_menu, (std::vector<std::string>{"&FOURIER MAP", "  Slant Plane", "  FFT", "&CONTOUR", "&RHOSCOPE", "-",
                                                 "&DODUVU", "CALC-&OH"}));
  EXPECT_EQ(help_menu, (std::vector<std::string>{"About Orvex",
                                                 "Orvex Installation",
                                                 "-",
                                                 "Orvex HTML Manual",
                                                 "Reference Manuals",
                                                 "Orvex Documentation",
                                                 "Check for Updates",
                                                 "-",
                                                 "Orvex Web Site (grey)",
                                                 "  Home Page",
                                                 "  FAQ Page",
                                                 "  Bug Reports",
                                                 "Useful Web Links",
                                                 "  CCDC Home Page",
                                                 "  CCP14 Orvex Tutorial",
                                                 "  CRYSTALS Home Page",
                                                 "  Raster3D Home Page",
                                                 "  IUCr Journals Online",
                                                 "  JANA2000 Home Page",
                                                 "  PLATON Home Page",
                                                 "  SHELX Home Page",
                                                 "  SINCRIS Home Page",
                                                 "  KOBWARE Home Page",
                                                 "  XTAL 3.7 Home Page",
                                                 "-",
                                                 "RSC References",
                                                 "ACS References",
                                                 "Acta_C References"}));
  EXPECT_EQ(history, (std::vector<std::string>{folder_.string(), older.string()}));

  for (const char* label : {"PROJECTNAME", "HKL FILE", "DIRECTORY", "ACTIVE MODULE :", "abc", "none"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
  std::vector<std::string> expected_buttons;
  for (int k = 1; k <= 16; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "tbb%02d", k == 14 ? 17 : k);
    expected_buttons.push_back(name);
  }
  EXPECT_EQ(buttons, expected_buttons);

  // The placeholders of modules that come later say so; the job ran in its bracket.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "SHELXS-97%nlThis module is not part of this build yet.");
  EXPECT_EQ(boxes_[1].text, "Run SHELX Graphical Model Editor%nlThis module is not part of this build yet.");
  EXPECT_TRUE(std::regex_match(status_in_job, std::regex(R"(GEOM - started at \d\d:\d\d:\d\d on \d\d/\d\d/\d{4})")))
      << status_in_job;
  EXPECT_TRUE(job_picture);
  EXPECT_FALSE(fs::exists(folder_ / "file3.tmp"));
  std::ifstream log(folder_ / "orvex.log");
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(log, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2].substr(0, 18), "GEOM - started at ");
  EXPECT_EQ(lines[3].substr(0, 16), "Job finished at ");

  EXPECT_GT(fs::file_size(shot("main-window.png")), 1000u);
  EXPECT_GT(fs::file_size(shot("main-window-job.png")), 1000u);
  EXPECT_EQ(ini_writes_, 1);  // at exit
  EXPECT_EQ(PROJECT_STATE.main_window_handle, 0);
  set_menu_routine("RUN_GEOM", nullptr);
}

// The lines a started test program recorded (its folder, then its arguments), once it has written them.
std::vector<std::string> recorded_run(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(':') + 1));
  fs::remove(file);
  return lines;
}

TEST_F(MainWindow, UserItemsStartTheirProgramsAndWebLinksGiveTheirAddressWithoutAScreen) {
  // Equal tags in two menus: the item of the earlier menu (Data before Refine) is the one started.
  USER_MENU_TABLE.clear();
  USER_MENU_TABLE.count(2) = 1;
  USER_MENU_TABLE.item(2, 1) = {"MyProg", ORVEX_RECORD_ARGS_PROGRAM, "-in %COMP%.Ins -Keep"};
  USER_MENU_TABLE.count(5) = 2;
  USER_MENU_TABLE.item(5, 1) = {"Other", "/bin/false", ""};
  USER_MENU_TABLE.item(5, 2) = {"MyProg", "/bin/false", "never"};
  {
    gui::Recorder rec(0);
    build_main_window();
    const auto refine = menu_of(recorded_menu(rec), "&Refine");
    EXPECT_EQ(std::vector<std::string>(refine.end() - 3, refine.end()),
              (std::vector<std::string>{"2|Open RES File", "2||,Other", "2|MyProg"}));
  }
  // A desktop handler that records what it was asked to open.
  const fs::path bin = root_ / "bin";
  fs::create_directory(bin);
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "xdg-open");
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
  WEB_LINK_TABLE[web_link::SHELX] = "https://shelx.uni-goettingen.de/";

  std::vector<std::string> user;
  gui::driver()
      .menu("Refine > MyProg")
      .call([&] { user = recorded_run(folder_ / "record.txt"); })
      .menu("Help > Useful Web Links > SHELX Home Page")
      .close();
  run_main_window();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  // The placeholder takes the project ID, the rest of the text stays as typed.
  EXPECT_EQ(user, (std::vector<std::string>{folder_.string(), "-in", "abc.Ins", "-Keep"}));
  // No screen here, so no browser is started: the box gives the address to open by hand.
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("web browser"), std::string::npos) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("https://shelx.uni-goettingen.de/"), std::string::npos) << boxes_[0].text;
  USER_MENU_TABLE.clear();
  WEB_LINK_TABLE[web_link::SHELX].clear();
}

TEST_F(MainWindow, CommandsAndMessagesWaitForARunningModule) {
  std::vector<std::string> order;
  set_message_routine("SET_REFIL_TYPE (status, 0)",
                      [&](std::string_view text) { order.push_back("message " + std::string(text)); });
  set_menu_routine("RUN_LAUE", [&] { order.push_back("laue"); });
  set_menu_routine("RUN_KAPPACCD (1)", [&] {
    order.push_back("kappa begins");
    // A click on another item and a message from another program while this module yields.
    QWidget* w = main_widget();
    for (QAction* a : w->findChildren<QAction*>())
      if (a->text() == "Assign SpaceGroup") a->trigger();
    gui::deliver_message("ORVEXMAIN", "  RUN REFIL");
    F_ESC();  // a stop request is not held back
    order.push_back(JOB_CONTROL.esc_request == 1 ? "stop requested" : "stop waits");
    order.push_back("kappa ends");
  });
  gui::driver().menu("Model > PRELIM > Import KappaCCD").close();
  run_main_window();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(order,
            (std::vector<std::string>{"kappa begins", "stop requested", "kappa ends", "laue", "message RUN REFIL"}));
  set_menu_routine("RUN_LAUE", nullptr);
  set_menu_routine("RUN_KAPPACCD (1)", nullptr);
  set_message_routine("SET_REFIL_TYPE (status, 0)", nullptr);
}

TEST_F(MainWindow, ExitAsksWhenConfirmationIsOn) {
  OPTION_FLAGS[option::ConfirmProgramExit] = 1;
  write(folder_ / "abc.dt2", "scratch");
  std::vector<int> answers = {2, 3, 1};  // No and Cancel keep the program, Yes ends it
  ScopedMessageObserver answer([&](char kind, std::string_view text) {
    EXPECT_EQ(kind, 'Q');
    EXPECT_EQ(text, "Do you really wish to quit Orvex ?");
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  int writes_before_yes = -1;
  gui::driver().close().close().call([&] { writes_before_yes = ini_writes_; }).close();
  EXPECT_EQ(run_main_window(), 0);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(writes_before_yes, 0);
  EXPECT_EQ(ini_writes_, 1);
  EXPECT_FALSE(fs::exists(folder_ / "abc.dt2"));  // the project's scratch files go at exit
}

TEST_F(MainWindow, StartingCallbackAndToolBarStopAndExit) {
  write(folder_ / "abc.xpr", "Accurate cell using set4\n");
  std::vector<std::string> started;
  main_window_services().read_diffractometer_file = [&] { started.push_back("xpr"); };
  main_window_services().refresh_manuals_menu = [&] { started.push_back("manuals"); };
  project_services().choose_reflection_file = [&](int& status) {
    started.push_back("reflections");  // abc.hkl does not exist
    status = 0;
  };
  OVXCREATEIOWINDOW("GEOM - Output Window");
  const int output = JOB_CONTROL.output_window_handle;
  gui::find_output_window(output)->set_echo(false);
  std::string line;
  gui::driver()
      .pause(100)
      .press("tbb02")
      .call([&] {
        std::ifstream stop(folder_ / "abc.fin");
        std::getline(stop, line);
      })
      .press("tbb16");
  EXPECT_EQ(run_main_window(), 0);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(started, (std::vector<std::string>{"xpr", "manuals", "reflections"}));
  EXPECT_EQ(JOB_CONTROL.esc_request, 1);
  EXPECT_EQ(line, "Program finishes");
  EXPECT_FALSE(fs::exists(folder_ / "abc.fin"));  // a scratch file of the project, gone at exit
  EXPECT_EQ(gui::find_output_window(output), nullptr);
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);
  EXPECT_EQ(ini_writes_, 1);
}

}  // namespace
}  // namespace orvex
