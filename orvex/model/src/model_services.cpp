// The service table of the model readers and its defaults.
#include "orvex/model/model_services.hpp"

#include <cmath>
#include <string>

#include "orvex/model/element_table.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"

namespace orvex {

ModelServices default_model_services() {
  ModelServices s;
  s.probe_radiation = [] { return std::string("x-ray"); };
  s.fprime = fprime_dispersion;
  s.modify_h_absorption = [](double&) {};
  s.hm_space_group = [] {
    // The model's symmetry identified in the space-group table, without a setting suffix.
    std::string hall, symbol;
    int number = 0;
    GS_SUB1(hall, symbol, number);
    if (number == 0 || symbol.empty())
      return std::string("unknown");
    return symbol.substr(0, symbol.find(':'));
  };
  s.crystal_system_from_cif = [] { return std::string("unknown"); };
  s.zero_common = [] { EXPERIMENT_CELL.clear(); };
  return s;
}

ModelServices& model_services() {
  static ModelServices services = default_model_services();
  return services;
}

} // namespace orvex
