/*
 * Writes framesrv.ins, the card file for FRAMESRV, and framesrvdir.dat from the panel's settings.
 * write_framesrv_ins takes flags from the first Denzo file, turns to an import.cif when the
 * settings hold no cell or that file cannot be read, fills in missing reciprocal values and has
 * framesrv_ins_text lay out the cards. It works on a copy of the settings, which replaces the
 * caller's only once the file is written. Messages are returned as text, and an empty string means
 * success.
 */
#include "ccdpanel/framesrv_ins.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "ccdpanel/cell_math.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_lock.hpp"
#include "text_helpers.hpp"
#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;
using fortio::append;
using fortio::F;
using fortio::I;

namespace {

double sum(const std::array<double, 6>& v) {
  double t = 0;
  for (double x : v) t += x;
  return t;
}

// Flags whose lines are absent keep the values they came with, and the last readable y scale line
// wins. readable turns false only when the file cannot be opened, not when it holds none of the
// expected lines.
void read_denzo_header(const fs::path& file, FramesrvFlags& flags, bool& readable) {
  const auto text = file_text(file);
  readable = static_cast<bool>(text);
  if (!text) return;
  fortio::TextLines lines(*text);
  std::string_view line;
  while (lines.next(line)) {
    // The number is looked for from the eighth character on, just after the words when they open
    // the line; the length test makes sure something is there.
    if (line.find("y scale") != std::string_view::npos && line.size() > 7)
      if (const auto v = number_in(line.substr(7))) flags.y_scale = *v;
    if (line.find("goniostat nonius kappa") != std::string_view::npos) flags.kappa = true;
  }
}

// Directory order is unspecified, so the smallest path is picked to give the same file on each
// run. A folder that cannot be listed gives no file instead of an exception, because the error
// goes into ec.
std::optional<fs::path> first_denzo_file(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".x") files.push_back(e.path());
  if (files.empty()) return std::nullopt;
  return *std::min_element(files.begin(), files.end());
}

// Cell and UB of the instrument CIF into the record; the message when they cannot be taken.
std::string cell_from_import_cif(const fs::path& cif, CcdPanelSettings& s) {
  const auto text = file_text(cif);
  if (!text) return "Cannot open " + cif.filename().string();
  static constexpr std::array<const char*, 6> cell_items{"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                                         "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::array<double, 6> cell{};
  std::array<long, 6> cell_lines{};
  Mat3 ub{};
  // Slots 0 to 5 are the cell items and 6 to 14 the matrix, row by row: UB element 2,3 lands in 6
  // + 3 + 2 = 11. All fifteen must be set for the import to go on.
  std::array<bool, 15> found{};
  int counted = 0;
  long number = 0;
  fortio::TextLines lines(*text);
  std::string_view raw;
  // Reading ends as soon as all fifteen values are in, or after 150 lines that are not blank.
  // Comment lines use up that allowance; blank lines do not, though they still count in number so
  // that a fault names the true line.
  while (lines.next(raw) && counted < 150 && !std::all_of(found.begin(), found.end(), [](bool f) { return f; })) {
    ++number;
    if (xtalmath::trim(raw).empty()) continue;
    ++counted;
    // The item names below are in lower case, so the line is lowered too and matches however the
    // CIF spells UB.
    const std::string line = xtalmath::lower(xtalmath::trim_left(raw));
    if (line.starts_with("#")) continue;
    for (std::size_t i = 0; i < cell_items.size(); ++i) {
      const std::string_view item = cell_items[i];
      if (!line.starts_with(item)) continue;
      if (const auto v = number_in(std::string_view(line).substr(item.size()))) {
        cell[i] = *v;
        cell_lines[i] = number;
        found[i] = true;
      }
    }
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        const std::string item = "_diffrn_orient_matrix_ub_" + std::to_string(i) + std::to_string(j);
        // The item name with its two digits is 27 characters long, so a line needs at least 28 to
        // hold anything after it.
        if (line.find(item) == std::string::npos || line.size() < 28) continue;
        if (const auto v = number_in(std::string_view(line).substr(27))) {
          el(ub, i, j) = *v;
          found[static_cast<std::size_t>(6 + (i - 1) * 3 + j - 1)] = true;
        }
      }
  }
  if (!std::all_of(found.begin(), found.end(), [](bool f) { return f; })) return "Cell and/or UB matrix not found";
  // A cell no crystal has is refused in the words of every reader of a cell, with its item and line.
  if (std::string fault = xtalmath::cell_items_fault(
          cell, {cell_items[0], cell_items[1], cell_items[2], cell_items[3], cell_items[4], cell_items[5]},
          cif.filename().string(),
          [&](std::string_view item) {
            for (std::size_t i = 0; i < cell_items.size(); ++i)
              if (item == cell_items[i]) return cell_lines[i];
            return 0L;
          });
      !fault.empty())
    return fault;
  // From here s is changed even if the matrix is then refused, so the caller must drop s when a
  // message comes back.
  s.cell = xtalmath::UnitCell(cell);
  // The six differences, lengths and angles together, may add up to no more than 0.001.
  const auto agrees = [&](const Orientation& o) {
    double d = 0;
    const auto& a = o.cell.parameters();
    for (std::size_t i = 0; i < 6; ++i) d += std::abs(a[i] - cell[i]);
    return d <= 0.001;
  };
  Orientation o = ccdpanel::cell_from_ub(ub);
  // UB^T UB changes when rows and columns are swapped, so a matrix stored the other way round
  // gives a different cell. The transpose is tried once, and whichever form reproduces the stated
  // cell is kept.
  if (!agrees(o)) {
    ub = transpose(ub);
    o = ccdpanel::cell_from_ub(ub);
    if (!agrees(o)) return "Cell and UB matrix inconsistent";
  }
  s.ub = ub;
  s.b = o.reciprocal.b;
  s.reciprocal = o.reciprocal.cell;
  // Any earlier U belongs to another orientation, so it is cleared along with taking the new UB
  // and B.
  s.u = Mat3{};
  return {};
}

}  // namespace

std::string denzo_folder_text(const CcdPanelSettings& s) {
  std::string text(xtalmath::trim(s.denzo_folder));
  // A folder typed without its separator would otherwise run into the file names put after it.
  if (!text.empty() && text.back() != '/') text += '/';
  return text;
}

// With no Denzo folder set, the name is looked for in the project folder itself. A relative Denzo
// folder hangs below the project folder, and an absolute one is used as it stands.
fs::path denzo_path(const fs::path& folder, const CcdPanelSettings& s, std::string_view name) {
  const fs::path path(denzo_folder_text(s) + std::string(name));
  return path.is_relative() ? folder / path : path;
}

namespace {

// Rounding residue of the cell arithmetic (cos 90 degrees) would print as -0.0000.
double clean(double v) { return std::abs(v) < 1e-12 ? 0.0 : v; }

}  // namespace

std::string framesrv_ins_text(const CcdPanelSettings& s, const FramesrvFlags& flags) {
  std::string out;
  // Both cell cards share this layout: three lengths with five decimals, then three angles or
  // cosines with four.
  const auto six = [&](const char* card, const std::array<double, 6>& v) {
    out += card;
    out += "  ";
    for (std::size_t i = 0; i < 6; ++i) append(out, i < 3 ? F(9, 5) : F(9, 4), clean(v[i]));
    out += '\n';
  };
  const auto rows = [&](const char* name, const Mat3& m) {
    for (int i = 1; i <= 3; ++i) {
      out += padded(std::string(name) + std::to_string(i), 6);
      for (int j = 1; j <= 3; ++j) append(out, F(11, 7), clean(el(m, i, j)));
      out += '\n';
    }
  };
  const auto yes_no = [&](const char* card, bool yes, const char* no = "no") {
    out += card;
    out += "  ";
    out += yes ? "yes" : no;
    out += '\n';
  };
  const ReciprocalCell& r = s.reciprocal;
  six("DCELL", s.cell.parameters());
  six("RCELL", {r.a, r.b, r.c, r.cos_alpha, r.cos_beta, r.cos_gamma});
  rows("BMAT", s.b);
  rows("UMAT", s.u);
  out += "OUTPUT  " + padded(s.conversion_output, 255) + "\n";
  out += "ALPHAK ";
  append(out, F(9, 5), s.kappa_support_angle);
  out += '\n';
  // A y scale of zero or more asks for inversion, which is why the panel's own switch acts by
  // setting the scale to 1.0.
  yes_no("INVERT", flags.y_scale >= 0);
  yes_no("DIRCOS", flags.kappa);
  yes_no("ORIENT", flags.orient);
  out += "SCALEF  no \n";
  yes_no("SUMPAR", s.conversion.sum_partials, "no ");
  out += "REJECT  yes\nREINDX  yes\n";
  out += "BATCHN ";
  int batch = 0;
  // -1 and 0 are codes for numbering by scan set and by frame; only single puts the user's own
  // number on the card.
  switch (s.conversion.batch_numbering) {
  case BatchNumbering::scan_set: batch = -1; break;
  case BatchNumbering::frame: batch = 0; break;
  case BatchNumbering::single: batch = s.conversion.batch_number; break;
  }
  append(out, I(3), batch);
  out += "\nMAXINC  ";
  append(out, F(5, 2), s.conversion.max_incidence_cos);
  out += "\nSTLMAX ";
  append(out, F(5, 1), s.conversion.stl_max);
  out += "\nSTLMIN ";
  append(out, F(5, 1), s.conversion.stl_min);
  out += "\nCHISQR ";
  append(out, F(5, 1), s.conversion.max_chisq);
  out += '\n';
  for (const ScanSet& set : s.scan_sets)
    if (set.selected) out += "SCANSET  " + padded(set.name, 7) + "\n";
  return out;
}

std::string write_framesrv_ins(const fs::path& folder, CcdPanelSettings& panel) {
  // The cell and matrix of import.cif reach the panel only with a written file: a refused import must
  // not leave half a cell behind for the next run to trust.
  CcdPanelSettings s = panel;
  FramesrvFlags flags;
  // An unreadable first Denzo file sends the writer to import.cif as if no cell were known.
  bool header_read = true;
  if (const auto first = first_denzo_file(denzo_path(folder, s, ""))) read_denzo_header(*first, flags, header_read);
  bool need_cif = true;
  if (header_read) {
    // The panel's switches come after the header so that they win over it. They work one way each:
    // direction cosines can only be turned off here, and inversion and reorientation only turned
    // on. An unreadable header skips all three.
    if (s.conversion.invert_indices) flags.y_scale = 1.0;
    if (!s.conversion.direction_cosines) flags.kappa = false;
    if (s.conversion.allow_reorientation) flags.orient = true;
    need_cif = sum(s.cell.parameters()) <= 0;
  }
  if (need_cif) {
    // Set before the search, so ORIENT is yes on this path whether or not an import.cif turns up.
    flags.orient = true;
    std::error_code ec;
    std::optional<fs::path> cif;
    // The order is the precedence: the Denzo folder itself comes first, and the first import.cif
    // found ends the search even if it is then refused.
    for (const char* sub : {"", "unscaled/", "maxus/", "maxus2/", "scaled/"}) {
      const fs::path candidate = denzo_path(folder, s, std::string(sub) + "import.cif");
      if (fs::is_regular_file(candidate, ec)) {
        cif = candidate;
        break;
      }
    }
    if (cif) {
      const std::string message = cell_from_import_cif(*cif, s);
      if (!message.empty()) return message;
    }
  }
  // Reached with no import.cif as well: a cell already in the settings is enough to carry on after
  // an unreadable header.
  if (sum(s.cell.parameters()) <= 0) return "No cell found - Cannot run FRAMESRV";
  const ReciprocalCell& r = s.reciprocal;
  // Six reciprocal numbers adding up to zero or less are rebuilt from the direct cell together
  // with B, so that RCELL and BMAT agree with DCELL. U is cleared with them.
  if (r.a + r.b + r.c + r.cos_alpha + r.cos_beta + r.cos_gamma <= 0) {
    const Reciprocal rec = reciprocal_of(s.cell);
    s.reciprocal = rec.cell;
    s.b = rec.b;
    s.u = Mat3{};
  }
  try {
    orvex::write_project_file(folder / "framesrv.ins", framesrv_ins_text(s, flags));
  } catch (const orvex::ProjectFolderRefused& e) {
    // A refused project folder is explained in its own words; other failures share the general
    // message below.
    return orvex::literal_text(e.what());
  } catch (const std::exception&) {
    return "Cannot open framesrv.ins";
  }
  panel = std::move(s);
  return {};
}

// The folder goes out as one line padded to 255 characters, with its closing slash, and failure is
// reported only as false.
bool write_framesrvdir_dat(const fs::path& folder, const CcdPanelSettings& s) {
  try {
    orvex::write_project_file(folder / "framesrvdir.dat", padded(denzo_folder_text(s), 255) + "\n");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ccdpanel
