// Merging of symmetry-equivalent reflections for the solver: weighted means, R(int), R(sigma),
// inconsistent equivalents, observed/unobserved, and the unique-reflection records of phase 3.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orvex/solve/reflections.hpp"
#include "orvex/solve/resolution.hpp"

namespace orvex::solve {

// UNIQUE_REFLECTION_RECORD: four single-precision words, as phase 3 reads them; the packing of
// the class with sin²θ and of 1/ε with the codes is that of one such word.
struct UniqueReflectionRecord {
  float packed;      // h + 200k + 40000l of the representative
  float amplitude;   // √max(mean, 1e-8), negative when unobserved
  float class_sin2;  // parity class (h odd + 2 k odd + 4 l odd) + sin²θ
  float codes;       // 1/ε + sigma code + centric code
};

struct MergeSettings {
  double wavelength = 0;
  double omit_s_half = 2.0;             // unobserved when this × σ is not below the mean
  double omit_limit = 1.0;              // signed sin²θ limit of the OMIT instruction
  std::span<const float> omit_indices;  // packed indices named by OMIT h k l
  int mode = 0;                         // LIST 3 or 4: merged data into the result file
  char line_end = ' ';
  // The direct-address storage of the merge: the first cell word, the length of SOLVER_DATA and of
  // SOLVER_WORK. They only decide the memory figures reported.
  int first_cell = 33;
  int data_size = 200000;
  int work_size = 1000000;
};

struct MergeStatistics {
  long unique = 0;
  long unobserved = 0;
  long inconsistent = 0;
  double rint_num = 0, rint_den = 0.0001;
  double rsigma_num = 0, rsigma_den = 0.0001;
  int highest_cell = 0;  // last SOLVER_DATA word of the cell table in any cycle
  int work_words = 0;    // largest SOLVER_WORK use of a cycle
  int cycles = 0;

  long observed() const noexcept { return unique - unobserved; }
  double rint() const noexcept { return rint_num / rint_den; }
  double rsigma() const noexcept { return rsigma_num / rsigma_den; }
};

// Merges the screened reflections (representatives, in the order read). Records come out in
// increasing packed index; the resolution counters are updated for each. Text is appended, one
// '\n' after every line: the inconsistent equivalents and the summary to `listing`, the two
// summary lines to `window`, and with LIST 3 or 4 the HKLF line, the data and the closing record
// to `result`. With a runner the work on each reflection is split over its threads: the same merge.
MergeStatistics merge_equivalents(std::span<const ScreenedReflection> spool, const ReadingCounts& box, long violations,
                                  const ReductionSymmetry& symmetry, const MergeSettings& settings,
                                  ResolutionShells& shells, std::vector<UniqueReflectionRecord>& records,
                                  std::string& listing, std::string& window, std::string& result,
                                  const PartRunner& runner = {}, int threads = 1);

}  // namespace orvex::solve
