// Model > TRANSFORM: cell, model, symmetry cards, orientation matrix and reflections in new axes.
#include "orvex/symmetry/transform.hpp"

#include "project_text_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>

#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "fortio/zero.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "symkit/triplet.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/symop.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/transform.hpp"

namespace orvex {

namespace {

using fortio::A;
using fortio::F;
using fortio::I;
using fortio::lit;
using fortio::Record;
using xtalmath::el;
using xtalmath::Mat3;
using xtalmath::Vec3;

Mat3 transpose(const Mat3& m) {
  Mat3 t{};
  xtalmath::LIB1_MT(m, t);
  return t;
}

Mat3 diagonal(const Vec3& d) { return {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}; }

std::string record_of(const std::function<void(Record&)>& fill) {
  std::string line;
  Record r(line);
  fill(r);
  return line;
}

std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t s = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > s) fields.emplace_back(line.substr(s, i - s));
  }
  return fields;
}

std::optional<double> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool is_integer(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::string key_of(std::string_view line) {
  return xtalmath::upper(xtalmath::padded(line.substr(0, std::min<std::size_t>(4, line.size())), 4));
}

// The cell block of the listing: cell, its su, and the reciprocal cell.
void cell_block(std::vector<std::string>& out, std::string_view heading, const xtalmath::UnitCell& cell,
                const xtalmath::Cell& su) {
  out.emplace_back();
  out.push_back(record_of([&](Record& r) {
    r << lit(heading) << F(9, 4) << cell.a() << cell.b() << cell.c() << F(9, 3) << cell.alpha() << cell.beta()
      << cell.gamma();
  }));
  out.push_back(record_of([&](Record& r) {
    r << lit(std::string(19, ' ')) << F(9, 4) << su[0] << su[1] << su[2] << F(9, 3) << su[3] << su[4] << su[5];
  }));
  out.push_back(record_of([&](Record& r) {
    const Vec3& rl = cell.reciprocal_lengths();
    const Vec3& rc = cell.reciprocal_cosines();
    r << lit("              RCELL") << F(9, 5) << rl[0] << rl[1] << rl[2] << F(9, 4) << fortio::signless_zero(rc[0], 4)
      << fortio::signless_zero(rc[1], 4) << fortio::signless_zero(rc[2], 4);
  }));
}

void matrix_block(std::vector<std::string>& out, std::string_view title, const Mat3& m) {
  out.emplace_back();
  out.emplace_back(title);
  for (int i = 1; i <= 3; ++i)
    out.push_back(record_of([&](Record& r) { r << F(8, 4) << el(m, i, 1) << el(m, i, 2) << el(m, i, 3); }));
}

// The atom cards of an instruction file, found by syntax and matched to the model by label.
class AtomMatcher {
 public:
  explicit AtomMatcher(const StructureModel& model)
      : model_(model), used_(static_cast<std::size_t>(model.atom_count)) {}

  // The model atom (0-based) for a card's label: the first unused one of that label after the last
  // match, else the first unused one of that label at all; -1 when there is none.
  int match(std::string_view label) {
    const std::string wanted = xtalmath::upper(label);
    const int n = model_.atom_count;
    for (int pass = 0; pass < 2; ++pass)
      for (int i = pass == 0 ? last_ + 1 : 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!used_[k] && xtalmath::upper(model_.labels[k]) == wanted) {
          used_[k] = true;
          last_ = i;
          return i;
        }
      }
    return -1;
  }

 private:
  const StructureModel& model_;
  std::vector<bool> used_;
  int last_ = -1;
};

// An atom card: label, scattering-type number, x, y, z and optional numbers, nothing else.
bool is_atom_card(const std::vector<std::string>& fields) {
  if (fields.size() < 5 || !is_integer(fields[1])) return false;
  for (std::size_t k = 2; k < fields.size(); ++k)
    if (!number(fields[k])) return false;
  const char c = fields[0][0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

namespace {

// A number for a message, in as few characters as its size needs.
std::string shown_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

}  // namespace

bool is_whole_index(double value) noexcept {
  return fortio::whole_number(value).has_value() && std::abs(value - std::round(value)) <= 0.01;
}

std::string origin_shift_fault(const Vec3& shift) {
  for (std::size_t k = 0; k < 3; ++k) {
    const char axis = static_cast<char>('x' + k);
    if (!std::isfinite(shift[k]))
      return std::string("The origin shift in ") + axis + " is no number: nothing transformed.";
    if (std::abs(shift[k]) > LARGEST_ORIGIN_SHIFT)
      return std::string("The origin shift in ") + axis + " of " + shown_number(shift[k]) +
             " cells moves the structure away from the cell it describes (a shift is taken within " +
             shown_number(LARGEST_ORIGIN_SHIFT) + " cells): nothing transformed.";
  }
  return {};
}

std::vector<Mat3> model_rotations(const StructureModel& model) {
  std::vector<Mat3> rotations;
  const int count = std::clamp(model.operator_count, 0, MAX_OPERATORS);
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) rotations.push_back(model.operators[k].rot);
  if (rotations.empty()) rotations.push_back(Mat3::identity());
  return rotations;
}

std::optional<TransformMatrices> transform_matrices(const Mat3& m, const xtalmath::UnitCell& cell,
                                                    const xtalmath::Cell& su, std::string& error,
                                                    std::span<const Mat3> rotations) {
  const bool finite = std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
  double largest = 0;
  for (double v : m) largest = std::max(largest, std::abs(v));
  if (!finite || largest > LARGEST_MATRIX_ELEMENT) {
    error = std::string("The transformation matrix has an element ") +
            (finite ? "of " + shown_number(largest) + "," : "that is not a number,") +
            " and no change of axes has one larger than 20 in size: nothing transformed.";
    return std::nullopt;
  }
  const double det = xtalmath::DET(m);
  if (!(std::abs(det) >= SINGULAR_DETERMINANT)) {
    error = "The transformation matrix is singular (determinant " +
            record_of([&](Record& r) { r << F(10, 6) << det; }) + "): nothing transformed.";
    return std::nullopt;
  }
  if (std::abs(det) < SMALLEST_DETERMINANT || std::abs(det) > LARGEST_DETERMINANT) {
    error = "The transformation matrix has the determinant " + shown_number(det) +
            ": the new cell would have that many times the volume of the old one, and no change of axes goes "
            "beyond 0.01 to 100 times: nothing transformed.";
    return std::nullopt;
  }
  if (!cell.is_valid()) {
    error = std::string("The cell of the model cannot be transformed: ") + cell.fault() + ".";
    return std::nullopt;
  }
  TransformMatrices t;
  t.m = m;
  int flag = 0;
  xtalmath::LIB1_AMI3(m, t.m_inverse, flag);
  double largest_inverse = 0;
  for (double v : t.m_inverse) largest_inverse = std::max(largest_inverse, std::abs(v));
  if (!(largest_inverse <= LARGEST_INVERSE_ELEMENT)) {
    error = "The transformation matrix has an inverse with an element of " + shown_number(largest_inverse) +
            ", and no change of axes has one larger than " + shown_number(LARGEST_INVERSE_ELEMENT) +
            " in size: nothing transformed.";
    return std::nullopt;
  }
  t.coordinates = transpose(t.m_inverse);
  t.old_cell = cell;
  t.old_su = su;
  xtalmath::Cell p = cell.parameters(), s = su;
  double v = 0, sv = 0;
  if (rotations.empty())
    xtalmath::CELL_TR(p, s, v, sv, m);
  else
    xtalmath::CELL_TR(p, s, v, sv, m, rotations);
  t.new_cell = xtalmath::UnitCell(p);
  if (!t.new_cell.is_valid() || std::max({p[0], p[1], p[2]}) > LARGEST_CELL_EDGE ||
      std::min({p[0], p[1], p[2]}) <= SHORTEST_CELL_EDGE) {
    error = "The transformed cell with edges " + shown_number(p[0]) + ", " + shown_number(p[1]) + " and " +
            shown_number(p[2]) + " does not fit the CELL card: nothing transformed.";
    return std::nullopt;
  }
  t.new_su = s;
  t.cosines = direction_cosine_matrix(t.coordinates, cell, t.new_cell);
  return t;
}

Mat3 direction_cosine_matrix(const Mat3& coordinates, const xtalmath::UnitCell& old_cell,
                             const xtalmath::UnitCell& new_cell) {
  const Vec3& r = old_cell.reciprocal_lengths();
  const Vec3& rn = new_cell.reciprocal_lengths();
  Mat3 left{}, d{};
  xtalmath::LIB1_MM(diagonal({1.0 / rn[0], 1.0 / rn[1], 1.0 / rn[2]}), coordinates, left);
  xtalmath::LIB1_MM(left, diagonal(r), d);
  return d;
}

std::array<double, 6> transform_adp(const std::array<double, 6>& u, const TransformMatrices& t) {
  const Vec3& r = t.old_cell.reciprocal_lengths();
  const Vec3& rn = t.new_cell.reciprocal_lengths();
  Mat3 us{u[0], u[5], u[4], u[5], u[1], u[3], u[4], u[3], u[2]};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      el(us, i, j) *= r[static_cast<std::size_t>(i - 1)] * r[static_cast<std::size_t>(j - 1)];
  Mat3 left{}, un{};
  xtalmath::LIB1_MM(t.coordinates, us, left);
  xtalmath::LIB1_MM(left, t.m_inverse, un);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      el(un, i, j) /= rn[static_cast<std::size_t>(i - 1)] * rn[static_cast<std::size_t>(j - 1)];
  return {el(un, 1, 1), el(un, 2, 2), el(un, 3, 3), el(un, 2, 3), el(un, 1, 3), el(un, 1, 2)};
}

namespace {

using xtalmath::SymOp;
using Rotation = SymOp::Rot;
using Translation = SymOp::Tran;  // in 24ths, 0 to 23 once wrapped
constexpr int DEN = SymOp::DEN;   // halves, thirds, quarters, sixths and eighths are whole

Translation in_24ths(const Vec3& v) {
  Translation t{};
  for (std::size_t k = 0; k < 3; ++k) t[k] = static_cast<int>(((std::lround(v[k] * DEN) % DEN) + DEN) % DEN);
  return t;
}

bool near_24ths(const Vec3& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::abs(x * DEN - std::round(x * DEN)) < 1e-4; });
}

Translation add(const Translation& a, const Translation& b) {
  return {(a[0] + b[0]) % DEN, (a[1] + b[1]) % DEN, (a[2] + b[2]) % DEN};
}

// The lattice translations that a LATT card names, in 24ths, the origin first.
const std::array<std::vector<Translation>, 7>& standard_centrings() {
  static const std::array<std::vector<Translation>, 7> c{{
      {{0, 0, 0}},
      {{0, 0, 0}, {12, 12, 12}},
      {{0, 0, 0}, {16, 8, 8}, {8, 16, 16}},
      {{0, 0, 0}, {0, 12, 12}, {12, 0, 12}, {12, 12, 0}},
      {{0, 0, 0}, {0, 12, 12}},
      {{0, 0, 0}, {12, 0, 12}},
      {{0, 0, 0}, {12, 12, 0}},
  }};
  return c;
}

// M v, the terms summed in column order.
Vec3 times(const Mat3& a, const Vec3& v) {
  Vec3 out{};
  for (int i = 1; i <= 3; ++i)
    out[static_cast<std::size_t>(i - 1)] = el(a, i, 1) * v[0] + el(a, i, 2) * v[1] + el(a, i, 3) * v[2];
  return out;
}

// A B, each element summed from 0 in the order of k.
Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) el(out, i, j) += el(a, i, k) * el(b, k, j);
  return out;
}

Rotation negated(Rotation r) {
  for (auto& row : r)
    for (int& v : row) v = -v;
  return r;
}

}  // namespace

std::optional<std::vector<std::string>> transformed_symmetry_cards(const StructureModel& model,
                                                                   const TransformMatrices& t, const Vec3& shift,
                                                                   std::string& why) {
  // T and T^-1 = M^T.
  const Mat3& tm = t.coordinates;
  Mat3 ti{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) el(ti, i, j) = el(t.m, j, i);

  // The lattice translations of the new cell: every old lattice vector, taken into the new axes, modulo 1.
  std::set<Translation> centring;
  for (int p = 0; p < model.lattice_point_count; ++p)
    for (int a = -3; a <= 3; ++a)
      for (int b = -3; b <= 3; ++b)
        for (int c = -3; c <= 3; ++c) {
          const auto& o = model.lattice_translations[static_cast<std::size_t>(p)];
          const Vec3 v = times(tm, {o[0] + a, o[1] + b, o[2] + c});
          if (!near_24ths(v)) {
            why = "the new axes split the old lattice translations into no simple fractions";
            return std::nullopt;
          }
          centring.insert(in_24ths(v));
        }
  int lattice = 0;
  for (std::size_t k = 0; k < 7; ++k)
    if (std::set<Translation>(standard_centrings()[k].begin(), standard_centrings()[k].end()) == centring)
      lattice = static_cast<int>(k) + 1;
  if (lattice == 0) {
    why = "the lattice of the new cell has a centring that no LATT card names";
    return std::nullopt;
  }

  // Every operator of the old group (the inversions of a centrosymmetric one included) in the new axes.
  std::set<SymOp> group;
  for (int n = 0; n < model.operator_count; ++n)
    for (int sign : {1, -1}) {
      if (sign < 0 && model.acentric != 0) continue;
      const xtalmath::RealSymOp& op = model.operators[static_cast<std::size_t>(n)];
      Mat3 w{};
      for (std::size_t k = 0; k < 9; ++k) w[k] = sign * op.rot[k];
      const Mat3 r = product(product(tm, w), ti);
      SymOp s{};
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          if (std::abs(el(r, i, j) - std::round(el(r, i, j))) > 1e-6) {
            why = "the new axes do not carry the symmetry operators into whole rotations";
            return std::nullopt;
          }
          s.rot[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] =
              static_cast<int>(std::lround(el(r, i, j)));
        }
      const Vec3 old_w{sign * op.tran[0], sign * op.tran[1], sign * op.tran[2]};
      Vec3 nw = times(tm, old_w);
      const Vec3 rs = times(r, shift);
      for (std::size_t k = 0; k < 3; ++k) nw[k] += shift[k] - rs[k];
      if (!near_24ths(nw)) {
        why = "the new origin puts translations of the operators at no simple fractions";
        return std::nullopt;
      }
      s.tran = in_24ths(nw);
      for (const Translation& c : centring) group.insert(SymOp{s.rot, add(s.tran, c)});
    }

  // One operator per rotation; an inversion through the origin makes the group a positive LATT.
  const Rotation identity = SymOp::identity().rot;
  const Rotation inversion = negated(identity);
  const bool centrosymmetric = group.contains(SymOp{inversion, {0, 0, 0}});
  std::map<Rotation, Translation> representatives;
  for (const SymOp& s : group)
    representatives.emplace(s.rot, s.tran);  // the set is ordered: the smallest translation comes first
  auto heap_model = std::make_unique<StructureModel>();
  StructureModel& out = *heap_model;
  out.acentric = centrosymmetric ? 0 : 1;
  out.lattice_point_count = static_cast<int>(centring.size());
  const auto& lattice_points = standard_centrings()[static_cast<std::size_t>(lattice - 1)];
  for (std::size_t k = 0; k < lattice_points.size(); ++k)
    for (std::size_t j = 0; j < 3; ++j)
      out.lattice_translations[k][j] = static_cast<double>(lattice_points[k][j]) / DEN;
  out.operator_count = 1;
  std::set<Rotation> listed{identity};
  for (const auto& [r, w] : representatives) {
    if (listed.contains(r)) continue;
    if (centrosymmetric && listed.contains(negated(r))) continue;
    listed.insert(r);
    if (out.operator_count >= MAX_OPERATORS) break;
    out.operators[static_cast<std::size_t>(out.operator_count++)] = xtalmath::RealSymOp(SymOp{r, w});
  }
  std::vector<std::string> cards{latt_card(out)};
  for (const std::string& c : symm_cards(out)) cards.push_back(c);
  return cards;
}

namespace {

// The new cell's contents as a multiple of the old cell's: |det M|, a whole number of 24ths for every change
// of axes between lattice cells (a centring halves, thirds or quarters a cell, a supercell multiplies it).
struct VolumeRatio {
  int in_24ths = DEN;  // DEN: the same volume
  double exact = 1;    // |det M| as the matrix gives it

  bool same_volume() const noexcept { return in_24ths == DEN; }
  bool is_fraction() const noexcept { return in_24ths > 0; }
  double times(double count) const { return count * in_24ths / DEN; }
  std::string text() const {
    if (!is_fraction()) return shown_number(exact);
    const int whole = std::gcd(in_24ths, DEN);
    const int num = in_24ths / whole, den = DEN / whole;
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
  }
};

VolumeRatio volume_ratio(const Mat3& m) {
  VolumeRatio r;
  r.exact = std::abs(xtalmath::DET(m));
  const double n = std::round(r.exact * DEN);
  // Matrices typed with 0.3333 for a third stay within this of their fraction.
  r.in_24ths = n >= 1 && std::abs(r.exact * DEN - n) <= 0.02 ? static_cast<int>(n) : 0;
  return r;
}

// A count that a cell holds: a whole number of formula units or atoms.
bool is_whole_count(double v) { return std::abs(v - std::round(v)) <= 1e-6; }

std::string count_text(double v) { return is_whole_count(v) ? std::to_string(std::lround(v)) : shown_number(v); }

// Why the cell's contents cannot be carried into the new cell (`what` counts `count` in the old one), or empty.
std::string contents_fault(const VolumeRatio& ratio, const std::string& what, double count) {
  if (!ratio.is_fraction())
    return "The new cell has " + ratio.text() + " times the volume of the old one, no simple fraction of it, so " +
           what + " " + count_text(count) + " would be no whole number";
  const double scaled = ratio.times(count);
  if (is_whole_count(scaled)) return {};
  return what + " " + count_text(count) + " would be " + count_text(scaled) +
         " in the new cell (volume ratio new/old " + ratio.text() + "), no whole number";
}

// The counts of a UNIT card (its continuation lines joined) for the new cell, each times the volume ratio. The
// card's first count is of SFAC type `first_type` (from 0): more types than a card holds go on on the UNIT
// card after it.
std::vector<std::string> scaled_unit_counts(std::string_view joined, std::size_t first_type,
                                            const StructureModel& model, const VolumeRatio& ratio, std::string& fault) {
  const std::vector<std::string> fields = split_fields(joined);
  std::vector<std::string> counts;
  for (std::size_t k = 1; k < fields.size(); ++k) {
    const std::size_t type = first_type + k - 1;
    const std::string what = "The UNIT card's " + (type < model.sfac_names.size() && !model.sfac_names[type].empty()
                                                       ? model.sfac_names[type]
                                                       : "type " + std::to_string(type + 1));
    const std::optional<double> count = number(fields[k]);
    if (!count) {
      if (fault.empty()) fault = what + ", " + fields[k] + ", is no number";
      counts.push_back(fields[k]);
      continue;
    }
    if (fault.empty()) fault = contents_fault(ratio, what, *count);
    counts.push_back(count_text(ratio.times(*count)));
  }
  return counts;
}

// Decimals that give a standard uncertainty two significant digits, never fewer than `fewest` (those of the
// card's layout) nor more than three beyond them.
int decimals_for(double su, int fewest) {
  // Below a millionth an s.u. is the rounding of one that the symmetry makes 0.
  if (!(su > 5e-7) || !std::isfinite(su)) return fewest;
  const int d = static_cast<int>(std::ceil(-std::log10(su) - 1e-9)) + 1;
  return std::clamp(d, fewest, fewest + 3);
}

// The field of cell parameter k (a b c alpha beta gamma) on the CELL card: F8.4 for a length and F9.3 for an
// angle, with as many more decimals as its s.u. needs, so that a cell read back (a way back through the files)
// is the cell worked out to well within its s.u.
fortio::F cell_field(std::size_t k, double su) {
  const int d = decimals_for(su, k < 3 ? 4 : 3);
  return k < 3 ? F(8 + d - 4, d) : F(9 + d - 3, d);
}

// The field of s.u. k on the ZERR card: a decimal more than its parameter's on the CELL card (F8.5 and F9.4
// at the least).
fortio::F su_field(std::size_t k, double su) {
  const int d = decimals_for(su, k < 3 ? 4 : 3) + 1;
  return k < 3 ? F(8 + d - 5, d) : F(9 + d - 4, d);
}

}  // namespace

std::vector<std::string> transform_instruction_lines(std::span<const std::string> lines, const StructureModel& model,
                                                     const TransformMatrices& t, const Vec3& shift,
                                                     std::string_view symbol, std::span<const std::string> cards,
                                                     std::vector<std::string>& notes, std::string& unfit) {
  std::vector<std::string> out;
  unfit.clear();
  // A value too large for its fixed columns comes out as a field of asterisks, as Fortran writes it.
  const auto check = [&](const std::string& record, const std::string& what) {
    if (unfit.empty() && record.find('*') != std::string::npos)
      unfit = what + " does not fit the columns of its card: " + std::string(xtalmath::trim(record));
  };
  const VolumeRatio ratio = volume_ratio(t.m);
  const auto scaled_contents = [&](std::string_view card, const std::string& fault) {
    if (!fault.empty()) {
      if (unfit.empty()) unfit = fault + ": new.ins would give a wrong density, F(000) and mu";
      return;
    }
    notes.push_back(" The cell's contents go with its volume (ratio new/old " + ratio.text() +
                    "): " + std::string(card));
  };
  const bool new_group = !cards.empty();
  bool cards_written = false;
  auto write_cards = [&] {
    if (!new_group || cards_written) return;
    for (const std::string& c : cards) out.push_back(std::string(xtalmath::trim_right(c)));
    cards_written = true;
  };
  AtomMatcher atoms(model);
  std::optional<std::size_t> cell_at;
  // The UNIT counts read so far on UNIT cards one after the other: where they are fewer than the SFAC types,
  // the next UNIT card goes on with the next type.
  std::size_t unit_counts_before = 0;
  const std::size_t n = lines.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& line = lines[i];
    if (is_blank(line)) continue;
    const std::string key = key_of(line);
    if (key != "UNIT") unit_counts_before = 0;
    if (key == "HKLF") {
      out.push_back(line);
      break;
    }
    if (key == "TITL") {
      out.push_back(line);
      if (!xtalmath::trim(symbol).empty())
        out.push_back("REM  transformed to space group : " + std::string(xtalmath::trim(symbol)));
      continue;
    }
    if (key == "CELL") {
      cell_at = out.size();
      out.push_back(record_of([&](Record& r) {
        r << lit("CELL  ") << F(8, 5) << model.wavelength;
        const xtalmath::Cell p = t.new_cell.parameters();
        for (std::size_t k = 0; k < 6; ++k) r << cell_field(k, t.new_su[k]) << p[k];
      }));
      continue;
    }
    if (key == "ZERR") {
      const std::string fault = ratio.same_volume() ? std::string() : contents_fault(ratio, "Z", model.z);
      const long z = fault.empty() ? std::lround(ratio.times(model.z)) : model.z;
      out.push_back(record_of([&](Record& r) {
        r << lit("ZERR") << I(4) << z << fortio::X(6);
        for (std::size_t k = 0; k < 6; ++k) r << su_field(k, t.new_su[k]) << t.new_su[k];
      }));
      if (!ratio.same_volume()) scaled_contents("Z " + std::to_string(z), fault);
      check(out.back(), "The ZERR card with Z and the new standard uncertainties");
      write_cards();
      continue;
    }
    if (new_group && (key == "LATT" || key == "SYMM")) continue;
    if (key == "SFAC") write_cards();
    if (key == "OMIT") {
      const std::vector<std::string> f = split_fields(std::string_view(line).substr(4));
      if (f.size() == 3 && is_integer(f[0]) && is_integer(f[1]) && is_integer(f[2])) {
        Vec3 hkl{*number(f[0]), *number(f[1]), *number(f[2])}, nh{};
        xtalmath::LIB1_MV(t.m, hkl, nh);
        if (is_whole_index(nh[0]) && is_whole_index(nh[1]) && is_whole_index(nh[2])) {
          out.push_back(record_of([&](Record& r) {
            r << lit("OMIT  ") << I(4) << std::lround(nh[0]) << std::lround(nh[1]) << std::lround(nh[2]);
          }));
          check(out.back(), "The OMIT card of " + std::string(xtalmath::trim(line.substr(4))));
        }
      }
      continue;
    }
    if (key == "UNIT" && !ratio.same_volume()) {
      // The card over its continuation lines, as every reader of the suite takes them.
      const std::size_t last = last_card_line(lines, i);
      const std::string joined = joined_card(lines, i, last);
      i = last;
      std::string fault;
      std::string card = "UNIT";
      const std::size_t types = static_cast<std::size_t>(std::max(model.sfac_count, 0));
      const std::size_t first_type = unit_counts_before < types ? unit_counts_before : 0;
      const std::vector<std::string> counts = scaled_unit_counts(joined, first_type, model, ratio, fault);
      unit_counts_before = first_type + counts.size();
      for (const std::string& count : counts) card += " " + count;
      scaled_contents(card, fault);
      // Continued as SHELX continues a card: " =" at the end, the rest on an indented line.
      while (card.size() > 78) {
        const std::size_t at = card.rfind(' ', 75);
        if (at == std::string::npos || at < 5) break;
        out.push_back(card.substr(0, at) + " =");
        card = "    " + card.substr(at + 1);
      }
      out.push_back(card);
      continue;
    }
    if (key == "FRAG") {
      for (; i < n; ++i) {
        out.push_back(lines[i]);
        if (key_of(lines[i]) == "FEND") break;
      }
      continue;
    }
    // An atom card, with its continuation lines joined.
    const std::size_t last = last_card_line(lines, i);
    const std::string joined = joined_card(lines, i, last);
    const std::vector<std::string> fields = split_fields(joined);
    // An instruction is no atom, whatever numbers follow (UNIT 40 8 8 4 reads like an atom card).
    const bool atom_syntax = line[0] != ' ' && line[0] != '\t' && !is_skipped_instruction(key) && is_atom_card(fields);
    const int a = atom_syntax ? atoms.match(fields[0]) : -1;
    if (a < 0) {
      if (atom_syntax) notes.push_back(" Atom " + fields[0] + " is not in the model: its card is copied unchanged");
      for (std::size_t k = i; k <= last; ++k) out.push_back(lines[k]);
      i = last;
      continue;
    }
    i = last;
    const auto ai = static_cast<std::size_t>(a);
    Vec3 x{}, xn{};
    std::copy(model.xyz[ai].begin(), model.xyz[ai].end(), x.begin());
    xtalmath::LIB1_MV(t.coordinates, x, xn);
    for (std::size_t k = 0; k < 3; ++k) xn[k] += shift[k];
    // The occupancy and an isotropic U stay as the card codes them (free variables, riding U).
    const double occupancy = fields.size() > 5 ? *number(fields[5]) : 11.0;
    // The label as the card spells it (the model may hold it in another case); one of seven characters or
    // more keeps a blank before the type number.
    const std::string label = xtalmath::padded(fields[0], std::max<std::size_t>(7, fields[0].size() + 1));
    const auto label_width = static_cast<int>(label.size());
    const int type = static_cast<int>(std::lround(*number(fields[1])));
    const std::string atom = "Atom " + fields[0] + " at (" + shown_number(xn[0]) + ", " + shown_number(xn[1]) + ", " +
                             shown_number(xn[2]) + ")";
    if (fields.size() >= 12) {
      const std::array<double, 6> u = transform_adp(model.u[ai], t);
      out.push_back(record_of([&](Record& r) {
        r << A(label_width) << label << I(2) << type << F(10, 5) << xn[0] << xn[1] << xn[2] << occupancy << u[0] << u[1]
          << lit(" =");
      }));
      check(out.back().substr(label.size()), atom);
      out.push_back(record_of([&](Record& r) { r << fortio::X(5) << F(10, 5) << u[2] << u[3] << u[4] << u[5]; }));
      check(out.back(), atom);
    } else {
      out.push_back(record_of([&](Record& r) {
        r << A(label_width) << label << I(2) << type << F(10, 5) << xn[0] << xn[1] << xn[2] << occupancy;
        if (fields.size() > 6) r << *number(fields[6]);
      }));
      check(out.back().substr(label.size()), atom);
    }
  }
  // A file without ZERR and SFAC still gets the group: after its CELL card, else at its head.
  if (new_group && !cards_written) {
    const auto at = static_cast<std::ptrdiff_t>(cell_at ? *cell_at + 1 : std::min<std::size_t>(1, out.size()));
    std::vector<std::string> block;
    for (const std::string& c : cards) block.push_back(std::string(xtalmath::trim_right(c)));
    out.insert(out.begin() + at, block.begin(), block.end());
  }
  return out;
}

ReflectionTransform transform_reflections(std::istream& in, const TransformMatrices& t, const std::string& name) {
  ReflectionTransform result;
  HklReadOptions options;
  options.fields = HklFields::cosines;
  options.keeps_twin_groups = true;
  // A twin group (HKLF 5) goes to new.hkl whole, or to nonfit.hkl whole when any of its records has indices
  // that are not whole numbers: the group's records are held until the one that ends it.
  TwinGroups groups;
  std::string held_nonfit;  // the group's records as nonfit.hkl has them
  bool group_fits = true;
  long group_records = 0;
  double group_i = 0, group_i_over_sigma = 0;
  // The record's indices transformed; false when they are not whole. `fitting` receives it as new.hkl has it
  // when they are, `nonfit` always as nonfit.hkl has it.
  const auto transform = [&](const HklRecord& rec, std::string_view line, std::string& fitting) {
    double h = rec.h, k = rec.k, l = rec.l;
    std::array<double, 6> dc = rec.cosines;
    int flag = 0;
    xtalmath::HKLTR(t.m, t.cosines, h, k, l, dc, flag);
    const std::string field = xtalmath::padded(line.size() > 12 ? line.substr(12) : "", 20);
    const bool whole = is_whole_index(h) && is_whole_index(k) && is_whole_index(l);
    if (whole) {
      Record r(fitting);
      r << I(4) << std::lround(h) << std::lround(k) << std::lround(l) << A(20) << field.substr(0, 20);
      if (std::abs(dc[0]) + std::abs(dc[1]) + std::abs(dc[2]) > 0)
        r << F(8, 5) << dc[0] << dc[1] << dc[2] << dc[3] << dc[4] << dc[5];
      r.new_record();
    }
    Record r(held_nonfit);
    r << F(10, 4) << h << k << l << fortio::X(1) << A(20) << field.substr(0, 20);
    r.new_record();
    ++group_records;
    group_i += rec.intensity;
    group_i_over_sigma += rec.intensity / std::max(rec.sigma, 0.001);
    return whole;
  };
  try {
    HklRecordReader reader(in, name, 0, options);
    HklRecord rec;
    HklLine kind;
    while ((kind = reader.next(rec)) == HklLine::record) {
      ++result.processed;
      const bool ends = groups.add(reader);
      group_fits = transform(rec, reader.line(), groups.held()) && group_fits;
      if (!ends) continue;
      result.fitting.append(groups.close(group_fits));
      if (!group_fits) {
        result.nonfit += held_nonfit;
        result.nonfit_count += group_records;
        result.sum_i += group_i;
        result.sum_i_over_sigma += group_i_over_sigma;
      }
      held_nonfit.clear();
      group_fits = true;
      group_records = 0;
      group_i = group_i_over_sigma = 0;
    }
    groups.finish(reader);
    result.notes = notes_without_twin_note(reader);
    const std::string told =
        groups.summary(reader.reading().file(),
                       "in new.hkl, as all its records have whole indices in the new cell or not (those "
                       "left out are in nonfit.hkl)");
    if (!told.empty()) result.notes.push_back(told);
    result.refused = reader.refused();
    // The end record is transformed too; it is no reflection, and is not counted as one.
    if ((result.end_record = kind == HklLine::end_record)) transform(rec, reader.line(), result.fitting);
    // The new file keeps the old one's line ends, and what followed its end record as it stood: the notes
    // a program left there (its cell and absorption details, in the old axes as they say) belong to the data.
    result.fitting = with_line_ends(result.fitting, reader.line_end());
    if (result.end_record) {
      std::ostringstream rest;
      if (!reader.copy_rest(rest))
        throw fortio::Error(reader.name() + ": the lines after the end record cannot be read");
      result.fitting += std::move(rest).str();
    }
  } catch (const fortio::Error& e) {
    result = ReflectionTransform{};
    result.error = e.what();
  }
  return result;
}

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    text += l;
    text += '\n';
  }
  return text;
}

// Writes the file whole or not at all; false, with a listing line that names the file and the system's
// reason, when it cannot be written.
bool write_text(const std::filesystem::path& path, const std::string& text, std::vector<std::string>& listing) {
  try {
    syskit::write_file_atomic(path, text);
    return true;
  } catch (const std::exception& e) {
    listing.emplace_back();
    listing.push_back(" " + path.filename().string() + " was not written: " + e.what());
    return false;
  }
}

bool is_identity(const Mat3& m) { return m == Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// The model's own LATT and SYMM cards in the new axes into `cards` (none where the axes and origin stay,
// and the old cards hold as they are); else why new.ins cannot be written.
std::string own_group_in_new_axes(const StructureModel& model, const TransformMatrices& t, const Vec3& shift,
                                  std::vector<std::string>& cards) {
  if (is_identity(t.m) && shift == Vec3{}) return {};
  std::string why;
  if (std::optional<std::vector<std::string>> own = transformed_symmetry_cards(model, t, shift, why)) {
    cards = std::move(*own);
    return {};
  }
  return "The space group of the model cannot be written in the new axes (" + why +
         "): its LATT and SYMM cards would hold for the old cell while Z, UNIT and the atoms are the new one's";
}

// The operations of a group in one cell: the identity and its SYMM cards, times its lattice points, twice
// with a centre of symmetry (a positive LATT).
int operations_in_cell(std::span<const std::string> cards) {
  static constexpr int lattice_points[] = {1, 2, 3, 4, 2, 2, 2};
  int symm = 1, points = 1, centre = 1;
  for (const std::string& card : cards) {
    const std::vector<std::string> fields = split_fields(card);
    if (fields.empty()) continue;
    const std::string key = xtalmath::upper(fields[0]);
    if (key == "SYMM") ++symm;
    if (key == "LATT" && fields.size() > 1 && is_integer(fields[1])) {
      const long n = std::strtol(fields[1].c_str(), nullptr, 10);
      if (n != 0 && std::abs(n) <= 7) points = lattice_points[std::abs(n) - 1];
      centre = n > 0 ? 2 : 1;
    }
  }
  return symm * points * centre;
}

// Every operation of a group's LATT and SYMM cards: the identity and each SYMM card at every lattice point,
// and with a positive LATT each of them times the inversion, translations brought into the cell. nullopt when
// a card names no exact operation or lattice.
std::optional<std::set<SymOp>> card_operations(std::span<const std::string> cards) {
  std::vector<SymOp> listed{SymOp::identity()};
  long latt = 1;
  for (const std::string& card : cards) {
    const std::vector<std::string> fields = split_fields(card);
    if (fields.empty()) continue;
    const std::string key = xtalmath::upper(fields[0]);
    if (key == "LATT" && fields.size() > 1 && is_integer(fields[1])) latt = std::strtol(fields[1].c_str(), nullptr, 10);
    if (key != "SYMM") continue;
    xtalmath::RealSymOp op;
    if (!symkit::parse_triplet(xtalmath::trim(card).substr(4), op)) return std::nullopt;
    const std::optional<SymOp> exact = op.exact(1e-3);
    if (!exact) return std::nullopt;
    listed.push_back(*exact);
  }
  if (latt == 0 || std::abs(latt) > 7) return std::nullopt;
  std::set<SymOp> all;
  for (const SymOp& s : listed)
    for (int sign : {1, -1}) {
      if (sign < 0 && latt < 0) continue;
      SymOp o = s;
      if (sign < 0) o = SymOp{negated(s.rot), {-s.tran[0], -s.tran[1], -s.tran[2]}};
      o = o.wrapped();
      for (const Translation& c : standard_centrings()[static_cast<std::size_t>(std::abs(latt) - 1)])
        all.insert(SymOp{o.rot, add(o.tran, c)});
    }
  return all;
}

// A group chosen in the dialog holds the model's atoms only when it is the model's group in the new axes: as
// many operations per volume (its asymmetric unit the model's, Z and UNIT going with the volume), and the same
// operations (a group of the same order whose operations the atoms do not have would give them symmetry and
// absences the structure lacks). Else why not.
std::string chosen_group_fault(const StructureModel& model, const TransformMatrices& t, const Vec3& shift,
                               std::string_view symbol, std::span<const std::string> cards) {
  if (model.atom_count == 0) return {};
  const int own = std::max(1, model.operator_count) * std::max(1, model.lattice_point_count) * (model.acentric ? 1 : 2);
  const double expected = own * std::abs(xtalmath::DET(t.m));
  const int chosen = operations_in_cell(cards);
  const std::string named = "The space group " + std::string(xtalmath::trim(symbol));
  if (!(std::abs(chosen - expected) < 0.01 * expected))
    return named + " has " + std::to_string(chosen) + " operations in the new cell, where the model's group has " +
           shown_number(expected) +
           ": the model's atoms are no asymmetric unit of it, and Z and UNIT would count another cell's contents";
  std::string why;
  const std::optional<std::vector<std::string>> own_cards = transformed_symmetry_cards(model, t, shift, why);
  if (!own_cards)
    return named + " cannot be the model's group in the new axes, which cannot be written there (" + why + ")";
  const std::optional<std::set<SymOp>> wanted = card_operations(*own_cards), given = card_operations(cards);
  if (!wanted || !given) return named + " has cards that name no exact operation";
  if (*wanted == *given) return {};
  for (const SymOp& op : *given)
    if (!wanted->contains(op))
      return named + " is not the model's group in the new axes: its operation " + op.triplet() +
             " is none of the model's there, so the atoms would stand under symmetry the structure does not have";
  return named + " is not the model's group in the new axes";
}

// A text as listing lines of at most 100 columns, broken at blanks, each with the listing's blank before it.
std::vector<std::string> wrapped(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > 99) {
      cut = text.rfind(' ', 99);
      if (cut == std::string_view::npos || cut == 0) cut = std::min(text.find(' ', 99), text.size());
    }
    lines.push_back(" " + std::string(text.substr(0, cut)));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return lines;
}

// A coefficient as a fraction where it is one of a small denominator ("1/2", "-2/3", "1"), else the number.
std::string coefficient_text(double v) {
  for (int den = 1; den <= 12; ++den) {
    const double num = std::round(v * den);
    if (std::abs(v * den - num) > 1e-3 * den) continue;
    const long n = std::lround(num);
    const long g = std::gcd(std::abs(n), static_cast<long>(den));
    const long p = n / g, q = den / g;
    return q == 1 ? std::to_string(p) : std::to_string(p) + "/" + std::to_string(q);
  }
  return shown_number(v);
}

// A new axis written in the old ones: "1/2 a + 1/2 b", "-c".
std::string axis_text(const Vec3& v) {
  std::string text;
  for (std::size_t k = 0; k < 3; ++k) {
    if (std::abs(v[k]) < 1e-9) continue;
    std::string c = coefficient_text(std::abs(v[k]));
    c = c == "1" ? std::string() : c + " ";
    text += text.empty() ? (v[k] < 0 ? "-" : "") : (v[k] < 0 ? " - " : " + ");
    text += c + static_cast<char>('a' + k);
  }
  return text.empty() ? "0" : text;
}

// Whether v is a translation of the model's lattice: one of its lattice points plus whole cells.
bool is_lattice_vector(const StructureModel& model, const Vec3& v) {
  const int points = std::clamp(model.lattice_point_count, 1, MAX_LATTICE_POINTS);
  for (std::size_t p = 0; p < static_cast<std::size_t>(points); ++p) {
    bool on = true;
    for (std::size_t k = 0; k < 3 && on; ++k) {
      const double d = v[k] - model.lattice_translations[p][k];
      on = std::abs(d - std::round(d)) <= 1e-3;
    }
    if (on) return true;
  }
  return false;
}

// The model's lattice in words, with its LATT number.
std::string lattice_words(const StructureModel& model) {
  static constexpr const char* names[] = {"primitive", "body-centred", "rhombohedral", "face-centred",
                                          "A-centred", "B-centred",    "C-centred"};
  std::set<Translation> points;
  const int count = std::clamp(model.lattice_point_count, 1, MAX_LATTICE_POINTS);
  for (std::size_t p = 0; p < static_cast<std::size_t>(count); ++p) {
    const auto& t = model.lattice_translations[p];
    points.insert(in_24ths({t[0], t[1], t[2]}));
  }
  for (std::size_t k = 0; k < 7; ++k)
    if (std::set<Translation>(standard_centrings()[k].begin(), standard_centrings()[k].end()) == points)
      return std::string(names[k]) + " lattice (LATT " + std::to_string(k + 1) + ")";
  return "lattice";
}

// A cell is a cell of the crystal only when its axes are translations of the crystal's lattice: else the
// reflections do not keep whole indices, and the model's contents and symmetry describe no cell. Why the
// new axes are not, or empty.
std::string axes_lattice_fault(const StructureModel& model, const Mat3& m) {
  std::vector<std::string> off;
  for (int i = 1; i <= 3; ++i) {
    const Vec3 row{el(m, i, 1), el(m, i, 2), el(m, i, 3)};
    if (!is_lattice_vector(model, row))
      off.push_back(std::string(1, static_cast<char>('a' + i - 1)) + "' = " + axis_text(row));
  }
  if (off.empty()) return {};
  std::string list;
  for (std::size_t k = 0; k < off.size(); ++k) list += (k == 0 ? "" : k + 1 == off.size() ? " and " : ", ") + off[k];
  return "The new axes are not all lattice vectors of the crystal: " + list + (off.size() == 1 ? " is" : " are") +
         " no translation of its " + lattice_words(model) + ", so the new cell would be no cell of the crystal";
}

// The rotations of a group's LATT and SYMM cards (the identity first).
std::vector<Mat3> card_rotations(std::span<const std::string> cards) {
  std::vector<Mat3> rotations{Mat3::identity()};
  for (const std::string& card : cards) {
    const std::string_view text = xtalmath::trim(card);
    if (!xtalmath::starts_with_nocase(text, "SYMM")) continue;
    xtalmath::RealSymOp op;
    if (symkit::parse_triplet(text.substr(4), op)) rotations.push_back(op.rot);
  }
  return rotations;
}

// The cell as a group with these rotations has it: the metric averaged over them, so that an angle the group
// fixes is exactly its value and the lengths it ties are one. nullopt when the cell is further from that than
// the rounding of its card explains (a group that does not fit it, which the cell then keeps as it is).
std::optional<xtalmath::UnitCell> cell_of_group(const xtalmath::UnitCell& cell, std::span<const Mat3> rotations) {
  if (rotations.empty()) return std::nullopt;
  Mat3 sum{};
  for (const Mat3& r : rotations) {
    const Mat3 image = r.transposed() * cell.metric() * r;
    for (std::size_t k = 0; k < 9; ++k) sum[k] += image[k];
  }
  for (double& v : sum) v /= static_cast<double>(rotations.size());
  const xtalmath::UnitCell kept = xtalmath::UnitCell::from_metric(sum);
  if (!kept.is_valid()) return std::nullopt;
  const xtalmath::Cell was = cell.parameters(), is = kept.parameters();
  for (std::size_t k = 0; k < 6; ++k)
    if (k < 3 ? std::abs(is[k] - was[k]) > 2e-4 * was[k] : std::abs(is[k] - was[k]) > 0.02) return std::nullopt;
  return kept;
}

// The cell a new.ins came from, kept in two REM lines after its ZERR card. The ZERR card of a cell worked out
// from another cannot carry the correlations of its s.u.; a way back to the cell of origin takes that cell
// and its s.u. as they were, which is what propagation with those correlations gives.
constexpr std::string_view origin_cell_mark = "REM  TRANSFORM from CELL";
constexpr std::string_view origin_su_mark = "REM  TRANSFORM from ZERR";

struct OriginCell {
  xtalmath::Cell cell{}, su{};
};

bool is_origin_line(std::string_view line) {
  return xtalmath::starts_with_nocase(line, origin_cell_mark) || xtalmath::starts_with_nocase(line, origin_su_mark);
}

std::optional<OriginCell> origin_of(std::span<const std::string> lines) {
  std::optional<xtalmath::Cell> cell, su;
  for (const std::string& line : lines) {
    const bool is_cell = xtalmath::starts_with_nocase(line, origin_cell_mark);
    if (!is_cell && !xtalmath::starts_with_nocase(line, origin_su_mark)) continue;
    const std::vector<std::string> fields = split_fields(std::string_view(line).substr(origin_cell_mark.size()));
    if (fields.size() != 6) continue;
    xtalmath::Cell v{};
    bool ok = true;
    for (std::size_t k = 0; k < 6 && ok; ++k) {
      const std::optional<double> x = number(fields[k]);
      ok = x && *x >= 0;
      if (ok) v[k] = *x;
    }
    if (ok) (is_cell ? cell : su) = v;
  }
  if (!cell || !su || !xtalmath::UnitCell(*cell).is_valid()) return std::nullopt;
  return OriginCell{*cell, *su};
}

// The two REM lines of a cell with its s.u., each value with a decimal more than its card needs; none when
// they do not fit in 80 columns.
std::vector<std::string> origin_lines(const xtalmath::Cell& cell, const xtalmath::Cell& su) {
  std::string cell_line(origin_cell_mark), su_line(origin_su_mark);
  for (std::size_t k = 0; k < 6; ++k) {
    const int d = decimals_for(su[k], k < 3 ? 4 : 3) + 1;
    std::string value, error;
    fortio::append(value, F(d + 5, d), cell[k]);
    fortio::append(error, F(d + 5, d + 1), su[k]);
    cell_line += ' ' + std::string(xtalmath::trim(value));
    su_line += ' ' + std::string(xtalmath::trim(error));
  }
  if (cell_line.size() > 80 || su_line.size() > 80) return {};
  return {cell_line, su_line};
}

// Whether a cell is the cell of origin, to within what the rounding of the cards between them explains.
bool is_cell_of_origin(const xtalmath::Cell& cell, const OriginCell& origin) {
  for (std::size_t k = 0; k < 6; ++k) {
    const double room = std::max(0.3 * origin.su[k], k < 3 ? 1e-5 * origin.cell[k] : 2e-3);
    if (!(std::abs(cell[k] - origin.cell[k]) <= room)) return false;
  }
  return true;
}

}  // namespace

namespace {

// How new.hkl takes the reflections where the project's HKLF card carries an index matrix C: each record's
// indices go through C to the model's and through M to the new cell's (M C at once, its direction cosines from
// the file's axes to the new ones), so that new.hkl holds what the same transformation gives the model's data,
// and new.ins's card, without the matrix, reads new.hkl as it stands. A card that takes a record past the
// limiting sphere, or measured records between the lattice points, is refused as every reader refuses it.
struct ThroughCard {
  std::optional<TransformMatrices> matrices;  // of the reflections: M C, from the file's axes
  std::string card;                           // new.ins's HKLF card
  std::string fault;
};

std::string card_number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

ThroughCard reflections_through_card(const InstructionHklf& card, const StructureModel& model,
                                     const TransformMatrices& t, const std::filesystem::path& hkl,
                                     const std::filesystem::path& ins) {
  ThroughCard out;
  const HklfSettings& s = card.settings;
  out.card = "HKLF " + card_number_text(s.code) + " " + card_number_text(s.scale);
  if (s.condensed_start != 0) out.card += " 1 0 0 0 1 0 0 0 1 " + card_number_text(s.condensed_start);
  if (!hkl.empty()) {
    try {
      HklReadOptions options;
      options.tell = false;
      options.keeps_twin_groups = true;
      HklRecordReader in(hkl, options);
      const HklfRecords records(s);
      OffLattice off;
      const std::string place = card.file + ", line " + std::to_string(card.line);
      for (HklRecord r; in.next(r) == HklLine::record;) {
        const std::array<double, 3> x = s.transformed(r.h, r.k, r.l);
        if (!(x[0] == 0 && x[1] == 0 && x[2] == 0) && beyond_limiting_sphere(model.cell, model.wavelength, x)) {
          const ReflectionBeyondReach beyond{{r.h, r.k, r.l},
                                             1 / std::sqrt(model.cell.inverse_d2(x[0], x[1], x[2])),
                                             hkl.filename().string() + ", line " + std::to_string(in.line_number()),
                                             model.wavelength,
                                             card.file + ", line " + std::to_string(cell_card_line(ins))};
          out.fault = impossible_theta_text(beyond, ThroughHklfCard{x, place});
          return out;
        }
        std::array<int, 3> index{};
        double intensity = 0, sigma = 0;
        records.values(r.intensity, r.sigma, intensity, sigma);
        off.add(!records.indices(r.h, r.k, r.l, index), intensity, std::abs(sigma));
      }
      if (off.misfit()) {
        out.fault = off_lattice_words(off, card, hkl.filename().string());
        return out;
      }
    } catch (const std::exception&) {
      // The reading of the transformation says what is wrong with the file.
    }
  }
  const std::optional<Mat3> c_inverse = s.matrix.inverse();
  std::string why;
  const std::optional<TransformMatrices> to_file =
      c_inverse ? transform_matrices(*c_inverse, model.cell, {}, why) : std::nullopt;
  if (!to_file) {
    out.fault = "The index matrix of " + card.place() + " gives the reflection file no cell of its own" +
                (why.empty() ? "" : " (" + why + ")");
    return out;
  }
  out.matrices = transform_matrices(t.m * s.matrix, to_file->new_cell, {}, why);
  if (!out.matrices) {
    out.fault = "The transformation through the index matrix of " + card.place() + " cannot be taken (" + why + ")";
    return out;
  }
  out.matrices->cosines = direction_cosine_matrix(out.matrices->coordinates, to_file->new_cell, t.new_cell);
  return out;
}

}  // namespace

TransformResult transform_project(const TransformChoice& choice, const TransformFiles& files) {
  TransformResult result;
  std::vector<std::string>& out = result.listing;

  std::vector<std::string> cards;
  std::string symbol = choice.space_group;
  if (!xtalmath::trim(symbol).empty()) {
    std::string wanted = symbol;
    if (GETSPGRPOSNS(wanted, cards) <= 0 || cards.empty()) {
      out.push_back(" Space group " + symbol + " is not known: nothing transformed.");
      result.refused = true;
      return result;
    }
  }

  int mode = 1;
  load_shelx_model(mode, ShelxFiles{files.ins, {}, {}});
  const auto model = std::make_unique<StructureModel>(STRUCTURE_MODEL);
  if (model->reader_error != 0 || !model->cell_read) {
    out.push_back(" The instruction file " + files.ins.filename().string() +
                  " gives no model with a cell: nothing transformed.");
    result.refused = true;
    return result;
  }
  // The model in memory is the project's again, whatever happens below.
  struct Reload {
    const std::filesystem::path& ins;
    ~Reload() {
      int reload = 1;
      load_shelx_model(reload, ShelxFiles{ins, {}, {}});
    }
  } reload{files.ins};
  std::string error;
  std::optional<TransformMatrices> t =
      transform_matrices(choice.m, model->cell, model->cell_su, error, model_rotations(*model));
  if (t) error = origin_shift_fault(choice.shift);
  if (!t || !error.empty()) {
    out.push_back(" " + error);
    result.refused = true;
    return result;
  }

  // Everything is worked out before anything is written: a transformation that cannot be carried through
  // leaves no file of it behind (a new.hkl beside no new.ins, or one of a cell that is none of the crystal's).
  bool ins_ok = false;
  const std::vector<std::string> ins_lines = read_text_lines(files.ins, ins_ok);
  if (!ins_ok) {
    out.push_back(" The instruction file " + files.ins.filename().string() + " cannot be read: nothing transformed.");
    result.refused = true;
    return result;
  }
  const std::string lattice_fault = axes_lattice_fault(*model, t->m);
  // The symmetry cards, Z, UNIT and the atoms of new.ins describe one cell, or there is no new.ins.
  const std::string group_fault = !lattice_fault.empty() ? std::string()
                                  : cards.empty()        ? own_group_in_new_axes(*model, *t, choice.shift, cards)
                                                         : chosen_group_fault(*model, *t, choice.shift, symbol, cards);
  // The new cell as the new group has it: the angles it fixes exactly, the lengths it ties equal.
  if (lattice_fault.empty() && group_fault.empty()) {
    const std::vector<Mat3> rotations = cards.empty() ? model_rotations(*model) : card_rotations(cards);
    if (const std::optional<xtalmath::UnitCell> kept = cell_of_group(t->new_cell, rotations)) {
      t->new_cell = *kept;
      t->cosines = direction_cosine_matrix(t->coordinates, t->old_cell, t->new_cell);
    }
  }

  // Back to the cell these axes came from: its cell and s.u. as they were.
  const std::optional<OriginCell> origin = origin_of(ins_lines);
  const bool back_to_origin =
      lattice_fault.empty() && group_fault.empty() && origin && is_cell_of_origin(t->new_cell.parameters(), *origin);
  if (back_to_origin) {
    t->new_cell = xtalmath::UnitCell(origin->cell);
    t->new_su = origin->su;
    t->cosines = direction_cosine_matrix(t->coordinates, t->old_cell, t->new_cell);
  }

  cell_block(out, "  Original     CELL", t->old_cell, t->old_su);
  cell_block(out, "  Transformed  CELL", t->new_cell, t->new_su);
  matrix_block(out, " Direct cell axes and HKL transformation matrix :", t->m);
  matrix_block(out, " Coordinate transformation matrix :", t->coordinates);
  matrix_block(out, " SHELX direction cosine transformation matrix :", t->cosines);
  if (xtalmath::DET(t->m) < 0) {
    out.emplace_back();
    out.emplace_back(" WARNING - the matrix has a negative determinant: the new axes are left-handed.");
  }
  if (back_to_origin) {
    out.emplace_back();
    out.emplace_back(" The new cell is the one the axes of " + files.ins.filename().string() +
                     " came from (its REM TRANSFORM lines): its cell and s.u. are taken as they were.");
  }

  // The orientation matrix: its reciprocal axes go as UB M^-1.
  std::error_code ec;
  std::optional<std::string> omx_text;
  if (!files.omx.empty() && std::filesystem::exists(files.omx, ec)) {
    double wavelength = 0.71073;
    Mat3 ub{};
    READ_OMXFILE(files.omx, wavelength, ub);
    // A file of the matrix alone states no wavelength: the project's goes with it, as the CELL card has it.
    if (!omx_wavelength(files.omx)) wavelength = F_GETLAMBDA();
    Mat3 nub{};
    xtalmath::LIB1_MM(ub, t->m_inverse, nub);
    std::string text;
    Record r(text);
    r << F(10, 5) << wavelength;
    r.new_record();
    for (int i = 1; i <= 3; ++i) {
      r << F(12, 6) << el(nub, i, 1) << el(nub, i, 2) << el(nub, i, 3);
      r.new_record();
    }
    omx_text = std::move(text);
  }

  std::vector<std::string> notes;
  std::string unfit;
  std::vector<std::string> new_ins;
  if (lattice_fault.empty()) {
    // The lines of an earlier origin give way to those of this file's cell.
    std::vector<std::string> lines;
    for (const std::string& line : ins_lines)
      if (!is_origin_line(line)) lines.push_back(line);
    new_ins = transform_instruction_lines(lines, *model, *t, choice.shift, symbol, cards, notes, unfit);
    if (unfit.empty()) unfit = group_fault;
    const auto after =
        std::find_if(new_ins.begin(), new_ins.end(), [](const std::string& l) { return key_of(l) == "ZERR"; });
    const auto cell =
        std::find_if(new_ins.begin(), new_ins.end(), [](const std::string& l) { return key_of(l) == "CELL"; });
    const auto at = after != new_ins.end() ? after : cell;
    if (at != new_ins.end()) {
      const std::vector<std::string> kept = origin_lines(model->cell.parameters(), model->cell_su);
      new_ins.insert(std::next(at), kept.begin(), kept.end());
    }
  }

  // The project's HKLF card: one that cannot be read leaves nothing transformed, one with an index matrix takes
  // the reflections to the new cell through it.
  const InstructionHklfReading card = hklf_card_of_text(joined_lines(ins_lines), files.ins.filename().string());
  std::optional<ThroughCard> through;
  if (!card.ok() || card.card.transforms()) {
    if (card.ok()) through = reflections_through_card(card.card, *model, *t, files.reflections, files.ins);
    const std::string fault = card.ok() ? through->fault : card.fault;
    if (!fault.empty()) {
      out.emplace_back();
      for (const std::string& line : wrapped(fault + ".")) out.push_back(line);
      out.emplace_back();
      out.emplace_back(" Nothing was written: no new.ins, new.hkl, nonfit.hkl or NEW.OMX of this transformation.");
      result.refused = true;
      return result;
    }
    for (std::string& line : new_ins)
      if (key_of(line) == "HKLF") line = through->card;
  }

  std::optional<ReflectionTransform> reflections;
  std::ifstream hkl;
  if (!files.reflections.empty()) hkl.open(files.reflections);
  if (!files.reflections.empty() && !hkl) {
    out.emplace_back();
    out.push_back(" Reflection file " + files.reflections.filename().string() +
                  " cannot be read: " + std::strerror(errno));
  }
  if (hkl)
    reflections = transform_reflections(hkl, through ? *through->matrices : *t, files.reflections.filename().string());

  if (!lattice_fault.empty() || !unfit.empty()) {
    out.emplace_back();
    if (!lattice_fault.empty()) {
      for (const std::string& line : wrapped(lattice_fault + ".")) out.push_back(line);
      if (reflections && reflections->error.empty() && reflections->processed > 0) {
        const ReflectionTransform& r = *reflections;
        out.push_back(" " + std::to_string(r.nonfit_count) + " of the " + std::to_string(r.processed) +
                      " reflections of " + files.reflections.filename().string() +
                      " would have indices that are no whole numbers" + (r.nonfit_count > 0 ? "" : "."));
        if (r.nonfit_count > 0)
          out.push_back(record_of([&](Record& rr) {
            const double count = static_cast<double>(r.nonfit_count);
            rr << lit(" (for these reflections <I> =") << F(10, 2) << r.sum_i / count << lit(", <I/sig(I)> =")
               << F(8, 2) << r.sum_i_over_sigma / count << lit(").");
          }));
      }
    } else {
      for (const std::string& line : wrapped(unfit + ".")) out.push_back(line);
    }
    out.emplace_back();
    out.emplace_back(" Nothing was written: no new.ins, new.hkl, nonfit.hkl or NEW.OMX of this transformation.");
    result.refused = true;
    return result;
  }

  if (omx_text) result.omx_written = write_text(files.folder / "NEW.OMX", *omx_text, out);
  result.ins_written = write_text(files.folder / "new.ins", joined_lines(new_ins), out);
  // What the notes say of new.ins holds only where it is written.
  if (!result.ins_written) notes.clear();
  if (through && result.ins_written)
    notes.push_back(" The index matrix of " + card.card.place() +
                    " goes with the transformation: new.hkl holds the "
                    "indices of the new cell, which new.ins reads as they stand (" +
                    through->card + ").");
  if (!notes.empty()) out.emplace_back();
  for (const std::string& note : notes) out.push_back(note);

  if (reflections) {
    const ReflectionTransform& r = *reflections;
    if (!r.notes.empty()) out.emplace_back();
    for (const std::string& line : r.notes) out.push_back(" " + line);
    if (!r.error.empty()) {
      out.emplace_back();
      out.push_back(" " + r.error + ": no new.hkl is written.");
    } else if (r.processed == 0) {
      out.emplace_back();
      out.push_back(" Reflection file " + files.reflections.filename().string() +
                    " holds no reflection record: no new.hkl is written.");
    }
    if (r.processed > 0) {
      result.hkl_written = write_text(files.folder / "new.hkl", r.fitting, out);
      if (std::filesystem::exists(files.folder / "nonfit.hkl", ec) &&
          !std::filesystem::remove(files.folder / "nonfit.hkl", ec) && ec) {
        // The last run's nonfitting reflections would pass for this run's.
        out.emplace_back();
        out.push_back(" nonfit.hkl of an earlier run cannot be removed: " + ec.message());
      }
      if (r.nonfit_count > 0) {
        result.nonfit_written = write_text(files.folder / "nonfit.hkl", r.nonfit, out);
        out.emplace_back();
        out.emplace_back(" WARNING - transform results in non-integral indices !!");
        out.emplace_back(result.nonfit_written ? "         - reflections written to nonfit.hkl"
                                               : "         - nonfit.hkl could not be written (see above)");
        out.push_back(record_of([&](Record& rr) {
          const double count = static_cast<double>(r.nonfit_count);
          rr << lit(" For these reflections, <I> = ") << F(10, 2) << r.sum_i / count << lit("  <I/sig(I)> = ")
             << r.sum_i_over_sigma / count;
        }));
        if (result.nonfit_written)
          out.push_back(record_of([&](Record& rr) {
            rr << lit(" Number of reflections written to nonfit.hkl = ") << I(6) << r.nonfit_count;
          }));
        out.emplace_back();
      }
      if (result.hkl_written) {
        out.emplace_back();
        out.push_back(
            record_of([&](Record& rr) { rr << lit(" Number of reflections processed = ") << I(6) << r.processed; }));
      }
    }
  }

  std::string written;
  if (result.ins_written && result.hkl_written)
    written = "new.ins  new.hkl";
  else if (result.ins_written)
    written = "new.ins";
  else if (result.hkl_written)
    written = "new.hkl";
  if (result.omx_written) written += "  NEW.OMX";
  out.emplace_back();
  out.push_back(written.empty() ? std::string(" No transformed data were written.")
                                : " Transformed data written to file(s) " + written);
  return result;
}

void run_transform_job(const TransformDialog& ask) {
  OVXSTARTJOB("TRANSFORM - Model & Data Transformation", 0);
  // The dialog shows the project's cell, also before any other job has loaded the model.
  if (!STRUCTURE_MODEL.cell_read) {
    int mode = 1;
    SXMDLIN(mode);
  }
  const std::optional<TransformChoice> choice = ask ? ask(STRUCTURE_MODEL.cell) : std::nullopt;
  if (!choice) {
    OVXENDJOB(1);
    return;
  }
  OVXCREATEIOWINDOW("TRANSFORM - Output Window");
  TransformFiles files;
  files.ins = FILE_NAME_TABLE[file_slot::ins];
  files.omx = FILE_NAME_TABLE[file_slot::omx];
  files.reflections = FILE_NAME_TABLE[file_slot::current_reflection_file];
  files.folder = files.ins.parent_path();
  const TransformResult result = transform_project(*choice, files);
  for (const std::string& line : result.listing) write_to_job_window(line);
  OVXREFRESHWINDOW();
  OVXENDJOB(0);
}

}  // namespace orvex
