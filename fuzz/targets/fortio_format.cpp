// fortio's formats: the first line of the input is a Fortran format, the rest records read with it into
// integers, reals and texts; what was read is written back with the same format. A malformed format or
// a record that does not fit gives fortio's own error, which is its answer to bad input.
#include <cstdint>
#include <string>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvex_fuzz::text_of(data, size);
  const std::size_t eol = text.find('\n');
  const std::string_view format_text = text.substr(0, eol);
  const std::string_view records = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
  try {
    const fortio::Format format(format_text,
                                size > 0 && data[size - 1] % 2 ? fortio::Blanks::zero : fortio::Blanks::null);
    fortio::TextLines lines(records, "fuzz");
    int i = 0;
    long n = 0;
    double d = 0;
    float f = 0;
    std::string s;
    for (int record = 0; record < 50; ++record) {
      try {
        if (record % 3 == 0   ? !fortio::read(lines, format, i, d, s)
            : record % 3 == 1 ? !fortio::read(lines, format, d, f, n, s)
                              : !fortio::read(lines, format, s, i))
          break;
      } catch (const fortio::ReadError&) {
      } catch (const fortio::FormatError&) {}
      try {
        std::string out;
        fortio::write(out, format, {fortio::Value(i), fortio::Value(d), fortio::Value(s)});
      } catch (const fortio::FormatError&) {}
    }
  } catch (const fortio::FormatError&) {}
  return 0;
}
