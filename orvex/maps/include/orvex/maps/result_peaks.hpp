// The map's peaks as the Q atoms of the project's SHELX result file: the earlier Q peaks give way to the
// new ones, every other line stays as it was, and the earlier file is kept as a numbered backup.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "orvex/maps/peaks.hpp"

namespace orvex::maps {

// True for a line that holds a Q peak: its first word is Q and a number (any case), as a result file
// lists difference or Fourier peaks. No element symbol and no instruction name looks like this.
bool is_q_peak_line(std::string_view line);

// `text` with its Q peak lines (and their continuation lines) removed and `peaks` written as Q1, Q2 ...
// where the first of them stood, or at the end of the file when it had none (behind HKLF, where a
// reader of result files looks for them). A `remark` (a REM line saying which map the peaks come from)
// takes the place of the REM line that said where the earlier peaks came from (SHELXL's "REM Highest
// difference peak ..." or an earlier map's), or stands just before the peaks when there was none.
std::string with_map_peaks(std::string_view text, std::span<const Peak> peaks, std::string_view remark = {});

// Rewrites `res` with the peaks through a temporary file and a rename, after copying it to the first free
// stem###.res beside it. Returns the backup's path; throws SystemError (the file then stays as it was).
std::filesystem::path write_peaks_into_result_file(const std::filesystem::path& res, std::span<const Peak> peaks,
                                                   std::string_view remark = {});

}  // namespace orvex::maps
