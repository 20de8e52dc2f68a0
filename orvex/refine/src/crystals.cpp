/*
 * Prepares a CRYSTALS session for the current structure and launches the program. RUN_CRYSTALS
 * drives it: it finds the program, makes the wincrys folder, copies the reflection and .ins files
 * there, writes the script named import unless one exists, and starts the process. The script text
 * comes from crystals_start_script, which prints the shared STRUCTURE_MODEL as fixed-column
 * records and appends the LIST 30 that read_list30 collects from three CIF files and list30_text
 * lays out. The model must be loaded before the script is built, and again after the symbol
 * look-up.
 */
#include "orvex/refine/crystals.hpp"

#include "ciftbx/toolbox.hpp"
#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/symmetry_text.hpp"
#include "orvex/refine/parst.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/process.hpp"
#include "xtalmath/text.hpp"

#include <cmath>

namespace orvex {

namespace fs = std::filesystem;

namespace {

using fortio::A;
using fortio::F;
using fortio::I;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The value has to fit an int.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

// The first data block of a CIF; false when it cannot be opened.
bool open_cif(ciftbx::Toolbox& cif, const fs::path& file) {
  if (!syskit::is_file(file)) return false;
  cif.CIFTBX_INIT();
  if (!cif.OCIF_(file.string())) return false;
  return cif.DATA_("");
}

// Leaves target as it was when NUMD_ reports no number, so the defaults of List30 stand for
// missing facts. The standard uncertainty is read and dropped.
void number(ciftbx::Toolbox& cif, std::string_view item, double& target) {
  double value = 0, su = 0;
  if (cif.NUMD_(item, value, su)) target = value;
}
void rounded(ciftbx::Toolbox& cif, std::string_view item, int& target) {
  double value = 0, su = 0;
  if (cif.NUMD_(item, value, su)) target = nearest(value);
}
// Keeps the old target when CHAR_ fails. A found value loses its blanks at both ends, which the
// exact comparison of l.instrument in read_list30 relies on.
void text(ciftbx::Toolbox& cif, std::string_view item, std::string& target) {
  std::string value;
  if (cif.CHAR_(item, value)) target = std::string(xtalmath::trim(value));
}

}  // namespace

// Merges dreduc.cif, struct.cif and unimerge.cif, each read in its own block with its own Toolbox
// so that no reading state carries over to the next file. A file that does not open is passed over
// without a message and its fields keep their defaults, so a List30 comes back even for an empty
// folder.
List30 read_list30(const fs::path& folder) {
  List30 l;
  {
    ciftbx::Toolbox cif;
    if (open_cif(cif, folder / "dreduc.cif")) {
      rounded(cif, "_cell_measurement_reflns_used", l.norient);
      number(cif, "_cell_measurement_theta_min", l.thorient_min);
      number(cif, "_cell_measurement_theta_max", l.thorient_max);
      number(cif, "_cell_measurement_temperature", l.temperature);
      constexpr std::array<std::string_view, 6> limits = {"_diffrn_reflns_limit_h_min", "_diffrn_reflns_limit_h_max",
                                                          "_diffrn_reflns_limit_k_min", "_diffrn_reflns_limit_k_max",
                                                          "_diffrn_reflns_limit_l_min", "_diffrn_reflns_limit_l_max"};
      for (std::size_t k = 0; k < limits.size(); ++k) rounded(cif, limits[k], l.index_limits[k]);
      text(cif, "_diffrn_measurement_device_type", l.instrument);
      // A device text that holds CAD4 anywhere shrinks to that one word; other texts pass
      // unchanged.
      if (contains(l.instrument, "CAD4")) l.instrument = "CAD4";
      std::string reduction;
      text(cif, "_computing_data_reduction", reduction);
      l.reduction = contains(reduction, "Denzo") ? "Denzo" : "Unknown";
    }
  }
  // Needs the instrument from dreduc.cif, so it has to follow that block. The whole text must
  // equal KappaCCD; an empty one gives unknown.
  l.scan_mode = l.instrument == "KappaCCD" ? "Phiomega" : "unknown";
  {
    ciftbx::Toolbox cif;
    if (open_cif(cif, folder / "struct.cif")) {
      number(cif, "_exptl_crystal_size_min", l.min_size);
      number(cif, "_exptl_crystal_size_mid", l.med_size);
      number(cif, "_exptl_crystal_size_max", l.max_size);
      // A size no crystal has (0 or less, 1e9) is not known, as a missing one is: LIST 30 says 0.
      for (double* size : {&l.min_size, &l.med_size, &l.max_size})
        if (!crystal_size_fault(*size).empty()) *size = 0;
      text(cif, "_exptl_crystal_description", l.shape);
      text(cif, "_exptl_crystal_colour", l.colour);
      std::string solution;
      text(cif, "_computing_structure_solution", solution);
      if (!solution.empty()) {
        // Upper case makes the tests independent of spelling, so "Shelxs-97" gives SHELXS. The
        // first match wins, and a text that matches none is kept whole, in upper case.
        solution = xtalmath::upper(solution);
        if (contains(solution, "SHELXS"))
          l.solution = "SHELXS";
        else if (contains(solution, "KOB") && contains(solution, "92"))
          l.solution = "KOB92";
        else if (contains(solution, "KOB") && contains(solution, "97"))
          l.solution = "KOB97";
        else if (contains(solution, "DIRDIF"))
          l.solution = "DIRDIF";
        else
          l.solution = solution;
      }
    }
  }
  {
    ciftbx::Toolbox cif;
    if (open_cif(cif, folder / "unimerge.cif")) {
      rounded(cif, "_diffrn_reflns_number", l.nrefmes);
      number(cif, "_diffrn_reflns_av_R_equivalents", l.rmerge);
    }
  }
  return l;
}

// Prints into out through r. Each helper closes its own record, so the next call starts a new
// line. Missing facts appear with the value List30 holds instead of being left out, which keeps
// the order of the lines the same for every structure.
std::string list30_text(const List30& l) {
  std::string out;
  fortio::Record r(out);
  const auto line = [&](std::string_view t) {
    r << fortio::lit(t);
    r.new_record();
  };
  // Seven columns with two decimals: a temperature of 293 is written as " 293.00".
  const auto real = [&](std::string_view head, double v) {
    r << fortio::lit(head) << F(7, 2) << v;
    r.new_record();
  };
  // The caller picks the edit because the widths differ: 7 columns for NREFMES, 6 for NORIENT and
  // 4 for the index limits.
  const auto integer = [&](std::string_view head, const fortio::I& edit, int v) {
    r << fortio::lit(head) << edit << v;
    r.new_record();
  };
  const auto words = [&](std::string_view head, std::string_view v) {
    line(std::string(head) + std::string(xtalmath::trim_right(v)));
  };
  line("#LIST 30");
  line("DATRED");
  words("CONTINUE REDUCTION= ", l.reduction);
  integer("CONTINUE NREFMES= ", I(7), l.nrefmes);
  // Written apart from real because an R value needs its third decimal: 0.034 would come out as
  // 0.03 there.
  r << fortio::lit("CONTINUE RMERGE=") << F(7, 3) << l.rmerge;
  r.new_record();
  line("CONDITION");
  real("CONTINUE MINSIZE=", l.min_size);
  real("CONTINUE MEDSIZE=", l.med_size);
  real("CONTINUE MAXSIZE=", l.max_size);
  real("CONTINUE TEMPERATURE=", l.temperature);
  real("CONTINUE THORIENTMIN=", l.thorient_min);
  real("CONTINUE THORIENTMAX=", l.thorient_max);
  integer("CONTINUE NORIENT= ", I(6), l.norient);
  words("CONTINUE SCANMODE= ", l.scan_mode);
  words("CONTINUE INSTRUMENT= ", l.instrument);
  line("INDEXRANGE");
  // Entry k belongs to l.index_limits[k], in the order read_list30 fills them: minimum before
  // maximum, for h, then k, then l. Reordering one list without the other would mislabel the
  // limits.
  constexpr std::array<std::string_view, 6> heads = {
      "CONTINUE HMIN=", "CONTINUE HMAX=", "CONTINUE KMIN=", "CONTINUE KMAX=", "CONTINUE LMIN=", "CONTINUE LMAX="};
  for (std::size_t k = 0; k < heads.size(); ++k) integer(heads[k], I(4), l.index_limits[k]);
  line("GENERAL");
  words("CONTINUE SOLUTION= ", l.solution);
  words("COLOUR ", l.colour);
  words("SHAPE ", l.shape);
  line("END");
  return out;
}

// Counts the symmetry operations that leave a position where it is, which is the order of its site
// symmetry. For an atom at 0,0,0 with the identity as sole operator and m.acentric not 1, both
// passes match and the result is 2; a general position gives 1.
int OVXGETSGM(const StructureModel& m, const std::array<double, 3>& xyz) {
  constexpr double tolerance = 0.001;
  const std::array<double, 3> start = {RNORMX(xyz[0]), RNORMX(xyz[1]), RNORMX(xyz[2])};
  int count = 0;
  // The second pass applies each operator with the rotated part negated, which covers the
  // operations that inversion adds; an acentric group has none.
  const int passes = m.acentric == 1 ? 1 : 2;
  for (int pass = 0; pass < passes; ++pass) {
    const double sign = pass == 0 ? 1.0 : -1.0;
    for (int n = 0; n < m.operator_count; ++n) {
      const xtalmath::RealSymOp& op = m.operators[static_cast<std::size_t>(n)];
      bool same = true;
      for (int r = 0; r < 3 && same; ++r) {
        const double rotated = op.r(r, 0) * start[0] + op.r(r, 1) * start[1] + op.r(r, 2) * start[2];
        // Both sides go through RNORMX before they are compared, so whole cell translations do not
        // count as a difference. The tolerance is in fractions of a cell edge: 0.001 on a 10 Å
        // axis is 0.01 Å. One axis that fails ends the loop over r.
        same = std::abs(RNORMX(sign * rotated + op.tran[r]) - start[r]) <= tolerance;
      }
      if (same) ++count;
    }
  }
  return count;
}

// Builds the complete script as text and touches no file. Cell, space group, contents and data
// description come first, then the atoms, the refinement directive and the cell variances, then
// LIST 30. Without atoms the middle part is left out and the rest still forms a script.
std::string crystals_start_script(const StructureModel& m, std::string_view space_group, const List30& list30) {
  std::string out;
  fortio::Record r(out);
  const auto line = [&](std::string_view t) {
    r << fortio::lit(t);
    r.new_record();
  };
  const auto cell = m.cell.parameters();
  line("#SCRIPT INORVEX");
  line("#QUICKSTART");
  // An edit stays in force for the values after it, so F(9, 4) covers the three lengths and F(9,
  // 3) the three angles.
  r << fortio::lit("CELL ") << F(9, 4) << cell[0] << cell[1] << cell[2] << F(9, 3) << cell[3] << cell[4] << cell[5];
  r.new_record();
  line("SPACEGROUP " + xtalmath::padded(space_group.substr(0, std::min<std::size_t>(space_group.size(), 10)), 10));
  r << fortio::lit("CONTENT ");
  // Each element takes 1 + 2 + 4 = 7 columns: C with a count of 24 gives " C   24".
  for (int t = 0; t < m.sfac_count; ++t)
    r << fortio::lit(" ") << A(2) << xtalmath::padded(m.sfac_names[t].substr(0, 2), 2) << I(4) << m.unit_counts[t];
  r.new_record();
  r << fortio::lit("DATA ") << F(8, 5) << m.wavelength << fortio::lit(" FSQ");
  r.new_record();
  line("FILE SHELX.HKL");
  // The column layout of SHELX HKLF 4 data: h, k and l in four columns each, then intensity and
  // sigma in eight. It has to agree with the shelx.hkl that RUN_CRYSTALS copies and with FSQ on
  // the DATA line.
  line("FORMAT (3F4.0,2f8.2)");
  line("END");
  if (m.atom_count > 0) {
    line("#LIST      5");
    r << fortio::lit("READ NATOM = ") << I(7) << m.atom_count << fortio::lit(", NLAYER =") << I(5) << 0
      << fortio::lit(", NELEMENT = ") << I(5) << 0 << fortio::lit(", NBATCH = ") << I(5) << 0;
    r.new_record();
    // The first SHELX free variable is the overall scale factor; a model without free variables
    // gets 1.0.
    r << fortio::lit("OVERALL   ") << F(10, 6) << (m.free_variable_count > 0 ? m.free_variables[0] : 1.0) << 0.05
      << 0.05 << 1.0 << 0.0 << F(18, 7) << 0.0;
    r.new_record();
    for (int n = 0; n < m.atom_count; ++n) {
      const int type = m.atom_type[n];
      // atom_type counts from 1 but sfac_names from 0. A type outside the list gives a blank name
      // instead of a read outside the array.
      const std::string name = type >= 1 && type <= m.sfac_count ? m.sfac_names[type - 1] : std::string();
      std::array<double, 6> u = m.u[n];
      // An isotropic atom has its single U in u[0] and zeros after it, so u[1] and u[2] tell the
      // two kinds apart.
      const int isotropic = std::abs(u[1]) + std::abs(u[2]) > 0 ? 0 : 1;
      // In SHELX a negative isotropic U is a multiplier on the U of an earlier atom (-1.2 means
      // 1.2 times), not a displacement, so 0.05 is written in its place.
      if (isotropic == 1 && u[0] < 0) u = {0.05, 0, 0, 0, 0, 0};
      // SHELX occupancies include the share due to site symmetry. Multiplying by the count from
      // OVXGETSGM takes it out: 0.5 on a site of order 2 becomes 1.0. The serial number runs
      // through all atoms and does not restart for each element.
      r << fortio::lit("ATOM ") << A(2) << xtalmath::padded(name.substr(0, std::min<std::size_t>(name.size(), 2)), 2)
        << I(6) << n + 1 << F(15, 6) << m.occupancy[n] * OVXGETSGM(m, m.xyz[n]) << I(3) << isotropic << F(11, 6)
        << m.xyz[n][0] << m.xyz[n][1] << m.xyz[n][2];
      r.new_record();
      r << fortio::lit("CON U[11]=  ") << F(11, 6);
      for (double v : u) r << v;
      r.new_record();
    }
    line("END");
    line("#LIST     12");
    line("FULL");
    line("END");
    line("#LIST     31");
    r << fortio::lit("AMULT  ") << F(7, 5) << 0.0001;
    r.new_record();
    constexpr double to_radians = 0.0174532924;
    std::array<double, 6> variance{};
    // The variances are divided by the same 0.0001 that the AMULT line announces, so the two must
    // change together; this keeps small values visible in six decimals. A length uncertainty of
    // 0.002 gives 0.000004 / 0.0001 = 0.04. Angle uncertainties are turned from degrees into
    // radians first.
    for (std::size_t k = 0; k < 6; ++k) {
      const double su = k < 3 ? m.cell_su[k] : m.cell_su[k] * to_radians;
      variance[k] = su * su / 0.0001;
    }
    r << fortio::lit("MATRIX  ") << F(10, 6) << variance[0] << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    r.new_record();
    // The matrix goes out as its upper triangle: the MATRIX line holds six values, and row k here
    // holds 6 - k, from five down to one. The terms off the diagonal are zero.
    for (std::size_t k = 1; k < 6; ++k) {
      r << fortio::lit("CONTIN  ") << F(10, 6) << variance[k];
      for (std::size_t zero = k + 1; zero < 6; ++zero) r << 0.0;
      r.new_record();
    }
    line("END");
  }
  // The last record of r is closed by now, so text appended directly to out begins on a fresh
  // line.
  out += list30_text(list30);
  out += "#SCRIPT XORVEX\nEND\n";
  return out;
}

// The program is looked for first, so a missing one leaves no folder or copies behind. Each failed
// check shows a message and returns before anything is started. The copies of the reflections and
// the .ins are renewed on each run, even when the import script is kept.
void RUN_CRYSTALS() {
  const std::vector<std::string> command = slot_program_command(program_slot::Crystals);
  const std::string program = command.empty() ? std::string() : installed_program(command.front());
  if (program.empty()) {
    OVXINFOMESSAGE(start_files::missing_program_advice(
        "CRYSTALS", command.empty() ? std::string("the CRYSTALS executable") : command.front()));
    return;
  }
  const fs::path structure_folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  const fs::path folder = structure_folder / "wincrys";
  try {
    syskit::make_folder(folder);
  } catch (const std::exception&) {}
  // This test decides, not the exception swallowed above: a folder that exists is enough, whatever
  // make_folder reported.
  if (!syskit::is_folder(folder)) {
    OVXINFOMESSAGE("Cannot make subdirectory for CRYSTALS");
    return;
  }
  // The program works on copies of the project's files in its own folder.
  const auto copied = [&](int slot, const char* name, const char* missing) {
    const std::string from(xtalmath::trim(FILE_NAME_TABLE[slot]));
    if (from.empty() || !syskit::is_file(from)) {
      OVXINFOMESSAGE(missing);
      return false;
    }
    int ierr = 0;
    OVXCOPYFILE(from, (folder / name).string(), ierr);
    if (ierr != 0) OVXINFOMESSAGE(std::string("Cannot create wincrys/") + name);
    return ierr == 0;
  };
  // The test stops at the first file that fails, so the user sees one message and the .ins is not
  // tried without reflections.
  if (!copied(file_slot::current_reflection_file, "shelx.hkl", "No SHELX reflection file") ||
      !copied(file_slot::ins, "shelx.ins", "No name.INS file"))
    return;
  // An earlier script stays: the user may have edited it for this structure.
  if (!syskit::is_file(folder / "import")) {
    int mode = 1;
    SXMDLIN(mode);
    std::string symbol = F_GETHMSPACEGROUP();
    const SpaceGroupMatch match = SYMMPOS(symbol);
    int reload = 1;
    SXMDLIN(reload);  // the symbol lookup may have loaded the model anew; the script follows the .ins
    if (STRUCTURE_MODEL.atom_count <= 0) OVXINFOMESSAGE("WARNING : no atoms in INS file");
    start_files::write(folder / "import",
                       crystals_start_script(STRUCTURE_MODEL, match.second_symbol, read_list30(structure_folder)));
  }
  std::vector<std::string> arguments(command.begin() + 1, command.end());
  for (const char* word : {"/d", "CRYUSEFILE", "IMPORT"}) arguments.emplace_back(word);
  // command.size() - 1 is the number of configured arguments, so the folder lands right after them
  // and before /d. A command of "crystals -x" gives: -x, the folder with its slash, /d,
  // CRYUSEFILE, IMPORT.
  arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(command.size() - 1), folder.string() + "/");
  syskit::Command start(program, arguments);
  start.working_folder = folder;
  try {
    syskit::start_process(start);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Unable to start " + program + "%nl" + e.what());
  }
}

}  // namespace orvex
