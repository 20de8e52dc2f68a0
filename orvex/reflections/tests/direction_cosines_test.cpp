/*
 * Checks how L_DCOS tells a reflection file that carries direction cosines from one that does not.
 * One test feeds it hand-laid records and paths that hold no reflection file; the other lets
 * WRSHREF and WRSHREFD write the files, so writers and detector must agree on the columns.
 */
#include "orvex/reflections/direction_cosines.hpp"

#include "orvex/reflections/shelx_records.hpp"
#include "orvex/core/file_units.hpp"

#include "reflections_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>
#include <fstream>
#include <string>

namespace orvex {
namespace {

using test::ReflectionFolder;

TEST_F(ReflectionFolder, CosinesAreSeenInTheFirstRecordOnly) {
  // Records as the HKLF 4 layout has them: 32 columns, then six F8.5 cosine fields.
  const std::string plain = "   1   2   3   10.00    1.00   1";
  // The minus sign of -0.20000 fills its eight-column field, leaving no blank before it, so the
  // fields can be told apart by column only, not by splitting at spaces.
  const std::string with = plain + " 0.10000-0.20000 0.30000 0.40000 0.50000 0.60000";
  const std::string zeros = plain + " 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000";
  // Five blank fields, then the smallest non-zero value F8.5 can show: a single non-zero field is
  // enough.
  const std::string last_only = plain + "                                         0.00001";
  const std::string text_in_one = plain + " abcdefg 0.00000 0.00000 0.00000 0.00000 0.00000";
  const std::string text_and_cos = plain + " abcdefg 0.00000 0.00000 0.00000 0.00000-0.50000";
  struct Case {
    const char* name;
    std::string content;
    bool expected;
  } cases[] = {
      {"plain", plain + "\n" + with + "\n", false},
      {"with", with + "\n" + plain + "\n", true},
      {"zeros first", zeros + "\n" + with + "\n", false},
      {"blank lines first", "\n   \n\r\n" + with + "\r\n", true},
      {"last field", last_only + "\n", true},
      {"text in a field", text_in_one + "\n", false},
      {"text and a cosine", text_and_cos + "\n", true},
      {"only blank lines", "\n  \n\n", false},
      {"empty", "", false},
      {"no newline", with, true},
  };
  for (const auto& c : cases) {
    const std::string file = write("t.hkl", c.content);
    EXPECT_EQ(L_DCOS(file), c.expected) << c.name;
  }
  EXPECT_FALSE(L_DCOS(path("missing.hkl")));
  EXPECT_FALSE(L_DCOS(folder_.string()));  // a folder is no reflection file
  // Checked after the failed opens too: no path through L_DCOS may leave a unit open.
  EXPECT_EQ(open_unit_count(), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReflectionFolder, FilesOfTheTwoWritersAreTold) {
  const std::array<float, 6> cos{-0.01f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  {
    // The inner block closes both streams, so the records are on disk before L_DCOS reads them.
    std::ofstream a(path("a.hkl")), d(path("d.hkl"));
    // Counting from 1 keeps 0 0 0, the end record, out of the indices.
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(WRSHREF(a, i, 0, 0, 10.0f * i, 1.0f, 1), RecordStatus::written);
      EXPECT_EQ(WRSHREFD(d, i, 0, 0, 10.0f * i, 1.0f, 1, cos), RecordStatus::written);
    }
  }
  EXPECT_FALSE(L_DCOS(path("a.hkl")));
  EXPECT_TRUE(L_DCOS(path("d.hkl")));
  // A name in another letter case finds the file.
  EXPECT_TRUE(L_DCOS(path("D.HKL")));
}

}  // namespace
}  // namespace orvex
