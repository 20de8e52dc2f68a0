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
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(path("unimerge.png")))
    fs::copy_file(path("unimerge.png"), std::string(keep) + "_unimerge.png", fs::copy_options::overwrite_existing);
  // alert.hkl holds 11831 records and its end record (tests/data/alert).
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(boxes_[0].text, " 11831 reflections written to file EXPORT_HKL.UNIMERGE");
  const auto records = lines(scratch_.read("export_hkl.unimerge"));
  ASSERT_EQ(records.size(), 11831u);
  for (const auto& r : records) ASSERT_EQ(r.substr(35, 5), "    5") << r;
}

TEST_F(UnimergeJob, ScalepackWindowShowsTheCellAndTheResult) {
  project("alert", false);
  const auto source = import_files::read_source(orvex_test::structure_file("alert", "cif"),
                                                orvex_test::structure_file("alert", "hkl"), 200);
  {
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
  EXPECT_EQ(lines(scratch_.read("import01.hkl")).size(), 201u);
}

}  // namespace
}  // namespace orvex
