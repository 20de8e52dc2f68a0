// E-Statistics' readers: the project's instruction file (its LATT, CONTENTS and symmetry cards) and the
// reflection file, merged, put on an absolute scale and normalised, as the automatic run does it. The
// instruction file comes first, the reflection file after a line "%hkl".
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [ins, hkl] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%hkl");
  orvex_fuzz::write_input("fuzz.ins", ins);
  orvex_fuzz::write_input("fuzz.hkl", hkl);
  // The run reads the project's instruction file itself, into a model it empties first.
  int ierr = 0;
  orvex::ESTATS(1, ierr);
  return 0;
}
