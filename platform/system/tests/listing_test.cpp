// Wildcards, name order, listings and the case-insensitive lookup of names.
#include "syskit/listing.hpp"
#include "syskit/names.hpp"
#include "syskit/resolve.hpp"
#include "syskit/error.hpp"

#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using orvex_test::TempFolder;
namespace fs = std::filesystem;

// Keeps the order of the listing, so comparing the result with a vector checks the sorting as well
// as the selection.
std::vector<std::string> names_of(const syskit::Listing& listing) {
  std::vector<std::string> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name);
  return names;
}

TEST(SyskitNames, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  // A question mark stands for one character, not one byte: the two bytes C3 A9 are a single é.
  // Its literal is split because the hex escape would otherwise swallow the c. An empty pattern
  // matches everything, and a final ".*" also accepts a name without a dot, so "core.*" takes core
  // but not cores. For "*a*b" against xxaxxbxb the second star has to try again beyond the first
  // b.
  const Case cases[] = {
      {"*.HKL", "a.hkl", true},
      {"*.hkl", "A.HKL", true},
      {"*.hkl", "a.hkl.bak", false},
      {"*.hkl", "ahkl", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},
      {"*", "", true},
      {"", "anything", true},
      {"*a*b", "xxaxxbxb", true},
      {"*a*b", "xxaxxbx", false},
      {"s*.lst", "solve1.LST", true},
      {"*.*", "README", true},
      {"core.*", "core", true},
      {"core.*", "core.lst", true},
      {"core.*", "cores", false},
      {"?", "", false},
      {"**x", "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(syskit::wildcard_match(c.pattern, c.name), c.expected) << c.pattern << " vs " << c.name;
}

TEST(SyskitNames, OrderFoldsCaseThenBreaksTiesByteWise) {
  // By bytes alone 'B' (66) would come before 'a' (97); folding the case first puts a before b.
  EXPECT_LT(syskit::compare_names("a.hkl", "B.HKL"), 0);
  EXPECT_LT(syskit::compare_names("A.HKL", "a.hkl"), 0);  // 'A' is 65, 'a' is 97
  // Folded, "ab" is the beginning of "abc" and the shorter name comes first; by bytes the capital
  // A would win.
  EXPECT_LT(syskit::compare_names("ab", "ABC"), 0);
  EXPECT_EQ(syskit::compare_names("same", "same"), 0);
  EXPECT_GT(syskit::compare_names("Zeta", "alpha"), 0);
  EXPECT_TRUE(syskit::names_equal_nocase("Struct.CIF", "STRUCT.cif"));
  EXPECT_FALSE(syskit::names_equal_nocase("struct.cif", "struct.cif "));
}

TEST(SyskitListing, FilesMatchWithoutRegardToCaseSortedByName) {
  TempFolder dir;
  dir.write("c.Hkl", "ccc");
  dir.write("a.hkl", "a");
  dir.write("B.HKL", "bb");
  dir.write("d.ins", "x");
  dir.write("e.hkl.bak", "x");
  dir.write(".hidden.hkl", "x");
  // Its name fits the pattern, so only the kind of entry keeps it out of the file listing.
  fs::create_directory(dir / "sub.hkl");

  const auto files = syskit::list_files(dir.path(), "*.HKL");
  EXPECT_EQ(names_of(files), (std::vector<std::string>{"a.hkl", "B.HKL", "c.Hkl"}));
  ASSERT_EQ(files.entries.size(), 3u);
  // The contents have lengths 1, 2 and 3, so a size attached to the wrong name would show.
  EXPECT_EQ(files.entries[0].size, 1u);
  EXPECT_EQ(files.entries[1].size, 2u);
  EXPECT_EQ(files.entries[2].size, 3u);
  EXPECT_FALSE(files.truncated());

  EXPECT_EQ(names_of(syskit::list_folders(dir.path(), "*")), (std::vector<std::string>{"sub.hkl"}));
  const auto both = syskit::list_folder(dir.path(), "*.hkl", syskit::EntryKind::any);
  EXPECT_EQ(names_of(both), (std::vector<std::string>{"a.hkl", "B.HKL", "c.Hkl", "sub.hkl"}));
  EXPECT_TRUE(both.entries[3].is_folder);
  // A folder reports 0, not the size the file system keeps for the directory itself.
  EXPECT_EQ(both.entries[3].size, 0u);

  // Hidden names show only to a pattern that asks for them.
  EXPECT_EQ(names_of(syskit::list_files(dir.path(), ".*")), (std::vector<std::string>{".hidden.hkl"}));
}

TEST(SyskitListing, CapKeepsTheFirstByNameAndSaysItCut) {
  TempFolder dir;
  for (const char* name : {"e.tmp", "C.tmp", "a.tmp", "d.TMP", "b.tmp"}) dir.write(name, "");
  // Sorting has to come before the cut: the first three names found could be any three. The total
  // still counts all five matches, and that is how the caller learns that two were left out.
  const auto listing = syskit::list_files(dir.path(), "*.tmp", 3);
  EXPECT_EQ(names_of(listing), (std::vector<std::string>{"a.tmp", "b.tmp", "C.tmp"}));
  EXPECT_EQ(listing.total, 5u);
  EXPECT_TRUE(listing.truncated());
  EXPECT_FALSE(syskit::list_files(dir.path(), "*.tmp", 5).truncated());
  // A cap of 0 means no entries, not "no limit".
  EXPECT_TRUE(syskit::list_files(dir.path(), "*", 0).entries.empty());
}

TEST(SyskitListing, WildcardPathLooksUpItsFolderWithoutRegardToCase) {
  TempFolder dir;
  fs::create_directory(dir / "Proj");
  dir.write("Proj/struct.hkl", "h");
  dir.write("Proj/struct.ins", "i");
  // Only the last part is a pattern; the part before it is looked up as a folder name, so proj
  // finds Proj.
  EXPECT_EQ(names_of(syskit::list_matching(dir / "proj/*.hkl")), (std::vector<std::string>{"struct.hkl"}));
  EXPECT_EQ(syskit::list_matching(dir / "Proj/*.*").entries.size(), 2u);
}

TEST(SyskitListing, MissingFolderIsAnError) {
  TempFolder dir;
  try {
    syskit::list_files(dir / "absent", "*");
    FAIL() << "no error";
  } catch (const syskit::SystemError& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    // The message has to name the folder, since the error code alone does not say which one was
    // missing.
    EXPECT_NE(std::string(e.what()).find("absent"), std::string::npos);
  }
}

TEST(SyskitResolve, ExactNameFirstThenCaseInsensitiveMatch) {
  TempFolder dir;
  dir.write("STRUCT.HKL", "data");
  fs::create_directory(dir / "Data");
  dir.write("Data/File.TXT", "inner");

  EXPECT_EQ(syskit::resolve_case(dir / "STRUCT.HKL"), dir / "STRUCT.HKL");
  EXPECT_EQ(syskit::resolve_case(dir / "struct.hkl"), dir / "STRUCT.HKL");
  // Each part of the path is matched in turn: data becomes Data, then file.txt becomes File.TXT
  // inside it.
  EXPECT_EQ(syskit::resolve_case(dir / "data/file.txt"), dir / "Data/File.TXT");
  EXPECT_EQ(syskit::resolve_case(dir / "data/"), dir / "Data");
  EXPECT_EQ(syskit::resolve_case(dir / "struct.hk"), std::nullopt);
  EXPECT_EQ(syskit::resolve_case(dir / "nothing/file.txt"), std::nullopt);
  EXPECT_EQ(syskit::resolve_case(""), std::nullopt);
}

TEST(SyskitResolve, SeveralMatchesPreferExactThenFirstByName) {
  TempFolder dir;
  dir.write("a.Hkl", "second");
  dir.write("A.HKL", "first");
  // Neither file has exactly this name and both are equal once folded, so the byte order decides:
  // 'A' (65) comes before 'a' (97), although A.HKL was written second.
  EXPECT_EQ(syskit::resolve_case(dir / "a.hkl"), dir / "A.HKL");
  dir.write("a.hkl", "exact");
  // The exact name now wins even though A.HKL still sorts before it.
  EXPECT_EQ(syskit::resolve_case(dir / "a.hkl"), dir / "a.hkl");
}

TEST(SyskitResolve, ReadersFindTheFileByEitherCase) {
  TempFolder dir;
  dir.write("Struct.Ins", "TITL x\r\nEND\n");
  std::ifstream in = syskit::open_for_reading(dir / "STRUCT.INS");
  std::string line;
  std::getline(in, line);
  // The carriage return stays: the stream does not translate line ends, so whoever reads lines has
  // to deal with it.
  EXPECT_EQ(line, "TITL x\r");
  EXPECT_EQ(syskit::read_whole_file(dir / "struct.ins"), "TITL x\r\nEND\n");
  try {
    syskit::open_for_reading(dir / "struct.res");
    FAIL() << "no error";
  } catch (const syskit::SystemError& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    // The error carries the path as the caller gave it.
    EXPECT_EQ(e.path(), dir / "struct.res");
  }
}

}  // namespace
