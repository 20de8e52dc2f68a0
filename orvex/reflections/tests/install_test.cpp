// What install_reflections() hands orvex32: the routines of the reflection-data menu items.
#include "orvex/reflections/install.hpp"

#include "orvex/core/routines.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(InstallReflections, SetsTheMenuItems) {
  for (const char* label : {"ESTATS (0, status)", "RUN_SORT", "HKLSTATS"}) EXPECT_FALSE(menu_routine_available(label));
  install_reflections();
  for (const char* label : {"ESTATS (0, status)", "RUN_SORT", "HKLSTATS"}) {
    EXPECT_TRUE(menu_routine_available(label)) << label;
    set_menu_routine(label, nullptr);
  }
}

}  // namespace
}  // namespace orvex
