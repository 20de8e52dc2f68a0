/*
 * Turns the stored structure into input files for other crystallographic programs. EXPORT reads
 * the directives, loads lists of the structure file into one ExportModel and passes it to an OUT
 * function, which returns the whole file as a string; writing, backups and fault reports stay in
 * EXPORT. Species numbers count from 1 into the species list, so 0 or a number beyond the list
 * marks a peak without an element, and the formats differ in how they treat such peaks.
 */
#include "wkob92/export.hpp"

#include <cmath>
#include <ostream>

#include "fields.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lastplot.hpp"
#include "wkob92/special.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

namespace {

constexpr double pi = 3.1415927;

std::string upper(std::string s) {
  UCASE(s);
  return s;
}
// Gives exactly two characters, so C becomes C and a blank; the fixed columns below count on that
// width.
std::string label2(const std::string& label) {
  std::string s = label.substr(0, std::min<std::size_t>(2, label.size()));
  s.resize(2, ' ');
  return s;
}
std::string squeezed(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}
// Turns the isotropic factor B into the mean-square displacement U through B = 8 pi^2 U; a B of
// 3.0 gives about 0.038.
double u_of(float b) { return b / (8.0 * pi * pi); }

// Lattice numbers of the SHELX LATT card: P 1, I 2, R 3, F 4, A 5, B 6, C 7.
int latt_number(char lattice) {
  // The letter must already be lower case; whatever is not listed, p included, gives 1.
  switch (lattice) {
  case 'i': return 2;
  case 'r': return 3;
  case 'f': return 4;
  case 'a': return 5;
  case 'b': return 6;
  case 'c': return 7;
  default: return 1;
  }
}

// Returns indices into species: carbon first, then hydrogen, then the others in stored order. O,
// C, H gives 1, 2, 0. Each index appears once, as OUTSHE uses the place in this list as the
// scattering factor number.
std::vector<std::size_t> sfac_order(const std::vector<Species>& species) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < species.size(); ++i)
    if (species[i].atomic_number == 6) order.push_back(i);
  for (std::size_t i = 0; i < species.size(); ++i)
    if (species[i].atomic_number == 1) order.push_back(i);
  for (std::size_t i = 0; i < species.size(); ++i)
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  return order;
}

// The operators of the plot files: every stored operator, then with a centre the negated copies.
void plot_operators(const ExportModel& m, std::string& out) {
  const int N = m.symmetry.stored;
  for (int sigma : {1, -1}) {
    // With a centre the lines written are twice stored, which is the number OUTGYRA announces
    // before it calls this.
    if (sigma == -1 && m.symmetry.centre != 1) break;
    for (int k = 0; k < N; ++k) {
      const SymOp& op = m.symmetry.operators[static_cast<std::size_t>(k)];
      // Translations are held in twenty-fourths of a cell edge: 12 is written as 0.50000.
      for (int t : op.tran) out += fw(t / 24.0, 10, 5);
      for (const auto& row : op.rot) {
        for (int v : row) out += iw(sigma * v, 4);
        out += "    ";
      }
      out += '\n';
    }
  }
}

}  // namespace

// Joins symbol and list place without blanks, so C at position 7 gives C7. A species number that
// points to no species selects peak_symbol; OUTMOLD and OUTSHA set it to 0 in a copy for that
// purpose.
std::string plot_name(const ExportModel& m, const Atom& atom, std::size_t position, const char* peak_symbol) {
  std::string symbol = peak_symbol;
  if (atom.species > 0 && static_cast<std::size_t>(atom.species) <= m.species.size())
    symbol = upper(label2(m.species[static_cast<std::size_t>(atom.species - 1)].label));
  return squeezed(symbol + iw(static_cast<long long>(position), 3));
}

// Builds a SHELX instruction file. Atoms with a known species stand before HKLF; the other peaks
// follow END, where SHELX no longer reads them but the user can still find them. The tests of the
// two passes are exact opposites, so each atom is written once, numbered by its place in the
// stored list.
std::string OUTSHE(const ExportModel& m) {
  std::string o;
  const auto& c = m.crystal;
  o += "TITL    " + m.title.substr(0, std::min<std::size_t>(72, m.title.size())) + "\n";
  o += "CELL  " + fw(c.wavelength, 8, 5) + "  ";
  for (float e : c.edges) o += fw(e, 9, 3);
  for (float a : c.angles) o += fw(a, 9, 3);
  o += "\n";
  // Z counts every operator of the cell, the lattice centring included.
  const int z = (m.symmetry.centre + 1) * m.symmetry.stored * static_cast<int>(std::lround(m.symmetry.multiplicity));
  // With a centre, 4 stored operators and a multiplicity of 2, z is 2 * 4 * 2 = 16; this relies on
  // centre being 0 or 1.
  o += "ZERR  " + iw(z, 8) + "  ";
  for (int i = 0; i < 6; ++i) o += fw(0.005, 9, 3);
  o += "\n";
  const int latt = latt_number(m.symmetry.lattice);
  // SHELX reads a negative number as a structure without a centre: lattice C gives 7 with a centre
  // and -7 without.
  o += "LATT " + iw(m.symmetry.centre == 1 ? latt : -latt, 2) + "\n";
  // SHELX supplies the identity itself, so the loop starts at the second operator and counts on
  // the identity being stored first.
  for (int k = 1; k < m.symmetry.stored; ++k) {
    const SymOp& op = m.symmetry.operators[static_cast<std::size_t>(k)];
    std::string card = "SYMM ";
    for (std::size_t r = 0; r < 3; ++r) {
      if (r > 0) card += ",";
      // Tells whether this component already has a term, since a plus is needed between terms but
      // not before the first. Translation 12 with row -1 0 0 gives 0.50000-X; row 1 -1 0 without
      // translation gives X-Y.
      bool written = false;
      const double t = op.tran[r] / 24.0;
      if (t > 0.001) {
        card += fw(t, 8, 5);
        written = true;
      }
      for (std::size_t j = 0; j < 3; ++j) {
        const int v = op.rot[r][j];
        if (v == 0) continue;
        if (v < 0)
          card += "-";
        else if (written)
          card += "+";
        card += "XYZ"[j];
        written = true;
      }
    }
    o += card.substr(0, std::min<std::size_t>(79, card.size())) + "\n";
  }
  const auto order = sfac_order(m.species);
  std::string sfac = "SFAC  ", unit = "UNIT  ";
  // SFAC and UNIT are filled in one loop because SHELX pairs their entries by position.
  for (std::size_t i : order) {
    sfac += "  " + label2(m.species[i].label);
    unit += iw(m.species[i].in_cell, 4);
  }
  o += upper(sfac) + "\n" + unit + "\n";
  o += "MERG    2\nL.S.    4\nFMAP    2\nPLAN    25\nFVAR    1.0\n";
  // Gives the place in the SFAC card, counted from 1. Species numbers start at 1 but order holds
  // indices from 0, hence the + 1: for O, C, H, oxygen is species 1 and stands third.
  const auto sfac_position = [&](int species) {
    for (std::size_t p = 0; p < order.size(); ++p)
      if (order[p] + 1 == static_cast<std::size_t>(species)) return static_cast<int>(p) + 1;
    return 1;
  };
  // Writes the number over the right end of the padded symbol, then turns the remaining blanks
  // into zeros, so the name fills four columns: C with 7 gives C007, with 123 it gives C123.
  const auto name = [&](const std::string& first, std::size_t a) {
    std::string n = first + "  ";
    n.resize(4, ' ');
    const std::string digits = iw(static_cast<long long>(a), a > 99 ? 3 : 2);
    n.replace(4 - digits.size(), digits.size(), digits);
    for (char& ch : n)
      if (ch == ' ') ch = '0';
    return upper(n);
  };
  const auto atom_line = [&](const std::string& n, int sfac_pos, const Atom& a, double u) {
    std::string l = n + iw(sfac_pos, 5);
    for (float x : a.xyz) l += fw(x, 10, 5);
    // Adding 10 makes SHELX hold the occupancy fixed in refinement: a weight of 0.5 is written as
    // 10.50000.
    l += fw(10.0 + a.weight, 10, 5) + fw(u, 10, 5);
    return l + "\n";
  };
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    const Atom& a = m.atoms.atoms[i];
    // A negative species becomes a very large number in the cast and is skipped by the same test.
    if (a.species == 0 || static_cast<std::size_t>(a.species) > m.species.size()) continue;
    o += atom_line(name(label2(m.species[static_cast<std::size_t>(a.species - 1)].label), i + 1),
                   sfac_position(a.species), a, u_of(a.b));
  }
  // In column 1: a SHELX line that begins with blanks is no instruction. (The results file used to be
  // left-justified whole after the run, which hid this; it is now kept byte for byte.)
  o += "HKLF      " + iw(m.reflections.f_squared ? 4 : 3, 1) + "\n";
  o += "END\n";
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    const Atom& a = m.atoms.atoms[i];
    if (a.species != 0 && static_cast<std::size_t>(a.species) <= m.species.size()) continue;
    o += atom_line(name("Q", i + 1), 1, a, u_of(m.reflections.overall_b));
  }
  return o;
}

// Builds CRYSTALS input. Without complete it holds little more than the atom list; with it, title,
// cell, space group, contents and reflection file come first and refinement directives last. Atoms
// and peaks stay in one sequence, the peaks as type q with the overall B.
std::string OUTCRY(const ExportModel& m, bool complete) {
  std::string o;
  const auto& c = m.crystal;
  if (complete) {
    o += "#title " + m.title + "\n#quickstart \ncell ";
    for (float e : c.edges) o += fw(e, 8, 3);
    for (float a : c.angles) o += fw(a, 8, 2);
    o += "\nspacegroup " + m.symmetry.symbol + "\ncontent ";
    for (const Species& s : m.species) o += label2(s.label) + iw(s.in_cell, 4) + "  ";
    o += "\nfile " + m.reflection_file + "\nformat (3f4.0,2f8.2) \nend\n";
    o += "# " + m.title.substr(0, std::min<std::size_t>(76, m.title.size())) + "\n";
    o += "# number of atoms = " + iw(static_cast<long long>(m.atoms.atoms.size()), 5) + " for set no. " +
         iw(m.atoms.phase_set, 5) + "  final R value = " + fw(100.0 * m.atoms.recycling.residual, 7, 2) + "%\n";
    o += "# \n#list 28 \nminima /fo/ = " + fw(static_cast<double>(m.reflections.normalisation_status), 10, 3) +
         "\nend \n";
  }
  o += "#list 5 \nread natom = 0\nend\n#edit \n";
  bool peaks = false;
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    const Atom& a = m.atoms.atoms[i];
    const bool atom = a.species > 0 && static_cast<std::size_t>(a.species) <= m.species.size();
    std::string l = atom ? "atom " + label2(m.species[static_cast<std::size_t>(a.species - 1)].label) : "atom q ";
    l += iw(static_cast<long long>(i + 1), 4) + "     " + fw(a.weight, 10, 4) +
         fw(atom ? u_of(a.b) : u_of(m.reflections.overall_b), 10, 4);
    for (float x : a.xyz) l += fw(x, 10, 4);
    o += l + "\n";
    peaks = peaks || !atom;
  }
  // Keeps the q peaks out of the selection; the line is left out when there are none.
  if (peaks) o += "select type ne q  \n";
  if (complete) o += "end\n#list 12\nblock x's  u[iso] \n";
  o += "end \n#use last\n";
  return o;
}

// Builds the TeXan atom file. The header counts all stored peaks, but lines are written for
// identified atoms alone, so the count can exceed the lines.
std::string OUTMSC(const ExportModel& m) {
  std::string o = " KOB88 Release 93.02" + iw(static_cast<long long>(m.atoms.atoms.size()), 5) +
                  "  peaks for set no. " + iw(m.atoms.phase_set, 5) + "\n";
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    const Atom& a = m.atoms.atoms[i];
    if (a.species == 0 || static_cast<std::size_t>(a.species) > m.species.size()) continue;
    o += label2(m.species[static_cast<std::size_t>(a.species - 1)].label) + iw(static_cast<long long>(i + 1), 5);
    for (float x : a.xyz) o += fw(x, 10, 5);
    o += iw(std::lround(a.occupancy), 7) + "\n";
  }
  return o;
}

// Builds the MolEN atom file. It selects atoms as OUTMSC does, but asks KSPECB about each site,
// because an atom on a special position needs a reduced factor and limits on what may be refined.
std::string OUTENR(const ExportModel& m) {
  std::string o = " KOB88 Release 93.02" + iw(static_cast<long long>(m.atoms.atoms.size()), 5) +
                  "  peaks for set no. " + iw(m.atoms.phase_set, 5) + "\n";
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    const Atom& a = m.atoms.atoms[i];
    if (a.species == 0 || static_cast<std::size_t>(a.species) > m.species.size()) continue;
    // The coordinates go out as they are; the site only supplies the factor and what may be refined.
    const Site site = KSPECB(m.crystal, m.symmetry, a.xyz);
    o += " " + label2(m.species[static_cast<std::size_t>(a.species - 1)].label) + iw(static_cast<long long>(i + 1), 3) +
         fw(site.occupancy, 8, 5) + fw(u_of(a.b), 8, 5);
    for (float x : a.xyz) o += fw(x, 8, 5);
    o += iw(std::lround(a.occupancy), 7);
    for (int c : site.codes) o += iw(c, 3);
    o += "\n";
  }
  return o;
}

// Builds the MOLDRAW file. Atoms are sorted and numbered anew in the first column, while the
// number inside each name remains the place in the stored list.
std::string OUTMOLD(const ExportModel& m) {
  std::string o = "TITLE\n" + m.title.substr(0, std::min<std::size_t>(68, m.title.size())) + "\nCELL\n";
  for (float e : m.crystal.edges) o += fw(e, 10, 3);
  for (float a : m.crystal.angles) o += fw(a, 10, 3);
  o += "\nCOSYMB\n";
  struct Row {
    std::size_t position;
    float key;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    // The last two digits of the code lead the key and the list place follows: code 203 at place 5
    // gives 3005. A negative code at place 5 gives 10005, which sorts behind codes ending in 00 to
    // 09.
    const int L = m.atoms.atoms[i].label_code();
    rows.push_back(
        {i, static_cast<float>(L >= 0 ? (L % 100) * 1000 + static_cast<int>(i + 1) : 10000 + static_cast<int>(i + 1))});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  int running = 0;
  for (const Row& r : rows) {
    const Atom& a = m.atoms.atoms[r.position];
    Atom shown = a;
    // Species 0 makes plot_name use the symbol H; the change is confined to the copy.
    if (a.label_code() < 0) shown.species = 0;
    std::string n = plot_name(m, shown, r.position + 1, "H");
    n.resize(5, ' ');
    o += iw(++running, 4) + "  " + n;
    for (float x : a.xyz) o += fw(x, 10, 3);
    o += "\n";
  }
  // This format carries no counts: a row of zeros follows the last atom, and a row of -1
  // translations follows the last operator.
  o += "   0  0         0         0         0\nGROUP\n" + squeezed(upper(m.symmetry.symbol)) + "\nSYMNUM\n";
  plot_operators(m, o);
  o += "  -1.       -1.       -1.        0   0   0       0   0   0       0   0   0 \n";
  return o;
}

std::string OUTGYRA(const ExportModel& m) {
  // When hydrogen is the first species, the colours move down by one: hydrogen gets 0 and the
  // second species 1.
  const int offset = !m.species.empty() && m.species[0].atomic_number == 1 ? 1 : 0;
  std::string o = m.title + "\n";
  for (float e : m.crystal.edges) o += fw(e, 10, 3);
  for (float a : m.crystal.angles) o += fw(a, 10, 3);
  o += "\n" + iw(static_cast<long long>(m.atoms.atoms.size()), 5) + "\n";
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    const Atom& a = m.atoms.atoms[i];
    // The hundreds of the code give the species number whatever the sign, so 312 and -312 both
    // lead to species 3.
    const int s = std::abs(a.label_code()) / 100;
    std::string n = plot_name(m, a, i + 1, "Q");
    n.resize(6, ' ');
    n[5] = ',';
    double r1 = 0.1, r2 = 0.1;
    int colour = 7;
    if (s > 0 && static_cast<std::size_t>(s) <= m.species.size()) {
      const double radius = m.species[static_cast<std::size_t>(s - 1)].line1_rest[1];
      // A radius of 0.75 gives 1.8 and 0.25.
      r1 = 2.0 * radius + 0.3;
      r2 = radius / 3.0;
      colour = s - offset;
    }
    o += n;
    for (float x : a.xyz) o += fw(x, 10, 5);
    o += fw(r1, 10, 5) + fw(r2, 10, 5) + iw(colour, 4) + "\n";
  }
  // Must equal the number of lines plot_operators writes next.
  o += iw((m.symmetry.centre + 1) * m.symmetry.stored, 5) + "\n";
  plot_operators(m, o);
  // The operators do not include the lattice centring, so this letter has to carry it.
  o += std::string(1, m.symmetry.lattice) + "\n";
  return o;
}

// Builds the SCHAKAL file. Entries with label code 0 are left out and those with a negative code
// are named H. Numbers come from the stored list, so omitted entries leave gaps.
std::string OUTSHA(const ExportModel& m) {
  std::string o = "TITLE   " + m.title.substr(0, std::min<std::size_t>(68, m.title.size())) + "\nCELL   ";
  for (float e : m.crystal.edges) o += fw(e, 10, 3);
  for (float a : m.crystal.angles) o += fw(a, 10, 3);
  o += "\n";
  for (std::size_t i = 0; i < m.atoms.atoms.size(); ++i) {
    const Atom& a = m.atoms.atoms[i];
    if (a.label_code() == 0) continue;
    Atom shown = a;
    if (a.label_code() < 0) shown.species = 0;
    std::string n = plot_name(m, shown, i + 1, "H");
    n.resize(5, ' ');
    o += "ATOM   " + n;
    for (float x : a.xyz) o += fw(x, 10, 3);
    o += "\n";
  }
  return o + "END\n";
}

// Writes Cartesian coordinates for all stored atoms, so the count in the first line matches the
// atom lines. The axes are set with c along z and a in the x-z plane. Alpha and beta must not be 0
// or 180 degrees, because their sines are divisors.
std::string OUTXYZ(const ExportModel& m) {
  const auto& c = m.crystal;
  const double d = pi / 180.0;
  const double ca = std::cos(c.angles[0] * d), sa = std::sin(c.angles[0] * d), cb = std::cos(c.angles[1] * d),
               sb = std::sin(c.angles[1] * d), cg = std::cos(c.angles[2] * d);
  // The cosine of the reciprocal angle gamma*; it is practically 0 when all angles are 90 degrees,
  // and the cell edges then fall along x, y and z.
  const double cgs = (ca * cb - cg) / (sa * sb);
  // Rounding may take the square slightly above 1; the limit at 0 keeps the root from becoming
  // NaN.
  const double sgs = std::sqrt(std::max(0.0, 1.0 - cgs * cgs));
  // Each row is one cell edge in Cartesian components: a = 10 with beta = 100 gives about 9.848,
  // 0, -1.736.
  const std::array<xtalmath::Vec3, 3> axes = {{{c.edges[0] * sb, 0.0, c.edges[0] * cb},
                                               {-c.edges[1] * sa * cgs, c.edges[1] * sa * sgs, c.edges[1] * ca},
                                               {0.0, 0.0, static_cast<double>(c.edges[2])}}};
  std::string o = iw(static_cast<long long>(m.atoms.atoms.size()), 5) + "\n" + m.title + "\n";
  for (const Atom& a : m.atoms.atoms) {
    std::string symbol = "Q ";
    if (a.species > 0 && static_cast<std::size_t>(a.species) <= m.species.size())
      symbol = upper(label2(m.species[static_cast<std::size_t>(a.species - 1)].label));
    o += symbol + "   ";
    for (std::size_t k = 0; k < 3; ++k)
      o += fw(a.xyz[0] * axes[0][k] + a.xyz[1] * axes[1][k] + a.xyz[2] * axes[2][k], 15, 7);
    o += "\n";
  }
  return o;
}

// Runs the export command: coordinates, directives, the remaining lists, then the model file and,
// for SHELX and CRYSTALS, a plot file. A missing list or bad directive sets status to -1 before an
// export file is written, and KOBCOM then stops the job.
void EXPORT(Run& run, int& status) {
  std::ostream& out = run.listing();
  const bool first = run.queue().position == 1;
  if (first) {
    out << routine_banner("Export routine", run.title());
  } else {
    out << "\n\n\n " << std::string(120, '-') << "\n KOB92 : Export routine\n\n" << run.title() << "\n\n";
  }
  // The user may ask in the display for more recycling first: the restart runs, then this command again.
  if (LASTPLOT(run).stage != 0) {
    MODQUE(run, cmd_restart);
    return;
  }
  StructureFile& file = run.structure();
  if (!file.SRLIN(15)) {
    out << "\n *** error *** No coordinates in direct access file\n\n";
    status = -1;
    return;
  }
  ExportModel m;
  m.title = run.title();
  m.atoms = SFL15(file);
  // The directives of this command; the format chosen holds for this job only.
  PlotFormat plot = PlotFormat::gyravis;
  bool complete = false;
  // Being a reference, it keeps the chosen model format for a later export of the same job; SPOOLR
  // resets it for the next job.
  ExportSettings& settings = run.export_settings();
  while (auto line = run.next_directive()) {
    std::string rest = *line, word;
    if (SHIFT(rest) < 0) continue;
    // CUTST moves the first word into word and leaves the file name in rest; a negative result
    // means that no name was given.
    const int left = CUTST(rest, word);
    LCASE(word);
    const std::string key = word.substr(0, 4);
    const std::string name = left >= 0 ? std::string(xtalmath::trim_right(rest)) : std::string();
    // The file name this directive may replace. It stays null for comp, so text after that word is
    // ignored.
    std::string* target = nullptr;
    if (key == "crys") {
      settings.model = ModelFormat::crystals;
      target = &run.files().model;
    } else if (key == "comp") {
      settings.model = ModelFormat::crystals;
      complete = true;
    } else if (key == "shel") {
      settings.model = ModelFormat::shelx;
      target = &run.files().model;
    } else if (key == "texa") {
      settings.model = ModelFormat::texan;
      target = &run.files().model;
    } else if (key == "mole") {
      settings.model = ModelFormat::molen;
      run.history()[0] = 1;  // the history now also goes to the MolEN programs' file
      target = &run.files().model;
    } else if (key == "mold") {
      plot = PlotFormat::moldraw;
      target = &run.files().plot;
    } else if (key == "scha") {
      plot = PlotFormat::schakal;
      target = &run.files().plot;
    } else if (key == "gyra") {
      plot = PlotFormat::gyravis;
      target = &run.files().plot;
    } else if (word.substr(0, 3) == "xyz") {
      plot = PlotFormat::cartesian;
      target = &run.files().plot;
    } else {
      out << " error in directive : " << *line << '\n';
      status = -1;
      return;
    }
    // A directive without a name changes the format and keeps the current file name.
    if (target && !name.empty()) *target = name;
  }
  if (!file.SRLIN(7)) {
    out << "\n *** error *** No reflections in direct access file\n\n";
    status = -1;
    return;
  }
  if (!file.SRLIN(1) || !file.SRLIN(2) || !file.SRLIN(3)) {
    out << "\n *** error *** No crystal data in direct access file\n\n";
    status = -1;
    return;
  }
  m.reflections = read_reflections(file).header;
  m.crystal = YFL01(file.SLDL(1));
  m.symmetry = YFL02(file.SLDL(2));
  m.species = YFL03(file.SLDL(3));
  m.reflection_file = run.files().reflections;

  const double r = 100.0 * m.atoms.recycling.residual;
  if (r > 0.0)
    out << "\n\n   Final R value using" << iw(static_cast<long long>(m.atoms.atoms.size()), 4) << " atoms is "
        << fw(r, 7, 2) << "%  after " << iw(m.atoms.recycling.cycle, 2) << "  cycles.\n";
  // Writes one export file and tells whether it worked. The backup comes before the replacement,
  // and the path is noted after it, so a second export to the same name in this run does not back
  // up its own output.
  const auto write = [&](const std::string& name, const std::string& text) {
    const std::filesystem::path path = run.in_folder(name);
    std::string kept;
    try {
      // A file of the user's that the export replaces (the project's results, or an instruction file
      // the model file is named after) is kept first; the run's own earlier output is not.
      if (syskit::is_file(path) && !run.has_written(path))
        kept = (std::filesystem::path("backup") / keep_numbered_backup(path).filename()).string();
      // A failed backup throws past this line into the same handler, so the existing file is not
      // replaced without a kept copy.
      syskit::write_file_atomic(path, text);
    } catch (const std::exception& e) {
      run.report_fault(" *** error ***  " + name + " was not written: " + e.what() + '\n',
                       "The model file " + name + " was not written: " + e.what() + ".");
      return false;
    }
    run.note_written(path);
    if (!kept.empty()) out << "   the previous " << name << " is kept as " << kept << '\n';
    return true;
  };
  // A model that could not be written (a full disk) ends the job in error: the run has no result.
  if (settings.model == ModelFormat::molen) {
    if (write(run.files().model, OUTENR(m))) {
      out << "   MolEN         " << run.files().model << '\n';
      run.note_model(run.files().model, "MolEN");
    } else {
      status = -1;
    }
    return;
  }
  if (settings.model == ModelFormat::texan) {
    if (write(run.files().model, OUTMSC(m))) {
      out << "   TeXan         " << run.files().model << '\n';
      run.note_model(run.files().model, "TeXan");
    } else {
      status = -1;
    }
    return;
  }
  out << "\n\n\n   Atoms informations files produced:\n\n   Format        File Name \n\n";
  const bool shelx = settings.model == ModelFormat::shelx;
  // MolEN and TeXan have returned above without a plot file, so what is not SHELX here is
  // CRYSTALS. A failure also skips the plot.
  if (!write(run.files().model, shelx ? OUTSHE(m) : OUTCRY(m, complete))) {
    status = -1;
    return;
  }
  run.note_model(run.files().model, shelx ? "SHELX" : "CRYSTALS");
  out << (shelx ? "   SHELX-92      " : "   CRYSTALS      ") << run.files().model << '\n';
  // A plot file that cannot be written is reported by write but leaves status as it is; the
  // listing line naming it is printed before the attempt.
  switch (plot) {
  case PlotFormat::moldraw:
    out << "   MOLDRAW       " << run.files().plot << '\n';
    write(run.files().plot, OUTMOLD(m));
    break;
  case PlotFormat::schakal:
    out << "   SCHAKAL       " << run.files().plot << '\n';
    write(run.files().plot, OUTSHA(m));
    break;
  case PlotFormat::gyravis:
    out << "   GYRAVI        " << run.files().plot << '\n';
    write(run.files().plot, OUTGYRA(m));
    break;
  case PlotFormat::cartesian:
    out << "   Cartesian     " << run.files().plot << '\n';
    write(run.files().plot, OUTXYZ(m));
    break;
  }
}

}  // namespace wkob92
