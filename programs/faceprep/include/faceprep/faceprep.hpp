// FACEPREP: faces.def for the gaussian absorption program from a KappaCCD experiment's face-indexing file
// absorb.ins (orientation matrix and faces), the cell of framesrv.ins or interact.log, and the wavelength
// and absorption coefficient from the command line, asked for or worked out from the cell contents.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace faceprep {

using xtalmath::Mat3;
using xtalmath::UnitCell;

inline constexpr Mat3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Face {
  int h = 0, k = 0, l = 0;
  double distance = 0;  // mm
  int line = 0;         // of absorb.ins, counted from 1
};

// What absorb.ins holds: its first line, the RMAT and TMAT matrices (unit matrices when absent) and the
// FACE lines that could be read, in file order. format_error: a matrix row could not be read.
struct AbsorbIns {
  std::string title;
  Mat3 r = identity, t = identity;
  bool format_error = false;
  std::vector<Face> faces;
};
AbsorbIns read_absorb_ins(const std::string& text);

// UB = R T^-1; nothing when T is singular or the file's matrices were unreadable.
std::optional<Mat3> orientation_matrix(const AbsorbIns& ins);

// The six numbers after the first line starting with key ("DCELL", "Cell:") whose numbers can be read.
std::optional<UnitCell> cell_line(const std::string& text, std::string_view key);
// The comparison matrix: three lines of three numbers (framesrv.matrix), or the three after the line that
// follows interact.log's first "RMAT" line.
std::optional<Mat3> matrix_rows(const std::string& text);
std::optional<Mat3> interact_matrix(const std::string& text);
// UB M^-1 is a signed permutation: the same orientation, axes relabelled or inverted at most.
bool same_orientation(const Mat3& ub, const Mat3& m);

// mu (mm-1) from the cell contents at the wavelength: Cu, Mo or Ag K-alpha cross-sections of the element
// table. message: why mu is 0; stop: the wavelength is none of the three, which ends the program.
struct MuOutcome {
  double mu = 0;
  std::string message;
  bool stop = false;
};
MuOutcome mu_from_contents(const orvex::ElementTable& elements, std::string_view contents, double wavelength,
                           double volume);

// The dialog that asks for what is missing: wavelength, coefficient (shown as 0) and cell contents, edited
// in place; false when cancelled (nothing changed).
using Asker = std::function<bool(double& wavelength, double& mu, std::string& contents)>;
using Logger = std::function<void(const std::string&)>;
using ElementLoader = std::function<const orvex::ElementTable*()>;

// The whole run in `folder` with the command-line words (wavelength, mu in mm-1; blank words count 0).
// faces.def is written, whole, only when every card could be made; its text is returned, empty otherwise,
// and then `why` (when given) says in one line what was missing or wrong.
std::string run_faceprep(const std::filesystem::path& folder, const std::array<std::string, 2>& words, const Asker& ask,
                         const Logger& log, const ElementLoader& elements, std::string* why = nullptr);

}  // namespace faceprep
