// Resolution statistics of the solver's unique data: counts in d shells, the possible unique
// reflections up to the data's resolution, Wilson-plot sums and the EGEN list of possible
// reflections.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "orvex/solve/reflections.hpp"

namespace orvex::solve {

// d limits of the resolution shells in Å: shell 1 holds d >= 5.0, shell j (2-13) holds
// T(j-1) > d >= Tj, shell 14 holds d < 0.8.
inline constexpr std::array<double, 13> RESOLUTION_LIMITS = {5.0, 3.5, 2.5, 2.0, 1.7, 1.5, 1.4,
                                                             1.3, 1.2, 1.1, 1.0, 0.9, 0.8};

// Counters gathered while the unique reflections are produced.
struct ResolutionShells {
  std::array<long, 14> measured{};  // per d shell 1-14
  std::array<long, 14> unobserved{};
  std::array<long, 15> wilson_count{};  // per s² shell of width 0.03 (s = sinθ/λ), 0-14
  std::array<double, 15> wilson_sum{};  // sum of mean intensity / ε

  // d shell (1-14) of a reflection with this sin²θ.
  static int d_shell(double sin2, double wavelength) noexcept;
  void add(double mean, int epsilon, double sin2, double wavelength, bool unobserved_) noexcept;
};

struct ResolutionSettings {
  double wavelength = 0;
  std::array<double, 3> cell{};          // a, b, c
  double max_sin2 = 0;                   // q: the largest sin²θ of the data, at most 1
  double egen_dmin = 15, egen_dmax = 0;  // EGEN is active when dmin < dmax
  double esel_emin = 1.2;
  bool egen_active() const noexcept { return egen_dmin < egen_dmax; }
};

struct ResolutionResult {
  int shells = 1;                           // n: columns printed
  std::array<long, 15> theory{};            // per d shell 1 .. n + 1 (n + 1 unprinted)
  std::array<double, 5> wilson{};           // shells used, Σx, Σx², Σy, Σxy
  std::array<double, 11> egen_histogram{};  // node weights of the possible reflections
  // EGEN_INDEX_LIST: pairs (packed index + 0.5, sin²θ) in the order of the enumeration, without
  // the end mark; empty when EGEN is not active.
  std::vector<float> egen_pairs;
};

// Enumerates the possible unique reflections, writes the table "NUMBER OF UNIQUE DATA AS A
// FUNCTION OF RESOLUTION" to the listing and returns the Wilson sums and the EGEN data.
// `poll` (may be empty) is called after every layer of l.
ResolutionResult resolution_statistics(const ResolutionShells& shells, const ReductionSymmetry& symmetry,
                                       const ResolutionSettings& settings, std::string& listing,
                                       const std::function<void()>& poll = {});

}  // namespace orvex::solve
