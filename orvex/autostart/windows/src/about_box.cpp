// Help > "About Orvex".
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"
#include "orvex/autostart/install.hpp"
#include "orvex/core/window_services.hpp"
#include "winkit/system.hpp"

namespace orvex {

namespace {

// The page the picture leads to: the published structure it shows.
constexpr const char* picture_page = "https://en.wikipedia.org/wiki/Sucrose";

// The window reads its colours and switches while it is open: they live as long as the program.
struct AboutColours {
  int blue[3] = {0, 0, 255};
  int purple[3] = {100, 0, 120};
  int tooltips = 1;
};

void centred_line(const std::string& text) {
  dlgkit::OVXCENTERW();
  dlgkit::OVXTEXTW(text);
  dlgkit::OVXNEWLINEW();
}

}  // namespace

int ABOUT_PROC() {
  winkit::USEURL(picture_page);
  return 2;
}

void ABOUTORVEX() {
  static AboutColours c;
  dlgkit::OVXOPENDIALOGBOXW("About Orvex");
  dlgkit::OVXDEFAULTFACEW();
  dlgkit::OVXWINDOWPROPERTIESW("no_sysmenu,independent");
  dlgkit::OVXFONTNAMEW("Arial");
  dlgkit::OVXOPENBOXW("depressed", " ");

  dlgkit::OVXOPENBOXW("invisible", " ");
  dlgkit::OVXTOOLTIPHELPW(c.tooltips);
  dlgkit::OVXLOADBITMAPEX1W("about", "Sucrose (P2(1)) as the automatic run solves it - click for more",
                            [] { return ABOUT_PROC(); });
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXSPACEW();

  dlgkit::OVXOPENBOXW("invisible", " ");
  dlgkit::OVXBOLDFONTW(1);
  dlgkit::OVXTEXTSIZEW(1.7);
  centred_line("Orvex - Version " + std::string(orvex_release));
  dlgkit::OVXBOLDFONTW(0);
  dlgkit::OVXTEXTSIZEW(1.2);
  dlgkit::OVXTEXTCOLORW(c.blue[0], c.blue[1], c.blue[2]);
  centred_line("Single-crystal X-ray structure analysis for Linux");
  centred_line("from diffraction data to a solved, refined and published structure");
  dlgkit::OVXTEXTCOLORW(c.purple[0], c.purple[1], c.purple[2]);
  centred_line("data reduction - space groups - solution - maps - CIF");
  dlgkit::OVXTEXTCOLORW(c.blue[0], c.blue[1], c.blue[2]);
  dlgkit::OVXTEXTSIZEW(1.0);
  centred_line("Built on Qt 6, gemmi, giza and Boost.Math");
  centred_line("Questions and reports: the issue tracker of the Orvex project");
  dlgkit::OVXTEXTSIZEW(1.2);
  centred_line("Documentation: README.md in the data folder beside the programs");
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXTEXTSIZEW(1.0);
  dlgkit::OVXCENTERW();
  // The suite has no journal paper yet: its reference is its own documentation, by release.
  dlgkit::OVXTEXTW("Please cite as: Orvex, ");
  dlgkit::OVXITALICFONTW(1);
  dlgkit::OVXTEXTW("Orvex documentation");
  dlgkit::OVXITALICFONTW(0);
  dlgkit::OVXTEXTW(", release ");
  dlgkit::OVXBOLDFONTW(1);
  dlgkit::OVXTEXTW(std::string(orvex_release));
  dlgkit::OVXBOLDFONTW(0);
  dlgkit::OVXTEXTW(" (2026)");
  dlgkit::OVXMOVEVERTICALW(-0.5);
  dlgkit::OVXCLOSEBOXW();

  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXSTANDARDFONTW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex
