// The PGPLOT calls of the suite, drawn by giza.
//
// Devices are named as in PGPLOT, "file /TYPE" or "/TYPE" (the type is case-insensitive):
//   /CW2          the graphics region bound by PGCWIN (or, while winkit's printer is open, the printer
//                 page): giza draws the page and the region shows it at PGUPDT, at the end of the
//                 outermost PGBBUF/PGEBUF bracket and at PGCLOS;
//   /PS, /VPS     monochrome PostScript (landscape, portrait): every colour index but 0 draws black;
//   /CPS, /VCPS   colour PostScript;
//   /PNG, /PDF, /SVG   pictures for documents (a missing file name gives "pgplot.png" and so on);
//   /NULL         draws nothing (queries still answer).
// Coordinates are world coordinates of the current window (PGSWIN), text is trimmed of trailing
// blanks, array calls use the first n elements (n is cut to the shortest array). Calls without an
// open device do nothing. Colour indices 0-15 start with PGPLOT's standard table (0 white background
// and 1 black for every device), line width 1 is the thinnest line.
//
// PGFONT names the font file that plots use (a TrueType or OpenType file); when it is unset or names
// no readable font file, plots use DejaVu Sans.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace plotkit {

// ---- devices ----

// Ties the next "/CW2" plot to the current graphics region (the one chosen with winkit's
// SELECTGRAPHICSOBJECT, or the region opened last) with a page of width x height pixels. `colours` is
// the colour count of the device (256 in the suite) and is otherwise not used.
void PGCWIN(int width, int height, int colours);
// Opens a device and makes it current: its identifier (above 0), or 0 or less when it cannot be opened
// (unknown type, file not writable, no region for "/CW2").
int PGOPEN(std::string_view device);
// The same with PGPLOT's older form: 1 when opened, else another value. The unit is ignored; the panel
// counts subdivide the page (1, 1 for one plot).
int PGBEG(int unit, std::string_view device, int nxsub, int nysub);
// Closes the current device (the picture is shown or the file completed); PGEND closes them all.
// False when a file device's file could not be put in place (the partial file is removed).
bool PGCLOS();
void PGEND();
// Makes another open device current.
void PGSLCT(int id);
// Identifier of the current device, 0 when none is open.
int PGQID();
// A new page (PGENV starts one too); PGERAS clears the page without starting a new one.
void PGPAGE();
void PGERAS();
// Buffering: drawing between PGBBUF and the matching PGEBUF shows at once at the end; PGUPDT shows
// what has been drawn so far.
void PGBBUF();
void PGEBUF();
void PGUPDT();

// ---- attributes ----

// Colour representation of index ci (0-255), components 0.0-1.0 (clipped).
void PGSCR(int ci, double red, double green, double blue);
void PGQCR(int ci, double& red, double& green, double& blue);
void PGSCI(int ci);
int PGQCI();
// Line width in PGPLOT units (1 thinnest), line style 1 full, 2 dashed, 3 dot-dash, 4 dotted,
// 5 dash-dot-dot-dot; fill style 1 solid, 2 outline, 3 hatched, 4 cross-hatched.
void PGSLW(int width);
void PGSLS(int style);
void PGSFS(int style);
// Character height, 1.0 the standard size (1/40 of the page height).
void PGSCH(double size);
int PGQLW();
int PGQLS();
int PGQFS();
double PGQCH();

// ---- viewport and window ----

// World-coordinate window; x1 > x2 (or y1 > y2) reverses that axis.
void PGSWIN(double x1, double x2, double y1, double y2);
// Viewport in normalised device coordinates (0-1 of the page, y upwards).
void PGSVP(double xleft, double xright, double ybot, double ytop);
// The standard viewport, and a window with equal scales on both axes.
void PGVSTD();
void PGWNAD(double x1, double x2, double y1, double y2);
void PGQWIN(double& x1, double& x2, double& y1, double& y2);
void PGQWIN(float& x1, float& x2, float& y1, float& y2);
// Viewport in units 0 normalised device coordinates, 1 inches, 2 millimetres, 3 device pixels.
void PGQVP(int units, double& x1, double& x2, double& y1, double& y2);
void PGQVP(int units, float& x1, float& x2, float& y1, float& y2);
// New page, standard viewport, window (equal scales when just = 1) and axes: axis -2 none, -1 frame,
// 0 frame with ticks and labels, 1 with the zero lines too, 2 with a grid as well.
void PGENV(double xmin, double xmax, double ymin, double ymax, int just, int axis);

// ---- axes and text ----

// Frame, ticks and labels with PGPLOT's option letters (A B C G I L M N P S T V); tick step 0 and
// subdivisions 0 are chosen automatically.
void PGBOX(std::string_view xopt, double xtick, int nxsub, std::string_view yopt, double ytick, int nysub);
// Axis labels and the title.
void PGLAB(std::string_view xlabel, std::string_view ylabel, std::string_view title);
// Text beside the viewport: side "T", "B", "L", "R" (and "LV", "RV" for upright text on the sides),
// displacement in character heights outwards, position along the edge 0-1, justification 0-1.
void PGMTXT(std::string_view side, double disp, double coord, double fjust, std::string_view text);
// Text at (x, y), angle in degrees counter-clockwise, justification 0 left, 0.5 centre, 1 right.
void PGPTXT(double x, double y, double angle, double fjust, std::string_view text);
void PGTEXT(double x, double y, std::string_view text);

// ---- lines, markers and areas ----

void PGLINE(int n, std::span<const double> x, std::span<const double> y);
void PGLINE(int n, std::span<const float> x, std::span<const float> y);
void PGMOVE(double x, double y);
void PGDRAW(double x, double y);
// Graph markers of PGPLOT's symbol numbers (1 dot, 2 plus, 3 asterisk, 4 circle, 5 cross ...).
void PGPT(int n, std::span<const double> x, std::span<const double> y, int symbol);
void PGPT(int n, std::span<const float> x, std::span<const float> y, int symbol);
void PGPT1(double x, double y, int symbol);
// Rectangle with corners (x1, y1) and (x2, y2), in the current fill style.
void PGRECT(double x1, double x2, double y1, double y2);
void PGCIRC(double xcentre, double ycentre, double radius);
void PGPOLY(int n, std::span<const double> x, std::span<const double> y);
void PGPOLY(int n, std::span<const float> x, std::span<const float> y);

// ---- data plots ----

// Histogram of binned data: bin i at x(i) with height data(i); centred true puts x(i) at the bin's
// centre, false at its left edge.
void PGBIN(int n, std::span<const double> x, std::span<const double> data, bool centred);
void PGBIN(int n, std::span<const float> x, std::span<const float> data, bool centred);
// Histogram of unbinned data in nbin bins from datmin to datmax; flag 0 starts a page with its own
// window and axes, 1 draws on the current plot (2 and 3: the same, filled bars; 4, 5 outlined bars).
void PGHIST(int n, std::span<const double> data, double datmin, double datmax, int nbin, int flag);
void PGHIST(int n, std::span<const float> data, double datmin, double datmax, int nbin, int flag);
// Error bars: dir 1 +x, 2 +y, 3 -x, 4 -y, 5 both x, 6 both y; terminals of t times the standard length.
void PGERRB(int dir, int n, std::span<const double> x, std::span<const double> y, std::span<const double> e, double t);
void PGERRB(int dir, int n, std::span<const float> x, std::span<const float> y, std::span<const float> e, double t);
// Contour map of a(idim, jdim), stored column by column (a(i, j) at (i-1) + (j-1) idim, i and j from 1),
// over the section i1..i2, j1..j2, at the levels c(1..|nc|). The point (i, j) is drawn at
// x = tr[0] + tr[1] i + tr[2] j, y = tr[3] + tr[4] i + tr[5] j. With nc above 0, contours of negative
// levels are dashed and the others drawn in the current line style; with nc below 0 every contour is
// drawn in the current line style.
void PGCONT(std::span<const double> a, int idim, int jdim, int i1, int i2, int j1, int j2, std::span<const double> c,
            int nc, std::span<const double, 6> tr);
void PGCONT(std::span<const float> a, int idim, int jdim, int i1, int i2, int j1, int j2, std::span<const float> c,
            int nc, std::span<const float, 6> tr);

// ---- cursor ----

// Waits for a click (or a key) in the region of the current "/CW2" plot: 1 with its world coordinates
// and the character ('A' left button, 'D' middle, 'X' right, else the key typed), 0 when the device has
// no cursor or the region closes. x and y give the starting position and are left alone on 0.
int PGCURS(double& x, double& y, char& ch);

// The world coordinates under pixel (px, py) of a region, counted from its top left corner, through
// the viewport and window of the last plot that was drawn on it: false when no plot was drawn there.
// For the region callbacks that read "GRAPHICS_MOUSE_X" and "GRAPHICS_MOUSE_Y".
bool region_to_world(int region, int px, int py, double& x, double& y);

// The font file that plots use (from PGFONT), or "" when the default font is used.
std::string font_file();

}  // namespace plotkit
