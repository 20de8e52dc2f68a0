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
  orvex::STRUCTURE_MODEL.reset();
  int mode = 1;
  orvex::load_shelx_model(mode, {ins, {}, {}});
  orvex::cad4hkl::Request request;
  // Small ranges, in degrees or in sin(theta)/lambda, so that an input's prediction stays quick: the
  // predictions, not the reading, took the time of ranges up to 17 degrees.
  request.theta_min = choice % 2 ? 0.05 : 2;
  request.theta_max = choice % 2 ? 0.05 + (choice % 16) * 0.005 : 2 + (choice % 16) * 0.25;
  request.background = choice % 7;
  request.threshold = choice % 5;
  orvex::cad4hkl::BCALC(orvex::STRUCTURE_MODEL, request);
  return 0;
}
