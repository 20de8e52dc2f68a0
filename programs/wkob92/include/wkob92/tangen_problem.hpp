// What the tangent stage of %phase works on: the phasing set (the strongest reflections, numbered from 1
// in decreasing E), their relationships solved around every member, the weak reflections of the psi-zero
// test and the relationship lists the figures of merit read. The converge-diverge stage fills it; the
// trials only read it, so any number of them may share one instance.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "wkob92/numerics.hpp"

namespace wkob92 {

// Whole-degree cosine and sine, the angles the phases and shift codes produce.
struct DegreeTable {
  std::array<float, 360> cos{};
  std::array<float, 360> sin{};
  static const DegreeTable& get();
};
// A sum of unit vectors at whole-degree angles, weighted: the resultant of phase estimates.
struct Resultant {
  double c = 0.0, s = 0.0;
  void add(int angle, double f) {
    const DegreeTable& t = DegreeTable::get();
    c += f * t.cos[static_cast<std::size_t>(angle)];
    s += f * t.sin[static_cast<std::size_t>(angle)];
  }
  double norm2() const { return c * c + s * s; }
  double norm() const { return std::sqrt(norm2()); }
  // Long enough to give a phase: a resultant near zero has none.
  bool usable() const { return std::max(std::fabs(c), std::fabs(s)) >= 1e-11; }
  // Keeps only the component along angle p (degrees): a centric phase can only lie on that line.
  void project(int p) {
    const DegreeTable& t = DegreeTable::get();
    const double u = t.cos[static_cast<std::size_t>(p)], v = t.sin[static_cast<std::size_t>(p)];
    const double along = c * u + s * v;
    c = along * u;
    s = along * v;
  }
};

// An angle in whole degrees reduced to 0..359.
inline int reduce_degrees(int a) {
  a %= 360;
  return a < 0 ? a + 360 : a;
}

// A phase relationship: sum over the terms of sign(t) phase(|t|) + 15 shift is expected near 0 (near 180
// when g is negative). Terms are signed reflection numbers (the sign picks the Friedel mate), 0 where a
// relationship has fewer than four. One-phase seminvariants have one term, two-phase ones two, triplets
// three, quartets four.
struct PhaseRelation {
  std::array<int, 4> terms{};
  float g = 0.0f;
  int shift = 0;
  int term_count() const {
    int n = 0;
    for (int t : terms) n += t != 0;
    return n;
  }
};

// A relationship rewritten around one of its members h: phase(h) is expected near
// sum of sign(o) phase(|o|) over the other terms + 15 shift.
struct SolvedRelation {
  std::array<std::int16_t, 3> others{};
  std::int8_t count = 0;  // other terms in use
  std::int8_t shift = 0;  // 0..23
  float g = 0.0f;
};
SolvedRelation solve_around(const PhaseRelation& r, int h);

// For every reflection of a set numbered 1..n, the relationships it takes part in, solved around it; one
// contiguous array, reflection h owning entries [start[h - 1], start[h]).
struct SolvedIndex {
  std::vector<std::uint32_t> start;  // n + 1 entries
  std::vector<SolvedRelation> entries;
  int reflections() const { return start.empty() ? 0 : static_cast<int>(start.size()) - 1; }
  std::size_t begin(int h) const { return start[static_cast<std::size_t>(h - 1)]; }
  std::size_t end(int h) const { return start[static_cast<std::size_t>(h)]; }
  bool empty(int h) const { return begin(h) == end(h); }
};
// Terms numbered above n (the field of a two-phase seminvariant that names no reflection) are dropped.
SolvedIndex build_solved_index(int n, const std::vector<PhaseRelation>& relations);

struct TangentReflection {
  Hkl hkl;
  float e = 0.0f;
  int restriction = 1;    // 1 free; otherwise (c - 1) mod 12 times 15 degrees or that plus 180
  int start_code = -100;  // -2 or less: outside; -1: a phase to generate; >= 0: phase 1000 + reliability
  float z = 0.0f;         // starting value: 0 none, < 0 a symbol, > 0 a phase in degrees
  float weight = 0.0f;
  int reference = 0;  // the known phase, 0 when none
  bool restricted() const { return restriction != 1; }
  int restriction_angle() const { return ((std::abs(restriction) - 1) % 12) * 15; }
};

// A weak reflection of the psi-zero test with the pairs of strong reflections that complete its
// triplets: phase(weak) + sign(a) phase(|a|) + sign(b) phase(|b|) + 15 shift near 0.
struct PsiZeroPair {
  int a = 0, b = 0, shift = 0;
};
struct WeakReflection {
  float e = 0.0f;
  int restriction = 1;
  std::vector<PsiZeroPair> pairs;
};

struct TangentSettings {
  bool random_mode = false;
  int max_trials = 100;    // random mode
  int random_phases = 0;   // random mode: phases drawn per trial
  int sets_to_store = 10;  // 300: one per trial
  float cfom_limit = 0.95f;
  int onep = 3;
  float twop = 0.0f;
  bool psi_zero = true;
  bool test = false;  // the fixed seed 67543
  std::int32_t seed = 67543;
  int detailed_trial = -1;
  std::vector<int> listed_trials;  // trials whose refined phases are listed
  bool print_all = false;
  bool keep_reference_sets = false;  // "las"
  int print_level = 0;
  std::array<int, 4> enantiomorph{};  // a(1..4)
  std::array<float, 12> symbol_weights{5.5f, 4.7f, 3.2f, 2.6f, 2.4f, 2.2f, 2.1f, 2.0f, 1.9f, 1.8f, 1.7f, 1.7f};
  int threads = 0;  // 0: every core
  // Told after each trial is scored, in trial order: its number, the trials announced, its CFOM and the
  // largest CFOM so far (the status window's progress line).
  std::function<void(int trial, int trials, float cfom, float cfom_max)> progress;
};

struct PhasingProblem {
  std::vector<TangentReflection> reflections;  // numbered from 1
  std::vector<int> order;                      // processing order, reflection numbers (negative: skipped)
  std::vector<PhaseRelation> relations;        // triplets, quartets, two-phase seminvariants of the tangent
  std::vector<WeakReflection> weak;            // psi-zero
  // The lists the figures of merit read.
  std::vector<PhaseRelation> one_phase;              // list 26
  std::vector<PhaseRelation> two_phase;              // list 27
  std::vector<PhaseRelation> negative_quartets;      // list 20
  std::vector<PhaseRelation> negative_triplets;      // list 10
  std::vector<PhaseRelation> enantiomorph_triplets;  // list 11
  std::vector<PhaseRelation> enantiomorph_quartets;  // list 21
  bool centrosymmetric = false;
  bool known_phases = false;
  float kappa = 0.0f;          // sigma3 / sigma2^(3/2) of list 7
  int origin_reflections = 0;  // origin-fixing reflections the group needs
  int size() const { return static_cast<int>(reflections.size()); }
  const TangentReflection& at(int n) const { return reflections[static_cast<std::size_t>(n - 1)]; }
  // The kappa factor of a triplet: x for a centrosymmetric group, 2x otherwise.
  float kappa_prime() const { return centrosymmetric ? kappa : 2.0f * kappa; }
};

}  // namespace wkob92

namespace wkob92 {

struct ReflectionList;
struct RelationshipList;

// The reflections and relationships of the tangent stage read straight from the normalised list 7, the
// sigma2 triplets of list 8 and (when given) the psi-zero triplets of list 9: the first n reflections of
// list 7 (those the triplets number 1..n) with their E, restriction codes and known phases, the triplets
// among them, and the weak reflections of the psi-zero triplets. The starting set is left empty.
PhasingProblem problem_from_lists(const ReflectionList& list7, const RelationshipList& triplets,
                                  const RelationshipList* psi_zero, int n, bool centrosymmetric);

// The weak reflections of the psi-zero triplets of list 9 whose two strong reflections are in the
// phasing set (NEWPSI1); the invariants numbered the weak ones after their strong entries, from the
// weak end of list 7.
void add_psi_zero(PhasingProblem& problem, const ReflectionList& list7, int strong_entries,
                  const RelationshipList& psi_zero);

}  // namespace wkob92
