// The solver's instruction reader: shelxs.ins through the first phase of a run.
#include <cstdint>

#include "fuzz_support.hpp"
#include "solver_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A project of its own for each input: the result backups of earlier runs (shelx001.res ...) would
  // otherwise pile up and every run look through them for a free name.
  orvex_fuzz::clear_scratch();
  orvex_fuzz::write_input("shelxs.ins", data, size);
  // One state for every input, as the program keeps one: each run clears it first.
  static orvex_fuzz::SolverRun run;
  run.run(false);
  return 0;
}
