// List-directed (free-format) input of numbers, as Fortran's READ(unit,*): values separated by
// blanks and/or commas, r*c for r copies of c, r* and an empty place between commas for null
// values (the target keeps its value), '/' ending the list.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "fortio/lines.hpp"
#include "fortio/read.hpp"

namespace fortio {

struct ListItem {
  enum class Kind : std::uint8_t { null, integer, real };
  Kind kind = Kind::null;
  bool integer_fits = true;  // an integer constant within the range of long long
  long long integer = 0;     // the value of an integer constant
  double real = 0;           // the value of any constant, as a double
  std::string_view text;     // the constant as written, without its r*
  int column = 0;            // 1-based column of the item
};

// Splits records into list items. A list may run over several records: give the next one
// with set_record and go on.
class ListScanner {
 public:
  ListScanner() = default;
  explicit ListScanner(std::string_view record, long line = 0, std::string_view source = {}) {
    set_record(record, line, source);
  }
  void set_record(std::string_view record, long line = 0, std::string_view source = {}) noexcept {
    rec_ = record;
    pos_ = 0;
    line_ = line;
    source_ = source;
  }
  // The next item; false at the end of the record, and for good once '/' has ended the list.
  // A constant that is not a number throws ReadError.
  bool next(ListItem& item);
  bool ended() const noexcept { return ended_; }

 private:
  std::string_view rec_;
  std::size_t pos_ = 0;
  long line_ = 0;
  std::string_view source_;
  bool after_value_ = false;  // a comma after a value only separates
  bool ended_ = false;
  int repeat_left_ = 0;
  ListItem repeated_;
};

// Reads numbers from one record into integer, double and float targets (a text target throws
// Error). Returns how many targets the record reached, values and nulls; the rest keep their
// values, as after '/'. A value that its target cannot take (2.5 for an integer) throws ReadError.
std::size_t read_list(std::string_view record, std::span<const Target> targets);

template <class... Ts>
requires(sizeof...(Ts) > 0 && (std::constructible_from<Target, Ts&> && ...)) std::size_t
    read_list(std::string_view record, Ts&... targets) {
  const std::array<Target, sizeof...(Ts)> t{Target(targets)...};
  return read_list(record, std::span<const Target>(t));
}

// As Fortran's READ(unit,*): takes further lines while targets remain. Returns false when the
// source is at its end before the read; throws ReadError when it ends inside the list.
bool read_list(LineSource& source, std::span<const Target> targets);

template <class... Ts>
requires(sizeof...(Ts) > 0 && (std::constructible_from<Target, Ts&> && ...)) bool read_list(LineSource& source,
                                                                                            Ts&... targets) {
  const std::array<Target, sizeof...(Ts)> t{Target(targets)...};
  return read_list(source, std::span<const Target>(t));
}

}  // namespace fortio
