/*
 * Converts reflection, relationship and atom lists between in-memory structs and the flat word
 * arrays kept in a StructureFile. Each stored list opens with header words giving its record
 * count, record width and header length, and the readers find the records from those words, not
 * from this code's constants. Reflections and relationships are written in a fixed order: SOWL
 * returns an index entry, its serial goes into word 2, XUP writes at its start, and XDUMP follows.
 * Atom lists go through SFRML in a single call instead.
 */
#include "wkob92/lists.hpp"

#include <algorithm>
#include <ostream>

namespace wkob92 {

namespace {
// Writer and reader must agree on the conversion for each field: a word stored through raw has to
// be read through from_raw, while word_of_int pairs with int_of and word_of with real_of.
Word raw(std::int32_t v) { return static_cast<Word>(v); }
std::int32_t from_raw(Word w) { return static_cast<std::int32_t>(w); }
constexpr int list7_header = 30;
constexpr int relationship_header = 19;
constexpr int atom_list_words = 5000;
}  // namespace

// Each index takes seven bits with a bias of 64, so h, k and l must lie in -64..63 or they spill
// into the neighbouring field; q + 1 sits above them. For h, k, l = 1, 2, 3 and q = 0 the sum is
// 2097152 + 65 * 16384 + 66 * 128 + 67 = 3170627.
std::int32_t pack_index7(Hkl hkl, int q) {
  return (q + 1) * 2097152 + (hkl.h + 64) * 16384 + (hkl.k + 64) * 128 + (hkl.l + 64);
}

// Undoes pack_index7 by division and remainder, which truncate toward zero, so the word must not
// be negative. From 3170627 the quotient 1 gives q = 0, and the rest, 1073475, splits into 65, 66
// and 67, that is 1, 2, 3. Pass a null q when it is not wanted.
Hkl unpack_index7(std::int32_t word, int* q) {
  if (q) *q = word / 2097152 - 1;
  std::int32_t r = word % 2097152;
  Hkl hkl;
  hkl.h = r / 16384 - 64;
  r %= 16384;
  hkl.k = r / 128 - 64;
  hkl.l = r % 128 - 64;
  return hkl;
}

// Tests the types to the end rather than stopping at the first gap, so one run lists each missing
// list it has a message for. A missing type other than 1, 2, 3 or 7 still makes the result false,
// but prints nothing.
bool lists_present(StructureFile& file, std::initializer_list<int> types, std::ostream& listing) {
  bool complete = true;
  for (int type : types) {
    if (file.SRLIN(type)) continue;
    complete = false;
    const char* message = type == 1   ? "no cell parameters present "
                          : type == 2 ? "no space group symbol present "
                          : type == 3 ? "no cell content present "
                          : type == 7 ? "no reflections  present "
                                      : nullptr;
    if (message) listing << "\n *** error *** " << message << '\n';
  }
  return complete;
}

void write_reflections(StructureFile& file, const ReflectionList& list) {
  const ReflectionHeader& h = list.header;
  std::vector<Word> head = StructureFile::XCLN(7);
  // Words that are not assigned below keep what XCLN gave them, or zero where the resize added
  // them.
  head.resize(list7_header, 0);
  const int nref = static_cast<int>(list.records.size());
  head[5] = word_of_int(7);
  head[6] = word_of_int(6);
  head[7] = word_of_int(nref);
  head[9] = word_of_int(list7_header);
  for (std::size_t i = 0; i < 3; ++i) head[10 + i] = word_of_int(h.largest[i]);
  head[15] = word_of_int(h.partial_structure);
  head[16] = word_of_int(h.known_phases);
  head[17] = word_of(h.overall_b);
  head[18] = word_of(h.absolute_scale);
  head[19] = word_of_int(h.largest_e_count);
  head[20] = word_of_int(h.nzro);
  head[21] = word_of(h.sigma_ratio);
  head[22] = word_of(h.sigma_ratio_copy);
  head[23] = word_of_int(h.word23);
  head[24] = word_of_int(h.pseudo_translations);
  head[25] = raw(h.seed);
  head[26] = raw(h.normalisation_status);
  head[27] = raw(h.sigma_usable);
  head[28] = word_of_int(h.f_squared);
  head[29] = word_of(h.f_limit);
  // Space is requested for one record more than is written: 10 reflections ask for 30 + 6 * 11 =
  // 96 words and fill 90.
  const int length = list7_header + 6 * (nref + 1);
  const IndexEntry e = file.SOWL(7, length, list7_header);
  // The serial is known only after SOWL, so it goes in here, before head is moved into words.
  head[2] = word_of_int(e.serial);
  std::vector<Word> words = std::move(head);
  words.reserve(static_cast<std::size_t>(length));
  for (const Reflection& r : list.records) {
    words.push_back(raw(pack_index7(r.hkl)));
    words.push_back(word_of(r.key));
    words.push_back(word_of(r.f));
    words.push_back(word_of(r.packed_ab));
    words.push_back(raw(r.phase_word));
    words.push_back(word_of(r.sigma));
  }
  file.XUP(e.start, words);
  file.XDUMP();
}

ReflectionList read_reflections(StructureFile& file) {
  const std::vector<Word> head = file.SLDL(7);
  ReflectionList list;
  ReflectionHeader& h = list.header;
  const int nref = int_of(head.at(7));
  const int header_length = int_of(head.at(9));
  const int width = int_of(head.at(6));
  for (std::size_t i = 0; i < 3; ++i) h.largest[i] = int_of(head[10 + i]);
  h.partial_structure = int_of(head[15]);
  h.known_phases = int_of(head[16]);
  h.overall_b = real_of(head[17]);
  h.absolute_scale = real_of(head[18]);
  h.largest_e_count = int_of(head[19]);
  h.nzro = int_of(head[20]);
  h.sigma_ratio = real_of(head[21]);
  h.sigma_ratio_copy = real_of(head[22]);
  h.word23 = int_of(head[23]);
  h.pseudo_translations = int_of(head[24]);
  h.seed = from_raw(head[25]);
  h.normalisation_status = from_raw(head[26]);
  h.sigma_usable = from_raw(head[27]);
  h.f_squared = int_of(head[28]);
  h.f_limit = real_of(head[29]);
  const auto entry = file.SRLIN(7);
  // A negative count or width gives an empty buffer instead of a huge unsigned size.
  std::vector<Word> words(static_cast<std::size_t>(std::max(0, nref * width)));
  file.XDWN(entry->start + header_length, words);
  list.records.resize(static_cast<std::size_t>(std::max(0, nref)));
  for (int i = 0; i < nref; ++i) {
    const Word* w = &words[static_cast<std::size_t>(i * width)];
    Reflection& r = list.records[static_cast<std::size_t>(i)];
    // Only hkl is taken from the index word; its q part is dropped.
    r.hkl = unpack_index7(from_raw(w[0]));
    r.key = real_of(w[1]);
    r.f = real_of(w[2]);
    r.packed_ab = real_of(w[3]);
    r.phase_word = from_raw(w[4]);
    r.sigma = real_of(w[5]);
  }
  return list;
}

// The first number is how many words of a record are stored, the second how far apart records lie
// in the in-memory array. Zeros mark a type that is not a relationship list, which FRMXX tests
// for.
RelationshipLayout relationship_layout(int type) {
  switch (type) {
  case 8:
  case 10:
  case 11:
  case 12:
  case 24:
  case 27: return {3, 3};
  case 9: return {2, 3};
  case 20:
  case 21: return {3, 7};
  case 26: return {1, 1};
  default: return {0, 0};
  }
}

// Stores the records closely packed, leaving out the array words between layout.words and
// layout.stride. For type 20, with 3 words and a stride of 7, the second record is taken from
// array[7..9] and lands in words 22..24. A wrong type, or an array too short for list.count,
// throws before SOWL is called, so the file is not yet touched.
void FRMXX(StructureFile& file, int type, const RelationshipList& list) {
  const RelationshipLayout layout = relationship_layout(type);
  if (layout.words == 0) throw StructureFileError(std::to_string(type) + " is not a valid list type", 1111);
  std::vector<Word> words = StructureFile::XCLN(type);
  words.resize(relationship_header, 0);
  words[5] = word_of_int(layout.words);
  words[6] = word_of_int(layout.stride);
  words[7] = word_of_int(relationship_header);
  words[8] = word_of_int(list.count);
  for (std::size_t i = 0; i < 4; ++i) words[9 + i] = word_of_int(list.p[i]);
  for (int r = 0; r < list.count; ++r)
    for (int w = 0; w < layout.words; ++w)
      words.push_back(list.array.at(static_cast<std::size_t>(r * layout.stride + w)));
  const int length = relationship_header + layout.words * (list.count + 1);
  const IndexEntry e = file.SOWL(type, length, relationship_header);
  words[2] = word_of_int(e.serial);
  file.XUP(e.start, words);
  file.XDUMP();
}

// Spreads the packed records out again at the stored stride. Array words beyond the stored ones
// come back as zero, so whatever they held before FRMXX does not survive a round trip.
RelationshipList SFLXX(StructureFile& file, int type) {
  const std::vector<Word> head = file.SLDL(type);
  RelationshipList list;
  const int w = int_of(head.at(5));
  const int stride = int_of(head.at(6));
  list.count = int_of(head.at(8));
  for (std::size_t i = 0; i < 4; ++i) list.p[i] = int_of(head.at(9 + i));
  std::vector<Word> records(static_cast<std::size_t>(std::max(0, w * list.count)));
  file.XDWN(file.SRLIN(type)->start + int_of(head.at(7)), records);
  list.array.assign(static_cast<std::size_t>(std::max(0, stride * list.count)), 0);
  for (int r = 0; r < list.count; ++r)
    for (int k = 0; k < w; ++k)
      list.array[static_cast<std::size_t>(r * stride + k)] = records[static_cast<std::size_t>(r * w + k)];
  return list;
}

// Splits a label into species and a two-digit serial: 1203 gives species 12, serial 3. A negative
// code carries the species alone, so -1203 gives species 12, serial 0.
Atom Atom::from_label(int code) {
  Atom a;
  if (code < 0) {
    a.species = -code / 100;
    a.serial = 0;
  } else {
    a.species = code / 100;
    a.serial = code % 100;
  }
  return a;
}

void FRM15(StructureFile& file, const AtomSet& set, int type) {
  std::vector<Word> words = StructureFile::XCLN(type);
  words.resize(15, 0);
  words[5] = word_of_int(15);
  words[6] = word_of_int(9);
  words[7] = word_of_int(static_cast<int>(set.atoms.size()));
  words[8] = word_of_int(set.phase_set);
  words[9] = word_of_int(set.has_bonds ? 1 : 0);
  words[10] = word_of(set.recycling.residual);
  words[11] = raw(set.recycling.cycle);
  words[12] = raw(set.recycling.stage);
  words[13] = set.recycling.further[0];
  words[14] = set.recycling.further[1];
  for (std::size_t i = 0; i < set.atoms.size(); ++i) {
    const Atom& a = set.atoms[i];
    words.push_back(raw(a.species));
    // The one-based position is stored for each atom, but SFL15 skips this word and relies on the
    // order of the records.
    words.push_back(raw(static_cast<std::int32_t>(i + 1)));
    words.push_back(raw(a.serial));
    for (float x : a.xyz) words.push_back(word_of(x));
    words.push_back(word_of(a.occupancy));
    words.push_back(word_of(a.weight));
    words.push_back(word_of(a.b));
  }
  if (set.has_bonds) {
    words.push_back(word_of(static_cast<float>(set.bonds.size())));
    for (const auto& pair : set.bonds) {
      words.push_back(pair[0]);
      words.push_back(pair[1]);
    }
  }
  // Short lists are padded with zeros to 5000 words: 10 atoms without bonds fill 15 + 9 * 10 = 105
  // words and the rest are zero. A longer list keeps its own length.
  if (words.size() < static_cast<std::size_t>(atom_list_words)) words.resize(atom_list_words, 0);
  file.SFRML(type, words);
}

// Reads go through at(), so a header that promises more atoms or bonds than the list holds throws
// std::out_of_range instead of reading past the end.
AtomSet SFL15(StructureFile& file, int type) {
  const std::vector<Word> w = file.SLDL(type);
  AtomSet set;
  const std::size_t first = static_cast<std::size_t>(int_of(w.at(5)));
  const std::size_t width = static_cast<std::size_t>(int_of(w.at(6)));
  const int n = int_of(w.at(7));
  set.phase_set = int_of(w.at(8));
  set.has_bonds = int_of(w.at(9)) == 1;
  set.recycling.residual = real_of(w.at(10));
  set.recycling.cycle = from_raw(w.at(11));
  set.recycling.stage = from_raw(w.at(12));
  set.recycling.further = {w.at(13), w.at(14)};
  for (int i = 0; i < n; ++i) {
    const std::size_t at = first + width * static_cast<std::size_t>(i);
    Atom a;
    a.species = from_raw(w.at(at));
    a.serial = from_raw(w.at(at + 2));
    for (std::size_t c = 0; c < 3; ++c) a.xyz[c] = real_of(w.at(at + 3 + c));
    a.occupancy = real_of(w.at(at + 6));
    a.weight = real_of(w.at(at + 7));
    a.b = real_of(w.at(at + 8));
    set.atoms.push_back(a);
  }
  if (set.has_bonds) {
    // Bonds follow directly after the last atom. With 10 atoms the bond count is at word 105 and
    // the first pair at 106 and 107.
    std::size_t at = first + width * static_cast<std::size_t>(n);
    const int bonds = int_of(w.at(at++));
    for (int b = 0; b < bonds; ++b, at += 2) set.bonds.push_back({w.at(at), w.at(at + 1)});
  }
  return set;
}

namespace {
void copy_list(StructureFile& file, int from, int to) {
  std::vector<Word> w = file.SLDL(from);
  // Word 1 carries the list type, so it must name the target; the other words are passed on as
  // read.
  w[1] = word_of_int(to);
  file.SFRML(to, w);
}
}  // namespace

void CP1530(StructureFile& file) { copy_list(file, 15, 30); }
void CP3015(StructureFile& file) { copy_list(file, 30, 15); }

}  // namespace wkob92
