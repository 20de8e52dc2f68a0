/*
 * Runs the panel's jobs: conversion through the frame server, import, and merging with UNIMERGE,
 * optionally preceded by GAUSSIAN. run_job picks the program from the current page, makes its
 * checks while the panel is still visible, then hides the panel, starts the server and hands over
 * to the job. From there a job that stops early has to show the panel again, while one that was
 * started leaves it hidden. auto_reject repeats a merging run with the measurements that the last
 * one listed as bad. The settings are shared by all steps and are changed by the checks too.
 */
#include "ccdpanel/run_control.hpp"

#include <fstream>

#include "ccdpanel/framesrv_ins.hpp"
#include "ccdpanel/reflection_files.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "text_helpers.hpp"
#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "fortio/read.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view server_class = "FRAMESRVSERVER";

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string id_of(const CcdPanelSettings& s) { return std::string(xtalmath::trim(s.compound_id)); }

enum class EvalCcdInput { ready, missing, refused };

// The EvalCCD source reads nanny_hkl.unimerge, made from EvalCCD's nanny.hkl when only that exists. A
// nanny.hkl that could not be converted (of another layout, or twin groups that no merge can take) is said
// why, and the merge does not start without its input.
EvalCcdInput evalccd_input(const fs::path& folder, ChainHost& host) {
  // A file converted earlier is taken as it stands, without looking at nanny.hkl again.
  if (present(folder / "nanny_hkl.unimerge")) return EvalCcdInput::ready;
  if (!present(folder / "nanny.hkl")) return EvalCcdInput::missing;
  std::vector<std::string> notes;
  std::string error;
  const long n = convert_shelx_to_unimerge(folder / "nanny.hkl", folder / "nanny_hkl.unimerge", &notes, &error);
  if (n > 0) {
    std::string text;
    fortio::append(text, fortio::I(6), n);
    host.message(text + " reflections converted from SHELX to UNIMERGE format");
  }
  if (!error.empty()) host.message(error);
  // One box for them all: the records named, their count and the blank lines passed over.
  if (!notes.empty()) {
    std::string text;
    for (const std::string& line : notes) text += (text.empty() ? "" : "; ") + line;
    host.message(text);
  }
  // Refused needs both: no reflection converted and a reason given, which the message above has
  // already told the user.
  return n > 0 || error.empty() ? EvalCcdInput::ready : EvalCcdInput::refused;
}

// Checks of a merging run before anything is started; false when the run stops.
bool merging_can_run(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  UnimergeParameters& u = s.unimerge;
  // With run_from_file the unimerge.dat in the folder is used as it is. Otherwise it is written
  // from the settings first, which can also change them: ccdpanel.ins is taken in, and a theta
  // correction without a positive mu is dropped before the radius check below.
  if (!s.run.run_from_file) write_unimerge_dat(folder, s);
  if (!present(folder / "unimerge.dat")) {
    host.help(s.run.run_from_file ? "Run from File Option" : "Running Unimerge");
    return false;
  }
  if (u.source == InputSource::user_file && xtalmath::trim(s.unimerge_file).empty()) {
    host.help("Using Unimerge");
    return false;
  }
  if (u.source == InputSource::evalccd) {
    const EvalCcdInput input = evalccd_input(folder, host);
    // Help is shown only for missing input, since evalccd_input has already given the reason for a
    // refusal.
    if (input == EvalCcdInput::missing) host.help("EvalCCD Input");
    if (input != EvalCcdInput::ready) return false;
  } else if (u.source != InputSource::user_file && !present(folder / source_file_name(u.source, s))) {
    host.help("Using Unimerge");
    return false;
  }
  if (u.empirical_correction && u.theta_correction && u.radius <= 0) {
    host.help("Theta-Dependent Correction");
    return false;
  }
  return true;
}

// Checks the chosen options against the reflection file and stops at the first that cannot be met.
// Scale refinement and Bayesian treatment are switched off as well, so that the next attempt gets
// past them; the Gaussian and empirical corrections stay chosen.
bool options_agree_with_file(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  UnimergeParameters& u = s.unimerge;
  const fs::path file = folder / std::string(xtalmath::trim(s.unimerge_file));
  if (u.refine_scales) {
    u.scale_factor_count = scale_factor_count_of(file);
    host.fields_changed();
    // Scale factors are relative to one another, so a file with a single one leaves nothing to
    // refine.
    if (u.scale_factor_count <= 1) {
      host.help("Frame/batch scale factors");
      u.refine_scales = false;
      host.fields_changed();
      return false;
    }
  }
  // This may run faceprep and wait for it, and it may change mu, so it belongs before unimerge.dat
  // is written for the run.
  if (u.gaussian_correction && !prepare_gaussian(s, folder, host)) {
    host.help("Numerical Absorption Correction");
    return false;
  }
  if ((u.gaussian_correction || u.empirical_correction) && !has_direction_cosines(file)) {
    host.help("Direction Cosines");
    return false;
  }
  if (u.bayesian && !u.merge_output) {
    host.help("Bayesian Post-processing");
    u.bayesian = false;
    host.fields_changed();
    return false;
  }
  return true;
}

// Entered with the panel hidden. Each way out that does not get the request through to the server
// shows it again.
void run_conversion(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  if (s.scan_sets.empty()) {
    host.set_panel_visible(true);
    return;
  }
  if (!s.run.run_from_file) {
    // A writer that refuses leaves an older framesrv.ins, which must not be converted in its place.
    const std::string refused = write_framesrv_ins(folder, s);
    if (!refused.empty()) {
      host.set_panel_visible(true);
      host.message(refused);
      return;
    }
  }
  if (!present(folder / "framesrv.ins")) {
    host.set_panel_visible(true);
    if (s.run.run_from_file) host.help("Run from File Option");
    return;
  }
  if (!write_framesrvdir_dat(folder, s)) {
    host.set_panel_visible(true);
    return;
  }
  // A server started a moment ago may not listen yet; a conversion request that nobody received would
  // leave the panel hidden for good.
  for (int attempt = 0; !host.send(server_class, "FRAMESRV"); ++attempt) {
    // Attempts 0 to 9 are each followed by half a second's pause and attempt 10 gives up: eleven
    // requests over about five seconds.
    if (attempt == 10) {
      host.set_panel_visible(true);
      host.message("The conversion server FRAMESRV does not answer: the conversion was not started.");
      return;
    }
    host.pause(0.5);
  }
}

void run_merging(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  UnimergeParameters& u = s.unimerge;
  if (u.gaussian_correction) {
    // GAUSSIAN gets the file chosen as source. run_input changes to the GAUSSIAN output when
    // unimerge.dat is written below.
    s.run_input = xtalmath::lower(xtalmath::trim(source_file_name(u.source, s)));
    // An output left by an earlier run would pass for this one's.
    std::error_code ec;
    // When the source is itself gaussian_hkl.unimerge, that file is the input and has to stay.
    if (s.run_input != "gaussian_hkl.unimerge") fs::remove(folder / "gaussian_hkl.unimerge", ec);
    // The output is looked for right afterwards, so this start has to wait until the program has
    // ended, unlike the start of UNIMERGE below.
    host.start(Command{"gaussian", {s.run_input, id_of(s), "UNIMERGE"}}, true);
    if (!present(folder / "gaussian_hkl.unimerge")) {
      host.set_panel_visible(true);
      return;
    }
  }
  // merging_can_run wrote this file before options_agree_with_file could change the scale factor
  // count or mu, so it is written again with the final values.
  if (!s.run.run_from_file) write_unimerge_dat(folder, s);
  if (!present(folder / "unimerge.dat")) {
    host.set_panel_visible(true);
    return;
  }
  // A fresh merging run begins the count again, so the auto_reject that follows it reports cycle
  // 1.
  s.run.rejection_cycle = 0;
  if (host.start(unimerge_run_command(s), false)) {
    s.run.auto_reject_enabled = true;
    host.fields_changed();
  }
}

}  // namespace

Command unimerge_run_command(const CcdPanelSettings& s) {
  Command c{"unimerge", {id_of(s)}};
  if (!s.unimerge.merge_output) c.arguments.push_back("NOMERGE");
  return c;
}

// Passes the wavelength and mu as text with five decimals and no blanks around it, such as
// "0.71073".
Command faceprep_command(const CcdPanelSettings& s) {
  const auto value = [](double v) {
    std::string t;
    fortio::append(t, fortio::F(10, 5), v);
    return std::string(xtalmath::trim(t));
  };
  return {"faceprep", {value(s.unimerge.wavelength), value(s.unimerge.mu)}};
}

// The flag is set before the start and whatever its outcome, so later calls return at once without
// a second server or another pause.
void start_server_once(CcdPanelSettings& s, ChainHost& host) {
  if (s.run.framesrv_started) return;
  s.run.framesrv_started = true;
  host.start(Command{"framesrv", {}}, false);
  host.pause(1.0);
}

void run_job(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  // Page 2 stands for conversion and the pages from 3 on for merging; on lower pages the program
  // chosen before is kept.
  if (s.run.current_page == 2) s.program = Program::conversion;
  if (s.run.current_page >= 3) s.program = Program::merging;
  if (s.run.current_page >= 2) host.fields_changed();
  if (s.program == Program::none) {
    host.help("Choosing jobs to run");
    return;
  }
  if (s.program == Program::merging && !merging_can_run(s, folder, host)) return;
  if (s.program == Program::conversion && xtalmath::trim(s.denzo_folder).empty()) {
    host.help("Selection of Denzo .x files");
    return;
  }
  // This comes after merging_can_run, which makes sure that a source is named, and before the
  // panel is hidden, so a refusal leaves the panel on screen.
  if (s.program == Program::merging && !options_agree_with_file(s, folder, host)) return;
  host.set_panel_visible(false);
  host.pause(0.1);
  start_server_once(s, host);
  switch (s.program) {
  case Program::conversion: run_conversion(s, folder, host); break;
  case Program::import: host.send("ORVEXMAIN", "RUN_CIFIMPORT"); break;
  case Program::merging: run_merging(s, folder, host); break;
  case Program::none: break;
  }
}

// The flag holds for this one run. It makes the job use the unimerge.dat or framesrv.ins already
// in the folder instead of writing them from the settings.
void run_job_from_files(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  s.run.run_from_file = true;
  run_job(s, folder, host);
  s.run.run_from_file = false;
}

// A server that is already running is asked to open its window; otherwise it is only started.
void open_server_window(CcdPanelSettings& s, ChainHost& host) {
  if (s.run.framesrv_started) {
    host.send(server_class, "OPEN_WINDOW");
    return;
  }
  start_server_once(s, host);
}

void close_panel(const CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  remove_files_on_close(s, folder);
  host.send(server_class, "KILL_SERVER");
}

// Appends the measurements of the three listings to rejections.unimerge and makes sure that
// unimerge.dat names that file. Returns how many were appended; 0 also when unimerge.dat is absent
// or the exclusion file cannot be opened. The deviation threshold of the displayed lists does not
// apply here.
int collect_rejections(CcdPanelSettings& s, const fs::path& folder) {
  if (!present(folder / "unimerge.dat")) return 0;
  std::ofstream out(folder / "rejections.unimerge", std::ios::app | std::ios::binary);
  if (!out) return 0;
  static const fortio::Format list_line("(I9,3I4,I6,2F12.2,I6,F12.2,F8.1)");
  int count = 0;
  for (const char* name : {"reject.lst", "outlier.lst", "twobad.lst"}) {
    const auto text = file_text(folder / name);
    if (!text) continue;
    fortio::TextLines lines(*text);
    std::string_view line;
    while (lines.next(line)) {
      int id = 0, h = 0, k = 0, l = 0, extra = 0, n = 0;
      double a = 0, b = 0, c = 0, d = 0;
      // The fields of list_line add up to 77 columns. Shorter lines are filled with blanks so that
      // missing trailing fields read as blank ones.
      std::string padded(line.substr(0, std::min<std::size_t>(line.size(), 77)));
      padded.resize(77, ' ');
      try {
        fortio::read(padded, list_line, id, h, k, l, extra, a, b, n, c, d);
      } catch (const fortio::Error&) {
        continue;
      }
      if (id == 0 && h == 0 && k == 0 && l == 0) continue;
      std::string record;
      fortio::append(record, fortio::I(9), id);
      for (int v : {h, k, l}) fortio::append(record, fortio::I(4), v);
      fortio::append(record, fortio::I(6), extra);
      out << record << '\n';
      ++count;
    }
  }
  // Closed before write_unimerge_dat, which may append the ticked exclusions to the same file.
  out.close();
  if (count == 0) s.run.auto_reject_enabled = false;
  write_unimerge_dat(folder, s);
  // The writer names the exclusion file itself once a cycle has run; a second card would have
  // UNIMERGE read every exclusion twice.
  const auto text = file_text(folder / "unimerge.dat");
  // auto_reject raises the cycle only after this function returns, so in the first cycle the
  // writer still sees 0 and adds the card only if there are ticked exclusions. In that case it is
  // added here.
  if (text && !xtalmath::trim_white(*text).ends_with("&rejections.unimerge")) {
    std::ofstream dat(folder / "unimerge.dat", std::ios::app | std::ios::binary);
    if (!text->empty() && text->back() != '\n') dat << '\n';
    dat << "&rejections.unimerge\n";
  }
  return count;
}

// Cycle 1 with 12 outliers gives " Cycle  1 - AUTO REJECT OUTLIERS : Total of 12 outlier(s)
// rejected this cycle."; later cycles say "An extra" instead.
std::string rejection_cycle_line(int cycle, int count) {
  std::string line = " Cycle ";
  fortio::append(line, fortio::I(2), cycle);
  line += cycle == 1 ? " - AUTO REJECT OUTLIERS : Total of " : " - AUTO REJECT OUTLIERS : An extra ";
  line += std::to_string(count);
  line += " outlier(s) rejected this cycle.";
  return line;
}

// One cycle of rejection. With nothing left to reject the count goes back to 0 and the panel
// returns; otherwise UNIMERGE is started again and the panel stays hidden.
void auto_reject(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  host.set_panel_visible(false);
  start_server_once(s, host);
  const int n = collect_rejections(s, folder);
  host.fields_changed();
  if (n == 0) {
    s.run.rejection_cycle = 0;
    host.set_panel_visible(true);
    return;
  }
  host.send(server_class, std::string(255, ' '));
  ++s.run.rejection_cycle;
  host.send(server_class, rejection_cycle_line(s.run.rejection_cycle, n));
  if (!present(folder / "unimerge.dat")) {
    host.set_panel_visible(true);
    return;
  }
  Command c{"unimerge", {id_of(s)}};
  if (!s.unimerge.merge_output) c.arguments.push_back("N");
  host.start(c, false);
}

// Takes the number of the first ABSC line that has a readable one, in upper or lower case: "absc
// 0.85" gives 0.85. ABSC lines without a number are passed over, whereas gaussian_mu of the start
// file reader gives up at the first.
std::optional<double> faces_absorption(const fs::path& faces) {
  const auto text = file_text(faces);
  if (!text) return std::nullopt;
  fortio::TextLines lines(*text);
  std::string_view raw;
  while (lines.next(raw)) {
    const std::string line = xtalmath::upper(raw.substr(0, std::min<std::size_t>(raw.size(), 80)));
    if (!line.starts_with("ABSC")) continue;
    double v = 0;
    try {
      if (fortio::read_list(std::string_view(line).substr(4), v) == 0) continue;
    } catch (const fortio::Error&) {
      continue;
    }
    return v;
  }
  return std::nullopt;
}

// True once faces.def holds a positive mu, which is then in the settings too. A file that already
// has one is used without running faceprep.
bool prepare_gaussian(CcdPanelSettings& s, const fs::path& folder, ChainHost& host) {
  const fs::path faces = folder / "faces.def";
  const auto take = [&]() {
    const auto mu = faces_absorption(faces);
    if (mu) s.unimerge.mu = *mu;
    return mu && *mu > 0;
  };
  if (present(faces)) {
    // Something named faces.def that cannot be read as a file ends the attempt here, before
    // faceprep is started.
    if (!file_text(faces)) return false;
    if (take()) return true;
  }
  // Built after take, so the command carries the mu of an existing faces.def, even one that is not
  // positive.
  const Command c = faceprep_command(s);
  start_server_once(s, host);
  host.start(c, true);
  return present(faces) && take();
}

}  // namespace ccdpanel
