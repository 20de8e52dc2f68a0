/*
 * Stores phase sets as equal-sized records in list 16 and decides which trials deserve a place
 * there. PhaseSetStore::offer takes the trials one by one, keeps the accepted ones in memory and
 * writes them to the list through write_set. When the trials are done, rank_phase_sets sorts the
 * slots by cfom, prints the table and records the order in the list header, from which
 * report_check_errors can later find each set. Slot numbers count from 1 and double as record
 * numbers in the list, which ties the three stages together.
 */
#include "wkob92/phaseset.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <string>

#include "fields.hpp"

namespace wkob92 {

namespace {
Word raw(std::int32_t v) { return static_cast<Word>(v); }
std::int32_t from_raw(Word w) { return static_cast<std::int32_t>(w); }
}  // namespace

// The order of these words is the layout of the first eleven words of a stored set. The figure
// pscomb is not among them.
std::array<Word, 11> FomRow::record_words() const {
  return {word_of(mabs),         word_of(alcomb),
          word_of(rxy),          word_of(cphase),
          word_of(cfom),         word_of(static_cast<float>(undetermined)),
          word_of(error),        word_of(werror),
          word_of(enantiomorph), word_of(static_cast<float>(trial)),
          word_of(0.0f)};
}

FomRow FomRow::from_record(const std::array<Word, 11>& w) {
  FomRow r;
  r.mabs = real_of(w[0]);
  r.alcomb = real_of(w[1]);
  r.rxy = real_of(w[2]);
  r.cphase = real_of(w[3]);
  r.cfom = real_of(w[4]);
  r.undetermined = int_of(w[5]);
  r.error = real_of(w[6]);
  r.werror = real_of(w[7]);
  r.enantiomorph = real_of(w[8]);
  r.trial = int_of(w[9]);
  return r;
}

// Packs the weight in millionths above the phase, which takes the lowest 512 values. A weight of
// 0.5 with phase 90 gives 500000 * 512 + 90 = 256000090. Weights are capped at 1, which keeps the
// product within 32 bits; for a positive weight the phase must lie between 0 and 511, or it would
// spill into the weight.
Word pack_phase_word(float weight, int phase) {
  const double p = std::min(static_cast<double>(weight), 1.0);
  const long q = p >= 0.0 ? static_cast<long>(std::trunc(1000000.0 * p + 0.5))
                          : static_cast<long>(std::trunc(1000000.0 * p - 0.5));
  return raw(static_cast<std::int32_t>(q * 512 + phase));
}

void unpack_phase_word(Word word, float& weight, int& phase) {
  const std::int32_t v = from_raw(word);
  // Integer division drops the phase: 256000090 / 512 is 500000, and the remainder of 90 is the
  // phase. The weight comes back rounded to a millionth.
  const std::int32_t q = v / 512;
  weight = static_cast<float>(q / 1000000.0);
  phase = v - 512 * q;
}

// Lays the list out as 15 header words, a ranking table and a record table of one word per set,
// then the sets. Ten sets of 200 phases give a header of 35 words, records of 211 and a length of
// 2145.
PhaseSetList PhaseSetList::create(StructureFile& file, int sets, int phases) {
  const int hl = 15 + 2 * sets;
  const int rs = 11 + phases;
  const int length = hl + sets * rs;
  std::vector<Word> words = StructureFile::XCLN(16);
  words.resize(static_cast<std::size_t>(length), 0);
  words[5] = word_of_int(11);
  words[6] = word_of_int(1);
  words[7] = word_of_int(phases);
  words[8] = word_of_int(15);
  words[9] = word_of_int(hl);
  words[10] = word_of_int(sets);
  // The serial number is known only once SOWL has made the entry, so the words are written after
  // it.
  const IndexEntry e = file.SOWL(16, length, hl);
  words[2] = word_of_int(e.serial);
  file.XUP(e.start, words);
  file.XDUMP();
  return PhaseSetList(file, e.start, sets, phases);
}

PhaseSetList PhaseSetList::open(StructureFile& file) {
  const std::optional<IndexEntry> e = file.SRLIN(16);
  if (!e) throw std::runtime_error(" list 16 (sets of phases) is not in the structure file");
  std::array<Word, 15> head{};
  file.XDWN(e->start, head);
  const int hl = int_of(head[9]);
  // The capacity is worked out from the header length, 35 giving (35 - 15) / 2 = 10. The count in
  // word 10 would not do, since write_header may have lowered it.
  return PhaseSetList(file, e->start, (hl - 15) / 2, int_of(head[7]));
}

// Read from the file on each call. The count starts at the full capacity and drops when
// write_header records fewer sets.
int PhaseSetList::kept() const {
  std::array<Word, 1> w{};
  file_->XDWN(start_ + 10, w);
  return int_of(w[0]);
}

void PhaseSetList::read_header(std::vector<float>& ranking, std::vector<int>& records) const {
  const int n = kept();
  std::vector<Word> tables(static_cast<std::size_t>(2 * sets_));
  file_->XDWN(start_ + 15, tables);
  ranking.resize(static_cast<std::size_t>(n));
  records.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    ranking[static_cast<std::size_t>(i)] = real_of(tables[static_cast<std::size_t>(i)]);
    // The record table starts after sets_ entries, however few are kept: with a capacity of 10 and
    // 4 kept, the records are at 10 to 13.
    records[static_cast<std::size_t>(i)] = from_raw(tables[static_cast<std::size_t>(sets_ + i)]);
  }
}

void PhaseSetList::write_header(const std::vector<float>& ranking, const std::vector<int>& records, int count) {
  // The count can stay or fall but not grow, because it is limited by the one already in the file.
  const int n = std::min(count, kept());
  std::array<Word, 1> w{word_of_int(n)};
  file_->XUP(start_ + 10, w);
  std::vector<Word> tables(static_cast<std::size_t>(2 * sets_));
  // The tables are read back first so that entries beyond n keep their contents when the whole
  // block is rewritten.
  file_->XDWN(start_ + 15, tables);
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    tables[u] = word_of(u < ranking.size() ? ranking[u] : 0.0f);
    tables[static_cast<std::size_t>(sets_) + u] = raw(u < records.size() ? records[u] : 0);
  }
  file_->XUP(start_ + 15, tables);
  file_->XDUMP();
}

// Writes record n, counted from 1; with 200 phases, set 3 starts 422 words after the header. If
// the set has fewer phases than the list, the remaining words are zero.
void PhaseSetList::write_set(int n, const StoredSet& set) {
  std::vector<Word> words(static_cast<std::size_t>(11 + phases_), 0);
  std::copy(set.figures.begin(), set.figures.end(), words.begin());
  for (int i = 0; i < phases_ && i < static_cast<int>(set.phase.size()); ++i)
    words[static_cast<std::size_t>(11 + i)] =
        pack_phase_word(set.weight[static_cast<std::size_t>(i)], set.phase[static_cast<std::size_t>(i)]);
  file_->XUP(start_ + header_length() + (n - 1) * (11 + phases_), words);
  file_->XDUMP();
}

StoredSet PhaseSetList::read_set(int n) const {
  std::vector<Word> words(static_cast<std::size_t>(11 + phases_), 0);
  // The record number is not checked here, so the caller must keep it between 1 and the capacity.
  file_->XDWN(start_ + header_length() + (n - 1) * (11 + phases_), words);
  StoredSet set;
  std::copy(words.begin(), words.begin() + 11, set.figures.begin());
  set.weight.resize(static_cast<std::size_t>(phases_));
  set.phase.resize(static_cast<std::size_t>(phases_));
  for (int i = 0; i < phases_; ++i)
    unpack_phase_word(words[static_cast<std::size_t>(11 + i)], set.weight[static_cast<std::size_t>(i)],
                      set.phase[static_cast<std::size_t>(i)]);
  return set;
}

void PhaseSetList::cancel() {
  file_->CANCELLA(15);
  file_->CANCELLA(16);
}

// Two slots more than the number of sets are reserved for reference trials, so these need not push
// out a ranked set when the store is full.
PhaseSetStore::PhaseSetStore(PhaseSetList& list, int sets, bool known_phases, bool keep_reference_sets)
    : list_(list),
      sets_(sets),
      known_(known_phases),
      keep_reference_(keep_reference_sets),
      rows_(static_cast<std::size_t>(sets + 2)),
      sets_held_(static_cast<std::size_t>(sets + 2)) {}

// Decides whether a trial is kept and in which slot: a free one, a reference slot, or that of the
// poorest set. An equivalent set found afterwards can still redirect it. The counter kept_ goes up
// at once and each rejection takes it back, so an early return must do the same.
void PhaseSetStore::offer(const FomRow& row, const std::vector<float>& weight, const std::vector<int>& phase,
                          const CheckReflections& check, bool reference_trial) {
  ++scored_;
  ++kept_;
  int slot = 0;
  if (kept_ <= sets_) {
    slot = kept_;
    // The first set starts the bookkeeping; reference_slot_ begins at the last ordinary slot, so
    // that the next step lands behind it.
    if (kept_ == 1) {
      lowest_ = 9.0f;
      reference_slot_ = sets_;
    }
    if (!reference_trial) {
      lowest_ = std::min(lowest_, row.cfom);
      // A set with a cfom of practically zero is turned away, except when it would be the first.
      if (row.cfom < 0.0001f && kept_ > 1) {
        --kept_;
        ++zero_;
        return;
      }
    }
  } else if (reference_trial) {
    // With 10 sets, the first reference trial to reach a full store gets slot 11 and the second
    // slot 12; after that the reserve is used up.
    if (reference_slot_ >= kept_ || reference_slot_ >= sets_ + 2) {
      --kept_;
      return;
    }
    slot = ++reference_slot_;
  } else {
    // Finds the lowest cfom, the earlier slot winning a tie. A newcomer with the same cfom still
    // replaces it, since only a strictly lower one is rejected.
    int candidate = 1;
    for (int k = 2; k <= sets_; ++k)
      if (rows_[static_cast<std::size_t>(k - 1)].cfom < rows_[static_cast<std::size_t>(candidate - 1)].cfom)
        candidate = k;
    if (row.cfom < rows_[static_cast<std::size_t>(candidate - 1)].cfom) {
      --kept_;
      if (row.cfom < 0.01f) ++zero_;
      return;
    }
    slot = candidate;
  }

  // The packed form is what list 16 keeps and what later sets are compared with.
  StoredSet stored;
  stored.figures = row.record_words();
  stored.weight.resize(weight.size());
  stored.phase.resize(phase.size());
  for (std::size_t i = 0; i < phase.size(); ++i)
    unpack_phase_word(pack_phase_word(weight[i], phase[i]), stored.weight[i], stored.phase[i]);

  if (!check.numbers.empty() && !reference_trial) {
    // An accepted replacement leaves kept_ raised, so it can exceed sets_ and has to be limited.
    // Taking one off leaves out the free slot that the new set is about to fill.
    const int last = std::min(kept_ - 1, sets_);
    for (int k = 1; k <= last; ++k) {
      const FomRow& other = rows_[static_cast<std::size_t>(k - 1)];
      // The figures of merit are compared first, as they are cheap; the phases are looked at only
      // when cfom and the mean difference of the three others nearly agree.
      if (std::fabs(row.cfom - other.cfom) >= 0.009f) continue;
      const float spread = (std::fabs(row.mabs - other.mabs) + std::fabs(row.alcomb - other.alcomb) +
                            std::fabs(row.cphase - other.cphase)) /
                           3.0f;
      if (spread > 0.009f) continue;
      const StoredSet& held = sets_held_[static_cast<std::size_t>(k - 1)];
      bool differ = false;
      for (int n : check.numbers) {
        const auto i = static_cast<std::size_t>(n - 1);
        // A phase with hardly any weight in either set says nothing about equivalence, so it is
        // passed over.
        if (stored.weight[i] <= 0.01f || held.weight[i] <= 0.01f) continue;
        const int p = stored.phase[i], pk = held.phase[i];
        // A phase also agrees with its mirror image: 90 and 270 differ by 180, but 360 - 90 is
        // 270, so they count as equal. The second form also catches 1 against 359.
        if (std::abs(p - pk) > 3 && std::abs((360 - p) - pk) > 3) {
          differ = true;
          break;
        }
      }
      if (differ) continue;
      --kept_;
      ++equivalent_;
      // Of two equivalent sets one survives: the one with the smaller error when phases are known,
      // otherwise the one with the higher cfom. If the new set wins it takes over slot k, and the
      // slot chosen before is left untouched.
      const bool better = known_ ? row.error < other.error : row.cfom > other.cfom;
      if (!better) return;
      slot = k;
      break;
    }
  }

  rows_[static_cast<std::size_t>(slot - 1)] = row;
  sets_held_[static_cast<std::size_t>(slot - 1)] = stored;
  // Memory keeps reference sets in any case, but the file gets them only on request. The capacity
  // test stops a write beyond the end of list 16.
  if ((!reference_trial || keep_reference_) && slot <= list_.capacity()) list_.write_set(slot, stored);
}

namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace

// Returns 0, or -1 when no set has a cfom of zero or more or when the ranked sets are all
// undetermined. The sort is stable, so sets with equal cfom stay in slot order.
int rank_phase_sets(std::ostream& out, PhaseSetList& list, const PhaseSetStore& store, int nrows,
                    int enantiomorph_relations, int phases, const RankingSummary& summary, bool known_phases,
                    bool keep_reference_sets, std::vector<float>& cfom_by_rank, std::vector<int>& slot_by_rank) {
  int status = 0;
  const auto& rows = store.rows();
  slot_by_rank.resize(static_cast<std::size_t>(nrows));
  std::iota(slot_by_rank.begin(), slot_by_rank.end(), 1);
  std::stable_sort(slot_by_rank.begin(), slot_by_rank.end(), [&](int a, int b) {
    return rows[static_cast<std::size_t>(a - 1)].cfom > rows[static_cast<std::size_t>(b - 1)].cfom;
  });
  // The reference sets follow the ranking unsorted and are expected in the two slots after the
  // ranked ones, 11 and 12 for 10 rows.
  if (known_phases) {
    slot_by_rank.push_back(nrows + 1);
    slot_by_rank.push_back(nrows + 2);
  }
  cfom_by_rank.clear();
  for (int s : slot_by_rank) cfom_by_rank.push_back(rows[static_cast<std::size_t>(s - 1)].cfom);

  float highest = -1.0f;
  for (int i = 0; i < nrows; ++i) highest = std::max(highest, cfom_by_rank[static_cast<std::size_t>(i)]);
  if (nrows == 0) highest = -1.0f;
  const bool show = highest >= 0.0f;
  if (!show) status = -1;
  out << "\n\n\n" << blanks(22) << "+++++++++++++  figures  of  merit  ++++++++++++\n\n";
  out << blanks(31) << "  mabs   alcomb  pscomb  R(x,y)  cphase   cfom      \n";
  auto extremes = [&](const char* label, const std::array<double, 6>& v, bool minimum) {
    out << blanks(22) << label;
    for (double x : v) {
      double shown = show ? x : 0.0;
      // Extremes this large cannot be figures of a real set and would not fit the eight columns,
      // so zero is shown.
      if (minimum && shown > 1e19) shown = 0.0;
      if (!minimum && shown < -1e19) shown = 0.0;
      out << fw(shown, 8, 3);
    }
    out << "\n";
  };
  extremes("min    ", summary.min_main, true);
  extremes("max    ", summary.max_main, false);

  out << "\n\n\n " << blanks(10) << "  set  (trial)" << blanks(6) << "  mabs   alcomb  pscomb  R(x,y)  cphase   cfom"
      << blanks(4) << "nundet";
  if (known_phases) out << blanks(4) << "error   (w-error)";
  out << "\n\n";
  bool any_enantiomorph = false, any_undetermined = false;
  int marked = 0;
  const int mark_column = known_phases ? 111 : 91;
  for (std::size_t r = 0; r < slot_by_rank.size(); ++r) {
    const FomRow& row = rows[static_cast<std::size_t>(slot_by_rank[r] - 1)];
    // Half is rounded down, so with 201 phases a set counts as undetermined from 100 upwards; its
    // figures are then printed as zero.
    const bool undetermined = row.undetermined >= phases / 2;
    std::string line =
        " " + blanks(10) + "  " + iw(static_cast<long long>(r + 1), 3) + "  (" + iw(row.trial, 5) + ")" + blanks(4);
    const std::array<double, 6> figures{row.mabs, row.alcomb, row.pscomb, row.rxy, row.cphase, row.cfom};
    for (double f : figures) line += fw(undetermined ? 0.0 : f, 8, 3);
    line += blanks(3) + iw(row.undetermined, 5);
    if (known_phases)
      line += " " + fw(undetermined ? 0.0 : row.error, 10, 2) + fw(undetermined ? 0.0 : row.werror, 10, 2);
    // Padded so that the marks can be placed by column: the widest takes 8 characters from column
    // 111 and ends exactly at 119.
    line.resize(119, ' ');
    float enant = row.enantiomorph;
    // A value of practically zero is lifted to 99 so that it does not raise the warning, which
    // also needs at least 70 relations.
    if (std::fabs(enant) < 1e-4f) enant = 99.0f;
    if (enant < 30.0f && enantiomorph_relations > 69) {
      line.replace(static_cast<std::size_t>(mark_column), 8, fw(enant, 4, 1) + " (*)");
      any_enantiomorph = true;
    }
    if (undetermined) {
      line.replace(static_cast<std::size_t>(mark_column - 1), 4, "(**)");
      any_undetermined = true;
      // Reference sets are left out of this count, so they cannot hide that the ranked sets all
      // failed.
      if (static_cast<int>(r) < nrows) ++marked;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  if (nrows > 0 && marked == nrows) status = -1;
  if (any_enantiomorph)
    out << "\n\n"
        << blanks(12)
        << "(*)   ***  warning  ***   possible loss of enantiomorph. the written figure is the average value\n"
        << blanks(38) << "of the enantiomorph sensitive triplet and quartet phase values.\n\n";
  if (any_undetermined) {
    out << "\n\n" << blanks(11) << "(**)  ***  warning  ***   the number of undetermined phases is too hight\n\n";
    if (status == -1)
      out << "\n\n" << blanks(11) << "      ***   error   ***   all sets have undetermined phases. kob stops\n\n";
  }
  // Reference sets enter the header only if they were asked for; otherwise the count cuts off the
  // last two entries of both vectors.
  const int count = nrows + (keep_reference_sets && known_phases ? 2 : 0);
  list.write_header(cfom_by_rank, slot_by_rank, count);
  if (status == -1) list.cancel();
  return status;
}

// Prints two mean errors for each set, one for its phases as they stand and one with their signs
// reversed, because a set may describe the mirror image. The reference vector needs an entry for
// each number in check.
void report_check_errors(std::ostream& out, const PhaseSetList& list, const std::vector<int>& slot_by_rank,
                         const CheckReflections& check, const std::vector<int>& reference) {
  if (check.numbers.empty()) return;
  out << "\n error using " << iw(static_cast<long long>(check.numbers.size()), 3) << " seminvariants\n\n";
  for (std::size_t r = 0; r < slot_by_rank.size(); ++r) {
    const StoredSet set = list.read_set(slot_by_rank[r]);
    double mean[2] = {0.0, 0.0};
    int used = 0;
    for (int n : check.numbers) {
      const auto i = static_cast<std::size_t>(n - 1);
      if (set.weight[i] <= 0.01f) continue;
      ++used;
      for (int s = 0; s < 2; ++s) {
        const int signed_phase = s == 0 ? set.phase[i] : -set.phase[i];
        // Differences are taken around the circle: 350 against 10 gives 340, hence 20, while the
        // reversed phase gives 360, hence 0.
        int d = std::abs(signed_phase - reference[i]) % 360;
        mean[s] += std::min(d, 360 - d);
      }
    }
    // With no usable phase the division is skipped, and the line shows zero errors with a count of
    // 0.
    if (used > 0) mean[0] /= used, mean[1] /= used;
    out << " set " << iw(static_cast<long long>(r + 1), 4) << " <error> =" << fw(mean[0], 8, 2) << fw(mean[1], 8, 2)
        << " (" << iw(used, 3) << ")\n";
  }
}

}  // namespace wkob92
