// The invariants command: the strong reflections of the normalised list 7 and the weakest ones are
// selected, and the phase relationships among them (sigma2 and psi-zero triplets, their p-10 estimates,
// negative and enantiomorph-sensitive quartets, psi-e triplets) are formed and stored as the
// relationship lists that the phasing and Fourier commands read.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "wkob92/lists.hpp"
#include "wkob92/numerics.hpp"
#include "wkob92/pseudo_reliabilities.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

class Run;

// What the directives of one run ask for; numbers left at 0 take the list-7 header's values.
struct InvariantSettings {
  bool sigma2 = true;
  int p10_mode = 1;
  bool quartets = true;
  bool psi_zero = true;
  bool p3_only = false;
  int max_sigma2 = 8000;
  bool psi_e = true;
  int nrtr = 0;       // strong reflections
  float emin = 1.2f;  // smallest E of a strong reflection
  int nlar = 0;       // strong reflections that enter psi-zero and psi-e triplets
  int nrps = 0;       // weak (or psi-e) reflections
  float emax = 0.4f;  // largest E of a weak reflection
  int numk = 0;       // free vectors of the p-10 estimates; -1 none
  float gmin = 0.6f;  // positive threshold of the p-10 estimates
  float enantiomorph_threshold = 0.2f;
  float negative_threshold = -0.2f;
  float corr = 99999.0f;  // coefficient for w-w-w triplets; above 99000 when not given
  int print_level = 0;
};

// Reads the directive lines of the command into settings. Returns false after " error in directive : ",
// which ends the command; unknown keywords are reported and skipped.
bool DIRINV(const std::vector<std::string>& lines, InvariantSettings& settings, std::ostream& listing);

// One selected reflection: its indices, E in hundredths as the relationships use it, the reference phase
// of list 7 and the restriction code of its phase.
struct SelectedReflection {
  Hkl hkl;
  int e100 = 0;
  int phase = 0;
  int code = 1;       // 1 unrestricted; 2..13 restricted to (code - 1) 15 degrees or that plus 180
  int alpha1000 = 0;  // INT(1000 alpha) of the pseudo-translation class weight; 0 without one
  float e() const { return static_cast<float>(e100) / 100.0f; }
  std::int32_t index_word() const { return ((hkl.h + 64) * 128 + hkl.k + 64) * 128 + hkl.l + 64; }
  std::int32_t e_word() const { return e100 * 512 + phase; }
};

// The reflections and constants one invariants run works with. Entries are numbered from 1 as the
// relationships number them: strong entry n is strong[n - 1]; weak (or psi-e) entry nrtr + i is weak[i - 1].
struct InvariantSelection {
  InvariantSettings settings;
  SymmetryData symmetry;
  int nsym = 1;  // operators without the centre of symmetry
  bool centric = false;
  int npos = 1;              // equivalent positions, inversions included
  int nat = 0;               // equivalent number of atoms in the cell
  float sigma_ratio = 0.0f;  // sigma3 / sigma2^(3/2)
  int known_phases = 0;
  std::array<int, 3> largest{};  // H, K, L of list 7
  int nref = 0, nzro = 0;        // the header's strong and weak counts
  int ntake = 0;                 // strong entries held: max(numk, nrtr)
  int psi_e_count = 0;
  PseudoTriplets pseudo;  // active when list 7 reports an accepted pseudo-translation
  std::vector<SelectedReflection> strong;
  std::vector<SelectedReflection> weak;
  std::vector<Reflection> records;  // list 7 in its order of decreasing E

  int nrtr() const { return settings.nrtr; }
  const SelectedReflection& strong_entry(int n) const { return strong[static_cast<std::size_t>(n - 1)]; }
  const SelectedReflection& weak_entry(int n) const { return weak[static_cast<std::size_t>(n - settings.nrtr - 1)]; }
};

// Loads the symmetry and the normalised list 7 into sel (settings already read); false after an error
// reported in the listing (missing lists, reflections not normalised, index space too large).
bool load_selection(StructureFile& file, InvariantSelection& sel, std::ostream& listing);

// The selection modes: strong and weak reflections, or strong and psi-e reflections.
enum class SelectionMode { weak, psi_e };

// Selects the reflections of list 7 (already in decreasing E) for the mode. Returns false when the mode is
// psi_e and no reflection is left for it (the warning is in the listing); settings carry over between calls.
bool INPT9(InvariantSelection& sel, SelectionMode mode, std::ostream& listing);

// The relationship counts of the closing table: [class][0] calculated, [class][1] stored.
enum RelationshipClass : int {
  positive_triplets = 0,
  negative_triplets,
  enantiomorph_triplets,
  psi_zero_triplets,
  psi_e_triplets,
  negative_quartets,
  enantiomorph_quartets,
  relationship_classes
};
using RelationshipCounts = std::array<std::array<int, 2>, relationship_classes>;
void list_relationship_counts(std::ostream& listing, const RelationshipCounts& counts);

// The reflection lists of print level 1 (the strongest, then the weakest).
void OUTP(std::ostream& listing, const InvariantSelection& sel);

// The command as the job loop calls it.
void INVAR(Run& run, int& status);

}  // namespace wkob92
