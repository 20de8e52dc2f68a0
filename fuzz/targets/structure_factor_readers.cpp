// The readers of SHELXL's structure-factor files and listing in the Analyse menu: the weighting scheme of
// shelxl.lst with WTANAL's analysis of the LIST 4 .fcf, the R tensor, and the reciprocal-lattice plot's
// readers of the reflection file and the .fcf. The input's first byte chooses the reader.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/reflections/reciprocal_plot.hpp"
#include "orvex/reflections/rtensor.hpp"
#include "orvex/reflections/weighting.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  // A 10 x 11 x 12 orthorhombic cell.
  const xtalmath::UnitCell cell(10, 11, 12, 90, 90, 90);
  switch (choice % 5) {
  case 0: {
    orvex::WeightingScheme scheme;
    orvex::read_weighting_scheme(orvex_fuzz::write_input("shelxl.lst", text), scheme);
    return 0;
  }
  case 1: {
    orvex::WtanalSettings settings;
    settings.cell_volume = 1320;
    settings.sintl = [](int h, int k, int l) { return 0.5 * std::sqrt(h / 100.0 * h + k / 121.0 * k + l / 144.0 * l); };
    orvex::WtanalResults results;
    std::string message;
    orvex::wtanal_analyse(
        orvex_fuzz::write_input("fuzz.fcf", text), settings, [](std::string_view) {}, nullptr, results, message);
    for (int graph = 1; graph <= 14; ++graph) orvex::wtanal_graph(results, graph);
    return 0;
  }
  case 2: {
    orvex::RtensorResult result;
    orvex::rtensor_run(
        orvex_fuzz::write_input("fuzz.fcf", text), folder, "fuzz", cell, [](std::string_view) {}, result);
    return 0;
  }
  case 3: {
    orvex::RlPlotData plot;
    orvex::read_rl_reflection_file(orvex_fuzz::write_input("fuzz.hkl", text), static_cast<int>(choice >> 3) % 2, plot);
    return 0;
  }
  default: {
    orvex::RlPlotData plot;
    std::string message;
    const auto fcf = orvex_fuzz::write_input("fuzz.fcf", text);
    orvex::rl_fcf_list_code(fcf);
    orvex::read_rl_fcf(fcf, static_cast<int>(choice >> 3) % 3 + 1, static_cast<int>(choice >> 5) % 2, plot, message);
    return 0;
  }
  }
}
