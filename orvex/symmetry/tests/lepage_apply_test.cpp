// A LePage cell applied in place: the reflection, UNIMERGE, face and CCD start files in the new axes, each
// with a numbered backup, and the direction cosines checked against the directions they describe.
#include "orvex/symmetry/lepage_apply.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sys/stat.h>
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

// The same C-centred cell to its primitive one, with the reflection file written in other axes (k, h, l) and
// the HKLF card that takes it to the model's: the file is rewritten in its own axes, so that the card as it
// stands takes each record to the new cell's indices (worked out by hand: M (2 0 1) = (1 1 -1), M (3 1 2) =
// (2 1 -2)), with the direction cosines on the file's reciprocal axes. A card whose inverse has halves, with
// which a reflection of the new cell would have no whole indices in the file, leaves everything as it was.
TEST(LepageApply, ThroughAnHklfMatrixTheReflectionFileStaysInItsOwnAxes) {
  const orvex_test::TempFolder folder("orvex-lepage-hklf");
  const auto owner = std::make_unique<StructureModel>();
  StructureModel& model = *owner;
  const xtalmath::UnitCell given(10.0, 12.0, 8.0, 90, 90, 90);
  model.cell = given;
  model.wavelength = 0.71073;
  const xtalmath::Mat3 m{0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1};
  const xtalmath::UnitCell primitive(7.8102, 7.8102, 8.0, 90, 90, 100.389);

  // The new cell's reciprocal axes (rows, T = (M^-1)^T as above), and the file's: its axes are the model's
  // through the card, a* and b* exchanged.
  const xtalmath::Mat3& b = model.cell.fractionalisation(xtalmath::Axes::a_along_x);
  const xtalmath::Mat3 t{1, 1, 0, 1, -1, 0, 0, 0, -1};
  xtalmath::Mat3 bn{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) el(bn, i, k) += el(t, i, j) * el(b, j, k);
  const auto swapped = [](const xtalmath::Mat3& rows) {
    xtalmath::Mat3 out = rows;
    for (int k = 1; k <= 3; ++k) std::swap(el(out, 1, k), el(out, 2, k));
    return out;
  };
  const std::array<double, 3> incident{0.6, 0.0, 0.8}, diffracted{0.0, 0.6, -0.8};
  const auto ci = cosines_to(swapped(b), incident), cd = cosines_to(swapped(b), diffracted);
  std::string hkl;
  char line[120];
  std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f%4d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f\n", 0, 2, 1, 100.0, 2.0, 1,
                ci[0], cd[0], ci[1], cd[1], ci[2], cd[2]);
  hkl += line;
  hkl += "   0   1   0   50.00    1.00   1\n";  // the model's 1 0 0: no place in the new cell
  hkl += "   1   3   2   40.00    2.00   1\n";
  hkl += "   0   0   0    0.00    0.00   0\n";
  const LepageProjectFiles files{folder.write("p.hkl", hkl), {}, {}, {}};
  const InstructionHklf swap = hklf_card_of_text("HKLF 4 1 0 1 0 1 0 0 0 0 1\n", "p.ins").card;
  std::vector<std::string> notes;
  EXPECT_TRUE(apply_lepage_cell(m, primitive, 'm', files, model, notes, {}, swap));
  EXPECT_NEAR(model.cell.gamma(), 100.389, 1e-9);
  const std::vector<std::string> out = lines_of(folder / "p.hkl");
  ASSERT_EQ(out.size(), 3u);
  HklRecord r;
  HklReadOptions options;
  options.fields = HklFields::cosines;
  ASSERT_TRUE(read_hkl_record(out[0], r, options));
  EXPECT_EQ((std::array<int, 3>{r.h, r.k, r.l}), (std::array<int, 3>{1, 1, -1}));
  const auto ni = cosines_to(swapped(bn), incident), nd = cosines_to(swapped(bn), diffracted);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.cosines[2 * k], ni[k], 2e-5) << k;
    EXPECT_NEAR(r.cosines[2 * k + 1], nd[k], 2e-5) << k;
  }
  EXPECT_EQ(out[1].substr(0, 12), "   1   2  -2");

  // The file's a axis half the model's (h = 2 h of the file): the model's 2 0 0 becomes 1 1 0 of the new cell,
  // which the file could only hold as 0.5 1 0.
  const orvex_test::TempFolder other("orvex-lepage-hklf");
  model.cell = given;
  const std::string halves_hkl = "   1   0   0   50.00    1.00   1\n   0   0   0    0.00    0.00   0\n";
  const LepageProjectFiles halves_files{other.write("p.hkl", halves_hkl), {}, {}, {}};
  const InstructionHklf halves = hklf_card_of_text("HKLF 4 1 2 0 0 0 1 0 0 0 1\n", "p.ins").card;
  notes.clear();
  EXPECT_FALSE(apply_lepage_cell(m, primitive, 'm', halves_files, model, notes, {}, halves));
  EXPECT_NEAR(model.cell.a(), 10.0, 1e-12);
  EXPECT_EQ(orvex_test::read_file(other / "p.hkl"), halves_hkl);
  EXPECT_FALSE(fs::exists(other / "p001.hkl"));
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "1 reflections of the new cell would have no whole indices in p.hkl read through the index "
                      "matrix of the HKLF card of p.ins (line 1): the file cannot be written for the new cell with "
                      "that card, and the cell is not changed."),
            notes.end())
      << notes.front();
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

// Every file of a folder with its bytes, for a before-and-after look.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_symlink())
      files[e.path().filename().string()] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      files[e.path().filename().string()] = orvex_test::read_file(e.path());
    else
      files[e.path().filename().string()] = "(no regular file)";
  return files;
}

// A C-centred cell of four formula units to the primitive cell of half its volume: two formula units, and
// the UNIT card halved. The record of the rewrites names the reflection file and its copy, and putting
// back gives the file of the old cell again and takes the copy with it: three runs in a row leave the folder
// as it was, with no growing row of numbered copies. A numbered copy that was there before is the user's
// and stays.
TEST(LepageApply, TheFilesOfANewCellAreRecordedAndGoBackWhole) {
  const orvex_test::TempFolder folder("orvex-lepage-undo");
  const auto owner = std::make_unique<StructureModel>();
  StructureModel& model = *owner;
  const std::string old_hkl =
      "   2   0   0  100.00    2.00\n   1   1   1   50.00    1.00\n   0   0   0    0.00    0.00\n";
  folder.write("x.hkl", old_hkl);
  folder.write("x001.hkl", "the user's own backup\n");
  folder.write("faces.def", "CELL 0.71073 10 12 8 90 90 90\nFACE 2 0 0 0.1\n");
  LepageProjectFiles files;
  files.hkl = folder.path() / "x.hkl";
  files.faces = folder.path() / "faces.def";
  const fs::path journal = folder.path() / std::string(LEPAGE_UNDO_FILE);
  const xtalmath::Mat3 m{0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1};  // determinant 1/2
  const std::map<std::string, std::string> before = folder_files(folder.path());
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    model.cell = xtalmath::UnitCell(10.0, 12.0, 8.0, 90, 90, 90);
    model.z = 4;
    model.sfac_count = 2;
    model.unit_counts[0] = 48;
    model.unit_counts[1] = 44;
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
    ASSERT_EQ(rewrites.size(), 2u);
    EXPECT_EQ(rewrites[0].file, files.hkl);
    EXPECT_EQ(rewrites[0].backup, folder.path() / "x002.hkl");
    EXPECT_EQ(rewrites[0].fault, "");
    EXPECT_EQ(rewrites[1].backup, folder.path() / "faces001.def");

    // Said in the record's order, as its lines stand.
    const std::vector<std::string> said = put_back_lepage_files(journal);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "x.hkl is put back as it was before the new cell (from x002.hkl, the copy made for the new "
                        "cell)",
                        "faces.def is put back as it was before the new cell (from faces001.def, the copy made for "
                        "the new cell)"}));
    EXPECT_EQ(folder_files(folder.path()), before);
  }
}

// The record comes with the folder and may have been written by anyone: only what LePage itself rewrote,
// and what still holds the bytes it wrote and copied, goes back, as regular files of the folder. Nothing
// outside the folder changes, nothing waits on a FIFO or reads a device, and the record goes.
TEST(LepageApply, APutBackTakesOnlyWhatLePageWroteAndSaysWhyNot) {
  const orvex_test::TempFolder outside("orvex-lepage-outside");
  const fs::path elsewhere = outside.write("elsewhere.txt", "a file of another folder\n");
  const std::string old_text = "old cell\n", new_text = "new cell\n";
  const auto marks = [](std::string_view written, std::string_view kept) {
    char text[100];
    const ContentMark w = content_mark(written), k = content_mark(kept);
    std::snprintf(text, sizeof text, "\t%llu\t%016llx\t%llu\t%016llx", static_cast<unsigned long long>(w.size),
                  static_cast<unsigned long long>(w.hash), static_cast<unsigned long long>(k.size),
                  static_cast<unsigned long long>(k.hash));
    return std::string(text);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> set_up;  // the folder's files beside the record
    std::string record;                           // after the writer line; empty: the set-up makes it
    std::string said;                             // the words of the put-back, all lines
    std::map<std::string, std::string> after;     // files whose bytes are then these (the rest as before)
  };
  const auto write = [](const fs::path& f, std::string_view text) { std::ofstream(f, std::ios::binary) << text; };
  const Case cases[] = {
      {"a link to a file outside",
       [&](const fs::path& d) {
         fs::create_symlink(elsewhere, d / "notes.txt");
         write(d / "notes001.txt", old_text);
       },
       "notes.txt\tnotes001.txt" + marks("a file of another folder\n", old_text),
       "notes.txt is not put back: it is a symbolic link; notes001.txt stays as it is",
       {}},
      {"the reporter's record: a link and a file that is no copy of it",
       [&](const fs::path& d) {
         fs::create_symlink(elsewhere, d / "notes.txt");
         write(d / "README.txt", "read me\n");
       },
       "notes.txt\tREADME.txt",
       "lepage.undo, line 2, names nothing LePage rewrote (README.txt is no numbered copy of notes.txt): "
       "nothing is put back from it",
       {}},
      {"two files of the folder",
       [&](const fs::path& d) {
         write(d / "s.ins", "TITL s\n");
         write(d / "s.hkl", "   1   0   0   10.00    1.00\n");
       },
       "s.ins\ts.hkl" + marks("TITL s\n", "   1   0   0   10.00    1.00\n"),
       "lepage.undo, line 2, names nothing LePage rewrote (s.hkl is no numbered copy of s.ins): nothing is put "
       "back from it",
       {}},
      {"a copy that is a FIFO",
       [&](const fs::path& d) {
         write(d / "x.hkl", new_text);
         ASSERT_EQ(::mkfifo((d / "x001.hkl").c_str(), 0600), 0);
       },
       "x.hkl\tx001.hkl" + marks(new_text, old_text),
       "x.hkl is not put back: its copy x001.hkl is a FIFO; both stay as they are",
       {}},
      {"a copy that is a link to /dev/zero",
       [&](const fs::path& d) {
         write(d / "x.hkl", new_text);
         fs::create_symlink("/dev/zero", d / "x001.hkl");
       },
       "x.hkl\tx001.hkl" + marks(new_text, std::string(1 << 20, '\0')),
       "x.hkl is not put back: its copy x001.hkl is a symbolic link; both stay as they are",
       {}},
      {"a file the user changed since",
       [&](const fs::path& d) {
         write(d / "x.hkl", "edited by hand\n");
         write(d / "x001.hkl", old_text);
       },
       "x.hkl\tx001.hkl" + marks(new_text, old_text),
       "x.hkl is not put back: it has changed since LePage rewrote it, and stays as it is; its version before "
       "the new cell stays as x001.hkl",
       {}},
      {"a copy that is not what was copied",
       [&](const fs::path& d) {
         write(d / "x.hkl", new_text);
         write(d / "x001.hkl", "another text\n");
       },
       "x.hkl\tx001.hkl" + marks(new_text, old_text),
       "x.hkl is not put back: its copy x001.hkl is no longer what LePage copied; both stay as they are",
       {}},
      {"a run that ended before the rewrite",
       [&](const fs::path& d) {
         write(d / "x.hkl", old_text);
         write(d / "x001.hkl", old_text);
       },
       "x.hkl\tx001.hkl" + marks(new_text, old_text),
       "x.hkl was not rewritten for the new cell; the copy made for it, x001.hkl, goes",
       {{"x001.hkl", ""}}},
      {"a record of an earlier version",
       [&](const fs::path& d) {
         write(d / "x.hkl", new_text);
         write(d / "x001.hkl", old_text);
       },
       "x.hkl\tx001.hkl",
       "lepage.undo, line 2, names nothing LePage rewrote (it does not give the size and checksum of what "
       "LePage wrote and copied): nothing is put back from it",
       {}},
      {"names out of the folder and too long for one",
       [&](const fs::path&) {},
       "../x.hkl\tx001.hkl\n" + std::string(300, 'n') + ".hkl\tn001.hkl",
       "lepage.undo, line 2, names nothing LePage rewrote (its file has a name that leads out of the folder): "
       "nothing is put back from it\n"
       "lepage.undo, line 3, names nothing LePage rewrote (its file has a name longer than a file name can be): "
       "nothing is put back from it",
       {}},
      {"a file rewritten twice goes back through its later copy first, and is said in the record's order",
       [&](const fs::path& d) {
         write(d / "x.hkl", "third cell\n");
         write(d / "x001.hkl", old_text);
         write(d / "x002.hkl", new_text);
       },
       "x.hkl\tx001.hkl" + marks(new_text, old_text) + "\nx.hkl\tx002.hkl" + marks("third cell\n", new_text),
       "x.hkl is put back as it was before the new cell (from x001.hkl, the copy made for the new cell)\n"
       "x.hkl is put back as it was before the new cell (from x002.hkl, the copy made for the new cell)",
       {{"x.hkl", old_text}, {"x001.hkl", ""}, {"x002.hkl", ""}}},
      {"a record of a million characters",
       [&](const fs::path& d) { write(d / "lepage.undo", "writer 1\n" + std::string(1000000, 'x') + "\tx001\n"); },
       "",
       "lepage.undo is larger than any record LePage writes: it is no record of LePage's, and nothing is put back "
       "from it",
       {}},
      {"a record that is a link to a file outside",
       [&](const fs::path& d) { fs::create_symlink(elsewhere, d / "lepage.undo"); },
       "",
       "lepage.undo is a symbolic link: it is no record of LePage's, and nothing is put back from it",
       {}},
      {"a record that is a FIFO",
       [&](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "lepage.undo").c_str(), 0600), 0); },
       "",
       "lepage.undo is a FIFO: it is no record of LePage's, and nothing is put back from it",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const orvex_test::TempFolder folder("orvex-lepage-record");
    const fs::path journal = folder.path() / std::string(LEPAGE_UNDO_FILE);
    c.set_up(folder.path());
    if (!c.record.empty()) write(journal, "writer 1\n" + c.record + "\n");
    std::map<std::string, std::string> want = folder_files(folder.path());
    want.erase("lepage.undo");
    for (const auto& [name, bytes] : c.after)
      if (bytes.empty())
        want.erase(name);
      else
        want[name] = bytes;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> said = put_back_lepage_files(journal);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::string words;
    for (const std::string& line : said) words += (words.empty() ? "" : "\n") + line;
    EXPECT_EQ(words, c.said);
    EXPECT_EQ(folder_files(folder.path()), want);
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    EXPECT_EQ(orvex_test::read_file(elsewhere), "a file of another folder\n");
  }
}

// A run killed between the new cell's reflection file and the new instruction file leaves its record; the
// next job of the project finds its writer gone, puts the file back and says so in a box. A record whose
// writer still runs (another program's run in progress) is left alone; one that names nothing LePage wrote
// is said to be no such record.
TEST(LepageApply, TheRecordOfAKilledRunIsPutBackAtTheNextJob) {
  const orvex_test::TempFolder folder("orvex-lepage-killed");
  const std::string saved_folder = PROJECT_STATE.structure_folder;
  PROJECT_STATE.structure_folder = folder.path().string();
  const ContentMark written = content_mark("new cell\n"), kept = content_mark("old cell\n");
  char marks[100];
  std::snprintf(marks, sizeof marks, "\t%llu\t%016llx\t%llu\t%016llx", static_cast<unsigned long long>(written.size),
                static_cast<unsigned long long>(written.hash), static_cast<unsigned long long>(kept.size),
                static_cast<unsigned long long>(kept.hash));
  const fs::path journal = folder.path() / std::string(LEPAGE_UNDO_FILE);
  // A process that has ended: its id names no running process now.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  // The system's first process runs, but began long before the record and runs no program of the suite: a
  // record naming it (by hand, or a writer of another system's ids) is no run in progress.
  for (const long writer : {static_cast<long>(::getpid()), static_cast<long>(ended), 1L}) {
    std::ofstream(folder.path() / "x.hkl") << "new cell\n";
    std::ofstream(folder.path() / "x001.hkl") << "old cell\n";
    std::ofstream(journal) << "writer " << writer << "\nx.hkl\tx001.hkl" << marks << "\n";
    orvex_test::MessageBoxes boxes;
    put_back_abandoned_lepage_files();
    if (writer == ::getpid()) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(fs::exists(journal));
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("x.hkl is put back as it was before the new cell (from x001.hkl, the copy made for "
                                 "the new cell)"),
              std::string::npos)
        << boxes[0].text;
  }
  PROJECT_STATE.structure_folder = saved_folder;
  std::ifstream in(folder.path() / "x.hkl");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old cell\n");
  EXPECT_FALSE(fs::exists(folder.path() / "x001.hkl"));
  EXPECT_FALSE(fs::exists(journal));

  // A record that names nothing LePage rewrote is not taken for one that was put back.
  std::ofstream(journal) << "writer " << ended << "\nx.hkl\tREADME.txt\n";
  PROJECT_STATE.structure_folder = folder.path().string();
  orvex_test::MessageBoxes boxes;
  put_back_abandoned_lepage_files();
  PROJECT_STATE.structure_folder = saved_folder;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("The project's folder holds lepage.undo, a record of files to put back to the cell of "
                               "the instruction file. It is not followed, and goes:"),
            std::string::npos)
      << boxes[0].text;
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace orvex
