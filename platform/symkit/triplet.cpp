// symkit: operators as text, both ways.
#include "symkit/triplet.hpp"

#include <cctype>
#include <cmath>
#include <numeric>

namespace symkit {

namespace {

// Converts operators to text and back. The SHELX form builds each row from a reduced fraction
// followed by signed letter terms, so 16 of 24 becomes 2/3, and a whole number gets no
// denominator. The reader normalises the text, then walks it once with a single position shared by
// its number reader and its row loop, adding each term to a matrix coefficient or a translation.
void append_fraction(std::string& s, int t) {
  int g = std::gcd(t, DEN);
  s += std::to_string(t / g);
  if (DEN / g != 1) {
    s += '/';
    s += std::to_string(DEN / g);
  }
}

// The plus is left out only at the start of a row, and a magnitude of one is not written: -1 and Z
// after "1/2" give "1/2-Z". Callers skip zero coefficients, which would otherwise print as 0X.
void append_term(std::string& s, int coefficient, char letter) {
  if (coefficient < 0)
    s += '-';
  else if (!s.empty())
    s += '+';
  if (std::abs(coefficient) != 1) s += std::to_string(std::abs(coefficient));
  s += letter;
}

}  // namespace

std::string triplet(const xtalmath::SymOp& op) { return op.triplet(); }

std::string shelx_triplet(const xtalmath::SymOp& op) {
  std::string out;
  for (int i = 0; i < 3; ++i) {
    std::string row;
    if (op.tran[i] != 0) {
      // The sign goes in here because append_fraction is given the magnitude.
      if (op.tran[i] < 0) row += '-';
      append_fraction(row, std::abs(op.tran[i]));
    }
    for (int j = 0; j < 3; ++j)
      if (op.rot[i][j] != 0) append_term(row, op.rot[i][j], "XYZ"[j]);
    if (row.empty()) row = "0";
    if (i > 0) out += ',';
    out += row;
  }
  return out;
}

bool parse_triplet(std::string_view text, xtalmath::RealSymOp& op, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::string(text);
    return false;
  };
  // Blanks go before parsing, so "x y" becomes XY and fails for want of a sign.
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t') s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!s.empty() && s.back() == ';') s.pop_back();
  // Terms are summed into this local from zero, so a repeated letter adds up: x+x gives 2.
  xtalmath::RealSymOp result({}, {});
  size_t p = 0;
  auto read_number = [&](double& value) {
    size_t start = p;
    bool point = false;
    while (p < s.size() && (std::isdigit(static_cast<unsigned char>(s[p])) || (s[p] == '.' && !point))) {
      point = point || s[p] == '.';
      ++p;
    }
    // A lone point has no digits, and std::stod would throw on it.
    if (p == start || (p - start == 1 && point)) return false;
    value = std::stod(s.substr(start, p - start));
    return true;
  };
  for (int row = 0; row < 3; ++row) {
    bool any = false;
    while (p < s.size() && s[p] != ',') {
      double sign = 1;
      if (s[p] == '+' || s[p] == '-') {
        sign = s[p] == '-' ? -1 : 1;
        ++p;
      } else if (any) {
        return fail("missing sign between terms");
      }
      if (p >= s.size() || s[p] == ',') return fail("a sign without a term");
      double value = 1;
      bool number = false;
      if (std::isdigit(static_cast<unsigned char>(s[p])) || s[p] == '.') {
        if (!read_number(value)) return fail("bad number");
        number = true;
        if (p < s.size() && s[p] == '/') {
          ++p;
          double den = 0;
          if (!read_number(den) || den == 0) return fail("bad fraction");
          value /= den;
        }
        if (p < s.size() && s[p] == '*') ++p;
      }
      // A letter makes the number before it a coefficient, so 1/2x puts 0.5 in the matrix; without
      // a letter the number joins the translation.
      if (p < s.size() && (s[p] == 'X' || s[p] == 'Y' || s[p] == 'Z')) {
        result.r(row, s[p] - 'X') += sign * value;
        ++p;
      } else if (number) {
        result.tran[static_cast<std::size_t>(row)] += sign * value;
      } else {
        return fail(p < s.size() ? std::string("unexpected character '") + s[p] + "'" : "unexpected end");
      }
      any = true;
    }
    if (!any) return fail("empty row");
    if (row < 2) {
      if (p >= s.size()) return fail("fewer than three rows");
      ++p;  // the comma
    }
  }
  // The third row ends at a comma or at the end of the text, so anything left starts a fourth row.
  if (p != s.size()) return fail("more than three rows");
  // Assigned only once the whole text has been accepted, so a failure leaves op unchanged.
  op = result;
  return true;
}

}  // namespace symkit
