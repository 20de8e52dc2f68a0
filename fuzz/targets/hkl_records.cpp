// The one reader of SHELX reflection records (HKLF 4, with batch numbers and direction cosines), that the
// reflection list, the space-group assignment, sort and merge, the statistics, the corrections and the
// solver read through: the whole input line by line with the fields the first byte chooses, each record
// checked for values without a value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fortio/error.hpp"
#include "fuzz_support.hpp"
#include "orvex/reflections/hkl_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  orvex::HklReadOptions options;
  options.fields = static_cast<orvex::HklFields>(choice % 4);
  options.single_precision = choice & 4;
  std::istringstream in{std::string(text)};
  try {
    orvex::HklRecordReader reader(in, "fuzz.hkl", text.size(), options);
    for (orvex::HklRecord r;;) {
      const orvex::HklLine kind = reader.next(r);
      if (kind == orvex::HklLine::end_of_file) break;
      if (kind == orvex::HklLine::unreadable) {
        reader.find_unreadable_error();
        continue;
      }
      const bool sigma_taken = options.fields != orvex::HklFields::intensity;
      if (kind == orvex::HklLine::record && !(std::isfinite(r.intensity) && (!sigma_taken || std::isfinite(r.sigma)))) {
        std::fprintf(stderr, "line %ld: a record without a value read\n", reader.line_number());
        std::abort();
      }
    }
    reader.ended_without_end_record();
  } catch (const fortio::Error&) {}
  return 0;
}
