// A value about to be written with d decimals, as the reader should see it.
#pragma once

#include <cmath>

namespace fortio {

// A value that rounds to zero in d decimals is written as the zero it is: the rounding residue of a cosine of a
// right angle (-6e-17) would otherwise come out of F(w, d) as "-0.0000", a sign that means nothing.
inline double signless_zero(double v, int decimals) { return std::fabs(v) * std::pow(10.0, decimals) < 0.5 ? 0.0 : v; }

}  // namespace fortio
