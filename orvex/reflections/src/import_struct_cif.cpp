// STRUCT.CIF updated with what an import read (see import_struct_cif.hpp). The file is walked line by
// line: a replaced item's lines give way to the new item, written by the toolbox as STRUCT.CIF always
// is (values at column 36, a leading zero), and every other line goes through unchanged.
#include "orvex/reflections/import_struct_cif.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "ciftbx/contents.hpp"
#include "ciftbx/toolbox.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/struct_cif.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

// Lines numbered from 1, inclusive.
struct Span {
  long first = 0, last = 0;
};

bool blank_or_comment(std::string_view line) {
  line = xtalmath::trim_white(line);
  return line.empty() || line[0] == '#';
}

std::size_t ifind(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (xtalmath::iequals(text.substr(i, word.size()), word)) return i;
  return std::string_view::npos;
}

// The lines of a single item: its name's line, and the value's when it stands below (a text field's all).
Span pair_span(const std::vector<std::string_view>& lines, const ciftbx::ContentPair& pair) {
  const std::string_view line = lines[static_cast<std::size_t>(pair.line - 1)];
  const auto at = ifind(line, pair.name);
  if (at != std::string_view::npos && !blank_or_comment(line.substr(at + pair.name.size())))
    return {pair.line, pair.line};
  // Blank and comment lines between the name and its value fall inside the span, so they go when
  // the item is replaced.
  long value = pair.line + 1;
  while (value <= static_cast<long>(lines.size()) && blank_or_comment(lines[static_cast<std::size_t>(value - 1)]))
    ++value;
  if (ciftbx::value_is_text_field(pair.raw))
    return {pair.line, value + static_cast<long>(std::count(pair.raw.begin(), pair.raw.end(), '\n'))};
  return {pair.line, value};
}

// One of item and loop is set and the other is null. Both point into the caller's update, which
// has to outlive the replacements.
struct Replacement {
  const StructCifItem* item = nullptr;
  const StructCifLoop* loop = nullptr;
  std::string name;  // of the item as the file has it
  Span span;
};

// Holds the toolbox that writes the file and remembers a failed write. The writing calls return
// nothing, so a failure shows only in what close returns, and close must be called last.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& file) {
    tbx_.CIFTBX_INIT();
    tbx_.SET_LINE_(80);
    tbx_.INIT_(31, 32, 33, 0);
    opened_ = tbx_.PFILE_(file.string());
    tbx_.SET_PLZERO_(true);
    if (!opened_) error_ = tbx_.ERRMESS_();
  }

  void line(std::string_view text) { check(tbx_.write_line(text)); }
  void block(std::string_view name) {
    tbx_.SET_PPOSVAL_(36);
    check(tbx_.PDATA_(name));
  }
  // The name is passed separately because a replaced item keeps the name the file used, which may
  // be another of item.names. A text takes precedence over the number.
  void item(const StructCifItem& item, std::string_view name) {
    tbx_.SET_PPOSVAL_(36);
    if (item.text)
      check(tbx_.PCHAR_(name, *item.text));
    else if (item.double_precision)
      check(tbx_.PNUMD_(name, item.value, item.su));
    else
      check(tbx_.PNUMB_(name, static_cast<float>(item.value), static_cast<float>(item.su)));
  }
  void loop(const StructCifLoop& loop) {
    tbx_.SET_TABL_(true);
    for (const auto& name : loop.names) check(tbx_.PLOOP_(name));
    tbx_.SET_TABL_(false);
    // The values are one flat list, row after row: with four names, values 0 to 3 are the first
    // row. A sus list shorter than the values gives the rest an uncertainty of 0.
    for (std::size_t v = 0; v < loop.values.size(); ++v)
      check(tbx_.PNUMB_(" ", static_cast<float>(loop.values[v]),
                        static_cast<float>(v < loop.sus.size() ? loop.sus[v] : 0.0)));
    tbx_.SET_TABL_(true);
  }
  bool close(std::string& error) {
    if (!opened_ || !ok_) {
      tbx_.PURGE_();
      error = error_;
      return false;
    }
    if (!tbx_.CLOSE_()) {
      error = tbx_.ERRMESS_();
      return false;
    }
    return true;
  }

 private:
  void check(bool written) {
    // Later failures do not overwrite the message of the first one.
    if (!written && ok_) {
      ok_ = false;
      error_ = tbx_.ERRMESS_();
    }
  }
  ciftbx::Toolbox tbx_;
  bool opened_ = false, ok_ = true;
  std::string error_;
};

// Writes what had no counterpart in the block, under the first of its names, so names must not be
// empty. The flags run parallel to update.items and update.loops.
void write_items(Writer& out, const StructCifUpdate& update, const std::vector<bool>& done_items,
                 const std::vector<bool>& done_loops) {
  for (std::size_t i = 0; i < update.items.size(); ++i)
    if (!done_items[i]) out.item(update.items[i], update.items[i].names.front());
  for (std::size_t i = 0; i < update.loops.size(); ++i)
    if (!done_loops[i]) out.loop(update.loops[i]);
}

bool write_new(const std::filesystem::path& file, std::string_view before, const StructCifUpdate& update,
               std::string& error) {
  Writer out(file);
  for (const auto& line : xtalmath::split_lines(before)) out.line(line);
  out.block(update.block);
  StructCifItem method{{"_audit_creation_method"}, update.creation_method};
  StructCifItem date{{"_audit_creation_date"}, cif_creation_date(PROJECT_STATE.cif_time_offset)};
  out.item(method, method.names.front());
  out.item(date, date.names.front());
  // Vectors made with a size alone start as all false, so every item and loop counts as still to
  // be written.
  write_items(out, update, std::vector<bool>(update.items.size()), std::vector<bool>(update.loops.size()));
  return out.close(error);
}

}  // namespace

// Reads the whole file, works out which lines give way, refuses what cannot be replaced by whole
// lines, and only then opens the file for writing. On false, error names the file and the reason.
bool update_struct_cif(const std::filesystem::path& file, const StructCifUpdate& update, std::string& error) {
  const std::optional<std::filesystem::path> found = syskit::resolve_case(file);
  const std::string shown = found ? found->filename().string() : file.filename().string();
  auto failed = [&](const std::string& why) {
    error = shown + " was not updated: " + why;
    return false;
  };
  auto written = [&](bool ok) { return ok || failed(error); };
  if (!found) return written(write_new(file, {}, update, error));

  std::string text;
  try {
    // The views in lines point into this string, so it must stay unchanged until the last line is
    // written.
    text = syskit::read_text_file(*found);
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  const ciftbx::Contents contents = ciftbx::read_contents_text(text, shown);
  if (!contents.ok()) return failed(contents.error + "; it was left as it was");
  const std::vector<std::string_view> lines = xtalmath::split_lines(text);

  // The data_ lines, outside text fields.
  std::vector<long> block_lines;
  bool in_text = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A semicolon in the first column both opens and closes a text field, so the state flips; a
    // line "data_x" inside a field is not taken for a block.
    if (!lines[i].empty() && lines[i][0] == ';')
      in_text = !in_text;
    else if (!in_text && xtalmath::lower(xtalmath::trim_white(lines[i]).substr(0, 5)) == "data_")
      block_lines.push_back(static_cast<long>(i) + 1);
  }
  if (contents.blocks.empty()) return written(write_new(*found, text, update, error));
  // Both lists are used with the same index below, so they must match one to one.
  if (block_lines.size() != contents.blocks.size()) return failed("its data blocks cannot be told apart");
  // If no block bears the wanted name, the first block is the one updated.
  std::size_t b = 0;
  for (std::size_t i = 0; i < contents.blocks.size(); ++i)
    if (xtalmath::iequals(contents.blocks[i].name, update.block)) {
      b = i;
      break;
    }
  const ciftbx::ContentBlock& block = contents.blocks[b];
  const long block_last = b + 1 < block_lines.size() ? block_lines[b + 1] - 1 : static_cast<long>(lines.size());

  // Where each item of the block begins, to know where a loop ends and which lines hold two items.
  std::multiset<long> starts;
  // A multiset keeps two items on one line as two entries, which the check for shared lines relies
  // on.
  for (const auto& p : block.pairs) starts.insert(p.line);
  for (const auto& l : block.loops) starts.insert(l.line);
  auto next_start = [&](long line) {
    const auto it = starts.upper_bound(line);
    return it == starts.end() ? block_last + 1 : *it;
  };
  auto loop_span = [&](const ciftbx::ContentLoop& loop) {
    long last = next_start(loop.line) - 1;
    while (last > loop.line && blank_or_comment(lines[static_cast<std::size_t>(last - 1)])) --last;
    return Span{loop.line, last};
  };

  std::vector<bool> done_items(update.items.size()), done_loops(update.loops.size());
  std::map<long, Replacement> replaced;  // by first line
  // Starting at the data_ line lets an empty block receive its new items directly below it.
  long block_end = block_lines[b];       // the last line of the block's last item
  for (const auto& pair : block.pairs) {
    const Span span = pair_span(lines, pair);
    block_end = std::max(block_end, span.last);
    for (std::size_t i = 0; i < update.items.size(); ++i)
      for (const auto& name : update.items[i].names)
        if (xtalmath::iequals(name, pair.name)) {
          // If the file has the item under two of its names, both are replaced, each under its own
          // name.
          replaced[span.first] = {&update.items[i], nullptr, pair.name, span};
          done_items[i] = true;
        }
  }
  for (const auto& loop : block.loops) {
    const Span span = loop_span(loop);
    block_end = std::max(block_end, span.last);
    // A loop is recognised by the first name of the update's loop, in whatever column it stands,
    // and gives way as a whole.
    for (std::size_t i = 0; i < update.loops.size(); ++i)
      if (std::any_of(loop.names.begin(), loop.names.end(),
                      [&](const std::string& n) { return xtalmath::iequals(n, update.loops[i].names.front()); })) {
        replaced[span.first] = {nullptr, &update.loops[i], {}, span};
        done_loops[i] = true;
        // A loop whose last values share a line with the next item cannot give way by whole lines.
        const long next = next_start(loop.line);
        if (next <= block_last && next == span.last + 1) {
          const std::string_view after = lines[static_cast<std::size_t>(next - 1)];
          if (!xtalmath::trim_white(after).starts_with('_'))
            return failed("line " + std::to_string(next) + " holds loop values and another item");
        }
      }
  }
  for (const auto& [first, r] : replaced)
    for (long line = r.span.first; line <= r.span.last; ++line)
      if (starts.count(line) > (line == r.span.first ? 1u : 0u))
        return failed("line " + std::to_string(line) + " holds more than one item");

  // Opened only here, so every refusal above returns before the file is written to.
  Writer out(*found);
  for (long line = 1; line <= static_cast<long>(lines.size()); ++line) {
    const auto r = replaced.find(line);
    if (r != replaced.end()) {
      if (r->second.item)
        out.item(*r->second.item, r->second.name);
      else
        out.loop(*r->second.loop);
      // Moves to the span's last line, so the loop's increment goes on behind it and the block_end
      // test below still sees that line.
      line = r->second.span.last;
    } else {
      out.line(lines[static_cast<std::size_t>(line - 1)]);
    }
    // New items follow the block's last item, ahead of trailing comments and the next data_ line.
    if (line == block_end) write_items(out, update, done_items, done_loops);
  }
  return written(out.close(error));
}

}  // namespace orvex
