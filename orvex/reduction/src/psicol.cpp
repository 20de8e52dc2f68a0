#include "orvex/reduction/psicol.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

void RUN_PSICOL() {
  const std::string program = program_or_advice("chi90s", "CHI90S");
  if (program.empty()) return;
  const std::string data = std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::dat]));
  int ierr = 0;
  OVXFILECHECK(data, ierr, "");
  if (ierr != 0) return;
  OVXSTARTJOB("PSICOL - Create CAD4 HKL file for psi-scans", 0);
  // The whole file name as one argument: a long name is not cut, a blank in it does not split it.
  OVXSYSCALL1(program, std::vector<std::string>{std::string(short_name(data))}, start_and_wait);
  OVXENDJOB(0);
}

}  // namespace orvex
