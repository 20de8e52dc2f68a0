// The symmetry jobs' readers of project files: the LePage program's keyword file lepage.ins, the project's
// reflection, crystal-face and CCD start files rewritten in the axes of a LePage cell, and the instruction file
// and STRUCT.CIF that the Space Group Tool gives a new space group. The input's first byte chooses the job and
// its matrix or group; the files of one job follow one another, each after a line "%faces", "%ccdpanel",
// "%ins" (the project's instruction file, whose HKLF card the reflection file is read and rewritten through)
// or "%struct.cif".
#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "orvex/symmetry/lepage.hpp"
#include "orvex/symmetry/lepage_apply.hpp"
#include "orvex/symmetry/spgr_tool.hpp"
#include "orvex_setup.hpp"

namespace {

void lepage_keywords(std::string_view keywords, bool automatic) {
  orvex_fuzz::write_input("lepage.ins", keywords);
  orvex::LepageIo io;
  io.screen = [](std::string_view) {};
  io.keyboard = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  io.stop_requested = [] { return false; };
  io.message_box = [](std::string_view) {};
  io.transform = [](std::array<double, 7>&, char, char, const xtalmath::Mat3&) { return 2; };
  io.clear_stop_request = [] {};
  io.automatic = automatic;
  orvex::LepageState state;
  orvex::LEPAGE_09(state);
  orvex::LEPAGE_00(state, io);
}

void lepage_cell_applied(std::string_view files_text, unsigned choice) {
  // Rows are the new axes in the old ones, column by column: the identity, the C-centred cell to its
  // primitive one, the doubled cell, and a and c exchanged.
  static const xtalmath::Mat3 matrices[] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                            {0.5, -0.5, 0, 0.5, 0.5, 0, 0, 0, 1},
                                            {2, 0, 0, 0, 1, 0, 0, 0, 1},
                                            {0, 0, 1, 0, -1, 0, 1, 0, 0}};
  static constexpr std::string_view systems = "amothc";
  const auto [hkl, rest] = orvex_fuzz::split_at_line(files_text, "%faces");
  const auto [faces, after_faces] = orvex_fuzz::split_at_line(rest, "%ccdpanel");
  const auto [ccdpanel, ins] = orvex_fuzz::split_at_line(after_faces, "%ins");
  // A card the project could not be read through stops the job before any file is rewritten, as it does
  // in the program.
  const orvex::InstructionHklfReading card = orvex::hklf_card_of_text(ins, "fuzz.ins");
  if (!card.ok()) return;
  orvex::LepageProjectFiles files;
  files.hkl = orvex_fuzz::write_input("fuzz.hkl", hkl);
  files.unimerge = orvex_fuzz::write_input("import_hkl.unimerge", "");
  files.faces = orvex_fuzz::write_input("faces.def", faces);
  files.ccdpanel = orvex_fuzz::write_input("ccdpanel.ins", ccdpanel);
  orvex::StructureModel model;
  model.cell = xtalmath::UnitCell(10, 11, 12, 90, 100, 90);
  model.cell_su = {0.001, 0.001, 0.002, 0, 0.01, 0};
  model.wavelength = 0.71073;
  std::vector<std::string> notes;
  orvex::apply_lepage_cell(matrices[(choice >> 2) % 4], xtalmath::UnitCell(11, 12, 13, 90, 95, 90),
                           systems[(choice >> 4) % systems.size()], files, model, notes, {}, card.card);
}

void space_group_changed(std::string_view files_text, unsigned choice) {
  static constexpr const char* groups[] = {"P 21/c", "C 2/c", "P 43 21 2", "R -3 c:H", "F m -3 m", "P -1"};
  // The tool looks the group up in the table that orvex32 loads from sginfo.dat at start-up.
  static const bool table_loaded =
      orvex::load_sginfo(ORVEX_FUZZ_DATA_DIR "/sginfo.dat", orvex::SPACEGROUP_TABLE) == orvex::SginfoStatus::ok;
  if (!table_loaded) return;
  orvex::SpaceGroupDisplay display;
  if (!orvex::lookup_space_group(groups[(choice >> 2) % 6], display)) return;
  const auto [ins, cif] = orvex_fuzz::split_at_line(files_text, "%struct.cif");
  std::vector<std::string> notes;
  orvex::update_model_space_group(orvex_fuzz::write_input("fuzz.ins", ins), orvex_fuzz::write_input("struct.cif", cif),
                                  display, notes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  // The rewrites keep numbered backups, which would pile up over a run.
  orvex_fuzz::clear_scratch();
  switch (choice % 3) {
  case 0: lepage_keywords(text, (choice & 4) != 0); break;
  case 1: lepage_cell_applied(text, choice); break;
  default: space_group_changed(text, choice); break;
  }
  return 0;
}
