// One run of hkl: the two input files, the steps its switches ask for in their fixed order, hkl.lst and the
// report of the group the user accepts.
#include <system_error>

#include "fortio/error.hpp"
#include "hkl/analysis.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

namespace hkl {

namespace fs = std::filesystem;

namespace {

// The listing, and the output window unless "-auto" keeps it quiet.
class Output {
 public:
  Output(std::ostream& listing, const RunWindows& windows, bool quiet)
      : listing_(listing), windows_(windows), quiet_(quiet) {}
  void lines(const std::vector<std::string>& lines) { write(lines, !quiet_); }
  // Lines that reach the window even in "-auto" runs.
  void always(const std::vector<std::string>& lines) { write(lines, true); }

 private:
  void write(const std::vector<std::string>& lines, bool to_window) {
    for (const std::string& line : lines) {
      if (to_window && windows_.show) windows_.show(line);
      listing_ << line << '\n';
    }
  }
  std::ostream& listing_;
  const RunWindows& windows_;
  bool quiet_;
};

// How hkl finds its two files, for the words of a run that cannot find them.
constexpr std::string_view takes_files = "hkl takes the reflection file first (name.hkl) and finds name.ins beside it";

// A message of the run, as a line of its own in the window: no blank before it (the carriage control of the
// listing's lines is none of its), and a capital to begin with (the words of a refusal made to go on after a
// file's name, "the wavelength 11 A on the CELL card ...").
void show(const RunWindows& w, std::string_view line) {
  if (w.show) w.show(xtalmath::sentence_start(xtalmath::trim_left(line)));
}

// A message that begins with a file's name as the user typed it: the name stays as it is ("sucrose", never
// "Sucrose", which names another file).
void show_as_typed(const RunWindows& w, std::string_view line) {
  if (w.show && !line.empty()) w.show(std::string(xtalmath::trim_left(line)));
}

// Why a file named alone, with no instruction file of its own, is no reflection file that hkl could take:
// the first of its lines that is not blank reads as no reflection record (h k l in I4 columns and I,
// sigma in F8 ones). Empty when it may be one, which then lacks only its instruction file.
std::string no_reflection_file(const fs::path& file, const std::string& named) {
  try {
    orvex::HklReadOptions options{orvex::HklFields::sigma, true};
    options.tell = false;
    orvex::HklRecordReader in(file, options);
    orvex::HklRecord record;
    if (in.next(record) == orvex::HklLine::record) return {};
  } catch (const orvex::HklLayoutError& e) {
    return named + " is no SHELX reflection file: " + e.what();
  } catch (const std::exception&) {
    return {};  // not to be read here: the reading that follows says why
  }
  return named + " is no SHELX reflection file: no line of it reads as a reflection (h k l I sigma)";
}

// The name of a file as it is spelled in the folder, with the folder the user typed, if any.
std::string shown_name(const std::string& typed, const fs::path& found) {
  return (fs::path(typed).parent_path() / found.filename()).string();
}

// The line that says which file a name typed in other capitals was taken for; empty for a name spelled as the
// file is.
std::string other_spelling(const std::string& typed, const fs::path& found) {
  const std::string typed_name = fs::path(typed).filename().string();
  if (typed_name == found.filename().string()) return {};
  return typed_name + " is not there: " + found.filename().string() + " is taken";
}

}  // namespace

RunOutcome run_hkl(const CommandLine& command, const fs::path& folder, const RunWindows& windows) {
  RunOutcome outcome;
  const Tolerances tolerances = read_tolerances(folder / "tolerances");

  // A file named alone that is not there names no instruction file either: that it is missing is what is wrong.
  // So is the reflection file beside an instruction file named alone.
  std::error_code ec;
  const bool named_alone = command.instructions.empty() || command.one_file_named;
  const std::optional<fs::path> reflections = syskit::resolve_case(folder / command.reflections);
  if (named_alone && !reflections) {
    // A project's name typed for its file ("hkl sucrose"): the file it may have meant is named, as it is
    // spelled in the folder.
    std::optional<fs::path> meant;
    if (!fs::path(command.reflections).has_extension())
      meant = syskit::resolve_case(folder / (command.reflections + ".hkl"));
    show_as_typed(windows,
                  command.reflections + " is not there: " + std::string(takes_files) +
                      (meant && fs::is_regular_file(*meant, ec) ? "; " + meant->filename().string() + " is there"
                                                                : std::string()));
    outcome.end = RunEnd::no_reflections;
    return outcome;
  }
  // A name typed in other capitals than the file's finds it, and the window says which file was taken.
  if (reflections) show_as_typed(windows, other_spelling(command.reflections, *reflections));
  const std::optional<fs::path> instructions =
      command.instructions.empty() ? std::nullopt : syskit::resolve_case(folder / command.instructions);
  if (instructions) show_as_typed(windows, other_spelling(command.instructions, *instructions));
  if (!command.instructions.empty() && !instructions) {
    // Named by the user, or made from the reflection file's name.
    const std::string missing = command.instructions + " is not there (nor in other capitals)";
    show_as_typed(windows, command.one_file_named ? missing + ": " + std::string(takes_files)
                                                  : "The instruction file " + missing);
    outcome.end = RunEnd::no_instructions;
    return outcome;
  }
  const std::optional<Instructions> ins = instructions ? read_instructions(*instructions) : std::nullopt;
  // The two files as they are spelled in the folder, from here on.
  const std::string ins_name = instructions ? shown_name(command.instructions, *instructions) : command.instructions;
  const std::string hkl_name = reflections ? shown_name(command.reflections, *reflections) : command.reflections;
  if (!ins && command.instructions.empty()) {
    // A file not ending in ".hkl" names no instruction file of its own; that is what is wrong only when it is
    // a reflection file at all ("hkl struct.cif" names a CIF).
    if (const std::string fault = no_reflection_file(folder / command.reflections, command.reflections);
        !fault.empty()) {
      show_as_typed(windows, fault + ". " + std::string(takes_files));
      outcome.end = RunEnd::no_reflections;
      return outcome;
    }
  }
  if (!ins) {
    // A reflection file not ending in ".hkl" names no instruction file of its own.
    show(windows, command.instructions.empty()
                      ? "No instruction file named for " + command.reflections + ": " + std::string(takes_files) +
                            ", or the instruction file named after the reflection file"
                      : "Cannot open the instruction file " + ins_name);
    outcome.end = RunEnd::no_instructions;
    return outcome;
  }
  if (command.delete_instructions) {
    // orvex32 wrote it for this run alone.
    std::error_code ignored;
    fs::remove(*instructions, ignored);
  }
  if (!ins->has_cell) {
    // The file is named: the user may not know which file orvex32 handed over.
    show_as_typed(
        windows, ins->unreadable_cell_line > 0
                     ? ins_name + ", line " + std::to_string(ins->unreadable_cell_line) +
                           ": the CELL card cannot be read" +
                           (ins->unreadable_cell_field.empty() ? std::string()
                                                               : ": " + ins->unreadable_cell_field + " is not a number")
                     : "CELL card not found in INS file " + ins_name);
    outcome.end = RunEnd::no_cell;
    return outcome;
  }
  if (const std::optional<std::string> fault = cell_fault(*ins, ins_name)) {
    show(windows, *fault);
    outcome.end = RunEnd::bad_cell;
    return outcome;
  }
  if (!ins->hklf_fault.empty()) {
    // Read past the card, the reflections would stand in other axes than the model's.
    show(windows, ins->hklf_fault);
    outcome.end = RunEnd::bad_hklf;
    return outcome;
  }

  ReadOutcome read;
  if (windows.reading_starts) windows.reading_starts();
  try {
    read = read_reflections(reflections.value_or(folder / command.reflections), *ins, windows.reading_progress);
  } catch (const syskit::SystemError&) {
    if (windows.reading_ends) windows.reading_ends();
    show(windows, "Cannot open the reflection file " + command.reflections);
    outcome.end = RunEnd::no_reflections;
    return outcome;
  } catch (const fortio::Error& e) {
    // A file of another layout, or one that stopped being readable: nothing of it is analysed.
    if (windows.reading_ends) windows.reading_ends();
    show(windows, e.what());
    outcome.end = RunEnd::no_reflections;
    return outcome;
  }
  if (windows.reading_ends) windows.reading_ends();
  if (read.impossible) {
    const std::array<int, 3>& hkl = *read.impossible;
    orvex::ReflectionBeyondReach beyond{hkl, ins->cell.d(hkl[0], hkl[1], hkl[2]),
                                        hkl_name + ", line " + std::to_string(read.impossible_line), ins->wavelength,
                                        ins_name + ", line " + std::to_string(ins->cell_line)};
    show(windows, orvex::impossible_theta_text(beyond));
    outcome.end = RunEnd::impossible_theta;
    return outcome;
  }
  const Reflections& r = read.reflections;
  for (const std::string& line : read.notes) show(windows, line);
  if (!read.misfit.empty()) {
    show(windows, read.misfit);
    outcome.end = RunEnd::bad_hklf;
    return outcome;
  }
  if (r.size() == 0) {
    // Nothing to analyse: the listing of an earlier run stays as it was. An end record before the data is
    // named, with what follows it, which the user would otherwise take for the data.
    const auto end = orvex::find_leading_end_record(reflections.value_or(folder / command.reflections),
                                                    {orvex::HklFields::sigma, true});
    show(windows, "No reflections could be read from " + hkl_name +
                      (end ? ": its " + orvex::leading_end_record_text(*end) : std::string()));
    outcome.end = RunEnd::no_reflections;
    return outcome;
  }

  std::optional<syskit::AtomicWriter> listing;
  try {
    listing.emplace(folder / "hkl.lst");
  } catch (const syskit::SystemError& e) {
    show(windows, std::string("Cannot write hkl.lst: ") + e.what());
    outcome.end = RunEnd::no_listing;
    return outcome;
  }
  const StepSwitches& steps = command.steps;
  Output out(*listing, windows, steps.automatic);
  out.lines(header_lines(*ins, r.size(), hkl_name));
  if (!read.notes.empty()) {
    // The window showed them as soon as the file was read; the listing keeps them below the count.
    for (const std::string& line : read.notes) *listing << ' ' << line << '\n';
    *listing << '\n';
  }

  if (steps.statistics) out.lines(intensity_statistics_lines(r, ins->wavelength));

  // The space-group step works on the lattice and Laue class of the two steps before it; when they were
  // not asked for they are still found, only not listed.
  std::optional<Centring> centring;
  if (steps.lattice || steps.groups) centring = test_centring(r);
  if (steps.lattice) out.lines(centring_lines(*centring));

  std::optional<LaueAgreement> agreement;
  if (steps.rmerge || steps.groups)
    agreement = compare_laue_classes(r, cell_metric_code(ins->cell), centring ? centring->lattice : Lattice::P,
                                     tolerances.rmerge);
  if (steps.rmerge) {
    out.always(laue_heading_lines());
    out.lines(laue_class_lines(*agreement));
  }

  if (steps.groups) {
    const AbsenceAnalysis absences = analyse_absences(r, tolerances);
    out.lines(absence_lines(absences));
    PanelSettings panel;
    panel.lattice = centring->lattice;
    panel.laue = agreement->chosen;
    panel.flags = absences.flags;
    panel.cell = ins->cell;
    if (!windows.confirm || windows.confirm(panel)) {
      const CandidateList list = candidate_groups(panel.flags, panel.chiral != 0, panel.lattice, panel.laue);
      // The lattice the user settled on, for the reflections it forbids.
      const orvex::CentricityEvidence evidence =
          orvex::centricity_evidence(r.span(), ins->cell, static_cast<int>(panel.lattice) - 1,
                                     LAUE_CLASSES[static_cast<std::size_t>(panel.laue)].group);
      // The reflections the candidates' symmetry sets apart, for groups of one class and one set of absences.
      const ZoneJudge zones = [&](int laue_code, std::span<const symkit::Group* const> groups) {
        return orvex::zone_fit(r.span(), ins->cell, laue_code, groups);
      };
      int zone_reflections = 0;
      const std::vector<Candidate> ranked =
          rank_candidates(list, panel.laue, *agreement, evidence, zones, &zone_reflections);
      out.lines(candidate_lines(list, ranked, *agreement, evidence, zone_reflections));
      // The choice between a group and its centrosymmetric partner here rests on the intensities alone; where
      // one element holds most of the scattering they cannot make it, and the listing says so.
      if (const double share = orvex::heaviest_element_share(ins->contents);
          evidence.reflections > 0 && share >= orvex::HEAVY_ELEMENT_SHARE)
        out.lines({orvex::heavy_element_line(share)});
      if (!ranked.empty()) {
        outcome.selected = ranked.front().symbol;
        outcome.number = ranked.front().number;
        out.lines(selection_lines(outcome.selected, outcome.number));
      }
    }
  }

  try {
    listing->commit();
  } catch (const syskit::SystemError& e) {
    show(windows, std::string("Cannot write hkl.lst: ") + e.what());
    outcome.end = RunEnd::no_listing;
    return outcome;
  }
  // Reported only once the listing that explains the choice is in place.
  if (!outcome.selected.empty() && windows.report) windows.report(outcome.selected);
  return outcome;
}

}  // namespace hkl
