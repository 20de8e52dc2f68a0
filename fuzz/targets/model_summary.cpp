// The model summary's lower boxes from the project's CIF: the reflection statistics and refinement results
// of the block named as the structure (the project is named as the CIF's first block, as a refinement
// CIF of the project is), read through the CIF toolbox.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const std::string_view text = orvex_fuzz::text_of(data, size);
  orvex::PROJECT_STATE.structure_name = orvex_fuzz::first_cif_block(text.substr(0, 4096));
  orvex::ModelSummaryView view;
  orvex::read_cif_results(orvex_fuzz::write_input("fuzz.cif", text), view);
  return 0;
}
