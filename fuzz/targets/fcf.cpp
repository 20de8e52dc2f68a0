// The reader of a SHELXL structure-factor file (.fcf): its LIST code and the copy of its LIST 4
// records for the absorption correction.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/reflections/fcf.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto fcf = orvex_fuzz::write_input("fuzz.fcf", data, size);
  orvex::fcf_list_code(fcf.string());
  // DIFABS asks for LIST 4, as the copy is made for it.
  int code = 4;
  orvex::check_fcf(fcf.string(), (orvex_fuzz::scratch() / "fuzz.ncf").string(), code);
  return 0;
}
