// The one structure model of orvex32 and the small crystal records that travel with it.
//
// Every module that needs the model reloads it from the project's SHELX files (SXMDLIN,
// SXMDLIN1) or a GX file (MDLIN); a load replaces the whole record.
//
// Indexing: atoms, symmetry operators, lattice points, SFAC types and free variables are
// numbered from 1 in files and messages (an atom's SFAC type number 3 is the third SFAC entry,
// FVAR(2) is the second free variable). Storage here is 0-based: the n-th item is at [n - 1].
// Only the stored type numbers (atom_type) keep the 1-based numbering, 0 meaning "no type".
// Inner arrays follow the same rule: sfac_coefficients[t-1][k-1] is coefficient k of type t.
// Operator n is operators[n-1], a xtalmath::RealSymOp (translations kept as the file wrote them).
//
// Texts (title, labels, SFAC names) are kept without trailing blanks; their file widths
// (72, 8, 8 characters) apply where they are written out.
#pragma once

#include <array>
#include <string>

#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/symop.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// Capacities. They are part of the system's behaviour (messages, file layouts), so the storage
// is fixed and the readers stop at these limits.
inline constexpr int MAX_ATOMS = 2000;
inline constexpr int MAX_OPERATORS = 192;
inline constexpr int MAX_LATTICE_POINTS = 4;
inline constexpr int MAX_SFAC_TYPES = 30;
inline constexpr int MAX_FREE_VARIABLES = 99;
inline constexpr int SFAC_COEFFICIENT_COUNT = 14;
inline constexpr int TITLE_LENGTH = 72;
inline constexpr int LABEL_LENGTH = 8;
inline constexpr int SFAC_NAME_LENGTH = 8;

// The SFAC coefficients of one type, 0-based: 0-8 a1 b1 a2 b2 a3 b3 a4 b4 c, 9 f', 10 f'',
// 11 linear absorption coefficient per atom, 12 covalent radius, 13 van der Waals radius.
using SfacCoefficients = std::array<double, SFAC_COEFFICIENT_COUNT>;
namespace sfac {
inline constexpr int FPRIME = 9, FDOUBLEPRIME = 10, ABSORPTION = 11, COVALENT_RADIUS = 12, VDW_RADIUS = 13;
}

// Status codes of the model reader (reader_status).
namespace reader_status {
inline constexpr int NO_FILE = 1;             // "No suitable files"
inline constexpr int USED_LISTING = 2;        // "Used SHELXL.LST"
inline constexpr int NO_LISTING_COORDS = 4;   // "No refined coords in SHELXL.LST file"
inline constexpr int USED_RES = 5;            // "Used .RES file"
inline constexpr int USED_INS = 6;            // "Used .INS file"
inline constexpr int HFIX_IN_LISTING = 7;     // "HFIX instructions"
inline constexpr int CGLS_LISTING = 8;        // "CGLS refinement: no errors"
inline constexpr int NO_END = 9;              // "Error in SHELX file: no END?"
inline constexpr int BAD_ZERR = 18;           // "Invalid ZERR card"
inline constexpr int LSTATIN_ERROR = 20;      // "Error in LSTATIN routine"
inline constexpr int AFORMT_ERROR = 21;       // "Error from AFORMT"
inline constexpr int FFORMT_ERROR = 22;       // "Error from FFORMT"
inline constexpr int IFORMT_ERROR = 23;       // "Error from IFORMT"
inline constexpr int BAD_EXTI = 25;           // (no text of its own)
inline constexpr int IMPOSSIBLE_NUMBER = 26;  // "Impossible number in SHELX file"
inline constexpr int SFAC_CONTINUED = 27;     // an SFAC card on more than one continuation line
inline constexpr int TOO_MANY_SFAC = 28;      // more SFAC elements than MAX_SFAC_TYPES
}  // namespace reader_status

// What the model reader takes as possible. A coordinate is taken after its fixed or free-variable code is
// taken off (10.25 is a fixed 0.25); an atom beyond a few cells of the origin belongs to no structure, and
// the cell searches of the modules would go that far for it.
inline constexpr double LARGEST_COORDINATE = 5.0;
// Longer than any cell measured, virus crystals included: the typed cell's own bound.
inline constexpr double LARGEST_CELL_EDGE_READ = xtalmath::crystal_edge_bound;
// A displacement parameter in A^2, once its code is taken off: 10 A^2 is a root-mean-square displacement
// of over 3 A, more than a bond length; no atom of a structure moves that far (refined ones stay below 1).
inline constexpr double LARGEST_DISPLACEMENT = 10.0;
// An occupancy, once its code is taken off: a fraction of an atom on its site, 1 at most in a sound model.
inline constexpr double LARGEST_OCCUPANCY = 10.0;

struct StructureModel {
  // Counts.
  int atom_count = 0;
  int operator_count = 1;       // including the identity
  int lattice_point_count = 1;  // 1 to 4
  int sfac_count = 0;

  // Atoms (0-based slots; atom n of the file is slot n - 1).
  std::array<int, MAX_ATOMS> atom_type{};              // 1-based SFAC type number, 0 = none
  std::array<std::array<double, 3>, MAX_ATOMS> xyz{};  // fractional x, y, z
  std::array<int, MAX_ATOMS> gx_connectivity{};        // GX format only
  std::array<double, MAX_ATOMS> occupancy{};
  std::array<std::array<double, 6>, MAX_ATOMS> u{};  // U11 U22 U33 U23 U13 U12; Uiso in [0]
  std::array<std::array<double, 3>, MAX_ATOMS> xyz_su{};
  std::array<double, MAX_ATOMS> occupancy_su{};
  std::array<std::array<double, 6>, MAX_ATOMS> u_su{};
  // The SHELX residue number of each atom (RESI cards), 0 for an atom outside any residue. Labels repeat
  // across residues: the residue tells C1 of residue 2 from C1 of residue 3.
  std::array<int, MAX_ATOMS> residue{};

  double wavelength = 0.71073;      // Å
  xtalmath::UnitCell cell;          // 1 1 1 90 90 90 until a cell is read
  bool cell_read = false;           // a CELL card of the last load gave the cell
  std::array<double, 6> cell_su{};  // of a b c alpha beta gamma; see gx_cosines
  // GX conventions (gx_model.hpp): the GX writer gives the cell angles as cosines, and cell_su
  // holds the su of those cosines. Set by a GX read and by the conversion to GX.
  bool gx_cosines = false;

  std::array<xtalmath::RealSymOp, MAX_OPERATORS> operators{};                    // [0] is the identity
  std::array<std::array<double, 3>, MAX_LATTICE_POINTS> lattice_translations{};  // [0] = origin
  int acentric = 0;  // 1 = non-centrosymmetric (LATT 0 or negative)

  std::array<SfacCoefficients, MAX_SFAC_TYPES> sfac_coefficients{};
  std::array<int, MAX_SFAC_TYPES> unit_counts{};
  int unit_line = 0;  // the file's line (from 1) of the UNIT card that gave unit_counts, 0 when none did

  std::array<double, MAX_FREE_VARIABLES> free_variables{};  // FVAR values in card order, 1.0 default
  double temperature = 298;                                 // K
  bool temperature_read = false;                            // a TEMP card of the last load gave the temperature
  int free_variable_count = 0;
  double eta = 1.0;  // GX format only
  int z = 0;         // formula units per cell (GX: number of scale factors)
  double extinction = 0;

  std::string title;                                   // at most 72 characters
  std::array<std::string, MAX_ATOMS> labels;           // at most 8 characters each
  std::array<std::string, MAX_SFAC_TYPES> sfac_names;  // "Fe", "C", or "Q" for peaks

  // Reader status words: read by callers after a load.
  int reader_error = 0;   // 0 = last load succeeded, 1 = failed, 2 = SFAC reader: unknown element
  int reader_status = 0;  // reader_status:: codes
  int reader_line = 0;    // the file's line (from 1) of the card at which a failed load stopped, else 0
  // What the reader said about the file beyond its status, as its box said it (file, line and atom): why a
  // number was refused, or that the file ends without END and the model may be incomplete (a load that
  // still succeeds). Empty when there was nothing to say. For the listings of the modules.
  std::string reader_message;
  // Internal words of the reader.
  int listing_mode = 0;
  int res_present = 0;
  int ins_present = 0;
  int cgls_listing = 0;
  int skip_column1 = 0;
  int quiet = 0;  // 1 = no status box at the end of a load; kept by reset()

  StructureModel();

  // Back to the defaults above, except the quiet flag (what SXMDLINIT does).
  void reset();

  // 1-based helpers, for code that follows the file numbering.
  xtalmath::RealSymOp& op(int n) { return operators[n - 1]; }
  const xtalmath::RealSymOp& op(int n) const { return operators[n - 1]; }
  double& fvar(int n) { return free_variables[n - 1]; }
  double fvar(int n) const { return free_variables[n - 1]; }
  SfacCoefficients& sfac(int type) { return sfac_coefficients[type - 1]; }
  const SfacCoefficients& sfac(int type) const { return sfac_coefficients[type - 1]; }

  double a() const { return cell.a(); }
  double b() const { return cell.b(); }
  double c() const { return cell.c(); }

  // Site i (from 0) is a peak of a map, not an atom: its label starts with Q or it has the peaks'
  // pseudo-type "Q".
  bool is_peak(int i) const;
};

extern StructureModel STRUCTURE_MODEL;

// The accurate cell of the diffractometer (.xpr file): a, b, c with their su and alpha, beta,
// gamma with theirs. Cleared by the job bracket's reset of the working storage.
struct ExperimentCell {
  std::array<double, 3> lengths{};
  std::array<double, 3> length_su{};
  std::array<double, 3> angles{};
  std::array<double, 3> angle_su{};
  void clear() { *this = ExperimentCell{}; }
};
extern ExperimentCell EXPERIMENT_CELL;

// What the program knows about the crystal beyond the model.
struct CrystalInfo {
  std::string crystal_system = "unknown";  // 12 characters in files
  std::string space_group = "unknown";     // Hermann-Mauguin symbol, 12 characters in files
  char centricity = 'u';                   // 'a' acentric, 'c' centric, 'u' unknown
  // Deviations of the data's E statistics from the acentric and the centric distribution
  // (lower is better); 1.0 until the E-statistics module has run.
  double e_stat_acentric = 1.0;
  double e_stat_centric = 1.0;
  std::string formula;  // chemical formula, 80 characters in files
};
extern CrystalInfo CRYSTAL_INFO;

}  // namespace orvex
