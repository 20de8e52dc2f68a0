/*
 * Reads, converts, filters and joins reflection files in UNIMERGE layout, and looks after the
 * small files around them: save names, plot files and the inputs for filtering and data quality.
 * Reading goes through the suite's record reader, and records are written by unimerge_record_line,
 * so conversion and joining share one format. Output is gathered in memory and written in one go
 * once its input has been read, so a failed read leaves no partial file. File errors are mostly
 * turned into empty results, false or a message.
 */
#include "ccdpanel/reflection_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "ccdpanel/cell_math.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "text_helpers.hpp"
#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "syskit/error.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;
using fortio::append;
using fortio::F;
using fortio::I;

namespace {

orvex::HklReadOptions unimerge_options() {
  orvex::HklReadOptions o;
  o.fields = orvex::HklFields::cosines;
  o.layout = orvex::ReflectionLayout::unimerge;
  return o;
}

bool write_whole(const fs::path& path, std::string_view text) {
  try {
    orvex::write_project_file(path, text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The UNIMERGE records of a file, as every reader of the suite takes them (blank lines and 0 0 0 records
// passed over, records that cannot be used left out), until `fn` returns false.
template <class Fn>
void each_record(const fs::path& file, Fn fn) {
  // When a fault appears part way through, fn has already seen the records before it, so callers
  // may hold a result from the first part of the file.
  try {
    orvex::HklRecordReader in(file, unimerge_options());
    for (UnimergeRecord r; in.next(r) == orvex::HklLine::record;)
      if (!fn(r)) return;
  } catch (const std::exception&) {
    // A file missing or of another layout gives nothing to look at.
  }
}

}  // namespace

std::optional<UnimergeRecord> read_unimerge_record(std::string_view line) {
  UnimergeRecord r;
  if (!orvex::read_unimerge_record(line, r)) return std::nullopt;
  return r;
}

std::string unimerge_record_line(const UnimergeRecord& r, bool with_cosines, bool integers_above_1e7) {
  std::string out;
  for (int v : {r.h, r.k, r.l}) append(out, I(5), v);
  // The larger value decides the format for both columns, so intensity and sigma have the same
  // precision.
  const double larger = std::max(r.intensity, r.sigma);
  // With whole numbers allowed, 12345678.9 is written as 12345679 and its sigma is rounded too.
  if (integers_above_1e7 && larger > 10000000.0) {
    append(out, I(10), std::llround(r.intensity));
    append(out, I(10), std::llround(r.sigma));
  } else {
    // F10.2 holds -999999.99 to 9999999.99; every value a record holds fits F10.1.
    const int decimals = larger > 1000000.0 || std::min(r.intensity, r.sigma) < -999999.99 ? 1 : 2;
    append(out, F(10, decimals), r.intensity);
    append(out, F(10, decimals), r.sigma);
  }
  append(out, I(5), r.batch);
  // Indices, intensity, sigma and batch take 15 + 20 + 5 = 40 columns; the six cosines add another
  // 54.
  if (with_cosines)
    for (double c : r.cosines) append(out, F(9, 5), c);
  return out;
}

// A return of 0 covers every failure as well as a file without records. Only a layout fault or
// other reading error of that kind fills error; a file that cannot be opened or written gives no
// text. Notes are set once all records are read.
long convert_shelx_to_unimerge(const fs::path& shelx, const fs::path& unimerge, std::vector<std::string>* notes,
                               std::string* error) {
  std::string out;
  long count = 0;
  try {
    orvex::HklRecordReader in(shelx, {orvex::HklFields::cosines});
    for (UnimergeRecord r; in.next(r) == orvex::HklLine::record;) {
      // UNIMERGE takes a negative batch number for a batch of its own and merges the equivalents.
      orvex::refuse_twin_components(in,
                                    "UNIMERGE merges symmetry equivalents, which cannot be done on twin groups, so "
                                    "the file was not converted to UNIMERGE records");
      const auto c = r.cosines;
      // The SHELX order alternates between two directions, so the even slots are gathered first
      // and the odd ones after them, giving each direction three cosines in a row.
      r.cosines = {c[0], c[2], c[4], c[1], c[3], c[5]};
      out += unimerge_record_line(r, true);
      out += '\n';
      ++count;
    }
    if (notes) *notes = in.notes();
  } catch (const syskit::SystemError&) {
    return 0;
  } catch (const fortio::Error& e) {
    // A file of another layout is not converted.
    if (error) *error = e.what();
    return 0;
  }
  // An empty result is not written, so an existing target file stays as it was.
  if (count == 0 || !write_whole(unimerge, out)) return 0;
  return count;
}

int scale_factor_count_of(const fs::path& file) {
  int largest = 0;
  each_record(file, [&](const UnimergeRecord& r) {
    largest = std::max(largest, r.batch);
    return true;
  });
  // A single batch needs no scale factors between batches, so 1 gives 0, as does anything above
  // 600. Negative batch numbers do not raise the starting 0.
  return largest > 600 || largest == 1 ? 0 : largest;
}

// The first record with real indices decides for the whole file: returning true passes over a 0 0
// 0 record, and returning false ends the reading.
bool has_direction_cosines(const fs::path& file) {
  bool found = false;
  each_record(file, [&](const UnimergeRecord& r) {
    if (r.h == 0 && r.k == 0 && r.l == 0) return true;
    double sum = 0;
    for (double c : r.cosines) sum += std::abs(c);
    found = sum > 0;
    return false;
  });
  return found;
}

// Only the .cif is checked, so a prefix counts as free even if a .lst of that name is left over.
// When all 99 are taken, nothing is returned.
std::optional<std::string> next_save_prefix(const fs::path& folder) {
  std::error_code ec;
  for (int n = 1; n <= 99; ++n) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "unimerge%02d", n);
    if (!fs::exists(folder / (std::string(prefix) + ".cif"), ec)) return std::string(prefix);
  }
  return std::nullopt;
}

void save_unimerge_files(const fs::path& folder, std::string_view prefix, bool keep_existing) {
  const std::string p(xtalmath::trim_right(prefix));
  if (p.empty()) return;
  std::error_code ec;
  for (const char* ext : {".cif", ".lst"}) {
    const fs::path target = folder / (p + ext);
    // Each extension is judged by itself: an existing .cif can be kept, with its source left in
    // place, while the .lst is still moved.
    if (keep_existing && fs::exists(target, ec)) continue;
    fs::rename(folder / (std::string("unimerge") + ext), target, ec);
  }
}

bool add_concat_entry(std::vector<ConcatEntry>& list, std::string_view full_name, const std::array<double, 6>& limits) {
  const std::string name(xtalmath::trim(full_name));
  if (list.size() >= max_concat_entries || name.empty()) return false;
  // Names are compared as text, so two spellings of one path count as two files.
  if (std::any_of(list.begin(), list.end(), [&](const ConcatEntry& e) { return e.full_name == name; })) return false;
  ConcatEntry e;
  e.full_name = name;
  e.short_name = fs::path(name).filename().string();
  // The batch is the place in the list counted from 1, so the third file added gets batch 3.
  e.batch = static_cast<int>(list.size()) + 1;
  // Each pair of limits may be typed in either order; sorting them here lets concatenate rely on
  // minimum and maximum.
  e.stl_min = std::min(limits[0], limits[1]);
  e.stl_max = std::max(limits[0], limits[1]);
  e.i_min = std::min(limits[2], limits[3]);
  e.i_max = std::max(limits[2], limits[3]);
  e.i_sigma_min = std::min(limits[4], limits[5]);
  e.i_sigma_max = std::max(limits[4], limits[5]);
  list.push_back(e);
  return true;
}

double sin_theta_over_lambda(int hi, int ki, int li, const ReciprocalCell& r) {
  // In reals: the square of an index of five digits is beyond an int.
  const double h = hi, k = ki, l = li;
  // This is the squared length of the reciprocal vector from the metric, and half its length is
  // sin(theta)/lambda. For a right-angled cell with a = 10 and reflection 2 0 0 it is 4 * 0.01 =
  // 0.04, giving 0.5 * 0.2 = 0.1.
  const double s2 = h * h * r.a * r.a + k * k * r.b * r.b + l * l * r.c * r.c + 2.0 * h * k * r.a * r.b * r.cos_gamma +
                    2.0 * k * l * r.b * r.c * r.cos_alpha + 2.0 * h * l * r.a * r.c * r.cos_beta;
  return 0.5 * std::sqrt(std::abs(s2));
}

ConcatResult concatenate(const std::vector<ConcatEntry>& list, const fs::path& output, const xtalmath::UnitCell& cell,
                         bool batch_per_file) {
  ConcatResult result;
  // Without a cell the resolution limits cannot be tested, so nothing is joined; this return sets
  // no error text.
  if (output.empty() || list.empty() || cell.a() <= 0) return result;
  const ReciprocalCell rc = reciprocal_of(cell).cell;
  std::string out;
  for (const ConcatEntry& e : list) {
    if (!e.ticked) continue;
    try {
      orvex::HklRecordReader in(e.full_name, unimerge_options());
      bool cosines = false, first = true;
      for (UnimergeRecord r; in.next(r) == orvex::HklLine::record;) {
        if (first) {
          // The first record of each file settles whether its cosines are written, even if the
          // limits then reject that record. Files with and without cosines can thus be joined,
          // with lines of different length.
          cosines = std::abs(r.cosines[0]) + std::abs(r.cosines[1]) + std::abs(r.cosines[2]) > 0;
          first = false;
        }
        const double s = sin_theta_over_lambda(r.h, r.k, r.l, rc);
        // The floor on sigma avoids dividing by zero: an intensity of 50 with sigma 0 counts as a
        // ratio of 50000. Values equal to a limit are kept.
        const double ratio = r.intensity / std::max(std::abs(r.sigma), 0.001);
        if (s < e.stl_min || s > e.stl_max || r.intensity < e.i_min || r.intensity > e.i_max || ratio < e.i_sigma_min ||
            ratio > e.i_sigma_max)
          continue;
        // Replaces the batch read from the record, so that each file becomes one batch in the
        // joined data.
        if (batch_per_file) r.batch = e.batch;
        out += unimerge_record_line(r, cosines, true);
        out += '\n';
      }
      const std::vector<std::string> notes = in.notes();
      result.notes.insert(result.notes.end(), notes.begin(), notes.end());
    } catch (const std::exception& x) {
      // A file missing or of another layout: no joined file, which would lack its reflections.
      result.error = x.what();
      return result;
    }
  }
  result.written = write_whole(output, out);
  if (!result.written) result.error = "Cannot write " + output.string();
  return result;
}

bool write_filter_ins(const fs::path& folder, const xtalmath::UnitCell& cell) {
  std::string out;
  for (double v : cell.parameters()) append(out, F(10, 4), v);
  out += '\n';
  return write_whole(folder / "filter.ins", out);
}

std::vector<std::string> data_quality_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::vector<std::string> in_folder;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) in_folder.push_back(entry.path().filename().string());
  std::sort(in_folder.begin(), in_folder.end());
  // Each call adds its matches behind the earlier ones, so the calls below fix the order of the
  // groups while names within a group stay sorted. The limit of 100 applies to all groups
  // together.
  const auto take = [&](auto accept) {
    for (const std::string& n : in_folder) {
      const std::string lower = xtalmath::lower(n);
      if (names.size() < 100 && accept(lower)) names.push_back(lower);
    }
  };
  take([](const std::string& n) { return n.ends_with("_hkl.unimerge"); });
  take([](const std::string& n) { return n.ends_with(".hkl") && n.find("xd.hk") == std::string::npos; });
  take([](const std::string& n) { return n.ends_with(".raw"); });
  return names;
}

std::string rmergea_ins_text(const DataQualityChoice& choice, const xtalmath::UnitCell& cell) {
  std::string out = padded(xtalmath::lower(choice.file), 255) + "\n";
  out += choice.variant;
  out += choice.random_subsets ? "R\n" : "S\n";
  append(out, I(10), choice.laue_class);
  out += '\n';
  for (double v : cell.parameters()) append(out, F(9, 3), v);
  out += '\n';
  // The higher limit is written first, whichever way round the two were entered.
  append(out, F(9, 3), std::max(choice.high_limit, choice.low_limit));
  append(out, F(9, 3), std::min(choice.high_limit, choice.low_limit));
  out += '\n';
  return out;
}

std::optional<std::string> first_plot_file(const fs::path& folder) {
  std::error_code ec;
  // Gaps in the numbering do no harm: if plotf001.plf is gone, plotf002.plf is found next.
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "plotf%03d.plf", n);
    if (fs::exists(folder / name, ec)) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace ccdpanel
