// The solver's built-in element table (H to Pu), looked up by two-letter symbol.
#pragma once

#include <array>
#include <string_view>

namespace orvex::detail {

struct SolverElement {
  char symbol[3];          // upper case, second letter blank for one-letter symbols
  float cross_section[3];  // barns per atom: wavelength >= 1.0 A, 0.6-1.0 A, below 0.6 A
  float weight;            // atomic weight
  float radius;            // covalent radius, A
};

extern const std::array<SolverElement, 94> SOLVER_ELEMENTS;

// Atomic number (1-94) of a two-character upper-case symbol ("C ", "CL"); 0 when unknown.
inline int find_solver_element(std::string_view two) {
  for (std::size_t i = 0; i < SOLVER_ELEMENTS.size(); ++i)
    if (SOLVER_ELEMENTS[i].symbol[0] == two[0] && SOLVER_ELEMENTS[i].symbol[1] == two[1])
      return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace orvex::detail
