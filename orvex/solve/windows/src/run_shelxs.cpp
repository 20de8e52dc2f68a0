// Solve > SHELXS-97: the job around one in-process run of the integrated solution program.
#include "orvex/solve/run_shelxs.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvex/autostart/autostart.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/solve/shelxs_panel.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "winkit/events.hpp"

namespace orvex {

namespace {

std::optional<std::filesystem::file_time_type> listing_time(const std::string& path) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

void run_integrated_solver(std::string_view structure_name, bool output_window) {
  // The solver keeps its own job record; the suite's Esc request reaches it at every yield, and a
  // request left from before this run is dropped with the rest of the solver's storage.
  SolverJobControl job;
  job.automatic_run = JOB_CONTROL.automatic_run;
  JOB_CONTROL.esc_request = 0;

  SolverHost host;
  host.folder = PROJECT_STATE.structure_folder;
  host.structure_name = std::string(structure_name);
  host.reflection_file = FILE_NAME_TABLE[file_slot::current_reflection_file];
  host.job = &job;
  host.window = [](std::string_view line) { write_to_job_window(line); };
  host.info_box = [](const std::string& text) { OVXINFOMESSAGE(text); };
  host.yield = [&job] {
    winkit::TEMP_YIELD();
    if (JOB_CONTROL.esc_request != 0) {
      job.esc_request = 1;
      JOB_CONTROL.esc_request = 0;
    }
  };
  host.clear_shared = [] { REFLECTION_LIST.count = 0; };

  SolverState state(std::move(host));
  ZERO_SXS97(state);
  if (output_window) OVXCREATEIOWINDOW(SHELXS_WINDOW_TITLE);
  run_shelxs(state, FILE_NAME_TABLE[file_slot::fin]);
}

void RUN_SHELXS() {
  OVXSTARTJOB(SHELXS_JOB_TITLE, 0);

  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, " ");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }

  const bool automatic = JOB_CONTROL.automatic_run != 0;
  if (!automatic) {
    int flag = 0;
    WRITESHELXSFILE(flag);
    if (flag != 0) {
      OVXENDJOB(1);
      return;
    }
  }

  // The log takes its lines only from a listing of this run: when the solver could not start, an
  // older shelxs.lst must not pass for this run's result.
  const std::string listing = FULLPATH("shelxs.lst");
  const auto listing_before = listing_time(listing);

  run_integrated_solver(PROJECT_STATE.structure_name, !automatic);
  const auto listing_after = listing_time(listing);
  const bool listed = listing_after && listing_after != listing_before;
  // Figures of merit do not say whether the atoms account for the data: the run from the menu ends with the
  // line AUTO-START ends its solution with (AUTO-START judges its runs itself).
  if (listed && !automatic) judge_solver_run();
  OVXREFRESHWINDOW();
  OVXENDJOB(0);

  if (listed) {
    OVXSCANFILE(listing, "best is code");
    OVXSCANFILE(listing, "RE =");
  }
  UPDATELOGFILE("#");
}

}  // namespace orvex
