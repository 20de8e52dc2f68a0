// The spherical and cylindrical correction: every reflection of a SHELX reflection file multiplied by
// the tabulated relative correction A*(theta)/A*(0) of a sphere or a cylinder of the given mu R.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

enum class CrystalShape { sphere = 1, cylinder = 2 };

// The factors at Bragg angle theta (degrees): relative A*(theta)/A*(0) and the absolute transmission
// 1/A*(theta); both -1 where the cylinder correction has no value (mu R outside 0.1 .. 10).
struct ShapeFactors {
  double relative = 1, transmission = 1;
};

// The transmission of a sphere or of a cylinder (both beams perpendicular to its axis) of one mu R,
// integrated over the crystal at every half degree of theta and interpolated in its logarithm between.
// The library's A* tables are interpolated too coarsely at low angles and high mu R (A* of a cylinder
// of mu R = 10 off by 15 % at theta = 0) for a correction that should hold to a few parts in a thousand.
// The sphere is integrated at its own mu R, however small; at 0 or below, and above 10, there is no
// correction (both factors 1). The cylinder has none outside 0.1 .. 10 (both -1).
class ShapeTransmission {
 public:
  ShapeTransmission(CrystalShape shape, double muR);
  ShapeFactors at(double theta) const;

 private:
  static constexpr int steps = 180;  // half degrees from 0 to 90
  int state_ = 0;                    // 0 computed, 1 no correction (1, 1), -1 no value (-1, -1)
  std::array<double, steps + 1> log_t_{};
};

ShapeFactors shape_factors(CrystalShape shape, double theta, double muR);

struct ShapeCorrectionResult {
  enum class Status { done, unreadable_input, not_written };
  Status status = Status::done;
  std::string message;  // why nothing was written
  long corrected = 0;   // records written corrected
  long dropped = 0;     // outside the cylinder table
  long skipped = 0;     // records that cannot be used (a line that does not read, I or sigma beyond reach)
  // Those records (the first ten named with file and line, then the count) and the note of blank lines
  // among the records.
  std::vector<std::string> left_out;
  long not_written = 0;  // records too large for their columns
  bool cosines = false;
  // Transmission over the corrected reflections (start values when none was).
  double t_min = 100000.0, t_max = -100000.0, t_sum = 0;
  double t_mean() const { return corrected > 0 ? t_sum / static_cast<double>(corrected) : 1.0; }
  // Bragg angles of every reflection read, corrected or not.
  double theta_max = 0, theta_min = 1000;
};

// Corrects `input` up to its end record into `output` (written whole, atomically, with the input's line
// ends, what follows the end record copied after the output's own byte for byte; nothing is written when
// the input holds no readable reflection, nor for a file of another layout, which is refused with the
// reader's words in `message`). Blank lines are passed over; they and the records left out are named in
// `left_out`. Angles come from the cell and wavelength. Throws syskit::SystemError when the input cannot
// be opened or the output cannot be written.
ShapeCorrectionResult correct_for_shape(CrystalShape shape, double muR, const xtalmath::UnitCell& cell,
                                        double wavelength, const std::filesystem::path& input,
                                        const std::filesystem::path& output);

// The curve of the graph: 100 angles from the smallest Bragg angle in steps of a hundredth of the range,
// and the relative factor (absolute = false) or the transmission at each.
struct ShapeCurve {
  std::array<double, 100> theta{};
  std::array<double, 100> value{};
};
ShapeCurve shape_curve(CrystalShape shape, double muR, double theta_min, double theta_max, bool absolute);

}  // namespace orvex
