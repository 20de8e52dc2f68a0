// What a program says when it is started bare: on standard error always; in a box as well where its user
// started it from a desktop (a display named, and a standard error that no terminal shows), the same words in
// lines that fit a screen; never a box for a user at a terminal, nor where nobody can answer one.
#include "gui/start_words.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "gui/app.hpp"
#include "gui/driver.hpp"

// Qt last: its keywords would rename members of the headers above.
#include <QApplication>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

namespace {

// Standard error sent to a file or to a terminal (a pseudo-terminal) while it lives.
class ErrorTo {
 public:
  explicit ErrorTo(bool terminal) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (terminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      EXPECT_GE(master_, 0);
      EXPECT_EQ(grantpt(master_), 0);
      EXPECT_EQ(unlockpt(master_), 0);
      target_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    } else {
      char name[] = "/tmp/start-words-XXXXXX";
      target_ = mkstemp(name);
      unlink(name);
    }
    EXPECT_GE(target_, 0);
    dup2(target_, STDERR_FILENO);
  }
  ~ErrorTo() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    for (int fd : {saved_, target_, master_})
      if (fd >= 0) close(fd);
  }
  // What went to the file.
  std::string text() const {
    std::string out;
    char block[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(target_, block, sizeof block, at);
      if (n <= 0) return out;
      out.append(block, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int saved_ = -1, target_ = -1, master_ = -1;
};

class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class StartWords : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensure_application();  // off screen: the test itself has no display
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override { gui::driver().clear(); }
};

const std::string words =
    "renderpanel: cannot read /home/user/.config/orvex/orvex.ini; orvex32 writes the programs folder into "
    "orvex.ini: start the panel from orvex32 (100% of the time)";

TEST_F(StartWords, FromADesktopTheWordsComeInABoxToo) {
  const Environment display("DISPLAY", ":99");
  std::string shown;
  gui::driver()
      .wait_for("renderpanel")
      .call([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "renderpanel")
            if (auto* label = w->findChild<QLabel*>("message_text"))
              shown = QTextDocumentFragment::fromHtml(label->text()).toPlainText().toStdString();
      })
      .press("&OK");
  // The box is no window of the engine and does not wake the driver: a timer does, inside the box's loop, and
  // a later one closes the box should the driver never answer, so that a fault fails the test.
  QTimer::singleShot(50, qApp, [] { gui::driver().run(10000); });
  QTimer::singleShot(20000, qApp, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  std::string said;
  {
    const ErrorTo file(false);
    EXPECT_TRUE(gui::started_from_desktop());
    gui::say_at_start("renderpanel", words);
    said = file.text();
  }
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(said, words + "\n");
  // The same words, without the program's name that the caption gives, begun with a capital, in lines of at
  // most 90 characters broken at blanks.
  std::istringstream lines(shown);
  std::string joined;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 90u) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, "C" + words.substr(std::string_view("renderpanel: c").size()));
}

// A user at a terminal reads standard error there; where nobody can answer a box none is shown.
TEST_F(StartWords, AtATerminalOrWithNobodyToAnswerOnlyStandardErrorHearsThem) {
  {
    const Environment display("DISPLAY", ":99");
    const ErrorTo terminal(true);
    EXPECT_FALSE(gui::started_from_desktop());
  }
  {
    const Environment display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    const ErrorTo file(false);
    EXPECT_FALSE(gui::started_from_desktop());  // the offscreen platform is no display
    gui::say_at_start("renderpanel", words);
    EXPECT_EQ(file.text(), words + "\n");
  }
  {
    // A display named, but no driver and no screen to answer the box on: the program goes on at once.
    const Environment display("WAYLAND_DISPLAY", "wayland-0");
    const ErrorTo file(false);
    EXPECT_TRUE(gui::started_from_desktop());
    ASSERT_TRUE(gui::unattended());
    gui::say_at_start("renderpanel", words);
    EXPECT_EQ(file.text(), words + "\n");
  }
}

}  // namespace
