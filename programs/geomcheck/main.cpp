// GEOMCHECK: the statistics Mogul found for the bonds, angles and torsions of the structure, from
// mogul.out in the current folder (the structure folder orvex32 starts it in).
#include "viewer.hpp"

int main() { return geomcheck::GEOMCHECK(); }
