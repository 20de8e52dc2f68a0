// The group that SHELX LATT and SYMM cards describe, as gemmi operators, for comparison with gemmi's tables.
#pragma once

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "xtalmath/text.hpp"

namespace orvex {

// The group that LATT and SYMM cards describe, by the SHELX rules: the identity and the SYMM operators,
// their inverses when LATT is positive, each with the centring translations of |LATT|.
inline std::vector<gemmi::Op> group_of_cards(const std::vector<std::string>& cards) {
  int latt = 1;
  std::vector<gemmi::Op> ops{gemmi::Op::identity()};
  for (const std::string& c : cards) {
    const std::string key = xtalmath::upper(c.substr(0, 4));
    const std::string rest(xtalmath::trim(std::string_view(c).substr(4)));
    if (key == "LATT")
      latt = std::stoi(rest);
    else if (key == "SYMM")
      ops.push_back(gemmi::parse_triplet(rest));
  }
  if (latt > 0) {
    const std::size_t n = ops.size();
    for (std::size_t i = 0; i < n; ++i)
      ops.push_back(gemmi::Op{ops[i].negated_rot(), {-ops[i].tran[0], -ops[i].tran[1], -ops[i].tran[2]}});
  }
  static const std::vector<std::vector<std::array<int, 3>>> centrings{{},                         // P
                                                                      {{12, 12, 12}},             // I
                                                                      {{16, 8, 8}, {8, 16, 16}},  // R (obverse)
                                                                      {{0, 12, 12}, {12, 0, 12}, {12, 12, 0}},  // F
                                                                      {{0, 12, 12}},                            // A
                                                                      {{12, 0, 12}},                            // B
                                                                      {{12, 12, 0}}};                           // C
  std::vector<gemmi::Op> all;
  for (const gemmi::Op& op : ops) {
    all.push_back(gemmi::Op(op).wrap());
    for (const auto& t : centrings.at(static_cast<std::size_t>(std::abs(latt) - 1)))
      all.push_back(op.add_centering(t).wrap());
  }
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace orvex
