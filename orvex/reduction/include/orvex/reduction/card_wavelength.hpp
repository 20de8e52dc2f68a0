// The project's CELL card against the wavelength a reduction takes from its data file, so that dreduc.cif and
// STRUCT.CIF never name two radiations unsaid.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace orvex
