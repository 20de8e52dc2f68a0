// Mogul's results file mogul.out as GEOMCHECK reads it: the bonds, angles and torsions of the
// structure with the statistics Mogul found for each, the Z-score summary of the bonds and angles,
// the list texts, and the one-entry script mogul_view.ins that hands an entry back to Mogul.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace geomcheck {

// Every item of the file is kept as a word of 8 characters (cut or blank-padded).
using Word = std::string;
inline constexpr std::size_t word_length = 8;
inline const Word no_hits = "no hits ";

// An entry of n words: atom references, the structure's value, atom labels, statistics. Entries are
// numbered from 1 by word as the file's layout counts them (word(3) is a bond's value).
template <std::size_t N>
struct Entry {
  std::array<Word, N> words;
  Entry() { words.fill(Word(word_length, ' ')); }
  const Word& word(std::size_t n) const { return words.at(n - 1); }
  Word& word(std::size_t n) { return words.at(n - 1); }
};

// Where the value, labels and statistics lie in each kind of entry.
struct Layout {
  std::size_t references;  // words 1..references
  std::size_t value;       // the structure's value
  std::size_t first_stat;  // first of the eight statistics (bonds and angles), the hit count (torsions)
  const char* keyword;
};
inline constexpr Layout bond_layout{2, 3, 6, "BOND"};
inline constexpr Layout angle_layout{3, 4, 8, "ANGLE"};
inline constexpr Layout torsion_layout{4, 5, 10, "TORSION"};

using Bond = Entry<13>;
using Angle = Entry<15>;
using Torsion = Entry<32>;  // 10 hit count, 11-14 distribution header, 15-32 bin counts (0-10 ... 170-180)

// Mean and largest Z-score of the entries with statistics, and the labels of the worst one.
struct ZSummary {
  int with_statistics = 0;
  double sum = 0.0;
  double mean = 0.0;
  double largest = -1.0e10;
  std::vector<Word> worst_labels;
};

struct MogulResults {
  static constexpr std::size_t max_entries = 1000;
  std::vector<Bond> bonds;
  std::vector<Angle> angles;
  std::vector<Torsion> torsions;
  ZSummary bond_summary, angle_summary;
  std::vector<std::string> bond_texts, angle_texts, torsion_texts;  // 24, 32 and 40 characters
  // The line at which the reading ended on a fault (an entry or the line after it that does not read, a
  // file that ends inside an entry); 0 when the file was read to its end.
  int stopped_at = 0;
  bool empty() const { return bonds.empty() && angles.empty() && torsions.empty(); }
};

// The words of an entry as a number; nullopt when the word does not read as one.
std::optional<double> number(const Word& word);

// |value - mean| / standard deviation of a bond or angle with statistics; nullopt when a number does
// not read or the standard deviation is 0.
std::optional<double> z_score(const Word& value, const Word& mean, const Word& sd);

// Reads the file; nullopt when it cannot be opened. A fault in the middle ends the reading there
// and keeps what came before (stopped_at names its line); the torsion faults are named on `diagnostics`
// ("fail1" ... "fail5").
std::optional<MogulResults> read_mogul_out(const std::filesystem::path& file, std::ostream& diagnostics);

// The atom references of one entry (blank ones left out) and the script that shows it in Mogul:
// kind "BOND", "ANGLE" or "TORSION". Written whole to `file`; false when it cannot be written.
std::string mogul_view_text(std::string_view kind, const std::vector<Word>& references);
bool WRITEMOGULFILE(const std::filesystem::path& file, std::string_view kind, const std::vector<Word>& references);

// The text shown for a Z-score: right-justified in 8 with 4 decimals ("  2.0000").
std::string z_text(double z);

}  // namespace geomcheck
