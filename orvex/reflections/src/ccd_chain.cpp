/*
 * Builds the text of a start file in fixed-width columns: a line with the six cell parameters, a
 * line with wavelength, mu_mm, mean radius and size limits, and a last line with the mode.
 */
#include "orvex/reflections/ccd_chain.hpp"

#include <cstdio>

#include "free_fields.hpp"

namespace orvex {

using detail::append_real_field;

std::string ccdpanel_start_file(const CcdpanelStart& start) {
  std::string out;
  const auto& p = start.cell.parameters();
  for (int i = 0; i < 3; ++i) append_real_field(out, p[i], 9, 4);
  for (int i = 3; i < 6; ++i) append_real_field(out, p[i], 9, 3);
  out += '\n';
  std::string second;
  append_real_field(second, start.wavelength, 9, 5);
  append_real_field(second, start.mu_mm, 10, 4);
  append_real_field(second, start.mean_radius, 7, 2);
  append_real_field(second, start.min_size, 7, 2);
  append_real_field(second, start.max_size, 7, 2);
  out += second + '\n';
  char mode[32];
  // The longest int takes 11 characters, so 32 bytes suffice.
  std::snprintf(mode, sizeof mode, "%10d\n", start.mode);
  return out + mode;
}

}  // namespace orvex
