// The averaged spot profiles of a KappaCCD frame as Denzo's integration log holds them: the log's
// place, box sizes, batch and the profile blocks of the nine detector sectors, and where each is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profview {

struct FramePaths {
  std::string frame;       // as given
  std::string file_name;   // after the last separator, in lower case
  std::string prefix;      // the file name up to and including its first "f"
  std::string log;         // folder + "denzo" + prefix + ".log"
  std::string postscript;  // folder + file name with ".kcd" replaced by ".ps"
};

// Nothing for a blank path, one without ".kcd", or a file name without "f".
std::optional<FramePaths> frame_paths(std::string_view argument);

struct Block {
  int row = 0, column = 0, contributors = 0;
  int hbox = 0, vbox = 0;
  std::vector<int> values;         // A(i, j): i-th value of value line j, at (i - 1) + hbox (j - 1)
  std::vector<std::uint8_t> mask;  // B(i, j), 1 where the mask line has "-"
  int a(int i, int j) const { return values[static_cast<std::size_t>((i - 1) + hbox * (j - 1))]; }
  bool b(int i, int j) const { return mask[static_cast<std::size_t>((i - 1) + hbox * (j - 1))] != 0; }
};

enum class LogProblem { None, CannotOpen, BoxSize, FrameMissing, BadMask };

// The log of one frame, read whole.
class ProfileLog {
 public:
  // Reads the log and finds the frame in it; problem() tells what stopped it.
  explicit ProfileLog(const FramePaths& paths);
  LogProblem problem() const { return problem_; }
  int hbox() const { return hbox_; }
  int vbox() const { return vbox_; }
  int frames_together() const { return together_; }
  int batch() const { return batch_; }
  std::string title() const;
  // The first nine drawable blocks after the frame's line (fewer when the log ends or a block cannot be
  // read). A mask line that cannot be read sets problem() to BadMask.
  std::vector<Block> blocks(int most = 9);

 private:
  std::optional<Block> next_block();
  std::vector<std::string> lines_;
  std::size_t at_ = 0;
  FramePaths paths_;
  LogProblem problem_ = LogProblem::None;
  int hbox_ = 0, vbox_ = 0, together_ = 1, batch_ = 1;
};

// The sector's viewport as fractions of the view surface (x from the column, y from the row, y up).
struct Viewport {
  double x1, x2, y1, y2;
};
Viewport screen_viewport(int row, int column);
Viewport postscript_viewport(int row, int column);

// D(p, q) = A(q, p) for p = 1..hbox, q = 1..vbox, at (p - 1) + hbox (q - 1); negative values become 0
// unless keep_negative.
std::vector<float> contour_array(const Block& b, bool keep_negative);
// Ten levels from the smallest to the largest element.
std::array<float, 10> contour_levels(const std::vector<float>& d);
// The spot circle's radius from the mask's middle row.
int spot_radius(const Block& b);

// The sector (row, column) under a click in the 605 x 605 drawing region, or nothing.
std::optional<std::pair<int, int>> sector_at(int x, int y);
// The argument text of the 3-D viewer for a sector.
std::string relief_argument(const FramePaths& paths, int row, int column);

}  // namespace profview
