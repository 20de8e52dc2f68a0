// The files and command lines of the two outside solution programs driven from the Solve menu: the
// older direct-methods and Patterson program SHELXS-86, and PATSEE, which places a known fragment on
// the Patterson function that the integrated solver computes for it.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/form_factor.hpp"
#include "xtalmath/symop.hpp"

namespace orvex {

// One row of a SYMM card: the translation as the nearest twelfth (F5.3: "0.500", "-.417"), then
// "+X", "-Y" ... for each non-zero coefficient.
std::string symm_row_text(double cx, double cy, double cz, double t);
// "SYMM  " and the three rows separated by commas, cut at 66 characters after the keyword.
std::string shelxs86_symm_card(const xtalmath::SymOp& op);

// The element data of one two-line SFAC card.
struct Shelxs86Sfac {
  std::string symbol;
  xtalmath::FormFactorCoefficients coefficients{};
  double fp = 0, fpp = 0, mu = 0, radius = 0, weight = 0;
};
std::string shelxs86_sfac_card(const Shelxs86Sfac& element);

// The cards SHELXS-86 takes from the project's instruction file.
struct Shelxs86Cards {
  std::vector<std::string> header;      // TITL, CELL, ZERR, LATT in their order, trailing blanks off
  std::vector<std::string> sfac_cards;  // SFAC cards continued with "=", with their continuation
  std::vector<std::string> symbols;     // element symbols of the other SFAC card (the last one, with the SFAC
                                        // cards right after it that go on with its symbols)
  std::string unit, hklf;               // the last of each (UNIT with the UNIT cards right after it that go on
                                        // with its counts, a line each); empty when missing
  std::string fault;                    // a card taken whose "=" is glued to its last field, with file and line
};
// The cards of the instruction file `file_name` (for the words of a refusal), each over its continuation lines.
Shelxs86Cards read_shelxs86_cards(std::string_view ins_text, std::string_view file_name = {});

// The whole shelxs86.ins for option 1 (TREF) or 2 (PATT); operators after the identity only. None
// when UNIT or HKLF is missing, there is no SFAC information or the cards have a fault.
std::optional<std::string> shelxs86_instructions(
    const Shelxs86Cards& cards, std::span<const xtalmath::SymOp> operators, int option,
    const std::function<Shelxs86Sfac(std::string_view symbol)>& element_data);

// SHELXS-86 is given the structure name as its only argument.
std::vector<std::string> shelxs86_arguments(std::string_view structure_name);

// The instruction file of the integrated solver's Patterson run for PATSEE: the project's TITL, CELL,
// ZERR, LATT, SYMM, SFAC, DISP and UNIT cards with their continuation lines, the first line upper-cased and
// left-justified, up to the first HKLF card; then "PSEE", that HKLF card (or "HKLF    4") and "END". Empty, with
// the refusal in *fault (naming `file_name` and the line), where a card's "=" is glued to its last field.
std::string patsee_instructions(std::string_view ins_text, std::string_view file_name = {},
                                std::string* fault = nullptr);

// PATSEE's arguments: the structure name, and "SILENT" when started by the message.
std::vector<std::string> patsee_arguments(std::string_view structure_name, bool silent);

// The name under which the Patterson run writes its result, so that the project's own .res and .lst
// are never touched; its .res then becomes the project's .pat.
inline constexpr std::string_view patterson_scratch_name = "patsee_patterson";

// Runs the solver (given the scratch structure name) once and moves its result to the project's .pat
// file, replacing it only when the run wrote one; True when the
// project's .pat file exists afterwards.
bool make_patterson_file(const std::filesystem::path& folder, std::string_view structure_name,
                         const std::function<void(std::string_view scratch_name)>& run_solver);

}  // namespace orvex
