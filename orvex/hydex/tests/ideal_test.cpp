// IDEAL's fit of one fragment on another: the card reader's numbers, labels and modes, the
// orthogonalisation of direct and reciprocal cells, an ideal benzene ring fitted to a phenyl ring of
// the published alert structure (checked against gemmi's superposition), exact copies, unmatched atoms,
// the refusal of fits with fewer than two pairs, the XYZ file and its numbering.
#include <gtest/gtest.h>

#include <gemmi/qcp.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/hydex/ideal.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::ideal {
namespace {

namespace fs = std::filesystem;

// Drives the IDEAL code from single card numbers up to whole runs, with Recorder as the sink for
// both outputs: listing lines and message boxes go to separate vectors that a test can search or
// count. Its callbacks capture this, so a Recorder must stay alive and in place for as long as
// they may be called. The fit tests write ideal.ins to a temporary folder, call run_ideal, then
// check the returned outcome against the captured lines and IDEAL001.XYZ. Atoms of the two sets
// pair by label, so the labels alone decide how many pairs a test gets.
struct Recorder {
  std::vector<std::string> lines, boxes;
  Listing out() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
  std::function<void(const std::string&)> box() {
    return [this](const std::string& l) { boxes.push_back(l); };
  }
  // Matches a part of a line and looks at the listing only; a text sent to a box has to be checked
  // through boxes.
  bool has(std::string_view text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(IdealCards, NumbersAreReadDigitByDigit) {
  // Characters that are not part of a number are passed over while the digits run on. So the E of
  // 1E3 is no exponent and the value is 1 * 10 + 3 = 13, and the bracketed 6 of 1.2345(6) becomes
  // one more decimal, 1.23456. A blank field gives zero.
  const struct {
    std::string_view data;
    double value;
  } cases[] = {{"  1.2345(6) ", 1.23456}, {"1E3", 13.0}, {" -0.5", -0.5}, {"    ", 0.0}, {"12", 12.0},
               {"-.25x", -0.25}};
  for (const auto& c : cases) {
    std::size_t pos = 0;
    EXPECT_NEAR(read_card_number(c.data, pos), c.value, 1e-5) << c.data;
  }
  std::size_t pos = 0;
  const std::string_view two = " 3.5  -2";
  // The first call leaves pos behind the number it read, and the second goes on from there, so the
  // order of these two calls matters.
  EXPECT_DOUBLE_EQ(read_card_number(two, pos), 3.5);
  EXPECT_DOUBLE_EQ(read_card_number(two, pos), -2.0);
}

TEST(IdealCards, ElementSymbolsOfLabels) {
  EXPECT_EQ(element_symbol("Cl1"), "CL");
  // The symbol is always two characters wide and in capitals: a digit in second place becomes a
  // blank, so C12 gives C and a blank and cannot be taken for a two-letter element.
  EXPECT_EQ(element_symbol("C12"), "C ");
  EXPECT_EQ(element_symbol(" h1a"), "H ");
  EXPECT_EQ(element_symbol("    "), "  ");
}

TEST(IdealCards, DirectAndReciprocalCellsAndCosines) {
  Recorder r;
  const Orthogonalisation cubic = orthogonalise({10, 10, 10, 90, 90, 90}, r.out());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(xtalmath::el(cubic.m, i + 1, j + 1), i == j ? 10.0 : 0.0, 1e-5);
  EXPECT_NEAR(cubic.volume, 1000.0, 1e-3);
  EXPECT_TRUE(r.has(" Cell volume =    1000.0"));

  Recorder rr;
  // Edges this short are taken as reciprocal lengths: 1 / 0.1 = 10 for each edge at right angles,
  // hence the same matrix and volume as the cubic cell above.
  const Orthogonalisation reciprocal = orthogonalise({0.1, 0.1, 0.1, 90, 90, 90}, rr.out());
  EXPECT_NEAR(xtalmath::el(reciprocal.m, 1, 1), 10.0, 1e-5);
  EXPECT_NEAR(reciprocal.volume, 1000.0, 1e-3);
  int listed = 0;
  for (const std::string& l : rr.lines)
    listed += l == " Cell:    10.000  10.000  10.000   90.00   90.00   90.00" ? 1 : 0;
  EXPECT_EQ(listed, 1);  // the card's reciprocal cell first, then its direct cell
  EXPECT_TRUE(rr.has(" Cell:     0.100   0.100   0.100"));

  // 0.5 is the cosine of 60 degrees: a rhombohedral cell of edge 5, volume a^3 sqrt(1 - 3c^2 + 2c^3).
  Recorder r3;
  const Orthogonalisation rhombic = orthogonalise({5, 5, 5, 0.5, 0.5, 0.5}, r3.out());
  // With c = 0.5 the root is sqrt(1 - 0.75 + 0.25) = 0.7071, so the volume is about 88.39.
  EXPECT_NEAR(rhombic.volume, 125.0 * std::sqrt(1 - 3 * 0.25 + 2 * 0.125), 1e-6);
  EXPECT_TRUE(r3.has("   60.00   60.00   60.00"));
}

TEST(IdealCards, ModesLabelsAndInversion) {
  // The first END closes set 1 and the second closes set 2. SHELX stands between them, so it
  // changes the reading of set 2 alone, and the same C1 card gives different coordinates in the
  // two sets.
  const std::string input =
      "CL1   1.0 2.0 3.0\n"
      "ATOM  CL1  1.0 2.0 3.0\n"
      "C1    1 0.1 0.2 0.3 11.0 0.05\n"
      "END\n"
      "SHELX\n"
      "TITL skipped in SHELX mode\n"
      "SFAC C\n"
      "C1    1 0.1 0.2 0.3 11.0 0.05\n"
      "INVERT\n"
      "END\n"
      "FINISH\n";
  std::istringstream in(input);
  FragmentStore store;
  Recorder r;
  ASSERT_EQ(read_sets(in, store, r.out()), ReadEnd::complete);
  ASSERT_EQ(store.set1.size(), 3u);
  // A label at the start of a plain card is recased, while one behind ATOM keeps its capitals;
  // both are padded to four characters.
  EXPECT_EQ(store.set1[0].label, "Cl1 ");
  EXPECT_EQ(store.set1[1].label, "CL1 ");
  EXPECT_EQ(store.set1[2].label, "C1  ");
  // Plain mode: the SFAC number is taken as x.
  EXPECT_NEAR(store.set1[2].xyz[0], 1.0, 1e-6);
  EXPECT_NEAR(store.set1[2].xyz[1], 0.1, 1e-6);
  ASSERT_EQ(store.set2.size(), 1u);
  // SHELX mode drops the SFAC number; the inversion negates every coordinate of set 2.
  EXPECT_NEAR(store.set2[0].xyz[0], -0.1, 1e-6);
  EXPECT_NEAR(store.set2[0].xyz[1], -0.2, 1e-6);
  EXPECT_NEAR(store.set2[0].xyz[2], -0.3, 1e-6);
  EXPECT_TRUE(r.has(" Coordinates for this set to be inverted"));

  // FINISH arrives while set 2 is still open. Its one atom does not make the input complete: each
  // set needs its own END.
  std::istringstream early("C1 0 0 0\nEND\nC1 0 0 0\nFINISH\n");
  Recorder e;
  EXPECT_EQ(read_sets(early, store, e.out()), ReadEnd::ended_early);
  EXPECT_TRUE(e.has(" End of data or blank card encountered"));
}

TEST(IdealCards, MoreAtomsThanASetHoldsAreRefused) {
  std::string input;
  // The loop runs up to and including MAX_SET_ATOMS, so it writes exactly one card too many; the
  // set must stay at its limit and not take the surplus atom.
  for (int i = 0; i <= MAX_SET_ATOMS; ++i) input += "C1 0 0 0\n";
  std::istringstream in(input + "END\nC1 0 0 0\nEND\n");
  FragmentStore store;
  Recorder r;
  EXPECT_EQ(read_sets(in, store, r.out()), ReadEnd::too_many_atoms);
  EXPECT_EQ(store.set1.size(), static_cast<std::size_t>(MAX_SET_ATOMS));
}

// The six carbon atoms of the phenyl ring C9-C14 of alert, as the published .res gives them.
struct RingAtom {
  std::string label;
  // Fractions of the cell edges, not Angstrom; the fit test hands them to gemmi as Fractional
  // before comparing.
  double x[3];
};
// Returns the atoms in the order of wanted, whatever their order in the file, and fills cell from
// the CELL card. The result has six entries in every case: an atom that was not found keeps an
// empty label and zero coordinates, so a caller has to look at the label, not the size.
std::vector<RingAtom> alert_ring(std::array<double, 6>& cell) {
  std::ifstream in(orvex_test::structure_file("alert", "res"));
  std::vector<RingAtom> ring;
  std::string line;
  const std::vector<std::string> wanted = {"C9", "C10", "C11", "C12", "C13", "C14"};
  std::vector<RingAtom> found(wanted.size());
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "CELL") {
      double wavelength = 0;
      // The wavelength comes first on a CELL card and must be read past, or every cell constant
      // would move up one place.
      fields >> wavelength >> cell[0] >> cell[1] >> cell[2] >> cell[3] >> cell[4] >> cell[5];
      continue;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (name == wanted[i]) {
        int sfac = 0;
        found[i].label = name;
        fields >> sfac >> found[i].x[0] >> found[i].x[1] >> found[i].x[2];
      }
  }
  return found;
}

TEST(IdealFit, AnIdealBenzeneOnAPhenylRingOfAlertMatchesAnIndependentSuperposition) {
  std::array<double, 6> cell{};
  const std::vector<RingAtom> ring = alert_ring(cell);
  ASSERT_EQ(ring.size(), 6u);
  ASSERT_FALSE(ring[5].label.empty());
  std::vector<SetAtom> set1;
  for (const RingAtom& a : ring) set1.push_back({a.label, {a.x[0], a.x[1], a.x[2]}});
  // The ideal ring: C-C 1.39 A, turned out of its plane and moved away, in Cartesian coordinates.
  std::string set2 = "XRAY\n";
  std::vector<gemmi::Position> ideal_positions, published;
  const double tilt = 0.6, turn = 1.1;
  // Corners 60 degrees apart on a circle are as far from each other as from its centre, so the
  // radius 1.39 is also the bond length. Corner k takes the label of ring atom k, which pairs the
  // corners in order round the ring.
  for (int k = 0; k < 6; ++k) {
    const double phi = k * std::numbers::pi / 3;
    const double x = 1.39 * std::cos(phi), y = 1.39 * std::sin(phi);
    // Two rotations, tilt about x and then turn about y, both in radians, followed by a shift. All
    // are rigid, so the ring keeps its shape and a correct fit can undo them completely.
    const double y1 = y * std::cos(tilt), z1 = y * std::sin(tilt);
    const double x2 = x * std::cos(turn) - z1 * std::sin(turn), z2 = x * std::sin(turn) + z1 * std::cos(turn);
    const gemmi::Position p(x2 + 4.0, y1 - 2.5, z2 + 7.25);
    ideal_positions.push_back(p);
    std::ostringstream card;
    card.setf(std::ios::fixed);
    card.precision(5);
    // The label is filled up to four columns. It must not be longer than that, since 4 - size() is
    // unsigned and would wrap to a huge count.
    card << "ATOM  " << ring[static_cast<std::size_t>(k)].label
         << std::string(4 - ring[static_cast<std::size_t>(k)].label.size(), ' ') << ' ' << p.x << ' ' << p.y << ' '
         << p.z << "\n";
    set2 += card.str();
  }
  const xtalmath::UnitCell ucell(cell);
  orvex_test::TempFolder folder("orvex-ideal");
  // The text of input_set_text already ends with END, so only set 2 needs one here.
  folder.write("ideal.ins", input_set_text(ucell, set1) + set2 + "END\nFINISH\n");

  Recorder r;
  const RunOutcome run = run_ideal(folder.path(), "alert", r.out(), r.box());
  ASSERT_TRUE(run.fitted) << (r.boxes.empty() ? "" : r.boxes.front());
  EXPECT_EQ(run.fit.pairs, 6);

  const gemmi::UnitCell gcell(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  for (const RingAtom& a : ring) published.push_back(gcell.orthogonalize(gemmi::Fractional(a.x[0], a.x[1], a.x[2])));
  // The published atoms stay fixed and the ideal ones move, as in IDEAL, where set 2 is laid on
  // set 1; the null pointer means equal weights.
  const gemmi::SupResult kabsch = gemmi::superpose_positions(published.data(), ideal_positions.data(), 6, nullptr);
  // ideal.ins carries five decimals of the fractions, so the two fits see the same atoms to 1e-4 A.
  EXPECT_NEAR(run.fit.rms, kabsch.rmsd, 0.001);
  EXPECT_GT(kabsch.rmsd, 0.001);  // a real misfit, not a copy
  EXPECT_LT(run.fit.rms, 0.05);
  EXPECT_TRUE(r.has(" Final coordinates of fit for set 2"));

  EXPECT_EQ(run.xyz, folder.path() / "IDEAL001.XYZ");
  const std::string xyz = folder.read("IDEAL001.XYZ");
  // The count covers both sets, 6 + 6 atoms, not the number of pairs.
  EXPECT_EQ(xyz.substr(0, 4), " 12\n");
  std::istringstream lines(xyz);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 49), "XYZ file written by IDEAL for structure :alert   ");
  EXPECT_EQ(line.size(), 80u);
  // After the fit each atom of set 2 lies on its partner of set 1 (the ring's own misfit apart).
  std::vector<std::array<double, 3>> rows;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.substr(0, 2), "C ");
    std::istringstream f(line.substr(2));
    std::array<double, 3> v{};
    f >> v[0] >> v[1] >> v[2];
    rows.push_back(v);
  }
  ASSERT_EQ(rows.size(), 12u);
  for (std::size_t k = 0; k < 6; ++k) {
    // The sets follow one another in the file, six rows each, so rows k and k + 6 are partners.
    const double d = std::hypot(rows[k][0] - rows[k + 6][0], rows[k][1] - rows[k + 6][1], rows[k][2] - rows[k + 6][2]);
    EXPECT_LT(d, 0.06) << k;
  }
  EXPECT_FALSE(folder.read("ideal.lst").empty());
}

// Closes the set with its own END, so two results can simply be joined and the caller adds FINISH.
// Labels may have at most four characters, as the padding is an unsigned difference.
std::string cartesian_set(const std::vector<std::pair<std::string, Vec3>>& atoms) {
  std::string text;
  for (const auto& [label, x] : atoms) {
    std::ostringstream card;
    card.setf(std::ios::fixed);
    card.precision(6);
    card << "ATOM  " << label << std::string(4 - label.size(), ' ') << ' ' << x[0] << ' ' << x[1] << ' ' << x[2]
         << "\n";
    text += card.str();
  }
  return text + "END\n";
}

TEST(IdealFit, ACopyFitsExactlyAndUnmatchedAtomsAreCarriedAlong) {
  const std::vector<std::pair<std::string, Vec3>> fragment = {
      {"N1", {0.0, 0.0, 0.0}}, {"C2", {1.47, 0.0, 0.0}}, {"C3", {2.0, 1.4, 0.0}}, {"O4", {1.2, 2.3, 0.8}}};
  // The copy: turned 7 degrees about z, moved, with one atom of its own.
  const double t = 7 * std::numbers::pi / 180;
  std::vector<std::pair<std::string, Vec3>> copy;
  // For example C2 at (1.47, 0, 0) goes to (1.47 cos 7 + 3, 1.47 sin 7 - 1, 2), about (4.459,
  // -0.821, 2).
  for (const auto& [label, x] : fragment)
    copy.push_back(
        {label, {x[0] * std::cos(t) - x[1] * std::sin(t) + 3, x[0] * std::sin(t) + x[1] * std::cos(t) - 1, x[2] + 2}});
  copy.push_back({"Q9", {5.0, 5.0, 5.0}});
  orvex_test::TempFolder folder("orvex-ideal");
  folder.write("ideal.ins", cartesian_set(fragment) + cartesian_set(copy) + "FINISH\n");
  Recorder r;
  const RunOutcome run = run_ideal(folder.path(), "copy", r.out(), r.box());
  ASSERT_TRUE(run.fitted);
  EXPECT_EQ(run.fit.pairs, 4);
  // The limit is not zero because the cards carry six decimals, so rounding alone leaves a tiny
  // misfit.
  EXPECT_LT(run.fit.rms, 1e-5);
  // Every pair of the final table has no misfit; Q9 is in neither table but in the XYZ file.
  bool final_pass = false;
  int rows = 0;
  for (const std::string& l : r.lines) {
    if (l.find(" Final coordinates") != std::string::npos)
      final_pass = true;
    else if (final_pass && l.size() == 70 && l.substr(1, 2) != "Na") {
      EXPECT_EQ(l.substr(58), "       0.000") << l;
      EXPECT_NE(l.substr(1, 2), "Q9");
      ++rows;
    } else if (final_pass && l.empty()) {
      break;
    }
  }
  // Without this count the checks in the loop would also pass if no row had been recognised.
  EXPECT_EQ(rows, 4);
  const std::string xyz = folder.read("IDEAL001.XYZ");
  // Four atoms of set 1 and five of set 2: the unpaired Q9 is counted too.
  EXPECT_EQ(xyz.substr(0, 4), "  9\n");
  EXPECT_NE(xyz.find("\nQ "), std::string::npos);
}

TEST(IdealFit, FewerThanTwoPairsAreRefusedWithoutAFit) {
  const std::vector<std::pair<std::string, Vec3>> one = {{"C1", {0, 0, 0}}, {"C2", {1.5, 0, 0}}};
  const std::vector<std::pair<std::string, Vec3>> other = {{"C1", {0, 0, 1}}, {"N7", {1.5, 0, 1}}};
  const std::vector<std::pair<std::string, Vec3>> none = {{"X1", {0, 0, 1}}, {"X2", {1.5, 0, 1}}};
  // The first set 2 shares only C1 with set 1, the second shares nothing, so one pair and no pair
  // take the same way out: a single box and no XYZ file.
  for (const auto* set2 : {&other, &none}) {
    orvex_test::TempFolder folder("orvex-ideal");
    folder.write("ideal.ins", cartesian_set(one) + cartesian_set(*set2) + "FINISH\n");
    Recorder r;
    const RunOutcome run = run_ideal(folder.path(), "few", r.out(), r.box());
    EXPECT_FALSE(run.fitted);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_NE(r.boxes[0].find("at least 2 pairs"), std::string::npos);
    EXPECT_FALSE(r.has("Final"));
    EXPECT_FALSE(fs::exists(folder / "IDEAL001.XYZ"));
  }
}

TEST(IdealFiles, XyzNumbersAndTheInputSetLines) {
  orvex_test::TempFolder folder("orvex-ideal");
  EXPECT_EQ(next_xyz_file(folder.path()), folder / "IDEAL001.XYZ");
  folder.write("IDEAL002.XYZ", "x");
  // The first free number is taken, not the one after the highest: with only 002 present the
  // answer is still 001, and once 001 to 004 exist it is 005.
  EXPECT_EQ(next_xyz_file(folder.path()), folder / "IDEAL001.XYZ");
  for (const char* name : {"IDEAL001.XYZ", "IDEAL003.XYZ", "IDEAL004.XYZ"}) folder.write(name, "x");
  EXPECT_EQ(next_xyz_file(folder.path()), folder / "IDEAL005.XYZ");

  const std::string text =
      input_set_text(xtalmath::UnitCell(10, 10, 10, 90, 90, 90), {{"C12345", {0.1, -0.25, 0.5}}, {"H1", {0, 0, 0}}});
  // The label C12345 is cut to four characters and H1 is padded to four, which keeps the
  // coordinates in fixed columns.
  EXPECT_EQ(text,
            "CELL   10.0000   10.0000   10.0000   90.000   90.000   90.000\n"
            "ATOM  C123   0.10000  -0.25000   0.50000\n"
            "ATOM  H1     0.00000   0.00000   0.00000\n"
            "END\n");
}

}  // namespace
}  // namespace orvex::ideal
