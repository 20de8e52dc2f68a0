// The twin groups of an HKLF 5 file as the reader returns its records: where each group ends, what is
// held and given back, the counts, and the words where a group cannot be told. The files are small and
// written here; the groups of each are worked out by eye from the batch column.
#include "orvex/reflections/twin_groups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reflections_fixture.hpp"

namespace orvex {
namespace {

class TwinGroupsTest : public test::ReflectionFolder {
 protected:
  // Each record's line into the group; a group ending at a record with an even h is kept. The file's
  // groups as given back, one string each.
  std::vector<std::string> kept_groups(const std::string& name, TwinGroups& groups) {
    HklRecordReader in(path(name), HklReadOptions{HklFields::batch});
    std::vector<std::string> kept;
    for (HklRecord r; in.next(r) == HklLine::record;) {
      const bool ends = groups.add(in);
      groups.held().append(in.line()).push_back('\n');
      if (ends)
        if (const std::string_view text = groups.close(r.h % 2 == 0); !text.empty()) kept.emplace_back(text);
    }
    groups.finish(in);
    return kept;
  }
};

constexpr const char* twin_file =
    "   1   0   0  100.00    2.00  -2\n"  // a group of three: two components and the record that ends it
    "   3   0   0  100.00    2.00  -3\n"
    "   2   0   0  100.00    2.00   1\n"
    "   5   0   0   50.00    1.00   1\n"  // a group of one, left out (odd h)
    "\n"                                  // a blank line inside a group is passed over
    "   7   0   0   80.00    2.00  -2\n"
    "\n"
    "   4   0   0   80.00    2.00   0\n"  // batch 0 ends a group too
    "   6   0   0   30.00    1.00   2\n"
    "   0   0   0    0.00    0.00   0\n";

TEST_F(TwinGroupsTest, EachGroupEndsAtTheRecordWithoutANegativeBatchAndIsGivenBackWhole) {
  write("t.hkl", twin_file);
  TwinGroups groups;
  const std::vector<std::string> kept = kept_groups("t.hkl", groups);
  EXPECT_EQ(kept, (std::vector<std::string>{"   1   0   0  100.00    2.00  -2\n   3   0   0  100.00    2.00  -3\n"
                                            "   2   0   0  100.00    2.00   1\n",
                                            "   7   0   0   80.00    2.00  -2\n   4   0   0   80.00    2.00   0\n",
                                            "   6   0   0   30.00    1.00   2\n"}));
  EXPECT_TRUE(groups.twinned());
  const TwinGroupCounts& c = groups.counts();
  EXPECT_EQ(c.kept, 3);
  EXPECT_EQ(c.left_out, 1);
  EXPECT_EQ(c.records_kept, 6);
  EXPECT_EQ(c.records_left_out, 1);
  EXPECT_EQ(c.components, 3);
  EXPECT_EQ(groups.summary("t.hkl", "as its h is even or odd"),
            "t.hkl holds twin groups (HKLF 5), each kept or left out whole as its h is even or odd: 3 groups (6 "
            "records) kept, 1 group (1 record) left out");
}

// A file without components is a file of groups of one, and nothing is said of groups.
TEST_F(TwinGroupsTest, AFileWithoutComponentsIsOneGroupPerRecord) {
  write("p.hkl",
        "   1   0   0  100.00    2.00   1\n   2   0   0  100.00    2.00   1\n   0   0   0    0.00    0.00   0\n");
  TwinGroups groups;
  EXPECT_EQ(kept_groups("p.hkl", groups), std::vector<std::string>{"   2   0   0  100.00    2.00   1\n"});
  EXPECT_FALSE(groups.twinned());
  EXPECT_EQ(groups.counts().groups(), 2);
  EXPECT_EQ(groups.summary("p.hkl", "as ..."), "");
}

// Where a group cannot be told the file is refused with its name and the line, whatever the program would
// have done with it.
TEST_F(TwinGroupsTest, AGroupThatCannotBeToldIsRefusedWithTheFileAndTheLine) {
  const std::string closed = "   2   0   0  100.00    2.00  -2\n   4   0   0  100.00    2.00   1\n";
  struct Case {
    const char* name;
    std::string text;
    std::string said;
    long line;
  };
  const std::vector<Case> cases = {
      {"one component before the end record",
       closed + "   6   0   0  100.00    2.00  -2\n   0   0   0    0.00    0.00   0\n",
       "t.hkl line 3 is a twin component (a negative batch number) whose group no record ends (one with a batch "
       "number of 0 or more) before the end record at line 4: the group cannot be judged",
       3},
      {"two components at the end of the file",
       closed + "   6   0   0  100.00    2.00  -2\n\n   8   0   0  100.00    2.00  -3\n",
       "t.hkl lines 3 to 5 are twin components (negative batch numbers) whose group no record ends (one with a batch "
       "number of 0 or more) before the end of the file: the group cannot be judged",
       3},
      {"a bad line inside a group",
       "   2   0   0  100.00    2.00  -2\n   4   0   0  1x0.00    2.00   1\n   6   0   0  100.00    2.00   1\n"
       "   0   0   0    0.00    0.00   0\n",
       "t.hkl line 2 cannot be read (cannot read \"  1x0.00\" as a real (F8.0)), and the file holds twin groups (HKLF "
       "5), the first component at line 1: the group that line belongs to cannot be told, so the groups cannot be "
       "judged",
       2},
      // The line may have been the first component of the group after it.
      {"a bad line before the first component",
       "   2   0   0  100.00    2.00   1\n   4   0   0  100.00    2.0O   1\n" + closed +
           "   0   0   0    0.00    0.00   0\n",
       "t.hkl line 2 cannot be read (cannot read \"    2.0O\" as a real (F8.0)), and the file holds twin groups (HKLF "
       "5), the first component at line 3: the group that line belongs to cannot be told, so the groups cannot be "
       "judged",
       2},
      {"a bad line just before the end record",
       closed + "   6   0   0  100.00    2.00  -x\n   0   0   0    0.00    0.00   0\n",
       "t.hkl line 3 cannot be read (cannot read \"  -x\" as an integer (I4)), and the file holds twin groups (HKLF "
       "5), "
       "the first component at line 1: the group that line belongs to cannot be told, so the groups cannot be "
       "judged",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("t.hkl", c.text);
    TwinGroups groups;
    try {
      kept_groups("t.hkl", groups);
      ADD_FAILURE() << "not refused";
    } catch (const TwinGroupError& e) {
      EXPECT_EQ(std::string(e.what()), c.said);
      EXPECT_EQ(e.line(), c.line);
    }
  }
  // Damage in a file without components costs the damaged record alone, as ever.
  write("p.hkl",
        "   2   0   0  100.00    2.00   1\n   4   0   0  1x0.00    2.00   1\n   0   0   0    0.00    0.00   0\n");
  TwinGroups groups;
  EXPECT_EQ(kept_groups("p.hkl", groups).size(), 1u);
}

// A program that takes no twin components names the first.
TEST_F(TwinGroupsTest, AProgramThatTakesNoComponentsNamesTheFirst) {
  write("t.hkl", twin_file);
  HklRecordReader in(path("t.hkl"));
  HklRecord r;
  ASSERT_EQ(in.next(r), HklLine::record);
  try {
    refuse_twin_components(in, "they cannot be merged");
    ADD_FAILURE() << "not refused";
  } catch (const TwinGroupError& e) {
    EXPECT_EQ(std::string(e.what()),
              "t.hkl holds twin components (HKLF 5), the first at line 1: they cannot be merged");
    EXPECT_EQ(e.line(), 1);
  }
  // The reader's note that each component is read as a reflection of its own goes; the others stay.
  while (in.next(r) == HklLine::record) {}
  ASSERT_EQ(in.notes().size(), 2u);
  EXPECT_EQ(notes_without_twin_note(in), std::vector<std::string>{in.notes().front()});
}

}  // namespace
}  // namespace orvex
