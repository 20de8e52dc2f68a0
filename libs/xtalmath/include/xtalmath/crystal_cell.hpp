// xtalmath crystal cell: whether the six numbers of a cell can be a crystal's, and whether a wavelength can
// be one; with the words in which every reader of the suite refuses them.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace xtalmath {

// The bound on a crystal's cell edges, in Å. The largest cells measured, of virus crystals, have edges
// of about 1000 Å; an edge of this length is a mistyped figure (1e30, a decimal point lost), and the
// fixed-column fields of the suite's files (F9.4) end below it.
inline constexpr double crystal_edge_bound = 10000.0;

// The longest wavelength any reader of the suite takes, in Å. X-rays of single-crystal work run from about
// 0.2 Å at synchrotrons through Ag, Mo and Cu (1.54 Å) to Cr (2.29 Å) and the long-wavelength beamlines built
// for sulfur and phosphorus phasing (to about 6 Å), neutrons from hot sources (0.5 Å) through thermal
// monochromators to the white beams of the time-of-flight Laue diffractometers, which reach 10 Å. A larger
// number is a slip (11 for 1.1) or another quantity (an energy in eV); the reflections it would leave
// (d >= lambda / 2) show no atoms.
inline constexpr double largest_wavelength = 10.0;
// The shortest, for every program of the suite alike: the gamma rays of the diffractometers built for them
// (0.0301 Å of gold-198) and the hardest X-rays of synchrotron beamlines (about 0.1 Å) lie at or above it.
// Below it lie the electrons of microscopes (0.0251 Å at 200 kV, 0.0197 Å at 300 kV), which no X-ray scattering
// factor describes, and numbers that are slips or another unit (a wavelength in metres). The structure
// solution judges the data in sin(theta), passing over sin(theta) below 0.01 as SHELXS does: below this bound
// that leaves out the reflections of spacings above 1.5 Å that its E values rest on, and the solution fails.
inline constexpr double smallest_wavelength = 0.03;

// Why these numbers are no crystal's cell, in words for a message: the cell's own fault(), or an edge of
// crystal_edge_bound or more. nullptr for a cell a crystal can have.
XTALMATH_API const char* crystal_cell_fault(const UnitCell& cell) noexcept;

// Where a cell or a wavelength was read, for the words that refuse it: the card, directive or item that
// gives it ("the CELL card"), the file as it is spelled on disk (empty: not known) and its line (0: not
// known). Without a card the number was typed into a window, and the words name no place. It holds its
// own copies: a place is often made from names that live no longer than the expression that makes it.
struct CardPlace {
  CardPlace() = default;
  CardPlace(std::string_view card_given, std::string_view file_given = {}, long line_given = 0)
      : card(card_given), file(file_given), line(line_given) {}
  std::string card;
  std::string file;
  long line = 0;
};

// How a card gives its cell angles.
enum class CardAngles {
  // In degrees (a SHELX CELL card, faces.def, a CIF): an angle of magnitude 1 or less is a cosine typed in
  // place of its angle, and three of them a card written in cosines.
  degrees,
  // All three in degrees, or all three as cosines (magnitude 1 or less), as a KOB command file may give
  // them; a cosine among degrees is a slip as above.
  degrees_or_cosines,
  // Already in degrees from the file's own convention (the GX file's cosines): only the cell is judged.
  converted,
};

// Whether a card's three angles are all cosines (magnitude 1 or less): the cell of a card that may give
// them so (CardAngles::degrees_or_cosines) is then made with UnitCell::from_cosines.
XTALMATH_API bool angles_are_cosines(const std::array<double, 6>& parameters) noexcept;

// Why a wavelength is none, in the one set of words of every reader: "the wavelength 11 A on the CELL card
// of sucrose.ins (line 9) is beyond 10 A", "... is below 0.005 A", "... is not above 0 A" ("the wavelength
// 11 A is beyond 10 A" without a card: a number typed into a window). Empty for a wavelength from
// smallest_wavelength up to largest_wavelength.
XTALMATH_API std::string wavelength_fault(double wavelength, const CardPlace& place = {});

// The characteristic line of an X-ray tube that a wavelength given to `decimals` decimals is: the K-alpha
// doublet's weighted mean, or K-alpha-1 alone (a monochromator that passes it alone). A line counts within
// half a unit of the last decimal given, and within 0.0003 A, the spread of the tables' values, however
// many decimals stand; a wavelength given to fewer than two decimals (1.0, 0.7) names no line, since its
// digits cannot tell a tube from a synchrotron's choice. Where both lines of an anode fit, it is its
// K-alpha. Empty where no line fits: the wavelength was chosen at a synchrotron.
struct AnodeLine {
  std::string_view anode;  // "Mo", "Cu", "Ag", "Cr", "Fe", "Co", "Ga" or "In"
  bool alpha1 = false;     // K-alpha-1 alone
  explicit operator bool() const noexcept { return !anode.empty(); }
};
XTALMATH_API AnodeLine anode_line(double wavelength, int decimals = 5) noexcept;
// The anode of anode_line().
XTALMATH_API std::string_view anode_of_wavelength(double wavelength, int decimals = 5) noexcept;
// The decimals a number is given to: "1.34" 2, "0.71073" 5, "1" 0, "1.5e-1" 2, "0.7107(2)" 4. Zeros that end
// the decimals are not counted ("1.34000" 2, "1.00000" 0): the CELL cards the suite writes pad a wavelength to
// five decimals, which would turn a Ga jet's 1.34 into a K-alpha-1 line. 5 for a text that is no number.
XTALMATH_API int decimals_written(std::string_view number) noexcept;
// The radiation type of a CIF (_diffrn_radiation_type) for an X-ray wavelength: "Cu K\a", "Cu K\a~1~" for
// K-alpha-1 alone, "synchrotron" where no anode line fits.
XTALMATH_API std::string radiation_type_text(double wavelength, int decimals = 5);

// Why the six numbers of a card (a, b, c, alpha, beta, gamma) are no crystal's cell, with the number that
// shows it: "a cell angle given as a cosine, not in degrees: alpha = 0.5", "a cell edge of 0 or less:
// a = 0"; and which of the six that is (0 to 5; the first angle when the three together close no cell), so
// that a reader whose numbers stand on lines of their own names that line. Edges come first, then an edge of
// 1 A or less and angles given as cosines (slips that the cell's own checks would pass), then the angles.
struct CellFault {
  std::string reason;  // empty for a cell a crystal can have
  int parameter = -1;
  explicit operator bool() const noexcept { return !reason.empty(); }
};
XTALMATH_API CellFault cell_fault(const std::array<double, 6>& parameters, CardAngles angles = CardAngles::degrees);
// The reason of cell_fault() alone.
XTALMATH_API std::string cell_fault_reason(const std::array<double, 6>& parameters,
                                           CardAngles angles = CardAngles::degrees);

// The refusal of a card's cell: "the CELL card of sucrose.ins (line 9) gives no cell (" + reason + ")".
// Empty for a cell a crystal can have.
XTALMATH_API std::string cell_card_fault(const std::array<double, 6>& parameters, const CardPlace& place,
                                         CardAngles angles = CardAngles::degrees);
// A card that gives the wavelength and the cell (SHELX's CELL card): the wavelength first, then the cell.
XTALMATH_API std::string cell_card_fault(double wavelength, const std::array<double, 6>& parameters,
                                         const CardPlace& place, CardAngles angles = CardAngles::degrees);

// The refusal of a cell whose six numbers stand in items of their own (a CIF's _cell_length_a ...
// _cell_angle_gamma, in `items`): the words name the item of the number that shows the fault and its line,
// which `line_of` gives for an item's name (0 when not known): "the item _cell_angle_alpha of x.cif
// (line 14) gives no cell (a cell angle given as a cosine, not in degrees: alpha = 0.5)". Empty for a cell
// a crystal can have.
XTALMATH_API std::string cell_items_fault(const std::array<double, 6>& parameters,
                                          const std::array<std::string_view, 6>& items, std::string_view file,
                                          const std::function<long(std::string_view)>& line_of);

// " of sucrose.ins (line 9)", " of import.cif" without a line, "" without a file: where a card stands, as
// the refusals above name it.
XTALMATH_API std::string place_words(const CardPlace& place);

}  // namespace xtalmath
