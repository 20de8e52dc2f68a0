#include "orvex/reflections/hkl_filters_job.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_filters.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_ops.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// The new file takes the old one's name in one rename, which replaces it: at every moment one of the
// two whole files is there under that name. The old file is first kept under the next free number
// (abc001.hkl): reflections are the measurement, and a filter chosen wrongly must not lose them.
bool move_over(const fs::path& from, const fs::path& to) {
  fs::path kept;
  try {
    kept = syskit::copy_to_numbered_file(to, to.parent_path(), to.stem().string(), to.extension().string());
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot keep a copy of " + literal_text(to.filename().string()) + ": " + literal_text(e.what()) +
                   "%nl" + literal_text(to.filename().string()) + " is left as it was.");
    return false;
  }
  try {
    syskit::rename_file(from, to);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot replace " + literal_text(to.filename().string()) + ": " + literal_text(e.what()));
    std::error_code ec;
    fs::remove(kept, ec);
    return false;
  }
  OVXINFOMESSAGE(literal_text(to.filename().string()) + " is replaced; the previous file is kept as " +
                 literal_text(kept.filename().string()) + ".");
  return true;
}

// What tells one file from another under the same name: a file renamed into place is another file (another
// inode), and one rewritten in place has another time or size.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t seconds = 0, nanoseconds = 0;
  off_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> file_stamp(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
}

// Whether a reflection file holds a reflection before its end record (0 0 0) or its end.
bool holds_reflections(const fs::path& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream indices(line.substr(0, 12));
    int h = 0, k = 0, l = 0;
    if (!(indices >> h >> k >> l)) continue;
    return h != 0 || k != 0 || l != 0;
  }
  return false;
}

void strip_chosen_file() {
  std::string file = FULLPATH("*.hkl");
  int status = 0;
  OVXSELECTFILE(file, "Select HKL file", status);
  if (status == 1) return;
  if (status == 2 || file.empty()) {
    OVXINFOMESSAGE("No HKL files found");
    return;
  }
  const fs::path input = FULLPATH(file);
  const fs::path temporary = scratch_file("file.tmp");
  const StripResult result = strip_direction_cosines(input, temporary);
  std::string left_out;
  for (const std::string& line : result.left_out) left_out += "%nl" + literal_text(line);
  if (!result.error.empty()) {
    OVXINFOMESSAGE(literal_text(result.error) + left_out + "%nl" + literal_text(input.filename().string()) +
                   " is left as it was.");
    return;
  }
  int answer = 0;
  OVXQUESTIONMESSAGE("Processed " + std::to_string(result.records) + " data in reflection file." + left_out +
                         "%nlThis reflection file will now be overwritten.%2nl%cn"
                         "Do you wish to proceed ?",
                     answer);
  if (answer == 1 && move_over(temporary, input)) return;
  std::error_code ignored;
  fs::remove(temporary, ignored);
}

}  // namespace

void RUN_STRIP_DCOS(int) {
  OVXSTARTJOB("REMOVE DCOS - Strips Direction Cosines from HKL file", 0);
  strip_chosen_file();
  OVXENDJOB(0);
}

void RUN_DATALIMITS(int mode) {
  std::string& current = FILE_NAME_TABLE[file_slot::current_reflection_file];
  if (current.empty() || !fs::exists(FULLPATH(current))) {
    int status = 0;
    SET_REFIL_TYPE(status, 0);
    if (status != 0) return;
  }
  int load = 1;
  SXMDLIN(load);
  if (const std::string missing = missing_cell_message("the reflection filter"); !missing.empty()) {
    OVXINFOMESSAGE(missing);
    return;
  }
  if (STRUCTURE_MODEL.cell.a() <= 1.0) return;
  try {
    syskit::write_file_atomic(FULLPATH("filter.ins"), filter_cell_line(STRUCTURE_MODEL.cell) + "\n");
  } catch (const syskit::SystemError& e) {
    OVXINFOMESSAGE("The filter cannot be given the cell: " + literal_text(e.what()) + "%nl" +
                   literal_text(fs::path(current).filename().string()) + " is left as it was.");
    return;
  }
  // A result left by an earlier run (or by another user's, in a shared folder) must never pass for this run's,
  // and must not be lost to a run that ends without one: it stays until the filter replaces it. The filter
  // ends with 0 only when it wrote a new file, which comes into place by a rename and so as another file.
  const fs::path filtered = FULLPATH("filtered.hkl");
  const std::optional<FileStamp> earlier = file_stamp(filtered);
  const fs::path input = FULLPATH(current);
  const int status = OVXSYSCALL1(EXEPATH(mode == 2 ? "filterbn.exe" : "filtersl.exe"),
                                 std::vector<std::string>{input.filename().string()}, start_and_wait);
  if (status != 0) return;  // cancelled, refused or nothing kept: the filter has said why
  const std::optional<FileStamp> written = file_stamp(filtered);
  if (!written || written == earlier) {
    OVXINFOMESSAGE("The filter ended without writing filtered.hkl: " + literal_text(input.filename().string()) +
                   " is left as it was.");
    return;
  }
  std::error_code ignored;
  // A filter that kept nothing (or read nothing) replaces nothing.
  if (!holds_reflections(filtered)) {
    OVXINFOMESSAGE("The filter kept no reflections of " + literal_text(input.filename().string()) +
                   ": it is left as it was.");
    fs::remove(filtered, ignored);
    return;
  }
  int answer = 0;
  OVXQUESTIONMESSAGE("WARNING - This will overwrite input file.%2nlDo you wish to continue ?", answer);
  if (answer == 1 && move_over(filtered, input)) return;
  fs::remove(filtered, ignored);
}

}  // namespace orvex
