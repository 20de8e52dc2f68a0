/*
 * Checks, copies, lists, names and erases files for the suite, and finds the newest solution
 * listing or map of a project. Lookups that go through existing() accept a name in another case,
 * and most failures come back as a flag, an empty result or a message box rather than an
 * exception. The clean-up after a job depends on order: note_job_folder_files records the
 * structure folder when the job begins, and the two delete functions later compare the folder with
 * that record. They erase through erase_unless_open, which spares files that are in use elsewhere.
 */
#include "orvex/core/file_utils.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"
#include "orvex/core/window_services.hpp"

#include "fortio/lines.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"
#include "syskit/error.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/listing.hpp"
#include "syskit/open_files.hpp"
#include "syskit/resolve.hpp"
#include "syskit/scratch_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace orvex {

namespace fs = std::filesystem;

namespace {

std::string path_text(std::string_view file) { return std::string(xtalmath::trim(file)); }

// The file a name means: as given, else the same name in another case.
std::optional<fs::path> existing(std::string_view file) {
  const std::string name = path_text(file);
  if (name.empty()) return std::nullopt;
  return syskit::resolve_case(name);
}

}  // namespace

void OVXFILECHECK(std::string_view file, int& ierr, std::string_view producer) {
  ierr = 0;
  const auto found = existing(file);
  // The name as it is on disk (or as asked for, when missing), with its folder when that is not the
  // project's: Linux file names keep their case, and a name alone would send the user to the wrong folder.
  const std::string name = file_in_words(found ? found->string() : std::string(xtalmath::trim(file)));
  if (found && syskit::is_file(*found)) {
    // A size that cannot be read counts as 0, so such a file is reported as empty. Files of up to
    // 10 bytes are reported and 11 bytes pass.
    const auto size = syskit::size_of_file(*found).value_or(0);
    if (size > 10) return;
    ierr = 1;
    int ignored = 0;
    // What the file lacks: a check that stops a run says why.
    const std::string content =
        size == 0 ? "it is empty" : "it holds only " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
    const std::string text = "The reported size of " + name + " is suspiciously small. Please check: " + content;
    // The window is opened only when observe_box returns false; otherwise ierr is the sole result
    // here.
    if (!detail::observe_box('F', text, ignored)) window_services().file_check_box({false, name, {}, text, content});
    return;
  }
  // This part is also reached when the name exists but is not a file, for instance a folder.
  ierr = 1;
  const std::string maker = xtalmath::upper(xtalmath::trim(producer));
  // A file nobody named (a slot of the project left blank) is said as such, never as an empty name.
  std::string text = name.empty() ? std::string("This program requires a file that the project does not name.")
                                  : "This program requires the file " + name + ", which is missing.";
  if (!maker.empty()) text += " Please try again after running " + maker + " to create this file.";
  int ignored = 0;
  if (!detail::observe_box('F', text, ignored)) window_services().file_check_box({true, name, maker, text, {}});
}

// Blank names, a refused overwrite and any failure of the copy all give false, so the caller
// cannot tell them apart. With fail_if_exists at zero an existing target is accepted.
bool COPYFILEQ(std::string_view from, std::string_view to, int fail_if_exists) {
  const std::string target = path_text(to);
  if (target.empty() || xtalmath::is_blank(from)) return false;
  if (fail_if_exists != 0 && syskit::file_exists(target)) return false;
  try {
    syskit::copy_whole_file(path_text(from), target);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void OVXCOPYFILE(std::string_view from, std::string_view to, int& ierr) { ierr = COPYFILEQ(from, to, 0) ? 0 : 1; }

void COPY_FILE_ASCII_MODE(std::string_view from, std::string_view to, int& ierr) {
  ierr = COPYFILEQ(from, to, 0) ? 0 : 1;
}

// Copies text line by line, dropping trailing blanks and cutting each line to maximum characters,
// and to 255 in any case. ierr starts at 1 and becomes 0 only after the commit, so an early return
// is a failure as well.
void OVXCOPYFILEX(std::string_view from, std::string_view to, int maximum, int& ierr) {
  ierr = 1;
  const auto source = existing(from);
  const std::string target = path_text(to);
  if (!source || target.empty()) return;
  if (maximum < 1) maximum = 1;
  try {
    fortio::LineReader in(source->string());
    // The copy replaces the target only when it is complete: a failed read leaves the old one.
    syskit::AtomicWriter out(target);
    std::string_view line;
    while (in.next(line)) {
      line = line.substr(0, std::min<std::size_t>(line.size(), 255));
      // At least one character is kept. With maximum 80, "ABC   " is written as "ABC", and a line
      // of blanks as a single blank.
      std::size_t n = std::max<std::size_t>(xtalmath::trim_right(line).size(), 1);
      n = std::min(n, static_cast<std::size_t>(maximum));
      // Only an empty line is shorter than n here; it is padded to one blank.
      if (line.size() < n) {
        out << xtalmath::padded(line, n) << '\n';
      } else {
        out.write(line.data(), static_cast<std::streamsize>(n));
        out << '\n';
      }
    }
    out.commit();
    ierr = 0;
  } catch (const std::exception&) {
    ierr = 1;
  }
}

// An unreadable folder, a blank pattern or a maximum below 1 gives an empty list. The maximum
// counts the files returned, so skipped hidden files take no place in it.
std::vector<FileListEntry> OVXGETFILES(std::string_view pattern, int maximum) {
  std::vector<FileListEntry> result;
  const std::string text = path_text(pattern);
  if (text.empty() || maximum < 1) return result;
  const fs::path pattern_path(text);
  const std::string folder = pattern_path.has_parent_path() ? pattern_path.parent_path().string() : std::string();
  syskit::Listing listing;
  try {
    listing = syskit::list_matching(pattern_path, syskit::EntryKind::files, 10000);
  } catch (const std::exception&) {
    return result;
  }
  for (const auto& entry : listing.entries) {
    if (static_cast<int>(result.size()) >= maximum) break;
    if (entry.name.empty() || entry.name.front() == '.') continue;  // hidden and unfinished files
    // The listing gives bare names. The folder is put back as the pattern wrote it, so a relative
    // pattern gives relative names.
    std::string name = folder.empty() ? entry.name : (fs::path(folder) / entry.name).string();
    result.push_back({std::move(name), entry.size});
  }
  return result;
}

// A missing file and an empty one both give 0.
void OVXGETFILESIZE(std::string_view file, std::int64_t& size) {
  const auto found = existing(file);
  size = found ? static_cast<std::int64_t>(syskit::size_of_file(*found).value_or(0)) : 0;
}

// Finds the first free numbered name. max_length covers the base and the number but not the
// extension: base "map" with max_length 6 leaves three digits and tries map001 to map999. The
// result is empty when every name is taken, so the caller has to test it.
std::string OVXFILEN(std::string_view base, std::string_view extension, int max_length) {
  const std::string stem(xtalmath::trim_right(base));
  const std::string ext(xtalmath::trim(extension));
  const int n = static_cast<int>(stem.size());
  const int digits = max_length - n;
  // A name that exists in another case counts as taken too, so two files never differ by case
  // alone.
  auto taken = [](const std::string& name) { return syskit::resolve_case(name).has_value(); };
  if (digits <= 0) {
    // No room for a number: the bare name, but never one that would overwrite an existing file.
    std::string name = stem.substr(0, static_cast<std::size_t>(std::max(max_length, 0))) + "." + ext;
    return taken(name) ? std::string() : name;
  }
  // Eighteen digits keep the power of ten below within 64 bits. When there is room for more, the
  // number is still padded with zeros to the full length.
  const int width = std::min(digits, 18);
  std::uint64_t last = 1;
  for (int i = 0; i < width; ++i) last *= 10;
  last -= 1;
  for (std::uint64_t number = 1; number <= last; ++number) {
    std::string digits_text = std::to_string(number);
    digits_text.insert(0, static_cast<std::size_t>(digits) - digits_text.size(), '0');
    std::string name = stem + digits_text + "." + ext;
    if (!taken(name)) return name;
  }
  return {};
}

void ERASE_FILE(std::string_view file) {
  const std::string name = path_text(file);
  if (name.empty()) return;
  std::error_code ec;
  // The status of the link itself is asked for, so a link whose target is gone still counts as
  // present. A name that does not exist is no error and gives no message.
  if (!fs::exists(fs::symlink_status(name, ec))) return;
  int code = 0;
  try {
    syskit::remove_file(name);
  } catch (const syskit::SystemError& e) {
    code = e.code().value();
  } catch (const std::exception&) {
    code = EIO;
  }
  if (code == 0) return;
  // The system texts of the suite's messages, by the kind of failure.
  int kind = 0;
  // The known codes select one of the texts below; any other leaves kind at 0, and the message
  // then shows the number instead.
  switch (code) {
  case ENOENT: kind = 2; break;
  case ENOTDIR: kind = 3; break;
  case EPERM:
  case EACCES:
  case EROFS:
  case EBUSY:
  case EISDIR: kind = 5; break;
  default: break;
  }
  const std::string upper_name = xtalmath::upper(std::string_view(name).substr(0, 200));
  static constexpr std::array<std::string_view, 6> texts = {"",
                                                            "Incorrect function.",
                                                            "The system cannot find the file specified.",
                                                            "The system cannot find the path specified.",
                                                            "The system cannot open the file.",
                                                            "Access is denied."};
  std::string text;
  if (kind > 0) {
    text = "Failure erasing " + upper_name + "%nl%cn" + std::string(texts[static_cast<std::size_t>(kind)]);
  } else {
    std::string number = std::to_string(code);
    // The number fills four columns: 28 is shown with two blanks before it, and one that does not
    // fit as four asterisks.
    if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
    if (number.size() > 4) number = "****";
    text = "Erasing " + upper_name + "%nlfails with error code " + number;
  }
  OVXINFOMESSAGE(text.substr(0, 200));
}

namespace {

// The folder and its file names when the running job began.
struct JobFolderFiles {
  std::string folder;
  std::set<std::string> names;
  // While this is false there is no usable record, and there_before_the_job treats every file as
  // older than the job.
  bool noted = false;
};

JobFolderFiles& job_folder_files() {
  static JobFolderFiles files;
  return files;
}

// The names are kept in lower case because scratch_name_of lowers what it looks up. The set can
// grow through add_suite_scratch_file.
std::set<std::string>& scratch_names() {
  static std::set<std::string> names = {
      "ciftbx.tmp",       "file.tmp",         "file3.tmp",   "file4.tmp",  "file8.tmp",  "file9.tmp",  "file11.tmp",
      "file13.tmp",       "file31.tmp",       "file32.tmp",  "file92.tmp", "four13.tmp", "four18.tmp", "four19.tmp",
      "profit3.tmp",      "profit4.tmp",      "rt013.tmp",   "st.tmp",     "st1.tmp",    "st2.tmp",    "sthkl.tmp",
      "kob92_unit31.tmp", "kob92_unit33.tmp", "e-stats.ins", "temp.cif"};
  return names;
}

std::string structure_folder() { return std::string(xtalmath::trim_right(PROJECT_STATE.structure_folder)); }

// True when the file was in the structure folder when the running job began.
bool there_before_the_job(const std::string& folder, const std::string& name) {
  const JobFolderFiles& before = job_folder_files();
  // Every doubt is answered with true, here for a missing record and below for another folder or a
  // failed comparison. A wrong true merely leaves a file behind, while a wrong false could erase
  // the user's own.
  if (!before.noted) return true;
  std::error_code ec;
  if (!fs::equivalent(before.folder, folder, ec)) return true;
  return before.names.count(name) != 0;
}

}  // namespace

// Both conditions must hold: the file belongs to this user, and no one else has it open according
// to the snapshot passed in.
bool cleanup_may_take(const fs::path& file, const syskit::OpenFiles& open) {
  return syskit::belongs_to_this_user(file) && !open.open_elsewhere(file);
}

std::string scratch_name_of(std::string_view file_name) {
  // A name on disk may differ from the suite's plain name, so each candidate derived from it is
  // looked up. The result is the plain name, or empty when none is known.
  for (const std::string& name : syskit::scratch_name_candidates(xtalmath::lower(file_name)))
    if (scratch_names().count(name) != 0) return name;
  return {};
}

bool suite_scratch_file(std::string_view name) { return !scratch_name_of(name).empty(); }

fs::path scratch_file(const fs::path& folder, std::string_view name) { return syskit::scratch_file(folder, name); }

std::string scratch_file(std::string_view name) {
  // A bare name is completed by FULLPATH first, so that the scratch name is formed for the right
  // folder. remove_scratch_file must resolve it the same way to reach the same file.
  const fs::path full(FULLPATH(name));
  return syskit::scratch_file(full.parent_path(), full.filename().string()).string();
}

void remove_scratch_file(const fs::path& folder, std::string_view name) { syskit::remove_scratch_file(folder, name); }

void remove_scratch_file(std::string_view name) {
  const fs::path full(FULLPATH(name));
  syskit::remove_scratch_file(full.parent_path(), full.filename().string());
}

void add_suite_scratch_file(std::string_view name) {
  // Trimmed and lowered to match the lookup; a blank name is ignored.
  const std::string lower = xtalmath::lower(xtalmath::trim(name));
  if (!lower.empty()) scratch_names().insert(lower);
}

void note_job_folder_files(bool inside_a_job) {
  JobFolderFiles& files = job_folder_files();
  const std::string folder = structure_folder();
  std::error_code ec;
  // A job started inside another keeps the outer job's picture: what the outer job made is its own too.
  if (inside_a_job && files.noted && fs::equivalent(files.folder, folder, ec)) return;
  // The old record goes before the new one is made, so no early return can leave that of another
  // folder in force.
  files = JobFolderFiles{};
  if (folder.empty()) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    files.names.insert(it->path().filename().string());
  if (ec) {
    // Half a listing is worse than none: the names it lacks would look like files the job made,
    // and the clean-up could erase them.
    files.names.clear();
    return;
  }
  files.folder = folder;
  // Set last, once both the folder and the full list of names are in place.
  files.noted = true;
}

// After this OVXDELETEEMPTYFILES does nothing, and OVXDELETETEMPFILES takes only names known as
// the suite's scratch files.
void forget_job_folder_files() { job_folder_files() = JobFolderFiles{}; }

namespace {

// Erases what the clean-up may take: a program the job started without waiting (a silent refinement beside
// Orvex) may have made its listing a moment ago and not yet written into it. With `only_if_empty`, a file
// that has something in it by now stays: the program may have written and closed it between the look at the
// folder and the look at the open files.
void erase_unless_open(const std::vector<std::string>& files, bool only_if_empty = false) {
  if (files.empty()) return;
  // One look at the open files serves the whole list. It is taken after the folder was listed, so
  // a file opened in between is still noticed.
  const syskit::OpenFiles open;
  for (const std::string& file : files) {
    if (!cleanup_may_take(file, open)) continue;
    std::error_code ec;
    // The size is read again because the one in the list may be out of date. The error is tested
    // last, after both calls could have set it; a file that cannot be examined stays.
    if (only_if_empty && !(fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec)) continue;
    ERASE_FILE(file);
  }
}

}  // namespace

// Erases *.tmp files in the structure folder for either of two reasons: the name is a known
// scratch name, even if the file is older than the job, or the file appeared since the job began.
// At most 200 files are looked at in one call.
void OVXDELETETEMPFILES() {
  const std::string folder = structure_folder();
  if (folder.empty()) return;
  std::vector<std::string> scratch;
  for (const auto& entry : OVXGETFILES((fs::path(folder) / "*.tmp").string(), 200)) {
    const std::string name(short_name(entry.name));
    if (suite_scratch_file(name) || !there_before_the_job(folder, name)) scratch.push_back(entry.name);
  }
  erase_unless_open(scratch);
}

void OVXDELETEEMPTYFILES() {
  const std::string folder = structure_folder();
  // Without a record of the folder, an empty file of the user could not be told from one the job
  // left, so nothing is erased.
  if (folder.empty() || !job_folder_files().noted) return;
  std::vector<std::string> empty;
  for (const auto& entry : OVXGETFILES((fs::path(folder) / "*").string(), 200))
    if (entry.size == 0 && !there_before_the_job(folder, std::string(short_name(entry.name))))
      empty.push_back(entry.name);
  erase_unless_open(empty, true);
}

// Gives the bare name of the program whose listing is the newest among those that match the
// pattern, or an empty name when there is none. A newest file "shelxs.lst" gives "shelxs".
void OVXGETRECENTSOLVEFILE(std::string_view pattern, std::string& name) {
  static constexpr std::array<std::string_view, 8> listings = {
      "shelxs.lst", "shelxd.lst", "kob92.lst", "kob97.lst", "kob2002.lst", "kob2004.lst", "dirdif.lst", "patsee.lst"};
  name.clear();
  std::string best;
  std::chrono::system_clock::time_point best_time{};
  bool found = false;
  for (const auto& entry : OVXGETFILES(pattern, 1000)) {
    const std::string short_lower = xtalmath::lower(short_name(entry.name));
    if (std::find(listings.begin(), listings.end(), short_lower) == listings.end()) continue;
    const auto when = syskit::modification_time(entry.name);
    if (!when) continue;
    // The comparison is strict, so of two listings with the same time the one met first stays.
    if (!found || *when > best_time) {
      best = short_lower;
      best_time = *when;
      found = true;
    }
  }
  if (!found) return;
  name = best.substr(0, best.find(".lst"));
}

namespace {

// four001.mpf, slant012.mpf, four1000.mpf: the names FOURIER MAP gives its map files, in any case.
bool map_file_name(std::string_view name) {
  const std::string lower = xtalmath::lower(name);
  if (!xtalmath::ends_with_nocase(lower, ".mpf")) return false;
  // The view points into lower, which has to outlive it.
  std::string_view stem(lower);
  stem.remove_suffix(4);
  for (std::string_view prefix : {"four", "slant"}) {
    if (stem.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = stem.substr(prefix.size());
    // Three digits are the minimum and there is no maximum: four1000.mpf passes, four01.mpf does
    // not. No name can begin with both prefixes, so the first match decides.
    return digits.size() >= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace

// Returns the remembered map while it is still a file in the structure folder, and otherwise
// searches that folder for the newest one. Without a folder a remembered map is accepted wherever
// it lies, but no search is made.
std::string CURRENT_MAP_FILE() {
  std::string& current = PROJECT_STATE.current_map_file;
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  if (!xtalmath::is_blank(current)) {
    const fs::path file(std::string(xtalmath::trim(current)));
    std::error_code ec;
    // Only a map of this project: one remembered from another project's folder is not its map.
    if (syskit::is_file(file) && (folder.empty() || fs::equivalent(file.parent_path(), folder, ec)))
      return file.string();
  }
  if (folder.empty()) return {};
  std::optional<fs::file_time_type> newest;
  fs::path found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!map_file_name(it->path().filename().string()) || !it->is_regular_file(ec)) continue;
    const auto when = it->last_write_time(ec);
    // A file whose time cannot be read is passed over. The next increment clears ec, so the loop
    // goes on with the rest of the folder.
    if (ec) continue;
    // The same time: the later name, as FOURIER MAP numbers its files upwards.
    if (!newest || when > *newest || (when == *newest && it->path().filename() > found.filename())) {
      newest = when;
      found = it->path();
    }
  }
  if (found.empty()) return {};
  // current refers to the project state, so the map found here is remembered and later calls can
  // return it without a search.
  current = found.string();
  return current;
}

// Both texts are empty when the file is missing or its time cannot be read; otherwise they give
// the local date and time of the last change.
void OVXGETFILEINFO(std::string_view file, std::string& date, std::string& time) {
  date.clear();
  time.clear();
  const auto found = existing(file);
  if (!found) return;
  const auto when = syskit::modification_time(*found);
  if (!when) return;
  const auto local = syskit::local_time(*when);
  date = syskit::DATE(local);
  time = syskit::TIME(local);
}

// Gives the time of the last change in whole seconds since the clock's epoch, with 0 for a missing
// file or an unreadable time.
void OVXGETFILEINFO1(std::string_view file, std::int64_t& time) {
  time = 0;
  const auto found = existing(file);
  if (!found) return;
  if (const auto when = syskit::modification_time(*found))
    time = std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count();
}

// Searches the tree under root for a file by name, ignoring case, and stops at the first match.
// The order of the walk is not specified, so with several matches any of them may be returned. An
// error while walking ends the search with an empty result.
void OVXFINDFILE(std::string& result, std::string_view name, std::string_view root) {
  result.clear();
  std::string wanted = xtalmath::lower(xtalmath::trim(name));
  if (wanted.empty()) return;
  std::string bare = wanted;
  // A name asked for with ".exe" also matches the same name without it: "shelxl.exe" finds
  // "shelxl". The name ".exe" alone is not shortened, since nothing would be left.
  if (xtalmath::ends_with_nocase(bare, ".exe") && bare.size() > 4) bare.resize(bare.size() - 4);
  static constexpr std::array<std::string_view, 4> skipped = {"/proc", "/sys", "/dev", "/run"};
  std::error_code ec;
  fs::recursive_directory_iterator it(std::string(xtalmath::trim(root)), fs::directory_options::skip_permission_denied,
                                      ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    std::error_code status_ec;
    if (entry.is_directory(status_ec)) {
      const std::string p = entry.path().string();
      // These folders are compared by full path, so they are skipped only where the walk spells
      // them like this, as it does from the root folder. Linked folders are not entered either,
      // which avoids loops.
      if (std::find(skipped.begin(), skipped.end(), p) != skipped.end() || entry.is_symlink(status_ec))
        it.disable_recursion_pending();
      continue;
    }
    const std::string file_name = xtalmath::lower(entry.path().filename().string());
    // The name is compared first and the file type asked for only on a match, which spares a
    // status query for most files.
    if ((file_name == wanted || file_name == bare) && entry.is_regular_file(status_ec)) {
      result = entry.path().string();
      return;
    }
  }
}

}  // namespace orvex
