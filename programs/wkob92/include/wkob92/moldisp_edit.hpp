// Editing the molecular display's atom set: deleting atoms by clicking, hiding, showing or deleting
// them with a polygon, giving an atom a new species, and writing the edited set back as list 15 (and
// its copy, list 30) with the recycling stage the user asked for.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "wkob92/moldisp_geometry.hpp"
#include "wkob92/moldisp_model.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92::moldisp {

struct EditResult {
  std::string message;               // the bottom line
  std::vector<std::string> listing;  // lines for the listing, in order
};

// The atom under a click, nearest first in depth; of two at one distance the farther. -1 for a miss.
int pick_in_depth(const DisplayModel& model, Click click, bool visible_only);
// Deletes the atoms under the clicks (and their symmetry copies).
EditResult DELAT(DisplayModel& model, std::span<const Click> clicks);
// -2 when (x, y) lies inside the polygon of the first n vertices (the last repeating the first).
int INTERNO(int x, int y, std::span<const Click> polygon, int n);
// Polygon actions: -23 delete inside, 23 hide inside, 223 hide outside, 123 show all.
EditResult DELHIDE(DisplayModel& model, int choice, std::span<const Click> clicks);
// Gives the atom under the click the species of legend entry `entry`.
EditResult RELAB(DisplayModel& model, Click click, int entry);
// Compacts the atom set to the atoms not deleted, keeps their bonds renumbered and sets the stage.
void MODCOM(DisplayModel& model, int stage);
// Writes the atom set as list 15 and copies it to list 30.
void write_back(StructureFile& file, const DisplayModel& model);

}  // namespace wkob92::moldisp
