// orvex32 run as a program, headless: its boxes print to standard output, a driver script acts for the user.
#include "orvex32_fixture.hpp"
#include "orvex_test/shell_run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace orvex32_test;

TEST_F(Orvex32, WithoutOrvexdirItShowsTheInstallationProblemAndEnds) {
  set("ORVEXDIR", std::nullopt);
  EXPECT_NE(run(), 0);
  EXPECT_NE(output_.find("Installation Problem\nThe environment variable ORVEXDIR is not set !"), std::string::npos)
      << output_;
  EXPECT_NE(output_.find("Orvex is now STOPPING."), std::string::npos);
}

TEST_F(Orvex32, AHomeThatIsMissingOrReadOnlyEndsIt) {
  set("ORVEXDIR", (root_ / "missing").string());
  EXPECT_NE(run(), 0);
  EXPECT_NE(output_.find("non-existent folder : " + (root_ / "missing").string()), std::string::npos) << output_;

  fs::path read_only = root_ / "read-only";
  fs::create_directories(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(read_only.c_str(), W_OK) == 0) read_only = "/sys";  // the superuser: a file system without files
  if (std::ofstream(read_only / "test.tmp")) GTEST_SKIP() << "no folder here refuses new files";
  set("ORVEXDIR", read_only.string());
  EXPECT_NE(run(), 0);
  EXPECT_NE(output_.find("does not appear to be write-enabled"), std::string::npos) << output_;
}

TEST_F(Orvex32, WithoutAFontItEnds) {
  set("PGFONT", std::nullopt);
  EXPECT_NE(run(), 0);
  EXPECT_NE(output_.find("The environment variable PGFONT is not set !"), std::string::npos) << output_;
}

TEST_F(Orvex32, OpensTheProjectOfItsArgumentAndWritesItsSettingsAtExit) {
  const fs::path project = root_ / "X Data";
  write(project / "sucrose.ins", read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins"));
  const fs::path script = root_ / "script.txt";
  write(script,
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n"
        "grab " +
            (root_ / "main.png").string() +
            "\n"
            "close\n");
  set("ORVEX_DRIVER_SCRIPT", script.string());
  EXPECT_EQ(run({(project / "sucrose.ins").string()}), 0) << output_;
  EXPECT_TRUE(fs::exists(root_ / "main.png"));
  EXPECT_NE(output_.find("Do you really wish to quit Orvex ?"), std::string::npos) << output_;
  const std::string ini = read_file(home_ / "orvex.ini");
  EXPECT_NE(ini.find("StructureDirectory=" + project.string() + " "), std::string::npos) << ini;
  EXPECT_NE(ini.find("StructureName=sucrose "), std::string::npos);
  EXPECT_NE(ini.find("HistoryFile=NAME=sucrose DIR=" + project.string()), std::string::npos);

  // The next start, without an argument, opens the same project and reads the model again.
  write(script, "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\nclose\n");
  set("ORVEX_DRIVER_SCRIPT", script.string());
  EXPECT_EQ(run(), 0) << output_;
  EXPECT_NE(read_file(home_ / "orvex.ini").find("StructureDirectory=" + project.string() + " "), std::string::npos);
}

// Started from a shell on a machine without a screen, with no driver script to act on its windows, it says
// so and how such a run goes, and ends with status 1, where it waited silent until it was killed. With its
// boxes printed it says so once the start has done its checks (a project that is not there is said first).
TEST_F(Orvex32, WithoutAScreenOrADriverScriptItSaysHowToRunItAndEnds) {
  const fs::path project = root_ / "sucrose";
  write(project / "sucrose.ins", read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins"));
  const std::string how =
      ".\nWithout a screen, a driver script acts for the user and the messages print, as the README tells (" +
      (fs::path(ORVEX32_PROGRAM).parent_path().parent_path() / "data" / "README.md").lexically_normal().string() +
      ", \"Driving the windows from a script\"); the main job on a project of your own:\n"
      "  ORVEX_HEADLESS_MESSAGES=stdout ORVEX_DRIVER_SCRIPT=examples/autostart.driver orvex32 /data/abc/abc.ins\n";
  const std::string no_screen =
      "orvex32: there is no screen to show its windows on (neither DISPLAY nor "
      "WAYLAND_DISPLAY is set)";
  const struct {
    const char* what;
    bool boxes_print;
    std::string said;
  } rows[] = {
      {"nothing but the project", false, no_screen + how},
      {"the boxes printed", true, no_screen + ", and no driver script acts on them" + how},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    syskit::Command command("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-u",
                                             "ORVEX_DRIVER_SCRIPT", "-u", "ORVEX_HEADLESS_MESSAGES"});
    if (row.boxes_print) command.args.push_back("ORVEX_HEADLESS_MESSAGES=stdout");
    command.args.insert(command.args.end(), {ORVEX32_PROGRAM, (project / "sucrose.ins").string()});
    command.working_folder = root_;
    const orvex_test::ShellRun run = orvex_test::run_command(std::move(command), 30);
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(row.said), std::string::npos) << run.output;
  }
}

// Every file under a folder with its bytes, by its path inside the folder.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return files;
}

// A run that nobody watches (a driver script acts, or the boxes print) works only on the project it was
// given. Named a project that is not there, or given an empty argument (a script's variable that is not
// set), it says so with the path and ends with status 1; the project of the history, which a person at the
// screen would be offered, keeps every byte, and nothing else is written anywhere (the settings in the home
// folder included).
TEST_F(Orvex32, AnUnwatchedRunOnAProjectThatIsNotThereEndsAndTouchesNothing) {
  const fs::path project = root_ / "sucrose";
  const fs::path example = fs::path(ORVEX_TEST_DIR) / ".." / "examples";
  fs::create_directories(project);
  for (const char* file : {"sucrose.ins", "sucrose.hkl", "struct.cif"})
    fs::copy_file(example / "sucrose" / file, project / file);
  // The project opened once: it is the history's, and the settings name it.
  write(root_ / "close.driver", "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\nclose\n");
  set("ORVEX_DRIVER_SCRIPT", (root_ / "close.driver").string());
  ASSERT_EQ(run({(project / "sucrose.ins").string()}), 0) << output_;
  ASSERT_NE(read_file(home_ / "orvex.ini").find("HistoryFile=NAME=sucrose DIR=" + project.string()), std::string::npos);
  fs::create_directories(root_ / "empty");
  write(root_ / "other" / "notes.txt", "a folder of another project, without its instruction file\n");

  struct Case {
    std::string path, said;
  };
  const Case cases[] = {
      {(root_ / "other" / "other.ins").string(), "File not found: " + (root_ / "other" / "other.ins").string()},
      {(root_ / "typo" / "sucrose.ins").string(), "File not found: " + (root_ / "typo" / "sucrose.ins").string() +
                                                      " (there is no folder " + (root_ / "typo").string() + ")"},
      {(root_ / "empty").string(),
       "File not found: " + (root_ / "empty").string() + " is a folder, not a project file"},
      {"/dev/null", "/dev/null is there but is not an instruction file: it is a device, not a file of a project"},
      // A script's variable that is not set: an argument all the same, never the history's project.
      {"", "No project named: the argument is empty"},
      {"  ", "No project named: the argument is empty"},
  };
  const std::string why =
      "Orvex ends without opening a project: a run that nobody watches works only on the project "
      "it was given.";
  for (const bool driven : {true, false}) {
    // Driven as the README's headless main job is, without printed boxes; or with printed boxes alone.
    set("ORVEX_DRIVER_SCRIPT", driven ? std::optional((example / "autostart.driver").string()) : std::nullopt);
    set("ORVEX_HEADLESS_MESSAGES", driven ? std::nullopt : std::optional<std::string>("stdout"));
    for (const Case& c : cases) {
      SCOPED_TRACE((driven ? "driven, " : "boxes printed, ") + c.path);
      const auto files_before = folder_contents(root_);
      const auto before = std::distance(fs::recursive_directory_iterator(root_), {});
      EXPECT_EQ(run({c.path}), 1) << output_;
      EXPECT_NE(output_.find(c.said + "\n" + why), std::string::npos) << output_;
      auto files_after = folder_contents(root_);
      files_after["output.txt"] = files_before.at("output.txt");  // the run's own words
      EXPECT_EQ(files_after, files_before);
      EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root_), {}), before);
    }
  }
}

// A project's name holds no dot: the README's headless main job given sucrose.v2.ins (beside sucrose.ins, or
// alone) ends at once with status 1, naming the file it would have worked on, and every file of the folder
// and of the home folder keeps its bytes.
TEST_F(Orvex32, AnInstructionFileWithADotInItsNameTouchesNoProject) {
  const fs::path example = fs::path(ORVEX_TEST_DIR) / ".." / "examples";
  const fs::path beside = root_ / "beside", alone = root_ / "alone";
  for (const fs::path& folder : {beside, alone}) {
    fs::create_directories(folder);
    for (const char* file : {"sucrose.hkl", "struct.cif"}) fs::copy_file(example / "sucrose" / file, folder / file);
    fs::copy_file(example / "sucrose" / "sucrose.ins", folder / "sucrose.v2.ins");
  }
  fs::copy_file(example / "sucrose" / "sucrose.ins", beside / "sucrose.ins");
  set("ORVEX_DRIVER_SCRIPT", (example / "autostart.driver").string());
  const std::string said =
      "sucrose.v2.ins is not the instruction file of a project: a project's name holds no dot, "
      "so this file would open the project sucrose and work on ";
  const std::string tail =
      ".\nOrvex ends without opening a project; to work on this file, give it a name without a dot before .ins.";
  const struct {
    fs::path folder;
    std::string words;
  } cases[] = {
      {beside, said + (beside / "sucrose.ins").string() + tail},
      {alone, said + (alone / "sucrose.ins").string() + ", which is not there" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const auto before = folder_contents(root_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({(c.folder / "sucrose.v2.ins").string()}), 1) << output_;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(output_.find(c.words), std::string::npos) << output_;
    auto after = folder_contents(root_), was = before;
    // The run's own words aside.
    after.erase("output.txt");
    was.erase("output.txt");
    EXPECT_EQ(after, was);
  }
}

// Eight starts at once on one settings folder: each probes it with a file of its own, and none is stopped
// as though the folder were read-only.
TEST_F(Orvex32, EightStartedAtOnceOnOneHomeFolderAllStart) {
  const fs::path project = root_ / "sucrose";
  write(project / "sucrose.ins", read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins"));
  std::vector<syskit::Process> runs;
  for (int k = 0; k < 8; ++k) {
    syskit::Command command("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                             ORVEX32_PROGRAM, (project / "sucrose.ins").string()});
    command.working_folder = root_;
    command.output_file = root_ / ("run" + std::to_string(k) + ".txt");
    command.error_to_output = true;
    runs.push_back(syskit::start_process(command));
  }
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const syskit::ExitStatus status = runs[static_cast<std::size_t>(k)].wait();
    const std::string said = read_file(root_ / ("run" + std::to_string(k) + ".txt"));
    // Past the checks of the start, it ends where nothing would act on its windows.
    EXPECT_EQ(status.code, 1) << said;
    EXPECT_EQ(said.find("write-enabled"), std::string::npos) << said;
    EXPECT_NE(said.find("orvex32: there is no screen to show its windows on"), std::string::npos) << said;
  }
  for (const auto& entry : fs::directory_iterator(home_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("test.")) << entry.path();
}

// A driver script that keeps the name of each picture it grabs, so that the test looks for every one.
struct GrabScript {
  fs::path folder;
  std::string text;
  std::vector<std::string> pictures;

  GrabScript& operator<<(std::string_view steps) {
    text += steps;
    return *this;
  }
  GrabScript& grab(const std::string& name) {
    text += "expect-unclipped\ngrab " + (folder / (name + ".png")).string() + "\n";
    pictures.push_back(name);
    return *this;
  }
};

// The windows opened straight from a menu item, each with the name of its picture and its caption; "main" is
// the main window before any item.
struct MenuWindow {
  std::string name, menu, caption;
};
const std::vector<MenuWindow> menu_windows = {
    {"main", "", ""},
    {"assign", "Model > PRELIM > Assign SpaceGroup", "Assign SpaceGroup Control Panel"},
    {"struct_cif", "Model > Edit STRUCT.CIF", "Edit STRUCT.CIF"},
    {"lepage", "Model > CELL > LEPAGE", "LEPAGE Control Panel"},
    {"fprime", "Model > FPRIME", "FPRIME - X-ray Dispersion Corrections"},
    {"database", "Model > DATABASE", "DataBase"},
    {"summary", "Model > SUMMARY", "Model Summary for alert"},
    {"transform", "Model > TRANSFORM", "Model and Data Transformation"},
    {"space_group_tool", "Model > Space Group Tool", "Space Group Tool"},
    {"reduce", "Model > CELL > REDUCE", "REDUCE Control Panel"},
    {"fourier", "Maps > FOURIER MAP > Slant Plane", "FOURIER MAP Control Panel"},
    {"geom", "Analyse > GEOM", "GEOM Control Panel"},
    {"ideal", "Analyse > IDEAL", "IDEAL Input Files"},
    {"applications", "File > SYSTEM > Applications", "Orvex System Information & Applications"},
    {"preferences", "File > SYSTEM > Preferences", "Orvex Preferences"},
    {"user_items", "File > SYSTEM > User Menu Items", "User Menu Configuration"},
    {"shelxs", "Solve > SHELXS-97", "SHELXS-97 Control Panel"},
    {"iucr_validate", "Publish > Validate CIF > IUCr Validate", "Select CIF File"},
    {"cif_tables", "Publish > CIF TABLES", "CIF TABLES Control Panel"},
    {"cif_import", "Model > IMPORT Model > CIF File", "Input File Name"},
    {"cif_archive", "Publish > Create CIF > ARCHIVE", "CIF ARCHIVE Control Panel"},
    {"cif_acta", "Publish > Create CIF > ACTA-C", "CIF ACTA-C Control Panel"},
    {"cif_ccdc", "Publish > Create CIF > CCDC", "CIF CCDC Control Panel"},
    {"xd_file", "Data > EXPORT Refln > XD File", "XD Reflection File"},
    {"kappaccd_import", "Data > Area Detectors > Import KappaCCD CIF", "Import KappaCCD"},
    {"unimerge_export", "Data > EXPORT Refln > Unimerge File", "Unimerge Reflection File"},
    {"wtanal", "Analyse > WTANAL", "Wtanal Options"},
    {"hkl_ranges", "Data > HKL RANGES", "Reflection Ranges"},
    {"hkl_plot", "Data > HKL PLOT", "Reciprocal lattice plot for alert"},
    {"doduvu", "Maps > DODUVU", "DODUVU Control Panel"},
    {"absorb_sphere", "Absorb > Numerical > SPHERICAL", "Spherical Crystal Absorption"},
    {"absorb_needle", "Absorb > Numerical > NEEDLE", "NEEDLE Control Panel"},
    {"absorb_faces", "Absorb > Numerical > RoduZede", "RoduZede"},
    {"absorb_difabs", "Absorb > RefDelF > DIFABS (CAD4)", "DIFABS Control Panel"},
    {"absorb_xabs2", "Absorb > RefDelF > XABS2", "XABS2 Control Panel"},
    {"absorb_camel", "Absorb > Semi-empirical > RUDOD ODUZUV", "RUDOD ODUZUV Control Panel"},
    {"fft", "Maps > FOURIER MAP > FFT", "FFT Control Panel"},
    {"lazy_pulverix", "Data > LAZY PULVERIX", "LazyPulverix Control Panel"},
    {"rotax", "Data > Twinning Tools > ROTAX", "ROTAX Control Panel"},
    {"volcal", "Analyse > VOLCAL", "Volcal Control Panel"},
    {"data_plots", "Analyse > Data Plots", "Data Plots"},
    {"xcad4", "Data > Serial Detectors > XCAD4", "XCAD4 Control Panel"},
    {"cad4hkl", "Data > Serial Detectors > CAD4 Utilities > Datcol HKL File", "DATCOL HKL Control Panel"},
    {"profiles", "Data > HKL PROFILES", "PROFILES - Graphical Display of Reflection Profiles"},
    {"kob92", "Solve > KOB-92 > GUI Control", "KOB92 Control Panel"},
};

// A copy of the published structure alert with what each window needs before it opens.
void write_window_project(const fs::path& project) {
  write(project / "alert.ins", read_file(orvex_test::structure_file("alert", "res")));
  write(project / "alert.hkl", read_file(orvex_test::structure_file("alert", "hkl")));
  write(project / "alert.cif", read_file(orvex_test::structure_file("alert", "cif")));
  write(project / "archive.cif", read_file(orvex_test::structure_file("alert", "cif")));
  write(project / "import.cif", "data_collect\n_cell_length_a 9.7438\n");
  // What WTANAL needs before its options: a LIST 4 structure-factor file and the refinement's listing.
  write(project / "alert.fcf",
        "data_alert\n_shelx_refln_list_code 4\n   1   0   0      100.00       98.00      2.00 o\n");
  write(project / "shelxl.lst", " WGHT 0.05 0.2\n Total number of l.s. parameters =    245\n");
  // The needle correction's orientation matrix, and one psi scan of 0 0 2 at chi 90 (kappa 0: the
  // Eulerian phi is phi(kappa)) for the psi-scan window.
  write(project / "alert.omx", "0.71073\n0.1 0.0 0.0\n0.0 0.1 0.0\n0.0 0.0 0.1\n");
  std::string psi = " 0.1 0.0 0.0 0.0 0.1 0.0 0.0 0.0 0.1\n";
  for (int angle = 0; angle <= 360; angle += 10) {
    char line[64];
    std::snprintf(line, sizeof line, "   0   0   2%8.2f%8.3f%8.3f   0.000\n",
                  1000 - 300 * std::abs(std::cos(angle * 3.14159265 / 180)), double(angle), double(angle % 360));
    psi += line;
  }
  write(project / "psi_hkl.psi", psi);
  // RUDOD ODUZUV asks for its panel once the main reflections and the CAD4 psi-scan data are there.
  write(project / "camelin.hkl", "   1   2   3   20.00   10.00   30.00   40.00    0.00      100.00      2.00\n 999\n");
  write(project / "psi.dat", "  21      sucrose psi scans\n");
  // A SMART-SAINT .raw file of two reflections (3I4,2F8.0,I4,6F8.5,1X,A2,...,F8.2 frame, ..., F7.2 time, ...).
  {
    std::string raw;
    const int hkl[2][3] = {{1, 0, 0}, {0, 1, 1}};
    for (int n = 0; n < 2; ++n) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "%4d%4d%4d%8.1f%8.2f%4d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f %2s%7.2f%7.2f%8.2f%7.2f%7.2f%8.2f%6.3f"
                    "%5.2f%7.2f%7.2f%7.2f%2d%5d%9d%7d%7.2f%4d%6.3f%11d%3d\n",
                    hkl[n][0], hkl[n][1], hkl[n][2], 1234.5, 23.45, 1, -0.61232, 0.24913, -0.38921, 0.80011, 0.71235,
                    -0.54011, "AB", 512.25, 498.5, 10.0 + n, 1.5, 2.5, -20.0, 0.123, 1.5, 1.0 + 0.01 * n, 3.25, 4.5, 1,
                    12345, 123456789, 1234567, 0.5, 12, 0.987, 1234567890, 7);
      raw += line;
    }
    write(project / "scan1.raw", raw);
  }
  write(project / "faces.def",
        "CELL 9.7438 9.9224 10.9840 64.086 78.354 63.504\nFACE 1 0 0 0.18\nFACE -1 0 0 0.18\n"
        "FACE 0 1 0 0.125\nFACE 0 -1 0 0.125\nFACE 0 0 1 0.095\nFACE 0 0 -1 0.095\n");
  // XCAD4's question about a bad background (BL 100, P 3000, BR 400); PROFIT's options on the same file.
  write(project / "alert.dat",
        "  22  0.00 25.00 0.80 0.35 0.00 0.00 6 0.550 0.020 4  60 0 0 0\n"
        "                        shell    1 of    1\n"
        "                         -5    5         0    6         0    7\n"
        "  31   0.100000 0.000000 0.000000   0.000000 0.100000 0.000000\n"
        "  32   0.000000 0.000000 0.100000   0.710730 0.71073016.670000\n"
        "   1     1    1    2    3          0.00   1   100  3000   400\n"
        "   2     1  10.000    0.000   10.000    0.000  0.000     60  0\n");
  // The STDANAL window's two standards, measured three times each over two hours.
  write(project / "alert.st",
        "   1   0   0   1000.00     10.00         1         0\n   0   2   0    500.00     10.00         2        60\n"
        "   1   0   0    980.00     10.00         3      3600\n   0   2   0    492.00     10.00         4      3660\n"
        "   1   0   0    960.00     10.00         5      7200\n   0   2   0    481.00     10.00         6      7260\n");
}

// The windows that need steps of their own: the maps, the CIF syntax check, the graphs, PARST and the
// absorption, diffractometer and import windows.
void add_windows_with_steps(GrabScript& script) {
  // CONTOUR on the map that FOURIER MAP has just written.
  script << "menu Maps > FOURIER MAP > Slant Plane\nwait \"FOURIER MAP Control Panel\"\n"
            "toggle 3D Fourier (Beevers-Lipson)\npress &OK\nwait-idle\nwait \"FOURIER MAP Status\"\n";
  script.grab("fourier_status") << "press &Close\nmenu Maps > CONTOUR\n"
                                   "wait \"CONTOUR - Graphical Display of Fourier Map for alert\"\n";
  script.grab("contour") << "close\npause 200\n";
  // The syntax check's file choice, then its answer for a clean CIF.
  script << "menu Publish > Validate CIF > Check Syntax\nwait \"Select CIF File\"\n";
  script.grab("cif_syntax") << "press OK\nwait \"CIF Syntax Check\"\n";
  script.grab("cif_syntax_clean") << "press OK\npause 200\n";
  // The three graphs of the E statistics, each closed with Enter.
  script << "menu Model > PRELIM > E-Statistics\n";
  for (const char* graph : {"wilson", "nz", "e"}) {
    script << "wait \"E-STATS Graphics Window\"\n";
    script.grab(graph) << "key Enter\npause 200\n";
  }
  // PARST's panel and one dialog of its optional calculations.
  script << "menu Analyse > PARST\nwait \"PARST Control Panel\"\n";
  script.grab("parst") << "toggle Least squares planes\npress &OK\nwait \"Least Squares Planes\"\n";
  script.grab("parst_planes") << "press &Cancel\npause 300\n";
  // The psi-scan window once it has read its scan.
  script << "menu Absorb > Semi-empirical > PSI-SCANS\n"
            "wait \"PSI_SCAN - Empirical Absorption Correction for CAD4 data\"\npause 1500\n";
  script.grab("absorb_psi") << "close\npause 200\n";
  script << "menu Data > Serial Detectors > STDANAL\n"
            "wait \"STDANAL - Analysis of Standard Intensities for ALERT\"\npause 300\n";
  script.grab("stdanal") << "close\npause 200\n";
  // The data plot of the structure-factor file in the graph window, drawn with Enter.
  script << "menu Analyse > Data Plots\nwait \"Data Plots\"\npress &OK\nwait \"Data Plots Graphics Window\"\n"
            "key Enter\npause 200\n";
  script.grab("data_plot") << "key Esc\npause 200\n";
  // The SMART-SAINT import of the .raw file: summary, main dialog, batch numbers and the closing report.
  const std::pair<const char*, const char*> saint[] = {{"SMART-SAINT RAW File(s) Summary", "saint_summary"},
                                                       {"SMART-SAINT Import Utility", "saint_main"},
                                                       {"Batch/Scale Factors", "saint_batches"},
                                                       {"Import SMART-SAINT", "saint_report"}};
  script << "menu Data > Area Detectors > Import SMART/SADABS\n";
  for (const auto& [caption, name] : saint) {
    script << std::string("wait \"") + caption + "\"\n";
    if (std::string(name) == "saint_main") script << "press &Add to List\n";
    script.grab(name) << "press &OK\n";
  }
  // XCAD4's question about a bad background, last: the run then writes its files.
  script << "menu Data > Serial Detectors > XCAD4\nwait \"XCAD4 Control Panel\"\npress &OK\n"
            "wait \"Background Correction\"\n";
  script.grab("xcad4_background") << "press &Cancel\nwait-idle\n";
  script << "menu Data > Serial Detectors > PROFIT\nwait \"PROFIT Options\"\n";
  script.grab("profit_options") << "press &Cancel\nwait-idle\n";
}

// Every window of the menus that has landed, opened through the driver on a published structure: no
// field, label, button, list or tab shows its text cut short, and each is kept as a picture (copied to
// ORVEX_KEEP_PNG_<name>.png when that is set, for a person to look at).
TEST_F(Orvex32, EveryLandedWindowShowsItsTextsInFull) {
  const fs::path project = root_ / "alert";
  write_window_project(project);
  GrabScript script{root_, {}, {}};
  script << "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";
  // Each window waited for by its caption, then given the pause it had before: on a loaded machine one that
  // came later than the pause let the grab and the close reach the main window, and orvex32 ended there.
  for (const MenuWindow& w : menu_windows) {
    if (!w.menu.empty()) script << "menu " + w.menu + "\nwait \"" + w.caption + "\"\npause 300\n";
    script.grab(w.name);
    if (!w.menu.empty()) script << "close\npause 200\n";
  }
  add_windows_with_steps(script);
  script << "pause 300\nexit 0\n";
  write(root_ / "script.txt", script.text);
  set("ORVEX_DRIVER_SCRIPT", (root_ / "script.txt").string());
  // The outside programs whose panels are shown only once the program is there: programs that do nothing
  // (the panels are closed, nothing runs them), parst97 among them.
  fs::create_directories(root_ / "outside");
  for (const char* program : {"parst97", "fft", "search", "lazy", "pulverix", "rotax", "volcal"})
    fs::create_symlink("/bin/true", root_ / "outside" / program);
  set("PATH", (root_ / "outside").string() + ":/usr/bin:/bin");
  EXPECT_EQ(run({(project / "alert.ins").string()}), 0) << output_;
  for (const std::string& name : script.pictures) {
    const fs::path png = root_ / (name + ".png");
    EXPECT_TRUE(fs::exists(png)) << name;
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(png))
      fs::copy_file(png, std::string(keep) + "_" + name + ".png", fs::copy_options::overwrite_existing);
  }
}

TEST_F(Orvex32, MenusStopRequestsAndMessagesOfTheRunningProgram) {
  const fs::path project = root_ / "data";
  write(project / "sucrose.ins", read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins"));
  write(project / "sucrose.hkl", "   1   0   0  10.00   1.00\n");
  const fs::path script = root_ / "script.txt";
  write(script,
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n"
        "menu Data > Serial Detectors > PROFIT\n"
        "key Esc\n"
        "wait \"Confirm SpaceGroup\"\n"
        "press Cancel\n"
        "close\n");
  set("ORVEX_DRIVER_SCRIPT", script.string());

  // A program of this orvex32 (as hkl started from its menu does, in its message scope) sends the space
  // group once the window listens.
  std::string reply;
  std::thread sender([&] {
    for (int attempt = 0; attempt < 200; ++attempt) {
      std::error_code ec;
      for (const auto& scope : fs::directory_iterator(root_ / "run" / "orvex", ec)) {
        if (!scope.path().filename().string().starts_with("orvex32-") || !fs::exists(scope.path() / "ORVEXMAIN"))
          continue;
        syskit::Command send("/usr/bin/env", {"ORVEX_MESSAGE_SCOPE=" + scope.path().filename().string(),
                                              ORVEX_SEND_PROGRAM, "ORVEXMAIN", "UPDATE_SPACE_GROUP P21/c"});
        send.output_file = root_ / "send.txt";
        if (syskit::run_process(send).success()) {
          reply = read_file(root_ / "send.txt");
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int status = run({(project / "sucrose.ins").string()});
  sender.join();
  EXPECT_EQ(status, 0) << output_;
  EXPECT_EQ(reply, "MESSAGE_RECEIVED\n");
  // PROFIT in a project without a diffractometer file says so and ends its job.
  EXPECT_NE(output_.find("Orvex Message\nNo datafiles found"), std::string::npos) << output_;
  // The stop file of the Esc request is one of the scratch files that go at exit.
  EXPECT_FALSE(fs::exists(project / "sucrose.fin"));
}

// The messages about a file that a new user meets on copies of the example project, as headless orvex32
// prints them: each names its file as it is spelled on disk, and the folder where it looked; none names an
// empty file, and a name that was left blank is said to be one. The chooser of an input file that keeps coming back is
// answered three times at most.
TEST_F(Orvex32, MessagesNameTheirFileAsItIsSpelledAndWhere) {
  const fs::path examples = fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose";
  const fs::path project = root_ / "data";
  const std::string start = "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";
  const std::string end = "wait \"Orvex v0.1*\"\nclose\n";
  const std::string published =
      (fs::path(ORVEX_TEST_DIR) / ".." / "tests" / "data" / "sucrose" / "sucrose.cif").string();
  // The CIF TABLES panel on the project's CIF (archive.cif there too, so that it is not offered to be made):
  // the option chosen, its dialog answered, and the panel left.
  const auto tables = [&](const std::string& option, const std::string& dialog, const std::string& typed) {
    return start + "menu Publish > CIF TABLES\nwait \"CIF TABLES Control Panel\"\ntoggle \"" + option +
           "\"\npress &OK\nwait \"" + dialog + "\"\ntype text 1 " + typed +
           "\npress &OK\nwait \"CIF TABLES Control Panel\"\ntoggle Quit\npress &OK\n" + end;
  };
  const struct {
    const char* what;
    bool reflections;  // the project has its sucrose.hkl
    std::string script;
    std::string said;
    std::vector<std::string> cifs = {};  // files made from the published CIF
  } rows[] = {
      {"the start of a project without its reflection file", false, start + "close\n",
       "Orvex Message\nNo reflection file found: neither sucrose.hkl nor any other .hkl file to work with is in " +
           project.string()},
      {"Data > HKL STATS without the reflection file", false, start + "menu Data > HKL STATS\nsettle 10000\n" + end,
       "Orvex File Check\nThis program requires the file sucrose.hkl, which is missing."},
      {"Data > Area Detectors > Import KappaCCD CIF without import.cif", false,
       start + "menu Data > Area Detectors > Import KappaCCD CIF\nsettle 20000\n" + end,
       "Orvex Message\nFile does not exist: there is no import.cif in " + project.string()},
      {"Model > PRELIM > E-Statistics", true, start + "menu Model > PRELIM > E-Statistics\nsettle 60000\n" + end,
       "119065 reflections read from file sucrose.hkl"},
      {"Data > EXPORT Refln > XD File", true,
       start + "menu Data > EXPORT Refln > XD File\nwait \"XD Reflection File\"\ntype text 1 SUC\npress &OK\n" +
           "wait-idle\n" + end,
       "Orvex Message\n119065 reflections written to file xd.hkl"},
      {"Solve > KOB-92 > GUI Control without the reflection file", false,
       start + "menu Solve > KOB-92 > GUI Control\nwait \"KOB92 Control Panel\"\npress &OK\nsettle 10000\n" + end,
       "Orvex Message\nNo reflection file found: there is no sucrose.hkl in " + project.string()},
      {"Solve > KOB-92 > GUI Control with a reflection file typed that is not there", true,
       start + "menu Solve > KOB-92 > GUI Control\nwait \"KOB92 Control Panel\"\n" +
           "type after \"Reflection file :\" nosuch.hkl\npress &OK\nsettle 10000\n" + end,
       "Orvex Message\nNo reflection file found: there is no nosuch.hkl in " + project.string()},
      {"Publish > CIF TABLES on a CIF that is not there",
       false,
       tables("Crystal/atom tables from .CIF", "Crystal Data & Atoms Tables", "nosuch.cif"),
       "Orvex Message\nCannot open file nosuch.cif: there is no nosuch.cif in " + project.string(),
       {"sucrose.cif", "archive.cif"}},
      {"Publish > CIF TABLES with no name of the .fcf file",
       false,
       tables("Structure factor tables from .FCF", "Structure Factor Tables", "\"\""),
       "Orvex Message\nCannot open file: no name is given for the .fcf file of the structure factors",
       {"sucrose.cif", "archive.cif"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(project);
    write(project / "sucrose.ins", read_file(examples / "sucrose.ins"));
    if (row.reflections) write(project / "sucrose.hkl", read_file(examples / "sucrose.hkl"));
    for (const std::string& cif : row.cifs) write(project / cif, read_file(published));
    const fs::path script = root_ / "script.txt";
    write(script, row.script);
    set("ORVEX_DRIVER_SCRIPT", script.string());
    run({(project / "sucrose.ins").string()});
    EXPECT_NE(output_.find(row.said), std::string::npos) << output_;
    EXPECT_EQ(output_.find("the file ,"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("SUCROSE.HKL"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("XD.HKL"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("Cannot open file \n"), std::string::npos) << output_;
    // The chooser comes back after each OK on a name that is not there: three times at most under the driver.
    std::size_t comebacks = 0;
    for (std::size_t at = output_.find("File does not exist"); at != std::string::npos;
         at = output_.find("File does not exist", at + 1))
      ++comebacks;
    EXPECT_LE(comebacks, 3u) << output_;
  }
}

// Where a start or a run cannot go on, as headless orvex32 prints it on copies of the example project: an
// instruction file that the user may not read is named with the reason, where the start said "No suitable
// files"; a driven AUTO-START on a reflection file it refuses ends with it, status 1, where the driver waited
// five minutes and ended with status 3; a refusal made of words that follow a file's name elsewhere begins
// its box with a capital.
TEST_F(Orvex32, AStartOrARunThatCannotGoOnSaysWhyAndEnds) {
  const fs::path examples = fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose";
  const fs::path project = root_ / "data";
  const std::string close = "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\nclose\n";
  std::string text_lines;
  for (int line = 1; line <= 30; ++line) text_lines += "a line of text, no reflection (" + std::to_string(line) + ")\n";
  std::string ins = read_file(examples / "sucrose.ins");
  const struct {
    const char* what;
    std::string ins, hkl;
    bool unreadable_ins;
    std::string script;
    int status;
    std::vector<std::string> said;
    std::string unsaid;
  } rows[] = {
      {"the start of a project whose sucrose.ins the user may not read",
       ins,
       read_file(examples / "sucrose.hkl"),
       true,
       close,
       0,
       {"Orvex Message\nsucrose.ins cannot be read (Permission denied)\n"},
       "No suitable files"},
      {"a driven AUTO-START whose reflection file it refuses",
       ins,
       text_lines,
       false,
       read_file(examples / ".." / "autostart.driver"),
       1,
       {"Orvex Message\nLines 1 to 20 of sucrose.hkl are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of "
        "another layout and was not read\n",
        "wait Structure Data for *: the command ended without it, in failure (AUTO-START stopped at its E "
        "statistics)\n"},
       "no window 'Structure Data for *' appeared"},
      {"the start of a project whose CELL card gives a wavelength of 11 A",
       std::string(ins).replace(ins.find("CELL  0.71073"), 13, "CELL  11.0"),
       read_file(examples / "sucrose.hkl"),
       false,
       close,
       0,
       {"Orvex Message\nThe wavelength 11 A on the CELL card of sucrose.ins (line 9) is beyond 10 A\n"},
       "the wavelength"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(project);
    write(project / "sucrose.ins", row.ins);
    write(project / "sucrose.hkl", row.hkl);
    write(root_ / "script.txt", row.script);
    set("ORVEX_DRIVER_SCRIPT", (root_ / "script.txt").string());
    starter_.clear();
    if (row.unreadable_ins) {
      fs::permissions(project / "sucrose.ins", fs::perms::none);
      // The superuser reads every file: the start is then a user's, through setpriv, in folders given to it.
      if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) {
          ADD_FAILURE() << "no setpriv to start orvex32 as another user";
          continue;
        }
        for (fs::path p = root_; p != p.root_path(); p = p.parent_path())
          fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(root_))
          (void)::chown(entry.path().c_str(), 65534, 65534);
        (void)::chown(root_.c_str(), 65534, 65534);
        starter_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      }
    }
    const int status = run({(project / "sucrose.ins").string()});
    EXPECT_EQ(status, row.status) << output_;
    for (const std::string& said : row.said) EXPECT_NE(output_.find(said), std::string::npos) << said << output_;
    EXPECT_EQ(output_.find(row.unsaid), std::string::npos) << output_;
  }
  starter_.clear();
}

// Data > EXPORT Refln > XD File on a project opened the way orvex32 opens one (its file on the command line):
// the current reflection file is then held as a full path, which the export must take as it is.
TEST_F(Orvex32, TheXdExportOfItsMenuWritesTheProjectsReflections) {
  const fs::path project = root_ / "data";
  write(project / "sucrose.ins", read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins"));
  write(project / "sucrose.hkl",
        "   1   0   0  100.00    2.00   1\n   0   1   1   50.00    1.50   2\n"
        "   2   0   0   25.00    1.00   3\n   0   0   0    0.00    0.00   0\n");
  const fs::path script = root_ / "script.txt";
  write(script,
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n"
        "menu Data > EXPORT Refln > XD File\n"
        "wait \"XD Reflection File\"\n"
        "type text 1 AB12\n"
        "press &OK\n"
        "wait-idle\n"
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n"
        "close\n");
  set("ORVEX_DRIVER_SCRIPT", script.string());
  EXPECT_EQ(run({(project / "sucrose.ins").string()}), 0) << output_;
  EXPECT_NE(output_.find("Orvex Message\n     3 reflections written to file xd.hkl"), std::string::npos) << output_;
  const std::string xd = read_file(project / "xd.hkl");
  EXPECT_EQ(xd.rfind("AB12" + std::string(20, ' ') + "F^2  NDAT  7\n", 0), 0u) << xd;
  EXPECT_NE(xd.find("\n    1    0    0 1      100.00        2.00   0.040\n"), std::string::npos) << xd;
}

// Two orvex32 of one user open at once: a program that one of them starts talks to that one only. Each
// project holds the work file map.bin, which the message "SEARCH FINISHED" (the peak-search program's
// announcement) deletes from the project of the orvex32 that receives it; the second one's user menu item
// sends it.
TEST_F(Orvex32, MessagesOfAProgramReachTheOrvex32ThatStartedIt) {
  const std::string ins = read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins");
  struct Instance {
    fs::path project, home, script, output;
  };
  auto instance = [&](const std::string& name, const std::string& script) {
    Instance i{root_ / name, root_ / (name + "-home"), root_ / (name + ".driver"), root_ / (name + ".out")};
    write(i.project / "sucrose.ins", ins);
    write(i.project / "map.bin", "work file");
    fs::create_directories(i.home);
    write(i.script, script);
    return i;
  };
  const std::string caption = "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";
  const Instance first = instance("first", caption + "pause 9000\nclose\n");
  const Instance second = instance("second", caption + "pause 1500\nmenu Announce\npause 3000\nclose\n");
  write(second.home / "orvex.ini", std::string("[UserMenus]\nUserMenuItem=MENU=Model    TAG=Announce EXE=") +
                                       ORVEX_SEND_PROGRAM + " ARGS=ORVEXMAIN \"SEARCH FINISHED\"\n");
  auto start = [](const Instance& i) {
    syskit::Command command("/usr/bin/env", {"ORVEXDIR=" + i.home.string(), "ORVEX_DRIVER_SCRIPT=" + i.script.string(),
                                             ORVEX32_PROGRAM, (i.project / "sucrose.ins").string()});
    command.output_file = i.output;
    command.error_to_output = true;
    return syskit::start_process(command);
  };
  syskit::Process a = start(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first one takes the shared address
  syskit::Process b = start(second);
  EXPECT_EQ(b.wait().code, 0) << read_file(second.output);
  EXPECT_EQ(a.wait().code, 0) << read_file(first.output);
  EXPECT_FALSE(fs::exists(second.project / "map.bin")) << read_file(second.output);
  EXPECT_EQ(read_file(first.project / "map.bin"), "work file");
}

// A program started alone (hkl from a shell reporting the space group it chose) addresses the user's orvex32
// on a screen. A run that nobody watches is not that one: the message would open a window there after its
// job (a space group to confirm) that nobody answers, and the run would never end.
TEST_F(Orvex32, AnUnwatchedRunTakesNoMessageOfAProgramStartedAlone) {
  write(root_ / "sucrose" / "sucrose.ins",
        read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins"));
  write(root_ / "script.txt", "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\npause 4000\nclose\n");
  set("ORVEX_DRIVER_SCRIPT", (root_ / "script.txt").string());
  syskit::Command command(ORVEX32_PROGRAM, {(root_ / "sucrose" / "sucrose.ins").string()});
  command.output_file = root_ / "output.txt";
  command.error_to_output = true;
  syskit::Process run = syskit::start_process(command);
  // Its main window listens once it is shown.
  const fs::path own = root_ / "run" / "orvex" / ("orvex32-" + std::to_string(run.pid())) / "ORVEXMAIN";
  for (int i = 0; i < 3000 && !fs::exists(own); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(own)) << read_file(root_ / "output.txt");
  syskit::Command send("/usr/bin/env",
                       {"-u", "ORVEX_MESSAGE_SCOPE", ORVEX_SEND_PROGRAM, "ORVEXMAIN", "UPDATE_SPACE_GROUP P 21/c"});
  send.output_file = root_ / "sent.txt";
  send.error_to_output = true;
  EXPECT_EQ(syskit::run_process(send).code, 1) << read_file(root_ / "sent.txt");
  EXPECT_EQ(read_file(root_ / "sent.txt"), "no reply\n");
  std::optional<syskit::ExitStatus> status;
  for (int i = 0; i < 6000 && !(status = run.poll()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!status) run.kill(SIGKILL);
  output_ = read_file(root_ / "output.txt");
  ASSERT_TRUE(status) << "still running after a minute:\n" << output_;
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(output_.find("Do you really wish to quit Orvex ?"), std::string::npos) << output_;
}

// Refine > SHELXL-97 with no SHELXL in the programs folder: the advice where to get it, and not the panel,
// which would write its cards into the instruction file; the project is byte for byte what a start and an
// end alone leave, and the program ends cleanly when the driver does.
TEST_F(Orvex32, WithoutShelxlTheRefineItemAdvisesAndWritesNothing) {
  const fs::path project = root_ / "data";
  write(project / "sucrose.ins", read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.ins"));
  write(project / "sucrose.hkl", read_file(fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "sucrose" / "sucrose.hkl"));
  const fs::path script = root_ / "script.txt";
  const std::string start = "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";
  write(script, start + "pause 300\nexit 0\n");
  set("ORVEX_DRIVER_SCRIPT", script.string());
  ASSERT_EQ(run({(project / "sucrose.ins").string()}), 0) << output_;
  const auto after_start = folder_contents(project);

  write(script, start +
                    "menu Refine > SHELXL-97\n"
                    "wait \"SHELX Programs\"\n"
                    "press \"&Close\"\n"
                    "pause 300\n"
                    "exit 0\n");
  EXPECT_EQ(run({(project / "sucrose.ins").string()}), 0) << output_;
  EXPECT_EQ(output_.find("SHELXL-97 Refinement"), std::string::npos) << output_;
  EXPECT_EQ(folder_contents(project), after_start);
  EXPECT_FALSE(fs::exists(project / "backup"));
}

// The suite's main job as scripts/run and the README run it: the repository's driver script on a copy of
// the example project, headless; the program ends after the run with the structure solved.
TEST_F(Orvex32, TheAutostartDriverSolvesTheExampleProjectAndEnds) {
  const fs::path project = root_ / "sucrose";
  const fs::path example = fs::path(ORVEX_TEST_DIR) / ".." / "examples";
  for (const char* file : {"sucrose.ins", "sucrose.hkl", "struct.cif"}) {
    fs::create_directories(project);
    fs::copy_file(example / "sucrose" / file, project / file);
  }
  set("ORVEX_DRIVER_SCRIPT", (example / "autostart.driver").string());
  set("DISPLAY", std::nullopt);
  set("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_EQ(run({(project / "sucrose.ins").string()}), 0) << output_;
  EXPECT_NE(output_.find("  --->>> Selected space group = P 21"), std::string::npos) << output_;
  const std::string log = read_file(project / "orvex.log");
  const std::string result = "--->>> AUTO-START result: " + (project / "sucrose.res").string();
  EXPECT_NE(log.find(result), std::string::npos) << log;
  // C12 H22 O11: 23 atoms besides the hydrogen atoms, all found, and nothing said after them.
  EXPECT_NE(log.find(": 23 of 23 atoms found\n"), std::string::npos) << log;
  EXPECT_NE(read_file(project / "sucrose.ins").find("TREF"), std::string::npos);
  EXPECT_TRUE(fs::exists(project / "sucrose.pdb"));
  // The model file waits for a viewer (there was no screen to start one on), or the viewer is missing.
  EXPECT_TRUE(output_.find(" Model file for the viewer: " + (project / "sucrose.pdb").string()) != std::string::npos ||
              output_.find("Cannot find MODELDRAW executable") != std::string::npos)
      << output_;
}

}  // namespace
