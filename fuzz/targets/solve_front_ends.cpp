// What the Solve menu's front ends read of the project: the instruction file that the SHELXS-97 panel copies
// its cards from (on the page the input's size chooses), and the reflection file its HKLF matrix may take past
// the limiting sphere; the cards that SHELXS-86 and PATSEE take from it, and the parameter summary of an earlier
// shelxs.lst that presets the panel. The input is read as each of them.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/solve/outside_solvers.hpp"
#include "orvex/solve/shelxs_panel.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto text = orvex_fuzz::text_of(data, size);
  const auto ins = orvex_fuzz::write_input("fuzz.ins", text);

  orvex::ShelxsPanelState panel;
  panel.page = static_cast<int>(size % 3) + 1;
  // Reflections that an HKLF matrix of tens takes past the limiting sphere, judged before the run: a record
  // beside the input as the instruction file, and the input as the reflection file of one with such a card.
  const auto hkl = orvex_fuzz::write_input("fuzz.hkl", "   3   0   0  100.00    1.00\n   0   0   0    0.00    0.00\n");
  const auto shelxs = (orvex_fuzz::scratch() / "shelxs.ins").string();
  orvex::write_shelxs_instructions(ins.string(), shelxs, panel, hkl.string());
  const auto tens = orvex_fuzz::write_input("tens.ins",
                                            "TITL tens\nCELL 0.71073 7.716 8.664 10.812 90 102.98 90\nLATT -1\n"
                                            "SYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 24 44 22\n"
                                            "HKLF 4 1 10 0 0 =\n 0 10 0 0 0 10\nEND\n");
  const auto input_hkl = orvex_fuzz::write_input("input.hkl", data, size);
  orvex::write_shelxs_instructions(tens.string(), shelxs, panel, input_hkl.string());

  // A two-fold screw axis along b after the identity, and element data for any symbol.
  xtalmath::SymOp screw;
  screw.rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  screw.tran = {0, xtalmath::SymOp::DEN / 2, 0};
  const orvex::Shelxs86Cards cards = orvex::read_shelxs86_cards(text);
  orvex::shelxs86_instructions(cards, {&screw, 1}, size % 2 ? 1 : 2, [](std::string_view symbol) {
    orvex::Shelxs86Sfac e;
    e.symbol = std::string(symbol);
    e.coefficients = {2.31, 20.8, 1.02, 10.2, 1.59, 0.57, 0.87, 51.7, 0.22};
    return e;
  });
  orvex::patsee_instructions(text);

  orvex_fuzz::write_input("shelxs.lst", text);
  orvex::SHELXS_PANEL_STATE.reset();
  orvex::READSHELXSLSTFILE();
  return 0;
}
