#include "orvex/core/paths.hpp"

#include "orvex/core/hooks.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include "syskit/resolve.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace orvex {

namespace {

std::string in_folder(std::string_view folder, std::string_view name) {
  folder = xtalmath::trim_right(folder);
  name = xtalmath::trim(name);
  if (name.empty()) return {};
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  if (path.back() != '/') path += '/';
  return path.append(name);
}

bool enter_folder(std::string_view folder) {
  folder = xtalmath::trim_right(folder);
  if (folder.empty()) return false;
  const std::string path(folder);
  if (::chdir(path.c_str()) == 0) return true;
  // Folders typed by users or read from orvex.ini may differ in case from the disk.
  auto resolved = syskit::resolve_case(path);
  return resolved && ::chdir(resolved->c_str()) == 0;
}

}  // namespace

std::string FULLPATH(std::string_view name) {
  name = xtalmath::trim_right(name);
  if (name.empty()) return {};
  // The suite keeps the project's files by their full paths (the current reflection file, the map file):
  // such a name already says where the file is.
  if (name.front() == '/') return std::string(name);
  const std::string_view folder = xtalmath::trim_right(PROJECT_STATE.structure_folder);
  if (folder.empty()) return std::string(name);
  return std::string(folder) + "/" + std::string(name);
}

std::string file_in_words(std::string_view path) {
  const std::string given(xtalmath::trim(path));
  if (given.empty()) return {};
  namespace fs = std::filesystem;
  const fs::path full(FULLPATH(given));
  const std::optional<fs::path> found = syskit::resolve_case(full);
  const fs::path& shown = found ? *found : full;
  const std::string name = shown.filename().string();
  // A file of the structure folder is named alone, as every listing of the project names it.
  const fs::path folder = shown.parent_path();
  const std::string project(xtalmath::trim(PROJECT_STATE.structure_folder));
  std::error_code ec;
  if (folder.empty() || (!project.empty() && (folder == fs::path(project) || fs::equivalent(folder, project, ec))))
    return name;
  if (project.empty() && fs::equivalent(folder, fs::current_path(ec), ec)) return name;
  return name + " in " + folder.string();
}

std::string EXEPATH(std::string_view name) {
  name = xtalmath::trim(name);
  // The suite's programs and the Linux builds of outside programs carry no ".exe".
  if (xtalmath::ends_with_nocase(name, ".exe") && name.size() > 4) name.remove_suffix(4);
  return in_folder(PROJECT_STATE.programs_folder, name);
}

std::string FILEPATH(std::string_view name) { return in_folder(PROJECT_STATE.system_files_folder, name); }
std::string MANUALPATH(std::string_view name) { return in_folder(PROJECT_STATE.manuals_folder, name); }
std::string DOCUMENTPATH(std::string_view name) { return in_folder(PROJECT_STATE.documents_folder, name); }

void ATTACHTODIRECTORY(std::string_view folder, int& ierr) { ierr = enter_folder(folder) ? 0 : 1; }

int SETCURRENTDIRECTORYQ(std::string_view folder) { return enter_folder(folder) ? 1 : 0; }

bool OVXCHECKDIR(std::string_view folder) {
  if (xtalmath::is_blank(folder)) return false;
  std::error_code ec;
  const auto before = std::filesystem::current_path(ec);
  const bool ok = enter_folder(folder);
  // Back to the structure folder; before a project is open, back to where we were.
  if (!enter_folder(PROJECT_STATE.structure_folder) && !ec) std::filesystem::current_path(before, ec);
  return ok;
}

void OVXUPDATEDIRECTORY() {
  // Shown as it is: on Linux a lower-cased path names another folder.
  std::string shown(xtalmath::trim(PROJECT_STATE.structure_folder));
  if (shown.size() > 55) shown = shown.substr(0, 54) + " ...";
  PROJECT_STATE.displayed_folder = shown;
  redraw_status_box(StatusBox::directory);
  redraw_status_box(StatusBox::project_name);
}

void OVXRESETDIRECTORY() {
  const bool ok = enter_folder(PROJECT_STATE.structure_folder);
  OVXUPDATEDIRECTORY();
  if (!ok) OVXINFOMESSAGE("Warning from RESET DIRECTORY");
}

}  // namespace orvex
