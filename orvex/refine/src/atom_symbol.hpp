// The element symbol that the outside programs' model files carry for an atom: the scattering-factor
// name of its type in upper case, cut or padded to the field.
#pragma once

#include <string>

#include "orvex/model/structure_model.hpp"
#include "xtalmath/text.hpp"

namespace orvex::detail {

inline std::string type_name(const StructureModel& m, int atom) {
  const int type = m.atom_type[static_cast<std::size_t>(atom)];
  return type > 0 && type <= m.sfac_count
             ? std::string(xtalmath::trim(m.sfac_names[static_cast<std::size_t>(type - 1)]))
             : std::string();
}

inline std::string atom_symbol(const StructureModel& m, int atom, std::size_t width) {
  return xtalmath::padded(xtalmath::upper(type_name(m, atom)), width);
}

}  // namespace orvex::detail
