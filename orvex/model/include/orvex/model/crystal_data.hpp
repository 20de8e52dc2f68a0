// The project's crystal data: the record behind the STRUCT.CIF property sheet, the checks of its
// entries, and the job "Initialise Files" / "Edit STRUCT.CIF" that gathers it, has it edited and
// writes STRUCT.CIF and, in mode 0, a new instruction file from it. The sheet itself is
// crystal_data_sheet.hpp of the model's windows.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct CrystalDataSheet {
  std::string crystal_system;  // as typed; lower case once accepted (12 characters)
  std::string space_group;     // Hermann-Mauguin symbol (10 characters)
  std::string description;     // crystal morphology
  std::string colour;
  std::string size_text;  // three dimensions in mm, as typed
  // The sizes as STRUCT.CIF gave them, and why they are no crystal's (naming the item, value, file and
  // line); the check refuses them in those words while the sheet still shows them.
  std::string size_gathered;
  std::string size_refusal;
  // Why STRUCT.CIF cannot be taken as it stands (struct_cif_refusal): the sheet refuses to go on, so that the
  // file is not rewritten from a misread.
  std::string cif_refusal;
  std::string formula;  // in the notation of CHFORM
  // The formula as the project's files gave it, and where ("the item _chemical_formula_sum of struct.cif
  // (line 20)"; empty where no file says): the words that refuse it name the place while the sheet still
  // shows it.
  std::string formula_gathered;
  std::string formula_place;
  std::string density_method;
  // Data collection, cell refinement, data reduction, structure solution, structure refinement,
  // molecular graphics, publication material.
  std::array<std::string, 7> computing;
  xtalmath::UnitCell cell;  // the six numbers of the sheet, as typed or read
  std::array<double, 6> cell_su{};
  double wavelength = 0.71073;
  // Where the wavelength came from, first of: the CELL card of the model's file, the crystal-data CIF, the
  // reduction's CIF, the orientation file ("the CELL card of sucrose.ins", "struct.cif", "dreduc.cif",
  // "sucrose.omx"). Empty when none of them states one and the sheet assumes Mo K-alpha, which the sheet and
  // the job's listing then say.
  std::string wavelength_source;
  // The number as that file wrote it ("1.00000", "1.34"), and where it stands, for the words that refuse it
  // while the sheet still holds it.
  std::string wavelength_text;
  xtalmath::CardPlace wavelength_place;
  // What the job's listing says of the other files' wavelengths: those that state another radiation than
  // the one taken, and those that state a number no experiment uses; empty when they agree.
  std::vector<std::string> wavelength_notes;
  // The cell measurement: 0 means that nobody gave the value, and STRUCT.CIF then says "?" (not known)
  // rather than pass a made-up number on to the CIFs built from it.
  double theta_max = 0;
  double theta_min = 0;
  double temperature = 0;  // K
  // The temperature as the crystal-data file wrote it ("293(2)"): the CIF gets it back as it stands while
  // the sheet's temperature is still the number it gives.
  std::string temperature_text;
  double density = 0;  // g cm-3; 0 = not measured
  int reflections_used = 0;
  int z = 0;
  int hklf3 = 0, hklf4 = 1;   // radio gang: data as F or as F-squared
  int xray = 1, neutron = 0;  // radio gang: probe radiation
};

extern CrystalDataSheet CRYSTAL_DATA_SHEET;

// What the checks of an accepted sheet derive from it for the two files.
struct AcceptedCrystalData {
  std::string crystal_system;  // lower case, "unknown" for a blank entry
  double size_max = 0, size_mid = 0, size_min = 0;
  std::array<std::string, 3> size_texts;  // max, mid, min as typed ("0.30"), for the CIF
  std::string hall;                       // of the space group
  int spacegroup_number = 0;
  std::vector<std::string> symmetry_cards;  // LATT and SYMM
  std::vector<std::string> symbols;         // formula elements in CHFORM's order
  std::vector<double> counts;               // per formula unit, fractions kept
};

// One failed check: its message and the box it goes in ('I' information, 'E' error), or kind 0
// for a fault that only shows the sheet again.
struct SheetFault {
  char kind = 'I';
  std::string message;
};

// A fault's message as one line of plain text, for a log or a run's last words where no box shows it: a
// paragraph break of the box ends a sentence, a line break is a blank, the other layout codes go.
std::string sheet_fault_line(std::string_view message);

// The checks of the sheet, in their order; the first that fails is returned. Some mend the sheet
// as they go (a negative density becomes 0, Z below 1 becomes 1, the separators of the size text
// become blanks, the space group takes the table's short form or is cleared when unknown, a crystal
// system left blank or "unknown" becomes the space group's), as the sheet shown again should show.
// On success `accepted` is filled and nothing is returned.
std::optional<SheetFault> check_crystal_data_sheet(CrystalDataSheet& sheet, AcceptedCrystalData& accepted);

// The formula items of STRUCT.CIF, spelled as every CIF of the suite spells a formula (cif_formula_text).
std::string formula_item_text(const std::vector<std::string>& symbols, const std::vector<double>& counts);

// Z from the cell volume and the formula: about 14 cubic angstroms per non-hydrogen atom in an
// organic crystal (C and H present), 15 in others, a third of that per hydrogen atom. Nothing
// (nullopt) without non-hydrogen atoms or a cell volume; 0 for a formula that CHFORM refuses.
std::optional<int> estimate_z(double cell_volume, const std::string& formula);

// What tells how many formula units the cell holds: the ZERR card's Z, the UNIT card, the cell volume
// with the formula, and the space group.
struct CellContentsFacts {
  double volume = 0;        // A^3
  double non_hydrogen = 0;  // non-hydrogen atoms of one formula unit
  int z = 0;                // Z of the ZERR card, 0 without one
  std::string z_where;      // "abc.ins line 3"
  // The formula units of the UNIT card (each element's count over its count in the formula, the same whole
  // number for all), with the card's numbers and where it stands.
  std::optional<int> unit_z;
  std::string unit_text, unit_where;
  std::string group;        // the space group, "" when not known
  std::vector<int> orbits;  // multiplicities of the group's positions (general and special); empty: any Z
  // The least volume per non-hydrogen atom in which crystals of the formula pack (least_volume_per_atom); a Z
  // that gives less is none, whatever cards give it. 0: no bound.
  double least_volume = 0;
};

// What the check of the cell contents decides: the Z to take (0 when none can be: the run stops there) and,
// when the given Z does not stand as it is, why, with the numbers of both sources and where they stand.
struct CellContentsVerdict {
  int z = 0;
  std::string said;
  // The Z the group holds nearest to what the volume holds (VOLUME_PER_NON_HYDROGEN_ATOM an atom), whether or
  // not the cards' Z stands: 0 where the facts give none.
  int volume_z = 0;
};

// Non-hydrogen atoms of an organic or inorganic crystal take up about this much of the cell each.
inline constexpr double VOLUME_PER_NON_HYDROGEN_ATOM = 18.0;

// The least volume per non-hydrogen atom that crystals of a formula take, in A^3. Crystals of molecules of
// carbon and hydrogen (organic and metal-organic ones) pack no denser than the dense explosives, about 12 A^3
// an atom (hexanitrobenzene, octanitrocubane, CL-20 at 2.04 g/cm^3): below 10 none. No solid at all packs its
// atoms denser than diamond, 5.67 A^3 an atom: below 5.5 none.
inline constexpr double LEAST_VOLUME_ORGANIC = 10.0;
inline constexpr double LEAST_VOLUME_ANY = 5.5;
// Of a formula's element symbols: LEAST_VOLUME_ORGANIC when it holds carbon and hydrogen, else
// LEAST_VOLUME_ANY.
double least_volume_per_atom(const std::vector<std::string>& symbols);

// Z checked against what the cell can hold: a Z that the group cannot hold (no sum of its positions'
// multiplicities: Z 1 in P 21) or, where the ZERR and UNIT cards disagree, that gives a volume per
// non-hydrogen atom far from VOLUME_PER_NON_HYDROGEN_ATOM, is said, and the Z that the group, the volume and
// one of the cards agree on taken; without one the verdict's Z is 0. A ZERR and UNIT card that agree on a Z
// the group holds stand as they are, unless the cell cannot hold so many formula units at all (less than
// `least_volume` an atom): then the Z that the group and the volume agree on is taken, or none.
CellContentsVerdict check_cell_contents(const CellContentsFacts& facts);

// The multiplicities of the positions of a space group (general first, then the special ones), for the
// symbol as the space-group table names it; empty for a symbol it does not know.
std::vector<int> position_multiplicities(std::string_view symbol);

// The formula units of a UNIT card: for every element of the formula its count on the card over its
// count in the formula, when that is the same whole number for all (hydrogen left aside when the card
// gives none); nullopt otherwise.
std::optional<int> unit_card_formula_units(const std::vector<std::string>& sfac_names, const std::vector<int>& units,
                                           const std::vector<std::string>& symbols, const std::vector<double>& counts);

// The sheet as the job gathers it from what the project knows (STRUCT.CIF, the model, the orientation and
// crystal-data files), before anybody edits it: what check_crystal_data_sheet then finds is what the sheet
// would ask for.
CrystalDataSheet gathered_crystal_data_sheet();

// Shows the gathered `sheet` (CRYSTAL_DATA_SHEET) for the job of that mode to be edited; true for OK,
// false for Cancel.
using CrystalDataEditor = std::function<bool(CrystalDataSheet& sheet, int mode)>;

// The job: mode 0 (Model > "Initialise Files") writes STRUCT.CIF and the project's instruction
// file, mode 1 ("Edit STRUCT.CIF") STRUCT.CIF only. The sheet, gathered from what the project knows,
// goes to `edit` until it passes its checks, the box of each failed check in between. Without an
// editor the gathered sheet is checked once, and a failed check ends the job as a Cancel does.
// 0 when it ran to its end, -1 when cancelled.
int run_crystal_data_job(int mode, const CrystalDataEditor& edit = {});

// The wavelength assumed when no file of the project states one (Mo K-alpha), and the words that say so.
inline constexpr double ASSUMED_WAVELENGTH = 0.71073;
std::string assumed_wavelength_words();
// A wavelength with the line it is, for words that compare wavelengths: "1.54184 A (Cu K-alpha)",
// "1.54056 A (Cu K-alpha-1)", "0.70 A (no tube's line)"; the number as `text` writes it while that gives it,
// else wavelength_digits().
std::string wavelength_words(double wavelength, const std::string& text);
// A wavelength in the five decimals of a CELL card, or as many more as it needs: "1.00000", "1.540562".
std::string wavelength_digits(double wavelength);

}  // namespace orvex
