// A project folder that two users share (mode 777, no sticky bit: each may rename over or remove the other's
// files), with another user's files under every scratch name the suite uses, writable by all: AUTO-START run
// there by root (the files nobody's) and by nobody (the files root's) solves the structure, and every one of the
// other user's files keeps its owner and its bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "orvex_test/shell_run.hpp"
#include "orvex_test/scratch_names.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(ORVEX_TEST_DIR) / ".." / "examples";

using orvex_test::scratch_names;

constexpr uid_t nobody = 65534;

uid_t owner_of(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST(SharedFolder, AnotherUsersFilesUnderEveryScratchNameStayThroughAutoStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user and run as that user";
  struct Run {
    const char* who;
    uid_t runs_as, other;
  };
  for (const Run& run : {Run{"root", 0, nobody}, Run{"nobody", nobody, 0}}) {
    SCOPED_TRACE(run.who);
    orvex_test::TempFolder root("shared-folder");
    // The folder every user may pass through and write in, the run's settings and runtime folders its own.
    for (fs::path p = root.path(); p != p.root_path(); p = p.parent_path())
      fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
    const fs::path shared = root / "shared", home = root / "home", runtime = root / "run";
    for (const fs::path& p : {shared, home, runtime}) fs::create_directories(p);
    fs::permissions(shared, fs::perms::all);
    fs::permissions(runtime, fs::perms::owner_all);
    for (const char* file : {"sucrose.ins", "sucrose.hkl", "struct.cif"}) {
      fs::copy_file(examples / "sucrose" / file, shared / file);
      ASSERT_EQ(::chown((shared / file).c_str(), run.runs_as, run.runs_as), 0);
    }
    for (const fs::path& p : {home, runtime}) ASSERT_EQ(::chown(p.c_str(), run.runs_as, run.runs_as), 0);
    for (const std::string& name : scratch_names) {
      root.write("shared/" + name, "the other user's " + name + "\n");
      fs::permissions(shared / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
      ASSERT_EQ(::chown((shared / name).c_str(), run.other, run.other), 0);
    }
    std::vector<std::string> args = {"-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "-u",
                                     "ORVEX_HEADLESS_RUN",
                                     "QT_QPA_PLATFORM=offscreen",
                                     "ORVEX_HEADLESS_MESSAGES=stdout",
                                     "ORVEX_DRIVER_SCRIPT=" + (examples / "autostart.driver").string(),
                                     "ORVEXDIR=" + home.string(),
                                     "PGFONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                     "XDG_RUNTIME_DIR=" + runtime.string()};
    if (run.runs_as != 0)
      args.insert(args.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    args.insert(args.end(), {ORVEX32_PROGRAM, (shared / "sucrose.ins").string()});
    syskit::Command command("/usr/bin/env", args);
    command.working_folder = shared;
    const orvex_test::ShellRun ran = orvex_test::run_command(std::move(command), 600);
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("23 of 23 atoms found"), std::string::npos) << ran.output;
    for (const std::string& name : scratch_names) {
      EXPECT_TRUE(fs::exists(shared / name)) << name;
      EXPECT_EQ(owner_of(shared / name), run.other) << name;
      EXPECT_EQ(orvex_test::read_file(shared / name), "the other user's " + name + "\n") << name;
    }
    // The run's own scratch files went with its jobs.
    const std::regex own_name(
        "(file[0-9]*|e-stats|ciftbx|temp|st[0-9a-z]*|four[0-9]+|profit[0-9]|rt013|kob92_unit[0-9]+)"
        "-[0-9]+(-[0-9]+)?\\.(tmp|ins|cif)");
    for (const auto& entry : fs::directory_iterator(shared))
      EXPECT_FALSE(std::regex_match(entry.path().filename().string(), own_name)) << entry.path() << " is left";
  }
}

}  // namespace
