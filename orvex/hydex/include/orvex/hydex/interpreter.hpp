// DODUVU's instruction interpreter: hydex.ins read line by line, each line setting up a site search, a
// joint refinement of given H atoms, a plot plane, a contour plot or contour levels, and EXIT, GO and
// END+ running what is set up. The located H atoms are listed and written into the project's .res.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/hydex/potential.hpp"
#include "orvex/hydex/res_writer.hpp"
#include "orvex/hydex/site_search.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
struct StructureModel;
}

namespace orvex::hydex {

inline constexpr int MAX_ELEMENT_TYPES = 10;
inline constexpr int MAX_HLOC = 10;
inline constexpr int MAX_ATOMS_FOR_HLOC = 199;  // an HLOC is refused once the table holds this many atoms
inline constexpr int MAX_CONTOUR_LEVELS = 99;
inline constexpr int DEFAULT_MAX_FUNCTIONS = 250;

// An atom name as DODUVU compares it: upper case with the second character in lower case (CL1 -> Cl1,
// c12a -> C12A), at most 8 characters.
std::string normalised_name(std::string_view name);

// What a run takes of the structure model: the cell, the element types and the atoms with their labels
// (normalised) and element slots (the SFAC number).
struct RunModel {
  xtalmath::UnitCell cell;
  std::vector<std::string> sfac_names;
  std::vector<std::string> labels;
  std::vector<SiteAtom> atoms;
};
RunModel run_model_of(const StructureModel& model);

struct ContourSettings {
  std::vector<double> levels{5, 10, 15, 20, 30, 50, 100, 200};
  double dashed_above = 150.0;
};

// Plot axes X, Y, Z (the columns of P) in the orthogonal frame of the cell: Z along c, Y in the bc plane.
struct PlotOrientation {
  xtalmath::Mat3 p{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// One PLOT instruction: the map of the energy of an H atom in the plane through `centre` normal to the
// plot's Z axis, restrained to the bonded atoms of `site` (its neighbour list: the bonded atoms, then
// every other atom).
struct PlotRequest {
  Frac centre{};
  double scale = 3.0;  // half the side of the square, Angstrom
  Site site;
  PlotOrientation orientation;
  ContourSettings contours;
  std::string line;    // the PLOT line as read, for the window's status field
  int line_count = 0;  // instruction lines read so far
};

struct RunSettings {
  int pe_cutoff = 10;
  bool label_atoms = true;
};

struct RunFiles {
  // The project's file of its model (its instruction file, or the .res of a solution), copied into the .res.
  std::filesystem::path ins;
  std::filesystem::path res;           // the project's .res, rewritten with the located H atoms
  std::filesystem::path instructions;  // hydex.ins, deleted when the run ends normally
};

struct RunOutput {
  std::function<void(const std::string&)> listing;  // doduvu.lst
  std::function<void(const std::string&)> window;   // the job output window
  std::function<void(const std::string&)> message;  // a message box
  // Draws one contour plot; the run goes on while its window stays open.
  std::function<void(const PotentialField&, const std::vector<std::string>& labels, const PlotRequest&,
                     const RunSettings&)>
      plot;
};

enum class RunEnd {
  finished,         // the instructions ran to their end (hydex.ins deleted)
  unknown_element,  // an SFAC name is no element: nothing searched (hydex.ins kept)
  too_many_holes,   // a search passed 99 holes: nothing listed or written (hydex.ins kept)
  not_close,        // an H atom of a joint refinement left its bonded atom (hydex.ins deleted)
  res_not_written,  // the .res could not be written; the old one is untouched (hydex.ins kept)
};

struct RunResult {
  RunEnd end = RunEnd::finished;
  int written = 0;               // H atoms written to the .res, over all result stages
  std::filesystem::path backup;  // the copy of the .res as it was before the last writing
};

// What the user must know of H atoms written into the .res: that only the potential placed them, and that
// the search sees no symmetry image of the model's atoms. Two sentences.
std::vector<std::string> hydrogen_caveat_lines(int written, const std::string& res_name);

// The listing of the element parameters, the instructions of `instructions` run in order, the result
// stages (each that writes H atoms followed by hydrogen_caveat_lines), and hydex.ins deleted where the run
// ends normally; a run that wrote H atoms ends with the same words in a message box.
RunResult run_instructions(const RunModel& model, std::string_view instructions, const RunSettings& settings,
                           const RunFiles& files, const RunOutput& out);

// The best plane through the given atoms: P's columns along the largest, middle and smallest spread.
// false when fewer than three of the positions are given.
bool best_plane(const xtalmath::UnitCell& cell, const std::vector<Frac>& positions, PlotOrientation& out);

// Fractional to orthogonal coordinates in Angstrom, Z along c and Y in the bc plane.
xtalmath::Mat3 orthogonalisation(const xtalmath::UnitCell& cell);

}  // namespace orvex::hydex
