// DODUVU's search for the hydrogen sites of one terminal, edge-bridging or face-bridging H atom: the
// minimiser started from 26 points around the bonded atoms, the end points screened against the
// distance restraints and the other atoms, and the distinct minima kept as holes, lowest energy first.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "orvex/hydex/potential.hpp"
#include "orvex/hydex/res_writer.hpp"

namespace orvex::hydex {

inline constexpr int MAX_HOLES = 99;
inline constexpr int MAX_TRIAL_NEIGHBOURS = 15;

struct SiteRequest {
  int kind = 1;                 // 1 terminal, 2 edge, 3 face: the number of bonded atoms
  std::array<int, 3> bonded{};  // indices into the atom table
  std::array<double, 3> target{1.6, 1.6, 1.6};
  std::array<double, 3> sigma{0.05, 0.05, 0.05};
};

struct SearchOutput {
  std::function<void(const std::string&)> listing;  // doduvu.lst only
  std::function<void(const std::string&)> both;     // doduvu.lst and the job window
};

struct SearchResult {
  std::vector<Hole> holes;      // this search's holes, in the order found
  bool too_many_holes = false;  // the run's hole count passed MAX_HOLES: the run stops
};

// `labels` are the atoms' labels (same index as field.atoms); `holes_before` the holes of the run so far.
SearchResult search_site(const PotentialField& field, const std::vector<std::string>& labels,
                         const SiteRequest& request, int max_evaluations, int holes_before, const SearchOutput& out);

struct CorefineResult {
  std::vector<Hole> holes;  // one per request, in request order
  int not_close = 0;        // the number (from 1) of a request whose H left its bonded atom; no holes then
};

// The joint refinement of H atoms given by the user: field.atoms holds the model's atoms followed by one H
// atom per request (its starting position). Each H is refined in turn with every other H as a neighbour,
// five passes in all; the H positions in `field` follow the refinement.
CorefineResult corefine(PotentialField& field, const std::vector<SiteRequest>& requests, int max_evaluations,
                        const SearchOutput& out);

// The listing of the located holes: positions and energies to both, then each hole's distances below 4.5 A
// to the atoms (listing only; after a joint refinement without the hole's own H atom, the last
// `joint_count` atoms of the table), and with two or more holes of a search the distances between them.
void list_holes(const PotentialField& field, const std::vector<std::string>& labels, const std::vector<Hole>& holes,
                int joint_count, const SearchOutput& out);

// The located holes into the project's .res (write_res_with_hydrogens) with the messages of the count:
// none located, none of low enough energy, or how many were appended. Returns the number written; `backup`
// receives the copy of the old .res.
int append_holes_to_res(const std::filesystem::path& ins, const std::filesystem::path& res,
                        const std::vector<Hole>& holes, double cutoff, int hydrogen_type, const SearchOutput& out,
                        std::filesystem::path* backup = nullptr);

}  // namespace orvex::hydex
