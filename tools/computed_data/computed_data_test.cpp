// The generator checked against crystallography worked out by hand: site multiplicities of the
// International Tables, the reflection conditions of a space group, Friedel pairs and the falling of a
// single atom's scattering with resolution, f' and f'' against the published tables, Bijvoet pairs of two
// atoms summed by hand, a heavy atom made in a published structure, and data in the reduced cell of a
// C-centred lattice against gemmi's structure factors of the model taken to that cell.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <tuple>

#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>

#include "computed_data.hpp"
#include "orvex_test/test_data.hpp"

namespace {

using namespace computed_data;

// Potassium iron hexacyanoferrate in Fm-3m: Fe on 4a and 4b, K on 8c, C and N on 24e.
Model hexacyanoferrate() {
  const double a = 10.16;
  return {"hexacyanoferrate",
          "-F 4 2 3",
          {a, a, a, 90.0, 90.0, 90.0},
          1.54184,
          {{"Fe1", "Fe", {0.0, 0.0, 0.0}, 0.015},
           {"Fe2", "Fe", {0.5, 0.5, 0.5}, 0.015},
           {"C1", "C", {1.92 / a, 0.0, 0.0}, 0.02},
           {"N1", "N", {3.07 / a, 0.0, 0.0}, 0.03},
           {"K1", "K", {0.25, 0.25, 0.25}, 0.03}}};
}

TEST(ComputedData, AtomsOnSpecialPositionsCountByTheirWyckoffMultiplicity) {
  const auto content = cell_content(hexacyanoferrate());
  const std::vector<std::pair<std::string, int>> expected{{"Fe", 8}, {"K", 8}, {"N", 24}, {"C", 24}};
  EXPECT_EQ(content, expected);
  // The result file gives each its share of the site (SHELX's 10 + 1/stabiliser): 4a has 48 operators of
  // the point group keeping it, 24e 8 of them.
  const std::string res = res_text(hexacyanoferrate());
  EXPECT_NE(res.find("Fe1    1   0.000000   0.000000   0.000000  10.02083"), std::string::npos) << res;
  EXPECT_NE(res.find("C1     4   0.188976   0.000000   0.000000  10.12500"), std::string::npos) << res;
  EXPECT_NE(res.find("UNIT 8 8 24 24\n"), std::string::npos) << res;
  // Z 4: the sites 4a and 4b hold four atoms each, 8c eight and 24e twenty-four; K2Fe2(CN)6 four times.
  EXPECT_NE(res.find("\nZERR      4 "), std::string::npos) << res;
}

TEST(ComputedData, AbsencesFollowTheReflectionConditionsOfTheGroup) {
  RandomModel m;
  m.group = "P 1 21/c 1";
  m.cell = UnitCell(7.1, 9.3, 11.2, 90, 104.5, 90);
  m.dmin = 1.2;
  const Data d = compute(m);
  int absent = 0;
  for (const Reflection& r : d.reflections) {
    // 0k0: k = 2n; h0l: l = 2n.
    const bool forbidden = (r.h == 0 && r.l == 0 && r.k % 2 != 0) || (r.k == 0 && r.l % 2 != 0);
    EXPECT_EQ(r.absent, forbidden) << r.h << ' ' << r.k << ' ' << r.l;
    absent += forbidden ? 1 : 0;
  }
  EXPECT_EQ(d.absent, absent);
  EXPECT_GT(absent, 0);
  EXPECT_NEAR(d.mean_isigma, 20.0, 2.0);
}

// Data given in another cell: an I-centred supercell (h' = h, k' = k, l' = h + k + 2l) holds every reflection of
// the model's cell and, as absences, those with h' + k' + l' odd, which no reflection of the model gives; the
// primitive cell of an R lattice holds the reflections the R centring lets through, and nothing of its
// absences. The cells: twice the volume, and a third of it with a = b = c.
TEST(ComputedData, DataGivenInAnotherCellKeepTheirReflectionsAndTheLatticeAbsences) {
  computed_data::RandomModel m;
  m.group = "P -1";
  m.cell = computed_data::UnitCell(7.8, 8.6, 9.9, 71.3, 100.6, 114.8);
  m.atoms = 6;
  m.dmin = 1.2;
  const computed_data::Data own = computed_data::compute(m);
  m.setting = {{{1, 0, 0}, {0, 1, 0}, {1, 1, 2}}};
  const computed_data::Data super = computed_data::compute(m);
  EXPECT_NEAR(computed_data::given_cell(m).volume(), 2 * m.cell.volume(), 1e-6 * m.cell.volume());
  int odd = 0;
  for (const computed_data::Reflection& r : super.reflections) {
    const bool forbidden = (r.h + r.k + r.l) % 2 != 0;
    EXPECT_EQ(r.absent, forbidden) << r.h << " " << r.k << " " << r.l;
    odd += forbidden ? 1 : 0;
  }
  EXPECT_EQ(super.reflections.size() - static_cast<std::size_t>(odd), own.reflections.size());
  EXPECT_EQ(super.absent, odd);

  computed_data::RandomModel r;
  r.group = "R -3:H";
  r.cell = computed_data::UnitCell(12, 12, 14, 90, 90, 120);
  r.atoms = 6;
  r.dmin = 1.2;
  const computed_data::Data hexagonal = computed_data::compute(r);
  r.setting = {{{2. / 3, 1. / 3, 1. / 3}, {-1. / 3, 1. / 3, 1. / 3}, {-1. / 3, -2. / 3, 1. / 3}}};
  const computed_data::Data rhombohedral = computed_data::compute(r);
  const computed_data::UnitCell cell = computed_data::given_cell(r);
  EXPECT_NEAR(cell.volume(), r.cell.volume() / 3, 1e-6 * r.cell.volume());
  EXPECT_NEAR(cell.a(), cell.b(), 1e-9);
  EXPECT_NEAR(cell.a(), cell.c(), 1e-9);
  EXPECT_EQ(rhombohedral.absent, 0);
  EXPECT_EQ(rhombohedral.reflections.size(), hexagonal.reflections.size() - static_cast<std::size_t>(hexagonal.absent));
}

// A model joined as a molecule, in groups with axes, centring and an oblique cell: every atom has a
// neighbour at the 1.50 A bond, and no atom or image (its own among them) stands nearer than 2.2 A but the
// bonds, one for each atom after the first; distances by gemmi over every operation and the neighbouring
// cells.
TEST(ComputedData, AModelJoinedAsAMoleculeHasItsAtomsAtBondsAndClearOfEveryImage) {
  struct Case {
    const char* group;
    UnitCell cell;
    int atoms;
  };
  const Case cases[] = {{"R -3 c:H", UnitCell(12.0, 12.0, 28.0, 90, 90, 120), 6},
                        {"C 1 2/c 1", UnitCell(14.62, 8.13, 11.22, 90, 109.4, 90), 12},
                        {"P -1", UnitCell(7.8, 8.6, 9.9, 71.3, 100.6, 114.8), 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    RandomModel m;
    m.group = c.group;
    m.cell = c.cell;
    m.atoms = c.atoms;
    m.seed = 3;
    m.bonded = true;
    const Model model = random_model(m);
    ASSERT_EQ(model.atoms.size(), static_cast<std::size_t>(c.atoms));
    const gemmi::UnitCell cell(c.cell.a(), c.cell.b(), c.cell.c(), c.cell.alpha(), c.cell.beta(), c.cell.gamma());
    const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name(c.group)->operations();
    int bonds = 0;
    std::vector<int> of_atom(model.atoms.size(), 0);
    for (std::size_t i = 0; i < model.atoms.size(); ++i)
      for (std::size_t j = i; j < model.atoms.size(); ++j)
        for (const gemmi::Op& op : ops.all_ops_sorted()) {
          const std::array<double, 3> y = op.apply_to_xyz(model.atoms[j].xyz);
          for (int u = -2; u <= 2; ++u)
            for (int v = -2; v <= 2; ++v)
              for (int w = -2; w <= 2; ++w) {
                const gemmi::Fractional d(y[0] + u - model.atoms[i].xyz[0], y[1] + v - model.atoms[i].xyz[1],
                                          y[2] + w - model.atoms[i].xyz[2]);
                const double r = cell.orthogonalize_difference(d).length();
                if (i == j && r < 1e-6) continue;
                if (r >= 2.2) continue;
                EXPECT_NEAR(r, 1.50, 1e-6) << model.atoms[i].label << " " << model.atoms[j].label;
                // A bond between two atoms of the asymmetric unit, seen once from each end's image.
                if (i != j && op == gemmi::Op::identity()) {
                  ++bonds;
                  ++of_atom[i];
                  ++of_atom[j];
                }
              }
        }
    EXPECT_EQ(bonds, c.atoms - 1);
    for (std::size_t i = 0; i < model.atoms.size(); ++i) EXPECT_GE(of_atom[i], 1) << model.atoms[i].label;
  }
}

TEST(ComputedData, HalfSphereHoldsOneOfEachFriedelPairOfTheFullSphere) {
  Model model = hexacyanoferrate();
  model.group = "P 1";
  DataOptions half;
  half.d_min = 1.5;
  DataOptions full = half;
  full.indices = Indices::full_sphere;
  std::set<std::tuple<int, int, int>> mates;
  for (const Reflection& r : compute(model, half).reflections) {
    EXPECT_TRUE(mates.insert({r.h, r.k, r.l}).second);
    EXPECT_TRUE(mates.insert({-r.h, -r.k, -r.l}).second);
  }
  std::set<std::tuple<int, int, int>> sphere;
  for (const Reflection& r : compute(model, full).reflections) sphere.insert({r.h, r.k, r.l});
  EXPECT_EQ(mates, sphere);
}

TEST(ComputedData, OneAtomScattersAsItsFormFactorTimesItsTemperatureFactor) {
  // A carbon atom alone in a cubic P 1 cell of 10 Å: |F|² = (f(s) exp(-8 pi² U s²))², s = sin(theta)/lambda
  // = 1 / 2d, on a scale where 1 0 0 is the strongest.
  const double u = 0.05;
  const Model model{"carbon", "P 1", {10, 10, 10, 90, 90, 90}, 0.71073, {{"C1", "C", {0.1, 0.2, 0.3}, u}}};
  DataOptions o;
  o.d_min = 2.0;
  o.strongest = 1000.0;
  const auto f2 = [&](double d) {
    const double s2 = 1.0 / (4.0 * d * d);
    const double f = gemmi::IT92<double>::get(gemmi::El::C).calculate_sf(s2) *
                     std::exp(-8.0 * std::numbers::pi * std::numbers::pi * u * s2);
    return f * f;
  };
  for (const Reflection& r : compute(model, o).reflections) {
    const double d = 10.0 / std::sqrt(r.h * r.h + r.k * r.k + r.l * r.l);
    EXPECT_NEAR(r.intensity, 1000.0 * f2(d) / f2(10.0), 1e-9) << r.h << ' ' << r.k << ' ' << r.l;
    EXPECT_NEAR(r.sigma, 0.02 * r.intensity + 0.5, 1e-12);
    // The phase of an atom at x: 2 pi h.x.
    const double phase = std::fmod(360.0 * (0.1 * r.h + 0.2 * r.k + 0.3 * r.l) + 720.0, 360.0);
    EXPECT_NEAR(std::remainder(r.phase - phase, 360.0), 0.0, 1e-6) << r.h << ' ' << r.k << ' ' << r.l;
  }
}

// The bonds of a molecule built from bond lengths and angles, measured: every pair of atoms nearer than
// 1.9 Å (1.15 Å to hydrogen) is a bond of one of the lengths its elements may have, and no two atoms that
// are not bonded come nearer than 2.4 Å (1.8 Å to hydrogen, 1.5 Å between the hydrogen atoms of a
// methyl or methylene group).
int count_bonds(const std::vector<Atom>& molecule) {
  const std::map<std::string, std::vector<double>> lengths{
      {"C-C", {1.39, 1.53}}, {"C-P", {1.80}}, {"O-P", {1.48}}, {"C-Cl", {1.74}}, {"C-H", {0.95, 0.97, 0.98}}};
  int bonds = 0;
  for (std::size_t i = 0; i < molecule.size(); ++i)
    for (std::size_t j = i + 1; j < molecule.size(); ++j) {
      const Atom &a = molecule[i], &b = molecule[j];
      double d2 = 0;
      for (std::size_t k = 0; k < 3; ++k) d2 += (a.xyz[k] - b.xyz[k]) * (a.xyz[k] - b.xyz[k]);
      const double d = std::sqrt(d2);
      const bool hydrogen = a.element == "H" || b.element == "H";
      if (d > (hydrogen ? 1.15 : 1.9)) {
        EXPECT_GT(d, a.element == "H" && b.element == "H" ? 1.5 : (hydrogen ? 1.8 : 2.4)) << a.label << " " << b.label;
        continue;
      }
      const std::string pair = std::min(a.element, b.element) + "-" + std::max(a.element, b.element);
      bool known = false;
      if (lengths.count(pair))
        for (double l : lengths.at(pair)) known = known || std::abs(d - l) < 1e-6;
      EXPECT_TRUE(known) << a.label << " " << b.label << " " << d;
      ++bonds;
    }
  return bonds;
}

TEST(ComputedData, PhosphorusChlorineMoleculesHaveTheBondsTheyWereBuiltWith) {
  // C16H18Cl2O2P2: rings 12 C-C, bridge 1 C-C, 6 P-C, 2 P=O, 2 C-Cl and 18 C-H.
  EXPECT_EQ(count_bonds(chlorophenyl_phosphoryl_ethane()), 41);
  // C18H12Cl3OP: rings 18 C-C, 3 P-C, 1 P=O, 3 C-Cl and 12 C-H.
  EXPECT_EQ(count_bonds(tris_chlorophenyl_phosphine_oxide()), 37);
}

TEST(ComputedData, MoleculesArePlacedClearOfTheirImages) {
  // In a general position: every atom's site is its own, and no atom of another molecule comes within 3 Å
  // (2 Å to hydrogen).
  const Model general = chlorophenyl_phosphoryl_ethane("P 31 2 1", {16, 16, 17, 90, 90, 120}, 12);
  ASSERT_EQ(general.atoms.size(), 40u);
  gemmi::UnitCell cell(16, 16, 17, 90, 90, 120);
  cell.set_cell_images_from_spacegroup(gemmi::find_spacegroup_by_name(general.group));
  for (const Atom& a : general.atoms) {
    const gemmi::Fractional fa(a.xyz[0], a.xyz[1], a.xyz[2]);
    EXPECT_EQ(cell.is_special_position(fa, 0.5), 0) << a.label;
    for (const Atom& b : general.atoms) {
      const gemmi::Position pb = cell.orthogonalize(gemmi::Fractional(b.xyz[0], b.xyz[1], b.xyz[2]));
      const double d = std::sqrt(cell.find_nearest_image(cell.orthogonalize(fa), pb, gemmi::Asu::Different).dist_sq);
      EXPECT_GE(d, a.element == "H" || b.element == "H" ? 2.0 : 3.0) << a.label << " " << b.label;
    }
  }
  // On the three-fold axis through (1/3, 2/3, z): P and O on it, a third of the rest in the asymmetric
  // unit; the files count each atom by its site (P and O twice in the cell of P31c) and give P and O a
  // third of their site.
  const Model axis = tris_chlorophenyl_phosphine_oxide("P 3 1 c", {14, 14, 10, 90, 90, 120}, 1);
  ASSERT_EQ(axis.atoms.size(), 2u + 11u);
  gemmi::UnitCell axis_cell(14, 14, 10, 90, 90, 120);
  axis_cell.set_cell_images_from_spacegroup(gemmi::find_spacegroup_by_name(axis.group));
  for (const Atom& a : axis.atoms) {
    const bool on_axis = a.element == "P" || a.element == "O";
    // The images that fall on the site, the identity's besides.
    EXPECT_EQ(axis_cell.is_special_position(gemmi::Fractional(a.xyz[0], a.xyz[1], a.xyz[2]), 0.1), on_axis ? 2 : 0)
        << a.label;
    if (on_axis) {
      EXPECT_NEAR(a.xyz[0], 1.0 / 3.0, 1e-9) << a.label;
      EXPECT_NEAR(a.xyz[1], 2.0 / 3.0, 1e-9) << a.label;
    }
  }
  const Files files = make_files(axis, 1.2, "PATT");
  EXPECT_NE(files.ins.find("SFAC P O C CL H\nUNIT 2 2 36 6 24\n"), std::string::npos) << files.ins;
  // Z: two molecules in the cell, one on each three-fold axis, as the one P atom of each says; the
  // molecule in a general position of P 31 2 1 has the group's six.
  EXPECT_EQ(formula_units(axis), 2);
  EXPECT_NE(files.ins.find("\nZERR 2 "), std::string::npos) << files.ins;
  EXPECT_NE(files.res.find("\nZERR 2 "), std::string::npos) << files.res;
  EXPECT_NE(res_text(axis).find("\nZERR      2 "), std::string::npos) << res_text(axis);
  EXPECT_EQ(formula_units(general), 6);
  EXPECT_NE(make_files(general, 1.2, "PATT").ins.find("\nZERR 6 "), std::string::npos);
  EXPECT_NE(files.res.find("P1   1   0.333333   0.666667"), std::string::npos) << files.res;
  EXPECT_NE(files.res.find(" 10.33333  0.04000\n"), std::string::npos) << files.res;
}

// f' and f'' of the suite's tables against Sasaki's (1989) values: f'' within a few per cent; f' within 0.35
// electrons, as far as the published tables of f' (Cromer-Liberman, Sasaki, Henke) differ for iodine at Cu.
TEST(ComputedData, DispersionComesFromTheSuitesTablesAsPublished) {
  struct Case {
    const char* element;
    double wavelength, fp, fpp;
  };
  const Case cases[] = {{"Br", 0.71073, -0.390, 2.468}, {"Br", 1.54184, -0.767, 1.283}, {"I", 0.71073, -0.725, 1.817},
                        {"I", 1.54184, -0.582, 6.843},  {"Cl", 0.71073, 0.132, 0.159},  {"O", 1.54184, 0.046, 0.032}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " at " + std::to_string(c.wavelength));
    const std::complex<double> f = dispersion(c.element, c.wavelength);
    EXPECT_NEAR(f.real(), c.fp, 0.35);
    EXPECT_NEAR(f.imag(), c.fpp, 0.01 + 0.03 * c.fpp);
  }
}

// Two atoms in P 1, a bromine and a carbon: F(h) = (f_Br + f' + i f'') T_Br e(h.x1) + f_C T_C e(h.x2), so
// that |F(h)|² and |F(-h)|² differ by 4 f''_Br f_C T_Br T_C sin(2 pi h.(x1 - x2)) (carbon's own f'' beside).
TEST(ComputedData, DispersionMakesTheBijvoetPairsOfAHeavyAtomDiffer) {
  const double u = 0.03;
  const Model model{"bijvoet",
                    "P 1",
                    {8, 9, 10, 90, 90, 90},
                    1.54184,
                    {{"Br1", "Br", {0.1, 0.2, 0.3}, u}, {"C1", "C", {0.35, 0.05, 0.6}, u}}};
  DataOptions o;
  o.d_min = 2.0;
  o.indices = Indices::full_sphere;
  o.dispersion = true;
  o.strongest = 1000.0;
  const std::complex<double> br = dispersion("Br", 1.54184), c = dispersion("C", 1.54184);
  std::map<std::tuple<int, int, int>, double> computed;
  for (const Reflection& r : compute(model, o).reflections) computed[{r.h, r.k, r.l}] = r.intensity;
  const auto by_hand = [&](int h, int k, int l) {
    const double s2 = (h * h / 64.0 + k * k / 81.0 + l * l / 100.0) / 4.0;
    const double t = std::exp(-8.0 * std::numbers::pi * std::numbers::pi * u * s2);
    const std::complex<double> f1 = (gemmi::IT92<double>::get(gemmi::El::Br).calculate_sf(s2) + br) * t;
    const std::complex<double> f2 = (gemmi::IT92<double>::get(gemmi::El::C).calculate_sf(s2) + c) * t;
    const auto e = [&](double x, double y, double z) {
      return std::polar(1.0, 2 * std::numbers::pi * (h * x + k * y + l * z));
    };
    return std::norm(f1 * e(0.1, 0.2, 0.3) + f2 * e(0.35, 0.05, 0.6));
  };
  // The scale: the strongest reflection is 1000.
  double strongest = 0;
  for (const auto& [hkl, i] : computed)
    strongest = std::max(strongest, by_hand(std::get<0>(hkl), std::get<1>(hkl), std::get<2>(hkl)));
  int differing = 0;
  for (const auto& [hkl, i] : computed) {
    const auto [h, k, l] = hkl;
    EXPECT_NEAR(i, 1000.0 * by_hand(h, k, l) / strongest, 1e-3) << h << ' ' << k << ' ' << l;
    if (std::abs(i - computed.at({-h, -k, -l})) > 0.01 * i) ++differing;
  }
  EXPECT_GT(differing, static_cast<int>(computed.size()) / 2);
  // Without dispersion the two members of each pair are equal.
  o.dispersion = false;
  std::map<std::tuple<int, int, int>, double> plain;
  for (const Reflection& r : compute(model, o).reflections) plain[{r.h, r.k, r.l}] = r.intensity;
  for (const auto& [hkl, i] : plain) {
    const auto [h, k, l] = hkl;
    EXPECT_NEAR(i, plain.at({-h, -k, -l}), 1e-6 * std::max(i, 1.0));
  }
}

// A terminal atom of a published structure made heavy: a methyl carbon of alert (C2, bonded to C1) made
// bromine 1.94 A from C1 along the old bond, its three hydrogen atoms gone; sucrose's O4 made bromine the
// same way, its hydroxyl hydrogen gone.
TEST(ComputedData, AHeavyAtomTakesTheBondOfTheAtomItReplaces) {
  const Model alert = read_cif_model(orvex_test::structure_file("alert", "cif"));
  EXPECT_EQ(alert.group, "P -1");
  EXPECT_EQ(formula_sum(alert), "C22 H23 N");
  const Model br = with_heavy_atom(alert, "C2", "Br", 1.94);
  EXPECT_EQ(formula_sum(br), "C21 H20 Br N");
  const auto find = [](const Model& m, const std::string& label) {
    for (const Atom& a : m.atoms)
      if (a.label == label) return a;
    ADD_FAILURE() << "no " << label;
    return Atom{};
  };
  const gemmi::UnitCell cell(alert.cell.a(), alert.cell.b(), alert.cell.c(), alert.cell.alpha(), alert.cell.beta(),
                             alert.cell.gamma());
  const auto distance = [&](const Atom& a, const Atom& b) {
    return cell
        .orthogonalize_difference(gemmi::Fractional(a.xyz[0] - b.xyz[0], a.xyz[1] - b.xyz[1], a.xyz[2] - b.xyz[2]))
        .length();
  };
  const Atom c1 = find(alert, "C1"), c2 = find(alert, "C2"), br2 = find(br, "Br2");
  EXPECT_EQ(br2.element, "Br");
  EXPECT_NEAR(distance(br2, c1), 1.94, 1e-6);
  EXPECT_NEAR(distance(c2, c1), 1.548, 0.004);  // the published C1-C2 bond
  // Along the old bond: C1, C2 and Br2 on one line.
  EXPECT_NEAR(distance(br2, c2), 1.94 - distance(c2, c1), 1e-6);
  for (const char* gone : {"H2A", "H2B", "H2C", "C2"})
    for (const Atom& a : br.atoms) EXPECT_NE(a.label, gone);
  EXPECT_EQ(br.atoms.size(), alert.atoms.size() - 3);

  const Model sucrose = with_heavy_atom(read_cif_model(orvex_test::structure_file("sucrose", "cif")), "O4", "Br", 1.94);
  EXPECT_EQ(sucrose.group, "P 1 21 1");
  EXPECT_EQ(formula_sum(sucrose), "C12 H21 Br O10");
  EXPECT_THROW(with_heavy_atom(alert, "C99", "Br"), std::invalid_argument);

  // A ring carbon keeps its place and its bonds; the Br takes its hydrogen atom's, 1.90 A out along the old
  // C-H bond (C4-H4 0.95 A in the CIF's riding model), so both ring neighbours stand 2.8-2.9 A from it (hand
  // arithmetic: 1.90 and 1.38 A at 120 degrees give 2.85 A).
  const Model aryl = with_heavy_substituent(alert, "C4", "Br", 1.90);
  EXPECT_EQ(formula_sum(aryl), "C22 H22 Br N");
  const Atom c4 = find(aryl, "C4"), h4 = find(alert, "H4"), br4 = find(aryl, "Br4");
  EXPECT_EQ(c4.xyz, find(alert, "C4").xyz);
  EXPECT_NEAR(distance(br4, c4), 1.90, 1e-6);
  EXPECT_NEAR(distance(br4, h4) + distance(h4, c4), 1.90, 1e-6);
  for (const char* ring : {"C3", "C5"}) EXPECT_NEAR(distance(br4, find(aryl, ring)), 2.85, 0.06) << ring;
  for (const Atom& a : aryl.atoms) EXPECT_NE(a.label, "H4");
  EXPECT_THROW(with_heavy_substituent(alert, "C1", "Br", 1.90), std::invalid_argument);  // no hydrogen of its own
  EXPECT_THROW(with_heavy_substituent(alert, "C99", "Br", 1.90), std::invalid_argument);
}

// C 2/c in its reduced cell: a primitive cell of half the volume with three obtuse angles, which gemmi calls
// Niggli-reduced; the instruction file gives it no centring and Z 4. Its data are those of the model taken to
// that cell (every image of every atom, x' = (S^T)^-1 x, in P 1), as gemmi sums them there.
TEST(ComputedData, DataInTheReducedCellAreTheModelsInThatCell) {
  RandomModel m;
  m.group = "C 1 2/c 1";
  m.cell = UnitCell(12.4, 14.2, 16.8, 90, 104, 90);
  m.atoms = 20;
  m.seed = 3;
  m.dmin = 1.5;
  m.bonded = true;
  m.mean_isigma = 40;
  m.setting = reduced_setting(m.group, m.cell);
  const UnitCell given = given_cell(m);
  EXPECT_NEAR(given.volume(), m.cell.volume() / 2, 1e-6 * m.cell.volume());
  for (double angle : {given.alpha(), given.beta(), given.gamma()}) EXPECT_GT(angle, 90.5);
  // Reduced: its axes are the shortest lattice vector, the shortest not along it and the shortest out of
  // their plane (lattice vectors u a' + v b' + w c', |u|, |v|, |w| <= 3).
  const gemmi::UnitCell gc(given.a(), given.b(), given.c(), given.alpha(), given.beta(), given.gamma());
  std::vector<gemmi::Position> lattice;
  for (int u = -3; u <= 3; ++u)
    for (int v = -3; v <= 3; ++v)
      for (int w = -3; w <= 3; ++w)
        if (u || v || w) lattice.push_back(gc.orthogonalize(gemmi::Fractional(u, v, w)));
  std::sort(lattice.begin(), lattice.end(),
            [](const gemmi::Position& x, const gemmi::Position& y) { return x.length() < y.length(); });
  const gemmi::Position first = lattice[0];
  const auto second = *std::find_if(lattice.begin(), lattice.end(), [&](const gemmi::Position& x) {
    return first.cross(x).length() > 1e-6 * first.length() * x.length();
  });
  const auto third = *std::find_if(lattice.begin(), lattice.end(), [&](const gemmi::Position& x) {
    return std::abs(first.cross(second).dot(x)) > 1e-6 * first.length() * second.length() * x.length();
  });
  EXPECT_NEAR(given.a(), first.length(), 1e-6);
  EXPECT_NEAR(given.b(), second.length(), 1e-6);
  EXPECT_NEAR(given.c(), third.length(), 1e-6);
  EXPECT_EQ(given_lattice(m), 1);
  const std::string ins = instructions_text(m);
  EXPECT_NE(ins.find("\nZERR 4 "), std::string::npos) << ins;
  EXPECT_NE(ins.find("\nLATT -1\n"), std::string::npos) << ins;
  EXPECT_NE(ins.find("\nUNIT 12 12 16 40\n"), std::string::npos) << ins;  // S O N C: C10 N4 O3 S3 four times

  // The model in P 1 of the reduced cell.
  const Model model = random_model(m);
  const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name(m.group)->operations();
  gemmi::SmallStructure small;
  small.cell = gemmi::UnitCell(given.a(), given.b(), given.c(), given.alpha(), given.beta(), given.gamma());
  // x' = (S^T)^-1 x: solve S^T x' = x.
  const auto& s = m.setting;
  const double det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                     s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                     s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
  for (const Atom& a : model.atoms)
    for (const gemmi::Op& op : ops.all_ops_sorted()) {
      const std::array<double, 3> x = op.apply_to_xyz(a.xyz);
      std::array<double, 3> xp{};
      for (int i = 0; i < 3; ++i) {
        // Cramer's rule on the columns of S^T (the rows of S).
        std::array<std::array<double, 3>, 3> t = s;
        t[static_cast<std::size_t>(i)] = x;
        xp[static_cast<std::size_t>(i)] =
            (t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) - t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
             t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0])) /
            det;
      }
      gemmi::SmallStructure::Site site;
      site.element = gemmi::Element(a.element);
      site.fract = gemmi::Fractional(xp[0], xp[1], xp[2]);
      site.u_iso = a.u_iso;
      site.occ = 0.5;  // the C centring's two images of each site fall on one site of the primitive cell
      small.sites.push_back(site);
    }
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(small.cell);
  double sxy = 0, sxx = 0, syy = 0, sx = 0, sy = 0;
  int n = 0;
  for (const Reflection& r : compute(m).reflections) {
    const double x = r.intensity, y = std::norm(calc.calculate_sf_from_small_structure(small, {{r.h, r.k, r.l}}));
    if (r.absent) {
      EXPECT_LT(y, 1e-6) << r.h << ' ' << r.k << ' ' << r.l;
      continue;
    }
    sxy += x * y, sxx += x * x, syy += y * y, sx += x, sy += y, ++n;
  }
  ASSERT_GT(n, 500);
  const double cc = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
  EXPECT_GT(cc, 0.995);  // the counting noise of a mean I/sigma of 40
}

TEST(ComputedData, TheProgramWritesAProjectAndRefusesWhatItCannotMake) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "computed-data-program";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto run = [&](const std::string& args) {
    const std::string command = std::string(MAKE_COMPUTED_DATA) + " " + args + " --folder " + folder.string() + " >" +
                                (folder / "out.txt").string() + " 2>&1";
    return std::system(command.c_str());
  };
  const auto read = [&](const std::string& name) {
    std::ifstream in(folder / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(run("p21c --random 8 --group 'P 1 21/c 1' --cell 7.1 9.3 11.2 90 104.5 90 --seed 4 --isigma 10"), 0);
  EXPECT_NE(read("out.txt").find("absent, mean I/sigma"), std::string::npos) << read("out.txt");
  EXPECT_TRUE(read("p21c.ins").starts_with("TITL computed P 1 21/c 1\nCELL 0.71073 7.1 9.3 11.2 90 104.5 90\n"))
      << read("p21c.ins");
  EXPECT_TRUE(read("p21c.hkl").ends_with("\n   0   0   0    0.00    0.00\n"));

  EXPECT_NE(run("bad --random 8 --group 'P 9 9' --cell 7 8 9 90 90 90"), 0);
  EXPECT_NE(read("out.txt").find("unknown space group P 9 9"), std::string::npos) << read("out.txt");
  EXPECT_NE(run("bad --chain 10 --cell 7 8 9 90 200 90"), 0);
  EXPECT_NE(read("out.txt").find("--cell"), std::string::npos) << read("out.txt");
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.hkl"));
  std::filesystem::remove_all(folder);
}

}  // namespace
