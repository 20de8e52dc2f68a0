#include "frameview/denzo.hpp"

#include "frameview/geometry.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "text.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace frameview {

using detail::pad;

namespace {

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

template <class... Ts>
bool read_fixed(std::string_view record, const fortio::Format& f, Ts&... targets) {
  try {
    fortio::read(record, f, targets...);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool has(std::string_view line, std::size_t first, std::size_t last, char c) {
  if (first > line.size()) return false;
  return line.substr(first - 1, last - first + 1).find(c) != std::string_view::npos;
}

// Non-blank lines of the file, each cut to 255 characters.
class Lines {
 public:
  explicit Lines(std::ifstream& in) : in_(in) {}
  bool next(std::string& line) {
    while (std::getline(in_, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 255) line.resize(255);
      if (line.find_first_not_of(' ') != std::string::npos) return true;
    }
    return false;
  }
  bool failed() const { return in_.bad(); }

 private:
  std::ifstream& in_;
};

const fortio::Format& reflection_format() {
  static const fortio::Format f("(3I4,I2,F8.1,F8.1,F7.2,F6.1,F6.3,F7.1,F7.1,F6.3,F8.1)");
  return f;
}

// The header lines of the window, filled from line 1 on as the file is read.
class HeaderLines {
 public:
  explicit HeaderLines(Viewer& v) : v_(v) {}
  void keep(std::string_view text) {
    // Line 80 stays free for the count of reflections.
    if (n <= kHeaderLines - 1) v_.header[static_cast<std::size_t>(n)] = pad(text, 80);
    ++n;
  }
  int n = 1;  // the next line

 private:
  Viewer& v_;
};

// The box of the 999 line: its size, and the mask of the rows that follow it. False when a row is
// missing or holds anything but digits and blanks.
bool read_box_mask(Lines& lines, const DenzoReflection& r, Viewer& v) {
  v.denzo.box_width = r.k;
  v.denzo.box_height = r.l;
  v.tool.boxsize_3d = r.k;
  char b[48];
  std::snprintf(b, sizeof b, "integration box %4d%4d", r.k, r.l);
  v.header[53] = pad(b, 80);
  v.denzo.mask = {};
  std::string line;
  for (int row = 0; row < r.k; ++row) {
    if (!lines.next(line)) return false;
    for (int c = 0; c < r.l; ++c) {
      const std::size_t at = static_cast<std::size_t>(c) + 1;
      const char d = at < line.size() ? line[at] : ' ';
      if (d != ' ' && (d < '0' || d > '9')) return false;
      // The mask has room for boxes up to 50 x 50; a larger box keeps its top left part.
      if (row < 50 && c < 50)
        v.denzo.mask[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] =
            static_cast<std::int16_t>(d == ' ' ? 0 : d - '0');
    }
  }
  return true;
}

// One line of the trailer: the cell and the beam geometry read from it, the rest kept (some split)
// as header lines.
void read_trailer_line(const std::string& line, BeamGeometry& b, HeaderLines& header) {
  static const fortio::Format cell_format("(9X,6F9.3)");
  const auto keep = [&header](std::string_view text) { header.keep(text); };
  if (contains(line, "unit cell")) {
    std::array<float, 6> cell = single_precision(b.cell);
    if (read_fixed(line, cell_format, cell[0], cell[1], cell[2], cell[3], cell[4], cell[5])) {
      // Numbers that make no cell (an edge that is no number, angles that close nothing) are not taken: the
      // cell read before stays, and the header says why.
      const xtalmath::UnitCell read(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
      if (const char* fault = read.fault()) {
        keep(std::string("unit cell not taken: ") + fault);
        return;
      }
      b.cell = read;
      b.reciprocal = reciprocal_cell(b.cell);
    }
    return;
  }
  // A number of 8 columns with 5 implied decimals standing right after the keyword.
  auto number_at = [&](int column, float& into) {
    const fortio::Format f("(" + std::to_string(column - 1) + "X,F8.5)");
    float x = into;
    if (read_fixed(line, f, x)) into = x;
  };
  if (contains(line, "wavelength")) {
    number_at(11, b.wavelength);
    keep(line);
  } else if (contains(line, "spot radius")) {
    number_at(12, b.spot_radius);
    keep(line);
  } else if (contains(line, "background radius")) {
    number_at(18, b.background_radius);
    keep(line);
  } else if (contains(line, "distance")) {
    number_at(9, b.distance);
    keep(line);
  } else if (contains(line, "goniostat") || contains(line, "oscillation") || contains(line, "sector") ||
             contains(line, "overlap spot") || contains(line, "raw data file") || contains(line, "film rotation")) {
    return;
  } else if (contains(line, "error density")) {
    const auto p = line.find("positional");
    if (p == std::string::npos)
      keep(line);
    else {
      keep(line.substr(0, p));
      keep("error " + line.substr(p));
    }
  } else if (contains(line, "spindle axis")) {
    const auto p = line.find("vertical");
    if (p == std::string::npos)
      keep(line);
    else {
      keep(line.substr(0, p));
      keep(line.substr(p));
    }
  } else if (contains(line, "crystal")) {
    const auto p = line.find("roty"), q = line.find("rotz");
    if (p == std::string::npos || q == std::string::npos || q < p)
      keep(line);
    else {
      keep(line.substr(0, p));
      keep("crystal " + line.substr(p, q - p));
      keep("crystal " + line.substr(q));
    }
  } else if (contains(line, "cassette")) {
    keep(line.substr(0, std::min<std::size_t>(9, line.size())) + ":");
    if (const auto p = line.find("rotx"); p != std::string::npos) keep(line.substr(p, 39));
  } else if (const auto p = line.find("motor axis"); p != std::string::npos) {
    float m[3] = {0, 0, 0};
    try {
      if (fortio::read_list(detail::columns_from(line, p + 11), m[0], m[1], m[2]) < 3) return;
    } catch (const std::exception&) {
      return;
    }
    char t[64];
    std::snprintf(t, sizeof t, "motor axis %6.3f%6.3f%6.3f", m[0], m[1], m[2]);
    keep(t);
  } else {
    keep(line);
  }
}

}  // namespace

DenzoRead read_denzo_file(Viewer& v) {
  v.denzo.list.clear();
  const auto file = v.paths.denzo.empty() ? std::nullopt : syskit::resolve_case(v.paths.denzo);
  if (!file) return DenzoRead::Missing;
  std::ifstream in(*file);
  if (!in) return DenzoRead::Missing;
  static const fortio::Format beam_format("(6X,F9.3,7X,F9.3)");
  static const fortio::Format orientation_format("(3F15.0,3F10.0)");
  static const fortio::Format spindle_format("(F12.0)");
  Lines lines(in);
  std::string line;
  HeaderLines header(v);
  int& n = header.n;
  bool in_list = true;
  while (lines.next(line)) {
    if (contains(line, "x beam")) {
      float by = v.beam.beam_y_mm, bx = v.beam.beam_x_mm;
      if (read_fixed(line, beam_format, by, bx)) {
        v.beam.beam_y_mm = by;
        v.beam.beam_x_mm = bx;
      }
    }
    if (n == 1) {
      ++n;
      continue;
    }
    if (n <= 4) {
      double a[6];
      if (!read_fixed(line, orientation_format, a[0], a[1], a[2], a[3], a[4], a[5])) return DenzoRead::Unreadable;
      ++n;
      continue;
    }
    if (n == 5) {
      double s = 0;
      if (!read_fixed(line, spindle_format, s)) return DenzoRead::Unreadable;
      ++n;
      continue;
    }
    if (!in_list) {
      read_trailer_line(line, v.beam, header);
      continue;
    }
    if (static_cast<int>(v.denzo.list.size()) >= kMaxReflections) continue;
    DenzoReflection r;
    auto& x = r.values;
    if (!read_fixed(line, reflection_format(), r.h, r.k, r.l, r.flag, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7],
                    x[8]))
      return DenzoRead::Unreadable;
    if (!has(line, 15, 22, '.') && !has(line, 23, 30, '.') && !has(line, 38, 43, '.') && !has(line, 38, 43, '-'))
      r.flag = 2;
    if (r.h != 999) {
      v.denzo.list.push_back(r);
      ++n;
      continue;
    }
    if (!read_box_mask(lines, r, v)) return DenzoRead::Unreadable;
    in_list = false;
    n = 54;
  }
  if (lines.failed()) return DenzoRead::Unreadable;
  char t[48];
  std::snprintf(t, sizeof t, "reflections integrated %6d", static_cast<int>(v.denzo.list.size()));
  v.header[static_cast<std::size_t>(std::min(n, kHeaderLines))] = pad(t, 80);
  return DenzoRead::Read;
}

HklSearch find_reflection(const std::filesystem::path& folder, const HklTarget& target,
                          const std::function<void(double)>& progress) {
  namespace fs = std::filesystem;
  HklSearch s;
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".x" && it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  if (files.size() > 10000) files.resize(10000);
  s.files = static_cast<int>(files.size());
  static const fortio::Format f("(3I4,2X,2F8.0,F7.0,2F6.0,F7.0)");
  const int step = std::max(1, detail::nint(static_cast<double>(files.size()) / 100));
  struct Kept {
    int file;
    std::string name, columns;
  };
  std::vector<Kept> kept;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (progress && files.size() > 50 && i % static_cast<std::size_t>(step) == 0)
      progress(static_cast<double>(i) / static_cast<double>(files.size()));
    std::ifstream in(files[i]);
    if (!in) {
      s.unreadable = files[i];
      return s;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 80) line.resize(80);
      if (line.find_first_not_of(' ') == std::string::npos) continue;
      int h = 0, k = 0, l = 0;
      double x[6];
      if (!read_fixed(line, f, h, k, l, x[0], x[1], x[2], x[3], x[4], x[5])) continue;
      if (h != target.h || k != target.k || l != target.l) continue;
      if (s.hits == 0) {
        std::string p = files[i].string();
        const auto dot = p.rfind(".x");
        s.first_frame = p.substr(0, dot) + ".kcd";
      }
      ++s.hits;
      if (s.hits <= 20)
        kept.push_back({static_cast<int>(i + 1), files[i].filename().string(),
                        detail::trim_right(detail::columns_from(line, 15))});
    }
  }
  if (progress && files.size() > 50) progress(1.0);
  // The whole reflection line is kept, up to its last column: cut at 80 characters, as many lines were,
  // the name and its number pushed the last column off. Names are padded to the longest so that the
  // columns stand under each other and under the heading.
  for (const Kept& k : kept) s.name_width = std::max(s.name_width, k.name.size());
  for (const Kept& k : kept) {
    char b[16];
    std::snprintf(b, sizeof b, "%4d ", k.file);
    s.lines.push_back(detail::trim_right(std::string(b) + pad(k.name, s.name_width) + "   " + k.columns));
  }
  return s;
}

std::string found_heading(const HklSearch& s) {
  // Over the number, the name and the reflection columns 15-22, 23-30, 31-37, 38-43, 44-49, 50-56 and 57-63;
  // the two last columns of the line have no name in Denzo's layout and stay without heading.
  char b[96];
  std::snprintf(b, sizeof b, "%8s%8s%7s%6s%6s%7s%7s", "I", "I 2nd", "chi^2", "sigma", "cos", "det x", "det y");
  return detail::trim_right("   # " + pad("file", s.name_width) + "   " + b);
}

}  // namespace frameview
