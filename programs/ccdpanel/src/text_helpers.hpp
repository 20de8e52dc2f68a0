// Small text helpers of the panel's file readers and writers.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fortio/error.hpp"
#include "fortio/list_read.hpp"

namespace ccdpanel {

// The whole file; nothing when it is not a file or cannot be opened.
inline std::optional<std::string> file_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fixed-width field: cut or blank-padded.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// What a numeric field holds that no double is: NaN, an infinity written as such, or a number whose size lies
// beyond the doubles (1e30899, or 1e400, which a Fortran read takes as infinity, and 1e-400, which it takes as
// 0); none for a finite number within them and for what is no number at all.
enum class ImpossibleNumber { none, not_a_number, infinite, beyond_range };

inline ImpossibleNumber impossible_number(std::string_view field) {
  std::string text;  // without blanks, which a Fortran field passes over
  for (char c : field)
    if (c != ' ' && c != '\t') text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  const std::string_view word = std::string_view(text).substr(i);
  if (word == "nan") return ImpossibleNumber::not_a_number;
  if (word == "inf" || word == "infinity") return ImpossibleNumber::infinite;
  // The significant digits and the power of ten after them; an exponent is its letter (E, D, Q) with an
  // optional sign, or a sign alone.
  std::string digits;
  long long power = 0;
  bool point = false, any = false;
  for (; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      if (point) return ImpossibleNumber::none;
      point = true;
      continue;
    }
    any = true;
    if (!digits.empty() || text[i] != '0') digits += text[i];
    if (point) --power;
  }
  if (!any) return ImpossibleNumber::none;
  if (i < text.size()) {
    if (text[i] == 'e' || text[i] == 'd' || text[i] == 'q') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return ImpossibleNumber::none;
    long long exponent = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return ImpossibleNumber::none;
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000LL);
    }
    power += negative ? -exponent : exponent;
  }
  if (digits.empty()) return ImpossibleNumber::none;  // zero
  // Beyond the doubles is infinity or zero for strtod, which rounds as a read does.
  const std::string number = digits + "e" + std::to_string(power);
  errno = 0;
  const double value = std::strtod(number.c_str(), nullptr);
  return errno == ERANGE && (std::isinf(value) || value == 0) ? ImpossibleNumber::beyond_range : ImpossibleNumber::none;
}

// The first number of the text, free format, up to a standard uncertainty in brackets.
inline std::optional<double> number_in(std::string_view text) {
  const std::size_t bracket = text.find('(');
  if (bracket != std::string_view::npos) text = text.substr(0, bracket);
  double v = 0;
  try {
    if (fortio::read_list(text, v) == 0) return std::nullopt;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  return v;
}

}  // namespace ccdpanel
