// The Denzo integration file of the shown frame, and the search of a folder's integration files for one
// reflection.
#pragma once

#include "frameview/state.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace frameview {

enum class DenzoRead { Read, Unreadable, Missing };

// Reads the file named by paths.denzo into viewer.denzo, the Denzo values of viewer.beam, the header
// lines from 53 on and the 3-D box size.
DenzoRead read_denzo_file(Viewer& viewer);

struct HklSearch {
  int files = 0;  // integration files looked at
  int hits = 0;
  std::vector<std::string> lines;     // the first 20 hits as the result dialog lists them, each in full
  std::size_t name_width = 0;         // the longest file name among them
  std::filesystem::path first_frame;  // the frame of the first hit
  std::filesystem::path unreadable;   // a file that could not be opened ended the search
};

// Every "*.x" file of the folder, in name order, for the reflection. `progress` hears the fraction of
// files done every hundredth of the way when there are more than 50 files.
HklSearch find_reflection(const std::filesystem::path& folder, const HklTarget& target,
                          const std::function<void(double)>& progress = {});
// The line over the search's result lines naming their columns.
std::string found_heading(const HklSearch& s);

}  // namespace frameview
