// The solver's Patterson run as a whole: the superposition maps, the heavy atoms placed from their origin
// shifts and the light atoms grown from the phases those give (SX2J), on the reflection file of a fixed
// instruction file (alert with its nitrogen atom made iodine, in P-1, PATT). An input that holds a line
// "END" before its reflections gives its own instructions instead (everything before that line).
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "solver_run.hpp"

namespace {

const std::string HEAD =
    "TITL fuzz in P-1\n"
    "CELL 0.71073 9.7438 9.9224 10.984 64.0859 78.3544 63.5035\n"
    "ZERR 2 0.0015 0.0016 0.0019 0.0055 0.0065 0.0062\n"
    "LATT 1\n"
    "SFAC C H I\n"
    "UNIT 44 46 2\n"
    "PATT\n"
    "HKLF 4\n"
    "END\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::write_solver_input(orvex_fuzz::text_of(data, size), HEAD);
  static orvex_fuzz::SolverRun run;
  run.run(true, true);
  return 0;
}
