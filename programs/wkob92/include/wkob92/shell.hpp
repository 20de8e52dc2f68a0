// What the program does around its job loop: the settings it takes from orvex.ini, the closing
// message, the clean-up of temporary files and the merge of the instruction file's cell cards into the
// project's results file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wkob92 {

class Run;

struct ShellSettings {
  std::filesystem::path system_files;      // SystemFilesDirectory
  std::filesystem::path structure_folder;  // StructureDirectory; empty when absent
  std::string structure_name;              // StructureName, as written (its case kept)
  std::string screen_font = "Times New Roman";
  std::filesystem::path form_dat;
  std::filesystem::path help_text;
};

inline constexpr const char* fatal_form_dat = "FATAL: Cannot find file form.dat";

// The captions of the closing message: the program's reference after a run that ended, and what it is after a
// run that ended in error, where there is nothing to quote.
inline constexpr const char* closing_caption = "KOB92 Reference";
inline constexpr const char* error_closing_caption = "KOB92 Ended in Error";

// The listing line (and message box text) of a file that cannot be opened: its name and the system's
// reason ("No such file or directory").
std::string open_error_text(const std::string& name, const std::string& reason);

// KOB_FILE_SETUP: reads orvex.ini of the home folder (ORVEXDIR's value; empty for none) and checks that
// form.dat exists. nullopt after a fault, which the caller reports with fatal_form_dat and, when `cause` is
// given, the sentence it leaves there: which file is missing or unreadable, or which key. Without a home
// folder the installation's default folder is used.
std::optional<ShellSettings> KOB_FILE_SETUP(const std::string& home, const std::filesystem::path& default_system_files,
                                            std::string* cause = nullptr);

// The start-up box of a program that found no form.dat, a paragraph a line (the box folds them): fatal_form_dat,
// what the program is and where it looks for form.dat, the cause, and what to do.
std::vector<std::string> start_fault_lines(const std::string& cause);

// The paragraphs that follow the open error of a command file that is not there: what the program is and
// where it looked, and what writes the file.
std::vector<std::string> missing_command_file_lines(const std::string& name, const std::filesystem::path& folder);

// The status window's region: 0.92 of the screen, rounded, and the scales from the 640 x 480 drawing space.
struct Region {
  int width = 0;
  int height = 0;
  float x_scale = 1.0f;
  float y_scale = 1.0f;
};
Region status_region(int screen_width, int screen_height);

// The project's results file: structure name + ".res" as it is spelt on disk (looked up without regard
// to case), or as the name gives it when there is none.
std::filesystem::path results_file(const std::filesystem::path& folder, const std::string& structure_name);

// How a run ended, as the closing message tells it.
struct RunEnd {
  int status = 0;                  // the job loop's final status: negative after a fault
  std::string fault;               // the first fault the run reported, where it is known
  std::string listing;             // the listing's file name; empty for the console
  std::string listing_fault;       // why the listing could not be written in full (the system's reason)
  bool results_written = false;    // the export wrote the results file during the run
  bool results_there = true;       // the results file is in the folder (one that ended in error left it so)
  std::string model;               // the model file the export wrote last, as its directive named it; "" for none
  std::string model_format;        // its format: "SHELX", "CRYSTALS", "TeXan", "MolEN"
  std::vector<std::string> notes;  // what the run's readings said: records left out, blank lines passed over
};
// The lines of the closing message. Only a run that wrote a model claims results (and asks for the
// reference); the file named is the one written, and a model written beside the project's results file
// says that the results file was not. A run that ended in error says so, and that the results file is
// unchanged, or, where there is none, that none was written. A listing that could not be written is never named as the
// place to look: the message gives the reason. The notes follow what the run ended with, whatever it was. Without a
// project (an empty results name) no results file is named.
std::vector<std::string> closing_lines(const std::string& results_name, const RunEnd& end);

// The program's scratch files: one per unit, named after it, in the structure folder.
inline constexpr int first_scratch_unit = 31;
inline constexpr int last_scratch_unit = 33;
std::string scratch_file_name(int unit);

// Deletes the program's own scratch files from the folder; every other file stays.
void DELETE_TMP_FILES(const std::filesystem::path& folder);

// The commands this program carries, installed in the run's command table.
void install_commands(Run& run);

// WRITESHELXFILE: the CELL and ZERR cards of name.ins (each with its continuation lines) replace those of
// name.res; every other byte of the results file stays as it was. The file is rewritten only when that
// changes it: through a temporary file renamed into place, after a numbered copy of the old one is safe
// in the project's backup folder (backup/shelx001.res ...), unless keep_backup is off because the run
// itself wrote the file. A run that ended in error must not call it.
struct CellMerge {
  enum class Outcome { no_files, unchanged, merged, failed };
  Outcome outcome = Outcome::no_files;
  std::filesystem::path backup;  // the copy of the old results file, when one was made
  std::string reason;            // why the merge failed
};
CellMerge WRITESHELXFILE(const std::filesystem::path& folder, const std::string& structure_name,
                         bool keep_backup = true);

}  // namespace wkob92
