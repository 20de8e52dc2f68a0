// One run of FOURIER MAP without its windows: the reflections (the LIST 3 .fcf when there is one, else
// the .hkl phased by the model), the coefficients, the synthesis, the map file of the chosen box and
// the peak list beside it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orvex/maps/map_file.hpp"
#include "orvex/maps/marching_cubes.hpp"
#include "orvex/maps/peaks.hpp"
#include "orvex/maps/slant_plane.hpp"

namespace orvex::maps {

struct FourierRequest {
  MapKind map_kind = MapKind::three_dimensional;
  CoefficientKind kind = CoefficientKind::difference;
  bool include_f000 = true;                            // for the observed, calculated and 2Fo-Fc maps
  MapBox box;                                          // cell fractions (three-dimensional map)
  SlantBox slant;                                      // Å in the plane system (slant plane)
  std::vector<std::string> plane_atoms;                // labels of the atoms that define the slant plane
  std::array<double, 3> resolution{0.33, 0.33, 0.33};  // grid step along a, b, c, Å
  Rejection rejection;
  int peaks = 20;               // peaks to list (at most max_q_peaks)
  int holes = 10;               // deepest holes to list
  bool marching_cubes = false;  // also the marching-cubes file (FourierSources::fou)
};

struct FourierSources {
  std::filesystem::path fcf;     // used when it holds LIST 3 records
  std::filesystem::path hkl;     // otherwise, merged and phased by the model
  std::filesystem::path folder;  // where the map file and its peak list go
  std::filesystem::path fou;     // the marching-cubes file of the project
  std::filesystem::path res;     // the project's result file: the peaks of an electron-density map become its Q atoms
  // The instruction file the model was read from: a map phased from the .hkl takes the reflections within
  // its OMIT 2theta(lim) and SHEL limits, as the model was refined on.
  std::filesystem::path model_file;
};

// Limits of a three-dimensional map: points along a row of the map file (the x and y axes of its
// sections), sections, and grid points of the cell's synthesis.
inline constexpr int max_row_points = 200;
inline constexpr int max_sections = 1000;
inline constexpr std::size_t max_grid_points = std::size_t{1} << 26;

struct FourierResult {
  std::filesystem::path map_file;  // set only once the file exists
  std::filesystem::path peak_file;
  // The result file's numbered backup once the peaks are in it, or why they are not (the map stands).
  std::filesystem::path res_backup;
  std::string res_error;
  MapFile map;
  std::vector<Peak> peaks;
  std::vector<Peak> holes;  // the deepest minima, deepest first (negative heights)
  GridSize grid;
  int reflections = 0;  // reflections that gave a term
  bool from_fcf = false;
  // Set when the model's data limits left reflections of the .hkl out: which cards, how many.
  std::string limits_note;
  // Set when lines of the reflection file did not read: how many, the first, what the map is made of.
  // The result file's peaks are then left as they are (res_error says so).
  std::string input_note;
  // The marching-cubes file when asked for: written, or why not (the map file stands either way).
  std::filesystem::path fou_file;
  std::string fou_error;
  bool halted = false;
};

// What a run reports between its stages: the two lines of a status display and the fraction of the
// work done. Returning false halts the run before its next stage; nothing is written then.
using FourierProgress = std::function<bool(const std::string& line1, const std::string& line2, double fraction)>;

// The reflections are those of sources.fcf when it names an existing file (a LIST 3 .fcf: the caller has
// checked its code), else those of sources.hkl phased by the model.
// False with `error` set, writing nothing, when no reflection reads, no term is left, the grid or box
// has no point or more than max_sections sections, a plane atom is not in the model or no free map name
// remains. The steps along the rows of a section grow until a row holds at most max_row_points points
// (the status line "Reducing no. of grid points along x axis..." says so). A slant plane is written as
// slant###.mpf without a peak list.
// Halted through `progress`: false with `halted` set in the result and `error` empty.
bool run_fourier_map(const StructureModel& model, const FourierRequest& request, const FourierSources& sources,
                     FourierResult& result, std::string& error, const FourierProgress& progress = {});

// The peak list as written beside the map: a table of peaks with their heights and nearest model atoms,
// a table of the holes, then the peaks as SHELX Q atoms.
std::string peak_listing(std::span<const Peak> peaks, const StructureModel& model, const SpaceGroupOps& group,
                         std::span<const Peak> holes = {});

// The name of a map's coefficients as the panel offers them ("Fo - Fc", "Fobs", "2Fo - Fc" ...).
std::string_view coefficient_name(CoefficientKind kind);

// The REM line that says which map the result file's Q peaks come from, with its highest peak and
// deepest hole: "REM Q peaks of the Fobs map four001.mpf (FOURIER MAP): highest peak 5.32, deepest hole -0.47".
std::string peaks_remark(CoefficientKind kind, const std::filesystem::path& map_file, std::span<const Peak> peaks,
                         std::span<const Peak> holes);

}  // namespace orvex::maps
