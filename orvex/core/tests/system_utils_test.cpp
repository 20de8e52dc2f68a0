/*
 * Checks the helpers that scan listings, open documents and ask the operating system about drives,
 * disk space, memory and version. Expected system values are mostly not fixed numbers: the tests
 * ask stat, statvfs and uname themselves and compare, so they can run on different machines. The
 * project folder fixture supplies the temporary folders and collects the message boxes. Tests
 * steer the helpers through PROJECT_STATE, whose folders must be set before the call that reads
 * them.
 */
#include "orvex/core/hooks.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/system_utils.hpp"
#include "project_folder_fixture.hpp"

#include <sys/statvfs.h>
#include <sys/utsname.h>

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

class SystemUtils : public ProjectFolder {};

TEST_F(SystemUtils, ScanFileLogsTheFirstMatchingLine) {
  std::vector<std::string> log;
  // The writer holds a reference to the local log, so the previous one is put back before the
  // first ASSERT, which would leave the test early on failure.
  auto previous = set_project_log_writer([&](std::string_view text) { log.emplace_back(text); });
  write(folder_ / "shelxl.lst",
        " wR2 =  0.1146 before\r\n"
        "   R1 =  0.0412 for   2301 Fo > 4sig(Fo)  and  0.0523 for all   2791 data   " +
            std::string(40, 'z') +
            "\n"
            "   R1 =  0.0999 second\n");
  OVXSCANFILE("shelxl.lst", "R1 =");
  OVXSCANFILE("shelxl.lst", "no such text");
  OVXSCANFILE("missing.lst", "R1 =");
  set_project_log_writer(previous);
  // One entry for three scans: the second "R1 =" line, the text that does not occur and the
  // missing file add nothing.
  ASSERT_EQ(log.size(), 1u);
  // The first 80 characters, leading blanks kept behind the "#" that the log drops.
  const std::string line =
      "   R1 =  0.0412 for   2301 Fo > 4sig(Fo)  and  0.0523 for all   2791 data   " + std::string(40, 'z');
  // The line has 76 characters before the 40 z's, so the cut at 80 keeps four of them.
  EXPECT_EQ(log[0], "#" + line.substr(0, 80));
}

TEST_F(SystemUtils, DocumentsThatAreMissingAreNamed) {
  PROJECT_STATE.manuals_folder = (root_ / "manuals").string() + "/";
  OPENDOC("shelxl.pdf");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot find :" + (root_ / "manuals" / "shelxl.pdf").string());
  // This document is looked for beside the program and not in the manuals folder: bin/orvex32
  // leads to bin/install_ovx.pdf.
  PROJECT_STATE.program_path = (root_ / "bin" / "orvex32").string();
  OPENDOC("install_ovx.pdf");
  EXPECT_EQ(boxes_.back().text, "Cannot find :" + (root_ / "bin" / "install_ovx.pdf").string());
}

TEST_F(SystemUtils, WorkingDriveIsTheMountPointOfTheStructureFolder) {
  std::string drive;
  PROJECT_STATE.structure_folder = "";
  GETWORKINGDRIVE(drive);
  EXPECT_EQ(drive, "/");
  PROJECT_STATE.structure_folder = folder_.string();
  GETWORKINGDRIVE(drive);
  // The structure folder lies below it, on the same file system, and its parent does not.
  const std::string canonical = fs::canonical(folder_).string();
  // The path is made canonical first because a symbolic link in the temporary folder's path could
  // keep the mount point from being a prefix of it.
  EXPECT_EQ(canonical.rfind(drive, 0), 0u) << drive;
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(drive.c_str(), &a), 0);
  ASSERT_EQ(::stat(canonical.c_str(), &b), 0);
  EXPECT_EQ(a.st_dev, b.st_dev);
  // The root is its own parent, so the comparison of devices makes sense just for a mount point
  // below it.
  if (drive != "/") {
    struct stat up {};
    ASSERT_EQ(::stat(fs::path(drive).parent_path().c_str(), &up), 0);
    EXPECT_NE(up.st_dev, a.st_dev);
  }
}

TEST_F(SystemUtils, SystemFacts) {
  std::array<std::int64_t, 4> disk{};
  ASSERT_EQ(GETDISKFREESPACEQ(folder_.string(), disk), 1);
  struct statvfs info {};
  ASSERT_EQ(::statvfs(folder_.c_str(), &info), 0);
  // The first two values multiply to the file system's fragment size, for example 8 x 512 = 4096;
  // the last two count free and total units of that size.
  EXPECT_EQ(disk[0] * disk[1], static_cast<std::int64_t>(info.f_frsize));
  EXPECT_EQ(disk[3], static_cast<std::int64_t>(info.f_blocks));
  EXPECT_LE(disk[2], disk[3]);
  // The array still holds the values of the successful call, so this also shows that a failure
  // overwrites all four with zeros.
  EXPECT_EQ(GETDISKFREESPACEQ((root_ / "none").string(), disk), 0);
  EXPECT_EQ(disk, (std::array<std::int64_t, 4>{0, 0, 0, 0}));

  MemoryStatus memory;
  GLOBALMEMORYSTATUSQ(memory);
  EXPECT_GT(memory.total_physical, 0u);
  EXPECT_LE(memory.available_physical, memory.total_physical);
  EXPECT_LE(memory.memory_load, 100u);
  EXPECT_GE(memory.total_page_file, memory.total_physical);

  std::array<int, 4> version{};
  GETVERSIONINFOQ(version);
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // The release is cut to the length of "major.minor" before comparing: with 6 and 8 that is 1 + 1
  // + 1 = 3 characters, so "6.8.0-generic" gives "6.8".
  EXPECT_EQ(
      std::to_string(version[0]) + "." + std::to_string(version[1]),
      std::string(names.release).substr(0, std::to_string(version[0]).size() + 1 + std::to_string(version[1]).size()));
  EXPECT_EQ(version[3], 2);

  std::string name = "x", number = "y";
  GETWINDOWSVERSIONQ(name, number);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('"'), std::string::npos);
}

}  // namespace
}  // namespace orvex
