// solvepanel's readers: the project's instruction file and the coordinate files of a partial structure
// (SHELX atoms and PDB atoms), made into shelxd.ins. The instruction file comes first, then the SHELX
// coordinate file after a line "%coordinates" and the PDB file after "%pdb"; the first byte chooses the
// starting model.
#include <cstdint>

#include "fuzz_support.hpp"
#include "solvepanel/shelxd_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvepanel;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto [ins, rest] = orvex_fuzz::split_at_line(text, "%coordinates");
  const auto [coordinates, pdb] = orvex_fuzz::split_at_line(rest, "%pdb");
  orvex_fuzz::write_input("fuzz.ins", ins);
  orvex_fuzz::write_input("part.res", coordinates);
  orvex_fuzz::write_input("atoms.pdb", pdb);
  SxdSettings settings;
  SxdModel model;
  SXD_INIT(settings, model);
  settings.project_id = "fuzz";
  settings.shelx_coordinate_file = SxdSettings::padded_name("part.res");
  settings.starting_model = {0, 0, 0, 0};
  settings.starting_model[choice % 4] = 1;
  SXD_READINS(1, settings, model, orvex_fuzz::scratch());
  SXD_UNIT(settings, model);
  SXD_WRITEINS(settings, model, orvex_fuzz::scratch());
  return 0;
}
