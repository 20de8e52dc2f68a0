/*
 * Fills the panel's result lists from the listing files of a merging run. read_result_lists
 * empties the old lists, has one reader per layout go through for_each_record, and then builds the
 * summary lines from the totals. for_each_record reads every record into variables owned by the
 * reader and calls its take, which filters and formats what those variables hold at that moment.
 */
#include "ccdpanel/results.hpp"

#include <cmath>
#include <fstream>
#include <numbers>

#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;

namespace {

constexpr double listing_threshold = 1.0;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The total counts every line offered, while only the first result_list_lines are kept, so total
// may exceed lines.size().
void add_line(ResultList& list, std::string text) {
  ++list.total;
  if (list.lines.size() >= result_list_lines) return;
  text.resize(80, ' ');
  list.lines.push_back({std::move(text), false});
}

// Calls `take` for each line of the file that reads with `layout`; headers and separators that do
// not read are passed over.
template <class Take, class... Ts>
void for_each_record(const fs::path& file, const fortio::Format& layout, Take take, Ts&... fields) {
  std::error_code ec;
  // A listing that does not exist leaves its list empty and is not reported.
  if (!fs::is_regular_file(file, ec)) return;
  const std::string text = file_text(file);
  fortio::TextLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    try {
      fortio::read(line, layout, fields...);
    } catch (const fortio::Error&) {
      continue;
    }
    take();
  }
}

void read_deviation_list(const fs::path& file, ResultList& list) {
  static const fortio::Format layout("(I9,3I4,I6,2F12.2,I6,F12.2,F8.1)");
  // The widths before the last field add up to 45, so the record number lands in columns 46-54,
  // where exclusion_of reads it back from a ticked line. Change both together.
  static const fortio::Format shown("(I3,2I4,I5,F10.1,F8.1,I4,F7.1,I9)");
  int record = 0, h = 0, k = 0, l = 0, p = 0, q = 0;
  double y1 = 0, y2 = 0, y3 = 0, d = 0;
  const auto take = [&] {
    if ((h == 0 && k == 0 && l == 0) || std::abs(d) < listing_threshold) return;
    add_line(list, fortio::formatted(shown, h, k, l, p, y1, y2, q, std::abs(d), record));
  };
  for_each_record(file, layout, take, record, h, k, l, p, y1, y2, q, y3, d);
}

void read_missing_list(const fs::path& file, double wavelength, ResultList& list) {
  static const fortio::Format layout("(1X,3I4,F10.4)");
  static const fortio::Format shown("(I3,2I4,F6.1)");
  static const fortio::Format shown_without_theta("(I3,2I4)");
  int h = 0, k = 0, l = 0;
  double stl = 0;
  const auto take = [&] {
    if ((h == 0 && k == 0 && l == 0) || h == 999) return;
    // By Bragg's law the sine of theta is stl times the wavelength: 0.5 with 0.71073 gives 0.3554,
    // shown as 20.8 degrees.
    const double sine = stl * wavelength;
    // Beyond the limiting sphere there is no angle to show.
    add_line(list, std::abs(sine) <= 1.0 ? fortio::formatted(shown, h, k, l, std::asin(sine) * 180.0 / std::numbers::pi)
                                         : fortio::formatted(shown_without_theta, h, k, l));
  };
  for_each_record(file, layout, take, h, k, l, stl);
}

}  // namespace

void read_result_lists(const fs::path& folder, CcdPanelSettings& s) {
  ResultLists& r = s.results;
  r = ResultLists{};
  read_deviation_list(folder / "reject.lst", r[ResultKind::rejected]);
  read_deviation_list(folder / "twobad.lst", r[ResultKind::discordant]);
  read_deviation_list(folder / "outlier.lst", r[ResultKind::outliers]);
  read_missing_list(folder / "missing.lst", s.unimerge.wavelength, r[ResultKind::missing]);
  const std::pair<ResultKind, const char*> summaries[] = {
      {ResultKind::outliers, " statistical outlier(s) in samples > 2"},
      {ResultKind::discordant, " discordant duplicate measurement(s)"},
      {ResultKind::rejected, " reflection(s) rejected before averaging"},
      {ResultKind::missing, " missing reflection(s)"}};
  for (const auto& [kind, text] : summaries) {
    std::string summary;
    // Twelve missing reflections give "   12 missing reflection(s)".
    fortio::append(summary, fortio::I(5), r[kind].total);
    r[kind].summary = summary + text;
  }
}

}  // namespace ccdpanel
