// The reflection filters' readers (filtersl and filterbn): the cell line of filter.ins and the reflection
// file filtered by the limits the first byte chooses, and the same file through Remove Direction Cosines.
// filter.ins's line comes first, the reflection file after it.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/reflections/hkl_filters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto end = text.find('\n');
  const std::string line(text.substr(0, end));
  const std::string_view hkl = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  const auto cell = orvex::read_filter_cell_line(line);
  orvex::ReflectionLimits limits;
  if (choice & 1) {
    limits.min_batch = static_cast<int>(choice >> 4);
    limits.max_batch = limits.min_batch + 3;
  } else {
    limits.min_stol = 0.1;
    limits.max_stol = 0.1 * (choice >> 4);
    if (choice & 2) limits.min_i_over_sigma = 3.0;
  }
  const auto input = orvex_fuzz::write_input("fuzz.hkl", hkl);
  orvex::filter_reflection_file(input, orvex_fuzz::scratch() / "filtered.hkl", cell.value_or(xtalmath::UnitCell{}),
                                limits);
  orvex::strip_direction_cosines(input, orvex_fuzz::scratch() / "stripped.hkl");
  return 0;
}
