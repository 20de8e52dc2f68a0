// The seminvariants command: the phases of one-phase structure seminvariants (single reflections that
// the space group ties to the E values of the reflections solving their first-rank congruence) and the
// phase sums of two-phase seminvariants (pairs of strong reflections joined to a first-rank seminvariant
// by a sigma2 relation) are estimated from the E values and stored as lists 26 and 27 for the phasing.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "wkob92/lists.hpp"
#include "wkob92/seminv_algebra.hpp"
#include "wkob92/seminv_tables.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

class Run;

struct SeminvariantSettings {
  int print_level = 0;
  bool one_phase = true;
  bool two_phase = true;
  bool both = false;   // both representation formulae listed
  int formula = 2;     // 1: the first representation formula alone
  bool list = false;   // list the searched reflections
  int nrs1 = 0;        // reflections searched; 0: the normalisation's count of strong ones
  float emin1 = 0.0f;  // E limit of the search
  int nfree = 0;       // free vectors of the second formula
  float efree = 0.0f;  // E limit of the free vectors
  int nrs2 = 0;
  float glim = 0.8f;  // alpha limit counted in list 27's header
  float epli = 2.0f;
  std::array<int, 2> trace{};  // the pair of serials whose two-phase estimate is traced
};

// Reads the command's directive lines; nullopt after an error (its line, if any, in listing).
std::optional<SeminvariantSettings> DIRSEM(const std::vector<std::string>& lines, std::ostream& listing);

// The list-26 word of a one-phase estimate (key +serial for a restricted phase, -serial for a general one)
// and its decoding.
std::int32_t JPACK1(int key, float alpha, int phase);
struct OnePhaseWord {
  int key = 0;
  float alpha = 0.0f;
  int phase = 0;  // degrees, a multiple of 15
};
OnePhaseWord UNPK1(std::int32_t word);

// Word 1 and 2 of a list-27 record and their decoding.
std::array<std::int32_t, 2> JPACK2(int a, int b, float alpha, int phase);
struct TwoPhaseWord {
  int a = 0, b = 0;  // signed serials: the estimate is of sign(a) phi(|a|) + sign(b) phi(|b|)
  float alpha = 0.0f;
  int phase = 0;  // degrees, a multiple of 15
};
TwoPhaseWord UNPK2(std::int32_t word1, std::int32_t word2);

// Everything one run of the command works with.
struct SeminvariantJob {
  SeminvariantSettings settings;
  SymmetryData symmetry;
  SeminvariantAlgebra algebra;
  int nsym = 0;  // stored operators
  bool centric = false;
  std::vector<IntMatrix> rotations;   // NOPX: the stored operators, then their negatives
  std::vector<Indices> translations;  // in 24ths
  std::vector<int> product;           // NOPX x NOPX, 1-based
  float atoms = 0.0f;                 // N, atoms in the primitive cell
  float root_atoms = 0.0f;
  std::array<int, 3> box{};
  std::optional<ReflectionLookup> lookup;
  std::vector<Reflection> reflections;    // list 7
  std::vector<SearchedReflection> table;  // the first ones of list 7
  std::vector<int> codes;                 // restriction code of each table reflection
  std::vector<int> phases;                // known phase of each table reflection, 360 when unknown
  std::vector<FirstRankSeminvariant> first_rank;
  std::vector<int> candidates;  // serials of the one-phase candidates
  bool known_phases = false;

  float table_e(int serial) const {
    return static_cast<float>(std::abs(table[static_cast<std::size_t>(serial - 1)].signed_e)) / 1000.0f;
  }
  const Indices& equivalent(int serial, int op) const {
    return table[static_cast<std::size_t>(serial - 1)].equivalents[static_cast<std::size_t>(op - 1)];
  }
};

// The restricted-phase angle of a restriction code, in radians (0 for a general phase).
float restricted_angle(int code);

// One-phase estimates of the candidates.
struct OnePhaseEstimate {
  int serial = 0;
  Indices h{};
  float e = 0.0f;
  float alpha = 0.0f;  // scaled; the records are in decreasing alpha
  int phase = 0;       // degrees
  bool general = false;
  bool wrong = false;  // differs from the known phase by more than 90 degrees
};
struct OnePhaseResult {
  int calculated = 0;
  std::vector<OnePhaseEstimate> stored;
  std::vector<std::int32_t> words;  // list 26
  int strong = 0;                   // alpha >= 0.8
};
OnePhaseResult SS1(SeminvariantJob& job, std::ostream& listing);

struct TwoPhaseEstimate {
  int a = 0, b = 0;    // signed serials, as in the list-27 words
  float alpha = 0.0f;  // negative for a pair with a general phase
  int phase = 0;       // estimated sum, 1..360
  int known = 360;     // the sum from known phases, 1..360
};
struct TwoPhaseResult {
  int calculated = 0;
  float sum = 0.0f;
  std::vector<TwoPhaseEstimate> stored;  // in decreasing |alpha|
  int strong = 0;                        // alpha >= GLIM
};
// The sigma2 relations h = k1 + k2 of the first-rank seminvariants h with k1, k2 equivalents of two
// searched reflections; the relations of first-rank entry n are relations[first[n]..first[n + 1]).
struct Sigma2Relation {
  std::int32_t w1 = 0, w2 = 0, w3 = 0;  // packed as the relation lists pack them
};
struct Sigma2Relations {
  std::vector<Sigma2Relation> relations;
  std::vector<std::size_t> first;  // one more than the first-rank entries
};
inline constexpr std::size_t SIGMA2_LIMIT = 8000;
Sigma2Relations SIGMA2(const SeminvariantJob& job, std::ostream& listing);

// The estimates of the pairs; one_phase holds the one-phase estimates of this run or of an earlier one.
TwoPhaseResult SS2(SeminvariantJob& job, const Sigma2Relations& relations, const std::vector<OnePhaseWord>& one_phase,
                   std::ostream& listing);

// The command as the job loop calls it.
void SEMINV(Run& run, int& status);

}  // namespace wkob92
