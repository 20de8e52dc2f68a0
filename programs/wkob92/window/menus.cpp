/*
 * Draws the menus and turns mouse clicks into request codes. Clicks reach a queue in pixels
 * through queue_click; GET_CLICKED_POSN takes them out in logical coordinates, SORCIO filters out
 * the picture shortcut, KEBOX finds the button hit, and menu_request maps the choice to the code
 * its caller acts on. DRAWMENU records the active button range in xwin(), and KEBOX tests only
 * that range, so a submenu must restore the main range when it ends. Button k gives choice k - 10,
 * and the submenus share the strip at the bottom of the window with prompts and messages.
 */
#include "menus.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "graphics.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "syskit/atomic_file.hpp"
#include "winkit/printing.hpp"

namespace wkob92 {

namespace {

// A row holds label, x, y and width; the buttons are numbered from 1. The order is part of the
// logic: range_of, KEBOX and the choice numbers tested in the code rest on it, so inserting a row
// shifts the choices of the rows after it. Rows 1 to 9 are headings that cannot be clicked.
constexpr std::array<Button, button_count> buttons{{
    {"Plot Style", 10, 50, 80},
    {"  Rotate", 10, 110, 80},
    {"  X", 30, 130, 40},
    {"  Y", 30, 150, 40},
    {"  Z", 30, 170, 40},
    {"Translate", 10, 190, 80},
    {"  X", 30, 210, 40},
    {"  Y", 30, 230, 40},
    {"  Z", 30, 250, 40},
    {"  Quit", 10, 30, 80},
    {" 1", 10, 70, 27},
    {" 2", 37, 70, 27},
    {" 3", 64, 70, 26},
    {" 4", 10, 90, 27},
    {" 5", 37, 90, 27},
    {" 6", 64, 90, 26},
    {" -", 10, 130, 27},
    {" +", 63, 130, 27},
    {" -", 10, 150, 27},
    {" +", 63, 150, 27},
    {" -", 10, 170, 27},
    {" +", 63, 170, 27},
    {" -", 10, 210, 27},
    {" +", 63, 210, 27},
    {" -", 10, 230, 27},
    {" +", 63, 230, 27},
    {" -", 10, 250, 27},
    {" +", 63, 250, 27},
    {"Edges on", 10, 270, 80},
    {"Symm  on", 10, 290, 80},
    {"Scale off", 10, 310, 80},
    {"Delete", 10, 330, 80},
    {"Select", 10, 350, 80},
    {"View pl.", 10, 370, 80},
    {"Relabel", 10, 390, 80},
    {"Regroup", 10, 430, 80},
    {"Refine", 10, 450, 80},
    {"Complete", 10, 470, 80},
    {"   Help", 10, 490, 80},
    {" HCopy", 590, 30, 60},
    {"Geometry", 10, 410, 80},
    {"To delete", 100, 490, 80},
    {"To hide", 200, 490, 80},
    {"To display", 300, 490, 90},
    {"Show all", 410, 490, 80},
    {"Cancel", 510, 490, 80},
    {"Close Polygon", 400, 490, 110},
    {"Cancel", 530, 490, 80},
    {"Least Sqare P.", 100, 490, 120},
    {"Norm. to L.& M", 230, 490, 120},
    {"Most Sqare P.", 360, 490, 110},
    {"More...", 480, 490, 70},
    {"Cancel", 560, 490, 60},
    {"  Normal to A", 100, 490, 120},
    {"  Normal to B", 230, 490, 120},
    {" Normal to C", 360, 490, 110},
    {"More...", 480, 490, 70},
    {"Cancel", 560, 490, 60},
    {"Printer", 400, 490, 70},
    {".PCX file", 480, 490, 80},
    {"Cancel", 570, 490, 60},
    {" Distances", 100, 490, 110},
    {"   Angles", 220, 490, 110},
    {"Torsion Angles", 340, 490, 130},
    {"More...", 480, 490, 70},
    {"Cancel", 560, 490, 60},
    {"  Add Bonds", 100, 490, 120},
    {" Delete Bonds", 230, 490, 120},
    {"   Info", 360, 490, 110},
    {"More...", 480, 490, 70},
    {"Cancel", 560, 490, 60},
    {"  Up", 330, 490, 60},
    {" Down", 400, 490, 60},
    {"Cancel", 470, 490, 60},
    {"Bar  chart", 540, 490, 90},
    {"  Up", 420, 490, 60},
    {" Down", 490, 490, 60},
    {"Cancel", 560, 490, 60},
}};

std::array<std::string, button_count>& labels() {
  static std::array<std::string, button_count> l = [] {
    std::array<std::string, button_count> a;
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = std::string(buttons[i].label);
      a[i].resize(14, ' ');
    }
    return a;
  }();
  return l;
}

struct MenuRange {
  int first;
  int last;
  int colour;
};

// Gives the buttons and the face colour of menu m: 0 is the main menu, -1 Quit alone, 6 a lone
// Cancel. An unknown number keeps the current range, in colour 3.
MenuRange range_of(int m) {
  switch (m) {
  case 0: return {1, 41, 3};
  case -1: return {10, 10, 3};
  case 2: return {42, 46, 7};
  case 3: return {47, 48, 7};
  case 4: return {49, 53, 7};
  case 5: return {54, 58, 7};
  case 6: return {53, 53, 7};
  case 7: return {52, 53, 7};
  case 8: return {59, 61, 7};
  case 9: return {62, 66, 7};
  case 10: return {67, 71, 7};
  case 11: return {76, 78, 7};
  case 12: return {72, 75, 7};
  case 13: return {74, 75, 7};
  default: return {xwin().first_button, xwin().last_button, 3};
  }
}

// Only the state goes back; nothing is redrawn. Clicks are matched against the main buttons again
// from this call on.
void restore_main_range() {
  XwinState& s = xwin();
  s.first_button = 1;
  s.last_button = 41;
  s.active_colour = 3;
}

int left_of(int k) { return nearest(button(k).x - 9); }
int top_of(int k) { return nearest(button(k).y - 29); }

void draw_button(int k, bool pressed) {
  const int left = left_of(k), top = top_of(k), w = button(k).width - 2;
  FILLRECTANGLE(left, top, left + w, top + 18, xwin().active_colour);
  if (k >= 10) TASTO(left, top, w, 18, pressed ? 1 : 0, 2);
  RECTANGLE(left - 1, top - 1, left + w + 1, top + 19, 1);
  const std::string label = button_label(k);
  DRAWSTRING(label, k >= 10 ? left + 4 : left - 1, top + 2, 1, LUNG(label));
}

void prompt(std::string_view text) {
  CLEARMESSAGE();
  DRAWSTRING(text, 85, xwin().height - 20, 14, static_cast<int>(text.size()));
  UPDATEGRAPHICS();
}

std::deque<std::pair<int, int>>& clicks() {
  static std::deque<std::pair<int, int>> q;
  return q;
}

// The next click that hits a button of the active range: its choice; -1 when the window is gone.
int wait_for_button() {
  // Clicks that miss the active buttons are dropped. Quit is choice 0, so callers must test for a
  // negative value and not for zero to notice a closed window.
  for (;;) {
    int x = 0, y = 0, b = 0;
    if (!SORCIO(x, y, b)) return -1;
    const int hit = KEBOX(x, y);
    if (hit >= 0) return hit;
  }
}

void put_u16(std::string& out, int v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

}  // namespace

const Button& button(int k) { return buttons[static_cast<std::size_t>(std::clamp(k, 1, button_count) - 1)]; }

std::string button_label(int k) { return labels()[static_cast<std::size_t>(std::clamp(k, 1, button_count) - 1)]; }

void set_button_label(int k, std::string_view label) {
  std::string& l = labels()[static_cast<std::size_t>(std::clamp(k, 1, button_count) - 1)];
  l = std::string(label.substr(0, std::min<std::size_t>(14, label.size())));
  l.resize(14, ' ');
}

// Queued clicks and counted quit presses go too; left over from an earlier run they would answer
// the next run's first wait.
void reset_button_labels() {
  for (int k = 1; k <= button_count; ++k) set_button_label(k, button(k).label);
  clicks().clear();
  quit_key() = 0;
}

void DRAWMENU(int m) {
  XwinState& s = xwin();
  const MenuRange r = range_of(m);
  s.first_button = r.first;
  s.last_button = r.last;
  s.active_colour = r.colour;
  if (m == 0) {
    FILLRECTANGLE(81, 0, s.width, 20, 3);
    TASTO(81, 0, s.width - 81, 20, 1, 1);
    const std::string title = " KOB92 : " + s.title;
    DRAWSTRING(title, 84, 4, 4, LUNG(title));
  }
  // Menus 3 and 6 do not clear the strip, because their callers may already have written a prompt
  // there.
  if (m == 2 || m == 4 || m == 9) CLEARMESSAGE();
  SETTEXTATTRIBUTE();
  for (int k = r.first; k <= r.last; ++k) draw_button(k, false);
  SETTEXTATTRIBUTE();
  UPDATEGRAPHICS();
}

void DRAWTASTO(int k) {
  draw_button(k, true);
  UPDATEGRAPHICS();
}

// The bounds are exclusive: at 10, 30 with a width of 80, Quit answers for x from 1 to 79 and y
// from 1 to 19, and returns 0. Headings are skipped, and -1 means no active button was hit.
int KEBOX(int x, int y) {
  const XwinState& s = xwin();
  for (int k = s.first_button; k <= s.last_button; ++k) {
    if (k < 10) continue;
    const Button& b = button(k);
    if (nearest(b.x - 10) < x && x < nearest(b.x + b.width - 10) && nearest(b.y - 30) < y && y < nearest(b.y - 10))
      return k - 10;
  }
  return -1;
}

void CLEARMESSAGE() {
  const XwinState& s = xwin();
  FILLRECTANGLE(81, s.height - 20, s.width, s.height, 0);
}

// Uses the same box positions as relabel_request draws: entry 1 runs from x = 335 to 360 and, at a
// height of 479, from y = 454 to 474, borders excluded. A change in one place must be made in
// both.
int KESPEC(int x, int y, int count) {
  const int h = xwin().height;
  if (y < h - 25) return -1;
  for (int k = 1; k <= count; ++k) {
    const int x0 = 300 + 35 * k;
    if (x0 < x && x < x0 + 25 && h - 25 < y && y < h - 5) return k;
  }
  return -1;
}

void queue_click(int pixel_x, int pixel_y) { clicks().emplace_back(pixel_x, pixel_y); }

int& quit_key() {
  static int pressed = 0;
  return pressed;
}

// True when there is no display and the driver reports itself idle, so that no click can be
// expected and waiting would hang.
bool nobody_to_click() { return nobody_sees() && gui::driver().idle(); }

bool nobody_sees() { return !gui::has_display(); }

bool GET_CLICKED_POSN(int& x, int& y) {
  while (clicks().empty()) {
    // Where the Quit button is among the active ones (the end page, the molecular display's main menu),
    // Enter or Esc presses it, so that the window is also left from the keyboard. Presses are counted
    // and each wait takes one, in order.
    const XwinState& s = xwin();
    const bool unattended = nobody_to_click();
    if (s.first_button <= 10 && 10 <= s.last_button) {
      if (quit_key() > 0 || unattended) {
        if (quit_key() > 0) --quit_key();
        // The middle of the Quit button, at 40, 10, so the normal KEBOX test sees an ordinary
        // click on it.
        x = nearest(button(10).x + button(10).width / 2.0 - 10);
        y = nearest(button(10).y - 20);
        return true;
      }
    }
    // Without a Quit button in the range, a run nobody can click in ends the wait here, as does a
    // region that is gone; otherwise the next line could block for good.
    if (unattended || gui::region_image(shell_scale().region) == nullptr) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  }
  const auto [px, py] = clicks().front();
  clicks().pop_front();
  x = nearest(px / shell_scale().sx);
  y = nearest(py / shell_scale().sy);
  return true;
}

bool SORCIO(int& x, int& y, int& button_state) {
  button_state = 1;
  for (;;) {
    if (!GET_CLICKED_POSN(x, y)) return false;
    // A click on the title strip between x = 82 and 399 saves the window as hcopy.pcx and is not
    // passed on; the wait then continues, and a failed write is not reported.
    if (81 < x && x < 400 && y < 21) {
      write_region_pcx(shell_scale().folder / "hcopy.pcx");
      continue;
    }
    return true;
  }
}

// Asks what to do with a group of atoms and, where needed, collects a polygon round them. Returns
// 1 to delete, 2 to hide, 3 to display, 4 to show all and -1 for Cancel or a closed window. The
// vertices go to p, closed by a copy of the first and ended by -1.
int SELEZIONA(Points& p) {
  XwinState& s = xwin();
  DRAWMENU(2);
  const int hit = wait_for_button();
  int result = hit < 0 ? -1 : hit - 31;
  if (hit >= 0) DRAWTASTO(hit + 10);
  if (result == 5) result = -1;
  if (result == -1 || result == 4) {
    CLEARMESSAGE();
    restore_main_range();
    return result;
  }
  prompt("Draw a polygon around atoms ...");
  set_button_label(47, "Close Polygon");
  DRAWMENU(3);
  std::size_t n = 0;
  for (;;) {
    int x = 0, y = 0, b = 0;
    if (!SORCIO(x, y, b)) {
      result = -1;
      break;
    }
    const int h = KEBOX(x, y);
    if (h == 38) {
      DRAWTASTO(48);
      result = -1;
      break;
    }
    // The arrays keep room for the closing vertex and the terminator: a 98th vertex closes the polygon.
    if (h == 37 || (h < 0 && n >= 97)) {
      // A 98th click is stored at index 97, its closing copy at 98 and the terminator at 99, the
      // last slot.
      if (h < 0) {
        p.x[n] = x;
        p.y[n] = y;
        LINEA(p.x[n - 1], p.y[n - 1], x, y, 7);
        ++n;
      } else {
        DRAWTASTO(47);
      }
      // Closing without any vertex leaves just the terminator, an empty polygon.
      if (n > 0) {
        p.x[n] = p.x[0];
        p.y[n] = p.y[0];
        ++n;
      }
      p.x[n] = -1;
      p.y[n] = -1;
      break;
    }
    if (h >= 0) continue;
    p.x[n] = x;
    p.y[n] = y;
    if (n == 0)
      METTIPIXEL(x, y, 7);
    else
      LINEA(p.x[n - 1], p.y[n - 1], x, y, 7);
    UPDATEGRAPHICS();
    ++n;
  }
  CLEARMESSAGE();
  restore_main_range();
  (void)s;
  return result;
}

// mode is both input and result: 0 on entry shows the prompt, and on return it is -1 if cancelled
// and 0 otherwise. Kinds 2 to 4 end by themselves after that many clicks; kinds 3 and 4 offer only
// Cancel, the others Done as well. The list in p.x ends with -1.
void SELECTATMS(Points& p, int& mode, int kind) {
  static constexpr std::array<std::string_view, 9> prompts{
      "", "Click on atoms to delete", "Click on wanted atom(s)", "Click on three atoms", "Click on four atoms", "",
      "", "Click on pairs of atoms",  "Click on pairs of atoms"};
  if (mode == 0 && kind >= 1 && kind <= 8) prompt(prompts[static_cast<std::size_t>(kind)]);
  mode = 0;
  set_button_label(47, "Done");
  const int menu = kind == 3 || kind == 4 ? 6 : 3;
  DRAWMENU(menu);
  const int cancel = menu == 6 ? 43 : 38;
  p.x[0] = -1;
  std::size_t n = 0;
  // At most 99 clicks, which leaves the hundredth slot for the terminator.
  const std::size_t enough = kind >= 2 && kind <= 4 ? static_cast<std::size_t>(kind) : 99;
  for (;;) {
    int x = 0, y = 0, b = 0;
    if (!SORCIO(x, y, b)) {
      mode = -1;
      break;
    }
    const int h = KEBOX(x, y);
    if (h >= 0) {
      if (h == cancel) mode = -1;
      DRAWTASTO(h + 10);
      break;
    }
    p.x[n] = x;
    p.y[n] = y;
    ++n;
    if (n >= enough) break;
  }
  p.x[n] = -1;
  CLEARMESSAGE();
  restore_main_range();
}

HelpPage help_page(std::size_t line_count, std::size_t from) {
  HelpPage page;
  page.first = std::max<std::size_t>(from, 1);
  page.end = std::min(page.first + 21, line_count);
  // A page that reaches the end of the file sends the next one back to the top; so does a full page
  // that happens to end on the file's last line, as the next read then meets the end.
  page.next = page.first + 21 <= line_count ? page.first + 21 : 1;
  return page;
}

void CREATEHELP() {
  std::ifstream in(shell_scale().help_text);
  if (!in) return;
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l.substr(0, std::min<std::size_t>(80, l.size())));
  }
  const XwinState& s = xwin();
  std::size_t next = 1;
  for (;;) {
    FILLRECTANGLE(81, 21, s.width, s.height, 0);
    const HelpPage page = help_page(lines.size(), next);
    for (std::size_t at = page.first; at < page.end; ++at) {
      const std::string& line = lines[at];
      const int length = LUNG(line);
      if (length > 0) DRAWSTRING(line, 85, 40 + 20 * static_cast<int>(at - page.first), 14, length);
    }
    next = page.next;
    DRAWMENU(7);
    const int hit = wait_for_button();
    if (hit == 42) {
      DRAWTASTO(52);
      continue;
    }
    if (hit >= 0) DRAWTASTO(hit + 10);
    restore_main_range();
    return;
  }
}

// The part before the first dot gets the new extension, Demo.ins giving Demo.pcx, with at most 12
// characters in all.
std::string pcx_name(std::string_view structure_file) {
  const auto dot = structure_file.find('.');
  std::string name = dot == std::string_view::npos ? std::string() : std::string(structure_file.substr(0, dot));
  name += ".pcx";
  return name.substr(0, std::min<std::size_t>(12, name.size()));
}

bool write_region_pcx(const std::filesystem::path& file) {
  const QImage* image = gui::region_image(shell_scale().region);
  if (image == nullptr || image->isNull()) return false;
  const int w = image->width(), h = image->height();
  // PCX wants an even number of bytes per scan line, so a width of 641 is stored as 642 with a
  // zero at the end.
  const int bytes_per_line = w + (w % 2);
  std::string out;
  out.push_back(10);  // manufacturer
  out.push_back(5);   // version 3.0 with 24-bit support
  out.push_back(1);   // run-length encoding
  out.push_back(8);   // bits per pixel and plane
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, w - 1);
  put_u16(out, h - 1);
  put_u16(out, 72);
  put_u16(out, 72);
  out.append(48, '\0');  // no 16-colour palette
  out.push_back(0);
  out.push_back(3);  // planes: red, green, blue
  put_u16(out, bytes_per_line);
  put_u16(out, 1);  // colour
  put_u16(out, w);
  put_u16(out, h);
  out.append(54, '\0');
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(bytes_per_line));
  for (int y = 0; y < h; ++y) {
    // Reading the row as QRgb needs an image with 32 bits per pixel.
    const QRgb* row = reinterpret_cast<const QRgb*>(image->constScanLine(y));
    // A row is written as a full red line, then green, then blue, and runs stop at the end of
    // each.
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < bytes_per_line; ++x) {
        const QRgb v = x < w ? row[x] : 0;
        plane[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(c == 0   ? qRed(v)
                                                                       : c == 1 ? qGreen(v)
                                                                                : qBlue(v));
      }
      for (std::size_t i = 0; i < plane.size();) {
        std::size_t run = 1;
        while (i + run < plane.size() && run < 63 && plane[i + run] == plane[i]) ++run;
        // A count byte has its top two bits set and leaves six for the length, hence the limit of
        // 63. Five bytes of FF become C5 FF; a single C8 must be written as C1 C8, as it would
        // otherwise be read as a count, while a single 12 stands alone.
        if (run > 1 || plane[i] >= 0xC0) out.push_back(static_cast<char>(0xC0 | run));
        out.push_back(static_cast<char>(plane[i]));
        i += run;
      }
    }
  }
  try {
    syskit::write_file_atomic(file, out);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

namespace {

// What a menu choice asks of the caller, or nothing (back to the click wait of the main menu).
using MenuAnswer = std::optional<int>;

// The toggles of edges, symmetry and scale: the button shows what the next click will do.
int toggle_request(XwinState& s, int choice) {
  // Only labels change here: edges, symmetry and scale are read, not switched, and the choice goes
  // back for the caller to act on.
  if (choice == 19) {
    set_button_label(29, s.edges == 0 ? "Edges off" : "Edges on");
    draw_button(29, false);
  } else if (choice == 20) {
    if (s.symmetry == 0) {
      set_button_label(30, "Symm  off");
      prompt("Running. Please wait...");
    } else {
      set_button_label(30, "Symm  on");
    }
    draw_button(30, false);
  } else {
    set_button_label(31, s.scale == 3 ? "Scale off" : "Scale on");
    draw_button(31, false);
  }
  UPDATEGRAPHICS();
  return choice;
}

// The geometry submenu (and its second page).
MenuAnswer geometry_request(XwinState& s) {
  int shown = 4;
  for (;;) {
    DRAWMENU(shown);
    SETCOLR(7);
    const int hit = wait_for_button();
    if (hit < 0) return 0;
    DRAWTASTO(hit + 10);
    if (hit == 42) {
      CLEARMESSAGE();
      shown = 5;
      continue;
    }
    if (hit == 47) {
      shown = 4;
      continue;
    }
    if (hit == 43 || hit == 48) {
      CLEARMESSAGE();
      s.menu_redraw = 0;
      restore_main_range();
      return std::nullopt;
    }
    restore_main_range();
    // The first page gives 32 to 34, the second 37 to 39. The gap comes from the More... and
    // Cancel buttons, which are handled above.
    return hit - 7;
  }
}

// Relabelling: the atom clicked (p.x[0], p.y[0]) and the species chosen from the legend (p.y[1]).
MenuAnswer relabel_request(XwinState& s, Points& p) {
  prompt("Click on atom to Relabel");
  DRAWMENU(6);
  int x = 0, y = 0, b = 0;
  if (!SORCIO(x, y, b)) return 0;
  if (KEBOX(x, y) == 43) {
    DRAWTASTO(53);
    CLEARMESSAGE();
    restore_main_range();
    return std::nullopt;
  }
  p.x[0] = x;
  p.y[0] = y;
  // This wipes the strip with the Cancel button in it; from here only a legend box or a closed
  // window ends the request.
  prompt("Select new atomic species");
  for (int k = 1; k <= s.legend_count; ++k) {
    const int lx = 300 + 35 * k;
    FILLRECTANGLE(lx, s.height - 25, lx + 25, s.height - 5, k);
    // TASTO takes its lit edge from active_colour, so the entry's colour is lent to it for the
    // call and put back.
    const int keep = s.active_colour;
    s.active_colour = k;
    TASTO(lx, s.height - 25, 25, 20, 0, 3);
    s.active_colour = keep;
    RECTANGLE(lx, s.height - 25, lx + 25, s.height - 5, 1);
    DRAWSTRING(s.legend[static_cast<std::size_t>(k - 1)], lx + 4, s.height - 23, k == 1 || k == 4 ? 7 : 4, 2);
  }
  UPDATEGRAPHICS();
  int entry = -1;
  while (entry < 0) {
    if (!SORCIO(x, y, b)) return 0;
    entry = KESPEC(x, y, s.legend_count);
  }
  p.y[1] = entry;
  const int lx = 300 + 35 * entry;
  const int keep = s.active_colour;
  s.active_colour = entry;
  TASTO(lx, s.height - 25, 25, 20, 1, 2);
  s.active_colour = keep;
  restore_main_range();
  return 25;
}

// The print submenu: a printed page (drawn on by the next requests) or a PCX picture of the window.
int print_request(XwinState& s) {
  DRAWMENU(8);
  SETCOLR(7);
  const int hit = wait_for_button();
  if (hit >= 0) DRAWTASTO(hit + 10);
  // The submenu is wiped before the choice is carried out, so a saved picture does not show it.
  CLEARMESSAGE();
  restore_main_range();
  if (hit == 49) {
    set_message(" Running. Please wait ...");
    PRINTMESS();
    // Only a page that opened is drawn on: a cancelled choice of printer leaves the screen as it is.
    if (winkit::OPENGRPRINTER(shell_scale().region + 1) == 1) {
      // From here sx and sy measure the page, which stays open until the next menu_request closes
      // it.
      s.printer = 1;
      s.width = 959;
      s.height = 575;
      s.aspect = 1.0;
      SETTEXTATTRIBUTE();
    }
  } else if (hit == 50) {
    if (!write_region_pcx(shell_scale().folder / pcx_name(shell_scale().structure_file))) {
      set_message(" Sorry. Not enough memory ...");
      PRINTMESS();
    }
  }
  return 30;
}

// The listing submenus (two pages) and the atoms the chosen listing is of.
MenuAnswer listing_request(XwinState& s, Points& p) {
  // A preset listing skips both the submenu and the prompt.
  int hit = s.preset_sub > 0 ? s.preset_sub : -1;
  const bool preset = hit > 0;
  int shown = 9;
  if (!preset) set_button_label(75, "Bar  chart");
  while (hit < 0 || hit == 55 || hit == 60) {
    if (hit == 55) shown = 10;
    if (hit == 60) shown = 9;
    DRAWMENU(shown);
    SETCOLR(7);
    hit = wait_for_button();
    if (hit < 0) return 0;
    DRAWTASTO(hit + 10);
    CLEARMESSAGE();
    restore_main_range();
    if (hit == 56 || hit == 61) {
      s.menu_redraw = 0;
      return std::nullopt;
    }
  }
  if (hit == 59) return 831;
  int mode = preset ? 1 : 0;
  SELECTATMS(p, mode, hit - 50);
  if (mode == -1) {
    s.preset = 0;
    s.preset_sub = 0;
    return std::nullopt;
  }
  // Distances, choice 52, give 131, torsion angles 331 and adding bonds 631; Info needs no atoms
  // and returned 831 above, in the same pattern.
  return (hit - 51) * 100 + 31;
}

}  // namespace

int menu_request(Points& p, int menu) {
  XwinState& s = xwin();
  if (s.menu_redraw == 1 && s.printer == 0 && s.preset == 0) DRAWMENU(menu);
  // An open page means the drawing for it is done: it is closed, the screen's logical size returns
  // and -30 is answered without waiting for a click.
  if (s.printer != 0) {
    winkit::CLOSEGRPRINTER(shell_scale().region + 1);
    s.printer = 0;
    s.width = 639;
    s.height = 479;
    s.aspect = (s.width - 80.0) / (s.height - 20.0);
    SETTEXTATTRIBUTE();
    CLEARMESSAGE();
    return -30;
  }
  s.menu_redraw = 0;
  int choice = s.preset > 0 ? s.preset : -1;
  for (;;) {
    if (choice < 0) {
      choice = wait_for_button();
      if (choice < 0) return 0;  // the window is gone: as Quit
      DRAWTASTO(choice + 10);
    }
    MenuAnswer answer;
    switch (choice) {
    case 19:
    case 20:
    case 21: return toggle_request(s, choice);
    case 22: {
      int mode = 0;
      SELECTATMS(p, mode, 1);
      if (mode != -1) answer = 22;
      break;
    }
    case 23: {
      const int r = SELEZIONA(p);
      // Deleting gives -23, hiding 23, displaying 223 and showing all 123; -1 leaves answer empty.
      if (r != -1) answer = r == 1 ? -23 : r == 3 ? 223 : r == 4 ? 123 : 23;
      break;
    }
    case 24: answer = geometry_request(s); break;
    case 25: answer = relabel_request(s, p); break;
    case 26: prompt("Running. Please wait..."); return 26;
    case 29: CREATEHELP(); return 29;
    case 30: return print_request(s);
    case 31: answer = listing_request(s, p); break;
    // Up answers -1, Down 1, Cancel 0 and the chart button 2; the two sets of Up, Down and Cancel
    // buttons share these cases.
    case 62:
    case 66: return -1;
    case 63:
    case 67: return 1;
    case 64:
    case 68:
      s.menu_redraw = 0;
      restore_main_range();
      CLEARMESSAGE();
      return 0;
    case 65: set_button_label(75, button_label(75).starts_with("Num. Table") ? "Bar  chart" : "Num. Table"); return 2;
    default: return choice;
    }
    if (answer) return *answer;
    // Back to the click wait of the main menu.
    choice = -1;
    // With choice and preset both cleared, the next pass waits for a click instead of repeating
    // the cancelled request.
    s.preset = 0;
  }
}

}  // namespace wkob92
