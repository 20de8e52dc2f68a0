// ccdpanel's readers: the start file ccdpanel.ins (with gaussian.ins), unimerge.dat, UNIMERGE's result
// lists, the cell and orientation of the import CIF or an RMAT file, UNIMERGE records, the faces'
// absorption coefficient, the UNIMERGE files joined by the concatenation window, and the first Denzo file's
// header with the instrument's import.cif (after a line "%import.cif") for framesrv.ins. The input's first
// byte chooses the reader.
#include <cstdint>
#include <string>

#include "ccdpanel/cell_loaders.hpp"
#include "ccdpanel/framesrv_ins.hpp"
#include "ccdpanel/reflection_files.hpp"
#include "ccdpanel/results.hpp"
#include "ccdpanel/run_control.hpp"
#include "ccdpanel/settings.hpp"
#include "ccdpanel/start_file.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ccdpanel;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  orvex_fuzz::clear_scratch();
  const auto& folder = orvex_fuzz::scratch();
  CcdPanelSettings s = initial_settings("fuzz");
  switch (choice % 9) {
  case 0: {
    const auto [start, gaussian] = orvex_fuzz::split_at_line(text, "%gaussian");
    orvex_fuzz::write_input("ccdpanel.ins", start);
    orvex_fuzz::write_input("gaussian.ins", gaussian);
    read_start_file(folder, s);
    identity_line(s);
    unimerge_dat_text(s);
    break;
  }
  case 1: {
    // The panel asks for the words of a refusal, as the program does at its start and when it is handed back.
    std::string refusal;
    orvex_fuzz::write_input("unimerge.dat", text);
    read_unimerge_dat(folder, s, &refusal);
    unimerge_dat_text(s);
    break;
  }
  case 2:
    for (const char* name : {"reject.lst", "twobad.lst", "outlier.lst", "missing.lst"})
      orvex_fuzz::write_input(name, text);
    read_result_lists(folder, s);
    if (choice & 8) collect_rejections(s, folder);
    break;
  case 3: load_cell_from_cif(orvex_fuzz::write_input("import.cif", text), s); break;
  case 4: load_cell_from_rmat(orvex_fuzz::write_input("fuzz.rmat", text), s); break;
  case 5: {
    const auto file = orvex_fuzz::write_input("fuzz.unimerge", text);
    scale_factor_count_of(file);
    has_direction_cosines(file);
    orvex_fuzz::for_each_line(text, [](std::string_view line) { read_unimerge_record(line); });
    convert_shelx_to_unimerge(file, folder / "out.unimerge");
    break;
  }
  case 6: faces_absorption(orvex_fuzz::write_input("faces.def", text)); break;
  case 7: {
    ConcatEntry entry;
    entry.full_name = orvex_fuzz::write_input("part.unimerge", text).string();
    entry.batch = 3;
    concatenate({entry}, folder / "joined.unimerge", xtalmath::UnitCell(10, 11, 12, 90, 100, 90), (choice & 16) != 0);
    break;
  }
  default: {
    const auto [denzo, cif] = orvex_fuzz::split_at_line(text, "%import.cif");
    orvex_fuzz::write_input("frame001.x", denzo);
    orvex_fuzz::write_input("import.cif", cif);
    write_framesrv_ins(folder, s);
    break;
  }
  }
  return 0;
}
