#include "peak_labels.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>

#include "parallel.hpp"

namespace orvex::maps {

namespace {

// Closer than this to a higher peak or an atom, a peak is a shoulder or a ghost of it, not an atom: no
// two atoms other than hydrogen come nearer in an ordered structure.
constexpr double SHOULDER = 0.85;
// A peak lower than this share of the height the map gives the lightest type is noise.
constexpr double WEAK_SHARE = 0.4;
// Two atoms bond when they lie within the sum of their covalent radii and this much.
constexpr double BOND_SLACK = 0.4;
constexpr int OXYGEN = 8;

// The most bonds an element of the light main groups makes to atoms other than hydrogen; elements
// outside the table (metals) have no such limit, and their types are never exchanged.
int valence_limit(double z) {
  switch (static_cast<int>(std::lround(z))) {
  case 5:   // B
  case 6:   // C
  case 7:   // N (ammonium)
  case 14:  // Si
    return 4;
  case 8:   // O
  case 16:  // S (as a thioether or thiol; sulfonyl S is heavier than its neighbours anyway)
    return 2;
  case 9:   // F
  case 17:  // Cl
  case 35:  // Br
    return 1;
  default: return 0;
  }
}

class Labeller {
 public:
  Labeller(const std::vector<LabelSite>& sites, const std::vector<LabelType>& types, const Metric& metric,
           const std::vector<SymOp>& ops, const std::vector<LatticeEntry>& lattice, int threads)
      : sites_(sites), types_(types), metric_(metric), ops_(ops), lattice_(lattice), threads_(threads) {
    out_.type.assign(sites.size(), 0);
    out_.label.assign(sites.size(), {});
  }
  PeakLabels run();

 private:
  // Shortest distance between site a and any image of site b (b's own images when a == b, the
  // identity left out).
  double distance(std::size_t a, std::size_t b) const;
  const LabelType* type_of(int number) const {
    for (const LabelType& t : types_)
      if (t.number == number) return &t;
    return nullptr;
  }
  // The types of the accepted peaks, the heaviest to the highest, as many of each as remain.
  void assign_by_height(const std::vector<std::size_t>& peaks);
  int bonds(std::size_t i) const;
  // The atoms (given, or peaks given a type other than hydrogen) bonded to site i.
  std::vector<std::size_t> neighbours(std::size_t i) const;
  // The sites within bonding reach of site i whatever their types, in site order, with their distances.
  const std::vector<std::pair<std::size_t, double>>& near_sites(std::size_t i) const;
  // The atomic number of the type of site i (0 for a peak without one).
  int type_z(std::size_t i) const;
  void exchange_by_bonding(const std::vector<std::size_t>& peaks);
  // Two oxygen atoms bonded to each other (a peroxide, rare) mostly mean that a carbon or nitrogen peak
  // of like height was named oxygen: the lower one changes type with such a peak that bonds to no oxygen.
  void exchange_oxygen_pairs(const std::vector<std::size_t>& peaks);
  void name_atoms();

  const std::vector<LabelSite>& sites_;
  const std::vector<LabelType>& types_;
  const Metric& metric_;
  const std::vector<SymOp>& ops_;
  const std::vector<LatticeEntry>& lattice_;
  int threads_;
  std::vector<double> remaining_;  // per type (index into types_): atoms still to place
  PeakLabels out_;
  // The exchanges ask for every peak's bonds round after round while only the types change: the
  // distances are taken once, the few within reach of each site kept (built on first use).
  mutable std::vector<std::vector<std::pair<std::size_t, double>>> near_;
};

double Labeller::distance(std::size_t a, std::size_t b) const {
  double best = 1e30;
  for (std::size_t o = 0; o < ops_.size(); ++o) {
    const std::array<double, 3> y = apply_words(ops_[o], sites_[b].x);
    for (std::size_t l = 0; l < lattice_.size(); ++l) {
      if (a == b && o == 0 && l == 0) continue;
      const LatticeEntry& le = lattice_[l];
      double d[3];
      for (int i = 0; i < 3; ++i)
        d[i] = wrap(le.e * y[static_cast<std::size_t>(i)] + le.t[static_cast<std::size_t>(i)] - sites_[a].x[i]);
      best = std::min(best, metric_.d2(d[0], d[1], d[2]));
    }
  }
  return std::sqrt(best);
}

void Labeller::assign_by_height(const std::vector<std::size_t>& peaks) {
  std::vector<std::size_t> order(types_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return types_[a].z > types_[b].z; });
  std::vector<double> left = remaining_;
  for (std::size_t p : peaks) {
    out_.type[p] = 0;
    for (std::size_t t : order)
      if (left[t] >= sites_[p].occupancy - 0.25) {
        left[t] -= sites_[p].occupancy;
        out_.type[p] = types_[t].number;
        break;
      }
  }
}

int Labeller::bonds(std::size_t i) const { return static_cast<int>(neighbours(i).size()); }

std::vector<std::size_t> Labeller::neighbours(std::size_t i) const {
  std::vector<std::size_t> out;
  const LabelType* ti = out_.type[i] ? type_of(out_.type[i]) : nullptr;
  if (!ti) return out;
  for (const auto& [j, d] : near_sites(i)) {
    const int type = sites_[j].atom ? sites_[j].type : out_.type[j];
    const LabelType* tj = type ? type_of(type) : nullptr;
    if (!tj || tj->z < 1.5) continue;
    if (d >= SHOULDER && d <= ti->radius + tj->radius + BOND_SLACK) out.push_back(j);
  }
  return out;
}

const std::vector<std::pair<std::size_t, double>>& Labeller::near_sites(std::size_t i) const {
  if (near_.empty()) {
    double r = 0;
    for (const LabelType& t : types_) r = std::max(r, t.radius);
    // No two types bond farther apart than the largest radius twice over.
    const double reach = r + r + BOND_SLACK;
    near_.resize(sites_.size());
    // Each site's row on its own: a few thousand distances a row for a large structure.
    solve::thread_pool().run_ranges(static_cast<int>(sites_.size()), threads_, 8, [&](int from, int to) {
      for (auto a = static_cast<std::size_t>(from); a < static_cast<std::size_t>(to); ++a)
        for (std::size_t b = 0; b < sites_.size(); ++b) {
          const double d = distance(a, b);
          if (d <= reach) near_[a].emplace_back(b, d);
        }
    });
  }
  return near_[i];
}

int Labeller::type_z(std::size_t i) const {
  const int type = sites_[i].atom ? sites_[i].type : out_.type[i];
  const LabelType* t = type ? type_of(type) : nullptr;
  return t ? static_cast<int>(std::lround(t->z)) : 0;
}

void Labeller::exchange_oxygen_pairs(const std::vector<std::size_t>& peaks) {
  std::vector<char> moved(sites_.size(), 0);
  for (std::size_t round = 0; round < peaks.size(); ++round) {
    // The lower of two bonded oxygen peaks (the given atoms stay as they are).
    std::size_t worst = sites_.size();
    for (std::size_t p : peaks) {
      if (moved[p] || type_z(p) != OXYGEN) continue;
      for (std::size_t q : neighbours(p))
        if (type_z(q) == OXYGEN && (sites_[q].atom || sites_[q].height >= sites_[p].height))
          if (worst == sites_.size() || sites_[p].height > sites_[worst].height) worst = p;
    }
    if (worst == sites_.size()) return;
    moved[worst] = 1;
    const int bonds_worst = static_cast<int>(neighbours(worst).size());
    // Its partner: a peak of a lighter type of like height that, as an oxygen, bonds to no oxygen and no
    // more than two atoms, and whose type takes the bonds of the worst one.
    std::size_t partner = sites_.size();
    for (std::size_t p : peaks) {
      const int z = type_z(p);
      if (moved[p] || z == 0 || z >= OXYGEN || std::fabs(sites_[p].occupancy - sites_[worst].occupancy) > 0.01)
        continue;
      if (valence_limit(z) < bonds_worst) continue;
      const std::vector<std::size_t> around = neighbours(p);
      if (around.size() > 2 ||
          std::any_of(around.begin(), around.end(), [&](std::size_t q) { return q == worst || type_z(q) == OXYGEN; }))
        continue;
      if (partner == sites_.size() ||
          std::fabs(sites_[p].height - sites_[worst].height) < std::fabs(sites_[partner].height - sites_[worst].height))
        partner = p;
    }
    if (partner == sites_.size()) continue;
    moved[partner] = 1;
    std::swap(out_.type[worst], out_.type[partner]);
    ++out_.swapped;
  }
}

void Labeller::exchange_by_bonding(const std::vector<std::size_t>& peaks) {
  std::vector<char> moved(sites_.size(), 0);
  for (std::size_t round = 0; round < peaks.size(); ++round) {
    std::vector<int> bond(sites_.size(), 0);
    for (std::size_t p : peaks) bond[p] = bonds(p);
    // The peak whose bonds exceed its element's limit the most.
    std::size_t worst = sites_.size();
    int worst_excess = 0;
    for (std::size_t p : peaks) {
      const LabelType* t = type_of(out_.type[p]);
      const int limit = t ? valence_limit(t->z) : 0;
      if (limit == 0 || moved[p]) continue;
      if (bond[p] - limit > worst_excess) {
        worst_excess = bond[p] - limit;
        worst = p;
      }
    }
    if (worst == sites_.size()) return;
    const LabelType* ta = type_of(out_.type[worst]);
    // Its partner: a peak of a lighter type that makes that many bonds and whose own bonds the heavier
    // type allows, the nearest in height, and of like height: no lower than the map gives an atom halfway
    // between the two elements. An S peak with more neighbours than a thioether has is no N peak half its
    // height: the data, not the bonds, tell elements of such different scattering apart.
    std::size_t partner = sites_.size();
    for (std::size_t p : peaks) {
      const LabelType* tb = type_of(out_.type[p]);
      if (moved[p] || !tb || tb->z >= ta->z || std::fabs(sites_[p].occupancy - sites_[worst].occupancy) > 0.01)
        continue;
      const int limit_b = valence_limit(tb->z);
      if (limit_b == 0 || limit_b < bond[worst] || bond[p] > valence_limit(ta->z)) continue;
      if (out_.height_per_z > 0 && sites_[p].height < 0.5 * (ta->z + tb->z) * out_.height_per_z) continue;
      if (partner == sites_.size() ||
          std::fabs(sites_[p].height - sites_[worst].height) < std::fabs(sites_[partner].height - sites_[worst].height))
        partner = p;
    }
    moved[worst] = 1;
    if (partner == sites_.size()) continue;
    moved[partner] = 1;
    std::swap(out_.type[worst], out_.type[partner]);
    ++out_.swapped;
  }
}

void Labeller::name_atoms() {
  std::set<std::string> used;
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (const LabelSite& s : sites_)
    if (s.atom) used.insert(upper(s.label));
  for (const LabelType& t : types_) {
    // The element symbol as chemists write it: "C", "Ga".
    std::string name = t.name;
    for (std::size_t i = 0; i < name.size(); ++i)
      name[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(name[i]))
                                         : std::tolower(static_cast<unsigned char>(name[i])));
    int number = 0;
    for (std::size_t i = 0; i < sites_.size(); ++i) {
      if (out_.type[i] != t.number) continue;
      std::string label;
      do {
        label = name + std::to_string(++number);
      } while (used.count(upper(label)) != 0);
      if (label.size() > 4) {
        // No four-character name left for it: it stays a peak.
        out_.type[i] = 0;
        continue;
      }
      used.insert(upper(label));
      out_.label[i] = label;
    }
  }
}

PeakLabels Labeller::run() {
  remaining_.assign(types_.size(), 0.0);
  for (std::size_t t = 0; t < types_.size(); ++t)
    if (types_[t].z > 1.5) remaining_[t] = types_[t].per_asymmetric_unit;
  for (const LabelSite& s : sites_)
    if (s.atom)
      for (std::size_t t = 0; t < types_.size(); ++t)
        if (types_[t].number == s.type) remaining_[t] = std::max(0.0, remaining_[t] - s.occupancy);
  const double wanted = std::accumulate(remaining_.begin(), remaining_.end(), 0.0);
  if (wanted < 0.5) return out_;

  // The peaks from the highest down, until the asymmetric unit is full.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < sites_.size(); ++i)
    if (!sites_[i].atom && sites_[i].height > 0 && sites_[i].occupancy > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sites_[a].height > sites_[b].height; });
  std::vector<std::size_t> peaks;
  std::vector<std::size_t> taken;  // given atoms and accepted peaks, for the shoulder test
  for (std::size_t i = 0; i < sites_.size(); ++i)
    if (sites_[i].atom) taken.push_back(i);
  double filled = 0;
  for (std::size_t p : order) {
    if (filled + sites_[p].occupancy > wanted + 0.25) break;
    const bool shoulder =
        std::any_of(taken.begin(), taken.end(), [&](std::size_t q) { return distance(p, q) < SHOULDER; });
    if (shoulder) {
      ++out_.too_close;
      continue;
    }
    peaks.push_back(p);
    taken.push_back(p);
    filled += sites_[p].occupancy;
  }
  if (peaks.empty()) return out_;

  assign_by_height(peaks);
  // The map's height for one electron: the median over the peaks given types, so that a few wrong or
  // weak ones do not move it.
  std::vector<double> per_z;
  double zmin = 1e30;
  for (std::size_t p : peaks)
    if (const LabelType* t = type_of(out_.type[p])) {
      per_z.push_back(sites_[p].height / t->z);
      zmin = std::min(zmin, t->z);
    }
  if (per_z.empty()) return out_;
  std::nth_element(per_z.begin(), per_z.begin() + static_cast<std::ptrdiff_t>(per_z.size() / 2), per_z.end());
  out_.height_per_z = per_z[per_z.size() / 2];
  out_.weak_below = WEAK_SHARE * out_.height_per_z * zmin;
  const auto weak = std::stable_partition(peaks.begin(), peaks.end(),
                                          [&](std::size_t p) { return sites_[p].height >= out_.weak_below; });
  out_.weak = static_cast<int>(peaks.end() - weak);
  for (auto it = weak; it != peaks.end(); ++it) out_.type[*it] = 0;
  peaks.erase(weak, peaks.end());

  assign_by_height(peaks);
  exchange_by_bonding(peaks);
  exchange_oxygen_pairs(peaks);
  name_atoms();
  return out_;
}

}  // namespace

double bonded_peak_share(SolverState& st) {
  const double positions = static_cast<double>(operator_count(st)) * lattice_count(st);
  double expected = 0;
  for (int t = 1; t <= type_count(st); ++t) {
    const TypeRecord type = type_of(st, t);
    if (type.atomic_number() > 1.5f) expected += type.weight() / positions;
  }
  struct Peak {
    double x[3];
    double height;
  };
  std::vector<Peak> peaks;
  for (int w = st.ctl.list_pointer(6) + 8; w <= st.ctl.method_switch(); w += 8)
    peaks.push_back({{st.atom(w).x(0), st.atom(w).x(1), st.atom(w).x(2)}, st.atom(w).height()});
  std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.height > b.height; });
  const std::size_t n =
      expected >= 1 ? std::min(peaks.size(), static_cast<std::size_t>(std::lround(expected))) : peaks.size();
  if (n == 0) return 0;
  const Metric metric(st);
  std::vector<SymOp> ops;
  for (int o = 0; o < operator_count(st); ++o) ops.push_back(operator_at(st, o));
  std::vector<LatticeEntry> lattice;
  for (int l = 0; l < lattice_count(st); ++l) lattice.push_back(lattice_at(st, l));
  int sensible = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double nearest = 1e30;
    bool bonded = false;
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t o = 0; o < ops.size(); ++o) {
        const std::array<double, 3> y = apply_words(ops[o], peaks[j].x);
        for (std::size_t l = 0; l < lattice.size(); ++l) {
          if (i == j && o == 0 && l == 0) continue;
          double d[3];
          for (int c = 0; c < 3; ++c)
            d[c] = wrap(lattice[l].e * y[static_cast<std::size_t>(c)] + lattice[l].t[static_cast<std::size_t>(c)] -
                        peaks[i].x[c]);
          const double r = std::sqrt(metric.d2(d[0], d[1], d[2]));
          nearest = std::min(nearest, r);
          bonded = bonded || (r >= 1.0 && r <= 2.6);
        }
      }
    if (bonded && nearest >= 0.9) ++sensible;
  }
  return static_cast<double>(sensible) / static_cast<double>(n);
}

PeakLabels label_peaks(const std::vector<LabelSite>& sites, const std::vector<LabelType>& types, const Metric& metric,
                       const std::vector<SymOp>& ops, const std::vector<LatticeEntry>& lattice, int threads) {
  return Labeller(sites, types, metric, ops, lattice, threads).run();
}

}  // namespace orvex::maps
