// GAMESS-UK, NKA and PROMETHEUS input files from the model, and the numbered export names.
#include "orvex/model/model_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "fortio/edit.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/unit_cell.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace fs = std::filesystem;
namespace {

// PRCRDOUT's tolerance: a translation or coefficient smaller than this counts as zero, and a
// coefficient within it of 1 is written without its number.
constexpr double tiny = 1.0e-6;

// Appends to the record, so the order of the put calls is the order of the columns.
template <class D, class V>
void put(std::string& s, const D& d, V v) {
  fortio::append(s, d, v);
}

// The element symbol of an atom (the first two characters of its SFAC name) and its atomic number,
// 0 when the symbol names no element.
struct AtomElement {
  std::string symbol;
  int z = 0;
};

// The atom index i counts from 0 but the SFAC type it yields counts from 1. A type outside 1 to
// sfac_count gives a blank symbol, skips the lookup and leaves z at 0.
AtomElement atom_element(const StructureModel& m, int i) {
  const int type = m.atom_type[static_cast<std::size_t>(i)];
  AtomElement e;
  e.symbol =
      xtalmath::padded(type >= 1 && type <= m.sfac_count ? m.sfac_names[static_cast<std::size_t>(type - 1)] : "", 2);
  // The lookup gets a copy, so e.symbol keeps its padded two-character form.
  std::string symbol = e.symbol, name;
  ElementProperties props{};
  if (!xtalmath::is_blank(symbol)) PROP_LOOKUP(symbol, e.z, name, props);
  return e;
}

// A write that throws is reported as false, not passed on as an exception.
bool write_file(const std::string& path, const std::string& text) {
  try {
    syskit::write_file_atomic(path, text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Ueq of an atom whose U are in the SHELX order U11 U22 U33 U23 U13 U12: a third of the trace of U
// carried into the Cartesian frame, sum over i, j of Uij a*i a*j (ai . aj).
double u_equivalent(const StructureModel& m, const std::array<double, 6>& u) {
  // With neither U22 nor U33 positive the atom is isotropic and its first value already is Uiso:
  // 0.05 0 0 gives 0.05.
  if (u[1] <= 0 && u[2] <= 0) return u[0];
  const xtalmath::Vec3& rc = m.cell.reciprocal_lengths();
  const xtalmath::Mat3& g = m.cell.metric();
  // The SHELX order puts U23, U13 and U12 at u[3], u[4] and u[5], so u[5] fills (1,2) and (2,1).
  const xtalmath::Mat3 uij = {u[0], u[5], u[4], u[5], u[1], u[3], u[4], u[3], u[2]};  // symmetric
  double sum = 0;
  // el counts from 1 and the lengths from 0, hence the i - 1. In a cell with right angles the
  // cross terms vanish and the edges cancel, so 0.03, 0.04 and 0.05 give (0.12) / 3 = 0.04.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) sum += xtalmath::el(uij, i, j) * rc[i - 1] * rc[j - 1] * xtalmath::el(g, i, j);
  return sum / 3;
}

// Writes operators 2 to operator_count, one line each; a model with a single operator gives no
// line.
void prometheus_symmetry(std::ostream& out, const StructureModel& m) {
  for (int n = 2; n <= m.operator_count; ++n) {
    const xtalmath::RealSymOp& op = m.op(n);
    std::string text;
    int pos = 1;
    for (int r = 0; r < 3; ++r) {
      // PRCRDOUT leaves pos on the column just after the row it wrote. The blank added below takes
      // that column, so pos must step on with it or the next row would overwrite the blank.
      PRCRDOUT(text, pos, op.r(r, 0), op.r(r, 1), op.r(r, 2), op.tran[static_cast<std::size_t>(r)]);
      if (r < 2) {
        text += ' ';
        ++pos;
      }
    }
    out << xtalmath::trim_right(text) << '\n';
  }
}

}  // namespace

// Tries 01 to 99 in two digits, so n = 7 gives stem07.ext. Existence is tested on the full path,
// but the bare name is returned, and nothing is created to reserve it. An empty string means that
// all 99 are taken.
std::string first_free_numbered_file(std::string_view stem, std::string_view extension) {
  for (int n = 1; n <= 99; ++n) {
    std::string name(stem);
    fortio::append(name, fortio::I(2, 2), n);
    name += "." + std::string(extension);
    if (!syskit::resolve_case(FULLPATH(name))) return name;
  }
  return {};
}

// ------------------------------------------------------------------------------------ GAMESS-UK

GamessFiles gamess_files(const StructureModel& m) {
  const xtalmath::Mat3& orth = m.cell.orthogonalisation(xtalmath::Axes::a_along_x);
  const std::string title = "Experimental Angstrom coordinates from Orvex";
  std::vector<xtalmath::Vec3> cart(static_cast<std::size_t>(m.atom_count));
  // All atoms are converted before any is written, because the first one's Cartesian position is
  // the origin of the others.
  for (int i = 0; i < m.atom_count; ++i)
    xtalmath::LIB1_MV(orth, m.xyz[static_cast<std::size_t>(i)], cart[static_cast<std::size_t>(i)]);
  // The first atom lands on 0 0 0: x values of 1.5 and 2.75 come out as 0 and 1.25. A model
  // without atoms keeps a zero origin, since cart[0] would not exist.
  const xtalmath::Vec3 origin = m.atom_count > 0 ? cart[0] : xtalmath::Vec3{};
  GamessFiles files;
  std::string in = "core 24000000\ntitle\n" + title + "\ncharge 0\nmult 1\ngeometry angstrom\n";
  std::string xyz = title + "\n";
  put(xyz, fortio::I(6), m.atom_count);
  xyz += '\n';
  for (int i = 0; i < m.atom_count; ++i) {
    const AtomElement e = atom_element(m, i);
    // One coordinate text serves both files, so they cannot differ in rounding.
    std::string coords;
    for (int k = 0; k < 3; ++k)
      put(coords, fortio::F(15, 8),
          cart[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] - origin[static_cast<std::size_t>(k)]);
    std::string upper = e.symbol, lower = e.symbol;
    xtalmath::UPCASE(upper);
    xtalmath::LOCASE(lower);
    xyz += upper + coords + '\n';
    in += coords + "  ";
    // The atomic number goes in as a nuclear charge with one decimal, 6.0 for carbon; a symbol
    // that names no element gives 0.0.
    put(in, fortio::F(4, 1), static_cast<double>(e.z));
    in += " " + lower + '\n';
  }
  in +=
      "end\nbasis\n# put basis functions here\nend\nlevel 2.0\nlock\nmaxcyc 50\ndft b3lyp\n"
      "scftype direct\nsave aimpac file temp.wfn\nenter\n";
  files.input = std::move(in);
  files.xyz = std::move(xyz);
  return files;
}

// Checks the result file, the atoms and the cell in turn before any output is opened. Every way
// out, success included, ends in a message to the user.
void WRITEGAMESSFILE() {
  // The export takes the structure as refined or solved, the project's result file: without one, or
  // without atoms in it, there is nothing to export, and the user hears why nothing was written.
  const std::string res(xtalmath::trim(FILE_NAME_TABLE[file_slot::res]));
  const std::string res_name = fs::path(res).filename().string();
  if (res.empty() || !syskit::resolve_case(res)) {
    OVXINFOMESSAGE("No GAMESS-UK file written: the result file " + res_name + " was not found");
    return;
  }
  // This call has to come before the atom count is tested, as the message there speaks of what the
  // result file holds.
  int mode = 2;
  SXMDLIN(mode);
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.atom_count <= 0) {
    OVXINFOMESSAGE("No GAMESS-UK file written: the result file " + res_name + " holds no atoms");
    return;
  }
  // The inverse is not needed; a cell whose matrix has none cannot give Cartesian coordinates.
  const xtalmath::Mat3& orth = m.cell.orthogonalisation(xtalmath::Axes::a_along_x);
  xtalmath::Mat3 transposed{}, inverse{};
  xtalmath::LIB1_TR(orth, transposed, 3);
  int singular = 0;
  xtalmath::LIB1_AMI3(transposed, inverse, singular);
  // Only the singular flag matters here; the inverse itself is dropped.
  if (singular != 0) {
    OVXINFOMESSAGE("Failure to invert matrix");
    return;
  }
  const GamessFiles files = gamess_files(m);
  // Both files are made beside their targets and renamed into place: neither is left half written.
  const std::string in_path = FULLPATH("gamess-uk.in"), xyz_path = FULLPATH("gamess-uk.xyz");
  // Holds the path of the file being opened or committed, so that the catch block can name it; it
  // has to change before each of those steps.
  std::string failed = in_path;
  try {
    syskit::AtomicWriter in(in_path);
    failed = xyz_path;
    syskit::AtomicWriter xyz(xyz_path);
    in << files.input;
    xyz << files.xyz;
    failed = in_path;
    // The commits wait until both writers are open and filled, so a failure in opening or filling
    // either one comes before any target is replaced.
    in.commit();
    failed = xyz_path;
    xyz.commit();
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot write the GAMESS-UK file " + fs::path(failed).filename().string() + "%nl" + e.what());
    return;
  }
  OVXINFOMESSAGE("GAMESS-UK input file written");
}

// ------------------------------------------------------------------------------------------ NKA

std::string nka_file(const StructureModel& m, int data_set, double temperature) {
  std::string s = "NAT";
  put(s, fortio::I(6), m.atom_count);
  s += "\nTCEL  ";
  put(s, fortio::I(2), data_set);
  put(s, fortio::F(7, 1), temperature);
  for (int k = 0; k < 3; ++k) put(s, fortio::F(9, 4), m.cell.parameters()[static_cast<std::size_t>(k)]);
  for (int k = 3; k < 6; ++k) put(s, fortio::F(8, 3), m.cell.parameters()[static_cast<std::size_t>(k)]);
  s += "\nSYM    1\n";
  for (int i = 0; i < m.atom_count; ++i) {
    if (atom_element(m, i).z == 0) continue;
    const auto a = static_cast<std::size_t>(i);
    // Padding the label to its full length keeps the columns after it in place.
    s += xtalmath::padded(m.labels[a], LABEL_LENGTH);
    for (double v : m.xyz[a]) put(s, fortio::F(9, 5), v);
    put(s, fortio::F(9, 5), m.occupancy[a]);
    // The line ends after the data-set number: NKA's last field of this line is left empty.
    put(s, fortio::I(3), data_set);
    s += "\n    ";
    const auto& u = m.u[a];
    // The model holds U23 U13 U12 last; indices 5, 4, 3 turn them into U12 U13 U23.
    for (double v : {u[0], u[1], u[2], u[5], u[4], u[3]}) put(s, fortio::F(9, 5), v);
    s += '\n';
  }
  for (int i = 0; i < m.atom_count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    s += "SIG  " + xtalmath::padded(m.labels[a], LABEL_LENGTH);
    put(s, fortio::I(3), data_set);
    const auto& u = m.u_su[a];
    // The uncertainties take the same reordering as the U values above, so that each matches its
    // own term.
    for (double v : {u[0], u[1], u[2], u[5], u[4], u[3]}) put(s, fortio::F(9, 5), v);
    s += '\n';
  }
  return s;
}

void write_nka_export(const NkaSettingsDialog& ask) {
  const int unit = FINDCHANNELUNIT();
  SXMDLIN1(unit);
  CHECK_OPEN(unit);
  const StructureModel& m = STRUCTURE_MODEL;
  // An empty model returns before the user is asked for settings.
  if (m.atom_count <= 0) return;
  NkaSettings settings;
  // Without a dialog the defaults of NkaSettings apply; a dialog that returns false cancels the
  // export and no file is written.
  if (ask && !ask(settings)) return;
  write_file(FULLPATH("nka.adp"), nka_file(m, settings.data_set, settings.temperature));
}

// ----------------------------------------------------------------------------------- PROMETHEUS

void PRCRDOUT(std::string& line, int& position, double r1, double r2, double r3, double t) {
  std::string row;
  if (std::abs(t) >= tiny) {
    // Translations are taken modulo whole cell edges so that every fraction has one-digit terms.
    double u = t - std::floor(t);
    // u is never negative, so adding 0.5 and cutting off rounds to the nearest twelfth: t = -0.25
    // gives u = 0.75 and k = 9.
    const long k = static_cast<long>(12 * u + 0.5);
    // A translation that is no multiple of 1/12 is written as a decimal: 1/8 gives 12u = 1.5,
    // which is too far from 2, hence 0.125. A k of 0 or 12 is a whole cell edge and writes
    // nothing.
    if (std::abs(12 * u - static_cast<double>(k)) > 1e-4) {
      put(row, fortio::F(5, 3), u);
    } else if (k % 12 != 0) {
      // Each of these divides 12, so the first that also divides k, taken from the largest down,
      // reduces the fraction fully: k = 9 stops at 3 and gives 3/4, k = 8 stops at 4 and gives
      // 2/3.
      for (long d : {6L, 4L, 3L, 2L, 1L}) {
        if (k % d == 0) {
          row += std::to_string(k / d) + "/" + std::to_string(12 / d);
          break;
        }
      }
    }
  }
  const double r[3] = {r1, r2, r3};
  for (int k = 0; k < 3; ++k) {
    if (std::abs(r[k]) < tiny) continue;
    // The sign is always written, after two blanks: a translation of 1/2 with a coefficient of -1
    // on x gives "1/2  -X".
    row += r[k] < 0 ? "  -" : "  +";
    if (std::abs(std::abs(r[k]) - 1) >= tiny) put(row, fortio::F(3, 1), std::abs(r[k]));
    row += static_cast<char>('X' + k);
  }
  // position counts columns from 1, and anything lower is taken as 1.
  const auto at = static_cast<std::size_t>(std::max(position, 1) - 1);
  // The line is filled with blanks up to the end of the row first, since replace needs those
  // columns to exist; text outside the row's columns stays as it was.
  if (line.size() < at + row.size()) line.resize(at + row.size(), ' ');
  line.replace(at, row.size(), row);
  // The caller gets the next free column back: a row of 7 characters written at 1 leaves 8.
  position = static_cast<int>(at + row.size()) + 1;
}

void PROMSYMOUT(std::ostream& out) { prometheus_symmetry(out, STRUCTURE_MODEL); }

void PROMSYMOUT(int unit) {
  // A unit for which find_unit has no stream writes nothing.
  if (std::fstream* f = find_unit(unit)) PROMSYMOUT(*f);
}

// Builds the whole parameter file in memory, in the order it is read: control cards, cell,
// symmetry, scattering factors, atoms, refinement flags, further cycles. s is the buffer for one
// record and has to be cleared or reassigned before the next.
std::string prometheus_file(const StructureModel& m) {
  std::ostringstream out;
  out << "REFINE\n" << xtalmath::padded("OrvexFile", 12) << "   0\nCYCLE 1\n";
  std::string s = "P302 00110 11111111";
  for (double v : {0.0, 10.0, 3.0}) put(s, fortio::F(8, 1), v);
  out << s << " 0 000 0\n";
  s.clear();
  for (int k = 0; k < 3; ++k) put(s, fortio::F(8, 4), m.cell.parameters()[static_cast<std::size_t>(k)]);
  for (int k = 3; k < 6; ++k) put(s, fortio::F(8, 3), m.cell.parameters()[static_cast<std::size_t>(k)]);
  out << s << '\n';
  s.clear();
  put(s, fortio::F(8, 2), 0.20);
  put(s, fortio::F(8, 2), 2.80);
  out << s << '\n';
  out << (m.acentric == 0 ? "CENT" : "ACEN") << std::string(17, ' ') << "P\n";
  out << "     X         Y         Z   \n";
  prometheus_symmetry(out, m);
  out << "END\n";
  for (int t = 1; t <= m.sfac_count; ++t) {
    // sfac counts types from 1, while sfac_names is indexed from 0.
    const SfacCoefficients& c = m.sfac(t);
    s = "A" + xtalmath::padded(m.sfac_names[static_cast<std::size_t>(t - 1)], SFAC_NAME_LENGTH);
    for (int k = 0; k < 9; ++k) put(s, fortio::F(8, 4), c[static_cast<std::size_t>(k)]);
    put(s, fortio::F(8, 5), c[sfac::FPRIME]);
    put(s, fortio::F(8, 5), c[sfac::FDOUBLEPRIME]);
    out << s << '\n';
  }
  out << "END\n";
  s.clear();
  // The first free variable, which in SHELX is the overall scale factor.
  put(s, fortio::F(7, 4), m.free_variables[0]);
  out << s << "\n11";
  s.clear();
  put(s, fortio::F(8, 4), 0.0);
  out << s << '\n';
  // A riding Uiso (-k) is k times Ueq of the last atom before it that has a U of its own, as SHELX
  // defines it; the parameter file needs the value itself.
  double pivot_ueq = 0;
  for (int i = 0; i < m.atom_count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    // A copy, so the replaced riding value goes to the file and the model keeps its own.
    std::array<double, 6> u = m.u[a];
    // With a pivot Ueq of 0.04, a U of -1.2 becomes 0.048. A riding atom leaves pivot_ueq alone,
    // so several hydrogens in a row all refer to the same parent. Before the first atom with its
    // own U the pivot is 0, and so is the result.
    if (u[0] < 0 && u[1] <= 0 && u[2] <= 0)
      u = {-u[0] * pivot_ueq, 0, 0, 0, 0, 0};
    else
      pivot_ueq = u_equivalent(m, u);
    s = " " + xtalmath::padded(m.labels[a], 6);
    put(s, fortio::I(4), 4);
    s += "  ";
    put(s, fortio::F(6, 3), 1.0);
    put(s, fortio::F(6, 3), 0.0);
    out << s << '\n';
    s.clear();
    put(s, fortio::I(2), m.atom_type[a]);
    put(s, fortio::I(2), 0);
    s += "  U ";
    for (double v : m.xyz[a]) put(s, fortio::F(7, 4), v);
    // U values are written times 100, so 0.048 appears as 4.8000, and in the order U11 U22 U33 U12
    // U13 U23.
    for (double v : {u[0], u[1], u[2], u[5], u[4], u[3]}) put(s, fortio::F(7, 4), 100 * v);
    put(s, fortio::I(2), 0);
    out << s << '\n';
  }
  out << "END\n";
  // One digit per atom, 60 to a line: 130 atoms give lines of 60, 60 and 10.
  for (int first = 0; first < m.atom_count; first += 60)
    out << std::string(static_cast<std::size_t>(std::min(60, m.atom_count - first)), '1') << '\n';
  out << "1000000000  ! scale factor refine flag\n";
  out << "1000000     !  extinction refine flag\n";
  // Ten flags per atom: a 0 for the occupancy, then nine 1s for x, y, z and the six Uij.
  for (int i = 0; i < m.atom_count; ++i)
    out << "0111111111  !  occ, xyz, Uij refine flags for " << m.labels[static_cast<std::size_t>(i)] << '\n';
  out << "E\nSTAN\n";
  s = "12000";
  put(s, fortio::F(8, 2), 0.02);
  out << s << '\n';
  s = "00";
  put(s, fortio::F(8, 5), m.wavelength);
  put(s, fortio::F(8, 5), 0.0);
  out << s << '\n';
  out << "1010\n";
  // Cycle 1 was opened at the head of the file and cycles 2 to 5 share the same cards; cycle 6 is
  // written apart because its cards differ and FINISH follows it.
  for (int cycle = 2; cycle <= 5; ++cycle) {
    s = "CYCLE";
    put(s, fortio::I(3), cycle);
    out << s << "\nP3\n1010\n";
  }
  s = "CYCLE";
  put(s, fortio::I(3), 6);
  out << s << "\nP210 5\n0210\nFINISH\n";
  return out.str();
}

void WRITEPROMETHEUSFILE() {
  int mode = 2;
  SXMDLIN(mode);
  const StructureModel& m = STRUCTURE_MODEL;
  // An empty model writes no file, so an earlier model_RE.PAR stays as it is.
  if (m.atom_count <= 0) return;
  write_file(FULLPATH("model_RE.PAR"), prometheus_file(m));
}

namespace {

// Gives the symbol in capitals, two characters at most. It is empty for a type out of range and
// for Q, the name SHELX gives to difference peaks, which are no element.
std::string pdb_element(const StructureModel& m, int slot) {
  const int type = m.atom_type[static_cast<std::size_t>(slot)];
  if (type < 1 || type > m.sfac_count) return "";
  std::string symbol = xtalmath::upper(xtalmath::trim(m.sfac_names[static_cast<std::size_t>(type - 1)]));
  return symbol == "Q" ? "" : symbol.substr(0, 2);
}

// An atom whose U22 or U33 is set carries six Uij; an isotropic one has only Uiso in the first.
bool anisotropic(const std::array<double, 6>& u) { return u[1] != 0.0 || u[2] != 0.0; }

// U of the cell's axes (U11 U22 U33 U23 U13 U12, as SHELX and CIF give them) in the Cartesian frame:
// U = A N Uf N A^T, N the diagonal of the reciprocal lengths.
xtalmath::Mat3 cartesian_u(const xtalmath::UnitCell& cell, const std::array<double, 6>& u) {
  using xtalmath::el;
  // These must be the same axes as pdb_model_text uses for the coordinates, or the ellipsoids
  // would be turned against the atoms.
  const xtalmath::Mat3& a = cell.orthogonalisation(xtalmath::Axes::a_along_x);
  const xtalmath::Vec3& n = cell.reciprocal_lengths();
  const xtalmath::Mat3 uf = {u[0], u[5], u[4], u[5], u[1], u[3], u[4], u[3], u[2]};  // symmetric
  xtalmath::Mat3 out{};
  // The matrix product written out as one sum per term, which is why out has to start at zero.
  // With right angles A and N cancel and U comes out unchanged.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k)
        for (int l = 1; l <= 3; ++l) el(out, i, j) += el(a, i, k) * n[k - 1] * el(uf, k, l) * n[l - 1] * el(a, j, l);
  return out;
}

}  // namespace

// Writes the cell, then one HETATM record per atom, followed by its ANISOU record where it has an
// ellipsoid. With anisou false there are no ANISOU records and every B is 0.00.
std::string pdb_model_text(const StructureModel& m, std::string_view space_group, bool anisou) {
  // Turns U into B: a U of 0.05 gives a B of 3.95.
  constexpr double eight_pi_squared = 78.95683520871486;
  std::string text;
  char line[96];
  const auto& p = m.cell;
  std::string group(xtalmath::trim(space_group));
  // A CRYST1 record needs a group, so a blank or unknown one becomes P 1.
  if (group.empty() || xtalmath::lower(group) == "unknown") group = "P 1";
  // A text only as wide as its field: the group is cut to 11 characters.
  std::snprintf(line, sizeof line, "CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f %-11.11s%4d\n", p.a(), p.b(), p.c(), p.alpha(),
                p.beta(), p.gamma(), group.c_str(), m.z > 0 ? m.z : 1);
  text += line;
  const xtalmath::Mat3& orth = m.cell.orthogonalisation(xtalmath::Axes::a_along_x);
  int serial = 0;
  for (int i = 0; i < m.atom_count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    xtalmath::Vec3 cart{};
    xtalmath::LIB1_MV(orth, m.xyz[slot], cart);
    const std::string name = m.labels[slot].substr(0, 4);
    const double occupancy = m.occupancy[slot];
    const std::string element = pdb_element(m, i);
    const bool ellipsoid = anisou && anisotropic(m.u[slot]);
    const xtalmath::Mat3 u = ellipsoid ? cartesian_u(m.cell, m.u[slot]) : xtalmath::Mat3{};
    double b = 0.0;
    if (anisou) {
      // A riding atom's negative Uiso is a multiple of its parent's: no value of its own, a common one here.
      const double trace = xtalmath::el(u, 1, 1) + xtalmath::el(u, 2, 2) + xtalmath::el(u, 3, 3);
      // An ellipsoid gives a third of its Cartesian trace, 0.12 / 3 = 0.04; an isotropic atom its
      // own Uiso; zero or a riding -1.2 gives 0.05.
      const double uiso = ellipsoid ? trace / 3.0 : m.u[slot][0] > 0 ? m.u[slot][0] : 0.05;
      // The cap keeps B within the six columns of its field.
      b = std::min(eight_pi_squared * uiso, 999.99);
    }
    ++serial;
    // The remainder keeps the serial within five columns, so atom 100000 is written as 0. An
    // occupancy outside the range above 0 up to 1 is written as 1.00.
    std::snprintf(line, sizeof line, "HETATM%5d %-4.4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n",
                  serial % 100000, name.c_str(), "RES", 'A', 1, cart[0], cart[1], cart[2],
                  occupancy > 0 && occupancy <= 1 ? occupancy : 1.0, b, element.c_str());
    text += line;
    if (!ellipsoid) continue;
    // ANISOU holds whole numbers in units of 0.0001: 0.0432 is written as 432.
    const auto scaled = [](double v) { return static_cast<long>(std::lround(v * 1.0e4)); };
    // Serial and name repeat those of the HETATM record just written, which ties the two together.
    // The terms go out as U11 U22 U33 U12 U13 U23, not in the SHELX order.
    std::snprintf(line, sizeof line, "ANISOU%5d %-4.4s %3s %c%4d %7ld%7ld%7ld%7ld%7ld%7ld      %2s\n", serial % 100000,
                  name.c_str(), "RES", 'A', 1, scaled(xtalmath::el(u, 1, 1)), scaled(xtalmath::el(u, 2, 2)),
                  scaled(xtalmath::el(u, 3, 3)), scaled(xtalmath::el(u, 1, 2)), scaled(xtalmath::el(u, 1, 3)),
                  scaled(xtalmath::el(u, 2, 3)), element.c_str());
    text += line;
  }
  text += "END\n";
  return text;
}

}  // namespace orvex
