// The messages of menu items that find nothing to work on, as a new user meets them on a copy of the
// example project: each names the file or folder it looked for, or the program and where it is set, and
// the menu item that makes what is missing, as the menus show it. The e-mail items say why no e-mail
// window opened, which the desktop's mail opener tells only its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex/core/window_services.hpp"
#include "orvex/maps/contour_window.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reduction/merak_windows.hpp"
#include "orvex/reduction/profit_windows.hpp"
#include "orvex/reduction/xcad4_windows.hpp"
#include "orvex/reflections/f2plus_job.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/refine/launchers.hpp"
#include "orvex/refine/mogul.hpp"
#include "orvex/refine/symmetry_tools.hpp"
#include "orvex/refine/viewer_launchers.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// A desktop with a screen that someone sees.
class SeenScreen final : public WindowServices {
 public:
  // Only this answer differs from the default services. It takes the e-mail item past its screen
  // check, so that the opener's exit status decides the message.
  bool display_visible() override { return true; }
};

// The items write straight into global tables, so the fixture copies those tables before each test
// and puts them back afterwards. Nothing is put back between the items of one test: what one item
// changes in the tables or the project folder, the next one finds.
class Messages : public ::testing::Test {
 public:
  void SetUp() override {
    // Whole copies are taken before anything is changed, so an item may overwrite any entry
    // without undoing it. Globals outside these three, such as JOB_CONTROL, are not covered and
    // must be reset by the item that sets them.
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    saved_programs_ = EXTERNAL_PROGRAM_TABLE;
    // Only these two files are copied. The items about a missing .dat, .fcf, .mpf, MERAK or F2PLUS
    // file depend on the folder holding nothing else at the start.
    for (const char* file : {"sucrose.ins", "sucrose.hkl"})
      fs::copy_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / file, project_ / file);
    PROJECT_STATE.structure_folder = project_.path().string();
    PROJECT_STATE.structure_name = "sucrose";
    // Called last, when the files are in place and the state already names the folder and the
    // project.
    OVXFILESETUP();
  }
  void TearDown() override {
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    EXTERNAL_PROGRAM_TABLE = saved_programs_;
  }
  // A stand-in of an outside program: a script of that name that ends with the status given.
  std::string program(const std::string& name, int status) {
    const fs::path path = bin_ / name;
    bin_.write(name, "#!/bin/sh\nexit " + std::to_string(status) + "\n");
    // A newly written file has no execute permission. This replaces its mode with read, write and
    // execute for the owner alone, so the script can be started.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // These members and program() are public because the items reach them through a Messages
  // reference, not through the test's own derived class, which protected access would require.
  orvex_test::TempFolder project_{"sucrose project"};
  orvex_test::TempFolder bin_{"bin"};
  orvex_test::MessageBoxes boxes_;
  // A short fixed PATH keeps programs installed elsewhere on the machine out of reach. The item
  // that expects no mogul on PATH relies on it.
  orvex_test::ScopedEnv path_{"PATH", "/usr/bin:/bin"};

 private:
  ProjectState saved_state_;
  FileNameTable saved_names_;
  ExternalProgramTable saved_programs_;
};

// One row of the table. The menu text only labels a failure; run calls the routine directly, so no
// menu is looked up.
struct Item {
  const char* menu;
  std::function<void(Messages&)> run;
  std::vector<std::string> said;  // one box holds each
};

TEST_F(Messages, EachNamesWhatItLookedForAndWhereItIsMade) {
  // Taken before the table is built, because the expected texts are put together with these paths
  // before the first item runs.
  const std::string folder = project_.path().string(), bin = bin_.path().string();
  const std::vector<Item> items = {
      {"Data > Serial Detectors > PROFIT",
       [](Messages&) { RUN_WPROFIT(); },
       {"No datafiles found%nlPROFIT reads the project's diffractometer data file, sucrose.dat or sucrose.p4t,%nland "
        "neither is in " +
        folder}},
      {"Data > Serial Detectors > MERAK > Convert HKL",
       [](Messages&) { BIN2HKL(); },
       {"No MERAK binary reflection files found%nlConvert HKL converts data_hkl.merak",
        "driftfit_hkl.merak or mucorr_hkl.merak, and none is in " + folder + "."}},
      {"Data > IMPORT Refln > Rigaku F2PLUS Format",
       [](Messages&) { RUN_IMPORTF2PLUS(); },
       {"No f2plus.dat file found%nl", "f2plus.dat", "there is none in " + folder + "."}},
      {"Data > Twinning Tools > ROTAX",
       [](Messages&) { RUN_ROTAX(); },
       {"This program requires an FCF file written by SHELXL%nlROTAX reads " + folder +
            "/sucrose.fcf, which is "
            "not there.",
        "LIST 4 (Refine > SHELXL-97)"}},
      {"Analyse > Mogul Check > Mogul GUI, Mogul where the settings say",
       [](Messages&) {
         EXTERNAL_PROGRAM_TABLE[program_slot::Mogul] = "/opt/CCDC/Mogul/bin/mogul";
         RUN_MOGUL(1);
       },
       {"Program Mogul not available%nlThe settings name /opt/CCDC/Mogul/bin/mogul as the Mogul executable, and it "
        "is not there.",
        "CCDC Mogul Executable%nlin File > SYSTEM > Applications"}},
      {"Analyse > Mogul Check > Mogul GUI, no Mogul set",
       [](Messages&) {
         // Overwrites the path left by the item before. With an empty setting the message has to
         // speak of PATH instead of a configured file.
         EXTERNAL_PROGRAM_TABLE[program_slot::Mogul] = "";
         RUN_MOGUL(1);
       },
       {"No Mogul program is set in the settings, and there is no mogul on PATH."}},
      {"Solve > SHELXD > Use SHELXD File, the reflection file chosen gone",
       [](Messages& t) {
         t.program("shelxd", 0);
         PROJECT_STATE.programs_folder = t.bin_.path().string() + "/";
         t.project_.write("shelxd.ins", "TITL sucrose\n");
         // scaled.hkl is never written, while sucrose.hkl is still in the folder. The message must
         // name the chosen file and not quietly turn to the other one.
         FILE_NAME_TABLE[file_slot::current_reflection_file] = (t.project_.path() / "scaled.hkl").string();
         RUN_SHELXD(2);
       },
       {"No reflection file found: there is no scaled.hkl in " + folder}},
      {"Solve > SHELXD > Use SHELXD File, no reflection file at all",
       [](Messages& t) {
         t.program("shelxd", 0);
         PROJECT_STATE.programs_folder = t.bin_.path().string() + "/";
         t.project_.write("shelxd.ins", "TITL sucrose\n");
         // The file stays away for all later items, so an item that needs reflections has to come
         // earlier or copy them again.
         fs::remove(t.project_.path() / "sucrose.hkl");
         FILE_NAME_TABLE[file_slot::current_reflection_file] = "";
         RUN_SHELXD(2);
       },
       {"No reflection file found: neither sucrose.hkl nor any other .hkl file to work with is in " + folder}},
      {"Maps > CONTOUR without a map",
       [](Messages&) { RUN_CONTOR(); },
       {"This program requires the file four001.mpf, which is missing. Please try again after running "
        "MAPS > FOURIER MAP to create this file."}},
      {"Publish > WordProcessor without a document",
       [](Messages& t) {
         EXTERNAL_PROGRAM_TABLE[program_slot::WordProcessor] = t.program("xdg-open", 0);
         RUN_WPROCESSOR();
       },
       {"CIF TABLES (Publish menu) writes its tables to sucrose.tex: plain text by default,%nlRich Text Format "
        "for a word processor when chosen in its Format box."}},
      {"File > SYSTEM > E-MAIL (and Publish > Submit CIF) without an e-mail program",
       [](Messages& t) {
         EXTERNAL_PROGRAM_TABLE[program_slot::EMail] = t.program("xdg-email", 3);
         SeenScreen seen;
         // The previous services are kept and put back before this block ends, since seen is a
         // local object and the global pointer would otherwise outlive it.
         WindowServices* before = set_window_services(&seen);
         LAUNCHSYSTEMPROGRAM(4);
         set_window_services(before);
       },
       {"No e-mail program is set up on this desktop: xdg-email found none for mailto: addresses.%nlWrite the "
        "mail in an e-mail program of your own.",
        "xdg-mime default <program>.desktop x-scheme-handler/mailto",
        "(File > SYSTEM > Applications; now: xdg-email)"}},
      {"File > SYSTEM > E-MAIL where nobody sees a screen",
       [](Messages& t) {
         // The opener would report success here, so the expected message can come only from the
         // screen check.
         EXTERNAL_PROGRAM_TABLE[program_slot::EMail] = t.program("xdg-email", 0);
         LAUNCHSYSTEMPROGRAM(4);
       },
       {"No screen is there to show an e-mail program on.%nlWrite the mail in an e-mail program of your own."}},
      {"A job's model load of an .ins whose CELL card has a letter in an edge, and the next job's",
       [](Messages& t) {
         std::string ins = t.project_.read("sucrose.ins");
         // Both texts are six characters long, so the card's columns do not move. If the number
         // were not in the file, replace would throw and the test would fail instead of passing on
         // an unchanged card.
         ins.replace(ins.find("7.7160"), 6, "7.7x60");
         t.project_.write("sucrose.ins", ins);
         // Forgets notices already given, so the count below starts afresh: two loads here and one
         // inside the job must give one box together.
         reset_model_file_notices();
         for (int load = 0; load < 2; ++load) {
           int mode = 1;
           SXMDLIN(mode);
         }
         // A job that loads the model again (the E statistics after the start, say) names the field no more.
         OVXSTARTJOB("E-STATISTICS", 0);
         int mode = 1;
         SXMDLIN(mode);
         OVXENDJOB(0);
         // The reader's box alone, once: no decoder's box with the card padded out beside it.
         EXPECT_EQ(t.boxes_.size(), 1u) << t.boxes_;
       },
       {"sucrose.ins, line 9: 7.7x60 is not a number (the cell edge a on the CELL card): the model is read no "
        "further"}},
      {"Data > Serial Detectors > XCAD4 without the project's CAD4 data file",
       [](Messages&) {
         JOB_CONTROL.automatic_run = 1;  // the panel's choices as AUTO-START makes them
         RUN_XCAD4();
         // The fixture does not restore this flag; left at 1, it would make the items that follow
         // run as automatic ones.
         JOB_CONTROL.automatic_run = 0;
       },
       {"There is no CAD4 data file sucrose.dat in " + folder +
        ".%nlXCAD4 reduces the data file that the CAD4 diffractometer wrote (name.dat): copy it into that folder, "
        "or name it in the XCAD4 Control Panel."}},
      {"Data > Serial Detectors > MERAK > PEAKSCAN without the program",
       [](Messages& t) {
         // Saved and put back here, so the item leaves the folder as it found it. No item writes a
         // peakscan into bin_, which is what makes the program missing.
         const std::string programs = PROJECT_STATE.programs_folder;
         PROJECT_STATE.programs_folder = t.bin_.path().string() + "/";
         RUN_DREAM(4);
         PROJECT_STATE.programs_folder = programs;
       },
       {"Cannot execute MERAK program PEAKSCAN: there is no peakscan in " + bin + ".%nl%nl"}},
      {"Data > HKL EDIT > Sort and Merge after a typo on the LATT card",
       [](Messages& t) {
         // The example's own file: an item before may have left this one's CELL card unreadable.
         std::string ins =
             orvex_test::read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins");
         ins.replace(ins.find("LATT -1"), 7, "LATT -l");
         t.project_.write("sucrose.ins", ins);
         sort_merge_job(FULLPATH("sucrose.hkl"), sort_merge_defaults(), nullptr);
       },
       {"The model of sucrose.ins was read only up to line 11, and Sort and Merge needs its symmetry (LATT and SYMM): "
        "nothing was sorted or merged and no file was changed."}},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.menu);
    // Without this, a box left by an earlier item could satisfy the texts of this one.
    boxes_.clear();
    item.run(*this);
    // A missing text does not stop the loop, so one run reports every item that says something
    // else, with the boxes it did show.
    for (const std::string& text : item.said) EXPECT_TRUE(boxes_.contains(text)) << text << "\n" << boxes_;
  }
}

}  // namespace
}  // namespace orvex
