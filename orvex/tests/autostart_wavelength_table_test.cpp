// The main job on sucrose, alert and on the heavy-atom crystal p21c at the tube lines and off them (synchrotron
// wavelengths, the Ga and Cr K-alpha lines), each run as a user runs it: orvex32 headless with the
// repository's driver script on a copy whose CELL card gives the wavelength. Every run reads the DISP cards
// the crystal data write off the tube lines, places the published atoms and counts as found only atoms that
// stand on true atoms (the tests' own matcher). Off the tube lines the solver's E statistics are those of
// the tube line (the E values do not depend on the wavelength), and the absorption it prints is the one of
// the DISP cards' cross-sections, worked out here by hand.
#include "autostart_wavelength_fixture.hpp"

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/math.hpp>

namespace {

using namespace orvex32_test;

using AutostartWavelengths = AutostartProjects;

struct Wavelength {
  const char* text;
  bool tube;  // within 1 % of Cu, Mo or Ag K-alpha: no DISP cards
};

const Wavelength wavelengths[] = {{"0.70000", false}, {"0.77490", false}, {"1.00000", false}, {"1.34139", false},
                                  {"2.29090", false}, {"0.56087", true},  {"0.71073", true},  {"1.54184", true}};

struct Crystal {
  const char* name;
  const char* latt;  // the LATT and SYMM cards of the result file
  const char* symm;
  int disp_cards;      // the non-hydrogen elements
  double found_share;  // of the published ordered atoms, at least
};

// In p21c's disordered CF3 groups peaks between the sites of the two parts stand at a bond from an atom, as an
// atom would, and with the reflections to 1.15 A (Cr K-alpha) a ripple of Ga stands where the density of a
// sharp cut-off has its first positive ring, 1.45 x 1.15 A = 1.67 A from the atom: the data do not confirm
// them, and the count leaves them out, at every wavelength the count is that of the named atoms on published
// atoms, within one.
const Crystal crystals[] = {{"sucrose", "LATT  -1", "SYMM  -X,1/2+Y,-Z", 2, 1.0},
                            {"alert", "LATT   1", "", 2, 1.0},
                            {"p21c", "LATT   1", "SYMM  -X,1/2+Y,1/2-Z", 5, 0.9}};

// A line of the listing that starts with `head`; empty without one.
std::string listing_line(const std::string& listing, const std::string& head) {
  const std::size_t at = listing.find("\n" + head);
  return at == std::string::npos ? std::string() : listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
}

TEST_F(AutostartWavelengths, SucroseAndAHeavyAtomCrystalAreSolvedAtEveryWavelength) {
  for (const Crystal& c : crystals) {
    const orvex::match_test::Structure truth = orvex::match_test::read_res(orvex_test::structure_file(c.name, "res"));
    const auto ordered = static_cast<double>(
        std::count_if(truth.atoms.begin(), truth.atoms.end(), [](const auto& a) { return a.part == 0; }));
    for (const Wavelength& w : wavelengths) {
      SCOPED_TRACE(std::string(c.name) + " at " + w.text + " A");
      const fs::path folder = published(c.name, w.text);
      ASSERT_EQ(run_script(folder, c.name), 0) << output_;
      const std::string ins = read_file(folder / (std::string(c.name) + ".ins"));
      std::size_t cards = 0;
      for (std::size_t at = ins.find("\nDISP"); at != std::string::npos; at = ins.find("\nDISP", at + 1)) ++cards;
      EXPECT_EQ(cards, w.tube ? 0u : static_cast<std::size_t>(c.disp_cards)) << ins;

      const std::string name = c.name;
      const ResultLine line = result_line(read_file(folder / "orvex.log"));
      const fs::path res = folder / (name + ".res");
      const std::string text = read_file(res);
      EXPECT_NE(text.find(std::string("\nCELL   ") + w.text), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("\n") + c.latt), std::string::npos) << text;
      if (*c.symm) {
        EXPECT_NE(text.find(std::string("\n") + c.symm), std::string::npos) << text;
      }
      EXPECT_EQ(text.find("\nDISP") != std::string::npos, !w.tube) << text;

      const std::vector<NamedSite> sites = named_sites(res);
      const int on_true = sites_on_true_atoms(truth, sites);
      RecordProperty(name + "_" + w.text + "_on_true", std::to_string(on_true));
      EXPECT_GE(on_true, c.found_share * ordered) << text;
      // "N of M atoms found": N the named atoms of the result (its ripples and doubtful peaks, and the peaks the
      // data do not confirm, named Q), all of them on atoms of the structure but one at most.
      EXPECT_NE(line.line.find("atoms found"), std::string::npos) << line.line;
      EXPECT_EQ(line.line.find("partial"), std::string::npos) << line.line;
      EXPECT_EQ(line.found, static_cast<int>(sites.size())) << line.line;
      EXPECT_LE(line.found - on_true, 1) << line.line;
      RecordProperty(name + "_" + w.text + "_said", std::to_string(line.found));
      // The R1 said is that of the atoms the result file holds, worked out here with gemmi.
      const double said = said_r1(read_file(folder / "orvex.log")),
                   independent = independent_r1(res, folder / (name + ".hkl"));
      RecordProperty(name + "_" + w.text + "_r1_said_and_worked_out",
                     std::to_string(said) + " " + std::to_string(independent));
      EXPECT_NEAR(said, independent, 0.02) << line.line << "\n" << text;
    }
  }
}

// The solver's E statistics of sucrose at 0.70 A are those at 0.71073 A, line for line: the E values depend
// on the intensities and the indices, not on the wavelength or the dispersion. At Cr K-alpha its mu is that
// of the DISP cards, 0.1 x sum(n mu) / V (V = 704.29 A^3; H from the table's Cu column, 0.655 barn), and
// within 10 % of the photo-absorption alone that gemmi's Cromer-Liberman f'' gives (2 r_e lambda f''; the
// scattering adds a few per cent at that wavelength).
TEST_F(AutostartWavelengths, TheSolversFiguresOffTheTubeLines) {
  const fs::path tube = published("sucrose", "0.71073"), synchrotron = published("sucrose", "0.70000"),
                 chromium = published("sucrose", "2.29090");
  for (const fs::path& f : {tube, synchrotron, chromium}) ASSERT_EQ(run_script(f, "sucrose"), 0) << output_;
  const std::string e_line = " Mean Abs(E*E-1)";
  const std::string at_tube = listing_line(read_file(tube / "shelxs.lst"), e_line);
  ASSERT_FALSE(at_tube.empty());
  EXPECT_EQ(listing_line(read_file(synchrotron / "shelxs.lst"), e_line), at_tube);

  const std::string ins = read_file(chromium / "sucrose.ins");
  const auto disp_mu = [&](const std::string& element) {
    const std::size_t at = ins.find("\nDISP  " + element + " ");
    std::istringstream card(ins.substr(at + 1, ins.find('\n', at + 1) - at - 1));
    std::string word, symbol;
    double fp = 0, fpp = 0, mu = 0;
    card >> word >> symbol >> fp >> fpp >> mu;
    return mu;
  };
  const double volume = 704.29;
  const double mu = 0.1 * (24 * disp_mu("C") + 44 * 0.655 + 22 * disp_mu("O")) / volume;
  const std::string line = listing_line(read_file(chromium / "shelxs.lst"), " V =");
  const std::size_t at = line.find("mu =");
  ASSERT_NE(at, std::string::npos) << line;
  const double printed = std::stod(line.substr(at + 4));
  EXPECT_NEAR(printed, mu, 0.006) << line;

  const double lambda = 2.2909, energy = gemmi::hc() / lambda;
  const auto photo = [&](const char* element) {
    double fpp = 0;
    gemmi::cromer_liberman(gemmi::Element(element).atomic_number(), energy, &fpp);
    return 2 * 2.8179403262e-5 * lambda * fpp * 1e8;  // barns
  };
  const double photo_mu = 0.1 * (24 * photo("C") + 22 * photo("O")) / volume;
  EXPECT_GT(printed, photo_mu);
  EXPECT_LT(printed, 1.1 * photo_mu);
}

}  // namespace
