/*
 * Prepares thma.inp from a structure model and starts the THMA panel on it. The model comes either
 * from the project, for modes 11 and 14, or from a CIF the user picks, with a list box when a data
 * block has to be chosen. Both ways meet in the writing of thma.inp, and the panel starts only if
 * that file exists afterwards. In modes 11 and 14 an existing input file can be used directly,
 * which bypasses the model and the panel.
 */
#include "orvex/refine/tls_windows.hpp"

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/refine/tls.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvex {

namespace {

std::optional<std::size_t> choose_block(const std::vector<std::string>& names) {
  using namespace dlgkit;
  static std::vector<std::string> items;
  static int count = 0, selected = 0;
  items = names;
  count = static_cast<int>(items.size());
  selected = 1;
  OVXOPENDIALOGBOXW("Select Data Block to Process");
  OVXTEXTW("The following data_ blocks were found in CIF :");
  OVXNEWLINEW();
  OVXLISTBOXW(40, 7, items, count, selected);
  OVXNEWLINEW();
  OVXTEXTW("Select one data_ block to extract coordinates and Uij's");
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result != 1 || selected < 1 || selected > count) return std::nullopt;
  return static_cast<std::size_t>(selected - 1);
}

}  // namespace

void WRITETHMAFILE() {
  const std::string file = FULLPATH("thma.inp");
  const std::optional<std::string> text = thma_inp_text(STRUCTURE_MODEL);
  // With too few atoms the earlier thma.inp is removed as well, so that RUN_THMA does not find it
  // and start the panel on old data.
  if (!text) {
    try {
      syskit::remove_file(file);
    } catch (const std::exception&) {}
    OVXINFOMESSAGE(tls_too_few_atoms);
    return;
  }
  try {
    syskit::write_file_atomic(file, *text);
  } catch (const std::exception&) {}
}

void RUN_THMA(int mode) {
  const std::string gui_program = thma_program("thmagui");
  if (gui_program.empty()) {
    OVXINFOMESSAGE(thma_missing_advice("thmagui"));
    return;
  }
  if (mode == 11 || mode == 14) {
    const std::string name = mode == 11 ? "thma11" : "thma14";
    if (syskit::is_file(FULLPATH(name + ".ins"))) {
      int answer = 0;
      OVXQUESTIONMESSAGE("A previous version of " + name + ".ins has been found.%nlUse this file?", answer);
      // Answer 1 starts thma11 or thma14 itself on the existing file, 2 goes on to build new
      // input, and any other answer abandons the run.
      if (answer == 1) {
        const std::string program = thma_program(name);
        if (program.empty())
          OVXINFOMESSAGE(thma_missing_advice(name));
        else
          OVXSYSCALL1(program, std::vector<std::string>{}, start_detached);
        return;
      }
      if (answer != 2) return;
    }
    // A notice and no obstacle: without shelxl.lst the run goes on.
    if (!syskit::is_file(FULLPATH("shelxl.lst")))
      OVXINFOMESSAGE("No shelxl.lst file ! No errors on Uij's can be obtained");
    SXMDLIN1(20);
  } else {
    std::string cif = "CIF";
    GET_INPUTFILE(cif);
    if (xtalmath::is_blank(cif)) return;
    // choose_block is passed as a callback, so the loader decides whether the user is asked.
    const CifLoad load = load_thma_cif(cif, STRUCTURE_MODEL, choose_block);
    if (load.status != 0) {
      if (!load.message.empty()) OVXINFOMESSAGE(load.message);
      return;
    }
  }
  WRITETHMAFILE();
  if (!syskit::is_file(FULLPATH("thma.inp"))) return;
  std::vector<std::string> arguments;
  // The panel receives "11" or "14" as its argument; after a CIF it is started without arguments.
  if (mode == 11 || mode == 14) arguments.push_back(std::to_string(mode));
  OVXSYSCALL1(gui_program, arguments, start_detached);
}

}  // namespace orvex
