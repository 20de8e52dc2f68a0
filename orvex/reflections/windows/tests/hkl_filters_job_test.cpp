// Data > HKL EDIT: the direction cosines cut from a chosen file, and the filters run as the programs
// filtersl and filterbn on the current reflection file, each driven through its dialog.
#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/hkl_filters.hpp"
#include "orvex/reflections/hkl_filters_job.hpp"
#include "orvex/reflections/unimerge_files.hpp"
#include "orvex_test/shell_run.hpp"
#include "syskit/process.hpp"
#include "orvex_test/scoped_env.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class HklEdit : public test::WindowsProject {
 protected:
  // The program's dialog driven by a script of its own: it inherits ORVEX_DRIVER_SCRIPT.
  void script_for_program(const std::string& text) {
    write("script.txt", text);
    script_env_.emplace("ORVEX_DRIVER_SCRIPT", path("script.txt"));
  }
  std::optional<orvex_test::ScopedEnv> script_env_;
};

constexpr const char* with_cosines =
    "   1   0   0 3048.59 145.914   2-0.61232 0.24913-0.38921 0.80011 0.71235-0.54011\n"
    "\n"
    "  -2   1   3  559.71   15.57  10 0.12345-0.23456 0.34567-0.45678 0.56789-0.67890\n"
    "   0   0   0    0.00    0.00   0 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n";

TEST_F(HklEdit, StripReplacesTheChosenFileOnlyWhenAsked) {
  project("t", false);
  write("t.hkl", with_cosines);
  boxes_.answer = 2;
  gui::driver().wait_for("Select HKL file").press("&OK");
  RUN_STRIP_DCOS(0);
  // The blank line among the records is passed over, and said to be in the question.
  ASSERT_EQ(boxes_.size(), 1U) << boxes_;
  EXPECT_EQ(boxes_[0].text,
            "Processed 2 data in reflection file.%nlt.hkl line 2 is blank: it was passed over and the reflections "
            "after it read (a refinement program may take a blank line for the end of the data)%nlThis reflection "
            "file will now be overwritten.%2nl%cnDo you wish to proceed ?");
  EXPECT_EQ(scratch_.read("t.hkl"), with_cosines);
  EXPECT_FALSE(fs::exists(path("file.tmp")));

  boxes_.answer = 1;
  gui::driver().wait_for("Select HKL file").press("&OK");
  RUN_STRIP_DCOS(0);
  EXPECT_EQ(scratch_.read("t.hkl"),
            "   1   0   0 3048.59 145.914   2\n  -2   1   3  559.71   15.57  10\n   0   0   0    0.00    0.00   0\n");
  EXPECT_FALSE(fs::exists(path("file.tmp")));
  // The measurement as it was is kept beside it under the next free number.
  EXPECT_EQ(scratch_.read("t001.hkl"), with_cosines);
  EXPECT_TRUE(boxes_.has("t.hkl is replaced; the previous file is kept as t001.hkl.")) << boxes_;
}

// A damaged record is named in the question before anything is replaced; a file without a single record
// is left as it was.
TEST_F(HklEdit, StripNamesADamagedRecordAndLeavesAFileWithoutRecordsAsItWas) {
  project("t", false);
  const std::string damaged =
      "   1   0   0 3048.59 145.914   2\n   2   0   0 559.706 15.5680  1O\n"
      "   0   0   0    0.00    0.00   0\n";
  write("t.hkl", damaged);
  boxes_.answer = 2;
  gui::driver().wait_for("Select HKL file").press("&OK");
  RUN_STRIP_DCOS(0);
  ASSERT_EQ(boxes_.size(), 1U) << boxes_;
  EXPECT_EQ(boxes_[0].kind, 'Q');
  EXPECT_NE(boxes_[0].text.find("Processed 1 data in reflection file.%nlt.hkl line 2: cannot read \"  1O\" as an "
                                "integer (I4)%nl1 record of t.hkl could not be used and was left out%nl"),
            std::string::npos)
      << boxes_[0].text;
  EXPECT_EQ(scratch_.read("t.hkl"), damaged);
  EXPECT_FALSE(fs::exists(path("file.tmp")));

  boxes_.clear();
  const std::string words = "no reflections in here\n";
  write("t.hkl", words);
  gui::driver().wait_for("Select HKL file").press("&OK");
  RUN_STRIP_DCOS(0);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_TRUE(boxes_.contains("No reflections were read from t.hkl")) << boxes_;
  EXPECT_EQ(scratch_.read("t.hkl"), words);
  EXPECT_FALSE(fs::exists(path("file.tmp")));

  fs::remove(path("t.hkl"));
  boxes_.clear();
  RUN_STRIP_DCOS(0);
  EXPECT_TRUE(boxes_.has("No HKL files found"));
}

// The filters run the real programs; the kept records are those of the range typed into the dialog.
TEST_F(HklEdit, FiltersPutTheProgramsResultInPlace) {
  project("sucrose");
  PROJECT_STATE.programs_folder = std::string(HKLFILTER_FOLDER) + "/";
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "sucrose.hkl";
  const std::string original = scratch_.read("sucrose.hkl");

  // Declined: the file stays, and neither filter.ins's cell nor filtered.hkl is left out of place.
  script_for_program("wait \"Filter by Batch Number\"\nexpect-unclipped\ntype int 1 3\ntype int 2 7\npress &OK\n");
  boxes_.answer = 2;
  RUN_DATALIMITS(2);
  EXPECT_TRUE(boxes_.has("WARNING - This will overwrite input file.%2nlDo you wish to continue ?"));
  EXPECT_EQ(scratch_.read("sucrose.hkl"), original);
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
  EXPECT_EQ(scratch_.read("filter.ins"), "   7.7160   8.6638  10.8118  90.0000 102.9820  90.0000\n");

  // Accepted: every record of batches 3 to 7 and nothing else, in the order of the file, then the end record
  // and the notes that followed the file's own end record.
  script_for_program("wait \"Filter by Batch Number\"\ntype int 1 3\ntype int 2 7\npress &OK\n");
  boxes_.answer = 1;
  RUN_DATALIMITS(2);
  std::vector<std::string> expected;
  const std::vector<std::string> lines = test::text_lines(original);
  auto line = lines.begin();
  for (; line != lines.end() && line->rfind("   0   0   0", 0) != 0; ++line) {
    const int batch = std::stoi(line->substr(28, 4));
    if (batch >= 3 && batch <= 7) expected.push_back(*line);
  }
  expected.emplace_back("   0   0   0    0.00    0.00   0");
  ASSERT_NE(line, lines.end());
  expected.insert(expected.end(), line + 1, lines.end());
  EXPECT_EQ(test::text_lines(scratch_.read("sucrose.hkl")), expected);
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
  EXPECT_EQ(scratch_.read("sucrose001.hkl"), original);
  EXPECT_TRUE(boxes_.has("sucrose.hkl is replaced; the previous file is kept as sucrose001.hkl.")) << boxes_;

  // Batches that no record has: the filter keeps nothing and writes nothing, and says so itself; nothing is
  // replaced or asked.
  const std::string filtered_once = scratch_.read("sucrose.hkl");
  script_for_program(
      "answer \"Reflection Filter\" \"&OK\"\n"
      "wait \"Filter by Batch Number\"\ntype int 1 900\ntype int 2 901\npress &OK\nwait-idle 20000\n");
  boxes_.clear();
  boxes_.answer = 1;
  RUN_DATALIMITS(2);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(scratch_.read("sucrose.hkl"), filtered_once);
  EXPECT_FALSE(fs::exists(path("sucrose002.hkl")));
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
}

// From the menu, a filter run that ends without a result (cancelled in its dialog, a range that keeps no
// reflection, one that keeps them all) leaves a filtered.hkl that was there before it as it was: an earlier
// run's output, or another user's in a shared folder, is replaced only by a new one. A run that writes one
// replaces it, and its result goes on to the project's file as ever.
TEST_F(HklEdit, AnEarlierFilteredFileStaysUntilAFilterWritesANewOne) {
  project("sucrose");
  PROJECT_STATE.programs_folder = std::string(HKLFILTER_FOLDER) + "/";
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "sucrose.hkl";
  const std::string original = scratch_.read("sucrose.hkl");
  const std::string earlier = "   9   9   9    1.00    1.00   1\n   0   0   0    0.00    0.00   0\n";
  struct Case {
    const char* what;
    int mode;
    std::string script;
  } cases[] = {
      {"cancelled", 1, "wait \"Filter by Sin(theta)/lambda\"\npress &Cancel\nwait-idle 20000\n"},
      {"cancelled by batch", 2, "wait \"Filter by Batch Number\"\npress &Cancel\nwait-idle 20000\n"},
      {"no batch kept", 2,
       "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Batch Number\"\ntype int 1 900\ntype int 2 "
       "901\npress &OK\nwait-idle 20000\n"},
      {"every reflection kept", 1,
       "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Sin(theta)/lambda\"\npress &OK\nwait-idle 20000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("filtered.hkl", earlier);
    script_for_program(c.script);
    boxes_.clear();
    boxes_.answer = 1;
    RUN_DATALIMITS(c.mode);
    EXPECT_TRUE(boxes_.empty()) << boxes_;
    EXPECT_EQ(scratch_.read("filtered.hkl"), earlier);
    EXPECT_EQ(scratch_.read("sucrose.hkl"), original);
    EXPECT_FALSE(fs::exists(path("sucrose001.hkl")));
  }
  // A run that writes a result: it takes the earlier file's place, then the project file's.
  script_for_program("wait \"Filter by Batch Number\"\ntype int 1 3\ntype int 2 7\npress &OK\n");
  boxes_.clear();
  boxes_.answer = 1;
  RUN_DATALIMITS(2);
  EXPECT_TRUE(boxes_.has("sucrose.hkl is replaced; the previous file is kept as sucrose001.hkl.")) << boxes_;
  EXPECT_EQ(scratch_.read("sucrose001.hkl"), original);
  EXPECT_NE(scratch_.read("sucrose.hkl"), original);
  EXPECT_NE(scratch_.read("sucrose.hkl"), earlier);
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
}

// The damaged record is named by the program and left out; the limits keep the one good record, so the file
// is left as it was.
TEST_F(HklEdit, AFilterOnDamagedDataLeavesTheFileAlone) {
  project("sucrose");
  PROJECT_STATE.programs_folder = std::string(HKLFILTER_FOLDER) + "/";
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "sucrose.hkl";
  const std::string damaged = "   1   0   0 3048.59 145.914   2\n   2   0   0 559.706 15.5?80  10\n";
  write("sucrose.hkl", damaged);
  script_for_program(
      "answer \"Reflection Filter\" \"&OK\"\n"
      "wait \"Filter by Sin(theta)/lambda\"\nexpect-unclipped\ntype real 2 0.5\npress &OK\n"
      "wait-idle 20000\n");
  RUN_DATALIMITS(1);
  EXPECT_TRUE(boxes_.empty()) << boxes_.texts().front();
  EXPECT_EQ(scratch_.read("sucrose.hkl"), damaged);
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));

  // Cancelled in the program's dialog: nothing happens either.
  script_for_program("wait \"Filter by Sin(theta)/lambda\"\npress &Cancel\n");
  RUN_DATALIMITS(1);
  EXPECT_EQ(scratch_.read("sucrose.hkl"), damaged);
}

// An HKLF 5 file through the filters as orvex32 starts them: each twin group is kept or left out whole as
// the record that ends it lies, and the program says once how many; a file whose last group has no record
// to end it is refused by the program with the file and the line, and the project's file stays as it was,
// with nothing asked. The groups are those of the lines as written here: 1-2, 3, 4-6, 7-8 and 9; the third
// has its components beyond 0.5 in sin(theta)/lambda and the record that ends it within, the fourth the
// other way round.
TEST_F(HklEdit, TwinGroupsGoThroughTheFiltersWholeOrNotAtAll) {
  project("sucrose");
  PROJECT_STATE.programs_folder = std::string(HKLFILTER_FOLDER) + "/";
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "sucrose.hkl";
  const std::vector<std::string> lines = {
      "   1   0   2  100.00    2.00  -2", "   2   0   2  100.00    2.00   1", "   3   0   0   50.00    1.00   1",
      "  10   0   0   80.00    2.00  -2", "   0   0  12   80.00    2.00  -3", "   4   0   0   80.00    2.00   1",
      "   2   0   1   40.00    1.00  -2", "   9   0   0   40.00    1.00   2", "   0   2   0   30.00    1.00   2"};
  const auto file_of = [&lines](std::initializer_list<std::size_t> numbers, const std::string& more) {
    std::string text;
    for (std::size_t n : numbers) text += lines[n - 1] + "\n";
    return text + more;
  };
  const std::string end = "   0   0   0    0.00    0.00   0\n";
  const std::string twinned = file_of({1, 2, 3, 4, 5, 6, 7, 8, 9}, end);
  write("sucrose.hkl", twinned);
  const std::string sin_limit =
      "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Sin(theta)/lambda\"\ntype real 2 0.5\npress &OK\n"
      "wait-idle 20000\n";
  script_for_program(sin_limit);
  boxes_.answer = 1;
  RUN_DATALIMITS(1);
  EXPECT_EQ(scratch_.read("sucrose.hkl"), file_of({1, 2, 3, 4, 5, 6, 9}, end));
  EXPECT_EQ(scratch_.read("sucrose001.hkl"), twinned);

  // The program's words, run as orvex32 runs it, its boxes printed.
  const auto run = [&](const char* program, const std::string& script) {
    write("script.txt", script);
    syskit::Command command("/usr/bin/env", {"QT_QPA_PLATFORM=offscreen", "ORVEX_HEADLESS_MESSAGES=stdout",
                                             "ORVEX_DRIVER_SCRIPT=" + path("script.txt"),
                                             std::string(HKLFILTER_FOLDER) + "/" + program, "sucrose.hkl"});
    command.working_folder = scratch_.path();
    return orvex_test::run_command(command, 60);
  };
  write("sucrose.hkl", twinned);
  orvex_test::ShellRun r = run("filtersl", sin_limit);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("sucrose.hkl holds twin groups (HKLF 5), each kept or left out whole as its last record (the "
                          "one with a batch number of 0 or more) lies inside or outside the limits: 4 groups (7 "
                          "records) kept, 1 group (2 records) left out.\nfiltered.hkl holds the groups kept, each "
                          "whole."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(scratch_.read("filtered.hkl"), file_of({1, 2, 3, 4, 5, 6, 9}, end));
  fs::remove(path("filtered.hkl"));

  // The batches 1 to 9999 of the dialog keep every group: the file is left as it was, said once with the count.
  const std::string default_batches =
      "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Batch Number\"\npress &OK\nwait-idle 20000\n";
  r = run("filterbn", default_batches);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("lies inside or outside the limits: 5 groups (9 records) kept, 0 groups (0 records) left "
                          "out.\nThe limits keep every reflection of sucrose.hkl: it is left as it was, and no "
                          "filtered.hkl is written."),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));

  // Components at the end of the data with no record to end their group.
  const std::string open_group = file_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 7}, end);
  write("sucrose.hkl", open_group);
  r = run("filterbn", default_batches);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("sucrose.hkl line 10 is a twin component (a negative batch number) whose group no record "
                          "ends (one with a batch number of 0 or more) before the end record at line 11: the group "
                          "cannot be judged; nothing was filtered"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
  boxes_.clear();
  script_for_program(default_batches);
  RUN_DATALIMITS(2);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(scratch_.read("sucrose.hkl"), open_group);
  EXPECT_FALSE(fs::exists(path("sucrose002.hkl")));
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
}

// The filters run by hand, after an earlier run left its filtered.hkl: a run that keeps every reflection, or
// none, writes nothing and leaves that file as it was, saying so; a UNIMERGE record is judged by the batch it
// is written with (0 and -1 as 1); an HKLF 5 file whose line 1 does not read (the component of the group that
// line 2 ends) is refused with its line. The words are the programs' own, printed by their boxes.
TEST_F(HklEdit, AFilterRunByHandThatWritesNothingLeavesAnEarlierResult) {
  project("sucrose");
  write("filter.ins", filter_cell_line(xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90, 102.982, 90)) + "\n");
  const auto run = [&](const char* program, const char* input, const std::string& script) {
    write("script.txt", script);
    syskit::Command command("/usr/bin/env", {"QT_QPA_PLATFORM=offscreen", "ORVEX_HEADLESS_MESSAGES=stdout",
                                             "ORVEX_DRIVER_SCRIPT=" + path("script.txt"),
                                             std::string(HKLFILTER_FOLDER) + "/" + program, input});
    command.working_folder = scratch_.path();
    return orvex_test::run_command(command, 60);
  };
  const auto batches = [](int first, int last) {
    return "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Batch Number\"\ntype int 1 " +
           std::to_string(first) + "\ntype int 2 " + std::to_string(last) + "\npress &OK\nwait-idle 20000\n";
  };
  const std::string earlier = "   9   9   9    1.00    1.00   1\n   0   0   0    0.00    0.00   0\n";
  const std::string not_this_run = "\nThe filtered.hkl of an earlier run is left as it was: it is not this run's.";
  // Groups 1-2, 3 and 4-5, of batches 1, 1 and 2.
  const std::string twinned =
      "   1   0   2  100.00    2.00  -2\n   2   0   2  100.00    2.00   1\n   3   0   0   50.00    1.00   1\n"
      "  10   0   0   80.00    2.00  -2\n   4   0   0   80.00    2.00   2\n   0   0   0    0.00    0.00   0\n";
  write("twin.hkl", twinned);
  struct Case {
    const char* what;
    const char* program;
    const char* input;
    std::string script;
    int status;
    std::string words;
  };
  const std::string twin_words =
      "twin.hkl holds twin groups (HKLF 5), each kept or left out whole as its last record "
      "(the one with a batch number of 0 or more) lies inside or outside the limits: ";
  const Case cases[] = {
      {"every group kept", "filterbn", "twin.hkl", batches(1, 9999), 1,
       twin_words +
           "3 groups (5 records) kept, 0 groups (0 records) left out.\nThe limits keep every reflection of "
           "twin.hkl: it is left as it was, and no filtered.hkl is written." +
           not_this_run},
      {"no group kept", "filterbn", "twin.hkl", batches(5, 6), 1,
       twin_words +
           "0 groups (0 records) kept, 3 groups (5 records) left out.\nNo group of twin.hkl lies inside the "
           "limits, so none was kept: nothing was written." +
           not_this_run},
      {"no reflection kept", "filterbn", "sucrose.hkl", batches(900, 901), 1,
       "No reflection of sucrose.hkl lies inside the limits, so none was kept: nothing was written." + not_this_run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("filtered.hkl", earlier);
    const orvex_test::ShellRun r = run(c.program, c.input, c.script);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.words), std::string::npos) << r.output;
    EXPECT_EQ(scratch_.read("filtered.hkl"), earlier);
  }

  // Line 1 a damaged component: refused, with the line, and nothing written.
  write("damaged.hkl", "   1   0   2  1O0.00    2.00  -2\n" + twinned.substr(33));
  write("filtered.hkl", earlier);
  orvex_test::ShellRun r = run("filtersl", "damaged.hkl",
                               "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Sin(theta)/lambda\"\n"
                               "type real 2 0.5\npress &OK\nwait-idle 20000\n");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("damaged.hkl line 1, before the first record, cannot be read (cannot read \"  1O0.00\" as a "
                          "real (F8.0)), and the file holds twin groups (HKLF 5), the first component at line 4: that "
                          "line may be a component of the first group, so the groups cannot all be judged and the "
                          "file is refused; nothing was filtered"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(scratch_.read("filtered.hkl"), earlier);

  // UNIMERGE batches -1, 0, 1 and 2 go out as 1, 1, 1 and 2: the default range keeps them all, and batch 1
  // alone keeps the first three.
  write("b.unimerge",
        "    1    0    0    100.00     10.00   -1\n    2    0    0    200.00     20.00    0\n"
        "    3    0    0    300.00     30.00    1\n    4    0    0    400.00     40.00    2\n");
  fs::remove(path("filtered.hkl"));
  r = run("filterbn", "b.unimerge", batches(1, 9999));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("The limits keep every reflection of b.unimerge: it is left as it was, and no filtered.hkl "
                          "is written."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("earlier run"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
  r = run("filterbn", "b.unimerge", batches(1, 1));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("3 of the 4 UNIMERGE records of b.unimerge lie inside the limits: filtered.hkl holds them "
                          "as SHELX HKLF 4 records."),
            std::string::npos)
      << r.output;
  std::vector<std::string> batch_column;
  for (const std::string& line : test::text_lines(scratch_.read("filtered.hkl")))
    batch_column.push_back(line.substr(0, 4) + line.substr(28, 4));
  EXPECT_EQ(batch_column, (std::vector<std::string>{"   1   1", "   2   1", "   3   1", "   0   0"}));
}

// Random bytes for the instruction file: no cell to filter by, said, and no program started.
TEST_F(HklEdit, AFilterWithoutACellSaysSo) {
  project("sucrose");
  PROJECT_STATE.programs_folder = std::string(HKLFILTER_FOLDER) + "/";
  FILE_NAME_TABLE[file_slot::current_reflection_file] = "sucrose.hkl";
  const std::string original = scratch_.read("sucrose.hkl");
  std::string bytes(600, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 151 + 7) & 0xff);
  write("sucrose.ins", bytes);
  fs::remove(path("sucrose.res"));
  reset_model_file_notices();
  for (int mode : {1, 2}) {
    boxes_.clear();
    RUN_DATALIMITS(mode);
    // The reader says it once until the next command or job (both filters run here in one), then the
    // filter says what it cannot do, without the fault again.
    ASSERT_EQ(boxes_.size(), mode == 1 ? 2U : 1U) << boxes_;
    if (mode == 1) {
      EXPECT_EQ(boxes_[0].text, "sucrose.ins holds no SHELX instruction that could be read: no model is read from it");
    }
    EXPECT_EQ(boxes_.texts().back(), "sucrose.ins gives no cell, and the reflection filter needs it.");
  }
  EXPECT_EQ(scratch_.read("sucrose.hkl"), original);
  EXPECT_EQ(scratch_.read("sucrose.ins"), bytes);
  EXPECT_FALSE(fs::exists(path("filter.ins")));
}

// The filters as the CCD panel starts them: on its UNIMERGE file (the suite's export of the published
// sucrose data), with the cell in filter.ins beside it. They keep the same reflections as from the SHELX
// file itself: those with sin(theta)/lambda up to 0.5, as gemmi computes it from the indices and the cell,
// or of batches 3 to 7. A file of neither layout is refused, and no filtered.hkl appears.
TEST_F(HklEdit, TheFiltersTakeTheCcdPanelsUnimergeFiles) {
  project("sucrose");
  const std::string shelx = scratch_.read("sucrose.hkl");
  const UnimergeConversion exported = export_unimerge(path("sucrose.hkl"), path("export_hkl.unimerge"), {});
  ASSERT_TRUE(exported.written) << exported.error;
  const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  write("filter.ins", filter_cell_line(cell) + "\n");
  const gemmi::UnitCell gemmi_cell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
  // The records each filter is to keep, as "h k l batch", from the published file's own columns.
  std::vector<std::string> by_resolution, by_batch;
  long records = 0;
  for (const std::string& line : test::text_lines(shelx)) {
    if (line.rfind("   0   0   0", 0) == 0) break;
    ++records;
    const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
    const int batch = std::stoi(line.substr(28, 4));
    const std::string key =
        std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l) + " " + std::to_string(batch);
    if (0.5 * std::sqrt(gemmi_cell.calculate_1_d2(gemmi::Miller{{h, k, l}})) <= 0.5) by_resolution.push_back(key);
    if (batch >= 3 && batch <= 7) by_batch.push_back(key);
  }
  ASSERT_EQ(records, 119065);
  EXPECT_EQ(by_resolution.size(), 11911u);
  const auto kept = [&] {
    std::vector<std::string> keys;
    for (const std::string& line : test::text_lines(scratch_.read("filtered.hkl"))) {
      if (line.rfind("   0   0   0", 0) == 0) break;
      keys.push_back(std::to_string(std::stoi(line.substr(0, 4))) + " " + std::to_string(std::stoi(line.substr(4, 4))) +
                     " " + std::to_string(std::stoi(line.substr(8, 4))) + " " +
                     std::to_string(std::stoi(line.substr(28, 4))));
    }
    return keys;
  };
  const auto run = [&](const char* program, const std::string& input, const std::string& script) {
    fs::remove(path("filtered.hkl"));
    write("script.txt", script);
    syskit::Command command("/usr/bin/env", {"QT_QPA_PLATFORM=offscreen", "ORVEX_DRIVER_SCRIPT=" + path("script.txt"),
                                             std::string(HKLFILTER_FOLDER) + "/" + program, input});
    command.working_folder = scratch_.path();
    return orvex_test::run_command(command, 60);
  };
  const std::string sin_limit =
      "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Sin(theta)/lambda\"\ntype real 2 0.5\npress &OK\n"
      "wait-idle 20000\n";
  const std::string batch_limits =
      "answer \"Reflection Filter\" \"&OK\"\nwait \"Filter by Batch Number\"\ntype int 1 3\ntype int 2 7\n"
      "press &OK\nwait-idle 20000\n";
  for (const char* input : {"sucrose.hkl", "export_hkl.unimerge"}) {
    SCOPED_TRACE(input);
    orvex_test::ShellRun r = run("filtersl", input, sin_limit);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(kept(), by_resolution);
    r = run("filterbn", input, batch_limits);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(kept(), by_batch);
  }
  // A CIF is neither: the program says so, and writes nothing.
  write("words.hkl", scratch_.read("sucrose.res"));
  const orvex_test::ShellRun r = run("filtersl", "words.hkl", sin_limit);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_FALSE(fs::exists(path("filtered.hkl")));
  EXPECT_EQ(scratch_.read("sucrose.hkl"), shelx);
}

}  // namespace
}  // namespace orvex
