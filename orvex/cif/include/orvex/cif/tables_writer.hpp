// CIF TABLES: publication tables from a CIF through a table format file (voveri.rta, voveri.rtm,
// voveri.def): single-valued template lines, looped tables with symmetry codes and the operator list.
#pragma once

#include "orvex/cif/tables_line.hpp"
#include "orvex/cif/tables_reader.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::cif_tables {

// The settings of one run of the tables panel.
struct TablesSettings {
  std::string structure_code = "?";  // stem of the file names proposed
  std::string compound = "?";        // "_comno" in the tables, at most 40 characters
  int next_table = 1;                // the next "_tabno"
  std::string format_folder;         // default folder of the format files, a plain prefix
};

// The table check boxes in dialog order, then the three format buttons.
enum TableOption {
  crystal_data,
  atom_coordinates,
  selected_bonds,
  full_bonds,
  anisotropic,
  hydrogen_atoms,
  selected_torsions,
  full_torsions,
  hydrogen_bonds,
  format_rtf_angstrom,
  format_rtf_pm,
  format_plain,
  table_option_count
};
using TableOptions = std::array<int, table_option_count>;
// Crystal data, atoms, full bonds and angles and displacement parameters, as plain text.
TableOptions default_table_options();
// "rta", "rtm" or "def" for the format buttons.
std::string format_extension(const TableOptions& options);

// A format file as the writer reads it: lines of 80 characters, control characters made blank.
std::vector<std::string> format_lines(std::string_view text);

enum class TablesResult { written, failed, cancelled };

// The Hermann-Mauguin symbol of the space-group table's setting whose operations the Hall symbol gives
// ("P 2yb": "P 1 21 1"); "" when the symbol cannot be read, no setting has them, or the group number
// (when given) names another group.
std::string hm_symbol_of_hall(std::string_view hall, std::string_view number);
// A block that names its group by the Hall symbol alone, as refinement programs of today write it,
// gets the Hermann-Mauguin symbol derived from it under both its names, unless it has one already.
void complete_space_group_symbol(TablesCif& cif);

// The tables of one data block after a format file, appended to out. The space-group symbol is
// completed first. A failure is reported in a box
// ("... not found", "Loop mismatch or items missing", "Syntax error in voveri.* file").
TablesResult write_tables(TablesCif& cif, const std::vector<std::string>& format, const TableOptions& options,
                          int& next_table, std::string& out);

// Asks the user for a line of text: the prompt and the text shown; the text as left, nullopt on Cancel.
using AskText = std::function<std::optional<std::string>(std::string_view prompt, std::string preset)>;

// Option T after its dialog: reads the CIF (block choice), finds the format file (structure folder,
// default folder, then a full name asked for) and writes the structure code's ".tex" in the structure
// folder. Nothing is written unless the whole table file was made; Cancel at the format-file prompt
// gives `cancelled`.
TablesResult run_tables(TablesSettings& settings, std::string_view cif_name, const TableOptions& options,
                        const AskText& ask);

// The whole file written at once beside its target and renamed into place; false after a box.
bool write_tables_file(const std::filesystem::path& file, std::string_view text);

}  // namespace orvex::cif_tables
