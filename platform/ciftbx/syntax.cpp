// The CIF 1.1 syntax check over gemmi's grammar: our own actions collect every error with its line, and the
// parse picks up again at the next data name or keyword after an error, so that one run lists them all.
#include "ciftbx/syntax.hpp"

#include "cif_text.hpp"
#include "syskit/text_file.hpp"

#include <gemmi/cif.hpp>
#include <syskit/error.hpp>
#include <syskit/resolve.hpp>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace ciftbx {

namespace {

namespace pegtl = tao::pegtl;
namespace rules = gemmi::cif::rules;

// CIF 1.1 limits.
constexpr std::size_t kMaxLine = 2048;
// Counted differently for the two kinds of name: a data name is measured with its leading
// underscore, a block name without the "data_" in front. Exactly 75 characters still pass.
constexpr std::size_t kMaxName = 75;

// What the actions remember between matches. One object serves every parse that check_cif_text
// starts on a text, so names and blocks seen before an error still count as seen after the
// restart.
struct CheckState {
  std::vector<SyntaxError>* errors = nullptr;
  // Lower-cased and kept for the whole text, while names and frames start afresh at each data_
  // heading: the same data name may stand in two blocks, but a block name may not come twice.
  std::unordered_set<std::string> blocks;
  std::unordered_set<std::string> names;        // data names of the current block
  std::unordered_set<std::string> frame_names;  // data names of the current save frame
  std::unordered_set<std::string> frames;
  bool in_frame = false;
  // Name and line of the latest single item, held because a missing value has no text of its own
  // to report.
  long tag_line = 0;
  std::string tag;
  long loop_line = 0;
  std::size_t loop_tags = 0;
  std::size_t loop_values = 0;
  long last_value_line = 0;  // where the loop's last value stands

  // Appends to the same list that scan_lines and the catch in check_cif_text fill, so entries
  // arrive out of line order until the final sort.
  void error(long line, std::string message) { errors->push_back({line, std::move(message)}); }

  // Names are compared in lower case, so _Cell_Volume after _cell_volume is a repeat. A name
  // inside a save frame is compared with that frame's names alone, and may repeat one of the
  // enclosing block.
  void data_name(const std::string& name, long line) {
    if (name.size() > kMaxName) error(line, "data name " + name + " is longer than 75 characters");
    auto& seen = in_frame ? frame_names : names;
    if (!seen.insert(detail::lower(name)).second) error(line, "data name " + name + " appears twice in the data block");
  }

  // Gets the value as written, quotes included: '[x]' begins with a quote and passes, a bare [x]
  // is reported.
  void value(const std::string& text, long line) {
    if (!text.empty() && (text.front() == '[' || text.front() == ']'))
      error(line, "a value beginning with " + text.substr(0, 1) + " must be quoted");
  }
};

// Rules without a specialization below run no action; the grammar matches them and the state stays
// as it is.
template <typename Rule>
struct CheckAction : pegtl::nothing<Rule> {};

template <>
struct CheckAction<rules::datablockname> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    // An empty name is reported once, as missing, and stays out of the set of blocks, so two bare
    // data_ headings are not called repeats of each other. A name can be both too long and
    // repeated, and then gives two errors.
    const std::string name = in.string();
    const long line = static_cast<long>(in.iterator().line);
    if (name.empty())
      st.error(line, "data_ without a block name");
    else if (name.size() > kMaxName)
      st.error(line, "data block name " + name + " is longer than 75 characters");
    if (!name.empty() && !st.blocks.insert(detail::lower(name)).second)
      st.error(line, "data block name " + name + " appears twice");
    st.names.clear();
    st.frames.clear();
    // Needed where an error inside a save frame skipped its closing save_: without this, the names
    // of the new block would go on being compared with those of the old frame.
    st.in_frame = false;
  }
};
template <>
struct CheckAction<rules::str_global> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    st.error(static_cast<long>(in.iterator().line), "global_ is a reserved word in CIF");
    st.names.clear();
  }
};
template <>
struct CheckAction<rules::framename> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    // From here to the end of the frame, data_name uses frame_names, which must be empty for each
    // new frame. The names of the block stay untouched meanwhile.
    const std::string name = in.string();
    if (!st.frames.insert(detail::lower(name)).second)
      st.error(static_cast<long>(in.iterator().line), "save frame save_" + name + " appears twice");
    st.in_frame = true;
    st.frame_names.clear();
  }
};
template <>
struct CheckAction<rules::endframe> {
  template <typename Input>
  static void apply(const Input&, CheckState& st) {
    // Later items are again compared with the block's names, those from before the frame included.
    st.in_frame = false;
  }
};
template <>
struct CheckAction<rules::item_tag> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    // Runs as soon as the name has matched, before its value is looked for, so the missing_value
    // action finds the right name and line here.
    st.tag = in.string();
    st.tag_line = static_cast<long>(in.iterator().line);
    st.data_name(st.tag, st.tag_line);
  }
};
template <>
struct CheckAction<rules::missing_value> {
  template <typename Input>
  static void apply(const Input&, CheckState& st) {
    // Recorded by an action and not thrown, so the parse goes on with the next item and needs no
    // restart. The line is that of the data name, not the place where the value was looked for.
    st.error(st.tag_line, "data name " + st.tag + " has no value");
  }
};
template <>
struct CheckAction<rules::item_value> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    st.value(in.string(), static_cast<long>(in.iterator().line));
  }
};
template <>
struct CheckAction<rules::str_loop> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    // Runs at the keyword itself, before any name or value of the loop, so the counts below start
    // from zero for each loop.
    st.loop_line = static_cast<long>(in.iterator().line);
    st.loop_tags = 0;
    st.loop_values = 0;
  }
};
template <>
struct CheckAction<rules::loop_tag> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    ++st.loop_tags;
    st.data_name(in.string(), static_cast<long>(in.iterator().line));
  }
};
template <>
struct CheckAction<rules::loop_value> {
  template <typename Input>
  static void apply(const Input& in, CheckState& st) {
    ++st.loop_values;
    // The position is the start of the match, so a text field counts with the line of its opening
    // semicolon.
    st.last_value_line = static_cast<long>(in.iterator().line);
    st.value(in.string(), st.last_value_line);
  }
};
template <>
struct CheckAction<rules::loop> {
  template <typename Input>
  static void apply(const Input&, CheckState& st) {
    // Runs when the whole loop has matched and both counts are final. With 3 names and 7 values, 7
    // % 3 is 1, so one value stands in an unfinished row; 6 values make two full rows and pass.
    // The test for loop_tags > 0 keeps the remainder from dividing by zero.
    if (st.loop_values == 0)
      st.error(st.loop_line, "loop_ without values");
    else if (st.loop_tags > 0 && st.loop_values % st.loop_tags != 0)
      // The unfinished row ends where the loop's last value stands.
      st.error(st.last_value_line, "loop_ of " + std::to_string(st.loop_tags) + " data names (line " +
                                       std::to_string(st.loop_line) + ") has " + std::to_string(st.loop_values) +
                                       " values, not a whole number of rows");
  }
};

// Errors with the grammar's own words where gemmi has them.
template <typename Rule>
struct CheckControl : pegtl::normal<Rule> {
  // Called when a must rule fails; the exception carries the position of the input. check_cif_text
  // compares the message text to choose its wording, so the strings there have to match what
  // error_message returns.
  template <typename Input, typename... States>
  [[noreturn]] static void raise(const Input& in, States&&...) {
    throw pegtl::parse_error(gemmi::cif::error_message<Rule>(), in);
  }
};

// Where the parse picks up after an error: inside a data block, at a data name or keyword.
struct resume_items : pegtl::star<pegtl::sor<rules::dataitem, rules::loop, rules::frame>> {};
// Unlike rules::file, this accepts items before the first data_ heading, since a restart mostly
// lands in the middle of a block. The closing must<eof> turns anything left unmatched into an
// error, which leads to the next restart.
struct resume_file
    : pegtl::seq<pegtl::opt<rules::whitespace>, resume_items, pegtl::star<rules::datablock>, pegtl::must<pegtl::eof>> {
};

struct Line {
  std::size_t begin = 0;
  bool in_text = false;  // inside a text field, its delimiting lines included
  bool opens_text = false;
};

// The lines of the text with the text-field ranges (every line that starts with ";" opens or closes one)
// and the character checks, which the grammar leaves to us.
std::vector<Line> scan_lines(std::string_view text, std::vector<SyntaxError>& errors, long& unclosed_field) {
  std::vector<Line> lines;
  bool in_text = false;
  unclosed_field = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A last line without a newline runs to the end of the text. As pos then moves past the end, a
    // text that closes with a newline gains no empty line after it.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Takes off the carriage return of a CRLF ending, so it does not count towards the length
    // limit.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Line info;
    info.begin = pos;
    const long number = static_cast<long>(lines.size()) + 1;
    if (!line.empty() && line.front() == ';') {
      // The toggle tells an opening semicolon from a closing one: outside a field it opens, inside
      // it closes. Both lines are marked in_text.
      in_text = !in_text;
      info.in_text = true;
      info.opens_text = in_text;
      // Holds the latest opening line; it is set back to 0 after the loop if that field was
      // closed.
      if (in_text) unclosed_field = number;
    } else {
      info.in_text = in_text;
    }
    if (line.size() > kMaxLine) errors.push_back({number, "line longer than 2048 characters"});
    for (char ch : line) {
      // Made unsigned first: with a signed char, bytes above 127 would be negative and print with
      // extra hex digits.
      auto c = static_cast<unsigned char>(ch);
      if (c != '\t' && c != '\r' && (c < 32 || c > 126)) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", c);
        errors.push_back({number, std::string("character ") + code + " is not allowed in a CIF"});
        // One report per line is enough: an é in UTF-8 is the two bytes C3 A9, and only 0xC3 is
        // named.
        break;
      }
    }
    lines.push_back(info);
    pos = end + 1;
  }
  if (!in_text) unclosed_field = 0;
  return lines;
}

// The first word at a byte offset, for messages.
std::string word_at(std::string_view text, std::size_t byte) {
  if (byte >= text.size()) return "end of file";
  // Without a blank ahead, find_first_of gives npos, which the min below cuts to the end of the
  // text. Words are shortened to 40 characters to keep the message readable.
  std::size_t end = text.find_first_of(" \t\r\n", byte);
  std::string_view w = text.substr(byte, std::min(end, text.size()) - byte);
  if (w.size() > 40) w = w.substr(0, 40);
  return "'" + std::string(w) + "'";
}

// The next line after `after` (1-based) where a data name, loop_, save_, global_ or data_ begins a line
// outside text fields; 0 when none.
long resume_line(std::string_view text, const std::vector<Line>& lines, long after) {
  // Starting after the faulty line makes every restart land further down, which is what ends the
  // loop in check_cif_text.
  for (long n = after + 1; n <= static_cast<long>(lines.size()); ++n) {
    const Line& info = lines[static_cast<std::size_t>(n - 1)];
    if (info.in_text) continue;
    // Line n is lines[n - 1], so lines[n] is the line after it and its begin is where this one
    // ends.
    std::size_t end = n < static_cast<long>(lines.size()) ? lines[static_cast<std::size_t>(n)].begin : text.size();
    std::string_view line = detail::trim(text.substr(info.begin, end - info.begin));
    if (line.empty()) continue;
    if (line.front() == '_' || detail::istarts_with(line, "loop_") || detail::istarts_with(line, "data_") ||
        detail::istarts_with(line, "save_") || detail::istarts_with(line, "global_"))
      return n;
  }
  return 0;
}

}  // namespace

// The two outcomes without a check come back as constants in place of a count, so a caller has to
// compare with kFileMissing and kNotChecked before using the result as a number.
int SyntaxReport::error_count() const {
  switch (outcome) {
  case CheckOutcome::Checked: return static_cast<int>(errors.size());
  case CheckOutcome::FileMissing: return kFileMissing;
  case CheckOutcome::NotChecked: break;
  }
  return kNotChecked;
}

// Scans the lines first, then parses until the end is reached or no restart line is left. Each
// thrown error costs one round: record it, find the next line that can start an item, parse on
// from there with the same state.
SyntaxReport check_cif_text(std::string_view text, std::string name) {
  SyntaxReport report;
  report.file = std::move(name);
  report.outcome = CheckOutcome::Checked;
  std::vector<SyntaxError>& errors = report.errors;
  long unclosed_field = 0;
  const std::vector<Line> lines = scan_lines(text, errors, unclosed_field);

  // Filled before the parse adds its own errors, so it holds just the lines that scan_lines
  // reported.
  std::unordered_set<long> char_error_lines;
  for (const SyntaxError& e : errors) char_error_lines.insert(e.line);
  CheckState state;
  state.errors = &errors;
  bool first = true;
  std::size_t byte = 0;
  long line = 1;
  // The <= lets an empty text through one round, so the grammar judges it too.
  while (byte <= text.size()) {
    try {
      // Starting byte and line are passed in so that positions after a restart still count from
      // the top of the whole text; word_at and resume_line rely on that.
      pegtl::memory_input<> in(text.data() + byte, text.data() + text.size(), report.file, byte,
                               static_cast<std::size_t>(line), 1);
      if (first)
        pegtl::parse<rules::file, CheckAction, CheckControl>(in, state);
      else
        pegtl::parse<resume_file, CheckAction, CheckControl>(in, state);
      break;
    } catch (const pegtl::parse_error& e) {
      const auto& where = e.positions().front();
      std::string message(e.message());
      const long at = static_cast<long>(where.line);
      if (message == "unterminated text field") {
        // The parser only notices at the end of the file; the line that opened the field is the one to mend.
        errors.push_back(
            {unclosed_field > 0 ? unclosed_field : at, "text field not closed: no later line begins with ';'"});
        // Everything after the opening line belongs to the unclosed field, so there is nowhere to
        // pick up again.
        break;
      }
      if (message == "parse error") message = "unexpected " + word_at(text, where.byte);
      // A character outside the CIF set also trips the grammar; that line is reported once, for the character.
      if (char_error_lines.count(at) == 0) errors.push_back({at, std::move(message)});
      const long next = resume_line(text, lines, at);
      if (next == 0) break;
      first = false;
      line = next;
      byte = lines[static_cast<std::size_t>(next - 1)].begin;
      state.loop_tags = state.loop_values = 0;
    }
  }
  // Stable, so that errors of one line keep the order they were found in, those of scan_lines
  // first.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const SyntaxError& a, const SyntaxError& b) { return a.line < b.line; });
  return report;
}

SyntaxReport check_cif_syntax(const std::filesystem::path& file) {
  SyntaxReport report;
  report.file = file.string();
  std::optional<std::filesystem::path> found = syskit::resolve_case(file);
  if (!found) {
    report.outcome = CheckOutcome::FileMissing;
    return report;
  }
  // With an error code the test does not throw; if it fails, it gives false and the read below
  // supplies the reason.
  std::error_code ec;
  if (std::filesystem::is_directory(*found, ec)) {
    report.reason = "it is a folder";
    return report;
  }
  std::string text;
  try {
    text = syskit::read_text_file(*found);
  } catch (const std::exception& e) {
    report.reason = e.what();
    return report;
  }
  // The report carries the path as found on disk, whose letter case may differ from the one asked
  // for.
  SyntaxReport checked = check_cif_text(text, found->string());
  return checked;
}

std::vector<std::string> syntax_listing(const SyntaxReport& report) {
  std::vector<std::string> out;
  switch (report.outcome) {
  case CheckOutcome::FileMissing: out.push_back("File " + report.file + " not found"); return out;
  case CheckOutcome::NotChecked: out.push_back(report.file + " not checked: " + report.reason); return out;
  case CheckOutcome::Checked: break;
  }
  for (const SyntaxError& e : report.errors) {
    // Room enough for the widest long: 5 characters, up to 20 for the number, 2 more and the
    // closing zero make 28.
    char number[32];
    std::snprintf(number, sizeof number, "Line %6ld: ", e.line);
    out.push_back(number + e.message);
  }
  const std::size_t n = report.errors.size();
  if (n == 0)
    out.push_back("No syntax errors found in " + report.file);
  else
    out.push_back(std::to_string(n) + (n == 1 ? " syntax error" : " syntax errors") + " found in " + report.file);
  return out;
}

}  // namespace ciftbx
