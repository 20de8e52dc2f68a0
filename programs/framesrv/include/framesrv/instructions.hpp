// framesrv.ins: the keyword file that sets every parameter of one conversion run.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "framesrv/geometry.hpp"

namespace framesrv {

inline constexpr std::size_t max_scan_sets = 100;

enum class IncidenceModel { none = 0, exponential = 1, polynomial = 2 };

struct Instructions {
  std::vector<std::string> scan_sets;  // lower case, at most 7 characters each, at most 100
  int index_sign = 1;                  // -1: indices multiplied by -1 on output
  ReciprocalCell reciprocal;           // as read; the conversion replaces it
  UnitCell cell{0, 0, 0, 0, 0, 0};     // zeros without a dcell card
  Mat3f u{};
  Mat3f b{};
  bool orient = false;  // crystal orientation from each frame header
  float stl_min = 0.0F;
  float stl_max = 10.0F;
  float alpha = 48.9807F;  // kappa tilt, degrees
  float chi_max = 10.0F;
  int batch_mode = 0;  // >0 one batch number, 0 frame numbers, <0 scan-set numbers
  bool dircos = false;
  bool scale_factors = false;  // the caller's default stands unless "yes"
  bool sum_partials = true;    // the caller's default stands unless "no"
  bool reject = false;
  bool reindex = true;
  float min_incidence_cos = 0.7F;
  IncidenceModel incidence_model = IncidenceModel::none;
  std::array<float, 5> incidence{};
  // "framesrv.ins, line 3: ..." for each card that gives no cell; a run converts nothing while there is one.
  std::vector<std::string> faults;
};

// Reads `path` over the defaults (the caller's scale_factors and sum_partials are kept when the file says
// nothing of them) and appends the heading and the echo of every instruction to `listing`. A missing file
// leaves every default and yields no scan set.
Instructions read_instructions(const std::filesystem::path& path, std::string& listing, bool scale_factors = false,
                               bool sum_partials = true);

}  // namespace framesrv
