// Private: the CIF writer behind the toolbox's P... calls.
#include "writer.hpp"

#include "cif_text.hpp"

#include <algorithm>

namespace ciftbx::detail {

// Writes CIF lines through an AtomicWriter, so the target file changes only when close() commits.
// Items go out at once, but a loop is held in memory as cells until another kind of entry or the
// close flushes it, because its column widths depend on all its values. A text field given line by
// line stays open in the same way, and end_pending finishes both. A refused call sets an error and
// lets writing go on; a failed write sets failed_, after which emit writes nothing and close()
// discards the output. The caller sets layout beforehand.
bool CifWriter::open(const std::filesystem::path& path) {
  discard();
  path_ = path;
  try {
    out_ = std::make_unique<syskit::AtomicWriter>(path);
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  return true;
}

// Leaves notes_ and error_ in place, so both can still be fetched after close(), which ends with
// this call on success and failure alike.
void CifWriter::discard() {
  out_.reset();  // the temporary file goes; the target stays as it was
  loop_.reset();
  text_name_.clear();
  names_.clear();
  in_block_ = false;
  lines_ = 0;
  failed_ = false;
}

bool CifWriter::close() {
  if (!out_) return refuse("no output CIF is open");
  // The result is not needed: a write that failed here or earlier shows in failed_.
  end_pending();
  if (failed_) {
    std::string reason = error_;
    discard();
    // discard() has just cleared the flag; setting it again keeps the failure visible until the
    // next open() or discard().
    failed_ = true;
    error_ = reason;
    return false;
  }
  try {
    out_->commit();
  } catch (const std::exception& e) {
    discard();
    failed_ = true;
    error_ = e.what();
    return false;
  }
  discard();
  return true;
}

// Swapping empties the writer's list, so each note is handed over once.
std::vector<std::string> CifWriter::take_notes() {
  std::vector<std::string> notes;
  notes.swap(notes_);
  return notes;
}

// Always gives false, so a caller can return it directly. It does not set failed_: the output can
// go on.
bool CifWriter::refuse(std::string message) {
  error_ = std::move(message);
  return false;
}

bool CifWriter::emit(std::string_view line) {
  if (!out_) return refuse("no output CIF is open");
  if (failed_) return false;
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->put('\n');
  // The stream is checked after each line, and the failure sticks. Callers can therefore emit
  // several lines and test only the last result or failed_.
  if (!*out_) {
    failed_ = true;
    error_ = "cannot write " + path_.string();
    return false;
  }
  ++lines_;
  return true;
}

// A non-empty text_name_ is itself the mark of an open text field, so clearing it and writing the
// closing semicolon belong together.
bool CifWriter::end_text() {
  if (text_name_.empty()) return true;
  text_name_.clear();
  return emit(";");
}

bool CifWriter::end_pending() {
  bool ok = end_text();
  // The loop is flushed even if ending the text field failed, so that no pending loop is left
  // behind.
  return flush_loop() && ok;
}

bool CifWriter::need_block() {
  if (!in_block_) return refuse("no data block has been started in the output CIF");
  return true;
}

// Names are compared in lower case within one block. A claimed name stays claimed until the next
// block begins.
bool CifWriter::claim_name(std::string_view name) {
  if (!names_.insert(lower(name)).second)
    return refuse("data name " + std::string(name) + " was already written in this data block");
  return true;
}

bool CifWriter::flush_loop() {
  if (!loop_) return true;
  // Taken out of the member first, so no loop is open any more whichever way the method returns.
  std::unique_ptr<Loop> loop = std::move(loop_);
  const std::size_t ncol = loop->names.size();
  // A loop_ without values is not valid CIF. The cells can then only be comments and raw lines,
  // and these are still written.
  if (loop->values == 0) {
    notes_.push_back("loop of " + loop->names.front() + " has no values; it was left out");
    for (const Cell& cell : loop->cells) emit(cell.token);
    return !failed_;
  }
  // With 3 columns and 7 values rest is 1, so two ? cells are added and the last row is full.
  if (std::size_t rest = loop->values % ncol; rest != 0) {
    for (std::size_t i = rest; i < ncol; ++i) {
      Cell fill;
      fill.token = "?";
      loop->cells.push_back(fill);
    }
    notes_.push_back("last row of the loop of " + loop->names.front() + " was incomplete; its missing " +
                     "values were written as ?");
  }

  emit("loop_");
  for (const std::string& name : loop->names) emit(loop->indent ? " " + name : name);

  // index counts values and text fields but not comments or raw lines, which take up no column.
  // Text fields count as a place in the row but do not widen it, as they stand on lines of their
  // own.
  std::vector<std::size_t> width(ncol, 0);
  std::size_t index = 0;
  for (const Cell& cell : loop->cells) {
    if (cell.kind == Cell::Value) width[index % ncol] = std::max(width[index % ncol], cell.token.size());
    if (cell.kind == Cell::Value || cell.kind == Cell::Text) ++index;
  }
  std::vector<std::size_t> offset(ncol, 0);
  // Widths 3, 5 and 2 give offsets 0, 4 and 10, one blank apart. The row then ends at 12, and the
  // columns are aligned only if that fits in line_length.
  for (std::size_t c = 1; c < ncol; ++c) offset[c] = offset[c - 1] + width[c - 1] + 1;
  const auto line_length = static_cast<std::size_t>(std::max(layout.line_length, 1));
  const bool aligned = loop->aligned && offset[ncol - 1] + width[ncol - 1] <= line_length;

  std::string line;
  index = 0;
  auto end_line = [&] {
    if (!line.empty()) emit(line);
    line.clear();
  };
  for (const Cell& cell : loop->cells) {
    switch (cell.kind) {
    case Cell::Comment:
    case Cell::Raw:
      // The part of the row gathered so far goes out first, so the comment keeps its place even in
      // the middle of a row.
      end_line();
      emit(cell.token);
      break;
    case Cell::Text:
      end_line();
      emit(";");
      for (const std::string& l : cell.lines) emit(text_field_line(l));
      emit(";");
      ++index;
      break;
    case Cell::Value: {
      const std::size_t c = index % ncol;
      if (c == 0) end_line();
      if (aligned) {
        // Padding counts from the start of the line, so a value that follows a text field or a
        // comment still lands under its own column.
        if (line.size() < offset[c])
          line.append(offset[c] - line.size(), ' ');
        else if (!line.empty())
          line += ' ';
      } else if (!line.empty()) {
        // Without alignment a long row wraps: at a limit of 80, a line of 75 characters and a
        // token of 5 would need 81 with the blank, so the token starts a new line.
        if (line.size() + 1 + cell.token.size() > line_length)
          end_line();
        else
          line += ' ';
      }
      line += cell.token;
      ++index;
      break;
    }
    }
  }
  end_line();
  return !failed_;
}

bool CifWriter::block(std::string_view name) {
  if (!out_) return refuse("no output CIF is open");
  // A loop still held belongs to the block before, so it must be written ahead of the new header.
  if (!end_pending()) return false;
  // An empty line parts blocks, but none is put at the top of the file.
  if (lines_ > 0 && !emit("")) return false;
  if (!emit("data_" + std::string(name))) return false;
  in_block_ = true;
  names_.clear();
  return true;
}

bool CifWriter::item(std::string_view name, const std::string& token, bool numeric) {
  if (!out_) return refuse("no output CIF is open");
  // The order matters: the pending loop or text field is finished first, and the name is claimed
  // only once a block is known to be open.
  if (!end_pending() || !need_block() || !claim_name(name)) return false;
  const std::size_t line_length = static_cast<std::size_t>(std::max(layout.line_length, 1));
  const std::size_t earliest = name.size() + 1;
  long start = static_cast<long>(earliest);
  if (numeric && layout.decimal_column > 0) {
    std::size_t point = token.find('.');
    if (point == std::string::npos) point = std::min(token.find_first_of("(eE"), token.size());
    // Puts the decimal point in decimal_column, counted from 1. For column 40 and 12.345(6), point
    // is 2 and start is 37, so the point falls at offset 39. Without a point, the place where one
    // would follow the digits is used: 1 for 5(2). The sum is signed because a long number can
    // make it negative.
    start = static_cast<long>(layout.decimal_column) - 1 - static_cast<long>(point);
  } else if (layout.value_column > 0) {
    start = layout.value_column - 1;
  }
  // A name that reaches past the wanted column pushes the value right, leaving one blank between
  // them.
  std::size_t at = static_cast<std::size_t>(std::max(start, static_cast<long>(earliest)));
  if (at + token.size() <= line_length) return emit(std::string(name) + std::string(at - name.size(), ' ') + token);
  // Too long for the name's line: the value goes on a line of its own.
  if (!emit(name)) return false;
  std::size_t indent = 0;
  // On its own line the value keeps to value_column if it fits there; otherwise it starts at the
  // line's beginning.
  if (layout.value_column > 0 && static_cast<std::size_t>(layout.value_column) - 1 + token.size() <= line_length)
    indent = static_cast<std::size_t>(layout.value_column) - 1;
  return emit(std::string(indent, ' ') + token);
}

bool CifWriter::item_text(std::string_view name, const std::vector<std::string>& lines) {
  if (!out_) return refuse("no output CIF is open");
  if (!end_pending() || !need_block() || !claim_name(name)) return false;
  emit(name);
  emit(";");
  for (const std::string& l : lines) emit(text_field_line(l));
  return emit(";");
}

bool CifWriter::text_line(std::string_view name, std::string_view line) {
  if (!out_) return refuse("no output CIF is open");
  // The same name again extends the open field. Once the field has been ended, the name is refused
  // as already written.
  if (!text_name_.empty() && text_name_ == lower(name)) return emit(text_field_line(line));
  if (!end_pending() || !need_block() || !claim_name(name)) return false;
  emit(name);
  emit(";");
  text_name_ = lower(name);
  return emit(text_field_line(line));
}

bool CifWriter::loop_name(std::string_view name) {
  if (!out_) return refuse("no output CIF is open");
  if (!end_text()) return false;
  // Names given before any value join the open loop; names given after values begin another, so
  // the full one is written first.
  if (loop_ && loop_->values > 0 && !flush_loop()) return false;
  if (!need_block() || !claim_name(name)) return false;
  if (!loop_) {
    loop_ = std::make_unique<Loop>();
    loop_->indent = layout.tabs;
  }
  loop_->names.emplace_back(name);
  return true;
}

bool CifWriter::loop_value(const std::string& token) {
  if (!out_) return refuse("no output CIF is open");
  if (!end_text()) return false;
  if (!loop_) return refuse("a value without data name, but no loop is open");
  // Alignment is settled by the first value; changing the option later in the loop has no effect
  // on it.
  if (loop_->values == 0) loop_->aligned = layout.tabs;
  Cell cell;
  cell.token = token;
  loop_->cells.push_back(std::move(cell));
  ++loop_->values;
  return true;
}

bool CifWriter::loop_text(std::string_view column, const std::vector<std::string>& lines) {
  if (!out_) return refuse("no output CIF is open");
  if (!end_text()) return false;
  if (!loop_) return refuse("a value without data name, but no loop is open");
  if (loop_->values == 0) loop_->aligned = layout.tabs;
  Cell cell;
  cell.kind = Cell::Text;
  cell.lines = lines;
  // Kept so that loop_text_line can tell whether a further line belongs to this cell.
  cell.column = lower(column);
  loop_->cells.push_back(std::move(cell));
  ++loop_->values;
  return true;
}

bool CifWriter::loop_text_line(std::string_view column, std::string_view line) {
  if (!out_) return refuse("no output CIF is open");
  if (!loop_) return refuse("a value without data name, but no loop is open");
  const std::string col = lower(column);
  if (!loop_->cells.empty()) {
    Cell& last = loop_->cells.back();
    // A line joins the last cell if that is a text field and the column is blank or the same, and
    // then it adds no value to the count. A different column name, or a comment in between, starts
    // a new field.
    if (last.kind == Cell::Text && (col.empty() || col == last.column)) {
      last.lines.emplace_back(line);
      return true;
    }
  }
  return loop_text(column, {std::string(line)});
}

bool CifWriter::comment(std::string_view text) {
  if (!out_) return refuse("no output CIF is open");
  std::string line = "#" + std::string(text);
  // Held as a cell, so the comment comes out at the same point among the values.
  if (loop_) {
    Cell cell;
    cell.kind = Cell::Comment;
    cell.token = std::move(line);
    loop_->cells.push_back(std::move(cell));
    return true;
  }
  // Inside an open text field the line would be read as part of the text, so the field is closed
  // first.
  if (!end_text()) return false;
  return emit(line);
}

bool CifWriter::raw(std::string_view text) {
  if (!out_) return refuse("no output CIF is open");
  if (loop_) {
    Cell cell;
    cell.kind = Cell::Raw;
    cell.token = std::string(text);
    loop_->cells.push_back(std::move(cell));
    return true;
  }
  if (!end_text() || !emit(text)) return false;
  // A raw data_ line starts a block just as block() does, so names used in the block before may be
  // used again.
  if (istarts_with(trim(text), "data_")) {
    in_block_ = true;
    names_.clear();
  }
  return true;
}

}  // namespace ciftbx::detail
