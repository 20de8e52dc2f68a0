// File utilities shared by every module: required-input check, copies, listings, numbered names,
// deletion with a readable report, file dates and the most recent solution listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace syskit {
class OpenFiles;
}

namespace orvex {

// A required input: ierr 0 when the file exists and has more than 10 bytes. Otherwise ierr 1 and the
// "Orvex File Check" box: a missing file names the producer (when not blank) that should have made it,
// a file of 10 bytes or less is "suspiciously small".
void OVXFILECHECK(std::string_view file, int& ierr, std::string_view producer);

// Byte-for-byte copy that replaces to: ierr 1 when the copy fails (to then stays as it was), else 0.
void OVXCOPYFILE(std::string_view from, std::string_view to, int& ierr);
void COPY_FILE_ASCII_MODE(std::string_view from, std::string_view to, int& ierr);
// true on success; with fail_if_exists non-zero an existing to is left alone and the copy fails.
bool COPYFILEQ(std::string_view from, std::string_view to, int fail_if_exists);

// Text copy with every line cut to maximum characters (trailing blanks dropped, a blank line written as
// one blank, lines read as at most 255 characters). ierr 0 when both files could be opened.
void OVXCOPYFILEX(std::string_view from, std::string_view to, int maximum, int& ierr);

// The files matching a wildcard path ("*.hkl", "/data/abc/*.lst"), sorted by name, hidden names left
// out; at most maximum of them (the lister stops at 10000). Names carry the pattern's folder when it has one.
struct FileListEntry {
  std::string name;
  std::uint64_t size = 0;
};
std::vector<FileListEntry> OVXGETFILES(std::string_view pattern, int maximum);

// Size in bytes; 0 when the file is missing.
void OVXGETFILESIZE(std::string_view file, std::int64_t& size);

// A new numbered name base + digits + "." + extension that does not exist, the digits filling the base up
// to max_length characters (base "four", 8, "mpf": four0001.mpf, four0002.mpf ...). "" when every name
// is taken; never the name of an existing file.
std::string OVXFILEN(std::string_view base, std::string_view extension, int max_length);

// Clean-up of the structure folder after a job and at the program's end. Only what the suite itself made
// goes: a "*.tmp" file that is one of the suite's scratch files (suite_scratch_file) or that a job made
// since its start, and an empty file that a job made since its start. A file that was in the folder when
// the job began (a user's empty notes file, a user's "notes.tmp") stays. At most 200 of each are listed.
void OVXDELETETEMPFILES();
void OVXDELETEEMPTYFILES();

// The names of the folder's files when the running job began (OVXSTARTJOB), which the clean-up above
// spares; forgotten when the job ends. Without a job running only the suite's scratch files are cleaned.
// A job started inside another (not yet ended) keeps the outer job's names.
void note_job_folder_files(bool inside_a_job = false);
void forget_job_folder_files();

// Whether a file name (without folder, any case) is one of the scratch files the suite's jobs write in
// the structure folder (ciftbx.tmp, file3.tmp, st2.tmp ...), under its fixed name or the name of a run's own
// (scratch_file). A module with a scratch file of a new name adds it once with add_suite_scratch_file.
bool suite_scratch_file(std::string_view name);
void add_suite_scratch_file(std::string_view name);

// The file a run writes for one of the suite's scratch names (file3.tmp, e-stats.ins, the others of
// suite_scratch_file) in `folder`, or in the structure folder: every module that makes a scratch file takes its
// name here (syskit::scratch_file). In a folder that several users share, a file of that name may be another's,
// or one that another process holds open: it is never written over, emptied or removed. The name is made new
// (O_EXCL) when the folder has no file of it, an own file there that nothing else holds is taken, and
// otherwise the run names one of its own ("file3-4711.tmp"). The same name gives the same file for the run.
std::filesystem::path scratch_file(const std::filesystem::path& folder, std::string_view name);
std::string scratch_file(std::string_view name);
// Removes what a run left under a scratch name: the file scratch_file gave, and an own leftover of the fixed
// name that no other process may hold. Another's stays.
void remove_scratch_file(const std::filesystem::path& folder, std::string_view name);
void remove_scratch_file(std::string_view name);
// The scratch name that a file name stands for: the name itself, or the fixed name of a run's own
// ("file3-4711.tmp" stands for "file3.tmp"); "" for a name that is none.
std::string scratch_name_of(std::string_view file_name);

// Whether a clean-up may take a file: the running user's own, which no other process may have open
// (syskit::OpenFiles::open_elsewhere, the kernel asked for what is out of sight). In a folder that several
// users share, another user's file is that user's work, open or not, whatever the folder lets this one do.
bool cleanup_may_take(const std::filesystem::path& file, const syskit::OpenFiles& open);

// Deletes the file when it exists; a failure is reported in an information box, a missing file is not.
void ERASE_FILE(std::string_view file);

// The most recent structure-solution listing among the files matching pattern (shelxs.lst, shelxd.lst,
// kob92.lst, kob97.lst, kob2002.lst, kob2004.lst, dirdif.lst, patsee.lst): its name without ".lst", or "".
void OVXGETRECENTSOLVEFILE(std::string_view pattern, std::string& name);

// The project's current Fourier map file (four001.mpf, slant001.mpf ...): the one FOURIER MAP wrote last
// in this session, and otherwise (after a restart or a change of project, or when that file has gone) the
// newest map file of the structure folder, which then becomes the current one. "" when there is none.
std::string CURRENT_MAP_FILE();

// Modification date "dd/mm/yyyy" and time "hh:mm:ss" (local time); both "" when the file is missing.
void OVXGETFILEINFO(std::string_view file, std::string& date, std::string& time);
// Modification time in seconds since 1970; 0 when the file is missing.
void OVXGETFILEINFO1(std::string_view file, std::int64_t& time);

// Searches a folder tree (the whole file system by default) for a file of that name, compared without
// regard to case (a ".exe" at the end of the name is optional): the path of the first one found, "" when
// none. Pseudo file systems (/proc, /sys, /dev, /run) and symbolic links to folders are not searched.
void OVXFINDFILE(std::string& result, std::string_view name, std::string_view root = "/");

}  // namespace orvex
