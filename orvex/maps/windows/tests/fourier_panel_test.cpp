// Maps > "FOURIER MAP" as the menu runs it: the panel's choices, the map file it leaves and the
// project's current map.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gemmi/unitcell.hpp>

#include "gui/driver.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/maps/atom_names.hpp"
#include "orvex/maps/fourier_panel.hpp"
#include "orvex/maps/reflections.hpp"
#include "orvex/maps/status_box.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "xtalmath/text.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class FourierMapJob : public test::WindowsProject {
 protected:
  // The status box stays open after the job until its Close button.
  void close_status_box() {
    EXPECT_EQ(FOURIER_STATUS.window, 1);
    gui::driver().wait_for("FOURIER MAP Status").press("&Close");
    EXPECT_TRUE(gui::driver().run());
    EXPECT_EQ(FOURIER_STATUS.window, 0);
  }
  static std::string status_line(const std::string& line) { return std::string(xtalmath::trim(line)); }
  // Without an .fcf the job says what the map is made from before its panel.
  static std::string from_hkl(const std::string& name) {
    return "There is no .fcf file of a SHELXL refinement (LIST 3).%nlThe map is computed from " + name +
           ".hkl with the phases of the model in " + name + ".ins.";
  }
};

TEST_F(FourierMapJob, CancelLeavesNoMapAndTheCurrentMapAsItWas) {
  project("alert");
  PROJECT_STATE.current_map_file = "earlier.mpf";
  gui::driver().wait_for("FOURIER MAP Control Panel").press("&Cancel");
  RUN_FOURIER();
  EXPECT_FALSE(fs::exists(folder_ / "four001.mpf"));
  EXPECT_EQ(PROJECT_STATE.current_map_file, "earlier.mpf");
}

TEST_F(FourierMapJob, ChosenCoefficientsAndSectionAxisGiveTheMapFile) {
  project("alert");
  gui::driver()
      .wait_for("FOURIER MAP Control Panel")
      .toggle("3D Fourier (Beevers-Lipson)")
      .toggle("Fobs")
      .toggle("Y axis")
      .toggle("Write MarchingCubes File")
      .press("&OK");
  RUN_FOURIER();
  const fs::path map = folder_ / "four001.mpf";
  ASSERT_TRUE(fs::exists(map)) << boxes_;
  EXPECT_TRUE(fs::exists(folder_ / "four001.pks"));
  EXPECT_EQ(PROJECT_STATE.current_map_file, map.string());
  std::string error;
  const auto file = maps::read_map_file(map, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->section_axis, 2);
  EXPECT_EQ(file->kind, maps::MapKind::three_dimensional);
  // The default box, 0 to 0.5 of each axis: file x along a, file y along c.
  EXPECT_FLOAT_EQ(file->origin[0], 0.0f);
  EXPECT_NEAR((file->nx - 1) * file->step[0], 0.5, 1e-6);
  EXPECT_NEAR((file->ny - 1) * file->step[1], 0.5, 1e-6);
  EXPECT_GT(file->maximum, 5.0f);  // an Fo map of a C22H23N structure: carbon peaks of several e/Å^3
  const std::string fou = scratch_.read("alert.fou");
  EXPECT_EQ(fou.rfind("INFO  DOWN, ACROSS AND SECTION\n", 0), 0u);
  // alert's .res, whose model the instruction file is here, leaves out 1 0 0, 0 1 0 and 0 0 1 by OMIT cards:
  // the unique reflections of its P-1 data, each Friedel pair once, counted here from the file, less those.
  std::set<std::array<int, 3>> unique;
  std::ifstream hkl(folder_ / "alert.hkl");
  for (std::string line; std::getline(hkl, line) && line.size() >= 12;) {
    const std::array<int, 3> h{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)),
                               std::stoi(line.substr(8, 4))};
    if (h == std::array<int, 3>{0, 0, 0}) break;
    unique.insert(std::max(h, std::array<int, 3>{-h[0], -h[1], -h[2]}));
  }
  EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{
                                from_hkl("alert"), "The map is made from the " + std::to_string(unique.size() - 3) +
                                                       " unique reflections of alert.hkl without the 3 that the OMIT "
                                                       "h k l cards of alert.ins name, the data the model was "
                                                       "refined on."}));
  close_status_box();
}

TEST_F(FourierMapJob, SlantPlaneThroughTypedAtomsGivesItsMapAndTheStatusBoxItsEnd) {
  project("sucrose");
  gui::driver()
      .wait_for("FOURIER MAP Control Panel")
      .type_after("Atoms to define slant plane:", "o3 c8 c9 c10 c11")
      .toggle("Fobs")
      .press("&OK");
  RUN_FOURIER();
  const fs::path map = folder_ / "slant001.mpf";
  ASSERT_TRUE(fs::exists(map)) << boxes_;
  EXPECT_EQ(PROJECT_STATE.current_map_file, map.string());
  std::string error;
  const auto file = maps::read_map_file(map, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->kind, maps::MapKind::slant_plane);
  EXPECT_EQ(file->nx, 61);  // -3 to 3 Å at 0.1 Å
  EXPECT_EQ(file->nz, 1);
  EXPECT_EQ(status_line(FOURIER_STATUS.line1).rfind("Normal finish for FOURIER MAP. CPU time =", 0), 0u)
      << FOURIER_STATUS.line1;
  EXPECT_EQ(status_line(FOURIER_STATUS.line2), "Use CONTOUR/RHOSCOPE to view the map.");
  EXPECT_DOUBLE_EQ(FOURIER_STATUS.progress, 1.0);
  EXPECT_EQ(FOURIER_STATUS.run_flag, 0);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{from_hkl("sucrose")});
  // After "Normal finish" there is nothing to halt: the button is greyed, a press does not reach it.
  gui::driver().set_timeout(400);
  gui::driver().wait_for("FOURIER MAP Status").press("&Halt FOURIER MAP");
  gui::driver().run(3000);
  EXPECT_FALSE(gui::driver().take_errors().empty());
  gui::driver().set_timeout(10000);
  if (FOURIER_STATUS.window != 0) close_status_box();  // a failed action closes the open windows
}

TEST_F(FourierMapJob, PlaneAtomsMissingFromTheModelSendThePanelBackEmpty) {
  project("sucrose");
  gui::driver()
      .wait_for("FOURIER MAP Control Panel")
      .type_after("Atoms to define slant plane:", "o3 xx9")
      .press("&OK")
      .wait_for("FOURIER MAP Control Panel")
      .expect(gui::FieldKind::Text, 1, "")
      .press("&OK")
      .wait_for("FOURIER MAP Control Panel")
      .press("&Cancel");
  RUN_FOURIER();
  EXPECT_EQ(boxes_.texts(),
            (std::vector<std::string>{from_hkl("sucrose"), "Selected atom Xx9 not found in the .INS file.",
                                      "Please enter atom names to define plane"}));
  EXPECT_FALSE(fs::exists(folder_ / "slant001.mpf"));
  EXPECT_EQ(FOURIER_STATUS.window, 0);  // no map, no status box
}

TEST_F(FourierMapJob, StatusBoxHaltsARunningMapAndClosesOnlyAfterIt) {
  FOURIER_STATUS.run_flag = 1;
  OPENSTATUSMESSAGE("FOURIER MAP Status");
  gui::driver().press("&Close").press("&Rhoscope").press("&Halt FOURIER MAP");
  EXPECT_TRUE(gui::driver().run());
  // Close and Rhoscope wait while the map is computed; Halt only turns the run flag off.
  EXPECT_EQ(FOURIER_STATUS.window, 1);
  EXPECT_EQ(FOURIER_STATUS.run_flag, 0);
  FOURIER_STATUS.line1 = "  FOURIER MAP terminated by user.";
  UPDATESTATUSMESSAGE();
  EXPECT_EQ(FOURIER_STATUS.line1, "FOURIER MAP terminated by user.");
  UPDATESTATUSBAR(0.5);
  EXPECT_DOUBLE_EQ(FOURIER_STATUS.progress, 0.5);
  gui::driver().press("&Close");
  EXPECT_TRUE(gui::driver().run());
  EXPECT_EQ(FOURIER_STATUS.window, 0);
}

TEST_F(FourierMapJob, AtomNamesPickedFromTheModelOrTyped) {
  project("sucrose");
  int mode = 1;
  SXMDLIN(mode);
  ASSERT_GT(STRUCTURE_MODEL.atom_count, 7);
  ATOM_LABEL_LIST.capacity = 10;
  gui::driver()
      .wait_for("Atoms for labelling")
      .press("Browse...")
      .wait_for("Select Atoms")
      .expect_unclipped()
      .select(1, 2)
      .select(1, 5)
      .select(1, 7)
      .press("&OK")
      .wait_for("Atoms for labelling")
      .press("&OK");
  EXPECT_NE(GET_ATOM_LABELS("Atoms for labelling "), 3);
  const auto& labels = STRUCTURE_MODEL.labels;
  EXPECT_EQ(ATOM_LABEL_LIST.labels, (std::vector<std::string>{labels[1], labels[4], labels[6]}));

  gui::driver().wait_for("Atoms for labelling").type_after("Enter atom names below :", "c1a, C2").press("&OK");
  EXPECT_NE(GET_ATOM_LABELS("Atoms for labelling "), 3);
  EXPECT_EQ(ATOM_LABEL_LIST.labels, (std::vector<std::string>{"C1a", "C2"}));

  gui::driver().wait_for("Atoms for labelling").type_after("Enter atom names below :", "c1").press("&Cancel");
  EXPECT_EQ(GET_ATOM_LABELS("Atoms for labelling "), 3);
  EXPECT_TRUE(ATOM_LABEL_LIST.labels.empty());
  gui::driver().wait_for("Atoms for labelling").close();
  EXPECT_EQ(GET_ATOM_LABELS("Atoms for labelling "), 3);
}

TEST(FourierMapLabels, TypedNamesInTheModelsCapitalisationUpToTheCapacity) {
  EXPECT_EQ(atom_labels("c1a, C2", 20), (std::vector<std::string>{"C1a", "C2"}));
  std::string many;
  for (int i = 1; i <= 25; ++i) many += "c" + std::to_string(i) + " ";
  const auto labels = atom_labels(many, 20);
  ASSERT_EQ(labels.size(), 20u);
  EXPECT_EQ(labels.back(), "C20");
  EXPECT_EQ(atom_labels("averylonglabel", 20), (std::vector<std::string>{"Averylon"}));
  EXPECT_TRUE(atom_labels(" ,  ", 20).empty());
}

// After a structure solution the instruction file holds the crystal data alone and the result file the
// model: a map phased from the reflections is phased by the result file. An instruction file newer than
// the result file is the model (the user's own), and one without atoms says so.
TEST_F(FourierMapJob, AMapPhasedFromTheReflectionsUsesTheNewerResultFile) {
  project("alert");
  const fs::path ins = folder_ / "alert.ins", res = folder_ / "alert.res";
  fs::copy_file(ins, res);
  std::string crystal_data;
  for (const std::string& line : lines(scratch_.read("alert.ins")))
    for (const char* card : {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT", "HKLF", "END"})
      if (line.rfind(card, 0) == 0) crystal_data += line + "\n";
  scratch_.write("alert.ins", crystal_data);
  fs::last_write_time(res, fs::last_write_time(ins) + std::chrono::seconds(1));
  for (const bool res_newer : {true, false}) {
    SCOPED_TRACE(res_newer ? "result file newer" : "instruction file newer");
    boxes_.clear();
    fs::remove(folder_ / "four001.mpf");
    if (!res_newer) fs::last_write_time(ins, fs::last_write_time(res) + std::chrono::seconds(1));
    gui::driver().wait_for("FOURIER MAP Control Panel").toggle("3D Fourier (Beevers-Lipson)").press("&OK");
    RUN_FOURIER();
    EXPECT_EQ(fs::exists(folder_ / "four001.mpf"), res_newer) << boxes_;
    EXPECT_EQ(boxes_.has("The model has no atoms to phase the map."), !res_newer) << boxes_;
    close_status_box();
  }
}

// An .fcf written with another LIST code than 3 (here LIST 4, SHELXL's usual one) is not read as if it
// were: the job says so and that the map comes from the .hkl and the model; without the .hkl it says what
// it needs and changes nothing.
TEST_F(FourierMapJob, AnFcfThatIsNotList3IsSaidAndNotUsed) {
  project("alert");
  scratch_.write("alert.fcf",
                 "data_alert\n_shelx_refln_list_code 4\nloop_\n _refln_index_h\n _refln_index_k\n"
                 " _refln_index_l\n _refln_F_squared_calc\n _refln_F_squared_meas\n"
                 " _refln_F_squared_sigma\n _refln_observed_status\n   1   0   0  100.00  98.00  2.00 o\n");
  fs::copy_file(orvex_test::structure_file("alert", "res"), folder_ / "alert.res");
  const std::string res = scratch_.read("alert.res");
  gui::driver().wait_for("FOURIER MAP Control Panel").press("&Cancel");
  RUN_FOURIER();
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"alert.fcf was not written with a LIST 3 instruction in SHELXL%nl"
                                                     "(its LIST code is 4), so it is not used.%nlThe map is computed "
                                                     "from alert.hkl with the phases of the model in alert.res."});
  boxes_.clear();
  fs::remove(folder_ / "alert.hkl");
  RUN_FOURIER();
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{
                                "This program requires a .FCF file written%nlusing a LIST 3 instruction in SHELXL."});
  EXPECT_FALSE(fs::exists(folder_ / "four001.mpf"));
  EXPECT_EQ(scratch_.read("alert.res"), res);
}

// A model refined on the data within OMIT s 2theta(lim) gets a map of those data alone, and says so; its
// result file's Q peaks, as many as the model has atoms and ten more, are said to be this map's.
TEST_F(FourierMapJob, AMapFromTheHklTakesTheModelsDataAndItsPeaksAreNamedInTheResultFile) {
  project("sucrose");
  const fs::path ins = folder_ / "sucrose.ins", res = folder_ / "sucrose.res";
  std::string text = scratch_.read("sucrose.ins");
  text.insert(text.find("HKLF"), "OMIT -2 50\n");
  scratch_.write("sucrose.res", text);
  fs::last_write_time(res, fs::last_write_time(ins) + std::chrono::seconds(1));
  // The unique reflections of the file within 2theta 50 degrees at its 0.71073 A, counted here from the
  // whole merged set and gemmi's cell.
  int mode = 2;
  SXMDLIN(mode);
  std::string error;
  const auto all = maps::map_input_from_hkl(STRUCTURE_MODEL, folder_ / "sucrose.hkl", error);
  ASSERT_TRUE(all) << error;
  const gemmi::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  long within = 0;
  for (const maps::Reflection& r : all->reflections) {
    const double sin_theta = 0.71073 / 2 * std::sqrt(cell.calculate_1_d2({{r.hkl[0], r.hkl[1], r.hkl[2]}}));
    if (std::asin(sin_theta) * 360 / std::numbers::pi <= 50) ++within;
  }
  const long beyond = static_cast<long>(all->reflections.size()) - within;
  ASSERT_GT(within, 1000);
  ASSERT_GT(beyond, 1000);

  gui::driver().wait_for("FOURIER MAP Control Panel").toggle("3D Fourier (Beevers-Lipson)").press("&OK");
  RUN_FOURIER();
  ASSERT_TRUE(fs::exists(folder_ / "four001.mpf")) << boxes_;
  EXPECT_EQ(boxes_.texts(),
            (std::vector<std::string>{
                "There is no .fcf file of a SHELXL refinement (LIST 3).%nlThe map is computed from sucrose.hkl with "
                "the phases of the model in sucrose.res.",
                "The map is made from the " + std::to_string(within) +
                    " unique reflections of sucrose.hkl within the OMIT 2theta(lim) 50.0 of sucrose.res, the data the "
                    "model was refined on; the other " +
                    std::to_string(beyond) + " are left out."}));
  const std::vector<std::string> after = lines(scratch_.read("sucrose.res"));
  const auto remark = std::find_if(after.begin(), after.end(),
                                   [](const std::string& l) { return l.rfind("REM Q peaks of the ", 0) == 0; });
  ASSERT_NE(remark, after.end());
  EXPECT_EQ(remark->rfind("REM Q peaks of the Fo - Fc map four001.mpf (FOURIER MAP): highest peak ", 0), 0u) << *remark;
  EXPECT_NE(remark->find(", deepest hole -"), std::string::npos) << *remark;
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& l) { return l.rfind("REM Highest difference peak", 0) == 0; }),
            0);
  // Sucrose's 45 atoms and ten more.
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& l) { return l.rfind("Q", 0) == 0; }), 55);
  close_status_box();
}

TEST_F(FourierMapJob, WithoutReflectionsTheJobSaysWhatItNeeds) {
  project("alert");
  fs::remove(folder_ / "alert.hkl");
  RUN_FOURIER();
  EXPECT_TRUE(boxes_.has("This program requires a .FCF file written%nlusing a LIST 3 instruction in SHELXL."))
      << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "four001.mpf"));
}

}  // namespace
}  // namespace orvex
