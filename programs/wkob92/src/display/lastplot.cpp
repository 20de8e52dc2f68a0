#include "wkob92/lastplot.hpp"

#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {

LastLook LASTPLOT(Run& run) {
  LastLook look;
  StatusDisplay* display = run.display_status();
  StructureFile& file = run.structure();
  if (display == nullptr || !run.window_on() || !file.SRLIN(15)) return look;
  // A stage left by an earlier restart must not read as a new request: only the display sets it now.
  AtomSet set = SFL15(file);
  set.recycling.stage = 0;
  FRM15(file, set);
  const float r = 100.0f * set.recycling.residual;
  if (!display->last_look(r)) return look;
  look.r = r;
  if (file.SRLIN(15)) look.stage = SFL15(file).recycling.stage;
  return look;
}

void MODQUE(Run& run, int code) {
  JobQueue& q = run.queue();
  if (q.position == 0 || q.position > q.commands.size()) {
    q.commands.insert(q.commands.begin() + static_cast<std::ptrdiff_t>(q.position), QueuedCommand{code, 0});
    return;
  }
  // The running command keeps its directive count and moves one place down; the inserted command owns
  // no directive lines, so the shared cursor still hands the running command's lines to it when it runs
  // again.
  q.commands.insert(q.commands.begin() + static_cast<std::ptrdiff_t>(q.position - 1), QueuedCommand{code, 0});
  --q.position;
}

}  // namespace wkob92
