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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <streambuf>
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

// The two column layouts of reflection files that the suite reads: the SHELX HKLF 4 record (above) and
// the UNIMERGE record of the CCD chain (3I5,2F10.0,I5,6F9.5: h, k, l, I, sigma, batch, the three cosines
// of the incident beam, then the three of the diffracted beam; no end record, the data end with the file).
// I and sigma of a UNIMERGE record carry a point, or are whole numbers: the CCD programs write values
// above 10^7 so, and they are read as written.
enum class ReflectionLayout : std::uint8_t {
  shelx,
  unimerge,
};

struct HklReadOptions {
  HklFields fields = HklFields::sigma;
  // I and sigma rounded to single precision, as REAL variables read them (every float value is held
  // exactly by the double of the record).
  bool single_precision = false;
  // The layout the reader takes; a UNIMERGE record always gives every field.
  ReflectionLayout layout = ReflectionLayout::shelx;
  // The reading is told through the notice sink (HklReading::finish); off for a caller that shows notes()
  // in the very box or text that reports its result.
  bool tell = true;
  // The lines stand in the layout's columns, so that the first of them shows whether the file is of the
  // other layout; off for a reader that reads a format of the user's own.
  bool columns = true;
  // Columns 29-32 of a SHELX line hold its batch number, whose sign marks a twin component (HKLF 5): the
  // user hears of a file of them. Off for lines whose columns there hold something else (the angles of a
  // psi scan or of CAMEL's input); not looked at without `columns`.
  bool batch_column = true;
  // The program keeps or leaves out each twin group whole (twin_groups.hpp): the note of a file of twin
  // components says so, where a program of statistics reads each component as a reflection of its own.
  bool keeps_twin_groups = false;
  // Twenty lines before the first record that do not read make a file of another layout, refused whole;
  // off for the import of a format of the user's own, which gives up after misread records of its own count.
  bool judge_opening = true;
  // Blank lines before or among the records are noted: a refinement program that reads the file may take
  // one for the end of the data. Off for a file that no refinement program reads (an .fcf, a file of the
  // user's own that is converted).
  bool note_blank_lines = true;
  // What the lines are, for the message that refuses a file of another layout, where they are not the
  // layout's records ("LIST 4 records (3I4,2F12.2,F10.2,1X,A1)"); a text that outlives the reading.
  std::string_view records_text = {};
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

// A line of nothing but blanks, tabs and carriage returns in its first 80 columns (a record's columns; what
// stands beyond them is no part of a record): no record. Every reader of reflection records takes this test.
bool is_blank_hkl_line(std::string_view line) noexcept;

// Room to reserve for the records of a file of `bytes` bytes, so that the storage never grows by
// copying: one record for every 29 bytes (the shortest record that carries I and sigma, 28 columns
// and a line end), at most `limit`.
std::size_t expected_hkl_records(std::uintmax_t bytes, std::size_t limit) noexcept;

// A reflection file whose records stop without the closing 0 0 0 record may have been cut short (a copy
// or a transfer that stopped, a full disk): its readers take what is there, and the user hears of it
// once while the program runs (every step of a job, and every job, reads the file anew), through the sink
// the program installs. Without a sink nothing is said.
using HklNoticeSink = std::function<void(const std::string& text)>;
// Installs the sink; returns the previous one.
HklNoticeSink set_hkl_notice_sink(HklNoticeSink sink);
// As a program that starts anew: a file without its end record is reported again.
void reset_hkl_notices() noexcept;
// Reports `file` (its name as messages give it) as ending without its end record, unless it was already
// reported since the program started (or the last reset_hkl_notices()).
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
  // Counts `n` more refused records of the file once ten are named (their reasons are not needed).
  void add_unnamed(long n) noexcept { count_ += n; }

  long count() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // The line of the first refused record (0 for none).
  long first_line() const noexcept { return first_line_; }
  // "sucrose.hkl line 8: the intensity "1.00E+30" does not fit ..." for the first ten.
  const std::vector<std::string>& named() const noexcept { return named_; }
  // The count for a summary: "1 record of sucrose.hkl could not be used and was left out"; "" for none.
  std::string count_line() const;
  // The named records, then the count line; none for none.
  std::vector<std::string> lines() const;

 private:
  std::string file_;
  long count_ = 0;
  long first_line_ = 0;
  std::vector<std::string> named_;
};

// Tells the user, through the notice sink, of the records a reading refused: the named lines and the
// count in one text (lines parted by '\n'). The same refusals of the same file are told once while the
// program runs: a file that several steps of a job read in turn is named once, and each step's own
// summary counts it. Nothing is said for none, nor without a sink.
void report_refused_records(const HklRefusedRecords& refused);

// Tells the user `text` (lines parted by '\n') through the notice sink, once while the program runs: a file
// that several steps of a job read in turn is spoken of once.
void report_hkl_notice(const std::string& text);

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
// Why a file read as `options` says gave no reflection, `name` first: "a.hkl: its line 1 is the end record
// 0 0 0, and nothing follows it", or "a.hkl holds no reflection record" (empty, or blank lines alone).
std::string no_reflection_text(const std::filesystem::path& file, const std::string& name,
                               const HklReadOptions& options = {});

// "SHELX HKLF 4 records (3I4,2F8.0,I4)" or "UNIMERGE records (3I5,2F10.0,I5)", for messages.
std::string_view layout_text(ReflectionLayout layout) noexcept;

// The layout a line shows by where its fields end: every writer of either layout right-justifies its
// numbers, so that h, k and l end in columns 4, 8 and 12 of a SHELX record and in columns 5, 10 and 15 of
// a UNIMERGE one, where the other layout has blanks (or, for indices beyond 99, a sign or a leading
// digit). nullopt for a line that shows neither (blank, text, a hand-made record), or both.
std::optional<ReflectionLayout> shown_layout(std::string_view line) noexcept;

// The layout of a file as its first line that is not blank shows it: UNIMERGE where that line shows it,
// else SHELX (whose reader then finds out what else the file may be). Throws syskit::SystemError when
// the file cannot be found or opened.
ReflectionLayout layout_of_file(const std::filesystem::path& file);

// Decodes a UNIMERGE record (without its line end): h, k, l, I, sigma, batch and the six cosines in the
// file's order (incident beam, then diffracted), I and sigma finite and fitting the SHELX record's columns.
// A blank line reads as 0 0 0, as in Fortran. False when a field does not read.
bool read_unimerge_record(std::string_view line, HklRecord& record, bool single_precision = false);
std::optional<fortio::ReadError> find_unimerge_record_error(std::string_view line, std::string_view file,
                                                            long line_number);

// A file of another layout than the one its reader takes: a UNIMERGE file handed to a reader of SHELX
// files (a line before its first record shows it), or one that opens with twenty lines that no record of
// the layout reads. Nothing of such a file is taken.
// Its message names the file and the lines, and is all it says (what() adds no place of its own).
class HklLayoutError : public fortio::ReadError {
 public:
  using fortio::ReadError::ReadError;
  const char* what() const noexcept override { return message().c_str(); }
};

// The one way of reading a reflection file, line after line, for every reader of the suite: what a line
// is, what is passed over and what is said of it.
//
// - The layout of a file is judged where it begins, by the lines before its first record: one that shows
//   the other layout (shown_layout), or `layout_run` of them that do not read, mean a file of another
//   layout: HklLayoutError. Fewer, once a record follows them, are no records (a header of text), named
//   once as that; in a file where no reflection follows they are bad records (below).
// - After the first record a line that does not read is a bad record: left out, named and counted
//   (refused()), and the reading goes on. Such lines after the last record of a file without its end
//   record are no damage but text after the records (a program's summary, say): named once, as that.
// - A blank line (is_blank_hkl_line: blanks, tabs, a CR) is passed over wherever it stands, and the
//   records after it are read. A refinement program may take a blank line for the end of the data, so a
//   blank line before or among the records is noted for the user.
// - In a SHELX file the end record 0 0 0 closes the data; a UNIMERGE file has none, and a 0 0 0 record
//   in it (a blank line reads so) is passed over.
// - A SHELX record whose batch number is negative is a twin component of an HKLF 5 file: every record is
//   read as a reflection as ever, and the user is told once what the file holds.
//
// HklRecordReader follows it for a file or a stream; a reader that decodes lines elsewhere (the solver's,
// on several threads) tells it each line in the file's order.
class HklReading {
 public:
  static constexpr long layout_run = 20;

  // `file` names the file in messages (any folder is dropped).
  HklReading(std::string file, const HklReadOptions& options);

  // What a line is, in the file's order. blank() for a blank line; record() for one that reads (the end
  // record included; `end` says which); unreadable() for one that does not. record() and unreadable()
  // throw HklLayoutError as said above.
  void blank(long number) noexcept;
  void record(std::string_view line, long number, bool end) {
    // Most lines are a record after a record: counted here, without a call, for the readers that tell
    // every line of a large file; the batch columns are looked at for a minus sign alone.
    if (plain_ && !end) {
      ++records_;
      if (twin_check_ && minus_in_batch(line)) note_component(line, number);
      return;
    }
    record_in_full(line, number, end);
  }
  void unreadable(std::string_view line, long number);
  // The same for a reader that decodes the line in a format of its own and knows why it does not read.
  void unreadable(std::string_view line, const fortio::ReadError& why);
  // The reading ends: after the end record (`end_record`) or at the end of the file. Tells the user,
  // through the notice sink, of everything notes() holds and of a SHELX file without its end record; once.
  void finish(bool end_record);

  const std::string& file() const noexcept { return file_; }
  const HklReadOptions& options() const noexcept { return options_; }
  long records() const noexcept { return records_; }
  const HklRefusedRecords& refused() const noexcept { return refused_; }
  // Blank lines with a record before and after them, and the first of them (0 for none).
  long blank_lines() const noexcept { return blank_lines_; }
  long first_blank_line() const noexcept { return first_blank_; }
  // Blank lines before the first record.
  long leading_blank_lines() const noexcept { return leading_blanks_; }
  // The first and the last line after the last record that are no records (the reading at the end of a
  // file without its end record); 0 for none.
  long first_line_after_records() const noexcept { return pending_bad_ > 0 ? pending_first_ : 0; }
  long last_line_after_records() const noexcept { return pending_bad_ > 0 ? pending_last_ : 0; }
  // The lines before the first reflection that do not read (a header), once a reflection follows them; the
  // first and the last of them, and why the first does not read ("" when it was not worked out).
  long lines_before_records() const noexcept { return opening_lines_; }
  long first_line_before_records() const noexcept { return opening_lines_ > 0 ? opening_start_ : 0; }
  long last_line_before_records() const noexcept { return opening_lines_ > 0 ? opening_end_ : 0; }
  const std::string& why_first_line_before_records() const noexcept { return opening_why_; }
  // Records with a negative batch number (twin components), and the first of them.
  long twin_components() const noexcept { return components_; }
  long first_twin_component() const noexcept { return first_component_; }
  // "sucrose.hkl line 50001 is blank: ..." for blank lines among the records; "" for none.
  std::string blank_line_note() const;
  // "sucrose.hkl lines 119066 to 119090 follow the last record and are not records: ..."; "" for none.
  std::string text_after_note() const;
  // "sucrose.hkl: the 19 lines before the first record are not records (lines 1 to 19): ..."; "" for none.
  std::string opening_note() const;
  // What the reading says of the file besides its refused records, one text each, in this order: lines
  // before the first record, blank lines before it, blank lines among the records, text after the records,
  // twin components.
  std::vector<std::string> notices() const;
  // What a reading says besides its count: the named refused records, their count, then notices(); none
  // for a clean file.
  std::vector<std::string> notes() const;

 private:
  // A minus sign in columns 29-32, where a SHELX record has its batch number: the four columns looked at
  // at once, as a word whose byte that is '-' becomes zero.
  static bool minus_in_batch(std::string_view line) noexcept {
    if (line.size() < 32) return line.size() > 28 && line.substr(28).find('-') != std::string_view::npos;
    std::uint32_t x;
    std::memcpy(&x, line.data() + 28, 4);
    x ^= 0x2D2D2D2Du;
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
  }
  void note_component(std::string_view line, long number) noexcept;
  // Refuses the file when a line before the first record shows the other layout.
  void check_layout(std::string_view line, long number) const;
  // record() where there is more to do than count: the first record, the end record, a record after blank
  // lines or lines that did not read.
  void record_in_full(std::string_view line, long number, bool end);
  // An unreadable line after the first record, held until a record follows; `why` when it may be named.
  void hold(long number, const fortio::ReadError* why);
  // True while a line held or refused now would be among the ten named.
  bool may_name() const noexcept {
    return refused_.named().size() + pending_why_.size() < HklRefusedRecords::named_limit;
  }
  std::string leading_blank_note() const;
  std::string twin_note() const;

  std::string file_;
  HklReadOptions options_;
  long records_ = 0;
  long blank_lines_ = 0, first_blank_ = 0;
  long leading_blanks_ = 0, first_leading_blank_ = 0;
  long pending_blanks_ = 0, first_pending_ = 0;             // blank lines since the last record
  long opening_ = 0, opening_start_ = 0, opening_end_ = 0;  // unreadable lines before the first record
  long opening_lines_ = 0;                                  // those of them that a reflection followed
  std::string opening_why_;                                 // why the first of them does not read
  // Unreadable lines since the last record: bad records once a record follows, else text after the records.
  long pending_bad_ = 0, pending_first_ = 0, pending_last_ = 0;
  std::vector<fortio::ReadError> pending_why_;  // those of them that will be named
  long components_ = 0, first_component_ = 0;
  bool plain_ = false;  // a record read and nothing since: the next record is only counted
  bool twin_check_ = false, finished_ = false;
  HklRefusedRecords refused_;
};

// What next() returns.
enum class HklLine : std::uint8_t {
  record,      // a reflection
  end_record,  // the closing record 0 0 0 of a SHELX file (its fields are in the record)
  end_of_file,
};

// Reads a reflection file line after line, in large blocks, as HklReading says: lines are views into the
// block, nothing is allocated per line. A CR before the line end and a last line without one are taken as
// they come. The one reading loop of the suite:
//
//   HklRecordReader in(path);
//   for (HklRecord r; in.next(r) == HklLine::record;) use(r);
//
// after which in.end_record_seen() tells whether the data closed with the end record, and a program that
// writes the file anew keeps what follows it (copy_rest) and its line ends (line_end).
class HklRecordReader {
 public:
  // Opens the file, looked up without regard to case when the exact name is missing. Throws
  // syskit::SystemError when it cannot be found or opened; next() throws fortio::Error when it stops
  // being readable, and HklLayoutError for a file of another layout.
  explicit HklRecordReader(const std::filesystem::path& path, HklReadOptions options = {});
  // Reads a stream opened by the caller (on a file unit, say), named `name` in messages, holding
  // `size` bytes as far as the caller knows (0 when it does not).
  HklRecordReader(std::istream& in, std::string name, std::uintmax_t size, HklReadOptions options = {});
  ~HklRecordReader();
  HklRecordReader(const HklRecordReader&) = delete;
  HklRecordReader& operator=(const HklRecordReader&) = delete;

  // The next record, blank lines and refused records passed over. `record` holds its fields after
  // `record` and `end_record`. After the end record or the end of the file, the reading is told to the
  // user (HklReading::finish) and next() returns end_of_file.
  HklLine next(HklRecord& record);

  // The line last returned, without its line end, and its 1-based number.
  std::string_view line() const noexcept { return line_; }
  long line_number() const noexcept { return lines_->line_number(); }
  // The file's line end, as its first line has it: "\r\n" or "\n", known from the opening of the file on. A
  // program that writes the file anew writes its lines so.
  std::string_view line_end() const { return lines_->line_end(); }
  // The file's name as messages give it, and its size when opened.
  const std::string& name() const noexcept { return lines_->name(); }
  std::uintmax_t file_size() const noexcept { return size_; }
  // expected_hkl_records for this file.
  std::size_t expected_records(std::size_t limit) const noexcept { return expected_hkl_records(size_, limit); }
  bool end_record_seen() const noexcept { return end_seen_; }
  // True once next() has returned end_of_file after at least one record and no closing record.
  bool ended_without_end_record() const noexcept { return reading_.records() > 0 && !end_seen_ && at_end_; }
  // After the end record: the bytes that follow its line, copied to `out` as they stand. False when
  // reading failed.
  bool copy_rest(std::ostream& out);
  const HklReading& reading() const noexcept { return reading_; }
  const HklRefusedRecords& refused() const noexcept { return reading_.refused(); }
  // HklReading::notes, for a program's own listing.
  std::vector<std::string> notes() const { return reading_.notes(); }

 private:
  std::uintmax_t size_ = 0;
  std::ifstream file_;  // when the reader opened the file itself
  std::unique_ptr<fortio::LineReader> lines_;
  std::string_view line_;
  HklReading reading_;
  bool end_seen_ = false;
  bool at_end_ = false;
};

// Writes lines with a file's line end: a stream buffer in front of `out` that turns each LF written
// through it into `line_end` ("\r\n" or "\n"), so that a program writing a file anew keeps the line ends
// of the file it read. Bytes written to `out` itself pass unchanged.
class LineEndBuffer : public std::streambuf {
 public:
  LineEndBuffer(std::ostream& out, std::string_view line_end) : out_(out), crlf_(line_end == "\r\n") {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  std::ostream& out_;
  bool crlf_;
};

// An ostream over LineEndBuffer.
class LineEndStream : public std::ostream {
 public:
  LineEndStream(std::ostream& out, std::string_view line_end) : std::ostream(&buffer_), buffer_(out, line_end) {}

 private:
  LineEndBuffer buffer_;
};

// `text` (lines ending in LF) with the line end `line_end`.
std::string with_line_ends(std::string_view text, std::string_view line_end);

}  // namespace orvex
