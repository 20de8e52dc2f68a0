// Special positions: which symmetry images of a position coincide with it (within 0.6 Å once lattice
// translations are allowed), the site's operators and its multiplicity.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// One element of a site's symmetry group: the group's operation that keeps the site, with its order and
// its number in the group's list.
struct SiteElement {
  int order = 1;            // signed order: -1 the inversion, -2 a mirror, -3, -4, -6 rotoinversions
  int operator_number = 1;  // +k operator k, -k operator k combined with the inversion
  SymOp op;                 // the operation itself, translation in 24ths
};

// What a site allows each parameter, x, y, z, U11, U22, U33, U23, U13, U12 in this order:
// 0 fixed, p (1..9) equal to parameter p, -p minus parameter p, 20 + p twice parameter p,
// 10 + p (U12 only) half of parameter p.
using RestrictionCodes = std::array<int, 9>;
inline constexpr RestrictionCodes all_free{1, 2, 3, 4, 5, 6, 7, 8, 9};

struct Site {
  std::vector<SiteElement> operators;  // identity first
  int multiplicity = 1;                // order of the site-symmetry group, identity included
  float occupancy = 1.0f;              // 1 / multiplicity
  std::array<float, 3> moved{};        // the mean of the position and its coinciding images
  RestrictionCodes codes = all_free;   // free for a general position or below level 2
  bool special() const { return multiplicity > 1; }
};

// The site of a fractional position. The tolerance is the distance (Å) within which an image coincides.
// Level 2 or more also derives the restriction codes of a special position.
Site KSPECB(const CrystalData& crystal, const SymmetryData& symmetry, const std::array<float, 3>& xyz,
            float tolerance = 0.6f, int level = 2);

// The shortest distance (Å) between x1 and the lattice-translated copies of x2 near it, and the
// difference (x2 translated minus x1, fractional) that gives it.
struct Separation {
  float distance = 0.0f;
  std::array<float, 3> difference{};
};
Separation XDIST(const CrystalData& crystal, const std::array<float, 3>& x1, const std::array<float, 3>& x2);

// Along which axes the origin floats: 100 fx + 10 fy + fz; 0 for a centrosymmetric group.
int XFLORI(const SymmetryData& symmetry);
// The listing's warning for a floating origin (blank line, warning, blank line); empty for code 0.
std::string XWRIFL(int floating_origin);

// The nine restriction codes as the 42-character field the peak listing shows.
std::string restriction_field(const RestrictionCodes& codes);
// Characters 47 to 124 of a peak listing line: moved x, y, z, 1/M and the restriction field.
std::string XPRINT(const Site& site);

// The text with its blanks removed.
std::string XCMPRP(std::string_view text);

// The signed order of an integer rotation: n for a proper rotation of order n, -n for an improper one.
int signed_order(const SymOp::Rot& r);

}  // namespace wkob92
