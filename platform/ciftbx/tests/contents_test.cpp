// A CIF as its blocks, items and loops in file order: values as written, with and without their quotes,
// text fields, loops over several lines, the line of each data name, and the reason a file is not read.
#include "ciftbx/contents.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace ciftbx;

namespace {

TEST(Contents, BlocksItemsAndLoopsInFileOrder) {
  const Contents c = read_contents_text(
      "data_one\n_a 'two words'\n_b\n;\n first\n second\n;\n_c ?\n"
      "loop_ _x _y\n 1 'p q'\n 2\n \"r s\"\n"
      "data_two\n_d 4\n",
      "t.cif");
  ASSERT_TRUE(c.ok()) << c.error;
  ASSERT_EQ(c.blocks.size(), 2u);
  const ContentBlock& one = c.blocks[0];
  EXPECT_EQ(one.name, "one");
  ASSERT_EQ(one.pairs.size(), 3u);
  EXPECT_EQ(one.pairs[0].raw, "'two words'");
  EXPECT_EQ(value_text(one.pairs[0].raw), "two words");
  EXPECT_EQ(one.pairs[0].line, 2);
  EXPECT_TRUE(value_is_text_field(one.pairs[1].raw));
  EXPECT_EQ(value_text(one.pairs[1].raw), "\n first\n second");
  EXPECT_EQ(one.pairs[2].line, 8);
  EXPECT_TRUE(value_is_null(one.pairs[2].raw));
  EXPECT_FALSE(value_is_null("'?'"));
  ASSERT_EQ(one.loops.size(), 1u);
  EXPECT_EQ(one.loops[0].names, (std::vector<std::string>{"_x", "_y"}));
  ASSERT_EQ(one.loops[0].rows(), 2u);
  EXPECT_EQ(value_text(one.loops[0].raw[3]), "r s");
  EXPECT_EQ(c.blocks[1].pairs.at(0).name, "_d");
}

// The UTF-8 byte-order mark that some editors put before the first line is no part of the CIF: the
// file reads as without it, by the contents and by the toolbox alike.
TEST(Contents, AByteOrderMarkIsNoPartOfTheFile) {
  orvex_test::TempFolder folder("contents");
  const auto file = folder.write("bom.cif",
                                 "\xEF\xBB\xBF"
                                 "data_m\n_a 1\n");
  const Contents c = read_contents(file);
  ASSERT_TRUE(c.ok()) << c.error;
  ASSERT_EQ(c.blocks.size(), 1u);
  EXPECT_EQ(c.blocks[0].name, "m");
  EXPECT_EQ(c.blocks[0].pairs.at(0).line, 2);
}

TEST(Contents, MissingAndBrokenFilesSayWhy) {
  orvex_test::TempFolder folder("contents");
  EXPECT_NE(read_contents(folder / "none.cif").error.find(std::strerror(ENOENT)), std::string::npos);
  const Contents broken = read_contents(folder.write("broken.cif", "data_x\n_a\n;\nopen text field\n"));
  EXPECT_FALSE(broken.ok());
  EXPECT_NE(broken.error.find("broken.cif"), std::string::npos);
  EXPECT_NE(read_contents_text("data_x\n_a 1\n_b\n", "end.cif").error.find("_b has no value"), std::string::npos);
  // A name whose letters differ in case from the file on disk finds it.
  folder.write("Mixed.cif", "data_m\n_a 1\n");
  EXPECT_TRUE(read_contents(folder / "mixed.cif").ok());
}

}  // namespace
