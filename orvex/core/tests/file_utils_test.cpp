/*
 * Exercises the file helpers on real files in a temporary project folder: channel units, checks,
 * numbered names, copies, listings, deletion and searches. A test writes its files, calls a helper
 * with a bare name or a full path, and compares the output arguments, the disk and the boxes
 * collected in boxes_. Channel units are shared by the whole process, so the fixture closes them
 * after each test. Where the age of a file matters, the tests set its time explicitly rather than
 * rely on the order of writing.
 */
#include "orvex/core/fatal.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/system_utils.hpp"
#include "project_folder_fixture.hpp"

#include <unistd.h>

#include <chrono>
#include <set>

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

class FileUtils : public ProjectFolder {
 protected:
  void TearDown() override {
    // A unit left open would still be taken in the next test, where the count of free units has to
    // start from full.
    close_all_units();
    ProjectFolder::TearDown();
  }
  static std::string read(const fs::path& path) {
    // Binary mode hands back the bytes as they are, so line ends and trailing blanks can be
    // compared.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(FileUtils, ChannelUnitsRunFrom99To39Without66) {
  std::set<int> handed;
  std::vector<std::unique_ptr<ChannelFile>> files;
  write(folder_ / "f.txt", "x");
  // Asking does not reserve the unit: the first file opened below can still get 99.
  EXPECT_EQ(FINDCHANNELUNIT(), 99);
  // The range 39 to 99 has 61 numbers, and leaving out 66 makes 60. The vector keeps each file
  // open, so no unit comes back during the loop.
  for (int i = 0; i < 60; ++i) {
    files.push_back(std::make_unique<ChannelFile>(folder_ / "f.txt", std::ios::in));
    handed.insert(files.back()->unit());
  }
  EXPECT_EQ(handed.size(), 60u);
  EXPECT_EQ(*handed.begin(), 39);
  EXPECT_EQ(*handed.rbegin(), 99);
  EXPECT_EQ(handed.count(66), 0u);
  EXPECT_TRUE(boxes_.empty());

  // The 61st file finds no unit: the box, then the end of the program.
  try {
    FINDCHANNELUNIT();
    FAIL() << "no end of the program";
  } catch (const ProgramEnd& end) {
    // The end of the program arrives as an exception, which lets the test go on and examine the
    // box raised before it.
    EXPECT_NE(end.code(), 0);
  }
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  EXPECT_EQ(boxes_[0].text, "No CHANNEL units available");

  // Closing one frees exactly that unit.
  const int freed = files[10]->unit();
  files[10]->close();
  // The other 59 units are still taken, so the one just closed is the only possible answer.
  EXPECT_EQ(FINDCHANNELUNIT(), freed);
}

TEST_F(FileUtils, JobCloseOfAllUnitsLeavesHandlesHarmless) {
  write(folder_ / "a.txt", "a");
  ChannelFile a(folder_ / "a.txt", std::ios::in);
  // The file was opened by its full path but is found by its bare name.
  EXPECT_EQ(unit_of_file("a.txt"), a.unit());
  // This closes the file without going through a, and the handle has to notice that it no longer
  // owns its unit.
  close_all_units();
  EXPECT_FALSE(a.is_open());
  ChannelFile b(folder_ / "a.txt", std::ios::in);  // the same unit, now b's
  EXPECT_EQ(b.unit(), a.unit());
  a.close();  // must not close b
  EXPECT_TRUE(b.is_open());
  // Given the number of an open unit, CHECK_OPEN closes it; after that the stream of b may not be
  // used and asking for it throws.
  CHECK_OPEN(b.unit());
  EXPECT_FALSE(b.is_open());
  EXPECT_THROW(b.stream(), std::logic_error);
}

TEST_F(FileUtils, FileCheckTellsMissingAndSmallFiles) {
  // The two sizes sit on either side of the limit: 10 bytes are reported as suspicious, 11 pass
  // without a box.
  write(folder_ / "ten.hkl", std::string(10, 'x'));
  write(folder_ / "eleven.hkl", std::string(11, 'x'));
  // Starting from -1 shows that the call itself sets ierr to 0 on success.
  int ierr = -1;
  OVXFILECHECK(FULLPATH("eleven.hkl"), ierr, "XCAD4");
  EXPECT_EQ(ierr, 0);
  EXPECT_TRUE(boxes_.empty());

  OVXFILECHECK(FULLPATH("ten.hkl"), ierr, "XCAD4");
  EXPECT_EQ(ierr, 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'F');
  EXPECT_EQ(boxes_[0].text, "The reported size of ten.hkl is suspiciously small. Please check: it holds only 10 bytes");
  write(folder_ / "empty.hkl", "");
  OVXFILECHECK(FULLPATH("empty.hkl"), ierr, "XCAD4");
  EXPECT_EQ(ierr, 1);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, "The reported size of empty.hkl is suspiciously small. Please check: it is empty");

  // The third argument names the program that makes the file. It appears in capitals in the advice
  // to run it again, and a blank one leaves that sentence out, as the last case shows.
  OVXFILECHECK(FULLPATH("abc.res"), ierr, "shelxl");
  EXPECT_EQ(ierr, 1);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].text,
            "This program requires the file abc.res, which is missing. Please try again after running SHELXL to "
            "create this file.");

  OVXFILECHECK(FULLPATH("abc.ins"), ierr, "  ");
  EXPECT_EQ(boxes_.back().text, "This program requires the file abc.ins, which is missing.");
}

// The file as it is spelled on disk, with its folder where that is not the project's; never an empty name.
TEST_F(FileUtils, FileCheckNamesTheFileAsSpelledAndWhere) {
  // A folder outside the project, so that the message has to say where the file was expected.
  orvex_test::TempFolder other("elsewhere");
  std::filesystem::create_directories(other.path());
  write(folder_ / "Sucrose.HKL", std::string(5, 'x'));
  const struct {
    std::string file;
    std::string said;
  } cases[] = {
      // Asked for in other capitals, found as it is on disk.
      {FULLPATH("sucrose.hkl"),
       "The reported size of Sucrose.HKL is suspiciously small. Please check: it holds only 5 bytes"},
      {(other.path() / "x.fcf").string(),
       "This program requires the file x.fcf in " + other.path().string() + ", which is missing."},
      {"", "This program requires a file that the project does not name."},
      {"   ", "This program requires a file that the project does not name."},
  };
  for (const auto& c : cases) {
    // Boxes and ierr are reset for each row, so that no row passes on what the one before left
    // behind.
    boxes_.clear();
    int ierr = 0;
    OVXFILECHECK(c.file, ierr, "");
    EXPECT_EQ(ierr, 1) << c.file;
    ASSERT_EQ(boxes_.size(), 1u) << c.file;
    EXPECT_EQ(boxes_[0].text, c.said);
  }
}

TEST_F(FileUtils, NumberedNamesAreNeverTaken) {
  // The last argument is the length of the name before the dot, digits included: "four" with 8
  // leaves four digits, "slant" with 6 leaves one.
  EXPECT_EQ(OVXFILEN("four", "mpf", 8), "four0001.mpf");
  write(folder_ / "four0001.mpf", "x");
  write(folder_ / "FOUR0002.MPF", "x");  // the same name to every reader that looks it up without case
  EXPECT_EQ(OVXFILEN("four", "mpf", 8), "four0003.mpf");
  EXPECT_EQ(OVXFILEN("slant", "mpf", 6), "slant1.mpf");
  for (int i = 1; i <= 9; ++i) write(folder_ / ("slant" + std::to_string(i) + ".mpf"), "x");
  // The number does not grow a second digit when 1 to 9 are used up; the caller gets an empty name
  // and has to handle it.
  EXPECT_EQ(OVXFILEN("slant", "mpf", 6), "");  // all nine taken

  // No room for digits: the bare name while it is free, never an existing file.
  EXPECT_EQ(OVXFILEN("graph", "ps", 5), "graph.ps");
  write(folder_ / "graph.ps", "x");
  EXPECT_EQ(OVXFILEN("graph", "ps", 5), "");
  // A stem longer than the length is cut to it. The existing graph.ps does not matter here,
  // because the extension differs.
  EXPECT_EQ(OVXFILEN("graphics", "bmp", 5), "graph.bmp");
}

TEST_F(FileUtils, CopyWithCutLines) {
  // The input has one line of each awkward kind: too long with a carriage return, empty, ending in
  // blanks, and last without a line end.
  write(folder_ / "in.hkl", std::string(120, 'a') + "\r\n\n   4   5   6   12.0   3.0   \nlast");
  int ierr = -1;
  OVXCOPYFILEX("in.hkl", "out.hkl", 80, ierr);
  EXPECT_EQ(ierr, 0);
  // The long line is cut to 80 and loses its carriage return, the empty line becomes a single
  // blank, trailing blanks go, and the last line gains its line end.
  EXPECT_EQ(read(folder_ / "out.hkl"), std::string(80, 'a') + "\n \n   4   5   6   12.0   3.0\nlast\n");

  // A missing source must be noticed before the target is opened for writing, since opening it
  // would already empty the earlier copy.
  OVXCOPYFILEX("missing.hkl", "out.hkl", 80, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(read(folder_ / "out.hkl").substr(0, 80), std::string(80, 'a'));  // left as it was

  OVXCOPYFILE("in.hkl", "copy.hkl", ierr);
  EXPECT_EQ(ierr, 0);
  // OVXCOPYFILE keeps every byte, including the carriage return and the trailing blanks that the
  // cutting copy drops.
  EXPECT_EQ(read(folder_ / "copy.hkl"), read(folder_ / "in.hkl"));
  OVXCOPYFILE("missing.hkl", "copy.hkl", ierr);
  EXPECT_EQ(ierr, 1);
  // copy.hkl exists by now, and with 1 as the last argument the call answers false.
  EXPECT_FALSE(COPYFILEQ("in.hkl", "copy.hkl", 1));
  COPY_FILE_ASCII_MODE("in.hkl", "shelxs.ins", ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileUtils, ListingsAreSortedCutAndWithoutHiddenFiles) {
  for (const char* name : {"b.lst", "A.lst", "c.LST", ".hidden.lst", "x.ins"}) write(folder_ / name, "12345");
  // A folder whose name fits the pattern must not turn up among the files.
  fs::create_directories(folder_ / "sub.lst");
  auto files = OVXGETFILES("*.lst", 100);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "A.lst");
  EXPECT_EQ(files[1].name, "b.lst");
  EXPECT_EQ(files[2].name, "c.LST");
  EXPECT_EQ(files[0].size, 5u);
  // The second argument is the largest number of entries returned; here it cuts three matches to
  // two.
  EXPECT_EQ(OVXGETFILES("*.lst", 2).size(), 2u);
  auto full = OVXGETFILES((folder_ / "*.ins").string(), 10);
  ASSERT_EQ(full.size(), 1u);
  // A pattern with a folder gives names with that folder, whereas a bare pattern gives bare names.
  EXPECT_EQ(full[0].name, (folder_ / "x.ins").string());
  EXPECT_TRUE(OVXGETFILES((root_ / "none" / "*").string(), 10).empty());
}

TEST_F(FileUtils, EraseReportsFailuresOnly) {
  // A file that is already absent counts as erased, so no box appears.
  ERASE_FILE("missing.tmp");
  EXPECT_TRUE(boxes_.empty());
  write(folder_ / "x.tmp", "x");
  ERASE_FILE("x.tmp");
  EXPECT_FALSE(fs::exists(folder_ / "x.tmp"));
  EXPECT_TRUE(boxes_.empty());

  // A folder cannot be deleted as a file, as on every system the suite has run on.
  fs::create_directories(folder_ / "dir.lst");
  ERASE_FILE("dir.lst");
  ASSERT_EQ(boxes_.size(), 1u);
  // The box names the file in capitals and carries the codes %nl and %cn as plain text.
  EXPECT_EQ(boxes_[0].text, "Failure erasing DIR.LST%nl%cnAccess is denied.");
  EXPECT_TRUE(fs::exists(folder_ / "dir.lst"));
}

TEST_F(FileUtils, EraseReportsAFileItMayNotDelete) {
  if (::geteuid() == 0) GTEST_SKIP() << "a privileged user may delete anything";
  fs::create_directories(folder_ / "locked");
  write(folder_ / "locked" / "keep.lst", "x");
  // On a POSIX system, deleting a file needs write permission on its folder, not on the file, so
  // that is what is taken away.
  fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  ERASE_FILE("locked/keep.lst");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Failure erasing LOCKED/KEEP.LST%nl%cnAccess is denied.");
}

TEST_F(FileUtils, CleanUpRemovesTemporaryEmptyAndScratchFiles) {
  PROJECT_STATE.structure_folder = folder_.string();
  // The table of file names has to match the folder just set; dt2 and fin are among the extensions
  // it holds.
  OVXFILESETUP();
  write(folder_ / "abc.dt2", "scratch data");
  write(folder_ / "abc.fin", "Program finishes");
  write(folder_ / "finish", "1");
  write(folder_ / "SHELXS.INS", "TITL");
  write(folder_ / "sthkl.tmp", "scratch");
  write(folder_ / "abc.res", "TITL abc");
  // No job made these: the user's empty file and own .tmp file stay.
  write(folder_ / "abc.ins", "");
  write(folder_ / "work.tmp", "my notes");
  // Left open on purpose: the clean-up has to close the unit as well as delete the file.
  ChannelFile dt2(folder_ / "abc.dt2", std::ios::in);
  ERASE_UNWANTED_FILES();
  EXPECT_FALSE(dt2.is_open());
  for (const char* gone : {"abc.dt2", "abc.fin", "finish", "SHELXS.INS", "sthkl.tmp"})
    EXPECT_FALSE(fs::exists(folder_ / gone)) << gone;
  for (const char* kept : {"abc.res", "abc.ins", "work.tmp"}) EXPECT_TRUE(fs::exists(folder_ / kept)) << kept;
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FileUtils, MostRecentSolutionListing) {
  // The old value shows that a search without a match blanks the name instead of leaving it alone.
  std::string name = "x";
  OVXGETRECENTSOLVEFILE("*.lst", name);
  EXPECT_EQ(name, "");
  write(folder_ / "shelxs.lst", "x");
  write(folder_ / "kob97.lst", "x");
  write(folder_ / "abc.lst", "x");
  const auto now = fs::file_time_type::clock::now();
  // Files written one after the other may carry the same time, so their ages are set by hand.
  fs::last_write_time(folder_ / "shelxs.lst", now - std::chrono::hours(2));
  fs::last_write_time(folder_ / "kob97.lst", now - std::chrono::hours(1));
  fs::last_write_time(folder_ / "abc.lst", now);
  OVXGETRECENTSOLVEFILE("*.lst", name);
  // abc.lst is the newest but is passed over, and kob97 at one hour beats shelxs at two. The name
  // comes back without its extension.
  EXPECT_EQ(name, "kob97");
  fs::last_write_time(folder_ / "shelxs.lst", now);
  OVXGETRECENTSOLVEFILE("*.lst", name);
  EXPECT_EQ(name, "shelxs");
}

TEST_F(FileUtils, CurrentMapFileIsTheSessionsOrElseTheNewestOfTheFolder) {
  PROJECT_STATE.current_map_file.clear();
  EXPECT_EQ(CURRENT_MAP_FILE(), "");
  write(folder_ / "four001.mpf", "x");
  write(folder_ / "slant001.mpf", "x");
  write(folder_ / "four002.mpf.bak", "x");  // not a map file's name
  write(folder_ / "fourier.mpf", "x");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(folder_ / "four001.mpf", now - std::chrono::hours(2));
  fs::last_write_time(folder_ / "slant001.mpf", now - std::chrono::hours(1));
  fs::last_write_time(folder_ / "four002.mpf.bak", now);
  // As new as any file here, but without a number after "four", so it is not taken for a map and
  // slant001.mpf wins.
  fs::last_write_time(folder_ / "fourier.mpf", now);
  // After a restart the session remembers no map: the newest one of the folder becomes the current one.
  EXPECT_EQ(CURRENT_MAP_FILE(), (folder_ / "slant001.mpf").string());
  // The choice is also stored, so asking for the current map changes the project state.
  EXPECT_EQ(PROJECT_STATE.current_map_file, (folder_ / "slant001.mpf").string());
  // The map this session wrote stays the current one, even when an older file is touched later.
  PROJECT_STATE.current_map_file = (folder_ / "four001.mpf").string();
  EXPECT_EQ(CURRENT_MAP_FILE(), (folder_ / "four001.mpf").string());
  // A remembered map that has gone, or one of another project's folder, gives way to the folder's newest.
  fs::remove(folder_ / "four001.mpf");
  EXPECT_EQ(CURRENT_MAP_FILE(), (folder_ / "slant001.mpf").string());
  write(root_ / "elsewhere.mpf", "x");
  PROJECT_STATE.current_map_file = (root_ / "elsewhere.mpf").string();
  EXPECT_EQ(CURRENT_MAP_FILE(), (folder_ / "slant001.mpf").string());
}

TEST_F(FileUtils, FileDatesAndSizes) {
  write(folder_ / "d.txt", "123456");
  // 2024-02-29 13:05:09 local time.
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so 124 and 1 mean February 2024. The -1 for
  // tm_isdst below lets mktime work out whether summer time applies.
  when.tm_year = 124;
  when.tm_mon = 1;
  when.tm_mday = 29;
  when.tm_hour = 13;
  when.tm_min = 5;
  when.tm_sec = 9;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  const auto sys = std::chrono::system_clock::from_time_t(t);
  // The file clock may have another epoch than the system clock, so the time is converted rather
  // than copied.
  fs::last_write_time(folder_ / "d.txt", fs::file_time_type::clock::from_sys(sys));
  std::string date, time;
  OVXGETFILEINFO("d.txt", date, time);
  EXPECT_EQ(date, "29/02/2024");
  EXPECT_EQ(time, "13:05:09");
  std::int64_t seconds = 0, size = 0;
  OVXGETFILEINFO1("d.txt", seconds);
  EXPECT_EQ(seconds, static_cast<std::int64_t>(t));
  OVXGETFILESIZE("d.txt", size);
  EXPECT_EQ(size, 6);
  // For a missing file the earlier date is blanked and the size becomes 0, so old values cannot
  // pass for new ones.
  OVXGETFILEINFO("none.txt", date, time);
  EXPECT_EQ(date, "");
  OVXGETFILESIZE("none.txt", size);
  EXPECT_EQ(size, 0);
}

TEST_F(FileUtils, FindFileSearchesATree) {
  fs::create_directories(root_ / "tree" / "a" / "b");
  write(root_ / "tree" / "a" / "b" / "SADABS", "#");
  std::string found;
  // The name is found two folders down although ".exe" is absent and the capitals differ; the
  // result is spelled as on disk.
  OVXFINDFILE(found, "sadabs.exe", (root_ / "tree").string());
  EXPECT_EQ(found, (root_ / "tree" / "a" / "b" / "SADABS").string());
  OVXFINDFILE(found, "twinabs", (root_ / "tree").string());
  EXPECT_EQ(found, "");
}

}  // namespace
}  // namespace orvex
