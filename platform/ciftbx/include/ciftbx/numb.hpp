// ciftbx numbers: CIF numeric values with their standard uncertainties, read and written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ciftbx {

struct Numb {
  double value = 0.0;
  double su = 0.0;  // 0 when the text gives none
};

// Reads a CIF number: "1.2345(6)" is 1.2345 with s.u. 0.0006, "123(4)" is 123 with 4, "-.5" is -0.5 with 0.
// The s.u. counts in units of the last digit of the mantissa and is scaled by the exponent, whether it
// stands after the exponent as CIF writes it ("1.5e-3(2)") or before it ("1.5(2)e-3"): both give 0.0002.
// nullopt for anything that is not a number: the nulls "?" and ".", words, "inf", "nan", a bad s.u.
std::optional<Numb> parse_numb(std::string_view text);

struct NumbStyle {
  bool leading_zero = false;      // "0.5" rather than ".5"
  bool single_precision = false;  // a value without s.u. in the shortest text of its float, else of 15 digits
  int su_limit = 19;              // an s.u. whose first two digits are up to this keeps two digits, else one
};

// Writes a value with its s.u. in CIF notation: the s.u. is rounded to one or two significant digits by
// the su_limit rule and sets the last decimal of the value, as 0.01234 with 0.00012 gives "0.01234(12)"
// and 10.23456 with 0.0025 gives "10.235(3)". Without an s.u. (0 or negative) the value alone, as short
// as it reads back exactly. NaN and infinities give "?", which CIF reads as unknown.
std::string format_numb(double value, double su, const NumbStyle& style = {});

// x in units of 10^pos, rounded half away from zero as the decimal text that gave x rounds: a double is
// the binary number nearest to its text (0.0055 is 0.00549999...), and rounding it as it stands would take
// a half below. nullopt for a number beyond 9e15 units or not finite. Every s.u. and value written
// "1.234(5)" is rounded by it.
std::optional<long long> decimal_units(double x, int pos);
// x with `decimals` decimals, rounded as decimal_units() rounds ("102.983" for 102.9825, which printf's
// %.3f writes 102.982); beyond its reach as printf's %.*f writes it.
std::string fixed_decimal(double x, int decimals);

}  // namespace ciftbx
