// Integrated reflection files (.raw) of a SMART-SAINT area-detector collection, read record by record,
// summarised, and written as UNIMERGE reflection files with batch numbers by one of three rules.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The record layout of a .raw line (213 columns).
inline constexpr std::string_view saint_raw_format =
    "(3I4,2F8.0,I4,6F8.5,1X,A2,2F7.2,F8.2,2F7.2,F8.2,F6.3,F5.2,3F7.2,I2,I5,I9,I7,F7.2,I4,F6.3,I11,I3)";

struct SaintReflection {
  int h = 0, k = 0, l = 0;
  double intensity = 0, sigma = 0;
  int batch = 0;
  std::array<double, 6> cosines{};  // as the file holds them, pairwise
  double frame = 0;
  double time = 0;  // elapsed exposure time, hours
};

// One line; false when it does not read in the layout above.
bool read_saint_record(std::string_view line, SaintReflection& reflection);

// The reflections of a file, lines h = k = l = 0 and blank lines left out. `error` names the file and
// line of the first line that does not read ("" when all read); reading stops there.
struct SaintFile {
  std::vector<SaintReflection> reflections;
  std::string error;
};
SaintFile read_saint_file(const std::filesystem::path& file);

// The ranges the summary shows.
struct SaintSummary {
  double min_intensity = 1e10, max_intensity = -1e10;
  long min_minutes = 1000000, max_minutes = -1000000;  // exposure time x 60, rounded
  long min_frame = 1000000, max_frame = -1000000;
  long reflections = 0;
  double min_time = 1000000, max_time = -1000000;  // hours
};
SaintSummary summarise_saint(const std::vector<SaintReflection>& reflections);

// One UNIMERGE record: (3I5,2F10.2,I5,6F9.5,F9.3) when I and sigma are at most 1,000,000, F10.1 when
// at most 10,000,000, else I10 with both rounded; cosines regrouped d1 d3 d5 d2 d4 d6 and the time
// follow only `with_cosines`. A value too wide for its field widens it.
std::string saint_unimerge_record(const SaintReflection& r, int batch, bool with_cosines);

enum class SaintBatchRule : std::uint8_t { original = 1, exposure_time = 2, per_file = 3 };

struct SaintInput {
  std::filesystem::path file;
  int batch = 1;  // the file's batch number under the per-file rule
};

struct SaintConversion {
  long reflections = 0;
  int min_batch = 1000000, max_batch = 0;
  double first_tmin = 0;  // smallest time of the first file, hours
  double last_tmax = 0;   // largest time of the last file, hours
  std::string error;      // a file missing or damaged: nothing is written
};

// Writes the files joined into `outputs[0]`, or each into its own outputs[i] when there are as many
// outputs as inputs. `increment_minutes` is the time bin of the exposure-time rule. `progress` hears
// files done / files.
SaintConversion convert_saint_files(const std::vector<SaintInput>& inputs,
                                    const std::vector<std::filesystem::path>& outputs, SaintBatchRule rule,
                                    double increment_minutes, const std::function<void(double)>& progress = {});

// "smart01_hkl.unimerge" ... for the one-by-one output.
std::string saint_individual_name(int position);

}  // namespace orvex
