// The model's structure factors against gemmi's calculation from the same atoms: the same IT92 form
// factors and the same f', the displacements handed over in gemmi's own conventions, riding hydrogen
// Uiso worked out from the parent's Ueq independently.
#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>

#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"

namespace orvex::maps {
namespace {

// Ueq = trace(U_cart) / 3 with U_cart = M U M^T, M the orthogonalisation matrix times diag(a*, b*, c*).
double u_equivalent(const gemmi::UnitCell& cell, const gemmi::SMat33<double>& u) {
  const gemmi::Mat33 m = cell.orth.mat.multiply(gemmi::Mat33(cell.ar, 0, 0, 0, cell.br, 0, 0, 0, cell.cr));
  return u.transformed_by(m).trace() / 3;
}

gemmi::SmallStructure gemmi_model(const StructureModel& model, const char* hermann_mauguin) {
  gemmi::SmallStructure small;
  small.cell.set(model.cell.a(), model.cell.b(), model.cell.c(), model.cell.alpha(), model.cell.beta(),
                 model.cell.gamma());
  const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_name(hermann_mauguin);
  EXPECT_NE(group, nullptr) << hermann_mauguin;
  small.cell.set_cell_images_from_spacegroup(group);
  double last_u_eq = 0;
  for (int i = 0; i < model.atom_count; ++i) {
    const std::string& type = model.sfac_names[model.atom_type[i] - 1];
    if (type == "Q") continue;
    gemmi::SmallStructure::Site site;
    site.label = model.labels[i];
    site.element = gemmi::Element(type);
    site.fract = gemmi::Fractional(model.xyz[i][0], model.xyz[i][1], model.xyz[i][2]);
    site.occ = model.occupancy[i];
    EXPECT_TRUE(site.occ > 0 && site.occ <= 1) << site.label << " " << site.occ;
    const auto& u = model.u[i];  // U11 U22 U33 U23 U13 U12, or Uiso in the first
    if (u[1] != 0 || u[2] != 0) {
      site.aniso = {u[0], u[1], u[2], u[5], u[4], u[3]};
      last_u_eq = u_equivalent(small.cell, site.aniso);
    } else {
      site.u_iso = u[0] < 0 ? -u[0] * last_u_eq : u[0];
      if (u[0] > 0) last_u_eq = u[0];
    }
    small.sites.push_back(site);
  }
  return small;
}

struct Case {
  const char* structure;
  const char* hermann_mauguin;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.structure; }

class GemmiStructureFactors : public ::testing::TestWithParam<Case> {};

// |F(orvex) - F(gemmi)| within 1e-4 of |F| plus 1e-3 electrons for every reflection: both sums run over
// the same atoms and operators in double precision, so anything larger is a different model.
TEST_P(GemmiStructureFactors, EveryReflectionAgrees) {
  const Case& c = GetParam();
  const MapInput& input = maps_test::published(c.structure);
  const gemmi::SmallStructure small = gemmi_model(STRUCTURE_MODEL, c.hermann_mauguin);
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(small.cell);
  for (int t = 1; t <= STRUCTURE_MODEL.sfac_count; ++t)
    if (STRUCTURE_MODEL.sfac_names[t - 1] != "Q")
      calc.addends.set(gemmi::Element(STRUCTURE_MODEL.sfac_names[t - 1]),
                       static_cast<float>(STRUCTURE_MODEL.sfac(t)[sfac::FPRIME]));
  ASSERT_GT(input.reflections.size(), 1000u);
  // gemmi's addends are f' alone: the sums are compared without f'' (its own test is a hand sum).
  auto atoms = scattering_atoms(STRUCTURE_MODEL);
  for (ScatteringAtom& atom : atoms) atom.dispersion = atom.dispersion.real();
  int worse = 0;
  double worst = 0;
  for (const Reflection& r : input.reflections) {
    const std::complex<double> theirs = calc.calculate_sf_from_small_structure(small, {r.hkl[0], r.hkl[1], r.hkl[2]});
    const std::complex<double> fc = structure_factor(r.hkl, atoms, input.group, input.cell);
    const double diff = std::abs(fc - theirs);
    worst = std::max(worst, diff / (std::abs(theirs) + 10));
    if (diff > 1e-4 * std::abs(theirs) + 1e-3 && ++worse <= 5)
      ADD_FAILURE() << r.hkl[0] << " " << r.hkl[1] << " " << r.hkl[2] << ": " << fc << " vs " << theirs;
  }
  EXPECT_EQ(worse, 0) << "worst relative " << worst;
}

INSTANTIATE_TEST_SUITE_P(PublishedStructures, GemmiStructureFactors,
                         ::testing::Values(Case{"sucrose", "P 1 21 1"}, Case{"alert", "P -1"}),
                         [](const auto& info) { return std::string(info.param.structure); });

}  // namespace
}  // namespace orvex::maps
