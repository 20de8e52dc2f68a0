// The anomalous-dispersion window: periodic table, status line and DISP cards.
#include "orvex/model/fprime_window.hpp"

#include <cmath>

#include "dlgkit/dlgkit.hpp"
#include "fortio/edit.hpp"
#include "orvex/model/disp_merge.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/periodic_table.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/paths.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

FprimeWindowState FPRIME_WINDOW;

namespace {

constexpr std::size_t status_length = 180;
constexpr int status_width = 96;   // characters of fprime_status_line
constexpr int no_data_above = 98;  // XSECT_N.DAT ends with californium

// The variables the open window's fields are bound to.
struct Bound {
  double* wavelength = &FPRIME_WINDOW.wavelength;
  int* order = &FPRIME_WINDOW.order;
  std::string* status = &FPRIME_WINDOW.status;
} bound;

void show_status(std::string text) {
  if (text.size() > status_length) text.resize(status_length);
  *bound.status = std::move(text);
  winkit::WINDOWUPDATECHAR(*bound.status);
}

void forget_pick() {
  FprimeWindowState& w = FPRIME_WINDOW;
  w.symbol = "  ";
  w.fp = w.fpp = w.mu = 0;
}

}  // namespace

std::string fprime_status_line(const std::string& name, double fp, double fpp, double mu) {
  std::string s = xtalmath::padded(name, 13) + "  f ' =";
  fortio::append(s, fortio::F(10, 3), fp);
  s += "      f \" =";
  fortio::append(s, fortio::F(10, 3), fpp);
  s += "     cross section (barns/atom) = ";
  fortio::append(s, fortio::F(10, 1), mu);
  return s;
}

int PERTABLE2() {
  const auto press = periodic_table_press();
  if (!press) return 2;
  const auto [x, y] = *press;
  const PeriodicTableLayout& layout = PERIODIC_TABLE_REGION.layout;
  if (!layout.inside(x, y)) {
    show_status("");
    return 2;
  }
  int z = layout.element_at(x, y);
  if (z == 0) {
    forget_pick();
    show_status("");
    return 2;
  }
  FprimeWindowState& w = FPRIME_WINDOW;
  std::string symbol = "  ", name;
  ElementProperties props{};
  PROP_LOOKUP(symbol, z, name, props);
  show_status(xtalmath::padded(name, 13));
  if (z > 2 && z <= no_data_above) {
    symbol.resize(2, ' ');
    FPRIME(symbol, *bound.order, *bound.wavelength, w.fp, w.fpp, w.mu);
    winkit::WINDOWUPDATEINT(*bound.order);
    winkit::WINDOWUPDATEREAL(*bound.wavelength);
    w.symbol = symbol;
    show_status(fprime_status_line(name, w.fp, w.fpp, w.mu));
  } else {
    forget_pick();
    show_status(xtalmath::padded(name, 13) + "  No data for this element");
  }
  return 2;
}

int PERTABLE3() {
  const FprimeWindowState& w = FPRIME_WINDOW;
  if (xtalmath::is_blank(w.symbol)) return 2;
  if (std::abs(w.fp) + std::abs(w.fpp) + std::abs(w.mu) > 0)
    append_disp_card(FULLPATH("DISP.OUT"), w.symbol, w.fp, w.fpp, w.mu);
  return 2;
}

void CREATEFPRIMEWINDOW(double& wavelength, int& order, int width, int height, std::string& status) {
  static int region = fprime_region_handle;
  region = fprime_region_handle;
  set_periodic_table_region(region, width, height);
  bound = {&wavelength, &order, &status};

  using namespace dlgkit;
  OVXOPENDIALOGBOXW("FPRIME - X-ray Dispersion Corrections");
  OVXMINIMIZEICONW("ovxico");
  OVXSTARTINGCALLBACKW(PERTABLE1);
  OVXOPENBOXW("invisible", "");
  OVXTEXTW("Wavelength (\u00c5)");
  OVXEDITREALW(wavelength, 10);
  OVXSPACEW();
  OVXTEXTW("Interpolation order");
  OVXEDITINTEGERW(order, 4);
  OVXCLOSEBOXW();
  OVXSETCURSORW("CURSOR_ARROW");
  OVXNEWLINEW();
  OVXOPENGRAPHICSWINDOWEXW(width, height, "black,full_mouse_input", region, 1, PERTABLE2, nullptr);
  OVXNEWLINEW();
  // The status box is as wide as a status line: a box of 40 characters would hide f'' and the
  // cross-section.
  OVXOPENBOXW("status", "");
  OVXWRITESTRINGW(status, status_width, 0);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONW("&Close", 0, 0);
  int no_grey = 1;
  OVXBUTTONEXW("&Write DISP entry", 0, 0, 1, 0, no_grey, PERTABLE3);
  OVXBUTTONW("&OK", 0, 1);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  bound = Bound{};
}

void RUN_FPRIME() {
  int screen_width = 0, screen_height = 0;
  winkit::GETWINDOWSIZE(screen_width, screen_height);
  int width = 0, height = 0;
  PeriodicTableLayout::region_size(screen_width, screen_height, width, height);
  FprimeWindowState& w = FPRIME_WINDOW;
  w.status.clear();
  forget_pick();
  ERASE_FILE(FULLPATH("DISP.OUT"));
  w.wavelength = 0.71073;
  w.order = 2;
  CREATEFPRIMEWINDOW(w.wavelength, w.order, width, height, w.status);
  offer_disp_merge();
}

}  // namespace orvex
