// The command file of the KOB direct-methods programs (wkob92, KOB97, KOB2002, KOB2004): the values the
// control panel hands back, their checks, the file's cards, the reflection files the panel offers, and
// the start files around the programs (the emptied listing, KOB97's KobWare.cfg).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

// One program of the family, by its version code 92, 97, 2 or 4.
struct KobProgram {
  int version = 92;
  std::string_view digits;          // as the panel shows the version: "92", "97", "02", "04"
  std::string_view name;            // "KOB92", "KOB97", "KOB2002", "KOB2004"
  std::string_view command_file;    // in the structure folder
  std::string_view listing;         // emptied before every start
  std::string_view export_command;  // "" for the programs without one
};
// nullptr for a code that names no program of the family.
const KobProgram* kob_program(int version);

// What the control panel shows and hands back.
struct KobPanelValues {
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};  // a, b, c (Å), alpha, beta, gamma (degrees)
  double s = 0.5;                             // sin(theta)/lambda limit
  std::string elements = "?";                 // blank- or comma-separated symbols
  std::string contents = "?";                 // the number of each in the cell, in the same order
  std::string space_group;                    // Hermann-Mauguin symbol as typed
  std::string reflection_file;                // name in the structure folder
  int data_type = 1;                          // 1: F^2 and sigma(F^2); 0: F and sigma(F)
  int level = 1;                              // 1 Standard, 2 Hard, 3 Harder, 4 Difficult
  int use_all_data = 0;                       // 1: no sin(theta)/lambda cut
};

struct KobElement {
  std::string symbol;  // two characters at most, second letter lower case
  int count = 1;       // in the cell, at least 1
};

// How wkob92 is told a group of the space-group table: the symbol its interpreter reads and, where the
// entry's origin is not the one the interpreter takes, the origin shift (24ths) that gives it. wkob92 keeps
// a centrosymmetric group with its centre at the origin: an entry whose centre lies elsewhere (origin
// choice 1) is given at a centre, and the solution comes back with that setting's operators.
struct Kob92Group {
  std::string symbol;                       // "P 1 21 1", "F m 3 m"
  std::optional<std::array<int, 3>> shift;  // the Shift card
  bool origin_moved = false;                // the entry's centre of symmetry was off the origin
};
// An R group on rhombohedral axes is given by its symbol alone: wkob92 takes it so on a rhombohedral cell.
// nullopt when no symbol of the entry's group number reads as the entry's operators (the C-centred
// tetragonal C -4 2 b).
std::optional<Kob92Group> kob92_group(int table_index);

// The checked contents of one command file, apart from the project's names.
struct KobCommandData {
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};
  std::string space_symbol;                        // the table's spaced symbol, at most 10 characters ("P 1 21 1"); for
                                                   // wkob92 the symbol of kob92_group
  std::optional<std::array<int, 3>> origin_shift;  // wkob92 only
  std::vector<KobElement> elements;
  double s = 0.5;
  bool use_all_data = false;
  bool f_squared = true;
  int level = 1;
  std::string reflection_file;
};

// The project's names that go into the file.
struct KobProjectNames {
  std::string structure_name;  // the project ID
  std::string title;           // the model's title
  std::string result_file;     // the project's .res, without folder
};

// The outcome of the checks of the panel's values: the data to write, or the message to show (empty for
// the checks that send the user back without one) before the panel opens again.
struct KobCheck {
  std::optional<KobCommandData> data;
  std::string message;
};

// The elements as the model lists them (each type's name in a column of 5) and their numbers in the cell
// (each count left-justified in a column of 5); "?" when the model has no types.
struct KobModelContents {
  std::string elements = "?";
  std::string contents = "?";
};
KobModelContents kob_model_contents(const std::vector<std::string>& type_names, const std::vector<int>& unit_counts);

// The checks, in the order the user meets them: the space group (looked up in the space-group table;
// the typed text is replaced by the table's symbol, or by "?" when it is refused), elements and numbers,
// the limit (0 or below becomes 1.0), the cell, and whether the cell has the group's symmetry (an R
// symbol is taken on the axes the cell has, hexagonal or rhombohedral). For wkob92 (version 92) also
// whether the group can be told to it; where it cannot, the message names the standard setting to
// transform to. The reflection file is not checked here.
KobCheck check_kob_values(KobPanelValues& values, int version = 0);

// The project name on the %structure card: its first 8 characters, after which wkob92 names its files
// (name.bin, name.plt ...). wkob92 takes one word there: a blank among those characters would cut the
// name, and the run's files would land under another one. The message that says so before the run, or
// "" when the name can be taken.
std::string kob92_name_fault(std::string_view structure_name);

// The whole file, one card a line.
std::vector<std::string> kob_command_cards(const KobProgram& program, const KobCommandData& data,
                                           const KobProjectNames& names);

// The resolution shown beside the limit: 0.5 / s with three decimals, left-justified.
std::string kob_resolution_text(double s);

// What the panel offers for the reflection file, from the reflection files of the structure folder
// (their names without folder, in folder order). With more than one (after "xd.hkl", which belongs to
// another program, is dropped) a list with the given name selected, else the first; with exactly one that
// name alone; with none the given name.
struct KobReflectionChoice {
  std::vector<std::string> list;  // empty: no list, name stands
  int selected = 1;               // 1-based
  std::string name;
};
KobReflectionChoice kob_reflection_choice(const std::vector<std::string>& files, std::string_view given);

// The file of that name in the folder, matched without regard to case as the panel's names are typed;
// the exact name wins. nullopt when there is none.
std::optional<std::string> kob_existing_file(const std::filesystem::path& folder, std::string_view name);

// Why no reflection file named `name` is taken from `folder`, with the file as it was given and the folder:
// "No reflection file found: there is no abc.hkl in /data/abc"; for a name with a folder of its own, that
// the program reads its files from `folder` alone; for a blank name, that none was named.
std::string missing_reflection_file_text(const std::filesystem::path& folder, std::string_view name);

// KOB97's KobWare.cfg: its folder, the structure folder, the command and listing names, the screen font,
// the listing font and the window size (0.9 of the screen).
std::string kobware_cfg_text(std::string_view program_folder, std::string_view structure_folder,
                             std::string_view screen_font, int screen_width, int screen_height);

// An emptied listing holds one line of one blank.
inline constexpr std::string_view kob_empty_listing = " \n";

}  // namespace orvex
