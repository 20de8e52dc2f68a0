// The driver of the solution program and the solver's side of its menu entry.
#include <malloc.h>

#include <chrono>
#include <exception>
#include <string>

#include "fortio/lines.hpp"
#include "orvex/solve/map_phases.hpp"
#include "orvex/solve/patterson_phases.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/solver.hpp"
#include "syskit/clock.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"

namespace orvex {

namespace fs = std::filesystem;

namespace {

// Runs one phase (SX2A is 0, SX2J 9), adding its wall-clock time to the run's record of them.
void timed(SolverState& st, int index, void (*phase)(SolverState&)) {
  const auto start = std::chrono::steady_clock::now();
  struct Add {
    SolverState& st;
    int index;
    std::chrono::steady_clock::time_point start;
    ~Add() {
      st.phase_wall[static_cast<std::size_t>(index)] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  } add{st, index, start};
  phase(st);
}

// Runs the steps of one run; SolverRunEnded from any phase ends it.
void drive(SolverState& st) {
  SolverControl& ctl = st.ctl;

  st.text.line_end = ' ';
  ctl.last_clock = 0;
  ctl.phase_clock = SXTI_S97(st);
  if (st.stopped()) return;

  ctl.start_clock = ctl.phase_clock;
  ctl.time_limit = 9999999.0;
  ctl.constant1 = 16.66667;
  ctl.constant2 = 10.0;
  ctl.assign_run_units();

  SXNM_S97(st);
  if (st.stopped()) return;

  // The files of the run. The scratch units live in memory and cannot fail to open.
  const auto cannot_open = [&](const std::string& name) {
    st.window("");
    st.window(" ** CANNOT OPEN FILE " + name);
  };
  try {
    st.open_instructions(st.path_of(instruction_file_name));
  } catch (const std::exception&) {
    cannot_open(std::string(instruction_file_name));
    return;
  }
  try {
    st.open_listing(st.path_of("shelxs.lst"));
  } catch (const std::exception&) {
    cannot_open("shelxs.lst");
    return;
  }
  const std::string result_name = st.text.job_name + ".res";
  try {
    st.open_result(st.path_of(result_name));
  } catch (const std::exception&) {
    cannot_open(result_name);
    return;
  }
  for (ScratchFile* f : {&st.scratch_d, &st.scratch_a, &st.scratch_b, &st.scratch_c}) f->clear();

  SXFN_S97(st);
  if (st.stopped()) return;
  SXTL_S97(st);
  if (st.stopped()) return;

  timed(st, 0, &SX2A);
  if (st.stopped()) return;

  if (ctl.reflection_unit() != ctl.instruction_unit()) {
    st.close_instructions();
    try {
      st.open_reflections(st.host.reflection_file);
    } catch (const std::exception&) {
      cannot_open(st.host.reflection_file.string());
      return;
    }
  }

  ctl.recycling() = 1;
  // Direct-methods branch: data reduction, normalisation, phase relations and phasing, then the
  // E-Fourier recycling (loop A). The instructions ending with END (atoms given) go straight to
  // the result and Patterson loop (loop B).
  bool loop_a = false;
  if (ctl.method_switch() == 0) {
    timed(st, 1, &SX2B);
    if (st.stopped()) return;
    st.close_reflections();
    timed(st, 2, &SX2C);
    if (st.stopped()) return;
    timed(st, 3, &SX2D);
    if (st.stopped()) return;
    timed(st, 4, &SX2E);
    if (st.stopped()) return;
    timed(st, 4, &choose_phase_set);
    if (st.stopped()) return;
    loop_a = true;
  }
  for (;;) {
    if (loop_a) {
      // Loop A: map preparation and map with peak search while another cycle is asked for.
      // The phasing may have expanded its phase sets already, to choose between them.
      if (st.expansion_done) {
        st.expansion_done = false;
      } else {
        do {
          timed(st, 5, &SX2F);
          if (st.stopped()) return;
          timed(st, 6, &SX2G);
          if (st.stopped()) return;
        } while (ctl.recycling() > 0);
      }
    }
    // Loop B: the result output, which ends the run unless a Patterson interpretation follows.
    timed(st, 7, &SX2H);
    if (st.stopped()) return;
    // One superposition cycle: origin shifts of the last superposition map, heavy atoms (which
    // ends the run after the last vector), then the map of the next vector and, while it asks
    // for more, further map cycles before the next result output.
    timed(st, 8, &SX2I);
    if (st.stopped()) return;
    timed(st, 9, &SX2J);
    if (st.stopped()) return;
    timed(st, 6, &SX2G);
    if (st.stopped()) return;
    loop_a = ctl.recycling() > 0;
  }
}

}  // namespace

void SHELXS97(SolverState& st) {
  try {
    drive(st);
  } catch (const SolverRunEnded&) {
  } catch (const std::exception& e) {
    // A file that fails under a phase (a read error, a full disk) ends the run like any other
    // error of the program: message, end banner, files closed.
    try {
      SXER_S97(st, e.what());
    } catch (const SolverRunEnded&) {}
  }
  // Whatever way the run ended, the listing so far is kept; a result file that SXIT_S97 did not
  // close leaves the project's old one in place.
  st.close_listing();
  st.discard_result();
  st.close_instructions();
  st.close_reflections();
}

void run_shelxs(SolverState& st, const fs::path& project_stop_file) {
  // Buffers of up to 32 MB come from the heap and are taken again from there when freed, not mapped
  // afresh each time: on a virtual machine every fresh page costs some microseconds at its first touch,
  // and a run's phases free and take the same few megabytes over and over. The C library moves its own
  // thresholds to these values once it has freed a buffer of 32 MB; set here, they hold from the start.
  static const bool heap_kept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)heap_kept;
  ZERO_SXS97(st);
  st.job().start_clock = st.host.clock ? st.host.clock() : syskit::cpu_seconds();
  if (!project_stop_file.empty()) {
    try {
      syskit::remove_file(project_stop_file);
    } catch (const std::exception&) {}
  }
  SHELXS97(st);
  ZERO_SXS97(st);
  // What the run freed goes back to the system once, at its end, for the program that hosts it.
  malloc_trim(0);
  st.window("");
  st.window("  When solving structures with SHELXS-97 please quote the following reference(s):");
  st.window("");
  st.window("    SHELXS-97 - A program for automatic solution of crystal structures.");
  // The origin line names this program; the method references below stay the published literature.
  st.window("    This implementation: the integrated structure solution of Orvex for Linux (Orvex developers).");
  st.window("");
  st.window("    Direct methods: G. M. Sheldrick, Acta Cryst. (1990) A46, 467-473.");
  st.window("");
  st.window("    Patterson interpretation: G. M. Sheldrick, in Crystallographic Computing 5,");
  st.window("    D. Moras, A. D. Podjarny & J. C. Thierry (eds.), Oxford University Press (1991), 145-157.");
  st.window("");
}

std::optional<std::string> first_line_containing(const fs::path& file, std::string_view text) {
  const auto found = syskit::resolve_case(file);
  if (!found) return std::nullopt;
  try {
    fortio::LineReader reader(found->string());
    std::string_view line;
    while (reader.next(line))
      if (line.find(text) != std::string_view::npos) return std::string(line);
  } catch (const std::exception&) {}
  return std::nullopt;
}

}  // namespace orvex
