// The structure file's layout and list placing, read back through a plain binary reader of the records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "orvex_test/temp_folder.hpp"
#include "wkob92/job.hpp"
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

// A structure file as a run leaves it: lists 1 (cell) and 3 (600 words, across a record boundary).
void write_two_lists(const std::filesystem::path& path) {
  StructureFile file;
  std::string reason, title = "two lists";
  ASSERT_TRUE(file.open(path, reason)) << reason;
  file.set_up(title, false);
  auto cell = list_of(1, 10), species = list_of(3, 600);
  file.SFRML(1, cell);
  file.SFRML(3, species);
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void put_word(std::string& bytes, int address, std::int32_t value) {
  std::memcpy(bytes.data() + 4 * address, &value, 4);
}

// A file that a later run cannot trust is refused, named, with what is wrong, and left as it was; the
// initialize command still starts it afresh.
TEST(StructureFile, DamagedFilesAreRefusedNamedAndLeftAlone) {
  orvex_test::TempFolder tmp;
  const auto good = tmp / "good.bin";
  write_two_lists(good);
  const std::string whole = bytes_of(good);
  ASSERT_EQ(whole.size() % 2048, 0u);
  std::string lost_index_mark = whole, list_outside = whole, bad_header = whole, wrong_type = whole;
  put_word(lost_index_mark, 1650, 0);
  put_word(list_outside, 1650 + 6 * 3 + 2, 40000);  // list 3 starting past the next free word
  put_word(bad_header, 1600 + 1, 7);                // the index length
  put_word(wrong_type, 1650 + 6, 2);                // entry 1 naming list type 2
  std::string garbage(4 * 2048 + 2048, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 251 + 1);
  const struct {
    const char* name;
    std::string bytes;
    const char* fault;
  } cases[] = {
      {"cut inside a record", whole.substr(0, whole.size() - 100), "ends inside record"},
      {"cut before its last list", whole.substr(0, 4 * 2048), "next free word"},
      {"cut before its header", std::string(2048, 'x'), "ends before its header"},
      {"not a structure file", garbage, "no valid header"},
      {"index mark lost", lost_index_mark, "the file index has been corrupted"},
      {"list outside the file", list_outside, "index entry of list type 3"},
      {"header of another index", bad_header, "does not describe the index"},
      {"entry of another type", wrong_type, "index entry of list type 1 (type 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = tmp / "struct.bin";
    put_bytes(path, c.bytes);
    {
      StructureFile file;
      std::string reason, title = "t";
      ASSERT_TRUE(file.open(path, reason)) << reason;
      try {
        file.set_up(title, false);
        ADD_FAILURE() << "accepted";
      } catch (const wkob92::StructureFileError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("structure file struct.bin is damaged"), std::string::npos) << what;
        EXPECT_NE(what.find(c.fault), std::string::npos) << what;
        EXPECT_NE(what.find("%initialize"), std::string::npos) << what;
        EXPECT_EQ(e.stop_code(), 1111);
      }
    }
    EXPECT_EQ(bytes_of(path), c.bytes);
    StructureFile again;
    std::string reason, title = "afresh";
    ASSERT_TRUE(again.open(path, reason));
    EXPECT_FALSE(again.set_up(title, true));
    EXPECT_EQ(again.XNXTF(), 1890);
    EXPECT_FALSE(again.SRLIN(1));
  }
}

// A file with nothing in it yet (new, or cut short before its first header reached the disk) is a new file.
TEST(StructureFile, EmptyOrZeroFilesAreNewAndAWholeFileIsReused) {
  orvex_test::TempFolder tmp;
  for (const std::size_t size : {std::size_t{0}, std::size_t{3 * 2048}, std::size_t{6 * 2048}}) {
    const auto path = tmp / "struct.bin";
    put_bytes(path, std::string(size, '\0'));
    StructureFile file;
    std::string reason, title = "new";
    ASSERT_TRUE(file.open(path, reason));
    EXPECT_FALSE(file.set_up(title, false)) << size;
    EXPECT_EQ(file.XNXTF(), 1890);
  }
  const auto path = tmp / "two.bin";
  write_two_lists(path);
  StructureFile file;
  std::string reason, title = "later run";
  ASSERT_TRUE(file.open(path, reason));
  EXPECT_TRUE(file.set_up(title, false));
  EXPECT_EQ(title.substr(0, 9), "two lists");
  EXPECT_EQ(file.SLDL(3).size(), 605u);
}

// A run on a damaged file stops before its first command, says so in the listing and in the closing
// message with the file's name, and leaves the file for the user to look at.
TEST(StructureFile, ARunOnADamagedFileStopsNamingIt) {
  orvex_test::TempFolder tmp;
  write_two_lists(tmp / "struct.bin");
  std::string cut = bytes_of(tmp / "struct.bin");
  cut.resize(cut.size() - 1000);
  put_bytes(tmp / "struct.bin", cut);
  std::istringstream in("%job later\n%end\n");
  std::ostringstream listing;
  wkob92::Run run(in, listing, tmp.path());
  EXPECT_LT(run.KOB92(), 0);
  EXPECT_NE(listing.str().find(" the structure file struct.bin is damaged: it ends inside record"), std::string::npos)
      << listing.str();
  EXPECT_NE(run.first_fault().find("struct.bin"), std::string::npos) << run.first_fault();
  EXPECT_EQ(bytes_of(tmp / "struct.bin"), cut);
}

}  // namespace
