// Generator of data/sginfo.dat, the space-group table of orvex32, from the space-group table of
// gemmi (header gemmi/symmetry.hpp, Debian package gemmi-dev; the file in the repository was made
// with gemmi 0.5.7, whose table holds 559 settings of the 230 groups).
//
// Build and run from the repository root (not part of the CMake build; a second or two):
//   g++ -std=c++20 -O2 -Wall -Wextra -o /tmp/make_sginfo tools/sginfo/make_sginfo.cpp
//   /tmp/make_sginfo > data/sginfo.dat
// Checks go to standard error; the program fails (exit 1) when one of them does.
//
// One line per setting, in gemmi's order (by number, the reference setting first):
//   columns  1-4   International Tables number (I4)
//   columns  5-12  setting code 1: a blank, then the origin choice ("1", "2") or the axes of a
//                  rhombohedral group ("H", "R"), then gemmi's qualifier (the unique axis and
//                  cell choice of a monoclinic setting, "b1", "c3"; the axes of an orthorhombic
//                  one, "cab", "ba-c"); blank for a setting without either
//   columns 13-20  setting code 2: the CCP4 space-group number of the setting, blank when CCP4
//                  has none
//   columns 21-31  Hermann-Mauguin symbol without blanks and brackets: the short form of a monoclinic symbol
//                  with unique axis b (P21/c for P 1 21/c 1), ":" and the origin choice or axes
//                  where the group has them (Fd-3m:2, R-3:H); when it fits, "=" and a second name
//                  that the lookup also accepts (the full monoclinic symbol P2/m=P12/m1, the "e"
//                  symbol of ITA 2002 Abm2=Aem2, the CCP4 name R3:H=H3)
//   columns 32-40  blank
//   columns 41-51  the Hermann-Mauguin symbol of gemmi's table, blank-separated (P 1 21/c 1)
//   columns 52-68  the Hall symbol, left-justified
//   columns 69-71  the number of general positions per cell (I3)
// Lines beginning with "#" are comments.
#include <gemmi/symmetry.hpp>
#include <gemmi/version.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Blanks and brackets go: the lookup blanks brackets and closes blanks up in what it is asked,
// so a name holding either could never be found (gemmi writes P 21212(a) and C 2 2 21a)).
std::string without_blanks(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ' && c != '(' && c != ')') r += c;
  return r;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// The short symbol of a monoclinic setting with unique axis b: "P 1 21/c 1" -> "P21/c".
std::string compact_name(const gemmi::SpaceGroup& sg, bool& shortened) {
  std::string hm = sg.hm;
  shortened = false;
  size_t len = hm.size();
  if (len > 6 && hm[2] == '1' && hm[3] == ' ' && hm[len - 2] == ' ' && hm[len - 1] == '1') {
    hm = hm.substr(0, 1) + hm.substr(4, len - 6);
    shortened = true;
  }
  return without_blanks(hm);
}

struct Entry {
  const gemmi::SpaceGroup* sg;
  std::string code1, code2, name, second, hall;
  int order;
};

// The lookup of the table, for the self-check: the request against each name of each entry,
// with the ":" suffix dropped (and the origin-choice-1 entries passed over) for a request that
// has none.
int lookup(const std::vector<Entry>& table, const std::string& request) {
  bool suffix = request.find(':') != std::string::npos;
  for (size_t k = 0; k < table.size(); ++k) {
    std::string name = upper(table[k].name);
    std::string primary = name, alternative;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      primary = name.substr(0, eq);
      alternative = name.substr(eq + 1, 10);
    }
    if (!suffix) {
      if (table[k].code1.size() > 1 && table[k].code1[1] == '1') continue;
      primary = primary.substr(0, primary.find(':'));
      alternative = alternative.substr(0, alternative.find(':'));
    }
    if (request == primary || (!alternative.empty() && request == alternative)) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

int main() {
  std::map<const gemmi::SpaceGroup*, std::string> e_names;
  for (const gemmi::SpaceGroupAltName& alt : gemmi::spacegroup_tables::alt_names)
    if (!alt.ext && std::strchr(alt.hm, '(') == nullptr)
      e_names[&gemmi::spacegroup_tables::main[alt.pos]] = without_blanks(alt.hm);

  std::vector<Entry> table;
  bool ok = true;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    Entry e;
    e.sg = &sg;
    e.code1 = " ";
    if (sg.ext) e.code1 += sg.ext;
    e.code1 += sg.qualifier;
    if (sg.ccp4 != 0) e.code2 = " " + std::to_string(sg.ccp4);
    bool shortened = false;
    std::string primary = compact_name(sg, shortened);
    if (sg.ext) primary += std::string(":") + sg.ext;
    std::string alternative;
    if (shortened)
      alternative = without_blanks(sg.hm);
    else if (e_names.count(&sg))
      alternative = e_names[&sg];
    else if (sg.ext == 'H')
      alternative = "H" + without_blanks(sg.hm).substr(1);
    e.name = primary;
    if (!alternative.empty() && primary.size() + 1 + alternative.size() <= 11) e.name += "=" + alternative;
    e.second = sg.hm;
    e.hall = sg.hall;
    e.order = sg.operations().order();
    if (e.code1.size() > 8 || e.code2.size() > 8 || primary.size() > 11 || e.second.size() > 10 || e.hall.size() > 17 ||
        e.order > 999) {
      std::fprintf(stderr, "does not fit the columns: %s\n", sg.hm);
      ok = false;
    }
    table.push_back(e);
  }
  if (table.size() > 700) {
    std::fprintf(stderr, "%zu settings, more than the 700 the table holds\n", table.size());
    ok = false;
  }
  // Every setting must be found by its own name with its suffix; without the suffix a group with
  // two origins gives origin choice 2 and a rhombohedral group its hexagonal axes.
  for (size_t k = 0; k < table.size(); ++k) {
    std::string name = upper(table[k].name.substr(0, table[k].name.find('=')));
    if (lookup(table, name) != static_cast<int>(k)) {
      std::fprintf(stderr, "%s does not find its own entry\n", name.c_str());
      ok = false;
    }
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
      int found = lookup(table, name.substr(0, colon));
      if (found < 0 || table[found].sg->number != table[k].sg->number ||
          (table[found].sg->ext != '2' && table[found].sg->ext != 'H')) {
        std::fprintf(stderr, "%s without suffix finds the wrong entry\n", name.c_str());
        ok = false;
      }
    }
  }
  if (!ok) return 1;

  std::printf("# sginfo.dat: the space-group settings known to orvex32, one per line.\n");
  std::printf("# Made by tools/sginfo/make_sginfo.cpp from the table of gemmi %s.\n", GEMMI_VERSION);
  std::printf("# Columns: 1-4 number, 5-12 setting (origin, axes, cell choice),\n");
  std::printf("# 13-20 CCP4 number, 21-31 symbol without blanks (a second name after \"=\"),\n");
  std::printf("# 41-51 symbol, 52-68 Hall symbol, 69-71 general positions per cell.\n");
  for (const Entry& e : table)
    std::printf("%4d%s%s%s%9s%s%s%3d\n", e.sg->number, pad(e.code1, 8).c_str(), pad(e.code2, 8).c_str(),
                pad(e.name, 11).c_str(), "", pad(e.second, 11).c_str(), pad(e.hall, 17).c_str(), e.order);
  std::fprintf(stderr, "%zu settings written\n", table.size());
  return 0;
}
