// The space-group assignment's reader of a SHELX reflection file (.hkl) into the reflection list: as the file
// stands, and through an HKLF card of scale 0.01 and a matrix of tens with the reach of a cell's wavelength, as
// the assignment reads a project whose card takes the records past the limiting sphere.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/symmetry/reflection_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto hkl = orvex_fuzz::write_input("fuzz.hkl", data, size);
  static orvex::ReflectionList list;
  orvex::read_reflection_file(hkl.string(), list);
  static const orvex::ReachOfWavelength reach{xtalmath::UnitCell(7.716, 8.664, 10.812, 90, 102.98, 90), 0.71073,
                                              "fuzz.ins, line 9", "fuzz.ins, line 12"};
  orvex::HklfSettings tens;
  tens.scale = 0.01;
  tens.matrix = xtalmath::Mat3{10, 0, 0, 0, 10, 0, 0, 0, 10};
  orvex::read_reflection_file(hkl.string(), list, tens, &reach);
  return 0;
}
