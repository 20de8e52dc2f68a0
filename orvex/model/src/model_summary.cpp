// The model summary: what its window shows, gathered from the model and the refinement CIF.
#include "orvex/model/model_summary.hpp"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "ciftbx/numb.hpp"
#include "ciftbx/toolbox.hpp"
#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/model_helpers.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "text_files.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// A real written F(w, d) and left-justified; one too large for the field is shown as it is ("1e+30"),
// never as the field of asterisks that means nothing to a reader.
std::string fixed(double v, int decimals) {
  std::string s;
  fortio::Record(s) << fortio::F(16, decimals) << v;
  if (s.find('*') != std::string::npos) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
  }
  return std::string(xtalmath::trim(s));
}

std::string left6(long v) {
  std::string s = std::to_string(v);
  s.resize(std::max<std::size_t>(s.size(), 6), ' ');
  return s;
}

// Why the model gives no atoms in its cell, naming the file and the UNIT card; empty when its UNIT card
// counts some (the SFAC elements the reader knows, which the summary shows).
std::string empty_cell_content(const StructureModel& m, const std::string& file) {
  long atoms = 0;
  for (int t = 0; t < m.sfac_count; ++t) atoms += m.unit_counts[static_cast<std::size_t>(t)];
  if (atoms > 0) return {};
  if (m.unit_line > 0)
    return file + ", line " + std::to_string(m.unit_line) + ": the UNIT card counts no atom in the cell";
  return file + " has no UNIT card that counts the atoms in the cell";
}

}  // namespace

static bool gather_cif_results(ModelSummaryView& v);

std::string unread_model_words(const StructureModel& m, const std::string& file) {
  if (reader_message_shown_in_job(m)) return "The model of " + file + " is not read";
  if (!m.reader_message.empty()) return literal_text(m.reader_message);
  if (m.reader_status == reader_status::NO_FILE) return "There is no instruction file " + file;
  // The card at which the reader stopped, and its words for the fault: not the whole file.
  return file + (m.reader_line > 0 ? ", line " + std::to_string(m.reader_line) : std::string()) + ": " +
         std::string(reader_status_text(m.reader_status));
}

std::string missing_cell_message(std::string_view job) {
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.reader_error == 0 && m.cell_read) return {};
  const std::string ins = literal_text(short_name(FILE_NAME_TABLE[file_slot::ins]));
  const std::string read_from = literal_text(
      short_name(FILE_NAME_TABLE[m.reader_status == reader_status::USED_RES ? file_slot::res : file_slot::ins]));
  std::string text;
  if (m.reader_error != 0 && !m.reader_message.empty()) {
    return unread_model_words(m, read_from) +
           (reader_message_shown_in_job(m) ? ", and " : "%nlThe model is not read, and ") + std::string(job) +
           " needs it.";
  } else if (m.reader_error != 0) {
    text = unread_model_words(m, m.reader_status == reader_status::NO_FILE ? ins : read_from);
  } else if (reader_message_shown_in_job(m)) {
    // The reader's box has said why the file gives no cell (no instruction in it, a CELL card passed over).
    return read_from + " gives no cell, and " + std::string(job) + " needs it.";
  } else if (m.atom_count == 0 && m.sfac_count == 0 && m.title.empty()) {
    text = read_from + " holds no SHELX instruction that could be read";
  } else if (!m.reader_message.empty()) {
    // A CELL card that could not be read, passed over with the reader's words on it.
    return literal_text(m.reader_message) + ":%nlthe cell is missing, and " + std::string(job) + " needs it.";
  } else {
    text = read_from + " has no CELL card";
  }
  return text + ":%nlthe cell is missing, and " + std::string(job) + " needs it.";
}

std::string value_with_su(double value, double su, int decimals) {
  // A value without an su, one fixed by symmetry (the 90 degrees of a monoclinic cell) or a cell given
  // without ZERR, is written alone, as a CIF writes it: "(0)" would claim an su of less than one digit.
  if (!(su > 0)) return ciftbx::fixed_decimal(value, decimals);
  // An su below half a unit of the last decimal is given in the decimals it needs, never as 0.
  int shown = decimals;
  while (shown < decimals + 4 && ciftbx::decimal_units(su, -shown).value_or(1) == 0) ++shown;
  // Both rounded as their decimal texts round: ZERR's 0.0055 is 6 thousandths, not the 5 of its binary value.
  const auto units = ciftbx::decimal_units(su, -shown);
  if (!units) return ciftbx::fixed_decimal(value, decimals);
  // The su in as many digits as it takes, without blanks: "704.29(40)", as the CIF writes it.
  return ciftbx::fixed_decimal(value, shown) + "(" + std::to_string(*units) + ")";
}

bool gather_model_summary(ModelSummaryView& v) {
  v = ModelSummaryView{};
  int mode = 1;
  SXMDLIN(mode);
  v.caption = "Model Summary for " + std::string(xtalmath::trim(PROJECT_STATE.structure_name));

  std::string group = CRYSTAL_INFO.space_group;
  if (xtalmath::trim(group) == "unknown") group = F_GETHMSPACEGROUP();
  v.space_group = std::string(xtalmath::trim(group.substr(0, std::min<std::size_t>(group.size(), 12))));
  v.crystal_system = std::string(xtalmath::trim(F_GETCRYSTALSYSTEM()));

  const StructureModel& m = STRUCTURE_MODEL;
  // The file the model came from, as the reader's status names it.
  const std::string read_from = literal_text(
      short_name(FILE_NAME_TABLE[m.reader_status == reader_status::USED_RES ? file_slot::res : file_slot::ins]));
  if (m.reader_error != 0) {
    // Nothing the window could show would be the project's: say what could not be read, and show nothing.
    std::string text;
    if (m.reader_status == reader_status::NO_FILE) {
      text = "There is no instruction file " + literal_text(short_name(FILE_NAME_TABLE[file_slot::ins])) +
             " to summarise.";
    } else {
      text = unread_model_words(m, read_from) + ".%nlNo model summary is shown.";
    }
    OVXINFOMESSAGE(text);
    return false;
  }
  // A model without scattering types shows one empty row; the model itself is only read here.
  if (m.sfac_count <= 0) {
    v.species.emplace_back();
    v.unit_counts.push_back(0);
  }
  for (int t = 0; t < m.sfac_count; ++t) {
    std::string label = m.sfac_names[static_cast<std::size_t>(t)].substr(0, 2);
    if (label.size() > 1) label[1] = xtalmath::to_lower(label[1]);
    v.species.push_back(label);
    v.unit_counts.push_back(m.unit_counts[static_cast<std::size_t>(t)]);
  }

  if (!m.cell_read && m.atom_count == 0 && m.sfac_count == 0 && m.title.empty()) {
    // Not one card read: the file is no instruction file at all (random bytes, another program's file). Where
    // the reader's box has said so in this job, the summary says only that it shows nothing.
    OVXINFOMESSAGE(reader_message_shown_in_job(m)
                       ? read_from + " gives no model.%nlNo model summary is shown."
                       : read_from +
                             " holds no SHELX instruction that could be read (no TITL, CELL, SFAC or atom "
                             "card):%nlthe cell is missing. No model summary is shown.");
    return false;
  }
  if (!m.cell_read) {
    // The reader's stand-in cell of ones would give a volume, a density and an absorption coefficient
    // of nothing real: the cell and all that follows from it stay blank.
    OVXINFOMESSAGE(read_from +
                   " has no CELL card: the cell is missing.%nl"
                   "The cell, volume, density, F(000) and absorption coefficient are not shown.");
    double density = 0, weight = 0;
    GET_DENSITY_FORMULAWT(density, weight);
    if (empty_cell_content(m, read_from).empty()) v.formula_weight = fixed(weight, 1);
    v.z = std::to_string(m.z != 0 ? m.z : 1);
    return gather_cif_results(v);
  }
  v.a = value_with_su(m.cell.a(), m.cell_su[0], 4);
  v.b = value_with_su(m.cell.b(), m.cell_su[1], 4);
  v.c = value_with_su(m.cell.c(), m.cell_su[2], 4);
  v.alpha = value_with_su(m.cell.alpha(), m.cell_su[3], 3);
  v.beta = value_with_su(m.cell.beta(), m.cell_su[4], 3);
  v.gamma = value_with_su(m.cell.gamma(), m.cell_su[5], 3);
  v.volume = value_with_su(F_GETCELLVOL(), F_GETCELLVOLERROR(), 2);
  v.z = std::to_string(m.z != 0 ? m.z : 1);
  if (const std::string empty = empty_cell_content(m, read_from); !empty.empty()) {
    // No atoms in the cell: a density, F(000) and absorption of 0 would pass for the crystal's.
    OVXINFOMESSAGE(empty + ":%nlthe formula weight, density, F(000) and absorption coefficient are not shown.");
    return gather_cif_results(v);
  }
  double density = 0, weight = 0;
  GET_DENSITY_FORMULAWT(density, weight);
  v.density = fixed(density, 2);
  v.formula_weight = fixed(weight, 1);
  v.f000 = fixed(F_GETF000(), 1);
  v.mu = fixed(F_GETMU() / 10.0, 3);

  return gather_cif_results(v);
}

static bool gather_cif_results(ModelSummaryView& v) {
  const std::string cif = FILE_NAME_TABLE[file_slot::cif];
  const auto file = existing_file(cif);
  if (!file) return true;
  const VcifResult check = run_vcif(file->string());
  if (!check.checked()) {
    v.cif_note = "CIF not checked: " + check.reason;
    return true;
  }
  if (check.count != 0) {
    v.cif_note = "CIF not read: " + std::to_string(check.count) + " syntax error" + (check.count == 1 ? "" : "s");
    return true;
  }

  return read_cif_results(*file, v);
}

bool read_cif_results(const std::filesystem::path& file, ModelSummaryView& v) {
  ciftbx::Toolbox tbx;
  tbx.CIFTBX_INIT();
  tbx.INIT_(91, 92, 93, 0);
  const bool opened = tbx.OCIF_(file.string());
  if (tbx.LSTOP_()) return false;
  if (!opened) return true;
  v.cif_shown = true;
  const bool block = tbx.DATA_(PROJECT_STATE.structure_name);
  if (tbx.LSTOP_()) return false;
  if (!block) return true;

  auto number = [&](std::initializer_list<std::string_view> names) -> std::optional<double> {
    for (std::string_view n : names) {
      double value = 0, su = 0;
      if (tbx.NUMD_(n, value, su)) return value;
    }
    return std::nullopt;
  };
  // A count or an index beyond the whole numbers of a long is no count: left out, as a value that is no number.
  auto whole = [&](std::initializer_list<std::string_view> names) -> std::optional<long> {
    const auto x = number(names);
    return x ? fortio::whole_number<long>(*x) : std::nullopt;
  };
  auto as_integer = [&](std::string& out, std::initializer_list<std::string_view> names) {
    if (const auto x = whole(names)) out = std::to_string(*x);
  };
  auto as_fixed = [&](std::string& out, std::initializer_list<std::string_view> names, int decimals) {
    if (const auto x = number(names)) out = fixed(*x, decimals);
  };
  auto range = [&](std::string& out, std::string_view lo, std::string_view hi) {
    const auto a = whole({lo}), b = whole({hi});
    if (a || b) out = (a ? left6(*a) : std::string(6, ' ')) + (b ? left6(*b) : std::string(6, ' '));
  };

  as_integer(v.measured, {"_diffrn_reflns_number"});
  as_integer(v.unique, {"_reflns_number_total"});
  as_integer(v.observed, {"_reflns_number_observed", "_reflns_number_gt"});
  as_fixed(v.r_merge, {"_diffrn_reflns_av_R_equivalents"}, 3);
  if (const auto x = number({"_diffrn_reflns_av_sigmaI/netI"}); x && *x != 0) v.i_over_sigma = fixed(1.0 / *x, 2);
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

}  // namespace orvex
