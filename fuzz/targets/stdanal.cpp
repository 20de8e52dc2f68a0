// STDANAL's readers: the standards file (.st) that XCAD4 wrote and the uncorrected reflection file (.unc)
// scaled by each fit of the standards, with the CIF of the result. The input is the .st text, then a line
// "%unc" and the .unc text; its first byte chooses the fit.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/reduction/stdanal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::stdanal;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto [st, unc] = orvex_fuzz::split_at_line(text, "%unc");
  const StandardsData standards = read_standards(st);
  if (standards.standards.empty() || !standards.error.empty()) return 0;
  const Function function = static_cast<Function>(choice % 3 + 1);
  const int order = static_cast<int>((choice >> 2) % 4) + 1;
  Weighting weighting;
  weighting.aniso = choice & 16;
  weighting.intensity = choice & 32;
  weighting.angle = choice & 64;
  const Decay decay(standards, function, order, weighting);
  const Scaling scaling = scale_reflections(unc, decay);
  standards_cif(standards, scaling, function, order, "fuzz");
  return 0;
}
