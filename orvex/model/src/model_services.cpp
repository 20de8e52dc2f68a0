// The service table of the model readers and its defaults.
#include "orvex/model/model_services.hpp"

#include <cmath>
#include <string>

#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/structure_model.hpp"

namespace orvex {

// Supplies the default functions behind the model readers' service table. The table is built on
// the first call of model_services and handed out by reference, so an entry replaced there is seen
// by all later callers.
ModelServices default_model_services() {
  ModelServices s;
  s.probe_radiation = [] { return F_GETPROBERADIATION(); };
  s.fprime = fprime_dispersion;
  s.hm_space_group = [] { return F_GETHMSPACEGROUP(); };
  s.crystal_system_from_cif = [] { return F_GETCRYSTALSYSTEM1(); };
  s.zero_common = [] { EXPERIMENT_CELL.clear(); };
  s.attenuation = [](std::string_view symbol, double wavelength) {
    // An attenuation that cannot be found is passed on as -1.0.
    return total_attenuation(symbol, wavelength).value_or(-1.0);
  };
  return s;
}

ModelServices& model_services() {
  static ModelServices services = default_model_services();
  return services;
}

}  // namespace orvex
