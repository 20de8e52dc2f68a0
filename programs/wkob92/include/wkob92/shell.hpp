// What the program does around its job loop: the settings it takes from orvex.ini, the closing
// message, the clean-up of temporary files and the merge of the instruction file's cell cards into the
// project's results file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace wkob92 {

class Run;

struct ShellSettings {
  std::filesystem::path system_files;    // SystemFilesDirectory
  std::filesystem::path structure_folder;  // StructureDirectory; empty when absent
  std::string structure_name;            // StructureName, as written (its case kept)
  std::string screen_font = "Times New Roman";
  std::filesystem::path form_dat;
  std::filesystem::path help_text;
};

inline constexpr const char* fatal_form_dat = "FATAL: Cannot find file FORM.DAT";

// KOB_FILE_SETUP: reads orvex.ini of the home folder (ORVEXDIR's value; empty for none) and checks that
// form.dat exists. nullopt after a fault, which the caller reports with fatal_form_dat. Without a home
// folder the installation's default folder is used.
std::optional<ShellSettings> KOB_FILE_SETUP(const std::string& home, const std::filesystem::path& default_system_files);

// The status window's region: 0.92 of the screen, rounded, and the scales from the 640 x 480 drawing space.
struct Region {
  int width = 0;
  int height = 0;
  float x_scale = 1.0f;
  float y_scale = 1.0f;
};
Region status_region(int screen_width, int screen_height);

// "KOB92 finished. Results in SHELX file " and the results file name (structure name + ".res", upper case).
std::string closing_first_line(const std::string& structure_name);

// The program's scratch files: one per unit, named after it, in the structure folder.
inline constexpr int first_scratch_unit = 31;
inline constexpr int last_scratch_unit = 33;
std::string scratch_file_name(int unit);

// Deletes the program's own scratch files from the folder; every other file stays.
void DELETE_TMP_FILES(const std::filesystem::path& folder);

// The commands this program carries, installed in the run's command table.
void install_commands(Run& run);

// WRITESHELXFILE: the CELL and ZERR cards of name.ins replace those of name.res. The results file is
// replaced whole by the merged text (written beside it and renamed), never deleted first. False when
// either file is missing (nothing is done) or the merge could not be written.
bool WRITESHELXFILE(const std::filesystem::path& folder, const std::string& structure_name);

}  // namespace wkob92
