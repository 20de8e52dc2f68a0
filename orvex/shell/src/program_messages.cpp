#include "orvex/shell/program_messages.hpp"

#include "menu_table.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/system_utils.hpp"
#include "xtalmath/text.hpp"

#include "gui/winio.hpp"
#include "syskit/file_info.hpp"

#include <string>
#include <vector>

namespace orvex {

namespace {

// The module behind a message: its message routine, else the menu routine of that label; a module that
// is not built yet is named in the log instead of a box, since nobody at the screen asked for it.
void run_message_routine(std::string_view label, std::string_view text) {
  if (const MessageRoutine* found = find_message_routine(label)) {
    auto routine = *found;
    routine(text);
    return;
  }
  if (detail::routine_available(label)) {
    detail::run_menu_routine(label, label);
    return;
  }
  UPDATELOGFILE("Message " + std::string(xtalmath::trim_right(text)) + " : " + std::string(label) +
                " is not part of this build yet.");
}

void open_listing_if_present(std::string_view name) {
  if (syskit::is_file(FULLPATH(name))) OPENTEXTFILE(name, 4);
}

}  // namespace

void handle_program_message(std::string_view message) {
  const std::string text(xtalmath::trim_right(xtalmath::trim_left(message)));
  if (text == "RUN PATSEE") {
    run_message_routine("RUN_PATSEE (1)", text);
    send_program_message("MODELDRAWMAIN", "RUN RELOAD");
  } else if (text == "RUN SHELXL97") {
    run_message_routine("RUN_SHELXL97 (1)", text);
  } else if (text == "CHECK ORVEX") {
    send_program_message("MODELDRAWMAIN", "ORVEX ON");
  } else if (text == "RUN PHASEX") {
    // MODELDRAW reloads the model only after PHASEX has finished, so this run waits whatever the option.
    const int locking = OPTION_FLAGS[option::ProgramLocking];
    OPTION_FLAGS[option::ProgramLocking] = 1;
    struct Restore {
      int value;
      ~Restore() { OPTION_FLAGS[option::ProgramLocking] = value; }
    } restore{locking};
    run_message_routine("RUN_DIRDIF (2)", text);
    send_program_message("MODELDRAWMAIN", "RUN RELOADD");
  } else if (text == "RUN_CIFIMPORT") {
    run_message_routine("RUN_KAPPACCD (0)", text);
    send_program_message("FRAMESRVGUI", "UNIMERGE");
  } else if (text == "RUN REFIL") {
    run_message_routine("SET_REFIL_TYPE (status, 0)", text);
    send_program_message("MODELDRAWMAIN", "Reflection file set in Orvex");
  } else if ((text == "FFT FINISHED" || text == "SEARCH FINISHED") && find_message_routine(text)) {
    // The FFT front end knows which of its runs ended, and whether its exit has already been served.
    run_message_routine(text, text);
  } else if (text == "FFT FINISHED") {
    OVXSYSCALL1(EXEPATH("search.exe"), std::vector<std::string>{}, start_detached);
  } else if (text == "SEARCH FINISHED") {
    OPENTEXTFILE("fft.lst", 2);
    for (const char* name : {"fft.ma", "fft.ins", "search.ins", "map.bin"})
      if (syskit::is_file(FULLPATH(name))) ERASE_FILE(FULLPATH(name));
  } else if (text == "PLATON ENDS") {
    // Messages wait for a running module, so the job ended here is PLATON's own, never a module's.
    OVXENDJOB(1);
    run_message_routine("RUN_PLATONUPDATE", text);
  } else if (text == "SHELXD ENDS") {
    run_message_routine("RUN_SHELXD (99)", text);
  } else if (text.compare(0, 18, "UPDATE_SPACE_GROUP") == 0) {
    run_message_routine("UPDATE_SPACE_GROUP", text);
  } else if (text == "THMA11 finished") {
    open_listing_if_present("thma11.lst");
  } else if (text == "THMA14 finished") {
    open_listing_if_present("thma14.lst");
  }
}

int MESSAGE_PROC() {
  // The window has already answered "MESSAGE_RECEIVED"; the action waits for a running module.
  const std::string text = gui::callback_string("MESSAGE_TEXT");
  run_command([text] { handle_program_message(text); });
  return 2;
}

}  // namespace orvex
