#include "orvex/refine/atomic_charges.hpp"

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/read.hpp"
#include "orvex/refine/parst.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvex {

namespace {

constexpr std::size_t max_contributions = 12;
constexpr std::size_t max_neighbours = 8;

// Atomic numbers 1 to 103.
constexpr std::array<ChargeElement, 103> charge_elements = {{
    {"H", 37, 2.1},   {"HE", 93, 0},    {"LI", 134, 1.0}, {"BE", 90, 1.5},  {"B", 82, 2.0},   {"C", 77, 2.5},
    {"N", 75, 3.0},   {"O", 73, 3.5},   {"F", 72, 4.0},   {"NE", 131, 0},   {"NA", 154, 0.9}, {"MG", 130, 1.2},
    {"AL", 118, 1.5}, {"SI", 111, 1.8}, {"P", 106, 2.1},  {"S", 102, 2.5},  {"CL", 99, 3.0},  {"AR", 174, 0},
    {"K", 196, 0.8},  {"CA", 174, 1.0}, {"SC", 144, 1.3}, {"TI", 136, 1.5}, {"V", 117, 1.6},  {"CR", 128, 1.6},
    {"MN", 122, 1.5}, {"FE", 130, 1.8}, {"CO", 126, 1.8}, {"NI", 140, 1.8}, {"CU", 138, 1.9}, {"ZN", 131, 1.6},
    {"GA", 126, 1.6}, {"GE", 122, 1.8}, {"AS", 119, 2.0}, {"SE", 116, 2.4}, {"BR", 114, 2.8}, {"KR", 189, 0},
    {"RB", 211, 0.8}, {"SR", 192, 1.0}, {"Y", 162, 1.2},  {"ZR", 148, 1.4}, {"NB", 139, 1.6}, {"MO", 133, 1.8},
    {"TC", 135, 1.9}, {"RU", 140, 2.2}, {"RH", 145, 2.2}, {"PD", 148, 2.2}, {"AG", 153, 1.9}, {"CD", 148, 1.7},
    {"IN", 144, 1.7}, {"SN", 141, 1.8}, {"SB", 138, 1.9}, {"TE", 135, 2.1}, {"I", 133, 2.5},  {"XE", 209, 0},
    {"CS", 225, 0.7}, {"BA", 198, 0.9}, {"LA", 169, 1.1}, {"CE", 165, 1.1}, {"PR", 165, 1.1}, {"ND", 164, 1.1},
    {"PM", 165, 1.1}, {"SM", 166, 1.1}, {"EU", 185, 1.1}, {"GD", 161, 1.1}, {"TB", 159, 1.1}, {"DY", 159, 1.2},
    {"HO", 158, 1.2}, {"ER", 157, 1.2}, {"TM", 156, 1.2}, {"YB", 170, 1.2}, {"LU", 156, 1.2}, {"HF", 157, 1.3},
    {"TA", 143, 1.5}, {"W", 137, 1.7},  {"RE", 128, 1.9}, {"OS", 126, 2.2}, {"IR", 132, 2.2}, {"PT", 150, 2.2},
    {"AU", 150, 2.4}, {"HG", 149, 1.9}, {"TL", 148, 1.8}, {"PB", 147, 1.8}, {"BI", 146, 1.9}, {"PO", 168, 2.0},
    {"AT", 150, 2.2}, {"RN", 214, 0},   {"FR", 230, 0.7}, {"RA", 204, 0.9}, {"AC", 188, 1.1}, {"TH", 165, 1.3},
    {"PA", 150, 1.5}, {"U", 142, 1.7},  {"NP", 165, 1.3}, {"PU", 166, 1.3}, {"AM", 185, 1.3}, {"CM", 161, 1.3},
    {"BK", 160, 1.3}, {"CF", 160, 1.3}, {"ES", 160, 1.3}, {"FM", 160, 1.3}, {"MD", 160, 1.3}, {"NO", 160, 1.3},
    {"LW", 160, 1.3},
}};

std::string two(std::string_view text) {
  std::string s(text.substr(0, std::min<std::size_t>(text.size(), 2)));
  s.resize(2, ' ');
  return s;
}

// An electronegativity the sharing rule can divide by: the noble gases (0) take no part.
const ChargeElement* sharing_element(std::string_view symbol) {
  const ChargeElement* e = charge_element(symbol);
  return e && e->electronegativity > 0 ? e : nullptr;
}

void add_contribution(std::vector<double>& list, double q) {
  if (list.size() >= max_contributions) return;
  list.push_back(q == 0 ? 0.0001 : q);
}

}  // namespace

const ChargeElement* charge_element(std::string_view symbol) {
  const std::string key(xtalmath::trim(symbol));
  for (const ChargeElement& e : charge_elements)
    if (xtalmath::upper(key) == e.symbol) return &e;
  return nullptr;
}

ParstRead read_parst_structure(std::string_view ins_text) {
  ParstRead result;
  const auto lines = start_files::lines_of(ins_text);
  const auto fail = [&](std::string why) {
    result.error = std::move(why);
    return result;
  };
  if (lines.size() < 7) return fail("parst.ins ends before its atoms");
  ParstStructure s;
  try {
    int atoms = 0;
    if (fortio::read_list(lines[2], atoms) < 1) return fail("no atom count in the control record");
    int types = 0, z = 0;
    double wavelength = 0;
    fortio::read_list(lines[3], types, z, wavelength);
    types = std::clamp(types, 0, 30);
    std::size_t column = 0;
    const std::string_view pairs = lines[4];
    for (int t = 0; t < types; ++t, column += 6) {
      const std::string symbol = column < pairs.size() ? two(pairs.substr(column)) : std::string("  ");
      s.composition.push_back(xtalmath::upper(symbol));
    }
    const fortio::Format cell_format("(3F9.4,3F7.4,3F8.3,3F6.3)");
    std::array<double, 6> cell{}, su{};
    fortio::read(lines[5], cell_format, cell[0], cell[1], cell[2], su[0], su[1], su[2], cell[3], cell[4], cell[5],
                 su[3], su[4], su[5]);
    s.cell = xtalmath::UnitCell(cell);
    const fortio::Format atom_format(xtalmath::trim(lines[6]));
    std::vector<std::string> remaining(lines.begin() + 7, lines.end());
    fortio::LineList source(remaining, "parst.ins");
    for (int n = 0; n < atoms; ++n) {
      std::array<std::string, 6> chars;
      std::array<double, 18> values{};
      std::vector<fortio::Target> targets;
      for (auto& c : chars) targets.emplace_back(c);
      for (auto& v : values) targets.emplace_back(v);
      if (!fortio::read(source, atom_format, targets)) return fail("parst.ins ends inside its atoms");
      ParstAtom atom;
      for (const auto& c : chars) atom.label += c.empty() ? std::string(" ") : c.substr(0, 1);
      for (std::size_t k = 0; k < 2; ++k) atom.label[k] = xtalmath::to_upper(atom.label[k]);
      atom.xyz = {values[0], values[1], values[2]};
      s.atoms.push_back(std::move(atom));
    }
  } catch (const fortio::Error& e) {
    return fail(e.what());
  }
  result.structure = std::move(s);
  return result;
}

std::string CH_LABL(std::string_view label, const std::vector<std::string>& composition, std::string* notice) {
  const std::string head = two(label);
  for (const std::string& symbol : composition)
    if (two(symbol) == head) return head;
  for (const std::string& symbol : composition)
    if (!symbol.empty() && symbol[0] == head[0]) return std::string(1, head[0]) + ' ';
  if (notice) *notice = "Atom " + xtalmath::padded(label, 6) + " is not among the given species";
  return head;
}

AtomicCharges atomic_charges(const ParstStructure& s, const std::function<void(std::string_view)>& notice) {
  AtomicCharges result;
  const std::size_t n = s.atoms.size();
  const auto say = [&](std::string_view text) {
    if (notice) notice(text);
  };
  for (const ParstAtom& atom : s.atoms) {
    std::string why;
    result.elements.push_back(CH_LABL(atom.label, s.composition, &why));
    if (!why.empty()) say(why);
  }

  // Orthogonal coordinates: a along X, b in the XY plane.
  constexpr double degree = 57.29578;
  const auto small = [](double v) { return std::abs(v) < 1e-6 ? 0.0 : v; };
  const xtalmath::UnitCell& cell = s.cell;
  const double al = cell.alpha() / degree, be = cell.beta() / degree, ga = cell.gamma() / degree;
  const double ca = small(std::cos(al)), cb = small(std::cos(be)), cg = small(std::cos(ga));
  const double sb = std::sin(be), sg = std::sin(ga);
  const double cas = small((cb * cg - ca) / (sb * sg));
  const double sas = std::sqrt(1 - cas * cas);
  std::vector<std::array<double, 3>> cart(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = s.atoms[i].xyz;
    cart[i] = {cell.a() * f[0] + cell.b() * cg * f[1] + cell.c() * cb * f[2],
               cell.b() * sg * f[1] - cell.c() * sb * cas * f[2], cell.c() * sb * sas * f[2]};
  }

  // Radii by the labels' own letters, as the bond search has always looked them up.
  std::vector<const ChargeElement*> radius_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string symbol = two(s.atoms[i].label);
    symbol[0] = xtalmath::to_upper(symbol[0]);
    symbol[1] = xtalmath::to_upper(symbol[1]);
    if (symbol[1] < 'A' || symbol[1] > 'Z') symbol[1] = ' ';
    radius_of[i] = charge_element(symbol);
    if (!radius_of[i]) {
      say("There is no " + symbol + " atom");
      result.status = 1;
      return result;
    }
  }
  result.bonds.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const double dx = cart[i][0] - cart[j][0], dy = cart[i][1] - cart[j][1], dz = cart[i][2] - cart[j][2];
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d < 0.001) continue;
      if ((radius_of[i]->radius_pm + radius_of[j]->radius_pm) / 100.0 + 0.5 >= d)
        result.bonds[i].push_back(static_cast<int>(j));
    }
  }

  result.contributions.assign(n, {});
  const auto first_with_label = [&](const std::string& label) {
    for (std::size_t k = 0; k < n; ++k)
      if (s.atoms[k].label == label) return k;
    return n;
  };
  for (std::size_t e = 0; e < n; ++e) {
    const ChargeElement* central = sharing_element(result.elements[e]);
    if (!central) continue;
    std::vector<std::size_t> neighbours;
    std::vector<double> chi;
    for (int partner : result.bonds[e]) {
      if (neighbours.size() == max_neighbours) break;
      const ChargeElement* other = sharing_element(result.elements[static_cast<std::size_t>(partner)]);
      if (!other) break;
      neighbours.push_back(static_cast<std::size_t>(partner));
      chi.push_back(other->electronegativity);
    }
    const std::size_t nb = neighbours.size();
    if (!(nb >= 2 || (n == 2 && nb >= 1))) continue;
    const double chi_e = central->electronegativity;
    const double sum_chi = std::accumulate(chi.begin(), chi.end(), 0.0);
    const double d = sum_chi / static_cast<double>(nb);
    double ratio_sum = 0;
    for (std::size_t f = 0; f < nb; ++f)
      for (std::size_t m = 0; m < nb; ++m)
        if (f != m) ratio_sum += chi[f] / chi[m];
    const double share = chi_e / static_cast<double>(nb + 1) * (2.0 * static_cast<double>(nb) + ratio_sum) + d;
    const double q_e = ((static_cast<double>(nb + 1) * d * chi_e / share) - chi_e) / chi_e;
    std::vector<double> q_f(nb);
    for (std::size_t f = 0; f < nb; ++f) {
      const double j = chi_e * (sum_chi - chi[f]);
      q_f[f] = ((2.0 * chi[f] * chi_e + j) / share - chi[f]) / chi[f];
    }
    if (n == 2) {
      add_contribution(result.contributions[0], q_e);
      add_contribution(result.contributions[1], q_f[0]);
      break;
    }
    if (const std::size_t k = first_with_label(s.atoms[e].label); k < n) add_contribution(result.contributions[k], q_e);
    for (std::size_t f = 0; f < nb; ++f)
      if (const std::size_t k = first_with_label(s.atoms[neighbours[f]].label); k < n)
        add_contribution(result.contributions[k], q_f[f]);
  }

  result.charges.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    int count = 0;
    for (double q : result.contributions[i])
      if (q != 0) {
        sum += q;
        ++count;
      }
    result.charges[i] = count > 0 ? sum / count : 0.0;
  }
  if (n > 0) {
    const double mean = std::accumulate(result.charges.begin(), result.charges.end(), 0.0) / static_cast<double>(n);
    for (double& q : result.charges) q -= mean;
  }
  return result;
}

}  // namespace orvex
