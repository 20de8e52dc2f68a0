// The program's routine OUTPEA.
#include "wkob92/peak_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "wkob92/listing_line.hpp"
#include "wkob92/recycling.hpp"
#include "wkob92/site_symbol.hpp"
#include "wkob92/special.hpp"

namespace wkob92 {

namespace {

// OUTPEA looks for this label on the first peak in stage 0 and swaps it for 100, the last species
// with no fragment. Left alone, it would decode to position 999, run past the species list and
// make the peak a Q.
constexpr int neglected = -99999;

// Position (from the heaviest) of the first non-hydrogen species.
int first_heavy_position(const std::vector<Species>& species) {
  // Positions count back from the end of the list, so position k is species ns - k + 1. For H, C,
  // O the result is 2, which decodes to species 2, C. An empty list, or hydrogen alone, gives 0,
  // which decodes to no species.
  const int ns = static_cast<int>(species.size());
  return !species.empty() && species[0].atomic_number == 1 ? ns - 1 : ns;
}

void print_header(std::ostream& out, const AtomSet& table, const PeakTableInputs& in, bool wide) {
  out << "\n\n " << std::string(79, '+') << "\n\n"
      << std::string(26, ' ') << "***   Output section  ***\n\n  " << in.title << "\n\n\n";
  // The residual is held as a fraction and printed as a percentage; zero or less prints no line.
  // OUTPEA must settle the residual before it calls this.
  if (table.recycling.residual > 0.0f)
    out << "\n After " << listing_line("%2d", table.recycling.cycle) << "  cycles final residual value ="
        << listing_line("%7.2f", static_cast<double>(table.recycling.residual * 100.0f)) << "% \n";
  out << XWRIFL(XFLORI(in.symmetry));
  if (wide)
    out << std::string(49, ' ') << 'i' << std::string(18, '-') << "   special positions information   "
        << std::string(18, '-') << "i\n\n"
        << std::string(16, ' ') << "i--- found  in ---i" << std::string(14, ' ') << "i--- moved  to ---i"
        << std::string(9, ' ') << "i---------  restrictions  on  ---------i\n"
        << " Atom  Height     x      y      z    B(iso) Frag  x      y      z      Occ.      L.Sq. shifts & thermal "
           "parameters    Site\n\n";
  else
    out << "\n Atom  Height     x      y      z    B(iso) Frag\n\n";
}

}  // namespace

InterpretationSettings interpretation_settings(const MapParameters& p) {
  InterpretationSettings s;
  s.dmax = p.dmax;
  s.radii = p.radii;
  for (const CoordinationEntry& e : p.coordination) {
    CoordinationCondition c;
    c.species = e.label;
    c.minimum = e.minimum;
    c.maximum = e.maximum;
    c.type = e.type.value_or(0);
    s.conditions.push_back(c);
  }
  return s;
}

// On entry to the peak loop a code is sign * (100 * position + fragment); on return it is the
// signed species number. The codes come from MAINCL, from a uniform fill, or, in the final stage
// or mode 5, from the caller as they stand.
void OUTPEA(AtomSet& table, std::vector<int>& codes, int& mode, PeakTableState& state, const PeakTableInputs& in,
            std::ostream& out) {
  const int ns = static_cast<int>(in.species.size());
  const std::size_t n = table.atoms.size();
  // A command without recycling shows its one table in full.
  const int level = state.cycle_count == 0 ? 3 : state.print_level;
  codes.resize(n, 0);

  InterpretationSettings settings = in.settings;
  settings.residual = std::max(0.0f, state.current_r);
  const InterpretationCrystal crystal{in.crystal, in.symmetry, in.species};
  if (state.stage == 0 || state.stage == stage_intermediate) {
    if (state.stage == stage_intermediate) mode = 3;
    // Peaks for which MAINCL returns no label keep code 0 and are listed as Q.
    std::fill(codes.begin(), codes.end(), 0);
    if (n > 0) {
      const Interpretation result = MAINCL(table, mode, level, crystal, settings, out);
      std::copy_n(result.labels.begin(), std::min(n, result.labels.size()), codes.begin());
    }
    if (state.stage == 0 && n > 0 && codes[0] == neglected) codes[0] = 100;
  } else if (mode != 5 && state.stage != stage_final) {
    std::fill(codes.begin(), codes.end(), first_heavy_position(in.species) * 100 + 1);
  }

  // This has to follow the interpretation, which works with the R value on entry, and precede
  // print_header, which prints the residual set here. Case 2 and cycle count 100 go back to the
  // previous R; case 1 leaves the previous R untouched.
  switch (state.model_edited) {
  case 0:
    if (state.cycle_count == 100) {
      table.recycling.residual = state.previous_r;
      state.current_r = state.previous_r;
    } else {
      table.recycling.residual = state.current_r;
      state.previous_r = state.current_r;
    }
    break;
  case 1: table.recycling.residual = state.current_r; break;
  case 2:
    state.current_r = state.previous_r;
    table.recycling.residual = state.previous_r;
    break;
  default: break;
  }

  bool wide = false;
  if (level >= 2) {
    // One atom on a special position is enough to widen the header and every row.
    for (const Atom& a : table.atoms)
      if (KSPECB(in.crystal, in.symmetry, a.xyz, 0.6f, 2).special()) {
        wide = true;
        break;
      }
    print_header(out, table, in, wide);
  }

  for (std::size_t i = 0; i < n; ++i) {
    Atom& a = table.atoms[i];
    int& c = codes[i];
    int sign = c < 0 ? -1 : 1;
    // With four species, code 302 gives position 3, species 2 and serial 2. Code -302 gives the
    // same species with fragment and serial 0. Code 0 gives species 5, which is out of range, so
    // the peak becomes a Q.
    const int fragment = c < 0 ? 0 : std::abs(c) % 100;
    const int k = std::abs(c) / 100;
    if (k > ns) {
      c = 0;
      sign = 0;
    }
    const int s = k == 0 ? ns + 1 : ns - k + 1;
    c = sign * s;
    // The serial of an interpreted atom is its fragment number; an atom the interpretation did not accept
    // keeps its species without a serial.
    const bool has_species = sign != 0 && s >= 1 && s <= ns;
    a.species = has_species ? s : 0;
    a.serial = has_species && sign > 0 ? fragment : 0;

    std::string line;
    if (level >= 2) {
      const double h = std::floor(static_cast<double>(height_of(a)) + 0.5);
      if (has_species) {
        line = ' ' + in.species[static_cast<std::size_t>(s - 1)].symbol(true) +
               listing_line("%3d%6d  %7.3f%7.3f%7.3f%7.2f%4d", static_cast<int>(i) + 1, static_cast<int>(h),
                            static_cast<double>(a.xyz[0]), static_cast<double>(a.xyz[1]), static_cast<double>(a.xyz[2]),
                            static_cast<double>(a.b), fragment);
      } else {
        line = " Q " + listing_line("%3d%6d  %7.3f%7.3f%7.3f", static_cast<int>(i) + 1, static_cast<int>(h),
                                    static_cast<double>(a.xyz[0]), static_cast<double>(a.xyz[1]),
                                    static_cast<double>(a.xyz[2]));
      }
      // The padding gives the replacements at columns 46 and 118 something to overwrite;
      // std::string::replace throws when its start lies past the end.
      line.resize(124, ' ');
    }
    const Site site = KSPECB(in.crystal, in.symmetry, a.xyz, 0.6f, level >= 2 ? 3 : 2);
    std::string error_line;
    if (site.special()) {
      if (level >= 2) line.replace(46, 78, XPRINT(site));
      const SiteSymbol symbol = SITE(site, in.symmetry);
      if (level >= 2) {
        line.replace(118, 6, symbol.symbol);
        error_line = symbol.error_line;
      }
      // The row was formatted before this, so it shows the coordinates as found while the table
      // keeps the moved ones. The move takes place at every print level.
      a.xyz = site.moved;
    }
    if (level >= 2) {
      if (!error_line.empty()) out << error_line << "\n \n";
      out << line.substr(0, wide ? 124 : 50) << '\n';
    }
  }
}

}  // namespace wkob92
