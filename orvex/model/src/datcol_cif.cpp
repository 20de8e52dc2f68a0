// datcol.cif from the CAD4 data-collection file.
#include "orvex/model/datcol_cif.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "ciftbx/numb.hpp"
#include "ciftbx/toolbox.hpp"
#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "text_files.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// Builds datcol.cif from the text of a CAD4 data-collection file. create_datcol_cif loads the
// lines once, makes a lower-case copy, and scans that copy from the top for each section, so the
// order of sections in the input does not affect the output. Fields and columns cut the values
// out, and the CIF toolbox writes them. Cell items that were not found appear as a question mark,
// while other sections without usable data are left out. Write failures collect in one flag that
// is judged at the end.
constexpr std::size_t max_cell_reflections = 25;

// The free-format fields of a text.
struct Fields {
  int n = 0;
  FieldColumns start{}, width{};
  std::string text;
  // The text is kept as a member because start and width are positions in it; real and integer
  // read from it later.
  explicit Fields(std::string t) : text(std::move(t)) { PARSE_(text, n, start, width); }
  // Counts fields from 0 and gives nullopt for a missing, empty or unreadable field, so callers
  // need no separate check on n.
  std::optional<double> real(int k) const {
    if (k >= n) return std::nullopt;
    double v = 0;
    int ierr = 0;
    FFORMT_(text, start[static_cast<std::size_t>(k)], width[static_cast<std::size_t>(k)], v, ierr, 1);
    return ierr == 0 && width[static_cast<std::size_t>(k)] > 0 ? std::optional<double>(v) : std::nullopt;
  }
  std::optional<int> integer(int k) const {
    if (k >= n) return std::nullopt;
    int v = 0;
    int ierr = 0;
    IFORMT_(text, start[static_cast<std::size_t>(k)], width[static_cast<std::size_t>(k)], v, ierr, 1);
    return ierr == 0 && width[static_cast<std::size_t>(k)] > 0 ? std::optional<int>(v) : std::nullopt;
  }
};

// Columns are counted from 1 and both ends are included: 18 to 80 takes up to 63 characters from
// index 17. A line that ends before the first column gives an empty string instead of an exception
// from substr.
std::string columns(const std::string& line, std::size_t first, std::size_t last) {
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

struct CellItem {
  bool found = false;
  double value = 0, su = 0;
};

// One cell line: the value and its standard uncertainty after the data name. A value in CIF
// notation ("10.1234(12)") counts its uncertainty in units of the last digit; otherwise the two
// numbers after the name, brackets blanked, are the value and the uncertainty as they stand.
void read_cell_line(const std::string& line, CellItem& item) {
  // The longest of the searched names has 17 characters, so for a name starting in column 1 the
  // value begins at column 18 or later.
  const std::string tail = columns(line, 18, 80);
  const Fields raw(tail);
  if (raw.n >= 1) {
    const std::string first =
        raw.text.substr(static_cast<std::size_t>(raw.start[0] - 1), static_cast<std::size_t>(raw.width[0]));
    if (first.find('(') != std::string::npos)
      if (const auto numb = ciftbx::parse_numb(first)) {
        // For 10.1234(12) the value is 10.1234 and the uncertainty 0.0012.
        item = {true, numb->value, numb->su};
        return;
      }
  }
  // Reached when the first field has no bracket or is not a valid CIF number. A tail of 10.123
  // (0.004) becomes the two plain fields 10.123 and 0.004.
  std::string edited = line;
  CIFLINE_EDIT(edited);
  const Fields f(columns(edited, 18, 80));
  // Returning early leaves item as it was, so an unusable line does not wipe out a value found
  // earlier. A second field that cannot be read still counts, with an uncertainty of 0.
  if (f.n < 2) return;
  const auto value = f.real(0);
  if (!value) return;
  item = {true, *value, f.real(1).value_or(0.0)};
}

}  // namespace

// Brackets are replaced by blanks, not removed, so the column positions stay valid for the cut
// that follows.
void CIFLINE_EDIT(std::string& line) {
  for (std::size_t k = 0; k < std::min<std::size_t>(line.size(), 80); ++k)
    if (line[k] == '(' || line[k] == ')') line[k] = ' ';
}

bool create_datcol_cif(const fs::path& cad4expr, const fs::path& datcol, std::string_view project_id,
                       std::string& error) {
  std::vector<std::string> lines;
  if (!read_file_lines(cad4expr, lines)) {
    error = "cannot read " + cad4expr.string();
    return false;
  }
  std::vector<std::string> low;
  low.reserve(lines.size());
  // Searching is thereby independent of case and limited to 80 columns. Text copied straight from
  // this list, such as the orientation matrix, is written in lower case too.
  for (const auto& l : lines) low.push_back(xtalmath::lower(std::string_view(l).substr(0, 80)));

  // The cell: the last line of each item counts.
  static constexpr std::array<std::string_view, 6> search{"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma",
                                                          "_cell_length_a",    "_cell_length_b",   "_cell_length_c"};
  std::array<CellItem, 6> cell{};  // in the order of `search`
  for (const auto& line : low)
    for (std::size_t k = 0; k < search.size(); ++k)
      if (line.find(search[k]) != std::string::npos) {
        read_cell_line(line, cell[k]);
        break;
      }

  ciftbx::Toolbox tbx;
  tbx.CIFTBX_INIT();
  tbx.SET_LINE_(80);
  tbx.INIT_(11, 12, 13, 0);
  if (!tbx.PFILE_(datcol.string())) {
    error = tbx.ERRMESS_();
    return false;
  }
  bool ok = tbx.PDATA_(project_id);
  static constexpr std::array<int, 6> write_order{3, 4, 5, 0, 1, 2};  // lengths, then angles
  for (const int k : write_order) {
    const std::string name(search[static_cast<std::size_t>(k)]);
    const CellItem& c = cell[static_cast<std::size_t>(k)];
    // The toolbox call stands before && ok, so later items are still written after a failure,
    // while ok stays false once it has become false.
    ok = (c.found ? tbx.PNUMB_(name, static_cast<float>(c.value), static_cast<float>(c.su)) : tbx.PCHAR_(name, "?")) &&
         ok;
  }
  auto line = [&](const std::string& text) { ok = tbx.write_line(xtalmath::trim_right(text)) && ok; };

  // The cell-measurement reflections, from the line after their header up to the first line that
  // is not a reflection; a list that runs into the end of the file is not taken.
  for (std::size_t i = 0; i < low.size(); ++i) {
    if (low[i].find("_cell_measurement_refln_index_theta") == std::string::npos) continue;
    std::vector<std::string> rows;
    // Starting values that the first reflection replaces; they are not written, because the output
    // below needs at least one row.
    double tmax = -1e20, tmin = 1e20;
    bool ended = false;
    for (std::size_t j = i + 1; j < low.size(); ++j) {
      const Fields f(low[j]);
      const auto h = f.integer(0), k = f.integer(1), l = f.integer(2);
      const auto theta = f.real(3);
      if (f.n < 4 || !h || !k || !l || !theta) {
        ended = true;
        break;
      }
      // Past 25 reflections the scan goes on just to find the end of the list. With 30 rows, 25
      // are written and counted, and the theta limits cover those 25.
      if (rows.size() >= max_cell_reflections) continue;
      std::string row;
      fortio::Record r(row);
      r << fortio::I(4) << *h << *k << *l << fortio::F(10, 2) << *theta;
      rows.push_back(row);
      tmax = std::max(tmax, *theta);
      tmin = std::min(tmin, *theta);
    }
    if (ended && !rows.empty()) {
      line("loop_");
      line("  _cell_measurement_refln_index_h");
      line("  _cell_measurement_refln_index_k");
      line("  _cell_measurement_refln_index_l");
      line("  _cell_measurement_refln_theta");
      for (const auto& row : rows) line(row);
      std::string used, mx, mn;
      fortio::Record(used) << fortio::lit("_cell_measurement_reflns_used     ") << fortio::I(2)
                           << static_cast<int>(rows.size());
      fortio::Record(mx) << fortio::lit("_cell_measurement_theta_max       ") << fortio::F(5, 2) << tmax;
      fortio::Record(mn) << fortio::lit("_cell_measurement_theta_min       ") << fortio::F(5, 2) << tmin;
      line(used);
      line(mx);
      line(mn);
    }
    // The first header settles the matter, even when its list was not taken.
    break;
  }

  // The wavelength. One item only: a second line naming it would make the CIF invalid.
  for (const auto& l : low) {
    if (l.find("_cell_measurement_wavelength") == std::string::npos) continue;
    // The name has 28 characters; starting in column 1 it leaves column 29 as separator and column
    // 30 for the value.
    const Fields f(columns(l, 30, 80));
    const auto w = f.real(0);
    if (w) {
      std::string s;
      fortio::Record(s) << fortio::lit("_cell_measurement_wavelength     ") << fortio::F(8, 5) << *w;
      line(s);
    }
    break;
  }

  // The attenuator: its code and scale on the line after the header.
  for (std::size_t i = 0; i < low.size(); ++i) {
    if (low[i].find("_diffrn_attenuator_scale") == std::string::npos) continue;
    // Guards against a header on the last line of the file, which has no data line after it.
    if (i + 1 < low.size()) {
      const Fields f(low[i + 1]);
      const auto code = f.integer(0);
      const auto scale = f.real(1);
      // Tested before anything is written, so the loop header cannot appear without its row.
      if (f.n >= 2 && code && scale) {
        line("loop_");
        line("  _diffrn_attenuator_code");
        line("  _diffrn_attenuator_scale");
        std::string row;
        fortio::Record(row) << fortio::I(4) << *code << fortio::F(10, 4) << *scale;
        line(row);
      }
    }
    break;
  }

  // The orientation-matrix text, up to the detector's.
  for (std::size_t i = 0; i < low.size(); ++i) {
    if (low[i].find("_diffrn_orient_matrix_type") == std::string::npos) continue;
    line(low[i]);
    // When no line holds the detector mark, the copy runs to the end of the file.
    for (std::size_t j = i + 1; j < low.size() && low[j].find("detector;") == std::string::npos; ++j) {
      std::string l = low[j];
      // In CIF a semicolon delimits a text field only in column 1, so leading blanks are removed
      // from lines that hold one.
      if (l.find(';') != std::string::npos) l.erase(0, std::min(l.size(), l.find_first_not_of(' ')));
      line(l);
    }
    break;
  }

  if (!ok) {
    error = tbx.ERRMESS_();
    // Purges the output instead of closing it normally; the error text is fetched first.
    tbx.PURGE_();
    return false;
  }
  if (!tbx.CLOSE_()) {
    error = tbx.ERRMESS_();
    return false;
  }
  return true;
}

void CREATEDATCOLCIF(std::string_view project_id) {
  // An existing datcol.cif is kept, so a new one is made only after the old one has been removed.
  // A missing cad4expr.dat ends the call without a message.
  if (existing_file(FULLPATH("datcol.cif"))) return;
  const auto cad4 = existing_file(FULLPATH("cad4expr.dat"));
  if (!cad4) return;
  remove_scratch_file("ciftbx.tmp");
  std::string error;
  if (!create_datcol_cif(*cad4, FULLPATH("datcol.cif"), project_id, error))
    OVXINFOMESSAGE("Failure writing datcol.cif: " + error);
}

}  // namespace orvex
