// SHELXD, JANA2000, Mercury and enCIFer started as outside programs (the argument-recording program in
// their place): the files prepared for them, their arguments and the folder they run in.
#include "orvex/refine/launchers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "project_folder_fixture.hpp"
#include "recorded_start.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

using test::recorded;
using test::wait_for;

// Checks the launchers by what the started program itself reports: the recording program is linked
// under an outside program's name, a launcher is called, and record.txt is read from the folder
// the program ran in. That record holds the working folder first and then the arguments. The tests
// poll for it with wait_for before reading, so a test that starts a program twice has to remove
// the old record in between. Each test begins with one reflection file and one instruction file,
// both named abc.
class Launchers : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    // The setting carries its trailing slash and is in place before OVXFILESETUP is called.
    PROJECT_STATE.programs_folder = bin_.string() + "/";
    OVXFILESETUP();
    write(folder_ / "abc.hkl", "   1   0   0  100.00    1.00\n");
    write(folder_ / "abc.ins", "TITL abc\nUNIT 4\nEND\n");
  }
  // create_symlink throws when the name is already in bin_, so a test may ask for each program
  // once. The SHELXD test drops the returned path because it makes no entry in
  // EXTERNAL_PROGRAM_TABLE.
  fs::path program(const std::string& name) {
    fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin_ / name);
    return bin_ / name;
  }
  fs::path bin_;
};

TEST_F(Launchers, ShelxdRunsOnItsOwnFilesWithACopyOfTheReflections) {
  program("shelxd");
  RUN_SHELXD(2);  // no shelxd.ins yet: nothing starts, nothing is said
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(fs::exists(folder_ / "shelxd.hkl"));

  write(folder_ / "shelxd.ins", "TITL abc\n");
  // A finish file left by an earlier run; the start has to remove it.
  write(folder_ / "shelxd.fin", "Program finishes\n");
  RUN_SHELXD(2);
  ASSERT_TRUE(wait_for(folder_ / "record.txt"));
  EXPECT_EQ(recorded(folder_ / "record.txt"), (std::vector<std::string>{folder_.string(), "shelxd"}));
  EXPECT_EQ(read_file(folder_ / "shelxd.hkl"), read_file(folder_ / "abc.hkl"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxd.fin"));

  // Mode 99 clears away the copied reflections and leaves shelxd.ins, so the later calls still get
  // as far as looking for reflections.
  RUN_SHELXD(99);
  EXPECT_FALSE(fs::exists(folder_ / "shelxd.hkl"));
  RUN_SHELXD(99);  // nothing left to remove: nothing happens

  // A reflection file that has gone is named with its folder; none chosen at all, the project's own words.
  FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "gone.hkl").string();
  RUN_SHELXD(2);
  EXPECT_TRUE(boxes_.has("No reflection file found: there is no gone.hkl in " + folder_.string())) << boxes_;
  boxes_.clear();
  // With shelxd.hkl already removed, this takes away the last .hkl file in the folder, which the
  // second message depends on.
  fs::remove(folder_ / "abc.hkl");
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "";
  RUN_SHELXD(2);
  EXPECT_TRUE(boxes_.has("No reflection file found: neither abc.hkl nor any other .hkl file to work with is in " +
                         folder_.string()))
      << boxes_;
}

TEST_F(Launchers, Jana2000RunsInItsFolderOnCopiesThatItKeeps) {
  EXTERNAL_PROGRAM_TABLE[program_slot::Jana2000] = program("Jana2000").string();
  RUN_JANA2000();
  const fs::path jana = folder_ / "jana";
  ASSERT_TRUE(wait_for(jana / "record.txt"));
  // The folder is the whole record: JANA2000 gets no arguments.
  EXPECT_EQ(recorded(jana / "record.txt"), (std::vector<std::string>{jana.string()}));
  EXPECT_EQ(read_file(jana / "shelx.hkl"), read_file(folder_ / "abc.hkl"));
  EXPECT_EQ(read_file(jana / "shelx.ins"), read_file(folder_ / "abc.ins"));
  const std::string history = read_file(bin_ / "Jana2000.hst");
  EXPECT_EQ(history.substr(0, jana.string().size()), jana.string());
  // The first line fills 255 columns, starting with the folder, so its line break is at index 255
  // and the name shelx follows.
  EXPECT_EQ(history.substr(255), "\nshelx\n");

  // A second run after the reflections changed keeps JANA2000's copy.
  const std::string first = read_file(jana / "shelx.hkl");
  write(folder_ / "abc.hkl", "   2   0   0   50.00    1.00\n");
  // Otherwise wait_for would be satisfied by the first run's record.
  fs::remove(jana / "record.txt");
  RUN_JANA2000();
  ASSERT_TRUE(wait_for(jana / "record.txt"));
  EXPECT_EQ(read_file(jana / "shelx.hkl"), first);
}

TEST_F(Launchers, MercuryAndEnciferTakeTheirDisplayOptionsAndTheChosenFile) {
  EXTERNAL_PROGRAM_TABLE[program_slot::Mercury] = program("mercury").string();
  EXTERNAL_PROGRAM_TABLE[program_slot::Encifer] = program("encifer").string();
  write(folder_ / "abc.res", "TITL abc\n");
  struct Case {
    std::vector<int> options;
    bool encifer;
    std::vector<std::string> args;
  };
  // In the second case both the sgi and the motifplus style are set, and only -style=sgi is passed
  // on.
  const Case cases[] = {
      {{option::MercuryStyleCde, option::MercuryInputResultFile}, false, {"-style=cde", "abc.res"}},
      {{option::UseDirectRenderingMercury, option::MercuryStyleSgi, option::MercuryStyleMotifplus,
        option::MercuryInputProjectCif},
       false,
       {"-directrendering", "-style=sgi"}},          // no abc.cif: no file
      {{option::EnciferInputArchiveCif}, true, {}},  // no archive.cif: the options alone
  };
  for (const Case& c : cases) {
    // Options of the case before must not carry over into this one.
    OPTION_FLAGS.clear();
    for (int o : c.options) OPTION_FLAGS[o] = 1;
    fs::remove(folder_ / "record.txt");
    if (c.encifer)
      RUN_ENCIFER(FILE_NAME_TABLE[file_slot::cif]);
    else
      RUN_MERCURY();
    ASSERT_TRUE(wait_for(folder_ / "record.txt"));
    std::vector<std::string> expected = {folder_.string()};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(recorded(folder_ / "record.txt"), expected);
  }
}

}  // namespace
}  // namespace orvex
