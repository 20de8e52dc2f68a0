// One run at a time in a project folder, and the clean-up after a run that was cut off.
//
// Two runs that work in one folder at once share its work files (file3.tmp, e-stats.ins ...) and each
// job's end deletes the scratch files of the folder: both then fail on files the other removed. A run
// holds the folder through an advisory lock on a hidden lock file in it, which the kernel drops when
// the process ends in any way, so that a killed run never leaves the folder held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The lock file, hidden so that the file lists of the suite do not show it.
inline constexpr std::string_view project_lock_file = ".orvex.lock";

// Thrown by OVXSTARTJOB when another process holds the project folder, after the box that says so.
// Not a std::exception: a module's handler of its own failures must not take it for one and go on.
struct ProjectFolderInUse {
  std::string folder;
};

// Takes the folder for this program: false when another process holds it. Holds are counted within the
// program, each matched by one release_project_folder. A folder that takes no lock file (read-only, or
// a file system without locks) is held in name only. The program's first hold of a folder removes the
// leftovers of an earlier run (remove_run_leftovers).
bool hold_project_folder(const std::string& folder);
void release_project_folder(const std::string& folder);

// The box that says that another run holds the folder and that `what` was not started.
void tell_project_folder_in_use(const std::string& folder, std::string_view what);

// A hold for a run of several jobs, between which no other run may take the folder. Held also when the
// folder is blank (no project: nothing to guard).
class ProjectFolderHold {
 public:
  explicit ProjectFolderHold(std::string folder);
  ~ProjectFolderHold();
  ProjectFolderHold(const ProjectFolderHold&) = delete;
  ProjectFolderHold& operator=(const ProjectFolderHold&) = delete;
  bool held() const { return held_; }

 private:
  std::string folder_;
  bool held_ = false;
};

// What a run that was cut off (killed, a power cut) leaves in the folder under names that only the suite
// gives: the hidden temporary files of the project files it was writing (".abc.hkl.k3x9a0qz.part"), its
// scratch files (suite_scratch_file: file3.tmp ...), "e-stats.ins", and an empty .hks file of the
// project (`structure_name`). A complete .hks stays: the merge keeps its result there when asked to.
// Removes them and returns their names, sorted. Only for a folder that this program holds.
std::vector<std::string> remove_run_leftovers(const std::string& folder, std::string_view structure_name);

}  // namespace orvex
