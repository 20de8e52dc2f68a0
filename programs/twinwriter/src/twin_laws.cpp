/*
 * Supplies the numbers and texts a twin run starts from: the cell with its metric tensors, and a
 * list of candidate twin matrices. Cell data goes from the start file through a validity check
 * into single-precision G and G*, which two formatters turn into fixed-width text. The candidate
 * list opens with the inversion and grows from up to three listings, each scanned forward once by
 * a reader that looks for marker lines and then takes matrix rows from fixed columns. Input that
 * is missing or ends early raises no error here: the start data comes back as nullopt, and the
 * listing readers return what they have gathered so far.
 */
#include "twinwriter/twin_laws.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "fortio/read.hpp"

namespace twinwriter {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool is_blank(std::string_view s) { return trimmed(s).empty(); }

// Columns first..last (1-based) of a line, blank-padded when the line is shorter.
std::string columns(std::string_view line, std::size_t first, std::size_t last) {
  // Both ends count: columns 18 to 25 give eight characters, column 18 landing at out[0].
  std::string out(last - first + 1, ' ');
  for (std::size_t c = first; c <= last && c <= line.size(); ++c) out[c - first] = line[c - 1];
  return out;
}

bool next_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// One matrix row from fixed columns; false when a number does not read.
bool read_row(const std::string& line, const fortio::Format& format, TwinLaw& law, int row) {
  // Read into locals first, so that a row that fails leaves its matrix elements at zero instead of
  // half filled.
  float x = 0, y = 0, z = 0;
  try {
    fortio::read(line, format, x, y, z);
  } catch (const fortio::Error&) {
    return false;
  }
  el(law.matrix, row, 1) = x;
  el(law.matrix, row, 2) = y;
  el(law.matrix, row, 3) = z;
  return true;
}

}  // namespace

std::optional<StartData> read_start_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  fortio::LineReader lines(in, path.filename().string());
  std::array<double, 6> p{};
  int lattice = 0;
  try {
    if (!fortio::read_list(lines, p[0], p[1], p[2], p[3], p[4], p[5])) return std::nullopt;
    if (!fortio::read_list(lines, lattice)) return std::nullopt;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  StartData data{xtalmath::UnitCell(p), lattice};
  if (!data.cell.is_valid()) return std::nullopt;
  return data;
}

Metric metric_of(const xtalmath::UnitCell& cell) {
  Metric m;
  for (std::size_t i = 0; i < 9; ++i) {
    // Copied element by element, which relies on both matrix types storing their elements in the
    // same order.
    m.g[i] = static_cast<float>(cell.metric()[i]);
    m.g_star[i] = static_cast<float>(cell.reciprocal_metric()[i]);
  }
  return m;
}

std::string metric_ratio_text(const Mat3f& g) {
  // The threshold keeps the tiny remainder of a 90 degree cosine from becoming the divisor. G with
  // 100, 100, 400 on the diagonal and zeros elsewhere gives 1.00, 1.00, 4.00 and three zeros.
  float smallest = 1.0e10f;
  for (float v : g)
    if (std::fabs(v) > 0.0001f) smallest = std::min(smallest, std::fabs(v));
  const float ratios[6] = {el(g, 1, 1), el(g, 2, 2), el(g, 3, 3), el(g, 1, 2), el(g, 1, 3), el(g, 2, 3)};
  std::string text;
  for (float r : ratios) text += fortio::formatted(fortio::Format("(F10.2)"), static_cast<double>(r / smallest));
  return text;
}

std::string metric_element_text(float value) {
  // Drops one decimal at a time until the text fits: 12345.5 takes eleven characters with five
  // decimals and ten with four, so it shows as 12345.5000.
  for (int decimals = 5; decimals >= 0; --decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%10.*f", decimals, static_cast<double>(value));
    std::string text(buf);
    // A value that rounds to zero (a cosine of 90 degrees in single precision) is shown as zero, unsigned.
    if (const auto minus = text.find('-');
        minus != std::string::npos && text.find_first_of("123456789") == std::string::npos)
      text[minus] = ' ';
    if (text.size() <= 10) return text;
  }
  char buf[48];
  // Reached when even the whole number needs more than ten characters, such as 1.0e10, shown as
  // 1.000e+10.
  std::snprintf(buf, sizeof buf, "%10.3e", static_cast<double>(value));
  return buf;
}

TwinLaw inversion_twin() {
  TwinLaw law;
  el(law.matrix, 1, 1) = el(law.matrix, 2, 2) = el(law.matrix, 3, 3) = -1.0f;
  law.description = "Inversion (racemic) twin";
  law.merit = "0.0000";
  return law;
}

std::vector<TwinLaw> read_rotax_laws(std::istream& in) {
  static const fortio::Format row_format("(1X,F8.3,1X,F8.3,1X,F8.3)");
  std::vector<TwinLaw> laws;
  std::string line;
  for (;;) {
    // A listing without this heading yields no laws.
    if (!next_line(in, line)) return laws;
    if (line.find("of merit less than 2 are m") != std::string::npos) break;
  }
  for (;;) {
    // Two lines, the first ignored, until the second holds something.
    do {
      if (!next_line(in, line) || !next_line(in, line)) return laws;
    } while (is_blank(line));
    // Appended before its rows are read, so every early return below still hands back the partial
    // law. The reference holds only until the next emplace_back.
    TwinLaw& law = laws.emplace_back();
    const auto colon = line.find(':');
    // The label is the text before the colon; without a colon, or with one among the first two
    // characters, only the first character is kept.
    law.description = (colon == std::string::npos || colon < 2) ? line.substr(0, 1) : line.substr(0, colon);
    for (int row = 1; row <= 3; ++row)
      if (!next_line(in, line) || !read_row(line, row_format, law, row)) return laws;
    if (!next_line(in, line)) return laws;
    law.merit = std::string(trimmed(columns(line, 18, 25)));
    // The rest of the block is skipped up to its line of plus signs, where the search for the next
    // law resumes.
    for (;;) {
      if (!next_line(in, line)) return laws;
      if (line.find("+++++++") != std::string::npos) break;
    }
  }
}

std::vector<TwinLaw> read_platon_laws(std::istream& in) {
  static const fortio::Format row_format("(8X,F6.3,F9.3,F9.3)");
  std::vector<TwinLaw> laws;
  std::string line;
  for (;;) {
    do {
      if (!next_line(in, line)) return laws;
    } while (line.find("2-Rotation about (") == std::string::npos);
    TwinLaw& law = laws.emplace_back();
    law.description = line.substr(0, std::min<std::size_t>(54, line.size()));
    // If nothing but blanks is left, npos + 1 wraps to 0 and the whole text is erased.
    law.description.erase(law.description.find_last_not_of(' ') + 1);
    do {
      if (!next_line(in, line)) return laws;
    } while (line.compare(0, 8, " Det   (") != 0);
    // The line with the " Det   (" marker also carries the first row, so it is parsed before
    // another is fetched; the format's 8X steps over those eight characters.
    if (!read_row(line, row_format, law, 1)) return laws;
    if (!next_line(in, line) || !read_row(line, row_format, law, 2)) return laws;
    // An unreadable third row leaves that row zero and the law's figure of merit still comes from it.
    if (!next_line(in, line)) return laws;
    read_row(line, row_format, law, 3);
    std::string merit = columns(line, 48, 80);
    if (const auto deg = merit.find("Deg"); deg != std::string::npos) merit.resize(deg);
    law.merit = std::string(trimmed(merit));
  }
}

std::vector<TwinLaw> collect_twin_laws(const std::filesystem::path& folder) {
  std::vector<TwinLaw> laws{inversion_twin()};
  const auto take = [&](const char* name, std::vector<TwinLaw> (*reader)(std::istream&)) {
    std::ifstream in(folder / name);
    if (!in) return;
    for (TwinLaw& law : reader(in)) {
      // The inversion counts towards the limit, so at most 99 laws come from the listings, and
      // earlier listings take their places first.
      if (laws.size() >= max_twin_laws) return;
      laws.push_back(std::move(law));
    }
  };
  take("rotax.lst", read_rotax_laws);
  take("platon.lst", read_platon_laws);
  take("platon_trm.lis", read_platon_laws);
  return laws;
}

}  // namespace twinwriter
