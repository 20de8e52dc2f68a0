// The service table of the model readers and its defaults.
#include "orvex/model/model_services.hpp"

#include <cmath>
#include <string>

#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"

namespace orvex {

void nearest_tabulated_dispersion(std::string_view symbol, double wavelength, double& fp,
                                  double& fpp, double& mu) {
  fp = fpp = mu = 0;
  std::string s(symbol);
  int z = 0;
  std::string name;
  ElementProperties props{};
  PROP_LOOKUP(s, z, name, props);
  if (z == 0)
    return;
  // K-alpha wavelengths of the three tabulated radiations and the first of their three columns
  // (1-based property numbers 10, 13, 16).
  struct Line {
    double lambda;
    int first;
  };
  static constexpr Line lines[] = {{1.54184, 10}, {0.71073, 13}, {0.56087, 16}};
  const Line* best = &lines[0];
  for (const Line& l : lines)
    if (std::abs(l.lambda - wavelength) < std::abs(best->lambda - wavelength))
      best = &l;
  fp = props[best->first - 1];
  fpp = props[best->first];
  mu = props[best->first + 1];
}

ModelServices default_model_services() {
  ModelServices s;
  s.probe_radiation = [] { return std::string("x-ray"); };
  s.fprime = nearest_tabulated_dispersion;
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
