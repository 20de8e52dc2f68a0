/*
 * Fits how the intensities of standard reflections change with time, uses the fit to scale a
 * reflection file, and turns each stage into text listings. Job holds the state between steps:
 * read() loads the standards and builds the summary, choose() fits a scaling function and lists
 * it, and process() fits again, scales the data and writes the results. The free functions above
 * Job format lines from the data handed to them and touch no files. choose() and process() do
 * nothing until standards are present, and process() also needs a function other than none.
 * keep_scaled_reflections() then works from the scratch file that process() leaves in the folder.
 */
#include "orvex/reduction/stdanal_job.hpp"

#include "orvex/core/file_utils.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "orvex/reflections/sort_merge.hpp"

namespace orvex::stdanal {

namespace {

namespace fs = std::filesystem;

// Takes a Fortran format string, so column widths are set by its descriptors: "(A,I6)" prints the
// text as it is and the integer right-aligned in six columns.
template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

const std::string blank = " ";

// An empty result is ambiguous on its own, so callers must test found: an empty file gives empty
// text with found true, a missing one gives found false.
std::string read_text(const fs::path& path, bool& found) {
  std::error_code ec;
  found = fs::is_regular_file(path, ec);
  if (!found) return {};
  try {
    return syskit::read_text_file(path);
  } catch (const syskit::SystemError&) {
    // The file can pass the check above and still fail to read, for example if it is removed in
    // between. That case is reported just like a missing file.
    found = false;
    return {};
  }
}

// Adds two lines, or none when all three counts are zero; process() compares sizes before and
// after to tell which. m.r is a fraction, so 0.042 prints as 4.20 followed by the percent sign in
// what.
void merge_lines(std::vector<std::string>& out, const MergeResult& m, const char* what) {
  if (m.reflections + m.observations + m.equivalents == 0) return;
  out.push_back(fmt("(A,F6.2,A,I6,A)", " R-merge(F) = ", 100 * m.r, what, m.reflections, " reflns,"));
  out.push_back(
      fmt("(A,I5,A,I5,A)", " containing ", m.observations, " observations of ", m.equivalents, " equivalents"));
}

// The standard's number in the summary's one-character column; the tenth takes two.
std::string standard_label(std::size_t i) { return std::to_string(i + 1); }

}  // namespace

// Half the length of the reciprocal vector, from the quadratic form h·G*·h. With G* diagonal at
// 0.01, indices 2 0 0 give s = 0.04, a root of 0.2 and a result of 0.1.
double sin_theta_over_lambda(const std::array<int, 3>& hkl, const Metric& g) {
  double s = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      s += hkl[static_cast<std::size_t>(i)] * xtalmath::el(g, i + 1, j + 1) * hkl[static_cast<std::size_t>(j)];
  // Rounding can leave a sum near zero slightly negative, and its square root would be NaN; the
  // clamp turns that into 0.
  return 0.5 * std::sqrt(std::max(0.0, s));
}

// A null unscaled means there was no uncorrected data to merge, and the R-merge lines are left
// out. Each standard must hold at least one intensity, because the table reads the first one.
std::vector<std::string> summary_lines(const StandardsData& data, const Metric& gstar, const MergeResult* unscaled) {
  std::vector<std::string> out{blank, " >>> Summary of information on standards", blank};
  out.push_back(fmt("(I2,A)", static_cast<int>(data.standards.size()), " standards read from file."));
  out.push_back(blank);
  if (data.time_reset) {
    out.push_back("   >>> WARNING - Exposure time reset in standards file");
    out.push_back(blank);
  }
  if (data.misread > 0) {
    out.push_back(fmt("(A,I5,A)", "     >>> ", data.misread, " misread record(s) in standards file"));
    out.push_back(blank);
  }
  if (data.cut_line > 0) {
    out.push_back("   >>> WARNING - Standards file ends early: line " + std::to_string(data.cut_line) +
                  " is cut short");
    out.push_back(blank);
  }
  out.push_back("          Indices    No  Init. I   Max. I   Min. I    R    SinT/L");
  out.push_back(blank);
  for (std::size_t i = 0; i < data.standards.size(); ++i) {
    const Standard& s = data.standards[i];
    const int n = static_cast<int>(s.intensity.size());
    // Both formats give the count five columns, as 2X,I3 or 1X,I4, so the later columns stay in
    // line from 1000 measurements on. The first intensity is divided by norm before printing,
    // while imax and imin are printed as stored.
    out.push_back(" Std" + standard_label(i) +
                  fmt(n < 1000 ? "(1X,3I4,2X,I3,3F9.1,F7.3,1X,F7.3)" : "(1X,3I4,1X,I4,3F9.1,F7.3,1X,F7.3)", s.hkl[0],
                      s.hkl[1], s.hkl[2], n, s.intensity[0] / s.norm, s.imax, s.imin, s.r,
                      sin_theta_over_lambda(s.hkl, gstar)));
  }
  out.push_back(blank);
  out.push_back(" R value = Sum [abs{I(t) - <I>}] / Sum [I(t)] ");
  const double mean_r = data.mean_r();
  // Both limits belong to the milder verdict: exactly 0.01 is still no significant variation and
  // exactly 0.05 is still small, while 0.051 is significant.
  out.push_back(mean_r <= 0.01   ? " The mean R value indicates no significant variation in intensities"
                : mean_r <= 0.05 ? " The mean R value indicates a small variation in intensities"
                                 : " The mean R value indicates a significant variation in intensities");
  out.push_back(blank);
  if (unscaled) merge_lines(out, *unscaled, " % for uncorrected data set of ");
  return out;
}

std::vector<std::string> line_fit_lines(const Decay& decay) {
  std::vector<std::string> out{blank, " >>> Linear fit by least squares",
                               blank, " Normalised intensities of standards fitted to: I(t) = I(0) + B*t",
                               blank, "             I(0)               B            Chi2",
                               blank};
  double slope = 0;
  for (std::size_t i = 0; i < decay.lines().size(); ++i) {
    const LineFit& f = decay.lines()[i];
    out.push_back(fmt("(A,I2,F10.2,A,F6.2,A,2X,F6.2,A,F6.2,A,2X,F8.1)", " Std.", static_cast<int>(i + 1), f.a, "(",
                      f.siga, ")", f.b, "(", f.sigb, ")", f.chi2));
    slope += f.b;
  }
  // The divisor is at least 1, so a fit without lines gives a slope of 0 instead of dividing by
  // zero.
  slope /= static_cast<double>(std::max<std::size_t>(1, decay.lines().size()));
  out.push_back(blank);
  // A slope of exactly zero is no change; "increase" of 0.000 % reads as such.
  out.push_back(std::string(" The linear fit corresponds to an average ") + (slope < 0 ? "decrease" : "increase") +
                " in intensities");
  // The direction is already given in words, so the number loses its sign: slopes of -6 and -4
  // average to -5 and read as a decrease of 0.500 % per hour.
  out.push_back(fmt("(A,F7.3,A)", " of ", std::abs(slope) / 10, " % per hour."));
  return out;
}

std::vector<std::string> polynomial_lines(const Decay& decay) {
  std::vector<std::string> out{blank, " >>> Polynomial fitting by least squares", blank};
  for (std::size_t i = 0; i < decay.polynomials().size(); ++i) {
    const PolynomialFit& p = decay.polynomials()[i];
    std::string label = "Std." + std::to_string(i + 1);
    // The two resizes pad the label to a fixed ten characters with the colon in the seventh place,
    // so "Std.1" and "Std.10" line up.
    label.resize(6, ' ');
    label += ":";
    label.resize(10, ' ');
    // A decomposition that did not converge ended the search: the order was not chosen by chi-square.
    const std::string unconverged = unconverged_fit_text(p);
    out.push_back(label +
                  fmt("(A,F9.3,A,I1)", "Chi2 = ", p.chi2,
                      unconverged.empty() ? ", order of best polynomial = " : ", order of polynomial = ", p.order()));
    if (!unconverged.empty()) out.push_back(" " + unconverged);
    // Coefficients and their esds go through the same formatter, and both heads are seven
    // characters long, so each esd stands directly under its coefficient.
    auto row = [&](const char* head, const std::vector<double>& v) {
      std::string line = head;
      for (std::size_t k = 0; k < v.size(); ++k) line += fmt(k == 0 ? "(F8.2)" : k == 1 ? "(F7.2)" : "(F7.3)", v[k]);
      return line;
    };
    out.push_back(row(" Coeffs", p.coef));
    out.push_back(row(" Esds  ", p.sig));
    out.push_back(blank);
  }
  return out;
}

std::vector<std::string> interpolation_lines(const Decay& decay, int order) {
  static const char* const heads[] = {" >>> Linear interpolation function", " >>> Quadratic interpolation function",
                                      " >>> Cubic interpolation function", " >>> Quartic interpolation function"};
  // The clamp keeps the index inside the four headings: an order of 0 gives the linear one and 9
  // the quartic one.
  std::vector<std::string> out{blank, heads[std::clamp(order, 1, 4) - 1], blank};
  const StandardsData& data = decay.data();
  for (std::size_t i = 0; i < data.standards.size(); ++i) {
    const Standard& s = data.standards[i];
    out.push_back(blank);
    out.push_back(fmt("(A,I2)", " Std. no. ", static_cast<int>(i + 1)));
    // The extremes are found by sampling the curve, starting from sentinels that ordinary values
    // replace at the first sample. The standard needs at least one time, since front() and back()
    // are read without a check.
    double largest = -1e30, smallest = 1e30;
    // A thousand samples start at the first time; for times 0 to 50 the step is 0.05 and the last
    // sample falls at 49.95.
    const double step = (s.time.back() - s.time.front()) / 1000;
    for (int k = 0; k < 1000; ++k) {
      double t = s.time.front() + k * step;
      const double v = decay.curve(i, t);
      largest = std::max(largest, v);
      smallest = std::min(smallest, v);
    }
    // The scaling factor is the reference divided by the curve, so the extremes swap: a peak at
    // 1.25 times the reference gives the minimum factor, 0.8.
    out.push_back(fmt("(2X,A,2F8.4)", "Minimum, maximum scaling factors :", reference_intensity / largest,
                      reference_intensity / smallest));
  }
  return out;
}

// The order matters for interpolation alone. Function::none leaves the switch and shares the final
// return.
std::string function_line(Function function, int order) {
  switch (function) {
  case Function::line: return " Function: least squares linear fit";
  case Function::polynomial: return " Function: least squares polynomial fit";
  case Function::interpolation: return " Function: " + function_name(function, order);
  case Function::none: break;
  }
  return " Function: none";
}

std::string weights_line(const Weighting& w) {
  std::string terms;
  auto add = [&](bool on, const char* name) {
    // The first active term opens with "W = " and later ones join with " * ". With aniso and angle
    // on, the result is "W = W(aniso) * W(scatt. angle)"; with nothing on, the caller substitutes
    // "W = 1.0".
    if (on) terms += (terms.empty() ? "W = " : " * ") + std::string(name);
  };
  add(w.aniso, "W(aniso)");
  add(w.intensity, "W(int)");
  add(w.angle, "W(scatt. angle)");
  return " Weights: " + (terms.empty() ? std::string("W = 1.0") : terms);
}

// The reciprocal metric is taken from the model argument and not from the member, so the order in
// which the members are declared cannot affect it.
Job::Job(JobFiles files, const StructureModel& model)
    : files_(std::move(files)), model_(model), gstar_(model.cell.reciprocal_metric()) {}

// The text is cut to 80 characters and stored before the callback runs, so a listener that reads
// status sees the new value. The callback may be unset.
void Job::set_status(std::string text) {
  if (text.size() > 80) text.resize(80);
  status = std::move(text);
  if (status_changed) status_changed();
}

void Job::write_listing(const fs::path& path, const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  syskit::write_file_atomic(path, text);
}

// Returns false with the reason in status when the standards cannot be used. Uncorrected data are
// optional: without them the summary just lacks its R-merge lines.
bool Job::read() {
  set_status("Reading standards file");
  bool found = false;
  const std::string text = read_text(files_.standards, found);
  data_ = found ? read_standards(text) : StandardsData{};
  // A file that holds no record with indices other than 0 0 0 is as good as none; one that is there says
  // why it gave nothing.
  if (!found || data_.standards.empty()) {
    const std::string name = files_.standards.filename().string();
    std::string why = "Cannot open standards file";
    if (found && data_.first_misread > 0)
      why = name + " line " + std::to_string(data_.first_misread) + ": not a standards record";
    else if (found && data_.cut_line > 0)
      why = name + " ends inside its line " + std::to_string(data_.cut_line);
    else if (found)
      why = "No standards in " + name;
    // The reason is put together before this reset because it draws on the misread and cut-line
    // numbers that the reset wipes.
    data_ = StandardsData{};
    set_status(why);
    return false;
  }
  if (!data_.error.empty()) {
    set_status(data_.error);
    return false;
  }
  std::optional<MergeResult> unscaled;
  bool have_unc = false;
  const std::string unc = read_text(files_.unc, have_unc);
  if (have_unc) {
    set_status("Reading uncorrected data to calculate R(merge)");
    unscaled = merge(unc, MergeLayout::uncorrected, model_, scratch_file(files_.folder, "st2.tmp"));
    remove_scratch_file(files_.folder, "st2.tmp");
  }
  // The summary is kept because it serves again later, as the listing for Function::none and as
  // the opening part of stdanal.lst.
  summary_ = summary_lines(data_, gstar_, unscaled ? &*unscaled : nullptr);
  write_listing(scratch_file(files_.folder, "st1.tmp"), summary_);
  // With nothing to warn about the text is empty, which clears the progress message.
  set_status(warning());
  return true;
}

// The first match wins, so a cut standards file hides any doubt about the reflection data. The
// scaling_ tests reflect the run last stored by process().
std::string Job::warning() const {
  const std::string name = files_.standards.filename().string();
  if (data_.cut_line > 0) return name + " ends early: line " + std::to_string(data_.cut_line) + " is cut short";
  if (scaling_.cut_line > 0)
    return files_.unc.filename().string() + " ends early: line " + std::to_string(scaling_.cut_line) + " is cut short";
  if (scaling_.standards_end_early) return name + " ends well before the data";
  return {};
}

// Without standards this returns an empty listing and changes nothing. Otherwise it stores the
// function and the clamped order, which process() uses again for its own fit.
std::vector<std::string> Job::choose(Function function, int order) {
  if (!has_standards()) return {};
  function_ = function;
  order_ = std::clamp(order, 1, 4);
  decay_.emplace(data_, function_, order_, weighting, gstar_);
  switch (function_) {
  case Function::line: listing_ = line_fit_lines(*decay_); break;
  case Function::polynomial: listing_ = polynomial_lines(*decay_); break;
  case Function::interpolation: listing_ = interpolation_lines(*decay_, order_); break;
  case Function::none: listing_ = summary_; break;
  }
  // The cast goes by number, so the PlotMode values must stay in step with those of Function;
  // reordering either enum would select the wrong plot.
  plot_mode = static_cast<PlotMode>(static_cast<int>(function_));
  write_listing(scratch_file(files_.folder, "st.tmp"), listing_);
  return listing_;
}

std::vector<std::string> Job::current_listing() const { return function_ == Function::none ? summary_ : listing_; }

// Returns true only after scaling has run and its files are written. Failures show up in different
// places: no chosen function fills message, an unreadable reflection file sets status, and a
// scaling error sets both.
bool Job::process(std::string& message) {
  if (!has_standards()) return false;
  if (function_ == Function::none) {
    message = "No currently selected scaling function.%nlPlease select option from Functions menu";
    return false;
  }
  // The weights may have changed since the function was chosen; they act from here.
  decay_.emplace(data_, function_, order_, weighting, gstar_);
  std::vector<std::string> out{blank, " >>> Scaling reflection file", blank, function_line(function_, order_)};
  for (std::size_t i = 0; i < decay_->polynomials().size(); ++i)
    if (const std::string unconverged = unconverged_fit_text(decay_->polynomials()[i]); !unconverged.empty())
      out.push_back(" Std." + std::to_string(i + 1) + ": " + unconverged);
  out.insert(out.end(), {weights_line(weighting), blank});
  set_status("Checking reflection sequences in name.UNC file.");
  bool found = false;
  const std::string unc = read_text(files_.unc, found);
  if (!found) {
    // This exit and the next one keep the heading lines as the listing and leave scaling_ and
    // plot_mode as they were.
    listing_ = out;
    write_listing(scratch_file(files_.folder, "st.tmp"), listing_);
    set_status("Error reading name.UNC");
    return false;
  }
  Scaling s = scale_reflections(unc, *decay_);
  if (!s.error.empty()) {
    listing_ = out;
    write_listing(scratch_file(files_.folder, "st.tmp"), listing_);
    set_status(s.error);
    // A refusal on the status line alone is easily missed after a long step.
    message = "STDANAL: " + s.error + ".%nlNothing was scaled; " + files_.unc.filename().string() + " is unchanged.";
    return false;
  }
  out.insert(out.end(), s.findings.begin(), s.findings.end());
  out.push_back(blank);
  out.push_back(fmt("(A,I6)", " Number of reflections processed = ", s.count));
  // With no reflections the reciprocals below would have nothing to stand on. They also swap the
  // extremes: a cf_max of 1.25 gives the minimum factor 0.8, and a cf_min of 0.5 the maximum 2.0.
  if (s.count != 0)
    out.push_back(
        fmt("(A,3F7.3)", " Minimum, maximum, and mean scaling factors:", 1 / s.cf_max, 1 / s.cf_min, 1 / s.cf_mean));
  out.push_back(blank);

  out.push_back(blank);
  out.push_back(" Variation of standards about mean, after scaling");
  out.push_back(" R value = Sum[{abs{I(t) - <I>}] / Sum[I(t)] x 100%");
  out.push_back(blank);
  // Four rows grow side by side, one column per standard. Labels and values both take seven
  // characters, so the columns keep their spacing. Deviations are printed as they come, while
  // r_after is a fraction and is multiplied by 100.
  std::string labels(10, ' '), maxima = " Maximum ", minima = " Minimum ", rvalues = " R value ";
  for (std::size_t i = 0; i < s.scaled.size(); ++i) {
    std::string label = "Std" + std::to_string(i + 1);
    label.resize(5, ' ');
    labels += "  " + label;
    maxima += fmt("(1X,F5.1,A)", s.deviation[i][0], "%");
    minima += fmt("(1X,F5.1,A)", s.deviation[i][1], "%");
    rvalues += fmt("(1X,F5.1,A)", 100 * s.r_after[i], "%");
  }
  out.insert(out.end(), {labels, maxima, minima, rvalues, blank});

  // Unlike st2.tmp, this scratch file is left in the folder, because keep_scaled_reflections()
  // later renames it.
  syskit::write_file_atomic(scratch_file(files_.folder, "sthkl.tmp"), s.hkl);
  set_status("Calculating R(merge) values.");
  const MergeResult scaled = merge(s.hkl, MergeLayout::shelx, model_, scratch_file(files_.folder, "st2.tmp"));
  remove_scratch_file(files_.folder, "st2.tmp");
  // The size shows whether the merge added any lines, so the blank separator follows only when
  // there is something to separate.
  const std::size_t before = out.size();
  merge_lines(out, scaled, " % for scaled data set of ");
  if (out.size() != before) out.push_back(blank);

  const std::string cif = standards_cif(data_, s, function_, order_, files_.structure_name);
  if (!cif.empty()) syskit::write_file_atomic(files_.folder / "stdanal.cif", cif);
  out.push_back(blank);
  out.push_back(" Graph displays rescaled standards and point-by-point plot");
  out.push_back(" of scaling function applied to reflection file.");
  listing_ = out;
  write_listing(scratch_file(files_.folder, "st.tmp"), listing_);
  std::vector<std::string> all = summary_;
  all.insert(all.end(), listing_.begin(), listing_.end());
  write_listing(files_.folder / "stdanal.lst", all);
  // The move comes after the last use of s, and before warning(), which reads the cut-line and
  // early-end flags from scaling_.
  scaling_ = std::move(s);
  plot_mode = PlotMode::scaled;
  const std::string doubt = warning();
  set_status(doubt.empty() ? std::string(" Press <ENTER> to display graph") : doubt);
  return true;
}

// Returns true only when the scaled file has taken the place of original.hkl. The question is put
// when the result is doubtful or a file would be replaced, so ask must then be callable. A refusal
// leaves the scratch file where it is, and a later call can offer it again.
bool keep_scaled_reflections(const fs::path& folder, const std::function<bool()>& ask, bool doubtful) {
  std::error_code ec;
  const fs::path scaled = scratch_file(folder, "sthkl.tmp"), original = folder / "original.hkl";
  if (!fs::is_regular_file(scaled, ec)) return false;
  if ((doubtful || fs::exists(original, ec)) && !ask()) return false;
  // The scaled data take the place, and the permissions, of the file they replace.
  syskit::rename_file(scaled, original);
  return true;
}

}  // namespace orvex::stdanal
