// How many decimals a tabulated value gets from its standard uncertainty, the s.u. in parentheses and
// the label cells of the table rows, and the small numeric helpers the geometry shares.
#pragma once

#include <string>

#include "xtalmath/api.hpp"

namespace orvex::geom {

// Arc cosine in radians: |x| above 1 is clamped to +-1 (written back), |x| below 1e-35 gives pi/2.
double GEOM_ACOS(double& x);
// x + 0.5 for x >= 0, x - 0.5 otherwise; callers truncate it (rounding halves away from zero).
double GEOM_NINT(double x);
// y = A x, A column by column.
void GEOM_MV(const xtalmath::Mat3& a, const xtalmath::Vec3& x, xtalmath::Vec3& y);
double FNORM(double x, double y, double z);

// The precision rule of a table bond length: `su_number` in units of the last decimal (-1 without
// s.u.), `decimals` 3 or 2, and the row format.
struct BondPrecision {
  int su_number = -1;
  int decimals = 3;
  std::string format;
};
BondPrecision GEOM_PRECIS(double su, int sigma_bond_limit);

// The precision rule of the atom tables. kind 0 coordinates, 1 Uij, 2 Ueq; `format` is updated as the
// rule says (kind 0 its first 33 characters, kind 1 all of it, kind 2 from character 34 on).
enum class PrecisionKind { coordinate = 0, uij = 1, ueq = 2 };
void GEOM_SETPRE(double su, int limit, int& decimals, std::string& format, PrecisionKind kind);

// "(n)" left-justified in a blank field of `width` characters (n formatted I5 first); blank for n < 0;
// asterisks when "(n)" is wider than the field.
std::string GEOM_TABLE(int su_number, int width);
// The label's non-blank characters left-justified in `width` characters, with a dash after it when
// asked (at len + r mod 2 + r/2, 1-based, r = width - len; none when r is 0).
std::string GEOM_CTABLE(const std::string& label, bool dash, int width);

}  // namespace orvex::geom
