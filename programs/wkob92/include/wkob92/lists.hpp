// The lists of many records: list 7 (the reflections), the relationship lists (seminvariants, triplets,
// quartets) and the atom lists 15 and 30. The tables grow with the structure: a list is as long as its
// records need.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <vector>

#include "wkob92/numerics.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92 {

// List-7 index word: (q + 1) 2097152 + (h + 64) 16384 + (k + 64) 128 + (l + 64), h, k, l in -64..63.
std::int32_t pack_index7(Hkl hkl, int q = 0);
// The largest |h|, |k|, |l| that the reflection list takes (the end of the range that also fits -h).
inline constexpr int largest_list_index = 63;
Hkl unpack_index7(std::int32_t word, int* q = nullptr);

struct Reflection {
  Hkl hkl;
  float key = 0.0f;             // records stand in decreasing order of it
  float f = 0.0f;               // F(observed)
  float packed_ab = 0.0f;       // two values of the normalisation, A 32768 + B in 0.001 units
  std::int32_t phase_word = 1;  // phase 32 + restriction code
  float sigma = 0.0f;
  int phase() const { return phase_word / 32; }
  int code() const { return phase_word % 32; }
};

struct ReflectionHeader {
  std::array<int, 3> largest{};  // largest |h|, |k|, |l| over all equivalents
  int partial_structure = 0;
  int known_phases = 0;
  float overall_b = 0.0f;
  float absolute_scale = -99.9f;  // -99.9 until normalised
  int largest_e_count = 0;
  int nzro = 166;
  float sigma_ratio = 0.0f;  // sigma3 / sigma2^(3/2), primitive cell
  float sigma_ratio_copy = 0.0f;
  int word23 = 0;
  int pseudo_translations = 0;
  std::int32_t seed = 67543;
  std::int32_t normalisation_status = 0;
  std::int32_t sigma_usable = 1;
  int f_squared = 0;     // word 28: 1 when the input held F², which the exported model's HKLF says
  float f_limit = 0.0f;  // the amplitude above which 70 % of the observed reflections lie; 0 until normalised
};

struct ReflectionList {
  ReflectionHeader header;
  std::vector<Reflection> records;
};

// Writes list 7 (30-word header, the records and one spare record) and flushes.
void write_reflections(StructureFile& file, const ReflectionList& list);
// Reads list 7; the list must exist.
ReflectionList read_reflections(StructureFile& file);

// Relationship lists 8-12, 20, 21, 24, 26, 27: records of W words taken at stride S from the caller's array.
struct RelationshipLayout {
  int words = 0;
  int stride = 0;
};
// The layout of a relationship list type; words 0 for a type that is none.
RelationshipLayout relationship_layout(int type);
struct RelationshipList {
  int count = 0;
  std::array<int, 4> p{};
  std::vector<Word> array;  // count records at the type's stride
};
void FRMXX(StructureFile& file, int type, const RelationshipList& list);
RelationshipList SFLXX(StructureFile& file, int type);

// An atom or peak of list 15.
struct Atom {
  int species = 0;  // 0 for a peak that is not yet an atom
  int serial = 0;
  std::array<float, 3> xyz{};
  float occupancy = 1.0f;
  float weight = 1.0f;
  float b = 0.0f;
  // 100 species + serial; -(100 species) when the serial is 0.
  int label_code() const { return serial == 0 && species > 0 ? -100 * species : 100 * species + serial; }
  static Atom from_label(int code);
};

struct RecyclingState {
  float residual = 0.0f;
  std::int32_t cycle = 0;
  std::int32_t stage = 0;
  std::array<Word, 2> further{};
};

struct AtomSet {
  std::vector<Atom> atoms;
  int phase_set = 0;
  RecyclingState recycling;
  bool has_bonds = false;
  std::vector<std::array<Word, 2>> bonds;
};

// Whether the structure file holds every list a command needs; each missing one of the crystal lists
// (1 cell, 2 symmetry, 3 content, 7 reflections) gets its line in the listing.
bool lists_present(StructureFile& file, std::initializer_list<int> types, std::ostream& listing);

// Lists 15 and 30: at least 5000 words, longer when the atoms need it.
void FRM15(StructureFile& file, const AtomSet& set, int type = 15);
AtomSet SFL15(StructureFile& file, int type = 15);
// Copies list 15 to list 30 and back.
void CP1530(StructureFile& file);
void CP3015(StructureFile& file);

}  // namespace wkob92
