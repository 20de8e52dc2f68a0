// The crystal lists of the structure file: list 1 (the cell and what follows from it), list 2 (the space
// group) and list 3 (the atomic species with their scattering-factor constants from form.dat).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wkob92/structure_file.hpp"
#include "xtalmath/mat3f.hpp"
#include "xtalmath/unit_cell.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// The cell as the cell card gives it: its angles in degrees, or as cosines when all three are 1 or less. The
// cell keeps the numbers exactly as given, and list 1 is worked out from them in the way they came.
struct CellParameters {
  xtalmath::UnitCell cell;
  bool cosines = false;         // the card gave the cosines of the angles
  float wavelength = 0.71073f;  // Å, of the data

  // From the card's six numbers: a, b, c in Å, then three angles or three cosines.
  static CellParameters from_card(const std::array<float, 6>& values, float wavelength = 0.71073f);
  double edge(std::size_t i) const { return cell.parameters()[i]; }
  // Angle i as given: degrees, or its cosine.
  double given_angle(std::size_t i) const { return cosines ? cell.cosines()[i] : cell.parameters()[3 + i]; }
};

// What the commands read from list 1.
struct CrystalData {
  std::array<float, 6> s2_coefficients{};  // h², k², l², hk, hl, kl terms of (sin theta / lambda)²
  std::array<float, 3> edges{};
  std::array<float, 3> angles{};  // degrees
  std::array<float, 3> sines{};
  float volume = 0.0f;
  xtalmath::Mat3f metric{};  // G
  xtalmath::Mat3f reciprocal_metric{};
  float wavelength = 0.71073f;  // of the data; the export writes it on the CELL card
};

// Forms list 1: the 55 words of the cell and, after them, the wavelength of the data.
std::vector<Word> FRM01(const CellParameters& cell);
CrystalData YFL01(const std::vector<Word>& list1);
// (sin theta / lambda)² of a reflection.
float s_squared(const CrystalData& crystal, int h, int k, int l);

// Forms list 2 from the interpreted group; its operators' inverses must lie in the group.
std::vector<Word> YFRM02(const SymmetryData& symmetry);
SymmetryData YFL02(const std::vector<Word>& list2);

// One atomic species as list 3 keeps it.
struct Species {
  std::string label;  // as written in form.dat
  int in_cell = 0;
  int atomic_number = 0;
  std::array<float, 4> a{}, b{};
  float c = 0.0f;
  std::array<float, 3> line1_rest{};  // values 2-4 of the entry's first line (value 3: the species' radius)
  std::array<float, 3> line4{};
  float scattering(float s2) const;
  // The label in two blank-padded columns, as the listings print it; capital: first letter upper case.
  std::string symbol(bool capital = false) const;
};

// The content directive: element symbols (two characters, lower case) and their numbers in the cell.
struct ContentEntry {
  std::string element;
  int in_cell = 0;
};

struct SpeciesResult {
  std::vector<Species> species;  // in form.dat order
  std::string error;             // the listing's message when the list could not be formed
};
// Reads the species of the content from form.dat.
SpeciesResult read_species(const std::filesystem::path& form_dat, const std::vector<ContentEntry>& content);
std::vector<Word> YFRM03(const std::vector<Species>& species);
std::vector<Species> YFL03(const std::vector<Word>& list3);

// Raw characters of a label word: the first four characters, blank padded.
Word label_word(std::string_view label);
std::string word_label(Word w);

}  // namespace wkob92
