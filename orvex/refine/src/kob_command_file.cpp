#include "orvex/refine/kob_command_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "fortio/edit.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "symkit/group.hpp"
#include "symkit/symbol_interpreter.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

namespace {

constexpr std::array<KobProgram, 4> programs{{
    {92, "92", "KOB92", "kob92.ins", "kob92.lst", "%export"},
    {97, "97", "KOB97", "kob97.ins", "kob97.lst", "%menu  "},
    {2, "02", "KOB2002", "Kob2002.kob", "kob2002.lst", ""},
    {4, "04", "KOB2004", "Kob2004.kob", "kob2004.lst", ""},
}};

constexpr std::size_t max_fields = 20;
const std::string indent(9, ' ');

// A text at exactly n characters: cut, or padded with blanks.
std::string field(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, std::min(n, text.size())));
  s.resize(n, ' ');
  return s;
}

// The fields of a text, blanks or commas separating them; at most 20 are taken.
std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  if (out.size() > max_fields) out.resize(max_fields);
  return out;
}

std::optional<double> read_real(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool nothing_given(std::string_view text) { return xtalmath::is_blank(text) || xtalmath::trim(text) == "?"; }

bool known_element(const std::string& symbol) {
  std::string s = symbol;
  int z = 0;
  std::string name;
  ElementProperties props{};
  PROP_LOOKUP(s, z, name, props);
  return z > 0;
}

std::string f_field(int w, int d, double v) {
  std::string s;
  fortio::append(s, fortio::F(w, d), v);
  return s;
}

using OpList = std::vector<xtalmath::SymOp>;

// The whole group as wkob92 builds it: every operator with every centring vector.
OpList operations_of(const symkit::SymmetryData& d) {
  std::vector<xtalmath::SymOp> ops;
  for (const symkit::SymOp& op : d.operators) ops.push_back({op.rot, op.tran});
  return symkit::all_operations(ops, d.centring);
}

// The same group with the origin moved by u (24ths): t' = R u + t - u.
OpList moved_origin(const OpList& ops, const std::array<int, 3>& u) {
  OpList out;
  for (const xtalmath::SymOp& op : ops) {
    xtalmath::SymOp m = op;
    for (std::size_t i = 0; i < 3; ++i) {
      int v = op.tran[i] - u[i];
      for (std::size_t j = 0; j < 3; ++j) v += op.rot[i][j] * u[j];
      m.tran[i] = ((v % 24) + 24) % 24;
    }
    out.push_back(m);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// wkob92's spelling of a table symbol: the cubic 3 without its bar, as its interpreter's tables write it.
std::string kob92_spelling(const SpaceGroupEntry& e) {
  std::string s = e.second_symbol;
  if (e.number >= 195)
    if (const std::size_t bar = s.find(" -3"); bar != std::string::npos && bar > 1) s.erase(bar + 1, 1);
  return s;
}

// Whether the cell has the symmetry of a table entry's rotations; nullopt for an entry gemmi cannot read.
std::optional<bool> fits_entry(int table_index, const xtalmath::UnitCell& cell) {
  symkit::Group group;
  if (group.set_hall(SPACEGROUP_TABLE.entries[static_cast<std::size_t>(table_index)].hall) != 0) return std::nullopt;
  std::vector<xtalmath::SymOp::Rot> rotations;
  for (const xtalmath::SymOp& op : group.operators()) rotations.push_back(op.rot);
  return symkit::fits_cell(rotations, cell);
}

// The other axes of an R group: the entry of the same number and symbol with the other setting code
// (H and R); nullopt for any other group.
std::optional<int> rhombohedral_sibling(int table_index) {
  const SpaceGroupTable& table = SPACEGROUP_TABLE;
  const SpaceGroupEntry& e = table.entries[static_cast<std::size_t>(table_index)];
  if (e.second_symbol.empty() || e.second_symbol[0] != 'R') return std::nullopt;
  for (int k = 0; k < table.count(); ++k) {
    const SpaceGroupEntry& o = table.entries[static_cast<std::size_t>(k)];
    if (k != table_index && o.number == e.number && o.second_symbol == e.second_symbol) return k;
  }
  return std::nullopt;
}

// The table's first entry of the group's number, the standard setting, as its name reads; "" when the
// entry is that setting itself.
std::string standard_setting(int table_index) {
  const SpaceGroupTable& table = SPACEGROUP_TABLE;
  const SpaceGroupEntry& e = table.entries[static_cast<std::size_t>(table_index)];
  for (int k = 0; k < table_index; ++k) {
    const SpaceGroupEntry& o = table.entries[static_cast<std::size_t>(k)];
    if (o.number == e.number) return o.symbol.substr(0, o.symbol.find_first_of(":="));
  }
  return {};
}

}  // namespace

std::optional<Kob92Group> kob92_group(int table_index) {
  const SpaceGroupTable& table = SPACEGROUP_TABLE;
  if (table_index < 0 || table_index >= table.count()) return std::nullopt;
  const SpaceGroupEntry& entry = table.entries[static_cast<std::size_t>(table_index)];
  symkit::Group group;
  if (group.set_hall(entry.hall) != 0) return std::nullopt;
  OpList target = symkit::all_operations(group.operators(), group.centring());
  Kob92Group result;
  if (group.centrosymmetric() && !group.inversion_at_origin()) {
    // The origin goes to a centre of symmetry: half the inversion's translation, with a centring vector
    // where that makes it whole in 24ths.
    for (const xtalmath::SymOp& op : target) {
      const bool inversion = op.rot == xtalmath::SymOp::Rot{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
      if (!inversion || result.origin_moved) continue;
      for (const auto& c : group.centring()) {
        std::array<int, 3> u{};
        for (std::size_t i = 0; i < 3; ++i) u[i] = (op.tran[i] + c[i]) % 24;
        if (u[0] % 2 != 0 || u[1] % 2 != 0 || u[2] % 2 != 0) continue;
        for (int& v : u) v /= 2;
        target = moved_origin(target, u);
        result.origin_moved = true;
        break;
      }
    }
    if (!result.origin_moved) return std::nullopt;
  }
  // The entry's own symbol first, then those of the other settings of its group (the table's variants
  // with a shifted origin, "P 21212(a)", carry names the interpreter does not read).
  std::vector<std::string> candidates{kob92_spelling(entry)};
  for (const SpaceGroupEntry& e : table.entries) {
    const std::string s = kob92_spelling(e);
    if (e.number == entry.number && std::find(candidates.begin(), candidates.end(), s) == candidates.end())
      candidates.push_back(s);
  }
  std::vector<std::string> readable;
  for (const std::string& c : candidates) {
    const auto d = symkit::INSYM(c, std::nullopt);
    if (!d) continue;
    // wkob92 takes an r symbol on a rhombohedral cell on rhombohedral axes.
    const auto rhombohedral = d->lattice == 'r' ? symkit::INSYM(c, std::nullopt, nullptr, nullptr, true) : std::nullopt;
    if (operations_of(*d) == target || (rhombohedral && operations_of(*rhombohedral) == target)) {
      result.symbol = c;
      return result;
    }
    readable.push_back(c);
  }
  // Another origin: the shifts the program takes (each component 0 or a divisor of 24).
  static constexpr std::array<int, 8> steps{0, 12, 6, 3, 8, 4, 2, 1};
  for (const std::string& c : readable)
    for (const int a : steps)
      for (const int b : steps)
        for (const int z : steps) {
          const std::array<int, 3> shift{a, b, z};
          const auto d = symkit::INSYM(c, shift);
          if (d && operations_of(*d) == target) {
            result.symbol = c;
            result.shift = shift;
            return result;
          }
        }
  return std::nullopt;
}

const KobProgram* kob_program(int version) {
  for (const KobProgram& p : programs)
    if (p.version == version) return &p;
  return nullptr;
}

KobModelContents kob_model_contents(const std::vector<std::string>& type_names, const std::vector<int>& unit_counts) {
  KobModelContents m;
  if (type_names.empty()) return m;
  m.elements.clear();
  m.contents.clear();
  for (std::size_t t = 0; t < type_names.size(); ++t) {
    m.elements += field(type_names[t], 5);
    m.contents += field(std::to_string(t < unit_counts.size() ? unit_counts[t] : 0), 5);
  }
  return m;
}

KobCheck check_kob_values(KobPanelValues& v, int version) {
  KobCheck check;
  KobCommandData data;

  if (nothing_given(v.space_group)) {
    v.space_group = "?";
    check.message = "Must give a space group symbol";
    return check;
  }
  const std::string typed = v.space_group;
  std::string symbol(xtalmath::trim(v.space_group));
  const SpaceGroupMatch match = SYMMPOS(symbol);
  if (match.number == 0) {
    v.space_group = "?";
    check.message = "Unrecognised space group symbol  =>  " + typed.substr(0, std::min<std::size_t>(10, typed.size()));
    return check;
  }
  v.space_group = symbol;
  data.space_symbol = match.second_symbol.substr(0, std::min<std::size_t>(10, match.second_symbol.size()));

  if (nothing_given(v.elements) || nothing_given(v.contents)) {
    check.message = "Must give at least one element type and number";
    return check;
  }
  const std::vector<std::string> symbols = split_fields(v.elements);
  const std::vector<std::string> counts = split_fields(v.contents);
  for (const std::string& f : symbols) {
    KobElement e;
    e.symbol = f.substr(0, std::min<std::size_t>(2, f.size()));
    if (e.symbol.size() == 2) e.symbol[1] = xtalmath::to_lower(e.symbol[1]);
    data.elements.push_back(std::move(e));
  }
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::optional<double> n = read_real(counts[i]);
    if (!n) return check;
    // Nearest integer, halves away from zero; an element is present at least once.
    const double rounded = std::round(*n);
    const int count = rounded < 1.0 ? 1 : static_cast<int>(std::min(rounded, 99999.0));
    if (i < data.elements.size()) data.elements[i].count = count;
  }
  if (symbols.size() != counts.size()) {
    check.message = "Must be matching no. of elements and cell contents";
    return check;
  }
  for (const KobElement& e : data.elements)
    if (!known_element(e.symbol)) return check;

  if (v.s <= 0.0) v.s = 1.0;

  const xtalmath::UnitCell& cell = v.cell;
  const auto& c = cell.parameters();
  if (std::any_of(c.begin(), c.end(), [](double x) { return !(x > 0.0) || !std::isfinite(x); })) {
    check.message = "Incorrect unit cell parameters";
    return check;
  }
  if (c[0] <= 1.0 || c[1] <= 1.0 || c[2] <= 1.0) {
    check.message = "Unit cell length too small";
    return check;
  }
  // The bound the model reader holds a CELL card to: the Cell line could not carry a longer edge.
  if (std::max({c[0], c[1], c[2]}) > LARGEST_CELL_EDGE_READ) {
    check.message = "Unit cell length too large: an edge is at most " +
                    std::to_string(static_cast<int>(LARGEST_CELL_EDGE_READ)) + " A";
    return check;
  }
  if (std::any_of(c.begin() + 3, c.end(), [](double x) { return x <= 40.0 || x > 140.0; })) {
    check.message = "Unacceptable unit cell angle";
    return check;
  }
  // Angles each within range may still close no cell (three of 130 degrees): the program would divide
  // by a zero volume, so such a cell is refused as well.
  if (!cell.is_valid()) {
    check.message = "Incorrect unit cell parameters";
    return check;
  }

  // A group whose symmetry the cell lacks would merge and phase the reflections as another group's.
  // An R symbol names its group on hexagonal and on rhombohedral axes alike (the project's own symbol
  // carries no ":R"): the cell says which setting is meant.
  int entry = match.index;
  if (const auto fits = fits_entry(entry, cell); fits && !*fits)
    if (const std::optional<int> other = rhombohedral_sibling(entry); other && fits_entry(*other, cell).value_or(false))
      entry = *other;
  if (!fits_entry(entry, cell).value_or(true)) {
    check.message = "Space group " + v.space_group + " does not fit the unit cell";
    return check;
  }
  if (version == 92) {
    const std::optional<Kob92Group> kob92 = kob92_group(entry);
    if (!kob92) {
      // The program's symbols know no glide of this kind in this setting (C -4 2 b): the user is told the
      // standard setting of the group, in which the structure can be solved after a transformation.
      check.message = "KOB92 cannot take the space group " + v.space_group + " in this setting";
      if (const std::string standard = standard_setting(entry); !standard.empty())
        check.message += ":%nltransform the cell and the reflections to the standard setting " + standard + " first";
      return check;
    }
    data.space_symbol = kob92->symbol;
    data.origin_shift = kob92->shift;
  }

  data.cell = cell;
  data.s = v.s;
  data.use_all_data = v.use_all_data != 0;
  data.f_squared = v.data_type != 0;
  data.level = std::clamp(v.level, 1, 4);
  data.reflection_file = std::string(xtalmath::trim(v.reflection_file));
  check.data = std::move(data);
  return check;
}

std::string kob92_name_fault(std::string_view structure_name) {
  const std::string name(xtalmath::trim(structure_name));
  const std::string card = name.substr(0, std::min<std::size_t>(8, name.size()));
  if (card.find_first_of(" \t") == std::string::npos) return {};
  return "KOB92 cannot run on the project \"" + name +
         "\":%nlit names its files after the first 8 characters of the project name,%nland a blank among them "
         "would cut the name.%nlA project name without blanks is needed to run KOB92.";
}

std::vector<std::string> kob_command_cards(const KobProgram& program, const KobCommandData& d,
                                           const KobProjectNames& names) {
  std::vector<std::string> cards;
  cards.emplace_back("%window");
  cards.push_back("%structure    " + field(names.structure_name, 8));
  cards.emplace_back("%init");
  cards.push_back("%job   " + field(names.title, 72));
  cards.emplace_back("%data");
  std::string cell = indent + "Cell   ";
  for (const double x : d.cell.parameters()) cell += f_field(8, 3, x);
  cards.push_back(cell);
  cards.push_back(indent + "Space   " + field(d.space_symbol, 10));
  if (d.origin_shift) {
    const auto& o = *d.origin_shift;
    cards.push_back(indent + "Shift   " + std::to_string(o[0]) + " " + std::to_string(o[1]) + " " +
                    std::to_string(o[2]));
  }
  std::string content = indent + "Content  ";
  for (const KobElement& e : d.elements) content += " " + e.symbol + " " + std::to_string(e.count);
  cards.push_back(content);
  if (!d.use_all_data) cards.push_back(indent + "Rhomax   " + f_field(6, 3, std::min(d.s * d.s, 1.0)));
  cards.push_back(indent + "Reflections   " + field(d.reflection_file, 80));
  cards.push_back(indent + "Format  (3i4,2f8.0)");
  cards.push_back(indent + field(d.f_squared ? "Fosquare" : "", 12));
  cards.emplace_back("%normal");
  cards.emplace_back("%invariants");
  if (program.export_command.empty()) {
    cards.emplace_back("%phase");
    cards.emplace_back("%end");
    return cards;
  }
  switch (d.level) {
  case 2: cards.insert(cards.end(), {"%phase", indent + "Minfom 0.9", indent + "Random"}); break;
  case 3: cards.insert(cards.end(), {indent + "Cochran", "%phase", indent + "Random"}); break;
  case 4: cards.insert(cards.end(), {indent + "Cochran", "%phase", indent + "Seed 9437", indent + "Random 250"}); break;
  default: cards.emplace_back("%phase");
  }
  cards.emplace_back("%fourier");
  cards.emplace_back(program.export_command);
  cards.push_back(indent + "shelx  " + field(names.result_file, 80));
  cards.emplace_back("%end");
  return cards;
}

std::string kob_resolution_text(double s) {
  std::string text;
  fortio::append(text, fortio::F(10, 3), s == 0.0 ? 0.0 : 0.5 / s);
  return std::string(xtalmath::trim(text));
}

KobReflectionChoice kob_reflection_choice(const std::vector<std::string>& files, std::string_view given) {
  KobReflectionChoice choice;
  choice.name = std::string(xtalmath::trim(given));
  std::vector<std::string> names;
  for (const std::string& f : files) {
    if (files.size() > 1 && xtalmath::lower(f) == "xd.hkl") continue;
    names.push_back(f);
  }
  if (names.size() == 1) {
    choice.name = names.front();
  } else if (names.size() > 1) {
    choice.list = names;
    const auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return xtalmath::lower(n) == xtalmath::lower(choice.name);
    });
    choice.selected = at == names.end() ? 1 : static_cast<int>(at - names.begin()) + 1;
    choice.name = names[static_cast<std::size_t>(choice.selected - 1)];
  }
  return choice;
}

std::optional<std::string> kob_existing_file(const std::filesystem::path& folder, std::string_view name) {
  const std::string wanted(xtalmath::trim(name));
  if (wanted.empty() || wanted.find('/') != std::string::npos) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder / wanted, ec)) return wanted;
  std::optional<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string n = entry.path().filename().string();
    if (entry.is_regular_file(ec) && xtalmath::lower(n) == xtalmath::lower(wanted) && (!found || n < *found)) found = n;
  }
  return found;
}

std::string missing_reflection_file_text(const std::filesystem::path& folder, std::string_view name) {
  const std::string given(xtalmath::trim(name));
  const std::string head = "No reflection file found: ";
  if (given.empty()) return head + "no file is named to read the reflections from in " + folder.string();
  if (given.find('/') != std::string::npos)
    return head + given + " is not a file of the project folder " + folder.string() +
           ", where the reflections are read from";
  return head + "there is no " + given + " in " + folder.string();
}

std::string kobware_cfg_text(std::string_view program_folder, std::string_view structure_folder,
                             std::string_view screen_font, int screen_width, int screen_height) {
  std::string t;
  t += std::string(program_folder) + '\n';
  t += field(structure_folder, 255) + '\n';
  t += "kob97.ins\nkob97.lst\n";
  const auto i = [&t](int w, long v) { fortio::append(t, fortio::I(w), v); };
  i(3, 18);
  i(3, 7);
  t += field(screen_font, 80) + '\n';
  i(3, 15);
  i(3, 6);
  t += "Courier\n";
  i(3, 0);
  i(5, std::lround(0.9 * screen_width));
  i(5, std::lround(0.9 * screen_height));
  t += '\n';
  return t;
}

}  // namespace orvex
