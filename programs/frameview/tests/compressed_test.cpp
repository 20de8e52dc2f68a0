// Compressed frames: gzip (started with an argument vector) unpacks the generator's frame into a private
// file whose pixels are the generator's counts, the compressed file stays byte for byte as it was and
// the private copy is gone afterwards; a broken archive or a missing gzip gives no frame and says why.
#include "frameview/compressed.hpp"
#include "frameview/kcd.hpp"
#include "kcd_frames.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace frameview {
namespace {

namespace fs = std::filesystem;

TEST(CompressedFrame, NamesAndSuffixes) {
  struct Case {
    const char* path;
    bool compressed;
    const char* suffix;
    const char* plain;
    const char* dark;
  };
  const Case cases[] = {
      {"s01f0001.kcd", false, "", "s01f0001.kcd", "s01fdrk.kcd"},
      {"s01f0001.kcd.gz", true, ".gz", "s01f0001.kcd", "s01fdrk.kcd"},
      {"/data/x/s02f0017.kcd.Z", true, ".Z", "/data/x/s02f0017.kcd", "/data/x/s02fdrk.kcd"},
      {"s02f0017.kcd.z", true, ".z", "s02f0017.kcd", "s02fdrk.kcd"},  // the command line lower-cases
      {"s01f001.kcd.gz", true, ".gz", "s01f001.kcd", "s01fdrk.kcd"},
      {"frame.gz", false, "", "frame.gz", ""},
      {"s01f0001.kcd.gz.bak", false, "", "s01f0001.kcd.gz.bak", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_compressed_frame(c.path), c.compressed);
    EXPECT_EQ(uncompressed_name(c.path), c.plain);
    EXPECT_EQ(compression_suffix(c.path), c.suffix);
    if (*c.dark) {
      EXPECT_EQ(dark_name(uncompressed_name(c.path)), c.dark);
    }
  }
}

class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    kcd_frames::write_frame_set(folder_.path(), "s01f0001", layout_);
    fs::create_directories(tmp_);
    syskit::Command gz("gzip", {"-c", "-n", folder_.file("s01f0001.kcd")});
    gz.output_file = folder_ / "s01f0001.kcd.gz";
    ASSERT_TRUE(syskit::run_process(gz).success());
    packed_ = orvex_test::read_file(folder_ / "s01f0001.kcd.gz");
  }
  bool tmp_empty() const { return fs::is_empty(tmp_); }
  orvex_test::TempFolder folder_;
  fs::path tmp_ = folder_ / "tmp";
  orvex_test::ScopedEnv tmpdir_{"TMPDIR", tmp_.string()};
  kcd_frames::FrameLayout layout_ = kcd_frames::sample_layout();
  std::string packed_;
};

TEST_F(Unpack, GzipFrameReadsAsTheGeneratorWroteIt) {
  Viewer v;
  {
    Unpacking u = unpack_frame(folder_.file("s01f0001.kcd.gz"));
    ASSERT_TRUE(u.frame) << u.problem;
    EXPECT_EQ(u.frame->path().parent_path().parent_path(), tmp_);
    EXPECT_EQ(orvex_test::read_file(u.frame->path()), orvex_test::read_file(folder_ / "s01f0001.kcd"));
    v.flags.subtract_dark = false;
    v.paths.frame = u.frame->path().string();
    ASSERT_EQ(read_kcd(v), ReadStatus::Ok);
  }
  EXPECT_TRUE(tmp_empty());
  EXPECT_EQ(orvex_test::read_file(folder_ / "s01f0001.kcd.gz"), packed_);
  // Spot 1 sits at frame pixel (101, 81); above the background pixel (11, 81) of its row it shows the
  // generator's counts.
  const auto counts = kcd_frames::exposure(layout_);
  EXPECT_EQ(v.image(101, 81) - v.image(11, 81), counts[80 * 625 + 100] - counts[80 * 625 + 10]);
  EXPECT_GT(counts[80 * 625 + 100], counts[80 * 625 + 10] + 100);
}

TEST_F(Unpack, BrokenArchiveOrMissingGzipGivesNoFrame) {
  std::string broken = packed_;
  broken.resize(broken.size() / 2);
  std::ofstream(folder_ / "cut.kcd.gz", std::ios::binary) << broken;
  struct Case {
    std::string path, gzip, problem;
  };
  const Case cases[] = {
      {folder_.file("cut.kcd.gz"), "gzip", "gzip could not unpack " + folder_.file("cut.kcd.gz")},
      {folder_.file("s01f0001.kcd.gz"), (folder_ / "no-such-gzip").string(), "gzip was not found"},
      {folder_.file("gone.kcd.Z"), "gzip", "Cannot open " + folder_.file("gone.kcd.Z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Unpacking u = unpack_frame(c.path, c.gzip);
    EXPECT_FALSE(u.frame);
    EXPECT_EQ(u.problem, c.problem);
    EXPECT_TRUE(tmp_empty());
  }
  EXPECT_EQ(orvex_test::read_file(folder_ / "cut.kcd.gz"), broken);
  EXPECT_EQ(orvex_test::read_file(folder_ / "s01f0001.kcd.gz"), packed_);
}

}  // namespace
}  // namespace frameview
