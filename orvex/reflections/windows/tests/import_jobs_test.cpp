// The UNIMERGE export and the Scalepack import of the Data menu: their windows, the files they write and the
// boxes that count them.
#include "orvex/reflections/unimerge_job.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/driver.hpp"
#include "import_files.hpp"
#include "orvex/reflections/scalepack_job.hpp"
#include "orvex/core/file_names.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Each test first queues the answers to the windows on the gui driver, then calls the job's
// routine, which meets those windows as it runs, and last reads back the boxes and the written
// file. The order matters: an answer must be waiting before its window opens. The two import tests
// build their input from alert's own CIF and reflections, so the import test that checks values
// compares the file with the records it was made from.
class UnimergeJob : public test::WindowsProject {};

TEST_F(UnimergeJob, ExportOfTheCurrentFileWithAFixedBatch) {
  project("alert");
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("alert.hkl");
  gui::driver()
      .wait_for("Unimerge Reflection File")
      .expect_unclipped()
      .toggle("Use batch numbers from SHELX file")
      .type(gui::FieldKind::Integer, 1, "5")
      .grab(path("unimerge.png"))
      .press("&OK");
  WRITEUNIMERGEREFLNFILE(0, " ");
  // The picture is kept only when the variable is set, and its value is a prefix, not a folder:
  // "/tmp/a" gives "/tmp/a_unimerge.png".
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(path("unimerge.png")))
    fs::copy_file(path("unimerge.png"), std::string(keep) + "_unimerge.png", fs::copy_options::overwrite_existing);
  // alert.hkl holds 11831 records and its end record (tests/data/alert).
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(boxes_[0].text, " 11831 reflections written to file export_hkl.unimerge");
  const auto records = lines(scratch_.read("export_hkl.unimerge"));
  // One record fewer than alert.hkl has lines: the end record is not exported.
  ASSERT_EQ(records.size(), 11831u);
  // The batch fills columns 36 to 40, right-aligned, so the typed 5 reads as four blanks and a 5.
  for (const auto& r : records) ASSERT_EQ(r.substr(35, 5), "    5") << r;
}

TEST_F(UnimergeJob, ScalepackWindowShowsTheCellAndTheResult) {
  project("alert", false);
  const auto source = import_files::read_source(orvex_test::structure_file("alert", "cif"),
                                                orvex_test::structure_file("alert", "hkl"), 200);
  {
    // The inner block closes the stream, so the file is complete on disk before the import opens
    // it.
    std::ofstream out(path("alert.sca"));
    import_files::write_scalepack(source, {}, false, out);
  }
  gui::driver()
      .wait_for("Input File Name")
      .type(gui::FieldKind::Text, 1, "alert.sca")
      .press("&OK")
      .wait_for("Import Scalepack File")
      .expect_unclipped()
      .grab(path("scalepack.png"))
      .close();
  RUN_IMPORTSCA();
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(path("scalepack.png")))
    fs::copy_file(path("scalepack.png"), std::string(keep) + "_scalepack.png", fs::copy_options::overwrite_existing);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  // 200 reflections and the end record.
  EXPECT_EQ(lines(scratch_.read("import01.hkl")).size(), 201u);
}

// alert's first 200 reflections through a UNIMERGE file made up from them: the new SHELX file holds them,
// with the file's batch numbers or one for all, and the cosines in SHELX order.
TEST_F(UnimergeJob, ImportWindowTakesTheFilesBatchesOrOneForAll) {
  project("alert", false);
  const auto source = import_files::read_source(orvex_test::structure_file("alert", "cif"),
                                                orvex_test::structure_file("alert", "hkl"), 200);
  {
    std::ofstream out(path("alert.unimerge"));
    import_files::write_unimerge(source, {}, out);
  }
  const auto ub = import_files::orientation_matrix(source.cell, {});
  auto& d = gui::driver();
  // Every run asks for its file again, so this is queued anew before each of the three calls.
  auto choose_file = [&] {
    d.wait_for("Input File Name").type(gui::FieldKind::Text, 1, "alert.unimerge").press("&OK");
  };

  choose_file();
  d.wait_for("Import Unimerge Reflection File").expect_unclipped().grab(path("unimerge_import.png")).press("&OK");
  IMPORTUNIMERGEREFLNFILE();
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(path("unimerge_import.png")))
    fs::copy_file(path("unimerge_import.png"), std::string(keep) + "_unimerge_import.png",
                  fs::copy_options::overwrite_existing);
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(boxes_[0].text, "   200 reflections written to file import01.hkl");
  auto records = lines(scratch_.read("import01.hkl"));
  // Fatal, because the loop below indexes 200 records without checking.
  ASSERT_EQ(records.size(), 201u);
  EXPECT_EQ(records.back(), "   0   0   0    0.00    0.00");
  for (std::size_t n = 0; n < 200; ++n) {
    const auto& r = records[n];
    const auto& s = source.reflections[n];
    // Three indices of 4 columns, two values of 8, a batch of 4 and six cosines of 8: 12 + 16 + 4
    // + 48 = 80. The shorter end record lies outside the loop.
    ASSERT_EQ(r.size(), 80u) << r;
    EXPECT_EQ(std::stoi(r.substr(0, 4)), s.h) << n;
    EXPECT_EQ(std::stoi(r.substr(4, 4)), s.k) << n;
    EXPECT_EQ(std::stoi(r.substr(8, 4)), s.l) << n;
    // The file keeps two decimals, so rounding alone can shift a value by 0.005.
    EXPECT_NEAR(std::stod(r.substr(12, 8)), s.intensity, 0.0051) << n;
    EXPECT_NEAR(std::stod(r.substr(20, 8)), s.sigma, 0.0051) << n;
    // A batch below 1 in the source is expected as 1 in the new file.
    EXPECT_EQ(std::stoi(r.substr(28, 4)), std::max(s.batch, 1)) << n;
    // SHELX order: incident a*, diffracted a*, incident b* ...
    const auto c = import_files::beam_cosines(ub, source.wavelength, s.h, s.k, s.l);
    // The pairs start at columns 32, 48 and 64 counted from 0, the diffracted cosine 8 further on;
    // the last ends at 80.
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(std::stod(r.substr(32 + 16 * axis, 8)), c.incident[axis], 1e-4) << n;
      EXPECT_NEAR(std::stod(r.substr(40 + 16 * axis, 8)), c.diffracted[axis], 1e-4) << n;
    }
  }

  choose_file();
  d.wait_for("Import Unimerge Reflection File")
      .toggle("Use batch numbers from file")
      .type(gui::FieldKind::Integer, 1, "7")
      .press("&OK");
  IMPORTUNIMERGEREFLNFILE();
  // The boxes of both runs add up here, so the second run's text is at index 1.
  ASSERT_EQ(boxes_.size(), 2u) << boxes_;
  // import01.hkl from the first run is still there, and the new file takes the next number.
  EXPECT_EQ(boxes_[1].text, "   200 reflections written to file import02.hkl");
  records = lines(scratch_.read("import02.hkl"));
  ASSERT_EQ(records.size(), 201u);
  for (std::size_t n = 0; n < 200; ++n) ASSERT_EQ(records[n].substr(28, 4), "   7") << records[n];

  // Cancelled at the batch choice: nothing written, nothing said.
  choose_file();
  d.wait_for("Import Unimerge Reflection File").press("&Cancel");
  IMPORTUNIMERGEREFLNFILE();
  EXPECT_EQ(boxes_.size(), 2u);
  // The name a third import would have taken.
  EXPECT_FALSE(fs::exists(path("import03.hkl")));
}

}  // namespace
}  // namespace orvex
