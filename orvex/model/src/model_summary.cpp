// The model summary window.
#include "orvex/model/model_summary.hpp"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>
#include <string>

#include "ciftbx/toolbox.hpp"
#include "dlgkit/dlgkit.hpp"
#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/model_helpers.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "text_files.hpp"
#include "winkit/menus.hpp"

namespace orvex {

namespace {

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos)
    return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// A real written F(w, d) and left-justified.
std::string fixed(double v, int decimals) {
  std::string s;
  fortio::Record(s) << fortio::F(16, decimals) << v;
  return trim(s);
}

std::string integer(double v) { return std::to_string(std::lround(v)); }

std::string left6(long v) {
  std::string s = std::to_string(v);
  s.resize(std::max<std::size_t>(s.size(), 6), ' ');
  return s;
}

} // namespace

std::string value_with_su(double value, double su, int decimals, int su_width) {
  std::string field;
  fortio::Record(field) << fortio::I(su_width) << std::lround(su * std::pow(10.0, decimals));
  return fixed(value, decimals) + "(" + field + ")";
}

bool gather_model_summary(ModelSummaryView& v) {
  v = ModelSummaryView{};
  int mode = 1;
  SXMDLIN(mode);
  std::string name = PROJECT_STATE.structure_name;
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  v.caption = "Model Summary for  " + name;

  std::string group = CRYSTAL_INFO.space_group;
  if (trim(group) == "unknown")
    group = F_GETHMSPACEGROUP();
  v.space_group = trim(group.substr(0, std::min<std::size_t>(group.size(), 12)));
  v.crystal_system = trim(F_GETCRYSTALSYSTEM());

  const StructureModel& m = STRUCTURE_MODEL;
  // A model without scattering types shows one empty row; the model itself is only read here.
  if (m.sfac_count <= 0) {
    v.species.emplace_back();
    v.unit_counts.push_back(0);
  }
  for (int t = 0; t < m.sfac_count; ++t) {
    std::string label = m.sfac_names[static_cast<std::size_t>(t)].substr(0, 2);
    if (label.size() > 1)
      label[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[1])));
    v.species.push_back(label);
    v.unit_counts.push_back(m.unit_counts[static_cast<std::size_t>(t)]);
  }

  v.a = value_with_su(m.cell.a(), m.cell_su[0], 4, 2);
  v.b = value_with_su(m.cell.b(), m.cell_su[1], 4, 2);
  v.c = value_with_su(m.cell.c(), m.cell_su[2], 4, 2);
  v.alpha = value_with_su(m.cell.alpha(), m.cell_su[3], 3, 2);
  v.beta = value_with_su(m.cell.beta(), m.cell_su[4], 3, 2);
  v.gamma = value_with_su(m.cell.gamma(), m.cell_su[5], 3, 2);
  v.volume = value_with_su(F_GETCELLVOL(), F_GETCELLVOLERROR(), 2, 3);
  double density = 0, weight = 0;
  GET_DENSITY_FORMULAWT(density, weight);
  v.density = fixed(density, 2);
  v.formula_weight = fixed(weight, 1);
  v.z = std::to_string(m.z != 0 ? m.z : 1);
  v.f000 = fixed(F_GETF000(), 1);
  v.mu = fixed(F_GETMU() / 10.0, 3);

  const std::string cif = FILE_NAME_TABLE[file_slot::cif];
  const auto file = existing_file(cif);
  if (!file)
    return true;
  const VcifResult check = run_vcif(file->string());
  if (!check.checked()) {
    v.cif_note = "CIF not checked: " + check.reason;
    return true;
  }
  if (check.count != 0) {
    v.cif_note = "CIF not read: " + std::to_string(check.count) + " syntax error" + (check.count == 1 ? "" : "s");
    return true;
  }

  ciftbx::Toolbox tbx;
  tbx.CIFTBX_INIT();
  tbx.INIT_(91, 92, 93, 0);
  const bool opened = tbx.OCIF_(file->string());
  if (tbx.LSTOP_())
    return false;
  if (!opened)
    return true;
  v.cif_shown = true;
  const bool block = tbx.DATA_(PROJECT_STATE.structure_name);
  if (tbx.LSTOP_())
    return false;
  if (!block)
    return true;

  auto number = [&](std::initializer_list<std::string_view> names) -> std::optional<double> {
    for (std::string_view n : names) {
      double value = 0, su = 0;
      if (tbx.NUMD_(n, value, su))
        return value;
    }
    return std::nullopt;
  };
  auto as_integer = [&](std::string& out, std::initializer_list<std::string_view> names) {
    if (const auto x = number(names))
      out = integer(*x);
  };
  auto as_fixed = [&](std::string& out, std::initializer_list<std::string_view> names, int decimals) {
    if (const auto x = number(names))
      out = fixed(*x, decimals);
  };
  auto range = [&](std::string& out, std::string_view lo, std::string_view hi) {
    const auto a = number({lo}), b = number({hi});
    if (a || b)
      out = (a ? left6(std::lround(*a)) : std::string(6, ' ')) + (b ? left6(std::lround(*b)) : std::string(6, ' '));
  };

  as_integer(v.measured, {"_diffrn_reflns_number"});
  as_integer(v.unique, {"_reflns_number_total"});
  as_integer(v.observed, {"_reflns_number_observed", "_reflns_number_gt"});
  as_fixed(v.r_merge, {"_diffrn_reflns_av_R_equivalents"}, 3);
  if (const auto x = number({"_diffrn_reflns_av_sigmaI/netI"}); x && *x != 0)
    v.i_over_sigma = fixed(1.0 / *x, 2);
  range(v.h_range, "_diffrn_reflns_limit_h_min", "_diffrn_reflns_limit_h_max");
  range(v.k_range, "_diffrn_reflns_limit_k_min", "_diffrn_reflns_limit_k_max");
  range(v.l_range, "_diffrn_reflns_limit_l_min", "_diffrn_reflns_limit_l_max");
  as_fixed(v.theta_min, {"_diffrn_reflns_theta_min"}, 1);
  as_fixed(v.theta_max, {"_diffrn_reflns_theta_max"}, 1);
  as_fixed(v.extinction, {"_refine_ls_extinction_coef"}, 4);
  as_integer(v.refined_reflections, {"_refine_ls_number_reflns"});
  as_integer(v.parameters, {"_refine_ls_number_parameters"});
  as_fixed(v.r_all, {"_refine_ls_R_factor_all"}, 3);
  as_fixed(v.r_obs, {"_refine_ls_R_factor_obs", "_refine_ls_R_factor_gt"}, 3);
  as_fixed(v.wr2_all, {"_refine_ls_wR_factor_all", "_refine_ls_wR_factor_ref"}, 3);
  as_fixed(v.wr2_obs, {"_refine_ls_wR_factor_obs", "_refine_ls_wR_factor_gt"}, 3);
  as_fixed(v.goof, {"_refine_ls_goodness_of_fit_all", "_refine_ls_goodness_of_fit_ref"}, 3);
  as_fixed(v.shift_max, {"_refine_ls_shift/esd_max", "_refine_ls_shift/su_max"}, 3);
  as_fixed(v.shift_mean, {"_refine_ls_shift/esd_mean", "_refine_ls_shift/su_mean"}, 3);
  as_fixed(v.rho_max, {"_refine_diff_density_max"}, 3);
  as_fixed(v.rho_min, {"_refine_diff_density_min"}, 3);
  return !tbx.LSTOP_();
}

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

} // namespace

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
  two_values("Cell volume(\xC3\x85" "3)", v.volume, "Density (g cm-3)", v.density);
  two_values("Crystal system", v.crystal_system, "Formula weight", v.formula_weight);
  two_values("Space group", v.space_group, "No. form. units Z", v.z);
  two_values("F(000)", v.f000, "Abs. coeff. (mm-1)", v.mu);
  empty_row();
  label("Atomic species", 14);
  for (const auto& s : v.species)
    value(s, 4);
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
        {"No. meas.", &v.measured},   {"No. uniq.", &v.unique},       {"No. obs.", &v.observed},
        {"R merge", &v.r_merge},      {"Av. I/sig(I)", &v.i_over_sigma}, {"H min,max", &v.h_range},
        {"K min,max", &v.k_range},    {"L min,max", &v.l_range},      {"Theta min", &v.theta_min},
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
        if (column > 0)
          blanks(gaps[column - 1]);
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
    refinement_row({{"No. param.", 12, v.parameters},
                    {"GOOF", 8, v.goof},
                    {"R_obs", 5, v.r_obs},
                    {"wR2_obs", 7, v.wr2_obs}});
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

} // namespace orvex
