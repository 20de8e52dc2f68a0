// The printing of a text file of the structure folder: the file's bytes cut into the printed lines of both
// formats (CR dropped, lines of at most 131 positions after the margin's blanks, trailing blanks dropped, a
// Ctrl-Z ending its 4096-byte block), each line checked against what the printer is promised.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/shell/text_printing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = orvex_fuzz::text_of(data, size);
  for (const orvex::PrintFormat format : {orvex::PrintFormat::standard, orvex::PrintFormat::line_printer}) {
    const auto margin = static_cast<std::size_t>(orvex::print_margin(format));
    double last = 0;
    const auto lines = orvex::printer_lines(bytes, static_cast<int>(margin), [&last](double fraction) {
      if (fraction < last || fraction > 1.0) std::abort();
      last = fraction;
    });
    for (const std::string& line : lines) {
      const bool blank_margin = line.size() >= margin && line.find_first_not_of(' ') >= margin;
      // Only a blank that replaced the 131st character stays at the end.
      const bool trimmed = line.size() == margin || line.back() != ' ' || line.size() == 131;
      if (line.size() > 131 || !blank_margin || !trimmed || line.find_first_of("\r\n\x1a") != std::string::npos)
        std::abort();
    }
  }
  return 0;
}
