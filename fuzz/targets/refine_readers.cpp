// The refinement front ends' readers: one data block of a CIF as the TLS programs' model (the THMA CIF),
// the data-collection facts of CRYSTALS' LIST 30 from dreduc.cif, struct.cif and unimerge.cif, record 3
// of parst.ins, SHELXL's figures of merit from its listing, CELL and ZERR of shelx.par, and what the front
// ends read of the project's instruction or result file: the refinement cards of the SHELXL panel, the
// structure of CALC-OH, the peaks of CAMERON, the DIRDIF panel's crysin and Mogul's molecule. The input's
// first byte chooses the reader; the three CIFs of LIST 30 are separated by lines "%struct" and "%unimerge".
// DIRDIF's crysin is read as the panel reads it; after a line "%struct" comes STRUCT.CIF, whose facts make
// the crysin that DIRDIF is given (read for the project named as its first block), read back by the panel.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/refine/atomic_charges.hpp"
#include "orvex/refine/cameron.hpp"
#include "orvex/refine/crystals.hpp"
#include "orvex/refine/dirdif.hpp"
#include "orvex/refine/mogul.hpp"
#include "orvex/refine/parst.hpp"
#include "orvex/refine/refinement_cards.hpp"
#include "orvex/refine/shelxl.hpp"
#include "orvex/refine/tls.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  switch (choice % 10) {
  case 0: {
    orvex::StructureModel model;
    const orvex::CifLoad load =
        orvex::load_thma_cif(orvex_fuzz::write_input("thma.cif", text), model,
                             [choice = choice](const std::vector<std::string>& blocks) -> std::optional<std::size_t> {
                               if (choice & 8) return std::nullopt;
                               return (choice >> 4) % blocks.size();
                             });
    if (load.status == 0) orvex::thma_inp_text(model);
    return 0;
  }
  case 1: {
    const auto [dreduc, rest] = orvex_fuzz::split_at_line(text, "%struct");
    const auto [structure, unimerge] = orvex_fuzz::split_at_line(rest, "%unimerge");
    orvex_fuzz::write_input("dreduc.cif", dreduc);
    orvex_fuzz::write_input("struct.cif", structure);
    orvex_fuzz::write_input("unimerge.cif", unimerge);
    orvex::list30_text(orvex::read_list30(folder));
    return 0;
  }
  case 2: orvex::read_parst_control(text); return 0;
  case 3: orvex::read_refinement_figures(text); return 0;
  case 4: orvex::refinement_cards_of(text); return 0;
  case 5: {
    const orvex::ParstRead read = orvex::read_parst_structure(text);
    if (read.structure) orvex::atomic_charges(*read.structure, [](std::string_view) {});
    return 0;
  }
  case 6: orvex::CAMINIQ(text); return 0;
  case 7: {
    const auto [crysin, structure] = orvex_fuzz::split_at_line(text, "%struct");
    orvex::read_crysin_panel(crysin);
    if (structure.empty()) return 0;
    const std::string name = orvex_fuzz::first_cif_block(structure);
    const orvex::CrysinFactsRead read =
        orvex::read_crysin_facts(orvex_fuzz::write_input("struct.cif", structure), name);
    if (read.facts) orvex::read_crysin_panel(orvex::crysin_text(name, *read.facts));
    return 0;
  }
  case 8: orvex::mogul_res_text(text); return 0;
  default:
    orvex::STRUCTURE_MODEL.reset();
    orvex::read_shelx_par(orvex_fuzz::write_input("shelx.par", text));
    return 0;
  }
}
