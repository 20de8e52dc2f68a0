// Data > Area Detectors > "Import SMART/SADABS" as orvex32 runs it: .raw files made from the published
// sucrose reflections are summarised, listed and written as UNIMERGE files, which are read back here
// column by column against the source records.
#include "orvex/reflections/saint_job.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "gui/driver.hpp"
#include "saint_raw_fixture.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Runs the SMART/SADABS import over generated .raw files and compares the UNIMERGE output with the
// source records the generator returns. Most tests queue a dialog script on gui::driver() and then
// call RUN_SMART; the others work on the list directly, with CB_FUNC5 to reset it, CB_FUNC4 to add
// the name in the filename field and CONCATENATE to convert. The list, batch numbers and options
// sit in the one object from saint_import_state(), which outlives a test, so tests that use it
// directly reset it before and after.
class SaintJob : public test::WindowsProject {
 protected:
  void SetUp() override {
    WindowsProject::SetUp();
    project("sucrose", false);
  }
  void keep(const std::vector<std::string>& pictures) const {
    // Screenshots are copied out of the scratch folder only when the variable is set, as
    // prefix_name.png. A picture that was never taken is skipped, so a script that stopped early
    // does not add a copy error of its own.
    if (const char* prefix = std::getenv("ORVEX_KEEP_PNG"))
      for (const std::string& png : pictures)
        if (fs::exists(path(png)))
          fs::copy_file(path(png), std::string(prefix) + "_" + png, fs::copy_options::overwrite_existing);
  }
  // The batch numbers of a UNIMERGE file, each record checked against its source record within the
  // rounding of the .raw file (I to 0.1, sigma to 0.01).
  std::vector<int> check_records(const std::string& file, const std::vector<std::string>& source) {
    std::vector<int> batches;
    const std::vector<std::string> out = lines(scratch_.read(file));
    EXPECT_EQ(out.size(), source.size()) << file;
    // The shorter length bounds the loop, so a wrong record count is reported above without
    // reading past either list.
    for (std::size_t n = 0; n < std::min(out.size(), source.size()); ++n) {
      int h, k, l, hx, kx, lx, batch;
      double i, s, ix, sx;
      EXPECT_EQ(std::sscanf(source[n].c_str(), "%4d%4d%4d%8lf%8lf", &h, &k, &l, &i, &s), 5);
      // Three indices of 5, two reals of 10 and a batch of 5 make 40 characters, the length of a
      // record without direction cosines.
      EXPECT_EQ(std::sscanf(out[n].c_str(), "%5d%5d%5d%10lf%10lf%5d", &hx, &kx, &lx, &ix, &sx, &batch), 6) << out[n];
      EXPECT_EQ(std::tie(hx, kx, lx), std::tie(h, k, l)) << n;
      // Half a unit of the last digit kept, 0.05 here and 0.005 for sigma, plus a little for
      // floating-point error.
      EXPECT_NEAR(ix, i, 0.051) << n;
      EXPECT_NEAR(sx, s, 0.0051) << n;
      batches.push_back(batch);
    }
    return batches;
  }
};

TEST_F(SaintJob, SummaryListAndBatchPerFileIntoOneFile) {
  std::vector<std::string> source =
      test::write_sucrose_raw(folder_ / "scan1.raw", 0, 40, 1.0, 0.01, test::saint_cosines);
  // Starts at reflection 40, where scan1 stopped, so the two files hold 65 different source
  // records.
  const std::vector<std::string> second =
      test::write_sucrose_raw(folder_ / "scan2.raw", 40, 25, 2.0, 0.01, test::saint_no_cosines);
  // The joined file follows the order of the list, so the expected records are appended in that
  // order.
  source.insert(source.end(), second.begin(), second.end());
  const std::string raw_before = scratch_.read("scan1.raw");
  gui::driver()
      .wait_for("SMART-SAINT RAW File(s) Summary")
      .expect_unclipped()
      .grab(path("saint_summary.png"))
      .press("&OK")
      .wait_for("SMART-SAINT Import Utility")
      .expect(gui::FieldKind::Text, 1, "scan1.raw")
      .press("&Add to List")
      .type(gui::FieldKind::Text, 1, "scan2.raw")
      .press("&Add to List")
      .type(gui::FieldKind::Text, 1, "scan2.raw")
      .press("&Add to List")  // already listed: kept once
      .expect_unclipped()
      .grab(path("saint_main.png"))
      .press("&OK")
      .wait_for("Batch/Scale Factors")
      .type(gui::FieldKind::Integer, 1, "5")
      .type(gui::FieldKind::Integer, 2, "9")
      .expect_unclipped()
      .grab(path("saint_batches.png"))
      .press("&OK")
      .wait_for("Import SMART-SAINT")
      .expect_unclipped()
      .grab(path("saint_report.png"))
      .press("&OK");
  RUN_SMART();
  keep({"saint_summary.png", "saint_main.png", "saint_batches.png", "saint_report.png"});
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(saint_import_state().count, 2);
  const std::vector<int> batches = check_records("concat_hkl.unimerge", source);
  // Stops the test on a short file, since record 64 is indexed below.
  ASSERT_EQ(batches.size(), 65u);
  for (std::size_t n = 0; n < batches.size(); ++n) EXPECT_EQ(batches[n], n < 40 ? 5 : 9) << n;
  // scan2 has no direction cosines: its records stop after the batch number.
  const std::vector<std::string> out = lines(scratch_.read("concat_hkl.unimerge"));
  // The 40 characters up to the batch number, six direction cosines of 9 and one more field of 9:
  // 103 in all.
  EXPECT_EQ(out[0].size(), 40u + 6 * 9 + 9);
  EXPECT_EQ(out[64].size(), 40u);
  EXPECT_EQ(scratch_.read("scan1.raw"), raw_before);
}

TEST_F(SaintJob, ExposureTimeBatchesIntoOneFileEach) {
  // 1.00, 1.01 and 1.02 hours, then two reflections half an hour after the first.
  const std::vector<std::string> a = test::write_sucrose_raw(folder_ / "a.raw", 0, 3, 1.0, 0.01, test::saint_cosines);
  // A step of 0.0 puts both reflections at 1.5 hours, so they must share a bin.
  const std::vector<std::string> b = test::write_sucrose_raw(folder_ / "b.raw", 3, 2, 1.5, 0.0, test::saint_cosines);
  gui::driver()
      .wait_for("SMART-SAINT RAW File(s) Summary")
      .press("&OK")
      .wait_for("SMART-SAINT Import Utility")
      // Examine Files asks for a file afresh and summarises its folder; the field then holds the first file.
      .press("&Examine Files")
      .wait_for("SMART RAW/SADABS Files")
      .type(gui::FieldKind::Text, 1, "b.raw")
      .press("&OK")
      .wait_for("SMART-SAINT RAW File(s) Summary")
      .press("&OK")
      .wait_for("SMART-SAINT Import Utility")
      .expect(gui::FieldKind::Text, 1, "a.raw")
      .press("&Add to List")
      .type(gui::FieldKind::Text, 1, "b.raw")
      .press("&Add to List")
      .toggle("Individual file(s)")
      .toggle("Derive batch number from exposure time")
      .press("&OK")
      .wait_for("SMART-SAINT Scale Factors")
      .expect(gui::FieldKind::Real, 1, "1")
      .expect_unclipped()
      .grab(path("saint_scale.png"))
      .press("&OK")
      .wait_for("Import SMART-SAINT")
      .press("&OK");
  RUN_SMART();
  keep({"saint_scale.png"});
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  // A bin per minute from the first time of the first file: 0 -> 1, 0.6 and 1.2 min -> 2, 30 min -> 31.
  EXPECT_EQ(check_records("smart01_hkl.unimerge", a), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(check_records("smart02_hkl.unimerge", b), (std::vector<int>{31, 31}));
  EXPECT_FALSE(fs::exists(path("concat_hkl.unimerge")));
}

TEST_F(SaintJob, ASadabsReflectionFileGoesToTheUnimergeWriter) {
  // No .raw file in the folder: the file question comes first.
  write("sad1.hkl",
        "   1   2   3  100.00    2.00   4\n  -1   0   2   55.50    1.50   4\n   0   0   0    0.00    0.00   0\n");
  gui::driver()
      .wait_for("SMART RAW/SADABS Files")
      .expect_unclipped()
      .grab(path("saint_question.png"))
      .type(gui::FieldKind::Text, 1, "sad1.hkl")
      .press("&OK");
  RUN_SMART();
  keep({"saint_question.png"});
  const std::vector<std::string> out = lines(scratch_.read("concat_hkl.unimerge"));
  // The closing zero record of the .hkl file is not carried over, so three lines become two.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].substr(0, 15), "    1    2    3");
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;

  // Cancelled: nothing more is written or asked.
  gui::driver().wait_for("SMART RAW/SADABS Files").press("&Cancel");
  RUN_SMART();
  // The count is still the one from the first run, as the boxes are not cleared in between.
  EXPECT_EQ(boxes_.size(), 1u) << boxes_;
}

TEST_F(SaintJob, ADamagedRawFileIsNamedAndNothingIsWritten) {
  test::write_sucrose_raw(folder_ / "a.raw", 0, 3, 1.0, 0.01, test::saint_cosines);
  std::string text = scratch_.read("a.raw");
  text[213 + 1 + 14] = '?';  // in the intensity of line 2
  write("a.raw", text);
  // The damage does not stop the summary, the list or the batch dialog; the script gets through
  // all of them before the error is reported.
  gui::driver()
      .wait_for("SMART-SAINT RAW File(s) Summary")
      .expect_unclipped()
      .grab(path("saint_damaged.png"))
      .press("&OK")
      .wait_for("SMART-SAINT Import Utility")
      .press("&Add to List")
      .press("&OK")
      .wait_for("Batch/Scale Factors")
      .press("&OK");
  RUN_SMART();
  keep({"saint_damaged.png"});
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  // rfind with position 0 can match only at the start, so the message has to begin with the file
  // and line number.
  EXPECT_EQ(boxes_[0].text.rfind("a.raw:2: ", 0), 0u) << boxes_[0].text;
  EXPECT_FALSE(fs::exists(path("concat_hkl.unimerge")));
  EXPECT_EQ(scratch_.read("a.raw"), text);
}

TEST_F(SaintJob, TheOutputNeverReplacesARawFile) {
  test::write_sucrose_raw(folder_ / "a.raw", 0, 3, 1.0, 0.01, test::saint_cosines);
  const std::string before = scratch_.read("a.raw");
  gui::driver()
      .wait_for("SMART-SAINT RAW File(s) Summary")
      .press("&OK")
      .wait_for("SMART-SAINT Import Utility")
      .press("&Add to List")
      .type(gui::FieldKind::Text, 2, "a.raw")
      .toggle("Keep original .RAW file batch number(s)")
      .press("&OK");
  RUN_SMART();
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(boxes_[0].text, "The output file a.raw is one of the .RAW files to be read.%nlPlease choose another name.");
  EXPECT_EQ(scratch_.read("a.raw"), before);
}

TEST_F(SaintJob, OnlySelectedEntriesAreConverted) {
  const std::vector<std::string> a = test::write_sucrose_raw(folder_ / "a.raw", 0, 4, 1.0, 0.01, test::saint_cosines);
  test::write_sucrose_raw(folder_ / "b.raw", 4, 3, 2.0, 0.01, test::saint_cosines);
  const std::vector<std::string> c =
      test::write_sucrose_raw(folder_ / "c.raw", 7, 2, 3.0, 0.01, test::saint_no_cosines);
  SaintImportState& s = saint_import_state();
  // Empties the list left in the shared state, so that a.raw, b.raw and c.raw take entries 0, 1
  // and 2.
  CB_FUNC5();
  for (const char* name : {"a.raw", "b.raw", "c.raw"}) {
    s.filename.set(name);
    CB_FUNC4();
  }
  // Deselecting b.raw leaves it in its place, so c.raw keeps index 2 and takes its batch number
  // from batch[2], not from the second position among the selected files.
  s.selected[1] = 0;
  s.batch = {};
  s.batch[0] = 3, s.batch[2] = 4;
  s.output.set("joined.unimerge");
  s.concatenate = 1, s.individual = 0;
  s.rule = {0, 0, 1};
  gui::driver().wait_for("Import SMART-SAINT").press("&OK");
  CONCATENATE();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  std::vector<std::string> source = a;
  source.insert(source.end(), c.begin(), c.end());
  EXPECT_EQ(check_records("joined.unimerge", source), (std::vector<int>{3, 3, 3, 3, 4, 4}));
  CB_FUNC5();
}

TEST_F(SaintJob, TheBatchesOfALongListStandInColumns) {
  test::write_sucrose_raw(folder_ / "a.raw", 0, 2, 1.0, 0.01, test::saint_cosines);
  auto& d = gui::driver();
  d.wait_for("SMART-SAINT RAW File(s) Summary").press("&OK").wait_for("SMART-SAINT Import Utility");
  // None of these 40 files exists: adding a name to the list does not depend on the file being
  // there.
  for (int n = 1; n <= 40; ++n)
    d.type(gui::FieldKind::Text, 1, "scan" + std::to_string(n) + ".raw").press("&Add to List");
  d.press("&OK")
      .wait_for("Batch/Scale Factors")
      .expect(gui::FieldKind::Integer, 40, "40")
      .expect_unclipped()
      .grab(path("saint_batches40.png"))
      .press("&Cancel");
  RUN_SMART();
  keep({"saint_batches40.png"});
  // Cancel in the batch dialog ends the run but leaves the list as it was.
  EXPECT_EQ(saint_import_state().count, 40);
  EXPECT_FALSE(fs::exists(path("concat_hkl.unimerge")));
}

TEST(SaintList, AddKeepsOneEntryPerFileAndFifty) {
  SaintImportState& s = saint_import_state();
  CB_FUNC5();
  // After a reset each entry's batch number is its position counted from 1, and the entries start
  // out selected.
  EXPECT_EQ(s.batch[49], 50);
  EXPECT_EQ(s.selected[0], 1);
  // The 52 passes give 51 different names: pass 50 offers scan50 to a full list, and pass 51
  // offers scan0 again, as 51 % 51 = 0. CB_FUNC4 returns 1 and blanks the field even when it adds
  // nothing, so only the count tells whether a name was taken.
  for (int i = 0; i < 52; ++i) {
    s.filename.set("scan" + std::to_string(i % 51) + ".raw");
    EXPECT_EQ(CB_FUNC4(), 1);
    EXPECT_TRUE(s.filename.blank());
  }
  // scan0 .. scan49 are listed; scan50 and the second scan0 are not.
  EXPECT_EQ(s.count, saint_list_capacity);
  EXPECT_EQ(s.files[49], "scan49.raw");
  s.filename.set("   ");
  CB_FUNC4();
  EXPECT_EQ(s.count, saint_list_capacity);
  CB_FUNC5();
  EXPECT_EQ(s.count, 0);
  // Names are compared with their case and stored as typed.
  s.filename.set("Scan1.RAW");
  CB_FUNC4();
  s.filename.set("scan1.raw");
  CB_FUNC4();
  EXPECT_EQ(s.count, 2);  // two files on Linux
  EXPECT_EQ(s.files[0], "Scan1.RAW");
  // Leaves the shared list empty for whatever test runs next in this process.
  CB_FUNC5();
}

}  // namespace
}  // namespace orvex
