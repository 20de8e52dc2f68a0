// The CSD FDAT reader: the list of entries, their comment and journal lines, and the conversion of the
// first few entries into SHELX files. Everything after a line "JOURNAL" is the journal file.
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orvex/model/fdat_import.hpp"
#include "orvex_setup.hpp"

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto parts = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "JOURNAL");
  const std::vector<std::string> fdat = lines_of(parts.first), journal = lines_of(parts.second);
  std::vector<std::string> refcodes;
  orvex::REFCOD(fdat, refcodes);
  for (std::size_t i = 0; i < refcodes.size() && i < 3; ++i) {
    orvex::fdat_comment_lines(fdat, refcodes[i]);
    std::array<std::string, 6> lines;
    int count = 0;
    orvex::fdat_journal_lines(journal, refcodes[i], lines, count);
    orvex::XTRCT(refcodes[i], fdat);
  }
  return 0;
}
