// The space-group table, symbol lookup, group descriptions and the model's symmetry.
#include "orvex/model/spacegroups.hpp"

#include <algorithm>
#include <memory>

#include "fortio/edit.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/messages.hpp"
#include "symkit/gsp.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// Reads a fixed-column space-group table, finds entries by symbol, and turns a matched entry's
// Hall symbol into operators, centring and class names. It also works the other way, from the
// loaded model's operators to a table entry. load_sginfo has to fill the table before a lookup can
// match. symkit holds the group parsed by the latest GSPHALL call, and the other GSP calls
// describe that group, so a successful GSPHALL must come first and no other Hall symbol may be
// parsed in between. A group number of 0 is the sign of failure passed between the functions.
SpaceGroupTable SPACEGROUP_TABLE;

namespace {

// Without a colon, find gives npos and the whole name comes back; "R-3:H" gives "R-3".
std::string without_suffix(const std::string& name) { return name.substr(0, name.find(':')); }

// A symbol as the lookup compares it: brackets blanked ("P2(1)/c"), ";" read as ":", blanks
// closed up, upper case.
std::string prepared(std::string_view symbol) {
  std::string s(symbol.substr(0, std::min<size_t>(80, symbol.size())));
  for (char& c : s) {
    if (c == '(' || c == ')')
      c = ' ';
    else if (c == ';')
      c = ':';
  }
  // Brackets must be blanks before the closing up: "P2(1)/c" becomes "P2 1 /c", then "P21/c", then
  // "P21/C".
  return xtalmath::upper(xtalmath::CONTRACTSTRING(s));
}

// The entry as the lookup compares it: its name, its alternative name and its blank-separated
// symbol closed up, all upper case.
struct Names {
  // alternative stays empty when the entry has no "=", so the lookup tests it for emptiness before
  // comparing.
  std::string primary, alternative, second;
};

Names names_of(const SpaceGroupEntry& e) {
  Names n;
  const std::string name = xtalmath::upper(e.symbol);
  // An entry "P2=P121" gives primary "P2" and alternative "P121"; the alternative is cut at 10
  // characters.
  const size_t eq = name.find('=');
  n.primary = name.substr(0, eq);
  if (eq != std::string::npos) n.alternative = name.substr(eq + 1, 10);
  n.second = prepared(e.second_symbol);
  return n;
}

// k is not range-checked here, so it must be an index into this same table. The symbol field is
// left for the caller to fill, since its spelling depends on how the match was made.
SpaceGroupMatch match_of(const SpaceGroupTable& table, int k) {
  const SpaceGroupEntry& e = table.entries[static_cast<size_t>(k)];
  SpaceGroupMatch m;
  m.number = e.number;
  m.entry_integer = e.entry_integer;
  m.second_symbol = std::string(xtalmath::trim(std::string_view(e.second_symbol).substr(0, 10)));
  m.hall = e.hall;
  m.setting_code2 = e.setting_code2;
  m.setting_code1_tail = e.setting_code1_tail();
  m.index = k;
  return m;
}

}  // namespace

// Skips the first column of the code and takes at most six more, so " b1     " gives "b1". A code
// shorter than two characters gives an empty string.
std::string SpaceGroupEntry::setting_code1_tail() const {
  if (setting_code1.size() < 2) return {};
  return std::string(xtalmath::trim(std::string_view(setting_code1).substr(1, 6)));
}

// The table is emptied before the file is looked for, so both failure results leave it with no
// entries. The line argument may be null; it becomes non-zero only when reading fails after the
// file was opened.
SginfoStatus load_sginfo(const std::string& path, SpaceGroupTable& table, long* line) {
  table.entries.clear();
  if (line) *line = 0;
  std::unique_ptr<fortio::LineReader> reader;
  try {
    // An installation copied from elsewhere may spell the name in capitals.
    const auto found = syskit::resolve_case(path);
    if (!found) return SginfoStatus::cannot_open;
    reader = std::make_unique<fortio::LineReader>(found->string());
  } catch (const std::exception&) {
    return SginfoStatus::cannot_open;
  }
  // Columns: 1-4 number, 5-12 first setting code, 13-20 second, 21-31 symbol, 32-40 skipped, 41-51
  // blank-separated symbol, 52-68 Hall symbol, 69-71 entry integer. The targets below must stay in
  // this order.
  static const fortio::Format layout("(I4,A8,A8,A11,9X,A11,A17,I3)");
  std::string_view text;
  try {
    // Reading stops quietly at the capacity: further lines are ignored and the result is still ok.
    while (table.count() < SPACEGROUP_TABLE_CAPACITY && reader->next(text)) {
      text = text.substr(0, std::min<size_t>(80, text.size()));
      if (text.empty() || text[0] == '#' || xtalmath::is_blank(text)) continue;
      SpaceGroupEntry e;
      std::string symbol, second, hall;
      // The line is wrapped as a source of its own, so a short line cannot draw its missing fields
      // from the next one.
      fortio::TextLines one(text, path);
      const fortio::Target targets[] = {e.number, e.setting_code1, e.setting_code2, symbol, second,
                                        hall,     e.entry_integer};
      // A read that returns false only skips this line; an exception is what makes the whole load
      // fail.
      if (!fortio::read(one, layout, targets)) continue;
      // This code is padded, not trimmed, because its columns carry meaning: the lookup tests the
      // character at index 1.
      e.setting_code1.resize(8, ' ');
      e.setting_code2 = std::string(xtalmath::trim(e.setting_code2));
      e.symbol = std::string(xtalmath::trim(symbol));
      e.second_symbol = std::string(xtalmath::trim(second));
      e.hall = std::string(xtalmath::trim(hall));
      table.entries.push_back(std::move(e));
    }
  } catch (const std::exception&) {
    if (line) *line = reader->line_number();
    table.entries.clear();
    return SginfoStatus::bad_line;
  }
  return SginfoStatus::ok;
}

// Entries are tried in table order and the first match wins, so the order of lines in the table
// decides between entries that share a name.
SpaceGroupMatch find_spacegroup_symbol(std::string_view symbol, const SpaceGroupTable& table) {
  const std::string request = prepared(symbol);
  const bool suffix = request.find(':') != std::string::npos;
  if (!request.empty()) {
    for (int k = 0; k < table.count(); ++k) {
      const SpaceGroupEntry& e = table.entries[static_cast<size_t>(k)];
      Names n = names_of(e);
      if (!suffix) {
        // Without a suffix the request means the other setting of a group with two origins.
        if (e.setting_code1.size() > 1 && e.setting_code1[1] == '1') continue;
        // Both names lose their suffix here, so a request "R-3" can match an entry "R-3:H". With a
        // suffix in the request the names are compared whole.
        n.primary = without_suffix(n.primary);
        n.alternative = without_suffix(n.alternative);
      }
      // The blank-separated symbol counts as a name as well: it is what GS_SUB1 and the other
      // callers hand back, and the full monoclinic symbols (P 1 21/c 1) do not fit beside the
      // short ones in the name column.
      if (request == n.primary || (!n.alternative.empty() && request == n.alternative) ||
          (!n.second.empty() && request == n.second)) {
        SpaceGroupMatch m = match_of(table, k);
        // The names were upper-cased for comparing, so the usual spelling is rebuilt: "P21/C"
        // becomes "p21/c", then "P21/c".
        m.symbol = xtalmath::lower(n.primary);
        m.symbol[0] = xtalmath::to_upper(m.symbol[0]);
        return m;
      }
    }
  }
  SpaceGroupMatch none;
  // A miss hands back the first 10 characters of the request, as typed, in second_symbol.
  none.second_symbol = std::string(xtalmath::trim_right(symbol.substr(0, 10)));
  return none;
}

// The caller's string is overwritten in both cases: with the table's spelling on a match, with the
// unset symbol of the empty result on a miss. Keep a copy if the typed text is still needed.
SpaceGroupMatch SYMMPOS(std::string& symbol) {
  SpaceGroupMatch m = find_spacegroup_symbol(symbol);
  symbol = m.symbol;
  return m;
}

// Each range test relies on the earlier ones having failed, so the order of the branches matters.
// For n = 62 the tests for 2 and 15 fail, 74 holds, and 62 is above 46, giving Orthorhombic, mmm,
// mmm. Below 1 all three texts stay empty; numbers above 230 are not rejected and come out as
// Cubic.
void crystal_class_of(int n, std::string& system, std::string& laue, std::string& point_group) {
  system.clear();
  laue.clear();
  point_group.clear();
  if (n < 1) return;
  auto in = [n](std::initializer_list<int> list) { return std::find(list.begin(), list.end(), n) != list.end(); };
  if (n <= 2) {
    system = "Triclinic";
    laue = "-1";
    point_group = n == 1 ? "1" : "-1";
  } else if (n <= 15) {
    system = "Monoclinic";
    laue = "2/m";
    point_group = n <= 5 ? "2" : n <= 9 ? "m" : "2/m";
  } else if (n <= 74) {
    system = "Orthorhombic";
    laue = "mmm";
    point_group = n <= 24 ? "222" : n <= 46 ? "mm2" : "mmm";
  } else if (n <= 142) {
    system = "Tetragonal";
    laue = n <= 88 ? "4/m" : "4/mmm";
    point_group = n <= 80    ? "4"
                  : n <= 82  ? "-4"
                  : n <= 88  ? "4/m"
                  : n <= 98  ? "422"
                  : n <= 110 ? "4mm"
                  : n <= 122 ? "-42m"
                             : "4/mmm";
  } else if (n <= 167) {
    system = "Trigonal";
    // From 149 on the Laue class depends on the axis setting and not on a range, hence the lists.
    // Number 160 is in none of the "-31m" numbers, so it gets "-3m1", with point group "3m1".
    if (n <= 148)
      laue = "-3";
    else
      laue = in({149, 151, 153, 157, 159, 162, 163}) ? "-31m" : "-3m1";
    if (n <= 146)
      point_group = "3";
    else if (n <= 148)
      point_group = "-3";
    else if (in({149, 151, 153}))
      point_group = "312";
    else if (in({150, 152, 154, 155}))
      point_group = "321";
    else if (in({156, 158, 160, 161}))
      point_group = "3m1";
    else if (in({157, 159}))
      point_group = "31m";
    else if (in({162, 163}))
      point_group = "-31m";
    else
      point_group = "-3m1";
  } else if (n <= 194) {
    system = "Hexagonal";
    laue = n <= 176 ? "6/m" : "6/mmm";
    point_group = n <= 173   ? "6"
                  : n == 174 ? "-6"
                  : n <= 176 ? "6/m"
                  : n <= 182 ? "622"
                  : n <= 186 ? "6mm"
                  : n <= 190 ? "-6m2"
                             : "6/mmm";
  } else {
    system = "Cubic";
    laue = n <= 206 ? "m-3" : "m-3m";
    point_group = n <= 199 ? "23" : n <= 206 ? "m-3" : n <= 214 ? "432" : n <= 220 ? "-43m" : "m-3m";
  }
}

void GETSGINFO(std::string& symbol, SpaceGroupInfo& info, bool special_positions) {
  info = SpaceGroupInfo{};
  info.match = SYMMPOS(symbol);
  if (info.match.number == 0) return;
  // A Hall symbol that symkit refuses is reported as "not found" by resetting the number; the
  // match's other fields and the caller's symbol keep the table's values.
  if (symkit::GSPHALL(info.match.hall) != 0) {
    OVXINFOMESSAGE("Serious problem in GETSPEC");
    info.match.number = 0;
    return;
  }
  symkit::GSPSYMXYZSX(info.shelx_cards);
  symkit::GSPSYMXYZ(info.operators);
  info.lattice = symkit::GSPLATTICETYPEC();
  info.centricity = symkit::GSPCENTRICC();
  std::vector<xtalmath::Vec3> centring;
  symkit::GSPTRANSMATRICES(centring);
  info.centring.assign(centring.begin(), centring.end());
  if (special_positions && symkit::GSPNSPECPOS() > 0) {
    std::vector<std::string> coordinates, sites;
    std::vector<int> multiplicities;
    symkit::GSPSPECPOS(coordinates, multiplicities, sites);
    for (size_t k = 0; k < coordinates.size(); ++k) {
      // Builds a line of exactly 56 characters: coordinates in 1-34, multiplicity in 35-39, blanks
      // to 49, site symbol in 50-56. The cuts and the padding together keep these columns fixed
      // for texts of differing length.
      std::string line = xtalmath::lower(coordinates[k].substr(0, std::min<size_t>(34, coordinates[k].size())));
      line.resize(34, ' ');
      fortio::append(line, fortio::I(5), multiplicities[k]);
      line.resize(49, ' ');
      line += xtalmath::lower(sites[k].substr(0, std::min<size_t>(7, sites[k].size())));
      line.resize(56, ' ');
      info.special_positions.push_back(line);
    }
  }
  crystal_class_of(info.match.number, info.crystal_system, info.laue_class, info.point_group);
}

int GETSPGRPOSNS(std::string& symbol, std::vector<std::string>& cards) {
  SpaceGroupInfo info;
  GETSGINFO(symbol, info, false);
  cards.clear();
  if (info.number() > 0) cards = info.shelx_cards;
  return info.number();
}

int GETSPGRMATRICES(std::string& symbol, int& lattice_points) {
  SpaceGroupInfo info;
  GETSGINFO(symbol, info, false);
  // The count includes whatever GSPTRANSMATRICES lists for the group, and is 0 when the symbol
  // gave no usable group.
  lattice_points = info.number() > 0 ? static_cast<int>(info.centring.size()) : 0;
  return info.number();
}

// Parses the symbol, then rebuilds it from the matrices symkit derived, which brings different
// spellings of a group to one form. An empty result means the symbol did not parse. The call
// replaces the group symkit was holding.
void GS_SUB2(std::string_view hall, std::string& normalised) {
  normalised.clear();
  if (symkit::GSPHALL(hall) != 0) return;
  std::vector<xtalmath::RealSymOp> seitz;
  symkit::GSPSEITZMATRICES(seitz);
  const int acentric = symkit::GSPCENTRICC() == 'C' ? 0 : 1;
  symkit::GSPSMTOHALLA(seitz, acentric, symkit::GSPLATTICETYPEI(), symkit::GSPNSYM(), normalised);
}

void identify_model_symmetry(std::string& hall, std::string& symbol, int& number) {
  hall = "unknown";
  symbol = "unknown";
  number = 0;
  const StructureModel& m = STRUCTURE_MODEL;
  // The count is forced into 1 to MAX_OPERATORS, so a model with 0 operators is treated as having
  // one.
  const int count = std::clamp(m.operator_count, 1, MAX_OPERATORS);
  std::string model_hall;
  if (symkit::GSPSMTOHALLB(m.operators, m.acentric, lattice_digit(m), count, model_hall) != 0) return;
  std::string normalised;
  GS_SUB2(model_hall, normalised);
  if (normalised.empty()) return;
  // This is an exact text comparison, so it works only on the normalised symbol. With no equal
  // entry the outputs stay "unknown" and 0.
  for (const SpaceGroupEntry& e : SPACEGROUP_TABLE.entries)
    if (e.hall == normalised) {
      hall = e.hall;
      symbol = e.second_symbol;
      number = e.number;
      return;
    }
}

void GS_SUB1(std::string& hall, std::string& symbol, int& number) {
  hall = "unknown";
  symbol = "unknown";
  number = 0;
  int mode = 1;
  SXMDLIN(mode);
  // A model that did not load is the reset one (P1, centrosymmetric flag clear), which would
  // pass for P-1.
  if (STRUCTURE_MODEL.reader_error != 0) return;
  identify_model_symmetry(hall, symbol, number);
}

}  // namespace orvex
