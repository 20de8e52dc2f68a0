// The question before PLATON's DELABS correction: its window and its three answers.
#include "orvex/reflections/direction_cosines_dialog.hpp"

#include "gui/driver.hpp"
#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvex {
namespace {

// Runs the dialog under a recorder and checks the format strings it issued. Each is joined with
// descriptions of its values and compared by prefix, so the check on the tick box can stop at the
// start of its integer value.
TEST(DirectionCosineCheck, DialogFormats) {
  gui::Recorder rec(1);
  EXPECT_EQ(SETDIRCOSCHECK(), 1);
  std::vector<std::string> formats;
  for (const auto& f : rec.formats()) {
    std::string s = f.format;
    for (const auto& v : f.values) s += " {" + v.describe() + "}";
    formats.push_back(s);
  }
  auto has = [&formats](const std::string& prefix) {
    return std::any_of(formats.begin(), formats.end(),
                       [&prefix](const std::string& f) { return f.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("%`ca@& {text 'Direction Cosines'}"));
  EXPECT_TRUE(has("%`rb[Check direction cosines for self consistency]& {int&"));
}

// OK gives 1 with the box ticked and -1 with it unticked; Cancel and the close box give 0. The
// last row unticks first, showing that the tick does not matter without OK.
TEST(DirectionCosineCheck, AnswersByButtonAndBox) {
  struct Case {
    bool untick;
    const char* how;  // button caption, or "" for the close box
    int expected;
  } cases[] = {{false, "&OK", 1}, {true, "&OK", -1}, {false, "&Cancel", 0}, {true, "", 0}};
  for (const auto& c : cases) {
    // The driver is shared between rows, so it is cleared first. The actions are queued before
    // SETDIRCOSCHECK, which returns only once the dialog has been answered.
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    if (c.untick) gui::driver().toggle("Check direction cosines for self consistency");
    if (*c.how) {
      gui::driver().press(c.how);
    } else {
      gui::driver().close();
    }
    EXPECT_EQ(SETDIRCOSCHECK(), c.expected) << c.how << c.untick;
    EXPECT_TRUE(gui::driver().take_errors().empty());
  }
}

}  // namespace
}  // namespace orvex
