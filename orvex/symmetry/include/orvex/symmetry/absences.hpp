// The systematic-absence statistics: one pass over the reflections counting, for each of the reflection
// conditions, the reflections that break it and how strong they are; the condition table; and the
// reduction of the counts to one flag a condition.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/reflection_list.hpp"

namespace orvex {

// Storage indices run from 1 to 50; 1 to 38 are used.
inline constexpr int absence_condition_slots = 50;

// One condition of ABSENCE_CONDITION_TABLE, by storage index.
struct AbsenceCondition {
  int listed = 0;                 // number in the No. column, 0 when never listed
  int all_zone = 0;               // the zone whose count fills the All field, 0 for a blank field
  std::string_view label_holds;   // 24 characters
  std::string_view tail_holds;    // 9 characters
  std::string_view label_broken;  // 24 characters (27 for condition 17)
  std::string_view tail_broken;   // 9 characters
};
// Index 0 and 39 to 50 are empty.
extern const std::array<AbsenceCondition, absence_condition_slots + 1> ABSENCE_CONDITION_TABLE;

inline constexpr std::array<std::string_view, 10> absence_zone_names = {"",    "h00", "0k0",  "00l",    "0kl",
                                                                        "h0l", "hk0", "000l", "hh-2hl", "h-h0l"};

// ABSENCE_COUNTS, per run.
struct AbsenceCounts {
  std::array<std::int32_t, 10> zone{};  // reflections met in zones 1..9
  std::array<std::int32_t, absence_condition_slots + 1> odd{}, cut1{}, cut2{}, cut3{};
  std::array<float, absence_condition_slots + 1> sum{};  // sum of I/sigma; after the pass their mean
  float mean_isigma = 0;                                 // of the reflections of the pass that the lattice allows
  bool weak = false;                                     // judged by the weak-data rule
  int lattice = 0;  // the centring test's column (0 P ... 7 R(rev)) whose forbidden reflections were left out
  void clear() { *this = AbsenceCounts{}; }
};
extern AbsenceCounts ABSENCE_COUNTS;

// ABSENCE_FLAGS: entry c is 0 when condition c holds (index 0 unused).
using AbsenceFlags = std::array<std::int32_t, absence_condition_slots + 1>;
extern AbsenceFlags ABSENCE_FLAGS;

// The analysis on hexagonal axes (axes codes 2 and 3) or the standard one (0 and 1).
inline bool hexagonal_analysis(int axes_code) { return axes_code == 2 || axes_code == 3; }

// Counts a reflection against condition `condition` when `value` is no multiple of `modulus` (TEST and TEST1
// of the pass; the name TEST is GoogleTest's). intensity and sigma are those the pass uses (sigma at least
// 1.0, a non-positive I as sigma/8).
void test_condition(int value, int modulus, int condition, AbsenceCounts& counts, const AbsenceOptions& options,
                    float intensity, float sigma);

// The pass over the reflections, then the means. The axial reflections met go, one line each, to
// `axial_lines` when given (the listing only shows them).
void count_absences(const ReflectionSpan& reflections, const AbsenceOptions& options, int axes_code,
                    AbsenceCounts& counts, std::vector<std::string>* axial_lines);

// The rule for weak data (a mean I/sigma below 4 over the reflections that the lattice of the centring test
// allows, in a data set of 200 reflections or more). The strongest reflections of such data seldom reach
// 12 sigma, and the floor of 2.0 on the violators' mean lies above the mean of a class that is all present:
// every condition would hold. A class is then judged against what no intensity at all gives: the reader
// keeps a negative intensity as 0.01, so that noise alone shows a mean I/sigma of 0.40 with a scatter of
// 0.58 per reflection. A condition is broken when the mean of its violators lies at least 0.3 above that
// and four standard errors above it (which a class of a few weak but present reflections does, and a
// few outliers among many absent ones do not). The reflections that the lattice forbids take no part in
// any condition: they would dilute every class they fall in with their noise.
inline constexpr float weak_data_mean = 4.0f;
inline constexpr int weak_data_reflections = 200;
inline constexpr float noise_mean = 0.40f, noise_scatter = 0.58f;

// Whether condition c holds: no violator above cut-off 3, or their mean I/sigma below the cut-off on the
// mean I/sigma(I); on weak data by the rule above.
bool condition_holds(const AbsenceCounts& counts, const AbsenceOptions& options, int c);

// The note under the table when the weak-data rule judged the conditions (none otherwise).
std::vector<std::string> weak_data_note(const AbsenceCounts& counts);

// The warnings for empty zones of the standard analysis.
std::vector<std::string> absence_warnings(const AbsenceCounts& counts, int axes_code);
// The condition table: the header (an empty line and the title) and one line per listed condition.
std::vector<std::string> condition_table(const AbsenceCounts& counts, const AbsenceOptions& options, int axes_code,
                                         int high_symmetry_code);
// One row of the table for a storage index.
std::string condition_row(const AbsenceCounts& counts, const AbsenceOptions& options, int storage);

// ABSENCE_FLAGS from the counts, with the axial conditions implied by a holding zonal or centring
// condition set to 1 in the standard analysis.
void absence_flags(const AbsenceCounts& counts, const AbsenceOptions& options, int axes_code, AbsenceFlags& flags);

// The whole step: the pass, the axial lines (listing only), the warnings and the table (window, then
// listing), and the flags.
void run_absence_statistics(const ReflectionSpan& reflections, const AbsenceOptions& options, int axes_code,
                            int high_symmetry_code, AbsenceCounts& counts, AbsenceFlags& flags,
                            const AssignListing& out);

}  // namespace orvex
