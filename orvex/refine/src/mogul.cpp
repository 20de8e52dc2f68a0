#include "orvex/refine/mogul.hpp"

#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/shelx_instructions.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex/refine/parst.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <array>

namespace orvex {

namespace {

constexpr std::array<std::string_view, 8> copied = {"TITL", "CELL", "LATT", "SYMM", "ZERR", "SFAC", "UNIT", "FVAR"};

// The instructions that are left out of the molecule file (the copied names above come first): all of
// SHELXL's.
constexpr std::span<const std::string_view, 94> dropped = shelxl_instruction_names;

std::string line80(std::string_view line) {
  return xtalmath::padded(line.substr(0, std::min<std::size_t>(line.size(), 80)), 80);
}

}  // namespace

std::optional<std::string> mogul_res_text(std::string_view source) {
  const auto lines = start_files::lines_of(source);
  std::string out;
  // Each card goes or stays whole, over as many continuation lines as it has (a UNIT or SFAC card of many
  // types over three lines; an instruction left out takes its continuation lines with it).
  for (std::size_t first = 0; first < lines.size(); ++first) {
    const std::size_t last = last_card_line(lines, first);
    const std::string line = line80(lines[first]);
    const auto copy = [&out, &lines, begin = first, last] {
      for (std::size_t i = begin; i <= last; ++i) out += line80(lines[i]) + '\n';
    };
    first = last;
    if (xtalmath::is_blank(line)) continue;
    const std::string head = xtalmath::upper(line.substr(0, 4));
    if (std::find(copied.begin(), copied.end(), head) != copied.end()) {
      copy();
      continue;
    }
    if (head == "HKLF") {
      copy();
      break;
    }
    if (std::find(dropped.begin(), dropped.end(), head) != dropped.end()) continue;
    // An atom cut short by the end of the file.
    if (ends_continued(lines[last]) && last + 1 == lines.size()) return std::nullopt;
    copy();
  }
  out += "END\n";
  return out;
}

std::string mogul_ins_text(int option, std::string_view molecule_file, std::string_view output_file) {
  const auto field = [](std::string_view t) {
    return xtalmath::padded(t.substr(0, std::min<std::size_t>(t.size(), 255)), 255);
  };
  std::string out = "# MOGUL instruction file from Orvex\n";
  out += "MOGUL MOLECULE FILE " + field(molecule_file) + '\n';
  out += "MOGUL OUTPUT FILE " + field(output_file) + '\n';
  if (option == 2)
    out +=
        "MOGUL OUTPUT DISTRIBUTION BOND OFF\nMOGUL OUTPUT DISTRIBUTION ANGLE OFF\nMOGUL OUTPUT DISTRIBUTION TORSION "
        "ON\nCONFIG DISTRIBUTION TORSION BIN_WIDTH 10\nBOND ALL\nANGLE ALL\nTORSION ALL\n";
  return out;
}

void RUN_MOGUL(int option) {
  const std::vector<std::string> command = slot_program_command(program_slot::Mogul);
  const std::string mogul = command.empty() ? std::string() : installed_program(command.front());
  // Mogul's results of an earlier search (made here or brought from a machine with Mogul) are shown by
  // the suite's own GEOMCHECK even where Mogul itself is not installed.
  if (mogul.empty() && option == 2 && syskit::is_file(FULLPATH("mogul.out"))) {
    int answer = 0;
    OVXQUESTIONMESSAGE(
        "Mogul is not installed here: show the results of the earlier Mogul search%nl"
        "(mogul.out) with GEOMCHECK ?",
        answer);
    if (answer != 1) return;
    if (const std::string viewer = program_or_advice("geomcheck", "GEOMCHECK"); !viewer.empty())
      OVXSYSCALL1(viewer, std::vector<std::string>{}, start_detached);
    return;
  }
  if (mogul.empty()) {
    // Mogul is the CCDC's program, found where the settings say: the box names that place, or its absence.
    const std::string where =
        command.empty()
            ? std::string("No Mogul program is set in the settings, and there is no mogul on PATH.")
            : "The settings name " + literal_text(command.front()) + " as the Mogul executable, and it is not there.";
    OVXINFOMESSAGE("Program Mogul not available%nl" + where +
                   "%nlInstall Mogul (from the CCDC) and enter its program as CCDC Mogul Executable%nl"
                   "in File > SYSTEM > Applications (SysExec(27) in orvex.ini).");
    return;
  }
  const std::string parst = parst_program();
  if (parst.empty()) {
    OVXINFOMESSAGE(parst_missing_advice());
    return;
  }
  int status = 0;
  WRITEPARSTFILE(status);
  if (status != 0) return;
  if (OVXSYSCALL1(parst, std::vector<std::string>{}, start_detached) != 0) return;

  std::string source;
  for (const int slot : {file_slot::res, file_slot::ins}) {
    const std::string file(xtalmath::trim(FILE_NAME_TABLE[slot]));
    if (!syskit::is_file(file)) continue;
    try {
      source = syskit::read_text_file(file);
      break;
    } catch (const std::exception&) {}
  }
  if (source.empty()) return;
  const std::optional<std::string> molecule = mogul_res_text(source);
  const std::string molecule_file = FULLPATH("mogul.res"), output_file = FULLPATH("mogul.out");
  if (!molecule) {
    start_files::remove(molecule_file);
    return;
  }
  if (!start_files::write(molecule_file, *molecule)) return;
  if (!start_files::write(FULLPATH("mogul.ins"), mogul_ins_text(option, molecule_file, output_file))) return;

  std::vector<std::string> arguments(command.begin() + 1, command.end());
  arguments.insert(arguments.end(), {"-ins", "mogul.ins"});
  if (option == 1) {
    OVXSYSCALL1(mogul, arguments, start_detached);
    return;
  }
  bool search = true;
  if (syskit::is_file(output_file)) {
    int answer = 0;
    OVXQUESTIONMESSAGE("Use current MOGUL search ?", answer);
    if (answer == 3 || answer == 0) return;
    search = answer != 1;
  }
  if (search) {
    OVXSYSCALL1(mogul, arguments, start_and_wait);
    if (!syskit::is_file(output_file)) return;
  }
  if (const std::string viewer = program_or_advice("geomcheck", "GEOMCHECK"); !viewer.empty())
    OVXSYSCALL1(viewer, std::vector<std::string>{}, start_detached);
}

}  // namespace orvex
