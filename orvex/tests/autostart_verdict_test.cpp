// The main job's verdict as a user meets it, headless through the driver script: on crystals computed from
// the published ones with a heavy atom (alert with its C2 made Br and I, sucrose with its O4 made Br, data with
// f' and f'' and noise at Mo and Cu) and on a C 2/c crystal of light atoms given in three of its cells (the
// conventional one, its all-obtuse reduced cell and the primitive cell of its centring), and right structures
// of higher symmetry (P -3 m 1, R -3 c in the hexagonal P cell) told as found. Whatever the
// solver makes of them, the result line tells the truth of the result file against the true structure (the
// tests' own matcher): "found" only for a structure whose named atoms stand on true atoms, all but one at
// most, and that holds the formula's sites or most of them; "a partial structure" only for atoms all on true
// atoms but one; else no convincing solution. The run lines say the R1 of each run's atoms, and the R1 said is
// that of the atoms the result file holds (gemmi), also on a crystal with two sites of near scattering power
// on special positions.
#include "autostart_wavelength_fixture.hpp"

#include <map>
#include <sstream>

namespace {

using namespace orvex32_test;

struct Verdict {
  std::string line;
  bool found = false, partial = false, unconvincing = false;
};

Verdict verdict_of(const std::string& log) {
  Verdict v;
  v.line = result_line(log).line;
  v.partial = v.line.find("atoms found, a partial structure") != std::string::npos;
  v.found =
      !v.partial && v.line.find("atoms found") != std::string::npos && v.line.find("no solution") == std::string::npos;
  v.unconvincing = v.line.find("no convincing solution") != std::string::npos;
  return v;
}

class AutostartVerdict : public AutostartProjects {
 protected:
  // A project of a model and its data: the instruction file before the space group is known (the group's
  // cards stay, as a user's file after the indexing may hold them), the reflections, struct.cif and the true
  // structure as true.res.
  fs::path project(const std::string& name, const std::string& ins, const std::string& hkl, const std::string& truth,
                   const std::string& formula) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    write(folder / (name + ".ins"), ins);
    write(folder / (name + ".hkl"), hkl);
    write(folder / "true.res", truth);
    write(folder / "struct.cif", computed_data::crystal_data_cif(name, formula));
    return folder;
  }

  // A project of light atoms at random bonded sites (tools/computed_data), in the cell its setting gives.
  fs::path random_project(const std::string& name, const computed_data::RandomModel& m) {
    const computed_data::Data data = computed_data::compute(m);
    const computed_data::Model model = computed_data::random_model(m);
    return project(name, computed_data::instructions_text(m), computed_data::hkl_text(data.reflections),
                   computed_data::res_text(model), computed_data::formula_sum(model));
  }

  // The run and what its result line says against the true structure (kept as said_).
  void judge(const fs::path& folder, const std::string& name, int formula_sites) {
    ASSERT_EQ(run_script(folder, name), 0) << output_;
    const std::string log = read_file(folder / "orvex.log");
    const Verdict v = verdict_of(log);
    said_ = v;
    ASSERT_FALSE(v.line.empty()) << log;
    const std::vector<NamedSite> sites = named_sites(folder / (name + ".res"));
    const orvex::match_test::Structure truth = orvex::match_test::read_res(folder / "true.res");
    const int on_true = sites_on_true_atoms(truth, sites);
    const int named = static_cast<int>(sites.size());
    RecordProperty(name + "_said", v.line);
    RecordProperty(name + "_named_on_true", std::to_string(on_true) + " of " + std::to_string(named));
    std::printf("%s: %d of %d named sites on true atoms; %s\n", name.c_str(), on_true, named,
                v.line.substr(v.line.find(".lst: ") + 6).c_str());
    if (v.found) {
      EXPECT_EQ(result_line(log).found, named) << v.line;
      EXPECT_LE(named - on_true, 1) << v.line << "\n" << log;
      EXPECT_GE(2 * on_true, formula_sites) << v.line;
      EXPECT_NE(log.find("--->>> The atoms account for the data: R1 = "), std::string::npos) << log;
    } else if (v.partial) {
      EXPECT_LE(named - on_true, 1) << v.line << "\n" << log;
    } else {
      EXPECT_TRUE(v.unconvincing) << v.line;
    }
    // The R1 said is that of the result file's atoms as they stand there, worked out here.
    const double said = said_r1(log);
    ASSERT_GE(said, 0) << log;
    const double independent = independent_r1(folder / (name + ".res"), folder / (name + ".hkl"));
    RecordProperty(name + "_r1_said_and_worked_out", std::to_string(said) + " " + std::to_string(independent));
    EXPECT_NEAR(said, independent, 0.02) << v.line << "\n" << read_file(folder / (name + ".res"));
    // Each run said how its atoms fit the data.
    for (std::size_t at = log.find("--->>> Run "); at != std::string::npos; at = log.find("--->>> Run ", at + 1)) {
      const std::string run = log.substr(at, log.find('\n', at) - at);
      if (run.find(" atoms") != std::string::npos && run.find(" stays as ") == std::string::npos &&
          run.find("with their default trials, as") == std::string::npos) {
        EXPECT_NE(run.find(" against the observed data ("), std::string::npos) << run;
      }
    }
  }
  Verdict said_;
};

struct Heavy {
  const char* name;
  const char* cif;
  const char* label;
  const char* element;
  double bond;
  double wavelength;
  int formula_sites;
};

TEST_F(AutostartVerdict, AHeavyAtomCrystalIsToldAsItsResultStands) {
  const Heavy cases[] = {
      {"alertbrmo", "alert", "C2", "Br", 1.94, 0.71073, 23}, {"alertbrcu", "alert", "C2", "Br", 1.94, 1.54184, 23},
      {"alertimo", "alert", "C2", "I", 2.14, 0.71073, 23},   {"alerticu", "alert", "C2", "I", 2.14, 1.54184, 23},
      {"sucbrmo", "sucrose", "O4", "Br", 1.94, 0.71073, 23}, {"sucbrcu", "sucrose", "O4", "Br", 1.94, 1.54184, 23},
  };
  for (const Heavy& c : cases) {
    SCOPED_TRACE(c.name);
    computed_data::Model m = computed_data::with_heavy_atom(
        computed_data::read_cif_model(orvex_test::structure_file(c.cif, "cif")), c.label, c.element, c.bond);
    m.wavelength = c.wavelength;
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = c.wavelength > 1 ? 67.5 : 27.5;
    const computed_data::Files files = computed_data::make_files(m, options, "PATT");
    const fs::path folder = project(c.name, files.ins, files.hkl, files.res, computed_data::formula_sum(m));
    judge(folder, c.name, c.formula_sites);
  }
}

struct Cell {
  const char* name;
  int setting;  // 0 the conventional cell, 1 the reduced cell, 2 the primitive cell of the C centring
};

TEST_F(AutostartVerdict, ACentredCrystalInThreeOfItsCellsIsToldAsItsResultStands) {
  const Cell cells[] = {{"c2cstd", 0}, {"c2creduced", 1}, {"c2cprimitive", 2}};
  for (const unsigned seed : {1u, 4u})
    for (const Cell& c : cells) {
      const std::string name = std::string(c.name) + std::to_string(seed);
      SCOPED_TRACE(name);
      computed_data::RandomModel m;
      m.group = "C 1 2/c 1";
      m.cell = computed_data::UnitCell(12.4, 14.2, 16.8, 90, 104, 90);
      m.atoms = 20;
      m.seed = seed;
      m.bonded = true;
      m.mean_isigma = 40;
      if (c.setting == 1) m.setting = computed_data::reduced_setting(m.group, m.cell);
      if (c.setting == 2) m.setting = {{{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}}};
      judge(random_project(name, m), name, 20);
      // Its atoms all stand on true atoms in each of the cells: a right structure, told as found.
      EXPECT_TRUE(said_.found) << said_.line;
    }
}

struct Right {
  const char* name;
  const char* group;
  computed_data::UnitCell cell;
  int atoms;
  unsigned seed;
  bool hexagonal_p = false;  // an R lattice given in the hexagonal P cell
};

// Right structures of light atoms in groups of higher symmetry: P -3 m 1, R -3 c given in the hexagonal P cell
// (whose file holds the reflections the centring forbids and whose instruction file names no symmetry), and
// P 6 2 2.
// Their atoms stand on the true ones, and the run tells them as found, with the R1 of the result file's atoms.
TEST_F(AutostartVerdict, RightStructuresOfHigherSymmetryAreToldAsFound) {
  const Right rows[] = {
      {"pm3m1", "P -3 m 1", {18, 18, 8, 90, 90, 120}, 12, 3},
      {"rm3chp", "R -3 c:H", {13, 13, 30, 90, 90, 120}, 8, 1, true},
      // Eleven of its twelve atoms placed and three false peaks on special positions, which the data set aside.
      {"p622", "P 6 2 2", {13.2, 13.2, 11.0, 90, 90, 120}, 12, 3},
  };
  for (const Right& r : rows) {
    SCOPED_TRACE(r.name);
    computed_data::RandomModel m;
    m.group = r.group;
    m.cell = r.cell;
    m.atoms = r.atoms;
    m.seed = r.seed;
    m.bonded = true;
    const fs::path folder = random_project(r.name, m);
    if (r.hexagonal_p) {
      const fs::path ins = folder / (std::string(r.name) + ".ins");
      std::istringstream cards(read_file(ins));
      std::string primitive;
      for (std::string line; std::getline(cards, line);) {
        if (line.starts_with("SYMM")) continue;
        primitive += (line.starts_with("LATT") ? std::string("LATT -1") : line) + "\n";
      }
      write(ins, primitive);
    }
    judge(folder, r.name, r.atoms);
    EXPECT_TRUE(said_.found) << said_.line;
  }
}

// Two sites of near scattering power on special positions: tris(4-chlorophenyl)phosphine sulfide, its P (15
// electrons) and S (16) on a three-fold axis of P 31c, the Cl (17) atoms beside them in general positions. Peak
// heights cannot tell the three elements apart, and an atom on the axis stands for a third of a general
// position's: the R1 said must still be that of the atoms the result file holds, on their sites, with the
// elements and occupancies written there.
TEST_F(AutostartVerdict, TwoSitesOfNearScatteringPowerOnSpecialPositions) {
  std::vector<computed_data::Atom> molecule = computed_data::tris_chlorophenyl_phosphine_oxide();
  for (computed_data::Atom& a : molecule)
    if (a.element == "O") {
      a.element = "S";
      a.label = "S1";
      a.xyz = {0.0, 0.0, 1.95};  // P=S 1.95 A along the axis
    }
  const computed_data::Model model = computed_data::place_on_axis(
      "phosphine sulfide on the axis", "P 3 1 c", {14, 14, 11, 90, 90, 120}, molecule, {1.0 / 3, 2.0 / 3}, 3.0, 1);
  const computed_data::Files files = computed_data::make_files(model, 0.9, "TREF");
  const fs::path folder = project("axis-ps", files.ins, files.hkl, files.res, computed_data::formula_sum(model));
  judge(folder, "axis-ps", 9);
}

}  // namespace
