// The suite's cards as a user meets them, orvex32 headless with a driver script on copies of the published
// structures: the crystal data keep the user's CELL, ZERR and HKLF cards and write SFAC and UNIT within 80
// columns that every reader takes back (the model reader, the solver, xtalinfo); Solve > SHELXS-97 off the
// tube lines takes f', f'' and mu at the CELL card's wavelength, and refuses a card whose field is no number;
// FOURIER MAP refuses an HKLF matrix that sends the reflections past the limiting sphere, at once.
#include "autostart_wavelength_fixture.hpp"
#include "orvex_test/hklf_variants.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <tuple>

namespace {

using namespace orvex32_test;

using UserCards = AutostartProjects;

const std::string main_window = "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n";
const std::string quit = main_window + "close\npress &Yes\n";

// The number after `head` on the first line of `text` that holds it.
double number_after(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + head.size()));
}

// The contents of every file of a folder but orvex.log, which each run writes to.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() != "orvex.log")
      out[e.path().filename().string()] = read_file(e.path());
  return out;
}

// Solve > SHELXS-97 from the menu on sucrose at 1.0 A, whose instruction file has no DISP card: the panel
// writes DISP for C and O from the suite's tables (none for H), and the listing's mu is that of 1.0 A, not
// of Cu K-alpha (1.26 mm-1). Worked out here from the NIST XCOM cross-sections at 12.398 keV, interpolated
// log-log between 10 and 15 keV: C 26.72, O 84.75, H 0.636 barns; mu = 0.1 (24 x 26.72 + 44 x 0.636 + 22 x
// 84.75) / 704.29 = 0.360 mm-1. The structure is found as at Mo K-alpha.
TEST_F(UserCards, SolveShelxs97OffTheTubeLinesTakesMuAtTheCellsWavelength) {
  const fs::path folder = published("sucrose", "1.00000");
  write(root_ / "solve.driver", main_window +
                                    "menu Solve > SHELXS-97\nwait \"SHELXS-97 Control Panel\"\npress &OK\n"
                                    "wait-idle 600000 60000\n" +
                                    quit);
  ASSERT_EQ(run_script(folder, "sucrose", root_ / "solve.driver"), 0) << output_;
  const std::string shelxs = read_file(folder / "shelxs.ins");
  const std::size_t sfac = shelxs.find("\nSFAC"), disp_c = shelxs.find("\nDISP  C "),
                    disp_o = shelxs.find("\nDISP  O "), unit = shelxs.find("\nUNIT");
  ASSERT_NE(disp_c, std::string::npos) << shelxs;
  ASSERT_NE(disp_o, std::string::npos) << shelxs;
  EXPECT_EQ(shelxs.find("\nDISP  H"), std::string::npos) << shelxs;
  EXPECT_LT(sfac, disp_c);
  EXPECT_LT(disp_o, unit);
  const std::string listing = read_file(folder / "shelxs.lst");
  EXPECT_NEAR(number_after(listing, "mu ="), 0.360, 0.015) << listing.substr(0, 3000);
  // Nothing said of an absorption taken at another wavelength (the data, measured at Mo K-alpha, list the
  // reflections that 1.0 A cannot reach as rejected, as the solver does).
  EXPECT_EQ(listing.find("WARNING - the built-in table"), std::string::npos) << listing.substr(0, 3000);
  const orvex::match_test::Structure truth = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  EXPECT_GE(sites_on_true_atoms(truth, named_sites(folder / "sucrose.res")), 22);
}

// A card whose field is no number is refused by the panel, naming the project's file, the line and the field
// as orvex32's reader does ("2x" was read as 2, cell weight 364.59, F(000) 204, and "12 C, 1 O" written); no
// file of the project changes and no solver runs.
TEST_F(UserCards, SolveShelxs97RefusesACardWhoseFieldIsNoNumber) {
  const fs::path folder = published("sucrose", "0.71073");
  for (const auto& [from, to, said] :
       {std::tuple<std::string, std::string, std::string>{
            "UNIT 24 44 22", "UNIT 24 44 2x",
            "sucrose.ins, line 14: 2x is not a number (field 3 of the UNIT card): no SHELXS-97 instruction file is "
            "written"},
        {"UNIT 24 44 22", "DISP C 0.1 nan 5\nUNIT 24 44 22",
         "sucrose.ins, line 14: nan is not a number (field 3 of the DISP card): no SHELXS-97 instruction file is "
         "written"},
        // A short DISP card, and one of no element, in the user's file and line (not shelxs.ins, line 7).
        {"UNIT 24 44 22", "DISP C 0.1\nUNIT 24 44 22",
         "sucrose.ins, line 14: the DISP card of C gives one number: it takes f' and f'' (and mu): no SHELXS-97 "
         "instruction file is written"},
        {"UNIT 24 44 22", "DISP Xx 0.1 0.2\nUNIT 24 44 22",
         "sucrose.ins, line 14: Xx on the DISP card is no element: it takes an element with its f' and f'' (and "
         "mu): no SHELXS-97 instruction file is written"}}) {
    SCOPED_TRACE(to);
    std::string ins = read_file(folder / "sucrose.ins");
    if (ins.find(from) != std::string::npos) ins.replace(ins.find(from), from.size(), to);
    write(folder / "sucrose.ins", ins);
    fs::remove(folder / "shelxs.ins");
    const auto before = files_of(folder);
    write(
        root_ / "solve.driver",
        main_window + "menu Solve > SHELXS-97\nwait \"SHELXS-97 Control Panel\"\npress &OK\nwait-idle 60000\n" + quit);
    ASSERT_EQ(run_script(folder, "sucrose", root_ / "solve.driver"), 0) << output_;
    EXPECT_NE(output_.find(said), std::string::npos) << output_;
    EXPECT_EQ(files_of(folder), before);
    // Back to the published card for the next case.
    ins.replace(ins.find(to), to.size(), from);
    write(folder / "sucrose.ins", ins);
  }
}

// Solve > SHELXS-97 on sucrose with an HKLF matrix of tens: refused before the run, naming the first record it
// takes past the limiting sphere with the card, as the map names it (the solver ran on the 60 reflections left,
// ended "BAD TEXP, TREF OR PHAN INSTRUCTIONS" and replaced sucrose.res); no file of the project changes. SFAC
// and UNIT continued over three lines go to shelxs.ins whole (the last line was left out and the solver
// stopped "BAD CONTINUATION LINE"), and the structure is found.
TEST_F(UserCards, SolveShelxs97TakesTheCardsWholeAndRefusesAMatrixPastTheSphere) {
  const fs::path folder = published("sucrose", "0.71073");
  const std::string published_ins = read_file(folder / "sucrose.ins");
  write(root_ / "solve.driver", main_window +
                                    "menu Solve > SHELXS-97\nwait \"SHELXS-97 Control Panel\"\npress &OK\n"
                                    "wait-idle 600000 60000\n" +
                                    quit);
  write(folder / "sucrose.ins", orvex_test::with_hklf_card(published_ins, "HKLF 4 1 10 0 0 0 10 0 0 0 10"));
  const auto before = files_of(folder);
  ASSERT_EQ(run_script(folder, "sucrose", root_ / "solve.driver"), 0) << output_;
  EXPECT_NE(output_.find("Check wavelength !! -  impossible theta for d   3   0   0 (sucrose.hkl, line 4, which the "
                         "HKLF card of sucrose.ins, line 137 takes to 30 0 0: d = 0.2506 A, less than half the "
                         "wavelength 0.71073 A of the CELL card, sucrose.ins, line 9): no SHELXS-97 instruction file "
                         "is written"),
            std::string::npos)
      << output_;
  EXPECT_EQ(files_of(folder), before);

  std::string ins = published_ins;
  ins.replace(ins.find("\nSFAC C H O\n") + 1, 10, "SFAC C =\n H =\n O");
  ins.replace(ins.find("\nUNIT 24 44 22\n") + 1, 13, "UNIT 24 =\n 44 =\n 22");
  write(folder / "sucrose.ins", ins);
  ASSERT_EQ(run_script(folder, "sucrose", root_ / "solve.driver"), 0) << output_;
  // The panel writes its copies in 80 columns: read without the blanks at the ends of the lines.
  std::string shelxs;
  {
    std::istringstream in(read_file(folder / "shelxs.ins"));
    for (std::string line; std::getline(in, line);) shelxs += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  EXPECT_NE(shelxs.find("\nSFAC C =\n H =\n O\n"), std::string::npos) << shelxs;
  EXPECT_NE(shelxs.find("\nUNIT 24 =\n 44 =\n 22\n"), std::string::npos) << shelxs;
  EXPECT_EQ(read_file(folder / "shelxs.lst").find("BAD CONTINUATION"), std::string::npos);
  const orvex::match_test::Structure truth = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  EXPECT_GE(sites_on_true_atoms(truth, named_sites(folder / "sucrose.res")), 22) << output_;
}

// FOURIER MAP (Fo-Fc from the .hkl) on sucrose's published model with an HKLF matrix that sends the indices
// past the limiting sphere: refused at once, naming the record and the card (10 I took 26 s and 1.3 GB to
// make a map of reflections at d < lambda / 2); no map is written. The unit matrix gives the map.
TEST_F(UserCards, FourierMapRefusesAnHklfMatrixPastTheLimitingSphere) {
  const fs::path folder = published("sucrose", "0.71073");
  const std::string driver = main_window +
                             "menu Maps > FOURIER MAP > Slant Plane\nwait \"FOURIER MAP Control Panel\"\n"
                             "toggle \"3D Fourier (Beevers-Lipson)\"\ntoggle \"Fo - Fc\"\npress &OK\n"
                             "wait-idle 300000\nwait \"FOURIER MAP Status\"\npress &Close\nexit 0\n";
  write(root_ / "map.driver", driver);
  const std::string published_ins = read_file(folder / "sucrose.ins");
  for (const auto& [matrix, refused] :
       {std::pair<std::string, std::string>{
            "10 0 0 0 10 0 0 0 10",
            "Check wavelength !! -  impossible theta for d   3   0   0 (sucrose.hkl, line 4, which the HKLF card of "
            "sucrose.ins, line 137 takes to 30 0 0: d = 0.2506 A, less than half the wavelength 0.71073 A of the "
            "CELL card, sucrose.ins, line 9)"},
        {"1e30 0 0 0 1e30 0 0 0 1e30", "takes to 1e+30 0 0: d = 7.51878e-30 A"},
        {"1 0 0 0 1 0 0 0 1", ""}}) {
    SCOPED_TRACE(matrix);
    std::string ins = published_ins;
    ins.replace(ins.find("\nHKLF 4\n") + 1, 6, "HKLF 4 1 " + matrix);
    write(folder / "sucrose.ins", ins);
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".mpf") fs::remove(e.path());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_script(folder, "sucrose", root_ / "map.driver"), 0) << output_;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    if (refused.empty()) {
      EXPECT_TRUE(fs::exists(folder / "four001.mpf")) << output_;
      continue;
    }
    EXPECT_NE(output_.find(refused), std::string::npos) << output_;
    EXPECT_FALSE(fs::exists(folder / "four001.mpf"));
  }
}

// Initialise Files on formulas of 16 and 30 elements, and on a project whose instruction file gives its
// HKLF matrix and the s.u. of alert.res: every card within 80 columns, SFAC and UNIT going on on further cards;
// the CELL, ZERR and HKLF cards as the user wrote them; every type and count read back by xtalinfo, and by
// the solver (F(000), the electrons of the cell, summed here from the atomic numbers).
TEST_F(UserCards, InitialiseFilesWritesCardsEveryReaderTakesBack) {
  const fs::path folder = published("sucrose", "0.71073");
  std::string ins = read_file(folder / "sucrose.ins");
  ins.replace(ins.find("\nHKLF 4\n") + 1, 6, "HKLF 4 1 1 0 0 0 1 0 0 0 1");
  ins.replace(ins.find("ZERR"), ins.find('\n', ins.find("ZERR")) - ins.find("ZERR"),
              "ZERR    2.00   0.00270   0.00240   0.00370   0.0000   0.0090   0.0000");
  write(folder / "sucrose.ins", ins);
  const std::string driver = main_window + "answer \"*Overwrite*\" \"&Yes\"\nmenu Model > PRELIM > Initialise Files\n" +
                             "wait \"Structure Data for *\" 30000\npress &OK\nwait-idle 60000\n" + quit;
  write(root_ / "init.driver", driver);
  struct Formula {
    const char* text;
    int types;
    int electrons;  // Z x the formula's electrons, Z = 2
  };
  // C12 H22 O11 and 13 more (B Br Cl F I K Li N Na P S Se Si): 2 (182 + 238) = 840; 30 single atoms: 2 x 672.
  const Formula formulas[] = {
      {"C12 H22 O11 N S Cl Br P F Si B I Na K Se Li", 16, 840},
      {"C H O B N F P S K V Y I W U Li Be Na Mg Al Si Cl Ca Ti Cr Mn Fe Co Ni Cu Zn", 30, 1344}};
  for (const Formula& f : formulas) {
    SCOPED_TRACE(f.text);
    write(folder / "struct.cif", std::string("data_sucrose\n_chemical_formula_sum '") + f.text +
                                     "'\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n"
                                     "_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.20\n"
                                     "_exptl_crystal_size_min 0.10\n");
    ASSERT_EQ(run_script(folder, "sucrose", root_ / "init.driver"), 0) << output_;
    const std::string written = read_file(folder / "sucrose.ins");
    int sfac = 0, unit = 0;
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);) {
      EXPECT_LE(line.size(), 80u) << line;
      sfac += line.starts_with("SFAC");
      unit += line.starts_with("UNIT");
    }
    EXPECT_EQ(sfac, (f.types + 13) / 14) << written;
    EXPECT_EQ(unit, (f.types + 13) / 14) << written;
    EXPECT_NE(written.find("\nCELL   0.71073   7.7160   8.6638  10.8118  90.000 102.982  90.000\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("\nZERR     2      0.00270  0.00240  0.00370  0.0000  0.0090  0.0000\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("\nHKLF 4 1 1 0 0 0 1 0 0 0 1\n"), std::string::npos) << written;

    // xtalinfo: every type with its count, nothing passed over.
    syskit::Command xtalinfo((fs::path(ORVEX32_PROGRAM).parent_path() / "xtalinfo").string(),
                             {(folder / "sucrose.ins").string()});
    xtalinfo.output_file = root_ / "xtalinfo.txt";
    xtalinfo.error_to_output = true;
    ASSERT_EQ(syskit::run_process(xtalinfo).code, 0) << read_file(root_ / "xtalinfo.txt");
    const std::string report = read_file(root_ / "xtalinfo.txt");
    const std::string contents = report.substr(report.find("Contents"));
    EXPECT_EQ(std::count(contents.begin(), contents.end(), ' ') - 3, 2 * f.types) << report;
    EXPECT_EQ(report.find("xtalinfo:"), std::string::npos) << report;

    // The solver: phase 1 of Solve > SHELXS-97 reads every type (its F(000) lists them all).
    if (f.types > 16) continue;  // a solution of sucrose's data with 30 types adds nothing to the reading
    write(root_ / "solve.driver", main_window +
                                      "menu Solve > SHELXS-97\nwait \"SHELXS-97 Control Panel\"\npress &OK\n"
                                      "wait-idle 600000 60000\n" +
                                      quit);
    ASSERT_EQ(run_script(folder, "sucrose", root_ / "solve.driver"), 0) << output_;
    EXPECT_EQ(number_after(read_file(folder / "shelxs.lst"), "F(000) ="), f.electrons);
  }
}

// AUTO-START on alert: the rewritten instruction file keeps the user's digits on ZERR and CELL (the s.u.
// 0.00150 and 0.0055 were written 0.002 and 0.005, the angle 63.5035 as 63.504), and so does the solver's
// shelxs.ins; the structure is found.
TEST_F(UserCards, AutostartKeepsTheUsersCellAndZerrDigits) {
  const fs::path folder = root_ / "alert";
  fs::create_directories(folder);
  fs::copy_file(orvex_test::structure_file("alert", "res"), folder / "alert.ins");
  fs::copy_file(orvex_test::structure_file("alert", "hkl"), folder / "alert.hkl");
  write(folder / "struct.cif",
        "data_alert\n_chemical_formula_sum 'C22 H23 N'\n_exptl_crystal_colour colourless\n"
        "_exptl_crystal_description block\n_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.20\n"
        "_exptl_crystal_size_min 0.10\n");
  ASSERT_EQ(run_script(folder, "alert"), 0) << output_;
  for (const char* file : {"alert.ins", "shelxs.ins"}) {
    const std::string text = read_file(folder / file);
    EXPECT_NE(text.find("CELL   0.71073  9.74380  9.92240 10.98400 64.0859 78.3544 63.5035"), std::string::npos)
        << file << "\n"
        << text;
    EXPECT_NE(text.find("ZERR     2      0.00150  0.00160  0.00190  0.0055  0.0065  0.0062"), std::string::npos)
        << file << "\n"
        << text;
  }
  const ResultLine line = result_line(read_file(folder / "orvex.log"));
  EXPECT_EQ(line.found, 23) << line.line;
}

// AUTO-START on sucrose as a user writes the cards: the HKLF card's scale (0.0001 to 1000, and amplitudes at
// 0.01: the absence test and the E statistics judge the data as written, not s times them, where P 2 and "no
// convincing solution" came out), SFAC and UNIT continued over three lines (UNIT 24 =, 44 =, 22 stopped the run: "= is
// not a number"), DISP cards of the user's own (replaced by the tables' values without a word) and HKLF 5 (written back
// as HKLF 4, then the run stopped). The group is the published P 21 (LATT -1 and one SYMM), mean |E^2 - 1| lies nearer
// Wilson's acentric 0.736 than the centric 0.968, the cards stand in the new sucrose.ins and shelxs.ins as written, and
// the structure is found.
TEST_F(UserCards, AutostartTakesTheCardsAsTheUserWroteThem) {
  const std::string disp_c = "DISP C 0.00330 0.00160 11.20", disp_o = "DISP O 0.01060 0.00600 34.10";
  for (const char* hklf : {"HKLF 4 0.0001", "HKLF 4 0.01", "HKLF 4 0.1", "HKLF 4 1", "HKLF 4 10", "HKLF 4 1000",
                           "HKLF 3 0.01", "HKLF 5"}) {
    SCOPED_TRACE(hklf);
    fs::remove_all(root_ / "sucrose-0.71073");
    const fs::path folder = published("sucrose", "0.71073");
    if (std::string_view(hklf).starts_with("HKLF 3"))
      write(folder / "sucrose.hkl", orvex_test::as_amplitudes(read_file(folder / "sucrose.hkl")));
    std::string ins = read_file(folder / "sucrose.ins");
    ins.replace(ins.find("\nSFAC C H O\n") + 1, 10, "SFAC C =\n H =\n O\n" + disp_c + "\n" + disp_o);
    ins.replace(ins.find("\nUNIT 24 44 22\n") + 1, 13, "UNIT 24 =\n 44 =\n 22");
    ins.replace(ins.find("\nHKLF 4\n") + 1, 6, hklf);
    write(folder / "sucrose.ins", ins);
    ASSERT_EQ(run_script(folder, "sucrose"), 0) << output_;
    for (const char* file : {"sucrose.ins", "shelxs.ins"}) {
      const std::string text = read_file(folder / file);
      EXPECT_NE(text.find("\nLATT  -1\n"), std::string::npos) << file << "\n" << text;
      EXPECT_NE(text.find("\n" + disp_c + "\n"), std::string::npos) << file << "\n" << text;
      EXPECT_NE(text.find("\n" + disp_o + "\n"), std::string::npos) << file << "\n" << text;
      EXPECT_NE(text.find("\n" + std::string(hklf) + "\n"), std::string::npos) << file << "\n" << text;
    }
    const std::string log = read_file(folder / "orvex.log");
    EXPECT_NE(output_.find("Selected space group = P 21"), std::string::npos) << output_;
    const double e2 = number_after(output_, "mod(E**2-1)");
    EXPECT_GT(e2, 0) << output_;
    EXPECT_LT(std::abs(e2 - 0.736), std::abs(e2 - 0.968)) << e2;
    const ResultLine line = result_line(log);
    EXPECT_EQ(line.found, 23) << line.line;
  }
}

}  // namespace
