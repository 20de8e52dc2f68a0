// A slant-plane map: the density on a rectangle in the least-squares plane through chosen atoms (or on
// a stack of rectangles parallel to it), summed from the Fourier series at each point.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orvex/maps/map_file.hpp"

namespace orvex::maps {

// The plane's axes in Cartesian Å (a along x, b in the x,y plane): axis 1 the direction of largest
// spread of the atoms, axis 2 the second with its sign reversed, axis 3 the normal, a right-handed set.
struct SlantPlane {
  xtalmath::Vec3 centroid{};             // Cartesian Å
  std::array<xtalmath::Vec3, 3> axes{};  // axes[k] is axis k + 1

  // Plane coordinates (Å) of a fractional position, and back.
  std::array<double, 3> to_plane(const Fractional& x, const xtalmath::UnitCell& cell) const;
  Fractional to_fractional(const std::array<double, 3>& p, const xtalmath::UnitCell& cell) const;
};

// The plane through at least three atoms; false with `error` set for fewer or for atoms on one line.
bool plane_through(std::span<const Fractional> atoms, const xtalmath::UnitCell& cell, SlantPlane& plane,
                   std::string& error);

// The rectangle and sections in plane coordinates (Å); limits in either order.
struct SlantBox {
  std::array<double, 3> minimum{-3, -3, 0};
  std::array<double, 3> maximum{3, 3, 0};
  std::array<double, 3> step{0.1, 0.1, 0.1};
};

// Points along one axis: INT(range/step + 1.001), the step enlarged by 1 % at a time while more than
// `limit` points would be needed. The step is changed in place; 0 for a step not above 0.
int slant_axis_points(double range, double& step, int limit = 200);

// The map file of the plane: x along axis 1, y along axis 2, sections along the normal; every model
// atom in the atom list with its plane coordinates from the centre of the box.
// `section_done` (when given) hears of each section summed (1 to nz of nz); its false stops the sum
// and leaves the map empty (nx 0) with `error` blank.
MapFile slant_map_file(const FourierSeries& series, const SlantPlane& plane, const SlantBox& box,
                       const xtalmath::UnitCell& cell, const std::vector<MapFileAtom>& atoms, std::string& error,
                       const std::function<bool(int section, int count)>& section_done = {});

}  // namespace orvex::maps
