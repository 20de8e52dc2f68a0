// The validation job of the Publish menu: the user picks a CIF of the structure folder, its syntax is
// checked by the outside checker, then every data block is validated into the job output window and
// iucrval.lst.
#include "orvex/cif/check_job.hpp"

#include "orvex/cif/check_validation.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/listing_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/crystal_getters.hpp"

#include "ciftbx/ciftbx.hpp"
#include "xtalmath/text.hpp"

#include <filesystem>
#include <fstream>

namespace orvex {

namespace {

// The input step up to the syntax check; the chosen CIF's short name, or status 1.
std::string choose_cif(int& status) {
  std::string file = "*.CIF";
  int chosen = 0;
  OVXSELECTFILE(file, "Select CIF File", chosen);
  if (chosen == 1) {
    status = 1;
    return {};
  }
  if (chosen == 2) {
    status = 1;
    OVXINFOMESSAGE("No CIF files found");
    return {};
  }
  if (file.size() > 80) file.resize(80);
  const VcifResult syntax = run_vcif(FULLPATH(file));
  if (!syntax.checked() && syntax.count != -1) {
    // A checker that did not run has found nothing: that must not read as a clean file.
    OVXINFOMESSAGE("The CIF syntax could not be checked - " + syntax.reason + ".%nlNo validation was done.");
    status = 1;
    return {};
  }
  if (syntax.count != 0) {
    OVXINFOMESSAGE("CIF has syntax errors - use CHECK SYNTAX to locate errors.");
    status = 1;
    return {};
  }
  return file;
}

}  // namespace

void IUCRVAL_MAIN(int& status) {
  status = 0;
  ciftbx::Toolbox& toolbox = ciftbx::toolbox();
  toolbox.CIFTBX_INIT();
  const std::string cif = choose_cif(status);
  if (status == 1) return;

  OVXCREATEIOWINDOW("IUCR_VALIDATE - Output Window");
  const std::string listing_path = FULLPATH("iucrval.lst");
  std::ofstream listing(listing_path, std::ios::trunc);
  CheckChannels channels;
  channels.window = [](std::string_view line) { write_to_job_window(line); };
  const bool listing_written = static_cast<bool>(listing);
  if (listing)
    channels.listing = [&listing](std::string_view line) { listing << line << '\n'; };
  else
    write_to_job_window(" >> The listing " + listing_path + " cannot be written");

  CheckSettings settings;
  settings.cif_file = FULLPATH(cif);
  settings.cif_name = cif;
  settings.dictionary_name = std::string(xtalmath::trim(PROJECT_STATE.cif_dictionary_name));  // as on disk
  settings.dictionary_file = FILEPATH(PROJECT_STATE.cif_dictionary_name);
  const CheckOutcome outcome = check_validate(toolbox, settings, channels);
  toolbox.PURGE_();
  if (outcome == CheckOutcome::CannotOpen) {
    listing.close();
    std::error_code ec;
    std::filesystem::remove(listing_path, ec);
    status = 1;
    return;
  }
  listing.close();
  // The findings where the user looks: the listing in the suite's window, its columns kept.
  if (listing_written) SHOWLISTING(listing_path, "IUCR_VALIDATE - Listing iucrval.lst");
}

void RUN_IUCRVAL() {
  OVXSTARTJOB("IUCR_VALIDATE - CIF Validation with IUCr Algorithms", 0);
  int status = 0;
  IUCRVAL_MAIN(status);
  OVXENDJOB(status == 1 ? 1 : 0);
}

}  // namespace orvex
