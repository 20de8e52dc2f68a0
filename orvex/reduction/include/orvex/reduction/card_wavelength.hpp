// The project's CELL card against the wavelength a reduction takes from its data file, so that dreduc.cif and
// STRUCT.CIF never name two radiations unsaid.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "xtalmath/crystal_cell.hpp"

namespace orvex {

// The wavelength of an instruction file's CELL card, the number as the card writes it, and the file's name.
struct CardWavelength {
  double wavelength = 0;
  std::string text, file;
};
// None where the file gives no cell (or is not there).
std::optional<CardWavelength> cell_card_wavelength(const std::filesystem::path& ins);

// Where a reduction's wavelength comes from.
enum class WavelengthTaken { data_file, chosen };

// What a run says when it reduces with another tube's line than the CELL card states (empty when both name
// one tube, or one synchrotron wavelength): the reduction and dreduc.cif take theirs, the project keeps the
// CELL card's, which the crystal-data sheet takes first.
std::string card_disagreement(double wavelength, const CardWavelength& card,
                              WavelengthTaken taken = WavelengthTaken::data_file);

// Why a record's K-alpha1 and K-alpha2 are no tube's doublet, naming the record, its file and line, in the
// words of xtalmath::wavelength_fault (from a small letter): K-alpha1
// longer than K-alpha2 (the two swapped), or the two more than 1 % apart (the widest doublet of a tube in use,
// Ag's, spreads 0.8 %). Empty for a doublet and for one line given twice.
std::string doublet_fault(double alpha1, double alpha2, const xtalmath::CardPlace& place);

}  // namespace orvex
