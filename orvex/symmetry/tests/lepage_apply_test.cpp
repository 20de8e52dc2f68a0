// A LePage cell applied in place: the reflection, UNIMERGE, face and CCD start files in the new axes, each
// with a numbered backup, and the direction cosines checked against the directions they describe.
#include "orvex/symmetry/lepage_apply.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "orvex/core/project_state.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using xtalmath::el;

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Cosines of the angles between a Cartesian direction and the three reciprocal axes (rows of B).
std::array<double, 3> cosines_to(const xtalmath::Mat3& b, const std::array<double, 3>& u) {
  std::array<double, 3> c{};
  for (int i = 1; i <= 3; ++i) {
    const double len = std::sqrt(el(b, i, 1) * el(b, i, 1) + el(b, i, 2) * el(b, i, 2) + el(b, i, 3) * el(b, i, 3));
    c[static_cast<std::size_t>(i - 1)] = (el(b, i, 1) * u[0] + el(b, i, 2) * u[1] + el(b, i, 3) * u[2]) / len;
  }
  return c;
}

TEST(LepageApply, CentredToPrimitiveRewritesEveryProjectFileInThePrimitiveAxes) {
  const orvex_test::TempFolder folder("orvex-lepage-apply");
  const auto owner = std::make_unique<StructureModel>();  // too large for the stack
  StructureModel& model = *owner;
  model.cell = xtalmath::UnitCell(10.0, 12.0, 8.0, 90, 90, 90);
  model.cell_su = {0.001, 0.002, 0.003, 0, 0, 0};
  model.wavelength = 0.71073;

  // C-centred to primitive: a' = (a + b)/2, b' = (a - b)/2, c' = -c.
  const xtalmath::Mat3 m{0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1};
  const xtalmath::UnitCell expected = xtalmath::UnitCell::from_metric([&] {
    const xtalmath::Mat3& g = model.cell.metric();
    xtalmath::Mat3 gn{};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        for (int k = 1; k <= 3; ++k)
          for (int l = 1; l <= 3; ++l) el(gn, i, j) += el(m, i, k) * el(g, k, l) * el(m, j, l);
    return gn;
  }());

  // Old reciprocal axes in Cartesian coordinates (rows), and the new ones: a*'_i = sum_j T_ij a*_j with
  // T = (M^-1)^T, M^-1 = rows (1 1 0 / 1 -1 0 / 0 0 -1).
  const xtalmath::Mat3& b = model.cell.fractionalisation(xtalmath::Axes::a_along_x);
  const xtalmath::Mat3 t{1, 1, 0, 1, -1, 0, 0, 0, -1};
  xtalmath::Mat3 bn{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) el(bn, i, k) += el(t, i, j) * el(b, j, k);
  const std::array<double, 3> incident{0.6, 0.0, 0.8}, diffracted{0.0, 0.6, -0.8};
  const auto ci = cosines_to(b, incident), cd = cosines_to(b, diffracted);

  std::string hkl;
  char line[120];
  std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f%4d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f\n", 2, 0, 1, 100.0, 2.0, 1,
                ci[0], cd[0], ci[1], cd[1], ci[2], cd[2]);
  hkl += line;
  hkl += "   1   0   0   50.00    1.00   1\n";  // h + k odd: no place in the new cell
  hkl += "   1   1   0999999.0   10.00   2\n";
  hkl += "   0   0   0    0.00    0.00   0\n";
  const LepageProjectFiles files{folder.write("p.hkl", hkl), folder.write("import_hkl.unimerge", "old\n"),
                                 folder.write("faces.def",
                                              "TITL crystal\nCELL 0.71073 10 12 8 90 90 90\n"
                                              "FACE 1 1 0 0.1\nFACE 1 0 0 0.2\nNOTE kept\n"),
                                 folder.write("ccdpanel.ins", "10 12 8 90 90 90\nline 2\nline 3\nline 4\n")};
  std::vector<std::string> notes;
  apply_lepage_cell(m, expected, 'a', files, model, notes);

  EXPECT_NEAR(model.cell.a(), expected.a(), 1e-9);
  EXPECT_TRUE(fs::exists(folder / "p001.hkl"));
  EXPECT_TRUE(fs::exists(folder / "import_hkl001.unimerge"));
  EXPECT_TRUE(fs::exists(folder / "faces001.def"));
  EXPECT_TRUE(fs::exists(folder / "ccdpanel001.ins"));

  const std::vector<std::string> out = lines_of(folder / "p.hkl");
  ASSERT_EQ(out.size(), 3u);
  HklRecord r;
  HklReadOptions options;
  options.fields = HklFields::cosines;
  ASSERT_TRUE(read_hkl_record(out[0], r, options));
  EXPECT_EQ((std::array<int, 3>{r.h, r.k, r.l}), (std::array<int, 3>{1, 1, -1}));
  const auto ni = cosines_to(bn, incident), nd = cosines_to(bn, diffracted);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.cosines[2 * k], ni[k], 2e-5) << k;
    EXPECT_NEAR(r.cosines[2 * k + 1], nd[k], 2e-5) << k;
  }
  EXPECT_EQ(out[1].substr(0, 12), "   1   0   0");
  EXPECT_TRUE(
      std::any_of(notes.begin(), notes.end(), [](const std::string& n) { return n.starts_with("1 reflections"); }));

  const std::vector<std::string> unimerge = lines_of(folder / "import_hkl.unimerge");
  ASSERT_EQ(unimerge.size(), 3u);
  EXPECT_EQ(unimerge[1].find('*'), std::string::npos);
  EXPECT_NE(unimerge[1].find("999999.00"), std::string::npos);

  const std::vector<std::string> faces = lines_of(folder / "faces.def");
  EXPECT_EQ(faces, (std::vector<std::string>{"TITL crystal",
                                             "CELL    0.71073   7.8102   7.8102   8.0000  90.000  90.000 100.389",
                                             "FACE      1    0    0   0.100", "NOTE kept"}));
  const std::vector<std::string> ccd = lines_of(folder / "ccdpanel.ins");
  ASSERT_EQ(ccd.size(), 4u);
  EXPECT_EQ(ccd[0], "   7.8102   7.8102   8.0000  90.000  90.000 100.389");
  EXPECT_EQ(ccd[3], "line 4");
}

TEST(LepageApply, CandidateCellsAreMadeExactForTheirSystem) {
  std::array<double, 7> cubic{10.00, 10.02, 10.04, 89.9, 90.1, 90.05, 1006.0};
  regularise_lepage_cell(cubic, 'c');
  EXPECT_NEAR(cubic[0], 10.02, 1e-12);
  EXPECT_EQ(cubic[2], cubic[0]);
  EXPECT_EQ(cubic[4], 90);
  EXPECT_EQ(cubic[6], 1006.0);
  std::array<double, 7> hexagonal{5.0, 5.1, 7, 90.1, 89.9, 119.8, 0};
  regularise_lepage_cell(hexagonal, 'h');
  EXPECT_EQ(hexagonal[5], 120);
  EXPECT_NEAR(hexagonal[1], 5.05, 1e-12);
  EXPECT_EQ(lepage_cell_message('c', 'F'), "New cell is F-CENTERED   Cubic");
  EXPECT_EQ(lepage_cell_message('a', 'P'), "New cell is PRIMITIVE    Triclinic");
}

// A C-centred cell of four formula units to the primitive cell of half its volume: two formula units, and
// the UNIT card halved. The record of the rewrites names the reflection file and its backup, and putting
// back gives the file of the old cell again, the version of the new cell kept beside it.
TEST(LepageApply, TheFilesOfANewCellAreRecordedAndGoBackWhole) {
  const orvex_test::TempFolder folder("orvex-lepage-undo");
  const auto owner = std::make_unique<StructureModel>();
  StructureModel& model = *owner;
  model.cell = xtalmath::UnitCell(10.0, 12.0, 8.0, 90, 90, 90);
  model.z = 4;
  model.sfac_count = 2;
  model.unit_counts[0] = 48;
  model.unit_counts[1] = 44;
  const std::string old_hkl =
      "   2   0   0  100.00    2.00\n   1   1   1   50.00    1.00\n   0   0   0    0.00    0.00\n";
  { std::ofstream(folder.path() / "x.hkl") << old_hkl; }
  LepageProjectFiles files;
  files.hkl = folder.path() / "x.hkl";
  const fs::path journal = folder.path() / std::string(LEPAGE_UNDO_FILE);
  const xtalmath::Mat3 m{0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1};  // determinant 1/2
  std::vector<std::string> notes;
  apply_lepage_cell(m, xtalmath::UnitCell(7.81, 7.81, 8.0, 90, 90, 100.4), 'm', files, model, notes, journal);
  EXPECT_EQ(model.z, 2);
  EXPECT_EQ(model.unit_counts[0], 24);
  EXPECT_EQ(model.unit_counts[1], 22);
  // 2 0 0 becomes 1 1 0, 1 1 1 becomes 1 0 -1.
  EXPECT_EQ(lines_of(files.hkl).at(0).substr(0, 12), "   1   1   0");
  long writer = 0;
  const std::vector<LepageRewrite> rewrites = read_lepage_rewrites(journal, writer);
  EXPECT_EQ(writer, static_cast<long>(::getpid()));
  ASSERT_EQ(rewrites.size(), 1u);
  EXPECT_EQ(rewrites[0].file, files.hkl);
  EXPECT_EQ(rewrites[0].backup, folder.path() / "x001.hkl");

  const std::vector<std::string> said = put_back_lepage_files(journal);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "x.hkl is put back as it was before the new cell (from x001.hkl); its version in the new cell "
            "is kept as x002.hkl");
  std::ifstream in(files.hkl);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_hkl);
  EXPECT_EQ(lines_of(folder.path() / "x002.hkl").at(0).substr(0, 12), "   1   1   0");
  EXPECT_FALSE(fs::exists(journal));
}

// A record that names a file elsewhere is not followed: putting back touches only the project folder.
TEST(LepageApply, ARecordNamesOnlyFilesOfItsFolder) {
  const orvex_test::TempFolder folder("orvex-lepage-undo-names");
  const fs::path journal = folder.path() / std::string(LEPAGE_UNDO_FILE);
  std::ofstream(journal) << "writer 1\n../x.hkl\tx001.hkl\nx.hkl\t/tmp/x001.hkl\nx.hkl\tx001.hkl\n";
  long writer = 0;
  const std::vector<LepageRewrite> rewrites = read_lepage_rewrites(journal, writer);
  EXPECT_EQ(writer, 1);
  ASSERT_EQ(rewrites.size(), 1u);
  EXPECT_EQ(rewrites[0].backup, folder.path() / "x001.hkl");
}

// A run killed between the new cell's reflection file and the new instruction file leaves its record; the
// next job of the project finds its writer gone, puts the file back and says so in a box. A record whose
// writer still runs (another program's run in progress) is left alone.
TEST(LepageApply, TheRecordOfAKilledRunIsPutBackAtTheNextJob) {
  const orvex_test::TempFolder folder("orvex-lepage-killed");
  const std::string saved_folder = PROJECT_STATE.structure_folder;
  PROJECT_STATE.structure_folder = folder.path().string();
  std::ofstream(folder.path() / "x.hkl") << "new cell\n";
  std::ofstream(folder.path() / "x001.hkl") << "old cell\n";
  const fs::path journal = folder.path() / std::string(LEPAGE_UNDO_FILE);
  // A process that has ended: its id names no running process now.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  for (const long writer : {static_cast<long>(::getpid()), static_cast<long>(ended)}) {
    std::ofstream(journal) << "writer " << writer << "\nx.hkl\tx001.hkl\n";
    orvex_test::MessageBoxes boxes;
    put_back_abandoned_lepage_files();
    if (writer == ::getpid()) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(fs::exists(journal));
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("x.hkl is put back as it was before the new cell (from x001.hkl); its version in the "
                                 "new cell is kept as x002.hkl"),
              std::string::npos)
        << boxes[0].text;
  }
  PROJECT_STATE.structure_folder = saved_folder;
  std::ifstream in(folder.path() / "x.hkl");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old cell\n");
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace orvex
