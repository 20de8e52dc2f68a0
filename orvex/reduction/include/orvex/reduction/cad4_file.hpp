// The CAD4 data file: 80-column records keyed by a type number, read whole before anything is reduced, so
// that a damaged file is refused with its line before any output is touched.
//
// Each record is aligned once the file's alignment is known (type 22 found in columns 2-4, 1-3 or 3-5);
// records whose columns 2-8 are blank are passed over. A reflection is a reflection record (type 1), possibly
// others, then its angle record (type 2): the last reflection record before the angle record counts.
#pragma once

#include <array>
#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "xtalmath/api.hpp"

namespace orvex::xcad4 {

// A file that cannot be reduced; what() names the file, the line and the field.
class Cad4ReadError : public std::runtime_error {
 public:
  Cad4ReadError(const std::string& text, long line) : std::runtime_error(text), line_(line) {}
  long line() const noexcept { return line_; }

 private:
  long line_;
};

enum class Alignment { standard = 1, left = 2, right = 3 };

// The shell record with its second continuation record, as the listing shows them (texts, not numbers).
struct Cad4Shell {
  long line = 0;
  std::string theta_low, theta_high, scan_a, scan_b, sigma_limit, sigma_option, speed, time;
  char scan_type = ' ';                                       // column 38
  std::array<std::string, 6> limits{};                        // h from, h to, k from, k to, l from, l to
  int scan_mode() const { return scan_type == '6' ? 2 : 1; }  // 2 omega/2theta, 1 omega
};

struct Cad4Timing {
  long line = 0;
  int seconds = 0;  // interval between intensity checks
};

struct Cad4StandardsList {
  long line = 0;
  int intensity_controls = 0;  // lines with "I" in column 20
};

struct Cad4Orientation {
  long line = 0;
  xtalmath::Mat3 ub{};
  double lambda1 = 0, lambda2 = 0, attenuator = 0;
};

struct Cad4Reflection {
  long line = 0;  // of the reflection record
  int h = 0, k = 0, l = 0;
  char standard = ' ';  // column 27, "I" an intensity-control standard
  char flag1 = ' ';     // column 28: D, C, X, * (profiles follow)
  char flag3 = ' ';     // column 30: W, S, T
  double psi = 0;
  int npi = 0;
  long bl = 0, p = 0, br = 0;
  double theta = 0, phi = 0, omega = 0, kappa = 0;
  long time = 0;
};

using Cad4Record = std::variant<Cad4Shell, Cad4Timing, Cad4StandardsList, Cad4Orientation, Cad4Reflection>;

struct Cad4Data {
  std::string name;  // as messages give the file
  Alignment alignment = Alignment::standard;
  std::vector<Cad4Record> records;  // in file order
  std::size_t reflections = 0;
};

// Throws Cad4ReadError for an unreadable or non-finite number, a record cut short, a negative count, a
// wavelength outside 0.1-3 A, an orientation record cut short or running on past its last field, an attenuator
// factor of 0 or below, a singular orientation matrix, a file without a
// shell record or one that ends inside a shell's continuation records or between the two orientation
// records. A reflection record without its angle record at the end of the file is dropped, as the
// diffractometer leaves it when a collection is stopped.
Cad4Data read_cad4_data(std::istream& in, const std::string& name);
// Throws Cad4ReadError also when the file cannot be opened.
Cad4Data read_cad4_file(const std::filesystem::path& path);

// The type number of a record in the given alignment: columns 2-4, 1-3 or 3-5; 0 for blank, -1 for text.
int record_type(const std::string& record, Alignment alignment);
// Where a record carries the type number: the last of columns 2-4, 1-3 and 3-5 that holds it; none when
// none does.
std::optional<Alignment> alignment_of(const std::string& record, int type);

// The two orientation records (types 31 and 32, as read from the file) laid out as every reader of the file
// takes them: each field in its columns, none cut off and nothing after column 62, an attenuator factor above
// 0. Throws Cad4ReadError naming the file, the line and the field.
Cad4Orientation read_orientation_records(const std::string& record1, long line1, const std::string& record2, long line2,
                                         const std::string& name, Alignment alignment);

}  // namespace orvex::xcad4
