// List-directed input: items of a record, and their assignment to typed targets.
#include "fortio/list_read.hpp"

#include "decode.hpp"
#include "fortio/error.hpp"

namespace fortio {

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// An optional sign and at least one digit: "+" alone, "2." and "2E1" are not integers here.
bool integer_syntax(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

// False at the end of the record and at a '/'; ended() tells the two apart, since only the slash
// finishes the whole list.
bool ListScanner::next(ListItem& item) {
  if (ended_) return false;
  if (repeat_left_ > 0) {
    --repeat_left_;
    item = repeated_;
    return true;
  }
  for (;;) {
    while (pos_ < rec_.size() && blank(rec_[pos_])) ++pos_;
    if (pos_ >= rec_.size()) return false;
    const char c = rec_[pos_];
    const int column = static_cast<int>(pos_) + 1;
    if (c == ',') {
      ++pos_;
      // The first comma after a value closes that value, and another one is a null. In "1 , 2.5 ,,
      // 3" the third item is therefore null, as is the first in ",1".
      if (after_value_) {
        after_value_ = false;
        continue;
      }
      item = ListItem{};
      item.column = column;
      return true;
    }
    if (c == '/') {
      ended_ = true;
      return false;
    }
    const std::size_t start = pos_;
    while (pos_ < rec_.size() && !separator(rec_[pos_])) ++pos_;
    const std::string_view token = rec_.substr(start, pos_ - start);
    after_value_ = true;

    auto fail = [&](const std::string& message) { throw ReadError(message, source_, line_, column, token); };
    long long repeat = 1;
    std::string_view constant = token;
    if (const std::size_t star = token.find('*'); star != std::string_view::npos) {
      const std::string_view r = token.substr(0, star);
      // integer_syntax lets a sign through, so signs are refused separately. The limit of
      // 1'000'000'000 keeps repeat - 1 within the int of repeat_left_.
      if (r.empty() || r[0] == '+' || r[0] == '-' || !integer_syntax(r) ||
          detail::decode_int(r, false, repeat) != detail::Decoded::ok || repeat > 1'000'000'000)
        fail("bad repeat count in \"" + std::string(token) + "\"");
      if (repeat == 0) fail("zero repeat count in \"" + std::string(token) + "\"");
      constant = token.substr(star + 1);
    }
    item = ListItem{};
    item.column = column;
    item.text = constant;
    // Nothing after the star, as in "2*", leaves the item null: it is repeated like a value but
    // stores nothing.
    if (!constant.empty()) {
      // Integers are decoded as reals too, so that "7" can go into a real target.
      if (detail::decode_real(constant, 0, 0, false, item.real) != detail::Decoded::ok)
        fail("cannot read \"" + std::string(constant) + "\" as a number");
      item.kind = ListItem::Kind::real;
      if (integer_syntax(constant)) {
        item.kind = ListItem::Kind::integer;
        // Overflow is only noted here, because a real target can still take the number; assign()
        // refuses it for an integer one.
        item.integer_fits = detail::decode_int(constant, false, item.integer) == detail::Decoded::ok;
      }
    }
    // This call delivers the first copy: "2*7.5" leaves one to repeat.
    repeat_left_ = static_cast<int>(repeat - 1);
    repeated_ = item;
    return true;
  }
}

namespace {

void assign(const ListItem& item, const Target& t, long line, std::string_view source) {
  auto fail = [&](const std::string& message) { throw ReadError(message, source, line, item.column, item.text); };
  switch (t.kind()) {
  case Target::Kind::integer:
    if (item.kind == ListItem::Kind::real) fail("expected an integer, found \"" + std::string(item.text) + "\"");
    // Two limits: the long long of the scanner, then the width of the target itself.
    if (!item.integer_fits || !t.set_integer(item.integer))
      fail("the integer \"" + std::string(item.text) + "\" is out of range");
    break;
  case Target::Kind::real64: t.real64() = item.real; break;
  case Target::Kind::real32:
    // From the text again: rounding to float through double could differ in the last place.
    detail::decode_real(item.text, 0, 0, false, t.real32());
    break;
  case Target::Kind::text: throw Error("list-directed input reads numbers only, not into a text");
  }
}

// Fills targets from `from` on with the items of the scanner's record; returns the next target.
std::size_t fill(ListScanner& sc, std::span<const Target> targets, std::size_t from, long line,
                 std::string_view source) {
  ListItem item;
  // The target count is tested first, so no item is scanned once the targets are full. A text that
  // is no number behind the last wanted value goes unnoticed.
  while (from < targets.size() && sc.next(item)) {
    // A null leaves its target as it was but still uses it up.
    if (item.kind != ListItem::Kind::null) assign(item, targets[from], line, source);
    ++from;
  }
  return from;
}

}  // namespace

std::size_t read_list(std::string_view record, std::span<const Target> targets) {
  ListScanner sc(record);
  return fill(sc, targets, 0, 0, {});
}

bool read_list(LineSource& source, std::span<const Target> targets) {
  std::string_view line;
  if (!source.next(line)) return false;
  // One scanner serves all the lines, so a comma that opens a line can still close the value
  // before it: "1\n,2" gives 1 and 2 with no null between.
  ListScanner sc;
  std::size_t done = 0;
  for (;;) {
    sc.set_record(line, source.line_number(), source.name());
    done = fill(sc, targets, done, source.line_number(), source.name());
    // After a '/' the remaining targets keep their values and the read succeeds. Items left on the
    // line are dropped, as the next read starts with a new line.
    if (done == targets.size() || sc.ended()) return true;
    // False is kept for an input at its end before the list began; running out later throws,
    // naming the line that is not there.
    if (!source.next(line))
      throw ReadError("the input ends inside a list of " + std::to_string(targets.size()) + " values (" +
                          std::to_string(done) + " read)",
                      source.name(), source.line_number() + 1, 0, {});
  }
}

}  // namespace fortio
