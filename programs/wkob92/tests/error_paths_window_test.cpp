// The program's error paths as its user meets them: wkob92 run headless in a copy of a project, under a
// driver script written for a good run (it waits for the closing message to press its OK). Nobody sees the
// window, so a run that ends in error waits for nothing: it ends at once with status 1 and its closing
// message on standard output, which says what went wrong with the system's own reason (never a bare code,
// and never a listing that could not be written as the place to look), and it leaves the project's
// results file as it was.
//
// A model that cannot be written ends the run in error, with the reason.
//
// And reflection files as the suite's other readers take them, through the whole program: the published
// sucrose data without their end record, and with a broken last record, are read to their end (with a
// notice, the broken record named and counted in the closing message) and solved; a blank line is passed
// over.
#include "status_window.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* results = "TITL abc\nCELL 0.71073 7.72 8.67 10.81 90 103 90\nEND\n";
// A job that ends in error: its reflection file is not there.
constexpr const char* failing_job =
    "%structure abc\n%data\ncell 7.72 8.67 10.81 90 103 90\nspac p 21\ncont c 24 h 44 o 22\nrefl missing.hkl\n"
    "fosq\n%normal\n%end\n";

class Wkob92Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensure_application();
    home_.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\nStructureName=abc\n");
  }
  void TearDown() override { gui::driver().clear(); }

  struct Outcome {
    int status = 0;
    std::string out, err;  // standard output (the closing message) and error (the message boxes)
    long long milliseconds = 0;
  };
  Outcome run(const std::vector<std::string>& words) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    Outcome o;
    o.status = wkob92::run_program(words, dir_.path());
    o.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
  }

  orvex_test::TempFolder home_{"wkob92home"};
  orvex_test::TempFolder dir_{"wkob92errors"};
  orvex_test::ScopedEnv env_{"ORVEXDIR", home_.path().string()};
};

struct ErrorPath {
  const char* name;
  std::vector<std::string> words;  // the command line: input and listing file names
  const char* command_file;        // kob92.ins; nullptr for none
  std::function<void(const orvex_test::TempFolder&)> prepare;
  std::vector<std::string> closing;      // lines of the closing message
  std::vector<std::string> not_closing;  // texts it must not hold
  std::vector<std::string> box;          // the message box, on standard error
  std::vector<std::string> listing;      // kob92.lst holds each; none: no kob92.lst is written
  const char* made = nullptr;            // a file the run makes in the folder
};

TEST_F(Wkob92Runs, EveryErrorPathEndsAtOnceAndSaysWhy) {
  const std::string ended = "KOB92 ended in error: abc.res is unchanged.";
  const std::string in_listing = "What went wrong is in the listing kob92.lst.";
  const std::vector<ErrorPath> paths = {
      // A job that fails under a script that waits for what a good run shows: no wait on the end page.
      {"a job that ends in error",
       {},
       failing_job,
       nullptr,
       {ended, "The reflection file missing.hkl cannot be read: No such file or directory.", in_listing},
       {},
       {},
       {" *** error ***  open error, file is missing.hkl: No such file or directory", " KOB92 ends in error"}},
      // The listing on a full device (/dev/full refuses every write as a full disk does): the closing
      // message gives the reason instead of pointing at the listing.
      {"a listing on a full disk",
       {"kob92.ins", "/dev/full"},
       failing_job,
       nullptr,
       {ended, "The reflection file missing.hkl cannot be read: No such file or directory.",
        "The listing /dev/full could not be written in full: No space left on device."},
       {"What went wrong is in the listing"},
       {},
       {}},
      // A name cut at its blank (as a command file of a project "a;b $(touch x)" once held): the files
      // take the one word the card gives, no shell sees the rest.
      {"a structure name cut at its blank",
       {},
       "%structure    a;b $(to\n%init\n%data\ncell 7.72 8.67 10.81 90 103 90\nspac p 21\ncont c 24 h 44 o 22\n"
       "refl missing.hkl\n%end\n",
       nullptr,
       {ended, in_listing},
       {},
       {},
       {" KOB92 runs on:   a;b\n"},
       "a;b.bin"},
      {"an alpha of 0 typed for 90",
       {},
       "%structure abc\n%data\ncell 7.716 8.6638 10.8118 0 102.98 90\nspac p 21\ncont c 24 h 44 o 22\n%end\n",
       nullptr,
       {ended,
        "the cell directive of kob92.ins (line 3) gives no cell (a cell angle outside 0 to 180 degrees: alpha = 0)",
        in_listing},
       {},
       {},
       {" error in directive : cell 7.716 8.6638 10.8118 0 102.98 90"}},
      {"no command file",
       {},
       nullptr,
       nullptr,
       {ended, "The command file kob92.ins cannot be read: No such file or directory."},
       {"What went wrong is in the listing"},
       {"Orvex Message\n *** error ***  open error, file is kob92.ins: No such file or directory"},
       {}},
      // A folder with nothing of the project's: no results file is said to be unchanged.
      {"an empty folder",
       {},
       nullptr,
       [](const orvex_test::TempFolder& d) { fs::remove(d / "abc.res"); },
       {"KOB92 ended in error: no abc.res was written.",
        "The command file kob92.ins cannot be read: No such file or directory."},
       {"is unchanged", "What went wrong is in the listing"},
       {"Orvex Message\n *** error ***  open error, file is kob92.ins: No such file or directory"},
       {}},
      {"a listing that is a folder",
       {"kob92.ins", "out"},
       failing_job,
       [](const orvex_test::TempFolder& d) { fs::create_directory(d / "out"); },
       {ended, "The listing out cannot be written: Is a directory."},
       {"What went wrong is in the listing"},
       {"Orvex Message\n *** error ***  open error, file is out: Is a directory"},
       {}},
  };
  for (const ErrorPath& p : paths) {
    SCOPED_TRACE(p.name);
    if (std::find(p.words.begin(), p.words.end(), "/dev/full") != p.words.end() && ::access("/dev/full", W_OK) != 0)
      continue;
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    dir_.write("abc.res", results);
    if (p.command_file) dir_.write("kob92.ins", p.command_file);
    if (p.prepare) p.prepare(dir_);
    const bool had_results = fs::exists(dir_ / "abc.res");
    // The script of a good run: it would wait 20 s for the closing message, and press its OK.
    gui::driver().clear();
    gui::driver().wait_for("KOB92 Reference", 20000).press("OK");
    const Outcome o = run(p.words);
    EXPECT_EQ(o.status, 1);
    EXPECT_LT(o.milliseconds, 10000);
    EXPECT_TRUE(gui::driver().take_errors().empty());
    const std::string closing = o.out.substr(std::min(o.out.find("KOB92 Ended in Error\n"), o.out.size()));
    for (const std::string& line : p.closing)
      EXPECT_NE(closing.find(line + '\n'), std::string::npos) << line << '\n' << o.out;
    for (const std::string& text : p.not_closing) EXPECT_EQ(closing.find(text), std::string::npos) << o.out;
    for (const std::string& text : p.box) EXPECT_NE(o.err.find(text), std::string::npos) << o.err;
    const std::string listing = dir_.read("kob92.lst");
    if (p.listing.empty()) {
      EXPECT_FALSE(fs::exists(dir_ / "kob92.lst"));
    }
    for (const std::string& text : p.listing) EXPECT_NE(listing.find(text), std::string::npos) << listing;
    if (had_results)
      EXPECT_EQ(dir_.read("abc.res"), results);
    else
      EXPECT_FALSE(fs::exists(dir_ / "abc.res"));
    if (p.made) {
      EXPECT_TRUE(fs::exists(dir_ / p.made));
    }
  }
}

// kob92.ins as the KOB92 front end writes it for the project abc (its defaults, sucrose's crystal data).
std::string front_end_commands() {
  const std::string nine(9, ' ');
  std::string title = "sucrose";
  title.resize(72, ' ');
  std::string reflections = "abc.hkl";
  reflections.resize(80, ' ');
  std::string result = "abc.res";
  result.resize(80, ' ');
  return "%window\n%structure    abc     \n%init\n%job   " + title + "\n%data\n" + nine +
         "Cell      7.716   8.664  10.812  90.000 102.982  90.000\n" + nine + "Space   P 1 21 1  \n" + nine +
         "Content   C 24 H 44 O 22\n" + nine + "Rhomax    0.250\n" + nine + "Reflections   " + reflections + "\n" +
         nine + "Format  (3i4,2f8.0)\n" + nine + "Fosquare    \n%normal\n%invariants\n%phase\n%fourier\n%export\n" +
         nine + "shelx  " + result + "\n%end\n";
}

// The lines of `text` from `from` on that hold more than blanks.
long text_lines_after(const std::string& text, std::size_t from) {
  std::istringstream in(text.substr(from));
  long n = 0;
  for (std::string line; std::getline(in, line);) n += line.find_first_not_of(" \t\r") != std::string::npos;
  return n;
}

struct ReflectionFile {
  const char* name;
  std::function<std::string(const std::string& records)> text;  // from the records before the end record
  std::vector<std::string> listing;                             // the listing holds each
  std::vector<std::string> not_listing;                         // and none of these
  std::vector<std::string> said = {};                           // the closing message says each
};

TEST_F(Wkob92Runs, ReflectionFilesAreReadToTheirEndAndSolved) {
  const std::string published = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  const std::size_t end_record = published.find("\n   0   0   0") + 1;
  ASSERT_GT(end_record, 1u);
  const std::string records = published.substr(0, end_record);
  const std::string no_end = "The reflection file abc.hkl ends without its end record (0 0 0) and may be truncated";
  const long record_lines = static_cast<long>(std::count(records.begin(), records.end(), '\n'));
  // The text after the published end record: a blank line, then the lines of SADABS's notes.
  const std::string notes = published.substr(published.find('\n', end_record) + 1);
  const long notes_lines = text_lines_after(notes, 0);
  const std::string broken_last = "abc.hkl line " + std::to_string(record_lines + 1) +
                                  " follows the last record and is not a record: it was passed over";
  const std::string notes_after = "abc.hkl lines " + std::to_string(record_lines + 2) + " to " +
                                  std::to_string(record_lines + 1 + notes_lines) +
                                  " follow the last record and are not records: they were passed over";
  const std::vector<ReflectionFile> files = {
      {"no end record", [](const std::string& r) { return r; }, {no_end}, {}},
      // The last record broken in a copy, and the end record gone: a line after the last record that is
      // none, named once as that and not as a record left out.
      {"a broken last record",
       [](const std::string& r) { return r + "  -3   5  1x  234.56   12.34   1\n"; },
       {broken_last, no_end},
       {": the record is passed over"},
       {broken_last}},
      // The end record gone, the blank line and the text that followed it in the published file kept: the
      // blank line is passed over as every reader of the suite passes it over, and the text after it is
      // named once as lines after the last record (no blank line stands among the records).
      {"the end record gone, a blank line after the records",
       [&notes](const std::string& r) { return r + notes; },
       {no_end, notes_after},
       {"is blank", ": the record is passed over"},
       {notes_after}},
  };
  const auto model = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  for (const ReflectionFile& f : files) {
    SCOPED_TRACE(f.name);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    const std::string hkl = f.text(records);
    dir_.write("abc.hkl", hkl);
    dir_.write("kob92.ins", front_end_commands());
    const Outcome o = run({});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("KOB92 finished. Results in SHELX file abc.res\n"), std::string::npos) << o.out;
    const std::string listing = dir_.read("kob92.lst");
    for (const std::string& text : f.listing) EXPECT_NE(listing.find(text), std::string::npos) << text;
    for (const std::string& text : f.not_listing) EXPECT_EQ(listing.find(text), std::string::npos) << text;
    for (const std::string& text : f.said) EXPECT_NE(o.out.find(text + "\n"), std::string::npos) << text << o.out;
    if (f.said.empty()) {
      EXPECT_EQ(o.out.find("could not be used"), std::string::npos) << o.out;
    }
    EXPECT_NE(listing.find(" KOB92 ends OK"), std::string::npos);
    EXPECT_GE(orvex::match_test::matched_fraction(model, orvex::match_test::read_result_sites(dir_ / "abc.res"), 0.3),
              0.95);
    EXPECT_EQ(dir_.read("abc.hkl"), hkl);
  }
}

// The model that the export cannot write (here the results file's name is taken by a folder; on a full disk
// the same): the job ends in error, and the closing message says why instead of a finished run.
TEST_F(Wkob92Runs, AModelThatCannotBeWrittenEndsTheRunInError) {
  dir_.write("abc.hkl", orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl")));
  dir_.write("kob92.ins", front_end_commands());
  fs::create_directory(dir_ / "abc.res");
  const Outcome o = run({});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("KOB92 ended in error: abc.res is unchanged.\nThe model file abc.res was not written: cannot "
                       "replace '" +
                       (dir_ / "abc.res").string() + "': Is a directory.\n"),
            std::string::npos)
      << o.out;
  EXPECT_TRUE(fs::is_directory(dir_ / "abc.res"));
}

}  // namespace
