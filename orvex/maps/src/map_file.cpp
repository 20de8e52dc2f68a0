/*
 * Cuts a box out of a density map on the cell's grid, gathers the symmetry images of the atoms
 * that lie in it, and stores the result as a flat sequence of 4-byte little-endian words. Reading
 * decodes the same sequence, so the word order of the writer and the record numbers of the reader
 * must change together. Both sides pass the data as a MapFile, whose values run section by
 * section, then along x, with y fastest. Failures come back through an error text and an empty or
 * unusable result.
 */
#include "orvex/maps/map_file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "syskit/atomic_file.hpp"

namespace orvex::maps {

namespace {

// The grid indices along one axis of n points that lie in [lo, hi] (fractions), or the nearest one.
std::vector<int> axis_points(double lo, double hi, int n) {
  // The limits may come in either order. The tolerance is in grid steps, so a limit that rounding
  // puts just beside a grid point still takes it: 0 to 1 with n = 4 gives 0, 1, 2, 3, 4, both ends
  // included.
  if (lo > hi) std::swap(lo, hi);
  std::vector<int> points;
  const double tolerance = 1e-6;
  for (auto i = static_cast<long>(std::ceil(lo * n - tolerance));
       i <= static_cast<long>(std::floor(hi * n + tolerance)); ++i)
    points.push_back(static_cast<int>(i));
  // A range that falls between two grid points still yields one: 0.3 to 0.4 with n = 4 runs from 2
  // to 1, which is empty, and the middle, 1.4, rounds to 1.
  if (points.empty()) points.push_back(static_cast<int>(std::lround(0.5 * (lo + hi) * n)));
  return points;
}

}  // namespace

// Gives the cell axis (0 to 2) that each of the file's x, y and section directions follows. The
// code counts from 1, so callers holding a zero-based section axis add 1 first.
std::array<int, 3> file_cell_axes(int section_axis_code) {
  switch (section_axis_code) {
  case 1: return {2, 1, 0};
  case 2: return {0, 2, 1};
  default: return {0, 1, 2};
  }
}

MapFile three_dimensional_map_file(const DensityMap& map, const MapBox& box,
                                   const std::vector<MapFileAtom>& asymmetric_atoms, const SpaceGroupOps& group,
                                   std::string& error) {
  MapFile file;
  const GridSize g = map.size();
  const int n[3] = {g.nu, g.nv, g.nw};
  if (g.nu < 1 || g.nv < 1 || g.nw < 1) {
    error = "The map grid has no points.";
    return file;
  }
  // Indices along each cell axis; they may be negative or reach past n, which is why the values
  // are fetched through at_wrapped.
  std::array<std::vector<int>, 3> points;
  for (int axis = 0; axis < 3; ++axis) points[axis] = axis_points(box.minimum[axis], box.maximum[axis], n[axis]);
  const auto axes = file_cell_axes(box.section_axis + 1);
  const auto& px = points[axes[0]];
  const auto& py = points[axes[1]];
  const auto& pz = points[axes[2]];
  file.nx = static_cast<int>(px.size());
  file.ny = static_cast<int>(py.size());
  file.nz = static_cast<int>(pz.size());
  // The origin is the first grid point taken, not the limit asked for: a minimum of 0.3 with n = 4
  // starts at 2/4 = 0.5.
  for (int f = 0; f < 3; ++f) {
    file.step[f] = static_cast<float>(1.0 / n[axes[f]]);
    file.origin[f] = static_cast<float>(static_cast<double>(points[axes[f]].front()) / n[axes[f]]);
  }
  const auto& p = map.cell().parameters();
  for (int i = 0; i < 6; ++i) file.cell[i] = static_cast<float>(p[i]);
  file.section_axis = box.section_axis + 1;
  file.kind = MapKind::three_dimensional;

  // Steps of 1/999 of the largest value; a map with nothing above 0 takes its largest magnitude.
  const double top = map.maximum() > 0 ? map.maximum() : std::max(std::abs(map.minimum()), map.maximum());
  // With a top of 49.95 the unit is 0.05, and a value of 1.23 is 24.6 units, stored as 25 units or
  // 1.25. A map that is zero throughout takes 1.0, which avoids dividing by zero.
  const double unit = top > 0 ? top / 999 : 1.0;
  file.values.reserve(static_cast<std::size_t>(file.nx) * file.ny * file.nz);
  // The extremes are gathered from the rounded values of the box, so they agree with what is
  // stored rather than with the whole cell.
  file.minimum = std::numeric_limits<float>::max();
  file.maximum = std::numeric_limits<float>::lowest();
  int index[3];
  for (int k : pz)
    for (int i : px)
      for (int j : py) {
        // The loops run in file directions; axes puts each index back at its cell axis.
        index[axes[0]] = i;
        index[axes[1]] = j;
        index[axes[2]] = k;
        const double value = std::round(map.at_wrapped(index[0], index[1], index[2]) / unit) * unit;
        const auto v = static_cast<float>(value);
        file.values.push_back(v);
        file.minimum = std::min(file.minimum, v);
        file.maximum = std::max(file.maximum, v);
      }

  // Atoms are tested against the outermost grid points taken, so they match the extent of the
  // stored values.
  std::array<double, 3> lo{}, hi{};
  for (int axis = 0; axis < 3; ++axis) {
    lo[axis] = static_cast<double>(points[axis].front()) / n[axis];
    hi[axis] = static_cast<double>(points[axis].back()) / n[axis];
  }
  constexpr double tolerance = 1e-6;
  for (const MapFileAtom& atom : asymmetric_atoms)
    for (const SymOp& op : group.ops()) {
      const Fractional q = op.apply({atom.xyz[0], atom.xyz[1], atom.xyz[2]});
      Fractional inside{};
      bool in = true;
      for (int axis = 0; axis < 3 && in; ++axis) {
        // The image into the box when a whole-cell shift puts it there.
        inside[axis] = wrap_unit(q[axis]);
        // The smallest whole shift that brings the coordinate to lo or above: with lo = -0.5, 0.8
        // moves by -1 to -0.2. The upper limit then decides whether it is inside.
        const double shift = std::ceil(lo[axis] - inside[axis] - tolerance);
        inside[axis] += shift;
        in = inside[axis] <= hi[axis] + tolerance;
      }
      if (in)
        file.atoms.push_back(
            {atom.label,
             {static_cast<float>(inside[0]), static_cast<float>(inside[1]), static_cast<float>(inside[2])}});
    }
  return file;
}

namespace {

// Shifting out the low byte first fixes the byte order whatever the machine's own is.
void put_word(std::string& out, std::uint32_t w) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((w >> (8 * b)) & 0xffu));
}
void put_int(std::string& out, int v) { put_word(out, static_cast<std::uint32_t>(v)); }
void put_real(std::string& out, float v) { put_word(out, std::bit_cast<std::uint32_t>(v)); }
// Fills exactly one word, padding with blanks, so the records after it stay aligned.
void put_text(std::string& out, const std::string& text) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < text.size() ? text[i] : ' ');
}

// The caller must have checked that the record exists. The cast through unsigned char keeps bytes
// above 127 from spreading sign bits over the word.
std::uint32_t get_word(const std::string& in, std::size_t record) {  // record from 1
  const std::size_t at = (record - 1) * 4;
  std::uint32_t w = 0;
  for (int b = 0; b < 4; ++b) w |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + b])) << (8 * b);
  return w;
}

}  // namespace

bool write_map_file(const std::filesystem::path& file, const MapFile& map, std::string& error) {
  const std::size_t count = static_cast<std::size_t>(map.nx) * map.ny * map.nz;
  if (map.nx < 1 || map.ny < 1 || map.nz < 1 || map.values.size() != count) {
    error = "The map has no grid points to write.";
    return false;
  }
  std::string out;
  // 19 header words, the values, the atom count, then five words an atom: two of label and three
  // of coordinates.
  out.reserve((19 + count + 1 + 5 * map.atoms.size()) * 4);
  put_int(out, map.nx);
  put_int(out, map.ny);
  put_int(out, map.nz);
  for (float v : map.step) put_real(out, v);
  for (float v : map.cell) put_real(out, v);
  for (float v : map.origin) put_real(out, v);
  put_int(out, map.section_axis);
  put_int(out, static_cast<int>(map.kind));
  put_real(out, map.minimum);
  put_real(out, map.maximum);
  for (float v : map.values) put_real(out, v);
  put_int(out, static_cast<int>(map.atoms.size()));
  for (const MapFileAtom& atom : map.atoms) {
    const std::string label = atom.label.substr(0, 8);
    put_text(out, label.substr(0, std::min<std::size_t>(4, label.size())));
    // The length test is needed because substr(4) throws on a label shorter than four characters.
    put_text(out, label.size() > 4 ? label.substr(4) : std::string());
    for (float v : atom.xyz) put_real(out, v);
  }
  try {
    syskit::write_file_atomic(file, out);
  } catch (const std::system_error&) {
    error = "Cannot write the map file " + file.string();
    return false;
  }
  return true;
}

std::optional<MapFile> read_map_file(const std::filesystem::path& file, std::string& error) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    error = "Cannot open the map file " + file.string();
    return std::nullopt;
  }
  const std::string in((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const std::size_t records = in.size() / 4;
  auto corrupted = [&] {
    error = "Read error - MapFile corrupted";
    return std::nullopt;
  };
  // This also keeps records - 19 below from wrapping round.
  if (records < 20) return corrupted();
  MapFile map;
  auto real = [&](std::size_t r) { return std::bit_cast<float>(get_word(in, r)); };
  auto integer = [&](std::size_t r) { return static_cast<int>(get_word(in, r)); };
  map.nx = integer(1);
  map.ny = integer(2);
  map.nz = integer(3);
  if (map.nx < 1 || map.ny < 1 || map.nz < 1) return corrupted();
  const std::size_t count = static_cast<std::size_t>(map.nx) * map.ny * map.nz;
  // The values and the atom count must both fit: a 2 x 3 x 1 map has 6 values in records 20 to 25
  // and its atom count in record 26.
  if (count > records || records - 19 < count + 1) return corrupted();
  for (int i = 0; i < 3; ++i) {
    map.step[i] = real(4 + i);
    map.origin[i] = real(13 + i);
  }
  for (int i = 0; i < 6; ++i) map.cell[i] = real(7 + i);
  map.section_axis = integer(16);
  const int kind = integer(17);
  if (kind != 1 && kind != 2) return corrupted();
  map.kind = static_cast<MapKind>(kind);
  map.minimum = real(18);
  map.maximum = real(19);
  map.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) map.values[i] = real(20 + i);
  const std::size_t atom_record = 20 + count;
  const int atoms = integer(atom_record);
  // The sign is tested before the cast, and dividing the remaining records by 5 avoids a product
  // of an unchecked count.
  if (atoms < 0 || static_cast<std::size_t>(atoms) > (records - atom_record) / 5) return corrupted();
  for (int a = 0; a < atoms; ++a) {
    const std::size_t r = atom_record + 1 + 5 * static_cast<std::size_t>(a);
    MapFileAtom atom;
    atom.label = in.substr((r - 1) * 4, 8);
    // For an all-blank label the search gives npos, and npos + 1 is 0, so the whole label is
    // erased.
    atom.label.erase(atom.label.find_last_not_of(' ') + 1);
    atom.xyz = {real(r + 2), real(r + 3), real(r + 4)};
    map.atoms.push_back(atom);
  }
  return map;
}

// Tries numbers from 1 upwards, padded to three digits, as in four001, and growing wider from
// 1000. A candidate whose existence cannot be determined is passed over, and an empty path means
// that none was found.
std::filesystem::path next_map_file_name(const std::filesystem::path& folder, const std::string& stem,
                                         const std::string& extension) {
  for (int i = 1; i < 1000000; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    std::filesystem::path candidate = folder / (stem + number + "." + extension);
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
  }
  return {};
}

}  // namespace orvex::maps
