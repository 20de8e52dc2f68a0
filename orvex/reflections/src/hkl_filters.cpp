#include "orvex/reflections/hkl_filters.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex/reflections/unimerge_files.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

}  // namespace

StripResult strip_direction_cosines(const fs::path& input, const fs::path& output) {
  StripResult result;
  try {
    // The caller shows the notes in its question.
    HklReadOptions options{HklFields::batch};
    options.tell = false;
    options.keeps_twin_groups = true;
    HklRecordReader in(input, options);
    // Whole or not at all, and a failure says why with the system's words.
    std::string text;
    HklRecord record;
    HklLine kind;
    // Every record is kept; but a line left out from among twin groups would break the group it stood in.
    TwinGroups groups;
    while ((kind = in.next(record)) == HklLine::record) {
      if (groups.add(in)) groups.close(true);
      text.append(in.line().substr(0, stripped_record_length)).push_back('\n');
      ++result.records;
    }
    groups.finish(in);
    const bool end_record = kind == HklLine::end_record;
    if (end_record) text.append(in.line().substr(0, stripped_record_length)).push_back('\n');
    result.left_out = in.notes();
    if (result.records == 0)
      return StripResult{0, "No reflections were read from " + input.filename().string(), result.left_out};
    syskit::AtomicWriter out(output);
    // The file takes the place of its input: the same line ends, and the notes a program left after the
    // end record, which are the file's as much as its records.
    out << with_line_ends(text, in.line_end());
    if (end_record && !in.copy_rest(out)) return StripResult{0, "Cannot read " + input.string(), result.left_out};
    out.commit();
  } catch (const syskit::SystemError& e) {
    return StripResult{0, e.what(), result.left_out};
  } catch (const fortio::Error& e) {
    return StripResult{0, e.what(), result.left_out};
  }
  return result;
}

bool inside_limits(const xtalmath::UnitCell& cell, const ReflectionLimits& limits, int h, int k, int l,
                   double intensity, double sigma, int batch) {
  const std::array<int, 3> index{h, k, l};
  for (std::size_t i = 0; i < 3; ++i)
    if (index[i] < limits.min_index[i] || index[i] > limits.max_index[i]) return false;
  if (batch < limits.min_batch || batch > limits.max_batch) return false;
  const double stol = 0.5 * std::sqrt(cell.inverse_d2(h, k, l));
  if (stol < limits.min_stol || stol > limits.max_stol) return false;
  if (limits.min_i_over_sigma) {
    if (!(sigma > 0.0)) return false;
    if (intensity / sigma < *limits.min_i_over_sigma) return false;
  }
  return true;
}

std::string limits_fault(const ReflectionLimits& limits) {
  const auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  if (!std::isfinite(limits.min_stol) || std::isnan(limits.max_stol))
    return "A limit of sin(theta)/lambda is no number: nothing is filtered.";
  if (limits.min_stol < 0 || limits.max_stol < 0)
    return "A limit of sin(theta)/lambda of " + number(std::min(limits.min_stol, limits.max_stol)) +
           " is below 0, where none lies: nothing is filtered.";
  if (limits.min_stol > limits.max_stol)
    return "The lower limit of sin(theta)/lambda, " + number(limits.min_stol) + ", is above the upper one, " +
           number(limits.max_stol) + ": no reflection would be kept, and nothing is filtered.";
  if (limits.min_i_over_sigma && !std::isfinite(*limits.min_i_over_sigma))
    return "The limit of I/sigma is no number: nothing is filtered.";
  for (std::size_t i = 0; i < 3; ++i)
    if (limits.min_index[i] > limits.max_index[i])
      return std::string("The lower limit of ") + "hkl"[i] +
             " is above the upper one: no reflection would be kept, "
             "and nothing is filtered.";
  if (limits.min_batch > limits.max_batch)
    return "The first batch is after the last: no reflection would be kept, and nothing is filtered.";
  return {};
}

namespace {

// A UNIMERGE record as the SHELX record it stands for: the cosines interleaved by axis again, the batch as the
// UNIMERGE import makes it (shelx_batch_of_unimerge).
void append_as_shelx(std::string& text, const HklRecord& r) {
  const auto i = static_cast<float>(r.intensity), s = static_cast<float>(r.sigma);
  const int batch = shelx_batch_of_unimerge(r.batch);
  const std::array<double, 6>& c = r.cosines;
  if (std::abs(c[0]) + std::abs(c[1]) + std::abs(c[2]) > 0) {
    const std::array<float, 6> shelx{float(c[0]), float(c[3]), float(c[1]), float(c[4]), float(c[2]), float(c[5])};
    format_shelx_record(text, r.h, r.k, r.l, i, s, batch, shelx);
  } else {
    format_shelx_record(text, r.h, r.k, r.l, i, s, batch);
  }
}

}  // namespace

FilterResult filter_reflection_file(const fs::path& input, const fs::path& output, const xtalmath::UnitCell& cell,
                                    const ReflectionLimits& limits, FilterWrites writes) {
  FilterResult result;
  // Nothing filtered: the reason, and what the reading found.
  const auto refused = [&result](std::string why, std::vector<std::string> notes) {
    FilterResult none;
    none.error = std::move(why);
    none.left_out = std::move(notes);
    none.layout = result.layout;
    return none;
  };
  if (std::string fault = limits_fault(limits); !fault.empty()) return refused(fault, {});
  try {
    // The CCD chain hands over its UNIMERGE files: they are filtered into SHELX records.
    result.layout = layout_of_file(input);
    HklReadOptions options{HklFields::batch};
    options.layout = result.layout;
    options.tell = false;  // the notes go to the caller
    HklRecordReader in(input, options);
    std::string text;
    HklRecord record;
    HklLine kind;
    // A group of twin components goes whole or not at all, as the record that ends it lies: a group
    // broken by the limits would give its main reflection another share of the measured intensity.
    TwinGroups groups;
    // The records of a group of components stand at the end of the text from `group_start` on, and are taken
    // back when the group is left out; a record that is a group of its own (every record of an HKLF 4 file)
    // is judged before it is copied.
    std::size_t group_start = 0;
    bool group_open = false;
    const auto append = [&] {
      if (result.layout == ReflectionLayout::shelx) {
        text.append(in.line());
      } else {
        append_as_shelx(text, record);
      }
      text.push_back('\n');
    };
    try {
      while ((kind = in.next(record)) == HklLine::record) {
        const bool ends_group = groups.add(in);
        if (!ends_group && !group_open) {
          group_start = text.size();
          group_open = true;
        }
        if (group_open) append();
        if (!ends_group) continue;
        // A record is judged by the batch it is written with: a UNIMERGE batch of 0 or less goes out as 1.
        const int batch =
            result.layout == ReflectionLayout::shelx ? record.batch : shelx_batch_of_unimerge(record.batch);
        const bool keep =
            inside_limits(cell, limits, record.h, record.k, record.l, record.intensity, record.sigma, batch);
        groups.close(keep);
        if (group_open && !keep) text.resize(group_start);
        if (!group_open && keep) append();
        group_open = false;
      }
      groups.finish(in);
    } catch (const TwinGroupError& e) {
      // The refusal names the line itself; what else the reading found does not matter for a file not filtered.
      return refused(std::string(e.what()) + "; nothing was filtered", {});
    }
    result.kept = groups.counts().records_kept;
    result.dropped = groups.counts().records_left_out;
    result.groups = groups.counts();
    result.twin_groups = groups.summary(input.filename().string(),
                                        "as its last record (the one with a batch number of 0 or more) lies inside "
                                        "or outside the limits");
    // The groups are told of in their own words: the reader's note that each component is read as a
    // reflection of its own does not hold here.
    result.left_out = notes_without_twin_note(in);
    if (result.kept + result.dropped == 0)
      return refused("No reflections were read from " + input.filename().string(), result.left_out);
    if (writes == FilterWrites::a_selection_only && (result.kept == 0 || result.dropped == 0)) return result;
    text.append(shelx_end_record).push_back('\n');
    syskit::AtomicWriter out(output);
    out << with_line_ends(text, in.line_end());
    if (kind == HklLine::end_record && !in.copy_rest(out))
      return refused("Cannot read " + input.string(), result.left_out);
    out.commit();
    result.written = true;
  } catch (const syskit::SystemError& e) {
    return refused(e.what(), result.left_out);
  } catch (const fortio::Error& e) {
    // A file of another layout, or one that stopped being readable: nothing is filtered.
    return refused(e.what(), result.left_out);
  }
  return result;
}

std::string filter_cell_line(const xtalmath::UnitCell& cell) {
  std::string line;
  char field[32];
  for (double value : cell.parameters()) {
    std::snprintf(field, sizeof field, "%9.4f", value);
    line += field;
  }
  return line;
}

std::optional<xtalmath::UnitCell> read_filter_cell_line(const std::string& line) {
  std::array<double, 6> p{};
  // Six fields of nine columns; values that fill their field run into each other, so the columns part
  // them first, and only a line of another layout is split at blanks.
  bool fixed = line.size() >= 54;
  for (std::size_t i = 0; fixed && i < 6; ++i) {
    std::istringstream field(line.substr(9 * i, 9));
    fixed = static_cast<bool>(field >> p[i]) && (field >> std::ws).eof();
  }
  if (!fixed) {
    std::istringstream in(line);
    for (double& value : p)
      if (!(in >> value)) return std::nullopt;
  }
  xtalmath::UnitCell cell(p);
  if (!cell.is_valid()) return std::nullopt;
  return cell;
}

}  // namespace orvex
