// The projection plots of one interpretation, drawn from its moved peaks and bond points.
#pragma once

#include "interp_state.hpp"

namespace wkob92::interp {

// The plot of fragment `fragment` (0: every connected peak) in the interpretation's listing; returns the
// fragment argument after it (see print_cluster_plot).
int CLUPRZ(const State& st, int fragment);

}  // namespace wkob92::interp
