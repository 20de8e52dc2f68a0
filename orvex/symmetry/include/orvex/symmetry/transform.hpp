// Model > TRANSFORM without its dialog: a whole project re-expressed in new axes. The cell with its
// standard uncertainties, the atoms with their displacement tensors, the symmetry cards, the OMIT cards,
// the orientation matrix and the reflections with their direction cosines are carried over by one
// matrix into new files of the structure folder (new.ins, new.hkl, nonfit.hkl, NEW.OMX); the project's
// own files are never changed.
//
// Row i of the matrix M gives new axis i in the old axes; (h', k', l') = M (h, k, l); fractional
// coordinates go as x' = (M^-1)^T x + shift, the shift in the new axes.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex/model/structure_model.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// What the transformation dialog returns on OK.
struct TransformChoice {
  xtalmath::Mat3 m{1, 0, 0, 0, 1, 0, 0, 0, 1};  // column-major: el(m, i, j) is row i, column j
  xtalmath::Vec3 shift{};
  std::string space_group;  // Hermann-Mauguin symbol of the new group; empty keeps the cards
};

// The matrices of one transformation, worked out once from M and the old cell.
struct TransformMatrices {
  xtalmath::Mat3 m{}, m_inverse{};
  xtalmath::Mat3 coordinates{};  // T = (M^-1)^T
  xtalmath::Mat3 cosines{};      // D = diag(1/a*') T diag(a*): direction cosines, old to new
  xtalmath::UnitCell old_cell, new_cell;
  xtalmath::Cell old_su{}, new_su{};
};

// Below this |det M| a matrix is refused: it collapses the lattice.
inline constexpr double SINGULAR_DETERMINANT = 1e-6;
// What no real change of axes has. Every setting change of International Tables, every centred-to-primitive
// matrix and any sub- or super-cell up to a hundred times the volume keep their elements within 20 in size
// and |det M| within 0.01 to 100; a matrix beyond them has been mistyped, and its cell, indices and
// coordinates would not fit the fields of the files written.
inline constexpr double LARGEST_MATRIX_ELEMENT = 20.0;
inline constexpr double SMALLEST_DETERMINANT = 0.01, LARGEST_DETERMINANT = 100.0;
// The inverse goes back from a sub-cell of a hundredth of the volume at most: its elements stay within 100,
// which keeps every coordinate of a model within its F10.5 field.
inline constexpr double LARGEST_INVERSE_ELEMENT = 100.0;
// The new cell must fit the F8.4 fields of its CELL card, and be a cell the model reader takes back.
inline constexpr double LARGEST_CELL_EDGE = 999.9999;
inline constexpr double SHORTEST_CELL_EDGE = 1.0;
// An origin shift, in cells of the new axes, goes at most this far: a shift is whole cells plus a fraction,
// and more than a few whole cells only moves the structure away from the cell it describes.
inline constexpr double LARGEST_ORIGIN_SHIFT = 5.0;

// Why an origin shift is refused (no finite number, or beyond LARGEST_ORIGIN_SHIFT); empty when it is taken.
std::string origin_shift_fault(const xtalmath::Vec3& shift);

// The matrices, or nullopt with `error` set when M is singular or beyond the bounds above, when the old cell
// closes no lattice or the new cell does not fit its card. With `rotations`, the point operations of the
// cell's group in the old axes, the new s.u. keep the ties of the symmetry (xtalmath::CELL_TR with them);
// without, the six old parameters count as uncorrelated.
std::optional<TransformMatrices> transform_matrices(const xtalmath::Mat3& m, const xtalmath::UnitCell& cell,
                                                    const xtalmath::Cell& su, std::string& error,
                                                    std::span<const xtalmath::Mat3> rotations = {});

// The point operations of the model's group (its SYMM cards' rotations), for the ties of its cell.
std::vector<xtalmath::Mat3> model_rotations(const StructureModel& model);

// D = diag(1/a*') T diag(a*): carries direction cosines from the reciprocal axes of one cell to another's.
xtalmath::Mat3 direction_cosine_matrix(const xtalmath::Mat3& coordinates, const xtalmath::UnitCell& old_cell,
                                       const xtalmath::UnitCell& new_cell);

// An index counts as whole within 0.01 of its nearest integer, on either side, and only within int's range
// (an index of 1e300, carried over from a card, is none).
bool is_whole_index(double value) noexcept;

// A displacement tensor (U11 U22 U33 U23 U13 U12) in the new axes.
std::array<double, 6> transform_adp(const std::array<double, 6>& u, const TransformMatrices& t);

// The model's space group in the new axes as LATT and SYMM cards: each operator (W, w) becomes
// (T W T^-1, T w + shift - T W T^-1 shift), and the lattice translations of the new cell are found from
// the old ones. nullopt with `why` set when the matrix does not carry the group into itself (a rotation
// that is not whole), or the new centring is none that a LATT card names.
std::optional<std::vector<std::string>> transformed_symmetry_cards(const StructureModel& model,
                                                                   const TransformMatrices& t,
                                                                   const xtalmath::Vec3& shift, std::string& why);

// The new instruction file from the lines of the old one. Atom cards are told by their syntax (a label,
// a scattering-type number and three coordinates, and a label that is not an instruction of SHELX) and take
// the model atom of the same label, in file order, keeping the label as the card spells it; every other
// card passes through unchanged with its continuation lines, whatever its keyword. The REM line after TITL
// names the new group; without one (`symbol` blank) it is left out.
// With `cards` not empty (the LATT and SYMM cards of the new group, or the model's own group carried into
// the new axes) the old LATT and SYMM cards go and these take their place after ZERR (before the first
// SFAC when there is no ZERR). Z on the ZERR card and the counts of the UNIT card go with the volume (|det M|);
// where they would be no whole numbers, `unfit` says so. Each value of the CELL card has the decimals its
// s.u. needs (two significant digits of the s.u., F8.4 and F9.3 at the least), and the ZERR card gives each
// s.u. to a digit more, so that the way back reads them as they were worked out. Notes for the
// listing (atoms not found in the model) are appended to `notes`. A card that its fixed columns cannot
// hold (a coordinate or U too large for F10.5, an su for F8.4) would be written as a field of asterisks
// that no program reads: `unfit` then says which card and which value, and the lines are not to be
// written.
std::vector<std::string> transform_instruction_lines(std::span<const std::string> lines, const StructureModel& model,
                                                     const TransformMatrices& t, const xtalmath::Vec3& shift,
                                                     std::string_view symbol, std::span<const std::string> cards,
                                                     std::vector<std::string>& notes, std::string& unfit);

// The reflections of one file carried over: whole new indices to `fitting`, the others to `nonfit`; a twin
// group of an HKLF 5 file goes whole to `fitting`, or whole to `nonfit` when one of its records has indices
// that are not whole (told in `notes`; a file whose groups cannot be told gives `error`). The reading stops at the end
// record 0 0 0, which is carried over too: what follows it (a program's notes, a copy of its instructions) is no
// reflection, and follows the new end record in `fitting` byte for byte.
struct ReflectionTransform {
  std::string fitting;  // new.hkl records
  std::string nonfit;   // nonfit.hkl records
  long processed = 0;   // reflection records read (the end record is none)
  long nonfit_count = 0;
  double sum_i = 0, sum_i_over_sigma = 0;  // over the nonfitting records
  HklRefusedRecords refused;               // records left out: unreadable, or I or sigma no number that fits
  std::vector<std::string> notes;          // what the reading says: the records left out, blank lines passed over
  bool end_record = false;                 // the reading ended at the end record
                                           // (`fitting` has the input's line ends)
  std::string error;                       // a file of another layout, or one that stopped being readable
};
// `name` names the file in the refusals.
ReflectionTransform transform_reflections(std::istream& in, const TransformMatrices& t, const std::string& name = {});

// The files of one run, all full paths.
struct TransformFiles {
  std::filesystem::path ins, omx, reflections;  // inputs: project .ins, .omx and the current reflection file
  std::filesystem::path folder;                 // where new.ins, new.hkl, nonfit.hkl and NEW.OMX go
};

// What a run wrote; the listing lines are those of the job output window, which name every file that
// could not be written with the system's reason.
struct TransformResult {
  // Nothing written: a singular matrix, an impossible shift, no usable model, new axes that are no lattice
  // vectors of the crystal, or no new.ins that describes one cell (its reflections, orientation matrix and
  // nonfitting reflections are not written without it).
  bool refused = false;
  bool ins_written = false, hkl_written = false, omx_written = false, nonfit_written = false;
  std::vector<std::string> listing;
};

// The job's work after the dialog: the model is read from files.ins (STRUCTURE_MODEL is loaded from it
// and holds the untransformed model again afterwards). The new axes must be translations of the model's
// lattice (LATT), so that the reflections it allows keep whole indices; the new cell's parameters are those
// its group allows (the angles it fixes exact, the lengths it ties equal, where the cell is that to within
// the rounding of its card). Everything is worked out before a file is written: a refusal writes nothing,
// and says why (with the count of reflections that would not fit, for axes off the lattice).
TransformResult transform_project(const TransformChoice& choice, const TransformFiles& files);

// CELL_TRANSFORM: the job "TRANSFORM - Model & Data Transformation" on the current project with the dialog
// `ask` (nullopt for Cancel), listing in "TRANSFORM - Output Window".
using TransformDialog = std::function<std::optional<TransformChoice>(const xtalmath::UnitCell& cell)>;
void run_transform_job(const TransformDialog& ask);

}  // namespace orvex
