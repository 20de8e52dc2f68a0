// The settings read from orvex.ini, the status region and the merge of the cell cards into the
// results file.
#include <gtest/gtest.h>

#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>

#include <fstream>
#include <sstream>

#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex_test/cif_model.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/shell.hpp"
#include "wkob92/units.hpp"

namespace {

TEST(Shell, SettingsKeepCaseAndLength) {
  orvex_test::TempFolder tmp;
  // The name has blanks and runs past sixty characters, so a reader that cuts at a blank or at a
  // fixed length would fail the form_dat check below.
  const auto system = tmp / "Orvex System Files With A Rather Long Name That Goes On And On Past Sixty Characters";
  std::filesystem::create_directories(system);
  orvex_test::TempFolder home;
  home.write("orvex.ini", "[Paths]\nSystemFilesDirectory=" + system.string() +
                              "\nStructureName=Abc123\n"
                              "  StructureDirectory=/ignored\nKobScreenFont=Courier New\n");
  // The order of the calls matters: the ini file is already complete here, so this refusal can
  // only come from the missing form.dat, and the same call succeeds once that file exists.
  EXPECT_FALSE(wkob92::KOB_FILE_SETUP(home.path().string(), {}));  // no form.dat yet
  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // next call looks for it.
  std::ofstream(system / "form.dat") << "92.11\n";
  const auto s = wkob92::KOB_FILE_SETUP(home.path().string(), {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->form_dat, system / "form.dat");
  EXPECT_EQ(s->structure_name, "Abc123");
  EXPECT_EQ(s->screen_font, "Courier New");
  EXPECT_TRUE(s->structure_folder.empty());  // a key preceded by blanks is not recognised
  orvex_test::TempFolder empty_home;
  EXPECT_FALSE(wkob92::KOB_FILE_SETUP(empty_home.path().string(), {}));  // orvex.ini missing
  EXPECT_TRUE(wkob92::KOB_FILE_SETUP("", system));                       // no home: the default folder
}

TEST(Shell, StatusRegion) {
  // The expected figures agree with 0.92 of the screen rounded to the nearest pixel: 942.08 gives
  // 942 and 706.56 gives 707. The scales fit the rounded size, 942/640 = 1.471875 and 707/480 =
  // 1.4729167; the unrounded size would miss the tolerance of 1e-6.
  const wkob92::Region r = wkob92::status_region(1024, 768);
  EXPECT_EQ(r.width, 942);
  EXPECT_EQ(r.height, 707);
  EXPECT_NEAR(r.x_scale, 1.471875f, 1e-6);
  EXPECT_NEAR(r.y_scale, 1.4729167f, 1e-6);
}

// Each case puts an instruction file beside a results file and compares the merged text byte for
// byte, so line ends, indents and a missing last newline are part of what is checked.
TEST(Shell, CellCardsOfTheInstructionFileReplaceThoseOfTheResults) {
  using Outcome = wkob92::CellMerge::Outcome;
  struct Case {
    const char* what;
    const char* ins;
    const char* res;
    const char* merged;  // nullptr: the results file stays as it was
  };
  // In the first case the new cards take the CRLF of the results file, though the instruction file
  // has plain newlines, and the later "cell 9 9 9" line stays. In the third, "SFAC C =" directly
  // follows a ZERR ending in "=", so it counts as its continuation and goes with it. Its own "="
  // does not draw in UNIT, which starts in column 1 and is kept. The four zeros after "UNIT 1="
  // stay as well.
  const Case cases[] = {
      {"a lower-case instruction card; every other line byte for byte, CRLF and an unterminated last line too",
       "TITL x\ncell 0.71073 5 6 7 90 90 90\n  ZERR 4 0.001 0.001 0.001 0 0 0\n",
       "TITL y in P2(1)\r\n    second title line\r\nCELL 0.71073 1 1 1 90 90 90\r\nZERR 1 0 0 0 0 0 0\r\n"
       "  C1 1 0.1 0.2 0.3 11 0.05 =\r\n     0.01 0.02 0.03 0 0 0\r\ncell 9 9 9 90 90 90\r\nEND",
       "TITL y in P2(1)\r\n    second title line\r\nCELL 0.71073 5 6 7 90 90 90\r\nZERR 4 0.001 0.001 0.001 0 0 0\r\n"
       "  C1 1 0.1 0.2 0.3 11 0.05 =\r\n     0.01 0.02 0.03 0 0 0\r\ncell 9 9 9 90 90 90\r\nEND"},
      {"cards continued with =: the whole card goes and comes",
       "CELL 0.71073 5 6 7 =\n   90 100 90\nZERR 4 0.001 0.001 0.001 0 0 0\n",
       "TITL y\nCELL 0.71073 1 1 1 =\n   90 90 90\nZERR 4 0 0 0 0 0 0\nSFAC C\n",
       "TITL y\nCELL 0.71073 5 6 7 =\n   90 100 90\nZERR 4 0.001 0.001 0.001 0 0 0\nSFAC C\n"},
      {"cards over three lines go and come whole; a line in column 1 after the first continuation line is a card "
       "of its own, and a \"=\" glued to the last field is no mark",
       "CELL 0.71073 =\n 5 6 7 =\n 90 100 90\nZERR 4 0.001 =\n\t0.001 0.001 0 0 0\n",
       "TITL y\nCELL 0.71073 1 =\n 1 1 =\n 90 90 90\nZERR 4 0 0 =\nSFAC C =\nUNIT 1=\n 0 0 0 0\n",
       "TITL y\nCELL 0.71073 =\n 5 6 7 =\n 90 100 90\nZERR 4 0.001 =\n\t0.001 0.001 0 0 0\nUNIT 1=\n 0 0 0 0\n"},
      {"the last card of the instruction file wins; a results file without ZERR gets none",
       "CELL 0.71073 1 1 1 90 90 90\nCELL 0.71073 5 6 7 90 90 90\nZERR 4 0.001 0.001 0.001 0 0 0\n",
       "TITL y\nCELL 0.71073 1 1 1 90 90 90\nEND\n", "TITL y\nCELL 0.71073 5 6 7 90 90 90\nEND\n"},
      {"no cards to merge", "TITL x\nSFAC C\n", "TITL y\n  CELL 0.71073 1 1 1 90 90 90\nEND\n", nullptr},
      {"the same cards already", "CELL 0.71073 5 6 7 90 90 90\n", "TITL y\nCELL 0.71073 5 6 7 90 90 90\nEND\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the backup number at shelx001 and lets the check for an
    // absent backup folder mean something.
    orvex_test::TempFolder tmp;
    // Called before either file is written, so this covers the empty folder too.
    EXPECT_EQ(wkob92::WRITESHELXFILE(tmp.path(), "demo").outcome, Outcome::no_files);
    tmp.write("demo.ins", c.ins);
    tmp.write("demo.res", c.res);
    const wkob92::CellMerge m = wkob92::WRITESHELXFILE(tmp.path(), "demo");
    // With no cards to bring over, or with equal ones, the merge must neither write the file nor
    // make a backup.
    if (c.merged == nullptr) {
      EXPECT_EQ(m.outcome, Outcome::unchanged);
      EXPECT_EQ(tmp.read("demo.res"), c.res);
      EXPECT_FALSE(std::filesystem::exists(tmp / "backup"));  // nothing replaced, nothing kept
      continue;
    }
    ASSERT_EQ(m.outcome, Outcome::merged) << m.reason;
    EXPECT_EQ(tmp.read("demo.res"), c.merged);
    // The old results file is safe in the project's backup folder, numbered as its other result backups.
    EXPECT_EQ(m.backup, tmp / "backup" / "shelx001.res");
    EXPECT_EQ(orvex_test::read_file(tmp / "backup" / "shelx001.res"), c.res);
  }
}

TEST(Shell, AResultsFileIsNeverReplacedWithoutABackup) {
  orvex_test::TempFolder tmp;
  tmp.write("demo.ins", "CELL 0.71073 5 6 7 90 90 90\n");
  const std::string res = "TITL y\nCELL 0.71073 1 1 1 90 90 90\nEND\n";
  tmp.write("demo.res", res);
  // A plain file of this name stops the backup folder from being made. The backup has to come
  // before the replacement, so the merge must fail with a reason and leave demo.res as it was.
  tmp.write("backup", "a file where the backup folder should be");
  const wkob92::CellMerge m = wkob92::WRITESHELXFILE(tmp.path(), "demo");
  EXPECT_EQ(m.outcome, wkob92::CellMerge::Outcome::failed);
  EXPECT_FALSE(m.reason.empty());
  EXPECT_EQ(tmp.read("demo.res"), res);
  // The run's own output (keep_backup off) needs none; names are found whatever their case on disk.
  std::filesystem::remove(tmp / "backup");
  // On a file system that tells case apart, a plain lookup of demo.res would now miss the file.
  // The merge has to write to the name found on disk and not create a second file beside it.
  std::filesystem::rename(tmp / "demo.res", tmp / "DEMO.res");
  EXPECT_EQ(wkob92::WRITESHELXFILE(tmp.path(), "demo", false).outcome, wkob92::CellMerge::Outcome::merged);
  EXPECT_EQ(tmp.read("DEMO.res"), "TITL y\nCELL 0.71073 5 6 7 90 90 90\nEND\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "backup"));
  EXPECT_EQ(wkob92::results_file(tmp.path(), "demo"), tmp / "DEMO.res");
  // When no such file exists, the answer is the path it would have, with the name as given.
  EXPECT_EQ(wkob92::results_file(tmp.path(), "other"), tmp / "other.res");
}

// The published sucrose refinement: TITL continuation, anisotropic atoms over two lines, riding
// hydrogens, HKLF and the residual map's peaks. After the merge only CELL and ZERR differ, and the
// suite's SHELX reader takes the file whole, its atoms where gemmi puts them from the published CIF.
TEST(Shell, APublishedResultsFileKeepsEveryOtherLine) {
  orvex_test::TempFolder tmp;
  const std::string original = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  tmp.write("sucrose.res", original);
  tmp.write("sucrose.ins",
            "TITL sucrose\nCELL  0.71073   7.7200   8.6700  10.8100   90.000  103.000   90.000\n"
            "ZERR    2.000   0.0010   0.0010   0.0010    0.000    0.010    0.000\nEND\n");
  ASSERT_EQ(wkob92::WRITESHELXFILE(tmp.path(), "sucrose").outcome, wkob92::CellMerge::Outcome::merged);
  // The two texts are walked in step, so a line added or lost in the merge would show up as a run
  // of differing lines or as an early end.
  std::istringstream before(original), after(tmp.read("sucrose.res"));
  std::string a, b;
  int lines = 0, changed = 0;
  while (std::getline(before, a)) {
    ASSERT_TRUE(std::getline(after, b));
    ++lines;
    if (a == b) continue;
    ++changed;
    EXPECT_TRUE((a.starts_with("CELL") && b.starts_with("CELL")) || (a.starts_with("ZERR") && b.starts_with("ZERR")))
        << a << " / " << b;
  }
  // The loop ends with the original, so this catches extra lines at the end of the merged file.
  EXPECT_FALSE(std::getline(after, b));
  EXPECT_EQ(changed, 2);
  // This count belongs to the stored sucrose file and has to change with it.
  EXPECT_EQ(lines, 171);

  orvex::READPROPERTIESFILE(orvex_test::data_dir().string());
  // STRUCTURE_MODEL is a global object: the quiet flag and the model loaded below remain in it
  // after this test.
  orvex::STRUCTURE_MODEL.quiet = 1;
  int mode = 2;
  orvex::load_shelx_model(mode, {{}, tmp / "sucrose.res", {}});
  const orvex::StructureModel& model = orvex::STRUCTURE_MODEL;
  ASSERT_EQ(model.reader_error, 0);
  // The cell values are those of the instruction file written above, which shows that the reader
  // took the merged cards.
  EXPECT_NEAR(model.cell.a(), 7.72, 1e-4);
  EXPECT_NEAR(model.cell.beta(), 103.0, 1e-4);
  const gemmi::SpaceGroup* p21 = gemmi::find_spacegroup_by_name("P 1 21 1");
  const gemmi::SmallStructure published = orvex_test::read_cif_model(orvex_test::structure_file("sucrose", "cif"), p21);
  // The non-hydrogen atoms, to the five decimals of the CIF.
  int found = 0, heavy = 0;
  for (const gemmi::SmallStructure::Site& site : published.sites) {
    if (site.element == gemmi::El::H) continue;
    ++heavy;
    // Atoms are matched by label and not by order. The scan does not stop at a match, so a label
    // missing from the model lowers found and a repeated one raises it; either alone breaks the
    // equality with heavy.
    for (int i = 0; i < model.atom_count; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      if (model.labels[slot] != site.label) continue;
      ++found;
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(model.xyz[slot][k], site.fract.at(static_cast<int>(k)), 1e-5) << site.label;
    }
  }
  EXPECT_EQ(found, heavy);
  // Sucrose has 12 C and 11 O, which makes 23; without this count an empty CIF reading would pass
  // with 0 equal to 0.
  EXPECT_EQ(heavy, 23);
}

TEST(Shell, TheClosingMessageClaimsOnlyWhatTheRunDid) {
  // The RunEnd objects start from their defaults and set only what a case needs. A default one, as
  // no_model shows, is a run that finished without a model; a negative status makes it a failure.
  wkob92::RunEnd failed;
  failed.status = -2;
  failed.fault = "kob92.ins, line 1: no command specified for directive ?ELF";
  failed.listing = "kob92.lst";
  EXPECT_EQ(wkob92::closing_lines("bad.res", failed),
            (std::vector<std::string>{"KOB92 ended in error: bad.res is unchanged.", failed.fault,
                                      "What went wrong is in the listing kob92.lst."}));
  // Where there is no results file (a folder without the project's files), none is said to be unchanged.
  wkob92::RunEnd nothing = failed;
  nothing.results_there = false;
  EXPECT_EQ(wkob92::closing_lines("sucrose.res", nothing)[0], "KOB92 ended in error: no sucrose.res was written.");
  wkob92::RunEnd no_model;
  no_model.listing = "kob92.lst";
  EXPECT_EQ(wkob92::closing_lines("demo.res", no_model),
            (std::vector<std::string>{"KOB92 finished. No model was exported to demo.res.",
                                      "The run is in the listing kob92.lst."}));
  // A model the export's directive named otherwise: that file is named, with its format, and the results
  // file is said to be untouched.
  wkob92::RunEnd beside;
  beside.model = "sucrose_kob.res";
  beside.model_format = "SHELX";
  beside.listing = "kob92.lst";
  EXPECT_EQ(wkob92::closing_lines("sucrose.res", beside),
            (std::vector<std::string>{
                "KOB92 finished. Results in SHELX file sucrose_kob.res",
                "For structures solved using KOB92, please quote:", "Karle, J. & Karle, I. L. (1966).",
                "Acta Cryst. 21, 849-859.", "The project's results file sucrose.res was not written."}));
  // Started without a project: no results file to name, in any of the endings.
  EXPECT_EQ(wkob92::closing_lines("", failed)[0], "KOB92 ended in error.");
  EXPECT_EQ(wkob92::closing_lines("", no_model)[0], "KOB92 finished. No model was exported.");
  EXPECT_EQ(wkob92::closing_lines("", beside),
            (std::vector<std::string>{"KOB92 finished. Results in SHELX file sucrose_kob.res",
                                      "For structures solved using KOB92, please quote:",
                                      "Karle, J. & Karle, I. L. (1966).", "Acta Cryst. 21, 849-859."}));
  // The format is put into the sentence as given, so a model in another format changes the wording
  // without a separate case.
  beside.model = "sucrose.cry";
  beside.model_format = "CRYSTALS";
  EXPECT_EQ(wkob92::closing_lines("sucrose.res", beside)[0], "KOB92 finished. Results in CRYSTALS file sucrose.cry");
  // results_written is enough to name the results file itself as the SHELX file, with model left
  // unset. The four lines are the ending and the three lines of the citation.
  wkob92::RunEnd solved;
  solved.results_written = true;
  const auto lines = wkob92::closing_lines("Abc123.res", solved);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "KOB92 finished. Results in SHELX file Abc123.res");
  EXPECT_EQ(lines[1], "For structures solved using KOB92, please quote:");

  // A listing cut short (a full disk) is never the place to look: the message gives the system's reason.
  const std::string cut = "The listing kob92.lst could not be written in full: No space left on device.";
  // The fault is set on all three endings at once. For the failed run and the one without a model
  // the new sentence takes the place of the line that points to the listing; the solved run had no
  // such line, so it gains a fifth.
  failed.listing_fault = no_model.listing_fault = solved.listing_fault = "No space left on device";
  solved.listing = "kob92.lst";
  EXPECT_EQ(wkob92::closing_lines("bad.res", failed),
            (std::vector<std::string>{"KOB92 ended in error: bad.res is unchanged.", failed.fault, cut}));
  EXPECT_EQ(wkob92::closing_lines("demo.res", no_model),
            (std::vector<std::string>{"KOB92 finished. No model was exported to demo.res.", cut}));
  const auto solved_lines = wkob92::closing_lines("Abc123.res", solved);
  ASSERT_EQ(solved_lines.size(), 5u);
  EXPECT_EQ(solved_lines[4], cut);
}

// What a reading left out is told at the end of every run, before the listing is named, however the run ended.
TEST(Shell, TheClosingMessageCountsWhatTheReadingLeftOut) {
  const std::vector<std::string> notes = {"2 records of refl.hkl could not be used and were left out",
                                          "1 reflection of refl.hkl has a negative sigma, which was taken as positive"};
  wkob92::RunEnd no_model;
  no_model.listing = "kob92.lst";
  no_model.notes = notes;
  EXPECT_EQ(wkob92::closing_lines("demo.res", no_model),
            (std::vector<std::string>{"KOB92 finished. No model was exported to demo.res.", notes[0], notes[1],
                                      "The run is in the listing kob92.lst."}));
  // The copy carries over the listing and the notes. This fixes the order for a failed run:
  // ending, fault, notes, listing. The status is -1 here and -2 in the test above, and both give
  // the same ending.
  wkob92::RunEnd failed = no_model;
  failed.status = -1;
  failed.fault = "kob92.ins, line 9: no command specified for directive ?ELF";
  EXPECT_EQ(wkob92::closing_lines("demo.res", failed),
            (std::vector<std::string>{"KOB92 ended in error: demo.res is unchanged.", failed.fault, notes[0], notes[1],
                                      "What went wrong is in the listing kob92.lst."}));
  wkob92::RunEnd solved = no_model;
  solved.results_written = true;
  const auto lines = wkob92::closing_lines("demo.res", solved);
  // Four closing lines and two notes make six: a solved run does not point to its listing even
  // when one is set, so the notes come last.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], notes[0]);
  EXPECT_EQ(lines[5], notes[1]);
}

TEST(Shell, CommandLineFiles) {
  const auto none = wkob92::run_files({});
  EXPECT_EQ(none.input, "kob92.ins");
  EXPECT_EQ(none.listing, "kob92.lst");
  // "Con.lst" begins like the console's name but must be taken as an ordinary file, so a match on
  // the first letters would be wrong.
  const auto con = wkob92::run_files({"CONSOLE", "Con.lst"});
  EXPECT_TRUE(con.input_is_console);
  EXPECT_FALSE(con.listing_is_console);
  // The width is fixed: "At " takes three of the twelve characters and leaves nine for the time.
  // Only the form is checked, since the value changes from run to run.
  EXPECT_EQ(wkob92::KOBTIME().size(), 12u);
  EXPECT_TRUE(wkob92::KOBTIME().starts_with("At "));
  EXPECT_NE(wkob92::KOBDATE().find(" at "), std::string::npos);
}

}  // namespace
