// The atoms of a result file and their R1 against computed data, worked out with gemmi's scattering factors
// (not the solver's): how the solution tests judge a result by the data as well as by the true sites.
#pragma once

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "core_fixture.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {

struct ResultAtom {
  std::string element;
  std::array<double, 3> x;
};

// The atoms of a result file (not Q peaks), each with the element of its SFAC number.
inline std::vector<ResultAtom> result_atoms(const fs::path& res) {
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

// How many atoms of the true structure (a result file) have an atom of `atoms` within `within` Å, origin shifts
// and the hand allowed, and how many it holds.
struct TrueAtomsFound {
  int on_true = 0;
  std::size_t of = 0;
};
inline TrueAtomsFound true_atoms_found(const fs::path& true_res, const std::vector<ResultAtom>& atoms,
                                       double within = 0.5) {
  const match_test::Structure truth = match_test::read_res(true_res);
  std::vector<std::array<double, 3>> sites;
  for (const ResultAtom& a : atoms) sites.push_back(a.x);
  const std::vector<bool> found = match_test::matched_atoms(truth, sites, within);
  return {static_cast<int>(std::count(found.begin(), found.end(), true)), truth.atoms.size()};
}

// How many atoms of `element` in the true structure (labelled by the element and a number, "Sn3") have one of
// `atoms` within `within` Å, origin shifts and the hand allowed.
inline int heavy_atom_found(const fs::path& true_res, const std::string& element, const std::vector<ResultAtom>& atoms,
                            double within = 0.5) {
  match_test::Structure truth = match_test::read_res(true_res);
  std::erase_if(truth.atoms, [&](const match_test::Atom& a) {
    return a.name.size() <= element.size() ||
           gemmi::Element(a.name.substr(0, element.size())).elem != gemmi::Element(element).elem ||
           !std::isdigit(static_cast<unsigned char>(a.name[element.size()]));
  });
  if (truth.atoms.empty() || atoms.empty()) return 0;
  std::vector<std::array<double, 3>> sites;
  for (const ResultAtom& a : atoms) sites.push_back(a.x);
  const std::vector<bool> found = match_test::matched_atoms(truth, sites, within);
  return static_cast<int>(std::count(found.begin(), found.end(), true));
}

// R1 of the atoms against the reflections (h, k, l, F^2, sigma as computed_data writes them), over those with
// F^2 > 2 sigma: IT92 scattering with f' and f'' of the Cromer-Liberman tables at the wavelength, every image
// of the group, the least-squares scale and the best overall B from 0 to 8 A^2.
inline double r1_against_data(const computed_data::Model& model, const std::vector<ResultAtom>& atoms,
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

}  // namespace orvex::core_test
