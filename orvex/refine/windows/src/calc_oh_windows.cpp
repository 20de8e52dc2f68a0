#include "orvex/refine/calc_oh_windows.hpp"

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/refine/atomic_charges.hpp"
#include "orvex/refine/parst.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

std::vector<std::string> GETCHARGES(CalcOhSettings& settings, const std::vector<std::string>& oxygens) {
  using namespace dlgkit;
  static std::vector<std::string> items;
  static std::vector<int> chosen;
  static int water, hydroxyl, count;
  static CalcOhSettings shown;
  items.clear();
  for (const std::string& o : oxygens) items.push_back(xtalmath::padded(o, 8));
  chosen.assign(items.size(), 0);
  count = static_cast<int>(items.size());
  shown = settings;
  water = shown.water ? 1 : 0;
  hydroxyl = 1 - water;

  OVXOPENDIALOGBOXW("CALC-OH Control Panel");
  OVXTEXTW("CALC-OH by M. Nardelli, University of Parma");
  OVXNEWLINEW();
  OVXCENTERW();
  OVXBOLDFONTW(1);
  OVXTEXTW("Modelling hydroxyl and water H atoms");
  OVXBOLDFONTW(0);
  OVXNEWLINEW();
  OVXCENTERW();
  OVXTEXTW("M. Nardelli (1999).");
  OVXITALICFONTW(1);
  OVXTEXTW("J. Appl. Cryst.");
  OVXITALICFONTW(0);
  OVXBOLDFONTW(1);
  OVXTEXTW("32,");
  OVXBOLDFONTW(0);
  OVXTEXTW("563-571.");
  OVXNEWLINEW();
  OVXOPENBOXW("named_l,scored", "Search mode");
  OVXRADIOBUTTONW("Search for water hydrogens", water);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Search for X-OH hydrogens", hydroxyl);
  OVXGANGW(2, {water, hydroxyl});
  OVXCLOSEBOXW();
  OVXSPACEW();
  OVXOPENBOXW("named_l,scored", "O Atoms for H search");
  OVXMULTIBOXW(8, 5, items, count, chosen);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("named_l,scored", "Parameters");
  OVXTEXTW(" Gaussian coefficient");
  OVXTABW();
  OVXEDITREALW(shown.gaussian, 8);
  OVXNEWLINEW();
  OVXTEXTW(" O-H distance (Angstroms)");
  OVXTABW();
  OVXEDITREALW(shown.oh_distance, 8);
  OVXNEWLINEW();
  OVXTEXTW(" Charge on H atoms (electrons)");
  OVXTABW();
  OVXEDITREALW(shown.h_charge, 8);
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result != 1) return {};
  shown.water = water != 0;
  settings = shown;
  std::vector<std::string> selected;
  for (std::size_t k = 0; k < oxygens.size(); ++k)
    if (chosen[k] != 0) selected.push_back(oxygens[k]);
  return selected;
}

void CHARGES(int& status, const OxygenSites& sites) {
  WRITEPARSTFILE(status);
  if (status != 0) return;
  status = 1;
  const std::string ins = FULLPATH("parst.ins"), charges_file = FULLPATH("charges.ins");
  ParstRead read;
  try {
    read = read_parst_structure(syskit::read_text_file(ins));
  } catch (const std::exception& e) {
    read.error = e.what();
  }
  if (!read.structure) {
    OVXINFOMESSAGE("Error in PARST instruction file%nl" + read.error);
    return;
  }
  const AtomicCharges charges = atomic_charges(*read.structure, [](std::string_view text) { OVXINFOMESSAGE(text); });
  if (charges.status != 0) return;
  CalcOhSettings settings;
  const std::vector<std::string> chosen = GETCHARGES(settings, sites.oxygens);
  if (chosen.empty()) {
    start_files::remove(ins);
    start_files::remove(charges_file);
    return;
  }
  try {
    syskit::write_file_atomic(charges_file,
                              charges_ins_text(chosen, settings, sites.h_type, *read.structure, charges.charges));
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot write charges.ins%nl" + std::string(e.what()));
    return;
  }
  status = 0;
}

void RUN_HYDROGEN() {
  const std::string program = calc_oh_program();
  if (program.empty()) {
    OVXINFOMESSAGE(calc_oh_missing_advice());
    return;
  }
  SXMDLIN1(20);
  if (STRUCTURE_MODEL.atom_count <= 0) {
    OVXENDJOB(1);
    return;
  }
  OVXSTARTJOB(calc_oh_job_title, 0);
  const OxygenSites sites = oxygen_sites(STRUCTURE_MODEL);
  if (sites.o_type == 0 || sites.oxygens.empty()) {
    OVXINFOMESSAGE("No Oxygen atoms in this structure !");
    OVXENDJOB(1);
    return;
  }
  if (sites.h_type == 0) {
    OVXINFOMESSAGE("No Hydrogen atoms in this structure !");
    OVXENDJOB(1);
    return;
  }
  int status = 0;
  CHARGES(status, sites);
  if (status != 0) {
    OVXENDJOB(1);
    return;
  }
  OVXSYSCALL1(program, std::vector<std::string>{}, start_detached);
  OVXENDJOB(0);
}

}  // namespace orvex
