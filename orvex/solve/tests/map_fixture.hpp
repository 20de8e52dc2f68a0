// Test frame of the map, peak and result phases: a run prepared by phase 1 from a published
// structure, the published atoms read independently from its .res file, and map coefficients
// computed from them by a plain structure-factor sum written in the test itself.
#pragma once

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.hpp"
#include "orvex/solve/map_phases.hpp"
#include "xtalmath/symop.hpp"

namespace orvex::map_test {

using namespace core_test;

struct Atom {
  std::string label;
  double z;  // atomic number
  double x[3];
};

// The operators x' = R x + t of the space group, given by hand in each test (t in 24ths).
using xtalmath::SymOp;

inline const std::vector<SymOp> P1_OPS = {SymOp::identity()};
inline const std::vector<SymOp> PM1_OPS = {SymOp::identity(), {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}}};
inline const std::vector<SymOp> P21_OPS = {SymOp::identity(), {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 0}}};

// Non-hydrogen atoms of a SHELXL result file (label, SFAC number, x, y, z ...), with Z from
// the SFAC symbols C, N, O.
inline std::vector<Atom> published_atoms(const fs::path& res) {
  std::istringstream in(read_file(res));
  std::string line;
  std::vector<std::string> sfac;
  std::vector<Atom> atoms;
  static const char* keywords[] = {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT", "TEMP", "L.S.", "BOND",
                                   "LIST", "ACTA", "CONF", "EQIV", "HTAB", "FMAP", "PLAN", "WGHT", "FVAR", "REM",
                                   "AFIX", "HKLF", "END",  "MOLE", "OMIT", "SIZE", "EXTI", "SHEL", "DFIX", "RIGU"};
  bool continued = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool was_continued = continued;
    continued = !line.empty() && line.back() == '=';
    if (was_continued || line.empty() || line[0] == ' ') continue;
    std::istringstream f(line);
    std::string first;
    f >> first;
    if (first == "SFAC") {
      std::string s;
      while (f >> s) sfac.push_back(s);
      continue;
    }
    if (first == "HKLF" || first == "END") break;
    bool keyword = false;
    for (const char* k : keywords)
      if (first == k) keyword = true;
    if (keyword) continue;
    int type = 0;
    Atom a{};
    if (!(f >> type >> a.x[0] >> a.x[1] >> a.x[2]) || type < 1 || type > static_cast<int>(sfac.size())) continue;
    const std::string& el = sfac[static_cast<std::size_t>(type - 1)];
    if (el == "H") continue;
    a.z = el == "C" ? 6 : el == "N" ? 7 : el == "O" ? 8 : 0;
    a.label = first;
    atoms.push_back(a);
  }
  return atoms;
}

// Cell metric from the cell constants (angles in degrees).
struct Cell {
  double a, b, c, al, be, ga;
  double d2(double x, double y, double z) const {
    const double r = 3.14159265358979 / 180.0;
    return a * a * x * x + b * b * y * y + c * c * z * z + 2 * b * c * std::cos(al * r) * y * z +
           2 * a * c * std::cos(be * r) * x * z + 2 * a * b * std::cos(ga * r) * x * y;
  }
  // 1/d^2 of a reflection, from the reciprocal metric worked out from the direct one.
  double inv_d2(int h, int k, int l) const {
    const double r = 3.14159265358979 / 180.0;
    const double ca = std::cos(al * r), cb = std::cos(be * r), cg = std::cos(ga * r);
    const double g[3][3] = {
        {a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}};
    const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                       g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                       g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
    double inv[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
        inv[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
      }
    const double v[3] = {double(h), double(k), double(l)};
    double s = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s += v[i] * inv[i][j] * v[j];
    return s;
  }
};

// Shortest distance (A) from x to any symmetry equivalent of an atom, over neighbouring cells.
inline double nearest(const Cell& cell, const std::vector<SymOp>& ops, const std::vector<Atom>& atoms,
                      const double x[3], std::string* label = nullptr) {
  double best = 1e9;
  for (const Atom& a : atoms)
    for (const SymOp& o : ops) {
      const xtalmath::Vec3 y = o.apply({a.x[0], a.x[1], a.x[2]});
      double d[3];
      for (int i = 0; i < 3; ++i) {
        d[i] = x[i] - y[i];
        d[i] -= std::floor(d[i] + 0.5);
      }
      const double dist = std::sqrt(cell.d2(d[0], d[1], d[2]));
      if (dist < best) {
        best = dist;
        if (label) *label = a.label;
      }
    }
  return best;
}

// Structure factors of the atoms (f = Z exp(-B s^2), B = 2.5 A^2) for one representative of each
// class of equivalent reflections with d > dmin, written as E-map coefficients (packed index,
// A, B) in 4096-word records to the unit, closed by a zero index. `laue` lists the rotations
// of the Laue group used to find one representative per class (Friedel opposites included).
inline int write_coefficients(ScratchFile& unit, const Cell& cell, const std::vector<SymOp>& ops,
                              const std::vector<Atom>& atoms, double dmin, int hmax) {
  std::vector<float> rec;
  int count = 0;
  const auto flush = [&](bool last) {
    if (last) rec.insert(rec.end(), {0.0f, 0.0f, 0.0f});
    if (rec.size() >= 4095 || last) {
      rec.resize(4096, 0.0f);
      unit.write(rec);
      rec.clear();
    }
  };
  const double pi2 = 6.283185307179586;
  for (int l = -hmax; l <= hmax; ++l)
    for (int k = -hmax; k <= hmax; ++k)
      for (int h = -hmax; h <= hmax; ++h) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double q = cell.inv_d2(h, k, l);
        if (q > 1.0 / (dmin * dmin)) continue;
        // One representative per class: the largest packed index among h R and -h R.
        const double p = h + 200.0 * k + 40000.0 * l;
        bool rep = true;
        for (const SymOp& o : ops) {
          const xtalmath::Miller hp = o.apply_to_hkl({h, k, l});
          const double pp = hp[0] + 200.0 * hp[1] + 40000.0 * hp[2];
          if (pp > p + 0.5 || -pp > p + 0.5) rep = false;
        }
        if (!rep) continue;
        const double s2 = q / 4.0;
        double A = 0, B = 0;
        for (const Atom& a : atoms)
          for (const SymOp& o : ops) {
            const xtalmath::Vec3 y = o.apply({a.x[0], a.x[1], a.x[2]});
            const double ph = pi2 * (h * y[0] + k * y[1] + l * y[2]);
            const double f = a.z * std::exp(-2.5 * s2);
            A += f * std::cos(ph);
            B += f * std::sin(ph);
          }
        rec.insert(rec.end(), {static_cast<float>(p), static_cast<float>(A), static_cast<float>(B)});
        ++count;
        if (rec.size() >= 4095) flush(false);
      }
  flush(true);
  unit.rewind();
  return count;
}

// A peak of the list: position and height.
struct Peak {
  std::string label;
  double x[3];
  double sof, height;
};

inline std::vector<Peak> peaks_of(SolverState& st) {
  std::vector<Peak> out;
  for (int k = st.ctl.list_pointer(6) + 8; k <= st.ctl.method_switch(); k += 8)
    out.push_back({SXUS_S97(st.atom(k).label()),
                   {st.atom(k).x(0), st.atom(k).x(1), st.atom(k).x(2)},
                   st.atom(k).occupancy(),
                   st.atom(k).height()});
  return out;
}

// The run after phase 1 of a published structure, ready for a map: listing open again.
class MapRun : public SolverFolder {
 protected:
  void phase1(const std::string& name, const std::string& extra = "") {
    std::string ins = ins_from_res(testdata(name, ".res"));
    ins.insert(ins.find("TREF"), extra);
    ASSERT_TRUE(run_phase1(ins));
    st->open_listing(folder / "maps.lst");
  }
  std::vector<std::string> finish_listing() {
    st->close_listing();
    return lines_of(read_file(folder / "maps.lst"));
  }
};

}  // namespace orvex::map_test
