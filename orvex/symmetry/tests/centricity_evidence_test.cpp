// The centricity the intensities show, on data computed from the published crystals: light-atom crystals
// follow one of Wilson's distributions and the odds between them decide, while a crystal whose scattering one
// heavy atom holds follows neither, and its intensities must not be read as those of an acentric crystal.
#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/centricity_evidence.hpp"
#include "orvex_test/test_data.hpp"

#include "computed_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  const char* cif;
  const char* label;    // the atom made heavy, empty for none
  const char* element;  // and its element
  double bond;
  bool judged;   // the odds stand as evidence
  bool centric;  // and say centric
};

// <I^2>/<I>^2 of the reflections without an index 0 or two indices of one size, each in units of the mean of
// its resolution shell (ten shells of equal population), worked out here without the noise of the data.
double plain_moment(const std::vector<computed_data::Reflection>& data, const xtalmath::UnitCell& cell) {
  struct One {
    double s2, i;
  };
  std::vector<One> general;
  for (const computed_data::Reflection& r : data) {
    const int h = std::abs(r.h), k = std::abs(r.k), l = std::abs(r.l);
    if (h == 0 || k == 0 || l == 0 || h == k || h == l || k == l) continue;
    general.push_back({cell.inverse_d2(r.h, r.k, r.l), r.intensity});
  }
  std::sort(general.begin(), general.end(), [](const One& a, const One& b) { return a.s2 < b.s2; });
  double sum = 0;
  const std::size_t n = general.size(), shells = 10;
  for (std::size_t s = 0; s < shells; ++s) {
    const std::size_t from = n * s / shells, to = n * (s + 1) / shells;
    double mean = 0;
    for (std::size_t j = from; j < to; ++j) mean += general[j].i;
    mean /= static_cast<double>(to - from);
    for (std::size_t j = from; j < to; ++j) sum += (general[j].i / mean) * (general[j].i / mean);
  }
  return sum / static_cast<double>(n);
}

TEST(CentricityEvidence, AHeavyAtomCrystalIsNotReadAsAcentric) {
  const Case cases[] = {
      {"alert", "alert", "", "", 0, true, true},
      {"sucrose", "sucrose", "", "", 0, true, false},
      {"alert with C2 made Br", "alert", "C2", "Br", 1.94, true, true},
      {"alert with C2 made I", "alert", "C2", "I", 2.14, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    computed_data::Model m = computed_data::read_cif_model(orvex_test::structure_file(c.cif, "cif"));
    if (*c.label) m = computed_data::with_heavy_atom(m, c.label, c.element, c.bond);
    m.wavelength = 0.71073;
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = 27.5;
    const computed_data::Data data = computed_data::compute(m, options);
    orvex::ReflectionColumns columns;
    for (const computed_data::Reflection& r : data.reflections)
      columns.add(r.h, r.k, r.l, static_cast<float>(r.intensity), static_cast<float>(r.sigma));
    const xtalmath::UnitCell& cell = m.cell;
    const orvex::CentricityEvidence e = orvex::centricity_evidence(columns.span(), cell, 0, 1);
    ASSERT_GT(e.reflections, 1000);
    EXPECT_NEAR(e.second_moment, plain_moment(data.reflections, cell), 0.15);
    EXPECT_EQ(e.judged(), c.judged) << e.second_moment;
    const std::string line = orvex::centricity_evidence_line(e);
    if (c.judged) {
      EXPECT_GE(e.second_moment, 1.85);
      EXPECT_NEAR(e.p_centric, c.centric ? 1.0 : 0.0, 0.01);
      EXPECT_NE(line.find("P(centrosymmetric) = " + std::string(c.centric ? "1.00" : "0.00")), std::string::npos)
          << line;
    } else {
      EXPECT_LT(e.second_moment, 1.85);
      EXPECT_NE(line.find("it does not tell the centricity"), std::string::npos) << line;
    }
  }
}

// The heaviest element's share of the cell's scattering power, sum of n Z^2 by hand; hydrogen and an element the
// periodic table does not know count for nothing, and an element alone holds no share (a hydrocarbon).
TEST(CentricityEvidence, TheShareOfTheHeaviestElement) {
  using Contents = std::vector<std::pair<std::string, double>>;
  struct Case {
    Contents contents;
    double share;
  };
  const Case cases[] = {
      {{{"C", 42}, {"H", 46}, {"BR", 2}, {"N", 2}}, 2 * 35.0 * 35 / (2 * 35.0 * 35 + 42 * 36 + 2 * 49)},
      {{{"C", 20}, {"Cl", 1}}, 17.0 * 17 / (17 * 17 + 20 * 36)},
      {{{"C", 44}, {"H", 46}, {"N", 2}}, 2 * 49.0 / (2 * 49 + 44 * 36)},
      {{{"C", 20}, {"Xx", 4}, {"H", 20}}, 0.0},
      {{{"Pt", 4}, {"S", 24}, {"pt", 4}}, 8 * 78.0 * 78 / (8 * 78 * 78 + 24 * 16 * 16)},
      {{}, 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(orvex::heaviest_element_share(c.contents), c.share, 1e-12);
  EXPECT_LT(17.0 * 17 / (17 * 17 + 20 * 36), orvex::HEAVY_ELEMENT_SHARE);
}

}  // namespace
