#include "orvex/symmetry/assign.hpp"

#include "orvex/symmetry/assign_cell.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/confirm.hpp"
#include "orvex/symmetry/centricity_evidence.hpp"
#include "orvex/symmetry/reflection_list.hpp"

#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/subsystem_services.hpp"

#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace orvex {

namespace {

// Steps 6 and 7 of the run, shared by the job and the run without dialogs.
CandidateChoice absences_and_candidates(const ReflectionSpan& reflections, const AssignmentCodes& codes,
                                        const AbsenceOptions& options, const LaueResults& laue, AbsenceCounts& counts,
                                        AbsenceFlags& flags, const AssignListing& out) {
  run_absence_statistics(reflections, options, codes.axes, codes.high_symmetry, counts, flags, out);
  CandidateContext context = candidate_context(codes.system, codes.axes, options);
  context.zone_fit = [&](int laue_code, std::span<const symkit::Group* const> groups) {
    return zone_fit(reflections, laue.cell, laue_code, groups);
  };
  if (context.centricity == 'u') {
    context.evidence = centricity_evidence(reflections, laue.cell, count_lattice_exceptions(reflections).suggested,
                                           highest_acceptable_laue_code(laue, laue.metric_code));
  }
  CandidateChoice choice =
      choose_candidates(flags, laue, context, TableLookup{unobserved_positions(counts, codes.axes), true});
  for (const std::string& line : candidate_listing(choice)) out.both(line);
  return choice;
}

// Whether the last ABSEN took the groups of a system below the cell's.
bool below_cell_system = false;
// The axis of the cell along which the last assignment found the two-fold axis of a monoclinic crystal in a cell
// of orthorhombic metric ('a' or 'c'; 0 for none or b).
char monoclinic_axis = 0;

// Of the two monoclinic Laue classes whose two-fold axis is not b (2/m 1 1, 1 1 2/m), the one the intensities
// show, as its axis ('a', 'c'), where 2/m about b does not fit them; 0 for neither. The cell's metric is
// orthorhombic: the three axes are at right angles, and nothing but the intensities tells the unique one.
char monoclinic_axis_of_data(const ReflectionSpan& reflections, const LaueResults& laue) {
  constexpr int unique_a = 15, unique_c = 16;
  if (acceptable_laue_class(laue, 2)) return 0;
  LaueMerger merger;
  const LaueMerge friedel{laue.rint[1], laue.r1[1], laue.nobs[1], 0};
  char found = 0;
  float best = 0;
  for (const int code : {unique_a, unique_c}) {
    const LaueMerge m = merger.merge(code, reflections, nullptr);
    const bool fits = (m.rint > 0.0f && m.rint < 0.1f) || agrees_as_well_as_friedel_pairs(m, friedel);
    if (fits && (found == 0 || m.rint < best)) {
      found = code == unique_a ? 'a' : 'c';
      best = m.rint;
    }
  }
  return found;
}

// The crystal system (its index in CRYSTAL_SYSTEM_WORDS) whose groups have the Laue class of `code` (1 to 14).
int system_of_laue_code(int code) {
  static constexpr int systems[] = {2, 2, 3, 4, 5, 5, 6, 6, 6, 6, 6, 7, 7, 8, 8};
  return systems[std::clamp(code, 1, laue_class_count)];
}

// The candidates of the crystal system of the cell; where none of its groups fits the data and the
// intensities show a Laue class of a lower system that the metric allows too (a monoclinic crystal whose
// beta is 90.000, an orthorhombic one with two axes of one length), those of that system. A metric can be
// higher than the symmetry by chance: the cell's system says what it allows, the intensities what is there.
// `crystal_system` and `codes` become the lower system's when it is taken.
CandidateChoice candidates_of_the_data(const ReflectionSpan& reflections, std::string& crystal_system,
                                       AssignmentCodes& codes, const AbsenceOptions& options, const LaueResults& laue,
                                       AbsenceCounts& counts, AbsenceFlags& flags, const AssignListing& out) {
  monoclinic_axis = 0;
  CandidateChoice choice = absences_and_candidates(reflections, codes, options, laue, counts, flags, out);
  if (choice.chosen >= 0) return choice;
  const int index = lattice_setting_index(crystal_system);
  const int data_code = highest_acceptable_laue_code(laue, laue.metric_code);
  const int lower = system_of_laue_code(data_code);
  if (index <= lower) return choice;
  constexpr int orthorhombic = 4;
  if (index == orthorhombic && data_code == 1) {
    monoclinic_axis = monoclinic_axis_of_data(reflections, laue);
    if (monoclinic_axis != 0) {
      const bool a = monoclinic_axis == 'a';
      out.both("");
      out.both(
          std::string(" --->>> No Orthorhombic space group fits the data; their Laue class is 2/m with its two-fold "
                      "axis along ") +
          monoclinic_axis + (a ? " (2/m 1 1)" : " (1 1 2/m)") +
          ", which the metric of the cell allows as well: the Monoclinic space groups take that axis as b, so "
          "the reflections must go to the axes " +
          (a ? "a' = c, b' = a, c' = b" : "a' = b, b' = c, c' = a") + " first");
      return choice;
    }
  }
  const std::string_view word = CRYSTAL_SYSTEM_WORDS[static_cast<std::size_t>(lower)];
  out.both("");
  out.both(" --->>> No " + std::string(CRYSTAL_SYSTEM_WORDS[static_cast<std::size_t>(index)]) +
           " space group fits the data; their Laue class is " +
           std::string(xtalmath::trim(LAUE_CLASS_TABLE[static_cast<std::size_t>(data_code)])) +
           ", which the metric of the cell allows as well: the " + std::string(word) + " space groups are tried");
  AssignmentCodes lower_codes = assignment_codes(word, laue.metric_code);
  CandidateChoice lower_choice = absences_and_candidates(reflections, lower_codes, options, laue, counts, flags, out);
  if (lower_choice.chosen < 0) return choice;
  below_cell_system = true;
  crystal_system = std::string(word);
  codes = lower_codes;
  return lower_choice;
}

void start_options(AbsenceOptions& o, bool automatic) {
  o.cutoff1 = 3.0f;
  o.cutoff2 = 6.0f;
  o.cutoff3 = 12.0f;
  o.rint_cutoff = automatic ? 0.25f : 0.15f;
  o.chiral = 0;
}

// The listing file: written beside the old one and put in its place when the run ends, however it ends.
class ListingFile {
 public:
  explicit ListingFile(const std::string& path) : writer_(std::make_unique<syskit::AtomicWriter>(path)) {}
  ~ListingFile() { close(); }
  void write(std::string_view line) {
    if (writer_) *writer_ << line << '\n';
  }
  void close() {
    if (!writer_) return;
    try {
      writer_->commit();
    } catch (const std::exception& e) {
      OVXINFOMESSAGE(std::string("Cannot write ") + std::string(assignment_listing_name) + ": " + e.what());
    }
    writer_.reset();
  }

 private:
  std::unique_ptr<syskit::AtomicWriter> writer_;
};

// Forgets the listing of LAUE_RESULTS when the run ends.
struct ListingBinding {
  explicit ListingBinding(const AssignListing* listing) { LAUE_RESULTS.listing = listing; }
  ~ListingBinding() { LAUE_RESULTS.listing = nullptr; }
  ListingBinding(const ListingBinding&) = delete;
  ListingBinding& operator=(const ListingBinding&) = delete;
};

}  // namespace

AssignmentCodes assignment_codes(std::string_view crystal_system, int metric_laue_code) {
  const std::string_view s = xtalmath::trim(crystal_system);
  if (s == "Triclinic") return {1, 0, 0};
  if (s == "Monoclinic") return {2, 0, 0};
  if (s == "Orthorhombic") return {3, 0, 0};
  if (s == "Tetragonal") return {4, 0, 1};
  if (s == "Trigonal") return {5, metric_laue_code == 12 ? 2 : 1, 0};
  if (s == "Hexagonal") return {5, 3, 0};
  if (s == "Cubic") return {6, 0, 2};
  return {};
}

bool group_below_cell_system() { return below_cell_system; }

std::optional<xtalmath::Mat3> monoclinic_axis_to_b() {
  if (monoclinic_axis == 0) return std::nullopt;
  // Rows: the new axes in the old ones, a cyclic change that keeps the hand.
  xtalmath::Mat3 m{};
  if (monoclinic_axis == 'a') {
    m(1, 3) = 1;
    m(2, 1) = 1;
    m(3, 2) = 1;
  } else {
    m(1, 2) = 1;
    m(2, 3) = 1;
    m(3, 1) = 1;
  }
  return m;
}

bool reverse_rhombohedral_setting_chosen() {
  const std::string_view group = xtalmath::trim(CRYSTAL_INFO.space_group);
  // On rhombohedral axes (":R") the centrings are not looked at; the hexagonal analysis holds the obverse
  // centring at position 6 and the reverse one at 7.
  return !group.empty() && (group.front() == 'R' || group.front() == 'r') && !group.ends_with(":R") &&
         ABSENCE_FLAGS[7] == 0 && ABSENCE_FLAGS[6] != 0;
}

xtalmath::Mat3 reverse_to_obverse_axes() {
  xtalmath::Mat3 m{};
  m(1, 1) = -1;
  m(2, 2) = -1;
  m(3, 3) = 1;
  return m;
}

std::string selection_lines(std::string_view symbol) {
  return std::string(83, '-') + "\n\n  --->>> Selected space group = " + xtalmath::padded(symbol, 12);
}

AssignmentOutcome assign_space_group(const ReflectionSpan& reflections, const AssignmentSettings& settings,
                                     LaueMerger& merger, const AssignListing& out) {
  AssignmentOutcome r;
  lattice_exceptions(reflections, settings.automatic, out);
  list_laue_merges(reflections, merger, r.laue, out);
  r.laue.metric_code = metric_laue_code(settings.cell);
  r.laue.cell = settings.cell;
  list_metric_laue_class(r.laue, out);
  const int index = proposed_setting_index(lattice_setting_index(settings.crystal_system), settings.cell, r.laue);
  r.codes = assignment_codes(
      index > 0 ? CRYSTAL_SYSTEM_WORDS[static_cast<std::size_t>(index)] : std::string_view(settings.crystal_system),
      r.laue.metric_code);
  if (r.codes.system == 0) return r;
  std::string system(index > 0 ? CRYSTAL_SYSTEM_WORDS[static_cast<std::size_t>(index)]
                               : std::string_view(settings.crystal_system));
  r.choice = candidates_of_the_data(reflections, system, r.codes, settings.options, r.laue, r.counts, r.flags, out);
  return r;
}

void ABSEN(const AssignmentQuestions& ask) {
  const bool automatic = JOB_CONTROL.automatic_run != 0;
  below_cell_system = false;
  ABSENCE_COUNTS.clear();
  ABSENCE_FLAGS.fill(0);
  start_options(ABSENCE_OPTIONS, automatic);
  LAUE_RESULTS.listing = nullptr;

  int ierr = 0;
  OVXFILECHECK(reflection_file_to_check(), ierr, " ");
  if (ierr == 1) return;

  std::unique_ptr<ListingFile> file;
  try {
    file = std::make_unique<ListingFile>(FULLPATH(assignment_listing_name));
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("Cannot open ") + std::string(assignment_listing_name) + ": " + e.what());
    return;
  }
  const AssignListing out{[](std::string_view line) { write_to_job_window(line); },
                          [&file](std::string_view line) { file->write(line); }};
  const ListingBinding binding(&out);

  int status = 0;
  LAUE(status, ask.control_panel);
  if (status == 1) return;
  if (xtalmath::trim(CRYSTAL_INFO.crystal_system) == "unknown") return;
  AssignmentCodes codes = assignment_codes(CRYSTAL_INFO.crystal_system, LAUE_RESULTS.metric_code);
  if (codes.system == 0) return;

  const CandidateChoice choice =
      candidates_of_the_data(entries_of(REFLECTION_LIST), CRYSTAL_INFO.crystal_system, codes, ABSENCE_OPTIONS,
                             LAUE_RESULTS, ABSENCE_COUNTS, ABSENCE_FLAGS, out);
  CRYSTAL_INFO.space_group = choice.symbol;

  if (!automatic) {
    int update = 0;
    OVXCONFIRMSPACEGROUP(CRYSTAL_INFO.space_group, update, ask.confirm);
    std::string note;
    if (update == 1 && OVXUPDATESPACEGROUPINS(CRYSTAL_INFO.space_group, FILE_NAME_TABLE[file_slot::ins], &note)) {
      out.both("");
      out.both(note);
    }
    if (monoclinic_axis != 0) {
      out.both("");
      out.both(std::string(" Model > TRANSFORM with \"") + (monoclinic_axis == 'a' ? "cab" : "bca") +
               "\" (cyclically permute axes) takes the data to those axes; then assign the space group again.");
    }
    if (reverse_rhombohedral_setting_chosen()) {
      out.both("");
      out.both(
          " The reflections are those of the reverse setting (h-k+l = 3n); the LATT 3 card of an R group describes "
          "the obverse one: Model > TRANSFORM with R(reverse) to R(obverse) takes the data there.");
    }
  }
  out.both(selection_lines(CRYSTAL_INFO.space_group));
  OVXREFRESHWINDOW();
  file->close();
}

void run_assignment_job(const AssignmentQuestions& ask) {
  OVXSTARTJOB("ASSIGN SPACE GROUP", 0);
  const bool automatic = JOB_CONTROL.automatic_run != 0;
  std::string& current = FILE_NAME_TABLE[file_slot::current_reflection_file];
  bool proceed = true;
  if (automatic) {
    current = FILE_NAME_TABLE[file_slot::hkl];
  } else if (xtalmath::trim(current).empty()) {
    int ierr = 1;
    if (const auto& choose = project_services().choose_reflection_file) {
      choose(ierr);
    } else if (syskit::resolve_case(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::hkl])))) {
      // Without the shell's chooser (batch use) the project's own reflection file is the only choice.
      current = FILE_NAME_TABLE[file_slot::hkl];
      ierr = 0;
    } else {
      OVXINFOMESSAGE(literal_text(no_reflection_file_text()));
    }
    proceed = ierr == 0 && !xtalmath::trim(current).empty();
  }
  if (proceed) {
    if (!automatic) OVXCREATEIOWINDOW("Assign SpaceGroup - Output Window");
    try {
      ABSEN(ask);
    } catch (const std::exception& e) {
      OVXINFOMESSAGE(std::string("Space-group assignment stopped: ") + e.what());
    }
  }
  OVXENDJOB(0);
  if (!automatic) OVXREFRESHWINDOW();
}

}  // namespace orvex
