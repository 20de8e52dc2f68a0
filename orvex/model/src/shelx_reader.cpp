// The SHELX instruction-file reader: cards of .ins/.res files and of the echo in a SHELXL listing,
// and the refined atom table of that listing.
#include "orvex/model/shelx_reader.hpp"

#include "text_files.hpp"

#include <gemmi/elem.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/model_services.hpp"
#include "sfac_types.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/shelx_instructions.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/dispersion.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t CARD_COLUMNS = 80;
constexpr std::size_t BUFFER_LENGTH = 148;
constexpr std::size_t CONTINUATION_COLUMNS = 66;
constexpr std::size_t CONTINUATION_AT = 81;  // 0-based: buffer position 82
constexpr std::size_t SYMM_LIMIT = 144;      // another operator only while within these

// True when no line begins with a character other than a blank (empty lines count as blank).
bool every_line_indented(const std::vector<std::string>& lines) {
  return std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty() && l[0] != ' '; });
}

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// An SFAC name as the model keeps it: left-justified, a leading "_" dropped, the first letter upper
// and the second lower case, a second character that is not a letter blanked, the rest dropped.
std::string element_name(std::string_view field) {
  std::string s(xtalmath::trim_left(field.substr(0, 8)));
  if (!s.empty() && s[0] == '_') s.erase(0, 1);
  if (s.size() > 2) s.resize(2);
  if (!s.empty()) s[0] = xtalmath::to_upper(s[0]);
  if (s.size() == 2) {
    if (is_letter(s[1]))
      s[1] = xtalmath::to_lower(s[1]);
    else
      s.resize(1);
  }
  return std::string(xtalmath::trim_right(s));
}

struct Lattice {
  int points;
  std::array<std::array<double, 3>, 4> t;
};

Lattice lattice_of(int n) {
  constexpr double h = 0.5, t1 = 1.0 / 3, t2 = 2.0 / 3;
  switch (n) {
  case 2: return {2, {{{0, 0, 0}, {h, h, h}}}};
  case 3: return {3, {{{0, 0, 0}, {t1, t2, t2}, {t2, t1, t1}}}};
  case 4: return {4, {{{0, 0, 0}, {h, h, 0}, {h, 0, h}, {0, h, h}}}};
  case 5: return {2, {{{0, 0, 0}, {0, h, h}}}};
  case 6: return {2, {{{0, 0, 0}, {h, 0, h}}}};
  case 7: return {2, {{{0, 0, 0}, {h, h, 0}}}};
  default: return {1, {{{0, 0, 0}}}};
  }
}

// The displacement parameters of an atom card, in the card's order after the occupancy.
constexpr std::array<std::string_view, 6> u_names = {"U11", "U22", "U33", "U23", "U13", "U12"};

// A number for a message, in as few characters as its size needs ("nan", "1e+30", "0.25").
std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// What the reader says of a file (a number it refuses, a file that ends without END and may have been cut
// short by a copy that stopped or a full disk) is said once in a job: every module loads the model, and the
// start of the program loads it more than once.
std::set<std::string>& notices_told() {
  static std::set<std::string> told;
  return told;
}
// A field the reader cannot decode stops the model short of its card in every job until the file is mended, and
// each job that needs the model says so in words of its own: the field and its value are said once while the
// program runs.
std::set<std::string>& fields_told() {
  static std::set<std::string> told;
  return told;
}
// What the reader's boxes have shown in this job: a job that stops at the fault says its consequence, not the
// fault again.
std::set<std::string>& shown_in_job() {
  static std::set<std::string> shown;
  return shown;
}
[[maybe_unused]] const bool registered_notices = [] {
  add_job_start_reset([] {
    notices_told().clear();
    shown_in_job().clear();
  });
  return true;
}();

void show_notice(const std::string& text) {
  shown_in_job().insert(text);
  OVXINFOMESSAGE(literal_text(text));
}

// The reader's words on the file: kept for the modules' listings, and shown unless said in this job.
void tell(StructureModel& m, const std::string& text) {
  m.reader_message = text;
  if (notices_told().insert(text).second) show_notice(text);
}

// The same for the words on a field that cannot be decoded: shown unless said while the program runs.
void tell_once_per_run(StructureModel& m, const std::string& text) {
  m.reader_message = text;
  notices_told().insert(text);
  if (fields_told().insert(text).second) show_notice(text);
}

enum class PassEnd { ended, gave_up_listing };

// One reading of a card file (INP), with the state of the card loop.
class CardReader {
 public:
  // `file` names the file in messages.
  CardReader(StructureModel& m, const std::vector<std::string>& lines, bool drop_column1, const fs::path& file)
      : m_(m), lines_(lines), drop_(drop_column1), file_(file.filename().string()) {}

  PassEnd run();

 private:
  enum class Got { card, end_of_file, open_continuation };

  std::string prepare(std::string_view raw) const;
  // What a line holds beyond the columns the format reads of it, a comment ("!") not counted: its text
  // and the column of its last character, or no text.
  struct Cut {
    std::string text;
    std::size_t first_column = 0, last_column = 0;
  };
  Cut cut_beyond(std::string_view raw, std::size_t columns) const;
  // Says of the current card, once, that text of its line (or of its continuation line) lies beyond the
  // columns read, where the card is one the model takes.
  void tell_cut(const std::string& card);
  Got next_card();
  // Whether a line can go on a card as its second or further continuation line: it begins with a blank.
  bool continues_card(std::string_view raw) const {
    if (drop_) raw = raw.empty() ? raw : raw.substr(1);
    return orvex::continues_card(raw, false);
  }
  // The fields of the buffer, as many as it holds.
  void split() {
    const std::size_t room = buf_.size() / 2 + 1;
    if (start_.size() < room) {
      start_.resize(room);
      width_.resize(room);
    }
    split_card_fields(buf_, n_, start_, width_);
  }
  std::string_view field(int i) const {
    const auto s = static_cast<std::size_t>(start_[i - 1] - 1);
    return std::string_view(buf_).substr(s, static_cast<std::size_t>(width_[i - 1]));
  }
  // A field that does not read is told once, naming the file, the line, the field and what it holds, where the
  // card loop stops. `what` names the field ("the cell edge a on the CELL card"); without it the field's place on
  // the card names it.
  static constexpr FieldErrorBox told = FieldErrorBox::told_by_caller;
  bool real(int i, double& v, std::string_view what = {}) {
    FFORMT(buf_, start_[i - 1], width_[i - 1], v, m_.reader_error, m_.reader_status, told);
    return decoded(i, what);
  }
  bool integer(int i, int& v, std::string_view what = {}) {
    IFORMT(buf_, start_[i - 1], width_[i - 1], v, m_.reader_error, m_.reader_status, told);
    return decoded(i, what);
  }
  bool text(int i, std::string& t, std::string_view what = {}) {
    AFORMT(buf_, start_[i - 1], width_[i - 1], t, m_.reader_error, m_.reader_status, told);
    return decoded(i, what);
  }
  bool decoded(int i, std::string_view what) {
    if (m_.reader_error == 0) return true;
    unread_field_ = std::string(xtalmath::trim(field(i)));
    unread_what_ = what.empty() ? "field " + std::to_string(i) + " of the card" : std::string(what);
    return false;
  }
  // The words on a field that the decoders could not read ("7.7x60 is not a number (the cell edge a on the CELL
  // card)"), its bytes shown as printable characters.
  std::string unread_field_words() const;
  // Whether the file gave the model anything: a file that gave nothing is no model file, cut or not.
  bool anything_read() const {
    return !m_.title.empty() || m_.cell_read || m_.sfac_count > 0 || m_.atom_count > 0 || m_.free_variable_count > 0 ||
           m_.operator_count > 1;
  }
  std::string card60() const { return std::string(xtalmath::trim_right(std::string_view(card_).substr(0, 60))); }
  // The file and the line of the current card, as messages begin.
  std::string place() const { return file_ + ", line " + std::to_string(card_line_); }
  // Ends the load on a number that cannot be: the box names the file, the line and what the number is.
  bool refuse(const std::string& what) { return refuse_as_said(place() + ": " + what); }
  // The same with words that name the file and the line themselves.
  bool refuse_as_said(const std::string& words);
  // Field i as a real that is a finite number; `what` names it in the refusal ("the FVAR value").
  bool finite(int i, double& v, const std::string& what) {
    if (!real(i, v, what)) return false;
    if (std::isfinite(v)) return true;
    return refuse(what + " " + std::string(xtalmath::trim(field(i))) + " is no number.");
  }
  bool atom_values_possible(const std::string& label, const std::array<double, 3>& xyz, double occ,
                            const std::array<double, 6>& u, int u_count);

  bool skip_fragment();
  void title();
  void cell();
  void zerr();
  void latt();
  void symm();
  bool symm_row(std::size_t& p, std::array<double, 4>& row, char& ended);
  void sfac();
  void sfac_lookup(const std::string& name);
  int add_sfac_type(const std::string& name);
  void unit();
  // Counts of UNIT cards that go on on the next UNIT card, with the line of the first: told as not matched
  // when another card follows.
  void close_unit_cards();
  void disp();
  void fvar();
  void exti();
  void temp();
  void resi();
  void atom();

  StructureModel& m_;
  const std::vector<std::string>& lines_;
  bool drop_;
  std::string file_;
  bool closed_ = false;  // END, or HKLF, was met: the file is whole
  std::size_t next_ = 0;
  std::string card_;  // the current card (80 columns at most, comments blanked)
  std::string buf_;   // the 148-column buffer
  int n_ = 0;
  // Wider than the splitter's usual 20 fields, so that a UNIT card can count more than 19 types.
  std::vector<int> start_ = std::vector<int>(64), width_ = std::vector<int>(64);
  int card_line_ = 0;                   // the file's line (from 1) where the current card begins
  Cut cut_;                             // of the current card's line
  std::vector<Cut> continuation_cuts_;  // of its continuation lines, in turn
  int residue_ = 0;                     // the residue of the atoms that follow (RESI), 0 outside residues
  std::optional<bool> neutron_;         // the radiation is neutrons: asked at the first element
  bool atoms_full_shown_ = false;
  std::vector<double> unit_held_;           // counts of UNIT cards that name fewer than the SFAC types, so far
  int unit_held_line_ = 0;                  // the line of the first of them
  std::string unread_field_, unread_what_;  // the field the decoders could not read, and what it holds
};

std::string CardReader::unread_field_words() const {
  std::string value = unread_field_;
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  const char* is_not = m_.reader_status == reader_status::IFORMT_ERROR   ? " is not a whole number ("
                       : m_.reader_status == reader_status::AFORMT_ERROR ? " cannot be read ("
                                                                         : " is not a number (";
  return value + is_not + unread_what_ + ")";
}

std::string CardReader::prepare(std::string_view raw) const {
  if (drop_) raw = raw.empty() ? raw : raw.substr(1);
  std::string c(raw.substr(0, std::min(raw.size(), CARD_COLUMNS)));
  const auto bang = c.find('!');
  if (bang != std::string::npos) std::fill(c.begin() + static_cast<std::ptrdiff_t>(bang), c.end(), ' ');
  return c;
}

CardReader::Cut CardReader::cut_beyond(std::string_view raw, std::size_t columns) const {
  if (drop_) raw = raw.empty() ? raw : raw.substr(1);
  if (raw.size() <= columns || raw.substr(0, columns).find('!') != std::string_view::npos) return {};
  std::string_view rest = raw.substr(columns);
  rest = rest.substr(0, rest.find('!'));
  const std::size_t last = rest.find_last_not_of(" \t\r");
  if (last == std::string_view::npos) return {};
  const std::size_t first = rest.find_first_not_of(" \t");
  const std::size_t dropped = drop_ ? 1 : 0;
  return {std::string(rest.substr(first, last - first + 1)), columns + first + 1 + dropped,
          columns + last + 1 + dropped};
}

void CardReader::tell_cut(const std::string& card) {
  const auto told = [&](const Cut& cut, int line, std::string_view what, std::size_t columns) {
    if (cut.text.empty()) return;
    // A line's worth of what is cut off is quoted: a card of thousands of fields would fill the box with itself.
    static constexpr std::size_t quoted = 60;
    const std::string text = cut.text.size() > quoted ? cut.text.substr(0, quoted) + "..." : cut.text;
    tell(m_, file_ + ", line " + std::to_string(line) + ": " + std::string(what) + " is cut at column " +
                 std::to_string(columns + (drop_ ? 1 : 0)) + ", as the format reads it: \"" + text + "\" (columns " +
                 std::to_string(cut.first_column) + "-" + std::to_string(cut.last_column) + ") is not read");
  };
  told(cut_, card_line_, card, CARD_COLUMNS);
  for (std::size_t i = 0; i < continuation_cuts_.size(); ++i)
    told(continuation_cuts_[i], card_line_ + 1 + static_cast<int>(i), "the continuation line of " + card,
         CONTINUATION_COLUMNS);
}

CardReader::Got CardReader::next_card() {
  for (;;) {
    if (next_ >= lines_.size()) return Got::end_of_file;
    cut_ = cut_beyond(lines_[next_], CARD_COLUMNS);
    continuation_cuts_.clear();
    card_ = prepare(lines_[next_++]);
    card_line_ = static_cast<int>(next_);
    if (xtalmath::is_blank(card_) || card_.find("V =") != std::string::npos || card_[0] == '+') continue;
    buf_.assign(BUFFER_LENGTH, ' ');
    buf_.replace(1, card_.size(), card_);
    split();
    if (n_ == 0 || (n_ == 1 && width_[0] == 1)) continue;
    // A card goes on over as many lines as end in "=" (a UNIT or SFAC card of many types takes three or
    // more): each is read whole, the first in the buffer's columns for it, the others after them. The first
    // continuation line is taken whatever it holds; a further one where it begins with a blank, as a
    // continuation line does (one that begins in column 1 is a card of its own).
    // The mark, a field of its own at the line's end (comments are blanked), is the buffer's last field.
    for (bool goes_on = ends_continued(card_); goes_on && n_ > 0;) {
      buf_[static_cast<std::size_t>(start_[static_cast<std::size_t>(n_ - 1)] - 1)] = ' ';
      if (next_ >= lines_.size()) return Got::open_continuation;
      if (!continuation_cuts_.empty() && !continues_card(lines_[next_])) {
        split();
        break;
      }
      continuation_cuts_.push_back(cut_beyond(lines_[next_], CONTINUATION_COLUMNS));
      std::string more = prepare(lines_[next_++]);
      more.resize(std::min(more.size(), CONTINUATION_COLUMNS));
      goes_on = ends_continued(more);
      if (continuation_cuts_.size() == 1)
        buf_.replace(CONTINUATION_AT, more.size(), more);
      else
        buf_ += ' ' + more;
      split();
    }
    if (n_ == 0) continue;
    if (buf_.compare(1, 4, "    ") == 0) continue;
    return Got::card;
  }
}

bool CardReader::refuse_as_said(const std::string& words) {
  m_.reader_error = 1;
  m_.reader_status = reader_status::IMPOSSIBLE_NUMBER;
  tell_once_per_run(m_, words);
  return false;
}

PassEnd CardReader::run() {
  const auto lines = std::to_string(lines_.size());
  for (;;) {
    const Got got = next_card();
    if (got != Got::card && !unit_held_.empty()) close_unit_cards();
    if (got == Got::end_of_file) {
      // A listing's echo is whole by the listing's own structure; its atom table is checked by itself.
      if (!closed_ && !m_.listing_mode)
        tell(m_, anything_read() ? file_ + " ends at line " + lines + " without END: the model may be incomplete"
                                 : file_ + " holds no SHELX instruction that could be read: no model is read from it");
      return PassEnd::ended;
    }
    if (got == Got::open_continuation) {
      m_.reader_error = 1;
      m_.reader_status = reader_status::NO_END;
      m_.reader_line = card_line_;
      const std::string key(xtalmath::trim(field(1)));
      const bool atom = !is_skipped_instruction(xtalmath::upper(key)) && key.size() <= LABEL_LENGTH;
      tell(m_, file_ + " ends at line " + lines + " without END, inside the " + (atom ? "card of atom " : "card ") +
                   key + " (continued with = on line " + std::to_string(card_line_) + "): the model may be incomplete");
      return PassEnd::ended;
    }
    const std::string key = xtalmath::upper(field(1).substr(0, std::min<std::size_t>(20, field(1).size())));
    const std::string k4 = xtalmath::padded(key, 4);
    const std::string_view k3 = std::string_view(k4).substr(0, 3);
    if (k4 == "HKLF") closed_ = true;

    if (m_.listing_mode) {
      if (k4 == "HFIX") {
        m_.reader_status = reader_status::HFIX_IN_LISTING;
        return PassEnd::gave_up_listing;
      }
      if (k4 == "CGLS") {
        m_.cgls_listing = 1;
        m_.reader_status = reader_status::CGLS_LISTING;
        continue;
      }
    }
    if (k4 == "FRAG") {
      const int frag_line = card_line_;
      if (!skip_fragment()) {
        if (!closed_ && !m_.listing_mode)
          tell(m_, file_ + " ends at line " + lines + " inside the FRAG block of line " + std::to_string(frag_line) +
                       ", without FEND and END: the model may be incomplete");
        return PassEnd::ended;
      }
      continue;
    }
    if (k3 == "REM") continue;
    if (m_.listing_mode && k4 == "HKLF") return PassEnd::ended;
    if (k3 == "END") {
      if (!unit_held_.empty()) close_unit_cards();
      return PassEnd::ended;
    }
    const int atoms_before = m_.atom_count;
    // UNIT cards that count fewer than the SFAC types go on on the UNIT card after them, and only there.
    if (!unit_held_.empty() && k4 != "UNIT") close_unit_cards();
    if (k4 == "TITL")
      title();
    else if (k4 == "CELL")
      cell();
    else if (k4 == "ZERR")
      zerr();
    else if (k4 == "LATT")
      latt();
    else if (k4 == "SYMM")
      symm();
    else if (k4 == "SFAC")
      sfac();
    else if (k4 == "UNIT")
      unit();
    else if (k4 == "FVAR")
      fvar();
    else if (k4 == "EXTI")
      exti();
    else if (k4 == "TEMP")
      temp();
    else if (k4 == "RESI")
      resi();
    else if (k4 == "DISP")
      disp();
    else if (is_skipped_instruction(k4))
      continue;
    else
      atom();

    if (m_.reader_error != 0) {
      m_.reader_line = card_line_;
      // The decoders leave the telling to this box, which names the file: the model stops short of this card.
      if (m_.reader_status >= reader_status::AFORMT_ERROR && m_.reader_status <= reader_status::IFORMT_ERROR)
        tell_once_per_run(m_, place() + ": " + unread_field_words() + ": the model is read no further");
      return PassEnd::ended;
    }
    // What the model takes from a card stops at its columns: a name or number written beyond them is lost
    // without a trace (an SFAC card of 83 columns loses its last element), so the user hears of the cut, once
    // the card is taken (a line of other bytes that gives no atom has nothing cut off).
    static constexpr std::array<std::string_view, 11> model_cards = {"CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT",
                                                                     "DISP", "FVAR", "EXTI", "TEMP", "RESI"};
    const bool model_card = std::find(model_cards.begin(), model_cards.end(), k4) != model_cards.end();
    if (!m_.listing_mode && (model_card || m_.atom_count > atoms_before))
      tell_cut(model_card ? "the " + k4 + " card" : "the card of atom " + key);
  }
}

// FRAG ... FEND: the block is skipped up to its FEND line, judged on the line as stored. False when the
// file ends first.
bool CardReader::skip_fragment() {
  while (next_ < lines_.size()) {
    const std::string head = xtalmath::upper(xtalmath::padded(lines_[next_++], 8));
    if (head == "FEND    ") return true;
  }
  return false;
}

void CardReader::title() {
  if (n_ < 2) return;
  const auto s = static_cast<std::size_t>(start_[1] - 1);
  m_.title = std::string(xtalmath::trim_right(std::string_view(buf_).substr(s, TITLE_LENGTH)));
}

void CardReader::cell() {
  if (n_ != 8) {
    // The card is passed over and the read goes on; the box says which card it was and what it lacks.
    tell(m_, place() + ": the CELL card cannot be read (" + std::to_string(n_ - 1) + (n_ == 2 ? " value" : " values") +
                 " where it takes seven: the wavelength and a, b, c, alpha, beta, gamma); the card is passed over");
    return;
  }
  static constexpr std::array<std::string_view, 7> names = {
      "the wavelength on the CELL card",       "the cell edge a on the CELL card",
      "the cell edge b on the CELL card",      "the cell edge c on the CELL card",
      "the cell angle alpha on the CELL card", "the cell angle beta on the CELL card",
      "the cell angle gamma on the CELL card"};
  std::array<double, 7> v{};
  for (std::size_t i = 0; i < 7; ++i)
    if (!real(static_cast<int>(i) + 2, v[i], names[i])) return;
  std::array<double, 6> p{};
  std::copy(v.begin() + 1, v.end(), p.begin());
  // The words name the card, the file and the line themselves, as every reader of a CELL card says them.
  if (const std::string fault = xtalmath::cell_card_fault(v[0], p, {"the CELL card", file_, card_line_});
      !fault.empty()) {
    refuse_as_said(fault);
    return;
  }
  m_.wavelength = v[0];
  m_.cell = xtalmath::UnitCell(p);
  m_.cell_read = true;
}

void CardReader::zerr() {
  if (n_ != 8) {
    m_.reader_error = 1;
    m_.reader_status = reader_status::BAD_ZERR;
    return;
  }
  double z = 0;
  if (!finite(2, z, "Z on the ZERR card")) return;
  std::array<double, 6> su{};
  for (int i = 0; i < 6; ++i)
    if (!finite(i + 3, su[static_cast<std::size_t>(i)], "the standard uncertainty on the ZERR card")) return;
  if (std::abs(z) > 1e6) {
    refuse("Z = " + std::string(xtalmath::trim(field(2))) + " on the ZERR card is no number of formula units.");
    return;
  }
  m_.z = static_cast<int>(std::lround(z));
  m_.cell_su = su;
}

void CardReader::latt() {
  if (n_ < 2) return;
  // Taken as a real first: a number beyond an int (LATT -2147483649) is no lattice type like LATT 9, not a
  // field the decoder cannot read.
  double v = 0;
  if (!real(2, v, "the lattice type on the LATT card")) return;
  if (!std::isnan(v)) m_.acentric = v <= 0 ? 1 : 0;
  if (n_ != 2) return;
  const std::optional<int> n = fortio::whole_number<int>(v);
  if (!n || *n != v || *n == 0 || *n < -7 || *n > 7) {
    // The card names no lattice: the file, the line and the number are said, and the lattice stays as it was.
    tell(m_, place() + ": Invalid LATT card: " + std::string(xtalmath::trim(field(2))) +
                 " is no lattice type (1 to 7, negative for a structure without a centre of symmetry)");
    return;
  }
  const Lattice l = lattice_of(std::abs(*n));
  m_.lattice_point_count = l.points;
  for (int i = 0; i < MAX_LATTICE_POINTS; ++i)
    m_.lattice_translations[static_cast<std::size_t>(i)] =
        i < l.points ? l.t[static_cast<std::size_t>(i)] : std::array<double, 3>{0, 0, 0};
}

// One row of an operator (SXCRDIN): a signed sum of terms X, Y, Z with optional coefficients and
// constants (0.5 or 1/2), ending at ",", ";" or the end of the buffer. `ended` receives the
// delimiter (',' for a bad character, which is reported, and 0 at the end of the buffer).
// Returns false when the row was empty (only blanks to the end of the buffer).
bool CardReader::symm_row(std::size_t& p, std::array<double, 4>& row, char& ended) {
  row = {0, 0, 0, 0};
  int sign = 1;
  bool have_number = false, any = false;
  double number = 0;
  auto flush = [&] {
    if (have_number) row[3] += sign * number;
    sign = 1;
    have_number = false;
    number = 0;
  };
  auto skip_blanks = [&] {
    while (p < buf_.size() && buf_[p] == ' ') ++p;
  };
  for (;;) {
    skip_blanks();
    if (p >= buf_.size()) {
      flush();
      ended = 0;
      return any;
    }
    const char c = xtalmath::to_upper(buf_[p]);
    any = true;
    if (c == ',' || c == ';') {
      ++p;
      flush();
      ended = c;
      return true;
    }
    if (c == '+' || c == '-') {
      ++p;
      flush();
      sign = c == '-' ? -1 : 1;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      // Digits and points build a number; "/" makes what came before a numerator.
      std::string digits;
      while (p < buf_.size()) {
        skip_blanks();
        if (p < buf_.size() && (std::isdigit(static_cast<unsigned char>(buf_[p])) || buf_[p] == '.'))
          digits += buf_[p++];
        else
          break;
      }
      double value = std::strtod(digits.c_str(), nullptr);
      skip_blanks();
      if (p < buf_.size() && buf_[p] == '/') {
        ++p;
        std::string den;
        while (p < buf_.size()) {
          skip_blanks();
          if (p < buf_.size() && std::isdigit(static_cast<unsigned char>(buf_[p])))
            den += buf_[p++];
          else
            break;
        }
        const double d = den.empty() ? 0.0 : std::strtod(den.c_str(), nullptr);
        if (d == 0) {
          OVXERRORMESSAGE("Wrong equivalent position delimiter:  /");
          flush();
          ended = ',';
          return true;
        }
        value /= d;
      }
      number = value;
      have_number = true;
      continue;
    }
    if (c == 'X' || c == 'Y' || c == 'Z') {
      ++p;
      row[static_cast<std::size_t>(c - 'X')] += sign * (have_number ? number : 1.0);
      sign = 1;
      have_number = false;
      number = 0;
      continue;
    }
    ++p;
    OVXERRORMESSAGE(std::string("Wrong equivalent position delimiter:  ") + buf_[p - 1]);
    flush();
    ended = ',';
    return true;
  }
}

void CardReader::symm() {
  if (n_ < 2) return;
  std::size_t p = static_cast<std::size_t>(start_[1] - 1);
  while (p < SYMM_LIMIT) {
    xtalmath::RealSymOp::Rows table{};
    int rows = 0;
    bool broken = false;
    for (int r = 0; r < 3; ++r) {
      char ended = 0;
      const bool had = symm_row(p, table[static_cast<std::size_t>(r)], ended);
      if (r == 0 && !had) return;  // nothing but blanks left
      ++rows;
      const bool ok = r < 2 ? ended == ',' : ended != ',';
      if (!ok) {
        OVXINFOMESSAGE("Equivalent position sequence is incorrect");
        broken = true;
        break;
      }
    }
    // An operator cut short has zero rows and would corrupt every symmetry calculation, so it is
    // not kept; one whose three rows were read stays even when the card goes on wrongly.
    if (rows < 3) return;
    const xtalmath::RealSymOp op = xtalmath::RealSymOp::from_rows(table);
    if (op != xtalmath::RealSymOp{} && m_.operator_count < MAX_OPERATORS)
      m_.operators[static_cast<std::size_t>(m_.operator_count++)] = op;
    if (broken) return;
  }
}

int CardReader::add_sfac_type(const std::string& name) {
  if (m_.sfac_count >= MAX_SFAC_TYPES) {
    // The one limit on the elements, whichever cards name them: the atoms of a type beyond it would be lost.
    m_.reader_error = 1;
    m_.reader_status = reader_status::TOO_MANY_SFAC;
    tell(m_, place() + ": the SFAC cards name more than " + std::to_string(MAX_SFAC_TYPES) + " elements (" + name +
                 " would be element " + std::to_string(MAX_SFAC_TYPES + 1) + "); a model takes at most " +
                 std::to_string(MAX_SFAC_TYPES) + " SFAC elements");
    return 0;
  }
  const int t = ++m_.sfac_count;
  m_.sfac_names[static_cast<std::size_t>(t - 1)] = name;
  m_.sfac(t).fill(0);
  m_.unit_counts[static_cast<std::size_t>(t - 1)] = 0;
  return t;
}

// SXLOOKUP: a new type for an element of the element table, with the dispersion terms and the
// absorption of the radiation in use.
void CardReader::sfac_lookup(const std::string& name) {
  if (!neutron_) {
    // Asked once a load: the answer comes from the project's crystal data, a file look-up each time.
    const ModelServices& services = model_services();
    neutron_ = xtalmath::upper(services.probe_radiation ? services.probe_radiation() : "x-ray").starts_with("NEUTRON");
  }
  SfacCoefficients c{};
  if (!detail::element_type_coefficients(name, m_.wavelength, *neutron_, c)) {
    OVXINFOMESSAGE("Unrecognised atom type " + xtalmath::padded(name, SFAC_NAME_LENGTH));
    return;
  }
  if (const int t = add_sfac_type(name); t != 0) m_.sfac(t) = c;
}

}  // namespace

bool detail::element_type_coefficients(const std::string& name, double lambda, bool neutron, SfacCoefficients& c) {
  std::string symbol = name;
  int z = 0;
  std::string element;
  ElementProperties v{};
  if (symbol.empty()) return false;
  if (neutron)
    NEUTRON_LOOKUP(symbol, z, element, v);
  else
    PROP_LOOKUP(symbol, z, element, v);
  if (z == 0) return false;
  c.fill(0);
  std::copy(v.begin(), v.begin() + 9, c.begin());
  c[sfac::COVALENT_RADIUS] = v[18];
  c[sfac::VDW_RADIUS] = v[19];
  const ModelServices& services = model_services();
  auto take = [&](int first) {  // 1-based property number of f'
    c[sfac::FPRIME] = v[static_cast<std::size_t>(first - 1)];
    c[sfac::FDOUBLEPRIME] = v[static_cast<std::size_t>(first)];
    c[sfac::ABSORPTION] = v[static_cast<std::size_t>(first + 1)];
    // mu at the model's own wavelength, from the table the column was taken from at the band's line:
    // no step where the band ends.
    if (services.attenuation)
      if (const double total = services.attenuation(name, lambda); total > 0) c[sfac::ABSORPTION] = total;
  };
  if (neutron) {
    c[sfac::FPRIME] = 0;
    c[sfac::FDOUBLEPRIME] = v[9];
    c[sfac::ABSORPTION] = v[10] + v[11] * lambda / 1.798;
    if (name == "H" && services.modify_h_absorption) services.modify_h_absorption(c[sfac::ABSORPTION]);
  } else if (lambda >= 1.52636 && lambda <= 1.5572) {
    take(10);
  } else if (lambda >= 0.70362 && lambda <= 0.71784) {
    take(13);
  } else if (lambda >= 0.55522 && lambda <= 0.56643) {
    take(16);
  } else {
    double fp = 0, fpp = 0, mu = 0;
    if (services.fprime) services.fprime(name, lambda, fp, fpp, mu);
    c[sfac::FPRIME] = fp;
    c[sfac::FDOUBLEPRIME] = fpp;
    c[sfac::ABSORPTION] = mu;
  }
  return true;
}

namespace {

void CardReader::sfac() {
  if (n_ < 2) {
    OVXINFOMESSAGE("SFAC card has no entries.%nl" + card60());
    return;
  }
  // A "=" glued to the last symbol is no continuation mark, as every reader of cards takes it; the symbol is no
  // element's either, and the card is refused where it stands, as the solvers' front ends refuse it.
  if (const std::string_view last = field(n_); last.size() > 1 && last.back() == '=') {
    const int line = card_line_ + static_cast<int>(continuation_cuts_.size());
    refuse_as_said(xtalmath::glued_mark_fault("SFAC", last, file_ + ", line " + std::to_string(line)));
    return;
  }
  bool wide = false;
  for (int i = 3; i <= n_; ++i) wide = wide || width_[i - 1] > 4;
  std::string t;
  if (n_ >= 14 && wide) {
    if (!text(2, t)) return;
    const std::string name = element_name(t);
    if (name.empty() || !is_letter(name[0])) {
      OVXINFOMESSAGE("Second entry on SFAC card must be an element name.%nl" + card60());
      return;
    }
    std::array<double, 13> v{};
    for (int i = 3; i <= std::min(n_, 15); ++i)
      if (!real(i, v[static_cast<std::size_t>(i - 3)],
                "a scattering-factor coefficient of " + name + " on the SFAC card"))
        return;
    const int type = add_sfac_type(name);
    if (type == 0) return;
    SfacCoefficients& c = m_.sfac(type);
    std::string symbol = name;
    int z = 0;
    std::string element;
    ElementProperties props{};
    PROP_LOOKUP(symbol, z, element, props);
    c[sfac::COVALENT_RADIUS] = z != 0 ? props[18] : 0;
    c[sfac::VDW_RADIUS] = z != 0 ? props[19] : 0;
    std::copy(v.begin(), v.begin() + 12, c.begin());
    if (n_ >= 15) c[sfac::COVALENT_RADIUS] = v[12];
    return;
  }
  for (int i = 2; i <= n_ && m_.reader_error == 0; ++i) {
    if (!text(i, t)) return;
    sfac_lookup(element_name(t));
  }
}

// UNIT: one count per SFAC type. More types than one card of 80 columns holds counts for go on on the UNIT
// cards after it, as the crystal data and the solver's instruction files write them (and the solver reads
// them); a further UNIT card after the counts are whole is a second one, named by its own line.
void CardReader::unit() {
  const bool continued = !unit_held_.empty();
  if (!continued && m_.unit_line > 0) {
    tell(m_, place() + ": a second UNIT card, after the cell contents of line " + std::to_string(m_.unit_line) +
                 "; it is passed over");
    return;
  }
  std::vector<double> counts = std::move(unit_held_);
  unit_held_.clear();
  const int first_line = continued ? unit_held_line_ : card_line_;
  for (int i = 2; i <= n_; ++i) {
    double v = 0;
    if (!finite(i, v, "the UNIT count")) return;
    if (!(v > -0.5 && v <= 1e6)) {
      refuse("the UNIT count " + std::string(xtalmath::trim(field(i))) + " is no count of atoms.");
      return;
    }
    counts.push_back(v);
  }
  const auto types = static_cast<std::size_t>(m_.sfac_count);
  if (n_ > 1 && counts.size() < types) {
    unit_held_ = std::move(counts);
    unit_held_line_ = first_line;
    return;
  }
  if (counts.size() != types) {
    // The card is passed over and the read goes on: the counts of the cell content stay unknown. The card
    // named is the one whose counts go past the types (or the one that ends them short).
    tell(m_, place() + ": SFAC and UNIT entries not matched !! (" + std::to_string(m_.sfac_count) +
                 (m_.sfac_count == 1 ? " SFAC element, " : " SFAC elements, ") + std::to_string(counts.size()) +
                 (counts.size() == 1 ? " UNIT count" : " UNIT counts") +
                 (continued ? " on the UNIT cards from line " + std::to_string(first_line) + "); they are passed over"
                            : "); the UNIT card is passed over"));
    return;
  }
  for (std::size_t i = 0; i < types; ++i) m_.unit_counts[i] = static_cast<int>(std::lround(counts[i]));
  m_.unit_line = first_line;
}

void CardReader::close_unit_cards() {
  const std::size_t held = unit_held_.size();
  unit_held_.clear();
  tell(m_, file_ + ", line " + std::to_string(unit_held_line_) + ": SFAC and UNIT entries not matched !! (" +
               std::to_string(m_.sfac_count) + (m_.sfac_count == 1 ? " SFAC element, " : " SFAC elements, ") +
               std::to_string(held) + (held == 1 ? " UNIT count" : " UNIT counts") + "); the UNIT card is passed over");
}

// DISP element f' f'' [mu]: the anomalous scattering and the absorption cross-section (barns per atom) of an
// SFAC type in place of the tables', as the solver and the refinement take them; every module that sums
// over the cell (the maps' Fc, mu) then uses the card's numbers. Numbers no element has are refused as any
// impossible number of the file is; a card for an element the SFAC cards do not name is passed over.
void CardReader::disp() {
  std::string t;
  if (n_ >= 2 && !text(2, t)) return;
  if (!t.empty() && t[0] == '$') t.erase(0, 1);
  const std::string name = element_name(t);
  // A card the solver and the refinement would stop at is refused here, in the user's file and line.
  if (const std::string fault = disp_card_fault(n_ >= 2 ? field(2) : std::string_view(), n_ - 2); !fault.empty()) {
    refuse(fault + ".");
    return;
  }
  std::array<double, 3> v{0, 0, -1};
  static constexpr std::array<const char*, 3> what = {"f' on the DISP card", "f'' on the DISP card",
                                                      "mu on the DISP card"};
  const int given = std::min(n_ - 2, 3);
  for (int i = 0; i < given; ++i)
    if (!finite(i + 3, v[static_cast<std::size_t>(i)], what[static_cast<std::size_t>(i)])) return;
  if (given == 3 && v[2] < 0) {
    refuse("mu = " + std::string(xtalmath::trim(field(5))) + " on the DISP card is below 0 barns.");
    return;
  }
  if (const std::string fault = xtalmath::dispersion_fault(v[0], v[1], v[2]); !fault.empty()) {
    refuse(fault + " (the DISP card of " + name + ").");
    return;
  }
  for (int t_index = 1; t_index <= m_.sfac_count; ++t_index) {
    if (m_.sfac_names[static_cast<std::size_t>(t_index - 1)] != name) continue;
    SfacCoefficients& c = m_.sfac(t_index);
    c[sfac::FPRIME] = v[0];
    c[sfac::FDOUBLEPRIME] = v[1];
    if (given == 3) c[sfac::ABSORPTION] = v[2];
    return;
  }
}

void CardReader::fvar() {
  for (int i = 2; i <= n_; ++i) {
    double v = 0;
    if (!finite(i, v, "the FVAR value")) return;
    if (m_.free_variable_count < MAX_FREE_VARIABLES)
      m_.free_variables[static_cast<std::size_t>(m_.free_variable_count++)] = v;
  }
}

void CardReader::exti() {
  if (n_ < 2) return;
  double v = 0;
  int ierr = 0;
  FFORMT_(buf_, start_[1], width_[1], v, ierr, 1);
  if (ierr != 0) {
    m_.reader_error = 1;
    m_.reader_status = reader_status::BAD_EXTI;
    return;
  }
  if (!std::isfinite(v)) {
    refuse("the EXTI value " + std::string(xtalmath::trim(field(2))) + " is no number.");
    return;
  }
  m_.extinction = v;
}

void CardReader::temp() {
  if (n_ < 2) {
    m_.temperature = 298;
    return;
  }
  double t = 0;
  if (finite(2, t, "the TEMP value")) {
    m_.temperature = t + 273;
    m_.temperature_read = true;
  }
}

// "RESI class number [alias]" or "RESI number [class]": the number is the field that reads as an
// integer; "RESI 0" (or a RESI without one) ends the residue. A residue card that cannot be read stops
// nothing: the atoms after it simply count as outside a residue.
void CardReader::resi() {
  residue_ = 0;
  for (int i = 2; i <= std::min(n_, 3); ++i) {
    const std::string_view f = xtalmath::trim(field(i));
    if (f.empty() || f.size() > 6 || !std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    residue_ = std::stoi(std::string(f));
    return;
  }
}

void CardReader::atom() {
  if (n_ < 5 || m_.atom_count >= MAX_ATOMS) return;
  std::string label;
  if (!text(1, label)) return;
  if (label.size() > LABEL_LENGTH) label.resize(LABEL_LENGTH);
  xtalmath::LOCASE(label);
  if (!label.empty()) label[0] = xtalmath::to_upper(label[0]);
  if (width_[0] > 6 && label.size() > 6) label.resize(6);
  label = std::string(xtalmath::trim_right(label));
  const bool peak = !label.empty() && label[0] == 'Q';
  // The atom as the file names it, for the words on a field of its card that does not read.
  const std::string atom_named = "atom " + std::string(xtalmath::trim(field(1)));

  int type = 0;
  if (peak) {
    if (m_.sfac_count == 0 || m_.sfac_names[static_cast<std::size_t>(m_.sfac_count - 1)] != "Q") {
      // No room for the pseudo-type of the peaks: they cannot be kept.
      if (m_.sfac_count >= MAX_SFAC_TYPES) return;
      add_sfac_type("Q");
    }
    type = m_.sfac_count;
  } else {
    if (!integer(2, type, "the SFAC number of " + atom_named)) return;
    if (type < 1 || type > m_.sfac_count) {
      OVXINFOMESSAGE(label + " has a type number which is out of range.%nlThis atom will be ignored");
      return;
    }
  }

  const auto& fv = m_.free_variables;
  std::array<double, 3> xyz{};
  for (int k = 0; k < 3; ++k) {
    double v = 0;
    if (!real(3 + k, v, std::string(1, "xyz"[k]) + " of " + atom_named)) return;
    if (std::abs(v) > 18)
      v = INTERPRET_FVAR(v, fv);  // a negative result is a coordinate below 0, kept as it is
    else if (v > 8)
      v -= 10;
    xyz[static_cast<std::size_t>(k)] = v;
  }

  double occ = 0;
  if (n_ >= 6) {
    if (!real(6, occ, "the occupancy of " + atom_named)) return;
    if (occ >= 0 && occ <= 1) {
    } else if (std::abs(occ) > 11) {
      occ = INTERPRET_FVAR(occ, fv);
    } else {
      occ -= 10;
    }
  }

  std::array<double, 6> u{0.05, 0, 0, 0, 0, 0};
  const int nu = std::max(0, std::min(n_, 12) - 6);
  for (int k = 0; k < nu; ++k) {
    double v = 0;
    if (!real(7 + k, v,
              std::string(nu == 1 ? std::string_view("Uiso") : u_names[static_cast<std::size_t>(k)]) + " of " +
                  atom_named))
      return;
    // Fixed (10 + U) and free-variable coded values; a negative Uiso (riding) stays as read.
    if (v >= 10) v = INTERPRET_FVAR(v, fv);
    u[static_cast<std::size_t>(k)] = v;
  }
  if (nu >= 2 && nu <= 5) {
    std::fill(u.begin() + 1, u.end(), 0.0);
    if (!peak)
      OVXINFOMESSAGE("Atom " + xtalmath::padded(label, LABEL_LENGTH) + " has invalid Uij parameters. Set isotropic");
  }
  if (!atom_values_possible(label, xyz, occ, u, nu >= 2 && nu <= 5 ? 1 : nu)) return;

  const auto i = static_cast<std::size_t>(m_.atom_count++);
  m_.labels[i] = label;
  m_.atom_type[i] = type;
  m_.xyz[i] = xyz;
  m_.occupancy[i] = occ;
  m_.u[i] = u;
  m_.xyz_su[i] = {0, 0, 0};
  m_.occupancy_su[i] = 0;
  m_.u_su[i] = {0, 0, 0, 0, 0, 0};
  m_.residue[i] = residue_;
  if (m_.atom_count == MAX_ATOMS && !atoms_full_shown_) {
    atoms_full_shown_ = true;
    OVXINFOMESSAGE("Atoms array now full. Remaining atoms ignored");
  }
}

// Every module takes its atoms through here: a position, occupancy or displacement that is no number, or
// an atom far beyond the cell, would send the cell searches of geometry, maps and drawings out of range.
// What is impossible about an atom's values, as a message goes on after "file, line N: "; empty when
// nothing is. `written` gives a value as the file wrote it, by its field on an atom card (3 is x, 6 the
// occupancy, 7 the first U).
std::string impossible_atom_value(const std::string& label, const std::array<double, 3>& xyz, double occ,
                                  const std::array<double, 6>& u, int u_count,
                                  const std::function<std::string(int, double)>& written) {
  static constexpr const char* axes[] = {"x", "y", "z"};
  const std::string atom = "atom " + label + " has ";
  for (int k = 0; k < 3; ++k) {
    const double v = xyz[static_cast<std::size_t>(k)];
    if (!std::isfinite(v)) return atom + axes[k] + " = " + written(3 + k, v) + ", which is no number.";
    if (std::abs(v) > LARGEST_COORDINATE)
      return atom + axes[k] + " = " + written(3 + k, v) + ", more than " + shown(LARGEST_COORDINATE) +
             " cells from the origin.";
  }
  if (!std::isfinite(occ)) return atom + "the occupancy " + written(6, occ) + ", which is no number.";
  if (std::abs(occ) > LARGEST_OCCUPANCY)
    return atom + "the occupancy " + written(6, occ) + ", which is no fraction of an atom on its site.";
  for (int k = 0; k < u_count; ++k) {
    const double v = u[static_cast<std::size_t>(k)];
    const std::string name(u_count == 1 ? std::string_view("Uiso") : u_names[static_cast<std::size_t>(k)]);
    if (!std::isfinite(v)) return atom + name + " = " + written(7 + k, v) + ", which is no number.";
    // A negative Uiso is the riding convention (a multiple of the carrier's U), within the same bound.
    if (std::abs(v) > LARGEST_DISPLACEMENT)
      return atom + name + " = " + written(7 + k, v) + ", a displacement of no atom (" + shown(LARGEST_DISPLACEMENT) +
             " A^2 at most).";
  }
  return {};
}

bool CardReader::atom_values_possible(const std::string& label, const std::array<double, 3>& xyz, double occ,
                                      const std::array<double, 6>& u, int u_count) {
  // The value as the card writes it, and as decoded when its code changed it.
  const std::string what = impossible_atom_value(label, xyz, occ, u, u_count, [&](int i, double v) {
    const std::string text(xtalmath::trim(field(i)));
    const double as_written = std::strtod(text.c_str(), nullptr);
    return as_written == v || (std::isnan(as_written) && std::isnan(v)) ? text : text + " (" + shown(v) + " decoded)";
  });
  return what.empty() || refuse(what);
}

// A fresh pass over a file: the model emptied, the reader's status words kept.
void begin_pass(StructureModel& m) {
  const int error = m.reader_error, status = m.reader_status, listing = m.listing_mode, res = m.res_present,
            ins = m.ins_present, cgls = m.cgls_listing, skip = m.skip_column1, quiet = m.quiet;
  m.reset();
  m.reader_error = error;
  m.reader_status = status;
  m.listing_mode = listing;
  m.res_present = res;
  m.ins_present = ins;
  m.cgls_listing = cgls;
  m.skip_column1 = skip;
  m.quiet = quiet;
}

// Opens the .res (status 5) or else the .ins (status 6) named by the present flags. One that is there but
// cannot be read (its mode keeps this user out) is named with the system's reason: the other may stand in,
// and without either the user hears why, not that there were no suitable files.
bool open_project_file(StructureModel& m, const ShelxFiles& files, std::vector<std::string>& lines, fs::path& used) {
  const auto read = [&](const fs::path& file, int status) {
    const fs::path spelled = syskit::resolve_case(file).value_or(file);
    std::string why;
    if (read_file_lines(spelled, lines, nullptr, &why)) {
      m.reader_status = status;
      used = file;
      return true;
    }
    tell(m, spelled.filename().string() + " cannot be read (" + why + ")");
    return false;
  };
  if (m.res_present && read(files.res, reader_status::USED_RES)) return true;
  if (m.ins_present && read(files.ins, reader_status::USED_INS)) return true;
  m.reader_error = 1;
  m.reader_status = reader_status::NO_FILE;
  return false;
}

// INP outside the listing mode.
void read_project_file(StructureModel& m, const ShelxFiles& files) {
  std::vector<std::string> lines;
  fs::path used;
  if (!open_project_file(m, files, lines, used)) return;
  m.skip_column1 = every_line_indented(lines) ? 1 : 0;
  begin_pass(m);
  CardReader(m, lines, m.skip_column1 != 0, used).run();
}

void refresh_presence(StructureModel& m, const ShelxFiles& files) {
  m.res_present = existing_file(files.res) ? 1 : 0;
  m.ins_present = existing_file(files.ins) ? 1 : 0;
}

// The listing's echo was no use: the model comes from the .res or .ins.
void leave_listing(StructureModel& m, const ShelxFiles& files) {
  refresh_presence(m, files);
  m.listing_mode = 0;
  m.reader_error = 0;
  read_project_file(m, files);
}

// LSTATIN for the whole table: false when a line cannot be read or the file ends first, or (with the
// reader's error set and said) when an atom's values are impossible.
bool read_listing_atoms(StructureModel& m, const std::vector<std::string>& lines, std::size_t next,
                        const std::string& file) {
  static const fortio::Format atom_line("(1X,A4,5X,3F10.0,2X,F10.0,2X,6F10.0)");
  static const fortio::Format su_line("(1X,9X,3F10.0,2X,F10.0,2X,6F10.0)");
  const bool cgls = m.cgls_listing != 0;
  // Types and labels of the echoed atom lines, by position.
  const std::vector<std::string> echo_labels(m.labels.begin(), m.labels.begin() + m.atom_count);
  m.atom_count = 0;
  for (int k = 0;; ++k) {
    if (!cgls || k == 0) {
      if (next >= lines.size()) return false;
      ++next;
    }
    if (next >= lines.size()) return false;
    const std::string& line = lines[next++];
    const std::size_t atom_line_number = next;
    std::string label;
    double x = 0, y = 0, z = 0, occ = 0;
    std::array<double, 6> u{};
    try {
      fortio::read(line, atom_line, label, x, y, z, occ, u[0], u[1], u[2], u[3], u[4], u[5]);
    } catch (const fortio::Error&) {
      return false;
    }
    label = std::string(xtalmath::trim(label));
    if (label.empty()) return true;
    std::array<double, 3> sx{};
    double so = 0;
    std::array<double, 6> su{};
    if (!cgls) {
      if (next >= lines.size()) return false;
      try {
        fortio::read(lines[next++], su_line, sx[0], sx[1], sx[2], so, su[0], su[1], su[2], su[3], su[4], su[5]);
      } catch (const fortio::Error&) {
        return false;
      }
    }
    if (m.atom_count >= MAX_ATOMS) continue;
    const std::string what = impossible_atom_value(label, {x, y, z}, occ, u, 6, [](int, double v) { return shown(v); });
    if (!what.empty()) {
      m.reader_error = 1;
      m.reader_status = reader_status::IMPOSSIBLE_NUMBER;
      tell(m, file + ", line " + std::to_string(atom_line_number) + ": " + what);
      return false;
    }
    const auto i = static_cast<std::size_t>(m.atom_count++);
    // The table prints at most four characters of a label; the echo has the whole of it.
    if (i < echo_labels.size() && xtalmath::starts_with_nocase(echo_labels[i], label)) {
      m.labels[i] = echo_labels[i];
    } else {
      xtalmath::LOCASE(label);
      label[0] = xtalmath::to_upper(label[0]);
      m.labels[i] = label;
    }
    m.xyz[i] = {x, y, z};
    m.occupancy[i] = occ;
    m.u[i] = u;
    m.xyz_su[i] = sx;
    m.occupancy_su[i] = so;
    m.u_su[i] = su;
  }
}

// LSTINP: true when the listing gave the model.
bool read_listing(StructureModel& m, const ShelxFiles& files) {
  std::vector<std::string> lines;
  if (!read_file_lines(*syskit::resolve_case(files.listing), lines)) {
    m.reader_status = reader_status::NO_LISTING_COORDS;
    leave_listing(m, files);
    return false;
  }
  const bool indented = every_line_indented(lines);
  m.listing_mode = 1;
  m.skip_column1 = 1;
  begin_pass(m);
  if (CardReader(m, lines, true, files.listing).run() == PassEnd::gave_up_listing) {
    // HFIX: the listing's hydrogen atoms are not the model's; read the .res or .ins instead.
    leave_listing(m, files);
    return false;
  }
  bool ok = m.reader_error == 0;
  std::size_t next = 0;
  if (ok) {
    ok = false;
    while (next < lines.size()) {
      std::string_view l = lines[next++];
      if (indented && !l.empty()) l.remove_prefix(1);
      if (l.starts_with("ATOM")) {
        ok = true;
        break;
      }
    }
    if (ok && !read_listing_atoms(m, lines, next, files.listing.filename().string())) {
      if (m.reader_status == reader_status::IMPOSSIBLE_NUMBER) return false;  // said; no other file stands in
      m.reader_status = reader_status::LSTATIN_ERROR;
      ok = false;
    }
  }
  if (!ok) {
    m.reader_status = reader_status::NO_LISTING_COORDS;
    leave_listing(m, files);
    return false;
  }
  m.reader_error = 0;
  return true;
}

void show_failure(const StructureModel& m) {
  // A failure the reader has told, naming the file with the reason (and the line), is not said again by its bare
  // status words ("No suitable files" would hide a file that could not be read, "Error from FFORMT" names none).
  if (!m.reader_message.empty()) return;
  if (m.reader_error == 1 && m.quiet == 0) OVXINFOMESSAGE(reader_status_text(m.reader_status));
}

}  // namespace

bool is_skipped_instruction(std::string_view keyword) {
  // The model needs none of the instructions of SHELXL: those the reader handles never reach this test.
  const std::string k4 = xtalmath::padded(xtalmath::upper(keyword), 4);
  const auto named = [&k4](const auto& names) { return std::find(names.begin(), names.end(), k4) != names.end(); };
  return named(shelxl_instruction_names) || named(newer_shelxl_instruction_names);
}

double INTERPRET_FVAR(double value, std::span<const double> free_variables) {
  // No code reaches this far (free variables go to 99): such a value is itself, and its check tells of it.
  if (!(std::abs(value) < 1e9)) return value;
  const long m = std::lround(std::abs(value) / 10.0);
  if (m == 0) return value;
  if (m == 1) return value - 10.0;
  const double fv =
      static_cast<std::size_t>(m) <= free_variables.size() ? free_variables[static_cast<std::size_t>(m - 1)] : 1.0;
  const double p = std::abs(value) - 10.0 * static_cast<double>(m);
  return value > 0 ? p * fv : p * (1.0 - fv);
}

std::string_view reader_status_text(int code) {
  switch (code) {
  case 1: return "No suitable files";
  case 2: return "Used shelxl.lst";
  case 4: return "No refined coords in shelxl.lst file";
  case 5: return "Used .RES file";
  case 6: return "Used .INS file";
  case 7: return "HFIX instructions";
  case 8: return "CGLS refinement: no errors";
  case 9: return "Error in SHELX file: no END?";
  case 18: return "Invalid ZERR card";
  case 20: return "Error in LSTATIN routine";
  case 21: return "Error from AFORMT";
  case 22: return "Error from FFORMT";
  case 23: return "Error from IFORMT";
  case 26: return "Impossible number in SHELX file";
  case 27: return "SFAC card continued on more than one line (one continuation line per card, at most 30 elements)";
  case 28: return "More than 30 SFAC elements";
  default: return "SXMDLIN1 fails";
  }
}

std::string disp_card_fault(std::string_view name_field, int numbers) {
  std::string field(xtalmath::trim(name_field));
  // Judged by the periodic table itself, not the element table the program loads (a check of the card holds
  // before and without it).
  const std::string symbol = element_name(!field.empty() && field[0] == '$' ? field.substr(1) : field);
  if (field.empty() || symbol.empty() || gemmi::find_element(symbol.c_str()) == gemmi::El::X)
    return (field.empty() ? std::string("the DISP card names no element") : field + " on the DISP card is no element") +
           ": it takes an element with its f' and f'' (and mu)";
  if (numbers < 2)
    return "the DISP card of " + field + " gives " + (numbers <= 0 ? "no number" : "one number") +
           ": it takes f' and f'' (and mu)";
  return {};
}

std::string impossible_theta_text(const ReflectionBeyondReach& r, const std::optional<ThroughHklfCard>& card) {
  std::string through;
  if (card) {
    const auto& t = card->hkl;
    through =
        ", which the HKLF card of " + card->card + " takes to " + shown(t[0]) + " " + shown(t[1]) + " " + shown(t[2]);
  }
  // A d too small to show in four decimals is said in its own figures (1e-31 A from a matrix of 1e30).
  const double d = r.d >= 1e-4 ? std::round(r.d * 1e4) / 1e4 : r.d;
  return fortio::formatted(fortio::Format("(\"Check wavelength !! -  impossible theta for d\",3I4)"), r.hkl[0],
                           r.hkl[1], r.hkl[2]) +
         " (" + r.record + through + ": d = " + shown(d) + " A, less than half the wavelength " + shown(r.wavelength) +
         " A of the CELL card, " + r.cell_card + ")";
}

bool reader_message_shown_in_job(const StructureModel& m) {
  return !m.reader_message.empty() && shown_in_job().count(m.reader_message) != 0;
}

void reset_model_file_notices() {
  notices_told().clear();
  fields_told().clear();
  shown_in_job().clear();
}

void SXMDLINIT() { STRUCTURE_MODEL.reset(); }

void load_shelx_model(int& mode, const ShelxFiles& files) {
  StructureModel& m = STRUCTURE_MODEL;
  SXMDLINIT();
  if (mode > 2) mode = 1;
  if (mode == 1)
    m.ins_present = existing_file(files.ins) ? 1 : 0;
  else if (mode == 2)
    m.res_present = existing_file(files.res) ? 1 : 0;
  read_project_file(m, files);
  show_failure(m);
  m.quiet = 1;
}

void load_best_shelx_model(const ShelxFiles& files) {
  StructureModel& m = STRUCTURE_MODEL;
  SXMDLINIT();
  fs::path listing;
  if (existing_file(files.listing) && xtalmath::upper(files.listing.string()).find("PLATON.LST") == std::string::npos)
    listing = files.listing;
  refresh_presence(m, files);
  if (listing.empty() && !m.res_present && !m.ins_present) {
    m.reader_error = 1;
    m.reader_status = reader_status::NO_FILE;
  } else if (listing.empty()) {
    read_project_file(m, files);
  } else {
    ShelxFiles f = files;
    f.listing = listing;
    if (read_listing(m, f)) m.reader_status = reader_status::USED_LISTING;
  }
  show_failure(m);
}

}  // namespace orvex
