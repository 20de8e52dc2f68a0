// Formatted input: one record (or more, for "/" and reversion) read with a Format into typed
// targets, as a Fortran READ with that format does.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fortio/format.hpp"
#include "fortio/lines.hpp"

namespace fortio {

// A variable to read into: a signed integer, a double, a float or a std::string.
class Target {
 public:
  enum class Kind : std::uint8_t { integer, real64, real32, text };

  template <std::signed_integral V>
  requires(!std::same_as<V, char>) Target(V& v)
  noexcept : kind_(Kind::integer), size_(sizeof(V)), p_(&v) {}
  Target(double& v) noexcept : kind_(Kind::real64), p_(&v) {}
  Target(float& v) noexcept : kind_(Kind::real32), p_(&v) {}
  Target(std::string& v) noexcept : kind_(Kind::text), p_(&v) {}

  Kind kind() const noexcept { return kind_; }
  // For integer targets: false when v does not fit (nothing is stored then).
  bool set_integer(long long v) const noexcept;
  double& real64() const noexcept { return *static_cast<double*>(p_); }
  float& real32() const noexcept { return *static_cast<float*>(p_); }
  std::string& text() const noexcept { return *static_cast<std::string*>(p_); }

 private:
  Kind kind_;
  std::uint8_t size_ = 0;
  void* p_;
};

// Reads the next line of `source` (and further lines when the format has "/" or reverts) into
// the targets. Returns false when the source is at its end before the read; throws ReadError
// (with the source name, line and column) for a field that cannot be read or for input that
// ends inside the format, and FormatError for a target that its descriptor cannot read.
//
// As Fortran reads: a line shorter than the format is blank-padded; a blank field is 0; blanks
// inside a numeric field are ignored (the Format's Blanks::zero or BZ makes them zeros); a real
// without a point takes its last d digits as decimals; a real without an exponent is divided by
// 10^k under kP. Aw reads w characters as they stand (blank-padded); A without w reads the rest
// of the record.
bool read(LineSource& source, const Format& format, std::span<const Target> targets);

template <class... Ts>
requires(sizeof...(Ts) > 0 && (std::constructible_from<Target, Ts&> &&
                               ...)) bool read(LineSource& source, const Format& format, Ts&... targets) {
  const std::array<Target, sizeof...(Ts)> t{Target(targets)...};
  return read(source, format, std::span<const Target>(t));
}

// The same for one record in hand; a format that needs another record throws ReadError.
void read(std::string_view record, const Format& format, std::span<const Target> targets);

template <class... Ts>
requires(sizeof...(Ts) > 0 && (std::constructible_from<Target, Ts&> &&
                               ...)) void read(std::string_view record, const Format& format, Ts&... targets) {
  const std::array<Target, sizeof...(Ts)> t{Target(targets)...};
  read(record, format, std::span<const Target>(t));
}

}  // namespace fortio
