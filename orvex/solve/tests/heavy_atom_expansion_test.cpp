// A Patterson run on heavy-atom crystals made from published ones (alert with its methyl carbon C2 made Br
// or I, sucrose with its O4 made Br; data with f' and f'' at Mo and Cu and 2 % noise): the heavy atoms
// phase the rest, and the result file holds the structure, not only its heavy atoms. Judged against the
// true model by the tests' own matcher (every origin shift and hand the group allows) and by the R1 of the
// result's atoms against the data, worked out here with gemmi's scattering factors.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "core_fixture.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

struct ResultAtom {
  std::string element;
  std::array<double, 3> x;
};

// The atoms of a result file (not Q peaks), each with the element of its SFAC number.
std::vector<ResultAtom> result_atoms(const fs::path& res) {
  std::istringstream in(read_file(res));
  std::vector<std::string> sfac;
  std::vector<ResultAtom> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "HKLF" || w[0] == "END") break;
    if (w[0] == "SFAC") sfac.insert(sfac.end(), w.begin() + 1, w.end());
    if (w.size() < 5 || w[0][0] == 'Q' || w[0] == "SFAC" || w[0] == "UNIT" || w[0] == "ZERR" ||
        !match_test::is_number(w[1]) || w[1].find('.') != std::string::npos)
      continue;
    const int type = std::stoi(w[1]);
    if (type < 1 || type > static_cast<int>(sfac.size())) continue;
    const auto frac = [](double v) { return v > 5 ? v - 10 : v; };
    out.push_back({sfac[static_cast<std::size_t>(type - 1)],
                   {frac(std::stod(w[2])), frac(std::stod(w[3])), frac(std::stod(w[4]))}});
  }
  return out;
}

// R1 of the atoms against the reflections (h, k, l, F^2, sigma as computed_data writes them), over those with
// F^2 > 2 sigma: IT92 scattering with f' and f'' of the Cromer-Liberman tables at the wavelength, every image
// of the group, the least-squares scale and the best overall B from 0 to 8 A^2.
double r1_against_data(const computed_data::Model& model, const std::vector<ResultAtom>& atoms,
                       const std::string& hkl) {
  const gemmi::GroupOps ops = computed_data::group_operations(model.group);
  const auto& p = model.cell;
  const gemmi::UnitCell cell(p.a(), p.b(), p.c(), p.alpha(), p.beta(), p.gamma());
  const double energy = gemmi::hc() / model.wavelength;
  std::vector<double> fo, fc, s2;
  std::istringstream records(hkl);
  for (std::string line; std::getline(records, line);) {
    if (line.size() < 28) continue;
    const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
    if (h == 0 && k == 0 && l == 0) break;
    const double i = std::stod(line.substr(12, 8)), sigma = std::stod(line.substr(20, 8));
    if (!(i > 2 * sigma)) continue;
    const double stol2 = cell.calculate_1_d2(gemmi::Miller{h, k, l}) / 4;
    std::complex<double> sum;
    for (const ResultAtom& a : atoms) {
      const gemmi::Element el(a.element);
      double fpp = 0;
      const double fp = gemmi::cromer_liberman(el.atomic_number(), energy, &fpp);
      const std::complex<double> scattering(gemmi::IT92<double>::get(el.elem).calculate_sf(stol2) + fp, fpp);
      for (const gemmi::Op& op : ops) {
        const std::array<double, 3> y = match_test::apply(op, a.x.data());
        sum += scattering * std::polar(1.0, 2 * std::numbers::pi * (h * y[0] + k * y[1] + l * y[2]));
      }
    }
    fo.push_back(std::sqrt(i));
    fc.push_back(std::abs(sum));
    s2.push_back(stol2);
  }
  double best = 2;
  for (double b = 0; b <= 8 + 1e-9; b += 0.5) {
    double cross = 0, square = 0, sum_fo = 0, sum = 0;
    for (std::size_t n = 0; n < fo.size(); ++n) {
      const double c = fc[n] * std::exp(-b * s2[n]);
      cross += fo[n] * c;
      square += c * c;
      sum_fo += fo[n];
    }
    for (std::size_t n = 0; n < fo.size(); ++n) sum += std::fabs(fo[n] - cross / square * fc[n] * std::exp(-b * s2[n]));
    best = std::min(best, sum / sum_fo);
  }
  return best;
}

struct HeavyCase {
  const char* structure;
  const char* label;
  const char* element;
  double bond;
  double wavelength;
  int least_on_true;  // of the structure's non-hydrogen atoms
};

TEST_F(SolverFolder, PattersonRunExpandsTheHeavyAtomsToTheStructure) {
  const HeavyCase cases[] = {
      {"alert", "C2", "Br", 1.94, 0.71073, 20},   {"alert", "C2", "Br", 1.94, 1.54184, 20},
      {"alert", "C2", "I", 2.14, 0.71073, 17},    {"sucrose", "O4", "Br", 1.94, 0.71073, 18},
      {"sucrose", "O4", "Br", 1.94, 1.54184, 18},
  };
  for (const HeavyCase& c : cases) {
    const std::string name = std::string(c.structure) + "-" + c.element + "-" + std::to_string(c.wavelength);
    SCOPED_TRACE(name);
    computed_data::Model model = computed_data::with_heavy_atom(
        computed_data::read_cif_model(testdata(c.structure, ".cif")), c.label, c.element, c.bond);
    model.wavelength = c.wavelength;
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = c.wavelength > 1 ? 67.5 : 27.5;
    const computed_data::Files files = computed_data::make_files(model, options, "PATT");
    job = {};
    make_state("test");
    write_ins(files.ins);
    write_text(folder / "test.hkl", files.hkl);
    write_text(folder / "true.res", files.res);
    run_shelxs(*st, {});
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const match_test::Structure truth = match_test::read_res(folder / "true.res");
    const std::vector<ResultAtom> atoms = result_atoms(folder / "test.res");
    std::vector<std::array<double, 3>> sites;
    for (const ResultAtom& a : atoms) sites.push_back(a.x);
    const std::vector<bool> found = match_test::matched_atoms(truth, sites, 0.5);
    const int on_true = static_cast<int>(std::count(found.begin(), found.end(), true));
    const int named = static_cast<int>(atoms.size());
    const double r1 = r1_against_data(model, atoms, files.hkl);
    RecordProperty(name, std::to_string(on_true) + " of " + std::to_string(truth.atoms.size()) + " on true atoms, " +
                             std::to_string(named) + " named, R1 " + std::to_string(r1));
    std::printf("%s: %d of %zu true atoms found, %d named, R1 %.3f\n", name.c_str(), on_true, truth.atoms.size(), named,
                r1);
    EXPECT_GE(on_true, c.least_on_true) << read_file(folder / "test.res");
    // Every atom named stands on a true one, the heavy atom among them.
    EXPECT_LE(named - on_true, 1) << read_file(folder / "test.res");
    // A structure this complete accounts for the data: light-atom errors of a few tenths of an angstrom
    // and missing atoms keep R1 above a refined model's, but far below the heavy atom's alone (0.3).
    EXPECT_LT(r1, 0.2);
  }
}

}  // namespace
}  // namespace orvex::core_test
