// The model's SHELX reader on an instruction or result file (.ins, .res), the reading of its HKLF card that
// the steps before the solution take the reflections through, and the space-group assignment's rewriting of
// the file's symmetry cards.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/symmetry/confirm.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  // The assignment looks the group up in the table that orvex32 loads from sginfo.dat at start-up: without
  // it the rewrite stops at the symbol, before the file is read.
  static const bool table_loaded =
      orvex::load_sginfo(ORVEX_FUZZ_DATA_DIR "/sginfo.dat", orvex::SPACEGROUP_TABLE) == orvex::SginfoStatus::ok;
  const auto ins = orvex_fuzz::write_input("fuzz.ins", data, size);
  int mode = 1;
  orvex::load_shelx_model(mode, {ins, {}, {}});
  (void)orvex::hklf_card_of_text(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ins");
  if (table_loaded) orvex::OVXUPDATESPACEGROUPINS(size % 2 ? "P 21/c" : "C 2/c", ins.string());
  // The rewrite keeps the file as it was beside it, numbered: a run would pile the copies up.
  orvex_fuzz::clear_scratch();
  return 0;
}
