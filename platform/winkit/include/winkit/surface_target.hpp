// The surface that the drawing calls go to, for code that makes its own pictures (a plot drawn off
// screen) and puts them onto a graphics region or an open printer's page.
#pragma once

class QImage;

namespace winkit {

// A region or an open printer, named by its handle, so that a picture can be put on it later even if
// another surface has been chosen in between.
struct SurfaceTarget {
  int region = 0;   // the graphics region's handle (0 when the target is a printer)
  int printer = 0;  // the open printer's handle (0 when the target is a region)
  int width = 0;    // the surface's size in pixels when it was asked for
  int height = 0;
  bool grey = false;  // the printer prints in shades of grey (USERGBCOLOURS)
  explicit operator bool() const { return region != 0 || printer != 0; }
};

// The current surface, as the drawing calls choose it: the region or printer chosen with
// SELECTGRAPHICSOBJECT (an open printer while it is open), else the region opened last. Empty when
// there is none.
SurfaceTarget current_surface_target();

// Draws the picture scaled into the rectangle x, y, width, height (pixels of the surface, y growing
// downwards). A region shows it at once; on a printer's page it is drawn smoothly scaled. False, and
// nothing drawn, when the target is no longer open or the picture is empty.
bool draw_picture(const SurfaceTarget& target, int x, int y, int width, int height, const QImage& picture);

}  // namespace winkit
