// The site-symmetry symbol of an atom on a special position, as the peak table shows it: the site's
// order, the way its coordinates and displacement parameters are tied, and the crystal family decide it.
#pragma once

#include <string>

#include "wkob92/special.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

struct SiteSymbol {
  std::string symbol;  // blank-padded to 6 characters; "h.y.s." when the tables know no such site
  // order x 10000 + coordinate pattern x 100 + displacement pattern; -1 for "h.y.s."
  int code = 0;
  // " errore ..." when the coordinate or displacement codes fit no pattern; empty otherwise.
  std::string error_line;
};

// Pattern numbers of the coordinate and displacement restriction codes (0 when none fits).
int coordinate_pattern(const RestrictionCodes& codes);
int displacement_pattern(const RestrictionCodes& codes);

SiteSymbol SITE(const Site& site, const SymmetryData& symmetry);

}  // namespace wkob92
