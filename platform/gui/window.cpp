// Showing, running and closing windows; callbacks and the standard callbacks; bound-variable redraws.
#include "controls.hpp"
#include "engine.hpp"
#include "gui/app.hpp"
#include "gui/messaging.hpp"
#include "gui/printer.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <unordered_map>

namespace gui {

namespace detail {

namespace {

// Filled by report and emptied by take_format_messages; until that is called the messages pile up.
std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}

// Maps a variable's address to the controls that show it; several controls may share one address.
// The pointers do not own, so a control has to be unregistered before it is destroyed.
std::unordered_multimap<const void*, Control*>& bindings() {
  static std::unordered_multimap<const void*, Control*> b;
  return b;
}

// Closed windows that still have a host widget waiting for deletion. The entry keeps the Window
// alive until the host's destroyed signal, since the host holds a plain pointer to it.
std::vector<std::shared_ptr<Window>>& graveyard() {
  static std::vector<std::shared_ptr<Window>> g;
  return g;
}

// Windows whose complete_window call is still in its event loop, innermost last. A closed window
// stays here until that loop has returned, which is what unwinding_modal looks for.
std::vector<Window*>& modal_stack() {
  static std::vector<Window*> s;
  return s;
}

// Windows whose callbacks are running, innermost last; complete_window picks the parent of a new
// window from it.
std::vector<Window*>& callback_stack() {
  static std::vector<Window*> s;
  return s;
}

// Values that callbacks read by name. The transparent comparison lets find take a string_view
// without building a string.
struct NamedState {
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, int, std::less<>> ints;
};
NamedState& named() {
  static NamedState s;
  return s;
}

// A finished page waiting for take_page. It holds the page's window, and so its controls, alive in
// the meantime.
struct Page {
  std::shared_ptr<Window> window;
  QWidget* root;
  std::string caption;
};
std::map<int, Page>& pages() {
  static std::map<int, Page> p;
  return p;
}

std::string& file_dialog_folder() {
  static std::string f;
  return f;
}

// Set only while the callback that follows a printer choice runs; it points at a local variable of
// run_callback.
QPrinter* g_printer = nullptr;
int g_printer_handle = 0;

bool has(const std::vector<std::string>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Shows a control's help text in the window's help line while the pointer is over it.
class HelpHover : public QObject {
 public:
  HelpHover(QObject* parent, QLabel* line, QString text) : QObject(parent), line_(line), text_(std::move(text)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // The QPointer turns null when the label is deleted, so a control that outlives the help line
    // does no harm here.
    if (!line_) return false;
    if (e->type() == QEvent::Enter)
      line_->setText(text_);
    else if (e->type() == QEvent::Leave)
      line_->clear();
    // False lets the event go on to the control, which still needs its own enter and leave
    // handling.
    return false;
  }

 private:
  QPointer<QLabel> line_;
  QString text_;
};

}  // namespace

// Keeps the message for take_format_messages and writes it to the error stream at once.
void report(const std::string& message) {
  messages().push_back(message);
  std::cerr << message << '\n';
}

// The window now being put together, or null. invoke sets it aside while a callback runs.
std::shared_ptr<Window>& building() {
  static std::shared_ptr<Window> w;
  return w;
}

// Shared owners of the windows on show: complete_window adds to the list and close_with removes.
// Closing changes it, so loops that may close a window go over a copy.
std::vector<std::shared_ptr<Window>>& open_windows() {
  static std::vector<std::shared_ptr<Window>> w;
  return w;
}

// Moves a wanted position below the first other visible window that has a menu bar. A position
// already below or to the right of that window is kept, and so is every position when there is no
// such window.
QPoint clear_of_main_window(QPoint wanted, const QWidget* self, QSize size) {
  for (const auto& w : open_windows()) {
    if (!w->menu_bar || w->closed || !w->host || w->host == self || !w->host->isVisible()) continue;
    const QRect main = w->host->frameGeometry();
    if (wanted.y() > main.bottom() || wanted.x() > main.right()) return wanted;
    int y = main.bottom() + 1;
    // A window too tall for the room below goes as low as the screen allows, over the main window's
    // lower part rather than off the screen; never over its menu bar.
    if (const QScreen* screen = w->host->screen(); screen && size.height() > 0) {
      // The highest top edge that still fits: with the available area ending at 767 and a height
      // of 600, 767 + 1 - 600 = 168.
      const int lowest = screen->availableGeometry().bottom() + 1 - size.height();
      // Lower edge of the menu bar measured from the top of the frame. The difference in height
      // between frame and host adds the title bar: a bar ending at 24 in a frame 30 taller gives
      // 54.
      const int menus =
          w->menu_bar->mapTo(w->host, QPoint(0, w->menu_bar->height())).y() + (main.height() - w->host->height());
      // With y = 300, lowest = 168, the main window at 0, menus = 54 and a wanted y of 40, the
      // result is 168. Taking the largest keeps it from rising above the wanted y or the menus.
      if (y > lowest) y = std::max({lowest, main.top() + menus, wanted.y()});
    }
    wanted.setY(y);
    return wanted;
  }
  return wanted;
}

// Closed windows are passed over, because they stay on the stack until their loops return.
Window* innermost_modal() {
  auto& s = modal_stack();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if (!(*it)->closed) return *it;
  return nullptr;
}

int next_window_seq() {
  static int n = 0;
  return ++n;
}

// A closed window on top of the stack means its loop was told to quit but complete_window has not
// yet taken it off.
const Window* unwinding_modal() {
  auto& s = modal_stack();
  return !s.empty() && s.back()->closed ? s.back() : nullptr;
}

bool modal_unwinding() { return unwinding_modal() != nullptr; }

// The address must stand in control->addresses too, since unregister_bindings finds the entries
// through that list.
void register_binding(const void* address, Control* control) { bindings().emplace(address, control); }

void unregister_bindings(Control* control) {
  for (const void* a : control->addresses) {
    auto range = bindings().equal_range(a);
    // Erases only this control's entries, as others may show the same variable; erase hands back
    // the next valid iterator.
    for (auto it = range.first; it != range.second;) it = it->second == control ? bindings().erase(it) : std::next(it);
  }
  control->addresses.clear();
}

// The reason goes under both spellings of its name. Other names keep their values from earlier
// events unless this event sets them again.
void set_event(const Event& e) {
  auto& s = named();
  s.texts["CALLBACK_REASON"] = e.reason;
  s.texts["CALL_BACK_REASON"] = e.reason;
  for (const auto& [k, v] : e.ints) s.ints[k] = v;
  for (const auto& [k, v] : e.texts) s.texts[k] = v;
}

// ------------------------------------------------------------------------------------ host widget

Host::Host(Window& w) : window(&w) {}

void Host::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps Qt from hiding the window itself; close_box decides, and a close
  // callback may leave it open.
  e->ignore();
  if (window && !window->closed) window->close_box();
}

void Host::keyPressEvent(QKeyEvent* e) {
  // Escape does not close a window by itself; a window that wants it binds it as an accelerator.
  if (e->key() == Qt::Key_Escape) {
    e->ignore();
    return;
  }
  QDialog::keyPressEvent(e);
}

void Host::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  keep_on_screen(this, false);
}

// A window whose contents grow after it showed (a longer text, a list filled) keeps its place only while it
// still lies whole on the screen.
void Host::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  keep_on_screen(this, false);
}

// ------------------------------------------------------------------------------------ callbacks

namespace {

// Builds Qt's filter string: the pair "Text" and "*.txt;*.dat" becomes "Text (*.txt *.dat)",
// joined to the next by ";;". The default filter counts from 0. Without filters the string is
// empty and no "All files" entry is added.
QString filter_text(const CallbackSpec& cb, QString* selected) {
  QStringList parts;
  for (std::size_t i = 0; i < cb.filters.size(); ++i) {
    QString name = QString::fromStdString(cb.filters[i].first);
    QString pattern = QString::fromStdString(cb.filters[i].second);
    pattern.replace(';', ' ');
    QString f = name + " (" + pattern + ")";
    parts << f;
    if (static_cast<int>(i) == cb.default_filter) *selected = f;
  }
  if (!parts.isEmpty()) parts << "All files (*)";
  return parts.join(";;");
}

}  // namespace

// Runs one callback specification and answers what invoke acts on: 0 closes the window, 1 redraws,
// and other values do neither. Chained callbacks run through recursion. Exceptions are reported
// here and count as 2, so they do not unwind through Qt's event loop, and a failure in the first
// half of a chain still lets the second half run.
int run_callback(Window& w, const CallbackSpec& cb) {
  try {
    switch (cb.type) {
    case CallbackSpec::Type::None: return 2;
    case CallbackSpec::Type::Function: return cb.fn ? cb.fn() : 2;
    case CallbackSpec::Type::Exit: return 0;
    case CallbackSpec::Type::Plus: {
      int a = cb.next.size() > 0 ? run_callback(w, cb.next[0]) : 2;
      // The first half may have closed the window, and the second must not run on a closed one.
      if (w.closed) return a;
      int b = cb.next.size() > 1 ? run_callback(w, cb.next[1]) : 2;
      // Closing outranks redrawing: 1 and 0 give 0, 1 and 2 give 1, and otherwise the second
      // answer stands.
      if (a == 0 || b == 0) return 0;
      return (a == 1 || b == 1) ? 1 : b;
    }
    case CallbackSpec::Type::FileOpen: {
      std::string path;
      bool cancel = false;
      if (!driver_file_answer(path, cancel)) {
        // Under an active driver nobody would answer a real dialog, so a missing file counts as a
        // cancel instead of blocking.
        if (driver_active()) {
          report("driver: a file dialog opened with no file queued for it; taken as cancelled");
          cancel = true;
        } else {
          QString selected;
          QString filters = filter_text(cb, &selected);
          QString title = QString::fromStdString(cb.arg.empty() ? std::string("Open") : cb.arg);
          before_waiting_on(w.host, title.toStdString());
          // Lies on top of the own_work mark that invoke set, so while the dialog is open the
          // thread counts as waiting for the user.
          const ScopedActivity waiting(Activity::user_wait);
          QString chosen = QFileDialog::getOpenFileName(w.host, title, QString::fromStdString(file_dialog_folder()),
                                                        filters, selected.isEmpty() ? nullptr : &selected);
          cancel = chosen.isEmpty();
          path = chosen.toStdString();
        }
      }
      // Cancelling leaves the file variable as it was and runs nothing.
      if (cancel) return 2;
      if (cb.file.data()) {
        // The variable is written and its controls refreshed before the next callback starts, so
        // that callback already finds the new path.
        write_text(cb.file, path);
        window_update(cb.file.data());
      }
      return cb.next.empty() ? 2 : run_callback(w, cb.next[0]);
    }
    case CallbackSpec::Type::Help: {
      std::string file = cb.arg;
      while (!file.empty() && file.back() == ' ') file.pop_back();
      if (!file.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file)));
      return 2;
    }
    case CallbackSpec::Type::PreviousText:
      if (w.hypertext) w.hypertext->backward();
      return 2;
    case CallbackSpec::Type::PrinterOpen: {
      QPrinter printer(QPrinter::HighResolution);
      if (!choose_printer(printer, w.host)) return 2;
      // The previous printer is saved because such callbacks can nest. The inner run_callback
      // turns exceptions into an answer, so the two restoring lines below are reached and no
      // pointer to this local printer remains.
      QPrinter* saved = std::exchange(g_printer, &printer);
      int saved_handle = std::exchange(g_printer_handle, cb.printer_handle);
      int r = cb.next.empty() ? 2 : run_callback(w, cb.next[0]);
      g_printer = saved;
      g_printer_handle = saved_handle;
      return r;
    }
    case CallbackSpec::Type::Beep: QApplication::beep(); return 2;
    case CallbackSpec::Type::Unknown:
      report("winio: standard callback '" + cb.arg + "' is not known; nothing done");
      return 2;
    }
  } catch (const std::exception& e) {
    report(std::string("window callback failed: ") + e.what());
  } catch (...) {
    report("window callback failed");
  }
  return 2;
}

// Runs a callback for this window and acts on its answer. The event's values are stored first, so
// the callback can read them by name. Answer 0 closes with closing_code and 1 redraws every open
// window, not just this one. A closed window runs nothing and answers 2.
int Window::invoke(const CallbackSpec& cb, const Event& event, int closing_code) {
  if (closed) return 2;
  // The callback may close this window and drop the other owners; this one keeps the members used
  // below valid.
  auto keep = shared_from_this();
  set_event(event);
  callback_stack().push_back(this);
  // A window under construction when the callback starts (a yield in the middle of a build) is
  // put aside, so that windows the callback builds start afresh, and taken up again afterwards.
  auto saved = std::exchange(building(), nullptr);
  ++callbacks_running;
  int r = 0;
  {
    // The mark ends with this block, before any closing or redrawing that the answer asks for.
    const ScopedActivity working(Activity::own_work);
    r = run_callback(*this, cb);
  }
  --callbacks_running;
  if (building()) report("winio: a callback left a window half built; it is dropped");
  building() = saved;
  callback_stack().pop_back();
  // The callback closed the window itself, so its result is already set and must not be replaced.
  if (closed) return r;
  if (r == 0)
    close_with(closing_code);
  else if (r == 1)
    redraw_all();
  return r;
}

// With a close callback the window goes only if that answers 0; any other answer keeps it open.
// Without one it closes with result 0.
void Window::close_box() {
  if (closed) return;
  if (close_cb.is_set()) {
    invoke(close_cb, Event{"CLOSE", {}, {}}, 0);
    return;
  }
  close_with(0);
}

// Closes the window once: child windows first, then listening, bindings and the control variable,
// then the host and the event loop. A repeated call returns at once.
void Window::close_with(int code) {
  if (closed) return;
  // Leaving open_windows may drop the last other owner while this method still works on its
  // members.
  auto self = shared_from_this();
  // Windows opened over this one go first.
  std::vector<std::shared_ptr<Window>> children;
  for (auto& o : open_windows())
    if (o->parent_window == this) children.push_back(o);
  for (auto& c : children) c->close_with(0);

  // Set before the steps below, because window_update can refresh other controls and lead back
  // here; the test at the top then ends that call.
  closed = true;
  result = code;
  if (shown && !class_name.empty()) stop_listening(class_name);
  auto& open = open_windows();
  open.erase(std::remove(open.begin(), open.end(), self), open.end());
  // The bindings hold plain pointers to these controls, so they go before the window can be
  // destroyed.
  for (auto& c : controls) unregister_bindings(c.get());
  if (control_var) {
    *control_var = 0;
    window_update(control_var);
  }
  if (host) {
    // The host outlives this call, so the window is parked until the destroyed signal finds it by
    // its plain address. Capturing a shared pointer in the handler is not needed, as the list is
    // the owner.
    graveyard().push_back(self);
    Window* raw = this;
    QObject::connect(host, &QObject::destroyed, [raw] {
      auto& g = graveyard();
      auto it = std::find_if(g.begin(), g.end(), [raw](const auto& p) { return p.get() == raw; });
      if (it != g.end()) {
        auto keep = std::move(*it);  // destroyed after it has left the list
        g.erase(it);
      }
    });
    host->hide();
    host_deleting = true;
    // Deletion waits for the event loop, because the close may come from an event of this host or
    // of a control inside it.
    host->deleteLater();
  }
  // Lets exec in complete_window return, which then hands back the result stored above.
  if (loop) loop->quit();
  driver_windows_changed();
}

bool Window::tooltips_on() const { return has_tooltip_code && tooltip_switch && *tooltip_switch != 0; }

void refresh_controls_of(Window& w) {
  for (auto& c : w.controls) c->refresh();
  apply_tooltips(w);
}

// Tool buttons show their help as a tooltip whatever the switch says; other controls follow it,
// and an empty string removes a tooltip set before.
void apply_tooltips(Window& w) {
  bool tips = w.tooltips_on();
  for (auto& c : w.controls) {
    if (!c->widget || c->help.empty()) continue;
    bool always = dynamic_cast<ToolButtonControl*>(c.get()) != nullptr;
    c->widget->setToolTip(tips || always ? QString::fromStdString(c->help) : QString());
    // This runs at each refresh, so the property marks a widget that has its filter; otherwise
    // filters would pile up. The filter is the widget's child and is deleted with it.
    if (w.help_line && !c->widget->property("orvex_help").toBool()) {
      c->widget->installEventFilter(new HelpHover(c->widget, w.help_line, QString::fromStdString(c->help)));
      c->widget->setProperty("orvex_help", true);
    }
  }
}

void Window::refresh_all() { refresh_controls_of(*this); }

// ------------------------------------------------------------------------------------ completion

QWidget* take_page(int handle, Window& into, std::string* caption) {
  // Hands a finished page over once: the entry is removed, so a second call with the same handle
  // gives null. The root comes back without a parent, because complete_window detached it.
  auto it = pages().find(handle);
  if (it == pages().end()) return nullptr;
  Page page = std::move(it->second);
  pages().erase(it);
  if (caption) *caption = page.caption;
  // The page's controls now belong to the sheet's window: their callbacks close and redraw it.
  for (auto& c : page.window->controls) {
    c->window = &into;
    into.controls.push_back(std::move(c));
  }
  // The moved entries are empty now and must not be left for anyone who walks the page's list.
  page.window->controls.clear();
  if (!into.has_tooltip_code && page.window->has_tooltip_code) {
    into.has_tooltip_code = true;
    into.tooltip_switch = page.window->tooltip_switch;
  }
  return page.root;
}

// Turns a built window into a page, a modeless window or a modal one. A page is only stored for
// take_page. The others get flags, parent, size and position before they are shown, so they do not
// jump on screen. Mode 2 returns 0 at once; the other modes wait in a local event loop and return
// the window's result.
int complete_window(std::shared_ptr<Window> w) {
  while (w->boxes.size() > 1) {
    report("winio: a box was left open; it ends with its window");
    w->boxes.pop_back();
  }
  if (w->page_handle) {
    static int next_page = 0;
    // Page handles start at 1, so 0 never names a page.
    int id = ++next_page;
    w->root->setParent(nullptr);
    *w->page_handle = id;
    pages()[id] = Page{w, w->root, w->caption};
    return 0;
  }

  Host* h = w->host;
  const auto& props = w->properties;
  auto* top = static_cast<FlowLayout*>(w->root->layout());
  const bool pivot = top->has_pivot();
  // A window is fixed when nothing in it can stretch and no size was asked for, or when the
  // property says so. It then gets no maximize button, and its layout holds it at its size hint.
  const bool fixed = (!pivot && !w->size) || has(props, "fixed_size");
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint;
  if (!fixed) flags |= Qt::WindowMaximizeButtonHint;
  if (has(props, "no_sysmenu")) flags &= ~(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (has(props, "no_maxbox") || has(props, "no_maxminbox")) flags &= ~Qt::WindowMaximizeButtonHint;
  if (has(props, "no_minbox") || has(props, "no_maxminbox")) flags &= ~Qt::WindowMinimizeButtonHint;
  if (has(props, "topmost")) flags |= Qt::WindowStaysOnTopHint;

  Window* parent = nullptr;
  if (w->mode != 2) {
    // The parent is the innermost shown window whose callback is running, and failing that the
    // innermost modal one. Windows of mode 2 get none, so they are not closed along with another
    // window.
    for (auto it = callback_stack().rbegin(); it != callback_stack().rend() && !parent; ++it)
      if (!(*it)->closed && (*it)->shown) parent = *it;
    if (!parent) parent = innermost_modal();
  }
  if (parent && parent->host) {
    // The flags go in with the parent, because setParent without them would make the host an
    // embedded child instead of a window.
    h->setParent(parent->host, flags);
    h->setWindowModality(Qt::WindowModal);
    w->parent_window = parent;
  } else {
    h->setWindowFlags(flags);
  }
  h->setWindowTitle(QString::fromStdString(w->caption));
  if (fixed) h->layout()->setSizeConstraint(QLayout::SetFixedSize);
  fit_to_screen(*w, fixed);
  // A requested size smaller than the contents need is raised to the minimum, in width and height
  // separately.
  if (w->size) h->resize(w->size->expandedTo(h->minimumSizeHint()));
  if (w->position) {
    // The host has not been shown yet, so the asked size or the size hint stands in for its real
    // one.
    const QSize size = w->size ? *w->size : h->sizeHint();
    h->move(on_screen(screen_of(*w), clear_of_main_window(*w->position, h, size), size));
  }

  static int next_handle = 0;
  // Handles start at 1 and are not used again; window_widget finds the host by them.
  w->handle = ++next_handle;
  if (w->handle_out) *w->handle_out = w->handle;
  if (w->mode == 2 && w->control_var) {
    auto ctl = std::make_unique<ControlVarControl>(*w, w->control_var);
    // Binding the control variable lets window_update on its address reach this window.
    ctl->bind(w->control_var);
    w->controls.push_back(std::move(ctl));
  }
  refresh_controls_of(*w);

  open_windows().push_back(w);
  w->shown = true;
  // A window with a class name receives messages from other programs while it is open.
  if (!w->class_name.empty()) listen_for_messages(w->class_name);
  w->seq = next_window_seq();
  // Tells the program that the window is open; close_with puts it back to 0.
  if (w->mode == 2 && w->control_var) *w->control_var = 1;
  print_headless_window(h, w->caption, has(props, "invisible"));
  if (!has(props, "invisible")) {
    if (has(props, "maximise") || has(props, "maximize") || has(props, "maximised"))
      h->showMaximized();
    else if (has(props, "minimise") || has(props, "minimize"))
      h->showMinimized();
    else
      h->show();
  }
  // Forces the layout now, as the positions read below would otherwise be those from before it
  // placed the widgets.
  h->layout()->activate();
  for (auto& [widget, xy] : w->positions) {
    QPoint p = widget->mapTo(h, QPoint(0, 0));
    if (xy.first) *xy.first = p.x();
    if (xy.second) *xy.second = p.y();
  }
  if (w->focus_widget) w->focus_widget->setFocus();

  // The timer holds no ownership, so a window closed before the start callbacks run can go. With
  // the host as context, the call is dropped if the host is deleted first.
  std::weak_ptr<Window> weak = w;
  if (w->start_cb.is_set() || !w->start_extra.empty()) {
    QTimer::singleShot(0, h, [weak] {
      auto win = weak.lock();
      if (!win || win->closed) return;
      if (win->start_cb.is_set()) win->invoke(win->start_cb, Event{"START", {}, {}});
      // Each start callback may close the window, so the state is tested again before the next.
      for (const auto& cb : win->start_extra)
        if (!win->closed) win->invoke(cb, Event{"START", {}, {}});
    });
  }
  driver_windows_changed();

  if (w->mode == 2) return 0;
  before_waiting_on(h, w->caption);
  QEventLoop loop;
  w->loop = &loop;
  modal_stack().push_back(w.get());
  // A window closed before this point had no loop to quit, and exec would then wait with nothing
  // to end it.
  if (!w->closed) {
    const ScopedActivity waiting(Activity::user_wait, h);
    loop.exec(QEventLoop::DialogExec);
  }
  auto& s = modal_stack();
  // Removed by value, not popped, so the right entry goes whatever else stands on the stack.
  s.erase(std::remove(s.begin(), s.end(), w.get()), s.end());
  w->loop = nullptr;
  return w->result;
}

// ------------------------------------------------------------------------------------ names

QString font_family(const std::string& name) {
  QString n = QString::fromStdString(name).trimmed();
  static const QStringList installed = QFontDatabase::families();
  if (installed.contains(n)) return n;
  static const std::map<QString, QStringList> aliases = {
      {"MS Sans Serif", {"DejaVu Sans", "Liberation Sans"}},
      {"Microsoft Sans Serif", {"DejaVu Sans", "Liberation Sans"}},
      {"Arial", {"Liberation Sans", "DejaVu Sans"}},
      {"Helvetica", {"Liberation Sans", "DejaVu Sans"}},
      {"Tahoma", {"DejaVu Sans", "Liberation Sans"}},
      {"Verdana", {"DejaVu Sans", "Liberation Sans"}},
      {"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}},
      {"Courier", {"Liberation Mono", "DejaVu Sans Mono"}},
      {"Lucida Console", {"DejaVu Sans Mono", "Liberation Mono"}},
      {"Fixedsys", {"DejaVu Sans Mono", "Liberation Mono"}},
      {"Terminal", {"DejaVu Sans Mono", "Liberation Mono"}},
      {"Times New Roman", {"Liberation Serif", "DejaVu Serif"}},
      {"Times", {"Liberation Serif", "DejaVu Serif"}},
  };
  auto it = aliases.find(n);
  if (it != aliases.end())
    for (const QString& f : it->second)
      if (installed.contains(f)) return f;
  return n;
}

QColor colour_from_name(const std::string& name, bool* ok) {
  QString n = QString::fromStdString(name).trimmed().toLower();
  const QPalette p = QApplication::palette();
  if (ok) *ok = true;
  if (n == "btnface" || n == "button_face") return p.color(QPalette::Button);
  if (n == "btntext" || n == "button_text") return p.color(QPalette::ButtonText);
  if (n == "window") return p.color(QPalette::Base);
  if (n == "windowtext" || n == "window_text") return p.color(QPalette::Text);
  // The fixed colours must come before Qt's own names, which differ: Qt's "gray" is 128 in each
  // part and its "green" is (0, 128, 0).
  if (n == "grey" || n == "gray") return QColor(192, 192, 192);
  if (n == "dark_grey" || n == "dark_gray") return QColor(128, 128, 128);
  if (n == "light_grey" || n == "light_gray") return QColor(224, 224, 224);
  if (n == "green") return QColor(0, 255, 0);
  if (n == "dark_green") return QColor(0, 128, 0);
  QString compact = n;
  // Qt's names have no underscores, so "light_blue" is looked up as "lightblue".
  compact.remove('_');
  QColor c(compact);
  if (!c.isValid() && ok) *ok = false;
  return c;
}

// Red sits in the lowest byte: 255 is red and 0xFF0000 is blue. Bits above the third byte are
// ignored.
QColor colour_from_value(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

}  // namespace detail

// -------------------------------------------------------------------------------------- public

void window_update(const void* address) {
  using namespace detail;
  if (!address) return;
  // The matches are copied first, because a refresh can add or erase bindings and make the
  // iterators invalid.
  std::vector<Control*> found;
  auto range = bindings().equal_range(address);
  for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
  for (Control* c : found) {
    // A refresh can close a window (its control variable went to 0), which unbinds its controls.
    bool still = false;
    // Only the pointer is compared here; the control is not touched until it is found still bound,
    // since it may have been destroyed.
    auto r2 = bindings().equal_range(address);
    for (auto it = r2.first; it != r2.second; ++it) still = still || it->second == c;
    if (still && !c->window->closed) c->refresh();
  }
}

void redraw_all() {
  using namespace detail;
  // The copy keeps each window alive and the loop valid when a refresh closes one.
  auto windows = open_windows();
  for (auto& w : windows)
    if (!w->closed) w->refresh_all();
}

std::string callback_string(std::string_view name) {
  // An unknown name gives an empty string, the same as a name set to empty.
  auto& t = detail::named().texts;
  auto it = t.find(name);
  return it == t.end() ? std::string() : it->second;
}

int callback_int(std::string_view name) {
  auto& t = detail::named().ints;
  auto it = t.find(name);
  return it == t.end() ? 0 : it->second;
}

void set_callback_string(std::string_view name, std::string_view value) {
  detail::named().texts[std::string(name)] = std::string(value);
}

void set_callback_int(std::string_view name, int value) { detail::named().ints[std::string(name)] = value; }

// Gives the text to the first open window whose class name matches, and to no other. Trailing
// blanks do not count, so "MAIN  " matches "MAIN". A window without a message callback still
// counts as reached: the text is stored under MESSAGE_TEXT for callback_string.
bool deliver_message(std::string_view class_name, std::string_view text) {
  using namespace detail;
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  // Works on a copy, because the callback may open or close windows.
  for (auto& w : std::vector<std::shared_ptr<Window>>(open_windows())) {
    if (w->closed || trim(w->class_name) != trim(class_name)) continue;
    if (w->message_cb.is_set())
      w->invoke(w->message_cb, Event{"MESSAGE", {}, {{"MESSAGE_TEXT", std::string(text)}}});
    else
      set_callback_string("MESSAGE_TEXT", text);
    return true;
  }
  return false;
}

void set_file_dialog_folder(std::string_view folder) { detail::file_dialog_folder() = std::string(folder); }

// Moves the messages out and leaves an empty list, so each one is handed over once.
std::vector<std::string> take_format_messages() { return std::exchange(detail::messages(), {}); }

int open_window_count() { return static_cast<int>(detail::open_windows().size()); }

QWidget* window_widget(int handle) {
  for (auto& w : detail::open_windows())
    if (!w->closed && w->handle == handle) return w->host;
  return nullptr;
}

QPrinter* active_printer() { return detail::g_printer; }

// A file queued with the driver makes the printer write a PDF there without a dialog. An active
// driver with nothing queued counts as a cancel; otherwise the print dialog sets up the caller's
// printer. False means cancelled.
bool choose_printer(QPrinter& printer, QWidget* parent) {
  ensure_application();
  std::string path;
  bool cancel = false;
  if (detail::driver_file_answer(path, cancel)) {
    if (cancel) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    return true;
  }
  if (detail::driver_active()) {
    detail::report("driver: a print dialog opened with no output file queued for it; taken as cancelled");
    return false;
  }
  QPrintDialog dialog(&printer, parent);
  before_waiting_on(&dialog, "Print");
  const ScopedActivity waiting(Activity::user_wait, &dialog);
  return dialog.exec() == QDialog::Accepted;
}
int active_printer_handle() { return detail::g_printer_handle; }

std::string font_name(int index) {
  ensure_application();
  // The index counts from 0 in the sorted list. An empty answer marks an index outside it, so a
  // caller can count up until it gets one.
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseSensitive);
  if (index < 0 || index >= families.size()) return {};
  return families[index].toStdString();
}

namespace {
std::string& stored_command_line() {
  static std::string s;
  return s;
}
}  // namespace

std::string command_line() {
  std::string& s = stored_command_line();
  if (!s.empty()) return s;
  // Without set_command_line the kernel's record of the arguments serves.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!all.empty() && all.back() == '\0') all.pop_back();
  // The kernel ends each argument with a zero byte; these become blanks, so an argument that holds
  // blanks can no longer be told from several.
  std::replace(all.begin(), all.end(), '\0', ' ');
  return all;
}

void set_command_line(int argc, char** argv) {
  std::string s;
  for (int i = 0; i < argc; ++i) {
    if (i) s += ' ';
    s += argv[i];
  }
  // With no arguments the stored text is empty, and command_line falls back on the kernel's
  // record.
  stored_command_line() = s;
}

// Returns the chosen folder, or an empty string on cancel. As with files, the driver's answer
// comes first, and an active driver without one counts as a cancel.
std::string browse_for_folder(std::string_view title) {
  ensure_application();
  std::string path;
  bool cancel = false;
  if (detail::driver_file_answer(path, cancel)) return cancel ? std::string() : path;
  if (detail::driver_active()) {
    detail::report("driver: a folder dialog opened with no folder queued for it; taken as cancelled");
    return {};
  }
  before_waiting_on(nullptr, title);
  const ScopedActivity waiting(Activity::user_wait);
  QString dir = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(std::string(title)),
                                                  QString::fromStdString(detail::file_dialog_folder()));
  return dir.toStdString();
}

}  // namespace gui
