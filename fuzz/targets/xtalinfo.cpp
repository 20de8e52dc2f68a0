// xtalinfo's readers: the cell of an instruction file and the extent of a reflection file measured in it.
// The instruction file comes first, the reflection file after a line "%hkl".
#include <cstdint>
#include <optional>

#include "fuzz_support.hpp"
#include "xtalinfo/summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [ins, hkl] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%hkl");
  try {
    const xtalinfo::CellReport cell = xtalinfo::read_cell(orvex_fuzz::write_input("fuzz.ins", ins));
    std::optional<xtalinfo::ReflectionReport> reflections;
    try {
      reflections = xtalinfo::read_reflections(orvex_fuzz::write_input("fuzz.hkl", hkl), cell);
    } catch (const xtalinfo::Failure&) {}
    xtalinfo::format_report(cell, reflections);
  } catch (const xtalinfo::Failure&) {}
  return 0;
}
