#include "faceprep_window.hpp"

#include <memory>
#include <sstream>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "faceprep/faceprep.hpp"
#include "gui/app.hpp"
#include "gui/start_words.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/fatal.hpp"
#include "orvex/core/project_lock.hpp"
#include "winkit/messages.hpp"

namespace faceprep {

namespace {

// A text longer than a log line, over as many lines as it needs, broken between words.
void log_wrapped(const Logger& log, const std::string& text) {
  std::istringstream words(text);
  std::string line = " ";
  const auto has_words = [&line] { return line.find_first_not_of(' ') != std::string::npos; };
  for (std::string word; words >> word;) {
    if (has_words() && line.size() + 1 + word.size() > 80) {
      log(line);
      line = "   ";
    }
    if (line.back() != ' ') line += ' ';
    line += word;
  }
  if (has_words()) log(line);
}

}  // namespace

void send_to_log_window(std::string_view line) { winkit::SENDSYSTEMMESSAGE("FRAMESRVSERVER", line); }

std::array<std::string, 2> command_words(int argc, char** argv) {
  std::array<std::string, 2> words;
  for (int i = 1; i < argc && i <= 2; ++i) words[static_cast<std::size_t>(i - 1)] = std::string(argv[i]).substr(0, 255);
  return words;
}

bool GETINFO(double& wavelength, double& mu, std::string& contents) {
  using namespace dlgkit;
  double lambda = wavelength, coefficient = 0;
  std::string text(80, ' ');
  OVXOPENDIALOGBOXW("Gaussian Input");
  OVXTEXTW("The GAUSSIAN program requires the wavelength and either cell");
  OVXNEWLINEW();
  OVXTEXTW("contents or linear absorption coefficient");
  OVXNEWLINEW();
  OVXFORMFEEDW();
  OVXTEXTW("Wavelength (A) :");
  OVXEDITREALW(lambda, 7);
  OVXFORMFEEDW();
  OVXTEXTW("Linear abs. coeff. :");
  OVXEDITREALW(coefficient, 7);
  OVXFORMFEEDW();
  OVXTEXTW("Cell contents :");
  OVXEDITSTRINGW(text, 30);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return false;
  wavelength = lambda;
  mu = coefficient;
  contents = text;
  return true;
}

int run_program(const std::array<std::string, 2>& words, const std::filesystem::path& folder,
                const std::filesystem::path& program, const LogSender& send) {
  gui::ensure_application();
  // Each line goes out as an 80-character text; an empty one as a single blank.
  const Logger log = [&send](const std::string& line) {
    std::string padded = line.empty() ? std::string(" ") : line.substr(0, 80);
    if (!line.empty()) padded.resize(80, ' ');
    send(padded);
  };
  std::unique_ptr<orvex::ElementTable> table;
  const ElementLoader elements = [&]() -> const orvex::ElementTable* {
    if (!table) {
      const std::string folder = orvex::installation_folders(program.string()).system_files;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / "element.dat", ec)) return nullptr;
      auto loaded = std::make_unique<orvex::ElementTable>();
      try {
        orvex::read_element_files(*loaded, folder);
      } catch (const orvex::ProgramEnd&) {
        return nullptr;
      }
      table = std::move(loaded);
    }
    return table.get();
  };
  // Where nobody can see the dialog, nothing is asked: the run says what it lacks instead.
  const Asker ask = [](double& wavelength, double& mu, std::string& contents) {
    return !gui::unattended() && GETINFO(wavelength, mu, contents);
  };
  int status = 0;
  const auto starting = [&]() -> int {
    std::string why;
    // faces.def is the project's: not written beside another run.
    const orvex::ProjectFolderHold hold(folder.string());
    if (!hold.held())
      why = orvex::refusal_line(*hold.refusal(), "FACEPREP");
    else if (!run_faceprep(folder, words, ask, log, elements, &why).empty())
      return 0;
    // The log window may not be there (a start from a shell or a desktop); the terminal hears it too, and
    // a box shows it where the program was started from a desktop.
    if (!why.empty()) {
      log_wrapped(log, " FACEPREP stopped: " + why);
      gui::say_at_start("FACEPREP", "faceprep: " + why);
    }
    status = 1;
    return 0;
  };
  int result = 0, ctl = 0;
  dlgkit::OVXWINDOWPROPERTIESW("invisible");
  dlgkit::OVXDEFINECLASSNAMEW("FACEPREP");
  dlgkit::OVXSTARTINGCALLBACKW(starting);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return status;
}

}  // namespace faceprep
