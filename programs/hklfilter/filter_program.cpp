#include "filter_program.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "gui/start_words.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/reflections/hkl_filters.hpp"

namespace hklfilter {

namespace {

namespace fs = std::filesystem;

int report(const std::string& text) {
  gui::message_box("Reflection Filter", text, gui::Icon::error, gui::Buttons::ok);
  return 2;
}

// The limits by resolution, I/sigma and index ranges; false when cancelled.
bool ask_resolution_limits(orvex::ReflectionLimits& limits) {
  using namespace dlgkit;
  double min_stol = 0.0, max_stol = 2.0, min_ratio = 3.0;
  int use_ratio = 0;
  std::array<int, 3> low{-99, -99, -99}, high{99, 99, 99};
  OVXOPENDIALOGBOXW("Filter by Sin(theta)/lambda");
  OVXTEXTW("Keep the reflections with sin(theta)/lambda from");
  OVXEDITREALW(min_stol, 8);
  OVXTEXTW(" to ");
  OVXEDITREALW(max_stol, 8);
  OVXNEWLINEW();
  OVXCHECKBOXW("and I/sigma at least", use_ratio);
  OVXEDITREALW(min_ratio, 8);
  static constexpr const char* index_names[] = {"h from", "k from", "l from"};
  for (std::size_t i = 0; i < 3; ++i) {
    OVXNEWLINEW();
    OVXTEXTW(index_names[i]);
    OVXEDITINTEGERW(low[i], 5);
    OVXTEXTW(" to ");
    OVXEDITINTEGERW(high[i], 5);
  }
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return false;
  limits.min_stol = min_stol;
  limits.max_stol = max_stol;
  if (use_ratio != 0) limits.min_i_over_sigma = min_ratio;
  limits.min_index = low;
  limits.max_index = high;
  return true;
}

bool ask_batch_limits(orvex::ReflectionLimits& limits) {
  using namespace dlgkit;
  int first = 1, last = 9999;
  OVXOPENDIALOGBOXW("Filter by Batch Number");
  OVXTEXTW("Keep the reflections of batches");
  OVXEDITINTEGERW(first, 6);
  OVXTEXTW(" to ");
  OVXEDITINTEGERW(last, 6);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return false;
  limits.min_batch = first;
  limits.max_batch = last;
  return true;
}

}  // namespace

int run(Kind kind, int argc, char** argv) {
  if (argc < 2 || !argv[1] || !*argv[1]) {
    // No window yet: a terminal says what the program takes, and a box where it was started from a desktop.
    const std::string name = kind == Kind::resolution ? "filtersl" : "filterbn";
    gui::say_at_start(name, name + ": no reflection file named; usage: " + name +
                                " FILE.hkl, in the folder of FILE.hkl" +
                                (kind == Kind::resolution ? " with filter.ins (its first line the cell)" : "") +
                                ", as Data > HKL EDIT starts it");
    return 2;
  }
  gui::ensure_application();
  const fs::path input = argv[1];
  if (!fs::exists(input)) return report("The reflection file " + input.string() + " does not exist.");
  std::string line;
  std::ifstream cell_file("filter.ins");
  std::getline(cell_file, line);
  const auto cell = orvex::read_filter_cell_line(line);
  // Only the resolution limit needs the cell.
  if (!cell && kind == Kind::resolution) return report("filter.ins does not hold the cell.");
  orvex::ReflectionLimits limits;
  if (!(kind == Kind::resolution ? ask_resolution_limits(limits) : ask_batch_limits(limits))) return 1;
  // filtered.hkl goes into the project folder: not beside another run that writes there.
  const orvex::ProjectFolderHold hold(fs::current_path().string());
  if (!hold.held()) return report(orvex::refusal_box_text(*hold.refusal(), "The filter"));
  // A run that keeps every reflection or none writes nothing, and a filtered.hkl left by an earlier run (orvex32
  // leaves it to this run, as a run by hand does) is not this run's: the words say so.
  const bool earlier = fs::exists("filtered.hkl");
  const orvex::FilterResult result = orvex::filter_reflection_file(
      input, "filtered.hkl", cell.value_or(xtalmath::UnitCell{}), limits, orvex::FilterWrites::a_selection_only);
  // The records left out are named whatever else happens: the user learns which lines of the file are bad.
  std::string left_out;
  for (const std::string& line : result.left_out) left_out += "\n" + line;
  if (!result.error.empty()) return report(result.error + left_out);
  if (!left_out.empty())
    gui::message_box("Reflection Filter", "What the reading of " + input.filename().string() + " found:" + left_out,
                     gui::Icon::information, gui::Buttons::ok);
  if (result.layout == orvex::ReflectionLayout::unimerge && result.written)
    // The CCD chain hands over UNIMERGE files; the user is to know that filtered.hkl is a SHELX file.
    gui::message_box("Reflection Filter",
                     std::to_string(result.kept) + " of the " + std::to_string(result.kept + result.dropped) +
                         " UNIMERGE records of " + input.filename().string() +
                         " lie inside the limits: filtered.hkl holds them as SHELX HKLF 4 records.",
                     gui::Icon::information, gui::Buttons::ok);
  // The twin groups kept and left out are said once, with what became of the file.
  const std::string groups = result.twin_groups.empty() ? std::string() : result.twin_groups + ".\n";
  if (!result.written) {
    const std::string outcome = result.dropped == 0
                                    ? "The limits keep every reflection of " + input.filename().string() +
                                          ": it is left as it was, and no filtered.hkl is written."
                                    : std::string(result.twin_groups.empty() ? "No reflection of " : "No group of ") +
                                          input.filename().string() +
                                          " lies inside the limits, so none was kept: nothing was written.";
    gui::message_box(
        "Reflection Filter",
        groups + outcome +
            (earlier ? "\nThe filtered.hkl of an earlier run is left as it was: it is not this run's." : ""),
        gui::Icon::information, gui::Buttons::ok);
    return 1;
  }
  if (!groups.empty())
    gui::message_box("Reflection Filter", groups + "filtered.hkl holds the groups kept, each whole.",
                     gui::Icon::information, gui::Buttons::ok);
  return 0;
}

}  // namespace hklfilter
