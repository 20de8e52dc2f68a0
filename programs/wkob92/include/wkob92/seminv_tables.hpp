// The reflection tables of the seminvariant estimation: a direct-address table of |E| over the index
// box of list 7 (every symmetry equivalent stored, h and -h sharing an address), with the marks that
// keep a reflection from contributing twice to one estimate; the equivalents, signed E and phase
// word of the searched reflections; and the recognition of first-rank seminvariants.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "wkob92/lists.hpp"
#include "wkob92/seminv_algebra.hpp"

namespace wkob92 {

inline constexpr int SEARCHED_LIMIT = 350;  // reflections whose equivalents are kept
inline constexpr int MARK_LIMIT = 1000;     // marks within one estimate
inline constexpr int MATRICES_LIMIT = 5;    // operators kept per first-rank seminvariant

class ReflectionLookup {
 public:
  // The table takes as many words as the box of largest |h|, |k|, |l| needs; nullopt for a box that is
  // no reflection list's (an index below 0 or above 63).
  static std::optional<ReflectionLookup> for_box(const std::array<int, 3>& largest);

  // The address of an index triple: -1 outside the box and for (0, 0, 0); h and -h share one.
  int INDR(const Indices& h) const;
  // The address of h R (h a row vector); hr receives the indices.
  int EQUIV(const Indices& h, const IntMatrix& r, Indices& hr) const;

  struct Sum {
    float e = 0.0f;
    float w = 0.0f;  // E^2 - 1
    int address = -1;
  };
  // The reflection a + b: outside the box E = W = 0; absent or marked entries read as their size.
  Sum KSYM(const Indices& a, const Indices& b) const;

  // Every equivalent of every reflection (E the sort key of list 7) under the given operators.
  void FILLR(const std::vector<Reflection>& reflections, const std::vector<IntMatrix>& operators);

  // One estimate: start clears the marked list; MARK marks k and its equivalents that are present and
  // unmarked (false, and no mark made, once MARK_LIMIT marks are taken); finish removes the marks.
  void start_estimate();
  bool MARK(const Indices& k, const std::vector<IntMatrix>& operators);
  void finish_estimate();

  int entry(int address) const { return table_[static_cast<std::size_t>(address)]; }
  int largest_address() const { return amax_; }
  std::size_t marks() const { return marked_.size(); }
  bool overflowed() const { return overflow_; }

 private:
  std::array<int, 3> box_{};
  int a1_ = 0, a2_ = 0, amax_ = 0;
  std::vector<int> table_;  // 1..amax_, entry 0 unused
  std::vector<int> marked_;
  bool overflow_ = false;
};

// One of the searched reflections: its equivalents (a repeat of an earlier operator's stored with
// 1000 added to each index), signed E and phase word.
struct SearchedReflection {
  std::vector<Indices> equivalents;  // one per operator
  int signed_e = 0;                  // 1000 E, negative for a restricted-phase-free acentric reflection
  float phase_word = 0.0f;           // 1000 restriction code + phase in degrees
};
SearchedReflection FILL(const Indices& h, float e, int code, int phase, const std::vector<IntMatrix>& operators,
                        bool centric);

struct FirstRankSeminvariant {
  int serial_word = 0;    // 10 serial + number of operators
  int operator_code = 0;  // sum of K_m 64^(m-1)
  Indices hkl{};
  int e = 0;           // 1000 E
  int phase_word = 0;  // 1000 restriction code + phase
};

// Recognises reflection `serial` (1-based in list 7). nullopt when it is not a first-rank
// seminvariant; a search of a class that finds more operators than are kept adds its line to
// listing. Above print level 2 every operator that solves the congruence of one of the first 350
// reflections is traced there with the particular solution and the homogeneous part; recorded is the
// number of first-rank seminvariants recorded before this one.
std::optional<FirstRankSeminvariant> FILLIS(const SymmetryData& symmetry, const SeminvariantAlgebra& algebra,
                                            const Indices& h, int serial, float e, int code, int phase,
                                            std::string* listing = nullptr, int print_level = 0, int recorded = 0);

}  // namespace wkob92
