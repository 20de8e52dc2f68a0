// Reflections in free or user format: the item list, the format with its integer fields read as reals,
// and the conversion, checked against values worked out by hand and against the sucrose records.
#include "orvex/reflections/user_format.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "estats_project_fixture.hpp"
#include "reflections_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::text_lines;

TEST(UserFormat, IntegerFieldsBecomeRealFields) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(3i4,2f8.2,i4)", "(3f4.0,2f8.2,f4.0)"},
      {"3i5,1x,2f10.2,i5", "3f5.0,1x,2f10.2,f5.0"},
      {"free", "free"},
      {"3I4,2F8.2,I4", "3I4,2F8.2,I4"},  // upper case: the caller lower-cases first
      {"2f8.2,i", "2f8.2,f.0"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::string format = in;
    EXPECT_TRUE(STANDARDISESPEC(format));
    EXPECT_EQ(format, out) << in;
  }
  std::string long_format = "(";
  for (int n = 0; n < 19; ++n) long_format += "i3,";  // 58 characters, 96 once rewritten
  long_format += "i3)";
  const std::string before = long_format;
  EXPECT_FALSE(STANDARDISESPEC(long_format));
  EXPECT_EQ(long_format, before);
}

TEST(UserFormat, ItemListsAndFormats) {
  const UserItems items = parse_user_items("HKL, Fsq  sigma bn");
  EXPECT_EQ(items.error, "");
  EXPECT_EQ(items.values(), 6);
  EXPECT_FALSE(items.amplitudes());
  EXPECT_TRUE(parse_user_items("hkl f sigma").amplitudes());
  EXPECT_EQ(parse_user_items("hkl fsq sgima").error, "Unrecognised item sgima");
  EXPECT_FALSE(parse_user_items("hkl").error.empty());
  std::string many = "hkl";
  for (int n = 0; n < 17; ++n) many += " dum";
  EXPECT_EQ(parse_user_items(many).error, "");  // 20 values
  EXPECT_FALSE(parse_user_items(many + " dum").error.empty());

  const UserRecordFormat fixed = normalise_user_format("  3I4,2F8.2");
  EXPECT_FALSE(fixed.free);
  EXPECT_EQ(fixed.text, "(3f4.0,2f8.2)");
  EXPECT_TRUE(normalise_user_format("Free").free);
  EXPECT_FALSE(normalise_user_format("3i4,2q8").error.empty());
}

class UserImportTest : public test::ReflectionFolder {
 protected:
  UserImport run(const std::string& content, const std::string& items, const std::string& format, double scale = 1.0) {
    write("in.txt", content);
    listing_.clear();
    return import_user_format(path("in.txt"), path("import01.hkl"), parse_user_items(items),
                              normalise_user_format(format), scale,
                              [this](const std::string& line) { listing_.push_back(line); });
  }
  bool listed(const std::string& line) const {
    for (const std::string& l : listing_)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> listing_;
};

TEST_F(UserImportTest, FreeFormatValuesAndSigmas) {
  const UserImport result = run("1 2 3 10.0 0.5\n\n4 5 6 7.0\n-1,0,2 8.0 0\n", "hkl f sigma", "free");
  EXPECT_EQ(result.records, 3);
  EXPECT_EQ(result.reflections, 2);
  EXPECT_EQ(result.misread, 1);
  EXPECT_EQ(result.sigma_set, 1);
  // F 10 +- 0.5 is F^2 100 +- 10; F 8 with no sigma is F^2 64 with 0.125 x 64.
  EXPECT_EQ(scratch_.read("import01.hkl"),
            "   1   2   3  100.00   10.00   1\n"
            "  -1   0   2   64.00    8.00   1\n"
            "   0   0   0    0.00    0.00   0\n");
  EXPECT_TRUE(listed(" **** Error reading record :4 5 6 7.0"));
  EXPECT_TRUE(listed(" Number of records read       =      3"));
  EXPECT_TRUE(listed(" Number of reflections output =      2"));
  EXPECT_TRUE(listed(" Number of misread records    =      1"));
  EXPECT_TRUE(listed(" Number of sigmas set to 0.125 x |F squared| =      1"));
  EXPECT_TRUE(listed(" SHELX (HKLF 4) style reflection data written to import01.hkl"));
}

// The user's file is read as every reflection file is: a byte-order mark before its first line passed
// over, a line blank in a card's 80 columns passed over however long it is, a misread line named with its
// reason to the user, and lines after the last record said once as such.
TEST_F(UserImportTest, ReadAsEveryReflectionFileIs) {
  const UserImport result =
      run("\xEF\xBB\xBF"
          "1 2 3 10.0 0.5\n" +
              std::string(80, ' ') +
              "x\n-1 0 2 8.0 0.25\n"
              "1 1 one 2.0 0.1\n2 2 2 4.0 0.5\nconverted by hand\n",
          "hkl f sigma", "free");
  EXPECT_EQ(result.records, 4);
  EXPECT_EQ(result.reflections, 3);
  EXPECT_EQ(result.misread, 1);
  EXPECT_TRUE(listed(" **** Error reading record :1 1 one 2.0 0.1"));
  EXPECT_TRUE(listed(" in.txt line 6 follows the last record and is not a record: it was passed over"));
  EXPECT_FALSE(listed(" **** Error reading record :converted by hand"));
  EXPECT_EQ(scratch_.read("import01.hkl"),
            "   1   2   3  100.00   10.00   1\n"
            "  -1   0   2   64.00    4.00   1\n"
            "   2   2   2   16.00    4.00   1\n"
            "   0   0   0    0.00    0.00   0\n");
}

// A file that opens with lines of its own (its item list and record format, as the dialog takes them): they
// are no records, misread or not, and are said once as what they are. A file in which no line reads is misread
// whole.
TEST_F(UserImportTest, TheLinesBeforeTheFirstRecordAreNoRecords) {
  const std::string records = "   1   0   0  120.50    3.12   1\n  -1   2   3   45.50    1.20   2\n";
  for (const char* format : {"(3i4,2f8.2,i4)", "free"}) {
    SCOPED_TRACE(format);
    const UserImport result =
        run("hkl fsq sigma bn\n" + std::string(format) + "\n" + records, "hkl fsq sigma bn", format);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.records, 2);
    EXPECT_EQ(result.reflections, 2);
    EXPECT_EQ(result.misread, 0);
    EXPECT_TRUE(listed(" Number of records read       =      2"));
    EXPECT_TRUE(listed(" Number of misread records    =      0"));
    EXPECT_TRUE(
        listed(" in.txt: the 2 lines before the first record are not records (lines 1 to 2): they were passed over"));
    EXPECT_FALSE(listed(" **** Error reading record :hkl fsq sigma bn"));
    EXPECT_EQ(scratch_.read("import01.hkl"),
              "   1   0   0  120.50    3.12   1\n"
              "  -1   2   3   45.50    1.20   2\n"
              "   0   0   0    0.00    0.00   0\n");
  }
  std::filesystem::remove(scratch_ / "import01.hkl");
  const UserImport none = run("hkl fsq sigma\nfree\nnotes\n", "hkl fsq sigma", "free");
  EXPECT_EQ(none.records, 3);
  EXPECT_EQ(none.misread, 3);
  EXPECT_EQ(none.reflections, 0);
  EXPECT_TRUE(listed(" **** Error reading record :notes"));
  EXPECT_TRUE(listed(" No reflection could be converted: import01.hkl was not written"));
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "import01.hkl"));
}

TEST_F(UserImportTest, MissingSigmaIsSaidAndBatchZeroIsOne) {
  const UserImport result = run("1 0 0 dummy 80.0 0\n2 0 0 x 40.0 3\n", "hkl dum fsq bn", "free", 2.0);
  EXPECT_EQ(result.reflections, 2);
  EXPECT_EQ(result.sigma_set, 2);
  EXPECT_TRUE(listed(" The records carry no sigma: every sigma is set to 0.125 x |F squared|"));
  EXPECT_EQ(scratch_.read("import01.hkl"),
            "   1   0   0  160.00   20.00   1\n"
            "   2   0   0   80.00   10.00   3\n"
            "   0   0   0    0.00    0.00   0\n");
}

TEST_F(UserImportTest, WideIndicesAreListedNotWrapped) {
  const UserImport result = run("10000 0 0 5.0 1.0\n1 1 1 5.0 1.0\n1 1 2 2.0e8 1.0\n", "hkl fsq sigma", "free");
  EXPECT_EQ(result.beyond_limits, 1);
  EXPECT_EQ(result.not_written, 1);
  EXPECT_EQ(result.reflections, 1);
  EXPECT_TRUE(listed(" **** Indices or batch too wide for the SHELX record, left out :10000 0 0 5.0 1.0"));
  EXPECT_EQ(text_lines(scratch_.read("import01.hkl")).size(), 2U);
}

TEST_F(UserImportTest, AHundredMisreadRecordsAbandonTheConversion) {
  std::string content;
  for (int n = 0; n < 120; ++n) content += "1 2 three 4 5\n";
  write("import01.hkl", "earlier\n");
  const UserImport result = run(content, "hkl fsq sigma", "free");
  EXPECT_TRUE(result.abandoned);
  EXPECT_EQ(result.misread, 100);
  EXPECT_TRUE(listed(" More than 99 misread records.  Conversion abandoned."));
  EXPECT_EQ(scratch_.read("import01.hkl"), "earlier\n");
  // The same among records.
  const UserImport among = run("1 2 3 4 5\n" + content + "2 3 4 5 6\n", "hkl fsq sigma", "free");
  EXPECT_TRUE(among.abandoned);
  EXPECT_EQ(among.misread, 100);
  EXPECT_EQ(scratch_.read("import01.hkl"), "earlier\n");
}

// The sucrose records read in their own layout, described as a user format.
TEST_F(UserImportTest, AUserFormatReadsTheSucroseRecords) {
  const std::vector<std::string> source =
      text_lines(orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl")));
  std::string content;
  for (std::size_t n = 0; n < 3000; ++n) content += source[n] + "\n";
  const UserImport result = run(content, "hkl fsq sigma bn", "3I4,2F8.0,I4");
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.misread, 0);
  EXPECT_EQ(result.reflections, 3000);
  const std::vector<std::string> out = text_lines(scratch_.read("import01.hkl"));
  ASSERT_EQ(out.size(), 3001U);
  for (std::size_t n = 0; n < 3000; ++n) {
    int h, k, l, b, hx, kx, lx, bx;
    double i, s, ix, sx;
    ASSERT_EQ(std::sscanf(source[n].c_str(), "%4d%4d%4d%8lf%8lf%4d", &h, &k, &l, &i, &s, &b), 6);
    ASSERT_EQ(std::sscanf(out[n].c_str(), "%4d%4d%4d%8lf%8lf%4d", &hx, &kx, &lx, &ix, &sx, &bx), 6);
    EXPECT_EQ(std::tie(hx, kx, lx, bx), std::tie(h, k, l, b)) << n;
    EXPECT_NEAR(ix, i, 0.0051) << n;
    EXPECT_NEAR(sx, s, 0.0051) << n;
  }
}

}  // namespace
}  // namespace orvex
