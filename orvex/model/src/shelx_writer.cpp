// SHELX card writers and the instruction-file services around CELL and ZERR.
#include "orvex/model/shelx_writer.hpp"
#include "text_files.hpp"

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "fortio/edit.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace fs = std::filesystem;

namespace {

// Shared absolute tolerance: coefficients and translations smaller than this are dropped from an
// operator, and cell lengths that differ by no more than this count as equal.
constexpr double tiny = 0.000001;

// Appends t as a fraction with a denominator of 12 or less where it can, otherwise as a decimal.
// For 0.75, twelfths is 9, the first divisor that fits is 3, and " 3/4" is appended.
void translation_text(std::string& out, double t) {
  const double twelfths = t * 12;
  const long n = std::lround(twelfths);
  // The tolerance is in twelfths: 0.333333 gives 3.999996 and passes as 4, while 0.3333 gives
  // 3.9996 and is written as a decimal.
  if (std::abs(twelfths - static_cast<double>(n)) > 1e-4 || n < -99 || n > 99 * 12) {
    // Not a multiple of 1/12: the reader takes decimal numbers as well.
    std::string d;
    fortio::append(d, fortio::F(10, 6), t);
    out += ' ';
    out += xtalmath::trim_left(d);
    return;
  }
  // Reached by a t that is above the caller's tolerance but still rounds to no twelfths; it adds
  // nothing to the row.
  if (n == 0) return;
  // Trying the largest divisor first gives the smallest denominator: 8 twelfths stop at 4 and
  // become 2/3. Whole numbers stop at 6, so 1 is written 2/2. The final 1 divides everything, so
  // the loop cannot run out without returning.
  for (int d : {6, 4, 3, 2, 1}) {
    if (n % d != 0) continue;
    const long num = n / d;
    const int den = 12 / d;
    // The numerator goes into a two-character field, which holds -9 to 99; anything outside that
    // falls back to the decimal form.
    if (num < -9 || num > 99) {
      std::string s;
      fortio::append(s, fortio::F(10, 6), t);
      out += ' ';
      out += xtalmath::trim_left(s);
      return;
    }
    fortio::append(out, fortio::I(2), num);
    out += '/';
    out += std::to_string(den);
    return;
  }
}

}  // namespace

// Builds one row of a symmetry operator with the translation first, then the X, Y and Z terms,
// each carrying its own sign. Coefficients -1, 0, 0 with translation 0.5 give " 1/2 - X".
std::string operator_row_text(double c1, double c2, double c3, double t) {
  std::string row;
  if (std::abs(t) >= tiny) translation_text(row, t);
  const double c[3] = {c1, c2, c3};
  for (int k = 0; k < 3; ++k) {
    if (std::abs(c[k]) < tiny) continue;
    row += c[k] <= 0 ? " - " : " + ";
    // A coefficient of 1 is left implicit; others are written with one decimal before the letter.
    if (std::abs(std::abs(c[k]) - 1) >= tiny) fortio::append(row, fortio::F(3, 1), std::abs(c[k]));
    row += static_cast<char>('X' + k);
  }
  return row;
}

// Writes the row into text at the 1-based column position, padding with blanks if text is too
// short and overwriting what is there. On return position is the column after the row, so the next
// row can follow: a 4-character row at 7 fills columns 7 to 10 and leaves 11.
void SXCRDOUT(std::string& text, int& position, double c1, double c2, double c3, double t) {
  const std::string row = operator_row_text(c1, c2, c3, t);
  const auto at = static_cast<std::size_t>(std::max(position, 1) - 1);
  if (text.size() < at + row.size()) text.resize(at + row.size(), ' ');
  text.replace(at, row.size(), row);
  position = static_cast<int>(at + row.size()) + 1;
}

// Gives the SHELX lattice number. Point counts 1, 3 and 4 settle it alone (P, R, F); otherwise the
// second lattice translation decides. Its zero component names the centred face, so (1/2, 1/2, 0)
// gives 7 for C, and with no zero component the lattice is body-centred, 2.
int lattice_digit(const StructureModel& m) {
  switch (m.lattice_point_count) {
  case 1: return 1;
  case 3: return 3;
  case 4: return 4;
  default: break;
  }
  const auto& v = m.lattice_translations[1];
  if (std::abs(v[0]) < tiny) return 5;
  if (std::abs(v[1]) < tiny) return 6;
  if (std::abs(v[2]) < tiny) return 7;
  return 2;
}

std::string latt_card(const StructureModel& m) {
  std::string card = "LATT  ";
  // In SHELX a negative LATT number marks a structure without an inversion centre.
  card += m.acentric == 1 ? '-' : ' ';
  card += static_cast<char>('0' + lattice_digit(m));
  return card;
}

// Operator 0 gets no card, since SHELX takes the identity as given. SXCRDOUT is handed to
// operator_text as the writer for the rows.
std::vector<std::string> symm_cards(const StructureModel& m) {
  std::vector<std::string> cards;
  for (int n = 1; n < m.operator_count; ++n) {
    cards.push_back("SYMM  " + operator_text(m.operators[static_cast<std::size_t>(n)], SXCRDOUT));
  }
  return cards;
}

void SXLATOUT(std::ostream& out) { out << latt_card(STRUCTURE_MODEL) << '\n'; }
void SXSYMOUT(std::ostream& out) {
  for (const std::string& card : symm_cards(STRUCTURE_MODEL)) out << card << '\n';
}
// Writes nothing when find_unit returns no stream for the unit.
void SXLATOUT(int unit) {
  if (std::fstream* f = find_unit(unit)) SXLATOUT(*f);
}
void SXSYMOUT(int unit) {
  if (std::fstream* f = find_unit(unit)) SXSYMOUT(*f);
}

// Compares the model's three cell lengths with those of the experiment and, if they differ and the
// user agrees, rewrites the CELL and ZERR cards from the experiment. All other lines are copied
// unchanged.
void write_updated_ins_file(const fs::path& ins) {
  const auto path = existing_file(ins);
  if (!path) return;
  StructureModel& m = STRUCTURE_MODEL;
  const ExperimentCell& e = EXPERIMENT_CELL;
  bool same = true;
  for (int k = 0; k < 3; ++k)
    same = same &&
           std::abs(e.lengths[static_cast<std::size_t>(k)] - m.cell.parameters()[static_cast<std::size_t>(k)]) <= tiny;
  if (same) return;
  int answer = 0;
  OVXQUESTIONMESSAGE(
      "Unit cell from the .INS file and the accurate cell in%nlCAD4 Express file "
      "disagree. Update unit cell?",
      answer);
  if (answer != 1) return;
  std::vector<std::string> lines;
  // Remembers for each line whether it ended in CR LF, so that a file with mixed line endings
  // keeps them.
  std::vector<bool> cr;
  if (!read_file_lines(*path, lines, &cr)) return;
  // Reads the number after the four-letter keyword, within the 80 columns of a card; a line with
  // nothing after the keyword gives 0.
  auto first_number = [](const std::string& line) {
    double v = 0;
    int ierr = 0;
    xtalmath::READRBUF(line.size() > 4 ? std::string_view(line).substr(4, 76) : std::string_view(), v, ierr);
    return v;
  };
  // A private file beside the .ins, renamed over it when complete: the .ins is never half written
  // and no other project file serves as scratch.
  syskit::AtomicWriter out(*path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string key = xtalmath::upper(std::string_view(lines[i]).substr(0, 4));
    std::string line = lines[i];
    if (key == "CELL") {
      double lambda = first_number(lines[i]);
      // A rounded wavelength is sharpened before it is written: 0.7107 lies inside the window and
      // becomes 0.71073. Values outside it are kept as read.
      if (lambda > 0.7106 && lambda < 0.7108) lambda = 0.71073;
      m.wavelength = lambda;
      line = "CELL ";
      fortio::append(line, fortio::F(7, 5), lambda);
      line += ' ';
      // No separator is written between the numbers; the width of 9 leaves a blank before any
      // length below 1000.
      for (double v : e.lengths) fortio::append(line, fortio::F(9, 4), v);
      for (double v : e.angles) fortio::append(line, fortio::F(9, 3), v);
    } else if (key == "ZERR") {
      // Z is carried over from the old card; only the uncertainties after it are replaced.
      const long z = std::lround(first_number(lines[i]));
      line = "ZERR ";
      fortio::append(line, fortio::I(3), z);
      line += "     ";
      for (double v : e.length_su) fortio::append(line, fortio::F(9, 4), v);
      for (double v : e.angle_su) fortio::append(line, fortio::F(9, 3), v);
    }
    out << line << (cr[i] ? "\r\n" : "\n");
  }
  out.commit();
}

// Turns any standard exception from the rewrite into an error message, so it does not reach the
// caller.
void WRITE_UPDATED_INSFILE() {
  try {
    write_updated_ins_file(FILE_NAME_TABLE[file_slot::ins]);
  } catch (const std::exception& ex) {
    OVXERRORMESSAGE(std::string("Cannot update the .INS file:%nl") + ex.what());
  }
}

// Adds the name of the substitute file when the cell came from there, so the user sees both what
// failed and what was used instead.
std::string CellReading::notice() const {
  if (problem.empty()) return {};
  if (source == Source::xpr) return problem + ": the cell of " + xpr_name + " is used";
  return problem;
}

std::string CellReading::message(std::string_view without_cell) const {
  return notice() + (found() ? std::string(".") : ": " + std::string(without_cell) + ".");
}

// The caller's cell is assigned only after the CELL card passes every check, and su only from a
// usable ZERR card; on failure both keep their values and problem holds the reason.
CellReading read_ins_cell(const fs::path& ins, xtalmath::UnitCell& cell, std::array<double, 6>& su) {
  CellReading out;
  const std::string name = ins.filename().string();
  if (name.empty()) {
    out.problem = "No instruction file";
    out.ins_missing = true;
    return out;
  }
  const auto path = existing_file(ins);
  std::vector<std::string> lines;
  if (!path || !read_file_lines(*path, lines)) {
    out.problem = "Cannot read " + name;
    out.ins_missing = true;
    return out;
  }
  // The fields after keyword and first number of the first card of that name with at least three fields,
  // from line `from` on: false when there is none; `unreadable` set when a field of it cannot be read, or when
  // `whole` and the card ends before its eighth field.
  auto take = [&](std::string_view key, std::size_t& from, std::array<double, 6>& to, bool& unreadable, bool whole) {
    // On success from stays on the card that was found. The caller relies on this for line
    // numbers, for reading the wavelength and for starting the ZERR search.
    for (; from < lines.size(); ++from) {
      std::string line = lines[from];
      if (!xtalmath::starts_with_nocase(line, key)) continue;
      const auto bang = line.find('!');
      if (bang != std::string::npos) line.resize(bang);
      int n = 0;
      FieldColumns st{}, wd{};
      PARSE_(line, n, st, wd);
      if (n < 3) continue;
      unreadable = whole && n < 8;
      // Fields 3 to 8 fill slots 0 to 5; further fields are ignored.
      for (int i = 3; i <= std::min(n, 8); ++i) {
        int ierr = 0;
        double v = 0;
        FFORMT_(line, st[i - 1], wd[i - 1], v, ierr, 1);
        unreadable = unreadable || ierr != 0 || !std::isfinite(v);
        to[static_cast<std::size_t>(i - 3)] = v;
      }
      return true;
    }
    return false;
  };
  std::size_t at = 0;
  std::array<double, 6> c{}, s{};
  bool unreadable = false;
  const std::string file = path->filename().string();
  if (!take("CELL", at, c, unreadable, true)) {
    out.problem = "No CELL card in " + file;
    return out;
  }
  const std::string where = file + ", line " + std::to_string(at + 1) + ": the CELL card ";
  if (unreadable) {
    out.problem = where + "cannot be read";
    return out;
  }
  const xtalmath::UnitCell given(c);
  // The wavelength, the card's first number, is judged with the cell, in the words of the model reader.
  double wavelength = 0;
  {
    // The card is split again because take delivers only fields from the third on. Field 2 exists
    // here, as take accepts only cards with at least three fields.
    int n = 0, ierr = 0;
    FieldColumns st{}, wd{};
    std::string line = lines[at];
    if (const auto bang = line.find('!'); bang != std::string::npos) line.resize(bang);
    PARSE_(line, n, st, wd);
    FFORMT_(line, st[1], wd[1], wavelength, ierr, 1);
    if (n >= 2 && st[1] >= 1 && static_cast<std::size_t>(st[1] - 1) < line.size())
      out.wavelength_text = std::string(xtalmath::trim(line.substr(static_cast<std::size_t>(st[1] - 1), wd[1])));
  }
  if (std::string fault = xtalmath::cell_card_fault(wavelength, c, {"the CELL card", file, static_cast<long>(at + 1)});
      !fault.empty()) {
    out.problem = std::move(fault);
    return out;
  }
  cell = given;
  out.wavelength = wavelength;
  out.line = static_cast<long>(at + 1);
  out.source = CellReading::Source::ins;
  // The search for ZERR starts below the CELL card, so a ZERR card above it is not considered.
  ++at;
  bool zerr_unreadable = false;
  // A ZERR card that cannot be read gives no su: the cell's own figures stand.
  if (take("ZERR", at, s, zerr_unreadable, false) && !zerr_unreadable && s[0] + s[1] + s[2] > 0) su = s;
  return out;
}

// The .ins wins only when it supplies both a cell and uncertainties. If the accurate cell cannot
// be read either, a cell found in the .ins still stands and su is left untouched.
CellReading get_unit_cell_parameters(const fs::path& ins, const fs::path& xpr, xtalmath::UnitCell& cell,
                                     std::array<double, 6>& su) {
  std::array<double, 6> s{};
  CellReading out = read_ins_cell(ins, cell, s);
  if (out.found() && s[0] + s[1] + s[2] > 0) {
    su = s;
    return out;
  }
  // A cell without su is the rough one of the first instructions: the diffractometer's accurate cell, with
  // its su, takes its place.
  ExperimentCell x;
  if (read_accurate_cell(xpr, AccurateCellBlock::last, x)) {
    cell = xtalmath::UnitCell(x.lengths[0], x.lengths[1], x.lengths[2], x.angles[0], x.angles[1], x.angles[2]);
    su = {x.length_su[0], x.length_su[1], x.length_su[2], x.angle_su[0], x.angle_su[1], x.angle_su[2]};
    // Only the source and file name change; problem and wavelength from the .ins reading stay in
    // the result, and notice() combines them.
    out.source = CellReading::Source::xpr;
    out.xpr_name = xpr.filename().string();
  }
  return out;
}

CellReading GETUNITCELLPARAMETERS(xtalmath::UnitCell& cell, std::array<double, 6>& su) {
  return get_unit_cell_parameters(FILE_NAME_TABLE[file_slot::ins], FILE_NAME_TABLE[file_slot::xpr], cell, su);
}

// Overlays the model with the CELL and ZERR cards of a parameter file; a file that is missing or
// cannot be read changes nothing.
void read_shelx_par(const fs::path& par) {
  const auto path = existing_file(par);
  if (!path) return;
  std::vector<std::string> lines;
  if (!read_file_lines(*path, lines)) return;
  StructureModel& m = STRUCTURE_MODEL;
  for (std::string line : lines) {
    if (line.size() > 255) line.resize(255);
    int n = 0;
    FieldColumns st{}, wd{};
    PARSE_(line, n, st, wd);
    if (n < 2) continue;
    std::string key;
    int ierr = 0;
    AFORMT_(line, st[0], std::min(wd[0], 4), key, ierr, 1);
    key = xtalmath::upper(std::string_view(key).substr(0, 4));
    // Stores the field only if it can be read, so a bad field leaves the earlier value in place.
    auto value = [&](int i, double& v) {
      int e = 0;
      double x = 0;
      FFORMT_(line, st[i - 1], wd[i - 1], x, e, 1);
      if (e == 0) v = x;
      return e == 0;
    };
    if (key == "CELL") {
      if (!value(2, m.wavelength)) continue;
      // Starting from the current cell lets a short card update part of it: with five fields the
      // three lengths change and the angles stay.
      std::array<double, 6> p = m.cell.parameters();
      for (int i = 3; i <= std::min(n, 8); ++i) value(i, p[static_cast<std::size_t>(i - 3)]);
      m.cell = xtalmath::UnitCell(p);
    } else if (key == "ZERR") {
      double z = 0;
      // Without a readable Z the whole card is skipped, uncertainties included.
      if (!value(2, z)) continue;
      m.z = static_cast<int>(std::lround(z));
      for (int i = 3; i <= std::min(n, 8); ++i) value(i, m.cell_su[static_cast<std::size_t>(i - 3)]);
    }
  }
}

void RDSXPAR() { read_shelx_par(FULLPATH("shelx.par")); }

}  // namespace orvex
