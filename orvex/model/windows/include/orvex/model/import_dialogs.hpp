// The Model-menu imports: the choice of the file to import and the list of a CSD-FDAT file's entries,
// in front of the jobs of cssr_import.hpp and fdat_import.hpp.
#pragma once

#include "orvex/model/fdat_import.hpp"

namespace orvex {

// Model-menu "CSSR XR File": asks for the file, then import_cssr_file.
void RUN_XR2SX();

// Model-menu "GX MA File": asks for the GX model file and converts it (WIN_MATOINS) into the first free
// import01.ins ... import99.ins of the structure folder; "New SHELX file IMPORTnn.INS written".
void RUN_MATOINS();

// Model-menu "CSD FDAT File": asks for the FDAT file, then import_fdat_file with the dialog that lists
// its entries with coordinates and converts the selected one or all of them.
void RUN_CAM2SX();

// The dialog of the entries: the two radio buttons, the refcode list, the comment and journal lines.
// True for OK.
bool choose_fdat_entries(CsdImportState& state);

// The refcode list's callback: a double click closes the dialog (0, which converts nothing); a
// selection shows the entry's comment and journal lines (2).
int F_FDAT1();

}  // namespace orvex
