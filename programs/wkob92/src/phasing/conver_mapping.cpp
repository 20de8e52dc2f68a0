/*
 * Orders the reflections for the tangent stage and gives them their starting phases and weights.
 * Convergence removes the least determined reflection again and again, filling the order list from
 * its end; the fixed phases and the origin stand at the front, and the late eliminations supply
 * the symbols. Divergence then rebuilds the list behind this starting set, best determined first.
 * The steps pass their results through the sign and offset of restriction, through special values
 * of alpha and phase, and through order_count, so their order in CON2 must be kept. A start from a
 * fragment brings its own set and skips both mappings.
 */
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "fields.hpp"
#include "wkob92/conver.hpp"
#include "wkob92/job.hpp"
#include "wkob92/numerics.hpp"

namespace wkob92 {

namespace {

// The search for a minimum begins here, above the alphas it is compared with.
constexpr float no_alpha_yet = 1.0e10f;
// Alphas are otherwise kept as absolute values, so a negative one can mark a reflection kept for
// the origin. The search for the least alpha passes over it, and assign_phase_codes takes it as
// having a phase.
constexpr float held_for_origin = -1.0f;

// 15 (R - 1) degrees, 360 for a multiple of 180.
float restricted_phase(int restriction) {
  // Code 7 gives 6 steps, or 90 degrees; code 13 gives 12 steps, which is returned as 360 because
  // a phase of zero would read as no phase.
  const int x = base_restriction(restriction) - 1;
  return x % 12 == 0 ? 360.0f : 15.0f * static_cast<float>(x);
}

const std::string blanks30(30, ' ');

void print_order_list(std::ostream& out, const PhasingState& st) {
  for (std::size_t p = 0; p < st.order.size(); ++p) {
    out << iw(st.order[p], 5);
    if (p % 20 == 19) out << '\n';
  }
  out << '\n';
}

void print_working_table(std::ostream& out, const PhasingState& st) {
  for (int c = 1; c <= st.NR; ++c) {
    const PhasingReflection& r = st.at(c);
    out << iw(c, 5) << iw(r.restriction, 5) << fw(r.alpha, 9, 2) << fw(r.phase, 8, 1) << fw(r.weight, 7, 3)
        << iw(r.phase_code, 8) << '\n';
  }
}

}  // namespace

// The code is the index: code 7 stands for 15 times 6 = 90 degrees and its opposite, 270. Codes
// without a text, or outside 1 to 13, give blanks of the same width so that the columns stay in
// line.
const char* restriction_text(int restriction) {
  static constexpr const char* texts[14] = {"         ", "   any   ", "         ", "  30,210 ", "  45,225 ",
                                            "  60,240 ", "         ", "  90,270 ", "         ", " 120,300 ",
                                            " 135,315 ", " 150,330 ", "         ", "   0,180 "};
  const int r = base_restriction(restriction);
  return r >= 1 && r <= 13 ? texts[r] : texts[0];
}

namespace {

bool listed(const std::vector<int>& list, int c) { return std::find(list.begin(), list.end(), c) != list.end(); }

// Empty origin slots hold zero, so a code of zero must not count as a match.
bool is_origin(const ConvergeValues& cv, int c) {
  return c != 0 && std::find(cv.origin.begin(), cv.origin.end(), c) != cv.origin.end();
}

// Steps 1, 2 of the convergence: the least determined reflection goes, while the origin stays fixable.
// The number of eliminations made.
int converge(std::ostream& out, PhasingState& st, const RelationTable& table, SeminvariantGroup& group,
             ConvergeValues& cv, const PhaseSettings& s, InterContext& inter) {
  const int nr = st.NR;
  int eliminations = 0;
  std::fill(st.elimination_value.begin(), st.elimination_value.end(), 1.0e20f);
  std::fill(st.elimination_code.begin(), st.elimination_code.end(), 0);
  while (true) {
    // Each elimination can change the alphas of the reflections left, so their weights are renewed
    // every round.
    for (auto& r : st.reflections)
      if (r.restriction >= 0) r.weight = BES(r.alpha);
    int least = 0;
    float smallest = no_alpha_yet;
    for (int c = 1; c <= nr; ++c) {
      const PhasingReflection& r = st.at(c);
      if (r.restriction < 0 || r.eliminated() || r.alpha == held_for_origin) continue;
      // The strict comparison leaves equal alphas to the lower code.
      if (r.alpha < smallest) {
        smallest = r.alpha;
        least = c;
      }
    }
    // Each round either eliminates a reflection or holds it for the origin, and both take it out
    // of the search, so the loop comes to an end.
    if (least == 0) break;
    PhasingReflection& r = st.at(least);
    // The count also rises when the reflection is put back below. Its slot then keeps the value
    // 1.0e20 and code 0, which choose_symbols has to pass over.
    ++eliminations;
    // The reflection is marked as gone before ORIGIN is called, so that the new origin is sought
    // without it.
    r.restriction = -(r.restriction + eliminated_offset);
    if (is_origin(cv, least) && !s.origin_given) {
      const bool found = ORIGIN(st, group, true, cv.origin);
      if (s.print_level >= 2) out << " jump=" << (found ? 0 : -1) << '\n';
      if (!found) {
        // Without this reflection the origin cannot be fixed, so it moves to the front of the list
        // and is held there with a phase its restriction allows.
        st.order_at(st.order_count++) = least;
        // This undoes the mark: from -(R + offset), negating and subtracting the offset gives R
        // again.
        r.restriction = -r.restriction - eliminated_offset;
        r.alpha = held_for_origin;
        r.phase = restricted_phase(r.restriction);
        continue;
      }
    }
    // Dividing by the round gives late eliminations a smaller value: an alpha of 6 counts 15 in
    // round 4 and 1.5 in round 40.
    st.elimination_value[static_cast<std::size_t>(eliminations - 1)] =
        smallest * 10.0f / static_cast<float>(eliminations);
    st.elimination_code[static_cast<std::size_t>(eliminations - 1)] = least;
    if (s.print_level >= 2) out << "   " << iw(least, 5) << fw(smallest, 10, 2) << iw(r.restriction, 5) << '\n';
    // Positions are filled downwards, so a reflection that lasted longer stands nearer the front.
    if (cv.remaining >= 1) st.order_at(cv.remaining--) = least;
    INTER(2, least, st, table, inter);
    // The alpha must not stay negative, since that would make an eliminated reflection look like
    // one held for the origin.
    r.alpha = std::fabs(r.alpha);
  }
  return eliminations;
}

// Steps 3-5: the origin reflections join the front of the order list, the user's origin phases are set,
// and acentric origin reflections beyond those admitted also fix the enantiomorph.
void fix_origin(PhasingState& st, SeminvariantGroup& group, const ConvergeValues& cv, const PhaseSettings& s) {
  for (int c : cv.origin) {
    if (c == 0) continue;
    bool placed = false;
    // The convergence may have placed this reflection already. The search starts behind the fixed
    // phases, where it put the ones it held.
    for (int p = cv.nfix + 1; p < st.order_count; ++p) placed = placed || st.order_at(p) == c;
    if (placed) continue;
    st.order_at(st.order_count++) = c;
    st.at(c).alpha = held_for_origin;
    st.at(c).phase = restricted_phase(st.at(c).restriction);
  }
  if (s.origin_given)
    for (const OriginPhase& o : s.origin) {
      if (o.code < 1 || o.code > st.NR) continue;
      // The user's phase replaces the one derived from the restriction, with zero again written as
      // 360.
      st.at(o.code).phase = o.phase == 0 ? 360.0f : static_cast<float>(o.phase);
      // check_user_origin left these reflections negative to keep them out of the eliminations;
      // this turn makes them ordinary members of the set.
      st.at(o.code).restriction = -st.at(o.code).restriction;
    }
  // The first slot is left alone when the user has named an enantiomorph reflection.
  std::size_t slot = s.enantiomorph != 0 ? 1 : 0;
  int acentric = 0;
  for (int c : cv.origin) {
    if (c == 0 || base_restriction(st.at(c).restriction) != restriction_acentric) continue;
    // If one acentric reflection was admitted at first and the origin has two, the second is
    // recorded here and set to 45 degrees.
    if (++acentric > cv.maxacen_saved && slot < group.enantiomorph.size()) {
      group.enantiomorph[slot++] = c;
      st.at(c).phase = 45.0f;
    }
  }
}

// Step 6: the symbols, the permuted ones first, then the last reflections the convergence eliminated.
std::vector<int> choose_symbols(PhasingState& st, const ConvergeValues& cv, const PhaseSettings& s, int eliminations) {
  std::vector<int> symbols;
  for (int c : s.permuted) {
    // An origin reflection has one fixed phase, so permuting it would contradict the origin; the
    // run stops.
    if (is_origin(cv, c))
      throw StructureFileError("0 reflection having code " + iw(c, 5) + " will not be permuted.\n" +
                                   "0 please do not permute this reflection or force the \n" +
                                   "0 origin.  program, anyway, is interrupted. sorry. ",
                               0);
    // Codes out of range and repeated codes are passed over. Permuted reflections are taken even
    // when they exceed the number of symbols asked for.
    if (c >= 1 && c <= st.NR && !listed(symbols, c)) symbols.push_back(c);
  }
  if (static_cast<int>(symbols.size()) < cv.symbols) {
    // Values and codes are sorted together over the slots used, which include the empty ones left
    // by reflections put back.
    SORTCO(st.elimination_value, st.elimination_code, eliminations);
    // Code zero marks such an empty slot. Reflections already at the front of the list have a
    // phase and cannot be symbols as well.
    const auto eligible = [&](int c) {
      if (c < 1 || listed(symbols, c) || is_origin(cv, c)) return false;
      for (int p = 1; p < st.order_count; ++p)
        if (st.order_at(p) == c) return false;
      return true;
    };
    int special = 0;
    // The first pass takes up to s.special reflections with a restricted phase; the second fills
    // the remaining places regardless of restriction.
    for (int e = 0; e < eliminations && special < s.special; ++e) {
      const int c = st.elimination_code[static_cast<std::size_t>(e)];
      // The offset plus one is the mark of an eliminated acentric reflection, as its restriction
      // code is 1.
      if (!eligible(c) || std::abs(st.at(c).restriction) == eliminated_offset + 1) continue;
      symbols.push_back(c);
      ++special;
    }
    for (int e = 0; e < eliminations && static_cast<int>(symbols.size()) < cv.symbols; ++e) {
      const int c = st.elimination_code[static_cast<std::size_t>(e)];
      if (eligible(c)) symbols.push_back(c);
    }
  }
  return symbols;
}

// Steps 8-10: the order list holds the front part, the symbols, then the eliminated reflections closed
// up at the end. The last position of the starting set.
int arrange_order_list(PhasingState& st, ConvergeValues& cv, SeminvariantGroup& group, const PhaseSettings& s,
                       const std::vector<int>& symbols) {
  const int nr = st.NR;
  if (cv.remaining == 0) cv.remaining = 1;
  {
    // When the eliminations met the front part, the position F belongs to the front: it stays put.
    std::vector<int> tail;
    for (int p = std::max(cv.remaining, st.order_count); p <= nr; ++p) {
      // Symbols are dropped from the tail because they are placed again behind the front part; a
      // zero marks a free position.
      const int c = st.order_at(p);
      if (c != 0 && !listed(symbols, c)) tail.push_back(c);
      st.order_at(p) = 0;
    }
    // Writing from the end keeps the order of the tail and collects the free positions in front of
    // it. With 10 reflections, 2 at the front and 3 symbols among the 8 eliminated, the tail fills
    // 6 to 10 and the symbols get 3 to 5.
    int p = nr;
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) st.order_at(p--) = *it;
  }
  // prepare_mapping made the fixed phases negative to keep them out of the convergence; here they
  // return as members of the starting set.
  for (int p = 1; p <= cv.nfix; ++p) {
    PhasingReflection& r = st.at(st.order_at(p));
    r.restriction = -r.restriction;
  }
  for (int c : symbols)
    if (st.order_count <= nr) st.order_at(st.order_count++) = c;
  int nstart = st.order_count - 1;
  if (s.random) {
    // A random start extends the set over the fixed, origin and random phases, within 499 and the
    // number of reflections: 5, 3 and 40 give 48.
    nstart = std::min({cv.nfix + group.NORIG + s.random_phases, 499, nr});
    cv.symbols = nstart - (cv.nfix + group.NORIG + 1);
  }
  // The sums above still use NORIG, so it may be cleared only after them.
  if (s.onep == 1) group.NORIG = 0;
  return nstart;
}

// Step 11: the starting set as the listing shows it (a fragment's phases are taken from its codes here).
void print_starting_set(std::ostream& out, PhaseJob& job, int nstart) {
  PhasingState& st = job.state;
  const SeminvariantGroup& group = job.group;
  const ConvergeValues& cv = job.converge;
  const bool fragment = st.fragment;
  const bool centric = job.symmetry.centre == 1;
  const int nr = st.NR;
  // The known phase sits in the word above its lowest five bits: 5760 / 32 gives 180.
  const auto known_phase_of = [&](int c) {
    return (job.reflections.records[static_cast<std::size_t>(c - 1)].phase_word % 32768) / 32;
  };
  const auto line = [&](int p, bool with_phase, bool mark, bool with_alpha) {
    const int c = st.order_at(p);
    if (c < 1) return;
    PhasingReflection& r = st.at(c);
    const Hkl hkl = UNPACC(st.packing, r.packed_index);
    int assigned = static_cast<int>(r.phase);
    // A fragment's phase is the phase code divided by 1000, so 120200 means 120 degrees. The value
    // and a weight of 1 are also stored in the reflection, so this listing changes the state and
    // cannot be left out for a fragment.
    if (fragment) {
      assigned = r.phase_code / 1000;
      r.phase = static_cast<float>(assigned);
      r.weight = 1.0f;
    }
    out << blanks30 << iw(c, 4) << iw(hkl.h, 4) << iw(hkl.k, 4) << iw(hkl.l, 4) << fw(r.e_value(), 6, 2)
        << std::string(7, ' ') << restriction_text(r.restriction);
    if (with_phase) {
      out << std::string(fragment && with_alpha ? 5 : 4, ' ') << iw(assigned, 6);
      if (mark) {
        char m = ' ';
        if (fragment && st.known_phases) {
          // The difference is folded to at most 180: 350 against 20 gives 330, hence 30. A star
          // marks a nonzero difference in a centric structure and one of 46 degrees or more
          // otherwise.
          int d = std::abs(assigned - known_phase_of(c)) % 360;
          if (d > 180) d = 360 - d;
          if ((centric && d != 0) || (!centric && d >= 46)) m = '*';
        }
        out << m;
        if (with_alpha) out << ' ' << fw(r.triplet_alpha, 6, 2);
      }
    }
    out << '\n';
  };
  const auto heads = [&](const char* title, bool with_phase, bool with_alpha) {
    out << "\n\n     " << title << "\n\n";
    if (with_phase) {
      out << blanks30 << "phase     assigned\n"
          << blanks30 << "code   h   k   l    E        restriction    phase" << (with_alpha ? "   alpha" : "")
          << "\n\n";
    } else {
      out << blanks30 << "phase \n" << blanks30 << "code   h   k   l    E        restriction \n\n";
    }
  };
  // The sections follow the layout of the order list: seminvariants up to n1, given phases up to
  // nfix, then the origin, then the symbols up to nstart.
  if (group.NORIG > 0) {
    heads("origin fixing reflexion(s)", true, false);
    for (int p = cv.nfix + 1; p <= cv.nfix + group.NORIG && p <= nr; ++p) line(p, true, false, false);
  }
  if (cv.n1 > 0) {
    heads("one-phase s.s. phases used       ", true, false);
    for (int p = 1; p <= cv.n1; ++p) line(p, true, true, false);
  }
  if (cv.nfix > cv.n1) {
    heads("known phases used        ", true, fragment);
    for (int p = cv.n1 + 1; p <= cv.nfix; ++p) line(p, true, true, fragment);
  }
  // The symbols of a random start are left out, as their phases are drawn by the trials.
  if (cv.symbols > 0 && !job.settings.random) {
    heads("selected symbols         ", false, false);
    for (int p = cv.nfix + group.NORIG + 1; p <= nstart; ++p) line(p, false, false, false);
  }
}

// Step 12 (first part): the phase codes the tangent stage reads.
void assign_phase_codes(PhasingState& st, const std::vector<int>& symbols) {
  for (auto& r : st.reflections) {
    // The first case holds the origin and the fixed phases, whose restriction R becomes -R. The
    // others are still at -(R + offset), and adding the offset also gives -R. The second loop
    // negates once more, so both end at plain R.
    if ((r.alpha < 0.0f && r.phase != 0.0f) || r.restriction >= 1) {
      r.restriction = -r.restriction;
    } else {
      r.alpha = 0.0f;
      r.phase = 0.0f;
      r.restriction += eliminated_offset;
    }
  }
  // The symbols are marked after the first loop because that loop clears the phases of eliminated
  // reflections, and the symbols are among them.
  for (int c : symbols) st.at(c).phase = phase_outside;
  for (auto& r : st.reflections) {
    r.phase_code = 0;
    r.restriction = -r.restriction;
    if (r.alpha != 0.0f) {
      // The code is the rounded phase times 1000 plus 200, which lies above the range of a
      // percentage: 90 degrees gives 90200.
      r.phase_code = static_cast<int>(r.phase + 0.5f) * 1000 + 200;
      r.weight = 1.0f;
    } else if (r.phase < 0.0f) {
      r.phase_code = phase_code_symbol;
      r.weight = 1.0f;
    } else if (r.phase > 0.0f) {
      // For a fixed phase the last three digits hold its probability in percent: 180 degrees with
      // weight 0.88 gives 180088. divergence_weights reads it back.
      r.phase_code = static_cast<int>(std::fabs(r.weight) * 100.0f + 0.5f) + static_cast<int>(r.phase + 0.5f) * 1000;
    } else {
      r.phase_code = phase_code_outside;
    }
  }
}

// Step 12 (second part): the enantiomorph reflection's code, the symbols' reduction and the enantiomorph
// reflection placed after the starting set. False after a reported fault.
bool settle_symbols(std::ostream& out, PhasingState& st, const RelationTable& table, SeminvariantGroup& group,
                    ConvergeValues& cv, const PhaseSettings& s, int nstart, int& status) {
  const int nr = st.NR;
  if (group.enantiomorph[0] != 0) {
    const int c = std::abs(group.enantiomorph[0]);
    // An enantiomorph reflection with no phase of its own is made a symbol; one that already has a
    // phase keeps it.
    if (c <= nr && st.at(c).phase_code < -1) st.at(c).phase_code = phase_code_symbol;
  }
  if (s.random) {
    // The eliminated reflections leave the list, and the divergence finds new places for them.
    for (int p = nstart + 1; p <= nr; ++p) st.order_at(p) = 0;
  } else if (!cv.symbols_reduced) {
    // The choice has already been cut down when symbols_reduced is set, so there is nothing more
    // for STARTS to trim.
    STARTS(cv.symbols, st, table, group, s.print_level, out, status);
    if (status < 0) return false;
  }
  if (s.enantiomorph != 0 && group.enantiomorph[0] == s.enantiomorph) {
    const int c = std::abs(s.enantiomorph);
    bool among = false;
    for (int p = 1; p <= nstart; ++p) among = among || st.order_at(p) == c;
    // Outside the starting set it takes the next position, provided the list has one.
    if (!among && c <= nr && nstart + 1 <= nr) {
      st.order_at(nstart + 1) = c;
      // Both weights are above 1, so divergence_weights passes them through BES. A restricted
      // phase gets the higher one.
      st.at(c).weight = base_restriction(st.at(c).restriction) > 1 ? 100.0f : 5.5f;
    }
  }
  return true;
}

// Step 13: how the enantiomorph is fixed.
void print_enantiomorph_fixing(std::ostream& out, PhasingState& st, const SeminvariantGroup& group) {
  // The space group is tested first, so a reflection is named just when the group does not settle
  // the matter or a fragment is used.
  if (group.centre == -1 && !st.fragment) {
    out << "\n\n     enantiomorph fixed by space group \n";
  } else if (group.enantiomorph[0] != 0) {
    const int c = std::abs(group.enantiomorph[0]);
    const Hkl hkl = UNPACC(st.packing, st.at(c).packed_index);
    out << "\n\n     enantiomorph fixing reflexion \n\n"
        << blanks30 << "code   h   k   l    E\n\n"
        << blanks30 << iw(group.enantiomorph[0], 4) << iw(hkl.h, 4) << iw(hkl.k, 4) << iw(hkl.l, 4)
        << fw(st.at(c).e_value(), 6, 2) << '\n';
  }
}

// The weights the divergence starts from: the starting set's by their phase codes, none elsewhere.
void divergence_weights(PhasingState& st, const SeminvariantGroup& group, int nstart, int enantiomorph) {
  const int nr = st.NR;
  {
    // The array is indexed by reflection code, with slot 0 unused. Reflections outside the set
    // must not contribute to the first alphas, so their weights are cleared.
    std::vector<char> in_start(static_cast<std::size_t>(nr) + 1, 0);
    for (int p = 1; p <= nstart && p <= nr; ++p)
      if (st.order_at(p) > 0) in_start[static_cast<std::size_t>(st.order_at(p))] = 1;
    for (int c = 1; c <= nr; ++c)
      if (!in_start[static_cast<std::size_t>(c)] && c != enantiomorph) st.at(c).weight = 0.0f;
  }
  for (int p = 1; p <= nr; ++p) {
    const int c = st.order_at(p);
    if (c <= 0) continue;
    PhasingReflection& r = st.at(c);
    // settle_symbols may have given this reflection a special weight. A weight of exactly 1 comes
    // from assign_phase_codes instead and is replaced like the others.
    if (c == enantiomorph && r.weight != 1.0f) {
      // keeps its weight
    } else if (r.phase == phase_outside) {
      // The weight of an acentric symbol depends on how many of them there are, which CON2 has
      // stored in MAXACEN; numbers above 12 use the twelfth entry.
      r.weight = base_restriction(r.restriction) == restriction_acentric && group.MAXACEN > 0
                     ? symbol_weights[static_cast<std::size_t>(std::min(group.MAXACEN, 12) - 1)]
                     : 100.0f;
    } else {
      // The value -1 asks for the probability in the code, which the last step reads: 180088 gives
      // 0.88. A code ending in 200 gets 100 instead.
      r.weight = r.phase_code % 1000 < 101 ? -1.0f : 100.0f;
    }
    if (r.weight > 1.0f) r.weight = BES(r.weight);
    if (r.weight < 0.0f) r.weight = static_cast<float>(r.phase_code % 1000) * 0.01f;
  }
}

// The contributors that determined the reflection placed last, as the divergence listing shows them.
void print_contributors(std::ostream& out, const InterRecords& rec, bool known_phases) {
  // The line is ended after the fifth entry or after the last one, so a short final row is closed
  // as well.
  for (std::size_t i = 0; i < rec.pairs.size(); ++i) {
    if (i % 5 == 0) out << std::string(35, ' ');
    out << iw(rec.pairs[i].k[0], 6) << '*' << iw(rec.pairs[i].phase, 4) << fw(rec.pairs[i].alpha, 6, 2);
    if (i % 5 == 4 || i + 1 == rec.pairs.size()) out << '\n';
  }
  // Known phases add a column for the deviation, which leaves room for one triplet less on a line.
  const std::size_t per_line = known_phases ? 3 : 4;
  for (std::size_t i = 0; i < rec.triplets.size(); ++i) {
    const InterRecord& t = rec.triplets[i];
    if (i % per_line == 0) out << std::string(36, ' ');
    out << iw(t.k[0], 5) << '*' << iw(t.k[1], 5) << '*' << iw(t.phase, 4);
    if (known_phases) out << fw(t.deviation, 6, 2);
    out << fw(t.alpha, 6, 2);
    if (known_phases) out << "  ";
    if (i % per_line == per_line - 1 || i + 1 == rec.triplets.size()) out << '\n';
  }
  for (std::size_t i = 0; i < rec.quartets.size(); ++i) {
    const InterRecord& q = rec.quartets[i];
    if (i % 3 == 0) out << std::string(36, ' ');
    out << iw(q.k[0], 5) << iw(q.k[1], 5) << iw(q.k[2], 5) << iw(q.phase, 4) << fw(q.alpha, 6, 2);
    if (i % 3 == 2 || i + 1 == rec.quartets.size()) out << '\n';
  }
}

// Reflections the mapping never reached close the list.
void close_order_list(PhasingState& st) {
  const int nr = st.NR;
  int p = 1;
  while (p <= nr && st.order_at(p) > 0) ++p;
  for (int c = 1; c <= nr && p <= nr; ++c)
    if (st.at(c).restriction < 1) {
      // The search covers the part of the list filled so far, including what this loop has added,
      // so a reflection is not entered twice.
      bool listed = false;
      for (int q = 1; q < p && !listed; ++q) listed = st.order_at(q) == c;
      if (!listed) {
        st.order_at(p++) = c;
        st.at(c).restriction = std::abs(st.at(c).restriction);
      }
    }
}

// Step 14, divergence: the reflections best determined by those already placed come next.
void diverge(std::ostream& out, PhasingState& st, const RelationTable& table, const SeminvariantGroup& group,
             ConvergeValues& cv, const PhaseSettings& s, InterContext& inter, int nstart) {
  const int nr = st.NR;
  const int enantiomorph = std::abs(group.enantiomorph[0]);
  // Negative now means not yet placed, and placing makes the restriction positive. The first
  // reflection has nothing before it to be determined by, so it is set directly and the work
  // starts at position 2.
  for (int c = 1; c <= nr; ++c) st.at(c).restriction = -std::abs(st.at(c).restriction);
  if (nr >= 1 && st.order_at(1) > 0) st.at(st.order_at(1)).restriction = std::abs(st.at(st.order_at(1)).restriction);
  st.starting_set = nstart;
  inter.list = s.list;
  divergence_weights(st, group, nstart, enantiomorph);

  int next = 2;
  const auto place = [&](int c) {
    PhasingReflection& r = st.at(c);
    // The reflection is marked as placed before INTER is called, and order_count tells how far the
    // list has come.
    r.restriction = std::abs(r.restriction);
    // The records are cleared for each reflection, so they describe the one placed last.
    inter.records.clear();
    st.order_count = next;
    INTER(3, c, st, table, inter);
    r.alpha = std::fabs(r.alpha);
    ++next;
  };
  while (next <= nr && st.order_at(next) > 0) place(st.order_at(next));

  // Zero means that no reflection went through INTER, so there are no contributors to print.
  int last_placed = next > 2 ? st.order_at(next - 1) : 0;
  while (!cv.symbols_reduced && next <= nr) {
    // The flag is kept in cv, outside this method, so the heading appears once.
    if (s.list != 0 && !cv.divergence_header_printed) {
      cv.divergence_header_printed = true;
      out << "\n\n\n"
          << std::string(50, ' ') << "divergence mapping\n\n\n"
          << "    code     h    k    l    alfest" << std::string(6, ' ') << "contributors\n";
    }
    int best = 0;
    // Starting below zero lets a reflection with alpha 0 be chosen too, so that the list can be
    // completed.
    float largest = -1.0f;
    for (int c = 1; c <= nr; ++c) {
      const PhasingReflection& r = st.at(c);
      if (r.restriction >= 1) continue;
      // Comparing squares makes the sign of alpha irrelevant. With equal values the higher code is
      // taken.
      if (r.alpha * r.alpha >= largest) {
        largest = r.alpha * r.alpha;
        best = c;
      }
    }
    if (best == 0) break;
    st.order_at(next) = best;
    // The contributors of the previous reflection have to be printed now, because placing the next
    // one clears them.
    if (s.list != 0 && last_placed != 0) print_contributors(out, inter.records, st.known_phases);
    // The last reflection has no others left to help determine, so INTER is not called for it.
    if (next == nr) {
      st.at(best).restriction = std::abs(st.at(best).restriction);
      break;
    }
    PhasingReflection& r = st.at(best);
    const float a = std::sqrt(largest);
    // The weight rises with alpha and reaches 1 at 5 without a jump: an alpha of 3 gives 0.70,
    // while 0 still gives 0.25.
    r.weight = a < 5.0f ? 0.15f * a + 0.25f : 1.0f;
    if (next <= nstart + s.list) {
      const Hkl hkl = UNPACC(st.packing, r.packed_index);
      out << " -" << iw(best, 6) << iw(hkl.h, 6) << iw(hkl.k, 5) << iw(hkl.l, 5) << fw(a, 10, 2) << fw(r.weight, 10, 2)
          << '\n';
    }
    place(best);
    last_placed = best;
  }
  if (!cv.symbols_reduced) close_order_list(st);
}

// Step 15: what the tangent stage starts from.
void finish_starting_point(std::ostream& out, PhasingState& st, const ConvergeValues& cv, int nstart, int print_level,
                           int index_entries, int relationships) {
  const int nr = st.NR;
  // A negative weight tells the fixed phases from the rest of the starting set. It is set last, as
  // the divergence works with the plain values.
  for (int p = 1; p <= cv.nfix && p <= nr; ++p)
    if (st.order_at(p) > 0) st.at(st.order_at(p)).weight = -st.at(st.order_at(p)).weight;
  // For other starts assign_phase_codes has marked the symbols already.
  if (st.fragment)
    for (auto& r : st.reflections)
      if (r.phase_code == phase_code_symbol) r.phase = phase_outside;
  // A phase left over from an earlier step must not pass for a known one outside the starting set.
  for (int p = nstart + 1; p <= nr; ++p)
    if (st.order_at(p) > 0) st.at(st.order_at(p)).phase = 0.0f;
  st.starting_set = nstart;
  if (print_level >= 2) {
    out << " contenuto del vettore iorde prima della mappa\n";
    print_order_list(out, st);
    out << iw(index_entries, 8) << iw(relationships, 8) << '\n';
    print_working_table(out, st);
  }
}

}  // namespace

// Expects the job as CONVER leaves it, with the table indexed and the fixed phases at the front of
// the list. A fault in STARTS shows as a negative status, and the mapping then stops before the
// divergence.
void CON2(Run& run, PhaseJob& job, int& status) {
  std::ostream& out = run.listing();
  PhasingState& st = job.state;
  SeminvariantGroup& group = job.group;
  ConvergeValues& cv = job.converge;
  const PhaseSettings& s = job.settings;
  std::vector<int> symbols;
  // A fragment's set has its size already; otherwise the value is replaced once the symbols are
  // placed.
  int nstart = st.starting_set;

  if (!st.fragment) {
    const int eliminations = converge(out, st, job.table, group, cv, s, job.inter);
    fix_origin(st, group, cv, s);
    symbols = choose_symbols(st, cv, s, eliminations);
    // The number found can differ from the number asked for, and the later steps count by what is
    // really there.
    cv.symbols = static_cast<int>(symbols.size());
    // From here on MAXACEN holds the number of acentric symbols and no longer the limit for the
    // origin. The count has to be made while the restrictions still carry the offset, which
    // assign_phase_codes removes.
    group.MAXACEN = static_cast<int>(std::count_if(symbols.begin(), symbols.end(), [&](int c) {
      return std::abs(st.at(c).restriction) == eliminated_offset + 1;
    }));
    // 7.
    if (s.print_level >= 2) {
      out << "  contenuto dei vettori  z  e  zp dopo\n  la scelta dello  starting set \n";
      print_working_table(out, st);
      out << "  ntot. riflessi nello starting set  =" << iw(st.order_count - 1 + cv.symbols, 5) << iw(cv.nfix, 5)
          << iw(cv.symbols, 5) << '\n';
      print_order_list(out, st);
    }
    nstart = arrange_order_list(st, cv, group, s, symbols);
    st.starting_set = nstart;
  }

  // A fragment needs this step as well, since its phases are taken out of their codes there.
  print_starting_set(out, job, nstart);

  if (!st.fragment) {
    assign_phase_codes(st, symbols);
    if (s.print_level >= 2) print_working_table(out, st);
    if (!settle_symbols(out, st, job.table, group, cv, s, nstart, status)) return;
  }
  print_enantiomorph_fixing(out, st, group);
  // The divergence needs the phase codes and the trimmed symbols, so it comes after both.
  if (!st.fragment) diverge(out, st, job.table, group, cv, s, job.inter, nstart);
  finish_starting_point(out, st, cv, nstart, s.print_level, job.table.index_entries(), job.relationships);
}

}  // namespace wkob92
