/*
 * Ties Qt widgets to variables of the program, so that each side follows the other. A control's
 * refresh() copies the bound variables into the widget, mostly with the widget's signals blocked
 * so that this does not look like a user's action. A signal handler goes the other way: it writes
 * the variable first and then runs the callback through window->invoke, so the callback reads the
 * new value. The user_ methods, step_by and the click methods perform a user's action from code
 * along the same path. A callback may close the window, which is why window->closed is tested
 * before acting and again between two callbacks.
 */
#include "controls.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace gui::detail {

// Fills a buffer of fixed length, padded with blanks. When the text is too long, text[n] is the
// first byte left out, and n moves back while that byte continues a character. "abé" is four
// bytes; in a buffer of three, text[3] is the second byte of é, so n becomes 2 and the buffer
// holds "ab" and a blank.
void write_text(TextRef buffer, std::string_view text) {
  std::size_t n = std::min(text.size(), buffer.size());
  // Never cut a UTF-8 sequence in two: drop a partial character at the end.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::copy_n(text.data(), n, buffer.data());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), ' ');
}

// Trailing blanks and nulls count as padding, so blanks that end a text do not survive write_text
// followed by read_text. Leading blanks stay.
std::string read_text(TextRef buffer) {
  std::size_t n = buffer.size();
  while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\0')) --n;
  return std::string(buffer.data(), n);
}

// The folder decides before the extension: all endings are tried in one folder before the next is
// looked at, and ORVEX_BITMAPS, taken whole as one folder, comes first. The empty ending lets a
// name carry its own extension. An empty result means no picture was found.
QString find_picture(const std::string& name) {
  QStringList folders;
  if (const char* env = std::getenv("ORVEX_BITMAPS")) folders << QString::fromLocal8Bit(env);
  folders << QApplication::applicationDirPath() + "/../data/bitmaps" << QApplication::applicationDirPath() + "/bitmaps";
  for (const QString& folder : folders)
    for (const char* ext : {".png", ".bmp", ".xpm", ".ico", ".PNG", ".BMP", ".ICO", ""}) {
      QFileInfo fi(folder + "/" + QString::fromStdString(name) + ext);
      if (fi.isFile()) return fi.absoluteFilePath();
    }
  return {};
}

QString format_real(double v) { return QString::fromStdString(real_field_text(v)); }

namespace {
// Frame, text margins and the cursor's room inside a line edit.
int field_padding(const QLineEdit* edit) {
  const QMargins text = edit->textMargins();
  const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
  return 2 * frame + text.left() + text.right() + 6;
}
}  // namespace

int field_width(const QLineEdit* edit, int chars) {
  const QFontMetrics fm(edit->font());
  // The average character can be narrower than a digit, so the wider of the two is taken to make
  // numbers fit.
  const int unit = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')));
  return chars * unit + field_padding(edit);
}

// Widens the field to its text, up to the width of most_chars characters, and never narrows it.
// setFixedWidth sets the minimum width too, so the comparison is with the widest size reached so
// far.
void fit_field(QLineEdit* edit, int most_chars) {
  const int needed = std::min(QFontMetrics(edit->font()).horizontalAdvance(edit->text()) + field_padding(edit),
                              field_width(edit, most_chars));
  if (needed > edit->minimumWidth()) edit->setFixedWidth(needed);
}

namespace {
// Widens a list so that its longest item shows without a horizontal scroll bar.
void fit_list(QListWidget* list, const QStringList& items) {
  const QFontMetrics fm(list->font());
  int widest = 0;
  for (const QString& t : items) widest = std::max(widest, fm.horizontalAdvance(t));
  const int bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  // Room for the vertical scroll bar is reserved even when none shows, because the horizontal bar
  // is switched off below and could not reveal hidden text.
  const int needed = widest + 2 * list->frameWidth() + bar + 12;
  if (needed > list->minimumWidth()) list->setFixedWidth(needed);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void fit_combo(QComboBox* combo, const QStringList& items) {
  const QFontMetrics fm(combo->font());
  int widest = 0;
  for (const QString& t : items) widest = std::max(widest, fm.horizontalAdvance(t));
  const int arrow = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
  const int needed = widest + arrow + 24;
  if (needed > combo->minimumWidth()) combo->setFixedWidth(needed);
}
}  // namespace

// Without a grey variable the widget keeps the enabled state it was given; with one, 0 disables
// it.
void Control::apply_grey() {
  if (grey && widget) widget->setEnabled(*grey != 0);
}

// Records the address on both sides: registered, it leads from the variable to this control, and
// the control's own list is what the click handlers walk for window_update. A control may bind
// several addresses.
void Control::bind(const void* address) {
  if (!address) return;
  addresses.push_back(address);
  register_binding(address, this);
}

// ---------------------------------------------------------------------------------------------- fields

FieldControl::FieldControl(Window& w, Kind kind, QLineEdit* e) : Control(w, kind), edit(e) {
  // textEdited comes only from typing, not from setText, so a refresh does not come back here as
  // an edit. editingFinished comes with Enter or the loss of focus.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& t) { edited(t); });
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { finished(); });
  // A number cut at either end reads as another number: a number field grows to show all of it.
  if (kind != Kind::TextField) QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { fit_field(edit, 999); });
}

// Returns false for text that is no number of the field's kind; value is then of no use. An empty
// field reads as 0. "2.5" fails in an integer field.
bool FieldControl::parse(const QString& text, double& value) const {
  QString t = text.trimmed();
  if (t.isEmpty()) {
    value = 0;
    return true;
  }
  bool ok = false;
  if (kind == Kind::IntField) {
    value = t.toInt(&ok);
  } else {
    // Takes the exponent letter d as well: "1.5d3" becomes "1.5e3", which is 1500.
    t.replace('d', 'e').replace('D', 'e');
    value = t.toDouble(&ok);
    // "nan" and "inf" read as numbers, but no field of the suite takes them: like a word, they leave the
    // field's value as it was.
    ok = ok && std::isfinite(value);
  }
  return ok;
}

double FieldControl::clamp(double v) const {
  if (!limits) return v;
  return std::clamp(v, limits->first, limits->second);
}

// The field is bound to one of three variables; a text is read only where neither number is set.
QString FieldControl::shown() const {
  if (int_var) return QString::number(*int_var);
  if (real_var) return format_real(*real_var);
  return QString::fromStdString(read_text(text_var));
}

void FieldControl::refresh() {
  apply_grey();
  // dirty_ is set by edited() and cleared by finished(), so the text is protected from the first
  // key to the end of the entry.
  if (dirty_ && edit->hasFocus()) return;  // the user is typing: leave the text alone
  QString want = shown();
  if (text_var.data()) {
    if (edit->text() != want) {
      edit->setText(want);
      // A text put in by the program (a citation, a formula) shows whole, up to a line's worth.
      fit_field(edit, 80);
    }
    return;
  }
  double cur;
  double var = int_var ? *int_var : *real_var;
  // Numbers are compared by value, so "1.50" stays as typed while the variable holds 1.5. The
  // empty field needs its own test: it parses as 0 and would otherwise stay blank over a variable
  // that is 0.
  if (edit->text().isEmpty() || !parse(edit->text(), cur) || cur != var) edit->setText(want);
}

// Follows each keystroke into the variable but leaves the field's text alone; finished() tidies
// that up.
void FieldControl::edited(const QString& text) {
  if (window->closed || read_only) return;
  dirty_ = true;
  bool changed = false;
  if (text_var.data()) {
    std::string before = read_text(text_var);
    write_text(text_var, text.toStdString());
    // Compared after the round trip through the buffer, so letters beyond its length or trailing
    // blanks do not count as a change.
    changed = before != read_text(text_var);
  } else {
    double v;
    // A half-typed number such as "-" or "1e" leaves the variable at its last value.
    if (!parse(text, v)) return;
    // The variable stays within the limits even while the text is outside them. With limits 10 to
    // 100, typing "50" puts 10 into the variable at "5" and 50 at the next key.
    v = clamp(v);
    if (int_var) {
      int iv = static_cast<int>(std::lround(v));
      changed = iv != *int_var;
      *int_var = iv;
    } else {
      changed = v != *real_var;
      *real_var = v;
    }
  }
  if (changed && cb.is_set()) window->invoke(cb, Event{"EDIT", {}, {}});
}

void FieldControl::finished() {
  if (window->closed) return;
  // Cleared first, so that a later refresh may write the field again, whichever way this method
  // ends.
  dirty_ = false;
  if (!text_var.data()) {
    double v;
    // After "5" in a field limited to 10 to 100, edited() has left 10 in the variable, and that is
    // what the field now shows.
    if (!parse(edit->text(), v) || clamp(v) != v) {
      // What was typed is not a number in range: the field shows the variable again.
      edit->setText(shown());
      return;
    }
  }
  // A number typed in another form is rewritten as shown() gives it; a text field keeps what was
  // typed.
  if (edit->text() != shown() && !text_var.data()) edit->setText(shown());
}

// setText does not emit textEdited, so both halves of a user's entry are called here by hand.
void FieldControl::user_type(const QString& text) {
  edit->setText(text);
  edited(text);
  if (!window->closed) finished();
}

// Moves a number by one step and stops at the limit: 9.5 with step 1 and limit 10 becomes 10. The
// step belongs to number fields, since one of the two number variables is read here. The callback
// runs even when the limit left the value unchanged.
void FieldControl::step_by(int direction) {
  if (window->closed || read_only || !step || (grey && *grey == 0)) return;
  double v = clamp((int_var ? *int_var : *real_var) + direction * *step);
  if (int_var)
    *int_var = static_cast<int>(std::lround(v));
  else
    *real_var = v;
  dirty_ = false;
  edit->setText(shown());
  if (cb.is_set()) window->invoke(cb, Event{"EDIT", {}, {}});
}

// ---------------------------------------------------------------------------------------------- buttons

ButtonControl::ButtonControl(Window& w, QPushButton* b, int n) : Control(w, Kind::Button), button(b), ordinal(n) {
  QObject::connect(button, &QPushButton::clicked, button, [this] { click(); });
}

void ButtonControl::click() {
  if (window->closed || (grey && *grey == 0)) return;
  // A button without a callback ends the window, with its ordinal as the answer.
  if (!cb.is_set()) {
    window->close_with(ordinal);
    return;
  }
  Event e{"PUSH_BUTTON", {{"BUTTON_NUMBER", ordinal}}, {}};
  window->invoke(cb, e, ordinal);
}

ToggleControl::ToggleControl(Window& w, QAbstractButton* b, int* v, bool check)
    : Control(w, Kind::Toggle), button(b), var(v), check_box(check) {
  QObject::connect(button, &QAbstractButton::clicked, button, [this] { click(); });
}

void ToggleControl::refresh() {
  apply_grey();
  // Without the block, setChecked would emit the button's signals for a change that came from the
  // program.
  QSignalBlocker block(button);
  button->setChecked(var && *var != 0);
}

void ToggleControl::click() {
  if (window->closed || (grey && *grey == 0)) {
    // Qt has already flipped the button when clicked arrives, so a refused click must be put back
    // to the variable's state.
    refresh();
    return;
  }
  // A check box changes state on every click; a radio button is only ever set by a click.
  bool on = check_box ? !(*var != 0) : true;
  *var = on ? 1 : 0;
  // Setting one member clears the others of its gang, and their controls are updated, before the
  // callback runs. It therefore finds exactly this one set. Switching a check box off leaves the
  // gang alone.
  if (on)
    for (ToggleControl* other : gang)
      if (other != this && other->var) {
        *other->var = 0;
        for (const void* a : other->addresses) window_update(a);
      }
  for (const void* a : addresses) window_update(a);
  refresh();
  if (cb.is_set()) window->invoke(cb, Event{"SET", {}, {}});
}

// ---------------------------------------------------------------------------------------------- lists

int ItemSource::size() const {
  // The count variable goes before the fixed count, and the result stays within the items there
  // are: a count of 12 over 10 items gives 10, a negative one 0.
  int n = count_var ? *count_var : count;
  return std::clamp(n, 0, static_cast<int>(items.size()));
}

// Items may be blank-padded to a fixed length; the padding is cut from the copies, not from the
// items.
QStringList ItemSource::texts(int first) const {
  QStringList out;
  for (int i = first; i < size(); ++i) {
    std::string s = items[static_cast<std::size_t>(i)];
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    out << QString::fromStdString(s);
  }
  return out;
}

ListControl::ListControl(Window& w, QListWidget* l, QComboBox* c, ItemSource src, int* sel)
    : Control(w, Kind::List), list(l), combo(c), items(src), selection(sel) {
  // Exactly one of list and combo is used. currentRowChanged also fires when code moves the row,
  // while activated comes only from the user's choice; user_select allows for this difference.
  if (list) {
    QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) { chosen(row, "ITEM_SELECTED"); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                     [this](QListWidgetItem* item) { chosen(list->row(item), "ITEM_DOUBLE_CLICKED"); });
  } else {
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo,
                     [this](int row) { chosen(row, "ITEM_SELECTED"); });
  }
}

void ListControl::refresh() {
  apply_grey();
  QStringList t = items.texts();
  // The variable counts from 1, Qt from 0: 3 selects row 2, and 0 gives -1, no selection. A number
  // past the last item also selects nothing.
  int row = selection ? *selection - 1 : -1;
  if (row >= t.size()) row = -1;
  if (list) {
    QSignalBlocker block(list);
    // Items are rebuilt only when their texts changed, so an ordinary refresh does not lose the
    // scroll position.
    if (t != shown_) {
      list->clear();
      list->addItems(t);
      shown_ = t;
      fit_list(list, t);
    }
    list->setCurrentRow(row);
    if (row < 0) list->clearSelection();
  } else {
    QSignalBlocker block(combo);
    if (t != shown_) {
      combo->clear();
      combo->addItems(t);
      shown_ = t;
      fit_combo(combo, t);
    }
    combo->setCurrentIndex(row);
  }
}

void ListControl::chosen(int row, const char* reason) {
  // Row -1 is how Qt reports that no item is current; it must not overwrite the selection.
  if (window->closed || row < 0) return;
  if (selection) *selection = row + 1;
  // Only the selection has changed, so other bound addresses are not announced.
  for (const void* a : addresses)
    if (a == selection) window_update(a);
  if (cb.is_set()) window->invoke(cb, Event{reason, {{"ROW_NUMBER", row + 1}}, {}});
}

void ListControl::user_select(int item, bool double_click) {
  if (window->closed || (grey && *grey == 0)) return;
  int row = item - 1;
  if (list) {
    if (row < 0 || row >= list->count()) return;
    // Setting the row that is already current emits no signal, so the choice is then reported
    // directly. The combo branch below calls chosen() itself, as setCurrentIndex does not emit
    // activated.
    if (list->currentRow() != row)
      list->setCurrentRow(row);  // runs the selection callback
    else
      chosen(row, "ITEM_SELECTED");
    if (double_click && !window->closed) chosen(row, "ITEM_DOUBLE_CLICKED");
  } else {
    if (row < 0 || row >= combo->count()) return;
    combo->setCurrentIndex(row);
    chosen(row, "ITEM_SELECTED");
  }
}

MultiListControl::MultiListControl(Window& w, QListWidget* l, ItemSource src, std::span<int> f)
    : Control(w, Kind::List), list(l), items(src), flags(f) {
  QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                   [this] { changed("ITEM_SELECTED", list->currentRow()); });
  QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                   [this](QListWidgetItem* item) { changed("ITEM_DOUBLE_CLICKED", list->row(item)); });
}

void MultiListControl::refresh() {
  apply_grey();
  QSignalBlocker block(list);
  QStringList t = items.texts();
  if (t != shown_) {
    list->clear();
    list->addItems(t);
    shown_ = t;
    fit_list(list, t);
  }
  // Items beyond the end of the flags show as not selected.
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setSelected(static_cast<std::size_t>(i) < flags.size() && flags[static_cast<std::size_t>(i)] != 0);
}

void MultiListControl::changed(const char* reason, int row) {
  if (window->closed) return;
  // All flags are rewritten from the list, since one action, such as a range picked with Shift,
  // can change many rows.
  for (int i = 0; i < list->count() && static_cast<std::size_t>(i) < flags.size(); ++i)
    flags[static_cast<std::size_t>(i)] = list->item(i)->isSelected() ? 1 : 0;
  if (cb.is_set()) window->invoke(cb, Event{reason, {{"ROW_NUMBER", row + 1}}, {}});
}

// Flips the item, so naming it twice deselects it again.
void MultiListControl::user_select(int item, bool double_click) {
  if (window->closed || (grey && *grey == 0)) return;
  int row = item - 1;
  if (row < 0 || row >= list->count()) return;
  {
    // NoUpdate moves the current row without touching the selection. With the signals blocked, the
    // two steps lead to the single call of changed() below.
    QSignalBlocker block(list);
    list->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    list->item(row)->setSelected(!list->item(row)->isSelected());
  }
  changed("ITEM_SELECTED", row);
  if (double_click && !window->closed) changed("ITEM_DOUBLE_CLICKED", row);
}

ListViewControl::ListViewControl(Window& w, QTreeWidget* t, ItemSource src, std::span<int> f)
    : Control(w, Kind::List), tree(t), items(src), flags(f) {
  // This list reports its events under mouse names, unlike the other lists here.
  QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree,
                   [this] { changed("MOUSE_LEFT_CLICK", tree->currentIndex().row()); });
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this](QTreeWidgetItem* item, int) {
    changed("MOUSE_DOUBLE_CLICK", tree->indexOfTopLevelItem(item));
  });
}

namespace {
// The column fields of a list-view item: everything after its icon field (an item without "|" is
// only an icon field and fills no column).
QStringList columns_of(const QString& item) {
  QStringList fields = item.split('|');
  // split gives at least one field even for an empty text, so there is one to remove.
  fields.removeFirst();
  return fields;
}
}  // namespace

// The first item gives the column titles and is no row itself: tree row 0 is item 1, and flags[0]
// belongs to it.
void ListViewControl::refresh() {
  apply_grey();
  QSignalBlocker block(tree);
  QStringList t = items.texts();
  if (t != shown_) {
    tree->clear();
    shown_ = t;
    if (!t.isEmpty()) {
      // Every item starts with its icon field; the columns are the fields after it.
      QStringList titles;
      std::vector<int> widths;
      for (const QString& col : columns_of(t.front())) {
        // A title may end in its column's width: "Name_120" gives "Name" and 120. In "Job_name"
        // the part after the underscore is no number, so the title stays whole and the column
        // keeps Qt's width.
        int us = col.lastIndexOf('_');
        bool ok = false;
        int width = us >= 0 ? col.mid(us + 1).toInt(&ok) : 0;
        titles << (ok ? col.left(us) : col);
        widths.push_back(ok ? width : 0);
      }
      tree->setColumnCount(std::max(1, static_cast<int>(titles.size())));
      tree->setHeaderLabels(titles);
      for (std::size_t c = 0; c < widths.size(); ++c)
        if (widths[c] > 0) tree->setColumnWidth(static_cast<int>(c), widths[c]);
      // Each icon name is searched for once per rebuild; a name without a picture is remembered
      // too, as an empty icon.
      std::map<QString, QIcon> icons;
      for (int i = 1; i < t.size(); ++i) {
        auto* row = new QTreeWidgetItem(tree, columns_of(t[i]));
        const QString icon = t[i].section('|', 0, 0).trimmed();
        if (icon.isEmpty()) continue;
        auto found = icons.find(icon);
        if (found == icons.end()) {
          const QString pic = find_picture(icon.toStdString());
          found = icons.emplace(icon, pic.isEmpty() ? QIcon() : QIcon(pic)).first;
        }
        row->setIcon(0, found->second);
      }
    }
  }
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    tree->topLevelItem(i)->setSelected(static_cast<std::size_t>(i) < flags.size() &&
                                       flags[static_cast<std::size_t>(i)] != 0);
}

void ListViewControl::changed(const char* reason, int row) {
  if (window->closed) return;
  for (int i = 0; i < tree->topLevelItemCount() && static_cast<std::size_t>(i) < flags.size(); ++i)
    flags[static_cast<std::size_t>(i)] = tree->topLevelItem(i)->isSelected() ? 1 : 0;
  // ROW_NUMBER counts rows below the titles, from 1; 0 means no current row.
  if (cb.is_set()) window->invoke(cb, Event{reason, {{"ROW_NUMBER", row + 1}}, {}});
}

void ListViewControl::user_select(int row, bool double_click) {
  if (window->closed || (grey && *grey == 0)) return;
  if (row < 1 || row > tree->topLevelItemCount()) return;
  QTreeWidgetItem* item = tree->topLevelItem(row - 1);
  {
    QSignalBlocker block(tree);
    // The row replaces the whole selection here, where the multiple list flips one item.
    tree->clearSelection();
    tree->setCurrentItem(item);
    item->setSelected(true);
  }
  changed("MOUSE_LEFT_CLICK", row - 1);
  if (double_click && !window->closed) changed("MOUSE_DOUBLE_CLICK", row - 1);
}

EditListControl::EditListControl(Window& w, QListWidget* l, ItemSource src, TextRef cur)
    : Control(w, Kind::List), list(l), items(src), current(cur) {
  // Choosing a line copies it into the current text before the callback runs.
  QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) {
    if (window->closed || row < 0) return;
    if (current.data() && row < items.size()) write_text(current, items.items[static_cast<std::size_t>(row)]);
    if (cb.is_set()) window->invoke(cb, Event{"ITEM_SELECTED", {{"ROW_NUMBER", row + 1}}, {}});
  });
  // An edit made in the list itself takes the same path as user_type. That method sets the item's
  // text with signals blocked, which keeps it from coming back here.
  QObject::connect(list, &QListWidget::itemChanged, list, [this](QListWidgetItem* item) {
    if (window->closed) return;
    user_type(list->row(item) + 1, item->text());
  });
}

void EditListControl::refresh() {
  apply_grey();
  // The block also covers setFlags, which would otherwise emit itemChanged and pass for a user's
  // edit.
  QSignalBlocker block(list);
  QStringList t = items.texts();
  if (t != shown_) {
    list->clear();
    for (const QString& s : t) {
      auto* item = new QListWidgetItem(s, list);
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    shown_ = t;
  }
}

void EditListControl::user_select(int item, bool) {
  // The handler of currentRowChanged does the rest; a line that is already current causes no
  // event.
  if (item >= 1 && item <= list->count()) list->setCurrentRow(item - 1);
}

void EditListControl::user_type(int item, const QString& text) {
  if (window->closed || item < 1 || item > items.size()) return;
  std::string& line = items.items[static_cast<std::size_t>(item - 1)];
  // A line keeps its declared length when it has one (blank-padded), else takes the text as it is.
  std::string s = text.toStdString();
  // The first resize pads a short text, the second cuts a long one. In a line of 10, "abc" gets
  // seven blanks and a text of 14 loses its last four.
  if (!line.empty()) {
    s.resize(std::max(s.size(), line.size()), ' ');
    s.resize(line.size());
  }
  line = s;
  if (current.data()) write_text(current, line);
  {
    QSignalBlocker block(list);
    list->item(item - 1)->setText(text);
    // Brought up to date here so that the next refresh sees no difference and does not rebuild the
    // list.
    shown_ = items.texts();
  }
  if (cb.is_set()) window->invoke(cb, Event{"EDIT", {{"ROW_NUMBER", item}}, {}});
}

// ---------------------------------------------------------------------------------------------- display

StaticControl::StaticControl(Window& w, QLabel* l) : Control(w, Kind::Label), label(l) {}

namespace {
// "{sub x}" and "{sup x}" marks of an equation text as rich text.
QString equation_html(const QString& text) {
  // "H{sub 2}O" becomes H, a lowered 2 and O. A mark ends at the first closing brace, so marks do
  // not nest, and one without a brace is shown as written. Everything else is escaped, so that a
  // "<" appears as itself.
  QString out;
  for (int i = 0; i < text.size();) {
    if (text.mid(i, 5) == "{sub " || text.mid(i, 5) == "{sup ") {
      int close = text.indexOf('}', i + 5);
      if (close > 0) {
        QString tag = text.mid(i + 1, 3);
        out += "<" + tag + ">" + text.mid(i + 5, close - i - 5).toHtmlEscaped() + "</" + tag + ">";
        i = close + 1;
        continue;
      }
    }
    out += QString(text[i]).toHtmlEscaped();
    ++i;
  }
  return out;
}
}  // namespace

void StaticControl::refresh() {
  apply_grey();
  // A label bound to no variable keeps its text; only its grey state follows the program.
  if (!text_var.data() && !string_var) return;
  const std::string now = string_var ? *string_var : read_text(text_var);
  QString t = QString::fromStdString(now);
  if (equation) t = equation_html(t);
  if (label->text() != t) {
    label->setText(t);
    // A bound text that grew past the width its field was given (a status line taking a long job title)
    // widens its field rather than lose its end.
    if (!equation && label->minimumWidth() == label->maximumWidth()) {
      // Equal minimum and maximum widths mark a label of fixed width. Equations are left out,
      // because the width of their markup says nothing about the width shown.
      const int need = QFontMetrics(label->font()).horizontalAdvance(t) + 2;
      if (need > label->minimumWidth()) label->setFixedWidth(need);
    }
  }
  // Keeps the plain words, before any markup from equation_html.
  caption = now;
}

SliderControl::SliderControl(Window& w, QSlider* s, double* v, double a, double b)
    : Control(w, Kind::Slider), slider(s), var(v), lo(a), hi(b) {
  // The slider has 1000 steps between lo and hi: position 250 on a range of 20 to 60 puts 30 into
  // the variable. An empty range gives lo.
  slider->setRange(0, 1000);
  QObject::connect(slider, &QSlider::valueChanged, slider, [this](int pos) {
    if (window->closed || !var) return;
    *var = hi > lo ? lo + (hi - lo) * pos / 1000.0 : lo;
    if (cb.is_set()) window->invoke(cb, Event{"SLIDER", {}, {}});
  });
}

void SliderControl::refresh() {
  apply_grey();
  if (!var) return;
  QSignalBlocker block(slider);
  // The reverse of the handler above. A value outside the range shows at the nearer end but stays
  // in the variable until the slider moves. The test of hi > lo also prevents a division by zero.
  slider->setValue(hi > lo ? static_cast<int>(std::lround((std::clamp(*var, lo, hi) - lo) / (hi - lo) * 1000)) : 0);
}

ProgressControl::ProgressControl(Window& w, QProgressBar* b, double* v, double value)
    : Control(w, Kind::Progress), bar(b), var(v), value(value) {
  bar->setRange(0, 1000);
}

void ProgressControl::refresh() {
  apply_grey();
  double f = var ? *var : value;
  // NaN would pass through the clamp, and lround has no defined result for it. The share runs from
  // 0 to 1, so 0.25 shows as 250 of 1000.
  if (!std::isfinite(f)) f = 0;
  bar->setValue(static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * 1000)));
}

CaptionControl::CaptionControl(Window& w, TextRef t) : Control(w, Kind::Other), text(t) {}

void CaptionControl::refresh() {
  // Stored even when there is no host widget yet to carry the title.
  window->caption = read_text(text);
  if (window->host) window->host->setWindowTitle(QString::fromStdString(window->caption));
}

ControlVarControl::ControlVarControl(Window& w, int* v) : Control(w, Kind::Other), var(v) {}

void ControlVarControl::refresh() {
  // The program closes the window by setting the variable to 0. Before the window is shown a 0 has
  // no effect.
  if (window->shown && !window->closed && *var == 0) window->close_with(0);
}

MenuItemControl::MenuItemControl(Window& w, QAction* a) : Control(w, Kind::Other), action(a) {
  QObject::connect(action, &QAction::triggered, action, [this] { trigger(); });
}

void MenuItemControl::refresh() {
  if (!action) return;
  if (grey) action->setEnabled(*grey != 0);
  if (check) {
    // Keeps setChecked from emitting the action's signals.
    QSignalBlocker block(action);
    action->setChecked(*check != 0);
  }
}

void MenuItemControl::trigger() {
  // The enabled state is the one from the last refresh, so a grey variable changed since then
  // counts only after the next one.
  if (window->closed || !action || !action->isEnabled()) return;
  refresh();  // a check mark shows the variable, not the click
  Event e{"MENU_ITEM", {}, {{"CURRENT_MENU_ITEM", key}}};
  if (cb.is_set()) window->invoke(cb, e);
}

ToolButtonControl::ToolButtonControl(Window& w, QToolButton* b, int n)
    : Control(w, Kind::Button), button(b), number(n) {
  QObject::connect(button, &QToolButton::clicked, button, [this] { click(); });
}

void ToolButtonControl::refresh() {
  apply_grey();
  // The state is applied after the grey variable and overrides it. A state of 5 is enabled and
  // checked; 0 is visible but disabled.
  if (state) {
    // Tool-bar button states: 4 enabled, 1 checked, 8 hidden.
    button->setEnabled((*state & 4) != 0);
    // A button that is not checked is not checkable either, so a click cannot check it; only the
    // state variable can.
    button->setCheckable((*state & 1) != 0);
    button->setChecked((*state & 1) != 0);
    button->setVisible((*state & 8) == 0);
  }
}

void ToolButtonControl::click() {
  if (window->closed || !button->isEnabled()) return;
  Event e{"PUSH_BUTTON", {{"BUTTON_NUMBER", number}}, {}};
  // Without a callback the click does nothing, whereas a ButtonControl would close the window.
  if (cb.is_set()) window->invoke(cb, e);
}

}  // namespace gui::detail
