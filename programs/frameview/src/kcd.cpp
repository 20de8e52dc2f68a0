/*
 * Loads KappaCCD frames and the detector's calibration files into the Viewer, and derives the
 * names of neighbouring files from a frame's path. read_kcd drives a load: dark image first, then
 * header, size, beam position, exposures, their merging, statistics, dark subtraction and default
 * display levels. The sensitivity factors and the beam position in mm have to be in the Viewer
 * before that, because read_kcd uses them without loading them. A refused frame returns a status
 * and leaves the reason in v.refusal.
 */
#include "frameview/kcd.hpp"

#include "frameview/display.hpp"
#include "text.hpp"
#include "syskit/resolve.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace frameview {

using detail::columns_from;
using detail::nint;
using detail::pad;
using detail::read_free;

namespace {

constexpr std::size_t kHeaderBytes = 4100;
// Pixels from the frame's edge beyond which no beam of a real detector lies; the header, Denzo or
// alignment numbers behind a beam further out are wrong.
constexpr double kFarPixels = 1e6;
constexpr int kReferenceColumn = 622;
constexpr int kFrameHeaderLines = 39;

// The file a path names, letters of another case allowed (names come typed, from other systems, or from
// the Denzo files in lower case).
std::ifstream open_binary(const std::filesystem::path& path) {
  if (path.empty()) return {};
  const auto found = syskit::resolve_case(path);
  return found ? std::ifstream(*found, std::ios::binary) : std::ifstream{};
}

// Reads exactly n bytes; false when fewer came.
bool read_exact(std::ifstream& in, char* to, std::size_t n) {
  // gcount still tells how much of a short read arrived; read_exposure and read_sensitivity_file
  // use it to keep the whole pixels.
  in.read(to, static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount()) == n;
}

// Rows of little-endian 16-bit counts into the first columns x rows of an image.
bool read_exposure(std::ifstream& in, PixelArray<std::int32_t>& to, int columns, int rows) {
  std::vector<unsigned char> row(static_cast<std::size_t>(columns) * 2);
  for (int j = 1; j <= rows; ++j) {
    const bool whole = read_exact(in, reinterpret_cast<char*>(row.data()), row.size());
    const int got = whole ? columns : static_cast<int>(in.gcount() / 2);
    // A row is contiguous, so one pointer walks it. The low byte comes first: bytes 16 and 1 give
    // 16 + 256 = 272. A short file leaves later pixels with their old values.
    std::int32_t* out = &to(1, j);
    for (int i = 0; i < got; ++i) out[i] = row[2 * i] | (row[2 * i + 1] << 8);
    if (!whole) return false;
  }
  return true;
}

void fill_frame(PixelArray<std::int32_t>& a, const FrameSize& s, std::int32_t value) {
  for (int j = 1; j <= s.rows; ++j) std::fill_n(&a(1, j), s.columns, value);
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// The header block as lines; the text ends at its first NUL.
std::vector<std::string> header_lines(const char* block) {
  std::string_view text(block, kHeaderBytes);
  if (const auto z = text.find('\0'); z != std::string_view::npos) text = text.substr(0, z);
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    auto e = text.find('\n', p);
    if (e == std::string_view::npos) e = text.size();
    std::string_view l = text.substr(p, e - p);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.emplace_back(l.substr(0, 255));
    p = e + 1;
  }
  return lines;
}

std::size_t frame_file_name_start(std::string_view path) {
  const auto s = path.find_last_of("\\/");
  return s == std::string_view::npos ? 0 : s + 1;
}

// A whole number of pixels from a header line; anything else (a fraction, no number) leaves the value.
void read_dimension(std::string_view text, double& value) {
  double v = value;
  if (read_free(text, v) && v == std::floor(v)) value = v;
}

std::string dimension_text(double v) {
  if (std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char b[32];
  std::snprintf(b, sizeof b, "%.3g", v);
  return b;
}

}  // namespace

std::string refusal_status(std::string_view frame_path, const std::string& refusal) {
  const std::string name(detail::trim_right(frame_path.substr(frame_file_name_start(frame_path))));
  return name + " not shown: " + refusal;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string dark_name(std::string_view frame_path) {
  const std::string path(frame_path);
  const auto p = path.find(".kcd");
  if (p == std::string::npos) return {};
  const std::size_t name_length = detail::trim_right(path).size() - frame_file_name_start(path);
  // A 12-character name has four frame digits, any other length is taken as three. Both
  // s01f001.kcd and s01f0001.kcd lead to s01fdrk.kcd.
  const std::size_t k = name_length == 12 ? 4 : 3;
  if (p < k + frame_file_name_start(path)) return {};
  return path.substr(0, p - k) + "drk.kcd";
}

std::string denzo_name(std::string_view frame_path) {
  const std::string path(frame_path);
  const auto p = lower(path).find(".kcd");
  if (p == std::string::npos) return {};
  return path.substr(0, p) + ".x";
}

namespace {

// Digits of the number before ".kcd": its first position and count, from the layout of the file name.
struct NameLayout {
  std::size_t dot = 0;
  bool twelve = false;
  bool ok = false;
};

// Counting back from the dot, a name has its frame digits (four in a 12-character name, otherwise
// three), one separating character and two set digits: s01f001.kcd is set 01, frame 001. The ok
// flag says only that these places lie inside the file name, not that they hold digits.
NameLayout layout_of(std::string_view path) {
  NameLayout l;
  const auto start = frame_file_name_start(path);
  const auto dot = lower(path).find(".kcd", start);
  if (dot == std::string::npos) return l;
  l.dot = dot;
  l.twelve = detail::trim_right(path.substr(start)).size() == 12;
  l.ok = dot >= start + (l.twelve ? 7 : 6);
  return l;
}

bool read_digits(std::string_view s, int& value) {
  // Blanks are skipped, so a field of blanks reads as 0. Callers pass at most four characters,
  // which keeps v far from overflow.
  if (s.empty()) return false;
  int v = 0;
  for (char c : s) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

std::string digits(int value, int width) {
  std::string s = std::to_string(value);
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

}  // namespace

std::string increment_file_name(std::string_view path, int step) {
  const NameLayout l = layout_of(path);
  if (!l.ok) return {};
  const int width = l.twelve ? 4 : 3;
  int frame = 0;
  if (!read_digits(path.substr(l.dot - width, width), frame)) return {};
  frame += step;
  // The number must keep its width: s01f009.kcd steps to s01f010.kcd, but 999 in a three-digit
  // name has no successor and gives an empty string.
  if (frame < 1 || frame > (l.twelve ? 9999 : 999)) return {};
  std::string r(path);
  r.replace(l.dot - width, width, digits(frame, width));
  return r;
}

std::string increment_scan_set(std::string_view path, int step) {
  const NameLayout l = layout_of(path);
  if (!l.ok) return {};
  const std::size_t set_at = l.dot - (l.twelve ? 7 : 6);
  int set = 0;
  if (!read_digits(path.substr(set_at, 2), set)) return {};
  set += step;
  if (set < 1 || set > 99) return {};
  std::string r(path);
  r.replace(set_at, 2, digits(set, 2));
  const int width = l.twelve ? 4 : 3;
  // A new set starts at frame 1, so s01f057.kcd becomes s02f001.kcd. The first replacement kept
  // the length, so l.dot is still right.
  r.replace(l.dot - width, width, digits(1, width));
  return r;
}

void read_dark_kcd(Viewer& v) {
  const FrameSize& s = v.size;
  if (!v.flags.subtract_dark) {
    // An average_dark of -1 marks that no dark image is in use. Testing it limits the fill to the
    // change from on to off, not each frame.
    if (v.stats.average_dark != -1) {
      fill_frame(v.dark, s, -1);
      v.stats.average_dark = -1;
    }
    return;
  }
  // The dark already in memory serves later frames, and it also stays while the dark file itself
  // is the frame shown.
  if (!v.flags.reload_dark || v.paths.dark == v.paths.frame) return;
  fill_frame(v.dark, s, -1);
  v.stats.average_dark = -1;
  std::ifstream in = open_binary(v.paths.dark);
  if (!in.is_open()) return;
  // Cleared as soon as the file opens, so a missing dark is tried again with the next frame, but a
  // short one is not until the flag is set again. The early returns below leave average_dark at
  // -1, which makes read_kcd fall back on the reference column.
  v.flags.reload_dark = false;
  v.status = "Loading dark file " + detail::trim_right(v.paths.dark) + " ...";
  std::vector<char> header(kHeaderBytes);
  if (!read_exact(in, header.data(), header.size())) return;
  if (!read_exposure(in, v.dark, s.columns, s.rows)) return;
  PixelArray<std::int32_t>& second = v.exposures[1];
  // The second exposure goes through a scratch image so that a short file leaves the first intact.
  if (!read_exposure(in, second, s.columns, s.rows)) return;
  long long sum = 0;
  for (int j = 1; j <= s.rows; ++j)
    for (int i = 1; i <= s.columns; ++i) {
      std::int32_t& d = v.dark(i, j);
      const std::int32_t w = second(i, j);
      // Both raw counts go into the sum before d is overwritten. Taking the smaller drops spikes
      // seen in one exposure only (40 and 900 give 40), but a zero gives way to the other value (0
      // and 37 give 37).
      sum += d + w;
      d = (d < 1 || w == 0) ? std::max(d, w) : std::min(d, w);
    }
  v.stats.average_dark = nint(static_cast<double>(sum) * 0.5 / (static_cast<double>(s.columns) * s.rows));
}

ReadStatus read_kcd(Viewer& v) {
  FrameStatistics& st = v.stats;
  st.maximum = 0;
  st.minimum = 65535;
  st.cold = st.zingers = st.zeros = 0;
  st.reference_dark = 0;
  st.average_image = 0;
  // The dark has to come before the frame's pixels, because it uses exposures[1] as its scratch
  // image.
  read_dark_kcd(v);

  v.refusal.clear();
  const auto refuse = [&v](ReadStatus status, std::string why) {
    v.refusal = std::move(why);
    return status;
  };
  std::ifstream in = open_binary(v.paths.frame);
  if (!in.is_open())
    return refuse(ReadStatus::CannotOpen,
                  syskit::resolve_case(v.paths.frame) ? "it cannot be read" : "it is not there");
  v.status = "Loading image file " + detail::trim_right(v.paths.frame) + " ....";
  v.caption = "FRAMEVIEW ImageTool - " + v.paths.frame;
  std::vector<char> block(kHeaderBytes);
  if (!read_exact(in, block.data(), block.size()))
    return refuse(ReadStatus::ShortHeader, "it is shorter than the 4100-byte header of a KappaCCD frame");

  // The header as the viewer shows it: 30 characters a line, "Slot number" lines left out.
  // The dimensions as written, wider than an int: a header claiming 2^31 pixels is said as it stands.
  double columns = v.size.columns, rows = v.size.rows;
  int n = 0;
  for (const std::string& line : header_lines(block.data())) {
    if (contains(line, "Slot number")) continue;
    if (n == kFrameHeaderLines) break;
    ++n;
    std::string& h = v.header[static_cast<std::size_t>(n)];
    h = pad(line.substr(0, std::min<std::size_t>(30, line.size())), 80);
    if (contains(h, "X dimension =")) read_dimension(columns_from(h, 14), columns);
    if (contains(h, "Y dimension =")) read_dimension(columns_from(h, 14), rows);
    if (contains(h, "Theta start =")) v.header[40] = pad(columns_from(h, 15), 80);
    if (contains(h, "Omega start =")) v.header[41] = pad(columns_from(h, 15), 80);
    if (contains(h, "Phi start =")) v.header[42] = pad(columns_from(h, 13), 80);
    if (contains(h, "Kappa start =")) v.header[43] = pad(columns_from(h, 15), 80);
    if (contains(h, "Dx start =")) v.header[44] = pad(columns_from(h, 12), 80);
  }
  v.header[24] = v.header[29];
  // The arrays hold the detector's largest frame; a header asking for more is not a frame of it.
  if (columns < 1 || rows < 1 || columns > kMaxColumns || rows > kMaxRows)
    return refuse(ReadStatus::BadSize, "its header claims " + dimension_text(columns) + " x " + dimension_text(rows) +
                                           " pixels (at most " + std::to_string(kMaxColumns) + " x " +
                                           std::to_string(kMaxRows) + ")");
  FrameSize size;
  size.columns = static_cast<int>(columns);
  size.rows = static_cast<int>(rows);
  // The refusals above leave the old size in place; those below come after it has changed, while
  // v.image still holds the previous pixels.
  v.size = size;
  float dx = 0;
  // The header's distance serves only when none is set, so one given earlier or taken from a
  // previous frame stays.
  if (read_free(v.header[44], dx) && v.beam.distance <= 0) v.beam.distance = dx;
  read_free(v.header[40], v.beam.theta);

  BeamGeometry& b = v.beam;
  const float t = 2 * b.theta * kDegToRad;
  // The detector swings by 2 theta, which moves the direct beam sideways by tan(2 theta) times the
  // distance. At distance 40 and theta 5 that is 0.1763 * 40 * 9.091, about 64 pixels.
  const double offset_pixels = std::tan(t) * b.distance * 9.091f;
  // Written as a negated "less than" so that NaN is refused too; past this test the values fit the
  // whole pixel numbers below.
  if (!(std::abs(offset_pixels) < kFarPixels && std::abs(b.beam_x_mm * 10.0) < kFarPixels &&
        std::abs(b.beam_y_mm * 10.0) < kFarPixels))
    return refuse(ReadStatus::BadHeader, "impossible numbers in its header put the beam beyond any detector");
  const int offset = nint(offset_pixels);
  b.beam_column = nint(b.beam_x_mm * 10) - 1;
  b.beam_row = nint(b.beam_y_mm * 10) - 1;
  b.direct_beam_column = b.beam_column - offset;
  const float c = std::cos(t), s = std::sin(t);
  b.rotation = {c, -s, 0, s, c, 0, 0, 0, 1};  // rows (c, s, 0), (-s, c, 0), (0, 0, 1), stored by columns
  // With this rotation and beam, pixel_theta gives about 0 at the direct beam: its unit ray (-c,
  // -s, 0) turns into (-1, 0, 0) and cancels the beam.
  b.beam = {1, 0, 0};

  const int X = size.columns, Y = size.rows;
  auto& e1 = v.exposures[0];
  auto& e2 = v.exposures[1];
  const auto cut_short = [&] {
    return refuse(ReadStatus::ShortPixels,
                  "it ends inside its " + std::to_string(X) + " x " + std::to_string(Y) + " pixels (cut short)");
  };
  if (!read_exposure(in, e1, X, Y)) return cut_short();
  // Column 622 is in the detector's masked strip; a narrower frame takes its last column instead.
  const int ref_column = std::min(kReferenceColumn, X);
  double ref_sum = 0;
  for (int j = 1; j <= Y; ++j) ref_sum += e1(ref_column, j);
  st.reference_dark = static_cast<float>(ref_sum / Y);
  const int L = nint(st.reference_dark);
  if (st.average_dark == -1) fill_frame(v.dark, size, L);
  // The first exposure is read even when only the second is wanted: it comes earlier in the file
  // and supplies the reference column.
  if (v.flags.exposures != Exposures::First && !read_exposure(in, e2, X, Y)) return cut_short();

  const int cold = v.flags.cold_threshold;
  for (int j = 1; j <= Y; ++j) {
    const std::int32_t* a1 = &e1(1, j);
    const std::int32_t* a2 = &e2(1, j);
    std::int32_t* out = &v.image(1, j);
    switch (v.flags.exposures) {
    case Exposures::Both:
      for (int i = 0; i < X; ++i) {
        const int a = a1[i], bb = a2[i];
        out[i] = (a < 1 || bb < 1) ? std::max(a, bb) : std::min(a, bb);
        // The floor of 1 avoids dividing by zero. A pixel counts as a zinger when one exposure is
        // more than three times the other: 10 and 31 give 21 / 41 = 0.51, while 10 and 30 give
        // exactly 0.5, which does not count.
        const int sum = a + bb < 2 ? 1 : a + bb;
        if (static_cast<float>(std::abs(a - bb)) / static_cast<float>(sum) > 0.5f) ++st.zingers;
        if (a == 0 && bb == 0) ++st.zeros;
        if (a <= cold) ++st.cold;
        if (bb <= cold) ++st.cold;
      }
      break;
    case Exposures::First: std::copy_n(a1, X, out); break;
    case Exposures::Second: std::copy_n(a2, X, out); break;
    }
  }
  // Maximum and minimum are taken from the raw counts, before the dark is subtracted; the average
  // below comes after it.
  for (int j = 1; j <= Y; ++j)
    for (int i = 1; i <= X; ++i) {
      const int p = v.image(i, j);
      if (p > st.maximum) {
        st.maximum = p;
        st.max_column = i;
        st.max_row = j;
      }
      st.minimum = std::min(st.minimum, p);
    }
  double sum = 0;
  for (int j = 1; j <= Y; ++j)
    for (int i = 1; i <= X; ++i) {
      std::int32_t& p = v.image(i, j);
      // The threshold applies to raw counts, so this test has to stay ahead of the subtraction;
      // with both exposures the merge has already counted them.
      if (v.flags.exposures != Exposures::Both && p <= cold) ++st.cold;
      p -= v.flags.subtract_dark ? v.dark(i, j) : L;
      if (v.flags.correct_sensitivity) p = nint(static_cast<float>(p) * v.sensitivity(i, j));
      sum += p;
    }
  st.average_image = nint(sum / (static_cast<double>(X) * Y));
  set_default_levels(v);
  return ReadStatus::Ok;
}

SensitivityStatus read_sensitivity_file(Viewer& v, const std::filesystem::path& folder) {
  std::ifstream in = open_binary(folder / "sensical.kcd");
  if (!in.is_open()) return SensitivityStatus::NotOpened;
  std::vector<char> header(kHeaderBytes);
  if (!read_exact(in, header.data(), header.size())) return SensitivityStatus::ShortHeader;
  // The file is read at the detector's largest size, whatever the current frame's.
  std::vector<unsigned char> row(kMaxColumns * 2);
  for (int j = 1; j <= kMaxRows; ++j) {
    const bool whole = read_exact(in, reinterpret_cast<char*>(row.data()), row.size());
    const int got = whole ? kMaxColumns : static_cast<int>(in.gcount() / 2);
    for (int i = 0; i < got; ++i) {
      const float f = static_cast<float>(row[2 * i] | (row[2 * i + 1] << 8)) / 10000.0f;
      // Factors are stored in ten-thousandths: 12500 becomes 1.25. A zero would wipe out its
      // pixel, so it becomes 1.
      v.sensitivity(i + 1, j) = f == 0 ? 1.0f : f;
    }
    if (!whole) return SensitivityStatus::ShortPixels;
  }
  return SensitivityStatus::Read;
}

namespace {

template <class Fn>
void for_each_line(const std::filesystem::path& file, Fn fn) {
  // A missing file gives no lines and no error. Indented keywords still match, because the text is
  // left-justified after the cut to 80 characters.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fn(detail::left_justify(line.substr(0, std::min<std::size_t>(80, line.size()))));
  }
}

}  // namespace

void read_bad_pixel_file(Viewer& v, const std::filesystem::path& folder) {
  v.bad_pixels.clear();
  for_each_line(folder / "badpixel", [&](std::string line) {
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (line.empty() || line[0] == '!' || line[0] == '#' || line.rfind("VARYPIXEL", 0) != 0) return;
    int column = 0, row = 0;
    // The list has room for the detector's documented maximum; further lines are not taken.
    if (detail::read_free2(columns_from(line, 10), column, row) &&
        static_cast<int>(v.bad_pixels.size()) < kMaxBadPixels)
      v.bad_pixels.push_back({static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)});
  });
}

void read_alignment_file(Viewer& v, const std::filesystem::path& folder) {
  v.alignment = DetectorAlignment{};
  const auto file = folder / "detalign.vic";
  if (!std::filesystem::exists(file)) return;
  DetectorAlignment& a = v.alignment;
  // Offsets (mm) and turns (degrees) beyond a million are no detector's: such a line is skipped like one
  // whose number does not convert (the beam position would not fit its pixel numbers).
  const auto bounded = [](std::string_view text, auto& field) {
    auto value = field;
    // The number is tried in a copy so that a rejected one leaves the field unchanged; NaN fails
    // the comparison as well.
    if (read_free(text, value) && std::abs(value) < 1e6) field = value;
  };
  for_each_line(file, [&](const std::string& raw) {
    const std::string line = lower(raw);
    if (line.empty() || line[0] == '!' || line[0] == '#') return;
    // The first keyword of this chain found anywhere in the line wins; detzeroy needs a blank
    // behind it to match.
    if (contains(line, "aligndetid"))
      read_free(columns_from(line, 11), a.detector_id);
    else if (contains(line, "detzerox"))
      bounded(columns_from(line, 9), a.detzerox);
    else if (contains(line, "detzeroy "))
      bounded(columns_from(line, 9), a.detzeroy);
    else if (contains(line, "detzeroz"))
      bounded(columns_from(line, 9), a.detzeroz);
    else if (contains(line, "detrotx"))
      bounded(columns_from(line, 8), a.detrotx);
    else if (contains(line, "detroty"))
      bounded(columns_from(line, 8), a.detroty);
    else if (contains(line, "detrotz"))
      bounded(columns_from(line, 8), a.detrotz);
    else if (contains(line, "pixelsize="))
      bounded(columns_from(line, 11), a.pixel_size);
  });
  a.read = true;
}

void set_default_beam(Viewer& v) {
  v.beam.beam_column = 312;
  v.beam.beam_row = 288;
  v.beam.direct_beam_column = 312;
  // Needs the alignment read beforehand: a detzeroy of 0.5 moves the beam from 31.05 to 30.55 mm.
  // read_kcd later derives the pixel positions anew from these two values.
  v.beam.beam_x_mm = static_cast<float>(31.05 - v.alignment.detzeroy);
  v.beam.beam_y_mm = static_cast<float>(28.8 - v.alignment.detzeroz);
}

void write_statistics_lines(Viewer& v) {
  const FrameStatistics& s = v.stats;
  char b[96];
  auto count = [&](int line, int value) {
    std::snprintf(b, sizeof b, "%10d", value);
    v.header[static_cast<std::size_t>(line)] = pad(b, 80);
  };
  count(45, s.maximum);
  count(46, s.minimum);
  count(47, s.cold);
  count(48, s.zingers);
  count(49, s.average_dark);
  count(50, s.average_image);
  std::snprintf(b, sizeof b, "%4d    %4d", s.max_column, s.max_row);
  v.header[51] = pad(b, 80);
  count(52, s.zeros);
}

Viewer::Viewer() { reset(); }

// The beam, alignment, bad pixels, paths and exposures stay as they were. Sensitivity goes back to
// 1, which makes the correction neutral until the factors are read again.
void Viewer::reset() {
  size = FrameSize{};
  image.fill(0);
  dark.fill(0);
  sensitivity.fill(1.0f);
  for (auto& h : header) h = std::string(80, ' ');
  status.clear();
  refusal.clear();
  flags = DisplayFlags{};
  levels = DisplayLevels{};
  frame_loaded = false;
  denzo_present = false;
  tool = ToolState{};
  denzo = DenzoReflections{};
  stats = FrameStatistics{};
}

}  // namespace frameview
