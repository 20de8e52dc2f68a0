// XCAD4's reader of a CAD4 data file and the reduction of what it read, with the options of the control
// panel taken from the input's first byte. After a line "%hkl" follows the project's reflection file that the
// reduction adds its records to (the panel's "add to the file"), read as every reflection file is: one of
// another layout is refused by HklLayoutError, as the job takes it. Whatever the file holds, nothing the reduction
// writes may carry a number without a value (NaN or infinity): the reader refuses what would lead to one; and no record
// of its a field of asterisks: a reflection whose numbers do not fit is left out. The earlier reflection file's lines
// around its records are kept as they stand, whatever they hold: they are the user's, not the reduction's.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/reduction/cad4_file.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "orvex/reflections/hkl_records.hpp"

namespace {

void no_lost_number(const std::string& text, const char* what) {
  for (const char* word : {"NaN", "Inf"})
    if (text.find(word) != std::string::npos) {
      std::fprintf(stderr, "%s holds %s:\n%s\n", what, word, text.c_str());
      std::abort();
    }
}

// A field too narrow for its number is written as asterisks, which no reader takes.
void no_asterisks(const std::string& text, const char* what) {
  if (text.find('*') != std::string::npos) {
    std::fprintf(stderr, "%s holds a field of asterisks:\n%s\n", what, text.c_str());
    std::abort();
  }
}

void finite(double v, const char* what) {
  if (!std::isfinite(v)) {
    std::fprintf(stderr, "%s is %g\n", what, v);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::xcad4;
  const auto [choice, input] = orvex_fuzz::first_byte_and_text(data, size);
  const auto [text, earlier_hkl] = orvex_fuzz::split_at_line(input, "%hkl");
  std::istringstream in{std::string(text)};
  Cad4Data read;
  try {
    read = read_cad4_data(in, "fuzz.dat");
  } catch (const Cad4ReadError&) {
    return 0;
  }
  Options o;
  o.output_form = choice & 1 ? 'd' : 'n';
  o.standards = "srnd"[(choice >> 1) & 3];
  o.renninger = choice & 8 ? 'y' : 'n';
  o.negative = choice & 16 ? 'y' : 'n';
  o.bad_background = choice & 32 ? 'y' : 'n';
  o.cutoff = choice & 64 ? 10.0 : 0.0;
  o.use_file_attenuator = choice & 128 ? 1 : 0;
  o.rudod_file = 1;
  o.overwrite = earlier_hkl.empty() ? 'y' : 'n';
  Context c;
  c.structure_name = "fuzz";
  c.date = "2026-01-01";
  c.interactive = choice & 1;
  c.screen = [](std::string_view) {};
  c.ask_background = [choice = choice](const BackgroundQuestion& q, char& answer) {
    answer = "reang"[(choice + static_cast<unsigned>(q.showings)) % 5];
    return q.showings < 3 ? 1 : 2;
  };
  c.extraction = static_cast<Extraction>((choice >> 2) % 3);
  // The reduction reads the file it adds to, and the records it wrote back for the absences; a reflection
  // file of another layout is refused there by HklLayoutError, which the job shows in a box, as the target
  // takes it.
  Previous previous;
  previous.hkl = std::string(earlier_hkl);
  Result r;
  try {
    r = reduce(read, o, c, previous);
  } catch (const orvex::HklLayoutError&) {
    return 0;
  }
  no_lost_number(r.unc, "the .unc file");
  no_lost_number(r.st, "the standards file");
  no_lost_number(r.cif, "dreduc.cif");
  no_lost_number(r.omx, "the .omx file");
  no_lost_number(r.camelin, "camelin.hkl");
  // The reflection file is the earlier one's lines up to its end record, the new records with their end record,
  // and what followed the earlier end record: only the middle is the reduction's.
  const std::string& hkl = r.hkl;
  std::string written = hkl;
  if (o.overwrite == 'n') {
    const AppendedFile earlier = split_for_appending(previous.hkl, c.output_name);
    if (!hkl.starts_with(earlier.head) || !hkl.ends_with(earlier.tail) ||
        hkl.size() < earlier.head.size() + earlier.tail.size()) {
      std::fprintf(stderr, "the earlier reflection file is not kept around the new records:\n%s\n", hkl.c_str());
      std::abort();
    }
    written = hkl.substr(earlier.head.size(), hkl.size() - earlier.head.size() - earlier.tail.size());
  }
  no_lost_number(written, "the records the reduction wrote");
  no_asterisks(written, "the records the reduction wrote");
  no_asterisks(r.unc, "the .unc file");
  no_asterisks(r.st, "the standards file");
  no_asterisks(r.camelin, "camelin.hkl");
  finite(r.wavelength, "the wavelength");
  for (double v : r.cell.parameters()) finite(v, "a cell parameter");
  finite(r.scale, "the decay scale");
  return 0;
}
