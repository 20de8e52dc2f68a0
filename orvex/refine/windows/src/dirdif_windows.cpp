#include "orvex/refine/dirdif_windows.hpp"

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/model/crystal_data_sheet.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/refine/dirdif.hpp"
#include "orvex/refine/parst.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/environment.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

#include <array>
#include <filesystem>
#include <span>
#include <string>

namespace orvex {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 5> radiations = {"Mo", "Cu", "Ag", "Cr", "Fe"};

// The start file as the program names it, or as an earlier run left it in capitals.
std::string crysin_file() {
  for (const char* name : {"crysin", "CRYSIN"})
    if (syskit::is_file(FULLPATH(name))) return FULLPATH(name);
  return FULLPATH("crysin");
}

std::string field(std::string_view text, std::size_t width) {
  return xtalmath::padded(text.substr(0, std::min(text.size(), width)), width);
}

}  // namespace

void EDITCRYSIN() {
  using namespace dlgkit;
  const std::string file = crysin_file();
  if (!syskit::is_file(file)) return;
  std::optional<CrysinPanel> read;
  try {
    read = read_crysin_panel(syskit::read_text_file(file));
  } catch (const std::exception&) {}
  if (!read) {
    start_files::remove(file);
    return;
  }
  static CrysinPanel p;
  static std::string title, space_group, elements, numbers;
  static std::array<int, 5> radio;
  p = *read;
  title = field(p.title, 247);
  space_group = field(p.space_group, 20);
  elements = field(p.elements, 255);
  numbers = field(p.numbers, 255);
  for (std::size_t k = 0; k < radio.size(); ++k) radio[k] = p.radiation == radiations[k] ? 1 : 0;

  OVXOPENDIALOGBOXW("DIRDIF Control Panel");
  OVXTEXTW("Title :");
  OVXEDITSTRINGW(std::span<char>(title), 38);
  OVXNEWLINEW();
  OVXOPENBOXW("depressed", " ");
  OVXOPENBOXW("invisible", " ");
  OVXTEXTW("Unit cell lengths(Å)");
  OVXNEWLINEW();
  constexpr std::array<const char*, 3> lengths = {"a :", "b :", "c :"};
  for (std::size_t k = 0; k < 3; ++k) {
    OVXTEXTW(lengths[k]);
    OVXEDITREALW(p.cell[k], 7);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXSPACEW();
  OVXOPENBOXW("invisible", " ");
  OVXTEXTW("Cell angles(deg)");
  OVXNEWLINEW();
  constexpr std::array<const char*, 3> angles = {"alpha :", "beta  :", "gamma :"};
  for (std::size_t k = 0; k < 3; ++k) {
    OVXTEXTW(angles[k]);
    OVXEDITREALW(p.cell[k + 3], 7);
    OVXNEWLINEW();
  }
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXTEXTW("Elements present :");
  OVXEDITSTRINGW(std::span<char>(elements), 18);
  OVXNEWLINEW();
  OVXTEXTW("Number in ASU    :");
  OVXEDITSTRINGW(std::span<char>(numbers), 18);
  OVXNEWLINEW();
  OVXTEXTW("Space group symbol (H-M) :");
  OVXEDITSTRINGW(std::span<char>(space_group), 18);
  OVXNEWLINEW();
  OVXTEXTW("No. formula units/cell   :");
  OVXEDITINTEGERW(p.z, 4);
  OVXNEWLINEW();
  OVXTEXTW("X-radiation used         :");
  // Three columns: Mo above Cr, Cu above Fe, then Ag.
  OVXOPENBOXW("invisible", " ");
  OVXRADIOBUTTONW("Mo", radio[0]);
  OVXRADIOBUTTONW("Cu", radio[1]);
  OVXRADIOBUTTONW("Ag", radio[2]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Cr", radio[3]);
  OVXRADIOBUTTONW("Fe", radio[4]);
  OVXGANGCONTROLEXW(5, radio);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result != 1) {
    start_files::remove(file);
    return;
  }
  for (std::size_t k = 0; k < radio.size(); ++k)
    if (radio[k] != 0) p.radiation = radiations[k];
  p.title = title;
  p.space_group = space_group;
  p.elements = elements;
  p.numbers = numbers;
  const std::optional<std::string> text = edited_crysin(p);
  if (!text) {
    start_files::remove(file);
    return;
  }
  try {
    syskit::write_file_atomic(file, *text);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot write CRYSIN%nl" + std::string(e.what()));
    start_files::remove(file);
  }
}

void WRITECRYSINFILE() {
  if (syskit::is_file(FULLPATH("crysin")) || syskit::is_file(FULLPATH("CRYSIN"))) return;
  const std::string struct_cif = FULLPATH("struct.cif");
  if (!syskit::is_file(struct_cif)) {
    F_CREATEINS(1);
    if (!syskit::is_file(struct_cif)) {
      OVXINFOMESSAGE("Cannot find struct.cif - Please run Edit STRUCT.CIF before DIRDIF");
      return;
    }
  }
  const CrysinFactsRead read = read_crysin_facts(struct_cif, PROJECT_STATE.structure_name);
  if (!read.facts) {
    OVXINFOMESSAGE(read.message);
    return;
  }
  std::string symbol = read.facts->space_group;
  if (SYMMPOS(symbol).number == 0) {
    std::string shown(xtalmath::trim(read.facts->space_group));
    if (shown.empty()) shown = " ";
    OVXINFOMESSAGE("Unrecognised space group symbol " + shown + "%nlin struct.cif. No CRSYIN file written");
    return;
  }
  try {
    syskit::write_file_atomic(FULLPATH("crysin"), crysin_text(PROJECT_STATE.structure_name, *read.facts));
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Insufficient information in struct.cif");
    return;
  }
  EDITCRYSIN();
}

void DELETEDIRDIFFILES() {
  OVXINFOMESSAGE(dirdif_tidy_message(delete_dirdif_files(fs::path(xtalmath::trim(PROJECT_STATE.structure_folder)))));
}

void RUN_DIRDIF(int option) {
  if (option == -1) {
    DELETEDIRDIFFILES();
    return;
  }
  // What DIRDIF is and how Orvex finds it, for a user who does not have it yet.
  static constexpr std::string_view about =
      "%nl%nlDIRDIF (Patterson and direct methods applied to difference structure factors, for%nl"
      "structures with heavy atoms or a fragment of known shape) is not part of Orvex;%nl"
      "it is obtained from its authors at Radboud University Nijmegen.%nl"
      "Install it in a folder of its own and name that folder in the environment variable%nl"
      "DIRDIFDIR (export DIRDIFDIR=/opt/dirdif in ~/.profile); Orvex starts the program dirdif there.";
  const std::string folder(xtalmath::trim(syskit::env_value("DIRDIFDIR").value_or("")));
  if (folder.empty()) {
    OVXINFOMESSAGE("Environment variable DIRDIFDIR not set" + std::string(about));
    return;
  }
  const std::string program = installed_program((fs::path(folder) / "dirdif").string());
  if (program.empty()) {
    OVXINFOMESSAGE("Program DIRDIF not available%nlIt is not in " +
                   literal_text((fs::path(folder) / "dirdif").string()) +
                   " (the folder DIRDIFDIR names), or not executable." + std::string(about));
    return;
  }
  const auto end = [] {
    OVXRESETDIRECTORY();
    OVXENDJOB(0);
  };
  std::string reflections(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]));
  if (reflections.empty() || !syskit::is_file(reflections)) {
    int status = 0;
    SET_REFIL_TYPE(status, 1);
    if (status != 0) return end();
    reflections = std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]));
    if (reflections.empty() || !syskit::is_file(reflections)) {
      OVXINFOMESSAGE("DIRDIF requires a reflection file !");
      return end();
    }
  }
  int ierr = 0;
  OVXCOPYFILE(reflections, FULLPATH("HKL"), ierr);
  if (ierr != 0) {
    OVXINFOMESSAGE("Problem with reflection file");
    return end();
  }
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) return end();
  OVXSTARTJOB(dirdif_job_title, 0);
  WRITECRYSINFILE();
  if (!syskit::is_file(FULLPATH("crysin")) && !syskit::is_file(FULLPATH("CRYSIN"))) return end();
  constexpr std::array<const char*, 5> keywords = {"", "PATTY", "PHASEX", "ORIENT", "TRACOR"};
  std::vector<std::string> arguments;
  if (option >= 1 && option <= 4) arguments.emplace_back(keywords[static_cast<std::size_t>(option)]);
  OVXSYSCALL1(program, arguments, program_locking_mode());
  end();
}

}  // namespace orvex
