// A solver run in the scratch folder, as the driver prepares one: shelxs.ins read, the reflections from
// fuzz.hkl, listing and result file written. A run that ends on bad input (the solver's own message)
// is a good outcome.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "orvex/solve/map_phases.hpp"
#include "orvex/solve/patterson_phases.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/state.hpp"

namespace orvex_fuzz {

// The instruction file and the reflection file of a run from one input: the input is the reflection file of
// the instructions `head`, or, where it holds a line "END", its own instructions (everything before that line,
// to which HKLF 4 and END are added) and the reflection file after it.
inline void write_solver_input(std::string_view input, const std::string& head) {
  clear_scratch();  // no result backups piling up from input to input
  const auto parts = split_at_line(input, "END");
  if (parts.second.empty()) {
    write_input("shelxs.ins", head);
    write_input("fuzz.hkl", parts.first);
  } else {
    write_input("shelxs.ins", std::string(parts.first) + "HKLF 4\nEND\n");
    write_input("fuzz.hkl", parts.second);
  }
}

class SolverRun {
 public:
  SolverRun() {
    orvex::SolverHost h;
    h.folder = scratch();
    h.structure_name = "fuzz";
    h.reflection_file = scratch() / "fuzz.hkl";
    h.job = &job_;
    h.clock = [] { return 100.0; };
    h.date_text = [] { return std::string("Sat Dec 12 19:13:05 2026"); };
    st_ = std::make_unique<orvex::SolverState>(std::move(h));
  }

  // Phase 1 (the instructions), and with `reflections` the reading, merging and normalisation of the
  // reflections after it, stepped as the driver steps them; with `whole` every phase after those too: the
  // phasing and maps of direct methods, or the superposition maps of a Patterson run, its heavy atoms and
  // the structure grown from them, until the run ends.
  void run(bool reflections, bool whole = false) {
    // A new job: the stop flag that the last run's end set is cleared, as the program starts each job
    // afresh (kept, it ended every later input after its first phase).
    job_ = orvex::SolverJobControl{};
    orvex::ZERO_SXS97(*st_);
    orvex::SolverControl& c = st_->ctl;
    st_->text.line_end = ' ';
    c.time_limit = 9999999.0;
    c.assign_run_units();
    orvex::SXNM_S97(*st_);
    st_->open_instructions(scratch() / "shelxs.ins");
    st_->open_listing(scratch() / "shelxs.lst");
    st_->open_result(scratch() / "fuzz.res");
    try {
      if (steps(reflections) && whole) later_steps();
    } catch (const orvex::SolverRunEnded&) {}
    st_->close_instructions();
    st_->close_reflections();
    st_->close_listing();
    st_->close_result();
  }

 private:
  // Whether the reflections were read and normalised, the run going on.
  bool steps(bool reflections) {
    orvex::SX2A(*st_);
    if (!reflections || st_->stopped() || st_->ctl.method_switch() != 0) return false;
    if (st_->ctl.reflection_unit() != st_->ctl.instruction_unit()) {
      st_->close_instructions();
      st_->open_reflections(st_->host.reflection_file);
    }
    st_->ctl.recycling() = 1;
    orvex::SX2B(*st_);
    if (st_->stopped()) return false;
    st_->close_reflections();
    orvex::SX2C(*st_);
    return !st_->stopped();
  }

  void later_steps() {
    orvex::SolverControl& c = st_->ctl;
    for (auto* phase : {&orvex::SX2D, &orvex::SX2E, &orvex::choose_phase_set}) {
      phase(*st_);
      if (st_->stopped()) return;
    }
    bool maps = true;
    // The driver's loop: maps while another cycle is asked for, then the result and the next
    // superposition vector; the last phase of the run ends it through SolverRunEnded.
    for (;;) {
      if (maps && st_->expansion_done) {
        st_->expansion_done = false;
      } else if (maps) {
        do {
          orvex::SX2F(*st_);
          if (st_->stopped()) return;
          orvex::SX2G(*st_);
          if (st_->stopped()) return;
        } while (c.recycling() > 0);
      }
      for (auto* phase : {&orvex::SX2H, &orvex::SX2I, &orvex::SX2J, &orvex::SX2G}) {
        phase(*st_);
        if (st_->stopped()) return;
      }
      maps = c.recycling() > 0;
    }
  }

  orvex::SolverJobControl job_;
  std::unique_ptr<orvex::SolverState> st_;
};

}  // namespace orvex_fuzz
