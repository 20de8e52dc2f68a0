// Data > Serial Detectors > MERAK driven headless on the generated sucrose CAD4 file with profiles: the
// import with its box, the set-up of MERAK.MASTER with the question for the reflection conditions, the
// conversion of a reduced file into merak.hkl, and the start of a suite program (a stand-in recording
// its folder and arguments).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recorded_start.hpp"
#include "gui/driver.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/reduction/install.hpp"
#include "orvex/reduction/merak.hpp"
#include "orvex/reduction/merak_windows.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/test_data.hpp"
#include "scanred/scanred.hpp"
#include "syskit/resolve.hpp"
#include "windows_fixture.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class MerakWindows : public reduction_test::WindowedProject {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
  void SetUp() override {
    WindowedProject::SetUp();
    saved_programs_ = PROJECT_STATE.programs_folder;
    bin_ = folder_ / "bin";
    fs::create_directories(bin_);
    PROJECT_STATE.programs_folder = bin_.string() + "/";
    // The editor that shows listings and the master file does nothing here.
    fs::create_symlink("/bin/true", bin_ / "editor");
  }
  void TearDown() override {
    PROJECT_STATE.programs_folder = saved_programs_;
    WindowedProject::TearDown();
  }
  std::string saved_programs_;
  fs::path bin_;
};

TEST_F(MerakWindows, ImportSetUpAndConversionBack) {
  const cad4_data::Cad4File& file = reduction_test::sucrose_profile_file();
  put("sucrose.dat", file.text);
  install_reduction();
  ASSERT_TRUE(menu_routine_available("RUN_DREAM (3)"));
  EXPECT_TRUE(menu_routine_available("RUN_DREAM (10)"));

  gui::driver()
      .wait_for("Input File Name")
      .type(gui::FieldKind::Text, 1, "sucrose.dat")
      .press("&OK")
      .wait_for("Convert CAD4")
      .expect_unclipped()
      .grab((folder_ / "merak_convert.png").string())
      .press("OK");
  (*find_menu_routine("RUN_DREAM (3)"))();
  kept("merak_convert");
  const std::vector<merak::RawRecord> raw =
      merak::read_raw_records(syskit::read_whole_file(folder_ / "data_raw.merak"));
  EXPECT_EQ(raw.size(), file.measurements.size());
  ASSERT_TRUE(fs::exists(folder_ / "cad4.omx"));

  // The set-up: the conditions are asked once, the orientation comes from cad4.omx.
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "sucrose.ins");
  put("struct.cif", "data_sucrose\n_symmetry_int_tables_number 4\n");
  gui::driver()
      .wait_for("Select Absence Conditions")
      .expect_unclipped()
      .grab((folder_ / "merak_conditions.png").string())
      .select(1, 32)
      .press("&OK");
  RUN_DREAM(1);
  kept("merak_conditions");
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(read("hklcond.dat"), xtalmath::padded("0K0,K=2N", 20) + "\n");
  const std::string master = read("merak.master");
  EXPECT_EQ(master.rfind("MODULE PEAKSCAN\n", 0), 0u);
  EXPECT_NE(master.find("MODULE UNIMERGE\n"), std::string::npos);
  EXPECT_NE(master.find("\n         1\n" + xtalmath::padded("0K0,K=2N", 20) + "\n2     \n"), std::string::npos);
  EXPECT_EQ(master.find("MODULE MUCORR"), std::string::npos);  // no faces.def
  EXPECT_NE(master.find("MODULE FWPOST\nDK_Zucker2_0m_a.res in P2(1)"), std::string::npos);
  // The mean K-alpha wavelength of the orientation records replaces that of the CELL card.
  char wavelength[16];
  std::snprintf(wavelength, sizeof wavelength, "%10.5f", (2 * file.lambda1 + file.lambda2) / 3);
  EXPECT_NE(master.find("LAUE\nCAD4  \n         2\n"), std::string::npos);
  EXPECT_NE(master.find(std::string("\n") + wavelength), std::string::npos) << master;
  // SCANRED finds the file the set-up wrote (which holds no section for it: the user adds one).
  try {
    scanred::run(folder_);
    ADD_FAILURE() << "SCANRED ran without its section";
  } catch (const scanred::InputError& e) {
    EXPECT_STREQ(e.what(), "merak.master has no instructions for SCANRED");
  }
  // A second set-up does not ask again.
  RUN_DREAM(1);
  EXPECT_TRUE(boxes_.empty()) << boxes_;

  // No reduced file yet.
  RUN_DREAM(2);
  EXPECT_TRUE(boxes_.contains("No MERAK binary reflection files found%nl")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "merak.hkl"));
  // SCANRED's output, as its corrected records: chosen and converted.
  std::string reduced;
  for (std::size_t i = 0; i < 5; ++i) {
    merak::ReducedRecord r;
    r.number = static_cast<int>(i) + 1;
    r.h = raw[i].h, r.k = raw[i].k, r.l = raw[i].l;
    r.intensity = 100.0f * static_cast<float>(i + 1);
    r.sigma = 2.5f;
    reduced += merak::reduced_record_bytes(r);
  }
  put("data_hkl.merak", reduced);
  boxes_.clear();
  gui::driver()
      .wait_for("Select Binary File")
      .expect_unclipped()
      .grab((folder_ / "merak_binary.png").string())
      .press("&OK");
  RUN_DREAM(2);
  kept("merak_binary");
  EXPECT_TRUE(boxes_.has("     5 reflections written to merak.hkl")) << boxes_;
  const std::string hkl_text = read("merak.hkl");
  const std::vector<std::string_view> hkl = xtalmath::split_lines(hkl_text);
  ASSERT_EQ(hkl.size(), 6u);
  char first[40];
  std::snprintf(first, sizeof first, "%4d%4d%4d%8.2f%8.2f%4d", raw[0].h, raw[0].k, raw[0].l, 100.0, 2.5, 1);
  EXPECT_EQ(hkl[0], first);
  EXPECT_EQ(hkl[5], "   0   0   0    0.00    0.00");
  // A damaged reduced file leaves merak.hkl as it was.
  put("data_hkl.merak", reduced.substr(0, reduced.size() - 3));
  boxes_.clear();
  gui::driver().wait_for("Select Binary File").press("&OK");
  RUN_DREAM(2);
  EXPECT_EQ(boxes_.count('I'), 1u);
  EXPECT_EQ(xtalmath::split_lines(read("merak.hkl")).size(), 6u);
}

TEST_F(MerakWindows, SuiteProgramsStartInTheStructureFolder) {
  put("peakscan.lst", "old listing\n");
  RUN_DREAM(4);
  // What the program does, where it comes from and where it goes.
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_TRUE(boxes_[0].text.starts_with("Cannot execute MERAK program PEAKSCAN: there is no peakscan in " +
                                         bin_.string() + ".%nl%nl"))
      << boxes_;
  for (const std::string& part : {std::string("reflection profile peak analysis"), std::string("MERAK programs"),
                                  "programs folder " + bin_.string(), std::string("chmod +x peakscan")})
    EXPECT_NE(boxes_[0].text.find(part), std::string::npos) << part;
  EXPECT_TRUE(fs::exists(folder_ / "peakscan.lst"));
  // The program is started without arguments in the structure folder; its old listing is gone.
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin_ / "unimerge");
  put("unimerge.lst", "old listing\n");
  boxes_.clear();
  RUN_DREAM(8);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(test::recorded(folder_ / "record.txt"), std::vector<std::string>{folder_.string()});
  EXPECT_FALSE(fs::exists(folder_ / "unimerge.lst"));
  // RAWPACK gets the file's name without its folder, cut to 12 characters.
  fs::remove(folder_ / "record.txt");
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin_ / "RAWPACK");
  put("measurements_2026.txt", "1 2 3\n");
  gui::driver().wait_for("Input File Name").type(gui::FieldKind::Text, 1, "measurements_2026.txt").press("&OK");
  RUN_DREAM(11);
  EXPECT_EQ(test::recorded(folder_ / "record.txt"), (std::vector<std::string>{folder_.string(), "measurements"}));
}

TEST_F(MerakWindows, SetUpFailuresWriteNoMasterFile) {
  RUN_DREAM(1);
  // The project's files by their names.
  EXPECT_TRUE(boxes_.has("Either sucrose.ins or sucrose.omx missing")) << boxes_;
  // A copper wavelength that is no standard one.
  put("sucrose.ins",
      "TITL s\nCELL 1.5610 7.7 8.6 10.8 90 103 90\nZERR 2 0 0 0 0 0 0\nSFAC C H O\nUNIT 24 44 22\n"
      "HKLF 4\nEND\n");
  put("hklcond.dat", "");
  put("merak.master", "kept\n");
  boxes_.clear();
  RUN_DREAM(1);
  EXPECT_TRUE(boxes_.has("Non-standard wavelength")) << boxes_;
  EXPECT_EQ(read("merak.master"), "kept\n");
}

}  // namespace
}  // namespace orvex
