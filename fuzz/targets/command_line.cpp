// Command-line splitting: the words of a command line and the program with its arguments. An unclosed
// quote and a blank line are refused with std::invalid_argument, as the functions say.
#include <cstdint>
#include <stdexcept>

#include "fuzz_support.hpp"
#include "syskit/command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvex_fuzz::text_of(data, size);
  try {
    syskit::split_command_line(text);
  } catch (const std::invalid_argument&) {}
  try {
    syskit::parse_command_line(text);
  } catch (const std::invalid_argument&) {}
  return 0;
}
