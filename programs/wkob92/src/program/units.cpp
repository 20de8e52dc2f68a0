/*
 * Chooses the names of a run's files, makes numbered backups and formats the time and date for the
 * listing.
 */
#include "wkob92/units.hpp"

#include "syskit/clock.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

// Only the first 40 characters of the word are used for the four names.
void ProjectFiles::name_after(std::string_view word) {
  const std::string base(word.substr(0, std::min<std::size_t>(word.size(), 40)));
  structure = base + ".bin";
  reflections = base + ".hkl";
  model = base + ".ins";
  plot = base + ".plt";
}

namespace {
bool is_console(std::string_view name) { return name.starts_with("con") || name.starts_with("CON"); }
}  // namespace

RunFiles run_files(const std::vector<std::string>& words) {
  RunFiles files;
  // A missing or blank word leaves the default name in place.
  if (words.size() > 0 && !xtalmath::is_blank(words[0])) files.input = std::string(xtalmath::trim(words[0]));
  if (words.size() > 1 && !xtalmath::is_blank(words[1])) files.listing = std::string(xtalmath::trim(words[1]));
  files.input_is_console = is_console(files.input);
  files.listing_is_console = is_console(files.listing);
  return files;
}

// A results file, with .res in either case, is always backed up under the name shelx and a
// lower-case .res; other files keep their own stem and extension.
std::filesystem::path keep_numbered_backup(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  const bool results = xtalmath::lower(extension) == ".res";
  return syskit::copy_to_numbered_file(file, file.parent_path() / "backup", results ? "shelx" : file.stem().string(),
                                       results ? ".res" : extension);
}

std::string KOBTIME() { return "At " + syskit::TIME() + " "; }

std::string KOBDATE() {
  // The clock is read once, so date and time agree even at midnight.
  const syskit::CalendarTime now = syskit::local_time_now();
  return syskit::FDATE(now).substr(0, 30) + " at " + syskit::TIME(now);
}

}  // namespace wkob92
