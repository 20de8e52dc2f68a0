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

// Shown twice in the SHELX notice, so both mentions follow this one constant.
constexpr std::string_view shelx_download = "https://shelx.uni-goettingen.de";
// Both the address displayed and the one the download button opens; the archive name is also
// spelled out in the unpacking line and on the button, which must be changed along with it.
constexpr std::string_view platon_download = "https://www.platonsoft.nl/xraysoft/unix/platon.tar.gz";

// The folder where the suite looks for the outside programs it starts (EXEPATH): that folder alone, not PATH;
// empty when none is set, and then the bare name is looked up on PATH.
std::string programs_folder() {
  // A setting of blanks only becomes empty here and so counts as no folder set.
  std::string folder(xtalmath::trim_right(PROJECT_STATE.programs_folder));
  // Drops one trailing slash, so "/opt/orvex/" becomes "/opt/orvex"; the size test keeps a bare
  // "/" from turning into the empty string that means PATH.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Writes one line of a notice; the text may be a temporary string, as it lives until the call
// returns.
void line(std::string_view text) {
  dlgkit::OVXTEXTW(text);
  dlgkit::OVXFORMFEEDW();
}

void colours(int r, int g, int b) { dlgkit::OVXTEXTCOLORW(r, g, b); }

}  // namespace

// Builds the notice from top to bottom, since each dlgkit call adds to the dialog opened first,
// and ends by closing the box with a single button whose result is not used.
void SHELXMESSAGE() {
  dlgkit::OVXOPENDIALOGBOXW("SHELX Programs");
  int br = 255, bg = 255, bb = 225;
  dlgkit::OVXBACKGROUNDCOLORW(br, bg, bb);
  colours(0, 0, 128);
  line("The SHELX programs are not part of the Orvex installation.");
  dlgkit::OVXNEWLINEW();
  line("Their Linux executables (shelxl, shelxs, shelxd ...) may be obtained from the web-site :");
  line(shelx_download);
  dlgkit::OVXNEWLINEW();
  // The folder is read afresh at each showing, so the advice matches the current project state:
  // copy into that folder, or onto PATH when it is empty.
  if (const std::string folder = programs_folder(); !folder.empty()) {
    line("Put them into the Orvex programs folder \"" + folder + "\",");
    line("under their lower-case names, and make them executable (chmod +x shelxl).");
    line("Orvex looks for them in that folder only, not on PATH.");
  } else {
    line("Put them on PATH (for example into /usr/local/bin), under their lower-case names,");
    line("and make them executable (chmod +x shelxl).");
    line("No Orvex programs folder is set, so Orvex looks for them on PATH.");
  }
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

// Handed to the download button in PLATONMESSAGE as its callback; it passes the address to the
// desktop, and the notice itself fetches nothing.
int CB_PLATONMESSAGE() {
  open_with_desktop(platon_download);
  return 2;
}

// Follows the same pattern as SHELXMESSAGE, but offers a button that acts through a callback, so
// the outcome of the dialog needs no handling afterwards.
void PLATONMESSAGE() {
  dlgkit::OVXOPENDIALOGBOXW("PLATON Executable");
  line("The PLATON program is not part of the Orvex installation.");
  line("PLATON is updated very frequently, and all");
  line("users are recommended to obtain new versions on a monthly");
  line("basis, to ensure they have the latest features and bug fixes.");
  dlgkit::OVXNEWLINEW();
  line("Please obtain a copy of the current version from the web at");
  dlgkit::OVXNEWLINEW();
  colours(0, 0, 255);
  line(platon_download);
  // Ends the blue that was set for the address alone; without it the instructions below would be
  // blue too.
  dlgkit::OVXTEXTCOLORDEFAULTW();
  line("Unpack it (tar xzf platon.tar.gz), build the program platon as its");
  // The sentence begun in the line above is finished in either branch, so its wording has to fit
  // both.
  if (const std::string folder = programs_folder(); !folder.empty()) {
    line("README says, and put it into the Orvex programs folder");
    line(folder + " (that folder only, not PATH, is searched);");
  } else {
    line("README says, and put it on PATH (no Orvex programs folder is set);");
  }
  line("put check.def into the folder that the environment variable CHECKDEF names.");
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
  dlgkit::OVXBUTTONEXW("Download current platon.tar.gz", 30, 0, 1, 0, grey, CB_PLATONMESSAGE);
  dlgkit::OVXSPACEW();
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  // Filled in because the closing call takes them; neither is read afterwards.
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex
