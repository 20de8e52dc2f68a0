// File, folder, document and system utilities of orvex32: clean-up at exit, the editor and document
// viewers, listing lines for the project log, fonts, and the facts of the running system. (The file
// deletion dialog and the information panel are window parts: dialogs.hpp.)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

// Removes the project's scratch files at exit (.dt2, .bin, .ncf, .dt1, .fin, .eld, "finish",
// "SHELXS97.INS", "SHELXS.INS"), then the temporary and empty files of the structure folder.
void ERASE_UNWANTED_FILES();

// Opens a text file in the editor without waiting: the configured editor (UseExternalEdit and program
// slot 21), else the suite's editor of the programs folder with the options of the mode (1 none,
// 2 -f, 3 -x -f, 4 -f -s; -f -s for small fonts or a file with long lines; -c for ExitOnSave; never -s
// with NeverUseSmallEditFont). Without a suite editor installed the desktop's handler opens the file.
void OPENTEXTFILE(std::string_view file, int mode);
// A file name as an argument of another program: a name that starts with "-" gets "./" before it,
// so that no program takes a file of the structure folder for one of its options.
std::string file_argument(std::string_view name);

// 1 when one of the first 1000 lines of the file is longer than 100 characters (trailing blanks not
// counted), else 0; a name without a folder is taken in the structure folder.
int LONGTEXTFILE(std::string_view file);

// Opens a document with the desktop's handler: "install_" documents beside the program, a path as it is,
// a bare name in the manuals folder; "Cannot find :" and the path when it is missing.
void OPENDOC(std::string_view document);

// Appends the first line of the file that holds the text (its first 80 characters, leading blanks kept)
// to the project log; nothing when the file is missing or no line holds the text.
void OVXSCANFILE(std::string_view file, std::string_view text);

// 1 when an installed font family has that name (compared without regard to case), else 0. Without
// windows (window_services.hpp) every name but a blank one counts as installed.
int ISFONTPRESENT(std::string_view font_name);

// The mount point of the file system holding the structure folder ("/" when no project is open).
void GETWORKINGDRIVE(std::string& drive);

// The name and version of the running system (from /etc/os-release, else uname); both "" first.
void GETWINDOWSVERSIONQ(std::string& name, std::string& version);

// Memory facts in the shape of the suite's memory-status record.
struct MemoryStatus {
  std::uint32_t length = sizeof(MemoryStatus);
  std::uint32_t memory_load = 0;     // percent of physical memory in use
  std::uint64_t total_physical = 0;  // bytes
  std::uint64_t available_physical = 0;
  std::uint64_t total_page_file = 0;  // physical memory plus swap
  std::uint64_t available_page_file = 0;
  std::uint64_t total_virtual = 0;  // address space of the process
  std::uint64_t available_virtual = 0;
};
void GLOBALMEMORYSTATUSQ(MemoryStatus& status);

// Sectors per cluster, bytes per sector, free clusters, total clusters of the file system holding root
// (the product of the first two is its block size). All four are 0 when it cannot be examined; the
// result is 1 on success, else 0.
int GETDISKFREESPACEQ(std::string_view root, std::array<std::int64_t, 4>& values);

// The four numbers of GetVersionInfo.
void GETVERSIONINFOQ(std::array<int, 4>& values);

}  // namespace orvex
