#include "orvex/reflections/shelx_records.hpp"

#include "orvex/core/file_units.hpp"
#include "orvex/core/messages.hpp"

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace orvex {

namespace {

// The forms of I and sigma, narrowest first, with the largest value each may hold (as single-precision
// reals: 99999.99 is 99999.9921875, 999999.9 is 999999.875).
enum Form { f82, f81, f80, i8, no_form };
constexpr float form_bound[] = {99999.99f, 999999.9f, 9999999.0f, 1.0e8f};

Form first_form(float intensity, float sigma) {
  for (int f = f82; f < no_form; ++f)
    if (!(intensity > form_bound[f]) && !(sigma > form_bound[f])) return static_cast<Form>(f);
  return no_form;
}

// Nearest integer, halves away from zero; exact for every single-precision value, where adding 0.5 in
// single precision would round odd values above 2**23 up to the next even one.
long long rounded(float v) {
  // Beyond eight digits the field is asterisks whatever the value, and the caller moves on; a value
  // beyond long long (a damaged file's -2e24) is held to one that still fills the field with them.
  const double x = std::clamp(static_cast<double>(v), -1e18, 1e18);
  return static_cast<long long>(std::trunc(x >= 0 ? x + 0.5 : x - 0.5));
}

void put_values(fortio::Record& r, Form form, float intensity, float sigma) {
  using fortio::F;
  using fortio::I;
  switch (form) {
  case f82: r << F(8, 2) << double(intensity) << double(sigma); break;
  case f81: r << F(8, 1) << double(intensity) << double(sigma); break;
  case f80: r << F(8, 0) << double(intensity) << double(sigma); break;
  default: r << I(8) << rounded(intensity) << rounded(sigma); break;
  }
}

bool has_star(std::string_view record, std::size_t from, std::size_t to) {
  return record.substr(from, to - from).find('*') != std::string_view::npos;
}

RecordStatus build(std::string& out, int h, int k, int l, float intensity, float sigma, int batch,
                   const float* cosines) {
  if (!std::isfinite(intensity) || !std::isfinite(sigma)) return RecordStatus::too_large;
  if (cosines)
    for (int i = 0; i < 6; ++i)
      if (!std::isfinite(cosines[i])) return RecordStatus::field_overflow;
  Form form = first_form(intensity, sigma);
  const std::size_t start = out.size();
  // Only the upper bounds choose the form; a negative value too long for it (below -9999.99 in F8.2)
  // moves on to the next form that holds both values, so that no field is ever written as asterisks.
  for (; form != no_form; form = static_cast<Form>(form + 1)) {
    out.resize(start);
    fortio::Record r(out);
    r << fortio::I(4) << h << k << l;
    put_values(r, form, intensity, sigma);
    r << fortio::I(4) << batch;
    if (cosines) {
      r << fortio::F(8, 5);
      for (int i = 0; i < 6; ++i) r << double(cosines[i]);
    }
    const std::string_view rec(out.data() + start, out.size() - start);
    if (has_star(rec, 0, 12) || has_star(rec, 28, 32) || (cosines && has_star(rec, 32, 80))) {
      out.resize(start);
      return RecordStatus::field_overflow;
    }
    if (!has_star(rec, 12, 28)) return RecordStatus::written;
  }
  out.resize(start);
  return RecordStatus::too_large;
}

RecordStatus put_line(std::ostream& os, int h, int k, int l, float intensity, float sigma, int batch,
                      const float* cosines) {
  thread_local std::string line = [] {
    std::string s;
    s.reserve(shelx_record_length_with_cosines + 2);
    return s;
  }();
  line.clear();
  const RecordStatus status = build(line, h, k, l, intensity, sigma, batch, cosines);
  if (status != RecordStatus::written) return status;
  line += '\n';
  if (!os) return RecordStatus::write_failed;
  os.write(line.data(), static_cast<std::streamsize>(line.size()));
  return os ? RecordStatus::written : RecordStatus::write_failed;
}

}  // namespace

RecordStatus format_shelx_record(std::string& out, int h, int k, int l, float intensity, float sigma, int batch) {
  return build(out, h, k, l, intensity, sigma, batch, nullptr);
}

RecordStatus format_shelx_record(std::string& out, int h, int k, int l, float intensity, float sigma, int batch,
                                 std::span<const float, 6> cosines) {
  return build(out, h, k, l, intensity, sigma, batch, cosines.data());
}

RecordStatus WRSHREF(std::ostream& out, int h, int k, int l, float intensity, float sigma, int batch) {
  return put_line(out, h, k, l, intensity, sigma, batch, nullptr);
}

RecordStatus WRSHREF(int unit, int h, int k, int l, float intensity, float sigma, int batch) {
  std::fstream* file = find_unit(unit);
  if (!file) return RecordStatus::write_failed;
  return put_line(*file, h, k, l, intensity, sigma, batch, nullptr);
}

RecordStatus WRSHREFD(std::ostream& out, int h, int k, int l, float intensity, float sigma, int batch,
                      std::span<const float, 6> cosines) {
  return put_line(out, h, k, l, intensity, sigma, batch, cosines.data());
}

RecordStatus WRSHREFD(int unit, int h, int k, int l, float intensity, float sigma, int batch,
                      std::span<const float, 6> cosines) {
  std::fstream* file = find_unit(unit);
  if (!file) return RecordStatus::write_failed;
  return put_line(*file, h, k, l, intensity, sigma, batch, cosines.data());
}

bool RecordTally::finish(std::ostream& out) {
  if (out) out.flush();
  if (out) return true;
  counts_[static_cast<std::size_t>(RecordStatus::write_failed)] += counts_[0];
  counts_[0] = 0;
  return false;
}

std::string RecordTally::summary(std::string_view file) const {
  if (not_written() == 0) return {};
  std::string text = std::to_string(not_written()) + (not_written() == 1 ? " reflection" : " reflections") +
                     " not written to " + xtalmath::SHORTNAME(file) + ":";
  auto line = [&text](long n, std::string_view why) {
    if (n > 0) text += "%nl" + std::to_string(n) + " " + std::string(why);
  };
  line(too_large(), "with I or sigma above 1.0E8 or not a number");
  line(field_overflow(), "with indices, batch number or direction cosines too long for their columns");
  line(write_failed(), "refused by the file (disk full or file not open)");
  return text;
}

long RecordTally::report(std::string_view file) const {
  const std::string text = summary(file);
  if (!text.empty()) OVXINFOMESSAGE(text);
  return not_written();
}

}  // namespace orvex
