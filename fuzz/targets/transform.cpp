// TRANSFORM's reader of the reflection file: every record carried into new axes, whole indices to
// new.hkl and the others to nonfit.hkl. The input's first byte chooses the matrix.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/symmetry/transform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  // The identity, the C-centred cell to its primitive one, and the doubled cell (column-major).
  static const xtalmath::Mat3 matrices[] = {
      {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.5, -0.5, 0, 0.5, 0.5, 0, 0, 0, 1}, {2, 0, 0, 0, 1, 0, 0, 0, 1}};
  std::string error;
  const auto t = orvex::transform_matrices(matrices[choice % 3], xtalmath::UnitCell(10, 11, 12, 90, 100, 90),
                                           xtalmath::Cell{0.001, 0.001, 0.001, 0, 0.01, 0}, error);
  if (!t) return 0;
  std::istringstream in{std::string(text)};
  orvex::transform_reflections(in, *t);
  return 0;
}
