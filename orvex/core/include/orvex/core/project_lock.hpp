// One run at a time in a project folder, and the clean-up after a run that was cut off.
//
// Two runs that work in one folder at once share its work files (file3.tmp, e-stats.ins ...) and each
// job's end deletes the scratch files of the folder: both then fail on files the other removed. A run
// holds the folder through an advisory lock on a hidden lock file in it, which the kernel drops when
// the process ends in any way, so that a killed run never leaves the folder held. The lock is taken on
// a descriptor opened for reading, so that every user who may read the lock file takes and respects
// it in a folder that several users share; the suite's other programs that write in the folder take
// the same lock while they write.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The lock file, hidden so that the file lists of the suite do not show it.
inline constexpr std::string_view project_lock_file = ".orvex.lock";

// Why a run may not work in a project folder now.
struct FolderRefusal {
  std::string folder;
  bool in_use = false;  // another run holds it; else it cannot be locked at all
  std::string holders;  // the programs that hold it ("hkl, process 4711"), where they can be seen
  std::string reason;   // why it cannot be locked, in the user's words
};

// What the user reads: the refusal, then that `what` "was not started" and what to do about it.
std::vector<std::string> refusal_lines(const FolderRefusal& refusal, std::string_view what);
// The same as the text of a box of the window library: each line as it stands, joined by "%nl".
std::string refusal_box_text(const FolderRefusal& refusal, std::string_view what);
// The same as one line of a log or of standard error.
std::string refusal_line(const FolderRefusal& refusal, std::string_view what);

// Thrown by OVXSTARTJOB when the project folder is refused, after the box that says why. Not a
// std::exception: a module's handler of its own failures must not take it for one and go on.
struct ProjectFolderInUse {
  std::string folder;
};

// Takes the folder for this program: nullopt when the program holds it now, else why it may not (another
// process holds it; or the lock file cannot be had: a folder in its place, no rights, a read-only
// folder without one). Holds are counted within the program, each matched by one
// release_project_folder. A program that the suite started under its caller's hold of the folder
// (program_descriptor_for) holds it already. The program's first hold of a folder removes the leftovers
// of an earlier run (remove_run_leftovers).
std::optional<FolderRefusal> take_project_folder(const std::string& folder);
void release_project_folder(const std::string& folder);

// The box that says that the folder was refused and that `what` was not started.
void tell_project_folder_refused(const FolderRefusal& refusal, std::string_view what);

// A hold for a run of several jobs, between which no other run may take the folder, or for a run of
// another program of the suite that writes in it. Held also when the folder is blank (no project:
// nothing to guard).
class ProjectFolderHold {
 public:
  explicit ProjectFolderHold(std::string folder);
  ~ProjectFolderHold();
  ProjectFolderHold(const ProjectFolderHold&) = delete;
  ProjectFolderHold& operator=(const ProjectFolderHold&) = delete;
  bool held() const { return !refusal_; }
  const std::optional<FolderRefusal>& refusal() const { return refusal_; }

 private:
  std::string folder_;
  std::optional<FolderRefusal> refusal_;
};

// A write refused its project folder (write_project_file): what() is refusal_line.
class ProjectFolderRefused : public std::runtime_error {
 public:
  ProjectFolderRefused(FolderRefusal refusal, std::string_view what);
  const FolderRefusal& refusal() const { return refusal_; }

 private:
  FolderRefusal refusal_;
};

// Writes a whole file into a project folder as syskit::write_file_atomic does, holding the folder
// meanwhile: for the programs of the suite whose windows write a file now and then. Throws
// ProjectFolderRefused (another run holds the folder, or it cannot be locked) before anything is written,
// and syskit::SystemError as write_file_atomic does.
void write_project_file(const std::filesystem::path& file, std::string_view content);

// The descriptor of this program's hold of `folder` to hand to `program` as it starts (syskit::Command's
// shared descriptor), or -1. Only the suite's programs that hold the folder for their whole run get it:
// one of them started by a job works under the job's hold, and keeps the folder held after the job
// ends until its own run ends. Any other program would keep the folder held, unknowingly, as long as
// it runs.
int program_descriptor_for(std::string_view program, const std::string& folder);

// What a run that was cut off (killed, a power cut) leaves in the folder under names that only the suite
// gives: the hidden temporary files of the project files it was writing (".abc.hkl.k3x9a0qz.part"), its
// scratch files (suite_scratch_file: file3.tmp ...), "e-stats.ins", and an empty .hks file of the
// project (`structure_name`). A complete .hks stays: the merge keeps its result there when asked to. Only
// what the clean-up at a job's end would take goes (cleanup_may_take: the running user's own files that no
// other process may hold), and no temporary file whose writer still runs.
// Removes them and returns their names, sorted. Only for a folder that this program holds.
std::vector<std::string> remove_run_leftovers(const std::string& folder, std::string_view structure_name);

}  // namespace orvex
