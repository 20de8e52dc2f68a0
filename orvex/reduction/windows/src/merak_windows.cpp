/*
 * Carries out the steps of the MERAK reduction, one per menu code, with RUN_DREAM as the
 * dispatcher. The steps share no variables: they pass data on through files in the structure
 * folder, so data_raw.merak and cad4.omx come from a conversion, merak.master from the set-up and
 * merak.hkl from a reduced file. The set-up draws on cad4.omx when it is there, so a CAD4
 * conversion is best run before it. Suite programs are started from the programs folder and judged
 * by the listing they leave.
 */
#include "orvex/reduction/merak_windows.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "dlgkit/dlgkit.hpp"
#include "gui/message_box.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reduction/merak.hpp"
#include "orvex/reflections/ranges_dialog.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "winkit/menus.hpp"
#include "winkit/system.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

bool is_file(const std::string& path) { return syskit::is_file(path); }

// The split lines are views into the local text, so each is copied into a string of its own before
// the text goes away.
std::vector<std::string> file_lines(const std::string& path) {
  const std::string text = syskit::read_text_file(path);
  std::vector<std::string> out;
  for (std::string_view l : xtalmath::split_lines(text)) out.emplace_back(l);
  return out;
}

// One row for each outside program. The title must contain " - ", because missing_program_text
// takes the description from what follows it.
struct SuiteProgram {
  int code;
  std::string_view file, name, title, listing;
};

// The codes are those RUN_DREAM receives. The file may differ from the name shown to the user:
// MUCORR is started from mucorr2.exe.
constexpr std::array<SuiteProgram, 6> suite_programs{{
    {4, "peakscan.exe", "PEAKSCAN", "PEAKSCAN - Reflection profile peak analysis", "peakscan.lst"},
    {5, "scanred.exe", "SCANRED", "SCANRED - Background subtraction & Lp correction", "scanred.lst"},
    {6, "driftfit.exe", "DRIFTFIT", "DRIFTFIT - Time dependent scaling", "driftfit.lst"},
    {7, "mucorr2.exe", "MUCORR", "MUCORR - Gaussian absorption correction", "mucorr.lst"},
    {8, "unimerge.exe", "UNIMERGE", "UNIMERGE - Sorting, scaling, empirical abs correction", "unimerge.lst"},
    {9, "fwpost.exe", "FWPOST", "FWPOST - Bayesian probability expectation values", "fwpost.lst"},
}};

// The box for a program of the suite that is not there: its file and folder and why it cannot run, then what it
// does, where it comes from and where it goes.
std::string missing_program_text(const SuiteProgram& p, const std::string& program) {
  const fs::path path(program);
  const std::string file = path.filename().string(), folder = path.parent_path().string();
  std::error_code ec;
  // Tells two cases apart: something stands at the path but is no regular file, such as a folder,
  // or nothing is there. The error code keeps exists from throwing while the message is being
  // built.
  const std::string why = fs::exists(path, ec) ? literal_text(program) + " is not a file"
                                               : "there is no " + literal_text(file) + " in " + literal_text(folder);
  std::string text = "Cannot execute MERAK program " + std::string(p.name) + ": " + why + ".%nl%nl";
  // The 3 skips the separator " - " itself, so SCANRED's title yields "Background subtraction & Lp
  // correction". Only the first letter is then lowered, to fit inside a sentence, and "Lp" keeps
  // its capital.
  std::string what(p.title.substr(p.title.find(" - ") + 3));
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  if (p.code == 5)
    return text + "SCANRED (" + what +
           ") is one of the Orvex programs, but this%nlinstallation lacks it; it belongs in " + literal_text(folder) +
           ".%nlBuild or install Orvex again to have it.";
  return text + std::string(p.name) + " (" + what + ") is one of the MERAK programs for the%nl" +
         "reduction of serial-diffractometer data, which are not part of Orvex;%nl" +
         "they are obtained from their authors. Put the program, named " + file + ", into the%nl" +
         "Orvex programs folder " + literal_text(folder) + ",%nlmake it executable (chmod +x " + file +
         ") and choose this item again.";
}

// Checks for the program before starting a job, so a missing one costs the user only a message and
// touches no listing.
void run_suite_program(const SuiteProgram& p) {
  const std::string program = EXEPATH(p.file);
  if (!is_file(program)) {
    OVXINFOMESSAGE(missing_program_text(p, program));
    OVXENDJOB(1);
    return;
  }
  const std::string listing = FULLPATH(p.listing);
  // The old listing goes first. A listing found after the run then stems from this run and not
  // from an earlier one.
  if (is_file(listing)) ERASE_FILE(listing);
  OVXSTARTJOB(p.title, 0);
  // The program has to be finished when this call returns, since the listing is looked for
  // straight afterwards.
  OVXSYSCALL1(program, std::vector<std::string>{}, start_and_wait);
  const bool mucorr = p.code == 7;
  if (mucorr) OVXENDJOB(0);
  if (is_file(listing)) OPENTEXTFILE(listing, mucorr ? 2 : 4);
  OVXENDJOB(0);
}

void run_rawpack() {
  OVXSTARTJOB("RAWPACK - Convert User datafile to MERAK binary format", 0);
  // The variable serves both ways: it goes in as the kind of file to ask for and comes back with
  // the chosen file, blank when there is none.
  std::string file = "DATA";
  GET_INPUTFILE(file);
  if (!xtalmath::is_blank(file)) {
    // RAWPACK finds the file in the structure folder by a name of at most 12 characters.
    const std::string name = xtalmath::padded(short_name(xtalmath::trim(file)), 12);
    OVXSYSCALL1(EXEPATH("RAWPACK.EXE"), std::vector<std::string>{std::string(xtalmath::trim_right(name))},
                start_and_wait);
  }
  OVXENDJOB(0);
}

void show_conversion_box(merak::BoxLines lines) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Convert CAD4");
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  // As wide as the longest line (a long file name, a refused wavelength), folded at its blanks beyond the
  // width of a message box.
  std::vector<std::string> shown;
  for (const std::string& l : lines)
    for (std::string_view piece : xtalmath::fold_at_blanks(l, gui::box_line_width)) shown.emplace_back(piece);
  // The width never falls below 52. If the longest piece has 40 characters the rows stay at 52,
  // and one of 60 would widen every row to 60.
  int width = 52;
  for (const std::string& l : shown) width = std::max(width, static_cast<int>(l.size()));
  for (std::string& l : shown) {
    OVXWRITESTRINGW(l, width, 0);
    OVXFORMFEEDW();
  }
  OVXNEWLINEW();
  OVXCENTERW();
  OVXBUTTONW("OK", 8, 1);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
}

}  // namespace

int SELECTMERAKHKLFILE(std::string& name) {
  name.clear();
  // hklcond.dat serves only to find the structure folder here; the file itself need not exist.
  std::vector<std::string> found = merak::reduced_files_present(fs::path(FULLPATH("hklcond.dat")).parent_path());
  if (found.empty()) return 0;
  // The list shows upper-case names filled up to its width of 20. Both changes are undone when the
  // path is built below.
  for (std::string& f : found) f = xtalmath::padded(xtalmath::upper(f), 20);
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Select Binary File");
  OVXTEXTW("The following MERAK binary reflection files were found:");
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("invisible", "");
  OVXTEXTW("data_hkl.merak is output by PEAKSCAN and SCANRED");
  OVXFORMFEEDW();
  OVXTEXTW("The other reflection files are output by the");
  OVXFORMFEEDW();
  OVXTEXTW("program of the same name.");
  OVXCLOSEBOXW();
  OVXOPENBOXW("invisible", "");
  // The selection counts from 1, and the first file stands chosen when the box opens.
  int n = static_cast<int>(found.size()), selected = 1;
  OVXLISTBOXW(20, 5, found, n, selected);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // 0 already tells the caller that no file exists, so a box closed without a button counts as
  // cancelled.
  if (result == 0) result = 2;
  // An index outside 1 to n leaves name empty, which BIN2HKL reports as nothing chosen. Otherwise
  // the padded entry is trimmed and lowered again, so "DATA_HKL.MERAK" leads to data_hkl.merak in
  // the structure folder.
  if (result == 1 && selected >= 1 && selected <= n)
    name = FULLPATH(xtalmath::lower(xtalmath::trim(found[static_cast<std::size_t>(selected - 1)])));
  return result;
}

int BIN2HKL() {
  std::string name;
  const int chosen = SELECTMERAKHKLFILE(name);
  // Cancelling is the user's own decision and gets no message, unlike the two cases that follow.
  if (chosen == 2) return 1;
  if (chosen == 0 || name.empty()) {
    const std::string folder = fs::path(FULLPATH("hklcond.dat")).parent_path().string();
    OVXINFOMESSAGE(chosen == 0 ? "No MERAK binary reflection files found%nlConvert HKL converts data_hkl.merak "
                                 "(written by PEAKSCAN and SCANRED),%nldriftfit_hkl.merak or mucorr_hkl.merak, and "
                                 "none is in " +
                                     literal_text(folder) + "."
                               : std::string("No MERAK binary reflection files found%nlNone was chosen in the list: "
                                             "select one, then press OK."));
    return 1;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    OVXINFOMESSAGE("Error opening binary file");
    return 1;
  }
  // The whole file is read and decoded before merak.hkl is touched, so a damaged record late in
  // the file cannot leave a half-written result.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<merak::ReducedRecord> records;
  try {
    records = merak::read_reduced_records(bytes);
  } catch (const merak::RecordError& e) {
    // An earlier merak.hkl stays as it was.
    OVXINFOMESSAGE("Error reading binary file: " + std::string(e.what()));
    return 1;
  }
  syskit::write_file_atomic(FULLPATH("merak.hkl"), merak::shelx_text(records));
  char count[16];
  std::snprintf(count, sizeof count, "%6zu", records.size());
  OVXINFOMESSAGE(std::string(count) + " reflections written to merak.hkl");
  return 0;
}

void HKLCONDINI() {
  const std::string file = FULLPATH("hklcond.dat");
  // An existing file wins over the dialog. To be asked for the conditions again, the user has to
  // remove hklcond.dat first.
  if (is_file(file)) return;
  std::array<int, absence_condition_count> flags{};
  // Leaving the dialog creates no file, and MERAKINI then goes on with an empty list of
  // conditions.
  if (DISPLAYABSHKLBOX(flags) == 0) return;
  const std::string text = merak::condition_file_text(flags);
  // An empty text is not written. The file stays absent, so the question comes back at the next
  // set-up.
  if (!text.empty()) syskit::write_file_atomic(file, text);
}

// Gathers the set-up from several sources, each step relying on the earlier ones: the instruction
// cards, then the orientation, the model, the reflection conditions and the crystal faces. The
// faults found on the way return before merak.master is written.
void MERAKINI() {
  const std::string ins = std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins]));
  // Only the instruction file is indispensable here; a missing orientation file is dealt with
  // further down.
  if (!is_file(ins)) {
    // The project's own names, as they are spelled: the user must know which files to look for.
    const std::string& omx = FILE_NAME_TABLE[file_slot::omx];
    OVXINFOMESSAGE(literal_text(
        "Either " + (xtalmath::is_blank(ins) ? std::string("the instruction file") : file_in_words(ins)) + " or " +
        (xtalmath::is_blank(omx) ? std::string("the orientation file") : file_in_words(omx)) + " missing"));
    return;
  }
  merak::MasterSetup setup = merak::read_instruction_cards(file_lines(ins), fs::path(ins).filename().string());
  if (!setup.cell_fault.empty()) {
    // MERAK.MASTER would carry the cell into every program of the suite: nothing is written.
    OVXINFOMESSAGE(literal_text(setup.cell_fault) + ": merak.master is not written.");
    return;
  }
  const std::string cad4_omx = FULLPATH("cad4.omx");
  const std::string project_omx = std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::omx]));
  // cad4.omx, whose path the CAD4 conversion receives, is tried first. The project's own
  // orientation file is read only when that gives nothing. With neither file present, o stays
  // empty and the set-up goes on.
  std::optional<merak::Orientation> o = merak::read_orientation_file(cad4_omx);
  if (!o && is_file(project_omx)) {
    o = merak::read_orientation_file(project_omx);
    if (!o) {
      // Rather than a matrix of zeros for a file that is there but damaged.
      OVXINFOMESSAGE("Cannot read the orientation matrix of " + std::string(short_name(project_omx)));
      return;
    }
  }
  // Loads the model before the F_GET calls below ask for its wavelength, symmetry and crystal
  // size.
  SXMDLIN1();
  if (o) {
    // The wavelength is taken from the same file as the matrix, so the two belong together.
    setup.wavelength = o->wavelength;
    setup.ub = o->ub;
  } else {
    // Without an orientation file only the wavelength is replaced; setup.ub keeps what
    // read_instruction_cards left in it.
    setup.wavelength = F_GETLAMBDA();
  }
  // Comes before the conditions are read below, so that answers given just now already enter this
  // master file.
  HKLCONDINI();
  const std::string conditions = FULLPATH("hklcond.dat");
  merak::CrystalFacts facts;
  // The coefficient is scaled down by ten for the master file: 8.5 from F_GETMU becomes 0.85.
  facts.mu = F_GETMU() / 10;
  facts.space_group = F_GETHMSPACEGROUP();
  // A symbol the space-group table does not know still has the lattice of the LATT card.
  if (xtalmath::is_blank(facts.space_group) || xtalmath::iequals(xtalmath::trim(facts.space_group), "unknown"))
    facts.space_group = F_GETLATTICETYPE();
  facts.point_group = F_GETPTGPSYMBOL();
  facts.mean_radius = F_GETMEANRADIUS();
  facts.min_size = F_GETMINCRYSTSIZE();
  facts.max_size = F_GETMAXCRYSTSIZE();
  // Stays empty without a faces.def, which master_text is told through the optional.
  std::optional<merak::Faces> faces;
  if (const std::string def = FULLPATH("faces.def"); is_file(def)) faces = merak::read_faces(file_lines(def));
  const std::string master = FULLPATH("merak.master");
  try {
    // The text is complete before the write starts, so a SetupError thrown while it is built
    // reaches the handler with the file untouched.
    const std::string text = merak::master_text(
        setup, facts, faces,
        merak::read_condition_lines(is_file(conditions) ? file_lines(conditions) : std::vector<std::string>{}),
        winkit::TIME(), winkit::DATE());
    syskit::write_file_atomic(master, text);
  } catch (const merak::SetupError& e) {
    // An earlier MERAK.MASTER is kept: the failed set-up writes nothing.
    OVXINFOMESSAGE(e.what());
    return;
  }
  OPENTEXTFILE(master, 2);
}

void RUN_DREAM(int code) {
  switch (code) {
  case 1:
    MERAKINI();
    OVXENDJOB(0);
    return;
  case 2: {
    OVXSTARTJOB("Convert HKL - Convert MERAK binary file to SHELX HKL file", 0);
    // Any outcome of BIN2HKL other than 0, a cancelled choice included, ends the job with 1.
    OVXENDJOB(BIN2HKL() == 0 ? 0 : 1);
    return;
  }
  case 3: {
    OVXSTARTJOB("Convert CAD4 - Convert CAD4 file to MERAK binary format", 0);
    std::string file = "CAD4";
    GET_INPUTFILE(file);
    if (xtalmath::is_blank(file)) {
      OVXENDJOB(0);
      return;
    }
    // Made absolute so that the message below can name a folder even when the chosen name has
    // none.
    const fs::path input = fs::absolute(std::string(xtalmath::trim(file)));
    const merak::Cad4Conversion c = merak::convert_cad4(input, FULLPATH("data_raw.merak"), FULLPATH("cad4.omx"));
    // Saved at once, because OVXENDJOB and the building of the message may change errno before its
    // text is looked up.
    const int why = errno;
    OVXENDJOB(0);
    // The box outlives the job and shows the result until OK.
    if (!c.opened)
      OVXINFOMESSAGE("Cannot open the CAD4 data file " + literal_text(input.filename().string()) + " in " +
                     literal_text(input.parent_path().string()) + ": " + literal_text(std::strerror(why)) +
                     ".%nlNothing was converted.");
    else
      show_conversion_box(c.lines);
    return;
  }
  case 10: {
    OVXSTARTJOB("Convert  P4 - Convert Siemens P4 file to MERAK binary format", 0);
    std::string file = "P4";
    GET_INPUTFILE(file);
    if (!xtalmath::is_blank(file)) {
      winkit::SETWAITINGCURSOR();
      const merak::P4Conversion c = merak::convert_p4(std::string(xtalmath::trim(file)), FULLPATH("data_raw.merak"));
      // The cursor is restored before the message box, which waits for the user.
      winkit::SETSTANDARDCURSOR();
      // A file that cannot be opened ends the job without a word, as the diffractometer's own tools do.
      if (c.opened) {
        char count[16];
        std::snprintf(count, sizeof count, "%6zu", c.converted);
        std::string text = " Number of reflections processed = " + std::string(count);
        // The second part appears only when something was skipped. With 120 converted and 3
        // skipped the box ends in "120; 3 with unreadable profiles left out".
        if (c.skipped != 0) text += "; " + std::to_string(c.skipped) + " with unreadable profiles left out";
        OVXINFOMESSAGE(text);
      }
    }
    OVXENDJOB(0);
    return;
  }
  case 11: run_rawpack(); return;
  default:
    // Codes 4 to 9 find their row in the table, so another suite program needs a row there and no
    // case here, as long as its code is free.
    for (const SuiteProgram& p : suite_programs)
      if (p.code == code) return run_suite_program(p);
    OVXENDJOB(0);
  }
}

}  // namespace orvex
