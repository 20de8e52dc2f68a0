// Data > "HKL PROFILES": the window that shows the scan profile of one reflection of the project's CAD4
// (or P4) data file at a time, with its values beside it, stepping through the file or searching it.
#pragma once

#include <array>
#include <string>

#include "orvex/reduction/profile_viewer.hpp"

namespace orvex {

inline constexpr int profile_region_handle = 62245;

struct ProfileViewerState {
  profiles::ProfileFile file;
  profiles::SearchMode mode = profiles::SearchMode::sequential;
  profiles::SearchTarget target;
  profiles::ViewerReflection current;
  std::array<std::string, 20> info;  // the value column; [19] is the status line
  int show_datapoints = 0, show_curve = 1, show_grid = 1, reverse_video = 0, smoothing = 1;
  std::array<int, 4> checks{1, 0, 0, 0};  // Sequential, Zone-Axis, Specific HKL, Specific NREF
  int profile_shown = 0;
  double cursor = 0;
  int click_state = 0, first_click = 0;
  int width = 0, height = 0;
  // Room for any path the file dialog can give (the system's longest).
  std::string file_name = std::string(4096, ' ');
};
extern ProfileViewerState PROFILE_VIEWER_STATE;

void RUN_PROFILES();
// Opens a data file in the viewer (File > Open Datafile and the window start use it).
profiles::FileKind OPENPROFILEFILE(const std::string& path);
// The next reflection of the current search mode, plotted: 0, or the reading status that ended the search.
int DISPLAYNEXTREFL();
int F_PROFPLOT();
int F_PROFMOUSE();
void UPDATEPROFSTATUSBAR();

}  // namespace orvex
