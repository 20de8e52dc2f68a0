/*
 * Fills the record's cell and orientation from an instrument file, either a CIF or one with RMAT
 * and TMAT blocks. The CIF path takes cell and UB as separate items and accepts them only when the
 * cell derived from UB agrees with the one stated. The RMAT path has no stated cell, so it forms
 * UB from the two matrices and derives the cell from it. Both write into the record as they go, so
 * a failed load can leave part of it changed.
 */
#include "ccdpanel/cell_loaders.hpp"

#include <cmath>
#include <fstream>
#include <optional>

#include "ccdpanel/cell_math.hpp"
#include "text_helpers.hpp"
#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;

namespace {

constexpr int cif_line_limit = 150;
constexpr double agreement = 0.001;

// Sums the deviations of lengths and angles alike, so the tolerance applies to the total: six
// parameters each off by 0.0002 give 0.0012 and count as disagreement.
double difference(const xtalmath::UnitCell& a, const xtalmath::UnitCell& b) {
  double d = 0;
  const auto& va = a.parameters();
  const auto& vb = b.parameters();
  for (std::size_t i = 0; i < va.size(); ++i) d += std::abs(va[i] - vb[i]);
  return d;
}

// Leaves the cell and UB alone, because the CIF path keeps the cell the file states.
void store(CcdPanelSettings& s, const Orientation& o) {
  s.b = o.reciprocal.b;
  s.reciprocal = o.reciprocal.cell;
}

}  // namespace

CifLoad load_cell_from_cif(const fs::path& file, CcdPanelSettings& s) {
  const auto text = file_text(file);
  if (!text) return CifLoad::unreadable;
  static const char* const cell_items[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                            "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::array<std::optional<double>, 6> cell;
  std::array<std::optional<double>, 9> ub;
  fortio::TextLines lines(*text);
  std::string_view raw;
  int counted = 0;
  const auto all_found = [&] {
    for (const auto& v : cell)
      if (!v) return false;
    for (const auto& v : ub)
      if (!v) return false;
    return true;
  };
  while (!all_found() && lines.next(raw)) {
    const std::string_view trimmed = xtalmath::trim_left(raw.substr(0, 80));
    // Blank lines do not count towards the limit, and passing them over here keeps front() below
    // off an empty view. Comment lines do count.
    if (xtalmath::trim(trimmed).empty()) continue;
    if (++counted > cif_line_limit) break;
    if (trimmed.front() == '#') continue;
    const std::string line = xtalmath::lower(trimmed);
    bool matched = false;
    for (std::size_t i = 0; i < 6 && !matched; ++i) {
      const std::string_view item = cell_items[i];
      if (line.starts_with(item)) {
        matched = true;
        if (const auto v = number_in(std::string_view(line).substr(item.size()))) cell[i] = *v;
      }
    }
    for (int i = 1; i <= 3 && !matched; ++i)
      for (int j = 1; j <= 3 && !matched; ++j) {
        const std::string item = "_diffrn_orient_matrix_ub_" + std::to_string(i) + std::to_string(j);
        // Unlike the cell items, a matrix item may stand anywhere in the line. Element (1, 2) goes
        // to index (2 - 1) * 3 + 1 - 1 = 3.
        const std::size_t at_item = line.find(item);
        if (at_item == std::string::npos) continue;
        matched = true;
        if (const auto v = number_in(std::string_view(line).substr(at_item + item.size())))
          ub[static_cast<std::size_t>((j - 1) * 3 + i - 1)] = *v;
      }
  }
  // What the file gives replaces the record's number, even when the rest is missing.
  std::array<double, 6> p = s.cell.parameters();
  for (std::size_t i = 0; i < 6; ++i)
    if (cell[i]) p[i] = *cell[i];
  s.cell = xtalmath::UnitCell(p);
  if (!all_found()) return CifLoad::data_missing;

  Mat3 m{};
  for (std::size_t i = 0; i < 9; ++i) m[i] = *ub[i];
  s.ub = m;
  Orientation o = ccdpanel::cell_from_ub(m);
  store(s, o);
  if (difference(o.cell, s.cell) > agreement) {
    // Some instrument files hold the matrix transposed.
    o = ccdpanel::cell_from_ub(transpose(m));
    store(s, o);
    if (difference(o.cell, s.cell) > agreement) return CifLoad::disagree;
    s.ub = transpose(m);
  }
  // U is not derived here, so one from an earlier load must not stay beside the new UB.
  s.u = Mat3{};
  return CifLoad::loaded;
}

RmatLoad load_cell_from_rmat(const fs::path& file, CcdPanelSettings& s) {
  // A block the file lacks stays the identity; without TMAT, UB is RMAT itself.
  Mat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Mat3 t = r;
  s.u = Mat3{};
  const auto text = file_text(file);
  if (!text) return RmatLoad::unreadable;
  fortio::TextLines lines(*text);
  std::string_view line;
  try {
    while (lines.next(line)) {
      Mat3* target = line.starts_with("RMAT") ? &r : line.starts_with("TMAT") ? &t : nullptr;
      if (!target) continue;
      for (int i = 1; i <= 3; ++i) {
        double x = 0, y = 0, z = 0;
        // Rows already read stay in the matrix, and the rows after them keep their earlier values.
        if (!fortio::read_list(lines, x, y, z)) throw fortio::Error("RMAT file ended inside a matrix");
        el(*target, i, 1) = x;
        el(*target, i, 2) = y;
        el(*target, i, 3) = z;
      }
    }
  } catch (const fortio::Error&) {
    // A read error ends the reading; what was read stands.
  }
  const auto t_inverse = inverse(t);
  if (!t_inverse) return RmatLoad::singular;
  const Mat3 ub = multiply(r, *t_inverse);
  const Orientation o = ccdpanel::cell_from_ub(ub);
  store(s, o);
  // From UB = U * B; U stays zero when B has no inverse.
  if (const auto b_inverse = inverse(o.reciprocal.b)) s.u = multiply(ub, *b_inverse);
  // Four decimals, so 10.12346 becomes 10.1235; B and the reciprocal cell keep full precision.
  const auto rounded = [](double v) { return std::round(v * 1.0e4) / 1.0e4; };
  s.cell = xtalmath::UnitCell(rounded(o.cell.a()), rounded(o.cell.b()), rounded(o.cell.c()), rounded(o.cell.alpha()),
                              rounded(o.cell.beta()), rounded(o.cell.gamma()));
  return RmatLoad::loaded;
}

}  // namespace ccdpanel
