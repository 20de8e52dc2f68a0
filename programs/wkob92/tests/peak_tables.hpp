// Small hand-built atom tables for the recycling tests: species, table entries and a cubic cell.
#pragma once

#include <array>

#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"

namespace peak_tables {

inline wkob92::Species species(const char* label, int in_cell, int z, float radius) {
  wkob92::Species s;
  s.label = label;
  s.in_cell = in_cell;
  s.atomic_number = z;
  s.line1_rest = {0.0f, radius, 0.0f};
  return s;
}

inline wkob92::Atom table_entry(float height, std::array<float, 3> xyz, int species_number, int serial) {
  wkob92::Atom a;
  a.species = species_number;
  a.serial = serial;
  a.xyz = xyz;
  a.occupancy = height;  // list 15 keeps the height here
  a.weight = 1.0f;       // and the site occupancy here
  return a;
}

inline wkob92::CrystalData cubic_cell(float edge) {
  wkob92::CrystalData c;
  c.edges = {edge, edge, edge};
  c.angles = {90.0f, 90.0f, 90.0f};
  c.metric = {edge * edge, 0, 0, 0, edge * edge, 0, 0, 0, edge * edge};
  return c;
}

}  // namespace peak_tables
