// CIF data blocks to SHELX instruction files: the block's cell, symmetry, scattering types and atoms,
// read through the CIF toolbox into the conversion's own model (never the program's structure model)
// and written as the cards of an instruction file.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/cif/to_shelx_symmetry.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::cif_import {

inline constexpr std::size_t max_atoms = 2000;
inline constexpr std::size_t max_scattering_types = 30;

struct ImportAtom {
  std::string label;                             // upper case with the second character lower case ("Cl1", "C11A")
  int type = 0;                                  // 1-based into the scattering types; 0 none
  std::array<double, 3> xyz{};                   // fractional
  double occupancy = 0.0;                        // SHELX form: 10 + site occupation
  std::array<double, 6> u{0.05, 0, 0, 0, 0, 0};  // U11 U22 U33 U23 U13 U12; u[0] alone is Uiso
};

struct CifImportModel {
  double wavelength = 0.71073;
  xtalmath::UnitCell cell;          // as the block gives it, checked before it is written
  std::array<double, 6> cell_su{};  // s.u.s of a, b, c, alpha, beta, gamma
  int z = 1;
  CifSymopStore symops;
  std::vector<std::string> sfac;  // symbols, second character lower case
  std::vector<double> unit;       // contents of the cell per type
  std::vector<ImportAtom> atoms;
};

// The model as every block starts.
void SXINIT(CifImportModel& model);

enum class BlockOutcome {
  converted,   // ins holds the instruction file
  failed,      // a required item is missing or a value is rejected: messages end with the reason
  skipped,     // the operator parser or the formula parser showed its own box
  bad_symbol,  // the lattice letter is not one of PIRFABC ("Error in space group symbol" shown): no
               // further block is converted
  stopped,     // the toolbox stopped on a fatal error
};

struct BlockConversion {
  BlockOutcome outcome = BlockOutcome::failed;
  std::string ins;                    // the cards, one per line, for a converted block
  std::vector<std::string> messages;  // the notes of the result box or the reasons of the error box
  CifImportModel model;
};

// The data-block names of a CIF (at most 99), in file order, through the shared toolbox; the toolbox then
// holds the CIF. Empty when the file holds no block or cannot be read.
std::vector<std::string> import_block_names(const std::filesystem::path& cif);

// Converts one block of the CIF the toolbox holds (import_block_names before); `cif` names that file in the
// words that refuse a value of it, with the value's line.
BlockConversion convert_block(std::string_view block, const std::filesystem::path& cif = {});

// The card lines of a converted model, "TITL" to "END".
std::string instruction_text(std::string_view block, std::string_view symbol, const CifImportModel& model);

// Brackets out, at most four characters: C(12) -> C12.
std::string card_label(std::string_view label);

}  // namespace orvex::cif_import
