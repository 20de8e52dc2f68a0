// The map phase: E-maps from structure factors of published structures must show their atoms,
// peaks on an inversion centre merge, the grid chosen for a known cell, and an empty coefficient
// file.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "map_fixture.hpp"

namespace orvex::map_test {
namespace {

struct Structure {
  const char* name;
  Cell cell;
  const std::vector<SymOp>* ops;
  friend void PrintTo(const Structure& s, std::ostream* os) { *os << s.name; }
};

class EMapPeaks : public MapRun, public ::testing::WithParamInterface<Structure> {};

// Phases from the published model: every one of the highest peaks lies within 0.3 A of a
// published atom and every atom is found.
TEST_P(EMapPeaks, LandOnThePublishedAtoms) {
  const Structure& s = GetParam();
  phase1(s.name);
  const std::vector<Atom> atoms = published_atoms(testdata(s.name, ".res"));
  ASSERT_GE(atoms.size(), 20u);
  const double dmin = 0.8;
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 0.0f;
  st->fmap.plan_npeaks = static_cast<float>(atoms.size());
  st->limits.max_sin2 = static_cast<float>(std::pow(st->cellsym.wavelength / (2 * dmin), 2));
  choose_map_grid(*st);
  write_coefficients(st->scratch_d, s.cell, *s.ops, atoms, dmin, 16);
  SX2G(*st);
  const auto lst = finish_listing();

  const std::vector<Peak> peaks = peaks_of(*st);
  ASSERT_EQ(peaks.size(), atoms.size());
  std::vector<bool> found(atoms.size(), false);
  for (const Peak& p : peaks) {
    std::string label;
    const double d = nearest(s.cell, *s.ops, atoms, p.x, &label);
    EXPECT_LT(d, 0.3) << "peak " << p.label << " at " << p.x[0] << " " << p.x[1] << " " << p.x[2];
    for (std::size_t i = 0; i < atoms.size(); ++i)
      if (atoms[i].label == label && d < 0.3) found[i] = true;
    EXPECT_NEAR(p.sof, 1.0, 1e-6);
  }
  for (std::size_t i = 0; i < atoms.size(); ++i) EXPECT_TRUE(found[i]) << atoms[i].label;
  // Peaks are named by their rank and kept in descending height.
  EXPECT_EQ(peaks.front().label, "1   ");
  for (std::size_t i = 1; i < peaks.size(); ++i) EXPECT_GE(peaks[i - 1].height, peaks[i].height);
  EXPECT_TRUE(
      std::any_of(lst.begin(), lst.end(), [](const std::string& l) { return l.rfind(" E-Fourier for ", 0) == 0; }));
  EXPECT_EQ(st->ctl.recycling(), 0);
}

INSTANTIATE_TEST_SUITE_P(Published, EMapPeaks,
                         ::testing::Values(Structure{"sucrose", {7.7160, 8.6638, 10.8118, 90, 102.982, 90}, &P21_OPS},
                                           Structure{
                                               "alert", {9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035}, &PM1_OPS}),
                         [](const auto& info) { return std::string(info.param.name); });

// An atom on the inversion centre of P-1 gives one peak with occupancy 1/2 at the centre; a
// general atom gives one peak with full occupancy.
TEST_F(MapRun, PeakOnInversionCentreIsOneHalfOccupiedEntry) {
  phase1("alert");
  const Cell cell{9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035};
  const std::vector<Atom> atoms = {{"N1", 7, {0.0, 0.5, 0.0}}, {"C1", 6, {0.21, 0.33, 0.12}}};
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 0.0f;
  st->fmap.plan_npeaks = 2.0f;
  st->limits.max_sin2 = static_cast<float>(std::pow(st->cellsym.wavelength / 1.6, 2));
  choose_map_grid(*st);
  write_coefficients(st->scratch_d, cell, PM1_OPS, atoms, 0.8, 16);
  SX2G(*st);
  const std::vector<Peak> peaks = peaks_of(*st);
  ASSERT_EQ(peaks.size(), 2u);
  int centre = 0, general = 0;
  for (const Peak& p : peaks) {
    std::string label;
    EXPECT_LT(nearest(cell, PM1_OPS, atoms, p.x, &label), 0.1);
    if (label == "N1") {
      ++centre;
      EXPECT_NEAR(p.sof, 0.5, 1e-6);
      double d[3] = {p.x[0] - 0.0, p.x[1] - 0.5, p.x[2] - 0.0};
      for (double& v : d) v -= std::floor(v + 0.5);
      EXPECT_LT(std::sqrt(cell.d2(d[0], d[1], d[2])), 0.02);
    } else {
      ++general;
      EXPECT_NEAR(p.sof, 1.0, 1e-6);
    }
  }
  EXPECT_EQ(centre, 1);
  EXPECT_EQ(general, 1);
}

// Sucrose, P2(1), d(min) 0.8 A: G = 16 x 0.71073 x sin^2(102.982) / 0.44421 = 24.31 A. The 2(1)
// axis halves x (blocks 1, 2), y (blocks 3, 4) or z (blocks 5, 6); every candidate scores 2, and
// block 1 with sections along a has the smallest secondary, (2 x 8.6638 - G)^2 + (2 x 10.8118 -
// G)^2 = 55.93. Sections: AINT(100 x 0.5 x 7.716 / G + 3.5) = 19, step 50 / 16 = 3.125.
TEST_F(MapRun, GridChosenForSucrose) {
  phase1("sucrose");
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 0.0f;
  st->limits.max_sin2 = static_cast<float>(std::pow(0.71073 / 1.6, 2));
  choose_map_grid(*st);
  const auto lst = finish_listing();
  EXPECT_EQ(st->fmap.fmap_axis, 1.0f);
  EXPECT_EQ(st->fmap.fmap_sections, 19.0f);
  EXPECT_FLOAT_EQ(st->fmap.grid_section_step, 3.125f);
  EXPECT_FLOAT_EQ(st->fmap.grid_section, -3.125f);
  EXPECT_EQ(st->fmap.grid_column, -2.0f);
  EXPECT_EQ(st->fmap.grid_row, -2.0f);
  EXPECT_EQ(st->fmap.grid_column_step, 2.0f);
  EXPECT_EQ(st->fmap.grid_row_step, 2.0f);
  EXPECT_TRUE(contains_line(lst, " FMAP and GRID set by program"));
  EXPECT_TRUE(contains_line(lst, " FMAP   5   1  19"));
  EXPECT_TRUE(contains_line(lst, " GRID    -3.125  -2  -2     3.125   2   2"));
}

// P-1 (alert): the inversion halves the first axis of every order; with equal scores the
// secondary picks the section axis.
TEST_F(MapRun, GridInCentrosymmetricTriclinicHalvesTheSectionAxis) {
  phase1("alert");
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 0.0f;
  st->limits.max_sin2 = static_cast<float>(std::pow(0.71073 / 1.6, 2));
  choose_map_grid(*st);
  // Sections cover half a cell plus the margin of three: 100 x 0.5 / (|fmap_sections| - 3) per step.
  const double ns = std::fabs(st->fmap.fmap_sections);
  EXPECT_NEAR(st->fmap.grid_section_step * (ns - 3), 50.0, 1e-3);
  EXPECT_NEAR(st->fmap.grid_section, -st->fmap.grid_section_step, 1e-4);
}

TEST_F(MapRun, NoDataForFourierWhenTheFirstIndexIsZero) {
  phase1("sucrose");
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 1.0f;
  st->fmap.plan_npeaks = 10.0f;
  std::vector<float> rec(4096, 0.0f);
  rec[0] = 0.0f;
  rec[1] = 5.0f;  // values behind a zero index are never read
  st->scratch_d.write(rec);
  st->scratch_d.rewind();
  EXPECT_THROW(SX2G(*st), SolverRunEnded);
  const auto lst = lines_of(read_file(folder / "maps.lst"));
  EXPECT_TRUE(contains_line(lst, " ** NO DATA FOR FOURIER **"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "NO DATA FOR FOURIER");
  EXPECT_EQ(job.stop, 1);
}

// The column kernels: the k-th pair of words receives c exp(i k delta).
TEST(MapKernels, RecurrencesMatchDirectRotation) {
  const float delta = 0.3f;
  const std::complex<double> c0(0.7, -0.4), c1(-1.2, 0.5);
  float a1[12] = {}, a2[24] = {};
  float x = static_cast<float>(c0.imag()), y = static_cast<float>(c0.real());
  SXF1(a1, std::cos(delta), std::sin(delta), x, y, 12);
  float xa = static_cast<float>(c0.imag()), ya = static_cast<float>(c0.real());
  float xb = static_cast<float>(c1.imag()), yb = static_cast<float>(c1.real());
  SXF2(a2, std::cos(delta), std::sin(delta), xa, ya, xb, yb, 24);
  for (int k = 0; k < 6; ++k) {
    const std::complex<double> r = c0 * std::polar(1.0, k * 0.3), r2 = c1 * std::polar(1.0, k * 0.3);
    EXPECT_NEAR(a1[2 * k], r.real(), 1e-5);
    EXPECT_NEAR(a1[2 * k + 1], r.imag(), 1e-5);
    EXPECT_NEAR(a2[4 * k], r.real(), 1e-5);
    EXPECT_NEAR(a2[4 * k + 1], r.imag(), 1e-5);
    EXPECT_NEAR(a2[4 * k + 2], r2.real(), 1e-5);
    EXPECT_NEAR(a2[4 * k + 3], r2.imag(), 1e-5);
  }
  const std::complex<double> next = c0 * std::polar(1.0, 6 * 0.3);
  EXPECT_NEAR(y, next.real(), 1e-5);
  EXPECT_NEAR(x, next.imag(), 1e-5);
}

// Terms summed side by side give the column, bit for bit, that they give one after the other, for any
// count of terms (whole groups and the rest) and any length of column.
TEST(MapKernels, TermsSideBySideSumAsInTurn) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f), angle(-3.2f, 3.2f);
  for (const int n : {2, 12, 106})
    for (std::size_t count = 0; count <= 9; ++count) {
      std::vector<ColumnRotation> terms;
      for (std::size_t k = 0; k < count; ++k) {
        const float delta = angle(random);
        terms.push_back({std::cos(delta), std::sin(delta), value(random), value(random)});
      }
      std::vector<float> in_turn(static_cast<std::size_t>(n));
      for (float& v : in_turn) v = value(random);
      std::vector<float> side_by_side = in_turn;
      for (ColumnRotation t : terms) SXF1(in_turn.data(), t.c, t.s, t.x, t.y, n);
      add_rotations(side_by_side.data(), terms, n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(side_by_side[static_cast<std::size_t>(i)]),
                  std::bit_cast<std::uint32_t>(in_turn[static_cast<std::size_t>(i)]))
            << "word " << i << " of " << n << ", " << count << " terms";
    }
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

// A Patterson map of one heavy atom in P-1: the Br-Br vector is chosen for superposition with
// its shortest length, and the superposition minimum function on that vector shows the atom.
TEST_F(MapRun, PattersonVectorAndSuperpositionFindTheHeavyAtom) {
  phase1("alert");
  const Cell cell{9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035};
  const std::vector<Atom> atoms = {{"BR1", 35, {0.11, 0.23, 0.31}}, {"C1", 6, {0.42, 0.12, 0.77}}};
  // Shortest Br-Br' vector of the centrosymmetric pair at x and -x, over cell translations.
  double shortest = 1e9;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
      for (int k = -2; k <= 2; ++k) shortest = std::min(shortest, std::sqrt(cell.d2(0.22 + i, 0.46 + j, 0.62 + k)));
  st->fmap.fmap_code = 1.0f;
  st->fmap.fmap_axis = 0.0f;
  st->fmap.plan_npeaks = 10.0f;
  st->patt.maxat = 0.0f;
  st->patt.nv = 1.1f;      // one superposition vector
  st->patt.nsup = 8.005f;  // eight superposition peaks, dmin 0.5 A
  st->limits.max_sin2 = static_cast<float>(std::pow(st->cellsym.wavelength / 1.6, 2));
  choose_map_grid(*st);
  // Patterson coefficients: y1 = |F|, squared by the map.
  write_coefficients(st->scratch_d, cell, PM1_OPS, atoms, 0.8, 16);
  {
    std::vector<float> all;
    std::vector<float> rec(4096);
    st->scratch_d.rewind();
    while (st->scratch_d.read(rec)) all.insert(all.end(), rec.begin(), rec.end());
    for (std::size_t i = 0; i + 2 < all.size(); i += 3) {
      all[i + 1] = std::hypot(all[i + 1], all[i + 2]);
      all[i + 2] = 0.0f;
    }
    st->scratch_d.clear();
    for (std::size_t i = 0; i < all.size(); i += 4096)
      st->scratch_d.write(std::span<const float>(all.data() + i, 4096));
    st->scratch_d.rewind();
  }
  SX2G(*st);
  EXPECT_EQ(st->ctl.recycling(), 1);
  EXPECT_EQ(st->fmap.fmap_axis, 0.0f);
  const int head = st->ctl.list_pointer(6);
  ASSERT_EQ(SXUS_S97(st->D(head)), "VECT");
  EXPECT_NEAR(st->D(head + 7), shortest, 0.05);
  EXPECT_EQ(st->D(head + 5), -9e9f);

  // The superposition map on that vector.
  choose_map_grid(*st);
  SX2G(*st);
  const std::vector<Peak> peaks = peaks_of(*st);
  ASSERT_FALSE(peaks.empty());
  // The vector fixes the atom only up to one of the eight inversion centres of P-1: the image
  // lies at x + n/2 for some n of zeros and ones.
  std::vector<Atom> br;
  for (int n = 0; n < 8; ++n)
    br.push_back({"BR1", 35, {0.11 + 0.5 * (n & 1), 0.23 + 0.5 * ((n >> 1) & 1), 0.31 + 0.5 * ((n >> 2) & 1)}});
  EXPECT_LT(nearest(cell, PM1_OPS, br, peaks[0].x), 0.3);
  const auto lst = finish_listing();
  EXPECT_TRUE(contains_line(lst, " Vectors selected for Patterson superposition:"));
  EXPECT_TRUE(std::any_of(lst.begin(), lst.end(), [](const std::string& l) {
    return l.rfind(" Patterson vector superposition minimum function for ", 0) == 0;
  }));
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

// So many sections that the column store cannot hold them all: the map is made in loads and
// still shows every atom.
TEST_F(MapRun, DiskModeMapStillShowsTheAtoms) {
  phase1("sucrose");
  const Cell cell{7.7160, 8.6638, 10.8118, 90, 102.982, 90};
  const std::vector<Atom> atoms = published_atoms(testdata("sucrose", ".res"));
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 0.0f;
  st->fmap.plan_npeaks = static_cast<float>(atoms.size());
  st->limits.max_sin2 = static_cast<float>(std::pow(st->cellsym.wavelength / 1.6, 2));
  choose_map_grid(*st);
  st->fmap.fmap_sections = 1500.0f;  // sections along a over half a cell and a margin
  st->fmap.grid_section_step = static_cast<float>(60.0 / 1497.0);
  st->fmap.grid_section = -5.0f;
  // At 0.6 A some 540 columns leave room for fewer than 930 sections at a time.
  write_coefficients(st->scratch_d, cell, P21_OPS, atoms, 0.6, 20);
  SX2G(*st);
  const auto lst = finish_listing();
  EXPECT_TRUE(std::any_of(lst.begin(), lst.end(), [](const std::string& l) {
    return l.size() > 9 && l.compare(l.size() - 9, 9, "disk mode") == 0;
  }));
  const std::vector<Peak> peaks = peaks_of(*st);
  ASSERT_EQ(peaks.size(), atoms.size());
  for (const Peak& p : peaks) EXPECT_LT(nearest(cell, P21_OPS, atoms, p.x), 0.3);
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

// P2(1)3: operators that move axes into each other with translations of 1/2. The phase shift of
// an equivalent reflection must come from the original index (F(hR) = F(h) exp(-2 pi i h.t)),
// or the map would show the atoms in the wrong places.
TEST_F(MapRun, CubicScrewAxesPutPeaksOnTheAtoms) {
  const char* symm[] = {"1/2-X, -Y, 1/2+Z", "-X, 1/2+Y, 1/2-Z", "1/2+X, 1/2-Y, -Z", "Z, X, Y",
                        "1/2+Z, 1/2-X, -Y", "1/2-Z, -X, 1/2+Y", "-Z, 1/2+X, 1/2-Y", "Y, Z, X",
                        "-Y, 1/2+Z, 1/2-X", "1/2+Y, 1/2-Z, -X", "1/2-Y, -Z, 1/2+X"};
  std::string ins = "TITL cubic\nCELL 0.71073 9.0 9.0 9.0 90 90 90\nLATT -1\n";
  for (const char* s : symm) ins += std::string("SYMM ") + s + "\n";
  ins += "SFAC C N O\nUNIT 12 12 12\nTREF\nHKLF 4\nEND\n";
  ASSERT_TRUE(run_phase1(ins));
  st->open_listing(folder / "maps.lst");
  const double t[12][3] = {{0, 0, 0},     {0.5, 0, 0.5}, {0, 0.5, 0.5}, {0.5, 0.5, 0}, {0, 0, 0},     {0.5, 0.5, 0},
                           {0.5, 0, 0.5}, {0, 0.5, 0.5}, {0, 0, 0},     {0, 0.5, 0.5}, {0.5, 0.5, 0}, {0.5, 0, 0.5}};
  const SymOp::Rot r[12] = {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},   {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
                            {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                            {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},   {{{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}},
                            {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}}, {{{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}},
                            {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},   {{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
                            {{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}}, {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}}};
  std::vector<SymOp> ops;
  for (int i = 0; i < 12; ++i) {
    SymOp o{};
    o.rot = r[i];
    for (std::size_t k = 0; k < 3; ++k) o.tran[k] = static_cast<int>(std::lround(t[i][k] * SymOp::DEN));
    ops.push_back(o);
  }
  const Cell cell{9, 9, 9, 90, 90, 90};
  const std::vector<Atom> atoms = {
      {"C1", 6, {0.1, 0.2, 0.3}}, {"N1", 7, {0.27, 0.14, 0.41}}, {"O1", 8, {0.33, 0.38, 0.07}}};
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 0.0f;
  st->fmap.plan_npeaks = 8.0f;
  st->limits.max_sin2 = static_cast<float>(std::pow(st->cellsym.wavelength / 1.6, 2));
  choose_map_grid(*st);
  write_coefficients(st->scratch_d, cell, ops, atoms, 0.8, 12);
  SX2G(*st);
  const std::vector<Peak> peaks = peaks_of(*st);
  ASSERT_EQ(peaks.size(), 8u);
  // Three clear atoms over a flat background (a wrong shift leaves background peaks of more
  // than half the atoms' height).
  EXPECT_LT(peaks[3].height, 0.2 * peaks[2].height);
  std::vector<std::string> found;
  for (int i = 0; i < 3; ++i) {
    const Peak& p = peaks[static_cast<std::size_t>(i)];
    std::string label;
    EXPECT_LT(nearest(cell, ops, atoms, p.x, &label), 0.3);
    found.push_back(label);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"C1", "N1", "O1"}));
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

// FMAP 7 with a heavy-atom request: the highest peak, scaled to Z(max) = 35, is nearest to
// bromine in ratio and becomes the atom BR1; the carbon peak (Z = 6 < Zmin = 10) stops it.
TEST_F(MapRun, HeavyAtomAssignmentNamesTheBrominePeak) {
  ASSERT_TRUE(
      run_phase1("TITL heavy\nCELL 0.71073 9.7438 9.9224 10.984 64.0859 78.3544 63.5035\nLATT 1\n"
                 "SFAC C BR\nUNIT 20 2\nTREF\nHKLF 4\nEND\n"));
  st->open_listing(folder / "maps.lst");
  const Cell cell{9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035};
  const std::vector<Atom> atoms = {{"BR", 35, {0.11, 0.23, 0.31}}, {"C", 6, {0.42, 0.12, 0.77}}};
  st->fmap.fmap_code = 7.0f;
  st->fmap.fmap_axis = 0.0f;
  st->fmap.plan_npeaks = 4.0f;
  st->limits.max_sin2 = static_cast<float>(std::pow(st->cellsym.wavelength / 1.6, 2));
  choose_map_grid(*st);
  write_coefficients(st->scratch_d, cell, PM1_OPS, atoms, 0.8, 16);
  st->heavy_atom_request = 1;
  SX2G(*st);
  const auto lst = finish_listing();
  EXPECT_EQ(st->ctl.recycling(), 1);
  EXPECT_EQ(st->heavy_atom_request, 0);
  EXPECT_EQ(st->assigned_atoms, 1);
  const int head = st->ctl.list_pointer(6);
  EXPECT_EQ(SXUS_S97(st->D(head)), "BR1 ");
  EXPECT_FLOAT_EQ(st->D(head + 1), 2000.1f);
  const double x[3] = {st->D(head + 2), st->D(head + 3), st->D(head + 4)};
  EXPECT_LT(nearest(cell, PM1_OPS, {atoms[0]}, x), 0.3);
  EXPECT_TRUE(contains_line(lst, " Heavy-atom assignments:"));
  // The next peak stays a peak, named by its rank.
  EXPECT_EQ(SXUS_S97(st->D(head + 8)), "2   ");
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

// PSEE: the Patterson grid goes to the result file, one header and two records per interior
// row of every interior section, values cut to -99 .. 999; the run ends after the map.
TEST_F(MapRun, PseeGridFileLayout) {
  phase1("alert");
  st->open_result(folder / "grid.res");
  const Cell cell{9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035};
  const std::vector<Atom> atoms = {{"N1", 7, {0.11, 0.23, 0.31}}, {"C1", 6, {0.42, 0.12, 0.77}}};
  st->fmap.fmap_code = 3.0f;
  st->patt.maxat = -9e9f;
  st->patt.psee_count() = 200.0f;
  st->fmap.plan_npeaks = 5.0f;
  st->fmap.fmap_axis = 1.0f;
  st->fmap.fmap_sections = -10.0f;  // made positive: PSEE always writes the 53-point grid
  st->fmap.grid_section = -5;
  st->fmap.grid_column = st->fmap.grid_row = -2;
  st->fmap.grid_section_step = 5;
  st->fmap.grid_column_step = st->fmap.grid_row_step = 2;
  write_coefficients(st->scratch_d, cell, PM1_OPS, atoms, 0.8, 16);
  EXPECT_THROW(SX2G(*st), SolverRunEnded);
  const auto res = lines_of(read_file(folder / "grid.res"));
  std::size_t at = 0;
  while (at < res.size() && res[at].rfind("PATT", 0) != 0) ++at;
  ASSERT_LT(at, res.size());
  EXPECT_EQ(res[at], "PATT   1   8      GRID   0.000  0  0   5.000  2  2 ");
  ASSERT_EQ(res.size() - at - 1, 8u * 51u * 2u);
  EXPECT_EQ(res[at + 1].substr(0, 5), "  1 1");
  EXPECT_EQ(res[at + 1].size(), 5u + 25u * 3u + 1u);
  EXPECT_EQ(res[at + 2].size(), 26u * 3u + 1u);
  EXPECT_EQ(res.back().size(), 26u * 3u + 1u);
  for (std::size_t i = at + 1; i < res.size(); ++i)
    for (std::size_t c = (i - at) % 2 == 1 ? 5 : 0; c + 3 <= res[i].size() - 1; c += 3) {
      const int v = std::stoi(res[i].substr(c, 3));
      EXPECT_GE(v, -99);
      EXPECT_LE(v, 999);
    }
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

// P1 with a 30 A cubic cell at 0.8 A: G = 16 x 0.71073 / 0.44421 = 25.60 A. Every block is the
// whole cell (score 4 with doubled in-section steps); the excess 2 (2 x 30 - G) passes G, so the
// choice is repeated without doubling: all candidates tie and the last one (block 6, turn 3,
// sections along c) is kept; 120 fine sections, AINT(100 x 30 / G + 3.5), printed negative.
TEST_F(MapRun, GridInLargeP1CellFallsBackToTheFineGrid) {
  ASSERT_TRUE(run_phase1("TITL p1\nCELL 0.71073 30 30 30 90 90 90\nLATT -1\nSFAC C\nUNIT 100\nTREF\nHKLF 4\nEND\n"));
  st->open_listing(folder / "maps.lst");
  st->fmap.fmap_code = 5.0f;
  st->fmap.fmap_axis = 0.0f;
  st->limits.max_sin2 = static_cast<float>(std::pow(0.71073 / 1.6, 2));
  choose_map_grid(*st);
  const auto lst = finish_listing();
  EXPECT_EQ(st->fmap.fmap_axis, 3.0f);
  EXPECT_EQ(st->fmap.fmap_sections, -120.0f);
  EXPECT_TRUE(contains_line(lst, " FMAP   5   3-120"));
  EXPECT_TRUE(contains_line(lst, " GRID    -0.855  -1  -1     0.855   1   1"));
}

}  // namespace
}  // namespace orvex::map_test

namespace orvex::map_test {
namespace {

struct MapKind {
  const char* what;
  const char* structure;
  Cell cell;
  const std::vector<SymOp>* ops;
  float code;    // the map code: 5 an E-map, 1 a Patterson
  double dmin;   // of the coefficients
  int sections;  // along the section axis where many, so that the column store takes them in loads; 0 chosen
  friend void PrintTo(const MapKind& k, std::ostream* os) { *os << k.what; }
};

class MapOnThreads : public MapRun, public ::testing::WithParamInterface<MapKind> {
 protected:
  struct Made {
    std::vector<std::string> listing;
    std::vector<Peak> peaks;
    std::vector<float> columns;  // the column store as the last load left it: every term summed in
  };
  // The map of the published atoms made on `threads` threads.
  Made map_on(int threads) {
    const MapKind& k = GetParam();
    make_state("test");
    st->host.threads = static_cast<unsigned>(threads);
    phase1(k.structure);
    st->fmap.fmap_code = k.code;
    st->fmap.fmap_axis = 0.0f;
    st->fmap.plan_npeaks = 30.0f;
    st->limits.max_sin2 = static_cast<float>(std::pow(st->cellsym.wavelength / (2 * k.dmin), 2));
    choose_map_grid(*st);
    if (k.sections > 0) {
      st->fmap.fmap_sections = static_cast<float>(k.sections);
      st->fmap.grid_section_step = static_cast<float>(60.0 / (k.sections - 3));
      st->fmap.grid_section = -5.0f;
    }
    const std::vector<Atom> atoms = published_atoms(testdata(k.structure, ".res"));
    st->scratch_d.clear();
    write_coefficients(st->scratch_d, k.cell, *k.ops, atoms, k.dmin, 20);
    SX2G(*st);
    std::vector<std::string> lst = finish_listing();
    std::erase_if(lst, [](const std::string& l) { return l.find("CPU") != std::string::npos; });
    const std::span<const float> work = st->work.all();
    return {lst, peaks_of(*st), std::vector<float>(work.begin(), work.end())};
  }
};

// The terms of the coefficients are made on all threads, each coefficient's in a place counted for it
// beforehand, the columns summed and the sections made on all threads while the last ones are searched:
// the columns, the listing and the peaks are those of one thread to the last bit, also where the column
// store takes the sections in loads.
TEST_P(MapOnThreads, AreThoseOfOneThread) {
  const Made one = map_on(1);
  const std::vector<Peak>& peaks1 = one.peaks;
  ASSERT_FALSE(peaks1.empty());
  for (const int threads : {3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const Made more = map_on(threads);
    const std::vector<Peak>& peaks = more.peaks;
    EXPECT_EQ(more.listing, one.listing);
    EXPECT_TRUE(more.columns == one.columns);
    ASSERT_EQ(peaks.size(), peaks1.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      EXPECT_EQ(peaks[i].label, peaks1[i].label);
      EXPECT_EQ(peaks[i].height, peaks1[i].height);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(peaks[i].x[c], peaks1[i].x[c]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MapOnThreads,
    ::testing::Values(
        MapKind{"E-map P21", "sucrose", {7.7160, 8.6638, 10.8118, 90, 102.982, 90}, &P21_OPS, 5.0f, 0.8, 0},
        MapKind{"E-map in loads", "sucrose", {7.7160, 8.6638, 10.8118, 90, 102.982, 90}, &P21_OPS, 5.0f, 0.6, 1500},
        MapKind{"E-map P-1", "alert", {9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035}, &PM1_OPS, 5.0f, 0.8, 0}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace orvex::map_test
