// The CIF data block of a structure that is solved but not refined: what the project knows without a
// refinement CIF, for the CIF builder to take before anything else. From the loaded model (the solution's
// result file, else the instruction file) and its crystal data: the formula weight, cell volume, density,
// F(000), absorption coefficient, wavelength and radiation, the symmetry operators and the scattering
// types; from the solution, its atoms and the bonds and angles between them; which program solved it, by
// which method, and a note that nothing was refined. What is not known is left out, never guessed.
#pragma once

#include <string>

namespace orvex::cif_build {

struct SolutionFacts {
  std::string block_name;        // the data block's name: the structure name
  std::string solution_program;  // the citation of the program whose listing is there; "" when none
  std::string method;            // _atom_sites_solution_primary: "direct", "heavy"; "" when unknown
  bool new_symmetry_names = false;
};

// The block from STRUCTURE_MODEL as loaded (SHELX conventions), in lines of at most 80 characters.
std::string solution_block(const SolutionFacts& facts);

// The block of the project as it stands: its newest model loaded (the solution's .res, else the .ins),
// the program of its newest solution listing, the method of the card in shelxs.ins when that program
// was the integrated solver.
std::string project_solution_block(bool new_symmetry_names);

}  // namespace orvex::cif_build
