// The reader of SMART-SAINT integrated reflection files (.raw) and their conversion to UNIMERGE records.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/reflections/saint_raw.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto raw = orvex_fuzz::write_input("fuzz.raw", data, size);
  const orvex::SaintFile file = orvex::read_saint_file(raw);
  orvex::summarise_saint(file.reflections);
  orvex::convert_saint_files({{raw, 3}}, {orvex_fuzz::scratch() / "fuzz.unimerge"},
                             orvex::SaintBatchRule::exposure_time, 1.0);
  return 0;
}
