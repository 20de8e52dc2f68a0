// Analyse > "GEOM" as the menu runs it, driven headless: the panel's choices and the files they leave,
// the plane definitions typed and picked from the atom list, cancelling, and a project without a model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/geom/geom_windows.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/resolve.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class GeomJob : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool elements = [] {
      READPROPERTIESFILE(orvex_test::data_dir().string());
      return true;
    }();
    (void)elements;
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    saved_viewer_ = geom_listing_viewer();
    geom_listing_viewer() = [this](const std::string& file) { shown_.push_back(file); };
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    geom_listing_viewer() = saved_viewer_;
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    STRUCTURE_MODEL.reset();
  }
  void project(const std::string& name, bool model = true) {
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    if (model)
      fs::copy_file(orvex_test::structure_file(name, "res"), folder_ / (name + ".ins"),
                    fs::copy_options::overwrite_existing);
  }
  std::string listing() const { return syskit::read_whole_file(folder_ / "geom.lst"); }
  // A picture of a window, kept as ORVEX_KEEP_PNG_<name>.png when that is set, for a person to look at.
  void kept(const std::string& name) const {
    const fs::path png = folder_ / (name + ".png");
    EXPECT_TRUE(fs::exists(png)) << name;
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(png))
      fs::copy_file(png, std::string(keep) + "_" + name + ".png", fs::copy_options::overwrite_existing);
  }

  const orvex_test::TempFolder scratch_{"orvex-geom"};
  const fs::path folder_ = scratch_.path();
  orvex_test::MessageBoxes boxes_;
  std::vector<std::string> shown_;

 private:
  ProjectState saved_state_;
  FileNameTable saved_names_;
  std::function<void(const std::string&)> saved_viewer_;
};

TEST_F(GeomJob, ChosenTablesAndContactsLeaveTheListingTheTableFileAndTables) {
  project("sucrose");
  gui::driver()
      .wait_for("GEOM Control Panel")
      .expect_unclipped()
      .grab((folder_ / "panel.png").string())
      .toggle("Atoms + Uij's")
      .toggle("Bond distances")
      .toggle("Bond angles")
      .toggle("Torsion angles")
      .toggle("Non-bonded contacts")
      .toggle("Contacts excl ASU")
      .press("&OK");
  RUN_GEOM();
  ASSERT_TRUE(fs::exists(folder_ / "geom.lst")) << boxes_;
  const std::string text = listing();
  EXPECT_NE(text.find(" Cell volume ="), std::string::npos);
  EXPECT_NE(text.find(" ****O(1)      bond lengths"), std::string::npos);
  // The two contact boxes are one group: the later tick cleared "Non-bonded contacts".
  EXPECT_NE(text.find(" Only distances involving a symmetry transformation"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "sucrose.tb"));
  const std::string tables = syskit::read_whole_file(folder_ / "tables.lst");
  EXPECT_NE(tables.find("Complete listing of torsion angles"), std::string::npos);
  EXPECT_EQ(shown_, std::vector<std::string>{(folder_ / "geom.lst").string()});
  kept("panel");
  // The project's model is back as the .ins has it.
  EXPECT_EQ(STRUCTURE_MODEL.labels[0], "O1");
}

TEST_F(GeomJob, PlanesAreTypedOrPickedFromTheAtomList) {
  project("sucrose");
  gui::driver()
      .wait_for("GEOM Control Panel")
      .toggle("Local geometry")
      .toggle("Planes")
      .press("&OK")
      .wait_for("Define Plane #  1")
      .expect_unclipped()
      .grab((folder_ / "plane.png").string())
      .type(gui::FieldKind::Text, 1, "c1 C2 C3 C4 C5 O1")
      .press("&OK")
      .wait_for("Define Plane #  2")
      .press("&Browse...")
      .wait_for("Select Atoms")
      .expect_unclipped()
      .grab((folder_ / "select.png").string())
      .select(1, 1)
      .select(1, 2)
      .select(1, 4)
      .press("&OK")
      .wait_for("Define Plane #  2")
      .press("&OK")
      .wait_for("Define Plane #  3")
      .type(gui::FieldKind::Text, 1, "C99 C1 C2")
      .press("&OK")
      .wait_for("Define Plane #  3")
      .press("&Cancel");
  RUN_GEOM();
  EXPECT_TRUE(boxes_.has("Atom C(99) not recognised.")) << boxes_;
  const std::string text = listing();
  EXPECT_NE(text.find(" Plane no.   1"), std::string::npos) << text;
  EXPECT_NE(text.find(" Plane no.   2"), std::string::npos);
  EXPECT_EQ(text.find(" Plane no.   3"), std::string::npos);
  EXPECT_NE(text.find(" Angle between normals or lines  1 and  2His "), std::string::npos);
  // Local geometry was unticked: no bond listing.
  EXPECT_EQ(text.find("bond lengths"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "tables.lst"));
  kept("plane");
  kept("select");
}

TEST_F(GeomJob, TheModelCanComeFromTheProjectsGxFile) {
  project("sucrose");
  // The project's .ma: the published model written in GX form, then the .ins taken away.
  int mode = 1;
  SXMDLIN(mode);
  convert_to_gx(STRUCTURE_MODEL, true);
  {
    std::ofstream out(folder_ / "sucrose.ma");
    MDLOUT(out);
  }
  gui::driver().wait_for("GEOM Control Panel").toggle("Read MA file").press("&OK");
  RUN_GEOM();
  ASSERT_TRUE(fs::exists(folder_ / "geom.lst")) << boxes_;
  EXPECT_NE(listing().find(" ****O(1)      bond lengths"), std::string::npos);
  EXPECT_NE(listing().find("O(1)    -  C(1)     1.41"), std::string::npos);
}

TEST_F(GeomJob, CancelOrNothingChosenEndsTheJobWithoutFiles) {
  project("sucrose");
  gui::driver().wait_for("GEOM Control Panel").press("&Cancel");
  RUN_GEOM();
  gui::driver().wait_for("GEOM Control Panel").toggle("Local geometry").press("&OK");
  RUN_GEOM();
  EXPECT_FALSE(fs::exists(folder_ / "geom.lst"));
  EXPECT_FALSE(fs::exists(folder_ / "tables.lst"));
  EXPECT_TRUE(shown_.empty());
}

TEST_F(GeomJob, AProjectWithoutAModelSaysSo) {
  project("sucrose", false);
  RUN_GEOM();
  EXPECT_TRUE(boxes_.has("No suitable files found")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "geom.lst"));
}

// A .res or .ins that gives no model, or one with a number no atom has, is refused with the file named, and
// nothing is written: no geom.lst with a stand-in cell of 10 10 10 (the GX reading of the reader's cell of ones).
TEST_F(GeomJob, AFileThatGivesNoModelWritesNothing) {
  std::string random(600, '\0');
  unsigned seed = 11;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>((seed >> 16) & 0xff);
  }
  const std::string published = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  std::string huge_u = published;
  const std::string o1 = "O1    3    0.369057    0.539308    0.378322    11.00000    0.00891    0.00643 =";
  ASSERT_NE(huge_u.find(o1), std::string::npos);
  huge_u.replace(huge_u.find(o1), o1.size(),
                 "O1    3    0.369057    0.539308    0.378322    11.00000    1e30    0.00643 =");
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    const char* said;  // a box that names the file
  };
  const Case cases[] = {
      {"an empty .res", "sucrose.res", "", "sucrose.res"},
      {"random bytes in the .res", "sucrose.res", random, "sucrose.res"},
      {"an empty .ins", "sucrose.ins", "", "sucrose.ins"},
      {"U11 of 1e30", "sucrose.res", huge_u, "sucrose.res, line 31: atom O1 has U11 = 1e30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    project("sucrose", false);
    std::ofstream(folder_ / c.file, std::ios::binary) << c.text;
    boxes_.clear();
    reset_model_file_notices();
    gui::driver().wait_for("GEOM Control Panel").toggle("Local geometry").toggle("Bond distances").press("&OK");
    RUN_GEOM();
    EXPECT_TRUE(boxes_.contains(c.said)) << boxes_;
    EXPECT_FALSE(fs::exists(folder_ / "geom.lst"));
    EXPECT_FALSE(fs::exists(folder_ / "sucrose.tb"));
    EXPECT_FALSE(fs::exists(folder_ / "tables.lst"));
    EXPECT_TRUE(shown_.empty());
  }
}

}  // namespace
}  // namespace orvex
