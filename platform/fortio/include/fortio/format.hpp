// Format: a Fortran format given as text, e.g. "(3I4,2F8.2,I4)", parsed once, and writing
// records from a list of values with it.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fortio/edit.hpp"

namespace fortio {

// How blanks inside a numeric input field count: ignored (Fortran's default, BN) or as zeros (BZ).
enum class Blanks : std::uint8_t { null, zero };

namespace detail {
struct Item {
  enum class Op : std::uint8_t {
    data,
    literal,
    skip,
    tab,
    tab_left,
    slash,
    colon,
    scale,
    sign,
    blanks,
    round,
    group,
    group_end
  };
  Op op = Op::data;
  Edit edit{};  // data
  int n = 1;    // repeat of data, group, slash; columns of skip, tab, tab_left; k of
                // scale; the mode of sign (0 S, 1 SP, 2 SS), blanks and round
  int pos = 0;  // 0-based offset in the format text, for messages
  std::uint32_t lit_off = 0, lit_len = 0;
  std::uint32_t other = 0;  // group: index of its end; group_end: index of its group
};
}  // namespace detail

// Understands, case-insensitively: Iw Iw.m Fw.d Ew.d Ew.dEe Dw.d ESw.d Gw.d Gw.dEe A Aw (with
// repeat counts), nX Tn TLn TRn / : kP S SP SS BN BZ RN RC RZ RU RD RP, 'text' and "text" (a
// doubled quote stands for one), and nested groups with repeat counts, 2(I3,F8.2). Commas may be
// left out where the items are unambiguous (1PF8.3). Throws FormatError with the text and the
// position of the fault.
class Format {
 public:
  explicit Format(std::string_view text, Blanks blanks = Blanks::null);

  const std::string& text() const noexcept { return text_; }
  Blanks blanks() const noexcept { return blanks_; }

  // The compiled items, for the writers and readers of this library.
  const std::vector<detail::Item>& items() const noexcept { return items_; }
  std::string_view literal(const detail::Item& item) const noexcept {
    return std::string_view(literals_).substr(item.lit_off, item.lit_len);
  }
  // Where format control resumes when values remain at the end: the last top-level group.
  std::size_t reversion() const noexcept { return reversion_; }

 private:
  std::string text_;
  std::string literals_;
  std::vector<detail::Item> items_;
  std::size_t reversion_ = 0;
  Blanks blanks_;
};

// One value for a run-time formatted write: an integer, a real or a text. A text value refers to
// the caller's characters and lives no longer than they do.
class Value {
 public:
  enum class Kind : std::uint8_t { integer, real, text };

  template <detail::Integer V>
  constexpr Value(V v) noexcept : kind_(Kind::integer), negative_(v < 0), magnitude_(detail::magnitude(v)) {}
  constexpr Value(double v) noexcept : kind_(Kind::real), real_(v) {}
  constexpr Value(std::string_view s) noexcept : kind_(Kind::text), text_(s) {}
  constexpr Value(const char* s) noexcept : kind_(Kind::text), text_(s) {}
  Value(const std::string& s) noexcept : kind_(Kind::text), text_(s) {}
  // Not silently a real: a character is a text of one, and has no storage here.
  Value(char) = delete;
  Value(bool) = delete;

  Kind kind() const noexcept { return kind_; }
  bool negative() const noexcept { return negative_; }
  unsigned long long magnitude() const noexcept { return magnitude_; }
  double real() const noexcept { return real_; }
  std::string_view text() const noexcept { return text_; }

 private:
  Kind kind_;
  bool negative_ = false;
  unsigned long long magnitude_ = 0;
  double real_ = 0;
  std::string_view text_;
};

// Appends the records that a Fortran WRITE with this format and these values produces. Records
// are separated by '\n' ("/", and a new record when values remain at the end of the format and
// control reverts); no '\n' follows the last one. Processing stops at the first data descriptor
// (or ':') after the last value, so trailing literal text is written up to there.
void write(std::string& out, const Format& format, std::span<const Value> values);

inline void write(std::string& out, const Format& format, std::initializer_list<Value> values) {
  write(out, format, std::span<const Value>(values.begin(), values.size()));
}

template <class... Args>
requires(sizeof...(Args) > 0 && (std::constructible_from<Value, const Args&> &&
                                 ...)) void write(std::string& out, const Format& format, const Args&... args) {
  const std::array<Value, sizeof...(Args)> values{Value(args)...};
  write(out, format, std::span<const Value>(values));
}

// The records as one string.
template <class... Args>
std::string formatted(const Format& format, const Args&... args) {
  std::string out;
  if constexpr (sizeof...(Args) == 0)
    write(out, format, std::span<const Value>());
  else
    write(out, format, args...);
  return out;
}

}  // namespace fortio
