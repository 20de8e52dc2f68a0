// The window layout: elements flow left to right in lines, as the format stream places them.
#pragma once

#include <QLayout>

#include <vector>

namespace gui::detail {

// A line is cut into cells by tab moves; the cells of all lines share their column positions, so
// "Label%taField" lines align. Within a line, elements after a centre move are centred in the
// container and elements after a right-justify move sit at its right edge. Small elements (one
// row high) are centred on the row; taller ones (lists, boxes) hang from the line's top.
class FlowLayout : public QLayout {
 public:
  enum class Move { NewLine, FormFeed, RightJustify, Centre, Tab };

  explicit FlowLayout(QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  // shift: pixels down (negative up) for this element only; pivot: it takes the room gained on resize.
  // fill: it stretches to the right edge of the container. natural: the size the element has before
  // the window grows (a pivot element's own hint may differ from the size its format asked for).
  // joined: no gap before it (a comma or full stop that belongs to the text before it).
  void add_element(QLayoutItem* item, int shift, bool pivot, bool fill = false, QSize natural = QSize(),
                   bool joined = false);
  void add_move(Move move);
  // A new size before the window grows for the element that shows `widget` (a picture shown smaller).
  void set_natural(const QWidget* widget, QSize natural);
  // Row height of small elements, height of an empty line, and the gaps between elements.
  void set_metrics(int row_height, int blank_line, int hgap, int vgap);
  bool has_pivot() const;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  Qt::Orientations expandingDirections() const override;
  void invalidate() override;

 private:
  struct Entry {
    QLayoutItem* item = nullptr;  // null for a move
    Move move = Move::NewLine;
    int shift = 0;
    bool pivot = false;
    bool fill = false;
    bool joined = false;
    QSize natural;
  };
  QSize arrange(const QRect* place) const;  // natural size; places the items when place is given
  // The steps of arrange: the entries as lines of cells (a pivot element grown by the extra room),
  // and the lines placed (the items moved only when origin is given).
  struct Slot;
  struct Cell;
  struct Line;
  std::vector<Line> build_lines(int extra_w, int extra_h) const;
  int group_width(const std::vector<Slot>& group) const;
  int gap_before(const Slot& slot) const;
  int cell_width(const Cell& cell) const;
  // The column positions of the cells, shared by all lines.
  std::vector<int> columns(const std::vector<Line>& lines) const;
  QSize place_lines(const std::vector<Line>& lines, int content_w, const QPoint* origin) const;

  std::vector<Entry> entries_;
  int row_height_ = 22, blank_line_ = 14, hgap_ = 4, vgap_ = 4;
  mutable QSize cached_;
};

}  // namespace gui::detail
