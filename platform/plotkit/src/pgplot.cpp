// The PGPLOT calls over giza.
//
// Every device is a giza device. File and null devices draw directly. The window device "/CW2" draws on
// a giza picture device of the region's size and also keeps the page's calls: giza gives no access to
// a picture before its page ends, so showing the page (PGUPDT, the end of a buffer bracket, PGCLOS, or
// the next pass of the event loop after unbuffered drawing) plays the kept calls into a fresh picture
// and copies it onto the region or the printer page. Calls that only set attributes are kept for the
// life of the device; drawing calls are dropped at each new page or erase.
#include "plotkit/pgplot.hpp"

#include "gui/app.hpp"
#include "gui/region.hpp"
#include "winkit/surface_target.hpp"

#include <cpgplot.h>
#include <fontconfig/fontconfig.h>
// giza.h declares its C functions without a C++ guard.
extern "C" {
#include <giza.h>
}

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace plotkit {

namespace {

// Decides how output reaches its destination. Only Window devices keep their calls and show a
// page, only File devices rename a temporary file at PGCLOS, and Null does neither.
enum class Kind { Window, File, Null };

// One kept call. render_page runs fn again for every showing, so fn must own copies of all it
// uses. drop_drawing removes the entries with draws set and keeps the rest in order.
struct Op {
  bool draws;
  std::function<void()> fn;
};

// State of one open device. A member that belongs to another kind keeps its default. The map in
// devices() owns the entry, and erasing it in PGCLOS ends its life, so a pointer from current()
// must not be used after that.
struct Device {
  int gid = 0;  // giza's device
  Kind kind = Kind::Null;
  bool mono = false;  // every colour index but 0 draws black
  // file devices: giza writes a temporary file beside the target, renamed into place at PGCLOS
  std::string target, temp;
  // window device
  int width = 0, height = 0;                // the page on the surface
  int render_width = 0, render_height = 0;  // the picture giza draws (smaller for a printer page)
  winkit::SurfaceTarget surface;            // the region or printer page it shows on
  std::string pictures;                     // folder of giza's picture files (the live page and each showing)
  // Kept in call order, because each drawing call must meet the colours, window and line style
  // that were set before it.
  std::vector<Op> ops;
  // Number of PGBBUF brackets still open. Above 0, drawing queues no showing.
  int buffer = 0;
  // True while a timer set by queue_show is pending, so a run of drawing calls leads to one
  // showing.
  bool show_queued = false;
};

// The mapping of a region's pixels to the world coordinates of the last plot shown on it.
struct RegionPlot {
  double vx1, vx2, vy1, vy2;  // viewport in device pixels, y upwards
  // World coordinates at those viewport edges: wx1 belongs to vx1, wx2 to vx2, and likewise in y.
  // A reversed axis has the larger value first.
  double wx1, wx2, wy1, wy2;
  // Page height in pixels, needed to turn a row counted from the top into a height above the
  // bottom.
  int height;
};

std::map<int, Device>& devices() {
  static std::map<int, Device> d;
  return d;
}
// Keyed by region number and left in place by PGCLOS, so region_to_world still answers for a
// picture whose device is already closed.
std::map<int, RegionPlot>& region_plots() {
  static std::map<int, RegionPlot> r;
  return r;
}
// Identifier of the current device, 0 for none. Outside the switching code it must name the device
// that giza has selected too, because the cpg calls act on giza's selection and not on this
// number.
int current_id = 0;
// Last identifier given out. It only grows, so a timer that still holds the number of a closed
// device can't hit a newer one.
int next_id = 0;
// Page size left by PGCWIN for the next "/CW2" open. A value of 0 or below means the size of the
// surface itself.
int cwin_width = 0, cwin_height = 0;

// The pointer stays valid while other devices are opened, since map entries don't move.
Device* current() {
  auto it = devices().find(current_id);
  return it == devices().end() ? nullptr : &it->second;
}

// Besides blanks this drops tabs and NUL characters from the end. Leading blanks stay, so labels
// and plotted text keep their indentation.
std::string trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0' || s[n - 1] == '\t')) --n;
  return std::string(s.substr(0, n));
}

std::string trim(std::string_view s) {
  std::string r = trim_right(s);
  std::size_t b = r.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : r.substr(b);
}

std::string upper(std::string s) {
  // toupper is only defined for values of unsigned char, so a plain char with a negative value
  // must be converted first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The font that plots use: the family of the font file named by PGFONT, registered with fontconfig
// once, else DejaVu Sans.
struct PlotFont {
  std::string family = "DejaVu Sans";
  std::string file;
};

// Looked up again when PGFONT changes; a font file is registered with fontconfig once.
const PlotFont& plot_font() {
  // Results are kept by path, including those that fell back to the default, so a path that failed
  // once isn't tried again in this run. The returned reference stays valid because map entries
  // don't move.
  static std::map<std::string, PlotFont> known;
  const char* env = std::getenv("PGFONT");
  const std::string path = env ? trim(env) : std::string();
  if (auto it = known.find(path); it != known.end()) return it->second;
  PlotFont f;
  std::error_code ec;
  if (!path.empty() && fs::is_regular_file(path, ec)) {
    int count = 0;
    if (FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count)) {
      FcChar8* name = nullptr;
      std::string family;
      // name points into the pattern, so the text is copied before FcPatternDestroy frees it.
      if (FcPatternGetString(p, FC_FAMILY, 0, &name) == FcResultMatch && name) family = reinterpret_cast<char*>(name);
      FcPatternDestroy(p);
      // The family is taken over only once fontconfig has the file. giza is given a family name
      // and not a path, so an unregistered family might not be found, or might be found as another
      // font.
      if (!family.empty() && FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        f.family = family;
        f.file = path;
      }
    }
  }
  return known.emplace(path, f).first->second;
}

// Acts on the device giza has selected, so it is called after each open. The font isn't among the
// kept calls, which is why render_page calls it again for its fresh picture.
void set_font() { giza_set_font(plot_font().family.c_str()); }

std::vector<float> floats(std::span<const double> v, std::size_t n) {
  std::vector<float> f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<float>(v[i]);
  return f;
}
// n must not exceed v.size(). Callers get it from count_of or take the span's own size.
std::vector<float> floats(std::span<const float> v, std::size_t n) { return {v.begin(), v.begin() + n}; }

// n cut to the shortest array (and to 0 from below).
template <class... S>
std::size_t count_of(int n, const S&... spans) {
  // A negative n is turned into 0 before the conversion, which would otherwise make it a huge
  // count. With n = 10 and arrays of 8 and 12 elements the result is 8.
  std::size_t c = n > 0 ? static_cast<std::size_t>(n) : 0;
  ((c = std::min(c, spans.size())), ...);
  return c;
}

// A folder of its own for the pictures of one window device, removed with them at PGCLOS.
// mkdtemp makes a new folder that only this user can enter: a name known in advance could be made
// beforehand by someone else, with links that would send the pictures onto other files.
std::string make_picture_folder() {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return {};
  std::string pattern = (tmp / "plotkit-XXXXXX").string();
  // mkdtemp replaces the six X in the string's own buffer, so pattern holds the real name
  // afterwards. An empty result means failure, and PGOPEN then opens no device.
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Reads the viewport and window from giza's selected device, which must be d's live page. A
// printer page has no region number and is skipped.
void remember_mapping(Device& d) {
  if (!d.surface.region) return;
  float x1, x2, y1, y2, w1, w2, w3, w4;
  // Unit 0 gives fractions of the page, so multiplying by the page size yields surface pixels even
  // when giza draws a smaller picture.
  cpgqvp(0, &x1, &x2, &y1, &y2);
  cpgqwin(&w1, &w2, &w3, &w4);
  region_plots()[d.surface.region] = {x1 * d.width, x2 * d.width, y1 * d.height, y2 * d.height, w1, w2,
                                      w3,           w4,           d.height};
}

// Plays the page's calls into a fresh picture of the page's size.
QImage render_page(Device& d) {
  const std::string file = (fs::path(d.pictures) / "shown.png").string();
  // Opening makes the new picture giza's selected device, so the replayed calls draw there and not
  // on the live page. It starts with giza's default attributes, and the kept attribute calls bring
  // it to the right state.
  int g = giza_open_device_size("/png", file.c_str(), d.render_width, d.render_height, GIZA_UNITS_PIXELS);
  QImage image;
  if (g > 0) {
    set_font();
    for (auto& op : d.ops) op.fn();
    // Closing completes the PNG file, so loading has to come after it.
    giza_close_device();
    image.load(QString::fromStdString(file));
  }
  // Goes back to the live page even when the picture could not be opened, because later calls and
  // queries expect it to be selected.
  giza_select_device(d.gid);
  std::error_code ec;
  fs::remove(file, ec);
  return image;
}

void put_on_surface(Device& d, const QImage& picture) {
  // A failed rendering gives a null image, and the surface then keeps what it already shows.
  if (picture.isNull()) return;
  const QImage image = d.surface.grey ? picture.convertToFormat(QImage::Format_Grayscale8) : picture;
  winkit::draw_picture(d.surface, 0, 0, d.width, d.height, image);
}

// Needs d selected in giza on entry and leaves it selected. Clearing the flag first turns a
// pending timer into a no-op, so the same page isn't drawn a second time.
void show(Device& d) {
  d.show_queued = false;
  if (d.kind != Kind::Window) return;
  remember_mapping(d);
  put_on_surface(d, render_page(d));
}

void queue_show(int id) {
  Device& d = devices()[id];
  // A printer page isn't shown from the event loop, only by PGUPDT, the end of a bracket or
  // PGCLOS. Without an application object there is no event loop to run the timer.
  if (d.show_queued || d.surface.printer || !QCoreApplication::instance()) return;
  d.show_queued = true;
  // A zero timer fires once control is back in the event loop, so all drawing made before then
  // appears together. It carries the identifier and not a pointer, because the device may be
  // closed by then.
  QTimer::singleShot(0, QCoreApplication::instance(), [id] {
    auto it = devices().find(id);
    if (it == devices().end() || !it->second.show_queued) return;
    // A bracket was opened after the showing was queued. The page is left alone, and the matching
    // PGEBUF shows it.
    if (it->second.buffer > 0) {
      it->second.show_queued = false;
      return;
    }
    const int previous = current_id;
    giza_select_device(it->second.gid);
    show(it->second);
    // The timer may fire while another device is current, so giza's selection is put back for the
    // caller's next call.
    if (Device* c = current()) giza_select_device(c->gid);
    current_id = previous;
  });
}

// Runs a call on the current device and keeps it when the device is a window.
void apply(bool draws, std::function<void()> fn) {
  Device* d = current();
  if (!d) return;
  // Run on the live page first, so that queries such as PGQWIN answer at once. It must come before
  // the move into ops, which empties fn.
  fn();
  if (d->kind != Kind::Window) return;
  d->ops.push_back({draws, std::move(fn)});
  if (draws && d->buffer == 0) queue_show(current_id);
}

void drop_drawing(Device& d) {
  d.ops.erase(std::remove_if(d.ops.begin(), d.ops.end(), [](const Op& o) { return o.draws; }), d.ops.end());
}

void force_mono(int from) {
  // Starts at 1 even for a lower argument, so that the background index 0 is never turned black.
  for (int ci = std::max(from, 1); ci <= 255; ++ci) giza_set_colour_representation(ci, 0.0, 0.0, 0.0);
}

// Tick labels of an axis whose window runs backwards: giza labels such an axis in increasing order, so
// the numbers are written here at the ticks that giza draws with the same step.
std::string number_text(double v, double step) {
  int decimals = 0;
  // Enough decimals to show the leading digit of the step: 0.05 gives 1.3 and so 2 decimals, 0.1
  // gives 1. The small subtraction stops a rounding error in the logarithm from adding a decimal
  // to exact powers of ten.
  if (step > 0 && step < 1) decimals = std::min(9, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  // A tick at zero can come out as a tiny negative number, which would print as -0.0.
  if (std::fabs(v) < step * 1e-6) v = 0.0;
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(decimals);
  s << v;
  return s.str();
}

void reversed_labels(bool x_axis, const std::string& opt, double a, double b, double step) {
  // N asks for numbers at the bottom or left, M at the top or right. The letters must already be
  // upper case, which PGBOX sees to.
  const bool bottom = opt.find('N') != std::string::npos, top = opt.find('M') != std::string::npos;
  if (!bottom && !top) return;
  const bool upright = opt.find('V') != std::string::npos;
  const double lo = std::min(a, b), hi = std::max(a, b);
  // Counts whole steps instead of adding the step up, so no error builds up. The small margins
  // keep a tick that falls on an end of the window.
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
    const double v = k * step;
    // Fraction along the edge measured from a, the value at the left or bottom. With a window from
    // 10 to 0, the tick 4 gives (4 - 10) / (0 - 10) = 0.6.
    const float frac = static_cast<float>((v - a) / (b - a));
    const std::string t = number_text(v, step);
    if (x_axis) {
      if (bottom) cpgmtxt("B", 1.2f, frac, 0.5f, t.c_str());
      if (top) cpgmtxt("T", 0.7f, frac, 0.5f, t.c_str());
    } else {
      if (bottom) cpgmtxt(upright ? "LV" : "L", 0.7f, frac, upright ? 1.0f : 0.5f, t.c_str());
      if (top) cpgmtxt(upright ? "RV" : "R", 0.7f, frac, upright ? 0.0f : 0.5f, t.c_str());
    }
  }
}

// Runs as a kept call, so the window is read again at every replay and is the one set at that
// point of the page. The arguments are copies, so changing them here doesn't alter the kept call.
void box(std::string xopt, double xtick, int nxsub, std::string yopt, double ytick, int nysub) {
  float x1, x2, y1, y2;
  cpgqwin(&x1, &x2, &y1, &y2);
  const bool xrev = x1 > x2, yrev = y1 > y2;
  auto prepare = [](std::string& opt, double& tick, int& nsub, double a, double b) {
    if (tick <= 0.0) {
      int n = 0;
      // giza must get an explicit step on a reversed axis, or the numbers written afterwards might
      // not sit on its ticks. A window from 12 to 0 gives 0.2 * 12 = 2.4, rounded up to 5, with
      // ticks at 0, 5 and 10.
      tick = giza_round(0.2 * std::fabs(b - a), &n);
      if (nsub <= 0) nsub = n;
    }
    std::string o;
    for (char c : opt)
      if (c != 'N' && c != 'M') o += c;
    opt.swap(o);
  };
  // Copied before prepare strips N and M from the options, because reversed_labels still has to
  // know which sides were asked for.
  std::string xlab = xopt, ylab = yopt;
  if (xrev) prepare(xopt, xtick, nxsub, x1, x2);
  if (yrev) prepare(yopt, ytick, nysub, y1, y2);
  cpgbox(xopt.c_str(), static_cast<float>(xtick), nxsub, yopt.c_str(), static_cast<float>(ytick), nysub);
  if (xrev && xtick > 0) reversed_labels(true, xlab, x1, x2, xtick);
  if (yrev && ytick > 0) reversed_labels(false, ylab, y1, y2, ytick);
}

std::string upper_opt(std::string_view s) { return upper(trim(s)); }

}  // namespace

// ---- devices ----

void PGCWIN(int width, int height, int) {
  // Nothing is checked here. PGOPEN uses the size once and clears it, so the call must be repeated
  // before each "/CW2" plot that needs its own size.
  cwin_width = width;
  cwin_height = height;
}

int PGOPEN(std::string_view device) {
  std::string device_text = trim(device);
  // The last slash starts the type, so a path may hold slashes: "out/a.ps/CPS" gives the file
  // "out/a.ps" and the type CPS.
  std::size_t slash = device_text.rfind('/');
  if (slash == std::string::npos) return 0;
  std::string type = upper(trim(device_text.substr(slash + 1)));
  std::string file = trim(device_text.substr(0, slash));

  Device d;
  int g = 0;
  if (type == "CW2") {
    gui::ensure_application();
    const winkit::SurfaceTarget s = winkit::current_surface_target();
    if (!s) return 0;
    d.kind = Kind::Window;
    d.width = cwin_width > 0 ? cwin_width : s.width;
    d.height = cwin_height > 0 ? cwin_height : s.height;
    cwin_width = cwin_height = 0;  // PGCWIN binds the next plot only
    if (d.width < 1 || d.height < 1) return 0;
    d.surface = s;
    // A printer page has thousands of pixels each way: giza draws at most this many, scaled up on the page.
    constexpr double max_render = 2400.0;
    // A page of 4800 x 6400 gives 2400 / 6400 = 0.375 and a picture of 1800 x 2400. The factor is
    // capped at 1, so a smaller region is drawn at its own size. Both sides use the same factor to
    // keep the proportions.
    const double scale = std::min(1.0, max_render / std::max(d.width, d.height));
    d.render_width = std::max(1, static_cast<int>(std::lround(d.width * scale)));
    d.render_height = std::max(1, static_cast<int>(std::lround(d.height * scale)));
    d.pictures = make_picture_folder();
    if (d.pictures.empty()) return 0;
    const std::string live = (fs::path(d.pictures) / "live.png").string();
    g = giza_open_device_size("/png", live.c_str(), d.render_width, d.render_height, GIZA_UNITS_PIXELS);
    if (g <= 0) {
      // The device won't be stored, so PGCLOS never gets to remove its folder. It has to go here.
      std::error_code ec;
      fs::remove_all(d.pictures, ec);
    }
  } else if (type == "NULL") {
    d.kind = Kind::Null;
    g = giza_open_device("/null", "");
  } else {
    struct FileType {
      const char* name;
      const char* giza;
      const char* ext;
      bool mono;
    };
    // PS and CPS use the same giza device, as do VPS and VCPS. Only the mono flag tells them
    // apart.
    static const FileType types[] = {{"PS", "/ps", ".ps", true},     {"VPS", "/vps", ".ps", true},
                                     {"CPS", "/ps", ".ps", false},   {"VCPS", "/vps", ".ps", false},
                                     {"PNG", "/png", ".png", false}, {"PDF", "/pdf", ".pdf", false},
                                     {"SVG", "/svg", ".svg", false}};
    const FileType* t = nullptr;
    for (const auto& ft : types)
      if (type == ft.name) t = &ft;
    if (!t) return 0;
    if (file.empty()) file = std::string("pgplot") + t->ext;
    d.kind = Kind::File;
    d.mono = t->mono;
    d.target = file;
    fs::path target(file);
    // With process number 123, "out/plot.ps" is written as "out/.plot.ps.tmp123.ps". The file lies
    // in the target's folder so that the rename doesn't cross file systems, and an existing target
    // stays untouched until PGCLOS.
    d.temp = (target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + t->ext))
                 .string();
    {
      // Tests whether the folder can be written before giza is involved. The block closes the file
      // again before giza opens it.
      std::ofstream probe(d.temp, std::ios::binary | std::ios::trunc);
      if (!probe) return 0;
    }
    g = giza_open_device(t->giza, d.temp.c_str());
    if (g <= 0) {
      std::error_code ec;
      fs::remove(d.temp, ec);
    }
  }
  // All kinds meet here. Nothing has been stored yet, so a failed open leaves the current device
  // as it was.
  if (g <= 0) return 0;
  d.gid = g;
  set_font();
  if (d.mono) force_mono(1);
  const int id = ++next_id;
  devices()[id] = std::move(d);
  current_id = id;
  return id;
}

int PGBEG(int, std::string_view device, int nxsub, int nysub) {
  if (PGOPEN(device) <= 0) return 0;
  if (nxsub != 1 || nysub != 1) {
    // Signs are dropped and 0 counts as 1, so -2 and 3 divide the page into 2 x 3 panels. The call
    // is kept as a non-drawing one and is therefore repeated in every showing.
    const int nx = std::max(1, std::abs(nxsub)), ny = std::max(1, std::abs(nysub));
    apply(false, [nx, ny] { cpgsubp(nx, ny); });
  }
  return 1;
}

bool PGCLOS() {
  Device* d = current();
  // With no device open nothing can have failed, so the answer is true.
  if (!d) return true;
  bool written = true;
  // Must come before the close: showing needs giza's live page for the mapping and the picture
  // folder for its file.
  if (d->kind == Kind::Window) show(*d);
  giza_close_device();
  std::error_code ec;
  if (d->kind == Kind::Window) {
    // giza writes the live page's pictures when it closes: they were only there for giza's sake
    fs::remove_all(d->pictures, ec);
  } else if (d->kind == Kind::File) {
    // Only after giza has closed the device is the file complete. The rename replaces an older
    // file of that name in one step.
    fs::rename(d->temp, d->target, ec);
    if (ec) {
      written = false;
      fs::remove(d->temp, ec);
    }
  }
  devices().erase(current_id);
  current_id = 0;
  if (!devices().empty()) {
    // The open device with the lowest identifier becomes current, and giza is switched along with
    // it.
    current_id = devices().begin()->first;
    giza_select_device(devices().begin()->second.gid);
  }
  return written;
}

void PGEND() {
  while (current()) PGCLOS();
}

void PGSLCT(int id) {
  auto it = devices().find(id);
  if (it == devices().end()) return;
  current_id = id;
  giza_select_device(it->second.gid);
}

int PGQID() { return current() ? current_id : 0; }

void PGPAGE() {
  Device* d = current();
  if (!d) return;
  // Called directly and not through apply, because each showing starts on a fresh page anyway. The
  // old page's drawing calls must go, or they would appear again on the new one.
  cpgpage();
  if (d->kind == Kind::Window) {
    drop_drawing(*d);
    if (d->buffer == 0) queue_show(current_id);
  }
}

void PGERAS() {
  Device* d = current();
  if (!d) return;
  if (d->kind == Kind::Window) {
    cpgeras();
    drop_drawing(*d);
    if (d->buffer == 0) queue_show(current_id);
  } else {
    cpgeras();
  }
}

void PGBBUF() {
  Device* d = current();
  if (!d) return;
  // Counted for every kind of device, but only a window acts on the count.
  ++d->buffer;
  cpgbbuf();
}

void PGEBUF() {
  Device* d = current();
  if (!d) return;
  cpgebuf();
  // The count never falls below 0, so a surplus PGEBUF does nothing here. With two nested brackets
  // the inner end takes it from 2 to 1 and shows nothing, and the outer end reaches 0 and shows
  // the page.
  if (d->buffer > 0 && --d->buffer == 0 && d->kind == Kind::Window) show(*d);
}

void PGUPDT() {
  Device* d = current();
  if (!d) return;
  cpgupdt();
  // Shows the page even inside an open bracket and leaves the bracket count alone.
  if (d->kind == Kind::Window) show(*d);
}

// ---- attributes ----

void PGSCR(int ci, double red, double green, double blue) {
  Device* d = current();
  if (!d || ci < 0) return;
  auto clip = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  float r = clip(red), g = clip(green), b = clip(blue);
  // Keeps a monochrome device black after a colour change. Index 0 may still be changed.
  if (d->mono && ci > 0) r = g = b = 0.0f;
  apply(false, [=] { cpgscr(ci, r, g, b); });
}

void PGQCR(int ci, double& red, double& green, double& blue) {
  float r = 0, g = 0, b = 0;
  if (current()) cpgqcr(ci, &r, &g, &b);
  red = r;
  green = g;
  blue = b;
}

void PGSCI(int ci) {
  apply(false, [ci] { cpgsci(ci); });
}

int PGQCI() {
  int ci = 1;
  if (current()) cpgqci(&ci);
  return ci;
}

void PGSLW(int width) {
  const int w = std::max(1, width);
  apply(false, [w] { cpgslw(w); });
}

void PGSLS(int style) {
  const int s = style >= 1 && style <= 5 ? style : 1;
  apply(false, [s] { cpgsls(s); });
}

void PGSFS(int style) {
  const int s = style >= 1 && style <= 4 ? style : 1;
  apply(false, [s] { cpgsfs(s); });
}

void PGSCH(double size) {
  const float s = static_cast<float>(std::max(0.0, size));
  apply(false, [s] { cpgsch(s); });
}

int PGQLW() {
  int v = 1;
  if (current()) cpgqlw(&v);
  return v;
}
int PGQLS() {
  int v = 1;
  if (current()) cpgqls(&v);
  return v;
}
int PGQFS() {
  int v = 1;
  if (current()) cpgqfs(&v);
  return v;
}
double PGQCH() {
  float v = 1;
  if (current()) cpgqch(&v);
  return v;
}

// ---- viewport and window ----

void PGSWIN(double x1, double x2, double y1, double y2) {
  if (x1 == x2 || y1 == y2) return;  // an empty window maps nothing; keep the last one
  apply(false, [=] {
    cpgswin(static_cast<float>(x1), static_cast<float>(x2), static_cast<float>(y1), static_cast<float>(y2));
  });
}

void PGSVP(double xleft, double xright, double ybot, double ytop) {
  if (xleft >= xright || ybot >= ytop) return;
  apply(false, [=] {
    cpgsvp(static_cast<float>(xleft), static_cast<float>(xright), static_cast<float>(ybot), static_cast<float>(ytop));
  });
}

void PGVSTD() {
  apply(false, [] { cpgvstd(); });
}

void PGWNAD(double x1, double x2, double y1, double y2) {
  if (x1 == x2 || y1 == y2) return;
  apply(false, [=] {
    cpgwnad(static_cast<float>(x1), static_cast<float>(x2), static_cast<float>(y1), static_cast<float>(y2));
  });
}

void PGQWIN(float& x1, float& x2, float& y1, float& y2) {
  x1 = x2 = y1 = y2 = 0;
  if (current()) cpgqwin(&x1, &x2, &y1, &y2);
}

void PGQWIN(double& x1, double& x2, double& y1, double& y2) {
  float a, b, c, d;
  PGQWIN(a, b, c, d);
  x1 = a;
  x2 = b;
  y1 = c;
  y2 = d;
}

void PGQVP(int units, float& x1, float& x2, float& y1, float& y2) {
  x1 = x2 = y1 = y2 = 0;
  if (current()) cpgqvp(units, &x1, &x2, &y1, &y2);
}

void PGQVP(int units, double& x1, double& x2, double& y1, double& y2) {
  float a, b, c, d;
  PGQVP(units, a, b, c, d);
  x1 = a;
  x2 = b;
  y1 = c;
  y2 = d;
}

void PGENV(double xmin, double xmax, double ymin, double ymax, int just, int axis) {
  // Checked before PGPAGE, so an empty window doesn't cost the caller the current page.
  if (!current() || xmin == xmax || ymin == ymax) return;
  PGPAGE();
  PGVSTD();
  // The order matters: PGWNAD fits its equal scales into the viewport set by PGVSTD, and the axes
  // are drawn from the window that results. Going through the public calls also keeps each step
  // for replay.
  if (just == 1)
    PGWNAD(xmin, xmax, ymin, ymax);
  else
    PGSWIN(xmin, xmax, ymin, ymax);
  // An axis value that isn't listed is treated like 0.
  const char* opt = axis == -2 ? nullptr : axis == -1 ? "BC" : axis == 1 ? "ABCNST" : axis == 2 ? "ABCGNST" : "BCNST";
  if (opt) PGBOX(opt, 0.0, 0, opt, 0.0, 0);
}

// ---- axes and text ----

void PGBOX(std::string_view xopt, double xtick, int nxsub, std::string_view yopt, double ytick, int nysub) {
  std::string xo = upper_opt(xopt), yo = upper_opt(yopt);
  apply(true, [=] { box(xo, xtick, nxsub, yo, ytick, nysub); });
}

void PGLAB(std::string_view xlabel, std::string_view ylabel, std::string_view title) {
  std::string x = trim_right(xlabel), y = trim_right(ylabel), t = trim_right(title);
  apply(true, [=] { cpglab(x.c_str(), y.c_str(), t.c_str()); });
}

void PGMTXT(std::string_view side, double disp, double coord, double fjust, std::string_view text) {
  std::string s = upper_opt(side), t = trim_right(text);
  if (t.empty()) return;
  apply(true, [=] {
    cpgmtxt(s.c_str(), static_cast<float>(disp), static_cast<float>(coord), static_cast<float>(fjust), t.c_str());
  });
}

void PGPTXT(double x, double y, double angle, double fjust, std::string_view text) {
  std::string t = trim_right(text);
  if (t.empty()) return;
  apply(true, [=] {
    cpgptxt(static_cast<float>(x), static_cast<float>(y), static_cast<float>(angle), static_cast<float>(fjust),
            t.c_str());
  });
}

void PGTEXT(double x, double y, std::string_view text) { PGPTXT(x, y, 0.0, 0.0, text); }

// ---- lines, markers and areas ----

namespace {

// The templates below share one pattern: cut n to the arrays, leave when too few points remain,
// then copy the data as floats into the kept call. The copies are needed because a replay can run
// after the caller has changed or freed its arrays.
template <class T>
void line(int n, std::span<const T> x, std::span<const T> y) {
  const std::size_t c = count_of(n, x, y);
  if (c < 2) return;
  apply(true, [fx = floats(x, c), fy = floats(y, c)] { cpgline(static_cast<int>(fx.size()), fx.data(), fy.data()); });
}

template <class T>
void points(int n, std::span<const T> x, std::span<const T> y, int symbol) {
  const std::size_t c = count_of(n, x, y);
  if (c < 1) return;
  apply(true, [fx = floats(x, c), fy = floats(y, c), symbol] {
    cpgpt(static_cast<int>(fx.size()), fx.data(), fy.data(), symbol);
  });
}

template <class T>
void polygon(int n, std::span<const T> x, std::span<const T> y) {
  const std::size_t c = count_of(n, x, y);
  if (c < 3) return;
  apply(true, [fx = floats(x, c), fy = floats(y, c)] { cpgpoly(static_cast<int>(fx.size()), fx.data(), fy.data()); });
}

template <class T>
void bins(int n, std::span<const T> x, std::span<const T> data, bool centred) {
  const std::size_t c = count_of(n, x, data);
  if (c < 1) return;
  apply(true, [fx = floats(x, c), fd = floats(data, c), centred] {
    cpgbin(static_cast<int>(fx.size()), fx.data(), fd.data(), centred ? 1 : 0);
  });
}

template <class T>
void hist(int n, std::span<const T> data, double datmin, double datmax, int nbin, int flag) {
  const std::size_t c = count_of(n, data);
  if (c < 1 || nbin < 1 || datmax <= datmin || !current()) return;
  // Cut before counting, so the height of the page and the bars drawn later use the same bins.
  nbin = std::min(nbin, 200);
  if (flag % 2 == 0) {
    // A page of its own: the window runs from 0 to a round number above the fullest bin.
    std::vector<int> counts(static_cast<std::size_t>(nbin), 0);
    const double width = (datmax - datmin) / nbin;
    for (std::size_t i = 0; i < c; ++i) {
      const double v = static_cast<double>(data[i]);
      if (!(v >= datmin && v <= datmax)) continue;  // NaN too
      // A value equal to datmax would land one past the end: from 0 to 10 in 5 bins, 10 gives
      // index 5 and is moved to bin 4.
      const int k = std::min(nbin - 1, static_cast<int>((v - datmin) / width));
      ++counts[static_cast<std::size_t>(k)];
    }
    const int most = *std::max_element(counts.begin(), counts.end());
    int nsub = 0;
    // If the fullest bin holds 37 values, 1.01 * 37 = 37.37 is rounded up to 50. The margin leaves
    // space above the bar, and the minimum of 1 avoids an empty window when no value is in range.
    PGENV(datmin, datmax, 0.0, giza_round(1.01 * std::max(1, most), &nsub), 0, 0);
  }
  // The page has been set up already, so the odd form of the flag is passed on to draw on the
  // current plot: 0 becomes 1, 2 becomes 3 and 4 becomes 5.
  const int f = flag | 1;
  apply(true, [fd = floats(data, c), datmin, datmax, nbin, f] {
    cpghist(static_cast<int>(fd.size()), fd.data(), static_cast<float>(datmin), static_cast<float>(datmax), nbin, f);
  });
}

template <class T>
void errb(int dir, int n, std::span<const T> x, std::span<const T> y, std::span<const T> e, double t) {
  const std::size_t c = count_of(n, x, y, e);
  if (c < 1 || dir < 1 || dir > 6) return;
  apply(true, [dir, fx = floats(x, c), fy = floats(y, c), fe = floats(e, c), t] {
    cpgerrb(dir, static_cast<int>(fx.size()), fx.data(), fy.data(), fe.data(), static_cast<float>(t));
  });
}

// Contour lines of one level through a column-major grid section, traced cell by cell (marching
// squares) and joined into whole lines, so that a dashed style runs on along each line. Points are in
// grid indices (1-based, fractional along the cell edges).
struct ContourLine {
  std::vector<float> i, j;
};

// Needs a section that lies within the array and spans at least two points each way, which cont
// checks. Cells leave joins between the edges they cross, and walk then follows the joins from
// edge to edge.
std::vector<ContourLine> trace_level(const std::vector<float>& a, int idim, int i1, int i2, int j1, int j2,
                                     float level) {
  auto at = [&](int i, int j) { return a[static_cast<std::size_t>((i - 1) + (j - 1) * idim)]; };
  // Edge ids: 2 k for the edge from (i, j) to (i+1, j), 2 k + 1 for (i, j) to (i, j+1), k = (j-1) idim + (i-1).
  auto hedge = [&](int i, int j) { return 2L * ((j - 1) * static_cast<long>(idim) + (i - 1)); };
  auto vedge = [&](int i, int j) { return hedge(i, j) + 1; };
  auto crossing = [&](long edge, float& pi, float& pj) {
    const long k = edge / 2;
    const int i = static_cast<int>(k % idim) + 1, j = static_cast<int>(k / idim) + 1;
    const int i2e = edge % 2 == 0 ? i + 1 : i, j2e = edge % 2 == 0 ? j : j + 1;
    const float v1 = at(i, j), v2 = at(i2e, j2e);
    // Linear interpolation: values 2 and 6 with level 3 give t = 0.25, so on the edge from i = 3
    // to 4 the crossing is at 3.25. Equal values use the middle instead of dividing by zero.
    const float t = v2 != v1 ? (level - v1) / (v2 - v1) : 0.5f;
    pi = static_cast<float>(i) + t * static_cast<float>(i2e - i);
    pj = static_cast<float>(j) + t * static_cast<float>(j2e - j);
  };
  std::map<long, std::vector<long>> links;  // edge -> the edges it is joined to
  auto segment = [&](long e1, long e2) {
    links[e1].push_back(e2);
    links[e2].push_back(e1);
  };
  for (int j = j1; j < j2; ++j)
    for (int i = i1; i < i2; ++i) {
      const bool b0 = at(i, j) >= level, b1 = at(i + 1, j) >= level, b2 = at(i + 1, j + 1) >= level,
                 b3 = at(i, j + 1) >= level;
      // One bit per corner at or above the level: 1 bottom left, 2 bottom right, 4 top right, 8
      // top left. A code and its complement, such as 1 and 14, separate the same corners and share
      // a segment.
      const int code = b0 | (b1 << 1) | (b2 << 2) | (b3 << 3);
      if (code == 0 || code == 15) continue;
      const long bottom = hedge(i, j), right = vedge(i + 1, j), top = hedge(i, j + 1), left = vedge(i, j);
      switch (code) {
      case 1:
      case 14: segment(left, bottom); break;
      case 2:
      case 13: segment(bottom, right); break;
      case 3:
      case 12: segment(left, right); break;
      case 4:
      case 11: segment(right, top); break;
      case 6:
      case 9: segment(bottom, top); break;
      case 7:
      case 8: segment(left, top); break;
      case 5:
      case 10: {
        // A saddle: the mean of the corners decides which pairs of corners are joined.
        const bool centre = (at(i, j) + at(i + 1, j) + at(i + 1, j + 1) + at(i, j + 1)) / 4.0f >= level;
        // Code 5 has the bottom left and top right corners high. With corners 4, 0, 4, 0 and level
        // 1 the mean 2 is high too, so the high corners are connected and the lines cut off the
        // two low ones. Code 10 with a low centre needs the same two lines.
        if ((code == 5) == centre) {
          segment(left, top);
          segment(bottom, right);
        } else {
          segment(left, bottom);
          segment(right, top);
        }
        break;
      }
      default: break;
      }
    }
  std::vector<ContourLine> lines;
  // Each edge joins at most two others; every join is used once, taken off both of its edges.
  auto walk = [&](long start) {
    ContourLine line;
    float pi, pj;
    for (long edge = start;;) {
      crossing(edge, pi, pj);
      line.i.push_back(pi);
      line.j.push_back(pj);
      std::vector<long>& next = links[edge];
      // No join is left, so an open line has reached its other end.
      if (next.empty()) break;
      const long to = next.back();
      next.pop_back();
      std::vector<long>& back = links[to];
      // The join is stored at both ends. Left in place here, it would lead the walk straight back.
      if (auto pos = std::find(back.begin(), back.end(), edge); pos != back.end()) back.erase(pos);
      // A closed line repeats its first point at the end, so that the drawn outline has no gap.
      if (to == start) {
        crossing(start, pi, pj);
        line.i.push_back(pi);
        line.j.push_back(pj);
        break;
      }
      edge = to;
    }
    if (line.i.size() >= 2) lines.push_back(std::move(line));
  };
  // Open lines start at the edge of the section, then the closed ones.
  for (bool open : {true, false})
    while (true) {
      long start = -1;
      for (auto it = links.begin(); it != links.end();) {
        if (it->second.empty()) {
          it = links.erase(it);
          continue;
        }
        // The first pass takes only edges with a single join, which are the ends of open lines.
        // Starting such a line in the middle would split it in two and break its dash pattern.
        // What remains for the second pass is closed, so any edge will do.
        if (!open || it->second.size() == 1) {
          start = it->first;
          break;
        }
        ++it;
      }
      if (start < 0) break;
      walk(start);
    }
  return lines;
}

template <class T, class U>
void cont(std::span<const T> a, int idim, int jdim, int i1, int i2, int j1, int j2, std::span<const T> c, int nc,
          std::span<const U, 6> tr) {
  // The sign of nc only chooses the dashing. Its size is the number of levels, cut to those
  // supplied.
  const std::size_t levels = std::min(static_cast<std::size_t>(std::abs(nc)), c.size());
  if (idim < 1 || jdim < 1 || a.size() < static_cast<std::size_t>(idim) * static_cast<std::size_t>(jdim)) return;
  if (i1 < 1 || i2 > idim || i1 >= i2 || j1 < 1 || j2 > jdim || j1 >= j2 || levels == 0) return;
  std::array<float, 6> t;
  for (int k = 0; k < 6; ++k) t[static_cast<std::size_t>(k)] = static_cast<float>(tr[static_cast<std::size_t>(k)]);
  const bool dash_negative = nc > 0;
  apply(true, [fa = floats(a, a.size()), fc = floats(c, levels), idim, i1, i2, j1, j2, t, dash_negative] {
    int style = 1;
    // Read when the call runs, so each replay finds the style set at that point of the page. It is
    // put back after the last level, since the loop changes it.
    cpgqls(&style);
    std::vector<float> x, y;
    for (float level : fc) {
      // With nc = 3 and levels -1, 0 and 2, only -1 is dashed.
      cpgsls(dash_negative && level < 0.0f ? 2 : style);
      for (const ContourLine& line : trace_level(fa, idim, i1, i2, j1, j2, level)) {
        x.resize(line.i.size());
        y.resize(line.i.size());
        for (std::size_t k = 0; k < line.i.size(); ++k) {
          // Fractional indices go through the same formula as whole ones: i = 3.25 with t[0] =
          // -0.5, t[1] = 0.5 and t[2] = 0 gives x = 1.125.
          x[k] = t[0] + t[1] * line.i[k] + t[2] * line.j[k];
          y[k] = t[3] + t[4] * line.i[k] + t[5] * line.j[k];
        }
        cpgline(static_cast<int>(x.size()), x.data(), y.data());
      }
    }
    cpgsls(style);
  });
}

}  // namespace

void PGLINE(int n, std::span<const double> x, std::span<const double> y) { line(n, x, y); }
void PGLINE(int n, std::span<const float> x, std::span<const float> y) { line(n, x, y); }

void PGMOVE(double x, double y) {
  // Moving the pen leaves no mark, so no showing is queued. The call is still kept, because a
  // replayed PGDRAW starts where the pen was left.
  apply(false, [=] { cpgmove(static_cast<float>(x), static_cast<float>(y)); });
}

void PGDRAW(double x, double y) {
  apply(true, [=] { cpgdraw(static_cast<float>(x), static_cast<float>(y)); });
}

void PGPT(int n, std::span<const double> x, std::span<const double> y, int symbol) { points(n, x, y, symbol); }
void PGPT(int n, std::span<const float> x, std::span<const float> y, int symbol) { points(n, x, y, symbol); }

void PGPT1(double x, double y, int symbol) {
  apply(true, [=] { cpgpt1(static_cast<float>(x), static_cast<float>(y), symbol); });
}

void PGRECT(double x1, double x2, double y1, double y2) {
  apply(true, [=] {
    cpgrect(static_cast<float>(x1), static_cast<float>(x2), static_cast<float>(y1), static_cast<float>(y2));
  });
}

void PGCIRC(double xcentre, double ycentre, double radius) {
  apply(true, [=] {
    cpgcirc(static_cast<float>(xcentre), static_cast<float>(ycentre), static_cast<float>(std::fabs(radius)));
  });
}

void PGPOLY(int n, std::span<const double> x, std::span<const double> y) { polygon(n, x, y); }
void PGPOLY(int n, std::span<const float> x, std::span<const float> y) { polygon(n, x, y); }

// ---- data plots ----

void PGBIN(int n, std::span<const double> x, std::span<const double> data, bool centred) { bins(n, x, data, centred); }
void PGBIN(int n, std::span<const float> x, std::span<const float> data, bool centred) { bins(n, x, data, centred); }

void PGHIST(int n, std::span<const double> data, double datmin, double datmax, int nbin, int flag) {
  hist(n, data, datmin, datmax, nbin, flag);
}
void PGHIST(int n, std::span<const float> data, double datmin, double datmax, int nbin, int flag) {
  hist(n, data, datmin, datmax, nbin, flag);
}

void PGERRB(int dir, int n, std::span<const double> x, std::span<const double> y, std::span<const double> e, double t) {
  errb(dir, n, x, y, e, t);
}
void PGERRB(int dir, int n, std::span<const float> x, std::span<const float> y, std::span<const float> e, double t) {
  errb(dir, n, x, y, e, t);
}

void PGCONT(std::span<const double> a, int idim, int jdim, int i1, int i2, int j1, int j2, std::span<const double> c,
            int nc, std::span<const double, 6> tr) {
  cont(a, idim, jdim, i1, i2, j1, j2, c, nc, tr);
}
void PGCONT(std::span<const float> a, int idim, int jdim, int i1, int i2, int j1, int j2, std::span<const float> c,
            int nc, std::span<const float, 6> tr) {
  cont(a, idim, jdim, i1, i2, j1, j2, c, nc, tr);
}

// ---- cursor ----

namespace {

// Event filter that ends a waiting loop at the first usable click or key and holds the result for
// PGCURS. The loop is held by reference and must outlive the watcher.
class ClickWatcher : public QObject {
 public:
  explicit ClickWatcher(QEventLoop& loop) : loop_(loop) {}
  bool got = false;
  QPoint at;
  char ch = 'A';

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      at = m->position().toPoint();
      ch = m->button() == Qt::RightButton ? 'X' : m->button() == Qt::MiddleButton ? 'D' : 'A';
      got = true;
      loop_.quit();
    } else if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      QString t = k->text();
      // Keys without text, such as Shift or the arrows, and characters outside ASCII don't end the
      // wait.
      if (!t.isEmpty() && t[0].unicode() < 128) {
        auto* w = qobject_cast<QWidget*>(o);
        // A key event carries no position, so the mouse pointer's place is converted to the
        // widget's coordinates, as a click would give it.
        at = w ? w->mapFromGlobal(QCursor::pos()) : QPoint();
        ch = static_cast<char>(t[0].unicode());
        got = true;
        loop_.quit();
      }
    }
    // The event isn't swallowed: the widget still handles the click or key in its usual way.
    return QObject::eventFilter(o, e);
  }

 private:
  QEventLoop& loop_;
};

}  // namespace

int PGCURS(double& x, double& y, char& ch) {
  Device* d = current();
  if (!d || d->kind != Kind::Window || !d->surface.region) return 0;
  // Brings the region and its stored mapping up to date, so the user points at the latest drawing
  // and the click is converted with the same plot.
  show(*d);
  QPointer<QWidget> w = gui::region_widget(d->surface.region);
  if (!w) return 0;
  // Copied because callbacks run while the loop waits and may close the device. d must not be used
  // after that.
  const int region = d->surface.region;
  QEventLoop loop;
  ClickWatcher watcher(loop);
  w->installEventFilter(&watcher);
  // Without this the loop would go on waiting after the region has gone. The QPointer is then
  // null, and got is still false unless a click came first.
  QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
  {
    const gui::ScopedActivity waiting(gui::Activity::user_wait, w->window());
    loop.exec();
  }
  if (w) w->removeEventFilter(&watcher);
  if (!watcher.got) return 0;
  const QPoint pixel = gui::region_pixel(w, watcher.at);
  double wx = 0, wy = 0;
  if (!region_to_world(region, pixel.x(), pixel.y(), wx, wy)) return 0;
  // The caller's variables are written only once everything has succeeded, so a result of 0 leaves
  // them alone.
  x = wx;
  y = wy;
  ch = watcher.ch;
  return 1;
}

bool region_to_world(int region, int px, int py, double& x, double& y) {
  auto it = region_plots().find(region);
  if (it == region_plots().end()) return false;
  const RegionPlot& p = it->second;
  // A viewport without width or height would lead to a division by zero below.
  if (p.vx2 == p.vx1 || p.vy2 == p.vy1) return false;
  // The pixel's centre; device y counts upwards from the bottom of the page.
  const double dx = px + 0.5, dy = p.height - (py + 0.5);
  // With a viewport from 100 to 500 and a window from 0 to 8, px = 299 gives dx = 299.5 and x =
  // 199.5 / 400 * 8 = 3.99. A reversed window needs no special case, since its difference is
  // negative.
  x = p.wx1 + (dx - p.vx1) / (p.vx2 - p.vx1) * (p.wx2 - p.wx1);
  y = p.wy1 + (dy - p.vy1) / (p.vy2 - p.vy1) * (p.wy2 - p.wy1);
  return true;
}

std::string font_file() { return plot_font().file; }

}  // namespace plotkit
