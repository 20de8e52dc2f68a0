/*
 * Parts a free-format record into words, reads a word as a finite double, and writes reals of
 * fixed width that the splitter can part again.
 */
#include "free_fields.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvex::detail {

std::vector<std::string> split_free_fields(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool decode_free_real(std::string field, double& value) {
  // strtod stops at a D exponent, so 1.5D3 is turned into 1.5e3 first.
  for (char& c : field)
    if (c == 'd' || c == 'D') c = 'e';
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  if (end == field.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

void append_real_field(std::string& out, double value, int width, int decimals) {
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  // 12.34 in width 5 fills its field and gets the blank; 2.34 brings its own.
  if (n >= width && text[0] != ' ' && !out.empty() && out.back() != ' ') out += ' ';
  out += text;
}

}  // namespace orvex::detail
