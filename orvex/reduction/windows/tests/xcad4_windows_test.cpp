// Data > Serial Detectors > "XCAD4" as the menu runs it, driven headless: the control panel's choices and
// the files they leave, cancelling, and the question about a bad background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cad4_data.hpp"
#include "windows_fixture.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/xcad4_windows.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/resolve.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

const cad4_data::Cad4File& sucrose() {
  static const cad4_data::Cad4File file =
      cad4_data::make_cad4_file(cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                                         orvex_test::structure_file("sucrose", "hkl"), 30, 200),
                                {});
  return file;
}

using Xcad4Windows = reduction_test::WindowedProject;

TEST_F(Xcad4Windows, ThePanelsChoicesReduceTheProjectsDataFile) {
  put("sucrose.dat", sucrose().text);
  gui::driver()
      .wait_for("XCAD4 Control Panel")
      .expect_unclipped()
      .grab((folder_ / "xcad4_panel.png").string())
      .type_after("Abschatt angle", "40")
      .toggle("Apply Renninger correction")
      .press("&OK");
  RUN_XCAD4();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
  const std::string hkl = read("sucrose.hkl");
  EXPECT_EQ(read("original.hkl"), hkl);
  const std::string listing = read("xcad4.lst");
  EXPECT_NE(listing.find("     3 reflection(s) \"abgeschatted\" (removed)"), std::string::npos);
  EXPECT_NE(listing.find(" reflection(s) corrected for Renninger effect"), std::string::npos);
  // The absence analysis goes to the window and the listing: P21 has its 0k0 reflections with k odd absent.
  const auto lines = window_lines();
  const auto absent = std::find(lines.begin(), lines.end(), "     Probably absent :");
  ASSERT_NE(absent, lines.end());
  EXPECT_NE(std::find(absent, lines.end(), "     0U0"), lines.end());
  EXPECT_NE(listing.find("     Probably absent :"), std::string::npos);
  EXPECT_NE(read("dreduc.cif").find("data_sucrose"), std::string::npos);
  kept("xcad4_panel");
}

// The panel's "Append data to current HKL file", ticked when the project has a reflection file: the new records
// go before its end record and its trailer stays last, so that every reader reads the earlier records and the
// new ones; original.hkl is a copy of that file.
TEST_F(Xcad4Windows, AppendingToTheProjectsFileKeepsOneEndRecordAndTheTrailer) {
  put("sucrose.dat", sucrose().text);
  const std::string earlier = "   1   0   0  100.00    1.00\n   0   0   0    0.00    0.00\nREM the first crystal\n";
  put("sucrose.hkl", earlier);
  gui::driver().wait_for("XCAD4 Control Panel").press("&OK");
  RUN_XCAD4();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string hkl = read("sucrose.hkl");
  EXPECT_TRUE(hkl.starts_with("   1   0   0  100.00    1.00\n")) << hkl.substr(0, 200);
  EXPECT_TRUE(hkl.ends_with(" 0.00000\nREM the first crystal\n")) << hkl.substr(hkl.size() - 200);
  EXPECT_EQ(read("original.hkl"), hkl);
  std::istringstream in(hkl);
  HklRecordReader reader(in, "sucrose.hkl", hkl.size());
  std::size_t records = 0;
  for (HklRecord r; reader.next(r) == HklLine::record;) ++records;
  EXPECT_TRUE(reader.end_record_seen());
  // The earlier record and one for each measurement of the data file that is not a standard (the panel's
  // defaults neither pair nor screen them).
  std::size_t measured = 0;
  for (const cad4_data::Measurement& m : sucrose().measurements) measured += m.role != cad4_data::Role::standard;
  EXPECT_EQ(records, 1 + measured);
  EXPECT_EQ(hkl.find("   0   0   0"), hkl.rfind("   0   0   0"));
}

TEST_F(Xcad4Windows, CancellingThePanelWritesNothing) {
  put("sucrose.dat", sucrose().text);
  gui::driver().wait_for("XCAD4 Control Panel").press("&Cancel");
  RUN_XCAD4();
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);  // the job's end clears it
  for (const char* name : {"sucrose.hkl", "original.hkl", "xcad4.lst", "dreduc.cif", "sucrose.omx"})
    EXPECT_FALSE(fs::exists(folder_ / name)) << name;
}

// A file that cannot be written (a folder in its way, as a read-only folder or a full disk refuses it) is
// named with the system's reason; the copy to original.hkl used to fail without a word.
TEST_F(Xcad4Windows, AFileThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  struct Case {
    const char* what;
    const char* blocked;  // the file a folder stands in the way of
    const char* said;     // the start of the box that names it
  };
  const Case cases[] = {
      {"the reduction's listing", "xcad4.lst", "XCAD4 cannot write its results:%nl"},
      {"the untouched copy after a reduction", "original.hkl", "Cannot write original.hkl%nl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    for (const char* name : {"sucrose.dat", "sucrose.hkl", "original.hkl", "xcad4.lst"}) fs::remove_all(folder_ / name);
    put("sucrose.dat", sucrose().text);
    fs::create_directory(folder_ / c.blocked);
    gui::driver().wait_for("XCAD4 Control Panel").press("&OK");
    RUN_XCAD4();
    EXPECT_TRUE(fs::is_directory(folder_ / c.blocked));
    const auto named =
        std::find_if(boxes_.begin(), boxes_.end(), [&](const auto& box) { return box.text.rfind(c.said, 0) == 0; });
    ASSERT_NE(named, boxes_.end()) << boxes_;
    EXPECT_NE(named->text.find(std::strerror(EISDIR)), std::string::npos) << named->text;
  }
}

// A reduction that writes nothing (no data file, or one that is no CAD4 data) copies no reflection file of the
// project into original.hkl: the project's .hkl, empty here, is not this run's and is left alone.
TEST_F(Xcad4Windows, AReductionThatWritesNothingCopiesNoReflectionFile) {
  struct Case {
    const char* what;
    const char* data;  // nullptr: no data file
  };
  for (const Case& c : {Case{"no data file", nullptr}, Case{"no CAD4 data", "not a CAD4 record\n"}}) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    fs::remove(folder_ / "sucrose.dat");
    if (c.data) put("sucrose.dat", c.data);
    put("sucrose.hkl", "");
    gui::driver().wait_for("XCAD4 Control Panel").press("&OK");
    RUN_XCAD4();
    EXPECT_FALSE(fs::exists(folder_ / "original.hkl"));
    EXPECT_EQ(read("sucrose.hkl"), "");
  }
}

TEST_F(Xcad4Windows, ABadBackgroundIsCorrectedAsTheUserChooses) {
  // The right background of the first data reflection made four times the left: 2|BR - BL| = 6 BL is far
  // beyond 15 sqrt(2 (BL + BR)) for backgrounds of about 200 counts.
  std::string text = sucrose().text;
  const cad4_data::Measurement& m = sucrose().measurements[3];
  char record[80];
  std::snprintf(record, sizeof record, "%6ld%7ld%6ld\n   2%6d", m.bl, m.p, m.br, m.sequence);
  const std::size_t at = text.find(record);
  ASSERT_NE(at, std::string::npos);
  char changed[80];
  std::snprintf(changed, sizeof changed, "%6ld%7ld%6ld", m.bl, m.p, 4 * m.bl);
  text.replace(at, 19, changed);
  put("sucrose.dat", text);
  gui::driver()
      .wait_for("XCAD4 Control Panel")
      .press("&OK")
      .wait_for("Background Correction")
      .expect_unclipped()
      .grab((folder_ / "xcad4_background.png").string())
      .toggle("Add difference to integrated intensity")
      .press("&OK");
  RUN_XCAD4();
  const std::string listing = read("xcad4.lst");
  char corrected[96];
  std::snprintf(corrected, sizeof corrected, " %5d : %4d%4d%4d%6ld%7ld%6ld corrected (equal,add)", m.sequence, m.h, m.k,
                m.l, m.bl, m.p + 3 * m.bl, m.bl);
  EXPECT_NE(listing.find(corrected), std::string::npos) << corrected;
  EXPECT_NE(listing.find("     1 difference to peak"), std::string::npos);
  kept("xcad4_background");
}

}  // namespace
}  // namespace orvex
