// SHELX card writers (LATT, SYMM and the text of one operator row) and the services that update or
// consult the project's instruction file without loading the model.
#pragma once

#include <array>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The LATT card of the model: "LATT  ", "-" when acentric (else a blank), the lattice digit.
std::string latt_card(const StructureModel& model);
// The SHELX lattice digit of the model's centring: 1 P, 2 I, 3 R, 4 F, 5 A, 6 B, 7 C.
int lattice_digit(const StructureModel& model);
// One SYMM card for each operator after the identity: "SYMM  " and the three rows joined by ",".
std::vector<std::string> symm_cards(const StructureModel& model);

// Write the cards of STRUCTURE_MODEL, one line each, to an open unit or a stream.
void SXLATOUT(int unit);
void SXLATOUT(std::ostream& out);
void SXSYMOUT(int unit);
void SXSYMOUT(std::ostream& out);

// Appends the text of one operator row at `position` (1-based) of `text`, which grows as needed,
// and advances `position` past it: the translation as a fraction first (1/2, 1/3, 1/4, 1/6, 3/4,
// -1/2 ...; numerator in two columns), then " + " or " - " and the coefficient (when not 1, as
// 2.0) and the letter for each of X, Y, Z. A translation that is no multiple of 1/12 is written
// as a decimal number, one of twelfths that does not reduce as n/12, so that the reader gets the
// same operator back.
void SXCRDOUT(std::string& text, int& position, double c1, double c2, double c3, double t);
// The row text alone.
std::string operator_row_text(double c1, double c2, double c3, double t);

// Replaces the CELL and ZERR cards of the project's .ins by the accurate cell of the diffractometer
// (EXPERIMENT_CELL), after asking. The file is replaced atomically; other lines stay as they are.
void WRITE_UPDATED_INSFILE();
void write_updated_ins_file(const std::filesystem::path& ins);

// What the reading of the project's cell found: where the cell came from and, when the instruction
// file gave none, why, in words that name the file and the line where there is one ("No CELL card in
// x.ins", "x.ins, line 3: the CELL card cannot be read", "x.ins, line 3: the CELL card gives no cell
// (...)", "Cannot read x.ins").
struct CellReading {
  enum class Source { ins, xpr, none };
  Source source = Source::none;
  std::string problem;       // empty when the instruction file gave a cell a crystal can have
  std::string xpr_name;      // the diffractometer file whose accurate cell is used instead
  bool ins_missing = false;  // no instruction file named, or none that could be opened
  // The CELL card's wavelength, the number as the card writes it ("1.34") and the card's line, where the
  // instruction file gave the cell.
  double wavelength = 0;
  std::string wavelength_text;
  long line = 0;
  bool found() const { return source != Source::none; }
  // The problem for a message, with the cell used instead when the diffractometer file gave one
  // ("No CELL card in x.ins: the cell of x.xpr is used"); empty when there is no problem.
  std::string notice() const;
  // notice() as a sentence for a box: ended when a cell is used all the same, else followed by what the
  // caller does without one ("No CELL card in x.ins: faces.def is not written.").
  std::string message(std::string_view without_cell) const;
};

// The cell and su of the CELL and ZERR cards of `ins` alone: the caller's values stay unless the CELL
// card gives a cell a crystal can have (and ZERR, when it follows, its su). The result's problem says
// what was wrong with the file.
CellReading read_ins_cell(const std::filesystem::path& ins, xtalmath::UnitCell& cell, std::array<double, 6>& su);

// The project's cell and its su from the CELL and ZERR cards of the .ins, else from the last
// accurate-cell block of the .xpr file; what cannot be found leaves the caller's values. A caller that
// goes on with a cell from elsewhere says so with the result's notice().
CellReading GETUNITCELLPARAMETERS(xtalmath::UnitCell& cell, std::array<double, 6>& su);
CellReading get_unit_cell_parameters(const std::filesystem::path& ins, const std::filesystem::path& xpr,
                                     xtalmath::UnitCell& cell, std::array<double, 6>& su);

// CELL and ZERR of "shelx.par" in the structure folder into the model.
void RDSXPAR();
void read_shelx_par(const std::filesystem::path& par);

}  // namespace orvex
