// The program's routine P10.
#include "wkob92/free_vector_estimates.hpp"

#include "wkob92/listing_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>

#include "wkob92/invar_distribution.hpp"
#include "wkob92/statistics.hpp"

namespace wkob92 {

namespace {

// The list is one flat array with three words to a triplet, so triplet 2 takes words 6, 7 and 8.
std::array<std::int32_t, 3> words_of(const RelationshipList& list, int t) {
  const auto at = [&](int w) { return static_cast<std::int32_t>(list.array[static_cast<std::size_t>(3 * t + w)]); };
  return {at(0), at(1), at(2)};
}

// The triplet's three reflections as (entry, sign, operator).
struct Term {
  // The first reflection stands as it is, while the third takes the reverse of its stored sign.
  // TEST10N prints the serials with these same signs.
  int entry = 0, sign = 1, op = 1;
};
std::array<Term, 3> terms_of(const TripletTerms& t) {
  return {Term{t.r, 1, 1}, Term{t.j, t.sigma, t.s}, Term{t.r3, -t.s3, t.s3op}};
}

// The limit applies separately to the negative and to the enantiomorph sensitive triplets; the
// positive ones are not cut.
constexpr std::size_t stored_limit = 500;

}  // namespace

// The starting G is the third word's j field divided by 100. The packed words travel with it, so
// that p10_estimates can rewrite the second word and P10N can store the triplets again.
std::vector<StoredTriplet> RETR9(StructureFile& file) {
  const RelationshipList list = SFLXX(file, 8);
  std::vector<StoredTriplet> store;
  store.reserve(static_cast<std::size_t>(list.count));
  for (int t = 0; t < list.count; ++t) {
    const auto words = words_of(list, t);
    store.push_back({static_cast<float>(UNPAK3(words[2]).j) / 100.0f, words});
  }
  return store;
}

// The triplets are taken by value, re-estimated in place and handed over in the result. Each G is
// multiplied by one plus a sum over free vectors, then all are brought to a common scale, sorted
// and split by threshold.
P10Estimates p10_estimates(const InvariantSelection& sel, std::vector<StoredTriplet> triplets) {
  const InvariantSettings& s = sel.settings;
  const int nrtr = s.nrtr;
  const int numk = std::min(s.numk, static_cast<int>(sel.strong.size()));
  P10Thresholds th{s.gmin, s.enantiomorph_threshold, s.negative_threshold};
  // Without free vectors the sum stays 0 and the scale 1, so G keeps its value apart from the
  // clamp. An absolute value cannot lie below -10000, so this threshold leaves the enantiomorph
  // class empty; the centric case uses the same device.
  if (numk <= 0) th = {0.0f, -10000.0f, 0.0f};
  if (sel.centric) {
    th.enantiomorph = -10000.0f;
    th.negative = 0.0f;
  }
  const SuperIndex index(sel.largest);
  const EquivalentTables eq = build_equivalents(sel, index, static_cast<int>(sel.strong.size()));
  // By |super-index|: -r for strong reflection r, 100 E for any other reflection of list 7, 0 for none.
  std::vector<std::int32_t> cross(static_cast<std::size_t>(index.pmax + 1), 0);
  for (int r = 1; r <= nrtr; ++r)
    for (int op = 1; op <= sel.nsym; ++op) cross[static_cast<std::size_t>(std::abs(index.of(eq.at(r, op).hkl)))] = -r;
  // Strong cells are negative and are not overwritten. The floor of 0.01 on E keeps the stored
  // integer at 1 or more, since 0 would read as a reflection that is absent.
  for (std::size_t i = static_cast<std::size_t>(nrtr); i < sel.records.size(); ++i) {
    const Reflection& rec = sel.records[i];
    const auto e100 = static_cast<std::int32_t>(100.0f * std::max(rec.key, 0.01f) + 0.05f);
    for (int op = 1; op <= sel.nsym; ++op) {
      const int p = std::abs(index.of(rotate(rec.hkl, sel.symmetry.operators[static_cast<std::size_t>(op - 1)])));
      if (p <= index.pmax && cross[static_cast<std::size_t>(p)] >= 0) cross[static_cast<std::size_t>(p)] = e100;
    }
  }
  const auto e_of = [&](int entry) { return sel.strong_entry(entry).e(); };
  // A sigma ratio of 0.1 gives w1 = 0.01 and w2 = 0.005.
  const float w1 = sel.sigma_ratio * sel.sigma_ratio, w2 = w1 / 2.0f;
  double sum_g = 0.0, sum_p10 = 0.0;
  std::vector<char> skip(static_cast<std::size_t>(sel.nsym) + 1, 0);
  for (StoredTriplet& st : triplets) {
    const TripletTerms t = unpack_triplet(st.words);
    const float g = static_cast<float>(t.g100) / 100.0f;
    sum_g += g;
    const std::array<Term, 3> terms = terms_of(t);
    std::array<float, 3> eps{};
    std::array<int, 3> ph{}, kh{}, lh{};
    for (std::size_t m = 0; m < 3; ++m) {
      const float e = e_of(terms[m].entry);
      // E * E - 1 is zero at E = 1, so a reflection of average strength has no influence on the
      // sums below.
      eps[m] = e * e - 1.0f;
      const Hkl& h = eq.at(terms[m].entry, terms[m].op).hkl;
      const Hkl signed_h{terms[m].sign * h.h, terms[m].sign * h.k, terms[m].sign * h.l};
      ph[m] = index.of(signed_h);
      kh[m] = signed_h.k;
      lh[m] = signed_h.l;
    }
    // An operator that leaves super at 0 for all three reflections of the triplet is passed over
    // for every free vector.
    for (int op = 1; op <= sel.nsym; ++op)
      skip[static_cast<std::size_t>(op)] =
          eq.at(t.r, op).super == 0 && eq.at(t.j, op).super == 0 && eq.at(t.r3, op).super == 0;
    double sum = 0.0;
    // The free vectors are the first numk strong reflections other than the triplet's own three.
    for (int v = 1; v <= numk; ++v) {
      if (v == t.r || v == t.j || v == t.r3) continue;
      const float ev = e_of(v);
      const float ek = ev * ev - 1.0f;
      double u = 0.0, w = 0.0;
      for (int op = 1; op <= sel.nsym; ++op) {
        const IndexEquivalent& k = eq.at(v, op);
        if (skip[static_cast<std::size_t>(op)] || k.super == 0) continue;
        // Even places hold the cross terms with +k and odd places those with -k, two for each
        // reflection of the triplet: the second reflection with -k goes to T[3]. A term that is
        // not found stays 0 and so counts like E = 1.
        std::array<float, 6> T{};
        bool dropped = false;
        for (std::size_t m = 0; m < 3 && !dropped; ++m)
          for (int sg = -1; sg <= 1; sg += 2) {
            // Adding super-indices stands for adding the vectors themselves. The sums of k and l
            // are checked apart, because a sum out of range could otherwise fall on the number of
            // another reflection.
            const int q = sg * k.super + ph[m];
            if (q == 0 || std::abs(q) > index.pmax) continue;
            const std::int32_t value = cross[static_cast<std::size_t>(std::abs(q))];
            if (value == 0 || !index.inside(sg * k.hkl.k + kh[m], sg * k.hkl.l + lh[m])) continue;
            float e = 0.0f;
            if (value < 0) {
              const int r = -value;
              // Free vectors are taken in ascending order, so a cross term with a lower number has
              // already had its turn as v. Dropping the whole operator here, not just this term,
              // keeps the same group of reflections from being counted again.
              if (r <= v || r == t.r || r == t.j || r == t.r3) {
                dropped = true;
                break;
              }
              e = e_of(r);
            } else {
              e = static_cast<float>(value) / 100.0f;
            }
            T[2 * m + (sg > 0 ? 0 : 1)] = e * e - 1.0f;
          }
        if (dropped) continue;
        // With ek = 2, T[0] = 1, T[3] = 0.5, the other T at 0 and each eps equal to 1, uj is 1 and
        // vj is 3.5. For w1 = 0.01 this adds 0.01 to u and 0.0175 to w.
        const double uj = ek * (T[0] * (T[3] + T[5]) + T[2] * (T[1] + T[5]) + T[4] * (T[1] + T[3]));
        const double vj = eps[0] * (ek * (T[0] + T[1]) + T[2] * T[5] + T[3] * T[4]) +
                          eps[1] * (ek * (T[2] + T[3]) + T[0] * T[5] + T[1] * T[4]) +
                          eps[2] * (ek * (T[4] + T[5]) + T[0] * T[3] + T[1] * T[2]);
        u += w1 * uj;
        w += w2 * vj;
      }
      w += w2 * eps[0] * eps[1] * eps[2];
      // Holding w at 0 or above keeps the divisor at 1 or more, so the sign of a contribution
      // comes from u alone.
      if (w < 0.0) w = 0.0;
      sum += u / (w + 1.0);
    }
    // A sum of 0 returns the old G, while a sum below -1 reverses the sign: -1.5 turns G = 2 into
    // -1. That is how negative estimates arise from positive ones.
    st.g = static_cast<float>((sum + 1.0) * g);
    sum_p10 += std::abs(st.g);
  }
  // Every triplet with G = 0 leaves nothing to scale by; the estimates then stay as they are.
  const double scale = numk <= 0 || sum_p10 == 0.0 ? 1.0 : sum_g / sum_p10;
  for (StoredTriplet& st : triplets) {
    // The clamp keeps the packed value within 2047. The word takes only the magnitude, cut to
    // hundredths, so -3.456 is packed as 345; the sign survives in st.g, which the sort and the
    // split go by.
    st.g = std::clamp(static_cast<float>(scale * st.g), -20.47f, 20.47f);
    RelationCode c = UNPAK3(st.words[1]);
    c.j = std::abs(static_cast<int>(100.0f * st.g));
    st.words[1] = pack_relation(c);
  }
  SORTGN(triplets);

  P10Estimates out;
  out.triplets = std::move(triplets);
  split_estimates(out, th);
  return out;
}

// The triplets must already be in descending order of G, because the positive class is counted as
// an unbroken run from the front. An empty list gives zero counts.
void split_estimates(P10Estimates& out, P10Thresholds th) {
  const std::vector<StoredTriplet>& triplets = out.triplets;
  const std::size_t n = triplets.size();
  out.positive = 0;
  while (static_cast<std::size_t>(out.positive) < n &&
         triplets[static_cast<std::size_t>(out.positive)].g >= th.positive)
    ++out.positive;
  // Returns the first match and the number of matches. The two describe a block only if the
  // matches are adjacent, which the sorting provides; with no match the start equals the end of
  // the range.
  const auto range = [&](auto inside, std::size_t from, std::size_t to) {
    std::size_t first = to;
    int count = 0;
    for (std::size_t i = from; i < to; ++i)
      if (inside(triplets[i].g)) {
        if (count == 0) first = i;
        ++count;
      }
    return std::pair{first, count};
  };
  std::tie(out.negative_first, out.negative_calculated) = range([&](float p) { return p <= th.negative; }, 0, n);
  out.negative_stored = out.negative_calculated;
  // Only the last 500 are kept, the most negative ones in descending order. With 620 starting at
  // 1000 the block moves to 1120, and the calculated count still reports 620.
  if (out.negative_stored > static_cast<int>(stored_limit)) {
    out.negative_first += static_cast<std::size_t>(out.negative_stored) - stored_limit;
    out.negative_stored = static_cast<int>(stored_limit);
  }
  float limit = th.enantiomorph;
  std::tie(out.enantiomorph_first, out.enantiomorph_calculated) =
      range([&](float p) { return std::abs(p) <= limit; }, 0, n);
  out.enantiomorph_stored = out.enantiomorph_calculated;
  // The window around zero narrows by 0.05 at a time until at most 500 remain, so those nearest
  // zero are kept. Each pass searches only the block left by the one before, and the stored number
  // can end below 500.
  while (out.enantiomorph_stored > static_cast<int>(stored_limit)) {
    limit -= 0.05f;
    const std::size_t from = out.enantiomorph_first, to = from + static_cast<std::size_t>(out.enantiomorph_stored);
    std::tie(out.enantiomorph_first, out.enantiomorph_stored) =
        range([&](float p) { return std::abs(p) <= limit; }, from, to);
  }
}

namespace {

// The statistics of the three kinds, with the agreement with known phases when list 7 carries them.
void TEST10N(const InvariantSelection& sel, const P10Estimates& est, std::ostream& out) {
  const bool known = sel.known_phases == 1;
  ReliabilityDistribution distribution(known);
  ReliabilityTable signs;
  ErrorTable errors;
  struct Kind {
    std::size_t first;
    int count;
    double sum = 0.0, sum_abs = 0.0;
  };
  // The classes are runs within one sorted vector and may overlap, so a triplet can be counted in
  // more than one. Structures with a centre have no enantiomorph sensitive class.
  std::array<Kind, 3> kinds{Kind{0, est.positive},
                            Kind{est.enantiomorph_first, sel.centric ? 0 : est.enantiomorph_stored},
                            Kind{est.negative_first, est.negative_stored}};
  int first_wrong = 0;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    Kind& kind = kinds[k];
    for (int i = 0; i < kind.count; ++i) {
      const std::size_t at = kind.first + static_cast<std::size_t>(i);
      const StoredTriplet& st = est.triplets[at];
      const TripletTerms t = unpack_triplet(st.words);
      const float p10 = st.g;
      const double phi = t.phi * std::numbers::pi / 180.0;
      const auto cos_phi = static_cast<float>(std::cos(phi));
      float estimated = 0.0f, agreement = 0.0f;
      if (sel.centric) {
        distribution.count_sign(p10, p10 * cos_phi);
        if (known) signs.count(p10, p10 * cos_phi, 1);
        estimated = p10 >= 0.0f ? 1.0f : -1.0f;
        agreement = p10 * cos_phi;
      } else {
        // The value of BESSE serves as the expected cosine: it is compared with the cosine of the
        // known phase here and turned into an angle below. Known phases above 180 are folded for
        // the error table, so 250 counts as 110.
        const float y = BESSE(p10);
        distribution.count_expected(p10, y, cos_phi);
        if (known) errors.count(p10, cos_phi, static_cast<float>(t.phi > 180 ? 360 - t.phi : t.phi), 1);
        estimated = y;
        agreement = y * cos_phi;
      }
      if (known) {
        // Rounding could push the estimate just beyond 1, where acos returns NaN and would spoil
        // the sums.
        const double calc = std::acos(std::clamp(static_cast<double>(estimated), -1.0, 1.0)) * 180.0 / std::numbers::pi;
        double delta = calc - t.phi;
        if (std::abs(delta) > 180.0) delta = std::abs(delta) - 360.0;
        kind.sum += delta;
        kind.sum_abs += std::abs(delta);
        if (k == 2 && sel.settings.print_level >= 1)
          out << listing_line("    %5d%5d%5d    %10.2f%10.2f%12.2f%12.2f%12.2f\n", t.r, t.sigma * t.j, -t.s3 * t.r3,
                              static_cast<double>(p10), t.g100 / 100.0, calc, static_cast<double>(t.phi), delta);
      }
      // The serial counts from 1 within the positive triplets; 0 means that none disagreed.
      if (k == 0 && first_wrong == 0 && agreement < 0.0f) first_wrong = static_cast<int>(at) + 1;
    }
    // The sums become means here, and an empty class keeps 0 instead of dividing by its count.
    if (known && kind.count > 0) {
      kind.sum /= kind.count;
      kind.sum_abs /= kind.count;
    }
  }
  if (known) out << listing_line("\n\n serial number of the first wrong triplet =%5d\n", first_wrong);
  out << '\n' << std::string(38, ' ') << "            Triplets statistic\n";
  if (!sel.centric) {
    if (known) {
      out << "\n\n"
          << std::string(49, ' ') << "<dphi>     </dphi/>\n"
          << listing_line("  %6d positive relationships             %10.3f%10.3f\n", kinds[0].count, kinds[0].sum,
                          kinds[0].sum_abs)
          << listing_line("  %6d enantiomorph sensitive rel.        %10.3f%10.3f\n", kinds[1].count, kinds[1].sum,
                          kinds[1].sum_abs)
          << listing_line("  %6d negative relationships             %10.3f%10.3f\n\n\n", kinds[2].count, kinds[2].sum,
                          kinds[2].sum_abs);
      errors.write(out);
    }
  } else if (known) {
    signs.write(out);
  }
  distribution.write(out);
}

}  // namespace

// List 8 must already hold the triplets of this run, since they are read back from it. The counts
// entered here replace the one the caller made for positive triplets.
void P10N(const InvariantSelection& sel, StructureFile& file, std::ostream& out, RelationshipCounts& counts) {
  const P10Estimates est = p10_estimates(sel, RETR9(file));
  counts[positive_triplets] = {est.positive, est.positive};
  counts[negative_triplets] = {est.negative_calculated, est.negative_stored};
  counts[enantiomorph_triplets] = {sel.centric ? 0 : est.enantiomorph_calculated,
                                   sel.centric ? 0 : est.enantiomorph_stored};
  TEST10N(sel, est, out);
  const InvariantSettings& s = sel.settings;
  // The G of the last positive triplet in thousandths: 0.75 gives 750. With no positive triplet it
  // is 0 and list 8 stays as it was.
  const int value =
      est.positive > 0 ? static_cast<int>(1000.0f * est.triplets[static_cast<std::size_t>(est.positive - 1)].g) : 0;
  // The list takes every triplet in the new order, not just the positive ones; its header carries
  // the number of positive ones at the front.
  if (est.positive > 0)
    FRMXX(file, 8, triplet_list(est.triplets, 0, est.triplets.size(), {est.positive, s.nrtr, s.p10_mode, value}));
  // Lists of an earlier run number other triplets; they must not outlive the list 8 they belong to.
  file.CANCELLA(10);
  file.CANCELLA(11);
  if (est.negative_stored > 0)
    FRMXX(file, 10,
          triplet_list(est.triplets, est.negative_first, static_cast<std::size_t>(est.negative_stored),
                       {est.negative_stored, s.nrtr, s.p10_mode, value}));
  if (!sel.centric && est.enantiomorph_stored > 0)
    FRMXX(file, 11,
          triplet_list(est.triplets, est.enantiomorph_first, static_cast<std::size_t>(est.enantiomorph_stored),
                       {est.enantiomorph_stored, s.nrtr, s.p10_mode, value}));
}

}  // namespace wkob92
