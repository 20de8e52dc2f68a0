// The hydrogen programs' readers: DODUVU's instructions (hydex.ins) run on the model of a SHELX file, with
// the located atoms written into a copy of that file, and IDEAL's two atom sets of ideal.ins fitted onto
// each other. The input's first byte chooses the reader;
// DODUVU's model comes first, its instructions after a line "%hydex".
#include <cstdint>
#include <sstream>

#include "fuzz_support.hpp"
#include "orvex/hydex/ideal.hpp"
#include "orvex/hydex/interpreter.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  orvex_fuzz::clear_scratch();
  const auto& folder = orvex_fuzz::scratch();
  if (choice % 2) {
    std::istringstream in{std::string(text)};
    orvex::ideal::FragmentStore store;
    orvex::ideal::read_sets(in, store, [](const std::string&) {});
    orvex_fuzz::write_input("ideal.ins", text);
    orvex::ideal::run_ideal(
        folder, "fuzz", [](const std::string&) {}, [](const std::string&) {});
    return 0;
  }
  const auto [res, instructions] = orvex_fuzz::split_at_line(text, "%hydex");
  const auto ins = orvex_fuzz::write_input("fuzz.ins", res);
  orvex_fuzz::write_input("fuzz.res", res);
  // The loader empties the model itself.
  int mode = 1;
  orvex::load_shelx_model(mode, {ins, {}, {}});
  const orvex::hydex::RunModel model = orvex::hydex::run_model_of(orvex::STRUCTURE_MODEL);
  orvex::hydex::RunFiles files{ins, folder / "fuzz.res", orvex_fuzz::write_input("hydex.ins", instructions)};
  orvex::hydex::RunOutput out;
  out.listing = out.window = out.message = [](const std::string&) {};
  out.plot = [](const auto&, const auto&, const auto&, const auto&) {};
  orvex::hydex::run_instructions(model, instructions, {}, files, out);
  int written = 0;
  orvex::hydex::res_with_hydrogens(res, {{{0.1, 0.2, 0.3}, -1.5}, {{0.5, 0.5, 0.5}, -0.5}}, 3.0, 4, written);
  return 0;
}
