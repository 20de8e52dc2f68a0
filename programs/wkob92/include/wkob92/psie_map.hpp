// The psi-e reflections of the E-map: the reflections just below the strong set in list 7 get a phase
// and a weight from the psi-e triplets of list 24, each of which ties one of them to two strong
// reflections whose phases the phase set fixes. They enter the first map of %fourier like the strong ones.
#pragma once

#include <iosfwd>
#include <span>
#include <vector>

#include "wkob92/fourier.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {

// One psi-e reflection as the E-map takes it.
struct PsiEReflection {
  Hkl hkl;
  float e = 0.0f;       // |E| of list 7
  int restriction = 1;  // 1 general; 2 to 13 restricted to 15 ((code - 1) mod 12) degrees or that plus 180
  int reference = 0;    // the reference phase of list 7 (known for test data)
  int phase = 0;        // whole degrees, 1 to 360; 0 when it got none
  float weight = 0.0f;  // t(alpha)²; 0 when it got no phase
  int relations = 0;    // triplets that named it
  float alpha = 0.0f;   // the modulus the weight comes from
  float amplitude() const { return weight * e; }
};

struct PsiEResult {
  bool read = false;                        // list 24 held relations: the reflections below were appended
  int phased = 0;                           // of them, those that got a phase
  float mean_error = 0.0f;                  // |phase - reference| over the phased reflections
  float weighted_mean_error = 0.0f;         // the same weighted by their weights
  std::vector<PsiEReflection> reflections;  // list-7 records N + 1 to N + P in order
  int added() const { return static_cast<int>(reflections.size()); }
};

// The E-map holds at most this many reflections, strong and psi-e together.
inline constexpr int emap_capacity = 31000;

// The psi-e reflections of list 24 against the phases and weights of the first N = phases.size()
// reflections of list 7. No list 24 (nullptr), or one without records, leaves the result unread and
// empty. Relations that name a strong reflection beyond N, or a psi-e reflection outside the P records
// that follow the strong ones, belong to another selection and are passed over. Listings at print
// level 3 and above.
PsiEResult GPSIE(const ReflectionList& list7, std::span<const int> phases, std::span<const float> weights,
                 const RelationshipList* list24, int print_level, std::ostream& out);

// As above, with list 24 read from the structure file when it holds one.
PsiEResult GPSIE(StructureFile& file, const ReflectionList& list7, const PhaseSet& set, int print_level,
                 std::ostream& out);

// Appends the psi-e reflections to the E-map's coefficients: |E| times the weight at the phase (0 for
// a reflection that got no phase).
void append_psi_e(std::vector<PhasedCoefficient>& coefficients, const PsiEResult& psi);

// The lines of the E-map listing on the psi-e reflections: the phase errors when the data carry
// reference phases, and the number added.
void list_psi_e_summary(std::ostream& out, const PsiEResult& psi, bool known_phases);

}  // namespace wkob92
