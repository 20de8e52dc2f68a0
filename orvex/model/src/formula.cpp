// The chemical-formula parser.
#include "orvex/model/formula.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "orvex/core/messages.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// The element symbols the formula may name, upper case, one-letter symbols blank-padded, in
// alphabetical order for the bisection; D and T stand for the hydrogen isotopes.
constexpr std::array<std::string_view, 106> elements{
    "AC", "AG", "AL", "AM", "AR", "AS", "AT", "AU", "B ", "BA", "BE", "BI", "BK", "BR", "C ", "CA", "CD", "CE",
    "CF", "CL", "CM", "CO", "CR", "CS", "CU", "D ", "DY", "ER", "ES", "EU", "F ", "FE", "FM", "FR", "GA", "GD",
    "GE", "H ", "HE", "HF", "HG", "HO", "I ", "IN", "IR", "K ", "KR", "KU", "LA", "LI", "LU", "LW", "MD", "MG",
    "MN", "MO", "N ", "NA", "NB", "ND", "NE", "NI", "NO", "NP", "O ", "OS", "P ", "PA", "PB", "PD", "PM", "PO",
    "PR", "PT", "PU", "RA", "RB", "RE", "RH", "RN", "RU", "S ", "SB", "SC", "SE", "SI", "SM", "SN", "SR", "T ",
    "TA", "TB", "TC", "TE", "TH", "TI", "TL", "TM", "U ", "V ", "W ", "XE", "Y ", "YB", "ZN", "ZR"};

constexpr bool sorted_table() {
  for (size_t i = 1; i < elements.size(); ++i)
    if (!(elements[i - 1] < elements[i])) return false;
  return true;
}
static_assert(sorted_table(), "the bisection needs the element symbols in order");

// Group abbreviations in the order they are looked for, and what each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> groups{{
    {"PH", "(C6 H5)"},
    {"ME", "(C H3)"},
    {"ET", "(C2 H5)"},
    {"PP", "(C3 H7)"},
    {"BU", "(C4 H9)"},
    {"CY", "(C6 H11)"},
    {"CP", "(C5 H5)"},
}};

int element_index(std::string_view symbol) {
  auto it = std::lower_bound(elements.begin(), elements.end(), symbol);
  return it != elements.end() && *it == symbol ? static_cast<int>(it - elements.begin()) : -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// A formula written without blanks between its elements ("C12H22O11", "NaCl", as many CIFs and papers give
// it) gets them where it can be read one way only: after the count of an element or a bracket (a letter
// after "C12" or ")2") and between a small letter and a capital ("Na|Cl"). Two capitals together stay as
// they are: "CO" has always been cobalt to this reader, whatever its writer meant, and is not guessed at.
// Nor is a number that stands before an element ("2H2O"): it counts nothing the reader could tell.
std::string blanks_between_elements(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool count = false;  // within the digits (and point) that follow an element or a closing bracket
  char before = ' ';
  for (const char c : text) {
    const bool letter = is_upper(c) || is_lower(c);
    if (letter && (count || (is_lower(before) && is_upper(c)))) out += ' ';
    if (is_digit(c) || c == '.')
      count = count || is_upper(before) || is_lower(before) || before == ')';
    else
      count = false;
    out += c;
    before = c;
  }
  return out;
}

// The right-to-left reading of a prepared formula. Returns 0 or an error code.
class Reader {
 public:
  int read(std::string_view text) {
    for (size_t k = text.size(); k-- > 0;) {
      const char c = text[k];
      int rc = 0;
      if (is_digit(c))
        rc = digit(c - '0');
      else if (c == '.')
        rc = point();
      else if (c == ')')
        rc = close();
      else if (c == '(')
        rc = open();
      else if (c >= 'A' && c <= 'Z')
        rc = letter(c);
      else if (c == ' ')
        rc = blank();
      else
        rc = formula_error::ILLEGAL_SYMBOL;
      if (rc != 0) return rc;
    }
    if (!levels_.empty()) return formula_error::BRACKETS;
    return end_symbol();  // a number left of everything is dropped with the count
  }

  std::vector<int> index;  // element table positions, in order of first appearance
  std::vector<double> amount;

 private:
  int digit(int d) {
    if (digits_ == 0) {
      if (!letters_.empty() || just_opened_) return formula_error::SYNTAX;
      count_ = 0;
      place_ = 0;
      point_ = false;
    }
    count_ += d * std::pow(10.0, place_);
    ++place_;
    ++digits_;
    just_opened_ = just_closed_ = false;
    return 0;
  }
  int point() {
    if (point_) return formula_error::CONVERSION;
    // What was read so far was the fractional part.
    count_ /= std::pow(10.0, place_);
    place_ = 0;
    point_ = true;
    just_opened_ = just_closed_ = false;
    return 0;
  }
  int close() {
    if (!letters_.empty() || just_opened_) return formula_error::SYNTAX;
    if (levels_.size() == 24) return formula_error::BRACKETS;
    levels_.push_back(count_);
    count_ = 1.0;
    digits_ = 0;
    place_ = 0;
    point_ = false;
    just_closed_ = true;
    return 0;
  }
  int open() {
    if (digits_ > 0 || just_closed_) return formula_error::SYNTAX;
    if (int rc = end_symbol()) return rc;
    if (levels_.empty()) return formula_error::BRACKETS;
    levels_.pop_back();
    just_opened_ = true;
    return 0;
  }
  int letter(char c) {
    if (just_opened_) return formula_error::SYNTAX;
    if (letters_.size() == 2) return formula_error::UNKNOWN_ELEMENT;
    letters_.insert(letters_.begin(), c);
    digits_ = 0;
    point_ = false;
    just_closed_ = false;
    return 0;
  }
  int blank() {
    if (digits_ > 0) return formula_error::SYNTAX;
    just_opened_ = just_closed_ = false;
    return end_symbol();
  }
  int end_symbol() {
    if (letters_.empty()) return 0;
    std::string symbol = letters_;
    if (symbol.size() == 1) symbol += ' ';
    letters_.clear();
    const int e = element_index(symbol);
    if (e < 0) return formula_error::UNKNOWN_ELEMENT;
    double value = count_;
    for (double m : levels_) value *= m;
    count_ = 1.0;
    place_ = 0;
    point_ = false;
    auto it = std::find(index.begin(), index.end(), e);
    if (it != index.end()) {
      amount[static_cast<size_t>(it - index.begin())] += value;
      return 0;
    }
    if (index.size() == FORMULA_MAX_ELEMENTS) return formula_error::TOO_MANY_ELEMENTS;
    index.push_back(e);
    amount.push_back(value);
    return 0;
  }

  double count_ = 1.0;
  int digits_ = 0;  // digits read since the last element or bracket
  int place_ = 0;   // digits read since the decimal point (or the start of the number)
  bool point_ = false;
  std::string letters_;
  bool just_opened_ = false, just_closed_ = false;
  std::vector<double> levels_;  // multipliers of the open brackets
};

}  // namespace

void CHFORM(std::string& formula, std::vector<std::string>& symbols, std::vector<double>& counts, int& n) {
  n = 0;
  symbols.clear();
  counts.clear();
  formula = std::string(xtalmath::trim(formula));
  auto too_long = [&] {
    OVXINFOMESSAGE("Formula too long - max. 80 chars");
    formula.resize(FORMULA_LENGTH);
    n = formula_error::TOO_LONG;
  };
  if (formula.size() > static_cast<size_t>(FORMULA_LENGTH)) return too_long();
  // Before the case goes: only the case of the letters tells "NaCl" apart.
  formula = xtalmath::upper(blanks_between_elements(formula));

  for (;;) {
    bool replaced = false;
    for (const auto& [abbreviation, group] : groups) {
      const size_t at = formula.find(abbreviation);
      if (at == std::string::npos) continue;
      formula = formula.substr(0, at) + std::string(group) + formula.substr(at + abbreviation.size());
      replaced = true;
      break;
    }
    if (!replaced) break;
    if (formula.size() > static_cast<size_t>(FORMULA_LENGTH)) return too_long();
  }

  // Blanks go where they stand before a number or another blank; the others separate symbols
  // (C6 H5 Cl) or a bracket from what precedes it (Ca (O H)2).
  std::string text;
  for (size_t i = 0; i < formula.size(); ++i) {
    const char next = i + 1 < formula.size() ? formula[i + 1] : ' ';
    if (formula[i] == ' ' && (is_digit(next) || next == '.' || next == ' ')) continue;
    text += formula[i];
  }

  Reader reader;
  if (int rc = reader.read(text)) {
    n = rc;
    return;
  }

  // Hill order: carbon, hydrogen, then the table's order.
  std::vector<size_t> order(reader.index.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const int carbon = element_index("C "), hydrogen = element_index("H ");
  auto rank = [&](size_t k) {
    const int e = reader.index[k];
    return e == carbon ? -2 : e == hydrogen ? -1 : e;
  };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
  for (size_t k : order) {
    std::string s(elements[static_cast<size_t>(reader.index[k])]);
    if (s[1] == ' ')
      s.resize(1);
    else
      s[1] = static_cast<char>(s[1] - 'A' + 'a');
    symbols.push_back(s);
    counts.push_back(reader.amount[k]);
  }
  n = static_cast<int>(symbols.size());
}

std::string cif_formula_text(std::vector<std::pair<std::string, double>> elements) {
  for (auto& [symbol, count] : elements) {
    symbol = xtalmath::lower(xtalmath::trim(symbol));
    if (!symbol.empty()) symbol[0] = xtalmath::to_upper(symbol[0]);
  }
  std::erase_if(elements, [](const auto& e) { return e.first.empty() || !(e.second > 0); });
  const bool carbon = std::any_of(elements.begin(), elements.end(), [](const auto& e) { return e.first == "C"; });
  const auto rank = [carbon](const std::string& e) { return !carbon ? 2 : e == "C" ? 0 : e == "H" ? 1 : 2; };
  std::stable_sort(elements.begin(), elements.end(), [&](const auto& a, const auto& b) {
    return rank(a.first) != rank(b.first) ? rank(a.first) < rank(b.first) : a.first < b.first;
  });
  std::string text;
  for (const auto& [symbol, count] : elements) {
    std::string entry = symbol;
    if (std::fabs(count - std::round(count)) < 1e-6) {
      if (std::lround(count) != 1) entry += std::to_string(std::lround(count));
    } else {
      std::string digits = xtalmath::fixed(count, 4);
      while (digits.back() == '0') digits.pop_back();
      entry += digits;
    }
    if (text.size() + entry.size() + (text.empty() ? 0 : 1) > static_cast<std::size_t>(FORMULA_LENGTH)) break;
    text += (text.empty() ? "" : " ") + entry;
  }
  return text;
}

}  // namespace orvex
