// DISP.OUT and the insertion of its DISP cards into the instruction file.
#include "orvex/model/disp_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "fortio/format.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "text_files.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// The smallest DISP.OUT that can hold a card; anything shorter is debris of an empty session.
constexpr std::int64_t smallest_disp_file = 11;

// Drops trailing blanks, but keeps an empty line as a single blank.
std::string trimmed_line(const std::string& line) {
  const std::string_view t = xtalmath::trim_right(line);
  return t.empty() ? std::string(" ") : std::string(t);
}

}  // namespace

std::string disp_card(std::string_view symbol, double fp, double fpp, double mu) {
  // Places the symbol in columns 9 and 10, the two dispersion terms in 11 to 30 and mu in 31 to
  // 42.
  static const fortio::Format format("('DISP',4X,A2,2F10.5,F12.2)");
  const std::string s = xtalmath::padded(symbol, 2);
  return fortio::formatted(format, s, fp, fpp, mu);
}

bool append_disp_card(const fs::path& file, std::string_view symbol, double fp, double fpp, double mu) {
  // Append mode creates the file when it is missing and otherwise adds the card after the existing
  // ones.
  std::ofstream out(file, std::ios::app | std::ios::binary);
  if (!out) return false;
  out << disp_card(symbol, fp, fpp, mu) << '\n';
  // Closing here flushes the buffer, so a late write error shows in the state returned below; the
  // destructor would hide it.
  out.close();
  return static_cast<bool>(out);
}

// Copies the INS lines to a new file with the cards placed just before the first UNIT card, where
// SHELX expects DISP. Both early returns come before the writer is created, so they leave the INS
// file alone.
DispMergeResult merge_disp_cards(const fs::path& ins, const fs::path& disp) {
  const auto ins_file = existing_file(ins);
  const auto disp_file = existing_file(disp);
  std::vector<std::string> lines, cards;
  std::vector<bool> cr;
  if (!ins_file || !disp_file || !read_file_lines(*ins_file, lines, &cr) || !read_file_lines(*disp_file, cards))
    return DispMergeResult::unreadable;

  // Instruction names are read in any case; without a UNIT card the file is left as it is.
  const auto is_unit = [](const std::string& line) {
    const std::string_view t = xtalmath::trim(line);
    // Accepts UNIT alone or followed by a blank, so a longer word such as UNITS does not match.
    // The length test comes first and protects t[4].
    return xtalmath::starts_with_nocase(t, "UNIT") && (t.size() == 4 || t[4] == ' ');
  };
  const auto unit = std::find_if(lines.begin(), lines.end(), is_unit);
  if (unit == lines.end()) return DispMergeResult::no_unit_card;
  const auto unit_line = static_cast<std::size_t>(unit - lines.begin());

  syskit::AtomicWriter out(*ins_file);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line keeps its own ending, and the inserted cards take that of the UNIT line.
    const char* end = cr[i] ? "\r\n" : "\n";
    if (i == unit_line)
      for (const std::string& card : cards) out << trimmed_line(card) << end;
    out << trimmed_line(lines[i]) << end;
  }
  // The new text replaces the INS file at this point; an exception before it leaves the old file
  // in place.
  out.commit();
  return DispMergeResult::merged;
}

// Offers the merge when DISP.OUT is large enough and an INS file exists, and merges on answer 1
// alone. A smaller DISP.OUT is erased without asking.
void offer_disp_merge() {
  const std::string disp = FULLPATH("DISP.OUT");
  std::int64_t size = 0;
  OVXGETFILESIZE(disp, size);
  const std::string& ins = FILE_NAME_TABLE[file_slot::ins];
  if (size >= smallest_disp_file) {
    if (existing_file(ins)) {
      int answer = 0;
      OVXQUESTIONMESSAGE("Insert the DISP entries into the INS file ?", answer);
      if (answer == 1) {
        try {
          const DispMergeResult result = merge_disp_cards(ins, disp);
          if (result == DispMergeResult::no_unit_card)
            OVXERRORMESSAGE("The INS file has no UNIT card: the DISP entries were not inserted.");
          else if (result == DispMergeResult::unreadable)
            OVXERRORMESSAGE("The INS file or DISP.OUT could not be read: the DISP entries were not inserted.");
        } catch (const std::exception& ex) {
          OVXERRORMESSAGE("The DISP entries could not be inserted; the INS file is unchanged.%nl" +
                          std::string(ex.what()));
        }
      }
    }
  } else if (existing_file(disp)) {
    ERASE_FILE(disp);
  }
  OVXCLOSEIO_STREAMS();
}

}  // namespace orvex
