// The controls of a window: each shows its bound variables and writes them back when the user acts.
#pragma once

#include "engine.hpp"

#include <QString>

class QLineEdit;
class QPushButton;
class QAbstractButton;
class QListWidget;
class QComboBox;
class QTreeWidget;
class QSlider;
class QProgressBar;
class QToolButton;

namespace gui::detail {

// Writes `text` into a fixed-length blank-padded buffer (cut at its length, never mid-character).
void write_text(TextRef buffer, std::string_view text);
// The buffer's text without its trailing blanks.
std::string read_text(TextRef buffer);
// How a bound real is shown in a field.
QString format_real(double v);
// The width of an edit field that holds `chars` characters. Fields mostly hold numbers, and digits are
// wider than the font's average letter, so the width counts digits.
int field_width(const QLineEdit* edit, int chars);
// Widens a field whose text would not fit, up to `most_chars` characters; never narrows it below the
// width its format asked for.
void fit_field(QLineEdit* edit, int most_chars);
// The picture file of a resource (tool-bar and button bitmaps, icons): a file named after the resource
// in the folder of ORVEX_BITMAPS or data/bitmaps beside the program folder; empty when there is none.
QString find_picture(const std::string& name);

// %rd, %rf, %rs: an edit field bound to an integer, a real or a fixed-length text.
class FieldControl : public Control {
 public:
  FieldControl(Window& w, Kind kind, QLineEdit* edit);
  void refresh() override;
  // The driver's typing: the whole text replaced as if typed, then the field left.
  void user_type(const QString& text);
  void step_by(int direction);

  QLineEdit* edit;
  int* int_var = nullptr;
  double* real_var = nullptr;
  TextRef text_var;
  bool read_only = false;
  std::optional<double> step;
  std::optional<std::pair<double, double>> limits;  // sorted
  CallbackSpec cb;

 private:
  void edited(const QString& text);
  void finished();
  bool parse(const QString& text, double& value) const;
  double clamp(double v) const;
  QString shown() const;
  bool dirty_ = false;
};

// %bt, %tt: a push button; without a callback it closes the window with its ordinal.
class ButtonControl : public Control {
 public:
  ButtonControl(Window& w, QPushButton* button, int ordinal);
  void click();
  QPushButton* button;
  int ordinal;
  CallbackSpec cb;
};

// %rb: a check box (grave) or radio button bound to a 0/1 variable; gangs make a run exclusive.
class ToggleControl : public Control {
 public:
  ToggleControl(Window& w, QAbstractButton* button, int* var, bool check_box);
  void refresh() override;
  void click();
  QAbstractButton* button;
  int* var;
  bool check_box;
  std::vector<ToggleControl*> gang;
  CallbackSpec cb;
};

// The items of a list: a fixed count or a bound one, never more than the array holds.
struct ItemSource {
  std::span<std::string> items;
  int count = 0;
  int* count_var = nullptr;
  int size() const;
  QStringList texts(int first = 0) const;
};

// %ls: a list box or (grave) a drop-down list bound to the number of the chosen item (0 = none).
class ListControl : public Control {
 public:
  ListControl(Window& w, QListWidget* list, QComboBox* combo, ItemSource items, int* selection);
  void refresh() override;
  void user_select(int item, bool double_click);
  QListWidget* list;
  QComboBox* combo;
  ItemSource items;
  int* selection;
  CallbackSpec cb;

 private:
  void chosen(int row, const char* reason);
  QStringList shown_;
};

// %ms: a list in which several items are chosen; one 0/1 flag per item.
class MultiListControl : public Control {
 public:
  MultiListControl(Window& w, QListWidget* list, ItemSource items, std::span<int> flags);
  void refresh() override;
  void user_select(int item, bool double_click);
  QListWidget* list;
  ItemSource items;
  std::span<int> flags;
  CallbackSpec cb;

 private:
  void changed(const char* reason, int row);
  QStringList shown_;
};

// %lv: a list view; item 1 holds the column titles ("|Name_200|Size_80"), the others the rows
// ("icon|name|size"). The text before the first "|" of an item is its icon field: for a row, the
// picture resource shown beside its first column (blank: none); for the titles it is ignored. The
// fields after it fill the columns in turn.
class ListViewControl : public Control {
 public:
  ListViewControl(Window& w, QTreeWidget* tree, ItemSource items, std::span<int> flags);
  void refresh() override;
  void user_select(int row, bool double_click);
  QTreeWidget* tree;
  ItemSource items;
  std::span<int> flags;
  CallbackSpec cb;

 private:
  void changed(const char* reason, int row);
  QStringList shown_;
};

// %el: a list of editable lines; the line being edited is copied into the current-line text.
class EditListControl : public Control {
 public:
  EditListControl(Window& w, QListWidget* list, ItemSource items, TextRef current);
  void refresh() override;
  void user_select(int item, bool double_click);
  void user_type(int item, const QString& text);
  QListWidget* list;
  ItemSource items;
  TextRef current;
  CallbackSpec cb;

 private:
  QStringList shown_;
};

// Literal text, %st, %wd, %wf, %eq: text that shows a value or a bound text.
class StaticControl : public Control {
 public:
  StaticControl(Window& w, QLabel* label);
  void refresh() override;
  QLabel* label;
  TextRef text_var;
  std::string* string_var = nullptr;
  bool equation = false;
};

// %sl: a slider over a real range.
class SliderControl : public Control {
 public:
  SliderControl(Window& w, QSlider* slider, double* var, double lo, double hi);
  void refresh() override;
  QSlider* slider;
  double* var;
  double lo, hi;
  CallbackSpec cb;
};

// %br: a progress bar showing a fraction from 0 to 1.
class ProgressControl : public Control {
 public:
  ProgressControl(Window& w, QProgressBar* bar, double* var, double value);
  void refresh() override;
  QProgressBar* bar;
  double* var;
  double value;
};

// The caption bound through "%ca@" to a text variable.
class CaptionControl : public Control {
 public:
  CaptionControl(Window& w, TextRef text);
  void refresh() override;
  TextRef text;
};

// The control variable of a modeless window: set to 0 and redrawn, it closes the window.
class ControlVarControl : public Control {
 public:
  ControlVarControl(Window& w, int* var);
  void refresh() override;
  int* var;
};

// A menu item with its grey and check variables.
class MenuItemControl : public Control {
 public:
  MenuItemControl(Window& w, QAction* action);
  void refresh() override;
  void trigger();
  QPointer<QAction> action;
  int* check = nullptr;
  std::string key;  // the item's own text, reported as CURRENT_MENU_ITEM
  CallbackSpec cb;
};

// A button of a tool bar (%ib) or a bitmap button (%bm); its number is BUTTON_NUMBER.
class ToolButtonControl : public Control {
 public:
  ToolButtonControl(Window& w, QToolButton* button, int number);
  void refresh() override;
  void click();
  QToolButton* button;
  int number;
  int* state = nullptr;
  CallbackSpec cb;
};

// Anything else that follows a bound variable: the refresh is a function (cursors, tool-tip switch).
class FunctionControl : public Control {
 public:
  FunctionControl(Window& w, std::function<void()> fn) : Control(w, Kind::Other), fn(std::move(fn)) {}
  void refresh() override {
    if (fn) fn();
  }
  std::function<void()> fn;
};

}  // namespace gui::detail
