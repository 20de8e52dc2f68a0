// printf-style formatting of one line (or field) of the program's listing, which is laid out in the
// fixed columns of its printed formats. The compiler checks each format against its values.
#pragma once

#include <string>

namespace wkob92 {

[[gnu::format(printf, 1, 2)]] std::string listing_line(const char* fmt, ...);

}  // namespace wkob92
