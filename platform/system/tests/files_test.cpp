// File facts, file operations, folders, disk and memory facts.
#include "syskit/error.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/folders.hpp"
#include "syskit/memory.hpp"

#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

using orvex_test::TempFolder;
namespace fs = std::filesystem;

// Runs the call and turns its outcome into a number: the code of a SystemError, or 0 when nothing
// was thrown. Any other exception passes through and fails the test, so a check for "not 0" still
// demands a SystemError.
template <class F>
int error_of(F&& call) {
  try {
    call();
  } catch (const syskit::SystemError& e) {
    return e.code().value();
  }
  return 0;
}

TEST(SyskitFileFacts, ExistenceKindSizeAndTime) {
  TempFolder dir;
  const auto file = dir.write("a.hkl", std::string(1234, 'x'));
  fs::create_directory(dir / "sub");
  fs::create_symlink("nowhere", dir / "dangling");

  EXPECT_TRUE(syskit::file_exists(file));
  EXPECT_TRUE(syskit::is_file(file));
  EXPECT_FALSE(syskit::is_folder(file));
  EXPECT_TRUE(syskit::is_folder(dir / "sub"));
  EXPECT_FALSE(syskit::is_file(dir / "sub"));
  // The link itself is there but its target is not: existence is judged by what the link leads to.
  EXPECT_FALSE(syskit::file_exists(dir / "dangling"));
  EXPECT_FALSE(syskit::file_exists(""));

  EXPECT_EQ(syskit::size_of_file(file), 1234u);
  EXPECT_EQ(syskit::size_of_file(dir / "absent"), std::nullopt);
  EXPECT_EQ(syskit::size_of_file(dir / "sub"), std::nullopt);
  // An empty file gives 0, while an absent file or a folder gives no value, so callers must not
  // treat the two alike.
  EXPECT_EQ(syskit::size_of_file(dir.write("empty", "")), 0u);

  // 2026-12-12 18:07:41 UTC is 1797098861 s after the epoch (date -u -d '2026-12-12 18:07:41' +%s).
  const timespec times[2] = {{1797098861, 0}, {1797098861, 250000000}};
  // The first entry is the access time, the second the modification time. They differ by 250 ms,
  // so reading the wrong one, or dropping the fraction of a second, fails the check for ...861250
  // below.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto mtime = syskit::modification_time(file);
  ASSERT_TRUE(mtime.has_value());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(mtime->time_since_epoch()).count(), 1797098861250LL);
  EXPECT_EQ(syskit::modification_time(dir / "absent"), std::nullopt);
}

TEST(SyskitFileFacts, DiskAndMemory) {
  TempFolder dir;
  const auto space = syskit::disk_space(dir.path());
  EXPECT_GT(space.total_bytes, 0u);
  EXPECT_LE(space.available_bytes, space.total_bytes);
  EXPECT_EQ(error_of([&] { syskit::disk_space(dir / "absent"); }), ENOENT);

  // Checked against sysconf, which reads the same kernel counters by another road.
  const auto memory = syskit::memory_info();
  const auto pages = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES));
  const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const double ratio = static_cast<double>(memory.total_bytes) / static_cast<double>(pages * page_size);
  // One percent of slack allows for small differences between the two ways of counting.
  EXPECT_NEAR(ratio, 1.0, 0.01);
  EXPECT_GT(memory.available_bytes, 0u);
  EXPECT_LE(memory.available_bytes, memory.total_bytes);
}

TEST(SyskitFileOps, CopyIsExactAndOverwrites) {
  TempFolder dir;
  std::string content;
  // Since 37 is odd, any 256 successive values of i give each byte value once, NUL, CR and LF
  // included. A copy that stops at a NUL or translates line ends would therefore show.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>((i * 37) & 0xFF);
  dir.write("Source.BIN", content);
  dir.write("dest.bin", "old and longer than nothing");

  syskit::copy_whole_file(dir / "source.bin", dir / "dest.bin");  // the source found without regard to case
  EXPECT_EQ(dir.read("dest.bin"), content);

  const auto script = dir.write("tool.sh", "#!/bin/sh\n");
  // The execute bit is set here so that the check on the copy proves that the permissions travel
  // with the content.
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  syskit::copy_whole_file(script, dir / "tool-copy.sh");
  struct stat st;
  ASSERT_EQ(::stat((dir / "tool-copy.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  EXPECT_EQ(error_of([&] { syskit::copy_whole_file(dir / "absent", dir / "x"); }), ENOENT);
  // A failed copy must not leave an empty destination behind.
  EXPECT_FALSE(fs::exists(dir / "x"));
  fs::create_directory(dir / "sub");
  EXPECT_EQ(error_of([&] { syskit::copy_whole_file(dir / "sub", dir / "x"); }), EISDIR);
}

// Numbered copies never replace one another: each takes the first free number, and a name that is
// taken (by a file or a folder) is passed over.
TEST(SyskitFileOps, NumberedCopiesNeverReplaceAnother) {
  TempFolder dir;
  dir.write("data.hkl", "raw");
  // The backup folder does not exist yet, so this call has to create it. The number is padded to
  // three digits and the path that was chosen comes back to the caller.
  EXPECT_EQ(syskit::copy_to_numbered_file(dir / "data.hkl", dir / "backup", "data", ".hkl"),
            dir / "backup" / "data001.hkl");
  dir.write("data.hkl", "merged");
  // The folder takes number 002, so the next copy goes to 003; testing only for regular files
  // would miss it.
  fs::create_directory(dir / "backup" / "data002.hkl");
  EXPECT_EQ(syskit::copy_to_numbered_file(dir / "data.hkl", dir / "backup", "data", ".hkl"),
            dir / "backup" / "data003.hkl");
  EXPECT_EQ(dir.read("backup/data001.hkl"), "raw");
  EXPECT_EQ(dir.read("backup/data003.hkl"), "merged");
  EXPECT_EQ(error_of([&] { syskit::copy_to_numbered_file(dir / "absent", dir / "backup", "x", ".y"); }), ENOENT);
  // The number must not stay taken by an empty file when the source cannot be read.
  EXPECT_FALSE(fs::exists(dir / "backup" / "x001.y"));
  // A file where the folder belongs: no copy.
  dir.write("plain", "");
  EXPECT_NE(error_of([&] { syskit::copy_to_numbered_file(dir / "data.hkl", dir / "plain", "data", ".hkl"); }), 0);
}

TEST(SyskitFileOps, RemoveSaysWhetherThereWasAFile) {
  TempFolder dir;
  const auto file = dir.write("old.tmp", "x");
  EXPECT_TRUE(syskit::remove_file(file));
  EXPECT_FALSE(fs::exists(file));
  // An absent file is an ordinary answer, false, whereas a folder under that name is an error and
  // stays in place.
  EXPECT_FALSE(syskit::remove_file(file));
  fs::create_directory(dir / "sub");
  EXPECT_NE(error_of([&] { syskit::remove_file(dir / "sub"); }), 0);
  EXPECT_TRUE(fs::exists(dir / "sub"));
}

TEST(SyskitFileOps, Rename) {
  TempFolder dir;
  dir.write("a.res", "refined");
  dir.write("a.ins", "old");
  // The target exists already: renaming replaces it without asking, so callers who want to keep
  // the old file must move it away first.
  syskit::rename_file(dir / "a.res", dir / "a.ins");
  EXPECT_EQ(dir.read("a.ins"), "refined");
  EXPECT_FALSE(fs::exists(dir / "a.res"));
  EXPECT_EQ(error_of([&] { syskit::rename_file(dir / "a.res", dir / "b"); }), ENOENT);
}

TEST(SyskitFileOps, Folders) {
  TempFolder dir;
  // Missing parents are made too. True means that the folder was created, false that it was there
  // already; a file in the way, as the last name or as a parent, throws instead.
  EXPECT_TRUE(syskit::make_folder(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_FALSE(syskit::make_folder(dir / "a/b/c"));
  dir.write("file", "x");
  EXPECT_NE(error_of([&] { syskit::make_folder(dir / "file"); }), 0);
  EXPECT_NE(error_of([&] { syskit::make_folder(dir / "file/below"); }), 0);

  // Only empty folders are removed: a/b still holds c, so it is refused. Removing c afterwards
  // leaves its parents alone.
  EXPECT_EQ(error_of([&] { syskit::remove_folder(dir / "a/b"); }), ENOTEMPTY);
  EXPECT_TRUE(syskit::remove_folder(dir / "a/b/c"));
  EXPECT_FALSE(syskit::remove_folder(dir / "a/b/c"));
  EXPECT_TRUE(fs::exists(dir / "a/b"));
}

TEST(SyskitFolders, CurrentAndProgramFolder) {
  TempFolder dir;
  const fs::path before = syskit::current_folder();
  EXPECT_EQ(before, fs::current_path());
  syskit::set_current_folder(dir.path());
  EXPECT_EQ(syskit::current_folder(), dir.path());
  EXPECT_EQ(error_of([&] { syskit::set_current_folder(dir / "absent"); }), ENOENT);
  // The current folder is shared by the whole process, so later tests would resolve relative paths
  // against the temporary folder without this.
  syskit::set_current_folder(before);

  // The test program itself lies in the program folder.
  const fs::path folder = syskit::program_folder();
  EXPECT_TRUE(folder.is_absolute());
  // This ties the test to the name of its executable: renaming the build target means changing it
  // here as well.
  EXPECT_TRUE(fs::exists(folder / "syskit_tests"));
}

}  // namespace
