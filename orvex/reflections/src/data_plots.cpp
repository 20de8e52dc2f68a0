/*
 * Turns the text listing of a refinement into the points of a scatter plot and writes such a plot
 * out as a text file. The listing is read twice: a first pass looks for its list code, which fixes
 * the column layout, and a second turns each usable record into observed, calculated and sigma
 * values and from these into one x, y pair. Only then is the reference line laid, because it spans
 * the x range gathered on the way. The writer takes the finished plot and needs the same settings
 * it was computed with, since labels and scale code come from them alone.
 */
#include "orvex/reflections/data_plots.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <ostream>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"

namespace orvex {

namespace {

constexpr std::string_view list_code_item = "_shelx_refln_list_code";

// A line as the plots read it: its first 80 characters, a Windows line end dropped.
std::string_view record_of(std::string& line) {
  // The view returned points into the caller's string, so it holds only until the next getline
  // into that string.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 80));
}

// The first N fields of a record parted by blanks, tabs or commas, as views of it: the data pass reads
// every line of files of 100000 reflections and more without allocating. Returns how many were found.
template <std::size_t N>
std::size_t split_fields(std::string_view text, std::array<std::string_view, N>& fields) {
  // A run of separators counts as one, so "1,,2" gives two fields and not an empty one between
  // them.
  std::size_t n = 0, at = 0;
  const auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; };
  while (n < N) {
    while (at < text.size() && separator(text[at])) ++at;
    if (at == text.size()) break;
    const std::size_t start = at;
    while (at < text.size() && !separator(text[at])) ++at;
    fields[n++] = text.substr(start, at - start);
  }
  return n;
}

// The whole field must be a number: "12" and "+12" are read, "1.5" and "12a" refused. The plus
// sign is removed first because from_chars does not accept one. After a refusal value may already
// be overwritten, as with "12a".
bool read_integer(std::string_view text, int& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A real in any of the usual spellings (1.5, 1.5E3, Fortran's 1.5D3); 0 for a field that is no number,
// such as the flag letter of a LIST 4 record.
double real_or_zero(std::string_view text) {
  std::array<char, 80> buffer{};  // a record holds at most 80 characters
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > buffer.size()) return 0.0;
  // from_chars knows only e and E as exponent marks, so the field is copied with D turned into e.
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i] == 'd' || text[i] == 'D' ? 'e' : text[i];
  double value = 0;
  const char* end = buffer.data() + text.size();
  const auto [stop, ec] = std::from_chars(buffer.data(), end, value);
  // from_chars also reads "inf" and "nan"; the finite test turns these into 0 as well.
  return ec == std::errc() && stop == end && std::isfinite(value) ? value : 0.0;
}

// While s_given is false, s is not to be used: the caller works it out from the cell.
struct Values {
  double fo, fc, sigma, s;
  bool s_given;
};

// Fo, Fc, sigma and s of one record by the file's layout.
Values record_values(int layout, bool f_squared, const std::array<double, 4>& r) {
  Values v{};
  // Here the record holds Fo, its sigma and the two components of Fc. For 10, 0.5, 6, 8 the F
  // values are 10, 10 and sigma 0.5; the squared ones are 100, 100 and sigma 2 * 10 * 0.5 = 10.
  if (layout == 3) {
    v.fo = f_squared ? r[0] * r[0] : r[0];
    v.fc = f_squared ? r[2] * r[2] + r[3] * r[3] : std::sqrt(r[2] * r[2] + r[3] * r[3]);
    v.sigma = f_squared ? 2.0 * r[0] * r[1] : r[1];
    return v;
  }
  // In the other layouts the calculated square comes first, then the observed one and its sigma.
  if (f_squared) {
    v.fo = r[1];
    v.fc = r[0];
    v.sigma = r[2];
  } else {
    // The magnitude is taken, so an observed square of -25 gives an Fo of 5.
    v.fo = std::sqrt(std::fabs(r[1]));
    v.fc = std::sqrt(std::fabs(r[0]));
    // From sigma(F squared) = 2 F sigma(F): an observed square of 100 with sigma 4 gives 4 / 20 =
    // 0.2. The floor of 0.001 keeps a zero Fo from dividing by zero.
    v.sigma = r[2] / (2.0 * std::max(v.fo, 0.001));
  }
  v.s = r[3];
  v.s_given = layout == 1;
  return v;
}

// The divisions are not guarded here: compute_data_plot must have dropped records with a tiny Fc,
// and with a tiny sigma where y divides by it.
double y_value(DataPlotY y, const Values& v) {
  switch (y) {
  case DataPlotY::fobs: return v.fo;
  case DataPlotY::fcalc: return v.fc;
  case DataPlotY::ratio: return v.fo / v.fc;
  case DataPlotY::difference: return v.fo - v.fc;
  case DataPlotY::relative_difference: return (v.fo - v.fc) / v.fc;
  case DataPlotY::difference_over_sigma: return (v.fo - v.fc) / v.sigma;
  case DataPlotY::sigma: return v.sigma;
  }
  return 0;
}

double x_value(DataPlotX x, const Values& v) {
  switch (x) {
  case DataPlotX::fobs: return v.fo;
  case DataPlotX::fcalc: return v.fc;
  case DataPlotX::sintl: return v.s;
  case DataPlotX::sigma: return v.sigma;
  }
  return 0;
}

DataPlotLine reference_line(const DataPlot& plot, const DataPlotSettings& settings) {
  DataPlotLine line;
  // The floor keeps the line's start above zero, as a logarithmic axis needs; the end lies 1
  // percent beyond the last point.
  line.x0 = std::max(plot.x_min, 0.001f);
  line.x1 = 1.01f * plot.x_max;
  const bool diagonal = (settings.x == DataPlotX::fobs && settings.y == DataPlotY::fcalc) ||
                        (settings.x == DataPlotX::fcalc && settings.y == DataPlotY::fobs);
  if (diagonal) {
    line.y0 = line.x0;
    line.y1 = line.x1;
  } else {
    // A ratio is compared with 1. The other plots get 0.001 in place of 0, which has no logarithm.
    line.y0 = line.y1 = settings.y == DataPlotY::ratio ? 1.0f : 0.001f;
  }
  return line;
}

}  // namespace

// Reads on from the stream's current position and leaves it behind the line found, or at the end,
// so the caller must rewind before reading the data. A missing or unreadable code counts as 1.
int data_plot_layout(std::istream& in) {
  for (std::string line; std::getline(in, line);) {
    const std::string_view record = record_of(line);
    const std::size_t at = record.find(list_code_item);
    if (at == std::string_view::npos) continue;
    // The value is taken after the item name wherever the name stands, so an indented line reads too.
    std::array<std::string_view, 1> fields;
    int code = 0;
    if (split_fields(record.substr(at + list_code_item.size()), fields) == 1 && read_integer(fields[0], code))
      return code;
    return 1;
  }
  return 1;
}

DataPlot compute_data_plot(const std::filesystem::path& file, const DataPlotSettings& settings,
                           const xtalmath::UnitCell& cell, double wavelength) {
  DataPlot plot;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    plot.error = "Cannot open " + file.filename().string();
    return plot;
  }
  plot.layout = data_plot_layout(in);
  if (plot.layout != 1 && plot.layout != 3 && plot.layout != 4) {
    plot.error = "The file " + file.filename().string() + " was written with LIST " + std::to_string(plot.layout) +
                 ".%nlData Plots read SHELXL files of LIST 3 or LIST 4 and XD .fco files.";
    return plot;
  }
  // A search that ran to the end has set the fail bit, and seekg does nothing while it stands;
  // without the clear no record would be read.
  in.clear();
  in.seekg(0);
  // Since sin(theta) is at most 1, sin(theta)/lambda cannot exceed 1/lambda.
  const double smax = 1.0 / wavelength;
  const float fcalc_min = static_cast<float>(settings.fcalc_min);
  const bool need_sigma = settings.y == DataPlotY::difference_over_sigma;
  for (std::string line; std::getline(in, line);) {
    std::array<std::string_view, 7> fields;
    // Header and text lines drop out here, or below when their first three fields are not whole
    // numbers.
    if (split_fields(record_of(line), fields) < fields.size()) continue;
    int h = 0, k = 0, l = 0;
    if (!read_integer(fields[0], h) || !read_integer(fields[1], k) || !read_integer(fields[2], l)) continue;
    const std::array<double, 4> r{real_or_zero(fields[3]), real_or_zero(fields[4]), real_or_zero(fields[5]),
                                  real_or_zero(fields[6])};
    Values v = record_values(plot.layout, settings.f_squared, r);
    // sin(theta)/lambda is 1/(2d), so d = 2 gives 0.25.
    if (!v.s_given) v.s = 0.5 * std::sqrt(std::max(cell.inverse_d2(h, k, l), 0.0));
    // One such reflection rejects the whole plot, including the points already gathered.
    if (v.s > smax) {
      plot.points.clear();
      plot.error = "Impossible theta value - have you the right wavelength ?";
      return plot;
    }
    // The limit applies to Fc or its square, whichever is being plotted.
    if (static_cast<float>(v.fc) < fcalc_min) continue;
    // Keeps the ratios finite. In squared mode this also drops negative observed values, which in
    // F mode have passed as magnitudes.
    if (v.fc < 0.001 || v.fo < 0.001) continue;
    if (need_sigma && v.sigma < 0.001) continue;
    const double x = x_value(settings.x, v);
    // Written as a negation so that a NaN is dropped too; the reflection 0 0 0 also ends here when
    // s is plotted.
    if (!(x > 0)) continue;
    const DataPoint p{static_cast<float>(x), static_cast<float>(y_value(settings.y, v))};
    plot.x_min = std::min(plot.x_min, p.x);
    plot.x_max = std::max(plot.x_max, p.x);
    plot.points.push_back(p);
    // At capacity the remaining records go unread, so the x range is that of the points kept.
    if (plot.points.size() >= data_plot_capacity) break;
  }
  plot.reference = reference_line(plot, settings);
  return plot;
}

std::string data_plot_x_label(const DataPlotSettings& settings) {
  const bool sq = settings.f_squared;
  switch (settings.x) {
  case DataPlotX::fobs: return sq ? "F{\\u2}(obs)" : "F(obs)";
  case DataPlotX::fcalc: return sq ? "F{\\u2}(calc)" : "F(calc)";
  case DataPlotX::sintl: return "Sin(theta)/lambda";
  case DataPlotX::sigma: return sq ? "Sig(F{\\u2}obs)" : "Sig(Fobs)";
  }
  return {};
}

std::string data_plot_y_label(const DataPlotSettings& settings) {
  const bool sq = settings.f_squared;
  switch (settings.y) {
  case DataPlotY::fobs: return sq ? "F{\\u2}(obs)" : "F(obs)";
  case DataPlotY::fcalc: return sq ? "F{\\u2}(calc)" : "F(calc)";
  case DataPlotY::ratio: return sq ? "F{\\u2}(obs) / F{\\u2}(calc)" : "F(obs) / F(calc)";
  case DataPlotY::difference: return sq ? "F{\\u2}(obs) - F{\\u2}(calc)" : "F(obs) - F(calc)";
  case DataPlotY::relative_difference: return sq ? "(F{\\u2}o -F{\\u2}c) / F{\\u2}(calc)" : "(Fo - Fc) / F(calc)";
  case DataPlotY::difference_over_sigma: return sq ? "(F{\\u2}o -F{\\u2}c) / sigF{\\u2}(obs)" : "(Fo - Fc)/sigFo";
  case DataPlotY::sigma: return sq ? "Sig(F{\\u2}obs)" : "Sig(Fobs)";
  }
  return {};
}

int data_plot_scale_code(const DataPlotSettings& settings) {
  if (settings.log_x) return settings.log_y ? 4 : 3;
  return settings.log_y ? 2 : 1;
}

std::string data_plot_title(std::string_view title, std::size_t n, float x_min) {
  constexpr std::size_t width = 80;
  std::string text(title.substr(0, std::min(title.size(), width)));
  // Trailing blanks are removed before each addition, so padded titles close up. A title that
  // fills 76 or more columns has no room behind the four blanks and gets nothing; a longer
  // addition is cut at column 80.
  const auto put_behind = [&text](const std::string& addition) {
    const std::size_t end = text.find_last_not_of(' ') + 1;  // 0 for a blank title
    text.resize(end);
    if (end + 4 >= width) return;
    text.append(4, ' ');
    text += addition.substr(0, width - text.size());
  };
  put_behind("nref= " + std::to_string(n));
  std::string fc;
  fortio::Record(fc) << fortio::F(7, 2) << static_cast<double>(x_min);
  put_behind("<Fc> =" + fc);
  return text;
}

void write_data_plot_file(std::ostream& out, const DataPlot& plot, const DataPlotSettings& settings,
                          std::string_view title) {
  const std::string heading = data_plot_title(title, plot.points.size(), plot.x_min);
  const auto point_line = [&out](float x, float y) {
    std::string text;
    fortio::Record(text) << fortio::F(10, 3) << static_cast<double>(x) << fortio::lit(",") << fortio::F(10, 3)
                         << static_cast<double>(y);
    out << text << '\n';
  };
  const auto padded = [](std::string text, std::size_t width) {
    // resize cuts as well as pads, so the field has exactly this width.
    text.resize(width, ' ');
    return text;
  };
  out << "DPLOT v1.6\ndata\n2\n" << plot.points.size() << '\n';
  for (const DataPoint& p : plot.points) point_line(p.x, p.y);
  // The reference line follows as a second curve, its two points preceded by their count as the
  // data points are.
  out << " 0  261\n \n \n2\n";
  point_line(plot.reference.x0, plot.reference.y0);
  point_line(plot.reference.x1, plot.reference.y1);
  out << " 1    0\n \n \n \n \n";
  out << padded(data_plot_x_label(settings), 50) << '\n' << padded(data_plot_y_label(settings), 50) << '\n';
  out << "     " << data_plot_scale_code(settings) << '\n';
  out << "0.05,0.05\nGrid Type\n02\nLineWidths\n 10 15\nLname\n" << padded(heading, 80) << '\n';
  out << "wysiwyg\nPointSizes\n 8\n 12 12 12 12 12 12 12 12\nSymbolSizes\n  30 500\nStop\n";
}

}  // namespace orvex
