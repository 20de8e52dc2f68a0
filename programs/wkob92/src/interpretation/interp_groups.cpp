// Species groups of an interpretation: from the heights and the cell contents (the peaks in order of
// decreasing height are split where the summed contents are reached and the height drops as sharply as the
// atomic number), or from the species the peaks carry; then the bond limits of every pair of groups and
// the user's coordination conditions.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>

#include "fields.hpp"
#include "interp_state.hpp"

namespace wkob92::interp {

namespace {

// Peaks are divided into groups, each a range of species and a range of peaks, from which distance
// limits and species labels follow. NAMEPK makes the groups from heights and contents, READPK from
// species already assigned; group_limits then needs them to fill the pair table and apply the
// user's conditions. Species must run from heavy to light, because positions in that list stand
// for order of atomic number throughout. The species masks and the peak-to-group table link both
// ranges back to the groups. Check_coordination works on the fragment status codes, so it belongs
// after the growing.
std::string upper_first_a2(const std::string& s) {
  std::string r = s.substr(0, std::min<std::size_t>(2, s.size()));
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!r.empty()) r[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(r[0])));
  r.resize(2, ' ');
  return r;
}

// Cuts or pads to two columns like the function above, but leaves the case as given.
std::string a2(const std::string& s) {
  std::string r = s.substr(0, std::min<std::size_t>(2, s.size()));
  r.resize(2, ' ');
  return r;
}

}  // namespace

// Gives the first peak at which the summed occupancies reach the count: with full occupancies and
// a count of 2.4 the sums run 1, 2, 3 and the answer is 3. When the total falls short it is the
// last peak.
int State::PIC15(double count) const {
  double sum = 0.0;
  for (int k = 1; k <= n; ++k) {
    sum += peaks[static_cast<std::size_t>(k)].occupancy;
    if (sum >= count) return k;
  }
  return n;
}

// Per-species limits from the radii of the species taking part.
static void species_limits(State& st, double rmin, double rmax) {
  // The shortest bond is with the smallest partner less tl, the longest with the largest partner
  // plus tu. With radius 0.7, rmin 0.6 and tl 0.3 the lower limit is 1.0; it never goes under 0.8,
  // and the upper limit never under the lower.
  for (int k = 1; k <= st.nsp; ++k) {
    SpeciesRecord& r = st.species[static_cast<std::size_t>(k - 1)];
    r.lower = std::max(0.8, r.radius + rmin - st.tl);
    r.upper = std::max(r.lower, r.radius + rmax + st.tu);
    r.coordination = r.z > 18 ? 1 : 2;
  }
}

void State::NAMEPK(std::vector<int>& labels) {
  nsp = static_cast<int>(species.size());
  // Hydrogen is left out, but only when it stands last in the list.
  if (nsp > 0 && species.back().z < 1.5) --nsp;
  heavy = 0;
  double sum = 0.0;
  for (int k = 1; k <= nsp; ++k) {
    SpeciesRecord& r = species[static_cast<std::size_t>(k - 1)];
    r.expected = r.in_cell * fraction;
    // With the species in descending order, the heavy ones are exactly positions 1 to heavy.
    if (r.z >= 11) ++heavy;
    sum += r.expected;
    // The species at which the contents reach the number of peaks gets only the peaks left over,
    // and lighter ones are dropped. With 10 peaks and contents 4 and 8 the sum is 12, so the
    // second is cut to 6. A last species whose sum merely rounds to n is left as it is.
    if (sum >= n && !(k == nsp && std::lround(sum) == n)) {
      r.expected -= sum - n;
      nsp = k;
      listing << "\nnot enought peaks present . the lightest specie considered is " << a2(r.label)
              << ", asymetric unit content = " << fw(r.expected, 9, 2) << '\n';
      break;
    }
  }
  double rmin = 1e30, rmax = 0.0;
  for (int k = 1; k <= nsp; ++k) {
    rmin = std::min(rmin, species[static_cast<std::size_t>(k - 1)].radius);
    rmax = std::max(rmax, species[static_cast<std::size_t>(k - 1)].radius);
  }
  // Without species the starting value 1e30 would otherwise go into dmin2.
  if (nsp == 0) rmin = 0.0;
  dmin2 = std::pow(2.0 * rmin - tl, 2);
  dmax2 = std::pow(user_dmax > 0.5 ? user_dmax : 2.0 * rmax + tu, 2);
  for (int k = 1; k <= nsp; ++k) {
    SpeciesRecord& r = species[static_cast<std::size_t>(k - 1)];
    r.z_ratio = 0.0;
    // Compares the atomic number with that of the next lighter species: 35 before 8 gives 4.375.
    // The last species has no successor and keeps its own number as the ratio.
    if (r.z >= 11) r.z_ratio = k < nsp ? static_cast<double>(r.z) / species[static_cast<std::size_t>(k)].z : r.z;
  }
  species_limits(*this, rmin, rmax);

  // Peak numbers are clamped, so asking for the height after the last peak gives that of the last
  // peak.
  auto h = [&](int peak) { return peaks[static_cast<std::size_t>(std::clamp(peak, 1, n))].height; };
  groups.assign(1, Group{1, nsp, 1, n, 2, 0, 0, 0});
  bool heavy_ended = false;
  std::vector<int> r(static_cast<std::size_t>(heavy + 1), 0);
  double c = 0.0;
  for (int k = 1; k <= heavy; ++k) {
    c += species[static_cast<std::size_t>(k - 1)].expected;
    // The contents are cumulative, so this is the peak where species 1 to k together should end.
    r[static_cast<std::size_t>(k)] = PIC15(c);
    heavy_ended = false;
    const double ratio = species[static_cast<std::size_t>(k - 1)].z_ratio;
    // Species closer than this ratio are not separated by height, and no group is added beyond the
    // maximum.
    if (ratio < 1.35 || groups.size() >= static_cast<std::size_t>(max_groups)) continue;
    const int rk = r[static_cast<std::size_t>(k)];
    if (rk >= n) continue;
    // The height must drop by a factor that grows with the ratio. For 4.375 it is about 2.14:
    // heights 100 and 40 split the group, 100 and 50 do not.
    if (h(rk) / h(rk + 1) < 0.222 * ratio + 1.167) continue;
    Group& cur = groups.back();
    cur.last_species = k;
    cur.last_peak = rk;
    if (rk < cur.first_peak) {
      if (print > 1) listing << " Possible error in the unit cell content\n";
      cur.last_peak = cur.first_peak;
    }
    cur.type = 1;
    groups.push_back(Group{k + 1, nsp, rk + 1, n, 2, 0, 0, 0});
    heavy_ended = true;
  }
  if (heavy > 0) {
    if (heavy_ended) {
      // When every species is heavy, the group just opened has no species left, so it goes and the
      // one before it takes the remaining peaks. Otherwise it holds the light species.
      if (heavy == nsp) {
        groups.pop_back();
        groups.back().last_peak = n;
      } else {
        groups.back().last_species = nsp;
        groups.back().last_peak = n;
        groups.back().type = 2;
      }
    } else {
      // The last heavy species closed no group, so the open one still mixes heavy and perhaps
      // light atoms. The heavy species with the largest ratio to its successor offers the best
      // place to divide it.
      Group& open = groups.back();
      int best = 0;
      for (int k = open.first_species; k <= heavy; ++k)
        if (r[static_cast<std::size_t>(k)] > 1 &&
            (best == 0 ||
             species[static_cast<std::size_t>(k - 1)].z_ratio > species[static_cast<std::size_t>(best - 1)].z_ratio))
          best = k;
      if (best == 0) best = open.first_species;
      open.type = 3;
      open.last_species = heavy;
      const double ratio = species[static_cast<std::size_t>(best - 1)].z_ratio;
      const int rb = best <= heavy ? r[static_cast<std::size_t>(best)] : n;
      // The height a peak needs to stand clear of the first peak after rb. With ratio 2 the factor
      // is 1.611, so a next height of 50 gives 80.55: of peaks 120, 90 and 78 the third is the
      // first doubtful one. A ratio under 1.35 gives 0, which no positive height falls to.
      const double threshold = ratio < 1.35 ? 0.0 : (0.222 * ratio + 1.167) * h(rb + 1);
      int q = 0;
      for (int p = open.first_peak; p <= rb; ++p)
        if (h(p) <= threshold) {
          q = p;
          break;
        }
      if (q == 0) {
        // Nothing in the heights tells the heavy atoms apart: one group of every species over all peaks.
        open.last_species = nsp;
        open.last_peak = n;
        open.type = groups.size() == 1 ? 2 : 3;
      } else {
        // Peaks before q are clearly heavy and form a group of type 1; from q on the species are
        // uncertain.
        if (q > open.first_peak && groups.size() < static_cast<std::size_t>(max_groups)) {
          open.last_species = best;
          open.last_peak = q - 1;
          open.type = 1;
          groups.push_back(Group{});
        }
        // Adding a group may move the vector's storage and leave the reference open dangling, so
        // the last group is looked up again.
        Group& g3 = groups.back();
        g3.type = 3;
        g3.first_peak = q;
        // The doubtful range ends where the heavy contents run out, but holds at least peak q.
        g3.last_peak = heavy == nsp ? n : std::max(q, r[static_cast<std::size_t>(heavy)]);
        // Doubtful peaks may be any species from the start of the preceding group to the first
        // light one, so species ranges of neighbouring groups can overlap.
        g3.first_species = groups.size() >= 2 ? groups[groups.size() - 2].first_species : 1;
        g3.last_species = heavy < nsp ? heavy + 1 : heavy;
        if (heavy < nsp && g3.last_peak < n && groups.size() < static_cast<std::size_t>(max_groups))
          groups.push_back(Group{heavy + 1, nsp, g3.last_peak + 1, n, 2, 0, 0, 0});
        else
          g3.last_peak = n;
      }
    }
  }
  peak_group.assign(static_cast<std::size_t>(n + 1), 0);
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const Group& gr = groups[gi];
    // One bit for each group: a species in groups 1 and 3 has mask 5.
    for (int k = gr.first_species; k <= gr.last_species; ++k) species[static_cast<std::size_t>(k - 1)].mask |= 1 << gi;
    for (int p = gr.first_peak; p <= gr.last_peak; ++p) {
      peak_group[static_cast<std::size_t>(p)] = static_cast<int>(gi + 1);
      int& out = labels[static_cast<std::size_t>(p - 1)];
      // A neglected peak keeps its mark in labels, which count from 0, while its own record still
      // gets a species.
      if (out != neglected_label) out = gr.last_species;
      peaks[static_cast<std::size_t>(p)].species = gr.last_species;
    }
  }
  // The end of the last group of type 1; the growing of fragments treats peaks beyond it as light.
  // It stays 0 when there is no such group.
  last_type1_peak = 0;
  for (const Group& gr : groups)
    if (gr.type == 1) last_type1_peak = gr.last_peak;
  groups.back().last_peak = n;
}

// Makes one group for each species that has peaks, up to the maximum. The peaks of different
// species may interleave, so the group is recorded peak by peak and not from the range.
void State::READPK() {
  nsp = static_cast<int>(species.size());
  if (nsp > 0 && species.back().z < 1.5) --nsp;
  heavy = 0;
  groups.clear();
  peak_group.assign(static_cast<std::size_t>(n + 1), 0);
  double rmin = 1e30, rmax = 0.0;
  int previous_with_peaks = 0;
  for (int k = 1; k <= nsp; ++k) {
    SpeciesRecord& r = species[static_cast<std::size_t>(k - 1)];
    r.expected = 0.0;
    bool opened = false;
    for (int p = 1; p <= n; ++p) {
      if (peaks[static_cast<std::size_t>(p)].species != k) continue;
      if (!opened) {
        if (groups.size() >= static_cast<std::size_t>(max_groups)) break;
        // A new group also takes in the species without peaks since the last one: if only species
        // 1 and 3 have peaks, the groups hold species 1 and species 2 to 3.
        groups.push_back(Group{groups.empty() ? k : previous_with_peaks + 1, k, p, p, r.z > 18 ? 1 : 2, 0, 0, 0});
        opened = true;
      }
      r.expected += 1.0;
      peak_group[static_cast<std::size_t>(p)] = static_cast<int>(groups.size());
      groups.back().last_peak = p;
    }
    // Species before the first one with peaks count neither as heavy nor towards the radii; later
    // ones without peaks still do.
    if (!opened && groups.empty()) continue;
    if (r.z >= 11) ++heavy;
    rmin = std::min(rmin, r.radius);
    rmax = std::max(rmax, r.radius);
    if (opened) {
      previous_with_peaks = k;
      for (int q = groups.back().first_species; q <= k; ++q)
        species[static_cast<std::size_t>(q - 1)].mask |= 1 << (groups.size() - 1);
    }
  }
  if (groups.empty()) {
    listing << " Given peaks cannot be recognized \n";
    throw InterpretationStop(" Given peaks cannot be recognized ");
  }
  dmin2 = std::pow(2.0 * rmin - tl, 2);
  dmax2 = std::pow(2.0 * rmax + tu, 2);
  species_limits(*this, rmin, rmax);
  for (int k = 1; k <= nsp; ++k) species[static_cast<std::size_t>(k - 1)].z_ratio = 0.0;
  last_type1_peak = 0;
  // Interleaved groups need not end in order, hence the maximum.
  for (const Group& gr : groups)
    if (gr.type == 1) last_type1_peak = std::max(last_type1_peak, gr.last_peak);
}

void State::group_limits() {
  for (auto& row : lower) std::fill(std::begin(row), std::end(row), 0.0);
  for (auto& row : upper) std::fill(std::begin(row), std::end(row), 0.0);
  for (Group& gr : groups) {
    gr.rmin = 1e30;
    gr.rmax = 0.0;
    for (int k = gr.first_species; k <= gr.last_species; ++k) {
      gr.rmin = std::min(gr.rmin, species[static_cast<std::size_t>(k - 1)].radius);
      gr.rmax = std::max(gr.rmax, species[static_cast<std::size_t>(k - 1)].radius);
    }
    // Without any species rmin would stay at 1e30; this brings it down to 0.
    if (gr.rmin > gr.rmax) gr.rmin = gr.rmax;
  }
  const int ng = static_cast<int>(groups.size());
  for (int a = 1; a <= ng; ++a)
    for (int b = 1; b <= ng; ++b) {
      const Group& ga = groups[static_cast<std::size_t>(a - 1)];
      const Group& gb = groups[static_cast<std::size_t>(b - 1)];
      // The extreme radii of both groups bound the pair. Radii 0.7 to 0.8 against a single 1.2,
      // with tl 0.2 and tu 0.3, give 1.7 to 2.3.
      lower[a][b] = std::max(0.8, ga.rmin + gb.rmin - tl);
      upper[a][b] = std::max(lower[a][b], ga.rmax + gb.rmax + tu);
    }
  for (const Condition& c : conditions) {
    // Positions count from 1 in the species list; 0 and species that were dropped are passed over.
    if (c.position == 0 || c.position > nsp) continue;
    SpeciesRecord& sp = species[static_cast<std::size_t>(c.position - 1)];
    for (int gi = 1; gi <= ng; ++gi) {
      if (!(sp.mask & (1 << (gi - 1)))) continue;
      Group& gr = groups[static_cast<std::size_t>(gi - 1)];
      if (gr.condition != 0 && gr.condition != c.position) {
        // The heavier species' condition holds; the lighter one is reported.
        const int loser = std::max(gr.condition, c.position);
        listing << "\n input conditions about the "
                << upper_first_a2(species[static_cast<std::size_t>(loser - 1)].label) << " specie can not be applied\n";
        if (loser == c.position) continue;
      }
      gr.condition = c.position;
      sp.user = true;
      // Limits of 0.3 or less count as not given and leave the calculated ones in force.
      if (c.minimum > 0.3f) sp.lower = c.minimum;
      if (c.maximum > 0.3f) sp.upper = c.maximum;
      if (c.type > 0) gr.type = c.type;
      // A condition on one group holds against every group and is written in both orders, so the
      // table stays symmetric.
      for (int h = 1; h <= ng; ++h) {
        if (c.minimum > 0.3f) lower[gi][h] = lower[h][gi] = c.minimum;
        if (c.maximum > 0.3f) {
          // The squared search limit only grows here, to cover both the old and the new upper
          // limit: a maximum of 3.2 lifts 9.0 to 10.24. The contacts therefore have to be searched
          // after this.
          if (upper[gi][h] * upper[gi][h] > dmax2) dmax2 = upper[gi][h] * upper[gi][h];
          upper[gi][h] = upper[h][gi] = c.maximum;
          if (dmax2 < double(c.maximum) * c.maximum) dmax2 = double(c.maximum) * c.maximum;
        }
      }
    }
  }
}

void State::print_parameters() {
  // Angle windows indexed by coordination type, with row 0 unused; they match those that CNTANG
  // tests, so a change belongs in both.
  static constexpr double window[4][2] = {{0, 0}, {55, 180}, {85, 145}, {55, 180}};
  listing << "\n Assumed atomic parameters and limits for interatomic bonds and angles\n"
          << "   (interspecies and intraspecies)\n\n"
          << "  type   radius      distances          angles          atomic   user\n"
          << "                 minimum   maximum   minimum  maximum   number  conditions\n";
  for (int k = 1; k <= nsp; ++k) {
    const SpeciesRecord& r = species[static_cast<std::size_t>(k - 1)];
    const int type = std::clamp(r.coordination, 1, 3);
    listing << "  " << upper_first_a2(r.label) << fw(r.radius, 9, 3) << ' ' << fw(r.lower, 10, 2) << fw(r.upper, 10, 2)
            << ' ' << fw(window[type][0], 10, 2) << fw(window[type][1], 10, 2) << fw(r.z, 10, 3) << "        "
            << (r.user ? "* " : "  ") << '\n';
  }
}

void State::print_groups() {
  static constexpr double window[4][2] = {{0, 0}, {55, 180}, {85, 145}, {55, 180}};
  listing << "\n\n Tentative of peak labelling in terms of atomic species\n"
          << "\n  group   peaks   possible     species  range of \n"
          << " numberincludedchemical speciesassignedbond angles\n";
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const Group& gr = groups[gi];
    std::string possible;
    if (gr.type == 3) {
      possible = "    any        ";
    } else {
      // At most five names of three columns each fill the 15 columns of the field.
      for (int k = gr.first_species; k <= gr.last_species && k - gr.first_species < 5; ++k)
        possible += upper_first_a2(species[static_cast<std::size_t>(k - 1)].label) + " ";
      possible.resize(15, ' ');
    }
    const int type = std::clamp(gr.type, 1, 3);
    listing << iw(static_cast<long long>(gi + 1), 4) << iw(gr.last_peak - gr.first_peak + 1, 3) << possible
            << upper_first_a2(species[static_cast<std::size_t>(gr.last_species - 1)].label) << fw(window[type][0], 4, 0)
            << " - " << fw(window[type][1], 4, 0) << '\n';
  }
  listing << " range of bond distances used to build fragments\n";
  const int ng = static_cast<int>(groups.size());
  // The pair table is symmetric, so only its lower triangle is printed, four columns at a time.
  // With 6 groups the first block has columns 1 to 4 and rows 1 to 6, the second columns 5 and 6
  // with rows 5 and 6.
  for (int b0 = 1; b0 <= ng; b0 += 4) {
    const int b1 = std::min(ng, b0 + 3);
    listing << "   group";
    for (int b = b0; b <= b1; ++b)
      listing << "      "
              << " group" << iw(b, 2);
    listing << '\n';
    for (int a = b0; a <= ng; ++a) {
      listing << "  " << iw(a, 4);
      for (int b = b0; b <= std::min(a, b1); ++b)
        listing << "(" << fw(lower[a][b], 4, 1) << " -" << fw(upper[a][b], 4, 1) << " )";
      listing << '\n';
    }
  }
}

}  // namespace wkob92::interp

namespace wkob92::interp {

// A group of several species would otherwise give all its peaks the lightest one, so that the oxygens of
// a sugar came out as carbons: its peaks, strongest first, take the species in order of decreasing atomic
// number as long as the expected contents of each last.
void State::rank_species(std::vector<int>& labels) {
  // What is left of each species is carried from group to group, so one shared by two groups is
  // not handed out twice.
  std::vector<double> remaining(static_cast<std::size_t>(nsp + 1), 0.0);
  for (int k = 1; k <= nsp; ++k)
    remaining[static_cast<std::size_t>(k)] = species[static_cast<std::size_t>(k - 1)].expected;
  for (const Group& gr : groups) {
    for (int p = gr.first_peak; p <= gr.last_peak; ++p) {
      Peak& peak = peaks[static_cast<std::size_t>(p)];
      // When no species has enough left, the peak takes the lightest of its group, whose remainder
      // may go negative.
      int chosen = gr.last_species;
      // Asking for half an occupancy rounds the contents: at full occupancy 3.4 expected atoms
      // serve three peaks, 3.5 serve four.
      for (int k = gr.first_species; k <= gr.last_species; ++k)
        if (remaining[static_cast<std::size_t>(k)] >= 0.5 * peak.occupancy) {
          chosen = k;
          break;
        }
      remaining[static_cast<std::size_t>(chosen)] -= peak.occupancy;
      peak.species = chosen;
      int& out = labels[static_cast<std::size_t>(p - 1)];
      if (out != neglected_label) out = chosen;
    }
  }
}

namespace {
// Most bonds a first-row species makes in a molecule (carbon four, nitrogen three, oxygen two, fluorine
// one); no limit for the others.
int most_bonds(int z) {
  switch (z) {
  case 6: return 4;
  case 7: return 3;
  case 8: return 2;
  case 9: return 1;
  default: return 99;
  }
}
}  // namespace

// A peak that the heights made, say, an oxygen but that holds three bonds in its fragment is a carbon; it
// exchanges species with the peak of its group that the heights made lighter, whose bonds the heavier
// species allows and whose bonds are the shortest on average (the heavier first-row atoms have the smaller
// radii: C-O is shorter than C-C).
void State::check_coordination(std::vector<int>& labels) {
  std::vector<int> bonds(static_cast<std::size_t>(n + 1), 0);
  std::vector<double> length(static_cast<std::size_t>(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    // A status in the 300s marks a member of a fragment; rejected peaks are negative and fail the
    // test.
    if (status[static_cast<std::size_t>(i)] / 100 != 3) continue;
    for (const Bond& b : accepted[static_cast<std::size_t>(i)]) {
      const Contact& c = contacts[static_cast<std::size_t>(i)][static_cast<std::size_t>(b.contact)];
      // Equal status means the same fragment, so bonds to other fragments or to rejected peaks do
      // not count.
      if (status[static_cast<std::size_t>(c.partner)] != status[static_cast<std::size_t>(i)]) continue;
      ++bonds[static_cast<std::size_t>(i)];
      length[static_cast<std::size_t>(i)] += c.distance;
    }
    if (bonds[static_cast<std::size_t>(i)] > 0)
      length[static_cast<std::size_t>(i)] /= bonds[static_cast<std::size_t>(i)];
  }
  auto z_of = [&](int peak) {
    return species[static_cast<std::size_t>(peaks[static_cast<std::size_t>(peak)].species - 1)].z;
  };
  // Exchanges take effect at once, so later peaks are judged with the species already moved.
  for (int p = 1; p <= n; ++p) {
    if (status[static_cast<std::size_t>(p)] / 100 != 3 || labels[static_cast<std::size_t>(p - 1)] == neglected_label)
      continue;
    if (bonds[static_cast<std::size_t>(p)] <= most_bonds(z_of(p))) continue;
    const int g = group_of(p);
    int swap = 0;
    for (int q = 1; q <= n; ++q) {
      if (q == p || group_of(q) != g || status[static_cast<std::size_t>(q)] / 100 != 3) continue;
      if (labels[static_cast<std::size_t>(q - 1)] == neglected_label || bonds[static_cast<std::size_t>(q)] == 0)
        continue;
      // A higher position is a lighter species; peaks of the same species are excluded too.
      if (peaks[static_cast<std::size_t>(q)].species <= peaks[static_cast<std::size_t>(p)].species) continue;
      // The exchange must suit both sides. An oxygen with three bonds can trade with a carbon that
      // has two, since 2 fits oxygen and 3 fits carbon, but not with a carbon that has three.
      if (bonds[static_cast<std::size_t>(q)] > most_bonds(z_of(p)) ||
          bonds[static_cast<std::size_t>(p)] > most_bonds(z_of(q)))
        continue;
      if (swap == 0 || length[static_cast<std::size_t>(q)] < length[static_cast<std::size_t>(swap)]) swap = q;
    }
    // Without a suitable partner the peak keeps its species despite its surplus of bonds.
    if (swap == 0) continue;
    // Exchanging instead of relabelling keeps the number of peaks of each species unchanged.
    std::swap(peaks[static_cast<std::size_t>(p)].species, peaks[static_cast<std::size_t>(swap)].species);
    labels[static_cast<std::size_t>(p - 1)] = peaks[static_cast<std::size_t>(p)].species;
    labels[static_cast<std::size_t>(swap - 1)] = peaks[static_cast<std::size_t>(swap)].species;
  }
}

}  // namespace wkob92::interp
