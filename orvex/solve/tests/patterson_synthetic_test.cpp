// Patterson runs on a synthetic heavy-atom structure: intensities calculated in the test from a
// structure with two Br and ten C atoms in the asymmetric unit (IT92 scattering factors,
// B = 3 A^2), in P-1 and in P2(1); the run must place both Br within 0.3 A of their true sites,
// for any permitted origin (and hand).
#include <gtest/gtest.h>

#include <gemmi/it92.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "core_fixture.hpp"
#include "synthetic_hkl.hpp"
#include "map_fixture.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

struct SynthAtom {
  const char* name;
  gemmi::El el;
  double x[3];
};

double CELL[6] = {9.0, 10.0, 11.0, 85.0, 80.0, 75.0};
bool monoclinic = false;
const SynthAtom ATOMS[] = {
    {"BR1", gemmi::El::Br, {0.210, 0.130, 0.340}}, {"BR2", gemmi::El::Br, {0.380, 0.420, 0.110}},
    {"C1", gemmi::El::C, {0.050, 0.300, 0.420}},   {"C2", gemmi::El::C, {0.150, 0.380, 0.520}},
    {"C3", gemmi::El::C, {0.300, 0.330, 0.560}},   {"C4", gemmi::El::C, {0.400, 0.220, 0.480}},
    {"C5", gemmi::El::C, {0.330, 0.150, 0.380}},   {"C6", gemmi::El::C, {0.620, 0.250, 0.200}},
    {"C7", gemmi::El::C, {0.700, 0.360, 0.280}},   {"C8", gemmi::El::C, {0.820, 0.300, 0.360}},
    {"C9", gemmi::El::C, {0.600, 0.480, 0.330}},   {"C10", gemmi::El::C, {0.520, 0.560, 0.250}},
};

// Reciprocal metric: 1/d^2 of an index.
double inv_d2(int h, int k, int l) {
  if (monoclinic) {
    CELL[3] = 90.0;
    CELL[5] = 90.0;
  } else {
    CELL[3] = 85.0;
    CELL[5] = 75.0;
  }
  return map_test::Cell{CELL[0], CELL[1], CELL[2], CELL[3], CELL[4], CELL[5]}.inv_d2(h, k, l);
}

struct Group {
  const char* name;
  const char* cards;  // LATT and SYMM
  std::vector<xtalmath::SymOp> ops;
};

const Group P_1{"P-1", "LATT 1\n", {xtalmath::SymOp::identity(), {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}}}};
const Group P21{"P21",
                "LATT -1\nSYMM -X, 1/2+Y, -Z\n",
                {xtalmath::SymOp::identity(), {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0}}}};

// HKLF 4 data to 0.85 A: one index of each Friedel pair (the program merges the equivalents).
std::string hkl_text(const Group& g) {
  std::vector<std::array<double, 4>> refl;
  for (int h = 0; h <= 11; ++h)
    for (int k = -12; k <= 12; ++k)
      for (int l = -13; l <= 13; ++l) {
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        const double q = inv_d2(h, k, l);
        if (q > 1.0 / (0.85 * 0.85)) continue;
        const double stol2 = q / 4.0;
        double a = 0, b = 0;
        for (const SynthAtom& at : ATOMS) {
          const double f = gemmi::IT92<double>::get(at.el).calculate_sf(stol2) * std::exp(-3.0 * stol2);
          for (const auto& o : g.ops) {
            const xtalmath::Vec3 y = o.apply({at.x[0], at.x[1], at.x[2]});
            const double ph = 2 * std::numbers::pi * (h * y[0] + k * y[1] + l * y[2]);
            a += f * std::cos(ph);
            b += f * std::sin(ph);
          }
        }
        refl.push_back({double(h), double(k), double(l), a * a + b * b});
      }
  return hklf4_text(refl);
}

std::string crystal_cards(const Group& g) {
  return std::string("TITL synth in ") + g.name + "\nCELL 0.71073 9.0 10.0 11.0 " +
         (g.ops.size() == 2 && g.ops[1].rot[1][1] > 0 ? "90.0 80.0 90.0" : "85.0 80.0 75.0") +
         "\nZERR 2 0.001 0.001 0.001 0.01 0.01 0.01\n" + g.cards + "SFAC C BR\nUNIT 20 4\n";
}

class SyntheticPatterson : public SolverFolder, public ::testing::WithParamInterface<const Group*> {};

TEST_P(SyntheticPatterson, PlacesBothBromineAtoms) {
  const Group& g = *GetParam();
  monoclinic = g.ops[1].rot[1][1] > 0;
  write_ins(crystal_cards(g) + "PATT\nHKLF 4\nEND\n");
  write_text(folder / "test.hkl", hkl_text(g));
  std::string res = crystal_cards(g);
  char line[96];
  for (const SynthAtom& at : ATOMS) {
    if (at.el != gemmi::El::Br) continue;
    std::snprintf(line, sizeof line, "%-4s 2 %9.5f %9.5f %9.5f 11.00000 0.05\n", at.name, at.x[0], at.x[1], at.x[2]);
    res += line;
  }
  write_text(folder / "truth.res", res + "HKLF 4\nEND\n");
  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const std::string first_result = read_file(folder / "test.res");
  const auto truth = match_test::read_res(folder / "truth.res");
  ASSERT_EQ(truth.atoms.size(), 2u);
  const auto sites = match_test::read_result_sites(folder / "test.res");
  EXPECT_EQ(match_test::matched_fraction(truth, sites, 0.3), 1.0);
  // The interpretation is deterministic: a second run writes the same result file.
  job = SolverJobControl{};
  make_state("test");
  run_shelxs(*st, {});
  EXPECT_EQ(read_file(folder / "test.res"), first_result);
}

INSTANTIATE_TEST_SUITE_P(Groups, SyntheticPatterson, ::testing::Values(&P_1, &P21),
                         [](const auto& info) { return std::string(info.param == &P21 ? "P21" : "Pbar1"); });

}  // namespace
}  // namespace orvex::core_test
