// What the steps of the space-group assignment share: a view of reflection columns, a small owner of
// such columns for tools and tests, and the two destinations of the assignment's lines.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct ReflectionList;

// Entries of a reflection list as five parallel columns, as REFLECTION_LIST stores them: every I is
// positive and every sigma positive, so that I/sigma can be formed without a test.
struct ReflectionSpan {
  std::span<const std::int32_t> h, k, l;
  std::span<const float> intensity, sigma;
  std::size_t size() const noexcept { return h.size(); }
};

// Entries 1 to count of a list.
ReflectionSpan entries_of(const ReflectionList& list);

// Reflection columns owned in memory. add() stores I and sigma as the reflection reader does: an I
// below 1e-6 becomes 0.01, sigma its absolute value or 0.01 when that is 1e-6 or less.
struct ReflectionColumns {
  std::vector<std::int32_t> h, k, l;
  std::vector<float> intensity, sigma;

  void add(int hh, int kk, int ll, float i, float s);
  void reserve(std::size_t n);
  std::size_t size() const noexcept { return h.size(); }
  // The mean of I/sigma over the entries, in single precision as the reader forms it.
  float mean_isigma() const;
  ReflectionSpan span() const { return {h, k, l, intensity, sigma}; }
};

// Reads a SHELX reflection file the way the reflection reader does, (3I4,2F8.0) up to the first 0 0 0
// record, without its limit on the number of records; lines that do not decode are skipped. Throws
// syskit::SystemError when the file cannot be opened. For tools and benchmarks that need all records.
ReflectionColumns read_all_reflections(const std::string& path);

// The two destinations of every line of the assignment: the job output window and the listing file
// assignsg.lst. A text may hold several lines separated by '\n'; each goes out as one line, trailing
// blanks removed. A destination left empty drops its lines.
struct AssignListing {
  std::function<void(std::string_view)> to_window;
  std::function<void(std::string_view)> to_file;

  void window(std::string_view text) const { send(to_window, text); }
  void file(std::string_view text) const { send(to_file, text); }
  // Window first, then the listing, as the run writes them.
  void both(std::string_view text) const {
    window(text);
    file(text);
  }

  static void send(const std::function<void(std::string_view)>& sink, std::string_view text);
};

}  // namespace orvex
