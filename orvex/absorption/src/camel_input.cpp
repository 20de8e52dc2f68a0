#include "orvex/absorption/camel_input.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <optional>
#include <sstream>
#include <utility>

#include "fortio/error.hpp"
#include "fortio/lines.hpp"
#include "fortio/whole_number.hpp"

namespace orvex {

namespace {

// The group closed under products of the identity, the inversion and the generators: each new
// operator is a generator's effect on the indices after one already found.
std::vector<xtalmath::SymOp> closure(const std::vector<xtalmath::SymOp>& generators) {
  std::vector<xtalmath::SymOp> group = {xtalmath::SymOp::identity(),
                                        camel_operator({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}})};
  for (std::size_t i = 0; i < group.size(); ++i)
    for (const xtalmath::SymOp& g : generators) {
      const xtalmath::SymOp p = group[i].combine(g);
      if (std::find(group.begin(), group.end(), p) == group.end()) group.push_back(p);
    }
  return group;
}

// Fixed-column field: blank is 0, anything else must be a whole number.
bool field(const std::string& line, std::size_t start, std::size_t width, double& value) {
  std::string text = start < line.size() ? line.substr(start, width) : std::string();
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    value = 0;
    return true;
  }
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

xtalmath::SymOp camel_operator(const xtalmath::SymOp::Rot& rows) {
  xtalmath::SymOp o;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) o.rot[j][i] = rows[i][j];
  return o;
}

xtalmath::SymOp::Rot camel_operator_rows(const xtalmath::SymOp& o) {
  xtalmath::SymOp::Rot rows{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) rows[i][j] = o.rot[j][i];
  return rows;
}

const std::array<const char*, 14>& camel_laue_names() {
  static const std::array<const char*, 14> names = {"-1",        "2/m",        "mmm",     "4/m",       "4/mmm",
                                                    "-3(rhomb)", "-3m(rhomb)", "-3(hex)", "-3m1(hex)", "-31m(hex)",
                                                    "6/m",       "6/mmm",      "m-3",     "m-3m"};
  return names;
}

std::vector<xtalmath::SymOp> camel_laue_operators(int laue_class) {
  // Each generator by its effect on (h, k, l), as a matrix row by row.
  const xtalmath::SymOp two_b = camel_operator({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}});
  const xtalmath::SymOp two_c = camel_operator({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
  const xtalmath::SymOp four = camel_operator({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}});
  const xtalmath::SymOp diag = camel_operator({{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}});
  const xtalmath::SymOp three_r = camel_operator({{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});
  const xtalmath::SymOp diag_r = camel_operator({{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}});
  const xtalmath::SymOp three_h = camel_operator({{{0, 1, 0}, {-1, -1, 0}, {0, 0, 1}}});
  const xtalmath::SymOp mirror_h = camel_operator({{{-1, 0, 0}, {1, 1, 0}, {0, 0, 1}}});
  const xtalmath::SymOp swap = camel_operator({{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}});
  const xtalmath::SymOp six = camel_operator({{{1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});
  switch (laue_class) {
  case 1: return closure({});
  case 2: return closure({two_b});
  case 3: return closure({two_c, two_b});
  case 4: return closure({four});
  case 5: return closure({four, diag});
  case 6: return closure({three_r});
  case 7: return closure({three_r, diag_r});
  case 8: return closure({three_h});
  case 9: return closure({three_h, mirror_h});
  case 10: return closure({three_h, swap});
  case 11: return closure({six});
  case 12: return closure({six, mirror_h});
  case 13: return closure({two_c, two_b, three_r});
  case 14: return closure({four, three_r});
  default: return {};
  }
}

namespace {

// Why a reflection line (3I4,5F8.2,F12.2,F10.2) cannot be used; nullopt when it reads into v.
std::optional<fortio::ReadError> camel_line_error(const std::string& text, double (&v)[10], std::string_view file,
                                                  long number) {
  struct Column {
    std::size_t first, width;
  };
  static constexpr Column columns[10] = {{0, 4},  {4, 4},  {8, 4},  {12, 8},  {20, 8},
                                         {28, 8}, {36, 8}, {44, 8}, {52, 12}, {64, 10}};
  for (std::size_t i = 0; i < 10; ++i) {
    const std::size_t first = columns[i].first, width = columns[i].width;
    const std::string f = first < text.size() ? text.substr(first, width) : std::string();
    const auto refuse = [&](const std::string& what) {
      return fortio::ReadError(what, file, number, static_cast<int>(first) + 1, f);
    };
    if (!field(text, first, width, v[i])) return refuse("cannot read \"" + f + "\" as a number");
    // Indices are whole numbers of a four-column field (9e99 is none).
    if (i < 3 && !(std::abs(v[i]) < 10000 && v[i] == std::trunc(v[i])))
      return refuse("the index \"" + f + "\" is no whole number of four columns");
    const std::string name = i == 8 ? "the intensity \"" : i == 9 ? "the sigma \"" : "the angle \"";
    if (!std::isfinite(v[i])) return refuse(name + f + "\" is not a finite number");
    // The corrected record takes I and sigma into the columns of a SHELX record.
    if (i >= 8 && !fits_hkl_columns(v[i]))
      return refuse(name + f + "\" does not fit the record's columns (-9999999 to 99999999)");
    if (i == 2 && v[0] == 999) return std::nullopt;  // the end line: its indices are all it needs
  }
  return std::nullopt;
}

}  // namespace

CamelLines camel_read_lines(std::istream& in, std::string_view file, long first_line) {
  CamelLines out;
  // Angles stand in the columns of a reflection record's batch number: a negative one is no twin component.
  HklReadOptions options;
  options.batch_column = false;
  out.reading = HklReading(std::string(file), options);
  fortio::LineReader lines(in, std::string(file));
  bool end = false;
  for (std::string_view view; !end && lines.next(view);) {
    const long number = first_line - 1 + lines.line_number();
    if (is_blank_hkl_line(view)) {
      out.reading.blank(number);
      continue;
    }
    const std::string text(view);
    double v[10] = {};
    if (auto why = camel_line_error(text, v, file, number)) {
      // One line that cannot be used costs none of the reflections after it.
      out.reading.unreadable(text, *why);
      continue;
    }
    end = v[0] == 999;
    out.reading.record(text, number, end);
    if (!end)
      out.lines.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), v[3], v[4], v[5],
                           v[6], v[7], v[8], v[9]});
  }
  out.line_end = lines.first_line_end();
  if (end) {
    std::ostringstream rest;
    if (!lines.copy_rest(rest)) throw fortio::Error("cannot read " + std::string(file) + " after its end line");
    out.after_end = rest.str();
  }
  // The lines end with 999 or with the file alike: a file without the end line is read to its end, as always.
  out.reading.finish(true);
  return out;
}

namespace {

// Nine numbers and nothing else: the UB line, which no reflection line (ten fields) can be.
bool orientation_head(const std::string& line) {
  std::istringstream in(line);
  double v = 0;
  int count = 0;
  while (in >> v) ++count;
  return count == 9 && in.eof();
}

}  // namespace

std::string camel_input_text(const std::string& title, int laue_class, double mu_cm, double mu_r,
                             std::istream& psi_lines) {
  std::string out = title.substr(0, 72) + "\n";
  const std::vector<xtalmath::SymOp> ops = camel_laue_operators(laue_class);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%5zu\n", ops.size());
  out += buffer;
  for (const xtalmath::SymOp& o : ops) {
    for (const auto& row : camel_operator_rows(o))
      for (int v : row) {
        std::snprintf(buffer, sizeof buffer, "%3d", v);
        out += buffer;
      }
    out += "\n";
  }
  std::snprintf(buffer, sizeof buffer, "%10.3f%10.3f\n", mu_cm, mu_r);
  out += buffer;
  std::string line;
  bool first = true;
  while (std::getline(psi_lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_blank_hkl_line(line)) continue;
    // The CAD4 reduction heads its extracted list with the orientation matrix; copied along it would be
    // read as an unreadable reflection line and end the psi-scan data before the first scan.
    if (std::exchange(first, false) && orientation_head(line)) continue;
    out += line.substr(0, 80) + "\n";
  }
  return out;
}

bool camel_read_input(std::istream& in, CamelInput& input, std::string& error) {
  input = {};
  std::string line;
  double count = 0, mu = 0, mu_r = 0;
  if (!std::getline(in, input.title) || !std::getline(in, line) || !field(line, 0, 5, count) || count < 0) {
    error = "camel.ins has no operator count";
    return false;
  }
  const std::optional<int> operators = fortio::whole_number(count, fortio::Rounding::toward_zero);
  if (!operators) {
    error = fortio::whole_number_refusal("the operator count", count, "camel.ins", 2, line.substr(0, 5)).what();
    return false;
  }
  for (int i = 0; i < *operators; ++i) {
    xtalmath::SymOp::Rot rows{};
    double v = 0;
    if (!std::getline(in, line)) {
      error = "camel.ins ends within its operators";
      return false;
    }
    for (std::size_t j = 0; j < 9; ++j) {
      if (!field(line, 3 * j, 3, v) || !(std::abs(v) <= 99)) {
        error = "camel.ins has an unreadable operator line";
        return false;
      }
      rows[j / 3][j % 3] = static_cast<int>(v);
    }
    input.operators.push_back(camel_operator(rows));
  }
  if (!std::getline(in, line) || !field(line, 0, 10, mu) || !field(line, 10, 10, mu_r)) {
    error = "camel.ins has no mu and mu R line";
    return false;
  }
  input.mu = mu, input.mu_r = mu_r;
  try {
    // The title, the count, the operators and the mu line come first.
    CamelLines psi = camel_read_lines(in, "camel.ins", 4 + static_cast<long>(*operators));
    input.lines = std::move(psi.lines);
    input.notes = psi.reading.notes();
  } catch (const fortio::Error& e) {
    error = e.what();
    return false;
  }
  return true;
}

bool camel_run(const CamelInput& input, std::istream& main_lines, std::string& corrected, CamelListing& listing,
               CamelScaling& scaling, const std::function<void(const std::string&)>& progress) {
  corrected.clear();
  const auto stage = [&](const char* line) {
    if (progress) progress(line);
  };
  CamelLines main;
  try {
    main = camel_read_lines(main_lines, input.main_name);
  } catch (const fortio::Error& e) {
    // A file of another layout, or one that stopped being readable: nothing of it is corrected.
    listing.push_back(std::string(" ") + e.what());
    return false;
  }
  // The lines left out of either file and the blank lines passed over, named and counted before the stages.
  const auto tell = [&](const std::vector<std::string>& notes) {
    for (const std::string& line : notes) {
      listing.push_back(" " + line);
      if (progress) progress(" " + line);
    }
  };
  tell(input.notes);
  tell(main.reading.notes());
  CamelDesign design;
  CamelNormalEquations normal;
  CamelSelection selection;
  CamelFit fit;
  stage(" Forming design matrix ...");
  if (!camel_design(input.lines, input.operators, design, listing)) return false;
  stage(" Forming normal equations ...");
  if (!camel_normal_equations(design, normal, listing)) return false;
  stage(" Inverting matrix and making statistical tests ...");
  if (!camel_stepwise(normal, selection, listing)) return false;
  stage(" Printing correlation matrix ...");
  camel_correlations(design.orders, normal, selection, listing);
  stage(" Calculating Fourier coefficients ...");
  if (!camel_coefficients(design, normal, selection, fit, listing)) return false;
  stage(" Correcting psi-scan intensities ...");
  camel_correct_psi(design, fit, listing);
  std::ostringstream out;
  stage(" Correcting main reflection file ...");
  if (!camel_correct_main(main.lines, fit, input.mu, input.mu_r, out, scaling, listing)) return false;
  listing.emplace_back("  RUDOD ODUZUV FINISHED ");
  // The corrected file keeps the main file's line ends and the notes after its end line.
  corrected = with_line_ends(out.str(), main.line_end) + main.after_end;
  return true;
}

}  // namespace orvex
