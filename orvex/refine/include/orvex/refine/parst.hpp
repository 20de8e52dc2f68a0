// The PARST instruction file parst.ins: the structure model in the layout that PARST reads (also read by
// Mogul's and CALC-OH's front ends), its control record, and the instructions of the optional
// calculations that the control panel adds.
#pragma once

#include "orvex/core/locate.hpp"
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"

namespace orvex {

// Text and file helpers shared by the front ends that write start files for outside programs.
namespace start_files {
// The lines of a text without their ends (a trailing CR dropped); no empty last line for a final '\n'.
std::vector<std::string_view> lines_of(std::string_view text);
// The fields of a text separated by blanks, tabs or commas.
std::vector<std::string_view> fields_of(std::string_view text);
// Writes a start file through a temporary file renamed into place; false when it cannot be written
// (an old file then stays as it was).
bool write(const std::filesystem::path& file, std::string_view text);
// Removes a file when it is there; a file that cannot be removed stays.
void remove(const std::filesystem::path& file);
// The advice when an outside program is not installed: where the settings expect it.
using orvex::missing_program_advice;
}  // namespace start_files

inline constexpr std::string_view parst_job_title = "PARST - Geometrical Calculations";
inline constexpr int parst_switch_count = 17;
inline constexpr int parst_names_per_instruction = 20;

// Record 3 of parst.ins: the atom count, the distance range of non-bonding contacts and the 17 switches.
struct ParstControl {
  int atom_count = 0;
  double min_distance = 2.5;
  double max_distance = 4.0;
  std::array<int, parst_switch_count> switches{0, 0, 0, 0, 0, 0, 2, 1, 1, 1, 1, 1, 1, 0, 0, 2, 0};
  // By its 1-based position among the 17.
  int& at(int position) { return switches[static_cast<std::size_t>(position - 1)]; }
  int at(int position) const { return switches[static_cast<std::size_t>(position - 1)]; }
};
// Switch positions that the control panel shows.
namespace parst_switch {
inline constexpr int nonbonded = 2, planes = 3, lines = 4, rings = 5, coordinates = 9, orthogonal = 10, distances = 11,
                     angles = 12, torsions = 13, interatomic = 14, intermolecular = 15;
}

// I4, 2F5.1, 17I3.
std::string parst_control_record(const ParstControl& control);
// Record 3 of a parst.ins text read as blank-separated values; nullopt when it is missing or unreadable.
std::optional<ParstControl> read_parst_control(std::string_view ins_text);

// The whole file for a model with atoms (every line ends in '\n').
std::string parst_ins_text(const StructureModel& model);
// Record 10: one line per operator but the identity, rows joined by commas, blanks removed.
std::vector<std::string> parst_symmetry_lines(const StructureModel& model);

// Loads the model from the project's best source (SXMDLIN1) and writes parst.ins in the structure
// folder: status 0 when written, 1 when the model has no atoms or the file cannot be written.
void WRITEPARSTFILE(int& status);

// parst97 of the programs folder, else on PATH; "" when there is none.
std::string parst_program();
// The advice shown when it is not.
std::string parst_missing_advice();

// The optional calculations, in the order their dialogs come.
enum class ParstCalculation { nonbonded = 1, plane = 2, line = 3, ring = 4 };

// Atom names of a dialog's list: at most 20, separated by blanks or commas, each six characters
// (a longer name keeps its last six), upper case.
std::vector<std::string> parst_names(std::string_view list);
// The record(s) of one instruction, each line ending in '\n'; nullopt when the names do not meet what
// the calculation needs (2 or more; 3 or more defining a plane; exactly 2 defining a line; 4 or more in a
// ring). distance_list is read for planes and lines only.
std::optional<std::string> parst_instruction(ParstCalculation kind, std::string_view list,
                                             std::string_view distance_list);

// parst.ins rewritten: records 1 and 2, the new control record, the composition, cell, format and
// atom records, then the instructions, then the symmetry records; lines cut to 100 characters and
// trailing blanks removed from the records before the instructions.
std::string merged_parst_ins(std::string_view ins_text, const ParstControl& control, std::string_view instructions);

}  // namespace orvex
