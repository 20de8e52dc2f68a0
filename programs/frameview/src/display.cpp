/*
 * Turns a frame's counts into packed screen colours and works out the marks drawn over it. A count
 * becomes a level from 0 to 255, linearly or logarithmically, and level_colour gives the level its
 * colour; LevelTable does both once for the counts that matter, so map_frame needs one lookup a
 * pixel. The counts in v.image have had a dark level subtracted, and display_addend supplies the
 * amount that puts them back on the raw scale. Pixel coordinates into the image start at 1.
 */
#include "frameview/display.hpp"

#include "text.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace frameview {

using detail::nint;

namespace {

// Both ends are included. Anchors must ascend and stay within 0 to 255, because ramp indexes the
// table without a check.
struct Anchor {
  int from, to;
  Rgb colour;
};

// Entries between two anchors change steadily from the one colour to the next.
ColourTable ramp(std::initializer_list<Anchor> anchors) {
  ColourTable t{};
  const Anchor* prev = nullptr;
  for (const Anchor& a : anchors) {
    for (int i = a.from; i <= a.to; ++i) t[static_cast<std::size_t>(i)] = a.colour;
    if (prev) {
      // Both ends of the gap are already filled, so f lies strictly between 0 and 1. From black at
      // 0 to blue 254 at 50, entry 25 has f = 0.5 and blue 127.
      const int i0 = prev->to, i1 = a.from;
      for (int i = i0 + 1; i < i1; ++i) {
        const double f = static_cast<double>(i - i0) / (i1 - i0);
        auto mix = [&](int c0, int c1) { return nint(c0 + (c1 - c0) * f); };
        t[static_cast<std::size_t>(i)] = {mix(prev->colour.red, a.colour.red), mix(prev->colour.green, a.colour.green),
                                          mix(prev->colour.blue, a.colour.blue)};
      }
    }
    prev = &a;
  }
  return t;
}

}  // namespace

const std::array<ColourTable, 4>& colour_tables() {
  static const std::array<ColourTable, 4> tables{
      ramp({{0, 0, {0, 0, 0}},
            {50, 50, {0, 0, 254}},
            {88, 88, {0, 254, 251}},
            {125, 125, {0, 254, 0}},
            {163, 163, {254, 251, 0}},
            {200, 220, {254, 0, 0}},
            {255, 255, {254, 254, 254}}}),
      ramp({{0, 9, {0, 0, 0}},
            {59, 59, {254, 0, 254}},
            {104, 104, {254, 10, 0}},
            {191, 191, {254, 236, 0}},
            {193, 193, {254, 254, 9}},
            {221, 221, {254, 254, 128}},
            {225, 225, {254, 254, 111}},
            {242, 242, {254, 254, 182}},
            {249, 249, {220, 220, 212}},
            {251, 251, {220, 220, 220}},
            {255, 255, {254, 254, 254}}}),
      ramp({{0, 0, {0, 0, 0}},
            {1, 1, {4, 43, 232}},
            {8, 9, {0, 67, 255}},
            {49, 49, {0, 199, 150}},
            {51, 51, {0, 200, 148}},
            {91, 91, {0, 255, 0}},
            {132, 154, {255, 255, 0}},
            {236, 255, {255, 0, 0}}}),
      ramp({{0, 0, {0, 0, 0}},
            {1, 1, {0, 255, 255}},
            {50, 50, {255, 255, 0}},
            {100, 100, {255, 0, 255}},
            {200, 200, {255, 0, 0}},
            {220, 220, {0, 0, 255}},
            {242, 243, {0, 255, 255}},
            {250, 251, {255, 128, 0}},
            {255, 255, {255, 255, 255}}}),
  };
  return tables;
}

Rgb level_colour(int level, ColourMode mode, float intensity) {
  level = std::clamp(level, 0, 255);
  switch (mode) {
  case ColourMode::WhiteOnBlack: return {level, level, level};
  case ColourMode::BlackOnWhite: return {255 - level, 255 - level, 255 - level};
  default: break;
  }
  // The grey modes returned above, so the mode's value less 2 picks the table; a new coloured mode
  // needs its table at the matching place. Intensity scales these modes only.
  const Rgb c = colour_tables()[static_cast<std::size_t>(static_cast<int>(mode) - 2)][static_cast<std::size_t>(level)];
  auto scale = [&](int x) { return nint(static_cast<float>(x) * intensity); };
  return {scale(c.red), scale(c.green), scale(c.blue)};
}

int linear_level(float v, int scale_max) {
  return std::clamp(nint(v * static_cast<float>(scale_max) / 1000.0f), 0, 255);
}

int log_level(float v, int scale_max) {
  // The level is 0 until |v| + 1 passes scale_max and 255 from about e times scale_max: for 105,
  // from |v| = 104 to about 284. The absolute value makes counts below the offset as bright as
  // those above it.
  const float l = 255.0f * (std::log(std::fabs(v) + 1.0f) - std::log(static_cast<float>(scale_max)));
  return std::clamp(nint(l), 0, 255);
}

float display_addend(const Viewer& v) {
  // An average_dark of -1 marks that no dark image is in use; read_kcd then subtracted the rounded
  // reference level.
  return v.stats.average_dark == -1 ? v.stats.reference_dark : static_cast<float>(v.stats.average_dark);
}

LevelTable::LevelTable(const DisplayLevels& levels, ColourMode mode, float addend) {
  const int s = std::max(1, levels.scale_max);
  // Beyond these counts every level is 0 or 255, so the table ends there and the ends stand for the rest.
  const double centre = levels.offset - static_cast<double>(addend);
  // With v as count minus centre, linear levels are 0 up to v = 0 and 255 from v = 254.5 * 1000 /
  // s. Logarithmic ones depend on |v|, so the range stretches e times s to both sides and both
  // ends are 255. For s = 300 and centre 0 the linear table covers -2 to 851.
  double lo, hi;
  if (levels.logarithmic) {
    lo = centre - 2.72 * s - 2;
    hi = centre + 2.72 * s + 2;
  } else {
    lo = centre - 2;
    hi = centre + 254500.0 / s + 2;
  }
  low_ = static_cast<std::int64_t>(std::floor(lo));
  const auto n = static_cast<std::size_t>(std::ceil(hi) - std::floor(lo)) + 1;
  colours_.resize(n);
  std::array<std::uint32_t, 256> by_level;
  for (int l = 0; l < 256; ++l)
    by_level[static_cast<std::size_t>(l)] = pack(level_colour(l, mode, levels.colour_intensity));
  for (std::size_t i = 0; i < n; ++i) {
    const auto count = static_cast<std::int32_t>(low_ + static_cast<std::int64_t>(i));
    const float v = static_cast<float>(count) - static_cast<float>(levels.offset) + addend;
    const int level = levels.logarithmic ? log_level(v, s) : linear_level(v, s);
    colours_[i] = by_level[static_cast<std::size_t>(level)];
  }
}

void LevelTable::map(const std::int32_t* counts, int width, int height, int stride, std::uint32_t* out,
                     int out_stride) const {
  const std::int64_t last = static_cast<std::int64_t>(colours_.size()) - 1;
  const std::uint32_t* table = colours_.data();
  for (int j = 0; j < height; ++j) {
    const std::int32_t* in = counts + static_cast<std::ptrdiff_t>(j) * stride;
    std::uint32_t* o = out + static_cast<std::ptrdiff_t>(j) * out_stride;
    for (int i = 0; i < width; ++i) {
      // The difference is taken in 64 bits, as a count far from low_ could overflow 32.
      std::int64_t k = static_cast<std::int64_t>(in[i]) - low_;
      k = k < 0 ? 0 : (k > last ? last : k);
      o[i] = table[k];
    }
  }
}

void map_frame(const Viewer& v, std::uint32_t* out, int out_stride) {
  const LevelTable table(v.levels, v.flags.colour, display_addend(v));
  // Image rows lie kMaxColumns apart whatever the frame's width, so that is the input stride.
  table.map(v.image.v.data(), v.size.columns, v.size.rows, kMaxColumns, out, out_stride);
}

void map_colour_bar(const Viewer& v, std::uint32_t* out, int rows) {
  for (int j = 1; j <= rows; ++j) {
    const int level = std::clamp(nint(255.0 * (rows + 1 - j) / rows), 0, 255);
    const std::uint32_t c = pack(level_colour(level, v.flags.colour, v.levels.colour_intensity));
    std::fill_n(out + static_cast<std::ptrdiff_t>(j - 1) * 20, 20, c);
  }
}

void set_default_levels(Viewer& v) {
  if (!v.flags.auto_scaling) return;
  const bool grey = v.flags.colour == ColourMode::WhiteOnBlack || v.flags.colour == ColourMode::BlackOnWhite;
  if (grey)
    v.levels.scale_max = v.levels.logarithmic ? 80 : 800;
  else
    v.levels.scale_max = v.levels.logarithmic ? 105 : 300;
  if (v.paths.frame.find("sensical.kcd") != std::string::npos) v.levels.scale_max = 8000;
}

std::vector<Shape> overlay_shapes(Viewer& v) {
  std::vector<Shape> out;
  auto circle = [&](int x, int y, int r, Rgb c) { out.push_back({Shape::Kind::Circle, x, y, r, 0, c}); };
  const Rgb red{255, 0, 0}, yellow{255, 255, 0};
  const bool reflections = v.denzo_present && !v.denzo.list.empty();
  if (v.flags.find_hkl && reflections) {
    // This clears the flag in the viewer itself, so the integration marks stay off after the
    // search until something sets it again.
    v.flags.integration_boxes = false;
    for (const DenzoReflection& r : v.denzo.list)
      if (r.h == v.target.h && r.k == v.target.k && r.l == v.target.l) {
        circle(nint(r.column()), nint(r.row()), 9, red);
        circle(nint(r.column()), nint(r.row()), 10, red);
      }
  }
  if (v.flags.integration_boxes && reflections) {
    const bool bw = v.flags.colour == ColourMode::BlackOnWhite;
    const Rgb full = red, partial = bw ? Rgb{0, 0, 255} : Rgb{0, 255, 255}, rejected = bw ? Rgb{0, 240, 0} : yellow;
    const int r = nint(v.beam.spot_radius / 0.1f);
    const int hx = v.denzo.box_width / 2, hy = v.denzo.box_height / 2;
    for (const DenzoReflection& d : v.denzo.list) {
      const int x = nint(d.column()), y = nint(d.row());
      // Flag 2 gets a double ring in the rejected colour and no box. With spot_radius 0.5, r is 5
      // and the rings have radii 7 and 8.
      if (d.flag == 2) {
        if (v.flags.integration_ring) {
          circle(x, y, r + 2, rejected);
          circle(x, y, 2 * r - 2, rejected);
        }
        continue;
      }
      const Rgb c = d.sigma() < 0.0f ? rejected : (d.flag == 0 ? full : partial);
      if (v.flags.integration_ring) circle(x, y, r, c);
      if (v.flags.integration_box) out.push_back({Shape::Kind::Rectangle, x - hx, y - hy, x + hx, y + hy, c});
    }
  }
  if (v.flags.show_beam) {
    const int x = v.beam.direct_beam_column, y = v.beam.beam_row;
    out.push_back({Shape::Kind::Line, x - 6, y, x + 6, y, red});
    out.push_back({Shape::Kind::Line, x, y - 6, x, y + 6, red});
    circle(x, y, 6, red);
  }
  if (v.flags.show_bad_pixels)
    for (const BadPixel& b : v.bad_pixels) out.push_back({Shape::Kind::FilledCircle, b.column, b.row, 2, 0, yellow});
  if (v.flags.show_overflows && reflections) {
    // As r2 is r + 2, the second radius 2 * r2 - 6 equals 2 * r - 2, so these rings coincide with
    // those for flag 2 above.
    const int r2 = nint(v.beam.spot_radius / 0.1f) + 2;
    for (const DenzoReflection& d : v.denzo.list)
      if (d.flag == 2) {
        circle(nint(d.column()), nint(d.row()), r2, yellow);
        circle(nint(d.column()), nint(d.row()), 2 * r2 - 6, yellow);
      }
  }
  return out;
}

float grid_value(const Viewer& v, float x, float y) {
  const int w = v.size.columns, h = v.size.rows;
  // Bilinear interpolation with pixel centres on whole coordinates: x = 10.25 takes 0.75 of column
  // 10 and 0.25 of column 11. Past an edge both neighbours clamp to the same pixel, so the edge
  // value continues outwards.
  const int i0 = std::clamp(static_cast<int>(x), 1, w), i1 = std::clamp(static_cast<int>(x + 1), 1, w);
  const int j0 = std::clamp(static_cast<int>(y), 1, h), j1 = std::clamp(static_cast<int>(y + 1), 1, h);
  const float fx = std::fmod(x, 1.0f), fy = std::fmod(y, 1.0f);
  return (1 - fx) * (1 - fy) * static_cast<float>(v.image(i0, j0)) +
         fx * (1 - fy) * static_cast<float>(v.image(i1, j0)) + (1 - fx) * fy * static_cast<float>(v.image(i0, j1)) +
         fx * fy * static_cast<float>(v.image(i1, j1));
}

int max_pixel(const Viewer& v, int& x, int& y, int half) {
  // x and y come in as the window's centre and go out as the brightest pixel's position, so the
  // bounds are fixed before the loop overwrites them.
  int c0 = x - half, c1 = x + half, r0 = y - half, r1 = y + half;
  if (c0 < 2) c0 = 1;
  if (r0 < 2) r0 = 1;
  if (c1 > v.size.columns - 1) c1 = v.size.columns;
  if (r1 > v.size.rows - 1) r1 = v.size.rows;
  // Of equal pixels the first met wins, going through one column after another. A window wholly
  // outside the frame leaves x and y alone and returns -100000.
  int best = -100000;
  for (int i = c0; i <= c1; ++i)
    for (int j = r0; j <= r1; ++j)
      if (v.image(i, j) > best) {
        best = v.image(i, j);
        x = i;
        y = j;
      }
  return best;
}

}  // namespace frameview
