/*
 * Carries a CAD4 reduction from the files on disk to the files and the project model.
 * run_reduction reads the data file, lets reduce build every output as text in memory, and writes
 * only when at least one reflection was kept, so failures up to that point leave the files alone.
 * The wavelength and cell reach STRUCTURE_MODEL last, after the writes have succeeded.
 * project_files gives the paths of an ordinary run, while XCAD4_EXTRACT sets up its own with
 * scratch files for the by-products and goes through the same run_reduction.
 */
#include "orvex/reduction/xcad4_job.hpp"

#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reduction/card_wavelength.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "xtalmath/text.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace orvex::xcad4 {

namespace fs = std::filesystem;

namespace {

// A file that does not exist gives empty text, so adding to an output that is not there yet starts
// from nothing and is no error.
std::string text_of(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  return syskit::read_whole_file(file);
}

// Why there is no data file to reduce, with its name and folder, and what to do.
std::string missing_data_file_text(const fs::path& data) {
  const std::string name = literal_text(data.filename().string());
  const std::string folder = literal_text(data.parent_path().string());
  std::error_code ec;
  const std::string why = fs::exists(data, ec)
                              ? name + " in " + folder + " is not a file: it cannot be the CAD4 data file"
                              : "There is no CAD4 data file " + name + " in " + folder;
  return why + ".%nlXCAD4 reduces the data file that the CAD4 diffractometer wrote (name.dat): copy it into that " +
         "folder, or name it in the XCAD4 Control Panel.";
}

}  // namespace

Files project_files(const std::string& data_name, const std::string& output_name) {
  Files f;
  f.data = FULLPATH(data_name);
  f.output = FULLPATH(output_name);
  f.omx = FILE_NAME_TABLE[file_slot::omx];
  f.unc = FILE_NAME_TABLE[file_slot::unc];
  f.st = FILE_NAME_TABLE[file_slot::st];
  f.listing = FULLPATH("xcad4.lst");
  f.cif = FULLPATH("dreduc.cif");
  f.camelin = FULLPATH("camelin.hkl");
  return f;
}

// Returns false once the user has been told why, and then leaves *result untouched. A null result
// is allowed for callers that only want the files.
bool run_reduction(const Files& files, const Options& options, const Context& context, Result* result) {
  std::error_code ec;
  if (!fs::is_regular_file(files.data, ec)) {
    OVXINFOMESSAGE(missing_data_file_text(files.data));
    return false;
  }
  Result r;
  try {
    const Cad4Data data = read_cad4_file(files.data);
    Previous previous;
    // The earlier texts are loaded only when the run adds to them. They are read before anything
    // is written, since the same paths are replaced further down.
    if (options.overwrite == 'n') {
      previous.hkl = text_of(files.output);
      previous.unc = text_of(files.unc);
      previous.st = text_of(files.st);
    }
    r = reduce(data, options, context, previous);
  } catch (const HklLayoutError& e) {
    // SHELX records added to a file of another layout would make it unreadable to every program.
    OVXINFOMESSAGE("XCAD4 cannot add its reflections to " + literal_text(files.output.filename().string()) + ":%nl" +
                   literal_text(e.message()) + "%nlNo file was changed.");
    return false;
  } catch (const Cad4ReadError& e) {
    OVXINFOMESSAGE(std::string("The CAD4 data file cannot be reduced:%nl") + e.what() + "%nlNo file was changed.");
    return false;
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("The CAD4 data file cannot be read:%nl") + e.what() + "%nlNo file was changed.");
    return false;
  }
  // A run that kept no reflection would replace the reflections with an end line, or add nothing.
  if (r.counters.written == 0) {
    OVXINFOMESSAGE("XCAD4 kept no reflection of " + literal_text(files.data.filename().string()) + " (" +
                   std::to_string(r.counters.reflections) + " read, " + std::to_string(r.counters.standards) +
                   " of them standards), so nothing was written:%nl" + literal_text(files.output.filename().string()) +
                   " and the other files of the run are left as they were.");
    return false;
  }
  // A reflection file replaced rather than added to may hold the only copy of other reflections (merged or
  // rescaled data): it is kept beside itself under the next free number, or nothing is replaced.
  if (context.extraction == Extraction::none && options.overwrite != 'n' && fs::is_regular_file(files.output, ec)) {
    try {
      const fs::path kept = syskit::copy_to_numbered_file(
          files.output, files.output.parent_path(), files.output.stem().string(), files.output.extension().string());
      const std::string line =
          " The earlier " + files.output.filename().string() + " is kept as " + kept.filename().string();
      // Added to the listing text here, before the listing is written below, so that the file on
      // disk names the kept copy too.
      r.listing += line + '\n';
      if (context.screen) context.screen(line);
    } catch (const std::exception& e) {
      OVXINFOMESSAGE(std::string("No copy of the earlier reflection file could be kept:%nl") + literal_text(e.what()) +
                     "%nlNo file was changed.");
      return false;
    }
  }
  if (r.oriented)
    if (const auto card = cell_card_wavelength(FILE_NAME_TABLE[file_slot::ins]))
      if (const std::string said = card_disagreement(r.wavelength, *card); !said.empty()) {
        // An empty text from card_disagreement means there is nothing to tell. Like the line on
        // the kept copy, this one has to join the listing before it is written.
        r.listing += said + '\n';
        if (context.screen) context.screen(said);
      }
  // Each file is replaced whole: a reader never sees half of one.
  const std::pair<const fs::path*, const std::string*> outputs[] = {{&files.output, &r.hkl},
                                                                    {&files.unc, &r.unc},
                                                                    {&files.st, &r.st},
                                                                    {&files.listing, &r.listing},
                                                                    {&files.cif, &r.cif}};
  try {
    for (const auto& [file, text] : outputs) syskit::write_file_atomic(*file, *text);
    // The matrix file is optional: reduce leaves its text empty when no orientation was read or
    // the run is an extraction, and the path is empty when the caller wants none.
    if (!r.omx.empty() && !files.omx.empty()) syskit::write_file_atomic(files.omx, r.omx);
    if (options.rudod_file) syskit::write_file_atomic(files.camelin, r.camelin);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("XCAD4 cannot write its results:%nl") + e.what());
    return false;
  }
  // The model changes only after all the writes, so a run that failed to write leaves it as it
  // was. A wavelength on the cell card of the instruction file takes precedence over the one from
  // the data file.
  if (r.oriented) {
    const auto card = cell_card_wavelength(FILE_NAME_TABLE[file_slot::ins]);
    XCAD4_UPDATE_WAVELENGTH(card ? card->wavelength : r.wavelength);
    XCAD4_UPDATE_CELL(r.cell.a(), r.cell.b(), r.cell.c(), r.cell.alpha(), r.cell.beta(), r.cell.gamma());
  }
  // The move comes last because the cell and wavelength of r are still needed above.
  if (result) *result = std::move(r);
  return true;
}

// The reflection file for an absorption correction: a nonzero camel asks for the RUDOD form, zero
// for the psi-scan form.
bool XCAD4_EXTRACT(const std::string& datafile, const std::string& hklfile, int camel) {
  Files files;
  files.data = FULLPATH(datafile);
  files.output = FULLPATH(hklfile);
  // The listing, CIF, .unc and .st texts go to scratch files so that those of the project's own
  // reduction are not replaced. files.omx stays empty, which makes run_reduction skip the matrix
  // file.
  files.listing = scratch_file("file11.tmp");
  files.cif = scratch_file("file13.tmp");
  files.unc = scratch_file("file31.tmp");
  files.st = scratch_file("file32.tmp");
  Options options;
  options.output_form = 'n';
  // With 'n' a reflection with uneven backgrounds is reported and kept as measured, so no question
  // is asked.
  options.bad_background = 'n';
  Context context;
  context.interactive = false;
  context.automatic = true;
  context.data_name = datafile;
  context.output_name = hklfile;
  context.structure_name = std::string(xtalmath::trim(PROJECT_STATE.structure_name));
  context.extraction = camel ? Extraction::rudod : Extraction::psi_scan;
  return run_reduction(files, options, context);
}

void XCAD4_UPDATE_WAVELENGTH(double wavelength) { STRUCTURE_MODEL.wavelength = wavelength; }

void XCAD4_UPDATE_CELL(double a, double b, double c, double alpha, double beta, double gamma) {
  StructureModel& m = STRUCTURE_MODEL;
  // A cell already in the model is kept. Axes of 1, 1 and 1 sum to exactly 3.0 and do not count as
  // one, so they are replaced.
  if (m.a() + m.b() + m.c() > 3.0) return;
  // Axes within 0.01 of each other are made equal, each step seeing the result of the one before.
  // With 10.000, 10.008 and 10.015, b becomes 10.000; c is then 0.015 from both and stays.
  if (std::abs(a - b) <= 0.01) b = a;
  if (std::abs(a - c) <= 0.01) c = a;
  if (std::abs(b - c) <= 0.01) c = b;
  // Angles within 0.075 degrees of 90 or 120 take that value: 89.94 becomes 90 and 119.95 becomes
  // 120, while 89.90 is left as measured.
  auto snap = [](double angle) {
    if (std::abs(angle - 90) <= 0.075) return 90.0;
    if (std::abs(angle - 120) <= 0.075) return 120.0;
    return angle;
  };
  xtalmath::UnitCell cell(a, b, c, snap(alpha), snap(beta), snap(gamma));
  std::array<double, 6> su = m.cell_su;
  // The orientation's cell is the one measured, and at reduction time the project has mostly no instruction
  // file yet: it stands, unasked, when the .ins gives no cell (the items that read the .ins name it).
  (void)GETUNITCELLPARAMETERS(cell, su);
  m.cell = cell;
  m.cell_su = su;
}

}  // namespace orvex::xcad4
