/*
 * Finds a frame's integration log from its path, reads the log whole into memory, hands out the
 * averaged spot profiles and works out where and how each is drawn. The constructor settles the
 * box sizes and leaves at_ just after the frame's line; next_block moves at_ on from there, so a
 * second call of blocks() continues where the first stopped. A problem set by the constructor
 * makes blocks() return nothing. The functions after the class share no state.
 */
#include "profview/profiles.hpp"

#include "fortio/list_read.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace profview {

namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string_view::npos ? std::string{} : std::string(s.substr(b, e - b + 1));
}

std::string_view from_column(std::string_view s, std::size_t column) {
  return column - 1 < s.size() ? s.substr(column - 1) : std::string_view{};
}

bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

// True only when read_list fills all the variables; too few numbers and text it throws on both
// count as unreadable.
template <class... T>
bool read_numbers(std::string_view text, T&... v) {
  try {
    return fortio::read_list(text, v...) == sizeof...(T);
  } catch (const std::exception&) {
    return false;
  }
}

// A size no int holds (or none at all) is 0, which no box is.
int nint(double x) { return std::abs(x) < 1e9 ? static_cast<int>(x < 0 ? x - 0.5 : x + 0.5) : 0; }

}  // namespace

std::optional<FramePaths> frame_paths(std::string_view argument) {
  const std::string path = trim(argument.substr(0, std::min<std::size_t>(255, argument.size())));
  if (path.empty()) return std::nullopt;
  FramePaths p;
  // The folder keeps its letters as given (the file system tells cases apart); the file name is matched
  // against the log in lower case, as Denzo writes it.
  p.frame = path;
  // The lowered copy has the same length, so this position also cuts the original path for the .ps
  // name.
  const auto dot = lower(path).find(".kcd");
  if (dot == std::string::npos) return std::nullopt;
  const auto sep = path.find_last_of("\\/");
  const std::string folder = sep == std::string::npos ? std::string{} : path.substr(0, sep + 1);
  p.file_name = lower(path.substr(folder.size()));
  const auto f = p.file_name.find('f');
  if (f == std::string::npos) return std::nullopt;
  p.prefix = p.file_name.substr(0, f + 1);
  p.log = folder + "denzo" + p.prefix + ".log";
  p.postscript = path.substr(0, dot) + ".ps";
  return p;
}

ProfileLog::ProfileLog(const FramePaths& paths) : paths_(paths) {
  const auto file = syskit::resolve_case(paths.log);
  std::ifstream in;
  if (file) in.open(*file);
  if (!in.is_open()) {
    problem_ = LogProblem::CannotOpen;
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 255) line.resize(255);
    lines_.push_back(line);
  }
  // Box sizes, in tenths of a millimetre a pixel.
  for (const std::string& l : lines_) {
    if (hbox_ != 0 && vbox_ != 0) break;
    double size = 0;
    if (contains(l, "Horizontal box size")) {
      // With the phrase at the start of the line its 19 characters and a blank put the number in
      // column 21; 2.4 there becomes 24 pixels.
      if (!read_numbers(from_column(l, 21), size)) break;
      hbox_ = nint(size / 0.1);
    } else if (contains(l, "Vertical box size")) {
      if (!read_numbers(from_column(l, 19), size)) break;
      vbox_ = nint(size / 0.1);
    }
  }
  // The vertical size is held to the same bound: a damaged one once asked for gigabytes of profile.
  if (hbox_ < 18 || hbox_ > 47 || vbox_ < 0 || vbox_ > 47) {
    problem_ = LogProblem::BoxSize;
    return;
  }
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (contains(lines_[i], "Raw data file")) {
      for (std::size_t j = i + 1; j < lines_.size() && contains(lines_[j], "Raw data file"); ++j) ++together_;
      break;
    }
  // The count starts at 1 and grows with each "pixels needed" line up to the frame's own line, so
  // two such lines give batch 3.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (contains(lines_[i], "pixels needed")) ++batch_;
    if (contains(lines_[i], paths.file_name)) {
      at_ = i + 1;
      return;
    }
  }
  problem_ = LogProblem::FrameMissing;
}

std::string ProfileLog::title() const {
  char b[200];
  std::snprintf(b, sizeof b, "Spot profiles for scan %s  : integration batch #%4d   processed together %3d",
                paths_.prefix.c_str(), batch_, together_);
  return b;
}

// Returns the next block whose row, column and contributor count are all non-zero. Others are read
// through to their last line, which keeps at_ in step. The end of the log or an unreadable header
// gives nothing, and a block cut short is not returned.
std::optional<Block> ProfileLog::next_block() {
  // Boxes up to 26 wide have three columns a value, 26 x 3 = 78; wider ones have two, 47 x 2 = 94.
  const std::size_t width = hbox_ <= 26 ? 3 : 2;
  for (;;) {
    while (at_ < lines_.size() && !contains(lines_[at_], "Averaged spot profile in sector")) ++at_;
    if (at_ >= lines_.size()) return std::nullopt;
    Block b;
    b.hbox = hbox_;
    b.vbox = vbox_;
    const std::string& header = lines_[at_++];
    if (!read_numbers(from_column(header, 33), b.row, b.column) ||
        !read_numbers(from_column(header, 55), b.contributors))
      return std::nullopt;
    if (at_ >= lines_.size()) return std::nullopt;
    double s1 = 0, s2 = 0;
    if (!read_numbers(from_column(lines_[at_++], 32), s1, s2)) return std::nullopt;
    b.values.assign(static_cast<std::size_t>(hbox_ * vbox_), 0);
    b.mask.assign(static_cast<std::size_t>(hbox_ * vbox_), 0);
    for (int j = 1; j <= vbox_; ++j) {
      if (at_ + 1 >= lines_.size()) return std::nullopt;
      const std::string& values = lines_[at_++];
      for (int i = 1; i <= hbox_; ++i) {
        // With width 3, field 4 covers columns 11 to 13. Fields past the end of a short line come
        // out empty and count as 0.
        const std::string field = trim(
            from_column(values, 2 + (static_cast<std::size_t>(i) - 1) * width)
                .substr(0, std::min(width, from_column(values, 2 + (static_cast<std::size_t>(i) - 1) * width).size())));
        int v = 0;
        // A field that is not a whole number counts as 0, as a blank one does.
        if (!field.empty() && !read_numbers(field, v)) v = 0;
        b.values[static_cast<std::size_t>((i - 1) + hbox_ * (j - 1))] = v;
      }
      const std::string& mask = lines_[at_++];
      const auto start = mask.find_first_not_of(' ');
      if (start == std::string::npos) {
        // The problem stays set, so later calls of blocks() return nothing; blocks already read in
        // the current call are still handed out.
        problem_ = LogProblem::BadMask;
        return std::nullopt;
      }
      const std::string item = mask.substr(start, mask.find_first_of(" ,", start) - start);
      for (int i = 1; i <= hbox_ && static_cast<std::size_t>(i) <= item.size(); ++i)
        b.mask[static_cast<std::size_t>((i - 1) + hbox_ * (j - 1))] = item[static_cast<std::size_t>(i - 1)] == '-';
    }
    if (b.row != 0 && b.column != 0 && b.contributors != 0) return b;
  }
}

std::vector<Block> ProfileLog::blocks(int most) {
  std::vector<Block> out;
  if (problem_ != LogProblem::None) return out;
  while (static_cast<int>(out.size()) < most) {
    auto b = next_block();
    if (!b) break;
    out.push_back(std::move(*b));
  }
  return out;
}

// Row 1 is at the top, and y points up, so it has the largest y1. The columns span 0.01 to 0.32,
// 0.33 to 0.64 and 0.65 to 0.96.
Viewport screen_viewport(int row, int column) {
  const double x1 = column == 3 ? 0.65 : column == 2 ? 0.33 : 0.01;
  const double y1 = row == 1 ? 0.65 : row == 2 ? 0.33 : 0.01;
  return {x1, x1 + 0.31, y1, y1 + 0.31};
}

Viewport postscript_viewport(int row, int column) {
  const double x1 = column == 3 ? 0.51 : column == 2 ? 0.26 : 0.01;
  const double y1 = row == 1 ? 0.65 : row == 2 ? 0.33 : 0.01;
  return {x1, x1 + 0.24, y1, y1 + 0.31};
}

std::vector<float> contour_array(const Block& b, bool keep_negative) {
  // Value line p goes to x = p: the picture is consistent for square boxes, and a non-square box is
  // read within its own bounds.
  std::vector<float> d(static_cast<std::size_t>(b.hbox * b.vbox), 0.0f);
  for (int p = 1; p <= b.hbox; ++p)
    for (int q = 1; q <= b.vbox; ++q) {
      // In a box 24 wide and 20 high, p = 21 to 24 would ask for value lines that do not exist, so
      // those points are 0.
      const int v = (q <= b.hbox && p <= b.vbox) ? b.a(q, p) : 0;
      d[static_cast<std::size_t>((p - 1) + b.hbox * (q - 1))] =
          keep_negative ? static_cast<float>(v) : static_cast<float>(std::max(0, v));
    }
  return d;
}

std::array<float, 10> contour_levels(const std::vector<float>& d) {
  std::array<float, 10> l{};
  if (d.empty()) return l;  // a box of no points has nothing to contour
  const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
  // Nine equal steps make the tenth level the maximum: -2 to 4 gives steps of 2/3. Equal elements
  // give ten equal levels.
  for (int k = 1; k <= 10; ++k)
    l[static_cast<std::size_t>(k - 1)] = *lo + static_cast<float>(k - 1) * (*hi - *lo) / 9.0f;
  return l;
}

// Takes the first marked point from the left in the middle row: in a box 24 wide, a mark at 7
// gives |7 - 12 - 1| = 6. Without a mark i0 stays 25 and the result is 12. A box under two lines
// high is not scanned, because row 0 would index before the mask.
int spot_radius(const Block& b) {
  const int c = b.vbox / 2, m = b.hbox / 2;
  int i0 = b.hbox + 1;
  if (c >= 1)
    for (int i = 1; i <= b.hbox; ++i)
      if (b.b(i, c)) {
        i0 = i;
        break;
      }
  return std::abs(i0 - m - 1);
}

// Here y grows downward, unlike in the viewports, so small y is row 1. The bands meet without a
// gap: x = 200 is column 1, 201 is column 2.
std::optional<std::pair<int, int>> sector_at(int x, int y) {
  const int row = (y >= 28 && y <= 217) ? 1 : (y >= 218 && y <= 412) ? 2 : (y >= 413 && y <= 600) ? 3 : 0;
  const int column = (x >= 7 && x <= 200) ? 1 : (x >= 201 && x <= 395) ? 2 : (x >= 396 && x <= 580) ? 3 : 0;
  if (row == 0 || column == 0) return std::nullopt;
  return std::make_pair(row, column);
}

std::string relief_argument(const FramePaths& paths, int row, int column) {
  return paths.frame + "  " + std::to_string(row) + std::to_string(column);
}

}  // namespace profview
