// The model summary window.
#include "orvex/model/model_summary_window.hpp"

#include <initializer_list>
#include <string>
#include <utility>

#include "dlgkit/dlgkit.hpp"
#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/core/jobs.hpp"
#include "winkit/menus.hpp"

namespace orvex {

namespace {

// The strings the window shows must outlive it; they live here while it is open.
ModelSummaryView shown;

void label(std::string_view text, int width) { dlgkit::OVXWRITESTRINGW(text, width, 0); }

void value(std::string_view text, int width, int grey = 0) {
  int r = 0, g = 0, b = 255;
  dlgkit::OVXTEXTCOLORW(r, g, b);
  dlgkit::OVXWRITESTRINGW(text, width, grey);
  dlgkit::OVXTEXTCOLORDEFAULTW();
}

void empty_row() {
  dlgkit::OVXWRITESTRINGW(std::string_view(" "), 20, 0);
  dlgkit::OVXFORMFEEDW();
}

void blanks(int width) { dlgkit::OVXWRITESTRINGW(std::string_view(" "), width, 0); }

// One labelled value of the refinement rows: the label, its width, the value shown.
struct RefinementCell {
  std::string_view text;
  int width;
  const std::string& value;
};

}  // namespace

void MODELSUMMARY() {
  using namespace dlgkit;
  ModelSummaryView& v = shown;
  if (!gather_model_summary(v)) {
    OVXENDJOB(1);
    return;
  }
  OVXOPENDIALOGBOXW(v.caption);
  OVXOPENBOXW("raised,named_l", "Unit Cell Information");
  label("Cell axes(\xC3\x85)", 14);
  value(v.a, 10);
  value(v.b, 10);
  value(v.c, 10);
  OVXFORMFEEDW();
  label("Cell angles (deg)", 14);
  value(v.alpha, 10);
  value(v.beta, 10);
  value(v.gamma, 10);
  OVXFORMFEEDW();
  empty_row();
  // Two labelled values a row: the first 14 + 12 characters wide, the second 15 + 6.
  auto two_values = [](std::string_view left, const std::string& left_value, std::string_view right,
                       const std::string& right_value) {
    label(left, 14);
    value(left_value, 12);
    label(right, 15);
    value(right_value, 6);
    OVXFORMFEEDW();
  };
  two_values(
      "Cell volume(\xC3\x85"
      "3)",
      v.volume, "Density (g cm-3)", v.density);
  two_values("Crystal system", v.crystal_system, "Formula weight", v.formula_weight);
  two_values("Space group", v.space_group, "No. form. units Z", v.z);
  two_values("F(000)", v.f000, "Abs. coeff. (mm-1)", v.mu);
  empty_row();
  label("Atomic species", 14);
  for (const auto& s : v.species) value(s, 4);
  OVXFORMFEEDW();
  label("No. in unit cell", 14);
  for (const int n : v.unit_counts) {
    std::string count;
    fortio::Record(count) << fortio::I(4) << n;
    value(count, 4);
  }
  OVXFORMFEEDW();
  OVXCLOSEBOXW();

  if (!v.cif_note.empty()) {
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view(v.cif_note), 60, 0);
  }
  if (v.cif_shown) {
    OVXFORMFEEDW();
    OVXOPENBOXW("raised,named_l", "Reflection data");
    const std::pair<std::string_view, const std::string*> rows[] = {
        {"No. meas.", &v.measured}, {"No. uniq.", &v.unique},          {"No. obs.", &v.observed},
        {"R merge", &v.r_merge},    {"Av. I/sig(I)", &v.i_over_sigma}, {"H min,max", &v.h_range},
        {"K min,max", &v.k_range},  {"L min,max", &v.l_range},         {"Theta min", &v.theta_min},
        {"Theta max", &v.theta_max}};
    for (const auto& [text, val] : rows) {
      label(text, 10);
      value(*val, 6, 1);
      OVXFORMFEEDW();
    }
    OVXCLOSEBOXW();
    OVXOPENBOXW("raised,named_l", "Current refinement");
    // Each row: labelled grey values, 3 blanks apart (4 before the wR2 column).
    auto refinement_row = [](std::initializer_list<RefinementCell> cells) {
      static constexpr int gaps[] = {3, 3, 4};
      std::size_t column = 0;
      for (const RefinementCell& cell : cells) {
        if (column > 0) blanks(gaps[column - 1]);
        label(cell.text, cell.width);
        value(cell.value, 6, 1);
        ++column;
      }
      OVXFORMFEEDW();
    };
    refinement_row({{"No. refln.", 12, v.refined_reflections},
                    {"Ext. coef.", 8, v.extinction},
                    {"R_all", 5, v.r_all},
                    {"wR2_all", 7, v.wr2_all}});
    refinement_row(
        {{"No. param.", 12, v.parameters}, {"GOOF", 8, v.goof}, {"R_obs", 5, v.r_obs}, {"wR2_obs", 7, v.wr2_obs}});
    refinement_row({{"Shift/esd max", 12, v.shift_max}, {"Delta-rho (e\xC3\x85-3) max", 15, v.rho_max}});
    refinement_row({{"Shift/esd mean", 12, v.shift_mean}, {"Delta-rho (e\xC3\x85-3) min", 15, v.rho_min}});
    OVXCLOSEBOXW();
  }
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCENTERW();
  OVXBUTTONW("&OK", 10, 1);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  winkit::SETSTANDARDCURSOR();
  OVXENDJOB(1);
}

}  // namespace orvex
