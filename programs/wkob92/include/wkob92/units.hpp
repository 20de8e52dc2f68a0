// The program's files: the four project file names with their extensions, the binding of the command
// and listing files to the command line, and the clock texts of the listing.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wkob92 {

struct ProjectFiles {
  // Structure file, reflection file, model file, plot file. The names keep their case and length.
  std::string structure = "struct.bin";
  std::string reflections = "struct.hkl";
  std::string model = "struct.ins";
  std::string plot = "struct.plt";
  // The names for a structure: the word (at most 40 characters) with each extension.
  void name_after(std::string_view word);
};

// The command and listing files of a run. A name whose first three characters are "con" or "CON"
// means the console (standard input or output); a blank name is the default file.
struct RunFiles {
  std::string input = "kob92.ins";
  std::string listing = "kob92.lst";
  bool input_is_console = false;
  bool listing_is_console = false;
};
RunFiles run_files(const std::vector<std::string>& words);

// Keeps a numbered copy of a file that is about to be replaced, in the backup folder beside it (made when
// missing): a results file as shelx001.res, shelx002.res ... (the numbering of the project's other result
// backups), any other file under its own stem (sucrose001.ins ...). Returns the copy's path; throws
// syskit::SystemError when no copy could be made, and then the file must not be replaced.
std::filesystem::path keep_numbered_backup(const std::filesystem::path& file);

// "At hh:mm:ss " (12 characters).
std::string KOBTIME();
// The long date, " at ", the time of day.
std::string KOBDATE();

}  // namespace wkob92
