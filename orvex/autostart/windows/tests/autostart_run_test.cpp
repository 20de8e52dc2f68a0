// AUTO-START as the user runs it from the Model menu, on projects of published structures that hold
// nothing but the cell, the scattering types and the reflections: the crystal-data sheet is filled in
// through the window engine's driver, everything else runs by itself. The solution is checked against
// the published atoms by the test helpers' own matcher, not by the solver's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assign_project_fixture.hpp"
#include "gui/driver.hpp"
#include "import_files.hpp"
#include "cad4_data.hpp"
#include "computed_data.hpp"
#include "gui/output_window.hpp"
#include "orvex/autostart/autostart.hpp"
#include "orvex/autostart/install.hpp"
#include "orvex/autostart/solution_check.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

struct Published {
  const char* name;
  const char* group;    // the published space group, as the assignment names it
  const char* formula;  // for the crystal-data sheet
  const char* method;   // the solution method the new instruction file asks for
};
// p21c holds gallium and aluminium, so its instruction file asks for the Patterson method, which places the
// heavy atoms; the direct methods that follow place the rest.
const Published structures[] = {
    {"sucrose", "P 21", "C12 H22 O11", "TREF  50"},
    {"alert", "P -1", "C22 H23 N", "TREF  50"},
    {"p21c", "P 21/c", "C34 H24 Al F36 Ga O4", "PATT"},
};

// Crystals computed from a model with known atoms (tools/computed_data), each a case the card of the
// crystal-data sheet alone does not settle here: a P -1 crystal of a molecule of 20 light atoms whose right
// phase set needs more than the 50 trials of "TREF  50"; an Fe salt in R -3 c with the Fe atom on the -3
// site, whose Patterson run places the Fe atom and few others; and 1-chloro-4-nitrobenzene in P 31c, whose
// chlorine atom lifts the E-map's RE of the right phase set above that of a convincing light-atom E-map,
// so that the result stands because the second run reaches the same structure.
struct Computed {
  const char* name;
  const char* group;    // as the assignment names it
  const char* formula;  // for the crystal-data sheet
  const char* method;
  computed_data::Model (*model)();
  double d_min;
};

computed_data::Model chain_p1() {
  computed_data::MoleculeOptions molecule;
  molecule.kind = computed_data::MoleculeKind::chain;
  molecule.heavy_atoms = 20;
  molecule.hydrogen = false;
  molecule.seed = 5;
  computed_data::PlacementOptions placement;
  placement.group = "P -1";
  const double edge = std::cbrt(17.0 * 20 * 2);  // 17 A^3 an atom
  placement.cell = xtalmath::UnitCell(0.9 * edge, edge, 1.1 * edge, 80, 85, 75);
  placement.wavelength = 0.71073;
  placement.grow_c = true;
  return computed_data::make_structure(molecule, placement, "chain");
}

computed_data::Model fe_salt_r3c() {
  computed_data::Model m;
  m.title = "fe salt";
  m.group = "R -3 c:H";
  m.cell = xtalmath::UnitCell(10.2, 10.2, 31.0, 90, 90, 120);
  m.atoms = {{"Fe1", "Fe", {0, 0, 0}, 0.02},
             {"N1", "N", {0.396581, 0.236089, 0.999041}, 0.03},
             // 2.32 A from its image across the two-fold axis (two bonds apart); at 1.78 A, where no two atoms
             // stand, it was no atom of a crystal.
             {"O2", "O", {0.93267, 0.631761, 0.380552}, 0.03},
             {"C3", "C", {0.534414, 0.229577, 0.443453}, 0.03},
             {"C4", "C", {0.430699, 0.457205, 0.913962}, 0.03}};
  return m;
}

const Computed computed[] = {
    {"chain", "P -1", "C17 N O2", "TREF  50", chain_p1, 0.84},
    {"fesalt", "R -3 c", "C12 Fe N6 O6", "PATT", fe_salt_r3c, 0.8},
    {"clbenz", "P 3 1 c", "C6 H4 Cl N O2", "TREF  50", computed_data::chloronitrobenzene_p31c, 0.8},
};

const std::vector<std::string_view> titles = {AUTOSTART_ESTATS, AUTOSTART_LATTICE, AUTOSTART_LEPAGE, AUTOSTART_ASSIGN,
                                              AUTOSTART_SHELXS};

// The space-group tests' project frame (the space-group, frequency and element tables loaded, the
// project state put back), with the run's own modules installed.
class AutostartRun : public assign_test::AssignProject {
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
    steps.pause = [](double) {};  // the pauses for a reader are not what is tested
    // The whole run's output stays in its window: the window keeps all of it, not the last 1000 lines.
    const auto estats = steps.estats;
    steps.estats = [estats](int silent, int& ierr) {
      if (gui::OutputWindow* w = gui::default_output_window()) w->set_maximum_lines(0);
      estats(silent, ierr);
    };
    // The viewer: a program that records its start; without a display it is not started.
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = ORVEX_RECORD_ARGS_PROGRAM;
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL.output_window_handle = 0;
    autostart_steps() = saved_steps_;
    EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = saved_viewer_;
    for (const char* label : {"RUN_AUTOSTART", "RUN_MODELDRAW", "RUN_BABEL", "ABOUTORVEX"})
      set_menu_routine(label, nullptr);
    fs::current_path(saved_cwd_);
    AssignProject::TearDown();
  }

  // A new project of the structure: an instruction file of CELL, ZERR, LATT -1, SFAC and UNIT taken from
  // the published result, and the published reflections.
  fs::path project(const Published& p) {
    const fs::path folder = folder_ / p.name;
    fs::create_directories(folder);
    std::ifstream res(orvex_test::structure_file(p.name, "res"));
    std::ofstream ins(folder / (std::string(p.name) + ".ins"));
    ins << "TITL " << p.name << '\n';
    for (std::string line; std::getline(res, line);)
      for (const char* card : {"CELL", "ZERR", "SFAC", "UNIT"})
        if (line.rfind(card, 0) == 0) ins << line << '\n';
    ins << "LATT -1\nHKLF 4\nEND\n";
    ins.close();
    fs::copy_file(orvex_test::structure_file(p.name, "hkl"), folder / (std::string(p.name) + ".hkl"));
    open_project(folder, p.name);
    return folder;
  }

  // A new project of a computed crystal: the instruction file a user has before the space group is known
  // (the cell, its centring, the contents), the reflections of the full sphere measured with counting noise,
  // and the model as answer.res.
  fs::path project(const Computed& c) {
    const fs::path folder = folder_ / c.name;
    fs::create_directories(folder);
    const computed_data::Model model = c.model();
    computed_data::DataOptions data;
    data.d_min = c.d_min;
    data.indices = computed_data::Indices::full_sphere;
    data.keep_absent = true;
    data.noise = computed_data::Noise::counting;
    data.mean_isigma = 20;
    data.seed = 5;
    computed_data::write_hkl(folder / (std::string(c.name) + ".hkl"), computed_data::compute(model, data));
    computed_data::write_text(folder / "answer.res", computed_data::res_text(model));
    const auto content = computed_data::cell_content(model);
    int z = 0;
    for (const auto& [element, count] : content) z = std::gcd(z, count);
    std::ostringstream ins;
    ins << "TITL " << c.name << "\nCELL " << model.wavelength;
    for (const double v : model.cell.parameters()) ins << ' ' << v;
    ins << "\nZERR " << z << " 0.001 0.001 0.001 0 0 0\nLATT -" << computed_data::shelx_lattice(model.group)
        << "\nSFAC";
    for (const auto& [element, count] : content) ins << ' ' << element;
    ins << "\nUNIT";
    for (const auto& [element, count] : content) ins << ' ' << count;
    ins << "\nHKLF 4\nEND\n";
    std::ofstream(folder / (std::string(c.name) + ".ins")) << ins.str();
    open_project(folder, c.name);
    return folder;
  }

  void open_project(const fs::path& folder, const std::string& name) {
    PROJECT_STATE.structure_folder = folder.string();
    PROJECT_STATE.structure_name = name;
    OVXFILESETUP();
    fs::current_path(folder);
    clear_reflection_list();
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  // The crystal-data sheet as a user fills it in and accepts it.
  void accept_sheet(const char* formula) {
    auto& d = gui::driver();
    d.wait_for("Structure Data for *", 120000);
    d.type_after("Chemical formula :", formula);
    d.type_after("Colour :", "colourless");
    d.type_after("Crystal morphology :", "block");
    d.type_after("Crystal size (mm) :", "0.30 0.20 0.10");
    d.press("&OK");
  }

  static std::vector<std::string> output_lines() {
    gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
    return w ? w->lines() : std::vector<std::string>{};
  }

 private:
  AutostartSteps saved_steps_;
  std::string saved_viewer_;
  fs::path saved_cwd_;
};

// One crystal of the table: its project, what its answer is, the space group and method expected.
struct Crystal {
  std::string name, group, formula, method;
  fs::path folder;
  match_test::Structure answer;  // the ordered non-hydrogen atoms
};

// The atoms (not the peaks) of a result file.
std::vector<std::array<double, 3>> result_atoms(const fs::path& res) {
  std::vector<std::array<double, 3>> atoms;
  for (const match_test::Atom& a : match_test::read_res(res).atoms)
    if (std::toupper(static_cast<unsigned char>(a.name[0])) != 'Q') atoms.push_back({a.x[0], a.x[1], a.x[2]});
  return atoms;
}

// No atom that the result counts stands closer to a Ga, Al or F atom of the result than any bond allows: 0.72
// of the sum of the covalent radii (Cordero et al. 2008), over every image of the group.
void expect_no_ripple_counted(const fs::path& res, const fs::path& listing) {
  const std::map<std::string, double> radius = {{"GA", 1.22}, {"AL", 1.21}, {"F", 0.57}, {"O", 0.66}, {"C", 0.76}};
  const match_test::Structure s = match_test::read_res(res);
  const auto element = [](const std::string& label) {
    std::string e;
    for (const char ch : label) {
      if (!std::isalpha(static_cast<unsigned char>(ch))) break;
      e += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return e;
  };
  const auto site = [&](const std::string& label) -> const match_test::Atom* {
    for (const match_test::Atom& a : s.atoms)
      if (a.name == label) return &a;
    return nullptr;
  };
  const SolutionResult counted = read_solution(res.string(), listing.string());
  int heavy = 0;
  for (const match_test::Atom& h : s.atoms) {
    const std::string eh = element(h.name);
    if (eh != "GA" && eh != "AL" && eh != "F") continue;
    ++heavy;
    for (const SolutionAtom& a : counted.atoms) {
      const match_test::Atom* at = site(a.label);
      if (!at || at->name == h.name || !radius.contains(element(a.label))) continue;
      double shortest = 1e9;
      for (const gemmi::Op& op : s.ops) {
        const std::array<double, 3> y = match_test::apply(op, h.x);
        double d[3];
        for (int i = 0; i < 3; ++i) d[i] = y[i] - at->x[i] - std::round(y[i] - at->x[i]);
        shortest = std::min(shortest, std::sqrt(match_test::dist2(s.cell, d)));
      }
      EXPECT_GE(shortest, 0.72 * (radius.at(eh) + radius.at(element(a.label)))) << a.label << " from " << h.name;
    }
  }
  EXPECT_GT(heavy, 0);
}

// Published and computed crystals from the cell and the reflections alone: the right space group, at least
// 95 % of the ordered non-hydrogen atoms within 0.3 A of an atom of the result, and a result line that says
// so. A second run follows "PATT", and "TREF  50" whose E-map is no convincing solution, and only those.
TEST_F(AutostartRun, PublishedAndComputedStructuresAreSolvedFromTheCellAndTheReflectionsAlone) {
  std::vector<std::function<Crystal()>> crystals;
  for (const Published& p : structures)
    crystals.push_back([this, &p] {
      Crystal c{p.name,   p.group,    p.formula,
                p.method, project(p), match_test::read_res(orvex_test::structure_file(p.name, "res"))};
      std::erase_if(c.answer.atoms, [](const match_test::Atom& a) { return a.part != 0; });
      return c;
    });
  for (const Computed& k : computed)
    crystals.push_back([this, &k] {
      const fs::path folder = project(k);
      return Crystal{k.name, k.group, k.formula, k.method, folder, match_test::read_res(folder / "answer.res")};
    });
  for (const auto& make : crystals) {
    const Crystal c = make();
    SCOPED_TRACE(c.name);
    const fs::path& folder = c.folder;
    boxes_.clear();
    accept_sheet(c.formula.c_str());
    RUN_AUTOSTART();
    EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
    EXPECT_EQ(CRYSTAL_INFO.space_group, c.group);

    // The new instruction file asks for the method of the sheet; shelxs.ins is the input of the run kept.
    const std::string ins = orvex_test::read_file(folder / (c.name + ".ins"));
    EXPECT_NE(ins.find("\n" + c.method + "\n"), std::string::npos) << ins;
    const fs::path res = folder / (c.name + ".res");
    ASSERT_TRUE(fs::exists(res));
    const double found = match_test::matched_fraction(c.answer, result_atoms(res));
    RecordProperty(c.name + "_matched_percent", std::to_string(100.0 * found));
    std::printf("%s: %.1f%% of %zu atoms found\n", c.name.c_str(), 100.0 * found, c.answer.atoms.size());
    EXPECT_GE(found, 0.95);
    EXPECT_TRUE(fs::exists(folder / (c.name + ".pdb")));
    if (c.name == "p21c") expect_no_ripple_counted(res, folder / "shelxs.lst");

    // One output window holds the five steps, in order, then the runs and the result.
    const auto lines = output_lines();
    std::size_t at = 0;
    for (std::string_view title : titles) {
      const std::string banner = autostart_banner(title)[1];
      const auto it = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), banner);
      ASSERT_NE(it, lines.end()) << banner;
      at = static_cast<std::size_t>(it - lines.begin()) + 1;
    }
    const std::string result = " --->>> AUTO-START result: " + res.string();
    const auto line = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                                   [&](const std::string& l) { return l.rfind(result, 0) == 0; });
    ASSERT_NE(line, lines.end());
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(*line, counts, std::regex(R"(: (\d+) of (\d+) atoms found$)"))) << *line;
    // The count leaves out the peaks the data do not confirm (in p21c those between the two parts of its
    // disordered CF3 groups, whose atoms the formula counts once): 72 of its 76 sites.
    EXPECT_GE(std::stod(counts[1]), 0.94 * std::stod(counts[2])) << *line;
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Now starting MODELDRAW to view results ......"), lines.end());

    // The second run: after PATT always; after TREF 50 when the atoms of the first do not fit the data as a
    // solution's do, whatever its E-map's RE.
    const std::string log = orvex_test::read_file(folder / "orvex.log");
    const bool second = log.find("--->>> Run 2") != std::string::npos;
    const auto first_line = log.find("--->>> Run 1, ");
    const std::string first = first_line == std::string::npos
                                  ? std::string()
                                  : log.substr(first_line, log.find('\n', first_line) - first_line);
    EXPECT_EQ(second, c.method == "PATT" ||
                          first.find(": its atoms do not account for the data") != std::string::npos ||
                          first.find(": only ") != std::string::npos)
        << log;
    if (c.name == "sucrose" || c.name == "alert") {
      EXPECT_FALSE(second) << log;
    }
    // The chlorine crystal's right E-map fits with RE 0.23, more than a light-atom structure's: its atoms
    // fitting the data are what confirms it, and no second run is needed.
    if (c.name == "clbenz") {
      EXPECT_FALSE(second) << log;
      EXPECT_NE(log.find("--->>> The atoms account for the data: R1 = "), std::string::npos) << log;
    }
    if (second) {
      // How much of the structure run 1 had (the chain: nothing, its 50 trials missed the right phase set).
      const fs::path first_result = folder / (c.name + "-" + (c.method == "PATT" ? "patt" : "tref50") + ".res");
      if (fs::exists(first_result))
        RecordProperty(c.name + "_run1_matched_percent",
                       std::to_string(100.0 * match_test::matched_fraction(c.answer, result_atoms(first_result))));
      EXPECT_NE(log.find("--->>> Kept: run "), std::string::npos) << log;
      EXPECT_NE(orvex_test::read_file(folder / "shelxs.lst").find(" AUTO-START: the runs of the structure solution"),
                std::string::npos);
    } else {
      EXPECT_EQ(orvex_test::read_file(folder / "shelxs.ins"), ins);
    }
    // With ORVEX_KEEP_PNG set, a picture of the output window at the end of the run is kept for a look.
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
      if (gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle))
        gui::grab_png(w->widget(), std::string(keep) + "_autostart_" + c.name + ".png");
    // The instruction file the sheet replaced is kept once.
    EXPECT_TRUE(fs::exists(folder / (c.name + "001.ins")));
    EXPECT_FALSE(fs::exists(folder / (c.name + "002.ins")));
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL.output_window_handle = 0;
  }
}

TEST_F(AutostartRun, AnImportCifAloneIsImportedThenSolved) {
  const Published& p = structures[0];
  const fs::path folder = project(p);
  fs::remove(folder / "sucrose.hkl");
  // The instrument's CIF of the whole published data set (tools/import_files).
  const auto source = import_files::read_source(orvex_test::structure_file(p.name, "cif"),
                                                orvex_test::structure_file(p.name, "hkl"), 0);
  {
    std::ofstream cif(folder / "import.cif");
    import_files::write_kappaccd_cif(source, {}, cif);
  }
  boxes_.clear();
  auto& d = gui::driver();
  d.wait_for("Import KappaCCD", 20000).grab((folder / "import_files.png").string()).expect_unclipped().press("&OK");
  accept_sheet(p.formula);
  RUN_AUTOSTART();
  EXPECT_EQ(CRYSTAL_INFO.space_group, p.group);
  // The import wrote the project's reflection file from the CIF, and the run solved the structure from it.
  const std::string hkl = orvex_test::read_file(folder / "sucrose.hkl");
  EXPECT_EQ(static_cast<std::size_t>(std::count(hkl.begin(), hkl.end(), '\n')), source.reflections.size() + 1);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(folder / "import_files.png", keep, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(fs::exists(folder / "dreduc.cif"));
  EXPECT_TRUE(fs::exists(folder / "faces.def"));
  const fs::path res = folder / "sucrose.res";
  ASSERT_TRUE(fs::exists(res));
  const auto published = match_test::read_res(orvex_test::structure_file(p.name, "res"));
  EXPECT_GE(match_test::matched_fraction(published, match_test::read_result_sites(res)), 1.0 - 1e-9);
}

TEST_F(AutostartRun, ACad4DataFileAloneIsReducedThenSolved) {
  const Published& p = structures[0];
  const fs::path folder = project(p);
  fs::remove(folder / "sucrose.hkl");
  // The CAD4 data file of the unique published reflections to 27.5 degrees theta (tools/cad4_data).
  const cad4_data::Source source = cad4_data::merged_source(orvex_test::structure_file(p.name, "cif"),
                                                            orvex_test::structure_file(p.name, "hkl"), 27.5);
  std::ofstream(folder / "sucrose.dat") << cad4_data::make_cad4_file(source, {}).text;
  boxes_.clear();
  accept_sheet(p.formula);
  RUN_AUTOSTART();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(CRYSTAL_INFO.space_group, p.group);
  EXPECT_TRUE(fs::exists(folder / "xcad4.lst"));
  EXPECT_TRUE(fs::exists(folder / "dreduc.cif"));
  EXPECT_TRUE(fs::exists(folder / "original.hkl"));
  const fs::path res = folder / "sucrose.res";
  ASSERT_TRUE(fs::exists(res));
  const auto published = match_test::read_res(orvex_test::structure_file(p.name, "res"));
  EXPECT_GE(match_test::matched_fraction(published, match_test::read_result_sites(res)), 1.0 - 1e-9);
}

TEST_F(AutostartRun, ARunThatEndsForLackOfDataLeavesTheModulesAskingAgain) {
  const fs::path folder = project(structures[0]);
  fs::remove(folder / "sucrose.hkl");
  RUN_AUTOSTART();
  EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
  EXPECT_FALSE(fs::exists(folder / "shelxs.ins"));
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

}  // namespace
}  // namespace orvex
