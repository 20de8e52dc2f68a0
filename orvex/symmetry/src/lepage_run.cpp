// Model > LEPAGE: keyword file, job bracket and output window around the LePage program.
#include "orvex/symmetry/lepage_run.hpp"

#include <cmath>
#include <exception>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/lepage.hpp"
#include "syskit/atomic_file.hpp"

namespace orvex {

// Builds the keyword text in a fixed order, with CALC last. Of the parameters, 0 to 5 are the
// cell, 6 the determinant, 7 the CRIT value and 8 the METR value; flags[0] asks for SUB and
// flags[1] for SUPE.
std::string lepage_keyword_file(char lattice, const LepageParameters& parameters, const std::array<int, 2>& flags) {
  using fortio::F;
  using fortio::I;
  using fortio::lit;
  std::string text;
  // Each call formats into a fresh line, so nothing carries over from one record to the next.
  auto record = [&text](auto&& fill) {
    std::string line;
    fortio::Record r(line);
    fill(r);
    text += line;
    text += '\n';
  };
  record([&](fortio::Record& r) {
    r << lit("CELL  ") << F(9, 4);
    for (std::size_t k = 0; k < 6; ++k) r << parameters[k];
  });
  // A primitive lattice gets no LATT record.
  if (lattice != 'P') record([&](fortio::Record& r) { r << lit("LATT  ") << lit(std::string_view(&lattice, 1)); });
  record([&](fortio::Record& r) { r << lit("CRIT  ") << F(9, 4) << parameters[7]; });
  record([&](fortio::Record& r) { r << lit("METR  ") << F(9, 4) << parameters[8]; });
  // Rounded, not cut off: a determinant held as 2.9999 gives 3, where a plain cast would give 2.
  const int determinant = static_cast<int>(std::round(parameters[6]));
  if (flags[0] != 0) record([&](fortio::Record& r) { r << lit("SUB   ") << I(1) << determinant; });
  if (flags[1] != 0) record([&](fortio::Record& r) { r << lit("SUPE  ") << I(1) << determinant; });
  text += "CALC\n";
  return text;
}

// SXLAT's number, counted from 1, picks the letter: 2 gives I, 7 gives C. A number outside 1 to 7
// falls back to P.
char model_lattice_letter() {
  const int number = SXLAT(STRUCTURE_MODEL.lattice_translations, STRUCTURE_MODEL.lattice_point_count);
  static constexpr std::string_view letters = "PIRFABC";
  return number >= 1 && number <= 7 ? letters[static_cast<std::size_t>(number - 1)] : 'P';
}

void run_lepage_job(const LepageQuestions& ask) {
  const bool automatic = JOB_CONTROL.automatic_run != 0;

  char lattice = automatic ? SUGGESTED_LATTICE : model_lattice_letter();

  LepageParameters parameters{};
  for (std::size_t k = 0; k < 6; ++k) parameters[k] = STRUCTURE_MODEL.cell.parameters()[k];
  // With determinant 1 and both flags at 0, a run without the panel writes neither SUB nor SUPE.
  parameters[6] = 1.0;
  parameters[7] = 1.0;
  parameters[8] = 0.1;
  std::array<int, 2> flags{0, 0};

  // Any answer but 1 ends the job before a keyword file is written. Without a panel the run goes
  // on with the values above.
  if (!automatic && ask.control_panel && ask.control_panel(lattice, parameters, flags) != 1) {
    OVXENDJOB(1);
    JOB_CONTROL.stop_flag = 1;
    return;
  }

  OVXSTARTJOB("LEPAGE - Unit cell reduction by LePage algorithm", 0);

  const std::string keyword_path = FULLPATH("lepage.ins");
  try {
    syskit::write_file_atomic(keyword_path, lepage_keyword_file(lattice, parameters, flags));
  } catch (const std::exception& e) {
    // Without its keywords the reduction would ask for them at a prompt nobody expects: it stops, saying why.
    OVXINFOMESSAGE("Cannot write lepage.ins: " + literal_text(e.what()));
    OVXENDJOB(0);
    return;
  }

  const bool dialog = flags[0] != 0 || flags[1] != 0;
  if (!automatic) OVXCREATEIOWINDOW(dialog ? "LEPAGE Dialog Window" : "LEPAGE Output Window");

  LepageIo io;
  io.screen = [](std::string_view line) { write_to_job_window(line); };
  io.keyboard = ask.keyboard;
  io.stop_requested = [] { return JOB_CONTROL.stop_flag != 0; };
  io.message_box = [](std::string_view text) { OVXINFOMESSAGE(text); };
  io.transform = ask.cell_offer;
  // The reduction can withdraw a stop through this; the run then ends below as a completed one.
  io.clear_stop_request = [] { JOB_CONTROL.stop_flag = 0; };
  io.automatic = automatic;

  LepageState state;
  LEPAGE_09(state);
  LEPAGE_00(state, io);

  OVXCLOSEIO_STREAMS();
  if (!automatic) OVXREFRESHWINDOW();
  // Removed before the stop flag is looked at, so a stopped run leaves no keyword file either.
  ERASE_FILE(keyword_path);

  if (JOB_CONTROL.stop_flag == 0) {
    OVXENDJOB(0);
  } else {
    OVXENDJOB(1);
    if (automatic) OVXREFRESHWINDOW();
    // Set again after OVXENDJOB, so the caller finds the stop whatever the calls before did to the
    // flag.
    JOB_CONTROL.stop_flag = 1;
  }
}

}  // namespace orvex
