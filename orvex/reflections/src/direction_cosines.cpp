#include "orvex/reflections/direction_cosines.hpp"

#include "orvex/core/file_units.hpp"
#include "orvex/reflections/hkl_records.hpp"

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "syskit/resolve.hpp"

#include <cmath>
#include <exception>
#include <string>

namespace orvex {

namespace {

// One cosine field; a field that is not a number holds no cosine.
double cosine_field(std::string_view record, int i) {
  static const fortio::Format f85("(F8.5)");
  const std::size_t from = 32 + 8 * static_cast<std::size_t>(i);
  if (record.size() <= from) return 0.0;
  double value = 0.0;
  try {
    fortio::read(record.substr(from, 8), f85, value);
  } catch (const fortio::Error&) {
    return 0.0;
  }
  return value;
}

}  // namespace

bool L_DCOS(std::string_view file) {
  double sum = 0.0;
  try {
    const auto path = syskit::resolve_case(std::string(file));
    if (!path) return false;
    ChannelFile unit(*path, std::ios::in | std::ios::binary);
    fortio::LineReader lines(unit.stream(), std::string(file));
    std::string_view line;
    for (;;) {
      if (!lines.next(line)) return false;
      line = line.substr(0, 80);
      // Blank as every reader of reflection files takes it: a line of blanks and tabs.
      if (!is_blank_hkl_line(line)) break;
    }
    for (int i = 0; i < 6; ++i) sum += std::abs(cosine_field(line, i));
  } catch (const std::exception&) {
    // A file that cannot be opened or read has no cosines to offer.
    return false;
  }
  return sum > 0.0;
}

}  // namespace orvex
