/*
 * Estimates sums of two phases that are seminvariants of first rank. SIGMA2 comes first: it
 * searches the first nrs1 reflections for pairs that combine to a first-rank seminvariant h and
 * packs them grouped by h. SS2 hands the relations to estimate_relation, which sums quartet_term
 * over the solutions k of the recorded operators' congruences; the results pass through a bounded
 * buffer, scale_estimates and list_estimates. Relations and job must belong together, since
 * first[n] is matched with job.first_rank[n], and the marks in job.lookup are opened and closed
 * once per relation.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <ostream>
#include <sstream>

#include "fields.hpp"
#include "seminv_solutions.hpp"
#include "wkob92/numerics.hpp"
#include "wkob92/seminv_estimate.hpp"
#include "wkob92/statistics.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92 {

namespace {

constexpr float pi = 3.14159265f;
constexpr float degrees = 180.0f / pi;
constexpr std::size_t buffer_limit = 500;
constexpr std::size_t buffer_kept = 400;

// Holds i and j from -2048 to 2047 and k from 0 to 31 in one positive word: pack(2, -3, 4) is
// (2050 * 4096 + 2045) * 32 + 5 = 268763045, from which unpack gets 2, -3 and 4 back.
std::int32_t pack(int i, int j, int k) { return ((i + 2048) * 4096 + j + 2048) * 32 + k + 1; }
std::array<int, 3> unpack(std::int32_t word) {
  const std::int32_t w = word - 1;
  const int i = w / 131072 - 2048;
  const int j = w / 32 - (i + 2048) * 4096 - 2048;
  return {i, j, w % 32};
}

// Zero counts as positive.
int sign_of(int v) { return v < 0 ? -1 : 1; }
int round_away(float x) { return static_cast<int>(x < 0.0f ? x - 0.5f : x + 0.5f); }
// Degrees into 1..360.
int turn_from_one(int deg) {
  // The doubled remainder also brings negative input into range: -90 gives 270, while 0 and 720
  // give 360.
  const int d = ((deg + 3600) % 360 + 360) % 360;
  return d == 0 ? 360 : d;
}

const char* restriction_text(int code) {
  // The first angle is 15 * (code - 1) degrees, with 13 written as 0,180. The blank default is as
  // wide as the other texts and keeps the columns in line.
  switch (code) {
  case 1: return "   any   ";
  case 3: return "  30,210 ";
  case 4: return "  45,225 ";
  case 5: return "  60,240 ";
  case 7: return "  90,270 ";
  case 9: return " 120,300 ";
  case 10: return " 135,315 ";
  case 11: return " 150,330 ";
  case 13: return "   0,180 ";
  default: return "         ";
  }
}

[[noreturn]] void programming_error() {
  throw StructureFileError("**** subroutine ss2 (idiof) ****\n****  programming  error  ****\n kob ends in error",
                           1234);
}

}  // namespace

Sigma2Relations SIGMA2(const SeminvariantJob& job, std::ostream& out) {
  Sigma2Relations result;
  const int nrs1 = job.settings.nrs1;
  const auto& box = job.box;
  const int a2 = 2 * box[2] + 1, a1 = (2 * box[1] + 1) * a2;
  const int amax = job.lookup->largest_address();
  // Unlike INDR this keeps the sign of the address, which tells the search below whether it met a
  // reflection or its negative.
  const auto raw_address = [&](const Indices& v) { return v[0] * a1 + v[1] * a2 + v[2]; };
  // Address -> (32 serial + operator) x the sign of the raw address, for the first equivalent reaching it.
  std::vector<int> reached(static_cast<std::size_t>(amax) + 1, 0);
  std::vector<int> m24(static_cast<std::size_t>((nrs1 + 1) * (job.nsym + 1)), 0);
  const auto shift = [&](int i, int k) -> int& { return m24[static_cast<std::size_t>(i * (job.nsym + 1) + k)]; };
  for (int i = 1; i <= nrs1; ++i)
    for (int k = 1; k <= job.nsym; ++k) {
      const Indices v = unmarked(job.equivalent(i, k));
      const int a = raw_address(v);
      // The phase shift of operator k in 24ths of a turn, brought into 0 to 23 for either sign of
      // the product: -30 gives 18.
      shift(i, k) = (dot24(job.equivalent(i, 1), job.translations[static_cast<std::size_t>(k - 1)]) % 24 + 24) % 24;
      const int aa = std::abs(a);
      const bool inside = std::abs(v[0]) <= box[0] && std::abs(v[1]) <= box[1] && std::abs(v[2]) <= box[2];
      // The first equivalent to reach an address holds it. Serial 7 with operator 3 is stored as
      // 32 * 7 + 3 = 227, so the operator number must stay below 32.
      if (inside && aa >= 1 && aa <= amax && reached[static_cast<std::size_t>(aa)] == 0)
        reached[static_cast<std::size_t>(aa)] = (32 * i + k) * sign_of(a);
    }
  const int print = job.settings.print_level;
  if (print > 1) out << " set up sigma2 relationships\n";
  const auto known = [&](int serial) { return job.phases[static_cast<std::size_t>(serial - 1)]; };
  bool full = false;
  for (const FirstRankSeminvariant& f : job.first_rank) {
    // Pushed before the test on full, so that first has an entry for every seminvariant, with
    // empty ranges once the list is full. The push after the loop closes the last range.
    result.first.push_back(result.relations.size());
    if (full) continue;
    const int i0 = f.serial_word / 10;
    const Indices& h = f.hkl;
    const float eh = static_cast<float>(f.e) / 1000.0f;
    // 360 is used for an unknown phase and drops out when phi is reduced to one turn.
    const int p0 = job.known_phases ? f.phase_word % 1000 % 360 : 360;
    std::ostringstream contributors;
    int listed = 0;
    for (int a = 1; a <= nrs1 && !full; ++a) {
      if (a == i0) continue;
      std::vector<int> partners;
      for (int k = 1; k <= job.nsym && !full; ++k) {
        const Indices& ka = job.equivalent(a, k);
        // A repeated equivalent would just find the same partner again.
        if (is_repeat(ka)) continue;
        for (int s : {-1, 1}) {
          const Indices m = add(h, scaled(s, ka));
          if (std::abs(m[0]) > box[0] || std::abs(m[1]) > box[1] || std::abs(m[2]) > box[2]) continue;
          int addr = raw_address(m);
          int sp = 1;
          // sp ends as the sign for which h + s ka = sp kb: it flips for a negative address and
          // flips again if the stored equivalent had a negative one.
          if (addr < 0) {
            sp = -sp;
            addr = -addr;
          }
          if (addr == 0 || addr > amax) continue;
          const int entry = reached[static_cast<std::size_t>(addr)];
          if (entry == 0) continue;
          if (entry < 0) sp = -sp;
          const int b = std::abs(entry) / 32, kb = std::abs(entry) % 32;
          // Taking b below a meets a pair once and rules out a reflection paired with itself;
          // partners stops the same b from coming back through another operator or sign of a.
          if (b == i0 || b >= a || std::find(partners.begin(), partners.end(), b) != partners.end()) continue;
          partners.push_back(b);
          // The two shifts are at most 23 each, so adding 48 keeps the dividend positive and the
          // result in 0 to 23, which fits the last field of pack.
          const int shift_b = (sp * shift(b, kb) - s * shift(a, k) + 48) % 24;
          int phi = s * known(a) - sp * known(b) + 15 * shift_b + p0;
          // Ten full turns lift a negative angle above 0 without changing its direction.
          if (phi < 0) phi += 3600;
          phi %= 360;
          // The cap is what the middle field of pack can hold: 100 * 20.47 = 2047.
          const float kappa = std::min(2.0f * eh * job.table_e(a) * job.table_e(b) / job.root_atoms, 20.47f);
          if (print > 1) {
            contributors << iw(-s * a, 6) << iw(sp * b, 6) << fw(kappa, 7, 2) << iw(phi, 5);
            if (++listed % 5 == 0) contributors << '\n';
          }
          // The serials carry the signs, s for a and -sp for b. The phase is split into steps of
          // 15 degrees and a rest, 100 becoming 6 and 10.
          result.relations.push_back(
              {pack(i0, s * a, k), pack(-sp * b, kb, shift_b), pack(phi / 15, round_away(100.0f * kappa), phi % 15)});
          if (result.relations.size() >= SIGMA2_LIMIT) {
            // The flag is needed as well as the break, which leaves just the loop over the two
            // signs.
            full = true;
            break;
          }
        }
      }
    }
    if (print > 1 && listed > 0)
      out << " reflection " << iw(h[0], 4) << iw(h[1], 4) << iw(h[2], 4) << "code = " << iw(i0, 5)
          << "e = " << fw(eh, 7, 3) << "phase =" << iw(p0, 5) << '\n'
          << contributors.str() << (listed % 5 ? "\n" : "") << " number of contributors =" << iw(listed, 6) << '\n';
  }
  result.first.push_back(result.relations.size());
  return result;
}

namespace {

using BufferRecord = std::array<std::int32_t, 3>;

// The E of reflection v (0 when the table lacks it) and its weight E^2 - 1.
float lookup_w(ReflectionLookup& isr, const Indices& v, float& e) {
  const int addr = isr.INDR(v);
  if (addr <= 0) {
    e = 0.0f;
    return 0.0f;
  }
  // An absent entry inside the box gives E = 1 and weight 0; E = 0 is left to indices without an
  // address. Marked entries read as their plain E.
  e = static_cast<float>(std::abs(isr.entry(addr))) / 1000.0f;
  return e * e - 1.0f;
}

// One operator R of a relation between the pair k1, k2 (with their E values).
struct OperatorPair {
  // Refers to a matrix in job.rotations, so a pair must not outlive the job.
  const IntMatrix& R;
  Indices k1, k2;
  Indices g;   // k1 + k1 R
  int I = 0;   // 0 when R is its own inverse
  int p1 = 0;  // 0 when g is zero
  float ea = 0.0f, eb = 0.0f;
};

// QUART: the ten reflections of the quartet-like terms of k, and the weight q of the term. d1 and d2 turn
// to 1 once a degenerate pair has been met and stay so for the operator's other solutions.
float quartet_term(ReflectionLookup& isr, const std::vector<IntMatrix>& proper, const OperatorPair& o, const Indices& k,
                   float ek, int& d1, int& d2, bool trace, std::ostream& out) {
  const IntMatrix& R = o.R;
  const Indices& k1 = o.k1;
  const Indices& k2 = o.k2;
  const Indices& g = o.g;
  const Indices kr = times(k, R);
  std::array<Indices, 11> c{};
  c[1] = k1;
  c[2] = k2;
  c[3] = neg(k);
  c[4] = kr;
  c[5] = add(k1, k2);
  c[6] = sub(k1, k);
  c[7] = sub(k2, k);
  c[8] = add(k2, times(k1, R));
  c[9] = add(sub(k1, k), times(k1, R));
  c[10] = add(sub(k1, k), k2);
  // When R turns k into -k, d1 switches off x1, the lookup of c[7] and its product with k.
  if (d1 != 1 && is_zero(add(kr, k))) d1 = 1;
  const int u1 = d1 == 1 ? 0 : 1;
  const int addr6 = isr.INDR(c[6]);
  // Without a usable k1 - k, slots 8 to 10 are not looked up and x2 and x3 stay 0.
  const bool short_pair = addr6 <= 0 || isr.entry(addr6) == -1000;
  int u2 = 0;
  if (!short_pair) {
    if (d2 != 1 && is_zero(sub(times(neg(c[6]), R), c[6]))) d2 = 1;
    u2 = d2 == 1 ? 0 : 1;
  }
  float x1 = 0.0f, x2 = 0.0f, x3 = 0.0f, x4 = 0.0f;
  float ex1 = -1.0f, ex2 = -1.0f, ex3 = -1.0f, ex4 = -1.0f;
  bool has_x1 = false, has_x2 = false;
  if (o.I == 0) {
    // For an R that is its own inverse, (k2 - k) R and -c[9] are covered by the present term:
    // marking them makes estimate_relation pass over them as later solutions, and the weights of
    // slots 7 and 9 enter aq below instead.
    const Indices c7r = times(c[7], R);
    if (isr.INDR(c7r) > 0) {
      if (u1 + o.p1 == 2) {
        x1 = lookup_w(isr, add(k, g), ex1);
        has_x1 = true;
      }
      isr.MARK(c7r, proper);
    }
    if (!short_pair) {
      isr.MARK(neg(c[9]), proper);
      if (u2 + o.p1 == 2) {
        x2 = lookup_w(isr, add(c[6], g), ex2);
        has_x2 = true;
      }
    }
  }
  std::array<float, 11> ea_{}, wa{};
  ea_.fill(-1.0f);
  ea_[1] = o.ea;
  ea_[2] = o.eb;
  ea_[3] = ea_[4] = ek;
  for (int m = 1; m <= 4; ++m)
    wa[static_cast<std::size_t>(m)] = ea_[static_cast<std::size_t>(m)] * ea_[static_cast<std::size_t>(m)] - 1.0f;
  for (int m = 5; m <= (short_pair ? 7 : 10); ++m) {
    if ((m == 7 && d1 == 1) || (m == 9 && d2 == 1)) continue;
    const int addr = isr.INDR(c[static_cast<std::size_t>(m)]);
    if (addr <= 0) continue;
    // An entry marked in the meantime gives a negative E. Squaring removes the sign from the
    // weight, and the comparisons further down take absolute values.
    const float e = static_cast<float>(isr.entry(addr)) / 1000.0f;
    ea_[static_cast<std::size_t>(m)] = e;
    wa[static_cast<std::size_t>(m)] = e * e - 1.0f;
  }
  if (o.I == 0) {
    if (has_x2 && !short_pair) x3 = lookup_w(isr, add(c[9], g), ex3);
    if (has_x1) x4 = lookup_w(isr, sub(c[7], g), ex4);
  }
  // Equal E values are read as the same reflections met twice, so the extra weights are cleared
  // and their products are not added a second time.
  if (std::abs(ea_[6]) == std::abs(ex2) && std::abs(ea_[3]) == std::abs(ex3)) {
    x2 = x3 = 0.0f;
  } else if (std::abs(ea_[3]) == std::abs(ex1) && std::abs(ea_[6]) == std::abs(ex4)) {
    x1 = x4 = 0.0f;
  }
  if (trace) {
    for (int m = 1; m <= 10; ++m) {
      const Indices& v = c[static_cast<std::size_t>(m)];
      out << iw(v[0], 4) << iw(v[1], 4) << iw(v[2], 4) << fw(ea_[static_cast<std::size_t>(m)], 7, 3);
      if (m % 5 == 0) out << '\n';
    }
  }
  // aq collects single weights and bq products of two; a weight left at 0 by a skipped lookup
  // takes its terms with it. With wa[3] = 2, wa[6] = 1 and the rest 0, aq is 3, bq is 4 and the
  // result is 7.
  float aq = wa[6] + wa[3];
  float bq = 2.0f * wa[6] * wa[3] + wa[5] * wa[3] + wa[8] * wa[6];
  if (o.I == 0) aq += wa[9] + wa[7];
  if (d1 == 0) bq += 2.0f * wa[7] * wa[3];
  if (d2 == 0) bq += 2.0f * wa[9] * wa[6];
  if (o.I == 0) bq += 2.0f * (x4 * x1 + x3 * x2 + x1 * wa[7] + x2 * wa[9]);
  return aq + bq;
}

// One sigma-2 relation of the first-rank seminvariant f, summed over f's operators: the buffer record
// (pair and phase, alpha, phase from the known phases), or nullopt when the relation is rejected, gives
// nothing, or is too weak.
std::optional<BufferRecord> estimate_relation(SeminvariantJob& job, const std::vector<IntMatrix>& proper,
                                              const FirstRankSeminvariant& f, const std::vector<int>& ops,
                                              const Sigma2Relation& rel, std::ostream& out) {
  const SeminvariantSettings& st = job.settings;
  ReflectionLookup& isr = *job.lookup;
  const Indices& h = f.hkl;
  const float eh = static_cast<float>(f.e) / 1000.0f;
  const auto [i0, sa, ka] = unpack(rel.w1);
  const auto [nb, kb, shift_rel] = unpack(rel.w2);
  (void)i0;
  const int a = std::abs(sa), b = std::abs(nb);
  // SIGMA2 stored -sp b, so the sign is turned back here.
  const int s = sign_of(sa), sp = -sign_of(nb);
  const int code_a = job.codes[static_cast<std::size_t>(a - 1)], code_b = job.codes[static_cast<std::size_t>(b - 1)];
  const bool general = code_a == 1 || code_b == 1;
  const float ea = job.table_e(a), eb = job.table_e(b);
  // SIGMA2 found h + s ka = sp kb, so k1 and k2 as signed here add up to h. The marks of repeats
  // must come off first or the sums would leave the box.
  const Indices k1 = scaled(-s, unmarked(job.equivalent(a, ka)));
  const Indices k2 = scaled(sp, unmarked(job.equivalent(b, kb)));
  const bool trace = (st.trace[0] == a && st.trace[1] == b) || (st.trace[0] == b && st.trace[1] == a);
  if (trace)
    out << iw(a, 5) << ')' << iw(k1[0], 4) << iw(k1[1], 4) << iw(k1[2], 4) << fw(ea, 7, 3) << iw(b, 5) << ')'
        << iw(k2[0], 4) << iw(k2[1], 4) << iw(k2[2], 4) << fw(eb, 7, 3) << iw(ka, 4) << iw(kb, 4) << '\n';
  float ssin = 0.0f, scos = 0.0f;
  bool rejected = false;
  isr.start_estimate();
  bool overflow = false;
  for (int op : ops) {
    if (overflow) break;
    const auto ou = static_cast<std::size_t>(op - 1);
    const IntMatrix& R = job.rotations[ou];
    const Indices& t = job.translations[ou];
    // Applying R twice to the three axis vectors is enough to test the whole matrix.
    const bool own_inverse = [&] {
      const Indices x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
      return times(times(x, R), R) == x && times(times(y, R), R) == y && times(times(z, R), R) == z;
    }();
    const Indices g = add(k1, times(k1, R));
    const OperatorPair pair{R, k1, k2, g, own_inverse ? 0 : 1, is_zero(g) ? 0 : 1, ea, eb};
    // A pair whose symmetry partner is zero is degenerate: its terms coincide.
    int d1 = is_zero(g) ? 1 : 0, d2 = is_zero(add(k2, times(k2, R))) ? 1 : 0;
    const auto cong = DIOF(identity_minus_transpose(job.algebra.rotations[ou]), job.algebra.inverses[ou], h);
    if (!cong) programming_error();
    // A relation whose pair k1 R + k2 is a reflection at least as strong as h says nothing new.
    {
      // An operator that meets such a reflection is passed over before its solutions are searched,
      // so it adds nothing to the sums.
      const int addr = isr.INDR(add(times(k1, R), k2));
      rejected = addr > 0 && static_cast<float>(std::abs(isr.entry(addr))) / 1000.0f >= eh;
      if (rejected) continue;
    }
    // clang before 16 cannot capture a structured binding in a lambda: the shift goes in as a copy.
    for_each_solution(*cong, job.box, [&, shift_rel = shift_rel](const Indices& k) {
      const int address = isr.INDR(k);
      if (address <= 0 || isr.entry(address) < 0) return true;
      const float ek = static_cast<float>(isr.entry(address)) / 1000.0f;
      // A full mark list ends this operator through false and the remaining ones through overflow;
      // the sums gathered so far are still used.
      if (!isr.MARK(k, proper)) {
        overflow = true;
        return false;
      }
      // Both shifts are in 24ths of a turn. A product of 30 becomes 6, and with shift_rel = 2 the
      // angle is 15 * 4 = 60 degrees. A negative difference needs no reduction before sin and cos.
      const int shift = (dot24(k, t) % 24 + 24) % 24 - shift_rel;
      const float q = quartet_term(isr, proper, pair, k, ek, d1, d2, trace, out);
      const float delta = 15.0f * static_cast<float>(shift) / degrees;
      ssin += q * std::sin(delta);
      scos += q * std::cos(delta);
      if (trace)
        out << "0  qj, deltaj " << fw(q, 10, 4) << fw(15.0f * static_cast<float>(shift), 8, 1) << " ssin,scos "
            << fw(ssin, 10, 4) << fw(scos, 10, 4) << '\n';
      return true;
    });
  }
  // Closed after the last operator, so a family of k met under one operator is not taken again
  // under the next.
  isr.finish_estimate();
  if (rejected || (ssin == 0.0f && scos == 0.0f)) return std::nullopt;
  const float q = std::sqrt(ssin * ssin + scos * scos);
  float alpha = std::abs(ea * eb) / job.atoms * q;
  // Applies when both phases are restricted; for the others the listing notes that alpha is half
  // the argument of the Bessel function.
  if (!general) alpha *= 2.0f;
  int phi_e = turn_from_one(round_away(std::atan2(ssin, scos) * degrees));
  // A negative serial means that the phase of that reflection enters the sum with a minus sign, as
  // phi_t below shows.
  const int a_signed = -sa, b_signed = -nb;
  const int phi_t = turn_from_one(sign_of(a_signed) * job.phases[static_cast<std::size_t>(a - 1)] +
                                  sign_of(b_signed) * job.phases[static_cast<std::size_t>(b - 1)]);
  if (!general) {
    // The sum of two restricted phases can be rho or rho + 180, so the estimate is projected onto
    // that line: rho = 90 and phi_e = 250 give cos 160 = -0.94, hence phase 270 and 0.94 of alpha.
    const int rho = turn_from_one(round_away((static_cast<float>(sign_of(a_signed)) * restricted_angle(code_a) +
                                              static_cast<float>(sign_of(b_signed)) * restricted_angle(code_b)) *
                                             degrees));
    const float tt = alpha * std::cos(static_cast<float>(phi_e - rho) / degrees);
    phi_e = turn_from_one(tt < 0.0f ? rho + 180 : rho);
    alpha = std::abs(tt);
  }
  if (trace)
    out << " *** code *** " << iw(a_signed, 6) << iw(b_signed, 6) << fw(alpha, 8, 3) << iw(phi_e, 5) << iw(phi_t, 5)
        << '\n';
  if (alpha <= 0.4f) return std::nullopt;
  const int word2 = static_cast<int>(1000.0f * alpha);
  // The serials, offset by 500, and the phase share a decimal word: 12, -7 and 90 degrees give
  // 512493090. SS2 can split it as long as the serials stay within 499 either way. A negative
  // second element marks a general phase.
  return BufferRecord{(b_signed + 500) * 1000 + (a_signed + 500) * 1000000 + phi_e, general ? -word2 : word2, phi_t};
}

// The sign tells general from restricted, so sizes are compared.
bool by_size(const BufferRecord& x, const BufferRecord& y) { return std::abs(x[1]) > std::abs(y[1]); }

// The estimates scaled so that their alphas sum as the sigma-2 kappas of as many relations would (at
// least halved), capped at 6 and dropped below 0.4.
std::vector<BufferRecord> scale_estimates(const std::vector<BufferRecord>& buffer, const Sigma2Relations& relations,
                                          bool centric, double sum_alpha, std::ostream& out) {
  std::vector<float> kappas;
  kappas.reserve(relations.relations.size());
  for (const Sigma2Relation& rel : relations.relations)
    kappas.push_back(static_cast<float>(unpack(rel.w3)[1]) / 100.0f);
  if (kappas.empty())
    out << " **********  warning  **********\n         no sigma2 exist        \n        program is killed       \n"
        << std::string(32, '*') << '\n';
  std::sort(kappas.begin(), kappas.end(), std::greater<>());
  double sum_kappa = 0.0;
  // Sums as many of the largest kappas as the buffer has records, or all of them if there are
  // fewer.
  for (std::size_t i = 0; i < std::min(buffer.size(), kappas.size()); ++i) sum_kappa += kappas[i];
  // An alpha sum of 300 against a kappa sum of 100 gives 3 * 2 = 6. The divisor does not fall
  // below 2, which is also its value when there are no kappas.
  const double scale = std::max(1.0, sum_kappa > 0.0 ? sum_alpha / sum_kappa : 1.0) * 2.0;
  std::vector<BufferRecord> kept;
  for (const auto& rec : buffer) {
    // An alpha of 12 with divisor 2 becomes 3.6 in a centric job and 4.8 otherwise. The sign
    // passes through the scaling and the cap, so a general estimate stays recognisable.
    float a = static_cast<float>(rec[1] / 1000.0 / scale) * (centric ? 0.6f : 0.8f);
    if (std::abs(a) > 6.0f) a = std::copysign(6.0f, a);
    if (std::abs(a) < 0.4f) continue;
    kept.push_back({rec[0], static_cast<std::int32_t>(1000.0f * a), rec[2]});
  }
  return kept;
}

// SORS2: the stored estimates in decreasing alpha, compared with the known phases when there are some.
void list_estimates(const SeminvariantJob& job, const std::vector<TwoPhaseEstimate>& stored,
                    const std::vector<int>& shown_sign, int& strong, std::ostream& out) {
  const SeminvariantSettings& st = job.settings;
  const bool known = job.known_phases;
  std::vector<std::size_t> order(stored.size());
  std::iota(order.begin(), order.end(), 0);
  // The signed alpha is compared, so the restricted estimates come first and the general ones,
  // stored as negative, follow.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return stored[x].alpha > stored[y].alpha; });
  out << " List of two-phase structure seminvariants estimated\n";
  if (known)
    out << "code     H(1)      E  ph.true"
        << "   code     H(2)      E  ph.true"
        << "  ph.true  ph.calc    alpha\n";
  else
    out << " code     H(1)     E   ph.rest."
        << "  code     H(2)     E   ph.rest."
        << "    phase      alpha\n";
  out << std::string(90, '-') << '\n';
  int restricted = 0, general = 0, ndev = 0, first_wrong = 0;
  double sumdev = 0.0, foms2 = 0.0, weights = 0.0;
  ReliabilityTable centric_table;
  ErrorTable acentric_table;
  std::size_t listed = 0;
  for (std::size_t serial = 0; serial < order.size(); ++serial) {
    const TwoPhaseEstimate& e = stored[order[serial]];
    const float alpha = e.alpha;
    // A general estimate keeps p = 0.5 and so adds 0 to sumdev, though ndev counts it.
    double p = 0.5;
    char mark = ' ';
    if (alpha < 0.0f) {
      ++general;
      mark = 'n';
    } else {
      ++restricted;
      p = 0.5 + 0.5 * std::tanh(static_cast<double>(alpha));
    }
    const float a_abs = std::abs(alpha);
    if (known) {
      const float delta = static_cast<float>(std::abs(e.known - e.phase));
      const float c = std::cos(delta / degrees);
      // The small margin counts a difference of exactly 90 degrees as wrong even if its float
      // cosine comes out slightly above 0.
      const bool wrong = c <= 1e-6f;
      if (wrong) mark = '*';
      sumdev += (p - 0.5) * (wrong ? -1.0 : 1.0);
      ++ndev;
      foms2 += a_abs * c;
      // The fraction rises from 0 towards 1 with growing alpha and is 0.454 at alpha = 1. The sum
      // of these weights later divides foms2.
      weights += a_abs * std::min(1.0f, a_abs * (a_abs + 0.4807f) / (a_abs * (a_abs + 0.8636f) + 1.3943f));
      if (job.centric)
        centric_table.count(a_abs, a_abs * c, 1);
      else
        acentric_table.count(a_abs, BESSE(a_abs), c, 1);
      // Position in the sorted list counted from 1; 0 means that none was wrong.
      if (first_wrong == 0 && wrong) first_wrong = static_cast<int>(serial) + 1;
    }
    // alpha keeps its sign here, so a general estimate does not count against a positive glim.
    if (alpha >= st.glim) ++strong;
    // The printing stops after ten lines, while the statistics above take in all the estimates.
    if (listed < 10) {
      const auto part = [&](int signed_serial) {
        const int sr = std::abs(signed_serial);
        const Indices v = scaled(sign_of(signed_serial), job.equivalent(sr, 1));
        out << iw(signed_serial, 5) << ')' << iw(v[0], 4) << iw(v[1], 4) << iw(v[2], 4)
            << fw(shown_sign[static_cast<std::size_t>(sr - 1)] * job.table_e(sr), 7, 3);
        if (known)
          out << iw(job.phases[static_cast<std::size_t>(sr - 1)], 5);
        else
          out << restriction_text(job.codes[static_cast<std::size_t>(sr - 1)]);
      };
      part(e.a);
      part(e.b);
      if (known) out << iw(e.known, 8);
      out << iw(e.phase, 9) << fw(a_abs, 11, 3) << "  " << mark << '\n';
      ++listed;
    }
  }
  // Without known phases the weights stay 0, and the test avoids dividing by them.
  if (weights >= 0.0001) foms2 /= weights;
  if (order.size() > 10) out << " .... and so on\n";
  out << '\n';
  if (general > 0 && st.print_level > 0)
    out << "for nrp seminvariants alpha is equal to  1/2  the argument of  io bessel  function\n";
  if (known) out << "seminvariants marked with * are wrongly estimated\n";
  if (st.print_level > 0) {
    if (known && ndev > 0) out << "ari = " << fw(sumdev / ndev, 8, 4) << "\nfoms2 = " << fw(foms2, 8, 4) << '\n';
    out << "n. of first rank s.s.i   (restricted-phase)   =" << iw(restricted, 6) << '\n';
    if (general != 0) out << "n. of first rank s.s.i.    (general phase)    =" << iw(general, 6) << '\n';
    if (known) {
      out << "serial number of the first wrong relationship =" << iw(first_wrong, 6) << '\n';
      if (job.centric)
        centric_table.write(out);
      else
        acentric_table.write(out);
    }
  }
}

}  // namespace

TwoPhaseResult SS2(SeminvariantJob& job, const Sigma2Relations& relations, const std::vector<OnePhaseWord>& one_phase,
                   std::ostream& out) {
  const SeminvariantSettings& st = job.settings;
  const std::vector<IntMatrix> proper(job.rotations.begin(), job.rotations.begin() + job.nsym);
  // The listing shows the E of a reflection whose restricted phase the one-phase section estimated
  // as negative.
  std::vector<int> shown_sign(job.table.size(), 1);
  for (const OnePhaseWord& w : one_phase)
    if (w.key > 0 && w.key <= static_cast<int>(job.table.size())) shown_sign[static_cast<std::size_t>(w.key - 1)] = -1;

  std::vector<BufferRecord> buffer;
  int calculated = 0;
  for (std::size_t n = 0; n < job.first_rank.size(); ++n) {
    const FirstRankSeminvariant& f = job.first_rank[n];
    const std::vector<int> ops = recorded_operators(f);
    for (std::size_t r = relations.first[n]; r < relations.first[n + 1]; ++r) {
      const std::optional<BufferRecord> rec = estimate_relation(job, proper, f, ops, relations.relations[r], out);
      if (!rec) continue;
      // At 500 records the buffer is cut to the 400 strongest, which leaves room for 100 more
      // before the next sort. A record cut here has 400 at least as strong ahead of it, so the
      // final 400 do not miss it.
      if (buffer.size() >= buffer_limit) {
        std::stable_sort(buffer.begin(), buffer.end(), by_size);
        buffer.resize(buffer_kept);
      }
      buffer.push_back(*rec);
      // Counts the estimates that came through, including those cut from the buffer later.
      ++calculated;
    }
  }
  TwoPhaseResult result;
  std::stable_sort(buffer.begin(), buffer.end(), by_size);
  if (buffer.size() > buffer_kept) buffer.resize(buffer_kept);
  double sum_alpha = 0.0;
  for (const auto& rec : buffer) sum_alpha += std::abs(rec[1]) / 1000.0;
  const std::vector<BufferRecord> kept = scale_estimates(buffer, relations, job.centric, sum_alpha, out);
  out << std::string(120, '+') << "\n***   two-phase seminvariants section   ***\n"
      << "First representation formula will be used\n"
      << "n. of reflections to search s.s.i. = " << iw(st.nrs1, 5) << "  with  /E/ .ge." << fw(st.emin1, 7, 3) << '\n';

  if (kept.empty()) {
    out << " **********  warning  **********\n     no seminvariants exist     \n" << std::string(32, '*') << '\n';
    // The result goes back with its default values, so calculated and sum are not filled in this
    // case.
    return result;
  }
  result.calculated = calculated;
  result.sum = static_cast<float>(sum_alpha);
  for (const auto& rec : kept) {
    TwoPhaseEstimate e;
    e.alpha = static_cast<float>(rec[1]) / 1000.0f;
    // Reverses the packing of estimate_relation: 512493090 gives a = 12, b = -7 and phase 90.
    e.a = rec[0] / 1000000 - 500;
    e.b = (rec[0] / 1000) % 1000 - 500;
    e.phase = rec[0] % 1000;
    e.known = rec[2];
    result.stored.push_back(e);
  }
  list_estimates(job, result.stored, shown_sign, result.strong, out);
  return result;
}

}  // namespace wkob92
