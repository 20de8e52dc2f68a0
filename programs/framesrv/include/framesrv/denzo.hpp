// The Denzo integration files of a run, read one reflection at a time from the frame scratch file, with
// the frame table and, at the end of the data, the summary of the per-frame refinement results.
//
// A .x file as read (columns from 1, every line taken as 80 characters):
//   line 1 title; lines 2-4 row i of A (3 x 15 columns) and of U (3 x 10 columns), each with decimal points
//   in columns 7, 22, 37, 49, 59, 69; line 5 the spindle line (start and end angle, wavelength in 37-48,
//   tolerance in 79-88); then one line per reflection: h k l (3I4), flag (I2, 0 full, 1 partial), I (15-22),
//   a second intensity (23-30), chi-squared (31-37), sigma (38-43), incidence cosine (44-49), detector x
//   (50-56) and y (57-63); a line with h = 999 or another flag ends the list; keyword lines follow.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "framesrv/frames.hpp"
#include "framesrv/geometry.hpp"

namespace framesrv {

struct Measurement {
  int h = 0, k = 0, l = 0;
  float intensity = 0, sigma = 0;
  int frame = 1;
  int partial = 0;  // 0 fully recorded, 1 partial
  float chi_squared = 0;
  float incidence_cos = 0;
  float p = 0, q = 0;  // display coordinates on the 0-511 scale: y * 511/621 and 511 - x * 511/575
};

// How a frame file stands before its lines go into the scratch file. A frame the reader cannot take
// whole would merge with the next one (the frame numbers after it shift, the header table loses count of
// it) or lose its reflections, so a run with such a frame stops before it converts anything.
enum TrailerItem : unsigned {
  trailer_oscillation = 1,  // "oscillation range": the frame's own scan range
  trailer_collection = 2,   // "goniostat data collection": the scan axis, counted for the direction cosines
  trailer_goniostat = 4,    // "goniostat omega ... kappa ... phi": the setting of the frame
  trailer_detector = 8,     // "cassette rotx ... 2 theta": the detector angle
};
inline constexpr unsigned trailer_items = 4;
// The text of a trailer item as the listing names it.
const char* trailer_item_name(unsigned item);

struct FrameFileCheck {
  int fault_line = 0;    // the line where the file stops being readable; 0 when it reads whole
  std::string fault;     // what is wrong, after the file's name: "is empty", "ends early at line 43: ..."
  unsigned trailer = 0;  // the TrailerItem lines present
  int lines = 0;
};

// Checks the lines of one .x file as they go into the scratch file (cut to 200 characters, trailing
// blanks removed): the title, three orientation lines, the spindle line, a reflection list that ends, and
// readable goniostat and detector lines in the trailer.
FrameFileCheck check_frame_file(const std::vector<std::string>& lines);

class DenzoReader {
 public:
  // `listing` and `remarks` receive their lines; `window` the log window's.
  DenzoReader(ScratchFile& scratch, std::string& listing, std::string& remarks, LineSink window);
  // The next accepted reflection; false at the end of the data, once the summary has been written.
  bool next(Measurement& m);
  int overflows() const { return overflows_; }
  int negative_sigmas() const { return negative_sigmas_; }
  int frame() const { return frame_; }
  bool orientation_scatter() const { return orientation_scatter_; }

 private:
  enum class State { first, frame_start, reflections };
  bool start_frame();
  void end_frame();
  void read_trailer();
  void summary();
  void both(const std::string& text);

  ScratchFile& scratch_;
  std::string& listing_;
  std::string& remarks_;
  LineSink window_;
  State state_ = State::first;
  std::string title_;
  std::string line_;
  int frame_ = 1;
  int full_ = 0, partial_count_ = 0;
  int frames_ended_ = 0;
  int overflows_ = 0, negative_sigmas_ = 0;
  bool orientation_scatter_ = false;
  bool ended_ = false;
  float phi1_ = 0, phi2_ = 0;
  Mat3f a_{}, u_{};
  // Sums and sums of squares over frames: A (9), de-rotated U (9), polarization, wavelength, mosaicity,
  // distance, spindle axis (3), vertical axis (3), cell (6), crystal rotations (3).
  static constexpr std::size_t quantities = 37;
  std::array<double, quantities> sum_{}, squares_{};
};

}  // namespace framesrv
