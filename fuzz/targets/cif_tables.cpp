// CIF TABLES on a CIF: the block read for the tables, the tables written after the installed plain
// text format file or after a format file of the user's (following a line "%format"), and the
// structure-factor pages of the .fcf a CIF may carry.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "ciftbx/contents.hpp"
#include "fuzz_support.hpp"
#include "orvex/cif/tables_reader.hpp"
#include "orvex/cif/tables_sft.hpp"
#include "orvex/cif/tables_writer.hpp"
#include "orvex_setup.hpp"

namespace {

const std::vector<std::string>& plain_format() {
  static const std::vector<std::string> lines = [] {
    std::ifstream in(ORVEX_FUZZ_DATA_DIR "/voveri.def", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return orvex::cif_tables::format_lines(text);
  }();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  using namespace orvex::cif_tables;
  const auto [cif_text, format_text] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%format");
  const ciftbx::Contents contents = ciftbx::read_contents_text(cif_text, "fuzz.cif");
  if (!contents.ok()) return 0;
  TablesCif cif;
  if (choose_tables_block(contents, "fuzz", cif) == ReadAnswer::loaded) {
    TableOptions options = default_table_options();
    options.fill(1);
    options[format_rtf_angstrom] = options[format_rtf_pm] = 0;
    int next_table = 1;
    std::string out;
    write_tables(cif, format_text.empty() ? plain_format() : format_lines(format_text), options, next_table, out);
  }
  if (const auto fcf = read_fcf(contents)) {
    int next_table = 1;
    structure_factor_pages(*fcf, 60, next_table, "fuzz");
  }
  return 0;
}
