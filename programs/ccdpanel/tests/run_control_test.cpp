// The run buttons and the rejection cycle over a recording host: what is shown, started and sent,
// in order, for each case of a run, on small generated projects.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ccdpanel/run_control.hpp"
#include "orvex_test/temp_folder.hpp"

namespace ccdpanel {
namespace {

namespace fs = std::filesystem;
using orvex_test::TempFolder;
using Events = std::vector<std::string>;

// Stands in for the window and the system. Each call that matters to a test is appended to one
// list as a short text, so a comparison with that list checks both what was asked and the order in
// which it was asked.
class RecordingHost : public ChainHost {
 public:
  Events events;
  // What a started program leaves behind, by program name.
  std::map<std::string, std::function<void()>> effects;

  void help(std::string_view topic) override { events.push_back("help " + std::string(topic)); }
  void message(std::string_view text) override { events.push_back("message " + std::string(text)); }
  void set_panel_visible(bool visible) override { events.push_back(visible ? "show" : "hide"); }
  // Records the program with its arguments in brackets, e.g. "wait gaussian [x] [y]" when the
  // caller waits and "start ..." when it does not. It reports success in all cases, so a program
  // that fails is played by one that leaves no file behind.
  bool start(const Command& c, bool wait) override {
    std::string e = (wait ? "wait " : "start ") + c.program;
    for (const std::string& a : c.arguments) e += " [" + a + "]";
    events.push_back(e);
    // The effect runs inside the call, so its files are there before the code under test goes on,
    // as they would be after a program that was waited for.
    if (auto it = effects.find(c.program); it != effects.end()) it->second();
    return true;
  }
  // How many sends go unanswered before the receiver listens.
  int deaf_sends = 0;
  // The send is recorded before the answer is decided, so unanswered attempts show up in the list
  // too. With deaf_sends at 2, two sends return false and the third returns true.
  bool send(std::string_view cls, std::string_view text) override {
    events.push_back("send " + std::string(cls) + " " + std::string(text));
    if (deaf_sends == 0) return true;
    --deaf_sends;
    return false;
  }
  // Nothing waits here, so the case of the silent server goes through its repeats without taking
  // the real time.
  void pause(double) override {}
  void fields_changed() override {}
};

// A UNIMERGE file with batches 1 to `batches`, direction cosines or none.
std::string unimerge_file(int batches, bool cosines) {
  std::string out;
  char line[128];
  for (int b = 1; b <= batches; ++b) {
    // Fixed columns: three indices of 5, intensity and sigma of 10, batch of 5. For b = 2 this
    // gives 2 0 1, 200.00, 5.00 and batch 2, so the number of batches equals the number of lines.
    std::snprintf(line, sizeof line, "%5d%5d%5d%10.2f%10.2f%5d", b, 0, 1, 100.0 * b, 5.0, b);
    out += line;
    // Six numbers of nine columns each, appended to the same record. Without them the file is
    // still readable but has no direction cosines, which is what one of the merging checks looks
    // for.
    if (cosines) out += "  0.12345  0.23456  0.34567 -0.45678  0.56789 -0.67890";
    out += '\n';
  }
  return out;
}

// The common starting point: a name that comes back as a program argument, a cell with real
// lengths and angles, and the program under test. The cases then spoil or add one thing at a time.
CcdPanelSettings panel(Program program) {
  CcdPanelSettings s = initial_settings("ABC12345");
  s.cell = xtalmath::UnitCell(10, 11, 12, 90, 90, 90);
  s.program = program;
  return s;
}

// With no program chosen the run ends at a help topic. The panel is not hidden and the server is
// not started, which the flag in the record confirms.
TEST(RunControl, NoProgramChosenShowsWhyAndDoesNothingElse) {
  TempFolder dir;
  RecordingHost host;
  CcdPanelSettings s = panel(Program::none);
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, Events{"help Choosing jobs to run"});
  EXPECT_FALSE(s.run.framesrv_started);
}

TEST(RunControl, ConversionWritesItsInputAndAsksTheServer) {
  TempFolder dir;
  fs::create_directory(dir / "denzo");
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  s.run.current_page = 2;  // the Framesrv page shown: the conversion runs whatever the Main page says
  s.denzo_folder = (dir / "denzo").string() + "/";
  // One set is ticked and one is not, so the input file must name the first and leave out the
  // second.
  s.scan_sets = {{"s01f###", true}, {"s02f###", false}};
  run_job(s, dir.path(), host);
  // The run writes the program it settled on back into the record, here from merging to conversion
  // because of the page shown.
  EXPECT_EQ(s.program, Program::conversion);
  EXPECT_EQ(host.events, (Events{"hide", "start framesrv", "send FRAMESRVSERVER FRAMESRV"}));
  const std::string ins = dir.read("framesrv.ins");
  EXPECT_NE(ins.find("SCANSET  s01f###\n"), std::string::npos);
  EXPECT_EQ(ins.find("s02f###"), std::string::npos);
  const std::string dat = dir.read("framesrvdir.dat");
  // The folder is padded with blanks to 255 characters and closed by a newline, so the file is 256
  // characters long however short the path is.
  EXPECT_EQ(dat, s.denzo_folder + std::string(255 - s.denzo_folder.size(), ' ') + "\n");

  // The server is started once per panel.
  host.events.clear();
  // The same record is used again. It remembers that the server was started, so the second run
  // goes straight from hiding the panel to sending the request.
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "send FRAMESRVSERVER FRAMESRV"}));
}

TEST(RunControl, ConversionStopsBeforeTheServerWhenItCannotRun) {
  TempFolder dir;
  RecordingHost host;
  CcdPanelSettings s = panel(Program::conversion);
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, Events{"help Selection of Denzo .x files"});

  // A folder without scan sets: the panel comes back and nothing is sent.
  host.events.clear();
  // The folder exists but the record lists no scan sets. The server is already started by the time
  // this is found, hence the start between hide and show, and later cases in this test no longer
  // expect a start.
  s.denzo_folder = dir.path().string() + "/";
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "start framesrv", "show"}));

  // No cell anywhere: the writer's message, and an older framesrv.ins is not converted in its place.
  host.events.clear();
  dir.write("framesrv.ins", "old\n");
  // With a scan set in place the run gets past the previous check, so that the missing cell is
  // what stops it.
  s.scan_sets = {{"s01f###", true}};
  s.cell = no_cell;
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "show", "message No cell found - Cannot run FRAMESRV"}));
  EXPECT_EQ(dir.read("framesrv.ins"), "old\n");

  // A server that never answers: the request is repeated for five seconds, then the panel says so.
  host.events.clear();
  s.cell = xtalmath::UnitCell(10, 11, 12, 90, 90, 90);
  // More refusals than the run has attempts. The 14 events are one hide, eleven sends at indexes 1
  // to 11, then show and the message.
  host.deaf_sends = 100;
  run_job(s, dir.path(), host);
  ASSERT_EQ(host.events.size(), 14u);
  EXPECT_EQ(host.events[11], "send FRAMESRVSERVER FRAMESRV");
  EXPECT_EQ(host.events[12], "show");
  EXPECT_EQ(host.events[13], "message The conversion server FRAMESRV does not answer: the conversion was not started.");
  // Two unanswered sends and an answered one give three equal requests and no message, so a server
  // that is slow to listen does not fail the run.
  host.deaf_sends = 2;
  host.events.clear();
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "send FRAMESRVSERVER FRAMESRV", "send FRAMESRVSERVER FRAMESRV",
                                 "send FRAMESRVSERVER FRAMESRV"}));

  // From files, a missing framesrv.ins says how that option works.
  host.events.clear();
  fs::remove(dir / "framesrv.ins");
  run_job_from_files(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "show", "help Run from File Option"}));
  // The flag for running from files is cleared again after the failure, so the next ordinary run
  // does not inherit it.
  EXPECT_FALSE(s.run.run_from_file);
}

// The import request goes to the window class ORVEXMAIN and not to the conversion server, though
// the server is started on this way as well.
TEST(RunControl, ImportIsHandedToTheMainProgram) {
  TempFolder dir;
  RecordingHost host;
  CcdPanelSettings s = panel(Program::import);
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "start framesrv", "send ORVEXMAIN RUN_CIFIMPORT"}));
}

TEST(RunControl, MergingStartsUnimergeWithTheMergeWord) {
  TempFolder dir;
  // The file has 24 batches, and the run is expected to take its number of scale factors from that
  // count.
  dir.write("framesrv_hkl.unimerge", unimerge_file(24, true));
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  // A cycle number left from earlier rejections must go back to 0, because a new merge begins a
  // new series of cycles.
  s.run.rejection_cycle = 3;
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "start framesrv", "start unimerge [ABC12345] [NOMERGE]"}));
  EXPECT_EQ(s.unimerge.scale_factor_count, 24);
  EXPECT_TRUE(s.run.auto_reject_enabled);
  EXPECT_EQ(s.run.rejection_cycle, 0);
  EXPECT_TRUE(fs::exists(dir / "unimerge.dat"));

  host.events.clear();
  // The word NOMERGE is passed while merged output is off and dropped when it is on. The second
  // run also has no server start, as the first one did it.
  s.unimerge.merge_output = true;
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "start unimerge [ABC12345]"}));
}

// Each check of a merging run, with the topic it shows; the panel is never hidden.
TEST(RunControl, MergingChecksShowTheirTopics) {
  struct Case {
    const char* name;
    std::function<void(CcdPanelSettings&, TempFolder&)> set_up;
    const char* topic;
  };
  const std::vector<Case> cases{
      {"no cell, no unimerge.dat",
       [](CcdPanelSettings& s, TempFolder&) {
         // A length of zero for a is enough to count as no cell; the other five parameters keep
         // their values.
         const auto& p = s.cell.parameters();
         s.cell = xtalmath::UnitCell(0, p[1], p[2], p[3], p[4], p[5]);
       },
       "Running Unimerge"},
      {"from files without unimerge.dat", [](CcdPanelSettings& s, TempFolder&) { s.run.run_from_file = true; },
       "Run from File Option"},
      {"user file not named",
       [](CcdPanelSettings& s, TempFolder&) {
         s.unimerge.source = InputSource::user_file;
         s.unimerge_file = "";
       },
       "Using Unimerge"},
      {"source file missing", [](CcdPanelSettings& s, TempFolder&) { s.unimerge.source = InputSource::concatenated; },
       "Using Unimerge"},
      {"EvalCCD without its files", [](CcdPanelSettings& s, TempFolder&) { s.unimerge.source = InputSource::evalccd; },
       "EvalCCD Input"},
      {"theta correction without radius",
       [](CcdPanelSettings& s, TempFolder&) {
         // The coefficient is given, so that the radius is the one value missing and decides the
         // topic.
         s.unimerge.theta_correction = true;
         s.unimerge.mu = 1.0;
       },
       "Theta-Dependent Correction"},
      {"one batch only",
       [](CcdPanelSettings&, TempFolder& d) { d.write("framesrv_hkl.unimerge", unimerge_file(1, true)); },
       "Frame/batch scale factors"},
      {"no direction cosines",
       [](CcdPanelSettings&, TempFolder& d) { d.write("framesrv_hkl.unimerge", unimerge_file(5, false)); },
       "Direction Cosines"},
      {"Bayesian without merging", [](CcdPanelSettings& s, TempFolder&) { s.unimerge.bayesian = true; },
       "Bayesian Post-processing"},
      {"faces.def without coefficient and FACEPREP makes none",
       [](CcdPanelSettings& s, TempFolder& d) {
         // The card is there but holds zero, and the recording host has no effect for faceprep, so
         // no better value turns up after it has been asked.
         s.unimerge.gaussian_correction = true;
         d.write("faces.def", "ABSC 0\n");
       },
       "Numerical Absorption Correction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    // Each case begins with a file that passes, six batches with cosines, in a folder of its own.
    // The set-up comes afterwards so that it can overwrite this file.
    dir.write("framesrv_hkl.unimerge", unimerge_file(6, true));
    RecordingHost host;
    CcdPanelSettings s = panel(Program::merging);
    c.set_up(s, dir);
    run_job(s, dir.path(), host);
    ASSERT_FALSE(host.events.empty());
    // The topic must be the last event. Others may come before it, such as the server start when
    // an absorption coefficient is asked for.
    EXPECT_EQ(host.events.back(), std::string("help ") + c.topic);
    for (const std::string& e : host.events) EXPECT_NE(e, "hide") << ::testing::PrintToString(host.events);
    EXPECT_FALSE(s.run.auto_reject_enabled);
  }
}

// The same record goes through both runs. A file with one batch unticks the scale refinement;
// then, with a good file again, Bayesian processing without merged output is unticked in its turn.
TEST(RunControl, FailedChecksUntickTheirOption) {
  TempFolder dir;
  dir.write("framesrv_hkl.unimerge", unimerge_file(1, true));
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  run_job(s, dir.path(), host);
  EXPECT_FALSE(s.unimerge.refine_scales);
  dir.write("framesrv_hkl.unimerge", unimerge_file(6, true));
  s.unimerge.bayesian = true;
  run_job(s, dir.path(), host);
  EXPECT_FALSE(s.unimerge.bayesian);
}

TEST(RunControl, EvalCcdOutputIsConvertedBeforeTheMerge) {
  TempFolder dir;
  std::string shelx;
  for (int b = 1; b <= 3; ++b) {
    char line[128];
    // SHELX columns: indices of 4, intensity and sigma of 8, batch of 4 and six cosines of 8. The
    // line of zeros added further down ends the reflections and is not counted, so the message
    // says 3.
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f%4d%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f\n", b, 1, 0, 50.0, 2.0, b,
                  0.1, 0.2, 0.3, 0.4, 0.5, 0.6);
    shelx += line;
  }
  dir.write("nanny.hkl", shelx + "   0   0   0    0.00    0.00   0\n");
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  s.unimerge.source = InputSource::evalccd;
  s.unimerge_file = "nanny_hkl.unimerge";
  run_job(s, dir.path(), host);
  ASSERT_FALSE(host.events.empty());
  // The conversion message comes first of all, before the panel is hidden, and the merge start
  // comes last.
  EXPECT_EQ(host.events.front(), "message      3 reflections converted from SHELX to UNIMERGE format");
  EXPECT_EQ(host.events.back(), "start unimerge [ABC12345] [NOMERGE]");
}

// EvalCCD's file of twin groups (HKLF 5) is not turned into UNIMERGE records, whose merge would take each
// component for a reflection of its own: the reason is said and the merge does not start.
TEST(RunControl, EvalCcdTwinGroupsStopTheMerge) {
  TempFolder dir;
  dir.write("nanny.hkl",
            "   1   0   0   50.00    2.00  -2 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
            "   2   1   0   50.00    2.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
            "   0   0   0    0.00    0.00   0\n");
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  s.unimerge.source = InputSource::evalccd;
  s.unimerge_file = "nanny_hkl.unimerge";
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events.front(),
            "message nanny.hkl holds twin components (HKLF 5), the first at line 1: UNIMERGE merges symmetry "
            "equivalents, which cannot be done on twin groups, so the file was not converted to UNIMERGE records");
  // No event may begin with "start", so neither the merge nor the server is set going.
  for (const std::string& e : host.events) EXPECT_NE(e.rfind("start", 0), 0u) << ::testing::PrintToString(host.events);
  EXPECT_FALSE(fs::exists(dir / "nanny_hkl.unimerge"));
}

TEST(RunControl, GaussianCorrectionRunsBeforeTheMerge) {
  TempFolder dir;
  dir.write("framesrv_hkl.unimerge", unimerge_file(6, true));
  dir.write("faces.def", "TITL x\nABSC 1.234\n");
  // A stale output with unusable contents. It must be replaced in the first run and be gone after
  // the second.
  dir.write("gaussian_hkl.unimerge", "left by an earlier run\n");
  RecordingHost host;
  // The effect plays a correction that succeeds: it writes the output file that the merge is then
  // to read.
  host.effects["gaussian"] = [&] { dir.write("gaussian_hkl.unimerge", unimerge_file(6, true)); };
  CcdPanelSettings s = panel(Program::merging);
  s.unimerge.gaussian_correction = true;
  run_job(s, dir.path(), host);
  // The coefficient is taken from the ABSC card on the second line of faces.def into the record.
  EXPECT_DOUBLE_EQ(s.unimerge.mu, 1.234);
  EXPECT_EQ(host.events,
            (Events{"hide", "start framesrv", "wait gaussian [framesrv_hkl.unimerge] [ABC12345] [UNIMERGE]",
                    "start unimerge [ABC12345] [NOMERGE]"}));
  // The merge input must name the corrected file, not the one that gaussian was given.
  EXPECT_NE(dir.read("unimerge.dat").find("gaussian_hkl.unimerge"), std::string::npos);

  // gaussian leaves nothing: the earlier output does not stand in for it and the panel comes back.
  host.effects.clear();
  host.events.clear();
  run_job(s, dir.path(), host);
  EXPECT_EQ(host.events.back(), "show");
  EXPECT_FALSE(fs::exists(dir / "gaussian_hkl.unimerge"));
}

TEST(RunControl, FaceprepIsAskedForAMissingCoefficient) {
  TempFolder dir;
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  host.effects["faceprep"] = [&] { dir.write("faces.def", "ABSC   0.456\n"); };
  // Called directly, without a run around it. There is no faces.def at first, so faceprep is
  // waited for and the file it leaves is read afterwards.
  EXPECT_TRUE(prepare_gaussian(s, dir.path(), host));
  EXPECT_EQ(host.events, (Events{"start framesrv", "wait faceprep [0.71073] [0.00000]"}));
  EXPECT_DOUBLE_EQ(s.unimerge.mu, 0.456);

  // The first ABSC card that reads counts, even when a later one holds a value.
  TempFolder other;
  // The first card holds a word and is passed over, the second reads as 0 and settles the result,
  // and 2.5 is never reached.
  other.write("faces.def", "absc word\nABSC 0\nABSC 2.5\n");
  EXPECT_EQ(faces_absorption(other / "faces.def"), 0.0);
  host.events.clear();
  // The faceprep effect still writes into the first folder, so this one keeps its zero and the
  // preparation fails. The server was started by the first call, so no start is seen.
  EXPECT_FALSE(prepare_gaussian(s, other.path(), host));
  EXPECT_EQ(host.events, Events{"wait faceprep [0.71073] [0.00000]"});
}

TEST(RunControl, NewWindowAndClose) {
  TempFolder dir;
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  open_server_window(s, host);
  // Two calls together give one server start and one OPEN_WINDOW request; closing adds the request
  // that ends the server.
  open_server_window(s, host);
  dir.write("reject.lst", "x");
  dir.write("unmerged.hkl", "x");
  close_panel(s, dir.path(), host);
  EXPECT_EQ(host.events,
            (Events{"start framesrv", "send FRAMESRVSERVER OPEN_WINDOW", "send FRAMESRVSERVER KILL_SERVER"}));
  // With the exit options as panel() leaves them, closing deletes neither list nor unmerged data.
  EXPECT_TRUE(fs::exists(dir / "reject.lst"));
  EXPECT_TRUE(fs::exists(dir / "unmerged.hkl"));
}

// UNIMERGE's lists as it leaves them: (I9,3I4,I6,2F12.2,I6,F12.2,F8.1) per reflection.
std::string list_line(int id, int h, int k, int l, int extra) {
  char line[96];
  // The identity, the indices and the following integer are what the rejection file keeps. The
  // remaining columns are filler with the right widths.
  std::snprintf(line, sizeof line, "%9d%4d%4d%4d%6d%12.2f%12.2f%6d%12.2f%8.1f\n", id, h, k, l, extra, 1234.5, 12.3, 4,
                99.9, 7.5);
  return line;
}

TEST(AutoReject, PlantedOutliersAreExcludedCycleByCycle) {
  TempFolder dir;
  dir.write("framesrv_hkl.unimerge", unimerge_file(6, true));
  RecordingHost host;
  CcdPanelSettings s = panel(Program::merging);
  run_job(s, dir.path(), host);  // the merge that leaves the lists
  ASSERT_TRUE(s.run.auto_reject_enabled);
  // Three, five and no usable lines; a heading and an all-zero line do not count.
  const std::vector<std::array<int, 5>> planted{{11, 1, 2, 3, 1}, {12, -1, 0, 4, 2}, {13, 2, 2, 0, 1},
                                                {21, 0, 0, 2, 3}, {22, 3, -1, 1, 1}, {23, 4, 0, 0, 2},
                                                {24, 1, 1, 1, 5}, {25, 0, 5, -2, 6}};
  // The first list opens with a heading and the third holds one line of zero indices. Neither may
  // add to the total, which has to be 3 + 5 + 0 = 8.
  std::string reject = "  Rejected reflections\n", outlier, twobad = list_line(0, 0, 0, 0, 9);
  for (std::size_t i = 0; i < planted.size(); ++i) {
    const auto& p = planted[i];
    (i < 3 ? reject : outlier) += list_line(p[0], p[1], p[2], p[3], p[4]);
  }
  dir.write("reject.lst", reject);
  dir.write("outlier.lst", outlier);
  dir.write("twobad.lst", twobad);

  host.events.clear();
  auto_reject(s, dir.path(), host);
  // A line of 255 blanks goes to the server window before the report, and the restarted merge gets
  // the word N where an ordinary run passes NOMERGE.
  EXPECT_EQ(host.events, (Events{"hide", "send FRAMESRVSERVER " + std::string(255, ' '),
                                 "send FRAMESRVSERVER  Cycle  1 - AUTO REJECT OUTLIERS : Total of 8 outlier(s) "
                                 "rejected this cycle.",
                                 "start unimerge [ABC12345] [N]"}));
  // The rejection file repeats the first five columns of each list line, in the order in which the
  // lists are read: rejected reflections before outliers.
  std::string expected;
  for (const auto& p : planted) {
    char line[40];
    std::snprintf(line, sizeof line, "%9d%4d%4d%4d%6d\n", p[0], p[1], p[2], p[3], p[4]);
    expected += line;
  }
  EXPECT_EQ(dir.read("rejections.unimerge"), expected);
  const std::string dat = dir.read("unimerge.dat");
  EXPECT_TRUE(dat.ends_with("\n&rejections.unimerge\n"));

  // The same lists in the next cycle: an extra 8, and the card still once.
  host.events.clear();
  s.unimerge.merge_output = true;
  auto_reject(s, dir.path(), host);
  ASSERT_EQ(host.events.size(), 4u);
  EXPECT_EQ(host.events[2],
            "send FRAMESRVSERVER  Cycle  2 - AUTO REJECT OUTLIERS : An extra 8 outlier(s) rejected this cycle.");
  EXPECT_EQ(host.events[3], "start unimerge [ABC12345]");
  // New rejections are appended to those of earlier cycles, not written over them. The lists did
  // not change, so the same eight lines are there twice.
  EXPECT_EQ(dir.read("rejections.unimerge"), expected + expected);
  const std::string again = dir.read("unimerge.dat");
  // The first and the last place of the card are the same, which shows that a second cycle does
  // not add it again.
  EXPECT_EQ(again.find("&rejections.unimerge"), again.rfind("&rejections.unimerge"));
  EXPECT_TRUE(again.ends_with("&rejections.unimerge\n"));

  // Nothing new: the button is disabled and the panel shown, nothing started.
  for (const char* f : {"reject.lst", "outlier.lst", "twobad.lst"}) fs::remove(dir / f);
  host.events.clear();
  auto_reject(s, dir.path(), host);
  EXPECT_EQ(host.events, (Events{"hide", "show"}));
  EXPECT_FALSE(s.run.auto_reject_enabled);
  // The count returns to 0 from cycle 2, so a later series would start at cycle 1 again.
  EXPECT_EQ(s.run.rejection_cycle, 0);
}

TEST(AutoReject, NothingIsCollectedWithoutUnimergeDat) {
  TempFolder dir;
  dir.write("reject.lst", list_line(5, 1, 1, 1, 1));
  CcdPanelSettings s = panel(Program::merging);
  // Set by hand, since no merge has run here. The collection must return 0 without switching the
  // button off, because without unimerge.dat nothing was looked at.
  s.run.auto_reject_enabled = true;
  EXPECT_EQ(collect_rejections(s, dir.path()), 0);
  EXPECT_TRUE(s.run.auto_reject_enabled);
  EXPECT_FALSE(fs::exists(dir / "rejections.unimerge"));
}

}  // namespace
}  // namespace ccdpanel
