// Atomic replacement: the old file stays whole until the new one is complete on disk.
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/listing.hpp"

#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using orvex_test::TempFolder;
namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SyskitAtomicWriter, CommitReplacesTheWholeFileAndLeavesNothingElse) {
  TempFolder dir;
  const auto target = dir.write("struct.ins", "old content\n");
  const std::string binary("line 1\r\nzero \0 byte\n\xFF\xFE", 22);
  {
    syskit::AtomicWriter out(target);
    out << "TITL " << 42 << ' ' << 1.5 << '\n';
    out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
    EXPECT_EQ(dir.read("struct.ins"), "old content\n");  // nothing shows before the commit
    out.commit();
    EXPECT_TRUE(out.committed());
  }
  EXPECT_EQ(dir.read("struct.ins"), "TITL 42 1.5\n" + binary);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(SyskitAtomicWriter, LargeContentRoundTrips) {
  TempFolder dir;
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += std::to_string(i * 7919) + (i % 13 == 0 ? "\n" : " ");
  syskit::write_file_atomic(dir / "big.hkl", content);
  EXPECT_EQ(dir.read("big.hkl"), content);
  // Many small pieces across the buffer boundary.
  {
    syskit::AtomicWriter out(dir / "big.hkl");
    for (char c : content) out.put(c);
    out.commit();
  }
  EXPECT_EQ(dir.read("big.hkl"), content);
}

TEST(SyskitAtomicWriter, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
  TempFolder dir;
  const auto target = dir.write("struct.res", "old");
  {
    syskit::AtomicWriter out(target);
    out << "new and unfinished";
    out.flush();
    EXPECT_TRUE(fs::exists(out.temporary_path()));
    EXPECT_EQ(out.temporary_path().parent_path(), dir.path());
  }
  EXPECT_EQ(dir.read("struct.res"), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// A writer killed between writing and renaming must leave the old file as it was.
TEST(SyskitAtomicWriter, KilledWriterLeavesTheOldFileIntact) {
  TempFolder dir;
  const auto target = dir.write("struct.cif", "data_old\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    syskit::AtomicWriter out(target);
    out << "data_new\n_cell_length_a 10.0\n";
    out.flush();
    ::raise(SIGKILL);
    ::_exit(0);  // never reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  EXPECT_EQ(dir.read("struct.cif"), "data_old\n");
  // The unfinished file is left behind under a hidden name of its own, with the new text in it;
  // it replaces nothing and ordinary listings do not show it.
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename() != "struct.cif") leftovers.push_back(entry.path());
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].filename().string().rfind(".struct.cif.", 0), 0u);
  EXPECT_EQ(orvex_test::read_file(leftovers[0]), "data_new\n_cell_length_a 10.0\n");
  EXPECT_EQ(syskit::list_files(dir.path(), "*").entries.size(), 1u);
  // And the next writer is not disturbed by it.
  syskit::write_file_atomic(target, "data_next\n");
  EXPECT_EQ(dir.read("struct.cif"), "data_next\n");
}

// Every way the suite replaces a file keeps the replaced file's permissions: a private reflection file stays
// private when a merge renames its result over it.
// The temporary file's name gives the process that writes it, so that a clean-up can tell a live
// writer's file from a killed one's; names that the writer does not give give none.
TEST(SyskitAtomicWriter, TheTemporaryNameGivesItsWriter) {
  TempFolder dir;
  {
    syskit::AtomicWriter out(dir / "abc.hkl");
    const std::string name = out.temporary_path().filename().string();
    EXPECT_TRUE(name.starts_with(".abc.hkl.") && name.ends_with(".part")) << name;
    EXPECT_EQ(syskit::temporary_file_writer(name), ::getpid()) << name;
  }
  // Base 36, the first five of the eight letters: "0000a" is 10, "zzzzz" 36^5 - 1.
  const struct {
    const char* name;
    std::optional<pid_t> writer;
  } cases[] = {
      {".abc.hkl.0000ak3x.part", 10},
      {".abc.hkl.zzzzz000.part", 60466175},
      {".a.00ie0xyz.part", 18 * 36 * 36 + 14 * 36},
      {".abc.hkl.K3X9A0QZ.part", std::nullopt},
      {"abc.hkl.k3x9a0qz.part", std::nullopt},
      {".abc.hkl.k3x9a0q.part", std::nullopt},
      {".abc.hklk3x9a0qz.part", std::nullopt},
      {".k3x9a0qz.part", std::nullopt},
      {".notes.part", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(syskit::temporary_file_writer(c.name), c.writer) << c.name;
}

TEST(SyskitAtomicWriter, KeepsThePermissionsOfTheReplacedFile) {
  struct Case {
    const char* how;
    std::function<void(const TempFolder&, const fs::path&)> replace;
  } cases[] = {
      {"write_file_atomic", [](const TempFolder&, const fs::path& t) { syskit::write_file_atomic(t, "new\n"); }},
      {"AtomicWriter",
       [](const TempFolder&, const fs::path& t) {
         syskit::AtomicWriter out(t);
         out << "new\n";
         out.commit();
       }},
      {"copy_whole_file",
       [](const TempFolder& d, const fs::path& t) { syskit::copy_whole_file(d.write("source.txt", "new\n"), t); }},
      {"rename_file",
       [](const TempFolder& d, const fs::path& t) { syskit::rename_file(d.write("merged.hks", "new\n"), t); }},
  };
  for (const Case& c : cases)
    for (const mode_t mode : {0600u, 0750u, 0644u}) {
      SCOPED_TRACE(std::string(c.how) + " over mode " + std::to_string(mode));
      TempFolder dir;
      const auto target = dir.write("sucrose.hkl", "old\n");
      ASSERT_EQ(::chmod(target.c_str(), mode), 0);
      c.replace(dir, target);
      EXPECT_EQ(dir.read("sucrose.hkl"), "new\n");
      EXPECT_EQ(mode_of(target), mode);
    }

  TempFolder dir;
  syskit::write_file_atomic(dir / "private.txt", "secret", 0600);
  EXPECT_EQ(mode_of(dir / "private.txt"), 0600u);
}

// A program that ends while a writer is open (a quit during a module's run ends it without unwinding)
// leaves no temporary file beside the old one, whichever way it ends.
TEST(SyskitAtomicWriter, AnAbandonedWriteLeavesNothingWhenTheProgramEnds) {
  struct Case {
    const char* how;
    void (*end)();
  } cases[] = {
      {"std::_Exit after remove_unfinished_files",
       [] {
         syskit::remove_unfinished_files();
         std::_Exit(0);
       }},
      {"std::exit", [] { std::exit(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempFolder dir;
    const auto target = dir.write("sucrose.res", "old\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto* out = new syskit::AtomicWriter(target);  // never destroyed: the program ends under it
      *out << "half a result";
      out->flush();
      c.end();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(entries_in(dir.path()), 1u);
    EXPECT_EQ(dir.read("sucrose.res"), "old\n");
  }
}

TEST(SyskitAtomicWriter, ThroughALinkTheLinkedFileIsReplaced) {
  TempFolder dir;
  const auto real = dir.write("real.txt", "old");
  fs::create_symlink("real.txt", dir / "link.txt");
  syskit::write_file_atomic(dir / "link.txt", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(dir.read("real.txt"), "new");
}

TEST(SyskitAtomicWriter, FailuresAreReportedWithThePath) {
  TempFolder dir;
  struct Case {
    fs::path target;
    int error;
  };
  fs::create_directory(dir / "folder");
  const Case cases[] = {{dir / "missing/x.txt", ENOENT}, {dir / "folder", EISDIR}, {"", EINVAL}};
  for (const auto& c : cases) {
    try {
      syskit::AtomicWriter out(c.target);
      ADD_FAILURE() << "no error for " << c.target;
    } catch (const syskit::SystemError& e) {
      EXPECT_EQ(e.code().value(), c.error) << c.target;
      EXPECT_EQ(e.path(), c.target);
    }
  }

  // The temporary file vanishing before the commit: the rename fails, the old file stays.
  const auto target = dir.write("keep.txt", "old");
  syskit::AtomicWriter out(target);
  out << "new";
  ASSERT_EQ(::unlink(out.temporary_path().c_str()), 0);
  try {
    out.commit();
    ADD_FAILURE() << "no error";
  } catch (const syskit::SystemError& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("keep.txt"), std::string::npos);
  }
  EXPECT_EQ(dir.read("keep.txt"), "old");
  EXPECT_FALSE(out.committed());
}

TEST(SyskitAtomicWriter, SecondCommitIsRefused) {
  TempFolder dir;
  syskit::AtomicWriter out(dir / "once.txt");
  out << "x";
  out.commit();
  EXPECT_THROW(out.commit(), std::logic_error);
  EXPECT_EQ(dir.read("once.txt"), "x");
}

// A listing written as it grows: an earlier file is emptied, and what is flushed is there at once.
TEST(SyskitOutputFile, WritesInPlaceFromTheStart) {
  TempFolder dir;
  const auto path = dir.write("kob92.lst", "an earlier, longer listing\n");
  syskit::OutputFile out(path);
  out << "line 1\n" << std::flush;
  EXPECT_EQ(dir.read("kob92.lst"), "line 1\n");
  out << "line 2\n";
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(dir.read("kob92.lst"), "line 1\nline 2\n");
}

// A full device (/dev/full refuses every write with ENOSPC, as a full disk does): the stream goes bad and
// keeps the system's reason; a file that cannot be opened is named with its reason.
TEST(SyskitOutputFile, KeepsTheReasonWhyWritingFailed) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  syskit::OutputFile full("/dev/full");
  EXPECT_EQ(full.error(), 0);
  full << std::string(100000, 'x') << '\n';
  EXPECT_TRUE(full.bad());
  EXPECT_EQ(full.error(), ENOSPC);
  EXPECT_EQ(full.close(), ENOSPC);

  syskit::OutputFile small("/dev/full");
  small << "a line";
  EXPECT_EQ(small.close(), ENOSPC);

  TempFolder dir;
  try {
    syskit::OutputFile out(dir / "missing" / "kob92.lst");
    ADD_FAILURE() << "no error";
  } catch (const syskit::SystemError& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("kob92.lst"), std::string::npos);
  }
}

}  // namespace
