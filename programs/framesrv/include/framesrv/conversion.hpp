// One conversion run: the Denzo integration files of the selected scan sets into framesrv.sad (for
// SADABS or gaussian) and framesrv_hkl.unimerge (for UNIMERGE), with the listing framesrv.lst, the remark
// file framesrv.log and, with direction cosines, the reference orientation in framesrv.matrix. Fully
// recorded measurements are scaled, filtered and written as read; partial ones are summed over
// consecutive frames afterwards.
#pragma once

#include <array>
#include <filesystem>

#include "framesrv/frames.hpp"

namespace framesrv {

inline constexpr std::size_t max_partials = 2'000'000;

struct RunCounts {
  int frames = 0;
  int measurements = 0;
  int full = 0, partial = 0;
  int negative_sigma = 0, overflow = 0;
  int summed = 0;   // partial groups of two or more frames
  int written = 0;  // records written to each output file
  int low_stl = 0, high_stl = 0, high_chi = 0, scan_edge = 0, bad_orientation = 0, unreliable_angle = 0,
      low_incidence = 0;
  int reindexed = 0;
  std::array<int, 10> frames_spanned{};  // summed groups by frames spanned, 1 ... "10 or more"
};

struct RunResult {
  // Whether the run wrote its reflection files: false when it ended before reading reflections, or kept none.
  bool converted = false;
  RunCounts counts;
};

// Runs in `folder` (the structure folder, where framesrv.ins and framesrvdir.dat lie). `table` is the
// server's frame header table; `window` receives the log window's lines.
RunResult run_conversion(const std::filesystem::path& folder, FrameTable& table, const LineSink& window);

}  // namespace framesrv
