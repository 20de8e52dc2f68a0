// The crystal-faces window (RoduZede): the crystal drawn from faces.def, turned and zoomed with the
// buttons, the faces edited in the list, every change written to faces.def at once and the crystal
// rebuilt from it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/crystal_faces.hpp"
#include "orvex/core/picture_menu.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/model_helpers.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"
#include "winkit/drawing.hpp"
#include "winkit/events.hpp"
#include "winkit/printing.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// Drawing goes to the surface selected last, so the region is selected by this number before it is
// drawn on or copied from.
constexpr int faces_region = 4801;
constexpr int faces_printer = 4802;

// Everything the window shows or edits. The dialog fields are bound to these members and the
// callbacks take no arguments, so both meet here. The list rows are the working copy of the faces:
// an edit changes a row, the rows are written to faces.def, and def, rows and polyhedron are then
// filled again from that file.
struct FacesWindowState {
  FacesDef def;
  CrystalPolyhedron polyhedron;
  bool valid = false;  // a polyhedron is held
  CrystalView view;
  CrystalImage image;  // the last single view, for picking
  // Holds max_crystal_faces entries at all times, blank ones after the first row_count; code that
  // indexes it relies on this size.
  std::vector<std::string> rows = std::vector<std::string>(max_crystal_faces);
  int row_count = 0, selection = 1;
  // h, k, l and d are the edit fields; h0, k0, l0 and d0 keep what was last loaded into them, so
  // that Add/Modify can tell a changed distance from a new face.
  int h = 0, k = 0, l = 0, h0 = 0, k0 = 0, l0 = 0;
  double d = 0, d0 = 0;
  std::string faces_text, edges_text, vertices_text;
  std::string status;
  int direction = 1;
  std::string direction_label = "X +ve";
  int step = 5;
  int labels = 0, stereo = 0, fill = 1, title = 0;
  int background = 0, fill_colour = 0, text_colour = 0;
  int width = 400, height = 400;
  bool rotating = false;
};

// One object for the whole program run, so the references held by the dialog stay good; RUN_FACES
// resets its contents and not its address.
FacesWindowState& st() {
  static FacesWindowState state;
  return state;
}

// The text is moved into the state first, because the field on the window is bound to that string
// and not to the argument.
void show_status(std::string text) {
  st().status = std::move(text);
  winkit::WINDOWUPDATECHAR(st().status);
}

// A blank row gives a default face, and numbers that cannot be read keep their defaults too. The
// marker is not taken from the row.
CrystalFace face_of_row(const std::string& row) {
  CrystalFace face;
  if (row.find_first_not_of(' ') == std::string::npos) return face;
  std::sscanf(row.c_str(), "%lf %lf %lf %lf", &face.h, &face.k, &face.l, &face.distance);
  return face;
}

// Expects no more than max_crystal_faces faces, since the rows are not enlarged. The first face
// also goes into the edit fields and their reference values; with no faces these keep what they
// had.
void fill_rows_from_faces() {
  FacesWindowState& s = st();
  std::fill(s.rows.begin(), s.rows.end(), std::string());
  s.row_count = static_cast<int>(s.def.faces.size());
  for (std::size_t i = 0; i < s.def.faces.size(); ++i) s.rows[i] = face_row(s.def.faces[i]);
  if (!s.def.faces.empty()) {
    const CrystalFace& f = s.def.faces.front();
    // The fields hold whole indices, so the face's value is rounded: 0.9996 shows as 1.
    s.h = s.h0 = static_cast<int>(std::lround(f.h));
    s.k = s.k0 = static_cast<int>(std::lround(f.k));
    s.l = s.l0 = static_cast<int>(std::lround(f.l));
    s.d = s.d0 = f.distance;
  }
  for (int* v : {&s.h, &s.k, &s.l, &s.row_count, &s.selection}) winkit::WINDOWUPDATEINT(*v);
  winkit::WINDOWUPDATEREAL(s.d);
}

// A file of the window that could not be written: named with the system's reason, in a box and on the
// status line, since the crystal shown is then not the one on disk.
void cannot_write(const char* name, const std::exception& e) {
  OVXINFOMESSAGE(std::string("Cannot write ") + name + "%nl" + literal_text(e.what()));
  show_status(std::string(" ERROR - ") + name + " not written");
}

// WRITEFACESDEFFILE: the list as faces.def, with the project's cell and the model's mu; false when it was not
// written (said). Without a cell the faces would be indices of nothing: the file that should give it is named.
bool write_faces_def() {
  // The faces are taken from the list rows and not from def.faces, so a change must be in the rows
  // before this is called. Blank rows are left out.
  FacesWindowState& s = st();
  std::string title = s.def.title;
  if (title.find_first_not_of(' ') == std::string::npos) GETJOBTITLE(title);
  xtalmath::UnitCell cell(0, 0, 0, 0, 0, 0);
  std::array<double, 6> su{};
  if (const CellReading read = GETUNITCELLPARAMETERS(cell, su); !read.problem.empty()) {
    OVXINFOMESSAGE(literal_text(read.message("faces.def is not written")));
    if (!read.found()) return false;
  }
  std::vector<CrystalFace> faces;
  for (int i = 0; i < s.row_count; ++i)
    if (s.rows[static_cast<std::size_t>(i)].find_first_not_of(' ') != std::string::npos)
      faces.push_back(face_of_row(s.rows[static_cast<std::size_t>(i)]));
  // A positive mu from faces.def is kept; otherwise the model's value is converted to mm-1, 8.4
  // becoming 0.84.
  const double mu = s.def.mu > 0 ? s.def.mu : F_GETMU() / 10;
  try {
    syskit::write_file_atomic(FULLPATH("faces.def"), faces_def_text(title, cell, faces, mu));
  } catch (const syskit::SystemError& e) {
    // The window goes on with the file it had.
    cannot_write("faces.def", e);
    return false;
  }
  return true;
}

// FACES_IN: the default crystal offered for a project without faces.def.
bool offer_default_crystal() {
  int answer = 0;
  OVXQUESTIONMESSAGE("No faces.def file. Provide default crystal form ?", answer);
  if (answer != 1) return false;
  // The rows must be filled before the file is written, because write_faces_def reads its faces
  // from them.
  st().def.faces = default_crystal_faces();
  fill_rows_from_faces();
  st().selection = 1;
  // Without the file the offer would come back at once: a folder that cannot be written ends it here.
  return write_faces_def();
}

// FACES_INPUT and FACES_DEFINE: faces.def read, the crystal built and faces.lst written.
void reload() {
  // Cleared first, so that each early return below leaves no crystal: draw then shows an empty
  // region and the commands that need a crystal do nothing.
  FacesWindowState& s = st();
  s.valid = false;
  // Zeroed wherever the crystal or the picture size changes, so that a scale belonging to the
  // former one is not carried over.
  s.view.scale = 0;
  // A second pass comes only after the default crystal was accepted and written, and it reads that
  // crystal back from the file like any other. Declining the offer or failing to write it leaves
  // the loop.
  for (;;) {
    FacesRead read = read_faces_def(FULLPATH("faces.def"));
    s.def = std::move(read.def);
    if (read.ok) break;
    show_status(read.status);
    if (read.missing && offer_default_crystal()) continue;
    s.faces_text = s.edges_text = s.vertices_text = "";
    for (std::string* t : {&s.faces_text, &s.edges_text, &s.vertices_text}) winkit::WINDOWUPDATECHAR(*t);
    // A file that is there but not accepted still shows the faces that were read, so they can be
    // corrected in the list.
    if (!read.missing) fill_rows_from_faces();
    return;
  }
  fill_rows_from_faces();
  show_status("");
  PolyhedronBuild build = build_crystal_polyhedron(s.def.cell, s.def.faces);
  // Written before the build is judged, so faces.lst is there for a failed build as well. If it
  // cannot be written, no crystal is shown either.
  try {
    syskit::write_file_atomic(FULLPATH("faces.lst"), build.listing);
  } catch (const syskit::SystemError& e) {
    cannot_write("faces.lst", e);
    return;
  }
  if (!build.outline_error.empty()) {
    // The outline of a face that could not be closed, for whoever looks into it later.
    std::string old;
    // Earlier entries are kept by reading the file and writing it again with the new one at the
    // end. A missing file counts as empty, and a failed write is passed over, as the record is
    // only an extra.
    try {
      old = syskit::read_whole_file(FULLPATH("reord.err"));
    } catch (const std::exception&) {}
    try {
      syskit::write_file_atomic(FULLPATH("reord.err"), old + build.outline_error);
    } catch (const syskit::SystemError&) {}
  }
  if (!build.ok) {
    show_status(build.status);
    return;
  }
  s.polyhedron = std::move(build.polyhedron);
  // Set only once the new polyhedron is in place, since the drawing and picking code goes by this
  // flag.
  s.valid = true;
  auto count = [](std::size_t n) {
    std::string t = std::to_string(n);
    return t;
  };
  s.faces_text = count(s.polyhedron.faces.size());
  s.edges_text = count(s.polyhedron.edges.size());
  s.vertices_text = count(s.polyhedron.vertices.size());
  for (std::string* t : {&s.faces_text, &s.edges_text, &s.vertices_text}) winkit::WINDOWUPDATECHAR(*t);
}

// DRAWDASHEDLINE: every other piece of length dash.
void dashed_line(int x1, int y1, int x2, int y2, int dash, int colour) {
  const int dx = x2 - x1, dy = y2 - y1;
  // The length of the line in dashes, so dash must be above 0. From 0,0 to 50,0 with dash 10, q is
  // 5 and a step is 10 pixels: pieces 0, 2 and 4 are drawn, at 0-10, 20-30 and 40-50. A line no
  // longer than one dash is drawn solid, else it could vanish.
  const double q = std::hypot(dx, dy) / dash;
  if (q <= 1) {
    winkit::DRAWLINE(x1, y1, x2, y2, colour);
    return;
  }
  const int pieces = static_cast<int>(std::lround(q));
  const double sx = dx / q, sy = dy / q;
  for (int i = 0; i < pieces; i += 2)
    winkit::DRAWLINE(static_cast<int>(std::lround(x1 + i * sx)), static_cast<int>(std::lround(y1 + i * sy)),
                     static_cast<int>(std::lround(x1 + (i + 1) * sx)), static_cast<int>(std::lround(y1 + (i + 1) * sy)),
                     colour);
}

// FACES_PLOT: one image of the crystal.
void plot(CrystalImageMode mode) {
  FacesWindowState& s = st();
  const CrystalPolyhedron& p = s.polyhedron;
  if (p.vertices.empty()) return;
  int r = 0, g = 0, b = 0;
  winkit::EXTRGB(s.fill_colour, r, g, b);
  const CrystalImage image = project_crystal(p, s.view, mode, s.width, s.height, {r, g, b});
  // Picking needs the pixels of the image on screen. The stereo images are not kept, which is why
  // F_FACEMOUSE refuses to pick in stereo.
  if (mode == CrystalImageMode::single) s.image = image;
  // The right image must not clear the area, or it would wipe out the left one drawn just before.
  if (mode != CrystalImageMode::stereo_right) winkit::CLEARSCREENAREA(0, 0, s.width - 1, s.height - 1, s.background);
  std::vector<int> xs, ys;
  // Fills the shared xs and ys with the pixels of face f and repeats the first point at the end,
  // so that the edge loop below also draws the closing side. A face without an outline leaves both
  // empty.
  auto outline_of = [&](std::size_t f) {
    xs.clear();
    ys.clear();
    for (const int v : p.outlines[f]) {
      xs.push_back(image.pixels[static_cast<std::size_t>(v)][0]);
      ys.push_back(image.pixels[static_cast<std::size_t>(v)][1]);
    }
    if (!xs.empty()) {
      xs.push_back(xs.front());
      ys.push_back(ys.front());
    }
  };
  if (s.fill == 1) {
    // Two passes: faces with marker 3 in their shade first, then the ones with another marker,
    // which thus lie on top.
    for (const bool marked : {false, true})
      for (std::size_t f = 0; f < p.faces.size(); ++f) {
        if (!image.visible[f] || (p.faces[f].marker != 3) != marked) continue;
        outline_of(f);
        const int m = p.faces[f].marker;
        // Marker 5 takes palette entry 5; a marker outside 1 to 16, such as 20, has no entry and
        // takes the plain fill colour.
        const int colour = !marked             ? winkit::RGB(image.shade[f][0], image.shade[f][1], image.shade[f][2])
                           : m >= 1 && m <= 16 ? COLOUR_PALETTE[m]
                                               : s.fill_colour;
        winkit::DRAWFILLEDPOLYGON(xs, ys, static_cast<int>(xs.size()), colour);
      }
  }
  for (std::size_t f = 0; f < p.faces.size(); ++f) {
    const bool visible = image.visible[f] != 0;
    // On a filled crystal hidden faces are left out. Without fill they are drawn thin and dashed,
    // and an edge shared with a visible face also gets that face's solid line.
    if (s.fill == 1 && !visible) continue;
    outline_of(f);
    winkit::SETLINEWIDTH(visible ? 2 : 1);
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      if (visible)
        winkit::DRAWLINE(xs[i], ys[i], xs[i + 1], ys[i + 1], s.fill_colour);
      else
        dashed_line(xs[i], ys[i], xs[i + 1], ys[i + 1], image.dash, s.fill_colour);
    }
  }
  // Back to 1, so that the wider line of a visible face does not carry over to later drawing.
  winkit::SETLINEWIDTH(1);
  if (s.labels == 1) {
    for (std::size_t f = 0; f < p.faces.size(); ++f) {
      if (s.fill == 1 && !image.visible[f]) continue;
      // The outlines count vertices from 0 and the labels from 1. A vertex shared by several faces
      // is written once for each, at the same place.
      for (const int v : p.outlines[f])
        winkit::DRAWSTRING(std::to_string(v + 1), image.pixels[static_cast<std::size_t>(v)][0],
                           image.pixels[static_cast<std::size_t>(v)][1], s.text_colour);
    }
  }
  if (s.title == 1) {
    // The margin grows with the picture: 20 pixels at a width of 640, 13 at 400 (12.5 rounded).
    const int margin = static_cast<int>(std::lround(s.width * 20.0 / 640));
    winkit::DRAWSTRING(s.def.title, margin, s.height - margin, s.text_colour);
  }
}

// The crystal, or an empty region without one, on the current surface (the region or the printer).
void draw() {
  // Works on whatever surface is selected, in the size held in the state, which is what lets
  // F_FACES12 use it for the printer. In stereo the left image must come first, as it clears the
  // area.
  FacesWindowState& s = st();
  if (!s.valid) {
    winkit::CLEARSCREENAREA(0, 0, s.width - 1, s.height - 1, s.background);
  } else if (s.stereo == 1) {
    plot(CrystalImageMode::stereo_left);
    plot(CrystalImageMode::stereo_right);
  } else {
    plot(CrystalImageMode::single);
  }
}

// Redraws from the state without reading faces.def. The commands that change only the view or the
// colours end here, and 2 is what each callback defined in this file returns.
int F_FACES1() {
  if (winkit::SELECTGRAPHICSOBJECT(faces_region) != 1) return 2;
  draw();
  winkit::PERFORMGRAPHICSUPDATE();
  return 2;
}

// The full refresh, run when the window starts and after each edit of the list: file, crystal,
// then picture. The font is chosen after the region is selected and scaled to its width, 1.5 at
// 750 pixels.
int F_FACES0() {
  reload();
  winkit::SELECTGRAPHICSOBJECT(faces_region);
  winkit::SELECTFONT("Arial");
  winkit::SCALEFONT(st().width / 500.0);
  return F_FACES1();
}

// The flag is a member of the state that a checked menu item is bound to, hence the window update
// after the change. Without a crystal it keeps its value.
int toggle(int& flag) {
  show_status("");
  if (st().valid) {
    flag = flag == 1 ? 0 : 1;
    winkit::WINDOWUPDATEINT(flag);
  }
  return F_FACES1();
}

// An answer of -1 means that no colour was chosen, and the old one stays.
int choose_colour(int& colour) {
  show_status("");
  if (st().valid) {
    const int chosen = winkit::CHOOSE_COLOUR(colour);
    if (chosen != -1) colour = chosen;
  }
  return F_FACES1();
}

// FR1-FR6: a turn of the step angle about a screen axis.
struct Turn {
  int axis;
  int sign;
  int direction;
  const char* label;
};
constexpr Turn turns[6] = {{1, 1, 1, "X +ve"},  {1, -1, 2, "X -ve"}, {2, 1, 3, "Y +ve"},
                           {2, -1, 4, "Y -ve"}, {3, 1, 5, "Z +ve"},  {3, -1, 6, "Z -ve"}};

// Takes 1 to 6. With a step of 5, direction 2 turns about axis 1 by -5. The direction is
// remembered, so Rotate goes on with the last one used.
int turn(int direction) {
  FacesWindowState& s = st();
  if (s.valid) {
    const Turn& t = turns[direction - 1];
    s.direction = t.direction;
    s.direction_label = t.label;
    // The label is left alone during continuous rotation, which would otherwise refresh the same
    // text at each step.
    if (!s.rotating) winkit::WINDOWUPDATECHAR(s.direction_label);
    s.view.rotate(t.axis, t.sign * s.step);
  }
  return F_FACES1();
}

int zoom(double factor) {
  show_status("");
  if (st().valid) st().view.zoom *= factor;
  return F_FACES1();
}

int F_FACES6() {
  FacesWindowState& s = st();
  if (!s.valid) return 2;
  show_status("Continuous rotation mode - hit ALT to pause, any alphanumeric key to stop");
  s.rotating = true;
  // Keys still waiting from before are used up first; one of them would end the rotation after a
  // single step.
  while (winkit::GTKY1() != 0) {}
  for (;;) {
    // The direction and step are read from the state on each pass, and turn draws the crystal
    // itself. The yield below gives the rest of the program its turn between two pictures.
    turn(s.direction);
    winkit::PERFORMGRAPHICSUPDATE();
    winkit::TEMP_YIELD();
    if (winkit::GTKY1() != 0) break;
  }
  show_status("");
  s.rotating = false;
  return 2;
}

int F_FACES10() {
  FacesWindowState& s = st();
  if (!s.valid) return 2;
  std::string name;
  // Takes the first free number, so a gap is filled: with faces001.bmp and faces003.bmp present
  // the picture becomes faces002.bmp. No existing picture is overwritten.
  for (int n = 1; n <= 999 && name.empty(); ++n) {
    char candidate[16];
    std::snprintf(candidate, sizeof candidate, "faces%03d.bmp", n);
    std::error_code ec;
    if (!fs::exists(FULLPATH(candidate), ec)) name = candidate;
  }
  if (name.empty()) {
    show_status("Cannot write more than 999 BMP files!");
    return 2;
  }
  winkit::SELECTGRAPHICSOBJECT(faces_region);
  const int dib = winkit::GETSCREENDIB(0, 0, s.width - 1, s.height - 1);
  int error = 0;
  winkit::EXPORTBMP(dib, FULLPATH(name), error);
  // Released whether or not the export succeeded; the error is looked at afterwards.
  winkit::RELEASESCREENDIB(dib);
  show_status(error != 0 ? " Insufficient heap storage. Use lower resolution. " : " Written BMP file  " + name);
  return 2;
}

int F_FACES11() {
  FacesWindowState& s = st();
  if (!s.valid) return 2;
  winkit::SELECTGRAPHICSOBJECT(faces_region);
  winkit::COPYGRAPHICSTOCLIPBOARD(0, 0, s.width - 1, s.height - 1);
  show_status("Picture copied to clipboard");
  return 2;
}

int F_FACES12() {
  FacesWindowState& s = st();
  if (!s.valid) return 2;
  show_status("");
  // Printing borrows the state: size and colours are changed for the printer and put back below.
  // This has to happen also when the printer was not opened, as the colours and the orientation
  // are changed before that is known.
  const int width = s.width, height = s.height, fill = s.fill_colour, text = s.text_colour;
  s.fill_colour = s.text_colour = winkit::RGB(0, 0, 0);
  const int orientation = winkit::GETPRINTERORIENTATION();
  winkit::SETPRINTERORIENTATION(1);
  if (winkit::OPENGRPRINTER(faces_printer) == 1) {
    int w = 0, h = 0;
    winkit::GETGRAPHICALRESOLUTION(w, h);
    // The picture takes 0.8 of the printer's resolution each way: 5000 dots give 4000. With a
    // window width of 800 the font is then scaled by 5.
    s.width = static_cast<int>(std::lround(w * 0.8));
    s.height = static_cast<int>(std::lround(h * 0.8));
    winkit::USERGBCOLOURS(faces_printer, 1);
    s.view.scale = 0;
    winkit::SELECTFONT("Arial");
    winkit::SCALEFONT(static_cast<double>(s.width) / width);
    draw();
    winkit::CLOSEGRPRINTER(faces_printer);
    show_status("Plot file finished");
  }
  winkit::SETPRINTERORIENTATION(orientation);
  s.width = width;
  s.height = height;
  s.fill_colour = fill;
  s.text_colour = text;
  // Cleared a second time, now because the size goes back from the printer's to the window's.
  s.view.scale = 0;
  return F_FACES1();
}

int FOPEN1() {
  std::error_code ec;
  if (fs::exists(FULLPATH("faces.lst"), ec)) OPENTEXTFILE(FULLPATH("faces.lst"), 1);
  return 2;
}

int F_FACES201() {
  FacesWindowState& s = st();
  // The selection counts from 1. It is clamped before it becomes an index, so a value of 0 gives
  // the first row and not an index below the list.
  const std::size_t row = static_cast<std::size_t>(std::clamp(s.selection, 1, static_cast<int>(max_crystal_faces)) - 1);
  const CrystalFace face = face_of_row(s.rows[row]);
  // Edit fields and reference values are set together, so that right after a selection Add/Modify
  // finds nothing changed.
  s.h = s.h0 = static_cast<int>(std::lround(face.h));
  s.k = s.k0 = static_cast<int>(std::lround(face.k));
  s.l = s.l0 = static_cast<int>(std::lround(face.l));
  s.d = s.d0 = face.distance;
  for (int* v : {&s.h, &s.k, &s.l}) winkit::WINDOWUPDATEINT(*v);
  winkit::WINDOWUPDATEREAL(s.d);
  return 2;
}

// Every edit ends here: the rows go to faces.def and everything shown is read back from it. If the
// file cannot be written, the reload brings back the faces still on disk and the edit is gone from
// the list. The selection returns to 1 because the reload puts the first face into the edit
// fields.
void after_change() {
  FacesWindowState& s = st();
  winkit::WINDOWUPDATEINT(s.row_count);
  write_faces_def();
  s.selection = 1;
  winkit::WINDOWUPDATEINT(s.selection);
  F_FACES0();
}

int F_FACES202() {
  FacesWindowState& s = st();
  // Indices 0 0 0 name no plane.
  if (s.h == 0 && s.k == 0 && s.l == 0) return 2;
  const CrystalFace face{static_cast<double>(s.h), static_cast<double>(s.k), static_cast<double>(s.l), s.d, 3};
  if (face.distance < 0) {
    show_status(" FACE distance is negative !");
    return 2;
  }
  // Unchanged indices mean a new distance for the selected row; changed ones mean another face,
  // added at the end. After 1 0 0 with d 0.05 was loaded, d 0.07 replaces that row, while 1 1 0 is
  // appended and 1 0 0 stays.
  if (s.h == s.h0 && s.k == s.k0 && s.l == s.l0) {
    // Written as a negated comparison, so a distance that is not a number counts as no change as
    // well.
    if (!(std::abs(s.d - s.d0) > 0)) return 2;
    const int row = std::clamp(s.selection, 1, static_cast<int>(max_crystal_faces)) - 1;
    s.rows[static_cast<std::size_t>(row)] = face_row(face);
    // A selected row beyond the used ones raises the count to take it in; blank rows left between
    // are skipped when the file is written.
    if (row >= s.row_count) s.row_count = row + 1;
  } else {
    // A full list takes no more faces; the reader would stop at the 201st.
    if (s.row_count >= static_cast<int>(max_crystal_faces)) {
      show_status(" No more than 200 faces");
      return 2;
    }
    s.rows[static_cast<std::size_t>(s.row_count++)] = face_row(face);
  }
  after_change();
  return 2;
}

int F_FACES203() {
  FacesWindowState& s = st();
  const int row = s.selection - 1;
  if (row >= 0 && row < s.row_count &&
      s.rows[static_cast<std::size_t>(row)].find_first_not_of(' ') != std::string::npos) {
    s.rows.erase(s.rows.begin() + row);
    // A blank row is put back at the end for the erased one, which keeps the vector at
    // max_crystal_faces entries.
    s.rows.emplace_back();
    --s.row_count;
  }
  // With no face left the reference indices become 0 0 0, so whatever is entered next counts as a
  // new face and not as a change of the deleted one.
  if (s.row_count == 0) s.h0 = s.k0 = s.l0 = 0, s.d0 = 0;
  after_change();
  return 2;
}

int F_FACEMOUSE() {
  FacesWindowState& s = st();
  // Only the lower five bits count, and they must be exactly 1 or 2: 33 passes as 1, while 3, with
  // both bits set, is ignored.
  const int flags = winkit::CLEARWININFO("GRAPHICS_MOUSE_FLAGS") & 31;
  if (s.stereo == 1 || (flags != 1 && flags != 2) || !s.valid) return 2;
  const int x = winkit::CLEARWININFO("GRAPHICS_MOUSE_X");
  const int y = winkit::CLEARWININFO("GRAPHICS_MOUSE_Y");
  show_status(picked_face_text(s.polyhedron, s.image, pick_face(s.polyhedron, s.image, x, y)));
  return 2;
}

}  // namespace

void RUN_FACES() {
  using namespace dlgkit;
  FacesWindowState& s = st();
  // Nothing carries over from an earlier opening. This must come before the fields are bound,
  // since the assignment replaces the rows and texts they refer to.
  s = FacesWindowState{};
  // The palette is filled before the colours below are taken from it.
  SETRGBCOLOURPALETTE(COLOUR_PALETTE);
  s.background = COLOUR_PALETTE[16];
  s.text_colour = COLOUR_PALETTE[15];
  s.fill_colour = winkit::RGB(128, 128, 255);
  int screen_width = 0, screen_height = 0;
  winkit::GETWINDOWSIZE(screen_width, screen_height);
  // A square of three quarters of the screen height, 810 pixels on a screen of 1080, but not below
  // 200.
  s.width = s.height = std::max(200, static_cast<int>(std::lround(screen_height * 0.75)));

  OVXOPENDIALOGBOXW("RoduZede");
  OVXMINIMIZEICONW("icon23");
  OVXSETPOSITIONW(0, 0);
  // faces.def is read by this callback once the window has started and not here, so the question
  // about a default crystal and the status messages have a window to go with.
  OVXSTARTINGCALLBACKW(F_FACES0);
  OVXADDMENUITEMW(1, "&Files[&Open ListFile]", 1, FOPEN1, nullptr);
  add_picture_menu({.save = F_FACES10, .copy = F_FACES11, .print = F_FACES12});
  OVXADDMENUITEMW(2, "|,E&xit", 1, CB_EXIT, nullptr);
  // The menu callbacks capture nothing and reach the state through st(); the members passed on are
  // the ones the drawing reads.
  OVXADDMENUITEMW(
      1, "&Display[&Colours[&Background]]", 1, [] { return choose_colour(st().background); }, nullptr);
  OVXADDMENUITEMW(
      3, "&Fill", 1, [] { return choose_colour(st().fill_colour); }, nullptr);
  OVXADDMENUITEMW(
      3, "&Text", 1, [] { return choose_colour(st().text_colour); }, nullptr);
  OVXADDCHECKEDMENUITEMW(
      1, "&Options[&Label vertices]", s.labels, 1, [] { return toggle(st().labels); }, nullptr);
  OVXADDCHECKEDMENUITEMW(
      2, "&Stereo", s.stereo, 1, [] { return toggle(st().stereo); }, nullptr);
  OVXADDCHECKEDMENUITEMW(
      2, "&Fill", s.fill, 1, [] { return toggle(st().fill); }, nullptr);
  OVXADDCHECKEDMENUITEMW(
      2, "&Title", s.title, 1, [] { return toggle(st().title); }, nullptr);
  OVXSETCURSORW("CURSOR_ARROW");
  int handle = faces_region;
  OVXOPENGRAPHICSWINDOWEXW(s.width, s.height, "black", handle, 1, F_FACEMOUSE, nullptr);

  OVXOPENBOXW("invisible", "");
  OVXFONTNAMEW("Courier New");
  OVXTEXTW("   H   K   L     d(mm)");
  OVXNEWLINEW();
  OVXINITIALFOCUSW();
  OVXLISTBOXEXW(24, 10, s.rows, s.row_count, s.selection, F_FACES201);
  OVXDEFAULTFONTW();
  OVXFORMFEEDW();
  OVXTEXTW("H");
  OVXEDITINTEGERW(s.h, 5);
  OVXTEXTW(" K");
  OVXEDITINTEGERW(s.k, 5);
  OVXTEXTW(" L");
  OVXEDITINTEGERW(s.l, 5);
  OVXTEXTW(" d");
  OVXEDITREALW(s.d, 5);
  OVXFORMFEEDW();
  // One flag for all buttons, and it stays 1: the turn, zoom and rotate callbacks test for a
  // crystal themselves, while Add/Modify and Delete work without one, so a list that gives no
  // crystal can still be mended.
  int enabled = 1;
  OVXBUTTONEXW("Add/Modify", 10, 0, 1, 0, enabled, F_FACES202);
  OVXBUTTONEXW("Delete", 10, 0, 1, 0, enabled, F_FACES203);
  OVXFORMFEEDW();
  OVXTEXTW("Faces");
  OVXTABW();
  OVXWRITESTRINGW(s.faces_text, 5, 0);
  OVXNEWLINEW();
  OVXTEXTW("Edges");
  OVXTABW();
  OVXWRITESTRINGW(s.edges_text, 5, 0);
  OVXNEWLINEW();
  OVXTEXTW("Vertices");
  OVXTABW();
  OVXWRITESTRINGW(s.vertices_text, 5, 0);
  OVXFORMFEEDW();
  // One button a cell, row by row; closing the eighth cell closes the grid.
  OVXOPENBOXARRAYW(4, 2, "invisible", "");
  // The numbers are the directions of the turns table, so they must follow any change of its
  // order: 6 is Z -ve and 5 is Z +ve. The upper row of the grid reads X +, Y +, Z -, Zoom +.
  const std::pair<const char*, gui::Callback> grid[8] = {
      {"X +", [] { return turn(1); }},       {"Y +", [] { return turn(3); }},      {"Z -", [] { return turn(6); }},
      {"Zoom +", [] { return zoom(1.05); }}, {"X -", [] { return turn(2); }},      {"Y -", [] { return turn(4); }},
      {"Z +", [] { return turn(5); }},       {"Zoom -", [] { return zoom(0.95); }}};
  for (const auto& [caption, cb] : grid) {
    OVXBUTTONEXW(caption, std::string_view(caption).size() > 3 ? 5 : 4, 0, 1, 0, enabled, cb);
    OVXCLOSEBOXW();
  }
  OVXFORMFEEDW();
  OVXWRITESTRINGW(s.direction_label, 6, 0);
  OVXTEXTW(" Angle :");
  OVXEDITINTEGERW(s.step, 4);
  OVXBUTTONEXW("Rotate", 8, 0, 1, 0, enabled, F_FACES6);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  int blue_r = 0, blue_g = 0, blue_b = 255;
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  // Wide enough for the description of a picked face.
  OVXWRITESTRINGW(s.status, 100, 0);
  OVXTEXTCOLORDEFAULTW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

}  // namespace orvex
