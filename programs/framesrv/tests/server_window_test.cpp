// The server run headless and driven by platform messages sent to its window class: log lines, a
// conversion with its reports to the panel, further log windows and the end of the server.
#include "server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "denzo_data.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "winkit/messages.hpp"
#include "gui/messaging.hpp"
#include "syskit/process.hpp"

namespace fs = std::filesystem;

namespace framesrv {
namespace {

std::string trimmed(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

class ServerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    gui::ensure_application();
    gui::driver().clear();
    gui::driver().set_timeout(10000);
  }
  void TearDown() override { gui::driver().clear(); }
  orvex_test::TempFolder runtime_{"xdg"};
  orvex_test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  orvex_test::TempFolder dir_{"framesrv"};
};

std::vector<std::string> log_lines() {
  std::vector<std::string> out;
  if (gui::OutputWindow* w = gui::default_output_window())
    for (const std::string& l : w->lines()) out.push_back(trimmed(l));
  return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ServerWindow, MessagesRunTheConversionAndFillTheLogWindow) {
  // A small run: one scan of sucrose frames.
  const cad4_data::Source source = cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                                            orvex_test::structure_file("sucrose", "hkl"), 18.0);
  denzo_data::Options o;
  o.scans = {{"s01f", true, 0, 6, 0, 0, false}};
  const denzo_data::DenzoSet set = denzo_data::make_denzo_set(source, o);
  denzo_data::write_files(set, dir_.path());
  dir_.write("framesrv.ins", "DCELL    7.71600  8.66400 10.81200  90.0000 102.9820  90.0000\nSCANSET  s01f###\n");
  dir_.write("framesrvdir.dat", "");
  orvex_test::TempFolder home("home");
  home.write("orvex.ini", "[Window]\nMenuWindowHeight=90\n");

  std::vector<std::string> to_panel, replies;
  std::vector<std::string> first_window, second_window;
  bool killed = false;
  const auto send = [&](const std::string& text) {
    return [&replies, text] { replies.push_back(trimmed(winkit::SENDSYSTEMMESSAGE("FRAMESRVSERVER", text))); };
  };
  gui::driver()
      .pause(200)
      .call(send("Line from gaussian"))
      .call(send("framesrv"))
      .call(send("FRAMESRV x"))
      .call(send(" Gaussian line of 100 characters" + std::string(58, '.') + "0123456789" + std::string(150, ' ')))
      .call(send("FRAMESRV"))
      .pause(300)
      .call([&] {
        first_window = log_lines();
        const std::string keep = std::getenv("ORVEX_KEEP_PNG") ? std::getenv("ORVEX_KEEP_PNG") : "";
        const std::string png = keep.empty() ? dir_.file("framesrv_log.png") : keep + "framesrv_log.png";
        EXPECT_TRUE(gui::grab_png(gui::default_output_window()->widget(), png));
      })
      .call(send("OPEN_WINDOW"))
      .call(send("after the new window"))
      .pause(200)
      .call([&] { second_window = log_lines(); })
      .call(send("KILL_SERVER"));
  ServerOptions options;
  options.folder = dir_.path();
  options.home = home.path();
  options.send = [&](std::string_view cls, std::string_view text) {
    to_panel.push_back(std::string(cls) + " " + std::string(text));
    return std::string("MESSAGE_RECEIVED");
  };
  options.kill = [&] { killed = true; };
  EXPECT_EQ(run_server(options), 0);
  EXPECT_TRUE(killed);
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
  for (const std::string& r : replies) EXPECT_EQ(r, "MESSAGE_RECEIVED");
  EXPECT_EQ(to_panel, (std::vector<std::string>{"FRAMESRVGUI PROGRAM_STARTED", "FRAMESRVGUI UNIMERGE",
                                                "FRAMESRVGUI MAXIMIZE_WINDOW", "FRAMESRVGUI PROGRAM_STOPPED"}));
  ASSERT_FALSE(first_window.empty());
  EXPECT_EQ(first_window[0].rfind(" Server window opened at ", 0), 0u);
  EXPECT_TRUE(has_line(first_window, "Line from gaussian"));
  // Not the command: written as lines.
  EXPECT_TRUE(has_line(first_window, "framesrv"));
  EXPECT_TRUE(has_line(first_window, "FRAMESRV x"));
  EXPECT_TRUE(has_line(first_window, " Gaussian line of 100 characters" + std::string(58, '.') + "0123456789"));
  EXPECT_TRUE(has_line(first_window, " Framesrv starting"));
  EXPECT_TRUE(has_line(first_window, " Framesrv finished"));
  EXPECT_TRUE(fs::exists(dir_.path() / "framesrv_hkl.unimerge"));
  // The new window takes the output; the first keeps what it had.
  ASSERT_GE(second_window.size(), 3u);
  EXPECT_EQ(second_window[0].rfind(" Server window opened at ", 0), 0u);
  EXPECT_EQ(second_window.back(), "after the new window");
}

TEST_F(ServerWindow, UnansweredReportsAreNotedInTheLog) {
  std::vector<std::string> lines;
  gui::driver()
      .pause(200)
      .call([] { winkit::SENDSYSTEMMESSAGE("FRAMESRVSERVER", "FRAMESRV"); })
      .pause(200)
      .call([&] { lines = log_lines(); })
      .call([] { winkit::SENDSYSTEMMESSAGE("FRAMESRVSERVER", "KILL_SERVER"); });
  ServerOptions options;
  options.folder = dir_.path();
  options.kill = [] {};
  // No panel runs: the platform answers that nobody replied. A run that converted nothing asks for no
  // merge, so three reports go out, not four.
  run_server(options);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " Message not received"), 3);
  EXPECT_TRUE(has_line(lines, " No Denzo .x files selected or no framesrv.ins file"));
}

// framesrv's words at its start: with arguments, that it takes none (status 2); where no CCD panel listens,
// what it is and its usage; where the panel listens (it does before it starts its server), nothing.
TEST(StartWords, UsageWhereNoPanelStartedItAndNoArguments) {
  orvex_test::TempFolder runtime("xdg");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  orvex_test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
  orvex_test::ScopedEnv scope("ORVEX_MESSAGE_SCOPE", "words-1");
  const fs::path folder = "/data/abc";
  const StartWords extra = start_words({"abc.ins", "-x"}, folder);
  EXPECT_EQ(extra.end_status, 2);
  EXPECT_EQ(extra.words,
            "framesrv: it takes no arguments (given: abc.ins ...); usage: framesrv, in the folder of a "
            "project, as the CCD panel (ccdpanel) starts it; it takes no arguments");
  const StartWords bare = start_words({}, folder);
  EXPECT_EQ(bare.end_status, -1);
  EXPECT_EQ(bare.words,
            "framesrv: no CCD panel waits for this server in /data/abc; framesrv is the conversion server "
            "of the KappaCCD processing chain of Orvex, which the CCD panel (Data > Area Detectors > "
            "Process Data) starts; usage: framesrv, in the folder of a project, as the CCD panel "
            "(ccdpanel) starts it; it takes no arguments");
  gui::ensure_application();
  ASSERT_TRUE(gui::listen_for_messages("FRAMESRVGUI"));
  EXPECT_EQ(start_words({}, folder).words, "");
  gui::stop_listening("FRAMESRVGUI");
  const std::vector<std::string> lines = waiting_lines(folder);
  EXPECT_TRUE(has_line(lines, " " + std::string(usage_words)));
}

// The servers of two projects of one user in one message scope, the program itself started in each project's
// folder as the panel starts it (headless, as a run's own): each project's Run reaches its own server, which
// converts that project's scan set alone; a message from a folder with no server is not answered as received;
// and a second server in a project's folder says that it cannot serve and ends, the first serving on. The
// Denzo files of both projects are byte for byte as they were.
class TwoProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    const cad4_data::Source source = cad4_data::merged_source(orvex_test::structure_file("sucrose", "cif"),
                                                              orvex_test::structure_file("sucrose", "hkl"), 18.0);
    // Two measurements of the crystal: six frames in the first project, nine in the second.
    for (const auto& [folder, frames] : {std::pair{&a_, 6}, std::pair{&b_, 9}}) {
      denzo_data::Options o;
      o.scans = {{"s01f", true, 0, frames, 0, 0, false}};
      denzo_data::write_files(denzo_data::make_denzo_set(source, o), folder->path());
      folder->write("framesrv.ins",
                    "DCELL    7.71600  8.66400 10.81200  90.0000 102.9820  90.0000\nSCANSET  s01f###\n");
      folder->write("framesrvdir.dat", "");
    }
  }
  void TearDown() override {
    for (auto& [process, folder] : servers_) {
      if (process.running()) process.kill();
      process.wait();
    }
  }
  // The program started in `folder`, its words going to `folder`/../<name>.out.
  syskit::Process& start(const orvex_test::TempFolder& folder) {
    syskit::Command c("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "ORVEX_DRIVER_SCRIPT",
                                       "QT_QPA_PLATFORM=offscreen", "ORVEX_HEADLESS_RUN=" + std::to_string(::getpid()),
                                       "XDG_RUNTIME_DIR=" + runtime_.path().string(), "ORVEX_MESSAGE_SCOPE=projects-1",
                                       FRAMESRV_PROGRAM});
    c.working_folder = folder.path();
    c.output_file = words_.path() / ("server" + std::to_string(servers_.size()) + ".out");
    c.error_to_output = true;
    servers_.emplace_back(syskit::start_process(c), folder.path());
    return servers_.back().first;
  }
  std::string words(std::size_t server) const {
    return orvex_test::read_file(words_.path() / ("server" + std::to_string(server) + ".out"));
  }
  // A message to the server class sent from `folder`, as a program working there sends it.
  std::string send_from(const fs::path& folder, const std::string& text) {
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const std::string reply = gui::send_message("FRAMESRVSERVER", text, 3000);
    fs::current_path(before);
    return reply;
  }
  static bool within(double seconds, const std::function<bool()>& done) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  static std::map<std::string, std::string> denzo_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".x")
        files[entry.path().filename().string()] = orvex_test::read_file(entry.path());
    return files;
  }

  orvex_test::TempFolder runtime_{"xdg"}, a_{"project-a"}, b_{"project-b"}, c_{"project-c"}, words_{"words"};
  orvex_test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  orvex_test::ScopedEnv scope_{"ORVEX_MESSAGE_SCOPE", "projects-1"};
  std::vector<std::pair<syskit::Process, fs::path>> servers_;
};

TEST_F(TwoProjects, EachProjectsRunReachesItsOwnServer) {
  const auto a_denzo = denzo_files(a_.path()), b_denzo = denzo_files(b_.path());
  ASSERT_EQ(a_denzo.size(), 6u);
  ASSERT_EQ(b_denzo.size(), 9u);
  start(a_);
  ASSERT_TRUE(within(20, [&] { return send_from(a_.path(), " line for A") == "MESSAGE_RECEIVED"; })) << words(0);
  start(b_);
  ASSERT_TRUE(within(20, [&] { return send_from(b_.path(), " line for B") == "MESSAGE_RECEIVED"; })) << words(1);
  // Started by hand, with no panel: each said what it is and how it is started.
  EXPECT_NE(words(0).find("; usage: framesrv, in the folder of a project"), std::string::npos) << words(0);

  // A second server of the first project.
  syskit::Process& second = start(a_);
  ASSERT_TRUE(within(20, [&] { return !second.running(); }));
  EXPECT_EQ(second.wait().code, 1);
  EXPECT_NE(words(2).find("framesrv: another FRAMESRV already serves the CCD panel of " + a_.path().string() +
                          ": this one cannot take its messages and ends"),
            std::string::npos)
      << words(2);

  // The second project's Run: its own frames converted, nothing of the first project's.
  EXPECT_EQ(send_from(b_.path(), "FRAMESRV"), "MESSAGE_RECEIVED");
  ASSERT_TRUE(within(60, [&] { return fs::exists(b_.path() / "framesrv_hkl.unimerge"); }));
  EXPECT_FALSE(fs::exists(a_.path() / "framesrv_hkl.unimerge"));
  // Then the first project's.
  EXPECT_EQ(send_from(a_.path(), "FRAMESRV"), "MESSAGE_RECEIVED");
  ASSERT_TRUE(within(60, [&] { return fs::exists(a_.path() / "framesrv_hkl.unimerge"); }));
  // Each listing counts its own frames: six and nine.
  ASSERT_TRUE(
      within(20, [&] { return fs::exists(a_.path() / "framesrv.lst") && fs::exists(b_.path() / "framesrv.lst"); }));
  EXPECT_NE(orvex_test::read_file(a_.path() / "framesrv.lst"), orvex_test::read_file(b_.path() / "framesrv.lst"));
  EXPECT_NE(orvex_test::read_file(a_.path() / "framesrv_hkl.unimerge"),
            orvex_test::read_file(b_.path() / "framesrv_hkl.unimerge"));

  // From a folder without a server nothing is received.
  EXPECT_EQ(send_from(c_.path(), "FRAMESRV"), "no reply");
  EXPECT_TRUE(fs::is_empty(c_.path()));

  for (const orvex_test::TempFolder* folder : {&a_, &b_})
    EXPECT_EQ(send_from(folder->path(), "KILL_SERVER"), "MESSAGE_RECEIVED");
  EXPECT_TRUE(within(20, [&] { return !servers_[0].first.running() && !servers_[1].first.running(); }));
  EXPECT_EQ(denzo_files(a_.path()), a_denzo);
  EXPECT_EQ(denzo_files(b_.path()), b_denzo);
}

TEST(MenuHeight, ComesFromOrvexIniWithinItsLimits) {
  orvex_test::TempFolder home("home");
  const std::pair<std::string, int> cases[] = {{"MenuWindowHeight=90\n", 130},
                                               {"MenuWindowHeight=500\n", 200},
                                               {"x\nMenuWindowHeight=150\n", 150},
                                               {"MenuWindowHeight=abc\n", 140},
                                               {"nothing here\n", 140}};
  for (const auto& [text, height] : cases) {
    home.write("orvex.ini", text);
    EXPECT_EQ(menu_window_height(home.path()), height) << text;
  }
  EXPECT_EQ(menu_window_height(home.path() / "missing"), 140);
  EXPECT_EQ(menu_window_height(""), 140);
}

}  // namespace
}  // namespace framesrv
