// The Rich Text tables opened by a real RTF reader (GNU UnRTF): the file parses, and its text holds the
// tables' rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../tables_test_project.hpp"
#include "orvex_test/message_boxes.hpp"
#include "syskit/process.hpp"

namespace orvex::cif_tables {
namespace {

class TablesRtfReader : public test::TablesProject {};

TEST_F(TablesRtfReader, UnrtfReadsTheTablesOfBothRichTextFormats) {
  ASSERT_TRUE(syskit::search_path("unrtf")) << "unrtf is installed by scripts/bootstrap slow";
  for (const char* format : {"rta", "rtm"}) {
    SCOPED_TRACE(format);
    TablesSettings settings = settings_for("sucrose");
    TableOptions options = every_table_of("sucrose");
    options[format_plain] = 0;
    options[format == std::string("rta") ? format_rtf_angstrom : format_rtf_pm] = 1;
    orvex_test::MessageBoxes boxes(1);
    ASSERT_EQ(run_tables(settings, "sucrose.cif", options, no_answer()), TablesResult::written) << boxes;
    syskit::Command command("unrtf", {"--text", (folder_ / "sucrose.tex").string()});
    command.output_file = folder_ / "sucrose.txt";
    command.error_to_output = true;
    ASSERT_TRUE(syskit::run_process(command).success()) << folder_.read("sucrose.txt");
    // The reader lays the text out anew: runs of blanks count as one.
    std::string text;
    for (char c : folder_.read("sucrose.txt"))
      if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    EXPECT_THAT(text, testing::HasSubstr("Crystal data and structure refinement for sucrose"));
    EXPECT_THAT(text, testing::HasSubstr("7.716(3)"));
    EXPECT_THAT(text, testing::HasSubstr("O(1) 3690.6(4) 5393.1(3) 3783.2(2) 7.33(3)"));
    // The first bond, O1-C1 1.4136(5) A, in pm for the pm format.
    EXPECT_THAT(text, testing::HasSubstr(format == std::string("rta") ? "O(1)-C(1) 1.4136(5)" : "O(1)-C(1) 141.36(5)"));
    EXPECT_THAT(text, testing::HasSubstr("#1 -x+1,y+1/2,-z+1"));
  }
}

}  // namespace
}  // namespace orvex::cif_tables
