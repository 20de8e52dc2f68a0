// The reflection-profile viewer's data side: recognising a CAD4 or Siemens P4 data file, reading it one
// reflection at a time with the 96-step scan profile, the packed profile numbers of P4 files, the search
// modes, and the numbers the window shows (plot limits, smoothing, the info table, the cursor readout).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::profiles {

inline constexpr int steps = 96;

enum class FileKind { none = -1, cad4 = 0, p4 = 1 };

struct ViewerReflection {
  int number = 0, h = 0, k = 0, l = 0;
  double psi = 0;
  int npi = 0;
  long bl = 0, p = 0, br = 0;
  double theta = 0, phi = 0, omega = 0, chi = 0;
  double scan_width = 0, scan_speed = 0;
  long time = 0;         // seconds (CAD4: the elapsed X-ray time counter)
  int sign_field = 0;    // CAD4: the 3-digit integer of columns 60-62 of the angle record
  double intensity = 0;  // P4 only
  std::array<long, steps> counts{};
  std::array<char, 6> flags{' ', ' ', ' ', ' ', ' ', ' '};
};

// Search modes 1 to 9.
enum class SearchMode { sequential = 1, zone_0kl, zone_h0l, zone_hk0, axis_h00, axis_0k0, axis_00l, hkl, nref };
std::string_view search_mode_name(SearchMode mode);

// The result of one read: a reflection, the end of the data (the file is rewound) or an error.
enum class ReadStatus { read = 0, end = 1, error = 2 };

// The 48 header record names of P4 files.
extern const std::array<std::string_view, 48> p4_record_names;

// Decodes 96 packed numbers of a P4 profile text (the first 96 when it holds more); false, with the
// counts untouched, when it holds fewer.
bool decode_profile(std::string_view text, std::array<long, steps>& counts);

// One reflection of a P4 file with its fields as the file gives them.
struct P4Reflection {
  int number = 0;  // negative for a standard
  int h = 0, k = 0, l = 0;
  double two_theta = 0, omega = 0, phi = 0, chi = 0;
  double scan_width = 0, speed = 0;  // degrees, degrees per minute
  long bl = 0, p = 0, br = 0;
  double intensity = 0, sigma = 0, hours = 0;
  std::array<long, steps> counts{};
};

// The open data file, read strictly in sequence; only the end of the data and rewind() go back.
class ProfileFile {
 public:
  // Probes the type from up to 20 lines: a P4 header record name makes it P4, else CAD4. none when it
  // cannot be opened (message empty) or ends within the probe (message "Datafile error at : " ...).
  FileKind open(const std::filesystem::path& path, std::string& message);
  void close();
  void rewind() { pos_ = 0; }
  FileKind kind() const { return kind_; }
  // Reads the next reflection into r. message receives the status line of an end or an error; an
  // error that makes the file unusable sets kind() to none.
  ReadStatus next(ViewerReflection& r, std::string& message);
  // The next reflection of a P4 file as the file gives it. A profile text without 96 numbers is an
  // error too; `fields_read` then tells it from a record whose fields cannot be read.
  ReadStatus next_p4_record(P4Reflection& r, std::string& message, bool& fields_read);

 private:
  bool line(std::string& text);
  ReadStatus next_cad4(ViewerReflection& r, std::string& message);
  ReadStatus next_p4(ViewerReflection& r, std::string& message);
  ReadStatus end(std::string& message);

  std::vector<std::string> lines_;
  std::size_t pos_ = 0;
  FileKind kind_ = FileKind::none;
};

struct SearchTarget {
  int number = 1;
  int h = 0, k = 0, l = 0;
};
bool wanted(SearchMode mode, const SearchTarget& target, const ViewerReflection& r);

// Five-point smoothing, `passes` times; nothing for no passes or fewer than 6 points. Negative results
// become 0.
void smooth(int passes, std::span<double> y);

// What the plot draws: x in degrees along the scan, y the (smoothed) counts, the limits before the
// y widening. nullopt when the counts add up to 0 or less.
struct ProfilePlot {
  std::array<double, steps> x{}, y{};
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};
std::optional<ProfilePlot> profile_plot(const ViewerReflection& r, bool smoothing);

// The info-table values of rows 3 to 11 (index 0 is row 3), rows 4 to 11 left-justified.
std::array<std::string, 9> reflection_info(const ViewerReflection& r, FileKind kind);
// A readout of rows 12 and 13: 6 characters, 3 decimals, left-justified.
std::string degrees_text(double degrees);
std::string reflection_type(const ViewerReflection& r);  // "Normal", "Intensity control" or "Not measured"

// The scan angle under the mouse at pixel x of a region `width` wide (margin of a tenth).
double cursor_degrees(int x, int width, double scan_width);

}  // namespace orvex::profiles
