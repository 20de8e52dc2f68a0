// The UNIMERGE export of the Data menu: its dialog, the file it writes and the box that counts it.
#include "orvex/reflections/unimerge_job.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gui/driver.hpp"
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

}  // namespace
}  // namespace orvex
