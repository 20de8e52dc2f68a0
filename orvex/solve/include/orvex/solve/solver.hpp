// The integrated solution program as its callers see it: the driver of one run, and the
// solver's side of the Solve > SHELXS-97 job.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvex/solve/state.hpp"

namespace orvex {

// One complete solution run in the structure folder of st.host: reads shelxs.ins and the
// current reflection file, runs the phases, writes shelxs.lst and the result file (job name and
// ".res"). The caller clears the storage first (ZERO_SXS97). Returns when the run has ended
// (stop flag of the job set) or after an open failure (" ** CANNOT OPEN FILE ...", stop flag
// clear).
void SHELXS97(SolverState& st);

// The solver's part of RUN_SHELXS, after the job has started, the instruction file has been
// checked and shelxs.ins written: clears the storage, sets the job's start clock, deletes the
// project's stop file (`project_stop_file`, may be empty), runs SHELXS97, clears the storage
// again and writes the citation notice to the output window.
void run_shelxs(SolverState& st, const std::filesystem::path& project_stop_file);

// The first line of a listing that contains `text` (the log lines "best is code" and "RE =");
// nullopt when the file or the line is missing.
std::optional<std::string> first_line_containing(const std::filesystem::path& file, std::string_view text);

// Titles of the job and its output window.
inline constexpr const char* SHELXS_JOB_TITLE = "SHELXS-97 - Crystal Structure Solution";
inline constexpr const char* SHELXS_WINDOW_TITLE = "SHELXS-97  - Output Window";

}  // namespace orvex
