// The reader of the data plots: a structure-factor file (SHELXL LIST 3 or 4, or an XD .fco file) read as
// free-format records, each turned into one plotted pair, and the plot file written from them.
#include <cstdint>
#include <sstream>

#include "fuzz_support.hpp"
#include "orvex/reflections/data_plots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = orvex_fuzz::write_input("fuzz.fcf", data, size);
  const xtalmath::UnitCell cell(7.716, 8.664, 10.812, 90.0, 102.98, 90.0);
  for (const orvex::DataPlotSettings settings :
       {orvex::DataPlotSettings{}, orvex::DataPlotSettings{.y = orvex::DataPlotY::difference_over_sigma,
                                   .x = orvex::DataPlotX::sintl,
                                   .log_y = true,
                                   .f_squared = true,
                                   .fcalc_min = 0.0}}) {
    const orvex::DataPlot plot = orvex::compute_data_plot(file, settings, cell, 0.71073);
    std::ostringstream out;
    orvex::write_data_plot_file(out, plot, settings, "fuzz");
  }
  return 0;
}
