// SHELX HKLF 4 reflection records: the one record layout through which every reflection writer of the
// suite writes, with or without the six direction cosines.
//
//   columns  1-12  h, k, l            (3I4)
//           13-28  I, sigma           2F8.2, 2F8.1, 2F8.0 or 2I8, one form for both
//           29-32  batch              I4, always written
//           33-80  direction cosines  6F8.5 (incident and diffracted beam, axis by axis), WRSHREFD only
//
// The form of I and sigma is the first of F8.2, F8.1, F8.0 and I8 whose bound (99999.99, 999999.9,
// 9999999.0, 1.0E8) neither value exceeds; the I8 form rounds halves away from zero. A record that cannot
// be written in its columns is not written, and the writer says so instead of dropping it unseen.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace orvex {

inline constexpr int shelx_record_length = 32;
inline constexpr int shelx_record_length_with_cosines = 80;

enum class RecordStatus : std::uint8_t {
  written,
  too_large,       // I or sigma above 1.0E8, not a number, or too long for every form
  field_overflow,  // an index, the batch number or a cosine does not fit its columns
  write_failed,    // the file refused the line (unit not open, disk full)
};

// The record text without a line end (32 characters, 80 with cosines), appended to out. Returns the
// status; nothing is appended unless it is `written`.
RecordStatus format_shelx_record(std::string& out, int h, int k, int l, float intensity, float sigma, int batch);
RecordStatus format_shelx_record(std::string& out, int h, int k, int l, float intensity, float sigma, int batch,
                                 std::span<const float, 6> cosines);

// One record and its line end written to an open stream, or to the open file unit `unit`.
RecordStatus WRSHREF(std::ostream& out, int h, int k, int l, float intensity, float sigma, int batch);
RecordStatus WRSHREF(int unit, int h, int k, int l, float intensity, float sigma, int batch);
RecordStatus WRSHREFD(std::ostream& out, int h, int k, int l, float intensity, float sigma, int batch,
                      std::span<const float, 6> cosines);
RecordStatus WRSHREFD(int unit, int h, int k, int l, float intensity, float sigma, int batch,
                      std::span<const float, 6> cosines);

// The account of one file's records: a writer passes every status through add() and, at the end, reports
// what was not written. Only records counted as written are in the file.
class RecordTally {
 public:
  RecordStatus add(RecordStatus status) noexcept {
    ++counts_[static_cast<std::size_t>(status)];
    return status;
  }
  long written() const noexcept { return counts_[0]; }
  long too_large() const noexcept { return counts_[1]; }
  long field_overflow() const noexcept { return counts_[2]; }
  long write_failed() const noexcept { return counts_[3]; }
  long not_written() const noexcept { return counts_[1] + counts_[2] + counts_[3]; }

  // Flushes the file at its end. A file that refuses the flush (disk full) holds an unknown part of the
  // records: none of them counts as written any more. Returns true when the flush succeeded.
  bool finish(std::ostream& out);

  // "" when every record was written; otherwise a message naming the file (without its folder) and the
  // number of records left out, by reason.
  std::string summary(std::string_view file) const;
  // Shows the summary in an information box when a record was left out; returns not_written().
  long report(std::string_view file) const;

 private:
  std::array<long, 4> counts_{};
};

}  // namespace orvex
