// gaussian: the numerical absorption correction of an unmerged reflection file by integration over the
// crystal's shape (faces.def), with the listing, the XD reflection file and the absorption CIF items. The
// integration is analytical (analytic.hpp) unless a GRID card asks for a fixed grid of Gauss points; the
// grid works in coordinates along the direct axes, scaled so that lengths come out in cm, the unit of the
// face distances.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gaussian/analytic.hpp"
#include "orvex/absorption/crystal_faces.hpp"
#include "xtalmath/unit_cell.hpp"

namespace gaussian {

inline constexpr int max_faces = 50;
inline constexpr int max_vertices = 100;
inline constexpr int max_edges = 100;
inline constexpr int max_faces_at_vertex = 10;
inline constexpr int max_grid_points = 2000;
inline constexpr int max_flagged = 500;
inline constexpr int listed_reflections = 20;

// The figures of faces.def beyond which no crystal lies. A crystal in a diffractometer's beam is well
// under 1 mm across, so no face lies 10 mm from its centre; faces are indexed with small whole numbers;
// and the strongest absorbers, heavy metals under the softest radiation in use (Cr K-alpha), come to
// about 1000 mm-1, far below the bound.
inline constexpr double largest_face_distance = 10.0;  // mm
inline constexpr double largest_face_index = 100.0;
inline constexpr double largest_absorption = 5000.0;  // mm-1

// The error-box texts by message number (1-10); empty for other numbers.
std::string message_text(int number);

struct AbsorptionSettings {
  double mu = 0;  // cm-1
  // The error a GRID card with one number asks for (percent); the analytical integration keeps any.
  double precision = 1.0;
  bool fixed_grid = false;
  std::array<int, 3> fixed{};  // points along a, b, c
};

// What faces.def gives the program. `message` is 0 when the cards were usable, else the message number,
// with the line of the card at fault (0 when no one card is) and what is wrong with it.
struct FacesCards {
  xtalmath::UnitCell cell;
  bool has_cell = false;
  std::vector<orvex::CrystalFace> faces;  // h, k, l as read, distance in cm
  std::vector<int> face_lines;            // each face's line in the file
  std::vector<std::string> face_cards;    // each face's card as written (its fields joined by one blank)
  AbsorptionSettings settings;
  // A GRID card with one number (the error it asks for), which the analytical integration passes over: the
  // card as written and its line; empty when there is none.
  std::string precision_card;
  int precision_line = 0;
  int message = 0;
  int line = 0;
  std::string detail;   // the card and why, for the log
  bool placed = false;  // the detail names the file and the line itself (and holds no card)
};

// The cards of faces.def, whose name (`file`) the refusals give.
FacesCards read_faces_cards(const std::string& text, std::string_view file = "faces.def");

struct GridPoint {
  xtalmath::Vec3 x{};
  double weight = 0;
};

// Why faces make no crystal: a face given twice (the same plane as an earlier one), one behind a parallel face
// nearer the centre, one that no corner of the crystal lies on (or one corner, or one edge), a corner on more
// faces than the program takes, more corners or edges than it takes, or faces that close no body.
enum class ShapeFault { none, twice, behind, outside, corner_only, edge_only, crowded_corner, limits, not_closed };

// The polyhedron and how it is integrated: analytically over `body`, or over the fixed grid of `points`.
// `message` is 0 on success, else the message number.
struct CrystalGrid {
  xtalmath::UnitCell cell;
  std::vector<xtalmath::Vec3> normals;  // unit length in G*
  std::vector<double> distances;        // cm
  bool analytic = false;
  CrystalBody body;  // cm
  std::vector<GridPoint> points;
  double total_weight = 0;  // the crystal volume in axis units
  double mu = 0;            // cm-1
  std::string listing;      // the shape part of gaussian.lst
  int message = 0;
  // Where the faces make no crystal (message 2): what is wrong, and the faces at fault (0-based), the first
  // the one to mend; `shape_words` says the rest (counts, limits).
  ShapeFault shape_fault = ShapeFault::none;
  std::vector<int> faces_at_fault;
  std::string shape_words;
};

CrystalGrid build_grid(const xtalmath::UnitCell& cell, const std::vector<orvex::CrystalFace>& faces_cm,
                       const AbsorptionSettings& settings);

struct Transmission {
  double a = 0;     // transmission factor
  double tbar = 0;  // cm
  int message = 0;
};

// incident: the reversed incident beam's cosines against a*, b*, c*; diffracted likewise.
Transmission transmission(const CrystalGrid& grid, const xtalmath::Vec3& incident, const xtalmath::Vec3& diffracted);

struct ThetaCheck {
  std::array<double, 3> theta{};  // degrees
  double deviation = 0;           // the largest difference of the three
  int flag = 0;
  int message = 0;
};

ThetaCheck check_theta(const xtalmath::UnitCell& cell, const std::array<int, 3>& hkl, const xtalmath::Vec3& incident,
                       const xtalmath::Vec3& diffracted);

// The two beam-plane directions for the XD file, each as its cosines against a, b, c.
std::array<xtalmath::Vec3, 2> beam_plane_directions(const xtalmath::UnitCell& cell, const xtalmath::Vec3& incident,
                                                    const xtalmath::Vec3& diffracted);

// One run in `folder`. words: input reflection file, compound ID, mode word (blank words take their
// defaults). `log` receives the progress lines meant for the CCD chain's log window.
struct RunOutcome {
  int message = 0;  // 0: the run finished; else the error box's number
  std::string detail;
  // For a start without the crystal's faces (by hand, say): what gaussian is and what writes faces.def, a
  // line each, said after the detail.
  std::vector<std::string> explanation;
  int corrected = 0;
  int flagged = 0;
  double a_min = 0, a_max = 0;
  // What the run read and wrote, by the names it gave them, and whether it stopped on too many reflections
  // that disagree with the cell (the corrected file is then removed).
  std::string input, output;
  bool stopped = false;
  std::vector<std::string> notes;  // the records left out and the blank lines of the input, a line each
};

// What RunOutcome::explanation says when faces.def is missing.
std::vector<std::string> missing_faces_lines();

RunOutcome run_gaussian(const std::filesystem::path& folder, const std::array<std::string, 3>& words,
                        const std::function<void(const std::string&)>& log);

}  // namespace gaussian
