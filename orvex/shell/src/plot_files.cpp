/*
 * Offers the plot files it finds in a dialog and starts a viewer or renderer on the chosen one.
 * ORVEXPLOT asks for file and button, reads the definition file and lets plot_command turn
 * extension, button and options into a program with its arguments. Programs come from the external
 * program slots, whose text may carry options too. The definition file is read before the
 * extension is looked at, so a read error there stops a PostScript plot as well.
 */
#include "orvex/shell/plot_files.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/core/window_services.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/dlgkit.hpp"
#include "fortio/lines.hpp"
#include "syskit/command_line.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace orvex {

namespace {

constexpr std::size_t option_length = 80;

std::vector<std::string> split_words(std::string_view text) {
  try {
    return syskit::split_command_line(text);
  } catch (const std::invalid_argument&) {
    // An unbalanced quote: the words as the blanks separate them.
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }
}

// The program of a slot and the options the slot gives it. The program is the installed one when the
// slot names one; `installed` tells which.
struct SlotProgram {
  std::string program;
  std::vector<std::string> options;
  bool installed = false;
};

std::optional<SlotProgram> slot_program(int slot) {
  const std::string value(xtalmath::trim(EXTERNAL_PROGRAM_TABLE[slot]));
  if (value.empty()) return std::nullopt;
  SlotProgram sp;
  const std::string found = installed_program(value);
  const std::vector<std::string> words = split_words(value);
  sp.installed = !found.empty();
  // Words after the first count as options only if the first word alone leads to the same
  // installed program as the whole value, or if nothing installed was found. When "/opt/my
  // viewer/gv" is found as a whole but "/opt/my" is not, the path stays in one piece and there are
  // no options.
  if (!words.empty() && (found.empty() || installed_program(words.front()) == found)) {
    sp.program = found.empty() ? words.front() : found;
    sp.options.assign(words.begin() + 1, words.end());
  } else {
    // A path with blanks in it, written without quotes: the whole value is the program.
    sp.program = found.empty() ? value : found;
  }
  return sp;
}

std::string extension_of(std::string_view name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : xtalmath::lower(name.substr(dot));
}

}  // namespace

std::vector<std::string> plot_file_list() {
  std::vector<std::string> files;
  for (std::string_view pattern : plot_file_patterns) {
    if (static_cast<int>(files.size()) >= most_plot_files) break;
    // The patterns share one limit and earlier ones are served first: with a limit of 50 and 48
    // files found, the next pattern may add 2.
    const int room = most_plot_files - static_cast<int>(files.size());
    for (const auto& entry : OVXGETFILES(FULLPATH(pattern), room)) files.emplace_back(short_name(entry.name));
  }
  return files;
}

std::string plot_definition_file() {
  // The folder text is taken as it stands (it ends in "/"), as the installation writes it.
  return PROJECT_STATE.system_files_folder + "pld.def";
}

bool read_plot_definitions(const std::string& path, PlotOptions& options) {
  const auto found = syskit::resolve_case(path);
  // A missing file is no error: the options keep the values the caller gave them.
  if (!found) return true;
  if (!syskit::is_file(*found)) return false;  // a folder or device of that name cannot be read
  std::string* targets[] = {&options.plot, &options.preview, &options.hpgl_to_ps};
  std::vector<std::string> read;
  try {
    fortio::LineReader in(found->string());
    std::string_view line;
    while (read.size() < std::size(targets) && in.next(line)) {
      // The cut to 80 characters comes first, so text beyond it neither counts as content nor
      // reaches an option. The blank test must precede front(), which needs a non-empty line.
      line = line.substr(0, std::min(line.size(), option_length));
      if (xtalmath::is_blank(line) || line.front() == '#') continue;
      read.emplace_back(xtalmath::trim_right(line));
    }
  } catch (const std::exception&) {
    return false;
  }
  // Assigned only after the reading succeeded, so a read error leaves the options untouched.
  // Values go by position: plot, preview, HPGL to PS. A file with one usable line changes the plot
  // options alone.
  for (std::size_t k = 0; k < read.size(); ++k) *targets[k] = read[k];
  return true;
}

std::optional<PlotCommand> plot_command(std::string_view file, int button, const PlotOptions& options) {
  const std::string name = file_argument(xtalmath::trim(file));
  const std::string ext = extension_of(name);
  PlotCommand command;
  // Replaces the argument list, so it has to run before the file name or further options are
  // appended.
  auto from_slot = [&](const SlotProgram& sp) {
    command.program = sp.program;
    command.arguments = sp.options;
  };

  if (ext == ".ps" || ext == ".eps") {
    const auto viewer = slot_program(program_slot::PostScriptViewer);
    // A slot that is filled but names no installed program counts as missing here. For .pov and
    // the remaining extensions a non-blank slot is enough, and a blank one gives no command and no
    // message.
    if (!viewer || !viewer->installed) {
      POSTSCRIPT_MESSAGE();
      return std::nullopt;
    }
    from_slot(*viewer);
    command.arguments.push_back(name);
    return command;
  }
  if (ext == ".hpg" || ext == ".hgl") {
    const auto viewer = slot_program(program_slot::HpglViewer);
    if (!viewer || !viewer->installed) {
      OVXINFOMESSAGE(missing_slot_program_advice("HPGL Viewer"));
      return std::nullopt;
    }
    from_slot(*viewer);
    command.arguments.push_back(name);
    // A button other than preview and plot selects the HPGL to PS options; ORVEXPLOT has already
    // turned away cancel and 0.
    const std::string& chosen = button == plot_button::preview ? options.preview
                                : button == plot_button::plot  ? options.plot
                                                               : options.hpgl_to_ps;
    for (auto& word : split_words(chosen)) command.arguments.push_back(std::move(word));
    return command;
  }
  if (ext == ".pov") {
    const auto renderer = slot_program(program_slot::PovRay);
    if (!renderer) return std::nullopt;
    from_slot(*renderer);
    for (const char* option : {"+D", "+W800", "+H600"}) command.arguments.emplace_back(option);
    command.arguments.push_back("+I" + name);
    return command;
  }
  const auto viewer = slot_program(program_slot::GraphicsViewer);
  if (!viewer) return std::nullopt;
  from_slot(*viewer);
  command.arguments.push_back(name);
  return command;
}

void ORVEXPLOT() {
  std::vector<std::string> files = plot_file_list();
  if (files.empty()) {
    OVXINFOMESSAGE("No plotfiles were found");
    return;
  }
  int count = static_cast<int>(files.size());
  int selected = 1;
  dlgkit::OVXOPENDIALOGBOXW("Select Graphics File");
  dlgkit::OVXOPENBOXW("invisible", "");
  dlgkit::OVXCOMBOBOXW(10, 20, files, count, selected);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXOPENBOXW("invisible", "");
  constexpr std::pair<std::string_view, int> buttons[] = {
      {"&Cancel", 0}, {"&Preview", 0}, {"Pl&ot", 1}, {"&HPGL to PS", 0}};
  for (const auto& [caption, deflt] : buttons) {
    dlgkit::OVXNEWLINESW(2);
    dlgkit::OVXBUTTONW(caption, 10, deflt);
  }
  dlgkit::OVXCLOSEBOXW();
  int button = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, button, ctl);
  if (button == 0 || button == plot_button::cancel) return;
  // The selection counts from 1, hence this range and the minus 1 below.
  if (selected < 1 || selected > count) return;
  const std::string& chosen = files[static_cast<std::size_t>(selected - 1)];

  PlotOptions options;
  const std::string definitions = plot_definition_file();
  if (!read_plot_definitions(definitions, options)) {
    OVXERRORMESSAGE("Error reading the definition file:%nl" + definitions);
    return;
  }
  if (auto command = plot_command(chosen, button, options))
    OVXSYSCALL1(command->program, command->arguments, start_detached);
}

}  // namespace orvex
