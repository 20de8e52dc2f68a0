// The server run headless and driven by platform messages sent to its window class: log lines, a
// conversion with its reports to the panel, further log windows and the end of the server.
#include "server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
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
