// A cell as the program keeps it, from edges (Å) and angles (degrees).
#pragma once

#include <array>

#include "wkob92/crystal.hpp"

inline wkob92::CrystalData cell_of(std::array<float, 6> p) {
  return wkob92::YFL01(wkob92::FRM01(wkob92::CellParameters::from_card(p)));
}
