// The sets of phases of list 16: their storage in the structure file, the decision whether a scored set
// is kept, replaces a kept one or repeats one already kept, and the final ranking by CFOM with its table.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "wkob92/structure_file.hpp"

namespace wkob92 {

// One row of the figures-of-merit table.
struct FomRow {
  float mabs = 0.0f;
  float alcomb = 0.0f;  // ALCOMB'
  float rxy = 0.0f;
  float cphase = 0.0f;  // CPHASE'
  float cfom = 0.0f;
  int undetermined = 0;
  float error = 0.0f;
  float werror = 0.0f;
  float enantiomorph = 0.0f;  // degrees
  int trial = 0;
  float pscomb = 0.0f;  // PSCOMB'
  // The eleven reals of the set's list-16 record.
  std::array<Word, 11> record_words() const;
  static FomRow from_record(const std::array<Word, 11>& words);
};

// A set as list 16 keeps it: per reflection the weight (at most 1.0, to 1e-6) and the phase in degrees.
struct StoredSet {
  std::array<Word, 11> figures{};
  std::vector<float> weight;
  std::vector<int> phase;
};

// The phase word: round(min(w, 1) 1000000) 512 + phase, halves away from zero.
Word pack_phase_word(float weight, int phase);
void unpack_phase_word(Word word, float& weight, int& phase);

// List 16 of the structure file, NSET records of 11 + NPH words.
class PhaseSetList {
 public:
  // NFRM16: creates the list with room for sets records, all zero.
  static PhaseSetList create(StructureFile& file, int sets, int phases);
  // Opens the current list 16; throws when there is none.
  static PhaseSetList open(StructureFile& file);
  int capacity() const { return sets_; }
  int phases() const { return phases_; }
  // YSFL16: the ranking values and record numbers of the sets kept, by ranking position.
  void read_header(std::vector<float>& ranking, std::vector<int>& records) const;
  // YSUP16: the count kept never grows; only that many entries are stored.
  void write_header(const std::vector<float>& ranking, const std::vector<int>& records, int count);
  int kept() const;
  // SNW16 / SNR16, sets numbered from 1.
  void write_set(int n, const StoredSet& set);
  StoredSet read_set(int n) const;
  // Removes list 16 and the atoms derived from it when no usable set came out.
  void cancel();

 private:
  PhaseSetList(StructureFile& file, int start, int sets, int phases)
      : file_(&file), start_(start), sets_(sets), phases_(phases) {}
  int header_length() const { return 15 + 2 * sets_; }
  StructureFile* file_;
  int start_;
  int sets_;
  int phases_;
};

// The reflections of the phasing set whose phases are structure seminvariants: the sets' phases there
// tell repeated sets apart (PUNTS1).
struct CheckReflections {
  std::vector<int> numbers;
};

// The keeping of scored sets for one %phase command.
class PhaseSetStore {
 public:
  // sets: the number of sets to keep; the reference slots follow them.
  PhaseSetStore(PhaseSetList& list, int sets, bool known_phases, bool keep_reference_sets);
  // Stores, replaces or rejects a scored set (the last step of FOMSP); weights and phases index n - 1.
  void offer(const FomRow& row, const std::vector<float>& weight, const std::vector<int>& phase,
             const CheckReflections& check, bool reference_trial);
  int kept() const { return kept_; }
  int equivalent_rejected() const { return equivalent_; }
  int zero_rejected() const { return zero_; }
  int scored() const { return scored_; }
  void unscore_reference_trials() { scored_ -= 2; }
  // The slot rows (slot 1 first); rows of unfilled slots are zero.
  const std::vector<FomRow>& rows() const { return rows_; }
  int sets() const { return sets_; }

 private:
  PhaseSetList& list_;
  int sets_;
  bool known_;
  bool keep_reference_;
  int kept_ = 0, equivalent_ = 0, zero_ = 0, scored_ = 0;
  int reference_slot_ = 0;
  float lowest_ = 9.0f;
  std::vector<FomRow> rows_;
  std::vector<StoredSet> sets_held_;  // what list 16 holds per slot, read back for the equivalence test
};

// The ranked table (PRTFOM). Rows are the first nrows slot rows (and, with known phases, the two
// reference rows). Returns -1 on the fatal conditions, else 0; fills the ranking and updates list 16.
struct RankingSummary {
  std::array<double, 6> min_main{}, max_main{};
};
int rank_phase_sets(std::ostream& out, PhaseSetList& list, const PhaseSetStore& store, int nrows,
                    int enantiomorph_relations, int phases, const RankingSummary& summary, bool known_phases,
                    bool keep_reference_sets, std::vector<float>& cfom_by_rank, std::vector<int>& slot_by_rank);

// The error of every ranked set against the reference phases at the check reflections (SSFOM).
void report_check_errors(std::ostream& out, const PhaseSetList& list, const std::vector<int>& slot_by_rank,
                         const CheckReflections& check, const std::vector<int>& reference);

}  // namespace wkob92
