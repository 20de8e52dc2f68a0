/*
 * Works out which files of a folder are covered by no keep pattern. The pattern text is first
 * turned into a list of lower-case patterns, and that list is then held against the folder's
 * regular files. Nothing is deleted here: the result is a list of bare file names.
 */
#include "orvex/refine/folder_tidy.hpp"

#include "xtalmath/text.hpp"

#include <algorithm>
#include <filesystem>

namespace orvex {

namespace {

// One cap for both the pattern list and the folder listing, which bounds the matching work.
constexpr std::size_t most = 200;

// "*" matches any run of characters, everything else itself; both sides in lower case.
bool matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    // The star tries the empty run first, then longer ones: "*.cif" on "a.cif" succeeds at skip 1.
    // Skip may equal the name's length, so a star at the end also matches nothing.
    for (std::size_t skip = 0; skip <= name.size(); ++skip)
      if (matches(pattern.substr(1), name.substr(skip))) return true;
    return false;
  }
  return !name.empty() && pattern.front() == name.front() && matches(pattern.substr(1), name.substr(1));
}

}  // namespace

std::vector<std::string> tidy_keep_patterns(std::string_view text, std::string_view structure_name) {
  std::vector<std::string> patterns;
  const std::string name = xtalmath::lower(xtalmath::trim(structure_name));
  std::size_t start = 0;
  while (start < text.size() && patterns.size() < most) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Only the first 80 characters of a line are read, but start still moves past the whole line.
    const std::string_view line = xtalmath::trim(text.substr(start, std::min<std::size_t>(end - start, 80)));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    std::size_t at = 0;
    int fields = 0;
    while (at < line.size() && fields < 20 && patterns.size() < most) {
      const std::size_t from = line.find_first_not_of(" ,\t\r", at);
      if (from == std::string_view::npos) break;
      const std::size_t to = std::min(line.find_first_of(" ,\t\r", from), line.size());
      std::string pattern = xtalmath::lower(line.substr(from, to - from));
      // For the structure "Abc", "name.*" becomes "abc.*"; substr(4) keeps the dot.
      if (pattern.rfind("name.", 0) == 0) pattern = name + pattern.substr(4);
      patterns.push_back(std::move(pattern));
      ++fields;
      at = to;
    }
  }
  return patterns;
}

std::vector<std::string> tidy_candidates(std::string_view folder, const std::vector<std::string>& patterns) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty range, so nothing is offered.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder), ec))
    if (entry.is_regular_file(ec)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before the cut to make the 200 that
  // remain predictable.
  std::sort(names.begin(), names.end());
  if (names.size() > most) names.resize(most);
  std::vector<std::string> offered;
  for (const std::string& name : names) {
    if (name.empty() || name.front() == '.') continue;
    const std::string lower = xtalmath::lower(name);
    const bool kept =
        std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return matches(p, lower); });
    // The lower-case copy serves the comparison only; the name goes out as the folder spells it.
    if (!kept) offered.push_back(name);
  }
  return offered;
}

}  // namespace orvex
