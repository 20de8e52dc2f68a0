// The absorption jobs as orvex32 runs them from the Absorb menu: their dialogs and windows driven as a user
// would, and the files they leave in the project.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/install.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "cad4_data.hpp"
#include "psiscan_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class AbsorptionJob : public ::testing::Test {
protected:
  void SetUp() override {
    static const bool elements = [] {
      READPROPERTIESFILE(orvex_test::data_dir().string());
      return true;
    }();
    (void)elements;
    saved_ = PROJECT_STATE;
    gui::driver().clear();
    gui::driver().set_timeout(8000);
    install_absorption();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    PROJECT_STATE = saved_;
    STRUCTURE_MODEL.reset();
    for (const char* label : {"RUN_ABS (1)", "RUN_ABS (2)", "RUN_ABSCYL", "RUN_PSIABS", "RUN_SHELXA"})
      set_menu_routine(label, nullptr);
  }
  // The project `name` with the structure's .res as its .ins and `hkl` as its reflections.
  void project(const std::string& name, const std::string& structure, const std::string& hkl) {
    PROJECT_STATE.structure_folder = folder_.path().string();
    PROJECT_STATE.structure_name = name;
    PROJECT_STATE.programs_folder = (folder_ / "bin").string() + "/";
    fs::create_directories(folder_ / "bin");
    OVXFILESETUP();
    fs::copy_file(orvex_test::structure_file(structure, "res"), folder_ / (name + ".ins"));
    folder_.write(name + ".hkl", hkl);
  }
  std::string png(const std::string& name) {
    const std::string path = (folder_ / name).string();
    pictures_.push_back(name);
    return path;
  }
  void keep_pictures() {
    for (const std::string& name : pictures_) {
      EXPECT_TRUE(fs::exists(folder_ / name)) << name;
      if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(folder_ / name))
        fs::copy_file(folder_ / name, std::string(keep) + "_" + name, fs::copy_options::overwrite_existing);
    }
  }

  orvex_test::TempFolder folder_;
  orvex_test::MessageBoxes boxes_;
  std::vector<std::string> pictures_;
  ProjectState saved_;
};

TEST_F(AbsorptionJob, SphereCorrectsTheCurrentFileAndWritesAbsorbCif) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n   2   3   4  200.00    2.00   1\n   0   0   0\n");
  gui::driver()
      .wait_for("Spherical Crystal Absorption")
      .expect_unclipped()
      .grab(png("sphere_radius.png"))
      .type(gui::FieldKind::Real, 1, "0.2")
      .press("&OK")
      .wait_for("SPHERICAL - Absorption Correction")
      .key("Enter")
      .pause(300)
      .expect_unclipped()
      .grab(png("sphere_curve.png"))
      .close();
  RUN_ABS(1);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string hkl = folder_.read("spherical.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), 3);
  const gemmi::cif::Document doc = gemmi::cif::read_file((folder_ / "absorb.cif").string());
  const gemmi::cif::Block& block = doc.blocks.at(0);
  EXPECT_EQ(block.name, "sucrose");
  EXPECT_EQ(*block.find_value("_exptl_absorpt_correction_type"), "sphere");
  EXPECT_EQ(*block.find_value("_exptl_crystal_size_rad"), "0.2000");
  EXPECT_LT(std::stod(*block.find_value("_exptl_absorpt_correction_T_min")),
            std::stod(*block.find_value("_exptl_absorpt_correction_T_max")));
  keep_pictures();
}

TEST_F(AbsorptionJob, CylinderTooThinIsRefused) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  gui::driver().wait_for("Cylindrical Crystal Absorption").type(gui::FieldKind::Real, 1, "0.001").press("&OK");
  RUN_ABS(2);
  EXPECT_TRUE(boxes_.has("MuR is too small for cylindrical correction!")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "cylindrical.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "absorb.cif"));
}

TEST_F(AbsorptionJob, NeedlePanelAndRun) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n   0   2   1  200.00    2.00   1\n   0   0   0\n");
  folder_.write("sucrose.omx", "0.71073\n0.13 0.0 0.0\n0.0 0.115 0.0\n0.0 0.0 0.095\n");
  gui::driver()
      .wait_for("NEEDLE Control Panel")
      .expect_unclipped()
      .grab(png("needle_panel.png"))
      .press("&OK");
  RUN_ABSCYL();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string hkl = folder_.read("needle.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), 3);
  EXPECT_NE(folder_.read("needle.lst").find("Reflections written =      2"), std::string::npos);
  keep_pictures();
}

TEST_F(AbsorptionJob, PsiScanWindowCorrectsTheReflectionFile) {
  psiscan_data::Options options;
  options.max_reflections = 3000;
  options.sets = 3;
  const psiscan_data::PsiScanData data = psiscan_data::make_psi_scan_data(
      orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"), options);
  project("sucrose", "sucrose", data.hkl_file);
  folder_.write("psi_hkl.psi", data.psi_file);
  gui::driver()
      .wait_for("PSI_SCAN - Empirical Absorption Correction for CAD4 data")
      .pause(1500)
      .expect_unclipped()
      .grab(png("psi_window.png"))
      .menu("Graphs > Transmission Function")
      .pause(200)
      .grab(png("psi_function.png"))
      .menu("Processing > Omit PsiScan Set")
      .wait_for("Omit PsiScan Sets")
      .expect_unclipped()
      .grab(png("psi_omit.png"))
      .press("&Cancel")
      .press("&Process Reflection File")
      .wait_for("PSI_SCAN Summary")
      .expect_unclipped()
      .grab(png("psi_summary.png"))
      .press("&OK")
      .menu("Graphs > Corrected PsiScans")
      .pause(200)
      .grab(png("psi_corrected.png"))
      .menu("Graphs > Applied Corrections")
      .pause(200)
      .grab(png("psi_applied.png"))
      .menu("File > Exit");
  RUN_PSIABS();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_TRUE(fs::exists(folder_ / "psi_hkl.psi"));  // kept unless "Save PSI_HKL File" is cleared
  const std::string hkl = folder_.read("psi_scan.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), static_cast<long>(data.known.size()) + 1);
  EXPECT_EQ(folder_.read("sucrose.hkl"), data.hkl_file);
  const PsiScanState& s = PSI_SCAN_STATE;
  EXPECT_EQ(s.summary[3], " 3 accepted sets of Psi-scans, with 37 observations");
  EXPECT_NE(s.summary[21].find("reflections from file : SUCROSE.HKL were processed."), std::string::npos);
  EXPECT_LT(s.r_after, s.r_before);
  const gemmi::cif::Document doc = gemmi::cif::read_file((folder_ / "psi_scan.cif").string());
  EXPECT_EQ(*doc.blocks.at(0).find_value("_exptl_absorpt_correction_type"), "psi-scan");
  keep_pictures();
}

TEST_F(AbsorptionJob, PsiScanWithoutExtractedScans) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  RUN_PSIABS();
  EXPECT_TRUE(boxes_.has("No psi-scan data found")) << boxes_;
}

TEST_F(AbsorptionJob, PsiScansAreExtractedFromTheDiffractometerDataFirst) {
  // A CAD4 data file of sucrose's 40 lowest-angle reflections.
  const cad4_data::Cad4File cad4 = cad4_data::make_cad4_file(
      cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"),
                               25, 40),
      {});
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  folder_.write("psi.dat", cad4.text);
  gui::driver()
      .wait_for("PSI_SCAN - Empirical Absorption Correction for CAD4 data")
      .pause(300)
      .menu("File > Exit");
  RUN_PSIABS();
  // These are single reflections, not psi scans: the window says so once it has read them.
  EXPECT_TRUE(boxes_.contains("Psi increment too small")) << boxes_;
  // The extracted file starts with the orientation matrix of the data file, row by row.
  std::istringstream first(folder_.read("psi_hkl.psi"));
  for (const auto& row : cad4.ub)
    for (double value : row) {
      double read = 0;
      ASSERT_TRUE(first >> read);
      EXPECT_NEAR(read, value, 1e-6);
    }
  for (const char* scratch : {"file11.tmp", "file13.tmp", "file31.tmp", "file32.tmp"})
    EXPECT_FALSE(fs::exists(folder_ / scratch)) << scratch;
  EXPECT_EQ(folder_.read("psi.dat"), cad4.text);
}

TEST_F(AbsorptionJob, ShelxaStartsWithItsFilesAndArguments) {
  const std::string with_cosines =
      "   1   0   0  100.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n   0   0   0\n";
  project("sucrose", "sucrose", with_cosines);
  folder_.write("sucrose.fcf", "data_sucrose\n_shelx_refln_list_code 4\n");
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, folder_ / "bin" / "shelxa");
  gui::driver()
      .wait_for("SHELXA Control Panel")
      .expect_unclipped()
      .grab(png("shelxa_panel.png"))
      .toggle(" 0")
      .press("&OK");
  RUN_SHELXA();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const fs::path record = folder_ / "record.txt";
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(folder_.read("record.txt"), std::to_string(folder_.path().string().size()) + ":" +
                                            folder_.path().string() + "\n6:-t5.00\n7:-u0.000\n3:-e0\n3:-o3\n7:sucrose\n6:shelxa\n");
  EXPECT_EQ(folder_.read("shelxa.raw"), with_cosines);
  EXPECT_EQ(folder_.read("shelxa.fcf"), "data_sucrose\n_shelx_refln_list_code 4\n");
  EXPECT_EQ(folder_.read("shelxlog").substr(0, 7), "sucrose");
  keep_pictures();
}

TEST_F(AbsorptionJob, ShelxaNeedsDirectionCosines) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  RUN_SHELXA();
  EXPECT_TRUE(boxes_.has("There are no direction cosines in reflection file%nlPlease reprocess the .DAT file"))
      << boxes_;
}

TEST_F(AbsorptionJob, PlatonInputForTheGaussianCorrection) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  int mode = 1;
  SXMDLIN(mode);
  folder_.write("faces.def", "FACE 1 0 0 0.1\nFACE -1 0 0 0.1\n");
  gui::driver()
      .wait_for("Absorption - Gaussian")
      .expect_unclipped()
      .grab(png("platon_gaussian.png"))
      .press("&OK");
  EXPECT_EQ(PREPAREABSFILE(10), 0);
  EXPECT_TRUE(boxes_.has("Use existing version of FACES.DEF ?")) << boxes_;
  const std::string input = folder_.read("platon.input");
  EXPECT_EQ(input.rfind("TITL  ", 0), 0u);
  EXPECT_NE(input.find("\nFACE      1    0    0   0.10000\nFACE     -1    0    0   0.10000\nABSG   "), std::string::npos);
  EXPECT_EQ(input.substr(input.size() - 4), "END\n");
  keep_pictures();
}

}  // namespace
}  // namespace orvex
