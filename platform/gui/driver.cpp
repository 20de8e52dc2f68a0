#include "gui/driver.hpp"

#include "controls.hpp"
#include "engine.hpp"
#include "gui/app.hpp"
#include "gui/messaging.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace gui {

struct Driver::Action {
  enum class Type {
    Press,
    Type,
    TypeAfter,
    Select,
    DoubleClick,
    Toggle,
    Menu,
    Key,
    Close,
    Wait,
    Grab,
    Call,
    File,
    CancelFile,
    Expect,
    Unclipped,
    Pause,
    Exit,
    WaitIdle,
    Answer,
    Settle,
    ListMenus,
    Fits,
    WaitPrograms
  };
  explicit Action(Type t, std::string first = {}, std::string second = {})
      : type(t), a(std::move(first)), b(std::move(second)) {}
  Type type;
  std::string a, b;
  int n = 0, m = 0;
  FieldKind kind = FieldKind::Real;
  std::function<void()> fn;
  int timeout = -1;
  int line = 0;
  std::string describe() const;
};

namespace {

using detail::Window;

struct State {
  std::deque<Driver::Action> queue;
  std::vector<std::string> errors;
  bool tick_pending = false;
  bool front_started = false;
  QElapsedTimer front_timer;
  int timeout = 10000;
  Driver::OnFailure on_failure = Driver::OnFailure::CloseWindows;
  bool used = false;
  bool env_loaded = false;
  bool env_script = false;  // a script of the environment was loaded
  // Answers for the next file dialogs: a path, or cancel.
  std::deque<std::pair<std::string, bool>> files;
  // Whether the program is still busy with a command (wait-idle); none set: never busy.
  std::function<bool()> busy;
  // Whether that command's job still goes on; none set: as long as the command.
  std::function<bool()> working;
  // wait-idle with a bound after the job: since when the job has ended while the command goes on.
  bool job_ended = false;
  QElapsedTimer job_ended_timer;
  // The programs it started that end with it and still run, by process id (wait-programs); none set: none.
  std::function<std::vector<int>()> programs;
  // Why the commands the program ran last ended in failure; empty, or none set: they did not.
  std::function<std::string()> failure;
  // Standing answers: whenever a window with the caption (first) is open, its button (second) is pressed.
  std::vector<std::pair<std::string, std::string>> answers;
  // settle: the window in front when it began (left alone) and how often each window was answered, by its
  // caption: a dialog that comes back after every answer is a new window each time, but the same to the user.
  bool settling = false;
  bool settle_all = false;
  // settle typing: the text, and the real field it goes into (0: every one) of each window answered.
  std::string settle_typing;
  int settle_typing_field = 0;
  std::map<std::string, int> settle_answers;
  const Window* settle_front = nullptr;  // a modeless window in front, and since when
  QElapsedTimer settle_front_timer;
  // expect-fits all: every window shown from then on must lie on its screen; those already looked at.
  bool check_fit = false;
  std::vector<QPointer<QWidget>> fit_checked;
  // The closed modal window whose run has not yet returned (by its seq), and since when the driver sees it.
  int unwinding_seq = 0;
  QElapsedTimer unwinding_timer;
  // A script's program that takes no events is ended this long after its front action's time.
  int stall_grace_ms = 60000;
  // wait and wait-programs: since when what the program waits on has stood unanswered, the program idle.
  detail::StandingClock unanswered;
};

State& state() {
  static State s;
  return s;
}

// The last resort of a script: the driver acts between the program's events, so a program that no longer
// takes any (its window thread blocked) would hold an action past its time without a word. A thread of its
// own ends such a run: once the front action's time and a grace after it have passed with no turn for the
// driver, it says what the action waited for and ends the program with status 3, as a failed action does.
class Watchdog {
 public:
  // Started once, for a script that ends the program when it fails; never destroyed, so that it may still
  // look while the program ends.
  static Watchdog& start() {
    static Watchdog* w = [] {
      auto* made = new Watchdog;
      std::thread([made] { made->watch(); }).detach();
      return made;
    }();
    return *w;
  }
  static Watchdog* running() { return started_; }

  // The front action, `left` milliseconds of its time still to run, and the grace after it.
  void arm(const std::string& what, qint64 left, int grace_ms) {
    const std::lock_guard lock(mutex_);
    what_ = what;
    grace_ms_ = grace_ms;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<qint64>(left, 0) + grace_ms);
    armed_ = true;
  }
  void disarm() {
    const std::lock_guard lock(mutex_);
    armed_ = false;
  }

 private:
  Watchdog() { started_ = this; }

  void watch() {
    while (true) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::string what;
      int grace_ms = 0;
      {
        const std::lock_guard lock(mutex_);
        if (!armed_ || std::chrono::steady_clock::now() < deadline_) continue;
        what = what_;
        grace_ms = grace_ms_;
      }
      const std::string text = "driver: " + what + ": the program took no events for " + std::to_string(grace_ms) +
                               " ms after the action's time ran out (its window thread is blocked)\n";
      // Straight to the descriptors: the window thread may hold the streams' locks.
      [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
      remove_message_channels();
      _exit(3);
    }
  }

  static inline Watchdog* started_ = nullptr;
  std::mutex mutex_;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_{};
  int grace_ms_ = 0;
  bool armed_ = false;
};

std::string kind_name(FieldKind k) { return k == FieldKind::Integer ? "int" : k == FieldKind::Real ? "real" : "text"; }

// A caption without its access marker, trimmed: "&OK" and "OK" compare equal, "&&" stays "&".
std::string plain(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') out.push_back('&'), ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  if (auto tab = out.find_first_of("\t\x14"); tab != std::string::npos) out.resize(tab);
  auto a = out.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  auto b = out.find_last_not_of(' ');
  return out.substr(a, b - a + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool caption_matches(const std::string& have, const std::string& want) {
  if (have == want) return true;
  // "Structure Data for *": a caption that holds the project's name, matched by its start.
  if (want.size() > 1 && want.back() == '*') {
    const std::string start = plain(want.substr(0, want.size() - 1));
    return plain(have).compare(0, start.size(), start) == 0;
  }
  return plain(have) == plain(want);
}

Window* front_window() {
  Window* best = nullptr;
  for (auto& w : detail::open_windows())
    if (!w->closed && (!best || w->seq > best->seq)) best = w.get();
  return best;
}

void schedule(int delay);

// A script's program ends with `status`: 3 when the script's action failed, 1 when it waited on a command
// that had ended in failure.
void fail(const std::string& message, int status = 3) {
  State& s = state();
  std::string text = "driver: " + message;
  s.errors.push_back(text);
  std::cerr << text << '\n';
  if (s.on_failure == Driver::OnFailure::ExitProgram) {
    detail::remove_wait_reports();
    remove_message_channels();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(status);
  }
  s.queue.clear();
  s.front_started = false;
  auto windows = detail::open_windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->close_with(0);
}

template <class C>
std::vector<C*> controls_of(Window& w) {
  std::vector<C*> out;
  for (auto& c : w.controls)
    if (auto* x = dynamic_cast<C*>(c.get())) out.push_back(x);
  return out;
}

std::vector<detail::FieldControl*> fields_of(Window& w, FieldKind k) {
  auto want = k == FieldKind::Integer ? detail::Control::Kind::IntField
              : k == FieldKind::Real  ? detail::Control::Kind::RealField
                                      : detail::Control::Kind::TextField;
  std::vector<detail::FieldControl*> out;
  for (auto* f : controls_of<detail::FieldControl>(w))
    if (f->kind == want) out.push_back(f);
  return out;
}

// Outcome of one try: done, not there yet (try again), or failed for good.
enum class Try { Done, Again, Failed };

struct Attempt {
  Try result;
  std::string why;
};

Attempt press(Window& w, const std::string& caption) {
  for (auto* b : controls_of<detail::ButtonControl>(w)) {
    if (!caption_matches(b->caption, caption)) continue;
    if ((b->grey && *b->grey == 0) || !b->button->isEnabled())
      return {Try::Again, "button '" + caption + "' is greyed"};
    b->click();
    return {Try::Done, {}};
  }
  for (auto* b : controls_of<detail::ToolButtonControl>(w)) {
    if (!caption_matches(b->caption, caption) && !caption_matches(b->help, caption)) continue;
    if (!b->button->isEnabled()) return {Try::Again, "button '" + caption + "' is greyed"};
    b->click();
    return {Try::Done, {}};
  }
  // A property sheet's tab is pressed as a user clicks it: its page comes forward and the program hears of it.
  if (w.root)
    for (auto* t : w.root->findChildren<QTabWidget*>())
      for (int i = 0; i < t->count(); ++i) {
        if (!caption_matches(t->tabText(i).toStdString(), caption) || !t->isVisibleTo(w.root)) continue;
        if (!t->isTabEnabled(i)) return {Try::Again, "tab '" + caption + "' is greyed"};
        t->setCurrentIndex(i);
        return {Try::Done, {}};
      }
  return {Try::Again, "no button or tab '" + caption + "' in window '" + w.caption + "'"};
}

Attempt type_into(detail::FieldControl* f, const std::string& text) {
  if (f->read_only) return {Try::Failed, "the field is read-only"};
  if ((f->grey && *f->grey == 0) || !f->edit->isEnabled()) return {Try::Again, "the field is greyed"};
  f->user_type(QString::fromStdString(text));
  return {Try::Done, {}};
}

Attempt type(Window& w, FieldKind k, int n, const std::string& text) {
  auto fields = fields_of(w, k);
  if (n < 1 || n > static_cast<int>(fields.size()))
    return {Try::Again, "no " + kind_name(k) + " field " + std::to_string(n) + " in window '" + w.caption + "'"};
  return type_into(fields[static_cast<std::size_t>(n - 1)], text);
}

Attempt type_after(Window& w, const std::string& label, const std::string& text) {
  bool seen = false;
  for (auto& c : w.controls) {
    if (!seen) {
      if (c->kind == detail::Control::Kind::Label) {
        std::string have = plain(c->caption);
        std::string want = plain(label);
        while (!have.empty() && have.back() == ':') have.pop_back();
        while (!want.empty() && want.back() == ':') want.pop_back();
        seen = plain(have) == plain(want);
      }
      continue;
    }
    if (auto* f = dynamic_cast<detail::FieldControl*>(c.get())) return type_into(f, text);
  }
  return {Try::Again,
          seen ? "no field after label '" + label + "'" : "no label '" + label + "' in window '" + w.caption + "'"};
}

Attempt select(Window& w, int list, int item, bool dbl) {
  std::vector<detail::Control*> lists;
  for (auto& c : w.controls)
    if (c->kind == detail::Control::Kind::List) lists.push_back(c.get());
  if (list < 1 || list > static_cast<int>(lists.size()))
    return {Try::Again, "no list " + std::to_string(list) + " in window '" + w.caption + "'"};
  detail::Control* c = lists[static_cast<std::size_t>(list - 1)];
  if (c->grey && *c->grey == 0) return {Try::Again, "the list is greyed"};
  int count = 0;
  if (auto* l = dynamic_cast<detail::ListControl*>(c))
    count = l->items.size();
  else if (auto* m = dynamic_cast<detail::MultiListControl*>(c))
    count = m->items.size();
  else if (auto* v = dynamic_cast<detail::ListViewControl*>(c))
    count = std::max(0, v->items.size() - 1);
  else if (auto* e = dynamic_cast<detail::EditListControl*>(c))
    count = e->items.size();
  if (item < 1 || item > count)
    return {Try::Failed, "list " + std::to_string(list) + " has no item " + std::to_string(item)};
  if (auto* l = dynamic_cast<detail::ListControl*>(c))
    l->user_select(item, dbl);
  else if (auto* m = dynamic_cast<detail::MultiListControl*>(c))
    m->user_select(item, dbl);
  else if (auto* v = dynamic_cast<detail::ListViewControl*>(c))
    v->user_select(item, dbl);
  else if (auto* e = dynamic_cast<detail::EditListControl*>(c))
    e->user_select(item, dbl);
  return {Try::Done, {}};
}

Attempt toggle(Window& w, const std::string& caption) {
  for (auto* t : controls_of<detail::ToggleControl>(w)) {
    if (!caption_matches(t->caption, caption)) continue;
    if ((t->grey && *t->grey == 0) || !t->button->isEnabled()) return {Try::Again, "'" + caption + "' is greyed"};
    t->click();
    return {Try::Done, {}};
  }
  return {Try::Again, "no check box or radio button '" + caption + "' in window '" + w.caption + "'"};
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto gt = path.find('>', start);
    out.push_back(plain(path.substr(start, gt == std::string::npos ? std::string::npos : gt - start)));
    if (gt == std::string::npos) break;
    start = gt + 1;
  }
  return out;
}

QAction* find_menu_action(const QList<QAction*>& actions, const std::vector<std::string>& path, std::size_t depth,
                          bool anywhere) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    std::string text = plain(a->text().toStdString());
    if (a->menu()) {
      bool step = depth < path.size() && text == path[depth];
      if (step || anywhere) {
        QAction* found = find_menu_action(a->menu()->actions(), path, step ? depth + 1 : depth, anywhere);
        if (found) return found;
      }
      continue;
    }
    if (depth + 1 == path.size() && text == path[depth]) return a;
  }
  return nullptr;
}

Attempt menu(Window& w, const std::string& path) {
  if (!w.menu_bar) return {Try::Again, "window '" + w.caption + "' has no menu"};
  auto parts = split_path(path);
  QAction* action = find_menu_action(w.menu_bar->actions(), parts, 0, false);
  if (!action && parts.size() == 1) action = find_menu_action(w.menu_bar->actions(), parts, 0, true);
  if (!action) return {Try::Again, "no menu item '" + path + "' in window '" + w.caption + "'"};
  for (auto* m : controls_of<detail::MenuItemControl>(w)) {
    if (m->action != action) continue;
    if (!action->isEnabled()) return {Try::Again, "menu item '" + path + "' is greyed"};
    m->trigger();
    return {Try::Done, {}};
  }
  return {Try::Failed, "menu item '" + path + "' does nothing"};
}

// Every item of the window's menus as "Menu > Submenu > Item", one a line, "(greyed) " before the path of
// an item that cannot be chosen now; separators and submenus themselves are left out.
void list_menu_items(const QList<QAction*>& actions, const std::string& prefix, std::ostream& out) {
  for (QAction* a : actions) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const std::string text = plain(a->text().toStdString());
    const std::string path = prefix.empty() ? text : prefix + " > " + text;
    if (a->menu())
      list_menu_items(a->menu()->actions(), path, out);
    else
      out << (a->isEnabled() ? "" : "(greyed) ") << (a->isCheckable() ? "(toggle) " : "") << path << '\n';
  }
}

Attempt list_menus(Window& w, const std::string& file) {
  if (!w.menu_bar) return {Try::Again, "window '" + w.caption + "' has no menu"};
  std::ofstream out(file);
  list_menu_items(w.menu_bar->actions(), "", out);
  out.close();
  return out ? Attempt{Try::Done, {}} : Attempt{Try::Failed, "cannot write " + file};
}

Attempt key(Window& w, const std::string& name) {
  QList<QKeySequence> want = detail::key_sequences(name);
  if (want.isEmpty()) return {Try::Failed, "unknown key '" + name + "'"};
  for (const auto& acc : w.accelerators)
    for (const auto& k : acc.keys)
      if (want.contains(k)) {
        w.invoke(acc.cb, detail::Event{"ACCELERATOR", {}, {{"ACCELERATOR_KEY", acc.key}}});
        return {Try::Done, {}};
      }
  // Without an accelerator of its own, Enter presses the default button.
  if (want.contains(QKeySequence(Qt::Key_Return)))
    for (auto* b : controls_of<detail::ButtonControl>(w))
      if (b->button->isDefault()) {
        if (!b->button->isEnabled()) return {Try::Again, "the default button is greyed"};
        b->click();
        return {Try::Done, {}};
      }
  return {Try::Again, "no key '" + name + "' in window '" + w.caption + "'"};
}

// A modal box that is not one of the engine's windows (a message box): the driver presses its
// buttons by caption, closes it and takes its picture.
QWidget* foreign_modal() {
  QWidget* m = QApplication::activeModalWidget();
  if (!m || dynamic_cast<detail::Host*>(m) || !m->isVisible()) return nullptr;
  return m;
}

Attempt act_on_foreign(QWidget* box, const Driver::Action& a) {
  using T = Driver::Action::Type;
  switch (a.type) {
  case T::Press:
  case T::Key: {
    for (auto* b : box->findChildren<QAbstractButton*>()) {
      bool match = a.type == T::Press ? caption_matches(b->text().toStdString(), a.a)
                                      : (detail::key_sequences(a.a).contains(QKeySequence(Qt::Key_Return)) &&
                                         qobject_cast<QPushButton*>(b) && static_cast<QPushButton*>(b)->isDefault());
      if (!match || !b->isVisible()) continue;
      if (!b->isEnabled()) return {Try::Again, "button '" + a.a + "' is greyed"};
      b->click();
      return {Try::Done, {}};
    }
    return {Try::Again, "no button '" + a.a + "' in box '" + box->windowTitle().toStdString() + "'"};
  }
  case T::Close: box->close(); return {Try::Done, {}};
  case T::Grab: return grab_png(box, a.a) ? Attempt{Try::Done, {}} : Attempt{Try::Failed, "cannot write " + a.a};
  case T::Unclipped: {
    if (box->layout()) box->layout()->activate();
    std::string list;
    for (const std::string& c : clipped_texts(box)) list += (list.empty() ? "" : ", ") + c;
    if (list.empty()) return {Try::Done, {}};
    return {Try::Failed, "box '" + box->windowTitle().toStdString() + "' does not show in full: " + list};
  }
  default: return {Try::Again, "box '" + box->windowTitle().toStdString() + "' is in front"};
  }
}

Attempt unclipped(Window& w) {
  if (!w.host) return {Try::Again, "window '" + w.caption + "' is not shown"};
  if (w.host->layout()) w.host->layout()->activate();
  const std::vector<std::string> cut = clipped_texts(w.host);
  if (cut.empty()) return {Try::Done, {}};
  std::string list;
  for (const std::string& c : cut) list += (list.empty() ? "" : ", ") + c;
  return {Try::Failed, "window '" + w.caption + "' does not show in full: " + list};
}

Attempt fits(Window& w) {
  if (!w.host || !w.host->isVisible()) return {Try::Again, "window '" + w.caption + "' is not shown"};
  const std::string off = detail::window_off_screen(w.host, w.caption);
  return off.empty() ? Attempt{Try::Done, {}} : Attempt{Try::Failed, off};
}

// expect-fits all: the windows shown since the last look (the engine's, job output windows, message
// boxes), each looked at once it has taken its size.
void check_new_windows_fit() {
  State& s = state();
  if (!s.check_fit) return;
  std::erase_if(s.fit_checked, [](const QPointer<QWidget>& p) { return p.isNull(); });
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->isWindow() || top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip)
      continue;
    if (std::any_of(s.fit_checked.begin(), s.fit_checked.end(), [top](const QPointer<QWidget>& p) { return p == top; }))
      continue;
    s.fit_checked.emplace_back(top);
    const std::string off = detail::window_off_screen(top, top->windowTitle().toStdString());
    if (!off.empty()) fail("expect-fits all: " + off);
  }
}

Attempt expect(Window& w, FieldKind k, int n, const std::string& text) {
  auto fields = fields_of(w, k);
  if (n < 1 || n > static_cast<int>(fields.size()))
    return {Try::Again, "no " + kind_name(k) + " field " + std::to_string(n) + " in window '" + w.caption + "'"};
  std::string shown = fields[static_cast<std::size_t>(n - 1)]->edit->text().trimmed().toStdString();
  if (shown == plain(text) || shown == text) return {Try::Done, {}};
  return {Try::Failed, kind_name(k) + " field " + std::to_string(n) + " shows '" + shown + "', not '" + text + "'"};
}

void tick();
void tick_after(int delay);
void nudge();
void done_front();

// How long a closed modal window may take to return before what holds it is taken to be waiting for the
// script: its caller runs on at once unless something shown after the window stands above it on the stack.
constexpr int unwinding_grace_ms = 250;

enum class Hold { Go, Wait, Failed };

// The actions that act on windows wait while a closed modal window has not yet returned: the code after it may
// still open the window they are meant for. What was shown after it (a message box, a window of the code that
// runs inside it) stands above it on the stack, and it cannot return until that is answered: after a moment
// the action goes to that. Nothing there: the wait ends with the action's time, naming the window.
Hold unwinding_hold(const Driver::Action& a, qint64 elapsed, int timeout) {
  State& s = state();
  const Window* closed = detail::unwinding_modal();
  if (!closed) {
    s.unwinding_seq = 0;
    return Hold::Go;
  }
  if (s.unwinding_seq != closed->seq) {
    s.unwinding_seq = closed->seq;
    s.unwinding_timer.start();
  }
  if (s.unwinding_timer.elapsed() >= unwinding_grace_ms) {
    if (foreign_modal()) return Hold::Go;
    if (const Window* w = front_window(); w && w->seq > closed->seq) return Hold::Go;
  }
  if (elapsed >= timeout) {
    const std::string caption = closed->caption;
    done_front();
    fail(a.describe() + ": window '" + caption + "' has closed, but its run has not returned after " +
         std::to_string(timeout) + " ms (the code that runs inside it waits, with nothing in front to answer)");
    return Hold::Failed;
  }
  tick_after(5);
  return Hold::Wait;
}

// settle typing: the text into real field n of the window (every one for 0), as a user who types it before
// taking the default; said on standard error with the window's count of real fields.
void settle_type(Window& w, const std::string& text, int n) {
  const auto fields = fields_of(w, FieldKind::Real);
  if (fields.empty() || n > static_cast<int>(fields.size())) return;
  for (int i = 1; i <= static_cast<int>(fields.size()); ++i) {
    if (n != 0 && i != n) continue;
    detail::FieldControl* f = fields[static_cast<std::size_t>(i - 1)];
    if (type_into(f, text).result != Try::Done) continue;
    std::cerr << "driver: settle types '" << text << "' into real field " << i << " of " << fields.size()
              << " in window '" << w.caption << "'";
    // A field with limits takes the nearest value within them, and one that is no number is not taken.
    const std::string shown = f->edit->text().trimmed().toStdString();
    if (shown != text) std::cerr << ", which shows '" << shown << "'";
    std::cerr << "\n";
  }
}

// One step of `settle`: answers what the running command shows, true once it has finished. A window in
// front other than the main window (the oldest with menus) gets its default button (Enter) at most three times,
// then its close box, so that a dialog that comes back after every answer cannot hold the program; a
// message box gets its default button; a file dialog is cancelled by the engine itself (no file is
// queued).
bool settle(const Driver::Action& a, qint64 elapsed, int timeout) {
  State& s = state();
  if (!s.settling) {
    s.settling = true;
    s.settle_answers.clear();
    s.settle_all = a.a == "all";
    s.settle_typing = a.b;
    s.settle_typing_field = a.n;
  }
  if (const Hold hold = unwinding_hold(a, elapsed, timeout); hold != Hold::Go) {
    if (hold == Hold::Failed) s.settling = false;
    return false;
  }
  const bool busy = s.busy && s.busy();
  QWidget* box = foreign_modal();
  Window* w = front_window();
  // A program's main window (its oldest open window with menus) is not the command's to answer, unless all
  // are: a graph window with menus of its own is.
  Window* main = nullptr;
  for (auto& o : detail::open_windows())
    if (!o->closed && o->menu_bar) {
      main = o.get();
      break;
    }
  const bool opened = w && (s.settle_all || w != main);
  // A moment first: a command that the action before started may not yet have shown anything.
  if (!busy && !box && !(opened && w->mode == 0) && elapsed >= 200) {
    s.settling = false;
    return true;
  }
  if (elapsed >= timeout) {
    s.settling = false;
    std::string what = box      ? "box '" + box->windowTitle().toStdString() + "'"
                       : opened ? "window '" + w->caption + "'"
                                : std::string("the command");
    done_front();
    fail(a.describe() + ": " + what + " still waits after " + std::to_string(timeout) + " ms");
    return false;
  }
  // Each answer is said on standard error, so that a log shows what the command put in front of the user.
  if (box) {
    nudge();
    std::cerr << "driver: settle answers box '" << box->windowTitle().toStdString() << "'\n";
    if (act_on_foreign(box, Driver::Action(Driver::Action::Type::Key, "Enter")).result != Try::Done) box->close();
  } else if (opened && w->mode != 0) {
    // A modeless window (a job's output, a graph) in front of a busy command: the command may be working
    // and writing to it, or waiting for it. Only one that stays in front for two seconds is answered.
    if (s.settle_front != w) {
      s.settle_front = w;
      s.settle_front_timer.start();
    } else if (s.settle_front_timer.elapsed() > 2000) {
      auto keep = w->shared_from_this();
      nudge();
      s.settle_front = nullptr;
      int& answered = s.settle_answers[w->caption];
      if (answered == 0 && !s.settle_typing.empty()) settle_type(*w, s.settle_typing, s.settle_typing_field);
      std::cerr << "driver: settle answers window '" << w->caption << "'\n";
      if (answered++ >= 3 || key(*w, "Enter").result != Try::Done) w->close_box();
    }
  } else if (opened) {
    auto keep = w->shared_from_this();
    nudge();
    int& answered = s.settle_answers[w->caption];
    if (answered == 0 && !s.settle_typing.empty()) settle_type(*w, s.settle_typing, s.settle_typing_field);
    std::cerr << "driver: settle answers window '" << w->caption << "'\n";
    if (answered++ >= 3 || key(*w, "Enter").result != Try::Done) w->close_box();
  }
  tick_after(busy || box || opened ? 30 : 50);
  return false;
}

// The front action is tried (again) after delay milliseconds.
void tick_after(int delay) {
  state().tick_pending = true;
  QTimer::singleShot(delay, qApp, [] {
    state().tick_pending = false;
    tick();
  });
}

void schedule(int delay) {
  State& s = state();
  if (s.tick_pending || s.queue.empty()) return;
  tick_after(delay);
}

// An action may run a modal loop of its own (a box that is not one of the engine's windows, which
// does not tell the driver when it shows): this wakes the driver up inside that loop.
void nudge() {
  QTimer::singleShot(10, qApp, [] { schedule(0); });
}

void done_front() {
  State& s = state();
  if (!s.queue.empty()) s.queue.pop_front();
  s.front_started = false;
  s.job_ended = false;
  // What the action runs next (a menu item's whole module) is the program's time, not the action's.
  if (Watchdog* w = Watchdog::running()) w->disarm();
}

// Presses the button of the first open window (or message box) that a standing answer names: true when it
// did. A button not (yet) there or greyed is left for the next tick.
bool answer_open_window() {
  State& s = state();
  for (const auto& [caption, button] : s.answers) {
    const auto answered = [&caption = caption, &button = button] {
      std::cerr << "driver: answered \"" << caption << "\" with " << plain(button) << '\n';
      return true;
    };
    if (QWidget* box = foreign_modal(); box && caption_matches(box->windowTitle().toStdString(), caption)) {
      if (act_on_foreign(box, Driver::Action(Driver::Action::Type::Press, button)).result == Try::Done)
        return answered();
      continue;
    }
    for (auto& w : detail::open_windows()) {
      if (w->closed || !w->host || !caption_matches(w->caption, caption)) continue;
      auto keep = w->shared_from_this();
      if (press(*w, button).result == Try::Done) return answered();
    }
  }
  return false;
}

// How long a modal window that the script neither answers nor waits for may stand, idle, in front of a wait
// for another window before the wait fails: the window waited for cannot come while that one waits.
constexpr int unanswered_grace_ms = 3000;

bool standing_answer_for(const std::string& caption) {
  const auto& answers = state().answers;
  return std::any_of(answers.begin(), answers.end(),
                     [&caption](const auto& answer) { return caption_matches(caption, answer.first); });
}

// A program it started that waits on a window nobody in this run answers, as it said: its name, process and
// window, with what the window asks.
std::string program_wait_words(const ProgramWait& w) {
  return w.program + " (process " + std::to_string(w.pid) + "), a program it started, waits on window '" + w.caption +
         "'" + (w.words.empty() ? std::string() : " (it asks: " + w.words + ")");
}

// wait: why the window waited for cannot come, or "". A modal window (or box) other than it, which no standing
// answer takes, has stood in front for a while with the program waiting for an answer on it (gui::Activity: the
// window asks for one, and the program has no work of its own in hand): the program waits for an answer that
// nobody gives. Or the program, with no work of its own in hand, waits on programs it started that each wait
// on a window of theirs that nobody in this run answers.
std::string unanswered_window(const std::string& awaited) {
  State& s = state();
  QWidget* blocker = nullptr;
  std::string caption;
  if (QWidget* box = foreign_modal()) {
    blocker = box;
    caption = box->windowTitle().toStdString();
  } else if (Window* m = detail::innermost_modal(); m && m->host && !m->menu_bar) {
    blocker = m->host;
    caption = m->caption;
  }
  if (blocker && !caption_matches(caption, awaited) && !standing_answer_for(caption)) {
    if (s.unanswered.look(detail::waits_for_answer(blocker), blocker) < unanswered_grace_ms) return {};
    s.unanswered.reset();
    std::string asks;
    for (const std::string& word : window_words(blocker)) asks += (asks.empty() ? "" : " ") + word;
    return "the program waits on window '" + caption + "', which the script neither answers nor waits for" +
           (asks.empty() ? std::string() : " (it asks: " + asks + ")");
  }
  const std::vector<ProgramWait> waiting = programs_waiting_on_windows();
  const bool stuck = !waiting.empty() && detail::current_activity() != Activity::own_work &&
                     !detail::worker_threads_run() && !detail::child_programs_work();
  if (s.unanswered.look(stuck, stuck ? reinterpret_cast<const void*>(static_cast<std::intptr_t>(waiting.front().pid))
                                     : nullptr) < unanswered_grace_ms)
    return {};
  s.unanswered.reset();
  return program_wait_words(waiting.front()) + ", which nobody answers in this run";
}

// wait-programs: what still runs of the programs it started, each by name with the window it waits on where
// it said so; and whether every one of them waits so (none of them can end, then).
std::string programs_still_running(const std::vector<int>& running, bool& all_wait) {
  const std::vector<ProgramWait> waiting = programs_waiting_on_windows();
  std::string out;
  all_wait = !running.empty();
  for (const int pid : running) {
    const auto said =
        std::find_if(waiting.begin(), waiting.end(), [pid](const ProgramWait& w) { return w.pid == pid; });
    std::string name;
    if (said != waiting.end()) {
      name = said->program;
    } else {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::getline(comm, name);
      all_wait = false;
    }
    out += (out.empty() ? "" : "; ") + (name.empty() ? std::string("a program") : name) + " (process " +
           std::to_string(pid) + ")";
    if (said != waiting.end())
      out += ", waiting on window '" + said->caption + "'" +
             (said->words.empty() ? std::string() : " (it asks: " + said->words + ")");
  }
  return out;
}

// wait-idle and wait-programs: the action waits while `still` says what it waits for, until its time is out.
void wait_while(const Driver::Action& a, const std::string& still, qint64 elapsed, int timeout) {
  if (still.empty()) {
    done_front();
    schedule(0);
  } else if (elapsed >= timeout) {
    done_front();
    fail(a.describe() + ": " + still);
  } else {
    tick_after(50);
  }
}

void tick() {
  State& s = state();
  // Windows that are not the engine's (job output windows, message boxes) are looked at as the driver works.
  check_new_windows_fit();
  if (s.queue.empty()) return;
  if (!s.front_started) {
    s.front_started = true;
    s.front_timer.start();
  }
  Driver::Action a = s.queue.front();
  const int timeout = a.timeout >= 0 ? a.timeout : s.timeout;
  const auto elapsed = s.front_timer.elapsed();
  using T = Driver::Action::Type;
  if (Watchdog* w = Watchdog::running(); w && s.on_failure == Driver::OnFailure::ExitProgram)
    w->arm(a.describe(), (a.type == T::Pause ? std::max(a.n, timeout) : timeout) - elapsed, s.stall_grace_ms);

  // A window that a standing answer names is answered first, whatever the front action waits for, also
  // while a closed modal window returns: the answer may be what it waits for.
  if (!s.answers.empty() && answer_open_window()) {
    nudge();
    tick_after(20);
    return;
  }

  switch (a.type) {
  case T::Pause:
    if (elapsed < a.n) {
      tick_after(static_cast<int>(a.n - elapsed));
      return;
    }
    done_front();
    schedule(0);
    return;
  case T::WaitIdle: {
    const bool busy = s.busy && s.busy();
    // A command that goes on long after its job has ended waits for something that does not come: its
    // own bound ends it soon, whatever time the job itself was given.
    if (busy && a.m >= 0 && s.working && !s.working()) {
      if (!s.job_ended) {
        s.job_ended = true;
        s.job_ended_timer.start();
      } else if (s.job_ended_timer.elapsed() >= a.m) {
        std::string front;
        if (QWidget* box = foreign_modal())
          front = " (box '" + box->windowTitle().toStdString() + "' in front)";
        else if (const Window* w = front_window(); w && !w->menu_bar)
          front = " (window '" + w->caption + "' in front)";
        done_front();
        fail(a.describe() + ": the program was still busy " + std::to_string(a.m) + " ms after its job had ended" +
             front);
        return;
      }
    } else {
      s.job_ended = false;
    }
    if (!busy) {
      if (const std::string why = s.failure ? s.failure() : std::string(); !why.empty()) {
        done_front();
        fail(a.describe() + ": the command ended in failure (" + why + ")", 1);
        return;
      }
    }
    wait_while(a, busy ? "the program was still busy" : "", elapsed, timeout);
    return;
  }
  case T::WaitPrograms: {
    const std::vector<int> running = s.programs ? s.programs() : std::vector<int>{};
    if (running.empty()) {
      s.unanswered.reset();
      wait_while(a, "", elapsed, timeout);
      return;
    }
    bool all_wait = false;
    const std::string still = programs_still_running(running, all_wait);
    const std::string what =
        (running.size() == 1 ? "a program it started still runs: " : "programs it started still run: ") + still;
    // Programs that each wait on a window that nobody in this run answers never end: the wait ends within seconds.
    if (s.unanswered.look(all_wait && detail::current_activity() != Activity::own_work, &s.programs) >=
        unanswered_grace_ms) {
      s.unanswered.reset();
      done_front();
      fail(a.describe() + ": " + what + ", which nobody answers in this run");
      return;
    }
    wait_while(a, what, elapsed, timeout);
    return;
  }
  case T::Settle:
    if (settle(a, elapsed, timeout)) {
      done_front();
      schedule(0);
    }
    return;
  case T::File:
  case T::CancelFile:
    s.files.push_back({a.a, a.type == T::CancelFile});
    done_front();
    schedule(0);
    return;
  case T::Call:
    done_front();
    if (a.fn) a.fn();
    schedule(0);
    return;
  case T::Answer:
    s.answers.emplace_back(a.a, a.b);
    done_front();
    schedule(0);
    return;
  case T::Fits:
    if (a.a != "all") break;
    s.check_fit = true;
    done_front();
    check_new_windows_fit();
    schedule(0);
    return;
  case T::Exit:
    // Nothing unwinds and no exit handler runs: the run's message channel goes here, as on every way out.
    detail::remove_wait_reports();
    remove_message_channels();
    std::cout.flush();
    std::fflush(nullptr);
    _exit(a.n);
  default: break;
  }

  // The rest act on a window.
  if (unwinding_hold(a, elapsed, timeout) != Hold::Go) return;

  Attempt r{Try::Again, "no window is open"};
  if (a.type == T::Wait) {
    r = {Try::Again, "no window '" + a.a + "' appeared"};
    for (auto& w : detail::open_windows())
      if (!w->closed && caption_matches(w->caption, a.a)) {
        w->seq = detail::next_window_seq();
        r = {Try::Done, {}};
        break;
      }
    if (QWidget* box = foreign_modal(); box && caption_matches(box->windowTitle().toStdString(), a.a))
      r = {Try::Done, {}};
  } else if (QWidget* box = foreign_modal()) {
    nudge();
    done_front();
    r = act_on_foreign(box, a);
    if (r.result != Try::Done) {
      s.queue.push_front(a);
      s.front_started = true;
    }
  } else if (Window* w = front_window()) {
    auto keep = w->shared_from_this();
    nudge();
    done_front();  // taken off first: the action may open a window that runs the next ones itself
    switch (a.type) {
    case T::Key: r = key(*w, a.a); break;
    case T::Press: r = press(*w, a.a); break;
    case T::Type: r = type(*w, a.kind, a.n, a.a); break;
    case T::TypeAfter: r = type_after(*w, a.a, a.b); break;
    case T::Select: r = select(*w, a.n, a.m, false); break;
    case T::DoubleClick: r = select(*w, a.n, a.m, true); break;
    case T::Toggle: r = toggle(*w, a.a); break;
    case T::Menu: r = menu(*w, a.a); break;
    case T::ListMenus: r = list_menus(*w, a.a); break;
    case T::Close:
      w->close_box();
      r = {Try::Done, {}};
      break;
    case T::Grab:
      r = grab_png(w->host, a.a) ? Attempt{Try::Done, {}} : Attempt{Try::Failed, "cannot write " + a.a};
      break;
    case T::Expect: r = expect(*w, a.kind, a.n, a.a); break;
    case T::Unclipped: r = unclipped(*w); break;
    case T::Fits: r = fits(*w); break;
    default: break;
    }
    if (r.result != Try::Done) {
      // Not done: the action goes back to the front, keeping its clock.
      s.queue.push_front(a);
      s.front_started = true;
    }
  }
  if (r.result == Try::Done) {
    if (a.type == T::Wait) {
      done_front();
      s.unanswered.reset();
    }
    schedule(0);
    return;
  }
  if (a.type == T::Wait && elapsed < timeout) {
    if (const std::string why = unanswered_window(a.a); !why.empty()) {
      done_front();
      fail(a.describe() + ": " + why);
      return;
    }
  }
  // A window that only the command would have shown does not come once it has ended in failure.
  if (a.type == T::Wait && s.failure && !(s.busy && s.busy())) {
    if (const std::string why = s.failure(); !why.empty()) {
      done_front();
      fail(a.describe() + ": the command ended without it, in failure (" + why + ")", 1);
      return;
    }
  }
  if (r.result == Try::Failed || elapsed >= timeout) {
    done_front();
    fail(a.describe() + ": " + r.why);
    return;
  }
  tick_after(20);
}

void load_env_script() {
  State& s = state();
  if (s.env_loaded) return;
  s.env_loaded = true;
  // A script may also be meant for one program of the suite started by another (ORVEX_DRIVER_SCRIPT_HKL
  // for hkl), so that a test drives the real programs that the main program starts.
  std::string variable = "ORVEX_DRIVER_SCRIPT";
  const char* env = std::getenv(variable.c_str());
  if (!env || !*env) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    std::string name(self, static_cast<std::size_t>(n));
    name = name.substr(name.find_last_of('/') + 1);
    for (char& c : name)
      c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                      : '_';
    variable += "_" + name;
    env = std::getenv(variable.c_str());
    if (!env || !*env) return;
  }
  // The programs that this one starts must not run the same script: they inherit no driver.
  const std::string path = env;
  unsetenv(variable.c_str());
  std::string error;
  if (!Driver::instance().load_script(path, &error)) {
    std::cerr << variable << ": " << error << '\n';
    std::fflush(nullptr);
    _exit(3);
  }
  s.env_script = true;
  Driver::instance().set_on_failure(Driver::OnFailure::ExitProgram);
  if (const char* t = std::getenv("ORVEX_DRIVER_TIMEOUT")) s.timeout = std::max(1, std::atoi(t));
}

// Words of a script line: blanks separate them, double quotes group a run with blanks.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
      continue;
    }
    cur.push_back(c);
    any = true;
  }
  if (any) out.push_back(cur);
  return out;
}

// The rest of a line after `skip` words, as written (a fully quoted rest loses its quotes).
std::string rest_after(const std::string& line, int skip) {
  std::size_t pos = 0;
  for (int k = 0; k < skip; ++k) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return {};
    bool quoted = false;
    while (pos < line.size() && (quoted || (line[pos] != ' ' && line[pos] != '\t'))) {
      if (line[pos] == '"') quoted = !quoted;
      ++pos;
    }
  }
  pos = line.find_first_not_of(" \t", pos);
  if (pos == std::string::npos) return {};
  std::string r = line.substr(pos);
  while (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.pop_back();
  if (r.size() >= 2 && r.front() == '"' && r.back() == '"' && r.find('"', 1) == r.size() - 1)
    r = r.substr(1, r.size() - 2);
  return r;
}

bool to_int(const std::string& s, int& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, 10);
  if (*end) return false;
  v = static_cast<int>(x);
  return true;
}

bool to_kind(const std::string& s, FieldKind& k) {
  std::string l = lower(s);
  if (l == "int" || l == "integer")
    k = FieldKind::Integer;
  else if (l == "real")
    k = FieldKind::Real;
  else if (l == "text")
    k = FieldKind::Text;
  else
    return false;
  return true;
}

}  // namespace

std::string Driver::Action::describe() const {
  std::ostringstream s;
  if (line) s << "line " << line << ": ";
  switch (type) {
  case Type::Press: s << "press " << a; break;
  case Type::Type: s << "type " << kind_name(kind) << ' ' << n << ' ' << a; break;
  case Type::TypeAfter: s << "type after \"" << a << "\" " << b; break;
  case Type::Select: s << "select " << n << ' ' << m; break;
  case Type::DoubleClick: s << "double-click " << n << ' ' << m; break;
  case Type::Toggle: s << "toggle " << a; break;
  case Type::Menu: s << "menu " << a; break;
  case Type::Key: s << "key " << a; break;
  case Type::Close: s << "close"; break;
  case Type::Wait: s << "wait " << a; break;
  case Type::Grab: s << "grab " << a; break;
  case Type::Call: s << "call"; break;
  case Type::File: s << "file " << a; break;
  case Type::CancelFile: s << "cancel-file"; break;
  case Type::Expect: s << "expect " << kind_name(kind) << ' ' << n << ' ' << a; break;
  case Type::Unclipped: s << "expect-unclipped"; break;
  case Type::Pause: s << "pause " << n; break;
  case Type::WaitIdle: s << "wait-idle"; break;
  case Type::Exit: s << "exit " << n; break;
  case Type::Answer: s << "answer \"" << a << "\" " << b; break;
  case Type::Settle:
    s << "settle" << (a.empty() ? "" : " " + a) << (b.empty() ? "" : " typing " + std::to_string(n) + " " + b);
    break;
  case Type::ListMenus: s << "list-menus " << a; break;
  case Type::Fits: s << "expect-fits" << (a.empty() ? "" : " " + a); break;
  case Type::WaitPrograms: s << "wait-programs"; break;
  }
  return s.str();
}

Driver& Driver::instance() {
  static Driver d;
  return d;
}

void Driver::enqueue(Action a) {
  State& s = state();
  s.used = true;
  s.queue.push_back(std::move(a));
  if (QApplication::instance() && !detail::open_windows().empty()) schedule(0);
}

Driver& Driver::press(std::string caption) {
  enqueue(Action(Action::Type::Press, std::move(caption)));
  return *this;
}
Driver& Driver::type(FieldKind kind, int n, std::string text) {
  Action a(Action::Type::Type, std::move(text));
  a.kind = kind;
  a.n = n;
  enqueue(std::move(a));
  return *this;
}
Driver& Driver::type_after(std::string label, std::string text) {
  enqueue(Action(Action::Type::TypeAfter, std::move(label), std::move(text)));
  return *this;
}
Driver& Driver::select(int list, int item) {
  Action a(Action::Type::Select);
  a.n = list;
  a.m = item;
  enqueue(std::move(a));
  return *this;
}
Driver& Driver::double_click(int list, int item) {
  Action a(Action::Type::DoubleClick);
  a.n = list;
  a.m = item;
  enqueue(std::move(a));
  return *this;
}
Driver& Driver::toggle(std::string caption) {
  enqueue(Action(Action::Type::Toggle, std::move(caption)));
  return *this;
}
Driver& Driver::menu(std::string path) {
  enqueue(Action(Action::Type::Menu, std::move(path)));
  return *this;
}
Driver& Driver::key(std::string name) {
  enqueue(Action(Action::Type::Key, std::move(name)));
  return *this;
}
Driver& Driver::close() {
  enqueue(Action(Action::Type::Close));
  return *this;
}
Driver& Driver::wait_for(std::string caption, int timeout_ms) {
  Action a(Action::Type::Wait, std::move(caption));
  a.timeout = timeout_ms;
  enqueue(std::move(a));
  return *this;
}
Driver& Driver::grab(std::string path) {
  enqueue(Action(Action::Type::Grab, std::move(path)));
  return *this;
}
Driver& Driver::list_menus(std::string path) {
  enqueue(Action(Action::Type::ListMenus, std::move(path)));
  return *this;
}
Driver& Driver::call(std::function<void()> fn) {
  Action a(Action::Type::Call);
  a.fn = std::move(fn);
  enqueue(std::move(a));
  return *this;
}
Driver& Driver::file(std::string path) {
  enqueue(Action(Action::Type::File, std::move(path)));
  return *this;
}
Driver& Driver::cancel_file() {
  enqueue(Action(Action::Type::CancelFile));
  return *this;
}
Driver& Driver::expect_unclipped() {
  enqueue(Action(Action::Type::Unclipped));
  return *this;
}
Driver& Driver::expect_fits(bool all) {
  enqueue(Action(Action::Type::Fits, all ? "all" : ""));
  return *this;
}

Driver& Driver::expect(FieldKind kind, int n, std::string text) {
  Action a(Action::Type::Expect, std::move(text));
  a.kind = kind;
  a.n = n;
  enqueue(std::move(a));
  return *this;
}
Driver& Driver::pause(int ms) {
  Action a(Action::Type::Pause);
  a.n = ms;
  enqueue(std::move(a));
  return *this;
}
Driver& Driver::answer(std::string caption, std::string button) {
  enqueue(Action(Action::Type::Answer, std::move(caption), std::move(button)));
  return *this;
}
Driver& Driver::wait_idle(int timeout_ms, int after_job_ms) {
  Action a(Action::Type::WaitIdle);
  a.timeout = timeout_ms;
  a.m = after_job_ms;
  enqueue(std::move(a));
  return *this;
}

Driver& Driver::settle(int timeout_ms, bool all) {
  Action a(Action::Type::Settle, all ? "all" : "");
  a.timeout = timeout_ms;
  enqueue(std::move(a));
  return *this;
}

void Driver::set_busy_check(std::function<bool()> busy) { state().busy = std::move(busy); }

void Driver::set_job_check(std::function<bool()> working) { state().working = std::move(working); }

Driver& Driver::wait_programs(int timeout_ms) {
  Action a(Action::Type::WaitPrograms);
  a.timeout = timeout_ms;
  enqueue(std::move(a));
  return *this;
}

void Driver::set_programs_check(std::function<std::vector<int>()> running) { state().programs = std::move(running); }

void Driver::set_failure_check(std::function<std::string()> why) { state().failure = std::move(why); }

Driver& Driver::exit(int code) {
  Action a(Action::Type::Exit);
  a.n = code;
  enqueue(std::move(a));
  return *this;
}

bool Driver::load_script(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::vector<Action> actions;
  std::string line;
  int number = 0;
  auto bad = [&](const std::string& why) {
    if (error) *error = path + " line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The UTF-8 byte-order mark that some editors put before the first line is no part of the script.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    auto w = words(line);
    std::string cmd = lower(w[0]);
    Action a(Action::Type::Close);
    a.line = number;
    if (cmd == "press" || cmd == "toggle" || cmd == "menu" || cmd == "grab" || cmd == "file" || cmd == "key" ||
        cmd == "list-menus") {
      a.type = cmd == "press"        ? Action::Type::Press
               : cmd == "toggle"     ? Action::Type::Toggle
               : cmd == "menu"       ? Action::Type::Menu
               : cmd == "grab"       ? Action::Type::Grab
               : cmd == "key"        ? Action::Type::Key
               : cmd == "list-menus" ? Action::Type::ListMenus
                                     : Action::Type::File;
      a.a = rest_after(line, 1);
      if (a.a.empty()) return bad(cmd + " needs an argument");
    } else if (cmd == "close") {
      a.type = Action::Type::Close;
    } else if (cmd == "expect-unclipped") {
      a.type = Action::Type::Unclipped;
    } else if (cmd == "expect-fits") {
      a.type = Action::Type::Fits;
      if (w.size() > 2 || (w.size() == 2 && lower(w[1]) != "all")) return bad("expect-fits takes only \"all\"");
      if (w.size() == 2) a.a = "all";
    } else if (cmd == "cancel-file") {
      a.type = Action::Type::CancelFile;
    } else if (cmd == "wait") {
      a.type = Action::Type::Wait;
      if (w.size() < 2) return bad("wait needs a window caption");
      int t;
      if (w.size() >= 3 && to_int(w.back(), t)) {
        a.timeout = t;
        std::string r = rest_after(line, 1);
        r = r.substr(0, r.rfind(w.back()));
        while (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.pop_back();
        if (r.size() >= 2 && r.front() == '"' && r.back() == '"') r = r.substr(1, r.size() - 2);
        a.a = r;
      } else {
        a.a = rest_after(line, 1);
      }
    } else if (cmd == "type" || cmd == "expect") {
      if (w.size() < 3) return bad(cmd + " needs a field and a text");
      if (cmd == "type" && lower(w[1]) == "after") {
        a.type = Action::Type::TypeAfter;
        a.a = w[2];
        a.b = rest_after(line, 3);
      } else {
        a.type = cmd == "type" ? Action::Type::Type : Action::Type::Expect;
        if (!to_kind(w[1], a.kind)) return bad("field kind must be int, real or text");
        if (!to_int(w[2], a.n)) return bad("field number expected");
        a.a = rest_after(line, 3);
      }
    } else if (cmd == "select" || cmd == "double-click") {
      a.type = cmd == "select" ? Action::Type::Select : Action::Type::DoubleClick;
      if (w.size() != 3 || !to_int(w[1], a.n) || !to_int(w[2], a.m))
        return bad(cmd + " needs a list and an item number");
    } else if (cmd == "wait-idle") {
      a.type = Action::Type::WaitIdle;
      a.m = -1;
      if (w.size() > 3 || (w.size() >= 2 && !to_int(w[1], a.timeout)) ||
          (w.size() == 3 && (!to_int(w[2], a.m) || a.m < 0)))
        return bad("wait-idle takes milliseconds, and milliseconds after the job has ended");
    } else if (cmd == "wait-programs") {
      a.type = Action::Type::WaitPrograms;
      if (w.size() > 2 || (w.size() == 2 && !to_int(w[1], a.timeout))) return bad(cmd + " takes milliseconds");
    } else if (cmd == "settle") {
      a.type = Action::Type::Settle;
      std::size_t next = 1;
      if (w.size() > next && lower(w[next]) == "all") {
        a.a = "all";
        ++next;
      }
      if (w.size() > next && lower(w[next]) == "typing") {
        if (w.size() < next + 3 || !to_int(w[next + 1], a.n) || a.n < 0 || w[next + 2].empty())
          return bad("settle typing needs a real field number (0 for every one) and a text");
        a.b = w[next + 2];
        next += 3;
      }
      if (w.size() > next + 1 || (w.size() == next + 1 && !to_int(w[next], a.timeout)))
        return bad("settle takes \"all\", \"typing\" with a field and a text, and milliseconds");
    } else if (cmd == "pause") {
      a.type = Action::Type::Pause;
      if (w.size() != 2 || !to_int(w[1], a.n)) return bad("pause needs milliseconds");
    } else if (cmd == "answer") {
      a.type = Action::Type::Answer;
      if (w.size() != 3) return bad("answer needs a window caption and a button caption");
      a.a = w[1];
      a.b = w[2];
    } else if (cmd == "exit") {
      a.type = Action::Type::Exit;
      a.n = 0;
      if (w.size() > 1 && !to_int(w[1], a.n)) return bad("exit takes a status number");
    } else {
      return bad("unknown action '" + w[0] + "'");
    }
    actions.push_back(std::move(a));
  }
  for (auto& a : actions) enqueue(std::move(a));
  return true;
}

bool Driver::run(int timeout_ms) {
  ensure_application();
  QElapsedTimer t;
  t.start();
  schedule(0);
  while (!state().queue.empty() && t.elapsed() < timeout_ms) {
    if (!state().tick_pending) schedule(0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return state().queue.empty();
}

bool Driver::idle() const { return state().queue.empty(); }

bool Driver::runs_script() const {
  load_env_script();
  return state().env_script;
}

std::vector<std::string> Driver::take_errors() { return std::exchange(state().errors, {}); }

void Driver::clear() {
  State& s = state();
  s.settling = false;
  s.queue.clear();
  s.answers.clear();
  s.files.clear();
  s.errors.clear();
  s.front_started = false;
  s.check_fit = false;
  s.fit_checked.clear();
}

void Driver::set_timeout(int ms) { state().timeout = ms; }
void Driver::set_on_failure(OnFailure f) {
  state().on_failure = f;
  if (f == OnFailure::ExitProgram)
    Watchdog::start();
  else if (Watchdog* w = Watchdog::running())
    w->disarm();
}

void Driver::set_stall_grace(int ms) { state().stall_grace_ms = std::max(ms, 0); }

namespace {

void note_clipped(QWidget* window, std::vector<std::string>& cut) {
  auto shown = [window](const QWidget* w) { return w->isVisibleTo(window); };
  auto note = [&cut](const char* kind, const QString& text) {
    cut.push_back(std::string(kind) + " '" + text.toStdString() + "'");
  };
  for (auto* e : window->findChildren<QLineEdit*>()) {
    if (!shown(e) || e->text().isEmpty()) continue;
    // The text's room: the field less its frame, its text margins and the cursor's two pixels each side.
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QRect room = e->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                           .marginsRemoved(e->textMargins())
                           .adjusted(2, 0, -2, 0);
    if (QFontMetrics(e->font()).horizontalAdvance(e->text()) > room.width()) note("field", e->text());
  }
  for (auto* l : window->findChildren<QLabel*>()) {
    if (!shown(l) || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull()) continue;
    const QSize want = l->minimumSizeHint();
    if (want.width() > l->width() || want.height() > l->height()) note("label", l->text());
  }
  for (auto* b : window->findChildren<QAbstractButton*>()) {
    if (!shown(b) || b->text().isEmpty() || qobject_cast<QToolButton*>(b)) continue;
    if (b->sizeHint().width() > b->width()) note("button", b->text());
  }
  for (auto* g : window->findChildren<QGroupBox*>()) {
    if (!shown(g) || g->title().isEmpty()) continue;
    if (QFontMetrics(g->font()).horizontalAdvance(g->title()) + 8 > g->width()) note("box title", g->title());
  }
  for (auto* l : window->findChildren<QListWidget*>()) {
    if (!shown(l)) continue;
    l->doItemsLayout();
    if (l->horizontalScrollBar()->maximum() > 0) note("list", l->count() ? l->item(0)->text() : QString());
    const int room = l->viewport()->width();
    for (int i = 0; i < l->count(); ++i)
      if (QFontMetrics(l->font()).horizontalAdvance(l->item(i)->text()) > room) {
        note("list item", l->item(i)->text());
        break;
      }
  }
  for (auto* c : window->findChildren<QComboBox*>()) {
    if (!shown(c)) continue;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    const int room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
    for (int i = 0; i < c->count(); ++i)
      if (QFontMetrics(c->font()).horizontalAdvance(c->itemText(i)) > room) {
        note("drop-down item", c->itemText(i));
        break;
      }
  }
  for (auto* t : window->findChildren<QTabWidget*>()) {
    if (!shown(t)) continue;
    if (t->tabBar()->sizeHint().width() > t->width()) note("tabs", t->tabText(0));
  }
  // Words read only by scrolling sideways: a box's text in a scrolling area, a text view.
  for (auto* a : window->findChildren<QAbstractScrollArea*>()) {
    if (!shown(a) || a->horizontalScrollBar()->maximum() <= 0) continue;
    if (auto* area = qobject_cast<QScrollArea*>(a); area && qobject_cast<QLabel*>(area->widget()))
      note("scrolls sideways",
           QTextDocumentFragment::fromHtml(static_cast<QLabel*>(area->widget())->text()).toPlainText().simplified());
    else if (auto* view = qobject_cast<QPlainTextEdit*>(a))
      note("scrolls sideways", view->document()->firstBlock().text().simplified());
  }
}

}  // namespace

std::vector<std::string> clipped_texts(QWidget* window) {
  std::vector<std::string> cut;
  if (!window) return cut;
  note_clipped(window, cut);
  // The pages of a property sheet that are not in front are looked at too, each brought forward in
  // turn without telling the program (no page-change callback), then the sheet is put back.
  for (auto* t : window->findChildren<QTabWidget*>()) {
    if (!t->isVisibleTo(window)) continue;
    const QSignalBlocker quiet(t);
    const int front = t->currentIndex();
    for (int i = 0; i < t->count(); ++i) {
      if (i == front) continue;
      t->setCurrentIndex(i);
      if (window->layout()) window->layout()->activate();
      note_clipped(window, cut);
    }
    t->setCurrentIndex(front);
  }
  std::sort(cut.begin(), cut.end());
  cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
  return cut;
}

bool grab_png(QWidget* widget, const std::string& path) {
  if (!widget) return false;
  if (widget->layout()) widget->layout()->activate();
  QPixmap pm = widget->grab();
  if (pm.isNull()) return false;
  return pm.save(QString::fromStdString(path), "PNG");
}

bool grab_png(const std::string& path) {
  if (QWidget* box = foreign_modal()) return grab_png(box, path);
  Window* w = front_window();
  return w && grab_png(w->host, path);
}

namespace detail {

void driver_application_started() {
  load_env_script();
  schedule(0);
}

void driver_windows_changed() {
  load_env_script();
  schedule(0);
  // A window just shown takes its final size once the window system has had its turn.
  if (state().check_fit) QTimer::singleShot(0, qApp, [] { check_new_windows_fit(); });
}

bool driver_file_answer(std::string& path, bool& cancel) {
  State& s = state();
  if (s.files.empty()) {
    // A file answer queued just behind the front action counts too (file, then press Browse).
    return false;
  }
  path = s.files.front().first;
  cancel = s.files.front().second;
  s.files.pop_front();
  return true;
}

bool driver_active() { return state().used; }

}  // namespace detail

}  // namespace gui
