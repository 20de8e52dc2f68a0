// A new SHELX instruction file for structure solution, written from the accepted crystal data.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "orvex/model/crystal_data.hpp"

namespace orvex {

// The cards of the file (TITL to END) from STRUCTURE_MODEL (wavelength, cell, SFAC names and
// UNIT counts as the sheet set them), the sheet (space group, Z, temperature, size text, probe and
// reflection format) and the group's symmetry cards. Neutron work asks about the absorption of
// each H type through the model services.
std::vector<std::string> crystal_data_ins_cards(const CrystalDataSheet& sheet,
                                                const std::vector<std::string>& symmetry_cards,
                                                const std::string& structure_name);

// Writes the cards to the file (made beside it and renamed into place). False, with the reason,
// when it cannot be written; the previous file then stays as it was.
bool write_crystal_data_ins(const std::filesystem::path& file, const std::vector<std::string>& cards,
                            std::string& error);

// Whether the wavelength lies within 1 % of Cu, Mo or Ag K-alpha, where the reader's own
// dispersion terms serve and no DISP cards are written.
bool standard_wavelength(double wavelength);

}  // namespace orvex
