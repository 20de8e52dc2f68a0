#include "orvex/maps/result_peaks.hpp"

#include <cctype>
#include <vector>

#include "orvex/core/card_fields.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex::maps {

bool is_q_peak_line(std::string_view line) {
  if (line.empty() || (line[0] != 'Q' && line[0] != 'q')) return false;
  std::size_t i = 1;
  const std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == digits) return false;
  return i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r';
}

namespace {

// A REM line that tells where the file's Q peaks come from: SHELXL's of its difference map, or an
// earlier map's.
bool is_peaks_remark(std::string_view line) {
  if (line.size() < 4) return false;
  std::string head(line.substr(0, 4));
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (head != "REM ") return false;
  const std::string_view rest = xtalmath::trim_left(line.substr(3));
  return rest.starts_with("Highest difference peak") || rest.starts_with("Q peaks of the ");
}

}  // namespace

std::string with_map_peaks(std::string_view text, std::span<const Peak> peaks, std::string_view remark) {
  const std::string records = peak_atom_lines(peaks);
  const std::string remark_line = remark.empty() ? std::string() : std::string(remark) + "\n";
  bool remark_placed = remark.empty();
  std::string out;
  bool placed = false;
  // The lines with their ends, kept byte for byte, and without them, to be read as cards.
  std::vector<std::string_view> whole, lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    whole.push_back(text.substr(start, next - start));
    lines.push_back(text.substr(start, (end == std::string_view::npos ? text.size() : end) - start));
    start = next;
  }
  // Card by card, each over its continuation lines as every reader of the suite takes them: a peak goes with
  // its continuation lines, and a line that goes on another card is no peak, whatever it holds.
  for (std::size_t first = 0, last = 0; first < lines.size(); first = last + 1) {
    last = last_card_line(lines, first);
    const std::string_view line = lines[first];
    const bool peak = is_q_peak_line(line);
    if (!peak && !remark.empty() && is_peaks_remark(line)) {
      // The earlier map's words give way to the new map's, where they stood.
      if (!remark_placed) out += remark_line;
      remark_placed = true;
    } else if (peak) {
      if (!remark_placed) out += remark_line;
      remark_placed = true;
      if (!placed) out += records;
      placed = true;
    } else {
      for (std::size_t k = first; k <= last; ++k) out.append(whole[k]);
    }
  }
  if (!placed) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!remark_placed) out += remark_line;
    out += records;
  }
  return out;
}

std::filesystem::path write_peaks_into_result_file(const std::filesystem::path& res, std::span<const Peak> peaks,
                                                   std::string_view remark) {
  const std::string text = syskit::read_text_file(res);
  const std::filesystem::path backup =
      syskit::copy_to_numbered_file(res, res.parent_path(), res.stem().string(), res.extension().string());
  syskit::write_file_atomic(res, with_map_peaks(text, peaks, remark));
  return backup;
}

}  // namespace orvex::maps
