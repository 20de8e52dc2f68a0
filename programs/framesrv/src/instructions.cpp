/*
 * Reads the keyword cards of an instruction file into an Instructions value and echoes them to the
 * listing. Each line is left-justified, lowered and padded, then tried against the keywords, so a
 * later card overrides an earlier one where both set the same value. Cell faults are collected for
 * the caller instead of thrown, and matrices with missing rows are cleared once the whole file has
 * been read.
 */
#include "framesrv/instructions.hpp"

#include <fstream>
#include <string_view>

#include "fortio/error.hpp"
#include "fortio/list_read.hpp"
#include "xtalmath/text.hpp"

namespace framesrv {
namespace {

std::string left_justified(std::string_view s) { return std::string(xtalmath::trim_left(s)); }

// Free-format numbers from the value columns into the targets; how many were read, or -1 when a value
// could not be read (those before it keep what they were given).
template <class... Ts>
int read_numbers(std::string_view value, Ts&... targets) {
  // Fewer values than targets also counts as a failure, so callers test for a result above zero.
  try {
    const std::size_t n = fortio::read_list(value, targets...);
    return n < sizeof...(Ts) ? -1 : static_cast<int>(n);
  } catch (const fortio::Error&) {
    return -1;
  }
}

bool read_floats(std::string_view value, float* out, int count) {
  // One at a time, so that the values before a faulty one stay assigned.
  fortio::ListScanner scanner(value);
  fortio::ListItem item;
  for (int i = 0; i < count; ++i) {
    try {
      // An omitted value stops the reading as a bad one does: "1.5,,3" sets the first float,
      // leaves the others as they were and returns false.
      if (!scanner.next(item) || item.kind == fortio::ListItem::Kind::null) return false;
    } catch (const fortio::Error&) {
      return false;
    }
    out[i] = static_cast<float>(item.real);
  }
  return true;
}

// One row of a matrix card; the values before a faulty one are assigned, as above.
bool read_row(std::string_view value, Mat3f& m, int row) {
  // Starts from the present row, so that writing it back leaves the elements that were not read
  // unchanged.
  Vec3f v{el(m, row, 1), el(m, row, 2), el(m, row, 3)};
  const bool read = read_floats(value, v.data(), 3);
  for (int j = 1; j <= 3; ++j) el(m, row, j) = v[static_cast<std::size_t>(j - 1)];
  return read;
}

}  // namespace

// The two flags are the caller's defaults, and a card can move each only one way: SCALEF turns
// scaling on, SUMPAR turns summing off. If the file cannot be opened, the defaults come back with
// both matrices zero.
Instructions read_instructions(const std::filesystem::path& path, std::string& listing, bool scale_factors,
                               bool sum_partials) {
  Instructions ins;
  ins.scale_factors = scale_factors;
  ins.sum_partials = sum_partials;
  std::array<bool, 3> b_rows{}, u_rows{};
  listing += " \n Input instructions from file framesrv.ins\n\n";
  std::ifstream in(path, std::ios::binary);
  const std::string file = path.filename().string();
  std::string raw;
  for (int number = 1; in && std::getline(in, raw); ++number) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // The cut to 80 columns comes before the left-justification, so leading blanks use up columns.
    std::string line = left_justified(std::string_view(raw).substr(0, std::min<std::size_t>(raw.size(), 80)));
    if (line.empty() || line[0] == '#') continue;
    // Echoed before the lowering, so the listing shows the card in its own case.
    listing += "  " + line + "\n";
    line = xtalmath::lower(line);
    // The padding keeps substr(6) from throwing on a line shorter than a keyword.
    line.resize(80, ' ');
    const std::string_view l = line;
    const auto starts = [&](std::string_view key) { return l.substr(0, key.size()) == key; };
    // Values begin right behind the keyword: v6 serves six-letter keywords, v5 the five-letter
    // ones.
    const std::string_view v6 = l.substr(6), v5 = l.substr(5);
    if (starts("invert") && v6.find("yes") != std::string_view::npos) ins.index_sign = -1;
    if (starts("dircos") && v6.find("yes") != std::string_view::npos) ins.dircos = true;
    if (starts("scalef") && v6.find("yes") != std::string_view::npos) ins.scale_factors = true;
    if (starts("sumpar") && v6.find("no") != std::string_view::npos) ins.sum_partials = false;
    if (starts("orient") && v6.find("yes") != std::string_view::npos) ins.orient = true;
    if (starts("reject") && v6.find("yes") != std::string_view::npos) ins.reject = true;
    if (starts("reindx") && v6.find("no") != std::string_view::npos) ins.reindex = false;
    if (starts("incor1")) {
      float c1 = 0;
      if (read_numbers(v6, c1) > 0) {
        ins.incidence[0] = c1;
        ins.incidence_model = IncidenceModel::exponential;
      }
    }
    // The model changes only when all five coefficients have been read.
    if (starts("incor2") && read_floats(v6, ins.incidence.data(), 5)) ins.incidence_model = IncidenceModel::polynomial;
    if (starts("maxinc")) {
      float v = 0;
      if (read_numbers(v6, v) > 0) ins.min_incidence_cos = v;
    }
    // Names are lower case and at most 7 characters here, which is how collect_frames compares
    // them with file prefixes. Cards beyond the maximum are ignored.
    if (starts("scanset") && ins.scan_sets.size() < max_scan_sets)
      ins.scan_sets.push_back(left_justified(l.substr(7)).substr(0, 7));
    if (starts("stlmin")) read_floats(v6, &ins.stl_min, 1);
    if (starts("stlmax")) read_floats(v6, &ins.stl_max, 1);
    if (starts("chisqr")) read_floats(v6, &ins.chi_max, 1);
    if (starts("batchn")) {
      int mode = 0;
      if (read_numbers(v6, mode) > 0) ins.batch_mode = mode;
    }
    if (starts("alphak")) read_floats(v6, &ins.alpha, 1);
    if (starts("dcell")) {
      std::array<float, 6> p = single_precision(ins.cell);
      // A card that gives no cell stops the run: the cell of the frames in its place, or of half a card,
      // would turn every reflection into a wrong one.
      const bool read = read_floats(v5, p.data(), 6);
      ins.cell = cell_of(p);
      // The number counts blank and comment lines too, so it matches the line in the file.
      const std::string at = file + ", line " + std::to_string(number) + ": ";
      if (!read)
        ins.faults.push_back(at + "DCELL needs six numbers a, b, c, alpha, beta, gamma");
      else if (const char* fault = ins.cell.fault())
        ins.faults.push_back(at + "DCELL is no cell: " + fault);
    }
    if (starts("rcell")) {
      // Takes three lengths and then three cosines, not angles. Values missing from the card keep
      // what they had.
      ReciprocalCell& r = ins.reciprocal;
      std::array<float, 6> p{r.a, r.b, r.c, r.cos_alpha, r.cos_beta, r.cos_gamma};
      read_floats(v5, p.data(), 6);
      r = {p[0], p[1], p[2], p[3], p[4], p[5]};
    }
    // Rows may come in any order, and a row counts only when its three numbers were read.
    for (int row = 0; row < 3; ++row) {
      const std::string bkey = "bmat" + std::to_string(row + 1), ukey = "umat" + std::to_string(row + 1);
      if (starts(bkey) && read_row(v5, ins.b, row + 1)) b_rows[row] = true;
      if (starts(ukey) && read_row(v5, ins.u, row + 1)) u_rows[row] = true;
    }
  }
  // Removes the blanks that the padding to 80 columns left in short names, which would spoil the
  // prefix comparison.
  for (std::string& name : ins.scan_sets) name = std::string(xtalmath::trim_right(name));
  // An incomplete B discards U as well, while an incomplete U leaves B in place. No half-filled
  // matrix gets out.
  if (!(b_rows[0] && b_rows[1] && b_rows[2])) {
    ins.b = Mat3f{};
    ins.u = Mat3f{};
  }
  if (!(u_rows[0] && u_rows[1] && u_rows[2])) ins.u = Mat3f{};
  return ins;
}

}  // namespace framesrv
