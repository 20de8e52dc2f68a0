/*
 * Writes a map and its atoms as one tagged text file, a value to a line. The whole text is built
 * in memory, header and grid limits first, then the sections, then the atoms, and goes to disk in
 * a single atomic write at the end. A three-dimensional map is scaled by the cell edges and
 * centred on the origin, and the centre found for the grid is later taken off the atoms too.
 */
#include "orvex/maps/marching_cubes.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "syskit/atomic_file.hpp"

#include "xtalmath/unit_cell.hpp"

namespace orvex::maps {

namespace {

std::string upper(std::string s) {
  // toupper is undefined for negative values, so each character passes through unsigned char
  // first.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

void real(std::string& out, double v) {
  char line[64];
  std::snprintf(line, sizeof line, "%15.8f\n", v);
  out += line;
}

void integer(std::string& out, long v) {
  char line[32];
  std::snprintf(line, sizeof line, "%8ld\n", v);
  out += line;
}

}  // namespace

bool write_marching_cubes_file(const std::filesystem::path& file, const MapFile& map, const StructureModel& model,
                               std::string& error) {
  const bool three_d = map.kind == MapKind::three_dimensional;
  const auto axes = file_cell_axes(map.section_axis);
  const std::array<double, 3> edges{map.cell[0], map.cell[1], map.cell[2]};
  const int counts[3] = {map.nx, map.ny, map.nz};
  std::array<double, 3> first{}, step{}, last{}, centre{};
  for (int k = 0; k < 3; ++k) {
    const double factor = three_d ? edges[axes[k]] : 1.0;
    first[k] = map.origin[k] * factor;
    step[k] = map.step[k] * factor;
    // The ends are grid points, so n points span n - 1 steps: origin 0, step 0.1, 11 points and an
    // edge of 10 give 0 to 10, centre 5, then -5 to 5 once shifted.
    last[k] = first[k] + (counts[k] - 1) * step[k];
    centre[k] = (first[k] + last[k]) / 2;
    if (three_d) {
      // The box centred on the origin of the display: both ends move.
      first[k] -= centre[k];
      last[k] -= centre[k];
    }
  }

  std::string out = "INFO  DOWN, ACROSS AND SECTION\nTRAN\n";
  for (double v : {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) real(out, v);
  out += "CELL\n";
  // Lengths go out unchanged, angles in radians: 90 becomes 1.57079635.
  for (int i = 0; i < 6; ++i) real(out, i < 3 ? map.cell[i] : map.cell[i] * 3.1415927 / 180);
  out += "L14\n";
  for (int k = 0; k < 3; ++k) {
    real(out, first[k]);
    real(out, step[k]);
    real(out, last[k]);
    real(out, 1.0);
  }
  out += "SIZE\n";
  for (int n : counts) integer(out, n);
  // Widened before multiplying, so a large section can't overflow int.
  const std::size_t per_section = static_cast<std::size_t>(map.nx) * map.ny;
  for (int k = 0; k < map.nz; ++k) {
    out += "BLOCK\n";
    integer(out, static_cast<long>(per_section));
    for (std::size_t i = 0; i < per_section; ++i) real(out, map.values[k * per_section + i]);
  }
  out += "LIST5\n";
  integer(out, static_cast<long>(map.atoms.size()));
  // Equals the lines written per atom below: symbol, three numbers, three coordinates, six U
  // values and a closing 1. Keep them in step.
  integer(out, 14);
  const xtalmath::UnitCell cell(map.cell[0], map.cell[1], map.cell[2], map.cell[3], map.cell[4], map.cell[5]);
  const auto& m = cell.orthogonalisation(xtalmath::Axes::a_along_x);
  for (std::size_t a = 0; a < map.atoms.size(); ++a) {
    const MapFileAtom& atom = map.atoms[a];
    int found = -1;
    for (int i = 0; i < model.atom_count; ++i)
      if (upper(model.labels[i]) == upper(atom.label)) found = i;
    // Returning here leaves the target file untouched, as nothing has been written yet.
    if (found < 0) {
      error = "Atom not found " + atom.label;
      return false;
    }
    const int type = model.atom_type[found];
    // Types count from 1; one out of range gives four blanks.
    std::string symbol = type >= 1 && type <= model.sfac_count ? upper(model.sfac_names[type - 1]) : "";
    symbol.resize(4, ' ');
    out += symbol;
    out.push_back('\0');
    out += '\n';
    real(out, static_cast<double>(a + 1));
    real(out, model.occupancy[found]);
    real(out, 0.0);
    std::array<double, 3> xyz{atom.xyz[0], atom.xyz[1], atom.xyz[2]};
    if (three_d) {
      std::array<double, 3> cart{};
      // The matrix is stored by columns.
      for (int r = 0; r < 3; ++r) cart[r] = m[0 * 3 + r] * xyz[0] + m[1 * 3 + r] * xyz[1] + m[2 * 3 + r] * xyz[2];
      for (int r = 0; r < 3; ++r) xyz[r] = cart[r] - centre[r];
    }
    for (double v : xyz) real(out, v);
    for (double u : model.u[found]) real(out, u);
    real(out, 1.0);
  }

  try {
    syskit::write_file_atomic(file, out);
  } catch (const std::system_error&) {
    error = "Cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace orvex::maps
