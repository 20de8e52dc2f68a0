// Messages between two programs: a receiver of class TESTRECV in a process of its own, sent to from
// this process and from orvex-send.
#include "gui/messaging.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/environment.hpp"
#include "syskit/process.hpp"
#include "winkit/winkit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace winkit;

namespace {

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A private runtime folder for the test and the programs it starts. Below /tmp, not below the tests'
// temporary folder: the receivers' sockets are made in it, and a socket's path may not exceed 107 characters.
class TwoPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/winkit_msg_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    saved_ = syskit::env_value("XDG_RUNTIME_DIR");
    syskit::set_env("XDG_RUNTIME_DIR", dir_.string());
    syskit::set_env("QT_QPA_PLATFORM", "offscreen");
  }
  void TearDown() override {
    if (saved_)
      syskit::set_env("XDG_RUNTIME_DIR", *saved_);
    else
      syskit::unset_env("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }

  // orvex-send's answer line and exit status.
  std::pair<std::string, int> orvex_send(const std::vector<std::string>& args) {
    syskit::Command c(ORVEX_SEND, args);
    c.output_file = dir_ / "send.out";
    auto st = syskit::run_process(c);
    std::string out = orvex_test::read_file(c.output_file);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return {out, st.code};
  }

  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(TwoPrograms, ReceiverAnswersAndItsCallbackReadsThePaddedText) {
  const fs::path log = dir_ / "received.txt";
  syskit::Process receiver = syskit::start_process(syskit::Command(WINKIT_TEST_RECEIVER, {log.string()}));
  const fs::path socket = dir_ / "orvex" / "TESTRECV";
  for (int i = 0; i < 500 && !fs::is_socket(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::is_socket(socket)) << "the receiver did not start listening";

  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "orvex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  EXPECT_EQ(SENDSYSTEMMESSAGE("TESTRECV", "HELLO"), "MESSAGE_RECEIVED");
  std::array<char, 80> reply;
  SENDSYSTEMMESSAGE("testrecv   ", "PLOTFILE_" + std::string(246, 'x'), reply);  // the longest text sent
  EXPECT_EQ(std::string(reply.data(), reply.size()), "MESSAGE_RECEIVED" + std::string(64, ' '));
  EXPECT_EQ(orvex_send({"TESTRECV", "NSCALE", "2"}), std::make_pair(std::string("MESSAGE_RECEIVED"), 0));
  EXPECT_EQ(SENDSYSTEMMESSAGE("TESTRECV", "STOP"), "MESSAGE_RECEIVED");

  auto end = receiver.wait();  // "STOP" closes its window, which ends it
  EXPECT_TRUE(end.success());
  EXPECT_FALSE(fs::exists(socket));  // a normal end takes its socket away
  EXPECT_EQ(lines_of(log), (std::vector<std::string>{
                               "[HELLO" + std::string(75, ' ') + "]",
                               "[PLOTFILE_" + std::string(246, 'x') + "]",
                               "[NSCALE 2" + std::string(72, ' ') + "]",
                               "[STOP" + std::string(76, ' ') + "]",
                           }));
}

TEST_F(TwoPrograms, AbsentClassGivesNoReplyWithinASecond) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(SENDSYSTEMMESSAGE("TESTRECV", "HELLO"), "no reply");
  std::array<char, 12> reply;
  SENDSYSTEMMESSAGE("ORVEXMAIN", "RUN_CIFIMPORT", reply);
  EXPECT_EQ(std::string(reply.data(), reply.size()), "no reply    ");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(orvex_send({"TESTRECV", "HELLO"}), std::make_pair(std::string("no reply"), 1));
  EXPECT_EQ(orvex_send({"NO/CLASS", "HELLO"}).second, 2);
  EXPECT_EQ(orvex_send({"TESTRECV"}).second, 2);
}

}  // namespace
