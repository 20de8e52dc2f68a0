// The three graphs of the E statistics (Wilson plot, N(z), distribution of |E|), each in a modal window
// that Enter closes; the numbers they plot are those of estats_statistics().
#pragma once

#include <functional>

#include "orvex/reflections/estats.hpp"

namespace orvex {

// ES_COLS sets the graph colours of PLOT_STATE for the job; ES_PLOT shows graph `which` (1 Wilson plot,
// 2 N(z), 3 |E| distribution) of `plots` in a modal window that Enter closes, sized to 0.8 of the screen;
// OPENESTATSPLOTWINDOW builds and runs that window with the key and draw callbacks. F_ESTST1 ... F_ESTST3
// draw into it (and return 2); F_EST1, the Enter key, returns 0.
void ES_COLS();
void ES_PLOT(int which, const EstatsPlots& plots);
int OPENESTATSPLOTWINDOW(const std::function<int()>& key, const std::function<int()>& draw, int width, int height);
int F_EST1();
int F_ESTST1();
int F_ESTST2();
int F_ESTST3();

}  // namespace orvex
