// Decoding of numeric input fields as Fortran reads them, shared by formatted and list-directed input.
#pragma once

#include <string_view>

namespace fortio::detail {

enum class Decoded { ok, bad, out_of_range };

// An integer field: optional sign and digits, blanks ignored (or zeros with blank_zero),
// all blank is 0.
Decoded decode_int(std::string_view field, bool blank_zero, long long& value);

// A real field: optional sign, digits with at most one point, optional exponent (E, D or Q with
// an optional sign, or a sign alone: 1.5+2); Inf, Infinity and NaN. Without a point the last d
// digits are decimals (d <= 0: none); without an exponent the value is divided by 10^k.
// All blank is 0; a mantissa without digits is an error.
Decoded decode_real(std::string_view field, int d, int k, bool blank_zero, double& value);
Decoded decode_real(std::string_view field, int d, int k, bool blank_zero, float& value);

}  // namespace fortio::detail
