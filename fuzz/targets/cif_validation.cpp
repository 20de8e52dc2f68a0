// The validation of a CIF's contents: every block through the 54 tests, as the job runs them, with
// the lines thrown away.
#include <cstdint>

#include "ciftbx/toolbox.hpp"
#include "fuzz_support.hpp"
#include "orvex/cif/check_validation.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto cif = orvex_fuzz::write_input("fuzz.cif", data, size);
  orvex::CheckSettings settings;
  settings.cif_file = cif.string();
  settings.cif_name = "FUZZ.CIF";
  settings.dictionary_file = (orvex_fuzz::scratch() / "no_such.dic").string();
  settings.dictionary_name = "NO_SUCH.DIC";
  ciftbx::Toolbox toolbox;
  orvex::ValidationTally tally;
  orvex::check_validate(toolbox, settings, {}, tally);
  return 0;
}
