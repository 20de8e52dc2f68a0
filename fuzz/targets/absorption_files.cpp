// The absorption corrections' readers: the reflection file of the needle and of the spherical and
// cylindrical corrections, PLATON's listing for absorb.cif, camel.ins with its main reflections for RUDOD
// ODUZUV, and the LIST 4 records of the .ncf and .fcf through the DIFABS and XABS2 runs on them, DIFABS with
// the CAD4 orientation matrix of the .omx. The input's first byte chooses the reader; camel.ins's main
// reflections follow a line "%main", the .omx a line "%omx". DIFABS and XABS2 must take exactly the records
// that the shared reading of LIST 4 takes from the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fuzz_support.hpp"
#include "orvex/absorption/absorb_cif.hpp"
#include "orvex/absorption/camel_input.hpp"
#include "orvex/absorption/difabs.hpp"
#include "orvex/absorption/needle.hpp"
#include "orvex/absorption/shape_correction.hpp"
#include "orvex/absorption/xabs2.hpp"
#include "orvex/reflections/fcf.hpp"
#include "syskit/error.hpp"

namespace {

// How many records the shared reading of LIST 4 takes from `text`, to its end record when asked; none when
// it refuses the file.
std::optional<std::size_t> list4_records_taken(std::string_view text, bool to_end_record) {
  std::istringstream in{std::string(text)};
  fortio::LineReader lines(in, "fuzz.ncf");
  std::size_t taken = 0;
  try {
    orvex::read_list4_records(lines, [&](const orvex::List4Record& r) {
      if (to_end_record && r.h == 0 && r.k == 0 && r.l == 0) return false;
      ++taken;
      return true;
    });
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  return taken;
}

}  // namespace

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
    const auto [ncf, omx] = orvex_fuzz::split_at_line(text, "%omx");
    const bool to_end_record = (choice & 8) != 0;
    const auto records = orvex::read_ncf_records(orvex_fuzz::write_input("fuzz.ncf", ncf), to_end_record);
    const auto taken = list4_records_taken(ncf, to_end_record);
    if (records.has_value() != taken.has_value() || (records && records->size() != *taken)) {
      std::fprintf(stderr, "DIFABS takes %s records of the .ncf, the shared reading of LIST 4 %s\n",
                   records ? std::to_string(records->size()).c_str() : "no",
                   taken ? std::to_string(*taken).c_str() : "none");
      std::abort();
    }
    if (!records) return 0;
    const xtalmath::UnitCell cell(10, 11, 12, 90, 100, 90);
    if (choice & 16) {
      orvex::Xabs2Settings settings;
      settings.function = "CQL"[(choice >> 5) % 3];
      settings.cell = cell;
      settings.mu = 1.2;
      settings.f000 = 500;
      const orvex::Xabs2Result result = orvex::run_xabs2(*records, settings);
      if (result.solved) orvex::xabs2_listing(result, settings, true);
      return 0;
    }
    orvex::DifabsSettings settings;
    if (!orvex::read_difabs_orientation(orvex_fuzz::write_input("fuzz.omx", omx), settings.wavelength, settings.ub))
      settings.ub = {0.1, 0, 0, 0, 0.09, 0, 0.01, 0, 0.08};
    settings.mu_r = 0.3;
    settings.model_mu = 12;
    settings.theta = (choice & 32) != 0;
    settings.cycles = 1 + static_cast<int>(choice >> 6);
    const orvex::DifabsResult result = orvex::run_difabs(*records, settings);
    orvex::difabs_opening(cell, settings.ub, true, settings.theta);
    if (!result.corrected.empty()) orvex::difabs_summary(result, settings);
    return 0;
  }
  }
}
