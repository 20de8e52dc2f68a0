// The KappaCCD import as the menu runs it: the file dialog, the progress window with the cell and the end
// texts, and the boxes of damaged files (the CIF toolbox's own for a file it cannot parse).
#include "orvex/reflections/kappaccd_job.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/driver.hpp"
#include "import_files.hpp"
#include "orvex/model/structure_model.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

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
  EXPECT_NE(boxes_[0].text.find("import.cif, line " + std::to_string(line) + ": _refln_index_h 'q"),
            std::string::npos) << boxes_[0].text;
  EXPECT_EQ(scratch_.read("alert.hkl"), "earlier\n");

  // A file that ends inside a reflection: the toolbox's error box.
  write("import.cif", good.substr(0, good.size() - 20));
  d.wait_for("Import KappaCCD").press("&OK");
  d.wait_for("CIFtbx Error Message").expect_unclipped().grab(path("ciftbx_error.png")).press("&OK");
  RUN_KAPPACCD(mode);
  ASSERT_TRUE(d.run());
  keep("ciftbx_error.png");
  EXPECT_EQ(scratch_.read("alert.hkl"), "earlier\n");
  EXPECT_FALSE(fs::exists(path("dreduc.cif")));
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

}  // namespace
}  // namespace orvex
