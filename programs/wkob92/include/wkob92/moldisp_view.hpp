// The molecular display's view: the first orientation (least-squares plane facing the viewer, then the
// in-plane turn that fits the drawing area best), rotations applied to the stored points, the fitting of
// the visible box to the drawing area, the mapping to pixels, panning and zooming and the views along a
// principal axis or a cell axis.
#pragma once

#include <array>

#include "wkob92/moldisp_model.hpp"

namespace wkob92::moldisp {

enum class RotationKind { none = 0, about_x = 1, about_y = 2, about_z = 3, about_axis = 4 };

struct PendingRotation {
  float angle = 0.0f;  // degrees
  RotationKind kind = RotationKind::none;
  int axis = 1;  // 1-based, into the axis table, for about_axis
};

struct Box {
  float xmin = 99999.0f, ymin = 99999.0f, xmax = -99999.0f, ymax = -99999.0f;
};

struct Projection {
  float sx = 1.0f, sy = 1.0f;  // pixels per Å
  float ox = 0.0f, oy = 0.0f;  // Å
};

struct DisplayView {
  PendingRotation pending;
  std::array<Vec3f, 10> axes{};
  std::array<float, 3> eigenvalues{};   // ascending
  std::array<Vec3f, 3> eigenvectors{};  // 1: plane normal, 3: the longest direction
  Box box;
  Box window{0.0f, 0.0f, 1.0f, 1.0f};  // view window: origin (xmin, ymin), corner (xmax, ymax)
  float world_per_pixel_x = 0.0f, world_per_pixel_y = 0.0f;
  Projection projection;
  float mean_pixel_radius = 0.0f;
  int width = 639, height = 479;  // the drawing space W x H
  float aspect() const { return (width - 80.0f) / (height - 20.0f); }
};

// 3 x 3 symmetric eigen decomposition by cyclic Jacobi rotations; values ascending, vectors unit.
void AUTOV(const Mat3f& a, std::array<float, 3>& values, std::array<Vec3f, 3>& vectors);
// Centres the model on its visible atoms and computes their principal axes; the number of atoms used.
int LSPLANE(DisplayModel& model, DisplayView& view);
// The pending rotation that brings the least-squares plane's normal onto the line of sight.
void first_view_rotation(DisplayView& view);
// The rotation matrix of a pending rotation (identity for none).
Mat3f rotation_matrix(const PendingRotation& r, const std::array<Vec3f, 10>& axes);
// m := m x R(pending).
void COMBROT(Mat3f& m, const DisplayView& view);
// Applies m to the points not deleted; store: keep the turned coordinates and re-sort the depth order.
// The box gathers the visible atoms (and the edge points while the edges toggle is on).
void ROTATOMS(DisplayModel& model, DisplayView& view, const Mat3f& m, bool store);
// Fits the view window: 1 with margins, 2 without, 3 keep the window, 4 only measure the box.
void SETSCALE(DisplayView& view, int mode);
void WINDOW(DisplayView& view, float x1, float y1, float x2, float y2);
// Pixel column and row of a display-plane point.
std::array<int, 2> to_pixel(const DisplayView& view, float x, float y);
void ANGTOPIX(DisplayModel& model, DisplayView& view);
// Chooses the turn about the line of sight (10 degree steps) whose fitted box is narrowest.
void FINDOR(DisplayModel& model, DisplayView& view);
// Pan or zoom by a tenth of the window, choices 13 to 18.
void TRASLATE(DisplayView& view, int choice);
// The view along a principal axis (k 1..3) or a cell axis (k 4..6).
void CHEPIANO(DisplayModel& model, DisplayView& view, int k);
void PLANEFOUND(DisplayModel& model, DisplayView& view, const Vec3f& v);
// One press of a rotation button (choices 7 to 12): 5 degrees about x, y or z, then the refit.
void rotate_by_button(DisplayModel& model, DisplayView& view, int choice);
// Orientation of a freshly built model: principal axes, first view and the best in-plane turn.
void orient(DisplayModel& model, DisplayView& view);

}  // namespace wkob92::moldisp
