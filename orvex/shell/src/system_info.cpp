/*
 * Shows a five-page property sheet: one page of read-only facts about the machine and the build,
 * and four pages of editable paths to external programs. DISPLAYSYSTEMAPPLICATIONS drives it: it
 * copies EXTERNAL_PROGRAM_TABLE into static character buffers, builds the pages, opens the sheet
 * and, if that closes with result 1, copies the buffers back and writes the ini file. The pages
 * and the browse callback share those buffers, so the load has to come before the pages and the
 * store before the ini file is written.
 */
#include "orvex/shell/system_info.hpp"

#include "orvex/shell/grey_controls.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "gui/app.hpp"
#include "gui/winio.hpp"

#include <array>
#include <cmath>
#include <cstring>

namespace orvex {
namespace {
// Named here, ahead of the toolkit's headers, whose keyword macros take the word "slots".
constexpr int program_slots = ExternalProgramTable::slots;
}  // namespace
}  // namespace orvex

#include <QGuiApplication>
#include <QScreen>

namespace orvex {

namespace {

// Width of one path field in bytes. load_buffers cuts a longer path to this length, and the cut
// path is what store_buffers would put back.
constexpr std::size_t path_length = 255;

// The path fields edit these buffers; the table takes them only on OK.
std::array<std::array<char, path_length>, program_slots + 1>& path_buffers() {
  // Static because the edit fields are given pointers into these buffers, and the page functions
  // return before the sheet is opened. Slots count from 1, so load_buffers and store_buffers skip
  // element 0.
  static std::array<std::array<char, path_length>, program_slots + 1> buffers{};
  return buffers;
}

void load_buffers() {
  for (int slot = 1; slot <= program_slots; ++slot) {
    auto& b = path_buffers()[static_cast<std::size_t>(slot)];
    // The blanks wipe what an earlier, longer path left behind. A buffer has no terminating zero,
    // so its text ends where the trailing blanks begin.
    b.fill(' ');
    const std::string& path = EXTERNAL_PROGRAM_TABLE[slot];
    std::memcpy(b.data(), path.data(), std::min(path.size(), b.size()));
  }
}

void store_buffers() {
  for (int slot = 1; slot <= program_slots; ++slot) {
    const auto& b = path_buffers()[static_cast<std::size_t>(slot)];
    // Trims on the right, so the padding goes but leading blanks stay part of the path. A field
    // left blank becomes an empty string in the table.
    EXTERNAL_PROGRAM_TABLE[slot] = std::string(xtalmath::trim_right(std::string_view(b.data(), b.size())));
  }
}

struct PathRow {
  std::string_view label;
  std::string_view icon;
  int slot;
};

// Builds one property page and leaves its identifier in handle, which the sheet needs later. The
// fill callback runs between the open and close calls, so whatever controls it makes belong to
// this page.
template <typename Fill>
int page(int& handle, std::string_view tab, Fill fill) {
  int result = 0, ctl = 0;
  dlgkit::OVXCREATEPROPSHEETW(handle);
  dlgkit::OVXOPENDIALOGBOXW(tab);
  fill();
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return result;
}

// Makes one boxed line per row: icon, edit field and browse button. The lambda can hold rows by
// reference because page runs it before returning.
int path_page(int& handle, std::string_view tab, std::initializer_list<PathRow> rows) {
  return page(handle, tab, [&] {
    dlgkit::OVXFILTERW("Executable", "*", 1);
    dlgkit::OVXFILTERW("All files", "*", 1);
    for (const auto& row : rows) {
      dlgkit::OVXOPENBOXW("named_l", row.label);
      dlgkit::OVXLOADICONW(row.icon);
      // The index is not checked here, so a row's slot must lie between 0 and program_slots; in
      // practice from 1, the first slot that is loaded and stored.
      auto& buffer = path_buffers()[static_cast<std::size_t>(row.slot)];
      dlgkit::OVXEDITSTRINGW(gui::TextRef(buffer.data(), buffer.size()), 40);
      // The button gets the same buffer as the edit field above, so a chosen file replaces the
      // typed path. F_BROWSE then redraws the field.
      dlgkit::OVXBROWSEFILEBUTTONW(gui::TextRef(buffer.data(), buffer.size()), [] { return F_BROWSE(); });
      dlgkit::OVXCLOSEBOXW();
      dlgkit::OVXNEWLINEW();
    }
  });
}

std::string number(long long n) { return std::to_string(n); }

void row(std::string_view label, std::string_view value) {
  dlgkit::OVXWRITESTRINGW(label, 20, 0);
  dlgkit::OVXWRITESTRINGW(value, 13, 0);
  dlgkit::OVXNEWLINEW();
}

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as GNU
// C++.
std::string compiler_text() {
#if defined(__clang__)
  return "Clang " + std::string(__clang_version__);
#elif defined(__GNUC__)
  return "GNU C++ " + std::string(__VERSION__);
#else
  return "C++";
#endif
}

}  // namespace

// Gathers the rows in display order. Rows with the same box name must stay next to each other,
// because F_SYSPAGE1 starts a new box whenever the name changes.
std::vector<InfoRow> system_information() {
  std::vector<InfoRow> rows;
  MemoryStatus memory;
  GLOBALMEMORYSTATUSQ(memory);
  rows.push_back({"", "Running under : ",
                  std::string(xtalmath::trim(WEB_LINK_TABLE[web_link::SystemName])) + " ver " +
                      std::string(xtalmath::trim(WEB_LINK_TABLE[web_link::SystemVersion]))});
  rows.push_back(
      {"", "Physical memory available :", number(static_cast<long long>(memory.total_physical / 1000)) + " KB"});
  rows.push_back({"", "Estimated memory usage :", number(memory.memory_load) + " %"});

  int depth = 0;
  // Qt needs its application object before it can be asked for a screen. With no primary screen,
  // depth stays 0 and is shown as such.
  gui::ensure_application();
  if (QScreen* screen = QGuiApplication::primaryScreen()) depth = screen->depth();
  rows.push_back({"Monitor", "Screen resolution : ",
                  number(PROJECT_STATE.screen_width) + " x " + number(PROJECT_STATE.screen_height)});
  rows.push_back({"Monitor", "Colour depth :", number(depth) + " bits per pixel"});

  std::string drive;
  GETWORKINGDRIVE(drive);
  std::array<std::int64_t, 4> disk{};
  // When the call returns 0, the three disk rows are left out, and the page then has no Disk box.
  if (GETDISKFREESPACEQ(drive, disk) != 0) {
    // The first two entries multiply to the bytes in one block, scaled here to millions of bytes;
    // the factors are converted to double first, so the product cannot overflow an integer. For
    // example, 8 and 512 give 0.004096, and 25,000,000 blocks then make 102400 MB.
    const double block = static_cast<double>(disk[0]) * static_cast<double>(disk[1]) * 0.000001;
    rows.push_back({"Disk", "File system of the project :", drive});
    rows.push_back(
        {"Disk", "Size of file system :", number(std::llround(block * static_cast<double>(disk[3]))) + " MB"});
    rows.push_back({"Disk", "Free space :", number(std::llround(block * static_cast<double>(disk[2]))) + " MB"});
  }

  std::string date, time;
  OVXGETDATE(date, time);
  rows.push_back({"Orvex Information", "Version :", std::string(orvex_release)});
  // The pointer size gives the width this program was built for: 8 bytes make "64-bit".
  rows.push_back({"Orvex Information", "Platform :", "Linux " + number(8 * static_cast<int>(sizeof(void*))) + "-bit"});
  rows.push_back({"Orvex Information", "Compiler :", compiler_text()});
  rows.push_back({"Orvex Information", "Build date :", date});
  rows.push_back({"Orvex Information", "Build time :", time});
  return rows;
}

int F_SYSPAGE1() {
  return page(PROPERTY_PAGE_IDS[0], "Information", [] {
    const auto rows = system_information();
    // Starts empty to match the first rows, whose box name is also empty, so they go into the
    // invisible box opened just below.
    std::string box;
    dlgkit::OVXOPENBOXW("invisible", " ");
    dlgkit::OVXTEXTW("Orvex Crystallographic Programs");
    dlgkit::OVXNEWLINEW();
    for (const auto& r : rows) {
      // A changed name closes the current box before opening the next, so one box is open at any
      // time and the single close after the loop ends the last one.
      if (r.box != box) {
        // The boxes stand one below the other.
        dlgkit::OVXCLOSEBOXW();
        dlgkit::OVXNEWLINEW();
        box = r.box;
        const std::string_view icon = box == "Monitor" ? "icon1" : box == "Disk" ? "icon2" : "ovxico";
        dlgkit::OVXOPENBOXW(box == "Monitor" ? "scored,named_l" : "named_l", box);
        dlgkit::OVXLOADICONW(icon);
      }
      row(r.label, r.value);
    }
    dlgkit::OVXCLOSEBOXW();
  });
}

// In the four path pages, a row's place in the list sets where it is shown, while its slot alone
// decides which table entry it edits. Rows can be reordered freely.
int F_SYSPAGE2() {
  return path_page(PROPERTY_PAGE_IDS[1], "Page-1",
                   {{"Word processor", "icon3", program_slot::WordProcessor},
                    {"PostScript Viewer", "icon4", program_slot::PostScriptViewer},
                    {"HPGL Viewer", "icon5", program_slot::HpglViewer},
                    {"RasMOL", "icon6", program_slot::RasMol},
                    {"Ellview3", "icon7", program_slot::Ellview},
                    {"POV-Ray", "icon8", program_slot::PovRay},
                    {"Graphics Viewer", "icon12", program_slot::GraphicsViewer}});
}

int F_SYSPAGE3() {
  return path_page(PROPERTY_PAGE_IDS[2], "Page-2",
                   {{"DIRDIF", "icon9", program_slot::Dirdif},
                    {"POLYVIEW", "icon22", program_slot::Polyview},
                    {"SCHAKAL", "icon21", program_slot::Schakal},
                    {"DPLOT Executable", "icon26", program_slot::Dplot},
                    {"KOB-97", "icon10", program_slot::Kob97},
                    {"KOB-2002", "icon30", program_slot::Kob2002},
                    {"KOB-2004", "icon32", program_slot::Kob2004}});
}

int F_SYSPAGE4() {
  return path_page(PROPERTY_PAGE_IDS[3], "Page-3",
                   {{"CCDC Mercury Executable", "icon27", program_slot::Mercury},
                    {"CCDC enCIFer Executable", "icon31", program_slot::Encifer},
                    {"CCDC Mogul Executable", "icon33", program_slot::Mogul},
                    {"CRYSTALS Executable", "icon25", program_slot::Crystals},
                    {"Jana2000 Executable", "icon28", program_slot::Jana2000},
                    {"XTAL 3.7.2 Executable", "icon29", program_slot::Xtal}});
}

int F_SYSPAGE5() {
  return path_page(PROPERTY_PAGE_IDS[4], "System Commands",
                   {{"Terminal (command prompt)", "icon24", program_slot::CommandPrompt},
                    {"FTP (or equivalent) application", "icon16", program_slot::Ftp},
                    {"TELNET (or equivalent) application", "icon17", program_slot::Telnet},
                    {"E-MAIL (or equivalent) application", "icon18", program_slot::EMail},
                    {"HTML/Internet browser", "icon19", program_slot::WebBrowser},
                    {"EDITOR", "icon20", program_slot::EditorCommandLine}});
}

// The callback is not told which browse button was pressed, so it refreshes every buffer.
int F_BROWSE() {
  // Paths keep their case here: on this system a lower-cased path names another file.
  for (auto& buffer : path_buffers()) gui::window_update(buffer.data());
  return 2;
}

void DISPLAYSYSTEMAPPLICATIONS() {
  // Refreshes the buffers from the table each time, which also drops edits left over from a sheet
  // that was cancelled.
  load_buffers();
  F_SYSPAGE1();
  F_SYSPAGE2();
  F_SYSPAGE3();
  F_SYSPAGE4();
  F_SYSPAGE5();
  dlgkit::OVXOPENDIALOGBOXW("Orvex System Information & Applications");
  dlgkit::OVXMINIMIZEICONW("ovxico");
  // The identifiers were filled in by the five page calls above, so those must all have run by
  // now. The count of 5 has to follow the number of pages.
  dlgkit::OVXLOADPROPERTYSHEETSW(5, std::span<int>(PROPERTY_PAGE_IDS.data(), 5));
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  // Any other result leaves both the table and the ini file as they were.
  if (result != 1) return;
  store_buffers();
  WRITEINITFILE();
  SETGREYCONTROLS();
}

}  // namespace orvex
