/*
 * Converts SAINT .RAW reflection files into unimerge text files. read_saint_file takes a file line
 * by line through read_saint_record and collects the reflections, and convert_saint_files holds
 * every input in memory before it creates a writer. It then picks a batch number for each
 * reflection and lets saint_unimerge_record lay out the line. summarise_saint supplies the
 * earliest time of the first file, which is the common origin of exposure-time batches. Failures
 * to open, read or write come back as text in the result's error.
 */
#include "orvex/reflections/saint_raw.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "free_fields.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/whole_number.hpp"
#include "syskit/atomic_file.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

const fortio::Format& raw_format() {
  // Built on the first call and kept, so that the format is not set up again for every line.
  static const fortio::Format format(saint_raw_format);
  return format;
}

bool has_cosines(const SaintReflection& r) {
  // Magnitudes are added, so that components such as 0.5 and -0.5 do not cancel and pass for
  // missing cosines.
  return std::fabs(r.cosines[0]) + std::fabs(r.cosines[1]) + std::fabs(r.cosines[2]) != 0.0;
}

// The batch number of an exposure time, one more than the (rounded) bins since the first: beyond an int's
// whole numbers it stays at the last of them.
int batch_of(double bins) { return fortio::whole_number_clamped(bins + 1); }

}  // namespace

bool read_saint_record(std::string_view line, SaintReflection& r) {
  std::string flag;
  // Fields the conversion has no use for still need a variable of a matching type, because the
  // read below assigns strictly in format order.
  double skip[11] = {};
  long long counts[2] = {};
  int small[5] = {};
  try {
    fortio::read(line, raw_format(), r.h, r.k, r.l, r.intensity, r.sigma, r.batch, r.cosines[0], r.cosines[1],
                 r.cosines[2], r.cosines[3], r.cosines[4], r.cosines[5], flag, skip[0], skip[1], r.frame, skip[2],
                 skip[3], skip[4], skip[5], skip[6], r.time, skip[7], skip[8], small[0], small[1], counts[0], small[2],
                 skip[9], small[3], skip[10], counts[1], small[4]);
  } catch (const fortio::Error&) {
    return false;
  }
  // The summary counts whole minutes and frames: a time or a frame beyond a long's whole numbers is none.
  return std::isfinite(r.intensity) && std::isfinite(r.sigma) && fortio::whole_number<long>(r.time * 60.0) &&
         fortio::whole_number<long>(r.frame);
}

// On a bad line the result holds both the error and the reflections read before it, so callers
// test error first.
SaintFile read_saint_file(const fs::path& file) {
  SaintFile result;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    result.error = "Cannot open " + file.string();
    return result;
  }
  // A record is 213 characters: the list is sized once instead of growing through the file.
  std::error_code ec;
  // 214 is the record and its line end: 21400 bytes reserve room for 100 reflections. If the size
  // cannot be had, the list simply grows as it is filled.
  if (const auto bytes = fs::file_size(file, ec); !ec)
    result.reflections.reserve(static_cast<std::size_t>(bytes / 214));
  long number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // The stream is binary, so a CR LF line end leaves its CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are passed over but have been counted, which keeps the number in the error
    // message true to the file.
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    SaintReflection r;
    if (!read_saint_record(line, r)) {
      result.error = file.filename().string() + ":" + std::to_string(number) +
                     ": the line does not read as a SAINT reflection record";
      break;
    }
    // A 0 0 0 record is dropped without ending the read; later lines are still taken.
    if (r.h == 0 && r.k == 0 && r.l == 0) continue;
    result.reflections.push_back(r);
  }
  return result;
}

// An empty list returns the starting values of SaintSummary unchanged, so the limits mean
// something only when reflections is above zero.
SaintSummary summarise_saint(const std::vector<SaintReflection>& reflections) {
  SaintSummary s;
  for (const SaintReflection& r : reflections) {
    s.min_intensity = std::min(s.min_intensity, r.intensity);
    s.max_intensity = std::max(s.max_intensity, r.intensity);
    // Times are in hours: 0.26 gives 15.6 and counts as minute 16.
    const long minutes = std::lround(r.time * 60.0);
    s.min_minutes = std::min(s.min_minutes, minutes);
    s.max_minutes = std::max(s.max_minutes, minutes);
    s.min_frame = std::min(s.min_frame, std::lround(r.frame));
    s.max_frame = std::max(s.max_frame, std::lround(r.frame));
    s.min_time = std::min(s.min_time, r.time);
    s.max_time = std::max(s.max_time, r.time);
    ++s.reflections;
  }
  return s;
}

std::string saint_unimerge_record(const SaintReflection& r, int batch, bool with_cosines) {
  char text[64];
  std::snprintf(text, sizeof text, "%5d%5d%5d", r.h, r.k, r.l);
  std::string line = text;
  // An integer field, widened (after a blank) when the number does not fit.
  const auto integer_field = [&line](long long value, int width) {
    char field[32];
    const int n = std::snprintf(field, sizeof field, "%*lld", width, value);
    // A number that exactly fills its field gets the blank too, since it would otherwise touch the
    // field before it: in width 5, 123 becomes "  123" but 12345 becomes " 12345", six characters.
    if (n >= width && field[0] != ' ') line += ' ';
    line += field;
  };
  // Intensity and sigma share one form, chosen by the larger. Ten columns just hold 1000000.00
  // with two decimals and 10000000.0 with one; above that both are rounded to integers.
  const double larger = std::max(r.intensity, r.sigma);
  if (larger <= 1.0e7) {
    const int decimals = larger <= 1.0e6 ? 2 : 1;
    detail::append_real_field(line, r.intensity, 10, decimals);
    detail::append_real_field(line, r.sigma, 10, decimals);
  } else {
    integer_field(std::llround(r.intensity), 10);
    integer_field(std::llround(r.sigma), 10);
  }
  integer_field(batch, 5);
  if (with_cosines) {
    // The even entries go out before the odd ones: stored a b c d e f is written a c e b d f.
    for (int i : {0, 2, 4, 1, 3, 5}) detail::append_real_field(line, r.cosines[i], 9, 5);
    detail::append_real_field(line, r.time, 9, 3);
  }
  return line;
}

std::string saint_individual_name(int position) {
  char text[32];
  std::snprintf(text, sizeof text, "smart%02d_hkl.unimerge", position);
  return text;
}

SaintConversion convert_saint_files(const std::vector<SaintInput>& inputs, const std::vector<fs::path>& outputs,
                                    SaintBatchRule rule, double increment_minutes,
                                    const std::function<void(double)>& progress) {
  SaintConversion result;
  // No inputs or no outputs is not an error: the result comes back untouched.
  if (inputs.empty() || outputs.empty()) return result;
  // One output per input needs equal counts and more than one input; otherwise everything goes
  // into outputs[0] and further names are ignored.
  const bool individual = outputs.size() == inputs.size() && inputs.size() > 1;
  // Every file is read before anything is written: a damaged one leaves no output behind.
  std::vector<SaintFile> files;
  for (const SaintInput& input : inputs) {
    files.push_back(read_saint_file(input.file));
    if (!files.back().error.empty()) return SaintConversion{.error = files.back().error};
  }
  // Files without a single reflection give no output at all, so that no empty file stands for data.
  bool any = false;
  for (const SaintFile& file : files) any = any || !file.reflections.empty();
  if (!any) return SaintConversion{.error = "No reflection was read from the .RAW file(s)"};
  // With increments of 30 minutes there are 2 bins per hour, so a reflection 1.5 hours after the
  // origin lies 3 bins on and gets batch 4.
  const double bins_per_hour = 60.0 / increment_minutes;
  const double origin = summarise_saint(files.front().reflections).min_time;
  result.first_tmin = files.front().reflections.empty() ? 0.0 : origin;
  try {
    std::vector<std::unique_ptr<syskit::AtomicWriter>> writers;
    for (std::size_t n = 0; n < (individual ? outputs.size() : 1); ++n)
      writers.push_back(std::make_unique<syskit::AtomicWriter>(outputs[n]));
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::ostream& out = *writers[individual ? i : 0];
      const std::vector<SaintReflection>& reflections = files[i].reflections;
      // The first reflection decides for its whole file, so that all its records have the same
      // columns.
      const bool cosines = !reflections.empty() && has_cosines(reflections.front());
      for (const SaintReflection& r : reflections) {
        // The batch given with the input stands unless one of the two rules below replaces it.
        int batch = inputs[i].batch;
        if (rule == SaintBatchRule::original) batch = r.batch;
        if (rule == SaintBatchRule::exposure_time) batch = batch_of((r.time - origin) * bins_per_hour);
        out << saint_unimerge_record(r, batch, cosines) << '\n';
        ++result.reflections;
        result.min_batch = std::min(result.min_batch, batch);
        result.max_batch = std::max(result.max_batch, batch);
      }
      // Taken from the last input alone; if that one is empty, last_tmax keeps its initial value.
      if (i + 1 == files.size() && !reflections.empty()) result.last_tmax = summarise_saint(reflections).max_time;
      if (progress) progress(static_cast<double>(i + 1) / static_cast<double>(files.size()));
    }
    // Commits wait until all the records are written, so an exception during the writing reaches
    // the handler with no output committed.
    for (auto& writer : writers) writer->commit();
  } catch (const std::exception& e) {
    return SaintConversion{.error = e.what()};
  }
  return result;
}

}  // namespace orvex
