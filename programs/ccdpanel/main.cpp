// ccdpanel PROJECT: the control panel of the KappaCCD processing chain, started by orvex32 in the
// structure folder after it wrote ccdpanel.ins.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ccdpanel/start_file.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "gui/start_words.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/error.hpp"
#include "syskit/folders.hpp"
#include "windows/panel_window.hpp"
#include "xtalmath/text.hpp"

namespace {

namespace fs = std::filesystem;

// The projects of a folder, as orvex32 opens them: the names of its instruction files, sorted.
std::vector<std::string> projects_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    std::error_code kind;
    if (xtalmath::lower(name.extension().string()) == ".ins" && name.stem() != "ccdpanel" && it->is_regular_file(kind))
      names.push_back(name.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the folder is the project's: a file of the project's name (its instructions, reflections, results,
// in any letter case), the start file that orvex32 writes just before it starts the panel, or the panel's own
// unimerge.dat of an earlier run on the project (its first line the compound ID).
bool is_project_folder(const fs::path& folder, const std::string& project, const std::string& compound_id) {
  std::error_code ec;
  if (fs::is_regular_file(folder / "ccdpanel.ins", ec)) return true;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (!name.has_extension() || xtalmath::lower(name.stem().string()) != xtalmath::lower(project)) continue;
    std::error_code kind;
    if (it->is_regular_file(kind)) return true;
  }
  std::ifstream memory(folder / "unimerge.dat", std::ios::binary);
  std::string title;
  return memory && std::getline(memory, title) && !compound_id.empty() &&
         xtalmath::trim(title) == xtalmath::trim(compound_id);
}

// What a user is told who names a project that the folder does not hold, and how to name one that it does.
std::string no_such_project_words(const fs::path& folder, const std::string& project) {
  std::string words = "ccdpanel: there is no project " + project + " in " + folder.string() + " (no " + project +
                      ".ins nor any other file of that name, and no start file ccdpanel.ins)";
  const std::vector<std::string> projects = projects_in(folder);
  if (projects.empty()) {
    words += "; no project has its instruction file (.ins) there";
  } else {
    words += projects.size() == 1 ? "; the project there is " : "; the projects there are ";
    for (std::size_t i = 0; i < projects.size(); ++i) words += (i == 0 ? "" : ", ") + projects[i];
  }
  return words +
         "; usage: ccdpanel PROJECT, in the folder of PROJECT.ins, as Data > Area Detectors > Process Data of "
         "Orvex starts it";
}

}  // namespace

int main(int argc, char** argv) {
  gui::start_windowed_program("ccdpanel");
  const fs::path folder = fs::current_path();
  const std::string project = argc > 1 ? argv[1] : "";
  if (project.find_first_not_of(' ') == std::string::npos) {
    // Started bare (by hand, from a file manager): no project is open, and a panel of zeros would not say so.
    gui::say_at_start("ccdpanel",
                      "ccdpanel: no project is open (none named); ccdpanel is the control panel of the "
                      "KappaCCD processing chain of Orvex, which Data > Area Detectors > Process Data "
                      "starts in the project's folder; usage: ccdpanel PROJECT, in the folder of "
                      "PROJECT.ins (here " +
                          folder.string() + ")");
    return 1;
  }
  ccdpanel::CcdPanelSettings s = ccdpanel::initial_settings(project);
  const std::string named(xtalmath::trim(project));
  if (!is_project_folder(folder, named, s.compound_id)) {
    // A name mistyped, or the panel started in another folder: a panel of zeros would not say so either.
    gui::say_at_start("ccdpanel", no_such_project_words(folder, named));
    return 1;
  }
  gui::ensure_application();
  if (gui::unattended()) {
    // The panel would wait for a click that cannot come.
    std::cerr << "ccdpanel: no display to show the CCD Data Processing panel of " << named << " on\n";
    return 1;
  }
  // FRAMESRV, gaussian and FACEPREP are installed beside the panel.
  try {
    orvex::PROJECT_STATE.programs_folder = syskit::program_folder().string() + "/";
  } catch (const syskit::SystemError&) {}
  // Every start of the panel begins without excluded reflections.
  std::error_code ec;
  fs::remove(folder / "rejections.unimerge", ec);
  std::string refusal;
  if (ccdpanel::read_unimerge_dat(folder, s, &refusal) == ccdpanel::ReadResult::unreadable)
    gui::message_box("Orvex Message", refusal, gui::Icon::information, gui::Buttons::ok);
  const char* home = std::getenv("ORVEXDIR");
  ccdpanel::apply_suite_settings(home ? fs::path(home) : fs::path(), s);
  ccdpanel::run_panel_window(s, folder);
  return 0;
}
