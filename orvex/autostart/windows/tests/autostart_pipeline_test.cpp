// AUTO-START's steps before the solution on projects a step away from the plain one, run as the user runs it
// from the Model menu: the reflections written in other axes with the HKLF card that takes them to the
// model's (a permutation of determinant -1, one of +1, a matrix of halves with the empty places between the
// model's lattice points in the file), a P 21 21 21 crystal at Cu K-alpha made from the published sucrose
// molecule, Z cards that the volume cannot hold, a project without its instruction file, one whose reflection
// file is spelled in capitals, and wavelengths beyond the suite's bounds or too long for the data. The
// solution is judged by the test helpers' matcher against the published (or computed) atoms, allowing the
// origin shifts of the group, and the raw reflection file by its bytes before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assign_project_fixture.hpp"
#include "computed_data.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/autostart/autostart.hpp"
#include "orvex/autostart/install.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class AutostartPipeline : public assign_test::AssignProject {
 protected:
  void SetUp() override {
    AssignProject::SetUp();
    saved_steps_ = autostart_steps();
    saved_viewer_ = EXTERNAL_PROGRAM_TABLE[program_slot::RasMol];
    saved_cwd_ = fs::current_path();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    install_autostart();
    AutostartSteps& steps = autostart_steps();
    steps.pause = [](double) {};
    const auto estats = steps.estats;
    steps.estats = [estats](int silent, int& ierr) {
      if (gui::OutputWindow* w = gui::default_output_window()) w->set_maximum_lines(0);
      estats(silent, ierr);
    };
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = ORVEX_RECORD_ARGS_PROGRAM;
  }
  void TearDown() override {
    run_command([] {});  // the failure a run noted goes with the next command, as in the program
    gui::driver().clear();
    (void)gui::driver().take_errors();
    close_windows();
    autostart_steps() = saved_steps_;
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = saved_viewer_;
    for (const char* label : {"RUN_AUTOSTART", "RUN_MODELDRAW", "RUN_BABEL", "ABOUTORVEX"})
      set_menu_routine(label, nullptr);
    fs::current_path(saved_cwd_);
    AssignProject::TearDown();
  }
  static void close_windows() {
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL.output_window_handle = 0;
  }

  // A project of `files` (name, text) in a folder of its own.
  fs::path project(const std::string& folder_name, const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path folder = folder_ / folder_name;
    fs::create_directories(folder);
    for (const auto& [file, text] : files) std::ofstream(folder / file, std::ios::binary) << text;
    PROJECT_STATE.structure_folder = folder.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    fs::current_path(folder);
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
    return folder;
  }

  // The run, with the crystal-data sheet accepted as a user fills it in; `sheet` false where the run must
  // stop before the sheet. The output window's lines.
  std::vector<std::string> run(const char* formula, bool sheet = true) {
    auto& d = gui::driver();
    if (sheet) {
      d.wait_for("Structure Data for *", 120000);
      d.type_after("Chemical formula :", formula);
      d.type_after("Colour :", "colourless");
      d.type_after("Crystal morphology :", "block");
      d.type_after("Crystal size (mm) :", "0.30 0.20 0.10");
      d.press("&OK");
    }
    boxes_.clear();
    // As the menu runs it: a command, whose failure a script waiting on it hears until the next command.
    run_command(RUN_AUTOSTART);
    const auto errors = d.take_errors();
    if (sheet) {
      EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    }
    d.clear();
    gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
    std::vector<std::string> lines = w ? w->lines() : std::vector<std::string>{};
    close_windows();
    return lines;
  }

  static std::string all(const std::vector<std::string>& lines) { return assign_test::joined(lines); }

  // The published atoms found among the atoms of the result, allowing the group's origin shifts.
  static double found(const fs::path& answer, const fs::path& res) {
    match_test::Structure published = match_test::read_res(answer);
    std::erase_if(published.atoms, [](const match_test::Atom& a) { return a.part != 0; });
    std::vector<std::array<double, 3>> atoms;
    for (const match_test::Atom& a : match_test::read_res(res).atoms)
      if (std::toupper(static_cast<unsigned char>(a.name[0])) != 'Q') atoms.push_back({a.x[0], a.x[1], a.x[2]});
    return match_test::matched_fraction(published, atoms);
  }

  // The result line's "N of M atoms found".
  static std::pair<int, int> counted(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      std::smatch m;
      if (l.rfind(" --->>> AUTO-START result: ", 0) == 0 &&
          std::regex_search(l, m, std::regex(R"(: (\d+) of (\d+) atoms found$)")))
        return {std::stoi(m[1]), std::stoi(m[2])};
    }
    return {0, 0};
  }

 private:
  AutostartSteps saved_steps_;
  std::string saved_viewer_;
  fs::path saved_cwd_;
};

// The instruction file a user has before the space group is known: the published cell, Z and contents, no
// symmetry, and the HKLF card given.
std::string plain_instructions(const std::string& name, const std::string& hklf) {
  std::ifstream res(orvex_test::structure_file(name, "res"));
  std::string ins = "TITL " + name + "\n";
  for (std::string line; std::getline(res, line);)
    for (const char* card : {"CELL", "ZERR", "SFAC", "UNIT"})
      if (line.rfind(card, 0) == 0) ins += line + "\n";
  return ins + "LATT -1\n" + hklf + "\nEND\n";
}

// The records of a reflection file with their indices taken through P (new = P h); with `between`, a record
// with I about 0 at h + 1 after each, as integration in a cell doubled along a writes the places between.
std::string rewritten(const std::string& text, const std::array<std::array<int, 3>, 3>& p, bool between) {
  std::istringstream in(text);
  std::string out;
  bool ended = false;
  for (std::string line; std::getline(in, line);) {
    if (ended || line.size() < 12) {
      out += line + "\n";
      continue;
    }
    const int x[3] = {std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4))};
    ended = !x[0] && !x[1] && !x[2];
    int y[3];
    for (int i = 0; i < 3; ++i) y[i] = p[i][0] * x[0] + p[i][1] * x[1] + p[i][2] * x[2];
    char index[40];
    std::snprintf(index, sizeof index, "%4d%4d%4d", y[0], y[1], y[2]);
    out += index + line.substr(12) + "\n";
    if (between && !ended && (x[0] * 7 + x[1] * 3 + x[2]) % 4 == 0) {
      std::snprintf(index, sizeof index, "%4d%4d%4d%8.2f%8.2f", y[0] + 1, y[1], y[2], 0.3, 1.0);
      out += std::string(index) + "\n";
    }
  }
  return out;
}

struct Axes {
  const char* what;
  std::array<std::array<int, 3>, 3> p;  // file indices = P (model indices)
  bool between;
  const char* card;  // HKLF 4 1 and P's inverse, row by row
};
const Axes axes[] = {
    {"k, h, l (det -1)", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, false, "HKLF 4 1 0 1 0 1 0 0 0 0 1"},
    {"l, h, k (det +1)", {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, false, "HKLF 4 1 0 1 0 0 0 1 1 0 0"},
    {"2h, k, l with the places between", {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, true, "HKLF 4 1 0.5 0 0 0 1 0 0 0 1"},
};

// The published crystals with their reflections in other axes and the card that takes them to the model's:
// the same group and the same atoms as the file read as it stands, the card kept as given in every file the
// run writes, the raw file byte for byte.
TEST_F(AutostartPipeline, ReflectionsInOtherAxesAreReadThroughTheHklfCard) {
  struct Crystal {
    const char* name;
    const char* group;
    const char* formula;
    int sites;
  };
  for (const Crystal& c : {Crystal{"sucrose", "P 21", "C12 H22 O11", 23}, Crystal{"alert", "P -1", "C22 H23 N", 23}}) {
    const std::string published = orvex_test::read_file(orvex_test::structure_file(c.name, "hkl"));
    for (const Axes& a : axes) {
      SCOPED_TRACE(std::string(c.name) + ": " + a.what);
      const std::string hkl = rewritten(published, a.p, a.between);
      const fs::path folder = project(
          std::string(c.name) + "-" + std::to_string(&a - axes), c.name,
          {{std::string(c.name) + ".ins", plain_instructions(c.name, a.card)}, {std::string(c.name) + ".hkl", hkl}});
      const auto lines = run(c.formula);
      EXPECT_EQ(CRYSTAL_INFO.space_group, c.group);
      EXPECT_EQ(orvex_test::read_file(folder / (std::string(c.name) + ".hkl")), hkl);
      for (const char* written : {".ins", ".res"}) {
        const InstructionHklfReading card = hklf_card_of_file(folder / (std::string(c.name) + written));
        EXPECT_EQ(card.card.card, a.card) << written;
      }
      EXPECT_EQ(hklf_card_of_file(folder / "shelxs.ins").card.card, a.card);
      const fs::path res = folder / (std::string(c.name) + ".res");
      ASSERT_TRUE(fs::exists(res)) << all(lines);
      EXPECT_GE(found(orvex_test::structure_file(c.name, "res"), res), 0.95) << all(lines);
      EXPECT_EQ(counted(lines), (std::pair{c.sites, c.sites})) << all(lines);
      EXPECT_EQ(all(lines).find("records of " + std::string(c.name) + ".hkl (mean I/sigma(I) 0.3) fall between") !=
                    std::string::npos,
                a.between)
          << all(lines);
    }
  }
}

// A P 21 21 21 crystal of the published sucrose molecule, measured at Cu K-alpha, its file written k, h, l: read
// through the card, the structure on the published axes; read past it, b and a would be exchanged.
TEST_F(AutostartPipeline, AP212121CrystalAtCopperReadThroughItsCard) {
  const match_test::Structure sucrose = match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  const xtalmath::UnitCell published(sucrose.cell[0], sucrose.cell[1], sucrose.cell[2], sucrose.cell[3],
                                     sucrose.cell[4], sucrose.cell[5]);
  std::vector<computed_data::Atom> molecule;
  for (const match_test::Atom& a : sucrose.atoms) {
    const std::array<double, 3> f{a.x[0], a.x[1], a.x[2]};
    const std::array<double, 3> x = published.orthogonalisation(xtalmath::Axes::a_along_x) * f;
    std::string element;
    for (const char ch : a.name)
      if (std::isalpha(static_cast<unsigned char>(ch)))
        element += ch;
      else
        break;
    molecule.push_back({a.name, element, x, 0.03});
  }
  computed_data::Model model;
  try {
    model = computed_data::place_molecule("sucrose in P 21 21 21", "P 21 21 21",
                                          computed_data::UnitCell(9.81, 11.62, 16.24, 90, 90, 90), molecule, 2.9, 4);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  model.wavelength = 1.54184;
  computed_data::DataOptions data;
  data.theta_max = 67.0;
  data.indices = computed_data::Indices::full_sphere;
  data.noise = computed_data::Noise::counting;
  data.mean_isigma = 20;
  const fs::path folder = project("p212121", "sucr", {});
  computed_data::write_hkl(folder / "computed.hkl", computed_data::compute(model, data));
  computed_data::write_text(folder / "answer.res", computed_data::res_text(model));
  const std::string hkl = rewritten(orvex_test::read_file(folder / "computed.hkl"), axes[0].p, false);
  fs::remove(folder / "computed.hkl");
  std::ofstream(folder / "sucr.hkl") << hkl;
  std::ostringstream ins;
  ins << "TITL sucr\nCELL 1.54184 9.81 11.62 16.24 90 90 90\nZERR 4 0.001 0.001 0.001 0 0 0\nLATT -1\n"
      << "SFAC C H O\nUNIT 48 88 44\n"
      << axes[0].card << "\nEND\n";
  std::ofstream(folder / "sucr.ins") << ins.str();
  const auto lines = run("C12 H22 O11");
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21 21 21");
  ASSERT_TRUE(fs::exists(folder / "sucr.res")) << all(lines);
  EXPECT_GE(found(folder / "answer.res", folder / "sucr.res"), 0.95) << all(lines);
  EXPECT_EQ(counted(lines), (std::pair{23, 23})) << all(lines);
  EXPECT_EQ(orvex_test::read_file(folder / "sucr.hkl"), hkl);
}

// Z cards that agree on a Z the volume cannot hold (sucrose with Z 4: 7.7 A^3 an atom) are mended, in words;
// a volume that holds no Z of the group stops the run.
TEST_F(AutostartPipeline, AZTheVolumeCannotHoldIsMendedInWords) {
  std::string ins = plain_instructions("sucrose", "HKLF 4");
  ins.replace(ins.find("ZERR    2.000"), 13, "ZERR    4.000");
  ins.replace(ins.find("UNIT 24 44 22"), 13, "UNIT 48 88 44");
  const fs::path folder = project("z4", "sucrose",
                                  {{"sucrose.ins", ins},
                                   {"sucrose.hkl", orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"))},
                                   {"struct.cif", "data_sucrose\n_chemical_formula_sum 'C12 H22 O11'\n"}});
  const auto lines = run("C12 H22 O11");
  EXPECT_NE(all(lines).find("holds 7.7 A^3 per non-hydrogen atom with Z = 4 (about 18 is usual), which no crystal of "
                            "this formula has (its atoms take at least 10.0 A^3 each); P 21 holds Z = 2, 4, 6, 8 ...: "
                            "Z = 2 is taken, with the cell contents 2 times the formula"),
            std::string::npos)
      << all(lines);
  EXPECT_EQ(counted(lines), (std::pair{23, 23})) << all(lines);
  EXPECT_NE(orvex_test::read_file(folder / "sucrose.ins").find("\nUNIT  24   44   22\n"), std::string::npos);
}

// Without sucrose.ins: the cell of struct.cif (the published one) is taken and said; without a cell there
// either, the run stops before its job, naming sucrose.ins and what writes it, with nothing written.
TEST_F(AutostartPipeline, WithoutTheInstructionFileTheCellOfTheCrystalDataCifOrNone) {
  const std::string hkl = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  const std::string cif = "data_sucrose\n_chemical_formula_sum 'C12 H22 O11'\n";
  {
    const fs::path folder = project("none", "sucrose", {{"sucrose.hkl", hkl}, {"struct.cif", cif}});
    run("C12 H22 O11", false);
    // Before its job, the run has no window: what it says goes to the command's failure, which a script
    // waiting on the run hears.
    EXPECT_NE(command_failure().find("There is no sucrose.ins, whose CELL card gives the cell that AUTO-START starts "
                                     "from, and neither struct.cif nor dreduc.cif gives one (_cell_length_a ... "
                                     "_cell_angle_gamma): write sucrose.ins with Model > PRELIM > Initialise Files"),
              std::string::npos)
        << command_failure();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"struct.cif", "sucrose.hkl"}));
  }
  const fs::path folder =
      project("cif", "sucrose",
              {{"sucrose.hkl", hkl},
               {"struct.cif", cif + "_cell_length_a 7.716(3)\n_cell_length_b 8.664(2)\n_cell_length_c 10.812(4)\n"
                                    "_cell_angle_alpha 90\n_cell_angle_beta 102.982(9)\n_cell_angle_gamma 90\n"
                                    "_diffrn_radiation_wavelength 0.71073\n"}});
  const auto lines = run("C12 H22 O11");
  EXPECT_NE(all(lines).find(" --->>> There is no sucrose.ins: the cell is taken from struct.cif (a 7.716, b 8.664, "
                            "c 10.812 A, alpha 90.00, beta 102.98, gamma 90.00), the wavelength 0.71073 A from "
                            "struct.cif; the crystal-data step writes sucrose.ins"),
            std::string::npos)
      << all(lines);
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21");
  ASSERT_TRUE(fs::exists(folder / "sucrose.res"));
  EXPECT_GE(found(orvex_test::structure_file("sucrose", "res"), folder / "sucrose.res"), 0.95);
  EXPECT_EQ(counted(lines), (std::pair{23, 23})) << all(lines);
  EXPECT_NE(orvex_test::read_file(folder / "sucrose.ins")
                .find("CELL   0.71073   7.7160   8.6640  10.8120  90.000 "
                      "102.982  90.000"),
            std::string::npos);
}

// The project's reflection file spelled in capitals is the one taken, and the run says so.
TEST_F(AutostartPipeline, AReflectionFileSpelledOtherwiseIsTakenAndNamed) {
  const std::string hkl = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  const fs::path folder =
      project("caps", "sucrose", {{"sucrose.ins", plain_instructions("sucrose", "HKLF 4")}, {"SUCROSE.HKL", hkl}});
  const auto lines = run("C12 H22 O11");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " --->>> Reflection file SUCROSE.HKL: there is no sucrose.hkl, and the project's file is taken "
                      "as SUCROSE.HKL spells it"),
            lines.end())
      << all(lines);
  EXPECT_EQ(counted(lines), (std::pair{23, 23})) << all(lines);
  EXPECT_EQ(orvex_test::read_file(folder / "SUCROSE.HKL"), hkl);
  EXPECT_FALSE(fs::exists(folder / "sucrose.hkl"));
}

// A wavelength below the suite's bound, or too long for a reflection of the data, stops the run at its first
// step, in words naming the file and line, once, and before any file is rewritten.
TEST_F(AutostartPipeline, AWavelengthNoneOfTheSuiteTakesStopsTheRunBeforeAnythingIsRewritten) {
  const std::string hkl = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  struct Case {
    const char* wavelength;
    const char* said;
  } cases[] = {
      {"0.0101", "The wavelength 0.0101 A on the CELL card of sucrose.ins (line 2) is below 0.03 A"},
      {"0.0299", "The wavelength 0.0299 A on the CELL card of sucrose.ins (line 2) is below 0.03 A"},
      {"2.5",
       "less than half the wavelength 2.5 A of the CELL card, sucrose.ins, line 2): the wavelength is too "
       "long for these data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wavelength);
    std::string ins = plain_instructions("sucrose", "HKLF 4");
    ins.replace(ins.find("0.71073"), 7, c.wavelength);
    const fs::path folder =
        project(std::string("wl") + c.wavelength, "sucrose", {{"sucrose.ins", ins}, {"sucrose.hkl", hkl}});
    reset_model_file_notices();
    run("C12 H22 O11", false);
    EXPECT_EQ(orvex_test::read_file(folder / "sucrose.ins"), ins);
    EXPECT_EQ(orvex_test::read_file(folder / "sucrose.hkl"), hkl);
    EXPECT_FALSE(fs::exists(folder / "shelxs.ins"));
    EXPECT_FALSE(fs::exists(folder / "sucrose001.ins"));
    int told = 0;
    for (const auto& box : boxes_) told += box.text.find(c.said) != std::string::npos;
    EXPECT_EQ(told, 1) << boxes_;
  }
}

}  // namespace
}  // namespace orvex
