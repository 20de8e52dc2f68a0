// A project's data as a user hands them over with another HKLF card: the instruction file with the card of
// their choice, and the reflection file written as amplitudes (HKLF 3) in place of intensities.
#pragma once

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

namespace orvex_test {

// The instruction file's text with its HKLF card (the first line that begins with it) replaced by `card`,
// or `card` put before END where the file has none.
inline std::string with_hklf_card(std::string ins, std::string_view card) {
  std::size_t at = ins.starts_with("HKLF") ? 0 : ins.find("\nHKLF");
  if (at != std::string::npos) {
    if (at > 0) ++at;
    std::size_t end = ins.find('\n', at);
    if (end == std::string::npos) end = ins.size();
    return ins.replace(at, end - at, card);
  }
  at = ins.find("\nEND");
  return at == std::string::npos ? ins + std::string(card) + "\n" : ins.insert(at + 1, std::string(card) + "\n");
}

// A SHELX reflection file of intensities rewritten as amplitudes: F = sign(I) sqrt(|I|) and sigma(F) =
// sigma(I) / (2 sqrt(|I|)) (sqrt(sigma(I)) where I is 0), in F8.3 fields, up to the end record.
inline std::string as_amplitudes(const std::string& hkl) {
  std::istringstream in(hkl);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 28) continue;
    const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
    const double i = std::stod(line.substr(12, 8)), s = std::stod(line.substr(20, 8));
    const double root = std::sqrt(std::abs(i));
    char record[64];
    std::snprintf(record, sizeof record, "%4d%4d%4d%8.3f%8.3f\n", h, k, l, i < 0 ? -root : root,
                  root > 0 ? s / (2 * root) : std::sqrt(s));
    out += record;
    if (h == 0 && k == 0 && l == 0) break;
  }
  return out;
}

}  // namespace orvex_test
