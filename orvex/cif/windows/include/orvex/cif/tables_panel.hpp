// Publish > "CIF TABLES": the job, its control panel and dialogs.
#pragma once

#include "orvex/cif/tables_writer.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// The job of the menu item: offers to build archive.cif first, checks the project's CIF, runs the panel.
void RUN_VOVERI();
// The panel's cycle until Quit or Cancel.
void VOVERI_MAIN();

// The control panel with the option of `choice` preselected; the option chosen, 'Q' for Cancel.
char VOVERIMENU(char choice, const std::string& structure_code, const std::string& compound);
// The one-line query box: the edited text on OK, nullopt on Cancel or when the window is closed.
std::optional<std::string> GETANS1(std::string_view prompt, std::string answer, std::size_t capacity = 80);
// The structure-factor dialog: 1 with the four values taken, 2 (Cancel) with them unchanged.
int VOVERIBOX1(std::string& fcf_name, std::string& tables_name, int& paper, int& lines_per_page);
// The paper-size buttons' callback: the lines per page of the paper chosen.
int F_CIFTB971();
// The tables dialog: 1 with the CIF name and options taken, 2 (Cancel) with nothing to do.
int VOVERIBOX2(std::string& cif_name, cif_tables::TableOptions& options);

// The structure code and compound name a project's structure name gives; nullopt when the user must
// be asked (a blank name, or one whose last word ends in "voveri").
std::optional<std::string> tables_structure_code(std::string_view structure_name);

}  // namespace orvex
