// Card fields: free-format splitting and the field decoders built on fortio's formatted read.
#include "orvex/core/card_fields.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "orvex/core/messages.hpp"

namespace orvex {
namespace {

// The format tables are indexed by the width itself, so they hold max_field + 1 entries. A decoder
// has to compare the width with its own limit (99, 80 or 20) before it takes an entry.
constexpr int max_field = 99;

// The run-time formats (Aw), (Fw.0) and (Iw) for every width a field can have, built once.
struct FieldFormats {
  std::vector<fortio::Format> a, f, i;
  FieldFormats() {
    a.reserve(max_field + 1);
    f.reserve(max_field + 1);
    i.reserve(max_field + 1);
    for (int w = 0; w <= max_field; ++w) {
      // Entry 0 gets the format of width 1 merely to keep index and width equal. The decoders
      // return on a width of zero before they look here.
      const int ww = std::max(w, 1);
      a.emplace_back("(A" + std::to_string(ww) + ")");
      f.emplace_back("(F" + std::to_string(ww) + ".0)");
      i.emplace_back("(I" + std::to_string(ww) + ")");
    }
  }
};

// The table is built on the first call, so a decoder can run during static initialisation without
// finding it empty.
const FieldFormats& formats() {
  static const FieldFormats table;
  return table;
}

// Columns count from 1. The view is clipped at the end of the line: in "AB 123", start 4 and width
// 5 give "123", and a start beyond the line gives an empty view. The width must not be negative,
// since the cast would turn it into a huge length; the callers have returned by then.
std::string_view field_text(std::string_view line, int start, int width) {
  if (start < 1 || static_cast<std::size_t>(start - 1) >= line.size()) return {};
  return line.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(width));
}

// Reads one field with its format; false when the language's read would fail.
template <class T>
bool read_field(std::string_view field, const fortio::Format& format, T& value) {
  // A format error alone becomes false; other exceptions, such as a failed allocation, pass
  // through to the caller.
  try {
    fortio::read(field, format, value);
    return true;
  } catch (const fortio::Error&) {
    return false;
  }
}

// A tab parts fields as a blank does: editors put tabs between the numbers of a card, and a card read
// otherwise would lose them all.
bool blank(char c) { return c == ' ' || c == '\t'; }

// Splits the columns from first up to, but not including, last and appends to n, which the caller
// sets to zero. Starts are 1-based in the whole line, not relative to first. With first = 1,
// "X12,,7" gives starts 2, 5, 6 and widths 2, 0, 1.
void split(std::string_view line, std::size_t first, std::size_t last, int cap, int& n, std::span<int> start,
           std::span<int> width) {
  const int max_fields = static_cast<int>(std::min(start.size(), width.size()));
  std::size_t p = first;
  while (p < last) {
    if (blank(line[p])) {
      ++p;
      continue;
    }
    // Fields beyond the capacity of the shorter array are dropped without a sign to the caller; n
    // stays at the capacity.
    if (n + 1 > max_fields) {
      n = max_fields;
      return;
    }
    ++n;
    start[n - 1] = static_cast<int>(p) + 1;
    // A comma where a field should begin stands for an empty field. Its width of 0 makes the
    // decoders return without an error.
    if (line[p] == ',') {
      width[n - 1] = 0;
      ++p;
      continue;
    }
    std::size_t e = p;
    while (e < last && !blank(line[e]) && line[e] != ',') ++e;
    // Only the recorded width is capped. The scan has already passed the whole token, so the tail
    // of a long one does not turn into another field.
    width[n - 1] = std::min(static_cast<int>(e - p), cap);
    // The separator that ends a field is consumed with it, so "12,7" has two fields and "12," has
    // one. In "12 ,7" the blank is consumed and the comma then counts as an empty field between
    // the two numbers.
    p = e < last ? e + 1 : e;
  }
}

// Error box of the newer decoders: the heading, the line and a marker under the field.
void report_field(std::string_view heading, std::string_view line, int start) {
  std::size_t len = line.size();
  while (len > 0 && line[len - 1] == ' ') --len;
  len = std::min<std::size_t>(len, 160);
  std::string text(heading);
  text += line.substr(0, len);
  text += "%nl";
  if (start >= 1 && start <= 160) {
    // The card is printed from its first column, so start - 1 blanks bring the marker under the
    // field.
    text.append(static_cast<std::size_t>(start - 1), ' ');
    text += '_';
  }
  if (text.size() > 300) text.resize(300);
  OVXERRORMESSAGE(text);
}

constexpr std::string_view a_heading =
    "Message from character decoder AFORMT :%nlIllegal character in field starting at the _ "
    "marker in this line  %nl%fn[Courier New]";
constexpr std::string_view f_heading =
    "Message from floating point decoder FFORMT :%nlIllegal character in field starting at the _ "
    "marker in this line  %nl%fn[Courier New]";
constexpr std::string_view i_heading =
    "Message from integer decoder IFORMT :%nlIllegal character in field starting at the _ "
    "marker in this line  %nl%fn[Courier New]";

// Error box of the older decoders.
void report_card_field(std::string_view who, std::string_view line, int start) {
  std::string text = "Message from ";
  text += who;
  text += ":%nlIllegal character in field starting ";
  // The text below leaves out column 1 of the card, so the position is counted from column 2: a
  // field with start 5 is reported as 4.
  fortio::append(text, fortio::I(2), start - 1);
  text += " in this line:%nl";
  if (line.size() > 1) text += line.substr(1, std::min<std::size_t>(line.size() - 1, 144));
  if (text.size() > 400) text.resize(400);
  OVXERRORMESSAGE(text);
}

}  // namespace

// Takes the whole line, column 1 included, and clears both arrays first, so entries past n are
// zero.
void PARSE_(std::string_view line, int& n, FieldColumns& start, FieldColumns& width) {
  n = 0;
  start.fill(0);
  width.fill(0);
  split(line, 0, line.size(), 99, n, start, width);
}

// Reads columns 2 to 145 and caps widths at 40. Unlike PARSE_ it does not clear the arrays, so
// entries past n keep their earlier values. The two minimums keep the range valid for an empty or
// short line.
void PARSE(std::string_view line, int& n, FieldColumns& start, FieldColumns& width) {
  n = 0;
  split(line, std::min<std::size_t>(1, line.size()), std::min<std::size_t>(145, line.size()), 40, n, start, width);
}

// As PARSE, but without the limit at column 145 and with the capacity set by the caller's spans.
void split_card_fields(std::string_view line, int& n, std::span<int> start, std::span<int> width) {
  n = 0;
  split(line, std::min<std::size_t>(1, line.size()), line.size(), 40, n, start, width);
}

// An empty field gives empty text and no error. A width above max_field counts as an illegal
// field; quiet suppresses the box, never ierr.
void AFORMT_(std::string_view line, int start, int width, std::string& text, int& ierr, int quiet) {
  ierr = 0;
  text.clear();
  if (width <= 0) return;
  if (width <= max_field && read_field(field_text(line, start, width), formats().a[width], text)) return;
  text.clear();
  ierr = 1;
  if (quiet == 0) report_field(a_heading, line, start);
}

void FFORMT_(std::string_view line, int start, int width, double& value, int& ierr, int quiet) {
  ierr = 0;
  value = 0;
  if (width <= 0) return;
  // The read goes into a local, so value is still zero after a failed one.
  double v = 0;
  if (width <= max_field && read_field(field_text(line, start, width), formats().f[width], v)) {
    value = v;
    return;
  }
  ierr = 1;
  if (quiet == 0) report_field(f_heading, line, start);
}

void IFORMT_(std::string_view line, int start, int width, int& value, int& ierr, int quiet) {
  ierr = 0;
  value = 0;
  if (width <= 0) return;
  int v = 0;
  if (width <= max_field && read_field(field_text(line, start, width), formats().i[width], v)) {
    value = v;
    return;
  }
  ierr = 1;
  if (quiet == 0) report_field(i_heading, line, start);
}

// Unlike AFORMT_, an empty field leaves text as it was, so a default set by the caller survives.
// status_code is written on failure only and otherwise keeps its earlier value.
void AFORMT(std::string_view line, int start, int width, std::string& text, int& error_flag, int& status_code,
            FieldErrorBox box) {
  error_flag = 0;
  if (width <= 0) return;
  std::string t;
  if (width <= 80 && read_field(field_text(line, start, width), formats().a[width], t)) {
    text = std::move(t);
    return;
  }
  if (box == FieldErrorBox::shown) report_card_field("AFORMT", line, start);
  error_flag = 1;
  status_code = 21;
  text.clear();
}

// An empty field and a failed read both leave value untouched; error_flag tells them apart.
void FFORMT(std::string_view line, int start, int width, double& value, int& error_flag, int& status_code,
            FieldErrorBox box) {
  error_flag = 0;
  if (width <= 0) return;
  double v = 0;
  if (width <= 20 && read_field(field_text(line, start, width), formats().f[width], v)) {
    value = v;
    return;
  }
  if (box == FieldErrorBox::shown) report_card_field("FFORMT", line, start);
  error_flag = 1;
  status_code = 22;
}

void IFORMT(std::string_view line, int start, int width, int& value, int& error_flag, int& status_code,
            FieldErrorBox box) {
  error_flag = 0;
  if (width <= 0) return;
  int v = 0;
  if (width <= 20 && read_field(field_text(line, start, width), formats().i[width], v)) {
    value = v;
    return;
  }
  if (box == FieldErrorBox::shown) report_card_field("IFORMT", line, start);
  error_flag = 1;
  status_code = 23;
}

bool DECODE_LINE(std::string_view line, double& length, double& length_su, double& angle, double& angle_su) {
  // The four numbers are taken from columns 4-12, 15-22, 32-40 and 43-50; what stands between them
  // is skipped.
  static const fortio::Format layout("(3X,F9.4,2X,F8.4,9X,F9.3,2X,F8.3)");
  double l = 0, ls = 0, a = 0, as = 0;
  try {
    fortio::read(line, layout, l, ls, a, as);
  } catch (const fortio::Error&) {
    length = length_su = angle = angle_su = 0;
    return false;
  }
  // An angle within six times its su of 90 or 120 is set to that value with su 0. For 119.2 with
  // su 0.15 the band is 0.9 and the difference 0.8, so it becomes 120. With su 0 only an exact
  // match passes.
  const double band = 6 * as;
  if (std::abs(a - 90.0) <= band) {
    a = 90.0;
    as = 0;
  } else if (std::abs(a - 120.0) <= band) {
    a = 120.0;
    as = 0;
  }
  length = l;
  length_su = ls;
  angle = a;
  angle_su = as;
  return true;
}

// The count settles every case but two (or fewer than one), where the first zero component of the
// second vector decides. The components are tested in order, so (0, 0, 1) gives 5, not 6.
int SXLAT(std::span<const std::array<double, 3>> vectors, int count) {
  if (count == 1) return 1;
  if (count == 3) return 3;
  if (count > 3) return 4;
  if (vectors.size() < 2) return 1;
  const auto& v = vectors[1];
  if (v[0] == 0) return 5;
  if (v[1] == 0) return 6;
  if (v[2] == 0) return 7;
  return 2;
}

}  // namespace orvex
