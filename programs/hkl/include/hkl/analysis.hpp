// hkl's analysis of a reflection file: its start (the cell and HKLF matrix of the instruction file, the
// tolerances), the reflections held in memory, the lattice-centring test and the agreement of the
// equivalents under each of the 16 Laue classes, with the lines of hkl.lst that report them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/centricity_evidence.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "orvex/symmetry/laue.hpp"
#include "xtalmath/unit_cell.hpp"

namespace hkl {

struct Tolerances {
  float weak = 3.0f;       // T1: a mean I/sigma below this is weak
  float absent = 2.0f;     // T2: a mean I/sigma below this is absent
  float relative = 0.15f;  // T3: a relative mean below this is absent
  float rmerge = 0.12f;    // T4: a Laue class agrees with R(merge) up to this
};

// The defaults, replaced in order by up to four numbers of the file "tolerances" when it reads.
Tolerances read_tolerances(const std::filesystem::path& file);

struct Instructions {
  bool has_cell = false;
  int cell_line = 0;                  // of the CELL card in force, counted from 1
  int unreadable_cell_line = 0;       // of the last CELL card whose numbers could not be read, counted from 1
  std::string unreadable_cell_field;  // its first field that is no number, as written ("" when none is)
  double wavelength = 0;
  xtalmath::UnitCell cell;
  // The HKLF card, through which every record is read (the index matrix, the scale, amplitudes squared), as
  // the structure solution reads it; `hklf_fault` names the file, line and card where it cannot serve.
  orvex::InstructionHklf hklf;
  std::string hklf_fault;
  // The cell contents of the SFAC (element names) and UNIT cards, element by element; empty where the cards
  // are not there, give scattering factors by their coefficients or do not pair up.
  std::vector<std::pair<std::string, double>> contents;
  bool transforms() const;
};

// The last CELL card that reads and the HKLF card; nullopt when the file cannot be opened.
// What the CELL card gives is taken as it stands: cell_fault() says whether it can serve.
std::optional<Instructions> read_instructions(const std::filesystem::path& file);

// Why the CELL card of `file` cannot serve the analysis (a cell no crystal has, a wavelength that is no
// positive number), naming the file and line; nullopt when it can.
std::optional<std::string> cell_fault(const Instructions& ins, std::string_view file);

// The reflections in memory, one column per quantity.
struct Reflections {
  std::vector<std::int32_t> h, k, l;
  std::vector<float> intensity, sigma, stol;  // sigma of 0 or less stored as 0.001; I as read
  std::size_t size() const { return h.size(); }
  orvex::ReflectionSpan span() const { return {h, k, l, intensity, sigma}; }
};

struct ReadOutcome {
  Reflections reflections;
  // What the reading says besides its count (orvex::HklReading::notes): the records left out (I or sigma
  // no finite number or beyond its columns, a field that does not read) and the blank lines passed over.
  std::vector<std::string> notes;
  // The first reflection whose sin(theta) exceeds 1 at the wavelength, and its line: the data are not taken.
  std::optional<std::array<int, 3>> impossible;
  long impossible_line = 0;
  // The index matrix does not fit the data: the words that say so, and nothing is analysed.
  std::string misfit;
};

// Reads (3I4,2F8.0) records up to the first 0 0 0 record or the end of the file, as every reader of the
// suite reads them (orvex::HklReading): every record of a file of any size, blank lines passed over, a
// record that cannot be used left out and counted (`notes`), each record through the HKLF card (one that
// the index matrix takes between the model's lattice points is left out, as the structure solution leaves it
// out, and said in `notes`; `misfit` when those are as strong as the rest: the matrix does not fit the data). Throws
// syskit::SystemError when the file cannot be opened, fortio::Error when it stops being readable or is of another
// layout (orvex::HklLayoutError). `progress` hears every 100th reflection with the fraction of the file's expected
// records read.
ReadOutcome read_reflections(const std::filesystem::path& file, const Instructions& ins,
                             const std::function<void(double)>& progress = {});

// The three opening lines of the listing (after a blank line).
std::vector<std::string> header_lines(const Instructions& ins, std::size_t count, std::string_view file);

// Lattice types 1 to 8: P, A, B, C, I, F, R(obv), R(rev).
enum class Lattice : int { P = 1, A, B, C, I, F, R_obverse, R_reverse };
std::string_view lattice_name(Lattice l);  // six characters

struct Centring {
  orvex::LatticeExceptions exceptions;
  Lattice lattice = Lattice::P;
};
Centring test_centring(const Reflections& r);
std::vector<std::string> centring_lines(const Centring& c);

// The metric code of a cell: 7 cubic, 4 tetragonal, 3 orthorhombic, 5 hexagonal, 6 rhombohedral, 2, -2
// and -1 monoclinic with b, c and a unique, 1 triclinic.
int cell_metric_code(const xtalmath::UnitCell& cell);
// Whether a cell of metric code `cell_code` allows the symmetry of a class of metric code `class_code`: its
// own, and every lower one whose conditions it meets (an orthorhombic cell allows the three monoclinic
// settings and -1, a cubic one the tetragonal and rhombohedral classes too). A metric can be higher than
// the crystal's symmetry by chance, as a monoclinic crystal whose beta is 90.000 has.
bool metric_allows(int cell_code, int class_code);

struct LaueClass {
  std::string_view name;
  int metric_code;
  int group;  // the operations' group in orvex/symmetry's numbering
};
inline constexpr int laue_classes = 16;
// Classes 1 to 16 (index 0 unused).
extern const std::array<LaueClass, laue_classes + 1> LAUE_CLASSES;

struct LaueAgreement {
  std::array<orvex::LaueMerge, laue_classes + 1> merge{};
  int chosen = 1;          // the highest class that agrees within T4 (or by the weak-data rule) and the cell allows
  bool weak_data = false;  // the class chosen agrees by the weak-data rule only
};

// Merges under every class and picks the Laue class; an R lattice prefers the trigonal classes.
LaueAgreement compare_laue_classes(const Reflections& r, int metric_code, Lattice lattice, float tolerance);
// The heading, the line of each class and the class chosen.
std::vector<std::string> laue_heading_lines();
std::vector<std::string> laue_class_lines(const LaueAgreement& a);

}  // namespace hkl

namespace hkl {

// The summary of the data in nine resolution shells of equal population (a tenth catches nothing but
// rounding), the sigma(I)/I distribution and the ranges of the values; the lines of hkl.lst, none for no
// reflections.
std::vector<std::string> intensity_statistics_lines(const Reflections& r, double wavelength);

}  // namespace hkl

namespace hkl {

// The 40 absence conditions: flag k set means the reflections of its class meeting condition k are absent.
inline constexpr int absence_conditions = 40;
extern const std::array<std::string_view, absence_conditions + 1> ABSENCE_CONDITION_TABLE;  // 1-based

struct AbsenceRow {
  std::string label;  // 15 characters
  double sum = 0;     // of I/sigma
  long count = 0;
  double mean = 0;
  std::string verdict;
};

struct AbsenceClass {
  std::string name;              // "<h k l>" ...
  std::vector<AbsenceRow> rows;  // the whole class, then the even and odd subsets of each condition
};

struct AbsenceAnalysis {
  std::vector<AbsenceClass> classes;                // eleven, in the order of the listing
  double reference = 1.0;                           // mean I/sigma of all reflections
  std::array<int, absence_conditions + 1> flags{};  // 1-based
  bool weak_data = false;                           // judged by the weak-data rule (absences.cpp)
  Lattice lattice = Lattice::P;  // of the centring test; on weak data its forbidden reflections are left out
};

// The reflection classes split by their conditions, with verdicts and flags under the tolerances.
AbsenceAnalysis analyse_absences(const Reflections& r, const Tolerances& t);
std::vector<std::string> absence_lines(const AbsenceAnalysis& a);

}  // namespace hkl

namespace hkl {

// The absence conditions the user may change for a Laue class (1 to 16); none for -1.
std::vector<int> offered_conditions(int laue_class);

// One of the 22 members of the enantiomorphic pairs (P41/P43, P3121/P3221 ...).
bool is_enantiomorphic(int number);

// The lines that report the selected group after the candidate table.
std::vector<std::string> selection_lines(std::string_view symbol, int number);

// The message to orvex32: "UPDATE_SPACE_GROUP ", the symbol in 30 characters, blanks up to 80.
std::string space_group_message(std::string_view symbol);

}  // namespace hkl

namespace hkl {

struct StepSwitches {
  bool automatic = false;   // "-auto": the window gets only the R(merge) heading
  bool statistics = false;  // "-s"
  bool lattice = false;     // "-l"
  bool rmerge = false;      // "-r"
  bool groups = false;      // "-g"
};

struct CommandLine {
  std::string reflections;
  std::string instructions;          // empty when none was given and none follows from the reflection file
  bool delete_instructions = false;  // the cell file orvex32 writes for hkl alone
  StepSwitches steps;
  bool one_file_named = false;  // the other file is the one of the same name beside it
};

// The arguments up to the first blank one: the reflection file, the instruction file (from the reflection
// file's ".hkl" when blank), then the options in any case; others are ignored. An instruction file named
// alone (name.ins) takes name.hkl beside it, and the two files named the other way round are taken as they
// are meant; an option in the second place names no instruction file. nullopt without a reflection file.
// File names keep their case: on this file system it tells files apart.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args);

// The height of orvex32's menu area from its orvex.ini: the last "MenuWindowHeight=" value that reads,
// else 140.
int menu_window_height(const std::filesystem::path& ini);

}  // namespace hkl

namespace hkl {

using AbsenceFlags = std::array<int, absence_conditions + 1>;  // 1-based

// Centricity of a space-group type (1 to 230) as the candidate listing names it.
enum class Centricity { chiral = -1, acentric = 1, centric = 2 };
Centricity centricity(int number);
std::string_view centricity_name(Centricity c);  // "yes", "no", "chiral"

// Multiplicity of the general position in the conventional cell (hexagonal axes for R); 0 outside 1 to 230.
int general_multiplicity(int number);

// Entries per space-group type in the CSD and the ICSD; numbers outside 1 to 230 are taken to the nearer end.
struct DatabaseEntries {
  int csd = 0;
  int icsd = 0;
};
DatabaseEntries database_entries(int number);

struct Candidate {
  int number = 0;
  std::string symbol;         // Hermann-Mauguin, blanks between the parts
  int sub_index = 1;          // which Laue class of the crystal system the group belongs to
  bool non_standard = false;  // a setting other than the one International Tables lists first
  int laue = 0;               // its Laue class, 1 to 16
  DatabaseEntries entries;
  double cfom = 0;
  // Ranked after the others: of another Laue class than the one chosen (a lower class merges the data of a
  // higher one as well, but the data show the higher), or ruled out by the reflections its symmetry makes
  // centric or stronger (orvex::zone_fit; its log likelihood then relative to the best candidate's).
  bool outside_class = false;
  bool zone_misfit = false;
  double zone_log_likelihood = 0;
};

struct CandidateList {
  std::string extinction;             // the extinction symbol; blank when no rule gave one
  std::vector<Candidate> candidates;  // in the order of the table; empty when the absences fit no group
};

// The space groups that the absence flags, the lattice type and the Laue class leave. With the chiral
// flag the centrosymmetric groups are left out when a non-centrosymmetric one remains.
CandidateList candidate_groups(const AbsenceFlags& flags, bool chiral, Lattice lattice, int laue_class);

// The candidates with their database entries and combined figure of merit, highest first; among equal
// figures the later one of the table comes first. With the evidence of the intensity distribution (judged),
// a candidate whose centricity it bears out gains up to 0.25 and one it contradicts loses as much: 0.5 (P -
// 0.5) with P the probability that its centricity is right. Without it (or when the data cannot tell) the
// figure is the database and R(merge) terms alone.
// The candidates of the chosen Laue class rank before those of any other, as orvex32's assignment chooses;
// with `zones` (orvex::zone_fit on the run's reflections) the non-centrosymmetric ones of that class that the
// special reflections rule out rank after the rest of it. `zones_judged` receives how many unique reflections
// that verdict rests on (0: none judged).
using ZoneJudge = std::function<orvex::ZoneFit(int laue_code, std::span<const symkit::Group* const> groups)>;
std::vector<Candidate> rank_candidates(const CandidateList& list, int laue_class, const LaueAgreement& agreement,
                                       const orvex::CentricityEvidence& evidence = {}, const ZoneJudge& zones = {},
                                       int* zones_judged = nullptr);

// The extinction symbol and the table of ranked candidates, or the line that says there is none; the line
// of the intensity distribution when it took part.
// With `zone_reflections` (from rank_candidates) the line of the special reflections' verdict, and the line
// that names the candidates of another Laue class where there are any.
std::vector<std::string> candidate_lines(const CandidateList& list, const std::vector<Candidate>& ranked,
                                         const LaueAgreement& agreement, const orvex::CentricityEvidence& evidence = {},
                                         int zone_reflections = 0);

}  // namespace hkl

namespace hkl {

// What the control panel shows and the user may change before the candidates are ranked.
struct PanelSettings {
  Lattice lattice = Lattice::P;
  int laue = 1;  // 1 to 16
  AbsenceFlags flags{};
  int chiral = 0;
  xtalmath::UnitCell cell;
};

// The windows a run talks to; the program gives them the real windows, tests stand-ins.
struct RunWindows {
  std::function<void(std::string_view)> show;  // one line for the output window
  std::function<void()> reading_starts;
  std::function<void(double)> reading_progress;  // fraction of the file read
  std::function<void()> reading_ends;
  std::function<bool(PanelSettings&)> confirm;   // the control panel; false when cancelled
  std::function<void(std::string_view)> report;  // the accepted group, to orvex32
};

// usage: the program was called without a reflection file.
// bad_hklf: the HKLF card cannot serve, or its index matrix does not fit the data.
enum class RunEnd {
  finished,
  usage,
  no_instructions,
  no_cell,
  bad_cell,
  bad_hklf,
  no_reflections,
  impossible_theta,
  no_listing
};

struct RunOutcome {
  RunEnd end = RunEnd::finished;
  std::string selected;  // the group reported, empty when none
  int number = 0;
};

// The whole run in `folder`: the instruction and reflection files, the steps the switches ask for, hkl.lst
// and the report of the selected group.
RunOutcome run_hkl(const CommandLine& command, const std::filesystem::path& folder, const RunWindows& windows);

}  // namespace hkl
