// Cell, symmetry and scattering set-up: the cell-content lines of the listing against the
// published CIFs, and the defaults derived from the cell contents, worked by hand.
#include <unistd.h>

#include <gemmi/unitcell.hpp>

#include <cmath>
#include <regex>

#include "core_fixture.hpp"

namespace orvex::core_test {
namespace {

// A numeric CIF item, read straight from the file: the value and the unit of its last digit.
struct CifNumber {
  double value = 0;
  double last_digit = 1;
};

CifNumber cif_number(const fs::path& cif, const std::string& tag) {
  std::istringstream in(read_file(cif));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, value;
    words >> name >> value;
    if (name != tag) continue;
    value = value.substr(0, value.find('('));
    CifNumber n;
    n.value = std::stod(value);
    const auto point = value.find('.');
    n.last_digit = point == std::string::npos ? 1.0 : std::pow(10.0, -static_cast<double>(value.size() - point - 1));
    return n;
  }
  ADD_FAILURE() << tag << " not in " << cif;
  return {};
}

// The number that follows `label` in a listing line.
double after(const std::string& line, const std::string& label, int width) {
  const auto at = line.find(label);
  EXPECT_NE(at, std::string::npos) << label << " in " << line;
  return std::stod(line.substr(at + label.size(), static_cast<std::size_t>(width)));
}

std::string line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& l : lines)
    if (l.rfind(start, 0) == 0) return l;
  ADD_FAILURE() << "no line starting " << start;
  return {};
}

using CellContents = SolverFolder;

TEST_F(CellContents, AgreeWithThePublishedCifs) {
  for (const std::string name : {"sucrose", "p21c", "alert"}) {
    SCOPED_TRACE(name);
    const fs::path res = testdata(name, ".res"), cif = testdata(name, ".cif");
    if (!fs::exists(res)) GTEST_SKIP() << "test data missing: " << res;
    make_state(name);
    ASSERT_TRUE(run_phase1(ins_from_res(res)));
    const auto l = listing();
    const std::string v_line = line_starting(l, " V =");
    const std::string rho_line = line_starting(l, " Max single Patterson vector =");
    // Layout: " V =" F12.2, "     At vol =" F8.1, "     F(000) =" F10.1, "     mu =" F7.2, " mm-1".
    EXPECT_TRUE(std::regex_match(
        v_line,
        std::regex(
            R"( V = {0,8}\d+\.\d\d     At vol = {0,5}\d+\.\d     F\(000\) = {0,7}\d+\.\d     mu = {0,3}\d+\.\d\d mm-1)")))
        << v_line;
    EXPECT_EQ(v_line.size(), 4u + 12 + 13 + 8 + 13 + 10 + 9 + 7 + 5);

    const CifNumber v = cif_number(cif, "_cell_volume");
    const CifNumber f000 = cif_number(cif, "_exptl_crystal_F_000");
    const CifNumber rho = cif_number(cif, "_exptl_crystal_density_diffrn");
    // The CIF rounds to its last digit; the solver's atomic weights have four figures.
    EXPECT_NEAR(after(v_line, " V =", 12), v.value, 0.5 * v.last_digit + 1e-5 * v.value);
    EXPECT_DOUBLE_EQ(after(v_line, "F(000) =", 10), f000.value);
    EXPECT_NEAR(after(rho_line, "rho =", 7), rho.value, 0.5 * rho.last_digit + 0.001);
  }
}

// The cell terms of phase 1 against gemmi::UnitCell of the cell as read in single precision: G
// with doubled off-diagonal terms, lambda^2/4 G*, V, and the lower triangle M of the
// fractionalisation with c along z, whose inverse must hold the axes (M^-T M^-1 = G).
TEST_F(CellContents, CellTermsAgreeWithGemmi) {
  for (const std::string name : {"sucrose", "alert"}) {
    SCOPED_TRACE(name);
    const fs::path res = testdata(name, ".res");
    if (!fs::exists(res)) GTEST_SKIP() << "test data missing: " << res;
    make_state(name);
    ASSERT_TRUE(run_phase1(ins_from_res(res)));
    const xtalmath::UnitCell& c = st->cell;
    const gemmi::UnitCell g(c.a(), c.b(), c.c(), c.alpha(), c.beta(), c.gamma());
    const auto t = g.metric_tensor();
    const auto r = g.reciprocal_metric_tensor();
    const double q = st->cellsym.wavelength * st->cellsym.wavelength / 4.0;
    const double metric[] = {t.u11, t.u22, t.u33, 2 * t.u23, 2 * t.u13, 2 * t.u12};
    const double sin2[] = {q * r.u11, q * r.u22, q * r.u33, 2 * q * r.u23, 2 * q * r.u13, 2 * q * r.u12};
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_NEAR(st->cellsym.metric[i], metric[i], 2e-7 * std::max(1.0, std::fabs(metric[i])) + 1e-12) << i;
      EXPECT_NEAR(st->cellsym.sin2_terms[i], sin2[i], 2e-7 * std::max(1.0, std::fabs(sin2[i])) + 1e-12) << i;
    }
    EXPECT_NEAR(st->cellsym.volume, g.volume, 1e-6 * g.volume);

    // O = M^-1, lower triangle, row by row: (m1), (m2 m3), (m4 m5 m6).
    const std::array<float, 6>& m = st->cellsym.fractionalise;
    const double m1 = m[0], m2 = m[1], m3 = m[2], m4 = m[3], m5 = m[4], m6 = m[5];
    const double o11 = 1 / m1, o22 = 1 / m3, o33 = 1 / m6;
    const double o21 = -m2 * o11 * o22, o32 = -m5 * o22 * o33, o31 = -(m4 * o11 + m5 * o21) * o33;
    const double axes[3][3] = {{o11, o21, o31}, {0, o22, o32}, {0, 0, o33}};  // columns a, b, c
    const auto dot = [&](int i, int j) {
      return axes[i][0] * axes[j][0] + axes[i][1] * axes[j][1] + axes[i][2] * axes[j][2];
    };
    const double gram[] = {dot(0, 0), dot(1, 1), dot(2, 2), dot(1, 2), dot(0, 2), dot(0, 1)};
    const double want[] = {t.u11, t.u22, t.u33, t.u23, t.u13, t.u12};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(gram[i], want[i], 1e-5 * t.u33) << i;
    EXPECT_NEAR(o33, c.c(), 1e-5);  // c along z
  }
}

// Sucrose, P2(1) (LATT -1, one screw axis): S1 = 24*6 + 44*1 + 22*8 = 364, S2 = 24*36 + 44 + 22*64
// = 2316, cell weight 24*12.01 + 44*1.008 + 22*16.0 = 684.592, absorption sum 24*11.5 + 44*0.624 +
// 22*32.5 = 1018.456 barns; W = 4, N = 2, c = 1; X = 16 (V/4 + 200), R = int(X / 24) = 250.
TEST_F(CellContents, SucroseDefaultsWorkedByHand) {
  const fs::path res = testdata("sucrose", ".res");
  if (!fs::exists(res)) GTEST_SKIP() << "test data missing: " << res;
  make_state("sucrose");
  ASSERT_TRUE(run_phase1(ins_from_res(res)));
  const double v = st->cellsym.volume;
  EXPECT_NEAR(v, 7.7160 * 8.6638 * 10.8118 * std::sin(102.982 * M_PI / 180), 0.01);
  const auto l = listing();
  const std::string rho_line = line_starting(l, " Max single Patterson vector =");
  EXPECT_NEAR(after(rho_line, "vector =", 6), 999.1 * 64 / 2316, 0.05);
  EXPECT_NEAR(after(rho_line, "cell wt =", 10), 684.59, 0.005);
  EXPECT_NEAR(after(rho_line, "rho =", 7), 1.66052 * 684.592 / v, 0.0005);
  const std::string v_line = line_starting(l, " V =");
  EXPECT_NEAR(after(v_line, "mu =", 7), 0.1 * 1018.456 / v, 0.005);
  EXPECT_NEAR(after(v_line, "At vol =", 8), v / 46, 0.05);

  EXPECT_NEAR(st->cellsym.e_scale, std::sqrt(1.0 / 2316), 1e-7);
  EXPECT_NEAR(st->patt.kapscal(), 0.80, 1e-6);  // kapscal: 0.9 - 0.05, less 0.05 as y is not inverted
  EXPECT_NEAR(st->tref.np, 256.01, 1e-3);
  EXPECT_EQ(st->tref.ne, 250.0f);
  EXPECT_NEAR(st->tref.ntan, 3.01, 1e-6);
  EXPECT_NEAR(st->patt.wn(), -0.75, 1e-6);  // -Q * 20 = -1.33, bounded by 0.2 - 0.95
  EXPECT_NEAR(st->tref.init_nn, 12.12, 1e-5);
  EXPECT_NEAR(st->tref.init_nf, 16.2, 1e-5);
  EXPECT_NEAR(st->tref.phan_boltz, 0.3, 1e-6);
  EXPECT_NEAR(st->tref.phan_ns, 180.1, 1e-4);  // int(0.5 R + 30) + 0.1 + 12 R / 120
  EXPECT_EQ(st->fmap.fmap_code, 8.0f);         // TREF: FMAP 8
  EXPECT_EQ(st->fmap.plan_npeaks, -29.0f);     // -(int(0.28 V / 4 / 2) + 5)
  EXPECT_NEAR(st->esel.emin, 1.2, 1e-6);
  EXPECT_EQ(st->esel.texp_na, -9e9f);
}

// alert, P-1 (LATT 1, no SYMM): W = 8, N = 1, c = 0; kapscal -0.9; R = int(16 (V/8 + 200) / 12).
TEST_F(CellContents, CentrosymmetricTriclinicDefaults) {
  const fs::path res = testdata("alert", ".res");
  if (!fs::exists(res)) GTEST_SKIP() << "test data missing: " << res;
  make_state("alert");
  ASSERT_TRUE(run_phase1(ins_from_res(res)));
  const double v = st->cellsym.volume;
  const double R = std::trunc(16 * (v / 8 + 200) / 12);
  EXPECT_EQ(R, 409);
  EXPECT_NEAR(st->patt.kapscal(), -0.9, 1e-6);
  EXPECT_NEAR(st->esel.emin, 1.0, 1e-6);
  EXPECT_NEAR(st->tref.np, 4 * 256.01, 1e-2);
  EXPECT_EQ(st->tref.ne, 409.0f);
  EXPECT_NEAR(st->tref.ntan, 2.01, 1e-6);
  EXPECT_NEAR(st->patt.wn(), -0.95, 1e-6);
  EXPECT_NEAR(st->tref.init_nn, 15.12, 1e-5);
  EXPECT_NEAR(st->tref.init_nf, 8.2, 1e-5);
  EXPECT_NEAR(st->tref.phan_ns, 234.1, 1e-4);
  EXPECT_EQ(st->fmap.plan_npeaks, -34.0f);  // -(int(2 V 0.28 / 8 / 2) + 5)
  EXPECT_EQ(st->lattice_count(), 2);
}

TEST_F(CellContents, MacromolecularDefaults) {
  ASSERT_TRUE(run_phase1("CELL 1 100 100 100 90 90 90\nLATT -1\nSFAC C\nUNIT 1000\nTREF\nHKLF 4\n"));
  EXPECT_TRUE(contains_line(listing(), "     ** Macromolecular delta-F data assumed for setting defaults **"));
  EXPECT_NEAR(st->esel.emax, 2.5, 1e-6);
  EXPECT_NEAR(st->tref.ntan, -2.01, 1e-6);
  EXPECT_NEAR(st->patt.wn(), 0.25, 1e-6);
  EXPECT_NEAR(st->esel.omit_s_half, 0.5, 1e-6);
  EXPECT_NEAR(st->tref.init_nn, 20.12, 1e-5);
  EXPECT_NEAR(st->tref.ne, 500.1, 1e-4);  // R = 500.1
  EXPECT_EQ(st->fmap.fmap_code, 7.0f);
}

TEST_F(CellContents, DifferenceDataDefaults) {
  ASSERT_TRUE(
      run_phase1("CELL 0.71073 10 11 12 90 100 90\nLATT -1\nSYMM -X,1/2+Y,-Z\nSFAC C H O\n"
                 "UNIT 40 40 8\nESEL -1.2\nTREF\nHKLF 4\n"));
  EXPECT_NEAR(st->patt.kapscal(), -0.75, 1e-6);
  EXPECT_NEAR(st->tref.phan_boltz, 0.3, 1e-6);
  EXPECT_NEAR(st->tref.ntan, 3.01, 1e-6);
  const double v = st->cellsym.volume;
  const double X = 16 * (v / 4 + 200);
  const double R = std::trunc(std::min(X / 24 + 150, X / 12));
  EXPECT_EQ(st->tref.ne, static_cast<float>(R));
  EXPECT_NEAR(st->tref.phan_ns, std::min(std::trunc(0.7 * R + 30) + 0.1, R), 1e-4);
  EXPECT_EQ(st->fmap.fmap_code, 7.0f);  // difference data: FMAP 7
}

TEST_F(CellContents, DefaultsDoNotOverrideGivenNumbers) {
  ASSERT_TRUE(
      run_phase1("CELL 0.71073 10 11 12 90 100 90\nLATT 1\nTREF 500 300 0.5 10 0.3\nPHAN 20 0.8\n"
                 "SFAC C H O\nUNIT 40 40 8\nHKLF 4\n"));
  EXPECT_NEAR(st->patt.kapscal(), 0.5, 1e-6);
  EXPECT_EQ(st->tref.np, 500.0f);
  EXPECT_EQ(st->tref.ne, 300.0f);
  EXPECT_EQ(st->tref.ntan, 10.0f);
  EXPECT_NEAR(st->patt.wn(), 0.3, 1e-6);
  EXPECT_EQ(st->tref.phan_steps, 20.0f);
  EXPECT_NEAR(st->tref.phan_cool, 0.8, 1e-6);
}

// The volume is a single-precision word: for a = 9.90359 (itself single precision) a^3 is
// 971.35501 in double precision but 971.35498 as the word holds it, and the listing shows the
// word, as the program always has, whatever the compiler does with doubles.
TEST_F(CellContents, VolumePrintedFromItsSinglePrecisionWord) {
  ASSERT_TRUE(run_phase1("CELL 1 9.90359 9.90359 9.90359 90 90 90\nSFAC C\nUNIT 4\nTREF\nHKLF 4\n"));
  const std::string v_line = line_starting(listing(), " V =");
  EXPECT_EQ(v_line.substr(0, 16), " V =      971.35");
}

// P21/c given as a non-centrosymmetric lattice with all four operators, its centre moved to
// (1/4, 0, 0): the run works on the centrosymmetric group about the centre, with the same
// defaults as LATT 1 and the one screw axis (now -x, 1/2+y, 1/2-z about the new origin: the
// operator 1/2-x, 1/2+y, 1/2-z of the user's frame shifted by (R - 1) c = (-1/2, 0, 0)).
TEST_F(CellContents, InversionWithATranslationMovesTheOriginToTheCentre) {
  const std::string tail = "SFAC C H O\nUNIT 40 40 8\nTREF\nHKLF 4\n";
  ASSERT_TRUE(run_phase1("CELL 0.71073 10 11 12 90 100 90\nLATT 1\nSYMM -X,1/2+Y,1/2-Z\n" + tail));
  const float np = st->tref.np, ne = st->tref.ne, kap = st->patt.kapscal();
  make_state("test");
  ASSERT_TRUE(
      run_phase1("CELL 0.71073 10 11 12 90 100 90\nLATT -1\nSYMM 1/2-X,1/2+Y,1/2-Z\n"
                 "SYMM 1/2-X,-Y,-Z\nSYMM X,1/2-Y,1/2+Z\n" +
                 tail));
  EXPECT_EQ(st->cellsym.noncentrosymmetric, 0.0f);
  EXPECT_EQ(st->operator_count(), 2);
  EXPECT_EQ(st->lattice_count(), 2);
  EXPECT_DOUBLE_EQ(st->origin_shift[0], 0.25);
  EXPECT_DOUBLE_EQ(st->origin_shift[1], 0.0);
  EXPECT_DOUBLE_EQ(st->origin_shift[2], 0.0);
  const float screw[12] = {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0.5f};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(st->D(SolverState::operator_word(2) + i), screw[i]) << "word " << i;
  EXPECT_EQ(st->tref.np, np);
  EXPECT_EQ(st->tref.ne, ne);
  EXPECT_EQ(st->patt.kapscal(), kap);
  EXPECT_TRUE(
      contains_line(listing(), " Centrosymmetric: origin moved to the centre of symmetry at  0.2500  0.0000  0.0000"));
}

}  // namespace
}  // namespace orvex::core_test
