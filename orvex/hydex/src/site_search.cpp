/*
 * Finds places for hydrogen atoms as minima of a potential energy field and reports them. A site
 * search starts 26 minimisations around the centre of the bonded atoms, rejects those with bad
 * distances or no convergence, and refines each distinct survivor with finer steps. Joint
 * refinement instead moves hydrogens that already stand at the end of the field's atom table, one
 * after another. Both produce holes whose energies are then listed and compared with a cutoff
 * before anything goes into the .res file. The code relies throughout on the bonded atoms coming
 * first in a neighbour list, in the order of their targets and sigmas.
 */
#include "orvex/hydex/site_search.hpp"

#include <algorithm>
#include <cmath>

#include "fortio/format.hpp"

namespace orvex::hydex {

namespace {

template <class... Args>
std::string formatted(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

// Cuts or pads to exactly `width` characters, which keeps the listing's columns aligned: "Fe1" at
// width 4 gains one blank.
std::string column(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(width, text.size())));
  s.resize(width, ' ');
  return s;
}

// The largest number of radius changes before the neighbour list is taken as it stands.
constexpr int MAX_RADIUS_CHANGES = 50;

struct Trial {
  Frac xyz{};
  double energy = 0;
  // search_site adds a state 3, for a trial already used up by a hole.
  int state = 0;  // 0 suitable, 1 bad distance, 2 bad convergence
  std::string offender;
  double distance = 0;
};

// The bonded atoms, then every other atom within `radius` of `centre`, in table order.
std::vector<int> neighbours_within(const PotentialField& field, const SiteRequest& request, const Frac& centre,
                                   double radius) {
  // The bonded atoms go in whatever their distance, and in front: judge_trials takes a list index
  // below `kind` as a bonded atom and uses the same index for its target and sigma.
  std::vector<int> list(request.bonded.begin(), request.bonded.begin() + request.kind);
  for (int i = 0; i < static_cast<int>(field.atoms.size()); ++i)
    if (std::find(list.begin(), list.end(), i) == list.end() &&
        field.metric.distance(centre, field.atoms[static_cast<std::size_t>(i)].xyz) <= radius)
      list.push_back(i);
  return list;
}

void list_heading(const SiteRequest& request, const std::vector<std::string>& labels, const SearchOutput& out) {
  const auto label_of = [&](int atom) { return labels[static_cast<std::size_t>(atom)]; };
  const auto heading = [&](const std::string& text) {
    out.both("");
    out.both("");
    out.both(">>>>>" + text + "<<<<<");
  };
  if (request.kind == 1)
    heading(" Search for terminal H-atom on  " + column(label_of(request.bonded[0]), 8) + std::string(9, ' '));
  else if (request.kind == 2)
    heading(" Search for edge bridging H-atom between  " + column(label_of(request.bonded[0]), 4) + "and " +
            column(label_of(request.bonded[1]), 4) + std::string(5, ' '));
  else
    heading(" Search for H-atom bridging the face " + column(label_of(request.bonded[0]), 5) +
            column(label_of(request.bonded[1]), 5) + column(label_of(request.bonded[2]), 5) + std::string(5, ' '));
}

// The mean position of the bonded atoms.
Frac centre_of(const PotentialField& field, const SiteRequest& request) {
  // Coordinates are averaged as they stand in the table, with no shift by a cell edge, so the
  // bonded atoms must already be listed next to each other. For a terminal site the centre is the
  // atom itself.
  Frac centre{};
  for (int j = 0; j < request.kind; ++j)
    for (int i = 0; i < 3; ++i)
      centre[i] += field.atoms[static_cast<std::size_t>(request.bonded[j])].xyz[i] / request.kind;
  return centre;
}

// The first bonded atom of a bridge that lies too far from the centre for its bond (-1 for none).
int unbridgeable_atom(const PotentialField& field, const SiteRequest& request, const Frac& centre) {
  // A terminal site is skipped because its centre has no distance to its atom. For a bridge with
  // target 1.6 and sigma 0.05 the limit is 1.85: two atoms 3.6 A apart lie 1.8 from the centre and
  // pass, while 3.8 A apart they lie 1.9 away and the first is returned.
  if (request.kind > 1)
    for (int j = 0; j < request.kind; ++j) {
      const int atom = request.bonded[j];
      if (field.metric.distance(centre, field.atoms[static_cast<std::size_t>(atom)].xyz) >=
          request.target[j] + 5 * request.sigma[j])
        return atom;
    }
  return -1;
}

// Between kind + 4 and 15 neighbours: fewer when the table holds no more, and the radius that keeps
// jumping across the band is given up after a bounded number of changes. The radius, with the
// neighbours within it in site.
double settle_radius(const PotentialField& field, const SiteRequest& request, const Frac& centre, Site& site,
                     const SearchOutput& out) {
  // The list is rebuilt at the top of each round and the loop is left before the radius changes
  // again, so the returned radius and site.neighbours belong together. The caller also uses this
  // radius as the starting distance of the trials.
  double radius = 4.0;
  for (int changes = 0;; ++changes) {
    site.neighbours = neighbours_within(field, request, centre, radius);
    const int count = static_cast<int>(site.neighbours.size());
    // Without this a small table would keep the radius growing until the change limit, since no
    // radius can supply more atoms than there are.
    const bool all = count >= static_cast<int>(field.atoms.size());
    if (changes == MAX_RADIUS_CHANGES) {
      out.both(
          formatted("(5X,'Neighbour radius not settled after',I3,' changes: ',I3,' neighbours within',F6.2,' A used')",
                    MAX_RADIUS_CHANGES, count, radius));
      break;
    }
    // Shrinking by 0.5 but growing by 0.2 lets the radius try values in between: from 4.0 it may
    // go to 3.5, then 3.7 and 3.9. When several atoms enter at nearly one distance, no value may
    // fit, and the limit above ends the loop. For a terminal site the count must reach 5, as 4
    // still widens the radius.
    if (count > MAX_TRIAL_NEIGHBOURS)
      radius -= 0.5;
    else if (count <= request.kind + 3 && !all)
      radius += 0.2;
    else
      break;
  }
  return radius;
}

// The 26 trial minimisations, started at `radius` from the centre along the axes, the face
// diagonals and the body diagonals, both ways.
std::vector<Trial> run_trials(const PotentialField& field, const Site& site, const Frac& centre, double radius,
                              const MinimiserSteps& steps, int max_evaluations) {
  const Frac cell = field.metric.edges;
  std::vector<Trial> trials(26);
  for (int t = 0; t < 26; ++t) {
    // Trials 0 to 12 run through the 13 directions and trials 13 to 25 repeat them with the sign
    // reversed, so trial t + 13 starts opposite trial t.
    const double g = t < 13 ? 1.0 : -1.0;
    const int direction = t % 13 + 1;
    Frac step{};
    if (direction <= 3) {
      step[direction - 1] = g * radius;
    } else if (direction <= 9) {
      // Directions 4, 5 and 6 leave out x, y and z in turn and step equally along the two other
      // axes; 7, 8 and 9 do the same with the lower axis reversed, which gives the second diagonal
      // of each face. Direction 8, for example, has m = 1 and steps by -s along x and +s along z
      // when g is 1.
      const int m = (direction - 1) % 3;  // the axis left out
      const int lower = m == 0 ? 1 : 0, higher = m == 2 ? 1 : 2;
      // Dividing by the root of two keeps the length of the whole step at `radius` when the axes
      // are at right angles: 4.0 gives 2.83 along each of the two axes.
      const double s = radius / std::sqrt(2.0);
      step[lower] = (direction <= 6 ? g : -g) * s;
      step[higher] = g * s;
    } else {
      // Four sign patterns are enough, because g supplies the four opposite corners.
      static constexpr int signs[4][3] = {{1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {1, -1, -1}};
      const double s = radius / std::sqrt(3.0);
      for (int i = 0; i < 3; ++i) step[i] = g * signs[direction - 10][i] * s;
    }
    Frac start = centre;
    // Steps are in angstroms and positions in fractions of the cell, so each component is divided
    // by its edge: 4 A along an edge of 10 A moves the start by 0.4.
    for (int i = 0; i < 3; ++i) start[i] += step[i] / cell[i];
    const Minimum m = minimise(field, site, start, steps, max_evaluations);
    trials[static_cast<std::size_t>(t)].xyz = m.xyz;
    trials[static_cast<std::size_t>(t)].energy = m.energy;
    // A trial that failed to converge keeps its last position and energy for the listing, but is
    // never judged or refined.
    trials[static_cast<std::size_t>(t)].state = m.converged ? 0 : 2;
  }
  return trials;
}

// The trials judged by their distances to the neighbours and listed; how many are suitable.
int judge_trials(const PotentialField& field, const std::vector<std::string>& labels, const SiteRequest& request,
                 const Site& site, double radius, std::vector<Trial>& trials, const SearchOutput& out) {
  const int kind = request.kind;
  std::string lengths;
  for (int j = 0; j < kind; ++j) lengths += formatted("(F6.3,' (',F4.3,' )')", request.target[j], request.sigma[j]);
  out.both("");
  out.both(std::string(16, ' ') + "Attempted hole location : Search radius = " + formatted("(F6.3)", radius));
  out.both(std::string(16, ' ') + "M-H bond lengths = " + lengths);
  out.both("");
  out.both(" Attempt     x       y        z     minimum        comments");
  out.both("");
  // Sets how near a non-bonded atom may come: 0.15 more than the shortest target, with that target
  // capped at 1.0. A target of 1.6 therefore gives a limit of 1.15, and a target of 0.84 gives
  // 0.99.
  double dmin = 1.0;
  for (int j = 0; j < kind; ++j) dmin = std::min(dmin, request.target[j]);
  int suitable = 0;
  for (std::size_t t = 0; t < trials.size(); ++t) {
    Trial& trial = trials[t];
    if (trial.state == 0)
      for (std::size_t l = 0; l < site.neighbours.size(); ++l) {
        const int atom = site.neighbours[l];
        const double r = field.metric.distance(trial.xyz, field.atoms[static_cast<std::size_t>(atom)].xyz);
        const bool bonded = static_cast<int>(l) < kind;
        // Bonded distances may miss the target by up to five sigmas either way, so 1.6 with sigma
        // 0.05 accepts 1.35 to 1.85. Other atoms only have to be far enough off. The first
        // offender ends the check and is the one named in the listing.
        if ((bonded && std::abs(r - request.target[l]) > 5 * request.sigma[l]) || (!bonded && r < dmin + 0.15)) {
          trial.state = 1;
          trial.offender = labels[static_cast<std::size_t>(atom)];
          trial.distance = r;
          break;
        }
      }
    suitable += trial.state == 0 ? 1 : 0;
    std::string line = formatted("(1X,I5,3(1X,F8.4),1X,F8.2)", static_cast<int>(t + 1), trial.xyz[0], trial.xyz[1],
                                 trial.xyz[2], trial.energy) +
                       "  ";
    if (trial.state == 1)
      line += "bad " + column(trial.offender, 4) + " distance" + formatted("(F7.3)", trial.distance);
    else if (trial.state == 0)
      line += "**  good solution";
    else
      line += "bad convergence - reject";
    out.both(line);
  }
  out.both("");
  out.both("");
  out.both(formatted("(5X,I5,'  suitable trial positions obtained')", suitable));
  return suitable;
}

}  // namespace

SearchResult search_site(const PotentialField& field, const std::vector<std::string>& labels,
                         const SiteRequest& request, int max_evaluations, int holes_before, const SearchOutput& out) {
  SearchResult result;
  list_heading(request, labels, out);
  const Frac centre = centre_of(field, request);
  // An impossible bridge is not an error: the reason goes to the listing and the caller gets a
  // result without holes.
  if (const int atom = unbridgeable_atom(field, request, centre); atom >= 0) {
    out.listing(formatted("(5X,A4,2X,' is impossible to bridge')", column(labels[static_cast<std::size_t>(atom)], 4)));
    return result;
  }
  Site site;
  site.kind = request.kind;
  site.target = request.target;
  site.sigma = request.sigma;
  double radius = settle_radius(field, request, centre, site, out);

  const Frac cell = field.metric.edges;
  MinimiserSteps steps;
  for (int i = 0; i < 3; ++i) {
    // Turns lengths in angstroms into fractions of each edge, so the steps are alike along long
    // and short axes. With an edge of 10 A, eps is 0.002 and hmax 0.01, that is 0.02 A and 0.1 A.
    steps.eps[i] = 0.02 / cell[i];
    steps.hmax[i] = 5 * steps.eps[i];
  }
  std::vector<Trial> trials = run_trials(field, site, centre, radius, steps, max_evaluations);
  for (int i = 0; i < 3; ++i) {
    // The coarse steps have served the 26 trials; from here on only the refinement of chosen
    // minima uses `steps`, at 0.002 A and 0.01 A. Scaling before run_trials would change the
    // trials as well.
    steps.eps[i] *= 0.1;
    steps.hmax[i] *= 0.1;
  }
  int suitable = judge_trials(field, labels, request, site, radius, trials, out);

  // Each distinct minimum, the lowest first, minimised again with the finer steps among the atoms
  // within half an angstrom more.
  radius += 0.5;
  // `suitable` must equal the number of trials still in state 0. While it is above zero the scan
  // below finds a best trial, and that trial lies at distance zero from itself, so each round
  // retires at least one and the loop ends.
  while (suitable > 0) {
    std::size_t best = trials.size();
    for (std::size_t t = 0; t < trials.size(); ++t)
      if (trials[t].state == 0 && (best == trials.size() || trials[t].energy < trials[best].energy)) best = t;
    Frac p = trials[best].xyz;
    // One hole for every trial that ended at the same minimum.
    for (Trial& trial : trials)
      if (trial.state == 0 && field.metric.distance(trial.xyz, p) <= 0.25) {
        trial.state = 3;
        --suitable;
      }
    // The trial may have moved well away from the centre, so atoms around its own position are
    // added. Nothing is taken out, which keeps the bonded atoms in front but also means that later
    // holes are refined with the atoms added for earlier ones.
    for (int i = 0; i < static_cast<int>(field.atoms.size()); ++i)
      if (std::find(site.neighbours.begin(), site.neighbours.end(), i) == site.neighbours.end() &&
          field.metric.distance(p, field.atoms[static_cast<std::size_t>(i)].xyz) <= radius)
        site.neighbours.push_back(i);
    const Minimum m = minimise(field, site, p, steps, max_evaluations);
    p = m.xyz;
    out.both("");
    out.both("");
    out.both(formatted("(5X,' Minimised potential energy =',F10.5)", m.energy));
    out.both(formatted("(5X,' H-atom  position ',3(F9.5,2X))", p[0], p[1], p[2]));
    // The hole stores the energy evaluated in unrestrained mode at the final position, not the
    // m.energy printed above. This stored value is the one list_holes shows and
    // append_holes_to_res holds against the cutoff.
    const Hole hole{p, field.energy(p, site, EnergyMode::unrestrained).value};
    // Earlier searches count towards the limit through holes_before. With MAX_HOLES - 1 already
    // found, the first hole here is kept and a second stops the search; the holes collected so far
    // are still returned, with the flag set.
    if (holes_before + static_cast<int>(result.holes.size()) + 1 > MAX_HOLES) {
      out.both("");
      out.both(std::string(10, ' ') + "99 holes already located. DODUVU stops !");
      result.too_many_holes = true;
      return result;
    }
    result.holes.push_back(hole);
  }
  return result;
}

}  // namespace orvex::hydex

namespace orvex::hydex {

namespace {

void position_line(const SearchOutput& out, int number, const Frac& p, double energy) {
  out.both(formatted("(5X,I3,6X,4(2X,F9.4))", number, p[0], p[1], p[2], energy));
}

void position_heading(const SearchOutput& out) {
  out.both("");
  out.both(formatted("(5X,' H#',12X,' x/a',7X,' y/b',7X,' z/c',6X,' P.E.')"));
}

}  // namespace

// The caller must already have appended the hydrogens to field.atoms as its last entries, in the
// order of `requests`. Their starting positions are read from there and overwritten in place, so
// the field ends up holding the refined positions.
CorefineResult corefine(PotentialField& field, const std::vector<SiteRequest>& requests, int max_evaluations,
                        const SearchOutput& out) {
  CorefineResult result;
  const int n = static_cast<int>(requests.size());
  // Index of the first hydrogen: with 20 atoms and 3 requests it is 17, and request k belongs to
  // atom 17 + k.
  const int base = static_cast<int>(field.atoms.size()) - n;
  MinimiserSteps steps;
  for (int i = 0; i < 3; ++i) {
    steps.eps[i] = 0.001 / field.metric.edges[i];
    steps.hmax[i] = 5 * steps.eps[i];
  }
  out.both("");
  out.both("");
  out.both("      Joint H-atom location refinement");
  position_heading(out);
  std::vector<Hole> holes(static_cast<std::size_t>(n));
  // Each hydrogen is minimised with the others held still, and its new position counts at once for
  // the next one. Repeating the round lets them adjust to one another; there are always five
  // passes unless a hydrogen is too far from a bonded atom, and no test for having settled.
  for (int pass = 1; pass <= 5; ++pass)
    for (int k = 0; k < n; ++k) {
      const SiteRequest& request = requests[static_cast<std::size_t>(k)];
      SiteAtom& h = field.atoms[static_cast<std::size_t>(base + k)];
      Site site;
      site.kind = request.kind;
      site.target = request.target;
      site.sigma = request.sigma;
      // The site is rebuilt in every pass because the hydrogen has moved and other atoms may now
      // be within reach. Bonded atoms go in here first, so the loop below only checks their
      // distance and does not add them again.
      site.neighbours.assign(request.bonded.begin(), request.bonded.begin() + request.kind);
      for (int i = 0; i < base; ++i) {
        const double r = field.metric.distance(field.atoms[static_cast<std::size_t>(i)].xyz, h.xyz);
        const auto bonded = std::find(request.bonded.begin(), request.bonded.begin() + request.kind, i);
        if (bonded != request.bonded.begin() + request.kind) {
          const auto j = static_cast<std::size_t>(bonded - request.bonded.begin());
          // A hydrogen this far out ends the whole refinement: a target of 1.6 allows up to 2.05.
          // not_close carries its 1-based number and result.holes stays empty, though hydrogens
          // moved before this point keep their new places in the field.
          if (r > request.target[j] + 0.45) {
            out.both("");
            out.both(formatted("(5X,' H-atom ',I4,' not close to metal')", k + 1));
            result.not_close = k + 1;
            return result;
          }
        } else if (r <= 4.0) {
          site.neighbours.push_back(i);
        }
      }
      // The other hydrogens are included at any distance, unlike the heavy atoms with their 4.0 A
      // limit.
      for (int other = 0; other < n; ++other)
        if (other != k) site.neighbours.push_back(base + other);
      const Minimum m = minimise(field, site, h.xyz, steps, max_evaluations);
      h.xyz = m.xyz;
      position_line(out, k + 1, m.xyz, m.energy);
      // Energies are taken during the last pass, so that of hydrogen k is computed while the later
      // ones still stand where the fourth pass left them.
      if (pass == 5)
        holes[static_cast<std::size_t>(k)] = {m.xyz, field.energy(m.xyz, site, EnergyMode::unrestrained).value};
    }
  result.holes = holes;
  return result;
}

// A joint_count above zero says that the holes are themselves the last atoms of the field, hole k
// being atom base + k; zero says they are not in the table. `labels` needs an entry for every atom
// of the field, the hydrogens included.
void list_holes(const PotentialField& field, const std::vector<std::string>& labels, const std::vector<Hole>& holes,
                int joint_count, const SearchOutput& out) {
  if (holes.empty()) return;
  out.both("");
  out.both("");
  out.both("      Refined H-atom positions ");
  position_heading(out);
  for (std::size_t k = 0; k < holes.size(); ++k)
    position_line(out, static_cast<int>(k + 1), holes[k].xyz, holes[k].energy);
  const int base = static_cast<int>(field.atoms.size()) - joint_count;
  for (std::size_t k = 0; k < holes.size(); ++k) {
    out.listing("");
    out.listing("");
    out.listing(formatted("(5X,' H - other atom distances for H-atom #',I4)", static_cast<int>(k + 1)));
    for (std::size_t i = 0; i < field.atoms.size(); ++i) {
      // Keeps a jointly refined hydrogen from being listed at distance zero from itself.
      if (joint_count > 0 && static_cast<int>(i) == base + static_cast<int>(k)) continue;
      const double r = field.metric.distance(holes[k].xyz, field.atoms[i].xyz);
      if (r < 4.5) out.listing(formatted("(5X,' H......',A8,5X,F8.4)", column(labels[i], 8), r));
    }
  }
  // After a joint refinement the distances between hydrogens under 4.5 A have already appeared
  // above, as the hydrogens are atoms of the field. A single hole has no pair to list.
  if (joint_count > 0 || holes.size() < 2) return;
  out.listing("");
  out.listing("");
  out.listing("      Inter-hydrogen distances");
  out.listing("");
  out.listing("        hole nos.");
  out.listing("");
  for (std::size_t i = 0; i < holes.size(); ++i)
    for (std::size_t j = i + 1; j < holes.size(); ++j)
      out.listing(formatted("(5X,I4,' .......',I4,5X,F7.4)", static_cast<int>(i + 1), static_cast<int>(j + 1),
                            field.metric.distance(holes[i].xyz, holes[j].xyz)));
}

// Returns how many atoms were written. Both early exits return 0 and leave the .res file and
// *backup as they were.
int append_holes_to_res(const std::filesystem::path& ins, const std::filesystem::path& res,
                        const std::vector<Hole>& holes, double cutoff, int hydrogen_type, const SearchOutput& out,
                        std::filesystem::path* backup) {
  const auto framed = [&](const std::string& text) {
    out.both("");
    out.both("");
    out.both(text);
    out.both("");
  };
  if (holes.empty()) {
    framed(std::string(10, ' ') + "*** No H-atom positions found  ***");
    return 0;
  }
  // The comparison includes the cutoff itself, as res_with_hydrogens does, so the number announced
  // agrees with the number written.
  const auto low = std::count_if(holes.begin(), holes.end(), [&](const Hole& h) { return h.energy <= cutoff; });
  if (low == 0) {
    framed(std::string(12, ' ') + "*** No H-atom positions of suitably low P.E.  ***");
    return 0;
  }
  framed(formatted("(1X,'*** ',I2,' H-atom position(s) of suitably low P.E. appended to .RES file')",
                   static_cast<int>(low)));
  int written = 0;
  const std::filesystem::path kept = write_res_with_hydrogens(ins, res, holes, cutoff, hydrogen_type, written);
  // `backup` may be null when the caller does not want the path; the path is empty if no .res
  // existed before.
  if (backup) *backup = kept;
  return written;
}

}  // namespace orvex::hydex
