// The listing of a TRANSFORM run, as the tests read it.
#pragma once

#include <string>
#include <string_view>

#include "orvex/symmetry/transform.hpp"
#include "xtalmath/text.hpp"

namespace orvex::transform_test {

// The listing as the job output window shows it, a line each.
inline std::string listed(const TransformResult& r) {
  std::string text;
  for (const std::string& l : r.listing) text += l + "\n";
  return text;
}

// Whether the listing says `text`, its lines trimmed and joined by blanks: a message wrapped over two lines
// reads as one.
inline bool says(const TransformResult& r, std::string_view text) {
  std::string flowing;
  for (const std::string& l : r.listing) flowing += " " + std::string(xtalmath::trim(l));
  return flowing.find(xtalmath::trim(text)) != std::string::npos;
}

}  // namespace orvex::transform_test
