// The crystal-chemical interpretation: set-up from the atom table and lists 1 to 3, species groups and
// bond limits, contacts under the space-group symmetry, bond angles, fragment growing, the fragment store,
// the coordinate moves that gather each fragment, the bond list and the fragment listing.
#include "wkob92/interp.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "fields.hpp"
#include "cluster_print_state.hpp"
#include "interp_state.hpp"
#include "wkob92/cluster_print.hpp"
#include "wkob92/peaks.hpp"

namespace wkob92 {

namespace interp {

namespace {

constexpr int divisor_shift = 196000;
constexpr int divisor_peak = 490;
constexpr int divisor_operator = 10;

std::string a2(const std::string& s) {
  std::string r = s.substr(0, std::min<std::size_t>(2, s.size()));
  r.resize(2, ' ');
  return r;
}

bool same_label(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// std::round without a library call: the contacts of every peak pair round thousands of differences.
double round_half_away(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;  // 2^52: whole already, or not a number
  double r = static_cast<double>(static_cast<std::int64_t>(v));
  const double rest = v - r;  // exact: the fraction of a double
  if (rest >= 0.5) r += 1.0;
  if (rest <= -0.5) r -= 1.0;
  return std::copysign(r, v);
}

double reduce_half(double v, int& shift) {
  const double n = round_half_away(v);
  shift = static_cast<int>(n);
  return v - n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Geometry

double State::norm2(const Vec3& v) const {
  double s = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) s += v[a] * xtalmath::el(g, a + 1, b + 1) * v[b];
  return s;
}

double State::dot(const Vec3& u, const Vec3& v) const {
  double s = 0.0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) s += u[a] * xtalmath::el(g, a + 1, b + 1) * v[b];
  return s;
}

Vec3 State::apply(int op, int sign, int t, const Vec3& x) const {
  const SymOp& o = ops[static_cast<std::size_t>(op - 1)];
  Vec3 y{};
  for (int r = 0; r < 3; ++r) {
    double v = o.tran[r] / 24.0;
    for (int c = 0; c < 3; ++c) v += o.rot[r][c] * x[c];
    y[r] = sign * v + lattice[static_cast<std::size_t>(t - 1)][r];
  }
  return y;
}

int State::contact_code(int sign, const std::array<int, 3>& shift, int j, int s, int t) {
  int big = 0;
  for (int a = 0; a < 3; ++a) big = big * 10 + (shift[a] == 0 ? 0 : shift[a] > 0 ? 1 : 3);
  return sign * (big * divisor_shift + j * divisor_peak + s * divisor_operator + t);
}

DecodedCode State::decode(int code) {
  DecodedCode d;
  d.sign = code < 0 ? -1 : 1;
  int c = std::abs(code);
  d.shift_code = c / divisor_shift;
  c %= divisor_shift;
  d.peak = c / divisor_peak;
  c %= divisor_peak;
  d.op = c / divisor_operator;
  d.translation = c % divisor_operator;
  return d;
}

// The images of x under the group, in operator, inversion and translation order; an image closer than
// 0.6 Å² to an earlier one is the same site. They depend on x alone, so a position met as the partner of
// every peak has them made once.
void State::distinct_images(const Vec3& x, std::vector<SiteImage>& out) const {
  out.clear();
  // An image farther than the reach along any axis from an earlier one is no repeat of it, without
  // measuring the pair.
  Metric metric{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      metric[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = xtalmath::el(g, a + 1, b + 1);
  const std::array<double, 3> reach = axis_reach(metric, std::sqrt(0.6));
  const int passes = centric ? 2 : 1;
  for (int s = 1; s <= static_cast<int>(ops.size()); ++s)
    for (int p = 1; p <= passes; ++p)
      for (int t = 1; t <= nlat; ++t) {
        const int sign = p == 1 ? 1 : -1;
        const Vec3 y = apply(s, sign, t, x);
        bool duplicate = false;
        for (std::size_t q = 0; q < out.size() && !duplicate; ++q) {
          Vec3 d{};
          int ignored = 0;
          bool beyond = false;
          for (int a = 0; a < 3 && !beyond; ++a) {
            d[a] = reduce_half(y[a] - out[q].y[a], ignored);
            beyond = std::fabs(d[a]) > reach[static_cast<std::size_t>(a)];
          }
          duplicate = !beyond && norm2(d) < 0.6;
        }
        if (!duplicate) out.push_back({y, s, sign, t});
      }
}

// Every distinct image of position xj (of peak j) within the upper limit of position xi; a too-short
// contact ends the search.
void State::IDST(const Vec3& xi, bool same_peak, const Vec3& xj, int j, std::vector<Image>& out) const {
  std::vector<SiteImage> images;
  images.reserve(2 * ops.size() * static_cast<std::size_t>(nlat));
  distinct_images(xj, images);
  IDST(xi, same_peak, images, j, out);
}

void State::IDST(const Vec3& xi, bool same_peak, const std::vector<SiteImage>& images_of_j, int j,
                 std::vector<Image>& out) const {
  out.clear();
  for (const SiteImage& site : images_of_j) {
    Image im;
    for (int a = 0; a < 3; ++a) {
      int n = 0;
      im.dv[a] = reduce_half(xi[a] - site.y[a], n);
      im.shift[a] = n;
      im.position[a] = site.y[a] + n;
    }
    im.d2 = norm2(im.dv);
    if (!((im.d2 > 0.001 || !same_peak) && im.d2 <= dmax2)) continue;
    im.code = contact_code(site.sign, im.shift, j, site.op, site.translation);
    if (out.size() < max_contacts_per_pair) out.push_back(im);
    if (im.d2 <= dmin2) return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Set-up

void State::XLAT(int lattice_code) {
  lattice.assign(1, Vec3{0, 0, 0});
  switch (lattice_code) {
  case 2: lattice.push_back({0.5, 0.5, 0.5}); break;
  case 5: lattice.push_back({0.0, 0.5, 0.5}); break;
  case 6: lattice.push_back({0.5, 0.0, 0.5}); break;
  case 7: lattice.push_back({0.5, 0.5, 0.0}); break;
  case 3:
    lattice.push_back({1.0 / 3, 2.0 / 3, 2.0 / 3});
    lattice.push_back({2.0 / 3, 1.0 / 3, 1.0 / 3});
    break;
  case 4:
    lattice.push_back({0.0, 0.5, 0.5});
    lattice.push_back({0.5, 0.0, 0.5});
    lattice.push_back({0.5, 0.5, 0.0});
    break;
  default: break;
  }
  nlat = static_cast<int>(lattice.size());
}

void State::CLUPAR(AtomSet& table, std::vector<int>& labels, int& mode, int level, const InterpretationCrystal& in,
                   const InterpretationSettings& settings) {
  static constexpr int minimum_level[6] = {0, 3, 0, 1, 3, 0};
  print = std::max(level, minimum_level[std::clamp(mode, 1, 5)]);
  user_dmax = settings.dmax > 0.5f ? settings.dmax : 0.0;
  tl = settings.residual > 0.0f && settings.residual < 0.15f ? 0.54 : 0.35;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) xtalmath::el(g, a + 1, b + 1) = in.crystal.metric[static_cast<std::size_t>(3 * b + a)];
  const SymmetryData& sym = in.symmetry;
  for (int s = 0; s < sym.stored; ++s) ops.push_back(sym.operators[static_cast<std::size_t>(s)]);
  centric = sym.centre == 1;
  // The group's own centring vectors: a rhombohedral group on rhombohedral axes has none, though its
  // lattice letter is R.
  if (!sym.centring.empty()) {
    lattice.clear();
    for (const auto& v : sym.centring) lattice.push_back({v[0] / 24.0, v[1] / 24.0, v[2] / 24.0});
    nlat = static_cast<int>(lattice.size());
  } else {
    XLAT(sym.lattice_code);
  }
  const double multiplicity = nlat * (centric ? 2.0 : 1.0);
  fraction = 1.0 / (static_cast<double>(std::max<std::size_t>(ops.size(), 1)) * multiplicity);

  // Species in list order, then in working order (heaviest first).
  const int ns = static_cast<int>(in.species.size());
  const bool any_heavier_than_h =
      std::any_of(in.species.begin(), in.species.end(), [](const Species& sp) { return sp.atomic_number > 1; });
  if (!any_heavier_than_h) {
    listing << " no atomic species heavier than hydrogen: the peaks cannot be interpreted\n";
    throw InterpretationStop("no atomic species heavier than hydrogen");
  }
  std::vector<SpeciesRecord> list(static_cast<std::size_t>(ns));
  int lightest_heavier_than_h = 0;
  for (int s = 0; s < ns; ++s) {
    const Species& sp = in.species[static_cast<std::size_t>(s)];
    SpeciesRecord& r = list[static_cast<std::size_t>(s)];
    r.label = sp.label;
    r.in_cell = sp.in_cell;
    r.z = sp.atomic_number;
    r.radius = sp.line1_rest[1];
    if (static_cast<std::size_t>(s) < settings.radii.size() && settings.radii[static_cast<std::size_t>(s)] > 0.0f) {
      r.radius = settings.radii[static_cast<std::size_t>(s)];
      r.user = true;
    }
    if (r.z > 1 &&
        (lightest_heavier_than_h == 0 || r.z < list[static_cast<std::size_t>(lightest_heavier_than_h - 1)].z))
      lightest_heavier_than_h = s + 1;
  }
  if (print > 3)
    for (int s = 0; s < ns; ++s) {
      const SpeciesRecord& r = list[static_cast<std::size_t>(s)];
      listing << iw(s + 1, 5) << ") " << a2(r.label) << fw(r.in_cell, 10, 3) << fw(r.z, 10, 3) << fw(r.radius, 10, 3)
              << '\n';
    }
  species = list;
  std::stable_sort(species.begin(), species.end(),
                   [](const SpeciesRecord& a, const SpeciesRecord& b) { return a.z > b.z; });
  std::vector<int> order(static_cast<std::size_t>(ns));
  for (int s = 0; s < ns; ++s) order[static_cast<std::size_t>(s)] = s;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return list[static_cast<std::size_t>(a)].z > list[static_cast<std::size_t>(b)].z;
  });
  working_of_list.assign(static_cast<std::size_t>(ns + 1), 0);
  for (int k = 0; k < ns; ++k)
    working_of_list[static_cast<std::size_t>(order[static_cast<std::size_t>(k)] + 1)] = k + 1;
  for (int k = 1; k <= ns; ++k) species[static_cast<std::size_t>(k - 1)].position = k;
  if (print > 3) {
    listing << "c--sort decrease-z mode" << iw(1, 8) << iw(ns, 8) << iw(list_species_words, 8) << '\n';
    for (int k = 1; k <= ns; ++k) {
      const SpeciesRecord& r = species[static_cast<std::size_t>(k - 1)];
      listing << iw(k, 5) << ") " << a2(r.label) << fw(r.in_cell, 10, 3) << fw(r.z, 10, 3) << fw(r.radius, 10, 3)
              << '\n';
    }
  }

  // Peaks and their starting species.
  n = static_cast<int>(table.atoms.size());
  labels.assign(static_cast<std::size_t>(n), 0);
  const bool hydrogen_first = ns > 0 && list[0].z < 1.5;
  const int height_species = hydrogen_first && ns > 1 ? 2 : 1;
  bool any_label = false;
  for (const Atom& a : table.atoms) any_label = any_label || a.label_code() != 0;
  saved_mode = -1;
  if ((mode == 4 || mode == 5) && !any_label) {
    saved_mode = mode;
    mode = 2;
  }
  this->mode = mode;
  peaks.assign(static_cast<std::size_t>(n + 1), Peak{});
  int s = height_species;
  if (mode >= 4) s = hydrogen_first ? 1 : 0;
  for (int i = 1; i <= n; ++i) {
    Atom& a = table.atoms[static_cast<std::size_t>(i - 1)];
    int& out = labels[static_cast<std::size_t>(i - 1)];
    if (mode >= 4) {
      const int code = a.label_code();
      if (s == 0) {
        for (const Atom& b : table.atoms)
          if (b.label_code() != 0) {
            s = std::abs(b.label_code()) / 100;
            break;
          }
      }
      if (code == 0) {
        out = neglected_label;
      } else {
        s = std::clamp(std::abs(code) / 100, 1, std::max(ns, 1));
        out = working_of_list[static_cast<std::size_t>(s)];
      }
    } else {
      out = ns > 0 ? working_of_list[static_cast<std::size_t>(s)] : 0;
    }
    Peak& p = peaks[static_cast<std::size_t>(i)];
    p.species = ns > 0 ? working_of_list[static_cast<std::size_t>(std::clamp(s, 1, ns))] : 0;
    p.occupancy = a.occupancy > 0.0f ? a.occupancy : 1.0;
    if (a.weight <= 0.0f) a.weight = 100.0f * static_cast<float>(s);
    p.height = a.weight;
    for (int c = 0; c < 3; ++c) p.x[c] = a.xyz[static_cast<std::size_t>(c)];
  }
  table_b = peaks;
  if (print > 3)
    for (int i = 1; i <= n; ++i) {
      const Peak& p = peaks[static_cast<std::size_t>(i)];
      listing << a2(p.species > 0 ? species[static_cast<std::size_t>(p.species - 1)].label : "") << "  " << fw(i, 12, 5)
              << fw(p.x[0], 12, 5) << fw(p.x[1], 12, 5) << fw(p.x[2], 12, 5) << fw(p.occupancy, 12, 5) << fw(1.0, 12, 5)
              << fw(p.height, 12, 5) << '\n';
    }

  if (n <= 2) {
    too_few = true;
    const int k = lightest_heavier_than_h > 0 ? working_of_list[static_cast<std::size_t>(lightest_heavier_than_h)] : 1;
    for (int& out : labels) out = 100 * k;
  }

  for (const CoordinationCondition& c : settings.conditions) {
    if (conditions.size() >= 10) break;
    Condition cc{c.minimum, c.maximum, c.type, 0};
    for (int k = 1; k <= ns; ++k)
      if (same_label(species[static_cast<std::size_t>(k - 1)].label, c.species)) {
        cc.position = k;
        break;
      }
    conditions.push_back(cc);
  }
  std::stable_sort(conditions.begin(), conditions.end(),
                   [](const Condition& a, const Condition& b) { return a.position < b.position; });
}

void State::CLUST(Interpretation& result) {
  if (too_few) return;
  rel_height.assign(static_cast<std::size_t>(n + 1), 0.0);
  const double top = peaks[1].height != 0.0 ? peaks[1].height : 1.0;
  for (int i = 1; i <= n; ++i)
    rel_height[static_cast<std::size_t>(i)] = peaks[static_cast<std::size_t>(i)].height / top;
  if (mode <= 3) {
    NAMEPK(result.labels);
    rank_species(result.labels);
  } else {
    READPK();
  }
  group_limits();
  if (print > 1) print_parameters();

  neighbour_lists();
  too_close.assign(static_cast<std::size_t>(n + 1), {});
  accepted.assign(static_cast<std::size_t>(n + 1), {});
  has_accepted.assign(static_cast<std::size_t>(n + 1), 0);
  is_neglected.assign(static_cast<std::size_t>(n + 1), 0);
  if (print > 2) print_groups();
  const int ng = static_cast<int>(groups.size());
  for (int g = 1; g <= ng; ++g) ANINC(g);
  if (mode >= 4)
    for (int i = 1; i <= n; ++i)
      if (result.labels[static_cast<std::size_t>(i - 1)] == neglected_label) {
        neglected.push_back(i);
        is_neglected[static_cast<std::size_t>(i)] = 1;
      }
  if (print > 1) {
    listing << std::string(78, '-') << "\ninterpeak distances up to " << fw(std::sqrt(std::max(dmax2, 5.76)), 5, 2)
            << '\n';
    STTAB(false);
  }
  for (int g = 1; g <= ng; ++g) ANDIS(g);
  if (print > 2) {
    listing << "  accepted distances in this interpretation \n";
    STTAB(true);
  }
  if (print > 1) {
    listing << " list of unconsistent peaks  \n";
    for (int i = 1; i <= n; ++i) {
      const auto& tc = too_close[static_cast<std::size_t>(i)];
      if (tc.empty()) continue;
      listing << ' ' << iw(i, 4) << " with ";
      for (std::size_t q = 0; q < tc.size() && q < 18; ++q) listing << iw(tc[q], 4);
      listing << '\n';
    }
    listing << " the following peaks have been neglected: ";
    for (std::size_t q = 0; q < neglected.size(); ++q) {
      if (q == 9 || (q > 9 && (q - 9) % 20 == 0)) listing << '\n';
      listing << iw(neglected[q], 4);
    }
    listing << '\n';
  }
  CALANG();

  status.assign(static_cast<std::size_t>(n + 1), 100);
  for (int i = 1; i <= n; ++i)
    if (is_neglected[static_cast<std::size_t>(i)]) status[static_cast<std::size_t>(i)] = -101;
  INTCLU();
  if (mode <= 3) check_coordination(result.labels);
  if (print > 0) listing << std::string(78, '-') << '\n' << std::string(78, '-') << "\n\n";
  if (nf == 0) {
    for (int& out : result.labels)
      if (out >= 0) out = -(std::abs(out) * 100 + 1);
    for (int i = 1; i <= n; ++i)
      for (double& v : table_b[static_cast<std::size_t>(i)].x) v -= std::floor(v);
    return;
  }
  for (int i = 1; i <= n; ++i) {
    int& out = result.labels[static_cast<std::size_t>(i - 1)];
    if (out == neglected_label) continue;
    const int c = status[static_cast<std::size_t>(i)];
    out = std::abs(out) * 100 + std::abs(c) % 100;
    if (c / 100 != 3) out = -out;
  }
  for (int i : neglected) result.labels[static_cast<std::size_t>(i - 1)] = neglected_label;

  STORCL();
  CHGXYZ(result);
  BONDER();
  plot_fragment = CLUPRZ(*this, cluster_plot_overall);
  STCLU(result);
  result.fragments = nf;
  result.fragment_counts.assign(counts.begin() + 1, counts.end());
  result.bonds = bond_list;
  result.bond_points = bond_points;
  result.bond_point_fragments = bond_point_fragments;
}

void State::CLUEND(AtomSet& table, Interpretation& result) {
  for (int i = 1; i <= n; ++i) {
    Atom& a = table.atoms[static_cast<std::size_t>(i - 1)];
    const Peak& p = table_b[static_cast<std::size_t>(i)];
    for (int c = 0; c < 3; ++c) a.xyz[static_cast<std::size_t>(c)] = static_cast<float>(p.x[c]);
    a.weight = static_cast<float>(p.height);
  }
  if (too_few) return;
  table.has_bonds = true;
  table.bonds.clear();
  for (const auto& b : result.bonds)
    table.bonds.push_back({word_of(static_cast<float>(b[0])), word_of(static_cast<float>(b[1]))});
}

}  // namespace interp

Interpretation MAINCL(AtomSet& table, int& mode, int level, const InterpretationCrystal& crystal,
                      const InterpretationSettings& settings, std::ostream& listing) {
  interp::State st(listing);
  Interpretation result;
  st.CLUPAR(table, result.labels, mode, level, crystal, settings);
  st.CLUST(result);
  st.CLUEND(table, result);
  if (st.saved_mode > 0) mode = st.saved_mode;
  return result;
}

bool regroup_for_display(StructureFile& file, AtomSet& atoms, int& mode, std::ostream& listing) {
  if (!file.SRLIN(1) || !file.SRLIN(2) || !file.SRLIN(3)) return false;
  const CrystalData crystal = YFL01(file.SLDL(1));
  const SymmetryData symmetry = YFL02(file.SLDL(2));
  const std::vector<Species> species = YFL03(file.SLDL(3));
  // The display keeps showing what it had when the interpretation gives up half-way.
  AtomSet kept = atoms;
  try {
    MAINCL(atoms, mode, 0, {crystal, symmetry, species}, InterpretationSettings{}, listing);
  } catch (const InterpretationStop&) {
    atoms = std::move(kept);
    return false;
  }
  return true;
}

}  // namespace wkob92
