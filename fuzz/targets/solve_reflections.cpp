// The solver's reflection reader and merging: the input is the reflection file of a fixed instruction
// file in P2(1)/c, read, merged and normalised. An input that holds a line "END" before its
// reflections gives its own instructions instead (everything before that line).
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "solver_run.hpp"

namespace {

const std::string HEAD =
    "TITL fuzz in P2(1)/c\n"
    "CELL 0.71073 10 11 12 90 100 90\n"
    "LATT 1\n"
    "SYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C H O\n"
    "UNIT 40 40 8\n"
    "TREF\n"
    "HKLF 4\n"
    "END\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::write_solver_input(orvex_fuzz::text_of(data, size), HEAD);
  // One state for every input, as the program keeps one: each run clears it first.
  static orvex_fuzz::SolverRun run;
  run.run(true);
  return 0;
}
