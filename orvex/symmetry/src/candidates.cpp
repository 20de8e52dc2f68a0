/*
 * Turns a table row of possible space groups into a ranked list and picks at most one of them. The
 * crystal system and absence flags select the row, READ_SPGLINE splits it, and choose_candidates
 * gives each usable entry its merging statistics, database frequency and a CFOM, of which the
 * smallest wins. Before that comparison keep_to_the_data marks groups of another Laue class or at
 * odds with the special reflections; they stay in the listing but cannot win. The caller fills the
 * context first, adding the zone fit and centricity evidence where it has them, and
 * candidate_listing reads the finished choice.
 */
#include "orvex/symmetry/candidates.hpp"

#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/sg_frequencies.hpp"

#include "fortio/edit.hpp"
#include "fortio/format.hpp"
#include "symkit/group.hpp"
#include "xtalmath/text.hpp"

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <span>

namespace orvex {

// Only 'x' passes the chiral filter, while the weights treat 'x' and 'a' alike as
// non-centrosymmetric.
char centricity_class(int n) {
  switch (symkit::group_kind(n)) {
  case symkit::GroupKind::centrosymmetric: return 'c';
  case symkit::GroupKind::chiral: return 'x';
  default: return 'a';
  }
}

// Reads entries of the form symbol(number) from left to right. Any character but a digit or blank
// inside the parentheses marks a non-standard setting and is blanked before the number is read:
// "(14NS)" gives 1014, "(14)" gives 14. A number that cannot be read ends the parse, keeping the
// entries before it.
std::vector<CandidateEntry> READ_SPGLINE(std::string_view line) {
  std::vector<CandidateEntry> entries;
  if (line.find("No Hit on S.G. List") != std::string_view::npos) return entries;
  const std::string text(xtalmath::trim_right(line));
  std::size_t from = 0;
  while (entries.size() < candidate_entry_limit) {
    const std::size_t open = text.find('(', from);
    if (open == std::string::npos) break;
    const std::size_t close = text.find(')', open);
    // Without a closing parenthesis the rest of the line is taken as the number, and this entry is
    // the last.
    std::string number_text = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    bool marked = false;
    const std::size_t last = number_text.find_last_not_of(' ');
    for (std::size_t p = 0; last != std::string::npos && p <= last; ++p) {
      char& ch = number_text[p];
      if (ch != ' ' && (ch < '0' || ch > '9')) {
        ch = ' ';
        marked = true;
      }
    }
    int number = 0, error = 0;
    xtalmath::READIBUF(number_text, number, error);
    if (error != 0) {
      std::cout << " Error reading spgline" << std::endl;
      break;
    }
    CandidateEntry e;
    e.symbol = std::string(xtalmath::trim(std::string_view(text).substr(from, open - from)).substr(0, 10));
    e.number = marked ? number + 1000 : number;
    entries.push_back(std::move(e));
    if (close == std::string::npos) break;
    from = close + 1;
  }
  return entries;
}

// A factor of the CFOM, so the smaller weight favours a group. With p_centric at 0.9 a
// centrosymmetric group gets 0.021 and any other 0.181; undecided evidence gives both 0.1 and so
// prefers neither.
double centricity_weight(const CandidateContext& ctx, char class_letter) {
  if (ctx.centricity != 'u') return class_letter == 'c' ? ctx.e_centric : ctx.e_acentric;
  if (!ctx.evidence.judged()) return 0.1;
  // Never quite 0: the order among the groups of one kind still follows R(int) and the frequencies.
  const double p = ctx.evidence.p_centric;
  return 0.2 * (class_letter == 'c' ? 1.0 - p : p) + 0.001;
}

// Smaller is better: a frequent group and a low R(int) both reduce the figure. With csd 100 of
// 1000 and weight 0.1 it is about 99 without R(int), and about 4.95 with an R(int) of 0.05 from
// 1000 observations. The two kinds differ in scale, so they must not be compared with each other.
float figure_of_merit(int csd, double csd_total, float rint, int nobs, double weight, bool without_rint) {
  const double g = csd > 0 ? csd : 0;
  const double a = g > 0 ? 1.0 / g : 1.0;
  const double b = nobs > 0 ? 1.0 / nobs : 1.0;
  const double c = csd_total > 0 ? (csd_total - g) / csd_total : 1.0;
  const double r = rint;
  double fom = std::exp(std::sqrt(c * a)) * c * weight * 1000.0;
  if (!without_rint) fom *= std::exp(std::sqrt(r) * b) * r;
  return static_cast<float>(fom);
}

CandidateContext candidate_context(int system_code, int axes_code, const AbsenceOptions& options) {
  CandidateContext ctx;
  ctx.system_code = system_code;
  ctx.axes_code = axes_code;
  ctx.rint_cutoff = options.rint_cutoff;
  ctx.chiral = options.chiral;
  ctx.centricity = CRYSTAL_INFO.centricity;
  ctx.e_acentric = CRYSTAL_INFO.e_stat_acentric;
  ctx.e_centric = CRYSTAL_INFO.e_stat_centric;
  ctx.csd_total = 0;
  for (int n = 1; n <= 230; ++n) {
    // A count that stays negative means no figure: the listing leaves its field blank and the
    // ranking uses the smallest positive count instead. Only positive counts enter the total.
    int csd = -1, icsd = -1;
    GETSGDBENTRIES(n, csd, icsd);
    ctx.csd[static_cast<std::size_t>(n - 1)] = csd;
    ctx.icsd[static_cast<std::size_t>(n - 1)] = icsd;
    if (csd > 0) {
      ctx.csd_total += csd;
      ctx.smallest_csd = ctx.smallest_csd == 0 ? csd : std::min(ctx.smallest_csd, csd);
    }
  }
  return ctx;
}

// Returns a bit set in which position p is bit p - 1. A zone without a single reflection can
// neither show nor refute its conditions, so all its positions are set: on the standard axes an
// empty zone 1 sets bits 0, 17 and 23.
AbsencePositions unobserved_positions(const AbsenceCounts& counts, int axes_code) {
  struct Zone {
    int zone;
    std::initializer_list<int> positions;
  };
  static const Zone standard[] = {{1, {1, 18, 24}},   {2, {2, 19, 25}},   {3, {3, 20, 26}},
                                  {4, {4, 5, 6, 21}}, {5, {7, 8, 9, 22}}, {6, {10, 11, 12, 23}}};
  // Positions 1 to 3 are the 000l conditions, 4 the hh-2hl and 5 the h-h0l one.
  static const Zone hexagonal[] = {{7, {1, 2, 3}}, {8, {4}}, {9, {5}}};
  AbsencePositions set = 0;
  for (const Zone& z :
       hexagonal_analysis(axes_code) ? std::span<const Zone>(hexagonal) : std::span<const Zone>(standard))
    if (counts.zone[static_cast<std::size_t>(z.zone)] == 0)
      for (int p : z.positions) set |= AbsencePositions{1} << (p - 1);
  return set;
}

// Tries gemmi's names first and then the program's own symbol table, whose Hall symbol must also
// be accepted. The group may be used only when the result is true.
bool group_of_symbol(std::string_view symbol, symkit::Group& group) {
  if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(std::string(symbol)))
    if (group.set_hall(sg->hall) == 0) return true;
  const SpaceGroupMatch match = find_spacegroup_symbol(symbol);
  return match.number != 0 && group.set_hall(match.hall) == 0;
}

namespace {

// The Laue class the data show, and the candidates that the special reflections rule out.
void keep_to_the_data(CandidateChoice& choice, const LaueResults& laue, const CandidateContext& ctx) {
  // Works on the candidates in place and needs merged_data to be set already. The indices it
  // stores in judged point into this vector, so its order must not change afterwards.
  std::vector<Candidate>& candidates = choice.candidates;
  // The classes whose equivalents agree, of the candidates that had equivalents to merge.
  std::vector<int> shown;
  for (const Candidate& c : candidates)
    if (c.accepted && !c.no_equivalents && acceptable_laue_class(laue, c.laue_code)) shown.push_back(c.laue_code);
  // A class is highest when no other shown class contains it: with 4/m and 4/mmm both shown, only
  // 4/mmm is. The list holds the code itself too, so laue_class_contains has to be false for a
  // class and itself.
  const auto highest = [&](int code) {
    return std::find(shown.begin(), shown.end(), code) != shown.end() &&
           std::none_of(shown.begin(), shown.end(), [&](int other) { return laue_class_contains(other, code); });
  };
  // With no class shown, nothing is marked and the Laue class excludes no candidate. Otherwise
  // some candidate had equivalents, merged_data is false, and the marks go only to candidates that
  // had equivalents.
  if (!shown.empty()) {
    for (Candidate& c : candidates)
      if (c.accepted && c.no_equivalents == choice.merged_data) c.outside_data_class = !highest(c.laue_code);
    for (int code : shown)
      if (highest(code)) choice.data_laue_code = std::max(choice.data_laue_code, code);
  }

  // The non-centrosymmetric candidates left, each group once, before the special reflections.
  if (!ctx.zone_fit) return;
  std::vector<symkit::Group> groups;
  std::vector<std::string> symbols;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (!c.accepted || c.outside_data_class || c.class_letter == 'c' || c.no_equivalents != choice.merged_data)
      continue;
    symkit::Group g;
    // A symbol that gives no group is left unjudged; it gets no misfit mark and can still be
    // chosen.
    if (!group_of_symbol(c.symbol, g)) continue;
    choice.judged.push_back(static_cast<int>(i));
    groups.push_back(std::move(g));
  }
  // The fit compares groups with one another, so a single one cannot be judged. Clearing the list
  // keeps it in step with the empty zone result.
  if (groups.size() < 2) {
    choice.judged.clear();
    return;
  }
  // The addresses are taken only once the vector is complete, because a growing vector moves its
  // elements.
  std::vector<const symkit::Group*> pointers;
  for (const symkit::Group& g : groups) pointers.push_back(&g);
  // Where the data showed no class, as with a merged file, the class of the first judged candidate
  // stands in.
  const int code = choice.data_laue_code > 0 ? choice.data_laue_code
                                             : candidates[static_cast<std::size_t>(choice.judged.front())].laue_code;
  choice.zones = ctx.zone_fit(code, pointers);
  const std::vector<bool> misfits = zone_misfits(choice.zones);
  // The likelihoods and misfits are in the order of judged, so k indexes all three, while
  // judged[k] leads back to the candidate.
  for (std::size_t k = 0; k < choice.judged.size(); ++k) {
    Candidate& c = candidates[static_cast<std::size_t>(choice.judged[k])];
    c.zone_log_likelihood = choice.zones.log_likelihood[k];
    c.zone_misfit = misfits[k];
  }
}

}  // namespace

CandidateChoice choose_candidates(AbsenceFlags& flags, const LaueResults& laue, const CandidateContext& ctx,
                                  TableLookup lookup) {
  CandidateChoice choice;
  choice.line.assign(candidate_line_length, ' ');
  switch (ctx.system_code) {
  case 1: TRIC(choice.line); break;
  case 2: MONO(flags, choice.line, &lookup); break;
  case 3: LAUE_ORTHO(flags, choice.line, &lookup); break;
  case 4: TETRA(flags, choice.line, &lookup); break;
  case 5:
    // The axes code comes from assignment_codes: 1 is a trigonal crystal whose cell is not
    // hexagonal in metric, 2 a trigonal one on a hexagonal cell, 3 a hexagonal crystal.
    if (ctx.axes_code == 1) {
      // Overwrites the caller's flags: after this branch position 1 holds the value of position 3.
      flags[1] = flags[3];
      RHOMBOHEDRAL(flags, choice.line);
    } else if (ctx.axes_code == 2) {
      TRHEX(flags, choice.line, &lookup);
    } else {
      HEXAGONAL(flags, choice.line, &lookup);
    }
    break;
  case 6: CUBIC(flags, choice.line, &lookup); break;
  default: choice.line = std::string(no_hit_text); break;
  }
  // Read after the switch, because the table routines receive the lookup by pointer and may change
  // it.
  choice.nearest_rows = lookup.relaxed;
  choice.own_statistics = ctx.centricity == 'u' && ctx.evidence.reflections > 0;
  choice.evidence = ctx.evidence;

  const bool rhombohedral_axes = ctx.system_code == 5 && ctx.axes_code == 1;
  for (const CandidateEntry& e : READ_SPGLINE(choice.line)) {
    Candidate c;
    // On rhombohedral axes the group is named in its rhombohedral setting, so that the symmetry written
    // for it (no centring, the cyclic axes) fits the cell it was found in.
    c.symbol = rhombohedral_axes ? e.symbol + ":R" : e.symbol;
    c.number = e.number;
    if (c.number > 1000) {
      c.number -= 1000;
      c.non_standard = true;
    }
    // Keeps the index inside the 230 entries of the count tables; the number listed stays as it
    // was read.
    const int n = std::clamp(c.number, 1, 230);
    c.class_letter = centricity_class(n);
    c.csd = ctx.csd[static_cast<std::size_t>(n - 1)];
    c.icsd = ctx.icsd[static_cast<std::size_t>(n - 1)];
    // The entry is kept in the choice but never reaches the step that accepts it, so it is neither
    // listed nor ranked.
    if (ctx.chiral == 1 && c.class_letter != 'x') {
      c.dropped_chiral = true;
      choice.candidates.push_back(std::move(c));
      continue;
    }
    // The sign tells the axes: group 148 is passed as -148 when the cell is rhombohedral.
    c.laue_class = F_GETLAUESYMBOL(rhombohedral_axes ? -c.number : c.number);
    c.laue_code = laue_code_of(c.laue_class);
    // An unrecognised class falls back to code 1, and the candidate then takes the merging
    // statistics of that class.
    if (c.laue_code == 0) c.laue_code = 1;
    c.rint = laue.rint[static_cast<std::size_t>(c.laue_code)];
    c.nobs = laue.nobs[static_cast<std::size_t>(c.laue_code)];
    // A class whose equivalents agree as well as weak data allow is not lost to the cut-off.
    if (c.rint > ctx.rint_cutoff && !acceptable_laue_class(laue, c.laue_code)) {
      choice.candidates.push_back(std::move(c));
      continue;
    }
    const double weight = centricity_weight(ctx, c.class_letter);
    c.no_equivalents = c.nobs == 0;
    c.cfom =
        figure_of_merit(c.csd >= 0 ? c.csd : ctx.smallest_csd, ctx.csd_total, c.rint, c.nobs, weight, c.no_equivalents);
    c.multiplicity = find_spacegroup_symbol(c.symbol).entry_integer;
    c.accepted = true;
    choice.candidates.push_back(std::move(c));
  }

  // Groups the data confirm compete first; a Laue class without a single pair of equivalents cannot
  // confirm anything (a merged file), so its groups compete only when nothing else is left.
  bool any_measured = false, any_accepted = false;
  for (const Candidate& c : choice.candidates) {
    any_accepted = any_accepted || c.accepted;
    any_measured = any_measured || (c.accepted && !c.no_equivalents);
  }
  // Stays false when nothing was accepted, so that the listing asks for other tolerances instead
  // of reporting a merged file. It has to be set before keep_to_the_data and competes, which both
  // read it.
  choice.merged_data = any_accepted && !any_measured;
  keep_to_the_data(choice, laue, ctx);
  const auto competes = [&](const Candidate& c) {
    return c.accepted && c.no_equivalents == choice.merged_data && !c.outside_data_class && !c.zone_misfit;
  };
  float best = 1.0e20f;
  for (const Candidate& c : choice.candidates)
    if (competes(c)) best = std::min(best, c.cfom);
  // The loop runs on after a match, so of candidates with equal figures the last in the table row
  // is chosen. With no competitor, chosen and symbol keep their initial values, and callers test
  // chosen >= 0 for success.
  for (std::size_t i = 0; i < choice.candidates.size(); ++i) {
    const Candidate& c = choice.candidates[i];
    if (competes(c) && std::abs(c.cfom - best) <= 1e-10f) choice.chosen = static_cast<int>(i);
  }
  if (choice.chosen >= 0) choice.symbol = choice.candidates[static_cast<std::size_t>(choice.chosen)].symbol;
  return choice;
}

std::vector<std::string> candidate_listing(const CandidateChoice& choice) {
  std::vector<std::string> lines{""};
  lines.push_back(choice.line.find("NS") != std::string::npos ? " Candidate space groups (NS = non-standard setting) :"
                                                              : " Candidate space groups :");
  const std::string rule(83, '-');
  lines.push_back(rule);
  lines.push_back(" H-M symbol       No.   Centric  Laue class   M  R(int)  N(obs)   CSD  ICSD   CFOM");
  lines.push_back(rule);
  // Without entries the raw row is printed in place of the table, so a no-hit text reaches the
  // user as it stands.
  if (choice.candidates.empty()) {
    lines.push_back(choice.line);
    return lines;
  }
  static const fortio::Format row("(2X,A10,1X,A2,1X,I5,4X,A6,2X,A,I4,1X,F6.3,2X,I6)");
  bool any_accepted = false, any_unranked = false;
  for (const Candidate& c : choice.candidates) {
    if (!c.accepted) continue;
    any_accepted = true;
    const std::string_view centric = c.class_letter == 'c' ? "yes" : c.class_letter == 'x' ? "chiral" : "no";
    // Texts go out as the fixed-length fields they are held in: left-justified and blank-padded (an A
    // edit wider than a shorter text would right-justify it).
    std::string text = fortio::formatted(row, xtalmath::padded(c.symbol, 10), c.non_standard ? "NS" : "  ", c.number,
                                         xtalmath::padded(centric, 6), xtalmath::padded(c.laue_class, 10),
                                         c.multiplicity, static_cast<double>(c.rint), c.nobs);
    // The CSD counts of the common groups run to six digits: a field of seven keeps them apart from N(obs).
    for (const auto& [count, width] : {std::pair{c.csd, 7}, std::pair{c.icsd, 6}}) {
      // A missing count is replaced by blanks of the same width, which keeps the CFOM in its
      // column.
      if (count >= 0)
        fortio::append(text, fortio::I(width), count);
      else
        text.append(static_cast<std::size_t>(width), ' ');
    }
    fortio::append(text, fortio::F(8, 3), static_cast<double>(c.cfom));
    lines.push_back(text);
    any_unranked = any_unranked || c.no_equivalents;
  }
  if (choice.nearest_rows)
    lines.push_back(" No row of the table has every condition that holds: the nearest rows are listed.");
  if (choice.own_statistics && any_accepted) {
    lines.push_back(centricity_evidence_line(choice.evidence));
    lines.push_back(
        choice.evidence.judged()
            ? " No E-statistics: CFOM weighs each candidate by the probability that its centricity is wrong."
            : " No E-statistics: CFOM weighs no candidate by its centricity.");
  }
  // Why a candidate of the table is not chosen, where the figure of merit alone would have chosen it.
  std::string outside;
  for (const Candidate& c : choice.candidates)
    if (c.accepted && c.outside_data_class) outside += (outside.empty() ? "" : ", ") + c.symbol;
  if (!outside.empty() && choice.data_laue_code > 0)
    lines.push_back(" Laue class of the data: " +
                    std::string(xtalmath::trim(LAUE_CLASS_TABLE[static_cast<std::size_t>(choice.data_laue_code)])) +
                    "; not chosen, of another class: " + outside);
  if (choice.zones.reflections > 0) {
    // The likelihoods are printed relative to the best judged candidate: with a best of -120.0, a
    // misfit at -135.5 appears as -15.5.
    double best = -1e300;
    for (int i : choice.judged)
      best = std::max(best, choice.candidates[static_cast<std::size_t>(i)].zone_log_likelihood);
    std::string misfit;
    for (int i : choice.judged) {
      const Candidate& c = choice.candidates[static_cast<std::size_t>(i)];
      if (c.zone_misfit)
        misfit += (misfit.empty() ? "" : ", ") + c.symbol + " (ln L " +
                  fortio::formatted(fortio::Format("(F0.1)"), c.zone_log_likelihood - best) + ")";
    }
    lines.push_back(" " + std::to_string(choice.zones.reflections) +
                    " unique reflections that the symmetry makes centric or stronger judged" +
                    (misfit.empty() ? ": none of the candidates ruled out" : "; ruled out: " + misfit));
  }
  // The order matters: in a merged file every accepted candidate has N(obs) = 0, so the last test
  // would hold as well and wrongly call them unranked.
  if (!any_accepted) {
    lines.push_back(" No suitable space groups found - adjust tolerances");
  } else if (choice.merged_data) {
    lines.push_back(" No equivalent reflections in the Laue class of any candidate: the file seems to be merged.");
    lines.push_back(" The candidates are ranked without R(int).");
  } else if (any_unranked) {
    lines.push_back(" Candidates with N(obs) = 0 have no equivalents in their Laue class and are not ranked.");
  }
  return lines;
}

}  // namespace orvex
