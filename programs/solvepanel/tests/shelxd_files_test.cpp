// shelxd.ins from the published sucrose model (its .res as the project file) checked card by card
// against the published CIF read with gemmi; the cards of each starting model, the suggested peak
// counts worked out by hand, and the runs that cannot be described leaving no file.
#include "solvepanel/shelxd_files.hpp"

#include <gemmi/symmetry.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "orvex_test/cif_block.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace solvepanel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string keyword(const std::string& line) { return line.substr(0, std::min<std::size_t>(4, line.size())); }

std::string xtalmath_trim_right(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class ShelxdFiles : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_.path() / name) << text; }
  // The project "abc" read, then shelxd.ins written; its lines, or none.
  std::vector<std::string> run(const std::function<void(SxdSettings&)>& choose = {}) {
    settings_.project_id = "abc";
    SXD_INIT(settings_, model_);
    SXD_READINS(1, settings_, model_, folder_.path());
    if (choose) choose(settings_);
    if (!SXD_WRITEINS(settings_, model_, folder_.path())) return {};
    return lines_of(folder_.path() / "shelxd.ins");
  }
  std::string card(const std::vector<std::string>& lines, std::string_view key) {
    for (const auto& l : lines)
      if (keyword(l) == key) return l;
    return "(no " + std::string(key) + " card)";
  }
  orvex_test::TempFolder folder_;
  SxdSettings settings_;
  SxdModel model_;
};

const char* small_project =
    "TITL abc in P2(1)/c\nCELL 0.71073 10 11 12 90 100 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\nLATT 1\n"
    "SYMM -X, 0.5+Y, 0.5-Z\nSFAC C H N O\nUNIT 40 48 8 4\nREM C1 1 0.1 0.1 0.1\nREMARKABLE 1 0.5 0.5 0.5 11 0.05\n"
    "END  1 0.1 0.1 0.1\nC1 1 0.12345 0.2 0.3 11 0.01 0.02 0.03 0 0 0 =\n 0 0 0\n"
    "N1 3 -0.5 0.25 1.0 11 0.05\nHKLF 5\nO9 4 0.9 0.9 0.9 11 0.05\n";

TEST_F(ShelxdFiles, SucroseExpansionCardsAgreeWithThePublishedStructure) {
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_.path() / "abc.ins");
  const std::vector<std::string> lines = run();
  ASSERT_FALSE(lines.empty());

  const orvex_test::CifBlock cif = orvex_test::read_cif_file(orvex_test::structure_file("sucrose", "cif")).at(0);
  const auto number = [&](const char* tag) { return orvex_test::cif_number(*cif.value(tag)); };

  // The header cards in their order, then the expansion's cards.
  std::vector<std::string> keys;
  for (const auto& l : lines) keys.push_back(keyword(l));
  std::vector<std::string> expected = {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT"};
  const auto plop = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return keyword(l) == "PLOP"; });
  ASSERT_NE(plop, lines.end());
  const std::size_t atoms = static_cast<std::size_t>(plop - lines.begin()) - 7;
  for (std::size_t i = 7; i < 7 + atoms; ++i) expected.push_back(lines[i].substr(0, 4));
  for (const char* k : {"PLOP", "PREJ", "HKLF", "END"}) expected.push_back(k);
  EXPECT_EQ(keys, expected);

  const auto cell = words(card(lines, "CELL"));
  ASSERT_EQ(cell.size(), 8u);
  const char* cell_tags[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                             "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(std::stod(cell[static_cast<std::size_t>(i) + 2]), number(cell_tags[i]), 5e-4) << cell_tags[i];
  EXPECT_NEAR(std::stod(words(card(lines, "ZERR"))[1]), number("_cell_formula_units_Z"), 1e-9);

  // LATT -1 and the one SYMM card make the group of the CIF's Hall symbol.
  const gemmi::GroupOps ops =
      gemmi::symops_from_hall(orvex_test::cif_text(*cif.value("_space_group_name_Hall")).c_str());
  EXPECT_EQ(words(card(lines, "LATT"))[1], ops.is_centrosymmetric() ? "1" : "-1");
  const gemmi::Op symm = gemmi::parse_triplet("-X,1/2+Y,-Z");
  EXPECT_EQ(card(lines, "SYMM").substr(0, 20), "SYMM -X, 1/2+Y, -Z  ");
  EXPECT_NE(std::find(ops.sym_ops.begin(), ops.sym_ops.end(), symm), ops.sym_ops.end());
  EXPECT_EQ(ops.sym_ops.size(), 2u);

  // Peak counts from the published formula: (12 C + 11 O) x Z over Z non-hydrogen atoms per molecule.
  const std::string formula = orvex_test::cif_text(*cif.value("_chemical_formula_sum"));
  EXPECT_EQ(formula, "C12 H22 O11");
  const double z = number("_cell_formula_units_Z");
  const int per_molecule = 12 + 11;
  const long plop1 = std::lround(per_molecule * z / z);
  EXPECT_EQ(words(card(lines, "PLOP")),
            (std::vector<std::string>{"PLOP", std::to_string(plop1), std::to_string(std::lround(1.5 * plop1))}));
  EXPECT_EQ(settings_.FIND_na, std::lround(0.8 * plop1));
  EXPECT_EQ(card(lines, "PREJ"), "PREJ       3 -0.01     1");
  EXPECT_EQ(card(lines, "HKLF"), "HKLF  4");

  // Every atom of the CIF, with its SFAC number and coordinates to the four decimals of the line.
  std::map<std::string, std::array<double, 3>> published;
  std::map<std::string, std::string> type;
  const auto sites = cif.loop(
      {"_atom_site_label", "_atom_site_type_symbol", "_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"});
  ASSERT_TRUE(sites.has_value());
  for (const std::vector<std::string>& row : *sites) {
    published[orvex_test::cif_text(row[0])] = {orvex_test::cif_number(row[2]), orvex_test::cif_number(row[3]),
                                               orvex_test::cif_number(row[4])};
    type[orvex_test::cif_text(row[0])] = orvex_test::cif_text(row[1]);
  }
  EXPECT_EQ(atoms, published.size());
  const std::map<std::string, int> sfac = {{"C", 1}, {"H", 2}, {"O", 3}};
  for (std::size_t i = 7; i < 7 + atoms; ++i) {
    const std::string& l = lines[i];
    const std::string name = words(l.substr(0, 8))[0];
    ASSERT_TRUE(published.count(name)) << l;
    EXPECT_EQ(std::stoi(l.substr(8, 2)), sfac.at(type[name])) << l;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(std::stod(l.substr(10 + 9 * static_cast<std::size_t>(k), 9)),
                  published[name][static_cast<std::size_t>(k)], 6e-5)
          << l;
    EXPECT_EQ(l.size(), 80u);
  }
}

TEST_F(ShelxdFiles, ProjectFileReading) {
  write("abc.ins", small_project);
  const std::vector<std::string> lines = run();
  // Z = 4, UNIT 40 48 8 4 over C H N O: 52 non-hydrogen atoms, 13 and 20 peaks, FIND 10.
  EXPECT_EQ(model_.non_hydrogen_total, 52);
  EXPECT_EQ(settings_.plop_text.substr(0, 12), "   13   20  ");
  EXPECT_EQ(settings_.FIND_na, 10);
  EXPECT_EQ(model_.elements, (std::vector<std::string>{"C ", "H ", "N ", "O "}));
  // REMARKABLE is an atom (not a remark) whose name keeps its last eight characters, C1's continuation
  // is no card, nothing after HKLF is read.
  ASSERT_EQ(model_.atoms.size(), 3u);
  EXPECT_EQ(model_.atoms[0].substr(0, 37), "MARKABLE 1   0.5000   0.5000   0.5000");
  EXPECT_EQ(model_.atoms[1].substr(0, 37), "C1       1   0.1235   0.2000   0.3000");
  EXPECT_EQ(model_.atoms[2].substr(0, 37), "N1       3  -0.5000   0.2500   1.0000");
  EXPECT_EQ(card(lines, "HKLF"), "HKLF  4");
  EXPECT_EQ(card(lines, "TITL"), std::string("TITL abc in P2(1)/c").append(61, ' '));
}

// The project's HKLF card stands as given in shelxd.ins (its scale and index matrix say how the reflections
// are read), and cell contents of more types than one card holds go on on the UNIT cards after it, as the
// crystal data write them: every count reaches the peak counts. 16 types, Z = 2: 2 x 16 - 2 (H) = 30 atoms.
TEST_F(ShelxdFiles, TheHklfCardAndUnitCardsAsTheProjectGivesThem) {
  write("abc.ins",
        "TITL abc\nCELL 0.71073 10 11 12 90 100 90\nZERR 2 0.001 0.001 0.001 0 0.01 0\nLATT 1\n"
        "SFAC  C    H    N    O    F    B    Mg   Al   Si   P    S    Cl   K    Ca\nSFAC  Ti   V\n"
        "UNIT  2    2    2    2    2    2    2    2    2    2    2    2    2    2\nUNIT  2    2\nC1 1 0.1 0.2 0.3 11 "
        "0.05\n"
        "HKLF 4 1 0 1 0 1 0 0 0 0 1\n");
  const std::vector<std::string> lines = run();
  EXPECT_EQ(model_.non_hydrogen_total, 30);
  EXPECT_EQ(settings_.plop[0], 15);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return keyword(l) == "UNIT"; }), 2);
  EXPECT_EQ(card(lines, "HKLF"), "HKLF 4 1 0 1 0 1 0 0 0 0 1");
}

// Cards continued over three lines and more are read whole and written whole: every element of the SFAC
// card and every count of the UNIT card reach the peak counts (worked out by hand), and shelxd.ins repeats
// the cards line for line. A line that begins in column 1 after the first continuation line is a card of
// its own.
TEST_F(ShelxdFiles, CardsContinuedOverThreeLines) {
  struct Case {
    const char* what;
    std::string cards;  // between LATT and HKLF
    std::string hklf;
    std::vector<std::string> elements;
    int non_hydrogen, first_plop, find, atoms;
    std::vector<std::string> written;  // from SFAC up to the card after UNIT
  };
  const std::string atom = "C1 1 0.1 0.2 0.3 11 0.05\n";
  const Case cases[] = {
      {"UNIT over three lines",
       "SFAC C H O\nUNIT 24 =\n 44 =\n 22\n" + atom,
       "HKLF 4 1",
       {"C ", "H ", "O "},
       46,
       46,
       37,
       1,
       {"SFAC C H O", "UNIT 24 =", " 44 =", " 22"}},
      {"SFAC and UNIT over three lines, HKLF with its matrix over three",
       "SFAC C =\n H N =\n\tO S\nUNIT 24 44 =\n 8 =\n 4 2\n" + atom,
       "HKLF 4 1 =\n 0 1 0 1 0 =\n 0 0 0 1",
       {"C ", "H ", "N ", "O ", "S "},
       38,
       38,
       30,
       1,
       {"SFAC C =", " H N =", "\tO S", "UNIT 24 44 =", " 8 =", " 4 2"}},
      {"a card of its own after the first continuation line",
       "SFAC C H =\nO =\nC2 1 0.5 0.5 0.5 11 0.05\nUNIT 10 20 =\n 30\n" + atom,
       "HKLF 4 1",
       {"C ", "H ", "O "},
       40,
       40,
       32,
       2,
       {"SFAC C H =", "O =", "UNIT 10 20 =", " 30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("abc.ins", "TITL abc\nCELL 0.71073 10 11 12 90 100 90\nZERR 1 0.001 0.001 0.001 0 0.01 0\nLATT 1\n" +
                         c.cards + c.hklf + "\n");
    const std::vector<std::string> lines = run();
    EXPECT_EQ(model_.elements, c.elements);
    EXPECT_EQ(model_.non_hydrogen_total, c.non_hydrogen);
    EXPECT_EQ(settings_.plop[0], c.first_plop);
    EXPECT_EQ(settings_.FIND_na, c.find);
    EXPECT_EQ(model_.atoms.size(), static_cast<std::size_t>(c.atoms));
    ASSERT_FALSE(lines.empty());
    const auto sfac =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return keyword(l) == "SFAC"; });
    ASSERT_GE(static_cast<std::size_t>(lines.end() - sfac), c.written.size());
    for (std::size_t i = 0; i < c.written.size(); ++i)
      EXPECT_EQ(xtalmath_trim_right(*(sfac + static_cast<std::ptrdiff_t>(i))), c.written[i]);
    // The HKLF card stands whole before END.
    const std::vector<std::string> hklf = split(c.hklf);
    ASSERT_GE(lines.size(), hklf.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 1 - static_cast<std::ptrdiff_t>(hklf.size()), lines.end() - 1),
              hklf);
  }
}

// The header cards continued over two and three lines are read whole (the cell from every line, Z from the
// ZERR card's continuation line, so the peak counts worked out by hand) and written whole, line for line. A
// number that does not read on the CELL card's last line is named at the card's first line.
TEST_F(ShelxdFiles, HeaderCardsContinuedOverTwoAndThreeLines) {
  struct Case {
    const char* what;
    std::string header;  // between TITL and SFAC
    int first_plop, find;
    const char* problem;
  };
  const Case cases[] = {
      {"each over two lines",
       "CELL 0.71073 10 11 12 =\n 90 100 90\nZERR =\n 4 0.001 0.001 0.001 0 0.01 0\nLATT =\n 1\n"
       "SYMM -X, 0.5+Y, =\n 0.5-Z\n",
       13, 10, ""},
      {"each over three lines",
       "CELL 0.71073 10 =\n 11 12 =\n 90 100 90\nZERR 2 =\n 0.001 0.001 0.001 =\n 0 0.01 0\nLATT =\n 1 =\n\t \n"
       "SYMM -X, =\n 0.5+Y, =\n 0.5-Z\nSYMM X, =\n -Y, =\n Z\n",
       26, 21, ""},
      {"a CELL number on the card's last line that does not read",
       "CELL 0.71073 10 =\n 11 12 =\n 90 x 90\nZERR 4 0.001 0.001 0.001 0 0.01 0\n", 13, 10,
       "abc.ins, line 2: the CELL card cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // C H N O, UNIT 40 48 8 4: 52 atoms besides hydrogen.
    write("abc.ins", "TITL abc\n" + c.header + "SFAC C H N O\nUNIT 40 48 8 4\nC1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\n");
    settings_.project_id = "abc";
    SXD_INIT(settings_, model_);
    std::string problem;
    SXD_READINS(1, settings_, model_, folder_.path(), &problem);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(settings_.plop[0], c.first_plop);
    EXPECT_EQ(settings_.FIND_na, c.find);
    ASSERT_TRUE(SXD_WRITEINS(settings_, model_, folder_.path()));
    const std::vector<std::string> lines = lines_of(folder_.path() / "shelxd.ins");
    const std::vector<std::string> given = split(c.header);
    ASSERT_GE(lines.size(), given.size() + 2);
    EXPECT_EQ(keyword(lines[0]), "TITL");
    for (std::size_t i = 0; i < given.size(); ++i) {
      EXPECT_EQ(lines[i + 1].size(), 80u);
      EXPECT_EQ(xtalmath_trim_right(lines[i + 1]), xtalmath_trim_right(given[i]));
    }
    EXPECT_EQ(keyword(lines[given.size() + 1]), "SFAC");
  }
}

TEST_F(ShelxdFiles, ElementSymbolsOfShortAndLongSfacCards) {
  write("abc.ins",
        "SFAC C h Cl\nSFAC $SE 1 2 3 4 5 6 7 8 =\n 1 2 3\nSFAC O1 2 =\n 3\nZERR 1\nUNIT 1 2 3 4 5\nHKLF 3\n");
  run();
  EXPECT_EQ(model_.elements, (std::vector<std::string>{"C ", "h ", "Cl", "SE", "O "}));
  EXPECT_EQ(model_.sfac.size(), 5u);
  // "h" is not "H ": every UNIT number counts.
  EXPECT_EQ(model_.non_hydrogen_total, 15);
  EXPECT_EQ(settings_.hklf, 3);
}

TEST_F(ShelxdFiles, CardsOfEachStartingModel) {
  write("abc.ins", small_project);
  write("atoms.pdb", "HEADER x\natom      1  C1  MOL     1       1.000   2.000   3.000\nHETATM    2  O1\nEND\n");
  struct Case {
    const char* what;
    std::function<void(SxdSettings&)> choose;
    std::vector<std::string> cards;  // after UNIT, up to HKLF
  };
  const Case cases[] = {
      {"Patterson after its radio button",
       [](SxdSettings& s) {
         s.starting_model = {0, 1, 0, 0};
         s.MIND_mdis = 1.6;
         s.NTPR = 50;
         s.SHEL_dmin = 0.8;
       },
       {"SHEL    999.99    0.80", "NTRY      20", "PATS     100   100     5", "PSMF      4.00    0.34",
        "FIND      10    20", "PLOP      13    20", "MIND      1.60    2.20"}},
      {"Patterson, random vectors, super-sharp, PATFOM, both FIND options",
       [](SxdSettings& s) {
         s.starting_model = {0, 1, 0, 0};
         s.pats_search = {0, 1};
         s.super_sharp = s.calculated_patfom = s.skip_top_peak = s.random_omit_weeding = 1;
         s.p1_expansion = 1;
       },
       {"TRIC", "NTRY      20", "PATS     -1.95   100     5", "PSMF     -4.00    0.34", "FIND      10    20",
        "SKIP      0.50", "WEED      0.30", "PLOP      13    20", "MIND     -1.00    2.20"}},
      {"random with a twin",
       [](SxdSettings& s) {
         s.starting_model = {0, 0, 0, 1};
         s.NTPR = 50;
         s.twin = {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};
       },
       {"NTRY      20", "FIND      10    20", "PLOP      13    20", "MIND      1.00    2.20", "NTPR      50",
        "TWIN     0   1   0   1   0   0   0   0  -1", "BASF      0.50"}},
      {"rigid group",
       [](SxdSettings& s) {
         s.starting_model = {0, 0, 1, 0};
         s.grop_search = {0, 1};
         s.GROP_Egr = 1.5;
       },
       {"NTRY      20", "GROP     -1.50   -99    99  9999", "FIND      10    20", "PLOP      13    20",
        "MIND      1.00    2.20", std::string("ATOM      1  C1  MOL     1       1.000   2.000   3.000").append(26, ' '),
        std::string("HETATM    2  O1").append(65, ' ')}},
      {"expansion with KEEP, FRES and an edited PLOP text",
       [](SxdSettings& s) {
         s.KEEP_nh = 5;
         s.FRES_res = 2.5;
         s.plop_text = std::string("20,30 40").append(72, ' ');
       },
       {"MARKABLE 1   0.5000   0.5000   0.5000", "C1       1   0.1235   0.2000   0.3000",
        "N1       3  -0.5000   0.2500   1.0000", "PLOP      20    30    40", "KEEP       5", "PREJ       3 -0.01     1",
        "FRES      2.50"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = run(c.choose);
    ASSERT_FALSE(lines.empty()) << c.what;
    auto from = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return keyword(l) == "UNIT"; });
    auto to = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return keyword(l) == "HKLF"; });
    ASSERT_TRUE(from != lines.end() && to != lines.end()) << c.what;
    std::vector<std::string> got(from + 1, to);
    for (auto& l : got)
      if (l.size() == 80) l = l.substr(0, l.find_last_not_of(' ') + 1);
    auto want = c.cards;
    for (auto& l : want) l = l.substr(0, l.find_last_not_of(' ') + 1);
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(lines.back(), "END") << c.what;
  }
}

TEST_F(ShelxdFiles, RunsThatCannotBeDescribedLeaveNoFile) {
  struct Case {
    const char* what;
    const char* project;
    std::function<void(SxdSettings&)> choose;
  };
  const Case cases[] = {
      {"expansion without atoms", "TITL x\nZERR 1\nUNIT 10\nHKLF 4\n", {}},
      {"expansion from a coordinate file without atoms", small_project,
       [](SxdSettings& s) { s.shelx_coordinate_file = SxdSettings::padded_name("missing.res"); }},
      {"random without a UNIT card", "TITL x\nC1 1 0.1 0.2 0.3\nHKLF 4\n",
       [](SxdSettings& s) {
         s.starting_model = {0, 0, 0, 1};
       }},
      {"rigid group without the PDB file", small_project,
       [](SxdSettings& s) {
         s.starting_model = {0, 0, 1, 0};
         s.pdb_coordinate_file = SxdSettings::padded_name("none.pdb");
       }},
  };
  for (const Case& c : cases) {
    write("abc.ins", c.project);
    write("shelxd.ins", "an earlier run\n");
    EXPECT_TRUE(run(c.choose).empty()) << c.what;
    EXPECT_FALSE(fs::exists(folder_.path() / "shelxd.ins")) << c.what;
  }
}

TEST_F(ShelxdFiles, AFileThatCannotBeWrittenGivesTheSystemsReason) {
  write("abc.ins", small_project);
  fs::create_directory(folder_.path() / "shelxd.ins");  // in the way of the file, as a full disk would be
  settings_.project_id = "abc";
  SXD_INIT(settings_, model_);
  SXD_READINS(1, settings_, model_, folder_.path());
  std::string why;
  EXPECT_FALSE(SXD_WRITEINS(settings_, model_, folder_.path(), &why));
  EXPECT_NE(why.find(std::strerror(EISDIR)), std::string::npos) << why;
  EXPECT_NE(why.find("shelxd.ins"), std::string::npos) << why;
}

TEST_F(ShelxdFiles, CoordinateFileAtomsReplaceThoseOfTheProject) {
  write("abc.ins", small_project);
  write("frag.res", "TITL frag\nUNIT 40 48 8 4\nS1 5 0.1 0.2 0.3 11 0.05 =\n  0.1 0.2\n");
  const auto lines = run([](SxdSettings& s) { s.shelx_coordinate_file = SxdSettings::padded_name("frag.res"); });
  ASSERT_EQ(model_.atoms.size(), 2u);
  // A card of the coordinate file with five fields and an integer second field is an atom, whatever it is.
  EXPECT_EQ(model_.atoms[0].substr(0, 37), "UNIT    40  48.0000   8.0000   4.0000");
  EXPECT_EQ(model_.atoms[1].substr(0, 37), "S1       5   0.1000   0.2000   0.3000");
}

// A project file that gives SHELXD no cell is named, with the line of a card whose numbers do not read; a
// sound file, and a project without an instruction file (the defaults), say nothing.
TEST_F(ShelxdFiles, AProjectFileWithoutACellIsNamed) {
  struct Case {
    const char* what;
    std::string ins;  // empty: no file
    const char* said;
  };
  const Case cases[] = {
      {"sound", small_project, ""},
      {"no file", "", ""},
      {"no CELL card", "TITL abc\nSFAC C\nUNIT 4\nHKLF 4\n", "No CELL card in abc.ins"},
      {"random bytes", std::string("\x01\xff\x7f\n\x80\x02 \x10ZERR\n\x93\x04", 15), "No CELL card in abc.ins"},
      {"a CELL card that does not read", "TITL abc\nCELL 0.71073 10 eleven 12 90 100 90\nHKLF 4\n",
       "abc.ins, line 2: the CELL card cannot be read"},
      {"a CELL card that ends early", "TITL abc\nSFAC C\nCELL 0.71073 10 11\nHKLF 4\n",
       "abc.ins, line 3: the CELL card cannot be read"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_.path() / "abc.ins");
    if (!c.ins.empty()) write("abc.ins", c.ins);
    settings_.project_id = "abc";
    SXD_INIT(settings_, model_);
    std::string problem;
    SXD_READINS(1, settings_, model_, folder_.path(), &problem);
    EXPECT_EQ(problem, c.said);
  }
}

TEST_F(ShelxdFiles, OptionTwoRemovesAnOldRun) {
  write("shelxd.ins", "old\n");
  SXD_READINS(2, settings_, model_, folder_.path());
  EXPECT_FALSE(fs::exists(folder_.path() / "shelxd.ins"));
  SXD_READINS(2, settings_, model_, folder_.path());  // nothing to remove
}

}  // namespace
}  // namespace solvepanel
