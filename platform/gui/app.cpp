#include "gui/app.hpp"

#include "engine.hpp"
#include "gui/driver.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace gui {

namespace detail {
void driver_application_started();
}

namespace {

QtMessageHandler previous_handler = nullptr;

// The program that start_windowed_program named; empty in a test that calls a program's parts.
std::string& windowed_program_name() {
  static std::string name;
  return name;
}
WithoutScreen& windowed_program_way() {
  static WithoutScreen way = WithoutScreen::waits;
  return way;
}

// While the application is made on a display that may not answer: the window system's own words for that.
bool trying_display = false;

// The offscreen platform says for every window that it cannot pass size hints on; that is noise. A display
// that does not answer is said in the program's own words.
void filter_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("does not support propagateSizeHints")) return;
  if (trying_display &&
      (message.contains("could not connect to display") || message.contains("Could not load the Qt platform plugin") ||
       message.contains("Could not find the Qt platform plugin")))
    return;
  if (previous_handler) previous_handler(type, context, message);
}

const char* set_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The platforms tried for a display that DISPLAY or WAYLAND_DISPLAY names, as the window system would choose
// them, then the offscreen one: a display that cannot be reached (a closed ssh connection, a stopped X server)
// would otherwise abort the program in the window system. Empty where nothing is to be tried (a choice of
// QT_QPA_PLATFORM that holds no display, or none named).
std::string platforms_to_try() {
  if (!set_value("DISPLAY") && !set_value("WAYLAND_DISPLAY")) return {};
  std::string chosen;
  if (const char* platform = set_value("QT_QPA_PLATFORM")) {
    chosen = platform;
  } else {
    chosen = "xcb";
    const std::string session = set_value("XDG_SESSION_TYPE") ? set_value("XDG_SESSION_TYPE") : "";
    std::string desktops = std::string(set_value("XDG_CURRENT_DESKTOP") ? set_value("XDG_CURRENT_DESKTOP") : "") +
                           (set_value("XDG_SESSION_DESKTOP") ? set_value("XDG_SESSION_DESKTOP") : "");
    std::transform(desktops.begin(), desktops.end(), desktops.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (session == "wayland" && desktops.find("gnome") == std::string::npos) chosen = "wayland;xcb";
  }
  if (chosen.find("xcb") == std::string::npos && chosen.find("wayland") == std::string::npos) return {};
  if (chosen.find("offscreen") != std::string::npos || chosen.find("minimal") != std::string::npos) return {};
  return chosen + ";offscreen";
}

std::string program_name() {
  if (!windowed_program_name().empty()) return windowed_program_name();
  return program_invocation_short_name;
}

// The display named cannot be reached: the program says so, and goes on without a screen where it has a way
// of its own there, or ends with status 1.
// The display named that could not be reached, for what a program going on without a screen says later.
std::string& unreachable_display() {
  static std::string display;
  return display;
}

void display_unreachable() {
  const bool x = set_value("DISPLAY") != nullptr;
  const std::string display = x ? set_value("DISPLAY") : set_value("WAYLAND_DISPLAY");
  unreachable_display() = display;
  const std::string program = program_name();
  std::string text = program + ": the display " + display + " that " + (x ? "DISPLAY" : "WAYLAND_DISPLAY") +
                     " names cannot be reached (no " + (x ? "X server" : "Wayland compositor") +
                     " answers there: a closed ssh connection, a stopped virtual screen)";
  if (windowed_program_way() == WithoutScreen::works) {
    std::cerr << text << "; " << program << " goes on without a screen." << std::endl;
    return;
  }
  text += ".\nStart " + program + " where that display answers, or with " + (x ? "DISPLAY" : "WAYLAND_DISPLAY") +
          " unset to run it without a screen.\n";
  std::cout.flush();
  std::cerr << text;
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

void ensure_application() {
  if (QApplication::instance()) return;
  if (!set_value("QT_QPA_PLATFORM") && !set_value("DISPLAY") && !set_value("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to argc and argv for its whole life. The platforms to try are given on its
  // command line, so that the programs this one starts choose their own.
  static std::string platforms = platforms_to_try();
  static int argc = platforms.empty() ? 1 : 3;
  static char name[] = "orvex";
  static char platform_option[] = "-platform";
  static char* argv[] = {name, platform_option, platforms.data(), nullptr};
  if (platforms.empty()) argv[1] = nullptr;
  previous_handler = qInstallMessageHandler(filter_messages);
  trying_display = !platforms.empty();
  new QApplication(argc, argv);
  trying_display = false;
  if (!platforms.empty() && QGuiApplication::platformName() == "offscreen") display_unreachable();
  detail::driver_application_started();
}

bool has_display() {
  ensure_application();
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

namespace {
[[noreturn]] void end_as_nobody_can_act(std::string_view waits_on);
}

bool unattended() { return !has_display() && driver().idle(); }

namespace {

constexpr const char* headless_run_variable = "ORVEX_HEADLESS_RUN";

// How long a window that nobody can answer stands, the program idle, before the program ends.
constexpr qint64 idle_before_ending_ms = 1500;

// A text as a person reads it: rich text without its markup, one line of words.
std::string plain_words(const QString& text) {
  QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
  plain.replace(QChar::Nbsp, ' ');
  plain.replace('\n', ' ');
  return plain.simplified().toStdString();
}

// A caption without its access marker ("&OK" is "OK").
std::string without_marker(const QString& caption) {
  QString c = caption;
  c.replace("&&", QString(QChar(0x1)));
  c.remove('&');
  c.replace(QChar(0x1), '&');
  return c.simplified().toStdString();
}

void collect_words(const QObject* parent, const QWidget* window, std::vector<std::string>& out) {
  constexpr int most_rows = 20;
  for (const QObject* child : parent->children()) {
    const auto* w = qobject_cast<const QWidget*>(child);
    if (!w || w->isWindow() || !w->isVisibleTo(window) || qobject_cast<const QMenuBar*>(w)) continue;
    std::string word;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      word = plain_words(label->text());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
      word = plain_words(group->title());
    } else if (const auto* check = qobject_cast<const QCheckBox*>(w)) {
      word = std::string(check->isChecked() ? "[x] " : "[ ] ") + without_marker(check->text());
    } else if (const auto* radio = qobject_cast<const QRadioButton*>(w)) {
      word = std::string(radio->isChecked() ? "(o) " : "( ) ") + without_marker(radio->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      const std::string caption = without_marker(button->text());
      if (!caption.empty()) word = "[" + caption + "]";
    } else if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
      word = "'" + field->text().toStdString() + "'";
    } else if (const auto* choice = qobject_cast<const QComboBox*>(w)) {
      word = "'" + choice->currentText().toStdString() + "'";
    } else if (const auto* text = qobject_cast<const QTextEdit*>(w)) {
      word = plain_words(text->toPlainText());
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
      word = plain_words(plain->toPlainText());
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
      if (const QAbstractItemModel* model = view->model()) {
        const int rows = model->rowCount(view->rootIndex());
        for (int r = 0; r < std::min(rows, most_rows); ++r) {
          const std::string item = plain_words(model->index(r, 0, view->rootIndex()).data().toString());
          if (!item.empty()) out.push_back("- " + item);
        }
        if (rows > most_rows) out.push_back("- ... (" + std::to_string(rows) + " items)");
      }
      continue;
    } else {
      collect_words(w, window, out);
      continue;
    }
    if (!word.empty() && word != "''") out.push_back(word);
    // A group box holds the controls it frames.
    if (qobject_cast<const QGroupBox*>(w)) collect_words(w, window, out);
  }
}

std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : std::string(between)) + w;
  return out;
}

}  // namespace

void mark_headless_run() {
  ::setenv(headless_run_variable, std::to_string(::getpid()).c_str(), 1);
  detail::make_wait_reports_folder();
}

bool started_by_headless_run() {
  const char* value = std::getenv(headless_run_variable);
  if (!value || !*value) return false;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(value, &end, 10);
  // The run that marks its programs is not one of them.
  if (errno != 0 || *end != '\0' || pid <= 0 || pid > 0x3fffffff || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool someone_can_act() { return has_display() || driver().runs_script() || started_by_headless_run(); }

std::string no_screen_words(std::string_view program, bool no_script) {
  const bool named = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string why = !unreachable_display().empty() ? "the display " + unreachable_display() + " cannot be reached"
                          : named && platform            ? "QT_QPA_PLATFORM is " + std::string(platform)
                                                         : std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
  return std::string(program) + ": there is no screen to show its windows on (" + why + ")" +
         (no_script ? ", and no driver script acts on them" : "") + ".";
}

void start_windowed_program(std::string_view program, WithoutScreen without) {
  windowed_program_name() = std::string(program);
  windowed_program_way() = without;
}

void before_waiting_on(const QWidget* window, std::string_view caption) {
  if (windowed_program_name().empty()) return;
  // A program of a run without a screen does not end: it tells the run what it waits on, and the run's
  // script names it.
  const bool to_run = detail::reports_waits_to_run();
  if (someone_can_act() && !to_run) return;
  const std::string waits_on =
      "It would wait for ever on its window" + (caption.empty() ? std::string() : " \"" + std::string(caption) + "\"");
  if (!window) {
    if (!to_run) end_as_nobody_can_act(waits_on + ".");
    return;
  }
  // A window that its own code closes (a frame whose start does the program's work), that stands in front of
  // a calculation or of a program it runs, or that asks nothing (a progress window) does not wait for anyone:
  // only one that asks for an answer, the program waiting for it, does.
  auto* watch = new QTimer(const_cast<QWidget*>(window));
  const QPointer<QWidget> watched(const_cast<QWidget*>(window));
  const std::string title(caption);
  auto clock = std::make_shared<detail::StandingClock>();
  auto said = std::make_shared<bool>(false);
  QObject::connect(watch, &QTimer::timeout, watch, [=] {
    const bool waits = watched && detail::waits_for_answer(watched);
    if (clock->look(waits, watched.data()) < idle_before_ending_ms) {
      if (*said && !waits) {
        detail::withdraw_wait_report();
        *said = false;
      }
      return;
    }
    const std::vector<std::string> words = window_words(watched);
    if (!to_run) end_as_nobody_can_act(waits_on + (words.empty() ? "" : ", which shows: " + joined(words, " ")) + ".");
    if (!*said) detail::report_wait_to_run(windowed_program_name(), title, words);
    *said = true;
  });
  QObject::connect(watch, &QObject::destroyed, [said] {
    if (*said) detail::withdraw_wait_report();
  });
  watch->start(200);
}

namespace {

void end_as_nobody_can_act(std::string_view waits_on) {
  const std::string& program = windowed_program_name();
  const std::string text = no_screen_words(program) + "\n" + (waits_on.empty() ? "" : std::string(waits_on) + "\n") +
                           "Without a screen, a driver script (ORVEX_DRIVER_SCRIPT) acts for the user, as README.md "
                           "tells (\"Driving the windows from a script\"); a run of orvex32 without a screen starts " +
                           program + " as its own.\n";
  std::cout.flush();
  std::cerr << text;
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

std::vector<std::string> window_words(const QWidget* window) {
  std::vector<std::string> out;
  if (window) collect_words(window, window, out);
  return out;
}

namespace detail {

bool boxes_print() {
  const char* mode = std::getenv("ORVEX_HEADLESS_MESSAGES");
  return mode && std::string_view(mode) == "stdout" && !has_display();
}

void print_headless_window(const QWidget* window, const std::string& caption, bool hidden) {
  if (!boxes_print()) return;
  std::cout << caption << (hidden ? " (a window that is not shown)" : "") << '\n';
  for (const std::string& word : window_words(window)) std::cout << "  " << word << '\n';
  std::cout.flush();
}

}  // namespace detail

}  // namespace gui
