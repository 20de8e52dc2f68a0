// The crystal-data job: gathering what the project knows, the checks of the sheet, and the writing
// of STRUCT.CIF and the instruction file.
#include "orvex/model/crystal_data.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fortio/whole_number.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/datcol_cif.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/ins_from_crystal_data.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/struct_cif.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/file_ops.hpp"
#include "text_files.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

CrystalDataSheet CRYSTAL_DATA_SHEET;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view formula_help =
    "%2nlLeave a space between element fields and NO space between    %nlelement and index. Special symbols Me Et "
    "Pp Bu Ph Cy and Cp    %nlare also acceptable:  examples%nlCp3 Co3 (C O)2   or   Mo (C O)3 (P (C H3)3)3   or   "
    "Co (P Me3)4";

// A count in a formula: whole numbers without decimals, fractions with as many as they need.
std::string count_text(double count) {
  if (count == std::floor(count) && std::abs(count) < 1e9) return std::to_string(static_cast<long long>(count));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", count);
  std::string s(buffer);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

bool is_hydrogen(const std::string& symbol) {
  const std::string u = xtalmath::upper(xtalmath::trim(symbol));
  return u == "H" || u == "D";
}

// Hotter than any crystal on a diffractometer, furnaces included.
constexpr double LARGEST_TEMPERATURE = 5000.0;

std::string number_text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// The numbers of the sheet that no crystal or instrument gives, which would go on the CELL, ZERR and TEMP
// cards and into STRUCT.CIF: held to the bounds the model reader holds those cards to, and to what a cell is.
std::optional<SheetFault> impossible_measurement(const CrystalDataSheet& s) {
  static constexpr const char* names[] = {"a", "b", "c", "alpha", "beta", "gamma"};
  // In the words of every reader of a wavelength, which here name no file: it was typed.
  if (std::string fault = xtalmath::wavelength_fault(s.wavelength); !fault.empty()) {
    fault[0] = 'T';
    return SheetFault{'I', fault};
  }
  // The cell goes on the CELL card: held to what every reader of that card takes, in the same words.
  const auto& p = s.cell.parameters();
  if (const std::string reason = xtalmath::cell_fault_reason(p); !reason.empty())
    return SheetFault{'I', "The cell is impossible: " + reason};
  // An uncertainty larger than its number measured nothing.
  for (std::size_t k = 0; k < 6; ++k)
    if (!(s.cell_su[k] >= 0 && s.cell_su[k] <= p[k]))
      return SheetFault{'I', std::string("The su of ") + names[k] + " = " + number_text(s.cell_su[k]) +
                                 " is impossible: it lies between 0 and the value itself"};
  if (!(s.theta_min >= 0 && s.theta_min <= 90) || !(s.theta_max >= 0 && s.theta_max <= 90))
    return SheetFault{'I', "A theta of the cell refinement is impossible: theta lies between 0 and 90 degrees"};
  if (!(s.temperature >= 0 && s.temperature <= LARGEST_TEMPERATURE))
    return SheetFault{'I', "The temperature " + number_text(s.temperature) +
                               " K is impossible: it lies between 0 (not known) and " +
                               number_text(LARGEST_TEMPERATURE) + " K"};
  return std::nullopt;
}

}  // namespace

std::string formula_item_text(const std::vector<std::string>& symbols, const std::vector<double>& counts) {
  std::string text;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    const std::string entry =
        std::string(xtalmath::trim(symbols[k])) + count_text(k < counts.size() ? counts[k] : 0) + " ";
    if (text.size() + entry.size() > FORMULA_LENGTH) {
      text += entry.substr(0, FORMULA_LENGTH - text.size());
      break;
    }
    text += entry;
  }
  return text;
}

std::optional<SheetFault> check_crystal_data_sheet(CrystalDataSheet& s, AcceptedCrystalData& accepted) {
  accepted = AcceptedCrystalData{};
  static constexpr std::string_view systems[] = {"triclinic",    "monoclinic", "orthorhombic", "tetragonal",
                                                 "rhombohedral", "trigonal",   "hexagonal",    "cubic"};
  const std::string typed_system(xtalmath::trim(s.crystal_system));
  std::string system = xtalmath::lower(typed_system);
  if (system.empty())
    system = "unknown";
  else if (std::find(std::begin(systems), std::end(systems), system) == std::end(systems))
    return SheetFault{'I', "Lattice setting " + typed_system +
                               " not recognised.%nlAcceptable lattice settings are:%nlTriclinic Monoclinic "
                               "Orthorhombic Tetragonal%nlRhombohedral Trigonal Hexagonal Cubic"};
  s.crystal_system = system;

  if (xtalmath::is_blank(s.description)) return SheetFault{'I', "Please give description of crystal morphology"};
  if (xtalmath::is_blank(s.colour)) return SheetFault{'I', "Please give colour of crystal"};
  if (xtalmath::is_blank(s.size_text)) return SheetFault{'I', "Please give crystal dimensions"};
  if (s.density < 0) {
    s.density = 0;
    return SheetFault{'I', "Measured density cannot be negative"};
  }
  if (s.density > 0) {
    const std::string method = xtalmath::lower(xtalmath::trim(s.density_method));
    if (method.empty() || method == "not measured" || method == "none" || method == "?")
      return SheetFault{'I', "Method for density measurement must be given"};
  }
  if (s.z <= 0) {
    s.z = 1;
    return SheetFault{'I', "Z cannot be zero or negative"};
  }
  if (auto fault = impossible_measurement(s)) return fault;

  // The dimensions may be typed with any separators ("0.30 x 0.20 x 0.10"); the field keeps only
  // the numbers, which the SIZE card takes in the order typed.
  for (char& c : s.size_text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) c = ' ';
  {
    int n = 0;
    FieldColumns start{}, width{};
    PARSE_(s.size_text, n, start, width);
    // Each size with its text as typed: the CIF keeps "0.30" as the file or the user wrote it.
    std::array<std::pair<double, std::string>, 3> sizes{};
    bool ok = n == 3;
    for (int k = 0; ok && k < 3; ++k) {
      const auto f = static_cast<std::size_t>(k);
      int ierr = 0;
      FFORMT_(s.size_text, start[f], width[f], sizes[f].first, ierr, 1);
      ok = ierr == 0 && start[f] >= 1 && width[f] >= 1 &&
           static_cast<std::size_t>(start[f] - 1 + width[f]) <= s.size_text.size();
      if (ok) sizes[f].second = s.size_text.substr(static_cast<std::size_t>(start[f] - 1), width[f]);
      sizes[f].first = std::abs(sizes[f].first);
    }
    if (!ok) return SheetFault{'I', "Please give 3 crystal dimensions:%nlmax,mid, min in mm"};
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    accepted.size_min = sizes[0].first;
    accepted.size_mid = sizes[1].first;
    accepted.size_max = sizes[2].first;
    accepted.size_texts = {sizes[2].second, sizes[1].second, sizes[0].second};
  }

  const std::string typed_group(xtalmath::trim(s.space_group));
  if (typed_group.empty() || xtalmath::lower(typed_group) == "unknown")
    return SheetFault{'I', "Please give the Hermann-Mauguin spacegroup symbol"};
  {
    std::string symbol = xtalmath::padded(typed_group, 80);
    const SpaceGroupMatch match = SYMMPOS(symbol);
    if (match.number == 0) {
      s.space_group.clear();
      return SheetFault{'I', "Unrecognised space group symbol " + typed_group};
    }
    std::string as_typed = typed_group;
    std::vector<std::string> cards;
    const int number = GETSPGRPOSNS(as_typed, cards);
    if (number <= 0) return SheetFault{0, ""};  // the space-group library has said why in its own box
    s.space_group = match.symbol.substr(0, std::min<std::size_t>(match.symbol.size(), 10));
    accepted.hall = match.hall.substr(0, std::min<std::size_t>(match.hall.size(), 17));
    accepted.spacegroup_number = number;
    accepted.symmetry_cards = std::move(cards);
  }

  {
    std::string formula = s.formula;  // CHFORM rewrites its argument; the field keeps the typing
    std::vector<std::string> symbols;
    std::vector<double> counts;
    int n = 0;
    CHFORM(formula, symbols, counts, n);
    const std::string shown(xtalmath::trim(s.formula));
    if (n == 0) return SheetFault{'I', "Please give the chemical formula." + std::string(formula_help)};
    if (n == formula_error::SYNTAX)
      return SheetFault{'I', "Syntax error in formula:    %nl" + shown + std::string(formula_help)};
    if (n == formula_error::TOO_LONG) return SheetFault{0, ""};  // CHFORM has shown its own box
    if (n < 0) {
      static constexpr std::string_view texts[] = {
          "Illegal special symbol in:", "Unrecognised element in:", "Brackets not matched in:", "Conversion error in:",
          "Too many different atoms in:"};
      const int index = -n - 2;
      const std::string_view text = index >= 0 && index < 5 ? texts[index] : "Syntax error in formula:";
      return SheetFault{'E', xtalmath::padded(text, 28) + "%nl" + shown};
    }
    symbols.resize(static_cast<std::size_t>(n));
    counts.resize(static_cast<std::size_t>(n));
    // The content of the cell, Z times each count, goes to the UNIT card as whole numbers.
    for (std::size_t k = 0; k < counts.size(); ++k)
      if (!fortio::whole_number(s.z * counts[k]))
        return SheetFault{'E', "The count " + number_text(counts[k]) + " of " + symbols[k] + " times Z = " +
                                   std::to_string(s.z) + " is no number of atoms in the cell:%nl" + shown};
    accepted.symbols = std::move(symbols);
    accepted.counts = std::move(counts);
  }
  accepted.crystal_system = system;
  return std::nullopt;
}

std::string assumed_wavelength_words() {
  return "No file of the project states the wavelength (CELL card, struct.cif, orientation file): " +
         xtalmath::fixed(ASSUMED_WAVELENGTH, 5) + " A (Mo K-alpha) is assumed";
}

std::optional<int> estimate_z(double cell_volume, const std::string& formula_text) {
  std::string formula = formula_text;
  std::vector<std::string> symbols;
  std::vector<double> counts;
  int n = 0;
  CHFORM(formula, symbols, counts, n);
  if (n <= 0) return 0;
  double heavy = 0, hydrogen = 0;
  bool carbon = false, has_h = false;
  for (int k = 0; k < n; ++k) {
    const std::string u = xtalmath::upper(xtalmath::trim(symbols[static_cast<std::size_t>(k)]));
    const double c = counts[static_cast<std::size_t>(k)];
    if (is_hydrogen(u)) {
      hydrogen += c;  // H and D both count
      has_h = true;
    } else {
      heavy += c;
    }
    carbon = carbon || u == "C";
  }
  const double per_atom = carbon && has_h ? 14.0 : 15.0;
  if (heavy <= 0 || cell_volume <= 0) return std::nullopt;
  // An estimate beyond the whole numbers of an int (a volume of 1e300) is none.
  return fortio::whole_number(cell_volume / per_atom / (heavy + 0.333 * hydrogen));
}

namespace {

std::string short_name(const std::string& path) { return fs::path(path).filename().string(); }

// The first file of the project that states the wavelength gives it, so that a Cu project without an
// orientation file stays a Cu project: the model's CELL card, the crystal-data CIF, the orientation file.
void choose_wavelength(CrystalDataSheet& s) {
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.cell_read && xtalmath::wavelength_fault(m.wavelength).empty()) {
    s.wavelength = m.wavelength;
    const int slot = m.reader_status == reader_status::USED_RES ? file_slot::res : file_slot::ins;
    s.wavelength_source = "the CELL card of " + short_name(FILE_NAME_TABLE[slot]);
  } else if (const auto stated = cif_wavelength()) {
    s.wavelength = stated->wavelength;
    s.wavelength_source = stated->file;
  } else if (const auto omx = omx_wavelength(FILE_NAME_TABLE[file_slot::omx])) {
    s.wavelength = *omx;
    s.wavelength_source = short_name(FILE_NAME_TABLE[file_slot::omx]);
  } else {
    s.wavelength = ASSUMED_WAVELENGTH;
    s.wavelength_source.clear();
  }
}

// What the project already knows, into the sheet.
void gather_sheet(CrystalDataSheet& s) {
  StructureModel& m = STRUCTURE_MODEL;
  s.crystal_system = F_GETCRYSTALSYSTEM();
  if (xtalmath::lower(s.crystal_system) == "unknown") s.crystal_system = CRYSTAL_INFO.crystal_system;
  s.space_group = CRYSTAL_INFO.space_group.substr(0, std::min<std::size_t>(CRYSTAL_INFO.space_group.size(), 10));
  if (xtalmath::lower(xtalmath::trim(s.space_group)) == "unknown") s.space_group = F_GETHMSPACEGROUP().substr(0, 10);
  s.colour = F_GETCRYSTALCOLOR();
  s.description = F_GETCRYSTALDESCR();
  s.size_text = F_GETCRYSTALSIZE();
  F_GETPROGRAMINFO();

  s.reflections_used = F_GETCELLREFLNS();
  s.theta_max = F_GETCELLMAXTHETA();
  s.theta_min = F_GETCELLMINTHETA();
  s.cell = xtalmath::UnitCell(m.cell.parameters());
  s.cell_su = m.cell_su;
  // A CELL card without a ZERR card states no s.u.: those of the crystal-data CIF for the same cell stand.
  if (m.cell_read && std::all_of(s.cell_su.begin(), s.cell_su.end(), [](double x) { return x == 0; }))
    if (const auto su = cif_cell_su(s.cell.parameters())) s.cell_su = *su;
  // The temperature of the crystal-data files, else that of the model's TEMP card (degrees Celsius), else
  // none: a guess such as room temperature would pass for a measured value in every CIF after it.
  if (const auto measured = cell_measurement_temperature()) {
    s.temperature = *measured;
    s.temperature_text = cell_measurement_temperature_text().value_or("");
  } else if (m.temperature_read)
    s.temperature = std::round((m.temperature - 273.0 + 273.15) * 100.0) / 100.0;
  else
    s.temperature = 0;
  s.density = F_GETEXPTDENSITY();

  if (m.cell.a() + m.cell.b() + m.cell.c() <= 3.1) {
    if (F_GETCIFCELL() != 1) {
      if (READXPRFILE() == 1) {
        const ExperimentCell& e = EXPERIMENT_CELL;
        m.cell = xtalmath::UnitCell(e.lengths[0], e.lengths[1], e.lengths[2], e.angles[0], e.angles[1], e.angles[2]);
        for (int i = 0; i < 3; ++i) {
          m.cell_su[static_cast<std::size_t>(i)] = e.length_su[static_cast<std::size_t>(i)];
          m.cell_su[static_cast<std::size_t>(i + 3)] = e.angle_su[static_cast<std::size_t>(i)];
        }
      }
      if (m.cell.a() <= 1.0) RDSXPAR();
      s.cell = xtalmath::UnitCell(m.cell.parameters());
      s.cell_su = m.cell_su;
    }
  }

  // After the cell: its reader from the crystal-data CIF fills in a wavelength of its own.
  choose_wavelength(s);

  s.formula = std::string(xtalmath::trim(CRYSTAL_INFO.formula));
  if (s.formula.empty()) s.formula = F_GETCHEMICALFORMULA();
  s.density_method = F_GETDENSITYMETHOD();
  if (s.density_method == "?" || s.density_method == "none") s.density_method = "not measured";

  if (xtalmath::lower(xtalmath::trim(s.crystal_system)) == "unknown") m.cell = s.cell;
  s.z = m.z;
  if (s.z == 0) s.z = F_GETIZ();
  if (s.z == 0) s.z = m.operator_count * m.lattice_point_count * (m.acentric == 0 ? 2 : 1);
}

// A project file about to be replaced is first copied beside itself under the next free number (struct001.cif);
// false, with the reason in error, when that copy cannot be made: the file is then left as it is.
bool keep_numbered_backup(const fs::path& file, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return true;  // nothing to keep; what is in the way is said by the writer
  try {
    syskit::copy_to_numbered_file(file, file.parent_path(), file.stem().string(), file.extension().string());
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace

int run_crystal_data_job(int mode, const CrystalDataEditor& edit) {
  OVXSTARTJOB("INITIALISE_FILES", 0);
  CrystalDataSheet& s = CRYSTAL_DATA_SHEET;
  s = CrystalDataSheet{};
  const bool write_cif = true;
  bool write_ins = mode == 0;
  s.hklf3 = 0;
  s.hklf4 = 1;
  const bool neutron = F_GETPROBERADIATION().substr(0, 8) == "neutron";
  s.neutron = neutron ? 1 : 0;
  s.xray = neutron ? 0 : 1;

  CREATEDATCOLCIF(PROJECT_STATE.structure_name);
  gather_sheet(s);
  if (s.wavelength_source.empty()) write_to_job_window(" --->>> " + assumed_wavelength_words());

  const std::string ins = FILE_NAME_TABLE[file_slot::ins];
  if (mode == 0 && existing_file(ins) && JOB_CONTROL.automatic_run == 0) {
    int answer = 0;
    OVXQUESTIONMESSAGE("The file " + short_name(ins) + " already exists. Overwrite?", answer);
    if (answer != 1) write_ins = false;
    if (answer != 1 && answer != 2) {
      OVXENDJOB(0);
      return -1;
    }
  }

  AcceptedCrystalData accepted;
  while (true) {
    if (edit && !edit(s, mode)) {
      OVXENDJOB(0);
      return -1;
    }
    const auto fault = check_crystal_data_sheet(s, accepted);
    if (!fault) break;
    if (fault->kind == 'E')
      OVXERRORMESSAGE(fault->message);
    else if (fault->kind == 'I')
      OVXINFOMESSAGE(fault->message);
    if (!edit) {
      // Nobody can mend the sheet: the job ends as a Cancel ends it.
      OVXENDJOB(0);
      return -1;
    }
  }

  StructureModel& m = STRUCTURE_MODEL;
  m.sfac_count = static_cast<int>(std::min<std::size_t>(accepted.symbols.size(), MAX_SFAC_TYPES));
  for (int t = 0; t < m.sfac_count; ++t) {
    m.sfac_names[static_cast<std::size_t>(t)] = accepted.symbols[static_cast<std::size_t>(t)];
    m.unit_counts[static_cast<std::size_t>(t)] =
        fortio::whole_number(s.z * accepted.counts[static_cast<std::size_t>(t)]).value_or(0);
  }
  m.wavelength = s.wavelength;
  m.cell = s.cell;
  m.cell_su = s.cell_su;

  bool cif_written = false;
  if (write_cif) {
    // The old STRUCT.CIF stays until the new one is complete; only the toolbox's leftover goes.
    remove_scratch_file("ciftbx.tmp");
    const auto existing = existing_file(FULLPATH("struct.cif"));
    const fs::path target = existing ? *existing : fs::path(FULLPATH("struct.cif"));
    StructCifContent content;
    content.block_name = PROJECT_STATE.structure_name;
    content.creation_date = cif_creation_date(PROJECT_STATE.cif_time_offset);
    content.new_symmetry_names = OPTION_FLAGS.on(option::UseNewCIFSymmetryNames);
    for (int t = 0; t < m.sfac_count; ++t) {
      content.type_symbols.push_back(m.sfac_names[static_cast<std::size_t>(t)]);
      content.type_counts.push_back(m.unit_counts[static_cast<std::size_t>(t)]);
    }
    std::string error;
    const bool kept = keep_numbered_backup(target, error);
    const StructCifWrite written =
        kept ? write_struct_cif(target, s, accepted, content, error) : StructCifWrite::failed;
    cif_written = written == StructCifWrite::written;
    if (!kept)
      OVXINFOMESSAGE("struct.cif is unchanged: no backup of it could be made (" + error + ")");
    else if (written == StructCifWrite::not_opened)
      OVXINFOMESSAGE("Failure opening struct.cif");
    else if (written == StructCifWrite::failed)
      OVXINFOMESSAGE("Failure writing struct.cif: " + error);
  }

  bool ins_written = false;
  if (write_ins) {
    const auto cards = crystal_data_ins_cards(s, accepted.symmetry_cards, PROJECT_STATE.structure_name);
    std::string error;
    ins_written = keep_numbered_backup(ins, error) && write_crystal_data_ins(ins, cards, error);
    if (ins_written) {
      int reload = 1;
      SXMDLIN(reload);
    } else {
      OVXINFOMESSAGE("Failure writing " + short_name(ins) + ": " + error);
    }
  }

  if (JOB_CONTROL.automatic_run == 0) {
    if (ins_written && cif_written)
      OVXINFOMESSAGE("New " + std::string(short_name(ins)) + " and struct.cif files written");
    else if (ins_written)
      OVXINFOMESSAGE("New " + std::string(short_name(ins)) + " file written");
    else if (cif_written)
      OVXINFOMESSAGE("New struct.cif file written");
  }
  OVXENDJOB(0);
  return 0;
}

CrystalDataSheet gathered_crystal_data_sheet() {
  CrystalDataSheet s;
  gather_sheet(s);
  return s;
}

}  // namespace orvex
