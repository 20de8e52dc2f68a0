// The result phase: result-file records of atoms and peaks, the refinement-control block, and
// molecule assembly that brings scattered peaks of sucrose back into one connected molecule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "map_fixture.hpp"

namespace orvex::map_test {
namespace {

class ResultPhase : public MapRun {
 protected:
  void SetUp() override {
    MapRun::SetUp();
    phase1("sucrose");
    st->open_result(folder / "test.res");
  }
  // Entry n (from 0) of the list, starting at the atom part.
  void put(int n, const std::string& label, float type_word, double x, double y, double z, double occ, double height) {
    const int at = st->ctl.list_pointer(5) + 8 + 8 * n;
    SXPS_S97(st->D(at), label);
    st->D(at + 1) = type_word;
    st->D(at + 2) = static_cast<float>(x);
    st->D(at + 3) = static_cast<float>(y);
    st->D(at + 4) = static_cast<float>(z);
    st->D(at + 5) = static_cast<float>(occ);
    st->D(at + 6) = static_cast<float>(height);
    st->D(at + 7) = 0.5f;
    st->ctl.method_switch() = std::max(st->ctl.method_switch(), at);
  }
  std::vector<std::string> result_lines() { return lines_of(read_file(folder / "test.res")); }
};

TEST_F(ResultPhase, PlainListOfAtomAndPeaks) {
  const int lp5 = st->ctl.list_pointer(5);
  st->ctl.method_switch() = lp5;
  put(0, "O1", 3000.1f, 0.1, 0.2, 0.3, 1.0, 0.0);
  st->ctl.list_pointer(6) = lp5 + 8;  // one atom before the head
  put(1, "1", 1000.1f, 0.4, 0.5, 0.6, 1.0, 50.0);
  put(2, "12", 1000.1f, 0.7, 0.8, 0.9, 0.5, 30.0);
  st->fmap.plan_npeaks = 5.0f;
  st->ctl.recycling() = 0;
  st->map_maximum = 100.0f;
  EXPECT_THROW(SX2H(*st), SolverRunEnded);
  const auto res = result_lines();
  const std::vector<std::string> want = {" ",
                                         "L.S. 4 ",
                                         "BOND ",
                                         "FMAP 2 ",
                                         "PLAN 20 ",
                                         " ",
                                         "O1    3  0.1000  0.2000  0.3000 11.000000  0.05 ",
                                         "Q1    1  0.4000  0.5000  0.6000 11.000000  0.05   50.00 ",
                                         "Q12   1  0.7000  0.8000  0.9000 10.500000  0.05   30.00 "};
  ASSERT_GE(res.size(), want.size() + 2);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(res[res.size() - want.size() - 2 + i], want[i]) << i;
  EXPECT_EQ(res[res.size() - 2].rfind("HKLF 4", 0), 0u);
  EXPECT_EQ(res.back(), "END  ");
  const auto lst = lines_of(read_file(folder / "maps.lst"));
  EXPECT_TRUE(contains_line(lst, " Peak  Atom     x       y       z      sof"));
  EXPECT_TRUE(contains_line(lst, "        O1    0.1000  0.2000  0.3000  1.0000"));
  EXPECT_TRUE(contains_line(lst, "   30.  Q12   0.7000  0.8000  0.9000  0.5000"));
  EXPECT_EQ(job.stop, 1);
}

// A Patterson run goes on after the control block: no atoms are written and the run continues.
TEST_F(ResultPhase, PattersonRunReturnsAfterTheControlBlock) {
  const int lp5 = st->ctl.list_pointer(5);
  st->ctl.list_pointer(6) = lp5;
  put(0, "1", 1000.1f, 0.4, 0.5, 0.6, 1.0, 50.0);
  st->ctl.recycling() = -1;
  EXPECT_NO_THROW(SX2H(*st));
  EXPECT_EQ(job.stop, 0);
  st->close_result();
  const auto res = result_lines();
  ASSERT_GE(res.size(), 6u);
  EXPECT_EQ(res[res.size() - 5], "L.S. 4 ");
  EXPECT_EQ(res.back(), " ");
}

// The published sucrose atoms, each moved by a symmetry operator and a cell translation, come
// back as one molecule whose bonded distances are the published ones.
TEST_F(ResultPhase, ScatteredPeaksAssembleIntoTheMolecule) {
  const Cell cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  const std::vector<Atom> atoms = published_atoms(testdata("sucrose", ".res"));
  const int lp5 = st->ctl.list_pointer(5);
  st->ctl.list_pointer(6) = lp5;
  st->ctl.method_switch() = lp5;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const SymOp& o = P21_OPS[i % 2];
    xtalmath::Vec3 y = o.apply({atoms[i].x[0], atoms[i].x[1], atoms[i].x[2]});
    for (std::size_t j = 0; j < 3; ++j) y[j] = y[j] + static_cast<double>((i * 7 + j) % 3) - 1.0;
    put(static_cast<int>(i), std::to_string(i + 1), 1000.1f, y[0], y[1], y[2], 1.0, 100.0 - static_cast<double>(i));
  }
  st->fmap.plan_npeaks = -static_cast<float>(atoms.size());
  st->ctl.recycling() = 0;
  st->map_maximum = 100.0f;
  EXPECT_THROW(SX2H(*st), SolverRunEnded);

  // Bonds (below 1.7 A) of the published molecule, and of the written one.
  const auto bonds = [&](const std::vector<std::array<double, 3>>& x) {
    std::vector<double> d;
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t j = i + 1; j < x.size(); ++j) {
        const double v = std::sqrt(cell.d2(x[i][0] - x[j][0], x[i][1] - x[j][1], x[i][2] - x[j][2]));
        if (v < 1.7) d.push_back(v);
      }
    std::sort(d.begin(), d.end());
    return d;
  };
  std::vector<std::array<double, 3>> published, written;
  for (const Atom& a : atoms) published.push_back({a.x[0], a.x[1], a.x[2]});
  int moles = 0;
  for (const std::string& l : result_lines()) {
    if (l.rfind("MOLE", 0) == 0) ++moles;
    if (l.rfind("Q", 0) == 0) {
      std::istringstream in(l.substr(7));
      std::array<double, 3> x{};
      in >> x[0] >> x[1] >> x[2];
      written.push_back(x);
    }
  }
  EXPECT_EQ(moles, 1);
  ASSERT_EQ(written.size(), atoms.size());
  const auto want = bonds(published), got = bonds(written);
  ASSERT_EQ(got.size(), want.size());
  ASSERT_GE(want.size(), 20u);
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 2e-3);  // coordinates written to 4 decimals

  const auto lst = lines_of(read_file(folder / "maps.lst"));
  EXPECT_TRUE(std::any_of(lst.begin(), lst.end(),
                          [](const std::string& l) { return l.rfind(" Molecule  1     scale", 0) == 0; }));
  for (const std::string& l : lst) EXPECT_LE(l.size(), 121u);
  EXPECT_TRUE(contains_line(lst, " Atom Peak     x       y       z      SOF  Height  Distances and Angles"));
}

TEST_F(ResultPhase, EmptyListEndsTheRunWithoutOutput) {
  st->ctl.method_switch() = st->ctl.list_pointer(5);
  st->ctl.recycling() = 0;
  EXPECT_THROW(SX2H(*st), SolverRunEnded);
  const auto res = result_lines();
  EXPECT_FALSE(contains_line(res, "L.S. 4 "));
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

// Four bonded atoms make a molecule too small for a plot: its header, then its distances.
TEST_F(ResultPhase, SmallMoleculeGetsHeaderButNoPlot) {
  const std::vector<Atom> atoms = published_atoms(testdata("sucrose", ".res"));
  const int lp5 = st->ctl.list_pointer(5);
  st->ctl.list_pointer(6) = lp5;
  st->ctl.method_switch() = lp5;
  // O1, C1, O2 and C2 of the published list form a chain.
  for (int i = 0; i < 4; ++i) {
    const Atom& a = atoms[static_cast<std::size_t>(i)];
    put(i, std::to_string(i + 1), 1000.1f, a.x[0], a.x[1], a.x[2], 1.0, 90.0 - i);
  }
  st->fmap.plan_npeaks = -4.0f;
  st->ctl.recycling() = 0;
  st->map_maximum = 100.0f;
  EXPECT_THROW(SX2H(*st), SolverRunEnded);
  const auto lst = lines_of(read_file(folder / "maps.lst"));
  EXPECT_TRUE(contains_line(lst, " Molecule  1"));
  EXPECT_FALSE(
      std::any_of(lst.begin(), lst.end(), [](const std::string& l) { return l.find("scale") != std::string::npos; }));
  // Q2 (C1) is bonded to Q1 (O1) at the published distance.
  const Cell cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  const double d =
      std::sqrt(cell.d2(atoms[0].x[0] - atoms[1].x[0], atoms[0].x[1] - atoms[1].x[1], atoms[0].x[2] - atoms[1].x[2]));
  bool found = false;
  for (const std::string& l : lst)
    if (l.rfind(" Q2 ", 0) == 0 && l.find("Q1") != std::string::npos)
      found = std::fabs(std::stod(l.substr(l.find("Q1") + 4, 6)) - d) < 0.002;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace orvex::map_test
