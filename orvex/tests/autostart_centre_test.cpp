// The main job on crystals whose scattering one heavy atom holds, headless through the driver script: alert
// (P -1) with one heavy atom (Br at Mo, I and Sn at Cu), a C 2/c crystal of light atoms with Pt on its two-fold
// axis, and sucrose (P 21) with I; data with f' and f'' and noise (tools/computed_data). Their intensities
// follow neither of Wilson's distributions, and the group their moments point to may lack the centre of
// symmetry the crystal has, or the atoms of a polar crystal may seem to stand through one. The result file
// must stand in the true group (its LATT and SYMM cards named by gemmi's tables) with its atoms on true atoms
// (the tests' own matcher, origin and hand allowed).
#include "autostart_wavelength_fixture.hpp"

#include <gemmi/symmetry.hpp>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvex32_test;

class AutostartCentre : public AutostartProjects {
 protected:
  // A project of the model with PATT, as the user's instruction file before the space group is known holds
  // it, and its true structure as true.res.
  fs::path heavy_project(const std::string& name, const computed_data::Model& m) {
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = m.wavelength > 1 ? 67.5 : 27.5;
    const computed_data::Files files = computed_data::make_files(m, options, "PATT");
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    write(folder / (name + ".ins"), files.ins);
    write(folder / (name + ".hkl"), files.hkl);
    write(folder / "true.res", files.res);
    write(folder / "struct.cif", computed_data::crystal_data_cif(name, computed_data::formula_sum(m)));
    return folder;
  }

  // The run ends in the model's group, with its named atoms on true atoms but one at most and at least
  // `least` of them.
  void expect_solved_in_group(const fs::path& folder, const std::string& name, const computed_data::Model& m,
                              int least) {
    ASSERT_EQ(run_script(folder, name), 0) << output_;
    const std::string log = read_file(folder / "orvex.log");
    const orvex::match_test::Structure result = orvex::match_test::read_res(folder / (name + ".res"));
    const gemmi::SpaceGroup* found = gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(result.ops));
    const gemmi::SpaceGroup* truth = gemmi::find_spacegroup_by_ops(computed_data::group_operations(m.group));
    ASSERT_NE(truth, nullptr);
    ASSERT_NE(found, nullptr) << read_file(folder / (name + ".res"));
    EXPECT_EQ(found->number, truth->number) << found->hm << "\n" << log;
    const std::vector<NamedSite> sites = named_sites(folder / (name + ".res"));
    const int on_true = sites_on_true_atoms(orvex::match_test::read_res(folder / "true.res"), sites);
    const int named = static_cast<int>(sites.size());
    const double r1 = independent_r1(folder / (name + ".res"), folder / (name + ".hkl"));
    std::printf("%s: %s, %d of %d named sites on true atoms, R1 %.3f; %s\n", name.c_str(), found->hm, on_true, named,
                r1, result_line(log).line.c_str());
    EXPECT_LE(named - on_true, 1) << log;
    EXPECT_GE(on_true, least) << log;
    // Each run said to stay beside a result is there at the end under a name of its own, followed through the
    // moves said after it: the solve in the new group writes files of the same names as the first solve's.
    const std::regex stays(R"(Run \d stays as ([^ ]+\.res) and)");
    const std::regex moved(R"(([^ ]+\.res) and [^ ]+\.lst stand as ([^ ]+\.res) and)");
    std::vector<std::string> kept;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, stays)) kept.push_back(m[1].str());
      if (std::regex_search(line, m, moved))
        for (std::string& file : kept)
          if (file == m[1].str()) file = m[2].str();
    }
    std::set<std::string> distinct;
    for (const std::string& file : kept) {
      EXPECT_TRUE(fs::is_regular_file(folder / file)) << file << "\n" << log;
      EXPECT_TRUE(distinct.insert(file).second) << file << " holds two runs\n" << log;
    }
  }
};

struct HeavyAtom {
  const char* name;
  const char* label;
  const char* element;
  double bond;
  double wavelength;
  bool substituent;  // bonded to `label` in place of its hydrogen atom, else `label` made the element
  int least;         // of the molecule's atoms other than hydrogen
};

TEST_F(AutostartCentre, AlertWithOneHeavyAtomStaysCentrosymmetric) {
  // Each of these the intensity moments read as acentric (P(centrosymmetric) 0.00). The run in P 1 finds the
  // structure and its image; the atoms of both, carried into P -1 and grown from there, hold the whole
  // molecule. Each heavy atom stands where a real one would: a Br on a ring carbon in place of its hydrogen, an
  // N-methyl carbon made I, Sn on the para carbon of a phenyl ring; none of its neighbours nearer than its bonds.
  const HeavyAtom cases[] = {
      {"alertc4brmo", "C4", "Br", 1.90, 0.71073, true, 24},
      {"alertc22icu", "C22", "I", 2.14, 1.54184, false, 23},
      {"alertc12sncu", "C12", "Sn", 2.13, 1.54184, true, 24},
  };
  for (const HeavyAtom& c : cases) {
    SCOPED_TRACE(c.name);
    const computed_data::Model alert = computed_data::read_cif_model(orvex_test::structure_file("alert", "cif"));
    computed_data::Model m = c.substituent ? computed_data::with_heavy_substituent(alert, c.label, c.element, c.bond)
                                           : computed_data::with_heavy_atom(alert, c.label, c.element, c.bond);
    m.wavelength = c.wavelength;
    expect_solved_in_group(heavy_project(c.name, m), c.name, m, c.least);
  }
}

// Sucrose (P 21) with one hydroxyl O made I at Mo. Through the point of the screw axis a quarter of b above
// the I atom, the I atom's image is its image by the screw axis, and with O10 made I enough light atoms stand
// near images of others through that point that the structure is solved again in P 1 21/m 1. No solution
// there: the project goes back to P 21 and its result, the runs in P 1 21/m 1 set aside under a name of
// their own (the group's '/' must not make it a path).
TEST_F(AutostartCentre, SucroseWithOneIodineKeepsItsPolarGroup) {
  const HeavyAtom cases[] = {
      {"sucroseo10imo", "O10", "I", 2.14, 0.71073, false, 21},
      {"sucroseo6imo", "O6", "I", 2.14, 0.71073, false, 21},
  };
  for (const HeavyAtom& c : cases) {
    SCOPED_TRACE(c.name);
    computed_data::Model m = computed_data::with_heavy_atom(
        computed_data::read_cif_model(orvex_test::structure_file("sucrose", "cif")), c.label, c.element, c.bond);
    m.wavelength = c.wavelength;
    expect_solved_in_group(heavy_project(c.name, m), c.name, m, c.least);
  }
}

// Twenty light atoms of C 2/c at random bonded sites, with Pt on the two-fold axis (0, y, 1/4) at least 3 A
// from every atom and image.
computed_data::Model c2c_with_platinum() {
  computed_data::RandomModel r;
  r.group = "C 1 2/c 1";
  r.cell = computed_data::UnitCell(12.4, 14.2, 16.8, 90, 104, 90);
  r.atoms = 20;
  r.seed = 2;
  r.bonded = true;
  computed_data::Model m = computed_data::random_model(r);
  m.wavelength = 0.71073;
  const gemmi::GroupOps ops = computed_data::group_operations(m.group);
  const gemmi::UnitCell cell(12.4, 14.2, 16.8, 90, 104, 90);
  double best_y = 0, best_clearance = 0;
  for (int step = 0; step < 200; ++step) {
    const double y = step / 200.0;
    double clearance = 1e9;
    for (const computed_data::Atom& a : m.atoms)
      for (const gemmi::Op& op : ops.all_ops_sorted()) {
        const std::array<double, 3> image = op.apply_to_xyz(a.xyz);
        const gemmi::Fractional d = gemmi::Fractional(image[0], image[1] - y, image[2] - 0.25).wrap_to_zero();
        clearance = std::min(clearance, cell.orthogonalize_difference(d).length());
      }
    if (clearance > best_clearance) {
      best_clearance = clearance;
      best_y = y;
    }
  }
  EXPECT_GE(best_clearance, 3.0);
  m.atoms.push_back({"PT1", "Pt", {0.0, best_y, 0.25}, 0.03});
  return m;
}

// The moments of this crystal read it as acentric (C c). Its group is told from the structure. The runs in
// C 2/c grow few light atoms from the Pt atom on the axis (5 atoms); the atoms of the two halves the run in C c
// found, carried into C 2/c, hold 16 of the 21, and the maps they phase show the other five.
TEST_F(AutostartCentre, C2cWithPlatinumOnItsTwoFoldAxis) {
  const computed_data::Model m = c2c_with_platinum();
  expect_solved_in_group(heavy_project("c2cpt", m), "c2cpt", m, 21);
}

}  // namespace
