// winio: reads each format code with its values and adds the element to the window being built.
#include "canvas.hpp"
#include "controls.hpp"
#include "engine.hpp"
#include "gui/app.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QSpacerItem>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace gui {

namespace detail {
// Turns a format string and its values into Qt widgets held by a Window. winio parses the format,
// and Builder walks the pieces in order, taking values from the front through one shared cursor,
// so the order of the take calls in a method is the order in which the caller must pass values. A
// code either creates a widget with a Control that the Window owns, or leaves a pending setting on
// the Window for a later element. The unfinished Window is kept between calls, so several formats
// can build one window before complete_window receives it.
extern Recorder* active_recorder;

namespace {

// Strips blanks and NUL characters from the end, but only blanks from the front. A text of nothing
// but blanks comes back empty, and "  EXIT " becomes "EXIT".
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  std::size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}

// Compares whole words with exact case: "named" does not match "named_l" or "NAMED", so a caller
// that accepts both spellings has to test both.
bool contains_word(const std::vector<std::string>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Leaves the caption's access-key marker to Qt, which uses "&" the same way.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Hands out numbers that do not repeat within the process. The counter starts at 1000 and is
// raised before it is returned, so the first handle is 1001.
int next_control_handle() {
  static int n = 1000;
  return ++n;
}

// Working state of a single winio call. The window and the values are held by reference, so both
// must outlive the Builder; winio keeps all three in its own scope. Whatever has to survive into
// the next winio call, such as open boxes or a pending step, is therefore stored in the Window and
// not here.
struct Builder {
  Window& w;
  const std::vector<Value>& values;
  // Index of the first unread value. It moves forward and is not set back, and winio reports what
  // lies beyond it once the last piece is done.
  std::size_t next = 0;
  // Used for messages; the parsing works on winio's own argument.
  std::string format;

  // Callers carry on after this with a substitute such as 0, null or an empty text, so that one
  // bad value does not cost the rest of the window.
  void problem(const FormatCode& c, const std::string& what) {
    report("winio: " + what + " at " + c.source + " in \"" + format + "\"");
  }

  // Returns null and leaves the cursor alone when the values have run out. A value of the wrong
  // kind is still consumed by the readers below, because they check the kind after this call;
  // otherwise one wrong argument would shift all those that follow. The pointer refers to an
  // element of winio's vector, which does not change while the format is worked through.
  const Value* take(const FormatCode& c, const char* what) {
    if (next >= values.size()) {
      problem(c, std::string("missing value (") + what + ")");
      return nullptr;
    }
    return &values[next++];
  }
  // Looks at the next value without consuming it; null at the end.
  const Value* peek() const { return next < values.size() ? &values[next] : nullptr; }
  // Lets a code with optional values decide by kind whether the next value belongs to it. At the
  // end of the values the answer is false, so an optional value that was left out raises no
  // report.
  bool next_is(std::initializer_list<Value::Kind> kinds) const {
    if (next >= values.size()) return false;
    return std::find(kinds.begin(), kinds.end(), values[next].kind()) != kinds.end();
  }

  // Accepts a constant or a variable. When ref is given it is set for an integer variable and
  // cleared otherwise, so a null ref tells the caller that there is nothing to bind. Reals are
  // rounded with halves away from zero: 2.5 gives 3 and -2.5 gives -3. A missing or unsuitable
  // value gives 0.
  int take_int(const FormatCode& c, const char* what, int** ref = nullptr) {
    const Value* v = take(c, what);
    if (ref) *ref = nullptr;
    if (!v) return 0;
    switch (v->kind()) {
    case Value::Kind::Int: return v->as_int();
    case Value::Kind::IntRef:
      if (ref) *ref = v->int_ref();
      return v->as_int();
    case Value::Kind::Real:
    case Value::Kind::RealRef: return static_cast<int>(std::lround(v->as_real()));
    default: problem(c, std::string("value is not an integer (") + what + ")"); return 0;
    }
  }
  // For codes that write to the variable or watch it: a constant is reported and gives null, as a
  // missing value does, so callers have to cope with null.
  int* take_int_ref(const FormatCode& c, const char* what) {
    int* ref = nullptr;
    const Value* v = take(c, what);
    if (v && v->kind() == Value::Kind::IntRef)
      ref = v->int_ref();
    else if (v)
      problem(c, std::string("value is not an integer variable (") + what + ")");
    return ref;
  }
  // The real counterpart of take_int. Integers are accepted for their value, but an integer
  // variable leaves ref null, so a field or slider that needs a real variable is not tied to an
  // integer one.
  double take_real(const FormatCode& c, const char* what, double** ref = nullptr) {
    const Value* v = take(c, what);
    if (ref) *ref = nullptr;
    if (!v) return 0;
    switch (v->kind()) {
    case Value::Kind::Real:
    case Value::Kind::Int:
    case Value::Kind::IntRef: return v->as_real();
    case Value::Kind::RealRef:
      if (ref) *ref = v->real_ref();
      return v->as_real();
    default: problem(c, std::string("value is not a real (") + what + ")"); return 0;
    }
  }
  // Returns the text itself and sets ref for a TextRef alone. A StringRef yields its contents but
  // leaves ref empty, which is why the "st" code looks at the value before calling this.
  std::string take_text(const FormatCode& c, const char* what, TextRef* ref = nullptr) {
    const Value* v = take(c, what);
    if (ref) *ref = TextRef();
    if (!v) return {};
    if (v->kind() == Value::Kind::Text) return v->as_text();
    if (v->kind() == Value::Kind::StringRef) return *v->string_ref();
    if (v->kind() == Value::Kind::TextRef) {
      if (ref) *ref = v->text_ref();
      return read_text(v->text_ref());
    }
    problem(c, std::string("value is not a text (") + what + ")");
    return {};
  }
  // A span owns nothing. The controls built from it keep looking at the caller's array, so that
  // array must live as long as the window. A wrong or missing value gives an empty span.
  std::span<std::string> take_items(const FormatCode& c) {
    const Value* v = take(c, "items");
    if (v && v->kind() == Value::Kind::TextList) return v->text_list();
    if (v) problem(c, "value is not a list of texts");
    return {};
  }
  // Follows the same rules as take_items, for integers: the selections of a list, or the button
  // states of a toolbar.
  std::span<int> take_flags(const FormatCode& c) {
    const Value* v = take(c, "selections");
    if (v && v->kind() == Value::Kind::IntList) return v->int_list();
    if (v) problem(c, "value is not a list of integers");
    return {};
  }

  // Reads one callback together with the values it needs. A function stands alone; a text names a
  // standard callback, which may take further values and further callbacks by recursion. "+"
  // followed by two plain functions, for example, uses three values. When the value is missing or
  // of the wrong kind the spec is returned as constructed.
  CallbackSpec take_callback(const FormatCode& c) {
    CallbackSpec spec;
    const Value* v = take(c, "callback");
    if (!v) return spec;
    if (v->kind() == Value::Kind::Callback) {
      spec.type = CallbackSpec::Type::Function;
      spec.fn = v->as_callback();
      return spec;
    }
    if (v->kind() != Value::Kind::Text && v->kind() != Value::Kind::TextRef) {
      problem(c, "value is not a callback");
      return spec;
    }
    std::string name = trim(v->kind() == Value::Kind::Text ? v->as_text() : read_text(v->text_ref()));
    // The head selects the callback and the text between the first "[" and the last "]" is its
    // argument: "BEEP[x]" gives "BEEP" and "x". Without a closing bracket the argument runs to the
    // end. Names are compared with exact case, and a blank before the bracket would stay in the
    // head and match nothing.
    std::string head = name.substr(0, name.find('['));
    std::string arg;
    if (auto a = name.find('['); a != std::string::npos) {
      auto b = name.rfind(']');
      arg = name.substr(a + 1, (b == std::string::npos || b < a) ? std::string::npos : b - a - 1);
    }
    if (head == "EXIT") {
      spec.type = CallbackSpec::Type::Exit;
    } else if (head == "+") {
      spec.type = CallbackSpec::Type::Plus;
      // Two separate statements fix the order, so the first callback in the values is the first in
      // the list. Either may itself be "+", which is how longer chains are written.
      spec.next.push_back(take_callback(c));
      spec.next.push_back(take_callback(c));
    } else if (head == "FILE_OPENR" || head == "FILE_OPEN") {
      spec.type = CallbackSpec::Type::FileOpen;
      spec.arg = arg;
      // The file variable comes before the follow-up callback. If it has the wrong kind it has
      // been consumed all the same, so the callback is still read from the right place.
      const Value* f = take(c, "file variable");
      if (f && f->kind() == Value::Kind::TextRef)
        spec.file = f->text_ref();
      else if (f)
        problem(c, "the file of FILE_OPENR is not a text variable");
      spec.next.push_back(take_callback(c));
      // The filters gathered by earlier "ft" codes move to this callback and the window's list is
      // emptied, so they do not reappear on a later file callback. The follow-up callback was read
      // first, so if it is a file callback too, it has already taken them.
      spec.filters = w.file_filters;
      spec.default_filter = w.default_filter;
      w.file_filters.clear();
      w.default_filter = -1;
    } else if (head == "HELP_CONTENTS") {
      spec.type = CallbackSpec::Type::Help;
      spec.arg = take_text(c, "help file");
    } else if (head == "PREVIOUS_TEXT") {
      spec.type = CallbackSpec::Type::PreviousText;
    } else if (head == "PRINTER_OPEN1" || head == "PRINTER_OPEN") {
      spec.type = CallbackSpec::Type::PrinterOpen;
      spec.printer_handle = take_int(c, "printer handle");
      spec.next.push_back(take_callback(c));
    } else if (head == "BEEP") {
      spec.type = CallbackSpec::Type::Beep;
      spec.arg = arg;
    } else {
      // An unknown name consumes just its own value. The whole trimmed text, brackets included, is
      // kept in arg.
      spec.type = CallbackSpec::Type::Unknown;
      spec.arg = name;
      problem(c, "unknown standard callback '" + name + "'");
    }
    return spec;
  }
  // Tells whether an optional callback follows. Text variables do not count here, although
  // take_callback accepts them where a callback is required.
  bool next_is_callback() const { return next_is({Value::Kind::Callback, Value::Kind::Text}); }

  // ------------------------------------------------------------------------------------------ helpers

  int chars(const FormatCode& c, int fallback) const { return c.width.value_or(fallback); }

  void set_help(Control& ctl, const std::string& help) { ctl.help = help; }

  template <class C>
  C* keep(std::unique_ptr<C> ctl) {
    // Taken before the move empties ctl. The window owns the control from here on, and the
    // returned pointer is good for as long as the window keeps it. Controls are appended in
    // creation order, which gang relies on when it searches from the back.
    C* raw = ctl.get();
    w.controls.push_back(std::move(ctl));
    return raw;
  }

  // Handles the text between codes. Blanks alone become a fixed gap as wide as they would be in
  // the current font, not a label. An empty text takes that path too, with width 0, so
  // text.front() further down is reached only when there is a first character.
  void literal(const std::string& text) {
    if (text.find_first_not_of(' ') == std::string::npos) {
      QFontMetrics fm(w.style.font);
      int width = fm.horizontalAdvance(QString(static_cast<int>(text.size()), ' '));
      // A spacer is no widget, so it goes to the layout without place(). That is why the used
      // shift is cleared by hand, while a pending pivot or focus request stays for the next
      // widget.
      w.box().layout->add_element(new QSpacerItem(width, 1, QSizePolicy::Fixed, QSizePolicy::Fixed), w.pending_shift,
                                  false);
      w.pending_shift = 0;
      return;
    }
    auto* label = new QLabel(qs(text));
    label->setTextFormat(Qt::PlainText);
    w.apply_style(label, false, false);
    // Punctuation that closes the text before it (", which is missing.") follows it without a gap.
    if (std::string_view(",.;:!?)").find(text.front()) != std::string_view::npos) w.pending_join = true;
    // The join flag has to be set before this call, since place() hands it to the layout and then
    // clears it.
    w.place(label);
    auto ctl = std::make_unique<StaticControl>(w, label);
    ctl->widget = label;
    ctl->caption = text;
    keep(std::move(ctl));
  }

  // Builds an input field tied to a caller's variable. The values are read first and in a fixed
  // order (variable, grey variable, callback, help text), even if the variable proves unusable.
  // Only then is a field without a variable dropped, so that the next code finds the cursor where
  // it should be.
  void field(const FormatCode& c) {
    Control::Kind kind = c.name == "rd"   ? Control::Kind::IntField
                         : c.name == "rf" ? Control::Kind::RealField
                                          : Control::Kind::TextField;
    auto* edit = new QLineEdit;
    auto ctl = std::make_unique<FieldControl>(w, kind, edit);
    FieldControl& f = *ctl;
    if (kind == Control::Kind::IntField) {
      int* ref = nullptr;
      take_int(c, "integer variable", &ref);
      if (!ref) problem(c, "the field's value is not an integer variable");
      f.int_var = ref;
    } else if (kind == Control::Kind::RealField) {
      double* ref = nullptr;
      take_real(c, "real variable", &ref);
      if (!ref) problem(c, "the field's value is not a real variable");
      f.real_var = ref;
    } else {
      TextRef ref;
      take_text(c, "text variable", &ref);
      if (!ref.data()) problem(c, "the field's value is not a text variable");
      f.text_var = ref;
    }
    if (c.tilde) f.grey = take_int_ref(c, "grey variable");
    if (c.caret) f.cb = take_callback(c);
    if (c.question && c.at) set_help(f, take_text(c, "help text"));
    if ((kind == Control::Kind::IntField && !f.int_var) || (kind == Control::Kind::RealField && !f.real_var) ||
        (kind == Control::Kind::TextField && !f.text_var.data())) {
      // The edit has no parent yet, so nobody else would delete it. The pending step and limits
      // are dropped with it, or they would land on the next field of the window.
      delete edit;
      w.pending_step.reset();
      w.pending_limits.reset();
      return;
    }
    f.read_only = c.grave;
    f.step = w.pending_step;
    f.limits = w.pending_limits;
    w.pending_step.reset();
    w.pending_limits.reset();
    // The size of the variable is the most it can hold, so typing stops there: a variable of 8
    // characters accepts 8.
    if (kind == Control::Kind::TextField) edit->setMaxLength(static_cast<int>(f.text_var.size()));
    edit->setReadOnly(f.read_only);
    edit->setFrame(w.style.data_border);
    if (kind != Control::Kind::TextField) edit->setAlignment(Qt::AlignLeft);
    w.apply_style(edit, true, false);
    // Measured after apply_style, because the width depends on the font. Ten characters are the
    // default when the format gives no width.
    edit->setFixedWidth(field_width(edit, chars(c, 10)));
    f.widget = edit;
    f.caption = std::string(c.name);
    QWidget* shown = edit;
    // With a nonzero step the edit is wrapped in a box with arrows, and it is the wrapper that
    // goes into the layout. f.widget still refers to the edit itself. A read-only field gets no
    // arrows.
    if (f.step && !f.read_only && *f.step != 0) shown = spin_box(f, edit);
    w.place(shown);
    f.bind(f.int_var);
    f.bind(f.real_var);
    f.bind(f.text_var.data());
    f.bind(f.grey);
    f.refresh();
    keep(std::move(ctl));
  }

  // A field with a spin step gets two arrow buttons; the arrow keys and the wheel step it as well.
  QWidget* spin_box(FieldControl& f, QLineEdit* edit) {
    // This box becomes the parent of the edit and the arrows, so placing or deleting it takes the
    // whole group along.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(edit);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->setContentsMargins(0, 0, 0, 0);
    auto* up = new QToolButton;
    auto* down = new QToolButton;
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    // Each arrow gets half the height of the edit, so the pair is about as tall as the field: a
    // height of 25 gives h = 12 and buttons of 16 by 12 pixels.
    int h = edit->sizeHint().height() / 2;
    for (auto* b : {up, down}) {
      b->setFixedSize(h + 4, h);
      b->setAutoRepeat(true);
      // Without this a click on an arrow would take the keyboard focus away from the field being
      // stepped.
      b->setFocusPolicy(Qt::NoFocus);
      arrows->addWidget(b);
    }
    // Attaching the inner layout is what gives the two buttons their parent; up to here they have
    // none.
    row->addLayout(arrows);
    FieldControl* fp = &f;
    // With box as the context object, Qt drops these connections when the box is destroyed. The
    // control behind fp passes to the window at the end of field().
    QObject::connect(up, &QToolButton::clicked, box, [fp] { fp->step_by(1); });
    QObject::connect(down, &QToolButton::clicked, box, [fp] { fp->step_by(-1); });
    // The filter is a child of the edit and is deleted with it.
    edit->installEventFilter(new SpinKeys(edit, fp));
    return box;
  }

  // Watches the events of a stepped field. Returning true for the up and down keys and the wheel
  // keeps the line edit from handling them as well; other events pass through untouched.
  struct SpinKeys : QObject {
    SpinKeys(QObject* parent, FieldControl* f) : QObject(parent), f(f) {}
    FieldControl* f;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Up) return f->step_by(1), true;
        if (k->key() == Qt::Key_Down) return f->step_by(-1), true;
      } else if (e->type() == QEvent::Wheel) {
        auto* wh = static_cast<QWheelEvent*>(e);
        // One event is one step, however far the wheel was turned: deltas of 120 and 240 both step
        // by 1.
        f->step_by(wh->angleDelta().y() > 0 ? 1 : -1);
        return true;
      }
      return false;
    }
  };

  void button(const FormatCode& c) {
    std::string text = c.option(0);
    auto* b = new QPushButton(qs(text));
    // In a dialog, Qt would let a focused push button become the default one by itself. With this
    // off, the button marked by the grave form is the one that Enter presses.
    b->setAutoDefault(false);
    if (c.grave) b->setDefault(true);
    w.apply_style(b, false, true);
    QFontMetrics fm(b->font());
    // The width asked for is a minimum, not a limit: 10 characters of 7 pixels give 82, but a
    // caption whose size hint is 95 makes the button 95 wide.
    int width = chars(c, 0) * fm.averageCharWidth() + 12;
    b->setMinimumWidth(std::max(width, b->sizeHint().width()));
    // Buttons are numbered from 1 in the order of their codes, across all winio calls that build
    // the window. The number is taken before this button joins w.buttons, hence the + 1.
    auto ctl = std::make_unique<ButtonControl>(w, b, static_cast<int>(w.buttons.size()) + 1);
    ctl->widget = b;
    ctl->caption = text;
    if (c.tilde) ctl->grey = take_int_ref(c, "grey variable");
    if (c.caret) ctl->cb = take_callback(c);
    if (c.question && c.at) set_help(*ctl, take_text(c, "help text"));
    ctl->bind(ctl->grey);
    ctl->refresh();
    w.place(b);
    // A plain pointer beside the owning one, stored while ctl still holds the control; after the
    // move below ctl.get() would give null.
    w.buttons.push_back(ctl.get());
    keep(std::move(ctl));
  }

  // Builds a check box for the grave form and a radio button otherwise, both tied to an integer
  // variable. A toggle made here acts alone until a later "ga" code joins it to others.
  void toggle(const FormatCode& c) {
    std::string text = c.option(0);
    int* var = take_int_ref(c, "toggle variable");
    QAbstractButton* b = c.grave ? static_cast<QAbstractButton*>(new QCheckBox(qs(text)))
                                 : static_cast<QAbstractButton*>(new QRadioButton(qs(text)));
    // Qt makes radio buttons with the same parent switch each other off. That would tie together
    // toggles that merely share a box, so exclusion is left to the gangs.
    if (auto* r = qobject_cast<QRadioButton*>(b)) r->setAutoExclusive(false);
    // The control is given a valid address even when the variable was missing or wrong, which has
    // been reported by then. The bind below still receives the null var, and gang does not match a
    // null variable.
    static int dummy_var = 0;
    auto ctl = std::make_unique<ToggleControl>(w, b, var ? var : &dummy_var, c.grave);
    ctl->widget = b;
    ctl->caption = text;
    if (c.tilde) ctl->grey = take_int_ref(c, "grey variable");
    if (c.caret) ctl->cb = take_callback(c);
    if (c.question && c.at) set_help(*ctl, take_text(c, "help text"));
    w.apply_style(b, false, false);
    ctl->bind(var);
    ctl->bind(ctl->grey);
    ctl->refresh();
    w.place(b);
    keep(std::move(ctl));
  }

  // Joins toggles that exist already, found by the variables they are tied to, so this code must
  // follow the toggles it names. The width gives the number of variables. They are read in one go
  // before the search, so a variable without a toggle costs one report and leaves the cursor
  // right.
  void gang(const FormatCode& c) {
    int n = chars(c, 0);
    std::vector<int*> vars;
    for (int i = 0; i < n; ++i) vars.push_back(take_int_ref(c, "gang variable"));
    std::vector<ToggleControl*> members;
    for (int* v : vars) {
      ToggleControl* found = nullptr;
      // Searching from the newest control back means that when two toggles share a variable, the
      // one made last joins the gang.
      for (auto it = w.controls.rbegin(); it != w.controls.rend() && !found; ++it)
        if (auto* t = dynamic_cast<ToggleControl*>(it->get()); t && t->var == v && v) found = t;
      if (found)
        members.push_back(found);
      else
        problem(c, "no check box or radio button is bound to a variable of the gang");
    }
    // Each member receives the full list, itself included. Joining a toggle to a second gang
    // replaces its first list.
    for (auto* m : members) m->gang = members;
  }

  // Builds a single-choice list or drop-down for "ls" and a multiple-choice list for "ms". The
  // values come as star width, star height, items, count, selection, callback, and the calls below
  // have to keep that order.
  void list(const FormatCode& c) {
    int width = c.star_width ? take_int(c, "width") : chars(c, 20);
    int height = c.star_height ? take_int(c, "height") : c.height.value_or(5);
    ItemSource src;
    src.items = take_items(c);
    // When the count is a variable its address is kept in src, and the list is bound to it further
    // down along with the items. A constant count leaves count_var null.
    src.count = take_int(c, "count", &src.count_var);
    QFontMetrics fm(w.style.font);
    QWidget* widget;
    std::unique_ptr<Control> ctl;
    if (c.name == "ls") {
      int* sel = take_int_ref(c, "selection variable");
      QListWidget* lw = nullptr;
      QComboBox* combo = nullptr;
      if (c.grave) {
        combo = new QComboBox;
        // For a drop-down the height is the number of lines shown when it is open, at least one,
        // not the height of the closed control.
        combo->setMaxVisibleItems(std::max(height, 1));
        widget = combo;
      } else {
        lw = new QListWidget;
        widget = lw;
      }
      auto lc = std::make_unique<ListControl>(w, lw, combo, src, sel);
      lc->bind(sel);
      ctl = std::move(lc);
    } else {
      std::span<int> flags = take_flags(c);
      auto* lw = new QListWidget;
      lw->setSelectionMode(QAbstractItemView::MultiSelection);
      widget = lw;
      auto mc = std::make_unique<MultiListControl>(w, lw, src, flags);
      mc->bind(flags.data());
      ctl = std::move(mc);
    }
    if (c.caret) {
      CallbackSpec cb = take_callback(c);
      // By now ctl is known only as a Control, so the casts find out which of the two kinds was
      // made; just one of them succeeds.
      if (auto* lc = dynamic_cast<ListControl*>(ctl.get())) lc->cb = cb;
      if (auto* mc = dynamic_cast<MultiListControl*>(ctl.get())) mc->cb = cb;
    }
    w.apply_style(widget, true, false);
    // Row height follows the font the widget has after styling, plus a gap of 2 pixels. With a
    // line spacing of 16, five lines give 5 * 18 + 6 = 96 pixels.
    int row = QFontMetrics(widget->font()).lineSpacing() + 2;
    if (qobject_cast<QComboBox*>(widget))
      widget->setFixedWidth(width * fm.averageCharWidth() + 30);
    else
      widget->setFixedSize(width * fm.averageCharWidth() + 24, height * row + 6);
    ctl->widget = widget;
    ctl->bind(src.items.data());
    ctl->bind(src.count_var);
    ctl->refresh();
    w.place(widget);
    keep(std::move(ctl));
  }

  // Builds a list with columns. Width and height are pixels here and come from the values, unlike
  // the character counts of list(); a size below 40, including the 0 of a missing value, is raised
  // to 40.
  void list_view(const FormatCode& c) {
    int width = take_int(c, "width");
    int height = take_int(c, "height");
    ItemSource src;
    src.items = take_items(c);
    src.count = take_int(c, "count", &src.count_var);
    std::span<int> flags = take_flags(c);
    // Read to keep the cursor in step, so that the callback is taken from the right place.
    take_int(c, "view");
    auto* tree = new QTreeWidget;
    tree->setRootIsDecorated(false);
    // Several lines can be selected unless the code carries the "single_selection" option.
    tree->setSelectionMode(c.has_option("single_selection") ? QAbstractItemView::SingleSelection
                                                            : QAbstractItemView::ExtendedSelection);
    auto ctl = std::make_unique<ListViewControl>(w, tree, src, flags);
    if (c.caret) ctl->cb = take_callback(c);
    w.apply_style(tree, true, false);
    tree->setFixedSize(std::max(width, 40), std::max(height, 40));
    ctl->widget = tree;
    ctl->bind(src.items.data());
    ctl->bind(src.count_var);
    ctl->bind(flags.data());
    ctl->refresh();
    w.place(tree);
    keep(std::move(ctl));
  }

  // A list whose lines the user can edit in place. It takes the same leading values as list(),
  // followed by a text variable for the current line where list() has its selection.
  void edit_list(const FormatCode& c) {
    int width = c.star_width ? take_int(c, "width") : chars(c, 20);
    int height = c.star_height ? take_int(c, "height") : c.height.value_or(5);
    ItemSource src;
    src.items = take_items(c);
    src.count = take_int(c, "count", &src.count_var);
    TextRef current;
    take_text(c, "current line", &current);
    auto* lw = new QListWidget;
    // Editing starts with a double click, the platform's edit key, or a click on a line that is
    // already selected.
    lw->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::SelectedClicked);
    auto ctl = std::make_unique<EditListControl>(w, lw, src, current);
    if (c.caret) ctl->cb = take_callback(c);
    w.apply_style(lw, true, false);
    QFontMetrics fm(lw->font());
    lw->setFixedSize(width * fm.averageCharWidth() + 24, height * (fm.lineSpacing() + 2) + 6);
    ctl->widget = lw;
    ctl->bind(src.items.data());
    ctl->bind(src.count_var);
    ctl->refresh();
    w.place(lw);
    keep(std::move(ctl));
  }

  // The grave form is a label like the plain one: shown greyed it would read as a control that is off.
  StaticControl* static_text(const std::string& text, int width_chars) {
    auto* label = new QLabel(qs(text));
    label->setTextFormat(Qt::PlainText);
    w.apply_style(label, false, false);
    QFontMetrics fm(label->font());
    // The label grows past the width asked for when its text needs more: 10 characters of 7 pixels
    // ask for 70, but a text 90 pixels wide gets 92. The width is then fixed, so a longer text set
    // later does not widen it.
    int width = std::max(width_chars * fm.averageCharWidth(), fm.horizontalAdvance(qs(text)) + 2);
    label->setFixedWidth(width);
    auto ctl = std::make_unique<StaticControl>(w, label);
    ctl->widget = label;
    ctl->caption = text;
    w.place(label);
    // Callers need the raw pointer because they attach the variable after ownership has passed to
    // the window.
    return keep(std::move(ctl));
  }

  // Opens a container on the box stack; elements that follow go into it until close_box takes it
  // off again. A width and height in the code turn the box into a grid of cells that are filled
  // one after the other.
  void open_box(const FormatCode& c) {
    std::vector<std::string> style = split_options(c.option(0));
    std::string name = c.options.size() > 1 ? c.option(1) : std::string();
    bool named = std::any_of(style.begin(), style.end(),
                             [](const std::string& s) { return s.rfind("named", 0) == 0 || s.rfind("NAMED", 0) == 0; });
    // A grid needs both numbers and more than one cell: 2 by 1 makes one, while 1 by 1 or a width
    // alone gives a plain box.
    bool grid = c.width && c.height && (*c.width > 1 || *c.height > 1);
    QWidget* frame;
    if (named) {
      auto* g = new QGroupBox(qs(name));
      g->setAlignment(contains_word(style, "named_l") || contains_word(style, "NAMED_L") ? Qt::AlignLeft
                                                                                         : Qt::AlignHCenter);
      if (contains_word(style, "invisible")) g->setFlat(true);
      frame = g;
    } else {
      auto* f = new QFrame;
      style_frame(f, style);
      frame = f;
    }
    w.apply_style(frame, false, false);
    bool invisible = contains_word(style, "invisible");
    // The frame must be placed before its box is pushed: place() puts a widget into the innermost
    // open box, which after the push would be the frame itself.
    w.place(frame);
    Container box;
    // The style text is kept because close_box needs it again to give each further cell of a grid
    // the same look.
    box.style = c.option(0);
    if (grid) {
      auto* g = new QGridLayout(frame);
      g->setContentsMargins(invisible ? 0 : 3, invisible ? 0 : 3, invisible ? 0 : 3, invisible ? 0 : 3);
      g->setSpacing(2);
      box.grid = frame;
      box.cols = *c.width;
      box.rows = *c.height;
      box.cell = 0;
      // Creates the first cell and points box.widget and box.layout at it, so that elements go
      // into the cell and not into the outer frame.
      make_cell(box, style);
    } else {
      auto* layout = new FlowLayout(frame);
      int m = invisible ? 0 : 6;
      // A named box gets 2 more pixels at the top, below its title.
      layout->setContentsMargins(m, named ? m + 2 : m, m, m);
      metrics(layout);
      box.widget = frame;
      box.layout = layout;
    }
    w.boxes.push_back(box);
  }

  // The first matching test decides, so the order of the tests is their priority: "invisible"
  // beats all other words. A style with none of these words draws a plain box.
  static void style_frame(QFrame* f, const std::vector<std::string>& style) {
    // A status line ("status,raised" as well) is a thin sunken strip: a raised panel looks like a button
    // that does nothing when clicked.
    if (contains_word(style, "invisible"))
      f->setFrameStyle(QFrame::NoFrame);
    else if (contains_word(style, "status"))
      f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else if (contains_word(style, "raised"))
      f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    else if (contains_word(style, "depressed"))
      f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    else if (contains_word(style, "scored") || contains_word(style, "etched"))
      f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    else if (contains_word(style, "panel") || contains_word(style, "thin_panel"))
      f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
      f->setFrameStyle(QFrame::Box | QFrame::Plain);
  }

  // Moves a grid box on to a new cell. box.grid stays the outer frame, while widget and layout
  // change to the new cell. The caller sets box.cell beforehand.
  void make_cell(Container& box, const std::vector<std::string>& style) {
    auto* cell = new QFrame;
    style_frame(cell, style);
    w.apply_style(cell, false, false);
    auto* layout = new FlowLayout(cell);
    int m = contains_word(style, "invisible") ? 0 : 3;
    layout->setContentsMargins(m, m, m, m);
    metrics(layout);
    // The cast holds because open_box installed a QGridLayout on this frame. A box without a grid
    // must not get here, since its grid pointer is not set.
    auto* g = static_cast<QGridLayout*>(box.grid->layout());
    // Cells fill row by row, counted from 0: with 3 columns, cell 4 goes to row 1, column 1. The
    // lower bound of 1 prevents a division by zero for a width of 0 with a height above 1.
    g->addWidget(cell, box.cell / std::max(box.cols, 1), box.cell % std::max(box.cols, 1));
    box.widget = cell;
    box.layout = layout;
  }

  // In a grid this ends the current cell, and the box itself only after the last one. A 2 by 2 box
  // therefore takes four closing codes: three move on to the next cell and the fourth leaves the
  // box.
  void close_box(const FormatCode& c) {
    // The bottom entry is the window's root container. It must stay, because placing an element
    // needs a box to put it in.
    if (w.boxes.size() <= 1) {
      problem(c, "no box is open");
      return;
    }
    Container& box = w.box();
    if (box.grid && box.cell + 1 < box.cols * box.rows) {
      ++box.cell;
      make_cell(box, split_options(box.style));
      return;
    }
    w.boxes.pop_back();
  }

  // The row height and the height of a blank line are measured once, from a throwaway line edit
  // and the application font, and shared by the layouts made afterwards. The first call needs a
  // QApplication, which is why winio calls ensure_application before it creates a Window.
  static void metrics(FlowLayout* layout) {
    static int row = -1, blank = 0;
    if (row < 0) {
      QLineEdit probe;
      row = probe.sizeHint().height();
      blank = QFontMetrics(QApplication::font()).height();
    }
    layout->set_metrics(row, blank, 4, 4);
  }

  // Takes a colour by name from the options or, without options, by number from the values. An
  // unknown name leaves the current colours as they are.
  void colour(const FormatCode& c, bool text) {
    QColor col;
    bool ok = true;
    if (!c.options.empty())
      col = colour_from_name(c.option(0), &ok);
    else
      col = colour_from_value(take_int(c, "colour"));
    if (!ok) {
      problem(c, "unknown colour '" + c.option(0) + "'");
      return;
    }
    // The text and control colours affect elements created after this code, since apply_style
    // reads them as it styles each widget. The window background goes to the host at once,
    // wherever in the format the code stands.
    if (text) {
      w.style.text_colour = col;
    } else if (c.grave) {
      w.style.control_background = col;
    } else {
      QPalette p = w.host->palette();
      p.setColor(QPalette::Window, col);
      w.host->setPalette(p);
      w.host->setAutoFillBackground(true);
    }
  }

  void menu(const FormatCode& c);
  void toolbar(const FormatCode& c);
  void property_sheet(const FormatCode& c);
  void graphics(const FormatCode& c);
  void accelerator(const FormatCode& c);
  // One format code, by its group.
  bool window_code(const FormatCode& c);
  bool style_code(const FormatCode& c);
  bool layout_code(const FormatCode& c);
  bool field_code(const FormatCode& c);
  bool list_code(const FormatCode& c);
  bool button_code(const FormatCode& c);
  bool picture_code(const FormatCode& c);
  void code(const FormatCode& c);
};

// Splits a menu text "A[B[C]]" into its path of names.
std::vector<std::string> menu_path(const std::string& text) {
  std::vector<std::string> out;
  std::string rest = text;
  while (true) {
    // "File[Open[Recent]]" first stores "File" and keeps "Open[Recent]", then stores "Open" and
    // keeps "Recent", which has no bracket and ends the path. Pairing the first "[" with the last
    // "]" is what keeps the inner names together. Without a closing bracket the rest of the text
    // is used.
    auto open = rest.find('[');
    if (open == std::string::npos) {
      out.push_back(rest);
      break;
    }
    out.push_back(rest.substr(0, open));
    auto close = rest.rfind(']');
    rest = rest.substr(open + 1, close == std::string::npos || close < open ? std::string::npos : close - open - 1);
  }
  return out;
}

// Process-wide table from anchor number to menu. A QPointer turns null when Qt deletes the menu,
// so a number that outlives its window is noticed by the functions that use it. Numbers are not
// given out twice.
std::map<int, QPointer<QMenu>>& anchors() {
  static std::map<int, QPointer<QMenu>> a;
  return a;
}
// Tells which window holds the controls of an anchored menu. These are plain pointers, so the
// Window destructor has to remove its own entries.
std::map<QMenu*, Window*>& anchor_windows() {
  static std::map<QMenu*, Window*> a;
  return a;
}

// Looks a menu up by its shown title, so a second code that begins with "File" adds to the
// existing menu and does not create another. The comparison is exact and includes the "&" marker.
QMenu* find_submenu(QWidget* parent, const QString& title) {
  QList<QAction*> actions = parent->actions();
  for (QAction* a : actions)
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

// Adds one item, creating the menus on its path as needed. A code can spell out the path, as in
// "File[Open]", or start with brackets to continue below the menus of the previous one: "[Save]"
// has level 2 and so lands in File as well.
void Builder::menu(const FormatCode& c) {
  std::string content = c.option(0);
  int level = 1;
  // The length test keeps a lone "[" or "]" from being cut. Each enclosing pair puts the item one
  // level deeper.
  while (content.size() >= 2 && content.front() == '[' && content.back() == ']') {
    content = content.substr(1, content.size() - 2);
    ++level;
  }
  if (!w.menu_bar) {
    w.menu_bar = new QMenuBar(w.host);
    // Keeps the bar inside the window on platforms where Qt would otherwise move it to the
    // desktop's own menu bar.
    w.menu_bar->setNativeMenuBar(false);
    w.host->layout()->setMenuBar(w.menu_bar);
  }
  QWidget* parent = w.menu_bar;
  if (level > 1) {
    // menu_levels[k] holds the menu last used at depth k + 1, so an item at level 2 looks at entry
    // 0. That entry has to exist and must not be null.
    if (static_cast<int>(w.menu_levels.size()) < level - 1 || !w.menu_levels[static_cast<std::size_t>(level - 2)]) {
      // The variables and callbacks of the rejected item are skipped below; left in place, they
      // would be read by the next code.
      problem(c, "menu item below a menu that does not exist");
      while (next_is_callback() || next_is({Value::Kind::IntRef})) ++next;
      return;
    }
    parent = w.menu_levels[static_cast<std::size_t>(level - 2)];
  }
  std::vector<std::string> path = menu_path(content);
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::string name = path[i];
    const int depth = level + static_cast<int>(i);
    // "|," in front of a name asks for a separator before it and ",|" behind it for one after it.
    // They are cut off before the "~" and "#" markers are looked for, so "|,~Exit" is a
    // grey-controlled item below a separator.
    bool sep_before = false, sep_after = false;
    if (name.rfind("|,", 0) == 0) {
      sep_before = true;
      name = name.substr(2);
    }
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, ",|") == 0) {
      sep_after = true;
      name.resize(name.size() - 2);
    }
    bool grey = false, check = false;
    while (!name.empty() && (name.front() == '~' || name.front() == '#')) {
      (name.front() == '~' ? grey : check) = true;
      name.erase(0, 1);
    }
    name = trim(name);
    // A character 20 separates a key hint, shown at the right of the item.
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '\x14', '\t');
    const bool last = i + 1 == path.size();
    // The bar itself gets no separators. The cast is good because parent is either the bar or a
    // QMenu.
    if (sep_before && parent != w.menu_bar) static_cast<QMenu*>(parent)->addSeparator();
    if (last && name == "*") {
      // A dynamic list: the parent menu is the anchor; its number goes to the bound variable.
      int* var = take_int_ref(c, "anchor variable");
      static int next_anchor = 0;
      // Numbers start at 1, so a variable that still holds 0 does not name an anchor.
      int id = ++next_anchor;
      // Directly on the bar there is no QMenu to add to. The number is given out but not entered
      // in the tables, and later calls with it return false.
      if (auto* m = qobject_cast<QMenu*>(parent)) {
        anchors()[id] = m;
        anchor_windows()[m] = &w;
      }
      if (var) *var = id;
      return;
    }
    // The values come grey variable first, then check variable, whichever order "~" and "#" had in
    // the text.
    int* grey_var = grey ? take_int_ref(c, "grey variable") : nullptr;
    int* check_var = check ? take_int_ref(c, "check variable") : nullptr;
    if (!last) {
      QMenu* sub = find_submenu(parent, qs(shown));
      if (!sub) {
        if (auto* bar = qobject_cast<QMenuBar*>(parent))
          sub = bar->addMenu(qs(shown));
        else
          sub = static_cast<QMenu*>(parent)->addMenu(qs(shown));
      }
      // A submenu gets a control of its own only when a variable drives its grey state; otherwise
      // Qt's menu is enough.
      if (grey_var) {
        auto ctl = std::make_unique<MenuItemControl>(w, sub->menuAction());
        ctl->grey = grey_var;
        ctl->bind(grey_var);
        ctl->refresh();
        keep(std::move(ctl));
      }
      // The vector is first made long enough for this depth and, after the assignment, cut back to
      // it. The cut forgets deeper menus of an earlier path, so a bracketed item cannot end up
      // below one of them.
      if (static_cast<int>(w.menu_levels.size()) < depth) w.menu_levels.resize(static_cast<std::size_t>(depth));
      w.menu_levels[static_cast<std::size_t>(depth - 1)] = sub;
      w.menu_levels.resize(static_cast<std::size_t>(depth));
      parent = sub;
      continue;
    }
    QAction* action;
    if (auto* bar = qobject_cast<QMenuBar*>(parent))
      action = bar->addAction(qs(shown));
    else
      action = static_cast<QMenu*>(parent)->addAction(qs(shown));
    if (sep_after && parent != w.menu_bar) static_cast<QMenu*>(parent)->addSeparator();
    auto ctl = std::make_unique<MenuItemControl>(w, action);
    ctl->key = name;
    ctl->caption = name;
    ctl->grey = grey_var;
    ctl->check = check_var;
    if (check_var) action->setCheckable(true);
    if (!grey && !check && next_is({Value::Kind::IntRef})) {
      // A state variable for an item whose text carries no "~" or "#" has nothing to drive.
      problem(c, "state variable of an item without a '~' or '#' marker is not used");
      ++next;
    }
    // The callback is optional. Without one the item is still added, and the value is left for the
    // next code.
    if (next_is_callback()) ctl->cb = take_callback(c);
    ctl->bind(grey_var);
    ctl->bind(check_var);
    ctl->refresh();
    keep(std::move(ctl));
  }
}

// Builds n tool buttons from one code. Pictures and states are read per button or from arrays; a
// callback can belong to one button or to the rest of the bar.
void Builder::toolbar(const FormatCode& c) {
  int n = chars(c, 0);
  std::vector<ToolButtonControl*> made;
  // The pictures and states come button by button, or as one list of names and one of states.
  std::span<std::string> name_list;
  std::span<int> state_list;
  if (next_is({Value::Kind::TextList})) name_list = take_items(c);
  if (next_is({Value::Kind::IntList})) state_list = take_flags(c);
  for (int k = 1; k <= n; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    std::string name;
    int* state = nullptr;
    if (!name_list.empty()) {
      // An array shorter than n leaves the remaining buttons without a name or state, and nothing
      // is read past its end.
      name = i < name_list.size() ? trim(name_list[i]) : std::string();
      // The address lies inside the caller's array, so the button is bound to that very element.
      state = i < state_list.size() ? &state_list[i] : nullptr;
    } else {
      name = take_text(c, "button picture");
      if (next_is({Value::Kind::IntRef})) state = take_int_ref(c, "button state");
    }
    auto* b = new QToolButton;
    // The picture's name stays the button's accessible name, so the driver and tests find it.
    b->setAccessibleName(qs(name));
    QString pic = find_picture(name);
    if (!pic.isEmpty()) {
      b->setIcon(QIcon(pic));
      b->setIconSize(QPixmap(pic).size());
    } else {
      b->setText(qs(name));
    }
    if (c.has_option("flat")) b->setAutoRaise(true);
    // The tip of button k is option k, counted from 0, so option 0 is not used as a tip.
    std::string tip = c.option(static_cast<std::size_t>(k));
    auto ctl = std::make_unique<ToolButtonControl>(w, b, k);
    ctl->widget = b;
    ctl->caption = name;
    ctl->state = state;
    ctl->help = tip;
    // A function right after a button's values belongs to that button. After the last button it is
    // left for the whole bar: with n = 3, the first two can have their own here. Texts are not
    // accepted at this point, because a text would be the picture name of the next button.
    if (name_list.empty() && next_is({Value::Kind::Callback}) && k < n) ctl->cb = take_callback(c);
    ctl->bind(state);
    ctl->refresh();
    w.apply_style(b, false, true);
    w.place(b);
    made.push_back(keep(std::move(ctl)));
  }
  // A final callback goes to the buttons that have none yet; those with their own keep it.
  if (next_is_callback()) {
    CallbackSpec cb = take_callback(c);
    for (auto* m : made)
      if (!m->cb.is_set()) m->cb = cb;
  }
}

// A property sheet whose bound page number (1-based) brings that page to the front when the number is
// redrawn, as a program does to show the page that belongs to a choice made elsewhere in the window.
class SheetControl : public Control {
 public:
  // page may be null, which is the case for a sheet without a page variable. Then nothing is bound
  // and refresh() leaves the pages alone.
  SheetControl(Window& w, QTabWidget* tabs, int* page) : Control(w, Kind::Other), page_(page) {
    widget = tabs;
    if (page_) bind(page_);
  }
  void refresh() override {
    Control::refresh();
    auto* tabs = qobject_cast<QTabWidget*>(widget.data());
    if (!tabs || !page_) return;
    // The variable counts from 1 and Qt from 0. A number outside the sheet leaves the current page
    // in front.
    const int index = *page_ - 1;
    if (index >= 0 && index < tabs->count() && index != tabs->currentIndex()) tabs->setCurrentIndex(index);
  }

 private:
  int* page_;
};

// Assembles a tab sheet from pages built earlier and found by handle. The grave form takes one
// more integer after the n handles: the number of the page shown.
void Builder::property_sheet(const FormatCode& c) {
  int n = chars(c, 0);
  int count = c.grave ? n + 1 : n;
  std::vector<int> handles;
  int* current_page = nullptr;  // the element after the pages of the "`" form: the page shown
  // i reaches n only in the grave form, so the address goes to current_page for that extra value
  // alone. If the value is a constant, current_page stays null.
  for (int i = 0; i < count; ++i) handles.push_back(take_int(c, "page handle", i == n ? &current_page : nullptr));
  CallbackSpec cb;
  if (c.caret) cb = take_callback(c);
  auto* tabs = new QTabWidget;
  w.apply_style(tabs, false, false);
  for (int i = 0; i < n; ++i) {
    std::string caption;
    QWidget* page = take_page(handles[static_cast<std::size_t>(i)], w, &caption);
    if (!page) {
      problem(c, "no property-sheet page with handle " + std::to_string(handles[static_cast<std::size_t>(i)]));
      continue;
    }
    tabs->addTab(page, qs(caption));
    w.pages.push_back(page);
  }
  // Every tab shows in full: no scroll arrows, no tabs cut at the edge of the sheet.
  tabs->tabBar()->setExpanding(false);
  tabs->setUsesScrollButtons(false);
  tabs->setMinimumWidth(tabs->tabBar()->sizeHint().width() + 8);
  // Done before the signal is connected below, so bringing up the first page does not run the
  // callback.
  if (current_page && *current_page >= 1 && *current_page <= tabs->count()) tabs->setCurrentIndex(*current_page - 1);
  // The connection belongs to a widget of this very window. Capturing a shared_ptr would make the
  // window keep itself alive; with a weak one a late signal finds it gone and does nothing.
  std::weak_ptr<Window> weak = w.weak_from_this();
  // Makes the number available before the first change of page. A sheet without pages gives 0,
  // because Qt's index is then -1.
  set_callback_int("SHEET_NO", tabs->currentIndex() + 1);
  QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [weak, cb, current_page](int index) {
    auto win = weak.lock();
    if (!win || win->closed) return;
    // The page the user brought forward stays in front when the window is next redrawn.
    if (current_page) *current_page = index + 1;
    set_callback_int("SHEET_NO", index + 1);
    // Runs after the variable and SHEET_NO have been updated, so the callback already sees the new
    // page.
    if (cb.is_set()) win->invoke(cb, Event{"SHEET_CHANGE", {{"SHEET_NO", index + 1}}, {}});
  });
  auto ctl = std::make_unique<SheetControl>(w, tabs, current_page);
  ctl->caption = "sheet";
  keep(std::move(ctl));
  w.place(tabs);
}

void Builder::graphics(const FormatCode& c) {
  std::vector<std::string> opts = split_options(c.option(0));
  int width = take_int(c, "width");
  int height = take_int(c, "height");
  // This value is present only for "gr" with the "user_surface" option. It has to be consumed
  // here, or the region handle and callback would be read one place too early.
  if (c.name == "gr" && contains_word(opts, "user_surface")) take_int(c, "surface");
  int user_handle = 0;
  int* handle_ref = nullptr;
  if (c.grave) user_handle = take_int(c, "region handle", &handle_ref);
  CallbackSpec cb;
  if (c.caret) cb = take_callback(c);
  // A size of zero or less, as a missing value gives, becomes 1 by 1.
  auto* canvas = new Canvas(QSize(std::max(width, 1), std::max(height, 1)), opts);
  auto ctl = std::make_unique<RegionControl>(w, canvas, user_handle, cb);
  ctl->widget = canvas;
  ctl->caption = c.name;
  w.apply_style(canvas, false, false);
  w.place(canvas);
  keep(std::move(ctl));
}

}  // namespace

// Turns a key name into the sequences that should trigger it; an empty list means the name is
// unknown. Enter gives two, since Qt treats the main key and the keypad key as different. The
// short names are matched without regard to case, and other names, such as "Ctrl+S", go to Qt's
// own parser.
QList<QKeySequence> key_sequences(const std::string& key) {
  QString k = qs(trim(key));
  QString u = k.toUpper();
  if (u == "ESC" || u == "ESCAPE") return {QKeySequence(Qt::Key_Escape)};
  if (u == "ENTER" || u == "RETURN") return {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)};
  if (u == "DEL") return {QKeySequence(Qt::Key_Delete)};
  if (u == "INS") return {QKeySequence(Qt::Key_Insert)};
  if (u == "PGUP") return {QKeySequence(Qt::Key_PageUp)};
  if (u == "PGDN") return {QKeySequence(Qt::Key_PageDown)};
  QKeySequence seq = QKeySequence::fromString(k, QKeySequence::PortableText);
  if (seq.isEmpty()) return {};
  return {seq};
}

namespace {

void Builder::accelerator(const FormatCode& c) {
  std::string key = c.at ? take_text(c, "key") : c.option(0);
  // Read before the key name is checked, so that an unknown key does not leave its callback to the
  // next code.
  CallbackSpec cb = take_callback(c);
  QList<QKeySequence> keys = key_sequences(key);
  if (keys.isEmpty()) {
    problem(c, "unknown key name '" + key + "'");
    return;
  }
  w.accelerators.push_back({key, keys, cb});
  std::weak_ptr<Window> weak = w.weak_from_this();
  for (const QKeySequence& k : keys) {
    auto* sc = new QShortcut(k, w.host);
    // The key works whichever widget of the window has the focus.
    sc->setContext(Qt::WindowShortcut);
    // key and cb are captured by copy because they are locals of this call. A window that is gone
    // or closed ignores the key.
    QObject::connect(sc, &QShortcut::activated, w.host, [weak, cb, key] {
      auto win = weak.lock();
      if (win && !win->closed) win->invoke(cb, Event{"ACCELERATOR", {}, {{"ACCELERATOR_KEY", key}}});
    });
  }
}

// The window attributes: caption, class, callbacks, size, position, help line, menus. False for a code of another
// group.
bool Builder::window_code(const FormatCode& c) {
  const std::string& n = c.name;
  if (n == "sy" || n == "ww") {
    for (auto& o : split_options(c.option(0))) w.properties.push_back(o);
  } else if (n == "ca") {
    if (c.at) {
      TextRef ref;
      std::string caption = take_text(c, "caption", &ref);
      while (!caption.empty() && caption.back() == ' ') caption.pop_back();
      w.caption = caption;
      if (ref.data()) {
        // Only a caption held in a text variable needs a control, because it alone can change
        // later. A fixed caption is simply stored.
        auto ctl = std::make_unique<CaptionControl>(w, ref);
        ctl->bind(ref.data());
        keep(std::move(ctl));
      }
    } else {
      w.caption = c.option(0);
    }
  } else if (n == "nc") {
    w.class_name = trim(c.at ? take_text(c, "class name") : c.option(0));
  } else if (n == "rm") {
    w.message_cb = take_callback(c);
  } else if (n == "sc") {
    CallbackSpec cb = take_callback(c);
    // The first start callback fills start_cb; later ones are queued in start_extra and do not
    // replace it.
    if (!w.start_cb.is_set())
      w.start_cb = cb;
    else
      w.start_extra.push_back(cb);
  } else if (n == "cc") {
    w.close_cb = take_callback(c);
  } else if (n == "hw") {
    w.handle_out = take_int_ref(c, "handle variable");
  } else if (n == "lc") {
    // The number is written at once, while the window is still being built.
    if (int* v = take_int_ref(c, "handle variable")) *v = next_control_handle();
  } else if (n == "sz") {
    int width = take_int(c, "width");
    int height = take_int(c, "height");
    w.size = QSize(width, height);
  } else if (n == "sp") {
    int x = take_int(c, "x");
    int y = take_int(c, "y");
    w.position = QPoint(x, y);
  } else if (n == "ns") {
    // Screen savers are the desktop's business here; the window asks nothing of it.
  } else if (n == "lw") {
    w.mode = 2;
    w.control_var = take_int_ref(c, "control variable");
  } else if (n == "sh") {
    static int dummy = 0;
    int* h = take_int_ref(c, "page handle");
    // Set even when the value was not a variable, so that page_handle is non-null whenever this
    // code was given.
    w.page_handle = h ? h : &dummy;
  } else if (n == "th") {
    w.has_tooltip_code = true;
    w.tooltip_switch = take_int_ref(c, "tool-tip switch");
    // The delay is optional and is recognised by the option or by a plain integer that follows.
    if (c.has_option("delay") || next_is({Value::Kind::Int})) take_int(c, "delay");
    if (w.tooltip_switch) {
      // The control asks its window at the time of the redraw: a page's controls move to their sheet.
      auto ctl = std::make_unique<FunctionControl>(w, nullptr);
      // The control is created without a function because the function needs the control's own
      // address.
      FunctionControl* raw = ctl.get();
      raw->fn = [raw] { apply_tooltips(*raw->window); };
      ctl->bind(w.tooltip_switch);
      keep(std::move(ctl));
    }
  } else if (n == "he") {
    auto* label = new QLabel;
    w.apply_style(label, false, false);
    label->setFixedWidth(chars(c, 20) * QFontMetrics(label->font()).averageCharWidth());
    w.help_line = label;
    w.place(label);
  } else if (n == "ac") {
    accelerator(c);
  } else if (n == "mn") {
    menu(c);
  } else if (n == "bx") {
    double depth = take_real(c, "depth");
    auto* line = new QFrame;
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    // Depth is in tenths of a pixel row of ten: 0.5 gives 5 pixels. Zero, or a missing value,
    // gives the minimum of 2.
    line->setFixedHeight(std::max(2, static_cast<int>(std::lround(depth * 10))));
    line->setMinimumWidth(1);
    // The moves before and after give the line a row to itself. It is added without place(), so
    // its parent is set by hand, and a pending shift, pivot or focus request waits for the next
    // element.
    w.move(FlowLayout::Move::FormFeed);
    line->setParent(w.box().widget);
    w.box().layout->add_element(new QWidgetItem(line), 0, false, true);
    w.move(FlowLayout::Move::FormFeed);
  } else {
    return false;
  }
  return true;
}

// Fonts and colours. False for a code of another group.
bool Builder::style_code(const FormatCode& c) {
  const std::string& n = c.name;
  if (n == "fn") {
    w.style.font.setFamily(font_family(c.option(0)));
  } else if (n == "fd" || n == "sf") {
    QFont f = QApplication::font();
    // Returns to the application font as a whole, so an earlier family, size, bold or italic is
    // gone too.
    w.style.font = f;
  } else if (n == "ts") {
    double factor = take_real(c, "text size");
    QFont base = QApplication::font();
    // The factor applies to the application font and not to the current one, so repeated codes do
    // not multiply: 1.5 on a base of 10 points gives 15, however often it is used. Zero or less is
    // ignored.
    if (factor > 0) w.style.font.setPointSizeF(base.pointSizeF() * factor);
  } else if (n == "bf") {
    // The grave form switches bold off again, as it does for italic below.
    w.style.font.setBold(!c.grave);
  } else if (n == "it") {
    w.style.font.setItalic(!c.grave);
  } else if (n == "bg") {
    colour(c, false);
  } else if (n == "tc") {
    colour(c, true);
  } else if (n == "bc") {
    w.style.button_colour = colour_from_value(take_int(c, "colour"));
  } else if (n == "co") {
    for (auto& o : split_options(c.option(0))) {
      if (o == "no_data_border")
        w.style.data_border = false;
      else if (o == "data_border")
        w.style.data_border = true;
    }
  } else {
    return false;
  }
  return true;
}

// Layout: line and tab moves, shifts, pivot and focus. False for a code of another group.
bool Builder::layout_code(const FormatCode& c) {
  const std::string& n = c.name;
  if (n == "nl") {
    // A width of 0 or none still gives one new line.
    for (int i = 0; i < std::max(1, c.width.value_or(1)); ++i) w.move(FlowLayout::Move::NewLine);
  } else if (n == "ff") {
    w.move(FlowLayout::Move::FormFeed);
  } else if (n == "ta") {
    w.move(FlowLayout::Move::Tab);
  } else if (n == "cn") {
    w.move(FlowLayout::Move::Centre);
  } else if (n == "rj") {
    w.move(FlowLayout::Move::RightJustify);
  } else if (n == "dy") {
    double dy = take_real(c, "vertical shift");
    // Shifts add up until an element or a gap uses them. Half a line in a font 18 pixels high adds
    // 9 pixels.
    w.pending_shift += static_cast<int>(std::lround(dy * QFontMetrics(w.style.font).height()));
  } else if (n == "pv") {
    w.pending_pivot = true;
  } else if (n == "if") {
    w.pending_focus = true;
  } else if (n == "gp") {
    int* x = take_int_ref(c, "x");
    int* y = take_int_ref(c, "y");
    // The request waits for the next widget, and place() pairs the two. It must therefore stand
    // before the element it asks about.
    w.position_requests.push_back({x, y});
  } else {
    return false;
  }
  return true;
}

// Fields, static texts, equations, sliders and progress bars. False for a code of another group.
bool Builder::field_code(const FormatCode& c) {
  const std::string& n = c.name;
  if (n == "rd" || n == "rf" || n == "rs") {
    field(c);
  } else if (n == "dd") {
    // The step waits for the next field, so this code must come before it. "df" writes to the same
    // place, and the later of the two counts.
    w.pending_step = take_int(c, "step");
  } else if (n == "df") {
    w.pending_step = take_real(c, "step");
  } else if (n == "il") {
    double a = take_int(c, "lower limit"), b = take_int(c, "upper limit");
    // The limits may come in either order: 10 and 1 are stored as 1 and 10.
    w.pending_limits = std::make_pair(std::min(a, b), std::max(a, b));
  } else if (n == "fl") {
    double a = take_real(c, "lower limit"), b = take_real(c, "upper limit");
    w.pending_limits = std::make_pair(std::min(a, b), std::max(a, b));
  } else if (n == "st") {
    TextRef ref;
    const Value* next = peek();
    // Must be fetched before take_text, which moves the cursor on and returns just the contents of
    // a string variable, not its address.
    std::string* sref = next ? next->string_ref() : nullptr;
    std::string text = take_text(c, "text", &ref);
    StaticControl* s = static_text(ref.data() ? read_text(ref) : text, chars(c, 0));
    s->text_var = ref;
    s->string_var = sref;
    if (ref.data()) s->bind(ref.data());
    if (sref) s->bind(sref);
  } else if (n == "wd") {
    int* ref = nullptr;
    int v = take_int(c, "value", &ref);
    StaticControl* s = static_text(std::to_string(v), chars(c, 0));
    if (ref) {
      auto* label = s->label;
      // The label shows a copy of the number, so a second control rewrites it from the variable on
      // a redraw. The lambda holds plain pointers to the label and the variable, and both have to
      // live as long as this control.
      auto f = std::make_unique<FunctionControl>(w, [label, ref] { label->setText(QString::number(*ref)); });
      f->bind(ref);
      keep(std::move(f));
    }
  } else if (n == "wf") {
    double* ref = nullptr;
    double v = take_real(c, "value", &ref);
    StaticControl* s = static_text(format_real(v).toStdString(), chars(c, 0));
    if (ref) {
      auto* label = s->label;
      auto f = std::make_unique<FunctionControl>(w, [label, ref] { label->setText(format_real(*ref)); });
      f->bind(ref);
      keep(std::move(f));
    }
  } else if (n == "eq") {
    TextRef ref;
    std::string text = c.at ? take_text(c, "equation", &ref) : c.option(0);
    int width = take_int(c, "width");
    int height = take_int(c, "height");
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    w.apply_style(label, false, false);
    // The size is applied only when both numbers are positive; otherwise the label sizes itself to
    // its contents.
    if (width > 0 && height > 0) label->setFixedSize(width, height);
    auto ctl = std::make_unique<StaticControl>(w, label);
    ctl->widget = label;
    ctl->equation = true;
    ctl->caption = text;
    // A fixed text is set here; the text of a variable is left to refresh() below.
    if (!ref.data()) label->setText(qs(text));
    ctl->text_var = ref;
    ctl->bind(ref.data());
    ctl->refresh();
    w.place(label);
    keep(std::move(ctl));
  } else if (n == "sl") {
    double* var = nullptr;
    take_real(c, "slider variable", &var);
    double a = take_real(c, "lower limit"), b = take_real(c, "upper limit");
    auto* s = new QSlider(Qt::Horizontal);
    auto ctl = std::make_unique<SliderControl>(w, s, var, std::min(a, b), std::max(a, b));
    if (c.caret) ctl->cb = take_callback(c);
    w.apply_style(s, false, false);
    s->setFixedWidth(chars(c, 20) * QFontMetrics(s->font()).averageCharWidth());
    ctl->widget = s;
    ctl->bind(var);
    ctl->refresh();
    w.place(s);
    keep(std::move(ctl));
  } else if (n == "br") {
    double* var = nullptr;
    double v = take_real(c, "fraction", &var);
    QColor col = colour_from_value(take_int(c, "colour"));
    auto* bar = new QProgressBar;
    bar->setTextVisible(c.has_option("percentage"));
    QPalette p = bar->palette();
    p.setColor(QPalette::Highlight, col);
    bar->setPalette(p);
    w.apply_style(bar, false, false);
    bar->setFixedWidth(chars(c, 20) * QFontMetrics(bar->font()).averageCharWidth());
    // v carries the fraction when it was given as a constant, in which case var is null.
    auto ctl = std::make_unique<ProgressControl>(w, bar, var, v);
    ctl->widget = bar;
    ctl->bind(var);
    ctl->refresh();
    w.place(bar);
    keep(std::move(ctl));
  } else if (n == "el") {
    edit_list(c);
  } else {
    return false;
  }
  return true;
}

// Lists and boxes. False for a code of another group.
bool Builder::list_code(const FormatCode& c) {
  const std::string& n = c.name;
  if (n == "ls" || n == "ms") {
    list(c);
  } else if (n == "lv") {
    list_view(c);
  } else if (n == "ob") {
    open_box(c);
  } else if (n == "cb") {
    close_box(c);
  } else {
    return false;
  }
  return true;
}

// Buttons and file filters. False for a code of another group.
bool Builder::button_code(const FormatCode& c) {
  const std::string& n = c.name;
  if (n == "bt" || n == "tt") {
    button(c);
  } else if (n == "rb") {
    toggle(c);
  } else if (n == "ga") {
    gang(c);
  } else if (n == "ft") {
    // Filters collect on the window until a file callback takes them, so they must stand before
    // the button or item that opens the file.
    w.file_filters.push_back({c.option(0), c.option(1)});
    // The index of the filter just added: after the third one it is 2.
    if (c.grave) w.default_filter = static_cast<int>(w.file_filters.size()) - 1;
  } else if (n == "ib") {
    toolbar(c);
  } else {
    return false;
  }
  return true;
}

// Icons and pictures, cursors, timers, graphics, property sheets and text windows. False for a code of another group.
bool Builder::picture_code(const FormatCode& c) {
  const std::string& n = c.name;
  if (n == "si") {
    QStyle::StandardPixmap sp = c.suffix == '!'   ? QStyle::SP_MessageBoxWarning
                                : c.suffix == '?' ? QStyle::SP_MessageBoxQuestion
                                : c.suffix == '#' ? QStyle::SP_MessageBoxCritical
                                                  : QStyle::SP_MessageBoxInformation;
    auto* label = new QLabel;
    // The width counts in units of 16 pixels: the default of 2 gives an icon of 32, and 3 gives
    // 48.
    int size = 16 * std::max(1, c.width.value_or(2));
    label->setPixmap(QApplication::style()->standardIcon(sp).pixmap(size, size));
    w.place(label);
  } else if (n == "bm") {
    CallbackSpec cb;
    if (c.caret) cb = take_callback(c);
    std::string name = c.option(0);
    QString pic = find_picture(name);
    // Without a callback the picture is a plain label. With one it becomes a tool button, so that
    // it can be clicked.
    if (!c.caret) {
      auto* label = new QLabel;
      if (!pic.isEmpty())
        label->setPixmap(QPixmap(pic));
      else {
        label->setText(qs(name));
        problem(c, "no picture file for bitmap '" + name + "'");
      }
      w.place(label);
    } else {
      auto* b = new QToolButton;
      b->setAccessibleName(qs(name));
      if (!pic.isEmpty()) {
        b->setIcon(QIcon(pic));
        b->setIconSize(QPixmap(pic).size());
      } else {
        b->setText(qs(name));
      }
      auto ctl = std::make_unique<ToolButtonControl>(w, b, 1);
      ctl->widget = b;
      ctl->caption = name;
      ctl->cb = cb;
      if (c.question) ctl->help = c.option(1);
      w.apply_style(b, false, true);
      w.place(b);
      keep(std::move(ctl));
    }
  } else if (n == "ic" || n == "mi") {
    QString pic = find_picture(c.option(0));
    if (n == "mi") {
      if (!pic.isEmpty()) w.host->setWindowIcon(QIcon(pic));
    } else {
      auto* label = new QLabel;
      if (!pic.isEmpty())
        label->setPixmap(QIcon(pic).pixmap(32, 32));
      else {
        // The desktop icon keeps the same 32 by 32 space, so the layout does not depend on whether
        // the picture was found.
        label->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(32, 32));
        problem(c, "no picture file for icon '" + c.option(0) + "'");
      }
      w.place(label);
    }
  } else if (n == "cu") {
    int count = std::max(1, c.width.value_or(1));
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(take_int(c, "cursor"));
    // The switch variable is read only when there is more than one cursor to choose from.
    int* which = count > 1 ? take_int_ref(c, "cursor switch") : nullptr;
    auto shape = [](int id) {
      switch (id) {
      case 32513: return Qt::IBeamCursor;
      case 32514: return Qt::WaitCursor;
      case 32515: return Qt::CrossCursor;
      case 32516: return Qt::UpArrowCursor;
      case 32640: return Qt::SizeAllCursor;
      case 32642: return Qt::SizeFDiagCursor;
      case 32643: return Qt::SizeBDiagCursor;
      case 32644: return Qt::SizeHorCursor;
      case 32645: return Qt::SizeVerCursor;
      default: return Qt::ArrowCursor;
      }
    };
    // The lambda may be kept in a control and run again later, so it watches the host through a
    // QPointer and does nothing once the host is gone.
    QPointer<Host> host = w.host;
    auto apply = [host, ids, which, shape] {
      if (!host || ids.empty()) return;
      // The switch counts from 1 and is held within the list: with three cursors, 0 selects the
      // first and 7 the third.
      std::size_t k = which ? static_cast<std::size_t>(std::clamp(*which - 1, 0, static_cast<int>(ids.size()) - 1)) : 0;
      host->setCursor(shape(ids[k]));
    };
    // Sets the cursor now; a control to repeat it is needed only if a switch can change it.
    apply();
    if (which) {
      auto ctl = std::make_unique<FunctionControl>(w, apply);
      ctl->bind(which);
      keep(std::move(ctl));
    }
  } else if (n == "dl") {
    double seconds = take_real(c, "interval");
    CallbackSpec cb = take_callback(c);
    auto* timer = new QTimer(w.host);
    // Seconds become milliseconds, so 0.25 gives 250. At least 1 is used, because Qt fires a timer
    // of 0 as often as the event loop comes round.
    timer->setInterval(std::max(1, static_cast<int>(std::lround(seconds * 1000))));
    std::weak_ptr<Window> weak = w.weak_from_this();
    QObject::connect(timer, &QTimer::timeout, w.host, [weak, cb] {
      auto win = weak.lock();
      // A tick is dropped, not saved up, while the window is not shown, is closed or has a
      // callback running. The timer already runs during construction, and a slow callback is not
      // entered again by its own timer.
      if (win && win->shown && !win->closed && win->callbacks_running == 0) win->invoke(cb, Event{"TIMER", {}, {}});
    });
    timer->start();
  } else if (n == "gr" || n == "og") {
    graphics(c);
  } else if (n == "ps") {
    property_sheet(c);
  } else if (n == "ht") {
    auto* browser = new QTextBrowser;
    w.apply_style(browser, true, false);
    QFontMetrics fm(browser->font());
    browser->setFixedSize(chars(c, 40) * fm.averageCharWidth(), c.height.value_or(10) * fm.lineSpacing());
    QString topic = qs(c.option(0));
    // An option that names an existing file is loaded as a document; otherwise the option is
    // itself the text to show.
    if (QFileInfo(topic).isFile())
      browser->setSource(QUrl::fromLocalFile(topic));
    else
      browser->setPlainText(topic);
    w.hypertext = browser;
    w.place(browser);
  } else if (n == "cw") {
    // These two values are consumed to keep the cursor in step for the next code.
    take_int(c, "first text-window value");
    take_int(c, "second text-window value");
    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setObjectName(qs(c.option(0)));
    w.apply_style(text, true, false);
    QFontMetrics fm(text->font());
    text->setFixedSize(chars(c, 40) * fm.averageCharWidth(), c.height.value_or(10) * fm.lineSpacing());
    w.place(text);
  } else {
    return false;
  }
  return true;
}

// The groups are asked in turn, and the first that knows the name ends the search. A group that
// does not know it returns false before reading a value, so trying the next one is harmless.
void Builder::code(const FormatCode& c) {
  if (window_code(c) || style_code(c) || layout_code(c) || field_code(c) || list_code(c) || button_code(c) ||
      picture_code(c))
    return;
  problem(c, "unknown format code %" + c.name + " (skipped)");
  // A best effort to stay in step: "@" is taken to mean one value and "^" one callback. If the
  // unknown code had further values, the next codes will read those.
  if (c.at) take(c, "value of the unknown code");
  if (c.caret) take_callback(c);
}

}  // namespace

// -------------------------------------------------------------------------------------------- Window

Window::Window() {
  // The host is the outer window and root the area inside its margins. root's layout belongs to
  // the first entry of boxes, so elements have somewhere to go before a box is opened.
  host = new Host(*this);
  auto* outer = new QVBoxLayout(host);
  outer->setContentsMargins(8, 8, 8, 8);
  root = new QWidget;
  outer->addWidget(root);
  auto* layout = new FlowLayout(root);
  Builder::metrics(layout);
  Container c;
  c.widget = root;
  c.layout = layout;
  boxes.push_back(c);
  style.font = QApplication::font();
}

Window::~Window() {
  // The bindings refer to these controls, so they are removed while the controls still exist; the
  // members are destroyed after this body has run.
  for (auto& c : controls) unregister_bindings(c.get());
  // erase returns the following entry, which lets the walk go on after a removal.
  for (auto it = anchor_windows().begin(); it != anchor_windows().end();)
    it = it->second == this ? anchor_windows().erase(it) : std::next(it);
  // While the host is being destroyed (it runs this destructor) it is no longer a Host: leave it alone.
  if (!host_deleting && host) delete host.data();
}

// Puts a widget into the innermost open box and uses up the pending settings left by earlier
// codes. Clearing them at the end is what limits a shift, pivot, join or focus code to one
// element. Size and style should be set before the call, because a pivot reads the size.
void Window::place(QWidget* widget) {
  Container& c = box();
  widget->setParent(c.widget);
  QSize natural;
  if (pending_pivot) {
    // The element after a pivot grows with the window from the size its format gave it.
    natural = widget->minimumSize() == widget->maximumSize() ? widget->minimumSize() : widget->sizeHint();
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    widget->setMinimumSize(natural);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  c.layout->add_element(new QWidgetItem(widget), pending_shift, pending_pivot, false, natural, pending_join);
  // The first element that asked for the focus gets it; later requests are cleared without effect.
  if (pending_focus && !focus_widget) focus_widget = widget;
  // The widget is only noted here, since its position is not final while elements are still being
  // added.
  for (auto& r : position_requests) positions.push_back({widget, r});
  position_requests.clear();
  pending_shift = 0;
  pending_pivot = false;
  pending_focus = false;
  pending_join = false;
}

void Window::move(FlowLayout::Move m) { box().layout->add_move(m); }

// Gives a widget the style in force at this moment, so later style codes do not reach it. The
// flags choose the colours: input fields take the control background, and buttons take the button
// colour in its place.
void Window::apply_style(QWidget* w, bool input, bool button) {
  w->setFont(style.font);
  QPalette p = w->palette();
  bool changed = false;
  if (style.text_colour) {
    // Active and inactive only: a greyed control keeps the style's greyed text, and shows that it is greyed.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(group, role, *style.text_colour);
    changed = true;
  }
  if (style.control_background && !button) {
    if (input) p.setColor(QPalette::Base, *style.control_background);
    changed = true;
  }
  if (style.button_colour && button) {
    p.setColor(QPalette::Button, *style.button_colour);
    changed = true;
  }
  // Widgets without a colour of their own keep the palette they have.
  if (changed) w->setPalette(p);
}

}  // namespace detail

// ------------------------------------------------------------------------------------------ winio

int winio(std::string_view format, std::vector<Value> values) {
  using namespace detail;
  // While a recorder is active the call goes to it and nothing is built here; not even the
  // application is started.
  if (active_recorder) return active_recorder->record(format, std::move(values));
  ensure_application();
  ParsedFormat parsed = parse_format(format);
  for (const auto& p : parsed.problems) report("winio: " + p + " in \"" + std::string(format) + "\"");
  // A reference to the shared slot: assigning to it is what lets the next winio call find the same
  // window.
  std::shared_ptr<Window>& current = building();
  if (!current) current = std::make_shared<Window>();
  // A second owner, so that the window survives when the slot is cleared below.
  std::shared_ptr<Window> w = current;
  Builder b{*w, values, 0, std::string(format)};
  while (!b.format.empty() && b.format.back() == ' ') b.format.pop_back();
  for (const auto& piece : parsed.pieces) {
    if (piece.is_code)
      b.code(piece.code);
    else
      b.literal(piece.text);
  }
  if (b.next < values.size())
    report("winio: " + std::to_string(values.size() - b.next) + " value(s) left over after \"" + b.format + "\"");
  // A format that is to be continued leaves the window in the slot, open boxes and pending
  // settings included, and returns 0.
  if (parsed.continues) return 0;
  // Cleared before the window is completed, so that a winio call made meanwhile starts a window of
  // its own and does not add to this one.
  building() = nullptr;
  return complete_window(std::move(w));
}

bool add_dynamic_menu_item(int anchor, std::string_view text, Callback cb) {
  // The short form adds an enabled item without a check mark.
  return add_dynamic_menu_item(anchor, text, std::move(cb), true, false);
}

bool add_dynamic_menu_item(int anchor, std::string_view text, Callback cb, bool enabled, bool checked) {
  using namespace detail;
  auto it = anchors().find(anchor);
  // False for an unknown number and for a menu that Qt has deleted since.
  if (it == anchors().end() || !it->second) return false;
  QMenu* menu = it->second;
  auto wit = anchor_windows().find(menu);
  if (wit == anchor_windows().end()) return false;
  Window& w = *wit->second;
  std::string key(text);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  QAction* action = menu->addAction(QString::fromStdString(key));
  action->setEnabled(enabled);
  if (checked) {
    // Qt ignores setChecked on an action that is not checkable, so this has to come first. Items
    // without a check mark stay plain.
    action->setCheckable(true);
    action->setChecked(true);
  }
  auto ctl = std::make_unique<MenuItemControl>(w, action);
  ctl->key = key;
  ctl->caption = key;
  ctl->cb.type = CallbackSpec::Type::Function;
  ctl->cb.fn = std::move(cb);
  // The window owns the new control like those built from a format, and remove_dynamic_menu_item
  // looks for it in this list.
  w.controls.push_back(std::move(ctl));
  return true;
}

// Removes one item per call, the first in the menu that is not a separator, and returns false when
// there is none or the anchor is no longer valid.
bool remove_dynamic_menu_item(int anchor) {
  using namespace detail;
  auto it = anchors().find(anchor);
  if (it == anchors().end() || !it->second) return false;
  QMenu* menu = it->second;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    auto wit = anchor_windows().find(menu);
    if (wit != anchor_windows().end()) {
      auto& controls = wit->second->controls;
      for (auto c = controls.begin(); c != controls.end(); ++c)
        if (auto* m = dynamic_cast<MenuItemControl*>(c->get()); m && m->action == a) {
          // The bindings refer to the control, so they go before erase destroys it. The loop has
          // to stop there, because erase invalidates its iterator.
          unregister_bindings(m);
          controls.erase(c);
          break;
        }
    }
    menu->removeAction(a);
    // Deletion waits for the event loop, since this may be called from the item's own callback
    // while Qt is still delivering that action's signal.
    a->deleteLater();
    return true;
  }
  return false;
}

}  // namespace gui
