// The multisolution tangent stage of %phase: many starting sets, from magic integers with the two-valued
// symbols or from random numbers, each refined by the weighted tangent formula, scored, and kept or
// rejected; the ranked sets end up in list 16. Trials are independent and run on every core; the
// outcome is that of a one-thread run, trial for trial.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "wkob92/phaseset.hpp"
#include "wkob92/tangen_problem.hpp"

namespace wkob92 {

// The Fibonacci numbers 1, 1, 2, 3, 5 ... into f[0..n-1]; returns F(n) (1 for n of 2 or less).
int IU(int n, std::array<int, 15>& f);
// The gamma function of n / 2.
double GAMFU(int n);
// The multiplicative generator: returns the next seed and the number in [0, 1) it stands for.
std::int32_t RANDU(std::int32_t seed, double& r);
// The seed after draws further draws from seed, without drawing them.
std::int32_t RANDU_ahead(std::int32_t seed, std::uint64_t draws);

// The magic integers of n symbols, their sampling interval and the number of intervals.
struct MagicIntegers {
  std::vector<int> m;
  double dx = 90.0;
  int intervals = 4;
};
MagicIntegers MAGIC(int n);

struct TangentOutcome {
  int status = 0;
  int trials = 0;  // trials refined
  int rows = 0;    // rows of the final table
  int equivalent = 0;
  int zero_rejected = 0;
  bool stopped_early = false;
  std::vector<int> slot_by_rank;
  std::vector<float> cfom_by_rank;
  std::vector<FomRow> rows_by_rank;
};

// Runs the tangent stage and writes list 16 (TANGEN). The seed of the settings is advanced as the
// trials draw from it; the caller keeps it in list 7.
TangentOutcome TANGEN(std::ostream& out, StructureFile& file, const PhasingProblem& problem, TangentSettings& settings,
                      const CheckReflections& check);

}  // namespace wkob92
