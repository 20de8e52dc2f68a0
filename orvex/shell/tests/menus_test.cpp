// The menus of the main window: dispatch by item text, stop requests, messages from other programs, grey
// controls and dynamic lists, the current reflection file, preferences, user items and list views.
#include "orvex/shell/menus.hpp"
#include "orvex/shell/program_messages.hpp"

#include "../src/menu_table.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/shell/grey_controls.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/shell/list_views.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/shell/preferences.hpp"
#include "orvex/shell/projects.hpp"
#include "orvex/shell/system_info.hpp"
#include "orvex/shell/user_items.hpp"
#include "main_program_fixture.hpp"
#include "orvex_test/temp_folder.hpp"
#include "project_folder_fixture.hpp"

#include "gui/driver.hpp"
#include "gui/messaging.hpp"
#include "gui/winio.hpp"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTabWidget>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <map>
#include <set>

namespace orvex {
namespace {

using test::read_file;
namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Menus : public test::MainProgramFolder {
 protected:
  void before_main_program() override {
    main_window_services() = MainWindowServices{};
    saved_users_ = USER_MENU_TABLE;
    USER_MENU_TABLE.clear();
    PROJECT_STATE.home_folder = root_.string() + "/";
  }
  void SetUp() override {
    MainProgramFolder::SetUp();
    project_services() = ProjectServices{};
  }
  void TearDown() override {
    for (const auto& label : registered_) set_menu_routine(label, nullptr);
    for (const auto& label : message_labels_) set_message_routine(label, nullptr);
    USER_MENU_TABLE = saved_users_;
    MainProgramFolder::TearDown();
  }

  // A routine that records its label when it runs.
  void record(const std::string& label) {
    registered_.push_back(label);
    set_menu_routine(label, [this, label] { reached_.push_back(label); });
  }
  void record_message(const std::string& label) {
    message_labels_.push_back(label);
    set_message_routine(label,
                        [this, label](std::string_view text) { reached_.push_back(label + ": " + std::string(text)); });
  }

  std::vector<std::string> log() const { return read_lines(folder_ / "orvex.log"); }

  // The desktop's handler (web pages, documents) and the user's text editor record what they were given
  // instead of opening it; nothing else is on the search path, so no real program starts. Without a screen
  // (these tests) the handler is not started: the address is said instead.
  void fake_desktop() {
    const fs::path bin = root_ / "bin";
    fs::create_directory(bin);
    fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "xdg-open");
    path_ = std::make_unique<test::ScopedEnv>("PATH", bin.string());
    visual_ = std::make_unique<test::ScopedEnv>("VISUAL", ORVEX_RECORD_ARGS_PROGRAM);
  }

  std::vector<std::string> reached_;
  std::vector<std::string> registered_;
  std::vector<std::string> message_labels_;

 private:
  UserMenuTable saved_users_;
  std::unique_ptr<test::ScopedEnv> path_, visual_;
};

QWidget* main_widget() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->findChild<QMenuBar*>()) return w;
  return nullptr;
}

QAction* menu_action(const std::string& text) {
  QWidget* w = main_widget();
  if (!w) return nullptr;
  for (QAction* a : w->findChildren<QAction*>())
    if (a->text().toStdString() == text) return a;
  return nullptr;
}

TEST_F(Menus, EachCallbackTellsItsItemsApartByText) {
  struct Case {
    int callback;
    std::string key;
    std::string reaches;  // "" when nothing is reached
  };
  const Case cases[] = {
      {5, "Patterson", "RUN_SHELXS86 (2)"},
      {5, "Direct Methods", "RUN_SHELXS86 (1)"},
      {51, "GUI Control", "RUN_KOB92 (1)"},
      {52, "GUI Control", "RUN_KOB97 (1)"},
      {54, "KOB-2004 direct", "RUN_KOB2K (13)"},
      {51, "Open ListFile", "OPENTEXTFILE (\"kob92.lst\", 1)"},
      {53, "Open ListFile", "OPENTEXTFILE (\"Kob2002.lst\", 1)"},
      {9, "Open ListFile", "OPENLISTFILE"},
      {61, "Open ListFile", "RUN_XTAL"},
      {9, "FCF-Valid (Laue)", "RUN_PLATON (44)"},
      {10, "FCF-Validate (Laue)", "RUN_PLATON (44)"},
      {1, "HTML-&BROWSER   ", "LAUNCHSYSTEMPROGRAM (5)"},  // trailing blanks do not count
      {3, "Set HKL File", "SET_REFIL_TYPE (status, 0)"},
      {6, "Set HKL File", "SET_REFIL_TYPE (status, 0)"},
      {4, "DELABS", "SETDIRCOSCHECK, RUN_PLATON (13)"},
      {5, "patterson", ""},    // case counts
      {5, "GUI Control", ""},  // a KOB item is not the Solve menu's own
      {8, "Patterson", ""},    // nor another menu's
      {2, "&Preferences", ""},
  };
  for (const auto& c : cases) {
    if (!c.reaches.empty()) record(c.reaches);
  }
  std::string xtal_text;
  set_menu_routine("RUN_XTAL", [&] {
    reached_.push_back("RUN_XTAL");
    xtal_text = chosen_menu_item();
  });
  registered_.push_back("RUN_XTAL");
  for (const auto& c : cases) {
    reached_.clear();
    EXPECT_EQ(dispatch_menu_item(c.callback, c.key), !c.reaches.empty()) << c.callback << " " << c.key;
    EXPECT_EQ(reached_, c.reaches.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reaches})
        << c.callback << " " << c.key;
  }
  EXPECT_EQ(xtal_text, "Open ListFile");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(menu_callback(7), 2);
  EXPECT_EQ(menu_callback(12), 2);
}

TEST(XtalCommandBlocks, NamesOfTheBlocksOfTheCommandFile) {
  const orvex_test::TempFolder scratch("orvex-xtal");
  const fs::path file = scratch.path() / "xtalcom.dat";
  std::ofstream out(file);
  out << "# ready-made XTAL command sequences\n\n"
         "$COM refine\nreflns\n$comend\n"
         "   $com  lowered\n"   // left-justified and upper-cased first; characters 6-11 " LOWER"
         "$COM abcdefghijkl\n"  // cut to six characters
         "$COM append\n"        // holds END: never a block
         "#$COM hidden\n";
  for (int k = 1; k <= 25; ++k) out << "$COM b" << k << "\n";
  out.close();
  const auto names = detail::read_xtal_command_blocks(file);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"REFINE", "LOWER", "ABCDEF", "B1"}));
  EXPECT_EQ(names.back(), "B17");
  EXPECT_TRUE(detail::read_xtal_command_blocks(scratch.path() / "missing.dat").empty());
}

TEST_F(Menus, TheXtalSubmenuEndsWithTheCommandBlocks) {
  EXTERNAL_PROGRAM_TABLE[program_slot::Xtal] = "/opt/xtal/xtal";
  EXTERNAL_PROGRAM_TABLE[program_slot::XtalHome] = "/opt/xtal";
  PROJECT_STATE.system_files_folder = root_.string() + "/";
  std::ofstream(root_ / "xtalcom.dat") << "$COM refine\nreflns\n$comend\n$COM fourr\n$comend\n";
  std::string chosen;
  set_menu_routine("RUN_XTAL", [&] {
    reached_.push_back("RUN_XTAL");
    chosen = chosen_menu_item();
  });
  registered_.push_back("RUN_XTAL");
  // An imported structure enables the blocks with "Edit CommandFile" and "Run CommandFile".
  gui::driver()
      .pause(50)
      .call([] {
        MENU_STATE.grey[28] = 1;
        gui::window_update(&MENU_STATE.grey[28]);
      })
      .menu("Refine > XTAL 3.7.2 > FOURR")
      .close();
  run_main_window();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(reached_, std::vector<std::string>{"RUN_XTAL"});
  EXPECT_EQ(chosen, "FOURR");
  EXPECT_EQ(detail::xtal_command_blocks(), (std::vector<std::string>{"REFINE", "FOURR"}));
  EXPECT_TRUE(dispatch_menu_item(61, "REFINE"));
  EXPECT_FALSE(dispatch_menu_item(6, "REFINE"));  // the blocks belong to the XTAL submenu only
}

TEST_F(Menus, ItemsWithoutTheirModuleSayItAndAreListed) {
  const auto missing = menu_items_not_in_build();
  auto listed = [&](const std::string& line) {
    return std::find(missing.begin(), missing.end(), line) != missing.end();
  };
  EXPECT_TRUE(listed("Solve > Patterson (RUN_SHELXS86 (2))"));
  EXPECT_TRUE(listed("Absorb > GAUSSIAN (RUN_GAUSSIAN)"));
  EXPECT_FALSE(listed("File > Preferences (OVXSETPREFERENCES)"));
  EXPECT_FALSE(listed("Refine > Set HKL File (SET_REFIL_TYPE (status, 0))"));
  record("RUN_SHELXS86 (2)");
  const auto now = menu_items_not_in_build();
  EXPECT_EQ(std::find(now.begin(), now.end(), "Solve > Patterson (RUN_SHELXS86 (2))"), now.end());
  set_menu_routine("RUN_SHELXS86 (2)", nullptr);
  EXPECT_TRUE(dispatch_menu_item(5, "Patterson"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Patterson%nlThis module is not part of this build yet.");
}

TEST_F(Menus, PattersonEscAndToolBarThroughTheWindow) {
  record("RUN_SHELXS86 (2)");
  std::vector<std::string> stop_lines;
  gui::driver()
      .pause(100)
      .menu("Solve > SHELXS-86 > Patterson")
      .key("Esc")
      .key("Esc")
      .call([&] { stop_lines = read_lines(folder_ / "abc.fin"); })
      .close();
  run_main_window();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(reached_, std::vector<std::string>{"RUN_SHELXS86 (2)"});
  // Two requests rewrite the same one-line file.
  EXPECT_EQ(stop_lines, std::vector<std::string>{"Program finishes"});
  EXPECT_EQ(JOB_CONTROL.esc_request, 1);
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(Menus, UserItemArgumentsKeepTheirText) {
  using Args = std::vector<std::string>;
  const std::pair<std::string_view, Args> cases[] = {
      {"%comp%.ins", {"abc.ins"}},
      {"-x %COMP%.Res -Y", {"-x", "abc.Res", "-Y"}},
      {"in=%Comp%", {"in=abc"}},  // the text before the placeholder stays
      {"Plain Text", {"Plain", "Text"}},
      {"\"My File\" %comp% %comp%", {"My File", "abc", "%comp%"}},  // only the first is replaced
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(user_item_arguments(in), out) << in;
  // A project ID with blanks or a quote stays one argument.
  PROJECT_STATE.structure_name = "o'brien data";
  EXPECT_EQ(user_item_arguments("%comp%.ins -v"), (Args{"o'brien data.ins", "-v"}));
  EXPECT_THROW(user_item_arguments("\"open"), std::invalid_argument);
}

TEST_F(Menus, MessagesOfOtherProgramsByTheirText) {
  record_message("UPDATE_SPACE_GROUP");
  record_message("SET_REFIL_TYPE (status, 0)");
  record_message("RUN_KAPPACCD (0)");
  record("RUN_DIRDIF (2)");
  int locking_during_phasex = -1;
  set_menu_routine("RUN_DIRDIF (2)", [&] { locking_during_phasex = OPTION_FLAGS[option::ProgramLocking]; });

  handle_program_message("UPDATE_SPACE_GROUP P21/c");
  handle_program_message("   RUN REFIL");
  handle_program_message("run refil");  // another case: not the message
  handle_program_message("RUN_CIFIMPORT");
  handle_program_message("RUN PHASEX");
  handle_program_message("SOMETHING ELSE");
  handle_program_message("SHELXD ENDS");  // its module is not in this build
  EXPECT_EQ(reached_,
            (std::vector<std::string>{"UPDATE_SPACE_GROUP: UPDATE_SPACE_GROUP P21/c",
                                      "SET_REFIL_TYPE (status, 0): RUN REFIL", "RUN_KAPPACCD (0): RUN_CIFIMPORT"}));
  EXPECT_EQ(locking_during_phasex, 1);
  EXPECT_EQ(OPTION_FLAGS[option::ProgramLocking], 0);
  // MODELDRAW and ccdpanel are not running: one line per message that expected an answer.
  const auto lines = log();
  std::vector<std::string> body(lines.begin() + std::min<std::size_t>(2, lines.size()), lines.end());
  EXPECT_EQ(body, (std::vector<std::string>{"Received no reply to message", "Received no reply to message",
                                            "Received no reply to message",
                                            "Message SHELXD ENDS : RUN_SHELXD (99) is not part of this build yet."}));
  EXPECT_TRUE(boxes_.empty());

  OVXFAILEDMESSAGE("MESSAGE_RECEIVED");
  EXPECT_EQ(log().size(), lines.size());
}

TEST_F(Menus, SearchFinishedDeletesTheWorkFilesThatExist) {
  for (const char* f : {"fft.ma", "map.bin", "fft.lst"}) write(folder_ / f, "x\n");
  fake_desktop();
  handle_program_message("SEARCH FINISHED");
  EXPECT_FALSE(fs::exists(folder_ / "fft.ma"));
  EXPECT_FALSE(fs::exists(folder_ / "map.bin"));
  EXPECT_TRUE(fs::exists(folder_ / "fft.lst"));
  EXPECT_TRUE(boxes_.empty());
  // The listing went to the editor (here the desktop's, which records its argument).
  for (int i = 0; i < 500 && !fs::exists(folder_ / "record.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(read_file(folder_ / "record.txt").find("fft.lst"), std::string::npos);
}

TEST_F(Menus, MessageToTheWindowIsAnsweredAndWaitsForARunningModule) {
  record_message("UPDATE_SPACE_GROUP");
  std::string reply, reply_in_job;
  set_menu_routine("RUN_KAPPACCD (1)", [&] {
    reached_.push_back("kappa begins");
    reply_in_job = gui::send_message("ORVEXMAIN", "PLATON ENDS");
    reached_.push_back("kappa ends");
  });
  registered_.push_back("RUN_KAPPACCD (1)");
  record_message("RUN_PLATONUPDATE");
  gui::driver()
      .pause(100)
      .call([&] { reply = gui::send_message("ORVEXMAIN", "UPDATE_SPACE_GROUP P21/c"); })
      .pause(100)
      .menu("Model > PRELIM > Import KappaCCD")
      .pause(100)
      .close();
  run_main_window();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(reply, "MESSAGE_RECEIVED");
  EXPECT_EQ(reply_in_job, "MESSAGE_RECEIVED");
  EXPECT_EQ(reached_, (std::vector<std::string>{"UPDATE_SPACE_GROUP: UPDATE_SPACE_GROUP P21/c", "kappa begins",
                                                "kappa ends", "RUN_PLATONUPDATE: PLATON ENDS"}));
}

TEST_F(Menus, GreyControlsFollowProgramsFilesAndOption) {
  const fs::path program = root_ / "rasmol";
  write(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  write(folder_ / "kob92.ins", "x\n");
  write(folder_ / "SHELXD.INS", "x\n");  // any case
  fs::create_directories(folder_ / "xtal");
  write(folder_ / "xtal" / "xtal.aaa", "x\n");
  EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = program.string();
  EXTERNAL_PROGRAM_TABLE[program_slot::Dirdif] = (root_ / "missing").string();
  OPTION_FLAGS[option::UseDynamicMenus] = 1;
  MENU_STATE.grey[40] = 0;
  MENU_STATE.grey[19] = 1;
  SETGREYCONTROLS();
  std::set<int> on;
  for (int k = 1; k <= 40; ++k)
    if (MENU_STATE.grey[static_cast<std::size_t>(k)]) on.insert(k);
  EXPECT_EQ(on, (std::set<int>{6, 18, 21, 27, 28}));
  MENU_STATE.grey[40] = 1;
}

TEST_F(Menus, ProgramSlotFourEnablesRasMolInTheWindow) {
  const fs::path program = root_ / "rasmol";
  write(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  bool before = true, after = false;
  gui::driver()
      .pause(100)
      .call([&] {
        before = menu_action("~RasMOL") ? menu_action("~RasMOL")->isEnabled() : menu_action("RasMOL")->isEnabled();
      })
      .menu("File > SYSTEM > Applications")
      .call([&] {
        // The RasMOL path is the fourth field of the sheet's first page of programs.
        gui::driver();
      })
      .type(gui::FieldKind::Text, 4, program.string())
      .grab(shot("applications.png").string())
      .press("OK")
      .call([&] { after = menu_action("RasMOL")->isEnabled(); })
      .close();
  run_main_window();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::RasMol], program.string());
  EXPECT_TRUE(fs::exists(root_ / "orvex.ini"));
}

TEST_F(Menus, DynamicListsOfListingsAndCifs) {
  OPTION_FLAGS[option::UseDynamicMenus] = 1;
  for (int i = 0; i < 31; ++i) write(folder_ / ("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".lst"), "");
  write(folder_ / "abc.cif", "");
  write(folder_ / "two.parts.cif", "");
  UPDATEMAINMENU();
  const auto& listings = dynamic_list_names(1);
  ASSERT_EQ(listings.size(), 30u);
  EXPECT_EQ(listings.front(), "F00");
  EXPECT_EQ(listings.back(), "F29");
  EXPECT_EQ(dynamic_list_names(3), (std::vector<std::string>{"ABC", "TWO"}));
  EXPECT_EQ(UPDATEMENUITEMS(1, 6), 0);
  OPTION_FLAGS[option::UseDynamicMenus] = 0;
}

TEST_F(Menus, PreferencesCancelLeavesTheFileAndOkApplies) {
  PROJECT_STATE.platon_default_file = "xyz";
  WRITEINITFILE();
  const fs::path ini = root_ / "orvex.ini";
  const std::string before = read_file(ini);
  ASSERT_FALSE(before.empty());
  gui::driver()
      .wait_for("Orvex Preferences")
      .toggle("Use Dynamic Menus")
      .toggle("Always ask for Platon Input File")
      .grab(shot("preferences.png").string())
      .press("Cancel");
  OVXSETPREFERENCES();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(read_file(ini), before);
  EXPECT_EQ(OPTION_FLAGS[option::UseDynamicMenus], 0);
  EXPECT_EQ(PROJECT_STATE.platon_default_file, "xyz");

  gui::driver()
      .wait_for("Orvex Preferences")
      .toggle("Use Dynamic Menus")
      .toggle("Read RES file on starting")
      .call([this] {
        // The last page, with its named box of window styles.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "Orvex Preferences")
            for (auto* tabs : w->findChildren<QTabWidget*>()) {
              tabs->setCurrentIndex(tabs->count() - 1);
              gui::grab_png(w, shot("preferences-ccdc.png").string());
              tabs->setCurrentIndex(0);
            }
      })
      .press("OK");
  OVXSETPREFERENCES();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(OPTION_FLAGS[option::UseDynamicMenus], 1);
  EXPECT_EQ(MENU_STATE.grey[18], 1);
  EXPECT_EQ(PROJECT_STATE.ellview_default_file, "res");
  EXPECT_EQ(PROJECT_STATE.platon_default_file, "xyz");  // none of its gang was picked
  EXPECT_NE(read_file(ini), before);
}

TEST_F(Menus, UserMenuTableEdits) {
  user_menu_selection() = 5;
  USER_MENU_TABLE.count(5) = 10;
  for (int i = 1; i <= 10; ++i) USER_MENU_TABLE.item(5, i) = {"T" + std::to_string(i), "/bin/true", ""};
  // The editor itself: the nine menus and its three buttons.
  gui::driver().wait_for("User Menu Configuration").grab(shot("user-menus.png").string()).press("Close");
  FUMI1();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(user_menu_selection(), 1);  // the editor opens on the first menu
  user_menu_selection() = 5;
  FUMI3();  // a full menu takes no eleventh item
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "The Refine menu already holds 10 user items.");
  EXPECT_EQ(USER_MENU_TABLE.count(5), 10);

  // Modify Table: a row without a tag goes, the rows below move up.
  gui::driver()
      .wait_for("User Table for Refine menu")
      .type(gui::FieldKind::Text, 2, " ")
      .grab(shot("user-table.png").string())
      .press("OK");
  FUMI2();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(USER_MENU_TABLE.count(5), 9);
  EXPECT_EQ(USER_MENU_TABLE.item(5, 2).tag, "T3");
  EXPECT_TRUE(USER_MENU_TABLE.item(5, 10).tag.empty());

  // New Entry, then Cancel: nothing added.
  gui::driver().wait_for("New Entry for Refine menu").type(gui::FieldKind::Text, 1, "Mine").press("Cancel");
  FUMI3();
  EXPECT_EQ(USER_MENU_TABLE.count(5), 9);
  gui::driver()
      .wait_for("New Entry for Refine menu")
      .type(gui::FieldKind::Text, 1, "Mine")
      .type(gui::FieldKind::Text, 2, "/usr/bin/Mine")
      .type(gui::FieldKind::Text, 3, "%comp%.ins")
      .press("OK");
  FUMI3();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  ASSERT_EQ(USER_MENU_TABLE.count(5), 10);
  EXPECT_EQ(USER_MENU_TABLE.item(5, 10).program, "/usr/bin/Mine");
  EXPECT_EQ(USER_MENU_TABLE.item(5, 10).arguments, "%comp%.ins");
}

TEST_F(Menus, ListViewRowsAndEmptyFolders) {
  write(folder_ / "abc.lst", "12345");
  const auto c = list_view_content(ListKind::listings);
  ASSERT_EQ(c.items.size(), 2u);
  EXPECT_EQ(c.items[0], "|ListFiles_100|Date last modified_200|Time modified_110|File size_100");
  EXPECT_EQ(c.names, std::vector<std::string>{"abc"});  // as on disk
  EXPECT_EQ(c.items[1].substr(0, 5), "|abc|");
  EXPECT_EQ(c.items[1].substr(c.items[1].size() - 2), "|5");
  OPENCIF();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "No CIF's found for this project");

  // A double click on the row opens the listing in the editor (here the desktop's, recording it).
  fake_desktop();
  gui::driver().wait_for("Open ListFile").grab(shot("open-listfile.png").string()).double_click(1, 1).press("Close");
  OPENLISTFILE();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  for (int i = 0; i < 500 && !fs::exists(folder_ / "record.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(read_file(folder_ / "record.txt").find("abc.lst"), std::string::npos);
}

// Help > Reference Manuals and Help > Orvex Documentation on empty folders: each names its folder and, to
// show the files once they are there, the item the user chose.
TEST_F(Menus, EmptyManualAndDocumentFoldersNameTheItemChosen) {
  const fs::path manuals = root_ / "manuals", documents = root_ / "docs";
  fs::create_directories(manuals);
  fs::create_directories(documents);
  PROJECT_STATE.manuals_folder = manuals.string() + "/";
  PROJECT_STATE.documents_folder = documents.string() + "/";
  const struct {
    const char* item;
    std::string said;
  } cases[] = {
      {"Reference Manuals", "No program manuals found in the Orvex manuals folder " + manuals.string() +
                                "/%nlPut the PDF manuals of the programs you use there (SHELX, PLATON ...)%nland "
                                "choose Help > Reference Manuals again."},
      {"Orvex Documentation", "No documents found in the Orvex documents folder " + documents.string() +
                                  "/%nlPut the PDF documents you want at hand there (guides, notes, papers)%nland "
                                  "choose Help > Orvex Documentation again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    boxes_.clear();
    EXPECT_TRUE(dispatch_menu_item(11, c.item));
    ASSERT_EQ(boxes_.size(), 1u) << boxes_;
    EXPECT_EQ(boxes_[0].text, c.said);
  }
}

TEST_F(Menus, SystemInformationRows) {
  PROJECT_STATE.screen_width = 1024;
  PROJECT_STATE.screen_height = 768;
  const auto rows = system_information();
  std::map<std::string, std::string> values;
  for (const auto& r : rows) values[r.label] = r.value;
  EXPECT_EQ(values["Screen resolution : "], "1024 x 768");
  EXPECT_EQ(values["Version :"], "0.1");
  EXPECT_EQ(values["Platform :"], "Linux 64-bit");
  EXPECT_NE(values["Physical memory available :"].find(" KB"), std::string::npos);
}

TEST_F(Menus, StartUpSoundOnlyWithASoundDeviceAndTheOption) {
  fs::create_directories(root_ / "data");
  write(root_ / "data" / "shaman.wav", "RIFF");
  PROJECT_STATE.system_files_folder = (root_ / "data").string() + "/";
  const fs::path bin = root_ / "bin";
  fs::create_directory(bin);
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "pw-play");
  test::ScopedEnv path("PATH", bin.string());
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", (root_ / "run").string());
  // No sound server and (in a test machine) no playback device: nothing plays.
  if (sound_device_present()) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_FALSE(PLAYSOUND1("SHAMAN"));
  fs::create_directories(root_ / "run" / "pulse");
  write(root_ / "run" / "pulse" / "native", "");
  ASSERT_TRUE(sound_device_present());
  OVXSTARTSOUND();  // BeepOnWarnings off: silent
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
  OPTION_FLAGS[option::BeepOnWarnings] = 1;
  OVXSTARTSOUND();
  for (int i = 0; i < 500 && !fs::exists(folder_ / "record.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(read_file(folder_ / "record.txt").find((root_ / "data" / "shaman.wav").string()), std::string::npos);
  EXPECT_TRUE(boxes_.empty());
}

// Every item of every menu chosen once through the menu bar: each runs or says why it cannot.
TEST_F(Menus, EveryItemOfEveryMenuOnce) {
  // Programs and files that make the optional items present and enabled.
  const fs::path program = root_ / "prog";
  write(program, "#!/bin/sh\nexit 0\n");
  fs::permissions(program, fs::perms::owner_all);
  for (int slot = 1; slot <= 29; ++slot)
    if (slot != program_slot::EditorCommandLine && slot != program_slot::Dplot)
      EXTERNAL_PROGRAM_TABLE[slot] = program.string();
  for (const char* f : {"kob92.ins", "kob92.lst", "kob97.ins", "kob97.lst", "shelxs86.ins", "patsee.ins", "shelxd.ins",
                        "Kob2002.kob", "Kob2002.lst", "Kob2004.kob", "Kob2004.lst", "abc.hkl"})
    write(folder_ / f, "x\n");
  fake_desktop();
  SETGREYCONTROLS();

  // The menu path of each item: the names of its enclosing menus, then its own.
  std::vector<std::string> open;
  int chosen = 0, not_built = 0;
  const auto items = detail::main_menu_items();
  for (const auto& item : items) {
    std::vector<std::string> parts;
    std::string text(item.text);
    std::size_t start = 0;
    while (true) {
      const auto bracket = text.find('[', start);
      std::string part = text.substr(start, bracket == std::string::npos ? std::string::npos : bracket - start);
      std::erase(part, ']');
      parts.push_back(detail::menu_item_name(part));
      if (bracket == std::string::npos) break;
      start = bracket + 1;
    }
    if (item.level == 1) parts[0] = std::string(detail::menu_title(item.menu));
    open.resize(static_cast<std::size_t>(item.level - 1));
    open.insert(open.end(), parts.begin(), parts.end());
    if (!detail::item_present(item) || item.kind == detail::ItemKind::dynamic || item.kind == detail::ItemKind::help ||
        item.kind == detail::ItemKind::exit)
      continue;
    if (item.presence.grey != 0 && MENU_STATE.grey[static_cast<std::size_t>(item.presence.grey)] == 0) continue;
    std::string menu_path;
    for (const auto& p : open) menu_path += (menu_path.empty() ? "" : " > ") + p;
    ++chosen;
    if (!detail::routine_available(item.routine)) ++not_built;
    gui::driver().menu(menu_path).call([] {
      // A dialog the item opened is closed again, as by its close box.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    open.resize(static_cast<std::size_t>(item.level - 1) + parts.size() - 1);
  }
  gui::driver().close();
  run_main_window();
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
  int said_not_built = 0;
  for (const auto& b : boxes_)
    if (b.text.ends_with("%nlThis module is not part of this build yet.")) ++said_not_built;
  EXPECT_GT(chosen, 200);
  EXPECT_EQ(said_not_built, not_built);
}

}  // namespace
}  // namespace orvex
