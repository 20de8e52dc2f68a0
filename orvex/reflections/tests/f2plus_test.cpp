// Rigaku F2PLUS lists converted with their factors applied, against values worked out by hand.
#include "orvex/reflections/f2plus.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reflections_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Each test works in the folder that the base fixture gives it, so the input and both outputs can
// be written without touching real data.
class F2plus : public test::ReflectionFolder {
 protected:
  // Writes the text as f2plus.dat and converts it into both output forms. A second call within a
  // test replaces the input and results of the first.
  F2plusConversion convert(const std::string& content) {
    write("f2plus.dat", content);
    return convert_f2plus(path("f2plus.dat"), path("f2plus.hkl"), path("f2plus_hkl.unimerge"));
  }
};

TEST_F(F2plus, FactorsAppliedAndFlagged) {
  const F2plusConversion result = convert(
      "# h k l I sigma x A D\n"
      "\n"
      "1 2 3 100.0 4.0 7.7 0.5 2.0\n"
      "-1 0 2 50.0 2.5 7.7 1.0 1.0\n"
      "2 2 2 50.0 2.5 7.7 1.0\n");  // seven numbers
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.written, 2);
  // Only the line of seven numbers counts here. The title line and the blank line are in neither
  // count.
  EXPECT_EQ(result.misread, 1);
  // One record with a factor other than 1 is enough: the second record has 1.0 for both.
  EXPECT_TRUE(result.absorption);
  EXPECT_TRUE(result.decomposition);
  // 100 x 2 / 0.5 = 400, 4 x 2 / 0.5 = 16; batch 1, no end record.
  EXPECT_EQ(scratch_.read("f2plus.hkl"), "   1   2   3  400.00   16.00   1\n  -1   0   2   50.00    2.50   1\n");
  EXPECT_EQ(scratch_.read("f2plus_hkl.unimerge"),
            "    1    2    3     400.0      16.0    1\n   -1    0    2      50.0       2.5    1\n");
}

TEST_F(F2plus, UnitFactorsAndEmptyFiles) {
  F2plusConversion result = convert("1 0 0 10.0 1.0 0 1.0 1.0\n");
  EXPECT_FALSE(result.absorption || result.decomposition);
  result = convert("");
  EXPECT_EQ(result.written, 0);
  EXPECT_EQ(result.misread, 0);
  // Input without records must still create its output, hence the check of existence beside that
  // of the content.
  EXPECT_TRUE(fs::exists(path("f2plus.hkl")));
  EXPECT_EQ(scratch_.read("f2plus.hkl"), "");
  EXPECT_EQ(scratch_.read("f2plus_hkl.unimerge"), "");
}

TEST_F(F2plus, ZeroAbsorptionFactorIsLeftOutAndSaid) {
  const F2plusConversion result = convert("1 0 0 10.0 1.0 0 1.0 1.0\n2 0 0 10.0 1.0 0 0.0 1.0\n");
  EXPECT_EQ(result.written, 1);
  // The intensity is divided by this factor, so a 0 leaves no usable value.
  EXPECT_EQ(result.zero_absorption, 1);
  EXPECT_EQ(f2plus_zero_divisor_message(result, "f2plus.dat"),
            "1 record(s) of f2plus.dat have an absorption factor of 0 and cannot be corrected; they are left "
            "out (first at line 2).");
  EXPECT_EQ(f2plus_zero_divisor_message(F2plusConversion{}, "f2plus.dat"), "");
}

TEST_F(F2plus, WideValuesWidenTheUnimergeField) {
  // 20000000000.0 takes 13 characters and cannot fit the usual ten columns. The field grows, and a
  // blank still parts it from l.
  EXPECT_EQ(f2plus_unimerge_line(1, 0, 0, 2.0e10f, 3.0f, 1), "    1    0    0 20000000000.0       3.0    1");
}

}  // namespace
}  // namespace orvex
