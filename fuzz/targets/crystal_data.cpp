// The crystal data of the project's CIF files: the getters of the crystal-data sheet on STRUCT.CIF, import.cif,
// datcol.cif or dreduc.cif (the cell block, the single items, the computing texts; the wavelength, the cell's
// s.u. beside the cell the block gives and the temperature as written), datcol.cif made from the
// CAD4 data-collection file cad4expr.dat and read back, and the DISP cards of DISP.OUT put into the instruction
// file (the .ins before a line "%disp", DISP.OUT after it), whose CELL, ZERR and HKLF cards the crystal data
// keep as given. The input's first byte chooses the file; a byte from 128 up chooses a project whose files all
// state the crystal: the instruction file (read as the model, and its CELL card read again for the wavelength as
// written), then after a line "%cif" STRUCT.CIF and after a line "%omx" the orientation file, gathered into the
// crystal-data sheet as Initialise Files gathers it (the wavelengths compared, the sizes and the description
// judged) and the sheet checked as its OK button checks it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/datcol_cif.hpp"
#include "orvex/model/disp_merge.hpp"
#include "orvex/model/ins_from_crystal_data.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex_setup.hpp"
#include "xtalmath/unit_cell.hpp"

namespace {

constexpr const char* project_cifs[] = {"struct.cif", "import.cif", "datcol.cif", "dreduc.cif"};

// Every getter that reads the project's CIF files.
void read_crystal_data() {
  using namespace orvex;
  // Each input starts from an empty sheet: the cell block fills in what it gives over what the sheet holds.
  CRYSTAL_DATA_SHEET = CrystalDataSheet{};
  F_GETCRYSTALSYSTEM1();
  F_GETCRYSTALCOLOR();
  F_GETCRYSTALDESCR();
  F_GETCRYSTALSIZE();
  struct_cif_size_refusal();
  struct_cif_refusal();
  F_GETMINCRYSTSIZE();
  F_GETMAXCRYSTSIZE();
  F_GETIZ();
  F_GETCHEMICALFORMULA();
  F_GETDENSITYMETHOD();
  F_GETEXPTDENSITY();
  F_GETMEANRADIUS();
  F_GETCELLREFLNS();
  F_GETCELLTEMP();
  F_GETCELLMAXTHETA();
  F_GETCELLMINTHETA();
  F_GETPROBERADIATION();
  F_GETPTGPSYMBOL();
  F_GETCIFCELL();
  F_GETPROGRAMINFO();
  cif_wavelength();
  // The s.u. are taken only beside the cell they belong to: the cell that the file's block gave the sheet.
  cif_cell_su(CRYSTAL_DATA_SHEET.cell.parameters());
  cif_cell();
  cell_measurement_temperature_text();
}

// The project's files as Initialise Files reads them.
void gather_project(std::string_view text) {
  using namespace orvex;
  const auto [ins, files] = orvex_fuzz::split_at_line(text, "%cif");
  const auto [cif, omx] = orvex_fuzz::split_at_line(files, "%omx");
  orvex_fuzz::write_input("struct.cif", cif);
  orvex_fuzz::write_input(std::filesystem::path(FILE_NAME_TABLE[file_slot::omx]).filename().string(), omx);
  ShelxFiles model;
  model.ins = orvex_fuzz::write_input(std::filesystem::path(FILE_NAME_TABLE[file_slot::ins]).filename().string(), ins);
  STRUCTURE_MODEL.reset();
  STRUCTURE_MODEL.quiet = 1;
  int mode = 1;
  load_shelx_model(mode, model);
  // The CELL card as the readers of the instruction file's cell alone take it (the statistics, the reduction).
  xtalmath::UnitCell cell;
  std::array<double, 6> su{};
  read_ins_cell(model.ins, cell, su);
  CrystalDataSheet sheet = gathered_crystal_data_sheet();
  AcceptedCrystalData accepted;
  check_crystal_data_sheet(sheet, accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  for (const char* name : project_cifs) std::filesystem::remove(folder / name);
  if (choice >= 128) {
    gather_project(text);
    return 0;
  }
  switch (choice % 6) {
  case 4: {
    std::string error;
    if (orvex::create_datcol_cif(orvex_fuzz::write_input("cad4expr.dat", text), folder / "datcol.cif", "fuzz", error))
      read_crystal_data();
    return 0;
  }
  case 5: {
    const auto [ins, disp] = orvex_fuzz::split_at_line(text, "%disp");
    const auto file = orvex_fuzz::write_input("fuzz.ins", ins);
    // The cards the crystal data keep as the user wrote them when they write the instruction file anew.
    orvex::given_cards(file);
    orvex::merge_disp_cards(file, orvex_fuzz::write_input("DISP.OUT", disp));
    return 0;
  }
  default:
    orvex_fuzz::write_input(project_cifs[choice % 6], text);
    read_crystal_data();
    return 0;
  }
}
