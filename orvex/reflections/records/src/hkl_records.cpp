// Reading SHELX HKLF 4 reflection records.
//
// Each field is decoded by hand when it is a plain number (blanks, a sign, digits and at most one
// point), which is what every writer of the field puts there; the value is then the one fortio gives:
// the digits as an integer m below 10^8 divided by the exact power of ten, one correctly rounded
// division, as fortio's own fast path does. For single precision that double is rounded once more; with
// at most eight digits and seven decimals the double can never fall on a halfway point between two
// floats unless the decimal value does, so the two roundings give the correctly rounded float that a
// REAL target reads. Any other field (an exponent, Inf, NaN, stray characters) goes to fortio itself.
//
// Before all that, a line whose fields are right-aligned plain numbers (leading blanks, a sign, digits
// and at most one point, nothing after the last digit), as nearly every line of a real file is, is read
// a field at a time to the same digits and decimals, so to the same double; any other line, a short one
// included, is read field by field.
#include "orvex/reflections/hkl_records.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "syskit/resolve.hpp"

namespace orvex {

namespace {

constexpr std::size_t card_columns = 80;
constexpr std::uintmax_t shortest_record_bytes = 29;

// A field: its first column (0-based), width and, for reals, implied decimals.
struct Column {
  std::size_t first;
  std::size_t width;
  int decimals;
};
constexpr Column h_column{0, 4, 0}, k_column{4, 4, 0}, l_column{8, 4, 0};
constexpr Column intensity_column{12, 8, 0}, sigma_column{20, 8, 0}, batch_column{28, 4, 0};
constexpr Column cosine_column(int i) { return {32 + 8 * static_cast<std::size_t>(i), 8, 5}; }

// The text of a field; columns beyond the end of the line are blanks, which read as nothing.
std::string_view field_of(std::string_view line, const Column& c) {
  return c.first < line.size() ? line.substr(c.first, c.width) : std::string_view();
}

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// An integer field as Iw reads it: blanks anywhere are ignored, all blank is 0, one sign may lead.
bool read_integer(std::string_view f, int& value) {
  std::size_t i = 0;
  while (i < f.size() && blank(f[i])) ++i;
  if (i == f.size()) {
    value = 0;
    return true;
  }
  const bool negative = f[i] == '-';
  if (f[i] == '+' || f[i] == '-') ++i;
  long long v = 0;
  bool any = false;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (blank(c)) continue;
    if (!digit(c)) return false;
    v = v * 10 + (c - '0');
    any = true;
  }
  if (!any) return false;
  value = static_cast<int>(negative ? -v : v);
  return true;
}

enum class Plain { number, bad, other };

// A real field that is a plain number; `other` for anything fortio must decide.
Plain read_plain_real(std::string_view f, int decimals, double& value) {
  static constexpr double p10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};
  std::size_t i = 0;
  while (i < f.size() && blank(f[i])) ++i;
  if (i == f.size()) {
    value = 0;
    return Plain::number;
  }
  const bool negative = f[i] == '-';
  if (f[i] == '+' || f[i] == '-') ++i;
  std::int64_t m = 0;
  int scale = 0;
  bool any = false, point = false;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (digit(c)) {
      m = m * 10 + (c - '0');
      any = true;
      if (point) ++scale;
    } else if (c == '.') {
      if (point) return Plain::bad;
      point = true;
    } else if (!blank(c)) {
      return Plain::other;
    }
  }
  if (!any) return Plain::bad;
  if (!point) scale += decimals;
  const double v = static_cast<double>(m) / p10[scale];
  value = negative ? -v : v;
  return Plain::number;
}

const fortio::Format& real_format(int decimals) {
  static const fortio::Format whole("(F8.0)"), cosine("(F8.5)");
  return decimals == 0 ? whole : cosine;
}

bool read_real(std::string_view f, int decimals, bool single, double& value) {
  switch (read_plain_real(f, decimals, value)) {
  case Plain::number:
    if (single) value = static_cast<float>(value);
    return true;
  case Plain::bad: return false;
  case Plain::other: break;
  }
  try {
    if (single) {
      float v = 0;
      fortio::read(f, real_format(decimals), v);
      value = v;
    } else {
      fortio::read(f, real_format(decimals), value);
    }
  } catch (const fortio::ReadError&) {
    return false;
  }
  return true;
}

bool takes(const HklReadOptions& o, HklFields f) { return o.fields >= f; }

// Why I or sigma (`what`, as the file wrote it: `written`; its value `typed`) does not fit the record's columns.
// A value that the columns would hold as written may still be refused: every program reads it into a REAL,
// whose single precision makes 99999999 the 1.0E8 of nine digits; the words then say so.
std::string beyond_columns_words(std::string_view what, std::string_view written, double typed) {
  std::string words = std::string(what) + ' ' + std::string(written);
  constexpr std::string_view columns = "the record's columns (-9999999 to 99999999)";
  if (typed > -9999999.5 && typed < 99999999.5) {
    char as_real[32];
    std::snprintf(as_real, sizeof as_real, "%.0f", static_cast<double>(static_cast<float>(typed)));
    return words + " is " + as_real + " as a single-precision REAL (as programs read it), beyond " +
           std::string(columns);
  }
  return words + " does not fit " + std::string(columns);
}

enum class Fault : std::uint8_t { none, integer, real, not_finite, too_large };

// Reads one field into v and remembers it as the place of a fault.
struct FieldReader {
  std::string_view line;
  bool single;
  Column& where;

  bool integer(const Column& c, int& v) {
    where = c;
    return read_integer(field_of(line, c), v);
  }
  Fault finite_real(const Column& c, double& v) {
    where = c;
    if (!read_real(field_of(line, c), c.decimals, single, v)) return Fault::real;
    if (!std::isfinite(v)) return Fault::not_finite;
    return fits_hkl_columns(v) ? Fault::none : Fault::too_large;
  }
  bool cosine(const Column& c, double& v) {
    where = c;
    return read_real(field_of(line, c), c.decimals, false, v);
  }
};

// The fields of `o` into r, up to the first that does not read; `where` is then that field.
Fault decode(std::string_view line, HklRecord& r, const HklReadOptions& o, Column& where) {
  r = HklRecord{};
  FieldReader in{line, o.single_precision, where};
  if (!in.integer(h_column, r.h) || !in.integer(k_column, r.k) || !in.integer(l_column, r.l)) return Fault::integer;
  if (const Fault f = in.finite_real(intensity_column, r.intensity); f != Fault::none) return f;
  if (!takes(o, HklFields::sigma)) return Fault::none;
  if (const Fault f = in.finite_real(sigma_column, r.sigma); f != Fault::none) return f;
  if (!takes(o, HklFields::batch)) return Fault::none;
  if (!in.integer(batch_column, r.batch)) return Fault::integer;
  if (!takes(o, HklFields::cosines)) return Fault::none;
  for (std::size_t i = 0; i < 6; ++i)
    if (!in.cosine(cosine_column(static_cast<int>(i)), r.cosines[i])) return Fault::real;
  return Fault::none;
}

// ---- The fast path: a field of leading blanks, a sign, then digits with at most one point to its last
// column; a real field read at once in a 64-bit word (its first column in the lowest byte), an integer
// field of four columns from its last column back. Anything else, a field of blanks included, is left
// to decode().

constexpr std::uint64_t bytes_of(unsigned char c) { return std::uint64_t{0x0101010101010101} * c; }
constexpr std::uint64_t high_bits = bytes_of(0x80);

// The eight digits of x, the first the most significant.
constexpr std::uint32_t eight_digits(std::uint64_t x) {
  x -= bytes_of('0');
  x = x * 10 + (x >> 8);
  constexpr std::uint64_t mask = 0x000000FF000000FF;
  return static_cast<std::uint32_t>(
      (((x & mask) * (100 + (1000000ULL << 32))) + (((x >> 16) & mask) * (1 + (10000ULL << 32)))) >> 32);
}

// The digits of the field (at least one) as an integer and the count of digits after its point (-1
// without one); false for a field of any other form.
[[gnu::always_inline]] inline bool right_aligned_digits(std::uint64_t x, std::uint32_t& m, int& decimals,
                                                        bool& negative) {
  if ((x & high_bits) != 0) return false;  // below 0x80 in every byte, no sum below carries out of its byte
  const std::uint64_t nonblank = ((x ^ bytes_of(' ')) + bytes_of(0x7F)) & high_bits;
  const std::uint64_t digit = (x + bytes_of(0x80 - '0')) & ~(x + bytes_of(0x80 - '9' - 1)) & high_bits;
  const std::uint64_t point = ~((x ^ bytes_of('.')) + bytes_of(0x7F)) & high_bits;
  if (digit == 0 || (point & (point - 1)) != 0) return false;
  // Digits and the point fill the field from the first of them to its end ...
  const int first = std::countr_zero(digit | point);
  const std::uint64_t from_first = ~std::uint64_t{0} << first;
  if ((digit | point) != (from_first & high_bits)) return false;
  // ... after blanks and perhaps a sign just before them.
  negative = false;
  if (const std::uint64_t lead = nonblank & ~from_first; lead != 0) {
    if (lead != std::uint64_t{1} << (first - 8)) return false;
    const char sign = static_cast<char>(x >> (first - 15));
    if (sign != '-' && sign != '+') return false;
    negative = sign == '-';
  }
  // Every other column a leading zero, the point taken out.
  const std::uint64_t others = ((~digit & high_bits) >> 7) * 0xFF;
  x = (x & ~others) | (bytes_of('0') & others);
  decimals = -1;
  if (point != 0) {
    const int at = std::countr_zero(point) - 7;  // first bit of the point's byte
    const std::uint64_t before = (std::uint64_t{1} << at) - 1;
    x = ((x & before) << 8) | (x & ~(before | (std::uint64_t{0xFF} << at))) | '0';
    decimals = 7 - at / 8;
  }
  m = eight_digits(x);
  return true;
}

std::uint64_t field_bytes(const char* c) {
  std::uint64_t x;
  std::memcpy(&x, c, 8);
  return x;
}

// An I4 field: its digits from the last column back, then a sign, then blanks. The four columns are
// taken at once: a loop over them ends at a column that varies from line to line, and the processor
// guesses wrong where it ends. The steps are right_aligned_digits' on four bytes and without a point; the
// field padded to eight columns and read by that function reads slower than the loop did.
[[gnu::always_inline]] inline bool fast_integer(const char* c, int& v) {
  std::uint32_t x;
  std::memcpy(&x, c, 4);
  constexpr std::uint32_t high = static_cast<std::uint32_t>(high_bits);
  constexpr auto each = [](unsigned char b) { return static_cast<std::uint32_t>(bytes_of(b)); };
  if ((x & high) != 0) return false;
  const std::uint32_t digit = (x + each(0x80 - '0')) & ~(x + each(0x80 - '9' - 1)) & high;
  if (digit == 0) return false;
  const int first = std::countr_zero(digit);
  const std::uint32_t from_first = ~std::uint32_t{0} << first;
  if (digit != (from_first & high)) return false;
  bool negative = false;
  const std::uint32_t nonblank = ((x ^ each(' ')) + each(0x7F)) & high;
  if (const std::uint32_t lead = nonblank & ~from_first; lead != 0) {
    if (lead != std::uint32_t{1} << (first - 8)) return false;
    const char sign = static_cast<char>(x >> (first - 15));
    if (sign != '-' && sign != '+') return false;
    negative = sign == '-';
  }
  // The digits' values in their bytes, the first column the most significant, then pairs, then the four.
  std::uint32_t d = x & ((digit >> 7) * 0xFF) & 0x0F0F0F0Fu;
  d = (d * 10 + (d >> 8)) & 0x00FF00FFu;
  d = (d * 100 + (d >> 16)) & 0xFFFFu;
  v = negative ? -static_cast<int>(d) : static_cast<int>(d);
  return true;
}

// The value read_plain_real gives for the same digits.
[[gnu::always_inline]] inline bool fast_real(const char* c, int implied, bool single, double& v) {
  static constexpr double p10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  std::uint32_t m = 0;
  int decimals = 0;
  bool negative = false;
  if (!right_aligned_digits(field_bytes(c), m, decimals, negative)) return false;
  const double x = static_cast<double>(m) / p10[decimals >= 0 ? decimals : implied];
  v = negative ? -x : x;
  if (single) v = static_cast<float>(v);
  return true;
}

// The columns a caller's fields reach.
std::size_t columns_taken(HklFields f) {
  switch (f) {
  case HklFields::intensity: return 20;
  case HklFields::sigma: return 28;
  case HklFields::batch: return 32;
  case HklFields::cosines: break;
  }
  return card_columns;
}

// The whole record on the fast path, or false (r then holds nothing of use).
bool read_fast(std::string_view line, HklRecord& r, const HklReadOptions& o) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (line.size() < columns_taken(o.fields)) return false;
  const char* c = line.data();
  r = HklRecord{};
  if (!fast_integer(c, r.h) || !fast_integer(c + 4, r.k) || !fast_integer(c + 8, r.l)) return false;
  // Eight digits without a point may reach beyond the columns (99999999 is 1.0E8 as a REAL): the
  // fields then say why.
  if (!fast_real(c + 12, 0, o.single_precision, r.intensity) || !fits_hkl_columns(r.intensity)) return false;
  if (!takes(o, HklFields::sigma)) return true;
  if (!fast_real(c + 20, 0, o.single_precision, r.sigma) || !fits_hkl_columns(r.sigma)) return false;
  if (!takes(o, HklFields::batch)) return true;
  if (!fast_integer(c + 28, r.batch)) return false;
  if (!takes(o, HklFields::cosines)) return true;
  for (std::size_t i = 0; i < 6; ++i)
    if (!fast_real(c + 32 + 8 * i, 5, false, r.cosines[i])) return false;
  return true;
}

}  // namespace

bool read_hkl_record(std::string_view line, HklRecord& r, const HklReadOptions& o) {
  if (read_fast(line, r, o)) return true;
  return hkl_detail::read_hkl_record_by_fields(line, r, o);
}

bool hkl_detail::read_hkl_record_by_fields(std::string_view line, HklRecord& r, const HklReadOptions& o) {
  Column where{};
  return decode(line, r, o, where) == Fault::none;
}

std::optional<fortio::ReadError> find_hkl_record_error(std::string_view line, const HklReadOptions& o,
                                                       std::string_view file, long line_number) {
  HklRecord r;
  Column c{};
  const Fault fault = decode(line, r, o, c);
  if (fault == Fault::none) return std::nullopt;
  const std::string_view f = field_of(line, c);
  std::string quoted(1, '"');
  quoted.append(f).push_back('"');
  std::string message;
  switch (fault) {
  case Fault::integer: message = "cannot read " + quoted + " as an integer (I4)"; break;
  case Fault::real:
    message = "cannot read " + quoted + (c.decimals == 0 ? " as a real (F8.0)" : " as a real (F8.5)");
    break;
  case Fault::not_finite:
    message = std::string(c.first == intensity_column.first ? "the intensity " : "the sigma ") + quoted +
              " is not a finite number";
    break;
  default: {
    double typed = 0;
    read_real(f, c.decimals, false, typed);
    message = beyond_columns_words(c.first == intensity_column.first ? "the intensity" : "the sigma", quoted, typed);
  }
  }
  return fortio::ReadError(message, file, line_number, static_cast<int>(c.first) + 1, f);
}

bool fits_hkl_columns(double value) noexcept {
  // The writer's I8 of the REAL, rounded half away from zero. A value beyond float is infinite here.
  const double v = static_cast<float>(value);
  return v > -9999999.5 && v < 99999999.5;
}

bool is_blank_hkl_line(std::string_view line) noexcept {
  for (const char c : line.substr(0, card_columns))
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

std::size_t expected_hkl_records(std::uintmax_t bytes, std::size_t limit) noexcept {
  return static_cast<std::size_t>(std::min<std::uintmax_t>(bytes / shortest_record_bytes + 1, limit));
}

namespace {

struct HklNotices {
  HklNoticeSink sink;
  std::set<std::string> told_files;  // the files told of as ending without their end record
  std::set<std::string> told_texts;  // each notice's text: the same file's same records are told once
};

std::string_view without_folder(std::string_view file) { return file.substr(file.find_last_of('/') + 1); }

HklNotices& hkl_notices() {
  static HklNotices notices;
  return notices;
}

}  // namespace

HklNoticeSink set_hkl_notice_sink(HklNoticeSink sink) {
  HklNoticeSink previous = std::move(hkl_notices().sink);
  hkl_notices().sink = std::move(sink);
  return previous;
}

void reset_hkl_notices() noexcept { hkl_notices().told_files.clear(); }

std::string missing_end_record_text(std::string_view file) {
  const std::string_view name = without_folder(file);
  return std::string("The reflection file ").append(name) +
         " ends without its end record (0 0 0) and may be truncated: only the reflections before its end "
         "were used";
}

void report_missing_end_record(std::string_view file) {
  HklNotices& n = hkl_notices();
  if (!n.sink || !n.told_files.emplace(without_folder(file)).second) return;
  n.sink(missing_end_record_text(file));
}

void HklRefusedRecords::add(const fortio::ReadError& why) {
  if (count_++ == 0) {
    file_ = without_folder(why.source());
    first_line_ = why.line();
  }
  if (named_.size() >= named_limit) return;
  // The reason quotes the field as it stands: a damaged block of zero bytes or other control characters
  // must not reach a listing, a terminal or a box as they are.
  std::string reason = why.message();
  for (char& c : reason)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  named_.push_back(std::string(without_folder(why.source())) + " line " + std::to_string(why.line()) + ": " + reason);
}

void HklRefusedRecords::add(std::string_view line, const HklReadOptions& options, std::string_view file, long number) {
  if (auto why = find_hkl_record_error(line, options, file, number)) {
    add(*why);
  } else {  // refused for a reason the fields do not show: still counted and named
    add(fortio::ReadError("the record cannot be used", file, number, 0, line));
  }
}

std::string HklRefusedRecords::count_line() const {
  if (count_ == 0) return {};
  return std::to_string(count_) + (count_ == 1 ? " record of " : " records of ") + file_ +
         (count_ == 1 ? " could not be used and was left out" : " could not be used and were left out");
}

std::vector<std::string> HklRefusedRecords::lines() const {
  if (count_ == 0) return {};
  std::vector<std::string> out = named_;
  out.push_back(count_line());
  return out;
}

void report_refused_records(const HklRefusedRecords& refused) {
  if (refused.empty()) return;
  std::string text;
  for (const std::string& line : refused.lines()) text.append(text.empty() ? "" : "\n").append(line);
  report_hkl_notice(text);
}

void report_hkl_notice(const std::string& text) {
  HklNotices& n = hkl_notices();
  if (n.sink && n.told_texts.insert(text).second) n.sink(text);
}

bool copy_rest_of_stream(std::istream& in, std::ostream& out) {
  std::array<char, 1 << 16> block;
  while (in.read(block.data(), block.size()) || in.gcount() > 0) out.write(block.data(), in.gcount());
  return !in.bad();
}

bool copy_after_end_record(const std::filesystem::path& file, long end_record_line, std::ostream& out) {
  const std::optional<std::filesystem::path> found = syskit::resolve_case(file);
  if (!found) return false;
  std::ifstream in(*found, std::ios::binary);
  if (!in) return false;
  // Line ends as the reader counts them: a CR before the LF belongs to its line.
  for (long n = 0; n < end_record_line; ++n)
    if (!in.ignore(std::numeric_limits<std::streamsize>::max(), '\n')) return !in.bad();
  return copy_rest_of_stream(in, out);
}

namespace {

// Counts the lines written through it, a last one without its line end included.
class LineCounter : public std::streambuf {
 public:
  long lines() const noexcept { return lines_ + (open_ ? 1 : 0); }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) take(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) return 0;
    lines_ += static_cast<long>(std::count(s, s + n, '\n'));
    open_ = s[n - 1] != '\n';
    return n;
  }

 private:
  void take(char c) {
    if (c == '\n') ++lines_;
    open_ = c != '\n';
  }
  long lines_ = 0;
  bool open_ = false;
};

}  // namespace

std::optional<LeadingEndRecord> find_leading_end_record(const std::filesystem::path& file,
                                                        const HklReadOptions& options) {
  try {
    HklReadOptions quiet = options;
    quiet.tell = false;  // the caller says it, in its own words
    HklRecordReader in(file, quiet);
    HklRecord record;
    if (in.next(record) != HklLine::end_record) return std::nullopt;
    // The lines after it are counted by their line ends, a block at a time: a file of ten million lines
    // takes a moment, not a reading of its records.
    LineCounter counter;
    std::ostream out(&counter);
    if (!in.copy_rest(out)) return std::nullopt;
    return LeadingEndRecord{in.line_number(), counter.lines()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string leading_end_record_text(const LeadingEndRecord& end) {
  const std::string after = end.lines_after == 0   ? "nothing follows it"
                            : end.lines_after == 1 ? "1 line follows it unread"
                                                   : std::to_string(end.lines_after) + " lines follow it unread";
  return "line " + std::to_string(end.line) + " is the end record 0 0 0, and " + after;
}

std::string no_reflection_text(const std::filesystem::path& file, const std::string& name,
                               const HklReadOptions& options) {
  if (const auto end = find_leading_end_record(file, options)) return name + ": its " + leading_end_record_text(*end);
  return name + " holds no reflection record";
}

namespace {

// Blocks of 1 MiB: a few system calls for a large file, a small footprint for any. A smaller file gets a
// block its own size (the reader grows a block that a line does not fit): the statistics, the merges and
// the solver open a reflection file several times, and a block is cleared each time it is made.
constexpr std::size_t block_bytes = std::size_t{1} << 20;

std::size_t block_for(std::uintmax_t size) {
  if (size == 0 || size >= block_bytes) return block_bytes;
  return std::max<std::size_t>(static_cast<std::size_t>(size) + 1, 4096);
}

std::uintmax_t size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

std::string_view layout_text(ReflectionLayout layout) noexcept {
  return layout == ReflectionLayout::unimerge ? "UNIMERGE records (3I5,2F10.0,I5)"
                                              : "SHELX HKLF 4 records (3I4,2F8.0,I4)";
}

namespace {

std::string record_text(ReflectionLayout layout) {
  return layout == ReflectionLayout::unimerge ? "a UNIMERGE record (3I5,2F10.0,I5)"
                                              : "a SHELX HKLF 4 record (3I4,2F8.0,I4)";
}

}  // namespace

namespace {

// True when the field of columns [first, first + width) ends with a digit in its last column and holds
// one number: blanks, perhaps a sign, then no blank up to its end.
bool right_justified_number(std::string_view line, std::size_t first, std::size_t width) {
  if (line.size() < first + width || !digit(line[first + width - 1])) return false;
  const std::string_view f = line.substr(first, width);
  const std::size_t start = f.find_first_not_of(" \t");
  return f.find_first_of(" \t", start) == std::string_view::npos;
}

bool shows_shelx(std::string_view line) {
  return right_justified_number(line, 0, 4) && right_justified_number(line, 4, 4) && right_justified_number(line, 8, 4);
}

bool shows_unimerge(std::string_view line) {
  // Indices, then I and sigma: a record that short is UNIMERGE's and no SHELX record's.
  for (std::size_t first : {0, 5, 10})
    if (!right_justified_number(line, first, 5)) return false;
  return right_justified_number(line, 15, 10) && right_justified_number(line, 25, 10);
}

const fortio::Format& unimerge_format() {
  static const fortio::Format format("(3I5,2F10.0,I5,6F9.5)");
  return format;
}

}  // namespace

std::optional<ReflectionLayout> shown_layout(std::string_view line) noexcept {
  const bool shelx = shows_shelx(line), unimerge = shows_unimerge(line);
  if (shelx == unimerge) return std::nullopt;
  return shelx ? ReflectionLayout::shelx : ReflectionLayout::unimerge;
}

ReflectionLayout layout_of_file(const std::filesystem::path& file) {
  std::ifstream in = syskit::open_for_reading(syskit::get_existing_path(file));
  fortio::LineReader lines(in, file.string(), 4096);
  for (std::string_view line; lines.next(line);) {
    if (is_blank_hkl_line(line)) continue;
    return shown_layout(line) == ReflectionLayout::unimerge ? ReflectionLayout::unimerge : ReflectionLayout::shelx;
  }
  return ReflectionLayout::shelx;
}

std::optional<fortio::ReadError> find_unimerge_record_error(std::string_view line, std::string_view file,
                                                            long line_number) {
  HklRecord r;
  try {
    fortio::read(line, unimerge_format(), r.h, r.k, r.l, r.intensity, r.sigma, r.batch, r.cosines[0], r.cosines[1],
                 r.cosines[2], r.cosines[3], r.cosines[4], r.cosines[5]);
  } catch (const fortio::ReadError& e) {
    return fortio::ReadError(e.message() + " (" + std::string(layout_text(ReflectionLayout::unimerge)) + ")", file,
                             line_number, e.column(), e.field());
  } catch (const fortio::Error& e) {
    return fortio::ReadError(e.what(), file, line_number, 0, line);
  }
  for (const auto& [value, what] : {std::pair{r.intensity, "the intensity"}, std::pair{r.sigma, "the sigma"}}) {
    if (fits_hkl_columns(value)) continue;
    // The value as few digits give it back: 99999999 as that, not as 1e+08.
    char written[32];
    const auto end = std::to_chars(written, written + sizeof written, value).ptr;
    const std::string_view text(written, static_cast<std::size_t>(end - written));
    return fortio::ReadError(std::isfinite(value)
                                 ? beyond_columns_words(what, text, value)
                                 : std::string(what) + ' ' + std::string(text) + " is not a finite number",
                             file, line_number, 0, line);
  }
  return std::nullopt;
}

bool read_unimerge_record(std::string_view line, HklRecord& r, bool single_precision) {
  r = HklRecord{};
  try {
    if (single_precision) {
      float i = 0, s = 0;
      fortio::read(line, unimerge_format(), r.h, r.k, r.l, i, s, r.batch, r.cosines[0], r.cosines[1], r.cosines[2],
                   r.cosines[3], r.cosines[4], r.cosines[5]);
      r.intensity = i;
      r.sigma = s;
    } else {
      fortio::read(line, unimerge_format(), r.h, r.k, r.l, r.intensity, r.sigma, r.batch, r.cosines[0], r.cosines[1],
                   r.cosines[2], r.cosines[3], r.cosines[4], r.cosines[5]);
    }
  } catch (const fortio::Error&) {
    return false;
  }
  return fits_hkl_columns(r.intensity) && fits_hkl_columns(r.sigma);
}

// ---- HklReading

HklReading::HklReading(std::string file, const HklReadOptions& options)
    : file_(without_folder(file)),
      options_(options),
      twin_check_(options.columns && options.batch_column && options.layout == ReflectionLayout::shelx) {}

void HklReading::blank(long number) noexcept {
  plain_ = false;
  if (pending_blanks_++ == 0) first_pending_ = number;
}

void HklReading::check_layout(std::string_view line, long number) const {
  if (!options_.columns) return;
  const std::optional<ReflectionLayout> shown = shown_layout(line);
  if (!shown || *shown == options_.layout) return;
  throw HklLayoutError(file_ + " line " + std::to_string(number) + " is " + record_text(*shown) + ", not " +
                           record_text(options_.layout) + ": the file is of another layout and was not read",
                       file_, number, 0, line);
}

void HklReading::note_component(std::string_view line, long number) noexcept {
  int batch = 0;
  if (!read_integer(field_of(line, batch_column), batch) || batch >= 0) return;
  if (components_++ == 0) first_component_ = number;
}

void HklReading::record_in_full(std::string_view line, long number, bool end) {
  if (records_ == 0) check_layout(line, number);
  // The lines that did not read since the last record lie among the records: bad records.
  if (pending_bad_ > 0) {
    for (const fortio::ReadError& why : pending_why_) refused_.add(why);
    refused_.add_unnamed(pending_bad_ - static_cast<long>(pending_why_.size()));
    pending_why_.clear();
    pending_bad_ = 0;
  }
  if (end) return;
  if (records_ == 0 && opening_ > 0) {
    // The lines that did not read before the first reflection are a header, not damaged records: the
    // refusals so far are theirs alone, and give way to one note.
    opening_lines_ = opening_;
    if (!refused_.named().empty()) opening_why_ = refused_.named().front();
    refused_ = HklRefusedRecords{};
  }
  if (pending_blanks_ > 0) {
    if (records_ == 0) {
      leading_blanks_ = pending_blanks_;
      first_leading_blank_ = first_pending_;
    } else {
      if (blank_lines_ == 0) first_blank_ = first_pending_;
      blank_lines_ += pending_blanks_;
    }
    pending_blanks_ = 0;
  }
  ++records_;
  if (twin_check_ && minus_in_batch(line)) note_component(line, number);
  plain_ = true;
}

void HklReading::hold(long number, const fortio::ReadError* why) {
  plain_ = false;
  if (pending_bad_++ == 0) pending_first_ = number;
  pending_last_ = number;
  if (why) pending_why_.push_back(*why);
}

void HklReading::unreadable(std::string_view line, long number) {
  // Past the first record a reason is worked out only for a line that may still be named.
  if (records_ > 0 && !may_name()) return hold(number, nullptr);
  if (options_.layout == ReflectionLayout::shelx) {
    if (auto why = find_hkl_record_error(line, options_, file_, number)) return unreadable(line, *why);
  } else if (auto why = find_unimerge_record_error(line, file_, number)) {
    return unreadable(line, *why);
  }
  unreadable(line, fortio::ReadError("the record cannot be used", file_, number, 0, line));
}

void HklReading::unreadable(std::string_view line, const fortio::ReadError& why) {
  const long number = why.line();
  if (records_ > 0) return hold(number, may_name() ? &why : nullptr);
  // Before the first record: the opening of the file, which shows its layout.
  check_layout(line, number);
  if (opening_++ == 0) opening_start_ = number;
  opening_end_ = number;
  if (may_name())
    refused_.add(why);
  else
    refused_.add_unnamed(1);
  if (!options_.judge_opening || opening_ < layout_run) return;
  throw HklLayoutError(
      "lines " + std::to_string(opening_start_) + " to " + std::to_string(number) + " of " + file_ + " are not " +
          std::string(options_.records_text.empty() ? layout_text(options_.layout) : options_.records_text) +
          ": the file is of another layout and was not read",
      file_, opening_start_, 0, line);
}

std::string HklReading::opening_note() const {
  if (opening_lines_ == 0) return {};
  if (opening_lines_ == 1)
    return file_ + ": the line before the first record is not a record (line " + std::to_string(opening_start_) +
           "): it was passed over";
  return file_ + ": the " + std::to_string(opening_lines_) + " lines before the first record are not records (lines " +
         std::to_string(opening_start_) + " to " + std::to_string(opening_end_) + "): they were passed over";
}

std::string HklReading::blank_line_note() const {
  if (blank_lines_ == 0 || !options_.note_blank_lines) return {};
  const std::string what =
      blank_lines_ == 1
          ? file_ + " line " + std::to_string(first_blank_) +
                " is blank: it was passed over and the reflections after it read"
          : file_ + " has " + std::to_string(blank_lines_) + " blank lines among its reflections, the first at line " +
                std::to_string(first_blank_) + ": they were passed over and the reflections after them read";
  return what + " (a refinement program may take a blank line for the end of the data)";
}

std::string HklReading::leading_blank_note() const {
  if (leading_blanks_ == 0 || !options_.note_blank_lines) return {};
  const std::string what = leading_blanks_ == 1 ? file_ + " line " + std::to_string(first_leading_blank_) +
                                                      " is blank, before the first reflection: it was passed over"
                                                : file_ + " has " + std::to_string(leading_blanks_) +
                                                      " blank lines before its first reflection, the first at line " +
                                                      std::to_string(first_leading_blank_) + ": they were passed over";
  return what + " (a refinement program may take a blank line for the end of the data, and then reads no reflection)";
}

std::string HklReading::text_after_note() const {
  if (pending_bad_ == 0) return {};
  if (pending_first_ == pending_last_)
    return file_ + " line " + std::to_string(pending_first_) +
           " follows the last record and is not a record: it was passed over";
  return file_ + " lines " + std::to_string(pending_first_) + " to " + std::to_string(pending_last_) +
         " follow the last record and are not records: they were passed over";
}

std::string HklReading::twin_note() const {
  if (components_ == 0) return {};
  return file_ + " holds twin components (HKLF 5), the first at line " + std::to_string(first_component_) + ": " +
         std::to_string(components_) + " of its " + std::to_string(records_) +
         (components_ == 1 ? " records is a component" : " records are components") +
         (options_.keeps_twin_groups ? " (a negative batch number), each kept with its group"
                                     : " (a negative batch number), each read as a reflection of its own");
}

std::vector<std::string> HklReading::notices() const {
  std::vector<std::string> out;
  for (std::string note : {opening_note(), leading_blank_note(), blank_line_note(), text_after_note(), twin_note()})
    if (!note.empty()) out.push_back(std::move(note));
  return out;
}

std::vector<std::string> HklReading::notes() const {
  std::vector<std::string> out = refused_.lines();
  for (std::string& note : notices()) out.push_back(std::move(note));
  return out;
}

void HklReading::finish(bool end_record) {
  if (finished_) return;
  finished_ = true;
  if (!options_.tell) return;
  report_refused_records(refused_);
  for (const std::string& note : notices()) report_hkl_notice(note);
  if (!end_record && records_ > 0 && options_.layout == ReflectionLayout::shelx) report_missing_end_record(file_);
}

// ---- HklRecordReader

HklRecordReader::HklRecordReader(const std::filesystem::path& path, HklReadOptions options)
    : reading_(path.filename().string(), options) {
  const std::filesystem::path found = syskit::get_existing_path(path);
  file_ = syskit::open_for_reading(found);
  size_ = size_or_zero(found);
  // An empty file needs no megabyte (a size unknown here is a special file; the block grows for it).
  lines_ = std::make_unique<fortio::LineReader>(file_, found.string(), block_for(std::max<std::uintmax_t>(size_, 1)));
}

HklRecordReader::HklRecordReader(std::istream& in, std::string name, std::uintmax_t size, HklReadOptions options)
    : size_(size), lines_(std::make_unique<fortio::LineReader>(in, name, block_for(size))), reading_(name, options) {}

HklRecordReader::~HklRecordReader() = default;

HklLine HklRecordReader::next(HklRecord& record) {
  if (at_end_ || end_seen_) return HklLine::end_of_file;
  const HklReadOptions& o = reading_.options();
  const bool unimerge = o.layout == ReflectionLayout::unimerge;
  while (lines_->next(line_)) {
    const long number = lines_->line_number();
    if (is_blank_hkl_line(line_)) {
      reading_.blank(number);
      continue;
    }
    if (!(unimerge ? read_unimerge_record(line_, record, o.single_precision) : read_hkl_record(line_, record, o))) {
      reading_.unreadable(line_, number);
      continue;
    }
    if (record.is_end()) {
      reading_.record(line_, number, true);
      if (unimerge) continue;  // no end record in a UNIMERGE file
      end_seen_ = true;
      reading_.finish(true);
      return HklLine::end_record;
    }
    reading_.record(line_, number, false);
    return HklLine::record;
  }
  at_end_ = true;
  reading_.finish(false);
  return HklLine::end_of_file;
}

bool HklRecordReader::copy_rest(std::ostream& out) {
  try {
    return lines_->copy_rest(out);
  } catch (const fortio::Error&) {
    return false;
  }
}

// ---- LineEndBuffer

LineEndBuffer::int_type LineEndBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (crlf_ && c == '\n') out_.put('\r');
  out_.put(traits_type::to_char_type(c));
  return out_ ? c : traits_type::eof();
}

std::streamsize LineEndBuffer::xsputn(const char* s, std::streamsize n) {
  if (!crlf_) {
    out_.write(s, n);
  } else {
    const std::string_view text(s, static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string_view::npos; from = nl + 1) {
      out_.write(text.data() + from, static_cast<std::streamsize>(nl - from));
      out_.write("\r\n", 2);
    }
    out_.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
  }
  return out_ ? n : 0;
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  if (line_end != "\r\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace orvex
