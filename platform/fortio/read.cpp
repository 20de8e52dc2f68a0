// Formatted input: the format walk of Cursor with a position in the current record.
#include "fortio/read.hpp"

#include <cstring>
#include <limits>

#include "cursor.hpp"
#include "decode.hpp"
#include "fortio/error.hpp"

namespace fortio {

// size_, taken from the variable's type by the constructor, selects the width. The range is
// checked before the store, so a refused value leaves the variable unchanged.
bool Target::set_integer(long long v) const noexcept {
  switch (size_) {
  case 1:
    if (v < std::numeric_limits<std::int8_t>::min() || v > std::numeric_limits<std::int8_t>::max()) return false;
    *static_cast<std::int8_t*>(p_) = static_cast<std::int8_t>(v);
    return true;
  case 2: {
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max()) return false;
    const auto x = static_cast<std::int16_t>(v);
    // Copied as bytes, because different integer types can share a width (long and long long, for
    // instance) and a store through a pointer to the wrong one would break the aliasing rules.
    std::memcpy(p_, &x, sizeof x);
    return true;
  }
  case 4: {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    const auto x = static_cast<std::int32_t>(v);
    std::memcpy(p_, &x, sizeof x);
    return true;
  }
  default: {
    const auto x = static_cast<std::int64_t>(v);
    std::memcpy(p_, &x, sizeof x);
    return true;
  }
  }
}

namespace {

using detail::Decoded;
using detail::Item;

// The state of one read. pos may run past the end of the line. k and blank_zero last from one
// record to the next, since next_record() resets pos alone.
struct Reader {
  const Format& format;
  LineSource* source;
  std::string_view line;
  std::size_t pos = 0;
  int k = 0;
  bool blank_zero;

  [[noreturn]] void fail(const std::string& message, std::size_t column, std::string_view field) const {
    throw ReadError(message, source ? std::string_view(source->name()) : std::string_view(),
                    source ? source->line_number() : 0, static_cast<int>(column) + 1, field);
  }

  // With a single record there is no source, so a request for another one throws, as it does at
  // the end of the input.
  void next_record() {
    if (!source || !source->next(line)) {
      const long n = source ? source->line_number() + 1 : 0;
      throw ReadError("the input ends where the format \"" + format.text() + "\" asks for another record",
                      source ? std::string_view(source->name()) : std::string_view(), n, 0, {});
    }
    pos = 0;
  }

  void control(const Item& it) {
    switch (it.op) {
    case Item::Op::skip: pos += static_cast<std::size_t>(it.n); break;
    // T counts columns from 1: T9 sets pos to 8.
    case Item::Op::tab: pos = static_cast<std::size_t>(it.n - 1); break;
    case Item::Op::tab_left:
      // Stops at the start of the record: TL8 at position 12 gives 4, at position 5 gives 0.
      pos = pos > static_cast<std::size_t>(it.n) ? pos - static_cast<std::size_t>(it.n) : 0;
      break;
    case Item::Op::slash:
      for (int i = 0; i < it.n; ++i) next_record();
      break;
    case Item::Op::literal: throw FormatError("a format for reading cannot hold text", format.text(), it.pos + 1);
    case Item::Op::scale: k = it.n; break;
    case Item::Op::blanks: blank_zero = it.n == 1; break;
    default: break;
    }
  }
  void new_record() { next_record(); }

  // The next w columns; columns beyond the end of the line are padding blanks and are left
  // out, so that BZ does not turn them into zeros.
  std::string_view take(int w) {
    // The test keeps substr from throwing when pos lies beyond the line. Reading "   5" with two
    // I4 fields gives an empty second field, while pos still moves on to 8.
    std::string_view f;
    if (pos < line.size()) f = line.substr(pos, static_cast<std::size_t>(w));
    pos += static_cast<std::size_t>(w);
    return f;
  }

  void item(const Item& it, const Target& t, std::size_t index) {
    const Edit& ed = it.edit;
    // Kept from before take() moves pos, so that errors name the start of the field.
    const std::size_t column = pos;
    const bool is_text = t.kind() == Target::Kind::text;
    const bool is_int = t.kind() == Target::Kind::integer;
    auto mismatch = [&](const char* what) {
      throw FormatError(
          "target " + std::to_string(index + 1) + " is " + what + ", which " + to_string(ed) + " cannot read",
          format.text(), it.pos + 1);
    };
    if (ed.kind == EditKind::A || (ed.kind == EditKind::G && is_text)) {
      if (!is_text) mismatch(is_int ? "an integer" : "a real");
      std::string& s = t.text();
      if (ed.w < 0) {
        s.assign(pos < line.size() ? line.substr(pos) : std::string_view());
        // max, because a tab may already have put pos beyond the end of the line.
        pos = std::max(pos, line.size());
        return;
      }
      const std::string_view f = take(ed.w);
      s.assign(f);
      // take() returns only the columns that exist; the text is filled up to w here.
      s.append(static_cast<std::size_t>(ed.w) - f.size(), ' ');
      return;
    }
    if (is_text) mismatch("a text");
    const std::string_view f = take(ed.w);
    if (ed.kind == EditKind::I || (ed.kind == EditKind::G && is_int)) {
      if (!is_int) mismatch("a real");
      long long v = 0;
      const Decoded r = detail::decode_int(f, blank_zero, v);
      if (r == Decoded::bad)
        fail("cannot read \"" + std::string(f) + "\" as an integer (" + to_string(ed) + ")", column, f);
      // Two refusals share the message: a number too large for long long, and one such as 40000
      // that a short cannot hold.
      if (r == Decoded::out_of_range || !t.set_integer(v))
        fail("the integer \"" + std::string(f) + "\" is out of range", column, f);
      return;
    }
    if (is_int) mismatch("an integer");
    // Decoded straight into the target's own type, so a float is not rounded twice.
    const Decoded r = t.kind() == Target::Kind::real64 ? detail::decode_real(f, ed.d, k, blank_zero, t.real64())
                                                       : detail::decode_real(f, ed.d, k, blank_zero, t.real32());
    if (r != Decoded::ok) fail("cannot read \"" + std::string(f) + "\" as a real (" + to_string(ed) + ")", column, f);
  }
};

// The cursor hands out one data descriptor for each target and works on r between them. The last
// call asks for no descriptor and its result is dropped: it matters for what it does to r after
// the last target.
void run(Reader& r, std::span<const Target> targets) {
  detail::Cursor cursor(r.format);
  for (std::size_t i = 0; i < targets.size(); ++i) r.item(*cursor.next(r, true), targets[i], i);
  cursor.next(r, false);
}

}  // namespace

bool read(LineSource& source, const Format& format, std::span<const Target> targets) {
  Reader r{format, &source, {}, 0, 0, format.blanks() == Blanks::zero};
  // The first record is taken before the format is applied, so an end of input here is a plain
  // false; any later one throws from next_record().
  if (!source.next(r.line)) return false;
  run(r, targets);
  return true;
}

void read(std::string_view record, const Format& format, std::span<const Target> targets) {
  Reader r{format, nullptr, record, 0, 0, format.blanks() == Blanks::zero};
  run(r, targets);
}

}  // namespace fortio
