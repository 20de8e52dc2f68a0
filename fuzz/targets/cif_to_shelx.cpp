// A CIF turned into SHELX instruction files: the block names read, then each block converted (cell,
// operators with the lattice type and sign, formula, atoms) until the converter gives up on the file.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/cif/to_shelx_convert.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  using namespace orvex::cif_import;
  const auto cif = orvex_fuzz::write_input("fuzz.cif", data, size);
  const std::vector<std::string> blocks = import_block_names(cif);
  for (std::size_t i = 0; i < blocks.size() && i < 10; ++i) {
    const BlockConversion c = convert_block(blocks[i]);
    if (c.outcome == BlockOutcome::bad_symbol || c.outcome == BlockOutcome::stopped) break;
  }
  return 0;
}
