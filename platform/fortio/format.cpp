// Format: parsing a format text into items once, and the run-time formatted write.
#include "fortio/format.hpp"

#include "cursor.hpp"
#include "fortio/error.hpp"
#include "fortio/record.hpp"

namespace fortio {

namespace {

using detail::Item;

// Compiles a format text once into a flat list of items, then writes values through that list. The
// parser is a recursive descent over one shared position: the list step handles commas, the item
// step reads a count and picks the descriptor, and groups recurse. Results go straight into the
// item vector and literal string owned by the Format. For output, a cursor supplies one data item
// per value, while the writer holds the scale, sign and rounding that control items set and later
// data items inherit. Errors tied to an item carry its 1-based place in the text.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Unlike std::isdigit, this ignores the locale and is defined for negative char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  Parser(std::string_view text, std::vector<Item>& items, std::string& literals)
      : t_(text), items_(items), literals_(literals) {}

  std::size_t parse() {
    blanks();
    if (i_ >= t_.size() || t_[i_] != '(') fail("a format starts with '('", i_);
    ++i_;
    list(0);
    ++i_;  // the closing ')'
    blanks();
    if (i_ < t_.size()) fail("unexpected text after the closing ')'", i_);
    // Stays 0 when no group is nested in the outer parentheses, so control then reverts to the
    // first item.
    return reversion_;
  }

 private:
  // Takes a 0-based offset; FormatError counts from 1.
  [[noreturn]] void fail(const std::string& message, std::size_t at) const {
    throw FormatError(message, t_, static_cast<int>(at) + 1);
  }
  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }
  // The '\0' at the end of the text matches no descriptor letter, so callers can compare without a
  // bounds check.
  char peek() const { return i_ < t_.size() ? upper(t_[i_]) : '\0'; }

  // Digits at the current position; false when there are none.
  bool number(int& value) {
    const std::size_t start = i_;
    long long v = 0;
    while (i_ < t_.size() && is_digit(t_[i_])) {
      v = v * 10 + (t_[i_] - '0');
      // Checked after every digit, so v never passes 10,000,009 and neither the long long nor the
      // cast to int can overflow.
      if (v > 1'000'000) fail("number too large", start);
      ++i_;
    }
    value = static_cast<int>(v);
    return i_ > start;
  }
  int required(const char* what, int lo, int hi) {
    const std::size_t at = i_;
    int v = 0;
    if (!number(v)) fail(std::string("expected ") + what, at);
    if (v < lo || v > hi)
      fail(std::string(what) + " " + std::to_string(v) + " is out of range (" + std::to_string(lo) + " to " +
               std::to_string(hi) + ")",
           at);
    return v;
  }

  // Items up to the ')' that closes the list; the ')' is left to the caller.
  void list(int depth) {
    // Both flags are needed because commas are optional: "1PF8.3" passes without one, while
    // "(,I4)", "(I4,,I4)" and "(I4,)" are refused.
    bool any = false, after_comma = false;
    for (;;) {
      blanks();
      if (i_ >= t_.size()) fail("missing ')'", i_);
      const char c = t_[i_];
      if (c == ')') {
        if (after_comma) fail("expected an item after ','", i_);
        return;
      }
      if (c == ',') {
        if (!any || after_comma) fail("unexpected ','", i_);
        ++i_;
        after_comma = true;
        continue;
      }
      item(depth);
      any = true;
      after_comma = false;
    }
  }

  // The reference returned lasts only until the next push, which may reallocate the vector.
  Item& push(Item::Op op, std::size_t pos, int n = 1) {
    Item it;
    it.op = op;
    it.pos = static_cast<int>(pos);
    it.n = n;
    items_.push_back(it);
    return items_.back();
  }

  // Expects i_ to be on a character, as list() has checked; the sign test indexes the text
  // directly.
  void item(int depth) {
    const std::size_t start = i_;
    int sign = 0;
    if (t_[i_] == '+' || t_[i_] == '-') {
      sign = t_[i_] == '-' ? -1 : 1;
      ++i_;
    }
    int count = 0;
    // The number is read before the letter is known, so its meaning (repeat count, scale factor or
    // column count) is settled in the switch.
    const bool has_count = number(count);
    if (sign != 0 && !has_count) fail("expected a scale factor after the sign", start);
    blanks();
    const char c = peek();
    if (sign != 0 && c != 'P') fail("a signed number must be a scale factor (kP)", start);
    // An absent count means 1 but a written 0 is an error, so "0I4" fails. X does not go through
    // here, which is why "0X" is accepted.
    auto repeat = [&]() {
      if (has_count && count == 0) fail("a repeat count must be positive", start);
      return has_count ? count : 1;
    };
    auto no_count = [&]() {
      if (has_count) fail("no count may stand before this item", start);
    };
    switch (c) {
    case 'P': {
      if (!has_count) fail("P needs a scale factor before it, as in 1P", start);
      // In "-2P" the sign was consumed apart from the digits and is put back here, giving k = -2.
      const int k = sign < 0 ? -count : count;
      if (k < -max_scale || k > max_scale) fail("scale factor out of range", start);
      ++i_;
      push(Item::Op::scale, start, k);
      return;
    }
    case 'X':
      ++i_;
      push(Item::Op::skip, start, has_count ? count : 1);
      return;
    case '/':
      ++i_;
      push(Item::Op::slash, start, repeat());
      return;
    case ':':
      no_count();
      ++i_;
      push(Item::Op::colon, start);
      return;
    case '(': {
      const int n = repeat();
      if (depth + 1 >= detail::max_group_depth) fail("groups nested too deeply", start);
      // Each top-level group overwrites the last, so the final one wins. In "(I3,2(F8.2),(A))" the
      // items are I3 at 0, the first group at 1 to 3 and the second from 4, leaving 4.
      if (depth == 0) reversion_ = items_.size();
      // An index rather than a reference, since the nested list() pushes items and may move the
      // vector.
      const std::size_t group = items_.size();
      push(Item::Op::group, start, n);
      ++i_;
      list(depth + 1);
      ++i_;
      if (items_.size() == group + 1) fail("empty group", start);
      // The end item is pushed next, so the current size is already its index.
      items_[group].other = static_cast<std::uint32_t>(items_.size());
      push(Item::Op::group_end, i_ - 1).other = static_cast<std::uint32_t>(group);
      return;
    }
    case '\'':
    case '"':
      no_count();
      literal(start);
      return;
    case 'T': {
      no_count();
      ++i_;
      Item::Op op = Item::Op::tab;
      if (peek() == 'L' || peek() == 'R') {
        // TR moves forward like X and shares its op; only TL needs one of its own.
        op = peek() == 'L' ? Item::Op::tab_left : Item::Op::skip;
        ++i_;
      }
      // Columns of T count from 1, whereas TL and TR are distances and may be 0.
      const int n = required("a column count", op == Item::Op::tab ? 1 : 0, max_width * 100);
      push(op, start, n);
      return;
    }
    case 'S': {
      no_count();
      ++i_;
      int mode = 0;
      if (peek() == 'P' || peek() == 'S') {
        mode = peek() == 'P' ? 1 : 2;
        ++i_;
      }
      push(Item::Op::sign, start, mode);
      return;
    }
    case 'B': {
      no_count();
      ++i_;
      if (peek() != 'N' && peek() != 'Z') fail("expected BN or BZ", start);
      push(Item::Op::blanks, start, peek() == 'Z' ? 1 : 0);
      ++i_;
      return;
    }
    case 'R': {
      no_count();
      ++i_;
      // Needs no initial value: every case assigns it, and the default does not return.
      Round r;
      switch (peek()) {
      case 'N':
      case 'P': r = Round::nearest; break;
      case 'C': r = Round::compatible; break;
      case 'Z': r = Round::zero; break;
      case 'U': r = Round::up; break;
      case 'D': r = Round::down; break;
      default: fail("expected RN, RC, RZ, RU, RD or RP", start);
      }
      ++i_;
      push(Item::Op::round, start, static_cast<int>(r));
      return;
    }
    case 'H': fail("Hollerith editing (nH) is not supported; write the text in quotes", start);
    case 'I':
    case 'F':
    case 'E':
    case 'D':
    case 'G':
    case 'A': data(start, repeat()); return;
    case '\0': fail("missing ')'", i_);
    default: fail(std::string("unexpected character '") + t_[i_] + "'", i_);
    }
  }

  void data(std::size_t start, int n) {
    Edit ed;
    const char c = peek();
    ++i_;
    auto width = [&](int lo) { return required("a field width", lo, max_width); };
    auto decimals = [&]() {
      if (peek() != '.') fail(std::string("expected '.' and the number of decimals after ") + c, i_);
      ++i_;
      return required("a number of decimals", 0, max_width);
    };
    auto exponent = [&]() {
      if (peek() == 'E') {
        ++i_;
        // The E is taken greedily, so "E12.4E10.3" reads 10 exponent digits and then fails at the
        // '.'; a comma must separate two such descriptors.
        ed.e = required("a number of exponent digits", 1, max_width);
      }
    };
    switch (c) {
    case 'I':
      ed.kind = EditKind::I;
      ed.w = width(0);
      if (peek() == '.') {
        ++i_;
        ed.d = required("a minimum number of digits", 0, max_width);
        // Width 0 asks for the minimal width, so it puts no limit on the minimum digits.
        if (ed.w > 0 && ed.d > ed.w) fail("the minimum number of digits exceeds the width", start);
      }
      break;
    case 'F':
      ed.kind = EditKind::F;
      ed.w = width(0);
      ed.d = decimals();
      break;
    case 'E':
      ed.kind = EditKind::E;
      if (peek() == 'S') {
        ed.fixed_scale = true;
        ++i_;
      } else if (peek() == 'N') {
        fail("EN editing is not supported", start);
      }
      ed.w = width(1);
      ed.d = decimals();
      exponent();
      break;
    case 'D':
      ed.kind = EditKind::E;
      ed.letter = 'D';
      ed.w = width(1);
      ed.d = decimals();
      break;
    case 'G':
      ed.kind = EditKind::G;
      ed.w = width(1);
      ed.d = decimals();
      exponent();
      break;
    default:  // 'A'
      ed.kind = EditKind::A;
      ed.w = -1;
      // The width is optional for A alone, so a digit is looked for first; required() would throw
      // without one.
      if (i_ < t_.size() && is_digit(t_[i_])) ed.w = width(1);
      break;
    }
    push(Item::Op::data, start, n).edit = ed;
  }

  void literal(std::size_t start) {
    const char q = t_[i_++];
    const std::size_t off = literals_.size();
    for (;;) {
      if (i_ >= t_.size()) fail("text without its closing quote", start);
      if (t_[i_] == q) {
        // A doubled quote stands for one character: 'it''s' stores it's. The other kind of quote
        // needs no doubling.
        if (i_ + 1 < t_.size() && t_[i_ + 1] == q) {
          literals_ += q;
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      literals_ += t_[i_++];
    }
    Item& it = push(Item::Op::literal, start);
    // Stored as an offset and length because literals_ may still grow and move its characters.
    it.lit_off = static_cast<std::uint32_t>(off);
    it.lit_len = static_cast<std::uint32_t>(literals_.size() - off);
  }

  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<Item>& items_;
  std::string& literals_;
  std::size_t reversion_ = 0;
};

struct Writer {
  Record rec;
  const Format& format;
  // These settings last from one data item to the next, across records too, until another control
  // item changes them.
  int k = 0;
  bool plus = false;
  Round round = Round::nearest;

  void control(const Item& it) {
    switch (it.op) {
    case Item::Op::literal: rec.literal(format.literal(it)); break;
    case Item::Op::skip: rec.skip(it.n); break;
    case Item::Op::tab: rec.tab(it.n); break;
    case Item::Op::tab_left: rec.tab_left(it.n); break;
    case Item::Op::slash:
      for (int i = 0; i < it.n; ++i) rec.new_record();
      break;
    case Item::Op::scale: k = it.n; break;
    // Modes 0 (S) and 2 (SS) both turn the plus sign off.
    case Item::Op::sign: plus = it.n == 1; break;
    case Item::Op::round: round = static_cast<Round>(it.n); break;
    // BN and BZ concern input fields only, so they change nothing here.
    default: break;
    }
  }
  void new_record() { rec.new_record(); }
};

[[noreturn]] void mismatch(const Format& f, const Item& it, std::size_t index, const char* what) {
  throw FormatError(
      "value " + std::to_string(index + 1) + " is " + what + ", which " + to_string(it.edit) + " cannot write",
      f.text(), it.pos + 1);
}

}  // namespace

Format::Format(std::string_view text, Blanks blanks) : text_(text), blanks_(blanks) {
  // Parses the Format's own copy, so the caller's text need not outlive the constructor.
  Parser p(text_, items_, literals_);
  reversion_ = p.parse();
}

void write(std::string& out, const Format& format, std::span<const Value> values) {
  Writer w{Record(out), format};
  detail::Cursor cursor(format);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    const Item& it = *cursor.next(w, true);
    // A copy, because the item belongs to the const Format, which can be used again with other
    // settings in force.
    Edit ed = it.edit;
    // Fits in 16 bits, as the parser limits k to max_scale either way.
    ed.k = static_cast<std::int16_t>(w.k);
    ed.plus = w.plus;
    ed.round = w.round;
    const EditKind kind = ed.kind;
    try {
      switch (v.kind()) {
      case Value::Kind::integer:
        // G accepts all three kinds of value; the other descriptors each accept one.
        if (kind != EditKind::I && kind != EditKind::G) mismatch(format, it, i, "an integer");
        w.rec.put_int(ed, v.negative(), v.magnitude());
        break;
      case Value::Kind::real:
        if (kind != EditKind::F && kind != EditKind::E && kind != EditKind::G) mismatch(format, it, i, "a real");
        w.rec.put_real(ed, v.real());
        break;
      case Value::Kind::text:
        if (kind != EditKind::A && kind != EditKind::G) mismatch(format, it, i, "a text");
        w.rec.put_text(ed, v.text());
        break;
      }
    } catch (const FormatError& e) {
      // Position 0 marks an error raised without a place in the text, so it is thrown again with
      // this item's place. Those from mismatch() already have one, at least 1, and pass through
      // unchanged.
      if (e.position() != 0) throw;
      throw FormatError(e.what(), format.text(), it.pos + 1);
    }
  }
  // With no value left, this runs the controls and literals that follow the last one, up to the
  // next data item or ':'. It also serves an empty value list.
  cursor.next(w, false);
}

}  // namespace fortio
