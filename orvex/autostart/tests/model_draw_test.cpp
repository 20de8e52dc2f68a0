// The model file of the viewer checked against gemmi's orthogonalisation and read back by Open Babel; the
// viewer and the converter started as outside programs, or reported missing.
#include "orvex/autostart/model_draw.hpp"

#include <gemmi/unitcell.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/process.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/test_data.hpp"
#include "project_folder_fixture.hpp"
#include "syskit/process.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;
using orvex_test::ScopedEnv;

// Exercises the drawing code on a project whose abc.res starts as a copy of the sucrose structure,
// judging it by what it leaves in the project folder and by the message boxes collected in boxes_.
// The fixture prepares that folder, and a test may then replace or remove abc.res before it draws.
// The written abc.pdb is parsed by column into PdbAtom records, so the checks do not lean on the
// program's own reader. STRUCTURE_MODEL and EXTERNAL_PROGRAM_TABLE are globals shared with the
// code under test, so a test sets the viewer entry before it calls RUN_MODELDRAW.
struct PdbAtom {
  std::string name, element;
  double xyz[3];
};

// The HETATM records by their columns (PDB format 3.3: name 13-16, x y z 31-54, element 77-78).
std::vector<PdbAtom> pdb_atoms(const std::string& text) {
  std::vector<PdbAtom> atoms;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Searching from position 0 only makes this a prefix test, so other records are skipped.
    if (line.rfind("HETATM", 0) != 0) continue;
    PdbAtom a;
    // Format columns count from 1 and substr from 0: column 13 is index 12.
    a.name = line.substr(12, 4);
    // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // name is erased. Leading blanks stay.
    a.name.erase(a.name.find_last_not_of(' ') + 1);
    // For k = 1 the field starts at index 38, which is column 39, the y coordinate. stod skips the
    // padding but throws on a blank field.
    for (int k = 0; k < 3; ++k) a.xyz[k] = std::stod(line.substr(30 + 8 * k, 8));
    // The padding blank is kept, so carbon reads as " C".
    a.element = line.size() >= 78 ? line.substr(76, 2) : "";
    atoms.push_back(a);
  }
  return atoms;
}

class ModelDraw : public test::ProjectFolder {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
  void SetUp() override {
    ProjectFolder::SetUp();
    OVXFILESETUP();
    // The base SetUp has to run first, since it provides folder_; copy_file throws if abc.res
    // already exists there.
    fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "abc.res");
  }
  void TearDown() override {
    // The model is global and would otherwise carry its atoms into the next test of the process.
    STRUCTURE_MODEL.reset();
    ProjectFolder::TearDown();
  }
  // Runs the program inside the project folder, so arguments can be bare file names, and returns
  // both output streams as one text. The outcome of run_process is not passed on; callers judge by
  // the text.
  std::string run(const std::string& program, const std::vector<std::string>& args) {
    syskit::Command c(program, args);
    c.working_folder = folder_;
    c.output_file = folder_ / "out.txt";
    c.error_to_output = true;
    syskit::run_process(c);
    return read_file(folder_ / "out.txt");
  }
};

TEST_F(ModelDraw, TheModelFileHoldsEveryAtomAtItsCartesianPlace) {
  ASSERT_FALSE(write_model_file().empty());
  const auto atoms = pdb_atoms(read_file(folder_ / "abc.pdb"));
  // The published model, read by the test's own reader, placed by gemmi.
  const auto published = match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  const gemmi::UnitCell cell(published.cell[0], published.cell[1], published.cell[2], published.cell[3],
                             published.cell[4], published.cell[5]);
  ASSERT_EQ(atoms.size(), 45u);  // 23 non-hydrogen atoms and 22 hydrogen atoms
  std::size_t checked = 0;
  for (const auto& p : published.atoms) {
    const gemmi::Position r = cell.orthogonalize(gemmi::Fractional(p.x[0], p.x[1], p.x[2]));
    for (const auto& a : atoms) {
      // An atom missing from the file would simply match nothing here, which is why the matches
      // are counted and compared with 23 below.
      if (a.name != p.name) continue;
      // The file's three decimals alone round by up to 0.0005 A.
      EXPECT_NEAR(a.xyz[0], r.x, 0.0015) << a.name;
      EXPECT_NEAR(a.xyz[1], r.y, 0.0015) << a.name;
      EXPECT_NEAR(a.xyz[2], r.z, 0.0015) << a.name;
      // One letter is enough because sucrose's non-hydrogen atoms are C and O, right-justified in
      // the two columns.
      EXPECT_EQ(a.element, std::string(1, ' ') + p.name[0]) << a.name;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 23u);
  EXPECT_EQ(read_file(folder_ / "abc.pdb").substr(0, 6), "CRYST1");
}

// A solution's result: its atoms are drawn, the peaks left after them (here 0.6 to 1 A from C1 and O1, where a
// viewer would bond them) are not. A model of nothing but peaks keeps them.
TEST_F(ModelDraw, TheModelFileHoldsTheAtomsOfASolutionAndLeavesItsPeaksOut) {
  const std::string cards =
      "TITL abc\nCELL 0.71073 7.716 8.664 10.812 90 102.98 90\nZERR 2 0 0 0 0 0 0\nLATT -1\nSYMM -X, 1/2+Y, -Z\n"
      "SFAC C H O\nUNIT 24 44 22\n";
  // Q1 and Q2 carry scattering type 1 just as C1 does, so the type number cannot tell a peak from
  // an atom.
  write(folder_ / "abc.res", cards +
                                 "C1 1 0.2035 0.1238 0.1390 11 0.05\nO1 3 0.1084 0.3290 0.3277 11 0.05\n"
                                 "Q1 1 0.2635 0.1800 0.1779 11 0.05 22.81\nQ2 1 0.1401 0.3343 0.3493 11 0.05 22.29\n"
                                 "HKLF 4\nEND\n");
  ASSERT_FALSE(write_model_file().empty());
  auto atoms = pdb_atoms(read_file(folder_ / "abc.pdb"));
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_EQ(atoms[0].name, "C1");
  EXPECT_EQ(atoms[1].name, "O1");
  EXPECT_EQ(STRUCTURE_MODEL.atom_count, 4);  // the project's model keeps its peaks

  write(folder_ / "abc.res", cards +
                                 "Q1 1 0.2635 0.1800 0.1779 11 0.05 22.81\nQ2 1 0.1401 0.3343 0.3493 11 0.05 22.29\n"
                                 "HKLF 4\nEND\n");
  // Nothing is reset in between, so this call must take up the changed abc.res by itself.
  ASSERT_FALSE(write_model_file().empty());
  atoms = pdb_atoms(read_file(folder_ / "abc.pdb"));
  ASSERT_EQ(atoms.size(), 2u);
  // Both halves expect two atoms; the name proves that abc.pdb was written anew.
  EXPECT_EQ(atoms[0].name, "Q1");
}

TEST_F(ModelDraw, OpenBabelReadsTheModelFileAndConvertsIt) {
  const std::string obabel = find_outside_program("obabel");
  if (obabel.empty()) GTEST_SKIP() << "Open Babel (obabel) is not installed";
  ASSERT_FALSE(write_model_file().empty());
  // With no output file named, obabel writes the XYZ text to standard output, where run captures
  // it.
  const std::string xyz = run(obabel, {"-ipdb", "abc.pdb", "-oxyz"});
  // The XYZ file's first line is its atom count (obabel's own note on standard error may come first).
  std::istringstream in(xyz);
  int count = 0;
  // Only a line made up wholly of digits is taken, which passes over notes and atom lines.
  for (std::string line; std::getline(in, line) && count == 0;)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) count = std::stoi(line);
  EXPECT_EQ(count, 45) << xyz;

  RUN_BABEL();
  EXPECT_TRUE(boxes_.has("Open Babel wrote abc.mol2")) << boxes_;
  const std::string mol2 = read_file(folder_ / "abc.mol2");
  EXPECT_NE(mol2.find("@<TRIPOS>ATOM"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "abc.mol2.part"));
}

TEST_F(ModelDraw, TheViewerOfTheSettingsStartsOnTheModelFileWithoutWaiting) {
  EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = ORVEX_RECORD_ARGS_PROGRAM;
  ScopedEnv display("DISPLAY", ":99");
  RUN_MODELDRAW();
  // The viewer runs on its own after the call returns, so its record is awaited for up to 200 x 20
  // ms = 4 s.
  for (int i = 0; i < 200 && !fs::exists(folder_ / "record.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string record = read_file(folder_ / "record.txt");
  const std::string model = (folder_ / "abc.pdb").string();
  // An argument is recorded as its length, a colon and its text, so a longer path that merely ends
  // in the model's name does not match.
  EXPECT_NE(record.find(std::to_string(model.size()) + ":" + model + "\n"), std::string::npos) << record;
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

TEST_F(ModelDraw, AMissingViewerOrDisplayIsSaidAndTheModelFileStays) {
  EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = (folder_ / "no-such-viewer").string();
  RUN_MODELDRAW();
  EXPECT_TRUE(boxes_.has("Cannot find MODELDRAW executable")) << boxes_;
  EXPECT_TRUE(fs::exists(folder_ / "abc.pdb"));

  // The message from the first run would otherwise fail the emptiness check below.
  boxes_.clear();
  EXTERNAL_PROGRAM_TABLE[program_slot::RasMol] = ORVEX_RECORD_ARGS_PROGRAM;
  ScopedEnv no_x("DISPLAY", std::nullopt);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  RUN_MODELDRAW();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));

  // The abc.pdb of the earlier runs is still in the folder, yet the project now has no atoms, and
  // the run must report that.
  fs::remove(folder_ / "abc.res");
  RUN_MODELDRAW();
  EXPECT_TRUE(boxes_.has("No atoms to draw in the project's .res or .ins file")) << boxes_;
}

}  // namespace
}  // namespace orvex
