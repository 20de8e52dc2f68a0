// Data > HKL TOOL and Twinning Tools > Make HKLF5: the suite's programs hkl and twinwriter started on the
// project's reflection file without waiting.
#pragma once

namespace orvex {

// Option 1 Statistics, 2 SpaceGroup, 3 RMerge. hkl reads the project's .ins, else hkltool.ins written
// from the model's cell (asked for in "Unit Cell and Crystal Data" when the model has none).
void RUN_HKLTOOL(int option);
// twinwriter on the current reflection file (chosen first when it is missing), writing hklf5.hkl; its
// start file twinwriter.ins from the cell and lattice of the project's .ins. Nothing without a cell.
void RUN_HKLF5();
// Absorb > Numerical > GAUSSIAN: the suite's gaussian on the current reflection file (chosen first when it
// is missing) and the crystal faces of faces.def, waited for in a job; it writes gaussian.hkl (an earlier
// one kept as gaussian.hkl.bak), gaussian.cif and gaussian.lst. The advice when the program is missing,
// the file check when faces.def is.
void RUN_GAUSSIAN();

}  // namespace orvex
