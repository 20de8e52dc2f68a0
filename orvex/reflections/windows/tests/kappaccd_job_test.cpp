// The KappaCCD import as the menu runs it: the file dialog, the progress window with the cell and the end
// texts, and the boxes of damaged files (the CIF toolbox's own for a file it cannot parse).
#include "orvex/reflections/kappaccd_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <optional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/driver.hpp"
#include "import_files.hpp"
#include "orvex/model/structure_model.hpp"
#include "dlgkit/frame.hpp"
#include "orvex/core/process.hpp"
#include "orvex_test/scoped_env.hpp"
#include "windows_project_fixture.hpp"
#include "winkit/events.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"
#include "ciftbx/ciftbx.hpp"

#include "orvex_test/window_texts.hpp"  // last: Qt

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The texts of the labels of the open window with that caption, one after the other, blanks between
// words single.
std::string window_text(const std::string& caption) {
  std::string text;
  for (const std::string& label : orvex_test::window_texts(caption))
    for (char c : label + " ")
      if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
  return text;
}

class KappaccdJob : public test::WindowsProject {
 protected:
  std::string make_import(std::size_t count) {
    project("alert", false);
    const auto source = import_files::read_source(orvex_test::structure_file("alert", "cif"),
                                                  orvex_test::structure_file("alert", "hkl"), count);
    std::ostringstream out;
    import_files::write_kappaccd_cif(source, {}, out);
    return out.str();
  }
  void keep(const std::string& png) {
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(path(png)))
      fs::copy_file(path(png), std::string(keep) + "_" + png, fs::copy_options::overwrite_existing);
  }
};

TEST_F(KappaccdJob, MenuRunShowsTheCellAndTheEndInItsProgressWindow) {
  write("import.cif", make_import(300));
  auto& d = gui::driver();
  d.wait_for("Import KappaCCD").press("&OK");
  int mode = 1;
  RUN_KAPPACCD(mode);
  d.wait_for("Import KappaCCD").expect_unclipped().grab(path("progress.png")).press("&Close");
  ASSERT_TRUE(d.run());
  keep("progress.png");
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.front().text);
  const std::string hkl = scratch_.read("alert.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), 301);
  EXPECT_EQ(hkl.substr(hkl.size() - 29), "   0   0   0    0.00    0.00\n");
  EXPECT_NEAR(STRUCTURE_MODEL.cell.parameters()[0], 9.7438, 1e-4);  // the published cell of alert
}

TEST_F(KappaccdJob, DamagedFilesAreReportedAndTheProjectFileKept) {
  const std::string good = make_import(50);
  write("alert.hkl", "earlier\n");
  auto& d = gui::driver();

  // A value that is not a number: the box names the file and the line.
  std::string bad = good;
  const auto last_row = bad.rfind('\n', bad.size() - 2) + 1;
  bad.replace(last_row, 1, "q");
  const long line = std::count(bad.begin(), bad.begin() + static_cast<long>(last_row), '\n') + 1;
  write("import.cif", bad);
  d.wait_for("Import KappaCCD").press("&OK");
  int mode = 1;
  RUN_KAPPACCD(mode);
  ASSERT_TRUE(d.run());
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_NE(boxes_[0].text.find("import.cif, line " + std::to_string(line) + ": _refln_index_h 'q"), std::string::npos)
      << boxes_[0].text;
  EXPECT_EQ(scratch_.read("alert.hkl"), "earlier\n");

  // A file that ends inside a reflection: the box names the file and the last line.
  const std::string truncated = good.substr(0, good.size() - 20);
  write("import.cif", truncated);
  d.wait_for("Import KappaCCD").press("&OK");
  RUN_KAPPACCD(mode);
  ASSERT_TRUE(d.run());
  ASSERT_EQ(boxes_.size(), 2u) << boxes_;
  EXPECT_NE(boxes_[1].text.find("import.cif, line " +
                                std::to_string(std::count(truncated.begin(), truncated.end(), '\n') + 1) +
                                ": the loop ends inside a row"),
            std::string::npos)
      << boxes_[1].text;
  EXPECT_EQ(scratch_.read("alert.hkl"), "earlier\n");

  // A quote never closed among the crystal data: the toolbox's error box, with the whole of its text.
  std::string unquoted = good;
  unquoted.replace(unquoted.find("'Mo K-alpha'"), 12, "'Mo K-alpha");
  write("import.cif", unquoted);
  std::string shown, message;
  d.wait_for("Import KappaCCD").press("&OK");
  d.wait_for("CIFtbx Error Message")
      .expect_unclipped()
      .grab(path("ciftbx_error.png"))
      .call([&] {
        shown = window_text("CIFtbx Error Message");
        message = std::string(xtalmath::trim(ciftbx::ERRMESS_()));
      })
      .press("&OK");
  RUN_KAPPACCD(mode);
  ASSERT_TRUE(d.run());
  keep("ciftbx_error.png");
  ASSERT_FALSE(message.empty());
  EXPECT_NE(shown.find(message), std::string::npos) << "shown: " << shown << "\nwhole: " << message;
  EXPECT_EQ(scratch_.read("alert.hkl"), "earlier\n");
  EXPECT_FALSE(fs::exists(path("dreduc.cif")));
}

// Data > IMPORT Refln > CIF (FCF) Format with a CIF cut inside a loop row: the toolbox's box names the file and
// the line, and no reflection file is written.
TEST_F(KappaccdJob, ACifCutInsideALoopRowShowsTheToolboxBoxAndWritesNothing) {
  project("alert", false);
  write("cut.cif",
        "data_cut\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_meas\n"
        "1 0 0 12.5\n2 0 0 11.0\n3 0");
  std::string shown;
  auto& d = gui::driver();
  d.wait_for("Input File Name")
      .type(gui::FieldKind::Text, 1, "cut.cif")
      .press("&OK")
      .wait_for("CIFtbx Error Message")
      .expect_unclipped()
      .grab(path("cif_import_error.png"))
      .call([&] { shown = window_text("CIFtbx Error Message"); })
      .press("&OK");
  READCIFREFLECTIONFILE();
  keep("cif_import_error.png");
  EXPECT_TRUE(boxes_.empty()) << boxes_;  // no plain box beside it: not "Error opening FCF file"
  EXPECT_NE(shown.find("cut.cif"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Line"), std::string::npos) << shown;
  EXPECT_FALSE(fs::exists(path("import01.hkl")));
}

// The same import of a CIF whose _shelx_hkl_file holds twin groups (HKLF 5) and a blank line: the file written
// keeps the components and is said to be of HKLF 5, and each note of the reading is said once. The lines of
// the text field are numbered from the first after its opening semicolon.
TEST_F(KappaccdJob, ACifOfTwinGroupsIsImportedAsHklf5WithEachNoteOnce) {
  project("alert", false);
  write("twin.cif",
        "data_twin\n_shelx_hkl_file\n;\n"
        "   1   0   2  100.00    2.00  -2\n   2   0   2  100.00    2.00   1\n\n   3   0   0   50.00    1.00   1\n"
        "   0   0   0    0.00    0.00   0\n;\n");
  boxes_.answer = 1;  // the block is used
  gui::driver().wait_for("Input File Name").type(gui::FieldKind::Text, 1, "twin.cif").press("&OK");
  READCIFREFLECTIONFILE();
  std::vector<std::string> said;
  for (const auto& box : boxes_.texts())
    if (box.rfind("Use data from block", 0) != 0) said.push_back(box);
  EXPECT_EQ(said,
            (std::vector<std::string>{
                " Number of reflections read from CIF file  =      3%nltwin.cif (_shelx_hkl_file) line 3 is blank: "
                "it was passed over and the reflections after it read (a refinement program may take a blank "
                "line for the end of the data)%nltwin.cif (_shelx_hkl_file) holds twin components (HKLF 5), the "
                "first at line 1: 1 of its 3 records is a component (a negative batch number), each kept with "
                "its group",
                " SHELX reflection file (HKLF 5 format) written to import01.hkl"}));
  const std::string written = scratch_.read("import01.hkl");
  EXPECT_NE(written.find("   1   0   2"), std::string::npos) << written;
  EXPECT_NE(written.find("  -2\n"), std::string::npos) << written;
}

TEST_F(KappaccdJob, CancelledFileChoiceWritesNothing) {
  write("import.cif", make_import(10));
  gui::driver().wait_for("Import KappaCCD").press("&Cancel");
  int mode = 1;
  RUN_KAPPACCD(mode);
  EXPECT_FALSE(fs::exists(path("alert.hkl")));
  EXPECT_FALSE(fs::exists(path("dreduc.cif")));
  EXPECT_TRUE(boxes_.empty());
}

// The import as a step of the CCD chain (mode 0, on the panel's message "RUN_CIFIMPORT"): no job and no
// progress window; its lines go to the chain's log window and the panel hears when it starts and stops,
// with ccdpanel.ins written before the panel is told to come back.
class KappaccdForPanel : public KappaccdJob {
 protected:
  void SetUp() override {
    KappaccdJob::SetUp();
    // The panel and the log window are found by their classes: a message folder of the test's own.
    fs::create_directories(folder_ / "runtime");
    runtime_.emplace("XDG_RUNTIME_DIR", (folder_ / "runtime").string());
    open_stand_in("FRAMESRVGUI", panel_open_, panel_);
    open_stand_in("FRAMESRVSERVER", log_open_, log_);
  }
  void TearDown() override {
    for (int* open : {&panel_open_, &log_open_}) {
      *open = 0;
      winkit::WINDOWUPDATEINT(*open);
    }
    KappaccdJob::TearDown();
    runtime_.reset();
  }

  void open_stand_in(const char* window_class, int& open, std::vector<std::string>& received) {
    open = 1;
    dlgkit::OVXOPENDIALOGBOXW(std::string("Stand-in ") + window_class);
    dlgkit::OVXDEFINECLASSNAMEW(window_class);
    dlgkit::OVXDEFINEMESSAGECALLBACKW([this, &received] {
      received.emplace_back(xtalmath::trim_right(winkit::CLEARWINSTRING("MESSAGE_TEXT")));
      if (received.back() == "MAXIMIZE_WINDOW" && fs::exists(path("ccdpanel.ins")))
        start_file_when_told_ = scratch_.read("ccdpanel.ins");
      return 1;
    });
    int result = 0;
    dlgkit::OVXCLOSEDIALOGBOXW(2, result, open);
  }
  // The messages reach the stand-ins, in this program, as its windows work.
  void wait_for_panel(std::size_t messages) {
    for (int tries = 0; tries < 500 && panel_.size() < messages; ++tries) {
      winkit::TEMP_YIELD();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool logged(const std::string& start) const {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.starts_with(start); });
  }

  std::optional<orvex_test::ScopedEnv> runtime_;
  int panel_open_ = 0, log_open_ = 0;
  std::vector<std::string> panel_, log_;
  std::string start_file_when_told_;
};

TEST_F(KappaccdForPanel, LogsToTheChainAndTellsThePanel) {
  write("import.cif", make_import(300));
  gui::driver().wait_for("Import KappaCCD").press("&OK");
  int mode = 0;
  RUN_KAPPACCD(mode);
  wait_for_panel(3);
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.front().text);
  EXPECT_EQ(panel_, (std::vector<std::string>{"PROGRAM_STARTED", "MAXIMIZE_WINDOW", "PROGRAM_STOPPED"}));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "");
  EXPECT_TRUE(logged(" Loading the KappaCCD/Collect CIF (")) << log_[1];
  EXPECT_TRUE(logged(" Cell constants :"));
  EXPECT_TRUE(logged("  a =    9.7438"));  // the published cell of alert
  EXPECT_TRUE(logged("  :: Total number of reflections written =     300"));
  EXPECT_EQ(log_.back(), " Import KappaCCD finished");
  // The run for the panel offers import.hkl, whatever the project's reflection file is called.
  const std::string hkl = scratch_.read("import.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), 301);
  EXPECT_FALSE(fs::exists(path("alert.hkl")));
  // The start file was there when the panel was told to come back: the cell, and the largest batch.
  const auto start = test::text_lines(start_file_when_told_);
  ASSERT_EQ(start.size(), 3u) << start_file_when_told_;
  EXPECT_EQ(start[0].substr(0, 9), "   9.7438");
  const auto source = import_files::read_source(orvex_test::structure_file("alert", "cif"),
                                                orvex_test::structure_file("alert", "hkl"), 300);
  int largest = 0;
  for (const auto& r : source.reflections) largest = std::max(largest, r.batch);
  EXPECT_EQ(std::stoi(start[2]), largest);
}

TEST_F(KappaccdForPanel, ACancelledChoiceStillStopsThePanel) {
  write("import.cif", make_import(10));
  gui::driver().wait_for("Import KappaCCD").press("&Cancel");
  int mode = 0;
  RUN_KAPPACCD(mode);
  wait_for_panel(2);
  EXPECT_EQ(log_, (std::vector<std::string>{"Import KappaCCD cancelled"}));
  EXPECT_EQ(panel_, (std::vector<std::string>{"MAXIMIZE_WINDOW", "PROGRAM_STOPPED"}));
  EXPECT_FALSE(fs::exists(path("import.hkl")));
  EXPECT_FALSE(fs::exists(path("ccdpanel.ins")));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace orvex
