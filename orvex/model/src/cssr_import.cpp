// CSSR and GX models to SHELX instruction files.
#include "orvex/model/cssr_import.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "fortio/edit.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/model_exports.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace {

// Turns CSSR and GX crystal models into SHELX instruction files. For CSSR, import_cssr_file opens
// the input as unit 30, XR2INS rewinds it, and xr_to_ins parses the cell and atoms into local
// records. For GX, MATOINS lets MDLIN load the global STRUCTURE_MODEL and then writes from it.
// Both build the complete text in memory before calling write_file, so a CSSR parse failure leaves
// the output path untouched. An atom's type number is its 1-based place in the SFAC list, so SFAC,
// UNIT and atom lines must keep the same order.
constexpr int cssr_unit = 30;
constexpr int cssr_atom_limit = MAX_ATOMS;
constexpr int cssr_types_per_line = 20;
constexpr int gx_types_per_line = 13;
constexpr double radians_to_degrees = 57.2958;

std::string formatted(std::string_view format, std::initializer_list<fortio::Value> values) {
  std::string out;
  fortio::write(out, fortio::Format(format), values);
  return out;
}

// An integer left-justified in `width` columns, as a count written with Iw and then moved left.
std::string left_count(int v, int width) {
  std::string s;
  // With a width of 5, the value 12 is first written as three blanks and 12, then becomes 12 and
  // three blanks, so the column width survives the move.
  fortio::append(s, fortio::I(width), v);
  return xtalmath::padded(xtalmath::trim_left(s), static_cast<std::size_t>(width));
}

// Reports a failure to the user and returns false instead of throwing, so callers can pass the
// result straight on.
bool write_file(const std::string& path, const std::string& text) {
  try {
    syskit::write_file_atomic(path, text);
  } catch (const std::exception& e) {
    OVXERRORMESSAGE(std::string("Cannot write ") + path + ": " + e.what());
    return false;
  }
  return true;
}

// ------------------------------------------------------------------------------------- CSSR

struct CssrAtom {
  std::string label;  // 8 characters at most
  std::array<double, 3> xyz{};
  std::string element;  // 2 characters
  // 1-based index into the SFAC list; 0 until xr_to_ins has grouped the elements.
  int type = 0;
};

// The element of a CSSR label: one letter when a digit follows it, else the first two characters.
std::string cssr_element(const std::string& label) {
  // Padding to two characters makes l[1] exist for an empty or one-letter label. C12 gives C and a
  // blank, while CL1 and CA give CL and CA: a letter in second place counts as part of the symbol.
  const std::string l = xtalmath::padded(xtalmath::upper(label), 2);
  if (std::isdigit(static_cast<unsigned char>(l[1]))) return std::string(1, l[0]) + " ";
  return l.substr(0, 2);
}

// Carries a failed check to the catch block in xr_to_ins, which shows one fixed message and drops
// the text given here.
class CssrReadError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string next_line(fortio::LineSource& in) {
  std::string_view l;
  if (!in.next(l)) throw CssrReadError("end of file in the header");
  return std::string(l);
}

}  // namespace

// Looks at the first letter alone: FALSE or f sets quiet to 0, while other text, the empty string
// included, sets it to 1.
void SETSILENT(std::string_view flag) {
  const char c = flag.empty() ? ' ' : xtalmath::to_upper(flag[0]);
  STRUCTURE_MODEL.quiet = c == 'F' ? 0 : 1;
}

// A name holding a slash is used as a path after trimming; a bare name goes through FULLPATH.
std::string structure_file_path(std::string_view name) {
  const std::string n(xtalmath::trim(name));
  if (n.find('/') != std::string::npos) return n;
  return FULLPATH(n);
}

// Reads header and atom list inside one try block, then groups the atoms by element and writes the
// file. Returns false with nothing written when reading fails or no atom is found; a list that is
// too long is still written, cut at cssr_atom_limit.
bool xr_to_ins(fortio::LineSource& in, const std::string& output_path) {
  xtalmath::UnitCell cell;
  int sg_number = 0;
  std::string sg_symbol, line3, line4;
  std::vector<CssrAtom> atoms;
  bool truncated = false;
  try {
    std::array<double, 6> p{};
    // The cell lengths stand in columns 39 to 62, eight columns each.
    fortio::read(next_line(in), fortio::Format("(38X,3F8.3)"), p[0], p[1], p[2]);
    // The angles stand in columns 22 to 45, the space-group number in 56 to 58 and the symbol in
    // 60 to 67.
    fortio::read(next_line(in), fortio::Format("(21X,3F8.3,10X,I3,1X,A8)"), p[3], p[4], p[5], sg_number, sg_symbol);
    cell = xtalmath::UnitCell(p);
    // The coordinates are fractional: without a cell they place nothing.
    if (!cell.is_valid()) throw CssrReadError("cell");
    // The REM card further down cuts fixed columns out of these two lines, outside the try block;
    // without the padding, substr would throw on a short line.
    line3 = xtalmath::padded(next_line(in), 80);
    line4 = xtalmath::padded(next_line(in), 80);
    if (xtalmath::is_blank(sg_symbol)) sg_symbol = "unknown";
    sg_symbol = xtalmath::padded(sg_symbol, 8);
    write_to_job_window(
        formatted("(5X,'CELL',6(2X,F7.3))", {cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma()}));
    write_to_job_window(
        formatted("(5X,'Space group number = ',I3,' space group symbol = ',A8)", {sg_number, sg_symbol}));
    std::string_view raw;
    while (in.next(raw)) {
      // The positions PARSE returns refer to this buffer, which sits one column to the right of
      // the raw line and is exactly 145 characters long.
      std::string buffer = " " + xtalmath::padded(raw, 80);
      buffer.resize(145, ' ');
      int n = 0;
      FieldColumns start{}, width{};
      PARSE(buffer, n, start, width);
      if (n == 0) continue;
      int error = 0, status = 0, serial = 0;
      IFORMT(buffer, start[0], width[0], serial, error, status);
      if (error != 0) throw CssrReadError("serial number");
      // Serials must run 1, 2, 3 and so on. After 12 atoms, an integer other than 13 ends the list
      // quietly, whereas a first field that IFORMT rejects fails the whole import.
      if (serial != static_cast<int>(atoms.size()) + 1) break;
      // Tested after the serial has matched, so a file with exactly the limit is not reported as
      // truncated.
      if (static_cast<int>(atoms.size()) >= cssr_atom_limit) {
        truncated = true;
        break;
      }
      // An atom needs a serial, a label and three coordinates; further fields are ignored.
      if (n < 5) throw CssrReadError("atom line");
      CssrAtom a;
      AFORMT(buffer, start[1], std::min(width[1], LABEL_LENGTH), a.label, error, status);
      // Testing error in the loop condition stops at the first bad field, so a later good one
      // cannot hide it.
      for (int k = 0; k < 3 && error == 0; ++k)
        FFORMT(buffer, start[2 + k], width[2 + k], a.xyz[static_cast<std::size_t>(k)], error, status);
      if (error != 0) throw CssrReadError("atom line");
      a.label = std::string(xtalmath::trim_right(a.label));
      atoms.push_back(a);
    }
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Error reading XR file");
    return false;
  }
  if (atoms.empty()) {
    write_to_job_window(formatted("(5X,'No atoms in .XR file - No .INS file written')", {}));
    return false;
  }
  if (truncated)
    write_to_job_window(formatted("(5X,'More than ',I4,' atoms - INS file truncated')", {cssr_atom_limit}));
  else
    write_to_job_window(formatted("(5X,I3,' atoms successfully read')", {static_cast<int>(atoms.size())}));

  std::vector<std::string> types;
  std::vector<int> counts;
  // Types are numbered in order of first appearance. Labels C1, O1, C2 give the types C and O, the
  // counts 2 and 1, and the atom types 1, 2, 1.
  for (CssrAtom& a : atoms) {
    a.element = cssr_element(a.label);
    const auto at = std::find(types.begin(), types.end(), a.element);
    if (at == types.end()) {
      types.push_back(a.element);
      counts.push_back(1);
      a.type = static_cast<int>(types.size());
    } else {
      a.type = static_cast<int>(at - types.begin()) + 1;
      ++counts[static_cast<std::size_t>(a.type - 1)];
    }
  }

  // The title names the new file without its extension, then the space group.
  const std::filesystem::path out_path(output_path);
  std::string stem = out_path.filename().string();
  // Cuts at the first dot: import01.ins gives import01, and a.b.ins gives a.
  stem = stem.substr(0, stem.find('.'));
  const std::string base =
      (out_path.has_parent_path() ? (out_path.parent_path() / stem) : std::filesystem::path(stem)).string();
  std::ostringstream out;
  out << "TITL  " << xtalmath::padded(base + " in space group " + sg_symbol, 72) << '\n';
  out << formatted("('CELL  ',F8.5,3F9.4,3F9.3)",
                   {0.71073, cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma()})
      << '\n';
  // The leading 1 is Z. The header fields read above include no uncertainties, so fixed ones are
  // written.
  out << formatted("('ZERR   1',6F9.3)", {0.001, 0.001, 0.001, 0.01, 0.01, 0.01}) << '\n';
  out << "REM   The structure has been expanded to space group P1\n";
  // Takes columns 5 to 8 of the third header line and 14 to 54 of the fourth.
  out << "REM  " << line3.substr(4, 4) << " ATOMS " << line4.substr(13, 41) << '\n';
  out << "REM   Mo-Kalpha wavelength and cell errors are assumed\n";
  // In SHELX the digit 1 means a primitive lattice and the minus sign no inversion centre, which
  // matches atoms already expanded to P1.
  out << "LATT  -1\n";
  // Twenty types to a line; further SFAC lines carry their keyword, further UNIT counts continue
  // the one UNIT card.
  for (std::size_t first = 0; first < types.size(); first += cssr_types_per_line) {
    out << "SFAC  ";
    for (std::size_t t = first; t < std::min(types.size(), first + cssr_types_per_line); ++t) out << types[t] << "   ";
    out << '\n';
  }
  for (std::size_t first = 0; first < counts.size(); first += cssr_types_per_line) {
    out << (first == 0 ? "UNIT  " : "      ");
    for (std::size_t t = first; t < std::min(counts.size(), first + cssr_types_per_line); ++t)
      out << left_count(counts[t], 5);
    // A trailing = is the SHELX continuation mark. With 23 types the first line holds 20 counts
    // and ends in =, and the second holds 3.
    out << (first + cssr_types_per_line < counts.size() ? " =\n" : "\n");
  }
  out << "FVAR   1.0\n";
  for (const CssrAtom& a : atoms) {
    std::string l = xtalmath::padded(a.label, 4) + "  ";
    fortio::append(l, fortio::I(2), a.type);
    l += "  ";
    for (double v : a.xyz) fortio::append(l, fortio::F(10, 5), v);
    // SHELX reads 10 + p as the value p held fixed, so 11.0 is a fixed full occupancy.
    fortio::append(l, fortio::F(10, 5), 11.0);
    // An isotropic U shared by all atoms, since none is read from the input.
    fortio::append(l, fortio::F(6, 2), 0.05);
    out << l << '\n';
  }
  out << "HKLF   4\nEND\n";
  return write_file(output_path, out.str());
}

// Needs unit 30 to be open already, as import_cssr_file arranges.
bool XR2INS(const std::string& output_path) {
  std::fstream* f = find_unit(cssr_unit);
  if (f == nullptr) {
    OVXINFOMESSAGE("Error reading XR file");
    return false;
  }
  // The state is cleared first because seekg has no effect on a stream whose last read failed.
  f->clear();
  f->seekg(0);
  fortio::LineReader in(*f, "CSSR file");
  const bool ok = xr_to_ins(in, output_path);
  if (!ok) CHECK_OPEN(cssr_unit);
  return ok;
}

void import_cssr_file(std::string_view file) {
  OVXSTARTJOB("Import CSSR-XR file", 0);
  OVXCREATEIOWINDOW("Import CSSR-XR file - Output Window");
  const std::string path = structure_file_path(file);
  try {
    // When no spelling of the name matches, the path is still passed to open_unit as given.
    const auto found = syskit::resolve_case(path);
    open_unit(cssr_unit, found ? *found : std::filesystem::path(path), std::ios::in | std::ios::binary);
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Cannot open " + path);
    OVXENDJOB(0);
    return;
  }
  // The number is picked after the input has opened; an empty name means that none was free.
  const std::string name = first_free_numbered_file("import", "ins");
  if (name.empty()) {
    OVXINFOMESSAGE("Cannot import more than 99 XR files !");
  } else if (XR2INS(FULLPATH(name))) {
    write_to_job_window("");
    write_to_job_window(" New SHELX format file " + name + " written.");
  }
  OVXENDJOB(0);
}

// ---------------------------------------------------------------------------------------- GX

std::string mlatt_line() {
  const StructureModel& m = STRUCTURE_MODEL;
  int digit = 1;
  if (m.lattice_point_count == 3) {
    digit = 3;
  } else if (m.lattice_point_count > 3) {
    digit = 4;
  } else if (m.lattice_point_count == 2) {
    // The second stored translation decides the centring: a zero along a, b or c gives 5, 6 or 7
    // (A, B, C), and no zero gives 2 (I). For example, (1/2, 1/2, 0) gives 7.
    const auto& t = m.lattice_translations[1];
    digit = t[0] == 0 ? 5 : t[1] == 0 ? 6 : t[2] == 0 ? 7 : 2;
  }
  // The sign stands next to the digit: a reader of free-format cards takes "-1" as one number.
  return std::string("LATT  ") + (m.acentric == 1 ? "  -" : "   ") + static_cast<char>('0' + digit);
}

void MLATTOUT(std::ostream& out) { out << mlatt_line() << '\n'; }

// Writes nothing, and gives no sign of it, when the unit is not open.
void MLATTOUT(int unit) {
  if (std::fstream* f = find_unit(unit)) MLATTOUT(*f);
}

bool MATOINS(std::string_view output_name, std::istream& gx) {
  // MDLIN fills the global model, so it has to run before anything below reads m.
  MDLIN(gx);
  const StructureModel& m = STRUCTURE_MODEL;
  std::ostringstream out;
  out << "TITL  " << xtalmath::padded(m.title, TITLE_LENGTH) << '\n';
  std::array<double, 3> angles{}, angle_su{};
  for (int k = 0; k < 3; ++k) {
    angles[static_cast<std::size_t>(k)] = m.cell.parameters()[static_cast<std::size_t>(k + 3)];
    // The stored uncertainty is treated as that of the cosine: dividing by the sine gives radians,
    // then degrees. With 0.0002 and a sine of 1 the result is about 0.011 degrees. A sine that is
    // not positive gives 0 instead of a division by zero.
    const double s = m.cell.sines()[static_cast<std::size_t>(k)];
    angle_su[static_cast<std::size_t>(k)] =
        s > 0 ? m.cell_su[static_cast<std::size_t>(k + 3)] * radians_to_degrees / s : 0.0;
  }
  out << formatted("('CELL  ',F7.5,3F9.4,3F9.3)", {m.wavelength > 0 ? m.wavelength : 0.71073, m.cell.a(), m.cell.b(),
                                                   m.cell.c(), angles[0], angles[1], angles[2]})
      << '\n';
  // Z is taken as the number of general positions: 2 lattice points, 2 operators and an inversion
  // centre give 2 * 2 * 2 = 8.
  const int z = m.lattice_point_count * m.operator_count * (m.acentric == 1 ? 1 : 2);
  out << formatted("('ZERR  ',I2,5X,3F9.4,3F9.3)",
                   {z, m.cell_su[0], m.cell_su[1], m.cell_su[2], angle_su[0], angle_su[1], angle_su[2]})
      << '\n';
  MLATTOUT(out);
  // SHELX implies the identity, so a single operator needs no symmetry card.
  if (m.operator_count > 1) SXSYMOUT(out);
  for (int first = 0; first < m.sfac_count; first += gx_types_per_line) {
    out << "SFAC  ";
    for (int t = first; t < std::min(m.sfac_count, first + gx_types_per_line); ++t)
      out << xtalmath::upper(xtalmath::padded(m.sfac_names[static_cast<std::size_t>(t)], 2)) << "   ";
    out << '\n';
  }
  for (int first = 0; first < m.sfac_count; first += gx_types_per_line) {
    out << (first == 0 ? "UNIT  " : "      ");
    for (int t = first; t < std::min(m.sfac_count, first + gx_types_per_line); ++t)
      out << left_count(m.unit_counts[static_cast<std::size_t>(t)], 4) << ' ';
    out << (first + gx_types_per_line < m.sfac_count ? " =\n" : "\n");
  }
  out << formatted("('FVAR  ',F10.5)", {m.free_variables[0]}) << '\n';
  for (int i = 0; i < m.atom_count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    std::string label = m.labels[a];
    xtalmath::RMBRK(label);
    std::string l = xtalmath::padded(xtalmath::upper(xtalmath::trim_right(label)), 4) + "  ";
    fortio::append(l, fortio::I(3), m.atom_type[a]);
    for (double v : m.xyz[a]) fortio::append(l, fortio::F(10, 5), v);
    // Adding 10 holds the occupancy fixed in SHELX: 0.5 is written as 10.5.
    fortio::append(l, fortio::F(10, 5), m.occupancy[a] + 10.0);
    const auto& u = m.u[a];
    fortio::append(l, fortio::F(10, 5), u[0]);
    // An atom counts as anisotropic when its second or third U is above 0.0001; otherwise the line
    // ends after the single U.
    if (u[1] > 0.0001 || u[2] > 0.0001) {
      // An ATOM card keeps U12 in the fourth place and U23 in the sixth; a plain atom line was
      // stored in the SHELX order already.
      const bool shelx_order = gx_atom_in_shelx_order(i);
      const double u23 = shelx_order ? u[3] : u[5], u12 = shelx_order ? u[5] : u[3];
      fortio::append(l, fortio::F(10, 5), u[1]);
      // The first part already fills 69 columns, and four more values would pass the 80 that SHELX
      // reads, so the card continues on a second line.
      l += " =\n     ";
      for (double v : {u[2], u23, u[4], u12}) fortio::append(l, fortio::F(10, 5), v);
    }
    out << l << '\n';
  }
  out << "HKLF  4\nEND\n";
  return write_file(structure_file_path(output_name), out.str());
}

// Passes the stream on from its present position, without the clear and rewind that XR2INS does.
// Returns false without a message when the unit is not open.
bool MATOINS(std::string_view output_name, int gx_unit) {
  std::fstream* f = find_unit(gx_unit);
  if (f == nullptr) return false;
  return MATOINS(output_name, *f);
}

bool WIN_MATOINS(std::string_view gx_file, std::string_view output_name) {
  const std::string path = structure_file_path(gx_file);
  const auto found = syskit::resolve_case(path);
  std::ifstream in;
  if (found) in.open(*found, std::ios::binary);
  if (!found || !in) {
    OVXINFOMESSAGE("Cannot open " + path);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The input is closed before MATOINS writes, since its text is already held in memory.
  in.close();
  return MATOINS(output_name, text);
}

}  // namespace orvex
