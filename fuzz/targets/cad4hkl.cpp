// CAD4HKL's reader: the model of a SHELX instruction or result file, from which the intensities of a
// theta range are predicted; the input's first byte chooses the range.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/cad4hkl.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto ins = orvex_fuzz::write_input("fuzz.ins", text);
  // The loader empties the model itself.
  int mode = 1;
  orvex::load_shelx_model(mode, {ins, {}, {}});
  // A sound cell of a protein's size, or a very short wavelength, takes seconds to predict even over a thin
  // shell: such models are left out, the ones the prediction refuses (edges or wavelengths of 0 or beyond
  // its bounds) kept.
  const auto& m = orvex::STRUCTURE_MODEL;
  for (const double edge : {m.a(), m.b(), m.c()})
    if (edge > 30 && edge <= 1000) return 0;
  if (m.wavelength > 0 && m.wavelength < 0.5) return 0;
  orvex::cad4hkl::Request request;
  // Small ranges, in sin(theta)/lambda or (from 10 up) in degrees, so that an input's prediction stays
  // quick: the predictions, not the reading, take the time.
  request.theta_min = choice % 2 ? 0.05 : 9.5;
  request.theta_max = choice % 2 ? 0.05 + (choice % 16) * 0.005 : 10 + (choice % 16) * 0.05;
  request.background = choice % 7;
  request.threshold = choice % 5;
  orvex::cad4hkl::BCALC(m, request);
  return 0;
}
