// The main job's verdict as a user meets it, headless through the driver script: on crystals computed from
// the published ones with a heavy atom (alert with its C2 made Br and I, sucrose with its O4 made Br, data with
// f' and f'' and noise at Mo and Cu) and on a C 2/c crystal of light atoms given in three of its cells (the
// conventional one, its all-obtuse reduced cell and the primitive cell of its centring). Whatever the
// solver makes of them, the result line tells the truth of the result file against the true structure (the
// tests' own matcher): "found" only for a structure whose named atoms stand on true atoms, all but one at
// most, and that holds the formula's sites or most of them; "a partial structure" only for atoms all on true
// atoms but one; else no convincing solution. The run lines say the R1 of each run's atoms.
#include "autostart_wavelength_fixture.hpp"

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <complex>
#include <map>
#include <numbers>

namespace {

using namespace orvex32_test;

// The R1 of a result file's named atoms, elements as named, against the project's HKLF 4 reflections, worked
// out here with gemmi: the reflections merged over the result's Laue group, observed where I > 2 sigma(I) and
// sin(theta) <= 1; IT92 scattering factors with f' of the Cromer-Liberman tables at the CELL card's wavelength;
// every image of the group, an atom whose images coincide (within 0.5 A) counted once; the scale of least
// squares and the best overall B from -2 to 12 A^2 in steps of 0.5.
double independent_r1(const fs::path& res, const fs::path& hkl) {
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
double said_r1(const std::string& log) {
  const auto at = log.rfind("--->>> AUTO-START result: ");
  if (at == std::string::npos) return -1;
  const auto r1 = log.find("R1 = ", at);
  return r1 == std::string::npos ? -1 : std::stod(log.substr(r1 + 5, 5));
}

struct Verdict {
  std::string line;
  bool found = false, partial = false, unconvincing = false;
};

Verdict verdict_of(const std::string& log) {
  Verdict v;
  v.line = result_line(log).line;
  v.partial = v.line.find("atoms found, a partial structure") != std::string::npos;
  v.found =
      !v.partial && v.line.find("atoms found") != std::string::npos && v.line.find("no solution") == std::string::npos;
  v.unconvincing = v.line.find("no convincing solution") != std::string::npos;
  return v;
}

class AutostartVerdict : public AutostartProjects {
 protected:
  // A project of a model and its data: the instruction file before the space group is known (the group's
  // cards stay, as a user's file after the indexing may hold them), the reflections, struct.cif and the true
  // structure as true.res.
  fs::path project(const std::string& name, const std::string& ins, const std::string& hkl, const std::string& truth,
                   const std::string& formula) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    write(folder / (name + ".ins"), ins);
    write(folder / (name + ".hkl"), hkl);
    write(folder / "true.res", truth);
    write(folder / "struct.cif", computed_data::crystal_data_cif(name, formula));
    return folder;
  }

  // The run and what its result line says against the true structure.
  void judge(const fs::path& folder, const std::string& name, int formula_sites) {
    ASSERT_EQ(run_script(folder, name), 0) << output_;
    const std::string log = read_file(folder / "orvex.log");
    const Verdict v = verdict_of(log);
    ASSERT_FALSE(v.line.empty()) << log;
    const std::vector<NamedSite> sites = named_sites(folder / (name + ".res"));
    const orvex::match_test::Structure truth = orvex::match_test::read_res(folder / "true.res");
    const int on_true = sites_on_true_atoms(truth, sites);
    const int named = static_cast<int>(sites.size());
    RecordProperty(name + "_said", v.line);
    RecordProperty(name + "_named_on_true", std::to_string(on_true) + " of " + std::to_string(named));
    std::printf("%s: %d of %d named sites on true atoms; %s\n", name.c_str(), on_true, named,
                v.line.substr(v.line.find(".lst: ") + 6).c_str());
    if (v.found) {
      EXPECT_EQ(result_line(log).found, named) << v.line;
      EXPECT_LE(named - on_true, 1) << v.line << "\n" << log;
      EXPECT_GE(2 * on_true, formula_sites) << v.line;
      EXPECT_NE(log.find("--->>> The atoms account for the data: R1 = "), std::string::npos) << log;
    } else if (v.partial) {
      EXPECT_LE(named - on_true, 1) << v.line << "\n" << log;
    } else {
      EXPECT_TRUE(v.unconvincing) << v.line;
    }
    // The R1 said is that of the result file's atoms, worked out here, or lower where the data gave an atom
    // another element than its peak height did.
    const double said = said_r1(log);
    ASSERT_GE(said, 0) << log;
    const double independent = independent_r1(folder / (name + ".res"), folder / (name + ".hkl"));
    RecordProperty(name + "_r1_said_and_worked_out", std::to_string(said) + " " + std::to_string(independent));
    EXPECT_LE(said, independent + 0.006) << v.line;
    // Each run said how its atoms fit the data.
    for (std::size_t at = log.find("--->>> Run "); at != std::string::npos; at = log.find("--->>> Run ", at + 1)) {
      const std::string run = log.substr(at, log.find('\n', at) - at);
      if (run.find(" atoms") != std::string::npos && run.find(" stays as ") == std::string::npos &&
          run.find("with their default trials, as") == std::string::npos) {
        EXPECT_NE(run.find(" against the observed data ("), std::string::npos) << run;
      }
    }
  }
};

struct Heavy {
  const char* name;
  const char* cif;
  const char* label;
  const char* element;
  double bond;
  double wavelength;
  int formula_sites;
};

TEST_F(AutostartVerdict, AHeavyAtomCrystalIsToldAsItsResultStands) {
  const Heavy cases[] = {
      {"alertbrmo", "alert", "C2", "Br", 1.94, 0.71073, 23}, {"alertbrcu", "alert", "C2", "Br", 1.94, 1.54184, 23},
      {"alertimo", "alert", "C2", "I", 2.14, 0.71073, 23},   {"alerticu", "alert", "C2", "I", 2.14, 1.54184, 23},
      {"sucbrmo", "sucrose", "O4", "Br", 1.94, 0.71073, 23}, {"sucbrcu", "sucrose", "O4", "Br", 1.94, 1.54184, 23},
  };
  for (const Heavy& c : cases) {
    SCOPED_TRACE(c.name);
    computed_data::Model m = computed_data::with_heavy_atom(
        computed_data::read_cif_model(orvex_test::structure_file(c.cif, "cif")), c.label, c.element, c.bond);
    m.wavelength = c.wavelength;
    computed_data::DataOptions options;
    options.dispersion = true;
    options.noise = computed_data::Noise::relative;
    options.theta_max = c.wavelength > 1 ? 67.5 : 27.5;
    const computed_data::Files files = computed_data::make_files(m, options, "PATT");
    const fs::path folder = project(c.name, files.ins, files.hkl, files.res, computed_data::formula_sum(m));
    judge(folder, c.name, c.formula_sites);
  }
}

struct Cell {
  const char* name;
  int setting;  // 0 the conventional cell, 1 the reduced cell, 2 the primitive cell of the C centring
};

TEST_F(AutostartVerdict, ACentredCrystalInThreeOfItsCellsIsToldAsItsResultStands) {
  const Cell cells[] = {{"c2cstd", 0}, {"c2creduced", 1}, {"c2cprimitive", 2}};
  for (const unsigned seed : {1u, 4u})
    for (const Cell& c : cells) {
      const std::string name = std::string(c.name) + std::to_string(seed);
      SCOPED_TRACE(name);
      computed_data::RandomModel m;
      m.group = "C 1 2/c 1";
      m.cell = computed_data::UnitCell(12.4, 14.2, 16.8, 90, 104, 90);
      m.atoms = 20;
      m.seed = seed;
      m.bonded = true;
      m.mean_isigma = 40;
      if (c.setting == 1) m.setting = computed_data::reduced_setting(m.group, m.cell);
      if (c.setting == 2) m.setting = {{{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}}};
      const computed_data::Data data = computed_data::compute(m);
      const computed_data::Model model = computed_data::random_model(m);
      const fs::path folder =
          project(name, computed_data::instructions_text(m), computed_data::hkl_text(data.reflections),
                  computed_data::res_text(model), computed_data::formula_sum(model));
      judge(folder, name, 20);
    }
}

}  // namespace
