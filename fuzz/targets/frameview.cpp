// The frame viewer's readers, in the order the viewer reads them when it opens a frame: the detector
// alignment (detalign.vic), bad-pixel list and sensitivity frame of the calibration folder, the Denzo
// integration file beside the frame, the KappaCCD frame (.kcd) and its dark frame; then what the window
// draws of them. The input is detalign.vic, then after lines "%badpixel", "%x", "%kcd" and "%dark" the
// others; "%sensitivity" may follow for sensical.kcd.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "frameview/denzo.hpp"
#include "frameview/display.hpp"
#include "frameview/kcd.hpp"
#include "frameview/state.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace frameview;
  orvex_fuzz::clear_scratch();
  const auto& folder = orvex_fuzz::scratch();
  const auto [alignment, r1] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%badpixel");
  const auto [badpixel, r2] = orvex_fuzz::split_at_line(r1, "%x");
  const auto [denzo, r3] = orvex_fuzz::split_at_line(r2, "%kcd");
  const auto [frame, r4] = orvex_fuzz::split_at_line(r3, "%dark");
  const auto [dark, sensitivity] = orvex_fuzz::split_at_line(r4, "%sensitivity");
  orvex_fuzz::write_input("detalign.vic", alignment);
  orvex_fuzz::write_input("badpixel", badpixel);
  if (!sensitivity.empty()) orvex_fuzz::write_input("sensical.kcd", sensitivity);
  // The viewer's images are the detector's largest frame: made once.
  static Viewer v;
  for (auto& line : v.header) line = std::string(80, ' ');
  read_alignment_file(v, folder);
  read_bad_pixel_file(v, folder);
  if (!sensitivity.empty()) read_sensitivity_file(v, folder);
  set_default_beam(v);
  v.paths.frame = orvex_fuzz::write_input("s01f0001.kcd", frame).string();
  orvex_fuzz::write_input("s01f0001.x", denzo);
  orvex_fuzz::write_input("s01fdrk.kcd", dark);
  v.paths.dark = dark_name(v.paths.frame);
  v.paths.denzo = denzo_name(v.paths.frame);
  v.flags.subtract_dark = !dark.empty();
  v.flags.reload_dark = true;
  v.beam.distance = 0;
  v.denzo_present = read_denzo_file(v) == DenzoRead::Read;
  if (read_kcd(v) == ReadStatus::Ok) {
    write_statistics_lines(v);
    static std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kMaxColumns) * kMaxRows);
    map_frame(v, pixels.data(), kMaxColumns);
    overlay_shapes(v);
  }
  HklTarget target;
  target.h = 1;
  find_reflection(folder, target);
  return 0;
}
