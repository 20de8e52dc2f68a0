// Space-group candidates: the tables that turn the absence flags of a crystal system into candidate
// space groups, the reading of a candidate line, and the figure of merit that ranks the candidates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/symmetry/absences.hpp"
#include "orvex/symmetry/centricity_evidence.hpp"
#include "orvex/symmetry/laue.hpp"

namespace orvex {

// CANDIDATE_LINE: 180 characters. A table writes its 80-character line into it, or the line followed by its
// 80-character continuation, or the no-match text; blank padded.
inline constexpr std::size_t candidate_line_length = 180;
// The most entries a candidate line is read for: a table row holds at most 10, joined rows more.
inline constexpr std::size_t candidate_entry_limit = 40;
inline constexpr std::string_view no_hit_text = "   No Hit on S.G. List - Check Absences Carefully";
using CandidateLine = std::string;

// Blanks the first 80 characters (the whole text when shorter), keeping its length.
void CBLANK(std::string& text);

// A set of flag positions, bit p - 1 for position p.
using AbsencePositions = std::uint64_t;

// The flag positions whose zone held no reflection at all (h00, 0k0, 00l, 0kl, h0l, hk0 in the standard
// analysis; 000l, hh-2hl, h-h0l on hexagonal axes): their conditions "hold" only because nothing was
// there to break them, which says nothing about the symmetry. A file may lack a zone because the detector
// missed the axial rows or because it was merged to an asymmetric unit.
AbsencePositions unobserved_positions(const AbsenceCounts& counts, int axes_code);

// How a table is searched beyond the exact key. Both apply only when the assignment asks for them, so
// that a table called on flags alone answers as its rows say.
//  - Positions in `unobserved` take no part in the comparison: every row that agrees with the flags on
//    the other positions is written, one after another, and the figure of merit chooses among the groups
//    the data cannot tell apart (P 21/c and P 2/c without 0k0 reflections).
//  - With `nearest`, a key that matches no row is answered by the rows that ask only for conditions that
//    hold, the most demanding of them: a condition that holds may do so by chance (its violators all weak,
//    or diluted by reflections the lattice forbids anyway), one that is broken never does. `relaxed` then
//    tells the listing so.
struct TableLookup {
  AbsencePositions unobserved = 0;
  bool nearest = false;
  bool relaxed = false;  // out: the rows written are the nearest ones, not an exact match
};

// The candidate tables, one per crystal system. Flags are ABSENCE_FLAGS (0 where a condition holds); the
// routines change them as described with each. The result is the CANDIDATE_LINE. With no lookup (or an
// empty one) a key matches one row at most, as each key of a table is unique.
void TRIC(CandidateLine& line);
// Sets flags 18 to 23, 28, 30 and 32 to 99 first: screw tetrads and d-glides do not occur.
void MONO(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup = nullptr);
// Orthorhombic. The screw-tetrad and d-glide conditions (18 to 23, 28, 30, 32) become 99 first unless the
// F-centring condition (17) holds: only Fdd2 and Fddd have d-glides, and a file that lists the reflections
// the F lattice forbids must not lose them. The key covers the orthorhombic conditions 1 to 23 only: the hhl
// conditions 27 and 28 belong to the tetragonal and cubic tables (I-centred data always obey hhl: l = 2n)
// and 24 to 26 to three-fold axes, so none of them may keep an orthorhombic data set from its row.
void LAUE_ORTHO(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup = nullptr);
// Tetragonal, positions 2 to 28 without the h0l conditions 7, 8, 9 and 22 (the fourfold axis makes h0l the
// zone 0kl, whose conditions the rows name) and without the threefold-axis conditions 24 to 26.
void TETRA(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup = nullptr);
// Flag 1 only: 0 gives the R 3 c line, anything else the R 3 line.
void RHOMBOHEDRAL(const AbsenceFlags& flags, CandidateLine& line);
// Trigonal groups on hexagonal axes, and the hexagonal groups: flags 1 to 7 of the hexagonal analysis.
void TRHEX(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup = nullptr);
void HEXAGONAL(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup = nullptr);
// Cubic: the key has a bit of its own for "hhl, hkh and hkk: l, k, h even" (conditions 27, 29, 31) and
// one for the d-glide conditions 28, 30, 32, so that they cannot be mistaken for other positions. The
// threefold-axis conditions 24 to 26 take no part: no cubic row names them, and they hold (F(24) is 0)
// whenever a file has no h00 reflections.
void CUBIC(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup = nullptr);

// One entry of a candidate line.
struct CandidateEntry {
  std::string symbol;  // at most 10 characters, as the table writes it ("P 21/c")
  int number = 0;      // International Tables number; 1000 added for a non-standard setting
};
// READ_SPGLINE: the entries of a candidate line, at most `candidate_entry_limit` (several rows of a table
// may stand in one line); none for the no-match text. An entry whose
// number cannot be read ends the reading (" Error reading spgline" on the standard output).
std::vector<CandidateEntry> READ_SPGLINE(std::string_view line);

// CENTRICITY_CLASS_TABLE: 'c' centrosymmetric, 'x' chiral, 'a' neither, by number 1..230 (index 0 unused).
char centricity_class(int number);

// The group a candidate's symbol names, in the setting the symbol says ("P 21 m a", "R 3 2:R"; an R group
// without a setting on hexagonal axes): from gemmi's table of settings, else from SPACEGROUP_TABLE. False (the
// group left empty) when neither knows the symbol.
bool group_of_symbol(std::string_view symbol, symkit::Group& group);

// One candidate as the ranking sees it.
struct Candidate {
  std::string symbol;
  int number = 0;
  bool non_standard = false;
  char class_letter = 'a';
  std::string laue_class;  // 10 characters
  int laue_code = 1;
  float rint = 0;
  int nobs = 0;
  int csd = -1, icsd = -1;  // -1: not known
  int multiplicity = 0;     // M: general positions of the table entry, 0 when not in the table
  float cfom = 1000.0f;     // CFOM
  bool accepted = false;
  bool dropped_chiral = false;
  bool no_equivalents = false;  // accepted with N(obs) 0 in its Laue class: the data say nothing of it
  // Accepted, but not chosen: of a Laue class the data do not show (a lower class than one whose
  // equivalents agree as well, or one whose equivalents do not agree), or ruled out by the reflections that
  // its symmetry makes centric or stronger (zone_fit).
  bool outside_data_class = false;
  bool zone_misfit = false;
  double zone_log_likelihood = 0;  // relative, when judged
};

// What the ranking needs besides the candidates.
struct CandidateContext {
  int system_code = 0;  // 1..6
  int axes_code = 0;
  float rint_cutoff = 0.15f;
  int chiral = 0;
  char centricity = 'u';  // of CRYSTAL_INFO
  double e_acentric = 1.0, e_centric = 1.0;
  // The assignment's own look at the intensities, for a run without E statistics (centricity 'u'): when it
  // judged any reflection, the weight W of a candidate is 0.2 times the probability that the data are of
  // the other kind (0.1 each when they cannot tell), so that the figure of merit of a group whose
  // centricity the intensities contradict rises; without, W is 0.1 for every candidate.
  CentricityEvidence evidence;
  // CSD and ICSD counts by number - 1 (-1 where not known), and the CSD total of the known counts.
  std::array<int, 230> csd{}, icsd{};
  double csd_total = 0;
  // The smallest known CSD count: what a group without a count weighs in the figure of merit (0: none),
  // so that a rare group whose count was not published competes as the rarest known one rather than
  // as a group never seen (A = 1).
  int smallest_csd = 0;
  // The intensities' verdict on candidates that only the reflections their symmetry sets apart tell apart:
  // zone_fit on the run's reflections (their equivalents those of the Laue class given). None: not judged.
  std::function<ZoneFit(int laue_code, std::span<const symkit::Group* const> groups)> zone_fit;
};

// The context of the current run: counts from GETSGDBENTRIES, the centricity and E statistics of
// CRYSTAL_INFO, the cut-off and chiral flag of the options.
CandidateContext candidate_context(int system_code, int axes_code, const AbsenceOptions& options);

// The E-statistics weight W of a candidate of centricity class `class_letter` ('c', 'x' or 'a'): the E
// statistics' misfit of its kind of structure when they gave a verdict, else from the context's moment.
double centricity_weight(const CandidateContext& context, char class_letter);

// The figure of merit: exp(sqrt(C A)) exp(sqrt(R) B) R C W 1000 with A = 1/g (1 when g is 0 or not known),
// B = 1/N (1 when N is 0), C = (T - g)/T (1 when no count is known) and W the E-statistics weight
// (centricity_weight). With `without_rint` the two R(int) factors are left out.
float figure_of_merit(int csd, double csd_total, float rint, int nobs, double weight, bool without_rint = false);

// What the candidate step comes to.
struct CandidateChoice {
  CandidateLine line;  // as the table wrote it
  std::vector<Candidate> candidates;
  int data_laue_code = 0;       // the Laue class the data show among the candidates' (0: none shown)
  ZoneFit zones;                // the special reflections' verdict, when asked
  std::vector<int> judged;      // the candidates (indices) that verdict is on, in its order
  int chosen = -1;              // index into candidates, -1 when none
  bool merged_data = false;     // no accepted candidate had equivalents in its Laue class
  bool nearest_rows = false;    // no row matched exactly: the nearest rows stand (TableLookup)
  bool own_statistics = false;  // W came from the intensities (no E statistics), evidence below
  CentricityEvidence evidence;
  std::string symbol = "unknown";  // for CRYSTAL_INFO
};

// Fills the CANDIDATE_LINE from the table of the system and ranks the candidates. Only accepted candidates
// compete. Candidates whose Laue class had equivalents are preferred; when none had, the file is taken as
// merged and the candidates are ranked by the figure of merit without R(int). Of the candidates' Laue
// classes whose equivalents agree (acceptable_laue_class) the data show the highest: the groups of another
// class compete only where none has such a class (R 3 merges R 3 2 data as well as R 3 2 does, and is the
// more common group, but the data show more symmetry than it has). Of the non-centrosymmetric candidates
// left, those the special reflections rule out (zone_misfits) do not compete. Ties go to the later one.
// `lookup` as for the tables.
CandidateChoice choose_candidates(AbsenceFlags& flags, const LaueResults& laue, const CandidateContext& context,
                                  TableLookup lookup = {});

// The listing of the step: heading, table head, one row per accepted candidate or the no-hit text, and the
// notes on dropped or unranked candidates.
std::vector<std::string> candidate_listing(const CandidateChoice& choice);

}  // namespace orvex
