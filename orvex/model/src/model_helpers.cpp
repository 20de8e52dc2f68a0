#include "orvex/model/model_helpers.hpp"

#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"

namespace orvex {

void GETJOBTITLE(std::string& text) { text = STRUCTURE_MODEL.title.substr(0, 72); }

void GET_DENSITY_FORMULAWT(double& density, double& formula_weight) {
  density = formula_weight = 0;
  const StructureModel& m = STRUCTURE_MODEL;
  const double v = m.cell.volume();
  if (m.sfac_count <= 0 || !(v > 5.0)) return;
  int z0 = m.operator_count * m.lattice_point_count;
  if (z0 == 0) z0 = 1;
  if (m.acentric == 0) z0 *= 2;
  double fw = 0;
  for (int t = 1; t <= m.sfac_count; ++t) {
    std::string symbol = m.sfac_names[t - 1].substr(0, 2);
    int z = 0;
    std::string name;
    ElementProperties props{};
    PROP_LOOKUP(symbol, z, name, props);
    fw += props[20] * m.unit_counts[t - 1];  // property 21: atomic weight
  }
  const int z = m.z != 0 ? m.z : z0;
  formula_weight = fw / z;
  // Avogadro's number x 1e-24 (cubic angstroms to cubic centimetres), to the digits a density of four
  // figures needs: the older 0.6023 put published densities one in the last digit low.
  constexpr double avogadro_e24 = 0.6022141;
  density = z * formula_weight / (avogadro_e24 * v);
}

}  // namespace orvex
