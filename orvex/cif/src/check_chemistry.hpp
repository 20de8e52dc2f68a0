// The element table and the formula parser as the validation tests use them.
#pragma once

#include "orvex/model/element_table.hpp"
#include "orvex/model/formula.hpp"

#include <string>
#include <vector>

namespace orvex::check_chemistry {

struct Element {
  int z = 0;         // 0 when the symbol is no element of the table
  std::string name;  // trimmed
  ElementProperties props{};
  double weight() const { return props[20]; }
};

inline Element element(std::string symbol) {
  Element e;
  std::string name;
  PROP_LOOKUP(symbol, e.z, name, e.props);
  const auto last = name.find_last_not_of(' ');
  e.name = last == std::string::npos ? std::string() : name.substr(0, last + 1);
  return e;
}

struct Formula {
  std::string text;  // as CHFORM left it: left-justified, upper case
  std::vector<std::string> symbols;
  std::vector<double> counts;
  int n = 0;  // elements found; 0 or less: none
  bool parsed() const { return n > 0; }
  // Sum of count x atomic weight; elements missing from the table add nothing.
  double weight() const {
    double w = 0.0;
    for (int i = 0; i < n; ++i)
      w += counts[static_cast<std::size_t>(i)] * element(symbols[static_cast<std::size_t>(i)]).weight();
    return w;
  }
};

inline Formula formula(std::string text) {
  Formula f;
  CHFORM(text, f.symbols, f.counts, f.n);
  f.text = std::move(text);
  return f;
}

}  // namespace orvex::check_chemistry
