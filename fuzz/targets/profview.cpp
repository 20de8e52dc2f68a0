// PROFVIEW's reader: the Denzo integration log of a frame (denzos01f.log beside s01f0001.kcd) with its
// averaged spot profiles, and what the window draws of each block.
#include <cstdint>

#include "fuzz_support.hpp"
#include "profview/profiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::write_input("denzos01f.log", data, size);
  const auto paths = profview::frame_paths((orvex_fuzz::scratch() / "s01f0001.kcd").string());
  if (!paths) return 0;
  profview::ProfileLog log(*paths);
  if (log.problem() != profview::LogProblem::None) return 0;
  log.title();
  for (const profview::Block& b : log.blocks()) {
    profview::contour_levels(profview::contour_array(b, false));
    profview::spot_radius(b);
  }
  return 0;
}
