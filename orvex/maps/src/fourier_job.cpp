#include "orvex/maps/fourier_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fortio/edit.hpp"
#include "orvex/maps/result_peaks.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/text_file.hpp"

namespace orvex::maps {

namespace {

// One row of the peak or hole table: the position, the height and the nearest atom of the model.
void append_site_row(std::string& out, const std::string& name, int width, const Peak& p, const StructureModel& model,
                     const SpaceGroupOps& group) {
  std::string nearest;
  double best = 1e9;
  for (int a = 0; a < model.atom_count; ++a) {
    const double d = symmetry_distance(p.xyz, model.xyz[a], group, model.cell);
    if (d < best) {
      best = d;
      nearest = model.labels[a];
    }
  }
  char line[128];
  std::snprintf(line, sizeof line, "  %-*s %10.5f %10.5f %10.5f %10.2f   %-8s %10.3f\n", width, name.c_str(), p.xyz[0],
                p.xyz[1], p.xyz[2], p.height, nearest.c_str(), nearest.empty() ? 0.0 : best);
  out += line;
}

}  // namespace

std::string peak_listing(std::span<const Peak> peaks, const StructureModel& model, const SpaceGroupOps& group,
                         std::span<const Peak> holes) {
  std::string out = "  Peak      x          y          z        Height   Nearest atom  Distance\n";
  for (std::size_t i = 0; i < peaks.size(); ++i)
    append_site_row(out, "Q" + std::to_string(i + 1), 5, peaks[i], model, group);
  if (!holes.empty()) {
    out += "\n  Hole       x          y          z        Depth    Nearest atom  Distance\n";
    for (std::size_t i = 0; i < holes.size(); ++i)
      append_site_row(out, "Hole" + std::to_string(i + 1), 6, holes[i], model, group);
  }
  out += "\n";
  out += peak_atom_lines(peaks);
  return out;
}

std::string_view coefficient_name(CoefficientKind kind) {
  switch (kind) {
  case CoefficientKind::difference: return "Fo - Fc";
  case CoefficientKind::observed: return "Fobs";
  case CoefficientKind::calculated: return "Fcalc";
  case CoefficientKind::two_fo_fc: return "2Fo - Fc";
  case CoefficientKind::normalised: return "E (normalised)";
  case CoefficientKind::patterson: return "Fo squared (Patterson)";
  case CoefficientKind::patterson_calculated: return "Fsq (Patterson)";
  }
  return "Fourier";
}

std::string peaks_remark(CoefficientKind kind, const std::filesystem::path& map_file, std::span<const Peak> peaks,
                         std::span<const Peak> holes) {
  std::string out = "REM Q peaks of the " + std::string(coefficient_name(kind)) + " map " +
                    map_file.filename().string() + " (FOURIER MAP)";
  char text[64];
  if (!peaks.empty()) {
    std::snprintf(text, sizeof text, ": highest peak %.2f", peaks.front().height);
    out += text;
  }
  if (!holes.empty()) {
    std::snprintf(text, sizeof text, "%sdeepest hole %.2f", peaks.empty() ? ": " : ", ", holes.front().height);
    out += text;
  }
  return out;
}

namespace {

std::string too_many_sections(long sections) {
  return "The box would need " + std::to_string(sections) + " sections; at most " + std::to_string(max_sections) +
         " are made. Choose a smaller box or a coarser resolution.";
}

// The grid of a three-dimensional map, checked: the rows of the map file (its x and y axes) hold at most
// max_row_points points within the box, the steps along them growing by 1 % until they do (or until the
// reflections need no fewer points); the whole cell's grid holds at most max_grid_points, all steps
// growing alike; the box holds at most max_sections sections. False with `error` set (nothing made) when
// the sections are too many; false without an error when the run was halted.
template <class GoOn>
bool checked_grid(const xtalmath::UnitCell& cell, const SpaceGroupOps& group, std::span<const MapCoefficient> terms,
                  const FourierRequest& request, GridSize& grid, std::string& error, GoOn& go_on) {
  std::array<double, 3> spacing = request.resolution;
  grid = choose_grid(cell, group, spacing, terms);
  // The fewest points the reflections allow along each axis.
  const GridSize fewest = choose_grid(cell, group, {1e9, 1e9, 1e9}, terms);
  auto count = [](const GridSize& g, int axis) { return axis == 0 ? g.nu : axis == 1 ? g.nv : g.nw; };
  const std::array<double, 3> edges{cell.a(), cell.b(), cell.c()};
  auto box_points = [&](int axis) {
    const double lo = std::min(request.box.minimum[static_cast<std::size_t>(axis)],
                               request.box.maximum[static_cast<std::size_t>(axis)]);
    const double hi = std::max(request.box.minimum[static_cast<std::size_t>(axis)],
                               request.box.maximum[static_cast<std::size_t>(axis)]);
    return std::floor((hi - lo) * count(grid, axis) + 1.001);
  };
  const auto axes = file_cell_axes(request.box.section_axis + 1);
  for (int f = 0; f < 2; ++f) {
    const int axis = axes[static_cast<std::size_t>(f)];
    bool said = false;
    while (box_points(axis) > max_row_points && count(grid, axis) > count(fewest, axis) &&
           spacing[static_cast<std::size_t>(axis)] < edges[static_cast<std::size_t>(axis)]) {
      if (!said &&
          !go_on(std::string("Reducing no. of grid points along ") + (f == 0 ? "x" : "y") + " axis...", "", 0.1))
        return false;
      said = true;
      spacing[static_cast<std::size_t>(axis)] *= 1.01;
      grid = choose_grid(cell, group, spacing, terms);
    }
  }
  bool said = false;
  while (grid.points() > max_grid_points && (grid.nu > fewest.nu || grid.nv > fewest.nv || grid.nw > fewest.nw)) {
    if (!said && !go_on("Reducing no. of grid points of the cell...", "", 0.1)) return false;
    said = true;
    for (double& s : spacing) s *= 1.01;
    grid = choose_grid(cell, group, spacing, terms);
  }
  if (grid.points() > max_grid_points) {
    // The reflections' indices alone ask for more points than any map is made on: the memory of the grid
    // would run out before the first section.
    error = "The reflections reach indices that need a grid of " + std::to_string(grid.nu) + " x " +
            std::to_string(grid.nv) + " x " + std::to_string(grid.nw) + " points for the cell, more than the " +
            std::to_string(max_grid_points) + " a map is made on.";
    return false;
  }
  const double sections = box_points(axes[2]);
  if (sections > max_sections) {
    error = too_many_sections(static_cast<long>(std::min(sections, 1e15)));
    return false;
  }
  return true;
}

// Between stages the caller may halt the run; nothing is written after a halt.
struct StageGate {
  const FourierProgress& progress;
  FourierResult& result;
  std::string& error;

  bool operator()(const std::string& line1, const std::string& line2, double fraction) const {
    if (!progress || progress(line1, line2, fraction)) return true;
    result.halted = true;
    error.clear();
    return false;
  }
};

// What the map from the .hkl takes of the file as the model's cards say (empty when it takes every
// reflection as the file gives it): "The map is made from the 5318 unique reflections of alert.hkl without
// the 3 that the OMIT h k l cards of alert.res name, the data the model was refined on."
std::string refined_data_note(const MapInput& input, const DataLimits& limits, const FourierSources& sources) {
  const bool matrix = limits.hklf.has_matrix(), resolution = limits.limits_resolution(), omitted = input.omitted > 0;
  if (!matrix && !resolution && !omitted) return {};
  const std::string model = sources.model_file.filename().string(), hkl = sources.hkl.filename().string();
  std::vector<std::string> clauses;
  const auto of_model = [&](const std::string& what) {
    return clauses.empty() ? "the " + what + " of " + model : "its " + what;
  };
  if (matrix) clauses.push_back("taken through " + of_model("HKLF matrix"));
  if (resolution) clauses.push_back("within " + of_model(limits.cards()));
  if (omitted)
    clauses.push_back("without the " + std::to_string(input.omitted) + " that " + of_model("OMIT h k l cards") +
                      " name");
  std::string note =
      "The map is made from the " + std::to_string(input.reflections.size()) + " unique reflections of " + hkl + " ";
  for (std::size_t i = 0; i < clauses.size(); ++i)
    note += (i == 0 ? "" : i + 1 == clauses.size() ? " and " : ", ") + clauses[i];
  note += ", the data the model was refined on";
  note += resolution ? "; the other " + std::to_string(input.beyond_limits) + " are left out." : ".";
  if (input.not_whole > 0)
    note += " " + std::to_string(input.not_whole) + " record" + (input.not_whole == 1 ? "" : "s") + " of " + hkl +
            (input.not_whole == 1 ? " gives" : " give") + " no whole indices through the matrix and " +
            (input.not_whole == 1 ? "is" : "are") + " left out.";
  return note;
}

// The reflections of the map. The .fcf, when one is named, is the input: an unreadable one is
// reported, never quietly replaced by the .hkl. Lines that could not be read are noted in the result.
std::optional<MapInput> read_map_input(const StructureModel& model, const FourierSources& sources,
                                       FourierResult& result, std::string& error) {
  std::error_code ec;
  result.from_fcf = !sources.fcf.empty() && std::filesystem::exists(sources.fcf, ec);
  const std::filesystem::path& source = result.from_fcf ? sources.fcf : sources.hkl;
  DataLimits limits;
  if (!result.from_fcf && !sources.model_file.empty()) {
    // The model's own file was read a moment ago; one that cannot be read now gives no map of unknown data.
    std::string text;
    try {
      text = syskit::read_text_file(sources.model_file);
    } catch (const std::exception& e) {
      error = "Cannot read " + sources.model_file.filename().string() + ": " + e.what();
      return std::nullopt;
    }
    if (!data_limits_of(text, sources.model_file.filename().string(), limits, error)) return std::nullopt;
  }
  std::optional<MapInput> input = result.from_fcf ? map_input_from_fcf(model, sources.fcf, error)
                                                  : map_input_from_hkl(model, sources.hkl, error, limits);
  if (input) result.limits_note = refined_data_note(*input, limits, sources);
  if (input && input->unread.count > 0) {
    result.input_note = std::to_string(input->unread.count) + " line" + (input->unread.count == 1 ? "" : "s") + " of " +
                        source.filename().string() + " could not be read (the first is line " +
                        std::to_string(input->unread.first) + "): the map is made from the " +
                        std::to_string(input->reflections.size()) + " reflections that were read.";
  }
  return input;
}

std::vector<MapFileAtom> map_atoms(const StructureModel& model) {
  std::vector<MapFileAtom> atoms;
  for (int a = 0; a < model.atom_count; ++a)
    atoms.push_back({model.labels[a],
                     {static_cast<float>(model.xyz[a][0]), static_cast<float>(model.xyz[a][1]),
                      static_cast<float>(model.xyz[a][2])}});
  return atoms;
}

// The map on a plane through the chosen atoms, section by section.
bool make_slant_map(const StructureModel& model, const FourierRequest& request, const CoefficientSet& set,
                    const MapInput& input, const std::vector<MapFileAtom>& atoms, int slant_sections,
                    FourierResult& result, std::string& error, const StageGate& go_on) {
  // The rows of a section hold at most max_row_points points: the steps grow until they do.
  for (int k = 0; k < 2; ++k) {
    double step = request.slant.step[static_cast<std::size_t>(k)];
    const double range =
        request.slant.maximum[static_cast<std::size_t>(k)] - request.slant.minimum[static_cast<std::size_t>(k)];
    if (step > 0 && std::floor(std::abs(range) / step + 1.001) > max_row_points &&
        !go_on(std::string("Reducing no. of grid points along ") + (k == 0 ? "x" : "y") + " axis...", "", 0.1))
      return false;
  }
  if (slant_sections > max_sections) {
    error = too_many_sections(slant_sections);
    return false;
  }
  std::vector<Fractional> plane_atoms;
  for (const std::string& label : request.plane_atoms) {
    const auto found = std::find(model.labels.begin(), model.labels.begin() + model.atom_count, label);
    if (found == model.labels.begin() + model.atom_count) {
      error = "Selected atom " + label + " not found in the .INS file.";
      return false;
    }
    plane_atoms.push_back(model.xyz[static_cast<std::size_t>(found - model.labels.begin())]);
  }
  SlantPlane plane;
  if (!plane_through(plane_atoms, input.cell, plane, error)) return false;
  const FourierSeries series(set, input.group, input.cell);
  const auto section_done = [&](int section, int count) {
    std::string line = "Processing section ";
    fortio::append(line, fortio::I(3), section);
    line += " of ";
    fortio::append(line, fortio::I(3), count);
    return go_on("Calculating Fourier summations ...", line, 0.1 + 0.8 * section / count);
  };
  result.map = slant_map_file(series, plane, request.slant, input.cell, atoms, error, section_done);
  return result.map.nx >= 1;
}

// The map of the box on a checked grid of the cell, with its peaks.
bool make_box_map(const FourierRequest& request, const CoefficientSet& set, const MapInput& input,
                  const std::vector<MapFileAtom>& atoms, FourierResult& result, std::string& error,
                  const StageGate& go_on) {
  if (!checked_grid(input.cell, input.group, set.terms, request, result.grid, error, go_on)) return false;
  DensityMap map(result.grid, input.cell);
  if (!fourier_synthesis(set, input.group, map, error)) return false;
  result.map = three_dimensional_map_file(map, request.box, atoms, input.group, error);
  if (result.map.nx < 1) return false;
  PeakSearch search;
  search.max_peaks = std::min<int>(request.peaks, static_cast<int>(max_q_peaks));
  if (set.patterson) search.exclude_origin = 1.0;
  const SpaceGroupOps& group = set.patterson ? input.group.patterson() : input.group;
  const FourierSeries series(set, input.group, input.cell);
  result.peaks = find_peaks(map, group, search, &series);
  if (request.holes > 0 && !set.patterson) {
    // The holes are the peaks of the negated map, each at the series' minimum as a peak is at its maximum.
    PeakSearch deepest;
    deepest.max_peaks = request.holes;
    deepest.negated = true;
    result.holes = find_peaks(map, group, deepest, &series);
  }
  return true;
}

// The peak list beside a box map, the peaks into the model's result file where they belong there, and
// the marching-cubes file on request. None of them is needed for the map itself: a failure is noted in
// the result.
void write_map_companions(const StructureModel& model, const FourierRequest& request, const FourierSources& sources,
                          const CoefficientSet& set, const SpaceGroupOps& group, bool slant, FourierResult& result) {
  if (!slant) {
    std::filesystem::path peaks = result.map_file;
    peaks.replace_extension("pks");
    try {
      syskit::write_file_atomic(
          peaks, peak_listing(result.peaks, model, set.patterson ? group.patterson() : group, result.holes));
      result.peak_file = peaks;
    } catch (const std::system_error&) {
      // The map is written; a peak list that cannot be is simply not named in the result.
    }
  }
  // Patterson peaks are vectors, not atoms: only a density map's peaks go into the model's file, and only
  // those of a map made from the whole of its reflection file.
  std::error_code ec;
  const bool peaks_for_res =
      !slant && !set.patterson && !sources.res.empty() && std::filesystem::exists(sources.res, ec);
  if (peaks_for_res && !result.input_note.empty()) {
    result.res_error = "The peaks are not written into " + sources.res.filename().string() +
                       ", which keeps its Q peaks: " + result.input_note;
  } else if (peaks_for_res) {
    try {
      result.res_backup = write_peaks_into_result_file(
          sources.res, result.peaks, peaks_remark(request.kind, result.map_file, result.peaks, result.holes));
    } catch (const std::exception& e) {
      result.res_error = "The peaks are not written into " + sources.res.filename().string() + ": " + e.what();
    }
  }
  if (request.marching_cubes) {
    if (write_marching_cubes_file(sources.fou, result.map, model, result.fou_error)) result.fou_file = sources.fou;
  }
}

}  // namespace

bool run_fourier_map(const StructureModel& model, const FourierRequest& request, const FourierSources& sources,
                     FourierResult& result, std::string& error, const FourierProgress& progress) {
  result = {};
  const StageGate go_on{progress, result, error};
  if (!go_on("Expanding reflection data to full hemi-sphere....", "", 0)) return false;
  const std::optional<MapInput> input = read_map_input(model, sources, result, error);
  if (!input) return false;
  const CoefficientSet set = map_coefficients(input->reflections, request.kind, input->group, input->cell,
                                              request.rejection, request.include_f000 ? input->f000 : 0.0);
  if (set.terms.empty()) {
    error = "No data read !";
    return false;
  }
  result.reflections = set.used;
  std::string expanded;
  fortio::append(expanded, fortio::I(6), set.used);
  expanded += " reflections have been expanded to ";
  fortio::append(expanded, fortio::I(8), static_cast<long long>(set.terms.size()));
  expanded += " terms";
  const bool slant = request.map_kind == MapKind::slant_plane;
  double section_step = request.slant.step[2];
  const int slant_sections = slant ? slant_axis_points(request.slant.maximum[2] - request.slant.minimum[2],
                                                       section_step, std::numeric_limits<int>::max())
                                   : 0;
  if (!go_on(slant_sections > 10 ? "Calculating Fourier summations. This may take several minutes."
                                 : "Calculating Fourier summations ...",
             expanded, 0.1))
    return false;
  const std::vector<MapFileAtom> atoms = map_atoms(model);
  if (slant ? !make_slant_map(model, request, set, *input, atoms, slant_sections, result, error, go_on)
            : !make_box_map(request, set, *input, atoms, result, error, go_on))
    return false;

  std::string grid = "Number of grid points: nx=";
  fortio::append(grid, fortio::I(5), result.map.nx);
  grid += "; ny=";
  fortio::append(grid, fortio::I(5), result.map.ny);
  grid += "; number of sections=";
  fortio::append(grid, fortio::I(5), result.map.nz);
  if (!go_on("Writing binary mapfile. This may take several minutes....", grid, 0.9)) {
    result.map = MapFile{};
    return false;
  }
  const std::filesystem::path name = next_map_file_name(sources.folder, slant ? "slant" : "four");
  if (name.empty()) {
    error = "No free map file name is left in " + sources.folder.string();
    return false;
  }
  if (!write_map_file(name, result.map, error)) return false;
  result.map_file = name;
  write_map_companions(model, request, sources, set, input->group, slant, result);
  return true;
}

}  // namespace orvex::maps
