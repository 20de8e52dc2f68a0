// One STDANAL job on the files of the structure folder: the standards read and summarised, the fit the
// user chooses with its listing, the scaling of the uncorrected reflection file into sthkl.tmp with its
// listing, stdanal.lst and stdanal.cif. The window only shows what this holds.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/stdanal.hpp"

namespace orvex::stdanal {

// sin(theta)/lambda of h k l under the reciprocal metric G*.
double sin_theta_over_lambda(const std::array<int, 3>& hkl, const Metric& gstar);

// The listing texts, one line each; a blank line is one blank.
std::vector<std::string> summary_lines(const StandardsData& data, const Metric& gstar, const MergeResult* unscaled);
std::vector<std::string> line_fit_lines(const Decay& decay);
std::vector<std::string> polynomial_lines(const Decay& decay);
std::vector<std::string> interpolation_lines(const Decay& decay, int order);
// "Function: ..." and "Weights: ..." of the scaling listing.
std::string function_line(Function function, int order);
std::string weights_line(const Weighting& weighting);

// What the plot shows: the raw standards, with the straight lines, the polynomials or the interpolated
// curves, or the standards after scaling with the factor applied to every reflection.
enum class PlotMode { raw = 0, line = 1, polynomial = 2, interpolation = 3, scaled = 4 };

struct JobFiles {
  std::filesystem::path folder;     // the structure folder: the *.tmp files, sthkl.tmp, stdanal.*
  std::filesystem::path standards;  // the project's .st
  std::filesystem::path unc;        // the project's .unc
  std::string structure_name;
};

class Job {
 public:
  // The model gives the cell of the weights and sin(theta)/lambda and the symmetry of the merge.
  Job(JobFiles files, const StructureModel& model);

  // Reads the standards, writes st1.tmp (with R(merge) of the unscaled .unc when it exists). False with
  // the status line set when there is nothing to analyse.
  bool read();
  bool has_standards() const { return !data_.standards.empty() && data_.error.empty(); }

  // Chooses the function, fits it and writes its listing to st.tmp; returns the listing.
  std::vector<std::string> choose(Function function, int order = 1);
  // The listing the Esc key shows: that of the last step, or the summary when no function was chosen.
  std::vector<std::string> current_listing() const;
  const std::vector<std::string>& summary() const { return summary_; }

  // Scales the reflection file (sthkl.tmp), writes the listing to st.tmp and stdanal.lst and writes
  // stdanal.cif. Returns false when no function was chosen (`message` then holds the box text) or when
  // the file could not be scaled (the status line says why; sthkl.tmp is left as it was).
  bool process(std::string& message);

  Weighting weighting;
  PlotMode plot_mode = PlotMode::raw;
  std::string status;  // the window's status line
  std::function<void()> status_changed;

  Function function() const { return function_; }
  int order() const { return order_; }
  const StandardsData& data() const { return data_; }
  // Why the scaled reflections should not replace the reflection file without a second thought (a
  // standards or reflection file that ends early); empty after a whole read.
  std::string warning() const;
  const std::optional<Decay>& decay() const { return decay_; }
  const Scaling& scaling() const { return scaling_; }
  const JobFiles& files() const { return files_; }

 private:
  void set_status(std::string text);
  void write_listing(const std::filesystem::path& path, const std::vector<std::string>& lines) const;
  JobFiles files_;
  const StructureModel& model_;
  Metric gstar_{};
  StandardsData data_;
  Function function_ = Function::none;
  int order_ = 1;
  std::optional<Decay> decay_;
  Scaling scaling_;
  std::vector<std::string> summary_, listing_;
};

// The end of the job: sthkl.tmp becomes original.hkl, after `ask` agreed when original.hkl exists or
// the scaling was `doubtful` (Job::warning). Returns true when it was renamed.
bool keep_scaled_reflections(const std::filesystem::path& folder, const std::function<bool()>& ask,
                             bool doubtful = false);

}  // namespace orvex::stdanal
