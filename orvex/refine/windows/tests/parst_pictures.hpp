// The front ends' windows must show their texts in full; with ORVEX_KEEP_PNG set each is also kept as a
// picture (ORVEX_KEEP_PNG_<name>.png) for a person to look at.
#pragma once

#include <cstdlib>
#include <string>

#include "gui/driver.hpp"

namespace orvex::test {

inline gui::Driver& shown_in_full(gui::Driver& driver, const std::string& name) {
  driver.expect_unclipped();
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) driver.grab(std::string(keep) + "_" + name + ".png");
  return driver;
}

}  // namespace orvex::test
