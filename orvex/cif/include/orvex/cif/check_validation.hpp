// IUCR_VALIDATE: the validation of a CIF's contents, data block by data block, by 54 fixed tests that
// report ALERTs of levels A, B and C, comments and notices to the job output window and to iucrval.lst.
//
// The compute side: the report routines and value checks, the tests, their helpers and the run over
// the blocks of an opened CIF. The job with its file choice and syntax check is in the windows library.
#pragma once

#include "ciftbx/toolbox.hpp"
#include "xtalmath/symop.hpp"

#include <array>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

inline constexpr int validation_test_count = 54;

// The tests in run order; test N (1-54) is the N-th name.
extern const std::array<std::string_view, validation_test_count> VALIDATION_TEST_NAMES;

struct ValidationTally {
  int test_number = 0;  // the running test number, kept for the life of the program
  int failed_count = 0;
  std::array<int, validation_test_count> failed{};  // failed test numbers in the order they failed
  int alerts_a = 0, alerts_b = 0, alerts_c = 0;
};
extern ValidationTally VALIDATION_TALLY;

// Where the lines of a run go: the job output window and the listing. Either may be empty.
struct CheckChannels {
  std::function<void(std::string_view)> window;
  std::function<void(std::string_view)> listing;
};

inline constexpr int check_symop_capacity = 192;

// A validation run: the CIF being read, the channels, the tally and what the tests of one block leave
// for later tests of the same block.
struct CheckRun {
  CheckRun(ciftbx::Toolbox& toolbox, CheckChannels channels, ValidationTally& tally = VALIDATION_TALLY)
      : cif(toolbox), out(std::move(channels)), tally(tally) {}

  ciftbx::Toolbox& cif;
  CheckChannels out;
  ValidationTally& tally;

  int transmission_missing = 0;             // TRANSMISSION_MISSING: ABSTM_01 for ABSTM_02
  int moiety_unparsed = 0;                  // MOIETY_UNPARSED: CHEMM_01 for CHEMW_02
  int hydrogen_present = 0;                 // HYDROGEN_PRESENT: CHEMS_02 and CHEMW_01 for HYDTR_01
  std::vector<xtalmath::RealSymOp> symops;  // CIF_SYMOP_STORE: the listed operators, the identity first
  int symop_count = 0;                      // CIF_SYMOP_COUNT
  bool operator_text_reported = false;      // a malformed operator text is told once per block
  // The alerts of the block so far: several tests need one item, and an alert already given is not given
  // (or counted) again; the notices that continue it are left out with it.
  std::set<std::string> alerts_given;
  bool alert_repeated = false;

  void window(std::string_view line) const;
  void listing(std::string_view line) const;
  void both(std::string_view line) const;
};

// ---- report routines: a blank level reports nothing; only "A", "B" and "C" are counted ----
void ALERT(CheckRun& run, std::string_view level, std::string_view message);
void ABSENT(CheckRun& run, std::string_view level, std::string_view data_name);
void ALERT_CHAR(CheckRun& run, std::string_view level, std::string_view data_name, std::string& value);
void COMMENT(CheckRun& run, std::string_view message);
void COMMENT1(CheckRun& run, std::string_view message);
void NOTICE(CheckRun& run, std::string_view message);
void NOTICE1(CheckRun& run, std::string_view message);
void ERROR(CheckRun& run, std::string_view message);
// A value that no test can work with: the ERROR line, a level-A alert in the listing, and the test
// that met it fails (it throws check_stop, which the test runner catches); the run goes on.
[[noreturn]] void ERRSTOP(CheckRun& run, std::string_view message);
struct check_stop {};

// ---- value checks: 1 when a usable value was found ----
// Text, left-justified and lower-cased; "?" and "." are missing.
int CHKCHAR(CheckRun& run, std::string_view data_name, std::string& value, std::string_view level);
// The same for a chemical formula, whose case tells its elements apart (NaCl, CO, Co): left-justified, case kept.
int CHKFORMULA(CheckRun& run, std::string_view data_name, std::string& value, std::string_view level);
// A number that must not be zero (|v| <= 1e-6 counts as missing, the value still returned).
int CHKNUM(CheckRun& run, std::string_view data_name, double& value, double& su, std::string_view level);
// A number that may be zero.
int CHKNUM1(CheckRun& run, std::string_view data_name, double& value, double& su, std::string_view level);

// ---- helpers of the tests ----
// Reads the listed operators into run.symops; nsym = texts read (0: none), centro = 1 when an inversion
// pair is among them (also when nothing could be read).
void SYMMOPS(CheckRun& run, int& centro, int& nsym);
double SGMULT(const CheckRun& run, const std::array<double, 3>& xyz);
int CHECKRTMAT(const CheckRun& run, std::string symbol, int neq);
int MEQRT(const xtalmath::RealSymOp& a, const xtalmath::RealSymOp& b);
int ZMAX(CheckRun& run);
int PARSEFORMULAMOIETY(CheckRun& run, std::string moiety, std::string& joined, std::vector<std::string>& parts);
double SUMWT(CheckRun& run, int mode);
void CHECK_LABEL(std::string& label, int& ierr);
double READBUF(std::string_view line, int k);

// ---- the tests: 1 passed, 0 failed ----
using CheckTest = int (*)(CheckRun&);
int ABSMU_01(CheckRun&);
int ABSTM_01(CheckRun&);
int ABSTM_02(CheckRun&);
int ABSTY_01(CheckRun&);
int ABSTY_02(CheckRun&);
int CELLK_01(CheckRun&);
int CELLT_01(CheckRun&);
int CELLV_01(CheckRun&);
int CELLV_02(CheckRun&);
int CELLZ_01(CheckRun&);
int CHEMM_01(CheckRun&);
int CHEMM_02(CheckRun&);
int CHEMS_01(CheckRun&);
int CHEMS_02(CheckRun&);
int CHEMW_01(CheckRun&);
int CHEMW_02(CheckRun&);
int CHEMW_03(CheckRun&);
int CRYSC_01(CheckRun&);
int CRYSR_01(CheckRun&);
int CRYSS_01(CheckRun&);
int CRYSS_02(CheckRun&);
int DENSD_01(CheckRun&);
int DENSM_01(CheckRun&);
int DENSX_01(CheckRun&);
int DIFMN_01(CheckRun&);
int DIFMN_02(CheckRun&);
int DIFMN_03(CheckRun&);
int DIFMX_01(CheckRun&);
int DIFMX_02(CheckRun&);
int FCOEF_01(CheckRun&);
int GOODF_01(CheckRun&);
int HYDTR_01(CheckRun&);
int RADNT_01(CheckRun&);
int RADNW_01(CheckRun&);
int REFLE_01(CheckRun&);
int REFLG_01(CheckRun&);
int REFLL_01(CheckRun&);
int REFLT_01(CheckRun&);
int REFLT_02(CheckRun&);
int REFLT_03(CheckRun&);
int REFNR_01(CheckRun&);
int RFACG_01(CheckRun&);
int RFACR_01(CheckRun&);
int RINT_01(CheckRun&);
int SHFSU_01(CheckRun&);
int STRDET_01(CheckRun&);
int STRVAL_01(CheckRun&);
int STRVAL_02(CheckRun&);
int SYMMG_01(CheckRun&);
int SYMMG_02(CheckRun&);
int SYMMS_01(CheckRun&);
int SYMMS_02(CheckRun&);
int THETM_01(CheckRun&);
int WEIGH_01(CheckRun&);

// The test routine of test number n (1-54).
CheckTest validation_test(int n);

// Runs one test: advances the test number (back to 1 after 54), calls it and records a failure.
void IUCR_TEST(CheckRun& run, CheckTest test);

// Runs the 54 tests on the current block, after the per-block state has been reset.
void check_block(CheckRun& run);

// ---- the run over a CIF ----
// The web address of the IUCr's list of tests, in the banner and the note.
inline constexpr std::string_view check_tests_address =
    "https://journals.iucr.org/c/services/cif/checking/validlist.html";

struct CheckSettings {
  std::string cif_file;         // the CIF to read (full path)
  std::string cif_name;         // as the job names it in its lines
  std::string dictionary_file;  // full path of the CIF dictionary; may not exist
  std::string dictionary_name;  // as the messages name it (upper case)
};

enum class CheckOutcome {
  Validated,       // every block was read and tested
  CannotOpen,      // the toolbox could not read the CIF: the job's failure, nothing validated
  StoppedInBlock,  // the toolbox met a fatal error in a block header: no further block
};

// Steps after the output window is open: banner, toolbox start, dictionary, opening of the CIF, then
// every data block (blocks named GLOBAL skipped) with its summary, and the closing lines.
CheckOutcome check_validate(ciftbx::Toolbox& toolbox, const CheckSettings& settings, CheckChannels channels,
                            ValidationTally& tally = VALIDATION_TALLY);

}  // namespace orvex
