// wkob92's readers: the command file through the job loop (the commands and their directive cards), the
// %data command with its cell, space-group symbol, content (the species of form.dat), fragments and the
// reflection file it names (DATAIN), the %normal command with its known fragment, and the structure
// history of the MolEN name file (struc.nme), a fragment file of %fourier and the project's .ins and .res
// whose CELL and ZERR cards the end of a run merges. The input's first byte chooses: the command file (the
// reflection file "fuzz.hkl" follows a line "%%hkl"), struc.nme, the fragment file, or the .ins with the
// .res after a line "%%res". Slashes are taken as these files have them (p 21/c, SYMM -X, 1/2+Y, -Z).
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/history.hpp"
#include "wkob92/job.hpp"
#include "wkob92/mapgeom.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/shell.hpp"
#include "wkob92/symbols.hpp"

namespace {

// The command file names the files of the run (the structure, the reflections, a fragment), each taken in
// the scratch folder unless it is absolute, and the fuzzer may name only files of that folder. A name leaves
// it only through a "/" at its start ("/etc/x") or after ".." ("../x", "a/../x"), each after a character that
// is no letter or digit: such a command file is not run. A "/" after a letter or digit, as in the space
// group "p 21/c" or the fraction "1/2", is taken as it stands.
bool names_only_scratch_files(std::string_view commands) {
  for (std::size_t at = commands.find('/'); at != std::string_view::npos; at = commands.find('/', at + 1))
    if (at == 0 || !std::isalnum(static_cast<unsigned char>(commands[at - 1]))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wkob92;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  orvex_fuzz::clear_scratch();
  const auto& folder = orvex_fuzz::scratch();
  std::ostringstream listing;
  const auto form_dat = ORVEX_FUZZ_DATA_DIR "/form.dat";
  switch (choice % 4) {
  case 0: break;
  case 1: {
    orvex_fuzz::write_input("struc.nme", text);
    std::istringstream none;
    Run run(none, listing, folder);
    run.history()[0] = 1;
    int status = 0;
    for (int index = 0; index <= 17; ++index) HISTOR(run, index, index * 7, status);
    return 0;
  }
  case 2: {
    // A sucrose cell in P 21 with the content C, H, O.
    static const auto species = read_species(form_dat, {{"c", 24}, {"h", 44}, {"o", 22}}).species;
    static const CrystalData crystal = YFL01(FRM01(CellParameters::from_card({7.76f, 8.70f, 10.86f, 90, 102.9f, 90})));
    static const SymmetryData symmetry = *INSYM("p 21", std::nullopt);
    std::istringstream in{std::string(text)};
    read_fragment(in, species, crystal, symmetry);
    return 0;
  }
  default: {
    const auto [ins, res] = orvex_fuzz::split_at_line(text, "%%res");
    orvex_fuzz::write_input("fuzz.ins", ins);
    orvex_fuzz::write_input("fuzz.res", res);
    WRITESHELXFILE(folder, "fuzz");
    return 0;
  }
  }
  const auto [commands, hkl] = orvex_fuzz::split_at_line(text, "%%hkl");
  if (!names_only_scratch_files(commands)) return 0;
  orvex_fuzz::write_input("fuzz.hkl", hkl);
  std::istringstream in{std::string(commands)};
  Run run(in, listing, folder);
  run.form_dat = form_dat;
  run.install(cmd_data, DATAKOB);
  run.install(cmd_normal, NORMAL);
  run.KOB92();
  return 0;
}
