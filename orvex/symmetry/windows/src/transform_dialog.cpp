// The "Model and Data Transformation" dialog and the TRANSFORM job it starts.
#include "orvex/symmetry/transform_dialog.hpp"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/symmetry/transform.hpp"
#include "winkit/state.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/transform.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

namespace {

// A matrix written row by row (row i: new axis i in the old ones), in xtalmath's column order.
constexpr xtalmath::Mat3 by_rows(double m11, double m12, double m13, double m21, double m22, double m23, double m31,
                                 double m32, double m33) {
  return {m11, m21, m31, m12, m22, m32, m13, m23, m33};
}

// One button of the box: its caption, its tool tip and the transformation it enters.
struct StandardSetting {
  const char* caption;
  const char* help;
  xtalmath::Mat3 matrix;
};

constexpr double third = 1.0 / 3.0;

// The standard settings.
const std::array<StandardSetting, 20> STANDARD_MATRICES{{
    {"abc", "", by_rows(1, 0, 0, 0, 1, 0, 0, 0, 1)},
    {"a-cb", "Interchange  b <-> c", by_rows(1, 0, 0, 0, 0, -1, 0, 1, 0)},
    {"ba-c", "Interchange  a <-> b", by_rows(0, 1, 0, 1, 0, 0, 0, 0, -1)},
    {"bca", "Cyclically permute axes", by_rows(0, 1, 0, 0, 0, 1, 1, 0, 0)},
    {"-cba", "Interchange  a <-> c", by_rows(0, 0, -1, 0, 1, 0, 1, 0, 0)},
    {"cab", "Cyclically permute axes", by_rows(0, 0, 1, 1, 0, 0, 0, 1, 0)},
    {"P->R", "Primitive rhombohedral to R(obverse) hexagonal", by_rows(1, -1, 0, 0, 1, -1, 1, 1, 1)},
    {"R->P", "R(obverse) hexagonal to primitive rhombohedral",
     by_rows(2 * third, third, third, -third, third, third, -third, -2 * third, third)},
    {"P->A", "Primitive to A-centred lattice", by_rows(-1, 0, 0, 0, -1, 1, 0, 1, 1)},
    {"A->P", "A-centred to primitive lattice", by_rows(-1, 0, 0, 0, -0.5, 0.5, 0, 0.5, 0.5)},
    {"P->B", "Primitive to B-centred lattice", by_rows(-1, 0, 1, 0, -1, 0, 1, 0, 1)},
    {"B->P", "B-centred to primitive lattice", by_rows(-0.5, 0, 0.5, 0, -1, 0, 0.5, 0, 0.5)},
    {"P->C", "Primitive to C-centred lattice", by_rows(1, 1, 0, 1, -1, 0, 0, 0, -1)},
    {"C->P", "C-centred to primitive lattice", by_rows(0.5, 0.5, 0, 0.5, -0.5, 0, 0, 0, -1)},
    {"P->F", "Primitive to F-centred lattice", by_rows(-1, 1, 1, 1, -1, 1, 1, 1, -1)},
    {"F->P", "F-centred to primitive lattice", by_rows(0, 0.5, 0.5, 0.5, 0, 0.5, 0.5, 0.5, 0)},
    {"P->I", "Primitive to I-centred lattice", by_rows(0, 1, 1, 1, 0, 1, 1, 1, 0)},
    {"I->P", "I-centred to primitive lattice", by_rows(-0.5, 0.5, 0.5, 0.5, -0.5, 0.5, 0.5, 0.5, -0.5)},
    {"R->0", "R(reverse) to R(obverse)", by_rows(-1, 0, 0, 0, -1, 0, 0, 0, 1)},
    {"O->R", "R(obverse) to R(reverse)", by_rows(-1, 0, 0, 0, -1, 0, 0, 0, 1)},
}};

// The order of the buttons in the box: ten lines of two.
constexpr std::array<int, 20> BUTTON_ORDER{1, 11, 2, 12, 3, 13, 5, 14, 4, 15, 6, 16, 7, 17, 8, 18, 9, 10, 19, 20};

// The dialog's state, reached by its callbacks; rebuilt at each opening.
struct TransformDialogState {
  xtalmath::Mat3 matrix{};
  xtalmath::UnitCell cell;
  std::array<std::string, 8> texts;  // a, b, c, alpha, beta, gamma, volume, determinant
};
TransformDialogState STATE;

std::string number_text(const char* format, double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, v);
  std::string s = buffer;
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// The preview: the cell in the axes of the matrix, its volume and the determinant.
void fill_preview(const xtalmath::Mat3& m, double determinant) {
  xtalmath::Cell p = STATE.cell.parameters();
  xtalmath::Cell su{0.001, 0.001, 0.001, 0.001, 0.001, 0.001};
  double v = 0, sv = 0;
  xtalmath::CELL_TR(p, su, v, sv, m);
  for (std::size_t k = 0; k < 3; ++k) STATE.texts[k] = number_text("%10.3f", p[k]);
  for (std::size_t k = 3; k < 6; ++k) STATE.texts[k] = number_text("%10.2f", p[k]);
  STATE.texts[6] = number_text("%10.2f", v);
  STATE.texts[7] = number_text("%5.2f", determinant);
}

int set_standard(std::size_t k) {
  STATE.matrix = STANDARD_MATRICES[k].matrix;
  for (double& v : STATE.matrix) winkit::WINDOWUPDATEREAL(v);
  return 2;
}

int F_CELLTEST() {
  const xtalmath::Mat3& m = STATE.matrix;
  fill_preview(m, xtalmath::DET(m));
  for (std::string& s : STATE.texts) winkit::WINDOWUPDATECHAR(s);
  return 2;
}

std::string list_entry(const SpaceGroupEntry& e) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, " %3d%-8.8s  %-11.11s       ", e.number, e.setting_code1.c_str(),
                e.second_symbol.c_str());
  return buffer;
}

}  // namespace

int DISPLAYCELLTRANSBOX(const xtalmath::UnitCell& cell, xtalmath::Mat3& m, int& group, int& preset,
                        xtalmath::Vec3& shift) {
  using namespace dlgkit;
  group = 0;
  preset = 0;
  std::vector<std::string> entries;
  for (const SpaceGroupEntry& e : SPACEGROUP_TABLE.entries) entries.push_back(list_entry(e));
  int entry_count = static_cast<int>(entries.size());
  int selection = 0;

  STATE = TransformDialogState{};
  STATE.matrix = STANDARD_MATRICES[0].matrix;
  STATE.cell = cell;
  fill_preview(STATE.matrix, 1.0);
  STATE.texts[7] = "1.0";
  std::array<double, 3> translation{};
  std::array<int, 20> radio{};
  radio[0] = 1;
  int tooltips = 1;
  int no_grey = 0;

  OVXOPENDIALOGBOXW("Model and Data Transformation");
  OVXCONTEXTHELPW(tooltips);
  OVXOPENBOXW("scored,named_l", "Standard matrices");
  for (std::size_t n = 0; n < BUTTON_ORDER.size(); ++n) {
    const auto k = static_cast<std::size_t>(BUTTON_ORDER[n] - 1);
    const StandardSetting& s = STANDARD_MATRICES[k];
    if (n % 2 == 1) OVXTABW();
    if (k == 0)
      OVXRADIOBUTTONEXW(s.caption, radio[k], 1, 0, no_grey, [k] { return set_standard(k); });
    else
      OVXRADIOBUTTONHELPEXW(
          s.caption, radio[k], 1, 0, no_grey, [k] { return set_standard(k); }, s.help);
    if (n % 2 == 1) OVXNEWLINEW();
  }
  OVXFORMFEEDW();
  OVXMOVECONTROLW(-0.7);
  OVXWRITESTRINGW(std::string_view(" "), 2, 0);
  OVXCLOSEBOXW();
  OVXGANGCONTROLEXW(20, std::span<int>(radio));

  OVXOPENBOXW("invisible", "");
  OVXOPENBOXW("named", "Transformation matrix");
  for (std::size_t i = 0; i < 3; ++i) {
    for (int j = 1; j <= 3; ++j) OVXEDITREALW(xtalmath::el(STATE.matrix, static_cast<int>(i) + 1, j), 7);
    if (i < 2) OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXOPENBOXW("named", "Translation");
  for (std::size_t i = 0; i < 3; ++i) {
    OVXEDITREALW(translation[i], 9);
    if (i < 2) OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named", "Cell");
  static constexpr std::array<const char*, 6> labels{"a =", "b =", "c =", "alpha =", "beta =", "gamma ="};
  for (std::size_t k = 0; k < 6; ++k) {
    if (k == 3) OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view(labels[k]), 6, 1);
    OVXWRITESTRINGW(STATE.texts[k], k == 5 ? 6 : 5, 0);
  }
  OVXSPACEW();
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("volume ="), 9, 1);
  OVXWRITESTRINGW(STATE.texts[6], 7, 0);
  OVXWRITESTRINGW(std::string_view("Det ="), 5, 1);
  OVXWRITESTRINGW(STATE.texts[7], 5, 0);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();

  if (!entries.empty()) {
    OVXFORMFEEDW();
    OVXNEWLINEW();
    OVXOPENBOXW("scored", "");
    OVXWRITESTRINGW(std::string_view("Select new space group"), 19, 0);
    if (ISFONTPRESENT("Courier New") == 1) OVXFONTNAMEW("Courier New");
    OVXLISTBOXW(29, 5, std::span<std::string>(entries), entry_count, selection);
    OVXDEFAULTFONTW();
    OVXCLOSEBOXW();
  }
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONW("&OK", 10, 1);
  OVXSPACEW();
  OVXBUTTONEXW("&Test", 10, 0, 1, 0, no_grey, F_CELLTEST);
  OVXSPACEW();
  OVXBUTTONW("&Cancel", 10, 0);

  int result = 0;
  int state = 0;
  OVXCLOSEDIALOGBOXW(0, result, state);
  // Only "&OK" gives 1; "&Cancel" and the close box count as Cancel.
  if (result != 1) return 3;
  m = STATE.matrix;
  shift = translation;
  group = selection;
  for (std::size_t k = 0; k < radio.size(); ++k)
    if (radio[k] != 0) preset = static_cast<int>(k) + 1;
  return result;
}

void CELL_TRANSFORM() {
  run_transform_job([](const xtalmath::UnitCell& cell) -> std::optional<TransformChoice> {
    TransformChoice choice;
    int group = 0, preset = 0;
    if (DISPLAYCELLTRANSBOX(cell, choice.m, group, preset, choice.shift) != 1) return std::nullopt;
    if (group >= 1 && static_cast<std::size_t>(group) <= SPACEGROUP_TABLE.entries.size())
      choice.space_group = SPACEGROUP_TABLE.entries[static_cast<std::size_t>(group - 1)].symbol;
    return choice;
  });
}

}  // namespace orvex
