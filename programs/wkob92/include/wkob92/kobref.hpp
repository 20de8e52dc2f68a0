// The %kobref command: the reflections and phases that the least-squares program KOBREF leaves in the
// structure file as list 6 become a new list 7, so that later commands work on the refined phases.
#pragma once

#include <vector>

#include "wkob92/lists.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92 {

class Run;

// One record of list 6.
struct RefinedReflection {
  Hkl hkl;
  int reflection_class = 0;
  float f = 0.0f;
  float sigma = 0.0f;
  float phase = 0.0f;  // degrees
};
// Writes list 6 as the least-squares program leaves it (records of class 0 unless given otherwise).
void write_list6(StructureFile& file, const std::vector<RefinedReflection>& records);

// The %kobref command as the job loop calls it.
void KOBREFM(Run& run, int& status);

}  // namespace wkob92
