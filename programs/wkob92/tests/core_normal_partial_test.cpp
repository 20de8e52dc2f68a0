// Normalisation against a known fragment, on sucrose with the first half of its published non-hydrogen
// atoms as the fragment: the stored fragment phases are checked against the fragment's structure factors
// computed here with gemmi's IT92 factors and the P21 operators, the strongest reflections' fragment
// phases against the phases of the whole published structure, and the E values of the unknown part
// against the fragment's (<E'² - E'p²> = 1 for a normalised remainder).
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>

#include "job_helpers.hpp"
#include "normal_models.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"

namespace {

// Phase in degrees (0..360) of the atoms' structure factor in P21.
double phase_of(const std::vector<ModelAtom>& atoms, std::size_t count, const wkob92::Hkl& hkl, double s2) {
  const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name("P 1 21 1")->operations();
  const double p = std::arg(model_f(atoms, count, ops, hkl.h, hkl.k, hkl.l, s2)) * 180.0 / std::numbers::pi;
  return p < 0.0 ? p + 360.0 : p;
}

double circular_difference(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

std::pair<int, std::string> run_normal(const std::string& commands, const orvex_test::TempFolder& tmp) {
  return run_job(commands, tmp, {{wkob92::cmd_data, wkob92::DATAKOB}, {wkob92::cmd_normal, wkob92::NORMAL}});
}

std::string sucrose_data() {
  std::ostringstream c;
  c << "%structure sucrose\n%data\ncell";
  const xtalmath::UnitCell cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  for (double v : cell.parameters()) c << ' ' << v;
  c << "\nspacegroup p 21\ncontent c 24 h 44 o 22\nreflections "
    << orvex_test::structure_file("sucrose", "hkl").string() << "\nformat (3i4,2f8.2)\nfosq\n";
  return c.str();
}

std::string fragment_lines(const std::vector<ModelAtom>& atoms, std::size_t count) {
  std::ostringstream c;
  for (std::size_t i = 0; i < count; ++i)
    c << (atoms[i].element == gemmi::El::C ? "c " : "o ") << atoms[i].xyz[0] << ' ' << atoms[i].xyz[1] << ' '
      << atoms[i].xyz[2] << '\n';
  return c.str();
}

TEST(NormalPartial, HalfOfSucroseGivesTheFragmentPhasesAndNormalisesTheRest) {
  const std::vector<ModelAtom> atoms = res_atoms(orvex_test::structure_file("sucrose", "res"));
  ASSERT_EQ(atoms.size(), 23u);
  const std::size_t known = 12;
  orvex_test::TempFolder tmp;
  const auto [status, listing] =
      run_normal(sucrose_data() + "%normal\npart\n" + fragment_lines(atoms, known) + "prin 0\n%end\n", tmp);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("***  partial structure section  ***"), std::string::npos);
  EXPECT_NE(listing.find("reflections with largest E values , associated pseudo-normalized E's and partial phases"),
            std::string::npos);

  wkob92::StructureFile file;
  open_existing(file, tmp / "sucrose.bin");
  const wkob92::CrystalData crystal = wkob92::YFL01(file.SLDL(1));
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  EXPECT_EQ(list.header.partial_structure, 1);
  const auto terms =
      wkob92::normal_terms(list.records, crystal, wkob92::YFL02(file.SLDL(2)), wkob92::YFL03(file.SLDL(3)));

  double worst = 0.0, cos_sum = 0.0;
  const std::size_t strongest = 100;
  for (std::size_t i = 0; i < strongest; ++i) {
    const auto& r = list.records[i];
    const double s2 = terms[i].s2;
    const int stored = r.phase_word / 32768;
    worst = std::max(worst, circular_difference(stored, phase_of(atoms, known, r.hkl, s2)));
    cos_sum += std::cos((stored - phase_of(atoms, atoms.size(), r.hkl, s2)) * std::numbers::pi / 180.0);
  }
  // Whole degrees and form.dat's factors against IT92's: a few degrees at most.
  EXPECT_LT(worst, 4.0);
  // Half the structure phases the strongest reflections well: random phases would give a mean cosine of 0.
  EXPECT_GT(cos_sum / strongest, 0.6);

  // The unknown part's E², less what the fragment explains, averages 1.
  double w = 0.0, rest = 0.0;
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const double packed = list.records[i].packed_ab, whole = std::trunc(packed / 32768.0);
    const double e1 = whole * 0.001, e2 = (packed - 32768.0 * whole) * 0.001;
    w += terms[i].weight;
    rest += terms[i].weight * (e1 * e1 - e2 * e2);
  }
  EXPECT_NEAR(rest / w, 1.0, 0.1);
}

TEST(NormalPartial, BadFragmentsAreReportedAndLeaveTheReflections) {
  struct Case {
    const char* directives;
    const char* message;
    bool ok;
  };
  const Case cases[] = {
      {"part\nzz 0.1 0.2 0.3\n", " error :zz type not present in the declared content", false},
      {"part\nc 0.1 0.2\n", " error in directive : c 0.1 0.2", false},
      {"part c 0.1 0.2 0.3 x\n", " error in directive :  c 0.1 0.2 0.3 x", false},
      {"part\nc 0.1 0.2 0.3\nbfac 3\n", "  *** error *** BFAC & PARTIAL directives are not compatible.", false},
      {"part\nc 0.1 0.2 0.3 13\n", "                exceedes the cell content", false},
      {"part\nc 0.1 0.2 0.3 12\no 0.3 0.2 0.1 11\n", " *** error *** known fragment too big.", false},
      {"pseudo\npartial\nc 0.1 0.2 0.3\n",
       "  *** warning *** PSEUDO & PARTIAL directives are not compatible. PSEUDO ignored.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    orvex_test::TempFolder tmp;
    const auto [status, listing] = run_normal(sucrose_data() + "%normal\n" + c.directives + "%end\n", tmp);
    EXPECT_EQ(status == 0, c.ok) << listing;
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    if (!c.ok) {
      wkob92::StructureFile file;
      open_existing(file, tmp / "sucrose.bin");
      const wkob92::ReflectionHeader h = wkob92::read_reflections(file).header;
      EXPECT_EQ(h.partial_structure, 0);
      EXPECT_FLOAT_EQ(h.absolute_scale, -99.9f);
    }
  }
}

}  // namespace
