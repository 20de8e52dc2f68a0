// GAMESS-UK, NKA and PROMETHEUS files from the model, and the numbered export names.
#include "orvex/model/model_exports.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>

#include "orvex/model/shelx_reader.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using model_test::contains;
using model_test::lines_of;

// A .res read here on its own: the cell and, up to HKLF, every atom line's label and fractional
// coordinates.
struct ResAtom {
  std::string label;
  double x, y, z;
};
// The cell is in the order a, b, c, alpha, beta, gamma, as cartesian() takes it, and stays all
// zero when no CELL line is read.
struct ResFile {
  double cell[6] = {};
  std::vector<ResAtom> atoms;
};

// Reads the file without the model's own reader, so the expected values do not depend on the code
// under test. A file that cannot be opened gives a zero cell and no atoms, which the callers' size
// checks catch.
ResFile read_res(const fs::path& path) {
  std::ifstream in(path);
  ResFile r;
  for (std::string line; std::getline(in, line);) {
    // SHELXL lists difference peaks after HKLF, and their lines would pass the atom test below.
    if (line.starts_with("HKLF")) break;
    std::istringstream f(line);
    if (line.starts_with("CELL")) {
      std::string key;
      double lambda;
      // The wavelength stands between the keyword and the cell, so it is read only to step over
      // it.
      f >> key >> lambda >> r.cell[0] >> r.cell[1] >> r.cell[2] >> r.cell[3] >> r.cell[4] >> r.cell[5];
      continue;
    }
    // Lines that start with a blank are comments or continuations of the atom line above, never a
    // new atom. The empty test must come first, as it guards line[0].
    if (line.empty() || line[0] == ' ') continue;
    std::string label, type;
    double x, y, z;
    // An atom line is known by a second field of digits only, the scattering type, with three
    // numbers after it. "WGHT 0.05 0.1" fails on the decimal point; a UNIT line with three counts
    // fails because only two numbers follow the first.
    if (f >> label >> type >> x >> y >> z && type.find_first_not_of("0123456789") == std::string::npos)
      r.atoms.push_back({label, x, y, z});
  }
  return r;
}

// Cartesian coordinates by the textbook construction (x along a, y in the a,b plane): x = a fx +
// b cos(gamma) fy + c cos(beta) fz, y = b sin(gamma) fy + c (cos(alpha) - cos(beta) cos(gamma)) /
// sin(gamma) fz, z = V / (a b sin(gamma)) fz.
std::array<double, 3> cartesian(const double cell[6], double fx, double fy, double fz) {
  const double d = std::numbers::pi / 180;
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * d), cb = std::cos(cell[4] * d), cg = std::cos(cell[5] * d),
               sg = std::sin(cell[5] * d);
  // For a right-angled cell the root is 1 and v is a b c, so the result reduces to (a fx, b fy, c
  // fz). Gamma must not be 0 or 180, as sg divides below.
  const double v = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  return {a * fx + b * cg * fy + c * cb * fz, b * sg * fy + c * (ca - cb * cg) / sg * fz, v / (a * b * sg) * fz};
}

// The exports read the project's result file, demo.res, so each test first puts a model there
// under that name. The published file itself stays untouched and serves as the reference for
// read_res().
class ExportProject : public model_test::DemoProject {
 protected:
  fs::path sucrose() const { return orvex_test::structure_file("sucrose", "res"); }
  // copy_file throws when the target exists, so call this once per test and before anything else
  // writes demo.res.
  void use_sucrose() { fs::copy_file(sucrose(), dir / "demo.res"); }
};

TEST_F(ExportProject, GamessFilesOfSucroseInCartesianCoordinates) {
  use_sucrose();
  WRITEGAMESSFILE();
  EXPECT_TRUE(boxes.has("GAMESS-UK input file written")) << boxes;
  const ResFile res = read_res(sucrose());
  // Sucrose is C12H22O11, 12 + 22 + 11 = 45 atoms. The test stops here on a mismatch because the
  // code below indexes atoms[0] and counts lines from this number.
  ASSERT_EQ(res.atoms.size(), 45u);
  // Both files are shifted so that the first atom lies at zero; the same shift is taken off every
  // expected position.
  const auto origin = cartesian(res.cell, res.atoms[0].x, res.atoms[0].y, res.atoms[0].z);

  const auto in = lines_of(dir.read("gamess-uk.in"));
  const auto xyz = lines_of(dir.read("gamess-uk.xyz"));
  // Six lines of header, one per atom, then eleven closing lines. Atom i is therefore in[6 + i],
  // and in[51] is the first line after the atoms.
  ASSERT_EQ(in.size(), 6u + 45u + 11u);
  EXPECT_EQ(in[0], "core 24000000");
  EXPECT_EQ(in[2], "Experimental Angstrom coordinates from Orvex");
  EXPECT_EQ(in[5], "geometry angstrom");
  EXPECT_EQ(in[51], "end");
  EXPECT_EQ(in.back(), "enter");
  // Two header lines come first here, the second holding the atom count, so atom i is xyz[2 + i].
  ASSERT_EQ(xyz.size(), 2u + 45u);
  EXPECT_EQ(xyz[1], "    45");
  for (std::size_t i = 0; i < res.atoms.size(); ++i) {
    const ResAtom& a = res.atoms[i];
    const auto c = cartesian(res.cell, a.x, a.y, a.z);
    std::istringstream g(in[6 + i]), x(xyz[2 + i]);
    double gx, gy, gz, z, xx, xy, xz;
    std::string symbol, upper;
    g >> gx >> gy >> gz >> z >> symbol;
    x >> upper >> xx >> xy >> xz;
    EXPECT_NEAR(gx, c[0] - origin[0], 0.001) << a.label;
    EXPECT_NEAR(gy, c[1] - origin[1], 0.001) << a.label;
    EXPECT_NEAR(gz, c[2] - origin[2], 0.001) << a.label;
    // Both files must print the same digits, so these compare exactly; only the check against the
    // separately computed position needs a tolerance.
    EXPECT_EQ(xx, gx);
    EXPECT_EQ(xy, gy);
    EXPECT_EQ(xz, gz);
    const char e = a.label[0];
    // The first letter of the label is enough to tell the element, since sucrose holds only C, H
    // and O.
    EXPECT_EQ(z, e == 'C' ? 6.0 : e == 'O' ? 8.0 : 1.0) << a.label;
    EXPECT_EQ(symbol, std::string(1, static_cast<char>(std::tolower(e))));
    EXPECT_EQ(upper, std::string(1, e));
  }
  // Reading through a stream ignores spacing, so this whole line pins the column widths: three
  // fields of 15 with 8 decimals, then the atomic number in 6.
  EXPECT_EQ(in[6], "     0.00000000     0.00000000     0.00000000   8.0 o ");
}

TEST_F(ExportProject, GamessFilesNeedAtomsAndACell) {
  // Without a result file, or with one that holds no atom, the box says why nothing was written.
  WRITEGAMESSFILE();
  EXPECT_FALSE(fs::exists(dir / "gamess-uk.in"));
  EXPECT_EQ(boxes.texts(),
            std::vector<std::string>{"No GAMESS-UK file written: the result file demo.res was not found"});
  // texts() is compared as a whole list, so the message of the previous case has to go first.
  boxes.clear();
  dir.write("demo.res", "TITL empty\nCELL 0.71073 10 10 10 90 90 90\nSFAC C\nUNIT 1\nHKLF 4\nEND\n");
  WRITEGAMESSFILE();
  EXPECT_FALSE(fs::exists(dir / "gamess-uk.in"));
  EXPECT_EQ(boxes.texts(),
            std::vector<std::string>{"No GAMESS-UK file written: the result file demo.res holds no atoms"});
  // With gamma 180 the volume term is 1 - 0 - 0 - 1 + 0 = 0, and sin(gamma), a divisor in the
  // conversion, vanishes too.
  dir.write("demo.res", "CELL 0.71073 10 10 10 90 90 180\nSFAC C\nUNIT 1\nC1 1 0.1 0.2 0.3 11 0.05\nEND\n");
  WRITEGAMESSFILE();
  // A flat cell (gamma 180) no longer loads: the reader refuses it before the export could fail on it.
  EXPECT_TRUE(boxes.has(
      "The CELL card of demo.res (line 1) gives no cell (a cell angle outside 0 to 180 degrees: gamma = 180)"))
      << boxes;
  EXPECT_FALSE(fs::exists(dir / "gamess-uk.in"));
  EXPECT_FALSE(fs::exists(dir / "gamess-uk.xyz"));
}

// A file that cannot be written is named: a folder in its place stops any writer, whoever runs the test,
// and a read-only project folder stops one without the rights of root. Neither file is left behind.
TEST_F(ExportProject, GamessFilesThatCannotBeWrittenAreNamed) {
  use_sucrose();
  // Blocking each name in turn also shows that a failure on one file leaves no half of the pair
  // behind.
  for (const char* blocked : {"gamess-uk.in", "gamess-uk.xyz"}) {
    boxes.clear();
    fs::create_directory(dir / blocked);
    WRITEGAMESSFILE();
    ASSERT_EQ(boxes.size(), 1u) << boxes;
    // rfind with position 0 tests for a prefix; what follows the %nl is left open.
    EXPECT_EQ(boxes.front().text.rfind(std::string("Cannot write the GAMESS-UK file ") + blocked + "%nl", 0), 0u)
        << boxes;
    // The blocking folder must go before the checks, or exists() would find the folder itself.
    fs::remove(dir / blocked);
    EXPECT_FALSE(fs::exists(dir / "gamess-uk.in"));
    EXPECT_FALSE(fs::exists(dir / "gamess-uk.xyz"));
  }
  // Root may write in spite of the permission bits, so the rest would fail for that user.
  if (geteuid() == 0) return;
  boxes.clear();
  // Read and execute stay on so that demo.res can still be opened; only creating files is refused.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  WRITEGAMESSFILE();
  // Restored before the ASSERT, which may leave the test early: entries of a folder without write
  // permission cannot be deleted.
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_EQ(boxes.size(), 1u) << boxes;
  EXPECT_EQ(boxes.front().text.rfind("Cannot write the GAMESS-UK file gamess-uk.in%nl", 0), 0u) << boxes;
}

// A first atom at (0.1, 0.2, 0.3) is the origin of both files; a peak (Q, no element) keeps its
// lines with atomic number 0; NKA leaves it out of the coordinates but lists its su and counts it.
TEST(ExportLines, AtomsThatAreNoElements) {
  model_test::load_elements();
  auto m = std::make_unique<StructureModel>();
  m->cell = {10, 10, 10, 90, 90, 90};
  m->sfac_count = 2;
  m->sfac_names[0] = "C";
  m->sfac_names[1] = "Q";
  m->atom_count = 2;
  m->labels[0] = "C1";
  m->labels[1] = "Q1";
  // Types count from 1, so type 1 is sfac_names[0], "C", and type 2 is sfac_names[1], "Q".
  m->atom_type[0] = 1;
  m->atom_type[1] = 2;
  m->xyz[0] = {0.1, 0.2, 0.3};
  // Only x differs from the first atom, by 0.1 of a 10 A axis, which gives the 1.00000000 expected
  // below.
  m->xyz[1] = {0.2, 0.2, 0.3};
  // The model keeps U11 U22 U33 U23 U13 U12. The export swaps the last three, so 0.004 0.005 0.006
  // comes out as 0.00600 0.00500 0.00400.
  m->u[0] = {0.01, 0.02, 0.03, 0.004, 0.005, 0.006};
  m->u_su[0] = {0.001, 0.002, 0.003, 0.0004, 0.0005, 0.0006};
  const GamessFiles g = gamess_files(*m);
  const auto in = lines_of(g.input), xyz = lines_of(g.xyz);
  EXPECT_EQ(in[6], "     0.00000000     0.00000000     0.00000000   6.0 c ");
  EXPECT_EQ(in[7], "     1.00000000     0.00000000     0.00000000   0.0 q ");
  EXPECT_EQ(xyz[2], "C      0.00000000     0.00000000     0.00000000");
  EXPECT_EQ(xyz[3], "Q      1.00000000     0.00000000     0.00000000");

  // NKA takes the fractional coordinates unshifted, unlike the two GAMESS-UK files.
  const auto nka = lines_of(nka_file(*m, 2, 150.0));
  const std::vector<std::string> expected = {
      "NAT     2",
      "TCEL   2  150.0  10.0000  10.0000  10.0000  90.000  90.000  90.000",
      "SYM    1",
      // U in the order U11 U22 U33 U12 U13 U23.
      "C1        0.10000  0.20000  0.30000  0.00000  2",
      "      0.01000  0.02000  0.03000  0.00600  0.00500  0.00400",
      "SIG  C1        2  0.00100  0.00200  0.00300  0.00060  0.00050  0.00040",
      "SIG  Q1        2  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000",
  };
  EXPECT_EQ(nka, expected);
}

TEST_F(ExportProject, NkaFileWithTheSettingsAnswered) {
  use_sucrose();
  int asked = 0;
  // The callback gets the defaults by reference and may change them; returning true lets the
  // export go on, false cancels it.
  write_nka_export([&](NkaSettings& settings) {
    ++asked;
    EXPECT_EQ(settings.data_set, 1);
    EXPECT_EQ(settings.temperature, 295.0);
    settings.data_set = 3;
    settings.temperature = 100.0;
    return true;
  });
  // The checks inside the callback would pass unseen if it were never called, so the calls are
  // counted.
  EXPECT_EQ(asked, 1);
  const auto nka = lines_of(dir.read("nka.adp"));
  // Three header lines, two lines per atom, then one SIG line per atom: 3 + 90 + 45 = 138. Atom i
  // starts at 3 + 2 i.
  ASSERT_EQ(nka.size(), 3u + 2 * 45 + 45);
  EXPECT_EQ(nka[0], "NAT    45");
  EXPECT_EQ(nka[1], "TCEL   3  100.0   7.7160   8.6638  10.8118  90.000 102.982  90.000");
  const ResFile res = read_res(sucrose());
  for (std::size_t i = 0; i < res.atoms.size(); ++i) {
    std::istringstream f(nka[3 + 2 * i]);
    std::string label;
    double x, y, z, occ;
    int set;
    f >> label >> x >> y >> z >> occ >> set;
    std::string upper = label;
    xtalmath::UPCASE(upper);
    EXPECT_EQ(upper, res.atoms[i].label);
    // Five decimals are printed, so rounding may shift a value by 5e-6; the rest is slack for
    // binary fractions.
    EXPECT_NEAR(x, res.atoms[i].x, 5.01e-6);
    EXPECT_NEAR(y, res.atoms[i].y, 5.01e-6);
    EXPECT_NEAR(z, res.atoms[i].z, 5.01e-6);
    EXPECT_EQ(set, 3);
  }

  // The earlier output is removed so that the check after the cancelled export can tell whether a
  // file was written.
  fs::remove(dir / "nka.adp");
  write_nka_export([](NkaSettings&) { return false; });
  EXPECT_FALSE(fs::exists(dir / "nka.adp"));
  // Without anyone to ask, the settings' defaults.
  write_nka_export();
  EXPECT_EQ(lines_of(dir.read("nka.adp"))[1], "TCEL   1  295.0   7.7160   8.6638  10.8118  90.000 102.982  90.000");
}

TEST_F(ExportProject, PrometheusFileOfSucrose) {
  use_sucrose();
  WRITEPROMETHEUSFILE();
  const auto par = lines_of(dir.read("model_RE.PAR"));
  // Guards the fixed line indices used below.
  ASSERT_GT(par.size(), 100u);
  const std::vector<std::string> head = {
      "REFINE",
      "OrvexFile      0",
      "CYCLE 1",
      "P302 00110 11111111     0.0    10.0     3.0 0 000 0",
      "  7.7160  8.6638 10.8118  90.000 102.982  90.000",
      "    0.20    2.80",
      "ACEN                 P",
      "     X         Y         Z   ",
      "  -X 1/2  +Y   -Z",
      "END",
  };
  EXPECT_EQ(std::vector<std::string>(par.begin(), par.begin() + 10), head);
  EXPECT_TRUE(par[10].starts_with("AC         2.3100 20.8439"));  // carbon's a1, b1 from element.dat
  EXPECT_EQ(par[13], "END");
  EXPECT_EQ(par[14], " 1.0869");
  EXPECT_EQ(par[15], "11  0.0000");
  const ResFile res = read_res(sucrose());
  for (std::size_t i = 0; i < res.atoms.size(); ++i) {
    const std::string& first = par[16 + 2 * i];
    std::string upper = first.substr(1, 6);
    xtalmath::UPCASE(upper);
    // The label field is six wide, so the reference is padded with blanks and cut to the same
    // width.
    EXPECT_EQ(upper, (res.atoms[i].label + "      ").substr(0, 6));
    EXPECT_EQ(first.substr(7), "   4   1.000 0.000");
    const std::string& second = par[17 + 2 * i];
    EXPECT_EQ(second.substr(4, 4), "  U ");
    // The seven-wide fields can touch, as in "0.7570-0.0280", so they are cut by column instead of
    // read through a stream.
    EXPECT_NEAR(std::stod(second.substr(8, 7)), res.atoms[i].x, 5.01e-5);
    EXPECT_NEAR(std::stod(second.substr(15, 7)), res.atoms[i].y, 5.01e-5);
    EXPECT_NEAR(std::stod(second.substr(22, 7)), res.atoms[i].z, 5.01e-5);
  }
  // O1: 100 U11 U22 U33 U12 U13 U23 from 0.00891 0.00643 0.00757 (U23 -0.00003, U13 0.00378,
  // U12 -0.00028).
  EXPECT_EQ(par[17].substr(29), " 0.8910 0.6430 0.7570-0.0280 0.3780-0.0030 0");
  // H1 rides on C1 with -1.2: Uiso = 1.2 Ueq(C1); for a monoclinic cell Ueq = (U22 + (U11 + U33 +
  // 2 U13 cos(beta)) / sin^2(beta)) / 3.
  const double beta = 102.982 * std::numbers::pi / 180;
  // With these numbers ueq is about 0.00637, so the field should read close to 0.7643.
  const double ueq =
      (0.00598 + (0.00679 + 0.00639 + 2 * 0.00159 * std::cos(beta)) / (std::sin(beta) * std::sin(beta))) / 3;
  EXPECT_TRUE(par[20].starts_with(" H1 ")) << par[20];
  EXPECT_NEAR(std::stod(par[21].substr(29, 7)), 100 * 1.2 * ueq, 1e-4);
  const auto end_of_atoms = std::find(par.begin() + 16, par.end(), "END");
  ASSERT_EQ(end_of_atoms - par.begin(), 16 + 90);
  // One flag digit per atom; 45 still fit on one line.
  EXPECT_EQ(*(end_of_atoms + 1), std::string(45, '1'));
  EXPECT_EQ(par.back(), "FINISH");
  // Ten digits: 0 holds the occupancy, then three for xyz and six for Uij.
  EXPECT_TRUE(contains(par, "0111111111  !  occ, xyz, Uij refine flags for O1"));
  EXPECT_TRUE(contains(par, "00 0.71073 0.00000"));
  EXPECT_TRUE(contains(par, "CYCLE  6"));
  EXPECT_TRUE(contains(par, "P210 5"));
}

TEST(ExportLines, PrometheusFlagsAndLongLabels) {
  auto m = std::make_unique<StructureModel>();
  m->cell = {10, 10, 10, 90, 90, 90};
  m->acentric = 0;
  // 75 is more than the 60 flags a line takes, so they split into 60 and 15.
  m->atom_count = 75;
  for (int i = 0; i < 75; ++i) {
    m->labels[i] = "C" + std::to_string(i + 1);
    m->atom_type[i] = 1;
    m->u[i] = {0.05, 0, 0, 0, 0, 0};
  }
  // Eight characters: the atom line cuts the label to six, while the remark on the flags line
  // keeps it whole.
  m->labels[0] = "LONGNAME";
  const auto par = lines_of(prometheus_file(*m));
  EXPECT_EQ(par[6], "CENT                 P");
  EXPECT_EQ(par[8], "END");  // only the identity: no symmetry line
  EXPECT_TRUE(contains(par, std::string(60, '1')));
  EXPECT_TRUE(contains(par, std::string(15, '1')));
  EXPECT_TRUE(contains(par, " LONGNA   4   1.000 0.000"));
  EXPECT_TRUE(contains(par, "0111111111  !  occ, xyz, Uij refine flags for LONGNAME"));
}

TEST(ExportLines, PrometheusOperatorRows) {
  // The first three numbers are the coefficients of x, y and z, the fourth the translation. Among
  // the cases, -0.25 is brought into the cell as 3/4, while 0.125 stays a decimal.
  struct Row {
    std::array<double, 4> r;
    const char* text;
  } rows[] = {
      {{-1, 0, 0, 0}, "  -X"},         {{0, 1, 0, 0.5}, "1/2  +Y"},       {{0, 0, 1, 2.0 / 3}, "2/3  +Z"},
      {{1, 0, 0, 5.0 / 6}, "5/6  +X"}, {{0, 0, -1, -0.25}, "3/4  -Z"},    {{2, 0, 0, 0}, "  +2.0X"},
      {{1, 0, 0, 0.125}, "0.125  +X"}, {{1, -1, 0, 0.25}, "1/4  +X  -Y"},
  };
  for (const Row& r : rows) {
    std::string text;
    int pos = 1;
    PRCRDOUT(text, pos, r.r[0], r.r[1], r.r[2], r.r[3]);
    EXPECT_EQ(text, r.text);
    // pos counts from 1 and ends on the next free column: "  -X" has four characters, so pos
    // becomes 5.
    EXPECT_EQ(pos, static_cast<int>(text.size()) + 1);
  }
}

TEST_F(ExportProject, NumberedNamesSkipThoseTaken) {
  EXPECT_EQ(first_free_numbered_file("EXPORT", "MA"), "EXPORT01.MA");
  // A lower-case file takes the number as well, so the search ignores case even where the file
  // system does not.
  dir.write("export01.ma", "");
  dir.write("EXPORT02.MA", "");
  EXPECT_EQ(first_free_numbered_file("EXPORT", "MA"), "EXPORT03.MA");
  // Fills every two-digit number; the empty name is then the sign that none is free.
  for (int n = 1; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "import%02d.ins", n);
    dir.write(name, "");
  }
  EXPECT_EQ(first_free_numbered_file("import", "ins"), "");
}

}  // namespace
}  // namespace orvex
