// vcif and vcifs run as the suite runs them: on a file of the structure folder, the count in vcif.out.
#include <gtest/gtest.h>

#include <syskit/process.hpp>
#include <syskit/resolve.hpp>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class VcifTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  // Runs the program in the folder; its standard output goes to out.txt there.
  syskit::ExitStatus run(const std::string& program, std::vector<std::string> args) {
    syskit::Command cmd(program, std::move(args));
    cmd.working_folder = folder_;
    cmd.output_file = folder_ / "out.txt";
    return syskit::run_process(cmd);
  }
  std::string read(const std::string& name) { return syskit::read_whole_file(folder_ / name); }

  const orvex_test::TempFolder scratch_{"vcif"};
  const fs::path folder_ = scratch_.path();
};

const std::string kUnterminated =
    "data_broken\n"          // 1
    "_cell_length_a 5.0\n"   // 2
    "_publ_section_title\n"  // 3
    ";\n"                    // 4  the field opened here is never closed
    " A title\n"             // 5
    "_cell_length_b 6.0\n";  // 6

TEST_F(VcifTest, CleanPublishedCifPasses) {
  fs::copy_file(orvex_test::structure_file("sucrose", "cif"), folder_ / "sucrose.cif");
  EXPECT_EQ(run(VCIF_PROGRAM, {"sucrose.cif"}).code, 0);
  EXPECT_NE(read("out.txt").find("No syntax errors found in"), std::string::npos);
}

TEST_F(VcifTest, ListsTheLineOfAnUnterminatedTextField) {
  write("broken.cif", kUnterminated);
  EXPECT_EQ(run(VCIF_PROGRAM, {"broken.cif"}).code, 1);
  const std::string out = read("out.txt");
  EXPECT_NE(out.find("Line      4: text field not closed"), std::string::npos) << out;
  EXPECT_NE(out.find("1 syntax error found in"), std::string::npos) << out;
}

TEST_F(VcifTest, SilentFormLeavesTheCountInVcifOut) {
  // Two errors: a data name without value (line 3) and a loop with a missing value (line 4).
  write("two.cif", "data_two\n_a 1\n_b\nloop_\n_x\n_y\n1 2 3\n");
  // The suite passes the name upper-cased; the file is found all the same.
  EXPECT_EQ(run(VCIFS_PROGRAM, {"TWO.CIF"}).code, 1);
  EXPECT_EQ(read("out.txt"), "");
  std::istringstream first(read("vcif.out"));
  int count = 0;
  first >> count;
  EXPECT_EQ(count, 2);
}

TEST_F(VcifTest, MissingFileIsMinusOneNeverZero) {
  EXPECT_EQ(run(VCIFS_PROGRAM, {"none.cif"}).code, 2);
  EXPECT_EQ(read("vcif.out").substr(0, 3), "-1\n");
  EXPECT_EQ(run(VCIF_PROGRAM, {"none.cif"}).code, 2);
  EXPECT_NE(read("out.txt").find("not found"), std::string::npos);
}

// Started bare, each form names itself as it was started, on standard error, and ends with the status of a
// command line it cannot take (64); the silent form still leaves its "not checked" count.
TEST_F(VcifTest, EachFormStartedBareSaysItsOwnName) {
  struct Case {
    const char* program;
    const char* usage;
  };
  const Case cases[] = {{VCIF_PROGRAM, "usage: vcif [-s] [-o listing] FILE\n"},
                        {VCIFS_PROGRAM, "usage: vcifs [-s] [-o listing] FILE\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    syskit::Command cmd(c.program, {});
    cmd.working_folder = folder_;
    cmd.output_file = folder_ / "out.txt";
    cmd.error_to_output = true;
    EXPECT_EQ(syskit::run_process(cmd).code, 64);
    EXPECT_EQ(read("out.txt").rfind(c.usage, 0), 0u) << read("out.txt");
  }
  EXPECT_EQ(read("vcif.out"), "-2\n");
}

// Status 3 belongs to a program of the suite whose driver script gave up: a file that could not be checked
// ends with a status of its own.
TEST_F(VcifTest, UncheckableFileIsNotReportedClean) {
  fs::create_directory(folder_ / "folder.cif");
  EXPECT_EQ(run(VCIF_PROGRAM, {"-s", "folder.cif"}).code, 4);
  EXPECT_EQ(read("vcif.out").substr(0, 3), "-2\n");
}

// A count or listing that cannot be written (a folder in the way of the file, as a read-only or full disk
// would refuse it) ends the checker with the file and the system's reason on standard error and a status
// that says it was not checked, never the 3 of a driver that gave up.
TEST_F(VcifTest, AFileThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* blocked;
  };
  const Case cases[] = {{"silent form, its count", {"-s", "sucrose.cif"}, "vcif.out"},
                        {"listing form, its -o file", {"-o", "vcif.lst", "sucrose.cif"}, "vcif.lst"}};
  fs::copy_file(orvex_test::structure_file("sucrose", "cif"), folder_ / "sucrose.cif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(folder_ / c.blocked);
    syskit::Command cmd(VCIF_PROGRAM, c.args);
    cmd.working_folder = folder_;
    cmd.output_file = folder_ / "out.txt";
    cmd.error_to_output = true;
    const syskit::ExitStatus status = syskit::run_process(cmd);
    fs::remove(folder_ / c.blocked);
    EXPECT_EQ(status.code, 4);
    const std::string out = read("out.txt");
    EXPECT_NE(out.find(std::string("'") + c.blocked + "'"), std::string::npos) << out;
    EXPECT_NE(out.find(std::strerror(EISDIR)), std::string::npos) << out;
  }
}

}  // namespace
