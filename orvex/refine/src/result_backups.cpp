#include "orvex/refine/result_backups.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <filesystem>

namespace orvex {

namespace fs = std::filesystem;

std::string RUN_BACKUP() {
  if (!OPTION_FLAGS.on(option::MaintainBackup)) return {};
  const std::string folder(xtalmath::trim(PROJECT_STATE.backup_folder));
  if (folder.empty()) return {};
  try {
    syskit::make_folder(folder);
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Cannot create backup directory : " + folder);
    return {};
  }
  const std::string result(xtalmath::trim(FILE_NAME_TABLE[file_slot::res]));
  if (!syskit::is_file(result)) return {};
  try {
    // The first free of shelx001.res ... shelx999.res: no backup ever replaces another.
    return syskit::copy_to_numbered_file(result, folder, "shelx", ".res").string();
  } catch (const std::exception&) {
    return {};  // every name taken or the copy failed: the refinement goes on without one
  }
}

std::vector<BackupFile> backup_files(std::string_view backup_folder) {
  std::vector<BackupFile> files;
  const std::string folder(xtalmath::trim(backup_folder));
  if (folder.empty() || !syskit::is_folder(folder)) return files;
  for (const FileListEntry& entry : OVXGETFILES(folder + "/*.res", 1001)) {
    BackupFile file;
    file.name = std::string(short_name(entry.name));
    file.size = entry.size;
    OVXGETFILEINFO(entry.name, file.date, file.time);
    files.push_back(std::move(file));
  }
  return files;
}

std::string shown_backup_folder(std::string_view folder) {
  const std::string_view path = xtalmath::trim(folder);
  if (path.size() <= 55) return std::string(path);
  return std::string(path.substr(0, 49)) + "  ....";
}

bool restore_backup(std::string_view backup_name) {
  const std::string name(short_name(xtalmath::trim(backup_name)));
  const std::string from = std::string(xtalmath::trim(PROJECT_STATE.backup_folder)) + "/" + name;
  int ierr = 1;
  if (!name.empty() && syskit::is_file(from)) OVXCOPYFILE(from, FILE_NAME_TABLE[file_slot::ins], ierr);
  if (ierr != 0) {
    OVXINFOMESSAGE("Failure in restore");
    return false;
  }
  OVXINFOMESSAGE("Current INS file is now backed up with " + name);  // the backup as it is named on disk
  return true;
}

}  // namespace orvex
