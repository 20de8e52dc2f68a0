// The export command on sucrose: the SHELX file that it writes is read back by the suite's own model
// reader, which must find the same atoms, the cell with the data's wavelength and the full symmetry;
// the format chosen in one job does not carry over to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "cell_of.hpp"
#include "wkob92/data.hpp"
#include "wkob92/export.hpp"
#include "wkob92/job.hpp"
#include "wkob92/shell.hpp"

namespace {

struct ResAtom {
  std::string label;
  int sfac = 0;
  std::array<double, 3> xyz{};
};

// The non-hydrogen atoms of the published model, read straight from its .res.
std::vector<ResAtom> published_atoms() {
  std::ifstream in(orvex_test::structure_file("sucrose", "res"));
  std::vector<ResAtom> atoms;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    ResAtom a;
    if (!(s >> a.label >> a.sfac >> a.xyz[0] >> a.xyz[1] >> a.xyz[2])) continue;
    if ((a.label[0] == 'C' || a.label[0] == 'O') && std::isdigit(static_cast<unsigned char>(a.label[1])) && a.sfac != 2)
      atoms.push_back(a);
  }
  return atoms;
}

// The sucrose data with its published non-hydrogen atoms as a fragment.
std::string data_job(const std::vector<ResAtom>& atoms) {
  std::ostringstream commands;
  commands << "%structure sucrose\n%data\nwave 1.54184\ncell 7.7160 8.6638 10.8118 90 102.982 90\nspac p 21\n"
              "cont c 24 h 44 o 22\nrefl "
           << orvex_test::structure_file("sucrose", "hkl").string() << "\nfosq\nfrag\n";
  for (const ResAtom& a : atoms)
    commands << (a.sfac == 1 ? "c" : "o") << ' ' << a.xyz[0] << ' ' << a.xyz[1] << ' ' << a.xyz[2] << '\n';
  return commands.str();
}

TEST(ExportCommand, ShelxFileReadsBackWithTheSameAtoms) {
  const auto atoms = published_atoms();
  ASSERT_EQ(atoms.size(), 23u);
  orvex_test::TempFolder tmp;
  std::ostringstream commands;
  commands << data_job(atoms);
  commands << "%export\nshelx Sucrose_Model.res\n%history\n%continue\n%export\n%end\n";
  // An old model file is replaced only by a complete new one.
  tmp.write("Sucrose_Model.res", "old\n");
  std::istringstream in(commands.str());
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.form_dat = orvex_test::data_file("form.dat");
  run.install(wkob92::cmd_data, wkob92::DATAKOB);
  run.install(wkob92::cmd_export, wkob92::EXPORT);
  ASSERT_EQ(run.KOB92(), 0) << listing.str();
  EXPECT_NE(listing.str().find("   SHELX-92      Sucrose_Model.res"), std::string::npos);
  // The second job's export has no directive: CRYSTALS, to the model file name of the run.
  EXPECT_NE(listing.str().find("   CRYSTALS      Sucrose_Model.res"), std::string::npos);
  EXPECT_NE(listing.str().find("   GYRAVI        sucrose.plt"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(tmp / "sucrose.plt"));

  // Run once more with the SHELX file only, and read it back.
  std::istringstream again("%structure sucrose\n%export\nshelx Sucrose_Model.res\n%end\n");
  std::ostringstream listing2;
  wkob92::Run second(again, listing2, tmp.path());
  second.install(wkob92::cmd_export, wkob92::EXPORT);
  ASSERT_EQ(second.KOB92(), 0) << listing2.str();
  const std::string text = tmp.read("Sucrose_Model.res");
  EXPECT_NE(text.find("CELL   1.54184"), std::string::npos) << text;
  EXPECT_NE(text.find("ZERR         2"), std::string::npos);
  EXPECT_NE(text.find("LATT -1"), std::string::npos);
  // HKLF and END in column 1: the file is a SHELX file as it stands.
  EXPECT_NE(text.find("\nHKLF      4\nEND\n"), std::string::npos);
  // The first run kept the old file it replaced, but not its own SHELX file that its second export
  // replaced; this run kept the first run's CRYSTALS file.
  EXPECT_EQ(orvex_test::read_file(tmp / "backup" / "shelx001.res"), "old\n");
  EXPECT_TRUE(orvex_test::read_file(tmp / "backup" / "shelx002.res").starts_with("#list 5"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "backup" / "shelx003.res"));
  // A later run that replaces the file keeps the one it replaces.
  tmp.write("Sucrose_Model.res", "TITL the user's own\nEND\n");
  std::istringstream replace("%structure sucrose\n%export\nshelx Sucrose_Model.res\n%end\n");
  std::ostringstream listing4;
  wkob92::Run fourth(replace, listing4, tmp.path());
  fourth.install(wkob92::cmd_export, wkob92::EXPORT);
  ASSERT_EQ(fourth.KOB92(), 0) << listing4.str();
  EXPECT_EQ(tmp.read("Sucrose_Model.res"), text);
  EXPECT_EQ(orvex_test::read_file(tmp / "backup" / "shelx003.res"), "TITL the user's own\nEND\n");
  EXPECT_NE(listing4.str().find("   the previous Sucrose_Model.res is kept as backup/shelx003.res"), std::string::npos);
  EXPECT_TRUE(fourth.has_written(tmp / "Sucrose_Model.res"));

  // MolEN: every sucrose atom is on a general position of P21, so all nine parameters are free.
  std::istringstream molen("%structure sucrose\n%export\nmolen sucrose.enr\n%end\n");
  std::ostringstream listing3;
  wkob92::Run third(molen, listing3, tmp.path());
  third.install(wkob92::cmd_export, wkob92::EXPORT);
  ASSERT_EQ(third.KOB92(), 0) << listing3.str();
  EXPECT_NE(listing3.str().find("   MolEN         sucrose.enr"), std::string::npos) << listing3.str();
  std::istringstream enr(tmp.read("sucrose.enr"));
  std::string card;
  std::size_t cards = 0;
  ASSERT_TRUE(std::getline(enr, card));
  EXPECT_EQ(card.substr(0, 25), " KOB88 Release 93.02   23");
  while (std::getline(enr, card)) {
    ++cards;
    EXPECT_EQ(card.substr(card.size() - 27), "  1  2  3  4  5  6  7  8  9") << card;
    EXPECT_EQ(card.substr(6, 8), " 1.00000") << card;
  }
  EXPECT_EQ(cards, atoms.size());

  orvex::READPROPERTIESFILE(orvex_test::data_dir().string());
  orvex::STRUCTURE_MODEL.quiet = 1;
  int mode = 2;
  orvex::load_shelx_model(mode, {{}, tmp / "Sucrose_Model.res", {}});
  const orvex::StructureModel& model = orvex::STRUCTURE_MODEL;
  ASSERT_EQ(model.reader_error, 0);
  EXPECT_NEAR(model.wavelength, 1.54184, 1e-5);
  EXPECT_NEAR(model.cell.a(), 7.716, 1e-3);
  EXPECT_NEAR(model.cell.beta(), 102.982, 1e-3);
  EXPECT_EQ(model.operator_count, 2);
  EXPECT_EQ(model.acentric, 1);
  ASSERT_EQ(model.atom_count, static_cast<int>(atoms.size()));
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    SCOPED_TRACE(atoms[i].label);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(model.xyz[i][c], atoms[i].xyz[c], 1e-5);
    const std::string& type = model.sfac_names[static_cast<std::size_t>(model.atom_type[i] - 1)];
    EXPECT_EQ(type[0], atoms[i].label[0]);
  }
}

TEST(ExportCommand, SymmCardsAndNames) {
  wkob92::ExportModel m;
  m.title = "test";
  m.crystal.edges = {5, 6, 7};
  m.crystal.angles = {90, 90, 90};
  m.symmetry = *wkob92::INSYM("p 21 21 21", std::nullopt);
  wkob92::Species c, o, h;
  c.label = "C";
  c.atomic_number = 6;
  o.label = "O";
  o.atomic_number = 8;
  h.label = "H";
  h.atomic_number = 1;
  m.species = {o, c, h};
  wkob92::Atom a;
  a.species = 2;
  a.serial = 1;
  m.atoms.atoms.assign(12, a);
  wkob92::Atom peak;
  m.atoms.atoms.push_back(peak);
  const std::string res = wkob92::OUTSHE(m);
  EXPECT_NE(res.find("SYMM  0.50000-X,-Y, 0.50000+Z\n"), std::string::npos) << res;
  EXPECT_NE(res.find("SFAC    C   H   O \n"), std::string::npos);
  EXPECT_NE(res.find("\nC012    1"), std::string::npos);
  EXPECT_NE(res.find("\nQ013    1"), std::string::npos);
  EXPECT_NE(res.find("ZERR         4"), std::string::npos);
  EXPECT_EQ(wkob92::plot_name(m, a, 12, "H"), "C12");
}

// A later run restarts from the structure file the first one left: the atoms and the lists come back,
// the recycling continues from them, and the model exported after the restart is still the structure.
TEST(ExportCommand, RestartResumesFromTheStructureFile) {
  const auto atoms = published_atoms();
  orvex_test::TempFolder tmp;
  std::ostringstream commands;
  commands << data_job(atoms);
  commands << "%export\nshelx before.res\n%end\n";
  std::istringstream in(commands.str());
  std::ostringstream listing;
  wkob92::Run first(in, listing, tmp.path());
  first.form_dat = orvex_test::data_file("form.dat");
  wkob92::install_commands(first);
  ASSERT_EQ(first.KOB92(), 0) << listing.str();

  std::istringstream again("%structure sucrose\n%restart\n%export\nshelx after.res\n%end\n");
  std::ostringstream listing2;
  wkob92::Run second(again, listing2, tmp.path());
  wkob92::install_commands(second);
  ASSERT_EQ(second.KOB92(), 0) << listing2.str();
  EXPECT_NE(listing2.str().find(" Restart routine"), std::string::npos);
  EXPECT_NE(listing2.str().find(" *** warning *** No changes applied to atom list"), std::string::npos);
  // The restart recycles the stored model two cycles more and closes with the final table; the model
  // exported after it is still the published structure.
  EXPECT_NE(listing2.str().find("***   Output section  ***"), std::string::npos) << listing2.str();
  const std::string before = tmp.read("before.res");
  EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 12 + static_cast<long>(atoms.size()) + 2);
  const auto published = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  EXPECT_GE(
      orvex::match_test::matched_fraction(published, orvex::match_test::read_result_sites(tmp / "after.res"), 0.3),
      0.95);
}

// The MolEN cards worked out by hand from the published sucrose coordinates (O1, C1) with B 3.0 and
// 2.5 Å² (U = B / 8 pi²: 0.037995 and 0.031663), and a position on a twofold axis.
TEST(ExportCommand, MolenCards) {
  wkob92::ExportModel m;
  m.crystal = cell_of({7.7160f, 8.6638f, 10.8118f, 90, 102.982f, 90});
  m.symmetry = *wkob92::INSYM("p 21", std::nullopt);
  wkob92::Species c, o;
  c.label = "c";
  o.label = "o";
  m.species = {c, o};
  wkob92::Atom o1, c1, peak;
  o1.species = 2;
  o1.serial = 1;
  o1.xyz = {0.369057f, 0.539308f, 0.378322f};
  o1.b = 3.0f;
  o1.occupancy = 250.4f;
  c1.species = 1;
  c1.serial = 1;
  c1.xyz = {0.486188f, 0.579837f, 0.300127f};
  c1.b = 2.5f;
  c1.occupancy = 119.5f;
  peak.xyz = {0.1f, 0.2f, 0.3f};
  m.atoms.atoms = {o1, peak, c1};
  m.atoms.phase_set = 1;
  EXPECT_EQ(wkob92::OUTENR(m),
            " KOB88 Release 93.02    3  peaks for set no.     1\n"
            " o   1 1.00000 0.03800 0.36906 0.53931 0.37832    250  1  2  3  4  5  6  7  8  9\n"
            " c   3 1.00000 0.03166 0.48619 0.57984 0.30013    120  1  2  3  4  5  6  7  8  9\n");

  // On the twofold axis of P2 (b unique): x and z fixed, U23 = U12 = 0, site factor 1/2; the coordinates
  // are written as given, not moved onto the axis.
  m.symmetry = *wkob92::INSYM("p 2", std::nullopt);
  c1.xyz = {0.01f, 0.3f, 0.5f};
  m.atoms.atoms = {c1};
  EXPECT_EQ(wkob92::OUTENR(m),
            " KOB88 Release 93.02    1  peaks for set no.     1\n"
            " c   1 0.50000 0.03166 0.01000 0.30000 0.50000    120  0  2  0  4  5  6  0  8  0\n");
}

}  // namespace
