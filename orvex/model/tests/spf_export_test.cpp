// PLATON's SPF file from the model: its lines, the fixed platon.spf and the numbered exports.
#include "orvex/model/spf_export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "orvex/model/cssr_import.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using model_test::contains;
using model_test::lines_of;

// The atom labels of a .res file, read here on their own: lines from column 1 with a label, an
// integer type and three numbers, up to HKLF.
std::vector<std::string> res_atom_labels(const fs::path& res) {
  // A file that can't be opened gives an empty list rather than an error, so callers must check
  // the number of labels.
  std::ifstream in(res);
  std::vector<std::string> labels;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("HKLF")) break;
    // The second line of an anisotropic atom is a continuation and starts with a blank, so
    // skipping such lines keeps one label per atom.
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream f(line);
    std::string label, type;
    double x, y, z;
    // The digits-only test on the type is what drops the CELL card: it also has a word and
    // numbers, but its second item, 0.71073, holds a decimal point.
    if (f >> label >> type >> x >> y >> z && type.find_first_not_of("0123456789") == std::string::npos)
      labels.push_back(label);
  }
  return labels;
}

class SpfProject : public model_test::DemoProject {
 protected:
  // STRUCTURE_MODEL is global and outlives the test, so quiet is put back here, where it happens
  // even if a test stops at a fatal assertion.
  void TearDown() override {
    DemoProject::TearDown();
    STRUCTURE_MODEL.quiet = 1;
  }
  fs::path res() const { return orvex_test::structure_file("sucrose", "res"); }
};

// Runs the export on a real structure and checks the header lines by position and the atom lines
// by content, since the atoms' order isn't under test.
TEST_F(SpfProject, PlatonFileOfSucrose) {
  fs::copy_file(res(), dir / "demo.res");
  // An earlier platon.spf is put in place so that the checks below also show it was replaced, not
  // kept or appended to.
  dir.write("platon.spf", "old\n");
  SETSILENT("F");
  SX2PLAT();
  EXPECT_TRUE(boxes.has("EXPORT_SPF finished%nlUsed .RES file")) << boxes;
  EXPECT_EQ(STRUCTURE_MODEL.quiet, 1);
  const auto text = lines_of(dir.read("platon.spf"));
  // Fatal, because the fixed indices below would run past the end of a shorter file. The title
  // after TITL is filled to 72 characters: 28 of text and 44 blanks.
  ASSERT_GT(text.size(), 10u);
  // sucrose.res: P21 (acentric, primitive), CELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90,
  // ZERR 2 0.0027 0.0024 0.0037 0 0.009 0, SYMM -X, 1/2+Y, -Z.
  EXPECT_EQ(text[0], "TITL  DK_Zucker2_0m_a.res in P2(1)" + std::string(44, ' '));
  EXPECT_EQ(text[1], "CELL  0.71073    7.71600    8.66380   10.81180   90.000  102.982   90.000");
  EXPECT_EQ(text[2], "CESD              0.0027     0.0024     0.0037    0.000    0.009    0.000");
  EXPECT_EQ(text[3], "LATT   P   A");
  // The identity, which is the first operator, gets no line, so the screw axis is the first SYMM
  // line. The translation 1/2 is written as a decimal in front of its axis.
  EXPECT_EQ(text[4], "SYMM  - X,  0.500000 + Y, - Z");
  // Every atom of the file, each with its ATOM line; O1 anisotropic, H1 riding (Uiso -1.2).
  const auto labels = res_atom_labels(res());
  ASSERT_EQ(labels.size(), 45u);  // C12 H22 O11
  int atom_lines = 0;
  // The count catches surplus or repeated atom lines, which the search by label below would not
  // notice.
  for (const auto& l : text) atom_lines += l.starts_with("ATOM  ") ? 1 : 0;
  EXPECT_EQ(atom_lines, 45);
  // The model keeps labels as the SHELX reader spells them (H4a for H4A): compared in upper case.
  for (const auto& label : labels) {
    std::string padded = label;
    // Padding to the full label field makes the match exact: without it "C1" would also be found
    // in the line of C12.
    padded.resize(8, ' ');
    // The line is taken by value, so the change to upper case stays in the copy and text keeps its
    // spelling for the checks after the loop.
    const bool found = std::any_of(text.begin(), text.end(), [&](std::string l) {
      xtalmath::UPCASE(l);
      return l.starts_with("ATOM  " + padded);
    });
    EXPECT_TRUE(found) << label;
  }
  EXPECT_TRUE(contains(text, "ATOM  O1         0.36906   0.53931   0.37832   1.00000 = "));
  EXPECT_TRUE(contains(text, "UIJ  O1         0.00891   0.00643   0.00757  -0.00003   0.00378  -0.00028"));
  // A .res file gives no standard uncertainties for atom parameters, hence the zeros; those of the
  // cell come from ZERR.
  EXPECT_TRUE(contains(text, "SUIJ O1         0.00000   0.00000   0.00000   0.00000   0.00000   0.00000"));
  EXPECT_TRUE(contains(text, "U    H1         0.08000   0.00000"));
}

// No demo.res is copied here, so the export has nothing to read. The old platon.spf must go all
// the same, or it could be taken for the result of the failed run.
TEST_F(SpfProject, PlatonFileStaysDeletedWhenTheModelFails) {
  dir.write("platon.spf", "old\n");
  SX2PLAT();
  EXPECT_TRUE(boxes.has("EXPORT_SPF fails%nlNo suitable files")) << boxes;
  EXPECT_FALSE(fs::exists(dir / "platon.spf"));
}

TEST_F(SpfProject, NumberedExportFromTheMenu) {
  fs::copy_file(res(), dir / "demo.res");
  // Takes the first number, so the export has to move on to 02 and leave this file as it was.
  dir.write("EXPORT01.SPF", "old\n");
  SETSILENT("F");
  SX2PLAT1();
  EXPECT_TRUE(boxes.has("New SPF format file EXPORT02.SPF written.")) << boxes;
  EXPECT_EQ(dir.read("EXPORT01.SPF"), "old\n");
  EXPECT_TRUE(dir.read("EXPORT02.SPF").starts_with("TITL  DK_Zucker2_0m_a.res"));
  EXPECT_EQ(STRUCTURE_MODEL.quiet, 1);

  // Without its source the second export must fail before it makes a file under the next free
  // number, 03.
  fs::remove(dir / "demo.res");
  SX2PLAT1();
  EXPECT_TRUE(boxes.has("EXPORT_SPF fails"));
  EXPECT_FALSE(fs::exists(dir / "EXPORT03.SPF"));
}

// Fills the global model by hand and calls the line writers directly, so no project or input file
// is needed. The reset at each end keeps values from passing between tests.
TEST(SpfLines, LatticeSymmetryLabelsAndU) {
  StructureModel& m = STRUCTURE_MODEL;
  m.reset();
  m.acentric = 0;
  m.atom_count = 2;
  // Labels are cleaned on output: the brackets go, so C(12) becomes C12, and c1_a is put in upper
  // case and loses its suffix, giving C1.
  m.labels[0] = "C(12)";
  m.labels[1] = "c1_a";
  m.occupancy[0] = m.occupancy[1] = 1.0;
  m.u[0] = {0.02, 0.0008, 0.03, 0, 0, 0};  // U22 not above 0.001: written as Uiso
  m.u[1] = {0.02, 0.03, 0.04, 0.001, 0.002, 0.003};
  std::ostringstream out;
  SX2PLOUT(out);
  auto text = lines_of(out.str());
  EXPECT_EQ(text[2], "LATT   P   C");  // no CESD without su(a), no SYMM with one operator
  EXPECT_EQ(text[3], "ATOM  C12        0.00000   0.00000   0.00000   1.00000 = ");
  // The Uiso written is the first component, 0.02, not the mean of the three, which would be about
  // 0.0169.
  EXPECT_EQ(text[5], "U    C12        0.02000   0.00000");
  EXPECT_EQ(text[6], "ATOM  C1         0.00000   0.00000   0.00000   1.00000 = ");
  EXPECT_EQ(text[8], "UIJ  C1         0.02000   0.03000   0.04000   0.00100   0.00200   0.00300");
  // Three header lines, three for the isotropic atom (ATOM, its continuation, U) and four for the
  // anisotropic one, which has a further line after UIJ: 3 + 3 + 4 = 10.
  EXPECT_EQ(text.size(), 10u);

  m.acentric = 1;
  m.operator_count = 2;
  // The fourth number of each row is the translation. A zero one is left out of the text, as in "-
  // Y".
  m.operators[1] = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0.5}, {0, -1, 0, 0}, {0, 0, 1, 0.5}}});
  std::ostringstream symm;
  SX2PLSYM(symm);
  EXPECT_EQ(symm.str(), "SYMM   0.500000 - X, - Y,  0.500000 + Z\n");

  struct Lattice {
    int points;
    std::array<double, 3> second;
    char letter;
  } lattices[] = {{1, {0, 0, 0}, 'P'},     {2, {0.5, 0.5, 0}, 'C'},   {2, {0, 0.5, 0.5}, 'A'},
                  {2, {0.5, 0, 0.5}, 'B'}, {2, {0.5, 0.5, 0.5}, 'I'}, {3, {2.0 / 3, 1.0 / 3, 1.0 / 3}, 'R'},
                  {4, {0, 0.5, 0.5}, 'F'}};
  for (const Lattice& l : lattices) {
    m.lattice_point_count = l.points;
    // Index 0 is the origin. Only the second vector is set, even for R and F, so the letter has to
    // follow from the number of points and this vector. With two points a single zero component
    // names the centred face: (0.5, 0.5, 0) is C.
    m.lattice_translations[1] = l.second;
    EXPECT_EQ(spf_lattice_letter(m), l.letter) << l.points;
  }
  m.reset();
}

TEST(SpfLines, OperatorRows) {
  // Each row holds the factors of X, Y and Z, then the translation. For 0.3334, twelve times the
  // value is 4.0008, which rounds to 4, and 4/12 is written as 0.333333.
  struct Row {
    std::array<double, 4> r;
    const char* text;
  } rows[] = {
      {{1, 0, 0, 0}, " + X"},
      {{0, -1, 0, 0.25}, "  0.250000 - Y"},
      {{0, 0, 1, 0.3334}, "  0.333333 + Z"},  // rounded to twelfths
      {{1, -1, 0, -0.5}, " -0.500000 + X - Y"},
      {{0, 2, 0, 0}, " + 2Y"},
  };
  for (const Row& r : rows) {
    std::string text;
    int pos = 1;
    SX2PLGCRD(text, pos, r.r[0], r.r[1], r.r[2], r.r[3]);
    EXPECT_EQ(text, r.text);
    // pos counts from 1 and is left at the next free column, so a caller can go on writing the
    // next row of the operator from there.
    EXPECT_EQ(pos, static_cast<int>(text.size()) + 1);
  }
}

TEST(SpfLines, StatusTexts) {
  EXPECT_EQ(export_status_text(1), "No suitable files");
  EXPECT_EQ(export_status_text(4), "No refined coords");
  EXPECT_EQ(export_status_text(16), "More then 13 SFAC types");
  EXPECT_EQ(export_status_text(25), "Error in EXTI card");
  // Numbers outside the list, on either side, give an empty text rather than a failure.
  EXPECT_EQ(export_status_text(26), "");
  EXPECT_EQ(export_status_text(0), "");
}

}  // namespace
}  // namespace orvex
