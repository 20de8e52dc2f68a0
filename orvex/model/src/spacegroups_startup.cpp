// The space-group table loaded at start-up from the system-files folder.
#include "orvex/model/spacegroups.hpp"

#include "orvex/core/fatal.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"

namespace orvex {

void LOADSGINFO() {
  switch (load_sginfo(FILEPATH("sginfo.dat"), SPACEGROUP_TABLE)) {
  case SginfoStatus::ok: return;
  case SginfoStatus::cannot_open:
    OVXINFOMESSAGE("FATAL : Error opening sginfo.dat");
    end_program(1, "sginfo.dat cannot be opened");
  case SginfoStatus::bad_line:
    OVXINFOMESSAGE("FATAL : Error reading sginfo.dat");
    end_program(1, "sginfo.dat cannot be read");
  }
}

}  // namespace orvex
