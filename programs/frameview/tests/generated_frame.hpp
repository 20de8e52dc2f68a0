// A test fixture: the generator's sample frame set written to a fresh folder and read as the viewer
// opens a frame (the Denzo file first, then the frame with its dark frame).
#pragma once

#include "frameview/denzo.hpp"
#include "frameview/kcd.hpp"
#include "kcd_frames.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

namespace frameview {

class GeneratedFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    kcd_frames::write_frame_set(folder_.path(), "s01f0001", layout_);
    v_.paths.frame = folder_.file("s01f0001.kcd");
    v_.paths.dark = dark_name(v_.paths.frame);
    v_.paths.denzo = denzo_name(v_.paths.frame);
    v_.denzo_present = read_denzo_file(v_) == DenzoRead::Read;
    ASSERT_TRUE(v_.denzo_present);
    ASSERT_EQ(read_kcd(v_), ReadStatus::Ok);
  }
  kcd_frames::FrameLayout layout_ = kcd_frames::sample_layout();
  std::vector<std::uint16_t> counts_ = kcd_frames::exposure(layout_);
  orvex_test::TempFolder folder_;
  Viewer v_;
};

}  // namespace frameview
