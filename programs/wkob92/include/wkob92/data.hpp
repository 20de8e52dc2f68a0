// The %data command: cell, space group, content, known fragments and the reflections, which become
// lists 1, 2, 3, 15 and 7 of the structure file.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

class Run;

// The largest cell edge %data accepts, in Å. No structure this program can phase comes near it (with
// indices up to 63, an edge of 1000 Å is resolved no finer than 16 Å along it), while a mistyped figure
// goes far beyond it (7.67 8.60614 typed as "7.67. 860614" makes b 860614 Å).
inline constexpr float largest_cell_edge = 1000.0f;

// The standard equivalent of a reflection.
struct Equivalent {
  Hkl hkl;        // standard index
  int shift = 0;  // phase shift in degrees, a multiple of 15
  int code = 13;  // 1 acentric; 2..13 centric, restricted to (code - 1) 15 degrees or that + 180
  int sign = 1;   // -1 when the standard index is the Friedel mate of an equivalent
  bool same = false;
  float s2 = 0.0f;
};
// For s² below rhomax; otherwise only s2 is set. largest (when given) collects the largest |h|, |k|, |l|
// over all equivalents and largest_s2 the largest s².
Equivalent GENEQ(const CrystalData& crystal, const SymmetryData& symmetry, Hkl hkl, float rhomax,
                 std::array<int, 3>* largest = nullptr, float* largest_s2 = nullptr);
// True for a systematically absent reflection (and for 0 0 0).
bool EXTIN(const SymmetryData& symmetry, Hkl hkl);

struct ReflectionInput {
  std::string format = "(3i4,2f8.2)";
  int per_record = 1;
  bool f_squared = false;
  bool known_phases = false;
  bool generate = false;  // add the unobserved reflections
  float rhomax = 1.98f;
};

struct ReflectionCounts {
  int input = 0;
  int rejected_indices = 0;
  int unreadable = 0;  // records that could not be read, passed over
  int negative_f = 0;
  int negative_sigma = 0;  // reflections whose sigma was given negative, taken as positive
  int blank_lines = 0;     // blank lines among the records, passed over
  int absent = 0;
  int rejected_s2 = 0;
  int accepted = 0;
  int independent = 0;
  int repeats = 0;
  int unobserved = 0;
  std::array<int, 3> largest{-100, -100, -100};
  float largest_s2 = -99.9f;
  long long super_index = 0;
};

struct ReflectionRead {
  bool ok = false;
  ReflectionCounts counts;
  std::vector<Reflection> records;  // kept records in input order, unobserved ones appended
  bool sigma_usable = true;
  long lines = 0;     // lines taken from the source
  std::string fault;  // file and line of a fault, for the run's closing message
  // What the user is told of the reading at the end of the run besides its counts: the records left out,
  // the blank lines passed over and the negative sigmas taken as positive, one text a line.
  std::vector<std::string> notes;
  // The command line that ended reflections in the command file, for the job reader.
  std::optional<std::string> handed_back;
};
// Reads reflection records up to the 0 0 0 end mark or the end of the source (with a notice: the file
// may have been cut short), keeps standard equivalents, drops absences, repeats and reflections beyond
// rhomax; messages go to the listing. The reading is the suite's one reading of reflection files: a blank
// line is passed over (and noted), a record that cannot be read is named and left out, a run of lines
// that the format does not read means a file of another layout, which is refused whole; a negative sigma
// is taken as positive. source_name names the source in the messages; its lines before the first one
// read are first_line. In the command file (command_file) a command line also ends the reflections, and
// is handed back.
ReflectionRead DATAIN(std::istream& source, const std::string& source_name, const ReflectionInput& input,
                      const CrystalData& crystal, const SymmetryData& symmetry, bool sigma_wanted,
                      std::ostream& listing, long first_line = 0, bool command_file = false);

// The list-7 records from the scratch records: repeats (negative F) dropped, sort keys counting down in
// input order, sigma(F) at least 0.001 (else 0.1), and the test whether the sigmas mean anything.
struct PreparedReflections {
  std::vector<Reflection> records;
  bool sigma_usable = true;
};
PreparedReflections PREPL7(const std::vector<Reflection>& scratch, bool sigma_wanted, std::ostream& listing);

// The %data command as the job loop calls it.
void DATAKOB(Run& run, int& status);

}  // namespace wkob92
