// E statistics proper: the instruction cards, the per-reflection terms, the Wilson plot and curve, the
// rescaling by parity group, the moments and distributions, the listing and the verdict.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "fortio/edit.hpp"
#include "orvex/reflections/estats.hpp"
#include "sort_merge_text.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

const std::array<std::array<double, 3>, 10> estats_theoretical_moments = {{
    {0.886, 0.798, 0.718},
    {1.000, 1.000, 1.000},
    {1.329, 1.596, 1.916},
    {2.000, 3.000, 4.500},
    {3.323, 6.383, 12.26},
    {6.000, 15.00, 37.50},
    {0.736, 0.968, 1.145},
    {1.000, 2.000, 3.500},
    {2.000, 8.000, 26.00},
    {2.415, 8.691, 26.903},
}};

namespace {

using detail::records;
using Sink = std::function<void(std::string_view)>;

// Two-Gaussian scattering factors with a constant: a1, b1, a2, b2, c.
struct ScatteringEntry {
  const char* code;
  double a1, b1, a2, b2, c;
};
constexpr ScatteringEntry scattering_table[] = {
    {"H", 0.388, 7.151, 0.601, 30.18, 0.008},  {"LI", 1.56, 3.264, 1.059, 108.3, 0.3747},
    {"BE", 1.261, 2.62, 2.008, 54.77, 0.7163}, {"B", 1.207, 5.745, 2.53, 38.23, 1.243},
    {"C", 2.112, 7.827, 2.462, 31.65, 1.412},  {"N", 3.188, 7.341, 2.305, 26.84, 1.498},
    {"O", 4.197, 6.327, 2.218, 22.83, 1.578},  {"F", 5.155, 5.392, 2.172, 19.61, 1.668},
    {"NA", 7.488, 4.821, 1.28, 96.71, 2.216},  {"MG", 7.426, 3.77, 2.267, 69.72, 2.291},
    {"AL", 7.276, 3.143, 3.192, 55.67, 2.491}, {"SI", 6.988, 2.739, 4.169, 43.28, 2.801},
    {"P", 6.509, 2.602, 5.107, 34.46, 3.343},  {"S", 5.967, 2.753, 5.925, 28.44, 4.073},
    {"CL", 5.557, 3.176, 6.573, 24.26, 4.839}, {"K", 9.544, 7.683, 2.843, 53.75, 6.494},
    {"CA", 10.25, 7.176, 3.086, 79.64, 6.616}, {"TI", 11.69, 6.3, 3.419, 62.92, 6.846},
    {"V", 12.5, 5.929, 3.482, 57.74, 6.966},   {"CR", 13.67, 5.789, 3.131, 46.7, 7.147},
    {"MN", 14.17, 5.252, 3.554, 49.62, 7.226}, {"FE", 15.01, 4.958, 3.573, 46.5, 7.375},
    {"CO", 15.84, 4.687, 3.578, 43.88, 7.541}, {"NI", 16.69, 4.44, 3.558, 41.79, 7.712},
    {"CU", 17.88, 4.357, 3.088, 35.63, 7.986}, {"ZN", 18.32, 4.019, 3.501, 38.46, 8.136},
    {"AS", 18.62, 3.091, 5.729, 35.4, 8.601},  {"SE", 18.48, 2.815, 6.744, 30.87, 8.727},
    {"BR", 18.18, 2.638, 7.71, 27.32, 9.07},   {"RB", 17.27, 3.382, 7.397, 28.9, 12.09},
    {"SR", 17.95, 4.361, 5.919, 44.38, 13.92}, {"ZR", 18.21, 4.515, 6.578, 42.3, 15.06},
    {"MO", 18.38, 4.49, 7.602, 30.85, 15.88},  {"RU", 19.56, 4.686, 7.598, 28.2, 16.72},
    {"RH", 20.42, 4.797, 7.36, 27.65, 17.11},  {"PD", 20.02, 4.398, 8.892, 20.92, 17.04},
    {"AG", 22.37, 4.881, 6.844, 26.38, 17.69}, {"CD", 23.74, 4.953, 6.153, 32.06, 18.02},
    {"SN", 25.2, 4.631, 6.411, 40.81, 18.3},   {"SB", 25.41, 4.29, 7.297, 39.07, 18.22},
    {"I", 25.51, 3.653, 9.41, 33.09, 18.02},   {"CS", 25.57, 3.556, 10.22, 31.7, 18.93},
    {"BA", 26.03, 4.022, 9.23, 38.86, 20.42},  {"W", 36.53, 3.505, 8.741, 33.47, 28.57},
    {"OS", 36.5, 3.46, 9.627, 29.8, 29.71},    {"PT", 36.08, 3.333, 11.22, 23.06, 30.56},
    {"AU", 36.22, 3.36, 11.46, 22.12, 31.19},  {"HG", 37.13, 3.585, 10.38, 25.33, 32.35},
    {"PB", 38.75, 3.82, 9.179, 33.99, 33.92},  {"BI", 39.16, 3.714, 9.659, 35.23, 34.06},
};

constexpr std::array<double, 25> hypercentric_nz = {0.368, 0.463, 0.526, 0.574, 0.612, 0.643, 0.670, 0.694, 0.715,
                                                    0.733, 0.765, 0.791, 0.813, 0.832, 0.848, 0.863, 0.875, 0.886,
                                                    0.896, 0.905, 0.913, 0.920, 0.926, 0.932, 0.938};
constexpr std::array<double, 25> acentric_e = {0.990, 0.961, 0.914, 0.852, 0.779, 0.698, 0.613, 0.527, 0.445,
                                               0.368, 0.298, 0.237, 0.185, 0.141, 0.105, 0.077, 0.056, 0.039,
                                               0.027, 0.018, 0.012, 0.008, 0.005, 0.003, 0.002};
constexpr std::array<double, 25> centric_e = {0.920, 0.841, 0.764, 0.689, 0.617, 0.549, 0.484, 0.424, 0.368,
                                              0.317, 0.271, 0.230, 0.194, 0.161, 0.134, 0.110, 0.089, 0.072,
                                              0.057, 0.046, 0.036, 0.028, 0.021, 0.016, 0.012};
constexpr std::array<double, 25> hypercentric_e = {0.842, 0.734, 0.645, 0.569, 0.503, 0.444, 0.392, 0.345, 0.304,
                                                   0.267, 0.234, 0.204, 0.178, 0.155, 0.134, 0.116, 0.100, 0.086,
                                                   0.073, 0.062, 0.053, 0.045, 0.038, 0.032, 0.027};

struct Species {
  std::string code;
  double count = 0;
  double a1 = 0, b1 = 0, a2 = 0, b2 = 0, c = 0;
  double f(double s2) const { return a1 * std::exp(-b1 * s2) + a2 * std::exp(-b2 * s2) + c; }
};

// Everything the cards of "e-stats.ins" set up.
struct Setup {
  // Until a CELL card comes, no cell: every s^2 is 0.
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};
  bool centric = false;
  char lattice = 'P';
  int operator_count = 0;
  std::array<std::array<std::array<int, 2>, 3>, estats_max_operators> columns{};
  std::vector<Species> species;
  double k0 = 1;
  int symmetry_class = 1;
};

bool is_symm_char(char c) {
  return (c >= '0' && c <= '9') || c == 'X' || c == 'Y' || c == 'Z' || c == ' ' || c == ',' || c == '+' || c == '-' ||
         c == '/' || c == '*' || c == '.';
}

// Reads a number at pos (optional '-', digits, optional point); nullopt when none is there.
std::optional<double> read_number(const std::string& card, std::size_t& pos) {
  const std::size_t start = pos;
  std::size_t p = pos;
  if (p < card.size() && card[p] == '-') ++p;
  bool digits = false;
  while (p < card.size() && (std::isdigit(static_cast<unsigned char>(card[p])) || card[p] == '.')) {
    digits = digits || card[p] != '.';
    ++p;
  }
  if (!digits) return std::nullopt;
  pos = p;
  return std::strtod(card.substr(start, p - start).c_str(), nullptr);
}

void skip_blanks(const std::string& card, std::size_t& pos) {
  while (pos < card.size() && card[pos] == ' ') ++pos;
}

std::string read_word(const std::string& card, std::size_t& pos) {
  std::string w;
  while (pos < card.size() && std::isalpha(static_cast<unsigned char>(card[pos]))) w += xtalmath::to_upper(card[pos++]);
  return w;
}

// ES_TRANSL: the cards after the title. False after a card that does not read; `bad` is that card.
bool read_cards(std::span<const std::string> cards, Setup& s, std::string& bad, std::string& why) {
  bool in_symm = false;
  bool ended = false;
  for (std::size_t n = 1; n < cards.size() && !ended; ++n) {
    std::string card = cards[n].substr(0, std::min<std::size_t>(cards[n].size(), 80));
    for (char& c : card)
      if (c == '\t' || c == '\r') c = ' ';
    std::size_t pos = 0;
    auto fail = [&](std::string reason) {
      bad = card;
      why = std::move(reason);
      return false;
    };
    while (true) {
      skip_blanks(card, pos);
      if (pos >= card.size()) break;
      const char c0 = xtalmath::to_upper(card[pos]);
      if (in_symm && is_symm_char(c0)) {
        // One operator per card: rows separated by commas, at most two coordinates per row.
        std::array<std::array<int, 2>, 3> rows{};
        int row = 0, sign = 1;
        bool any = false;
        while (pos < card.size()) {
          const char c = xtalmath::to_upper(card[pos]);
          if (!is_symm_char(c)) break;
          ++pos;
          if (c == 'X' || c == 'Y' || c == 'Z') {
            auto& r = rows[static_cast<std::size_t>(row)];
            const int column = (c - 'X' + 1) * sign;
            if (r[0] == 0)
              r[0] = column;
            else if (r[1] == 0)
              r[1] = column;
            else
              return fail("more than two coordinates in one row of a symmetry operator");
            any = true;
            sign = 1;
          } else if (c == '-') {
            sign = -1;
          } else if (c == '+') {
            sign = 1;
          } else if (c == ',') {
            if (++row > 2) return fail("more than three rows in a symmetry operator");
            sign = 1;
          }
          // Digits, points, slashes and asterisks make the translation, which the statistics do not use.
        }
        if (any) {
          if (s.operator_count >= estats_max_operators) return fail("more than 24 symmetry operators");
          s.columns[static_cast<std::size_t>(s.operator_count++)] = rows;
        }
        if (pos >= card.size()) break;
        in_symm = false;
        continue;
      }
      in_symm = false;
      if (!std::isalpha(static_cast<unsigned char>(card[pos]))) return fail("a character that belongs to no keyword");
      const std::string word = read_word(card, pos);
      const std::string key = word.substr(0, 3);
      if (key == "CEL") {
        std::vector<double> v;
        while (true) {
          skip_blanks(card, pos);
          auto x = read_number(card, pos);
          if (!x) break;
          v.push_back(*x);
        }
        if (v.size() != 6) return fail("CELL needs six numbers");
        // The reason every reader of a CELL card gives, the card named beside it.
        if (const std::string reason = xtalmath::cell_fault_reason({v[0], v[1], v[2], v[3], v[4], v[5]});
            !reason.empty())
          return fail("the CELL card gives no cell (" + reason + ")");
        // ES_INCELL and ES_VOL.
        s.cell = xtalmath::UnitCell(v[0], v[1], v[2], v[3], v[4], v[5]);
      } else if (key == "CEN") {
        s.centric = true;
      } else if (key == "NON") {
      } else if (key == "LAT") {
        skip_blanks(card, pos);
        const std::string letter = read_word(card, pos);
        if (letter.empty()) return fail("LATT needs a lattice letter");
        s.lattice = letter[0];
      } else if (key == "SYM") {
        in_symm = true;
      } else if (key == "CON") {
        while (true) {
          skip_blanks(card, pos);
          if (pos >= card.size()) break;
          const std::string symbol = read_word(card, pos);
          if (symbol.empty() || symbol.size() > 2)
            return fail("CONTENTS needs element symbols of one or two letters, each with a count");
          skip_blanks(card, pos);
          auto count = read_number(card, pos);
          if (!count) return fail("CONTENTS needs a count after each element symbol");
          if (static_cast<int>(s.species.size()) >= estats_max_species)
            return fail("more than 12 species on the CONTENTS card");
          Species sp;
          sp.code = symbol;
          sp.count = *count;
          s.species.push_back(sp);
        }
      } else if (key == "END") {
        ended = true;
        break;
      } else {
        // A keyword the statistics have no use for: its numbers go with it.
        for (int k = 0; k < 8; ++k) {
          skip_blanks(card, pos);
          if (!read_number(card, pos)) break;
        }
      }
    }
  }
  static constexpr std::string_view letters = "PABCIFR";
  if (letters.find(s.lattice) == std::string_view::npos) {
    bad = std::string("LATT  ") + s.lattice;
    why = "the lattice letter is none of P, A, B, C, I, F, R";
    return false;
  }
  if (s.operator_count == 0) {
    s.operator_count = 1;
    s.columns[0] = {{{1, 0}, {2, 0}, {3, 0}}};
  }
  return true;
}

bool row_refers_to(const std::array<int, 2>& row, int column) {
  return std::abs(row[0]) == column || std::abs(row[1]) == column;
}

// The lattice factor and the symmetry class of the operators.
void symmetry_class(Setup& s) {
  bool first_row_z = false, first_row_y = false, first_starts_z = false, hexagonal_like = false;
  for (int n = 0; n < s.operator_count; ++n) {
    const auto& op = s.columns[static_cast<std::size_t>(n)];
    if (row_refers_to(op[0], 3)) first_row_z = true;
    if (std::abs(op[0][0]) == 3) first_starts_z = true;
    if (row_refers_to(op[0], 2)) first_row_y = true;
    if (n > 0 && !row_refers_to(op[0], 2) && !row_refers_to(op[0], 3) && !row_refers_to(op[1], 1))
      hexagonal_like = true;
  }
  switch (s.lattice) {
  case 'P': s.k0 = 1; break;
  case 'F': s.k0 = 4; break;
  case 'R': s.k0 = first_starts_z ? 1 : 3; break;
  default: s.k0 = 2;
  }
  if (first_row_z) {
    s.symmetry_class = s.lattice == 'R' ? 7 : 8;
  } else if (first_row_y) {
    if (s.operator_count == 4 || s.operator_count == 8)
      s.symmetry_class = 4;
    else
      s.symmetry_class = hexagonal_like ? 6 : 5;
  } else {
    s.symmetry_class = std::min(s.operator_count, 3);
  }
}

int imod(int a, int m) { return std::abs(a) % m; }

int group_of(int cls, int h, int k, int l) {
  switch (cls) {
  case 1:
  case 2:
  case 3: return 1 + imod(h, 2) + 2 * imod(k, 2) + 4 * imod(l, 2);
  case 4: return 1 + imod(h, 2) + imod(k, 2) + 3 * imod(l, 2);
  case 5:
  case 6: return 1 + 3 * imod(l, 2) + (imod(h, 3) == 0) + (imod(k, 3) == 0 || imod(h + k, 3) == 0);
  default: return 1 + 3 * imod(h + k + l, 2) + (imod(h - l, 3) == 0) + (imod(k - l, 3) == 0 || imod(h - k, 3) == 0);
  }
}

// One reflection after ES_CARDIN and ES_FCAL.
struct Term {
  int h, k, l;
  int m, eps, group;
  double e2raw, s2;
};

double centric_nz(double z) {
  const double x = std::sqrt(z / 2);
  const double t = 1 / (1 + 0.47047 * x);
  return 1 - (0.34802 * t - 0.09588 * t * t + 0.74786 * t * t * t) * std::exp(-z / 2);
}

// The 120-column heading of the moment and N(z) tables.
std::string class_heading(int cls, bool z_column) {
  std::string line(120, ' ');
  auto put = [&line](int column, std::string_view text) {
    line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  };
  if (z_column)
    put(6, " Z");
  else
    put(6, "Average");
  put(25, "All data");
  put(40, "hkl");
  if (cls == 7)
    put(49, "h,k,2k-h");
  else
    put(52, "0kl");
  put(64, cls <= 3 ? "h0l" : "hhl");
  if (cls >= 7)
    put(73, "h,k,-h-k");
  else
    put(76, "hk0");
  put(87, "Acentric");
  put(100, "Centric");
  put(109, "Hypercentric");
  return std::string(xtalmath::trim_right(line));
}

// One row of a listed table: its format and the values it writes.
struct TableRow {
  const char* format;
  const std::vector<fortio::Value>& values;
};

// The rows of a table, one formatted write each, as one text of records.
std::string table(std::initializer_list<TableRow> rows) {
  std::string text;
  bool first = true;
  for (const TableRow& row : rows) {
    if (!first) text += '\n';
    first = false;
    fortio::write(text, fortio::Format(row.format), row.values);
  }
  return text;
}

}  // namespace

char estats_verdict(double p, std::string* line) {
  struct Row {
    bool holds;
    const char* text;
    char letter;
  };
  const Row rows[] = {
      {p <= 15, "  --->>> The E-statistics strongly indicate the structure is NON-CENTROSYMMETRIC", 'a'},
      {p <= 20, "  --->>> The E-statistics indicate the structure is NON-CENTROSYMMETRIC", 'a'},
      {p <= 30, "  --->>> The E-statistics suggest the structure is NON-CENTROSYMMETRIC", 'a'},
      {p <= 35, "  --->>> The E-statistics suggest the structure may be NON-CENTROSYMMETRIC", 'a'},
      {p >= 85, "  --->>> The E-statistics strongly indicate the structure is CENTROSYMMETRIC", 'c'},
      {p >= 80, "  --->>> The E-statistics indicate the structure is CENTROSYMMETRIC", 'c'},
      {p >= 70, "  --->>> The E-statistics suggest the structure is CENTROSYMMETRIC", 'c'},
      {p >= 65, "  --->>> The E-statistics suggest the structure may be CENTROSYMMETRIC", 'c'},
  };
  for (const Row& row : rows)
    if (row.holds) {
      if (line) *line = row.text;
      return row.letter;
    }
  if (line) *line = "  --->>> The E-statistics do not clearly indicate  the centricity.";
  return 'u';
}

namespace {

// The listing's lines as the window shows them.
struct Listing {
  const Sink& sink;
  void operator()(std::string_view text) const { detail::to_window(sink, text); }
};

fortio::Format fmt(const char* f) { return fortio::Format(f); }

// The scattering factors of each species from the table; a species not in it is named and scatters
// nothing.
void look_up_scattering(Setup& s, const Listing& out) {
  for (Species& sp : s.species) {
    bool found = false;
    for (const ScatteringEntry& e : scattering_table)
      if (sp.code == e.code) {
        sp.a1 = e.a1, sp.b1 = e.b1, sp.a2 = e.a2, sp.b2 = e.b2, sp.c = e.c;
        found = true;
      }
    if (!found) out(" Unrecognised element " + sp.code);
  }
}

// The reflections as terms, up to the 0 0 0 that ends them, and the largest s^2 among them.
struct ReflectionTerms {
  std::vector<Term> terms;
  double smax2 = 0;
};

// ES_CARDIN and ES_FCAL: the per-reflection terms.
ReflectionTerms reflection_terms(const Setup& s, std::span<const EstatsReflection> reflections) {
  ReflectionTerms rt;
  rt.terms.reserve(reflections.size());
  for (const EstatsReflection& x : reflections) {
    if (x.h == 0 && x.k == 0 && x.l == 0) break;
    double intensity = x.intensity;
    if (intensity <= 0.01) intensity = 0.125 * x.sigma;
    const double f = std::max(std::sqrt(std::abs(intensity)), 0.01);
    const int h = x.h, k = x.k, l = x.l;
    const double s2 = 0.25 * s.cell.inverse_d2(h, k, l);
    rt.smax2 = std::max(rt.smax2, s2);
    int eps = 1, u = 1;
    const int hkl[3] = {h, k, l};
    for (int n = 1; n < s.operator_count; ++n) {
      int image[3] = {0, 0, 0};
      const auto& op = s.columns[static_cast<std::size_t>(n)];
      for (int i = 0; i < 3; ++i)
        for (int c : op[static_cast<std::size_t>(i)])
          if (c != 0) image[std::abs(c) - 1] += c > 0 ? hkl[i] : -hkl[i];
      const bool same = image[0] == h && image[1] == k && image[2] == l;
      const bool opposite = image[0] == -h && image[1] == -k && image[2] == -l;
      if (same) ++eps;
      if (opposite && s.centric) ++eps;
      if (same || opposite) ++u;
    }
    Term t{h, k, l, s.operator_count / u, eps, group_of(s.symmetry_class, h, k, l), 0, s2};
    // The scattering sum on a grid of 0.01 in sin(theta)/lambda, read by three-point interpolation.
    t.e2raw = f * f / s.k0;  // divided by eps x SF(s) below, once the table reaches smax
    rt.terms.push_back(t);
  }
  return rt;
}

// Each term's F^2 divided by eps times the scattering sum at its s.
void divide_by_scattering(const Setup& s, double smax2, std::vector<Term>& terms) {
  // 142 points reach sin(theta)/lambda 1.41; data beyond that extend the table rather than leave it.
  const int points = std::max(142, static_cast<int>(100 * std::sqrt(smax2)) + 4);
  std::vector<double> sf(static_cast<std::size_t>(points) + 1, 0.0);
  for (int i = 1; i <= points; ++i) {
    const double x = (i - 1) * 0.01;
    double sum = 0;
    for (const Species& sp : s.species) {
      const double fv = sp.f(x * x);
      sum += sp.count * fv * fv;
    }
    sf[static_cast<std::size_t>(i)] = sum;
  }
  for (Term& t : terms) {
    const double sv = std::sqrt(t.s2);
    const int p = std::max(2, static_cast<int>(100 * sv + 1.5));
    const double x = 100 * sv - (p - 1);
    const auto up = static_cast<std::size_t>(p);
    const double value = sf[up] + x * (sf[up + 1] - sf[up - 1]) / 2 + x * x * ((sf[up + 1] + sf[up - 1]) / 2 - sf[up]);
    double denom = t.eps * value;
    if (denom < 1e-30) denom = 1;
    t.e2raw /= denom;
  }
}

// The Wilson plot: ln <E^2> against <s^2> over pairs of neighbouring shells (index 1 to ns) and the
// weighted least-squares line through them.
struct WilsonFit {
  int ns = 0;
  std::vector<double> wx, wy;
  double slope = 0, intercept = 0;
};

// The number of resolution shells of the Wilson plot for nref reflections.
int shell_count(int nref) {
  return std::clamp(static_cast<int>(8 * std::log10(0.05 * std::max(nref, 100) + 0.5)), 5, 30);
}

// ES_SUM over ns shells: nothing when a shell pair has no positive mean or the points fix no line.
std::optional<WilsonFit> wilson_fit(const std::vector<Term>& terms, double smax2, int ns) {
  WilsonFit fit;
  fit.ns = ns;
  std::vector<double> w(static_cast<std::size_t>(ns) + 2, 0.0), a(w), c(w);
  for (const Term& t : terms) {
    int shell = smax2 > 0 ? static_cast<int>(t.s2 * ns / smax2 + 1) : 1;
    shell = std::min(shell, ns);
    w[static_cast<std::size_t>(shell)] += t.m;
    a[static_cast<std::size_t>(shell)] += t.m * t.e2raw;
    c[static_cast<std::size_t>(shell)] += t.m * t.s2;
  }
  std::vector<double>& wx = fit.wx;
  std::vector<double>& wy = fit.wy;
  wx.assign(static_cast<std::size_t>(ns) + 1, 0.0);
  wy = wx;
  std::vector<double> ww(wx);
  for (int i = 1; i <= ns; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const double W = w[u] + (i < ns ? w[u + 1] : 0.0);
    const double A = a[u] + (i < ns ? a[u + 1] : 0.0);
    const double C = c[u] + (i < ns ? c[u + 1] : 0.0);
    const double mean = A / std::max(W, 1.0);
    if (!(mean > 0)) return std::nullopt;
    wy[u] = std::log(mean);
    wx[u] = C / std::max(W, 1.0);
    ww[u] = W;
  }
  double sw = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (int i = 1; i <= ns; ++i) {
    const auto u = static_cast<std::size_t>(i);
    sw += ww[u];
    sx += ww[u] * wx[u];
    sxx += ww[u] * wx[u] * wx[u];
    sy += ww[u] * wy[u];
    sxy += ww[u] * wx[u] * wy[u];
  }
  const double d = sx * sx - sw * sxx;
  if (d == 0) return std::nullopt;
  fit.slope = (sy * sx - sw * sxy) / d;
  fit.intercept = (sxy * sx - sy * sxx) / d;
  return fit;
}

// The Wilson curve on 50 grid points of s^2 up to the last shell's: ln <E^2> where the window of
// four shells reaches (has_value), nothing below the first shell.
struct WilsonGrid {
  std::array<double, 51> value{};
  std::array<bool, 51> has_value{};
  std::array<double, 51> s2{};
};

// ES_GRAPH and ES_SOLVE: the cubic through each window of four shells, in Lagrange form.
WilsonGrid wilson_grid(const WilsonFit& fit) {
  const std::vector<double>& wx = fit.wx;
  const std::vector<double>& wy = fit.wy;
  const double xns = wx[static_cast<std::size_t>(fit.ns)];
  WilsonGrid g;
  int p = 2;
  bool first = true;
  for (int i = 1; i <= 50; ++i) {
    const double xi = i * xns / 50;
    g.s2[static_cast<std::size_t>(i)] = xi;
    if (xi < wx[1]) continue;
    if (!first && xi >= wx[static_cast<std::size_t>(p + 1)] && p < fit.ns - 2) ++p;
    first = false;
    double y = 0;
    for (int j = p - 1; j <= p + 2; ++j) {
      double term = wy[static_cast<std::size_t>(j)];
      for (int q = p - 1; q <= p + 2; ++q)
        if (q != j) {
          const double den = wx[static_cast<std::size_t>(j)] - wx[static_cast<std::size_t>(q)];
          term *= den != 0 ? (xi - wx[static_cast<std::size_t>(q)]) / den : 0.0;
        }
      y += term;
    }
    g.value[static_cast<std::size_t>(i)] = y;
    g.has_value[static_cast<std::size_t>(i)] = true;
  }
  return g;
}

// The Wilson plot's curve (rounded to the percent of the line's range), its line, B and K.
void wilson_plot(const WilsonFit& fit, const WilsonGrid& g, double wilson_b, double wilson_k, EstatsPlots& plots) {
  const double xns = fit.wx[static_cast<std::size_t>(fit.ns)];
  const double y0 = fit.intercept, y1 = fit.intercept + fit.slope * xns;
  const double range = y0 - y1;
  for (int i = 1; i <= 50; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (!g.has_value[u]) continue;
    double y = g.value[u];
    if (range != 0) {
      double rel = std::round((y - y1) / range * 100) / 100;
      rel = std::clamp(rel, -0.15, 1.01);
      y = y1 + rel * range;
    }
    plots.curve_x.push_back(g.s2[u]);
    plots.curve_y.push_back(y);
  }
  plots.line_x = {0.0, xns};
  plots.line_y = {y0, y1};
  plots.b = wilson_b;
  plots.k = wilson_k;
}

// <E^2> of the Wilson curve at s^2, by which each term's E^2 is normalised.
class WilsonCurve {
 public:
  WilsonCurve(const WilsonFit& fit, const WilsonGrid& g)
      : first_s2_(fit.wx[1]),
        first_(std::exp(fit.wy[1])),
        last_s2_(fit.wx[static_cast<std::size_t>(fit.ns)]),
        slope_(fit.slope) {
    // Below the first window the curve continues at that window's level. The least-squares line is not
    // put in its place at low angles: the line lies far below the strong low-angle data of real crystals
    // (a factor of three for sucrose), and normalising them against it gives mean E^2 of 4 to 6 in the
    // first resolution bins, whose huge E values then decide the high moments and with them the verdict.
    for (std::size_t i = 1; i <= 50; ++i) kc_[i] = g.has_value[i] ? std::exp(g.value[i]) : first_;
  }

  double operator()(double s2) const {
    if (s2 < first_s2_) return first_;
    const double q = last_s2_ > 0 ? s2 * 50 / last_s2_ : 0.0;
    const int p = static_cast<int>(q);
    if (p <= 0) return kc_[1];
    if (p <= 49)
      return kc_[static_cast<std::size_t>(p)] +
             (q - p) * (kc_[static_cast<std::size_t>(p + 1)] - kc_[static_cast<std::size_t>(p)]);
    return kc_[50] * std::exp(slope_ * (s2 - last_s2_));
  }

 private:
  double first_s2_, first_, last_s2_, slope_;
  std::array<double, 51> kc_{};
};

// The number of parity or index groups of a symmetry class: eight parity groups, or six index groups.
constexpr int most_groups = 8;
int group_count(int symmetry_class) { return symmetry_class <= 3 ? most_groups : 6; }

// A number for each parity or index group, indexed from 1 as the groups are counted.
using PerGroup = std::array<double, most_groups + 1>;

// ES_RESCA: the factors that bring mean E^2 of each parity or index group to 1 (index 1 up), with
// the groups' means listed before rescaling unless silent.
PerGroup group_factors(const Setup& s, const std::vector<Term>& terms, const WilsonCurve& curve, int silent,
                       const Listing& out) {
  const int groups = group_count(s.symmetry_class);
  PerGroup gsum{}, gw{};
  double all_sum = 0, all_w = 0;
  for (const Term& t : terms) {
    const double e2 = t.e2raw / curve(t.s2);
    const auto g = static_cast<std::size_t>(std::clamp(t.group, 1, groups));
    gsum[g] += t.m * e2;
    gw[g] += t.m;
    all_sum += t.m * e2;
    all_w += t.m;
  }
  PerGroup factor{};
  factor.fill(1.0);
  for (int g = 1; g <= groups; ++g)
    if (gw[static_cast<std::size_t>(g)] > 0 && gsum[static_cast<std::size_t>(g)] > 0)
      factor[static_cast<std::size_t>(g)] = gw[static_cast<std::size_t>(g)] / gsum[static_cast<std::size_t>(g)];
  if (silent != 0) return factor;
  out("");
  out("");
  out(std::string(28, ' ') + "Average E**2 according to appropriate index group before' rescaling");
  if (s.symmetry_class <= 3) {
    out(
        records(fmt("(54X,'Parity groups',/,19X,'All',9X,'EEE',9X,'OEE',9X,'EOE',9X,'OOE',9X,'EEO',9X,'OEO',9X,"
                    "'EOO',9X,'OOO')")));
  } else if (s.symmetry_class == 4) {
    out(
        records(fmt("(50X,'Modified parity groups',/,19X,'All',9X,'EEE',7X,'EOE','OEE',7X,'OOE',9X,'EEO',7X,"
                    "'EOO','OEO',7X,'OOO')")));
  } else {
    out("Index groups divided on -");
    if (s.symmetry_class <= 6)
      out(records(fmt("(31X,'1) mod(h,3)',4X,'2) mod(k,3)',4X,'3) mod(h+k,3)',4X,'4) mod(l,2)')")));
    else
      out(records(fmt("(31X,'1) mod(h-l,3)',4X,'2) mod(k-l,3)',4X,'3) mod(h-k,3)',4X,'4) mod(h+k+l,2)')")));
    out(
        records(fmt("(31X,'E - zero remainder',4X,'O - non zero remainder',/,19X,'All',9X,'OOOE',5X,'OOEE,OEOE',"
                    "6X,'EEEE',8X,'OOOO',5X,'OOEO,OEOO',6X,'EEEO',/,43X,'EOOE',32X,'EOOO')")));
  }
  std::vector<fortio::Value> means{all_sum / std::max(all_w, 1.0)};
  std::vector<fortio::Value> counts{static_cast<long>(std::lround(all_w))};
  for (int g = 1; g <= groups; ++g) {
    const auto u = static_cast<std::size_t>(g);
    means.emplace_back(gw[u] > 0 ? gsum[u] / gw[u] : 0.0);
    counts.emplace_back(static_cast<long>(std::lround(gw[u])));
  }
  out(table({{"(4X,'E**2',3X,9F12.3)", means}, {"(3X,'Number',2X,9I12)", counts}}));
  return factor;
}

// The three zone classes (index 3 to 5) that reflection h, k, l lies in for a symmetry class.
std::array<bool, 6> zones_of(int symmetry_class, int h, int k, int l) {
  std::array<bool, 6> zone{};
  switch (symmetry_class) {
  case 1:
  case 2:
  case 3: zone[3] = h == 0, zone[4] = k == 0, zone[5] = l == 0; break;
  case 4: zone[3] = h == 0 || k == 0, zone[4] = std::abs(h) == std::abs(k), zone[5] = l == 0; break;
  case 5:
  case 6:
    zone[3] = h == 0 || k == 0 || h + k == 0;
    zone[4] = h == k || h + 2 * k == 0 || 2 * h + k == 0;
    zone[5] = l == 0;
    break;
  case 7:
    zone[3] = h == k || h == l || k == l;
    zone[4] = 2 * k - h == l || 2 * h - l == k || 2 * l - k == h;
    zone[5] = h + k + l == 0;
    break;
  default:
    zone[3] = h == 0 || k == 0 || l == 0;
    zone[4] = std::abs(h) == std::abs(k) || std::abs(h) == std::abs(l) || std::abs(k) == std::abs(l);
    zone[5] = std::abs(l) == std::abs(h + k) || std::abs(k) == std::abs(h + l) || std::abs(h) == std::abs(k + l);
  }
  return zone;
}

// What ES_ECAL and ES_ADD gather from the normalised terms: E^2 by resolution bin (1 to 10); the ten
// moments' sums, weight and z histogram (bins 1 to 25) of each class (1 all, 2 general, 3 to 5 the
// zones); and the count of |E| by tenths (1 to 25).
struct Distributions {
  std::array<double, 11> bin_w{}, bin_e2{};
  std::array<std::array<double, 10>, 6> sums{};
  std::array<double, 6> cw{};
  std::array<std::array<double, 26>, 6> hist{};
  std::array<double, 26> e_count{};
};

// ES_ECAL and ES_ADD: moments, distributions and the zone classes.
Distributions distributions(const Setup& s, const std::vector<Term>& terms, const WilsonCurve& curve,
                            const PerGroup& factor, double smax) {
  const int groups = group_count(s.symmetry_class);
  Distributions d;
  for (const Term& t : terms) {
    const double e2 = t.e2raw / curve(t.s2) * factor[static_cast<std::size_t>(std::clamp(t.group, 1, groups))];
    const double e = std::sqrt(e2);
    const double m = t.m;
    const int bin = std::min(10, smax > 0 ? static_cast<int>(10 * std::sqrt(t.s2) / smax + 1) : 1);
    d.bin_w[static_cast<std::size_t>(bin)] += m;
    d.bin_e2[static_cast<std::size_t>(bin)] += m * e2;
    int nz = static_cast<int>(10 * e2) + 1;
    if (nz > 10) nz = 10 + (nz - 9) / 2;
    const double d1 = e2 - 1;
    const std::array<double, 10> v = {
        e, e2, e2 * e, e2 * e2, e2 * e2 * e, e2 * e2 * e2, std::abs(d1), d1 * d1, d1 * d1 * d1, std::abs(d1) * d1 * d1};
    auto add = [&](int cls, double sign) {
      const auto u = static_cast<std::size_t>(cls);
      for (std::size_t j = 0; j < 10; ++j) d.sums[u][j] += sign * m * v[j];
      d.cw[u] += sign * m;
      if (nz >= 1 && nz <= 25) d.hist[u][static_cast<std::size_t>(nz)] += sign * m;
    };
    add(1, 1);
    const std::array<bool, 6> zone = zones_of(s.symmetry_class, t.h, t.k, t.l);
    int remembered = 0;
    bool entered = false;
    for (int cls = 3; cls <= 5; ++cls) {
      if (cls == 5 && s.symmetry_class == 8 && remembered == 4) remembered = 0;
      if (!zone[static_cast<std::size_t>(cls)]) continue;
      entered = true;
      // In two zones a reflection counts in neither.
      if (remembered == 0)
        add(cls, 1);
      else
        add(remembered, -1);
      remembered = cls;
    }
    if (!entered) add(2, 1);
    const int j = std::min(25, static_cast<int>(10 * e));
    if (j > 0) d.e_count[static_cast<std::size_t>(j)] += 1;
  }
  return d;
}

// The sample-size line under the moment and N(z) tables.
std::string sample_line(const EstatsResult& r) {
  return records(fmt("('Weighted sample size',I10,4I12)"), std::lround(r.weights[0]), std::lround(r.weights[1]),
                 std::lround(r.weights[2]), std::lround(r.weights[3]), std::lround(r.weights[4]));
}

// The moments of each class (into r) and the z histograms as fractions of their class's weight;
// then the listing of E^2 by resolution, the moments against theory and which theory each moment
// of the general reflections is nearest, with the RMS deviations.
void list_moments(int symmetry_class, Distributions& d, double smax, EstatsResult& r, const Listing& out) {
  for (int cls = 1; cls <= 5; ++cls) {
    const auto u = static_cast<std::size_t>(cls);
    r.weights[u - 1] = d.cw[u];
    for (std::size_t j = 0; j < 10; ++j) r.moments[u - 1][j] = d.cw[u] > 0 ? d.sums[u][j] / d.cw[u] : 0.0;
    if (d.cw[u] > 0)
      for (double& x : d.hist[u]) x /= d.cw[u];
  }
  out("");
  out("");
  out("");
  out(std::string(53, ' ') + "Final statistics");
  out("");
  out(std::string(39, ' ') + "Distribution of E**2 with sin(theta)/lambda");
  {
    std::vector<fortio::Value> limits, means, weights;
    for (int i = 1; i <= 10; ++i) {
      const auto u = static_cast<std::size_t>(i);
      limits.emplace_back(i * smax / 10);
      means.emplace_back(d.bin_w[u] > 0 ? d.bin_e2[u] / d.bin_w[u] : 0.0);
      weights.emplace_back(static_cast<long>(std::lround(d.bin_w[u])));
    }
    out(table(
        {{"(' Sinth/lam',10F10.4)", limits}, {"(4X,'E**2',2X,10F10.4)", means}, {"(3X,'Number',10I10)", weights}}));
  }
  static constexpr const char* row_labels[10] = {"(6X,'mod(E)',7X,5F12.3,2X,3F12.3)",
                                                 "(7X,'E**2',8X,5F12.3,2X,3F12.3)",
                                                 "(7X,'E**3',8X,5F12.3,2X,3F12.3)",
                                                 "(' ',6X,'E**4',8X,5F12.3,2X,3F12.3)",
                                                 "(' ',6X,'E**5',8X,5F12.3,2X,3F12.3)",
                                                 "(' ',6X,'E**6',8X,5F12.3,2X,3F12.3)",
                                                 "(' ',2X,'mod(E**2-1)',5X,5F12.3,2X,3F12.3)",
                                                 "(' ',2X,'(E**2-1)**2',5X,5F12.3,2X,3F12.3)",
                                                 "(' ',2X,'(E**2-1)**3',5X,5F12.3,2X,3F12.3)",
                                                 "(' ','(mod(E**2-1))**3',2X,5F12.3,2X,3F12.3)"};
  out("");
  out("");
  out(std::string(54, ' ') + "Average values");
  out(records(fmt("(46X,'Experimental',39X,'Theoretical')")));
  out(class_heading(symmetry_class, false));
  for (std::size_t j = 0; j < 10; ++j) {
    const auto& t = estats_theoretical_moments[j];
    out(records(fortio::Format(row_labels[j]), r.moments[0][j], r.moments[1][j], r.moments[2][j], r.moments[3][j],
                r.moments[4][j], t[0], t[1], t[2]));
  }
  out(sample_line(r));
  std::string fields;
  double sa = 0, sc = 0;
  for (std::size_t j = 0; j < 10; ++j) {
    if (j == 1) {
      fields += "  -";
      continue;
    }
    const double x = r.moments[1][j];
    const auto& t = estats_theoretical_moments[j];
    const double da = std::abs(t[0] - x) / t[0], dc = std::abs(t[1] - x) / t[1], dh = std::abs(t[2] - x) / t[2];
    const double least = std::min({da, dc, dh});
    char mark = ' ';
    if (da - least <= 1e-6) mark = 'a';
    if (dc - least <= 1e-6) mark = 'c';
    if (dh - least <= 1e-6) mark = 'h';
    fields += "  ";
    fields += mark;
    sa += da * da;
    sc += dc * dc;
  }
  r.rms_acentric = std::sqrt(sa / 9);
  r.rms_centric = std::sqrt(sc / 9);
  out("");
  out(" Indications from above criteria : " + fields);
  out("");
  out("RMS % deviations from theoretical values for above  table :");
  out(records(fmt("('         Acentric =',F10.5)"), r.rms_acentric));
  out(records(fmt("('          Centric =',F10.5)"), r.rms_centric));
}

// N(z): the cumulative distributions of each class against the three theories, their plot and the
// RMS deviations of all data; the table only unless silent.
void nz_distribution(int symmetry_class, const Distributions& d, int silent, EstatsResult& r, const Listing& out) {
  EstatsPlots& plots = r.plots;
  std::array<std::array<double, 25>, 5> nz_values{};
  double qa = 0, qc = 0, qh = 0;
  for (int i = 1; i <= 25; ++i) {
    const auto u = static_cast<std::size_t>(i - 1);
    const double z = i <= 10 ? 0.1 * i : 0.2 * i - 1;
    for (int cls = 1; cls <= 5; ++cls) {
      double sum = 0;
      for (int b = 1; b <= i; ++b) sum += d.hist[static_cast<std::size_t>(cls)][static_cast<std::size_t>(b)];
      nz_values[static_cast<std::size_t>(cls - 1)][u] = sum;
    }
    const double ta = 1 - std::exp(-z), tc = centric_nz(z), th = hypercentric_nz[u];
    plots.nz_z[u] = z;
    plots.nz_exp[u] = nz_values[0][u];
    plots.nz_acentric[u] = ta;
    plots.nz_centric[u] = tc;
    plots.nz_hypercentric[u] = th;
    const double x = nz_values[0][u];
    qa += std::pow((x - ta) / ta, 2);
    qc += std::pow((x - tc) / tc, 2);
    qh += std::pow((x - th) / th, 2);
  }
  r.nz_acentric = std::sqrt(qa / 25);
  r.nz_centric = std::sqrt(qc / 25);
  r.nz_hypercentric = std::sqrt(qh / 25);
  if (silent == 0) {
    out("");
    out("");
    out(" " + std::string(40, ' ') + "N(z) cumulative probability distribution");
    out(records(fmt("(46X,'Experimental',39X,'Theoretical')")));
    out(class_heading(symmetry_class, true));
    for (std::size_t u = 0; u < 25; ++u)
      out(records(fmt("(1X,F7.1,11X,5F12.3,2X,3F12.3)"), plots.nz_z[u], nz_values[0][u], nz_values[1][u],
                  nz_values[2][u], nz_values[3][u], nz_values[4][u], plots.nz_acentric[u], plots.nz_centric[u],
                  plots.nz_hypercentric[u]));
    out(sample_line(r));
  }
  out("");
  out("RMS deviations from theoretical for N(z) distribution :");
  out(records(fmt("('         Acentric =',F10.5)"), r.nz_acentric));
  out(records(fmt("('          Centric =',F10.5)"), r.nz_centric));
  out(records(fmt("('     Hypercentric =',F10.5)"), r.nz_hypercentric));
}

// The |E| distribution: how many E exceed each tenth, against the three theories, with the graphs of
// N(z) and of |E| shown unless silent.
void e_distribution(const Distributions& d, int silent, const EstatsPlotViewer& viewer, EstatsResult& r,
                    const Listing& out) {
  EstatsPlots& plots = r.plots;
  const int nref = r.nref;
  std::array<double, 26> cumulative{};
  for (int i = 25; i >= 1; --i)
    cumulative[static_cast<std::size_t>(i)] =
        d.e_count[static_cast<std::size_t>(i)] + (i < 25 ? cumulative[static_cast<std::size_t>(i + 1)] : 0.0);
  if (silent == 0) {
    out("");
    out("");
    out(std::string(39, ' ') + "Distribution of E - number of E's .gt. limit");
    std::vector<fortio::Value> limits, numbers, percents;
    for (int i = 1; i <= 25; ++i) {
      limits.emplace_back(0.1 * i);
      numbers.emplace_back(static_cast<long>(std::lround(cumulative[static_cast<std::size_t>(i)])));
      percents.emplace_back(100.0 * cumulative[static_cast<std::size_t>(i)] / nref);
    }
    // Columns of six, all three rows wider when a count needs more room (a million reflections and more).
    const long most = std::lround(cumulative[1]);
    const std::string w = std::to_string(std::max<std::size_t>(6, std::to_string(most).size() + 1));
    const std::string e_row = "(3X,'E  ',25F" + w + ".1)", count_row = "(2X,'No. ',25I" + w + ")",
                      share_row = "(1X,'%-age',25F" + w + ".1)";
    out(table({{e_row.c_str(), limits}, {count_row.c_str(), numbers}, {share_row.c_str(), percents}}));
    if (viewer) viewer(2, plots);
  }
  double ea = 0, ec = 0, eh = 0;
  for (int i = 1; i <= 25; ++i) {
    const auto u = static_cast<std::size_t>(i - 1);
    const double x = cumulative[static_cast<std::size_t>(i)] / nref;
    plots.e_limit[u] = 0.1 * i;
    plots.e_exp[u] = 100 * x;
    plots.e_acentric[u] = 100 * acentric_e[u];
    plots.e_centric[u] = 100 * centric_e[u];
    plots.e_hypercentric[u] = 100 * hypercentric_e[u];
    ea += std::pow(acentric_e[u] - x, 2);
    ec += std::pow(centric_e[u] - x, 2);
    eh += std::pow(hypercentric_e[u] - x, 2);
  }
  r.e_acentric = std::sqrt(ea / 25);
  r.e_centric = std::sqrt(ec / 25);
  r.e_hypercentric = std::sqrt(eh / 25);
  if (silent == 0 && viewer) viewer(3, plots);
  out("");
  out("RMS deviations from theoretical distributions of E's for all data :");
  out(records(fmt("('         Acentric =',F10.5)"), r.e_acentric));
  out(records(fmt("('          Centric =',F10.5)"), r.e_centric));
  out(records(fmt("('     Hypercentric =',F10.5)"), r.e_hypercentric));
}

// The probability of a centrosymmetric structure from the three criteria, and the verdict.
void list_verdict(EstatsResult& r, const Listing& out) {
  r.da = (r.e_acentric + 0.2 * r.rms_acentric + r.nz_acentric) / 3;
  r.dc = (r.e_centric + 0.2 * r.rms_centric + r.nz_centric) / 3;
  r.probability = r.da + r.dc > 0 ? (1 - r.dc / (r.da + r.dc)) * 100 : 50.0;
  out("");
  out(records(fmt("('Probability that structure is centrosymmetric = ',F6.2,' %')"), r.probability));
  out("");
  // The general reflections (class 2): the zones of a centrosymmetric projection would pull the all-data
  // mean towards the centric value whatever the structure, and the two reference values are those of
  // general reflections.
  out(records(fmt("('  --->>> Mean |E2 - 1| criterion is ',F6.3,'   ( CEN = 0.968, ACEN = 0.736 )')"),
              r.moments[1][6]));
  out("");
  std::string line;
  r.verdict = estats_verdict(r.probability, &line);
  out(line);
}

}  // namespace

EstatsResult estats_statistics(std::span<const std::string> cards, std::span<const EstatsReflection> reflections,
                               int silent, const Sink& listing, const EstatsPlotViewer& viewer) {
  EstatsResult r;
  const Listing out{listing};

  Setup s;
  std::string bad, why;
  if (!read_cards(cards, s, bad, why)) {
    out(records(fmt("(' :: Error in line',5X,A)"), bad));
    r.failure = "Error in the instruction file: " + why;
    return r;
  }
  symmetry_class(s);
  r.symmetry_class = s.symmetry_class;
  look_up_scattering(s, out);

  ReflectionTerms rt = reflection_terms(s, reflections);
  r.nref = static_cast<int>(rt.terms.size());
  if (rt.terms.empty()) {
    r.failure = "No reflections for the statistics";
    return r;
  }
  divide_by_scattering(s, rt.smax2, rt.terms);

  r.shells = shell_count(r.nref);
  const std::optional<WilsonFit> fit = wilson_fit(rt.terms, rt.smax2, r.shells);
  if (!fit) {
    r.failure = "Failure in ESUM. Probably the data-set is incomplete";
    return r;
  }
  r.wilson_k = std::exp(-fit->intercept);
  r.wilson_b = -fit->slope / 2;
  const WilsonGrid grid = wilson_grid(*fit);
  wilson_plot(*fit, grid, r.wilson_b, r.wilson_k, r.plots);
  out(records(fmt("(/,' Wilson plot : B =',F8.3,'   U(mean) =',F7.4,'   K =',F10.4,'   from',I3,' shells')"),
              r.wilson_b, r.wilson_b / (8 * 9.869605), r.wilson_k, fit->ns));
  if (silent == 0 && viewer) viewer(1, r.plots);
  const WilsonCurve curve(*fit, grid);

  const PerGroup factor = group_factors(s, rt.terms, curve, silent, out);
  Distributions d = distributions(s, rt.terms, curve, factor, std::sqrt(rt.smax2));
  list_moments(s.symmetry_class, d, std::sqrt(rt.smax2), r, out);
  nz_distribution(s.symmetry_class, d, silent, r, out);
  e_distribution(d, silent, viewer, r, out);
  list_verdict(r, out);
  r.ok = true;
  return r;
}

}  // namespace orvex
