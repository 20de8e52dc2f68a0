/*
 * Turns text messages into a Reaction that says whether to show or hide the panel, what program to
 * start, and whether to redraw or end. Merging runs as a chain: UNIMERGE writes the input and
 * starts the program, and UNIMERGE_STOPPED either starts fwpost for a Bayesian run or reloads the
 * record and shows the panel. Text that matches no message gives a default Reaction. Removing
 * output files on closing is a separate step.
 */
#include "ccdpanel/messages.hpp"

#include <cstdio>

#include "ccdpanel/start_file.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "fortio/error.hpp"
#include "fortio/list_read.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;

namespace {

constexpr int max_scale_factors = 600;

Command unimerge_command(const CcdPanelSettings& s) {
  return {"unimerge", {std::string(xtalmath::trim(s.compound_id))}};
}

// Text without a number and text that cannot be read as one both give nothing, so a malformed
// message leaves the settings alone.
std::optional<int> integer_in(std::string_view text) {
  long long n = 0;
  try {
    if (fortio::read_list(text, n) == 0) return std::nullopt;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  return static_cast<int>(n);
}

}  // namespace

std::string reload_record(CcdPanelSettings& s, const fs::path& folder) {
  read_start_file(folder, s);
  // A count already known, for instance from NSCALE, is held across both reads and put back. Zero
  // means unknown and lets the value from the files stand.
  const int scales = s.unimerge.scale_factor_count;
  std::string refusal;
  const bool whole = read_unimerge_dat(folder, s, &refusal) != ReadResult::unreadable;
  if (scales != 0) s.unimerge.scale_factor_count = scales;
  return whole ? std::string() : refusal;
}

Reaction react_to_message(std::string_view text, CcdPanelSettings& s, const fs::path& folder) {
  const std::string_view message = xtalmath::trim_right(text.substr(0, 80));
  Reaction r;
  const auto hand_back = [&] {
    r.panel = PanelVisibility::show;
    r.notice = reload_record(s, folder);
    r.redraw = true;
  };
  if (message == "UNIMERGE") {
    if (s.program != Program::merging) return r;
    // If the input cannot be written, no command is set, so unimerge does not run on stale input.
    if (write_unimerge_dat(folder, s) == WriteResult::written) r.start = unimerge_command(s);
  } else if (message == "MAXIMIZE_WINDOW") {
    hand_back();
  } else if (message == "MINIMIZE_WINDOW") {
    r.panel = PanelVisibility::hide;
  } else if (message == "PROGRAM_KILL") {
    r.close_and_end = true;
  } else if (message == "UNIMERGE_STOPPED") {
    if (s.unimerge.bayesian) {
      if (write_fwpost_dat(folder, s)) r.start = Command{"fwpost", {}};
    } else {
      hand_back();
    }
  } else if (message.starts_with("PLOTFILE_")) {
    // The file name goes to the plot viewer as one argument, whatever it holds.
    const std::string_view file = xtalmath::trim(message.substr(9));
    if (s.unimerge.display_plots && !file.empty()) r.start = Command{"plot", {std::string(file)}};
  } else if (message.starts_with("NSCALE")) {
    // A conversion with a batch number of its own ignores the reported count.
    if (s.program == Program::conversion && s.conversion.batch_number > 0) return r;
    if (const auto n = integer_in(message.substr(6))) {
      // 600 is kept, but 601 is stored as 0 rather than cut down to the limit.
      s.unimerge.scale_factor_count = *n > max_scale_factors ? 0 : *n;
      r.redraw = true;
    }
  }
  return r;
}

void remove_files_on_close(const CcdPanelSettings& s, const fs::path& folder) {
  // Errors are collected here and ignored, so an absent file does not stop the others from being
  // removed.
  std::error_code ec;
  if (s.unimerge.remove_unmerged_on_exit)
    for (const char* name : {"unmerged_hkl.unimerge", "unmerged.hkl"}) fs::remove(folder / name, ec);
  if (!s.unimerge.remove_extraneous_on_exit) return;
  for (const char* name :
       {"missing.lst", "rejections.unimerge", "reject.lst", "twobad.lst", "outlier.lst", "ScaleFactors.unimerge"})
    fs::remove(folder / name, ec);
  for (int i = 1; i <= 8; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "plotf%03d.plf", i);
    fs::remove(folder / name, ec);
  }
}

}  // namespace ccdpanel
