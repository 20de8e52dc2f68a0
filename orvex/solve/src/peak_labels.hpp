// Element types for the peaks of a solution's last E-map, so that the result file holds a model
// that the next steps (maps, geometry, drawing, refinement) can use: the cell content says how many
// atoms of each element the asymmetric unit holds, the peak heights which peak is which.
#pragma once

#include <string>
#include <vector>

#include "map_internal.hpp"

namespace orvex::maps {

// One entry of the atom and peak list: an atom given (type and label fixed) or a map peak.
struct LabelSite {
  double x[3];
  double height;     // map height (0 for a given atom)
  double occupancy;  // site occupation: 1/2 on a two-fold special position
  bool atom;         // given in the instructions
  int type;          // scattering type of a given atom (from 1)
  std::string label;
};

// One scattering type: its number (from 1), name, atomic number, covalent radius and the number of its
// atoms in the asymmetric unit (the UNIT count over the equivalent positions of the cell).
struct LabelType {
  int number;
  std::string name;
  double z;
  double radius;
  double per_asymmetric_unit;
};

struct PeakLabels {
  std::vector<int> type;           // per site: the scattering type given to a peak, 0 where it stays a peak
  std::vector<std::string> label;  // per site: the new label of a peak given a type
  double height_per_z = 0;         // the map's height for one electron, from the labelled peaks
  double weak_below = 0;           // peaks lower than this are weak: no atom
  int weak = 0;                    // peaks among the expected atoms left as peaks for being weak
  int too_close = 0;               // peaks left as peaks for lying on top of a higher one
  int swapped = 0;                 // pairs of light atoms whose types the bonding exchanged
};

// The heaviest types go to the highest peaks, as many of each as the asymmetric unit holds (less the
// atoms given); a peak within 0.85 A of a higher atom or peak given a type, or lower than 0.4 of the
// height the map gives the lightest of the types, stays a peak. Among the light main-group elements a
// peak with more bonds than its element makes takes the type of a peak of like height that makes fewer,
// and the lower of two bonded oxygen peaks that of a lighter peak bonded to no oxygen.
// Without cell content (no non-hydrogen type counted) nothing is labelled. The distances between the
// sites are taken on `threads` threads; the labels do not depend on them.
PeakLabels label_peaks(const std::vector<LabelSite>& sites, const std::vector<LabelType>& types, const Metric& metric,
                       const std::vector<SymOp>& ops, const std::vector<LatticeEntry>& lattice, int threads = 1);

// How chemically sensible the last E-map of a run is: the share of its highest peaks (as many as the
// asymmetric unit holds atoms other than hydrogen) that lie at a bonding distance (1.0 to 2.6 A) from
// another of them and no nearer than 0.9 A to any. Peaks of a wrong phase set scatter.
double bonded_peak_share(SolverState& st);

}  // namespace orvex::maps
