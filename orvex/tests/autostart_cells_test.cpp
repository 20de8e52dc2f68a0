// The suite's main job headless through the repository's driver script (examples/autostart.driver), on
// projects that hold nothing but a cell, the crystal data and reflections computed from a model
// (tools/computed_data): cells given in the order or form the indexing happened to give (an orthorhombic cell
// with c < a < b, monoclinic cells with beta near 109 degrees whose reduced cell has another beta, a
// triclinic cell that is not reduced). LePage finds nothing new in them, so no box may appear: the run must
// end with the model's group and a solution. A monoclinic crystal given in a triclinic cell does get the
// box, and the script's answer takes the run on to the conventional cell.
#include "orvex32_fixture.hpp"

#include "computed_data.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/unit_cell.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using namespace orvex32_test;

struct Project {
  const char* name;
  const char* group;   // gemmi's name of the model's group
  const char* symbol;  // the symbol the assignment must choose
  xtalmath::UnitCell cell;
  int z;
  // Rows of the matrix from the model's cell to the cell the project is given in (identity: as it is).
  xtalmath::Matrix3<int> axes = xtalmath::Matrix3<int>::identity();
};

// Twelve light atoms in the asymmetric unit: C6 N2 O2 S2.
constexpr int atoms = 12;

class AutostartCells : public Orvex32 {
 protected:
  // The project of a model, written as the indexing gave it: its .ins (cell, Z, contents), .hkl and the
  // crystal data of the sheet.
  fs::path project(const Project& p) {
    const fs::path folder = root_ / p.name;
    fs::create_directories(folder);
    computed_data::RandomModel m;
    m.group = p.group;
    m.cell = p.cell;
    m.atoms = atoms;
    m.mean_isigma = 20;
    m.seed = 3;
    computed_data::Data d = computed_data::compute(m);
    // New axes a'_i = sum_j M_ij a_j: indices go as h' = M h and the metric as G' = M G M^T.
    const xtalmath::UnitCell& model_cell = p.cell;
    xtalmath::Mat3 mm{};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) mm(i, j) = p.axes(i, j);
    const xtalmath::UnitCell given = xtalmath::UnitCell::from_metric(mm * model_cell.metric() * mm.transposed());
    for (computed_data::Reflection& r : d.reflections) {
      const std::array<int, 3> hn = p.axes * std::array<int, 3>{r.h, r.k, r.l};
      r.h = hn[0], r.k = hn[1], r.l = hn[2];
    }
    computed_data::write_hkl(folder / (std::string(p.name) + ".hkl"), d);
    std::ostringstream ins;
    ins.precision(6);
    ins << "TITL " << p.name << "\nCELL 0.71073";
    for (double v : given.parameters()) ins << ' ' << std::fixed << v;
    ins << "\nZERR " << p.z << " 0.001 0.001 0.001 0.01 0.01 0.01\nLATT -" << computed_data::shelx_lattice(m)
        << "\nSFAC C N O S\nUNIT " << 6 * p.z << ' ' << 2 * p.z << ' ' << 2 * p.z << ' ' << 2 * p.z
        << "\nHKLF 4\nEND\n";
    write(folder / (std::string(p.name) + ".ins"), ins.str());
    write(folder / "struct.cif", "data_" + std::string(p.name) +
                                     "\n_chemical_formula_sum 'C6 N2 O2 S2'\n_exptl_crystal_colour colourless\n"
                                     "_exptl_crystal_description block\n_exptl_crystal_size_max 0.30\n"
                                     "_exptl_crystal_size_mid 0.20\n_exptl_crystal_size_min 0.10\n");
    return folder;
  }

  // AUTO-START headless through the repository's script; its exit status.
  int autostart(const fs::path& folder, const Project& p) {
    set("ORVEX_DRIVER_SCRIPT", (fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "autostart.driver").string());
    set("DISPLAY", std::nullopt);
    set("WAYLAND_DISPLAY", std::nullopt);
    return run({(folder / (std::string(p.name) + ".ins")).string()});
  }

  void expect_solved(const fs::path& folder, const Project& p) {
    EXPECT_NE(output_.find(std::string("  --->>> Selected space group = ") + p.symbol), std::string::npos) << output_;
    const std::string log = read_file(folder / "orvex.log");
    const fs::path res = folder / (std::string(p.name) + ".res");
    EXPECT_NE(log.find("--->>> AUTO-START result: " + res.string()), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(res));
  }
};

// The cells of the issue: c < a < b; beta near 109 for P 21/c, P 21/n and C 2/c, each with a shorter
// diagonal a + c or a - c that the reduced cell takes; a triclinic cell with an obtuse and an acute angle.
const Project same_lattice[] = {
    {"p21212", "P 21 21 2", "P 21 21 2", {9.52, 12.31, 6.14, 90, 90, 90}, 4},
    {"p21c", "P 1 21/c 1", "P 21/c", {6.21, 9.83, 13.94, 90, 109.2, 90}, 4},
    {"p21n", "P 1 21/n 1", "P 21/n", {6.43, 10.21, 14.52, 90, 108.7, 90}, 4},
    {"c2c", "C 1 2/c 1", "C 2/c", {14.62, 8.13, 11.22, 90, 109.4, 90}, 8},
    {"p1", "P -1", "P -1", {7.21, 8.34, 9.96, 71.3, 100.6, 114.8}, 2},
};

TEST_F(AutostartCells, CellsOfTheSameLatticeOnOtherAxesGetNoBoxAndAreSolved) {
  for (const Project& p : same_lattice) {
    SCOPED_TRACE(p.name);
    const fs::path folder = project(p);
    EXPECT_EQ(autostart(folder, p), 0) << output_;
    EXPECT_EQ(output_.find("driver: answered"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("Transforming cell and reflection data"), std::string::npos) << output_;
    EXPECT_NE(output_.find(" --->>> No alternative metrical symmetry found"), std::string::npos) << output_;
    expect_solved(folder, p);
  }
}

// P 21/c data given in the triclinic cell a, a + b, c: LePage finds the monoclinic lattice, the box appears
// and the script takes the new cell; the reflections are rewritten for it, the old file kept numbered.
TEST_F(AutostartCells, AMonoclinicCrystalGivenInATriclinicCellIsOfferedItsCell) {
  const Project p{"skew",   "P 1 21/c 1",
                  "P 21/c", {7.52, 9.83, 12.08, 90, 103.2, 90},
                  4,        xtalmath::Matrix3<int>::from_rows({1, 0, 0, 1, 1, 0, 0, 0, 1})};
  const fs::path folder = project(p);
  const std::string given = read_file(folder / "skew.hkl");
  EXPECT_EQ(autostart(folder, p), 0) << output_;
  EXPECT_NE(output_.find("driver: answered \"Alternative Symmetry\" with Transform to this cell"), std::string::npos)
      << output_;
  EXPECT_NE(output_.find(" Transforming cell and reflection data ...."), std::string::npos) << output_;
  EXPECT_EQ(read_file(folder / "skew001.hkl"), given);
  expect_solved(folder, p);
}

}  // namespace
