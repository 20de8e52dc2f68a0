/*
 * Carries a PARST run from the menu entry to the opened listing. RUN_PARST settles whether an
 * existing parst.ins is reused or a new one is written, and PARST_MAIN takes over from there. For
 * a new file it reads the text back, shows the control panel, collects atom lists for the optional
 * calculations that are switched on, and merges the answers into the same file before the program
 * starts. A reused file goes to the program without any panel. The job opened in RUN_PARST has to
 * be ended once on whichever path is taken, with 1 when the run is given up and 0 after the
 * program was called.
 */
#include "orvex/refine/parst_windows.hpp"

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/system_utils.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

#include <span>
#include <string>
#include <vector>

namespace orvex {

namespace {

// Characters in each atom list buffer. The fields edit these buffers in place, so they are
// refilled with blanks and not emptied.
constexpr std::size_t list_length = 145;

struct CalculationTexts {
  const char* title;
  const char* prompt;
  const char* distance_prompt;  // planes and lines only
};

// The ring texts stand after the switch, so that every path returns something, even for a value
// outside the enumeration. A null distance prompt means that the selection box shows no second
// field.
CalculationTexts texts_of(ParstCalculation kind) {
  switch (kind) {
  case ParstCalculation::nonbonded:
    return {"Non-bonded Geometry Calculations", "Enter atom names to define calcn #", nullptr};
  case ParstCalculation::plane:
    return {"Least Squares Planes", "Enter atom names to define plane #",
            "Enter atom names for distances to this plane"};
  case ParstCalculation::line:
    return {"Least Squares Lines", "Enter atom names to define line #", "Enter atom names for distances to this line"};
  case ParstCalculation::ring: break;
  }
  return {"Ring Puckering Analysis", "Enter atom names to define ring #", nullptr};
}

// PARST writes its listing in either spelling.
std::string listing_file() {
  // An empty result means that neither spelling exists, and RUN_PARST then opens nothing.
  for (const char* name : {"PARST.LST", "parst.lst"})
    if (syskit::is_file(FULLPATH(name))) return FULLPATH(name);
  return {};
}

}  // namespace

// Returns 1 when the dialog closes with 1, otherwise 2. The fields work on a copy: the switches
// reach c only with answer 1, while the two distances are taken over either way. Both contact
// prints are cleared beforehand, so they start unticked each time and have to be asked for.
int PARSTCONTROLPANEL(ParstControl& c) {
  using namespace dlgkit;
  namespace sw = parst_switch;
  c.at(sw::interatomic) = 0;
  c.at(sw::intermolecular) = 0;
  static ParstControl shown;
  // The copy is static and outlives the call, so it is overwritten from c at each opening and
  // nothing carries over from an earlier panel.
  shown = c;
  OVXOPENDIALOGBOXW("PARST Control Panel");
  OVXCENTERW();
  OVXTEXTW("PARST97: M. Nardelli, Comput. Chem. 7 (1983) 95-98; J. Appl. Cryst. 28 (1995) 659.  Release 1997");
  OVXNEWLINEW();
  OVXOPENBOXW("named_l,scored", "Non-bonding contacts");
  OVXTEXTW("Min. distance");
  OVXEDITREALW(shown.min_distance, 6);
  OVXSPACEW();
  OVXTEXTW("Max. distance");
  OVXEDITREALW(shown.max_distance, 6);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("named_l,scored", "Print");
  OVXCHECKBOXW("Coordinates", shown.at(sw::coordinates));
  OVXTABW();
  OVXCHECKBOXW("Orthogonal coordinates", shown.at(sw::orthogonal));
  OVXNEWLINEW();
  OVXCHECKBOXW("Bond distances", shown.at(sw::distances));
  OVXTABW();
  OVXCHECKBOXW("Bond angles", shown.at(sw::angles));
  OVXNEWLINEW();
  OVXCHECKBOXW("Torsion angles", shown.at(sw::torsions));
  OVXTABW();
  OVXCHECKBOXW("Interatomic contacts", shown.at(sw::interatomic));
  OVXNEWLINEW();
  OVXCHECKBOXW("Intermolecular contacts", shown.at(sw::intermolecular));
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXOPENBOXW("named_l,scored", "Optional calculations");
  OVXCHECKBOXW("Geometry between non-bonded atoms ", shown.at(sw::nonbonded));
  OVXNEWLINEW();
  OVXCHECKBOXW("Least squares planes", shown.at(sw::planes));
  OVXNEWLINEW();
  OVXCHECKBOXW("Least squares lines", shown.at(sw::lines));
  OVXNEWLINEW();
  OVXCHECKBOXW("Cremer-Pople ring puckering analysis", shown.at(sw::rings));
  OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  const int answer = result == 1 ? 1 : 2;
  const ParstControl before = c;
  if (answer == 1) c = shown;
  c.min_distance = shown.min_distance;
  c.max_distance = shown.max_distance;
  if (answer != 1) c.switches = before.switches;
  // These two positions leave as 0 with either answer, whatever the instruction file held.
  c.at(6) = 0;
  c.at(17) = 0;
  return answer;
}

// Collects the instructions of one kind, one record for each accepted entry. The size of the
// returned vector becomes the count in the control values, so the two cannot disagree.
std::vector<std::string> PARSTSELECTIONBOX(ParstCalculation kind) {
  using namespace dlgkit;
  const CalculationTexts t = texts_of(kind);
  static std::string list, distances, number;
  static std::vector<std::string> added;
  list.assign(list_length, ' ');
  distances.assign(list_length, ' ');
  number = " 1";
  added.clear();
  // Turns the fields into a record if parst_instruction accepts them, then blanks them and shows
  // the number of the next entry. After one record the number is " 2", after nine it is "10"; a
  // refused entry leaves it unchanged. The buffers are static, so kind is all that needs
  // capturing.
  const auto add = [kind] {
    const std::optional<std::string> record =
        parst_instruction(kind, xtalmath::trim(list),
                          kind == ParstCalculation::plane || kind == ParstCalculation::line ? xtalmath::trim(distances)
                                                                                            : std::string_view());
    if (record) added.push_back(*record);
    list.assign(list_length, ' ');
    distances.assign(list_length, ' ');
    number = std::to_string(added.size() + 1);
    if (number.size() < 2) number.insert(0, " ");
    winkit::WINDOWUPDATECHAR(std::span<char>(list));
    winkit::WINDOWUPDATECHAR(std::span<char>(distances));
    winkit::WINDOWUPDATECHAR(std::span<char>(number));
  };
  static int grey = 0;
  static bool finished = false;
  // The flag is static and would still be true from the previous kind, which would make a
  // cancelled box look finished.
  finished = false;
  OVXOPENDIALOGBOXW(t.title);
  int blue_r = 0, blue_g = 0, blue_b = 200;
  OVXTEXTCOLORW(blue_r, blue_g, blue_b);
  OVXTEXTW("NOTE : Maximum number of atoms per instruction is 20");
  OVXTEXTCOLORDEFAULTW();
  OVXNEWLINEW();
  OVXTEXTW(t.prompt);
  OVXREADONLYSTRINGW(std::span<char>(number), 3);
  OVXNEWLINEW();
  OVXEDITSTRINGW(std::span<char>(list), 50);
  if (t.distance_prompt) {
    OVXNEWLINEW();
    OVXTEXTW(t.distance_prompt);
    OVXNEWLINEW();
    OVXEDITSTRINGW(std::span<char>(distances), 50);
  }
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONEXW("&Add Instruction to List", 24, 1, 1, 0, grey, [add] {
    add();
    return 1;
  });
  OVXSPACEW();
  // Finish takes in what still stands in the fields, so the last instruction needs no separate
  // click on the add button.
  OVXBUTTONEXW("&Finish", 10, 0, 1, 0, grey, [add] {
    add();
    finished = true;
    return 0;
  });
  OVXSPACEW();
  OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  // Cancel or the close box: the instructions of this kind are dropped with its count, so that the
  // file never announces fewer instructions than it holds.
  return finished ? added : std::vector<std::string>{};
}

// Expects the job to be running already and ends it itself on each return, so the caller must not
// end it again. A nonzero reuse goes straight to the start of the program.
void PARST_MAIN(int reuse) {
  const std::string ins = FULLPATH("parst.ins");
  if (reuse == 0) {
    int ierr = 0;
    OVXFILECHECK(ins, ierr, "");
    if (ierr != 0) {
      OVXENDJOB(1);
      return;
    }
    std::string text;
    try {
      text = syskit::read_text_file(ins);
    } catch (const std::exception&) {
      OVXENDJOB(1);
      return;
    }
    std::optional<ParstControl> control = read_parst_control(text);
    if (!control) {
      OVXINFOMESSAGE("Error in PARST instruction file");
      OVXENDJOB(1);
      return;
    }
    // Giving up removes the instruction file, so the next start does not offer it for reuse. Both
    // spellings of the listing go as well, because RUN_PARST opens whatever listing it finds after
    // this routine returns, even when nothing was run.
    if (PARSTCONTROLPANEL(*control) != 1) {
      start_files::remove(ins);
      start_files::remove(FULLPATH("parst.lst"));
      start_files::remove(FULLPATH("PARST.LST"));
      OVXENDJOB(1);
      return;
    }
    std::string instructions;
    // The order of this table is the order in which the boxes appear and in which their
    // instructions are strung together for the file.
    constexpr std::array<std::pair<int, ParstCalculation>, 4> optional = {{
        {parst_switch::nonbonded, ParstCalculation::nonbonded},
        {parst_switch::planes, ParstCalculation::plane},
        {parst_switch::lines, ParstCalculation::line},
        {parst_switch::rings, ParstCalculation::ring},
    }};
    for (const auto& [position, kind] : optional) {
      if (control->at(position) == 0) continue;
      const std::vector<std::string> records = PARSTSELECTIONBOX(kind);
      // The switch turns into a count here: two planes entered make it 2. A cancelled box returns
      // no records, so the count is 0 and the calculation is off.
      control->at(position) = static_cast<int>(records.size());
      for (const std::string& record : records) instructions += record;
    }
    try {
      syskit::write_file_atomic(ins, merged_parst_ins(text, *control, instructions));
    } catch (const std::exception& e) {
      OVXINFOMESSAGE("Cannot write parst.ins%nl" + std::string(e.what()));
      OVXENDJOB(1);
      return;
    }
  }
  OVXUPDATEJOBSTATUS("Running .....");
  // The call has to wait for the program, since RUN_PARST looks for the listing right afterwards.
  OVXSYSCALL1(parst_program(), std::vector<std::string>{}, start_and_wait);
  OVXENDJOB(0);
}

void RUN_PARST() {
  // Nothing is written for a program that is not there.
  if (parst_program().empty()) {
    OVXINFOMESSAGE(parst_missing_advice());
    return;
  }
  OVXSTARTJOB(parst_job_title, 0);
  int reuse = 0;
  bool go = true;
  if (syskit::is_file(FULLPATH("parst.ins"))) {
    int answer = 0;
    OVXQUESTIONMESSAGE("A previous version of parst.ins has been found.%nl Use this file ?", answer);
    // Answer 1 keeps the file, and 3 or 0 gives up the whole run. Any other answer leaves reuse at
    // 0, so the instructions are written anew.
    if (answer == 1) reuse = 1;
    if (answer == 3 || answer == 0) {
      OVXENDJOB(1);
      go = false;
    }
  }
  if (go && reuse == 0) {
    int status = 0;
    WRITEPARSTFILE(status);
    if (status != 0) {
      OVXENDJOB(1);
      go = false;
    }
  }
  if (go) {
    PARST_MAIN(reuse);
    if (const std::string listing = listing_file(); !listing.empty()) OPENTEXTFILE(listing, 2);
  }
  // Reached on every path after the job was started, also when the user gave up. The flag go is
  // used in place of early returns so that this removal is not skipped.
  const std::string prs(xtalmath::trim(FILE_NAME_TABLE[file_slot::prs]));
  if (!prs.empty()) start_files::remove(prs);
}

}  // namespace orvex
