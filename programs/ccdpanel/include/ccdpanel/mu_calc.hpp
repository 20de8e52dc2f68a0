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
  std::string symbol;  // "C", "Cl"; D, T, and the panel's own J (iodine) and Q (carbon) as they are
  double count = 0;
  friend bool operator==(const FormulaPart&, const FormulaPart&) = default;
};

// The cell contents read as every program of the suite reads a formula (orvex::read_formula: "C12H24O11",
// "NaCl", "C 12 H 24 O 11", "K2PtCl6"), after the panel's own allowances: commas count as blanks, and what
// stands before the first letter or digit is dropped. Each element once, with its count, in Hill order.
struct FormulaSplit {
  std::vector<FormulaPart> parts;  // empty when the text cannot be read
  std::string fault;               // why not, naming the part ("the part "NACL" cannot be read: ...")
  std::string unknown;             // the part, when what it names is no element
};
FormulaSplit split_formula(std::string_view text);
// " Unknown element : " and the part that names none, else " Uninterpretable string" and why after a colon.
std::string uninterpretable_words(const FormulaSplit& split);

enum class Radiation { cu, mo, ag, other };

// Cu, Mo or Ag K-alpha by the wavelength's band; any other wavelength is `other`.
Radiation radiation_of(double wavelength);

struct MuResult {
  double mu = 0;  // mm-1; 0 on failure
  // blank, " Uninterpretable string" (with the reason after a colon when the text says something) or
  // " Unknown element : " and the symbol
  std::string message;
};

// Cross-sections of the three tabulated radiations come from the element table (International
// Tables values); at any other wavelength the photo-absorption cross-section is computed by the
// Cromer-Liberman method from the orbital table `xsect_file` (XSECT_N.DAT). D counts as H, Q as C,
// J as I; elements beyond Cf take the row of Pu.
MuResult linear_absorption(const orvex::ElementTable& elements, const std::filesystem::path& xsect_file,
                           std::string_view formula, double wavelength, double volume);

}  // namespace ccdpanel
