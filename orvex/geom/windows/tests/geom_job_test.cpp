// Analyse > "GEOM" as the menu runs it, driven headless: the panel's choices and the files they leave,
// the plane definitions typed and picked from the atom list, cancelling, and a project without a model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/geom/cif_model.hpp"
#include "orvex/geom/geom_windows.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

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

// Lines of the listing under the one that holds `from` (and the blank line below it), up to the next blank one.
std::vector<std::string> block_after(const std::string& text, const std::string& from) {
  std::vector<std::string> out;
  std::istringstream in(text.substr(text.find(from)));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);  // the blank line under the heading
  while (std::getline(in, line) && !xtalmath::is_blank(line)) out.push_back(line);
  return out;
}

// Analyse > GEOM on a model without s.u. of its positions (the result file as the project's .ins) and on the
// published model with them (the project's GX file made from the CIF): an s.u. that is not known leaves its
// column blank, where a 0 would claim one; the s.u. of distances from the cell alone are given, and the
// listing and the bond table say so once; with the model's s.u. every angle of atoms that have them has its
// own, and those of riding hydrogen atoms none, as the CIF gives them.
TEST_F(GeomJob, AnSuThatIsNotKnownIsNotPrintedAsZero) {
  const std::string note =
      " The model gives no s.u. of its atoms' positions: the s.u. of distances come from the cell's\n"
      " s.u. alone (a lower bound), and angles and torsion angles have none.";
  const std::string table_note = "(s.u. from the cell's s.u. alone: the model has none of its positions)";
  struct Case {
    const char* what;
    bool from_cif;
    const char* o1_c1_su;  // the s.u. of O1-C1 1.4136(5) in its column
  } cases[] = {
      // From the cell's s.u. alone: a third too small.
      {"the result file as the .ins", false, "0.0003"},
      {"the published model as the .ma", true, "0.0005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    project("sucrose");
    if (c.from_cif) {
      StructureModel& m = STRUCTURE_MODEL;
      std::string error;
      ASSERT_TRUE(geom::read_cif_model(orvex_test::structure_file("sucrose", "cif"), m, error)) << error;
      convert_to_gx(m, true);
      std::ofstream out(folder_ / "sucrose.ma");
      MDLOUT(out);
    }
    gui::Driver& d = gui::driver().wait_for("GEOM Control Panel");
    if (c.from_cif) d.toggle("Read MA file");
    d.toggle("Bond distances").toggle("Bond angles").press("&OK");
    RUN_GEOM();
    ASSERT_TRUE(fs::exists(folder_ / "geom.lst")) << boxes_;
    const std::string text = listing();
    const std::string tables = syskit::read_whole_file(folder_ / "tables.lst");
    // Said once, and only of the model without s.u.
    const std::size_t at = text.find(note);
    EXPECT_EQ(at != std::string::npos, !c.from_cif) << text.substr(0, 3000);
    if (at != std::string::npos) {
      EXPECT_EQ(text.find(note, at + 1), std::string::npos);
    }
    EXPECT_EQ(tables.find(table_note) != std::string::npos, !c.from_cif) << tables.substr(0, 2000);
    // The atoms' s.u.: blank without them (every atom of the .ins, the riding hydrogen atoms of the published
    // model), never a column of zeros.
    for (const std::string& line : block_after(text, " Atom        x        y        z")) {
      EXPECT_EQ(line.find("0.00000"), std::string::npos) << line;
      const bool blank = line.substr(34, 24).find_first_not_of(' ') == std::string::npos;
      if (!c.from_cif || !line.starts_with(" H(")) {
        EXPECT_EQ(blank, !c.from_cif) << line;
      }
    }
    const std::vector<std::string> o1 = block_after(text, " ****O(1)      bond lengths");
    ASSERT_FALSE(o1.empty());
    EXPECT_EQ(o1[0].substr(0, 25), "O(1)    -  C(1)     1.413");
    EXPECT_EQ(o1[0].substr(26, 7), " " + std::string(c.o1_c1_su));
    // The angles at O(1) (C1-O1-C5 115.59(3) in the CIF), and those at C(1), three with its hydrogen atom.
    const std::vector<std::string> angles = block_after(text.substr(text.find(" ****O(1)")), "bond angles    s.u.");
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_EQ(angles[0].substr(0, 38), "C(1)    -  O(1)    -  C(5)      115.59");
    int hydrogen_angles = 0;
    std::vector<std::string> lines = block_after(text.substr(text.find(" ****C(1)")), "bond angles    s.u.");
    lines.push_back(angles[0]);
    for (const std::string& line : lines) {
      const bool hydrogen = line.find("H(1)") != std::string::npos;
      hydrogen_angles += hydrogen;
      const std::string su = line.size() > 38 ? std::string(xtalmath::trim(line.substr(38))) : "";
      EXPECT_EQ(su.empty(), hydrogen || !c.from_cif) << line;
      // Near the CIF's 0.03 degrees, from the diagonal variances of the atoms alone.
      if (!su.empty()) {
        EXPECT_GE(std::stod(su), 0.015) << line;
        EXPECT_LE(std::stod(su), 0.06) << line;
      }
    }
    EXPECT_EQ(hydrogen_angles, 3);
  }
}

// A GX file whose CELL card gives no cell (three angles of 120 degrees lie in a plane): the box says so as every
// reader of a CELL card does, with the file and the line, and GEOM writes nothing for a cell of no volume.
TEST_F(GeomJob, AGxFileWithoutACellIsRefusedInTheWordsOfEveryCellCard) {
  project("sucrose");
  int mode = 1;
  SXMDLIN(mode);
  convert_to_gx(STRUCTURE_MODEL, true);
  STRUCTURE_MODEL.cell = xtalmath::UnitCell::from_cosines(10, 10, 10, -0.5, -0.5, -0.5);
  {
    std::ofstream out(folder_ / "sucrose.ma");
    MDLOUT(out);
  }
  gui::driver().wait_for("GEOM Control Panel").toggle("Read MA file").toggle("Bond distances").press("&OK");
  RUN_GEOM();
  EXPECT_TRUE(
      boxes_.has("The CELL card of sucrose.ma (line 2) gives no cell (cell angles that close no cell: alpha = "
                 "120, beta = 120, gamma = 120)"))
      << boxes_;
  for (const char* file : {"geom.lst", "sucrose.tb", "tables.lst"}) EXPECT_FALSE(fs::exists(folder_ / file)) << file;
  EXPECT_TRUE(shown_.empty());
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
