/*
 * Writes and reads unimerge.dat, the fixed-column input of UNIMERGE, and writes fwpost.dat.
 * unimerge_dat_text and read_records are two halves of one layout: optional blocks are announced
 * by a count or code before them, so a change in one half needs the same change in the other. Both
 * directions first take in ccdpanel.ins, which may supply the cell. Exclusions go from ticked
 * result lines into the settings and from there to rejections.unimerge. Reading reports a bad
 * record by throwing Unreadable, which read_unimerge_dat turns into a message.
 */
#include "ccdpanel/unimerge_dat.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <tuple>
#include <type_traits>

#include "ccdpanel/cell_math.hpp"
#include "ccdpanel/results.hpp"
#include "ccdpanel/start_file.hpp"
#include "orvex/core/project_lock.hpp"
#include "text_helpers.hpp"
#include "fortio/edit.hpp"
#include "orvex/reflections/ranges.hpp"
#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "syskit/error.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;
using fortio::append;
using fortio::D;
using fortio::F;
using fortio::I;

namespace {

// -1.0 stands for an unset (zero) value in the records that carry it.
double unset_as_minus_one(double v) { return v == 0 ? -1.0 : v; }
// The exact comparison works because "-1.0000" reads back as exactly -1. A real value of -1 cannot
// be told from an unset one.
double minus_one_as_unset(double v) { return v == -1.0 ? 0.0 : v; }

const char* equivalents_text(Equivalents e) { return e == Equivalents::crystal ? "XTAL" : "LAUE"; }

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// Writes all values with one edit and ends the record. Records of mixed layout are begun with
// plain append calls and closed by a call of this.
template <class Edit, class... Vs>
void numbers(std::string& out, const Edit& edit, Vs... values) {
  (append(out, edit, values), ...);
  out += '\n';
}

// A 0 tells the reader that no scale records follow. It is written when refinement is off and also
// for more than 600 factors.
int scale_factor_record(const UnimergeParameters& u) {
  if (!u.refine_scales || u.scale_factor_count > 600) return 0;
  return u.scale_factor_count;
}

// The record number stands in columns 46-54 of a result line, h, k, l in 1-3, 4-7 and 8-11.
std::optional<Exclusion> exclusion_of(std::string_view text) {
  const std::string line = padded(text, 80);
  try {
    // The same columns as the shown format of read_deviation_list: 3 + 4 + 4 + 34 puts 45 columns
    // before the record number.
    static const fortio::Format columns("(I3,2I4,34X,I9)");
    Exclusion e;
    fortio::read(line, columns, e.h, e.k, e.l, e.record);
    return e;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
}

// Adds ticked lines to the exclusions, each record number once, since one measurement may stand in
// more than one list. Clearing a tick does not take an exclusion out again. The missing list is
// left out because its lines carry no record number.
void collect_exclusions(CcdPanelSettings& s) {
  for (ResultKind kind : {ResultKind::outliers, ResultKind::discordant, ResultKind::rejected}) {
    for (const ResultLine& l : s.results[kind].lines) {
      if (!l.ticked || s.exclusions.size() >= max_exclusions) continue;
      const auto e = exclusion_of(l.text);
      if (!e) continue;
      const bool known = std::any_of(s.exclusions.begin(), s.exclusions.end(),
                                     [&](const Exclusion& x) { return x.record == e->record; });
      if (!known) s.exclusions.push_back(*e);
    }
  }
}

}  // namespace

// With the empirical correction off both order codes are 0, and the writer then leaves out the
// whole absorption block.
int even_order_code(const CcdPanelSettings& s) {
  return s.unimerge.empirical_correction ? s.unimerge.max_even_order : 0;
}
int odd_order_code(const CcdPanelSettings& s) { return s.unimerge.empirical_correction ? s.unimerge.max_odd_order : 0; }
// The reader finds the setting by trying these codes in turn, so they have to stay distinct.
int azimuth_code(AzimuthPlots a) {
  switch (a) {
  case AzimuthPlots::none: return -1;
  case AzimuthPlots::principal: return 1;
  case AzimuthPlots::also_110: return 2;
  case AzimuthPlots::also_111: return 3;
  }
  return 1;
}
int weights_code(Weights w) { return w == Weights::unit ? -1 : 1; }
int down_weighting_code(DownWeighting d) {
  switch (d) {
  case DownWeighting::none: return -1;
  case DownWeighting::normal_probability: return 1;
  case DownWeighting::tukey: return 2;
  }
  return 2;
}
// The code is the enumerator's value less one, so reordering the enumeration would change the
// meaning of files already written.
int listing_code(ReflectionListing l) { return static_cast<int>(l) - 1; }

// Besides building the text this changes the settings: run_input is set, theta_correction may be
// switched off, and ticked result lines join the exclusions.
std::string unimerge_dat_text(CcdPanelSettings& s) {
  UnimergeParameters& u = s.unimerge;
  s.run_input = u.gaussian_correction ? "gaussian_hkl.unimerge" : source_file_name(u.source, s);
  // The GAUSSIAN output is already corrected for the crystal's absorption.
  if (s.run_input == "gaussian_hkl.unimerge") u.theta_correction = false;

  std::string out;
  line(out, padded(s.job_title, 255));
  // The number of input files, followed by that many names; this writer always gives one.
  numbers(out, I(10), 1);
  line(out, padded(s.run_input, 255));
  line(out, padded(s.unimerge_listing, 255));
  // The count has to match the labels written below, since the reader takes exactly that many
  // lines as conditions.
  numbers(out, I(10), static_cast<int>(std::count(u.conditions.begin(), u.conditions.end(), true)));
  for (int i = 0; i < limiting_condition_count; ++i)
    if (u.conditions[static_cast<std::size_t>(i)])
      line(out, padded(orvex::absence_condition_labels[static_cast<std::size_t>(i)], 18));
  // Point groups are numbered from 1, the array from 0. The clamp keeps the index valid: 0 is
  // written as group 1 and 50 as group 44.
  line(out, padded(point_group_file_texts()[static_cast<std::size_t>(std::clamp(u.point_group, 1, 44) - 1)], 18));
  numbers(out, F(10, 4), s.cell.a(), s.cell.b(), s.cell.c(), s.cell.alpha(), s.cell.beta(), s.cell.gamma());
  numbers(out, F(10, 4), unset_as_minus_one(u.instability));
  const int scales = scale_factor_record(u);
  numbers(out, I(10), scales);
  if (scales != 0) {
    line(out, equivalents_text(u.scale_equivalents));
    append(out, I(10), u.hidden.scale[0]);
    append(out, I(10), u.hidden.scale[1]);
    numbers(out, F(10, 4), u.qmin, u.zmax);
  }
  const int even = even_order_code(s), odd = odd_order_code(s);
  // The theta correction needs mu, so without a positive one it is dropped before the block below
  // is written.
  if (u.mu <= 0) u.theta_correction = false;
  numbers(out, I(10), even, odd);
  if (even != 0 || odd != 0) {
    line(out, equivalents_text(u.absorption_equivalents));
    line(out, "CAD4");
    numbers(out, I(10), u.hidden.absorption);
    append(out, F(10, 5), u.wavelength);
    // With the theta correction off mu goes out as 0. The reader accepts only positive values
    // here, so that 0 does not wipe out the mu in the panel.
    for (double v : {u.theta_correction ? u.mu : 0.0, u.radius, u.min_dimension, u.max_dimension, u.mu_tbar_error,
                     unset_as_minus_one(u.ahi_weight)})
      append(out, F(10, 3), v);
    numbers(out, D(10, 2), unset_as_minus_one(u.eigenvalue_filter));
    const auto& h = u.hidden.absorption_doubles;
    // These two count as unset only together: 0 and 0 go out as -1 and -1, but 0 and 2 go out
    // unchanged.
    const bool last_two_unset = h[4] == 0 && h[5] == 0;
    append(out, F(10, 3), h[0]);
    append(out, D(10, 3), h[1]);
    for (double v : {h[2], h[3], last_two_unset ? -1.0 : h[4], last_two_unset ? -1.0 : h[5]}) append(out, F(10, 3), v);
    numbers(out, I(10), u.hidden.absorption_flag, azimuth_code(u.azimuth));
  }
  line(out, equivalents_text(u.merge_equivalents));
  append(out, I(10), weights_code(u.weights));
  append(out, I(10), down_weighting_code(u.down_weighting));
  numbers(out, F(10, 3), u.tukey_zmax);
  const auto& q = u.rejection;
  // A test that is switched off is written as zeros; the first two limits belong to the QR test
  // and the other four to Chauvenet's. The reader tells from positive values which tests were on.
  numbers(out, F(10, 4), u.qr_test ? q[0] : 0.0, u.qr_test ? q[1] : 0.0, u.chauvenet ? q[2] : 0.0,
          u.chauvenet ? q[3] : 0.0, u.chauvenet ? q[4] : 0.0, u.chauvenet ? q[5] : 0.0);
  numbers(out, F(10, 4), unset_as_minus_one(u.rij), unset_as_minus_one(u.sisj));
  append(out, F(10, 3), u.discordant_rmsd);
  append(out, F(10, 3), u.outlier_deviation);
  append(out, I(10), listing_code(u.listing));
  append(out, I(10), u.list_every);
  append(out, I(10), u.hidden.output);
  numbers(out, F(10, 3), u.table_threshold);
  numbers(out, F(10, 4), u.stl_min, u.stl_max);

  // Collected before the card is decided on, since newly ticked lines alone are reason enough to
  // name the exclusion file.
  collect_exclusions(s);
  if (s.run.rejection_cycle != 0 || !s.exclusions.empty()) line(out, "&rejections.unimerge");
  return out;
}

WriteResult write_unimerge_dat(const fs::path& folder, CcdPanelSettings& s) {
  // Comes before the check of the cell because ccdpanel.ins may be what supplies it. Without a
  // cell nothing is written.
  read_start_file(folder, s);
  if (s.cell.a() <= 0) return WriteResult::no_cell;
  const std::string text = unimerge_dat_text(s);
  try {
    orvex::write_project_file(folder / "unimerge.dat", text);
    if (s.exclusions.empty()) return WriteResult::written;
    std::string wavelength;
    numbers(wavelength, F(10, 5), s.unimerge.wavelength);
    orvex::write_project_file(folder / "wavelength.unimerge", wavelength);
  } catch (const std::exception&) {
    return WriteResult::failed;
  }
  // The companion collects the exclusions of one run of the panel; it is not raw data.
  std::ofstream rejections(folder / "rejections.unimerge", std::ios::app | std::ios::binary);
  // unimerge.dat is already in place here, so an exclusion file that cannot be opened does not
  // change the result.
  if (!rejections) return WriteResult::written;
  std::string records;
  for (const Exclusion& e : s.exclusions) {
    // The layout (I8,3I5) that read_records expects of exclusions: record 1234 with 1 0 -2 gives "
    // 1234    1    0   -2".
    append(records, I(8), e.record);
    numbers(records, I(5), e.h, e.k, e.l);
  }
  rejections << records;
  return WriteResult::written;
}

// Only the title, the point group and the cell come from the settings; the other lines are fixed.
std::string fwpost_dat_text(const CcdPanelSettings& s) {
  std::string out;
  line(out, padded(s.job_title, 255));
  line(out, "0");
  line(out, "unimerge.hkl");
  line(out, "unimerge.hkl");
  line(out, "P");
  line(out,
       padded(point_group_file_texts()[static_cast<std::size_t>(std::clamp(s.unimerge.point_group, 1, 44) - 1)], 18));
  numbers(out, F(10, 4), s.cell.a(), s.cell.b(), s.cell.c(), s.cell.alpha(), s.cell.beta(), s.cell.gamma());
  line(out, "100");
  line(out, "100");
  line(out, "0");
  return out;
}

// False covers both a missing cell and a failed write; settings taken from ccdpanel.ins stay
// changed in either case.
bool write_fwpost_dat(const fs::path& folder, CcdPanelSettings& s) {
  read_start_file(folder, s);
  if (s.cell.a() <= 0) return false;
  try {
    orvex::write_project_file(folder / "fwpost.dat", fwpost_dat_text(s));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace ccdpanel

namespace ccdpanel {

namespace {

// A record that does not read as its layout says: where, and the field as it stands there.
struct Unreadable {
  long line = 0;
  // Counted from 1; 0 means that the place is unknown, and the message then names only the line.
  int column = 0;
  std::string field;
  bool out_of_range = false;  // an integer that no int holds
  ImpossibleNumber impossible = ImpossibleNumber::none;
};

// Every number of unimerge.dat stands in a field of ten columns, the i-th (from 0) in columns 10 i + 1 on.
constexpr int field_width = 10;

// Index 2 gives columns 21-30. The length is tested first because substr throws for a start beyond
// the end, and a record may be shorter than its layout.
std::string_view field_at(std::string_view line, std::size_t index) {
  const std::size_t at = index * field_width;
  return at < line.size() ? line.substr(at, field_width) : std::string_view{};
}

// The number of a real field that no double is (NaN, infinity, beyond the doubles); none for an integer.
template <class T>
ImpossibleNumber impossible_value(const T& value, std::string_view field) {
  if constexpr (std::is_same_v<T, double>) {
    // A finite number that is not 0 is within the doubles; 0 may be a number too small for them.
    if (std::isfinite(value) && value != 0) return ImpossibleNumber::none;
    // Only 0, infinity and NaN get this far. The text decides between them: "0.0" is a plain zero,
    // "1e-400" a number too small for a double.
    const ImpossibleNumber what = impossible_number(field);
    // A read gives infinity for a number too great for a double however it is written.
    if (what == ImpossibleNumber::none && !std::isfinite(value))
      return std::isnan(value) ? ImpossibleNumber::not_a_number : ImpossibleNumber::beyond_range;
    return what;
  } else {
    return ImpossibleNumber::none;
  }
}

// One record of a fixed layout; false at the end of the file. A record that does not read, or holds a number
// that no double is, is refused; the targets before the field at fault keep what was read, the others their
// values from before.
template <class... Ts>
bool record(fortio::LineSource& in, const char* layout, Ts&... targets) {
  const fortio::Format format(layout);
  std::string_view line;
  if (!in.next(line)) return false;
  // Reading goes into copies that start with the targets' present values, so that fields at or
  // after a fault can be held back.
  std::tuple<Ts...> values{targets...};
  std::optional<Unreadable> fault;
  std::size_t taken = sizeof...(Ts);
  try {
    std::apply([&](auto&... v) { fortio::read(line, format, v...); }, values);
  } catch (const fortio::ReadError& e) {
    // The field that does not read may yet be a number beyond the doubles (an exponent of 10000 or more).
    fault = Unreadable{in.line_number(), e.column(), e.field(), e.message().find("out of range") != std::string::npos,
                       impossible_number(e.field())};
    // Turns the column of the fault into the number of fields before it: column 21 gives (21 - 1)
    // / 10 = 2, so the first two targets take their new values. This holds only for layouts made
    // of ten-column fields.
    taken = e.column() > 0 ? static_cast<std::size_t>((e.column() - 1) / field_width) : 0;
  } catch (const fortio::Error&) {
    fault = Unreadable{in.line_number(), 0, {}, false, ImpossibleNumber::none};
    taken = 0;
  }
  std::size_t index = 0;
  // Goes through the accepted fields from the left. The first impossible number lowers taken to
  // its own index, which stops the check for the later ones and replaces a fault found further
  // right.
  const auto check = [&](const auto& value) {
    if (index < taken) {
      if (const ImpossibleNumber what = impossible_value(value, field_at(line, index));
          what != ImpossibleNumber::none) {
        fault = Unreadable{in.line_number(), static_cast<int>(index) * field_width + 1,
                           std::string(field_at(line, index)), false, what};
        taken = index;
      }
    }
    ++index;
  };
  std::apply([&](const auto&... v) { (check(v), ...); }, values);
  index = 0;
  const auto take = [&](auto& target, const auto& value) {
    if (index++ < taken) target = value;
  };
  std::apply([&](const auto&... v) { (take(targets, v), ...); }, values);
  // Thrown only after the targets have their values, since the message promises that what stood
  // before the fault is kept.
  if (fault) throw *fault;
  return true;
}

// The words of the panel's message, the file named as it is spelled and the line of the record at fault.
// The file may well go on after that line: the reading stops there, the file does not end.
std::string unreadable_words(const std::string& file, const Unreadable& u) {
  std::string words = "The UNIMERGE file " + file + " cannot be read at line " + std::to_string(u.line);
  const std::string_view field = xtalmath::trim(u.field);
  if (u.column > 0 && !field.empty()) {
    const std::size_t width = std::max<std::size_t>(u.field.size(), 1);
    // The kinds of impossible number come before out_of_range because they say more exactly what
    // is wrong with the same field.
    const char* what = u.impossible == ImpossibleNumber::beyond_range   ? " is beyond the range of numbers"
                       : u.impossible == ImpossibleNumber::infinite     ? " is infinite"
                       : u.impossible == ImpossibleNumber::not_a_number ? " is not a number (NaN)"
                       : u.out_of_range                                 ? " is too large a number"
                                                                        : " is not a number";
    // A ten-character field that starts at column 21 is reported as "in columns 21-30"; the quoted
    // text is trimmed, the columns are not.
    words += ": \"" + std::string(field) + "\" in columns " + std::to_string(u.column) + "-" +
             std::to_string(u.column + static_cast<int>(width) - 1) + what;
  }
  return words +
         ".%nlThe panel keeps the values read before that line and reads none after it; the next run of UNIMERGE "
         "writes the file anew.";
}

Equivalents equivalents_of(std::string_view text) {
  return xtalmath::trim(text) == "XTAL" ? Equivalents::crystal : Equivalents::laue;
}

// Returns false when the file ended before the last record.
bool read_records(fortio::LineSource& in, CcdPanelSettings& s) {
  // Follows the records in the order in which unimerge_dat_text writes them. Values go into the
  // settings as they are read, so an early end or a fault leaves the earlier ones in place.
  UnimergeParameters& u = s.unimerge;
  std::string text;
  if (!record(in, "(A)", text)) return false;
  s.job_title = std::string(xtalmath::trim_right(text));
  int files = 0;
  if (!record(in, "(I10)", files)) return false;
  // All names have to be read to stay in step with the file, but only the first becomes the run
  // input.
  for (int i = 0; i < files; ++i) {
    if (!record(in, "(A)", text)) return false;
    if (i == 0) s.run_input = std::string(xtalmath::trim(text));
  }
  if (!record(in, "(A)", text)) return false;
  s.unimerge_listing = std::string(xtalmath::trim(text));

  int conditions = 0;
  if (!record(in, "(I10)", conditions)) return false;
  u.condition_display = {};
  std::size_t shown = 0;
  for (int i = 0; i < conditions; ++i) {
    if (!record(in, "(A20)", text)) return false;
    // Labels fill 18 columns at most, so text in columns 19-20 means that the line is none of the
    // known conditions.
    if (text.substr(18, 2) != "  ") continue;
    const std::string_view name = xtalmath::trim_right(std::string_view(text).substr(0, 18));
    for (std::size_t c = 0; c < limiting_condition_count; ++c) {
      if (name != orvex::absence_condition_labels[c]) continue;
      u.conditions[c] = true;
      // condition_display has a fixed number of places; conditions beyond them are still switched
      // on but not shown.
      if (shown < u.condition_display.size()) u.condition_display[shown++] = xtalmath::lower(name);
    }
  }
  if (!record(in, "(A)", text)) return false;
  // The index plus one is the group number. A text that matches no entry leaves the group as it
  // was.
  const auto& groups = point_group_file_texts();
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (xtalmath::trim_right(text) == groups[g]) u.point_group = static_cast<int>(g) + 1;

  // The record keeps what was read of the cell, also when the line breaks off.
  std::array<double, 6> c = s.cell.parameters();
  bool cell_read = false;
  try {
    cell_read = record(in, "(6F10.4)", c[0], c[1], c[2], c[3], c[4], c[5]);
  } catch (const Unreadable&) {
    s.cell = xtalmath::UnitCell(c);
    throw;
  }
  s.cell = xtalmath::UnitCell(c);
  if (!cell_read) return false;
  update_reciprocal(s);
  double instability = 0;
  if (!record(in, "(F10.4)", instability)) return false;
  u.instability = minus_one_as_unset(instability);

  if (!record(in, "(I10)", u.scale_factor_count)) return false;
  if (u.scale_factor_count != 0) {
    if (!record(in, "(A)", text)) return false;
    u.scale_equivalents = equivalents_of(text);
    // A single factor means nothing to refine, so the panel holds 0. The test comes inside the
    // block because the file still carries the scale records, which have to be read.
    if (u.scale_factor_count == 1) u.scale_factor_count = 0;
    if (!record(in, "(2I10,2F10.4)", u.hidden.scale[0], u.hidden.scale[1], u.qmin, u.zmax)) return false;
  }

  int even = 0, odd = 0;
  if (!record(in, "(2I10)", even, odd)) return false;
  // Two zeros mean that the writer left the absorption block out; reading it all the same would
  // take the merging records for it.
  if (even != 0 || odd != 0) {
    if (!record(in, "(A)", text)) return false;
    u.absorption_equivalents = equivalents_of(text);
    // Read only to step over the record; its text is not kept.
    if (!record(in, "(A)", text)) return false;
    if (!record(in, "(I10)", u.hidden.absorption)) return false;
    double wavelength = 0, mu = 0, radius = 0, dmin = 0, dmax = 0, ahi = 0, filter = 0;
    if (!record(in, "(F10.5,6F10.3,D10.2)", wavelength, mu, radius, dmin, dmax, u.mu_tbar_error, ahi, filter))
      return false;
    // Only positive values are accepted, so a zero in the file leaves the panel's own value
    // standing.
    if (wavelength > 0) u.wavelength = wavelength;
    if (mu > 0) u.mu = mu;
    if (radius > 0) u.radius = radius;
    if (dmin > 0) u.min_dimension = dmin;
    if (dmax > 0) u.max_dimension = dmax;
    u.ahi_weight = minus_one_as_unset(ahi);
    u.eigenvalue_filter = minus_one_as_unset(filter);
    auto& h = u.hidden.absorption_doubles;
    int azimuth = 1;
    if (!record(in, "(F10.3,D10.3,4F10.3,2I10)", h[0], h[1], h[2], h[3], h[4], h[5], u.hidden.absorption_flag, azimuth))
      return false;
    h[4] = minus_one_as_unset(h[4]);
    h[5] = minus_one_as_unset(h[5]);
    // A code that belongs to none of the settings changes nothing.
    for (AzimuthPlots a : {AzimuthPlots::none, AzimuthPlots::principal, AzimuthPlots::also_110, AzimuthPlots::also_111})
      if (azimuth_code(a) == azimuth) u.azimuth = a;
  }

  if (!record(in, "(A)", text)) return false;
  u.merge_equivalents = equivalents_of(text);
  int weights = 1, down = 2;
  if (!record(in, "(2I10,F10.3)", weights, down, u.tukey_zmax)) return false;
  u.weights = weights == -1 ? Weights::unit : Weights::experimental;
  for (DownWeighting d : {DownWeighting::none, DownWeighting::normal_probability, DownWeighting::tukey})
    if (down_weighting_code(d) == down) u.down_weighting = d;

  std::array<double, 6> q{};
  if (!record(in, "(6F10.4)", q[0], q[1], q[2], q[3], q[4], q[5])) return false;
  // Zeros stand for a test that was off. Keeping the limits held so far leaves usable values if
  // the test is switched on later.
  for (std::size_t i = 0; i < q.size(); ++i)
    if (q[i] > 0) u.rejection[i] = q[i];
  // A positive second limit shows that the QR test was on; for Chauvenet's test the sum of its
  // four limits does.
  if (q[1] > 0) u.qr_test = true;
  if (q[2] + q[3] + q[4] + q[5] > 0) u.chauvenet = true;

  double rij = 0, sisj = 0;
  if (!record(in, "(2F10.4)", rij, sisj)) return false;
  u.rij = minus_one_as_unset(rij);
  u.sisj = minus_one_as_unset(sisj);
  int listing = 0;
  if (!record(in, "(2F10.3,3I10,F10.3)", u.discordant_rmsd, u.outlier_deviation, listing, u.list_every, u.hidden.output,
              u.table_threshold))
    return false;
  for (ReflectionListing l :
       {ReflectionListing::none, ReflectionListing::discordant, ReflectionListing::axial, ReflectionListing::zonal})
    if (listing_code(l) == listing) u.listing = l;
  if (!record(in, "(2F10.4)", u.stl_min, u.stl_max)) return false;

  // The exclusions follow; the card naming rejections.unimerge, or anything else, ends them.
  s.exclusions.clear();
  std::string_view rest;
  static const fortio::Format exclusion("(I8,3I5)");
  while (in.next(rest)) {
    Exclusion e;
    try {
      fortio::read(rest, exclusion, e.record, e.h, e.k, e.l);
    } catch (const fortio::Error&) {
      break;
    }
    // A blank line reads as zeros and is passed over without ending the list.
    if (e.h == 0 && e.k == 0 && e.l == 0) continue;
    // Exclusions beyond max_exclusions are read but dropped.
    if (s.exclusions.size() < max_exclusions) s.exclusions.push_back(e);
  }
  return true;
}

}  // namespace

ReadResult read_unimerge_dat(const fs::path& folder, CcdPanelSettings& s, std::string* refusal) {
  // The result lists and ccdpanel.ins are taken in even when unimerge.dat is missing. unimerge.dat
  // comes last, so what it holds prevails over the start file.
  read_result_lists(folder, s);
  read_start_file(folder, s);
  const fs::path file = folder / "unimerge.dat";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return ReadResult::missing;
  std::ifstream stream(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(stream), {});
  fortio::TextLines in(text, "unimerge.dat");
  try {
    return read_records(in, s) ? ReadResult::read : ReadResult::ended_early;
  } catch (const Unreadable& u) {
    // The refusal text is optional: callers may pass null and go by the result alone.
    if (refusal) *refusal = unreadable_words(file.filename().string(), u);
    return ReadResult::unreadable;
  }
}

}  // namespace ccdpanel
