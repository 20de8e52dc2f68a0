// Cell, symmetry and scattering set-up of the instruction reader: cell metric, symmetry
// operators and their checks, lattice and inversion list, scattering types, cell contents with
// the defaults derived from them, atoms and Patterson vectors.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fortio/edit.hpp"
#include "orvex/solve/operator_words.hpp"
#include "orvex/solve/state.hpp"
#include "reader_internal.hpp"
#include "solver_elements.hpp"
#include "xtalmath/dispersion.hpp"

namespace orvex::detail {

using xtalmath::SymOp;

namespace {

// Fortran's MOD for reals: the remainder keeps the sign of the dividend.
double fmod_f(double a, double b) { return std::fmod(a, b); }

double sign_of(double magnitude, double s) { return s >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

}  // namespace

void check_room(SolverState& st, int last_word, std::string_view message) {
  if (last_word > SOLVER_DATA_SIZE) SXER_S97(st, message);
}

// ---- cell

void cartesian_to_fractional(const xtalmath::UnitCell& cell, double m[6]) {
  const xtalmath::Mat3& f = cell.fractionalisation(xtalmath::Axes::c_along_z);
  m[0] = xtalmath::el(f, 1, 1);
  m[1] = xtalmath::el(f, 2, 1);
  m[2] = xtalmath::el(f, 2, 2);
  m[3] = xtalmath::el(f, 3, 1);
  m[4] = xtalmath::el(f, 3, 2);
  m[5] = xtalmath::el(f, 3, 3);
}

void set_cell(SolverState& st) {
  st.cellsym.wavelength = st.card_number(1);
  // The cell of the single-precision numbers, not of the card's text: every term below has always
  // been worked out from the rounded parameters.
  st.cell = xtalmath::UnitCell(st.card_number(2), st.card_number(3), st.card_number(4), st.card_number(5),
                               st.card_number(6), st.card_number(7));
  // Angles that close no cell leave no volume to work with.
  if (!st.cell.is_valid()) SXER_S97(st, "ILLEGAL PARAMETER VALUE");
  const xtalmath::Mat3& g = st.cell.metric();
  st.cellsym.metric[0] = static_cast<float>(xtalmath::el(g, 1, 1));
  st.cellsym.metric[1] = static_cast<float>(xtalmath::el(g, 2, 2));
  st.cellsym.metric[2] = static_cast<float>(xtalmath::el(g, 3, 3));
  st.cellsym.metric[3] = static_cast<float>(2 * xtalmath::el(g, 2, 3));
  st.cellsym.metric[4] = static_cast<float>(2 * xtalmath::el(g, 1, 3));
  st.cellsym.metric[5] = static_cast<float>(2 * xtalmath::el(g, 1, 2));
  double m[6];
  cartesian_to_fractional(st.cell, m);
  for (int i = 0; i < 6; ++i) st.cellsym.fractionalise[static_cast<std::size_t>(i)] = static_cast<float>(m[i]);
  st.cellsym.volume = static_cast<float>(st.cell.volume());
}

void set_sin_theta_terms(SolverState& st) {
  const double lambda = st.cellsym.wavelength;
  if (!st.cell.is_valid()) {
    st.cellsym.sin2_terms = {};
    return;
  }
  // The products in the order the words have always been rounded from.
  const double as = st.cell.reciprocal_lengths()[0], bs = st.cell.reciprocal_lengths()[1],
               cs = st.cell.reciprocal_lengths()[2];
  const double cas = st.cell.reciprocal_cosines()[0], cbs = st.cell.reciprocal_cosines()[1],
               cgs = st.cell.reciprocal_cosines()[2];
  const double q = lambda * lambda / 4.0;
  st.cellsym.sin2_terms[0] = static_cast<float>(q * as * as);
  st.cellsym.sin2_terms[1] = static_cast<float>(q * bs * bs);
  st.cellsym.sin2_terms[2] = static_cast<float>(q * cs * cs);
  st.cellsym.sin2_terms[3] = static_cast<float>(q * 2 * bs * cs * cas);
  st.cellsym.sin2_terms[4] = static_cast<float>(q * 2 * as * cs * cbs);
  st.cellsym.sin2_terms[5] = static_cast<float>(q * 2 * as * bs * cgs);
}

// ---- symmetry

void add_symm(SolverState& st, std::string_view data) {
  if (data.find('=') != std::string_view::npos) SXER_S97(st, "CONTINUATION LINE NOT ALLOWED HERE");
  xtalmath::RealSymOp real({}, {});
  int row = 0;
  std::size_t i = 0;
  const auto bad = [&]() { SXER_S97(st, "BAD SYMM"); };
  const auto skip = [&]() {
    while (i < data.size() && data[i] == ' ') ++i;
  };
  bool row_has_term = false;
  for (;;) {
    skip();
    if (i >= data.size() || data[i] == ',') {
      if (!row_has_term) bad();
      ++row;
      row_has_term = false;
      if (i >= data.size()) break;
      ++i;
      if (row > 2) bad();
      continue;
    }
    double sign = 1;
    if (data[i] == '+' || data[i] == '-') {
      sign = data[i] == '-' ? -1 : 1;
      ++i;
      skip();
    }
    bool has_number = false;
    double value = 0;
    if (i < data.size() && (std::isdigit(static_cast<unsigned char>(data[i])) || data[i] == '.')) {
      std::size_t j = i;
      bool point = false;
      while (j < data.size() && (std::isdigit(static_cast<unsigned char>(data[j])) || (data[j] == '.' && !point))) {
        if (data[j] == '.') point = true;
        ++j;
      }
      const std::string text(data.substr(i, j - i));
      if (text == ".") bad();
      value = std::stod(text);
      has_number = true;
      i = j;
      skip();
      if (i < data.size() && data[i] == '/') {
        ++i;
        skip();
        if (i >= data.size() || data[i] < '1' || data[i] > '6') bad();
        value /= data[i] - '0';
        ++i;
        skip();
      }
    }
    if (i < data.size() && (data[i] == 'X' || data[i] == 'Y' || data[i] == 'Z')) {
      if (row > 2) bad();
      real.r(row, data[i] - 'X') += sign * (has_number ? value : 1.0);
      ++i;
    } else if (has_number) {
      if (row > 2) bad();
      real.tran[static_cast<std::size_t>(row)] += sign * value;
    } else {
      bad();
    }
    row_has_term = true;
  }
  if (row != 3) bad();
  // A rotation of a lattice onto itself has whole numbers; a translation is kept in 24ths, and one
  // of a million cells is no symmetry.
  SymOp op;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double v = real.r(static_cast<int>(r), static_cast<int>(c));
      if (v != std::round(v) || std::fabs(v) > 1000) bad();
      op.rot[r][c] = static_cast<int>(v);
    }
    if (!(std::fabs(real.tran[r]) < 1e6)) bad();
    op.tran[r] = static_cast<int>(std::trunc(24.5 * real.tran[r]));
  }
  const int at = st.ctl.list_pointer(1) + 12;
  check_room(st, at + 11, "BAD SYMM");
  solve::operator_to_words(op, st.data.ptr(at));
  st.ctl.list_pointer(1) = at;
}

namespace {

// An operator with one entry of the lattice and inversion list: x -> sign (R x + t) + lattice.
struct Combination {
  SymOp op;
  double sign;
  double lat[3];
};

void apply(const Combination& c, const double p[3], double out[3]) {
  const xtalmath::Vec3 y = solve::apply_words(c.op, p);
  for (std::size_t i = 0; i < 3; ++i) {
    const double v = c.sign * y[i] + c.lat[i];
    out[i] = v - std::floor(v);
  }
}

}  // namespace

namespace {

// Lattice translations of the LATT types 1 to 7.
const double centring[8][4][3] = {
    {},
    {{0, 0, 0}},
    {{0, 0, 0}, {0.5, 0.5, 0.5}},
    {{0, 0, 0}, {2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}},
    {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}},
    {{0, 0, 0}, {0, 0.5, 0.5}},
    {{0, 0, 0}, {0.5, 0, 0.5}},
    {{0, 0, 0}, {0.5, 0.5, 0}},
};
const int centring_count[8] = {0, 1, 2, 3, 4, 2, 2, 2};

// True when v is a lattice translation of the type (modulo whole cells).
bool lattice_vector(int type, const double v[3]) {
  for (int k = 0; k < centring_count[type]; ++k) {
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      const double d = v[i] - centring[type][k][i];
      same = same && std::fabs(d - std::round(d)) < 1e-3;
    }
    if (same) return true;
  }
  return false;
}

constexpr SymOp::Rot minus_one{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};

// A non-centrosymmetric LATT whose operators still hold an inversion: the group is
// centrosymmetric with its centre at half the inversion's translation. The origin moves onto the
// centre, the operators that are an inversion of one kept before go, and the structure is phased
// as centrosymmetric (phases of 0 or 180 degrees exist only about a centre).
void move_origin_to_centre(SolverState& st, int type) {
  if (st.cellsym.noncentrosymmetric < 0.5) return;
  const int nops = st.operator_count();
  std::vector<SymOp> ops;
  for (int n = 0; n < nops; ++n)
    ops.push_back(solve::operator_from_words(st.data.ptr(SolverState::operator_word(n + 1))));
  const auto inversion = std::find_if(ops.begin(), ops.end(), [](const SymOp& o) { return o.rot == minus_one; });
  if (inversion == ops.end()) return;
  const xtalmath::Vec3 inversion_t = solve::word_translation(*inversion);
  std::array<double, 3> centre{};
  SymOp::Tran centre_48ths{};  // the centre counted in 48ths of a cell edge
  if (!lattice_vector(type, inversion_t.data())) {
    for (std::size_t i = 0; i < 3; ++i) centre[i] = 0.5 * inversion_t[i];
    centre_48ths = inversion->tran;
  }
  // x = x' + c turns (R, t) into (R, t + (R - 1) c). In a group that the inversion closes these
  // are whole 24ths again; an odd count of 48ths is a group that is not closed, left as it is
  // for the closure check to report.
  for (SymOp& o : ops)
    for (std::size_t i = 0; i < 3; ++i) {
      int t = 2 * o.tran[i];
      for (std::size_t j = 0; j < 3; ++j) t += (o.rot[i][j] - (i == j ? 1 : 0)) * centre_48ths[j];
      if (t % 2 != 0) return;
      o.tran[i] = t / 2;
    }
  std::vector<SymOp> kept;
  for (const SymOp& o : ops) {
    const SymOp w = o.wrapped();
    bool inverted = false;
    for (const SymOp& k : kept) {
      bool minus = true;
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) minus = minus && k.rot[i][j] == -w.rot[i][j];
      double sum[3];
      for (std::size_t i = 0; i < 3; ++i) sum[i] = static_cast<double>(k.tran[i] + w.tran[i]) / SymOp::DEN;
      inverted = inverted || (minus && lattice_vector(type, sum));
    }
    if (!inverted) kept.push_back(w);
  }
  // Half of a group that is not closed is left to the closure check to report.
  if (2 * kept.size() != ops.size()) return;
  for (std::size_t n = 0; n < kept.size(); ++n)
    solve::operator_to_words(kept[n], st.data.ptr(SolverState::operator_word(static_cast<int>(n) + 1)));
  st.ctl.list_pointer(1) = SolverState::operator_word(static_cast<int>(kept.size()));
  st.cellsym.noncentrosymmetric = 0.0f;
  st.origin_shift = centre;
  std::string line = " Centrosymmetric: origin moved to the centre of symmetry at";
  for (double v : centre) fortio::append(line, fortio::F(8, 4), v);
  st.list("");
  st.list(line);
  st.list(" Coordinates are given back in the original setting");
}

}  // namespace

void first_sfac(SolverState& st) {
  const int type = std::clamp(st.ctl.list_pointer(2), 1, 7);
  move_origin_to_centre(st, type);
  const bool centric = st.cellsym.noncentrosymmetric < 0.5;
  int at = st.lattice_word(0);
  for (int pass = 0; pass < (centric ? 2 : 1); ++pass) {
    for (int k = 0; k < centring_count[type]; ++k) {
      check_room(st, at + 3, "BAD SYMM");
      const LatticeRecord entry{st.data.ptr(at)};
      entry.sign() = pass == 0 ? 1.0f : -1.0f;
      for (int j = 0; j < 3; ++j) entry.translation(j) = static_cast<float>(centring[type][k][j] + 99.5);
      at += LatticeRecord::WORDS;
    }
  }
  st.ctl.list_pointer(2) = at - 4;
  st.ctl.list_pointer(3) = at - 5;
  st.V1(OMIT_COUNT) = std::max(st.V1(OMIT_COUNT), 1.1f);

  if (st.cellsym.wavelength < 0.001f) SXER_S97(st, "ILLEGAL PARAMETER VALUE");

  const int nops = st.operator_count();
  for (int n = 0; n < nops; ++n) {
    const SymOp op = solve::operator_from_words(st.data.ptr(SolverState::operator_word(n + 1)));
    if (std::abs(op.determinant()) != 1) SXER_S97(st, "BAD SYMM");
  }

  // Closure: every image of a general point under the group must map, under every element,
  // onto exactly one image; a repeated element or a missing product shows as a failure.
  const int nlat = st.lattice_count();
  std::vector<Combination> combos;
  combos.reserve(static_cast<std::size_t>(nops * nlat));
  for (int n = 0; n < nops; ++n) {
    const SymOp op = solve::operator_from_words(st.data.ptr(SolverState::operator_word(n + 1)));
    for (int e = 0; e < nlat; ++e) {
      const LatticeRecord l = st.lattice(e);
      Combination c{op, l.sign(), {}};
      for (int i = 0; i < 3; ++i) c.lat[i] = l.translation(i) - 99.5;
      combos.push_back(c);
    }
  }
  const double p0[3] = {0.143, 0.277, 0.811};
  std::vector<std::array<double, 3>> images(combos.size());
  for (std::size_t i = 0; i < combos.size(); ++i) apply(combos[i], p0, images[i].data());
  for (int n = 0; n < nops; ++n) {
    SXCC_S97(st);
    for (const auto& image : images) {
      for (int e = 0; e < nlat; ++e) {
        double q[3];
        apply(combos[static_cast<std::size_t>(n * nlat + e)], image.data(), q);
        int matches = 0;
        for (const auto& other : images)
          if (std::fabs(q[0] - other[0]) + std::fabs(q[1] - other[1]) + std::fabs(q[2] - other[2]) < 0.001) ++matches;
        if (matches != 1) SXER_S97(st, "INCONSISTENT LATT/SYMM");
      }
    }
  }
}

// ---- scattering types

namespace {

float cross_section(const SolverElement& e, double lambda) {
  if (lambda >= 1.0) return e.cross_section[0];
  if (lambda >= 0.6) return e.cross_section[1];
  return e.cross_section[2];
}

void append_type(SolverState& st, float z, float radius, std::string_view name, float mu, float weight) {
  const int at = st.ctl.list_pointer(3) + 5;
  check_room(st, at + 4, "TOO MANY ATOMS");
  const TypeRecord type = st.type_record(at);
  type.atomic_number() = z;
  type.radius() = radius;
  SXPS_S97(type.label(), name);
  type.absorption() = mu;
  type.weight() = weight;
  st.ctl.list_pointer(3) = at;
  ++st.ctl.type_count();
}

}  // namespace

void sfac_symbols(SolverState& st, std::string_view card) {
  // card: the data of the card, columns 5 onwards, upper case, comment removed.
  for (std::size_t i = 0; i < card.size(); ++i) {
    const char c = card[i];
    if (c == ' ') continue;
    if (c == '/') break;
    if (c == '=') SXER_S97(st, "CONTINUATION LINE NOT ALLOWED HERE");
    char sym[2] = {c, i + 1 < card.size() ? card[i + 1] : ' '};
    if (sym[1] == '/' || sym[1] == '=') sym[1] = ' ';
    ++i;
    const int z = find_solver_element(std::string_view(sym, 2));
    if (z == 0) SXER_S97(st, "UNKNOWN ELEMENT FOR SFAC");
    const SolverElement& e = SOLVER_ELEMENTS[static_cast<std::size_t>(z - 1)];
    const char packed[4] = {sym[0], sym[1], ' ', ' '};
    append_type(st, static_cast<float>(z), e.radius, std::string_view(packed, 4),
                cross_section(e, st.cellsym.wavelength), e.weight);
  }
}

void sfac_explicit(SolverState& st, ReaderState& rs) {
  if (rs.numbers == 14) {
    const double zsum =
        st.card_number(1) + st.card_number(3) + st.card_number(5) + st.card_number(7) + st.card_number(9);
    append_type(st, static_cast<float>(std::trunc(zsum + 0.5)), st.card_number(13), rs.label, st.card_number(12),
                st.card_number(14));
  } else if (rs.numbers == 5) {
    append_type(st, st.card_number(1), st.card_number(4), rs.label, st.card_number(3), st.card_number(5));
  } else {
    SXER_S97(st, "WRONG NUMBER OF PARAMETERS");
  }
}

// ---- cell contents

void compose_patt(SolverState& st, ReaderState& rs) {
  const int n = rs.patt_n < 0 ? 0 : rs.patt_n;
  const double* p = rs.patt_numbers;
  const double nv = n >= 1 ? p[0] : rs.patt_nv;
  if (std::fabs(nv) < 0.99) SXER_S97(st, "ILLEGAL PARAMETER VALUE");
  const double dmin = n >= 2 ? p[1] : rs.patt_dmin;
  const double resl = n >= 3 ? p[2] : 0.0;
  const double nsup = n >= 4 ? p[3] : rs.patt_nsup;
  const double zmin = n >= 5 ? p[4] : rs.patt_zmin;
  const double maxat = n >= 6 ? p[5] : rs.patt_maxat;
  st.patt.nv = static_cast<float>(nv);
  st.patt.nsup =
      static_cast<float>(sign_of(std::trunc(std::fabs(nsup)) + std::min(std::fabs(dmin), 99.0) / 100.0, dmin));
  st.patt.resl = static_cast<float>(resl);
  st.patt.maxat = static_cast<float>(std::trunc(std::fabs(maxat)) + std::min(std::fabs(zmin), 99.0) / 100.0);
}

void difference_defaults(SolverState& st, ReaderState& rs) {
  rs.difference_applied = true;
  rs.kapscal = -0.75;
  if (rs.tref < 3 && !rs.patt && !rs.psee) st.patt.kapscal() = -0.75f;
  rs.R = std::trunc(std::min(rs.X / 24.0 + 150.0, rs.X / 12.0));
  if (rs.init <= 0) st.tref.init_nn = static_cast<float>(std::trunc(0.02 * rs.R) + 7.12);
  if (rs.phan < 3) st.tref.phan_boltz = 0.3f;
  if (!rs.macromolecular) {
    if (rs.phan < 4) st.tref.phan_ns = static_cast<float>(std::min(std::trunc(0.7 * rs.R + 30.0) + 0.1, rs.R));
    if (rs.tref < 4) st.tref.ntan = 3.01f;
    if (rs.tref < 5 && !rs.patt) st.patt.wn() = static_cast<float>(std::max(std::min(-30.0 * rs.Q, -0.2), -0.75));
  }
  rs.patt_nv = 4.1;
  if (rs.patt) compose_patt(st, rs);
}

namespace {

// The sums over the cell contents of UNIT, in single precision as the printed values have always
// come from them. F(000) counts the electrons; the sums of the scattering, f = |Z + f' + i f''| with
// the dispersion of DISP (Z without it), weigh each atom by what it scatters at the run's wavelength.
struct CellContents {
  float s1 = 0;                           // Σ nZ, F(000)
  float f1 = 0, s2 = 0, s3 = 0, s15 = 0;  // Σ nf, Σ nf², Σ nf³, Σ nf^1.5
  float cell_weight = 0, absorption = 0, non_h = 0, max_z2 = 0, max_z = 0;
  int heavy = 0;  // types with Z of 10 and above
  float heavy_z = 0.0001f;
  double maxat_extra = 0;
};

// Sums the cell contents and leaves each type's count in its weight word.
CellContents sum_cell_contents(SolverState& st) {
  CellContents cc;
  const int first = st.ctl.list_pointer(2) + 4;
  const int nlat = st.lattice_count();
  const int nops = st.operator_count();
  for (int t = 0; t < st.ctl.type_count(); ++t) {
    const TypeRecord type = st.type_record(first + 5 * t);
    const float n = st.card_number(t + 1);
    const float z = type.atomic_number();
    const auto f = static_cast<float>(st.dispersion.modulus(t + 1, z));
    const float nf = n * f;
    cc.s1 += n * z;
    cc.f1 += nf;
    cc.s2 += nf * f;
    cc.s3 += nf * f * f;
    cc.s15 += nf * std::sqrt(std::fabs(f));
    cc.cell_weight += n * type.weight();
    cc.absorption += n * type.absorption();
    if (z > 1.5f) cc.non_h += n;
    cc.max_z2 = std::max(cc.max_z2, f * f);
    cc.max_z = std::max(cc.max_z, z);
    if (z >= 10.0f) {
      ++cc.heavy;
      cc.heavy_z += z;
      cc.maxat_extra += std::max(2.0, std::trunc(n / static_cast<double>(nlat * nops)));
    }
    type.weight() = n;
  }
  if (!(cc.s2 > 0)) SXER_S97(st, "ILLEGAL PARAMETER VALUE");
  return cc;
}

void list_cell_contents(SolverState& st, const CellContents& cc, float v, float at_vol) {
  std::string l1 = " V =";
  fortio::append(l1, fortio::F(12, 2), static_cast<double>(v));
  l1 += "     At vol =";
  fortio::append(l1, fortio::F(8, 1), static_cast<double>(at_vol));
  l1 += "     F(000) =";
  fortio::append(l1, fortio::F(10, 1), static_cast<double>(cc.s1));
  l1 += "     mu =";
  fortio::append(l1, fortio::F(7, 2), static_cast<double>(0.1f * cc.absorption / v));
  l1 += " mm-1";
  std::string l2 = " Max single Patterson vector =";
  fortio::append(l2, fortio::F(6, 1), static_cast<double>(999.1f * cc.max_z2 / cc.s2));
  l2 += "    cell wt =";
  fortio::append(l2, fortio::F(10, 2), static_cast<double>(cc.cell_weight));
  l2 += "    rho =";
  fortio::append(l2, fortio::F(7, 3), static_cast<double>(1.66052f * cc.cell_weight / v));
  st.list("");
  st.list(l1);
  st.list("");
  st.list(l2);
  st.list("");
}

// The line whose table of absorption the built-in elements take at the run's wavelength, where it lies
// within 1 % of a tube's K-alpha line; 0 elsewhere.
double tabulated_line(double lambda) {
  const double line = lambda >= 1.0 ? 1.54178 : lambda >= 0.6 ? 0.71073 : 0.56083;
  return lambda >= 0.99 * line && lambda <= 1.01 * line ? line : 0.0;
}

// Off the tube lines the built-in table holds no values at the run's wavelength: a type without a DISP card
// takes the absorption of the nearest table's line and no f' or f'' (the instruction files the suite writes
// give DISP for every type but H there). The listing says so, and for which types, under the mu it printed.
void list_tabulated_line(SolverState& st, const ReaderState& rs) {
  const double lambda = st.cellsym.wavelength;
  if (tabulated_line(lambda) > 0) return;
  const int first = st.ctl.list_pointer(2) + 4;
  std::string types;
  int count = 0;
  for (int t = 0; t < st.ctl.type_count(); ++t) {
    const TypeRecord type = st.type_record(first + 5 * t);
    if (type.atomic_number() < 1.5f) continue;
    if (std::find(rs.disp_types.begin(), rs.disp_types.end(), t + 1) != rs.disp_types.end()) continue;
    const std::string label = SXUS_S97(type.label());
    types += (count++ == 0 ? "" : ", ") + label.substr(0, label.find_last_not_of(' ') + 1);
  }
  if (count == 0) return;
  const char* table = lambda >= 1.0   ? "Cu K-alpha (1.54178 A)"
                      : lambda >= 0.6 ? "Mo K-alpha (0.71073 A)"
                                      : "Ag K-alpha (0.56083 A)";
  std::string at;
  fortio::append(at, fortio::F(10, 5), lambda);
  st.list(" ** WARNING - the built-in table gives no absorption at " + at.substr(at.find_first_not_of(' ')) +
          " A: mu above takes that of " + table);
  // The types, as many to a line as the listing's width holds.
  std::string line =
      " ** and f', f'' as 0, for " + std::string(count == 1 ? "the type" : "the types") + " without a DISP card:";
  std::size_t from = 0;
  while (from < types.size()) {
    const std::size_t room = 120 - std::min<std::size_t>(line.size(), 120);
    std::size_t to = types.size();
    if (to - from > room) {
      to = types.rfind(", ", from + room);
      to = to == std::string::npos || to <= from ? from + room : to + 1;
    }
    st.list(line + " " + types.substr(from, to - from));
    from = to;
    while (from < types.size() && types[from] == ' ') ++from;
    line = " **";
  }
  st.list("");
}

// TREF kapscal: smaller for acentric groups, and again when an axis keeps its direction in every
// operator; its sign flipped in P1.
double default_kapscal(SolverState& st, double c) {
  const int nops = st.operator_count();
  const double c1 = 0.05 * c;
  double k = 0.9 - c1;
  bool axis_kept = false;
  for (int axis = 0; axis < 3; ++axis) {
    bool inverted = false;
    for (int n = 0; n < nops; ++n)
      if (st.D(SolverState::operator_word(n + 1) + 4 * axis) < -0.5f) inverted = true;
    if (!inverted) axis_kept = true;
  }
  if (c > 0.5 && axis_kept) k -= c1;
  if (nops == 1) k = c1 - k;
  return k;
}

// The direct-methods defaults (ESEL, INIT, TREF, PHAN) from the cell contents; numbers the
// instructions gave stay.
void direct_methods_defaults(SolverState& st, ReaderState& rs, const CellContents& cc, float v) {
  const int nops = st.operator_count();
  const double W = 4.0 * st.lattice_count();
  const double N = nops;
  const double c = st.cellsym.noncentrosymmetric;
  const double U = (2.0 - c) / W;
  rs.Q = double(cc.s15) * cc.s15 / (double(cc.f1) * cc.f1 * cc.f1 * U);
  rs.X = 16.0 * (v / W + 200.0);
  const double x = rs.X / (12.0 * N);
  rs.R = std::trunc(std::min(x, 0.7 * x + 150.0));
  st.cellsym.e_scale = static_cast<float>(std::sqrt(W / 4.0 / cc.s2));
  st.cellsym.kappa0 = static_cast<float>(cc.s3 / (std::sqrt(std::fabs(U * cc.s2)) * cc.s2));
  if (nops == 1) {
    if (rs.esel < 1) st.esel.emin = 1.0f;
    st.tref.init_nf = 8.2f;
  } else {
    st.tref.init_nf = 16.2f;
  }

  const double k = default_kapscal(st, c);
  rs.kapscal = k;
  if (rs.tref < 3 && !rs.patt && !rs.psee) st.patt.kapscal() = static_cast<float>(k);

  const double c1 = 0.05 * c;
  if (rs.phan < 1) st.tref.phan_steps = 10.1f;
  if (rs.phan < 2) st.tref.phan_cool = 0.9f;
  if (rs.phan < 3) st.tref.phan_boltz = static_cast<float>(0.4 - 2 * c1);
  if (rs.phan < 4) {
    const double extra = nops == 1 ? 24.0 : nops == 2 ? 12.0 : 0.0;
    st.tref.phan_ns =
        static_cast<float>(std::min(std::trunc(0.5 * rs.R + 30.0) + 0.1 + extra * c * rs.R / 120.0, rs.R));
  }
  if (rs.phan < 5) st.tref.phan_mtpr = 40.1f;
  if (rs.phan < 6) st.tref.phan_mnqr = 10.1f;

  int translated = 0;
  for (int n = 1; n <= nops; ++n) {
    const OperatorRecord op = st.operator_at(SolverState::operator_word(n));
    if (std::fabs(op.translation(0)) + std::fabs(op.translation(1)) + std::fabs(op.translation(2)) > 0.1f) ++translated;
  }
  if (rs.tref < 4) st.tref.ntan = static_cast<float>(c + 2.01);
  if (rs.tref < 5 && !rs.patt)
    st.patt.wn() = static_cast<float>(
        std::max(std::min(-(2.0 - c) * rs.Q * (30.0 - 10.0 * std::min(translated, 1)), -0.2), 0.2 * c - 0.95));
  st.tref.init_nn = static_cast<float>(std::trunc(0.02 * rs.R) + 7.12);
  st.tref.init_splus = 0.8f;
}

// The Patterson defaults (PATT) from the cell contents.
void patterson_defaults(SolverState& st, ReaderState& rs, const CellContents& cc, float v) {
  const double W = 4.0 * st.lattice_count();
  const double c = st.cellsym.noncentrosymmetric;
  rs.patt_dmin = 1.8;
  rs.patt_zmin = std::min(cc.max_z / 5.0, 7.0);
  rs.patt_maxat = std::clamp(4.0 + cc.maxat_extra, 8.0, 20.0);
  rs.patt_nsup = std::min({std::max(std::trunc(std::sqrt(400.0 * cc.heavy * v / cc.heavy_z)), 100.0),
                           std::trunc(19800.0 / ((W - 4.0) / (8.0 - 4.0 * c) + 2.0)), 1000.0});
  rs.patt_nv = 1.1;
  rs.plan_default = 0;
}

// Macromolecular delta-F data (acentric, large volume per atom and per lattice point): their own
// defaults.
void macromolecular_defaults(SolverState& st, ReaderState& rs) {
  rs.macromolecular = true;
  st.list("     ** Macromolecular delta-F data assumed for setting defaults **");
  if (rs.esel < 2) st.esel.emax = 2.5f;
  if (rs.esel < 3) st.esel.del_u = 0.0f;
  if (rs.tref < 4) st.tref.ntan = -2.01f;
  if (rs.tref < 5 && !rs.patt) st.patt.wn() = 0.25f;
  st.esel.omit_s_half = 0.5f;
  st.tref.init_nn = 20.12f;
  if (rs.phan < 4) st.tref.phan_ns = 300.1f;
  rs.R = 500.1;
  double shortest = std::min({st.cell.a(), st.cell.b(), st.cell.c()});
  rs.patt_dmin = -std::max(0.3 * shortest, 4.0);
  rs.patt_nsup = std::min(60.0 * st.operator_count() + 180.0, 1000.0);
  rs.plan_default = 20.1;
  rs.patt_nv = 4.1;
}

}  // namespace

void compose_init(SolverState& st, const ReaderState& rs) {
  const double* p = rs.init_numbers;
  const int n = rs.init;
  const double nn = n >= 1 ? p[0] : std::trunc(st.tref.init_nn);
  const double nf = n >= 2 ? p[1] : st.tref.init_nf;
  const double sp = std::max(n >= 3 ? p[2] : 0.8, 0.5);
  const double sm = std::min(n >= 4 ? p[3] : 0.2, 0.5);
  const double wr = std::clamp(n >= 5 ? p[4] : 0.2, 0.0, 1.0);
  st.tref.init_nn = static_cast<float>(std::trunc(std::fabs(nn) + 0.1) + wr / 10.0 + 0.1);
  st.tref.init_splus = static_cast<float>(sp);
  st.tref.init_nf = static_cast<float>(std::trunc(std::fabs(nf)) + sm);
}

void set_dispersion(SolverState& st, ReaderState& rs) {
  // "DISP $C ...": the element may carry the "$" that marks a scattering type's name in place of an atom's.
  std::string name = rs.label;
  if (!name.empty() && name.front() == '$') name.erase(0, 1);
  name.resize(4, ' ');
  const int first = st.ctl.list_pointer(2) + 4;
  int type = 0;
  for (int t = 0; t < st.ctl.type_count() && type == 0; ++t)
    if (SXUS_S97(st.type_record(first + 5 * t).label()) == name) type = t + 1;
  if (rs.label == "X" || type == 0) SXER_S97(st, "UNKNOWN ELEMENT FOR DISP");
  if (rs.numbers < 2 || rs.numbers > 3) SXER_S97(st, "WRONG NUMBER OF PARAMETERS");
  if (type > MAX_SCATTERING_TYPES) SXER_S97(st, "TOO MANY SCATTERING TYPES");
  // Numbers no element has (99999999 for a value not known) would outweigh the cell's atoms in every sum
  // of the run: the card is refused with its place, as a field that is no number is.
  if (rs.numbers == 3 && st.card_number(3) < 0) SXER_S97(st, "ILLEGAL PARAMETER VALUE");
  if (const std::string fault =
          xtalmath::dispersion_fault(st.card_number(1), st.card_number(2), rs.numbers == 3 ? st.card_number(3) : -1.0);
      !fault.empty())
    SXER_S97(st, "ILLEGAL PARAMETER VALUE: " + fault);
  TypeDispersion& d = st.dispersion.type[static_cast<std::size_t>(type - 1)];
  d.f1 = st.card_number(1);
  d.f2 = st.card_number(2);
  // No element absorbs less than nothing; mu is the cross-section per atom (barns), as the built-in
  // table's, which it replaces for the cell's absorption.
  rs.disp_types.push_back(type);
  if (rs.numbers == 3) {
    st.type_record(first + 5 * (type - 1)).absorption() = st.card_number(3);
  }
}

void set_unit(SolverState& st, ReaderState& rs) {
  if (rs.numbers != st.ctl.type_count()) SXER_S97(st, "WRONG NUMBER OF PARAMETERS");
  const int lp3 = st.ctl.list_pointer(3);
  st.ctl.list_pointer(4) = lp3 + 3;
  st.ctl.list_pointer(6) = lp3 + 5;

  const CellContents cc = sum_cell_contents(st);
  const float v = std::fabs(st.cellsym.volume);
  const float at_vol = cc.non_h > 0 ? v / cc.non_h : 0.0f;
  list_cell_contents(st, cc, v, at_vol);
  list_tabulated_line(st, rs);

  direct_methods_defaults(st, rs, cc, v);
  patterson_defaults(st, rs, cc, v);
  const double W = 4.0 * st.lattice_count();
  if (st.cellsym.noncentrosymmetric * at_vol >= 100.0 && 1000.0 * W <= v) macromolecular_defaults(st, rs);
  rs.unit = true;
  if (rs.esel >= 0 && st.esel.emin < 0) difference_defaults(st, rs);
  // INIT came before UNIT: its defaults are known only now.
  if (rs.init >= 0) compose_init(st, rs);
  if (rs.patt) compose_patt(st, rs);
}

// ---- atoms and vectors

namespace {

// A coordinate or occupancy coded with a free variable.
double free_variable(SolverState& st, ReaderState& rs, double v) {
  const int m = std::max(static_cast<int>(std::trunc(std::fabs(v) / 10.0 + 126.5)), 127);
  if (m > rs.fvar_last) SXER_S97(st, "ILLEGAL PARAMETER VALUE");
  const double s = sign_of(0.5, v + 5.0);
  const double r = fmod_f(v + 5.0, 10.0) - 10.0 * s;
  const double f = st.V1(m);
  return r * (fmod_f(f + 5.0, 10.0) + s - 5.5);
}

}  // namespace

void add_atom(SolverState& st, ReaderState& rs) {
  const int n = rs.numbers;
  if (!((n >= 4 && n <= 7) || n == 11)) SXER_S97(st, "WRONG NUMBER OF PARAMETERS");
  if (rs.vect) SXER_S97(st, "REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
  const double sfac = st.card_number(1);
  const int t = static_cast<int>(std::trunc(sfac));
  if (t < 1 || t > st.ctl.type_count()) SXER_S97(st, "ILLEGAL PARAMETER VALUE");
  const double molecule = rs.molecule > 0 ? rs.molecule : 0.1;
  double xyz[3];
  if (rs.frag) {
    if (!rs.spin) SXER_S97(st, "SPIN MISSING");
    const std::array<float, 6>& f = st.placement.fragment_frame;
    const double m1 = f[0], m2 = f[1], m3 = f[2], m4 = f[3], m5 = f[4], m6 = f[5];
    double X = st.card_number(2) / m1;
    double Y = (st.card_number(3) - m2 * X) / m3;
    double Z = (st.card_number(4) - m4 * X - m5 * Y) / m6;
    const auto turn = [](double& p, double& q, double co, double si) {
      const double a = co * p - si * q, b = si * p + co * q;
      p = a;
      q = b;
    };
    turn(Y, Z, st.V1(SPIN_COSINES), st.V1(SPIN_SINES));
    turn(Z, X, st.V1(SPIN_COSINES + 1), st.V1(SPIN_SINES + 1));
    turn(X, Y, st.V1(SPIN_COSINES + 2), st.V1(SPIN_SINES + 2));
    xyz[0] = st.cellsym.fractionalise[0] * X;
    xyz[1] = st.cellsym.fractionalise[1] * X + st.cellsym.fractionalise[2] * Y;
    xyz[2] = st.cellsym.fractionalise[3] * X + st.cellsym.fractionalise[4] * Y + st.cellsym.fractionalise[5] * Z;
  } else {
    for (int i = 0; i < 3; ++i) xyz[i] = free_variable(st, rs, st.card_number(2 + i));
  }
  const double occ = free_variable(st, rs, n >= 5 ? st.card_number(5) : 1.0);
  for (int i = 0; i < 3; ++i)
    xyz[i] = st.placement.move_sign * xyz[i] + st.placement.move_shift[static_cast<std::size_t>(i)] -
             st.origin_shift[static_cast<std::size_t>(i)];

  const int at = st.ctl.list_pointer(6);
  check_room(st, at + 7, "TOO MANY ATOMS");
  const AtomRecord atom = st.atom(at);
  atom.code() = static_cast<float>(1000.0 * t + molecule);
  for (int i = 0; i < 3; ++i) atom.x(i) = static_cast<float>(xyz[i]);
  atom.occupancy() = static_cast<float>(occ);
  atom.height() = st.card_number(6);
  atom.reach() = st.card_number(7);
  st.ctl.list_pointer(6) = at + AtomRecord::WORDS;
  rs.atoms = true;
}

void add_vect(SolverState& st, ReaderState& rs) {
  if (rs.numbers != 3) SXER_S97(st, "WRONG NUMBER OF PARAMETERS");
  if (rs.atoms) SXER_S97(st, "REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
  const int start = st.ctl.list_pointer(4) + 2;
  const int end = st.ctl.list_pointer(6);  // next free word
  check_room(st, end + 7, "TOO MANY ATOMS");
  for (int w = end - 1; w >= start; --w) st.D(w + AtomRecord::WORDS) = st.D(w);
  ++rs.vect_count;
  const AtomRecord vector = st.atom(start);
  SXPN_S97(vector.label(), rs.vect_count);
  vector.code() = 0;
  for (int i = 0; i < 3; ++i) vector.x(i) = st.card_number(1 + i);
  vector.occupancy() = -9e9f;
  vector.height() = -1.0f;
  vector.length() = 0;
  st.ctl.list_pointer(6) = end + AtomRecord::WORDS;
  rs.vect = true;
}

}  // namespace orvex::detail
