// A batch program of the core's services alone, as a satellite program without windows builds one: it
// links orvex_core and nothing of the window layers. It opens a throw-away project, runs a job with its
// banner and log, copies and checks files and answers a question box, then reports what went wrong.
// Exit status 0 when every step did what the core's headers say a program without windows gets.
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/window_services.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::cerr << "batch program: " << what << '\n';
  ++failures;
}

}  // namespace

int main() {
  using namespace orvex;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "orvex-batch-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 2;
  const fs::path folder = pattern;

  PROJECT_STATE.structure_folder = folder.string();
  PROJECT_STATE.structure_name = "batch";
  OVXFILESETUP();
  check(FILE_NAME_TABLE[file_slot::ins] == (folder / "batch.ins").string(), "the file-name table");
  check(FULLPATH("batch.hkl") == FILE_NAME_TABLE[file_slot::hkl], "FULLPATH");

  OVXSTARTJOB("BATCH - core services", 0);
  OVXCREATEIOWINDOW("BATCH - Output Window");
  check(JOB_CONTROL.output_window_handle == 0, "no job output window without windows");
  HEADER(0, "BATCH");
  { std::ofstream(folder / "batch.ins") << "TITL batch\nCELL 0.71073 5 6 7 90 90 90\nEND\n"; }
  int ierr = -1;
  OVXCOPYFILE(FILE_NAME_TABLE[file_slot::ins], FULLPATH("batch.res"), ierr);
  check(ierr == 0 && fs::file_size(folder / "batch.res") == fs::file_size(folder / "batch.ins"), "OVXCOPYFILE");
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::hkl], ierr, "XCAD4");
  check(ierr == 1, "OVXFILECHECK of a missing file");
  int answer = 0;
  OVXQUESTIONMESSAGE("Go on without the reflection file ?", answer);
  check(answer == 1, "the question takes its default answer");
  check(OVXFINDWINDOW("ORVEXMAIN") == 0, "no windows are found");
  OVXSLEEP(0.01);
  OVXENDJOB(1);
  check(active_module_text() == "none", "the job is closed");

  std::ifstream log(folder / "orvex.log");
  std::string line, text;
  while (std::getline(log, line)) text += line + '\n';
  check(text.find("BATCH - core services - started at") != std::string::npos, "the job is logged");

  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  fs::remove_all(folder, ec);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
