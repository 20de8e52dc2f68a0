// The %restart command: edits of the current atom list (deletions, changes of species) and then more
// cycles of Fourier recycling from the structure file's list 15.
#pragma once

#include <functional>

namespace wkob92 {

class Run;

// The recycling of the Fourier part of the program, as the restart command drives it.
struct Recycling {
  // The map defaults; returns the work size.
  std::function<int()> defaults;
  // One cycle: the counter is kept from cycle to cycle; status negative after a fault, positive to stop.
  std::function<void(int& counter, int cycle, int work_size, int& status)> cycle;
  // Closes the recycling (peak interpretation, listing, new list 15).
  std::function<void(int& status)> stop;
  // The print level the cycles run at, when the command's directives set one.
  std::function<void(int level)> print_level;
};

// The %restart command as the job loop calls it.
// Without the recycling's hooks the edits are applied and stored, and the listing says that the cycles
// need the %fourier command.
void RESTAR(Run& run, int& status, const Recycling& recycling);

}  // namespace wkob92
