// Inside winkit: the surface that drawing calls go to.
#pragma once

#include "gui/value.hpp"

#include <string_view>

class QImage;
class QPainter;
class QPrinter;

namespace winkit::detail {

struct Surface {
  QImage* image = nullptr;      // a region's picture
  int region = 0;               // its handle
  QPainter* painter = nullptr;  // an open printer's page
  QPrinter* printer = nullptr;
  bool grey = false;  // the printer draws in shades of grey
  explicit operator bool() const { return image != nullptr || painter != nullptr; }
};

// The handle chosen with SELECTGRAPHICSOBJECT (0: none chosen).
int& selected_handle();
// The current surface: the chosen open printer or region, else the region opened last.
Surface current_surface();
// The region that drawing would go to if no printer were open (0: none).
int current_region();

// The painter of the printer open under `handle`, or nullptr (printing.cpp); *grey tells whether it
// prints in shades of grey.
QPainter* printer_painter(int handle, QPrinter** printer = nullptr, bool* grey = nullptr);

// A region's picture changed: it is repainted at the next pass of the event loop.
void region_changed(int handle);

// Trimmed text (blanks at both ends).
std::string_view trimmed(std::string_view s);

// Copies the text into the caller's fixed-length buffer: cut at its length, blank-padded.
void put_text(gui::TextRef buffer, std::string_view text);

}  // namespace winkit::detail
