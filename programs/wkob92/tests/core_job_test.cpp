// The command language and the job loop, run on small command files with a listing in memory.
#include <gtest/gtest.h>

#include <sstream>

#include "orvex_test/temp_folder.hpp"
#include "wkob92/job.hpp"

namespace {

// What one run leaves behind: the value KOB92 returned, the whole listing text, and the codes of
// the drivers in the order they were called. A driver that fails is still in `executed`, because
// it records its code before it sets the status.
struct Outcome {
  int status = 0;
  std::string listing;
  std::vector<int> executed;
};

// Runs a command file; every queued command with a driver records its code.
Outcome run(const std::string& commands, const orvex_test::TempFolder& folder, int failing_code = 0) {
  std::istringstream in(commands);
  std::ostringstream out;
  wkob92::Run kob(in, out, folder.path());
  // The drivers installed below write into `o` through a reference, so it has to outlive the KOB92
  // call.
  Outcome o;
  for (int code : {1, 2, 3, 4, 5, 6, 13, 16, 18, 23})
    kob.install(code, [&o, code, failing_code](wkob92::Run& r, int& status) {
      o.executed.push_back(code);
      // Each driver uses up its directives, since unread lines stay at the shared cursor and would
      // go to the next command.
      while (r.next_directive()) {}
      // The default failing_code 0 matches none of the installed codes, so every driver then
      // succeeds.
      if (code == failing_code) {
        r.listing() << " driver fails\n";
        status = -1;
      }
    });
  o.status = kob.KOB92();
  o.listing = out.str();
  return o;
}

TEST(JobLoop, ContinueQueuesTheStandardSequence) {
  orvex_test::TempFolder tmp;
  const Outcome o = run("%data\ncell 1 2 3 90 90 90\n%continue\n", tmp);
  EXPECT_EQ(o.status, 0);
  // Code 23 is %data; %continue adds 1, 3, 4, 5 and 6. Drivers 2, 13, 16 and 18 are installed too
  // but must not run.
  EXPECT_EQ(o.executed, (std::vector<int>{23, 1, 3, 4, 5, 6}));
  EXPECT_NE(o.listing.find("Direct access structure file has been initialized"), std::string::npos);
  EXPECT_NE(o.listing.find(" KOB92 ends OK"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(tmp / "struct.bin"));
}

TEST(JobLoop, CommandWordsAndTheirFaults) {
  struct Case {
    const char* input;
    std::vector<int> executed;
    const char* message;
    int status;
  };
  // Upper case and a longer word are accepted (%NORMALISE runs code 1), but %norX is refused and
  // echoed as typed. %patterson ends OK without an %end and nothing after it runs, while %data
  // alone without one is a fault.
  const Case cases[] = {
      {"%NORMALISE\n%end\n", {1}, " KOB92 ends OK", 0},
      {"%norX\n%end\n", {}, " error in command %norX", -2},
      {"%\n%end\n", {}, " wrong command code =    21 for                command", -1},
      {"%patterson\n%fourier\n%normal\n", {16}, " KOB92 ends OK", 0},
      {"cell 1 2 3\n%data\n%end\n", {}, " no command specified for directive cell 1 2 3", -2},
      {"%data\n", {}, " no   %end or %continue   command specified", -2},
      {"%structure\n%end\n", {}, " No structure name specified ", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // A new folder for each case keeps a structure file written by one from reaching the next.
    orvex_test::TempFolder tmp;
    const Outcome o = run(c.input, tmp);
    EXPECT_EQ(o.executed, c.executed);
    EXPECT_NE(o.listing.find(c.message), std::string::npos) << o.listing;
    EXPECT_EQ(o.status, c.status);
  }
}

TEST(JobLoop, QueueAndDirectiveLimits) {
  orvex_test::TempFolder tmp;
  std::string many = "%data\n";
  // i runs from 0 to 100, which gives 101 directives, one over the limit of 100.
  for (int i = 0; i < 101; ++i) many += "dire " + std::to_string(i) + "\n";
  EXPECT_NE(run(many + "%end\n", tmp).listing.find(" more than 100 directives used"), std::string::npos);
  std::string commands;
  // 201 commands before the %end, one over the limit of 200.
  for (int i = 0; i < 201; ++i) commands += "%quartets\n";
  const Outcome o = run(commands + "%end\n", tmp);
  EXPECT_NE(o.listing.find(" more than   200 commands used"), std::string::npos);
  EXPECT_EQ(o.status, -2);
}

TEST(JobLoop, FaultyJobIsReportedAndTheNextJobRuns) {
  orvex_test::TempFolder tmp;
  const Outcome o = run("%data\n%normal\n%continue\n%phase\n%continue\n", tmp, 23);
  // The data command fails: its job stops there; the next job (phase and what follows it) still runs.
  EXPECT_EQ(o.executed, (std::vector<int>{23, 4, 5, 6}));
  EXPECT_NE(o.listing.find(" driver fails"), std::string::npos);
  EXPECT_NE(o.listing.find(" KOB92 ends in error"), std::string::npos);
  // The status of the failed first job is kept although the second job runs through.
  EXPECT_EQ(o.status, -1);
  // A reading fault in the first job: the second still runs.
  const Outcome r = run("%data\n%normal\n%bogus\n%continue\n%phase\n%end\n", tmp);
  // Neither 23 nor 1 ran, although both commands stand before %bogus: a reading fault drops the
  // whole job before its first driver is called. With %end instead of %continue, %phase runs code
  // 4 alone.
  EXPECT_EQ(r.executed, (std::vector<int>{4}));
  EXPECT_NE(r.listing.find(" error in command %bogus"), std::string::npos);
}

TEST(JobLoop, DirectivesAreTakenInOrderThroughOneCursor) {
  orvex_test::TempFolder tmp;
  std::istringstream in("%data\nalpha\nbeta\n%quartets\nq1\n%normal\nn1\n%end\n");
  std::ostringstream out;
  wkob92::Run kob(in, out, tmp.path());
  std::vector<std::string> seen;
  // Directive lines come padded with blanks, so "q1" is compared as "q1   " after the cut to five
  // characters.
  const auto reader = [&seen](wkob92::Run& r, int&) {
    while (auto line = r.next_directive()) seen.push_back(line->substr(0, 5));
  };
  kob.install(23, reader);
  // Only codes 23 and 1 get a driver; %quartets has none, yet the run still returns 0.
  kob.install(1, reader);
  EXPECT_EQ(kob.KOB92(), 0);
  // The quartets command reads none of its own lines: the next command gets them.
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "beta ", "q1   ", "n1   "}));
}

TEST(JobLoop, HistoryWindowAndStructureName) {
  orvex_test::TempFolder tmp;
  const Outcome first = run("%history\n%end\n", tmp);
  EXPECT_NE(first.listing.find("The structure has no story"), std::string::npos);

  std::istringstream in("%window 800 600\n%structure Sucrose12\n%history\n%end\n");
  std::ostringstream out;
  wkob92::Run kob(in, out, tmp.path());
  kob.KOB92();
  EXPECT_EQ(kob.window_size().width, 800);
  EXPECT_EQ(kob.window_size().height, 600);
  EXPECT_EQ(kob.files().model, "Sucrose12.ins");  // the name keeps its case
  // The structure name replaces "struct" in the name of the direct access file as well.
  EXPECT_TRUE(std::filesystem::exists(tmp / "Sucrose12.bin"));

  std::istringstream small("%window 100 100\n%nowindow\n%end\n");
  wkob92::Run k2(small, out, tmp.path());
  k2.KOB92();
  // The 100 by 100 asked for is not kept; the size reads 639 by 479 once both commands are done.
  EXPECT_EQ(k2.window_size().width, 639);
  EXPECT_EQ(k2.window_size().height, 479);
  EXPECT_FALSE(k2.window_on());
}

TEST(JobLoop, InitializeForcesANewFileAndTitleComesBackFromIt) {
  orvex_test::TempFolder tmp;
  // This run leaves struct.bin with its title in the folder, which the two runs below depend on.
  run("%job first title\n%data\n%end\n", tmp);
  std::istringstream in("%job second\n%data\n%end\n");
  std::ostringstream out;
  wkob92::Run kob(in, out, tmp.path());
  kob.install(23, [](wkob92::Run&, int&) {});
  kob.KOB92();
  // The stored title wins over "%job second", and the listing tells what the file actually
  // contains.
  EXPECT_EQ(kob.title().substr(0, 11), "first title");
  EXPECT_NE(out.str().find("actually contains"), std::string::npos);
  std::istringstream again("%initialize\n%job third\n%data\n%end\n");
  std::ostringstream out2;
  wkob92::Run k2(again, out2, tmp.path());
  k2.install(23, [](wkob92::Run&, int&) {});
  k2.KOB92();
  EXPECT_NE(out2.str().find("has been initialized"), std::string::npos);
  // After %initialize the old title is gone, so the one from this command file stands.
  EXPECT_EQ(k2.title().substr(0, 5), "third");
}

}  // namespace
