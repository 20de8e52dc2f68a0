/*
 * Derives phases and weights for the reflections that follow the strong, already phased ones in
 * list 7, and turns them into further map coefficients. Relation records, each tying one such
 * reflection to two strong ones, are read in order and added up as vectors. When the entry number
 * changes, the finished sum becomes a phase, a weight and a share of the error means, and the sums
 * start again from zero. The records of one reflection must therefore stand together in the list.
 * The result can then be appended to a coefficient list or summarised in the listing.
 */
#include "wkob92/psie_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>

#include "wkob92/listing_line.hpp"
#include "wkob92/tangen_problem.hpp"

namespace wkob92 {

namespace {

// Every angle of a relationship is a whole number of degrees; a stored phase may read 360.
std::size_t degree_index(int degrees) { return static_cast<std::size_t>(((degrees % 360) + 360) % 360); }
float sin_degrees(int degrees) { return DegreeTable::get().sin[degree_index(degrees)]; }
float cos_degrees(int degrees) { return DegreeTable::get().cos[degree_index(degrees)]; }

// The sums of the relations of one psi-e reflection.
struct GroupSums {
  // The a sums collect sines and the b sums cosines, so atan2(a, b) gives the phase of the
  // resultant.
  float a = 0.0f, b = 0.0f;    // weighted by w'
  float ag = 0.0f, bg = 0.0f;  // weighted by G
  float expected = 0.0f;       // X = sum t(G) G
  float variance = 0.0f;       // V
  int relations = 0;
};

// The two strong reflections of the record in hand, named when a group closes without a resultant.
struct Partners {
  int k2 = 0, k3 = 0;
  float w2 = 0.0f, w3 = 0.0f;
};

// 0 to 180: the distance of two phases on the circle.
int phase_difference(int a, int b) {
  // Phases 350 and 10 differ by 340, and min(340, 20) gives 20.
  const int d = std::abs(a - b) % 360;
  return std::min(d, 360 - d);
}

}  // namespace

// Phase i and weight i belong to record i of list 7, and the psi-e reflections start at record n.
// A null list24, or one without records, returns before read is set, although the weight table is
// still traced at print level 3.
PsiEResult GPSIE(const ReflectionList& list7, std::span<const int> phases, std::span<const float> weights,
                 const RelationshipList* list24, int print_level, std::ostream& out) {
  PsiEResult result;
  const int total = static_cast<int>(list7.records.size());
  // The smallest of the three sizes, so that a strong index from 1 to n is valid in the phases,
  // the weights and the records alike.
  const int n = static_cast<int>(std::min({phases.size(), weights.size(), list7.records.size()}));
  const bool trace = print_level >= 3;
  if (trace) {
    out << "\n\n" << std::string(10, ' ') << "tabella pesi\n\n";
    for (int i = 0; i < n; ++i) {
      out << listing_line("   %5d%9.2f", i + 1, static_cast<double>(weights[static_cast<std::size_t>(i)]));
      if (i % 7 == 6 || i + 1 == n) out << '\n';
    }
  }
  if (!list24) return result;
  if (trace) out << "\n\n  lettura  relazioni psi-e       \n\n";
  // A relation takes three array words, of which the first two are unpacked here. Taking the
  // smaller of the stated and the stored count keeps the loop inside the array.
  const int records = std::min(list24->count, static_cast<int>(list24->array.size() / 3));
  if (records <= 0) return result;
  // Only list-7 records behind the strong ones can be psi-e reflections, and the map has room for so many.
  const int p = std::clamp(list24->p[1], 0, std::max(0, std::min(total, emap_capacity) - n));
  if (trace) {
    out << '\n'
        << std::string(10, ' ') << listing_line(" num. rif. tot. %5d", total) << std::string(5, ' ')
        << listing_line(" num. rif. forti %5d", list7.header.largest_e_count) << std::string(5, ' ')
        << listing_line(" num. rif. deboli %5d", list7.header.nzro) << "\n\n";
    out << listing_line("   n. relazioni psi-e  = %6d formate da%4d riflessi con e<e(min)\n", list24->count,
                        list24->p[1]);
  }

  result.read = true;
  result.reflections.resize(static_cast<std::size_t>(p));
  for (int i = 0; i < p; ++i) {
    const Reflection& r = list7.records[static_cast<std::size_t>(n + i)];
    PsiEReflection& x = result.reflections[static_cast<std::size_t>(i)];
    // The low five bits hold the restriction and the bits above them the reference phase: 2881 =
    // 90 * 32 + 1 gives restriction 1 and reference 90.
    const int code_word = r.phase_word % 32768;
    x.hkl = r.hkl;
    x.e = std::fabs(r.key);
    x.restriction = code_word % 32;
    x.reference = code_word / 32;
  }
  if (trace)
    out << "\n\n\n\n"
        << std::string(10, ' ') << "lista riflessi psi-e con fasi determinate\n\n"
        << "    num  kode  ( h  k  l )     e       w      type  phi(p) phi(t)   diff  ncontr   alpha  alf(g)  "
           "alf(w)\n\n";

  double error_total = 0.0, weighted_total = 0.0, weight_total = 0.0;
  GroupSums sums;
  int current = 0;  // entry number of the psi-e reflection being summed; 0 before the first record
  Partners partners;

  // Turns the sums of one entry into its phase and weight. It reads sums as they stand, so it must
  // run before they are reset.
  const auto close_group = [&](int entry) {
    // Entry numbers count from 1 over the whole of list 7: with n = 200, entry 201 is result 0.
    const int at = entry - n - 1;
    if (at < 0 || at >= p) return;
    PsiEReflection& x = result.reflections[static_cast<std::size_t>(at)];
    x.relations = sums.relations;
    float a = sums.a, b = sums.b, ag = sums.ag, bg = sums.bg;
    if (x.restriction != 1) {
      // The phase can only be theta or theta + 180: the resultant is projected on that direction.
      const int theta = 15 * ((x.restriction - 1) % 12);
      const float st = sin_degrees(theta), ct = cos_degrees(theta);
      // Restriction 7 gives theta = 90, so st = 1 and ct = 0: the sine sum survives and the cosine
      // sum drops out.
      const float along = a * st + b * ct;
      a = along * st;
      b = along * ct;
      const float along_g = ag * st + bg * ct;
      ag = along_g * st;
      bg = along_g * ct;
    }
    // s is the squared modulus of the w'-weighted resultant, while alpha_g is the modulus of the
    // G-weighted one. The second is only compared with its expected value and never sets the
    // phase.
    float s = a * a + b * b;
    const float alpha_g = std::sqrt(ag * ag + bg * bg);
    if (s < 0.0001f) {
      if (trace)
        out << std::string(5, ' ')
            << listing_line(
                   "reflection %5d has no sign. contributors,   k2 =%5d  wt(k2)=%10.3f  k3=%5d  wt(k3)=%10.3f\n\n",
                   entry, partners.k2, static_cast<double>(partners.w2), partners.k3, static_cast<double>(partners.w3));
      // Phase 0 marks an undetermined reflection, which stays out of phased and of the error
      // means. A group whose relations were all skipped ends here too.
      x.phase = 0;
      x.weight = 0.0f;
      return;
    }
    const double phi = std::atan2(static_cast<double>(a), static_cast<double>(b)) * 180.0 / std::numbers::pi;
    const float alpha_w = std::sqrt(s);
    // Many relations that agree better than their reliabilities promise more than they can hold: the
    // modulus is drawn back towards the expected one.
    if (sums.relations >= 4 && sums.variance >= 0.001f && alpha_g > sums.expected) {
      // The cube root makes the factor exp(-d/3), held at 0.2 or more. With expected 4, variance 4
      // and alpha_g 6, d is 1, f is about 0.717 and alpha becomes about 2.87.
      const float d = (alpha_g - sums.expected) * (alpha_g - sums.expected) / sums.variance;
      float f = std::cbrt(std::exp(-d));
      if (f < 0.2f) f = 0.2f;
      s = (f * sums.expected) * (f * sums.expected);
    }
    const float alpha = std::sqrt(s);
    const float t = BES(alpha);
    const float w = t * t;
    // Adding 3600 keeps the remainder positive: -90 becomes 3510 % 360 = 270. A true zero is
    // stored as 360 so that it differs from the undetermined 0.
    int phase = static_cast<int>((std::lround(phi) + 3600) % 360);
    if (phase == 0) phase = 360;
    const int diff = phase_difference(phase, x.reference);
    error_total += diff;
    weighted_total += static_cast<double>(diff) * w;
    weight_total += w;
    ++result.phased;
    x.phase = phase;
    x.weight = w;
    x.alpha = alpha;
    if (trace)
      out << listing_line("%6d%6d*  (%3d%3d%3d)%8.2f%8.2f%8d%8d%8d%8d%8d%8.2f%8.2f%8.2f%8.2f\n", result.phased, entry,
                          x.hkl.h, x.hkl.k, x.hkl.l, static_cast<double>(x.e), static_cast<double>(w), x.restriction,
                          x.reference, phase, diff, sums.relations, static_cast<double>(alpha),
                          static_cast<double>(alpha_g), static_cast<double>(alpha_w),
                          static_cast<double>(sums.expected));
  };

  for (int k = 0; k < records; ++k) {
    const RelationCode first = UNPAK3(static_cast<std::int32_t>(list24->array[static_cast<std::size_t>(3 * k)]));
    const RelationCode second = UNPAK3(static_cast<std::int32_t>(list24->array[static_cast<std::size_t>(3 * k + 1)]));
    const int entry = std::abs(first.i);
    const int j = std::abs(first.j), r3 = std::abs(second.i);
    const bool inside = j >= 1 && j <= n && r3 >= 1 && r3 <= n;
    partners = {j, r3, inside ? weights[static_cast<std::size_t>(j - 1)] : 0.0f,
                inside ? weights[static_cast<std::size_t>(r3 - 1)] : 0.0f};
    // A new entry number closes the group before it. The zero in current stands for no group yet,
    // so nothing is closed at the first record.
    if (entry != current) {
      if (current != 0) close_group(current);
      sums = GroupSums{};
      current = entry;
    }
    // A record that names a strong reflection out of range, or an entry outside the psi-e block,
    // adds nothing, but it has already started its group.
    if (!inside || entry <= n || entry > n + p) continue;
    // G is stored in hundredths, so 250 means 2.5.
    const float g = std::abs(second.j) / 100.0f;
    const float t = BES(g);
    const float w_prime = BESINV(partners.w2 * partners.w3 * t);
    const int sj = first.j < 0 ? -1 : 1, s3 = second.i < 0 ? -1 : 1;
    // The signs carried by the two indices negate the phases, and m counts shifts of 15 degrees.
    // With phases 100 and 60, both signs positive and m = 12, psi is -340, which the next step
    // brings to 20.
    int psi =
        -(sj * phases[static_cast<std::size_t>(j - 1)] + s3 * phases[static_cast<std::size_t>(r3 - 1)] + 15 * second.m);
    psi = ((psi + 36000) % 360 + 360) % 360;
    const float sp = sin_degrees(psi), cp = cos_degrees(psi);
    sums.a += w_prime * sp;
    sums.b += w_prime * cp;
    sums.ag += g * sp;
    sums.bg += g * cp;
    sums.expected += t * g;
    // The formula divides by g, so a relation with G = 0 is left out of the variance.
    if (g > 0.0f) sums.variance += (2.0f - 2.0f * t / g - 2.0f * t * t) * g * g;
    ++sums.relations;
  }
  // The loop closes a group only when another follows, so the last one is closed here.
  if (current != 0) close_group(current);

  if (result.phased > 0) result.mean_error = static_cast<float>(error_total / result.phased);
  if (weight_total > 0.0001) result.weighted_mean_error = static_cast<float>(weighted_total / weight_total);
  return result;
}

// Reads the relations from list 24 of the structure file when it is there. Without it the other
// overload gets a null pointer and returns no psi-e reflections.
PsiEResult GPSIE(StructureFile& file, const ReflectionList& list7, const PhaseSet& set, int print_level,
                 std::ostream& out) {
  if (!file.SRLIN(24)) return GPSIE(list7, set.phases, set.weights, nullptr, print_level, out);
  const RelationshipList list24 = SFLXX(file, 24);
  return GPSIE(list7, set.phases, set.weights, &list24, print_level, out);
}

// Adds a cosine and a sine part for each psi-e reflection behind the coefficients already there.
// Undetermined reflections are appended as well, with phase 0.
void append_psi_e(std::vector<PhasedCoefficient>& coefficients, const PsiEResult& psi) {
  for (const PsiEReflection& r : psi.reflections) {
    const float f = r.amplitude();
    coefficients.push_back({r.hkl, f * cos_degrees(r.phase), f * sin_degrees(r.phase)});
  }
}

// The errors are measured against the reference phases of list 7, so they are printed only when
// the caller says that those are known.
void list_psi_e_summary(std::ostream& out, const PsiEResult& psi, bool known_phases) {
  if (psi.added() == 0) {
    out << "\n\n\n\n";
    return;
  }
  const std::string indent(19, ' ');
  out << '\n';
  if (known_phases)
    out << indent << listing_line("                  mean phase error  %9.2f\n", static_cast<double>(psi.mean_error))
        << indent
        << listing_line("         weighted mean phase error  %9.2f\n", static_cast<double>(psi.weighted_mean_error));
  out << indent << listing_line(" number of added psi-e reflections  %6d\n", psi.added()) << '\n';
}

}  // namespace wkob92
