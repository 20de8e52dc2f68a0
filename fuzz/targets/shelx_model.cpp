// The model's SHELX reader on an instruction or result file (.ins, .res), and the space-group assignment's
// rewriting of the file's symmetry cards.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/symmetry/confirm.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto ins = orvex_fuzz::write_input("fuzz.ins", data, size);
  int mode = 1;
  orvex::load_shelx_model(mode, {ins, {}, {}});
  orvex::OVXUPDATESPACEGROUPINS(size % 2 ? "P 21/c" : "C 2/c", ins.string());
  return 0;
}
