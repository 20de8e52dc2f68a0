// Reading SHELX HKLF 4 reflection records: the one reader of the layout that shelx_records.hpp writes,
// for every part of the suite that takes reflections in (the reflection list, the space-group
// assignment, sort and merge, the E and reflection statistics, the solver).
//
//   columns  1-12  h, k, l            I4 each
//           13-28  I, sigma           F8.0 each
//           29-32  batch              I4
//           33-80  direction cosines  F8.5 each
//
// A field reads as a Fortran READ with that format reads it: a blank field (or one beyond the end of a
// short line) is 0; blanks and tabs inside a field are ignored; a sign may lead; a real may carry a
// point, an exponent (1.5E3, 1.5D3, 1.5+3), or be Inf or NaN; F8.0 takes a real without a point as a
// whole number, F8.5 takes its last five digits as decimals. Anything else makes the field unreadable.
// Columns after the last field a caller takes are not looked at.
//
// I and sigma must also fit the columns that the suite's writer (shelx_records.hpp) puts them back in:
// its widest form is I8 of the single-precision value, so a value that does not round to a whole number
// from -9999999 to 99999999 as a REAL (1.00E+30, 99999999 itself, which is 1.0E8 as a REAL) could only
// be written as asterisks. Such a record is refused like one that does not read: no reader takes a value
// that no file, listing or export could give back.
//
// Most fields of real files are plain numbers, decoded here directly (no allocation, no locale); the
// rest go to fortio, so that every field reads to the same value as a formatted READ gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fortio/error.hpp"
#include "fortio/lines.hpp"

namespace orvex {

// One record as read. Fields a caller does not take stay 0.
struct HklRecord {
  int h = 0, k = 0, l = 0;
  double intensity = 0, sigma = 0;
  int batch = 0;
  std::array<double, 6> cosines{};

  // The closing record of the data.
  bool is_end() const noexcept { return h == 0 && k == 0 && l == 0; }
};

// The last field a caller takes: a record is readable when every field up to it decodes, I and sigma
// (where taken) as finite numbers that fit their columns (fits_hkl_columns).
enum class HklFields : std::uint8_t {
  intensity,  // h, k, l, I            (3I4,F8.0)
  sigma,      // and sigma             (3I4,2F8.0)
  batch,      // and the batch number  (3I4,2F8.0,I4)
  cosines,    // and the six cosines   (3I4,2F8.0,I4,6F8.5)
};

struct HklReadOptions {
  HklFields fields = HklFields::sigma;
  // I and sigma rounded to single precision, as REAL variables read them (every float value is held
  // exactly by the double of the record).
  bool single_precision = false;
};

// Decodes one line (without its line end). True when the fields of `options` read; `record` then holds
// them. A line of blanks reads as the closing record 0 0 0, as in Fortran.
bool read_hkl_record(std::string_view line, HklRecord& record, const HklReadOptions& options = {});

namespace hkl_detail {
// read_hkl_record without its fast path for well-formed lines: every field decoded on its own. The
// tests hold the fast path to it.
bool read_hkl_record_by_fields(std::string_view line, HklRecord& record, const HklReadOptions& options);
}  // namespace hkl_detail

// Why read_hkl_record refuses a line: its first unreadable field (column, text, reason) with the file
// and line given; nullopt when the line reads.
std::optional<fortio::ReadError> find_hkl_record_error(std::string_view line, const HklReadOptions& options,
                                                       std::string_view file, long line_number);

// A line of nothing but blanks, tabs and carriage returns in its first 80 columns: no record.
bool is_blank_hkl_line(std::string_view line) noexcept;

// Room to reserve for the records of a file of `bytes` bytes, so that the storage never grows by
// copying: one record for every 29 bytes (the shortest record that carries I and sigma, 28 columns
// and a line end), at most `limit`.
std::size_t expected_hkl_records(std::uintmax_t bytes, std::size_t limit) noexcept;

// A reflection file whose records stop without the closing 0 0 0 record may have been cut short (a copy
// or a transfer that stopped, a full disk): its readers take what is there, and the user hears of it
// once per job, through the sink the job layer installs. Without a sink nothing is said.
using HklNoticeSink = std::function<void(const std::string& text)>;
// Installs the sink; returns the previous one.
HklNoticeSink set_hkl_notice_sink(HklNoticeSink sink);
// A new job: the next file without its end record is reported again.
void reset_hkl_notices() noexcept;
// Reports `file` (its name as messages give it) as ending without its end record, unless a file was
// already reported since the last reset_hkl_notices().
void report_missing_end_record(std::string_view file);
// The text of that report.
std::string missing_end_record_text(std::string_view file);

// True when `value` (I or sigma as read) fits the record's columns as the writer writes them.
bool fits_hkl_columns(double value) noexcept;

// The records that one reading of a file refused (I or sigma not a finite number or beyond the columns,
// a field that does not read), for the summary the user sees: the first ten named with their file and
// line, every one counted. Every reader leaves such a record out and reads on to the end record.
class HklRefusedRecords {
 public:
  static constexpr std::size_t named_limit = 10;

  // Counts line `number` of `file` (any folder is dropped in the texts), which read_hkl_record refused
  // under `options`, and names it while fewer than ten are named.
  void add(std::string_view line, const HklReadOptions& options, std::string_view file, long number);
  // The same for a refusal whose reason is known.
  void add(const fortio::ReadError& why);

  long count() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // "sucrose.hkl line 8: the intensity "1.00E+30" does not fit ..." for the first ten.
  const std::vector<std::string>& named() const noexcept { return named_; }
  // The count for a summary: "1 record of sucrose.hkl could not be used and was left out"; "" for none.
  std::string count_line() const;
  // The named records, then the count line; none for none.
  std::vector<std::string> lines() const;

 private:
  std::string file_;
  long count_ = 0;
  std::vector<std::string> named_;
};

// Tells the user, through the notice sink, of the records a reading refused: the named lines and the
// count in one text (lines parted by '\n'). The same refusals of the same file are told once while the
// program runs: a file that several steps of a job read in turn is named once, and each step's own
// summary counts it. Nothing is said for none, nor without a sink.
void report_refused_records(const HklRefusedRecords& refused);

// Copies what is left of `in` to `out` as it stands, byte for byte. False when reading `in` failed.
bool copy_rest_of_stream(std::istream& in, std::ostream& out);

// Copies the bytes of `file` that follow its line `end_record_line` (the end record, numbered as
// HklRecordReader::line_number() numbers it) to `out` byte for byte: the notes a program left after the
// data belong to the file, and every program that rewrites it keeps them. False when the file cannot be
// opened or read.
bool copy_after_end_record(const std::filesystem::path& file, long end_record_line, std::ostream& out);

// A file whose data end before they begin: its end record 0 0 0 comes before any reflection (blank lines
// and lines that do not read passed over), so every reader finds no reflection in it, however many records
// follow. Where it stands and how many lines follow it, for the message that says why nothing was read.
struct LeadingEndRecord {
  long line = 0;         // 1-based, as HklRecordReader numbers lines
  long lines_after = 0;  // a last line without its line end counted
};
// nullopt when a reflection comes first, the file holds no end record, or it cannot be read.
std::optional<LeadingEndRecord> find_leading_end_record(const std::filesystem::path& file,
                                                        const HklReadOptions& options = {});
// "line 1 is the end record 0 0 0, and 9999999 lines follow it unread".
std::string leading_end_record_text(const LeadingEndRecord& end);

// What one line of a reflection file is.
enum class HklLine : std::uint8_t {
  record,      // a reflection
  end_record,  // the closing record 0 0 0 (its fields are in the record)
  blank,       // is_blank_hkl_line
  unreadable,  // read_hkl_record refuses it
  end_of_file,
};

// Reads a reflection file line after line, in large blocks: lines are views into the block, nothing is
// allocated per line. A CR before the line end and a last line without one are taken as they come.
// Nothing stops at the closing record: each caller decides, and a caller reads on past an unreadable
// line (refused() holds it). A file that reaches its end after records but without a closing record is
// reported (report_missing_end_record); the refused lines are reported (report_refused_records) when
// the reading meets the closing record or the end of the file.
//
//   HklRecordReader in(path);
//   for (HklRecord r; ;) {
//     const HklLine kind = in.next(r);
//     if (kind == HklLine::end_of_file || kind == HklLine::end_record) break;
//     if (kind == HklLine::record) use(r);
//   }
class HklRecordReader {
 public:
  // Opens the file, looked up without regard to case when the exact name is missing. Throws
  // syskit::SystemError when it cannot be found or opened; next() throws fortio::Error when it stops
  // being readable.
  explicit HklRecordReader(const std::filesystem::path& path, HklReadOptions options = {});
  // Reads a stream opened by the caller (on a file unit, say), named `name` in messages, holding
  // `size` bytes as far as the caller knows (0 when it does not).
  HklRecordReader(std::istream& in, std::string name, std::uintmax_t size, HklReadOptions options = {});
  ~HklRecordReader();
  HklRecordReader(const HklRecordReader&) = delete;
  HklRecordReader& operator=(const HklRecordReader&) = delete;

  // The next line. `record` holds its fields after `record` and `end_record`; after the others it holds
  // nothing of use.
  HklLine next(HklRecord& record);

  // 1-based number of the line last returned.
  long line_number() const noexcept { return lines_->line_number(); }
  // The file's name as messages give it, and its size when opened.
  const std::string& name() const noexcept { return lines_->name(); }
  std::uintmax_t file_size() const noexcept { return size_; }
  // expected_hkl_records for this file.
  std::size_t expected_records(std::size_t limit) const noexcept { return expected_hkl_records(size_, limit); }
  // After `unreadable`: the first field of that line that does not read, with the file and line number.
  std::optional<fortio::ReadError> find_unreadable_error() const;
  // True once next() has returned end_of_file after at least one record and no closing record.
  bool ended_without_end_record() const noexcept { return records_ > 0 && !end_seen_ && at_end_; }
  // The lines returned as `unreadable` so far.
  const HklRefusedRecords& refused() const noexcept { return refused_; }

 private:
  HklReadOptions options_;
  std::uintmax_t size_ = 0;
  std::ifstream file_;  // when the reader opened the file itself
  std::unique_ptr<fortio::LineReader> lines_;
  std::string_view line_;
  long records_ = 0;
  bool end_seen_ = false;
  bool at_end_ = false;
  HklRefusedRecords refused_;
};

}  // namespace orvex
