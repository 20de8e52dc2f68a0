// Records of reflection lists shared with other programs: free-format fields parted by blanks, tabs or
// commas, each a number in any of the usual spellings (1.5, 1.5E3, 1.5D3); and fixed fields written so
// that a free-format reader still parts them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::detail {

std::vector<std::string> split_free_fields(std::string_view text);

// The whole field as a finite real; false when it is anything else.
bool decode_free_real(std::string field, double& value);

// A real as Fw.d appended to a record. A value too wide for its field widens it (never asterisks), and
// when it fills its field a blank goes first, so that it cannot run into the field before it.
void append_real_field(std::string& out, double value, int width, int decimals);

}  // namespace orvex::detail
