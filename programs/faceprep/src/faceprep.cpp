/*
 * Turns the text of absorb.ins into the TITL, CELL, FACE and ABSC cards of faces.def. Small text
 * helpers split lines and fields, and the parsers built on them return nothing instead of throwing
 * when numbers are unreadable. run_faceprep drives the rest in a fixed order: matrices and faces,
 * then a cell, then the limits on cell and distances, then the absorption coefficient, which needs
 * the cell's volume. The cards gather in one string that reaches the disk at the very end, so an
 * earlier failure leaves an existing faces.def untouched.
 */
#include "faceprep/faceprep.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "ccdpanel/cell_math.hpp"
#include "ccdpanel/mu_calc.hpp"
#include "fortio/format.hpp"
#include "gaussian/gaussian.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace faceprep {

namespace {

namespace fs = std::filesystem;

// Free-format fields: blanks or commas between them.
std::vector<std::string> fields(std::string_view text) {
  // A run of separators counts as one, so "1,, 2" gives two fields and no field is ever empty;
  // whole() relies on that when it looks at field[0].
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t' || c == '\r') {
      if (!current.empty()) out.push_back(std::move(current)), current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// The whole field must be used up, so "0.25mm" fails although its start is a number; value may
// then already have been overwritten and must not be used.
bool number(const std::string& field, double& value) {
  const char* end = field.data() + field.size();
  const auto [p, ec] = std::from_chars(field.data(), end, value);
  return ec == std::errc() && p == end;
}

// from_chars takes no leading plus sign, so it is stepped over here: "+2" gives 2, while "1.0"
// fails at the point.
bool whole(const std::string& field, int& value) {
  const char* end = field.data() + field.size();
  const auto [p, ec] = std::from_chars(field.data() + (field[0] == '+' ? 1 : 0), end, value);
  return ec == std::errc() && p == end;
}

// The first n numbers of a text; nothing when fewer can be read.
std::optional<std::vector<double>> numbers(std::string_view text, std::size_t n) {
  const std::vector<std::string> f = fields(text);
  // Fields after the n-th are ignored, but a word among the first n makes the whole reading fail;
  // it is not skipped.
  if (f.size() < n) return std::nullopt;
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!number(f[i], v[i])) return std::nullopt;
  return v;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Files written on Windows end their lines in CR LF; getline leaves the CR behind, which would
    // otherwise end up in the title card.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// substr stops at the line's end, so a line shorter than the key simply compares unequal. The
// comparison minds case.
bool starts(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// Three rows of three numbers from lines[first...]; nothing when one cannot be read.
std::optional<Mat3> three_rows(const std::vector<std::string>& lines, std::size_t first) {
  Mat3 m{};
  for (int i = 1; i <= 3; ++i) {
    // Row i is counted from 1 to suit el(), so it sits at lines[first + i - 1]; a file that ends
    // too early gives nothing.
    if (first + static_cast<std::size_t>(i) - 1 >= lines.size()) return std::nullopt;
    const auto row = numbers(lines[first + static_cast<std::size_t>(i) - 1], 3);
    if (!row) return std::nullopt;
    for (int j = 1; j <= 3; ++j) xtalmath::el(m, i, j) = (*row)[static_cast<std::size_t>(j) - 1];
  }
  return m;
}

using ccdpanel::inverse;
using ccdpanel::multiply;

template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

void matrix_lines(const Mat3& m, const Logger& log) {
  using xtalmath::el;
  for (int i = 1; i <= 3; ++i) log(fmt("(10X,3F10.6)", el(m, i, 1), el(m, i, 2), el(m, i, 3)));
}

// Serves both the log and the CELL card: three lengths with four decimals, then three angles with
// three, each nine columns wide.
std::string cell_text(const UnitCell& cell) {
  const auto& c = cell.parameters();
  return fmt("(3F9.4,3F9.3)", c[0], c[1], c[2], c[3], c[4], c[5]);
}

// A number as a message shows it (1e+30, 0.25).
std::string shown(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The instrument's files are named without regard to case (ABSORB.INS, absorb.ins).
bool present(const fs::path& file) { return syskit::resolve_case(file).has_value(); }

// The name of a file of the folder as it is spelled there (a Windows instrument writes ABSORB.INS), or as
// asked for when it is missing.
std::string on_disk(const fs::path& file) {
  const std::optional<fs::path> found = syskit::resolve_case(file);
  return (found ? *found : file).filename().string();
}

std::optional<std::string> read_text(const fs::path& file) {
  try {
    return syskit::read_text_file(file);
  } catch (const syskit::SystemError&) {
    return std::nullopt;
  }
}

// The matrix check against what FRAMESRV or the instrument found.
void compare_orientation(const fs::path& folder, const Mat3& ub, const Logger& log) {
  // The outcome is only logged and has no influence on faces.def. framesrv.matrix takes
  // precedence: when it is there but cannot be read, interact.log is not tried instead.
  log("");
  const std::string absorb = on_disk(folder / "absorb.ins");
  std::optional<Mat3> m;
  std::string source;
  if (present(folder / "framesrv.matrix")) {
    source = "FRAMESRV";
    const auto text = read_text(folder / "framesrv.matrix");
    if (!text) return log(" Matrix in " + absorb + " cannot be checked");
    m = matrix_rows(*text);
  } else if (present(folder / "interact.log")) {
    source = "NANNY";
    const auto text = read_text(folder / "interact.log");
    if (!text) return log(" Matrix in " + absorb + " cannot be checked");
    m = interact_matrix(*text);
  } else {
    return log(" Matrix in " + absorb + " cannot be checked");
  }
  // A missing or singular comparison matrix ends the check without a message; same_orientation
  // would answer false for a singular one and the log would call the matrices different.
  if (!m || !inverse(*m)) return;
  log(" CAD4 orientation matrix from " + source + " :");
  matrix_lines(*m, log);
  log("");
  log(" Matrices from " + absorb + " and " + source + (same_orientation(ub, *m) ? " are same." : " are different !!"));
}

// The symbol check: the elements up to 105 (hahnium by its old symbol too), D and Q; 0 when unknown.
int atomic_number(const orvex::ElementTable& elements, std::string_view typed) {
  // Brought to two characters, capital then small, before any comparison: "CL" becomes "Cl" and
  // "c" becomes "C " with its blank. D then counts as element 1 and Q as element 6.
  std::string symbol(typed.substr(0, 2));
  symbol.resize(2, ' ');
  symbol[0] = xtalmath::to_upper(symbol[0]);
  symbol[1] = xtalmath::to_lower(symbol[1]);
  if (symbol == "D ") return 1;
  if (symbol == "Q ") return 6;
  if (symbol == "Ha") return 105;
  int z = 0;
  std::string name;
  orvex::ElementProperties props{};
  orvex::prop_lookup(elements, symbol, z, name, props);
  return z <= 105 ? z : 0;
}

}  // namespace

AbsorbIns read_absorb_ins(const std::string& text) {
  AbsorbIns ins;
  const std::vector<std::string> lines = lines_of(text);
  if (!lines.empty()) ins.title = lines[0];
  // One pass takes the cards in any order. A repeated RMAT or TMAT replaces the earlier one, and
  // FACE lines are still collected after a matrix has failed.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (starts(line, "RMAT") || starts(line, "TMAT")) {
      const std::optional<Mat3> m = three_rows(lines, i + 1);
      if (!m) {
        ins.format_error = true;
        continue;
      }
      (starts(line, "RMAT") ? ins.r : ins.t) = *m;
      // Together with the loop's own step this lands behind the third row: RMAT at index 2 has its
      // rows at 3 to 5, and reading goes on at 6. After a failed matrix nothing is skipped.
      i += 3;
    } else if (starts(line, "FACE")) {
      // Columns 5 to 80 hold the values; the key just matched guarantees the four characters that
      // substr steps over.
      const std::vector<std::string> f = fields(std::string_view(line).substr(4, 76));
      Face face;
      face.line = static_cast<int>(i) + 1;
      // The indices must be whole numbers and the distance a number; a FACE line that fails this
      // is left out, and fields after the fourth are ignored.
      if (f.size() >= 4 && whole(f[0], face.h) && whole(f[1], face.k) && whole(f[2], face.l) &&
          number(f[3], face.distance))
        ins.faces.push_back(face);
    }
  }
  return ins;
}

// Without a TMAT card T is the unit matrix and UB is simply R. A singular R still passes here,
// which is why run_faceprep tests the cell that comes from UB.
std::optional<Mat3> orientation_matrix(const AbsorbIns& ins) {
  if (ins.format_error) return std::nullopt;
  const std::optional<Mat3> t = inverse(ins.t);
  if (!t) return std::nullopt;
  return multiply(ins.r, *t);
}

std::optional<UnitCell> cell_line(const std::string& text, std::string_view key) {
  for (const std::string& line : lines_of(text)) {
    if (!starts(line, key)) continue;
    // Both keys in use are five characters long, so the numbers are sought in columns 6 to 80. A
    // matching line without six readable numbers does not end the search.
    if (const auto v = numbers(std::string_view(line).substr(std::min<std::size_t>(5, line.size()), 75), 6))
      return UnitCell((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]);
  }
  return std::nullopt;
}

std::optional<Mat3> matrix_rows(const std::string& text) { return three_rows(lines_of(text), 0); }

std::optional<Mat3> interact_matrix(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (starts(lines[i], "RMAT")) return three_rows(lines, i + 2);
  return std::nullopt;
}

bool same_orientation(const Mat3& ub, const Mat3& m) {
  const std::optional<Mat3> mi = inverse(m);
  if (!mi) return false;
  // If UB = P M, then P = UB M^-1. A signed permutation has three entries of 1 or -1 and six
  // zeros, so its magnitudes add up to 3; a turn of 45 degrees about one axis gives 1 + 4 x 0.707
  // = 3.83. The margin of 0.05 absorbs the rounding of printed matrices.
  const Mat3 p = multiply(ub, *mi);
  double sum = 0;
  for (double v : p) sum += std::abs(v);
  return std::abs(3 - sum) < 0.05;
}

MuOutcome mu_from_contents(const orvex::ElementTable& elements, std::string_view contents, double wavelength,
                           double volume) {
  const ccdpanel::FormulaSplit split = ccdpanel::split_formula(contents);
  const std::vector<ccdpanel::FormulaPart>& parts = split.parts;
  if (parts.empty()) return {0, ccdpanel::uninterpretable_words(split), false};
  // The three bands as single-precision values, as the program has always compared them.
  const auto lambda = static_cast<float>(wavelength);
  // Index into an element row's props for the matching radiation: Mo for 0.71073, Cu for 1.5418,
  // Ag for 0.5608. The band limits themselves are outside, so 0.71 is refused.
  int column = 0;
  if (lambda > 0.71f && lambda < 0.72f)
    column = 14;
  else if (lambda > 1.52f && lambda < 1.56f)
    column = 11;
  else if (lambda > 0.55f && lambda < 0.57f)
    column = 17;
  else
    return {0, "Wavelength must be either Cu, Mo or Ag !", true};
  // Cross-sections add up over the contents of the whole cell, since the sum is divided by the
  // cell's volume: 1000 barns in 500 cubic angstroms give 2 per cm, that is 0.2 per mm. One
  // unknown element gives up the whole sum, as a partial one would be too small.
  double sum = 0;
  for (const ccdpanel::FormulaPart& p : parts) {
    int z = atomic_number(elements, p.symbol);
    if (z == 0) {
      std::string shown = p.symbol;
      shown.resize(2, ' ');
      return {0, " Unknown element : " + shown, false};
    }
    // Americium to californium have rows of their own only when written as the symbols are spelt.
    const bool own_row = p.symbol == "Am" || p.symbol == "Cm" || p.symbol == "Bk" || p.symbol == "Cf";
    // Heavier elements borrow the row of element 94: "Ha", number 105, is calculated with row 94,
    // while "Am" keeps its own.
    if (z > 94 && !own_row) z = 94;
    sum += p.count * elements.row(z).props[static_cast<std::size_t>(column)];
  }
  // Barns per cubic angstrom are reciprocal centimetres; a tenth of that per millimetre.
  return {volume > 0 ? 0.1 * sum / volume : 0.0, {}, false};
}

std::string run_faceprep(const fs::path& folder, const std::array<std::string, 2>& words, const Asker& ask,
                         const Logger& log, const ElementLoader& elements, std::string* why) {
  // Every failure leaves through here: the empty string tells the caller that no faces.def was
  // made, and the reason is stored only if the caller gave a place for it.
  const auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return std::string();
  };
  // Zero stands for "not given"; a blank or unreadable word leaves it in place and leads to the
  // dialog further down.
  double lambda = 0, mu = 0;
  if (const auto v = numbers(words[0], 1)) lambda = (*v)[0];
  if (const auto v = numbers(words[1], 1)) mu = (*v)[0];
  const std::optional<std::string> absorb = read_text(folder / "absorb.ins");
  if (!absorb)
    return fail("no absorb.ins in " + folder.string() +
                ": faceprep makes faces.def from that face-indexing file of a KappaCCD experiment; usage: "
                "faceprep [WAVELENGTH [MU]]");
  const std::string absorb_name = on_disk(folder / "absorb.ins");
  log(" Reading Nonius/Collect file " + absorb_name);
  log("");
  const AbsorbIns ins = read_absorb_ins(*absorb);
  std::optional<UnitCell> cell;
  // Unreadable or singular matrices do not end the run, because framesrv.ins or interact.log may
  // still supply the cell.
  if (ins.format_error) {
    log(" Error in " + absorb_name + " format");
  } else if (const std::optional<Mat3> ub = orientation_matrix(ins); !ub) {
    log(" Zero determinant !");
  } else {
    cell = xtalmath::cell_from_ub(*ub);
    // A singular UB describes no cell: its card shows zeros.
    if (!cell->is_valid()) cell = UnitCell(0, 0, 0, 0, 0, 0);
    log(" CAD4 orientation matrix from " + absorb_name + ":");
    matrix_lines(*ub, log);
    log("");
    log(" Conventional cell :" + std::string(10, ' ') + cell_text(*cell));
    compare_orientation(folder, *ub, log);
  }
  // Columns 2 to 80 of the first line become the title; its first character is dropped. The length
  // test keeps substr from throwing on an empty title.
  std::string out = "TITL  " + (ins.title.size() > 1 ? ins.title.substr(1, 79) : std::string()) + "\n";

  // A cell found here replaces the one from the matrix. interact.log is consulted only when
  // framesrv.ins is absent; if the chosen file has no readable cell line, the matrix cell stays.
  if (present(folder / "framesrv.ins")) {
    if (const auto text = read_text(folder / "framesrv.ins"))
      if (const auto c = cell_line(*text, "DCELL")) cell = c;
  } else if (present(folder / "interact.log")) {
    if (const auto text = read_text(folder / "interact.log"))
      if (const auto c = cell_line(*text, "Cell:")) cell = c;
  }
  if (!cell) {
    // Without a cell gaussian could do nothing with the faces.
    log(" No unit cell in " + absorb_name + ", " + on_disk(folder / "framesrv.ins") + " or " +
        on_disk(folder / "interact.log"));
    return fail("no unit cell in absorb.ins, framesrv.ins or interact.log");
  }
  // Worked out from the orientation or read in degrees: the reason in the words of every reader of a cell.
  if (const std::string reason = xtalmath::cell_fault_reason(cell->parameters(), xtalmath::CardAngles::converted);
      !reason.empty())
    return fail("the cell of " + absorb_name + ", framesrv.ins or interact.log is no crystal's (" + reason + ")");
  for (const Face& f : ins.faces)
    if (!(std::fabs(f.distance) <= gaussian::largest_face_distance))
      return fail(absorb_name + " line " + std::to_string(f.line) + ": a face " + shown(f.distance) +
                  " mm from the crystal's centre; the distances are in mm, at most " +
                  shown(gaussian::largest_face_distance));
  const double volume = cell->volume();
  log("");
  log(" Volume = " + fmt("(F9.2)", volume));

  // A missing wavelength brings up the dialog even when mu was given. Cancelling then keeps that
  // mu and the run goes on; accepting replaces it by the dialog's value, and a 0 there leads to
  // the cell contents.
  if (lambda <= 0 || mu <= 0) {
    double asked_mu = 0;
    std::string contents;
    if (ask && ask(lambda, asked_mu, contents)) mu = asked_mu;
    if (!(mu > 0)) {
      if (xtalmath::trim(contents).empty())
        return fail(
            "no absorption coefficient: give the wavelength and mu (mm-1) on the command line, "
            "faceprep WAVELENGTH MU, or the cell contents in its dialog");
      // The table is loaded only on this path, so a run with a known coefficient works without it.
      const orvex::ElementTable* table = elements ? elements() : nullptr;
      if (!table) {
        log(" The element table cannot be read");
        return fail("the element table cannot be read");
      }
      const MuOutcome outcome = mu_from_contents(*table, contents, lambda, volume);
      if (!outcome.message.empty()) log(outcome.message);
      // A wavelength outside the three bands and a coefficient that is not positive end the run
      // alike; the log has the message as it came, the caller gets it trimmed.
      if (outcome.stop || !(outcome.mu > 0)) return fail(std::string(xtalmath::trim(outcome.message)));
      mu = outcome.mu;
    }
  }
  // The ABSC card holds mu in 7 columns with 3 decimals.
  if (!(mu < 1000))
    return fail("an absorption coefficient of " + shown(mu) + " mm-1: no crystal absorbs 1000 mm-1 or more");
  log(" Linear absorption coefficient (mm-1) = " + fmt("(F8.3)", mu));
  out += "CELL  " + cell_text(*cell) + "\n";
  // Fixed columns, faces in file order: 1 0 -2 at 0.125 mm becomes "FACE      1    0   -2  0.125".
  for (const Face& f : ins.faces) out += "FACE  " + fmt("(3I5,F7.3)", f.h, f.k, f.l, f.distance) + "\n";
  out += "ABSC  " + fmt("(F7.3)", mu) + "\n";
  // The text is returned only after the file has been written, so a non-empty result means
  // faces.def holds exactly these cards.
  try {
    syskit::write_file_atomic(folder / "faces.def", out);
  } catch (const syskit::SystemError& e) {
    return fail(std::string("faces.def cannot be written: ") + e.what());
  }
  return out;
}

}  // namespace faceprep
