// Data > EXPORT Refln > "XD File" and Data > IMPORT Refln > "User Format" from their menu routines,
// their dialogs driven as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "orvex/core/file_names.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/reflections/f2plus_job.hpp"
#include "orvex/reflections/user_format_job.hpp"
#include "orvex/reflections/xd_file_job.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Runs the reflection export and import menu routines and checks the message boxes and files they
// leave in a scratch project folder. Each test first queues clicks, typed values and expected
// field contents on gui::driver(), then calls the routine, which plays that script while its
// dialogs are open. The script must therefore be complete before the call. Menu registrations and
// the export settings live outside the test object, so they outlast a single call.
class ReflectionImportExport : public test::WindowsProject {
 protected:
  void TearDown() override {
    // Registering a null routine removes the entry, so nothing installed here stays visible to a
    // later test. The labels must match those checked in MenuItemsAreInstalled.
    for (const char* label : {"RUN_STRIP_DCOS (0)", "RUN_DATALIMITS (1)", "RUN_DATALIMITS (2)", "WRITEXD_REFLFILE",
                              "RUN_DATAIN", "RUN_IMPORTF2PLUS", "RUN_FRAMESRV", "RUN_FRAMEVIEWIMAGE"})
      set_menu_routine(label, nullptr);
    WindowsProject::TearDown();
  }
};

TEST_F(ReflectionImportExport, MenuItemsAreInstalled) {
  // EXPECT rather than ASSERT lets the loop go on, so one run names every label that is missing.
  for (const char* label : {"RUN_STRIP_DCOS (0)", "RUN_DATALIMITS (1)", "RUN_DATALIMITS (2)", "WRITEXD_REFLFILE",
                            "RUN_DATAIN", "RUN_IMPORTF2PLUS", "RUN_FRAMESRV", "RUN_FRAMEVIEWIMAGE"})
    EXPECT_TRUE(menu_routine_available(label)) << label;
}

TEST_F(ReflectionImportExport, XdFileAsksAgainWithoutACodeAndKeepsTheSettings) {
  project("sucrose");
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "sucrose.hkl";
  gui::driver()
      .wait_for("XD Reflection File")
      .expect_unclipped()
      // 704.29(40) / (24 x 2^2 + 22 x 2^2) = 3.8277(22): in the digits its s.u. needs.
      .expect(gui::FieldKind::Real, 1, "3.828")
      .press("&OK")  // no code yet: the dialog again
      .wait_for("XD Reflection File")
      .type(gui::FieldKind::Text, 1, "AB12")
      .type(gui::FieldKind::Real, 2, "0.3")
      .toggle("Input HKL data are F-squared")
      .press("&OK");
  // One call plays both rounds of the script: OK without a code reopens the dialog inside the
  // routine instead of returning.
  WRITEXD_REFLFILE();
  EXPECT_TRUE(boxes_.has("119065 reflections written to file xd.hkl")) << boxes_.texts().front();
  const std::vector<std::string> lines = test::text_lines(scratch_.read("xd.hkl"));
  // One header line and 119065 records. The ASSERT also guards the indexing of the lines below.
  ASSERT_EQ(lines.size(), 119066U);
  // The code is padded with 20 blanks to 24 characters. NDAT 7 agrees with the seven values on the
  // record that follows.
  EXPECT_EQ(lines[0], "AB12" + std::string(20, ' ') + "F    NDAT  7");
  EXPECT_EQ(lines[1], "    1    0    0 1     3048.59      145.91   0.030");

  // The next call shows what this one left.
  gui::driver()
      .wait_for("XD Reflection File")
      .expect(gui::FieldKind::Text, 1, "AB12")
      .expect(gui::FieldKind::Real, 2, "0.3")
      .press("&Cancel");
  WRITEXD_REFLFILE();

  // A blank line among the records is said once, in the box that reports the export.
  std::string text = scratch_.read("sucrose.hkl");
  std::size_t at = 0;
  for (int n = 1; n < 50001; ++n) at = text.find('\n', at) + 1;
  write("sucrose.hkl", text.insert(at, "\n"));
  boxes_.clear();
  // OK is enough this time, because the code kept from the first export is still in its field.
  gui::driver().wait_for("XD Reflection File").press("&OK");
  WRITEXD_REFLFILE();
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_TRUE(boxes_.contains("119065 reflections written to file xd.hkl%nlsucrose.hkl line 50001 is blank")) << boxes_;
}

TEST_F(ReflectionImportExport, UserFormatImportWritesTheNextNumberedFile) {
  project("t", false);
  // The first number is taken, so the import has to go on to import02.hkl and leave this file as
  // it is.
  write("import01.hkl", "taken\n");
  write("in.txt", "  1  2  3  10.0  0.5\n  2  0  0  8.0  0.0\n");
  gui::driver()
      .wait_for("Input File Name")
      .type(gui::FieldKind::Text, 1, "in.txt")
      .press("&OK")
      .wait_for("User Defined Format")
      .expect_unclipped()
      .type(gui::FieldKind::Text, 1, "hkl sgima")
      .press("&OK")
      .wait_for("User Defined Format")  // after the message, with the defaults again
      .expect(gui::FieldKind::Text, 1, "hkl fsq sigma")
      .type(gui::FieldKind::Text, 1, "hkl f sigma")
      .press("&OK");
  RUN_DATAIN();
  EXPECT_TRUE(boxes_.has("Unrecognised item sgima"));
  EXPECT_EQ(scratch_.read("import01.hkl"), "taken\n");
  // With F read, the first record gives F squared 10 x 10 = 100 and sigma 2 x 10 x 0.5 = 10. The
  // second has sigma 0, for which the same product would be 0, and gets 8.00, equal to its F.
  // Batch number 1 and the closing zero record are added by the import.
  EXPECT_EQ(scratch_.read("import02.hkl"),
            "   1   2   3  100.00   10.00   1\n   2   0   0   64.00    8.00   1\n   0   0   0    0.00    0.00   0\n");

  // Cancel in the format dialog: nothing is written.
  gui::driver()
      .wait_for("Input File Name")
      .type(gui::FieldKind::Text, 1, "in.txt")
      .press("&OK")
      .wait_for("User Defined Format")
      .press("&Cancel");
  RUN_DATAIN();
  EXPECT_FALSE(fs::exists(path("import03.hkl")));
}

TEST_F(ReflectionImportExport, FormatDialogReturnsItsFieldsEitherWay) {
  std::string order = "hkl fsq sigma", format = "free";
  double scale = 1.0;
  gui::driver().wait_for("User Defined Format").type(gui::FieldKind::Real, 1, "2.5").press("&Cancel");
  // The arguments are passed back even on Cancel, so a caller has to look at the result, 3 for OK
  // and 4 for Cancel, before using them.
  EXPECT_EQ(DISPLAYDATAFORMATBOX(order, format, scale), 4);
  EXPECT_DOUBLE_EQ(scale, 2.5);
  gui::driver().wait_for("User Defined Format").type(gui::FieldKind::Text, 2, "3I4,2F8.2,I4").press("&OK");
  EXPECT_EQ(DISPLAYDATAFORMATBOX(order, format, scale), 3);
  EXPECT_EQ(format, "3I4,2F8.2,I4");
  // Closing the window counts as Cancel.
  gui::driver().wait_for("User Defined Format").close();
  EXPECT_EQ(DISPLAYDATAFORMATBOX(order, format, scale), 4);
}

TEST_F(ReflectionImportExport, F2plusConversionReportsItsCounts) {
  project("t", false);
  // No dialog is scripted here: without an input file the routine is expected to report and stop.
  RUN_IMPORTF2PLUS();
  EXPECT_TRUE(boxes_.contains("No f2plus.dat file found%nl"));
  EXPECT_FALSE(fs::exists(path("f2plus.hkl")));
  boxes_.clear();

  write("f2plus.dat", "1 2 3 100.0 4.0 7.7 0.5 1.0\n1 2 3 100.0 4.0 7.7 0.0 1.0\nbad line\n");
  gui::driver().wait_for("Rigaku F2PLUS Conversion").expect_unclipped().press("&OK");
  RUN_IMPORTF2PLUS();
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_NE(boxes_[0].text.find("absorption factor of 0"), std::string::npos) << boxes_[0].text;
  // Only the first line yields a record: 100.0 / 0.5 = 200 and 4.0 / 0.5 = 8. The line with factor
  // 0 and the unreadable one are left out, and no zero record closes the file.
  EXPECT_EQ(scratch_.read("f2plus.hkl"), "   1   2   3  200.00    8.00   1\n");
}

}  // namespace
}  // namespace orvex
