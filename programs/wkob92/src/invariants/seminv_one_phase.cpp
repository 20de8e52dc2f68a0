/*
 * Estimates the phase and reliability of one-phase seminvariants. SS1 walks the candidates in
 * order; for a candidate, sum_candidate solves one congruence per recorded operator and FIND1 adds
 * a cosine and a sine term for each accepted solution k, which SECREP corrects through the free
 * vectors when the second formula is chosen. SS1 turns the sums into alpha and phase, and
 * sort_estimates scales, sorts, lists and packs what passed. The shared state is the marks in
 * job.lookup: start_estimate must come before a candidate's first solution and finish_estimate
 * after its last.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

#include "fields.hpp"
#include "seminv_solutions.hpp"
#include "wkob92/seminv_estimate.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92 {

namespace {

constexpr float pi = 3.14159265f;
constexpr float degrees = 180.0f / pi;
const std::string plus_row(120, '+');

[[noreturn]] void programming_error(const char* where) {
  throw StructureFileError(
      std::string("**** subroutine ss1 (") + where + ") ****\n****  programming  error  ****\n kob ends in error",
      1234);
}

// E and E^2 - 1 of h + s k_jK for every free vector j, sign and operator, once per candidate.
struct FreeVectors {
  int nsym = 0;
  std::vector<float> e, w;  // [j][t][K]
  // For vector j, signs tells how many signs SECREP runs through and slots how many term slots
  // (signs times nsym) it sums.
  std::vector<int> signs, slots;
  // j, t and k count from 1. With nsym = 4, at(2, 1, 3) is (1 * 2 + 0) * 4 + 2 = 10.
  std::size_t at(int j, int t, int k) const {
    return (static_cast<std::size_t>(j - 1) * 2 + static_cast<std::size_t>(t - 1)) * static_cast<std::size_t>(nsym) +
           static_cast<std::size_t>(k - 1);
  }
};

FreeVectors EHK(const SeminvariantJob& job, const Indices& h) {
  FreeVectors f;
  f.nsym = job.nsym;
  const int nfree = job.settings.nfree;
  f.e.assign(static_cast<std::size_t>(nfree * 2 * job.nsym), 0.0f);
  f.w = f.e;
  for (int j = 1; j <= nfree; ++j) {
    // FILL gives a restricted reflection of an acentric job a negative signed_e. Its operators
    // already produce -k_j, so running the minus sign as well would repeat the same vectors.
    const bool single = !job.centric && job.table[static_cast<std::size_t>(j - 1)].signed_e < 1;
    f.signs.push_back(single ? 1 : 2);
    f.slots.push_back(single ? job.nsym : 2 * job.nsym);
    for (int t = 1; t <= 2; ++t)
      for (int k = 1; k <= job.nsym; ++k) {
        // A marked repeat goes in with its offset of 1000 still on; SECREP passes over such
        // operators before it reads their slots.
        const ReflectionLookup::Sum s = job.lookup->KSYM(h, scaled(t == 1 ? 1 : -1, job.equivalent(j, k)));
        f.e[f.at(j, t, k)] = s.e;
        f.w[f.at(j, t, k)] = s.w;
      }
  }
  return f;
}

// Stores x at slot m of a column unless an earlier slot already holds it.
void INSE(std::array<float, 48>& column, float x, int m) {
  // Exact comparison works because equivalent reflections share one table value and give the same
  // float. A repeated value leaves slot m at 0 and is summed once: 0.5, 0.5, 1.2 is kept as 0.5,
  // 0, 1.2.
  for (int r = 0; r < m; ++r)
    if (column[static_cast<std::size_t>(r)] == x) return;
  column[static_cast<std::size_t>(m)] = x;
}

// wh holds e * e - 1. serial is compared with the free vector numbers in SECREP, so that a
// reflection is not paired with itself.
struct Candidate {
  int serial = 0;
  Indices h{};
  float e = 0.0f, wh = 0.0f;
};

// The second-formula correction of one solution k through the free vectors.
std::pair<float, float> SECREP(const SeminvariantJob& job, const FreeVectors& fv, const Candidate& cand,
                               const Indices& k, float ek, float wk, float w, int k0, float c, float s) {
  const ReflectionLookup& isr = *job.lookup;
  // w is the weight from FIND1, so a half-weighted solution also halves vj and the part of the
  // correction that carries it.
  const float q = (2.0f * wk + 1.0f) * w;
  const float n = job.atoms;
  const int nsym = job.nsym;
  const int nopx = 2 * nsym;
  float ac = 0.0f, as = 0.0f;
  for (int j = 1; j <= job.settings.nfree; ++j) {
    if (j == cand.serial) continue;
    const float ej = static_cast<float>(std::abs(job.table[static_cast<std::size_t>(j - 1)].signed_e)) * 0.001f;
    // An equal E is taken as the sign of a reflection equivalent to k, which would not give an
    // independent term.
    if (ej == ek) continue;
    const float wj = ej * ej - 1.0f;
    const float vj = wj * q;
    // There is one slot per sign and operator, 48 at most, so nsym may not exceed 24. v1 to v4
    // hold weights and products; f1 to f4 are factors of 1 or 0 that switch a slot's term off
    // without touching its value.
    std::array<float, 48> f1, f2, f3, f4, v1{}, v2{}, v3{}, v4{};
    f1.fill(1.0f);
    f2 = f1;
    f3 = f1;
    f4 = f1;
    bool dropped = false;
    const int signs = fv.signs[static_cast<std::size_t>(j - 1)];
    for (int t = 1; t <= signs && !dropped; ++t)
      for (int kk_op = 1; kk_op <= nsym; ++kk_op) {
        const Indices& stored = job.equivalent(j, kk_op);
        if (is_repeat(stored)) continue;
        const int m = (t - 1) * nsym + kk_op;
        const auto mu = static_cast<std::size_t>(m - 1);
        const Indices kk = scaled(t == 1 ? 1 : -1, stored);
        const float e1 = fv.e[fv.at(j, t, kk_op)], w1 = fv.w[fv.at(j, t, kk_op)];
        const ReflectionLookup::Sum two = isr.KSYM(kk, k);
        const float e2 = two.e, w2 = two.w;
        // Weight 0 is what KSYM gives for a reflection absent from the table; with neither sum
        // present the slot has nothing to add.
        if (w1 == 0.0f && w2 == 0.0f) continue;
        // A first sum stronger than both efree and this free vector switches off the w1 w2 and w2
        // terms of the slot, while its w1 term stays.
        if (e1 > job.settings.efree && e1 > ej) f2[mu] = f3[mu] = 0.0f;
        // Equal weights or a strong second sum empty the whole slot, and the tests below that
        // could give up the entire free vector are not reached.
        if (w2 == w1 || (e2 > job.settings.efree && e2 > ej)) {
          f1[mu] = f2[mu] = f3[mu] = f4[mu] = 0.0f;
          continue;
        }
        if (w2 != 0.0f) INSE(v3, w2, m - 1);
        if (w1 != 0.0f) INSE(v1, w1, m - 1);
        if (w1 * w2 != 0.0f) INSE(v2, w1 * w2, m - 1);
        // The table combines slot m with operator k0, in rows of nopx. Numbers above nsym stand
        // for negated operators: with nsym = 4, l = 6 becomes operator 2 with sign -1.
        int l = job.product[mu * static_cast<std::size_t>(nopx) + static_cast<std::size_t>(k0 - 1)];
        int sign = 1;
        if (l > nsym) {
          l -= nsym;
          sign = -1;
        }
        // The product can land on an operator whose equivalent is marked as a repeat, and its true
        // indices are needed here, so the mark is taken off instead of skipping the slot.
        const Indices kk3 = scaled(sign, unmarked(job.equivalent(j, std::max(l, 1))));
        const ReflectionLookup::Sum three = isr.KSYM(kk3, k);
        if (three.e > ej) f4[mu] = 0.0f;
        if (three.w * w2 != 0.0f) INSE(v4, three.w * w2, m - 1);
        // If a sum has the E of k or of the candidate, the term closes on reflections already in
        // use. The whole free vector is then given up: the flag ends both loops and no sums are
        // formed for it.
        const bool keep = !((ek == e1 && e1 != 0.0f) || (ek == e2 && e2 != 0.0f) || cand.e == e2);
        if (!keep || e1 == ej) {
          dropped = true;
          break;
        }
        if (three.e == e2 && e2 != 0.0f) f1[mu] = f2[mu] = f3[mu] = f4[mu] = 0.0f;
      }
    if (dropped) continue;
    float s1 = 0.0f, s3 = 0.0f, s5 = 0.0f, s7 = 0.0f;
    // s1 sums w1, s3 the products w1 w2, s5 w2, and s7 w2 times the weight found through the
    // operator product. Skipped slots still hold 0 in v and add nothing.
    for (int m = 0; m < fv.slots[static_cast<std::size_t>(j - 1)]; ++m) {
      const auto mu = static_cast<std::size_t>(m);
      s1 += f1[mu] * v1[mu];
      s3 += f2[mu] * v2[mu];
      s5 += f3[mu] * v3[mu];
      s7 += f4[mu] * v4[mu];
    }
    const float tt = (s7 + s3) * vj - (s5 * wj + s3) * 0.5f;
    const float u = (s5 * wj + s3) * wk + (s1 * wj + s7) * cand.wh;
    // Holding up at 0 or above keeps the divisor up + 1 at 1 or more, so it can shrink a
    // correction but not enlarge it or turn its sign; up = 1 halves it.
    const float up = std::max(0.0f, u / (2.0f * n));
    const float tp = tt / n;
    ac += c * tp / (up + 1.0f);
    as += s * tp / (up + 1.0f);
  }
  // The plain term c * wk is already included, so FIND1 adds this result instead of its own term;
  // its trace subtracts c * wk again to show the correction alone.
  return {c * wk + ac, s * wk + as};
}

struct Sums {
  float c1 = 0.0f, s1 = 0.0f, c2 = 0.0f, s2 = 0.0f;
  // Accepted solutions over all operators of the candidate; 0 makes SS1 pass over it without an
  // estimate.
  int nc = 0;
};

// The terms of every solution of the congruence of h for one operator.
void FIND1(SeminvariantJob& job, const FreeVectors* fv, const Candidate& cand, const Congruence& cong, int op,
           float phi_r, const std::vector<IntMatrix>& proper, Sums& sums, std::ostream* trace) {
  ReflectionLookup& isr = *job.lookup;
  const bool second = job.settings.formula == 2;
  const Indices& t = job.translations[static_cast<std::size_t>(op - 1)];
  const Indices& h = cand.h;
  const int h_size = std::abs(h[0]) + std::abs(h[1]) + std::abs(h[2]);
  for_each_solution(cong, job.box, [&](const Indices& k) {
    const int address = isr.INDR(k);
    // A negative entry is an absent reflection or one already marked through an equivalent k; the
    // search then goes on. When MARK runs out of room, the false below ends the search for this
    // operator.
    if (address <= 0 || isr.entry(address) < 0) return true;
    const float ek = static_cast<float>(isr.entry(address)) / 1000.0f;
    if (!isr.MARK(k, proper)) return false;
    ++sums.nc;
    float wk = ek * ek - 1.0f;
    // For a k with the candidate's own E the weight becomes (E^2 - 3) / 3: at E = 2 it falls from
    // 3 to 1/3.
    if (ek == cand.e) wk = (wk - 2.0f) / 3.0f;
    // Translations are in 24ths, so the product counts 24ths of a turn: 6 gives 90 degrees.
    const float theta = 2.0f * pi * static_cast<float>(dot24(k, t)) / 24.0f;
    const float c = std::cos(phi_r - theta), s = std::sin(phi_r - theta);
    float w = 1.0f;
    bool long_path = false;
    // Solutions with E strictly between 0.4 and 0.9 keep w = 1 and do not reach SECREP. The others
    // are halved at k = h / 2 and take the long path when the two index sums multiply to more than
    // 20, as 5 * 6 does.
    if (ek <= 0.4f || ek >= 0.9f) {
      if (k[0] == h[0] / 2 && k[1] == h[1] / 2 && k[2] == h[2] / 2) w = 0.5f;
      long_path = (std::abs(k[0]) + std::abs(k[1]) + std::abs(k[2])) * h_size > 20;
    }
    sums.c1 += c * w * wk;
    sums.s1 += s * w * wk;
    if (long_path && second) {
      const auto [dc, ds] = SECREP(job, *fv, cand, k, ek, wk, w, op, c, s);
      sums.c2 += dc;
      sums.s2 += ds;
      if (trace != nullptr)
        *trace << "&&&&" << iw(h[0], 4) << iw(h[1], 4) << iw(h[2], 4) << fw(cand.e, 8, 3) << fw(cand.wh, 8, 3)
               << iw(k[0], 4) << iw(k[1], 4) << iw(k[2], 4) << fw(ek, 8, 3) << fw(wk, 8, 3)
               << " &&&& nmat=" << iw(op, 3) << " &&&&" << iw(SEARCHED_LIMIT, 5) << fw(job.settings.efree, 8, 3) << '\n'
               << "  eps2,coef,codh,sr2,sum      " << fw(wk, 10, 4) << fw(w, 10, 4) << fw(c, 10, 4) << fw(s, 10, 4)
               << fw(sums.c2, 10, 4) << fw(sums.s2, 10, 4) << fw(dc - c * wk, 10, 4) << fw(ds - s * wk, 10, 4) << '\n';
    } else {
      sums.c2 += c * w * wk;
      sums.s2 += s * w * wk;
      // Under the first formula the second pair of sums takes a solution twice unless it is on the
      // long path; that pair then reaches the st.both listing but not the stored estimates.
      if (!long_path && !second) {
        sums.c2 += c * w * wk;
        sums.s2 += s * w * wk;
      }
    }
    return true;
  });
}

float into_turn(float deg) {
  // One turn at most is added or taken off, so the input must lie from -360 up to, but not
  // including, 720.
  if (deg < 0.0f) deg += 360.0f;
  if (deg >= 360.0f) deg -= 360.0f;
  return deg;
}

}  // namespace

namespace {

// A candidate whose estimate is kept for the list.
struct Held {
  Candidate cand;
  // 1 means a general phase; any other code allows two values 180 degrees apart.
  int code = 1;
  float alpha = 0.0f;  // negative: wrongly estimated
  int phase = 0;
};

// The sums of one candidate over the operators its first-rank seminvariant recorded.
Sums sum_candidate(SeminvariantJob& job, const Candidate& cand, const FirstRankSeminvariant& entry, float phi_r,
                   const std::vector<IntMatrix>& proper, std::ostream& out) {
  const SeminvariantSettings& st = job.settings;
  // The marks are cleared once per candidate and not per operator, so a family of k met under one
  // operator is not counted again under the next.
  job.lookup->start_estimate();
  std::optional<FreeVectors> fv;
  if (st.formula == 2) fv = EHK(job, cand.h);
  Sums sums;
  for (int op : recorded_operators(entry)) {
    // Operators count from 1. A 0 would mean that serial_word promises more of them than
    // operator_code holds, and ou would wrap round.
    if (op == 0) programming_error("kkk");
    const auto ou = static_cast<std::size_t>(op - 1);
    // FILLIS records an operator after solving this same kind of congruence for it, so an empty
    // result here points to inconsistent tables and is raised as an error.
    const auto cong = DIOF(identity_minus_transpose(job.algebra.rotations[ou]), job.algebra.inverses[ou], cand.h);
    if (!cong) programming_error("idiof");
    if (st.print_level > 2) {
      const auto text = CONG5(CONG4(job.rotations[ou]));
      out << ' ' << iw(cand.serial, 4) << ')' << iw(cand.h[0], 4) << iw(cand.h[1], 4) << iw(cand.h[2], 4) << " - mat. "
          << iw(op, 2) << ' ' << text.value_or("") << "  h = (" << iw(cand.h[0], 3) << iw(cand.h[1], 3)
          << iw(cand.h[2], 3) << ")  x = (" << iw(cong->particular[0], 3) << iw(cong->particular[1], 3)
          << iw(cong->particular[2], 3) << ") + (";
      for (std::size_t a = 0; a < 3; ++a) out << ' ' << cong->sign[a] << cong->coefficient[a] << cong->variable[a];
      out << " )" << iw(static_cast<long long>(job.first_rank.size()), 6) << '\n';
    }
    // fv is null under the first formula; FIND1 dereferences it under formula 2, the same test
    // that builds it.
    FIND1(job, fv ? &*fv : nullptr, cand, *cong, op, phi_r, proper, sums, st.print_level > 0 ? &out : nullptr);
  }
  job.lookup->finish_estimate();
  return sums;
}

// SORS1: the second formula's reliabilities scaled to the first's, sorted, listed and packed.
OnePhaseResult sort_estimates(const SeminvariantJob& job, std::vector<Held>& held, const double (&acc)[2], int general,
                              int restricted, std::ostream& out) {
  const SeminvariantSettings& st = job.settings;
  const bool second = st.formula == 2;
  const bool known = job.known_phases;
  OnePhaseResult result;
  result.calculated = static_cast<int>(job.candidates.size());
  if (held.empty()) {
    out << " **********  warning  **********\n *    no seminvariants exist   * \n *******************************\n";
    return result;
  }
  // The second formula's alphas are shrunk until their sum matches the first's, but not stretched:
  // sums of 30 and 40 give r = 0.75, sums of 40 and 30 give 1.
  const float r = second && acc[1] > 0.0 ? static_cast<float>(std::min(1.0, acc[0] / acc[1])) : 1.0f;
  std::vector<bool> marked(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    // The sign is read before alpha is made positive. SS1 keeps no alpha smaller than 0.2 in size,
    // so the sign is there to be read.
    marked[i] = held[i].alpha < 0.0f;
    held[i].alpha = std::abs(held[i].alpha) * r;
  }
  std::vector<std::size_t> order(held.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices leaves marked[i] and held[i] together, and equal alphas keep the candidate
  // order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return held[a].alpha > held[b].alpha; });
  if (order.size() > static_cast<std::size_t>(SEARCHED_LIMIT)) order.resize(SEARCHED_LIMIT);
  out << " List of one-phase structure seminvariants estimated\n";
  for (int i = 0; i < 3; ++i) out << "code     H        E     alpha phase       ";
  out << '\n';
  for (int i = 0; i < 3; ++i) out << std::string(36, '-') << "      ";
  out << '\n';
  double ari = 0.0;
  int ari_count = 0;
  bool any_general = false;
  for (std::size_t i : order) {
    const Held& hd = held[i];
    // In falling order the first zero means that the rest are zero too, as happens when r is 0.
    if (hd.alpha == 0.0f) break;
    OnePhaseEstimate e;
    e.serial = hd.cand.serial;
    e.h = hd.cand.h;
    e.e = hd.cand.e;
    e.alpha = hd.alpha;
    e.phase = hd.phase;
    e.general = hd.code == 1;
    e.wrong = marked[i];
    any_general = any_general || e.general;
    if (e.alpha >= 0.8f) ++result.strong;
    if (known && !e.general) {
      // p is the probability that the chosen one of the two phases is right. At alpha = 0.8, tanh
      // is 0.664 and p is 0.832, so a right estimate adds 0.332 and a wrong one takes it away; ari
      // is printed as twice the mean.
      const double p = 0.5 + 0.5 * std::tanh(static_cast<double>(e.alpha));
      ari += e.wrong ? 0.5 - p : p - 0.5;
      ++ari_count;
    }
    result.words.push_back(JPACK1(e.general ? -e.serial : e.serial, e.alpha, e.phase));
    result.stored.push_back(e);
  }
  const std::size_t shown = std::min<std::size_t>(result.stored.size(), 9);
  for (std::size_t i = 0; i < shown; ++i) {
    const OnePhaseEstimate& e = result.stored[i];
    out << iw(e.serial, 4) << ')' << iw(e.h[0], 3) << iw(e.h[1], 3) << iw(e.h[2], 3) << fw(e.e, 6, 3)
        << fw(e.alpha, 7, 3) << iw(e.phase, 4) << (e.general ? 'g' : ' ') << (e.wrong ? '*' : ' ') << "     ";
    if (i % 3 == 2 || i + 1 == shown) out << '\n';
  }
  if (result.stored.size() > 9) out << " .... and so on\n";
  out << '\n';
  if (any_general && st.print_level > 0)
    out << "for reflections with  \"g\"-phase  alpha is equal to 1/2  the argument of  io bessel  function\n";
  if (known) {
    out << "reflections marked with  *  are wrongly estimated\n";
    if (st.print_level > 0) out << "ari = " << fw(2.0 * ari / std::max(ari_count, 1), 8, 4) << '\n';
  }
  if (st.print_level > 0) {
    out << "n. of first rank s.s.i   (restricted-phase)   =" << iw(restricted, 5) << '\n';
    if (general != 0) out << "n. of first rank s.s.i.    (general phase)    =" << iw(general, 5) << '\n';
    out << "n. of s.s.i. stored      = " << iw(static_cast<long long>(result.stored.size()), 5) << '\n';
  }
  return result;
}

}  // namespace

OnePhaseResult SS1(SeminvariantJob& job, std::ostream& out) {
  SeminvariantSettings& st = job.settings;
  const bool second = st.formula == 2;
  out << plus_row << "\n***   one-phase seminvariants section   ***\n"
      << (second ? "Second representation formula will be used\n" : "First representation formula will be used\n");
  // Below 200 reflections the limit becomes the E of the last one searched. It is written into the
  // job's settings, where SS2 reads it again for its heading.
  if (st.nrs1 < 200) st.emin1 = job.table_e(st.nrs1);
  out << "n. of reflections to search s.s.i. = " << iw(st.nrs1, 5) << "  with  /E/ .ge." << fw(st.emin1, 7, 3) << '\n';
  if (second)
    out << "n. of free vectors used            = " << iw(st.nfree, 5) << "  with  /E/ .ge." << fw(st.efree, 7, 3)
        << '\n';
  // The first nsym rotations are enough for MARK, because INDR gives h and -h one address.
  const std::vector<IntMatrix> proper(job.rotations.begin(), job.rotations.begin() + job.nsym);
  const bool known = job.known_phases;

  std::vector<Held> held;
  double acc[2] = {0.0, 0.0};
  int general = 0, restricted = 0;
  for (std::size_t n = 0; n < job.candidates.size(); ++n) {
    Candidate cand;
    cand.serial = job.candidates[n];
    cand.h = job.equivalent(cand.serial, 1);
    cand.e = job.table_e(cand.serial);
    cand.wh = cand.e * cand.e - 1.0f;
    // Ending the loop here relies on the candidates coming in order of falling E.
    if (cand.e < st.emin1) break;
    const int code = job.codes[static_cast<std::size_t>(cand.serial - 1)];
    const int phi_t = job.phases[static_cast<std::size_t>(cand.serial - 1)];
    const float phi_r = restricted_angle(code);
    // serial_word is ten times the serial plus the operator count: 123 belongs to serial 12 and
    // holds 3 operators.
    const auto entry = std::find_if(job.first_rank.begin(), job.first_rank.end(),
                                    [&](const FirstRankSeminvariant& f) { return f.serial_word / 10 == cand.serial; });
    if (entry == job.first_rank.end()) programming_error("kkk");
    const Sums sums = sum_candidate(job, cand, *entry, phi_r, proper, out);
    Held record{cand, code, 0.0f, 0};
    if (sums.nc == 0) continue;
    const float cs[2][2] = {{sums.c1, sums.s1}, {sums.c2, sums.s2}};
    float alpha[2], phase[2], prob[2];
    bool wrong[2] = {false, false};
    if (code == 1)
      ++general;
    else
      ++restricted;
    // With known phases and the first formula the second result stays as computed: it is not made
    // positive, added to acc or listed.
    const int formulas = (known && !second) ? 1 : 2;
    for (int f = 0; f < 2; ++f) {
      // A general phase takes the direction of the summed vector and half its length, so sums of 3
      // and 4 give 2.5 E / root_atoms. A restricted one uses the cosine sum alone, whose sign then
      // chooses between phi_r and phi_r + 180.
      if (code == 1) {
        alpha[f] = std::sqrt(cs[f][0] * cs[f][0] + cs[f][1] * cs[f][1]) / 2.0f * cand.e / job.root_atoms;
        phase[f] = std::atan2(cs[f][1], cs[f][0]) * degrees;
        prob[f] = 0.0f;
      } else {
        alpha[f] = cs[f][0] * cand.e * 0.5f / job.root_atoms;
        prob[f] = 0.5f + 0.5f * std::tanh(std::abs(alpha[f]));
        phase[f] = phi_r * degrees;
      }
      if (f >= formulas) continue;
      if (code != 1 && alpha[f] < 0.0f) phase[f] += 180.0f;
      alpha[f] = std::abs(alpha[f]);
      acc[f] += alpha[f];
      // Wrong means more than 90 degrees away from the known phase. General phases and a stored
      // phase of 360 are left out of this check.
      if (known && code != 1 && phi_t != 360 && std::cos((phase[f] - static_cast<float>(phi_t)) / degrees) < 0.0f)
        wrong[f] = true;
    }
    const int f = second ? 1 : 0;
    // The counters were raised before the size was tested, so a weak estimate takes its count back
    // and they agree with the entries in held.
    if (alpha[f] < 0.2f) {
      if (code == 1)
        --general;
      else
        --restricted;
    } else {
      const float ph = into_turn(phase[f]);
      record.alpha = wrong[f] ? -alpha[f] : alpha[f];
      // Adding a half and truncating rounds to whole degrees; 359.7 becomes 360, so the range is 0
      // to 360.
      record.phase = static_cast<int>(ph + 0.5f);
      held.push_back(record);
    }
    if (st.both) {
      out << iw(cand.serial, 5) << ')' << iw(cand.h[0], 4) << iw(cand.h[1], 4) << iw(cand.h[2], 4) << fw(cand.e, 8, 3)
          << fw(static_cast<float>(phi_t), 6, 1) << iw(sums.nc, 4);
      for (int g = 0; g < formulas; ++g) {
        out << fw(alpha[g], 7, 3);
        if (code != 1) out << fw(prob[g], 5, 3);
        out << (wrong[g] ? '*' : ' ');
      }
      out << iw(static_cast<int>(into_turn(phase[f]) + 0.5f), 6) << iw(code, 4) << '\n'
          << std::string(104, '-') << '\n';
    }
  }
  return sort_estimates(job, held, acc, general, restricted, out);
}

}  // namespace wkob92
