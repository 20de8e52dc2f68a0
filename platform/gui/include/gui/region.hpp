// Graphics regions of windows ("%gr"): pictures that programs draw on, found by their handles.
#pragma once

class QImage;
class QPoint;
class QPointF;
class QWidget;

namespace gui {

// The picture of the region with this handle in an open window, or nullptr. Drawing on it shows
// after update_region. A region placed without a handle of the caller's gets none.
QImage* region_image(int handle);

// Repaints the region from its picture.
void update_region(int handle);

// The widget that shows the region (for mouse tracking and repaints), or nullptr.
QWidget* region_widget(int handle);

// The pixel of the region's picture under a point of its widget: the same point, unless the window had to
// show the picture smaller to fit the screen. Mouse positions taken from the widget go through this.
QPoint region_pixel(QWidget* region, QPointF at);
// The point of the region's widget that shows a pixel of its picture: where a click on that pixel goes.
QPointF region_point(QWidget* region, QPoint pixel);

// The region's background colour as an RGB value (r + 256 g + 65536 b), from its options; -1 when
// there is no such region.
int region_background(int handle);

// The handle of the region opened last that is still open, 0 when none is.
int latest_region();

// Rubber-band selection over a region: mode 1 a box, 2 a line, 0 off. A region placed with the
// option "box_selection" starts in mode 1. The area is the last one dragged with the left button.
void set_region_selection(int handle, int mode);
bool region_selected_area(int handle, int& x1, int& y1, int& x2, int& y2);
void start_box_selection(QWidget* region);

}  // namespace gui
