// Whether a program waits for an answer on a window, or has work of its own in hand: what the window thread is
// about, what the window asks, its other threads and the programs it started. Nothing here weighs processor
// time: a program at work on a machine at full load gets little of it, and would look idle.
#include "engine.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace gui {

namespace {

struct Doing {
  Activity activity;
  const QWidget* window;
};

std::vector<Doing>& activities() {
  thread_local std::vector<Doing> doing;
  return doing;
}

// The folder in which the programs of a run without a screen say what they wait on: the run's own, made when
// it marks its programs, and named to them in the environment.
constexpr const char* reports_variable = "ORVEX_HEADLESS_WAITS";

std::string reports_folder() {
  const char* folder = std::getenv(reports_variable);
  return folder ? std::string(folder) : std::string();
}

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The state letter of /proc/<pid>/stat (or of a task of this process): 'R' running, 'S' asleep, 'Z' ended ...;
// 0 when it cannot be read (the process has gone).
char process_state(const std::string& stat_path) {
  std::ifstream in(stat_path);
  std::string text;
  if (!std::getline(in, text)) return 0;
  // The program's name stands in parentheses and may hold anything, a ")" too: the state follows the last.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

bool ended(char state) { return state == 0 || state == 'Z' || state == 'X' || state == 'x'; }

std::vector<int> child_processes() {
  std::vector<int> out;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(tasks)) {
      if (!all_digits(e->d_name)) continue;
      std::ifstream children(std::string("/proc/self/task/") + e->d_name + "/children");
      for (int pid = 0; children >> pid;) out.push_back(pid);
    }
    ::closedir(tasks);
  }
  return out;
}

bool alive(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  return !ended(process_state("/proc/" + std::to_string(pid) + "/stat"));
}

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

bool reported = false;
std::string& folder_made() {
  static std::string folder;
  return folder;
}

}  // namespace

ScopedActivity::ScopedActivity(Activity activity, const QWidget* window) { activities().push_back({activity, window}); }

ScopedActivity::~ScopedActivity() { activities().pop_back(); }

std::vector<ProgramWait> programs_waiting_on_windows() {
  std::vector<ProgramWait> out;
  const std::string folder = reports_folder();
  if (folder.empty()) return out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    if (!all_digits(e->d_name)) continue;
    ProgramWait wait;
    wait.pid = std::atoi(e->d_name);
    // A report left by a program that has ended (killed) says nothing any more.
    if (wait.pid == ::getpid() || !alive(wait.pid)) continue;
    std::ifstream in(folder + "/" + e->d_name);
    if (!std::getline(in, wait.program) || !std::getline(in, wait.caption)) continue;
    std::getline(in, wait.words);
    out.push_back(std::move(wait));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const ProgramWait& a, const ProgramWait& b) { return a.pid < b.pid; });
  return out;
}

namespace detail {

Activity current_activity(const QWidget** window) {
  const auto& doing = activities();
  if (window) *window = doing.empty() ? nullptr : doing.back().window;
  return doing.empty() ? Activity::user_wait : doing.back().activity;
}

bool asks_for_answer(const QWidget* window) {
  if (!window) return false;
  // A window that listens for other programs' messages (a server's, shown or not) waits for them: its answer.
  if (const auto* host = dynamic_cast<const Host*>(window);
      host && host->window && !host->window->closed && !host->window->class_name.empty())
    return true;
  if (!window->isVisible()) return false;
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    // The controls of windows opened over it (a box) are theirs, not its.
    if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled()) continue;
    if (qobject_cast<const QScrollBar*>(w)) continue;
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w))
      return true;
    if (const auto* field = qobject_cast<const QLineEdit*>(w); field && !field->isReadOnly()) return true;
    if (const auto* text = qobject_cast<const QTextEdit*>(w); text && !text->isReadOnly()) return true;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w); plain && !plain->isReadOnly()) return true;
    if (const auto* list = qobject_cast<const QAbstractItemView*>(w);
        list && list->selectionMode() != QAbstractItemView::NoSelection)
      return true;
  }
  return false;
}

bool worker_threads_run() {
  const pid_t self = ::gettid();
  bool running = false;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(tasks)) {
      if (!all_digits(e->d_name) || std::atoi(e->d_name) == self) continue;
      const char state = process_state(std::string("/proc/self/task/") + e->d_name + "/stat");
      // Runnable (whether or not a processor is free for it now) or at the disk: at work.
      if (state == 'R' || state == 'D') {
        running = true;
        break;
      }
    }
    ::closedir(tasks);
  }
  return running;
}

bool child_programs_work() {
  const std::vector<int> children = child_processes();
  if (children.empty()) return false;
  const std::vector<ProgramWait> waiting = programs_waiting_on_windows();
  return std::any_of(children.begin(), children.end(), [&waiting](int pid) {
    if (ended(process_state("/proc/" + std::to_string(pid) + "/stat"))) return false;
    return std::none_of(waiting.begin(), waiting.end(), [pid](const ProgramWait& w) { return w.pid == pid; });
  });
}

bool waits_for_answer(const QWidget* window) {
  const QWidget* on = nullptr;
  if (current_activity(&on) != Activity::user_wait) return false;
  // Waiting for the user on another window (one over it, which has its own look), is not waiting on this one.
  if (on && on != window) return false;
  return asks_for_answer(window) && !worker_threads_run() && !child_programs_work();
}

qint64 StandingClock::look(bool standing, const void* what) {
  // Looks come with the window thread's turns, a few each second; a longer break means it was held elsewhere.
  constexpr qint64 longest_break_ms = 1000;
  if (!standing) {
    started_ = false;
    return 0;
  }
  if (!started_ || what != what_ || last_.elapsed() > longest_break_ms) {
    started_ = true;
    what_ = what;
    since_.start();
    last_.start();
    return 0;
  }
  last_.start();
  return std::max<qint64>(since_.elapsed(), 1);
}

bool reports_waits_to_run() {
  if (reports_folder().empty() || !started_by_headless_run() || has_display() || driver().runs_script()) return false;
  struct stat st {};
  return ::stat(reports_folder().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void report_wait_to_run(const std::string& program, const std::string& caption, const std::vector<std::string>& words) {
  const std::string folder = reports_folder();
  if (folder.empty()) return;
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  const std::string text = one_line(program) + "\n" + one_line(caption) + "\n" + one_line(joined) + "\n";
  const std::string pid = std::to_string(::getpid());
  const std::string part = folder + "/." + pid + ".part", report = folder + "/" + pid;
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written || ::rename(part.c_str(), report.c_str()) != 0) {
    ::unlink(part.c_str());
    return;
  }
  if (!reported) {
    static const bool registered = std::atexit([] { withdraw_wait_report(); }) == 0;
    (void)registered;
  }
  reported = true;
}

void withdraw_wait_report() {
  if (!reported) return;
  reported = false;
  const std::string folder = reports_folder();
  if (!folder.empty()) ::unlink((folder + "/" + std::to_string(::getpid())).c_str());
}

void make_wait_reports_folder() {
  std::string base;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    struct stat st {};
    if (value && *value == '/' && ::stat(value, &st) == 0 && S_ISDIR(st.st_mode) && ::access(value, W_OK) == 0) {
      base = value;
      break;
    }
  }
  if (base.empty()) base = "/tmp";
  std::string pattern = base + "/orvex-run-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;
  ::setenv(reports_variable, pattern.c_str(), 1);
  folder_made() = pattern;
  static const bool registered = std::atexit([] { remove_wait_reports(); }) == 0;
  (void)registered;
}

void remove_wait_reports() {
  // Only the run that made the folder removes it; its programs withdraw their own reports.
  const std::string folder = std::exchange(folder_made(), std::string());
  if (folder.empty()) return;
  if (DIR* dir = ::opendir(folder.c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& n : names) ::unlink((folder + "/" + n).c_str());
  }
  ::rmdir(folder.c_str());
}

}  // namespace detail

}  // namespace gui
