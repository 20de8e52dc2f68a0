// The validation run over a CIF: banner, dictionary, the blocks one after another with the 54 tests and
// each block's summary.
#include "orvex/cif/check_validation.hpp"
#include "check_text.hpp"

#include <filesystem>

namespace orvex {

// Runs the 54 validation tests over the data blocks of a CIF and reports to two channels, a
// shorter window text and a fuller listing. check_validate loads the dictionary, opens the CIF and
// takes the blocks in turn; check_block clears what the last block left and sends the table of
// tests through IUCR_TEST, and summary prints what the tally then holds. A test is known by its
// place in the tables, counted from 1, so the names, the functions and the failed list in the
// tally rely on one order.
const std::array<std::string_view, validation_test_count> VALIDATION_TEST_NAMES{
    "ABSMU_01",  "ABSTM_01",  "ABSTM_02",  "ABSTY_01", "ABSTY_02", "CELLK_01", "CELLT_01", "CELLV_01", "CELLV_02",
    "CELLZ_01",  "CHEMM_01",  "CHEMM_02",  "CHEMS_01", "CHEMS_02", "CHEMW_01", "CHEMW_02", "CHEMW_03", "CRYSC_01",
    "CRYSR_01",  "CRYSS_01",  "CRYSS_02",  "DENSD_01", "DENSM_01", "DENSX_01", "DIFMN_01", "DIFMN_02", "DIFMN_03",
    "DIFMX_01",  "DIFMX_02",  "FCOEF_01",  "GOODF_01", "HYDTR_01", "RADNT_01", "RADNW_01", "REFLE_01", "REFLG_01",
    "REFLL_01",  "REFLT_01",  "REFLT_02",  "REFLT_03", "REFNR_01", "RFACG_01", "RFACR_01", "RINT_01",  "SHFSU_01",
    "STRDET_01", "STRVAL_01", "STRVAL_02", "SYMMG_01", "SYMMG_02", "SYMMS_01", "SYMMS_02", "THETM_01", "WEIGH_01"};

namespace {

// Has to keep the order of VALIDATION_TEST_NAMES entry by entry: IUCR_TEST records a position
// only, and failed_list turns it into a name from the other table. A swap in one table alone would
// report the wrong names.
constexpr std::array<CheckTest, validation_test_count> tests{
    ABSMU_01, ABSTM_01,  ABSTM_02,  ABSTY_01,  ABSTY_02, CELLK_01, CELLT_01, CELLV_01, CELLV_02, CELLZ_01, CHEMM_01,
    CHEMM_02, CHEMS_01,  CHEMS_02,  CHEMW_01,  CHEMW_02, CHEMW_03, CRYSC_01, CRYSR_01, CRYSS_01, CRYSS_02, DENSD_01,
    DENSM_01, DENSX_01,  DIFMN_01,  DIFMN_02,  DIFMN_03, DIFMX_01, DIFMX_02, FCOEF_01, GOODF_01, HYDTR_01, RADNT_01,
    RADNW_01, REFLE_01,  REFLG_01,  REFLL_01,  REFLT_01, REFLT_02, REFLT_03, REFNR_01, RFACG_01, RFACR_01, RINT_01,
    SHFSU_01, STRDET_01, STRVAL_01, STRVAL_02, SYMMG_01, SYMMG_02, SYMMS_01, SYMMS_02, THETM_01, WEIGH_01};

const std::string asterisks = "  " + std::string(72, '*');
const std::string dashes(77, '-');

// "  *", the text centred in 70 columns, "*".
std::string framed(std::string_view text) {
  const std::size_t room = 70;
  const std::size_t left = text.size() < room ? (room - text.size()) / 2 : 0;
  std::string line = "  *" + std::string(left, ' ') + std::string(text);
  line.resize(73, ' ');
  return line + "*";
}

void banner(CheckRun& run, const std::string& version) {
  const std::array<std::string, 3> lines{framed("IUCR_VALIDATE - a program to validate CIF files"),
                                         framed("according to Acta Cryst C (IUCr) algorithms"),
                                         framed("see " + std::string(check_tests_address))};
  run.window(" ");
  run.window(asterisks);
  for (const std::string& l : lines) run.window(l);
  run.window(asterisks);
  run.listing(asterisks);
  for (const std::string& l : lines) run.listing(l);
  std::string v = version;
  // A fixed 32 characters, so the centring does not depend on the version's length: with "Using "
  // the text is 38 wide and starts after 16 blanks.
  v.resize(32, ' ');
  run.listing(framed("Using " + v));
  run.listing(asterisks);
}

// `write` selects the channel, so window and listing get the same table. Seven names go on a line,
// each set right in 10 columns; the eighth (i = 7) sends the full line off and starts a new one,
// and the last line goes out after the loop.
void failed_list(CheckRun& run, void (CheckRun::*write)(std::string_view) const) {
  (run.*write)(" This data block has failed the following test(s) :");
  (run.*write)("");
  std::string line;
  for (int i = 0; i < run.tally.failed_count; ++i) {
    if (i % 7 == 0) {
      if (i > 0) (run.*write)(line);
      line = "     ";
    }
    std::string name(
        VALIDATION_TEST_NAMES[static_cast<std::size_t>(run.tally.failed[static_cast<std::size_t>(i)] - 1)]);
    line += std::string(10 - std::min<std::size_t>(10, name.size()), ' ') + name;
  }
  if (!line.empty()) (run.*write)(line);
}

void note(CheckRun& run, void (CheckRun::*write)(std::string_view) const) {
  (run.*write)("");
  (run.*write)(" (note that missing data items may be required for more than one test)");
  (run.*write)("");
  (run.*write)(" For an exact description of all tests, see the IUCr web-document :");
  (run.*write)("     " + std::string(check_tests_address));
}

void levels_explained(CheckRun& run) {
  static constexpr std::array<std::string_view, 13> lines{
      " An  ALERT  at level C indicates that an outlier to the defined standards has",
      " been detected, and that this may need to be corrected.  When correlated with",
      " other such ALERTS, it may signal more serious problems.",
      "",
      " An  ALERT  at level B indicates that a violation at a more serious level has",
      " been detected,  and this must be examined carefully.  Some corrective action",
      " is probably required. Its occurrence usually indicates, individually or with",
      " other ALERTS,the need for significant revision. If coupled with  other ALERTS",
      " at this level it may represent grounds for rejection from Acta Cryst C.",
      "",
      " An  ALERT  at level A indicates either that a mandatory data item is missing",
      " (or has an inappropriate value),  or that a major standards failure has been",
      " detected.  In the latter case,  it represents probable grounds for rejection"};
  run.listing("");
  for (std::string_view l : lines) run.listing(l);
  run.listing(" from Acta Cryst C, or for major revision of the structural analysis,  unless");
  run.listing(" there are mitigating circumstances.");
}

void summary(CheckRun& run, const std::string& block_name) {
  run.window(" ");
  run.window(dashes);
  run.listing(" ");
  run.listing(dashes);
  run.listing(std::string(30, ' ') + "SYNOPSIS:");
  run.listing(std::string(30, ' ') + std::string(9, '-'));
  // Passing is judged by failed tests alone; with none failed the alert counts are not shown, even
  // if some are above zero.
  if (run.tally.failed_count == 0) {
    run.both(" >> DATA_ block " + check_text::right_trimmed(block_name) + " has passed all tests !");
  } else {
    const std::string counts = " Number of ALERTS issued : level A = " + check_text::iw(2, run.tally.alerts_a) +
                               ": level B = " + check_text::iw(2, run.tally.alerts_b) +
                               ": level C = " + check_text::iw(2, run.tally.alerts_c);
    run.window(counts);
    run.window(" ");
    failed_list(run, &CheckRun::window);
    note(run, &CheckRun::window);
    run.listing(counts);
    levels_explained(run);
    run.listing(" ");
    failed_list(run, &CheckRun::listing);
    note(run, &CheckRun::listing);
    run.listing("");
    run.listing(std::string(32, ' ') + std::string(6, '-'));
    run.listing(" IUCR_VALIDATE carries out all the DVN checks given in validlist.html, except");
    run.listing(" for test CHEMM_02 (which verifies that chemical_formula_moiety is consistent");
    run.listing(" with the atomic connectivities from the _atom_site data)");
  }
  run.listing(dashes);
}

}  // namespace

// Numbers run from 1 to 54 as in the tally. Outside that range the result is a null pointer, so
// check it before the call.
CheckTest validation_test(int n) {
  return n >= 1 && n <= validation_test_count ? tests[static_cast<std::size_t>(n - 1)] : nullptr;
}

// Runs one test and notes its number if it returns 0. The number comes from counting calls, not
// from `test`, so the calls must follow the order of the table without gaps: after 54 the next
// call counts 55 and wraps to 1, the first test of the next block.
void IUCR_TEST(CheckRun& run, CheckTest test) {
  ValidationTally& t = run.tally;
  if (++t.test_number > validation_test_count) t.test_number = 1;
  int result = 0;
  try {
    result = test(run);
  } catch (const check_stop&) {
    // The test met a value it cannot work with; it has said so and fails, the run goes on.
    result = 0;
  }
  if (result == 0 && t.failed_count < validation_test_count)
    t.failed[static_cast<std::size_t>(t.failed_count++)] = t.test_number;
}

// The tests work on the same `run`, so what the last block left there is cleared first. The tally
// is not reset here: check_validate does that for its counts, and test_number carries on from
// block to block.
void check_block(CheckRun& run) {
  run.transmission_missing = 0;
  run.moiety_unparsed = 0;
  run.hydrogen_present = 0;
  run.symops.clear();
  run.symop_count = 0;
  run.operator_text_reported = false;
  run.alerts_given.clear();
  run.alert_repeated = false;
  for (CheckTest test : tests) IUCR_TEST(run, test);
}

// Validated means that the blocks were read through, not that they passed; a failed test shows
// only in the reports.
CheckOutcome check_validate(ciftbx::Toolbox& toolbox, const CheckSettings& settings, CheckChannels channels,
                            ValidationTally& tally) {
  CheckRun run(toolbox, std::move(channels), tally);
  banner(run, toolbox.TBXVER_());
  if (!toolbox.INIT_(11, 12, 13, 14)) return CheckOutcome::CannotOpen;
  // The sink holds a reference to the local `run`, so from here on it has to be taken off again
  // before a return.
  toolbox.set_message_sink([&run](std::string_view line) { run.listing(line); });

  std::error_code ec;
  run.window("");
  if (std::filesystem::is_regular_file(settings.dictionary_file, ec))
    run.window(" >> Loading CIF dictionary " + settings.dictionary_name + " for data validation. Please wait ....");
  else {
    run.window(" >> Dictionary " + settings.dictionary_name + " not found - No data validation");
    // Where it was looked for, so that a user can put the IUCr's core dictionary (DDL1) there.
    if (!settings.dictionary_file.empty()) run.window(" >> (looked for as " + settings.dictionary_file + ")");
  }
  // An empty path is not tried. The result only chooses the message: without a dictionary the
  // tests still run.
  const bool dictionary = !settings.dictionary_file.empty() && toolbox.DICT_(settings.dictionary_file, "valid");
  run.window("");
  if (dictionary)
    run.window(" >> Dictionary " + settings.dictionary_name + " checked - See iucrval.lst for details.");
  else
    run.window(" >> Dictionary " + settings.dictionary_name + " not valid - No data validation");

  // A CIF the toolbox opened but could not parse holds no block: it must not end as "no (more) blocks".
  if (!toolbox.OCIF_(settings.cif_file) || toolbox.LSTOP_()) {
    run.window(" >> Failure opening CIF file: " + settings.cif_name);
    if (!toolbox.ERRMESS_().empty()) {
      const int line = toolbox.ERRREC_();
      run.window(" >> " + toolbox.ERRMESS_() + (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()));
    }
    toolbox.set_message_sink({});
    return CheckOutcome::CannotOpen;
  }
  run.listing("");
  run.listing(" >> Validating CIF file : " + settings.cif_name);

  CheckOutcome outcome = CheckOutcome::Validated;
  for (;;) {
    // These counts are per block. The reset comes before the search for the next block, so after
    // the last one the caller finds them at zero.
    tally.failed_count = 0;
    tally.alerts_a = tally.alerts_b = tally.alerts_c = 0;
    if (!toolbox.DATA_(" ")) break;
    std::string name = check_text::upper(toolbox.BLOC_());
    // Compared in upper case and before the padding, which would make the names differ. Such a
    // block gets neither tests nor a summary.
    if (name == "GLOBAL") continue;
    name.resize(std::max<std::size_t>(80, name.size()), ' ');
    run.both("");
    run.both(" >> Reading from DATA_ block " + name);
    run.listing(" ");
    run.listing(dashes);
    run.listing(std::string(25, ' ') + "COMMENTS and WARNINGS:");
    run.listing(std::string(25, ' ') + std::string(22, '-'));
    // A block in which the toolbox stopped is neither tested nor summed up, and the closing lines
    // about no more blocks are left out.
    if (toolbox.LSTOP_()) {
      outcome = CheckOutcome::StoppedInBlock;
      break;
    }
    const std::string block_name = toolbox.BLOC_();
    check_block(run);
    summary(run, block_name);
  }
  toolbox.set_message_sink({});
  if (outcome == CheckOutcome::StoppedInBlock) return outcome;
  run.window("");
  run.window(" >> No (more) DATA_ statements found.");
  run.window(" >> Detailed listing of WARNINGS & COMMENTS in file iucrval.lst");
  run.listing("");
  run.listing(" >> No (more) DATA_ statements found.");
  return outcome;
}

}  // namespace orvex
