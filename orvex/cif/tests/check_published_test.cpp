// The validation of the three published CIFs. For each rule the test can work out on its own, the
// quantity is recomputed here from the CIF with gemmi (cell volume, density, mu, resolution, expected
// reflections, the weight of the atom sites), and the report must carry exactly the alert that the
// recomputed quantity calls for, and none where it calls for none.
#include "check_fixture.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

namespace orvex {
namespace {

using ::testing::Contains;
using ::testing::Not;

using check_test::validate;
using check_test::Validation;

// What the published CIF says, read with gemmi.
struct Published {
  gemmi::cif::Document doc;
  gemmi::cif::Block* block = nullptr;

  explicit Published(const std::filesystem::path& file) : doc(gemmi::cif::read_file(file.string())) {
    block = &doc.blocks.at(0);
  }
  double number(const std::string& tag) const {
    const std::string* v = block->find_value(tag);
    return v ? gemmi::cif::as_number(*v) : NAN;
  }
  std::string text(const std::string& tag) const {
    const std::string* v = block->find_value(tag);
    return v ? gemmi::cif::as_string(*v) : std::string();
  }
  // The sum formula as element and count.
  std::vector<std::pair<gemmi::Element, double>> formula() const {
    std::vector<std::pair<gemmi::Element, double>> out;
    std::istringstream in(text("_chemical_formula_sum"));
    std::string token;
    while (in >> token) {
      std::size_t k = 0;
      while (k < token.size() && std::isalpha(static_cast<unsigned char>(token[k]))) ++k;
      out.emplace_back(gemmi::Element(token.substr(0, k)), k < token.size() ? std::stod(token.substr(k)) : 1.0);
    }
    return out;
  }
  std::vector<gemmi::Op> operators() const {
    std::vector<gemmi::Op> ops;
    for (const char* tag : {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"})
      for (const std::string& t : const_cast<gemmi::cif::Block*>(block)->find_values(tag))
        ops.push_back(gemmi::parse_triplet(gemmi::cif::as_string(t)));
    return ops;
  }
};

// The level ("A", "B", "C") of a ratio's bands as the tests grade them; "" inside all bands.
std::string band(double r, double a, double b, double c, bool inclusive) {
  auto outside = [&](double limit) {
    return inclusive ? (r <= 1 - limit || r >= 1 + limit) : (r < 1 - limit || r > 1 + limit);
  };
  if (outside(a)) return "A";
  if (outside(b)) return "B";
  if (outside(c)) return "C";
  return "";
}

// The alert a rule gives for its band: present with the band's level and text, or absent at every level.
void expect_band(const Validation& r, const std::string& level, const std::array<std::string, 3>& texts,
                 const std::string& what) {
  const std::array<std::string, 3> levels{"A", "B", "C"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string line = "ALERT " + levels[i] + " - " + texts[i];
    if (levels[i] == level)
      EXPECT_THAT(r.alerts(), Contains(line)) << what;
    else
      EXPECT_THAT(r.alerts(), Not(Contains(line))) << what;
  }
}

// Mo K-alpha cross-sections of the light elements in units of 10 barn (International Tables Vol. C,
// Table 4.2.4.3, mass attenuation coefficients converted with the atomic weights).
const std::map<std::string, double> mo_cross_sections{{"H", 0.0624}, {"C", 1.15}, {"N", 1.96}, {"O", 3.25}};

class CheckPublished : public ::testing::TestWithParam<const char*> {};

TEST_P(CheckPublished, AlertsAreThoseTheRecomputedQuantitiesCallFor) {
  const std::filesystem::path file = orvex_test::structure_file(GetParam(), "cif");
  const Validation r = validate(file);
  ASSERT_EQ(r.outcome, CheckOutcome::Validated);
  const Published p(file);

  const double a = p.number("_cell_length_a"), b = p.number("_cell_length_b"), c = p.number("_cell_length_c");
  const gemmi::UnitCell cell(a, b, c, p.number("_cell_angle_alpha"), p.number("_cell_angle_beta"),
                             p.number("_cell_angle_gamma"));
  const double volume = p.number("_cell_volume"), z = p.number("_cell_formula_units_Z");
  const double fw = p.number("_chemical_formula_weight");

  // Volume from the cell.
  const double rv = volume / cell.volume;
  if (rv < 0.999 || rv > 1.001)
    EXPECT_THAT(r.alerts(), Contains("ALERT A - Cell volume disagrees with cell dimensions"));
  else
    EXPECT_THAT(r.alerts(), Not(Contains("ALERT A - Cell volume disagrees with cell dimensions")));

  // Density from the formula weight, Z and the volume: Z M / (N_A V).
  const double avogadro = 6.02214076e23;
  const double density = z * fw / (avogadro * volume * 1e-24);
  expect_band(r, band(p.number("_exptl_crystal_density_diffrn") / density, 0.1, 0.05, 0.01, false),
              {"EXPTL_DIFFRN & CALC densities differ by > 10%", "EXPTL_DIFFRN & CALC densities differ by > 5%",
               "EXPTL_DIFFRN & CALC densities differ by > 1%"},
              "density");

  // The formula weight from the sum formula with gemmi's atomic weights.
  double sum_weight = 0;
  bool light_only = true;
  double mu = 0;
  for (const auto& [el, count] : p.formula()) {
    sum_weight += count * el.weight();
    const auto it = mo_cross_sections.find(el.name());
    if (it == mo_cross_sections.end())
      light_only = false;
    else
      mu += count * z * it->second;
  }
  expect_band(
      r, band(fw / sum_weight, 0.1, 0.05, 0.01, false),
      {"Given and calculated formula weights differ by > 10%", "Given and calculated formula weights differ by > 5%",
       "Given and calculated formula weights differ by > 1%"},
      "formula weight");

  // mu from the formula and the wavelength (Mo K-alpha in all three), where the table above covers it.
  ASSERT_NEAR(p.number("_diffrn_radiation_wavelength"), 0.71073, 1e-5);
  if (light_only)
    expect_band(r, band(p.number("_exptl_absorpt_coefficient_mu") / (mu / volume), 0.1, 0.05, 0.01, true),
                {"Experimental and calculated mu differ by > 10%", "Experimental and calculated mu differ by > 5%",
                 "Experimental and calculated mu differ by > 1%"},
                "mu");

  // Theta max: sin(theta)/lambda against 0.55, 0.575 and 0.6.
  const double s = std::sin(p.number("_diffrn_reflns_theta_max") * std::numbers::pi / 180.0) / 0.71073;
  const std::string theta_level = s < 0.55 ? "A" : s < 0.575 ? "B" : s < 0.6 ? "C" : "";
  for (const std::string level : {"A", "B", "C"}) {
    const bool found = std::any_of(r.listing.begin(), r.listing.end(), [&](const std::string& l) {
      return l.rfind(" ALERT " + level + " - Sin(theta_max)/lambda", 0) == 0;
    });
    EXPECT_EQ(found, level == theta_level) << "theta max, level " << level;
  }

  // Completeness: the reflections within the resolution sphere shared among the Laue-equivalent
  // positions, counted with gemmi's group; the report's expected count must be that number.
  const std::vector<gemmi::Op> ops = p.operators();
  const gemmi::GroupOps group = gemmi::split_centering_vectors(ops);
  const bool centric = group.is_centrosymmetric();
  const int lattice = static_cast<int>(group.cen_ops.size());
  const int laue = static_cast<int>(ops.size()) * (centric ? 1 : 2) / lattice;
  const double sphere = 4.0 / 3.0 * std::numbers::pi * std::pow(2.0 * s, 3) * volume;
  const long expected = std::lround(sphere / (laue * lattice));
  const double nt = p.number("_reflns_number_total");
  if (!p.text("_symmetry_space_group_name_H-M").empty() || !p.text("_space_group_name_H-M_alt").empty()) {
    std::string count = std::to_string(expected);
    count.insert(0, 6 - count.size(), ' ');
    EXPECT_TRUE(std::any_of(r.listing.begin(), r.listing.end(),
                            [&](const std::string& l) { return l.find("expected = " + count) != std::string::npos; }))
        << "expected reflections " << expected;
    const std::string level = band(nt / expected, 0.15, 0.10, 0.05, false);
    const std::string shown = level.empty() ? "" : centric ? level : "C";
    expect_band(
        r, shown,
        {"Observed and expected no. of reflns. differ by > 15%", "Observed and expected no. of reflns. differ by > 10%",
         "Observed and expected no. of reflns. differ by > 5%"},
        "completeness");
  }

  // The sum formula from the atom sites: the cell contents over Z, each site weighted by its occupancy
  // and divided by its multiplicity, against the formula weight.
  gemmi::UnitCell images = cell;
  images.set_cell_images_from_spacegroup(gemmi::find_spacegroup_by_ops(group));
  double contents = 0;
  gemmi::cif::Table sites =
      p.block->find("_atom_site_", {"type_symbol", "fract_x", "fract_y", "fract_z", "?occupancy"});
  ASSERT_GT(sites.length(), 0u);
  for (gemmi::cif::Table::Row row : sites) {
    const gemmi::Element el(gemmi::cif::as_string(row[0]));
    const gemmi::Fractional x(gemmi::cif::as_number(row[1]), gemmi::cif::as_number(row[2]),
                              gemmi::cif::as_number(row[3]));
    const double occupancy = row.has(4) && !gemmi::cif::is_null(row[4]) ? gemmi::cif::as_number(row[4]) : 1.0;
    const int mates = images.is_special_position(x, 0.05);
    contents += el.weight() * occupancy / (mates + 1);
  }
  const double per_formula = static_cast<double>(ops.size()) * contents / z;
  expect_band(r, band(sum_weight / per_formula, 0.1, 0.05, 0.01, false),
              {"Calculated and given values of Z differ by > 10%", "Calculated and given values of Z differ by > 5%",
               "Calculated and given values of Z differ by > 1%"},
              "Z against the atom sites");
  expect_band(r, band(fw / per_formula, 0.1, 0.05, 0.01, false),
              {"Formula weight does not match Z and atomic contents by > 10%",
               "Formula weight does not match Z and atomic contents by > 5%",
               "Formula weight does not match Z and atomic contents by > 1%"},
              "formula weight against the atom sites");
}

INSTANTIATE_TEST_SUITE_P(Structures, CheckPublished, ::testing::Values("sucrose", "alert", "p21c"));

}  // namespace
}  // namespace orvex
