// The absorption corrections' readers: the reflection file of the needle and of the spherical and
// cylindrical corrections, PLATON's listing for absorb.cif, camel.ins with its main reflections for RUDOD
// ODUZUV, and the LIST 4 records of the .ncf and .fcf that DIFABS and XABS2 take. The input's first byte
// chooses the reader; camel.ins's main reflections follow a line "%main".
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/absorption/absorb_cif.hpp"
#include "orvex/absorption/camel_input.hpp"
#include "orvex/absorption/needle.hpp"
#include "orvex/absorption/shape_correction.hpp"
#include "orvex/reflections/fcf.hpp"
#include "syskit/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  switch (choice % 5) {
  case 0: {
    orvex::NeedleControls controls;
    controls.mu = 1.5;
    controls.capillary = choice & 8 ? 0.01 : 0;
    controls.radial_points = controls.length_points = 4;
    const xtalmath::Mat3 ub{0.1, 0, 0, 0, 0.09, 0, 0.01, 0, 0.08};
    orvex::ABSCYL_MAIN(controls, ub, orvex_fuzz::write_input("fuzz.hkl", text), folder / "needle.lst",
                       folder / "needle.hkl", [](std::string_view) {});
    return 0;
  }
  case 1:
    try {
      // A muR beyond the tables: the transmission table is not read from the file, and working it out
      // for every input left a handful of inputs a second.
      orvex::correct_for_shape(choice & 8 ? orvex::CrystalShape::cylinder : orvex::CrystalShape::sphere, 20,
                               xtalmath::UnitCell(10, 11, 12, 90, 100, 90), 0.71073,
                               orvex_fuzz::write_input("fuzz.hkl", text), folder / "shape.hkl");
    } catch (const syskit::SystemError&) {}
    return 0;
  case 2: orvex::platon_absorb_cif_text(orvex_fuzz::write_input("platon.lst", text), "fuzz"); return 0;
  case 3: {
    const auto [ins, main] = orvex_fuzz::split_at_line(text, "%main");
    std::istringstream in{std::string(ins)}, main_lines{std::string(main)};
    orvex::CamelInput input;
    std::string error;
    if (!orvex::camel_read_input(in, input, error)) return 0;
    std::string corrected;
    orvex::CamelListing listing;
    orvex::CamelScaling scaling;
    orvex::camel_run(input, main_lines, corrected, listing, scaling);
    return 0;
  }
  default: {
    orvex::List4Record record;
    orvex_fuzz::for_each_line(text, [&](std::string_view line) { orvex::read_list4(line, record); });
    return 0;
  }
  }
}
