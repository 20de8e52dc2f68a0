// What install_reflections() hands orvex32: the routines of the reflection-data menu items and the
// windows of the E statistics.
#include "orvex/reflections/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/reflections/estats.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// Checks that nine menu labels have no routine before install_reflections() and have one after it,
// along with three window hooks of the E statistics. Both sets are shared by the whole program, so
// the test empties the hooks first and puts the saved ones back at the end.
TEST(InstallReflections, SetsTheMenuItemsAndTheEstatsWindows) {
  const EstatsWindows saved = estats_windows();
  estats_windows() = EstatsWindows{};
  const char* const labels[] = {"ESTATS (0, status)",
                                "RUN_SORT",
                                "HKLSTATS",
                                "RUN_KAPPACCD (1)",
                                "RUN_KAPPACCD (0)",
                                "READCIFREFLECTIONFILE",
                                "IMPORTUNIMERGEREFLNFILE",
                                "WRITEUNIMERGEREFLNFILE (0, \" \")",
                                "RUN_IMPORTSCA"};
  for (const char* label : labels) EXPECT_FALSE(menu_routine_available(label));
  install_reflections();
  for (const char* label : labels) {
    EXPECT_TRUE(menu_routine_available(label)) << label;
    // Takes the routine out again, since the first loop expects every label unset if the test is
    // repeated in the same process.
    set_menu_routine(label, nullptr);
  }
  const EstatsWindows& windows = estats_windows();
  EXPECT_TRUE(windows.job_started && windows.show_plot && windows.crystal_data);
  estats_windows() = saved;
}

}  // namespace
}  // namespace orvex
