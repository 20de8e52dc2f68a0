// Model > "E-Statistics": the job, the module's instruction file, the merge of the reflections, the
// crystal data with their Z estimate, and the verdict handed to the space-group assignment.
#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <optional>

#include "fortio/edit.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/subsystem_services.hpp"
#include "sort_merge_text.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/unit_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace fs = std::filesystem;

namespace {

using detail::records;

// H to U without the noble gases, each with the element of the scattering table that stands in for it.
struct SpeciesEntry {
  const char* symbol;
  const char* code;
};
constexpr SpeciesEntry species_table[] = {
    {"H", "H"},   {"Li", "LI"}, {"Be", "BE"}, {"B", "B"},   {"C", "C"},   {"N", "N"},   {"O", "O"},   {"F", "F"},
    {"Na", "NA"}, {"Mg", "MG"}, {"Al", "AL"}, {"Si", "SI"}, {"P", "P"},   {"S", "S"},   {"Cl", "CL"}, {"K", "K"},
    {"Ca", "CA"}, {"Sc", "CA"}, {"Ti", "TI"}, {"V", "V"},   {"Cr", "CR"}, {"Mn", "MN"}, {"Fe", "FE"}, {"Co", "CO"},
    {"Ni", "NI"}, {"Cu", "CU"}, {"Zn", "ZN"}, {"Ga", "ZN"}, {"Ge", "AS"}, {"As", "AS"}, {"Se", "SE"}, {"Br", "BR"},
    {"Rb", "RB"}, {"Sr", "SR"}, {"Y", "ZR"},  {"Zr", "ZR"}, {"Nb", "MO"}, {"Mo", "MO"}, {"Tc", "RU"}, {"Ru", "RU"},
    {"Rh", "RH"}, {"Pd", "PD"}, {"Ag", "AG"}, {"Cd", "CD"}, {"In", "SN"}, {"Sn", "SN"}, {"Sb", "SB"}, {"Te", "I"},
    {"I", "I"},   {"Cs", "CS"}, {"Ba", "BA"}, {"La", "BA"}, {"Ce", "BA"}, {"Pr", "BA"}, {"Nd", "BA"}, {"Pm", "BA"},
    {"Sm", "BA"}, {"Eu", "BA"}, {"Gd", "BA"}, {"Tb", "BA"}, {"Dy", "BA"}, {"Ho", "W"},  {"Er", "W"},  {"Tm", "W"},
    {"Yb", "W"},  {"Lu", "W"},  {"Hf", "W"},  {"Ta", "W"},  {"W", "W"},   {"Re", "OS"}, {"Os", "OS"}, {"Ir", "OS"},
    {"Pt", "PT"}, {"Au", "AU"}, {"Hg", "HG"}, {"Tl", "PB"}, {"Pb", "PB"}, {"Bi", "BI"}, {"Po", "BI"}, {"At", "BI"},
    {"Fr", "BI"}, {"Ra", "BI"}, {"Ac", "BI"}, {"Th", "BI"}, {"Pa", "BI"}, {"U", "BI"},
};
static_assert(std::size(species_table) == 86);

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lattice number of the first LATT card of an instruction file (1 when there is none or it does not
// read), made positive, 1 above 7.
int lattice_number_of(const std::string& ins) {
  std::ifstream in(ins);
  std::string line;
  int latt = 1;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string card = xtalmath::upper(xtalmath::trim(std::string_view(line).substr(0, 80)));
    if (card.rfind("LATT", 0) != 0) continue;
    int value = 0, ierr = 0;
    xtalmath::READIBUF(card.size() > 4 ? std::string_view(card).substr(4) : std::string_view(), value, ierr);
    if (ierr == 0) latt = value;
    break;
  }
  latt = std::abs(latt);
  return latt >= 1 && latt <= 7 ? latt : 1;
}

}  // namespace

std::string estats_species_code(std::string_view name) {
  if (name.empty()) return {};
  std::string symbol(1, xtalmath::to_upper(name[0]));
  if (name.size() > 1 && name[1] != ' ') symbol += xtalmath::to_lower(name[1]);
  for (const SpeciesEntry& e : species_table)
    if (symbol == e.symbol) return e.code;
  return {};
}

std::string estats_instruction_text(const StructureModel& model, int lattice) {
  std::string text;
  text += "TITL " + xtalmath::padded(model.title, TITLE_LENGTH) + '\n';
  text += records(fortio::Format("('CELL  ',6F10.4)"), model.cell.a(), model.cell.b(), model.cell.c(),
                  model.cell.alpha(), model.cell.beta(), model.cell.gamma()) +
          '\n';
  text += model.acentric == 1 ? "NON\n" : "CEN\n";
  static constexpr std::string_view letters = "PIRFABC";
  const int latt = lattice >= 1 && lattice <= 7 ? lattice : 1;
  text += std::string("LATT  ") + letters[static_cast<std::size_t>(latt - 1)] + '\n';
  text += "SYMM    X, Y, Z\n";
  for (int n = 2; n <= model.operator_count; ++n) {
    const xtalmath::RealSymOp& op = model.op(n);
    std::string row_text;
    for (std::size_t i = 0; i < 3; ++i) {
      std::string row = operator_row_text(op.r(i, 0), op.r(i, 1), op.r(i, 2), op.tran[i]);
      row.erase(std::remove(row.begin(), row.end(), ' '), row.end());
      if (i > 0) row_text += ',';
      row_text += row;
    }
    text += "      " + row_text.substr(0, std::min<std::size_t>(row_text.size(), 66)) + '\n';
  }
  std::string contents = "CONTENTS  ";
  int listed = 0;
  for (int t = 0; t < model.sfac_count && listed < estats_max_species; ++t) {
    const std::string code = estats_species_code(model.sfac_names[static_cast<std::size_t>(t)]);
    if (code.empty()) continue;
    const std::string count = records(fortio::Format("(I8)"), model.unit_counts[static_cast<std::size_t>(t)]);
    contents += code + ' ' + std::string(xtalmath::trim(count)) + ' ';
    ++listed;
  }
  text += contents + '\n';
  text += "END\n";
  return text;
}

// ---------------------------------------------------------------------------------------------------
// The crystal data when there is no instruction file, and their Z estimate

int estimate_z(const xtalmath::UnitCell& cell, const std::string& formula, int z) {
  if (cell.a() + cell.b() + cell.c() <= 3.0) return z;
  std::string text = formula;
  std::vector<std::string> symbols;
  std::vector<double> counts;
  int n = 0;
  CHFORM(text, symbols, counts, n);
  if (n < 1) return z;
  double n_h = 0, n_x = 0;
  bool carbon = false, hydrogen = false;
  for (int i = 0; i < n; ++i) {
    const std::string& s = symbols[static_cast<std::size_t>(i)];
    const std::string symbol(xtalmath::trim(s));
    if (symbol == "H" || symbol == "D") {
      n_h += counts[static_cast<std::size_t>(i)];
      hydrogen = true;
    } else {
      n_x += counts[static_cast<std::size_t>(i)];
    }
    if (symbol == "C") carbon = true;
  }
  if (n_x <= 0) return z;
  const double v = cell.volume();
  if (v <= 0) return z;
  const double per_atom = carbon && hydrogen ? 14.0 : 15.0;
  return static_cast<int>(std::lround(v / per_atom / (0.333 * n_h + n_x)));
}

void ES_PREP1(int& latt) {
  latt = 1;
  StructureModel& m = STRUCTURE_MODEL;
  m.acentric = 0;
  m.operator_count = 1;
  m.lattice_point_count = 1;
  m.z = 1;
  xtalmath::UnitCell cell(m.cell.parameters());
  std::array<double, 6> su = m.cell_su;
  // Called only for a project without an instruction file: the diffractometer's cell, or the model's, is
  // offered in the crystal-data window, where the user sees and confirms it.
  (void)GETUNITCELLPARAMETERS(cell, su);
  std::string formula(xtalmath::trim(CRYSTAL_INFO.formula));
  if (formula.empty()) formula = std::string(xtalmath::trim(F_GETCHEMICALFORMULA()));
  int z = m.z;
  // The automatic run has taken the cell from the project's crystal-data files, and asks nothing before the
  // crystal-data sheet: Z is the one that the cell volume holds of the formula.
  const bool automatic = JOB_CONTROL.automatic_run != 0 && cell.a() + cell.b() + cell.c() > 3.0;
  if (automatic) z = std::max(1, estimate_z(cell, formula, z));
  const EstatsCrystalData& dialog = automatic ? EstatsCrystalData{} : estats_windows().crystal_data;
  while (true) {
    if (dialog && dialog(cell, su, formula, z) != 2) {
      latt = 99;
      return;
    }
    // A cell of ones is no cell given: statistics on a cell made up for it would pass for the crystal's.
    if (cell.a() + cell.b() + cell.c() <= 3.0) {
      OVXINFOMESSAGE(
          "No cell is given: the E statistics need the crystal's cell (the CELL card of the instruction "
          "file, or the cell of struct.cif or dreduc.cif).");
      if (!dialog) {
        latt = 99;
        return;
      }
      continue;
    }
    if (!cell.is_valid() || std::max({cell.a(), cell.b(), cell.c()}) > LARGEST_CELL_EDGE_READ) {
      OVXINFOMESSAGE(std::string("The cell entered is no cell: ") +
                     (cell.is_valid() ? "an edge is longer than any cell has" : cell.fault()) + ".");
      if (!dialog) {
        latt = 99;
        return;
      }
      continue;
    }
    m.cell = cell;
    m.cell_su = su;
    m.z = z;
    CRYSTAL_INFO.formula = formula;
    std::string text = formula;
    std::vector<std::string> symbols;
    std::vector<double> counts;
    int n = 0;
    CHFORM(text, symbols, counts, n);
    if (n >= 1) {
      m.sfac_count = std::min(n, MAX_SFAC_TYPES);
      for (int t = 0; t < m.sfac_count; ++t) {
        m.sfac_names[static_cast<std::size_t>(t)] =
            std::string(xtalmath::trim(symbols[static_cast<std::size_t>(t)]).substr(0, SFAC_NAME_LENGTH));
        m.unit_counts[static_cast<std::size_t>(t)] =
            static_cast<int>(std::lround(counts[static_cast<std::size_t>(t)] * z));
      }
      return;
    }
    OVXINFOMESSAGE("Error in chemical formula string");
    if (!dialog) {
      latt = 99;
      return;
    }
  }
}

void ES_PREP(int& ierr) {
  ierr = 0;
  int latt = 1;
  const std::string& ins = FILE_NAME_TABLE[file_slot::ins];
  if (xtalmath::is_blank(ins) || !syskit::is_file(ins)) {
    ES_PREP1(latt);
    if (latt == 99) {
      ierr = 1;
      return;
    }
  } else {
    int mode = 1;
    SXMDLIN(mode);
    const StructureModel& m = STRUCTURE_MODEL;
    if (m.reader_error == 0 && !m.cell_read) {
      // Statistics on the stand-in cell of ones would pass for the structure's.
      OVXINFOMESSAGE(missing_cell_message("the E-statistics run"));
      ierr = 1;
      return;
    }
    if (m.reader_error != 0) {
      // The statistics would be those of what was read before the fault. A number the reader refused has
      // had its own box, with the file, the line and the number, once while the program runs: the step says
      // in its own words that it stops short of the file.
      OVXINFOMESSAGE(unread_model_words(m, literal_text(fs::path(ins).filename().string())) +
                     ".%nlThe E-statistics need its cell, symmetry and contents.");
      ierr = 1;
      return;
    }
    latt = lattice_number_of(ins);
  }
  try {
    syskit::write_file_atomic(scratch_file("e-stats.ins"), estats_instruction_text(STRUCTURE_MODEL, latt));
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(std::string("Cannot write e-stats.ins: ") + e.what());
    ierr = 1;
  }
}

// ---------------------------------------------------------------------------------------------------
// The merge

bool estats_merge(const StructureModel& model, const std::string& file, const std::string& scratch,
                  const std::function<void(std::string_view)>& listing, std::vector<EstatsReflection>& merged,
                  std::string& message, const EstatsReading& reading) {
  merged.clear();
  MergeSymmetry sym;
  if (!build_merge_symmetry(model, sym, message)) return false;
  std::optional<HklRecordReader> in;
  try {
    in.emplace(file, HklReadOptions{HklFields::batch});
  } catch (const std::exception&) {
    message = "Cannot open the reflection file " + file_in_words(file);
    return false;
  }
  // The values as the reflection list keeps them: I below 1e-6 becomes 0.01, sigma its magnitude and
  // at least 0.01.
  long read = 0, out_of_range = 0, not_written = 0, forbidden = 0, out_of_reach = 0;
  double sum_isigma = 0, forbidden_isigma = 0;
  int forbidden_lattice = 0;
  const HklfRecords card(reading.hklf.settings);
  OffLattice off;
  // The name as it is spelled on disk, whole.
  const std::optional<fs::path> found = syskit::resolve_case(file);
  std::string name = (found ? *found : fs::path(file)).filename().string();
  // A cell of ones stands in for none: no reflection's reach is judged by it.
  const double wavelength = model.cell.a() + model.cell.b() + model.cell.c() > 3.0 ? model.wavelength : 0.0;
  try {
    // The records in the model's axes, with the values as the reflection list keeps them.
    struct Kept {
      int h, k, l;
      double intensity, sigma;
    };
    std::vector<Kept> kept;
    std::optional<ReflectionBeyondReach> beyond;
    for (HklRecord r; in->next(r) == HklLine::record;) {
      std::array<int, 3> index{};
      double intensity = 0, sigma = 0;
      card.values(r.intensity, r.sigma, intensity, sigma);
      const bool whole = card.indices(r.h, r.k, r.l, index);
      off.add(!whole, intensity, std::abs(sigma));
      if (!whole) continue;
      if (intensity < 1e-6) intensity = 0.01;
      sigma = std::abs(sigma);
      if (sigma <= 1e-6) sigma = 0.01;
      ++read;
      sum_isigma += std::abs(intensity / sigma);
      // lambda = 2 d sin(theta): no angle reaches a spacing below half the wavelength. Such a record is no
      // measurement at this wavelength, and the solution passes it over.
      if (const double d = model.cell.d(index[0], index[1], index[2]); wavelength > 0 && wavelength > 2 * d) {
        if (!beyond)
          beyond = ReflectionBeyondReach{index, d, name + ", line " + std::to_string(in->line_number()), wavelength,
                                         reading.cell_card.empty() ? "the crystal data" : reading.cell_card};
        ++out_of_reach;
        continue;
      }
      kept.push_back({index[0], index[1], index[2], intensity, sigma});
    }
    // Where the reflections the wavelength reaches end short of atomic resolution, no structure can be
    // solved from them: the wavelength is too long for these data (a slip on the card, or the data of another
    // radiation), and the run is told so before anything is made of it.
    if (beyond && wavelength / 2 > ATOMIC_RESOLUTION) {
      message = impossible_theta_text(*beyond) +
                ": the wavelength is too long for these data: " + std::to_string(out_of_reach) + " of their " +
                std::to_string(read) +
                " reflections lie beyond its reach, and the others end at d = " + xtalmath::fixed(wavelength / 2, 3) +
                " A, short of the " + xtalmath::fixed(ATOMIC_RESOLUTION, 1) + " A a structure's atoms need";
      return false;
    }
    // The centring the data show, by the lattice test of the space-group steps (on the values as the
    // reflection list stores them).
    int lattice = 0;
    if (reading.find_centring && !kept.empty()) {
      ReflectionColumns columns;
      columns.reserve(kept.size());
      for (const Kept& r : kept)
        columns.add(r.h, r.k, r.l, static_cast<float>(r.intensity), static_cast<float>(r.sigma));
      lattice = count_lattice_exceptions(columns.span()).suggested;
    }
    ObservationSorter sorter(scratch);
    for (const Kept& r : kept) {
      const int h = r.h, k = r.k, l = r.l;
      const double intensity = r.intensity, sigma = r.sigma;
      if (lattice > 0 && lattice_forbids(lattice, h, k, l)) {
        ++forbidden;
        forbidden_isigma += std::abs(intensity / sigma);
        continue;
      }
      if (!sort_key_fits(h, k, l)) {
        ++out_of_range;
        continue;
      }
      const Representative rep = merge_representative(sym, h, k, l);
      if (rep.absent) continue;
      const double f = std::sqrt(std::abs(intensity));
      sorter.add(rep.key, static_cast<float>(f), static_cast<float>(0.5 * sigma / std::max(f, 0.1)));
    }
    forbidden_lattice = lattice;
    if (off.misfit()) {
      message = off_lattice_words(off, reading.hklf, name);
      return false;
    }
    if (read == 0) {
      message = "No reflections read !";
      return false;
    }
    // In the column of 12 characters it has always had.
    if (name.size() < 12) name.resize(12, ' ');
    detail::to_window(listing, records(fortio::Format("(/,A,A,1X,A,1X,A,F8.2)"), fortio::widened(fortio::I(6), read),
                                       " reflections read from file", name,
                                       " Mean I/sig(I)  = ", sum_isigma / static_cast<double>(read)));

    std::string record;
    sorter.merge([&](std::span<const SortObservation> g) {
      double f = g.front().f, s = g.front().sigma;
      if (g.size() >= 2) {
        double sw = 0, swf = 0;
        for (const SortObservation& o : g) {
          const double w = 1.0 / (static_cast<double>(o.sigma) * o.sigma);
          sw += w;
          swf += w * o.f;
        }
        f = swf / sw;
        s = 1 / std::sqrt(sw);
      }
      int h, k, l;
      sort_key_indices(g.front().key, h, k, l);
      // The statistics see each value as its record carries it.
      record.clear();
      if (format_shelx_record(record, h, k, l, static_cast<float>(f * f), static_cast<float>(2 * f * s), 1) !=
          RecordStatus::written) {
        ++not_written;
        return;
      }
      HklRecord x;
      read_hkl_record(record, x);
      merged.push_back({x.h, x.k, x.l, x.intensity, x.sigma});
    });
  } catch (const std::exception& e) {
    message = e.what();
    return false;
  }
  const fortio::Format count_line("(1X,A,A)");
  const auto count = [](long n) { return fortio::widened(fortio::I(6), n); };
  for (const std::string& line : in->notes()) detail::to_window(listing, " " + line);
  if (off.count > 0)
    detail::to_window(listing, " " + off_lattice_words(off, reading.hklf, std::string(xtalmath::trim(name))));
  if (out_of_reach > 0)
    detail::to_window(listing, " " + std::to_string(out_of_reach) + " reflections of " +
                                   std::string(xtalmath::trim(name)) + " lie beyond the reach of the wavelength " +
                                   xtalmath::fixed(wavelength, 5) + " A of " +
                                   (reading.cell_card.empty() ? "the crystal data" : reading.cell_card) + " (d below " +
                                   xtalmath::fixed(wavelength / 2, 4) +
                                   " A) and are passed over, as the solution passes them over: check the wavelength");
  if (forbidden > 0) {
    static constexpr std::array<std::string_view, 8> lattices = {"",
                                                                 "A-centred",
                                                                 "B-centred",
                                                                 "C-centred",
                                                                 "body-centred (I)",
                                                                 "face-centred (F)",
                                                                 "rhombohedral (obverse)",
                                                                 "rhombohedral (reverse)"};
    const std::string_view lattice = lattices[static_cast<std::size_t>(std::clamp(forbidden_lattice, 0, 7))];
    detail::to_window(listing, " " + std::to_string(forbidden) + " reflections that the " + std::string(lattice) +
                                   " lattice forbids (mean I/sig(I) " +
                                   xtalmath::fixed(forbidden_isigma / static_cast<double>(forbidden), 2) +
                                   ") are left out: the data show that centring, and the statistics are those of "
                                   "the reflections it allows");
  }
  if (out_of_range > 0)
    detail::to_window(listing, records(count_line, count(out_of_range),
                                       " reflections with indices outside -127 ... 127 were skipped"));
  if (not_written > 0)
    detail::to_window(listing, records(count_line, count(not_written),
                                       " merged reflections too large for their fields were left out"));
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The job

namespace {

void reset_verdict() {
  CRYSTAL_INFO.centricity = 'u';
  CRYSTAL_INFO.e_stat_acentric = 1.0;
  CRYSTAL_INFO.e_stat_centric = 1.0;
}

constexpr std::string_view warning_text =
    "%nl%cn***** WARNING ******%ffThe E-statistics are only a GUIDE as to the presence of a centre  of "
    "symmetry.%nlThe calculated probability distributions assume a random distribution of like%nlatoms in the "
    "unit cell. Any deviation from this assumption, such  as flat ring%nlsystems, or the presence of heavy atoms, "
    "particularly on special  positions,%nlmay lead to conclusions which are misleading, or even incorrect !"
    "%2nl%cnSee A.J.C. Wilson, Acta Cryst. (1949) 2, 318-321, and its later discussions of the limits of "
    "intensity statistics.";

// The current reflection file chosen when none is set: status 0 when one is.
int choose_reflection_file() {
  int status = 1;
  if (const auto& choose = project_services().choose_reflection_file) {
    choose(status);
  } else if (syskit::resolve_case(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::hkl])))) {
    // Without the shell's chooser (batch use) the project's own reflection file is the only choice.
    FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
    status = 0;
  } else {
    OVXINFOMESSAGE(literal_text(no_reflection_file_text()));
  }
  return status;
}

}  // namespace

EstatsWindows& estats_windows() {
  static EstatsWindows windows;
  return windows;
}

void ESTATS(int silent, int& ierr) {
  ierr = 1;
  const bool automatic = JOB_CONTROL.automatic_run != 0;
  if (silent != 0 || automatic) FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
  if (xtalmath::is_blank(FILE_NAME_TABLE[file_slot::current_reflection_file]) && choose_reflection_file() != 0) return;
  const std::string reflection_file = FILE_NAME_TABLE[file_slot::current_reflection_file];
  int check = 0;
  OVXFILECHECK(reflection_file, check, "XCAD4");
  if (check != 0) return;

  OVXSTARTJOB("E-STATS - Distribution of E-Statistics", 0);
  const EstatsWindows& windows = estats_windows();
  if (windows.job_started) windows.job_started();
  int prep = 0;
  ES_PREP(prep);
  if (prep != 0) {
    OVXENDJOB(1);
    return;
  }
  if (!automatic) {
    OVXCREATEIOWINDOW("E-STATS - Output Window");
    HEADER(0, xtalmath::padded("E-STATS - Distribution statistics of E values -", 63));
  }
  const auto listing = [](std::string_view line) { write_to_job_window(line); };
  const std::string ins_path = scratch_file("e-stats.ins");
  // The reflections as the model takes them: through the HKLF card, and, in a cell given primitive, without
  // those that the centring the data show forbids.
  EstatsReading reading;
  if (const InstructionHklfReading card = project_hklf_card(); card.ok()) {
    reading.hklf = card.card;
  } else {
    ERASE_FILE(ins_path);
    reset_verdict();
    OVXINFOMESSAGE(literal_text(card.fault));
    OVXENDJOB(1);
    return;
  }
  reading.find_centring = STRUCTURE_MODEL.lattice_point_count <= 1;
  if (const std::string& ins = FILE_NAME_TABLE[file_slot::ins]; !xtalmath::is_blank(ins) && syskit::is_file(ins))
    if (const long line = cell_card_line(ins); line > 0)
      reading.cell_card = fs::path(ins).filename().string() + ", line " + std::to_string(line);
  std::vector<EstatsReflection> merged;
  std::string message;
  const bool merged_ok =
      estats_merge(STRUCTURE_MODEL, reflection_file, scratch_file("file3.tmp"), listing, merged, message, reading);
  remove_scratch_file("file3.tmp");
  if (!merged_ok) {
    ERASE_FILE(ins_path);
    reset_verdict();
    OVXINFOMESSAGE(message);
    OVXENDJOB(1);
    return;
  }

  std::vector<std::string> cards;
  try {
    cards = lines_of(syskit::read_text_file(ins_path));
  } catch (const std::exception& e) {
    reset_verdict();
    OVXINFOMESSAGE(std::string("Cannot read e-stats.ins: ") + e.what());
    OVXENDJOB(1);
    return;
  }
  ERASE_FILE(ins_path);
  const EstatsResult result =
      estats_statistics(cards, merged, silent, listing, silent == 0 ? windows.show_plot : nullptr);
  if (!result.ok) {
    // Without statistics there is no verdict: an older one must not steer the space-group assignment.
    reset_verdict();
    OVXINFOMESSAGE(result.failure);
    OVXREFRESHWINDOW();
    OVXENDJOB(0);
    return;
  }
  CRYSTAL_INFO.e_stat_acentric = result.da;
  CRYSTAL_INFO.e_stat_centric = result.dc;
  CRYSTAL_INFO.centricity = result.verdict;
  ierr = 0;
  if (silent == 0) OVXINFOMESSAGE(warning_text);
  OVXREFRESHWINDOW();
  OVXENDJOB(0);
}

}  // namespace orvex
