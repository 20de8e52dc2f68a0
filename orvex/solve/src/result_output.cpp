// Phase 8: the trial structure. The atoms and peaks of the list go to the result file, plainly
// or grouped into molecules; the listing gets the peak table or, per molecule, a line-printer
// plot, its distances and angles and the symmetry-generated neighbours.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "map_internal.hpp"
#include "orvex/solve/map_phases.hpp"
#include "map_maxima.hpp"
#include "parallel.hpp"
#include "peak_labels.hpp"

namespace orvex {

namespace {

using maps::F;
using maps::I;

// Working copy of one eight-word record of the atom and peak list. The index in entries_ serves as
// the identity of an entry (in member lists and in Generated::source), so entries must not be
// reordered. A changed type, radius or position also has to be written back to D at the offsets
// from `word`, because later steps read some of these words again.
struct Entry {
  int word;   // first word in D
  bool atom;  // before the list head
  int type;   // scattering-type number
  double x[3];
  int weight;     // integer part of the recoded occupation
  double height;  // peak height (0 for atoms)
  double radius;  // bonding radius of the type
  int molecule;   // 0: none yet
  std::string label;
  double depth = 0;       // height above the lowest entry of its molecule (inches)
  bool labelled = false;  // a peak given an element type: written as an atom
  // A peak that has been named keeps atom false, so its height is still listed, but it is written
  // to the result file with its own type and takes part in the 1,3 contact test like a given atom.
  bool as_atom() const { return atom || labelled; }
};

// An image of an entry, already shifted to the cell in which it touches the molecule. The operator
// and lattice indices are kept so that symmetry_table can work out the whole translation, cell
// shifts included.
struct Generated {
  int source;   // entry index
  int op;       // operator index
  int lattice;  // lattice entry index
  double x[3];
  double radius;
  int molecule;
};

// Holds the state of a single run. recode fills entries_, and the operators and lattice entries
// must be loaded before label_peaks or assemble looks for equivalents. Naming comes before
// assembly because a new type brings a new bonding radius. The vectors are only appended to, so
// one object serves one call of run.
class ResultWriter {
 public:
  explicit ResultWriter(SolverState& st) : st_(st), metric_(st) {}
  void run();

 private:
  void recode();
  void label_peaks();
  // The peaks named as heavy atoms moved onto the maxima of the map's series.
  void place_heavy_atoms();
  void write_entry(const Entry& e);
  void plain_table();
  bool near_equivalent(const Entry& e, const Entry& k, double limit, double moved[3]) const;
  void assemble();
  void molecule_listing(int molecule);
  std::vector<Generated> generated_neighbours(const std::vector<int>& members, int molecule);
  void distances_and_angles(const std::vector<int>& members, const std::vector<Generated>& gen);
  void symmetry_table(const std::vector<Generated>& gen);
  void plot(const std::vector<int>& members, int molecule);
  void cartesian(const double f[3], double c[3]) const;
  double distance(const double a[3], const double b[3]) const {
    return std::sqrt(metric_.d2(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
  }
  std::string peak_name(const Entry& e) const;
  // The label of an atom (given or labelled), the "Q" name of a peak.
  std::string name_of(const Entry& e) const { return e.as_atom() ? e.label : peak_name(e); }
  void finish_result();

  SolverState& st_;
  maps::Metric metric_;
  std::vector<Entry> entries_;
  std::vector<maps::SymOp> ops_;
  std::vector<maps::LatticeEntry> lat_;
  // Must be set from the map maximum before recode divides the heights by it.
  double hmax_ = 1.1;
  // del1_ is the tolerance added to two radii for a bond. The magnitude of del2_ does the same for
  // contacts, and a negative sign admits contacts between entries of any type.
  double del1_ = 0.5, del2_ = 1.5;
  int list_end_ = 0;
};

// The first three characters of the stored label are the peak number. Control characters become
// blanks so that the name can stand in a fixed column.
std::string ResultWriter::peak_name(const Entry& e) const {
  std::string digits = e.label.substr(0, 3);
  for (char& ch : digits)
    if (static_cast<unsigned char>(ch) < ' ') ch = ' ';
  return "Q" + digits;
}

// Walks the eight-word records behind list pointer 5 up to the end held in method_switch; those up
// to pointer 6 are atoms, the later ones peaks. The code word combines type and molecule: 3002 is
// type 3 in molecule 2. The old occupancy has to be read before the recoded value replaces it.
void ResultWriter::recode() {
  SolverControl& c = st_.ctl;
  const int lp5 = c.list_pointer(5), head = c.list_pointer(6);
  list_end_ = c.method_switch();
  for (int w = lp5 + 8; w <= list_end_; w += 8) {
    Entry e{};
    e.word = w;
    e.atom = w <= head;
    const double type_word = st_.atom(w).code();
    e.type = static_cast<int>(type_word / 1000.0);
    for (int i = 0; i < 3; ++i) e.x[i] = st_.atom(w).x(i);
    // The weight is the whole number nearest to a site's multiplicity, with 0.2 added against
    // rounding: an occupancy of 0.5 gives 2.2 and so 2, and 0.26 gives 4.05 and so 4.
    const double occ = st_.atom(w).occupancy();
    // A record without occupancy counts once; 1/0 would spoil its line.
    e.weight = std::fabs(occ) > 1e-6 ? static_cast<int>(std::trunc(1.0 / occ + 0.2)) : 1;
    // Occupancies that are negative or well above 1 truncate to zero or less. The floor of 1
    // matters because 1 / weight is taken in several places.
    if (e.weight < 1) e.weight = 1;
    e.height = e.atom ? 0.0 : st_.atom(w).height();
    e.radius = (e.type >= 1) ? maps::type_of(st_, e.type).radius() : 0.0;
    const double mol = std::fmod(type_word, 1000.0);
    e.molecule = mol > 0.5 ? static_cast<int>(mol) : 0;
    e.label = SXUS_S97(st_.atom(w).label());
    st_.atom(w).molecule() = static_cast<float>(mol);
    // One word carries two values: the weight in the integer part and the relative height in the
    // fraction. With hmax_ 1.1 times the map maximum, a height up to that maximum stays below 1:
    // weight 2 and height 100 against 110 give 2.909.
    st_.atom(w).occupancy() = static_cast<float>(e.weight + e.height / hmax_);
    st_.atom(w).radius() = static_cast<float>(e.radius);
    entries_.push_back(e);
  }
}

// Hands all entries to maps::label_peaks, in list order, so that its answers can be read back by
// the same index. Only peaks are changed; the given atoms go along as known sites. Type 0 in the
// answer leaves the entry a Q peak.
void ResultWriter::label_peaks() {
  const int ntypes = maps::type_count(st_);
  // Dividing a type's cell content by the number of equivalent positions gives its share per
  // asymmetric unit: 8 atoms over 4 positions make 2.
  const double positions = static_cast<double>(maps::operator_count(st_)) * maps::lattice_count(st_);
  std::vector<maps::LabelType> types;
  for (int t = 1; t <= ntypes; ++t) {
    const TypeRecord type = maps::type_of(st_, t);
    std::string name = SXUS_S97(type.label());
    name = name.substr(0, name.find(' '));
    // The type's count in the cell stands in its last word once UNIT has been read.
    types.push_back({t, name, type.atomic_number(), type.radius(), type.weight() / positions});
  }
  std::vector<maps::LabelSite> sites;
  for (const Entry& e : entries_)
    sites.push_back({{e.x[0], e.x[1], e.x[2]}, e.height, 1.0 / e.weight, e.atom, e.type, e.label});
  const maps::PeakLabels found = maps::label_peaks(sites, types, metric_, ops_, lat_, solve::solver_threads(st_));
  std::vector<int> counts(static_cast<std::size_t>(ntypes) + 1, 0);
  int labelled = 0, peaks = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.atom) continue;
    if (found.type[i] == 0) {
      ++peaks;
      continue;
    }
    e.labelled = true;
    e.type = found.type[i];
    e.label = found.label[i];
    e.label.resize(4, ' ');
    e.radius = maps::type_of(st_, e.type).radius();
    // Replaces the type and keeps the molecule number: 1002 becomes 3002 for type 3. The contact
    // tests read this word from D, so changing the entry alone would leave them with the old type.
    st_.D(e.word + 1) = static_cast<float>(1000.0 * e.type + std::fmod(st_.D(e.word + 1), 1000.0f));
    st_.D(e.word + 6) = static_cast<float>(e.radius);
    ++counts[static_cast<std::size_t>(e.type)];
    ++labelled;
  }
  if (labelled == 0) return;
  std::string summary;
  for (int t = 1; t <= ntypes; ++t)
    if (counts[static_cast<std::size_t>(t)] > 0) {
      // The element as the labels write it: "Ga", not the card's "GA".
      std::string name =
          found
              .label[static_cast<std::size_t>(std::find(found.type.begin(), found.type.end(), t) - found.type.begin())];
      // Only the letters remain, so that a label such as Ga12 adds "Ga" to the summary. The search
      // above finds a match because the count for this type is not zero.
      name.erase(
          std::find_if(name.begin(), name.end(), [](char c) { return !std::isalpha(static_cast<unsigned char>(c)); }),
          name.end());
      summary += (summary.empty() ? "" : ", ") + std::to_string(counts[static_cast<std::size_t>(t)]) + " " + name;
    }
  st_.list("");
  st_.list("");
  st_.list(" Peaks named by element from their heights and the cell contents: " + summary);
  st_.list(" (heaviest elements to the highest peaks; height per electron" + F(7, 2, found.height_per_z) + ")");
  if (found.swapped > 0)
    st_.list(I(5, found.swapped) +
             " pairs of light atoms exchanged for their bonds (more than the element makes, or O-O)");
  if (peaks > 0) {
    std::string line = I(5, peaks) + " peaks left as Q peaks";
    if (found.weak > 0)
      line += ", " + std::to_string(found.weak) + " of them lower than" + F(7, 1, found.weak_below) + " (weak)";
    if (found.too_close > 0) line += ", " + std::to_string(found.too_close) + " within 0.85 A of a higher one";
    st_.list(line);
  }
  st_.window(" Peaks named by element: " + summary);
}

// Needs the types set by label_peaks and leaves the given atoms where they are. The refined
// positions come back in the order of `sites`, and `heavy` leads each one to its entry.
void ResultWriter::place_heavy_atoms() {
  // Elements beyond the second row: they dominate the map, and their peaks are sharp enough that the
  // grid places them a tenth of an Angstrom off.
  constexpr double HEAVY_Z = 10.5;
  // No peak moves further than this: it is the maximum of its own peak that is wanted.
  constexpr double REACH = 0.5;
  std::vector<std::size_t> heavy;
  std::vector<std::array<double, 3>> sites;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (!e.labelled || maps::type_of(st_, e.type).atomic_number() < HEAVY_Z) continue;
    heavy.push_back(i);
    sites.push_back({e.x[0], e.x[1], e.x[2]});
  }
  if (heavy.empty()) return;
  std::vector<std::array<double, 3>> placed = maps::map_maxima(st_, sites, REACH);
  std::string line = " Heavy atoms moved onto the maxima of the map (A):";
  for (std::size_t n = 0; n < heavy.size(); ++n) {
    Entry& e = entries_[heavy[n]];
    // The shift has to be measured before the loop below overwrites the old position.
    const double moved = distance(e.x, placed[n].data());
    for (int i = 0; i < 3; ++i) {
      e.x[i] = placed[n][static_cast<std::size_t>(i)];
      st_.D(e.word + 2 + i) = static_cast<float>(e.x[i]);
    }
    std::string name = e.label;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::string item = " " + name + F(6, 3, moved);
    // A listing line is sent before an item would take it past 100 characters; the next one starts
    // with an indent.
    if (line.size() + item.size() > 100) {
      st_.list(line);
      line = std::string(5, ' ');
    }
    line += item;
  }
  st_.list(line);
}

// The occupancy is written as 10 plus its value, the SHELX convention for a parameter held fixed:
// weight 2 gives 10.5. Peaks without a type go out as type 1 with their Q name, followed by their
// height. The origin shift is added only on output; entries and D stay on the working origin.
void ResultWriter::write_entry(const Entry& e) {
  const double occ = 10.0 + 1.0 / e.weight;
  std::string line;
  if (e.as_atom()) {
    line = e.label + I(3, e.type);
  } else {
    line = peak_name(e) + I(3, 1);
  }
  for (int i = 0; i < 3; ++i) line += F(8, 4, e.x[i] + st_.origin_shift[static_cast<std::size_t>(i)]);
  line += F(10, 6, occ) + "  0.05";
  if (!e.as_atom()) line += F(8, 2, e.height);
  st_.result(line + st_.text.line_end);
}

// These cards close the result file, so every atom and peak must have been written before.
void ResultWriter::finish_result() {
  st_.result(st_.text.hklf_card + st_.text.line_end);
  st_.result(std::string("END ") + st_.text.line_end);
}

void ResultWriter::plain_table() {
  st_.list("");
  st_.list("");
  st_.list(" Peak  Atom     x       y       z      sof");
  st_.list("");
  // The result file holds the atoms first, then the peaks: a refinement reads the peaks behind the
  // model as its own difference peaks.
  for (const bool atoms : {true, false})
    for (const Entry& e : entries_)
      if (e.as_atom() == atoms) write_entry(e);
  // The listing keeps the order of the list, unlike the result file. Only given atoms have a blank
  // height column; the eight blanks match the six-wide height and its two spaces.
  for (const Entry& e : entries_) {
    std::string line = e.atom ? std::string(8, ' ') + e.label : F(6, 0, e.height) + "  " + name_of(e);
    for (int i = 0; i < 3; ++i) line += F(8, 4, e.x[i] + st_.origin_shift[static_cast<std::size_t>(i)]);
    line += F(8, 4, 1.0 / e.weight);
    st_.list(line);
  }
  finish_result();
}

// True when some equivalent of e lies within `limit` of k; moved is then that position.
bool ResultWriter::near_equivalent(const Entry& e, const Entry& k, double limit, double moved[3]) const {
  // Squared distances are compared, which spares a square root for each image.
  const double l2 = limit * limit;
  for (const maps::SymOp& o : ops_) {
    const std::array<double, 3> y = maps::apply_words(o, e.x);
    for (const maps::LatticeEntry& le : lat_) {
      double d[3];
      for (int i = 0; i < 3; ++i)
        d[i] = maps::wrap(le.e * y[static_cast<std::size_t>(i)] + le.t[static_cast<std::size_t>(i)] - k.x[i]);
      // The first image found within the limit is accepted, in operator and lattice order. Adding
      // the wrapped difference to k places the image beside k itself, not in another cell.
      if (metric_.d2(d[0], d[1], d[2]) < l2) {
        for (int i = 0; i < 3; ++i) moved[i] = k.x[i] + d[i];
        return true;
      }
    }
  }
  return false;
}

// Groups the entries into molecules by bonds, moving each one to the equivalent position next to
// the entry it joins. Molecule numbers already in the list are kept: loose entries first try to
// join those, and the rest start new molecules numbered after the highest.
void ResultWriter::assemble() {
  const int n = static_cast<int>(entries_.size());
  const auto join = [&](int e, int k) {
    double moved[3];
    if (!near_equivalent(entries_[e], entries_[k], entries_[e].radius + entries_[k].radius + del1_, moved))
      return false;
    // The position is changed only on success. Later joins start from the moved position, which is
    // what makes the molecule connected in space.
    std::copy(moved, moved + 3, entries_[e].x);
    entries_[e].molecule = entries_[k].molecule;
    return true;
  };
  int next = 0;
  bool numbered = false;
  for (const Entry& e : entries_)
    if (e.molecule > 0) {
      numbered = true;
      next = std::max(next, e.molecule);
    }
  if (numbered)
    for (int e = 0; e < n; ++e)
      if (entries_[e].molecule == 0)
        for (int k = 0; k < n; ++k)
          if (entries_[k].molecule > 0 && join(e, k)) break;
  for (int first = 0; first < n; ++first) {
    if (entries_[first].molecule > 0) continue;
    entries_[first].molecule = ++next;
    std::vector<int> members = {first};
    std::size_t tested = 0;  // members before this one were tested against every entry
    bool added = true;
    while (added) {
      added = false;
      const std::size_t upto = members.size();
      // Entries before `first` already belong to a molecule by now, so the search can start behind
      // it.
      for (int e = first + 1; e < n; ++e) {
        SXCC_S97(st_);
        if (entries_[e].molecule > 0) continue;
        for (std::size_t m = tested; m < members.size(); ++m)
          if (join(e, members[m])) {
            members.push_back(e);
            added = true;
            break;
          }
      }
      // Members added during a pass have met only the entries after them, so they are tested again
      // in the next pass. If member 0 brings in two more, `tested` becomes 1 and the next pass
      // starts with the first of those two.
      tested = upto;
    }
  }
  for (const Entry& e : entries_) {
    for (int i = 0; i < 3; ++i) st_.D(e.word + 2 + i) = static_cast<float>(e.x[i]);
    // The added 0.1 makes sure that truncating the stored word gives back the molecule number.
    st_.D(e.word + 7) = static_cast<float>(e.molecule + 0.1);
  }
}

// With c along z the orthogonalisation matrix is lower triangular, so only its six possible
// non-zero terms are used.
void ResultWriter::cartesian(const double f[3], double c[3]) const {
  const xtalmath::Mat3& o = st_.cell.orthogonalisation(xtalmath::Axes::c_along_z);
  c[0] = xtalmath::el(o, 1, 1) * f[0];
  c[1] = xtalmath::el(o, 2, 1) * f[0] + xtalmath::el(o, 2, 2) * f[1];
  c[2] = xtalmath::el(o, 3, 1) * f[0] + xtalmath::el(o, 3, 2) * f[1] + xtalmath::el(o, 3, 3) * f[2];
}

// Looks at the molecule along the normal of its broadest plane: A is the longest vector between
// two members, N is perpendicular to A and to the vector that reaches furthest from it, and B
// completes the axes. It also sets the depth of each member, which the tables printed afterwards
// show. The member list must not be empty.
void ResultWriter::plot(const std::vector<int>& members, int molecule) {
  const std::size_t n = members.size();
  std::vector<std::array<double, 3>> r(n);
  for (std::size_t i = 0; i < n; ++i) cartesian(entries_[static_cast<std::size_t>(members[i])].x, r[i].data());
  const auto sub = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
    return std::array<double, 3>{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  };
  const auto dot = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
    return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
  };
  const auto cross = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
    return std::array<double, 3>{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  };
  // This direction remains when all members lie within 0.1 Å of each other, and it keeps the
  // length below from being zero.
  std::array<double, 3> A{1, 0, 0};
  double longest = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto v = sub(r[j], r[i]);
      const double l = dot(v, v);
      if (l >= 0.01 && l > longest) {
        longest = l;
        A = v;
      }
    }
  const double la = std::sqrt(dot(A, A));
  for (double& v : A) v /= la;
  std::array<double, 3> N{0, 0, 1};
  longest = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto v = sub(r[j], r[i]);
      if (dot(v, v) < 0.01) continue;
      const auto c = cross(A, v);
      const double l = dot(c, c);
      // A has unit length, so the cross product measures how far v reaches sideways from the long
      // axis.
      if (l > longest) {
        longest = l;
        N = c;
      }
    }
  if (longest <= 0) {
    // All entries on one line: any direction across it serves.
    N = cross(A, std::fabs(A[0]) < 0.9 ? std::array<double, 3>{1, 0, 0} : std::array<double, 3>{0, 1, 0});
  }
  const double ln = std::sqrt(dot(N, N));
  for (double& v : N) v /= ln;
  const auto B = cross(N, A);
  std::vector<double> p(n), q(n), depth(n);
  for (std::size_t i = 0; i < n; ++i) {
    p[i] = dot(B, r[i]);
    q[i] = dot(A, r[i]);
    depth[i] = dot(N, r[i]);
  }
  const double pmin = *std::min_element(p.begin(), p.end()), pmax = *std::max_element(p.begin(), p.end());
  const double qmin = *std::min_element(q.begin(), q.end()), qmax = *std::max_element(q.begin(), q.end());
  const double dmin = *std::min_element(depth.begin(), depth.end());
  // The small floor protects the divisions below when all members share one coordinate.
  const double dp = std::max(pmax - pmin, 1e-6), dq = std::max(qmax - qmin, 1e-6);
  const double cpi = st_.ctl.constant1, lpi = st_.ctl.constant2;  // characters and lines per inch
  const double chars = cpi > 0 ? cpi : 16.66667, lines = lpi > 0 ? lpi : 10.0;
  // The scale in inches per Angstrom is the largest that fits 116 columns by 57 lines, at most 1.
  // A molecule 10 Å long at 16.67 characters per inch gets 0.696; being under 0.8, it is turned
  // with its long axis down the page, where 97 lines at 10 per inch allow 0.97.
  double s = std::min({116.0 / (dq * chars), 57.0 / (dp * lines), 1.0});
  bool turned = false;
  if (s < 0.8) {
    turned = true;
    s = std::min({97.0 / (dq * lines), 116.0 / (dp * chars), 1.0});
  }
  struct Mark {
    int code;
    std::size_t member;
  };
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < n; ++i) {
    const double u = turned ? q[i] - qmin : p[i] - pmin;
    const double w = turned ? pmax - p[i] : q[i] - qmin;
    const int code = static_cast<int>(200.0 * std::round(s * lines * u) + w * s * chars + 201.5);
    marks.push_back({code, i});
    entries_[static_cast<std::size_t>(members[i])].depth = s * (depth[i] - dmin);
    // This replaces the molecule number that assemble stored in the same word. From here on the
    // grouping is known only from entries_.
    st_.D(entries_[static_cast<std::size_t>(members[i])].word + 7) = static_cast<float>(1000.0 + s * (depth[i] - dmin));
  }
  // Sorting puts the marks in reading order and leaves the lowest line of the plot in the last
  // mark, from which the page is sized.
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.code < b.code; });

  SXPG_S97(st_, st_.ctl.listing_unit());
  st_.list(" Molecule" + I(3, molecule) + "     scale" + F(6, 3, s) + " inches =" + F(6, 3, 2.54 * s) +
           " cm per Angstrom");
  const int last_line = marks.back().code / 200;
  std::vector<std::string> page(static_cast<std::size_t>(last_line + 1), std::string(120, ' '));
  std::vector<std::string> used(page.size(), std::string(120, ' '));
  for (const Mark& m : marks) {
    const int line = m.code / 200;
    int col = m.code % 200;
    std::string text = name_of(entries_[static_cast<std::size_t>(members[m.member])]);
    text = text.substr(0, text.find(' '));
    for (char ch : text) {
      if (col >= 1 && col <= 120) {
        std::string& row = page[static_cast<std::size_t>(line)];
        std::string& mark = used[static_cast<std::size_t>(line)];
        const std::size_t at = static_cast<std::size_t>(col - 1);
        // A position already taken by another label prints as an asterisk. Characters beyond
        // column 120 are dropped.
        row[at] = mark[at] == 'x' ? '*' : ch;
        mark[at] = 'x';
      }
      ++col;
    }
  }
  for (std::size_t l = 1; l < page.size(); ++l) {
    std::string row = page[l];
    row.erase(row.find_last_not_of(' ') + 1);
    st_.list(" " + row);
  }
}

// The symmetry-generated neighbours of a molecule: images of every entry near one of its members
// (bonded, or in contact when del2 is negative or a heavy atom takes part) that are not already a
// member or another image.
std::vector<Generated> ResultWriter::generated_neighbours(const std::vector<int>& members, int molecule) {
  // The wider of the two tolerances limits the search; whether an image counts as a bond or as a
  // contact is decided further down.
  const double reach = std::max(del1_, std::fabs(del2_));
  std::vector<Generated> gen;
  for (int e = 0; e < static_cast<int>(entries_.size()); ++e) {
    SXCC_S97(st_);
    const Entry& src = entries_[static_cast<std::size_t>(e)];
    for (int o = 0; o < static_cast<int>(ops_.size()); ++o) {
      const std::array<double, 3> y = maps::apply_words(ops_[static_cast<std::size_t>(o)], src.x);
      for (int li = 0; li < static_cast<int>(lat_.size()); ++li) {
        const maps::LatticeEntry& le = lat_[static_cast<std::size_t>(li)];
        for (int k : members) {
          const Entry& mem = entries_[static_cast<std::size_t>(k)];
          double d[3];
          for (int i = 0; i < 3; ++i)
            d[i] = maps::wrap(le.e * y[static_cast<std::size_t>(i)] + le.t[static_cast<std::size_t>(i)] - mem.x[i]);
          const double dist = std::sqrt(metric_.d2(d[0], d[1], d[2]));
          const double bond = mem.radius + src.radius + del1_;
          if (dist >= mem.radius + src.radius + reach) continue;
          const double pos[3] = {mem.x[0] + d[0], mem.x[1] + d[1], mem.x[2] + d[2]};
          const auto same = [&](const double* other) {
            // Positions are the same when their fractional coordinates differ by less than 0.01 in
            // total. This also drops the identity image of each member, which falls on the member
            // itself.
            return std::fabs(pos[0] - other[0]) + std::fabs(pos[1] - other[1]) + std::fabs(pos[2] - other[2]) < 0.01;
          };
          bool known = false;
          for (int m : members)
            if (same(entries_[static_cast<std::size_t>(m)].x)) known = true;
          for (const Generated& g : gen)
            if (same(g.x)) known = true;
          if (known) continue;
          // The code word is 1000 times the type plus the molecule number, so type 3 passes with
          // 3000 while type 2 in molecule 4 stays below with 2004.
          const bool heavy = st_.D(src.word + 1) >= 2500.0f || st_.D(mem.word + 1) >= 2500.0f;
          if (!(dist < bond || del2_ < 0 || heavy)) continue;
          // Each image is counted as an eight-word record behind the list, which bounds their
          // number by the room left in D.
          if (list_end_ + 8 * (static_cast<int>(gen.size()) + 2) + 67 > SOLVER_DATA_SIZE)
            SXER_S97(st_, "NOT ENOUGH MEMORY FOR PLAN");
          gen.push_back({e, o, li, {pos[0], pos[1], pos[2]}, src.radius, molecule});
        }
      }
    }
  }

  return gen;
}

// A member's bonded and contact neighbours with their distances and the angles between them.
void ResultWriter::distances_and_angles(const std::vector<int>& members, const std::vector<Generated>& gen) {
  const double reach = std::max(del1_, std::fabs(del2_));
  st_.list("");
  st_.list("");
  st_.list(" Atom Peak     x       y       z      SOF  Height  Distances and Angles");
  struct Neighbour {
    int code;
    std::string label;
    double x[3];
    double d;
  };
  for (int e : members) {
    SXCC_S97(st_);
    const Entry& me = entries_[static_cast<std::size_t>(e)];
    std::vector<Neighbour> nb;
    // Judges one candidate neighbour of the current member. Code 0 marks a member of the molecule;
    // other codes are the one-based numbers under which symmetry_table lists the images.
    const auto consider = [&](int code, const std::string& label, const double* x, double radius, int type_word_e,
                              int type_word_k) {
      const double d = distance(me.x, x);
      // Leaves out coincident positions; the angle formula below divides by these distances.
      if (d < 1e-4) return;
      const double bond = me.radius + radius + del1_;
      bool keep = d < bond;
      if (!keep && d < me.radius + radius + reach && (del2_ < 0 || type_word_e >= 2500 || type_word_k >= 2500)) {
        keep = true;
        // No 1,3 contacts: an atom of the molecule bonded to both hides the contact.
        for (int a : members) {
          const Entry& at = entries_[static_cast<std::size_t>(a)];
          if (!at.as_atom() || a == e) continue;
          // The last condition keeps an atom from hiding itself when it is the neighbour under
          // test.
          if (distance(at.x, me.x) < at.radius + me.radius + del1_ && distance(at.x, x) < at.radius + radius + del1_ &&
              distance(at.x, x) > 1e-4) {
            keep = false;
            break;
          }
        }
      }
      if (!keep) return;
      Neighbour n{code, label, {x[0], x[1], x[2]}, d};
      // At most 24 neighbours are held. Once the list is full, a further one takes the last place.
      if (nb.size() < 24)
        nb.push_back(n);
      else
        nb[23] = n;
    };
    const int twe = static_cast<int>(st_.D(me.word + 1));
    for (int k : members) {
      if (k == e) continue;
      const Entry& o = entries_[static_cast<std::size_t>(k)];
      consider(0, name_of(o), o.x, o.radius, twe, static_cast<int>(st_.D(o.word + 1)));
    }
    for (std::size_t g = 0; g < gen.size(); ++g) {
      const Entry& src = entries_[static_cast<std::size_t>(gen[g].source)];
      consider(static_cast<int>(g + 1), name_of(src), gen[g].x, gen[g].radius, twe,
               static_cast<int>(st_.D(src.word + 1)));
    }
    std::string first = " " + name_of(me) + F(5, 0, me.height);
    for (int i = 0; i < 3; ++i) first += F(8, 4, me.x[i] + st_.origin_shift[static_cast<std::size_t>(i)]);
    first += F(7, 3, 1.0 / me.weight) + F(6, 2, me.depth);
    if (!nb.empty()) first += I(4, nb[0].code) + " " + nb[0].label + F(6, 3, nb[0].d);
    st_.list("");
    st_.list(first);
    for (std::size_t j = 1; j < nb.size(); ++j) {
      // The 47 blanks equal the width of the name, height, coordinate, occupancy and depth
      // columns, so further neighbours line up under the first.
      std::string line = std::string(47, ' ') + I(4, nb[j].code) + " " + nb[j].label + F(6, 3, nb[j].d);
      for (std::size_t i = 0; i < j && i < 11; ++i) {
        const double d12 = distance(nb[i].x, nb[j].x);
        // The law of cosines gives the angle at the member between neighbours i and j. Two
        // distances of 1.5 with 2.45 between the ends give -0.334, or 109.5 degrees. Rounding can
        // push a straight angle past -1, hence the clamp before acos.
        double c = (nb[i].d * nb[i].d + nb[j].d * nb[j].d - d12 * d12) / (2 * nb[i].d * nb[j].d);
        c = std::clamp(c, -1.0, 1.0);
        line += F(6, 1, std::acos(c) * 180.0 / 3.14159265358979);
      }
      st_.list(line);
    }
  }
}

// The symmetry transformation of each generated neighbour.
void ResultWriter::symmetry_table(const std::vector<Generated>& gen) {
  if (gen.empty()) return;
  st_.list("");
  st_.list("");
  st_.list(" Atom Code   x       y       z    Height  Symmetry transformation");
  for (std::size_t g = 0; g < gen.size(); ++g) {
    const Generated& G = gen[g];
    const Entry& src = entries_[static_cast<std::size_t>(G.source)];
    const maps::SymOp& o = ops_[static_cast<std::size_t>(G.op)];
    // The lattice entry's factor multiplies the whole rotation, so the printed signs already
    // include it.
    const double mult = lat_[static_cast<std::size_t>(G.lattice)].e;
    std::string line = " " + name_of(src) + I(3, static_cast<int>(g + 1));
    const auto& c = st_.origin_shift;
    for (int i = 0; i < 3; ++i) line += F(8, 4, G.x[i] + c[static_cast<std::size_t>(i)]);
    line += F(7, 2, src.depth) + " ";
    static const char AXIS[3] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i) {
      double rot = 0;
      std::string text;
      for (int j = 0; j < 3; ++j) {
        const double r = mult * o.rot[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        rot += r * (src.x[j] + c[static_cast<std::size_t>(j)]);
        // Rotation terms count as present from 0.5 up. The field holds two signed axes, such as
        // +X-Y.
        if (std::fabs(r) >= 0.5 && text.size() < 4) {
          text += r > 0 ? '+' : '-';
          text += AXIS[j];
        }
      }
      text.resize(4, ' ');
      // The translation is what remains after rotating the source: an image at 0.75 from -X of
      // 0.25 gives 1.0. Taken from the positions, it includes cell shifts and the effect of the
      // origin shift.
      line += F(8, 4, G.x[i] + c[static_cast<std::size_t>(i)] - rot) + text;
    }
    st_.list(line);
  }
}

// The plot has to come before the two tables because it sets the depths they print. Molecules of
// fewer than five members get only a heading, and their depths stay 0.
void ResultWriter::molecule_listing(int molecule) {
  std::vector<int> members;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
    if (entries_[static_cast<std::size_t>(i)].molecule == molecule) members.push_back(i);
  if (members.empty()) return;
  const std::vector<Generated> gen = generated_neighbours(members, molecule);
  if (members.size() < 5) {
    st_.list("");
    st_.list("");
    st_.list("");
    st_.list(" Molecule" + I(3, molecule));
  } else {
    plot(members, molecule);
  }
  distances_and_angles(members, gen);
  symmetry_table(gen);
}

void ResultWriter::run() {
  SolverControl& c = st_.ctl;
  const int lp5 = c.list_pointer(5);
  if (c.method_switch() < lp5 + 8) SXIT_S97(st_);
  // The margin of 1.1 and the floor of 1 keep the height fraction in recode below 1 and its
  // divisor above zero: a maximum of 50 gives 55. The enlarged value is stored back, so the
  // recoded words and map_maximum belong together.
  hmax_ = 1.1 * std::max(static_cast<double>(st_.map_maximum), 1.0);
  st_.map_maximum = static_cast<float>(hmax_);
  const std::string e(1, st_.text.line_end);
  // The refinement cards are written when recycling is zero or negative. A negative value then
  // ends the work here, before the list is touched.
  if (c.recycling() <= 0) {
    st_.result(e);
    st_.result("L.S. 4" + e);
    st_.result("BOND" + e);
    st_.result("FMAP 2" + e);
    st_.result("PLAN 20" + e);
    st_.result(e);
  }
  if (c.recycling() < 0) return;
  if (c.method_switch() + 300 > SOLVER_DATA_SIZE) SXER_S97(st_, "NOT ENOUGH MEMORY FOR PLAN");
  recode();
  del1_ = st_.fmap.plan_del1;
  del2_ = st_.fmap.plan_del2;
  for (int o = 0; o < maps::operator_count(st_); ++o) ops_.push_back(maps::operator_at(st_, o));
  for (int l = 0; l < maps::lattice_count(st_); ++l) lat_.push_back(maps::lattice_at(st_, l));
  if (st_.last_map_kind >= 4) {
    label_peaks();
    place_heavy_atoms();
  }
  // The sign of the peak count chooses the output: zero or more gives one plain table, a negative
  // number gives molecules with their plots and geometry.
  if (st_.fmap.plan_npeaks >= 0) {
    plain_table();
  } else {
    assemble();
    int molecules = 0;
    for (const Entry& en : entries_) molecules = std::max(molecules, en.molecule);
    // With atoms in the list, each molecule holds its atoms and the peaks follow all of them.
    const bool atoms_first =
        std::any_of(entries_.begin(), entries_.end(), [](const Entry& en) { return en.as_atom(); });
    // The MOLE card is written with the first entry that qualifies, so a molecule made only of
    // peaks gets none when there are atoms elsewhere in the list.
    for (int m = 1; m <= molecules; ++m) {
      bool any = false;
      for (const Entry& en : entries_)
        if (en.molecule == m && (!atoms_first || en.as_atom())) {
          if (!any) st_.result("MOLE" + I(4, m) + e);
          any = true;
          write_entry(en);
        }
    }
    if (atoms_first)
      for (const Entry& en : entries_)
        if (!en.as_atom()) write_entry(en);
    finish_result();
    for (int m = 1; m <= molecules; ++m) molecule_listing(m);
  }
  SXTM(st_, c.phase_clock, c.listing_unit());
  SXIT_S97(st_);
}

}  // namespace

void SX2H(SolverState& st) { ResultWriter(st).run(); }

}  // namespace orvex
