/*
 * Starts phasing from a known fragment of the structure. One routine folds the fragment phases
 * into the triplets; XSIM estimates the phase and reliability of the reflections and sorts the
 * order list; XCON takes that list, the test phases and the spreads, so it has to follow XSIM, and
 * picks the starting set and the symbols. They share the phasing state, in which test_phase holds
 * the known phases at first, where there are any, and the estimates after XSIM.
 */
#include "wkob92/partial_start.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "fields.hpp"
#include "wkob92/numerics.hpp"

namespace wkob92 {

namespace {

constexpr double radians = std::numbers::pi / 180.0;

// A negative member stands for the reflection with its phase reversed, so its phase enters a sum
// with the opposite sign.
int signed_fragment_phase(const PhasingState& st, int member) {
  const int p = st.at(std::abs(member)).fragment_phase;
  return member < 0 ? -p : p;
}

// Degrees into 1..360.
int fold_360(long long v) {
  // The double remainder handles negative input: -30 gives 330. A result of zero is written as
  // 360, so 720 gives 360.
  const int r = static_cast<int>(((v % 360) + 360) % 360);
  return r == 0 ? 360 : r;
}

// Takes off the sign and the offset that mark a reflection, leaving the plain restriction code.
int base_code(int r) {
  const int a = std::abs(r);
  return a > eliminated_offset ? a - eliminated_offset : a;
}

// Sim plus triplet estimate of every reflection; triplet-only when sim is false. Returns sum X and sum of
// the triplet lengths; writes the estimates into the test phases, the triplet lengths into triplet alpha
// and the sums of |O| into sum_o.
struct Estimates {
  double sum_x = 0.0, sum_t = 0.0;
  std::vector<double> x, sum_o;
  std::vector<int> triplets;  // relationships with two other members, per reflection
};
// Adds up vectors: the Sim term along the reflection's own fragment phase and one term for each
// triplet. It reads fragment phases and not test phases, so known phases held there do not affect
// the result, but they are overwritten and the caller must keep a copy.
Estimates estimate(PhasingState& st, const RelationTable& table, bool sim) {
  const int nr = st.NR;
  Estimates out;
  out.x.assign(static_cast<std::size_t>(nr), 0.0);
  out.sum_o.assign(static_cast<std::size_t>(nr), 0.0);
  out.triplets.assign(static_cast<std::size_t>(nr), 0);
  std::vector<int> estimates(static_cast<std::size_t>(nr));
  std::vector<float> lengths(static_cast<std::size_t>(nr));
  const double s = st.sigma_ratio;
  for (int h = 1; h <= nr; ++h) {
    const PhasingReflection& rh = st.at(h);
    const double x = 2.0 * rh.e * rh.ep;
    double a = sim ? x * std::cos(rh.fragment_phase * radians) : 0.0;
    double b = sim ? x * std::sin(rh.fragment_phase * radians) : 0.0;
    double ta = 0.0, tb = 0.0, sum_o = 0.0;
    for (const int position : table.of(h)) {
      const Relation r = DEPACC(table, h, position);
      if (r.k[1] == 0 || r.k[2] != 0) continue;  // two-phase seminvariants and quartets
      const PhasingReflection& ra = st.at(std::abs(r.k[0]));
      const PhasingReflection& ro = st.at(std::abs(r.k[1]));
      const double phi = signed_fragment_phase(st, r.k[1]) + signed_fragment_phase(st, r.k[0]) + 15.0 * r.phase;
      const double w1 = BESSE(1.4f * ro.e * ro.ep);
      const double w2 = BESSE(1.4f * ra.e * ra.ep);
      // A triplet counts by how far the observed sizes exceed the fragment's. If one of the two
      // differences is negative, so is the term, which turns its contribution by 180 degrees;
      // sum_o takes the size alone.
      const double o = w1 * w2 * (ra.e - ra.ep) * (ro.e - ro.ep) * rh.e * s;
      a += o * std::cos(phi * radians);
      b += o * std::sin(phi * radians);
      ta += o * std::cos(phi * radians);
      tb += o * std::sin(phi * radians);
      sum_o += std::fabs(o);
      ++out.triplets[static_cast<std::size_t>(h - 1)];
    }
    double phase = std::atan2(b, a) / radians;
    // The arctangent runs from -180 to 180 degrees, so negative angles and those below one degree
    // move up a full turn: -90 becomes 270 and 0 becomes 360.
    if (phase < 1.0) phase += 360.0;
    const int rc = base_code(rh.restriction);
    if (rc > 1) {
      const double restricted = 15.0 * (rc - 1);
      // Snaps to the nearer of the two allowed phases. Code 7 allows 90 and 270: an estimate of
      // 200 is 110 degrees from 90, the cosine is negative, and 270 is taken.
      phase = std::cos((phase - restricted) * radians) >= 0.0 ? restricted : restricted + 180.0;
    }
    estimates[static_cast<std::size_t>(h - 1)] = static_cast<int>(phase + 0.5);
    // Leaves out the Sim term even when sim is true, so that XSIM can put the two on one scale
    // before joining them.
    lengths[static_cast<std::size_t>(h - 1)] = static_cast<float>(std::hypot(ta, tb));
    out.x[static_cast<std::size_t>(h - 1)] = x;
    out.sum_o[static_cast<std::size_t>(h - 1)] = sum_o;
    out.sum_x += x;
    out.sum_t += lengths[static_cast<std::size_t>(h - 1)];
  }
  for (int h = 1; h <= nr; ++h) {
    st.at(h).test_phase = estimates[static_cast<std::size_t>(h - 1)];
    st.at(h).triplet_alpha = lengths[static_cast<std::size_t>(h - 1)];
  }
  return out;
}

std::vector<float> triplet_alphas(const PhasingState& st) {
  std::vector<float> v;
  v.reserve(st.reflections.size());
  for (const auto& r : st.reflections) v.push_back(r.triplet_alpha);
  return v;
}

std::vector<int> test_phases(const PhasingState& st) {
  std::vector<int> v;
  v.reserve(st.reflections.size());
  for (const auto& r : st.reflections) v.push_back(r.test_phase);
  return v;
}

// idx holds codes; phi and w are indexed by code - 1. Returns arrays in idx order for TSTP.
void statistics(const std::vector<int>& phi1, const std::vector<int>& phi2, const PhasingState& st, std::ostream& out) {
  const int n = st.NR;
  std::vector<int> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n)),
      idx(st.order.begin(), st.order.end());
  std::vector<float> w(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int c = idx[static_cast<std::size_t>(i)];
    a[static_cast<std::size_t>(i)] = phi1[static_cast<std::size_t>(c - 1)];
    b[static_cast<std::size_t>(i)] = phi2[static_cast<std::size_t>(c - 1)];
    w[static_cast<std::size_t>(i)] = st.at(c).triplet_alpha;
    // The arrays are now in list order, so the index has to become 1 to n. Order entries must be
    // codes from 1 up, since they are used here as positions.
    idx[static_cast<std::size_t>(i)] = i + 1;
  }
  TSTP(a, b, idx, w, n, out);
}

void sort_order(PhasingState& st) {
  const std::vector<float> v = triplet_alphas(st);
  SORT3(v, st.order, st.NR);
}

// Averages the triplet value t and the Sim value x on the lower of their two scales, or the
// matching mean when q is above one; q is the ratio of their totals. With q = 0.5, t = 8 and x = 4
// it gives (4 + 4) / 2 = 4; with q = 2, t = 2 and x = 4 it gives 6 / 1.5 = 4. The branches agree
// at q = 1.
double combine(double t, double x, double q) { return q <= 1.0 ? (t * q + x) * 0.5 : (t + x) / (1.0 / q + 1.0); }

}  // namespace

// Treats each triplet as a vector of length alpha at phase zero and adds the fragment's vector to
// it. The sum gives the new alpha and shifts the phase class. Returns the total alpha after over
// that before, or 1 when the total before is not positive. Test phases serve just the printed
// figures, and must still be the known ones then.
float modify_triplets_by_fragment(std::span<TripletRecord> triplets, const PhasingState& st, bool centric,
                                  int print_level, std::ostream& out) {
  double before = 0.0, after = 0.0, cos_before = 0.0, cos_after = 0.0;
  const auto known_sum = [&](const TripletRecord& t, int phase_class) {
    const auto tp = [&](int m) {
      const int p = st.at(std::abs(m)).test_phase;
      return m < 0 ? -p : p;
    };
    return (tp(t.k1) + tp(t.k2) + tp(t.k3) + 15.0 * phase_class) * radians;
  };
  for (TripletRecord& t : triplets) {
    int a = t.alpha_code;
    // Alpha may be negative, so the doubled value is limited on both sides.
    if (centric) a = std::clamp(2 * a, -largest_alpha_code, largest_alpha_code);
    const double alpha = a * 0.01;
    const int phi_p =
        fold_360(static_cast<long long>(signed_fragment_phase(st, t.k1)) + signed_fragment_phase(st, t.k2) +
                 signed_fragment_phase(st, t.k3) + 15LL * t.phase_class + 36000);
    double product = 1.0;
    for (int m : {t.k1, t.k2, t.k3}) {
      const PhasingReflection& r = st.at(std::abs(m));
      product *= BES(2.0f * r.e * r.ep);
    }
    // The three members go in as a product, so one for which the fragment says little weakens the
    // whole fragment term.
    const double kappa = BESINV(static_cast<float>(product)) * 0.5;
    const double y = kappa * std::sin(phi_p * radians);
    // With alpha 2, kappa 1 and a fragment sum of 90 degrees, y is 1 and z is 2: the new alpha is
    // 2.236 and the direction 26.6 degrees.
    const double z = kappa * std::cos(phi_p * radians) + alpha;
    // The result is positive even when alpha was negative: the sign passes into the direction,
    // since a negative z turns it by 180 degrees. The lower limit keeps the stored code from
    // becoming zero.
    const double new_alpha = std::clamp(std::hypot(y, z), 0.01, 20.47);
    const double raw = std::atan2(y, z) / radians;
    // The cast cuts towards zero, so the half is added away from zero for either sign.
    const int rounded = static_cast<int>(raw < 0.0 ? raw - 0.5 : raw + 0.5);
    const int phi_new = fold_360(rounded + 3600LL);
    // Takes the new direction off the class angle and cuts to steps of 15 degrees. Class 0 with a
    // direction of 27 gives 333, hence class 22.
    const int new_class = fold_360(15LL * t.phase_class - phi_new + 36000) / 15;
    // Has to run before the record is changed, as it belongs to the old class; its partner below
    // uses the new one.
    if (st.known_phases) cos_before += std::cos(known_sum(t, t.phase_class));
    before += alpha;
    after += new_alpha;
    t.alpha_code = static_cast<int>(100.0 * new_alpha);
    t.phase_class = new_class;
    if (st.known_phases) cos_after += std::cos(known_sum(t, t.phase_class));
  }
  const float q = before > 0.0 ? static_cast<float>(after / before) : 1.0f;
  if (st.known_phases && print_level >= 1 && !triplets.empty()) {
    const double n = static_cast<double>(triplets.size());
    out << "  scale  " << fw(q, 8, 3) << "  fom1(k) =" << fw(cos_before / n, 8, 3)
        << " fom2(alfa3) =" << fw(cos_after / n, 8, 3) << '\n';
  }
  return q;
}

// Leaves the estimate in test_phase, the joined reliability in triplet_alpha, a second measure in
// spread and the order list sorted by reliability. With known phases it first prints how well the
// fragment alone and then the triplets alone agree with them.
void XSIM(PhasingState& st, const RelationTable& table, std::ostream& out) {
  const int nr = st.NR;
  out << "\n\n" << std::string(45, ' ') << "partial structure procedure\n\n";
  for (int i = 1; i <= nr; ++i) {
    PhasingReflection& r = st.at(i);
    st.order_at(i) = i;
    r.triplet_alpha = 2.0f * r.e * r.ep;
    // Assumes phases no lower than about one turn below zero, since a single turn is added.
    if (r.fragment_phase < 1) r.fragment_phase += 360;
  }
  if (st.known_phases) {
    // The passes below write over test_phase, which holds the known phases, so they work against
    // this copy and it is put back afterwards.
    std::vector<int> copy = test_phases(st);
    for (int& p : copy)
      if (p < 1) p += 360;
    std::vector<int> fragment(static_cast<std::size_t>(nr));
    for (int i = 1; i <= nr; ++i) fragment[static_cast<std::size_t>(i - 1)] = st.at(i).fragment_phase;
    sort_order(st);
    statistics(fragment, copy, st, out);
    for (int pass = 0; pass < 2; ++pass) {
      estimate(st, table, false);
      sort_order(st);
      statistics(test_phases(st), copy, st, out);
    }
    for (int i = 1; i <= nr; ++i) st.at(i).test_phase = copy[static_cast<std::size_t>(i - 1)];
    // The triplet passes also replaced the alphas, so the Sim value is set again.
    for (int i = 1; i <= nr; ++i) st.at(i).triplet_alpha = 2.0f * st.at(i).e * st.at(i).ep;
  }
  std::vector<int> reference;
  if (st.known_phases) reference = test_phases(st);
  const Estimates e = estimate(st, table, true);
  // Compares the totals of both sources to find the scale between them. Without triplet terms the
  // ratio has no meaning; zero is then just a filler, as the Sim value is used alone below.
  const double q = e.sum_t > 0.0 ? e.sum_x / e.sum_t : 0.0;
  for (int i = 1; i <= nr; ++i) {
    PhasingReflection& r = st.at(i);
    const double x = e.x[static_cast<std::size_t>(i - 1)];
    r.triplet_alpha = static_cast<float>(e.sum_t > 0.0 ? combine(r.triplet_alpha, x, q) : x);
    const double o = e.sum_o[static_cast<std::size_t>(i - 1)];
    const bool related = e.triplets[static_cast<std::size_t>(i - 1)] > 0;
    // Uses the sum of sizes in place of the vector length, so a reflection with many strong
    // triplets scores high even when they disagree. One without triplets keeps its Sim value.
    r.spread = static_cast<float>(related && e.sum_t > 0.0 ? combine(o, x, q) : x);
  }
  sort_order(st);
  if (st.known_phases) statistics(test_phases(st), reference, st, out);
}

namespace {

// Step 1: the reflections of the starting set, the first n of the order list whose triplet alpha reaches
// g (both relaxed while too few do).
std::vector<char> starting_set_members(const PhasingState& st) {
  const int nr = st.NR;
  int n = 15;
  float g = 4.0f;
  const auto count_above = [&] {
    int c = 0;
    for (int p = 1; p <= std::min(n, nr); ++p)
      if (st.at(st.order_at(p)).triplet_alpha >= g) ++c;
    return c;
  };
  int c = count_above();
  // Wants at least seven members. It begins with the first 15 at 4.0 or more, goes to 12 at 3.0,
  // then to 8 at 2.5, and stops as soon as seven are found. If even that fails, the first four at
  // 1.5 are taken, which may leave fewer than four or none.
  while (c <= 6 && n >= 9) {
    if (n < 13) {
      n = 8;
      g = 2.5f;
    } else {
      n = 12;
      g = 3.0f;
    }
    c = count_above();
  }
  if (c < 7) {
    n = 4;
    g = 1.5f;
  }
  // One place longer than the number of reflections, so that codes index it directly and place 0
  // stays unused.
  std::vector<char> in_start(static_cast<std::size_t>(nr) + 1, 0);
  for (int p = 1; p <= std::min(n, nr); ++p)
    if (st.at(st.order_at(p)).triplet_alpha >= g) in_start[static_cast<std::size_t>(st.order_at(p))] = 1;
  return in_start;
}

// Step 6: whether some starting-set triplet has a fragment phase sum away from 0 and 180 degrees, which
// fixes the enantiomorph.
bool enantiomorph_defined(const PhasingState& st, const RelationTable& table, const std::vector<char>& in_start) {
  for (int h = 1; h <= st.NR; ++h) {
    if (!in_start[static_cast<std::size_t>(h)]) continue;
    for (const int position : table.of(h)) {
      const Relation r = DEPACC(table, h, position);
      if (r.k[1] == 0 || r.k[2] != 0) continue;
      if (!in_start[static_cast<std::size_t>(std::abs(r.k[0]))] ||
          !in_start[static_cast<std::size_t>(std::abs(r.k[1]))])
        continue;
      const int sum = static_cast<int>(
          ((signed_fragment_phase(st, r.k[0]) + signed_fragment_phase(st, r.k[1]) + 15 * r.phase) % 360 + 360) % 360);
      // The two hands have opposite phase sums, which can be told apart near 90 and 270 degrees
      // but fall together at 0 and 180. A sum of 90 counts; one of 160 does not.
      if ((sum >= 30 && sum <= 148) || (sum >= 210 && sum <= 328)) return true;
    }
  }
  return false;
}

int parity_class(const PhasingState& st, int code) {
  const Hkl hkl = UNPACC(st.packing, st.at(code).packed_index);
  // Gives 0 to 7, one bit for each index: (1, 2, 3) gives 4 + 0 + 1 = 5. The absolute value is
  // needed because an odd negative index has the remainder -1.
  return 4 * (std::abs(hkl.h) % 2) + 2 * (std::abs(hkl.k) % 2) + (std::abs(hkl.l) % 2);
}

// Step 8: symbols by their spread, spread over the parity classes of the indices, as many of each kind
// (centric, acentric, either) as the counters allow.
void choose_spread_symbols(PhasingState& st, SymbolCounters counters) {
  const int nr = st.NR;
  // Starts from the symbols and the fixed phases, whose codes end in 200. Estimated phases end in
  // 100 and are left out.
  std::array<int, 8> classes{};
  for (int i = 1; i <= nr; ++i) {
    const int pc = st.at(i).phase_code;
    if (pc == phase_code_symbol || (pc >= 0 && pc % 1000 > 100))
      ++classes[static_cast<std::size_t>(parity_class(st, i))];
  }
  int p = counters.centric, q = counters.acentric, r = counters.either;
  bool selecting = true;
  while (selecting) {
    // a.
    int m = 1000;
    // Finds the smallest count among the classes still open; a closed class holds -1.
    for (int count : classes)
      if (count >= 0) m = std::min(m, count);
    // A negative spread sets a reflection aside for one round. Each round starts by bringing them
    // all back, because the smallest count may have changed.
    for (auto& x : st.reflections) x.spread = std::fabs(x.spread);
    while (true) {
      // b.
      int candidate = 0;
      float largest = 0.0f;
      for (int i = 1; i <= nr; ++i) {
        const PhasingReflection& x = st.at(i);
        if (x.phase_code == phase_code_outside && x.spread > largest) {
          largest = x.spread;
          candidate = i;
        }
      }
      if (candidate == 0) {
        // Every class at the smallest count is closed; once every class is closed nothing can change.
        if (std::all_of(classes.begin(), classes.end(), [](int x) { return x < 0; })) {
          selecting = false;
          break;
        }
        // No reflection could be taken at this count, so the classes holding it are closed and the
        // next round can reach fuller ones. This is what brings the loop to an end.
        for (int& count : classes)
          if (count <= m) count = -1;
        break;
      }
      PhasingReflection& x = st.at(candidate);
      const int cls = parity_class(st, candidate);
      // c.
      if (classes[static_cast<std::size_t>(cls)] - m >= 1) {
        x.spread = -x.spread;
        continue;
      }
      // d.
      const bool acentric = base_code(x.restriction) <= 1;
      bool taken = false;
      // The counter of the reflection's own kind is used up first; the one for either kind is
      // touched when that is empty.
      if (acentric && q > 0) {
        --q;
        taken = true;
      } else if (!acentric && p > 0) {
        --p;
        taken = true;
      } else if (r > 0) {
        --r;
        taken = true;
      }
      if (taken) {
        x.phase_code = phase_code_symbol;
        ++classes[static_cast<std::size_t>(cls)];
        x.spread = -x.spread;
        break;
      }
      // The counter for either kind must be empty here, or the reflection would have been taken.
      // With the other two empty as well, no symbol is left to give.
      if (p + q < 1) {
        selecting = false;
        break;
      }
      x.spread = -x.spread;
    }
  }
  for (auto& x : st.reflections) x.spread = std::fabs(x.spread);
}

// The listing's table of the listed reflections' codes, with their triplet alpha or their spread.
void print_code_table(std::ostream& out, const PhasingState& st, const std::vector<int>& list, bool reliability) {
  int k = 0;
  for (int code : list) {
    if (code <= 0) continue;
    const PhasingReflection& x = st.at(code);
    out << iw(code, 5) << iw(x.phase_code, 8) << iw(x.restriction, 4)
        << fw(reliability ? x.triplet_alpha : x.spread, 7, 1);
    if (++k % 5 == 0) out << '\n';
  }
  out << '\n';
}

}  // namespace

// Chooses the starting set, gives the phase codes and builds the new order list, whose length of
// starting members it returns and stores. It also writes to its arguments: the origin count and
// list are cleared and the print level is set to zero.
int XCON(PhasingState& st, const RelationTable& table, bool centric_group, SymbolCounters counters, int& norig,
         std::array<int, 3>& origin, int& print_level, std::ostream& out) {
  const int nr = st.NR;
  const std::vector<char> in_start = starting_set_members(st);
  // 2, 5. Phase codes: the estimated phase for the starting set, outside for the rest.
  for (int i = 1; i <= nr; ++i) {
    PhasingReflection& r = st.at(i);
    if (!in_start[static_cast<std::size_t>(i)]) {
      r.phase_code = phase_code_outside;
    } else if (r.phase_code == 0) {
      // Packs the phase with the mark 100 for an estimated one: 270 degrees becomes 270100. A code
      // that is not zero is kept, so phases fixed earlier stay as they were.
      r.phase_code = r.test_phase * 1000 + 100;
    }
  }
  if (print_level >= 2) {
    int k = 0;
    for (int p = 1; p <= nr; ++p) {
      const int code = st.order_at(p);
      if (!in_start[static_cast<std::size_t>(code)]) continue;
      out << iw(code, 5) << iw(st.at(code).phase_code, 8) << iw(st.at(code).restriction, 4)
          << fw(st.at(code).triplet_alpha, 7, 1);
      if (++k % 5 == 0) out << '\n';
    }
    out << '\n';
  }
  // 4. The fragment fixes the origin.
  norig = 0;
  origin = {};
  // This is just a warning in the listing; the choice of symbols goes on.
  if (!centric_group && !enantiomorph_defined(st, table, in_start))
    out << "\n\n"
        << std::string(53, ' ') << "* ** *** ** *\n"
        << std::string(26, ' ') << "the reflexions in the starting set will not define the enantiomorph\n\n";
  // 7. From here on the symbols are chosen by their spread; the new order list starts with the estimated,
  // then the fixed phases.
  const std::vector<int> old_order = st.order;
  std::vector<int> order;
  for (int code : old_order)
    if (code > 0 && st.at(code).phase_code >= 0 && st.at(code).phase_code % 1000 == 100) order.push_back(code);
  for (int code : old_order)
    if (code > 0 && st.at(code).phase_code >= 0 && st.at(code).phase_code % 1000 == 200) order.push_back(code);
  // Turns some outside reflections into symbols, so it must run before the two loops below collect
  // them by their phase code.
  choose_spread_symbols(st, counters);
  // 9.
  if (print_level >= 2) print_code_table(out, st, old_order, false);
  for (int code : old_order)
    if (code > 0 && st.at(code).phase_code == phase_code_symbol) order.push_back(code);
  // Taken before the outside reflections are added, so it counts estimated phases, fixed phases
  // and symbols.
  const int size = static_cast<int>(order.size());
  for (int code : old_order)
    if (code > 0 && st.at(code).phase_code == phase_code_outside) order.push_back(code);
  // Keeps the list at full length, with zeros at the end for places left empty.
  order.resize(static_cast<std::size_t>(nr), 0);
  st.order = order;
  st.starting_set = size;
  if (print_level >= 2) print_code_table(out, st, st.order, true);
  print_level = 0;
  return size;
}

void SORT3(std::span<const float> values, std::span<int> idx, int n) {
  // The ascending sort of the negated values makes the same moves as a descending one.
  std::vector<float> v(static_cast<std::size_t>(std::max(0, n)));
  // The values are found by code but stored by place in the index list, so each one lines up with
  // the entry it is to move.
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = -values[static_cast<std::size_t>(idx[static_cast<std::size_t>(i)] - 1)];
  SORTCO(v, idx, n);
}

// Prints the mean phase error, its root mean square and the number of reflections for the whole
// list and for its first and last 50 and 100. Entries of the index count from 1.
void TSTP(std::span<const int> phi1, std::span<const int> phi2, std::span<const int> idx, std::span<const float> w,
          int n, std::ostream& out) {
  std::array<double, 5> sum{}, sum2{};
  std::array<int, 5> count{};
  for (int i = 0; i < n; ++i) {
    const std::size_t j = static_cast<std::size_t>(idx[static_cast<std::size_t>(i)] - 1);
    // Reflections without a positive weight are left out but still take up a position in the list.
    if (w[j] <= 0.0f) continue;
    int error = std::abs(phi1[j] - phi2[j]) % 360;
    // Phases lie on a circle: 350 and 10 differ by 340, which is really 20 degrees.
    if (error > 180) error = 360 - error;
    const int position = i + 1;
    // The groups overlap, and a list of 50 or fewer falls into all five.
    const std::array<bool, 5> in{true, position <= 50, position <= 100, position > n - 100, position > n - 50};
    for (std::size_t c = 0; c < 5; ++c)
      if (in[c]) {
        sum[c] += error;
        sum2[c] += static_cast<double>(error) * error;
        ++count[c];
      }
  }
  out << '\n' << std::string(11, ' ') << "    all    f50   f100   l100    l50\n (err)    =";
  // An empty group prints zero, which avoids a division by zero.
  for (std::size_t c = 0; c < 5; ++c) out << fw(count[c] > 0 ? sum[c] / count[c] : 0.0, 7, 1);
  out << "\n (err**2) =";
  for (std::size_t c = 0; c < 5; ++c) out << fw(count[c] > 0 ? std::sqrt(sum2[c] / count[c]) : 0.0, 7, 1);
  out << "\n no. refl.=";
  for (std::size_t c = 0; c < 5; ++c) out << iw(count[c], 7);
  out << '\n';
}

}  // namespace wkob92
