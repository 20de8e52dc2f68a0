// The toolbox's writing half: values made into CIF tokens, handed to the writer, failures reported.
#include "cif_text.hpp"
#include "ciftbx/numb.hpp"
#include "toolbox_impl.hpp"

#include <cmath>

namespace ciftbx {

using detail::lower;
using detail::trim;

namespace {

// Turns the caller's names and values into CIF tokens, passes them to the CifWriter and reports
// how it went. PFILE_ opens the output, PDATA_ starts a block, the item and loop calls fill it,
// and CLOSE_ commits it. target_of decides whether a value belongs to a named item or to the open
// loop, and values lately read are written with the input's own spelling. Results go through
// after_write, except in PFILE_ and CLOSE_, which report for themselves.
std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A data name as the caller gave it: blank, or beginning with a blank, means a value of the loop being
// written; the name after the blank (if any) is the column's.
struct Target {
  bool looped = false;
  std::string name;  // with its leading underscore; empty for a bare loop value
};

// "cell" gives the name _cell, not looped; " _x" gives _x, looped; an empty name gives a looped
// target without a name. The leading blank must be tested before trim removes it.
Target target_of(std::string_view name) {
  Target t;
  t.looped = name.empty() || name.front() == ' ' || name.front() == '\t';
  std::string_view n = trim(name);
  if (!n.empty()) t.name = n.front() == '_' ? std::string(n) : "_" + std::string(n);
  return t;
}

// Gives at least one line, even for an empty value. "a\r\nb" gives a and b, while "a\n" gives a
// and an empty line.
std::vector<std::string> split_lines(std::string_view value) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = value.find('\n', pos);
    std::string_view line = value.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

}  // namespace

const Toolbox::Impl::Recent* Toolbox::Impl::recall_text(std::string_view value) const {
  for (std::size_t i = 0; i < recent.size(); ++i) {
    // Goes from the newest slot to the oldest: with eight slots and recent_next at 3, the order is
    // 2, 1, 0, 7 and on. Adding the size first keeps the unsigned sum from going below zero. The
    // match is by value alone, so the data name need not be the one it was read under.
    const Recent& r = recent[(recent_next + recent.size() - 1 - i) % recent.size()];
    if (!r.numeric && !r.raw.empty() && r.text == value) return &r;
  }
  return nullptr;
}

const Toolbox::Impl::Recent* Toolbox::Impl::recall_number(double value, double su, bool single) const {
  for (std::size_t i = 0; i < recent.size(); ++i) {
    const Recent& r = recent[(recent_next + recent.size() - 1 - i) % recent.size()];
    if (!r.numeric || r.raw.empty()) continue;
    // The ring holds doubles, while a caller of NUMB_ got floats. 0.1 comes back from such a
    // caller as about 0.1000000015, which equals the stored 0.1 only after both are narrowed.
    const bool same = single ? static_cast<float>(r.value) == static_cast<float>(value) &&
                                   static_cast<float>(r.su) == static_cast<float>(su)
                             : r.value == value && r.su == su;
    if (same) return &r;
  }
  return nullptr;
}

// Reports what the writer did: a failed write is fatal, a refusal an error, a mended loop a note.
bool Toolbox::Impl::after_write(bool ok) {
  // Notes are passed on first, so they are reported even when the write itself failed.
  for (std::string& note : writer.take_notes()) message("output CIF: " + note);
  if (writer.failed())
    fatal(writer.last_error());
  else if (!ok)
    error(writer.last_error());
  return ok && !writer.failed();
}

// Only leaves a message; the item is written all the same. Without a dictionary nothing is
// checked.
void Toolbox::Impl::check_output_name(std::string_view name) {
  if (dictionary && !name.empty() && !dictionary->find(name))
    message("CIF dictionary check, output: data name " + std::string(name) + " is not in the dictionary");
}

bool Toolbox::PFILE_(std::string_view file) {
  Impl& d = *d_;
  // An output still open is finished and committed before the new one is started.
  if (d.writer.is_open()) CLOSE_();
  const std::string name(trim(file));
  if (name.empty() || !d.writer.open(name)) {
    d.error("cannot create output CIF " + name + (name.empty() ? "" : ": " + d.writer.last_error()));
    return false;
  }
  return true;
}

bool Toolbox::PDATA_(std::string_view name) {
  Impl& d = *d_;
  std::string block(trim(name));
  bool mended = false;
  // A blank would end the block's name in the header, so "my data" becomes data_my_data. Outer
  // blanks are already trimmed and cause no message.
  for (char& c : block)
    if (c == ' ' || c == '\t') {
      c = '_';
      mended = true;
    }
  if (mended) d.message("output CIF: blanks in the block name written as underscores: data_" + block);
  // The options are copied anew before the call, so a change takes effect from here on. It also
  // governs a loop still held by the writer, which block() lays out before the new header.
  d.writer.layout = {d.options.line_length, d.options.value_column, d.options.decimal_column, d.options.tabs};
  return d.after_write(d.writer.block(block));
}

bool Toolbox::PCHAR_(std::string_view name, std::string_view value) {
  Impl& d = *d_;
  const Target t = target_of(name);
  if (!t.looped && t.name.empty()) {
    d.error("PCHAR_ without a data name");
    return false;
  }
  d.writer.layout = {d.options.line_length, d.options.value_column, d.options.decimal_column, d.options.tabs};
  // Trailing blanks and line ends are dropped before the ring is searched and before the value is
  // split into lines.
  value = trim_end(value);
  std::optional<std::string> token;
  if (const Impl::Recent* r = d.recall_text(value)) {
    token = r->raw;  // as the input CIF wrote it
  } else {
    // No token means that the value cannot stand on a line and needs a text field. A token of
    // exactly line_length characters is still kept inline.
    token = detail::inline_token(value, d.options.blank_as_null_out);
    if (token && token->size() > static_cast<std::size_t>(d.options.line_length))
      token.reset();  // too long for a line: a text field holds it
  }
  // Names of loop columns were checked when PLOOP_ declared them.
  if (!t.looped) d.check_output_name(t.name);
  bool ok;
  if (token)
    ok = t.looped ? d.writer.loop_value(*token) : d.writer.item(t.name, *token, false);
  else
    ok = t.looped ? d.writer.loop_text(t.name, split_lines(value)) : d.writer.item_text(t.name, split_lines(value));
  return d.after_write(ok);
}

bool Toolbox::Impl::write_number(std::string_view name, double value, double su, bool single) {
  const Target t = target_of(name);
  if (!t.looped && t.name.empty()) {
    error("PNUMB_ without a data name");
    return false;
  }
  writer.layout = {options.line_length, options.value_column, options.decimal_column, options.tabs};
  std::string token;
  // Recalling keeps digits that formatting could lose: a value read as 1.50(2) and written
  // unchanged comes out as 1.50(2).
  if (const Recent* r = recall_number(value, su, single)) {
    token = r->raw;
  } else {
    NumbStyle style;
    style.leading_zero = options.leading_zero;
    style.single_precision = single;
    style.su_limit = options.su_limit;
    token = format_numb(value, su, style);
    if (!std::isfinite(value)) message("output CIF: " + t.name + " has no finite value; written as ?");
  }
  if (t.looped) return after_write(writer.loop_value(token));
  check_output_name(t.name);
  return after_write(writer.item(t.name, token, true));
}

// Widening a float to double is exact, so narrowing it again in recall_number gives back the same
// float.
bool Toolbox::PNUMB_(std::string_view name, float value, float su) { return d_->write_number(name, value, su, true); }

bool Toolbox::PNUMD_(std::string_view name, double value, double su) {
  return d_->write_number(name, value, su, false);
}

// Takes one line per call. Calls in a row with the same name extend one text field, which the
// writer leaves open until something else is written or the file is closed.
bool Toolbox::PTEXT_(std::string_view name, std::string_view line) {
  Impl& d = *d_;
  const Target t = target_of(name);
  if (!t.looped && t.name.empty()) {
    d.error("PTEXT_ without a data name");
    return false;
  }
  d.writer.layout = {d.options.line_length, d.options.value_column, d.options.decimal_column, d.options.tabs};
  line = trim_end(line);
  if (t.looped) return d.after_write(d.writer.loop_text_line(t.name, line));
  d.check_output_name(t.name);
  return d.after_write(d.writer.text_line(t.name, line));
}

// Calls in a row add columns to one loop; a call after values have been given starts a new loop. A
// leading blank in the name makes no difference here.
bool Toolbox::PLOOP_(std::string_view name) {
  Impl& d = *d_;
  const Target t = target_of(name);
  if (t.name.empty()) {
    d.error("PLOOP_ without a data name");
    return false;
  }
  d.writer.layout = {d.options.line_length, d.options.value_column, d.options.decimal_column, d.options.tabs};
  d.check_output_name(t.name);
  return d.after_write(d.writer.loop_name(t.name));
}

bool Toolbox::PCMNT_(std::string_view text) {
  Impl& d = *d_;
  return d.after_write(d.writer.comment(trim_end(text)));
}

// Only line ends are removed, since the writer adds its own; trailing blanks stay.
bool Toolbox::write_line(std::string_view line) {
  Impl& d = *d_;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return d.after_write(d.writer.raw(line));
}

bool Toolbox::CLOSE_() {
  Impl& d = *d_;
  if (!d.writer.is_open()) {
    d.error("CLOSE_ without an open output CIF");
    return false;
  }
  // Closing may still lay out a pending loop, so the layout has to be current.
  d.writer.layout = {d.options.line_length, d.options.value_column, d.options.decimal_column, d.options.tabs};
  const bool ok = d.writer.close();
  // The notes outlive the close, and they can include one about that last loop.
  for (std::string& note : d.writer.take_notes()) d.message("output CIF: " + note);
  if (!ok) d.fatal("output CIF not written: " + d.writer.last_error());
  return ok;
}

}  // namespace ciftbx
