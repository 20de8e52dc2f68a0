// Messages between programs: the private socket folder, the wire text, and both ends of a socket.
#include "gui/messaging.hpp"
#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using gui::Value;
using gui::winio;

// Each test gets its own runtime folder, so that it neither sees nor disturbs the user's receivers. Below /tmp,
// not below the tests' temporary folder: sockets are made in it, and a socket's path may not exceed 107
// characters.
class Messaging : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvex_msg_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
      saved_ = old;
      had_ = true;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::permissions(runtime_ + "/orvex", fs::perms::owner_all, ec);
    fs::remove_all(runtime_, ec);
    EXPECT_EQ(gui::open_window_count(), 0);
  }

  std::string runtime_, saved_;
  bool had_ = false;
};

// A listening POSIX socket at `path`, standing in for another program.
int bind_socket(const std::string& path, bool listen_too) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  if (listen_too) {
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  return fd;
}

// Runs the event loop until `done` or two seconds have passed.
void spin_until(const std::atomic<bool>& done) {
  QElapsedTimer t;
  t.start();
  while (!done && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A modeless window of the class whose message callback records the text it reads.
struct Receiver {
  int ctl = 0;
  std::string got;
  explicit Receiver(const std::string& cls) {
    winio("%ca[Receiver]&");
    winio("%nc[" + cls + "]&");
    winio("%rm&", {Value::callback([this] {
            got = gui::callback_string("MESSAGE_TEXT");
            return 2;
          })});
    winio("%lw", {Value::ref(ctl)});
  }
  ~Receiver() {
    ctl = 0;
    gui::window_update(&ctl);
  }
};

TEST_F(Messaging, FolderIsMadePrivateToTheUser) {
  std::string why;
  std::string folder = gui::message_folder(&why);
  ASSERT_EQ(folder, runtime_ + "/orvex") << why;
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(gui::message_folder(), folder);  // an existing private folder is taken as it is
}

TEST_F(Messaging, FolderOpenToOthersOrNotAFolderIsRefused) {
  const std::string folder = runtime_ + "/orvex";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"group and others may enter",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0755);
       },
       "open to other users (mode 755)"},
      {"others may write",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0703);
       },
       "(mode 703)"},
      {"a link to a private folder",
       [&] {
         fs::create_directory(runtime_ + "/elsewhere");
         ::chmod((runtime_ + "/elsewhere").c_str(), 0700);
         fs::create_directory_symlink(runtime_ + "/elsewhere", folder);
       },
       "is not a folder"},
      {"a plain file", [&] { std::fclose(std::fopen(folder.c_str(), "w")); }, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove_all(runtime_ + "/elsewhere", ec);
    c.make();
    std::string why;
    EXPECT_EQ(gui::message_folder(&why), "");
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(gui::send_message("ANYONE", "HELLO", 200), "no reply");
  }
}

TEST_F(Messaging, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give a folder away";
  const std::string folder = runtime_ + "/orvex";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  std::string why;
  EXPECT_EQ(gui::message_folder(&why), "");
  EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
}

TEST_F(Messaging, WithoutRuntimeFolderAPerUserFolderInTmpServes) {
  ::setenv("XDG_RUNTIME_DIR", (runtime_ + "/missing").c_str(), 1);
  EXPECT_EQ(gui::message_folder(), "/tmp/orvex-" + std::to_string(::geteuid()));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(gui::message_folder(), "/tmp/orvex-" + std::to_string(::geteuid()));
}

TEST(MessageNames, ClassKeysAndWireTexts) {
  const std::pair<const char*, const char*> keys[] = {
      {"ORVEXMAIN", "ORVEXMAIN"},
      {"  framesrvgui  ", "FRAMESRVGUI"},
      {"OVXSYS01", "OVXSYS01"},
      {"a.b-c_d", "A.B-C_D"},
      {"", ""},
      {"     ", ""},
      {"../ORVEXMAIN", ""},
      {"ORVEX/MAIN", ""},
      {"TWO WORDS", ""},
      {".hidden", ""},
      {"\x01X", ""},
  };
  for (auto [in, out] : keys) EXPECT_EQ(gui::message_class_key(in), out) << '"' << in << '"';
  EXPECT_EQ(gui::message_class_key(std::string(64, 'A')), std::string(64, 'A'));
  EXPECT_EQ(gui::message_class_key(std::string(65, 'A')), "");

  EXPECT_EQ(gui::message_wire_text("HELLO"), "HELLO" + std::string(75, ' '));
  EXPECT_EQ(gui::message_wire_text("a\nb\r\0c"), "a b" + std::string(77, ' '));
  EXPECT_EQ(gui::message_wire_text(std::string(100, 'x')), std::string(100, 'x'));
  EXPECT_EQ(gui::message_wire_text(std::string(300, 'x')), std::string(255, 'x'));
}

TEST_F(Messaging, AbsentAndLeftoverReceiversGiveNoReplyAtOnce) {
  auto timed = [](const char* cls) {
    auto t0 = std::chrono::steady_clock::now();
    std::string r = gui::send_message(cls, "HELLO", 5000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 1000) << cls;
    return r;
  };
  EXPECT_EQ(timed("NOBODYHERE"), "no reply");
  // A socket file whose program has gone (bound, never listening, closed) refuses at once.
  const std::string folder = gui::message_folder();
  ::close(bind_socket(folder + "/GONE", false));
  ASSERT_TRUE(fs::exists(folder + "/GONE"));
  EXPECT_EQ(timed("gone"), "no reply");
  EXPECT_EQ(timed("bad/name"), "no reply");
}

TEST_F(Messaging, SenderReadsTheAnswerOfAReceiverProgram) {
  const std::string folder = gui::message_folder();
  int fd = bind_socket(folder + "/RAWSRV", true);
  std::string received;
  std::thread peer([&] {
    int c = ::accept(fd, nullptr, nullptr);
    char buf[512];
    ssize_t n;
    while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
      received.append(buf, static_cast<std::size_t>(n));
      if (received.find('\n') != std::string::npos) break;
    }
    const char answer[] = "MESSAGE_RECEIVED\n";
    ::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
    ::close(c);
  });
  EXPECT_EQ(gui::send_message("rawsrv", "PLOTFILE_graph001.png", 2000), "MESSAGE_RECEIVED");
  peer.join();
  EXPECT_EQ(received, "PLOTFILE_graph001.png" + std::string(59, ' ') + "\n");
  ::close(fd);
}

TEST_F(Messaging, ReceiverThatNeverAnswersTimesOut) {
  const std::string folder = gui::message_folder();
  int fd = bind_socket(folder + "/SILENT", true);  // accepted by the kernel, never read
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(gui::send_message("SILENT", "HELLO", 300), "no reply");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 2000);
  ::close(fd);
}

// Two main programs of one user each hand their own scope to the programs they start: a window listens in
// its scope's folder only, so a program of the other scope (or started alone) does not reach it, except for
// a class that also listens for programs started alone, which the first such window takes.
TEST_F(Messaging, ScopesKeepTheProgramsOfOneMainProgramApart) {
  struct Scope {
    Scope(const char* value) {
      if (value)
        ::setenv(gui::kMessageScopeVariable, value, 1);
      else
        ::unsetenv(gui::kMessageScopeVariable);
    }
    ~Scope() { ::unsetenv(gui::kMessageScopeVariable); }
  };
  const std::string base = gui::message_folder();
  {
    Scope alpha("orvex32-100");
    EXPECT_EQ(gui::message_scope(), "orvex32-100");
    EXPECT_EQ(gui::message_folder(), base + "/orvex32-100");
    EXPECT_EQ(fs::status(base + "/orvex32-100").permissions() & fs::perms::all, fs::perms::owner_all);
    Receiver r("SCOPEDCLASS");
    EXPECT_TRUE(fs::is_socket(base + "/orvex32-100/SCOPEDCLASS"));
    EXPECT_FALSE(fs::exists(base + "/SCOPEDCLASS"));
    gui::listen_outside_scope("SHAREDCLASS");
    Receiver shared("SHAREDCLASS");
    EXPECT_TRUE(fs::is_socket(base + "/orvex32-100/SHAREDCLASS"));
    EXPECT_TRUE(fs::is_socket(base + "/SHAREDCLASS"));
    // This program answers programs started alone, so it addresses them where its scope has nobody.
    EXPECT_EQ(gui::message_address("LONECLASS"), base + "/LONECLASS");
  }
  {
    // Another main program's scope: neither of the windows above is there.
    Scope beta("orvex32-200");
    EXPECT_EQ(gui::message_folder(), base + "/orvex32-200");
    EXPECT_FALSE(fs::exists(base + "/orvex32-200/SCOPEDCLASS"));
  }
  {
    // A program started alone keeps the folder itself; a name that cannot name a folder counts as none.
    Scope none(nullptr);
    EXPECT_EQ(gui::message_folder(), base);
    Scope bad("../elsewhere");
    EXPECT_EQ(gui::message_scope(), "");
    EXPECT_EQ(gui::message_folder(), base);
  }
  const std::string mine = gui::begin_message_scope("orvex32");
  EXPECT_EQ(mine, "orvex32-" + std::to_string(::getpid()));
  EXPECT_EQ(std::string(std::getenv(gui::kMessageScopeVariable)), mine);
  ::unsetenv(gui::kMessageScopeVariable);
}

TEST_F(Messaging, WindowOfAClassAnswersAtOnceAndRunsItsCallbackAfterwards) {
  Receiver r("GUITEST");
  const std::string path = gui::message_folder() + "/GUITEST";
  ASSERT_TRUE(fs::is_socket(path));
  EXPECT_TRUE(gui::serves_class("guitest"));

  std::atomic<bool> done = false;
  std::string reply;
  std::thread peer([&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const char text[] = "UPDATE_SPACE_GROUP P 21/c\n";
      ::send(c, text, sizeof text - 1, MSG_NOSIGNAL);
      char buf[64];
      ssize_t n;
      while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(c);
    done = true;
  });
  spin_until(done);
  peer.join();
  EXPECT_EQ(reply, "MESSAGE_RECEIVED\n");
  EXPECT_EQ(r.got, "UPDATE_SPACE_GROUP P 21/c" + std::string(55, ' '));
}

TEST_F(Messaging, SendingToAClassOfThisProcessGoesThroughTheEventQueue) {
  Receiver r("SELFCLASS");
  EXPECT_EQ(gui::send_message("selfclass", "RUN_CIFIMPORT"), "MESSAGE_RECEIVED");
  EXPECT_EQ(r.got, "");  // not yet: the handler runs from the event loop, not inside the send
  QElapsedTimer t;
  t.start();
  while (r.got.empty() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(r.got, "RUN_CIFIMPORT" + std::string(67, ' '));
}

TEST_F(Messaging, ClosingTheLastWindowOfAClassRemovesItsSocket) {
  const std::string path = gui::message_folder() + "/TWOWINDOWS";
  {
    Receiver a("TWOWINDOWS");
    {
      Receiver b("TWOWINDOWS");
      EXPECT_TRUE(fs::is_socket(path));
    }
    EXPECT_TRUE(fs::is_socket(path));  // the other window still receives
    EXPECT_TRUE(gui::serves_class("TWOWINDOWS"));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(gui::serves_class("TWOWINDOWS"));
  EXPECT_EQ(gui::send_message("TWOWINDOWS", "HELLO", 200), "no reply");
}

TEST_F(Messaging, LeftoverSocketIsReplacedButALiveOneIsLeftAlone) {
  const std::string folder = gui::message_folder();
  ::close(bind_socket(folder + "/LEFTOVER", false));
  {
    Receiver r("LEFTOVER");
    // The window's own socket now: it accepts connections.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (folder + "/LEFTOVER").c_str(), sizeof(addr.sun_path) - 1);
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(c);
  }
  EXPECT_FALSE(fs::exists(folder + "/LEFTOVER"));

  int live = bind_socket(folder + "/BUSYCLASS", true);
  {
    Receiver r("BUSYCLASS");  // another program receives this class: the window gets in-process messages only
    EXPECT_TRUE(fs::is_socket(folder + "/BUSYCLASS"));
  }
  EXPECT_TRUE(fs::is_socket(folder + "/BUSYCLASS"));  // still the other program's
  ::close(live);
}

}  // namespace
