// Printing graphics, pictures of regions as files, and the clipboard.
#pragma once

#include <string_view>

namespace winkit {

// Lets the user choose a printer (or takes the PDF file the test driver queued) and makes it the
// current drawing surface under `handle`: 1 when it opened, 0 when cancelled or it cannot be written.
// Drawing calls go to the page until CLOSEGRPRINTER.
int OPENGRPRINTER(int handle);
// Ends the page and the print (the PDF is complete); the surface current before OPENGRPRINTER is current
// again.
void CLOSEGRPRINTER(int handle);
// Orientation of the next printer opened: 1 landscape, 0 portrait (the start value).
int GETPRINTERORIENTATION();
void SETPRINTERORIENTATION(int orientation);
// flag 1: the printer takes the drawn colours as they are; 0: in shades of grey.
void USERGBCOLOURS(int handle, int flag);
// The current surface's size in device pixels (the printable page of a printer).
void GETGRAPHICALRESOLUTION(int& width, int& height);

// A copy of the pixels x1..x2, y1..y2 of the current region (clipped to it): its handle, or 0 when
// there is nothing to copy. Release it when done.
int GETSCREENDIB(int x1, int y1, int x2, int y2);
void RELEASESCREENDIB(int dib);
// Writes the copy as a 24-bit BMP file (replacing the file whole): error 0 on success, else above 0.
void EXPORTBMP(int dib, std::string_view file, int& error);
// The same in the format that the file's extension names (.png, .bmp, .jpg, .ppm ...).
void export_picture(int dib, std::string_view file, int& error);
// Puts the pixels x1..x2, y1..y2 of the current region on the clipboard as a picture.
void COPYGRAPHICSTOCLIPBOARD(int x1, int y1, int x2, int y2);

}  // namespace winkit
