// The keep list of TIDY.DEF and the files of a folder that it leaves to delete.
#include "orvex/refine/folder_tidy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvex_test/temp_folder.hpp"

namespace orvex {
namespace {

TEST(FolderTidy, PatternsAreReadLowerCasedWithTheStructureName) {
  // The text mixes what the reader has to cope with: capitals, blanks and commas as separators, a
  // carriage return and an indented comment. NAME becomes "abc" from "Abc".
  const std::string def =
      "# files kept by the tidy\n\nNAME.INS name.res  name.hkl\n  name.cif,struct.cif\n*.fcf\r\n   # indented "
      "comment\n";
  EXPECT_EQ(tidy_keep_patterns(def, "Abc"),
            (std::vector<std::string>{"abc.ins", "abc.res", "abc.hkl", "abc.cif", "struct.cif", "*.fcf"}));
  EXPECT_TRUE(tidy_keep_patterns("# nothing\n\n", "abc").empty());
  std::string many;
  for (int i = 0; i < 30; ++i) many += "a b c d e f g h i j k l m n o p q r s t u v\n";  // 22 fields a line
  const auto capped = tidy_keep_patterns(many, "abc");
  EXPECT_EQ(capped.size(), 200u);  // 20 fields of each line, 200 in all
  // Fields u and v of the first line are dropped, so entry 20 is the first field of the second
  // line.
  EXPECT_EQ(capped[20], "a");
}

TEST(FolderTidy, FilesNotKeptAreOfferedInNameOrder) {
  orvex_test::TempFolder scratch("tidy");
  const auto folder = scratch.path();
  for (const char* name :
       {"abc.ins", "ABC.RES", "abc.lst", "data.hkl", "other.HKL", "scratch.tmp", ".hidden", "fft.ins"})
    std::ofstream(folder / name) << "x\n";
  std::filesystem::create_directories(folder / "backup");
  // Matching ignores case, so ABC.RES and other.HKL are kept. The directory and .hidden are not
  // offered although no pattern covers them, and missing.dat, which matches nothing, changes
  // nothing.
  const auto patterns = tidy_keep_patterns("name.ins name.res *.hkl missing.dat\n", "abc");
  EXPECT_EQ(tidy_candidates(folder.string(), patterns),
            (std::vector<std::string>{"abc.lst", "fft.ins", "scratch.tmp"}));
}

}  // namespace
}  // namespace orvex
