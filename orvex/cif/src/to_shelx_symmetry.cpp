// Operator texts of CIFs into matrices, the lattice type and the SYMM cards of the CIF conversion.
#include "orvex/cif/to_shelx_symmetry.hpp"

#include <cmath>
#include <cstdlib>

#include "orvex/core/messages.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "symkit/group.hpp"
#include "xtalmath/text.hpp"

namespace orvex::cif_import {

namespace {

constexpr double element_tolerance = 1.0e-6;

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The pending digits of a term as a value: numerator / digits when a "/" came before them.
double close_number(const std::string& digits, bool have_numerator, double numerator) {
  const double value = digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr);
  if (!have_numerator) return value;
  return value == 0.0 ? 0.0 : numerator / value;
}

// Translations are compared more loosely than rotations: CIFs also write them as decimals (0.33333), and
// the centring vectors, multiples of 1/24, are far apart from each other.
constexpr double translation_tolerance = 1.0e-3;

bool whole(double x) { return std::fabs(x - std::round(x)) < translation_tolerance; }

// t is zero or a centring vector of the lattice, modulo whole cell translations.
bool lattice_vector(const std::array<double, 3>& t, int lattice) {
  for (const auto& c : symkit::centring_of(lattice < 1 || lattice > 7 ? 1 : lattice)) {
    bool all = true;
    for (int k = 0; k < 3; ++k) all = all && whole(t[k] - static_cast<double>(c[k]) / symkit::DEN);
    if (all) return true;
  }
  return false;
}

bool same_rotation(const xtalmath::RealSymOp& a, const xtalmath::RealSymOp& b, double sign) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(a.r(i, j) - sign * b.r(i, j)) > element_tolerance) return false;
  return true;
}

const xtalmath::RealSymOp kInversion{{-1, 0, 0, 0, -1, 0, 0, 0, -1}, {}};

}  // namespace

RowParse CDIN(std::string_view text, std::size_t& pos) {
  RowParse r;
  double sign = 1.0;
  std::string digits;
  bool have_numerator = false;
  double numerator = 0.0;
  auto close_translation = [&] {
    if (digits.empty() && !have_numerator) return;
    // Constant terms add up: "x+1/4+1/4" is x+1/2.
    r.row[3] += sign * close_number(digits, have_numerator, numerator);
    digits.clear();
    have_numerator = false;
  };
  while (true) {
    const bool at_end = pos >= text.size();
    const char c = at_end ? ';' : xtalmath::to_upper(text[pos]);
    ++pos;
    if (c == ' ' || c == '\t') continue;
    if (!at_end) r.empty = false;
    if (c == '+' || c == '-') {
      close_translation();
      sign = c == '-' ? -1.0 : 1.0;
      continue;
    }
    if (c == 'X' || c == 'Y' || c == 'Z') {
      const double coefficient =
          (digits.empty() && !have_numerator) ? sign : sign * close_number(digits, have_numerator, numerator);
      r.row[static_cast<std::size_t>(c - 'X')] = coefficient;
      digits.clear();
      have_numerator = false;
      sign = 1.0;
      continue;
    }
    if (c == '/') {
      numerator = digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr);
      have_numerator = true;
      digits.clear();
      continue;
    }
    if (is_number_char(c)) {
      digits.push_back(c);
      continue;
    }
    if (c != ',' && c != ';') OVXINFOMESSAGE(std::string("Wrong equivalent position delimiter: ") + c);
    r.ended_with_semicolon = c == ';';
    close_translation();
    return r;
  }
}

int READEP(std::string_view text, CifSymopStore& store) {
  const std::string upper = xtalmath::upper(text);
  std::size_t pos = 0;
  while (pos < upper.size()) {
    xtalmath::RealSymOp::Rows rows{};
    for (std::size_t row = 0; row < 3; ++row) {
      const RowParse r = CDIN(upper, pos);
      if (r.empty && row == 0) return 0;  // nothing more in the text
      // Rows 1 and 2 end with ",", row 3 with ";" or the end of the text.
      if (r.empty || r.ended_with_semicolon != (row == 2)) {
        OVXINFOMESSAGE("Equivalent position sequence is incorrect");
        return 1;
      }
      rows[row] = r.row;
    }
    const xtalmath::RealSymOp op = xtalmath::RealSymOp::from_rows(rows);
    const bool identity = same_rotation(op, xtalmath::RealSymOp{}, 1.0) && std::fabs(op.tran[0]) < element_tolerance &&
                          std::fabs(op.tran[1]) < element_tolerance && std::fabs(op.tran[2]) < element_tolerance;
    if (identity) continue;
    if (store.operators.size() >= max_symops) {
      OVXINFOMESSAGE("Too many symmetry operators");
      return 1;
    }
    store.operators.push_back(op);
  }
  return 0;
}

int GETLTYPE(std::string_view symbol, const xtalmath::UnitCell& unit_cell, const CifSymopStore& store) {
  std::string copy = xtalmath::upper(xtalmath::trim(xtalmath::padded(symbol, 32)));
  if (!copy.empty() && copy[0] == '-') copy = std::string(xtalmath::trim_left(std::string_view(copy).substr(1)));
  int lattice = 0;
  if (!copy.empty()) {
    const auto at = std::string_view("PIRFABC").find(copy[0]);
    if (at != std::string_view::npos) lattice = static_cast<int>(at) + 1;
  }
  if (lattice == 0) {
    OVXINFOMESSAGE(xtalmath::padded("Error in space group symbol: " + xtalmath::padded(copy, 32), 61));
    return 0;
  }
  if (lattice == 3) {
    const std::array<double, 6>& cell = unit_cell.parameters();
    const double la = std::fabs(cell[0] - cell[1]), lb = std::fabs(cell[0] - cell[2]),
                 lc = std::fabs(cell[1] - cell[2]);
    const double aa = std::fabs(cell[3] - cell[4]), ab = std::fabs(cell[3] - cell[5]),
                 ac = std::fabs(cell[4] - cell[5]);
    if (la <= 0.01 && lb <= 0.01 && lc <= 0.01 && aa <= 0.1 && ab <= 0.1 && ac <= 0.1) lattice = 1;
  }
  // Only an inversion centre at the origin itself (or one a centring vector away) makes LATT positive:
  // -x+1/2,-y+1/2,-z+1/2 of an origin-choice-1 setting does not.
  for (const xtalmath::RealSymOp& op : store.operators)
    if (same_rotation(op, kInversion, 1.0) && lattice_vector(op.tran, lattice)) return lattice;
  return -lattice;
}

double SPACEGROUPMULT(const std::array<double, 3>& xyz, const CifSymopStore& store) {
  double count = 0.0;
  for (const xtalmath::RealSymOp& op : store.operators) {
    bool fixed = true;
    for (int i = 0; i < 3 && fixed; ++i) {
      const double moved =
          op.r(i, 0) * xyz[0] + op.r(i, 1) * xyz[1] + op.r(i, 2) * xyz[2] + op.tran[static_cast<std::size_t>(i)];
      // Compared modulo 1, so that 0.9999 and 0.0001 count as the same coordinate.
      const double d = moved - xyz[static_cast<std::size_t>(i)];
      fixed = std::fabs(d - std::round(d)) <= 0.001;
    }
    if (fixed) count += 1.0;
  }
  return count;
}

std::vector<std::string> CIF_SYMOUT(int latt, const CifSymopStore& store) {
  const int lattice = std::abs(latt);
  const auto& ops = store.operators;
  std::vector<bool> marked(ops.size(), true);
  for (std::size_t j = 1; j < ops.size(); ++j) {
    for (std::size_t i = 0; i < j && marked[j]; ++i) {
      const xtalmath::Vec3& a = ops[i].tran;
      const xtalmath::Vec3& b = ops[j].tran;
      // Implied by operator i and a centring vector: the same rotation, translations a centring apart.
      if (same_rotation(ops[j], ops[i], 1.0) && lattice_vector({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, lattice))
        marked[j] = false;
      // Implied by operator i and the inversion at the origin, when the group has it.
      else if (latt > 0 && same_rotation(ops[j], ops[i], -1.0) &&
               lattice_vector({b[0] + a[0], b[1] + a[1], b[2] + a[2]}, lattice))
        marked[j] = false;
    }
  }
  std::vector<std::string> cards;
  for (std::size_t j = 1; j < ops.size(); ++j) {
    if (!marked[j]) continue;
    std::string text;
    for (int i = 0; i < 3; ++i) {
      double t = ops[j].tran[static_cast<std::size_t>(i)];
      if (i > 0) text += ',';
      text += std::string(xtalmath::trim(scout_row(ops[j].r(i, 0), ops[j].r(i, 1), ops[j].r(i, 2), t)));
    }
    cards.push_back("SYMM    " + text);
  }
  return cards;
}

}  // namespace orvex::cif_import
