// GEOMCHECK's reader of Mogul's results (mogul.out) with the Z-scores and texts it shows of them.
#include <cstdint>
#include <sstream>

#include "fuzz_support.hpp"
#include "geomcheck/mogul_results.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::ostringstream diagnostics;
  const auto results = geomcheck::read_mogul_out(orvex_fuzz::write_input("mogul.out", data, size), diagnostics);
  if (!results) return 0;
  const auto& l = geomcheck::bond_layout;
  for (const auto& bond : results->bonds)
    geomcheck::z_score(bond.word(l.value), bond.word(l.first_stat + 2), bond.word(l.first_stat + 3));
  return 0;
}
