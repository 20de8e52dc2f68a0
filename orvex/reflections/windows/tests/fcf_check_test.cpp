// CHECK_FCF for the DIFABS job: the project's .fcf copied to its .ncf, and the busy cursor gone before
// the box that refuses an unsuitable file.
#include "orvex/reflections/fcf_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "reflections_fixture.hpp"
#include "winkit/menus.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QApplication>

namespace orvex {
namespace {

using test::ReflectionFolder;

TEST_F(ReflectionFolder, CheckFcfCopiesTheProjectsFileAndRestoresTheCursorBeforeRefusing) {
  FILE_NAME_TABLE[file_slot::fcf] = path("abc.fcf");
  FILE_NAME_TABLE[file_slot::ncf] = path("abc.ncf");
  const std::string head = "data_abc\n_shelx_refln_list_code          ";
  const std::string record = "   1   0   0       12.34       11.00      0.50 o\n";

  write("abc.fcf", head + "4\n" + record);
  int code = 4;
  CHECK_FCF(code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(scratch_.read("abc.ncf"), record + "   0   0   0        0.00        0.00      0.00 o\n");

  write("abc.fcf", head + "3\n" + record);
  std::vector<bool> busy_at_box;
  {
    ScopedMessageObserver observer([&busy_at_box](char, std::string_view) {
      busy_at_box.push_back(QApplication::overrideCursor() != nullptr);
      return 1;
    });
    winkit::SETWAITINGCURSOR();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    code = 4;
    CHECK_FCF(code);
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(busy_at_box, std::vector<bool>{false});
  EXPECT_FALSE(std::filesystem::exists(path("abc.ncf")));
}

}  // namespace
}  // namespace orvex
