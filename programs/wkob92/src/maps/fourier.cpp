/*
 * Runs the Fourier map command, from its directives to a map, a peak list and the recycling of the
 * atoms found. FOURIE loads the crystal data and reflections, lets DIRFOU fill the parameters, and
 * then starts either from a stored phase set in list 16 or from known atoms. On the phase set path
 * the peaks of the map go to list 15, are read back for interpretation and stored again before
 * recycling. The sign of the cycle count selects the path: zero or negative means phase sets,
 * positive means atoms, and a fragment file forces the latter. One map workspace is handed through
 * all the trials of a command, so a map must be used before the next one is computed.
 */
#include "wkob92/fourier.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <ostream>
#include <sstream>

#include "wkob92/cards.hpp"
#include "wkob92/job.hpp"
#include "wkob92/peak_table.hpp"
#include "wkob92/phase_cmd.hpp"
#include "wkob92/phaseset.hpp"
#include "wkob92/psie_map.hpp"
#include "wkob92/recycling.hpp"
#include "wkob92/listing_line.hpp"
#include "wkob92/special.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

namespace {

std::string lower(std::string s) {
  LCASE(s);
  return s;
}

// Labels are compared on this form, so "CL" and "Cl" agree, while "C" stays the single letter "c"
// and does not match either.
std::string two_letters(const Species& s) {
  std::string l = lower(std::string(xtalmath::trim(s.label))).substr(0, 2);
  return l;
}

// The species a label names (compared on two lower-case letters); 0 for none.
int species_of(const std::vector<Species>& species, const std::string& label) {
  // The label is not trimmed here, so the caller has to do it; a leading blank would count as one
  // of the two letters. The first species that matches wins, and its number counts from 1.
  const std::string want = lower(label).substr(0, 2);
  for (std::size_t i = 0; i < species.size(); ++i)
    if (two_letters(species[i]) == want) return static_cast<int>(i) + 1;
  return 0;
}

// Cuts as well as pads: a string longer than n loses its end, which keeps fixed columns in place.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string separator() {
  return std::string(6, ' ') + "i" + std::string(47, ' ') + "i" + std::string(18, ' ') + "i\n";
}
// The figures of merit of the phase set an E-map is computed from, as the phasing command ranked it.
void list_figures_of_merit(std::ostream& out, const PhaseSet& set) {
  const std::string indent(6, ' ');
  const std::string edge = indent + "+------------" + std::string(54, '-') + "+\n";
  out << edge << indent << "i           i        F i g u r e s      o f     "
      << " m e r i t         i\n"
      << indent << "i  Set no.  i" << std::string(54, '-') << "i\n"
      << indent << "i           i   mabs   i  alcomb  i  R(x,y)  i"
      << "  cphase  i   cfom   i\n"
      << indent << "i-----------i";
  for (int k = 0; k < 5; ++k) out << "          i";
  out << '\n' << indent << "i " << listing_line("%6d", set.number) << "    i";
  for (std::size_t k = 0; k < 5; ++k)
    out << listing_line("%8.4f", static_cast<double>(real_of(set.figures[k]))) << "  i";
  out << '\n' << edge;
}

// The box has 47 characters left of the middle bar and 18 right of it. The left text passed to
// box_real and box_int must therefore be 49 characters with its two bars; the right side is 10 + 8
// for a real and 6 + 12 for an integer.
std::string box_edge() { return std::string(6, ' ') + "+" + std::string(47, '-') + "+------------------+\n"; }
std::string box_real(const std::string& left, float v) {
  return std::string(6, ' ') + left + listing_line("%10.3f", static_cast<double>(v)) + std::string(8, ' ') + "i\n";
}
std::string box_int(const std::string& left, int v) {
  return std::string(6, ' ') + left + listing_line("%6d", v) + std::string(12, ' ') + "i\n";
}

}  // namespace

// Sums the atoms in the whole cell, not in the asymmetric unit; map_and_peaks hands this total to
// the peak search.
int non_hydrogen_atoms(const std::vector<Species>& species) {
  int n = 0;
  for (const Species& s : species)
    if (s.atomic_number > 1) n += s.in_cell;
  return n;
}

namespace {

// What one directive of the map command did: the next may follow, the command ends in error (its
// message written), or the word is none of this table's.
enum class Directive { next, error, unknown };

Directive directive_error(const std::string& line, std::ostream& out) {
  out << " error in directive : " << padded(line, 80) << '\n';
  return Directive::error;
}

// The directives with words or a file name after them: the section order, the fragment file, the
// radii and the coordination limits of the elements.
Directive text_directive(const std::string& word, std::string& line, const std::string& original, Run& run,
                         const std::vector<Species>& species, MapParameters& p, std::ostream& out) {
  // A keyword matches by its first letters, so a longer word with the same beginning is accepted
  // too.
  const auto is = [&](const char* key) { return word.rfind(key, 0) == 0; };
  if (is("layy")) {
    p.section_order = 1;
    return Directive::next;
  }
  if (is("layx")) {
    p.section_order = 2;
    return Directive::next;
  }
  if (is("layz")) {
    p.section_order = 3;
    return Directive::next;
  }
  if (is("frag")) {
    const std::string name(xtalmath::trim(line));
    const auto path = run.in_folder(name);
    // errno is cleared first so that the message cannot report the code of an earlier, unrelated
    // failure; if opening sets none, ENOENT is printed instead.
    errno = 0;
    std::ifstream probe(path);
    if (name.empty() || !probe) {
      out << " *** error ***  open error - code =" << listing_line("%5d", errno != 0 ? errno : ENOENT)
          << ".  Fragment file name is " << name << '\n';
      return Directive::error;
    }
    p.fragment_file = path.string();
    return Directive::next;
  }
  // Words of the other table leave here with the line untouched, because DIRFOU still has to read
  // their numbers from it.
  if (!is("radi") && !is("coor")) return Directive::unknown;
  std::string label;
  if (CUTST(line, label) < 0 && label.empty()) return directive_error(original, out);
  label = lower(std::string(xtalmath::trim(label)));
  if (label.empty()) return directive_error(original, out);
  const Numbers n = GETNUM(line);
  if (n.status < 0) return directive_error(original, out);
  // A label outside the content gives 0. For radii this ends the command at once, whereas a
  // coordination entry is stored with species 0 and DIRFOU refuses it after the last directive.
  const int sp = species_of(species, label);
  if (is("radi")) {
    if (sp == 0) {
      out << " Element " << padded(label, 2) << " not present in the declared content\n";
      return directive_error(original, out);
    }
    if (n.count != 1) return directive_error(original, out);
    p.radii[static_cast<std::size_t>(sp - 1)] = n.reals[0];
    return Directive::next;
  }
  if (n.count < 2 || n.count > 3) return directive_error(original, out);
  // The maximum must exceed the minimum by more than 0.0001. Limits such as 0 and 0 are therefore
  // no error: the entry is not stored and reading goes on after a warning.
  if (n.reals[1] - n.reals[0] <= 0.0001f) {
    out << " *** warning ***  minimum and maximum are zero or wrong\n                  in directive "
        << padded(original, 80) << "\n                  default values for element " << padded(label, 2)
        << " will be used\n";
    return Directive::next;
  }
  if (p.coordination.size() >= 10) return directive_error(original, out);  // the table holds ten entries
  CoordinationEntry e{sp, n.reals[0], n.reals[1], std::nullopt, {}};
  if (n.count == 3) {
    // The third number is optional and must be 0 to 3; without it the type stays unset, which is
    // distinct from type 0.
    if (n.integers[2] < 0 || n.integers[2] > 3) {
      out << " coordination type = " << listing_line("%5d", n.integers[2]) << "  not expected\n";
      return directive_error(original, out);
    }
    e.type = n.integers[2];
  }
  // An element outside the content is reported after the last line.
  e.label = label;
  p.coordination.push_back(e);
  return Directive::next;
}

// The directives of numbers (or none): limits, counts, levels and switches.
Directive numeric_directive(const std::string& word, const Numbers& n, const std::string& original, MapParameters& p,
                            std::ostream& out) {
  const auto is = [&](const char* key) { return word.rfind(key, 0) == 0; };
  const auto want = [&](int count) { return n.count == count; };
  // The count is checked before the setter runs, so a setter may index the numbers it asked for; a
  // wrong count ends the command without changing the parameter.
  const auto expect = [&](int count, auto&& set) {
    if (!want(count)) return directive_error(original, out);
    set();
    return Directive::next;
  };
  if (is("fomi")) return expect(1, [&] { p.minimum_fo = n.reals[0]; });
  if (is("sigm")) return expect(1, [&] { p.sigma_multiple = n.reals[0]; });
  // Accepted with exactly one number, which is then ignored; noin below is likewise accepted
  // without effect.
  if (is("ls")) return expect(1, [] {});
  if (is("peak")) return expect(1, [&] { p.peaks = n.integers[0]; });
  if (is("prin")) return expect(1, [&] { p.print_level = n.integers[0]; });
  if (is("dmax")) return expect(1, [&] { p.dmax = n.reals[0]; });
  if (is("proj")) return expect(1, [&] { p.projections = n.integers[0]; });
  if (is("noin")) return expect(0, [] {});
  if (is("psej")) return expect(0, [&] { p.suppress_psi_e = true; });
  if (is("set")) return expect(1, [&] { p.phase_set = n.integers[0]; });
  // Numbers from 1000 up are not positions but count back from the last set kept; read_phase_set
  // turns them into positions.
  if (is("tan")) return expect(0, [&] { p.phase_set = 1001; });
  if (is("kno")) return expect(0, [&] { p.phase_set = 1000; });
  // The count is stored negated, which keeps the command on the phase set path: 5 becomes -5 and
  // expand_phase_set turns it back to 5. A negative number becomes positive and makes FOURIE
  // recycle the atoms of list 15. Without exactly one number the count is left as it was.
  if (is("rec")) {
    if (want(1)) p.cycles = -n.integers[0];
    return Directive::next;
  }
  if (is("leve")) return expect(1, [&] { p.print_threshold = n.integers[0]; });
  if (is("grid")) {
    if (!want(1)) return directive_error(original, out);
    // A grid finer than 0.05 Å or coarser than the cell would ask for an absurd map.
    if (!(n.reals[0] >= 0.05f && n.reals[0] <= 5.0f)) return directive_error(original, out);
    p.grid = n.reals[0];
    return Directive::next;
  }
  if (is("limi"))
    return expect(3, [&] {
      // Fractions of the cell edge; values above 1 are cut to 1, so print_map does not go past one
      // cell.
      for (std::size_t i = 0; i < 3; ++i) p.limits[i] = std::min(n.reals[i], 1.0f);
    });
  if (is("map")) return expect(0, [&] { p.print_map = true; });
  return Directive::unknown;
}

}  // namespace

// Resets the parameters, then reads directives until none is left. Returns 0, or -1 after writing
// a message at the first directive it cannot use.
int DIRFOU(Run& run, const std::vector<Species>& species, bool sigma_usable, MapParameters& p, std::ostream& out) {
  p = MapParameters{};
  // One radius per species in content order; -1 marks those without a radi directive.
  p.radii.assign(species.size(), -1.0f);
  std::string last_line;
  while (const auto next = run.next_directive()) {
    const std::string original = *next;
    last_line = original;
    std::string line = original;
    if (SHIFT(line) < 0) continue;  // a blank line asks for nothing
    std::string word;
    CUTST(line, word);
    word = lower(word);
    // The text table is tried first, since a file name or an element label would not pass as
    // numbers.
    Directive d = text_directive(word, line, original, run, species, p, out);
    if (d == Directive::unknown) {
      const Numbers n = GETNUM(line);
      if (n.status < 0) {
        directive_error(original, out);
        return -1;
      }
      d = numeric_directive(word, n, original, p, out);
    }
    if (d == Directive::error) return -1;
    if (d == Directive::unknown) {
      out << " wrong directive on following line:\n" << original << '\n';
      return -1;
    }
  }
  // Asking for a sigma cut without usable sigmas is not an error: the cut is switched off, as
  // values of zero or less do in observed_reflections.
  if (p.sigma_multiple > 0.0f && !sigma_usable) {
    out << " *** warning ***  no suitable sigma(F) in data\n                  SIGMA directive ignored\n";
    p.sigma_multiple = -1.0f;
  }
  for (const CoordinationEntry& e : p.coordination)
    if (e.species <= 0) {
      out << " Element " << padded(e.label, 2) << " not present in the declared content\n";
      directive_error(last_line, out);
      return -1;
    }
  return 0;
}

// Fetches one set of list 16 by request: 1 to 999 is a position, 1000 and up counts back from the
// last set kept, and zero or less takes the best ranked. Returns nothing, with a message written,
// when the list is absent, its header does not fit or the position does not exist.
std::optional<PhaseSet> read_phase_set(StructureFile& file, int request, std::ostream& out) {
  const auto entry = file.SRLIN(16);
  if (!entry) {
    out << "\n *** error ***  no sets of phases available\n";
    return std::nullopt;
  }
  std::vector<Word> w = file.SLDL(16);
  // Words past the end read as 0, so a list cut short fails the header checks instead of being
  // read beyond its end.
  const auto word = [&](std::size_t i) { return i < w.size() ? w[i] : Word{0}; };
  const int ints = int_of(word(5));
  const int nph = int_of(word(7));
  const int table = int_of(word(8));
  const int header = int_of(word(9));
  const int kept = int_of(word(10));
  // From word 15 on the header holds two tables of equal length, first the ranking values and then
  // the record numbers. If it ends at 75 there are 30 sets: rankings in words 15 to 44, records in
  // 45 to 74.
  const int nset = (header - table) / 2;
  if (ints != 11 || nph < 0 || table != 15 || nset < kept || kept < 0) {
    out << "\n *** error ***  no sets of phases available\n";
    return std::nullopt;
  }
  int position = request;
  // With 12 sets kept, request 1000 gives position 12 and 1001 gives position 11.
  if (request >= 1000) position = kept - (request - 1000);
  if (position > kept || (request >= 1000 && position < 1)) {
    out << "\n *** error ***  set " << listing_line("%3d", request) << " has been required\n                but only "
        << listing_line("%3d", kept) << " sets are available\n";
    return std::nullopt;
  }
  if (position < 1) {
    if (kept < 1) {
      out << "\n *** error ***  no sets of phases available\n";
      return std::nullopt;
    }
    position = 1;
    // Only a strictly higher ranking moves the choice, so of equal sets the earliest is taken.
    for (int i = 2; i <= kept; ++i)
      if (real_of(word(static_cast<std::size_t>(table + i - 1))) >
          real_of(word(static_cast<std::size_t>(table + position - 1))))
        position = i;
    // The next map without a request takes the next best set.
    lower_ranking(file, position);
  }
  // A position is a place in the tables, not where the set is stored; the record number found here
  // says that, and it is checked before it is used.
  const int record = static_cast<std::int32_t>(word(static_cast<std::size_t>(table + nset + position - 1)));
  if (record < 1 || record > nset) {
    out << "\n *** error ***  no sets of phases available\n";
    return std::nullopt;
  }
  // The list's index holds only the header, so the set itself is read through the list's own reader.
  const StoredSet stored = PhaseSetList::open(file).read_set(record);
  PhaseSet set;
  // The set carries its position, the number a user can request, and not its record.
  set.number = position;
  set.figures = stored.figures;
  set.weights = stored.weight;
  set.phases = stored.phase;
  return set;
}

// For a single map: the workspace lives only for this call, so the result is moved out of it. Code
// that computes map after map should pass its own workspace to the other form.
MapCycle compute_map(const std::vector<PhasedCoefficient>& reflections, const CrystalData& crystal,
                     const SymmetryData& symmetry, float spacing, std::ostream* out) {
  MapWorkspace workspace;
  compute_map(reflections, crystal, symmetry, spacing, out, workspace);
  return std::move(workspace.cycle);
}

// Returns a reference into the workspace, so the next call with the same workspace overwrites the
// map. With a null out the work is the same but nothing is listed.
MapCycle& compute_map(const std::vector<PhasedCoefficient>& reflections, const CrystalData& crystal,
                      const SymmetryData& symmetry, float spacing, std::ostream* out, MapWorkspace& workspace) {
  MapCycle& c = workspace.cycle;
  c.grid = choose_grid(crystal.edges, spacing);
  if (out) {
    std::array<int, 3> highest{};
    for (const PhasedCoefficient& r : reflections) {
      highest[0] = std::max(highest[0], std::abs(r.hkl.h));
      highest[1] = std::max(highest[1], std::abs(r.hkl.k));
      highest[2] = std::max(highest[2], std::abs(r.hkl.l));
    }
    std::string symbol = padded(symmetry.symbol, 16);
    UCASE(symbol);
    std::ostream& o = *out;
    o << box_edge() << std::string(6, ' ') << "i                           Space group symbol  i  " << symbol << "i\n";
    o << box_real("i                     Unit cell parameters   a  i", crystal.edges[0]);
    o << box_real("i" + std::string(44, ' ') + "b  i", crystal.edges[1]);
    o << box_real("i" + std::string(44, ' ') + "c  i", crystal.edges[2]);
    o << box_real("i" + std::string(40, ' ') + "alpha  i", crystal.angles[0]);
    o << box_real("i" + std::string(41, ' ') + "beta  i", crystal.angles[1]);
    o << box_real("i" + std::string(40, ' ') + "gamma  i", crystal.angles[2]);
    o << separator() << box_real("i  Grid spacing (in angstrom) is approximately  i", c.grid.spacing) << separator();
    o << box_int("i    Number of grid points in fourier map   nx  i", c.grid.nx);
    o << box_int("i" + std::string(43, ' ') + "ny  i", c.grid.ny);
    o << box_int("i" + std::string(43, ' ') + "nz  i", c.grid.nz) << separator();
    o << box_int("i                   Maximum indices value    h  i", highest[0]);
    o << box_int("i" + std::string(44, ' ') + "k  i", highest[1]);
    o << box_int("i" + std::string(44, ' ') + "l  i", highest[2]) << separator();
    o << box_int("i      Number of independent reflections input  i", static_cast<int>(reflections.size()))
      << separator();
  }
  // The transform throws on a coefficient outside one hemisphere or too high for the grid, so the
  // independent reflections are expanded first, against the grid just chosen.
  c.hemisphere = expand_to_hemisphere(reflections, symmetry, c.grid);
  std::optional<MapTransform>& transform = workspace.transform;
  // The transform depends on the three grid counts alone, so it is built anew only when one of
  // them changes and otherwise serves from map to map.
  if (!transform || transform->nx() != c.grid.nx || transform->ny() != c.grid.ny || transform->nz() != c.grid.nz)
    transform.emplace(c.grid.nx, c.grid.ny, c.grid.nz);
  // The map leaves here scaled and rounded to whole numbers; peak heights and printed values are
  // on this scale.
  transform->transform_rounded(c.hemisphere.coefficients, c.hemisphere.map_scale(), c.map);
  if (out) {
    *out << box_int("i      Number of reflections in one hemisphere  i",
                    static_cast<int>(c.hemisphere.coefficients.size()))
         << separator() << box_real("i                                        Scale  i", c.hemisphere.map_scale())
         << box_edge();
    if (c.grid.memory_bound)
      *out << " *** warning ***  grid spacing raised to" << listing_line("%6.2f", static_cast<double>(c.grid.spacing))
           << " A: a finer map of this cell would not fit in memory\n";
  }
  return c;
}

// Entry i of the phase set belongs to record i of the reflection list, so both must be in the same
// order; the shortest of the three arrays sets how many are used.
std::vector<PhasedCoefficient> emap_coefficients(const ReflectionList& list, const PhaseSet& set) {
  std::vector<PhasedCoefficient> out;
  const bool pseudo = list.header.pseudo_translations > 0;
  const std::size_t n = std::min({set.phases.size(), set.weights.size(), list.records.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const Reflection& r = list.records[i];
    // With pseudo-translations E comes from the upper part of a packed number, in thousandths:
    // 1523 * 32768 plus a smaller rest gives 1523 and so E = 1.523. Truncation removes the rest.
    const float e = pseudo ? std::trunc(r.packed_ab / 32768.0f) * 0.001f : r.key;
    // A weight above 1 is cut to 1, so no coefficient exceeds its E.
    const float amplitude = e * std::min(set.weights[i], 1.0f);
    const float phi = static_cast<float>(set.phases[i]) * std::numbers::pi_v<float> / 180.0f;
    out.push_back({r.hkl, amplitude * std::cos(phi), amplitude * std::sin(phi)});
  }
  return out;
}

// Selects by F and sigma in list order. A reflection exactly on a limit is dropped: with a sigma
// multiple of 4, F 10 and sigma 2.5 fail because 10 is not greater than 10. A multiple or minimum
// of zero or less switches that test off.
std::vector<CycleReflection> observed_reflections(const ReflectionList& list, const CrystalData& crystal,
                                                  const MapParameters& p) {
  std::vector<CycleReflection> out;
  for (const Reflection& r : list.records) {
    if (r.f <= 0.0f || r.sigma < 0.0f) continue;
    if (p.sigma_multiple > 0.0f && !(r.f > p.sigma_multiple * r.sigma)) continue;
    if (p.minimum_fo > 0.0f && !(r.f > p.minimum_fo)) continue;
    out.push_back({r.hkl, r.f, s_squared(crystal, r.hkl.h, r.hkl.k, r.hkl.l)});
    // The first reflections in list order are kept, so what lies beyond the limit depends on how
    // the list is sorted.
    if (out.size() >= 31000) break;  // the most a map takes
  }
  return out;
}

Model model_of(const std::vector<Atom>& atoms, const std::vector<Species>& species, float overall_b) {
  Model m;
  m.overall_b = overall_b;
  // Stands in for atoms with a missing or impossible species number: species 2 when the content
  // begins with hydrogen, otherwise species 1.
  const int first_heavy = (!species.empty() && species[0].atomic_number == 1) ? 2 : 1;
  for (const Atom& a : atoms) {
    ModelAtom x;
    x.species = a.species > 0 && a.species <= static_cast<int>(species.size()) ? a.species : first_heavy;
    x.xyz = a.xyz;
    // Atoms without a positive weight count as fully occupied, and those without a positive B take
    // the overall one.
    x.occupancy = a.weight > 0.0f ? a.weight : 1.0f;
    x.b = a.b > 0.0f ? a.b : overall_b;
    m.atoms.push_back(x);
  }
  return m;
}

std::vector<Atom> peak_atoms(const std::vector<Peak>& peaks, int count, float b) {
  std::vector<Atom> out;
  for (int i = 0; i < count && i < static_cast<int>(peaks.size()); ++i) {
    Atom a;
    a.species = 0;
    a.serial = 0;
    a.xyz = peaks[static_cast<std::size_t>(i)].xyz;
    a.occupancy = peaks[static_cast<std::size_t>(i)].height;  // the list's height field
    // The occupancy field already carries the height, so the site occupancy travels in weight;
    // model_of reads it from there.
    a.weight = peaks[static_cast<std::size_t>(i)].occupancy;
    a.b = b;
    out.push_back(a);
  }
  return out;
}

void list_peaks(std::ostream& out, const std::vector<Peak>& peaks, int count) {
  out << "  peak  height     x      y      z    occ. \n";
  for (int i = 0; i < count && i < static_cast<int>(peaks.size()); ++i) {
    const Peak& p = peaks[static_cast<std::size_t>(i)];
    out << listing_line("%5d%8d  %7.3f%7.3f%7.3f%8.4f\n", i + 1, static_cast<int>(std::floor(p.height + 0.5f)),
                        static_cast<double>(p.xyz[0]), static_cast<double>(p.xyz[1]), static_cast<double>(p.xyz[2]),
                        static_cast<double>(p.occupancy));
  }
}

// Prints the map in layers, each split into pages of up to 36 columns. All indices here count from
// 1 and are lowered by one only when the map is read.
void print_map(std::ostream& out, const DensityMap& map, const MapParameters& p, const std::string& title) {
  // Axes of the layers, the columns and the rows by section order.
  std::array<int, 3> axis{1, 0, 2};            // order 1: layers y, columns x, rows z
  if (p.section_order == 2) axis = {0, 1, 2};  // layers x, columns y, rows z
  if (p.section_order == 3) axis = {2, 1, 0};  // layers z, columns y, rows x
  const std::array<int, 3> n{map.nx, map.ny, map.nz};
  const char* names = "xyz";
  // Grid points from 0 up to the limit, both included: 60 points with limit 0.5 give 31. Limit 1
  // would give 61, but the last would repeat the first, so the count is capped at 60.
  const auto count = [&](int a) {
    return std::min(
        static_cast<int>(std::floor(n[static_cast<std::size_t>(a)] * p.limits[static_cast<std::size_t>(a)])) + 1,
        n[static_cast<std::size_t>(a)]);
  };
  // The coordinate in thousandths of the cell edge: point 16 of 60 lies at 15/60 and prints as
  // 250.
  const auto coord = [&](int a, int number) {
    return static_cast<int>(std::floor(1000.0 * (number - 1) / n[static_cast<std::size_t>(a)] + 0.5));
  };
  const int layers = count(axis[0]), columns = count(axis[1]), rows = count(axis[2]);
  for (int layer = 1; layer <= layers; ++layer)
    for (int first = 1; first <= columns; first += 36) {
      const int last = std::min(columns, first + 35);
      out << "1" << std::string(7, ' ') << padded(title, 80) << std::string(8, ' ') << "section  " << names[axis[0]]
          << " =" << listing_line("%4d", coord(axis[0], layer)) << "\n\n";
      out << std::string(8, ' ') << names[axis[1]] << " =";
      // A column is three characters wide, too narrow for its coordinate, so the headings
      // alternate between two lines: odd columns of the page here, even ones on the next.
      for (int c = first, i = 0; c <= last; c += 2, ++i) out << listing_line(i == 0 ? "%4d" : "%6d", coord(axis[1], c));
      out << '\n' << std::string(12, ' ');
      for (int c = first + 1; c <= last; c += 2) out << listing_line("%6d", coord(axis[1], c));
      out << "\n\n";
      for (int row = 1; row <= rows; ++row) {
        out << ' ' << names[axis[2]] << " =" << listing_line("%4d", coord(axis[2], row)) << " *  ";
        std::string marks(12, ' ');
        for (int c = first; c <= last; ++c) {
          // The layer, column and row go back to x, y and z through axis, so one loop serves all
          // three section orders.
          std::array<int, 3> g{};
          g[static_cast<std::size_t>(axis[0])] = layer - 1;
          g[static_cast<std::size_t>(axis[1])] = c - 1;
          g[static_cast<std::size_t>(axis[2])] = row - 1;
          // A tenth of the map value, held within -99 and 99 to fit three characters: 456 prints
          // as 46 and 1234 as 99. The marks below compare ten times this printed value, so 456
          // counts as 460 and a threshold of 990 or more marks nothing.
          const int v = std::clamp(static_cast<int>(std::round(map.at(g[0], g[1], g[2]) * 0.1f)), -99, 99);
          out << listing_line("%3d", v);
          marks += 10 * v > p.print_threshold ? " **" : "   ";
        }
        out << '\n' << marks << '\n';
      }
    }
}

// One map, its peak search and the peak list; list 15 receives the peaks.
static int map_and_peaks(Run& run, std::ostream& out, const std::vector<PhasedCoefficient>& coefficients,
                         const CrystalData& crystal, const SymmetryData& symmetry, const std::vector<Species>& species,
                         MapParameters& p, int cycle, int phase_set, float overall_b, const PeakRecycling& recycling,
                         MapWorkspace& maps) {
  // Without coefficients the call ends before any map is made, and list 15 keeps what it held.
  if (coefficients.empty()) {
    out << "\n *** error *** no reflections supplied\n";
    return -1;
  }
  std::ostream* box = cycle == 1 ? &out : nullptr;
  // m refers to the shared workspace and is valid only until the next map; the search below
  // finishes with it before returning.
  const MapCycle& m = compute_map(coefficients, crystal, symmetry, p.grid, box, maps);
  if (cycle == 1)
    out << "\n\n1" << std::string(79, '+') << "\n\n" << std::string(12, ' ') << "***   E-map interpretation  ***\n\n\n";
  if (p.print_map) {
    print_map(out, m.map, p, run.title());
    p.print_map = false;  // once per command
  }
  PeakSettings ps;
  ps.requested = p.peaks;
  ps.projections = p.projections;
  ps.cycle = cycle;
  ps.cycle_count = p.cycles;
  const PeakSearchResult r = search_peaks(m.map, crystal, symmetry, non_hydrogen_atoms(species), ps, recycling);
  out << r.listing << '\n';
  list_peaks(out, r.peaks, r.atoms);
  AtomSet set;
  set.atoms = peak_atoms(r.peaks, r.atoms, overall_b);
  set.phase_set = phase_set;
  set.recycling.residual = recycling.residual;
  set.recycling.cycle = cycle;
  FRM15(run.structure(), set);
  return 0;
}

std::optional<MapInputs> load_map_inputs(StructureFile& file, std::ostream& out) {
  // All the lists are looked for before any is unpacked, so a missing one ends with a message
  // rather than partly read inputs.
  for (int type : {1, 2, 3, 7})
    if (!file.SRLIN(type)) {
      out << " *** error ***  no reflections in direct access file.\n";
      return std::nullopt;
    }
  return MapInputs{YFL01(file.SLDL(1)), YFL02(file.SLDL(2)), YFL03(file.SLDL(3)), read_reflections(file)};
}

namespace {

// The E-map of one phase set with its psi-e reflections, its peaks and their interpretation, then (unless
// no cycles are asked for) the recycling. 0, or -1 after an error or an interpretation stop reported on out.
int expand_phase_set(Run& run, const MapInputs& inputs, MapParameters& p, float overall_b, const PhaseSet& set,
                     const PeakRecycling& recycling, std::ostream& out, float* final_residual, MapWorkspace& maps) {
  // This call changes p: it raises the print level for a while and turns the sign of the cycle
  // count. A caller that tries several sets must pass a fresh copy each time.
  const auto& [crystal, symmetry, species, list] = inputs;
  StructureFile& file = run.structure();
  auto coefficients = emap_coefficients(list, set);
  PsiEResult psi;
  if (!p.suppress_psi_e) psi = GPSIE(file, list, set, p.print_level, out);
  append_psi_e(coefficients, psi);
  list_psi_e_summary(out, psi, list.header.known_phases > 0);
  list_figures_of_merit(out, set);
  const int kept_level = p.print_level;
  // The first map and its interpretation are listed at level 1 or above; the requested level comes
  // back before the recycling.
  p.print_level = std::max(1, p.print_level);
  if (map_and_peaks(run, out, coefficients, crystal, symmetry, species, p, 1, set.number, overall_b, recycling, maps) <
      0)
    return -1;
  {
    // The E-map's peaks interpreted, as the table shows them and the recycling starts from them.
    AtomSet peaks = SFL15(file);
    std::vector<int> codes;
    int mode = interpret_peak_table;
    PeakTableState st;
    st.cycle_count = p.cycles;
    // Without cycles both residuals are -1. Otherwise the current one starts at 1 and the previous
    // one at a very large value.
    st.current_r = st.previous_r = p.cycles == 0 ? -1.0f : 1.0f;
    if (p.cycles != 0) st.previous_r = 999999.9f;
    st.print_level = p.print_level;
    try {
      OUTPEA(peaks, codes, mode, st, {crystal, symmetry, species, interpretation_settings(p), run.title()}, out);
    } catch (const InterpretationStop&) {
      // List 15 then still holds the peaks as map_and_peaks wrote them, without the
      // interpretation.
      return -1;  // its message ends the listing
    }
    peaks.has_bonds = true;
    FRM15(file, peaks);
  }
  p.print_level = kept_level;
  if (p.cycles == 0) return 0;
  // The count was stored negative to select the phase set path; recycle gets it as a positive
  // number.
  p.cycles = -p.cycles;
  return recycle(run, inputs, p, overall_b, set.number, &out, final_residual, &maps);
}

// Below this R a recycled set is taken without trying the sets ranked after it.
constexpr float convincing_residual = 0.20f;
// The sets recycled from the command's own phase search, and after a search from random phases.
constexpr int sets_recycled = 10;
constexpr int random_trials = 400;
constexpr int random_sets_recycled = 30;

// The sets of list 16 by decreasing ranking value (their positions), at most `count`.
std::vector<int> ranked_sets(StructureFile& file, int count) {
  std::vector<int> order;
  if (!file.SRLIN(16)) return order;
  const std::vector<Word> w = file.SLDL(16);
  const auto word = [&](std::size_t i) { return i < w.size() ? w[i] : Word{0}; };
  const int table = int_of(word(8));
  const int kept = int_of(word(10));
  // The same header marks as in read_phase_set; a list that fails them gives an empty order, which
  // the caller takes as no choice.
  if (int_of(word(5)) != 11 || table != 15 || kept < 1) return order;
  for (int i = 1; i <= kept; ++i) order.push_back(i);
  // The sort is stable, so sets of equal ranking stay in the order of their positions.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return real_of(word(static_cast<std::size_t>(table + a - 1))) >
           real_of(word(static_cast<std::size_t>(table + b - 1)));
  });
  if (static_cast<int>(order.size()) > count) order.resize(static_cast<std::size_t>(count));
  return order;
}

// A combined figure of merit can rank a wrong set first when the right one is near it (a structure whose
// strong reflections lie in a centrosymmetric zone gives many sets of like figures). The best sets are
// therefore recycled in the order of their ranking, each on its own, and the one whose recycling ends with
// the lowest R is expanded; a set whose recycling ends below the convincing R is taken at once. Returns the
// set's position, or 0 when there is nothing to choose.
struct Choice {
  // The residual of 9 stands for no result; it is far above convincing_residual, so an empty
  // choice cannot look convincing.
  int position = 0;  // 0: none
  float residual = 9.0f;
};

Choice choose_by_recycling(Run& run, const MapInputs& inputs, const MapParameters& p, float overall_b,
                           const PeakRecycling& recycling, int count, std::ostream& out, MapWorkspace& maps) {
  StructureFile& file = run.structure();
  const std::vector<int> order = ranked_sets(file, count);
  // A single set leaves nothing to compare, so the costly trial is skipped.
  if (order.size() < 2) return {};
  out << "\n Phase sets recycled in the order of their combined figure of merit: the set whose recycling ends\n"
      << " with the lowest R is expanded (a set that ends below R ="
      << listing_line("%4.0f", 100.0 * convincing_residual)
      << "% is taken at once)\n\n      set      cfom    final R\n";
  int best = 0;
  float best_r = 9.0f;
  for (const int position : order) {
    // Each trial writes its listing into this stream, which is discarded; the command's listing
    // gets one line per set.
    std::ostringstream trial;
    const auto set = read_phase_set(file, position, trial);
    if (!set) continue;
    // A new copy for each set, because expand_phase_set turns the sign of the cycle count; with a
    // shared one the second trial would start from the wrong sign.
    MapParameters tp = p;
    tp.print_map = false;
    float r = 9.0f;
    // A failed trial and a residual of zero or less both count as 9, so neither can win the
    // comparison below. If all trials end this way, the position returned is 0.
    if (expand_phase_set(run, inputs, tp, overall_b, *set, recycling, trial, &r, maps) < 0 || r <= 0.0f) r = 9.0f;
    out << listing_line("    %5d%10.3f", position, static_cast<double>(set->cfom()))
        << (r < 9.0f ? listing_line("%10.2f%%", 100.0 * r) : std::string("      none")) << '\n';
    // Only a strictly lower R replaces the best so far, so at equal R the better ranked set stays.
    if (r < best_r) {
      best_r = r;
      best = position;
    }
    if (best_r < convincing_residual) break;
  }
  return {best, best_r};
}

// Every set of list 16 and its ranking, to be put back when a new search does no better.
struct SavedSets {
  int capacity = 0, phases = 0, kept = 0;
  std::vector<float> ranking;
  std::vector<int> records;
  std::vector<StoredSet> sets;
};

SavedSets save_sets(StructureFile& file) {
  SavedSets saved;
  const PhaseSetList list = PhaseSetList::open(file);
  saved.capacity = list.capacity();
  saved.phases = list.phases();
  saved.kept = list.kept();
  list.read_header(saved.ranking, saved.records);
  // Every record up to the capacity is copied, not just the number kept, because the header may
  // point to any of them.
  for (int n = 1; n <= saved.capacity; ++n) saved.sets.push_back(list.read_set(n));
  return saved;
}

// Builds list 16 anew with the old dimensions, then writes the sets under their old record numbers
// and the header that refers to them.
void restore_sets(StructureFile& file, const SavedSets& saved) {
  PhaseSetList list = PhaseSetList::create(file, saved.capacity, saved.phases);
  for (int n = 1; n <= saved.capacity; ++n) list.write_set(n, saved.sets[static_cast<std::size_t>(n - 1)]);
  list.write_header(saved.ranking, saved.records, saved.kept);
  file.XDUMP();
}

// The set to expand when the map is asked for without a set: the best sets by figure of merit are
// recycled and the lowest final R decides. When none of them ends below the convincing R (the few sets
// of a permutation search may all miss a structure whose strong reflections lie in a centrosymmetric
// zone), the phases are searched again from random starting phases, the best of those sets are recycled
// too, and the set with the lowest R of either search is expanded. Returns its position, or 0 when list
// 16 offers no choice.
int choose_set(Run& run, const MapInputs& inputs, const MapParameters& p, float overall_b,
               const PeakRecycling& recycling, std::ostream& out, MapWorkspace& maps) {
  StructureFile& file = run.structure();
  const Choice first = choose_by_recycling(run, inputs, p, overall_b, recycling, sets_recycled, out, maps);
  // Either there was nothing to choose from or the first search was good enough; the random search
  // is costly and is left out in both cases.
  if (first.position == 0 || first.residual < convincing_residual) {
    if (first.position > 0) out << "\n set" << listing_line("%4d", first.position) << " is expanded\n";
    return first.position;
  }
  out << "\n No set ends below R =" << listing_line("%4.0f", 100.0 * convincing_residual)
      << "%: the phases are searched again from random starting phases (" << random_trials << " trials)\n";
  // Has to come before the random search, which puts its own sets in list 16.
  const SavedSets saved = save_sets(file);
  Choice second;
  if (random_phase_search(run, random_trials, random_sets_recycled) == 0)
    second = choose_by_recycling(run, inputs, p, overall_b, recycling, random_sets_recycled, out, maps);
  // If the search failed, second still holds position 0 and the first choice stands. When second
  // wins, list 16 is left with the random sets, since its position refers to them.
  if (second.position > 0 && second.residual < first.residual) {
    out << "\n set" << listing_line("%4d", second.position) << " of the random search is expanded\n";
    return second.position;
  }
  // Without this the position returned would point to a set of the random search instead of the
  // one chosen.
  restore_sets(file, saved);
  out << "\n the random search ends no lower: set" << listing_line("%4d", first.position)
      << " of the first search is expanded\n";
  return first.position;
}

}  // namespace

void lower_ranking(StructureFile& file, int position) {
  const auto entry = file.SRLIN(16);
  if (!entry || position < 1) return;
  std::vector<Word> w = file.SLDL(16);
  const std::size_t at = static_cast<std::size_t>(15 + position - 1);
  if (at >= w.size()) return;
  const Word lowered = word_of(real_of(w[at]) - 100.0f);
  // Only this one word is replaced; the rest of the header stays as it is.
  file.XUP(entry->start + static_cast<int>(at), std::span<const Word>(&lowered, 1));
  file.XDUMP();
}

// The status is set to -1 first, so each early return reports failure; a later step has to set it
// to 0.
void FOURIE(Run& run, int& status) {
  std::ostream& out = run.listing();
  status = -1;
  out << "\n\n\n1" << std::string(120, '+') << "\n\n"
      << padded(" fourier routine", 39) << std::string(68, ' ') << "Release  93.02\n\n"
      << std::string(20, ' ') << run.title() << '\n';
  StructureFile& file = run.structure();
  const auto inputs = load_map_inputs(file, out);
  if (!inputs) return;
  const auto& [crystal, symmetry, species, list] = *inputs;
  MapParameters p;
  if (DIRFOU(run, species, list.header.sigma_usable > 0, p, out) < 0) return;
  float overall_b = list.header.overall_b;
  // A negative value in the list header is replaced by a small positive B, which unmatched peaks
  // and models then take over.
  if (overall_b < 0.0f) overall_b = 0.1f;

  PeakRecycling recycling;
  if (p.cycles == 0) recycling.residual = -1.0f;
  // The maps of the command, of every set it tries, share one grid's memory.
  MapWorkspace maps;
  if (p.fragment_file.empty())
    out << ' ' << std::string(120, '+') << "\n\n"
        << std::string(18, ' ') << "***  fast fourier transform section   ***\n\n";
  if (p.fragment_file.empty() && p.cycles <= 0) {
    int request = p.phase_set;
    if (request == 0 && p.cycles != 0) {
      // The best set is sought by trial only when none was requested and recycling is wanted. If
      // there is no choice, the request stays 0 and read_phase_set takes the best ranked set
      // itself.
      if (const int chosen = choose_set(run, *inputs, p, overall_b, recycling, out, maps); chosen > 0) request = chosen;
    }
    const auto set = read_phase_set(file, request, out);
    if (!set) return;
    // The set taken is passed over by the next map without a request, as the best one is.
    if (request != p.phase_set) lower_ranking(file, request);
    p.phase_set = set->number;
    // The chosen set is worked again from its map, because the trials listed nothing here and each
    // of them overwrote list 15.
    status = expand_phase_set(run, *inputs, p, overall_b, *set, recycling, out, nullptr, maps);
    return;
  }

  // A map phased by known atoms: the fragment file's, or those of list 15.
  std::vector<Atom> atoms;
  int phase_set = 1;
  // This replaces any count from the directives, including zero, and makes it positive for the
  // recycling branch below.
  if (!p.fragment_file.empty()) p.cycles = 100;  // a fragment is always completed by recycling
  if (!p.fragment_file.empty()) {
    std::ifstream in(p.fragment_file);
    const FragmentResult fragment = read_fragment(in, species, crystal, symmetry);
    if (!fragment.error.empty()) {
      out << fragment.error;
      return;
    }
    out << fragment.listing;
    AtomSet set;
    for (const FragmentFileAtom& f : fragment.atoms) {
      Atom a;
      a.species = f.species;
      a.serial = 1;
      a.xyz = f.xyz;
      // Fragment atoms have no peak height, so one is made from the element: carbon as species 2
      // gets 600 + 2 = 602. Heavier elements thus stand higher, and the species number separates
      // equal ones.
      a.occupancy = 100.0f * static_cast<float>(species[static_cast<std::size_t>(f.species - 1)].atomic_number) +
                    static_cast<float>(f.species);
      a.weight = f.occupancy;
      a.b = overall_b;
      set.atoms.push_back(a);
    }
    set.phase_set = 1;
    // The fragment is stored in list 15 before recycling, the same list that supplies the atoms
    // when no fragment file is given.
    FRM15(file, set);
    atoms = set.atoms;
  } else {
    if (!file.SRLIN(15)) {
      out << "\n *** error ***  no atoms in direct access file.\n";
      return;
    }
    const AtomSet set = SFL15(file);
    atoms = set.atoms;
    // The atoms keep the number of the phase set they came from, which is passed on to the
    // recycling; a fragment uses 1.
    phase_set = set.phase_set;
  }
  if (atoms.empty()) {
    out << "\n *** error ***  no atoms in direct access file.\n";
    return;
  }
  if (p.cycles > 0) {
    status = recycle(run, *inputs, p, overall_b, phase_set, nullptr, nullptr, &maps);
    return;
  }
  const auto reflections = observed_reflections(list, crystal, p);
  if (reflections.empty()) {
    out << "\n *** error *** no reflections supplied\n";
    return;
  }
  Model model = model_of(atoms, species, overall_b);
  StructureFactors sf(crystal, symmetry, species);
  SfRecycling sr;
  sr.live_atoms = sr.peaks_kept = sr.peaks_expected = static_cast<int>(atoms.size());
  const SfResult fc = sf.run(SfMode::structure_factors, 2, 1, reflections, model, sr, p.print_level);
  out << fc.listing;
  std::vector<PhasedCoefficient> coefficients;
  coefficients.reserve(reflections.size());
  for (std::size_t i = 0; i < reflections.size(); ++i) {
    const float phi = static_cast<float>(fc.phase[i]) * std::numbers::pi_v<float> / 180.0f;
    coefficients.push_back({reflections[i].hkl, fc.coefficient[i] * std::cos(phi), fc.coefficient[i] * std::sin(phi)});
  }
  recycling.residual = sr.residual;
  if (map_and_peaks(run, out, coefficients, crystal, symmetry, species, p, 2, phase_set, overall_b, recycling, maps) <
      0)
    return;
  status = 0;
}

}  // namespace wkob92
