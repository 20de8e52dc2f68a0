#include "ccdpanel/framesrv_ins.hpp"

#include <cmath>
#include <fstream>

#include "ccdpanel/cell_math.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/listing.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {
namespace {

template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

double sum(const std::array<double, 6>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

std::array<double, 6> reciprocal_values(const ReciprocalCell& r) {
  return {r.a, r.b, r.c, r.cos_alpha, r.cos_beta, r.cos_gamma};
}

// The first number of a text, free-format; nothing when there is none.
std::optional<double> first_number(std::string_view text) {
  double v = 0;
  try {
    if (fortio::read_list(text, v) < 1) return std::nullopt;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  return v;
}

enum class CifOutcome { found, incomplete, unreadable };

// Cell and UB from import.cif: the 15 items, each flagged once read.
CifOutcome read_import_cif(const std::filesystem::path& path, CcdPanelSettings& s) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return CifOutcome::unreadable;
  static const char* cell_items[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                      "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::array<bool, 15> found{};
  std::array<double, 6> cell = s.cell.values();
  Mat3 ub = s.ub;
  std::string line;
  int counted = 0;
  const auto all = [&] {
    for (bool f : found)
      if (!f) return false;
    return true;
  };
  while (counted < 150 && !all() && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    ++counted;
    line = xtalmath::lower(line.substr(first));
    if (line[0] == '#') continue;
    for (int i = 0; i < 6; ++i) {
      const std::string item = cell_items[i];
      if (line.compare(0, item.size(), item) != 0) continue;
      std::string value = line.substr(item.size());
      value = value.substr(0, value.find('('));
      if (const auto v = first_number(value)) cell[static_cast<std::size_t>(i)] = *v, found[static_cast<std::size_t>(i)] = true;
    }
    const std::size_t at_ub = line.find("_diffrn_orient_matrix_ub_");
    if (at_ub != std::string::npos && line.size() > at_ub + 26) {
      const int i = line[at_ub + 25] - '0', j = line[at_ub + 26] - '0';
      if (i >= 1 && i <= 3 && j >= 1 && j <= 3 && line.size() > 27)
        if (const auto v = first_number(std::string_view(line).substr(27))) {
          ccdpanel::at(ub, i, j) = *v;
          found[static_cast<std::size_t>(6 + (i - 1) * 3 + (j - 1))] = true;
        }
    }
  }
  s.cell = Cell{cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]};
  s.ub = ub;
  return all() ? CifOutcome::found : CifOutcome::incomplete;
}

double cell_difference(const Cell& a, const Cell& b) {
  const auto x = a.values(), y = b.values();
  double d = 0;
  for (std::size_t i = 0; i < 6; ++i) d += std::abs(x[i] - y[i]);
  return d;
}

}  // namespace

std::string framesrv_dir(const CcdPanelSettings& s, std::string_view name) {
  return std::string(xtalmath::trim_right(s.denzo_folder)) + std::string(name);
}

std::optional<std::string> write_framesrv_ins(CcdPanelSettings& s, const std::filesystem::path& folder) {
  bool kappa = false, orient = false;
  double y_scale = 1.0;
  bool look_for_import = false;
  syskit::Listing denzo;
  try {
    denzo = syskit::list_matching(framesrv_dir(s, "*.x"), syskit::EntryKind::files, 10000);
  } catch (const syskit::SystemError&) {
  }
  if (!denzo.entries.empty()) {
    const std::filesystem::path first = std::filesystem::path(framesrv_dir(s, "")) / denzo.entries.front().name;
    std::ifstream in(first, std::ios::binary);
    if (!in) look_for_import = true;
    std::string line;
    while (in && std::getline(in, line)) {
      line = line.substr(0, std::min<std::size_t>(line.size(), 255));
      if (line.find("y scale") != std::string::npos && line.size() > 7)
        if (const auto v = first_number(std::string_view(line).substr(7))) y_scale = *v;
      if (line.find("goniostat nonius kappa") != std::string::npos) kappa = true;
    }
  }
  if (!look_for_import) {
    if (s.conversion.invert_indices) y_scale = 1.0;
    if (!s.conversion.direction_cosines) kappa = false;
    if (s.conversion.allow_reorientation) orient = true;
    look_for_import = sum(s.cell.values()) <= 0;
  }
  if (look_for_import) {
    orient = true;
    std::optional<std::filesystem::path> cif;
    for (const char* sub : {"", "unscaled/", "maxus/", "maxus2/", "scaled/"}) {
      const std::filesystem::path p = framesrv_dir(s, std::string(sub) + "import.cif");
      if (std::filesystem::exists(p)) {
        cif = p;
        break;
      }
    }
    if (cif) {
      CcdPanelSettings trial = s;
      const CifOutcome outcome = read_import_cif(*cif, trial);
      if (outcome == CifOutcome::unreadable) return "Cannot open IMPORT.CIF";
      if (outcome == CifOutcome::incomplete) return "Cell and/or UB matrix not found";
      Orientation o = cell_from_ub(trial.ub);
      if (cell_difference(o.cell, trial.cell) > 0.001) {
        trial.ub = transpose(trial.ub);
        o = cell_from_ub(trial.ub);
        if (cell_difference(o.cell, trial.cell) > 0.001) return "Cell and UB matrix inconsistent";
      }
      s.cell = trial.cell;
      s.ub = trial.ub;
      s.b = o.reciprocal.b;
      s.reciprocal = o.reciprocal.cell;
      s.u = Mat3{};
    }
  }
  if (sum(s.cell.values()) <= 0) return "No cell found - Cannot run FRAMESRV";
  if (sum(reciprocal_values(s.reciprocal)) <= 0) {
    const Reciprocal r = reciprocal_of(s.cell);
    s.reciprocal = r.cell;
    s.b = r.b;
    s.u = Mat3{};
  }
  const auto yes_no = [](bool v) { return std::string(v ? "yes" : "no"); };
  const ConversionParameters& c = s.conversion;
  std::string text;
  text += fmt("('DCELL  ',3F9.5,3F9.4)", s.cell.a, s.cell.b, s.cell.c, s.cell.alpha, s.cell.beta, s.cell.gamma) + "\n";
  const ReciprocalCell& r = s.reciprocal;
  text += fmt("('RCELL  ',3F9.5,3F9.4)", r.a, r.b, r.c, r.cos_alpha, r.cos_beta, r.cos_gamma) + "\n";
  for (int i = 1; i <= 3; ++i)
    text += fmt("(A6,3F11.7)", "BMAT" + std::to_string(i), at(s.b, i, 1), at(s.b, i, 2), at(s.b, i, 3)) + "\n";
  for (int i = 1; i <= 3; ++i)
    text += fmt("(A6,3F11.7)", "UMAT" + std::to_string(i), at(s.u, i, 1), at(s.u, i, 2), at(s.u, i, 3)) + "\n";
  std::string output = s.conversion_output.substr(0, std::min<std::size_t>(s.conversion_output.size(), 255));
  output.resize(255, ' ');
  text += "OUTPUT  " + output + "\n";
  text += fmt("('ALPHAK ',F9.5)", s.kappa_support_angle) + "\n";
  text += "INVERT  " + yes_no(y_scale >= 0) + "\n";
  text += "DIRCOS  " + yes_no(kappa) + "\n";
  text += "ORIENT  " + yes_no(orient) + "\n";
  text += "SCALEF  no \n";
  text += std::string("SUMPAR  ") + (c.sum_partials ? "yes" : "no ") + "\n";
  text += "REJECT  yes\n";
  text += "REINDX  yes\n";
  const int batch = c.batch_numbering == BatchNumbering::scan_set ? -1
                    : c.batch_numbering == BatchNumbering::frame  ? 0
                                                                  : c.batch_number;
  text += fmt("('BATCHN ',I3)", batch) + "\n";
  text += fmt("('MAXINC  ',F5.2)", c.max_incidence_cos) + "\n";
  text += fmt("('STLMAX ',F5.1)", c.stl_max) + "\n";
  text += fmt("('STLMIN ',F5.1)", c.stl_min) + "\n";
  text += fmt("('CHISQR ',F5.1)", c.max_chisq) + "\n";
  for (const ScanSet& set : s.scan_sets) {
    if (!set.selected) continue;
    std::string name = set.name.substr(0, std::min<std::size_t>(set.name.size(), 7));
    name.resize(7, ' ');
    text += "SCANSET  " + name + "\n";
  }
  try {
    syskit::write_file_atomic(folder / "framesrv.ins", text);
  } catch (const std::exception&) {
    return "Cannot open FRAMESRV.INS";
  }
  return std::nullopt;
}

}  // namespace ccdpanel
