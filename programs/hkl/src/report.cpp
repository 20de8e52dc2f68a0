/*
 * Supplies condition numbers for a Laue class and fixed-width text for a chosen space group. The
 * functions share no state, so callers may use them in any order; the two text builders cut the
 * symbol to 30 characters through the same helper.
 */
#include <algorithm>

#include "hkl/analysis.hpp"

namespace hkl {

namespace {

// Both ends are included, so range(19, 30) gives twelve numbers; first above last gives an empty
// vector.
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int k = first; k <= last; ++k) v.push_back(k);
  return v;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

}  // namespace

std::vector<int> offered_conditions(int laue_class) {
  switch (laue_class) {
  case 2:
  case 3:
  case 4: return {7, 11, 15, 19, 20, 21, 23, 24, 25, 27, 28, 29};
  case 5: {
    std::vector<int> v{7, 9, 11, 13, 15, 17};
    for (int k : range(19, 30)) v.push_back(k);
    return v;
  }
  case 6:
  case 7: return {7, 11, 15, 17, 19, 20, 21, 23, 24, 25, 27, 28, 29, 32, 33, 39};
  case 8:
  case 9: return {32, 40};
  case 10:
  case 11:
  case 12: return {5, 6, 15, 16, 18, 32, 34, 36, 37, 38};
  case 13:
  case 14: return {15, 16, 18, 32, 36};
  case 15:
  case 16: {
    std::vector<int> v{7, 9, 11, 13, 15, 17};
    for (int k : range(19, 33)) v.push_back(k);
    v.push_back(35);
    return v;
  }
  // A class outside 2 to 16 is offered nothing, not an error.
  default: return {};
  }
}

bool is_enantiomorphic(int number) {
  static constexpr int members[] = {76,  78,  91,  95,  92,  96,  144, 145, 151, 153, 152,
                                    154, 169, 170, 171, 172, 178, 179, 180, 181, 212, 213};
  return std::find(std::begin(members), std::end(members), number) != std::end(members);
}

std::vector<std::string> selection_lines(std::string_view symbol, int number) {
  std::vector<std::string> lines{std::string(83, '-'), "", "  -->>> Selected space group = " + padded(symbol, 30)};
  // Drops the blanks that padding added. The fixed label always holds non-blank characters, so the
  // search cannot fail, and an empty symbol leaves the line ending at "=".
  lines.back().erase(lines.back().find_last_not_of(' ') + 1);
  if (is_enantiomorphic(number)) lines.emplace_back("  -->>> This space group is enantiomorphic - choice is arbitary");
  return lines;
}

std::string space_group_message(std::string_view symbol) {
  // Always 80 characters: 19 of keyword and blank, 30 of symbol, 31 blanks.
  return padded("UPDATE_SPACE_GROUP " + padded(symbol, 30), 80);
}

}  // namespace hkl
