// Element table: loading element.dat and nscat.dat, the look-ups, and the installed data files
// against published values.
#include "orvex/model/element_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex/core/fatal.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/form_factor.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return std::string(ORVEX_TEST_DIR) + "/tests/data/elements/" + name; }

using Messages = orvex_test::MessageBoxes;
using Box = Messages::Box;
using orvex_test::TempFolder;
using ::testing::ElementsAre;

// ---------------------------------------------------------------- loading small fixtures

TEST(ElementFiles, LoadsEntriesInFileOrderSkippingCommentsBetweenThem) {
  Messages m;
  ElementTable t;
  read_element_files(t, fixture("mini"));
  EXPECT_TRUE(m.empty()) << m;

  struct Row {
    int row;
    const char* symbol;
    const char* name;
    int z;
  };
  for (const Row& r : {Row{1, "H ", "Hydrogen     ", 1}, Row{2, "C ", "Carbon       ", 6},
                       Row{3, "CL", "Chlorine     ", 17}, Row{4, "I ", "Iodine       ", 53}}) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(t.row(r.row).symbol, r.symbol);
    EXPECT_EQ(t.row(r.row).name, r.name);
    EXPECT_EQ(t.row(r.row).atomic_number, r.z);
  }
  // Carbon: first and last field of each data line; its density field is blank and reads 0.
  const auto& c = t.row(2).props;
  EXPECT_DOUBLE_EQ(c[0], 2.31);
  EXPECT_DOUBLE_EQ(c[5], 0.5687);
  EXPECT_DOUBLE_EQ(c[6], 0.865);
  EXPECT_DOUBLE_EQ(c[11], 89.871);
  EXPECT_DOUBLE_EQ(c[12], 0.00313);
  EXPECT_DOUBLE_EQ(c[17], 7.454);
  EXPECT_DOUBLE_EQ(c[18], 0.76);
  EXPECT_DOUBLE_EQ(c[20], 12.0107);
  EXPECT_DOUBLE_EQ(c[21], 0.0);
  // A field with fewer decimals than the format's five keeps its own point.
  EXPECT_DOUBLE_EQ(t.row(3).props[11], 1850.1234);
  EXPECT_DOUBLE_EQ(t.row(4).props[11], 24690.0);

  // nscat.dat: one line per row in order, comments and blank lines skipped; row 4 has no line.
  EXPECT_EQ(t.row(1).neutron, (std::array<double, 4>{-0.3739, 0.0, 80.26, 0.3326}));
  EXPECT_EQ(t.row(2).neutron, (std::array<double, 4>{0.6646, 0.0, 0.001, 0.0035}));
  EXPECT_EQ(t.row(3).neutron, (std::array<double, 4>{0.9577, 0.01, 5.3, 33.5}));
  EXPECT_EQ(t.row(4).neutron, (std::array<double, 4>{}));

  // Rows the files do not reach stay blank and zero.
  for (int z = 5; z <= element_count; ++z) {
    EXPECT_EQ(t.row(z).symbol, "  ");
    EXPECT_EQ(t.row(z).name, std::string(13, ' '));
    EXPECT_EQ(t.row(z).atomic_number, 0);
    EXPECT_EQ(t.row(z).props, ElementProperties{});
    EXPECT_EQ(t.row(z).neutron, (std::array<double, 4>{}));
  }
}

TEST(ElementFiles, LoadingClearsWhatWasThere) {
  Messages m;
  ElementTable t;
  t.row(50).symbol = "Sn";
  t.row(50).props[20] = 118.71;
  t.row(50).neutron[0] = 0.6225;
  read_element_files(t, fixture("mini"));
  EXPECT_EQ(t.row(50).symbol, "  ");
  EXPECT_EQ(t.row(50).props[20], 0.0);
  EXPECT_EQ(t.row(50).neutron[0], 0.0);
}

TEST(ElementFiles, CrLfLinesAndUpperCaseFileNamesReadAsTheOriginals) {
  Messages m;
  TempFolder dir;
  for (const auto& [from, to] : {std::pair{"element.dat", "ELEMENT.DAT"}, {"nscat.dat", "NSCAT.DAT"}}) {
    std::string crlf;
    for (char ch : orvex_test::read_file(fixture("mini/") + from)) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    dir.write(to, crlf);
  }
  ElementTable plain, dos;
  read_element_files(plain, fixture("mini"));
  read_element_files(dos, dir.path().string());
  EXPECT_TRUE(m.empty()) << m;
  for (int z = 1; z <= 4; ++z) {
    EXPECT_EQ(dos.row(z).symbol, plain.row(z).symbol);
    EXPECT_EQ(dos.row(z).name, plain.row(z).name);
    EXPECT_EQ(dos.row(z).atomic_number, plain.row(z).atomic_number);
    EXPECT_EQ(dos.row(z).props, plain.row(z).props);
    EXPECT_EQ(dos.row(z).neutron, plain.row(z).neutron);
  }
}

TEST(ElementFiles, EntriesBeyondTheHundredAndSeventhAreIgnored) {
  Messages m;
  TempFolder dir;
  std::string elements, neutrons;
  for (int n = 1; n <= 110; ++n) {
    char line[96];
    std::snprintf(line, sizeof line, "Xx  Element      %4d\n", n);
    elements += line;
    std::snprintf(line, sizeof line, "%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f\n", n + 0.5, 1.0, 2.0, 3.0, 4.0, 5.0);
    elements += line;
    elements += line;
    elements += line;
    std::snprintf(line, sizeof line, "%10.5f%10.5f%10.5f%10.5f\n", 1.0, 2.0, 3.0 * n, 4.0);
    elements += line;
    std::snprintf(line, sizeof line, "Xx%12.5f%12.5f%12.5f%12.5f\n", 0.1 * n, 0.0, 1.0, 2.0);
    neutrons += line;
  }
  dir.write("element.dat", elements);
  dir.write("nscat.dat", neutrons);
  ElementTable t;
  read_element_files(t, dir.path().string());
  EXPECT_TRUE(m.empty()) << m;
  EXPECT_EQ(t.row(107).atomic_number, 107);
  EXPECT_DOUBLE_EQ(t.row(107).props[0], 107.5);
  EXPECT_DOUBLE_EQ(t.row(107).props[20], 321.0);
  EXPECT_DOUBLE_EQ(t.row(107).neutron[0], 10.7);
}

TEST(ElementFiles, FatalFaultsOfElementDatShowOneMessageAndEndTheProgram) {
  const std::string cannot_open_tail = "%2nlEnsure that SystemFilesDirectory is correctly set in ORVEX.INI.";
  struct Case {
    std::string folder, message;
  };
  const std::vector<Case> cases = {
      {fixture("comment_in_entry"), "FATAL : Error reading file element.dat"},
      // A blank line there reads as a line of zeros and shifts the entry: the next header
      // then stands where a data line belongs.
      {fixture("blank_in_entry"), "FATAL : Error reading file element.dat"},
      {fixture("truncated"), "FATAL : Error reading file element.dat"},
      {fixture("bad_header"), "FATAL : Error reading file element.dat"},
      {fixture("bad_field"), "FATAL : Error reading file element.dat"},
      {fixture("no_element_dat"), "FATAL : Cannot open file element.dat%nlThis file should be in the directory : " +
                                      fixture("no_element_dat") + cannot_open_tail},
      // The folder setting is blank-padded where it comes from; the message shows it trimmed.
      {fixture("no_element_dat") + "    ",
       "FATAL : Cannot open file element.dat%nlThis file should be in the directory : " + fixture("no_element_dat") +
           cannot_open_tail},
      {"   ", "SystemFilesDirectory is not set properly in ORVEX.INI"},
      {"", "SystemFilesDirectory is not set properly in ORVEX.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Messages m;
    ElementTable t;
    EXPECT_THROW(read_element_files(t, c.folder), ProgramEnd);
    EXPECT_THAT(m, ElementsAre(Box{'I', c.message}));
  }
}

TEST(ElementFiles, MissingNscatDatGivesOneMessageAndZeroNeutronData) {
  Messages m;
  ElementTable t;
  EXPECT_NO_THROW(read_element_files(t, fixture("no_nscat")));
  EXPECT_THAT(m, ElementsAre(Box{'I', "Error opening nscat.dat"}));
  EXPECT_EQ(t.row(2).atomic_number, 6);
  EXPECT_DOUBLE_EQ(t.row(2).props[0], 2.31);
  for (const ElementRow& row : t.rows) EXPECT_EQ(row.neutron, (std::array<double, 4>{}));
}

TEST(ElementFiles, UnreadableNscatLineKeepsTheRowsBeforeIt) {
  Messages m;
  ElementTable t;
  EXPECT_NO_THROW(read_element_files(t, fixture("bad_nscat")));
  EXPECT_THAT(m, ElementsAre(Box{'I', "Error reading nscat.dat file"}));
  EXPECT_EQ(t.row(1).neutron, (std::array<double, 4>{-0.3739, 0.0, 80.26, 0.3326}));
  EXPECT_EQ(t.row(2).neutron, (std::array<double, 4>{}));
  EXPECT_EQ(t.row(3).neutron, (std::array<double, 4>{}));
  EXPECT_DOUBLE_EQ(t.row(3).props[20], 35.453);
}

// ---------------------------------------------------------------- look-ups in a small table

class MiniTable : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages m;
    read_element_files(table, fixture("mini"));
  }
  ElementTable table;
};

TEST_F(MiniTable, LookupBySymbol) {
  struct Case {
    std::string symbol;
    int z;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"C", 6, "Carbon       "},
      {"c ", 6, "Carbon       "},
      {"C       ", 6, "Carbon       "},  // an 8-character scattering-type name
      {"H1", 0, ""},                     // the second character is part of the key
      {"J", 53, "Iodine       "},        // label type J is iodine
      {"j ", 53, "Iodine       "},
      {"CL", 0, ""},  // stored in capitals: the key "Cl" never matches it
      {"Cl", 0, ""},
      {"Xx", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    std::string symbol = c.symbol, name = "left over";
    int z = 99;
    ElementProperties p;
    p.fill(7.0);
    prop_lookup(table, symbol, z, name, p);
    EXPECT_EQ(symbol, c.symbol);
    EXPECT_EQ(z, c.z);
    EXPECT_EQ(name, c.z ? c.name : std::string(13, ' '));
    if (c.z == 6)
      EXPECT_EQ(p, table.row(2).props);
    else if (c.z == 53)
      EXPECT_EQ(p, table.row(4).props);
    else
      EXPECT_EQ(p, ElementProperties{});
  }
}

TEST_F(MiniTable, LookupByNumberTakesTheRowOfThatNumber) {
  struct Case {
    std::string symbol;
    int z;
    std::string symbol_out, name;
    int row;
  };
  const std::vector<Case> cases = {
      {"  ", 3, "CL", "Chlorine     ", 3},  // rows count entries in file order
      {"        ", 2, "C       ", "Carbon       ", 2},
      {"", 1, "H ", "Hydrogen     ", 1},
      {" ", 4, "I ", "Iodine       ", 4},
      {"  ", 0, "  ", "", 0},
      {"  ", 108, "  ", "", 0},
      {"  ", -5, "  ", "", 0},
      {"  ", 50, "  ", "", 50},  // a row the file does not reach: blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    std::string symbol = c.symbol, name = "left over";
    int z = c.z;
    ElementProperties p;
    p.fill(7.0);
    prop_lookup(table, symbol, z, name, p);
    EXPECT_EQ(symbol, c.symbol_out);
    EXPECT_EQ(z, c.z);
    EXPECT_EQ(name, c.name.empty() ? std::string(13, ' ') : c.name);
    EXPECT_EQ(p, c.row >= 1 && c.row <= 4 ? table.row(c.row).props : ElementProperties{});
  }
}

TEST_F(MiniTable, NeutronLookupFillsTheSlotsOfCAndTheDispersionTerms) {
  std::string symbol = "h", name;
  int z = 0;
  ElementProperties v;
  v.fill(7.0);
  neutron_lookup(table, symbol, z, name, v);
  EXPECT_EQ(z, 1);
  EXPECT_EQ(name, "Hydrogen     ");
  const ElementProperties expected = {0,      0, 0, 0, 0, 0, 0, 0,    -0.3739, 0.0,     80.26,
                                      0.3326, 0, 0, 0, 0, 0, 0, 0.31, 1.2,     1.00794, 0.0708};
  EXPECT_EQ(v, expected);
}

// ---------------------------------------------------------------- the installed data files

class InstalledTables : public ::testing::Test {
 protected:
  // As at start-up: the system-files folder of the settings ends in "/".
  static void SetUpTestSuite() {
    Messages m;
    const std::string before = PROJECT_STATE.system_files_folder;
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    READPROPERTIESFILE();
    PROJECT_STATE.system_files_folder = before;
    messages = m.texts();
  }
  static inline std::vector<std::string> messages;

  static const ElementProperties& props(int z) { return ELEMENT_TABLE.row(z).props; }
  static const std::array<double, 4>& neutron(int z) { return ELEMENT_TABLE.row(z).neutron; }
};

TEST_F(InstalledTables, LoadWithoutMessagesOneRowPerAtomicNumber) {
  EXPECT_TRUE(messages.empty());
  for (int z = 1; z <= element_count; ++z) {
    const ElementRow& row = ELEMENT_TABLE.row(z);
    SCOPED_TRACE(row.symbol);
    EXPECT_EQ(row.atomic_number, z);
    ASSERT_EQ(row.symbol.size(), 2u);
    EXPECT_TRUE(row.symbol[0] >= 'A' && row.symbol[0] <= 'Z');
    EXPECT_TRUE(row.symbol[1] == ' ' || (row.symbol[1] >= 'a' && row.symbol[1] <= 'z'));
    EXPECT_NE(row.name, std::string(13, ' '));
    EXPECT_GT(row.props[20], 0.0);  // every element has an atomic weight
  }
  struct Known {
    int z;
    const char* symbol;
    const char* name;
  };
  for (const Known& k :
       {Known{1, "H ", "Hydrogen     "}, Known{6, "C ", "Carbon       "}, Known{8, "O ", "Oxygen       "},
        Known{13, "Al", "Aluminium    "}, Known{17, "Cl", "Chlorine     "}, Known{26, "Fe", "Iron         "},
        Known{42, "Mo", "Molybdenum   "}, Known{53, "I ", "Iodine       "}, Known{55, "Cs", "Caesium      "},
        Known{92, "U ", "Uranium      "}, Known{104, "Rf", "Rutherfordium"}, Known{107, "Bh", "Bohrium      "}}) {
    EXPECT_EQ(ELEMENT_TABLE.row(k.z).symbol, k.symbol);
    EXPECT_EQ(ELEMENT_TABLE.row(k.z).name, k.name);
  }
}

// International Tables Vol. C (1992), Table 6.1.1.4: a1 b1 a2 b2 a3 b3 a4 b4 c.
TEST_F(InstalledTables, FormFactorCoefficientsAreThoseOfInternationalTables) {
  struct Case {
    int z;
    xtalmath::FormFactorCoefficients coef;
  };
  const Case cases[] = {
      {6, {2.31, 20.8439, 1.02, 10.2075, 1.5886, 0.5687, 0.865, 51.6512, 0.2156}},
      {8, {3.0485, 13.2771, 2.2868, 5.7011, 1.5463, 0.3239, 0.867, 32.9089, 0.2508}},
      {26, {11.7695, 4.7611, 7.3573, 0.3072, 3.5222, 15.3535, 2.3045, 76.8805, 1.0369}},
      {42, {3.7025, 0.2772, 17.2356, 1.0958, 12.8876, 11.004, 3.7429, 61.6584, 4.3875}},
  };
  for (const Case& c : cases)
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(props(c.z)[i], c.coef[i], 5e-6) << "Z " << c.z << " coefficient " << i + 1;
}

// At sin(theta)/lambda = 0 the form factor is the number of electrons: a1+a2+a3+a4+c = Z, which
// the four-Gaussian fits of the tables meet to about 0.1 %.
TEST_F(InstalledTables, FormFactorAtZeroAngleIsTheElectronCount) {
  for (int z = 1; z <= 98; ++z) {
    const auto& p = props(z);
    const double f0 = p[0] + p[2] + p[4] + p[6] + p[8];
    EXPECT_NEAR(f0, z, 0.0015 * z + 1e-4) << "Z " << z;
  }
}

// International Tables Vol. C, Table 4.2.6.8 (Creagh & McAuley). The file's values are a
// Cromer-Liberman calculation; the two agree to a few thousandths of an electron, less closely
// just below an absorption edge (Mo at Mo K-alpha, 2.5 keV below its K edge).
TEST_F(InstalledTables, DispersionTermsAgreeWithInternationalTables) {
  struct Case {
    int z;
    int slot;
    double fp, fpp, tol_fp, tol_fpp;
    const char* what;
  };
  const Case cases[] = {
      {6, 10, 0.018, 0.009, 0.002, 0.002, "C Cu"},    {6, 13, 0.002, 0.002, 0.002, 0.002, "C Mo"},
      {8, 10, 0.049, 0.032, 0.002, 0.002, "O Cu"},    {8, 13, 0.011, 0.006, 0.002, 0.002, "O Mo"},
      {26, 10, -1.134, 3.197, 0.008, 0.008, "Fe Cu"}, {26, 13, 0.346, 0.844, 0.005, 0.005, "Fe Mo"},
      {42, 13, -1.683, 0.686, 0.03, 0.005, "Mo Mo"},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(props(c.z)[c.slot - 1], c.fp, c.tol_fp) << c.what;
    EXPECT_NEAR(props(c.z)[c.slot], c.fpp, c.tol_fpp) << c.what;
  }
}

// Mass attenuation coefficients as the standard tables quote them (Fe: 302-308 cm2/g for Cu
// K-alpha and 37.6-38.5 for Mo K-alpha across editions; C: 4.5-4.6 for Cu K-alpha).
TEST_F(InstalledTables, CrossSectionsMatchPublishedMassAttenuationCoefficients) {
  constexpr double avogadro_e24 = 0.602214076;
  struct Case {
    int z;
    int slot;
    double mass_coef;
    const char* what;
  };
  for (const Case& c : {Case{26, 12, 305.0, "Fe Cu"}, Case{26, 15, 38.0, "Fe Mo"}, Case{6, 12, 4.55, "C Cu"}}) {
    const double per_gram = props(c.z)[c.slot - 1] * avogadro_e24 / props(c.z)[20];
    EXPECT_NEAR(per_gram, c.mass_coef, 0.03 * c.mass_coef) << c.what;
  }
}

// The optical theorem ties f'' to the photo-absorption cross-section, sigma = 2 r_e lambda f''.
// f'' and mu come from independent sources (a Cromer-Liberman calculation and measured
// attenuation tables); mu adds the scattering, a few per cent from calcium on.
TEST_F(InstalledTables, CrossSectionAndFDoublePrimeObeyTheOpticalTheorem) {
  constexpr double electron_radius_cm = 2.8179403262e-13;
  const double wavelength[3] = {1.54184, 0.71073, 0.56087};
  for (int z = 20; z <= 92; ++z)
    for (int r = 0; r < 3; ++r) {
      const double fpp = props(z)[10 + 3 * r], mu = props(z)[11 + 3 * r];
      const double sigma_barns = 2 * electron_radius_cm * wavelength[r] * 1e-8 * fpp * 1e24;
      EXPECT_GT(mu, 0.98 * sigma_barns) << "Z " << z << " radiation " << r;
      EXPECT_LT(mu, 1.15 * sigma_barns) << "Z " << z << " radiation " << r;
    }
}

// Cordero et al. (2008) covalent radii, Bondi (1964) van der Waals radii, IUPAC atomic weights,
// densities of the CRC Handbook.
TEST_F(InstalledTables, RadiiWeightsAndDensities) {
  struct Case {
    int z;
    double covalent, vdw, weight, weight_tol, density, density_tol;
  };
  for (const Case& c :
       {Case{6, 0.76, 1.70, 12.011, 0.001, 2.2, 0.1}, Case{8, 0.66, 1.52, 15.999, 0.001, 1.14, 0.01},
        Case{26, 1.32, 0.0, 55.845, 0.002, 7.874, 0.01}, Case{42, 1.54, 0.0, 95.95, 0.015, 10.22, 0.01}}) {
    SCOPED_TRACE(c.z);
    EXPECT_NEAR(props(c.z)[18], c.covalent, 1e-6);
    if (c.vdw > 0) {
      EXPECT_NEAR(props(c.z)[19], c.vdw, 1e-6);
    }
    EXPECT_NEAR(props(c.z)[20], c.weight, c.weight_tol);
    EXPECT_NEAR(props(c.z)[21], c.density, c.density_tol);
  }
}

// Sears, Neutron News 3 (1992) 26, as in International Tables Vol. C, Table 4.4.4.1: b in fm
// (the file holds 1e-12 cm = 10 fm), incoherent and absorption cross-sections in barns.
TEST_F(InstalledTables, NeutronDataAgreeWithSears) {
  struct Case {
    int z;
    double b_fm, b_imag_fm, incoherent, absorption;
  };
  for (const Case& c :
       {Case{1, -3.7390, 0.0, 80.26, 0.3326}, Case{5, 5.30, 0.213, 1.70, 767.0}, Case{6, 6.6460, 0.0, 0.001, 0.0035},
        Case{8, 5.803, 0.0, 0.0, 0.00019}, Case{26, 9.45, 0.0, 0.40, 2.56}, Case{42, 6.715, 0.0, 0.04, 2.48}}) {
    SCOPED_TRACE(c.z);
    EXPECT_NEAR(neutron(c.z)[0], c.b_fm / 10, 5e-4);
    EXPECT_NEAR(neutron(c.z)[1], c.b_imag_fm / 10, 5e-4);
    EXPECT_NEAR(neutron(c.z)[2], c.incoherent, 0.01 * c.incoherent + 1e-3);
    EXPECT_NEAR(neutron(c.z)[3], c.absorption, 0.01 * c.absorption + 1e-4);
  }
}

TEST_F(InstalledTables, PropLookupBySymbolAndByNumber) {
  std::string symbol = "cl", name;
  int z = 0;
  ElementProperties p;
  PROP_LOOKUP(symbol, z, name, p);
  EXPECT_EQ(z, 17);
  EXPECT_EQ(name, "Chlorine     ");
  EXPECT_EQ(symbol, "cl");
  EXPECT_EQ(p, props(17));

  symbol = "J";
  PROP_LOOKUP(symbol, z, name, p);
  EXPECT_EQ(z, 53);
  EXPECT_EQ(name, "Iodine       ");

  symbol = "Xx";
  z = 26;
  PROP_LOOKUP(symbol, z, name, p);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(name, std::string(13, ' '));
  EXPECT_EQ(p, ElementProperties{});

  symbol = "FE      ";
  PROP_LOOKUP(symbol, z, name, p);
  EXPECT_EQ(z, 26);
  EXPECT_EQ(symbol, "FE      ");

  symbol = "  ";
  z = 6;
  PROP_LOOKUP(symbol, z, name, p);
  EXPECT_EQ(symbol, "C ");
  EXPECT_EQ(z, 6);
  EXPECT_EQ(name, "Carbon       ");
  EXPECT_EQ(p, props(6));

  for (int outside : {0, 108}) {
    symbol = "  ";
    z = outside;
    PROP_LOOKUP(symbol, z, name, p);
    EXPECT_EQ(symbol, "  ");
    EXPECT_EQ(z, outside);
    EXPECT_EQ(name, std::string(13, ' '));
    EXPECT_EQ(p, ElementProperties{});
  }
}

TEST_F(InstalledTables, NeutronLookupSlots) {
  std::string symbol = "Fe", name;
  int z = 0;
  ElementProperties v;
  v.fill(7.0);
  NEUTRON_LOOKUP(symbol, z, name, v);
  EXPECT_EQ(z, 26);
  EXPECT_EQ(name, "Iron         ");
  for (int slot = 1; slot <= 22; ++slot) {
    double expected = 0;
    if (slot >= 9 && slot <= 12)
      expected = neutron(26)[slot - 9];
    else if (slot >= 19)
      expected = props(26)[slot - 1];
    EXPECT_EQ(v[slot - 1], expected) << "slot " << slot;
  }
  EXPECT_NEAR(v[8], 0.945, 5e-4);

  symbol = "  ";
  z = 1;
  NEUTRON_LOOKUP(symbol, z, name, v);
  EXPECT_EQ(symbol, "H ");
  EXPECT_NEAR(v[8], -0.3739, 5e-4);
  EXPECT_NEAR(v[10], 80.26, 0.1);
}

}  // namespace
}  // namespace orvex
