// Model > "Space Group Tool" without its windows: what the tool shows of a group, the LATT and SYMM cards
// it writes to symm.out, and the rewrite of the project's instruction file and STRUCT.CIF for the group.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// What the tool shows after Go; all blank after a failed lookup.
struct SpaceGroupDisplay {
  std::string setting, hall, number, crystal_system, laue_group, point_group, lattice_type, centrosymmetric,
      extra_information, equivalent_positions, multiplicity;
  std::string formatted_symbol;             // "P2{sub 1}2{sub 1}2{sub 1}"
  std::vector<std::string> operators;       // lower case, 21 characters at most
  std::vector<std::string> lattice_points;  // (I1,2X,3F6.3)
  std::vector<std::string> special_positions;
  // Kept for LATT/SYMM.
  std::string full_symbol;  // the table's form of the symbol
  std::vector<std::string> shelx_cards;
  int group_number = 0;
};

// SETSPGRSTRING: the short symbol with its screw axes as subscripts.
std::string SETSPGRSTRING(std::string_view short_symbol);

// Go: fills `display` for the symbol; false (and everything blank) when the symbol is not a known group.
bool lookup_space_group(std::string_view symbol, SpaceGroupDisplay& display);

// symm.out: one 40-character record per card.
std::string symm_out_text(std::span<const std::string> cards);

// The instruction file with the group's cards: LATT and SYMM cards (in any case) dropped, a REM line after
// TITL, the cards before the first SFAC line. nullopt with `error` set when the file has no SFAC line
// (the cards would have nowhere to go).
std::optional<std::string> ins_with_space_group(std::span<const std::string> lines, std::span<const std::string> cards,
                                                std::string_view full_symbol, std::string& error);

// STRUCT.CIF with the group's items: crystal system, number, Hermann-Mauguin and Hall symbols under their
// current names; _chemical_formula_structural dropped. An item whose value stands on the line after its
// name has that line replaced as well, so that no value is left without its name.
std::string struct_cif_with_space_group(std::span<const std::string> lines, const SpaceGroupDisplay& display);

// Update Model: the instruction file, then STRUCT.CIF, each kept first as a numbered backup and rewritten
// whole (temporary file and rename). Lines for the user (what was done or why not) in `notes`.
void update_model_space_group(const std::filesystem::path& ins, const std::filesystem::path& struct_cif,
                              const SpaceGroupDisplay& display, std::vector<std::string>& notes);

}  // namespace orvex
