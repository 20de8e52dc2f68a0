/*
 * Keeps a window's elements and the moves between them in one ordered list and works out every
 * position from that list. arrange has build_lines cut the list into lines, cells and left,
 * centred and right groups, then has place_lines measure them and, when given an origin, set the
 * items' geometry. The size hint takes the same route without an origin, so measuring and placing
 * follow the same rules. The hint is cached until invalidate, which any change to the entries or
 * metrics must call.
 */
#include "flow_layout.hpp"

#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace gui::detail {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

FlowLayout::~FlowLayout() {
  // The layout owns its items; for a move the pointer is null and delete does nothing.
  for (auto& e : entries_) delete e.item;
}

void FlowLayout::addItem(QLayoutItem* item) { add_element(item, 0, false); }

void FlowLayout::add_element(QLayoutItem* item, int shift, bool pivot, bool fill, QSize natural, bool joined) {
  Entry e;
  e.natural = natural;
  e.joined = joined;
  e.item = item;
  e.shift = shift;
  e.pivot = pivot;
  e.fill = fill;
  entries_.push_back(e);
  invalidate();
}

void FlowLayout::add_move(Move move) {
  Entry e;
  e.move = move;
  entries_.push_back(e);
  invalidate();
}

void FlowLayout::set_natural(const QWidget* widget, QSize natural) {
  // Only entries added with a valid natural size take the new one; the others go on being measured
  // by their hints.
  for (auto& e : entries_)
    if (e.item && e.item->widget() == widget && e.natural.isValid()) e.natural = natural;
  invalidate();
}

void FlowLayout::set_metrics(int row_height, int blank_line, int hgap, int vgap) {
  row_height_ = row_height;
  blank_line_ = blank_line;
  hgap_ = hgap;
  vgap_ = vgap;
  invalidate();
}

bool FlowLayout::has_pivot() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.item && e.pivot; });
}

// The index counts items and passes over moves, as count does; null past the last item tells Qt's
// loops over a layout where to end.
QLayoutItem* FlowLayout::itemAt(int index) const {
  int n = 0;
  for (const auto& e : entries_)
    if (e.item && n++ == index) return e.item;
  return nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  int n = 0;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->item && n++ == index) {
      QLayoutItem* item = it->item;
      // With its entry gone the destructor no longer deletes the item: it now belongs to the
      // caller.
      entries_.erase(it);
      invalidate();
      return item;
    }
  }
  return nullptr;
}

int FlowLayout::count() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.item; }));
}

Qt::Orientations FlowLayout::expandingDirections() const {
  return has_pivot() ? Qt::Horizontal | Qt::Vertical : Qt::Orientations();
}

void FlowLayout::invalidate() {
  // A default QSize is invalid, which marks the cache as empty.
  cached_ = QSize();
  QLayout::invalidate();
}

QSize FlowLayout::sizeHint() const {
  if (!cached_.isValid()) cached_ = arrange(nullptr);
  return cached_;
}

// place_lines does not squeeze elements into less room, so the natural size is also the least.
QSize FlowLayout::minimumSize() const { return sizeHint(); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(&rect);
}

namespace {

// A line of words alone: labels of text (no picture), no control among them.
bool words_only(const std::vector<const QLayoutItem*>& items) {
  // all_of is true for no items, which would make an empty line count as words.
  if (items.empty()) return false;
  return std::all_of(items.begin(), items.end(), [](const QLayoutItem* item) {
    const auto* label = qobject_cast<const QLabel*>(item->widget());
    return label && label->pixmap().isNull() && !label->text().isEmpty();
  });
}

QSize item_size(QLayoutItem* item) {
  // The maximum is applied last and wins over the minimum: hint 50, minimum 80 and maximum 60 give
  // 60. The next step raises the -1 of an invalid size to 0.
  QSize s = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
  return s.expandedTo(QSize(0, 0));
}

}  // namespace

// Points into entries_, so a slot holds good only while that vector is unchanged; arrange builds
// and drops its lines within one call. The size includes a pivot's growth.
struct FlowLayout::Slot {
  const Entry* entry;
  QSize size;
};

struct FlowLayout::Cell {
  std::vector<Slot> group[3];  // left, centred, right-justified
};

struct FlowLayout::Line {
  // One cell from the start, as build_lines puts items into cells.back().
  std::vector<Cell> cells = std::vector<Cell>(1);
  int blank_before = 0;
  bool form_feed = false;
  bool empty() const {
    for (const auto& c : cells)
      for (const auto& g : c.group)
        if (!g.empty()) return false;
    return true;
  }
};

std::vector<FlowLayout::Line> FlowLayout::build_lines(int extra_w, int extra_h) const {
  std::vector<Line> lines(1);
  int mode = 0;
  for (const auto& e : entries_) {
    Line& line = lines.back();
    if (e.item) {
      // An empty item, such as a hidden widget, takes no room, and a line with only such items
      // still counts as empty.
      if (e.item->isEmpty()) continue;
      QSize s = e.natural.isValid() ? e.natural : item_size(e.item);
      if (e.pivot) s += QSize(extra_w, extra_h);
      line.cells.back().group[mode].push_back({&e, s});
      continue;
    }
    switch (e.move) {
    // The first new line after an element ends its line; each further one adds a blank. Three in a
    // row between A and B make two lines, the second with blank_before 2.
    case Move::NewLine:
      if (line.empty())
        ++line.blank_before;
      else
        lines.emplace_back();
      mode = 0;
      break;
    case Move::FormFeed:
      if (line.empty())
        line.form_feed = true;
      else {
        lines.emplace_back();
        // Adding a line may move the others in memory, so `line` can no longer be used here.
        lines.back().form_feed = true;
      }
      mode = 0;
      break;
    case Move::Tab:
      line.cells.emplace_back();
      mode = 0;
      break;
    case Move::Centre: mode = 1; break;
    case Move::RightJustify: mode = 2; break;
    }
  }
  return lines;
}

int FlowLayout::group_width(const std::vector<Slot>& g) const {
  int w = 0;
  // The gap belongs to the later element: widths 30, 10 (joined) and 20 with hgap 4 give 30 + 10 +
  // 4 + 20 = 64.
  for (std::size_t i = 0; i < g.size(); ++i) w += g[i].size.width() + (i ? gap_before(g[i]) : 0);
  return w;
}

int FlowLayout::gap_before(const Slot& s) const { return s.entry->joined ? 0 : hgap_; }

int FlowLayout::cell_width(const Cell& c) const {
  int w = 0;
  for (const auto& g : c.group) {
    int gw = group_width(g);
    if (gw == 0 && g.empty()) continue;
    w += (w ? hgap_ : 0) + gw;
  }
  return w;
}

std::vector<int> FlowLayout::columns(const std::vector<Line>& lines) const {
  const int tab_gap = 2 * hgap_;
  std::size_t ncols = 1;
  for (const auto& l : lines) ncols = std::max(ncols, l.cells.size());
  std::vector<int> col(ncols, 0);
  for (std::size_t k = 1; k < ncols; ++k) {
    // Column k starts past the widest cell before it, but only lines that go on to column k count,
    // so a long line without tabs pushes nothing. With hgap 4, cells of 40 and 60 in column 0 put
    // column 1 at 68.
    col[k] = col[k - 1];
    for (const auto& l : lines)
      if (l.cells.size() > k) col[k] = std::max(col[k], col[k - 1] + cell_width(l.cells[k - 1]) + tab_gap);
  }
  return col;
}

QSize FlowLayout::place_lines(const std::vector<Line>& lines, int content_w, const QPoint* origin) const {
  const int tab_gap = 2 * hgap_;
  const std::vector<int> col = columns(lines);
  int natural_w = 0;
  for (const auto& l : lines) {
    if (l.empty()) continue;
    std::size_t last = l.cells.size() - 1;
    natural_w = std::max(natural_w, col[last] + cell_width(l.cells[last]));
    for (std::size_t k = 0; k < last; ++k) natural_w = std::max(natural_w, col[k] + cell_width(l.cells[k]));
  }
  // Measuring passes a content_w of 0, so the natural width then serves as the right edge.
  const int right_edge = std::max(natural_w, content_w);

  // Lines of words that follow one another (a message's paragraph) are set at the text's own spacing; a line
  // with a control on it, or a line of words alone between controls, keeps the row of a control, so that words
  // and fields line up.
  std::vector<bool> words(lines.size(), false), paragraph(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<const QLayoutItem*> items;
    for (const auto& c : lines[i].cells)
      for (const auto& g : c.group)
        for (const auto& slot : g) items.push_back(slot.entry->item);
    words[i] = words_only(items);
  }
  // `before` is the last line with items, and lines.size() means none yet. Blank lines between two
  // lines of words do not part them, being counted in the second one's blank_before.
  for (std::size_t i = 0, before = lines.size(); i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (before < lines.size() && words[i] && words[before]) paragraph[i] = paragraph[before] = true;
    before = i;
  }

  int all_bottom = 0, prev_bottom = 0;
  bool first = true, prev_paragraph = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const int gap = paragraph[i] && prev_paragraph ? 0 : vgap_;
    int top = first ? 0 : prev_bottom + gap;
    if (l.form_feed && !first) top = std::max(top, all_bottom + gap);
    top += l.blank_before * blank_line_;
    if (l.empty()) {
      if (l.blank_before) {
        // Trailing new lines add their blanks to the height, but not the gap before them: after a
        // bottom of 100, two blanks of 14 with vgap 4 give top 132 and bottom 128.
        prev_bottom = top - (first ? 0 : vgap_);
        all_bottom = std::max(all_bottom, prev_bottom);
        first = false;
      }
      continue;
    }
    first = false;
    prev_paragraph = paragraph[i];
    // Elements of two row heights or more do not raise the row. With a row height of 22, a button
    // 30 high makes the row 30, while a list 44 high leaves it and only lowers the line's bottom.
    int row = paragraph[i] ? 0 : row_height_;
    for (const auto& c : l.cells)
      for (const auto& g : c.group)
        for (const auto& s : g)
          if (s.size.height() < 2 * row_height_) row = std::max(row, s.size.height());
    int bottom = top + row;
    for (std::size_t k = 0; k < l.cells.size(); ++k) {
      const Cell& c = l.cells[k];
      const bool last = k + 1 == l.cells.size();
      int x = col[k];
      int xs[3];
      xs[0] = x;
      int left_end = x + group_width(c.group[0]);
      int cw = group_width(c.group[1]), rw = group_width(c.group[2]);
      int limit = last ? right_edge : (k + 1 < col.size() ? col[k + 1] - tab_gap : right_edge);
      int after_left = left_end + (c.group[0].empty() ? 0 : hgap_);
      // Centred between the cell's start and its limit, but pushed right where it would cover the
      // left group. With x 0, limit 200, hgap 4, a left group of 100 and a centred one of 40, the
      // middle would be 80, so it moves to 104; a right group of 50 then sits at 150, clear of
      // 148.
      xs[1] = std::max(after_left, x + (limit - x - cw) / 2);
      int after_centre = c.group[1].empty() ? after_left : xs[1] + cw + hgap_;
      xs[2] = std::max(after_centre, limit - rw);
      for (int g = 0; g < 3; ++g) {
        int gx = xs[g];
        for (const auto& s : c.group[g]) {
          if (&s != &c.group[g].front()) gx += gap_before(s);
          int h = s.size.height();
          int y = top + s.entry->shift + (h < 2 * row_height_ ? (row - h) / 2 : 0);
          QSize size = s.size;
          // Only the geometry that is set gets wider; the measured width stays, so filling does
          // not change the natural size.
          if (s.entry->fill) size.setWidth(std::max(size.width(), limit - gx));
          if (origin) s.entry->item->setGeometry(QRect(QPoint(origin->x() + gx, origin->y() + y), size));
          bottom = std::max(bottom, y + h);
          gx += s.size.width();
        }
      }
    }
    prev_bottom = bottom;
    all_bottom = std::max(all_bottom, bottom);
  }
  return QSize(natural_w, all_bottom);
}

QSize FlowLayout::arrange(const QRect* place) const {
  const QMargins m = contentsMargins();
  // The ungrown lines are measured even when placing, since the spare room is what the natural
  // size leaves over: content 300 wide with natural 240 gives a pivot 60 more.
  auto lines = build_lines(0, 0);
  QSize natural = place_lines(lines, 0, nullptr);
  QSize total = natural + QSize(m.left() + m.right(), m.top() + m.bottom());
  if (!place) return total;

  const int content_w = place->width() - m.left() - m.right();
  const int content_h = place->height() - m.top() - m.bottom();
  if (has_pivot()) {
    int extra_w = std::max(0, content_w - natural.width());
    int extra_h = std::max(0, content_h - natural.height());
    if (extra_w || extra_h) lines = build_lines(extra_w, extra_h);
  }
  QPoint origin(place->x() + m.left(), place->y() + m.top());
  place_lines(lines, content_w, &origin);
  // The size without growth; if it included the pivot's extra room, the hint would grow with the
  // window.
  return total;
}

}  // namespace gui::detail
