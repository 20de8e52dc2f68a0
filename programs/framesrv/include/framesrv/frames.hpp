// The frames of a conversion run: the Denzo integration files of the chosen scan sets, found in the folder
// that framesrvdir.dat names, copied one after another into the frame scratch file (each followed by a
// line "endfile"), numbered 1, 2, 3 ... in that order, with the ranges of frames that belong to one scan
// set, and the per-frame header table read back from the scratch file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framesrv/geometry.hpp"

namespace framesrv {

inline constexpr std::size_t max_frames = 10000;
inline constexpr std::size_t max_range_entries = 400;

using LineSink = std::function<void(std::string_view)>;

// The frame scratch file: an unnamed temporary file that disappears when closed.
class ScratchFile {
 public:
  ScratchFile();
  void write_line(std::string_view line);
  void rewind();
  // The next line without its newline; false at the end of the file.
  bool read_line(std::string& line);

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  bool writing_ = false;
};

// Start (1-based) and length of the first and second digit group of a name; 0, 0 for a missing group.
struct DigitGroups {
  int first_start = 0, first_length = 0, second_start = 0, second_length = 0;
};
DigitGroups digit_groups(std::string_view name);

// The names (without folder) and sizes of the files that match the wildcard path, at most `maximum`, in
// the order of the folder listing.
struct ListedFile {
  std::string name;
  std::uint64_t size = 0;
};
std::vector<ListedFile> list_files(const std::string& pattern, std::size_t maximum);

// Frame numbers where the ranges of scan sets begin and end: entries 2r-1 and 2r are the first and last
// frame of range r.
struct FrameRanges {
  std::vector<int> entries;  // at most max_range_entries
  // The range number of the frame, 0 when it lies in none.
  int scan_set_of(int frame) const;
  // True when the frame is the first or the last of some range.
  bool at_edge(int frame) const;
};

struct FrameCollection {
  bool listed = false;  // some *.x file was found in the folder
  int frames = 0;
  FrameRanges ranges;
  std::vector<std::string> files;  // the paths in frame order
  // Frame files that are missing from a scan set, cannot be opened or do not read whole, one text each
  // ("Frame file s01f0007.x ends early at line 43: its reflection list does not end"). A run with any of
  // them cannot number its frames as the data were collected.
  std::vector<std::string> faults;
};

// Reads and deletes framesrvdir.dat in `folder`, selects the *.x files of the scan sets, sorted by scan set
// and then by the frame number of the name (numerically), and copies them into `scratch`. Announces the
// files read on `window`. Each file is checked as it is copied (check_frame_file); a gap in the frame
// numbers of a scan set, and a frame whose trailer lacks lines that most frames of the run have, are
// faults too.
FrameCollection collect_frames(const std::filesystem::path& folder, const std::vector<std::string>& scan_sets,
                               ScratchFile& scratch, const LineSink& window);

struct FrameEntry {
  Mat3f a{};  // Denzo A matrix: the frame's orientation matrix
  Mat3f u{};  // the frame's U, rows 1 and 3 negated once read
  float omega = 0, kappa = 0, phi = 0;
  float width = 0, tolerance = 0, two_theta = 0;
  int scan_axis = 0;     // 1 omega, 3 phi, 0 not stated
  Mat3f r = identity();  // re-indexing matrix against the reference orientation
};

// What the conversion needs of one frame, the scan angle at the middle of the frame.
struct FrameData {
  Mat3f ub{}, u{};
  Setting setting;
  float width = 0, tolerance = 0, two_theta = 0;
  int scan_axis = 0;
};

// The per-frame header table. It lives as long as the server: a field that a frame's file does not
// supply keeps its value from an earlier run.
class FrameTable {
 public:
  FrameTable() : entries_(max_frames) {}
  // Reads the headers of the scratch file; returns the wavelength of the last frame. Clears `dircos`
  // when the number of frames read differs from the number of "goniostat data collection" lines.
  float read(ScratchFile& scratch, bool& dircos);
  int frames_read() const { return frames_read_; }
  // Sets every frame's re-indexing matrix U(f)^T U0; returns true when one differs from unity.
  bool compare_with_reference(const Mat3f& u0, int frames);
  FrameData frame(int f) const;
  const FrameEntry& entry(int f) const { return entries_.at(static_cast<std::size_t>(f - 1)); }

 private:
  std::vector<FrameEntry> entries_;
  int frames_read_ = 0;
};

// Two matrices are equal when no element differs by more than 0.05.
bool matrices_equal(const Mat3f& a, const Mat3f& b);

// The index that puts the keys in ascending order (a heap sort: equal keys come out in the order the
// conversion's output files have always had). Keys are 64-bit so that large index and frame ranges fit.
std::vector<std::size_t> sort_index(const std::vector<std::int64_t>& keys);

}  // namespace framesrv
