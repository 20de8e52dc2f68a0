// Phase 5 of the solution program: multisolution phase determination. Many trial phase sets
// start from random phases and are refined side by side (four weighted tangent cycles, phase
// annealing, tangent refinement); each is rated by the combined figure of merit CFOM and the
// phases of the best trial of the run are left in the large-E list for the E-Fourier recycling.
//
// The set-up before the first trial (one-phase seminvariants with their Sigma-1 probabilities,
// the phases held at the start, the per-reflection negative-quartet lists of the annealing) and
// the trials share the values of one run, so both live in one class.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fortio/record.hpp"
#include "orvex/solve/map_phases.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/relations.hpp"
#include "parallel.hpp"
#include "peak_labels.hpp"

namespace orvex::solve {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;

constexpr int NA = SOLVER_DATA_SIZE;
constexpr int NB = SOLVER_WORK_SIZE;
constexpr int NC = SOLVER_VECTOR_SIZE;
constexpr int MAX_PAR = 128;
constexpr int COLUMN_BLOCK = 16;      // trials of one 64-byte cache line of single-precision words
constexpr int PASSES_PER_THREAD = 2;  // passes of trials started together, per thread
// The trials poll for a stop request and the window system's turn once every this many relation groups:
// a group takes well under a microsecond, and reading the clock for each took a thirtieth of a run.
constexpr unsigned POLL_GROUPS = 32;
constexpr double DEG = std::numbers::pi / 180.0;
// The phase sets of the lowest CFOM that are expanded, and how often (at least FREQUENT_TRIALS trials and
// FREQUENT_SHARE of them) the most frequent set must be reached to be expanded beside them.
constexpr std::size_t EXPANDED_BY_CFOM = 3;
constexpr int FREQUENT_TRIALS = 3;
// Expansions of phase sets that all solve a structure end within a few thousandths of each other in RE;
// a wrong set ends far higher.
constexpr double RE_MARGIN = 0.02;
constexpr double FREQUENT_SHARE = 0.02;
// An E-map whose peak list fits the E values this well is a solution: once the set of lowest CFOM or the
// set most trials reach gives one, the other sets are not expanded. Right light-atom solutions end near
// 0.2, wrong ones above 0.35; a heavy-atom structure may end higher when right, and its other sets are
// then expanded as well.
constexpr double RE_CONVINCING = 0.25;

inline int itrunc(double x) noexcept { return static_cast<int>(x); }
inline double frac(double x) noexcept { return x - std::trunc(x); }

// The stages of the cycles.
enum class Stage { initial, annealing, refinement };

// The next record of a scratch file into the vector buffer; zeros once the file has run out, which
// the readers take for the end of their lists.
void read_record(const ScratchFile& file, std::size_t& record, WordArea& buffer) {
  if (!file.read_at(record, buffer.all())) std::fill(buffer.all().begin(), buffer.all().end(), 0.0f);
}

// A source of relation pairs: the annealing groups in W, or a scratch file read a record at a
// time through a vector buffer.
class PairSource {
 public:
  PairSource(SolverState& st, bool from_file, const ScratchFile* file, WordArea* buffer)
      : st_(st), from_file_(from_file), file_(file), buffer_(buffer) {
    if (from_file_) fill();
  }
  // Next word; 0 when a file has run out.
  float next() {
    if (!from_file_) return st_.W(pos_++);
    if (pos_ > NC) fill();
    return (*buffer_)(pos_++);
  }

 private:
  void fill() {
    read_record(*file_, record_, *buffer_);
    pos_ = 1;
  }
  SolverState& st_;
  bool from_file_;
  const ScratchFile* file_;
  WordArea* buffer_;
  std::size_t record_ = 0;
  int pos_ = 1;
};

// Negative quartets of the current cycle, grouped by owner in list order: the annealing list in
// D, or the quartet file on unit C read through a vector buffer.
class QuartetSource {
 public:
  QuartetSource(SolverState& st, int list_start, const ScratchFile* file, WordArea* buffer)
      : st_(st), start_(list_start), file_(file), buffer_(buffer) {
    if (file_) {
      fill();
    } else {
      pos_ = start_;
    }
  }
  // The words of the current entry; owner 0 at the end.
  int owner() const { return itrunc(word(0)); }
  float word(int i) const { return file_ ? (*buffer_)(pos_ + i) : st_.D(pos_ + i); }
  void advance() {
    pos_ += 4;
    if (file_ && pos_ > NC) fill();
  }

 private:
  void fill() {
    read_record(*file_, record_, *buffer_);
    pos_ = 1;
  }
  SolverState& st_;
  int start_;
  const ScratchFile* file_;
  WordArea* buffer_;
  std::size_t record_ = 0;
  int pos_ = 1;
};

// The relations of the cycles as the kernels take them, decoded once for the run and read by every chunk
// of trials on every thread: a chunk of few trials would otherwise spend more time taking the packed
// words apart than on its sums.
struct PairTerm {
  std::int32_t na = 0, nb = 0;
  float c = 0, s = 0;    // centrosymmetric: c the weight; else the weight times the shift's cosine and sine
  float sa = 1, sb = 1;  // signs of the two phases (not centrosymmetric)
  bool sine = false;     // centrosymmetric: the second factor is the sine column
  bool unit = false;     // centrosymmetric: a weight of one
};
struct QuartetTerm {
  std::int32_t n1 = 0, n2 = 0, n3 = 0;
  float u = 0, c = 0, s = 0;  // centrosymmetric: u; else u times the shift's cosine and sine
  float s1 = 1, s2 = 1, s3 = 1;
  bool sine = false;  // centrosymmetric: the first factor is the sine column
};
// The relations of one reflection: its pairs end at pairs_end, where those of the next group begin.
struct RelationGroup {
  int n = 0;
  float alpha_est = 0;
  std::size_t pairs_end = 0;
  bool unit_pairs = false;  // centrosymmetric: every pair of the group weighs one
  std::size_t quartets_begin = 0, quartets_end = 0;
};
// A list in its order; pairs behind the last group (none in a well-formed list) are kept, since the
// sums they make are made in any case.
struct RelationList {
  // The pairs in their order, in the form of the group kernels: one of the two, by the group's symmetry.
  std::vector<CentricPair> centric;
  std::vector<GeneralPair> general;
  std::size_t pair_count() const { return centric.size() + general.size(); }
  // The quartets in their order: in the form of the centrosymmetric group kernel, or as terms.
  std::vector<CentricQuartet> centric_quartets;
  std::vector<QuartetTerm> quartets;
  std::size_t quartet_count() const { return centric_quartets.size() + quartets.size(); }
  std::vector<RelationGroup> groups;
};

// A chunk's trials as signs, in the annealing and the refinement of a centrosymmetric structure. There the
// cycles set each phase to +E or -E for every trial, so that once they have set the rows the weighted cycles
// left, every row the relations read holds one magnitude with a sign per trial, and the signed kernels read
// two bytes of a row for sixteen trials where the others read sixty-four. Kept by each thread for the chunk it
// runs, beside the rows of words, which the rest of the run reads.
class ChunkSigns {
 public:
  // Takes the rows `read` of the trials [t0, t0 + m) from the columns: their signs, their magnitudes and which
  // of them hold more than one magnitude. `rows` bounds every row the chunk reads or sets.
  void begin(const float* columns, int stride, int rows, std::span<const std::int32_t> read, int t0, int m) {
    words_ = (m + 15) / 16;
    const auto row_count = static_cast<std::size_t>(rows);
    if (row_count * static_cast<std::size_t>(words_) > sign_room_) {
      sign_room_ = row_count * static_cast<std::size_t>(words_);
      signs_ = std::make_unique_for_overwrite<std::uint16_t[]>(sign_room_);
    }
    if (row_count > row_room_) {
      row_room_ = row_count;
      magnitude_ = std::make_unique_for_overwrite<float[]>(row_room_);
      unsettled_ = std::make_unique_for_overwrite<std::uint8_t[]>(row_room_);
    }
    std::fill_n(unsettled_.get(), row_count, std::uint8_t{0});
    unsettled_rows_ = 0;
    for (const std::int32_t row : read) {
      const float* v = columns + static_cast<std::ptrdiff_t>(row) * stride + t0;
      row_signs(v, m, signs_.get() + static_cast<std::ptrdiff_t>(row) * words_);
      magnitude_[static_cast<std::size_t>(row)] = std::fabs(v[0]);
      if (!row_of_one_magnitude(v, m)) {
        unsettled_[static_cast<std::size_t>(row)] = 1;
        ++unsettled_rows_;
      }
    }
    on_ = true;
  }
  void end() noexcept { on_ = false; }
  // The cycle has set row `cosine` to +E or -E for each of the m trials and row `sine` to its negative.
  void set(const float* cosine, int cosine_row, int sine_row, int m) noexcept {
    std::uint16_t* c = signs_.get() + static_cast<std::ptrdiff_t>(cosine_row) * words_;
    std::uint16_t* s = signs_.get() + static_cast<std::ptrdiff_t>(sine_row) * words_;
    row_signs(cosine, m, c);
    for (int w = 0; w < words_; ++w) s[w] = static_cast<std::uint16_t>(~c[w]);
    for (const int row : {cosine_row, sine_row}) {
      magnitude_[static_cast<std::size_t>(row)] = std::fabs(cosine[0]);
      if (unsettled_[static_cast<std::size_t>(row)] != 0) {
        unsettled_[static_cast<std::size_t>(row)] = 0;
        --unsettled_rows_;
      }
    }
  }
  // Every row the relations read holds one magnitude.
  bool ready() const noexcept { return on_ && unsettled_rows_ == 0; }
  SignedRows rows() const noexcept { return {signs_.get(), words_, magnitude_.get()}; }

 private:
  std::unique_ptr<std::uint16_t[]> signs_;
  std::unique_ptr<float[]> magnitude_;
  std::unique_ptr<std::uint8_t[]> unsettled_;
  std::size_t sign_room_ = 0, row_room_ = 0;
  int words_ = 0;
  int unsettled_rows_ = 0;
  bool on_ = false;
};

ChunkSigns& chunk_signs() {
  thread_local ChunkSigns signs;
  return signs;
}

// The phases in the large-E list of s handed to the tangent expansion: the phased reflections first, in
// their order (entries from fixed_end + 4 to last); announced: the phases listed (MORE 2) and written
// to the result file (LIST 1), and the time taken.
void hand_over_phases(SolverState& s, int fixed_end, int last, bool announce) {
  const double more = s.fmap.more_level;
  std::string line;
  if (announce && more > 1.5) {
    s.list("");
    s.list("");
    s.list(" Phases for best solution");
    s.list("");
    s.list("    Code   h   k   l   E   Phih   k   l   E   Phih   k   l   E   Phih   k   l   E   Phi");
    s.list("");
  }
  s.esel.texp_na = 0.0f;
  // Compaction: the phased entries first, in their order; word 4 stays with its place.
  const bool to_result = announce && s.ctl.result_extras() == 1;
  int block = fixed_end + 4;  // first entry behind the growing phased block
  int code = 0, on_line = 0;
  for (int r = fixed_end + 4; r <= last; r += 4) {
    ++code;
    s.reflection(r).index() = std::fabs(s.reflection(r).index());
    if (s.reflection(r).phase() < -8e9f) continue;
    if (r != block)
      for (int i = 0; i < 3; ++i) std::swap(s.D(r + i), s.D(block + i));
    const int b = block;
    block += 4;
    int h, k, l;
    const ReflectionRecord fixed = s.reflection(b);
    SXH2(fixed.index(), h, k, l);
    const float e = std::fmod(fixed.e_code(), 10.0f);
    const float phi = fixed.phase();
    if (announce && more >= 1.5) {
      fortio::Record(line) << I(7) << code << lit(".") << I(4) << h << k << l << F(6, 3) << e << I(4)
                           << itrunc(phi + 0.5f);
      if (++on_line == 4) {
        s.list(line);
        line.clear();
        on_line = 0;
      }
    }
    if (to_result) {
      std::string rl;
      fortio::Record(rl) << I(4) << h << k << l << F(8, 2) << e * std::cos(phi * DEG) << e * std::sin(phi * DEG);
      rl += s.text.line_end;
      s.result(rl);
    }
  }
  if (on_line > 0) s.list(line);
  if (to_result) {
    std::string rl = "   0   0   0    0.00    0.00";
    rl += s.text.line_end;
    s.result(rl);
  }
  if (announce) SXTM(s, s.ctl.phase_clock, s.ctl.listing_unit());
  s.ctl.list_pointer(4) = block - 4;
}

// What the expansion of a phase set in its copy of the run came to.
struct ExpansionOutcome {
  bool expanded = false;
  bool ended = false;  // the expansion ended the run (an error): not a candidate
  float re = -1;
  double bonded = 0;
};

// The phase sets considered for the E-maps and what their expansions gave; `kept` the one the run goes
// on with; `stopped`: the others were left once the first gave a convincing E-map.
void list_phase_sets(SolverState& st, const std::vector<PhaseSetCandidate>& sets,
                     const std::vector<ExpansionOutcome>& outcome, int kept, bool by_re, bool stopped) {
  std::string line;
  st.list("");
  st.list("");
  // The sets of lowest CFOM come first; the most frequent one, when not among them, follows.
  const int k = static_cast<int>(sets.size());
  const int by_cfom = std::min(k, static_cast<int>(EXPANDED_BY_CFOM));
  fortio::Record(line) << lit(" Phase sets expanded: the") << I(2) << by_cfom
                       << lit(" of lowest CFOM and the set most trials reach (when at least") << I(4)
                       << std::max(FREQUENT_TRIALS, static_cast<int>(std::ceil(FREQUENT_SHARE * st.phase_sets_trials)))
                       << lit(" do);");
  st.list(line);
  line.clear();
  if (by_re)
    fortio::Record(line) << lit(" the set kept is the one whose E-maps fit the E values best (lowest RE; the set of")
                         << lit(" lowest CFOM within") << F(5, 2) << RE_MARGIN << lit(")");
  else
    line = " the set kept is the one whose E-map has the most peaks at bonding distances";
  st.list(line);
  if (stopped) {
    line.clear();
    fortio::Record(line) << lit(" the others are not expanded when the set of lowest CFOM or the set most trials")
                         << lit(" reach gives RE <=") << F(5, 2) << RE_CONVINCING;
    st.list(line);
  }
  st.list("");
  st.list("       Code  Trials    CFOM      RE  Bonded");
  for (int i = 0; i < k; ++i) {
    const ExpansionOutcome& o = outcome[static_cast<std::size_t>(i)];
    const PhaseSetCandidate& set = sets[static_cast<std::size_t>(i)];
    line.clear();
    fortio::Record rec(line);
    rec << F(11, 0) << static_cast<double>(set.code) << I(8) << set.times << F(8, 3) << static_cast<double>(set.cfom);
    if (!o.expanded)
      rec << lit("   not expanded");
    else if (o.ended)
      rec << lit("   expansion failed");
    else
      rec << F(8, 3) << static_cast<double>(o.re) << F(8, 3) << o.bonded;
    if (set.lowest_cfom) line += "  lowest CFOM";
    if (set.most_frequent) line += "  most trials";
    if (i == kept) line += "  <- kept";
    st.list(line);
  }
}

class PhasingRun {
 public:
  explicit PhasingRun(SolverState& st) : st_(st) {}
  void run();

 private:
  // ---- list access
  int entry(int n) const { return P_ + 4 * n + 4; }
  float e_of_entry(int r) const { return std::fmod(st_.reflection(r).e_code(), 10.0f); }
  float e_of(int n) const { return e_of_entry(entry(n)); }
  // E of reflection n as e_of gives it, taken once before the passes: every trial asks for each of them.
  float trial_e(int n) const { return (*trial_e_)[static_cast<std::size_t>(n)]; }
  bool restricted(int r) const { return st_.reflection(r).e_code() >= 10.0f; }
  int restriction(int r) const { return itrunc(st_.reflection(r).e_code() * 0.1f); }
  float* xc(int n) { return columns_ + n * stride_; }
  float* xs(int n) { return columns_ + (n + nref_) * stride_; }

  // ---- set-up
  void seminvariants();
  void sigma1_sums();
  void seminvariant_table();
  void hold_by_init(int goal);
  void list_held_phases();
  void list_quartets();
  void annealing_quartets();

  // ---- trials
  bool choose_parallel_count();
  // The codes of the trials [0, m_), drawn in trial order; start_trials sets the starting phases of some.
  void draw_codes();
  void start_trials(int t0, int m);
  // The trials [t0, t0 + m) of the pass, the first ns of them with statistics; polls is set for
  // the calling thread, the only one that may poll for a stop request.
  struct Columns {
    int t0 = 0;
    int m = 0;
    int ns = 0;
    bool polls = true;
    float beta = 0;               // of the annealing cycle
    ChunkSigns* signs = nullptr;  // the trials as signs, where the final level of a centrosymmetric run has them
  };
  // One cycle of a pass.
  struct CycleStep {
    int cycle = 0;  // counted from the pass's start: the initial cycles' share of the list
    Stage stage = Stage::initial;
    bool last = false;  // the last refinement: the whole list, figures of every trial
    int shown = 0;      // the number listed with its statistics
    int ns = 0;         // the trials with statistics
    float beta = 0;
    bool statistics = false;  // listed after the cycle
  };
  // The statistics of one cycle, as listed.
  struct CycleFigures {
    std::array<float, MAX_PAR> ralpha{}, nqual{}, mabs{};
  };
  // A pass runs in levels: the four weighted cycles before each filtering, then the annealing and the
  // refinement. Between two filterings a trial depends on no other, so a level is cut into chunks of
  // trials that any thread may run; the pass's own work between levels (the statistics, the filter)
  // follows when all chunks have ended.
  struct Level {
    std::vector<CycleStep> steps;
    bool initial = false;
    bool start = false;        // the trials start here from their codes
    bool filter_sums = false;  // the filter's sums follow the cycles
  };
  void begin_pass();
  void initial_level();
  void final_level();
  // The level's cycles on the trials [t0, t0 + m); polls: run by the thread that may poll for a stop.
  void run_chunk(int t0, int m, bool polls);
  // The pass's work after a level; false when the pass has ended.
  bool end_level();
  void run_columns(const CycleStep& step, const Columns& c);
  // The rows the relation lists of a centrosymmetric run read, for the trials as signs.
  void find_read_rows();
  // The relations of the initial and annealing cycles (pairs from the work area, quartets of the
  // annealing), or of the refinement (both from their files, read through the run's vector buffers).
  std::shared_ptr<const RelationList> decode_relations(bool from_files);
  PairTerm pair_term(float a, float b) const;
  QuartetTerm quartet_term(const QuartetSource& q) const;
  // The filter's sums of quartets and triplets of the trials of c.
  void filter_sums(const Columns& c);
  // The pairs [from, to) of the list; unit: all weigh one (centrosymmetric).
  void add_pairs(const RelationList& list, std::size_t from, std::size_t to, bool unit, const Columns& c);
  void group_end(const RelationGroup& g, const RelationList& list, Stage stage, const Columns& c);
  // A quartet of a group that is not centrosymmetric (those of a centrosymmetric one go a group at a time).
  void add_quartet(const QuartetTerm& q, const Columns& c);
  void print_statistics(const CycleStep& step, const CycleFigures& figures);
  bool filter();
  void evaluate();
  void pass_output();
  // The run's summary: the sets reached repeatedly, the CFOM histogram and the best code.
  void summary();
  // The phase sets worth an E-map: the few of the lowest CFOM, and the one reached most often when many
  // trials reach it. The first is the set of the lowest CFOM, whose phases stand in the list.
  std::vector<PhaseSetCandidate> candidates() const;
  // The phases (degrees, by reflection number; unphased -9e9) that the trial of `code` reaches, and its CFOM.
  std::vector<float> trial_phases(float code, float& cfom) const;
  // The phases of each of the sets, for choose_phase_set; the run stays as the trials left it.
  void prepare_choice(std::vector<PhaseSetCandidate> sets);
  int compute_ns(int cycle) const;
  double next_code();
  std::string trial_line(int t, char flag, int max_signs);

  SolverState& st_;
  int P_ = 0, annealing_end_ = 0, ne_end_ = 0, fixed_end_ = 0, triplet_end_ = 0;
  bool centro_ = true;
  double kappa0_ = 0, more_ = 0;
  double sum_all_ = 0, sum_ref_ = 0;
  double wr_ = 0, tplus_ = 0, tminus_ = 0;
  int nn_ = 0, held_ = 0;
  int sem_start_ = 0, n_sem_ = 0;
  SeminvariantRecord sem(int j) { return st_.seminvariant(sem_start_ + SeminvariantRecord::WORDS * j); }  // j from 0
  int aq_start_ = 0, aq_end_ = 0;  // ANNEALING_QUARTET_LIST: first word, the closing 0 word
  OwnedQuartetRecord owned_quartet(int at) { return {st_.data.ptr(at)}; }
  double sigma1_expected_ = 0, w1_ = 0;
  int n_pa_ = 0, nref_ = 0;
  float beta0_ = 0;
  double quartet_k_ = 0;

  // trials
  int ntan_ = 0, steps_ = 0, nf_ = 0;
  float cool_ = 1;
  bool texp_zero_ = false;
  int npar_ = 1, m_ = 0, ns_ = 0, B_ = 0;
  double np_ = 0, seed_ = 0;
  float beta_ = 0;
  int pass_best_ = 0;
  // The distinct phase sets of the run, keyed by their figures and seminvariant signs as listed:
  // how many trials reached each, the first code that did and its CFOM. A set that many trials
  // reach is worth a look even when a single trial has a lower CFOM.
  struct PhaseSetSeen {
    int times = 0;
    float code = 0;
    float cfom = 0;
    std::size_t order = 0;
  };
  // What the passes add up to, pass after pass in their order.
  struct Tally {
    double n_done = 0.3;
    double c_best = 8.999999e9, c_print = 8.999999e9, best_code = 0;
    std::array<int, 31> histogram{};
    std::map<std::string, PhaseSetSeen> sets_seen;
  };
  Tally tally_;
  void list_repeated_sets();

  // ---- passes side by side
  // Passes are independent of each other unless a pass starts from the phases the best trial so
  // far left (phases fixed by the user, or all given): then they run one after the other.
  bool passes_independent() const;
  // Codes one pass draws: one per trial, and again for the trials the filter restarts.
  long codes_per_pass() const;
  // The trials of one pass from its first code to its figures, on the calling thread.
  void run_pass();
  // The passes side by side: level after level, the chunks of all on all threads.
  void run_passes(const std::vector<std::unique_ptr<PhasingRun>>& passes);
  // Puts the pass's figures into the run's tally and lists it; false when the run ends here.
  bool pass_done();
  // A copy of the run for the pass `ahead` passes after the next, its trials in the run's column
  // storage `slot` (allocated once for the run).
  std::unique_ptr<PhasingRun> pass_copy(int ahead, int slot);
  // Rows of whole cache lines, so that chunks of trials on different threads share none; the words of
  // a pass's columns, whole cache lines from an area that starts on a page.
  int pass_stride() const { return (npar_ + COLUMN_BLOCK - 1) / COLUMN_BLOCK * COLUMN_BLOCK; }
  int slot_words() const { return (2 * nref_ + 1) * pass_stride(); }
  // Columns of `stride` words a row in storage that starts on a cache line.
  static float* aligned_columns(std::vector<float>& storage, int rows, int stride);
  void list_line(const std::string& line);
  // Per-trial words. Threads work on chunks of whole cache lines of them (COLUMN_BLOCK trials),
  // so that no two threads write to one line.
  using TrialWords = std::array<float, MAX_PAR>;
  alignas(64) TrialWords code_{};
  alignas(64) TrialWords rnd_{};
  alignas(64) TrialWords tre_{};
  alignas(64) TrialWords tim_{};
  alignas(64) TrialWords qre_{};
  alignas(64) TrialWords qim_{};
  alignas(64) TrialWords dot_{};
  alignas(64) TrialWords mag_{};
  alignas(64) TrialWords sa_{};
  alignas(64) TrialWords nsum_{};
  alignas(64) TrialWords dsum_{};
  alignas(64) TrialWords filter_q_{};
  alignas(64) TrialWords filter_g_{};
  std::array<float, MAX_PAR> ralpha_{}, nqual_{}, s1_{}, mabs_{}, cfom_{};
  std::array<float, 12> cos30_{}, sin30_{};
  // Members that a copy of the run does not share but starts afresh.
  template <class T>
  struct Own {
    T value{};
    Own() = default;
    Own(const Own&) {}
    Own& operator=(const Own&) { return *this; }
  };
  // The threads of the run's passes: those of the thread that runs it, which the reading has started
  // already (starting threads costs the thread that starts them a third of a millisecond each here).
  static WorkerPool& pool() { return thread_pool(); }
  // The passes' trials, one slot a pass side by side: one area, whose large pages cost a fault each where
  // small ones would cost one per few kilobytes of columns.
  Own<std::unique_ptr<WordArea>> slot_columns_;
  Level level_;
  std::vector<CycleFigures> figures_;  // per cycle of the level
  std::shared_ptr<const RelationList> list_relations_, file_relations_;
  std::shared_ptr<const std::vector<float>> trial_e_;  // by reflection number, see trial_e
  // The rows the relation kernels read (centrosymmetric, in order), and a bound on every row a cycle reads or sets.
  std::shared_ptr<const std::vector<std::int32_t>> read_rows_;
  int row_bound_ = 0;
  bool running_ = false;      // a level of the pass is to run
  float* columns_ = nullptr;  // the trials' phases: the work area, or storage of a pass
  int stride_ = 0;            // words a row of columns_
  std::vector<float> own_columns_;
  int threads_ = 1;          // threads of the run's passes
  std::thread::id poller_;   // the thread that may poll for a stop request
  bool hold_lines_ = false;  // listing lines held for pass_done (a pass run ahead)
  unsigned groups_since_poll_ = 0;
  std::vector<std::string> held_lines_;
};

// ---------------------------------------------------------------------------------------------
// Set-up

void PhasingRun::seminvariants() {
  // Step 2: sums of alpha(est) and the seminvariant candidates (all indices even).
  sem_start_ = st_.ctl.words_in_use() + 1;
  n_sem_ = 0;
  for (int r = P_ + 8; r <= triplet_end_; r += 4) {
    sum_all_ += st_.reflection(r).weight();
    if (r > ne_end_) continue;
    sum_ref_ += st_.reflection(r).weight();
    const float w2 = st_.reflection(r).e_code();
    if (!(st_.cellsym.noncentrosymmetric < 0.5f || (w2 >= 120.0f && w2 <= 130.0f))) continue;
    if (sem_start_ + SeminvariantRecord::WORDS * n_sem_ > NA - 2000) continue;
    int h, k, l;
    SXH2(st_.reflection(r).index(), h, k, l);
    if (std::fmod(l + 900.1, 2.0) + std::fmod(k + 98.1, 2.0) + std::fmod(h + 98.1, 2.0) > 0.5) continue;
    const SeminvariantRecord sv = sem(n_sem_);
    sv.number() = static_cast<float>((r - P_ - 4) / 4);
    sv.sigma1() = 0.0f;
    sv.index() = st_.reflection(r).index();
    ++n_sem_;
  }
}

void PhasingRun::sigma1_sums() {
  // Step 3: Sigma-1 sums over the E file. The packed indices of the seminvariants are unique, so
  // a sorted copy finds "the first entry" with that index.
  std::vector<std::pair<std::int32_t, int>> index(static_cast<std::size_t>(n_sem_));
  for (int j = 0; j < n_sem_; ++j)
    index[static_cast<std::size_t>(j)] = {static_cast<std::int32_t>(std::lround(sem(j).index())), j};
  std::sort(index.begin(), index.end());
  auto find = [&](double p) -> int {
    const auto key = static_cast<std::int32_t>(std::lround(p));
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(key, -1));
    if (it == index.end() || it->first != key || std::fabs(p - key) > 0.5) return -1;
    return it->second;
  };
  const int nops = st_.operator_count();
  ScratchFile& unit_d = st_.scratch(st_.ctl.scratch_unit_d());
  unit_d.rewind();
  bool done = false;
  while (!done && unit_d.read(st_.v1.all())) {
    SXCC_S97(st_);
    for (int i = 1; i + 2 <= NC; i += 3) {
      const double p = st_.V1(i);
      if (p < 0.5) {
        done = true;
        break;
      }
      const double e = st_.V1(i + 2);
      int h, k, l;
      SXH2(p, h, k, l);
      for (int op = 0; op < nops; ++op) {
        const OperatorRecord sym = st_.operator_at(SolverState::operator_word(op + 1));
        const auto [h1, h2, h3] = sym.image(h, k, l);
        const double q = h1 + 200.0 * h2 + 40000.0 * h3;
        const double ht = h * sym.translation(0) + k * sym.translation(1) + l * sym.translation(2);
        const double sgn = cycle_fraction(ht + 999.75) - 0.5 >= 0 ? 1.0 : -1.0;
        int j = find(p - q);
        if (j >= 0) sem(j).sigma1() += static_cast<float>(sgn * (e * e - 1.0));
        if (st_.cellsym.noncentrosymmetric <= 0.5f) {
          j = find(p + q);
          if (j >= 0) sem(j).sigma1() += static_cast<float>(sgn * (e * e - 1.0));
        }
      }
    }
  }
  unit_d.rewind();
}

void PhasingRun::seminvariant_table() {
  // Step 4: the table, the probabilities and the seminvariants held.
  std::string line;
  st_.list("");
  st_.list("");
  st_.list(" ONE-PHASE SEMINVARIANTS");
  st_.list("");
  st_.list("   h   k   l     E      P+    Phi");
  st_.list("");
  double sum_x = 0, sum_t = 0, sum_tx = 0, sum_cos = 0;
  for (int j = 0; j < n_sem_; ++j) {
    const SeminvariantRecord sv = sem(j);
    const int n = itrunc(sv.number());
    const int r = entry(n);
    const double e = e_of_entry(r);
    const double x = sv.sigma1() * e;
    int h, k, l;
    SXH2(sv.index(), h, k, l);
    const double t = std::tanh(kappa0_ * x * 0.25);
    sv.certainty() = static_cast<float>(t);
    const double pplus = 0.5 * t + 0.5;
    sum_x += std::fabs(x);
    sum_t += std::fabs(t);
    sum_tx += std::fabs(t) * std::fabs(x);
    line.clear();
    fortio::Record rec(line);
    rec << I(4) << h << k << l << F(8, 3) << e;
    if (st_.reflection(r).phase() >= -0.5f) {
      const int phi = static_cast<int>(std::fmod(std::trunc(st_.reflection(r).phase() + 720.5), 360.0));
      sum_cos += std::cos(phi * DEG) * x;
      if (std::fabs(x) < 0.0001)
        rec << lit("       ");
      else
        rec << F(7, 2) << pplus;
      rec << I(6) << phi;
    } else if (std::fabs(x) >= 0.0001) {
      rec << F(7, 2) << pplus;
    }
    st_.list(line);
    if ((j + 1) % 5 == 0) st_.list("");
    if (r <= annealing_end_ && (t > tplus_ || t <= tminus_)) {
      st_.reflection(r).index() = -std::fabs(st_.reflection(r).index());
      ++held_;
    }
  }
  const double f = 1.0 / std::max(sum_x, 0.0001);
  for (int j = 0; j < n_sem_; ++j) sem(j).sigma1() = static_cast<float>(sem(j).sigma1() * f);
  sigma1_expected_ = f * sum_tx;
  w1_ = st_.tref.ntan > 0 ? 0.0 : sum_t / (sum_t + 4.0);
  st_.list("");
  line.clear();
  fortio::Record rec(line);
  rec << lit(" Expected value of Sigma-1 =") << F(6, 3) << sigma1_expected_;
  if (std::fabs(sum_cos) >= 1e-8) rec << lit("     Calculated value from given atoms =") << F(6, 3) << f * sum_cos;
  st_.list(line);
  if (more_ < 0.5) {
    st_.list("");
    st_.list("");
  }
}

void PhasingRun::hold_by_init(int goal) {
  // Step 5: further phases held, chosen by their total quartet weight among the phase-annealing
  // reflections whose triplets do not already tie two held phases.
  const int m = std::min(n_pa_, NC);
  if (m < 1) return;
  for (int i = 1; i <= m; ++i) st_.V2(i) = 0.0001f / static_cast<float>(i);
  const int q_start = itrunc(st_.relations.quartet_start) + 2, q_end = itrunc(st_.relations.quartet_end);
  for (int w = q_start; w <= q_end; w += QuartetRecord::WORDS) {
    const QuartetRecord q = st_.quartet(w);
    for (int j = 0; j < 4; ++j) {
      const int i = itrunc(std::fabs(q.member(j)));
      if (i >= 1 && i <= m) st_.V2(i) += q.strength();
    }
  }
  // Where each owner's group of annealing triplets starts (0: no group).
  std::vector<int> group(static_cast<std::size_t>(m) + 1, 0);
  {
    int w = 1, start = 1;
    for (;;) {
      const TripletRecord t = st_.triplet(w);
      if (itrunc(std::fabs(t.first())) == 0) {
        const int owner = itrunc(std::fabs(t.owner()));
        if (owner == 0) break;
        if (owner <= m) group[static_cast<std::size_t>(owner)] = start;
        w += TripletRecord::WORDS + 1;
        start = w;
      } else {
        w += TripletRecord::WORDS;
      }
    }
  }
  for (;;) {
    int best = 0;
    float best_v = -1.0f;
    for (int i = 1; i <= m; ++i)
      if (st_.V2(i) >= best_v && st_.V2(i) != -1.0f) {
        best_v = st_.V2(i);
        best = i;
      }
    if (best == 0) break;
    st_.V2(best) = -1.0f;
    const int r = entry(best);
    if (r <= fixed_end_ || st_.reflection(r).index() < 0) continue;
    int both_held = 0;
    const int g = group[static_cast<std::size_t>(best)];
    if (g > 0)
      for (int w = g; itrunc(std::fabs(st_.triplet(w).first())) != 0; w += TripletRecord::WORDS) {
        const TripletRecord t = st_.triplet(w);
        const int na = itrunc(std::fabs(t.first())), nb = itrunc(std::fabs(t.second()));
        if (st_.reflection(entry(na)).index() < 0 && st_.reflection(entry(nb)).index() < 0) ++both_held;
      }
    if (both_held == 0) {
      st_.reflection(r).index() = -std::fabs(st_.reflection(r).index());
      if (++held_ >= goal) break;
    }
  }
}

void PhasingRun::list_held_phases() {
  // Step 6.
  std::string line;
  auto closing = [&]() {
    st_.list("");
    line.clear();
    fortio::Record(line) << lit(" All other phases random with initial weights of") << F(6, 3) << wr_
                         << lit(" replaced by 0.2*alpha");
    st_.list(line);
    st_.list(" (or 1 if less) during first 4 cycles - unit weights for all phases thereafter");
    st_.list("");
  };
  if (held_ == 0 && fixed_end_ <= P_ + 4) {
    st_.list("");
    st_.list("");
    st_.list(" No phases held constant");
    if (std::fabs(st_.esel.texp_na) >= 0.5f) closing();
    return;
  }
  st_.list("");
  st_.list("");
  st_.list(" Following phases held constant with unit weights for the initial 4 weighted");
  st_.list(" tangent cycles (before phase annealing):");
  st_.list("");
  st_.list("   h   k   l     E     Phase/Comment");
  st_.list("");
  int j = 0;
  for (int r = P_ + 8; r <= annealing_end_; r += 4) {
    const int n = (r - P_ - 4) / 4;
    const bool fixed = r <= fixed_end_;
    if (!fixed && st_.reflection(r).index() >= 0) continue;
    int h, k, l;
    SXH2(std::fabs(st_.reflection(r).index()), h, k, l);
    line.clear();
    fortio::Record rec(line);
    rec << I(4) << h << k << l << F(8, 3) << e_of_entry(r);
    while (j < n_sem_ && itrunc(sem(j).number()) < n) ++j;
    const bool by_sigma1 =
        j < n_sem_ && itrunc(sem(j).number()) == n && (sem(j).certainty() > tplus_ || sem(j).certainty() < tminus_);
    if (fixed) {
      rec << I(6) << itrunc(st_.reflection(r).phase() + 0.5f) << lit(" phase fixed for INIT and PHAN stages");
    } else if (by_sigma1) {
      const double t = sem(j).certainty();
      rec << I(6) << (t >= 0 ? 0 : 180) << lit("    sigma-1 =") << F(6, 3) << 0.5 * t + 0.5;
    } else if (st_.reflection(r).e_code() <= 10.0f) {
      rec << lit("   random phase");
    } else {
      const int c = restriction(r);
      rec << I(6) << 15 * c - 180 << lit(" or") << I(4) << 15 * c << lit(" at random");
    }
    st_.list(line);
  }
  closing();
}

void PhasingRun::list_quartets() {
  // Step 7.
  std::string line;
  st_.list("");
  st_.list("");
  st_.list("");
  st_.list(" UNIQUE NEGATIVE QUARTETS FOR PHASE ANNEALING");
  st_.list("");
  st_.list("  Prob.   Phi(1) Phi(2) Phi(3) Phi(4) = Phi  Error");
  st_.list("");
  const int q_start = itrunc(st_.relations.quartet_start) + 2, q_end = itrunc(st_.relations.quartet_end);
  for (int w = q_start; w <= q_end; w += QuartetRecord::WORDS) {
    const QuartetRecord q = st_.quartet(w);
    const float c1 = q.member(0);
    if (itrunc(c1) > n_pa_) continue;
    const double prob =
        0.5 + 0.5 * std::tanh(kappa0_ * kappa0_ * q.strength() / (st_.cellsym.noncentrosymmetric + 1.0));
    const int s = 30 * itrunc(12.0 * std::fmod(9999.52 - c1, 1.0));
    line.clear();
    fortio::Record rec(line);
    rec << F(7, 3) << prob << I(7);
    for (int j = 0; j < 4; ++j) rec << itrunc(q.member(j));
    rec << lit("  =") << I(5) << s;
    bool all = true;
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
      const float c = q.member(j);
      const int r = entry(itrunc(std::fabs(c)));
      if (st_.reflection(r).phase() < -0.5f) {
        all = false;
        break;
      }
      sum += (c < 0 ? -1.0 : 1.0) * st_.reflection(r).phase();
    }
    if (all) rec << I(6) << itrunc(std::fmod(7379.5 - s + sum, 360.0)) - 179;
    st_.list(line);
  }
}

void PhasingRun::annealing_quartets() {
  // Step 8: the per-owner quartet lists of the annealing, each cut to the mnqr strongest.
  const int mnqr = itrunc(std::fabs(st_.tref.phan_mnqr));
  constexpr int Q = OwnedQuartetRecord::WORDS;
  aq_start_ = sem_start_ + SeminvariantRecord::WORDS * n_sem_;
  int end = aq_start_;  // next free word
  int owner = 0, owner_start = end;
  bool full = false;
  auto reduce = [&]() {
    int count = (end - owner_start) / Q;
    if (count <= mnqr) return;
    if (count > 4096) {
      end = owner_start + Q * 4096;
      count = 4096;
    }
    std::vector<double> measure(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const OwnedQuartetRecord q = owned_quartet(owner_start + Q * i);
      measure[static_cast<std::size_t>(i)] =
          frac(std::fabs(q.partner(0))) * e_of(itrunc(q.owner())) * e_of(itrunc(std::fabs(q.partner(0)))) *
          e_of(itrunc(std::fabs(q.partner(1)))) * e_of(itrunc(std::fabs(q.partner(2))));
    }
    // Dropping the smallest (the later one on a tie) repeatedly keeps the mnqr largest.
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const double ma = measure[static_cast<std::size_t>(a)], mb = measure[static_cast<std::size_t>(b)];
      return ma != mb ? ma > mb : a < b;
    });
    std::vector<char> keep(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < mnqr; ++i) keep[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = 1;
    int out = owner_start;
    for (int i = 0; i < count; ++i)
      if (keep[static_cast<std::size_t>(i)]) {
        const int w = owner_start + Q * i;
        if (w != out) SXCA_S97(st_.data.ptr(w), st_.data.ptr(out), Q);
        out += Q;
      }
    end = out;
  };
  ScratchFile& unit_c = st_.scratch(st_.ctl.scratch_unit_c());
  unit_c.rewind();
  bool done = false;
  std::string line;
  while (!done && unit_c.read(st_.v1.all())) {
    SXCC_S97(st_);
    for (int i = 1; i + Q - 1 <= NC; i += Q) {
      const OwnedQuartetRecord q{st_.v1.ptr(i)};
      const int n = itrunc(q.owner());
      if (n != owner) {
        reduce();
        if (n == 0 || n > n_pa_) {
          done = true;
          break;
        }
        owner = n;
        owner_start = end;
      }
      if (itrunc(std::fabs(q.partner(0))) <= n_pa_ && itrunc(std::fabs(q.partner(1))) <= n_pa_ &&
          itrunc(std::fabs(q.partner(2))) <= n_pa_) {
        SXCA_S97(st_.v1.ptr(i), st_.data.ptr(end), Q);
        end += Q;
        if (end >= NA - 500) {
          st_.list("");
          line.clear();
          fortio::Record(line) << lit(" Available memory restricts NQR to first") << I(5) << n
                               << lit(" P.A. reflections");
          st_.list(line);
          full = true;
          done = true;
          break;
        }
      }
    }
  }
  if (!done && !full) reduce();
  unit_c.rewind();
  aq_end_ = end;
  st_.D(end) = 0.0f;
  const int u = (end - aq_start_) / Q / 4;
  line.clear();
  fortio::Record(line) << I(8) << u << lit(" Unique NQR employed in phase annealing");
  st_.window(line);
  st_.list("");
  st_.list(line);
}

// ---------------------------------------------------------------------------------------------
// Trials

bool PhasingRun::choose_parallel_count() {
  const int nref4 = ne_end_ - P_ - 4;
  const int d32 = itrunc(st_.relations.quartet_start);
  const int free_words = NB - d32 - 2;
  const int fit = nref4 > 0 ? itrunc(2.0 * free_words / nref4) : MAX_PAR;
  if (fit < 1) return false;
  if (np_ < 0) {
    npar_ = 1;
  } else {
    npar_ = std::min({fit, itrunc(np_ - 0.5) + 1, MAX_PAR});
    if (more_ > 1.5) npar_ = std::min(npar_, 20);
    const int passes = (itrunc(np_ - 0.5) + npar_) / npar_;
    npar_ = itrunc(np_ - 0.5) / passes + 1;
  }
  B_ = d32 + 3 - npar_;
  const int highest = (nref4 / 2) * npar_ + d32 + 2;
  std::string line;
  fortio::Record(line) << I(8) << npar_ << lit(" Parallel refinements,  highest memory =") << aq_end_ << lit(" /")
                       << highest;
  st_.list("");
  st_.list("");
  st_.list(line);
  st_.window(line);
  SXTM(st_, st_.ctl.phase_clock, st_.ctl.listing_unit());
  SXPG_S97(st_, st_.ctl.listing_unit());
  std::string title = st_.text.title;
  title.resize(76, ' ');
  st_.list(" STRUCTURE SOLUTION for " + title);
  st_.list("");
  st_.window("");
  st_.window("   Try    Ralpha Nqual Sigma-1 M(abs) CFOM   Seminvariants");
  SXFL(st_);
  return true;
}

double PhasingRun::next_code() {
  seed_ = std::fmod(5.0 * (2.0 * std::trunc(seed_ / 2.0 + 0.3) + 1.0), 2097152.0);
  return seed_;
}

void PhasingRun::draw_codes() {
  for (int t = 0; t < m_; ++t) {
    const double code = np_ < 0 ? -np_ : next_code();
    code_[static_cast<std::size_t>(t)] = static_cast<float>(code);
    rnd_[static_cast<std::size_t>(t)] = static_cast<float>(code / 2097152.0);
  }
}

void PhasingRun::start_trials(int t0, int m) {
  // Reflection by reflection, each trial's draws in its own order: what a reflection starts from is the
  // same for every trial but the random draw, so the choice is made once for all of them.
  std::array<float, MAX_PAR> y{};
  std::copy_n(rnd_.begin() + t0, m, y.begin());
  const bool texp_zero = std::fabs(st_.esel.texp_na) <= 0.5f;
  int j = 0;
  for (int n = 1; n <= nref_; ++n) {
    const int r = entry(n);
    float* c = xc(n) + t0;
    float* s = xs(n) + t0;
    if (r > annealing_end_) {
      std::fill_n(c, m, 0.0f);
      std::fill_n(s, m, 0.0f);
      continue;
    }
    const float e = trial_e(n);
    double w, cs, sn;
    if (r <= fixed_end_ || texp_zero) {
      w = e;
      cs = std::cos(st_.reflection(r).phase() * DEG);
      sn = std::sin(st_.reflection(r).phase() * DEG);
    } else {
      w = st_.reflection(r).index() < 0 ? e : wr_ * e;
      while (j < n_sem_ && itrunc(sem(j).number()) < n) ++j;
      const double tv = j < n_sem_ && itrunc(sem(j).number()) == n ? sem(j).certainty() : 0.0;
      if (j < n_sem_ && itrunc(sem(j).number()) == n && (tv > tplus_ || tv < tminus_)) {
        cs = tv >= 0 ? 1.0 : -1.0;
        sn = 0.0;
      } else if (centro_) {
        draw_centric_starts(y.data(), c, s, w, m);
        continue;
      } else {
        const bool shifted = st_.reflection(r).e_code() > 10.0f;
        draw_general_starts(y.data(), c, s, w, shifted, shifted ? restriction(r) / 24.0 : 0.0, m);
        continue;
      }
    }
    const float fc = static_cast<float>(w * cs);
    const float fs = static_cast<float>(centro_ ? -w * cs : w * sn);
    std::fill_n(c, m, fc);
    std::fill_n(s, m, fs);
  }
}

int PhasingRun::compute_ns(int cycle) const {
  if (more_ > 1.5) return m_;
  if (more_ < 0.5 || tally_.n_done > 0.7 || cycle == 1) return 0;
  return std::min(m_, 20);
}

PairTerm PhasingRun::pair_term(float a, float b) const {
  const float fa = std::fabs(a), fb = std::fabs(b);
  const int na = itrunc(fa), nb = itrunc(fb);
  const float v = 10.0f * (fa - static_cast<float>(na));
  const float code = fb - static_cast<float>(nb);
  PairTerm p;
  p.na = na;
  p.nb = nb;
  if (centro_) {
    p.sine = code > 0.25f;
    p.unit = std::fabs(v - 1.0f) <= 0.001f;
    p.c = v;
    return p;
  }
  const auto k = static_cast<std::size_t>(itrunc(12.0f * code) % 12);
  p.c = v * cos30_[k];
  p.s = v * sin30_[k];
  p.sa = a < 0 ? -1.0f : 1.0f;
  p.sb = b < 0 ? -1.0f : 1.0f;
  return p;
}

QuartetTerm PhasingRun::quartet_term(const QuartetSource& q) const {
  const float o = q.word(0), q1 = q.word(1), q2 = q.word(2), q3 = q.word(3);
  const float code = o - static_cast<float>(itrunc(o));
  QuartetTerm t;
  t.u = static_cast<float>(frac(std::fabs(q1)) * quartet_k_);
  t.n1 = itrunc(std::fabs(q1));
  t.n2 = itrunc(std::fabs(q2));
  t.n3 = itrunc(std::fabs(q3));
  if (centro_) {
    t.sine = code > 0.25f;
    return t;
  }
  const auto k = static_cast<std::size_t>(itrunc(12.0f * code) % 12);
  t.c = t.u * cos30_[k];
  t.s = t.u * sin30_[k];
  t.s1 = q1 < 0 ? -1.0f : 1.0f;
  t.s2 = q2 < 0 ? -1.0f : 1.0f;
  t.s3 = q3 < 0 ? -1.0f : 1.0f;
  return t;
}

std::shared_ptr<const RelationList> PhasingRun::decode_relations(bool from_files) {
  auto list = std::make_shared<RelationList>();
  PairSource pairs(st_, from_files, &st_.scratch(st_.ctl.scratch_unit_a()), &st_.v2);
  QuartetSource quartets = from_files ? QuartetSource(st_, 0, &st_.scratch(st_.ctl.scratch_unit_c()), &st_.v1)
                                      : QuartetSource(st_, aq_start_, nullptr, nullptr);
  // Room for every quartet at once: grown by doubling, the list of a large run took up to twice its size
  // and, while it moved, three times, at the run's peak of memory.
  const std::size_t quartet_words = from_files ? st_.scratch(st_.ctl.scratch_unit_c()).record_count() * NC
                                               : static_cast<std::size_t>(std::max(aq_end_ - aq_start_, 0));
  // The pairs, two words each, fill at most their source: room for that many keeps their list from
  // growing by doubling, which took its fresh pages twice over. Room never used is never touched.
  const std::size_t pair_words = from_files ? st_.scratch(st_.ctl.scratch_unit_a()).record_count() * NC
                                            : static_cast<std::size_t>(st_.work.size());
  if (centro_) {
    list->centric_quartets.reserve(quartet_words / 4);
    list->centric.reserve(pair_words / 2);
  } else {
    list->quartets.reserve(quartet_words / 4);
    list->general.reserve(pair_words / 2);
  }
  for (;;) {
    const float a = pairs.next();
    const float b = pairs.next();
    if (itrunc(std::fabs(a)) != 0) {
      const PairTerm p = pair_term(a, b);
      if (centro_)
        list->centric.push_back({p.na, p.sine ? p.nb + nref_ : p.nb, p.unit ? 1.0f : p.c});
      else
        list->general.push_back({p.na, p.nb, p.sa, p.sb, p.c, p.s});
      continue;
    }
    RelationGroup g;
    g.n = itrunc(std::fabs(b));
    if (g.n == 0) break;
    g.alpha_est = from_files ? st_.reflection(entry(g.n)).weight() : pairs.next();
    const std::size_t pairs_begin = list->groups.empty() ? 0 : list->groups.back().pairs_end;
    g.pairs_end = list->pair_count();
    g.unit_pairs = centro_ && std::all_of(list->centric.begin() + static_cast<std::ptrdiff_t>(pairs_begin),
                                          list->centric.end(), [](const CentricPair& p) { return p.v == 1.0f; });
    while (quartets.owner() != 0 && quartets.owner() < g.n) quartets.advance();
    g.quartets_begin = list->quartet_count();
    while (quartets.owner() != 0 && quartets.owner() == g.n) {
      const QuartetTerm q = quartet_term(quartets);
      if (centro_)
        list->centric_quartets.push_back({q.sine ? q.n1 + nref_ : q.n1, q.n2, q.n3, q.u});
      else
        list->quartets.push_back(q);
      quartets.advance();
    }
    g.quartets_end = list->quartet_count();
    list->groups.push_back(g);
  }
  return list;
}

void PhasingRun::add_pairs(const RelationList& list, std::size_t from, std::size_t to, bool unit, const Columns& c) {
  if (to <= from) return;
  const int t = c.t0;
  const int count = static_cast<int>(to - from);
  if (centro_ && c.signs && c.signs->ready())
    add_signed_centric_pairs(tre_.data() + t, c.signs->rows(), list.centric.data() + from, count, unit, c.m);
  else if (centro_ && unit)
    add_unit_centric_pairs(tre_.data() + t, columns_ + t, stride_, list.centric.data() + from, count, c.m);
  else if (centro_)
    add_centric_pairs(tre_.data() + t, columns_ + t, stride_, list.centric.data() + from, count, c.m);
  else
    add_general_pairs(tre_.data() + t, tim_.data() + t, columns_ + t, stride_,
                      static_cast<std::ptrdiff_t>(nref_) * stride_, list.general.data() + from, count, c.m);
}

void PhasingRun::add_quartet(const QuartetTerm& q, const Columns& c) {
  const int t = c.t0;
  SV25(qre_.data() + t, qim_.data() + t, xc(q.n1) + t, xs(q.n1) + t, xc(q.n2) + t, xs(q.n2) + t, xc(q.n3) + t,
       xs(q.n3) + t, q.s1, q.s2, q.s3, q.c, q.s, c.m);
}

void PhasingRun::group_end(const RelationGroup& g, const RelationList& list, Stage stage, const Columns& c) {
  if (c.polls && ++groups_since_poll_ == POLL_GROUPS) {
    groups_since_poll_ = 0;
    SXCC_S97(st_);
  }
  const int n = g.n;
  const float alpha_est = g.alpha_est;
  const int r = entry(n);
  // The initial cycles use no quartets.
  if (stage != Stage::initial && centro_ && g.quartets_end > g.quartets_begin) {
    const CentricQuartet* const quartets = list.centric_quartets.data() + g.quartets_begin;
    const int count = static_cast<int>(g.quartets_end - g.quartets_begin);
    if (c.signs && c.signs->ready())
      add_signed_centric_quartets(qre_.data() + c.t0, c.signs->rows(), quartets, count, c.m);
    else
      add_centric_quartets(qre_.data() + c.t0, columns_ + c.t0, stride_, quartets, count, c.m);
  } else if (stage != Stage::initial)
    for (std::size_t q = g.quartets_begin; q < g.quartets_end; ++q) add_quartet(list.quartets[q], c);
  const int t = c.t0, m = c.m;
  float* const tre = tre_.data() + t;
  float* const tim = tim_.data() + t;
  float* const qre = qre_.data() + t;
  float* const qim = qim_.data() + t;
  const float e = trial_e(n);
  if (!centro_ && restricted(r)) {
    const double p = 15.0 * restriction(r) * DEG;
    const float cp = static_cast<float>(std::cos(p)), sp = static_cast<float>(std::sin(p));
    if (stage == Stage::refinement)
      SV26(tre, tim, qre, qim, cp, sp, m);
    else
      SV29(tre, tim, cp, sp, m);
  }
  const float w = 1.0f / (alpha_est + 5.0f);
  const float kappa = static_cast<float>(kappa0_) * e;
  if (c.ns > 0) {
    if (centro_)
      SV27(qre, tre, dot_.data() + t, mag_.data() + t, dsum_.data() + t, sa_.data() + t, nsum_.data() + t, kappa,
           alpha_est, w, c.ns);
    else
      SV28(qre, qim, tre, tim, dot_.data() + t, mag_.data() + t, dsum_.data() + t, sa_.data() + t, nsum_.data() + t,
           kappa, alpha_est, w, c.ns);
  }
  if (r > ne_end_) {
    SV2H(tre, tim, qre, qim, m);
    return;
  }
  const float rho = alpha_est / kappa;
  const float rho2 = rho * rho;
  float* x = xc(n) + t;
  float* y = xs(n) + t;
  float* const rnd = rnd_.data() + t;
  switch (stage) {
  case Stage::initial: {
    if (st_.reflection(r).index() < 0) {
      // A held phase keeps its value; its sums must not reach the next owner.
      SV2H(tre, tim, qre, qim, m);
      break;
    }
    const float b = kappa * 0.2f;
    if (centro_)
      SV2I(tre, x, y, b, e, m);
    else
      SV2J(tre, tim, x, y, b, e, m);
    break;
  }
  case Stage::annealing: {
    const float b = kappa * c.beta;
    if (centro_) {
      SV2E(qre, tre, rnd, x, y, b, e, m);
      if (c.signs) c.signs->set(x, n, n + nref_, m);
    } else if (restricted(r))
      SV2G(qre, qim, tre, tim, rnd, x, y, b, e, m);
    else
      SV2B(qre, qim, tre, tim, rnd, x, y, b, e, rho2, m);
    break;
  }
  case Stage::refinement: {
    if (centro_) {
      SV2D(qre, tre, x, y, e, m);
      if (c.signs) c.signs->set(x, n, n + nref_, m);
    } else {
      if (!restricted(r)) SV2F(qre, qim, tre, tim, rho2, m);
      SV2C(qre, qim, tre, tim, x, y, e, m);
    }
    break;
  }
  }
}

void PhasingRun::run_columns(const CycleStep& step, const Columns& c) {
  const RelationList& list = step.stage == Stage::refinement ? *file_relations_ : *list_relations_;
  const double initial_end = P_ + (annealing_end_ - P_) * step.cycle / 3.0;
  std::size_t p = 0;
  for (const RelationGroup& g : list.groups) {
    add_pairs(list, p, g.pairs_end, g.unit_pairs, c);
    p = std::max(p, g.pairs_end);
    group_end(g, list, step.stage, c);
    const int r = entry(g.n);
    if (step.stage == Stage::initial) {
      if (r > initial_end) return;
    } else if (r >= ne_end_ && !step.last) {
      return;
    }
  }
  add_pairs(list, p, list.pair_count(), false, c);
}

void PhasingRun::run_chunk(int t0, int m, bool polls) {
  // A chunk works on its own columns only, so the figures do not depend on the chunks. Only the
  // polling thread looks for a stop request, between its relations.
  if (level_.start) start_trials(t0, m);
  Columns c{t0, m, 0, polls, beta_};
  // The signed kernels go in vectors only where the processor has 64-byte ones; elsewhere they would go trial
  // by trial, slower than the kernels on the rows' words.
  struct SignsInUse {
    ChunkSigns* signs;
    ~SignsInUse() {
      if (signs) signs->end();
    }
  } in_use{nullptr};
  if (centro_ && !level_.initial && read_rows_ && trial_kernels_wide()) {
    in_use.signs = c.signs = &chunk_signs();
    c.signs->begin(columns_, stride_, row_bound_, *read_rows_, t0, m);
  }
  const std::size_t t = static_cast<std::size_t>(t0);
  const std::size_t n = static_cast<std::size_t>(m);
  for (std::size_t i = 0; i < level_.steps.size(); ++i) {
    const CycleStep& step = level_.steps[i];
    c.ns = std::clamp(step.ns - t0, 0, m);
    c.beta = step.beta;
    run_columns(step, c);
    SV2H(tre_.data() + t, tim_.data() + t, qre_.data() + t, qim_.data() + t, m);
    if (!step.statistics) continue;
    const float r = static_cast<float>(step.stage == Stage::refinement ? sum_ref_ : st_.relations.alpha_sum);
    SV2A(dot_.data() + t, mag_.data() + t, dsum_.data() + t, sa_.data() + t, nsum_.data() + t, r, c.ns);
    const std::size_t ns = static_cast<std::size_t>(c.ns);
    CycleFigures& f = figures_[i];
    std::copy_n(dsum_.begin() + t, ns, f.ralpha.begin() + t);
    std::copy_n(dot_.begin() + t, ns, f.nqual.begin() + t);
    std::copy_n(sa_.begin() + t, ns, f.mabs.begin() + t);
    for (auto* a : {&dot_, &sa_, &nsum_, &dsum_}) std::fill_n(a->begin() + t, n, 0.0f);
    std::fill_n(mag_.begin() + t, n, 0.0001f);
  }
  if (level_.filter_sums) filter_sums(c);
}

bool PhasingRun::end_level() {
  for (std::size_t i = 0; i < level_.steps.size(); ++i)
    if (level_.steps[i].statistics) print_statistics(level_.steps[i], figures_[i]);
  if (!level_.initial) return false;
  // The filter may drop trials and restart the others with four weighted cycles.
  if (nf_ >= 1 && !filter()) {
    initial_level();
    return true;
  }
  if (nf_ >= 1) ns_ = compute_ns(5);
  final_level();
  return true;
}

void PhasingRun::list_line(const std::string& line) {
  if (hold_lines_)
    held_lines_.push_back(line);
  else
    st_.list(line);
}

void PhasingRun::print_statistics(const CycleStep& step, const CycleFigures& figures) {
  std::string line;
  list_line("");
  fortio::Record rec(line);
  if (step.stage == Stage::initial)
    rec << lit(" Initial weighted tangent cycle:") << I(4) << step.shown;
  else if (step.stage == Stage::annealing)
    rec << lit(" Phase annealing cycle:") << I(6) << step.shown - 4 << lit("   Beta =") << F(9, 5) << step.beta;
  else
    rec << lit(" Phase refinement cycle:") << I(4) << step.shown;
  list_line(line);
  // Trials dropped by the filter after the statistics count was set have no figures.
  const int ns = std::min(step.ns, m_);
  auto row = [&](const char* label, const std::array<float, MAX_PAR>& v) {
    for (int i = 0; i < ns; i += 20) {
      line.clear();
      fortio::Record r(line);
      r << lit(label) << F(6, 3);
      for (int j = i; j < std::min(ns, i + 20); ++j)
        r << std::min(static_cast<double>(v[static_cast<std::size_t>(j)]), 9.999);
      list_line(line);
    }
  };
  row(" Ralpha", figures.ralpha);
  if (step.stage != Stage::initial) row(" Nqual ", figures.nqual);
  row(" Mabs  ", figures.mabs);
}

void PhasingRun::filter_sums(const Columns& c) {
  const int t0 = c.t0;
  float* const q = filter_q_.data();
  float* const g = filter_g_.data();
  std::fill_n(q + t0, c.m, 0.0f);
  std::fill_n(g + t0, c.m, 0.0f);
  for (int w = aq_start_; w < aq_end_; w += OwnedQuartetRecord::WORDS) {
    const OwnedQuartetRecord rec = owned_quartet(w);
    const float o = rec.owner(), q1 = rec.partner(0), q2 = rec.partner(1), q3 = rec.partner(2);
    const int no = itrunc(o), n1 = itrunc(std::fabs(q1)), n2 = itrunc(std::fabs(q2)), n3 = itrunc(std::fabs(q3));
    if (n1 < no || n2 < no || n3 < no) continue;
    const float u = static_cast<float>(frac(std::fabs(q1)));
    const float code = o - static_cast<float>(no);
    if (centro_) {
      SV2K(q + t0, (code > 0.25f ? xs(no) : xc(no)) + t0, xc(n1) + t0, xc(n2) + t0, xc(n3) + t0, u, c.m);
    } else {
      const int k = itrunc(12.0f * code) % 12;
      SV2L(q + t0, xc(n1) + t0, xs(n1) + t0, xc(n2) + t0, xs(n2) + t0, xc(n3) + t0, xs(n3) + t0, xc(no) + t0,
           xs(no) + t0, q1 < 0 ? -1.0f : 1.0f, q2 < 0 ? -1.0f : 1.0f, q3 < 0 ? -1.0f : 1.0f,
           u * cos30_[static_cast<std::size_t>(k)], u * sin30_[static_cast<std::size_t>(k)], c.m);
    }
  }
  const RelationList& list = *list_relations_;
  std::size_t p = 0;
  for (const RelationGroup& group : list.groups) {
    add_pairs(list, p, group.pairs_end, group.unit_pairs, c);
    p = std::max(p, group.pairs_end);
    const float e = trial_e(group.n);
    if (centro_)
      add_centric_magnitudes(g + t0, tre_.data() + t0, e, c.m);
    else
      add_magnitudes(g + t0, tre_.data() + t0, tim_.data() + t0, e, c.m);
    SV2H(tre_.data() + t0, tim_.data() + t0, qre_.data() + t0, qim_.data() + t0, c.m);
  }
  add_pairs(list, p, list.pair_count(), false, c);
}

bool PhasingRun::filter() {
  // Step 8: returns true when the annealing begins, false when the weighted cycles restart. The
  // quartet and triplet sums of each trial came with its cycles.
  if (m_ == 1 || m_ <= npar_ / 4) {
    m_ = npar_;
    return true;
  }
  const TrialWords& q = filter_q_;
  const TrialWords& g = filter_g_;
  float qmax = q[0];
  for (int t = 1; t < m_; ++t) qmax = std::max(qmax, q[static_cast<std::size_t>(t)]);
  std::array<float, MAX_PAR> rating{};
  for (int t = 0; t < m_; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    rating[i] = g[i] * g[i] * (q[i] - qmax - 1.0f);
  }
  const int nf = itrunc(st_.tref.init_nf);
  for (int k = 0; k < nf && m_ > 0; ++k) {
    int worst = 0;
    for (int t = 1; t < m_; ++t)
      if (rating[static_cast<std::size_t>(t)] <= rating[static_cast<std::size_t>(worst)]) worst = t;
    const int last = m_ - 1;
    if (worst != last) {
      for (int n = 1; n <= n_pa_; ++n) {
        std::swap(xc(n)[worst], xc(n)[last]);
        std::swap(xs(n)[worst], xs(n)[last]);
      }
      std::swap(code_[static_cast<std::size_t>(worst)], code_[static_cast<std::size_t>(last)]);
      std::swap(rnd_[static_cast<std::size_t>(worst)], rnd_[static_cast<std::size_t>(last)]);
      std::swap(rating[static_cast<std::size_t>(worst)], rating[static_cast<std::size_t>(last)]);
    }
    --m_;
  }
  SXZA_S97(qre_.data(), npar_);
  SXZA_S97(qim_.data(), npar_);
  draw_codes();
  return false;
}

std::string PhasingRun::trial_line(int t, char flag, int max_signs) {
  const std::size_t i = static_cast<std::size_t>(t);
  std::string line;
  fortio::Record rec(line);
  rec << F(9, 0) << static_cast<double>(code_[i]) << F(6, 3) << static_cast<double>(ralpha_[i]) << F(7, 3)
      << static_cast<double>(nqual_[i]) << static_cast<double>(s1_[i]) << static_cast<double>(mabs_[i])
      << static_cast<double>(cfom_[i]);
  line += flag;
  const int signs = std::min({n_sem_, 65, max_signs});
  for (int j = 0; j < signs; ++j) {
    if (j % 5 == 0) line += ' ';
    const int n = itrunc(sem(j).number());
    line += xc(n)[t] >= 0 ? '+' : '-';
  }
  return line;
}

void PhasingRun::evaluate() {
  const double wn = st_.patt.wn();
  pass_best_ = 0;
  for (int t = 0; t < m_; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    mabs_[i] = static_cast<float>(sa_[i] / std::max(sum_all_, 1e-30));
    ralpha_[i] = nsum_[i] > 0 ? dsum_[i] / nsum_[i] : 0.0f;
    double s1 = 0;
    for (int j = 0; j < n_sem_; ++j) s1 += sem(j).sigma1() * xc(itrunc(sem(j).number()))[t];
    s1_[i] = static_cast<float>(s1);
    double cfom = ralpha_[i];
    if (s1 < sigma1_expected_) cfom += w1_ * (s1 - sigma1_expected_) * (s1 - sigma1_expected_);
    const double nq = std::fabs(mag_[i]) >= 0.001f ? dot_[i] / mag_[i] : 0.0;
    nqual_[i] = static_cast<float>(nq);
    if (nq > wn) cfom += (nq - wn) * (nq - wn);
    cfom = std::min(cfom, 9.999);
    cfom_[i] = static_cast<float>(cfom);
    const int bin = itrunc(std::min(50.0 * cfom_[i] + 1.0, 31.5));
    ++tally_.histogram[static_cast<std::size_t>(bin - 1)];
    if (cfom_[i] <= cfom_[static_cast<std::size_t>(pass_best_)]) pass_best_ = t;
  }
  for (int t = 0; t < m_; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    PhaseSetSeen& seen = tally_.sets_seen[trial_line(t, ' ', 65).substr(9)];
    if (seen.times++ == 0) {
      seen.code = code_[i];
      seen.cfom = cfom_[i];
      seen.order = tally_.sets_seen.size();
    }
  }
}

void PhasingRun::list_repeated_sets() {
  std::vector<std::pair<std::string, PhaseSetSeen>> repeated;
  for (const auto& [key, seen] : tally_.sets_seen)
    if (seen.times >= 2) repeated.emplace_back(key, seen);
  if (repeated.empty()) return;
  std::stable_sort(repeated.begin(), repeated.end(), [](const auto& a, const auto& b) {
    return a.second.cfom != b.second.cfom ? a.second.cfom < b.second.cfom : a.second.order < b.second.order;
  });
  st_.list("");
  st_.list("");
  st_.list(" Phase sets reached by more than one trial, lowest CFOM first");
  st_.list("");
  st_.list(" Times      Code Ralpha Nqual Sigma-1 M(abs) CFOM");
  st_.list("");
  for (std::size_t n = 0; n < repeated.size() && n < 10; ++n) {
    const auto& [key, seen] = repeated[n];
    std::string line;
    fortio::Record(line) << I(6) << seen.times << F(10, 0) << static_cast<double>(seen.code);
    // The figures as the trial table printed them, without the seminvariant signs.
    line += key.substr(0, std::min<std::size_t>(key.size(), 34));
    st_.list(line);
  }
}

void PhasingRun::pass_output() {
  const std::size_t pb = static_cast<std::size_t>(pass_best_);
  const bool improves = cfom_[pb] < tally_.c_best;
  if (tally_.n_done < 0.7 || more_ >= 1.5) {
    st_.list("");
    st_.list("   Try    Ralpha Nqual Sigma-1 M(abs) CFOM   Seminvariants");
    st_.list("");
  }
  for (int t = 0; t < m_; ++t) {
    const bool best = t == pass_best_;
    if (more_ > 1.5 || best || cfom_[static_cast<std::size_t>(t)] <= tally_.c_print)
      st_.list(trial_line(t, best && improves ? '*' : ' ', 65));
  }
  st_.list("");
  st_.window(trial_line(pass_best_, improves ? '*' : ' ', 25));
  std::string freq = " Freq:";
  for (int c : tally_.histogram) {
    std::string s(1, ' ');
    s += std::to_string(c);
    if (freq.size() + s.size() > 69) break;
    freq += s;
  }
  freq += " / " + std::to_string(np_ <= 0 ? 1 : itrunc(tally_.n_done + m_));
  st_.window(freq);
  SXFL(st_);
  if (improves) {
    const float noncentro = st_.cellsym.noncentrosymmetric;
    for (int n = 1; n <= nref_; ++n) {
      const float a = xc(n)[pass_best_], b = noncentro * xs(n)[pass_best_];
      float phi;
      if (std::fabs(a) + std::fabs(b) <= 0.01f) {
        phi = -8.999999e9f;
      } else {
        phi = static_cast<float>(std::atan2(b, a) / DEG);
        if (phi < 0) phi += 360.0f;
      }
      st_.reflection(entry(n)).phase() = phi;
    }
    tally_.c_best = cfom_[pb];
    tally_.c_print = tally_.c_best + 0.05;
    tally_.best_code = code_[pb];
  }
  tally_.n_done += m_;
}

void PhasingRun::summary() {
  std::string line;
  list_repeated_sets();
  st_.list("");
  st_.list("");
  st_.list(" CFOM Range   Frequency");
  st_.list("");
  for (int i = 0; i < 31; ++i) {
    line.clear();
    fortio::Record(line) << F(6, 3) << 0.02 * i << lit(" -") << F(6, 3) << (i == 30 ? 9.999 : 0.02 * (i + 1)) << I(7)
                         << tally_.histogram[static_cast<std::size_t>(i)];
    st_.list(line);
  }
  tally_.n_done = std::max(tally_.n_done, 1.1);
  line.clear();
  fortio::Record(line) << F(10, 0) << tally_.n_done << lit(" Phase sets refined - best is code") << F(10, 0)
                       << tally_.best_code << lit("  with CFOM =") << F(8, 4) << tally_.c_best;
  st_.list("");
  st_.list(line);
  st_.list("");
  st_.window("");
  st_.window(line);
  st_.window("");
  SXFL(st_);
}

std::vector<float> PhasingRun::trial_phases(float code, float& cfom) const {
  // One trial of that code, on its own: a trial depends on its code alone, so it ends as it did
  // among the others.
  PhasingRun one(*this);
  one.npar_ = 1;
  one.np_ = -static_cast<double>(code);
  one.stride_ = 1;
  one.columns_ = aligned_columns(one.own_columns_, 2 * nref_ + 1, 1);
  one.threads_ = 1;
  one.hold_lines_ = true;
  one.tally_ = Tally{};
  one.tally_.n_done = 1.0;
  one.run_pass();
  one.evaluate();
  cfom = one.cfom_[0];
  const float noncentro = st_.cellsym.noncentrosymmetric;
  std::vector<float> phi(static_cast<std::size_t>(nref_) + 1, -8.999999e9f);
  for (int n = 1; n <= nref_; ++n) {
    const float a = one.xc(n)[0], b = noncentro * one.xs(n)[0];
    if (std::fabs(a) + std::fabs(b) > 0.01f) {
      float p = static_cast<float>(std::atan2(b, a) / DEG);
      if (p < 0) p += 360.0f;
      phi[static_cast<std::size_t>(n)] = p;
    }
  }
  return phi;
}

std::vector<PhaseSetCandidate> PhasingRun::candidates() const {
  std::vector<PhaseSetCandidate> out;
  if (np_ < 0 || tally_.sets_seen.size() < 2) return out;
  std::vector<const std::pair<const std::string, PhaseSetSeen>*> sets;
  for (const auto& entry : tally_.sets_seen) sets.push_back(&entry);
  std::stable_sort(sets.begin(), sets.end(), [](const auto* a, const auto* b) {
    return a->second.cfom != b->second.cfom ? a->second.cfom < b->second.cfom : a->second.order < b->second.order;
  });
  for (std::size_t i = 0; i < sets.size() && out.size() < EXPANDED_BY_CFOM; ++i)
    out.push_back({sets[i]->second.code, sets[i]->second.times, sets[i]->second.cfom, i == 0, false, {}, nullptr});
  // The set reached most often, when enough trials reach it that it is no accident.
  const auto* most = *std::max_element(sets.begin(), sets.end(), [](const auto* a, const auto* b) {
    return a->second.times != b->second.times ? a->second.times < b->second.times : a->second.cfom > b->second.cfom;
  });
  const int enough = std::max(FREQUENT_TRIALS, itrunc(std::ceil(FREQUENT_SHARE * tally_.n_done)));
  if (most->second.times >= enough) {
    auto it =
        std::find_if(out.begin(), out.end(), [&](const PhaseSetCandidate& c) { return c.code == most->second.code; });
    if (it == out.end())
      out.push_back({most->second.code, most->second.times, most->second.cfom, false, true, {}, nullptr});
    else
      it->most_frequent = true;
  }
  // The set of the lowest CFOM is the one whose phases the trials left: its best trial's code.
  out.front().code = static_cast<float>(tally_.best_code);
  return out;
}

void PhasingRun::prepare_choice(std::vector<PhaseSetCandidate> sets) {
  const int k = static_cast<int>(sets.size());
  // The phases of the other sets: each trial again from its code (cheap beside the run).
  pool().run(
      k - 1, std::min(k - 1, threads_),
      [&](int i) {
        PhaseSetCandidate& set = sets[static_cast<std::size_t>(i + 1)];
        set.phases = trial_phases(set.code, set.cfom);
      },
      [this] { SXCC_S97(st_); });
  st_.phase_sets = std::move(sets);
  st_.phase_sets_fixed_end = fixed_end_;
  st_.phase_sets_last = ne_end_;
  st_.phase_sets_trials = tally_.n_done;
  const auto first = static_cast<std::size_t>(fixed_end_ + 4), end = static_cast<std::size_t>(ne_end_ + 4);
  st_.phase_sets_list.assign(st_.data.ptr(static_cast<int>(first)), st_.data.ptr(static_cast<int>(end)));
  st_.phase_sets_texp_na = st_.esel.texp_na;
  st_.phase_sets_pointer4 = st_.ctl.list_pointer(4);
}

bool PhasingRun::passes_independent() const {
  // A pass starts from the phases in the list only where they are fixed or all given; the best
  // trial of a pass writes its phases there.
  return !texp_zero_ && fixed_end_ < P_ + 8 && np_ > 0;
}

long PhasingRun::codes_per_pass() const {
  if (np_ < 0) return 0;
  long codes = npar_;
  if (!texp_zero_ && nf_ >= 1)
    for (int m = npar_; !(m == 1 || m <= npar_ / 4);) {
      for (int k = 0; k < nf_ && m > 0; ++k) --m;
      codes += m;
    }
  return codes;
}

float* PhasingRun::aligned_columns(std::vector<float>& storage, int rows, int stride) {
  constexpr std::size_t line = 64 / sizeof(float);
  const std::size_t words = static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride) + line;
  if (storage.size() < words) storage.assign(words, 0.0f);
  void* p = storage.data();
  std::size_t space = storage.size() * sizeof(float);
  return static_cast<float*>(std::align(64, sizeof(float), p, space));
}

std::unique_ptr<PhasingRun> PhasingRun::pass_copy(int ahead, int slot) {
  // A pass needs nothing of the run's tally but the trials done (the sets seen grow with the run, and
  // copying them for every pass is work on the one thread that starts the passes); pass_done lends it
  // the run's tally.
  Tally tally;
  tally.n_done = tally_.n_done;
  std::swap(tally, tally_);
  auto pass = std::make_unique<PhasingRun>(*this);
  std::swap(tally, tally_);
  pass->stride_ = pass_stride();
  pass->columns_ = slot_columns_.value->ptr(1) + slot * slot_words();
  for (long i = 0, n = ahead * codes_per_pass(); i < n; ++i) pass->next_code();
  pass->tally_.n_done = tally_.n_done + ahead * static_cast<double>(npar_);
  pass->hold_lines_ = true;
  pass->held_lines_.clear();
  return pass;
}

void PhasingRun::begin_pass() {
  for (auto* a : {&tre_, &tim_, &qre_, &qim_, &dot_, &sa_, &nsum_, &dsum_}) SXZA_S97(a->data(), npar_);
  std::fill(mag_.begin(), mag_.end(), 0.0001f);
  m_ = npar_;
  beta_ = beta0_;
  draw_codes();
  const int first = texp_zero_ ? 5 : 1;
  ns_ = compute_ns(first);
  if (first == 1)
    initial_level();
  else
    final_level();
  level_.start = true;
  running_ = true;
}

void PhasingRun::initial_level() {
  level_.steps.clear();
  for (int cycle = 1; cycle <= 4; ++cycle)
    level_.steps.push_back({cycle, Stage::initial, false, cycle, ns_, beta_, ns_ > 0});
  level_.initial = true;
  level_.start = true;
  level_.filter_sums = nf_ >= 1 && !(m_ == 1 || m_ <= npar_ / 4);
  figures_.assign(level_.steps.size(), CycleFigures{});
}

void PhasingRun::final_level() {
  level_.steps.clear();
  int cycle = 5;
  for (; cycle <= steps_ + 4; ++cycle) {
    if (cycle > 5) beta_ /= cool_;
    level_.steps.push_back({cycle, Stage::annealing, false, cycle, ns_, beta_, ns_ > 0});
  }
  for (int refinement = 1;; ++refinement, ++cycle) {
    const bool last = refinement >= ntan_;
    if (last) ns_ = m_;
    if (ntan_ > 0) level_.steps.push_back({cycle, Stage::refinement, last, refinement, ns_, beta_, !last && ns_ > 0});
    if (last) break;
  }
  level_.initial = false;
  level_.start = false;
  level_.filter_sums = false;
  figures_.assign(level_.steps.size(), CycleFigures{});
}

void PhasingRun::find_read_rows() {
  std::vector<std::uint8_t> read(static_cast<std::size_t>(row_bound_), 0);
  bool in_bounds = true;
  const auto mark = [&](std::int32_t row) {
    if (row >= 0 && row < row_bound_)
      read[static_cast<std::size_t>(row)] = 1;
    else
      in_bounds = false;
  };
  for (const auto* list : {list_relations_.get(), file_relations_.get()}) {
    if (!list) continue;
    for (const CentricPair& p : list->centric) {
      mark(p.x);
      mark(p.y);
    }
    for (const CentricQuartet& q : list->centric_quartets) {
      mark(q.x);
      mark(q.y);
      mark(q.z);
    }
  }
  auto rows = std::make_shared<std::vector<std::int32_t>>();
  for (int row = 0; row < row_bound_; ++row)
    if (read[static_cast<std::size_t>(row)] != 0) rows->push_back(row);
  if (in_bounds && !rows->empty()) read_rows_ = std::move(rows);
}

void PhasingRun::run_pass() {
  begin_pass();
  do run_chunk(0, m_, std::this_thread::get_id() == poller_);
  while (end_level());
}

void PhasingRun::run_passes(const std::vector<std::unique_ptr<PhasingRun>>& passes) {
  for (const auto& pass : passes) pass->begin_pass();
  struct Chunk {
    PhasingRun* pass;
    int t0, m;
  };
  std::vector<Chunk> chunks;
  std::vector<PhasingRun*> running;
  for (;;) {
    running.clear();
    int trials = 0;
    for (const auto& pass : passes)
      if (pass->running_) {
        running.push_back(pass.get());
        trials += pass->m_;
      }
    if (running.empty()) break;
    // Chunks of one size, whole cache lines of trials, as large as still gives every thread one: each
    // chunk walks all the relations again, and the kernels run best on long rows.
    const int per_thread = (trials + threads_ - 1) / threads_;
    const int size = std::min(MAX_PAR, (per_thread + COLUMN_BLOCK - 1) / COLUMN_BLOCK * COLUMN_BLOCK);
    chunks.clear();
    for (PhasingRun* pass : running)
      for (int t0 = 0; t0 < pass->m_; t0 += size) chunks.push_back({pass, t0, std::min(size, pass->m_ - t0)});
    pool().run(
        static_cast<int>(chunks.size()), threads_,
        [&](int k) {
          const Chunk& c = chunks[static_cast<std::size_t>(k)];
          c.pass->run_chunk(c.t0, c.m, std::this_thread::get_id() == poller_);
        },
        [this] {
          if (std::this_thread::get_id() == poller_) SXCC_S97(st_);
        });
    pool().run(static_cast<int>(running.size()), threads_, [&](int k) {
      PhasingRun& pass = *running[static_cast<std::size_t>(k)];
      pass.running_ = pass.end_level();
    });
  }
}

bool PhasingRun::pass_done() {
  evaluate();
  pass_output();
  SXCC_S97(st_);
  const double now = SXTI_S97(st_);
  if (SXFN_S97(st_) != 0) st_.ctl.time_limit = -1.0;
  return now <= st_.ctl.time_limit && np_ > tally_.n_done;
}

void PhasingRun::run() {
  np_ = st_.tref.np;
  if (std::fabs(np_) < 0.5) return;
  P_ = st_.ctl.list_pointer(6);
  annealing_end_ = st_.ctl.annealing_set_end();
  ne_end_ = st_.ctl.ne_set_end();
  fixed_end_ = st_.ctl.list_pointer(4);
  triplet_end_ = itrunc(st_.relations.triplet_end);
  centro_ = st_.cellsym.noncentrosymmetric < 0.5f;
  kappa0_ = st_.cellsym.kappa0;
  more_ = st_.fmap.more_level;
  beta0_ = st_.relations.beta0;
  wr_ = 10.0 * frac(std::fabs(st_.tref.init_nn)) - 1.0;
  nn_ = itrunc(std::fabs(st_.tref.init_nn));
  tplus_ = 2.0 * st_.tref.init_splus - 1.0;
  tminus_ = 2.0 * frac(st_.tref.init_nf) - 1.0;
  n_pa_ = (annealing_end_ - P_ - 4) / 4;
  nref_ = (ne_end_ - P_ - 4) / 4;
  for (int k = 0; k < 12; ++k) {
    cos30_[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(30.0 * k * DEG));
    sin30_[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(30.0 * k * DEG));
  }
  quartet_k_ = 250.0 * kappa0_;
  const int lp1 = st_.ctl.list_pointer(1);
  if (lp1 == 75)
    quartet_k_ *= 2.0;
  else if (lp1 == 87 || lp1 == 99)
    quartet_k_ *= 1.0 + 0.5 * st_.cellsym.noncentrosymmetric;

  seminvariants();
  if (n_sem_ > 0) {
    sigma1_sums();
    seminvariant_table();
  }
  if (nn_ >= 1) hold_by_init(nn_ + held_);
  if (more_ >= 0.5) list_held_phases();
  if (more_ >= 2.5) list_quartets();
  annealing_quartets();

  if (!choose_parallel_count()) SXER_S97(st_, "NOT ENOUGH MEMORY FOR PARALLEL PHASE REFINEMENT - REDUCE NE");

  seed_ = frac(std::sqrt(std::fabs(np_ + 0.5) * 0.4321)) * 2097152.0;
  ntan_ = itrunc(std::fabs(st_.tref.ntan));
  steps_ = itrunc(std::fabs(st_.tref.phan_steps));
  cool_ = std::fabs(st_.tref.phan_cool);
  nf_ = itrunc(st_.tref.init_nf);
  texp_zero_ = std::fabs(st_.esel.texp_na) < 0.5f;
  columns_ = st_.work.ptr(B_);
  stride_ = npar_;
  poller_ = std::this_thread::get_id();
  threads_ = solver_threads(st_);
  // The relation files are read through to their ends, which leaves the vector buffers as the last
  // refinement leaves them.
  // The two lists come from different places (the work area, the relation files) into lists of their
  // own: they are read side by side.
  const int lists = ntan_ > 0 ? 2 : 1;
  pool().run(lists, std::min(threads_, lists), [this](int k) {
    if (k == 0)
      list_relations_ = decode_relations(false);
    else
      file_relations_ = decode_relations(true);
  });
  {
    int last = nref_;
    for (const auto* list : {list_relations_.get(), file_relations_.get()})
      if (list)
        for (const RelationGroup& g : list->groups) last = std::max(last, g.n);
    auto e = std::make_shared<std::vector<float>>(static_cast<std::size_t>(last) + 1, 0.0f);
    for (int n = 1; n <= last; ++n) (*e)[static_cast<std::size_t>(n)] = e_of(n);
    trial_e_ = std::move(e);
    row_bound_ = 2 * last + 1;
    if (centro_) find_read_rows();
  }
  // Passes are run several at once, unless each starts from what the one before left; they are listed
  // in their order and the run ends where one pass after the other would have ended. Twice as many
  // passes as threads at once: more would only put off a stop request and the time limit.
  const int most = passes_independent() ? PASSES_PER_THREAD * threads_ : 1;
  std::vector<std::unique_ptr<PhasingRun>> passes;
  for (bool more = true; more;) {
    int left = 1;
    while (tally_.n_done + left * static_cast<double>(npar_) < np_) ++left;
    const int batch = std::min(left, most);
    if (!slot_columns_.value || slot_columns_.value->size() < batch * slot_words())
      slot_columns_.value = std::make_unique<WordArea>(batch * slot_words(), WordArea::Use::whole);
    passes.clear();
    for (int k = 0; k < batch; ++k) passes.push_back(pass_copy(k, k));
    run_passes(passes);
    for (int k = 0; k < batch && more; ++k) {
      PhasingRun& pass = *passes[static_cast<std::size_t>(k)];
      std::swap(tally_, pass.tally_);
      for (const std::string& line : pass.held_lines_) st_.list(line);
      pass.hold_lines_ = false;
      more = pass.pass_done();
      std::swap(tally_, pass.tally_);
      seed_ = pass.seed_;
      if (!more || k == batch - 1)
        // The work area as one pass after the other leaves it.
        for (int n = 1; n <= 2 * nref_; ++n)
          std::copy_n(pass.columns_ + static_cast<std::ptrdiff_t>(n) * pass.stride_, npar_,
                      columns_ + static_cast<std::ptrdiff_t>(n) * stride_);
    }
  }
  st_.scratch(st_.ctl.scratch_unit_a()).rewind();
  st_.scratch(st_.ctl.scratch_unit_c()).rewind();
  summary();
  std::vector<PhaseSetCandidate> sets = candidates();
  // A run stopped by the user goes on with its best set at once.
  if (sets.size() < 2 || st_.ctl.time_limit < 0) {
    hand_over_phases(st_, fixed_end_, ne_end_, true);
    return;
  }
  prepare_choice(std::move(sets));
  hand_over_phases(st_, fixed_end_, ne_end_, false);
}

}  // namespace

}  // namespace orvex::solve

namespace orvex {

void SX2E(SolverState& st) {
  solve::PhasingRun run(st);
  run.run();
}

namespace {

using solve::ExpansionOutcome;

// Expands the sets `which` side by side, each in a copy of the run as the trials left it, the threads
// shared out among them; their outcomes go into `outcome`.
void expand_phase_sets(SolverState& st, std::vector<PhaseSetCandidate>& sets, const std::vector<int>& which,
                       std::vector<ExpansionOutcome>& outcome) {
  const int n = static_cast<int>(which.size());
  if (n == 0) return;
  const int threads = solve::solver_threads(st);
  const int side_by_side = std::min(n, threads);
  solve::WorkerPool pool;
  // The copies side by side too. Nothing polls meanwhile, which would write to the run being copied.
  pool.run(n, side_by_side, [&](int e) {
    PhaseSetCandidate& set = sets[static_cast<std::size_t>(which[static_cast<std::size_t>(e)])];
    set.run = st.trial_copy(1);
    // The copy starts where the trials left the run, before the first set's phases were handed over.
    SolverState& c = *set.run;
    std::copy(st.phase_sets_list.begin(), st.phase_sets_list.end(), c.data.ptr(st.phase_sets_fixed_end + 4));
    c.esel.texp_na = st.phase_sets_texp_na;
    c.ctl.list_pointer(4) = st.phase_sets_pointer4;
    const int P = st.ctl.list_pointer(6);
    for (std::size_t r = 1; r < set.phases.size(); ++r) set.run->D(P + 4 * static_cast<int>(r) + 6) = set.phases[r];
  });
  const std::thread::id poller = std::this_thread::get_id();
  for (const int i : which)
    // The expansion this thread runs itself lets the window system work as the run does; the others
    // leave it alone.
    sets[static_cast<std::size_t>(i)].run->host.yield = [yield = st.host.yield, poller] {
      if (yield && std::this_thread::get_id() == poller) yield();
    };
  // Each expansion splits its own work over its share of the threads, which grows as the others end.
  const auto share_of = [threads, side_by_side](int left) {
    const int running = std::clamp(left, 1, side_by_side);
    return static_cast<unsigned>((threads + running - 1) / running);
  };
  std::atomic<unsigned> share{share_of(n)};
  std::atomic<int> left{n};
  for (const int i : which) sets[static_cast<std::size_t>(i)].run->host.thread_share = &share;
  pool.run(
      n, side_by_side,
      [&](int e) {
        const std::size_t i = static_cast<std::size_t>(which[static_cast<std::size_t>(e)]);
        SolverState& c = *sets[i].run;
        ExpansionOutcome& o = outcome[i];
        try {
          solve::hand_over_phases(c, st.phase_sets_fixed_end, st.phase_sets_last, true);
          do {
            SX2F(c);
            SX2G(c);
          } while (c.ctl.recycling() > 0);
          o.re = c.last_re;
          o.bonded = maps::bonded_peak_share(c);
        } catch (const std::exception&) {
          o.ended = true;
        }
        o.expanded = true;
        share = share_of(--left);
      },
      [&st] { SXCC_S97(st); });
  for (const int i : which) sets[static_cast<std::size_t>(i)].run->host.thread_share = nullptr;
}

// The set the run goes on with, of those expanded: the lowest RE, unless the set of lowest CFOM comes
// within RE_MARGIN of it (sets that all solve the structure differ by less); without a peak-list
// optimisation (FMAP below 7) the largest share of bonded peaks. -1 when every expansion failed.
int kept_phase_set(const std::vector<ExpansionOutcome>& outcome, bool& by_re) {
  by_re = std::all_of(outcome.begin(), outcome.end(),
                      [](const ExpansionOutcome& o) { return !o.expanded || o.ended || o.re >= 0; });
  int kept = -1;
  for (int i = 0; i < static_cast<int>(outcome.size()); ++i) {
    const ExpansionOutcome& o = outcome[static_cast<std::size_t>(i)];
    if (!o.expanded || o.ended) continue;
    if (kept < 0) {
      kept = i;
      continue;
    }
    const ExpansionOutcome& b = outcome[static_cast<std::size_t>(kept)];
    if (by_re ? o.re < b.re : o.bonded > b.bonded) kept = i;
  }
  const ExpansionOutcome& first = outcome[0];
  if (by_re && kept > 0 && first.expanded && !first.ended &&
      first.re <= outcome[static_cast<std::size_t>(kept)].re + solve::RE_MARGIN)
    kept = 0;
  return kept;
}

}  // namespace

void choose_phase_set(SolverState& st) {
  using fortio::F;
  using fortio::lit;
  if (st.phase_sets.size() < 2) {
    st.phase_sets.clear();
    return;
  }
  std::vector<PhaseSetCandidate> sets = std::move(st.phase_sets);
  st.phase_sets.clear();
  const int k = static_cast<int>(sets.size());
  std::vector<ExpansionOutcome> outcome(static_cast<std::size_t>(k));
  // First the set of lowest CFOM and the one most trials reach; the others only when neither gives a
  // convincing E-map.
  std::vector<int> first, rest;
  for (int i = 0; i < k; ++i) {
    const PhaseSetCandidate& set = sets[static_cast<std::size_t>(i)];
    (set.lowest_cfom || set.most_frequent ? first : rest).push_back(i);
  }
  expand_phase_sets(st, sets, first, outcome);
  bool by_re = false;
  int kept = kept_phase_set(outcome, by_re);
  const bool convincing = kept >= 0 && by_re && outcome[static_cast<std::size_t>(kept)].re <= solve::RE_CONVINCING;
  if (!convincing) {
    // The copies that no later set can make the kept one go now: the rule keeps the set of lowest
    // RE, or the set of lowest CFOM when it comes within RE_MARGIN of that.
    for (int i = 0; i < k; ++i) {
      PhaseSetCandidate& set = sets[static_cast<std::size_t>(i)];
      const ExpansionOutcome& o = outcome[static_cast<std::size_t>(i)];
      const bool may_stay = i == kept || (i == 0 && kept >= 0 && by_re && !o.ended &&
                                          o.re <= outcome[static_cast<std::size_t>(kept)].re + solve::RE_MARGIN);
      if (!may_stay) set.run.reset();
    }
    expand_phase_sets(st, sets, rest, outcome);
    kept = kept_phase_set(outcome, by_re);
  }
  solve::list_phase_sets(st, sets, outcome, kept, by_re, convincing && !rest.empty());
  if (kept < 0) {
    // Every expansion failed: the run goes on with the set of the lowest CFOM, whose expansion reports
    // what went wrong.
    st.list("");
    return;
  }
  std::string line;
  fortio::Record(line) << lit(" Phase set expanded: code") << F(10, 0)
                       << static_cast<double>(sets[static_cast<std::size_t>(kept)].code);
  if (by_re)
    fortio::Record(line) << lit("  with RE =") << F(6, 3)
                         << static_cast<double>(outcome[static_cast<std::size_t>(kept)].re);
  st.list("");
  st.list(line);
  st.window(line);
  SXFL(st);
  st.adopt(std::move(*sets[static_cast<std::size_t>(kept)].run));
  st.expansion_done = true;
}

}  // namespace orvex
