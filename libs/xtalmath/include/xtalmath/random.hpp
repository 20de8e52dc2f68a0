// xtalmath random numbers: a uniform generator with a shuffle table, one state per process.
#pragma once

#include "xtalmath/api.hpp"

namespace xtalmath {

// Uniform deviate in (0, 1), never 1, in single precision: the minimal standard generator
// (multiplier 16807, modulus 2^31 - 1; Park and Miller, CACM 31 (1988) 1192) with a 32-entry
// shuffle table (Bays and Durham). A negative or zero iseed, or the first call of the process,
// starts the sequence (every iseed >= 0 starts it as 1, -k as k modulo 2^31 - 1, or as 1 where
// that is 0); so does 2^31 - 1, a seed the generator cannot leave. Passing the returned iseed
// back continues the sequence. The table lives in the library for the whole process and is shared by all
// callers: not thread-safe, by design, as the suite draws its numbers from one thread.
XTALMATH_API float RAN(int& iseed);

}  // namespace xtalmath
