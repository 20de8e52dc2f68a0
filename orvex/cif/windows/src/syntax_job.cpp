// Publish > "&Check Syntax": the silent checker counts the errors; when there are any, the interactive
// checker is started on the file so that the user sees them.
#include "orvex/cif/syntax_job.hpp"

#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

void RUN_CIF_CHECKER() {
  using namespace dlgkit;
  OVXSTARTJOB("CIF SYNTAX_CHECK - Validation of CIF files", 0);
  std::string file = "*.CIF";
  int status = 0;
  OVXSELECTFILE(file, "Select CIF File", status);
  if (status == 1) {
    OVXENDJOB(1);
    return;
  }
  if (xtalmath::is_blank(file)) {
    OVXINFOMESSAGE("No CIF files found");
    OVXENDJOB(1);
    return;
  }
  // The file as it is named on disk, where case matters.
  const std::string& shown = file;
  const int errors = VCIF(file);
  if (errors == 0) {
    OVXOPENDIALOGBOXW("CIF Syntax Check");
    const std::string text = "VCIF found no syntax errors in " + shown;
    OVXWRITESTRINGW(std::string_view(text), static_cast<int>(text.size()), 0);
    OVXFORMFEEDW();
    OVXNEWLINEW();
    OVXCENTERW();
    OVXBUTTONW("&OK", 10, 1);
    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(0, result, control);
    OVXENDJOB(1);
    return;
  }
  OVXSYSCALL1(EXEPATH("vcif"), std::vector<std::string>{FULLPATH(file)}, start_detached);
  OVXENDJOB(0);
}

}  // namespace orvex
