// The installation files the main window reads when it builds its menus and starts a plot viewer: the
// plot definitions (pld.def) and XTAL's command blocks (xtalcom.dat: the block names of the submenu, and
// the lines of one block when it is run). The input's first byte chooses the reader.
#include <cstdint>

#include "fuzz_support.hpp"
#include "menu_table.hpp"
#include "orvex/refine/xtal.hpp"
#include "orvex/shell/plot_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  if (choice % 2) {
    orvex::PlotOptions options;
    orvex::read_plot_definitions(orvex_fuzz::write_input("pld.def", text).string(), options);
    for (int button = 1; button <= 4; ++button) {
      orvex::plot_command("fuzz.plt", button, options);
      orvex::plot_command("fuzz.ps", button, options);
    }
    return 0;
  }
  const auto file = orvex_fuzz::write_input("xtalcom.dat", text);
  for (const std::string& block : orvex::detail::read_xtal_command_blocks(file)) orvex::xtal_command_block(file, block);
  orvex::xtal_command_block(file, "");
  return 0;
}
