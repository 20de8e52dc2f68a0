// The start files of hkl and twinwriter in their columns, and hkl's arguments per menu option.
#include "orvex/refine/reflection_programs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

TEST(ReflectionPrograms, StartFilesInTheirColumns) {
  StructureModel m;
  m.cell = xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90.0, 102.982, 90.0);
  m.wavelength = 0.71073;
  EXPECT_EQ(hkltool_start_text(m),
            "CELL   0.71073    7.7160    8.6638   10.8118    90.000   102.982    90.000\nHKLF  4\n");
  EXPECT_EQ(twinwriter_start_text(m, 7), "    7.7160    8.6638   10.8118   90.0000  102.9820   90.0000\n   7\n");
}

TEST(ReflectionPrograms, HklArgumentsPerOption) {
  const std::string hkl = "/p/abc/abc.hkl", ins = "/p/abc/abc.ins";
  EXPECT_EQ(hkl_arguments(hkl, ins, 1), (std::vector<std::string>{"abc.hkl", "abc.ins", "-s"}));
  EXPECT_EQ(hkl_arguments(hkl, ins, 2), (std::vector<std::string>{"abc.hkl", "abc.ins", "-s", "-l", "-r", "-g"}));
  EXPECT_EQ(hkl_arguments(hkl, "/p/abc/hkltool.ins", 3),
            (std::vector<std::string>{"abc.hkl", "hkltool.ins", "-l", "-r"}));
  EXPECT_TRUE(hkl_arguments(hkl, ins, 4).empty());
}

}  // namespace
}  // namespace orvex
