// The state of one run of the integrated solution program: its control record, its texts, its
// four word areas, its scratch units and its links to the job that hosts it.
//
// The parameters of the cards and what one phase leaves for the next are named, by card group
// (run_parameters.hpp). The lists stay in word areas (single precision, numbered from 1) of their
// fixed sizes: the phases print word positions ("Highest memory ..."), pack indices and names
// into words and hand lists to each other by position. Each area is its own typed array instead
// of a slice of one shared work store, and the state is one object per run, so that two runs can
// live side by side in tests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/solve/records.hpp"
#include "orvex/solve/run_parameters.hpp"
#include "xtalmath/unit_cell.hpp"

namespace fortio {
class LineSource;
}
namespace syskit {
class AtomicWriter;
}

namespace orvex {

// ---------------------------------------------------------------------------------------------
// Sizes of the areas. The phases receive them as arguments and check their demands against
// them, with the messages of each phase.

inline constexpr int SOLVER_DATA_SIZE = 200000;   // NA: SOLVER_DATA
inline constexpr int SOLVER_WORK_SIZE = 1000000;  // NB: SOLVER_WORK
inline constexpr int SOLVER_VECTOR_SIZE = 4096;   // NC: SOLVER_VECTOR_1 and SOLVER_VECTOR_2

// SOLVER_VECTOR_1 while the cards are read: the OMIT count (1.1 + the reflections listed) and
// the OMIT h k l list behind it, the SPIN cosines and sines, then the free variables (the first
// is 1.0).
inline constexpr int OMIT_COUNT = 1;
inline constexpr int SPIN_COSINES = 121;
inline constexpr int SPIN_SINES = 124;
inline constexpr int FIRST_FREE_VARIABLE = 127;

// A fixed-size word area numbered from 1, like the arrays the phases were written for.
// operator() does not check the index (hot loops); at() does and throws std::out_of_range.
// The large areas are mapped from the system as pages that read as zeros until first written,
// so that an area (or a clear()) costs nothing for the words a run never uses.
class WordArea {
 public:
  // How the area will be used: a few words here and there of a large area (the work and data areas), or
  // every word (the trials' columns), which huge pages then serve at a fault for 2 MB instead of one for
  // each 4 KB.
  enum class Use { sparse, whole };
  explicit WordArea(int size, Use use = Use::sparse);  // all words zero; throws std::bad_alloc
  ~WordArea();
  WordArea(WordArea&& other) noexcept;
  WordArea& operator=(WordArea&& other) noexcept;
  WordArea(const WordArea&) = delete;
  WordArea& operator=(const WordArea&) = delete;

  int size() const noexcept { return static_cast<int>(size_); }
  SolverWord& operator()(int i) noexcept { return words_[static_cast<std::size_t>(i - 1)]; }
  SolverWord operator()(int i) const noexcept { return words_[static_cast<std::size_t>(i - 1)]; }
  SolverWord& at(int i);
  SolverWord at(int i) const;
  // Address of word i, for the word routines (SXCA_S97, SXZA_S97, SXQS) and block I/O.
  SolverWord* ptr(int i) noexcept { return words_ + (i - 1); }
  const SolverWord* ptr(int i) const noexcept { return words_ + (i - 1); }
  // Words i .. i + n - 1.
  std::span<SolverWord> words(int i, int n) noexcept { return {ptr(i), static_cast<std::size_t>(n)}; }
  std::span<SolverWord> all() noexcept { return {words_, size_}; }
  std::span<const SolverWord> all() const noexcept { return {words_, size_}; }
  // Every word zero again.
  void clear() noexcept;
  // The words of an area of the same size.
  void copy_from(const WordArea& other) noexcept;
  // The words of another area up to its last word that is not zero, into an area still all zero (a new
  // one): the pages past them stay untouched, as the other's were.
  void copy_used_from(const WordArea& other) noexcept;
  // The number of the last word that is not zero (0 when all are zero).
  int last_used() const noexcept;

 private:
  void release() noexcept;
  SolverWord* words_ = nullptr;
  std::size_t size_ = 0;
  // Where the words lie: the heap, a mapping of the system's pages, or one with huge pages asked for.
  enum class Storage { heap, pages, huge_pages };
  Storage storage_ = Storage::heap;
  bool mapped() const noexcept { return storage_ != Storage::heap; }
};

// ---------------------------------------------------------------------------------------------
// SOLVER_CONTROL: 27 words. Fields 1-4, 26 and 27 are reals, 5-25 integers. Several integer
// fields are reused by later phases as list positions, under a second name each.

struct SolverControl {
  double start_clock = 0;  // 1: clock at the start of the run
  double phase_clock = 0;  // 2: clock at the start of the current phase (SXTM)
  double last_clock = 0;   // 3: last reading of SXTI_S97 (midnight wrap)
  double time_limit = 0;   // 4: 9999999 = none; TIME; -2 after a Stop request
  double constant1 = 0;    // 26: 16.66667
  double constant2 = 0;    // 27: 10.0

  int& instruction_unit() { return f_[5]; }        // 5: 31
  int& scratch_unit_c() { return f_[6]; }          // 6: 9 (file9.tmp)
  int& reflection_unit() { return f_[7]; }         // 7: 3, or the instruction unit
  int& listing_unit() { return f_[8]; }            // 8: 10 (shelxs.lst)
  int& result_unit() { return f_[9]; }             // 9: 7 (job name .res)
  int& scratch_unit_b() { return f_[10]; }         // 10: 8 (file8.tmp)
  int& scratch_unit_d() { return f_[11]; }         // 11: 32 (file32.tmp)
  int& scratch_unit_a() { return f_[12]; }         // 12: 4 (file4.tmp)
  int& result_extras() { return f_[13]; }          // 13: LIST 0-2
  int& list_pointer(int k) { return f_[13 + k]; }  // 14-19: list pointers 1-6
  int& method_switch() { return f_[20]; }          // 20: 0 after HKLF, list pointer 6 after END
  int& type_count() { return f_[21]; }             // 21: number of scattering types
  int& list_mode() { return f_[22]; }              // 22: LIST 3 or 4
  int& job_name_length() { return f_[23]; }        // 23
  int& recycling() { return f_[24]; }              // 24: recycling switch
  int& stop_file_unit() { return f_[25]; }         // 25: 11 (job name .fin)

  int list_pointer(int k) const { return f_[13 + k]; }

  // The fields that the phases after the cards reuse as list positions, under the names of that use.
  int& annealing_set_end() { return f_[5]; }  // 5: the last reflection entry of the annealing set
  int& ne_set_end() { return f_[7]; }         // 7: the last reflection entry of the nE set
  int& reflection_end() { return f_[20]; }    // 20: the last entry of the reflection list
  // 21: the highest word of SOLVER_DATA in use, or the last entry of the block of fixed phases
  // at the head of the reflection list, by phase.
  int& words_in_use() { return f_[21]; }
  int& fixed_end() { return f_[21]; }
  int& type_base() { return f_[22]; }  // 22: the word before the first scattering type

  void clear() noexcept;
  // The unit numbers every run gives its files, in the driver's order.
  void assign_run_units() noexcept;

 private:
  std::array<int, 26> f_{};  // f_[5] .. f_[25]
};

// SOLVER_TEXT. The title and the job name are kept without their blank padding; the card and the
// saved HKLF card as read (at most 80 characters).
struct SolverText {
  std::string alphabet;  // "0123456789.-+XYZ,=/ *Q" once phase 1 starts
  std::string title;     // TITL from column 5, at most 76 characters
  std::string card;      // the card being processed
  // The instruction file's line where that card begins while the instructions are read; 0 after them,
  // when an error is no card's.
  long card_line = 0;
  std::string hklf_card;  // columns 1-79 of the HKLF card (written with the line-end mark)
  std::string job_name;   // structure name with every blank removed
  char line_end = '\0';   // the line-end mark, a blank once the run starts

  void clear();
};

// ---------------------------------------------------------------------------------------------
// The fields of the job record that the solver uses. The host owns it and passes it in; its
// window-system callback sets esc_request while yield() runs.

struct SolverJobControl {
  int stop = 0;            // set to 1 by SXIT_S97; the driver returns when it sees it
  int esc_request = 0;     // Esc key / tool-bar stop; taken by SXCC_S97
  int automatic_run = 0;   // no control panel, no output window
  double start_clock = 0;  // clock reading at the start of the job (ETIME measures from it)
};

// What the solver needs of its host. Every hook may be left empty: the output window then goes
// nowhere, the information box shows nothing, yield does nothing, the clock is the process's CPU
// time (syskit::cpu_seconds) and the date is the local time.
struct SolverHost {
  std::filesystem::path folder;           // the structure folder; every file of the run lies there
  std::string structure_name;             // PROJECT_STATE's structure name (SXGETARG)
  std::filesystem::path reflection_file;  // slot 25 of FILE_NAME_TABLE: the current reflection file
  SolverJobControl* job = nullptr;        // JOB_CONTROL; the state's own record when null

  std::function<void(std::string_view line)> window;      // one line of the job output window
  std::function<void(const std::string& text)> info_box;  // OVXINFOMESSAGE
  std::function<void()> yield;                            // TEMP_YIELD: let the window system work
  std::function<void()> clear_shared;                     // clears the REFLECTION_LIST count (ZERO_SXS97)
  std::function<double()> clock;                          // seconds of CPU time, any origin
  // The date service: 24 characters "Www Mmm dd hh:mm:ss yyyy".
  std::function<std::string()> date_text;
  // Threads the phasing spreads its trials over; 0 gives one per processor core. The results do
  // not depend on it.
  unsigned threads = 0;
  // Set for one of several runs side by side: the threads it may use now, in place of `threads`.
  const std::atomic<unsigned>* thread_share = nullptr;
};

// ---------------------------------------------------------------------------------------------
// A scratch unit: a sequential file of unformatted records of words, held in memory. Reading
// and writing follow a Fortran sequential file: a write after a rewind (or after some reads)
// drops the records from that point on; a read takes the next record.
// A copy shares the records with the file it was made from until either writes: copies of a run for
// its phase sets mostly read their files, and a write after a rewind keeps nothing of them.
class ScratchFile {
 public:
  // Appends one record at the current position.
  void write(std::span<const SolverWord> record);
  // Reads the next record into the buffer: min(record, buffer) words are copied, the rest of the
  // buffer stays. False at the end of the file (the buffer is untouched then).
  bool read(std::span<SolverWord> buffer);
  // Reads record `record` (then moves it on by one) without the file's own position, so that
  // several readers can go through the file at once. False past the last record.
  bool read_at(std::size_t& record, std::span<SolverWord> buffer) const;
  void rewind() noexcept { next_ = 0; }
  // Room for `words` words in all, where the writer knows how many are to come: grown record by record
  // the file copies itself and takes its fresh pages twice over.
  void reserve(std::size_t words);
  // Empty, as just opened.
  void clear() noexcept;
  std::size_t record_count() const noexcept { return records_ ? records_->ends.size() : 0; }

 private:
  struct Records {
    std::vector<SolverWord> words;
    std::vector<std::size_t> ends;  // end offset of each record in words
  };
  std::shared_ptr<const Records> records_;  // null: empty
  std::size_t next_ = 0;                    // index of the next record to read or write
};

// ---------------------------------------------------------------------------------------------
// Thrown by SXIT_S97 (and so by SXER_S97) after the end banner: the run is over. The driver
// catches it; a phase never does.
class SolverRunEnded : public std::exception {
 public:
  const char* what() const noexcept override { return "solution run ended"; }
};

// File units of the run. The listing and the result file are written through atomic writers:
// the listing is put in place when the driver returns; the result file only at SXIT_S97, after
// the old result file has been backed up.
inline constexpr int UNIT_WINDOW = 6;  // the standard output unit: the job output window

// What a trial copy of a run writes, held back instead of going to the listing, the window and the
// result file, line by line.
struct HeldOutput {
  std::vector<std::string> listing, window, result;
};

class SolverState;

// A phase set the trials reached that the run may expand to choose between (see choose_phase_set): its
// trial code, how many trials reached it, its CFOM, its phases, and the copy of the run it is expanded in.
struct PhaseSetCandidate {
  float code = 0;
  int times = 0;
  float cfom = 0;
  bool lowest_cfom = false;
  bool most_frequent = false;
  // Degrees by reflection number of the large-E list (from 1; -9e9 unphased). Empty for the set of lowest
  // CFOM, whose phases stand in the list.
  std::vector<float> phases;
  std::unique_ptr<SolverState> run;  // null until it is expanded
};

// The parameters by card group, and what one phase leaves for the next, are the run's
// RunParameters (st.cellsym, st.esel, ... see run_parameters.hpp).
class SolverState : public RunParameters {
 public:
  SolverState();
  explicit SolverState(SolverHost host);
  ~SolverState();
  SolverState(const SolverState&) = delete;
  SolverState& operator=(const SolverState&) = delete;

  SolverHost host;
  SolverControl ctl;                // SOLVER_CONTROL
  SolverText text;                  // SOLVER_TEXT
  WordArea v1{SOLVER_VECTOR_SIZE};  // SOLVER_VECTOR_1
  WordArea v2{SOLVER_VECTOR_SIZE};  // SOLVER_VECTOR_2
  WordArea data{SOLVER_DATA_SIZE};  // SOLVER_DATA
  WordArea work{SOLVER_WORK_SIZE};  // SOLVER_WORK

  // The cell of the CELL card, its parameters rounded to single precision as read, made once by
  // phase 1; cellsym holds the terms the phases work from. No cell (invalid) until then.
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};

  ScratchFile scratch_a;  // unit 4, file4.tmp
  ScratchFile scratch_b;  // unit 8, file8.tmp
  ScratchFile scratch_c;  // unit 9, file9.tmp
  ScratchFile scratch_d;  // unit 32, file32.tmp
  // The scratch file of a unit number (4, 8, 9 or 32); throws std::invalid_argument otherwise.
  ScratchFile& scratch(int unit);

  // Word access to the lists as the phases write it: D(i), V1(i), V2(i), W(i).
  SolverWord& D(int i) noexcept { return data(i); }
  SolverWord& V1(int i) noexcept { return v1(i); }
  SolverWord& V2(int i) noexcept { return v2(i); }
  SolverWord& W(int i) noexcept { return work(i); }
  // The numbers of the card phase 1 is reading, numbered from 1 (held in SOLVER_VECTOR_2).
  SolverWord& card_number(int i) noexcept { return v2(i); }
  // The records of the lists in SOLVER_DATA by the number of their first word.
  AtomRecord atom(int at) noexcept { return {data.ptr(at)}; }
  TypeRecord type_record(int at) noexcept { return {data.ptr(at)}; }
  EquivalentRecord equivalent(int at) noexcept { return {data.ptr(at)}; }
  ReflectionRecord reflection(int at) noexcept { return {data.ptr(at)}; }
  OperatorRecord operator_at(int at) noexcept { return {data.ptr(at)}; }
  SeminvariantRecord seminvariant(int at) noexcept { return {data.ptr(at)}; }
  GivenPhaseRecord given_phase(int at) noexcept { return {data.ptr(at)}; }
  // The relation lists that the phasing builds in SOLVER_WORK.
  TripletRecord triplet(int at) noexcept { return {work.ptr(at)}; }
  QuartetRecord quartet(int at) noexcept { return {work.ptr(at)}; }
  QuartetIndexRecord quartet_index(int at) noexcept { return {work.ptr(at)}; }

  // Lists placed by phase 1 (valid once its first SFAC card has been read):
  // symmetry operator n (1-based) starts at D(operator_word(n)); the last one at list pointer 1.
  // Each is 12 words: the rotation by rows, then the translation.
  static constexpr int FIRST_OPERATOR_WORD = 75;
  static constexpr int operator_word(int n) noexcept { return FIRST_OPERATOR_WORD + 12 * (n - 1); }
  int operator_count() const noexcept { return (ctl.list_pointer(1) - FIRST_OPERATOR_WORD) / 12 + 1; }
  // Lattice and inversion entries: 4 words each from list pointer 1 + 12 to list pointer 2.
  int lattice_count() const noexcept { return (ctl.list_pointer(2) - ctl.list_pointer(1) - 12) / 4 + 1; }
  int lattice_word(int n) const noexcept { return ctl.list_pointer(1) + 12 + LatticeRecord::WORDS * n; }  // n from 0
  LatticeRecord lattice(int n) noexcept { return {data.ptr(lattice_word(n))}; }

  SolverJobControl& job() noexcept { return host.job ? *host.job : own_job_; }
  bool stopped() noexcept { return job().stop != 0; }

  // ---- output: text may hold several records separated by '\n'; "" writes an empty line.
  void list(std::string_view text);    // the listing (unit 10)
  void window(std::string_view text);  // the job output window (standard output)
  void both(std::string_view text);    // listing and window, same layout
  void result(std::string_view text);  // the result file (unit 7)
  // By unit number: the listing unit, the result unit or UNIT_WINDOW (0 counts as the window).
  void write_unit(int unit, std::string_view text);

  // ---- input: the instruction file, and the reflection records (the instruction file itself
  // when the reflections follow the instructions). Null when not open.
  fortio::LineSource* instructions() noexcept { return instructions_.get(); }
  fortio::LineSource* reflections() noexcept;

  // ---- files of the run (the driver opens and closes them)
  std::filesystem::path path_of(std::string_view name) const;  // FULLPATH
  void open_instructions(const std::filesystem::path& path);   // throws on failure
  void open_reflections(const std::filesystem::path& path);    // throws on failure
  void close_instructions() noexcept;
  void close_reflections() noexcept;
  void open_listing(const std::filesystem::path& path);  // throws on failure
  void open_result(const std::filesystem::path& path);   // throws on failure
  // Puts the listing in place (kept); nothing when not open.
  void close_listing() noexcept;
  // Backs up the old result file and puts the new one in place; drops it when it cannot be
  // backed up (the old one stays, a message goes to the window). Nothing when not open.
  void close_result() noexcept;
  // Drops an unfinished result file (the old one stays).
  void discard_result() noexcept;
  bool listing_open() const noexcept { return listing_ != nullptr; }
  bool result_open() const noexcept { return result_writer_ != nullptr; }
  // The last record of the result file that is not blank is its END card: the result is complete.
  bool result_ended() const noexcept { return result_ended_; }

  // ---- run-time bookkeeping of the helpers
  double last_yield = -1e30;  // clock of the last yield (SXCC_S97 yields at most every 50 ms)
  bool stop_message_written = false;

  // Map, peak and result phases: words they hand from one map to the next.
  float map_maximum = 0;       // highest interpolated peak height of the last map
  int assigned_atoms = 0;      // heavy atoms assigned at the start of the peak part
  int heavy_atom_request = 0;  // non-zero: the next E-Fourier assigns heavy atoms
  int last_map_kind = 0;       // kind of the last map searched for peaks: below 4 a Patterson, else an E-Fourier
  float last_re = -1;          // RE of the last peak-list optimisation; negative before the first
  // The E-Fourier recycling of the phases left by the trials has already run (in a trial copy that the
  // run adopted): the driver goes on with the result.
  bool expansion_done = false;
  // Left by the trials (SX2E) when several phase sets are worth an E-map; the large-E list holds the
  // phases of the first (lowest CFOM). The words of the list the hand-over to the expansion works on:
  // the first entry after the fixed phases and the last entry.
  std::vector<PhaseSetCandidate> phase_sets;
  int phase_sets_fixed_end = 0, phase_sets_last = 0;
  double phase_sets_trials = 0;  // the trials run
  // The run leaves SX2E with the first set's phases handed over, as with one set. What the hand-over
  // changed, as the trials left it, for the copies the sets are expanded in: the list's words from the
  // first entry after the fixed phases to the last word of the last entry, TEXP's na and list pointer 4.
  std::vector<SolverWord> phase_sets_list;
  float phase_sets_texp_na = 0;
  int phase_sets_pointer4 = 0;
  // End of the block of the map, peak and result phases.

  // A group given as non-centrosymmetric whose operators hold an inversion with a translation
  // has its centre off the origin; signs of phases only exist about the centre, so the run moves
  // the origin onto it and works centrosymmetric. This is that centre in the user's frame:
  // coordinates read are moved by minus it, coordinates and phases written by plus it.
  std::array<double, 3> origin_shift{};
  bool origin_moved() const noexcept {
    return origin_shift[0] != 0.0 || origin_shift[1] != 0.0 || origin_shift[2] != 0.0;
  }

  // Clears every area, record and scratch unit (ZERO_SXS97 without the host's records).
  void clear_storage();
  // Every parameter group back to its initial values.
  void clear_parameters() noexcept;
  // The parameter groups of another run.
  void copy_parameters(const SolverState& other) noexcept;

  // A copy of the run to try something on (a phase set's expansion) beside others: the areas but the
  // work area (all zero, the phases after the trials write what they read of it), records and scratch
  // units as they are now, its own job record, no files, no window; `threads` for its work. What it
  // writes is held in its `held` lines.
  std::unique_ptr<SolverState> trial_copy(unsigned threads) const;
  // Carries on from where a trial copy of this run ended: its areas, records and scratch units become
  // this run's, and the lines it held are written.
  void adopt(SolverState&& copy);
  // Set in a trial copy: output lines are kept here.
  std::unique_ptr<HeldOutput> held;

  // Wall-clock seconds each phase of the run took, SX2A to SX2J (index 0 to 9), summed over its calls:
  // where a run spends its time, for the benchmarks.
  std::array<double, 10> phase_wall{};

 private:
  SolverJobControl own_job_;
  std::unique_ptr<fortio::LineSource> instructions_;
  std::unique_ptr<fortio::LineSource> reflection_file_;
  std::unique_ptr<syskit::AtomicWriter> listing_;
  std::unique_ptr<syskit::AtomicWriter> result_writer_;
  std::filesystem::path result_path_;
  bool result_ended_ = false;
  std::string line_;  // scratch of the writers
};

// ---------------------------------------------------------------------------------------------
// Services of the host (storage reset, job name, clock, word routines).

// Clears all solver storage of the state, the Esc request of the job and (through the host)
// the REFLECTION_LIST count.
void ZERO_SXS97(SolverState& st);
// The structure name, cut or blank-padded to `length` characters.
std::string SXGETARG(const SolverState& st, std::size_t length = 80);
// ETIME: seconds since the job's start clock; both words of t are set to 0. (The name ETIME
// itself is an errno macro of the C library.)
double ETIME_S97(SolverState& st, float t[2] = nullptr);
// b(i) = a(i), i = 1..n in ascending order (an overlapping copy upwards repeats the first words).
void SXCA_S97(const SolverWord* a, SolverWord* b, int n) noexcept;
// a(i) = 0, i = 1..n.
void SXZA_S97(SolverWord* a, int n) noexcept;

// ---------------------------------------------------------------------------------------------
// Run-time routines shared by all phases.

// Job name from the structure name without blanks; an empty name ends the run (" ** BAD COMMAND
// LINE **").
void SXNM_S97(SolverState& st);
// Start banner to the listing and (outside an automatic run) to the window.
void SXTL_S97(SolverState& st);
// Clock reading of the run in seconds, with the midnight rule.
double SXTI_S97(SolverState& st);
// Time since t as " ... seconds CPU time" (F10.1) to the unit, after an empty line; t becomes
// the new reading. Nothing is written when the new reading is negative.
void SXTM(SolverState& st, double& t, int unit);
// Flush: output is written at once.
void SXFL(SolverState& st) noexcept;
// Stop poll, for every long loop: yields to the window system at most every 50 ms and turns an
// Esc request into the time limit -2.0 (message once).
void SXCC_S97(SolverState& st);
// Stop-file test: -1 when the job's .fin file existed (it is deleted), else 0.
int SXFN_S97(SolverState& st);
// Page break: a blank and a form feed.
void SXPG_S97(SolverState& st, int unit);
// End of the run: end banner, files closed (scratch units deleted), stop flag set; throws
// SolverRunEnded.
[[noreturn]] void SXIT_S97(SolverState& st);
// Error exit: " ** text **" framed by empty lines in the listing, the text in the information
// box, then SXIT_S97.
[[noreturn]] void SXER_S97(SolverState& st, std::string_view text);

// Text and packing helpers.
void SXUC_S97(char& c) noexcept;
void SXPS_S97(SolverWord& w, std::string_view text) noexcept;  // first 4 characters, blank-padded
std::string SXUS_S97(SolverWord w);                            // the 4 characters of a word
void SXPN_S97(SolverWord& w, int n) noexcept;                  // digits of |n| (at most 4)
// Unpacks p = h + 200k + 40000l (exact for l >= 0 and |h|, |k| <= 99).
void SXH2(double p, double& h, double& k, double& l) noexcept;
// The same for a whole number, by integer steps: trunc(p / 40000 + 1/2) for l, the nearest whole numbers
// (halves away from zero) for k and h, which is what the steps of SXH2 give.
struct PackedComponents {
  int h, k, l;
};
inline PackedComponents unpack_components(std::int64_t p) noexcept {
  const std::int64_t l = (p + 20000) / 40000;  // C++ divides toward zero, as trunc does
  const std::int64_t r = p - 40000 * l;
  const std::int64_t k = r >= 0 ? (r + 100) / 200 : -((100 - r) / 200);
  return {static_cast<int>(r - 200 * k), static_cast<int>(k), static_cast<int>(l)};
}
void SXH2(double p, int& h, int& k, int& l) noexcept;
// Shell sort of n words as records of |m| words (at most 10) by word k + 1 of each record;
// ascending for m > 0, descending for m < 0; gaps 1, 4, 13, 40 ...
void SXQS(int n, int k, int m, SolverWord* a);

// Rounding to the nearest integer, halves away from zero (Fortran NINT).
int nint(double x) noexcept;

}  // namespace orvex
