/*
 * Holds reflections as five parallel columns (h, k, l, intensity, sigma), gives read-only views of
 * them, and splits listing text into lines. File records pass through add, which repairs unusable
 * values, so mean_isigma can divide without a check. The spans from entries_of own nothing: they
 * hold only while the list lives and its columns are not resized.
 */
#include "orvex/symmetry/assign_support.hpp"

#include "orvex/symmetry/reflection_list.hpp"

#include "orvex/reflections/hkl_records.hpp"
#include "xtalmath/text.hpp"

#include <cmath>
#include <limits>

namespace orvex {

namespace {
constexpr float tiny = 1e-6f;
constexpr float replacement = 0.01f;
}  // namespace

ReflectionSpan entries_of(const ReflectionList& list) {
  const auto n = static_cast<std::size_t>(list.count > 0 ? list.count : 0);
  ReflectionSpan s;
  if (n == 0 || list.h.size() < n) return s;
  s.h = std::span<const std::int32_t>(list.h.data(), n);
  s.k = std::span<const std::int32_t>(list.k.data(), n);
  s.l = std::span<const std::int32_t>(list.l.data(), n);
  s.intensity = std::span<const float>(list.intensity.data(), n);
  s.sigma = std::span<const float>(list.sigma.data(), n);
  return s;
}

void ReflectionColumns::add(int hh, int kk, int ll, float i, float s) {
  // Both negated tests also catch NaN, which fails every comparison. An intensity of -5 becomes
  // 0.01; a sigma of -2 becomes 2, and one of 0 becomes 0.01.
  if (!(i >= tiny)) i = replacement;
  s = std::abs(s);
  if (!(s > tiny)) s = replacement;
  h.push_back(hh);
  k.push_back(kk);
  l.push_back(ll);
  intensity.push_back(i);
  sigma.push_back(s);
}

void ReflectionColumns::reserve(std::size_t n) {
  h.reserve(n);
  k.reserve(n);
  l.reserve(n);
  intensity.reserve(n);
  sigma.reserve(n);
}

float ReflectionColumns::mean_isigma() const {
  if (h.empty()) return 0.0f;
  float sum = 0.0f;
  for (std::size_t n = 0; n < h.size(); ++n) sum += std::abs(intensity[n] / sigma[n]);
  return sum / static_cast<float>(h.size());
}

ReflectionColumns read_all_reflections(const std::string& path) {
  HklRecordReader in(path, {HklFields::sigma, true});
  ReflectionColumns columns;
  columns.reserve(in.expected_records(std::numeric_limits<std::size_t>::max()));
  for (HklRecord r; in.next(r) == HklLine::record;)
    columns.add(r.h, r.k, r.l, static_cast<float>(r.intensity), static_cast<float>(r.sigma));
  return columns;
}

void AssignListing::send(const std::function<void(std::string_view)>& sink, std::string_view text) {
  if (!sink) return;
  std::size_t start = 0;
  for (;;) {
    // An empty text still sends one empty line, which is how callers print a blank one; "a\n"
    // sends "a" and then an empty line.
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    sink(xtalmath::trim_right(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace orvex
