/*
 * Checks how Denzo file names become scan-set names, and how a folder's files are reduced to a
 * list of distinct sets.
 */
#include <gtest/gtest.h>

#include <string>

#include "ccdpanel/scan_sets.hpp"
#include "orvex_test/temp_folder.hpp"

namespace ccdpanel {
namespace {

TEST(ScanSets, NamesFromDenzoFiles) {
  // A name is seven lower-case characters. Digits straight after the second letter become #, and a
  // short name is filled with a blank: s1f9.x gives "s1f#.x ".
  const struct {
    const char* file;
    const char* set;  // nullptr: not a scan set
  } cases[] = {{"s01f0001.x", "s01f###"}, {"S02F0017.x", "s02f###"}, {"s1f9.x", "s1f#.x "},
               {"abc.x", nullptr},        {"scan1.x", nullptr},      {"a1b2c3.x", "a1b#c3."}};
  for (const auto& c : cases) {
    const auto name = scan_set_name(c.file);
    if (c.set == nullptr)
      EXPECT_FALSE(name) << c.file;
    else
      EXPECT_EQ(name.value_or("-"), c.set) << c.file;
  }
}

TEST(ScanSets, OneEntryPerSetAtMostAHundred) {
  orvex_test::TempFolder dir;
  EXPECT_FALSE(scan_sets_in(dir.path()));
  // Five files, two sets: two share a name, one has no set name and one has another extension.
  for (const char* f : {"s01f0002.x", "s01f0001.x", "s02f0001.x", "abc.x", "s03f0001.y"}) dir.write(f, "");
  const auto sets = scan_sets_in(dir.path());
  ASSERT_TRUE(sets);
  ASSERT_EQ(sets->size(), 2u);
  EXPECT_EQ((*sets)[0].name, "s01f###");
  EXPECT_EQ((*sets)[1].name, "s02f###");
  EXPECT_TRUE((*sets)[1].selected);

  orvex_test::TempFolder many;
  for (int i = 0; i < 150; ++i) many.write("s" + std::to_string(100 + i) + "f1.x", "");
  EXPECT_EQ(scan_sets_in(many.path())->size(), 100u);
}

}  // namespace
}  // namespace ccdpanel
