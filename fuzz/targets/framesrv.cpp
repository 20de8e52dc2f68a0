// FRAMESRV's readers: its instructions (framesrv.ins), the folder file framesrvdir.dat, the scale factors
// and the Denzo integration files of the frames it collects, through a whole conversion run. The input is
// framesrv.ins, then after a line "%frame" each frame file (s01f001.x, s01f002.x ...; further "%frame"
// lines separate them), and after "%scale" the scale-factor file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "framesrv/conversion.hpp"
#include "framesrv/frames.hpp"
#include "framesrv/instructions.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::clear_scratch();
  const auto& folder = orvex_fuzz::scratch();
  const auto [head, scale] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%scale");
  auto [ins, frames] = orvex_fuzz::split_at_line(head, "%frame");
  orvex_fuzz::write_input("framesrv.ins", ins);
  if (!scale.empty()) orvex_fuzz::write_input("ScaleFactors.unimerge", scale);
  std::filesystem::create_directory(folder / "denzo");
  orvex_fuzz::write_input("framesrvdir.dat", "denzo/" + std::string(249, ' ') + "\n");
  for (int n = 1; !frames.empty() && n <= 40; ++n) {
    const auto [frame, rest] = orvex_fuzz::split_at_line(frames, "%frame");
    char name[32];
    std::snprintf(name, sizeof name, "denzo/s01f%04d.x", n);
    orvex_fuzz::write_input(name, frame);
    frames = rest;
  }
  // The instructions and the frames alone, then the whole run (which reads them again).
  std::string listing;
  const framesrv::Instructions read = framesrv::read_instructions(folder / "framesrv.ins", listing);
  {
    framesrv::ScratchFile scratch;
    framesrv::collect_frames(folder, read.scan_sets, scratch, [](std::string_view) {});
  }
  orvex_fuzz::write_input("framesrvdir.dat", "denzo/" + std::string(249, ' ') + "\n");
  // One table for every input, as the server keeps one.
  static framesrv::FrameTable table;
  framesrv::run_conversion(folder, table, [](std::string_view) {});
  return 0;
}
