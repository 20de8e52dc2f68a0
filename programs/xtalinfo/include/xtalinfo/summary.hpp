// What xtalinfo reports of a structure: the cell of its instruction file and the extent of its reflections.
//
// A program without windows: it takes the model reader and the reflection-record reader as they are, with the
// program-wide services of the suite behind them, and so shows what any batch tool of the suite may link.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvex/reflections/hklf_card.hpp"
#include "xtalmath/unit_cell.hpp"

namespace xtalinfo {

// Thrown when a file cannot give what a report needs; the text names the file and the reason.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CellReport {
  std::string title;
  xtalmath::UnitCell cell;
  std::array<double, 6> su{};  // of a b c alpha beta gamma (ZERR), 0 when not given
  double volume = 0, volume_su = 0;
  double wavelength = 0;  // Å
  char lattice = 'P';     // the centring of LATT: P, A, B, C, I, R or F
  bool centrosymmetric = false;
  int operators = 1;      // symmetry operators including the identity, lattice points not counted
  std::string cell_card;  // "x.ins, line 9": where the CELL card stands, for messages
  // The SFAC types with their UNIT counts (the cell contents), as the model reader took them from every SFAC
  // and UNIT card; the counts are empty when no UNIT card counted the types.
  std::vector<std::string> elements;
  std::vector<int> counts;
  // The HKLF card, whose matrix takes the indices of the reflection file to the cell's axes, as every reader
  // of the card takes it; hklf_card says where it stands ("x.ins, line 12"), empty without a card.
  orvex::HklfSettings hklf;
  std::string hklf_card;
  // What the model reader said of a file it still read (a UNIT card passed over, an unknown element, a file
  // without END), one line each, naming the file and the line.
  std::vector<std::string> notes;
};

struct ReflectionReport {
  std::string file;                   // the name as given
  long records = 0;                   // reflections up to the closing 0 0 0 record or the end of the file
  long unreadable = 0;                // records left out: not a record, I or sigma no number that fits
  std::vector<std::string> left_out;  // the first ten of them named, then their count
  bool closing_record = false;        // the data end with 0 0 0
  std::vector<std::string> notes;     // what the reading says of the file besides (blank lines, text after the
                                      // records, twin components): HklReading::notices
  long not_whole = 0;                 // records whose indices the HKLF matrix takes to no whole numbers
  std::array<int, 3> min{}, max{};    // index limits (in the cell's axes, through the HKLF matrix)
  double d_min = 0, d_max = 0;        // Å, from the cell
  double theta_max = 0;               // degrees, for the wavelength of the cell report
};

// The cell of a SHELX instruction or result file (.res when the name says so, else .ins). A file the model
// reader refuses is a Failure in the reader's words (the file, the line and the number).
CellReport read_cell(const std::filesystem::path& instructions);
// The reflections of a SHELX HKLF 4 file, measured in the cell of `cell`, their indices taken through its
// HKLF card. A record that no angle reaches at the cell's wavelength is a Failure naming it (and the card).
ReflectionReport read_reflections(const std::filesystem::path& reflections, const CellReport& cell);

// The report as the program prints it.
std::string format_report(const CellReport& cell, const std::optional<ReflectionReport>& reflections);

}  // namespace xtalinfo
