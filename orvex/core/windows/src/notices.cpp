// The notices shown when SHELX or PLATON is not installed.
#include "orvex/core/notices.hpp"

#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"

#include <string>

namespace orvex {

namespace {

constexpr std::string_view shelx_download = "https://shelx.uni-goettingen.de";
constexpr std::string_view platon_download = "https://www.platonsoft.nl/xraysoft/unix/platon.tar.gz";

// Where the suite looks for its programs: the programs folder of this installation.
std::string programs_folder() {
  std::string folder(xtalmath::trim_right(PROJECT_STATE.programs_folder));
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? std::string("the programs folder") : folder;
}

void line(std::string_view text) {
  dlgkit::OVXTEXTW(text);
  dlgkit::OVXFORMFEEDW();
}

void colours(int r, int g, int b) { dlgkit::OVXTEXTCOLORW(r, g, b); }

}  // namespace

void SHELXMESSAGE() {
  dlgkit::OVXOPENDIALOGBOXW("SHELX Programs");
  int br = 255, bg = 255, bb = 225;
  dlgkit::OVXBACKGROUNDCOLORW(br, bg, bb);
  colours(0, 0, 128);
  line("The SHELX programs are no longer included in the Orvex installation.");
  dlgkit::OVXNEWLINEW();
  line("They may be obtained as a separate download from the web-site :");
  line(shelx_download);
  dlgkit::OVXNEWLINEW();
  line("This ZIP archive should be unzipped into the Orvex executable directory,");
  line("which is called \"" + programs_folder() + "\" if you have installed Orvex in the default");
  line("directory. These are specially compiled executables for Orvex which may");
  line("run slower than those obtained from the official SHELX site.");
  dlgkit::OVXNEWLINEW();
  line("All persons who download these files must be registered SHELX users. ");
  dlgkit::OVXNEWLINEW();
  line("Users at commercial or for-profit organisations must obtain a commercial licence");
  line("for SHELX; the SHELX web site " + std::string(shelx_download) + " tells how.");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXDEFAULTFONTW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONW("&Close", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

int CB_PLATONMESSAGE() {
  open_with_desktop(platon_download);
  return 2;
}

void PLATONMESSAGE() {
  dlgkit::OVXOPENDIALOGBOXW("PLATON Executable");
  line("The PLATON executable is no longer included in the Orvex");
  line("installation. PLATON is updated very frequently, and all");
  line("users are recommended to obtain new versions on a monthly");
  line("basis, to ensure they have the latest features and bug fixes.");
  dlgkit::OVXNEWLINEW();
  line("Please obtain a copy of the current version from the web at");
  dlgkit::OVXNEWLINEW();
  colours(0, 0, 255);
  line(platon_download);
  dlgkit::OVXTEXTCOLORDEFAULTW();
  line("Unzip this file and place PLATON.EXE in the Orvex binary");
  line("directory (default " + programs_folder() + ") and CHECK.DEF in the");
  line("directory pointed to by the environment variable CHECKDEF.");
  dlgkit::OVXNEWLINEW();
  line("When correctly installed, this message will no longer appear.");
  dlgkit::OVXNEWLINEW();
  colours(200, 0, 0);
  line("Commercial users of PLATON must obtain a commercial licence;");
  line("please ask its author, Prof. A. L. Spek, Utrecht University.");
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXDEFAULTFONTW();
  dlgkit::OVXRIGHTJUSTIFYW();
  int grey = 1;  // not bound: the button has a callback and no grey control
  dlgkit::OVXBUTTONEXW("Download current PLATON.ZIP", 30, 0, 1, 0, grey, CB_PLATONMESSAGE);
  dlgkit::OVXSPACEW();
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex
