// The structure history: a plain word of the run, and after a MolEN export also record 170 of
// "struc.nme", whose other records belong to the MolEN programs and must come through untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "orvex_test/temp_folder.hpp"
#include "wkob92/history.hpp"
#include "wkob92/job.hpp"

namespace {

TEST(StructureHistory, PlainWordWithoutMolen) {
  orvex_test::TempFolder tmp;
  std::istringstream in;
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  int status = 0;
  wkob92::HISTOR(run, 4, 7, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.history()[4], 7);
  EXPECT_FALSE(std::filesystem::exists(tmp / "struc.nme"));
  run.history()[0] = 3;  // no history kept
  wkob92::HISTOR(run, 5, 9, status);
  EXPECT_EQ(run.history()[5], 0);
}

TEST(StructureHistory, MolenRecordIsReadChangedAndWrittenBack) {
  orvex_test::TempFolder tmp;
  // Records 1 and 171 hold someone else's bytes; record 170 holds 100, 101, ..., 115.
  std::string file(171 * 64, '\0');
  for (std::size_t i = 0; i < 64; ++i) file[i] = static_cast<char>('A' + i % 26), file[170 * 64 + i] = 'z';
  for (std::int32_t w = 0; w < 16; ++w) {
    const std::int32_t v = 100 + w;
    std::memcpy(file.data() + 169 * 64 + 4 * w, &v, 4);
  }
  tmp.write("struc.nme", file);
  std::istringstream in;
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  run.history()[0] = 1;
  int status = 0;
  wkob92::HISTOR(run, 3, 42, status);
  EXPECT_EQ(status, 0) << listing.str();
  EXPECT_EQ(run.history()[1], 100);
  EXPECT_EQ(run.history()[3], 42);
  EXPECT_EQ(run.history()[16], 115);
  const std::string after = tmp.read("struc.nme");
  ASSERT_EQ(after.size(), file.size());
  std::int32_t third = 0;
  std::memcpy(&third, after.data() + 169 * 64 + 8, 4);
  EXPECT_EQ(third, 42);
  std::string expected = file;
  std::memcpy(expected.data() + 169 * 64 + 8, &third, 4);
  EXPECT_EQ(after, expected);

  // A missing file is made with the record in place.
  std::filesystem::remove(tmp / "struc.nme");
  wkob92::HISTOR(run, 2, 5, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::filesystem::file_size(tmp / "struc.nme"), 170u * 64u);
  EXPECT_EQ(run.history()[1], 0);  // the new record starts empty
  EXPECT_EQ(run.history()[2], 5);

  // A struc.nme that cannot be read: an error line and status -1.
  std::filesystem::remove(tmp / "struc.nme");
  std::filesystem::create_directory(tmp / "struc.nme");
  wkob92::HISTOR(run, 2, 6, status);
  EXPECT_EQ(status, -1);
  EXPECT_NE(listing.str().find("struc.nme"), std::string::npos);
}

}  // namespace
