// A cell as the program keeps it, from edges (Å) and angles (degrees).
#pragma once

#include <array>

#include "wkob92/crystal.hpp"

inline wkob92::CrystalData cell_of(std::array<float, 6> p) {
  wkob92::CellParameters cell;
  cell.edges = {p[0], p[1], p[2]};
  cell.angles = {p[3], p[4], p[5]};
  return wkob92::YFL01(wkob92::FRM01(cell));
}
