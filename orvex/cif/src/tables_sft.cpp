// Structure-factor tables: Fo and Fc on a common scale with the s.u. of Fo, five reflections a line,
// laid out for a PCL printer (the file also reads as text apart from the printer commands).
#include "orvex/cif/tables_sft.hpp"

#include "orvex/cif/tables_reader.hpp"
#include "orvex/cif/tables_writer.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace orvex::cif_tables {

namespace {

// Prints a reflection list as paged tables. run_structure_factor_tables finds the list, either as
// a file or embedded in the structure's CIF, read_fcf checks and converts it, and
// structure_factor_pages builds the whole output as one string before anything is written. Each
// reflection takes 24 characters and space_indices relies on exactly that layout, so field widths,
// headings, kRowWidth and the column offsets have to change together.
constexpr char kEscape = 27;
constexpr int kPageLimit = 160;
// Five groups of 4 + 3 + 3 + 5 + 5 + 4 = 24 characters with four gaps of two: 120 + 8 = 128.
constexpr std::size_t kRowWidth = 128;

std::optional<double> number_of(const std::string& raw) {
  const std::string text = ciftbx::value_text(raw);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A value too wide for its column becomes asterisks, so 12345 at width 4 gives four of them and
// the columns after it stay in place.
std::string fixed_int(long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*ld", width, value);
  std::string s = buffer;
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return s;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Indices close up where a wide index needs the room, so that h, k and l stay apart.
void space_indices(std::string& row) {
  // Groups start every 24 + 2 = 26 characters, with h at offsets 0 to 3, k at 4 to 6 and l at 7 to
  // 9. Unused groups are blank there and pass unchanged.
  for (std::size_t c = 0; c + 10 <= row.size(); c += 26) {
    // A digit at offset 7 means l has three digits and touches k, so k moves left by one. h moves
    // too unless k is a single digit, with or without a minus: "   1 12100" becomes "  1 12 100",
    // but "   1  5100" becomes "   1 5 100".
    if (digit(row[c + 7])) {
      if (!(row[c + 4] == ' ' && (row[c + 5] == ' ' || row[c + 5] == '-')))
        for (std::size_t i = 0; i < 4; ++i) row[c + i] = row[c + i + 1];
      row[c + 4] = row[c + 5];
      row[c + 5] = row[c + 6];
      row[c + 6] = ' ';
    } else if ((row[c + 7] == ' ' || row[c + 7] == '-') && digit(row[c + 4])) {
      // Here k has three digits and touches h, so only h moves: "  12100  5" becomes " 12 100  5".
      for (std::size_t i = 0; i < 3; ++i) row[c + i] = row[c + i + 1];
      row[c + 3] = ' ';
    }
  }
}

}  // namespace

// All or nothing: only the first block is read, and a single bad number, a missing column or a
// list code other than 4 gives nullopt, not a partial list.
std::optional<FcfList> read_fcf(const ciftbx::Contents& fcf) {
  if (!fcf.ok() || fcf.blocks.empty()) return std::nullopt;
  const ciftbx::ContentBlock& block = fcf.blocks.front();
  FcfList list;
  bool list_four = false;
  for (const ciftbx::ContentPair& pair : block.pairs) {
    if (equals_nocase(pair.name, "_shelx_refln_list_code")) list_four = ciftbx::value_text(pair.raw) == "4";
    if (equals_nocase(pair.name, "_shelx_F_calc_maximum")) {
      const auto v = number_of(pair.raw);
      if (!v) return std::nullopt;
      list.fmax = *v;
    }
    if (equals_nocase(pair.name, "_shelx_F_squared_multiplier")) {
      const auto v = number_of(pair.raw);
      if (!v) return std::nullopt;
      list.multiplier = *v;
    }
  }
  if (!list_four || list.fmax <= 0 || list.multiplier <= 0) return std::nullopt;
  static constexpr std::array<const char*, 7> columns{
      "_refln_index_h",        "_refln_index_k",         "_refln_index_l",        "_refln_F_squared_calc",
      "_refln_F_squared_meas", "_refln_F_squared_sigma", "_refln_observed_status"};
  for (const ciftbx::ContentLoop& loop : block.loops) {
    std::array<std::optional<std::size_t>, 7> at;
    for (std::size_t c = 0; c < loop.names.size(); ++c)
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (equals_nocase(loop.names[c], columns[i])) at[i] = c;
    // A loop without h is not the reflection loop and is passed over; one with h but lacking
    // another of the seven columns rejects the file.
    if (!at[0]) continue;
    if (std::any_of(at.begin(), at.end(), [](const auto& c) { return !c; })) return std::nullopt;
    const std::size_t n = loop.names.size();
    for (std::size_t r = 0; r < loop.rows(); ++r) {
      std::array<double, 6> v{};
      for (std::size_t i = 0; i < 6; ++i) {
        const auto x = number_of(loop.raw[r * n + *at[i]]);
        // No reflection list holds values beyond these; larger ones are a damaged file.
        if (!x || std::abs(*x) > (i < 3 ? 1.0e4 : 1.0e12)) return std::nullopt;
        v[i] = *x;
      }
      FcfReflection refl{static_cast<int>(v[0]),
                         static_cast<int>(v[1]),
                         static_cast<int>(v[2]),
                         v[3],
                         v[4],
                         v[5],
                         ciftbx::value_text(loop.raw[r * n + *at[6]]) == "o"};
      // A 0 0 0 row ends the list, and whatever follows it is ignored.
      if (refl.h == 0 && refl.k == 0 && refl.l == 0) break;
      list.reflections.push_back(refl);
    }
    return list.reflections.empty() ? std::nullopt : std::optional<FcfList>(list);
  }
  return std::nullopt;
}

std::string structure_factor_pages(const FcfList& list, int lines_per_page, int& next_table,
                                   std::string_view compound) {
  std::string out;
  auto record = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  record(std::string(" ") + kEscape + "&l0o5c1x" + kEscape + "(0u" + kEscape + "(s0p16.66h8.5v0s0b0T ");
  const double m = std::sqrt(list.multiplier);
  // Ten times F shows one more digit while there is room: 999 becomes 9990, which still leaves a
  // blank in the five-wide column.
  const double scale = list.fmax > 999.0 ? 1.0 : 10.0;
  const int per_page = std::min(lines_per_page < 1 ? 87 : lines_per_page, kPageLimit);
  const std::string head = scale == 10.0 ? "h  k  l 10Fo 10Fc 10s" : "h  k  l   Fo   Fc   s";
  std::string name(compound.substr(0, std::min<std::size_t>(compound.size(), 40)));
  name.resize(40, ' ');
  const std::size_t count = list.reflections.size();
  std::size_t next = 0;
  for (int page = 1; next < count; ++page) {
    const std::size_t n = std::min<std::size_t>(count - next, static_cast<std::size_t>(5 * per_page));
    const std::size_t rows = (n + 4) / 5;
    std::vector<std::array<long, 6>> values(n);
    for (std::size_t i = 0; i < n; ++i) {
      const FcfReflection& r = list.reflections[next + i];
      // The lower limit keeps sqrt defined for negative intensities and the division below from
      // meeting zero.
      const double fo2 = std::max(r.fo2, 1.0e-4);
      const double ratio = r.sigma / fo2;
      const long fo = std::lround(std::floor(std::sqrt(fo2) * scale / m + 0.5));
      const long fc = std::lround(std::floor(std::sqrt(std::max(r.fc2, 0.0)) * scale / m + 0.5));
      // The s.u. is Fo less the amplitude at fo2 - sigma. With fo2 400, sigma 300, scale 10 and m
      // 1, fo is 200, the ratio 0.75, and s = (1 - 0.5) * 200 = 100. A sigma of fo2 or more gives
      // fo itself; the least is 1.
      long s = std::max(1L, static_cast<long>((1.0 - std::sqrt(std::max(1.0 - ratio, 0.0))) * static_cast<double>(fo)));
      // A minus marks a reflection that is not observed; s is at least 1 here, so the sign cannot
      // be lost on a zero.
      if (!r.observed) s = -s;
      values[i] = {r.h, r.k, r.l, fo, fc, s};
    }
    if (page > 1) record(" \f");
    record("   Table" + fixed_int(next_table, 4) + ".     Observed and calculated structure factors for " + name +
           std::string(17, ' ') + "Page" + fixed_int(page, 3) + " ");
    record(" ");
    std::string heads = "   ";
    for (int g = 0; g < 5; ++g) heads += (g ? std::string(5, ' ') : std::string()) + head;
    record(heads + " ");
    record(" ");
    for (std::size_t j = 0; j < rows; ++j) {
      std::string row;
      // Stepping by rows makes the list read down the columns: 12 reflections need (12 + 4) / 5 =
      // 3 rows, and the first line holds numbers 0, 3, 6 and 9.
      for (std::size_t i = j; i < n; i += rows) {
        const auto& v = values[i];
        if (!row.empty()) row += "  ";
        row += fixed_int(v[0], 4) + fixed_int(v[1], 3) + fixed_int(v[2], 3) + fixed_int(v[3], 5) + fixed_int(v[4], 5) +
               fixed_int(v[5], 4);
      }
      row.resize(kRowWidth, ' ');
      space_indices(row);
      record(row + " ");
    }
    next += n;
  }
  ++next_table;
  // ESC E is the PCL reset, which keeps these print settings from reaching the next job.
  record(std::string(" ") + kEscape + "E ");
  return out;
}

bool run_structure_factor_tables(std::string_view fcf_name, std::string_view tables_name,
                                 std::string_view structure_code, int lines_per_page, int& next_table,
                                 std::string_view compound) {
  const std::string name = trim_right(fcf_name);
  if (name.empty()) {
    OVXINFOMESSAGE(cannot_open_text("Cannot open file", name, "the .fcf file of the structure factors"));
    return false;
  }
  ciftbx::Contents fcf;
  if (syskit::resolve_case(FULLPATH(name))) {
    fcf = ciftbx::read_contents(FULLPATH(name));
  } else {
    // A final CIF carries the refinement's .fcf as a text field.
    const std::string code = trim_right(structure_code);
    const ciftbx::Contents cif = ciftbx::read_contents(FULLPATH(code + ".cif"));
    const ciftbx::ContentPair* embedded = nullptr;
    for (const ciftbx::ContentBlock& block : cif.blocks)
      for (const ciftbx::ContentPair& pair : block.pairs)
        if (!embedded && equals_nocase(pair.name, "_shelx_fcf_file")) embedded = &pair;
    if (!embedded) {
      // Neither the file nor a copy of it in the final CIF: both places are named.
      OVXINFOMESSAGE(cannot_open_text("Cannot open file", name, "") + ", nor does " + literal_text(code) +
                     ".cif hold a copy of it (_shelx_fcf_file)");
      return false;
    }
    fcf = ciftbx::read_contents_text(ciftbx::value_text(embedded->raw), code + ".cif");
  }
  const std::optional<FcfList> list = read_fcf(fcf);
  if (!list) {
    OVXINFOMESSAGE("Bad .FCF file");
    return false;
  }
  const std::string out_name = trim_right(tables_name);
  if (out_name.empty()) {
    write_to_job_window(" ** Cannot write directly to printer **");
    return false;
  }
  // Counting on a copy leaves next_table as it was when writing fails, so no table number is
  // skipped.
  int table = next_table;
  if (!write_tables_file(FULLPATH(out_name), structure_factor_pages(*list, lines_per_page, table, compound)))
    return false;
  next_table = table;
  return true;
}

}  // namespace orvex::cif_tables
