// PLATON's SPF structure file from the current model.
#include "orvex/model/spf_export.hpp"

#include <cmath>
#include <ostream>
#include <sstream>

#include "fortio/edit.hpp"
#include "orvex/model/cssr_import.hpp"
#include "orvex/model/model_exports.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

// Turns the current structure model into SPF text and writes it to a file or an open stream.
// SX2PLAT and SX2PLAT1 load the model first, then check reader_error, and only then go through
// write_spf_file, which calls write_spf. That function composes the cell, lattice, symmetry and
// atom lines, using SX2PLGCRD to format the coordinates of an operator. The functions share the
// global STRUCTURE_MODEL, so the stream and unit variants write whatever was loaded last. The
// constant here is the size below which a coefficient or translation counts as zero.
constexpr double spf_zero = 1e-6;
constexpr int model_unit = 20;

// A rotation coefficient other than +-1 is written by its size before the letter (2Y, 0.5X).
std::string coefficient_size(double v) {
  // A value within 1e-6 of a whole number is written without decimals, so 2.0 gives "2".
  if (std::abs(v - std::round(v)) < spf_zero) return std::to_string(std::lround(v));
  std::string s;
  fortio::append(s, fortio::F(10, 6), v);
  // 0.5 is formatted as "  0.500000", loses its leading blanks here and its trailing zeros below,
  // and ends as "0.5". Whole numbers have already returned, so the stripping stops before it
  // reaches the decimal point.
  s.erase(0, s.find_first_not_of(' '));
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  return s;
}

// The model is not const because atoms without a usable U are changed while being written.
void write_spf(std::ostream& out, StructureModel& m) {
  out << "TITL  " << xtalmath::padded(m.title, TITLE_LENGTH) << '\n';
  std::string cell = "CELL  ";
  fortio::append(cell, fortio::F(7, 5), m.wavelength);
  for (int k = 0; k < 3; ++k) fortio::append(cell, fortio::F(11, 5), m.cell.parameters()[static_cast<std::size_t>(k)]);
  for (int k = 3; k < 6; ++k) fortio::append(cell, fortio::F(9, 3), m.cell.parameters()[static_cast<std::size_t>(k)]);
  out << cell << '\n';
  // Only the first cell uncertainty is tested; below 1e-5 the whole CESD line is left out.
  if (m.cell_su[0] >= 1e-5) {
    std::string s = "CESD         ";
    for (int k = 0; k < 3; ++k) fortio::append(s, fortio::F(11, 4), m.cell_su[static_cast<std::size_t>(k)]);
    for (int k = 3; k < 6; ++k) fortio::append(s, fortio::F(9, 3), m.cell_su[static_cast<std::size_t>(k)]);
    out << s << '\n';
  }
  // These two calls read STRUCTURE_MODEL and not m, so m has to be that same object or the
  // symmetry lines would belong to another structure.
  SX2PLOUT1(out);
  if (m.operator_count > 1) SX2PLSYM(out);
  for (int i = 0; i < m.atom_count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    const std::string label = spf_label(m.labels[a]);
    std::string l1 = "ATOM  " + label;
    for (double v : m.xyz[a]) fortio::append(l1, fortio::F(10, 5), v);
    fortio::append(l1, fortio::F(10, 5), m.occupancy[a]);
    // The trailing "=" carries the ATOM record on to a second line, which holds the uncertainties
    // in the same order as the values.
    l1 += " = ";
    std::string l2;
    for (double v : m.xyz_su[a]) fortio::append(l2, fortio::F(10, 5), v);
    fortio::append(l2, fortio::F(10, 5), m.occupancy_su[a]);
    out << l1 << '\n' << l2 << '\n';
    // The second U value decides the form: above 0.001 the atom is written as anisotropic with UIJ
    // and SUIJ, otherwise only the first value is written as U.
    if (m.u[a][1] > 0.001) {
      std::string u = "UIJ  " + label, su = "SUIJ " + label;
      for (double v : m.u[a]) fortio::append(u, fortio::F(10, 5), v);
      for (double v : m.u_su[a]) fortio::append(su, fortio::F(10, 5), v);
      out << u << '\n' << su << '\n';
    } else {
      // A zero or negative U becomes 0.08 in the model itself, so the replacement is still there
      // after the export.
      if (m.u[a][0] <= 0) m.u[a][0] = 0.08;
      std::string u = "U    " + label;
      fortio::append(u, fortio::F(10, 5), m.u[a][0]);
      fortio::append(u, fortio::F(10, 5), m.u_su[a][0]);
      out << u << '\n';
    }
  }
}

bool write_spf_file(const std::string& path) {
  // The text is completed in memory first, so the file is touched only once the whole structure
  // has been formatted.
  std::ostringstream text;
  write_spf(text, STRUCTURE_MODEL);
  try {
    syskit::write_file_atomic(path, text.str());
  } catch (const std::exception& e) {
    OVXERRORMESSAGE(std::string("Cannot write ") + path + ": " + e.what());
    return false;
  }
  return true;
}

}  // namespace

// Codes count from 1: code 5 gives "Used .RES file". Codes outside 1 to 25 give an empty text, and
// that limit must change along with the list.
std::string_view export_status_text(int code) {
  static constexpr std::string_view texts[] = {"No suitable files",
                                               "Used shelxl.lst",
                                               "LST file from SHELX80",
                                               "No refined coords",
                                               "Used .RES file",
                                               "Used .INS file",
                                               "HFIX instructions",
                                               "CGLS refinement: no errors",
                                               "Error in SHELX file: no END?",
                                               "Type no. out of range",
                                               "Invalid Uij's",
                                               "Invalid LATT card",
                                               "Wrong SYMM delimiters",
                                               "Equiv position sequence wrong",
                                               "Invalid CELL card",
                                               "More then 13 SFAC types",
                                               "Invalid UNIT card",
                                               "Invalid ZERR card",
                                               "More then 200 atoms",
                                               "Error in LSTATIN routine",
                                               "Error from AFORMT",
                                               "Error from FFORMT",
                                               "Error from IFORMT",
                                               "Error in FVAR card",
                                               "Error in EXTI card"};
  if (code < 1 || code > 25) return {};
  return texts[code - 1];
}

char spf_lattice_letter(const StructureModel& m) {
  switch (m.lattice_point_count) {
  case 1: return 'P';
  case 3: return 'R';
  case 4: return 'F';
  default: break;
  }
  // Point counts other than 1, 3 and 4 are judged by this one translation: (0.5, 0.5, 0.5) gives
  // I, (0.5, 0.5, 0) gives C, (0.5, 0, 0.5) gives B and (0, 0.5, 0.5) gives A.
  const auto& t = m.lattice_translations[1];
  const bool x = std::abs(t[0]) >= spf_zero, y = std::abs(t[1]) >= spf_zero, z = std::abs(t[2]) >= spf_zero;
  if (x && y && z) return 'I';
  if (x && y) return 'C';
  if (x) return 'B';
  return 'A';
}

// Drops brackets and everything from the first underscore: "c(12)_a" gives "C12" padded to
// LABEL_LENGTH. Padding comes before the capital, so an empty label still has a first character.
std::string spf_label(std::string_view label) {
  std::string s;
  for (char c : label) {
    if (c == '_') break;
    if (c != '(' && c != ')') s += c;
  }
  s = xtalmath::padded(s, LABEL_LENGTH);
  s[0] = xtalmath::to_upper(s[0]);
  return s;
}

// Writes one coordinate of an operator into text at a position counted from 1 and moves the
// position just past it, so successive calls line up. With t = 0.5 and r1 = -1 at position 1 the
// row is "  0.500000 - X", 14 characters, and the position becomes 15.
void SX2PLGCRD(std::string& text, int& position, double r1, double r2, double r3, double t) {
  std::string row;
  // Translations snap to twelfths, which restores rounded fractions: 0.3333 times 12 is 3.9996,
  // rounds to 4 and is written as 0.333333.
  if (std::abs(t) >= spf_zero) fortio::append(row, fortio::F(10, 6), std::round(12 * t) / 12);
  const double r[3] = {r1, r2, r3};
  for (int k = 0; k < 3; ++k) {
    if (std::abs(r[k]) < spf_zero) continue;
    row += r[k] > 0 ? " + " : " - ";
    if (std::abs(std::abs(r[k]) - 1) >= spf_zero) row += coefficient_size(std::abs(r[k]));
    row += static_cast<char>('X' + k);
  }
  const auto at = static_cast<std::size_t>(std::max(position, 1) - 1);
  // The text grows only when the row would run past its end; characters outside the row are kept.
  if (text.size() < at + row.size()) text.resize(at + row.size(), ' ');
  text.replace(at, row.size(), row);
  position = static_cast<int>(at + row.size()) + 1;
}

void SX2PLOUT1(std::ostream& out) {
  const StructureModel& m = STRUCTURE_MODEL;
  out << "LATT   " << spf_lattice_letter(m) << "   " << (m.acentric == 1 ? 'A' : 'C') << '\n';
}

void SX2PLSYM(std::ostream& out) {
  const StructureModel& m = STRUCTURE_MODEL;
  // Starts at 2 because the first operator is not written; operator_text calls SX2PLGCRD to format
  // the coordinates.
  for (int n = 2; n <= m.operator_count; ++n) out << "SYMM " << operator_text(m.op(n), SX2PLGCRD) << '\n';
}

void SX2PLOUT(std::ostream& out) { write_spf(out, STRUCTURE_MODEL); }

// When find_unit gives no stream for the number, nothing is written and nothing is reported; the
// two overloads below do the same.
void SX2PLOUT(int unit) {
  if (std::fstream* f = find_unit(unit)) SX2PLOUT(*f);
}
void SX2PLOUT1(int unit) {
  if (std::fstream* f = find_unit(unit)) SX2PLOUT1(*f);
}
void SX2PLSYM(int unit) {
  if (std::fstream* f = find_unit(unit)) SX2PLSYM(*f);
}

void SX2PLAT() {
  StructureModel& m = STRUCTURE_MODEL;
  // Both fields are cleared before reading, so what is tested afterwards comes from this run.
  m.reader_error = 0;
  m.reader_status = 0;
  const std::string path = FULLPATH("platon.spf");
  // The old file goes before the model is read, so a failed export does not leave an earlier
  // platon.spf to be taken for the new one. The lookup also finds it under a differently cased
  // name.
  if (const auto old = syskit::resolve_case(path)) ERASE_FILE(old->string());
  SXMDLIN1(model_unit);
  CHECK_OPEN(model_unit);
  const std::string text(export_status_text(m.reader_status));
  // quiet suppresses only this message; a failure is reported regardless.
  if (m.quiet == 0 && m.reader_error == 0) OVXINFOMESSAGE("EXPORT_SPF finished%nl" + text);
  if (m.reader_error != 0)
    OVXERRORMESSAGE("EXPORT_SPF fails%nl" + text);
  else
    write_spf_file(path);
  SETSILENT("T");
}

void SX2PLAT1() {
  OVXSTARTJOB("EXPORT FILE", 0);
  StructureModel& m = STRUCTURE_MODEL;
  m.reader_error = 0;
  m.reader_status = 0;
  SXMDLINIT();
  SXMDLIN1(model_unit);
  CHECK_OPEN(model_unit);
  // A free file name is looked for only after the model has loaded, and success is announced only
  // after the write returned true.
  if (m.reader_error != 0) {
    OVXERRORMESSAGE("EXPORT_SPF fails");
  } else if (const std::string name = first_free_numbered_file("EXPORT", "SPF"); name.empty()) {
    OVXINFOMESSAGE("Cannot write more than 99 files!");
  } else if (write_spf_file(FULLPATH(name))) {
    OVXINFOMESSAGE("New SPF format file " + name + " written.");
  }
  SETSILENT("T");
  OVXENDJOB(0);
}

}  // namespace orvex
