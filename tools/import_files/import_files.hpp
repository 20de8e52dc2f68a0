// Import files of an area-detector experiment made up from a published structure: the cell, wavelength,
// formula and space group of its CIF and the reflections of its .hkl, measured on a diffractometer whose
// crystal sits in a stated orientation. The import tests check what the imports make of these files against
// the structure they came from.
//
// Laboratory frame: the incident beam travels along +x. The crystal's orientation matrix UB = U B has the
// reciprocal axes a*, b*, c* in its columns (B with a* along x and b* in the xy plane, U = Rz Ry Rx of the
// stated angles), so that the scattering vector of h at the zero setting is UB h (1/Angstrom). Each
// reflection is brought into the diffracting position by the smallest rotation of the crystal that puts it
// on the Ewald sphere. The direction cosines are those of the reversed incident beam and of the diffracted
// beam with the reciprocal axes, in the crystal's frame.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace import_files {

using xtalmath::Mat3;
using xtalmath::Vec3;

// A 3 x 3 matrix written out row by row, as the geometry below is read.
constexpr Mat3 by_rows(double m11, double m12, double m13, double m21, double m22, double m23, double m31, double m32,
                       double m33) {
  return {m11, m21, m31, m12, m22, m32, m13, m23, m33};
}

struct SourceReflection {
  int h = 0, k = 0, l = 0;
  double intensity = 0, sigma = 0;
  int batch = 0;
};

struct SourceStructure {
  xtalmath::UnitCell cell;
  std::array<double, 6> cell_su{};  // of a b c alpha beta gamma
  double wavelength = 0;
  double temperature = 0;
  std::string formula;
  std::string space_group;  // Hermann-Mauguin symbol as the CIF gives it
  std::vector<SourceReflection> reflections;
};

// The published CIF's crystal data and the first `max_reflections` records of the .hkl (all when 0), up to
// its end record. Throws std::runtime_error naming the file and line of what it cannot read.
SourceStructure read_source(const std::filesystem::path& cif, const std::filesystem::path& hkl,
                            std::size_t max_reflections);

// Rotation angles in degrees: U = Rz(z) Ry(y) Rx(x).
struct Orientation {
  double x = 17, y = -32, z = 51;
};

// B of Busing and Levy (1967), Acta Cryst. 22, 457, eq. 3: the reciprocal axes with a* along x and c
// perpendicular to x and y.
Mat3 b_matrix(const xtalmath::UnitCell& cell);

Mat3 orientation_matrix(const xtalmath::UnitCell& cell, const Orientation& orientation);

// Reversed incident beam and diffracted beam, cosines with a*, b*, c*.
struct BeamCosines {
  Vec3 incident{};
  Vec3 diffracted{};
};
BeamCosines beam_cosines(const Mat3& ub, double wavelength, int h, int k, int l);

// A crystal of the stated size in mm, bounded by the faces {100}, {010} and {001}.
struct Crystal {
  std::array<double, 3> size{0.30, 0.22, 0.16};
};

// How the KappaCCD CIF lists the cosines of its reflection loop: by name with the incident and diffracted
// names of one axis side by side, or the older form whose six columns carry the interleaved (SHELX) order
// under the names of the incident axes first.
enum class CosineLayout { by_name, interleaved_values };

struct KappaccdOptions {
  Orientation orientation;
  Crystal crystal;
  CosineLayout cosines = CosineLayout::by_name;
  std::string block = "collect";
};

// The CIF that the KappaCCD software leaves after integration: instrument items, UB, cell with s.u.,
// limits, formula and space group, the crystal faces and the reflection loop with scale-group codes
// (the source's batch numbers) and direction cosines.
void write_kappaccd_cif(const SourceStructure& source, const KappaccdOptions& options, std::ostream& out);

// The UNIMERGE file of the same reflections: (3I5,2F10.2,I5,6F9.5), the cosines grouped by beam.
void write_unimerge(const SourceStructure& source, const Orientation& orientation, std::ostream& out);

// A Scalepack .sca file of the same reflections: unmerged, each reflection on two lines with its batch and the
// two beams' cosines (6I4,I6,2I2,I3,2F8.1 / 6F9.5,F8.2), or merged (3I4,2F8.3) without them.
void write_scalepack(const SourceStructure& source, const Orientation& orientation, bool merged, std::ostream& out);

}  // namespace import_files
