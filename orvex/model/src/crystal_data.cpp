// The crystal-data job: gathering what the project knows, the checks of the sheet, and the writing
// of STRUCT.CIF and the instruction file.
#include "orvex/model/crystal_data.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ciftbx/numb.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/datcol_cif.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/ins_from_crystal_data.hpp"
#include "orvex/reflections/hklf_card.hpp"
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
#include "symkit/group.hpp"
#include "syskit/file_ops.hpp"
#include "text_files.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

CrystalDataSheet CRYSTAL_DATA_SHEET;

namespace {

namespace fs = std::filesystem;

// Its blank line is two line breaks, not "%2nl": a box folds its lines at each "%nl", and would take the
// formula's line (with its item, file and line) and the first line of the help for one.
constexpr std::string_view formula_help =
    "%nl%nlLeave a space between element fields and NO space between    %nlelement and index. Special symbols Me Et "
    "Pp Bu Ph Cy and Cp    %nlare also acceptable:  examples%nlCp3 Co3 (C O)2   or   Mo (C O)3 (P (C H3)3)3   or   "
    "Co (P Me3)4";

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

// Whether a number's text as a file wrote it still gives the number the sheet holds.
bool gives(const std::string& text, double value) {
  const auto read = ciftbx::parse_numb(text);
  return read && std::abs(read->value - value) <= 1e-9 * std::max(1.0, std::abs(value));
}

// The three sizes of the sheet, as typed: blanks, commas, semicolons, "x" and "*" separate them (in the field
// itself they become blanks), and a unit "mm" of its own may follow. Each must be a length above 0.
std::optional<SheetFault> typed_sizes(std::string& text, std::array<std::pair<double, std::string>, 3>& sizes) {
  for (char& c : text)
    if (c == ',' || c == ';' || c == 'x' || c == 'X' || c == '*' || c == '\t') c = ' ';
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    if (xtalmath::lower(word) != "mm") words.push_back(word);
  if (words.size() != 3) return SheetFault{'I', "Please give 3 crystal dimensions:%nlmax,mid, min in mm"};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto n = ciftbx::parse_numb(words[k]);
    if (!n || n->su != 0)
      return SheetFault{'I',
                        "The crystal size " + words[k] + " is not a number: give each size in mm as a number alone"};
    if (const std::string fault = crystal_size_fault(n->value); !fault.empty())
      return SheetFault{'I', "The crystal size " + words[k] + " is impossible: " + fault};
    sizes[k] = {n->value, words[k]};
  }
  return std::nullopt;
}

// The numbers of the sheet that no crystal or instrument gives, which would go on the CELL, ZERR and TEMP
// cards and into STRUCT.CIF: held to the bounds the model reader holds those cards to, and to what a cell is.
std::optional<SheetFault> impossible_measurement(const CrystalDataSheet& s) {
  static constexpr const char* names[] = {"a", "b", "c", "alpha", "beta", "gamma"};
  // In the words of every reader of a wavelength: naming the file, its item or card and line while the
  // sheet still holds the number the file gave, none where it was typed.
  const bool from_file = !s.wavelength_place.card.empty() && gives(s.wavelength_text, s.wavelength);
  if (std::string fault =
          xtalmath::wavelength_fault(s.wavelength, from_file ? s.wavelength_place : xtalmath::CardPlace{});
      !fault.empty())
    return SheetFault{'I', xtalmath::sentence_start(fault)};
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
  std::vector<std::pair<std::string, double>> elements;
  for (std::size_t k = 0; k < symbols.size(); ++k) elements.emplace_back(symbols[k], k < counts.size() ? counts[k] : 0);
  return cif_formula_text(std::move(elements));
}

std::optional<SheetFault> check_crystal_data_sheet(CrystalDataSheet& s, AcceptedCrystalData& accepted) {
  accepted = AcceptedCrystalData{};
  static constexpr std::string_view systems[] = {"triclinic",    "monoclinic", "orthorhombic", "tetragonal",
                                                 "rhombohedral", "trigonal",   "hexagonal",    "cubic"};
  const std::string typed_system(xtalmath::trim(s.crystal_system));
  std::string system = xtalmath::lower(typed_system);
  // A system nobody gave is the space group's, which the sheet must name anyway.
  if (system.empty()) system = "unknown";
  if (system != "unknown" && std::find(std::begin(systems), std::end(systems), system) == std::end(systems))
    return SheetFault{'I', "Lattice setting " + typed_system +
                               " not recognised.%nlAcceptable lattice settings are:%nlTriclinic Monoclinic "
                               "Orthorhombic Tetragonal%nlRhombohedral Trigonal Hexagonal Cubic"};
  s.crystal_system = system;

  if (!s.cif_refusal.empty()) return SheetFault{'E', s.cif_refusal};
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

  // The sizes STRUCT.CIF gave, while the sheet still shows them, are refused in the words that name the item.
  if (!s.size_refusal.empty() && s.size_text == s.size_gathered) return SheetFault{'I', s.size_refusal};
  {
    // Each size with its text as typed: the CIF keeps "0.30" as the file or the user wrote it.
    std::array<std::pair<double, std::string>, 3> sizes{};
    if (auto fault = typed_sizes(s.size_text, sizes)) return fault;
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
    if (system == "unknown") {
      std::string laue, point_group;
      crystal_class_of(number, system, laue, point_group);
      system = xtalmath::lower(system);
      if (system.empty()) system = "unknown";
    }
  }

  {
    FormulaReading reading = read_formula(s.formula);
    std::vector<std::string>& symbols = reading.symbols;
    std::vector<double>& counts = reading.counts;
    const int n = reading.n;
    // The formula, and where it stands while the sheet still shows what the file gave (or the first of it
    // that the sheet's field holds).
    const std::string typed(xtalmath::trim(s.formula));
    const std::string gathered(xtalmath::trim(s.formula_gathered));
    const bool from_file = !s.formula_place.empty() && !typed.empty() && gathered.starts_with(typed);
    const std::string shown = typed + (from_file ? ", " + s.formula_place : "");
    // The sheet and STRUCT.CIF hold a formula of one line: a longer one is refused whole, never cut.
    if (typed.size() > FORMULA_LENGTH || (from_file && gathered.size() > FORMULA_LENGTH))
      return SheetFault{'E', "The chemical formula is " + std::to_string(from_file ? gathered.size() : typed.size()) +
                                 " characters long" + (from_file ? " (" + s.formula_place + ")" : "") +
                                 ": the sheet and STRUCT.CIF keep a formula of at most " +
                                 std::to_string(FORMULA_LENGTH) +
                                 " characters whole. Give it shorter (the counts of one formula unit, fewer decimals)"};
    if (n == 0) return SheetFault{'I', "Please give the chemical formula." + std::string(formula_help)};
    const std::string why = n < 0 ? "%nl" + xtalmath::sentence_start(reading.fault()) : "";
    if (n == formula_error::SYNTAX)
      return SheetFault{'I', "Syntax error in formula:    %nl" + shown + why + std::string(formula_help)};
    if (n < 0) {
      static constexpr std::string_view texts[] = {
          "Illegal special symbol in:", "Unrecognised element in:", "Brackets not matched in:", "Conversion error in:",
          "Too many different atoms in:"};
      const int index = -n - 2;
      const std::string_view text = index >= 0 && index < 5 ? texts[index] : "Syntax error in formula:";
      return SheetFault{'E', xtalmath::padded(text, 28) + "%nl" + shown + why};
    }
    if (const std::string item = formula_item_text(symbols, counts); item.size() > FORMULA_LENGTH)
      return SheetFault{'E', "The chemical formula " + shown + " is written " + item +
                                 " in STRUCT.CIF, which is longer than the " + std::to_string(FORMULA_LENGTH) +
                                 " characters it keeps whole. Give it shorter (the counts of one formula unit, fewer "
                                 "decimals)"};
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
  s.crystal_system = system;
  accepted.crystal_system = system;
  return std::nullopt;
}

std::string sheet_fault_line(std::string_view message) {
  std::string out;
  std::size_t k = 0;
  while (k < message.size()) {
    if (message[k] != '%' || k + 1 == message.size()) {
      out += message[k++];
      continue;
    }
    if (message[k + 1] == '%') {
      out += '%';
      k += 2;
      continue;
    }
    std::size_t p = k + 1;
    int count = 0;
    while (p < message.size() && std::isdigit(static_cast<unsigned char>(message[p])))
      count = count * 10 + (message[p++] - '0');
    if (p + 1 >= message.size() || !std::isalpha(static_cast<unsigned char>(message[p])) ||
        !std::isalpha(static_cast<unsigned char>(message[p + 1]))) {
      out += message[k++];
      continue;
    }
    if (message.substr(p, 2) == "nl") {
      // Line breaks one after the other ("%2nl", "%nl%nl") make a blank line, which parts two sentences.
      for (std::size_t q = p + 2; message.substr(q, 3) == "%nl"; q += 3, p += 3) count = std::max(count, 1) + 1;
      const std::size_t last = out.find_last_not_of(' ');
      if (count > 1 && last != std::string::npos && std::string_view(".:;!?").find(out[last]) == std::string::npos)
        out.insert(last + 1, ".");
      out += ' ';
    }
    k = p + 2;
  }
  std::string line;
  for (const char c : out)
    if (c != ' ' || (!line.empty() && line.back() != ' ')) line += c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string assumed_wavelength_words() {
  // Only the files that are there and were read: a file named in the project's table but missing (a project
  // with no .ins yet) states nothing and was never looked at.
  const StructureModel& m = STRUCTURE_MODEL;
  const int slot = m.reader_status == reader_status::USED_RES ? file_slot::res : file_slot::ins;
  std::vector<std::string> read;
  const auto on_disk = [](const std::string& name) -> std::optional<std::string> {
    if (xtalmath::is_blank(name)) return std::nullopt;
    const auto found = existing_file(FULLPATH(name));
    if (!found) return std::nullopt;
    return found->filename().string();
  };
  if (const auto model = on_disk(FILE_NAME_TABLE[slot]))
    read.push_back(m.cell_read ? "the CELL card of " + *model : *model);
  for (const char* cif : {"struct.cif", "dreduc.cif"})
    if (const auto file = on_disk(cif)) read.push_back(*file);
  if (const auto omx = on_disk(FILE_NAME_TABLE[file_slot::omx])) read.push_back(*omx);
  std::string files;
  for (const std::string& f : read) files += (files.empty() ? "" : ", ") + f;
  if (files.empty()) files = "the project has no instruction file, struct.cif, dreduc.cif or orientation file yet";
  return "No file of the project states the wavelength (" + files + "): " + xtalmath::fixed(ASSUMED_WAVELENGTH, 5) +
         " A (Mo K-alpha) is assumed";
}

std::string wavelength_words(double wavelength, const std::string& text) {
  const std::string number = gives(text, wavelength) ? text : wavelength_digits(wavelength);
  const xtalmath::AnodeLine line = xtalmath::anode_line(wavelength, xtalmath::decimals_written(number));
  const std::string kind =
      line ? std::string(line.anode) + (line.alpha1 ? " K-alpha-1" : " K-alpha") : std::string("no tube's line");
  return number + " A (" + kind + ")";
}

std::string wavelength_digits(double wavelength) {
  for (int decimals = 5; decimals < 9; ++decimals)
    if (const std::string text = xtalmath::fixed(wavelength, decimals); gives(text, wavelength)) return text;
  return xtalmath::fixed(wavelength, 9);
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

// A sum of the multiplicities (any of them any number of times): the formula units that the positions of a
// group can hold, the molecules on special positions counted with theirs.
bool group_holds(int z, const std::vector<int>& orbits) {
  if (z <= 0) return false;
  if (orbits.empty()) return true;
  std::vector<bool> reached(static_cast<std::size_t>(z) + 1, false);
  reached[0] = true;
  for (int n = 1; n <= z; ++n)
    for (const int m : orbits)
      if (m > 0 && m <= n && reached[static_cast<std::size_t>(n - m)]) {
        reached[static_cast<std::size_t>(n)] = true;
        break;
      }
  return reached[static_cast<std::size_t>(z)];
}

std::string z_list(const std::vector<int>& orbits, int limit) {
  std::string text;
  int shown = 0;
  for (int z = 1; z <= limit && shown < 4; ++z)
    if (group_holds(z, orbits)) text += (shown++ == 0 ? "" : ", ") + std::to_string(z);
  return text + " ...";
}

}  // namespace

CellContentsVerdict check_cell_contents(const CellContentsFacts& f) {
  const int given = f.z > 0 ? f.z : f.unit_z.value_or(0);
  if (f.volume <= 0 || f.non_hydrogen <= 0 || given <= 0) return {given, ""};
  const double usual = VOLUME_PER_NON_HYDROGEN_ATOM;
  const auto per_atom = [&](int z) { return f.volume / (z * f.non_hydrogen); };
  // Within a factor 1.7 of the usual volume: Z and 2 Z never both.
  const auto fits = [&](int z) { return per_atom(z) >= usual / 1.7 && per_atom(z) <= usual * 1.7; };
  const auto distance = [&](int z) { return std::abs(std::log(per_atom(z) / usual)); };
  const auto holds = [&](int z) { return group_holds(z, f.orbits); };
  // The Z the group holds nearest to what the volume holds.
  const int limit = static_cast<int>(std::ceil(2 * f.volume / (usual * f.non_hydrogen))) +
                    (f.orbits.empty() ? 1 : *std::max_element(f.orbits.begin(), f.orbits.end()));
  int nearest = 0;
  for (int z = 1; z <= limit; ++z)
    if (holds(z) && (nearest == 0 || distance(z) < distance(nearest))) nearest = z;

  const bool disagree = f.z > 0 && f.unit_z && *f.unit_z != f.z;
  // Fewer A^3 an atom than any crystal of the formula takes: no rule of thumb, the atoms do not fit.
  const bool too_dense = per_atom(given) < f.least_volume;
  if (!disagree && !too_dense && holds(given) && (fits(given) || nearest == given || nearest == 0 || !fits(nearest)))
    return {given, "", nearest};
  // Two cards that agree on a Z the group holds stand: the volume per atom is a rule of thumb that
  // dense inorganic crystals break. The run only says that the volume would hold another Z.
  const bool stands = !disagree && !too_dense && holds(given);

  const auto volume_words = [&](int z) {
    return xtalmath::fixed(per_atom(z), 1) + " A^3 per non-hydrogen atom with Z = " + std::to_string(z);
  };
  std::string said;
  const std::string zerr = f.z > 0 ? "Z = " + std::to_string(f.z) + " of the ZERR card (" + f.z_where + ")" : "";
  const std::string unit = f.unit_z ? "Z = " + std::to_string(*f.unit_z) + " of the UNIT card (" + f.unit_where + ": " +
                                          f.unit_text + ", " + std::to_string(*f.unit_z) + " times the formula)"
                                    : "";
  if (disagree)
    said = zerr + " and " + unit + " disagree";
  else
    said = (f.z > 0 ? zerr : unit) +
           (f.z > 0 && f.unit_z ? " and of the UNIT card (" + f.unit_where + ": " + f.unit_text + ")" : "");
  said += ": the cell of " + xtalmath::fixed(f.volume, 1) + " A^3 holds " + volume_words(given);
  if (disagree) said += ", " + volume_words(*f.unit_z);
  said += " (about " + xtalmath::fixed(usual, 0) + " is usual)";
  if (too_dense)
    said += ", which no crystal of this formula has (its atoms take at least " + xtalmath::fixed(f.least_volume, 1) +
            " A^3 each)";
  if (!f.group.empty() && !f.orbits.empty())
    said += "; " + f.group + " holds Z = " + z_list(f.orbits, std::max(limit, 8));

  if (stands)
    return {given,
            said + ": Z = " + std::to_string(given) +
                " stands, as the cards give it; the volume would hold Z = " + std::to_string(nearest),
            nearest};
  int taken = 0;
  if (disagree) {
    for (const int z : {f.z, *f.unit_z})
      if (holds(z) && fits(z) && per_atom(z) >= f.least_volume && (taken == 0 || distance(z) < distance(taken)))
        taken = z;
  }
  if (taken == 0 && nearest > 0 && fits(nearest) && per_atom(nearest) >= f.least_volume) taken = nearest;
  if (taken == 0)
    return {0,
            said + ": no Z fits them all, and the run cannot choose one (give Z on the ZERR card and the " +
                "cell contents on the UNIT card as the cell holds them)",
            nearest};
  return {taken,
          said + ": Z = " + std::to_string(taken) + " is taken, with the cell contents " + std::to_string(taken) +
              " times the formula",
          nearest};
}

double least_volume_per_atom(const std::vector<std::string>& symbols) {
  bool carbon = false, hydrogen = false;
  for (const std::string& symbol : symbols) {
    const std::string u = xtalmath::upper(xtalmath::trim(symbol));
    carbon = carbon || u == "C";
    hydrogen = hydrogen || is_hydrogen(u);
  }
  return carbon && hydrogen ? LEAST_VOLUME_ORGANIC : LEAST_VOLUME_ANY;
}

std::vector<int> position_multiplicities(std::string_view symbol) {
  const SpaceGroupMatch match = find_spacegroup_symbol(symbol);
  if (match.number == 0) return {};
  symkit::Group group;
  if (group.set_hall(match.hall) != 0) return {};
  std::vector<int> orbits{group.order()};
  for (const symkit::SpecialPosition& p : group.special_positions()) orbits.push_back(p.multiplicity);
  return orbits;
}

std::optional<int> unit_card_formula_units(const std::vector<std::string>& sfac_names, const std::vector<int>& units,
                                           const std::vector<std::string>& symbols, const std::vector<double>& counts) {
  const auto key = [](const std::string& s) { return xtalmath::upper(xtalmath::trim(s)); };
  std::optional<int> z;
  std::vector<bool> used(sfac_names.size(), false);
  for (std::size_t k = 0; k < symbols.size() && k < counts.size(); ++k) {
    if (counts[k] <= 0) continue;
    std::size_t t = 0;
    while (t < sfac_names.size() && key(sfac_names[t]) != key(symbols[k])) ++t;
    const int on_card = t < sfac_names.size() && t < units.size() ? units[t] : 0;
    if (t < used.size()) used[t] = true;
    if (on_card <= 0 && is_hydrogen(symbols[k])) continue;
    const double ratio = on_card / counts[k];
    const auto whole = fortio::whole_number(ratio);
    if (!whole || *whole <= 0 || std::abs(ratio - *whole) > 1e-6 || (z && *z != *whole)) return std::nullopt;
    z = *whole;
  }
  for (std::size_t t = 0; t < sfac_names.size() && t < units.size(); ++t)
    if (!used[t] && units[t] > 0) return std::nullopt;
  return z;
}

namespace {

std::string short_name(const std::string& path) { return fs::path(path).filename().string(); }

// What one file of the project says of the wavelength.
struct WavelengthStatement {
  double wavelength = 0;
  std::string text;           // the number as written; empty where not known
  std::string source;         // "the CELL card of sucrose.ins", "struct.cif", "sucrose.omx"
  xtalmath::CardPlace place;  // the card or item, the file and the line, for the words that refuse it
};

// Every file of the project that states a wavelength, in the order in which they count: the model's CELL card,
// the crystal-data CIF, the reduction's CIF, the orientation file. A CELL card that states an impossible one
// was refused by the model's reader, which said so.
std::vector<WavelengthStatement> wavelength_statements() {
  std::vector<WavelengthStatement> out;
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.cell_read && xtalmath::wavelength_fault(m.wavelength).empty()) {
    const int slot = m.reader_status == reader_status::USED_RES ? file_slot::res : file_slot::ins;
    const std::string file = short_name(FILE_NAME_TABLE[slot]);
    WavelengthStatement w{m.wavelength, {}, "the CELL card of " + file, {"the CELL card", file, 0}};
    xtalmath::UnitCell cell;
    std::array<double, 6> su{};
    const CellReading card = read_ins_cell(FILE_NAME_TABLE[slot], cell, su);
    if (card.found() && gives(card.wavelength_text, m.wavelength)) {
      w.text = card.wavelength_text;
      w.place.line = card.line;
    }
    out.push_back(std::move(w));
  }
  for (std::string_view file : {"struct.cif", "dreduc.cif"})
    if (const auto c = cif_wavelength_in(file))
      out.push_back({c->wavelength, c->text, c->file, {"the item " + c->item, c->file, c->line}});
  const std::string omx = FILE_NAME_TABLE[file_slot::omx];
  if (const auto o = omx_stated_wavelength(omx)) {
    const std::string file = short_name(omx);
    out.push_back({o->first, o->second, file, {"the first line", file, 0}});
  }
  return out;
}

// The first file of the project that states the wavelength gives it, so that a Cu project without an
// orientation file stays a Cu project. A number that no experiment uses is taken all the same, for the sheet's
// check to refuse in words that name it; the other files that give another tube's line (or another
// synchrotron wavelength) are named beside it, so that STRUCT.CIF and the reduction's CIF never state two
// radiations unsaid.
void choose_wavelength(CrystalDataSheet& s) {
  const std::vector<WavelengthStatement> stated = wavelength_statements();
  s.wavelength_notes.clear();
  if (stated.empty()) {
    s.wavelength = ASSUMED_WAVELENGTH;
    s.wavelength_source.clear();
    s.wavelength_text.clear();
    s.wavelength_place = {};
    return;
  }
  const WavelengthStatement& taken = stated.front();
  s.wavelength = taken.wavelength;
  s.wavelength_source = taken.source;
  s.wavelength_text = taken.text;
  s.wavelength_place = taken.place;
  if (!xtalmath::wavelength_fault(taken.wavelength).empty()) return;  // the sheet's check refuses it
  const auto line_of = [](const WavelengthStatement& w) {
    return xtalmath::anode_line(w.wavelength, xtalmath::decimals_written(w.text));
  };
  const xtalmath::AnodeLine taken_line = line_of(taken);
  std::string others;
  for (std::size_t k = 1; k < stated.size(); ++k) {
    const WavelengthStatement& w = stated[k];
    if (const std::string fault = xtalmath::wavelength_fault(w.wavelength, w.place); !fault.empty()) {
      s.wavelength_notes.push_back(xtalmath::sentence_start(fault) + ": the wavelength of " + taken.source +
                                   " is taken");
      continue;
    }
    const xtalmath::AnodeLine line = line_of(w);
    const bool same =
        taken_line || line ? taken_line.anode == line.anode : std::abs(w.wavelength - taken.wavelength) <= 0.0005;
    if (!same) others += ", " + w.source + " " + wavelength_words(w.wavelength, w.text);
  }
  if (!others.empty())
    s.wavelength_notes.push_back("The project's files state two radiations: " + taken.source + " " +
                                 wavelength_words(taken.wavelength, taken.text) + others + ". The wavelength of " +
                                 taken.source + " is taken, as it comes first; mend the file that is wrong");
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
  s.size_gathered = s.size_text;
  s.size_refusal = struct_cif_size_refusal();
  s.cif_refusal = struct_cif_refusal();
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
  s.formula_gathered = s.formula;
  if (const auto item = struct_cif_item("_chemical_formula_sum");
      item && !s.formula.empty() && xtalmath::trim(item->text) == s.formula)
    s.formula_place = "the item " + item->name + " of " + item->file + " (line " + std::to_string(item->line) + ")";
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
  for (const std::string& note : s.wavelength_notes) write_to_job_window(" --->>> " + note);

  const std::string ins = FILE_NAME_TABLE[file_slot::ins];
  // The instruction file being replaced keeps what the user wrote on its CELL, ZERR and HKLF cards; the
  // sheet's reflection format starts from its HKLF card (HKLF 3 stays F).
  const GivenCards given = given_cards(existing_file(ins).value_or(fs::path(ins)));
  if (!given.hklf.empty()) {
    const HklfCardReading card = read_hklf_card(std::string_view(given.hklf).substr(4));
    if (card.fault == HklfCardFault::none && card.settings.kind() == 3) {
      s.hklf3 = 1;
      s.hklf4 = 0;
    }
  }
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
  // The cell contents follow Z and the formula; where the instruction file's UNIT card said otherwise, the
  // job says so rather than change them unseen.
  const auto contents = [](const StructureModel& model) {
    std::string text;
    for (int t = 0; t < model.sfac_count; ++t)
      text += (t == 0 ? "" : " ") + std::string(xtalmath::trim(model.sfac_names[static_cast<std::size_t>(t)])) + " " +
              std::to_string(model.unit_counts[static_cast<std::size_t>(t)]);
    return text;
  };
  const bool unit_card = std::any_of(m.unit_counts.begin(), m.unit_counts.begin() + std::max(m.sfac_count, 0),
                                     [](int n) { return n > 0; });
  const std::string contents_before = contents(m);
  m.sfac_count = static_cast<int>(std::min<std::size_t>(accepted.symbols.size(), MAX_SFAC_TYPES));
  for (int t = 0; t < m.sfac_count; ++t) {
    m.sfac_names[static_cast<std::size_t>(t)] = accepted.symbols[static_cast<std::size_t>(t)];
    m.unit_counts[static_cast<std::size_t>(t)] =
        fortio::whole_number(s.z * accepted.counts[static_cast<std::size_t>(t)]).value_or(0);
  }
  if (unit_card && contents(m) != contents_before)
    write_to_job_window(" --->>> The cell contents of " + short_name(ins) + " (UNIT card: " + contents_before +
                        ") become " + contents(m) + ": Z = " + std::to_string(s.z) + " times the formula " +
                        std::string(xtalmath::trim(s.formula)));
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
    const auto cards = crystal_data_ins_cards(s, accepted.symmetry_cards, PROJECT_STATE.structure_name, given);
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
