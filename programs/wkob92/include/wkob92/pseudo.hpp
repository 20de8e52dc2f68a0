// Pseudo-translational symmetry: when much of the scattering matter repeats under a translation that is
// not a lattice translation, one class of reflections (h + k = 2n, say) is systematically strong and the
// rest weak. The analysis compares the classes of a fixed table (and a class searched from the strong
// reflections themselves), estimates the fraction of the scattering power in the repeated part, and, when
// asked to, renormalises E² against that model so that the later steps see ordinary statistics.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "wkob92/structure_file.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// a h + b k + c l = 0 modulo n. An unused condition holds (1, 1, 1, 1), which every reflection meets;
// n = 0 marks an empty search slot.
struct PseudoCondition {
  int a = 1, b = 1, c = 1, n = 1;
  friend bool operator==(const PseudoCondition&, const PseudoCondition&) = default;
};

struct PseudoClass {
  int count = 0;  // conditions in use, 1 to 3 (0 for an unfilled extra slot)
  std::array<PseudoCondition, 3> conditions{};
  std::array<int, 12> integers() const;
  static PseudoClass from_integers(const std::array<int, 12>& v, int count);
};

inline constexpr int pseudo_table_classes = 72;  // fixed classes 1 to 72; 73 is the extra slot
inline constexpr int pseudo_extra_class = 73;

// Class 1 (every reflection) to 72.
const PseudoClass& pseudo_class(int number);
// The representative of each class 1 to 73 in a crystal family (1 triclinic ... 6 cubic).
int pseudo_representative(int family, int number);

// What the "pseu" directive asked for.
struct PseudoRequest {
  int mode = -1;  // -1 none, 0 automatic search, 2 to 72 one class of the table, 74 conditions given
  std::array<int, 12> table{};
  int count = 0;  // given conditions whose modulus is not 0
};

// One reflection as the analysis reads it.
struct PseudoReflection {
  std::array<int, 3> hkl{};
  float s2 = 0.0f;
  int weight = 1;
  float e2 = 0.0f;
};

// The condition text of a class as the listings write it, right-aligned in 36 characters.
std::string pseudo_condition_text(const PseudoClass& cls);

// Congruence conditions that the strong reflections obey, searched from the periods of their indices and
// of the index differences of their pairs; up to three, empty slots with n = 0. lattice: 1 P, 2 A, 3 B,
// 4 C, 5 I, 6 F, 7 R (centring conditions are never offered).
std::array<PseudoCondition, 3> search_pseudo_conditions(std::ostream& listing,
                                                        const std::vector<PseudoReflection>& refl, int lattice,
                                                        float e_min, double parameter = 0.5);

// Number of operators under which h R satisfies every condition of the class.
int pseudo_g(const std::array<int, 3>& hkl, const std::vector<SymOp>& operators, const PseudoClass& cls);

struct PseudoOutcome {
  int conditions = 0;  // of the accepted class; 0 when nothing was accepted
  double slope = 0.0, intercept = 0.0;
  int selected = 0;                 // class listed first (0 when none), accepted or not
  double scattering_power = 0.0;    // its mean fraction of the scattering power in the repeated part
  std::vector<float> renormalised;  // E² after renormalisation, by reflection; empty unless accepted
};

struct PseudoSetting {
  const SymmetryData* symmetry = nullptr;
  std::string title;  // the 80-character structure title of the banner
  int wilson_points = 1;
  float s2max = 0.0f;
  float e_min = 1.2f;
};

// The analysis of one normalisation; updates the request's mode and conditions as the listing says.
PseudoOutcome pseudo_translation(std::ostream& listing, const PseudoSetting& setting,
                                 const std::vector<PseudoReflection>& refl, PseudoRequest& request);

// List 19: the slope and intercept of the accepted class's fit and its twelve integers.
struct PseudoList {
  std::array<int, 12> table{};
  Word slope = 0, intercept = 0;
};
void FRM19(StructureFile& file, const PseudoList& list);
// Leaves the argument as it was when no list 19 is stored.
void SFL19(StructureFile& file, PseudoList& list);

}  // namespace wkob92
