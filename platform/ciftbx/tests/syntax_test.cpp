// The syntax check behind vcif: every error with its line, a clean CIF clean, and a file that could not
// be checked never counted as clean.
#include "ciftbx/syntax.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <gtest/gtest.h>

using namespace ciftbx;

// Tests the syntax report, made from a file by check_cif_syntax or from text by check_cif_text.
// The report holds an outcome and a list of errors, each with a line and a message. error_count()
// is the length of that list only when the check took place and is negative otherwise, so zero
// means a file that was read and found clean.
TEST(Syntax, PublishedCifsAreClean) {
  for (const char* s : {"alert", "p21c", "sucrose"}) {
    SyntaxReport r = check_cif_syntax(orvex_test::structure_file(s, "cif").string());
    EXPECT_TRUE(r.checked()) << s;
    // A file that was not checked gives a negative count and may have no errors listed, so front()
    // is taken only when there is one.
    EXPECT_EQ(r.error_count(), 0) << s << ": " << (r.errors.empty() ? "" : r.errors.front().message);
  }
}

TEST(Syntax, EachErrorWithItsLine) {
  struct Case {
    std::string text;
    long line;
    const char* message;
  } cases[] = {
      {"data_a\n_x 1\n_t\n;\nopen\n_y 2\n", 4, "text field not closed"},
      {"data_a\n_x 'open\n_y 2\n", 2, "unterminated 'string'"},
      {"data_a\n_x\n_y 2\n", 2, "_x has no value"},
      {"data_a\nloop_\n_p\n_q\n1 2 3\n", 5, "(line 2) has 3 values, not a whole number of rows"},
      {"data_a\nloop_\n_p\n_q\n1 2\n3 4\n5 6\n7\n_x 1\n", 8, "not a whole number of rows"},
      {"data_a\nloop_\n_p\n_q\ndata_b\n", 2, "loop_ without values"},
      {"data_a\n_x 1\n_X 2\n", 3, "appears twice"},
      {"data_a\n_x 1\ndata_A\n_y 1\n", 3, "data block name A appears twice"},
      {"data_a\n_x [1]\n", 2, "must be quoted"},
      {"data_a\n_x 1\nstray\n", 3, "unexpected 'stray'"},
      {"_x 1\ndata_a\n", 1, "expected block header"},
      {"data_a\n_x caf\xc3\xa9\n", 2, "character 0xC3 is not allowed in a CIF"},
      {"data_a\n_x 'caf\xc3\xa9'\n", 2, "character 0xC3 is not allowed in a CIF"},
      {"data_a\n_x " + std::string(2100, 'x') + "\n", 2, "longer than 2048"},
      {"data_a\n_x 1 2\n", 2, "unexpected '2'"},
  };
  for (const Case& c : cases) {
    SyntaxReport r = check_cif_text(c.text, "t.cif");
    ASSERT_TRUE(r.checked());
    // One mistake must give one error, with no others following from it. This has to be an ASSERT
    // because errors[0] is read next.
    ASSERT_EQ(r.error_count(), 1) << c.text << (r.errors.size() > 1 ? r.errors[1].message : "");
    EXPECT_EQ(r.errors[0].line, c.line) << c.text;
    EXPECT_NE(r.errors[0].message.find(c.message), std::string::npos) << r.errors[0].message;
  }
}

TEST(Syntax, GoesOnAfterAnErrorToFindTheNext) {
  SyntaxReport r = check_cif_text(
      "data_a\n"         // 1
      "_x 'open\n"       // 2 unterminated
      "_y 2\n"           // 3
      "_z\n"             // 4 no value
      "loop_\n_p\n_q\n"  // 5
      "1 2 3\n"          // 8 odd loop: its last row breaks off here
      "_y 3\n",          // 9 twice
      "many.cif");
  std::vector<long> lines;
  for (const SyntaxError& e : r.errors) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<long>{2, 4, 8, 9}));
  const std::vector<std::string> listing = syntax_listing(r);
  // Four errors and the closing summary make five lines. The line number is right-aligned in six
  // places.
  ASSERT_EQ(listing.size(), 5u);
  EXPECT_EQ(listing[0], "Line      2: unterminated 'string'");
  EXPECT_EQ(listing[4], "4 syntax errors found in many.cif");
}

TEST(Syntax, EmptyAndCommentOnlyFilesAreClean) {
  EXPECT_EQ(check_cif_text("", "e").error_count(), 0);
  // Comments without a single data block are no error.
  EXPECT_EQ(check_cif_text("#\\#CIF_1.1\n# nothing yet\n", "e").error_count(), 0);
}

TEST(Syntax, MissingOrUnreadableIsNeverZero) {
  orvex_test::TempFolder tmp;
  SyntaxReport missing = check_cif_syntax(tmp.file("none.cif"));
  EXPECT_EQ(missing.outcome, CheckOutcome::FileMissing);
  EXPECT_EQ(missing.error_count(), -1);
  // A folder of that name exists but cannot be read as a CIF, so it gives -2 where the missing
  // file gave -1.
  std::filesystem::create_directory(tmp.path() / "dir.cif");
  SyntaxReport folder = check_cif_syntax(tmp.file("dir.cif"));
  EXPECT_EQ(folder.outcome, CheckOutcome::NotChecked);
  EXPECT_EQ(folder.error_count(), -2);
  // The listing says so too, so a reader of the text alone does not take the file for clean.
  EXPECT_NE(syntax_listing(folder).front().find("not checked"), std::string::npos);
  // Upper-cased names, as the suite passes them, find the file.
  tmp.write("archive.cif", "data_a\n_x 1\n");
  SyntaxReport found = check_cif_syntax(tmp.file("ARCHIVE.CIF"));
  EXPECT_TRUE(found.checked());
  EXPECT_EQ(found.error_count(), 0);
}
