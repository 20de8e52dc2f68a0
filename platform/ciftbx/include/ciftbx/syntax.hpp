// ciftbx syntax check: the CIF 1.1 syntax errors of a file, each with its line, for the checker program
// vcif and for callers that check a CIF in-process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ciftbx {

struct SyntaxError {
  long line = 0;  // 1-based
  std::string message;
};

enum class CheckOutcome {
  Checked,      // the whole file was read and checked; errors holds what was found (maybe nothing)
  FileMissing,  // no such file
  NotChecked,   // the file exists but could not be read; reason says why. Never the same as "no errors".
};

struct SyntaxReport {
  CheckOutcome outcome = CheckOutcome::NotChecked;
  std::string file;                 // the file as found on disk, or as asked for when missing
  std::string reason;               // for NotChecked
  std::vector<SyntaxError> errors;  // in line order

  bool checked() const { return outcome == CheckOutcome::Checked; }
  // The number of errors of a checked file; -1 for a missing file, -2 when it could not be checked.
  int error_count() const;
};

// The numbers error_count() gives besides the count.
inline constexpr int kFileMissing = -1;
inline constexpr int kNotChecked = -2;

// Checks a file; a name whose letters differ in case from the file on disk finds it.
SyntaxReport check_cif_syntax(const std::filesystem::path& file);
// Checks a CIF held in memory; `name` is used in the report.
SyntaxReport check_cif_text(std::string_view text, std::string name = {});

// The report as the interactive checker lists it: one line per error ("Line    12: unterminated text
// field ..."), then a summary line naming the file.
std::vector<std::string> syntax_listing(const SyntaxReport& report);

}  // namespace ciftbx
