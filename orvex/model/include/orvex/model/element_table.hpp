// Per-element data of the elements 1-107: form factors, dispersion terms, radii, weight, density and
// neutron scattering data, loaded once from element.dat and nscat.dat in the system-files folder.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orvex {

inline constexpr int element_count = 107;
inline constexpr int element_property_count = 22;

using ElementProperties = std::array<double, element_property_count>;

// One row of ELEMENT_TABLE. props[i-1] is property i:
//   1-9   form-factor coefficients a1 b1 a2 b2 a3 b3 a4 b4 c
//   10-12 f', f'' (electrons) and the cross-section mu (barns/atom) for Cu K-alpha
//   13-15 the same for Mo K-alpha, 16-18 for Ag K-alpha
//   19 covalent radius, 20 van der Waals radius (angstroms), 21 atomic weight, 22 density (g/cm3)
// neutron: coherent scattering length real and imaginary part, incoherent and absorption
// cross-sections.
struct ElementRow {
  std::string symbol = "  ";                // 2 characters, as the file has it ("C ", "Cl")
  std::string name = std::string(13, ' ');  // 13 characters, blank padded
  int atomic_number = 0;                    // as read from the file
  ElementProperties props{};
  std::array<double, 4> neutron{};
};

struct ElementTable {
  // Row n describes atomic number n; rows the files do not reach stay blank and zero.
  std::array<ElementRow, element_count> rows;

  void clear() { rows.fill(ElementRow{}); }
  // z in 1-107.
  ElementRow& row(int z) { return rows.at(static_cast<std::size_t>(z - 1)); }
  const ElementRow& row(int z) const { return rows.at(static_cast<std::size_t>(z - 1)); }
};

// The program's one table, filled at start-up by READPROPERTIESFILE; afterwards only the
// element-properties browser changes it (the two radii of one element).
extern ElementTable ELEMENT_TABLE;

// Clears `table` and loads element.dat, then nscat.dat, from `folder` (a name differing only in
// case is found too). A missing element.dat, or one that cannot be decoded, is reported with
// OVXINFOMESSAGE and ends the program (orvex::ProgramEnd is thrown). A missing or unreadable
// nscat.dat is reported and leaves the neutron data read so far (zero for the rest).
void read_element_files(ElementTable& table, std::string_view folder);

// ELEMENT_TABLE from the files in the folder `system_folder`.
void READPROPERTIESFILE(std::string_view system_folder);
// ELEMENT_TABLE from the system-files folder of PROJECT_STATE (set from orvex.ini at start-up);
// the file names are joined to it as FILEPATH joins them.
void READPROPERTIESFILE();

// Look-ups. Either SYMBOL or Z selects the element:
// - SYMBOL entirely blank: by number. SYMBOL is blanked; for Z in 1-107 row Z's symbol is copied
//   into it (blank padded to its length, at least 2), with NAME and the values; Z is left as given.
// - otherwise by symbol: its first two characters, first letter upper case and second lower case
//   ("J" stands for iodine), compared with the rows in order. Z becomes the atomic number of the
//   first matching row, or 0 when none matches; SYMBOL is not changed.
// NAME receives 13 characters (blank when nothing is found), the values are zero unless found.
void PROP_LOOKUP(std::string& SYMBOL, int& Z, std::string& NAME, ElementProperties& PROPS);

// As PROP_LOOKUP, but VALUES holds the neutron data where the X-ray data keep c, f', f'' and mu:
// VALUES(9) coherent length real part, (10) imaginary part, (11) incoherent cross-section,
// (12) absorption cross-section, (19-22) the radii, atomic weight and density; all else 0.
void NEUTRON_LOOKUP(std::string& SYMBOL, int& Z, std::string& NAME, ElementProperties& VALUES);

// The same look-ups in a table of one's own.
void prop_lookup(const ElementTable& table, std::string& symbol, int& z, std::string& name, ElementProperties& props);
void neutron_lookup(const ElementTable& table, std::string& symbol, int& z, std::string& name,
                    ElementProperties& values);

}  // namespace orvex
