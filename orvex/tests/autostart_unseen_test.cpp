// The main job headless as the README gives it (the repository's driver script, no display), on copies of
// examples/sucrose that a user might have: a folder with a second reflection file, a project without
// struct.cif or without the crystal's colour, sucrose given in a C-centred cell of twice the volume, and that
// cell's run cancelled on the crystal-data sheet. Nothing may wait unseen, and a project's files never stand
// in two cells.
#include "orvex32_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>

namespace {

using namespace orvex32_test;

const fs::path examples = fs::path(ORVEX_TEST_DIR) / ".." / "examples";

// The published cell of sucrose (P 21, examples/sucrose/sucrose.ins).
constexpr double a = 7.7160, b = 8.6638, c = 10.8118, beta = 102.982;
constexpr double degrees = std::numbers::pi / 180;

double volume(const std::array<double, 6>& p) {
  const double ca = std::cos(p[3] * degrees), cb = std::cos(p[4] * degrees), cg = std::cos(p[5] * degrees);
  return p[0] * p[1] * p[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}

// The six numbers of the CELL card of an instruction file.
std::array<double, 6> cell_card(const std::string& ins) {
  std::istringstream in(ins);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("CELL", 0) == 0) {
      std::istringstream card(line.substr(4));
      double wavelength = 0;
      std::array<double, 6> p{};
      card >> wavelength >> p[0] >> p[1] >> p[2] >> p[3] >> p[4] >> p[5];
      return p;
    }
  return {};
}

class AutostartUnseen : public Orvex32 {
 protected:
  // A copy of the example project.
  fs::path sucrose() {
    const fs::path folder = root_ / "sucrose";
    fs::create_directories(folder);
    for (const char* file : {"sucrose.ins", "sucrose.hkl", "struct.cif"})
      fs::copy_file(examples / "sucrose" / file, folder / file);
    return folder;
  }

  // Sucrose in the C-centred cell a' = a - b, b' = a + b, c' = c (twice the volume; a = (a' + b')/2 is its
  // centring vector): indices go as h' = h - k, k' = h + k, l' = l, and the cell, with a perpendicular to b
  // and c, is a' = b' = sqrt(a^2 + b^2), cos gamma' = (a^2 - b^2)/(a^2 + b^2), cos alpha' = cos beta' =
  // a cos(beta) / a'. The instruction file states the C lattice, four formula units and no symmetry else.
  fs::path centred_sucrose() {
    const fs::path folder = root_ / "sucrose";
    fs::create_directories(folder);
    fs::copy_file(examples / "sucrose" / "struct.cif", folder / "struct.cif");
    std::ifstream in(examples / "sucrose" / "sucrose.hkl");
    std::string out;
    bool ended = false;
    for (std::string line; std::getline(in, line);) {
      if (!ended && line.size() >= 12) {
        const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
        char indices[16];
        std::snprintf(indices, sizeof indices, "%4d%4d%4d", h - k, h + k, l);
        out += indices + line.substr(12) + '\n';
        ended = h == 0 && k == 0 && l == 0;
        continue;
      }
      out += line + '\n';
    }
    write(folder / "sucrose.hkl", out);
    const double edge = std::sqrt(a * a + b * b);
    const double gamma = std::acos((a * a - b * b) / (a * a + b * b)) / degrees;
    const double alpha = std::acos(a * std::cos(beta * degrees) / edge) / degrees;
    char cell[160];
    std::snprintf(cell, sizeof cell, "CELL 0.71073 %.4f %.4f %.4f %.3f %.3f %.3f\n", edge, edge, c, alpha, alpha,
                  gamma);
    write(folder / "sucrose.ins", std::string("TITL sucrose in a C-centred cell\n") + cell +
                                      "ZERR 4 0.003 0.003 0.004 0.01 0.01 0.01\nLATT -7\nSFAC C H O\n"
                                      "UNIT 48 88 44\nHKLF 4\nEND\n");
    return folder;
  }

  // AUTO-START through a driver script (the repository's by default), without a display; the exit status,
  // with the seconds it took in seconds_.
  int autostart(const fs::path& folder, const fs::path& script = examples / "autostart.driver") {
    set("ORVEX_DRIVER_SCRIPT", script.string());
    set("DISPLAY", std::nullopt);
    set("WAYLAND_DISPLAY", std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    const int status = run({(folder / "sucrose.ins").string()});
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status;
  }

  // Every file of the folder and what it holds.
  static std::map<std::string, std::string> files(const fs::path& folder) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) all[e.path().filename().string()] = read_file(e.path());
    return all;
  }

  bool said(const std::string& words) const { return output_.find(words) != std::string::npos; }

  double seconds_ = 0;
};

// A second reflection file, a user's own or one the suite wrote (gaussian.hkl): the run works on the
// project's sucrose.hkl, says which it passed over, and solves the structure as without it.
TEST_F(AutostartUnseen, ASecondReflectionFileIsPassedOverForTheProjectsOwn) {
  for (const char* other : {"other.hkl", "gaussian.hkl"}) {
    SCOPED_TRACE(other);
    fs::remove_all(root_ / "sucrose");
    const fs::path folder = sucrose();
    fs::copy_file(folder / "sucrose.hkl", folder / other);
    EXPECT_EQ(autostart(folder), 0) << output_;
    EXPECT_LT(seconds_, 60);
    EXPECT_TRUE(said(std::string(" --->>> Reflection file sucrose.hkl, the project's own; passed over: ") + other))
        << output_;
    EXPECT_FALSE(said("More than one SHELX reflection file found")) << output_;
    const std::string log = read_file(folder / "orvex.log");
    EXPECT_NE(log.find("atoms found"), std::string::npos) << log;
  }
}

// Without the project's own file nothing says which to take: the run ends at once, before its job, naming
// the files there are, and leaves the folder as it found it.
TEST_F(AutostartUnseen, WithoutTheProjectsOwnFileTheRunEndsNamingTheFiles) {
  const fs::path folder = sucrose();
  fs::rename(folder / "sucrose.hkl", folder / "sucrose_old.hkl");
  fs::copy_file(folder / "sucrose_old.hkl", folder / "spherical.hkl");
  const auto before = files(folder);
  EXPECT_EQ(autostart(folder), 1) << output_;
  EXPECT_LT(seconds_, 60);
  EXPECT_TRUE(
      said("Several reflection files and none of them is the project's own sucrose.hkl: spherical.hkl and "
           "sucrose_old.hkl"))
      << output_;
  EXPECT_EQ(files(folder), before);
}

// The crystal-data sheet would ask for what struct.cif does not give, or cannot take what it gives (sizes of
// -0.2 and 0.2mm): the run ends before the sheet, naming the items (and the value, file and line of a size),
// and the instruction and reflection files stay as they were.
TEST_F(AutostartUnseen, CrystalDataTheSheetWouldAskForEndTheRunNamingTheirItems) {
  struct Case {
    const char* name;
    const char* drop;      // the item left out of struct.cif; null: no struct.cif
    std::string from, to;  // a value of struct.cif replaced
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"no struct.cif",
       nullptr,
       {},
       {},
       {"lacks the crystal's morphology, colour, size and formula, and nobody can type them in here: give them in ",
        "struct.cif as _exptl_crystal_description, _exptl_crystal_colour, _exptl_crystal_size_max, "
        "_exptl_crystal_size_mid, _exptl_crystal_size_min and _chemical_formula_sum (there is no struct.cif yet"}},
      {"no colour",
       "_exptl_crystal_colour",
       {},
       {},
       {"lacks the crystal's colour, and nobody can type it in here: give it in ",
        "struct.cif as _exptl_crystal_colour. "}},
      {"no morphology",
       "_exptl_crystal_description",
       {},
       {},
       {"lacks the crystal's morphology, and nobody can type it in here: give it in ",
        "struct.cif as _exptl_crystal_description. "}},
      {"a negative size",
       "",
       "_exptl_crystal_size_max            0.30",
       "_exptl_crystal_size_max            -0.2",
       {" --->>> The crystal-data sheet says: The item _exptl_crystal_size_max of struct.cif (line 10) gives the "
        "crystal size -0.2, which is impossible: a crystal's size is a length above 0 mm. Then start AUTO-START "
        "again, or where a screen shows the sheet"}},
      {"a size with its unit",
       "",
       "_exptl_crystal_size_min            0.10",
       "_exptl_crystal_size_min            0.2mm",
       {" --->>> The crystal-data sheet says: The item _exptl_crystal_size_min of struct.cif (line 12) gives the "
        "crystal size 0.2mm, which is not a number: a CIF gives the size in mm as a number alone, without its "
        "unit. "}},
      {"a size of 1e9 mm",
       "",
       "_exptl_crystal_size_max            0.30",
       "_exptl_crystal_size_max            1e9",
       {" --->>> The crystal-data sheet says: The item _exptl_crystal_size_max of struct.cif (line 10) gives the "
        "crystal size 1e9, which is impossible: no crystal measured on a single-crystal diffractometer is larger "
        "than 10 mm (a size is given in mm: 0.3, not 300). Then start AUTO-START again"}},
      // A formula that cannot be read, in sentences with its item, file and line, no layout codes.
      {"a formula that cannot be read",
       "",
       "'C12 H22 O11'",
       "'C12H22O11 2H2O'",
       {" --->>> The crystal-data sheet says: Syntax error in formula: C12H22O11 2H2O, the item _chemical_formula_sum "
        "of struct.cif (line 7) The part \"2H2O\" cannot be read: a number before an element counts nothing there; "
        "a hydrate is written C12H22O11 . 0.5 H2O. Leave a space between element fields and NO space between "
        "element and index. "
        "Special symbols Me Et Pp Bu Ph Cy and Cp are also acceptable: examples Cp3 Co3 (C O)2 or Mo (C O)3 (P (C "
        "H3)3)3 or Co (P Me3)4. Then start AUTO-START again"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(root_ / "sucrose");
    const fs::path folder = sucrose();
    std::string cif = read_file(folder / "struct.cif");
    if (!k.drop) {
      fs::remove(folder / "struct.cif");
    } else if (*k.drop) {
      const std::size_t at = cif.find(k.drop);
      cif.erase(at, cif.find('\n', at) + 1 - at);
      write(folder / "struct.cif", cif);
    } else {
      const std::size_t at = cif.find(k.from);
      ASSERT_NE(at, std::string::npos);
      cif.replace(at, k.from.size(), k.to);
      write(folder / "struct.cif", cif);
    }
    const std::string ins = read_file(folder / "sucrose.ins"), hkl = read_file(folder / "sucrose.hkl");
    EXPECT_EQ(autostart(folder), 1) << output_;
    EXPECT_LT(seconds_, 60);
    for (const std::string& words : k.words) EXPECT_TRUE(said(words)) << words << "\n" << output_;
    EXPECT_FALSE(said("Please give")) << output_;
    EXPECT_FALSE(said("%nl") || said("%2nl")) << output_;  // no layout code of a box in a line of the run
    EXPECT_EQ(read_file(folder / "sucrose.ins"), ins);
    EXPECT_EQ(read_file(folder / "sucrose.hkl"), hkl);
    if (k.drop) {
      EXPECT_EQ(read_file(folder / "struct.cif"), cif);
    }
  }
}

// Sucrose given in a C-centred cell: the lattice step reads the reflections and suggests C, LePage takes it
// and finds the primitive monoclinic cell of half the volume, whose structure is then solved whole.
TEST_F(AutostartUnseen, SucroseGivenInACCentredCellIsSolvedInItsPrimitiveCell) {
  const fs::path folder = centred_sucrose();
  EXPECT_NEAR(volume(cell_card(read_file(folder / "sucrose.ins"))), 2 * a * b * c * std::sin(beta * degrees), 0.5);
  EXPECT_EQ(autostart(folder), 0) << output_;
  EXPECT_TRUE(said(" --->>> Suggested lattice type is C")) << output_;
  EXPECT_TRUE(said("driver: answered \"Alternative Symmetry\" with Transform to this cell")) << output_;
  // a b c sin(beta) = 704.3 A^3.
  const std::string ins = read_file(folder / "sucrose.ins");
  EXPECT_NEAR(volume(cell_card(ins)), a * b * c * std::sin(beta * degrees), 0.5) << ins;
  EXPECT_TRUE(std::regex_search(ins, std::regex(R"(\nUNIT +24 +44 +22\n)"))) << ins;
  const std::string log = read_file(folder / "orvex.log");
  EXPECT_NE(log.find(": 23 of 23 atoms found"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(folder / "lepage.undo"));
}

// LePage rewrote the reflections for the primitive cell; the crystal-data sheet is cancelled, so the new
// instruction file never comes: the reflections go back to the cell of the instruction file, the copy made
// for the new cell with them, and the run says so. Three such runs leave the project's files as they were,
// with no numbered copies piling up.
TEST_F(AutostartUnseen, ACancelAfterLePageLeavesTheFilesInOneCell) {
  const fs::path folder = centred_sucrose();
  const std::string ins = read_file(folder / "sucrose.ins"), hkl = read_file(folder / "sucrose.hkl");
  write(root_ / "cancel.driver",
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n"
        "answer \"Alternative Symmetry\" \"&Transform to this cell\"\n"
        "menu Model > PRELIM > AUTO-START\n"
        "wait \"Structure Data for *\" 300000\n"
        "close\n"
        "wait-idle 600000 60000\n"
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n"
        "close\n"
        "press &Yes\n");
  std::vector<std::string> files_after_first;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(autostart(folder, root_ / "cancel.driver"), 1) << output_;
    EXPECT_LT(seconds_, 60);
    EXPECT_TRUE(said(" Transforming cell and reflection data ....")) << output_;
    EXPECT_TRUE(
        said(" --->>> sucrose.hkl is put back as it was before the new cell (from sucrose001.hkl, the copy "
             "made for the new cell)"))
        << output_;
    EXPECT_EQ(read_file(folder / "sucrose.ins"), ins);
    EXPECT_EQ(read_file(folder / "sucrose.hkl"), hkl);
    EXPECT_FALSE(fs::exists(folder / "lepage.undo"));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.ends_with(".hkl"); }), 1)
        << "the folder holds only the project's reflection file";
    if (run == 1) files_after_first = files;
    EXPECT_EQ(files, files_after_first);
  }
}

}  // namespace
