// The space-group table of orvex32 (SPACEGROUP_TABLE, from sginfo.dat) and its services: looking
// a Hermann-Mauguin symbol up, describing a group and identifying the model's symmetry. The chooser
// window over the table is spacegroup_chooser.hpp of the model's windows.
//
// Texts are kept trimmed; the widths given are those of the table file and of the outputs as
// callers lay them out.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

inline constexpr int SPACEGROUP_TABLE_CAPACITY = 700;

// One line of sginfo.dat.
struct SpaceGroupEntry {
  int number = 0;             // International Tables number (columns 1-4)
  std::string setting_code1;  // columns 5-12 as they stand, blank-padded to 8
  std::string setting_code2;  // columns 13-20, trimmed
  std::string symbol;         // columns 21-31, trimmed: "P21/c", "Fd-3m:2", "P2=P121"
  std::string second_symbol;  // columns 41-51, trimmed: "P 1 21/c 1"
  std::string hall;           // columns 52-68, trimmed
  int entry_integer = 0;      // columns 69-71: general positions per cell
  // Characters 2-7 of setting code 1, trimmed: the origin choice, axes or cell choice ("1",
  // "2", "H", "b1", "1cab"), "" for a setting without one.
  std::string setting_code1_tail() const;
};

struct SpaceGroupTable {
  std::vector<SpaceGroupEntry> entries;  // in file order, at most SPACEGROUP_TABLE_CAPACITY
  int count() const { return static_cast<int>(entries.size()); }
};

extern SpaceGroupTable SPACEGROUP_TABLE;

// Reads a table file. Blank lines and lines beginning with "#" are skipped; reading stops after
// SPACEGROUP_TABLE_CAPACITY entries. On failure the table is left empty and `line` (when given)
// names the line that could not be read (0 when the file could not be opened).
enum class SginfoStatus { ok, cannot_open, bad_line };
SginfoStatus load_sginfo(const std::string& path, SpaceGroupTable& table, long* line = nullptr);

// Loads SPACEGROUP_TABLE from sginfo.dat of the system-files folder at start-up. A missing or
// unreadable file is fatal: "FATAL : Error opening SGINFO.DAT" or "FATAL : Error reading
// SGINFO.DAT", then the program ends (orvex::ProgramEnd).
void LOADSGINFO();

// What a symbol lookup finds.
struct SpaceGroupMatch {
  int number = 0;  // 0 when the symbol is not in the table
  int entry_integer = 0;
  std::string symbol;         // the entry's name as the table has it (P21/c, Pnma), or ""
  std::string second_symbol;  // at most 10 characters; not found: the request's first 10
  std::string hall;
  std::string setting_code2;
  std::string setting_code1_tail;
  int index = -1;  // position in the table
};

// Looks a Hermann-Mauguin symbol up: brackets are dropped ("P2(1)/c"), ";" is read as ":",
// blanks are closed up and case is ignored. A symbol without a ":" suffix matches the names
// without theirs and passes over origin choice 1. The first matching entry wins.
SpaceGroupMatch find_spacegroup_symbol(std::string_view symbol, const SpaceGroupTable& table = SPACEGROUP_TABLE);
// The same, with the symbol replaced by the table's form of it (first letter upper case, the
// rest lower case: "P 21/C" becomes "P21/c"), or blanked when it is not found.
SpaceGroupMatch SYMMPOS(std::string& symbol);

// Everything GETSGINFO tells about a group.
struct SpaceGroupInfo {
  SpaceGroupMatch match;
  std::vector<std::string> shelx_cards;         // the LATT card and the SYMM cards
  std::vector<std::string> operators;           // all operators modulo centring, as triplets
  std::vector<std::string> special_positions;   // 56 columns each, see GETSGINFO
  std::string crystal_system;                   // "Monoclinic"
  std::string laue_class;                       // "2/m"
  std::string point_group;                      // "2/m"
  char lattice = ' ';                           // P, A, B, C, I, F, R
  char centricity = ' ';                        // "C" centrosymmetric, "A" not
  std::vector<std::array<double, 3>> centring;  // the centring translations, (0,0,0) first
  int number() const { return match.number; }
};

// Describes the group of a symbol. The symbol is replaced as SYMMPOS replaces it. Not in the
// table: number 0 and nothing else filled. A Hall symbol that symkit rejects: "Serious problem
// in GETSPEC" and number 0. With special positions wanted, each line holds the coordinates in
// lower case in columns 1-34, the multiplicity (I5) in columns 35-39 and the site symmetry in
// lower case in columns 50-56. The group stays symkit's current group afterwards.
void GETSGINFO(std::string& symbol, SpaceGroupInfo& info, bool special_positions);

// GETSGINFO without special positions: the LATT and SYMM cards of the group; returns its
// number (0 when not found, and no cards).
int GETSPGRPOSNS(std::string& symbol, std::vector<std::string>& cards);
// GETSGINFO without special positions: the number of centring translations; returns the number
// of the group (0 when not found). The group is then symkit's current group.
int GETSPGRMATRICES(std::string& symbol, int& lattice_points);

// Crystal system, Laue class and point group of an International Tables number.
void crystal_class_of(int number, std::string& system, std::string& laue, std::string& point_group);

// The symmetry of the project's model: reloads it from the project's .ins, derives the Hall
// symbol of its operators and finds the first table entry with that symbol. Not found: "unknown",
// "unknown", 0. The symbol returned is the entry's second symbol ("P 1 21/c 1").
void GS_SUB1(std::string& hall, std::string& symbol, int& number);
// The same for the model in STRUCTURE_MODEL as it stands (no reload).
void identify_model_symmetry(std::string& hall, std::string& symbol, int& number);
// The Hall symbol in the form the table uses for the same group; blank when symkit rejects it
// or the table has no setting with those operations.
void GS_SUB2(std::string_view hall, std::string& normalised);

}  // namespace orvex
