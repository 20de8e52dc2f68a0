/*
 * Lists the frame files of a folder, joins their lines into one temporary stream, and parses that
 * stream into a table with one entry per frame. collect_frames picks and sorts the files by scan
 * set and number, gathers faults, and writes an "endfile" line after each file it takes;
 * FrameTable::read later splits the stream at those lines. Frame numbers are 1-based positions in
 * that stream, so a file that cannot be opened uses up no number. compare_with_reference and frame
 * work on the entries that read has filled, so read must come first.
 */
#include "framesrv/frames.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <tuple>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/read.hpp"
#include "framesrv/denzo.hpp"
#include "syskit/error.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/listing.hpp"
#include "xtalmath/text.hpp"

namespace framesrv {

// std::tmpfile opens a file that is removed when it is closed, so the fclose deleter is all the
// cleanup it needs.
ScratchFile::ScratchFile() : file_(std::tmpfile(), &std::fclose) {
  if (!file_) throw std::runtime_error("the frame scratch file cannot be made");
}

void ScratchFile::write_line(std::string_view line) {
  // A seek flushes the stream: only when switching from reading to writing.
  if (!writing_) std::fseek(file_.get(), 0, SEEK_END);
  writing_ = true;
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fputc('\n', file_.get());
}

// The seek flushes pending writes. With writing_ cleared, a later write_line seeks to the end
// first and so appends instead of overwriting.
void ScratchFile::rewind() {
  std::fseek(file_.get(), 0, SEEK_SET);
  writing_ = false;
}

// Returns false only when nothing is left; an empty line gives true with an empty string, and a
// last line without a newline still counts as a line.
bool ScratchFile::read_line(std::string& line) {
  line.clear();
  if (writing_) {
    // C demands a repositioning call between writing and reading one stream. This one stays where
    // the last write ended, so a caller who wants the lines from the start must call rewind first.
    std::fseek(file_.get(), 0, SEEK_CUR);
    writing_ = false;
  }
  char buffer[256];
  // A line longer than the buffer arrives in pieces, which are joined until one ends in a newline.
  while (std::fgets(buffer, sizeof buffer, file_.get())) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      return true;
    }
  }
  return !line.empty();
}

// Finds the first two runs of digits, with 1-based starts. "abc_1_001.x" gives a first group at 5
// of length 1 and a second at 7 of length 3; collect_frames takes the second as the frame number
// and the text before it as the prefix.
DigitGroups digit_groups(std::string_view name) {
  DigitGroups g;
  int group = 0;
  bool in_digits = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    const int position = static_cast<int>(i) + 1;
    if (digit && in_digits) {
      if (group == 1) ++g.first_length;
      if (group == 2) ++g.second_length;
    } else if (digit) {
      ++group;
      if (group == 1) g.first_start = position, g.first_length = 1;
      if (group == 2) g.second_start = position, g.second_length = 1;
    }
    in_digits = digit;
    // Later digits cannot change the first two groups, so the scan stops at the third.
    if (group > 2) break;
  }
  return g;
}

std::vector<ListedFile> list_files(const std::string& pattern, std::size_t maximum) {
  std::vector<ListedFile> files;
  syskit::Listing listing;
  try {
    listing =
        syskit::list_matching(pattern.substr(0, 255), syskit::EntryKind::files, std::min<std::size_t>(maximum, 10000));
  } catch (const syskit::SystemError&) {
    // A failed listing looks to the caller the same as a folder without matching files.
    return files;
  }
  for (const syskit::DirEntry& e : listing.entries) {
    if (e.name == "." || e.name == ".." || e.name.find("/.") != std::string::npos) continue;
    files.push_back({e.name, e.size});
    if (files.size() == maximum) break;
  }
  return files;
}

// The entries are pairs of first and last frame. With {1, 90, 91, 180}, frame 91 fails the first
// pair and meets the second, so the result is 2; 0 means that no range holds the frame.
int FrameRanges::scan_set_of(int frame) const {
  for (std::size_t r = 1; 2 * r <= entries.size(); ++r)
    if (entries[2 * r - 2] <= frame && frame <= entries[2 * r - 1]) return static_cast<int>(r);
  return 0;
}

bool FrameRanges::at_edge(int frame) const { return std::find(entries.begin(), entries.end(), frame) != entries.end(); }

namespace {

// The digit positions are found in the lowered name but are also applied to the listed name, so
// both must keep the same character positions.
struct Candidate {
  std::string name;     // as listed
  std::string lowered;  // first 200 characters, lower case
  std::string prefix;   // before the frame number
  std::uint64_t number = 0;
  DigitGroups groups;
  int scan_set = 0;  // 1-based
};

// The name of the frame `number` of the scan set that `neighbour` belongs to, its number as wide as the
// neighbour's.
std::string frame_name(const Candidate& neighbour, std::uint64_t number) {
  std::string digits = std::to_string(number);
  const std::size_t width = static_cast<std::size_t>(neighbour.groups.second_length);
  // Zeros fill up to the neighbour's width: after "abc_1_009.x" the number 10 becomes "010" and
  // the name "abc_1_010.x". A number with more digits than that is left whole.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  const std::size_t at = static_cast<std::size_t>(neighbour.groups.second_start - 1);
  return neighbour.name.substr(0, at) + digits + neighbour.name.substr(std::min(neighbour.name.size(), at + width));
}

// A gap in the numbers of consecutive frames of one scan set: the frames between are missing.
std::string missing_frames(const Candidate& before, const Candidate& after) {
  // Frames 5 and 9 give the names of 6 to 8; equal or adjacent numbers give an empty text.
  // UINT64_MAX stands for a number too long to hold, so no gap can be worked out from it. The same
  // test covers the wrap of before.number + 1, because the sort puts only another UINT64_MAX after
  // such a frame.
  if (before.prefix != after.prefix || after.number <= before.number + 1 || after.number == UINT64_MAX) return {};
  const std::string first = frame_name(before, before.number + 1), last = frame_name(before, after.number - 1);
  return first == last ? "Frame file " + first + " is missing (between " + before.name + " and " + after.name + ")"
                       : "Frame files " + first + " to " + last + " are missing (between " + before.name + " and " +
                             after.name + ")";
}

// The lines of a frame file as the scratch file takes them: cut to 200 characters, without trailing blanks.
std::vector<std::string> frame_lines(std::ifstream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // The files are opened in binary mode, so the carriage return of a CR LF line end is still
    // there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(std::min<std::size_t>(line.size(), 200));
    lines.emplace_back(xtalmath::trim_right(line));
  }
  return lines;
}

}  // namespace

// Chooses the frames, writes them to the scratch file, and returns their paths, ranges and faults.
// A damaged or unopened file is reported in the faults, not thrown, and the rest are still
// processed.
FrameCollection collect_frames(const std::filesystem::path& folder, const std::vector<std::string>& scan_sets,
                               ScratchFile& scratch, const LineSink& window) {
  FrameCollection c;
  std::string folder_text;
  const std::filesystem::path dir_file = folder / "framesrvdir.dat";
  {
    std::ifstream in(dir_file, std::ios::binary);
    if (in) {
      std::getline(in, folder_text);
      if (!folder_text.empty() && folder_text.back() == '\r') folder_text.pop_back();
      folder_text.resize(std::min<std::size_t>(folder_text.size(), 255));
    }
  }
  // The block above has closed the stream by now. Removing the file makes its folder choice count
  // for this run only.
  syskit::remove_file(dir_file);
  folder_text = std::string(xtalmath::trim_right(folder_text));
  // The panel writes the folder with its separator at the end; a blank folder is the structure folder, and
  // a relative one lies below it.
  std::filesystem::path frame_folder = folder_text.empty() ? folder : folder / folder_text;
  // Joining paths with an absolute right-hand side yields that side alone, so an absolute folder
  // is used as given.
  std::string prefix_path = frame_folder.string();
  if (prefix_path.back() != '/') prefix_path += '/';
  const std::vector<ListedFile> listed = list_files(prefix_path + "*.x", max_frames);
  if (listed.empty()) return c;
  // Tells a folder with no frame files from one whose files match no scan set.
  c.listed = true;
  std::vector<Candidate> chosen;
  for (const ListedFile& f : listed) {
    Candidate k;
    k.name = f.name;
    k.lowered = xtalmath::lower(f.name.substr(0, 200));
    const DigitGroups g = digit_groups(k.lowered);
    k.groups = g;
    if (g.second_start == 0) continue;
    const std::size_t m = static_cast<std::size_t>(g.second_start - 1);
    // The scan set names read from the instructions are cut to 7 characters, so a longer prefix
    // could match none of them.
    if (m > 7) continue;
    k.prefix = k.lowered.substr(0, m);
    // The first scan set whose leading characters equal the prefix wins; its name may be longer
    // than the prefix.
    for (std::size_t s = 0; s < scan_sets.size() && k.scan_set == 0; ++s)
      if (scan_sets[s].size() >= m && scan_sets[s].compare(0, m, k.prefix) == 0) k.scan_set = static_cast<int>(s) + 1;
    if (k.scan_set == 0) continue;
    // Frame numbers of any width: a number too long for 64 bits keeps the name order instead.
    const std::string digits = k.lowered.substr(m, static_cast<std::size_t>(g.second_length));
    // Nineteen digits always fit, since the largest 64-bit value has twenty; a longer run could
    // make std::stoull throw. Frames sharing UINT64_MAX keep their listed order through the stable
    // sort.
    k.number = digits.size() <= 19 ? std::stoull(digits) : UINT64_MAX;
    chosen.push_back(std::move(k));
  }
  // Frames of one scan set in the order of their numbers (frame 10 after frame 9 whatever the padding).
  std::stable_sort(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.prefix, a.number) < std::tie(b.prefix, b.number);
  });
  std::size_t count = 1;
  c.ranges.entries = {1};
  int previous = 1;
  // The count goes on past the limit while the stored entries stop there.
  const auto add_entry = [&](int v) {
    if (count < max_range_entries) c.ranges.entries.push_back(v);
    ++count;
  };
  struct Trailer {
    std::size_t at = 0;  // in `chosen`
    int lines = 0;
    unsigned items = 0;
  };
  std::vector<Trailer> trailers;
  std::vector<std::pair<std::size_t, std::string>> faults;  // in the order of the frames
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Candidate& k = chosen[i];
    if (i > 0)
      if (std::string gap = missing_frames(chosen[i - 1], k); !gap.empty()) faults.emplace_back(i, std::move(gap));
    const std::filesystem::path path = prefix_path + k.name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // The file gets no frame number and nothing in the scratch file, so the next frame closes up
      // behind it.
      faults.emplace_back(i, "Frame file " + k.name + " cannot be opened");
      continue;
    }
    const std::vector<std::string> lines = frame_lines(in);
    // A file with a fault is still numbered and written below, but it stays out of the trailer
    // statistics so that it cannot sway what counts as usual.
    const FrameFileCheck check = check_frame_file(lines);
    if (!check.fault.empty())
      faults.emplace_back(i, "Frame file " + k.name + " " + check.fault);
    else
      trailers.push_back({i, check.lines, check.trailer});
    // Closes the old range and opens the next. After 90 frames of set 1 the entries become {1, 90,
    // 91}, and the add_entry after the loop ends the last range. If the first frame belongs to set
    // 2, they start {1, 0, 1}, an empty first range that matches no frame.
    if (k.scan_set != previous) {
      add_entry(c.frames);
      add_entry(c.frames + 1);
      previous = k.scan_set;
    }
    if (k.number % 10 == 0 || listed.size() <= 50) window(" Reading frame file : " + k.lowered.substr(0, 40));
    ++c.frames;
    c.files.push_back(path.string());
    for (const std::string& line : lines) scratch.write_line(line.empty() ? " " : line);
    // FrameTable::read counts a frame only when it meets this line.
    scratch.write_line("endfile");
  }
  // A trailer line that most frames carry and one frame lacks: that frame was cut short in its trailer.
  unsigned usual = 0;
  for (unsigned bit = 1; bit < (1U << trailer_items); bit <<= 1) {
    std::size_t with = 0;
    for (const Trailer& t : trailers) with += (t.items & bit) != 0 ? 1 : 0;
    // A strict majority is needed: of ten frames, six make a line usual and five do not.
    if (2 * with > trailers.size()) usual |= bit;
  }
  for (const Trailer& t : trailers) {
    std::string lacking;
    for (unsigned bit = 1; bit < (1U << trailer_items); bit <<= 1)
      if ((usual & bit) != 0 && (t.items & bit) == 0)
        lacking += std::string(lacking.empty() ? "" : ", ") + "\"" + trailer_item_name(bit) + "\"";
    if (!lacking.empty())
      faults.emplace_back(t.at, "Frame file " + chosen[t.at].name + " ends early at line " + std::to_string(t.lines) +
                                    ": no " + lacking + " line");
  }
  // Trailer faults are found only after the main loop, so they are merged back into frame order
  // here. Stability keeps a gap message ahead of the fault of the frame that follows the gap.
  std::stable_sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : faults) c.faults.push_back(std::move(f.second));
  add_entry(c.frames);
  // Without frames the entries would be {1, 0}, which is no range at all.
  if (c.frames == 0) c.ranges.entries.clear();
  return c;
}

namespace {

bool contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

}  // namespace

// Returns the wavelength of the last spindle line that was read. Parsing stops at the first header
// or value that cannot be read, and the frames completed before that point remain.
float FrameTable::read(ScratchFile& scratch, bool& dircos) {
  static const fortio::Format orientation("(3F15.8,3F10.6)");
  static const fortio::Format spindle("(4F12.5,30X,F10.4)");
  static const fortio::Format goniostat_line("(15X,F9.3,6X,F9.3,4X,F9.3)");
  scratch.rewind();
  int f = 1, collections = 0;
  float wavelength = 0;
  float start = 0;
  std::string line;
  // Takes the title, three matrix rows and the spindle line of frame f. It must run right at the
  // start of a frame, since the lines are known by their order alone.
  const auto header = [&]() -> bool {
    if (!scratch.read_line(line)) return false;  // title
    FrameEntry& e = entries_[static_cast<std::size_t>(f - 1)];
    try {
      for (int i = 0; i < 3; ++i) {
        if (!scratch.read_line(line)) return false;
        float a1 = 0, a2 = 0, a3 = 0, u1 = 0, u2 = 0, u3 = 0;
        fortio::read(line.substr(0, std::min<std::size_t>(line.size(), 80)), orientation, a1, a2, a3, u1, u2, u3);
        const int row = i + 1;
        el(e.a, row, 1) = a1, el(e.a, row, 2) = a2, el(e.a, row, 3) = a3;
        el(e.u, row, 1) = u1, el(e.u, row, 2) = u2, el(e.u, row, 3) = u3;
      }
      if (!scratch.read_line(line)) return false;
      float end = 0, unused = 0, lambda = 0, tolerance = 0;
      fortio::read(line.substr(0, std::min<std::size_t>(line.size(), 120)), spindle, start, end, unused, lambda,
                   tolerance);
      e.width = end - start;
      e.tolerance = tolerance;
      wavelength = lambda;
    } catch (const fortio::Error&) {
      return false;
    }
    return true;
  };
  bool ok = header();
  while (ok && scratch.read_line(line)) {
    FrameEntry& e = entries_[static_cast<std::size_t>(f - 1)];
    // Stepping f here means f - 1 is the number of complete frames. After the last one, header
    // finds no line and ends the loop.
    if (line.compare(0, 7, "endfile") == 0) {
      ++f;
      // Must come before header, which would index the table past the maximum.
      if (f > static_cast<int>(max_frames)) break;
      ok = header();
    } else if (contains(line, "goniostat data collection")) {
      // These lines are counted to be compared with the number of frames at the end. The axis set
      // here must be known before the "goniostat omega" line of the same frame is handled.
      ++collections;
      if (contains(line, "omega")) e.scan_axis = 1;
      if (contains(line, "phi")) e.scan_axis = 3;
    } else if (contains(line, "goniostat omega")) {
      try {
        fortio::read(line.substr(0, std::min<std::size_t>(line.size(), 80)), goniostat_line, e.omega, e.kappa, e.phi);
      } catch (const fortio::Error&) {
        break;
      }
      // The scanned angle is taken from the start on the spindle line, not from the goniostat
      // line; frame later adds half the width to it.
      if (e.scan_axis == 1) e.omega = start;
      if (e.scan_axis == 3) e.phi = start;
    } else if (contains(line, "cassette rotx") && contains(line, "2 theta")) {
      float v = 0;
      try {
        if (fortio::read_list(std::string_view(line).substr(line.find("2 theta") + 7), v) == 0) break;
      } catch (const fortio::Error&) {
        break;
      }
      e.two_theta = v;
    }
  }
  scratch.rewind();
  const int n = f - 1;
  frames_read_ = n;
  // One collection line per frame is needed for dircos; the flag is only ever cleared here, never
  // set.
  if (n != collections) dircos = false;
  for (int i = 0; i < n; ++i)
    for (int j = 1; j <= 3; ++j) {
      // Reversing the first and third rows is a half turn about the second axis, so the
      // determinant keeps its sign. It is done once per read, after parsing, and leaves the a
      // matrix as it was.
      Mat3f& u = entries_[static_cast<std::size_t>(i)].u;
      el(u, 1, j) = -el(u, 1, j);
      el(u, 3, j) = -el(u, 3, j);
    }
  return wavelength;
}

bool matrices_equal(const Mat3f& a, const Mat3f& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > 0.05F) return false;
  return true;
}

// For a rotation matrix, the transpose times an equal matrix is the identity, so r shows how far a
// frame is turned from u0. The loop does not stop at the first difference because r has to be
// filled for each frame.
bool FrameTable::compare_with_reference(const Mat3f& u0, int frames) {
  bool differs = false;
  for (int f = 1; f <= frames && f <= static_cast<int>(max_frames); ++f) {
    FrameEntry& e = entries_[static_cast<std::size_t>(f - 1)];
    e.r = multiply(transposed(e.u), u0);
    if (!matrices_equal(e.r, identity())) differs = true;
  }
  return differs;
}

// Gives the setting at the middle of the scan: a start of 30 with a width of 1 yields 30.5 on the
// scanned axis. The table itself keeps the start angle.
FrameData FrameTable::frame(int f) const {
  const FrameEntry& e = entry(f);
  FrameData d;
  d.ub = e.a;
  d.u = e.u;
  d.setting = {e.omega, e.kappa, e.phi};
  if (e.scan_axis == 1) d.setting.omega += e.width / 2;
  if (e.scan_axis == 3) d.setting.phi += e.width / 2;
  d.width = e.width;
  d.tolerance = e.tolerance;
  d.two_theta = e.two_theta;
  d.scan_axis = e.scan_axis;
  return d;
}

// A heap sort of indices: the keys stay in place and the result lists 0-based positions by
// ascending key, so {3, 1, 2} gives {1, 2, 0}. It is not stable: {5, 5} gives {1, 0}, so another
// sort could change the order of equal keys.
std::vector<std::size_t> sort_index(const std::vector<std::int64_t>& key) {
  const std::size_t n = key.size();
  std::vector<std::size_t> index(n + 1);  // 1-based as the heap walk is written
  for (std::size_t j = 1; j <= n; ++j) index[j] = j;
  if (n > 1) {
    std::size_t l = n / 2 + 1, r = n;
    const auto k = [&](std::size_t i) { return key[i - 1]; };
    while (true) {
      std::size_t t = 0;
      // While l is above 1 the heap is being built from the last parent upwards. After that, each
      // pass moves the largest remaining index to position r and shrinks the heap.
      if (l > 1) {
        --l;
        t = index[l];
      } else {
        t = index[r];
        index[r] = index[1];
        --r;
        if (r == 1) {
          index[1] = t;
          break;
        }
      }
      const std::int64_t q = k(t);
      std::size_t i = l, j = 2 * l;
      // Sifts t down: the larger child moves up while it exceeds q, and setting j past r ends the
      // walk.
      while (j <= r) {
        if (j < r && k(index[j]) < k(index[j + 1])) ++j;
        if (q < k(index[j])) {
          index[i] = index[j];
          i = j;
          j = 2 * j;
        } else {
          j = r + 1;
        }
      }
      index[i] = t;
    }
  }
  std::vector<std::size_t> out(n);
  for (std::size_t j = 0; j < n; ++j) out[j] = index[j + 1] - 1;
  return out;
}

}  // namespace framesrv
