/*
 * Finds triplets of reflections whose indices cancel once symmetry operators and signs are
 * applied, and gives each a reliability g and a phase sum. STRIP9 first has build_equivalents
 * number the symmetry equivalents of the strong reflections through SuperIndex, so that a third
 * reflection is found by adding two integers and reading a table. Candidates that pass the
 * phase-restriction and g tests are packed into three words and offered to a TripletKeeper, which
 * limits the store. Sigma-2 stores come back sorted by falling g, psi stores in the order found.
 * triplet_list and psi_zero_list then turn a finished store into a RelationshipList.
 */
#include "wkob92/triplets.hpp"

#include "wkob92/listing_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>

#include "wkob92/pseudo_reliabilities.hpp"
#include "wkob92/statistics.hpp"

namespace wkob92 {

namespace {

// Entry c - 1 belongs to restriction code c, whose phase is 15 * (c - 1) degrees or 180 away from
// it: code 4 gives 45,225. Code 1 means unrestricted.
constexpr const char* restriction_names[13] = {"   any   ", "         ", "  30,210 ", "  45,225 ", "  60,240 ",
                                               "         ", "  90,270 ", "         ", " 120,300 ", " 135,315 ",
                                               " 150,330 ", "         ", "   0,180 "};

// Operator numbers and entry numbers share one table word; 32 keeps the 24 operators of a cubic group
// apart from the entry.
constexpr int owner_radix = 32;

}  // namespace

bool SuperIndex::holds(const std::array<int, 3>& hkl_max) {
  return std::all_of(hkl_max.begin(), hkl_max.end(), [](int m) { return m >= 0 && m <= largest_list_index; });
}

// Mixed-radix strides: m2 spans every l from -L to L, and m1 every k, l pair. Maxima {2, 3, 4}
// give m2 = 9, m1 = 63 and pmax = 126 + 27 + 4 = 157.
SuperIndex::SuperIndex(const std::array<int, 3>& hkl_max) : largest(hkl_max) {
  m2 = 2 * largest[2] + 1;
  m1 = (2 * largest[1] + 1) * m2;
  pmax = largest[0] * m1 + largest[1] * m2 + largest[2];
}

// The indices act as a row vector on the left of the matrix, so the sum runs over the first
// subscript of rot, not the second.
Hkl rotate(const Hkl& h, const SymOp& op) {
  const std::array<int, 3> v{h.h, h.k, h.l};
  std::array<int, 3> r{};
  for (std::size_t i = 0; i < 3; ++i) r[i] = v[0] * op.rot[0][i] + v[1] * op.rot[1][i] + v[2] * op.rot[2][i];
  return {r[0], r[1], r[2]};
}

// The shift is in steps of 15 degrees. The second remainder is needed because % keeps the sign of
// t in C++: t = -5 gives -5, then 19.
int phase_shift24(const Hkl& h, const SymOp& op) {
  const int t = h.h * op.tran[0] + h.k * op.tran[1] + h.l * op.tran[2];
  return ((t % 24) + 24) % 24;
}

// Reflection and operator numbers count from 1, and row n - 1 of equivalents holds the nsym
// entries of reflection n. The maxima in index must also cover the rotated indices, since owner is
// subscripted with |p| without a range check.
EquivalentTables build_equivalents(const InvariantSelection& sel, const SuperIndex& index, int count) {
  EquivalentTables t;
  t.nsym = sel.nsym;
  t.equivalents.assign(static_cast<std::size_t>(count * sel.nsym), IndexEquivalent{});
  t.owner.assign(static_cast<std::size_t>(index.pmax + 1), 0);
  for (int n = 1; n <= count; ++n) {
    const Hkl& h = sel.strong_entry(n).hkl;
    for (int s = 1; s <= sel.nsym; ++s) {
      const SymOp& op = sel.symmetry.operators[static_cast<std::size_t>(s - 1)];
      IndexEquivalent& e = t.equivalents[static_cast<std::size_t>((n - 1) * sel.nsym + s - 1)];
      e.hkl = rotate(h, op);
      e.shift = phase_shift24(h, op);
      const int p = index.of(e.hkl);
      bool repeated = false;
      // Absolute values are compared, so an equivalent that is only the negative of an earlier one
      // counts as repeated too. Its super becomes 0, which makes STRIP9 pass over that operator.
      for (int q = 1; q < s; ++q) repeated = repeated || std::abs(t.at(n, q).super) == std::abs(p);
      e.super = repeated ? 0 : p;
      std::int32_t& owner = t.owner[static_cast<std::size_t>(std::abs(p))];
      // The first reflection and operator to reach an index keep it. The sign records whether the
      // equivalent itself has the positive index: n = 5, s = 3 with p < 0 is stored as -163, and
      // 163 / 32 = 5, 163 % 32 = 3 recover the pair.
      if (owner == 0) owner = (p > 0 ? 1 : -1) * (owner_radix * n + s);
    }
  }
  return t;
}

// The signs sigma and s3 travel on j and r3, which works because both numbers are at least 1. phi
// must lie in 0..359 and is split over two words: 200 goes in as 13 and 5. Any change here has to
// be mirrored in unpack_triplet.
std::array<std::int32_t, 3> pack_triplet(const TripletTerms& t) {
  return {pack_relation({t.r, t.sigma * t.j, t.phi / 15}), pack_relation({-t.s3 * t.r3, t.estimate100, t.delta}),
          pack_relation({32 * t.s + t.s3op - 2048, t.g100, t.phi % 15})};
}

TripletTerms unpack_triplet(const std::array<std::int32_t, 3>& words) {
  const RelationCode a = UNPAK3(words[0]), b = UNPAK3(words[1]), c = UNPAK3(words[2]);
  TripletTerms t;
  t.r = a.i;
  t.sigma = a.j < 0 ? -1 : 1;
  t.j = std::abs(a.j);
  // r3 was packed with the sign of -s3, so a negative field means s3 = +1, the reverse of the test
  // for sigma above.
  t.s3 = b.i < 0 ? 1 : -1;
  t.r3 = std::abs(b.i);
  t.estimate100 = b.j;
  t.g100 = c.j;
  t.delta = b.m;
  const int ops = c.i + 2048;
  t.s = ops / 32;
  t.s3op = ops % 32;
  t.phi = 15 * a.m + c.m;
  return t;
}

// Sorts by falling g with exchange passes over shrinking gaps; ten triplets use gaps 5, 2 and 1.
// The closing gap of 1 guarantees full order. Equal values are not exchanged, as otherwise the
// inner loop would never end.
void SORTGN(std::vector<StoredTriplet>& store) {
  const std::size_t n = store.size();
  if (n < 2) return;
  for (std::size_t d = 2;; d *= 2) {
    const std::size_t g = std::max<std::size_t>(n / d, 1);
    bool moved = true;
    while (moved) {
      moved = false;
      for (std::size_t i = 0; i + g < n; ++i)
        if (store[i + g].g > store[i].g) {
          std::swap(store[i], store[i + g]);
          moved = true;
        }
    }
    if (g == 1) break;
  }
}

namespace {

void print_pass_heading(std::ostream& out, const InvariantSelection& sel, TripletKind kind) {
  const InvariantSettings& s = sel.settings;
  if (kind == TripletKind::sigma2)
    out << listing_line("\n\n Sigma2 relationships estimated among the %4d strongest reflections - (Emin =%5.2f)\n",
                        s.nrtr, static_cast<double>(s.emin));
  else if (kind == TripletKind::psi_zero)
    out << listing_line(
        "\n Psi-zero relationships estimated among the %4d strongest and the %4d  weakest reflections\n\n", s.nlar,
        s.nrps);
  else
    out << listing_line("\n\n Psi-e relationships among the %4d  strongest and the %4d  following  reflections\n",
                        s.nlar, s.nrps);
  if (s.print_level > 0)
    out << (kind == TripletKind::sigma2 ? "\n set up sigma2 relationships\n" : "\n set up psi-zero relationships\n");
}

// The least g a psi-e triplet must reach, from the E ranges of the strong and the weak reflections.
float psi_e_gmin(std::ostream& out, const InvariantSelection& sel) {
  const InvariantSettings& s = sel.settings;
  if (sel.centric) {
    const float gmin = 0.6f;
    out << listing_line("\n\n     centrosymmetric, g(min) for psi-e =%8.3f\n\n\n", static_cast<double>(gmin));
    return gmin;
  }
  // Reads the first and last entries of both groups, so neither may be empty. STRIP9 returns
  // before this call when nrtr < 1 or there are no weak reflections.
  const float efmx = sel.strong_entry(1).e(), efmn = sel.strong_entry(s.nrtr).e();
  const float eemx = sel.weak.front().e(), eemn = sel.weak.back().e();
  const float a = eemx * efmx * efmx, b = eemn * efmn * efmn;
  // Takes the point 40% of the way from b to a, scales it, and clamps it to 0.6..1.0. With a = 20,
  // b = 5 and a ratio of 0.1 this is 0.1 * (6 + 5) = 1.1, cut to 1.0.
  const float gmin = std::min(std::max(sel.sigma_ratio * (0.4f * (a - b) + b), 0.6f), 1.0f);
  if (s.print_level > 0)
    out << listing_line(
        "\n\n     efmx =%8.3f   efmn =%8.3f   eemx =%8.3f   eemn =%8.3f     g(min) for psi-e =%8.3f\n\n\n",
        static_cast<double>(efmx), static_cast<double>(efmn), static_cast<double>(eemx), static_cast<double>(eemn),
        static_cast<double>(gmin));
  return gmin;
}

// A triplet whose restricted phases cannot add up: listed (the first ten) and left out.
void report_inconsistent(std::ostream& out, bool& header, int& inconsistent,
                         const std::array<std::pair<int, int>, 3>& terms) {
  // The header flag belongs to the caller and outlives a pass, so the heading is printed once,
  // while the count of inconsistent triplets restarts with each pass.
  if (!header) {
    header = true;
    out << "\n\n  the following triplets are symmetry inconsistent: they have been excluded from the procedure\n\n"
        << std::string(10, ' ');
    for (int i = 0; i < 3; ++i) out << "code  ph.rest.     ";
    out << "\n\n";
  }
  ++inconsistent;
  if (inconsistent > 10) return;
  out << std::string(10, ' ');
  for (const auto& [n, c] : terms) out << listing_line(" %3d %s     ", n, restriction_names[c - 1]);
  out << '\n';
  if (inconsistent == 10) out << std::string(10, ' ') << " ..... and so on\n\n";
}

// With a pseudo-translation and known phases, the triplets are counted by their pseudo class (the
// alphas of the three reflections and beta): up to ten classes by key, the rest together in class 11.
struct PseudoStatistics {
  ReliabilityTable centric_table;
  ErrorTable acentric_table;
  std::vector<int> classes;

  // g must arrive undoubled, since the factor 2 for acentric structures is applied here. phi is in
  // degrees; for the acentric table it is folded to 0..180, so 270 counts as 90.
  void count(int key, float g, int phi, bool centric) {
    int cls = static_cast<int>(std::find(classes.begin(), classes.end(), key) - classes.begin()) + 1;
    if (cls > static_cast<int>(classes.size())) {
      if (classes.size() < 10)
        classes.push_back(key);
      else
        cls = 11;
    }
    const float gg = (centric ? 1.0f : 2.0f) * g;
    const float c = static_cast<float>(std::cos(phi * std::numbers::pi / 180.0));
    if (centric)
      centric_table.count(gg, gg * c, cls);
    else
      acentric_table.count(gg, c, static_cast<float>(phi > 180 ? 360 - phi : phi), cls);
  }
  void write(std::ostream& out, bool centric) {
    if (centric)
      centric_table.write(out);
    else
      acentric_table.write(out);
  }
};

// The triplets of a pass, up to the store's capacity. Sigma-2 triplets then keep the strongest: a new one
// takes the place of the weakest stored; other kinds stop at a full store.
class TripletKeeper {
 public:
  enum class Taken { kept, too_weak, full };
  TripletKeeper(std::vector<StoredTriplet>& store, std::size_t capacity, bool sigma2)
      : store_(store), capacity_(capacity), sigma2_(sigma2), lowest_replaced_(capacity) {}

  // Sorted and full: no later reflection can give a triplet stronger than the weakest kept.
  bool sorted_full() const { return sorted_full_; }
  // Gives the weakest triplet only once sorted_full() is true; until then min_pos_ is still 0 and
  // merely names the first one stored.
  float weakest() const { return store_[min_pos_].g; }

  Taken offer(const StoredTriplet& candidate) {
    if (store_.size() < capacity_) {
      store_.push_back(candidate);
      // Sorting at the moment the store fills puts the weakest triplet last, which gives the
      // replacement steps below a known starting point.
      if (sigma2_ && store_.size() == capacity_) {
        SORTGN(store_);
        sorted_full_ = true;
        min_pos_ = capacity_ - 1;
      }
      return Taken::kept;
    }
    if (!sigma2_) return Taken::full;
    // A candidate equal to the weakest is accepted and replaces it.
    if (candidate.g < store_[min_pos_].g) return Taken::too_weak;
    store_[min_pos_] = candidate;
    lowest_replaced_ = std::min(lowest_replaced_, min_pos_);
    // Entries before lowest_replaced_ are still in falling order, so the last of them is their
    // minimum and the scan can start there. With g = 5, 4, 3, 2 and a new 4.5, position 3 is
    // overwritten, the scan starts at 2 and finds 3 as the new weakest. Taking the later of equal
    // values keeps the untouched front part long.
    const std::size_t from = lowest_replaced_ > 0 ? lowest_replaced_ - 1 : 0;
    min_pos_ = from;
    for (std::size_t i = from; i < store_.size(); ++i)
      if (store_[i].g <= store_[min_pos_].g) min_pos_ = i;
    return Taken::kept;
  }

 private:
  std::vector<StoredTriplet>& store_;
  std::size_t capacity_;
  bool sigma2_;
  std::size_t min_pos_ = 0, lowest_replaced_;
  bool sorted_full_ = false;
};

}  // namespace

TripletResult STRIP9(const InvariantSelection& sel, TripletKind kind, std::ostream& out, bool& inconsistency_header) {
  const InvariantSettings& s = sel.settings;
  const bool sigma2 = kind == TripletKind::sigma2;
  const int nrtr = s.nrtr, nlar = s.nlar, nrps = s.nrps;
  const SuperIndex index(sel.largest);
  const EquivalentTables eq = build_equivalents(sel, index, static_cast<int>(sel.strong.size()));
  const std::size_t capacity = static_cast<std::size_t>(sigma2                          ? s.max_sigma2
                                                        : kind == TripletKind::psi_zero ? 20000
                                                                                        : 8000);
  // Sigma-2 triplets obey r < j < r3 within the strong list, so a set of three is met under one r,
  // and r stops at nrtr - 2 to leave room for the other two. Psi passes take r from the weak
  // reflections, numbered from nrtr + 1, and both partners from the first nlar strong ones.
  const int first_r = sigma2 ? 1 : nrtr + 1;
  const int last_r = sigma2 ? nrtr - 2 : nrtr + nrps;
  const int last_r3 = sigma2 ? nrtr : nlar;
  const float f = sel.sigma_ratio;
  const bool acentric = !sel.centric;

  float gmin = 0.0f;
  int g100min = 0;
  TripletResult result;
  for (int pass = 0;; ++pass) {
    print_pass_heading(out, sel, kind);
    if (kind == TripletKind::psi_e && (nrtr < 1 || sel.weak.empty())) return result;
    // Only the first pass derives gmin; later passes must keep the value lowered at the end of the
    // loop.
    if (kind == TripletKind::psi_e && pass == 0) {
      gmin = psi_e_gmin(out, sel);
      g100min = static_cast<int>(std::lround(100.0f * gmin));
    }

    const bool pseudo_statistics = sel.pseudo.active() && sel.known_phases != 0;
    PseudoStatistics statistics;
    std::vector<StoredTriplet>& store = result.store;
    store.clear();
    result.calculated = 0;
    TripletKeeper keeper(store, capacity, sigma2);
    int inconsistent = 0;
    std::vector<int> found;
    bool stop = false;
    for (int r = first_r; r <= last_r && !stop; ++r) {
      const SelectedReflection& R = sigma2 ? sel.strong_entry(r) : sel.weak_entry(r);
      if (sigma2 && keeper.sorted_full()) {
        const float e = R.e();
        if (static_cast<int>(100.0f * keeper.weakest()) > static_cast<int>(std::lround(100.0f * f * e * e * e))) break;
      }
      if (s.print_level >= 2)
        out << listing_line("\n reflection %4d%4d%4d          code = %4d          e = %7.2f          phase =%7d\n\n",
                            R.hkl.h, R.hkl.k, R.hkl.l, r, static_cast<double>(R.e()), R.phase);
      int count = 0, traced = 0;
      const int s1 = index.of(R.hkl);
      for (int j = sigma2 ? r + 1 : 1; j <= last_r3 - 1 && !stop; ++j) {
        found.clear();
        const SelectedReflection& J = sel.strong_entry(j);
        bool skip_j = false;
        for (int op = 1; op <= sel.nsym && !skip_j && !stop; ++op) {
          const IndexEquivalent& e2 = eq.at(j, op);
          if (e2.super == 0) continue;
          for (int sigma = -1; sigma <= 1 && !skip_j && !stop; sigma += 2) {
            // Adding the packed numbers adds the three indices at once, giving the index of R +
            // sigma * J' for the rotated J.
            const int s3index = sigma * e2.super + s1;
            if (s3index == 0 || std::abs(s3index) > index.pmax) continue;
            const std::int32_t owner = eq.owner[static_cast<std::size_t>(std::abs(s3index))];
            if (owner == 0) continue;
            // A sum outside the k or l range can share its number with another reflection: with
            // maxima {2, 3, 4}, k = 1, l = 5 and k = 2, l = -4 both give 14. Once k and l are in
            // range, the pmax test above already bounds h.
            if (!index.inside(R.hkl.k + sigma * e2.hkl.k, R.hkl.l + sigma * e2.hkl.l)) continue;
            // s3 is +1 when the sum equals the stored equivalent of R3 and -1 when it equals its
            // negative, so that R + sigma * J' - s3 * R3' = 0.
            const int s3 = (s3index > 0 ? 1 : -1) * (owner > 0 ? 1 : -1);
            const int r3 = std::abs(owner) / owner_radix, s3op = std::abs(owner) % owner_radix;
            if (r3 <= j || r3 > last_r3) continue;
            // For one pair r, j a given r3 is taken once, from the first operator and sign that
            // reach it. It is recorded before the tests below, so a triplet dropped there also
            // blocks later routes to the same r3.
            if (std::find(found.begin(), found.end(), r3) != found.end()) continue;
            found.push_back(r3);
            const SelectedReflection& R3 = sel.strong_entry(r3);
            // Both shifts lie in 0..23, so the difference is at least -46 and adding 48 keeps the
            // remainder non-negative. Shifts 6 and 18 with both signs + give 36 % 24 = 12, a turn
            // of 180 degrees.
            const int delta = (s3 * eq.at(r3, s3op).shift - sigma * e2.shift + 48) % 24;
            int phi = sigma * J.phase + R.phase - s3 * R3.phase + 15 * delta;
            // Brings phi into 0..359, as pack_triplet requires: -90 becomes 3510, then 270.
            if (phi < 0) phi += 3600;
            phi %= 360;
            if (acentric && R.code != 1 && J.code != 1 && R3.code != 1) {
              // Restricted phases are known up to 180 degrees, so their signed sum plus the shift
              // must be a multiple of 180. Codes 7, 13, 13 with both signs + give x = 6, that is
              // 90 degrees: excluded for delta = 0, kept for delta = 6.
              const int x = (R.code - 1) + sigma * (J.code - 1) - s3 * (R3.code - 1);
              if ((15 * x + 15 * delta) % 180 != 0) {
                report_inconsistent(out, inconsistency_header, inconsistent,
                                    {std::pair{r, R.code}, std::pair{j, J.code}, std::pair{r3, R3.code}});
                continue;
              }
            }
            float g = f * R.e() * J.e() * R3.e();
            int pseudo_key = 0;
            if (sel.pseudo.active()) {
              const PseudoReliability pr =
                  PSEUDT(sel.pseudo,
                         {PseudoTerm{R.hkl, R.e(), R.alpha1000}, PseudoTerm{J.hkl, J.e(), J.alpha1000},
                          PseudoTerm{R3.hkl, R3.e(), R3.alpha1000}},
                         sigma, s3, sel.symmetry.operators[static_cast<std::size_t>(op - 1)],
                         sel.symmetry.operators[static_cast<std::size_t>(s3op - 1)]);
              g = pr.g;
              pseudo_key = pr.beta1000 / 1000 + pr.alpha1000[0] + pr.alpha1000[1] + pr.alpha1000[2];
              // A weak reflection with two strong-class partners is what makes a psi triplet; three weak
              // ones tell nothing about the phases.
              if (!sigma2 && R.alpha1000 == 0 && J.alpha1000 == 0 && R3.alpha1000 == 0) continue;
            }
            if (sigma2 && std::abs(g) < 0.001f) continue;
            // Has to come before the doubling below, because count() doubles g itself for acentric
            // structures.
            if (pseudo_statistics) statistics.count(pseudo_key, g, phi, sel.centric);
            if (acentric) g *= 2.0f;
            if (sel.pseudo.active() && kind == TripletKind::psi_zero && g > 0.2f) {
              ++result.rejected;
              continue;
            }
            if (kind == TripletKind::psi_e && g < gmin) continue;
            // The cap limits the packed value to 2047. The g kept beside the words stays uncapped,
            // so sorting and replacement still tell apart triplets above 20.47.
            const int g100 = static_cast<int>(std::lround(100.0f * std::min(g, 20.47f)));
            const TripletTerms t{r, j, r3, sigma, s3, op, s3op, delta, g100, g100, phi};
            ++count;
            ++result.calculated;
            // From the 81st triplet of a weak reflection on, psi-zero triplets are counted but not
            // stored, and each ends the work on its j. The printed calculated count can therefore
            // exceed the stored one.
            if (kind == TripletKind::psi_zero && count > 80) {
              skip_j = true;
              break;
            }
            if (s.print_level >= 2) {
              out << listing_line("  %4d%4d%7.2f%5d", -sigma * j, s3 * r3, static_cast<double>(g), phi);
              if (++traced % 3 == 0) out << '\n';
            }
            // A full psi store ends the whole search: stop is tested by every enclosing loop of
            // the pass, and the triplet that found no room is taken off the count. A sigma-2
            // triplet that is too weak stays counted.
            if (keeper.offer(StoredTriplet{g, pack_triplet(t)}) == TripletKeeper::Taken::full) {
              --result.calculated;
              stop = true;
              break;
            }
          }
        }
      }
      if (s.print_level >= 2) {
        if (traced % 3 != 0) out << '\n';
        out << listing_line(" number of contributors =%6d\n", count);
      }
    }
    // Integer division makes this true below 21 triplets per weak reflection, and nrps > 0 guards
    // the divisor. At most three passes are run: a gmin of 1.0 falls to 0.8 and then 0.6, and it
    // never drops under 0.5.
    if (kind == TripletKind::psi_e && pass < 2 && nrps > 0 && static_cast<int>(store.size()) / nrps <= 20 &&
        g100min > 50) {
      gmin = std::max(gmin - 0.2f, 0.5f);
      out << " insufficient psi-e found - lower g value and try again\n";
      continue;
    }
    if (sigma2) {
      if (s.print_level > 0)
        out << listing_line("%8d triplet(s) calculated and%6d stored\n", result.calculated,
                            static_cast<int>(store.size()));
      // Replacements in a full store break the order made when it filled, so a last sort is needed
      // before back() can be read as the weakest triplet.
      SORTGN(store);
      // The weakest stored g in thousandths, truncated: 0.75 gives 750, and an empty store gives
      // 0.
      result.value = store.empty() ? 0 : static_cast<int>(1000.0f * store.back().g);
      if (pseudo_statistics) statistics.write(out, sel.centric);
    } else if (kind == TripletKind::psi_zero && s.print_level > 0) {
      out << listing_line("%8d psi-zero triplet(s) calculated and%6d stored%6d rejected\n", result.calculated,
                          static_cast<int>(store.size()), result.rejected);
    }
    break;
  }
  return result;
}

// Copies the three words of each triplet unchanged. The range first to first + count must lie
// inside store, as it is not checked.
RelationshipList triplet_list(const std::vector<StoredTriplet>& store, std::size_t first, std::size_t count,
                              const std::array<int, 4>& p) {
  RelationshipList list;
  list.count = static_cast<int>(count);
  list.p = p;
  list.array.reserve(3 * count);
  for (std::size_t i = first; i < first + count; ++i)
    for (std::int32_t w : store[i].words) list.array.push_back(static_cast<Word>(w));
  return list;
}

// Expects the triplets of one weak reflection to be adjacent, which holds for the store of a
// psi-zero pass because STRIP9 does not sort it. The call with a count of 0 only fills in p; the
// words are rebuilt here, three per triplet with the last one zero.
RelationshipList psi_zero_list(const InvariantSelection& sel, const std::vector<StoredTriplet>& store) {
  const int n = static_cast<int>(store.size());
  RelationshipList list = triplet_list(store, 0, 0, {n, sel.settings.nrps, 0, 0});
  list.count = n;
  int previous = 0;
  for (const StoredTriplet& st : store) {
    const TripletTerms t = unpack_triplet(st.words);
    std::int32_t first = pack_relation({t.sigma * t.j, -t.s3 * t.r3, t.delta});
    // Bit 30 marks the first triplet of each run with the same r. previous starts at 0, which no r
    // takes, so the very first triplet is marked as well.
    if (t.r != previous) first += 1 << 30;
    previous = t.r;
    list.array.push_back(static_cast<Word>(first));
    list.array.push_back(static_cast<Word>(pack_relation({t.r, t.sigma * t.j, t.delta})));
    list.array.push_back(0);
  }
  return list;
}

}  // namespace wkob92
