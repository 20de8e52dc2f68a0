// The GX model format: reader, writer, conversion from SHELX conventions and the numbered export.
#include "orvex/model/gx_model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/edit.hpp"
#include "orvex/model/model_exports.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spf_export.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "sfac_types.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

// Reads a structure model card by card into the shared STRUCTURE_MODEL and writes such a model out
// again as GX cards. MDLIN sets the counts and the defaults of MDLDAT, then GxReader::run splits
// each card into fields and hands it to the method for its keyword. The order of cards matters: a
// plain atom line needs its SFAC types counted, ATOMSD needs its atom stored, and CELLSD converts
// with the cell held at that moment. write_gx puts the cards out in an order that meets this. A
// model read in SHELX conventions goes through convert_to_gx first, and only once, since a second
// call would swap the U terms back.
constexpr std::size_t RECORD_COLUMNS = 72;
// Rounded to six digits, so 90 degrees becomes a cosine of about -0.0000007 and not 0.
constexpr double degrees_to_radians = 0.0174533;

// Which atoms of the last MDLIN came from plain atom lines (and so hold the SHELX U order).
std::vector<unsigned char> plain_line_atoms;

// Holds one card at a time: buf_, n_, start_ and width_ describe the card being read and are
// replaced by the next one. Everything that must outlast a card goes into the model through m_.
class GxReader {
 public:
  GxReader(std::istream& in, std::string_view name) : in_(in), name_(name.empty() ? "the model file" : name) {}
  void run();

 private:
  // Characters beyond column 72 are dropped before the fields are split. The carriage return goes
  // first, so that it neither counts as a column nor sticks to the last field.
  bool next_record(std::string& r) {
    if (!std::getline(in_, r)) return false;
    ++line_;
    if (!r.empty() && r.back() == '\r') r.pop_back();
    if (r.size() > RECORD_COLUMNS) r.resize(RECORD_COLUMNS);
    return true;
  }
  // Fields are counted from 1, and start_ counts the columns of buf_ from 1 as well, hence the two
  // subtractions. The view points into buf_ and is stale once buf_ is assigned again.
  std::string_view field(int i) const {
    return std::string_view(buf_).substr(static_cast<std::size_t>(start_[i - 1] - 1),
                                         static_cast<std::size_t>(width_[i - 1]));
  }
  // The error flag lives in the shared model, and WINTOMA_MAIN and RUN_WINTOMA take a flag left
  // set as a failed read. It is therefore turned into the return value and cleared after each
  // conversion; reader_status is left as it is.
  bool real(int i, double& v) {
    FFORMT(buf_, start_[i - 1], width_[i - 1], v, m_.reader_error, m_.reader_status);
    const bool ok = m_.reader_error == 0;
    m_.reader_error = 0;
    return ok;
  }
  bool integer(int i, int& v) {
    IFORMT(buf_, start_[i - 1], width_[i - 1], v, m_.reader_error, m_.reader_status);
    const bool ok = m_.reader_error == 0;
    m_.reader_error = 0;
    return ok;
  }
  // Numeric fields after the keyword, the CN field left out.
  void cell(bool su);
  void lambda();
  void latt();
  void symm();
  // The digits of a SYMM number from p on into value; false when there are more than an operator
  // can have (p is then past all of them).
  bool symmetry_digits(std::size_t& p, std::size_t end, long& value) const;
  void sfac();
  void contents();
  void scale();
  void atom(bool named);
  void atom_su();
  int type_of_element(const std::string& symbol);

  std::istream& in_;
  std::string name_;
  int line_ = 0;  // of the last record read
  StructureModel& m_ = STRUCTURE_MODEL;
  std::string buf_;
  int n_ = 0;
  FieldColumns start_{}, width_{};
};

// Works through the stream to its end, one card per turn. A card that cannot be used is dropped
// and reading goes on, except when the stream ends where a continuation record is due.
void GxReader::run() {
  std::string r;
  while (next_record(r)) {
    buf_ = " " + r;
    PARSE(buf_, n_, start_, width_);
    if (n_ == 0) continue;
    // A last field that begins with "=" announces a continuation. The sign is blanked so that it
    // does not count as a field once the two records are joined.
    if (buf_[static_cast<std::size_t>(start_[n_ - 1] - 1)] == '=') {
      buf_[static_cast<std::size_t>(start_[n_ - 1] - 1)] = ' ';
      std::string more;
      if (!next_record(more)) {
        OVXINFOMESSAGE("Model file ends on a continuation line");
        return;
      }
      // A full record takes 73 characters with the blank put in front, so the padding starts the
      // second record at the same column however short the first was. The field positions found
      // before no longer hold, and the joined text is split again.
      buf_ = xtalmath::padded(buf_, RECORD_COLUMNS + 1) + more;
      PARSE(buf_, n_, start_, width_);
      if (n_ == 0) continue;
    }
    // Eight characters suffice for the longest keywords, CONTENTS and EXTINCTN; a longer word is
    // compared by its first eight.
    const std::string key = xtalmath::upper(field(1).substr(0, std::min<std::size_t>(8, field(1).size())));
    if (key == "REMARK") continue;
    if (n_ == 1) {
      OVXERRORMESSAGE(key + " <<<<<<< ignored - no parameters");
      continue;
    }
    if (key == "TITLE") {
      // The title is taken as raw text from the start of the second field, not put together from
      // fields, so the blanks between its words survive.
      const auto s = static_cast<std::size_t>(start_[1] - 1);
      m_.title = std::string(xtalmath::trim_right(std::string_view(buf_).substr(s, TITLE_LENGTH)));
    } else if (key == "CELL") {
      cell(false);
    } else if (key == "CELLSD") {
      cell(true);
    } else if (key == "LAMBDA") {
      lambda();
    } else if (key == "LATT") {
      latt();
    } else if (key == "SYMM") {
      symm();
    } else if (key == "SFAC") {
      sfac();
    } else if (key == "CONTENTS") {
      contents();
    } else if (key == "SCALE") {
      scale();
    } else if (key == "EXTINCTN") {
      real(2, m_.extinction);
    } else if (key == "ETA") {
      real(2, m_.eta);
    } else if (key == "ATOM") {
      atom(true);
    } else if (key == "ATOMSD") {
      atom_su();
    } else {
      // Any other word is tried as the label of a plain atom line. atom() drops the line without a
      // message when the field where the type number belongs is no integer.
      atom(false);
    }
  }
}

// Serves CELL and CELLSD, which both take three to six numbers: the axes, then the angle terms.
// Numbers left out keep the value the model already has, which after MDLDAT is a cosine of 0.
void GxReader::cell(bool su) {
  if (n_ < 4 || n_ > 7) {
    OVXINFOMESSAGE(su ? "CELLSD data invalid" : "Unit cell data invalid");
    return;
  }
  // The file gives angles as cosines; a value above 1 is an angle in degrees. What was read before
  // a bad field stays.
  const xtalmath::Vec3& cosines = m_.cell.cosines();
  std::array<double, 6> cell = {m_.cell.a(), m_.cell.b(), m_.cell.c(), cosines[0], cosines[1], cosines[2]};
  for (int i = 2; i <= n_; ++i) {
    double v = 0;
    if (!real(i, v)) break;
    const auto k = static_cast<std::size_t>(i - 2);
    if (!su) {
      // An angle term of 120 is stored as its cosine, about -0.5, while -0.5 is kept as it stands.
      cell[k] = k >= 3 && v > 1.0 ? std::cos(v * degrees_to_radians) : v;
    } else if (k >= 3 && v > 0.001) {
      const double c = cell[k];
      // The su of a cosine is sin(angle) times the su of the angle in radians, and the sine comes
      // from the stored cosine. With cosine -0.5 and su 0.02 degrees: 0.866 * 0.02 * 0.0174533 =
      // 0.000302. A value of 0.001 or less counts as the su of a cosine already. The max keeps the
      // root real for a cosine beyond 1.
      m_.cell_su[k] = std::sqrt(std::max(0.0, 1 - c * c)) * v * degrees_to_radians;
    } else {
      m_.cell_su[k] = v;
    }
  }
  // The su were stored one by one in the loop; only a CELL card goes on to replace the cell.
  if (su) return;
  m_.cell = xtalmath::UnitCell::from_cosines(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  // Kept as read, for the file to be mended; every user of the cell asks whether it is one. The box gives the
  // reason as every reader of a CELL card gives it; the angles are judged as the cosines stand for them.
  if (const std::string fault = xtalmath::cell_card_fault(m_.cell.parameters(), {"the CELL card", name_, line_},
                                                          xtalmath::CardAngles::converted);
      !fault.empty())
    OVXINFOMESSAGE(literal_text(fault));
}

// The wavelength of the LAMBDA card, held to the bound of every reader of a wavelength: one beyond it is said
// and not taken (the model keeps the one it had).
void GxReader::lambda() {
  double v = 0;
  if (!real(2, v)) return;
  if (const std::string fault = xtalmath::wavelength_fault(v, {"the LAMBDA card", name_, line_}); !fault.empty()) {
    OVXINFOMESSAGE(literal_text(fault));
    return;
  }
  m_.wavelength = v;
}

// Digits after the ninth are stepped over but not added, so value stays at or below 999999999 and
// cannot overflow even a 32-bit long.
bool GxReader::symmetry_digits(std::size_t& p, std::size_t end, long& value) const {
  constexpr int most = 9;
  value = 0;
  int digits = 0;
  for (; p < end && std::isdigit(static_cast<unsigned char>(buf_[p])); ++p)
    if (++digits <= most) value = value * 10 + (buf_[p] - '0');
  return digits <= most;
}

void GxReader::latt() {
  const std::string centricity = xtalmath::upper(field(2).substr(0, 1));
  if (centricity != "A" && centricity != "C") {
    OVXINFOMESSAGE("Invalid centricity or lattice type: " + centricity);
    return;
  }
  // Set before the lattice letter is looked at, so a card with a good centricity and a bad letter
  // still changes the centricity.
  m_.acentric = centricity == "A" ? 1 : 0;
  if (n_ < 3) return;
  const std::string letter = xtalmath::upper(field(3).substr(0, 1));
  static constexpr std::string_view letters = "PIRFABC";
  const auto at = letters.find(letter.empty() ? ' ' : letter[0]);
  if (letter.empty() || at == std::string_view::npos) {
    // An unknown letter names no lattice: the lattice stays as it was.
    OVXINFOMESSAGE("Invalid centricity or lattice type: " + letter);
    return;
  }
  constexpr double h = 0.5, t1 = 1.0 / 3, t2 = 2.0 / 3;
  std::vector<std::array<double, 3>> t{{0, 0, 0}};
  switch (letters[at]) {
  case 'I': t.push_back({h, h, h}); break;
  case 'R':
    t.push_back({t1, t2, t2});
    t.push_back({t2, t1, t1});
    break;
  case 'F':
    t.push_back({h, h, 0});
    t.push_back({h, 0, h});
    t.push_back({0, h, h});
    break;
  case 'A': t.push_back({0, h, h}); break;
  case 'B': t.push_back({h, 0, h}); break;
  case 'C': t.push_back({h, h, 0}); break;
  default: break;
  }
  m_.lattice_point_count = static_cast<int>(t.size());
  // Entries beyond the new count are zeroed, so a second LATT card leaves nothing of the first.
  for (std::size_t i = 0; i < m_.lattice_translations.size(); ++i)
    m_.lattice_translations[i] = i < t.size() ? t[i] : std::array<double, 3>{0, 0, 0};
}

// As the SHELX SYMM card, except that "." is no part of a number (fractions only).
void GxReader::symm() {
  std::size_t p = static_cast<std::size_t>(start_[1] - 1);
  const std::size_t end = buf_.size();
  while (p < std::min<std::size_t>(end, 144)) {
    xtalmath::RealSymOp::Rows op{};
    bool complete = true, broken = false, empty = false;
    for (int r = 0; r < 3 && complete; ++r) {
      auto& row = op[static_cast<std::size_t>(r)];
      int sign = 1;
      bool have = false, any = false;
      double number = 0;
      char ended = 0;
      // A number is a translation only if no axis letter takes it up first, so it is held back
      // until the next sign or the end of the row. For "1/2-X" the minus sign adds 0.5 to the
      // translation, then X puts -1 in column 0.
      auto flush = [&] {
        if (have) row[3] += sign * number;
        sign = 1;
        have = false;
        number = 0;
      };
      for (;;) {
        while (p < end && buf_[p] == ' ') ++p;
        if (p >= end) {
          flush();
          break;
        }
        const char c = xtalmath::to_upper(buf_[p++]);
        any = true;
        if (c == ',' || c == ';') {
          flush();
          ended = c;
          break;
        }
        if (c == '+' || c == '-') {
          flush();
          sign = c == '-' ? -1 : 1;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
          // The first digit has already been consumed; going back one place lets symmetry_digits
          // read the number whole.
          --p;
          long num = 0, den = 1;
          bool fits = symmetry_digits(p, end, num);
          if (fits && p < end && buf_[p] == '/') {
            ++p;
            fits = symmetry_digits(p, end, den);
          }
          if (!fits) {
            // No coefficient or translation of a real operator runs to that many digits.
            OVXINFOMESSAGE("Equivalent position sequence is incorrect");
            return;
          }
          // A slash with no digits after it leaves den at 0, as "/0" does; the number then counts
          // as 0 and nothing is divided by zero.
          number = den != 0 ? static_cast<double>(num) / static_cast<double>(den) : 0;
          have = true;
        } else if (c == 'X' || c == 'Y' || c == 'Z') {
          // A number still pending here is the coefficient, even with blanks between: "1/2 X" is
          // half of X, while "1/2 + X" is a shift by one half. A bare letter counts as 1.
          row[static_cast<std::size_t>(c - 'X')] += sign * (have ? number : 1.0);
          sign = 1;
          have = false;
          number = 0;
        } else {
          OVXERRORMESSAGE(std::string("Wrong equivalent position delimiter: ") + c);
          flush();
          // The stray character ends the row as a comma would. In the first two rows reading goes
          // on with the next row; in the third a comma is out of place, and the card is reported
          // as incorrect.
          ended = ',';
          break;
        }
      }
      // Nothing but blanks where a new operator would begin, as after a closing ";", is the normal
      // end of the card and gives no message.
      if (r == 0 && !any) {
        empty = true;
        break;
      }
      // Rows one and two must end with a comma, the third with ";" or the end of the text. A wrong
      // end in the first two drops the operator; in the third all rows are known, so the operator
      // is still stored and only the rest of the card is given up.
      const bool ok = r < 2 ? ended == ',' : ended != ',';
      if (!ok) {
        OVXINFOMESSAGE("Equivalent position sequence is incorrect");
        broken = true;
        complete = r == 2;
      }
    }
    if (empty || !complete) return;
    // The count starts at 1 for the operator that MDLDAT puts in the first slot, so an identity on
    // a card is not stored again. Operators beyond MAX_OPERATORS are dropped without a message.
    bool identity = true;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) identity = identity && std::abs(op[r][c] - (r == c ? 1.0 : 0.0)) <= 1e-30;
    if (!identity && m_.operator_count < MAX_OPERATORS)
      m_.operators[static_cast<std::size_t>(m_.operator_count++)] = xtalmath::RealSymOp::from_rows(op);
    if (broken) return;
  }
}

void GxReader::sfac() {
  if (m_.sfac_count >= MAX_SFAC_TYPES) return;
  // The type number is given out before the data are checked. A card with bad numbers so leaves a
  // type with zero coefficients, and the types after it keep the numbers that plain atom lines
  // use.
  const int t = ++m_.sfac_count;
  std::string name(field(2).substr(0, std::min<std::size_t>(SFAC_NAME_LENGTH, field(2).size())));
  m_.sfac_names[static_cast<std::size_t>(t - 1)] = name;
  m_.sfac(t).fill(0);
  const int numbers = n_ - 2;
  if (numbers < 11 || numbers > 14) {
    OVXINFOMESSAGE("SFAC " + xtalmath::padded(name, SFAC_NAME_LENGTH) + " data invalid");
    return;
  }
  // Filled apart from the model and copied only when each number has been read, so a bad field
  // leaves all coefficients zero. With fewer than 14 numbers the last ones stay 0.
  SfacCoefficients c{};
  for (int i = 0; i < numbers; ++i)
    if (!real(i + 3, c[static_cast<std::size_t>(i)])) return;
  m_.sfac(t) = c;
}

// Looks through the types already held, whatever the case of the letters, and otherwise has LOOKUP
// add a new one. The result is 0 only while the model has no type at all, which contents() tests
// before it uses the number as an index.
int GxReader::type_of_element(const std::string& symbol) {
  for (int t = 1; t <= m_.sfac_count; ++t)
    if (xtalmath::iequals(m_.sfac_names[static_cast<std::size_t>(t - 1)], symbol)) return t;
  const int t = LOOKUP(symbol);
  return t != 0 ? t : m_.sfac_count;
}

// Each entry is a count joined to a symbol: "24C" gives 24 for C, and "C" alone gives 1. An entry
// without a symbol ends the card, and the counts before it stay.
void GxReader::contents() {
  for (int i = 2; i <= n_; ++i) {
    const std::string token(field(i));
    std::size_t d = 0;
    while (d < token.size() && std::isdigit(static_cast<unsigned char>(token[d]))) ++d;
    if (d == token.size()) {
      OVXINFOMESSAGE("Invalid contents entry " + token);
      return;
    }
    // A count of more digits than an int holds is no count of atoms.
    if (d > 9) {
      OVXINFOMESSAGE("Invalid contents entry " + token);
      return;
    }
    // At most nine digits get this far, so stoi cannot overflow an int.
    const int count = d == 0 ? 1 : std::stoi(token.substr(0, d));
    const int t = type_of_element(token.substr(d));
    if (t >= 1) m_.unit_counts[static_cast<std::size_t>(t - 1)] = count;
  }
}

void GxReader::scale() {
  int count = n_ - 1;
  if (count > 4) {
    OVXINFOMESSAGE("Maximum 4 scale factors allowed: remainder ignored");
    count = 4;
  }
  // Both counts are set because write_gx takes the smaller of the two as its number of scale
  // factors. A field that cannot be read does not stop the ones after it.
  m_.z = count;
  m_.free_variable_count = count;
  for (int i = 0; i < count; ++i) real(i + 2, m_.free_variables[static_cast<std::size_t>(i)]);
}

// Reads both kinds of atom card. The atom is counted only after all its numbers have been read and
// at least x, y and z are there, so a rejected card leaves no half-filled atom.
void GxReader::atom(bool named) {
  if (m_.atom_count >= MAX_ATOMS) return;
  // An ATOM card names the atom in its second field; a plain atom line begins with the label.
  const int at = named ? 2 : 1;
  if (n_ < at) return;
  std::string label(field(at).substr(0, std::min<std::size_t>(LABEL_LENGTH, field(at).size())));
  // The CN field may stand anywhere after the label; it is no numeric field.
  std::vector<int> numeric;
  int connectivity = 0;
  for (int i = at + 1; i <= n_; ++i) {
    const std::string f = xtalmath::upper(field(i));
    if (f.starts_with("CN")) {
      // The letters are blanked and the number is read from the columns after them, so "CN4" gives
      // 4. A CN field with no readable number gives 0.
      buf_.replace(static_cast<std::size_t>(start_[i - 1] - 1), 2, "  ");
      int cn = 0;
      if (width_[i - 1] > 2 &&
          (IFORMT(buf_, start_[i - 1] + 2, width_[i - 1] - 2, cn, m_.reader_error, m_.reader_status),
           m_.reader_error == 0))
        connectivity = cn;
      m_.reader_error = 0;
      continue;
    }
    numeric.push_back(i);
  }
  int type = 0;
  std::size_t first = 0;
  if (named) {
    // The part of the label before the bracket names the element: "CL(3)" asks for the type CL. A
    // label without a bracket is looked up whole.
    type = type_of_element(label.substr(0, label.find('(')));
  } else {
    if (numeric.empty() || !integer(numeric[0], type)) return;
    // The type number points into the SFAC types read so far, so those cards must come before the
    // plain atom lines.
    if (type > m_.sfac_count || type < 1) {
      OVXERRORMESSAGE("Type number out of range for " + label);
      return;
    }
    first = 1;
  }
  // label, x, y, z, occupancy and up to six U: at most eleven fields in all.
  std::vector<double> v;
  for (std::size_t j = first; j < numeric.size() && v.size() < 10; ++j) {
    double x = 0;
    if (!real(numeric[j], x)) return;
    v.push_back(x);
  }
  if (v.size() < 3) return;
  const auto i = static_cast<std::size_t>(m_.atom_count++);
  if (plain_line_atoms.size() <= i) plain_line_atoms.resize(i + 1);
  plain_line_atoms[i] = named ? 0 : 1;
  m_.labels[i] = std::string(xtalmath::trim_right(label));
  m_.atom_type[i] = type;
  m_.gx_connectivity[i] = connectivity;
  m_.xyz[i] = {v[0], v[1], v[2]};
  // A card that stops after the coordinates keeps the occupancy of 1 and the isotropic U of 0.05
  // set by MDLDAT.
  if (v.size() > 3) m_.occupancy[i] = v[3];
  // One U is isotropic and six are anisotropic. Two to five make no valid set: the first is kept,
  // the others are zeroed and the atom is reported.
  const std::size_t nu = v.size() > 4 ? v.size() - 4 : 0;
  std::array<double, 6> u = m_.u[i];
  for (std::size_t k = 0; k < nu; ++k) u[k] = v[4 + k];
  if (nu == 6 && !named) std::swap(u[3], u[5]);  // plain lines carry U12 U13 U23: the model holds U23 U13 U12
  if (nu >= 2 && nu <= 5) {
    std::fill(u.begin() + 1, u.end(), 0.0);
    OVXERRORMESSAGE("Atom " + xtalmath::padded(label, LABEL_LENGTH) + "has invalid Uij parameters");
  }
  m_.u[i] = u;
}

void GxReader::atom_su() {
  const std::string label = xtalmath::padded(field(2), LABEL_LENGTH);
  int atom = -1;
  // Both names are padded to the same length, so trailing blanks do not count. The first atom with
  // the name gets the values; a card whose atom has not been read yet is passed over without a
  // message.
  for (int a = 0; a < m_.atom_count; ++a)
    if (xtalmath::padded(m_.labels[static_cast<std::size_t>(a)], LABEL_LENGTH) == label) {
      atom = a;
      break;
    }
  if (atom < 0) return;
  const auto i = static_cast<std::size_t>(atom);
  // Fields 3 to 12 are the su of x, y, z, the occupancy and the six U, so k runs from 0 to 9. A
  // bad field ends the card, and those before it stay.
  for (int f = 3; f <= std::min(n_, 12); ++f) {
    double x = 0;
    if (!real(f, x)) return;
    const int k = f - 3;
    if (k < 3)
      m_.xyz_su[i][static_cast<std::size_t>(k)] = x;
    else if (k == 3)
      m_.occupancy_su[i] = x;
    else
      m_.u_su[i][static_cast<std::size_t>(k - 4)] = x;
  }
  if (n_ >= 13) OVXINFOMESSAGE("Excess fields ignored on ATOMSD entry");
}

}  // namespace

// Puts defaults in the model but does not touch the counts of atoms, types, operators and lattice
// points; MDLIN sets those itself. The defaults matter because the card readers leave alone
// whatever a card does not give.
void MDLDAT() {
  StructureModel& m = STRUCTURE_MODEL;
  for (auto& o : m.occupancy) o = 1.0;
  for (auto& u : m.u) u = {0.05, 0, 0, 0, 0, 0};
  m.gx_connectivity.fill(0);
  for (auto& s : m.xyz_su) s = {0, 0, 0};
  m.occupancy_su.fill(0);
  for (auto& s : m.u_su) s = {0, 0, 0, 0, 0, 0};
  m.cell = xtalmath::UnitCell::from_cosines(1, 1, 1, 0, 0, 0);
  m.cell_su = {0, 0, 0, 0, 0, 0};
  m.gx_cosines = true;
  for (int t = 0; t < 13; ++t) {
    m.sfac_coefficients[static_cast<std::size_t>(t)].fill(0);
    m.unit_counts[static_cast<std::size_t>(t)] = 0;
  }
  for (int f = 0; f < 4; ++f) m.free_variables[static_cast<std::size_t>(f)] = 0;
  m.title.clear();
  m.z = 1;
  m.wavelength = 0;
  m.extinction = 0;
  // The writer leaves out the ETA card at exactly this value, so a model without the card reads
  // back the same.
  m.eta = 1.0;
  for (auto& t : m.lattice_translations) t = {0, 0, 0};
  m.operators[0] = xtalmath::RealSymOp{};
}

// Replaces the model held in STRUCTURE_MODEL with the one in the stream, read from its start
// wherever the stream stood before.
void MDLIN(std::istream& in, std::string_view name) {
  StructureModel& m = STRUCTURE_MODEL;
  m.acentric = 0;
  m.operator_count = 1;
  m.lattice_point_count = 1;
  m.atom_count = 0;
  m.sfac_count = 0;
  MDLDAT();
  plain_line_atoms.clear();
  // A stream read to its end has its fail state set, and seekg does nothing in that state, so the
  // flags are cleared first.
  in.clear();
  in.seekg(0);
  GxReader(in, name).run();
}

// Answers for the atoms of the last MDLIN only; an index outside them gives false.
bool gx_atom_in_shelx_order(int index) {
  return index >= 0 && static_cast<std::size_t>(index) < plain_line_atoms.size() &&
         plain_line_atoms[static_cast<std::size_t>(index)] != 0;
}

// If the unit has no stream, nothing is read and the model is not reset either.
void MDLIN(int unit) {
  if (std::fstream* f = find_unit(unit)) MDLIN(*f);
}

// Adds the element as a new type with a unit count of 0 and returns its number, counted from 1. It
// returns 0 for an unknown element, with a message, and for a full table, without one. The
// coefficients are asked for at the wavelength held now, and a later LAMBDA card does not change
// them.
int LOOKUP(const std::string& name) {
  StructureModel& m = STRUCTURE_MODEL;
  SfacCoefficients c{};
  if (!detail::element_type_coefficients(name, m.wavelength, false, c)) {
    OVXINFOMESSAGE("Unrecognised atom type " + name);
    return 0;
  }
  if (m.sfac_count >= MAX_SFAC_TYPES) return 0;
  const int t = ++m.sfac_count;
  m.sfac_names[static_cast<std::size_t>(t - 1)] = name;
  m.sfac(t) = c;
  m.unit_counts[static_cast<std::size_t>(t - 1)] = 0;
  return t;
}

// Returns 1 when each line is empty or begins with a blank, and 0 at the first line with something
// else in column one. A missing file gives 0, an empty or unreadable one gives 1.
int LFVAX(const std::filesystem::path& file) {
  const auto path = syskit::resolve_case(file);
  if (!path || !syskit::is_file(*path)) return 0;
  std::string text;
  try {
    text = syskit::read_text_file(*path);
  } catch (const std::exception&) {
    return 1;
  }
  std::size_t p = 0;
  while (p < text.size()) {
    if (text[p] != ' ' && text[p] != '\n' && text[p] != '\r') return 0;
    // Only the first column counts, so the search goes straight on to the start of the next line.
    const auto e = text.find('\n', p);
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return 1;
}

// ------------------------------------------------------------------------------------ writer

namespace {

constexpr double gx_zero = 1e-30;

// A number as the GX reader takes it back: a whole number, a reduced fraction of twelfths, or
// else a fraction over 1000000.
std::string gx_fraction(double v, bool numerator_in_two_columns) {
  long num = 0, den = 1;
  const double twelfths = v * 12;
  const long n = std::lround(twelfths);
  if (std::abs(twelfths - static_cast<double>(n)) <= 1e-4) {
    // For n = 0 the gcd is 12, which brings the fraction to 0 over 1, and the text is a plain "0".
    const long g = std::gcd(n, 12L);
    num = n / (g == 0 ? 1 : g);
    den = 12 / (g == 0 ? 12 : g);
  } else {
    constexpr long million = 1000000;
    const long m = std::lround(v * static_cast<double>(million));
    const long g = std::gcd(m, million);
    num = m / (g == 0 ? 1 : g);
    den = million / (g == 0 ? million : g);
  }
  // The numerator takes at least two columns where the SHELX writer gives it two (" 1/2").
  std::string out = std::to_string(num);
  if (numerator_in_two_columns && out.size() < 2) out.insert(0, 2 - out.size(), ' ');
  if (den != 1) out += "/" + std::to_string(den);
  return out;
}

// Writes the translation first and then the axis terms: a coefficient of -1 for X with a shift of
// 0.5 gives " 1/2 - X". A shift that rounds to zero at six decimals is left out.
std::string gx_row_text(double c1, double c2, double c3, double t) {
  std::string row;
  if (std::abs(t) > gx_zero && std::lround(t * 1e6) != 0) row += gx_fraction(t, true);
  const double c[3] = {c1, c2, c3};
  for (int k = 0; k < 3; ++k) {
    if (std::abs(c[k]) <= gx_zero) continue;
    // The sign is written for positive terms too. Without it the reader would take the translation
    // before the letter as its coefficient.
    row += c[k] < 0 ? " - " : " + ";
    if (std::abs(std::abs(c[k]) - 1) > gx_zero) row += gx_fraction(std::abs(c[k]), false);
    row += static_cast<char>('X' + k);
  }
  return row;
}

std::string f(const fortio::F& d, double v) {
  std::string s;
  fortio::append(s, d, v);
  return s;
}

std::string symm_line(const xtalmath::RealSymOp& op) { return " SYMM " + operator_text(op, CRDOUT); }

std::string lattice_line(const StructureModel& m) {
  // A centrosymmetric primitive lattice needs no card, since MDLIN starts from just that state.
  if (m.acentric != 1 && m.lattice_point_count <= 1) return {};
  std::string s = " LATT  ";
  s += m.acentric == 1 ? 'A' : 'C';
  s += "  ";
  s += gx_lattice_letter(m);
  return s;
}

// The name an atom is written under: its type's name and the label from its "(" on.
std::string gx_atom_name(const StructureModel& m, int i) {
  const std::string& label = m.labels[static_cast<std::size_t>(i)];
  const int type = m.atom_type[static_cast<std::size_t>(i)];
  std::string name =
      type >= 1 && type <= m.sfac_count ? m.sfac_names[static_cast<std::size_t>(type - 1)] : std::string();
  const auto bracket = label.find('(');
  if (bracket != std::string::npos) name += label.substr(bracket);
  if (name.empty()) name = label;
  // GX labels are upper case (CL(3)), whatever the case of the SFAC name.
  xtalmath::UPCASE(name);
  return name;
}

// Writes cards that GxReader can take back. SFAC comes before CONTENTS and ATOM, so that the names
// on those find their types, and each ATOMSD follows its own atom.
void write_gx(std::ostream& out, const StructureModel& m) {
  out << " TITLE " << xtalmath::padded(m.title, TITLE_LENGTH) << '\n';
  auto cell_numbers = [](const std::array<double, 6>& c) {
    std::string s;
    for (int k = 0; k < 3; ++k) fortio::append(s, fortio::F(11, 4), c[static_cast<std::size_t>(k)]);
    for (int k = 3; k < 6; ++k) fortio::append(s, fortio::F(9, 3), c[static_cast<std::size_t>(k)]);
    return s;
  };
  std::array<double, 6> cell = m.cell.parameters();
  // The same columns hold cosines or degrees as gx_cosines says; the reader tells them apart
  // because a value above 1 is an angle.
  if (m.gx_cosines) std::copy(m.cell.cosines().begin(), m.cell.cosines().end(), cell.begin() + 3);
  out << " CELL   " << cell_numbers(cell) << '\n';
  if (m.cell_su[0] > 0) out << " CELLSD " << cell_numbers(m.cell_su) << '\n';
  if (m.wavelength > 0) out << " LAMBDA " << f(fortio::F(10, 5), m.wavelength) << '\n';
  if (const std::string latt = lattice_line(m); !latt.empty()) out << latt << '\n';
  for (int n = 2; n <= m.operator_count; ++n) out << symm_line(m.op(n)) << '\n';
  for (int t = 1; t <= m.sfac_count; ++t) {
    const SfacCoefficients& c = m.sfac(t);
    std::string a = " SFAC " + xtalmath::padded(m.sfac_names[static_cast<std::size_t>(t - 1)], SFAC_NAME_LENGTH);
    // All 14 coefficients are written, six on the first record and eight on the second, which is
    // the most that sfac() accepts.
    for (int k = 0; k < 5; ++k) fortio::append(a, fortio::F(9, 5), c[static_cast<std::size_t>(k)]);
    fortio::append(a, fortio::F(10, 5), c[5]);
    std::string b;
    for (int k = 6; k < 9; ++k) fortio::append(b, fortio::F(10, 5), c[static_cast<std::size_t>(k)]);
    fortio::append(b, fortio::F(8, 3), c[9]);
    fortio::append(b, fortio::F(8, 3), c[10]);
    fortio::append(b, fortio::F(10, 3), c[11]);
    fortio::append(b, fortio::F(8, 3), c[12]);
    fortio::append(b, fortio::F(8, 3), c[13]);
    out << a << " =\n" << b << '\n';
  }
  if (m.sfac_count > 0 && m.unit_counts[0] > 0) {
    // Six types to a record. Every record carries the keyword so that all counts read back; a
    // type name longer than two characters is written whole for the same reason.
    for (int first = 1; first <= m.sfac_count; first += 6) {
      // With eight types the first record takes types 1 to 6 and the second 7 and 8. Each name
      // follows its count without a blank, as contents() expects.
      std::string s = " CONTENTS ";
      for (int t = first; t <= std::min(m.sfac_count, first + 5); ++t) {
        fortio::append(s, fortio::I(6), m.unit_counts[static_cast<std::size_t>(t - 1)]);
        const std::string& name = m.sfac_names[static_cast<std::size_t>(t - 1)];
        s += name.size() < 2 ? xtalmath::padded(name, 2) : name;
      }
      out << s << '\n';
    }
  }
  // Never more scale factors than the model has free variables, and at least the overall one.
  const int fv = m.free_variable_count > 0 ? m.free_variable_count : 1;
  // With z = 4 and two free variables, two factors are written; with z = 1, one. The upper bound
  // is the four that scale() reads.
  const int scales = std::clamp(std::min(m.z, fv), 1, 4);
  std::string scale = " SCALE ";
  for (int k = 0; k < scales; ++k)
    fortio::append(scale, fortio::F(10, 5), m.free_variables[static_cast<std::size_t>(k)]);
  out << scale << '\n';
  if (m.extinction > 0) out << " EXTINCTN " << f(fortio::F(10, 5), m.extinction) << '\n';
  if (m.eta != 1.0) out << " ETA " << f(fortio::F(10, 5), m.eta) << '\n';
  for (int i = 0; i < m.atom_count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    // The su card names the atom as its ATOM card does, or the reader would not find it.
    const std::string name = xtalmath::padded(gx_atom_name(m, i), LABEL_LENGTH);
    std::string l1 = " ATOM " + name;
    for (int k = 0; k < 3; ++k) fortio::append(l1, fortio::F(10, 5), m.xyz[a][static_cast<std::size_t>(k)]);
    fortio::append(l1, fortio::F(10, 5), m.occupancy[a]);
    l1 += " CN";
    fortio::append(l1, fortio::I(1), m.gx_connectivity[a]);
    std::string l2;
    for (double u : m.u[a]) fortio::append(l2, fortio::F(10, 5), u);
    out << l1 << " =\n" << l2 << '\n';
    const auto& sx = m.xyz_su[a];
    if (sx[0] > 0 || sx[1] > 0 || sx[2] > 0 || m.occupancy_su[a] > 0 || m.u_su[a][0] != 0) {
      std::string s1 = " ATOMSD " + name;
      for (double v : sx) fortio::append(s1, fortio::F(10, 5), v);
      fortio::append(s1, fortio::F(10, 5), m.occupancy_su[a]);
      std::string s2;
      for (double v : m.u_su[a]) fortio::append(s2, fortio::F(10, 5), v);
      out << s1 << " =\n" << s2 << '\n';
    }
  }
}

}  // namespace

char gx_lattice_letter(const StructureModel& m) {
  switch (m.lattice_point_count) {
  case 1: return 'P';
  case 3: return 'R';
  case 4: return 'F';
  default: break;
  }
  // Two lattice points remain here, and the zero component of the second one tells the centring:
  // (0, 1/2, 1/2) is A. With no zero among the three it is I.
  const auto& v = m.lattice_translations[1];
  if (std::abs(v[0]) <= gx_zero) return 'A';
  if (std::abs(v[1]) <= gx_zero) return 'B';
  if (std::abs(v[2]) <= gx_zero) return 'C';
  return 'I';
}

// Lays the row over text from column position, counted from 1, and moves position to the column
// after it. The eight characters " 1/2 - X" put at position 7 fill columns 7 to 14 and leave
// position at 15.
void CRDOUT(std::string& text, int& position, double c1, double c2, double c3, double t) {
  const std::string row = gx_row_text(c1, c2, c3, t);
  const auto at = static_cast<std::size_t>(std::max(position, 1) - 1);
  if (text.size() < at + row.size()) text.resize(at + row.size(), ' ');
  text.replace(at, row.size(), row);
  position = static_cast<int>(at + row.size()) + 1;
}

void LATOUT(std::ostream& out) {
  const std::string line = lattice_line(STRUCTURE_MODEL);
  if (!line.empty()) out << line << '\n';
}

void SYMOUT(std::ostream& out) {
  const StructureModel& m = STRUCTURE_MODEL;
  // Starts at the second operator, since the first is there in a model without any SYMM card.
  for (int n = 2; n <= m.operator_count; ++n) out << symm_line(m.op(n)) << '\n';
}

void LATOUT(int unit) {
  if (std::fstream* f = find_unit(unit)) LATOUT(*f);
}

void SYMOUT(int unit) {
  if (std::fstream* f = find_unit(unit)) SYMOUT(*f);
}

std::string gx_model_text(const StructureModel& model) {
  std::ostringstream out;
  write_gx(out, model);
  return out.str();
}

void MDLOUT(std::ostream& out) { write_gx(out, STRUCTURE_MODEL); }

void MDLOUT(int unit) {
  if (std::fstream* f = find_unit(unit)) MDLOUT(*f);
}

// Changes the model in place from SHELX conventions to those of GX. With cosines false only the
// labels and the order of the U terms change; the cell, its su and gx_cosines stay as they were.
void convert_to_gx(StructureModel& m, bool cosines) {
  for (int i = 0; i < m.atom_count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    std::string label = m.labels[a];
    xtalmath::PTBRK(label, LABEL_LENGTH);
    xtalmath::UPCASE(label);
    m.labels[a] = std::string(xtalmath::trim_right(label));
    // Turns the SHELX order U23 U13 U12 into U12 U13 U23. The su must be swapped with the values,
    // or each would stand beside the wrong term.
    std::swap(m.u[a][3], m.u[a][5]);
    std::swap(m.u_su[a][3], m.u_su[a][5]);
  }
  if (!cosines) return;
  // The cell keeps its own cosines (those the cell worked out from its angles): a cosine from the GX
  // programs' rounded degree would make the right angle of a monoclinic cell 90.0001 degrees, and its zero
  // terms of the orthogonalisation a -0.00001 in every listing. The su keep that degree.
  std::array<double, 3> c{};
  for (int k = 3; k < 6; ++k) {
    const auto i = static_cast<std::size_t>(k);
    c[i - 3] = m.cell.cosines()[i - 3];
    // Same conversion as for CELLSD, from the su of an angle in degrees to that of its cosine: a
    // right angle with su 0.02 gives 0.000349.
    if (m.cell_su[i] > 0.0001)
      m.cell_su[i] = std::sqrt(std::max(0.0, 1 - c[i - 3] * c[i - 3])) * m.cell_su[i] * degrees_to_radians;
  }
  m.cell = xtalmath::UnitCell::from_cosines(m.cell.a(), m.cell.b(), m.cell.c(), c[0], c[1], c[2]);
  m.gx_cosines = true;
}

void SHELX2GX() {
  const int unit = FINDCHANNELUNIT();
  SXMDLIN1(unit);
  CHECK_OPEN(unit);
  convert_to_gx(STRUCTURE_MODEL, true);
}

// The file name stays empty unless the export was written, which is how the caller knows. A failed
// read gives no message here, as RUN_WINTOMA reports it from reader_error.
void WINTOMA_MAIN(std::string& file) {
  file.clear();
  StructureModel& m = STRUCTURE_MODEL;
  const int unit = FINDCHANNELUNIT();
  SXMDLIN1(unit);
  CHECK_OPEN(unit);
  if (m.reader_error != 0) return;
  // The name is sought before the conversion, so when none is free the model keeps its SHELX
  // conventions.
  const std::string name = first_free_numbered_file("EXPORT", "MA");
  if (name.empty()) {
    OVXINFOMESSAGE("Cannot write more than 99 .MA files!");
    return;
  }
  convert_to_gx(m, false);
  // Limits the SCALE card to one factor, since write_gx writes no more of them than z.
  m.z = 1;
  try {
    syskit::write_file_atomic(FULLPATH(name), gx_model_text(m));
  } catch (const std::exception& e) {
    OVXERRORMESSAGE("Cannot write " + name + ": " + e.what());
    return;
  }
  file = name;
}

// Runs the export as a job and tells its outcome. With no reader error and no file name
// WINTOMA_MAIN has already given its own message, so nothing more is said; the job is ended in
// each case.
void RUN_WINTOMA() {
  OVXSTARTJOB("EXPORT FILE", 0);
  std::string file;
  WINTOMA_MAIN(file);
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.reader_error != 0) {
    // Only the codes the SHELX reader itself sets have a text here.
    const int code = m.reader_status;
    const bool known = (code >= 1 && code <= 9) || code == 18 || (code >= 21 && code <= 23);
    OVXINFOMESSAGE("EXPORT_MA fails%nl" + std::string(known ? export_status_text(code) : ""));
  } else if (!file.empty()) {
    OVXINFOMESSAGE("New GX file " + file + " written.");
  }
  OVXENDJOB(0);
}

}  // namespace orvex
