// Special positions: which symmetry images of a position coincide with it (within 0.6 Å once lattice
// translations are allowed), the site's operators and its multiplicity.
#pragma once

#include <array>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

struct SiteOperator {
  int order = 1;     // signed order: -1 the inversion, -2 a mirror, -3, -4, -6 rotoinversions
  int operator_number = 1;  // +k operator k, -k operator k combined with the inversion
  SymOp op;          // the operation itself, translation in 24ths
};

struct Site {
  std::vector<SiteOperator> operators;  // identity first
  int multiplicity = 1;                 // order of the site-symmetry group, identity included
  float occupancy = 1.0f;               // 1 / multiplicity
};

// The site of a fractional position. The tolerance is the distance (Å) within which an image coincides.
Site KSPECB(const CrystalData& crystal, const SymmetryData& symmetry, const std::array<float, 3>& xyz,
            float tolerance = 0.6f);

// The signed order of an integer rotation: n for a proper rotation of order n, -n for an improper one.
int signed_order(const std::array<std::array<int, 3>, 3>& r);

}  // namespace wkob92
