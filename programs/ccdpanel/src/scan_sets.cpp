/*
 * Groups the .x files of a folder into scan sets by turning each file name into a pattern, so that
 * frames differing only in their running number fall together.
 */
#include "ccdpanel/scan_sets.hpp"

#include <algorithm>
#include <cctype>

#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;

// Only the first seven characters count, and their second run of digits becomes "#": "s01f001.x"
// gives "s01f###". A name without two runs of digits there, such as "frame01.x", gives nothing.
std::optional<std::string> scan_set_name(std::string_view file_name) {
  std::string name(file_name.substr(0, 7));
  name.resize(7, ' ');
  const auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
  std::size_t i = 0;
  while (i < name.size() && !digit(i)) ++i;
  if (i == name.size()) return std::nullopt;
  while (i < name.size() && digit(i)) ++i;
  while (i < name.size() && !digit(i)) ++i;
  if (i == name.size()) return std::nullopt;
  name = xtalmath::lower(name);
  for (; i < name.size() && digit(i); ++i) name[i] = '#';
  return name;
}

std::optional<std::vector<ScanSet>> scan_sets_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".x") names.push_back(it->path().filename().string());
  if (names.empty()) return std::nullopt;
  // Directory order is unspecified; sorting fixes the order of the sets and which ones are kept
  // when max_scan_sets is reached.
  std::sort(names.begin(), names.end());
  std::vector<ScanSet> sets;
  for (const std::string& file : names) {
    const auto set = scan_set_name(file);
    if (!set || sets.size() >= max_scan_sets) continue;
    if (std::none_of(sets.begin(), sets.end(), [&](const ScanSet& s) { return s.name == *set; }))
      sets.push_back({*set, true});
  }
  return sets;
}

}  // namespace ccdpanel
