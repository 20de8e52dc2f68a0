/*
 * Runs a Fourier map and the peak search that follows it, as a chain of watched programs. RUN_FFT
 * has WRITEFFTFILE ask for settings and write the control files, adds the model as fft.ma and
 * starts fft. The end of fft leads to fft_map_finished, which starts search, and the end of that
 * leads to fft_search_finished, which shows the listing and clears up. The two message functions
 * at the end can trigger the same steps, and claiming a run keeps a step from being done twice.
 */
#include "orvex/refine/fft.hpp"

#include "front_end_files.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/refine/watched_programs.hpp"
#include "orvex/reflections/fcf.hpp"
#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace orvex {

using detail::erase_if_present;
using detail::write_text;

namespace fs = std::filesystem;

namespace {

// The tags tell the two kinds of watched run apart: run_message_step looks up pending runs by the
// tag that start_step gave them.
constexpr std::string_view map_tag = "FFT";
constexpr std::string_view search_tag = "SEARCH";

// A run's map kind, kept with its programs: a later FFT run must not change what an earlier one's
// messages lead to.
struct FftRun {
  bool projection = false;
  std::string folder;
};
// Keyed by the id from start_watched_program. Entries are not removed, and RUN_FFT depends on
// that: it takes growth of the map as the sign that fft started.
std::map<int, FftRun>& runs() {
  static std::map<int, FftRun> r;
  return r;
}
// Set as soon as a step has found its program, even if the start then fails. It tells
// run_message_step whether an empty list of pending runs means finished work or no work at all.
bool& started_since_program_start() {
  static bool started = false;
  return started;
}

std::string card(std::string_view format, double value) {
  return fortio::formatted(fortio::Format(format), value) + "\n";
}

// A program of the programs folder, started without waiting and watched; its end runs `next`.
void start_step(std::string_view tag, std::string_view name, const std::vector<std::string>& args, bool projection,
                const std::string& folder, std::function<void()> next) {
  const std::string program = program_or_advice(name, xtalmath::upper(name));
  if (program.empty()) return;
  started_since_program_start() = true;
  const int id = start_watched_program(tag, program, args, std::move(next));
  // An id of 0 means that nothing was started, so no entry is made and RUN_FFT reports false.
  if (id != 0) runs()[id] = FftRun{projection, folder};
}

void run_message_step(std::string_view tag, void (*step)(bool, const std::string&)) {
  const std::vector<WatchedRun> pending = pending_watched_runs(tag);
  if (pending.empty()) {
    // The exit of the program came first and ran the step; before any FFT run the message stands alone.
    if (!started_since_program_start()) step(false, std::string(xtalmath::trim(PROJECT_STATE.structure_folder)));
    return;
  }
  // The end of the program may have taken the run since the list was fetched; whoever claims it
  // first carries out the step.
  if (!claim_watched_run(pending.front().id)) return;
  const FftRun run = runs()[pending.front().id];
  step(run.projection, run.folder);
}

}  // namespace

// The words are filled to five columns. A value outside the enumeration falls through to the
// difference map.
std::string fft_map_word(FftCoefficients coefficients) {
  switch (coefficients) {
  case FftCoefficients::difference: return "DF   ";
  case FftCoefficients::fobs: return "FOBS ";
  case FftCoefficients::fcalc: return "FCALC";
  case FftCoefficients::patterson: return "FSQ  ";
  }
  return "DF   ";
}

std::string fft_ins_text(const FftSettings& s) {
  std::string text = "FMAP  " + fft_map_word(s.coefficients) + "\n";
  // The grid is held between 0.1 and 10: an entry of 0.05 is written as 0.1, and 0.25 gives "FGRID
  // 0.250".
  text += card("('FGRID',F10.3)", std::clamp(s.grid, 0.1, 10.0));
  switch (s.map) {
  case FftMap::x_projection: text += "PROJX\n"; break;
  case FftMap::y_projection: text += "PROJY\n"; break;
  case FftMap::z_projection: text += "PROJZ\n"; break;
  case FftMap::three_d: break;
  }
  if (s.f000 != 0.0) text += card("('FSCALE',F10.3)", s.f000);
  if (s.scale != 0.0) text += card("('FZERO',F10.3)", s.scale);
  text += fortio::formatted(fortio::Format("('FREJ   SIG ',F9.3,' MIN ',F9.3,' MAX ',F9.3,' PHASE ',F9.3)"),
                            s.min_i_sigma, s.stl_min, s.stl_max, s.min_fc_fo) +
          "\n";
  return text;
}

// Gives an empty text for a projection and a single blank line for a Patterson with default
// settings. Otherwise the NO and YES cards appear just where the user departs from what the
// program does without them.
std::string search_ins_text(const FftSettings& s) {
  if (s.projection()) return "";
  if (s.patterson_defaults != 0 && s.coefficients == FftCoefficients::patterson) return " \n";
  std::string text;
  text += fortio::formatted(fortio::Format("('PEAKS ',I6)"), s.peaks) + "\n";
  text += fortio::formatted(fortio::Format("('HOLES ',I6)"), s.holes) + "\n";
  text += fortio::formatted(fortio::Format("('METAL ',I6)"), s.heavy_atoms) + "\n";
  if (s.add_atoms == 0) text += "ATOMS    NO\n";
  if (s.interpret == 0) text += "JOIN     NO\n";
  if (s.include_holes != 0) text += "NEUTRON  YES\n";
  text += card("('DOUT',F10.3)", s.interpeak);
  text += card("('DMIN',F10.3)", s.bond_min);
  text += card("('DMAX',F10.3)", s.bond_max);
  text += card("('AMIN',F10.3)", s.angle_min);
  text += card("('AMAX',F10.3)", s.angle_max);
  return text;
}

// Holds the function that shows the settings panel. It has to be set before a run; while it is
// empty, WRITEFFTFILE returns 0 and no map is calculated.
FftPanel& fft_panel() {
  static FftPanel panel;
  return panel;
}

// Returns the chosen coefficients as a number, or 0 when the user cancels, a check fails or
// fft.ins cannot be written. For that reason no FftCoefficients value may be 0. The checks come
// before the first write, so a refusal leaves the control files untouched.
int WRITEFFTFILE(int& projection) {
  projection = 0;
  FftSettings settings;
  // Both programs are looked for before the panel: a user who fills it in must be able to run them.
  if (detail::program_or_notice("fft", "FFT").empty() || detail::program_or_notice("search", "SEARCH").empty())
    return 0;
  if (!fft_panel() || !fft_panel()(settings)) return 0;
  if (settings.coefficients != FftCoefficients::patterson && FCF_FORMAT() != 3) {
    OVXINFOMESSAGE("Requested option requires a .FCF file written%nlusing the LIST 3 instruction in SHELXL97.");
    return 0;
  }
  // The Patterson reads the reflections: without them no control file is left behind either.
  const std::string reflections(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]));
  if (settings.coefficients == FftCoefficients::patterson && (reflections.empty() || !syskit::is_file(reflections))) {
    OVXINFOMESSAGE("Required reflection file not found");
    return 0;
  }
  if (!write_text(FULLPATH("fft.ins"), fft_ins_text(settings))) return 0;
  const int index = static_cast<int>(settings.coefficients);
  if (settings.projection()) {
    // No search.ins may stay behind: the peak search of a projection has nothing to read.
    erase_if_present(FULLPATH("search.ins"));
    projection = 1;
    return index;
  }
  write_text(FULLPATH("search.ins"), search_ins_text(settings));  // without it the map still runs
  return index;
}

bool RUN_FFT() {
  int projection = 0;
  const int index = WRITEFFTFILE(projection);
  if (index == 0) return false;
  std::string data(short_name(xtalmath::trim(FILE_NAME_TABLE[file_slot::fcf])));
  if (index == static_cast<int>(FftCoefficients::patterson))
    data = std::string(short_name(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file])));
  // Follows the checks in WRITEFFTFILE, so a cancelled panel does not touch the model. The free
  // variable count is then cut in the shared STRUCTURE_MODEL itself, and code that runs later sees
  // the value 1 until something sets it again.
  SHELX2GX();
  // Only the overall scale factor goes on the SCALE card.
  STRUCTURE_MODEL.free_variable_count = 1;
  if (!write_text(FULLPATH("fft.ma"), gx_model_text(STRUCTURE_MODEL))) {
    OVXINFOMESSAGE("Cannot write fft.ma");
    return false;
  }
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  const bool is_projection = projection != 0;
  const std::size_t before = runs().size();
  // The continuation captures the map kind and the folder by value: it runs after RUN_FFT has
  // returned, when references to its locals would dangle and the user may have opened another
  // project.
  start_step(map_tag, "fft", {file_argument(data)}, is_projection, folder,
             [is_projection, folder] { fft_map_finished(is_projection, folder); });
  return runs().size() > before;
}

// Starts search for both kinds of map, and its end leads to the clean-up. A projection also opens
// the viewer, which does not wait for the search.
void fft_map_finished(bool projection, const std::string& folder) {
  start_step(search_tag, "search", {}, projection, folder,
             [projection, folder] { fft_search_finished(projection, folder); });
  if (!projection) return;
  std::vector<std::string> args;
  const fs::path map_list = fs::path(folder) / "fftmap.dat";
  if (std::ifstream in(map_list); in) {
    std::string line;
    std::getline(in, line);
    // A list written with Windows line ends leaves a carriage return after getline, which would
    // become part of the file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 255) line.resize(255);
    const std::string name(short_name(xtalmath::trim(line)));
    if (!name.empty()) args.push_back(file_argument(name));
    // Closed before the removal because Windows does not delete a file that is open. Removing the
    // list keeps a later projection from showing this map's name.
    in.close();
    erase_if_present(map_list);
  }
  const std::string viewer = program_or_advice("rhoscope", "RHOSCOPE");
  // The viewer starts even without a map name, then with no argument.
  if (!viewer.empty()) OVXSYSCALL1(viewer, args, start_detached);
}

// Runs after search has ended, since search.ins and the other working files are deleted here. The
// listing fft.lst stays on disk and is opened for a three-dimensional map.
void fft_search_finished(bool projection, const std::string& folder) {
  if (!projection) OPENTEXTFILE((fs::path(folder) / "fft.lst").string(), 2);
  for (const char* name : {"fft.ma", "fft.ins", "search.ins", "map.bin"}) erase_if_present(fs::path(folder) / name);
}

void fft_finished_message() { run_message_step(map_tag, fft_map_finished); }
void search_finished_message() { run_message_step(search_tag, fft_search_finished); }

}  // namespace orvex
