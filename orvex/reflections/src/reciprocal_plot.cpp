// The reciprocal-lattice plot: its data read from a reflection or structure-factor file, and the layout
// that puts the lattice points of one layer on the screen.
#include "orvex/reflections/reciprocal_plot.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/reflections/fcf.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "syskit/error.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// Reads reflections into arrays of indices and whole-number values, grades the values into
// classes, and works out where the points of one layer fall on the screen. The readers fill an
// RlPlotData through store and end in finish, which sets the class thresholds and appends the
// Friedel opposites. For drawing, rl_geometry comes first, its result goes into rl_layer_frame,
// and both go into rl_layer_points. The readers return 0 when the file cannot be used, 1 when it
// gave no reflections and 2 when there is something to plot.
constexpr double small_sigma = 1.0e-6;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int nint(double x) { return static_cast<int>(std::lround(x)); }

std::string without_cr(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Stores one value: the maximum follows the rounded value, the plot takes negatives as 0. A value beyond the
// whole numbers of an int (an Fo squared of 1e30 over a sigma of 0.001) is passed over, as a line that does not
// read is.
void store(RlPlotData& d, int h, int k, int l, double quantity) {
  const std::optional<int> whole = fortio::whole_number(quantity);
  if (!whole) return;
  const int v = *whole;
  d.maximum = std::max(d.maximum, v);
  // The four arrays run in parallel, entry i of each belonging to one reflection, so they must
  // grow together.
  d.h.push_back(h);
  d.k.push_back(k);
  d.l.push_back(l);
  d.value.push_back(std::max(v, 0));
}

// Classes and Friedel opposites once the file has been read.
int finish(RlPlotData& d, bool by_factor_three_quarters, bool sigma_mode) {
  // n is fixed before the opposites are added: the first n entries come from the file, and those
  // from n up to nf are their mirror images.
  d.n = static_cast<int>(d.h.size());
  if (d.n == 0) return 1;
  const float f = by_factor_three_quarters ? 0.75f : 0.5f;
  // The fractions fall by a constant factor from 1 at index 10. With factor 0.5 and a maximum of
  // 1000 the thresholds from index 9 down are 500, 250, 125, 63, 31 and so on to 1 at index 0.
  d.fraction[10] = 1.0f;
  for (int i = 9; i >= 0; --i)
    d.fraction[static_cast<std::size_t>(i)] = d.fraction[static_cast<std::size_t>(i + 1)] * f;
  for (std::size_t i = 0; i < 10; ++i) d.threshold[i] = nint(d.maximum * static_cast<double>(d.fraction[i]));
  d.threshold[10] = d.maximum;
  // In units of sigma the lowest class begins at 3, whatever the maximum is.
  if (sigma_mode) d.threshold[0] = 3;
  // Opposites are added only up to the size limit, so a large file may get them for its first
  // reflections alone.
  for (int i = 0; i < d.n && d.n + i < rl_max_reflections; ++i) {
    const auto u = static_cast<std::size_t>(i);
    d.h.push_back(-d.h[u]);
    d.k.push_back(-d.k[u]);
    d.l.push_back(-d.l[u]);
    d.value.push_back(d.value[u]);
  }
  d.nf = static_cast<int>(d.h.size());
  return 2;
}

// A sigma of practically zero becomes 0.1, so that the quotients stay finite: intensity 50 with
// sigma 0 counts as 500. Other values keep their sign, and the callers take the absolute value.
double sigma_of(double s) { return std::abs(s) <= small_sigma ? 0.1 : s; }

}  // namespace

int read_rl_reflection_file(const std::filesystem::path& file, int display_mode, RlPlotData& d, std::string* message) {
  d = RlPlotData{};
  try {
    HklRecordReader in(file);
    // Reading ends at the size limit or at the first line that does not come back as a record.
    for (HklRecord r; static_cast<int>(d.h.size()) < rl_max_reflections && in.next(r) == HklLine::record;)
      store(d, r.h, r.k, r.l, display_mode == 1 ? r.intensity / std::abs(sigma_of(r.sigma)) : r.intensity);
  } catch (const syskit::SystemError&) {
    // This return leaves message untouched; a text is given only for a file that opened but did
    // not read.
    return 0;
  } catch (const fortio::Error& e) {
    // Nothing of a file of another layout is plotted.
    d = RlPlotData{};
    if (message) *message = e.what();
    return 0;
  }
  return finish(d, display_mode == 1, display_mode == 1);
}

int rl_fcf_list_code(const std::filesystem::path& file) {
  std::ifstream in(file);
  constexpr std::string_view item = "_shelx_refln_list_code";
  for (std::string line; std::getline(in, line);) {
    // Only the first 80 characters count, and the comparison is made in lower case with the item
    // at the start of the line.
    std::string text = xtalmath::lower(xtalmath::trim(without_cr(line).substr(0, 80)));
    if (text.rfind(item, 0) != 0) continue;
    int code = 0, ierr = 0;
    xtalmath::READIBUF(std::string_view(text).substr(item.size()), code, ierr);
    // An unreadable or unsupported code does not end the search; a later line may still give 3, 4
    // or 6. The result 0 stands for no usable code.
    if (ierr == 0 && (code == 3 || code == 4 || code == 6)) return code;
  }
  return 0;
}

int read_rl_fcf(const std::filesystem::path& file, int data_type, int display_mode, RlPlotData& d,
                std::string& message) {
  d = RlPlotData{};
  std::ifstream in(file);
  if (!in) return 0;
  const int code = rl_fcf_list_code(file);
  if (code == 0) {
    message = "A CIF format is required for the FCF file:%nlUse SHELXL instruction LIST 3, 4 (or 6 with SHELXL97)";
    return 0;
  }
  static const fortio::Format list3("(3I4,4F12.0)");
  for (std::string raw; static_cast<int>(d.h.size()) < rl_max_reflections && std::getline(in, raw);) {
    const std::string line = without_cr(raw);
    if (xtalmath::is_blank(line)) continue;
    int h = 0, k = 0, l = 0;
    double fo2 = 0, sigma = 0, fc2 = 0;
    if (code == 4) {
      List4Record r;
      if (!read_list4(line, r)) continue;
      h = r.h, k = r.k, l = r.l, fo2 = r.fo2, sigma = r.sigma, fc2 = r.fc2;
    } else if (code == 3) {
      double fo = 0, sfo = 0, a = 0, b = 0;
      try {
        // Header lines of the CIF do not fit the format and are passed over by way of the
        // exception.
        fortio::read(line, list3, h, k, l, fo, sfo, a, b);
      } catch (const fortio::Error&) {
        continue;
      }
      // LIST 3 holds amplitudes, brought here to squares: sigma(F^2) is 2 F sigma(F), and Fc^2 is
      // A^2 + B^2. Fo 10 with sigma 0.2 gives 100 and 4; A 6 and B 8 give 100.
      fo2 = fo * fo;
      sigma = std::abs(2 * fo * sfo);
      fc2 = a * a + b * b;
    } else {
      int fields = 0;
      FieldColumns start{}, width{};
      PARSE_(line, fields, start, width);
      // A LIST 6 line has exactly six fields, three indices and three reals; other counts are
      // header or text lines.
      if (fields != 6) continue;
      int ierr = 0, bad = 0;
      int* indices[3] = {&h, &k, &l};
      for (std::size_t i = 0; i < 3; ++i) {
        IFORMT_(line, start[i], width[i], *indices[i], ierr, 1);
        bad += ierr;
      }
      double fc = 0;
      double* reals[3] = {&fo2, &sigma, &fc};
      for (std::size_t i = 0; i < 3; ++i) {
        FFORMT_(line, start[i + 3], width[i + 3], *reals[i], ierr, 1);
        bad += ierr;
      }
      if (bad != 0) continue;
      // The sixth field is the amplitude Fc, not its square.
      fc2 = fc * fc;
    }
    if (h == 0 && k == 0 && l == 0) continue;
    const double s = std::abs(sigma_of(sigma));
    // The difference is taken in tenths of a sigma, because store rounds to whole numbers: 100
    // against 90 with sigma 4 is 2.5 sigma and is kept as 25.
    double q = data_type == 1 ? fo2 : data_type == 2 ? fc2 : 10 * std::abs(fo2 - fc2) / s;
    // Type 3 has been divided by sigma already and must not be divided again.
    if (display_mode == 1 && data_type != 3) q /= s;
    store(d, h, k, l, q);
  }
  return finish(d, data_type == 3 || display_mode == 1, display_mode == 1);
}

// Searches from the top, so the highest threshold reached decides. With thresholds 1, 2, 4, 8, 16,
// 31, 63, 125, 250, 500 a value of 300 is class 9, and 0 falls in class 0.
int rl_value_class(const RlPlotData& d, int value) {
  for (int i = 10; i >= 1; --i)
    if (d.threshold[static_cast<std::size_t>(i - 1)] <= value) return i;
  return 0;
}

// A strip of 55 is taken off the height and a margin of 10 off both sizes. At 649 by 544 with
// scale 1 both factors are 1, rpix is 190 and the centre is 345, 245.
RlGeometry rl_geometry(double w, double h, double scale) {
  RlGeometry g;
  g.width = nint(w) - 10;
  g.height = nint(h - 55) - 10;
  g.kx = g.width / 639.0;
  g.ky = g.height / 479.0;
  g.rpix = nint(scale * g.ky * 190);
  g.cx = nint(w / 2) + nint(20 * g.kx);
  g.cy = nint((h - 55) / 2);
  return g;
}

std::array<double, 4> rl_skew_matrix(double cosine) {
  // phi is how far the angle between the axes falls short of 90 degrees. Cosine 0.5 gives phi 30
  // and the matrix 1, -0.5, 0, 0.866.
  const double phi = std::numbers::pi / 2 - std::acos(std::clamp(cosine, -1.0, 1.0));
  return {1.0, -std::sin(phi), 0.0, std::cos(phi)};
}

void rl_skew(const std::array<double, 4>& m, int& x, int& y, int x0, int y0) {
  // Both results are formed before x and y are overwritten, since each needs the two old values.
  // With the matrix for cosine 0.5, the offset 0, 100 from the centre becomes -50, 87.
  const double u = m[0] * (x - x0) + m[1] * (y - y0), v = m[2] * (x - x0) + m[3] * (y - y0);
  x = nint(u) + x0;
  y = nint(v) + y0;
}

RlLayerFrame rl_layer_frame(const xtalmath::UnitCell& cell, const RlGeometry& g, int axis, int layer,
                            const std::array<double, 3>& limits) {
  RlLayerFrame f;
  const auto& rlen = cell.reciprocal_lengths();
  const auto& rcos = cell.reciprocal_cosines();
  const std::string number = std::to_string(layer);
  std::size_t hor = 2, ver = 1;  // reciprocal axes of the horizontal and vertical index
  double length = cell.a();
  if (axis == 1) {
    f.title = "Layer  " + number + "kl, + k down, + l to right";
    hor = 2, ver = 1, length = cell.a();
    f.cosine = rcos[0];
  } else if (axis == 2) {
    f.title = "Layer  h" + number + "l, + l down, + h to right";
    hor = 0, ver = 2, length = cell.b();
    f.cosine = rcos[1];
  } else {
    f.title = "Layer  hk" + number + ", + h down, + k to right";
    hor = 1, ver = 0, length = cell.c();
    f.cosine = rcos[2];
  }
  // A step is at least one pixel, so that neighbouring points do not all fall together on a small
  // scale.
  f.horizontal_step = std::max(nint(g.rpix * rlen[hor]), 1);
  f.vertical_step = std::max(nint(g.rpix * rlen[ver]), 1);
  f.tolerance = std::max(nint(std::min(f.horizontal_step, f.vertical_step) / 2.0), 1);
  f.skew = rl_skew_matrix(f.cosine);
  f.skewed = f.cosine > 1.0e-6;
  // The layer lies at layer / length from the origin, with the direct axis and not the reciprocal
  // one, which holds for oblique cells too.
  const double t = layer / length;
  for (std::size_t i = 0; i < 3; ++i) {
    const double inv = 1.0 / limits[i];
    // The radius of the circle in which the sphere 1/limit cuts the layer, 0 when the layer lies
    // outside it. Limit 0.8 and t 0.75 leave the root of 1.5625 - 0.5625, so the radius is rpix.
    // The limits must not be zero.
    f.circle_radius[i] = nint(g.rpix * std::sqrt(std::max(0.0, inv * inv - t * t)));
  }
  return f;
}

std::vector<RlPoint> rl_layer_points(const RlPlotData& d, const RlLayerFrame& f, const RlGeometry& g, int axis,
                                     int layer, bool friedel) {
  std::vector<RlPoint> out;
  // Without the opposites only the first n entries are looked at, those read from the file.
  const int count = friedel ? d.nf : d.n;
  for (int i = 0; i < count && static_cast<int>(out.size()) < rl_max_plotted; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const int h = d.h[u], k = d.k[u], l = d.l[u];
    const int fixed = axis == 1 ? h : axis == 2 ? k : l;
    if (fixed != layer) continue;
    const int across = axis == 1 ? l : axis == 2 ? h : k;
    const int down = axis == 1 ? k : axis == 2 ? l : h;
    int x = across * f.horizontal_step + g.cx, y = down * f.vertical_step + g.cy;
    if (f.skewed) rl_skew(f.skew, x, y, g.cx, g.cy);
    out.push_back({h, k, l, d.value[u], x, y});
  }
  return out;
}

}  // namespace orvex
