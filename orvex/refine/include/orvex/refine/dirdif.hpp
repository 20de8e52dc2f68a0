// The DIRDIF front end: the start file "crysin" from the project's crystal-data CIF, its control panel's
// reading and rewriting of that file, and the tidy of DIRDIF's files.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

inline constexpr std::string_view dirdif_job_title = "DIRDIF - Crystal Structure Solution";
inline constexpr int crysin_pair_capacity = 20;

// The X-ray source of a wavelength (Å): Cr, Fe, Cu, Mo, Ag.
std::string radiation_symbol(double wavelength);

// What crysin takes from STRUCT.CIF.
struct CrysinFacts {
  std::string space_group;  // as read, 10 characters at most
  double wavelength = 0;
  int z = 1;
  xtalmath::UnitCell cell;
  std::array<double, 6> su{};
  std::vector<std::pair<std::string, int>> formula;  // symbol and number per formula unit
};
// The facts of the block named structure_name; nullopt with the message when the CIF cannot give them.
struct CrysinFactsRead {
  std::optional<CrysinFacts> facts;
  std::string message;
};
CrysinFactsRead read_crysin_facts(const std::filesystem::path& struct_cif, std::string_view structure_name);

// The ten lines of crysin, each ending in '\n'.
std::string crysin_text(std::string_view structure_name, const CrysinFacts& facts);

// The control panel's values of a crysin text.
struct CrysinPanel {
  std::array<std::string, 10> lines;
  std::string title;             // line 2 from column 9
  std::array<double, 6> cell{};  // as typed: the panel shows and edits the numbers of the file
  std::string space_group;       // line 5 columns 9-28
  std::string elements;          // symbols in 3-character columns
  std::string numbers;           // counts in 5-character columns
  int z = 0;
  std::string radiation;  // line 8 columns 10-11
};
// nullopt when the text has fewer than ten lines or its fields do not decode.
std::optional<CrysinPanel> read_crysin_panel(std::string_view text);
// The file after OK; nullopt when the element and number lists give no pair (the file is dropped then).
std::optional<std::string> edited_crysin(const CrysinPanel& panel);

// Removes DIRDIF's files from the folder; how many there were.
int delete_dirdif_files(const std::filesystem::path& folder);
// "A total of ..." after the tidy.
std::string dirdif_tidy_message(int count);

}  // namespace orvex
