#include "wkob92/recycling_restart.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "wkob92/fourier.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/recycling.hpp"

namespace wkob92 {

namespace {

// The words of the map command's work space that a map cycle may use.
constexpr int work_size = 160000;

struct RestartCycles {
  explicit RestartCycles(Run& r) : run(r) {}

  // Reads what the cycles need once; false after a reported fault.
  bool set_up() {
    if (session) return true;
    if (failed) return false;
    failed = true;
    StructureFile& file = run.structure();
    inputs = load_map_inputs(file, run.listing());
    if (!inputs) return false;
    if (!file.SRLIN(15)) {
      run.listing() << "\n *** error ***  no atoms in direct access file.\n";
      return false;
    }
    const AtomSet set = SFL15(file);
    p.print_level = print_level;
    // The restart stored the last cycle less one as the limit, so that the last cycle is limit + 1.
    p.cycles = static_cast<int>(static_cast<std::int32_t>(set.recycling.further[0]));
    float overall_b = inputs->list.header.overall_b;
    if (overall_b < 0.0f) overall_b = 0.1f;
    RecyclingStart start;
    start.stage = std::max(1, set.recycling.stage);
    start.residual = set.recycling.residual;
    start.previous_residual = set.recycling.residual;
    start.model_edited = true;
    session = std::make_unique<RecyclingSession>(run, *inputs, p, overall_b, set.phase_set, start);
    if (!session->has_reflections()) {
      session.reset();
      return false;
    }
    failed = false;
    return true;
  }

  Run& run;
  std::optional<MapInputs> inputs;
  MapParameters p;
  std::unique_ptr<RecyclingSession> session;
  bool failed = false;
  int print_level = 0;
};

}  // namespace

Recycling fourier_recycling(Run& run) {
  auto state = std::make_shared<RestartCycles>(run);
  Recycling r;
  r.defaults = [state] {
    state->set_up();
    return work_size;
  };
  r.cycle = [state](int& counter, int cycle, int, int& status) {
    if (!state->set_up()) {
      status = -1;
      return;
    }
    ++counter;
    status = state->session->cycle(cycle);
  };
  r.stop = [state](int& status) {
    if (!state->set_up()) {
      status = -1;
      return;
    }
    if (state->session->stop() < 0) status = -1;
  };
  r.print_level = [state](int level) { state->print_level = level; };
  return r;
}

}  // namespace wkob92
