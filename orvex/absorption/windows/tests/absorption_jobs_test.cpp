// The absorption jobs as orvex32 runs them from the Absorb menu: their dialogs and windows driven as a user
// would, and the files they leave in the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/crystal_faces.hpp"
#include "orvex/absorption/install.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/xcad4_job.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/refine/platon.hpp"
#include "orvex/refine/watched_programs.hpp"
#include "orvex_test/cif_block.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "cad4_data.hpp"
#include "difabs_data.hpp"
#include "psiscan_data.hpp"

#include "gui/value.hpp"
#include "orvex/model/crystal_getters.hpp"

// Qt after the project's headers, whose slot counts its keywords would take for macros.
#include <QApplication>
#include <QLineEdit>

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
    saved_platon_ = platon_front_end();
    gui::driver().clear();
    gui::driver().set_timeout(8000);
    install_absorption();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    for (int i = 0; i < 1000 && poll_watched_programs() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PROJECT_STATE = saved_;
    platon_front_end() = saved_platon_;
    STRUCTURE_MODEL.reset();
    for (const char* label : {"RUN_ABS (1)", "RUN_ABS (2)", "RUN_ABSCYL", "RUN_PSIABS", "RUN_SHELXA", "RUN_DIFABS",
                              "RUN_XABS2", "RUN_CAMEL_JOCKEY", "RUN_FACES, OVXENDJOB (1)"})
      set_menu_routine(label, nullptr);
  }
  // The project `name` with the structure's .res as its .ins and `hkl` as its reflections.
  void project(const std::string& name, const std::string& structure, const std::string& hkl) {
    PROJECT_STATE.structure_folder = folder_.path().string();
    PROJECT_STATE.structure_name = name;
    PROJECT_STATE.programs_folder = (folder_ / "bin").string() + "/";
    fs::create_directories(folder_ / "bin");
    OVXFILESETUP();
    fs::copy_file(orvex_test::structure_file(structure, "res"), folder_ / (name + ".ins"),
                  fs::copy_options::overwrite_existing);
    folder_.write(name + ".hkl", hkl);
  }
  std::string png(const std::string& name) {
    const std::string path = (folder_ / name).string();
    pictures_.push_back(name);
    return path;
  }
  // sucrose with the generator's psi scans (psi.dat) and a main file of one reflection for RUDOD ODUZUV.
  void camel_project() {
    const psiscan_data::CamelData data = psiscan_data::make_camel_data(orvex_test::structure_file("sucrose", "cif"),
                                                                       orvex_test::structure_file("sucrose", "hkl"));
    project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
    folder_.write("psi.dat", data.psi_dat);
    folder_.write("camelin.hkl", "   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n 999\n");
  }
  // sucrose with the generator's psi scans (psi.dat) and main set (main.dat), the main set reduced with
  // "Write file for RUDOD ODUZUV" into camelin.hkl (absent when the reduction failed).
  psiscan_data::CamelData reduced_camel_project() {
    psiscan_data::CamelData data = psiscan_data::make_camel_data(orvex_test::structure_file("sucrose", "cif"),
                                                                 orvex_test::structure_file("sucrose", "hkl"));
    project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
    folder_.write("psi.dat", data.psi_dat);
    folder_.write("main.dat", data.main_dat);
    xcad4::Options options;
    options.bad_background = 'n';
    options.rudod_file = 1;
    xcad4::Context context;
    context.automatic = true;
    EXPECT_TRUE(xcad4::run_reduction(xcad4::project_files("main.dat", "main.hkl"), options, context));
    return data;
  }
  // sucrose's first `reflections` reflections absorbed by the generator's plate, and three psi scans.
  static psiscan_data::PsiScanData psi_scan_data(int reflections) {
    psiscan_data::Options options;
    options.max_reflections = reflections;
    options.sets = 3;
    return psiscan_data::make_psi_scan_data(orvex_test::structure_file("sucrose", "cif"),
                                            orvex_test::structure_file("sucrose", "hkl"), options);
  }
  // The psi-scan window as a user goes through it: the reflection file processed, the summary looked at
  // (kept as `picture`), the window left.
  void process_psi_scans(const std::string& picture) {
    gui::driver()
        .wait_for("PSI_SCAN - Empirical Absorption Correction for CAD4 data")
        .pause(1500)
        .press("&Process Reflection File")
        .wait_for("PSI_SCAN Summary")
        .expect_unclipped()
        .grab(png(picture))
        .press("&OK")
        .menu("File > Exit");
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
  PlatonFrontEnd saved_platon_;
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
  const orvex_test::CifBlock block = orvex_test::read_cif_file(folder_ / "absorb.cif").at(0);
  EXPECT_EQ(block.name(), "sucrose");
  EXPECT_EQ(*block.value("_exptl_absorpt_correction_type"), "sphere");
  EXPECT_EQ(*block.value("_exptl_crystal_size_rad"), "0.2000");
  // mu R = 0.2 mm x 0.144 mm-1 is small: the mean path through a sphere is 1.5 R, T near exp(-1.5 mu R) at every
  // angle.
  const double t_min = std::stod(*block.value("_exptl_absorpt_correction_T_min")),
               t_max = std::stod(*block.value("_exptl_absorpt_correction_T_max"));
  EXPECT_LE(t_min, t_max);
  EXPECT_NEAR(t_min, std::exp(-1.5 * 0.2 * 0.144), 0.002);
  keep_pictures();
}

// A file of twin groups whose last group no record ends is refused, and the user reads the refusal alone:
// not first that the components were each kept with their group.
TEST_F(AbsorptionJob, SphereOnTwinGroupsWithAnOpenLastGroupSaysTheRefusalAlone) {
  project("sucrose", "sucrose",
          "   1   0   0  100.00    1.00  -2\n   1   0   0  100.00    1.00   1\n   2   0   0  100.00    1.00  -2\n"
          "   0   0   0    0.00    0.00   0\n");
  gui::driver().wait_for("Spherical Crystal Absorption").type(gui::FieldKind::Real, 1, "0.2").press("&OK");
  RUN_ABS(1);
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_TRUE(
      boxes_.has("sucrose.hkl line 3 is a twin component (a negative batch number) whose group no record ends "
                 "(one with a batch number of 0 or more) before the end record at line 4: the group cannot be "
                 "judged; nothing was written"))
      << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "spherical.hkl"));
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
  gui::driver().wait_for("NEEDLE Control Panel").expect_unclipped().grab(png("needle_panel.png")).press("&OK");
  RUN_ABSCYL();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string hkl = folder_.read("needle.hkl");
  EXPECT_EQ(std::count(hkl.begin(), hkl.end(), '\n'), 3);
  EXPECT_NE(folder_.read("needle.lst").find("Reflections written =      2"), std::string::npos);
  keep_pictures();
}

TEST_F(AbsorptionJob, PsiScanWindowCorrectsTheReflectionFile) {
  const psiscan_data::PsiScanData data = psi_scan_data(3000);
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
  EXPECT_NE(s.summary[21].find("reflections from file : sucrose.hkl were processed."), std::string::npos);
  EXPECT_LT(s.r_after, s.r_before);
  EXPECT_EQ(*orvex_test::read_cif_file(folder_ / "psi_scan.cif").at(0).value("_exptl_absorpt_correction_type"),
            "psi-scan");
  keep_pictures();
}

// A reflection file with a record whose intensity is no number, one whose sigma no record's columns hold
// and a line that is no record, then notes after its end record; a psi file with a point that is no point.
// Each left out is named with its file and line in a box, the counts stand in the summary, and the
// corrected file carries the notes after its own end record.
TEST_F(AbsorptionJob, PsiScanWindowNamesAndCountsTheRecordsItLeavesOut) {
  const psiscan_data::PsiScanData data = psi_scan_data(300);
  std::string hkl = data.hkl_file;
  const std::size_t second = hkl.find('\n') + 1;  // the bad lines become lines 2 to 4
  hkl.insert(second, "   9   9   9     nan    1.00   1\n   9   9   8  100.00 1.00E30   1\nnot a record\n");
  const std::string notes = "notes a program left\r\nafter the end record";
  hkl += notes;
  std::string psi = data.psi_file;
  const std::size_t third = psi.find('\n', psi.find('\n') + 1) + 1;  // the bad point becomes line 3
  psi.insert(third, "   0   0   2 garbage\n");
  project("sucrose", "sucrose", hkl);
  folder_.write("psi_hkl.psi", psi);
  process_psi_scans("psi_summary_left_out.png");
  RUN_PSIABS();
  std::vector<std::string> said;
  for (const auto& box : boxes_) said.push_back(box.text);
  ASSERT_EQ(said.size(), 2u) << boxes_;
  EXPECT_EQ(said[0].rfind("psi_hkl.psi line 3: cannot read \" garbage\" as a real (F8.0)", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("\n1 record of psi_hkl.psi could not be used and was left out"), std::string::npos) << said[0];
  EXPECT_EQ(said[1],
            "sucrose.hkl line 2: the intensity \"     nan\" is not a finite number\n"
            "sucrose.hkl line 3: the sigma \" 1.00E30\" does not fit the record's columns (-9999999 to 99999999)\n"
            "sucrose.hkl line 4: cannot read \"not \" as an integer (I4)\n"
            "3 records of sucrose.hkl could not be used and were left out");
  const PsiScanState& s = PSI_SCAN_STATE;
  EXPECT_EQ(s.summary[2], " 1 record of psi_hkl.psi could not be used and was left out");
  EXPECT_EQ(s.summary[28], " 3 records of sucrose.hkl could not be used and were left out");
  EXPECT_EQ(s.reflections, static_cast<long>(data.known.size()));
  const std::string out = folder_.read("psi_scan.hkl");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(data.known.size()) + 2);
  ASSERT_GE(out.size(), notes.size());
  EXPECT_EQ(out.substr(out.size() - notes.size()), notes);
  keep_pictures();
}

// A blank line among the reflections (line 151 of a file with CRLF line ends) and a tab-only line among the
// scan points (line 21): both are passed over and everything after them read, each is named in a box and in
// the summary, whose long lines are folded into the box, and the corrected file keeps the CRLF line ends.
TEST_F(AbsorptionJob, PsiScanWindowPassesOverBlankLinesAndKeepsLineEnds) {
  const psiscan_data::PsiScanData data = psi_scan_data(300);
  const auto after_lines = [](const std::string& text, int lines) {
    std::size_t at = 0;
    for (int i = 0; i < lines; ++i) at = text.find('\n', at) + 1;
    return at;
  };
  std::string hkl = data.hkl_file;
  hkl.insert(after_lines(hkl, 150), "\n");
  std::string psi = data.psi_file;
  psi.insert(after_lines(psi, 20), "\t\n");
  project("sucrose", "sucrose", with_line_ends(hkl, "\r\n"));
  folder_.write("psi_hkl.psi", psi);
  process_psi_scans("psi_summary_blank_lines.png");
  RUN_PSIABS();
  const std::string passed =
      " is blank: it was passed over and the reflections after it read (a refinement program "
      "may take a blank line for the end of the data)";
  std::vector<std::string> said;
  for (const auto& box : boxes_) said.push_back(box.text);
  EXPECT_EQ(said, (std::vector<std::string>{"psi_hkl.psi line 21" + passed, "sucrose.hkl line 151" + passed}));
  const PsiScanState& s = PSI_SCAN_STATE;
  EXPECT_EQ(s.accepted_sets, 3);
  EXPECT_EQ(s.summary[2], " psi_hkl.psi line 21" + passed);
  EXPECT_EQ(s.summary[28], " sucrose.hkl line 151" + passed);
  EXPECT_EQ(s.reflections, static_cast<long>(data.known.size()));
  const std::string out = folder_.read("psi_scan.hkl");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(data.known.size()) + 1);
  std::size_t crlf = 0;
  for (std::size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; at += 2) ++crlf;
  EXPECT_EQ(crlf, data.known.size() + 1);
  keep_pictures();
}

TEST_F(AbsorptionJob, PsiScanWithoutExtractedScans) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  RUN_PSIABS();
  // The files the scans are read from, and the folder neither is in.
  EXPECT_TRUE(boxes_.contains("No psi-scan data found")) << boxes_;
  EXPECT_TRUE(boxes_.contains("The scans are read from psi.dat")) << boxes_;
  EXPECT_TRUE(boxes_.contains(" is in " + folder_.path().string() + ".")) << boxes_;
}

TEST_F(AbsorptionJob, PsiScansAreExtractedFromTheDiffractometerDataFirst) {
  // A CAD4 data file of sucrose's 40 lowest-angle reflections.
  const cad4_data::Cad4File cad4 =
      cad4_data::make_cad4_file(cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                                         orvex_test::structure_file("sucrose", "hkl"), 25, 40),
                                {});
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  folder_.write("psi.dat", cad4.text);
  gui::driver().wait_for("PSI_SCAN - Empirical Absorption Correction for CAD4 data").pause(300).menu("File > Exit");
  RUN_PSIABS();
  // These are single reflections, not psi scans: the window says so once it has read them.
  EXPECT_TRUE(boxes_.contains("Psi increment too small")) << boxes_;
  // The extracted file starts with the orientation matrix of the data file, row by row.
  std::istringstream first(folder_.read("psi_hkl.psi"));
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double read = 0;
      ASSERT_TRUE(first >> read);
      EXPECT_NEAR(read, xtalmath::el(cad4.ub, i, j), 1e-6);
    }
  for (const char* scratch : {"file11.tmp", "file13.tmp", "file31.tmp", "file32.tmp"})
    EXPECT_FALSE(fs::exists(folder_ / scratch)) << scratch;
  EXPECT_EQ(folder_.read("psi.dat"), cad4.text);
}

// The spread of a set of values relative to their mean.
double relative_spread(const std::vector<double>& v) {
  double sum = 0, sum2 = 0;
  for (double x : v) sum += x, sum2 += x * x;
  const double mean = sum / static_cast<double>(v.size());
  return std::sqrt(std::max(0.0, sum2 / static_cast<double>(v.size()) - mean * mean)) / mean;
}

TEST_F(AbsorptionJob, RudodOduzuvRemovesTheKnownTransmissionOfAPlate) {
  // A plate absorbs both data sets; the main set comes through the interactive reduction with
  // "Write file for RUDOD ODUZUV", the psi-scan set is taken out of psi.dat by the job itself.
  const psiscan_data::CamelData data = reduced_camel_project();
  ASSERT_TRUE(fs::exists(folder_ / "camelin.hkl"));
  // Mean dimension 0: mu R = 0 takes the spherical part out, so what is left is the plate's transmission
  // over the model's.
  gui::driver()
      .wait_for("RUDOD ODUZUV Control Panel")
      .expect_unclipped()
      .grab(png("camel_panel.png"))
      .type(gui::FieldKind::Real, 2, "0")
      .select(1, 2)
      .press("&OK");
  RUN_CAMEL_JOCKEY();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(CAMEL_PANEL_VALUES.laue_class, 2);
  // Each stage says in the job window when it starts, in the order the stages run.
  std::vector<std::string> stages;
  if (gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle))
    for (const std::string& line : w->lines()) {
      const std::string text = line.substr(0, line.find_last_not_of(' ') + 1);
      if (text.ends_with(" ...")) stages.push_back(text);
    }
  EXPECT_EQ(stages, (std::vector<std::string>{
                        " Reading psi-scan data ...", " Forming design matrix ...", " Forming normal equations ...",
                        " Inverting matrix and making statistical tests ...", " Printing correlation matrix ...",
                        " Calculating Fourier coefficients ...", " Correcting psi-scan intensities ...",
                        " Correcting main reflection file ..."}));
  // Of the module's files only its input, listing and the two reflection files stay.
  EXPECT_TRUE(fs::exists(folder_ / "camel.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "psi.hkl"));
  for (const char* scratch : {"file11.tmp", "file13.tmp", "file31.tmp", "file32.tmp"})
    EXPECT_FALSE(fs::exists(folder_ / scratch)) << scratch;
  const std::string ins = folder_.read("camel.ins");
  EXPECT_EQ(ins.substr(ins.find('\n') + 1, 6), "    4\n");
  EXPECT_NE(folder_.read("CAMEL.LST").find("  RUDOD ODUZUV FINISHED "), std::string::npos);
  EXPECT_EQ(folder_.read("psi.dat"), data.psi_dat);

  std::map<std::array<int, 3>, psiscan_data::CamelKnown> known;
  for (const psiscan_data::CamelKnown& k : data.main_known) known[{k.h, k.k, k.l}] = k;
  std::istringstream hkl(folder_.read("CAMEL.HKL"));
  std::vector<double> observed, corrected;
  for (std::string line; std::getline(hkl, line);) {
    const std::array<int, 3> index{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)),
                                   std::stoi(line.substr(8, 4))};
    if (index == std::array<int, 3>{0, 0, 0}) break;
    const auto it = known.find(index);
    ASSERT_NE(it, known.end()) << line;
    if (it->second.intensity < 2000) continue;  // the rounding of the weak ones hides the small differences
    observed.push_back(it->second.transmission);
    corrected.push_back(std::stod(line.substr(12, 8)) / it->second.intensity);
  }
  ASSERT_GT(observed.size(), 100U);
  // The plate's transmission runs from about 0.5 to 0.8 (13 % spread). The regression stops adding terms
  // once the fit of y = sqrt(A') is within 0.04, so the corrected intensities (y squared) can be trusted to
  // twice that: the spread must come down to that level and to well under what the plate gave.
  EXPECT_GT(relative_spread(observed), 0.10);
  EXPECT_LT(relative_spread(corrected), 2 * 0.04);
  EXPECT_LT(relative_spread(corrected), 0.6 * relative_spread(observed));
  keep_pictures();
}

// Lines of the main file that cannot be used are named in a box and at the head of CAMEL.LST, counted,
// and left out; the run goes on with the others.
TEST_F(AbsorptionJob, RudodOduzuvNamesTheLinesItLeavesOut) {
  reduced_camel_project();
  ASSERT_TRUE(fs::exists(folder_ / "camelin.hkl"));
  std::string main = folder_.read("camelin.hkl");
  const std::size_t second = main.find('\n') + 1;
  main.insert(second, "   1   2   4   20.00   10.00   30.00   40.00    0.00         nan      2.00\nnot a line\n");
  folder_.write("camelin.hkl", main);
  gui::driver().wait_for("RUDOD ODUZUV Control Panel").type(gui::FieldKind::Real, 2, "0").select(1, 2).press("&OK");
  RUN_CAMEL_JOCKEY();
  const std::string named =
      "CAMELIN.HKL line 2: the intensity \"         nan\" is not a finite number\n"
      "CAMELIN.HKL line 3: cannot read \"not \" as a number\n"
      "2 records of CAMELIN.HKL could not be used and were left out";
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(boxes_[0].text, named);
  const std::string listing = folder_.read("CAMEL.LST");
  EXPECT_NE(listing.find(" CAMELIN.HKL line 2: the intensity"), std::string::npos);
  EXPECT_NE(listing.find(" 2 records of CAMELIN.HKL could not be used and were left out"), std::string::npos);
  EXPECT_NE(listing.find("  RUDOD ODUZUV FINISHED "), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "CAMEL.HKL"));
}

TEST_F(AbsorptionJob, RudodOduzuvEndsEarlyWithoutItsInputsOrOnCancel) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  // No camelin.hkl: the file check names the reduction that makes it.
  RUN_CAMEL_JOCKEY();
  EXPECT_TRUE(boxes_.contains("XCAD4")) << boxes_;
  boxes_.clear();
  folder_.write("CAMELIN.HKL", "   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n 999\n");
  RUN_CAMEL_JOCKEY();
  EXPECT_TRUE(boxes_.contains("No psi-scan data found")) << boxes_;
  EXPECT_TRUE(boxes_.contains(" is in " + folder_.path().string() + ".")) << boxes_;
  boxes_.clear();
  folder_.write("psi.dat", "  21      psi scans\n");
  gui::driver().wait_for("RUDOD ODUZUV Control Panel").press("&Cancel");
  RUN_CAMEL_JOCKEY();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  for (const char* file : {"camel.ins", "psi.hkl", "CAMEL.LST", "CAMEL.HKL"})
    EXPECT_FALSE(fs::exists(folder_ / file)) << file;
}

// Laue class -1 on sucrose's psi scans: every scanned reflection is a parent of its own, more than one run
// takes. The job window and a box give the reason that CAMEL.LST holds; the panel showed the crystal's
// mean dimension to the field's three decimals.
TEST_F(AbsorptionJob, RudodOduzuvSaysWhyItStopped) {
  camel_project();
  std::string dimension;
  gui::driver()
      .wait_for("RUDOD ODUZUV Control Panel")
      .call([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "RUDOD ODUZUV Control Panel") {
            const auto fields = w->findChildren<QLineEdit*>();
            if (fields.size() >= 2) dimension = fields[1]->text().toStdString();
          }
      })
      .select(1, 1)
      .press("&OK");
  RUN_CAMEL_JOCKEY();
  const double radius = F_GETMEANRADIUS();
  EXPECT_EQ(dimension, gui::real_field_text(std::round(radius * 1000) / 1000)) << radius;
  EXPECT_LE(dimension.size(), 5u) << dimension;
  const std::string listing = folder_.read("CAMEL.LST");
  const auto last = listing.rfind(" TOO MANY PARENTS");
  ASSERT_NE(last, std::string::npos) << listing.substr(listing.size() > 400 ? listing.size() - 400 : 0);
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_NE(boxes_[0].text.find("RUDOD ODUZUV stopped:%nlTOO MANY PARENTS"), std::string::npos) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("CAMEL.LST"), std::string::npos) << boxes_[0].text;
  bool said = false;
  if (gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle))
    for (const std::string& line : w->lines())
      said = said || line.starts_with(" RUDOD ODUZUV stopped: TOO MANY PARENTS");
  EXPECT_TRUE(said);
  EXPECT_FALSE(fs::exists(folder_ / "CAMEL.HKL"));
}

TEST_F(AbsorptionJob, RudodOduzuvRefusesTheFortyEightOperatorsOfCubicM3m) {
  camel_project();
  folder_.write("CAMEL.HKL", "an earlier run's file\n");
  gui::driver().wait_for("RUDOD ODUZUV Control Panel").select(1, 14).press("&OK");
  RUN_CAMEL_JOCKEY();
  EXPECT_TRUE(boxes_.has("Too many symmetry elements")) << boxes_;
  const std::string ins = folder_.read("camel.ins");
  EXPECT_EQ(ins.substr(ins.find('\n') + 1, 6), "   48\n");
  EXPECT_NE(folder_.read("CAMEL.LST").find(" TOO MANY SYMMETRY ELEMENTS   48   24"), std::string::npos);
  EXPECT_EQ(folder_.read("CAMEL.HKL"), "an earlier run's file\n");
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
  EXPECT_EQ(folder_.read("record.txt"), std::to_string(folder_.path().string().size()) + ":" + folder_.path().string() +
                                            "\n6:-t5.00\n7:-u0.000\n3:-e0\n3:-o3\n7:sucrose\n6:shelxa\n");
  EXPECT_EQ(folder_.read("shelxa.raw"), with_cosines);
  EXPECT_EQ(folder_.read("shelxa.fcf"), "data_sucrose\n_shelx_refln_list_code 4\n");
  EXPECT_EQ(folder_.read("shelxlog").substr(0, 7), "sucrose");
  keep_pictures();
}

// SHELXA's inputs missing, each said once with the file and its folder, the reason and what to do, before
// the panel and before any file is written: a reflection file without direction cosines, and SHELXA itself
// not installed.
TEST_F(AbsorptionJob, ShelxaSaysWhatItLacks) {
  const std::string with_cosines =
      "   1   0   0  100.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n   0   0   0\n";
  struct Case {
    std::string hkl;
    bool installed;
    std::string said;
  };
  const Case cases[] = {
      {"   1   0   0  100.00    1.00   1\n", true,
       "The reflection file sucrose.hkl in {folder} holds no direction cosines, and SHELXA models the absorption "
       "along the beams they give.%nlReprocess the diffractometer's data file (.DAT) so that each reflection carries "
       "the cosines of its two beams, then start SHELXA again.%nlUsage: Absorb > RefDelF > SHELXA, on a project "
       "whose reflection file (sucrose.hkl) carries direction cosines and whose structure factors (sucrose.fcf) "
       "SHELXL wrote."},
      {with_cosines, false,
       "Program SHELXA not available%nlInstall it as {folder}/bin/shelxa%nl(the programs folder of the settings) or "
       "on PATH, and run this again."},
  };
  for (const Case& c : cases) {
    project("sucrose", "sucrose", c.hkl);
    folder_.write("sucrose.fcf", "data_sucrose\n_shelx_refln_list_code 4\n");
    std::error_code ec;
    fs::remove(folder_ / "bin" / "shelxa", ec);
    if (c.installed) fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, folder_ / "bin" / "shelxa");
    boxes_.clear();
    RUN_SHELXA();
    std::string said = c.said;
    for (std::size_t at; (at = said.find("{folder}")) != std::string::npos;)
      said.replace(at, 8, folder_.path().string());
    EXPECT_EQ(boxes_.size(), 1u) << boxes_;
    EXPECT_TRUE(boxes_.has(said)) << boxes_;
    for (const char* file : {"shelxa.raw", "shelxa.fcf", "shelxlog", "record.txt"})
      EXPECT_FALSE(fs::exists(folder_ / file)) << file;
  }
}

TEST_F(AbsorptionJob, PlatonInputForTheGaussianCorrection) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  int mode = 1;
  SXMDLIN(mode);
  folder_.write("faces.def", "FACE 1 0 0 0.1\nFACE -1 0 0 0.1\n");
  gui::driver().wait_for("Absorption - Gaussian").expect_unclipped().grab(png("platon_gaussian.png")).press("&OK");
  EXPECT_EQ(PREPAREABSFILE(10), 0);
  EXPECT_TRUE(boxes_.has("Use existing version of faces.def ?")) << boxes_;
  const std::string input = folder_.read("platon.input");
  EXPECT_EQ(input.rfind("TITL  ", 0), 0u);
  EXPECT_NE(input.find("\nFACE      1    0    0   0.10000\nFACE     -1    0    0   0.10000\nABSG   "),
            std::string::npos);
  EXPECT_EQ(input.substr(input.size() - 4), "END\n");
  keep_pictures();
}

// PLATON's three corrections from the Absorb menu: the dialog and faces.def make platon.input, PLATON
// (the stand-in) runs on it, and the pick-up writes the corrected file and absorb.cif from its listing:
// the method, the mu typed into the dialog, the faces of faces.def and the transmission range
// exp(-2 mu d) over the largest and smallest face distance that the stand-in reports.
TEST_F(AbsorptionJob, PlatonCorrectionsRunOnTheirInputAndLeaveAbsorbCif) {
  struct Case {
    int option;
    const char* caption;
    const char* card;
    const char* method;
    const char* result;
  };
  const Case cases[] = {
      {10, "Absorption - Gaussian", "ABSG      2.500", "gaussian", "gaussian.hkl"},
      {11, "Absorption - Analytical", "ABST      2.500", "analytical", "analytical.hkl"},
      {12, "Absorption - Multiscan", "MULABS     2.500", "multi-scan", "multiscan.hkl"},
  };
  const std::string with_cosines =
      "   1   0   0  100.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
      "   0   1   1  200.00    2.00   1-0.10000 0.20000 0.30000 0.40000-0.50000 0.60000\n   0   0   0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    project("sucrose", "sucrose", with_cosines);
    fs::remove(folder_ / "bin" / "platon");
    fs::create_symlink(ORVEX_OUTSIDE_STANDIN, folder_ / "bin" / "platon");
    folder_.write("faces.def", "FACE 1 0 0 0.08\nface -1 0 0 0.08\nFACE 0 1 1 0.15 extra\nFACE 0 -1 x 0.1\n");
    for (const char* old : {"absorb.cif", "platon-args.txt", c.result}) fs::remove(folder_ / old);
    gui::driver().wait_for(c.caption).type_after("Linear absorption coef mu (mm-1) :", "2.5").press("&OK");
    ASSERT_TRUE(RUN_PLATON(c.option)) << boxes_;
    for (int i = 0; i < 1000 && poll_watched_programs() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_EQ(folder_.read("platon-args.txt"),
              std::to_string(folder_.path().string().size()) + ":" + folder_.path().string() + "\n12:platon.input\n");
    EXPECT_NE(folder_.read("platon.input").find(c.card), std::string::npos);
    EXPECT_TRUE(fs::exists(folder_ / c.result));
    ASSERT_TRUE(fs::exists(folder_ / "absorb.cif"));
    const orvex_test::CifBlock block = orvex_test::read_cif_file(folder_ / "absorb.cif").at(0);
    EXPECT_EQ(block.name(), "sucrose");
    EXPECT_EQ(*block.value("_exptl_absorpt_correction_type"), c.method);
    EXPECT_DOUBLE_EQ(std::stod(*block.value("_exptl_absorpt_coefficient_mu")), 2.5);
    const bool faces = c.option != 12;
    const double d_min = faces ? 0.08 : 0.05, d_max = faces ? 0.15 : 0.1;
    EXPECT_NEAR(std::stod(*block.value("_exptl_absorpt_correction_T_min")), std::exp(-5 * d_max), 5e-5);
    EXPECT_NEAR(std::stod(*block.value("_exptl_absorpt_correction_T_max")), std::exp(-5 * d_min), 5e-5);
    const auto loop = block.loop({"_exptl_crystal_face_index_h", "_exptl_crystal_face_index_k",
                                  "_exptl_crystal_face_index_l", "_exptl_crystal_face_perp_dist"});
    if (!faces) {
      EXPECT_FALSE(loop.has_value());
      continue;
    }
    ASSERT_TRUE(loop.has_value());
    ASSERT_EQ(loop->size(), 3u);
    const std::vector<std::string> expected[] = {
        {"1", "0", "0", "0.0800"}, {"-1", "0", "0", "0.0800"}, {"0", "1", "1", "0.1500"}};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ((*loop)[i][j], expected[i][j]) << i << ' ' << j;
  }
}

// The crystal-faces window on a project without faces.def: the default crystal is offered and written,
// the crystal drawn; a corner cut off by a face added in the fields gives 10 vertices and 15 edges, in
// faces.def and in the listing.
TEST_F(AbsorptionJob, FacesWindowOffersTheDefaultCrystalAndAddsAFace) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  int mode = 1;
  SXMDLIN(mode);
  gui::driver()
      .wait_for("RoduZede")
      .pause(200)
      .expect_unclipped()
      .expect_fits()
      .grab(png("faces_window.png"))
      .type(gui::FieldKind::Integer, 1, "1")
      .type(gui::FieldKind::Integer, 2, "1")
      .type(gui::FieldKind::Integer, 3, "1")
      .type(gui::FieldKind::Real, 1, "0.3")
      .press("Add/Modify")
      .press("Y +")
      .press("X +")
      .pause(200)
      .grab(png("faces_window_turned.png"))
      .close();
  RUN_FACES();
  EXPECT_TRUE(boxes_.has("No faces.def file. Provide default crystal form ?")) << boxes_;
  const std::string def = folder_.read("faces.def");
  EXPECT_NE(def.find("\nCELL      7.716    8.664   10.812    90.00   102.98    90.00\n"), std::string::npos) << def;
  EXPECT_NE(def.find("FACE     0   0  -1     0.200\nFACE     1   1   1     0.300\nABSC"), std::string::npos) << def;
  const FacesRead read = read_faces_def(folder_ / "faces.def");
  ASSERT_TRUE(read.ok);
  const PolyhedronBuild build = build_crystal_polyhedron(read.def.cell, read.def.faces);
  ASSERT_TRUE(build.ok) << build.status;
  EXPECT_EQ(build.polyhedron.vertices.size(), 10u);
  EXPECT_EQ(folder_.read("faces.lst"), build.listing);
  keep_pictures();
}

// The crystal-faces window in a folder where its files cannot be written: the file named with the system's
// reason, the default crystal offered once (it used to be offered again and again, since the file it
// should have made was still missing), and the window still opens and closes.
TEST_F(AbsorptionJob, FacesWindowNamesAFileItCannotWriteAndAsksOnce) {
  struct Case {
    const char* what;
    const char* file;
    int error;
  };
  const Case cases[] = {{"faces.def in a folder that is gone", "faces.def", ENOENT},
                        {"faces.lst with a folder in its way", "faces.lst", EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
    std::error_code ec;
    fs::remove(folder_ / "faces.def", ec);
    int mode = 1;
    SXMDLIN(mode);
    if (c.error == ENOENT)
      PROJECT_STATE.structure_folder = (folder_ / "gone").string();
    else
      fs::create_directory(folder_ / c.file);
    gui::driver()
        .wait_for("RoduZede")
        .pause(200)
        .expect_fits()
        .grab(png(std::string("faces_") + c.file + ".png"))
        .close();
    RUN_FACES();
    EXPECT_EQ(boxes_.count('Q'), 1u) << boxes_;
    EXPECT_TRUE(boxes_.contains(std::string("Cannot write ") + c.file + "%nl")) << boxes_;
    EXPECT_TRUE(boxes_.contains(std::strerror(c.error))) << boxes_;
    fs::remove(folder_ / c.file, ec);
  }
  keep_pictures();
}

// The same window on a project whose instruction file gives no cell: the default crystal is offered, but
// faces.def is not written with a cell that is none; the file is named, with the line of a card that does
// not read.
TEST_F(AbsorptionJob, FacesWindowNamesAnInstructionFileWithoutACell) {
  struct Case {
    const char* what;
    std::string ins;
    const char* said;
  };
  const Case cases[] = {
      {"no CELL card", "TITL sucrose\nZERR 2 0.001 0.001 0.001 0 0.01 0\nHKLF 4\nEND\n",
       "No CELL card in sucrose.ins: faces.def is not written."},
      {"random bytes", std::string("\x01\xff\x7f\n\x80\x02 \x10ZERR\n\x93\x04", 15),
       "No CELL card in sucrose.ins: faces.def is not written."},
      {"a CELL card that does not read", "TITL sucrose\nCELL 0.71073 7.716 eight 10.812 90 102.98 90\nEND\n",
       "sucrose.ins, line 2: the CELL card cannot be read: faces.def is not written."},
      {"a cell of no crystal", "TITL sucrose\nCELL 0.71073 7.716 8.664 1e30 90 102.98 90\nEND\n",
       "The CELL card of sucrose.ins (line 2) gives no cell (a cell edge of 10000 A or more: c = 1e+30): faces.def is "
       "not written."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
    folder_.write("sucrose.ins", c.ins);
    gui::driver().wait_for("RoduZede").pause(100).close();
    RUN_FACES();
    EXPECT_TRUE(boxes_.has("No faces.def file. Provide default crystal form ?")) << boxes_;
    EXPECT_TRUE(boxes_.has(c.said)) << boxes_;
    EXPECT_FALSE(fs::exists(folder_ / "faces.def"));
  }
}

// DIFABS from its menu on the structure factors of plate-absorbed sucrose data (tools/difabs_data): the
// panel, then the corrected file (every reflection and the end record), the listing and difabs.cif; the
// .ncf copy is gone afterwards.
// Sucrose reflections absorbed by a tablet (tools/difabs_data) and their LIST 4 .fcf file.
difabs_data::DifabsData sucrose_tablet_data(std::size_t reflections) {
  difabs_data::Options options;
  options.plate = {{0.06, 0.15, 0.12}, 2.0, 6};
  options.max_reflections = reflections;
  return difabs_data::make_difabs_data({7.7160, 8.6638, 10.8118, 90, 102.982, 90}, 0.71073,
                                       orvex_test::structure_file("sucrose", "hkl"), options);
}

std::string list4_fcf(const difabs_data::DifabsData& data) {
  std::string fcf = "data_sucrose\n_shelx_refln_list_code          4\n";
  std::istringstream records(data.ncf_text);
  for (std::string line; std::getline(records, line);) fcf += line + " o\n";
  return fcf;
}

TEST_F(AbsorptionJob, DifabsCorrectsTheStructureFactorsOfItsProject) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  const difabs_data::DifabsData data = sucrose_tablet_data(1500);
  folder_.write("sucrose.fcf", list4_fcf(data));
  folder_.write("sucrose.omx", data.omx_text);
  gui::driver().wait_for("DIFABS Control Panel").expect_unclipped().grab(png("difabs_panel.png")).press("&OK");
  RUN_DIFABS();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string hkl = folder_.read("difabs_cad4.hkl");
  EXPECT_EQ(static_cast<std::size_t>(std::count(hkl.begin(), hkl.end(), '\n')), data.records.size() + 1);
  const std::string listing = folder_.read("difabs.lst");
  EXPECT_NE(listing.find(" Reflections corrected"), std::string::npos);
  // The opening: the model's cell, then the matrix and the cell it describes, before the reflection pass.
  EXPECT_EQ(listing.find(" DIFABS (Ver8.8) version using non-linear least-squares\n"), 0u);
  const std::size_t model_cell = listing.find(" Unit Cell Parameters from Model File:\n");
  const std::size_t matrix = listing.find(" Orientation Matrix:\n");
  const std::size_t matrix_cell = listing.find(" Unit Cell Parameters from Orientation Matrix:\n");
  const std::size_t pass = listing.find(" *** Empirical Absorption Correction ***");
  EXPECT_LT(model_cell, matrix);
  EXPECT_LT(matrix, matrix_cell);
  EXPECT_LT(matrix_cell, pass);
  EXPECT_NE(pass, std::string::npos);
  EXPECT_EQ(listing.find("Normal finish"), std::string::npos);
  const orvex_test::CifBlock difabs = orvex_test::read_cif_file(folder_ / "difabs.cif").at(0);
  EXPECT_EQ(*difabs.value("_exptl_absorpt_correction_type"), "refdelf");
  EXPECT_LT(std::stod(*difabs.value("_exptl_absorpt_correction_T_min")),
            std::stod(*difabs.value("_exptl_absorpt_correction_T_max")));
  EXPECT_FALSE(fs::exists(folder_ / "sucrose.ncf"));
  keep_pictures();
}

// A line of the .fcf that does not decode among its records is named to the user with its file and line and
// counted, not passed over unseen; the run corrects the others.
TEST_F(AbsorptionJob, DifabsNamesALineOfItsInputThatDoesNotDecode) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  const difabs_data::DifabsData data = sucrose_tablet_data(300);
  std::string fcf = list4_fcf(data);
  std::size_t at = fcf.find("\n   ");  // before the second record
  at = fcf.find('\n', at + 1) + 1;
  const long line = static_cast<long>(std::count(fcf.begin(), fcf.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
  folder_.write("sucrose.fcf", fcf.insert(at, "   3   1   2     12.3x5       11.00      0.50 o\n"));
  folder_.write("sucrose.omx", data.omx_text);
  gui::driver().wait_for("DIFABS Control Panel").press("&OK");
  RUN_DIFABS();
  ASSERT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_TRUE(boxes_.contains("sucrose.fcf line " + std::to_string(line) + ": ")) << boxes_;
  EXPECT_TRUE(boxes_.contains("1 record of sucrose.fcf could not be used and was left out")) << boxes_;
  const std::string hkl = folder_.read("difabs_cad4.hkl");
  EXPECT_EQ(static_cast<std::size_t>(std::count(hkl.begin(), hkl.end(), '\n')), data.records.size() + 1);
}

// "Transform indices" with a matrix that has no inverse: a clear message, and the run writes nothing
// rather than correcting every reflection as if it lay at the origin. The unit matrix runs as without it.
TEST_F(AbsorptionJob, DifabsRefusesASingularIndexTransformation) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  const difabs_data::DifabsData data = sucrose_tablet_data(300);
  const std::string fcf = list4_fcf(data);
  struct Case {
    std::array<const char*, 9> typed;
    bool written;
  };
  for (const Case& c : {Case{{"1", "0", "0", "0", "1", "0", "1", "0", "0"}, false},
                        Case{{"1", "0", "0", "0", "1", "0", "0", "0", "1"}, true}}) {
    folder_.write("sucrose.fcf", fcf);
    folder_.write("sucrose.omx", data.omx_text);
    boxes_.clear();
    gui::driver().wait_for("DIFABS Control Panel").toggle("Transform indices").press("&OK");
    gui::driver().wait_for("Transform Indices");
    for (int n = 1; n <= 9; ++n) gui::driver().type(gui::FieldKind::Real, n, c.typed[static_cast<std::size_t>(n - 1)]);
    gui::driver().press("&OK");
    RUN_DIFABS();
    EXPECT_EQ(fs::exists(folder_ / "difabs_cad4.hkl"), c.written);
    EXPECT_EQ(fs::exists(folder_ / "difabs.lst"), c.written);
    EXPECT_EQ(boxes_.contains("singular"), !c.written) << boxes_;
    EXPECT_FALSE(fs::exists(folder_ / "sucrose.ncf"));
  }
}

// An orientation-matrix file with fewer than nine numbers, or with a matrix that spans no lattice: a clear
// message before the panel, nothing written.
TEST_F(AbsorptionJob, DifabsRefusesAnUnusableOrientationMatrix) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  const std::string fcf =
      "data_sucrose\n_shelx_refln_list_code          4\n"
      "   1   0   0      100.00       90.00      2.00 o\n";
  for (const char* omx : {"0.71073\n0.1 0.0 0.0\n0.0 0.1 0.0\n0.0 0.0\n", "0.1 0.0 0.0\n0.2 0.0 0.0\n0.0 0.0 0.1\n"}) {
    folder_.write("sucrose.fcf", fcf);
    folder_.write("sucrose.omx", omx);
    boxes_.clear();
    RUN_DIFABS();
    EXPECT_TRUE(boxes_.contains("The orientation matrix file holds no usable 3 x 3 matrix")) << omx << boxes_;
    for (const char* file : {"difabs_cad4.hkl", "difabs.lst", "difabs.cif", "sucrose.ncf"})
      EXPECT_FALSE(fs::exists(folder_ / file)) << omx << file;
  }
}

// XABS2 from its menu on the structure factors of plate-absorbed sucrose data: the panel, then
// xabs2.hkl with every reflection and its end record, the listing and xabs2.cif with R after below R
// before.
// sucrose.fcf (LIST 4) of the published reflections absorbed by a plate of the generator, on the absolute
// scale of a refinement, where no reflection is above 0.15 F(000) (364 for sucrose).
difabs_data::DifabsData write_absorbed_fcf(orvex_test::TempFolder& folder, const psiscan_data::Plate& plate) {
  difabs_data::Options options;
  options.plate = plate;
  options.max_reflections = 4000;  // the first 1500 of the file all have l = 0
  const difabs_data::DifabsData data = difabs_data::make_difabs_data(
      {7.7160, 8.6638, 10.8118, 90, 102.982, 90}, 0.71073, orvex_test::structure_file("sucrose", "hkl"), options);
  double largest = 0;
  for (const difabs_data::Record& r : data.records) largest = std::max(largest, r.fc2);
  const double scale = 2500 / largest;
  // A blank line between the header and the reflections, as SHELXL leaves one.
  std::string fcf = "data_sucrose\n_shelx_refln_list_code          4\n\n";
  for (const difabs_data::Record& r : data.records) {
    char line[80];
    std::snprintf(line, sizeof line, "%4d%4d%4d%12.2f%12.2f%10.2f o\n", r.h, r.k, r.l, r.fc2 * scale, r.fo2 * scale,
                  r.sigma * scale);
    fcf += line;
  }
  folder.write("sucrose.fcf", fcf);
  return data;
}

// struct.cif with the size of the generator's plate, by which XABS2 judges its fit.
const char* plate_struct_cif =
    "data_sucrose\n_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.24\n_exptl_crystal_size_min 0.12\n";

TEST_F(AbsorptionJob, Xabs2CorrectsTheStructureFactorsOfItsProject) {
  project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
  const difabs_data::DifabsData data = write_absorbed_fcf(folder_, {{0.06, 0.15, 0.12}, 2.0, 6});
  folder_.write("struct.cif", plate_struct_cif);
  // The crystal's own mu and size, as its user knows them.
  gui::driver()
      .wait_for("XABS2 Control Panel")
      .expect_unclipped()
      .grab(png("xabs2_panel.png"))
      .type(gui::FieldKind::Real, 1, "2.0")
      .type(gui::FieldKind::Real, 2, "0.12")
      .toggle("Quadratic")
      .press("&OK");
  RUN_XABS2();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string hkl = folder_.read("xabs2.hkl");
  EXPECT_EQ(static_cast<std::size_t>(std::count(hkl.begin(), hkl.end(), '\n')), data.records.size() + 1);
  EXPECT_NE(folder_.read("xabs2.lst").find(" Corrected data file written to xabs2.hkl"), std::string::npos);
  const orvex_test::CifBlock block = orvex_test::read_cif_file(folder_ / "xabs2.cif").at(0);
  EXPECT_EQ(*block.value("_exptl_absorpt_correction_type"), "refdelf");
  EXPECT_LT(std::stod(*block.value("_exptl_absorpt_Rmerge_after")),
            std::stod(*block.value("_exptl_absorpt_Rmerge_before")));
  EXPECT_NE(folder_.read("xabs2.cif").find("Quadratic fit to sin(theta)/lambda - 18 parameters"), std::string::npos);
  keep_pictures();
}

// A fit that spreads its factors further than the crystal of struct.cif can absorb is refused with its
// reason, and so is any fit where struct.cif gives no size to judge it by; the files of an earlier run stay
// as they were.
TEST_F(AbsorptionJob, Xabs2RefusesAFitBeyondTheCrystalsAbsorption) {
  struct Case {
    std::string struct_cif, said;
  };
  const Case cases[] = {
      {plate_struct_cif,
       "; no two paths through the crystal of struct.cif (0.3 x 0.24 x 0.12 mm) differ by more than its diagonal, "
       "0.402 mm (a quadratic or linear fit may keep within it).%nlNo correction made: xabs2.hkl, xabs2.lst and "
       "xabs2.cif are not written."},
      {"data_sucrose\n_exptl_crystal_size_max 0.30\n_exptl_crystal_size_min 0.12\n",
       "XABS2 judges its fit by the size of the crystal, which struct.cif does not give: it needs "
       "_exptl_crystal_size_max, _exptl_crystal_size_mid and _exptl_crystal_size_min (in mm).%nlNo correction "
       "made: xabs2.hkl, xabs2.lst and xabs2.cif are not written."},
      // A size given but no crystal's is named with its item and line, as the crystal-data sheet names it.
      {"data_sucrose\n_exptl_crystal_size_max 1e9\n_exptl_crystal_size_mid 0.24\n_exptl_crystal_size_min 0.12\n",
       "XABS2 judges its fit by the size of the crystal: the item _exptl_crystal_size_max of struct.cif (line 2) "
       "gives the crystal size 1e9, which is impossible: no crystal measured on a single-crystal diffractometer is "
       "larger than 10 mm (a size is given in mm: 0.3, not 300).%nlNo correction made: xabs2.hkl, xabs2.lst and "
       "xabs2.cif are not written."},
  };
  for (const Case& c : cases) {
    project("sucrose", "sucrose", "   1   0   0  100.00    1.00   1\n");
    write_absorbed_fcf(folder_, {{0.06, 0.15, 0.12}, 2.0, 6});
    folder_.write("struct.cif", c.struct_cif);
    folder_.write("xabs2.hkl", "earlier\n");
    std::error_code ec;
    fs::remove(folder_ / "xabs2.lst", ec);
    boxes_.clear();
    gui::driver()
        .wait_for("XABS2 Control Panel")
        .type(gui::FieldKind::Real, 1, "0.01")
        .type(gui::FieldKind::Real, 2, "0.12")
        .press("&OK");
    RUN_XABS2();
    ASSERT_EQ(boxes_.size(), 1u) << boxes_;
    EXPECT_TRUE(boxes_.contains(c.said)) << boxes_;
    EXPECT_EQ(folder_.read("xabs2.hkl"), "earlier\n");
    EXPECT_FALSE(fs::exists(folder_ / "xabs2.lst"));
    EXPECT_FALSE(fs::exists(folder_ / "xabs2.cif"));
  }
}

}  // namespace
}  // namespace orvex
