// Drawing into the current graphics region (or the open printer), in pixels, y growing downwards.
//
// The current surface is the one chosen with SELECTGRAPHICSOBJECT, a printer while it is open with
// OPENGRPRINTER, else the region opened last. Drawing on a region goes into its picture at once, outside
// any paint event, and the region shows it at the next pass of the event loop (PERFORMGRAPHICSUPDATE: at
// once); the picture survives covering and resizing. Calls with no surface do nothing. Colours are RGB
// values as RGB makes them.
#pragma once

#include <span>
#include <string_view>

namespace winkit {

// r + 256 g + 65536 b, each component clamped into 0-255.
int RGB(int r, int g, int b);
void EXTRGB(int colour, int& r, int& g, int& b);
// The colour as it reads on that background: itself when it stands out at least 4.5:1 (the contrast asked
// of text to be read at ease), else moved towards black on a light background or towards white on a dark
// one, as little as that takes. For texts and lines in colours a user chose, or whose defaults fade into a
// background. `wanted` asks another contrast: 3:1 is what a guide line (a grid) needs to be seen.
int readable_ink(int colour, int background, double wanted = 4.5);

// Makes the region or open printer with this handle the current surface: 1, or 0 (and nothing
// changes) when no open region or printer has it.
int SELECTGRAPHICSOBJECT(int handle);

// Lines and outlines use the current line width and style; end points are included.
void DRAWLINE(int x1, int y1, int x2, int y2, int colour);
// Through the first n points (n is cut to the shorter array).
void DRAWPOLYLINE(std::span<const int> x, std::span<const int> y, int n, int colour);
void RECTANGLE(int x1, int y1, int x2, int y2, int colour);
// Fills the pixels x1..x2, y1..y2 (either corner first).
void FILLRECTANGLE(int x1, int y1, int x2, int y2, int colour);
void CLEARSCREENAREA(int x1, int y1, int x2, int y2, int colour);
// Centre (x, y), horizontal and vertical radii a and b.
void DRAWELLIPSE(int x, int y, int a, int b, int colour);
void DRAWFILLEDELLIPSE(int x, int y, int a, int b, int colour);
void DRAWFILLEDPOLYGON(std::span<const int> x, std::span<const int> y, int n, int colour);
void SETPIXEL(int x, int y, int colour);
// The whole surface in the region's background colour (white on a printer).
void CLEARSCREEN();
// The text without trailing blanks, its baseline starting at (x, y), in the current font.
void DRAWSTRING(std::string_view text, int x, int y, int colour);

// What DRAWSTRING would take for the text in the current font, in pixels: its advance (along the
// baseline, whatever the rotation), and the font's ascent and descent.
void GETTEXTSIZE(std::string_view text, int& width, int& ascent, int& descent);

// Line width in pixels (at least 1) and style, for everything drawn afterwards.
void SETLINEWIDTH(int width);
void SETLINESOLID();
void SETLINEDOTTED();

// The text font: the standard text height is 13 pixels, times the scale.
void BOLDFONT(int on);
void SCALEFONT(double factor);
// A font family by name ("Arial", "Times New Roman" ... map to installed look-alikes).
void SELECTFONT(std::string_view name);
// font 1 the standard sans-serif family, 2 serif, 3 fixed pitch (0 or any other keeps the family);
// size the scale; rotation in degrees counter-clockwise; italic not 0 for italic text.
void SETTEXTATTRIBUTE(int font, double size, int rotation, int italic);

// Shows what was drawn on the current region now (a long drawing loop between event passes).
void PERFORMGRAPHICSUPDATE();

// Mouse selection in the current region: 0 off, 1 a rubber-band box, 2 a rubber-band line, dragged
// with the left button. The selected area is the press and release points of the last drag (a point
// after a plain click), in that order; all 0 when nothing was selected.
void SETGRAPHICSSELECTION(int mode);
void GETGRAPHICSSELECTEDAREA(int& x1, int& y1, int& x2, int& y2);

// The colour chooser, starting at `initial`: the chosen RGB value, or -1 when cancelled.
int CHOOSE_COLOUR(int initial = 0);

}  // namespace winkit
