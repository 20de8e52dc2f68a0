#include "orvex/autostart/autostart.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>
#include <string>

#include "orvex/autostart/model_draw.hpp"
#include "orvex/autostart/solution_check.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/maps/reflections.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/assign.hpp"
#include "orvex/symmetry/centricity_evidence.hpp"
#include "orvex/symmetry/lepage_apply.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex/symmetry/spgr_tool.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

std::string slot_file(int slot) { return std::string(xtalmath::trim(FILE_NAME_TABLE[slot])); }

bool slot_exists(int slot) {
  const std::string file = slot_file(slot);
  return !file.empty() && syskit::is_file(file);
}

// The flag is set for the run and cleared on every way out of it, an escaping error included, so that
// modules started by hand afterwards ask their questions again.
class AutomaticRun {
 public:
  AutomaticRun() { JOB_CONTROL.automatic_run = 1; }
  ~AutomaticRun() { JOB_CONTROL.automatic_run = 0; }
  AutomaticRun(const AutomaticRun&) = delete;
  AutomaticRun& operator=(const AutomaticRun&) = delete;
};

// Which file a path names now: a replacement by rename (the instruction-file writer's way) changes it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};
std::optional<FileIdentity> identity_of(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_mtim};
}

// The numbered copies of a file beside it (abc001.ins, abc002.ins ...), by name.
std::set<std::string> numbered_copies(const std::string& file) {
  std::set<std::string> names;
  const fs::path path(file);
  const std::string stem = path.stem().string(), extension = path.extension().string();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() != stem.size() + 3 + extension.size() || !name.starts_with(stem) || !name.ends_with(extension))
      continue;
    const std::string digits = name.substr(stem.size(), 3);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) names.insert(name);
  }
  return names;
}

void pause(const AutostartSteps& steps, double seconds) {
  if (steps.pause)
    steps.pause(seconds);
  else
    OVXSLEEP(seconds);
}

void banner(std::string_view title) {
  for (const std::string& line : autostart_banner(title)) write_to_job_window(line);
}

// A module the run needs that this build does not hold: said as the main window says it of a menu item.
void not_in_build(std::string_view module) {
  OVXINFOMESSAGE(std::string(module) + "%nlThis module is not part of this build yet.");
}

// Step 3: the data made from an import CIF or a CAD4 data file when there is no reflection file yet. False
// when the run ends here; reduction_ran tells whether the reduction's output window is the current one.
bool make_reflections(const AutostartSteps& steps, bool& reduction_ran) {
  if (!OVXGETFILES(FULLPATH("import.cif*"), 10).empty()) {
    if (!steps.kappaccd_import) {
      not_in_build("KappaCCD import");
      OVXENDJOB(1);
      return false;
    }
    steps.kappaccd_import();
    return true;
  }
  if (!slot_exists(file_slot::dat)) {
    OVXENDJOB(1);
    return false;
  }
  if (!steps.cad4_reduction) {
    not_in_build("XCAD4 data reduction");
    OVXENDJOB(1);
    return false;
  }
  steps.cad4_reduction();
  if (slot_exists(file_slot::hkl)) {
    OVXSTARTJOB("AUTO-START - XCAD4 Data Reduction", 0);
    write_to_job_window("");
    write_to_job_window(" --->>> XCAD4 created .HKL file");
    write_to_job_window("");
    pause(steps, 1);
    reduction_ran = true;
  }
  return true;
}

// A line for the output window and the project log.
void say(std::string_view line) {
  write_to_job_window(line);
  UPDATELOGFILE(xtalmath::trim(line));
}

// "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t k = 0; k < items.size(); ++k)
    text += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
  return text;
}

// The solution card of an instruction file: its TREF or PATT line as written (trailing blanks dropped); ""
// without one.
std::string method_card(const std::string& instructions) {
  std::istringstream in(instructions);
  for (std::string line; std::getline(in, line);) {
    const std::string word = xtalmath::upper(line.substr(0, 4));
    if (word == "TREF" || word == "PATT") return std::string(xtalmath::trim_right(line));
  }
  return {};
}

// The instruction file with its solution card replaced.
std::string with_card(const std::string& instructions, std::string_view card) {
  std::istringstream in(instructions);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::string word = xtalmath::upper(line.substr(0, 4));
    out += (word == "TREF" || word == "PATT") ? std::string(card) : line;
    out += '\n';
  }
  return out;
}

// "TREF  50" -> "tref50", "P 1 21/m 1" -> "p121m1": the name a run's files keep when another run's result is
// the project's. A group's '/' (or ':' of its setting) would make the name a path into no folder, and the
// files could not be moved there.
std::string run_tag(std::string_view card) {
  std::string tag;
  for (const char c : card)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') tag += xtalmath::to_lower(c);
  return tag;
}

// The run says an E-map's RE to three decimals.
std::string fixed(double v, int decimals = 3) { return xtalmath::fixed(v, decimals); }

bool convincing_map(const SolutionResult& r) { return r.re >= 0 && r.re < CONVINCING_RE; }

// "20 of 20", "14 of about 20" (atoms on special positions the result does not show), "3 of ?" (no cell
// contents): the result's atoms of the sites the formula asks for.
std::string atom_count(const SolutionResult& r) {
  return std::to_string(r.atoms_found) + " of " + (r.sites_estimated ? "about " : "") +
         (r.formula_sites > 0 ? std::to_string(r.formula_sites) : std::string("?"));
}

// Why the data do not take a run's atoms as a solution, the whole structure or a right part of it; empty
// when they do.
std::string fit_fault(const SolutionResult& r) {
  const DataFit& f = r.fit;
  // Most of the formula's atoms must account for the data as a whole structure's do; fewer (the heavy atoms of
  // a Patterson run) as a right part of it.
  const bool most = 2 * formula_atoms_placed(r) >= r.formula_sites;
  if (most ? !f.whole() : !f.fits()) return "its atoms do not account for the data";
  if (!f.atoms_confirmed())
    return "only " + std::to_string(f.confirmed) + " of its " + std::to_string(f.atoms) +
           " atoms are confirmed by the data (leaving each of the others out fits as well or better)";
  return {};
}

// Whether a run's atoms stand as a solution: judged by how they fit the observed data where that could be
// worked out, else by its E-map.
bool data_solution(const SolutionResult& r) { return r.fit.judged && fit_fault(r).empty(); }
bool run_is_solution(const SolutionResult& r) { return r.fit.judged ? data_solution(r) : convincing_map(r); }

// "R1 = 0.199 against the observed data (0.205 to expect on reflections not fitted, 65 parameters on 2811
// reflections; 0.583 for the same atoms at random places; 20 of 21 atoms confirmed by the data)": what a user
// reads to see why a run stands or falls.
std::string fit_words(const DataFit& f) {
  std::string text = "R1 = " + fixed(f.r1) + " against the observed data (" + fixed(f.expected_free_r1()) +
                     " to expect on reflections not fitted, " + std::to_string(f.parameters()) + " parameters on " +
                     std::to_string(f.observed) + " reflections; " + fixed(f.random_r1) +
                     " for the same atoms at random places";
  if (f.atoms >= 3)
    text += "; " + std::to_string(f.confirmed) + " of " + std::to_string(f.atoms) + " atoms confirmed by the data";
  return text + ")";
}

// A run's line: "20 of 20 atoms, E-map RE = 0.181", and where the data judge it, the fit of its atoms. The
// atoms of a run that is no solution are only placed, never read as found: another run may still confirm
// them.
std::string run_figures(const SolutionResult& r) {
  std::string text = atom_count(r) + " atoms";
  if (r.fit.judged) {
    const std::string fault = fit_fault(r);
    text += fault.empty() ? "" : " placed";
    if (r.re >= 0) text += ", E-map RE = " + fixed(r.re);
    return text + ", " + fit_words(r.fit) + (fault.empty() ? "" : ": " + fault);
  }
  if (r.re < 0) return text + " placed";
  if (convincing_map(r)) return text + ", E-map RE = " + fixed(r.re);
  return text + " placed, E-map RE = " + fixed(r.re) + ": no solution by itself (a solution shows below " +
         fixed(CONVINCING_RE, 2) + ")";
}

// The files one run left under the names the project's result uses (name.res, shelxs.lst), and the names
// they move to when the other run's result is kept.
struct RunFiles {
  fs::path result, listing;
};
RunFiles set_aside_names(const fs::path& result, const fs::path& listing, std::string_view card) {
  const std::string tag = "-" + run_tag(card);
  return {result.parent_path() / (result.stem().string() + tag + result.extension().string()),
          listing.parent_path() / (listing.stem().string() + tag + listing.extension().string())};
}

// Moves what there is of one run's files (a run that failed may have left no result).
void move_files(const RunFiles& from, const RunFiles& to) {
  if (syskit::is_file(from.result)) syskit::rename_file(from.result, to.result);
  if (syskit::is_file(from.listing)) syskit::rename_file(from.listing, to.listing);
}

// The other runs of one solve, which stand beside its result (name-tref.res), go with that result set aside
// as `of` (name-z1-tref.res) while another solve writes its own, and come back with it (`back`): the second
// solve would write over them. Each move is said.
void move_side_runs(const RunFiles& project, const RunFiles& of, const std::string& instructions, bool back) {
  for (const std::string& card : {method_card(instructions), std::string("TREF")}) {
    const RunFiles plain = set_aside_names(project.result, project.listing, card),
                   tagged = set_aside_names(of.result, of.listing, card);
    const RunFiles& from = back ? tagged : plain;
    const RunFiles& to = back ? plain : tagged;
    if (!syskit::is_file(from.result) && !syskit::is_file(from.listing)) continue;
    move_files(from, to);
    say(" --->>> " + from.result.filename().string() + " and " + from.listing.filename().string() + " stand as " +
        to.result.filename().string() + " and " + to.listing.filename().string());
  }
}

// A first solve's files (its result, listing and other runs) set aside under `aside` while a second solve in
// other crystal data writes its own, and brought back over the second's, which then stand under `second`.
struct FirstSolveAside {
  RunFiles project, aside;
  const std::string& instructions;  // the first solve's

  void set_aside() const {
    move_files(project, aside);
    move_side_runs(project, aside, instructions, false);
  }
  void bring_back(const RunFiles& second, const std::string& second_instructions) const {
    move_files(project, second);
    move_side_runs(project, second, second_instructions, false);
    move_files(aside, project);
    move_side_runs(project, aside, instructions, true);
  }
};

// Peaks the data do not confirm are set aside, and the rest fitted again, at most this many times: the fit
// without them has its own scale and B, under which another peak may fit as well left out.
constexpr int SET_ASIDE_ROUNDS = 3;

// The reflection file the runs' atoms are judged on: the project's current one, else its .hkl.
std::string fit_reflection_file() {
  std::string file = slot_file(file_slot::current_reflection_file);
  if (file.empty() || !syskit::is_file(file)) file = slot_file(file_slot::hkl);
  return file;
}

// The fit of a run's atoms to the reflections the solver read (the project's reflection file), taken
// through the HKLF card of the run's instruction file as the solver took them.
void judge_fit(SolutionResult& r, const std::string& instructions) {
  const std::string file = fit_reflection_file();
  maps::DataLimits limits;
  std::string error;
  if (!maps::data_limits_of(instructions, "shelxs.ins", limits, error)) {
    r.fit.not_judged = error;
    return;
  }
  // What is said of the run is said of its result file: the atoms stand there as they were fitted, with the
  // elements the data gave them, on the special positions the fit weighs them on.
  const auto fit_again = [&] {
    r.fit = fit_to_data(r, file, limits.hklf);
    adopt_fitted_elements(r);
  };
  settle_special_positions(r);
  fit_again();
  // Atoms that fit the data as a structure or a right part of it go to the tops of their peaks in the map the
  // data and their own phases give.
  if ((r.fit.fits() || r.fit.whole()) && refine_places(r, file, limits.hklf)) fit_again();
  // The atoms of a solution that the data do not confirm one by one are peaks where no atom stands; the fit is
  // then that of the atoms that stay, which may leave another unconfirmed: the count is of confirmed atoms.
  for (int round = 0; round < SET_ASIDE_ROUNDS && data_solution(r) && set_aside_unconfirmed(r) > 0; ++round)
    fit_again();
  if (const std::string fault = write_fitted_atoms(r); !fault.empty())
    say(" --->>> The result file keeps the atoms as the solver placed them: " + fault);
}

// Which of the two runs gives the project's result, and why (said in the window, the log and the listing).
struct Choice {
  bool second = false;
  std::string why;
  // The second run's atoms lie on the Patterson run's heavy atoms, or both direct-methods runs reach the
  // same structure.
  bool confirmed = false;
};

// A heavy-atom placement fits the Patterson when this share of the vectors between its atoms ends on the
// map's peaks: all of them for one to nine vectors (one to three heavy atoms in P 21/c), where the Patterson
// lists the peaks of the heavy atoms' vectors among its highest; with more, an overlap may hide one in ten.
constexpr double PATTERSON_FIT = 0.9;

// The light atoms of a heavy-atom structure placed right take at least this share off the R1 of the heavy
// atoms the Patterson placed. The Patterson runs' atoms of the computed crystals (alert with a Br or I atom,
// sucrose with a Br atom, at Mo and Cu) fitted with R1 0.217 to 0.322, p21c's Ga and the atoms placed with it
// 0.504 to 0.572; the direct methods' right structures took 43 % (alert with Br, Cu) and 47 to 57 % (p21c at
// four wavelengths) off them, one of sucrose with Br at Cu with 2 of its 18 atoms wrong 36 %, while results
// with a third to half of their atoms wrong took 15 to 20 % off (alert with I, 0.175 against 0.219; alert
// with Br, 0.250 against 0.311; sucrose with Br, 0.264 against 0.309), though their fit and most of their
// atoms one by one may pass for a structure's: the phases the heavy atoms set show the structure together with
// a false image of it, which fits part of the data.
constexpr double LIGHT_ATOM_GAIN = 1.0 / 3;

// The choice where the data judge both runs: the run whose atoms account for the data and fit them better.
// A run that is no solution is never kept over a Patterson run whose atoms fit: its heavy atoms placed
// right are a partial structure, and a phase set that does not fit the data adds nothing true to them.
Choice choose_by_fit(const SolutionResult& first, const SolutionResult& second, bool patterson) {
  const bool confirmed = patterson ? confirms_heavy_atoms(first, second) : same_structure(first, second);
  const bool one = data_solution(first), two = data_solution(second);
  // Each R1 named with its run, whichever run is kept.
  const std::string both = "(R1 = " + fixed(first.fit.r1) + " for run 1, " + fixed(second.fit.r1) + " for run 2)";
  // Where the Patterson run went on from its heavy atoms to most of the structure, the two runs are alike and
  // the better fit decides.
  const bool heavy_atoms_only = 2 * formula_atoms_placed(first) < first.formula_sites;
  if (patterson && heavy_atoms_only && one && two && second.fit.r1 > (1 - LIGHT_ATOM_GAIN) * first.fit.r1)
    return {false,
            "the atoms run 2 adds to the heavy atoms take less than a third off the R1 of run 1's atoms " + both +
                ": they are not the light atoms of the structure",
            confirmed};
  if (two && (!one || second.fit.r1 < first.fit.r1))
    return {true,
            one ? "its atoms fit the observed data better " + both
                : "its atoms account for the observed data, and those of run 1 do not " + both,
            confirmed};
  if (one)
    return {false,
            two ? "the atoms of run 1 fit the observed data as well or better " + both
                : "run 2 is no solution: " + fit_fault(second) + " " + both,
            confirmed};
  if (patterson && first.fit.fits())
    return {false, "run 2 is no solution: " + fit_fault(second) + " " + both + ", and the atoms of run 1 fit them",
            confirmed};
  const bool better = second.fit.r1 < first.fit.r1;
  return {better,
          "neither run's atoms account for the observed data; those of run " + std::string(better ? "2" : "1") +
              " fit them better " + both,
          confirmed};
}

Choice choose(const SolutionResult& first, const SolutionResult& second, bool patterson) {
  if (!second.read || second.atoms.empty()) return {false, "run 2 left no atoms"};
  if (first.fit.judged && second.fit.judged) return choose_by_fit(first, second, patterson);
  if (patterson) {
    const std::string heavy = heaviest_atoms(first).empty() ? "" : heaviest_atoms(first).front().element;
    const bool confirmed = confirms_heavy_atoms(first, second);
    const int placed_first = formula_atoms_placed(first), placed_second = formula_atoms_placed(second);
    if (placed_second <= placed_first)
      return {false, "run 2 places no more of the formula's atoms (" + std::to_string(placed_second) + " against " +
                         std::to_string(placed_first) + ")"};
    if (!confirmed && !convincing_map(second)) {
      // The runs disagree on the heavy atoms, and only the Patterson can say which placed them: the vectors
      // between the heavy atoms of a right placement all end on its peaks.
      const VectorFit own = patterson_vector_fit(heaviest_atoms(first), first, first.patterson);
      const VectorFit other = patterson_vector_fit(atoms_of(second, heavy), second, first.patterson);
      const auto share = [](const VectorFit& f) { return f.vectors > 0 ? double(f.on_peaks) / f.vectors : 0.0; };
      const auto fits = [&](const VectorFit& f) {
        return std::to_string(f.on_peaks) + " of " + std::to_string(f.vectors);
      };
      const std::string vectors = "the vectors between the " + heavy + " atoms on the Patterson's peaks: run 2's " +
                                  fits(other) + ", run 1's " + fits(own);
      if (share(other) >= PATTERSON_FIT && share(other) > share(own))
        return {true,
                "it places more of the formula's atoms (" + std::to_string(placed_second) + " against " +
                    std::to_string(placed_first) + ") and its " + heavy +
                    " atoms fit the Patterson where those of run 1 do not (" + vectors + ")",
                true};
      return {false, "run 2 is no convincing solution (E-map RE = " + fixed(second.re) +
                         ", and no atoms of it on the " + heavy + " sites of run 1" +
                         (other.vectors > 0 ? "; " + vectors : std::string()) + ")"};
    }
    return {true,
            "it places more of the formula's atoms (" + std::to_string(formula_atoms_placed(second)) + " against " +
                std::to_string(formula_atoms_placed(first)) + ") and " +
                (confirmed ? "has atoms on the " + heavy + " sites of run 1"
                           : "its E-map is convincing (RE = " + fixed(second.re) + ")"),
            confirmed};
  }
  // Two runs from different random starts that reach one structure confirm it, whatever its RE.
  const bool same = same_structure(first, second);
  if (second.re >= 0 && (first.re < 0 || second.re < first.re))
    return {true, "its E-map fits the E values better (RE = " + fixed(second.re) + " against " + fixed(first.re) + ")",
            same};
  return {
      false,
      "its E-map fits the E values as well or better (RE = " + fixed(first.re) + " against " + fixed(second.re) + ")",
      same};
}

// The result kept as the project's, and whether the other run's result confirms it.
struct KeptResult {
  SolutionResult result;
  bool confirmed = false;
};

// What the agreement of two direct-methods runs confirms: the atoms at bonding distances, not a peak that
// stands alone.
std::string confirmation_line(const SolutionResult& r) {
  std::vector<std::string> alone, peaks;
  for (const DoubtfulAtom& d : r.doubtful)
    if (d.atom)
      alone.push_back(d.label + " " + d.why);
    else
      peaks.push_back(d.label);
  std::string line = " --->>> Both runs reach the same structure, which confirms its " +
                     std::to_string(r.atoms.size() - r.doubtful.size()) + " atoms at bonding distances";
  if (!alone.empty())
    line += "; " + std::to_string(alone.size()) + " more stand as atoms stand where no bond confirms them (" +
            listed(alone) + ")";
  if (!peaks.empty())
    line += "; " + std::to_string(peaks.size()) + " more (" + listed(peaks) +
            ") stand at no bonding distance from any atom: they are kept as Q peaks, not counted as atoms";
  return line;
}

// Run 2: the integrated solver once more on the same reflections and cell, with the direct methods and
// their default number of trials. Returns the result kept as the project's, its run's lines said.
KeptResult solve_once_more(const AutostartSteps& steps, const std::string& instructions, const std::string& card,
                           SolutionResult first, std::vector<std::string>& lines) {
  const fs::path result(slot_file(file_slot::res)), listing(FULLPATH("shelxs.lst")), input(FULLPATH("shelxs.ins"));
  const bool patterson = xtalmath::upper(card.substr(0, 4)) == "PATT";
  const RunFiles project{result, listing};
  const RunFiles first_aside = set_aside_names(result, listing, card);
  const RunFiles second_aside = set_aside_names(result, listing, "TREF");
  try {
    move_files(project, first_aside);
  } catch (const std::exception& e) {
    say(std::string(" --->>> Run 1 stays the result: its files cannot be set aside (") + e.what() + ")");
    return {std::move(first), false};
  }
  first.result_file = first_aside.result.string();
  first.listing_file = first_aside.listing.string();
  const std::string why = patterson                 ? "run 1 places the heavy atoms"
                          : !run_is_solution(first) ? "run 1 is no convincing solution"
                                                    : "run 1 places only " + atom_count(first) + " atoms";
  lines.push_back(" --->>> Run 2, \"TREF\": the direct methods with their default trials, as " + why);
  say(lines.back());
  write_to_job_window("");
  SolutionResult second;
  try {
    syskit::write_file_atomic(input, with_card(instructions, "TREF"));
    steps.solve_again();
    second = read_solution(result.string(), listing.string());
    judge_fit(second, instructions);
  } catch (const std::exception& e) {
    write_to_job_window(std::string(" --->>> Run 2 failed: ") + e.what());
  }
  write_to_job_window("");
  lines.push_back(" --->>> Run 2, \"TREF\": " + (second.read ? run_figures(second) : std::string("no result")));
  say(lines.back());

  const Choice choice = choose(first, second, patterson);
  try {
    if (!choice.second) {
      move_files(project, second_aside);
      second.result_file = second_aside.result.string();
      second.listing_file = second_aside.listing.string();
      move_files(first_aside, project);
      syskit::write_file_atomic(input, instructions);
      first.result_file = result.string();
      first.listing_file = listing.string();
    }
  } catch (const std::exception& e) {
    say(std::string(" --->>> The result of run 1 cannot be put back: ") + e.what());
    return {std::move(second), false};
  }
  const SolutionResult& other = choice.second ? first : second;
  lines.push_back(" --->>> Kept: run " + std::string(choice.second ? "2" : "1") + ": " + choice.why);
  say(lines.back());
  // Two runs that reach one structure confirm it only where the data do not reject it.
  const SolutionResult& chosen_run = choice.second ? second : first;
  if (choice.confirmed && !patterson && (!chosen_run.fit.judged || data_solution(chosen_run))) {
    lines.push_back(confirmation_line(chosen_run));
    say(lines.back());
  }
  if (other.read) {
    lines.push_back(" --->>> Run " + std::string(choice.second ? "1" : "2") + " stays as " +
                    fs::path(other.result_file).filename().string() + " and " +
                    fs::path(other.listing_file).filename().string());
    say(lines.back());
  }
  KeptResult chosen{choice.second ? std::move(second) : std::move(first), choice.confirmed};
  chosen.result.result_file = result.string();
  chosen.result.listing_file = listing.string();
  return chosen;
}

// The listing of the result kept ends with the story of the runs, so that it tells which runs were made.
void append_to_listing(const std::string& listing, const std::vector<std::string>& lines) {
  std::ofstream out(listing, std::ios::app);
  out << "\n\n AUTO-START: the runs of the structure solution\n\n";
  for (const std::string& line : lines) out << line << '\n';
}

// The line of a run that wrote no result file.
std::string no_result_line(const std::string& listing, std::string_view program) {
  const SolverStop stop = listing_stop(listing);
  return " --->>> " + std::string(program) + " result: no result file was written; listing " + listing +
         ": no solution (next step: " +
         (stop.message.empty() ? "the listing says why; check the space group and the cell contents"
                               : "the solver stopped at \"" + stop.message + "\", the listing says where") +
         ")";
}

// The lines that close a run's story: the result line, the fit that made a solved structure one, where a card
// the solver stopped at stands, the elements to check, and the peaks not counted as atoms (which the result
// file then names as peaks).
std::vector<std::string> result_lines(const SolutionResult& result, bool confirmed, const std::string& instructions,
                                      std::string_view program) {
  std::vector<std::string> lines;
  const SolutionVerdict verdict = solution_verdict(result, confirmed);
  lines.push_back(solution_summary_line(result, verdict, program));
  // The line of a solved structure ends with its count, as scripts read it; the fit that made it one follows.
  if (verdict == SolutionVerdict::solved && result.fit.judged)
    lines.push_back(" --->>> The atoms account for the data: " + fit_words(result.fit));
  const SolverStop& stop = result.stop;
  if (!stop.file.empty()) {
    // The run's instruction file is the project's, copied: the card stands at the same line there.
    const std::string ins = slot_file(file_slot::ins);
    std::string project;
    try {
      project = syskit::read_text_file(ins);
    } catch (const std::exception&) {}
    if (!project.empty() && project == instructions)
      lines.push_back(" --->>> " + stop.file + " is a copy of " + ins + ": the card stands at line " +
                      std::to_string(stop.line) + " there");
  }
  if (verdict == SolutionVerdict::solved || verdict == SolutionVerdict::partial)
    lines.push_back(element_types_line(result));
  const bool doubtful_peaks = std::any_of(result.doubtful.begin(), result.doubtful.end(),
                                          [](const DoubtfulAtom& d) { return !d.atom && !d.by_data; });
  const bool unconfirmed =
      std::any_of(result.doubtful.begin(), result.doubtful.end(), [](const DoubtfulAtom& d) { return d.by_data; });
  if (!result.ripples.empty()) lines.push_back(ripples_line(result));
  if (doubtful_peaks) lines.push_back(doubtful_peaks_line(result));
  if (unconfirmed) lines.push_back(unconfirmed_peaks_line(result));
  if (!result.ripples.empty() || doubtful_peaks || unconfirmed)
    if (const std::string fault = keep_ripples_as_peaks(result); !fault.empty())
      lines.push_back(" --->>> The result file still names them as atoms: " + fault);
  return lines;
}

// The runs of the solution on shelxs.ins: the run of its card, and for a Patterson card, or a direct-methods
// card of few trials whose E-map is no solution, a second run with the direct methods' defaults; the better
// result stays the project's. Nothing where the solver left no result (said); `instructions` the text the
// runs read.
std::optional<KeptResult> solution_runs(const AutostartSteps& steps, std::string& instructions) {
  if (steps.solve) steps.solve();
  const std::string result = slot_file(file_slot::res), listing = FULLPATH("shelxs.lst");
  if (!syskit::is_file(result)) {
    write_to_job_window("");
    say(no_result_line(listing, "AUTO-START"));
    return std::nullopt;
  }
  instructions.clear();
  try {
    instructions = syskit::read_text_file(FULLPATH("shelxs.ins"));
  } catch (const std::exception&) {}
  const std::string card = method_card(instructions);
  KeptResult kept{read_solution(result, listing), false};
  judge_fit(kept.result, instructions);
  const bool patterson = xtalmath::upper(card.substr(0, 4)) == "PATT";
  std::istringstream tref(card);
  std::string word, trials;
  tref >> word >> trials;
  const bool few_trials = xtalmath::upper(word) == "TREF" && !trials.empty();
  // A run that stopped at an error of its input stops there again with any other method card.
  // A run of few trials whose atoms the data take but that leaves sites of the formula empty is tried once more
  // as well: the data then keep the run whose atoms fit them better.
  const bool short_of_sites = kept.result.formula_sites > 0 && kept.result.atoms_found < kept.result.formula_sites;
  const bool again =
      steps.solve_again && kept.result.read && kept.result.stop.message.empty() &&
      (patterson || (few_trials && (kept.result.atoms.empty() || !run_is_solution(kept.result) || short_of_sites)));
  if (again) {
    std::vector<std::string> lines;
    write_to_job_window("");
    lines.push_back(" --->>> Run 1, \"" + card + "\" (the card of the instruction file): " + run_figures(kept.result));
    say(lines.back());
    kept = solve_once_more(steps, instructions, card, std::move(kept.result), lines);
    append_to_listing(listing, lines);
  }
  return kept;
}

// The project's instruction file and struct.cif given the group's cards and names (each kept first as a
// numbered backup, as the Space Group Tool's Update Model keeps them), and shelxs.ins made from the instruction
// file; false where a step failed (said).
bool write_space_group(const std::string& group) {
  SpaceGroupDisplay display;
  std::vector<std::string> notes;
  if (lookup_space_group(group, display))
    update_model_space_group(slot_file(file_slot::ins), FULLPATH("struct.cif"), display, notes);
  for (const std::string& note : notes) say(" --->>> " + note);
  if (display.shelx_cards.empty()) {
    say(" --->>> No cards could be made for the space group " + group);
    return false;
  }
  CRYSTAL_INFO.space_group = group;
  int copy_error = 0;
  COPY_FILE_ASCII_MODE(slot_file(file_slot::ins), FULLPATH("shelxs.ins"), copy_error);
  return copy_error != 1;
}

// The carried atoms as the solver wrote them (`carried`, read from its result) grown by Fourier recycling from
// them (grown_structure), and written by the solver again with the atoms added: the two halves of the first run
// hold most of the structure, and the atoms neither half placed show in the maps their phases give.
// `instructions` becomes the text the solver read.
void grow_carried_atoms(const AutostartSteps& steps, SolutionResult& carried, std::string& instructions,
                        const std::string& project_instructions, std::vector<std::string>& lines) {
  if (!carried.read) return;
  maps::DataLimits limits;
  std::string error;
  if (!maps::data_limits_of(instructions, "shelxs.ins", limits, error)) return;
  int added = 0;
  const std::vector<CarriedAtom> grown = grown_structure(carried, fit_reflection_file(), limits.hklf, &added);
  if (grown.empty()) return;
  const std::string grown_instructions = with_carried_atoms(project_instructions, grown);
  if (grown_instructions.empty()) return;
  syskit::write_file_atomic(FULLPATH("shelxs.ins"), grown_instructions);
  lines.push_back(" --->>> " + std::to_string(added) + (added == 1 ? " atom" : " atoms") + " added to the " +
                  std::to_string(grown.size() - static_cast<std::size_t>(added)) +
                  " carried, from maps of the data phased by the atoms (peaks at bonding distances and angles)");
  say(lines.back());
  instructions = grown_instructions;
  steps.solve_again();
  carried = read_solution(slot_file(file_slot::res), FULLPATH("shelxs.lst"));
}

// The first run's atoms carried into the group with the centre (StructureCentre::carried), written by the
// solver as its result, become the project's where their fit beats that of the runs in that group (`higher`,
// whose files then stay beside them): a run there may place the heavy atom and few others, where the first
// run's two halves held most of the structure.
void carry_atoms_into_group(const AutostartSteps& steps, const StructureCentre& centre,
                            std::optional<KeptResult>& higher, std::string& higher_instructions) {
  if (centre.carried.empty() || !steps.solve_again) return;
  std::string project_instructions;
  try {
    project_instructions = syskit::read_text_file(slot_file(file_slot::ins));
  } catch (const std::exception&) {
    return;
  }
  std::string carried_instructions = with_carried_atoms(project_instructions, centre.carried);
  if (carried_instructions.empty()) return;
  const fs::path result(slot_file(file_slot::res)), listing(FULLPATH("shelxs.lst")), input(FULLPATH("shelxs.ins"));
  const RunFiles project{result, listing};
  const RunFiles runs_aside = set_aside_names(result, listing, "centric");
  const RunFiles carried_aside = set_aside_names(result, listing, "carried");
  std::string input_before;
  try {
    input_before = syskit::read_text_file(input);
    move_files(project, runs_aside);
    syskit::write_file_atomic(input, carried_instructions);
  } catch (const std::exception& e) {
    say(std::string(" --->>> The atoms cannot be carried into the new group: ") + e.what());
    return;
  }
  write_to_job_window("");
  std::vector<std::string> lines;
  lines.push_back(" --->>> The " + std::to_string(centre.carried.size()) + " atoms of the first result carried into " +
                  centre.group + " (each averaged with the atom on its image through the centre)");
  say(lines.back());
  SolutionResult carried;
  try {
    steps.solve_again();
    carried = read_solution(result.string(), listing.string());
    grow_carried_atoms(steps, carried, carried_instructions, project_instructions, lines);
    judge_fit(carried, carried_instructions);
  } catch (const std::exception& e) {
    write_to_job_window(std::string(" --->>> The run of the carried atoms failed: ") + e.what());
  }
  const bool runs_solved = higher && run_is_solution(higher->result);
  const bool better = carried.read && !carried.atoms.empty() && carried.fit.judged && data_solution(carried) &&
                      (!runs_solved || !higher->result.fit.judged || carried.fit.r1 < higher->result.fit.r1);
  const std::string runs_r1 =
      higher && higher->result.fit.judged ? fixed(higher->result.fit.r1) : std::string("none judged");
  lines.push_back(" --->>> The carried atoms: " + (carried.read ? run_figures(carried) : std::string("no result")));
  say(lines.back());
  try {
    if (better) {
      lines.push_back(" --->>> Kept: the carried atoms (R1 = " + fixed(carried.fit.r1) + ", against " + runs_r1 +
                      " for the runs in " + centre.group + ", which stay as " + runs_aside.result.filename().string() +
                      " and " + runs_aside.listing.filename().string() + ")");
      say(lines.back());
      append_to_listing(listing.string(), lines);
      carried.result_file = result.string();
      carried.listing_file = listing.string();
      higher = KeptResult{std::move(carried), false};
      higher_instructions = carried_instructions;
      return;
    }
    move_files(project, carried_aside);
    move_files(runs_aside, project);
    syskit::write_file_atomic(input, input_before);
  } catch (const std::exception& e) {
    say(std::string(" --->>> The files of the runs cannot be put back: ") + e.what());
    return;
  }
  lines.push_back(" --->>> Kept: the runs in " + centre.group + " (R1 = " + runs_r1 + "); the carried atoms stay as " +
                  carried_aside.result.filename().string() + " and " + carried_aside.listing.filename().string());
  say(lines.back());
  append_to_listing(listing.string(), lines);
}

// Where one heavy atom holds most of the scattering its intensities do not tell a centric crystal from an
// acentric one, and the group chosen by them may lack a centre of symmetry that the crystal has. The atoms of
// the result then tell: where they stand symmetric through a point, the structure is solved again in the group
// with that centre, and that result is kept where its atoms are a solution. The result in the group without
// the centre stays beside it (name-p1.res, shelxs-p1.lst); where the group with it gives no solution, the
// project goes back to the group without.
void centre_from_the_structure(const AutostartSteps& steps, KeptResult& kept, std::string& instructions) {
  const SolutionResult& r = kept.result;
  if (!r.read || !r.fit.judged || !(r.fit.fits() || data_solution(r))) return;
  const double share = heaviest_element_share(r);
  if (share < HEAVY_ELEMENT_SHARE) return;
  const std::optional<StructureCentre> centre = centre_from_structure(r);
  if (!centre) return;
  const std::string before(xtalmath::trim(CRYSTAL_INFO.space_group));
  write_to_job_window("");
  say(" --->>> One element holds " + fixed(share, 2) +
      " of the scattering power of the cell, so that the intensities " +
      "do not tell whether the crystal has a centre of symmetry; its atoms do: " + std::to_string(centre->matched) +
      " of the " + std::to_string(centre->atoms) + " atoms in general positions found in " + before +
      " stand on an image of an atom through the point " + fixed(centre->centre[0], 4) + " " +
      fixed(centre->centre[1], 4) + " " + fixed(centre->centre[2], 4) + ", a centre of symmetry: the structure is " +
      "solved again in " + centre->group + ", with its origin there");
  const fs::path result(slot_file(file_slot::res)), listing(FULLPATH("shelxs.lst"));
  const FirstSolveAside lower{{result, listing}, set_aside_names(result, listing, before), instructions};
  lower.set_aside();
  std::string higher_instructions;
  const auto go_back = [&](const std::string& why) {
    say(" --->>> " + why + ": the result in " + before + " stays the project's");
    write_space_group(before);
    lower.bring_back(set_aside_names(result, listing, centre->group), higher_instructions);
  };
  if (!write_space_group(centre->group)) {
    go_back("The crystal data could not be written for " + centre->group);
    return;
  }
  std::optional<KeptResult> higher = solution_runs(steps, higher_instructions);
  carry_atoms_into_group(steps, *centre, higher, higher_instructions);
  if (higher && run_is_solution(higher->result)) {
    write_to_job_window("");
    say(" --->>> Kept: the solution in " + centre->group + "; the one in " + before + " stays as " +
        lower.aside.result.filename().string() + " and " + lower.aside.listing.filename().string());
    kept = std::move(*higher);
    instructions = std::move(higher_instructions);
    return;
  }
  write_to_job_window("");
  go_back("The solution in " + centre->group + " is no solution");
}

// The project's instruction file and struct.cif written for Z formula units in the cell (ZERR, UNIT and
// _cell_formula_units_Z; each file kept first as a numbered backup) from the crystal data the run took, and
// shelxs.ins made from the instruction file; false where a step failed (said).
bool write_cell_contents(int z) {
  const std::string ins = slot_file(file_slot::ins), cif = FULLPATH("struct.cif");
  const std::set<std::string> ins_before = numbered_copies(ins), cif_before = numbered_copies(cif);
  const int z_before = STRUCTURE_MODEL.z;
  STRUCTURE_MODEL.z = z;
  if (run_crystal_data_job(0) != 0 || STRUCTURE_MODEL.z != z) {
    say(" --->>> The crystal data could not be written for Z = " + std::to_string(z));
    STRUCTURE_MODEL.z = z_before;
    return false;
  }
  OVXSTARTJOB("AUTO-START - SHELXS - Crystal Structure Solution", 0);
  for (const std::string& copy : numbered_copies(ins))
    if (!ins_before.contains(copy)) say(" --->>> Earlier instruction file kept as " + copy);
  for (const std::string& copy : numbered_copies(cif))
    if (!cif_before.contains(copy)) say(" --->>> Earlier struct.cif kept as " + copy);
  int copy_error = 0;
  COPY_FILE_ASCII_MODE(ins, FULLPATH("shelxs.ins"), copy_error);
  return copy_error != 1;
}

// ZERR and UNIT halved alike pass every check of the cards: the volume per atom of such a cell is that of a
// loosely packed crystal, and the volume alone cannot tell the two apart. The fit can: where the cards' Z
// gives no solution and the volume would hold twice as many formula units (a Z the group holds), the
// structure is solved again at that Z, and that result kept where its atoms are a solution and the data
// confirm more of them than the sites the cards' Z gives (a loose crystal solved no better at the doubled
// Z places no more atoms than its own). The result at the cards' Z stays beside it (name-z1.res,
// shelxs-z1.lst); else the files go back to the cards' Z.
void z_from_the_fit(const AutostartSteps& steps, KeptResult& kept, std::string& instructions, int volume_z) {
  const int given = STRUCTURE_MODEL.z;
  const SolutionResult& r = kept.result;
  if (given <= 0 || volume_z != 2 * given || !r.read || !r.stop.message.empty() || run_is_solution(r)) return;
  const std::string cards = "Z = " + std::to_string(given), doubled = "Z = " + std::to_string(volume_z);
  write_to_job_window("");
  say(" --->>> At " + cards + " of the cards the atoms found are no solution, and the cell of " +
      fixed(STRUCTURE_MODEL.cell.volume(), 1) + " A^3 would hold " + doubled + ": the structure is solved again at " +
      doubled + ", with the cell contents " + std::to_string(volume_z) + " times the formula");
  const fs::path result(slot_file(file_slot::res)), listing(FULLPATH("shelxs.lst"));
  const FirstSolveAside first{
      {result, listing}, set_aside_names(result, listing, "z" + std::to_string(given)), instructions};
  first.set_aside();
  std::string again_instructions;
  const auto go_back = [&](const std::string& why) {
    say(" --->>> " + why + ": the result at " + cards + " stays the project's, and so do its cards");
    write_cell_contents(given);
    first.bring_back(set_aside_names(result, listing, "z" + std::to_string(volume_z)), again_instructions);
  };
  if (!write_cell_contents(volume_z)) {
    go_back("The crystal data could not be written for " + doubled);
    return;
  }
  std::optional<KeptResult> again = solution_runs(steps, again_instructions);
  const auto confirmed = [](const SolutionResult& a) { return a.fit.judged ? a.fit.confirmed : a.atoms_found; };
  const int sites = r.formula_sites;
  if (again && run_is_solution(again->result) && confirmed(again->result) > sites) {
    write_to_job_window("");
    say(" --->>> At " + doubled + " the data confirm " + std::to_string(confirmed(again->result)) +
        " atoms, more than the " + std::to_string(sites) + " sites of the formula at " + cards);
    say(" --->>> Kept: the solution at " + doubled + ", the Z of the instruction file and struct.cif now; the one at " +
        cards + " stays as " + first.aside.result.filename().string() + " and " +
        first.aside.listing.filename().string());
    kept = std::move(*again);
    instructions = std::move(again_instructions);
    return;
  }
  write_to_job_window("");
  if (again && run_is_solution(again->result))
    go_back("At " + doubled + " the data confirm " + std::to_string(confirmed(again->result)) +
            " atoms, no more than the " + std::to_string(sites) + " sites of the formula at " + cards +
            " (the fit does not show twice the formula units)");
  else
    go_back("At " + doubled + " the atoms are no solution either");
}

// The solution (step 12): the runs of the solution, Z from the fit where the cell would hold twice the cards'
// Z, the centre of symmetry where the structure must tell it, then the result line.
void solve_structure(const AutostartSteps& steps, int volume_z) {
  std::string instructions;
  std::optional<KeptResult> kept = solution_runs(steps, instructions);
  if (!kept) return;
  z_from_the_fit(steps, *kept, instructions, volume_z);
  centre_from_the_structure(steps, *kept, instructions);
  write_to_job_window("");
  for (const std::string& line : result_lines(kept->result, kept->confirmed, instructions, "AUTO-START")) say(line);
}

// The reflection file of a run that nobody sees, among several in the folder: the project's own, with the
// others it passes over; without it none, and `said` tells the user what there is to choose from.
struct UnseenChoice {
  std::string file;  // full path; empty when none is taken
  std::string said;
};
UnseenChoice choose_unseen_reflection_file(const std::vector<ReflectionCandidate>& candidates) {
  const std::string standard = fs::path(slot_file(file_slot::hkl)).filename().string();
  // The name as the project spells it is the project's own; another spelling of it (Sucrose.hkl beside
  // sucrose.hkl) is only taken when that name is not there, and then only when it is the one such file.
  std::string own;
  for (const ReflectionCandidate& c : candidates)
    if (c.file == standard) own = c.file;
  if (own.empty()) {
    std::vector<std::string> spellings;
    for (const ReflectionCandidate& c : candidates)
      if (xtalmath::upper(c.file) == xtalmath::upper(standard)) spellings.push_back(c.file);
    if (spellings.size() == 1) own = spellings.front();
  }
  std::vector<std::string> others;
  for (const ReflectionCandidate& c : candidates)
    if (c.file != own) others.push_back(c.file);
  if (own.empty())
    return {{},
            "Several reflection files and none of them is the project's own " + standard + ": " + listed(others) +
                ". Nobody sees the \"Set HKL File\" window that would ask which: copy the one to work on to " +
                standard + ", or start AUTO-START where a screen shows that window"};
  return {FULLPATH(own), " --->>> Reflection file " + own + ", the project's own; passed over: " + listed(others) +
                             " (on a screen, AUTO-START asks which in the \"Set HKL File\" window)"};
}

// What the crystal-data sheet, filled in from the project's files alone, would ask for: the STRUCT.CIF
// items to give, or the sheet's own words for a fault no item mends; empty when it passes. The sheet's
// checks find the faults, one at a time; each item found missing is given a stand-in so that they go on.
std::string crystal_data_lacks() {
  struct Item {
    std::string_view fault;      // the check's words, as far as they name the item
    std::string_view what, cif;  // the STRUCT.CIF items, a blank between two
    void (*stand_in)(CrystalDataSheet&);
  };
  static constexpr std::string_view sizes = "_exptl_crystal_size_max _exptl_crystal_size_mid _exptl_crystal_size_min";
  static const Item items[] = {
      {"Please give description of crystal morphology", "morphology", "_exptl_crystal_description",
       [](CrystalDataSheet& s) { s.description = "block"; }},
      {"Please give colour of crystal", "colour", "_exptl_crystal_colour",
       [](CrystalDataSheet& s) { s.colour = "colourless"; }},
      {"Please give crystal dimensions", "size", sizes, [](CrystalDataSheet& s) { s.size_text = "0.3 0.2 0.1"; }},
      {"Please give 3 crystal dimensions", "three dimensions", sizes,
       [](CrystalDataSheet& s) { s.size_text = "0.3 0.2 0.1"; }},
      {"Please give the chemical formula", "formula", "_chemical_formula_sum",
       [](CrystalDataSheet& s) { s.formula = "C"; }},
  };
  CrystalDataSheet sheet = gathered_crystal_data_sheet();
  std::vector<std::string> what, cif;
  std::string other;
  for (std::size_t pass = 0; pass <= std::size(items); ++pass) {
    AcceptedCrystalData accepted;
    const std::optional<SheetFault> fault = check_crystal_data_sheet(sheet, accepted);
    if (!fault) break;
    const Item* item = std::find_if(std::begin(items), std::end(items),
                                    [&](const Item& i) { return fault->message.starts_with(i.fault); });
    if (item == std::end(items)) {
      other = sheet_fault_line(fault->message);
      break;
    }
    what.emplace_back(item->what);
    std::istringstream names{std::string(item->cif)};
    for (std::string name; names >> name;) cif.push_back(name);
    item->stand_in(sheet);
  }
  if (what.empty() && other.empty()) return {};
  const std::string file = FULLPATH("struct.cif");
  const bool cif_there = syskit::is_file(file);
  std::string text = " --->>> The crystal-data sheet ";
  if (!what.empty())
    text += "lacks the crystal's " + listed(what) + ", and nobody can type " + (what.size() > 1 ? "them" : "it") +
            " in here: give " + (what.size() > 1 ? "them" : "it") + " in " + file + " as " + listed(cif) +
            (cif_there ? "" : " (there is no struct.cif yet: a file of these lines will do)");
  if (!other.empty()) text += (what.empty() ? "says: " : "; it also says: ") + other;
  return text + ". Then start AUTO-START again, or where a screen shows the sheet";
}

bool unknown_space_group() { return xtalmath::lower(xtalmath::trim(CRYSTAL_INFO.space_group)) == "unknown"; }

// "a 9.521, b 12.310, c 6.140 A, alpha 90.00, beta 90.00, gamma 90.00"
std::string cell_words(const xtalmath::UnitCell& c) {
  return "a " + fixed(c.a()) + ", b " + fixed(c.b()) + ", c " + fixed(c.c()) + " A, alpha " + fixed(c.alpha(), 2) +
         ", beta " + fixed(c.beta(), 2) + ", gamma " + fixed(c.gamma(), 2);
}

// The line (from 1) of the first card of that name in a SHELX instruction file, and its text; 0 without one.
std::pair<int, std::string> card_line(const std::string& file, std::string_view name) {
  std::string text;
  try {
    text = syskit::read_text_file(file);
  } catch (const std::exception&) {
    return {0, {}};
  }
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (xtalmath::upper(line.substr(0, 4)) == name && (line.size() == 4 || line[4] == ' ' || line[4] == '\t'))
      return {number, std::string(xtalmath::trim(line))};
  }
  return {0, {}};
}

// Z, the UNIT card and the formula against the cell volume and the group found, before the crystal data
// take them: a Z the cell cannot hold is said with both numbers and where they stand, and the one that fits
// is taken (STRUCTURE_MODEL's Z, which the crystal data take). Returns the words of a stop when none fits,
// else "". `cell_changed`: LePage's cell was taken, Z and the UNIT card scaled with its volume. `volume_z`:
// the Z the group holds nearest to what the volume holds, 0 where the cell contents tell none.
std::string settle_cell_contents(bool cell_changed, int& volume_z) {
  volume_z = 0;
  StructureModel& m = STRUCTURE_MODEL;
  std::string formula(xtalmath::trim(CRYSTAL_INFO.formula));
  if (formula.empty()) formula = F_GETCHEMICALFORMULA();
  std::vector<std::string> symbols;
  std::vector<double> counts;
  int n = 0;
  std::string parsed = formula;
  CHFORM(parsed, symbols, counts, n);
  if (n <= 0) return {};  // the crystal-data sheet says what is wrong with it
  symbols.resize(static_cast<std::size_t>(n));
  counts.resize(static_cast<std::size_t>(n));
  CellContentsFacts f;
  f.volume = m.cell.volume();
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    const std::string e = xtalmath::upper(xtalmath::trim(symbols[k]));
    if (e != "H" && e != "D") f.non_hydrogen += counts[k];
  }
  const std::string ins = slot_file(file_slot::ins);
  const std::string name = fs::path(ins).filename().string();
  const std::string scaled = cell_changed ? ", scaled to the cell LePage offered" : "";
  f.z = m.z;
  if (const int line = card_line(ins, "ZERR").first; line > 0)
    f.z_where = name + " line " + std::to_string(line) + scaled;
  const std::vector<std::string> names(m.sfac_names.begin(), m.sfac_names.begin() + std::max(m.sfac_count, 0));
  const std::vector<int> units(m.unit_counts.begin(), m.unit_counts.begin() + std::max(m.sfac_count, 0));
  f.unit_z = unit_card_formula_units(names, units, symbols, counts);
  if (const int line = card_line(ins, "UNIT").first; line > 0) {
    f.unit_where = name + " line " + std::to_string(line) + scaled;
    for (std::size_t t = 0; t < units.size(); ++t) f.unit_text += (t == 0 ? "" : " ") + std::to_string(units[t]);
  } else {
    f.unit_z.reset();
  }
  if (f.z > 0 && f.z_where.empty())
    f.z_where = syskit::is_file(ins) ? "Z of " + name : "estimated from the cell volume, with no " + name;
  f.group = std::string(xtalmath::trim(CRYSTAL_INFO.space_group));
  f.orbits = position_multiplicities(f.group);
  f.least_volume = least_volume_per_atom(symbols);
  const CellContentsVerdict verdict = check_cell_contents(f);
  volume_z = verdict.volume_z;
  if (verdict.said.empty()) return {};
  write_to_job_window("");
  say(" --->>> " + verdict.said);
  if (verdict.z <= 0) return " --->>> " + verdict.said;
  m.z = verdict.z;
  return {};
}

// The files LePage rewrote for a new cell stand beside an instruction file of the old one until the
// crystal-data step writes the new one: a run that stops before that puts them back, and says so, so that
// a project's files never stand in two cells.
class NewCellFiles {
 public:
  NewCellFiles()
      : journal_(FULLPATH(std::string(LEPAGE_UNDO_FILE))),
        cell_(STRUCTURE_MODEL.cell),
        cell_su_(STRUCTURE_MODEL.cell_su),
        z_(STRUCTURE_MODEL.z),
        units_(STRUCTURE_MODEL.unit_counts) {}
  NewCellFiles(const NewCellFiles&) = delete;
  NewCellFiles& operator=(const NewCellFiles&) = delete;
  ~NewCellFiles() {
    try {
      put_back();
    } catch (const std::exception&) {}
  }
  // The instruction file states the new cell now.
  void keep() {
    if (syskit::is_file(journal_)) keep_lepage_files(journal_);
  }
  // LePage's cell was taken in this run.
  bool applied() const { return syskit::is_file(journal_); }
  // The cell the project came with, before LePage's: the files and the model go back to it now, and the run
  // goes on in it.
  void put_back_for_the_run() { put_back(""); }
  const xtalmath::UnitCell& cell_given() const { return cell_; }

 private:
  // `why`: what the run says of the files going back; empty when the caller has said it.
  void put_back(std::string_view why) {
    if (!syskit::is_file(journal_)) return;
    const std::vector<std::string> said = put_back_lepage_files(journal_);
    StructureModel& m = STRUCTURE_MODEL;
    m.cell = cell_;
    m.cell_su = cell_su_;
    m.z = z_;
    m.unit_counts = units_;
    if (!why.empty()) {
      write_to_job_window("");
      say(why);
    }
    for (const std::string& line : said) say(" --->>> " + line);
  }
  void put_back() {
    put_back(" --->>> The run stopped before " + fs::path(slot_file(file_slot::ins)).filename().string() +
             " took the cell LePage offered: the files rewritten for that cell go back to the cell of the instruction "
             "file");
  }
  std::string journal_;
  xtalmath::UnitCell cell_;
  std::array<double, 6> cell_su_;
  int z_;
  std::array<int, MAX_SFAC_TYPES> units_;
};

// Two readings of HKLF cards that take the reflections alike.
bool same_hklf(const InstructionHklfReading& a, const InstructionHklfReading& b) {
  return a.ok() == b.ok() && same_reading(a.card.settings, b.card.settings);
}

// "\"HKLF 4 1 0 1 0 1 0 0 0 0 1\" (line 120)", or the plain card where the file has none.
std::string card_words(const InstructionHklfReading& r) {
  if (!r.ok()) return "an HKLF card that cannot be read (" + r.fault + ")";
  if (r.card.line == 0) return "the plain HKLF 4 (it has no HKLF card)";
  return "\"" + r.card.card + "\" (line " + std::to_string(r.card.line) + ")";
}

// Steps 5 to 12, after the reflection file is known; returns at the first failed step, with the step at
// which the run stopped (its reason said there), or empty when the solution was tried.
std::string solve_and_draw(const AutostartSteps& steps, bool reduction_ran, bool unseen,
                           const std::vector<std::string>& opening) {
  if (!reduction_ran) OVXCREATEIOWINDOW("AUTOSTART - Output Window");
  // What the run took before its window opened: the files it chose, the cell it started from.
  for (const std::string& line : opening) say(line);
  if (!opening.empty()) write_to_job_window("");

  // The card the run reads the reflections through, from its first step to the solution.
  const InstructionHklfReading data_card = project_hklf_card();

  banner(AUTOSTART_ESTATS);
  int ierr = 0;
  if (steps.estats) steps.estats(1, ierr);
  if (ierr != 0) return "its E statistics";
  OVXSTARTJOB("AUTO-START - E-STATISTICS", 0);
  JOB_CONTROL.stop_flag = 0;
  pause(steps, 2);
  write_to_job_window("");
  write_to_job_window("");

  banner(AUTOSTART_LATTICE);
  if (steps.lattice_exceptions) steps.lattice_exceptions();
  pause(steps, 2);
  write_to_job_window("");

  banner(AUTOSTART_LEPAGE);
  NewCellFiles new_cell;
  if (steps.lepage) steps.lepage();
  if (JOB_CONTROL.stop_flag != 0) return "the LePage check";
  pause(steps, 2);
  write_to_job_window("");

  banner(AUTOSTART_ASSIGN);
  if (steps.laue) steps.laue();
  if (JOB_CONTROL.stop_flag != 0) return "the space-group assignment";
  pause(steps, 2);
  OVXSTARTJOB("AUTO-START - Automatic Space Group Assignment", 0);

  // LePage's cell is a metric one: a pseudo-symmetric cell (beta within its criterion of 90 degrees) whose
  // symmetry the intensities do not show fits no group of its system (none at all, or only one of a lower
  // system the data show, in axes LePage chose for the higher). The data's own cell then stands, and the run
  // goes on in it.
  if ((unknown_space_group() || group_below_cell_system()) && new_cell.applied()) {
    const xtalmath::UnitCell offered = STRUCTURE_MODEL.cell;
    write_to_job_window("");
    say(" --->>> No space group of the data fits the cell LePage offered (" + cell_words(offered) +
        "): the run goes on in the cell the data came in (" + cell_words(new_cell.cell_given()) +
        "), whose symmetry the intensities show");
    new_cell.put_back_for_the_run();
    READREFLECTIONFILE();
    CRYSTAL_INFO.crystal_system = "unknown";
    write_to_job_window("");
    banner(AUTOSTART_ASSIGN);
    if (steps.laue) steps.laue();
    if (JOB_CONTROL.stop_flag != 0) return "the space-group assignment";
    OVXSTARTJOB("AUTO-START - Automatic Space Group Assignment", 0);
  }

  // A rhombohedral crystal indexed in the reverse setting: the LATT 3 card of its group describes the obverse
  // one, so the reflections go to that setting before any card is written for them (the file given is kept
  // as a numbered copy, and goes back if the run stops before the instruction file is written). The E
  // statistics and the group read the lattice from that card: both are worked out again on the data in the
  // setting the card describes.
  const bool lepage_cell = new_cell.applied();
  // The group worked out again on the data in new axes, after their E statistics where the lattice changed;
  // the step that stopped, or empty. (The statistics read the cell of the instruction file, which has not
  // taken new axes yet: a change that keeps the lattice keeps their verdict, and they are not run again.)
  const auto group_again = [&](bool statistics) -> std::string {
    write_to_job_window("");
    if (statistics) {
      banner(AUTOSTART_ESTATS);
      if (steps.estats) steps.estats(1, ierr);
      if (ierr != 0) return "its E statistics";
      OVXSTARTJOB("AUTO-START - E-STATISTICS", 0);
      JOB_CONTROL.stop_flag = 0;
      write_to_job_window("");
    }
    banner(AUTOSTART_ASSIGN);
    CRYSTAL_INFO.crystal_system = "unknown";
    if (steps.laue) steps.laue();
    if (JOB_CONTROL.stop_flag != 0) return "the space-group assignment";
    OVXSTARTJOB("AUTO-START - Automatic Space Group Assignment", 0);
    return {};
  };
  // A monoclinic crystal in a cell of orthorhombic metric whose two-fold axis is a or c: no group of either
  // system fits the data in these axes, and the Monoclinic groups take the two-fold axis as b. The data go
  // to axes where it is (kept numbered, and put back if the run stops before the instruction file is written),
  // and the statistics and the group are worked out there.
  if (unknown_space_group()) {
    if (const std::optional<xtalmath::Mat3> axes = monoclinic_axis_to_b()) {
      const xtalmath::UnitCell given = STRUCTURE_MODEL.cell;
      const xtalmath::Mat3& m = *axes;
      const auto length = [&](int row) { return m(row, 1) != 0 ? given.a() : m(row, 2) != 0 ? given.b() : given.c(); };
      const xtalmath::UnitCell to_b(length(1), length(2), length(3), 90, 90, 90);
      write_to_job_window("");
      say(" --->>> The two-fold axis of the crystal is the cell's " + std::string(m(2, 1) != 0 ? "a" : "c") +
          " axis: the reflections go to the axes where it is b (" + cell_words(to_b) +
          "), and the space group is worked out again");
      LEPAGE_TRHKL(m, to_b, 'm');
      if (const std::string stop = group_again(false); !stop.empty()) return stop;
    }
  }
  if (!unknown_space_group() && reverse_rhombohedral_setting_chosen()) {
    write_to_job_window("");
    say(" --->>> The reflections are those of the reverse setting of the rhombohedral lattice (h-k+l = 3n), and the "
        "LATT 3 card of " +
        std::string(xtalmath::trim(CRYSTAL_INFO.space_group)) +
        " describes the obverse one: they are taken to the obverse setting (a' = -a, b' = -b, c' = c; "
        "TRANSFORM's R(reverse) to R(obverse)), and the E statistics and the space group are worked out again");
    LEPAGE_TRHKL(reverse_to_obverse_axes(), STRUCTURE_MODEL.cell, 'h');
    if (const std::string stop = group_again(true); !stop.empty()) return stop;
    if (!unknown_space_group() && reverse_rhombohedral_setting_chosen()) {
      say(" --->>> The reflections are still those of the reverse setting: no card can describe them, and the "
          "solution does not start");
      return "the reverse setting of the rhombohedral lattice";
    }
  }

  if (unknown_space_group()) {
    OVXINFOMESSAGE("Cannot determine space group !%nlAUTOSTART program finishes.");
    return "the space-group assignment";
  }

  // The solution must start from the instruction file of this run: one that the crystal-data step did
  // not replace (its writer failed) is the old model, not this run's.
  const std::string ins = slot_file(file_slot::ins);
  const auto ins_before = identity_of(ins);
  // The crystal-data step keeps the instruction file it replaces (it may hold the user's model) as a
  // numbered backup (name001.ins ...); the run says which.
  const std::set<std::string> copies_before = numbered_copies(ins);
  if (unseen) {
    if (const std::string lacks = crystal_data_lacks(); !lacks.empty()) {
      write_to_job_window("");
      say(lacks);
      return "the crystal data:" + lacks.substr(std::string_view(" --->>>").size());
    }
  }
  int volume_z = 0;
  if (const std::string fault = settle_cell_contents(lepage_cell, volume_z); !fault.empty())
    return "the cell contents:" + fault.substr(std::string_view(" --->>>").size());
  if (!steps.create_ins || steps.create_ins(0) != 0) return "the crystal data";
  OVXREFRESHWINDOW();
  OVXSTARTJOB("AUTO-START - SHELXS - Crystal Structure Solution", 0);
  if (!slot_exists(file_slot::ins)) return "the instruction file";
  if (ins_before && identity_of(slot_file(file_slot::ins)) == ins_before) {
    write_to_job_window(" --->>> No new instruction file was written: the solution does not start");
    return "the instruction file";
  }
  // The solution reads the reflections through the card of the new instruction file: one that is not the
  // card the run read them through would solve the structure on other axes than the data's.
  if (const InstructionHklfReading written = project_hklf_card(); !same_hklf(written, data_card)) {
    write_to_job_window("");
    say(" --->>> The new " + fs::path(ins).filename().string() + " reads the reflections through " +
        card_words(written) + ", but the run read them through " + card_words(data_card) +
        " of the instruction file it started from: the solution does not start (next step: give the new file "
        "the HKLF card the data need, then Solve > SHELXS-97)");
    return "the instruction file's HKLF card";
  }
  new_cell.keep();
  for (const std::string& copy : numbered_copies(ins))
    if (!copies_before.contains(copy)) write_to_job_window(" --->>> Earlier instruction file kept as " + copy);
  int copy_error = 0;
  COPY_FILE_ASCII_MODE(slot_file(file_slot::ins), FULLPATH("shelxs.ins"), copy_error);
  if (copy_error == 1) return "the solution's instruction file";

  write_to_job_window("");
  write_to_job_window("");
  banner(AUTOSTART_SHELXS);
  write_to_job_window("");
  // The solution writes the project's .res afresh: the result of an earlier run stays as name.res.bak.
  if (slot_exists(file_slot::res)) {
    int backup_error = 0;
    OVXCOPYFILE(slot_file(file_slot::res), slot_file(file_slot::res) + ".bak", backup_error);
    if (backup_error != 0) {
      OVXINFOMESSAGE("Cannot keep a backup of " + slot_file(file_slot::res) + "%nlAUTOSTART program finishes.");
      return "the backup of the result file";
    }
  }
  solve_structure(steps, volume_z);
  write_to_job_window(" Now starting MODELDRAW to view results ......");
  OVXREFRESHWINDOW();
  if (steps.draw) steps.draw();
  return {};
}

// The project's reflection file spelled otherwise on disk (SUCROSE.HKL for sucrose.hkl) is the one every step
// reads, and rewrites: the run names it so from here on, and the returned line says so; "" for the file as
// the project spells it, or another the user chose.
std::string reflection_file_spelling() {
  const std::string slot = slot_file(file_slot::hkl);
  const std::optional<fs::path> found = syskit::resolve_case(slot);
  if (!found) return {};
  const std::string own = std::string(xtalmath::trim(PROJECT_STATE.structure_name)) + ".hkl";
  const std::string on_disk = found->filename().string();
  if (on_disk == own || xtalmath::upper(on_disk) != xtalmath::upper(own)) return {};
  FILE_NAME_TABLE[file_slot::hkl] = found->string();
  FILE_NAME_TABLE[file_slot::current_reflection_file] = found->string();
  return " --->>> Reflection file " + on_disk + ": there is no " + own + ", and the project's file is taken as " +
         on_disk + " spells it";
}

// Without its instruction file the run starts from the cell of the crystal-data CIFs, or not at all: a cell
// made up for it would pass for the crystal's in every step. Returns why it cannot start (naming the file and
// what writes it), else "", with `taken` the line that says where the cell came from ("" with the file there).
std::string starting_cell(std::string& taken) {
  taken.clear();
  if (const auto ins = syskit::resolve_case(slot_file(file_slot::ins)); ins && syskit::is_file(*ins)) return {};
  const std::string ins_name = fs::path(slot_file(file_slot::ins)).filename().string();
  const std::optional<CifCell> cif = cif_cell();
  if (!cif || !cif->fault.empty())
    return "There is no " + ins_name + ", whose CELL card gives the cell that AUTO-START starts from, and " +
           (cif ? cif->fault : "neither struct.cif nor dreduc.cif gives one (_cell_length_a ... _cell_angle_gamma)") +
           ": write " + ins_name +
           " with Model > PRELIM > Initialise Files (the crystal-data sheet), or give the cell in struct.cif, then "
           "start AUTO-START again";
  StructureModel& m = STRUCTURE_MODEL;
  m.cell = xtalmath::UnitCell(cif->cell);
  m.cell_su = cif->su;
  std::string wavelength;
  if (const std::optional<StatedWavelength> w = cif_wavelength(); w && w->fault.empty()) {
    m.wavelength = w->wavelength;
    wavelength = ", the wavelength " + w->text + " A from " + w->file;
  }
  taken = " --->>> There is no " + ins_name + ": the cell is taken from " + cif->file + " (" + cell_words(m.cell) +
          ")" + wavelength + "; the crystal-data step writes " + ins_name;
  return {};
}

// A run that stopped at a step (its reason said there) has failed, for a script that waits on the rest.
void stopped_at(std::string_view step) { note_command_failure("AUTO-START stopped at " + std::string(step)); }

}  // namespace

AutostartSteps& autostart_steps() {
  static AutostartSteps steps;
  return steps;
}

std::array<std::string, 3> autostart_banner(std::string_view title) {
  const std::string stars = " " + std::string(62, '*');
  std::string name(title.substr(0, 50));
  name.resize(50, ' ');
  return {stars, " * MODULE " + name + "  *", stars};
}

SolutionVerdict solution_verdict(const SolutionResult& result, bool confirmed) {
  if (!result.read || result.atoms.empty()) return SolutionVerdict::none;
  if (result.fit.judged) {
    // The data judge: a figure of merit, or another run that placed the same atoms, does not make atoms
    // that do not account for the data a solution.
    if (!data_solution(result)) return SolutionVerdict::unconfirmed;
    if (2 * formula_atoms_placed(result) < result.formula_sites) return SolutionVerdict::partial;
    return SolutionVerdict::solved;
  }
  if (result.re >= CONVINCING_RE && !confirmed) return SolutionVerdict::unconfirmed;
  if (2 * formula_atoms_placed(result) < result.formula_sites) return SolutionVerdict::partial;
  return SolutionVerdict::solved;
}

std::string solution_summary_line(const SolutionResult& result, SolutionVerdict verdict, std::string_view program) {
  std::string line = " --->>> " + std::string(program) + " result: " + result.result_file + " (" +
                     std::to_string(result.sites) + " sites); listing " + result.listing_file + ": " +
                     atom_count(result) + " atoms ";
  const std::string fit = result.fit.judged ? ": " + fit_words(result.fit) : std::string();
  switch (verdict) {
  case SolutionVerdict::solved: return line + "found";
  case SolutionVerdict::partial:
    return line + "found, a partial structure" + fit + " (next step: FOURIER MAP to expand it, or refinement)";
  case SolutionVerdict::unconfirmed:
    if (result.fit.judged)
      return line + "placed, but no convincing solution: " + fit_fault(result) + ", " + fit_words(result.fit) +
             " (next step: check the space group and the cell contents, or SHELXS-97 with more trials)";
    return line + "placed, but no convincing solution: its E-map fits the E values with RE = " + fixed(result.re) +
           ", a solution shows below " + fixed(CONVINCING_RE, 2) +
           " (next step: check the space group and the cell contents, or SHELXS-97 with more trials)";
  case SolutionVerdict::none: break;
  }
  const SolverStop& stop = result.stop;
  if (!stop.message.empty() && !stop.file.empty()) {
    // The instruction file lies beside the listing.
    const fs::path file = fs::path(result.listing_file).parent_path() / stop.file;
    return line + "found: no solution: the solver cannot read line " + std::to_string(stop.line) + " of " +
           file.string() + ", \"" + stop.card + "\": " + stop.message +
           " (next step: mend that card of the instruction file and run the solution again)";
  }
  if (!stop.message.empty())
    return line + "found: no solution: the solver stopped at \"" + stop.message +
           "\" (next step: the listing says where)";
  return line + "found: no solution (next step: check the space group and the cell contents, or SHELXS-97)";
}

std::string ripples_line(const SolutionResult& result) {
  const bool one = result.ripples.size() == 1;
  std::string line = " --->>> Not counted as atoms: " + std::to_string(result.ripples.size()) +
                     (one ? " peak named by an element stands" : " peaks named by an element stand") +
                     " closer to an atom than any bond allows (ripples of its density) and " +
                     (one ? "is kept as a Q peak in the result file:" : "are kept as Q peaks in the result file:");
  const std::vector<std::pair<std::string, std::string>> names = peak_names(result);
  for (std::size_t k = 0; k < result.ripples.size(); ++k) {
    const RipplePeak& p = result.ripples[k];
    const std::string named = with_peak_names(p.label, names);
    line += (k == 0 ? " " : ", ") + named + (named == p.label ? "" : " (" + p.label + " of the listing)") + " " +
            xtalmath::fixed(p.distance, 2) + " A from " + with_peak_names(p.near, names);
  }
  return line;
}

std::string element_types_line(const SolutionResult& result) {
  const int renamed = renamed_by_data(result);
  std::string line =
      " --->>> The elements of the atoms come from their peak heights" +
      (renamed > 0 ? ", " + std::to_string(renamed) + " of them from their fit to the data" : std::string()) +
      ": check them before refinement";
  const bool differ = std::any_of(result.elements.begin(), result.elements.end(),
                                  [](const ElementSites& e) { return e.named != e.expected; });
  if (!differ) return line;
  std::string named, expected;
  for (const ElementSites& e : result.elements) {
    // As chemists write the symbol: "CL" is "Cl".
    const std::string symbol = e.element.substr(0, 1) + xtalmath::lower(e.element.substr(1));
    named += (named.empty() ? "" : ", ") + symbol + " " + std::to_string(e.named);
    expected += (expected.empty() ? "" : ", ") + symbol + " " + std::to_string(e.expected);
  }
  return line + " (named " + named + "; the formula's sites " + (result.sites_estimated ? "about " : "") + expected +
         ")";
}

void RUN_AUTOSTART() {
  const AutostartSteps steps = autostart_steps();  // a step may install others while the run goes on
  // The run's jobs follow one another: between them no other run may take the project's work files.
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  const ProjectFolderHold hold(folder);
  if (!hold.held()) {
    tell_project_folder_refused(*hold.refusal(), "AUTO-START");
    note_command_failure(refusal_line(*hold.refusal(), "AUTO-START"));
    return;
  }
  AutomaticRun automatic;
  int status = 0;
  const bool unseen = steps.unseen && steps.unseen();
  std::string passed_over;
  if (const std::vector<ReflectionCandidate> candidates = reflection_candidates(); unseen && candidates.size() > 1) {
    UnseenChoice choice = choose_unseen_reflection_file(candidates);
    if (choice.file.empty()) {
      // Before the job: the folder stays as it was found.
      write_to_job_window(" --->>> " + choice.said);
      stopped_at("its reflection file: " + choice.said);
      return;
    }
    FILE_NAME_TABLE[file_slot::current_reflection_file] = choice.file;
    remembered_reflection_choice() = 1;
    passed_over = std::move(choice.said);
  } else if (steps.choose_reflection_file) {
    steps.choose_reflection_file(status, 1);
  }
  // Without any data the run ends before its job starts: the job would log and clean the folder, and a
  // run that had nothing to work on leaves the folder as it found it.
  if (!slot_exists(file_slot::current_reflection_file) && !slot_exists(file_slot::hkl) &&
      !slot_exists(file_slot::dat) && OVXGETFILES(FULLPATH("import.cif*"), 1).empty()) {
    stopped_at("its reflection file: there is none");
    return;
  }
  // Data that stand already are run on only with a cell to start from, and the folder stays as it was
  // found when there is none; data that the run makes first (a reduction, an import) may bring it.
  std::string cell_taken;
  const bool data_stand = slot_exists(file_slot::current_reflection_file);
  if (data_stand) {
    if (const std::string why = starting_cell(cell_taken); !why.empty()) {
      write_to_job_window(" --->>> " + why);
      stopped_at("its cell: " + why);
      return;
    }
  }

  OVXSTARTJOB("AUTO-START", 0);
  std::vector<std::string> opening;
  if (!passed_over.empty()) opening.push_back(passed_over);
  if (!cell_taken.empty()) opening.push_back(cell_taken);

  bool reduction_ran = false;
  if (slot_exists(file_slot::current_reflection_file)) {
    FILE_NAME_TABLE[file_slot::hkl] = FILE_NAME_TABLE[file_slot::current_reflection_file];
    if (std::string spelled = reflection_file_spelling(); !spelled.empty()) opening.push_back(std::move(spelled));
  } else if (!make_reflections(steps, reduction_ran)) {
    stopped_at("its reflection file");
    return;
  }
  if (!slot_exists(file_slot::hkl)) {
    OVXENDJOB(1);
    stopped_at("its reflection file");
    return;
  }
  if (!data_stand) {
    if (const std::string why = starting_cell(cell_taken); !why.empty()) {
      write_to_job_window(" --->>> " + why);
      OVXENDJOB(1);
      stopped_at("its cell: " + why);
      return;
    }
    if (!cell_taken.empty()) opening.push_back(cell_taken);
  }
  if (const std::string step = solve_and_draw(steps, reduction_ran, unseen, opening); !step.empty()) stopped_at(step);
  OVXENDJOB(0);
}

void judge_solver_run() {
  const std::string result = slot_file(file_slot::res), listing = FULLPATH("shelxs.lst");
  std::vector<std::string> lines;
  if (!syskit::is_file(result)) {
    lines.push_back(no_result_line(listing, "SHELXS-97"));
  } else {
    std::string instructions;
    try {
      instructions = syskit::read_text_file(FULLPATH("shelxs.ins"));
    } catch (const std::exception&) {}
    SolutionResult run = read_solution(result, listing);
    judge_fit(run, instructions);
    lines = result_lines(run, false, instructions, "SHELXS-97");
  }
  write_to_job_window("");
  for (const std::string& line : lines) say(line);
  if (syskit::is_file(listing)) {
    std::ofstream out(listing, std::ios::app);
    out << "\n";
    for (const std::string& line : lines) out << line << '\n';
  }
}

}  // namespace orvex
