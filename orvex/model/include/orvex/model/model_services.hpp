// Services the model readers take from other parts of orvex32 (the crystal-data getters, the
// anomalous-dispersion calculation, the hydrogen cross-section question), reached through one
// replaceable table so that the readers need not link the dialogs and CIF readers behind them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvex {

struct ModelServices {
  // The radiation probe of the crystal data, lower case: "x-ray" or "neutron".
  std::function<std::string()> probe_radiation;
  // f', f'' and the absorption cross-section (barns per atom) of an element at a wavelength.
  std::function<void(std::string_view symbol, double wavelength, double& fp, double& fpp, double& mu)> fprime;
  // Lets the user revise the absorption cross-section of hydrogen in neutron work; when empty the
  // calculated value stands.
  std::function<void(double& value)> modify_h_absorption;
  // The Hermann-Mauguin symbol of the model's symmetry, "unknown" when none is found.
  std::function<std::string()> hm_space_group;
  // The crystal system named by the project's CIF files, "unknown" when absent.
  std::function<std::string()> crystal_system_from_cif;
  // The job layer's reset of the working storage before a project load.
  std::function<void()> zero_common;
  // The total attenuation cross-section (barns per atom) of an element at a wavelength, for mu at the
  // model's own wavelength within the Cu, Mo and Ag bands too; a negative value where there is none.
  std::function<double(std::string_view symbol, double wavelength)> attenuation;
};

// The table in use. Until the owning modules install theirs, it holds the defaults below.
ModelServices& model_services();

// Defaults:
//  probe_radiation          F_GETPROBERADIATION: the probe of the project's STRUCT.CIF, "x-ray"
//                           when it names none
//  fprime                   FPRIME (Cromer-Liberman) at the model's wavelength
//  modify_h_absorption      empty: the calculated value stands (the dialog's answer when nothing
//                           is edited); install_model() of the model's windows sets MODIFYHABSXS
//  hm_space_group           F_GETHMSPACEGROUP: the symbol of the table entry whose operations
//                           are the model's (reloaded from the project's .ins), cut before a
//                           ":" setting suffix; "unknown" when none is found
//  crystal_system_from_cif  F_GETCRYSTALSYSTEM1: the system of STRUCT.CIF, else of import.cif,
//                           else "unknown"
//  zero_common              clears EXPERIMENT_CELL (the part of the working storage this
//                           subsystem owns)
//  attenuation              total_attenuation of attenuation.dat
ModelServices default_model_services();

}  // namespace orvex
