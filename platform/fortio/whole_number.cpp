// The words of the refusal of a number that is no whole number of an integer's range.
#include "fortio/whole_number.hpp"

#include <cstdio>

namespace fortio {

std::string whole_number_refusal_text(std::string_view what, double value, std::string_view field, long long least,
                                      unsigned long long greatest) {
  std::string number(field.substr(0, field.find_last_not_of(' ') + 1));
  number.erase(0, number.find_first_not_of(' '));
  if (number.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    number = text;
  }
  std::string words(what);
  if (!words.empty()) words += ' ';
  words += number;
  words += std::isfinite(value)
               ? " is not a whole number from " + std::to_string(least) + " to " + std::to_string(greatest)
               : " is not a finite number";
  return words;
}

}  // namespace fortio
