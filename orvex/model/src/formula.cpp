// The chemical-formula reader: one reading of a formula for every program of the suite.
#include "orvex/model/formula.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_upper(c) || is_lower(c); }
bool is_number_char(char c) { return is_digit(c) || c == '.'; }

// The symbols a formula may name: the table, then the caller's own (ccdpanel's J and Q), numbered after it.
class Symbols {
 public:
  explicit Symbols(std::span<const std::string_view> extra) : extra_(extra) {}
  // Index of an upper-case symbol, one letter blank-padded; -1 when it names nothing.
  int index(std::string_view padded) const {
    auto it = std::lower_bound(elements.begin(), elements.end(), padded);
    if (it != elements.end() && *it == padded) return static_cast<int>(it - elements.begin());
    for (std::size_t k = 0; k < extra_.size(); ++k)
      if (xtalmath::iequals(xtalmath::trim(padded), extra_[k])) return static_cast<int>(elements.size() + k);
    return -1;
  }
  // The symbol as the reader returns it: "Cl", "C".
  std::string name(int index) const {
    if (index >= static_cast<int>(elements.size()))
      return std::string(extra_[static_cast<std::size_t>(index) - elements.size()]);
    std::string s(elements[static_cast<size_t>(index)]);
    if (s[1] == ' ')
      s.resize(1);
    else
      s[1] = static_cast<char>(s[1] - 'A' + 'a');
    return s;
  }

 private:
  std::span<const std::string_view> extra_;
};

std::string padded_symbol(std::string_view letters) {
  std::string s = xtalmath::upper(letters);
  if (s.size() == 1) s += ' ';
  return s;
}

bool is_group(std::string_view upper_letters) {
  return std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == upper_letters; });
}

std::string_view group_text(std::string_view upper_letters) {
  for (const auto& [abbreviation, group] : groups)
    if (abbreviation == upper_letters) return group;
  return {};
}

// A formula in the notation the reader takes (upper case, blanks between the element fields, a blank
// before an opening bracket), with the word of the typed formula that each character came from.
struct Prepared {
  std::string text;
  std::vector<std::size_t> word;
  void add(std::string_view s, std::size_t w) {
    text += s;
    word.insert(word.end(), s.size(), w);
  }
};

struct Refusal {
  int code = 0;
  std::string part, reason;
};

// The right-to-left reading of a prepared formula. Returns 0 or an error code, with `at` the place in
// the text where the reading stopped.
class Reader {
 public:
  explicit Reader(const Symbols& symbols) : symbols_(symbols) {}

  int read(std::string_view text) {
    for (size_t k = text.size(); k-- > 0;) {
      const char c = text[k];
      at = k;
      int rc = 0;
      if (is_digit(c))
        rc = digit(c - '0');
      else if (c == '.')
        rc = point();
      else if (c == ')')
        rc = close(k);
      else if (c == '(')
        rc = open();
      else if (is_upper(c))
        rc = letter(c, k);
      else if (c == ' ')
        rc = blank();
      else
        rc = formula_error::ILLEGAL_SYMBOL;
      if (rc != 0) return rc;
    }
    if (!levels_.empty()) {
      at = levels_.back().second;
      return formula_error::BRACKETS;
    }
    return end_symbol();  // a number left of everything is dropped with the count
  }

  std::vector<int> index;  // symbol indices, in order of first appearance
  std::vector<double> amount;
  std::size_t at = 0;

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
  int close(std::size_t k) {
    if (!letters_.empty() || just_opened_) return formula_error::SYNTAX;
    if (levels_.size() == 24) return formula_error::BRACKETS;
    levels_.emplace_back(count_, k);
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
  int letter(char c, std::size_t k) {
    if (just_opened_) return formula_error::SYNTAX;
    if (letters_.size() == 2) return formula_error::UNKNOWN_ELEMENT;
    letters_.insert(letters_.begin(), c);
    letters_at_ = k;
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
    at = letters_at_;
    const int e = symbols_.index(padded_symbol(letters_));
    letters_.clear();
    if (e < 0) return formula_error::UNKNOWN_ELEMENT;
    seen.push_back(e);
    double value = count_;
    for (const auto& level : levels_) value *= level.first;
    count_ = 1.0;
    place_ = 0;
    point_ = false;
    auto it = std::find(index.begin(), index.end(), e);
    if (it != index.end()) {
      amount[static_cast<size_t>(it - index.begin())] += value;
      return 0;
    }
    index.push_back(e);
    amount.push_back(value);
    return 0;
  }

 public:
  std::vector<int> seen;  // every field's symbol, from the right

 private:
  const Symbols& symbols_;
  double count_ = 1.0;
  int digits_ = 0;  // digits read since the last element or bracket
  int place_ = 0;   // digits read since the decimal point (or the start of the number)
  bool point_ = false;
  std::string letters_;
  std::size_t letters_at_ = 0;
  bool just_opened_ = false, just_closed_ = false;
  std::vector<std::pair<double, std::size_t>> levels_;  // multipliers of the open brackets, and where each closes
};

// The letters of a word, as runs: whether the word is one element field of the blanked notation.
bool one_field(std::string_view word) {
  int runs = 0;
  std::size_t letters = 0;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (!is_letter(word[k])) continue;
    ++letters;
    if (k == 0 || !is_letter(word[k - 1])) ++runs;
  }
  return runs <= 1 && letters <= 2;
}

std::string letter_run(std::string_view word) {
  std::string run;
  for (const char c : word)
    if (is_letter(c)) run += c;
  return run;
}

bool has_capital(std::string_view word) { return std::any_of(word.begin(), word.end(), is_upper); }

const std::string chemists_rule =
    "without blanks a capital letter begins an element symbol and a small letter continues it, as in NaCl or "
    "C2H6OS";

// One word in the blanked notation, as stored files and the crystal-data sheet have always written it: one
// element field, upper-cased (CO is cobalt there), with its abbreviation expanded.
void add_field(std::string_view word, std::size_t w, Prepared& out) {
  const std::string upper = xtalmath::upper(word);
  const std::string run = letter_run(upper);
  const std::string_view group = group_text(run);
  if (group.empty()) return out.add(upper, w);
  const std::size_t at = upper.find(run);
  out.add(std::string_view(upper).substr(0, at), w);
  out.add(group, w);
  out.add(std::string_view(upper).substr(at + run.size()), w);
}

// One word as chemists write it: a capital letter begins a symbol, small letters continue it. A word without
// capitals ("fe2o3") has no case to tell its symbols apart: each run of letters is one symbol there.
std::optional<Refusal> add_chemists_word(std::string_view word, std::size_t w, const Symbols& symbols, Prepared& out) {
  const bool small_only = !has_capital(word);
  for (std::size_t k = 0; k < word.size();) {
    const char c = word[k];
    if (is_upper(c) || (small_only && is_lower(c))) {
      std::size_t e = k + 1;
      while (e < word.size() && is_lower(word[e])) ++e;
      const std::string_view symbol = word.substr(k, e - k);
      const std::string upper = xtalmath::upper(symbol);
      const bool group = symbol.size() == 2 && is_group(upper);
      if (!group && (symbol.size() > 2 || symbols.index(padded_symbol(upper)) < 0))
        return Refusal{formula_error::UNKNOWN_ELEMENT, std::string(word),
                       "\"" + std::string(symbol) + "\" is no element symbol (" +
                           (small_only ? "without capitals each run of letters is one symbol" : chemists_rule) + ")"};
      out.add(" ", w);
      if (group)
        out.add(group_text(upper), w);
      else
        out.add(upper, w);
      k = e;
    } else if (is_lower(c)) {
      return Refusal{formula_error::UNKNOWN_ELEMENT, std::string(word),
                     "the small letter \"" + std::string(1, c) + "\" begins no element symbol (" + chemists_rule + ")"};
    } else if (c == '(') {
      out.add(" (", w);
      ++k;
    } else if (is_number_char(c) && k == 0) {
      return Refusal{formula_error::SYNTAX, std::string(word),
                     "a number before an element counts nothing there; a hydrate is written C12H22O11 . 0.5 H2O"};
    } else {
      out.add(std::string_view(&word[k], 1), w);
      ++k;
    }
  }
  return std::nullopt;
}

// A part of a formula: the whole of it, or one side of a hydrate's dot.
struct Part {
  std::string text;
  double multiplier = 1.0;
  std::string multiplier_text;  // as typed
};

// The hydrate notation: "C12H22O11 . 0.5 H2O", "CoCl2*6H2O", "CoCl2·6H2O" (a middle dot in UTF-8 or Latin-1). A
// point is a hydrate's dot only where it stands alone between blanks; elsewhere it is a decimal point.
std::vector<std::string> hydrate_parts(std::string_view text) {
  std::string marked;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\xC2' && k + 1 < text.size() && text[k + 1] == '\xB7') {
      marked += '*';
      ++k;
    } else if (c == '\xB7') {
      marked += '*';
    } else if (c == '.' && (k == 0 || text[k - 1] == ' ') && (k + 1 == text.size() || text[k + 1] == ' ')) {
      marked += '*';
    } else {
      marked += c;
    }
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = marked.find('*', start);
    parts.emplace_back(xtalmath::trim(std::string_view(marked).substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// A number standing first in a part counts the whole part ("6H2O", "0.5 H2O", "2 (C H4)").
std::optional<Refusal> take_multiplier(Part& part) {
  std::size_t e = 0;
  while (e < part.text.size() && is_number_char(part.text[e])) ++e;
  if (e == 0) return std::nullopt;
  std::size_t next = e;
  while (next < part.text.size() && part.text[next] == ' ') ++next;
  if (next == part.text.size() || !(is_letter(part.text[next]) || part.text[next] == '(')) return std::nullopt;
  const std::string number = part.text.substr(0, e);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || std::count(number.begin(), number.end(), '.') > 1 || !(value > 0))
    return Refusal{formula_error::CONVERSION, number, "\"" + number + "\" is no number of formula units"};
  part.multiplier = value;
  part.multiplier_text = number;
  part.text.erase(0, next);
  return std::nullopt;
}

std::string fault_words(int code, const std::string& part) {
  const std::string quoted = "\"" + part + "\"";
  switch (code) {
  case formula_error::SYNTAX: return "the part " + quoted + " is not written as a formula is written";
  case formula_error::ILLEGAL_SYMBOL:
    return "the part " + quoted +
           " holds a character that has no place in a formula (charges and commas are no part of it)";
  case formula_error::UNKNOWN_ELEMENT: return "the part " + quoted + " names no element";
  case formula_error::BRACKETS: return "a bracket of the part " + quoted + " is not matched";
  case formula_error::CONVERSION: return "the number of the part " + quoted + " does not read";
  case formula_error::TOO_MANY_ELEMENTS:
    return "the formula names more than " + std::to_string(FORMULA_MAX_ELEMENTS) + " different elements";
  default: return {};
  }
}

}  // namespace

std::string FormulaReading::fault() const {
  if (n >= 0) return {};
  return reason.empty() ? fault_words(n, part) : "the part \"" + part + "\" cannot be read: " + reason;
}

FormulaReading read_formula(std::string_view formula, std::span<const std::string_view> extra_symbols) {
  FormulaReading r;
  const Symbols symbols(extra_symbols);
  const std::string typed(xtalmath::trim(formula));
  r.text = xtalmath::upper(typed);
  if (typed.empty()) return r;
  const auto refuse = [&r](const Refusal& why) {
    r.n = why.code;
    r.part = why.part;
    r.reason = why.reason;
    r.symbols.clear();
    r.counts.clear();
    r.written.clear();
    return r;
  };
  // A formula of one word is written as chemists write it; the blanked notation of stored files has a blank
  // between the element fields.
  const bool blanked = typed.find(' ') != std::string::npos;
  std::vector<int> index;
  std::vector<double> amount;
  std::string prepared_all;
  const std::vector<std::string> texts = hydrate_parts(typed);
  for (std::size_t p = 0; p < texts.size(); ++p) {
    Part part{texts[p], 1.0, {}};
    if (part.text.empty())
      return refuse({formula_error::SYNTAX, typed, "a hydrate's dot needs a formula on both sides"});
    if (auto why = take_multiplier(part)) return refuse(*why);
    // The words of the part, each read in the notation it is written in.
    std::vector<std::string> words;
    for (std::size_t k = 0; k < part.text.size();) {
      if (part.text[k] == ' ') {
        ++k;
        continue;
      }
      const std::size_t e = std::min(part.text.find(' ', k), part.text.size());
      words.push_back(part.text.substr(k, e - k));
      k = e;
    }
    Prepared prepared;
    for (std::size_t w = 0; w < words.size(); ++w) {
      const std::string& word = words[w];
      if (w > 0) prepared.add(" ", w);
      const std::string run = xtalmath::upper(letter_run(word));
      const bool field = one_field(word) && (blanked || !has_capital(word)) &&
                         (run.empty() || is_group(run) || symbols.index(padded_symbol(run)) >= 0);
      if (field)
        add_field(word, w, prepared);
      else if (auto why = add_chemists_word(word, w, symbols, prepared))
        return refuse(*why);
    }
    // Blanks go where they stand before a number or another blank, and at the ends; the others separate
    // symbols (C6 H5 Cl) or a bracket from what precedes it (Ca (O H)2).
    Prepared text;
    for (std::size_t i = 0; i < prepared.text.size(); ++i) {
      const char next = i + 1 < prepared.text.size() ? prepared.text[i + 1] : ' ';
      // "C 6" is C6, but "H 6 2" is no count: one number is not made of two.
      if (prepared.text[i] == ' ' && is_number_char(next) && !text.text.empty() && is_number_char(text.text.back()))
        return refuse({formula_error::SYNTAX, words[prepared.word[i + 1]],
                       "two numbers stand one after the other, with nothing between them to count"});
      if (prepared.text[i] == ' ' && (is_number_char(next) || next == ' ' || text.text.empty())) continue;
      text.text += prepared.text[i];
      text.word.push_back(prepared.word[i]);
    }
    Reader reader(symbols);
    if (const int rc = reader.read(text.text)) {
      const std::size_t w = text.word.empty() ? 0 : text.word[std::min(reader.at, text.word.size() - 1)];
      return refuse({rc, w < words.size() ? words[w] : part.text, {}});
    }
    for (auto it = reader.seen.rbegin(); it != reader.seen.rend(); ++it) r.written.push_back(symbols.name(*it));
    for (std::size_t k = 0; k < reader.index.size(); ++k) {
      const double value = reader.amount[k] * part.multiplier;
      auto it = std::find(index.begin(), index.end(), reader.index[k]);
      if (it != index.end()) {
        amount[static_cast<size_t>(it - index.begin())] += value;
        continue;
      }
      if (index.size() == FORMULA_MAX_ELEMENTS)
        return refuse({formula_error::TOO_MANY_ELEMENTS, symbols.name(reader.index[k]), {}});
      index.push_back(reader.index[k]);
      amount.push_back(value);
    }
    if (!prepared_all.empty()) prepared_all += " . ";
    if (!part.multiplier_text.empty()) prepared_all += part.multiplier_text + " ";
    prepared_all += text.text;
  }
  r.text = prepared_all;

  // Hill order: carbon, hydrogen, then the table's order.
  std::vector<size_t> order(index.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const int carbon = symbols.index("C "), hydrogen = symbols.index("H ");
  auto rank = [&](size_t k) {
    const int e = index[k];
    return e == carbon ? -2 : e == hydrogen ? -1 : e;
  };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
  for (size_t k : order) {
    r.symbols.push_back(symbols.name(index[k]));
    r.counts.push_back(amount[k]);
  }
  r.n = static_cast<int>(r.symbols.size());
  return r;
}

void CHFORM(std::string& formula, std::vector<std::string>& symbols, std::vector<double>& counts, int& n) {
  FormulaReading r = read_formula(formula);
  formula = std::move(r.text);
  symbols = std::move(r.symbols);
  counts = std::move(r.counts);
  n = r.n;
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
    text += (text.empty() ? "" : " ") + entry;
  }
  return text;
}

}  // namespace orvex
