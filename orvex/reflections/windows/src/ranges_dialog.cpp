// Data > "HKL RANGES": reflections in a shell of the limiting sphere for a cell, a wavelength and a
// Bragg-angle range, with their extreme indices.
#include "orvex/reflections/ranges_dialog.hpp"

#include <span>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "fortio/format.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "winkit/menus.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// The callbacks take no arguments, so the window's fields and its callbacks meet in this one
// object.
HklRangeState HKL_RANGE_STATE;

// Returns how many conditions were ticked and sets flags to 1 at their positions. The flags are
// cleared before the box opens, so a box left with any result other than 1 gives 0 and also drops
// an earlier selection.
int DISPLAYABSHKLBOX(std::array<int, absence_condition_count>& flags) {
  using namespace dlgkit;
  flags.fill(0);
  std::vector<std::string> items(absence_condition_labels.begin(), absence_condition_labels.end());
  std::array<int, absence_condition_count> selected{};
  int n = absence_condition_count;
  OVXOPENDIALOGBOXW("Select Absence Conditions");
  OVXCENTERW();
  OVXMULTIBOXW(15, 10, std::span<std::string>(items), n, std::span<int>(selected));
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 0;
  int ticked = 0;
  for (std::size_t i = 0; i < selected.size(); ++i)
    if (selected[i] != 0) {
      flags[i] = 1;
      ++ticked;
    }
  return ticked;
}

// Counts from the values now in the fields and sends the six limits and the total to the window.
// It runs when the window opens, from the Calculate button and at the end of CB_HKLLIM2.
int CB_HKLLIM1() {
  HklRangeState& st = HKL_RANGE_STATE;
  winkit::SETWAITINGCURSOR();
  // The negated test catches NaN as well as 0 and negative values. The default is sent to its
  // field, so the wavelength shown is the one counted with.
  if (!(st.wavelength > 0)) {
    st.wavelength = 0.71073;
    winkit::WINDOWUPDATEREAL(st.wavelength);
  }
  // Absences are left out only when the box is ticked and at least one condition was selected.
  const HklRangeCount c = count_hkl_ranges(xtalmath::UnitCell(st.cell), st.wavelength, st.theta_min, st.theta_max,
                                           st.exclude == 1 && st.condition_count > 0, st.flags);
  winkit::SETSTANDARDCURSOR();
  // The old figures are blanked, since they would otherwise stand beside parameters they do not
  // belong to. The blanks keep the field widths, 4 and 12.
  if (!c.counted) {
    for (std::string& text : st.limits) text.assign(4, ' ');
    st.total.assign(12, ' ');
    for (std::string& text : st.limits) winkit::WINDOWUPDATECHAR(text);
    winkit::WINDOWUPDATECHAR(st.total);
    OVXINFOMESSAGE("The search would run over more than " + std::to_string(hkl_range_max_search) +
                   " indices each way.%nlPlease check the cell, the wavelength and theta max.");
    return 2;
  }
  const fortio::Format i4("(I4)"), i12("(I12)");
  for (std::size_t i = 0; i < 6; ++i) {
    st.limits[i] = fortio::formatted(i4, c.extremes[i]);
    winkit::WINDOWUPDATECHAR(st.limits[i]);
  }
  // (I12) sets the number at the right of its 12 places; trimming and padding move it to the left,
  // so 1234 is followed by eight blanks.
  st.total = xtalmath::padded(xtalmath::trim(fortio::formatted(i12, c.total)), 12);
  winkit::WINDOWUPDATECHAR(st.total);
  return 2;
}

// Ticking the box asks for the conditions, and choosing none unticks it again. Unticking leaves
// the old flags in place, which does no harm because CB_HKLLIM1 looks at exclude first. Either way
// the figures are counted anew.
int CB_HKLLIM2() {
  HklRangeState& st = HKL_RANGE_STATE;
  if (st.exclude == 1) {
    st.condition_count = DISPLAYABSHKLBOX(st.flags);
    if (st.condition_count == 0) st.exclude = 0;
  }
  winkit::WINDOWUPDATEINT(st.exclude);
  return CB_HKLLIM1();
}

void GETHKL_LIMITS() {
  HklRangeState& st = HKL_RANGE_STATE;
  xtalmath::UnitCell cell(st.cell);
  std::array<double, 6> su{};
  // The window takes a typed cell as well: a project file without one is named, and the cell shown is the
  // diffractometer's or the one last typed here.
  if (const CellReading read = GETUNITCELLPARAMETERS(cell, su); !read.problem.empty() && !read.ins_missing)
    OVXINFOMESSAGE(literal_text(read.message("type the cell in the window")));
  // The fields edit the six plain numbers in the state; CB_HKLLIM1 builds a UnitCell from them at
  // each count.
  st.cell = cell.parameters();
  st.exclude = 0;
  st.condition_count = 0;
  st.wavelength = F_GETLAMBDA();
  st.theta_max = 20.0;
  st.theta_min = 1.0;
  for (std::string& text : st.limits) text.assign(4, ' ');
  st.total.assign(12, ' ');

  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Reflection Ranges");
  OVXSTARTINGCALLBACKW(CB_HKLLIM1);
  OVXWRITESTRINGW(std::string_view("Calculates total number of reflections in the Ewald sphere and hkl ranges."), 50,
                  0);
  OVXFORMFEEDW();
  OVXOPENBOXW("scored,named", "Parameters");
  static constexpr const char* labels[2][3] = {{"a :", "b :", "c :"}, {"alpha :", "beta  :", "gamma :"}};
  for (std::size_t row = 0; row < 2; ++row) {
    for (std::size_t i = 0; i < 3; ++i) {
      OVXWRITESTRINGW(std::string_view(labels[row][i]), 8, 0);
      // Row 1 with i = 2 is st.cell[5], gamma.
      OVXEDITREALW(st.cell[3 * row + i], 7);
    }
    OVXNEWLINEW();
  }
  OVXWRITESTRINGW(std::string_view("Lambda :"), 8, 0);
  OVXEDITREALW(st.wavelength, 7);
  OVXWRITESTRINGW(std::string_view("Theta min :"), 8, 0);
  OVXEDITREALEXW(st.theta_min, 7, 0.0, 0.0, 180.0);
  OVXWRITESTRINGW(std::string_view("Theta max :"), 8, 0);
  OVXEDITREALEXW(st.theta_max, 7, 0.0, 0.0, 180.0);
  OVXNEWLINEW();
  OVXCENTERW();
  int grey = 0;
  OVXCHECKBOXEXW("Exclude systematic absences", st.exclude, 1, 0, grey, CB_HKLLIM2);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("scored", "");
  // The values in blue; the window binds the colour, so it lives until the window has closed.
  std::array<int, 3> blue{0, 0, 255};
  static constexpr const char* limit_labels[3][2] = {{"H max", "H min"}, {"K max", "K min"}, {"L max", "L min"}};
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t i = 0; i < 2; ++i) {
      OVXWRITESTRINGW(std::string_view(limit_labels[row][i]), 5, 0);
      OVXTEXTCOLORW(blue[0], blue[1], blue[2]);
      // The texts run maximum, minimum for h, then k, then l: row 1 with i = 0 is limits[2], "K
      // max". CB_HKLLIM1 copies the extremes in by the same index, so labels and extremes must
      // keep this order.
      OVXWRITESTRINGW(st.limits[2 * row + i], 4, 0);
    }
    OVXNEWLINEW();
  }
  OVXCENTERW();
  OVXTEXTW("Total reflections in sphere : ");
  OVXTEXTCOLORW(blue[0], blue[1], blue[2]);
  // Wide enough for the whole (I12) text, trailing blanks and all.
  OVXWRITESTRINGW(st.total, 12, 0);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXRIGHTJUSTIFYW();
  int calc_grey = 0;
  OVXBUTTONEXW("&Calculate", 10, 1, 1, 0, calc_grey, CB_HKLLIM1);
  OVXBUTTONW("&Exit", 10, 0);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

}  // namespace orvex
