// The main job headless through the repository's driver script (examples/autostart.driver) on copies of
// published structures at any wavelength and on crystals computed from a model, and what its result file
// holds against the true structure: which of the result's atoms stand on true atoms, found by a matcher of
// the tests' own (every isometry of the cell that maps its lattice onto itself, with every shift), not by
// the suite's code.
#pragma once

#include "orvex32_fixture.hpp"

#include "computed_data.hpp"
#include "orvex_test/structure_match.hpp"

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orvex32_test {

// A site of a result file named by an element.
struct NamedSite {
  std::string label;
  std::array<double, 3> x{};
};

// The atoms of a result file named by an element (neither a peak Q nor hydrogen): the lines of a label and
// five numbers, the first a whole SFAC number of no element H, before HKLF.
inline std::vector<NamedSite> named_sites(const fs::path& res) {
  std::istringstream in(read_file(res));
  std::vector<std::string> sfac;
  std::vector<NamedSite> out;
  static const char* const cards[] = {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "DISP", "UNIT", "TEMP", "SIZE",
                                      "L.S.", "BOND", "FMAP", "PLAN", "MOLE", "FVAR", "WGHT", "REM",  "TREF", "PATT"};
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::vector<std::string> t;
    for (std::string w; ls >> w;) t.push_back(w);
    // A card goes on over the lines that its "=" continues.
    for (std::string more; !t.empty() && t.back() == "=" && std::getline(in, more);) {
      t.pop_back();
      std::istringstream ms(more);
      for (std::string w; ms >> w;) t.push_back(w);
    }
    if (t.empty()) continue;
    std::string key = t[0];
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "HKLF" || key == "END") break;
    if (key == "SFAC") sfac.insert(sfac.end(), t.begin() + 1, t.end());
    if (std::find(std::begin(cards), std::end(cards), key) != std::end(cards) || t.size() < 5 || key[0] == 'Q')
      continue;
    if (!orvex::match_test::is_number(t[1]) || t[1].find('.') != std::string::npos) continue;
    const int type = std::stoi(t[1]);
    if (type < 1 || type > static_cast<int>(sfac.size()) || sfac[static_cast<std::size_t>(type - 1)] == "H") continue;
    out.push_back({t[0], {std::stod(t[2]), std::stod(t[3]), std::stod(t[4])}});
  }
  return out;
}

// How many of the sites stand within `tolerance` Å of a true atom (any of its images), at the isometry of
// the cell and the shift that puts the most of them there. The isometries: every matrix of -1, 0 and 1
// that keeps the cell's metric (the other hand and the other settings of the group among them); the
// shifts: each that puts one of the first two sites on an image of a true atom.
inline int sites_on_true_atoms(const orvex::match_test::Structure& truth, const std::vector<NamedSite>& sites,
                               double tolerance = 0.5) {
  using orvex::match_test::apply;
  using orvex::match_test::dist2;
  std::vector<std::array<double, 3>> images;
  for (const auto& a : truth.atoms)
    for (const auto& op : truth.ops) images.push_back(apply(op, a.x));
  const double* c = truth.cell;
  constexpr double rad = 3.14159265358979323846 / 180;
  const double g[3][3] = {{c[0] * c[0], c[0] * c[1] * std::cos(c[5] * rad), c[0] * c[2] * std::cos(c[4] * rad)},
                          {c[0] * c[1] * std::cos(c[5] * rad), c[1] * c[1], c[1] * c[2] * std::cos(c[3] * rad)},
                          {c[0] * c[2] * std::cos(c[4] * rad), c[1] * c[2] * std::cos(c[3] * rad), c[2] * c[2]}};
  std::vector<std::array<int, 9>> isometries;
  for (int code = 0; code < 19683; ++code) {
    std::array<int, 9> m{};
    for (int k = 0, r = code; k < 9; ++k, r /= 3) m[static_cast<std::size_t>(k)] = r % 3 - 1;
    bool keeps = true;
    for (int i = 0; i < 3 && keeps; ++i)
      for (int j = 0; j < 3 && keeps; ++j) {
        double v = 0;
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l)
            v += m[static_cast<std::size_t>(3 * k + i)] * g[k][l] * m[static_cast<std::size_t>(3 * l + j)];
        keeps = std::fabs(v - g[i][j]) < 1e-3 * g[0][0];
      }
    if (keeps) isometries.push_back(m);
  }
  const double tol2 = tolerance * tolerance;
  int best = 0;
  std::vector<std::array<double, 3>> moved(images.size());
  for (const auto& m : isometries) {
    for (std::size_t i = 0; i < images.size(); ++i)
      for (int r = 0; r < 3; ++r)
        moved[i][static_cast<std::size_t>(r)] = m[static_cast<std::size_t>(3 * r)] * images[i][0] +
                                                m[static_cast<std::size_t>(3 * r + 1)] * images[i][1] +
                                                m[static_cast<std::size_t>(3 * r + 2)] * images[i][2];
    for (std::size_t anchor = 0; anchor < std::min<std::size_t>(2, sites.size()); ++anchor)
      for (const auto& target : moved) {
        const std::array<double, 3> shift{sites[anchor].x[0] - target[0], sites[anchor].x[1] - target[1],
                                          sites[anchor].x[2] - target[2]};
        int n = 0;
        for (const NamedSite& s : sites)
          for (const auto& t : moved) {
            double d[3];
            for (int k = 0; k < 3; ++k)
              d[k] = std::remainder(s.x[static_cast<std::size_t>(k)] - t[static_cast<std::size_t>(k)] -
                                        shift[static_cast<std::size_t>(k)],
                                    1.0);
            if (dist2(c, d) <= tol2) {
              ++n;
              break;
            }
          }
        best = std::max(best, n);
      }
  }
  return best;
}

// "N of M atoms found" (or placed) of the project log's result line.
struct ResultLine {
  std::string line;
  int found = -1;
  int formula = -1;
};

inline ResultLine result_line(const std::string& log) {
  ResultLine r;
  const auto at = log.rfind("--->>> AUTO-START result: ");
  if (at == std::string::npos) return r;
  r.line = log.substr(at, log.find('\n', at) - at);
  std::smatch m;
  if (std::regex_search(r.line, m, std::regex(R"(: (\d+) of (?:about )?(\d+) atoms (?:found|placed))"))) {
    r.found = std::stoi(m[1]);
    r.formula = std::stoi(m[2]);
  }
  return r;
}

// The R1 of a result file's named atoms, elements as named, against the project's HKLF 4 reflections, worked
// out here with gemmi: the reflections merged over the result's Laue group, observed where I > 2 sigma(I) and
// sin(theta) <= 1; IT92 scattering factors with f' of the Cromer-Liberman tables at the CELL card's wavelength;
// every image of the group, an atom whose images coincide (within 0.5 A) counted once; the scale of least
// squares and the best overall B from -2 to 12 A^2 in steps of 0.5.
inline double independent_r1(const fs::path& res, const fs::path& hkl) {
  const orvex::match_test::Structure s = orvex::match_test::read_res(res);
  std::istringstream text(read_file(res));
  std::vector<std::string> sfac;
  double wavelength = 0.71073;
  struct Atom {
    std::string element;
    std::array<double, 3> x;
  };
  std::vector<Atom> atoms;
  for (std::string line; std::getline(text, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "HKLF" || w[0] == "END") break;
    if (w[0] == "CELL") wavelength = std::stod(w[1]);
    if (w[0] == "SFAC") sfac.insert(sfac.end(), w.begin() + 1, w.end());
    if (w.size() < 5 || w[0][0] == 'Q' || !orvex::match_test::is_number(w[1]) || w[1].find('.') != std::string::npos)
      continue;
    const int type = std::stoi(w[1]);
    if (type < 1 || type > static_cast<int>(sfac.size()) || sfac[static_cast<std::size_t>(type - 1)] == "H") continue;
    atoms.push_back({sfac[static_cast<std::size_t>(type - 1)], {std::stod(w[2]), std::stod(w[3]), std::stod(w[4])}});
  }
  const gemmi::UnitCell cell(s.cell[0], s.cell[1], s.cell[2], s.cell[3], s.cell[4], s.cell[5]);
  std::map<std::array<int, 3>, std::pair<double, double>> merged;  // sum of I, of sigma^2
  std::map<std::array<int, 3>, int> count;
  std::istringstream records(read_file(hkl));
  for (std::string line; std::getline(records, line);) {
    if (line.size() < 28) continue;
    const std::array<int, 3> h{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)),
                               std::stoi(line.substr(8, 4))};
    if (h == std::array<int, 3>{0, 0, 0}) break;
    std::array<int, 3> key = h;
    for (const gemmi::Op& op : s.ops)
      for (const int sign : {1, -1}) {
        std::array<int, 3> e = op.apply_to_hkl(h);
        for (int& v : e) v *= sign;
        key = std::max(key, e);
      }
    const double sigma = std::stod(line.substr(20, 8));
    merged[key].first += std::stod(line.substr(12, 8));
    merged[key].second += sigma * sigma;
    ++count[key];
  }
  const double energy = gemmi::hc() / wavelength;
  std::vector<double> fo, fc, stol2;
  for (const auto& [h, sums] : merged) {
    const double n = count[h], mean = sums.first / n, sigma = std::sqrt(sums.second) / n;
    const double s2 = cell.calculate_1_d2(gemmi::Miller{h[0], h[1], h[2]}) / 4;
    if (!(mean > 2 * sigma) || s2 > 1 / (wavelength * wavelength)) continue;
    std::complex<double> f;
    for (const Atom& a : atoms) {
      const gemmi::Element el(a.element);
      const double scattering = gemmi::IT92<double>::get(el.elem).calculate_sf(s2) +
                                gemmi::cromer_liberman(el.atomic_number(), energy, nullptr);
      std::vector<std::array<double, 3>> images;
      for (const gemmi::Op& op : s.ops) {
        const std::array<double, 3> y = op.apply_to_xyz(a.x);
        const bool seen = std::any_of(images.begin(), images.end(), [&](const std::array<double, 3>& z) {
          double d[3];
          for (int i = 0; i < 3; ++i) d[i] = std::remainder(y[i] - z[i], 1.0);
          return orvex::match_test::dist2(s.cell, d) < 0.25;
        });
        if (!seen) images.push_back(y);
      }
      for (const auto& y : images)
        f += scattering * std::polar(1.0, 2 * std::numbers::pi * (h[0] * y[0] + h[1] * y[1] + h[2] * y[2]));
    }
    fo.push_back(std::sqrt(mean));
    fc.push_back(std::abs(f));
    stol2.push_back(s2);
  }
  double best = 2;
  for (double b = -2; b <= 12 + 1e-9; b += 0.5) {
    double cross = 0, square = 0, sum_fo = 0, sum = 0;
    for (std::size_t n = 0; n < fo.size(); ++n) {
      const double c = fc[n] * std::exp(-b * stol2[n]);
      cross += fo[n] * c;
      square += c * c;
      sum_fo += fo[n];
    }
    for (std::size_t n = 0; n < fo.size(); ++n)
      sum += std::fabs(fo[n] - cross / square * fc[n] * std::exp(-b * stol2[n]));
    best = std::min(best, sum / sum_fo);
  }
  return best;
}

// The R1 the log says of the result kept: on the line after the result of a solved structure, in the result
// line else; -1 without one.
inline double said_r1(const std::string& log) {
  const auto at = log.rfind("--->>> AUTO-START result: ");
  if (at == std::string::npos) return -1;
  const auto r1 = log.find("R1 = ", at);
  return r1 == std::string::npos ? -1 : std::stod(log.substr(r1 + 5, 5));
}

class AutostartProjects : public Orvex32 {
 protected:
  // A copy of a published structure (tests/data) as a project at `wavelength`: its result file as the
  // instruction file with the CELL card's wavelength changed, its reflections, and the crystal data.
  fs::path published(const std::string& name, const std::string& wavelength) {
    const fs::path folder = root_ / (name + "-" + wavelength);
    fs::create_directories(folder);
    std::istringstream res(read_file(orvex_test::structure_file(name, "res")));
    std::string ins;
    for (std::string line; std::getline(res, line);) {
      if (line.rfind("CELL", 0) == 0) {
        std::istringstream cell(line);
        std::string card, old;
        cell >> card >> old;
        line = "CELL " + wavelength + line.substr(line.find(old) + old.size());
      }
      ins += line + "\n";
    }
    write(folder / (name + ".ins"), ins);
    fs::copy_file(orvex_test::structure_file(name, "hkl"), folder / (name + ".hkl"));
    const char* formula = name == "sucrose" ? "C12 H22 O11" : name == "alert" ? "C22 H23 N" : "C34 H24 Al F36 Ga O4";
    write(folder / "struct.cif", "data_" + name + "\n_chemical_formula_sum '" + formula +
                                     "'\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n"
                                     "_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.20\n"
                                     "_exptl_crystal_size_min 0.10\n");
    return folder;
  }

  // A crystal computed from a model (tools/computed_data): the instruction file a user has before the
  // space group is known, with Z of the model, the reflections, the crystal data and the true structure
  // as true.res; the reflections to `d_min` Å.
  fs::path computed(const std::string& name, const computed_data::Model& model, const std::string& formula,
                    double d_min = 0.9) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    const computed_data::Files files = computed_data::make_files(model, d_min, "TREF");
    write(folder / (name + ".ins"), files.ins);
    write(folder / (name + ".hkl"), files.hkl);
    write(folder / "true.res", files.res);
    write(folder / "struct.cif", "data_" + name + "\n_chemical_formula_sum '" + formula +
                                     "'\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n"
                                     "_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.20\n"
                                     "_exptl_crystal_size_min 0.10\n");
    return folder;
  }

  // orvex32 headless on the project with a driver script (AUTO-START's by default); its exit status.
  int run_script(const fs::path& folder, const std::string& name, const fs::path& script = {}) {
    set("ORVEX_DRIVER_SCRIPT",
        (script.empty() ? fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "autostart.driver" : script).string());
    set("DISPLAY", std::nullopt);
    set("WAYLAND_DISPLAY", std::nullopt);
    return run({(folder / (name + ".ins")).string()});
  }
};

}  // namespace orvex32_test
