// The program's routine STOPR.
// The close of Fourier recycling: the final atom list of list 15, with the peaks nearly as high as the
// last labelled atom taken into the final interpretation, printed as the final peak table and stored.
#pragma once

#include <iosfwd>
#include <vector>

#include "wkob92/peak_table.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92 {

// codes: work array of the interpretation codes. The species of the labelled atoms are kept; their
// serials become fragment numbers. List 15 is rewritten with the bonds of the interpretation.
void STOPR(StructureFile& file, std::vector<int>& codes, PeakTableState& state, const PeakTableInputs& in,
           std::ostream& out);

}  // namespace wkob92
