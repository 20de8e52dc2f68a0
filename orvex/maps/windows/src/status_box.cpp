// The status box of FOURIER MAP.
#include "orvex/maps/status_box.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "orvex/core/system_programs.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

FourierStatus FOURIER_STATUS;

namespace {

std::string left_justified(const std::string& text) { return std::string(xtalmath::trim(text)); }

}  // namespace

void DISPLAYSTATUSBOX(std::string_view title) {
  using namespace dlgkit;
  FourierStatus& s = FOURIER_STATUS;
  s.progress = 0;
  OVXOPENDIALOGBOXW(title);
  OVXWINDOWPROPERTIESW("no_maxminbox");
  OVXMINIMIZEICONW("ovxico");
  int red = 0, green = 0, blue = 255;
  OVXTEXTCOLORW(red, green, blue);
  OVXOPENBOXW("status,thin_panelled", "");
  OVXWRITESTRINGW(s.line1, 70, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(s.line2, 70, 0);
  OVXFORMFEEDW();
  OVXCENTERW();
  int grey_r = 100, grey_g = 100, grey_b = 100;
  OVXPROGRESSBARW(40, s.progress, grey_r, grey_g, grey_b);
  OVXCLOSEBOXW();
  // The buttons in the standard colours, so that a greyed Halt shows as greyed.
  OVXTEXTCOLORDEFAULTW();
  OVXFORMFEEDW();
  OVXRIGHTJUSTIFYW();
  int no_grey = 1;
  // Halt acts only while a map is being computed: greyed with the run flag once the run has ended.
  OVXBUTTONEXW("&Halt FOURIER MAP", 18, 0, 1, 1, s.run_flag, CB_STATUS1);
  OVXBUTTONEXW("&Close", 10, 0, 1, 0, no_grey, CB_STATUS2);
  OVXBUTTONEXW("&Rhoscope", 10, 0, 1, 0, no_grey, CB_STATUS3);
  int result = 0;
  s.window = 1;
  OVXCLOSEDIALOGBOXW(2, result, s.window);
}

void OPENSTATUSMESSAGE(std::string_view title) {
  FourierStatus& s = FOURIER_STATUS;
  if (s.window != 0) {
    s.window = 0;
    winkit::WINDOWUPDATEINT(s.window);
  }
  s.line1 = left_justified("");
  s.line2 = left_justified("");
  DISPLAYSTATUSBOX(title);
}

void UPDATESTATUSMESSAGE() {
  FourierStatus& s = FOURIER_STATUS;
  s.line1 = left_justified(s.line1);
  s.line2 = left_justified(s.line2);
  winkit::WINDOWUPDATECHAR(s.line1);
  winkit::WINDOWUPDATECHAR(s.line2);
}

void UPDATESTATUSBAR(double fraction) {
  FOURIER_STATUS.progress = fraction;
  winkit::WINDOWUPDATEREAL(FOURIER_STATUS.progress);
}

int CB_STATUS1() {
  FOURIER_STATUS.run_flag = 0;
  winkit::WINDOWUPDATEINT(FOURIER_STATUS.run_flag);
  return 2;
}

int CB_STATUS2() { return FOURIER_STATUS.run_flag != 0 ? 2 : 0; }

int CB_STATUS3() {
  if (FOURIER_STATUS.run_flag != 0) return 2;
  LAUNCHSYSTEMPROGRAM(9);
  return 0;
}

}  // namespace orvex
