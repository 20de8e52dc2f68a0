// The linear absorption coefficient of a crystal from its cell contents typed as a formula
// ("C12 H24 O11"), the wavelength and the cell volume.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/element_table.hpp"

namespace ccdpanel {

struct FormulaPart {
  std::string symbol;  // the run's first two letters, as typed
  double count = 0;
  friend bool operator==(const FormulaPart&, const FormulaPart&) = default;
};

// Element symbols paired with their counts in the order of the text; a last symbol without a count
// counts once. Empty when symbols and counts cannot be paired.
std::vector<FormulaPart> split_formula(std::string_view text);

enum class Radiation { cu, mo, ag, other };

// Cu, Mo or Ag K-alpha by the wavelength's band; any other wavelength is `other`.
Radiation radiation_of(double wavelength);

struct MuResult {
  double mu = 0;        // mm-1; 0 on failure
  std::string message;  // blank, " Uninterpretable string" or " Unknown element : " and the symbol
};

// Cross-sections of the three tabulated radiations come from the element table (International
// Tables values); at any other wavelength the photo-absorption cross-section is computed by the
// Cromer-Liberman method from the orbital table `xsect_file` (XSECT_N.DAT). D counts as H, Q as C,
// J as I; elements beyond Cf take the row of Pu.
MuResult linear_absorption(const orvex::ElementTable& elements, const std::filesystem::path& xsect_file,
                           std::string_view formula, double wavelength, double volume);

}  // namespace ccdpanel
