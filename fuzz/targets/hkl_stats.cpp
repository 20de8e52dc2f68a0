// The reflection statistics' reader of a SHELX reflection file (.hkl), both data types, with the
// absence tables and the shell statistics of what it read. A file of another layout is refused by
// HklLayoutError, which the job shows in a box, as the target takes it.
#include <cmath>
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/hkl_stats.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto hkl = orvex_fuzz::write_input("fuzz.hkl", data, size);
  const int type = size > 0 && data[0] % 2 ? 3 : 4;
  orvex::HklStatsData read;
  try {
    read = orvex::read_hkl_stats_data(hkl.string(), type);
  } catch (const orvex::HklLayoutError&) {
    return 0;
  }
  orvex::hkl_absence_tables(read);
  // A 10 x 11 x 12 orthorhombic cell.
  const auto sintl = [](int h, int k, int l) { return 0.5 * std::sqrt(h / 100.0 * h + k / 121.0 * k + l / 144.0 * l); };
  orvex::hkl_statistics(read, 0.71073, sintl, {}, nullptr);
  return 0;
}
