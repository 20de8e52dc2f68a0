/*
 * Finds the system files folder, ties each job command to the routine that runs it, and sizes the
 * status region. It also tends the structure folder, where it clears scratch files and carries
 * cell cards from the .ins file into the .res file. Setup comes back empty when its files can't be
 * found, so its result has to be tested before use, while the file routines report failure by a
 * false result or pass over it silently.
 */
#include "wkob92/shell.hpp"

#include <cmath>
#include <fstream>

#include "syskit/atomic_file.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/data.hpp"
#include "wkob92/export.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/invariants.hpp"
#include "wkob92/job.hpp"
#include "wkob92/kobref.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/patter.hpp"
#include "wkob92/phase_cmd.hpp"
#include "wkob92/recycling_restart.hpp"
#include "wkob92/restart.hpp"
#include "wkob92/seminv_estimate.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

// A blank home takes the default folder and reads no ini file. Otherwise orvex.ini must open and
// name the system folder. Both ways end in the same test for form.dat; the help text path is set
// without a check that the file exists.
std::optional<ShellSettings> KOB_FILE_SETUP(const std::string& home, const std::filesystem::path& default_system_files) {
  ShellSettings s;
  if (xtalmath::is_blank(home)) {
    s.system_files = default_system_files;
  } else {
    std::ifstream ini(std::filesystem::path(std::string(xtalmath::trim(home))) / "orvex.ini");
    if (!ini) return std::nullopt;
    std::string line;
    while (std::getline(ini, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (xtalmath::is_blank(line)) continue;
      // The lower-case copy serves only to match keys. It has the length of the original, so the
      // key's size cuts the original line at the right column.
      std::string lower = line;
      LCASE(lower);
      // Keys count only from column 1; values keep their case and their whole length.
      const auto value = [&](std::string_view key) { return std::string(xtalmath::trim_right(line.substr(key.size()))); };
      if (lower.starts_with("systemfilesdirectory=")) s.system_files = value("systemfilesdirectory=");
      else if (lower.starts_with("structurename=")) s.structure_name = value("structurename=");
      else if (lower.starts_with("kobscreenfont=")) s.screen_font = value("kobscreenfont=");
      else if (lower.starts_with("structuredirectory=")) s.structure_folder = value("structuredirectory=");
    }
    // A missing key and an empty value end alike here. A key given twice keeps its last value.
    if (s.system_files.empty()) return std::nullopt;
  }
  s.form_dat = s.system_files / "form.dat";
  s.help_text = s.system_files / "xkob92.txt";
  if (!std::filesystem::is_regular_file(s.form_dat)) return std::nullopt;
  return s;
}

void install_commands(Run& run) {
  run.install(cmd_data, DATAKOB);
  run.install(cmd_normal, NORMAL);
  run.install(cmd_invariants, INVAR);
  run.install(cmd_phase, CONTAN);
  run.install(cmd_export, EXPORT);
  run.install(cmd_kobref, KOBREFM);
  run.install(cmd_seminvariants, SEMINV);
  run.install(cmd_fourier, FOURIE);
  run.install(cmd_patterson, PATTER);
  // RESTAR needs a third argument, hence the wrapper; the recycling value is worked out when the
  // command runs, not when it is installed.
  run.install(cmd_restart, [](Run& r, int& status) { RESTAR(r, status, fourier_recycling(r)); });
}

Region status_region(int screen_width, int screen_height) {
  Region r;
  r.width = static_cast<int>(std::lround(screen_width * 0.92));
  r.height = static_cast<int>(std::lround(screen_height * 0.92));
  // Scales come from the rounded size, separately per axis. A 1920 x 1080 screen gives 1766 x 994,
  // so about 2.76 across and 2.07 down.
  r.x_scale = static_cast<float>(r.width / 640.0);
  r.y_scale = static_cast<float>(r.height / 480.0);
  return r;
}

std::string closing_first_line(const std::string& structure_name) {
  std::string name = std::string(xtalmath::trim(structure_name)) + ".res";
  UCASE(name);
  return "KOB92 finished. Results in SHELX file " + name;
}

std::string scratch_file_name(int unit) { return "kob92_unit" + std::to_string(unit) + ".tmp"; }

void DELETE_TMP_FILES(const std::filesystem::path& folder) {
  // Only the names this program gives its scratch files: other programs' .tmp files in the structure
  // folder (an editor's save, another run's work) are none of its business.
  for (int unit = first_scratch_unit; unit <= last_scratch_unit; ++unit) {
    // The error_code overloads don't throw: a file that can't be removed stays, and the loop goes
    // on to the next unit.
    std::error_code ec;
    const auto path = folder / scratch_file_name(unit);
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
  }
}

// Puts the CELL and ZERR cards of the .ins file in place of those in the .res file. A card the
// .ins file lacks leaves the .res one as it was.
bool WRITESHELXFILE(const std::filesystem::path& folder, const std::string& structure_name) {
  const std::string n(xtalmath::trim(structure_name));
  if (n.empty()) return false;
  const auto ins = folder / (n + ".ins");
  const auto res = folder / (n + ".res");
  std::ifstream in_ins(ins), in_res(res);
  if (!in_ins || !in_res) return false;
  std::optional<std::string> cell, zerr;
  std::string line;
  while (std::getline(in_ins, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string card(xtalmath::trim_left(line));
    // A line shorter than four characters gives a shorter head, and replacing head.size()
    // characters keeps that in range.
    std::string head = card.substr(0, 4);
    UCASE(head);
    card.replace(0, head.size(), head);
    if (head == "CELL") cell = card;
    if (head == "ZERR") zerr = card;
  }
  std::string merged;
  while (std::getline(in_res, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string card(xtalmath::trim_left(line));
    if (card.starts_with("CELL") && cell) merged += *cell;
    else if (card.starts_with("ZERR") && zerr) merged += *zerr;
    else merged += card;
    merged += '\n';
  }
  try {
    // The merged text is complete before this call because the .res file is both source and
    // target.
    syskit::write_file_atomic(res, merged);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace wkob92
