// The generator checked against crystallography worked out by hand: site multiplicities of the
// International Tables, the reflection conditions of a space group, Friedel pairs and the falling of a
// single atom's scattering with resolution.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>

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

#include "computed_data.hpp"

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
