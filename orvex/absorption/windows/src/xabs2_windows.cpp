// Absorb > RefDelF > XABS2: the panel, the mean U of the model, the fit to the LIST 4 structure factors
// and its files xabs2.hkl, xabs2.lst and xabs2.cif.
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/xabs2.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/fcf.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"

namespace orvex {

namespace {

// Sends the text one line at a time. A leading newline gives a blank line, while a trailing one
// adds nothing: "\nA\n" is written as an empty line and then "A".
void say(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) write_to_job_window(line);
}

// MEANU_CALC: false, after the message, for an atom whose element is not known.
bool model_mean_u(double& mean) {
  const StructureModel& m = STRUCTURE_MODEL;
  std::vector<std::pair<int, double>> atoms;
  for (int a = 0; a < m.atom_count; ++a) {
    const auto& u = m.u[static_cast<std::size_t>(a)];
    // An isotropic atom carries its U in the first element with the next two at zero. Averaging
    // all three would make a U of 0.05 come out as 0.017, hence the separate case.
    const bool isotropic = std::abs(u[1]) <= 1e-6 && std::abs(u[2]) <= 1e-6;
    const int type = m.atom_type[static_cast<std::size_t>(a)];
    // Atom types count from 1, the name table from 0. A type outside the table gives an empty
    // name, which goes through the lookup like the others.
    std::string name = type >= 1 && type <= m.sfac_count ? m.sfac_names[static_cast<std::size_t>(type - 1)] : "";
    for (std::size_t i = 0; i < name.size(); ++i)
      name[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(name[i]))
                                         : std::tolower(static_cast<unsigned char>(name[i])));
    std::string symbol = name, element_name;
    // The lookup is given exactly two characters: "C" is padded to "C " and a longer name is cut.
    // The case was set above, so "CL" arrives as "Cl".
    symbol.resize(2, ' ');
    int z = 0;
    ElementProperties properties{};
    PROP_LOOKUP(symbol, z, element_name, properties);
    if (z <= 0) {
      OVXINFOMESSAGE("Element " + (name.empty() ? std::string(" ") : name) + " not recognised");
      return false;
    }
    // The mean of the first three elements stands for an anisotropic atom: 0.03, 0.04 and 0.05
    // give 0.04. The atomic number goes with it for xabs2_mean_u to use.
    atoms.emplace_back(z, isotropic ? u[0] : (u[0] + u[1] + u[2]) / 3);
  }
  mean = xabs2_mean_u(atoms);
  return true;
}

}  // namespace

// The fields edit the settings in place, so the caller's values serve as defaults and may be
// changed even when the panel is cancelled. RUN_XABS2 therefore drops its settings on a result of
// 2.
int DISPLAYXABS2_MENUBOX(Xabs2Settings& s) {
  using namespace dlgkit;
  // The letter is split into three flags for the radio buttons and put together again after the
  // panel closes.
  int cubic = s.function == 'C', quadratic = s.function == 'Q', linear = s.function == 'L';
  int help = 1;
  OVXOPENDIALOGBOXW("XABS2 Control Panel");
  OVXCONTEXTHELPW(help);
  OVXOPENBOXW("scored,named_l", "Fitting function");
  OVXRADIOBUTTONHELPW("Cubic", cubic, " Cubic series in sin(theta)/lambda will be used for fit");
  OVXRADIOBUTTONHELPW("Quadratic", quadratic, " Quadratic series in sin(theta)/lambda will be used for fit");
  OVXRADIOBUTTONHELPW("Linear", linear, " Linear series in sin(theta)/lambda will be used for fit");
  OVXGANGW(3, {cubic, quadratic, linear});
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  // The value is taken by reference and must outlive the dialog, which is why members of the
  // settings are passed and not temporaries. The label is put to the right of its field.
  auto field = [](std::string_view label, double& value, double step, double lo, double hi, std::string_view text) {
    OVXEDITREALHELPEXW(value, 7, step, lo, hi, text);
    OVXTEXTW(std::string(" ") + std::string(label));
  };
  OVXOPENBOXW("scored", "");
  field("Mu (mm-1)", s.mu, 0.001, 0.01, 50, " Value of linear absorption coefficient in mm-1");
  OVXFORMFEEDW();
  field("MeanR (mm)", s.size, 0.001, 0.01, 100, " Mean dimension of crystal in mm");
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("scored,named_l", "Fourier parameters");
  field("Sin(theta) max", s.sin_max, 0.05, 0, 1, " Reflections with sin(theta) above this value will not be used");
  OVXTABW();
  field("Sin(theta) min", s.sin_min, 0.05, 0, 1, " Reflections with sin(theta) below this value will not be used");
  OVXFORMFEEDW();
  field("OMIT criterion", s.omit, 0.5, 0, 100, " Reflections with I/sig(I) below this cut-off will not be used");
  OVXTABW();
  field("EXTI criterion", s.exti, 0.1, 0, 1, " Reflections with Fo^2 less than (EXTI*Fc^2) will not be used");
  OVXFORMFEEDW();
  field("Sin(theta) for EXTI", s.sin_exti, 0.05, 0, 1,
        " Reflections with sin(theta) below this value are used for EXTI cut-off");
  OVXTABW();
  field("F(000) FACT", s.fact, 0.05, 0, 1, " Reflections with F(obs) > FACT*F(000) will not be used");
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Cubic is the fallback: any state with neither of the other two buttons set gives 'C'.
  s.function = quadratic == 1 ? 'Q' : linear == 1 ? 'L' : 'C';
  return result;
}

// Checks its input files, fills the panel from the model, fits, and writes only after a solved fit
// that was not refused. Stops of any kind, cancel included, end the job with 1; only a complete
// run ends with 0.
void RUN_XABS2() {
  OVXSTARTJOB("XABS2 - Refined DelF Absorption Correction", 0);
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) return OVXENDJOB(1);
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::fcf], ierr, "SHELXL97");
  if (ierr != 0) return OVXENDJOB(1);
  // The fit needs the list of structure factors that SHELXL writes with LIST 4; other layouts are
  // turned away before any record is read.
  if (FCF_FORMAT() != 4) {
    OVXINFOMESSAGE("Wrong format for FCF file.%nlUse LIST4      in SHELXL");
    return OVXENDJOB(1);
  }
  int mode = 1;
  SXMDLIN(mode);
  std::string refusal;
  const std::optional<std::vector<NcfRecord>> records =
      read_ncf_records(FILE_NAME_TABLE[file_slot::fcf], true, &refusal);
  // No records means the read failed. The reader's own words are preferred, and the general
  // message is used only when it gave none.
  if (!records) {
    OVXINFOMESSAGE(refusal.empty() ? std::string("Cannot open name.NCF") : literal_text(refusal));
    return OVXENDJOB(1);
  }
  Xabs2Settings s;
  s.cell = STRUCTURE_MODEL.cell;
  s.wavelength = F_GETLAMBDA();
  // Converts cm-1 to mm-1 and rounds to three decimals in one step: 12.346 becomes 1235 after the
  // rounding, then 1.235. The panel edits mu in steps of 0.001.
  s.mu = std::round(F_GETMU() * 100) / 1000;
  s.size = F_GETMINCRYSTSIZE();
  // The default limit grows with the square root of the wavelength, rounded to three decimals:
  // 0.71073 gives 0.295 and 1.54178 gives 0.435.
  s.sin_exti = std::round(0.35 * std::sqrt(s.wavelength) * 1000) / 1000;
  if (DISPLAYXABS2_MENUBOX(s) == 2) return OVXENDJOB(1);
  // The fit is judged by what the crystal can absorb: without its size nothing would bound it.
  const std::optional<std::array<double, 3>> size = struct_cif_crystal_size();
  if (!size) {
    // A size given but impossible is named with its item and line: "does not give" would send the user
    // looking for an item that is there.
    std::string refusal = struct_cif_size_refusal();
    // The words follow a colon in the message, so their first letter is made small. The cast to
    // unsigned char keeps tolower defined for bytes above 127.
    if (!refusal.empty()) refusal[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(refusal[0])));
    OVXINFOMESSAGE((refusal.empty() ? std::string("XABS2 judges its fit by the size of the crystal, which struct.cif "
                                                  "does not give: it needs _exptl_crystal_size_max, "
                                                  "_exptl_crystal_size_mid and _exptl_crystal_size_min (in mm)")
                                    : "XABS2 judges its fit by the size of the crystal: " + literal_text(refusal)) +
                   ".%nlNo correction made: xabs2.hkl, xabs2.lst and xabs2.cif are not written.");
    return OVXENDJOB(1);
  }
  // The three measured dimensions are kept apart from s.size, the single mean value the user can
  // edit in the panel.
  s.crystal = *size;
  OVXCREATEIOWINDOW("XABS2 - Output Window");
  s.f000 = F_GETF000();
  if (!(s.f000 > 0)) {
    OVXINFOMESSAGE("Cannot calculate F(000) - no model file loaded");
    return OVXENDJOB(1);
  }
  // model_mean_u has already named the unknown element, so no second message is given.
  if (!model_mean_u(s.mean_u)) return OVXENDJOB(1);
  char line[80];
  std::snprintf(line, sizeof line, "\nCalculated value of F(000)  = %8.1f\n", s.f000);
  say(line);
  std::snprintf(line, sizeof line, "\nCalculated value of U(mean) = %8.3f\n", s.mean_u);
  say(line);
  say("\nSetting up normal equations. Please wait...\nSolving normal equations...\n");
  // Two outcomes stop the run below: solved is false when no reflection passed the criteria, and a
  // refusal is set when there is a fit but it was not accepted.
  const Xabs2Result result = run_xabs2(*records, s);
  if (!result.solved) {
    // Nothing to correct with: the files of an earlier run stay as they were.
    OVXINFOMESSAGE("No reflection of the .FCF file passes the criteria of the panel:%nlno correction made");
    return OVXENDJOB(1);
  }
  if (!result.refusal.empty()) {
    // The fit is shown for the user to judge, and nothing is written: the files of an earlier run stay.
    say(xabs2_listing(result, s, false));
    OVXINFOMESSAGE(literal_text(result.refusal) +
                   ".%nlNo correction made: xabs2.hkl, xabs2.lst and xabs2.cif are not written.");
    return OVXENDJOB(1);
  }
  say("Applying correction...\n");
  std::ostringstream hkl;
  for (const DifabsCorrected& c : result.corrected)
    WRSHREF(hkl, c.h, c.k, c.l, static_cast<float>(c.intensity), static_cast<float>(c.sigma), 1);
  // A SHELX reflection list ends at a record with indices 0 0 0. It keeps the column widths of the
  // other records: three of 4 and two of 8.
  hkl << "   0   0   0    0.00    0.00\n";
  try {
    // The files are written one after another, and the first failure skips the rest. An error on
    // xabs2.lst therefore leaves the new xabs2.hkl in place beside the earlier listing and CIF.
    syskit::write_file_atomic(FULLPATH("xabs2.hkl"), hkl.str());
    syskit::write_file_atomic(FULLPATH("xabs2.lst"), xabs2_listing(result, s, true));
    syskit::write_file_atomic(FULLPATH("xabs2.cif"), xabs2_cif_text(PROJECT_STATE.structure_name, result, s));
  } catch (const syskit::SystemError& e) {
    OVXINFOMESSAGE(std::string("XABS2: ") + e.what());
    return OVXENDJOB(1);
  }
  // Told once the files are there: the listing ends by saying so.
  say(xabs2_listing(result, s, false));
  OVXENDJOB(0);
}

}  // namespace orvex
