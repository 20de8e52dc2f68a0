// The suite's main job headless through the repository's driver script (examples/autostart.driver) on
// crystals whose data come in a cell other than their conventional one, as an indexing program may hand
// them over: the reduced primitive cell of a centred lattice, a rhombohedral lattice on its rhombohedral
// axes, a centred supercell of a primitive lattice, axes permuted, a monoclinic angle within a degree of 90;
// crystals whose group is of a Laue class higher than that of commoner groups that merge their data as well
// (every rhombohedral group on both kinds of axes and in the hexagonal P cell, the lowest group of every other
// Laue class with more than one); lattices given primitive in their centred cell, the reflections their
// centring forbids in the file; rhombohedral lattices on the reverse hexagonal axes (the data taken to the
// obverse ones, the file given kept); cells exactly of a higher metric than the crystal's Laue class; and
// instruction files whose Z and UNIT card disagree. The data are computed
// (tools/computed_data) in the crystal's conventional cell from a model of light atoms joined as a molecule (each at a
// bond, none near an image, as a crystal's atoms stand: atoms drawn anywhere, one 0.4 A from a three-fold axis or
// two 1.9 A apart, are no structure a solution can show) and re-indexed by a known change of basis, so the answer is
// known beforehand: the run must end in the conventional cell (the model's, up to a choice of axes that keeps its
// metric), with the model's group (gemmi names it from the symmetry cards of the result file, and every card must keep
// the metric of the cell), the model's Z, and the model's atoms found (matched with the origin shifts of the group).
// cctbx judges the result file apart from gemmi: the type of the group of its cards, that they keep the cell's metric,
// and that its lattice (the reduced primitive cell and that cell's own symmetry) is the model's. Built twice: the
// representatives run in the default set, the rest with the label slow.
#include "orvex32_fixture.hpp"

#include "computed_data.hpp"
#include "orvex_test/cctbx_check.hpp"
#include "orvex_test/structure_match.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/unit_cell.hpp"

#include <gemmi/symmetry.hpp>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

using namespace orvex32_test;
namespace match = orvex::match_test;
using Rows = std::array<std::array<double, 3>, 3>;

constexpr Rows identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
// The primitive cells and supercells of the table, rows = new axes in the conventional ones.
[[maybe_unused]] constexpr Rows c_primitive{{{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}}};  // of a C lattice
[[maybe_unused]] constexpr Rows i_primitive{{{1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 0.5}}};     // of an I lattice
constexpr Rows r_primitive{{{2. / 3, 1. / 3, 1. / 3}, {-1. / 3, 1. / 3, 1. / 3}, {-1. / 3, -2. / 3, 1. / 3}}};
[[maybe_unused]] constexpr Rows c_supercell{{{1, -1, 0}, {1, 1, 0}, {0, 0, 1}}};  // C-centred, twice the volume
constexpr Rows i_supercell{{{1, 0, 0}, {0, 1, 0}, {1, 1, 2}}};                    // I-centred, twice the volume
constexpr Rows cyclic{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};                         // c, a, b
[[maybe_unused]] constexpr Rows cyclic_back{{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};   // b, c, a
constexpr Rows reverse{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};  // an R lattice's reverse hexagonal axes

struct Setting {
  const char* name;
  const char* group;  // the model's group, as gemmi names it
  xtalmath::UnitCell cell;
  int z;  // formula units in the conventional cell
  Rows setting = identity;
  int latt = 1;        // the LATT card of the cell the data come in (its centring)
  const char* symbol;  // the group the run must select
  int number;          // and its number, which gemmi must give for the result file's cards
  int atoms = 12;
  // The ZERR card's Z and the UNIT card's formula units in the cell the data come in, when not what that
  // cell holds.
  int zerr = 0, unit_z = 0;
  const char* said = "";  // a line the run must say, when there is one
};

double determinant(const Rows& s) {
  return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
         s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

const char* elements[] = {"C", "N", "O", "C", "C", "S"};

// Atoms of each element in a formula unit of `atoms` light atoms: C, N, O, S.
std::array<int, 4> formula(int atoms) {
  std::array<int, 4> n{};
  for (int a = 0; a < atoms; ++a) {
    const std::string e = elements[a % 6];
    ++n[e == "C" ? 0 : e == "N" ? 1 : e == "O" ? 2 : 3];
  }
  return n;
}

xtalmath::Mat3 metric(const double* cell) {
  return xtalmath::UnitCell(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]).metric();
}

// The unimodular matrices (elements -1, 0, 1) that take the model's axes to axes of the result's metric.
std::vector<xtalmath::Mat3> same_lattice_axes(const xtalmath::Mat3& model, const xtalmath::Mat3& result) {
  std::vector<xtalmath::Mat3> found;
  std::array<int, 9> e{};
  for (int code = 0; code < 19683; ++code) {
    int c = code;
    for (int& v : e) v = c % 3 - 1, c /= 3;
    xtalmath::Mat3 p{};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) p(i, j) = e[static_cast<std::size_t>(3 * (i - 1) + j - 1)];
    if (std::abs(std::abs(p.determinant()) - 1) > 1e-9) continue;
    const xtalmath::Mat3 g = p * model * p.transposed();
    bool same = true;
    for (int i = 1; i <= 3 && same; ++i)
      for (int j = 1; j <= 3 && same; ++j) same = std::abs(g(i, j) - result(i, j)) < 0.05;
    if (same) found.push_back(p);
  }
  return found;
}

class AutostartSettings : public Orvex32 {
 protected:
  struct Judged {
    const char* name;
    int number;
    std::size_t found, model;  // cctbx's questions on the result file and the model
  };
  orvex_test::cctbx::Batch cctbx_;
  std::vector<Judged> judged_;

  computed_data::RandomModel random(const Setting& s) const {
    computed_data::RandomModel m;
    m.group = s.group;
    m.cell = s.cell;
    m.atoms = s.atoms;
    m.mean_isigma = 20;
    m.seed = 3;
    m.setting = s.setting;
    m.bonded = true;
    return m;
  }

  // The project as the indexing gave it: the cell the data come in, its centring, Z and the contents; the
  // crystal data of the sheet. The model itself is kept as answer.res beside it.
  fs::path project(const Setting& s) {
    const fs::path folder = root_ / s.name;
    fs::create_directories(folder);
    const computed_data::RandomModel m = random(s);
    computed_data::write_hkl(folder / (std::string(s.name) + ".hkl"), computed_data::compute(m));
    computed_data::write_text(folder / "answer.res", computed_data::res_text(computed_data::random_model(m)));
    const int in_cell = static_cast<int>(std::lround(s.z * std::abs(determinant(s.setting))));
    const int zerr = s.zerr > 0 ? s.zerr : in_cell, unit_z = s.unit_z > 0 ? s.unit_z : in_cell;
    const std::array<int, 4> f = formula(s.atoms);
    std::ostringstream ins;
    ins.precision(6);
    ins << "TITL " << s.name << "\nCELL 0.71073";
    const xtalmath::UnitCell given = computed_data::given_cell(m);
    for (double v : given.parameters()) ins << ' ' << std::fixed << v;
    ins << "\nZERR " << zerr << " 0.001 0.001 0.001 0.01 0.01 0.01\nLATT -" << s.latt << "\nSFAC C N O S\nUNIT";
    for (int n : f) ins << ' ' << n * unit_z;
    ins << "\nHKLF 4\nEND\n";
    write(folder / (std::string(s.name) + ".ins"), ins.str());
    std::string sum;
    for (std::size_t k = 0; k < 4; ++k)
      if (f[k] > 0) sum += std::string(sum.empty() ? "" : " ") + "CNOS"[k] + std::to_string(f[k]);
    write(folder / "struct.cif", "data_" + std::string(s.name) + "\n_chemical_formula_sum '" + sum +
                                     "'\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n"
                                     "_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.20\n"
                                     "_exptl_crystal_size_min 0.10\n");
    return folder;
  }

  int autostart(const fs::path& folder, const std::string& name) {
    set("ORVEX_DRIVER_SCRIPT", (fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "autostart.driver").string());
    set("DISPLAY", std::nullopt);
    set("WAYLAND_DISPLAY", std::nullopt);
    return run({(folder / (name + ".ins")).string()});
  }

  // The result file against the model: cell, group, cards that fit the cell, Z and atoms.
  void expect_conventional(const fs::path& folder, const Setting& s) {
    EXPECT_NE(output_.find(std::string("  --->>> Selected space group = ") + s.symbol), std::string::npos) << output_;
    const fs::path res = folder / (std::string(s.name) + ".res");
    ASSERT_TRUE(fs::exists(res)) << output_;
    const match::Structure found = match::read_res(res);
    const match::Structure model = match::read_res(folder / "answer.res");

    // Every rotation of the cards keeps the metric of the cell they stand with.
    const xtalmath::Mat3 g = metric(found.cell);
    for (const gemmi::Op& op : found.ops) {
      xtalmath::Mat3 r{};
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) r(i, j) = static_cast<double>(op.rot[i - 1][j - 1]) / gemmi::Op::DEN;
      const xtalmath::Mat3 kept = r.transposed() * g * r;
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
          EXPECT_NEAR(kept(i, j), g(i, j), 0.05) << op.triplet() << " does not fit the cell of " << res;
    }
    const auto triplets = [](const std::vector<gemmi::Op>& all) {
      std::vector<std::string> t;
      for (const gemmi::Op& op : all) t.push_back(op.triplet());
      return t;
    };
    judged_.push_back({s.name, s.number, cctbx_.group(found.cell, triplets(found.ops)),
                       cctbx_.group(model.cell, triplets(model.ops))});
    const gemmi::GroupOps ops = gemmi::split_centering_vectors(found.ops);
    const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_ops(ops);
    ASSERT_NE(group, nullptr) << read_file(res);
    EXPECT_EQ(group->number, s.number) << group->xhm() << "\n" << read_file(res);

    // The model's cell, on axes that keep its metric.
    const std::vector<xtalmath::Mat3> axes = same_lattice_axes(metric(model.cell), g);
    ASSERT_FALSE(axes.empty()) << read_file(res);

    std::istringstream text(read_file(res));
    int z = 0;
    for (std::string line; std::getline(text, line);)
      if (line.starts_with("ZERR")) std::istringstream(line.substr(4)) >> z;
    EXPECT_EQ(z, s.z) << read_file(res);

    // The model's atoms among the result's, its sites taken to the model's axes: x = P^T x'.
    double best = 0;
    for (const xtalmath::Mat3& p : axes) {
      std::vector<std::array<double, 3>> sites;
      for (const match::Atom& a : found.atoms) {
        std::array<double, 3> x{};
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(j)] += p(i + 1, j + 1) * a.x[i];
        sites.push_back(x);
      }
      best = std::max(best, match::matched_fraction(model, sites, 0.3));
    }
    // The model is found where it is, among the result's atoms and peaks: a solution no wrong cell or group
    // gives.
    EXPECT_GE(best, 0.9) << read_file(res);
    const std::string log = read_file(folder / "orvex.log");
    EXPECT_NE(log.find("--->>> AUTO-START result: " + res.string()), std::string::npos) << log;
    // The cell contents the run settled on: the formula's sites, not a share of them.
    if (s.zerr > 0 || s.unit_z > 0) {
      EXPECT_NE(log.find(" of " + std::to_string(s.atoms) + " atoms found"), std::string::npos) << log;
    }
  }

  // cctbx's answers for the result files of the cases run: the group's type, cards that keep the cell's
  // metric, and the model's lattice.
  void expect_cctbx_agrees() {
    if (judged_.empty() || !cctbx_.run()) return;
    for (const Judged& j : judged_) {
      SCOPED_TRACE(j.name);
      const orvex_test::cctbx::Group found = cctbx_.group_answer(j.found), model = cctbx_.group_answer(j.model);
      EXPECT_EQ(found.number, j.number) << found.hall;
      EXPECT_TRUE(found.fits_cell) << found.hall;
      EXPECT_EQ(found.lattice_laue, model.lattice_laue);
      for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(found.niggli[k], model.niggli[k], k < 3 ? 0.01 : 0.1) << k;
    }
  }

  void run_case(const Setting& s) {
    SCOPED_TRACE(s.name);
    const fs::path folder = project(s);
    const std::string given = read_file(folder / (std::string(s.name) + ".hkl"));
    EXPECT_EQ(autostart(folder, s.name), 0) << output_;
    if (*s.said) {
      EXPECT_NE(output_.find(s.said), std::string::npos) << output_;
    }
    // Data taken from the reverse to the obverse setting: the file given is kept as it came.
    if (s.setting == reverse) {
      EXPECT_EQ(read_file(folder / (std::string(s.name) + "001.hkl")), given);
    }
    expect_conventional(folder, s);
  }
};

// P 21/c at four angles near 90 degrees; the light-atom cells hold about 18 A^3 per atom.
Setting monoclinic(const char* name, double beta, const char* said = "") {
  return {name, "P 1 21/c 1", {7.8, 10.4, 11.9, 90, beta, 90}, 4, identity, 1, "P 21/c", 14, 12, 0, 0, said};
}

constexpr const char* lepage_cell_not_fitting = " --->>> No space group of the data fits the cell LePage offered";
constexpr const char* forbidden_r = "reflections that the rhombohedral (obverse) lattice forbids";
constexpr const char* two_fold_along_c =
    " --->>> The two-fold axis of the crystal is the cell's c axis: the reflections go to the axes where it is b";
[[maybe_unused]] constexpr const char* two_fold_along_a =
    " --->>> The two-fold axis of the crystal is the cell's a axis: the reflections go to the axes where it is b";
constexpr const char* to_obverse =
    " --->>> The reflections are those of the reverse setting of the rhombohedral lattice (h-k+l = 3n)";

#ifndef ORVEX_EVERY_SETTING
// Representatives: a rhombohedral crystal on its rhombohedral axes, a triclinic one in an I-centred supercell,
// beta 0.4 degrees from 90 and a ZERR card that disagrees with the UNIT card.
const Setting settings[] = {
    {"r3c", "R -3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, r_primitive, 1, "R -3 c", 167, 6},
    {"p1i", "P -1", {7.8, 8.6, 9.9, 71.3, 100.6, 114.8}, 2, i_supercell, 2, "P -1", 2},
    monoclinic("beta9040", 90.40, lepage_cell_not_fitting),
    {"zerr1",
     "P 1 21/c 1",
     {7.8, 10.4, 11.9, 90, 98.5, 90},
     4,
     identity,
     1,
     "P 21/c",
     14,
     12,
     1,
     0,
     " --->>> Z = 1 of the ZERR card (zerr1.ins line 3) and Z = 4 of the UNIT card (zerr1.ins line 6: 24 8 8 8, "
     "4 times the formula) disagree"},
    // A group of a Laue class higher than that of the commoner R 3 and R -3: chosen in its class, and solved.
    {"r32rh", "R 3 2:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, r_primitive, 1, "R 3 2", 155, 6},
    // In the hexagonal P cell, the reflections the R lattice forbids in the file: the E statistics count only
    // those it allows, and the group is chosen in R within the class the data show.
    {"r32hp", "R 3 2:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, identity, 1, "R 3 2", 155, 6, 0, 0, forbidden_r},
    // A cell exactly of a higher metric than the Laue class (beta 90.000), also with the two-fold axis along c,
    // and an R lattice on reverse axes.
    {"p21cb90", "P 1 21/c 1", {10.0, 12.0, 12.5, 90, 90, 90}, 4, identity, 1, "P 21/c", 14, 14},
    {"p21cb90c", "P 1 21/c 1", {10.0, 12.0, 12.5, 90, 90, 90}, 4, cyclic, 1, "P 21/c", 14, 14, 0, 0, two_fold_along_c},
    {"rm3crev", "R -3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, reverse, 3, "R -3 c", 167, 6, 0, 0, to_obverse},
};
#else
const Setting settings[] = {
    {"c2c", "C 1 2/c 1", {14.62, 8.13, 11.22, 90, 109.4, 90}, 8, c_primitive, 1, "C 2/c", 15},
    {"i41a", "I 41/a:2", {17.0, 17.0, 11.3, 90, 90, 90}, 16, i_primitive, 1, "I 41/a", 88},
    {"r3", "R -3:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, r_primitive, 1, "R -3", 148, 6},
    {"p1c", "P -1", {7.8, 8.6, 9.9, 71.3, 100.6, 114.8}, 2, c_supercell, 7, "P -1", 2},
    {"p212121c", "P 21 21 21", {9.8, 12.6, 6.3, 90, 90, 90}, 4, c_supercell, 7, "P 21 21 21", 19},
    {"p212121i", "P 21 21 21", {9.8, 12.6, 6.3, 90, 90, 90}, 4, i_supercell, 2, "P 21 21 21", 19},
    {"p212121cab", "P 21 21 21", {9.8, 12.6, 6.3, 90, 90, 90}, 4, cyclic, 1, "P 21 21 21", 19},
    {"p21ccab", "P 1 21/c 1", {7.8, 10.4, 11.9, 90, 98.5, 90}, 4, cyclic, 1, "P 21/c", 14},
    monoclinic("beta9015", 90.15, lepage_cell_not_fitting),
    monoclinic("beta9080", 90.80, lepage_cell_not_fitting),
    monoclinic("beta9150", 91.50),
    // The UNIT card below ZERR's Z, and a reduced C 2/c cell whose ZERR card gives Z = 1 (LePage's cell
    // doubles it to 2, which C 2/c cannot hold).
    {"unit1",
     "P 1 21/c 1",
     {7.8, 10.4, 11.9, 90, 98.5, 90},
     4,
     identity,
     1,
     "P 21/c",
     14,
     12,
     0,
     1,
     " --->>> Z = 4 of the ZERR card (unit1.ins line 3) and Z = 1 of the UNIT card (unit1.ins line 6: 6 2 2 2, "
     "1 times the formula) disagree"},
    {"c2cz1",
     "C 1 2/c 1",
     {14.62, 8.13, 11.22, 90, 109.4, 90},
     8,
     c_primitive,
     1,
     "C 2/c",
     15,
     12,
     1,
     0,
     ": Z = 8 is taken"},
    // Every rhombohedral group on rhombohedral axes and on hexagonal axes with the obverse reflections, and the
    // group of lowest symmetry of every other Laue class with more than one group: the group is chosen within
    // the Laue class the data show.
    {"r3rh", "R 3:H", {10.0, 10.0, 12.0, 90, 90, 120}, 9, r_primitive, 1, "R 3", 146, 6},
    {"r3hex", "R 3:H", {10.0, 10.0, 12.0, 90, 90, 120}, 9, identity, 3, "R 3", 146, 6},
    {"rm3rh", "R -3:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, r_primitive, 1, "R -3", 148, 6},
    {"rm3hex", "R -3:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, identity, 3, "R -3", 148, 6},
    {"r32rh", "R 3 2:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, r_primitive, 1, "R 3 2", 155, 6},
    {"r32hex", "R 3 2:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, identity, 3, "R 3 2", 155, 6},
    {"r3mrh", "R 3 m:H", {12.0, 12.0, 28.0, 90, 90, 120}, 18, r_primitive, 1, "R 3 m", 160, 12},
    {"r3mhex", "R 3 m:H", {12.0, 12.0, 28.0, 90, 90, 120}, 18, identity, 3, "R 3 m", 160, 12},
    {"r3crh", "R 3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 18, r_primitive, 1, "R 3 c", 161, 12},
    {"r3chex", "R 3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 18, identity, 3, "R 3 c", 161, 12},
    {"rm3mrh", "R -3 m:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, r_primitive, 1, "R -3 m", 166, 6},
    {"rm3mhex", "R -3 m:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, identity, 3, "R -3 m", 166, 6},
    {"rm3crh", "R -3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, r_primitive, 1, "R -3 c", 167, 6},
    {"rm3chex", "R -3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, identity, 3, "R -3 c", 167, 6},
    // Every rhombohedral group in the hexagonal P cell with the reflections its lattice forbids in the file
    // (I about 0), as integration in that cell hands them over, and a C, I, F, A and B lattice given so.
    {"r3hp", "R 3:H", {10.0, 10.0, 12.0, 90, 90, 120}, 9, identity, 1, "R 3", 146, 6, 0, 0, forbidden_r},
    {"rm3hp", "R -3:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, identity, 1, "R -3", 148, 6, 0, 0, forbidden_r},
    {"r32hp", "R 3 2:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, identity, 1, "R 3 2", 155, 6, 0, 0, forbidden_r},
    {"r3mhp", "R 3 m:H", {12.0, 12.0, 28.0, 90, 90, 120}, 18, identity, 1, "R 3 m", 160, 12, 0, 0, forbidden_r},
    {"r3chp", "R 3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 18, identity, 1, "R 3 c", 161, 12, 0, 0, forbidden_r},
    {"rm3mhp", "R -3 m:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, identity, 1, "R -3 m", 166, 6, 0, 0, forbidden_r},
    {"rm3chp", "R -3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, identity, 1, "R -3 c", 167, 6, 0, 0, forbidden_r},
    // Cells exactly of a higher metric than the crystal's Laue class: beta 90.000 (the two-fold axis along b, c
    // and a), a = c, a = b, a = b = c.
    {"p21cb90", "P 1 21/c 1", {10.0, 12.0, 12.5, 90, 90, 90}, 4, identity, 1, "P 21/c", 14, 14},
    {"p21cb90c", "P 1 21/c 1", {10.0, 12.0, 12.5, 90, 90, 90}, 4, cyclic, 1, "P 21/c", 14, 14, 0, 0, two_fold_along_c},
    {"p21cb90a",
     "P 1 21/c 1",
     {10.0, 12.0, 12.5, 90, 90, 90},
     4,
     cyclic_back,
     1,
     "P 21/c",
     14,
     14,
     0,
     0,
     two_fold_along_a},
    {"pna21ac", "P n a 21", {12.0, 10.0, 12.0, 90, 90, 90}, 4, identity, 1, "P n a 21", 33, 14},
    {"pbcaab", "P b c a", {12.0, 12.0, 20.0, 90, 90, 90}, 8, identity, 1, "P b c a", 61, 14},
    {"p4212abc", "P 4 21 2", {11.0, 11.0, 11.0, 90, 90, 90}, 8, identity, 1, "P 4 21 2", 90, 8},
    // R lattices on the reverse hexagonal axes, the card saying R: the data go to the obverse setting.
    {"rm3rev", "R -3:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, reverse, 3, "R -3", 148, 6, 0, 0, to_obverse},
    {"r32rev", "R 3 2:H", {12.0, 12.0, 14.0, 90, 90, 120}, 18, reverse, 3, "R 3 2", 155, 6, 0, 0, to_obverse},
    {"r3crev", "R 3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 18, reverse, 3, "R 3 c", 161, 12, 0, 0, to_obverse},
    {"rm3crev", "R -3 c:H", {12.0, 12.0, 28.0, 90, 90, 120}, 36, reverse, 3, "R -3 c", 167, 6, 0, 0, to_obverse},
    {"ccp",
     "C 1 c 1",
     {11.82, 9.24, 10.61, 90, 105.7, 90},
     4,
     identity,
     1,
     "C c",
     9,
     16,
     0,
     0,
     "reflections that the C-centred lattice forbids"},
    {"i41p",
     "I 41",
     {11.2, 11.2, 9.4, 90, 90, 90},
     8,
     identity,
     1,
     "I 41",
     80,
     8,
     0,
     0,
     "reflections that the body-centred (I) lattice forbids"},
    {"fdd2p",
     "F d d 2",
     {11.5, 21.0, 8.6, 90, 90, 90},
     16,
     identity,
     1,
     "F d d 2",
     43,
     8,
     0,
     0,
     "reflections that the face-centred (F) lattice forbids"},
    {"aba2p",
     "A b a 2",
     {10.5, 12.0, 9.8, 90, 90, 90},
     8,
     identity,
     1,
     "A b a 2",
     41,
     8,
     0,
     0,
     "reflections that the A-centred lattice forbids"},
    {"b11bp",
     "B 1 1 b",
     {8.5, 10.2, 11.8, 90, 90, 104},
     4,
     identity,
     1,
     "C c",
     9,
     10,
     0,
     0,
     "reflections that the B-centred lattice forbids"},
    {"p321", "P 3 2 1", {10.2, 10.2, 7.6, 90, 90, 120}, 6, identity, 1, "P 3 2 1", 150, 6},
    {"p312", "P 3 1 2", {10.6, 10.6, 8.4, 90, 90, 120}, 6, identity, 1, "P 3 1 2", 149, 8},
    {"p3m1", "P 3 m 1", {10.2, 10.2, 7.6, 90, 90, 120}, 6, identity, 1, "P 3 m 1", 156, 6},
    {"p31m", "P 3 1 m", {10.2, 10.2, 7.6, 90, 90, 120}, 6, identity, 1, "P 3 1 m", 157, 6},
    {"p422", "P 4 2 2", {11.0, 11.0, 12.0, 90, 90, 90}, 8, identity, 1, "P 4 2 2", 89, 10},
    {"p4mm", "P 4 m m", {10.8, 10.8, 12.0, 90, 90, 90}, 8, identity, 1, "P 4 m m", 99, 9},
    {"pm42m", "P -4 2 m", {9.2, 9.2, 10.2, 90, 90, 90}, 8, identity, 1, "P -4 2 m", 111, 6},
    {"p622", "P 6 2 2", {13.2, 13.2, 11.0, 90, 90, 120}, 12, identity, 1, "P 6 2 2", 177, 12},
    {"p6mm", "P 6 m m", {14.2, 14.2, 10.0, 90, 90, 120}, 12, identity, 1, "P 6 m m", 183, 6},
    {"p432", "P 4 3 2", {13.6, 13.6, 13.6, 90, 90, 90}, 24, identity, 1, "P 4 3 2", 207, 8},
    {"pm43m", "P -4 3 m", {13.6, 13.6, 13.6, 90, 90, 90}, 24, identity, 1, "P -4 3 m", 215, 6},
    {"p222", "P 2 2 2", {7.6, 9.2, 10.4, 90, 90, 90}, 4, identity, 1, "P 2 2 2", 16, 14},
};
#endif

TEST_F(AutostartSettings, TheRunEndsInTheConventionalCellAndGroupWithTheModelsAtoms) {
  for (const Setting& s : settings) run_case(s);
  expect_cctbx_agrees();
}

#ifndef ORVEX_EVERY_SETTING
// The project's own reflection file is name.hkl as the project spells it; another spelling of that name
// beside it is passed over and named, whichever of the two comes first in the folder.
TEST_F(AutostartSettings, TheProjectsOwnReflectionFileIsItsNameAsSpelled) {
  for (const char* other : {"Zerr1.hkl", "ZERR1.HKL"}) {
    SCOPED_TRACE(other);
    const Setting& s = settings[3];
    fs::remove_all(root_ / s.name);
    const fs::path folder = project(s);
    // Another crystal's data under the other spelling: taken by mistake, it would solve nothing.
    Setting stranger = monoclinic("stranger", 95.0);
    const fs::path elsewhere = project(stranger);
    fs::copy_file(elsewhere / "stranger.hkl", folder / other);
    EXPECT_EQ(autostart(folder, s.name), 0) << output_;
    EXPECT_NE(output_.find(std::string(" --->>> Reflection file zerr1.hkl, the project's own; passed over: ") + other),
              std::string::npos)
        << output_;
    expect_conventional(folder, s);
  }
  expect_cctbx_agrees();
}
#endif

}  // namespace
