// The one reader of SHELX reflection records (HKLF 4, with batch numbers and direction cosines), that the
// reflection list, the space-group assignment, sort and merge, the statistics, the corrections and the
// solver read through: the whole input line by line with the fields the first byte chooses, each record
// checked for values without a value, and each line decoded by the fast path for well-formed lines as
// by the field-by-field decoder, bit for bit; and the look for an end record that comes before any reflection.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "fortio/error.hpp"
#include "fuzz_support.hpp"
#include "orvex/reflections/hkl_records.hpp"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_fast_path(std::string_view line, const orvex::HklReadOptions& options) {
  orvex::HklRecord fast, by_fields;
  const bool read = orvex::read_hkl_record(line, fast, options);
  if (read != orvex::hkl_detail::read_hkl_record_by_fields(line, by_fields, options)) {
    std::fprintf(stderr, "\"%.*s\": the fast path and the field decoder disagree on reading\n",
                 static_cast<int>(line.size()), line.data());
    std::abort();
  }
  if (!read) return;
  bool same = fast.h == by_fields.h && fast.k == by_fields.k && fast.l == by_fields.l &&
              fast.batch == by_fields.batch && same_bits(fast.intensity, by_fields.intensity) &&
              same_bits(fast.sigma, by_fields.sigma);
  for (std::size_t i = 0; i < fast.cosines.size(); ++i) same = same && same_bits(fast.cosines[i], by_fields.cosines[i]);
  if (!same) {
    std::fprintf(stderr, "\"%.*s\": the fast path and the field decoder read other values\n",
                 static_cast<int>(line.size()), line.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  orvex::HklReadOptions options;
  options.fields = static_cast<orvex::HklFields>(choice % 4);
  options.single_precision = choice & 4;
  options.layout = choice & 8 ? orvex::ReflectionLayout::unimerge : orvex::ReflectionLayout::shelx;
  orvex_fuzz::for_each_line(text, [&](std::string_view line) { check_fast_path(line, options); });
  std::istringstream in{std::string(text)};
  try {
    orvex::HklRecordReader reader(in, "fuzz.hkl", text.size(), options);
    const bool sigma_taken = options.fields != orvex::HklFields::intensity;
    orvex::HklRecord r;
    orvex::HklLine kind;
    while ((kind = reader.next(r)) == orvex::HklLine::record) {
      if (!(std::isfinite(r.intensity) && (!sigma_taken || std::isfinite(r.sigma)))) {
        std::fprintf(stderr, "line %ld: a record without a value read\n", reader.line_number());
        std::abort();
      }
    }
    reader.notes();
    reader.ended_without_end_record();
    if (kind == orvex::HklLine::end_record) {
      std::ostringstream rest;
      reader.copy_rest(rest);
    }
  } catch (const fortio::Error&) {}
  // The look for an end record before any reflection, which counts the lines after it.
  const auto end = orvex::find_leading_end_record(orvex_fuzz::write_input("leading.hkl", text), options);
  if (end && (end->line < 1 || end->lines_after < 0)) {
    std::fprintf(stderr, "an end record at line %ld with %ld lines after it\n", end->line, end->lines_after);
    std::abort();
  }
  return 0;
}
