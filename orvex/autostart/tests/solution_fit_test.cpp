// How the atoms of a result fit the observed data, as the automatic run judges a solution by them: R1 of
// their structure factors against the observed amplitudes (scale and overall B fitted), worked out here
// again with gemmi's scattering factors and symmetry from the same files; the elements the data give atoms
// their peak heights misnamed; atoms the data do not confirm one by one; a right heavy-atom part of a
// structure against the same atoms at random places, and a structure moved where the group allows no origin.
#include "orvex/autostart/solution_check.hpp"

#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using computed_data::Atom;
using computed_data::Model;

// The observed reflections of an HKLF 4 file as the fit defines them, read and merged here: the mean
// intensity of each class of reflections the Laue group relates (Friedel mates among them), sigma the root
// of the summed variances over their number, observed where I > 2 sigma(I) and sin(theta) <= 1.
struct Observed {
  gemmi::Op::Miller h;
  double stol2 = 0;
  double fo = 0;
};

std::vector<Observed> observed_reflections(const Model& m, const fs::path& hkl) {
  const gemmi::GroupOps ops = computed_data::group_operations(m.group);
  const gemmi::UnitCell cell(m.cell.a(), m.cell.b(), m.cell.c(), m.cell.alpha(), m.cell.beta(), m.cell.gamma());
  std::map<gemmi::Op::Miller, std::vector<std::pair<double, double>>> classes;
  std::ifstream in(hkl);
  for (std::string line; std::getline(in, line);) {
    int h = 0, k = 0, l = 0;
    double i = 0, s = 0;
    if (line.size() < 28 || std::sscanf(line.substr(0, 12).c_str(), "%4d%4d%4d", &h, &k, &l) != 3) continue;
    i = std::stod(line.substr(12, 8));
    s = std::stod(line.substr(20, 8));
    if (h == 0 && k == 0 && l == 0) break;
    gemmi::Op::Miller key{h, k, l};
    for (const gemmi::Op& op : ops)
      for (const int sign : {1, -1}) {
        gemmi::Op::Miller e = op.apply_to_hkl({h, k, l});
        for (int& v : e) v *= sign;
        key = std::max(key, e);
      }
    classes[key].emplace_back(i, s);
  }
  std::vector<Observed> out;
  for (const auto& [h, members] : classes) {
    if (ops.is_systematically_absent(h)) continue;
    double sum = 0, variance = 0;
    for (const auto& [i, s] : members) {
      sum += i;
      variance += s * s;
    }
    const double n = static_cast<double>(members.size());
    const double mean = sum / n, sigma = std::sqrt(variance) / n;
    const double stol2 = cell.calculate_1_d2(gemmi::Miller{h[0], h[1], h[2]}) / 4;
    if (mean > 2 * sigma && stol2 <= 1 / (m.wavelength * m.wavelength)) out.push_back({h, stol2, std::sqrt(mean)});
  }
  return out;
}

// R1 of the atoms against those reflections: Fc of gemmi's IT92 scattering factors with f' of the
// Cromer-Liberman tables at the wavelength, every image of the group (atoms on general positions), |Fc|
// times exp(-B s^2) for B from -2 to 12 A^2 in steps of 0.5 with the scale of least squares, the least R1.
double gemmi_r1(const Model& m, const std::vector<Atom>& atoms, const std::vector<Observed>& refl) {
  const gemmi::GroupOps ops = computed_data::group_operations(m.group);
  const double energy = gemmi::hc() / m.wavelength;
  std::vector<double> fc(refl.size());
  for (std::size_t n = 0; n < refl.size(); ++n) {
    std::complex<double> f;
    for (const Atom& a : atoms) {
      const gemmi::Element el(a.element);
      const double scattering = gemmi::IT92<double>::get(el.elem).calculate_sf(refl[n].stol2) +
                                gemmi::cromer_liberman(el.atomic_number(), energy, nullptr);
      for (const gemmi::Op& op : ops) {
        const std::array<double, 3> y = op.apply_to_xyz(a.xyz);
        const double phase = 2 * std::numbers::pi * (refl[n].h[0] * y[0] + refl[n].h[1] * y[1] + refl[n].h[2] * y[2]);
        f += scattering * std::polar(1.0, phase);
      }
    }
    fc[n] = std::abs(f);
  }
  double best = 2;
  for (double b = -2; b <= 12 + 1e-9; b += 0.5) {
    double cross = 0, square = 0, sum_fo = 0;
    for (std::size_t n = 0; n < refl.size(); ++n) {
      const double f = fc[n] * std::exp(-b * refl[n].stol2);
      cross += refl[n].fo * f;
      square += f * f;
      sum_fo += refl[n].fo;
    }
    const double k = cross / square;
    double sum = 0;
    for (std::size_t n = 0; n < refl.size(); ++n)
      sum += std::fabs(refl[n].fo - k * fc[n] * std::exp(-b * refl[n].stol2));
    best = std::min(best, sum / sum_fo);
  }
  return best;
}

gemmi::Fractional image(const gemmi::Op& op, const std::array<double, 3>& x) {
  const std::array<double, 3> y = op.apply_to_xyz(x);
  return gemmi::Fractional(y[0], y[1], y[2]);
}

std::vector<Atom> non_hydrogen(const Model& m) {
  std::vector<Atom> out;
  for (const Atom& a : m.atoms)
    if (a.element != "H") out.push_back(a);
  return out;
}

class SolutionFit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }

  // A result file of the atoms given, with the crystal data of the model (its SFAC and UNIT cards, whatever
  // elements the atoms are named by), read as the automatic run reads a result.
  SolutionResult result(const std::string& name, const Model& m, const std::vector<Atom>& atoms) {
    const std::string text = computed_data::res_text(m);
    std::string cards = text.substr(0, text.find('\n', text.find("\nUNIT") + 1) + 1);
    std::istringstream sfac_line(text.substr(text.find("\nSFAC") + 5));
    std::vector<std::string> sfac;
    std::string first;
    std::getline(sfac_line, first);
    std::istringstream words(first);
    for (std::string w; words >> w;) sfac.push_back(w);
    for (const Atom& a : atoms) {
      const auto type = std::find(sfac.begin(), sfac.end(), a.element) - sfac.begin() + 1;
      char line[120];
      std::snprintf(line, sizeof line, "%-5s %2ld %10.6f %10.6f %10.6f  11.00000  0.05\n", a.label.c_str(),
                    static_cast<long>(type), a.xyz[0], a.xyz[1], a.xyz[2]);
      cards += line;
    }
    const fs::path res = folder_.path() / (name + ".res"), lst = folder_.path() / (name + ".lst");
    std::ofstream(res) << cards << "HKLF 4\nEND\n";
    std::ofstream(lst) << "";
    return read_solution(res.string(), lst.string());
  }

  orvex_test::TempFolder folder_{"solution-fit"};
};

struct Published {
  const char* name;
  double r1_below;  // of the published atoms as they stand, with one overall B
};

// The published atoms of sucrose (P 21) and alert (P -1) against their measured data: the suite's R1 is the
// one worked out here, the published atoms account for the data, each atom confirmed; the same atoms with
// eight elements swapped by their names (C written O and O written C) fit as well once the data give them
// their elements back.
TEST_F(SolutionFit, PublishedAtomsFitTheirDataAsWorkedOutIndependently) {
  const Published published[] = {{"sucrose", 0.2}, {"alert", 0.2}};
  for (const Published& p : published) {
    SCOPED_TRACE(p.name);
    const Model m = computed_data::read_cif_model(orvex_test::structure_file(p.name, "cif"));
    const fs::path hkl = orvex_test::structure_file(p.name, "hkl");
    const std::vector<Atom> atoms = non_hydrogen(m);
    SolutionResult r = result("true", m, atoms);
    ASSERT_TRUE(r.read);
    const DataFit fit = fit_to_data(r, hkl, {});
    ASSERT_TRUE(fit.judged) << fit.not_judged;
    const std::vector<Observed> refl = observed_reflections(m, hkl);
    EXPECT_NEAR(fit.observed, static_cast<double>(refl.size()), 0.002 * static_cast<double>(refl.size()));
    const double independent = gemmi_r1(m, atoms, refl);
    EXPECT_NEAR(fit.r1, independent, 0.004);
    EXPECT_LT(fit.r1, p.r1_below);
    EXPECT_EQ(fit.renamed, 0);
    EXPECT_EQ(fit.atoms, static_cast<int>(atoms.size()));
    EXPECT_EQ(fit.confirmed, fit.atoms);
    EXPECT_TRUE(fit.fits());
    EXPECT_TRUE(fit.whole());
    // Random atoms of a light-atom structure: about Wilson's 0.59 (acentric) to 0.83 (centric), lowered by the
    // fitted scale and B.
    EXPECT_GT(fit.random_r1, 0.5);
    EXPECT_LT(fit.random_r1, 0.85);

    // The same reflections written with h and k exchanged, taken through an HKLF card that exchanges them
    // back: the solver's reading of the card, and the same fit.
    std::ifstream original(hkl);
    const fs::path exchanged = folder_.path() / "exchanged.hkl";
    {
      std::ofstream out(exchanged);
      for (std::string line; std::getline(original, line);)
        out << (line.size() >= 8 ? line.substr(4, 4) + line.substr(0, 4) + line.substr(8) : line) << '\n';
    }
    HklfSettings card;
    const double numbers[] = {4, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(read_hklf_numbers(numbers, card), HklfCardFault::none);
    const DataFit through_card = fit_to_data(r, exchanged, card);
    EXPECT_EQ(through_card.observed, fit.observed);
    EXPECT_NEAR(through_card.r1, fit.r1, 1e-9);
    EXPECT_FALSE(fit_to_data(r, exchanged, {}).fits());

    std::vector<Atom> swapped = atoms;
    int carbon = 0, other = 0;
    for (Atom& a : swapped) {
      if (a.element == "C" && carbon < 4 && ++carbon)
        a.element = p.name == std::string("sucrose") ? "O" : "N";
      else if (a.element != "C" && other < 4 && ++other)
        a.element = "C";
    }
    const DataFit renamed = fit_to_data(result("swapped", m, swapped), hkl, {});
    EXPECT_EQ(renamed.renamed, carbon + other);
    EXPECT_NEAR(renamed.r1, fit.r1, 0.002);
    // Between C and O the names matter (between C and N of alert, hardly).
    if (p.name == std::string("sucrose")) {
      EXPECT_GT(gemmi_r1(m, swapped, refl), fit.r1 + 0.02);
    }
  }
}

// Sucrose with three atoms more, each at a bonding distance from one atom and clear of the others: the data
// do not confirm them, and the run sets them aside as peaks; its atoms moved a quarter along a, which no origin of P 21
// allows, no longer account for the data, though their R1 is the one worked out here.
TEST_F(SolutionFit, AtomsWhereNoAtomStandsAreNotConfirmedAndAMovedStructureDoesNotFit) {
  const Model m = computed_data::read_cif_model(orvex_test::structure_file("sucrose", "cif"));
  const fs::path hkl = orvex_test::structure_file("sucrose", "hkl");
  std::vector<Atom> atoms = non_hydrogen(m);
  const std::vector<Observed> refl = observed_reflections(m, hkl);
  const gemmi::GroupOps ops = computed_data::group_operations(m.group);
  const gemmi::UnitCell cell(m.cell.a(), m.cell.b(), m.cell.c(), m.cell.alpha(), m.cell.beta(), m.cell.gamma());
  // Places where a peak of a map may stand and no atom does: 1.4 to 1.6 A from one atom, as a bonded atom
  // would, 2.2 A and more from every other (1 A from hydrogen atoms), 3 A from each other; on a grid of
  // twentieths.
  std::vector<Atom> extra;
  for (int i = 0; i < 20 && extra.size() < 3; ++i)
    for (int j = 0; j < 20 && extra.size() < 3; ++j)
      for (int k = 0; k < 20 && extra.size() < 3; ++k) {
        const gemmi::Fractional x(i / 20.0, j / 20.0, k / 20.0);
        int bonded = 0;
        bool clear = true;
        for (const Atom& a : m.atoms)
          for (const gemmi::Op& op : ops) {
            const double d = std::sqrt(cell.distance_sq(image(op, a.xyz), x));
            if (a.element == "H") {
              clear = clear && d > 1.0;
            } else if (d >= 1.4 && d <= 1.6) {
              ++bonded;
            } else {
              clear = clear && d > 2.2;
            }
          }
        for (const Atom& e : extra)
          for (const gemmi::Op& op : ops) clear = clear && cell.distance_sq(image(op, e.xyz), x) > 3.0 * 3.0;
        if (clear && bonded == 1) extra.push_back({"C" + std::to_string(81 + extra.size()), "C", {x.x, x.y, x.z}});
      }
  ASSERT_EQ(extra.size(), 3u);
  std::vector<Atom> more = atoms;
  more.insert(more.end(), extra.begin(), extra.end());
  SolutionResult r = result("more", m, more);
  r.fit = fit_to_data(r, hkl, {});
  ASSERT_TRUE(r.fit.judged) << r.fit.not_judged;
  for (const AtomFit& a : r.fit.atom_fits) {
    SCOPED_TRACE(a.label);
    const bool added = std::any_of(extra.begin(), extra.end(), [&](const Atom& e) { return e.label == a.label; });
    EXPECT_EQ(a.rise > CONFIRMING_RISE, !added);
  }
  EXPECT_TRUE(r.fit.fits());
  EXPECT_EQ(set_aside_unconfirmed(r), 3);
  EXPECT_EQ(r.atoms_found, 23);
  EXPECT_EQ(r.formula_sites, 23);
  // Once set aside they are not fitted again, and the atoms fit better without them.
  const DataFit again = fit_to_data(r, hkl, {});
  EXPECT_EQ(again.atoms, 23);
  EXPECT_LT(again.r1, r.fit.r1);
  EXPECT_NEAR(again.r1, gemmi_r1(m, atoms, refl), 0.004);

  std::vector<Atom> moved = atoms;
  for (Atom& a : moved) a.xyz[0] += 0.25;
  const DataFit wrong = fit_to_data(result("moved", m, moved), hkl, {});
  // The molecule itself is right, and its own vectors still fit half the data (R1 0.35, every atom of it
  // raising R1 when left out): only the whole fit, against random atoms' and a right structure's, tells.
  EXPECT_FALSE(wrong.fits());
  EXPECT_GT(wrong.r1, 0.3);
  EXPECT_LT(wrong.quality(), FIT_QUALITY);
  EXPECT_LE(wrong.r1, gemmi_r1(m, moved, refl) + 0.004);
}

// The atoms of a result file as it stands, each by its SFAC number's element: read here, not by the suite.
std::vector<Atom> atoms_of_file(const fs::path& res) {
  std::ifstream in(res);
  std::vector<std::string> sfac;
  std::vector<Atom> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "HKLF") break;
    if (w[0] == "SFAC") sfac.insert(sfac.end(), w.begin() + 1, w.end());
    if (w.size() < 5 || w[0] == "CELL" || w[0] == "ZERR" || w[0] == "UNIT" || w[0] == "SFAC" || w[0] == "LATT" ||
        w[1].find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::size_t type = std::stoul(w[1]);
    if (type < 1 || type > sfac.size()) continue;
    out.push_back({w[0], sfac[type - 1], {std::stod(w[2]), std::stod(w[3]), std::stod(w[4])}});
  }
  return out;
}

// Sucrose's published atoms with two of them half an angstrom off, as an E-map may place a peak, and four
// named by the wrong element, as peak heights may name them: the map the data and the atoms' own phases give
// takes the two back to their sites, and the result file written afterwards holds the atoms as they were
// fitted, so that the R1 of its atoms, worked out here, is the R1 of the fit.
TEST_F(SolutionFit, AtomsGoToTheirSitesAndTheResultFileHoldsThemAsFitted) {
  const Model m = computed_data::read_cif_model(orvex_test::structure_file("sucrose", "cif"));
  const fs::path hkl = orvex_test::structure_file("sucrose", "hkl");
  const std::vector<Atom> atoms = non_hydrogen(m);
  const gemmi::UnitCell cell(m.cell.a(), m.cell.b(), m.cell.c(), m.cell.alpha(), m.cell.beta(), m.cell.gamma());
  std::vector<Atom> placed = atoms;
  placed[3].xyz[0] += 0.46 / m.cell.a();
  placed[9].xyz[2] -= 0.49 / m.cell.c();
  int renamed = 0;
  for (Atom& a : placed)
    if (renamed < 4 && a.element == "O" && ++renamed) a.element = "C";
  SolutionResult r = result("placed", m, placed);
  r.fit = fit_to_data(r, hkl, {});
  ASSERT_TRUE(r.fit.judged) << r.fit.not_judged;
  const double before = r.fit.r1;
  adopt_fitted_elements(r);
  EXPECT_EQ(renamed_by_data(r), 4);
  ASSERT_TRUE(refine_places(r, hkl, {}));
  for (const std::size_t k : {std::size_t{3}, std::size_t{9}}) {
    const gemmi::Fractional was(atoms[k].xyz[0], atoms[k].xyz[1], atoms[k].xyz[2]);
    const auto now =
        std::find_if(r.atoms.begin(), r.atoms.end(), [&](const SolutionAtom& a) { return a.label == placed[k].label; });
    ASSERT_NE(now, r.atoms.end());
    EXPECT_LT(std::sqrt(cell.distance_sq(was, gemmi::Fractional(now->xyz[0], now->xyz[1], now->xyz[2]))), 0.1)
        << placed[k].label;
  }
  r.fit = fit_to_data(r, hkl, {});
  adopt_fitted_elements(r);
  EXPECT_LT(r.fit.r1, before - 0.02);
  EXPECT_EQ(write_fitted_atoms(r), "");
  const std::vector<Atom> written = atoms_of_file(r.result_file);
  ASSERT_EQ(written.size(), atoms.size());
  EXPECT_NEAR(gemmi_r1(m, written, observed_reflections(m, hkl)), r.fit.r1, 0.004);
  // The atoms named anew are labelled by their element, and the result says so by their new labels.
  for (const Atom& a : written) EXPECT_EQ(a.label.substr(0, 1), a.element.substr(0, 1)) << a.label;
  for (const AtomFit& f : r.fit.atom_fits)
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [&](const Atom& a) { return a.label == f.label; }))
        << f.label;
}

// The share of a general position each atom of a result file holds: its occupancy less the 10 that fixes it.
std::map<std::string, double> shares_of_file(const fs::path& res) {
  std::map<std::string, double> out;
  for (const Atom& a : atoms_of_file(res)) out[a.label] = 0;
  std::ifstream in(res);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string label, type;
    double x = 0, y = 0, z = 0, occupancy = 0;
    if (words >> label >> type >> x >> y >> z >> occupancy && out.contains(label)) out[label] = occupancy - 10;
  }
  return out;
}

// Carbon atoms of P 6 2 2 beside its special positions, as a map's peaks and their recycling place them: each
// put on the site its images within a bond stand about, or left where it is, and written with the occupancy
// of the place it is written at, gemmi's multiplicity of that place (images within 0.01 A the place itself).
// Beside the three-fold axis of the site 32 at (2/3, 1/3, 0) by 0.52 A, the images stand 0.52 to 1.04 A
// apart: their mean is the site; by 0.61 A, five of the six stand within a bond, and their mean is no
// special position but leads to the site. 0.69 A from a two-fold axis the images stand 1.37 A apart: two
// atoms.
TEST_F(SolutionFit, AnAtomBesideASpecialPositionIsWrittenOnItOrOffItWithThePlacesOwnOccupancy) {
  struct Case {
    const char* label;
    std::array<double, 3> xyz;
    int multiplicity;  // of the place written, by hand from the group's sites
  } const cases[] = {
      {"C1", {2. / 3, 1. / 3, 0}, 2},        // on the site 32, as given
      {"C2", {0.7063, 0.3333, 0}, 2},        // 0.52 A beside it
      {"C8", {0.7127, 0.3333, 0}, 2},        // 0.61 A beside it, one image 1.21 A away
      {"C3", {0.6667, 0.3333, 0.0200}, 2},   // 0.22 A above it
      {"C4", {0.2500, 0.0200, 0.0100}, 6},   // 0.24 A beside the two-fold axis along a
      {"C5", {0.2500, 0.0600, 0.0200}, 12},  // 0.69 A beside it
      {"C6", {0.0030, -0.0020, 0.3000}, 2},  // beside the six-fold axis
      {"C7", {0.1200, 0.4100, 0.2300}, 12},  // far from every symmetry element
  };
  // Each atom alone, so that no other's images stand near it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Model one;
    one.group = "P 6 2 2";
    one.cell = xtalmath::UnitCell(13.2, 13.2, 11.0, 90, 90, 120);
    one.atoms = {{c.label, "C", c.xyz}};
    SolutionResult r = result(c.label, one, one.atoms);
    ASSERT_EQ(r.atoms.size(), 1U);
    settle_special_positions(r);
    // The file is rewritten for any atom moved; one left where it was keeps its line.
    ASSERT_EQ(write_fitted_atoms(r), "");
    const std::vector<Atom> written = atoms_of_file(r.result_file);
    ASSERT_EQ(written.size(), 1U);
    const std::array<double, 3> x = written[0].xyz;
    gemmi::UnitCell cell(13.2, 13.2, 11.0, 90, 90, 120);
    const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_name("P 6 2 2");
    ASSERT_NE(group, nullptr);
    cell.set_cell_images_from_spacegroup(group);
    const int on_place = 1 + cell.is_special_position(gemmi::Fractional(x[0], x[1], x[2]), 0.01);
    EXPECT_EQ(12 / on_place, c.multiplicity) << x[0] << ' ' << x[1] << ' ' << x[2];
    EXPECT_NEAR(shares_of_file(r.result_file).at(c.label), static_cast<double>(c.multiplicity) / 12, 1e-6);
    if (c.multiplicity == 12) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], c.xyz[static_cast<std::size_t>(i)], 1e-4);
    }
    // A coordinate on a symmetry element at 0 is written 0.0000, whatever sign its last bit of noise has.
    EXPECT_EQ(orvex_test::read_file(r.result_file).find("-0.0000"), std::string::npos)
        << orvex_test::read_file(r.result_file);
  }
}

struct HeavyCase {
  const char* cif;
  const char* label;  // the atom made heavy
  const char* element;
  double bond;  // moved along its bond to this length: C-Br 1.94, C-I 2.14 A
  double wavelength;
};

// Computed crystals of the published ones with one atom made Br or I, their data with f' and f'' and 2 %
// noise (tools/computed_data), at Mo and Cu: the heavy atom alone, placed right, is a right part of the
// structure (far better than the same atom at random places, not the whole); moved 1.5 A it accounts for
// nothing; the whole model accounts for the data, its R1 the one worked out here.
TEST_F(SolutionFit, AHeavyAtomPlacedRightIsARightPartOfTheStructure) {
  const HeavyCase cases[] = {{"alert", "C2", "Br", 1.94, 0.71073},
                             {"alert", "C2", "I", 2.14, 1.54184},
                             {"sucrose", "O4", "Br", 1.94, 0.71073},
                             {"sucrose", "O4", "Br", 1.94, 1.54184}};
  for (const HeavyCase& c : cases) {
    SCOPED_TRACE(std::string(c.cif) + " " + c.label + " made " + c.element + " at " + std::to_string(c.wavelength));
    Model m = computed_data::with_heavy_atom(computed_data::read_cif_model(orvex_test::structure_file(c.cif, "cif")),
                                             c.label, c.element, c.bond);
    m.wavelength = c.wavelength;
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = c.wavelength > 1 ? 67.5 : 27.5;
    const computed_data::Files files = computed_data::make_files(m, options, "PATT");
    const fs::path hkl = folder_.path() / "heavy.hkl";
    std::ofstream(hkl) << files.hkl;
    const std::vector<Atom> atoms = non_hydrogen(m);
    const auto heavy = std::find_if(atoms.begin(), atoms.end(), [&](const Atom& a) { return a.element == c.element; });
    ASSERT_NE(heavy, atoms.end());

    const DataFit alone = fit_to_data(result("heavy", m, {*heavy}), hkl, {});
    ASSERT_TRUE(alone.judged) << alone.not_judged;
    EXPECT_TRUE(alone.fits()) << alone.r1 << " " << alone.random_r1 << " " << alone.share;
    EXPECT_LT(alone.share, 0.9);
    EXPECT_LT(alone.r1, alone.random_r1 - 0.1);

    Atom off = *heavy;
    off.xyz[0] += 1.5 / m.cell.a();
    const DataFit misplaced = fit_to_data(result("off", m, {off}), hkl, {});
    EXPECT_FALSE(misplaced.fits()) << misplaced.r1 << " " << misplaced.random_r1;

    const DataFit whole = fit_to_data(result("whole", m, atoms), hkl, {});
    EXPECT_TRUE(whole.whole());
    EXPECT_EQ(whole.confirmed, whole.atoms);
    EXPECT_NEAR(whole.r1, gemmi_r1(m, atoms, observed_reflections(m, hkl)), 0.006);
  }
}

// Too few observed reflections for the atoms judge nothing, and say so; a file that is not there too.
TEST_F(SolutionFit, FewReflectionsOrNoneJudgeNothing) {
  const Model m = computed_data::read_cif_model(orvex_test::structure_file("sucrose", "cif"));
  const SolutionResult r = result("few", m, non_hydrogen(m));
  const fs::path few = folder_.path() / "few.hkl";
  std::ofstream(few) << "   1   0   0  100.00    1.00\n   0   1   1  200.00    2.00\n   0   0   0    0.00    0.00\n";
  const DataFit fit = fit_to_data(r, few, {});
  EXPECT_FALSE(fit.judged);
  EXPECT_NE(fit.not_judged.find("2 observed reflections, fewer than"), std::string::npos) << fit.not_judged;
  const DataFit none = fit_to_data(r, folder_.path() / "none.hkl", {});
  EXPECT_FALSE(none.judged);
  EXPECT_FALSE(none.not_judged.empty());
}

// How many atoms the data may leave unconfirmed: a fifth of a large result, but one or two of a small one, where
// two thirds stay confirmed. The cases are results the run met (two false peaks among a right structure of
// seven or nine light atoms; heavy-atom results with a third of their atoms wrong; a Patterson run's three
// heavy atoms) and their neighbours.
TEST(SolutionFitCount, ASmallRightResultMayCarryTwoFalsePeaksAndAWrongLargeOneMayNot) {
  struct Case {
    int atoms, confirmed;
    bool enough;
  } const cases[] = {{7, 5, true},   {9, 7, true},    {6, 4, true},    {12, 10, true},  {20, 17, true},
                     {20, 16, true}, {5, 3, false},   {3, 1, false},   {3, 2, true},    {2, 1, true},
                     {7, 4, false},  {21, 15, false}, {44, 27, false}, {36, 22, false}, {1, 0, true}};
  for (const Case& c : cases) {
    DataFit f;
    f.judged = true;
    f.atoms = c.atoms;
    f.confirmed = c.confirmed;
    EXPECT_EQ(f.atoms_confirmed(), c.enough) << c.confirmed << " of " << c.atoms;
  }
}

// Atoms not confirmed count by the general positions they make up: beside eleven confirmed atoms of P 6 2 2
// (order 12), three false peaks on sites of multiplicity 2, 4 and 3 make up 1/6 + 1/3 + 1/4 = 3/4 of one, where
// three on general positions are three of fourteen, more than a fifth.
TEST(SolutionFitCount, FalsePeaksOnSpecialPositionsCountAsTheShareOfAnAtomTheyHold) {
  DataFit f;
  f.judged = true;
  f.atoms = 14;
  f.confirmed = 11;
  EXPECT_FALSE(f.atoms_confirmed());
  f.unconfirmed_positions = 3.0;
  EXPECT_FALSE(f.atoms_confirmed());
  f.unconfirmed_positions = 2.0 / 12 + 4.0 / 12 + 3.0 / 12;
  EXPECT_TRUE(f.atoms_confirmed());
}

}  // namespace
}  // namespace orvex
