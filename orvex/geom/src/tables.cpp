// Table records and tables.lst.
#include "orvex/geom/tables.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "fortio/format.hpp"
#include "fortio/whole_number.hpp"
#include "geometry_internal.hpp"
#include "orvex/geom/precision.hpp"

namespace orvex::geom {

namespace {

// A text as single characters, for the "nA1" fields of the run-time formats.
void characters(std::vector<fortio::Value>& values, const std::string& text) {
  // Each value is made from a one-character view into text; the callers keep that text in a named
  // local until the record is written.
  for (std::size_t i = 0; i < text.size(); ++i) values.emplace_back(std::string_view(text).substr(i, 1));
}

std::string record(const std::string& format, const std::vector<fortio::Value>& values) {
  std::string out;
  fortio::write(out, compiled(format), std::span<const fortio::Value>(values));
  return out + "\n";
}

// The s.u. numbers of the tables: one of a damaged model beyond an int's whole numbers stays at the last of them.
int nint(double x) { return fortio::whole_number_clamped(x); }

// The bond table of a model without s.u. of its positions says once where its s.u. come from.
constexpr const char* cell_only_bond_note = " (s.u. from the cell's s.u. alone: the model has none of its positions)";

// The s.u. number of an angle in tenths of a degree.
int tenths(double su) {
  // The -1 makes GEOM_TABLE leave the field blank. Other values round up: su 0.12 gives 1.2, then
  // 2, printed as (2) behind one decimal.
  if (std::fabs(su) < 1e-35) return -1;
  return fortio::whole_number(10 * su, fortio::Rounding::toward_zero).value_or(std::numeric_limits<int>::max() - 1) + 1;
}

// Cuts or fills to exactly the width, so that fixed columns can be read afterwards without a range
// check.
std::string padded(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

const std::string& label(const Working& w, const SiteCode& code) {
  return w.atoms[static_cast<std::size_t>(code.atom)].label;
}

}  // namespace

// Writes two sections, each with a title line and an "End of table" line. GEOM_PRNTAB finds its
// way by these two lines, so their first four characters must stay as they are.
std::string GEOM_PUBS(const Working& w, int sigma_xyz, int sigma_uij) {
  std::string out = "Coordinates & uiso/ueq\n";
  for (const Atom& a : w.atoms) {
    // GEOM_SETPRE rewrites this text by position: the coordinate part is the first 33 characters
    // and the U part starts right after. A change of length here must be matched there.
    std::string format = "(1x,10a1,f8.5,7a1,2(f8.5,7a1),1x,f6.3,4a1)";
    int d = 4;
    for (double s : a.fractional_su)
      if (s > 1e-6) {
        // The first coordinate with an s.u. sets the decimals for all three. With limit 20 and su
        // 0.0003, five decimals would give 30, so d becomes 4 and the s.u. prints as (3).
        GEOM_SETPRE(s, sigma_xyz, d, format, PrecisionKind::coordinate);
        break;
      }
    std::array<std::string, 3> texts;
    for (std::size_t k = 0; k < 3; ++k) {
      const double s = a.fractional_su[k];
      // Scaled by the same d as the printed coordinate, so the number in brackets counts units of
      // its last digit. The width 7 matches the 7a1 fields.
      texts[k] = GEOM_TABLE(s <= 1e-6 ? -1 : nint(s * std::pow(10.0, d)), 7);
    }
    const double ueq = equivalent_u(w, a);
    // An anisotropic atom gets its equivalent U without an s.u.; its blank field comes from n
    // staying at -1.
    const double ueq_su = a.isotropic() ? a.u_su[0] : 0.0;
    int n = -1;
    if (ueq_su >= 1e-6) {
      int e = 0;
      // Must follow the coordinate call's format, since it replaces only the text from position 33
      // on and leaves the coordinate part alone.
      GEOM_SETPRE(ueq_su, sigma_uij, e, format, PrecisionKind::ueq);
      n = nint(ueq_su * std::pow(10.0, e));
    }
    const std::string cell = GEOM_CTABLE(a.label, false, 10);
    const std::string ueq_text = GEOM_TABLE(n, 4);
    std::vector<fortio::Value> values;
    characters(values, cell);
    for (std::size_t k = 0; k < 3; ++k) {
      values.emplace_back(a.fractional[k]);
      characters(values, texts[k]);
    }
    values.emplace_back(ueq);
    characters(values, ueq_text);
    out += record(format, values);
  }
  out += "End of table\n";

  out += "Temperature factors\n";
  for (const Atom& a : w.atoms) {
    // Isotropic atoms have their single U in the first section already.
    if (a.isotropic()) continue;
    std::string format = "( 1x,10a1,f6.4,4a1,5(f6.4,4a1))";
    int d = 3;
    for (double s : a.u_su)
      if (s > 1e-6) {
        // Here the whole format is replaced, and d may come back capped at 4; the s.u. below must
        // be scaled with that returned d.
        GEOM_SETPRE(s, sigma_uij, d, format, PrecisionKind::uij);
        break;
      }
    std::array<std::string, 6> texts;
    for (std::size_t k = 0; k < 6; ++k)
      texts[k] = GEOM_TABLE(a.u_su[k] <= 1e-6 ? -1 : nint(a.u_su[k] * std::pow(10.0, d)), 4);
    const std::string cell = GEOM_CTABLE(a.label, false, 10);
    std::vector<fortio::Value> values;
    characters(values, cell);
    for (std::size_t k = 0; k < 6; ++k) {
      values.emplace_back(a.u[k]);
      characters(values, texts[k]);
    }
    out += record(format, values);
  }
  out += "End of table\n";
  return out;
}

std::string bond_table(const Working& w, const BondSearch& bonds, int sigma_bond) {
  // The table printer sets what follows the title under the table's heading.
  std::string out =
      "Bonds   " + std::string(!w.atoms_su && w.cell_su_given() && !w.atoms.empty() ? cell_only_bond_note : "") + "\n";
  for (std::size_t i = 0; i < bonds.neighbours.size(); ++i)
    for (const Neighbour& n : bonds.neighbours[i]) {
      // A pair of different atoms found from both ends prints once, under the atom of lower index.
      // A bond from an atom to its own symmetry copy has equal indices and stays.
      if (n.code.atom < static_cast<int>(i)) continue;
      const BondPrecision p = GEOM_PRECIS(n.su, sigma_bond);
      // Two labels of 8 fill the 16a1 of the formats from GEOM_PRECIS, and the s.u. text of 13
      // fills the 13a1. The dash follows the first label only.
      const std::string cells = GEOM_CTABLE(w.atoms[i].label, true, 8) + GEOM_CTABLE(label(w, n.code), false, 8);
      const std::string su = GEOM_TABLE(p.su_number, 13);
      std::vector<fortio::Value> values;
      characters(values, cells);
      values.emplace_back(n.distance);
      characters(values, su);
      out += record(p.format, values);
    }
  return out + "End of table\n";
}

std::string angle_table(const Working& w, const std::vector<Angle>& angles) {
  std::string out = "Angles  \n";
  for (const Angle& a : angles) {
    // Three labels of 8 make the A24 field. GEOM_CONTRACTOR later cuts the row by column, so these
    // widths and the format belong together.
    const std::string cells = GEOM_CTABLE(label(w, a.a.code), true, 8) +
                              GEOM_CTABLE(w.atoms[static_cast<std::size_t>(a.centre)].label, true, 8) +
                              GEOM_CTABLE(label(w, a.b.code), false, 8);
    out += fortio::formatted(compiled("(1X,A24,F10.1,A13)"), cells, a.value, GEOM_TABLE(tenths(a.su), 13)) + "\n";
  }
  return out + "End of table\n";
}

std::string torsion_table(const Working& w, const std::vector<Torsion>& torsions) {
  std::string out = "torsion angles\n";
  for (const Torsion& t : torsions) {
    std::string cells;
    // Four labels of 8 fill A32, with a dash after each but the last.
    for (std::size_t k = 0; k < 4; ++k) cells += GEOM_CTABLE(label(w, t.sites[k]), k < 3, 8);
    out += fortio::formatted(compiled("(1X,A32,F7.1,A13)"), cells, t.value, GEOM_TABLE(tenths(t.su), 13)) + "\n";
  }
  return out + "End of table\n";
}

// Splits an angle row by columns. The labels end at column 24 and the angle ends at column 34
// (from 0), so "109.5" starts at 30 and its s.u. at 35. Blanks are dropped on both sides of the
// cut, giving "C(1)-C(2)-C(3)" and "109.5(3)".
ContractedAngle GEOM_CONTRACTOR(const std::string& entry) {
  const std::string e = padded(entry, 52);
  ContractedAngle c;
  for (std::size_t i = 0; i < 30 && c.label.size() < 26; ++i)
    if (e[i] != ' ') c.label.push_back(e[i]);
  for (std::size_t i = 30; i < 40 && c.value.size() < 10; ++i) {
    if (e[i] == ' ') continue;
    c.value.push_back(e[i]);
    // The closing bracket ends the value; without an s.u. the loop runs on over blanks to column
    // 39.
    if (e[i] == ')') break;
  }
  // Fixed widths keep the second angle of a printed line in its column.
  c.label.resize(26, ' ');
  c.value.resize(10, ' ');
  return c;
}

namespace {

enum class TableType { torsion, bond, angle, coordinates, displacement };

// Only the first four characters count, case included: "tors" is lower case as torsion_table
// writes it. Returning false makes the caller stop.
bool table_type(const std::string& record, TableType& type) {
  const std::string tag = padded(record, 4);
  if (tag == "tors")
    type = TableType::torsion;
  else if (tag == "Bond")
    type = TableType::bond;
  else if (tag == "Angl")
    type = TableType::angle;
  else if (tag == "Coor")
    type = TableType::coordinates;
  else if (tag == "Temp")
    type = TableType::displacement;
  else
    return false;
  return true;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The column header of the atom tables (one counted line).
std::string column_header(TableType type) {
  if (type == TableType::coordinates)
    return "\n" + blanks(20) + "x/a" + blanks(12) + "y/b" + blanks(12) + "z/c" + blanks(12) + "U\n\n";
  return "\n" + blanks(16) + "U11" + blanks(7) + "U22" + blanks(7) + "U33" + blanks(7) + "U12" + blanks(7) + "U13" +
         blanks(7) + "U23\n\n";
}

}  // namespace

// Reads the table file section by section and lays it out in pages. Bonds and angles go two to a
// line, torsions one, atoms one. page_length is the caller's variable and changes when format[1]
// is 1.
std::string GEOM_PRNTAB(const std::string& table_file, const TableFormat& format, int& page_length) {
  if (format[1] == 1) page_length = 99;
  std::string out(8, '\n');
  out += blanks(5) + "SUPPLEMENTARY TABLES for compound no." + fortio::formatted(compiled("(1X,I3)"), format[2]) + "\n";
  std::istringstream in(table_file);
  std::string line;
  auto next = [&](std::string& text) {
    if (!std::getline(in, text)) return false;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Every line becomes 104 characters long, so the substr calls below stay inside it even for
    // short or empty lines.
    text = padded(text, 104);
    return true;
  };
  const std::string form_feed = "\f\n";
  while (next(line)) {
    TableType type{};
    // An unknown title ends the printing, and whatever follows it in the file is not read.
    if (!table_type(line, type)) break;
    // Counts lines towards the page length; the longer headings of the atom tables set it to 8
    // instead.
    int counter = 2;
    out += form_feed;
    switch (type) {
    case TableType::torsion:
      out += blanks(35) + "Table 5\n" + blanks(22) + "Complete listing of torsion angles\n\n\n";
      break;
    case TableType::bond: {
      out += blanks(35) + "Table 3\n" + blanks(16) + "Complete listing of bond distances (Angstroms)\n";
      // The title "Bonds   " takes 8 characters, so anything behind it is the note that bond_table
      // may add. A line of blanks there trims to nothing and prints no note.
      std::string note = line.substr(8);
      // If all is blank the search returns npos, and npos + 1 is 0, so the whole text is erased.
      note.erase(note.find_last_not_of(' ') + 1);
      note.erase(0, note.find_first_not_of(' '));
      if (!note.empty()) {
        out += blanks(5) + note + "\n";
        counter += 1;
      }
      out += "\n\n";
      break;
    }
    case TableType::angle:
      out += blanks(35) + "Table 4\n" + blanks(18) + "Complete listing of bond angles (degrees)\n\n\n";
      break;
    case TableType::coordinates:
      out += blanks(32) + "Table 1\n" + blanks(6) +
             "Fractional atomic coordinates and isotropic temperature factors\n" + blanks(6) +
             "(Angstrom squared), with standard deviations in the least\n" + blanks(6) +
             "significant digits in parentheses. For anisotropic atoms, the\n" + blanks(6) +
             "equivalent isotropic temperature factors are shown.\n";
      counter = 8;
      break;
    case TableType::displacement:
      out += blanks(33) + "Table 2\n" + blanks(9) + "Vibration parameters (Angstrom squared) in the expression:\n" +
             blanks(9) + "-2(pi squared)(U11((h.a*)squared) + U22((k.b*)squared) +\n" + blanks(9) +
             "U33((l.c*)squared) + 2.U12.h.k.a*.b* + 2.U13.h.l.a*.c* +\n" + blanks(28) + "2.U23.k.l.b*.c*)\n";
      counter = 8;
      break;
    }
    const bool atoms = type == TableType::coordinates || type == TableType::displacement;
    if (atoms) {
      out += column_header(type);
      counter += 1;
    }
    bool section_over = false;
    while (!section_over) {
      std::string entry;
      // A file that stops inside a section still returns the pages made so far.
      if (!next(entry)) return out;
      // Data rows start with a blank from the 1X of their formats, so a row cannot be taken for
      // this line.
      if (entry.compare(0, 4, "End ") == 0) break;
      if (atoms) {
        // The atom rows fit in 72 columns; the widest displacement row has 1 + 10 + 6 x 10 = 71.
        out += blanks(type == TableType::coordinates ? 5 : 3) + entry.substr(0, 72) + "\n";
      } else {
        std::string partner;
        // Takes the following row as the right-hand one. With an odd number of rows this reads the
        // "End " line, or nothing, and the last row is printed alone.
        const bool paired = next(partner) && partner.compare(0, 4, "End ") != 0;
        if (!paired) {
          if (type == TableType::bond) {
            out += blanks(5) + entry.substr(0, 52) + "\n";
          } else if (type == TableType::angle) {
            const ContractedAngle c = GEOM_CONTRACTOR(entry);
            out += blanks(2) + c.label + c.value + "\n";
          } else {
            out += blanks(16) + entry.substr(0, 52) + "\n\n";
          }
          // The end line is already consumed by the read for a partner, so the section must finish
          // here; reading on would swallow the next table's title.
          section_over = true;
          continue;
        }
        if (type == TableType::bond) {
          // The row's first 36 columns hold labels, distance and a short s.u.; the rest is blank
          // filling that would push the second bond too far right.
          out += blanks(5) + entry.substr(0, 36) + partner.substr(0, 36) + "\n";
        } else if (type == TableType::angle) {
          const ContractedAngle c1 = GEOM_CONTRACTOR(entry), c2 = GEOM_CONTRACTOR(partner);
          out += blanks(2) + c1.label + c1.value + blanks(4) + c2.label + c2.value + "\n";
        } else {
          out += blanks(16) + entry.substr(0, 52) + "\n" + blanks(16) + partner.substr(0, 52) + "\n";
          // A pair of torsions takes two lines, so it counts once here and once below.
          counter += 1;
        }
      }
      counter += 1;
      // Starts a new page and, for atom tables, repeats the column header. The bond, angle and
      // torsion tables go on without a heading.
      if (counter >= page_length) {
        out += form_feed;
        counter = 2;
        if (atoms) {
          out += column_header(type);
          counter += 1;
        }
      }
    }
  }
  return out;
}

}  // namespace orvex::geom
