// Parameter summary and starting phases: the summary lines, phases from a partial structure with
// RE and the fixed-phase table, PHAS checks, the reduction to P1 and the PATSEE export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>

#include "normalise_testdata.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/starting.hpp"

namespace orvex::solve {
namespace {

struct StartRun {
  testdata::Crystal cr;
  std::vector<testdata::Reflection> refl;
  SolverState st;
  orvex_test::TempFolder scratch;
  std::filesystem::path folder = scratch.path();
  std::vector<std::string> window;

  explicit StartRun(const std::string& name, bool centric = false) : scratch("orvex-solve-" + name) {
    cr.centric = centric;
    cr.dmin = 1.2;
    refl = testdata::make_reflections(cr);
    st.host.window = [this](std::string_view l) { window.emplace_back(l); };
    testdata::prepare_state(st, cr, refl, folder);
    st.tref.init_nn = 10.12f;
  }

  // PHAS pairs and atoms (x, y, z, occupancy of type 1) behind the scattering type, as phase 1
  // leaves them: list pointer 4 at the last PHAS pair, 5 eight words below the first atom, 6 at
  // the last atom.
  void lists(const std::vector<std::pair<std::array<int, 3>, float>>& phas,
             const std::vector<std::array<float, 4>>& atoms) {
    const int lp3 = st.ctl.list_pointer(3);
    int lp4 = lp3 + 3;
    for (const auto& [hkl, phi] : phas) {
      lp4 += 2;
      st.D(lp4) = static_cast<float>(std::abs(hkl[0] + 200 * hkl[1] + 40000 * hkl[2]));
      st.D(lp4 + 1) = phi;
    }
    st.ctl.list_pointer(4) = lp4;
    const int lp5 = lp4 - 6;
    st.ctl.list_pointer(5) = lp5;
    int lp6 = lp5;
    for (const auto& a : atoms) {
      lp6 += 8;
      st.D(lp6 + 1) = 1000.1f;
      for (int i = 0; i < 4; ++i) st.D(lp6 + 2 + i) = a[static_cast<std::size_t>(i)];
    }
    st.ctl.list_pointer(6) = lp6;
    st.ctl.fixed_end() = lp6 + 7;
  }
  std::vector<std::string> listing() { return testdata::listing_lines(st, folder); }
  int P() const { return st.ctl.list_pointer(6); }
};

std::vector<std::string> summary(const std::vector<std::string>& lines) {
  auto it = std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("     SUMMARY OF PARAMETERS FOR "); });
  std::vector<std::string> out;
  if (it == lines.end()) return out;
  EXPECT_EQ(it->size(), 31u + 76);
  for (it += 2; it != lines.end() && !it->empty(); ++it) out.push_back(*it);
  return out;
}

TEST(ParameterSummary, LinesAsGiven) {
  struct Case {
    const char* what;
    std::function<void(SolverState&)> change;
    std::vector<std::string> want;
  };
  const std::string esel = " ESEL  Emin  1.200    Emax  5.000    DelU 0.000    renorm 0.700    axis 0";
  const std::string omit = " OMIT  s  4.00    2theta(lim)  180.0";
  const std::string init = " INIT  nn   10    nf    8    s+  0.800    s-  0.200    wr  0.200";
  const std::string phan = " PHAN  steps   10   cool 0.900   Boltz 0.300   ns   60   mtpr   40   mnqr  10";
  const std::string tref = " TREF  np      256.    nE   150    kapscal  0.850    ntan   2    wn -0.500";
  const std::string fmap = " FMAP  code  8", plan = " PLAN  npeaks     0    del1 0.500    del2 1.500";
  const std::string more = " MORE  verbosity  1", time = " TIME  t    9999999.";
  const Case cases[] = {
      {"defaults", [](SolverState&) {}, {esel, omit, init, phan, tref, fmap, plan, more, time}},
      {"EGEN, TEXP, FMAP 2, OMIT 2θ 50, layers along l",
       [](SolverState& st) {
         st.esel.egen_dmin = 0.5f, st.esel.egen_dmax = 20.0f, st.esel.texp_na = 30.0f, st.fmap.fmap_code = 2.0f,
         st.esel.omit_limit = -0.1786f, st.esel.renorm = 30.5f;
       },
       {" ESEL  Emin  1.200    Emax  5.000    DelU 0.000    renorm 0.500    axis 3",
        " EGEN  d(min)  0.50    d(max) 20.00", " OMIT  s  4.00    2theta(lim)  -50.0", init, phan, tref,
        " TEXP  na   30    nh   0    Ek 1.500", " FMAP  code  6", plan, more, time}},
      {"PATT without TREF",
       [](SolverState& st) {
         st.tref.np = 0, st.patt.maxat = 12.07f, st.patt.nv = 1.1f, st.patt.nsup = 400.018f, st.patt.resl = 0;
       },
       {esel, omit, " PATT  nv   1   dmin   1.80   resl  1.20   Nsup  400   Zmin  7.00   maxat 12", fmap, plan, more,
        time}},
  };
  for (const Case& c : cases) {
    StartRun s("summary");
    c.change(s.st);
    SX2C(s.st);
    EXPECT_EQ(summary(s.listing()), c.want) << c.what;
    // The same lines in the job output window, after one empty line.
    auto w = std::find(s.window.begin(), s.window.end(), c.want.front());
    ASSERT_NE(w, s.window.end()) << c.what;
    EXPECT_EQ(*(w - 1), "");
  }
}

TEST(StartingPhases, AtomOnTheOriginPhasesEverythingAtZero) {
  StartRun s("origin");
  s.st.esel.texp_na = -3.0f;  // TEXP na -3: three reflections fixed, the table printed
  s.lists({}, {{0, 0, 0, 1}});
  SX2C(s.st);
  auto& st = s.st;
  const int P = s.P();
  const int n = (st.ctl.reflection_end() - P - 4) / 4;
  EXPECT_EQ(st.ctl.fixed_end(), P + 16);  // three fixed entries
  std::vector<double> e(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const ReflectionRecord r = st.reflection(P + 4 + 4 * i);
    e[static_cast<std::size_t>(i) - 1] = std::fmod(static_cast<double>(r.e_code()), 10.0);
    EXPECT_EQ(r.phase(), 0.0f);  // A > 0, B = 0 for every reflection
    EXPECT_FLOAT_EQ(r.weight(), static_cast<float>(e[static_cast<std::size_t>(i) - 1]));
  }
  // Fc is the same for all, so the best Fc/Eo are the smallest E not below Ek = 1.5.
  std::vector<double> at_least;
  for (double x : e)
    if (x >= 1.5) at_least.push_back(x);
  std::sort(at_least.begin(), at_least.end());
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(e[static_cast<std::size_t>(i)], at_least[static_cast<std::size_t>(i)]);
  EXPECT_TRUE(std::is_sorted(e.begin() + 3, e.end(), std::greater<>()));
  // RE = sqrt(1 - (Σ E)² / (n Σ E²)) over E >= Ek when Fc is constant.
  const double se = std::accumulate(at_least.begin(), at_least.end(), 0.0);
  const double se2 = std::inner_product(at_least.begin(), at_least.end(), at_least.begin(), 0.0);
  const double re = std::sqrt(1.0 - se * se / (at_least.size() * se2));
  char want[80];
  std::snprintf(want, sizeof want, " RE =%6.3f for   1 atoms and%5zu E greater than  1.500", re, at_least.size());
  EXPECT_NE(std::find(s.window.begin(), s.window.end(), want), s.window.end()) << want;

  const auto lines = s.listing();
  const auto fixed = std::find(lines.begin(), lines.end(), " Fixed phases");
  ASSERT_NE(fixed, lines.end());
  EXPECT_EQ(*(fixed + 2), "    Code   h   k   l   E   Phih   k   l   E   Phih   k   l   E   Phih   k   l   E   Phi");
  const std::string& row = *(fixed + 4);
  ASSERT_EQ(row.size(), 3u * 30);
  for (int i = 0; i < 3; ++i) {
    const std::string item = row.substr(static_cast<std::size_t>(30 * i), 30);
    EXPECT_EQ(item.substr(0, 8), "      " + std::to_string(i + 1) + ".");
    EXPECT_NEAR(std::stod(item.substr(20, 6)), e[static_cast<std::size_t>(i)], 0.0006);
    EXPECT_EQ(item.substr(26), "   0");
  }
}

TEST(StartingPhases, PhasChecksTheSymmetryButKeepsThePhase) {
  StartRun s("phas", true);
  // The three strongest reflections are known only after phase 3; take them from a first run.
  {
    StartRun probe("phas_probe", true);
    SX2C(probe.st);
    const int P = probe.P();
    std::array<int, 3> a{}, b{};
    SXH2(probe.st.D(P + 8), a[0], a[1], a[2]);
    SXH2(probe.st.D(P + 12), b[0], b[1], b[2]);
    s.lists({{a, 90.0f}, {b, 180.0f}, {{0, 0, 99}, 0.0f}}, {});
  }
  SX2C(s.st);
  const int P = s.P();
  EXPECT_EQ(s.st.ctl.fixed_end(), P + 12);
  EXPECT_EQ(s.st.D(P + 10), 90.0f);
  EXPECT_EQ(s.st.D(P + 14), 180.0f);
  const auto lines = s.listing();
  long bad =
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with(" ** BAD PHAS "); });
  EXPECT_EQ(bad, 2);  // 90 degrees in P-1, and a reflection not in the list
  EXPECT_NE(std::find(lines.begin(), lines.end(), " ** BAD PHAS     0.    0.   99.    0."), lines.end());
}

TEST(StartingPhases, ExpandedDataAreReducedToP1) {
  StartRun s("p1");
  auto& st = s.st;
  // P21 with a C lattice (origin and ½ ½ 0) and their inverted copies.
  const float two[12] = {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0};
  for (int i = 0; i < 12; ++i) st.D(SolverState::operator_word(2) + i) = two[i];
  st.ctl.list_pointer(1) = 87;
  const float lattice[4][4] = {{1, 0, 0, 0}, {1, 0.5f, 0.5f, 0}, {-1, 0, 0, 0}, {-1, 0.5f, 0.5f, 0}};
  for (int e = 0; e < 4; ++e)
    for (int i = 0; i < 4; ++i)
      st.D(SolverState::operator_word(3) + 4 * e + i) = lattice[e][i];  // without the offset, as phase 2 leaves them
  st.ctl.list_pointer(2) = 111;
  st.ctl.list_pointer(3) = 115;
  st.D(st.ctl.list_pointer(3)) = 6.0f;  // the scattering type behind them
  st.ctl.list_pointer(4) = 118;
  st.ctl.list_pointer(5) = 112;
  st.ctl.list_pointer(6) = 112;
  st.ctl.fixed_end() = 119;
  st.esel.emin = -1.2f;
  st.cellsym.noncentrosymmetric = 0.0f;
  SX2C(st);
  EXPECT_EQ(st.operator_count(), 1);
  EXPECT_EQ(st.cellsym.noncentrosymmetric, 1.0f);
  EXPECT_EQ(st.lattice_count(), 2);
  // The entries with sign +1, with the offset of 99.5 back on.
  const float kept[8] = {1, 99.5f, 99.5f, 99.5f, 1, 100, 100, 99.5f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(st.D(SolverState::operator_word(2) + i), kept[i]) << 87 + i;
  EXPECT_EQ(st.ctl.list_pointer(3), 95);
  EXPECT_EQ(st.ctl.list_pointer(4), 98);
  EXPECT_EQ(st.D(st.ctl.list_pointer(3)), 6.0f);
  EXPECT_EQ(st.ctl.type_base(), 90);
}

TEST(StartingPhases, PatseeExportWritesTheLargestEInsideTheLimit) {
  StartRun s("patsee");
  auto& st = s.st;
  st.patt.maxat = -9e9f;
  st.patt.psee_count() = 6.0f;
  st.patt.psee_sin2_limit() = 0.1f;
  st.open_result(s.folder / "test.res");
  SX2C(st);
  st.close_result();
  std::ifstream in(s.folder / "test.res");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "READ    6 HKLE FOR synthetic                                2THETA.LT.  36.87 ");
  // The six largest E with sin²θ <= 0.1, largest first; the second line filled up with zeros.
  std::vector<double> inside;
  for (const auto& r : testdata::read_e_file(st)) {
    int h, k, l;
    SXH2(r.packed, h, k, l);
    if (s.cr.sin2(h, k, l) <= 0.1 && r.e >= 1.2f) inside.push_back(std::min(r.e, 9.0f));
  }
  std::sort(inside.begin(), inside.end(), std::greater<>());
  ASSERT_EQ(lines[1].size(), 4u * 17 + 3 * 2 + 1);
  ASSERT_EQ(lines[2].size(), 4u * 17 + 3 * 2 + 1);
  for (int i = 0; i < 8; ++i) {
    const std::string& l = lines[static_cast<std::size_t>(1 + i / 4)];
    const std::string item = l.substr(static_cast<std::size_t>(19 * (i % 4)), 17);
    if (i < 6) {
      EXPECT_NEAR(std::stod(item.substr(9, 6)), inside[static_cast<std::size_t>(i)], 0.0006);
      EXPECT_EQ(item.substr(15), " 1");
    } else {
      EXPECT_EQ(item, "  0  0  0 0.000 0");
    }
  }
  // The list itself is untouched by the export.
  for (int e = s.P() + 8; e <= st.ctl.reflection_end(); e += 4) EXPECT_GT(st.D(e), 0.0f);
}

}  // namespace
}  // namespace orvex::solve
