// CALC-OH, the outside program that places the hydrogen atoms of hydroxyl groups and water molecules:
// the oxygen atoms it may treat, its search settings, and its input charges.ins beside parst.ins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "orvex/refine/atomic_charges.hpp"

namespace orvex {

inline constexpr std::string_view calc_oh_job_title = "CALC-OH - Search for OH hydrogens ";

// The scattering types named exactly "O" and "H" (the last of each when several are; 0 for none) and
// the labels of the atoms of the "O" type, their first four characters in upper case, in model order.
struct OxygenSites {
  int o_type = 0;
  int h_type = 0;
  std::vector<std::string> oxygens;
};
OxygenSites oxygen_sites(const StructureModel& model);

// The settings of the control panel, at their start values.
struct CalcOhSettings {
  bool water = true;          // "Search for water hydrogens", else X-OH hydrogens
  double gaussian = 5.0;      // Gaussian coefficient
  double oh_distance = 0.85;  // O-H distance (Angstroms)
  double h_charge = 0.45;     // charge on H atoms (electrons)
};

// charges.ins: the counts and settings, one line per chosen oxygen with the charge on H, then every
// atom of parst.ins with its charge.
std::string charges_ins_text(const std::vector<std::string>& chosen_oxygens, const CalcOhSettings& settings, int h_type,
                             const ParstStructure& structure, const std::vector<double>& charges);

// hydrogen of the programs folder, else on PATH; "" when there is none; the advice then.
std::string calc_oh_program();
std::string calc_oh_missing_advice();

}  // namespace orvex
