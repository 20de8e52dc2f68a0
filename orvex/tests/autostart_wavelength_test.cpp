// The main job and Solve > SHELXS-97 on the instruction files the suite writes, as a user runs them:
// orvex32 headless with a driver script on a copy of a published structure. At a wavelength off the Cu, Mo
// and Ag lines (the CELL card gives it) the instruction file holds DISP cards between SFAC and UNIT; from
// a CIF of many scattering types the CIF conversion goes on on further SFAC cards. The solver reads them, and the
// structure is found as at the tube lines (the result's atoms against the published ones, by the tests'
// own matcher).
#include "autostart_wavelength_fixture.hpp"

namespace {

using namespace orvex32_test;

using AutostartWavelength = AutostartProjects;

// Sucrose at 0.70 A: the crystal data write DISP for C and O (not H) between SFAC and UNIT; the result file
// keeps the cell at that wavelength, P 21's cards and the DISP cards, and names the 23 published atoms.
TEST_F(AutostartWavelength, SucroseAtASynchrotronWavelengthIsSolved) {
  const fs::path folder = published("sucrose", "0.70000");
  ASSERT_EQ(run_script(folder, "sucrose"), 0) << output_;
  const std::string ins = read_file(folder / "sucrose.ins");
  const std::size_t sfac = ins.find("\nSFAC"), disp_c = ins.find("\nDISP  C "), disp_o = ins.find("\nDISP  O "),
                    unit = ins.find("\nUNIT");
  ASSERT_NE(disp_c, std::string::npos) << ins;
  ASSERT_NE(disp_o, std::string::npos) << ins;
  EXPECT_LT(sfac, disp_c);
  EXPECT_LT(disp_o, unit);
  EXPECT_EQ(ins.find("\nDISP  H"), std::string::npos) << ins;

  const fs::path res = folder / "sucrose.res";
  const std::string text = read_file(res);
  EXPECT_NE(text.find("\nCELL   0.70000   7.7160   8.6638  10.8118  90.000 102.982  90.000"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nLATT  -1"), std::string::npos) << text;
  EXPECT_NE(text.find("\nSYMM  -X,1/2+Y,-Z"), std::string::npos) << text;
  EXPECT_NE(text.find("\nDISP  C "), std::string::npos) << text;

  const ResultLine line = result_line(read_file(folder / "orvex.log"));
  EXPECT_EQ(line.line.substr(line.line.size() - std::string("23 of 23 atoms found").size()), "23 of 23 atoms found")
      << line.line;
  const orvex::match_test::Structure truth = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  const std::vector<NamedSite> sites = named_sites(res);
  EXPECT_EQ(static_cast<int>(sites.size()), line.found);
  EXPECT_EQ(sites_on_true_atoms(truth, sites), 23);
}

// Solve > SHELXS-97 on a project whose instruction file the crystal data wrote at 0.7749 A: the panel
// copies the DISP cards where they stand, and the solver run from the menu finds the structure.
TEST_F(AutostartWavelength, SolveShelxs97FromTheMenuAtASynchrotronWavelength) {
  const fs::path folder = root_ / "menu";
  fs::create_directories(folder);
  // As the crystal-data step writes it (f', f'' and mu of C and O at 0.7749 A).
  write(
      folder / "sucrose.ins",
      "TITL  sucrose in P21\nCELL   0.77490   7.7160   8.6638  10.8118  90.000 102.982  90.000\n"
      "ZERR     2       0.0027   0.0024   0.0037   0.000   0.009   0.000\nLATT  -1\nSYMM  -X,1/2+Y,-Z\n"
      "SFAC  C    H    O\nDISP  C      0.00399     0.00196       13.87\nDISP  O      0.01328     0.00733       40.87\n"
      "UNIT  24   44   22\nTEMP  -173\nSIZE  0.30 0.20 0.10\nTREF  50\nHKLF  4\nEND\n");
  fs::copy_file(orvex_test::structure_file("sucrose", "hkl"), folder / "sucrose.hkl");
  write(root_ / "menu.driver",
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\nmenu Solve > SHELXS-97\n"
        "wait \"SHELXS-97 Control Panel\"\npress &OK\nwait-idle 600000 60000\n"
        "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\nclose\npress &Yes\n");
  ASSERT_EQ(run_script(folder, "sucrose", root_ / "menu.driver"), 0) << output_;
  const std::string shelxs = read_file(folder / "shelxs.ins");
  const std::size_t sfac = shelxs.find("SFAC  C    H    O"), disp = shelxs.find("DISP  C      0.00399"),
                    unit = shelxs.find("UNIT  24   44   22");
  ASSERT_NE(disp, std::string::npos) << shelxs;
  EXPECT_LT(sfac, disp);
  EXPECT_LT(disp, unit);
  EXPECT_EQ(read_file(folder / "shelxs.lst").find(" ** "), std::string::npos);
  EXPECT_NE(read_file(folder / "orvex.log").find("best is code"), std::string::npos);
  const orvex::match_test::Structure truth = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  const std::vector<NamedSite> sites = named_sites(folder / "sucrose.res");
  EXPECT_GE(sites_on_true_atoms(truth, sites), 22) << read_file(folder / "sucrose.res");
}

// Model > IMPORT Model > CIF File on sucrose's published CIF whose atom types are a table of fifteen (the
// crystal's C, H and O, and twelve it holds none of, as a table kept for a series of compounds gives them):
// the conversion goes on on a second SFAC card past 80 columns, and Solve > SHELXS-97 on the instruction file
// it wrote reads the cards whole and finds the structure.
TEST_F(AutostartWavelength, SolveShelxs97FromTheMenuOnAnInstructionFileOfTheCifConversion) {
  const fs::path folder = root_ / "cif";
  fs::create_directories(folder);
  const std::string cif = read_file(orvex_test::structure_file("sucrose", "cif"));
  const std::size_t types = cif.find("loop_\n _atom_type_symbol"), after = cif.find("_space_group_crystal_system");
  ASSERT_NE(types, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  std::string table = "loop_\n _atom_type_symbol\n _atom_type_number_in_cell\n 'C' 24\n 'H' 44\n 'O' 22\n";
  for (const char* element : {"N", "S", "Cl", "Br", "P", "F", "Si", "B", "I", "Na", "K", "Se"})
    table += std::string(" '") + element + "' 0\n";
  write(folder / "sucrose15.cif", cif.substr(0, types) + table + " \n" + cif.substr(after));
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder / "sucrose.ins");
  fs::copy_file(orvex_test::structure_file("sucrose", "hkl"), folder / "sucrose.hkl");
  const std::string main_window = "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";
  const std::string quit = main_window + "close\npress &Yes\n";
  write(root_ / "import.driver", main_window + "menu Model > IMPORT Model > CIF File\nwait \"Input File Name\"\n" +
                                     "type text 1 " + (folder / "sucrose15.cif").string() +
                                     "\npress &OK\nwait \"Select Data Block(s) to Process\"\npress &OK\n"
                                     "wait \"CIF Import : Data Block*\"\npress &OK\nwait-idle 60000\n" +
                                     quit);
  ASSERT_EQ(run_script(folder, "sucrose", root_ / "import.driver"), 0) << output_;
  const std::string ins = read_file(folder / "import01.ins");
  const std::size_t sfac = ins.find("\nSFAC"), end = ins.find('\n', sfac + 1);
  ASSERT_NE(sfac, std::string::npos) << ins;
  // The card ends within 80 columns and goes on on a second SFAC card that names the fifteenth type, as the
  // crystal data write it and every reader of the suite reads it.
  EXPECT_LE(end - sfac - 1, 80u) << ins;
  const std::string next = ins.substr(end + 1, ins.find('\n', end + 1) - end - 1);
  EXPECT_EQ(next.substr(0, 4), "SFAC") << ins;
  EXPECT_LE(next.size(), 80u) << ins;
  EXPECT_NE(next.find("Se"), std::string::npos) << ins;

  fs::copy_file(orvex_test::structure_file("sucrose", "hkl"), folder / "import01.hkl");
  write(root_ / "solve.driver", main_window +
                                    "menu Solve > SHELXS-97\nwait \"SHELXS-97 Control Panel\"\npress &OK\n"
                                    "wait-idle 600000 60000\n" +
                                    quit);
  ASSERT_EQ(run_script(folder, "import01", root_ / "solve.driver"), 0) << output_;
  const std::string listing = read_file(folder / "shelxs.lst");
  EXPECT_EQ(listing.find(" ** "), std::string::npos) << listing.substr(0, 3000);
  EXPECT_NE(listing.find("\n SFAC     Se\n"), std::string::npos) << listing.substr(0, 3000);
  const orvex::match_test::Structure truth = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  const std::vector<NamedSite> sites = named_sites(folder / "import01.res");
  EXPECT_EQ(sites_on_true_atoms(truth, sites), 23) << read_file(folder / "import01.res");
}

}  // namespace
