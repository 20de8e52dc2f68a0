/*
 * Builds each output file as one string in memory and writes it in a single step. Every file
 * derives from the same FrameLayout: the frame is a padded text header followed by one computed
 * exposure appended twice, the dark frame has the same shape with constant counts, and the
 * integration text prints the spots' places and totals straight from the layout, without reading
 * the pixels. The predictions agree with the image only because both sides read a spot the same
 * way, so its position or total must keep one meaning in both.
 */
#include "kcd_frames.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kcd_frames {

namespace {

constexpr std::size_t kHeaderBytes = 4100;

std::string fmt(const char* f, double a) {
  char b[64];
  std::snprintf(b, sizeof b, f, a);
  return b;
}

void put_exposure(std::string& out, const std::vector<std::uint16_t>& px) {
  for (std::uint16_t v : px) {
    // Low byte first, whatever the byte order of the host: 300 (0x012C) is written as 0x2C, 0x01.
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  }
}

std::string header_block(const std::vector<std::string>& lines) {
  std::string h;
  for (const auto& l : lines) h += l + "\r\n";
  // Checked before the resize, which would otherwise cut a long header without notice and lose its
  // last lines. Exactly 4100 bytes still fits.
  if (h.size() > kHeaderBytes) throw std::runtime_error("frame header longer than 4100 bytes");
  h.resize(kHeaderBytes, '\0');
  return h;
}

void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  // A failed open leaves the stream in its failed state, so this one test after the insertion
  // reports that too.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

std::vector<std::uint16_t> exposure(const FrameLayout& layout) {
  const double pi = 3.14159265358979323846;
  std::vector<std::uint16_t> px(static_cast<std::size_t>(layout.width) * layout.height);
  for (int j = 1; j <= layout.height; ++j)
    for (int i = 1; i <= layout.width; ++i) {
      double v = layout.background;
      for (const Spot& s : layout.spots) {
        const double dx = i - (s.column + 1), dy = j - (s.row + 1);
        const double r2 = dx * dx + dy * dy;
        // Beyond ten widths the Gaussian factor is below exp(-50), far too small to change a
        // rounded count, so the pixel skips the exponential.
        if (r2 > 100 * s.width * s.width) continue;
        // Dividing by 2 pi width^2 makes the pixel sum come to about s.total. The first sample
        // spot (5000 counts, width 1.5) adds 353.7 at its centre, which on a background of 100 is
        // stored as 454.
        v += s.total / (2 * pi * s.width * s.width) * std::exp(-r2 / (2 * s.width * s.width));
      }
      // Rounds to the nearest count and caps at 65535, since a larger value would not fit the
      // 16-bit pixel. The loops count from 1 but storage from 0, so a spot at column 100 peaks at
      // index 100 of its row.
      px[static_cast<std::size_t>(j - 1) * layout.width + (i - 1)] =
          static_cast<std::uint16_t>(std::min(65535.0, std::floor(v + 0.5)));
    }
  return px;
}

std::vector<std::string> standard_header(const FrameLayout& layout) {
  return {"KappaCCD frame made up for tests",
          "Slot number = 1",
          "X dimension = " + std::to_string(layout.width),
          "Y dimension = " + std::to_string(layout.height),
          "Exposure time = 20.0",
          "Theta start =" + fmt("%9.3f", layout.theta),
          "Omega start =" + fmt("%9.3f", layout.omega),
          "Phi start =" + fmt("%9.3f", layout.phi),
          "Kappa start =" + fmt("%9.3f", layout.kappa),
          "Dx start =" + fmt("%9.3f", layout.dx)};
}

std::string kcd_bytes(const FrameLayout& layout, const std::vector<std::string>& header_lines) {
  // An empty list means the standard header, so a caller cannot ask for a blank one this way.
  std::string out = header_block(header_lines.empty() ? standard_header(layout) : header_lines);
  const auto px = exposure(layout);
  put_exposure(out, px);
  put_exposure(out, px);
  return out;
}

std::string dark_bytes(const FrameLayout& layout) {
  std::string out = header_block(standard_header(layout));
  const std::vector<std::uint16_t> px(static_cast<std::size_t>(layout.width) * layout.height,
                                      static_cast<std::uint16_t>(layout.background));
  put_exposure(out, px);
  put_exposure(out, px);
  return out;
}

std::string denzo_text(const FrameLayout& layout) {
  std::string t = "frame made up for tests\n";
  char b[200];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(b, sizeof b, "%15.8f%15.8f%15.8f%10.6f%10.6f%10.6f\n", i == 0 ? 0.1 : 0.0, i == 1 ? 0.1 : 0.0,
                  i == 2 ? 0.1 : 0.0, i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0);
    t += b;
  }
  std::snprintf(b, sizeof b, "%12.3f%12.3f%12.3f%12.5f\n", layout.phi, layout.phi + 1.0, 0.0, layout.wavelength);
  t += b;
  for (const Spot& s : layout.spots) {
    // The integer form keeps the field widths of the decimal form, so the columns stay aligned:
    // 40000 fills eight characters as "   40000" instead of " 40000.0". The flag affects this text
    // alone; exposure() ignores it.
    if (s.overloaded)
      std::snprintf(b, sizeof b, "%4d%4d%4d%2d%8d%8d%7.2f%6d%6.3f%7.1f%7.1f%6.3f%8.1f\n", s.h, s.k, s.l, s.flag,
                    static_cast<int>(s.total), static_cast<int>(s.total), 1.0, static_cast<int>(s.sigma), 0.98, s.row,
                    s.column, 0.5, 0.0);
    else
      std::snprintf(b, sizeof b, "%4d%4d%4d%2d%8.1f%8.1f%7.2f%6.1f%6.3f%7.1f%7.1f%6.3f%8.1f\n", s.h, s.k, s.l, s.flag,
                    s.total, s.total, 1.0, s.sigma, 0.98, s.row, s.column, 0.5, 0.0);
    t += b;
  }
  std::snprintf(b, sizeof b, "%4d%4d%4d\n", 999, layout.box_width, layout.box_height);
  t += b;
  for (int r = 0; r < layout.box_width; ++r) {
    t += ' ';
    for (int c = 0; c < layout.box_height; ++c) {
      // A border two cells wide is 0 and the inside is 1, so the default 24 by 24 box holds 20 by
      // 20 ones.
      const bool edge = r < 2 || c < 2 || r >= layout.box_width - 2 || c >= layout.box_height - 2;
      t += edge ? '0' : '1';
    }
    t += '\n';
  }
  std::snprintf(b, sizeof b, "unit cell%9.3f%9.3f%9.3f%9.3f%9.3f%9.3f\n", layout.cell.a(), layout.cell.b(),
                layout.cell.c(), layout.cell.alpha(), layout.cell.beta(), layout.cell.gamma());
  t += b;
  std::snprintf(b, sizeof b, "wavelength%8.5f\n", layout.wavelength);
  t += b;
  std::snprintf(b, sizeof b, "spot radius%8.5f\n", layout.spot_radius);
  t += b;
  std::snprintf(b, sizeof b, "background radius%8.5f\n", layout.background_radius);
  t += b;
  std::snprintf(b, sizeof b, "distance%8.3f\n", layout.distance);
  t += b;
  // The text's x runs along the rows, so "x beam" takes beam_y_mm, matching the spot lines above,
  // which print row before column.
  std::snprintf(b, sizeof b, "x beam%9.3f y beam%9.3f\n", layout.beam_y_mm, layout.beam_x_mm);
  t += b;
  t += "oscillation range   1.000\n";
  t += "goniostat omega   10.000 kappa  -30.000 phi   20.000\n";
  t += "crystal rotx   1.000 roty   2.000 rotz   3.000\n";
  t += "mosaicity  0.400\n";
  return t;
}

void write_frame_set(const std::filesystem::path& folder, const std::string& name, const FrameLayout& layout) {
  write_bytes(folder / (name + ".kcd"), kcd_bytes(layout));
  // Everything up to the first 'f' names the scan: "s01f0001" gives "s01f" and so "s01fdrk.kcd".
  // Frames of one scan therefore share a dark file, rewritten on each call. Without an 'f', npos +
  // 1 wraps to 0 and the name is just "drk.kcd".
  const auto f = name.find('f');
  write_bytes(folder / (name.substr(0, f + 1) + "drk.kcd"), dark_bytes(layout));
  write_bytes(folder / (name + ".x"), denzo_text(layout));
}

FrameLayout sample_layout() {
  FrameLayout s;
  // Values follow the member order of Spot: h, k, l, flag, column, row, total, width, sigma,
  // overloaded. The spots lie over 150 pixels apart and further than ten widths from the borders,
  // so no spot adds counts to another or loses any at an edge; keep that when moving one.
  s.spots = {
      {1, 0, 0, 0, 100.0, 80.0, 5000.0, 1.5, 70.0, false},     {0, 2, 1, 0, 250.0, 120.0, 12000.0, 1.8, 110.0, false},
      {2, -1, 3, 1, 400.0, 100.0, 3000.0, 1.5, 55.0, false},   {-3, 1, 2, 0, 520.0, 200.0, 8000.0, 2.0, 90.0, false},
      {1, 1, -4, 0, 150.0, 300.0, 20000.0, 2.0, 140.0, false}, {3, 3, 0, 0, 300.0, 420.0, 6000.0, 1.6, -1.0, false},
      {0, 0, 5, 1, 460.0, 380.0, 9000.0, 1.7, 95.0, false},    {4, 2, 1, 0, 580.0, 520.0, 40000.0, 1.5, 0.0, true},
  };
  return s;
}

}  // namespace kcd_frames
