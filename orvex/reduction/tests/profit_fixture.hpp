// What the tests of the profile reduction share: the reflection records a run wrote, a run on a data file
// written into a scratch folder, the R factor against the generator's answer and a CIF item's value.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "orvex/reduction/profit.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::profit {

using Key = std::array<int, 3>;

inline std::map<Key, HklRecord> records_of(const std::string& hkl) {
  std::map<Key, HklRecord> out;
  std::istringstream in(hkl);
  HklReadOptions options;
  for (std::string line; std::getline(in, line);) {
    HklRecord r;
    EXPECT_TRUE(read_hkl_record(line, r, options)) << line;
    if (r.is_end()) break;
    out[{r.h, r.k, r.l}] = r;
  }
  return out;
}

inline void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// R = sum |I - I_true| / sum I_true over the reflections with I > 10 sigma(I).
inline double r_factor(const std::map<Key, HklRecord>& out, const auto& truth, long& n) {
  double num = 0, den = 0;
  n = 0;
  for (const auto& [key, expected] : truth) {
    const auto found = out.find(key);
    if (found == out.end()) continue;
    if (found->second.intensity <= 10 * found->second.sigma) continue;
    num += std::abs(found->second.intensity - expected);
    den += expected;
    ++n;
  }
  return den > 0 ? num / den : 1;
}

inline ProfitResult run_on(const orvex_test::TempFolder& folder, const std::string& name, const std::string& text,
                           ProfitOptions options, ProfitListing& listing) {
  write(folder.path() / name, text);
  ProfitRun run;
  const DataFileChoice choice = choose_data_file(folder.path() / std::filesystem::path(name).stem());
  run.data_file = choice.path;
  options.geometry = choice.geometry;
  run.output_file = folder.path() / "out.hkl";
  run.listing_file = folder.path() / "profit.lst";
  run.folder = folder.path();
  run.cif_file = folder.path() / "dreduc.cif";
  run.structure_name = "sucrose";
  run.options = options;
  return run_profit(run, listing);
}

inline std::string cif_item(const std::string& cif, const std::string& name) {
  const std::size_t at = cif.find("\n" + name);
  if (at == std::string::npos) return {};
  const std::size_t end = cif.find('\n', at + 1);
  std::string value = cif.substr(at + 1 + name.size(), end - at - 1 - name.size());
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

}  // namespace orvex::profit
