/*
 * Turns a text list of reflections into two outputs, a SHELX reflection file and a unimerge file,
 * scaling intensity and sigma by two per-record factors. Each line is split and checked,
 * corrected, offered to the SHELX writer and, once accepted there, repeated in the unimerge file.
 * Counts and flags gather in one result, from which the message about zero divisors is later
 * built. Both outputs are committed only after the whole input has been read.
 */
#include "orvex/reflections/f2plus.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>

#include "free_fields.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"

namespace orvex {

namespace {

// h, k, l as integers and five reals, blanks or commas between them.
bool read_values(const std::string& line, std::array<long, 3>& hkl, std::array<float, 5>& values) {
  const std::vector<std::string> fields = detail::split_free_fields(line);
  // Fields past the eighth are ignored, not refused.
  if (fields.size() < 8) return false;
  for (std::size_t n = 0; n < 3; ++n) {
    char* end = nullptr;
    hkl[n] = std::strtol(fields[n].c_str(), &end, 10);
    // The whole field must be an integer: "2.0" stops at the point and fails.
    if (end == fields[n].c_str() || *end != '\0') return false;
    // An index is an int: one beyond (strtol gives the largest long for one beyond a long) does not read.
    if (hkl[n] < std::numeric_limits<int>::min() || hkl[n] > std::numeric_limits<int>::max()) return false;
  }
  for (std::size_t n = 0; n < 5; ++n) {
    double v = 0;
    if (!detail::decode_free_real(fields[3 + n], v)) return false;
    values[n] = static_cast<float>(v);
  }
  return true;
}

}  // namespace

std::string f2plus_unimerge_line(int h, int k, int l, float intensity, float sigma, int batch) {
  // Three ints need at most 33 characters, so 64 is enough even for indices wider than their
  // columns.
  char text[64];
  std::snprintf(text, sizeof text, "%5d%5d%5d", h, k, l);
  std::string line = text;
  detail::append_real_field(line, intensity, 10, 1);
  detail::append_real_field(line, sigma, 10, 1);
  std::snprintf(text, sizeof text, "%5d", batch);
  return line + text;
}

F2plusConversion convert_f2plus(const std::filesystem::path& input, const std::filesystem::path& shelx,
                                const std::filesystem::path& unimerge, const std::function<void(double)>& progress) {
  F2plusConversion result;
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    result.error = "Cannot open " + input.string();
    return result;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(input, ec);
  try {
    syskit::AtomicWriter hkl(shelx);
    syskit::AtomicWriter uni(unimerge);
    RecordTally tally;
    long number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const std::size_t first = line.find_first_not_of(" \t\r");
      // Input is opened in binary, so a lone carriage return must count as blank. Only a # in the
      // first column marks a comment.
      if (first == std::string::npos || line[0] == '#') continue;
      std::array<long, 3> hkl_index{};
      std::array<float, 5> v{};
      if (!read_values(line, hkl_index, v)) {
        ++result.misread;
        continue;
      }
      const float a = v[3], d = v[4];
      if (a != 1.0f) result.absorption = true;
      if (d != 1.0f) result.decomposition = true;
      if (a == 0.0f) {
        // The old count is tested, so only the first such line number is kept.
        if (result.zero_absorption++ == 0) result.first_zero_line = number;
        continue;
      }
      // With v[0] = 100, v[1] = 5, a = 0.8 and d = 1.2 this gives 150 and 7.5. v[2] must be
      // readable but is not used.
      const float intensity = v[0] * d / a, sigma = v[1] * d / a;
      const int h = static_cast<int>(hkl_index[0]), k = static_cast<int>(hkl_index[1]),
                l = static_cast<int>(hkl_index[2]);
      // A record the SHELX file did not take is kept out of the unimerge file too, so both hold
      // the same reflections.
      if (tally.add(WRSHREF(hkl, h, k, l, intensity, sigma, 1)) != RecordStatus::written) continue;
      uni << f2plus_unimerge_line(h, k, l, intensity, sigma, 1) << '\n';
      ++result.written;
      if (progress && size > 0 && result.written % 100 == 0)
        progress(static_cast<double>(in.tellg()) / static_cast<double>(size));
    }
    // The loop ends alike at end of file and on a read error; throwing here keeps a partial list
    // from being committed.
    if (in.bad()) throw std::runtime_error("Cannot read " + input.string());
    result.not_written = tally.not_written();
    hkl.commit();
    uni.commit();
  } catch (const std::exception& e) {
    // A fresh result drops the counts gathered so far, leaving only the error.
    return F2plusConversion{.error = e.what()};
  }
  if (progress) progress(1.0);
  return result;
}

std::string f2plus_zero_divisor_message(const F2plusConversion& result, const std::string& input_name) {
  if (result.zero_absorption == 0) return "";
  return std::to_string(result.zero_absorption) + " record(s) of " + input_name +
         " have an absorption factor of 0 and cannot be corrected; they are left out (first at line " +
         std::to_string(result.first_zero_line) + ").";
}

}  // namespace orvex
