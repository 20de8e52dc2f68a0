// The program's routine PATTER.
// The Patterson command: a Patterson synthesis of list 7 with |E|², |F|² or |F||E| coefficients in the
// Patterson symmetry of the space group, searched for peaks by the map machinery of the Fourier command.
#pragma once

#include <string>
#include <string_view>

#include "wkob92/fourier.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

class Run;

// The group's operators without their translations, with the inversion: the symmetry of its Patterson.
SymmetryData patterson_symmetry(const SymmetryData& symmetry);

// The five-character Laue class of a crystal family and symbol ("p 4/m m m" -> "4/mmm").
std::string LAUE(std::string_view symbol, int family);

// DIRPAT: the directives of %patterson; -1 after a directive error (reported on out).
int DIRPAT(Run& run, MapParameters& p, std::ostream& out);

// The Patterson coefficients of list 7 for the map type of the parameters.
std::vector<PhasedCoefficient> patterson_coefficients(const ReflectionList& list, int type);

// PATTER: the command as the job loop calls it.
void PATTER(Run& run, int& status);

}  // namespace wkob92
