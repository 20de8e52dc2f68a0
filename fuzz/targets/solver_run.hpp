// A solver run in the scratch folder, as the driver prepares one: shelxs.ins read, the reflections from
// fuzz.hkl, listing and result file written. A run that ends on bad input (the solver's own message)
// is a good outcome.
#pragma once

#include <memory>

#include "fuzz_support.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/state.hpp"

namespace orvex_fuzz {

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
  // reflections after it, stepped as the driver steps them.
  void run(bool reflections) {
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
      steps(reflections);
    } catch (const orvex::SolverRunEnded&) {}
    st_->close_instructions();
    st_->close_reflections();
    st_->close_listing();
    st_->close_result();
  }

 private:
  void steps(bool reflections) {
    orvex::SX2A(*st_);
    if (!reflections || st_->stopped() || st_->ctl.method_switch() != 0) return;
    if (st_->ctl.reflection_unit() != st_->ctl.instruction_unit()) {
      st_->close_instructions();
      st_->open_reflections(st_->host.reflection_file);
    }
    orvex::SX2B(*st_);
    if (st_->stopped()) return;
    st_->close_reflections();
    orvex::SX2C(*st_);
  }

  orvex::SolverJobControl job_;
  std::unique_ptr<orvex::SolverState> st_;
};

}  // namespace orvex_fuzz
