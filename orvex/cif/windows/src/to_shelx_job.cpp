// Model > "CIF File": the job, the choice of data blocks and the boxes of the conversion.
#include "orvex/cif/to_shelx_job.hpp"

#include <filesystem>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/cif/to_shelx_convert.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;
using namespace dlgkit;

// The block dialog: the chosen block (1-based) and whether all are wanted; false for Cancel.
bool choose_blocks(std::vector<std::string>& names, int& selected, int& all) {
  // The calls below build the window in order, top to bottom. The list box and the check box are
  // bound to the caller's selected and all, so the values READCIF puts in beforehand are the ones
  // the dialog starts from.
  OVXOPENDIALOGBOXW("Select Data Block(s) to Process");
  OVXWRITESTRINGW(std::string_view("The following data_ blocks were found in CIF :"), 40, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Select one data_ block, or select Process All button"), 40, 0);
  OVXFORMFEEDW();
  int n = static_cast<int>(names.size());
  OVXLISTBOXW(40, 7, names, n, selected);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCHECKBOXW("Process all data_ blocks", all);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Only a result of 1 counts as acceptance; READCIF then drops selected and all unread for
  // anything else.
  return result == 1;
}

// Shared body of CIF_ERROR and CIF_INFO. A null block_line gives a plain list of lines; otherwise
// a last line names the block that could not be processed.
void lines_box(std::string_view caption, const std::vector<std::string>& lines, int width,
               const std::string* block_line) {
  OVXOPENDIALOGBOXW(caption);
  OVXFONTNAMEW("Courier New");
  for (const std::string& line : lines) {
    // An empty line is written as one blank. The conditional makes a temporary string that lives
    // until the end of the full expression, so the view into it holds for the call.
    OVXWRITESTRINGW(std::string_view(line.empty() ? std::string(" ") : line), width, 0);
    OVXFORMFEEDW();
  }
  if (block_line) {
    OVXWRITESTRINGW(std::string_view("Cannot process this data_ block :"), 28, 0);
    OVXWRITESTRINGW(std::string_view(*block_line), 12, 0);
  }
  OVXSTANDARDFONTW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
}

}  // namespace

void CIF_ERROR(const std::vector<std::string>& lines, std::string_view block) {
  const std::string name(xtalmath::trim(block));
  lines_box("CIF Import : FATAL ERROR", lines, 50, &name);
}

void CIF_INFO(const std::vector<std::string>& lines, std::string_view block) {
  // The fixed text takes 24 of the 35 characters, which leaves 11 for the block name:
  // "sucrose_at_100K" is shown as "sucrose_at_".
  const std::string caption = ("CIF Import : Data Block " + std::string(xtalmath::trim(block))).substr(0, 35);
  lines_box(caption, lines, 60, nullptr);
}

void READCIF(std::string_view file) {
  const std::string name(xtalmath::trim(file));
  // A name with a slash or backslash is taken as a path as it stands; a bare name such as
  // "sucrose.cif" goes through FULLPATH.
  const fs::path cif = name.find_first_of("/\\") != std::string::npos ? fs::path(name) : fs::path(FULLPATH(name));
  std::vector<std::string> blocks = cif_import::import_block_names(cif);
  if (blocks.empty()) return;
  int selected = 1, all = 0;
  if (!choose_blocks(blocks, selected, all)) return;
  std::vector<std::string> chosen;
  // The check box wins over the list. Otherwise the 1-based choice is range-checked: of three
  // blocks, 3 takes index 2, while 0 or 4 leaves chosen empty and the loop does nothing.
  if (all != 0)
    chosen = blocks;
  else if (selected >= 1 && selected <= static_cast<int>(blocks.size()))
    chosen.push_back(blocks[static_cast<std::size_t>(selected - 1)]);
  for (const std::string& block : chosen) {
    // Each block asks for its own output name, after the file of the block before it was written.
    // An empty name ends the import, and the files already written stay.
    const std::string output = OVXFILEN("import", "ins", 8);
    if (output.empty()) {
      OVXINFOMESSAGE("Sorry - cannot process any more INS files");
      return;
    }
    cif_import::BlockConversion r = cif_import::convert_block(block, cif);
    // A failed or skipped block lets the loop go on to the next one; bad_symbol and stopped end
    // the import without a message from here.
    switch (r.outcome) {
    case cif_import::BlockOutcome::converted: {
      // Written whole or not at all: a failure half-way leaves no truncated instruction file.
      try {
        syskit::write_file_atomic(FULLPATH(output), r.ins);
      } catch (const std::exception& e) {
        OVXINFOMESSAGE(std::string("Unable to write ") + output + ": " + e.what());
        return;
      }
      r.messages.emplace_back("");
      r.messages.push_back("Written new SHELX format file : " + xtalmath::padded(output, 12));
      CIF_INFO(r.messages, block);
      break;
    }
    case cif_import::BlockOutcome::failed: CIF_ERROR(r.messages, block); break;
    case cif_import::BlockOutcome::skipped: break;
    case cif_import::BlockOutcome::bad_symbol:
    case cif_import::BlockOutcome::stopped: return;
    }
    if (all == 0) return;
  }
}

void RUN_CIFINP() {
  OVXSTARTJOB("IMPORT_CIF - Convert CIF to INS file", 0);
  remove_scratch_file("ciftbx.tmp");
  // The string is passed in as "CIF" and read back as the chosen file; blank means there is
  // nothing to import.
  std::string file = "CIF";
  GET_INPUTFILE(file);
  if (xtalmath::is_blank(file)) {
    OVXENDJOB(1);
    return;
  }
  // The file goes to the checker by its full path, so that a file of another folder is the one checked.
  const int errors = VCIF(file);
  // A positive count stops the import. A negative result means the check could not be made: the
  // user is told and the import goes on.
  if (errors > 0) {
    OVXINFOMESSAGE("CIF has syntax errors. Use CIF_SYNTAX to locate errors");
    OVXENDJOB(1);
    return;
  }
  if (errors < 0) OVXINFOMESSAGE("Unable to check CIF syntax");
  READCIF(file);
  OVXENDJOB(1);
}

}  // namespace orvex
