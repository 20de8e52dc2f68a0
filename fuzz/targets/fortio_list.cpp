// fortio's list-directed reads (READ(unit,*)): every line into integers and reals, and the same
// lines as one list running over several records.
#include <cstdint>

#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvex_fuzz::text_of(data, size);
  fortio::TextLines lines(text, "fuzz");
  std::string_view line;
  while (lines.next(line)) {
    int i = 0, j = 0;
    double d = 0;
    float f = 0;
    long long n = 0;
    try {
      fortio::read_list(line, i, d, f, n, j);
    } catch (const fortio::Error&) {}
  }
  fortio::TextLines again(text, "fuzz");
  for (int list = 0; list < 20; ++list) {
    double a = 0, b = 0, c = 0, e = 0, f = 0, g = 0, h = 0;
    int m = 0;
    try {
      if (!fortio::read_list(again, a, b, c, e, f, g, h, m)) break;
    } catch (const fortio::Error&) {}
  }
  return 0;
}
