// The driver and the solver's side of the SHELXS-97 job: files opened and named, open failures,
// the result file with its backup, and whole runs on published data.
#include <unistd.h>

#include <algorithm>

#include "core_fixture.hpp"

namespace orvex::core_test {
namespace {

using Driver = SolverFolder;

const std::string CRYSTAL =
    "TITL mine in P2(1)/c\n"
    "CELL 0.71073 10 11 12 90 100 90\n"
    "LATT 1\n"
    "SYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C H O\n"
    "UNIT 40 40 8\n";

std::vector<std::string> scratch_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const char* name : {"file32.tmp", "file4.tmp", "file8.tmp", "file9.tmp"})
    if (fs::exists(folder / name)) found.emplace_back(name);
  return found;
}

TEST_F(Driver, MissingInstructionFile) {
  ZERO_SXS97(*st);
  SHELXS97(*st);
  EXPECT_EQ(window, (std::vector<std::string>{"", " ** CANNOT OPEN FILE shelxs.ins"}));
  EXPECT_EQ(job.stop, 0);
  EXPECT_FALSE(fs::exists(folder / "shelxs.lst"));
  EXPECT_FALSE(fs::exists(folder / "test.res"));
}

TEST_F(Driver, MissingReflectionFileLeavesTheOldResult) {
  write_text(folder / "test.res", "OLD RESULT\n");
  write_ins(CRYSTAL + "TREF\nHKLF 4\n");
  ZERO_SXS97(*st);
  SHELXS97(*st);
  EXPECT_EQ(job.stop, 0);
  ASSERT_GE(window.size(), 2u);
  EXPECT_EQ(window.back(), " ** CANNOT OPEN FILE " + (folder / "test.hkl").string());
  EXPECT_EQ(read_file(folder / "test.res"), "OLD RESULT\n");
  EXPECT_TRUE(contains_line(listing(), " TREF"));  // the listing so far is kept
  EXPECT_TRUE(scratch_files(folder).empty());
}

// The project "-alert x" (its files "-alert x.ins", "-alert x.hkl") gets its result as "-alert x.res",
// the name the rest of the suite reads, and a result file already there is first copied into the backup
// folder (shelx001.res, shelx002.res ...).
TEST_F(Driver, ResultFileFromTheStructureNameAfterABackup) {
  make_state("-alert x");
  write_text(folder / "-alert x.res", "OLD RESULT\n");
  write_text(folder / "shelxs.lst", "OLD LISTING\n");
  write_ins(CRYSTAL + "END 5\n");  // ends the run in phase 1, after the crystal cards
  ZERO_SXS97(*st);
  SHELXS97(*st);
  EXPECT_EQ(job.stop, 1);
  EXPECT_EQ(read_file(folder / "backup" / "shelx001.res"), "OLD RESULT\n");
  // The old result, which may be damaged or the only copy of a model, is named with where it went.
  EXPECT_TRUE(contains_line(window, " Old -alert x.res kept as backup/shelx001.res"));
  EXPECT_FALSE(fs::exists(folder / "-alertx.res"));
  const auto res = lines_of(read_file(folder / "-alert x.res"));
  ASSERT_FALSE(res.empty());
  EXPECT_EQ(res[0], "TITL mine in P2(1)/c ");
  // The crystal cards, then the END card that the error's end adds: no result file goes without it, and
  // the window says why it holds no more.
  EXPECT_EQ(res.size(), 7u);
  EXPECT_EQ(res.back(), "END");
  EXPECT_TRUE(contains_line(window, " ** The run ended before its result was complete: END added to the result file"));
  const std::string lst = read_file(folder / "shelxs.lst");
  EXPECT_EQ(lst.find("OLD LISTING"), std::string::npos);
  EXPECT_NE(lst.find(" +  -alert x               started at"), std::string::npos);

  job = SolverJobControl{};
  ZERO_SXS97(*st);
  SHELXS97(*st);
  EXPECT_EQ(read_file(folder / "backup" / "shelx002.res"), read_file(folder / "-alert x.res"));
  EXPECT_EQ(read_file(folder / "backup" / "shelx001.res"), "OLD RESULT\n");
}

// When no backup can be made (here a file stands where the backup folder belongs) the old
// result stays and the new one is written beside it.
TEST_F(Driver, NoBackupNoReplacement) {
  make_state("mine");
  write_text(folder / "mine.res", "OLD RESULT\n");
  write_text(folder / "backup", "not a folder\n");
  write_ins(CRYSTAL + "END 5\n");
  ZERO_SXS97(*st);
  SHELXS97(*st);
  EXPECT_EQ(read_file(folder / "mine.res"), "OLD RESULT\n");
  EXPECT_EQ(lines_of(read_file(folder / "mine.res.new"))[0], "TITL mine in P2(1)/c ");
  EXPECT_TRUE(contains_line(window, " ** Old mine.res could not be backed up; new result written to mine.res.new"));
}

TEST_F(Driver, StaleStopFilesAreRemovedBeforeTheRun) {
  make_state("sample");
  write_text(folder / "sample.fin", "Program finishes\n");
  write_text(folder / "project.fin", "Program finishes\n");
  write_ins(CRYSTAL + "END 5\n");
  run_shelxs(*st, folder / "project.fin");
  EXPECT_FALSE(fs::exists(folder / "sample.fin"));
  EXPECT_FALSE(fs::exists(folder / "project.fin"));
  EXPECT_EQ(job.stop, 1);
  // The storage is cleared after the run, and the citation closes the window's text.
  EXPECT_FALSE(st->cell.is_valid());
  EXPECT_EQ(st->cellsym.wavelength, 0);
  EXPECT_EQ(st->ctl.list_pointer(1), 0);
  EXPECT_TRUE(
      contains_line(window, "  When solving structures with SHELXS-97 please quote the following reference(s):"));
  // The origin line is this program's own; no other author's institution is given as its origin.
  EXPECT_TRUE(contains_line(
      window, "    This implementation: the integrated structure solution of Orvex for Linux (Orvex developers)."));
  for (const std::string& line : window) EXPECT_EQ(line.find("Goettingen"), std::string::npos) << line;
  EXPECT_EQ(window.back(), "");
}

TEST_F(Driver, FirstLineContaining) {
  write_text(folder / "shelxs.lst", " a\n RE = 0.25 first\n RE = 0.30 second\n");
  EXPECT_EQ(first_line_containing(folder / "shelxs.lst", "RE ="), std::optional<std::string>(" RE = 0.25 first"));
  EXPECT_EQ(first_line_containing(folder / "shelxs.lst", "best is code"), std::nullopt);
  EXPECT_EQ(first_line_containing(folder / "none.lst", "RE ="), std::nullopt);
}

// A whole run on a published data set: instructions, data reduction, normalisation and phase
// relations, ending with the end banner, the result file and no scratch file.
TEST_F(Driver, PublishedDataRunToTheEnd) {
  const fs::path res = testdata("alert", ".res"), hkl = testdata("alert", ".hkl");
  if (!fs::exists(hkl)) GTEST_SKIP() << "test data missing: " << hkl;
  make_state("alert");
  st->host.reflection_file = folder / "alert.hkl";
  fs::copy_file(hkl, folder / "alert.hkl");
  fs::copy_file(res, folder / "alert.res");
  write_ins(ins_from_res(res));
  run_shelxs(*st, {});
  EXPECT_EQ(job.stop, 1);
  const auto l = listing();
  EXPECT_TRUE(contains_line(l, " TREF"));
  EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const std::string& x) { return x.rfind(" V =", 0) == 0; }));
  ASSERT_GE(l.size(), 2u);
  EXPECT_NE(l[l.size() - 2].find("finished at"), std::string::npos);
  EXPECT_EQ(read_file(folder / "backup" / "shelx001.res"), read_file(res));
  EXPECT_EQ(lines_of(read_file(folder / "alert.res"))[0], "TITL abdellah18_0m in P-1 ");
  EXPECT_TRUE(scratch_files(folder).empty());
}

// The closing 0 0 0 record changes nothing: the same data without it give the same listing.
TEST_F(Driver, ClosingRecordMakesNoDifference) {
  const fs::path res = testdata("alert", ".res"), hkl = testdata("alert", ".hkl");
  if (!fs::exists(hkl)) GTEST_SKIP() << "test data missing: " << hkl;
  std::string with = read_file(hkl);
  const std::string closing = "   0   0   0    0.00    0.00\n";
  ASSERT_EQ(with.substr(with.size() - closing.size()), closing);
  const std::string without = with.substr(0, with.size() - closing.size());
  std::string listings[2];
  for (int i = 0; i < 2; ++i) {
    make_state("alert");
    job = SolverJobControl{};
    write_text(folder / "alert.hkl", i == 0 ? with : without);
    st->host.reflection_file = folder / "alert.hkl";
    write_ins(ins_from_res(res));
    ZERO_SXS97(*st);
    SHELXS97(*st);
    listings[i] = read_file(folder / "shelxs.lst");
  }
  EXPECT_FALSE(listings[0].empty());
  EXPECT_EQ(listings[0], listings[1]);
}

}  // namespace
}  // namespace orvex::core_test
