// renderpanel's reader of the renderer's listing (render.lst): the rendering time it reports.
#include <cstdint>

#include "fuzz_support.hpp"
#include "renderpanel/render_chain.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  renderpanel::rendering_time(orvex_fuzz::write_input("render.lst", data, size));
  return 0;
}
