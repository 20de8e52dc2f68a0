#include "orvex/symmetry/assign_panel.hpp"

#include "orvex/symmetry/assign_cell.hpp"

#include "dlgkit/dlgkit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvex {

int DISPLAYABSENBOX(std::string_view title, std::array<float, 6>& cell, float& cutoff1, float& cutoff2, float& cutoff3,
                    float& mean_cutoff, float& rint_cutoff, int& chiral, std::span<const std::string_view> system_names,
                    int& setting_index) {
  using namespace dlgkit;
  std::array<double, 6> c{};
  for (std::size_t i = 0; i < 6; ++i) c[i] = cell[i];
  // The cutoffs as a user would type them: the one worked out from <I/sig(I)> (2.8880944) shows as 2.89,
  // and what the panel shows is what the assignment then uses.
  const auto shown = [](float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0; };
  double c1 = shown(cutoff1), c2 = shown(cutoff2), c3 = shown(cutoff3), cm = shown(mean_cutoff),
         cr = shown(rint_cutoff);
  std::array<std::string, 8> names;
  for (std::size_t i = 0; i < names.size() && i < system_names.size(); ++i) names[i] = std::string(system_names[i]);
  int count = static_cast<int>(std::min(names.size(), system_names.size()));

  OVXOPENDIALOGBOXW(title);
  OVXOPENBOXW("scored,named_l", "Unit Cell Constants");
  const std::string_view lengths[] = {"a", "b", "c"};
  const std::string_view angles[] = {"alpha", "beta", "gamma"};
  for (std::size_t row = 0; row < 3; ++row) {
    OVXWRITESTRINGW(lengths[row], 2, 0);
    OVXEDITREALW(c[row], 7);
    OVXWRITESTRINGW(angles[row], 6, 1);
    OVXEDITREALW(c[row + 3], 7);
    OVXFORMFEEDW();
  }
  OVXMOVECONTROLW(-0.6);
  OVXWRITESTRINGW(std::string_view(" "), 1, 0);
  OVXCLOSEBOXW();
  OVXOPENBOXW("scored,named_l", "Lattice Setting");
  OVXLISTBOXW(12, 5, names, count, setting_index);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("scored,named_l", "Absence Options");
  OVXOPENBOXW("invisible", "");
  OVXWRITESTRINGW(std::string_view("Cutoff-1 on I/sig(I)"), 15, 0);
  OVXEDITREALW(c1, 5);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Cutoff-2 on I/sig(I)"), 15, 0);
  OVXEDITREALW(c2, 5);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Cutoff-3 on I/sig(I)"), 15, 0);
  OVXEDITREALW(c3, 5);
  OVXCLOSEBOXW();
  OVXWRITESTRINGW(std::string_view(" "), 3, 0);
  OVXOPENBOXW("invisible", "");
  OVXWRITESTRINGW(std::string_view("Cutoff on <I/sig(I)>"), 13, 0);
  OVXEDITREALW(cm, 5);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Cutoff on R(int)"), 13, 0);
  OVXEDITREALW(cr, 5);
  OVXNEWLINEW();
  OVXCHECKBOXW("Chiral crystal ?", chiral);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);

  for (std::size_t i = 0; i < 6; ++i) cell[i] = static_cast<float>(c[i]);
  cutoff1 = static_cast<float>(c1);
  cutoff2 = static_cast<float>(c2);
  cutoff3 = static_cast<float>(c3);
  mean_cutoff = static_cast<float>(cm);
  rint_cutoff = static_cast<float>(cr);
  return result == 1 ? 1 : 2;
}

bool ask_assignment_panel(std::array<float, 6>& cell, AbsenceOptions& options, int& setting_index) {
  const std::span<const std::string_view> words(CRYSTAL_SYSTEM_WORDS.data() + 1, 8);
  return DISPLAYABSENBOX("Assign SpaceGroup Control Panel  ", cell, options.cutoff1, options.cutoff2, options.cutoff3,
                         options.mean_isigma_cutoff, options.rint_cutoff, options.chiral, words, setting_index) == 1;
}

}  // namespace orvex
