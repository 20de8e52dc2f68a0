// Publish > "ARCHIVE", "ACTA-C" and "CCDC": the builder job of the publication CIFs, its control panel,
// the choice of secondary CIFs, the merge into temp.cif and the absolute-configuration question.
#pragma once

#include <string>
#include <vector>

#include "orvex/cif/build_assembly.hpp"

namespace orvex {

void RUN_CIF_ARCHIVE();
void RUN_CIF_DOC();
void RUN_CIF_DEP();
void RUN_CIF_UPDATE(cif_build::BuilderMode mode);

// The control panel over the CIFs of the structure folder; cancel 1 when the user cancelled or there is
// no CIF.
void CIFPROG_MENU_WINDOW(cif_build::CifBuilderState& state, int& cancel);
// The secondary CIFs: afterwards state.cifs holds full paths, the primary first.
void SELECTSECCIFS(cif_build::CifBuilderState& state, int& cancel);
// The chosen CIFs checked and merged into temp.cif, the absolute-configuration line added.
void CIF_MERGE(cif_build::CifBuilderState& state, int& cancel);
// The absolute-configuration code for a non-centrosymmetric project group, "" when none is to be written.
std::string CIF_MERGE1();

// The panel: 1 for OK. mode 1 archive, 2 journal, 3 deposition; the option variables in and out.
int DISPLAYCIFARCHIVEBOX(const std::string& title, int mode, std::vector<std::string>& list, int& selection,
                         int& search, int& log, int& keyboard, int& dictionary, int& new_names);
// The multiple choice over the names; 2 for Cancel.
int DISPLAYCIFARCHIVEBOX1(const std::string& title, std::vector<std::string>& names, std::vector<int>& flags);

}  // namespace orvex
