/*
 * Ties the program to its surroundings: it reads orvex.ini for settings and the place of form.dat,
 * installs the command handlers on a Run, sizes the status window, words the start and closing
 * messages, clears scratch files, and carries cell cards from a structure's .ins file into its
 * .res file. Expected failures are returned as data, not thrown: the setup gives an empty optional
 * with a cause text, and the merge gives an outcome with a reason. The merge works on ranges of
 * lines, because a card and its continuation lines must be kept or replaced together.
 */
#include "wkob92/shell.hpp"

#include <cmath>
#include <fstream>
#include <string_view>
#include <system_error>

#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"
#include "syskit/scratch_file.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/continued_cards.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/data.hpp"
#include "wkob92/export.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/invariants.hpp"
#include "wkob92/job.hpp"
#include "wkob92/kobref.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/patterson.hpp"
#include "wkob92/phase_cmd.hpp"
#include "wkob92/recycling_restart.hpp"
#include "wkob92/restart.hpp"
#include "wkob92/seminv_estimate.hpp"
#include "wkob92/units.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

// A blank home skips the ini file and uses the default folder; otherwise orvex.ini must be
// readable and name a system folder. On failure the result is empty and the explanation goes to
// cause, which may be null.
std::optional<ShellSettings> KOB_FILE_SETUP(const std::string& home, const std::filesystem::path& default_system_files,
                                            std::string* cause) {
  const auto fault = [cause](std::string why) -> std::optional<ShellSettings> {
    if (cause) *cause = std::move(why);
    return std::nullopt;
  };
  ShellSettings s;
  // Stays empty when no ini file is used; the last message below tests this to say where the
  // folder came from.
  std::filesystem::path ini_path;
  if (xtalmath::is_blank(home)) {
    s.system_files = default_system_files;
  } else {
    ini_path = std::filesystem::path(std::string(xtalmath::trim(home))) / "orvex.ini";
    std::ifstream ini;
    try {
      ini = syskit::open_for_reading(ini_path);
    } catch (const syskit::SystemError& e) {
      if (e.code() == std::errc::no_such_file_or_directory)
        return fault("There is no orvex.ini in " + ini_path.parent_path().string() +
                     " (ORVEXDIR): orvex32 writes it when it first starts.");
      return fault(ini_path.string() + " cannot be read: " + e.code().message() + ".");
    }
    std::string line;
    while (std::getline(ini, line)) {
      // getline splits at the newline only, so a Windows line end leaves its carriage return on
      // the line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (xtalmath::is_blank(line)) continue;
      // The lower-case copy is for matching keys only; the value is cut from the untouched line at
      // the same offset. If a key is repeated, the last line wins.
      std::string lower = line;
      LCASE(lower);
      // Keys count only from column 1; values keep their case and their whole length.
      const auto value = [&](std::string_view key) {
        return std::string(xtalmath::trim_right(line.substr(key.size())));
      };
      if (lower.starts_with("systemfilesdirectory="))
        s.system_files = value("systemfilesdirectory=");
      else if (lower.starts_with("structurename="))
        s.structure_name = value("structurename=");
      else if (lower.starts_with("kobscreenfont="))
        s.screen_font = value("kobscreenfont=");
      else if (lower.starts_with("structuredirectory="))
        s.structure_folder = value("structuredirectory=");
    }
    // This is the one setting that must be present; the structure name, screen font and structure
    // folder may stay unset.
    if (s.system_files.empty())
      return fault(ini_path.string() + " has no SystemFilesDirectory= line naming the folder of form.dat.");
  }
  s.form_dat = s.system_files / "form.dat";
  s.help_text = s.system_files / "xkob92.txt";
  // Only form.dat is required to exist. The path of the help text is handed on unchecked.
  if (!std::filesystem::is_regular_file(s.form_dat))
    return fault("There is no " + s.form_dat.string() +
                 (ini_path.empty() ? std::string(" (ORVEXDIR is not set, so the installation's data folder is used).")
                                   : " (SystemFilesDirectory of " + ini_path.string() + ")."));
  return s;
}

std::vector<std::string> start_fault_lines(const std::string& cause) {
  return {fatal_form_dat,
          "wkob92 is the KOB-92 direct-methods program of Orvex. It needs its scattering factors, form.dat, in the "
          "folder that SystemFilesDirectory names in $ORVEXDIR/orvex.ini.",
          cause,
          "Orvex starts wkob92 from Solve > KOB-92 > GUI Control, which also writes its command file kob92.ins."};
}

std::vector<std::string> missing_command_file_lines(const std::string& name, const std::filesystem::path& folder) {
  std::vector<std::string> lines = {
      "wkob92 is the KOB-92 direct-methods program of Orvex. It runs the jobs of its "
      "command file " +
      name + ", which is not in " + folder.string() + "."};
  // The default command file is one that Orvex writes, so the advice is to create it there; a name
  // given by the user gets the usage line instead.
  if (name == RunFiles{}.input)
    lines.push_back(
        "Solve > KOB-92 > GUI Control in Orvex writes kob92.ins in the project's folder and starts wkob92 "
        "there.");
  else
    lines.push_back("Name a command file that is there: wkob92 [command file [listing]].");
  return lines;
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
  // RESTAR takes a third argument, so a lambda fits it to the two-argument form of the handlers.
  // fourier_recycling is evaluated when the restart command runs, not at installation.
  run.install(cmd_restart, [](Run& r, int& status) { RESTAR(r, status, fourier_recycling(r)); });
}

// Takes 92 percent of the screen each way and scales against a 640 by 480 layout. A 1920 by 1080
// screen gives 1766 by 994, with scales of about 2.76 and 2.07, so the two can differ.
Region status_region(int screen_width, int screen_height) {
  Region r;
  r.width = static_cast<int>(std::lround(screen_width * 0.92));
  r.height = static_cast<int>(std::lround(screen_height * 0.92));
  r.x_scale = static_cast<float>(r.width / 640.0);
  r.y_scale = static_cast<float>(r.height / 480.0);
  return r;
}

std::filesystem::path results_file(const std::filesystem::path& folder, const std::string& structure_name) {
  const std::filesystem::path named = folder / (std::string(xtalmath::trim(structure_name)) + ".res");
  // When resolve_case finds nothing the path is returned as spelled, so callers also get a name
  // for a file that does not exist yet.
  return syskit::resolve_case(named).value_or(named);
}

std::string open_error_text(const std::string& name, const std::string& reason) {
  return " *** error ***  open error, file is " + name + ": " + reason;
}

// There are three endings: a negative status, a finished run without a model, and a finished run
// with one. Each puts its headline first, then the notes, then any word about the listing.
std::vector<std::string> closing_lines(const std::string& results_name, const RunEnd& end) {
  std::vector<std::string> lines;
  // Filled only when there is a listing and it has a fault. In the first two endings it replaces
  // the line that points the user to the listing, since that listing is incomplete.
  const std::string unwritten =
      end.listing.empty() || end.listing_fault.empty()
          ? std::string()
          : "The listing " + end.listing + " could not be written in full: " + end.listing_fault + ".";
  if (end.status < 0) {
    lines.push_back(results_name.empty() ? std::string("KOB92 ended in error.")
                    : end.results_there  ? "KOB92 ended in error: " + results_name + " is unchanged."
                                         : "KOB92 ended in error: no " + results_name + " was written.");
    if (!end.fault.empty()) lines.push_back(end.fault);
    lines.insert(lines.end(), end.notes.begin(), end.notes.end());
    if (!unwritten.empty())
      lines.push_back(unwritten);
    else if (!end.listing.empty())
      lines.push_back("What went wrong is in the listing " + end.listing + ".");
    return lines;
  }
  // A model written under another name counts as an export, so both conditions are needed before
  // saying that nothing was exported.
  if (!end.results_written && end.model.empty()) {
    lines.push_back(results_name.empty() ? std::string("KOB92 finished. No model was exported.")
                                         : "KOB92 finished. No model was exported to " + results_name + ".");
    lines.insert(lines.end(), end.notes.begin(), end.notes.end());
    if (!unwritten.empty())
      lines.push_back(unwritten);
    else if (!end.listing.empty())
      lines.push_back("The run is in the listing " + end.listing + ".");
    return lines;
  }
  const std::string format = end.model_format.empty() ? std::string("SHELX") : end.model_format;
  // The project's results file is named if it was written, otherwise the model file the export
  // produced.
  lines = {"KOB92 finished. Results in " + format + " file " + (end.results_written ? results_name : end.model),
           "For structures solved using KOB92, please quote:", "Karle, J. & Karle, I. L. (1966).",
           "Acta Cryst. 21, 849-859."};
  // A model named otherwise by the export's directive is not the project's results file, which Orvex reads.
  if (!end.results_written && !results_name.empty())
    lines.push_back("The project's results file " + results_name + " was not written.");
  lines.insert(lines.end(), end.notes.begin(), end.notes.end());
  if (!unwritten.empty()) lines.push_back(unwritten);
  return lines;
}

// DELETE_TMP_FILES rebuilds the names to remove from this function, so code that creates scratch
// files has to use it too. Unit 12 gives kob92_unit12.tmp.
std::string scratch_file_name(int unit) { return "kob92_unit" + std::to_string(unit) + ".tmp"; }

void DELETE_TMP_FILES(const std::filesystem::path& folder) {
  // Only the names this program gives its scratch files: other programs' .tmp files in the structure
  // folder (an editor's save, another run's work) are none of its business.
  // Nor another user's of the same name in a folder they share.
  for (int unit = first_scratch_unit; unit <= last_scratch_unit; ++unit)
    syskit::remove_scratch_file(folder, scratch_file_name(unit));
}

namespace {

// One line of a text file: its characters and the end of line it had ("\n", "\r\n", or none for an
// unterminated last line), so that the file can be written back byte for byte.
struct TextLine {
  std::string_view body;
  std::string_view end;
};

// The pieces are views into text, which must outlive them. Joining each body and end in order
// gives the text back exactly: "a\r\nb" splits into "a" with "\r\n" and "b" with an empty end. A
// final newline does not add an empty last line.
std::vector<TextLine> split_lines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    std::size_t body_end = newline;
    // The comparison with start keeps an empty line from taking a carriage return that belongs to
    // the line before.
    if (body_end > start && text[body_end - 1] == '\r') --body_end;
    lines.push_back({text.substr(start, body_end - start), text.substr(body_end, newline + 1 - body_end)});
    start = newline + 1;
  }
  return lines;
}

// The lines of a card: the card line and its continuation lines as every reader of the suite takes them, first
// index and one past the last.
std::size_t card_end(const std::vector<TextLine>& lines, std::size_t first) {
  // last_card_line returns the index of the last line itself, so one is added to make a half-open
  // range that the loops can step by.
  return xtalmath::last_card_line(lines, first, [](const TextLine& line) { return line.body; }) + 1;
}

// The last CELL and ZERR cards of the instruction file, their names in capitals and the card line
// left-justified; continuation lines as they stand.
struct SavedCards {
  std::optional<std::vector<std::string>> cell, zerr;
};

// Steps from card to card, so a continuation line is not mistaken for a card of its own. A later
// CELL or ZERR overwrites the earlier one in its slot. The text is copied into strings, so the
// result does not depend on the lines passed in.
SavedCards instruction_cards(const std::vector<TextLine>& lines) {
  SavedCards saved;
  for (std::size_t i = 0; i < lines.size();) {
    const std::size_t next = card_end(lines, i);
    std::string card(xtalmath::trim_left(lines[i].body));
    std::string head = card.substr(0, 4);
    UCASE(head);
    // Replaces as many characters as were taken, which also holds for a line shorter than four.
    card.replace(0, head.size(), head);
    std::optional<std::vector<std::string>>* slot = head == "CELL"   ? &saved.cell
                                                    : head == "ZERR" ? &saved.zerr
                                                                     : nullptr;
    if (slot) {
      std::vector<std::string> block{card};
      for (std::size_t j = i + 1; j < next; ++j) block.emplace_back(lines[j].body);
      *slot = std::move(block);
    }
    i = next;
  }
  return saved;
}

}  // namespace

// Rewrites the .res file with the CELL and ZERR cards of the .ins file and leaves its other lines
// byte for byte. With a blank name, or when either file is not found, the default CellMerge is
// returned and nothing is written. Read and write errors become the failed outcome with the
// exception's text as reason.
CellMerge WRITESHELXFILE(const std::filesystem::path& folder, const std::string& structure_name, bool keep_backup) {
  CellMerge result;
  const std::string n(xtalmath::trim(structure_name));
  if (n.empty()) return result;
  const auto ins = syskit::resolve_case(folder / (n + ".ins"));
  const auto res = syskit::resolve_case(folder / (n + ".res"));
  if (!ins || !res) return result;
  std::string ins_text, res_text;
  try {
    ins_text = syskit::read_text_file(*ins);
    res_text = syskit::read_text_file(*res);
  } catch (const std::exception& e) {
    result.outcome = CellMerge::Outcome::failed;
    result.reason = e.what();
    return result;
  }
  const SavedCards saved = instruction_cards(split_lines(ins_text));
  // These views point into res_text, so it must stay unmodified until the merged text is complete.
  const std::vector<TextLine> lines = split_lines(res_text);
  std::string merged;
  merged.reserve(res_text.size() + 256);
  for (std::size_t i = 0; i < lines.size();) {
    const std::size_t next = card_end(lines, i);
    // Only card lines are candidates; the name is matched as written (a lower-case "cell" stays).
    const std::string_view card = xtalmath::trim_left(lines[i].body);
    const std::optional<std::vector<std::string>>* replacement = card.starts_with("CELL")   ? &saved.cell
                                                                 : card.starts_with("ZERR") ? &saved.zerr
                                                                                            : nullptr;
    // Two cases lead to the plain copy: the pointer is null for other cards, and the optional is
    // empty when the .ins file has no such card.
    if (replacement && *replacement) {
      // The new card takes the end-of-line style of the one it replaces.
      const std::string_view eol = lines[i].end.empty() ? std::string_view("\n") : lines[i].end;
      const std::vector<std::string>& block = **replacement;
      for (std::size_t j = 0; j < block.size(); ++j) {
        merged += block[j];
        // The last line of the block takes the ending of the last line it replaces, so a file
        // without a final newline stays that way even if the new card has more or fewer lines.
        merged += (j + 1 == block.size()) ? lines[next - 1].end : eol;
      }
    } else {
      for (std::size_t j = i; j < next; ++j) {
        merged += lines[j].body;
        merged += lines[j].end;
      }
    }
    i = next;
  }
  // Stopping here avoids a pointless backup and rewrite when the cards already agree.
  if (merged == res_text) {
    result.outcome = CellMerge::Outcome::unchanged;
    return result;
  }
  try {
    // The backup comes before the write: if it throws, the write is skipped and the .res file
    // keeps its contents.
    if (keep_backup) result.backup = keep_numbered_backup(*res);
    syskit::write_file_atomic(*res, merged);
  } catch (const std::exception& e) {
    result.outcome = CellMerge::Outcome::failed;
    result.reason = e.what();
    return result;
  }
  result.outcome = CellMerge::Outcome::merged;
  return result;
}

}  // namespace wkob92
