/*
 * Helpers between the program and the operating system: they erase working files, open texts and
 * documents, search a file for a line, and report on fonts, file systems, memory and the system's
 * name. Openers resolve the name first and then choose between a configured program, the suite's
 * editor and the desktop. The system queries read Linux sources such as /proc, os-release and
 * statvfs and store the figures in records or arrays passed by the caller. When a source cannot be
 * read, they mostly fall back to zeros, a default or another source.
 */
#include "orvex/core/system_utils.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"
#include "orvex/core/window_services.hpp"

#include "fortio/lines.hpp"
#include "syskit/command_line.hpp"
#include "syskit/file_info.hpp"
#include "syskit/memory.hpp"
#include "syskit/resolve.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <cstdio>
#include <cstdlib>

namespace orvex {

namespace fs = std::filesystem;

void ERASE_UNWANTED_FILES() {
  auto erase_slot = [](int slot) {
    const std::string& name = FILE_NAME_TABLE[slot];
    if (name.empty() || !syskit::file_exists(name)) return;
    if (const int unit = unit_of_file(name)) CHECK_OPEN(unit);
    ERASE_FILE(name);
  };
  for (int slot : {file_slot::dt2, file_slot::bin, file_slot::ncf, file_slot::dt1, file_slot::fin, file_slot::eld})
    erase_slot(slot);
  for (std::string_view name : {"finish", "SHELXS97.INS", "SHELXS.INS"}) {
    const std::string path = FULLPATH(name);
    if (syskit::file_exists(path)) ERASE_FILE(path);
  }
  OVXDELETETEMPFILES();
  OVXDELETEEMPTYFILES();
}

// Returns 1 when one of the first 1000 lines is longer than 100 characters without its trailing
// blanks, else 0. A line of 90 characters followed by 30 blanks counts as 90. A missing or
// unreadable file also gives 0, so OPENTEXTFILE then keeps its normal font options.
int LONGTEXTFILE(std::string_view file) {
  std::string name(xtalmath::trim(file));
  // A bare name is completed by FULLPATH; a name with a slash is used as given.
  if (name.find('/') == std::string::npos) name = FULLPATH(name);
  const auto found = syskit::resolve_case(name);
  if (!found || !syskit::is_file(*found)) return 0;
  try {
    fortio::LineReader in(found->string());
    std::string_view line;
    for (int count = 0; count < 1000 && in.next(line); ++count) {
      // Only the first 1000 characters of a line are looked at, so text beyond them does not make
      // it long.
      if (xtalmath::trim_right(line.substr(0, std::min<std::size_t>(line.size(), 1000))).size() > 100) return 1;
    }
  } catch (const std::exception&) {
    return 0;
  }
  return 0;
}

// Turns "-old.txt" into "./-old.txt", the same file under a name that a program cannot mistake for
// an option. Other names, the empty one included, pass unchanged.
std::string file_argument(std::string_view name) {
  return !name.empty() && name.front() == '-' ? "./" + std::string(name) : std::string(name);
}

// Tries the external editor when its option is on and its slot is filled, then the suite's own
// editor, then the text editor of the settings, and last the desktop. The mode and the font
// options reach only the suite's editor. An empty name starts an editor without a file.
void OPENTEXTFILE(std::string_view file, int mode) {
  const std::string name = file_argument(xtalmath::trim(file));
  const std::string& editor = EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine];
  if (OPTION_FLAGS.on(option::UseExternalEdit) && !xtalmath::is_blank(editor)) {
    // The configured command with the file as one more argument, whatever blanks its name holds.
    std::vector<std::string> words;
    try {
      words = syskit::split_command_line(editor);
    } catch (const std::invalid_argument&) {
      // An unclosed quote cannot be split, so the whole text stands as the program's name.
      words = {std::string(xtalmath::trim(editor))};
    }
    const std::string program = words.front();
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (!name.empty()) args.push_back(name);
    OVXSYSCALL1(program, args, start_detached);
    return;
  }
  std::vector<std::string> options;
  switch (mode) {
  case 2: options = {"-f"}; break;
  case 3: options = {"-x", "-f"}; break;
  case 4: options = {"-f", "-s"}; break;
  default: break;
  }
  // This replaces the options of the mode instead of adding to them, so mode 3 loses its -x here.
  if (OPTION_FLAGS.on(option::UseSmallEditFont) || (!name.empty() && LONGTEXTFILE(name) == 1)) options = {"-f", "-s"};
  if (OPTION_FLAGS.on(option::ExitOnSave)) options.push_back("-c");
  // Runs after the choices above so that it overrides them: mode 4, or a file with long lines,
  // ends with -f alone.
  if (OPTION_FLAGS.on(option::NeverUseSmallEditFont)) std::erase(options, std::string("-s"));

  const std::string program = EXEPATH("editor.exe");
  if (!syskit::is_file(program)) {
    // No editor of the suite installed: the text editor of the settings takes the file, as one argument.
    std::vector<std::string> words = text_editor_command();
    if (words.empty()) {
      if (!name.empty())
        open_with_desktop(name);
      else
        OVXINFOMESSAGE(
            "No text editor found.%nlName one as EDITOR under File > SYSTEM > Applications, "
            "or set VISUAL or EDITOR.");
      return;
    }
    const std::string editor = words.front();
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (!name.empty()) args.push_back(name);
    OVXSYSCALL1(editor, args, start_detached);
    return;
  }
  std::vector<std::string> args;
  if (!name.empty()) args.push_back(name);
  args.insert(args.end(), options.begin(), options.end());
  OVXSYSCALL1(program, args, start_detached);
}

void OPENDOC(std::string_view document) {
  const std::string name(xtalmath::trim(document));
  std::string path;
  if (name.find("install_") != std::string::npos) {
    // The folder above program_path is used: with /opt/orvex/bin, install_notes.pdf is sought as
    // /opt/orvex/install_notes.pdf. This test comes before the one for slashes, so it also catches
    // a path that contains "install_".
    const fs::path program(std::string(xtalmath::trim(PROJECT_STATE.program_path)));
    path = (program.parent_path() / name).string();
  } else if (name.find_first_of("/\\") != std::string::npos) {
    path = name;
  } else {
    path = MANUALPATH(name);
  }
  const auto found = syskit::resolve_case(path);
  if (found && syskit::file_exists(*found)) {
    open_with_desktop(found->string());
  } else {
    OVXINFOMESSAGE("Cannot find :" + path);
  }
}

// Copies the first line that contains the text to the project log, with "#" in front, and stops
// there. Trailing blanks of the text are ignored, and a blank text matches the first line. A
// missing or unreadable file logs nothing.
void OVXSCANFILE(std::string_view file, std::string_view text) {
  const auto found = syskit::resolve_case(std::string(xtalmath::trim(file)));
  if (!found || !syskit::is_file(*found)) return;
  const std::string wanted(xtalmath::trim_right(text));
  try {
    fortio::LineReader in(found->string());
    std::string_view line;
    while (in.next(line)) {
      line = line.substr(0, std::min<std::size_t>(line.size(), 255));
      if (line.find(wanted) == std::string_view::npos) continue;
      // The search covers 255 characters but the log takes 80, so a match further right is logged
      // without the matching part.
      const std::string_view head = line.substr(0, std::min<std::size_t>(line.size(), 80));
      if (!xtalmath::is_blank(head)) append_to_project_log("#" + std::string(xtalmath::trim_right(head)));
      return;
    }
  } catch (const std::exception&) {}
}

int ISFONTPRESENT(std::string_view font_name) {
  const std::string wanted =
      xtalmath::upper(xtalmath::trim(font_name.substr(0, std::min<std::size_t>(font_name.size(), 80))));
  if (wanted.empty()) return 0;
  return window_services().font_installed(wanted) ? 1 : 0;
}

// Gives the top folder of the file system that holds the project: for /data/work/job with a file
// system mounted at /data, the result is "/data". It stays "/" when the folder is blank or cannot
// be examined.
void GETWORKINGDRIVE(std::string& drive) {
  drive = "/";
  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  if (folder.empty()) return;
  std::error_code ec;
  // Symbolic links are resolved first, since parent_path works on the text and would otherwise
  // climb the link's folders and not the real ones.
  fs::path path = fs::canonical(folder, ec);
  if (ec) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  // Up the tree while the parent lies on the same file system.
  while (path.has_parent_path() && path != path.root_path()) {
    struct stat parent {};
    if (::stat(path.parent_path().c_str(), &parent) != 0 || parent.st_dev != st.st_dev) break;
    path = path.parent_path();
  }
  drive = path.string();
}

namespace {
std::string os_release_value(const std::string& text, std::string_view key) {
  fortio::TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    // The key must be followed directly by "=", so a search for VERSION does not stop at a
    // VERSION_ID line.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
    std::string_view value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}
}  // namespace

// The first file that yields a NAME decides. Without one, uname fills both values, so a version
// read from a file is not paired with the kernel's name.
void GETWINDOWSVERSIONQ(std::string& name, std::string& version) {
  name.clear();
  version.clear();
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    try {
      const std::string text = syskit::read_whole_file(file);
      name = os_release_value(text, "NAME");
      version = os_release_value(text, "VERSION_ID");
      if (version.empty()) version = os_release_value(text, "VERSION");
      if (!name.empty()) return;
    } catch (const std::exception&) {}
  }
  utsname names{};
  if (::uname(&names) == 0) {
    name = names.sysname;
    version = names.release;
  }
}

void GLOBALMEMORYSTATUSQ(MemoryStatus& status) {
  status = MemoryStatus{};
  const auto memory = syskit::memory_info();
  status.total_physical = memory.total_bytes;
  status.available_physical = memory.available_bytes;
  // The available share is rounded down: 4 GiB of 16 GiB is 25, which gives a load of 75. The test
  // avoids a division by zero when no total is known.
  if (memory.total_bytes > 0)
    status.memory_load = static_cast<std::uint32_t>(100 - memory.available_bytes * 100 / memory.total_bytes);
  std::uint64_t swap_total = 0, swap_free = 0, vm_size = 0;
  // /proc/meminfo lines are "Key:   value kB".
  if (std::ifstream in("/proc/meminfo"); in) {
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
      // Takes the rest of the line, normally the unit; otherwise "kB" would be read as the next
      // key and the number after it would fail to parse.
      std::getline(in, unit);
      if (key == "SwapTotal:") swap_total = value * 1024;
      if (key == "SwapFree:") swap_free = value * 1024;
    }
  }
  if (std::ifstream in("/proc/self/status"); in) {
    std::string line;
    // The number begins after the 7 characters of "VmSize:"; strtoull skips the blanks and stops
    // before the unit. The value is in kB, hence the factor 1024.
    while (std::getline(in, line))
      if (line.rfind("VmSize:", 0) == 0) vm_size = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  }
  status.total_page_file = status.total_physical + swap_total;
  status.available_page_file = status.available_physical + swap_free;
  rlimit limit{};
  // 2 to the power 47 bytes, 128 TiB, stands for the address space unless the process has a limit
  // of its own.
  std::uint64_t address_space = std::uint64_t{1} << 47;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) address_space = limit.rlim_cur;
  status.total_virtual = address_space;
  // The values are unsigned, so a plain subtraction would wrap to a huge number when more is in
  // use than the limit.
  status.available_virtual = address_space > vm_size ? address_space - vm_size : 0;
}

int GETDISKFREESPACEQ(std::string_view root, std::array<std::int64_t, 4>& values) {
  values = {0, 0, 0, 0};
  std::string folder(xtalmath::trim(root));
  if (folder.empty()) folder = "/";
  struct statvfs fs_info {};
  if (::statvfs(folder.c_str(), &fs_info) != 0) return 0;
  // statvfs counts its blocks in units of f_frsize; f_bsize serves only where that is zero.
  const std::int64_t block =
      fs_info.f_frsize ? static_cast<std::int64_t>(fs_info.f_frsize) : static_cast<std::int64_t>(fs_info.f_bsize);
  // Blocks of the file system stand for clusters, counted in 512-byte sectors.
  const std::int64_t sector = block % 512 == 0 ? 512 : block;
  values[0] = block / sector;
  values[1] = sector;
  // f_bavail leaves out the blocks reserved for privileged users, so it can be lower than the
  // number of free blocks.
  values[2] = static_cast<std::int64_t>(fs_info.f_bavail);
  values[3] = static_cast<std::int64_t>(fs_info.f_blocks);
  return 1;
}

void GETVERSIONINFOQ(std::array<int, 4>& values) { GetVersionInfo(values[0], values[1], values[2], values[3]); }

}  // namespace orvex
