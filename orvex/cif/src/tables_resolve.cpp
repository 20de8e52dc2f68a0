// Filling open items from a reference CIF. The CIF to change is read through the CIF layer, which says
// which single values are "?" and on which line their data names stand; only those question marks are
// rewritten, so quoted values, text fields and loops come through untouched.
#include "orvex/cif/tables_resolve.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/text_file.hpp"

#include <syskit/file_ops.hpp>
#include <syskit/resolve.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

namespace orvex::cif_tables {

namespace {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Where the "?" of an item stands: on the line of its data name after the name, or alone on a later line.
struct Mark {
  std::size_t line = 0;
  std::size_t column = 0;
};

std::optional<Mark> question_mark(const std::vector<std::string>& lines, std::size_t name_line, std::string_view name) {
  if (name_line >= lines.size()) return std::nullopt;
  const std::size_t at = find_nocase(lines[name_line], name);
  if (at == std::string::npos) return std::nullopt;
  std::size_t line = name_line;
  std::size_t pos = at + name.size();
  while (line < lines.size()) {
    const std::string& text = lines[line];
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos < text.size() && text[pos] != '#') {
      const bool alone = pos + 1 == text.size() || is_space(text[pos + 1]);
      if (text[pos] == '?' && alone) return Mark{line, pos};
      return std::nullopt;
    }
    ++line;
    pos = 0;
  }
  return std::nullopt;
}

// A value as one token of a CIF line, or nullopt when only a text field can hold it.
std::optional<std::string> token_of(const std::string& value) {
  if (value.find_first_of("\n\r") != std::string::npos) return std::nullopt;
  const bool bare = !value.empty() && value.find_first_of(" \t") == std::string::npos &&
                    std::string("_#$'\";[]").find(value[0]) == std::string::npos;
  if (bare) return value;
  auto closes = [&value](char q) {
    for (std::size_t i = 0; i + 1 < value.size(); ++i)
      if (value[i] == q && is_space(value[i + 1])) return true;
    return false;
  };
  if (!closes('\'')) return "'" + value + "'";
  if (!closes('"')) return "\"" + value + "\"";
  return std::nullopt;
}

// The lines of a text field's content as they go between the semicolon lines: an empty rest of the
// opening line is dropped.
std::vector<std::string> field_lines(const std::string& content) {
  std::vector<std::string> lines = split_lines(content);
  if (!lines.empty() && trim_right(lines.front()).empty()) lines.erase(lines.begin());
  for (std::string& l : lines) {
    l = trim_right(l);
    if (!l.empty() && l[0] == ';') l.insert(l.begin(), ' ');
  }
  return lines;
}

struct Replacement {
  Mark mark;
  std::vector<std::string> lines;  // the "?" line becomes these: prefix + value + rest, or several lines
};

}  // namespace

std::string resolved_text(std::string_view text, const ciftbx::Contents& contents, std::size_t first_block,
                          const TablesCif& reference) {
  const std::vector<std::string> lines = split_lines(text);
  std::vector<Replacement> replacements;
  for (std::size_t b = first_block; b < contents.blocks.size(); ++b) {
    for (const ciftbx::ContentPair& pair : contents.blocks[b].pairs) {
      if (pair.raw != "?") continue;
      const TablesItem* item = reference.find(pair.name);
      if (!item || (!item->text_field && (item->value == "?" || item->value.empty()))) continue;
      const std::optional<Mark> mark = question_mark(lines, static_cast<std::size_t>(pair.line - 1), pair.name);
      if (!mark) continue;
      const std::string& line = lines[mark->line];
      const std::string before = line.substr(0, mark->column);
      const std::string after = line.substr(mark->column + 1);
      const std::optional<std::string> token = item->text_field ? std::nullopt : token_of(item->value);
      Replacement r{*mark, {}};
      if (token) {
        r.lines.push_back(before + *token + after);
      } else {
        if (!trim_right(before).empty()) r.lines.push_back(trim_right(before));
        r.lines.emplace_back(";");
        for (const std::string& l : field_lines(item->text_field ? item->text : item->value)) r.lines.push_back(l);
        r.lines.emplace_back(";");
        if (!trim_right(after).empty()) r.lines.push_back(after);
      }
      replacements.push_back(std::move(r));
    }
  }
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.mark.line < b.mark.line; });
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (next < replacements.size() && replacements[next].mark.line == i) {
      for (const std::string& l : replacements[next].lines) out += l + "\n";
      // Two open items on one line: the later ones are left for another run rather than guessed at.
      while (next < replacements.size() && replacements[next].mark.line == i) ++next;
      continue;
    }
    out += lines[i] + "\n";
  }
  return out;
}

bool resolve_open_items(const TablesSettings& settings, const AskText& ask) {
  const std::optional<std::string> reference_name = ask("Name of reference file", "archive.cif");
  if (!reference_name) return false;
  TablesCif reference;
  if (read_tables_cif(trim_right(*reference_name), settings.compound, reference) != ReadAnswer::loaded) return false;
  const std::optional<std::string> asked =
      ask("Name of CIF file to be modified", trim_right(settings.structure_code) + ".cif");
  if (!asked) return false;
  const std::string name = trim_right(*asked);
  const std::string what = "the CIF to be modified";
  if (name.empty()) {
    OVXINFOMESSAGE(cannot_open_text("Cannot open CIF file", name, what));
    return false;
  }
  const std::optional<std::filesystem::path> file = syskit::resolve_case(FULLPATH(name));
  std::string text;
  try {
    if (!file) throw std::runtime_error("missing");
    text = syskit::read_text_file(*file);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(cannot_open_text("Cannot open CIF file", name, what, e.what()));
    return false;
  }
  const ciftbx::Contents contents = ciftbx::read_contents_text(text, name);
  if (!contents.ok()) {
    OVXINFOMESSAGE(cannot_open_text("Cannot open CIF file", name, what, contents.error));
    return false;
  }
  for (std::size_t b = 0; b < contents.blocks.size(); ++b) {
    int answer = 0;
    OVXQUESTIONMESSAGE("Select data from  :  data_" + contents.blocks[b].name, answer);
    if (answer != 1) continue;
    const std::string resolved = resolved_text(text, contents, b, reference);
    if (resolved == text) return true;
    // The CIF is the project's own: what it held before stays in a numbered copy beside it.
    try {
      syskit::copy_to_numbered_file(*file, file->parent_path(), file->stem().string(), file->extension().string());
    } catch (const std::exception& e) {
      OVXINFOMESSAGE("No copy of " + literal_text(file->filename().string()) + " could be kept, so it is left as it " +
                     "was:%nl" + literal_text(e.what()));
      return false;
    }
    return write_tables_file(*file, resolved);
  }
  OVXINFOMESSAGE("(Next) data_ not found before EOF");
  return false;
}

}  // namespace orvex::cif_tables
