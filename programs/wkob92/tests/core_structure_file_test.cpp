// The structure file's layout and list placing, read back through a plain binary reader of the records.
#include <gtest/gtest.h>

#include <fstream>

#include "orvex_test/temp_folder.hpp"
#include "wkob92/structure_file.hpp"

namespace {

using wkob92::StructureFile;
using wkob92::Word;

// A word of the file as it lies on disk, read without the store.
std::int32_t raw_word(const std::filesystem::path& file, int address) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(address) * 4);
  std::int32_t w = 0;
  in.read(reinterpret_cast<char*>(&w), 4);
  return w;
}

std::vector<Word> list_of(int type, int body) {
  std::vector<Word> l = StructureFile::XCLN(type);
  for (int i = 0; i < body; ++i) l.push_back(wkob92::word_of(static_cast<float>(i)));
  return l;
}

TEST(StructureFile, NewFileLayoutAndListPlacing) {
  orvex_test::TempFolder tmp;
  const auto path = tmp / "struct.bin";
  StructureFile file;
  std::string reason;
  ASSERT_TRUE(file.open(path, reason)) << reason;
  std::string title = "sucrose test title";
  EXPECT_FALSE(file.set_up(title, false));  // a new file is initialised
  EXPECT_EQ(file.XNXTF(), 1890);
  EXPECT_FALSE(file.SRLIN(1));
  EXPECT_FALSE(file.SRLIN(0));
  EXPECT_FALSE(file.SRLIN(40));

  auto cell = list_of(1, 10);
  const auto first = file.SFRML(1, cell);
  EXPECT_EQ(first.start, 1890);
  EXPECT_EQ(first.serial, 1);
  auto again = list_of(1, 10);
  const auto second = file.SFRML(1, again);
  EXPECT_EQ(second.start, 1890);
  EXPECT_EQ(second.serial, 2);
  auto longer = list_of(1, 11);
  const auto third = file.SFRML(1, longer);
  EXPECT_EQ(third.start, 1890 + 15);
  EXPECT_EQ(third.serial, 3);
  EXPECT_EQ(file.XNXTF(), 1890 + 15 + 16);

  auto species = list_of(3, 600);  // crosses a record boundary
  file.SFRML(3, species);
  const auto back = file.SLDL(3);
  ASSERT_EQ(back.size(), species.size());
  EXPECT_EQ(wkob92::real_of(back[604]), 599.0f);
  const int free_before = file.XNXTF();
  file.CANCELLA(3);
  EXPECT_FALSE(file.SRLIN(3));
  EXPECT_EQ(file.XNXTF(), free_before);
  EXPECT_THROW(file.SLDL(3), wkob92::StructureFileError);
  file.close();

  // On disk: the header's marks and the index entry of list 1.
  EXPECT_EQ(raw_word(path, 1600 + 7), 10000);
  EXPECT_EQ(raw_word(path, 1650), 10000);
  EXPECT_EQ(raw_word(path, 1650 + 6), 1);
  EXPECT_EQ(raw_word(path, 1650 + 6 + 2), 1890 + 15);
  EXPECT_EQ(std::filesystem::file_size(path) % 2048, 0u);

  // Reopened, the file keeps its lists and gives back the title that initialised it.
  StructureFile reopened;
  ASSERT_TRUE(reopened.open(path, reason));
  std::string other = "another job";
  EXPECT_TRUE(reopened.set_up(other, false));
  EXPECT_EQ(other.substr(0, 18), "sucrose test title");
  EXPECT_EQ(reopened.SLDL(1).size(), 16u);
  std::vector<Word> far(4, 7);
  reopened.XDWN(40000, far);  // never written: zeros
  EXPECT_EQ(far, std::vector<Word>(4, 0));
  // Initialising on demand empties the index.
  EXPECT_FALSE(reopened.set_up(other, true));
  EXPECT_FALSE(reopened.SRLIN(1));
}

TEST(StructureFile, ManyBuffersGiveTheSameWords) {
  orvex_test::TempFolder tmp;
  for (int buffers : {1, 4}) {
    StructureFile file(buffers);
    std::string reason, title = "t";
    const auto path = tmp / ("b" + std::to_string(buffers) + ".bin");
    ASSERT_TRUE(file.open(path, reason));
    file.set_up(title, false);
    auto a = list_of(7, 3000), b = list_of(15, 700);
    file.SFRML(7, a);
    file.SFRML(15, b);
    EXPECT_EQ(file.SLDL(7), a);
    EXPECT_EQ(file.SLDL(15), b);
  }
}

}  // namespace
