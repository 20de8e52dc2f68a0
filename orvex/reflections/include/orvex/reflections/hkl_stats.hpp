// Reflection statistics of the current reflection file: sigma(I)/I by resolution shell, the ranges of
// the data, and the mean I/sigma(I) of the zones and rows that carry centring, glide and screw
// conditions, with the rows that look systematically absent marked.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The reflections of the statistics, as read (F data already turned into F-squared).
struct HklStatsData {
  std::vector<int> h, k, l;
  std::vector<double> intensity, sigma;  // sigma as stored: 0.01 for a read sigma of 1e-4 or less
  std::vector<double> sigma_read;        // sigma as read, for the sigma(I)/I classes
  long blank_lines = 0;                  // among the records, passed over
  long unreadable = 0;                   // records left out: unreadable, or I or sigma no number that fits
  std::vector<std::string> left_out;     // the first ten of them named, then their count, then HklReading::notices
  std::size_t size() const noexcept { return h.size(); }
};

// Reads a SHELX reflection file as (3I4,2F8.0) up to its end record 0 0 0 (what follows it is a program's
// notes, no reflection): blank lines and records that cannot be used before it are skipped (and counted). data_type 3
// (F, sigma(F)) converts to F-squared.
// Throws syskit::SystemError when the file cannot be opened.
HklStatsData read_hkl_stats_data(const std::string& file, int data_type);

// One table of the absence examination.
struct AbsenceTable {
  std::string title;  // " Zone <h 0 l>"
  int rows = 0;
  std::array<std::string, 13> labels;  // 15 characters each
  std::array<double, 13> sums{}, counts{}, means{};
  std::array<std::string, 13> remarks;  // 15 characters, "" when blank
};

// The nine tables in listing order (general, <h00>, <0k0>, <00l>, <hk0>, <h0l>, <0kl>, <hhl>, <h-hl>),
// with the remarks against the reference I/sigma of the general table.
std::vector<AbsenceTable> hkl_absence_tables(const HklStatsData& data);

// HKL_ABSENCES: the examination, to the window and the listing.
void hkl_absences(const HklStatsData& data, const std::function<void(std::string_view)>& window, std::ostream* listing);

// The data type that the first HKLF card of an instruction file gives: 3 for F (HKLF 3), 4 for F-squared
// (HKLF 2, 4, 5 or 6), 0 when the file is missing, has no HKLF card or its first one gives another code
// or none (the data type is then to be asked; F-squared is what the question proposes).
int hkl_data_type_of(const std::string& ins);

// The shell table, the ranges and the absence examination of `data`, to the window and the listing.
// sintl gives sin(theta)/lambda of a reflection. False (after the message) when the cell and the
// wavelength put a shell bound beyond 1/lambda.
bool hkl_statistics(const HklStatsData& data, double lambda, const std::function<double(int, int, int)>& sintl,
                    const std::function<void(std::string_view)>& window, std::ostream* listing);

// The job of Data > "HKL STATS" once the data type of `file` is known (3 F, 4 F-squared): the reflections
// read, the statistics to the job output window and to "hklstats.lst" in the structure folder, with the
// model's cell and wavelength (0.71073 when it has none). A file that cannot be read, one without a
// usable reflection (no listing is then written) or a listing that cannot be written is reported in a box.
void hkl_stats_job(const std::string& file, int data_type);

}  // namespace orvex
