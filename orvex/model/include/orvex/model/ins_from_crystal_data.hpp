// A new SHELX instruction file for structure solution, written from the accepted crystal data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex/model/crystal_data.hpp"

namespace orvex {

// What the new file keeps of the instruction file it replaces, as the user wrote it: the numbers of the
// CELL and ZERR cards, each as its text (the wavelength and a .. gamma; Z and the six s.u.), and the HKLF
// card whole (its code, scale and index matrix), trailing blanks removed. Empty where the file has no such
// card.
// Its DISP cards are kept whole too, each with the element it names (as the model spells it): the user's own
// f', f'' and mu stand in place of the tables' for that element. The HKLF card keeps its continuation lines,
// one text with a line break before each.
struct GivenCards {
  std::vector<std::string> cell, zerr;
  std::string hklf;
  std::vector<std::pair<std::string, std::string>> disp;  // element, card
};
// The first CELL, ZERR and HKLF cards of an instruction file (none when it cannot be read).
GivenCards given_cards(const std::filesystem::path& ins);

// The cards of the file (TITL to END) from STRUCTURE_MODEL (wavelength, cell, SFAC names and
// UNIT counts as the sheet set them), the sheet (space group, Z, temperature, size text, probe and
// reflection format) and the group's symmetry cards. Neutron work asks about the absorption of
// each H type through the model services. A number of CELL or ZERR (but Z, a count written whole) that the
// sheet leaves as `given` states it is written as given (63.5035 stays 63.5035, 0.00150 stays 0.00150); any other with
// the decimals it needs beyond the card's own. The HKLF card of `given` stands as it was, with the code the sheet
// chose. SFAC and UNIT cards stay within 80 columns, going on on further cards of the same name.
std::vector<std::string> crystal_data_ins_cards(const CrystalDataSheet& sheet,
                                                const std::vector<std::string>& symmetry_cards,
                                                const std::string& structure_name, const GivenCards& given = {});

// The most fields (names or counts of 5 columns) one SFAC or UNIT card holds within 80 columns.
inline constexpr int fields_per_card = 14;

// Writes the cards to the file (made beside it and renamed into place). False, with the reason,
// when it cannot be written; the previous file then stays as it was.
bool write_crystal_data_ins(const std::filesystem::path& file, const std::vector<std::string>& cards,
                            std::string& error);

// The DISP card of an element (the first two characters of an SFAC name) at a wavelength: f', f'' and the
// absorption cross-section from the suite's own tables (FPRIME), as the crystal data write it.
std::string disp_card(std::string_view name, double wavelength);

// Whether the wavelength lies within 1 % of Cu, Mo or Ag K-alpha, where the reader's own
// dispersion terms serve and no DISP cards are written.
bool standard_wavelength(double wavelength);

}  // namespace orvex
