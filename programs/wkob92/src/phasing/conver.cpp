/*
 * Gathers what the convergence mapping needs and hands it to CON2. CONVER reads the reflections
 * and their phase relationships from the structure file, puts the relationships into the job's
 * table, and, for a start without a fragment, estimates an alpha for each reflection, removes the
 * weakest and looks for an origin. The steps share one PhaseJob, in which a negative restriction
 * means that a reflection is held out of the current step. The table must be complete before its
 * index is built, and the index before the estimates. A missing input list sets a negative status,
 * while unusable phases or origins throw.
 */
#include "wkob92/conver.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "fields.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/history.hpp"
#include "wkob92/job.hpp"
#include "wkob92/numerics.hpp"
#include "wkob92/partial_start.hpp"

namespace wkob92 {

namespace {

// Alpha codes are 100 times alpha, so this cap stands for 6.00.
constexpr int largest_two_phase_alpha = 600;
constexpr int two_phase_records = 170;
// The smaller of this and the buffer limit decides, so at most 200 quartets are loaded.
constexpr int quartet_records = 200;
constexpr int quartet_buffer = 999;
// This is alpha 0.60, and the quartet limit below is 0.40; both are tested on the size before the
// sign is turned.
constexpr int negative_triplet_least_alpha = 60;
constexpr int negative_quartet_least_alpha = 40;

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Brings a stored word to a signed 32-bit value before UNPAK3 splits it into its i, j and m
// fields.
int raw_int(Word w) { return static_cast<std::int32_t>(w); }

// Prints the table of first alpha estimates, groups per line.
class AlphaTable {
 public:
  // The headings go out on construction, so an AlphaTable is made just when a table is wanted.
  AlphaTable(std::ostream& out, bool known) : out_(out), known_(known) {
    const std::string group = known ? "   code   h   k   l    E   phi   alpha   " : "  code  h   k   l    E  alpha";
    out_ << "\n\n table of estimated alpha's\n\n";
    for (int i = 0; i < per_line(); ++i) out_ << group;
    out_ << "\n\n";
  }
  void add(int code, Hkl hkl, float e, float alpha, int phase) {
    if (known_)
      out_ << iw(code, 7) << iw(hkl.h, 4) << iw(hkl.k, 4) << iw(hkl.l, 4) << fw(e, 5, 2) << iw(phase, 6)
           << fw(alpha, 8, 2) << "   ";
    else
      out_ << iw(code, 6) << iw(hkl.h, 3) << iw(hkl.k, 4) << iw(hkl.l, 4) << fw(e, 5, 2) << fw(alpha, 7, 2);
    // A row ends as soon as it is full; the destructor ends a partly filled one. Ten reflections
    // in rows of three give three full rows and one ended by the destructor.
    if (++on_line_ == per_line()) {
      out_ << '\n';
      on_line_ = 0;
    }
  }
  ~AlphaTable() {
    if (on_line_ > 0) out_ << '\n';
  }

 private:
  int per_line() const { return known_ ? 3 : 4; }
  std::ostream& out_;
  bool known_;
  int on_line_ = 0;
};

// Step 4 (first part): the fixed phases at the front of the order list, one-phase seminvariants, then
// the given phases.
void take_fixed_phases(std::ostream& out, PhasingState& st, ConvergeValues& cv, const PhaseSettings& s,
                       const RelationshipList* list26) {
  const int nr = st.NR;
  // The given codes are collected first so that a given phase wins over a one-phase seminvariant
  // of the same reflection, which would otherwise enter the order list twice.
  std::vector<int> given_codes;
  for (const GivenPhase& gp : s.given) given_codes.push_back(gp.code);
  if (list26 != nullptr) {
    for (int i = 1; i <= s.onep && i <= list26->count; ++i) {
      // Field i is the reflection code, j is 100 times g, and m is the phase shift in steps of 15
      // degrees.
      const RelationCode w = UNPAK3(raw_int(list26->array[static_cast<std::size_t>(i - 1)]));
      int code = w.i;
      float g = static_cast<float>(w.j) * 0.01f;
      const int shift = w.m;
      float p;
      // The sign of the code selects the formula for the probability. A code of zero stays zero
      // when negated and is dropped by the range test below.
      if (code <= 0) {
        p = BESSE(2.0f * g);
        code = -code;
      } else {
        // The sign given to g here shows in the listing alone, since the probability uses its
        // absolute value: a g of 1.00 gives (1 + 0.762) / 2 = 0.881 either way.
        if (shift >= 12) g = -g;
        p = static_cast<float>((1.0 + std::tanh(std::fabs(static_cast<double>(g)))) / 2.0);
      }
      if (code < 1 || code > nr) continue;
      // A permuted reflection has to take several phases in turn, so it cannot also be fixed; it
      // is left to the choice of symbols.
      if (contains(s.permuted, code)) {
        out << " ****  warning : reflection with code " << iw(code, 5)
            << " is a seminvariant to be used in active way but it will be permuted  ****\n";
        continue;
      }
      if (contains(given_codes, code)) continue;
      if (s.print_level >= 1)
        out << " code=" << iw(code, 5) << "  g=" << fw(g, 8, 3) << "  p+=" << fw(p, 7, 3) << "  dshift=" << iw(shift, 4)
            << '\n';
      // Positions count from 1 and order_count is the next free one, so the fixed phases fill the
      // front of the list without gaps.
      st.order_at(st.order_count++) = code;
      // A known_phase of zero means that none is known, so a true phase of zero is stored as 360.
      // A shift of 12 gives 180.
      st.at(code).known_phase = shift == 0 ? 360.0f : 15.0f * static_cast<float>(shift);
      // Later steps recognise a fixed phase by its nonzero weight.
      st.at(code).weight = p;
      ++cv.n1;
    }
  }
  for (const GivenPhase& gp : s.given) {
    // A given phase with an unusable code stops the run, unlike a seminvariant out of range, which
    // is passed over.
    if (gp.code > nr || gp.code < 1)
      throw StructureFileError("***  error  ***  reflexion number" + iw(gp.code, 5) + "   out of range ****", 3333);
    if (contains(s.permuted, gp.code)) {
      out << " ****  warning  :  reflection with code " << iw(gp.code, 5) << " has a "
          << "known phase but it will be permuted  **** \n";
      continue;
    }
    // Given phases follow the seminvariants, so positions 1 to n1 hold seminvariants and the rest,
    // up to nfix, given phases. The listing in CON2 relies on this split.
    st.order_at(st.order_count++) = gp.code;
    st.at(gp.code).known_phase = gp.phase == 0 ? 360.0f : static_cast<float>(gp.phase);
    st.at(gp.code).weight = gp.weight;
  }
  if (s.print_level >= 2) {
    if (cv.n1 > 0)
      out << " one phase seminvariants read" << iw(list26 != nullptr ? list26->count : 0, 5) << iw(cv.n1, 5)
          << " of which are used\n";
    else
      out << " no one phase seminvariants accepted \n";
    for (int p = 1; p < st.order_count; ++p) out << iw(st.order_at(p), 5);
    out << '\n';
  }
}

// Step 4 (second part): the two-phase seminvariants of list 27 strong enough to be used actively.
void take_two_phase_seminvariants(std::ostream& out, RelationTable& table, const PhaseSettings& s,
                                  const RelationshipList& list27) {
  // The limit is turned into an alpha code by cutting off decimals: 1.25 becomes 125.
  const int threshold = static_cast<int>(s.twop * 100.0f);
  const int considered = std::min({list27.p[1], two_phase_records, list27.count});
  int taken = 0;
  for (int i = 0; i < considered; ++i) {
    const Word w1 = list27.array[static_cast<std::size_t>(3 * i)];
    RelationCode w2 = UNPAK3(raw_int(list27.array[static_cast<std::size_t>(3 * i + 1)]));
    // The first record below the limit ends the loop, so the list has to run from strong to weak
    // for the later ones to be rightly left out.
    if (w2.j < threshold) break;
    if (w2.j > largest_two_phase_alpha) w2.j = largest_two_phase_alpha;
    const RelationCode first = UNPAK3(raw_int(w1));
    // A pair has no third reflection, so -1 takes the place of that code.
    table.add(pack_relation({first.i, first.j, -1}), pack_relation(w2));
    if (s.print_level >= 1) {
      if (taken == 0)
        out << "  list of  two phase seminvariants with /alpha/ greater than " << fw(s.twop, 6, 2) << '\n';
      out << iw(first.i, 6) << iw(first.j, 6) << fw(w2.j * 0.01, 8, 2) << iw(w2.m, 4) << '\n';
    }
    ++taken;
  }
  if (taken > 0)
    out << iw(taken, 5) << "  two-phase structure seminvariants (with alpha greater than " << fw(s.twop, 6, 2)
        << " ) are used in active way\n";
}

// Step 5: the positive triplets, and the strong negative ones (their phase turned by 180 degrees).
void append_triplets(std::vector<TripletRecord>& triplets, const RelationshipList& list, bool negative) {
  for (int i = 0; i < list.count; ++i) {
    // Each record takes three words, of which two are read: the first holds two reflection codes,
    // the second the third code, the alpha code and the phase class.
    const RelationCode a = UNPAK3(raw_int(list.array[static_cast<std::size_t>(3 * i)]));
    const RelationCode b = UNPAK3(raw_int(list.array[static_cast<std::size_t>(3 * i + 1)]));
    TripletRecord t{a.i, a.j, b.i, b.j, b.m};
    if (negative) {
      if (t.alpha_code < negative_triplet_least_alpha) continue;
      // The negative alpha code marks the triplet as negative. Twelve steps of 15 degrees are half
      // a turn, so class 20 (300 degrees) becomes 32 modulo 24 = 8 (120 degrees).
      t.alpha_code = -t.alpha_code;
      t.phase_class = (t.phase_class + 12) % 24;
    }
    triplets.push_back(t);
  }
}

// Steps 8, 9: the triplets into the table, modified by a fragment when there is one.
void load_triplets(std::ostream& out, RelationTable& table, std::vector<TripletRecord>& triplets, PhasingState& st,
                   bool centric, int print_level) {
  if (st.fragment) {
    // The fragment changes the triplets in place and yields a common divisor q for their alphas; a
    // q of zero or less leaves them undivided. An alpha of 3.00 with q = 1.5 becomes 2.00. The
    // clamp keeps the result between 0.01 and 20.47 before it is turned back into a code.
    const float q = modify_triplets_by_fragment(triplets, st, centric, print_level, out);
    for (const TripletRecord& t : triplets) {
      const float alpha = std::clamp(static_cast<float>(t.alpha_code) * 0.01f / (q > 0.0f ? q : 1.0f), 0.01f, 20.47f);
      table.add_triplet(t.k1, t.k2, t.k3, static_cast<int>(100.0f * alpha), t.phase_class);
    }
  } else {
    for (const TripletRecord& t : triplets) {
      int a = t.alpha_code;
      // Alphas are doubled for a centric structure. The clamp works on both sides because negative
      // triplets arrive here with negative codes.
      if (centric) a = std::clamp(2 * a, -largest_alpha_code, largest_alpha_code);
      table.add_triplet(t.k1, t.k2, t.k3, a, t.phase_class);
    }
  }
}

// Step 10: the negative quartets into the table.
void load_negative_quartets(RelationTable& table, const RelationshipList& list20, bool centric) {
  const int n = std::min({list20.count, quartet_records, quartet_buffer});
  for (int i = 0; i < n; ++i) {
    // Each record takes seven words, of which the first three are read: two reflection codes in
    // each of the first two, then the alpha code and phase class in the third.
    const RelationCode a = UNPAK3(raw_int(list20.array[static_cast<std::size_t>(7 * i)]));
    const RelationCode b = UNPAK3(raw_int(list20.array[static_cast<std::size_t>(7 * i + 1)]));
    const RelationCode c = UNPAK3(raw_int(list20.array[static_cast<std::size_t>(7 * i + 2)]));
    int alpha = c.j;
    // The limit is applied before the doubling, so the same quartets are taken whether or not the
    // structure is centric.
    if (alpha < negative_quartet_least_alpha) continue;
    if (centric) alpha = 2 * alpha;
    alpha = std::min(alpha, largest_alpha_code);
    // In a centric structure a code of 75 is stored as -150, with its phase class moved on by half
    // a turn.
    table.add_quartet(a.i, a.j, b.i, b.j, -alpha, (c.m + 12) % 24);
  }
}

// Step 14: the fragment fixes the origin and gives the starting set.
void start_from_fragment(std::ostream& out, PhasingState& st, const RelationTable& table, SeminvariantGroup& group,
                         ConvergeValues& cv, const PhaseSettings& s, bool centric) {
  const int special = s.special;
  // The requested symbols are split into the special ones and the rest.
  SymbolCounters counters{special, 0, cv.symbols - special};
  int print = s.print_level;
  XSIM(st, table, out);
  const int size = XCON(st, table, centric, counters, group.NORIG, cv.origin, print, out);
  // The symbols are counted again from the phase codes after XCON has run, so that cv.symbols
  // describes the set as it stands and not the request.
  cv.symbols =
      static_cast<int>(std::count_if(st.reflections.begin(), st.reflections.end(),
                                     [](const PhasingReflection& r) { return r.phase_code == phase_code_symbol; }));
  // No one-phase seminvariants are taken with a fragment, so the listing leaves out their section.
  cv.n1 = 0;
  st.starting_set = size;
  // What is neither symbol nor origin counts as fixed: a set of 30 with 4 symbols and 3 origin
  // reflections leaves 23.
  cv.nfix = size - cv.symbols - group.NORIG;
}

// Step 16: an origin given by the user, checked against the group.
void check_user_origin(std::ostream& out, PhasingState& st, SeminvariantGroup& group, const ConvergeValues& cv,
                       const PhaseSettings& s) {
  const int nr = st.NR;
  // With fewer phases than the group needs there is no point in testing them, so the run stops
  // here.
  if (static_cast<int>(s.origin.size()) < group.NORIG)
    throw StructureFileError(
        " *** error *** the number of reflections given in input\n"
        "               is not sufficient to fix the origin:\n"
        "               the program is interrupted",
        0);
  if (s.print_level >= 2) {
    out << " igin";
    for (int c : cv.origin) out << iw(c, 5);
    out << "\n ipigin";
    for (std::size_t i = 0; i < 3; ++i) out << iw(i < s.origin.size() ? s.origin[i].phase : 0, 5);
    out << '\n';
  }
  const auto is_origin = [&](int c) {
    for (int i = 0; i < group.NORIG && i < 3; ++i)
      if (cv.origin[static_cast<std::size_t>(i)] == c) return true;
    return false;
  };
  // Fixed phases with a weight were already made negative by prepare_mapping. Turning the other
  // reflections leaves the user's origin ones positive, so that ORIGIN judges those.
  for (int c = 1; c <= nr; ++c)
    if (st.at(c).known_phase == 0.0f && !is_origin(c)) st.at(c).restriction = -st.at(c).restriction;
  // ORIGIN works on a copy, which keeps the user's codes in cv.origin whatever it finds. A failed
  // check gives a warning and the user's choice stands.
  std::array<int, 3> copy = cv.origin;
  const bool fixed = ORIGIN(st, group, true, copy);
  if (s.print_level >= 2) out << " jump=" << (fixed ? 0 : -1) << '\n';
  if (!fixed) out << " ****  warning  :  input reflexions do not properly fix the origin  ****\n";
  // This second turn includes the origin reflections, which were skipped by the first. The others
  // get their sign back, while the origin ones become negative and so stay out of the eliminations
  // until fix_origin turns them again.
  for (int c = 1; c <= nr; ++c)
    if (st.at(c).known_phase == 0.0f) st.at(c).restriction = -st.at(c).restriction;
  if (s.print_level >= 2)
    for (int c = 1; c <= nr; ++c)
      out << iw(c, 5) << iw(st.at(c).restriction, 5) << fw(st.at(c).phase, 8, 1) << fw(st.at(c).known_phase, 8, 1)
          << '\n';
}

// Every reflection's alpha and triplet alpha from its relationships, by the given mode.
template <class Each>
void estimate_all(PhasingState& st, const RelationTable& table, InterContext& inter, int mode, Each&& each) {
  for (int i = 1; i <= st.NR; ++i) {
    // The sums belong to one reflection, so they are cleared before INTER adds its relationships.
    inter.alpha_sum = inter.triplet_sum = 0.0f;
    INTER(mode, i, st, table, inter);
    PhasingReflection& r = st.at(i);
    // The sums can be negative, and the size alone is wanted as a measure of how well a phase is
    // determined.
    r.alpha = std::fabs(inter.alpha_sum);
    r.triplet_alpha = std::fabs(inter.triplet_sum);
    each(i, r);
  }
  // The root is taken once, after the whole pass; the refinement cycles set spread back to zero
  // before they use it again.
  for (auto& r : st.reflections) r.spread = std::sqrt(r.spread);
}

// Steps 17-19: first estimates, then two refinement cycles with the reliabilities of the current
// estimates; reflections outside the mapping carry their known phase or none. The sum of the alphas.
double estimate_alphas(std::ostream& out, PhasingState& st, const RelationTable& table, InterContext& inter,
                       const PhaseSettings& s) {
  const int nr = st.NR;
  {
    // The table lives in its own block, so its last line is ended before the refinement begins.
    std::optional<AlphaTable> alpha_table;
    if (s.table) alpha_table.emplace(out, st.known_phases);
    estimate_all(st, table, inter, 1, [&](int i, const PhasingReflection& r) {
      if (alpha_table) alpha_table->add(i, UNPACC(st.packing, r.packed_index), r.e_value(), r.alpha, r.test_phase);
    });
  }
  // The fixed phases keep their own probabilities, which their phase codes carry to the tangent stage.
  std::vector<float> fixed_weights(static_cast<std::size_t>(nr));
  // The cycles below overwrite each weight with one derived from alpha, so the probabilities of
  // the fixed phases are saved here and put back afterwards.
  for (int i = 1; i <= nr; ++i) fixed_weights[static_cast<std::size_t>(i - 1)] = st.at(i).weight;
  double alpha_total = 0.0;
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (auto& r : st.reflections) {
      r.spread = 0.0f;
      r.triplet_alpha = 0.0f;
      // The weight is taken from half the last alpha: an alpha of 4 enters the cycle with BES(2).
      // All weights are set before the pass, so its estimates do not depend on which reflections
      // come first.
      r.alpha /= 2.0f;
      r.weight = BES(r.alpha);
    }
    // The total restarts in each cycle, so the value returned is that of the last one.
    alpha_total = 0.0;
    estimate_all(st, table, inter, 5, [&](int, const PhasingReflection& r) { alpha_total += r.alpha; });
  }
  for (int i = 1; i <= nr; ++i)
    if (fixed_weights[static_cast<std::size_t>(i - 1)] != 0.0f)
      st.at(i).weight = fixed_weights[static_cast<std::size_t>(i - 1)];
  for (int i = 1; i <= nr; ++i) {
    PhasingReflection& r = st.at(i);
    // Reflections still in the mapping keep the phase they have. Of the others, the fixed ones get
    // their known phase and the rest zero, which is how the next step tells the two apart.
    if (r.restriction >= 1) continue;
    if (fixed_weights[static_cast<std::size_t>(i - 1)] != 0.0f) {
      r.phase = r.known_phase;
      r.alpha = 0.0f;
    } else {
      r.phase = 0.0f;
    }
  }
  return alpha_total;
}

// Step 20: reflections too poorly determined to take part are eliminated first.
void eliminate_poorly_determined(PhasingState& st, const RelationTable& table, InterContext& inter, ConvergeValues& cv,
                                 double alpha_total) {
  const int nr = st.NR;
  // The limit is a quarter of the mean alpha: a total of 800 over 100 reflections gives 2.0. It
  // stays the same while reflections are being removed.
  const double limit = alpha_total / (nr * 4.0);
  cv.remaining = nr;
  for (int i = 1; i <= nr; ++i) {
    PhasingReflection& r = st.at(i);
    r.alpha = std::fabs(r.alpha);
    if (r.restriction >= 0 && r.alpha <= limit) {
      // The offset marks an eliminated reflection and can be undone: negating and subtracting the
      // offset again gives back the restriction.
      r.restriction = -r.restriction - eliminated_offset;
      // The list fills from its end, so the first reflection eliminated stands last and
      // cv.remaining is the next free position from the back.
      st.order_at(cv.remaining) = i;
      --cv.remaining;
      INTER(4, i, st, table, inter);
    }
  }
  // Reflections out of the mapping without a known phase must not contribute, so they lose their
  // weight; fixed phases keep theirs.
  for (auto& r : st.reflections)
    if (r.restriction < 1 && r.phase <= 0.0f) r.weight = 0.0f;
}

// Step 21: origin choice; more acentric reflections are admitted until a set is found.
void choose_origin(std::ostream& out, PhasingState& st, SeminvariantGroup& group, ConvergeValues& cv,
                   const PhaseSettings& s) {
  // When fewer reflections are left than symbols were asked for, the origin search is skipped. The
  // flag also makes CON2 leave out STARTS and the placing of further reflections.
  if (cv.remaining < cv.symbols) {
    cv.symbols = cv.remaining;
    cv.symbols_reduced = true;
    return;
  }
  std::fill(st.elimination_value.begin(), st.elimination_value.end(), 1.0e20f);
  // The search may raise MAXACEN, and fix_origin needs the starting value to see which acentric
  // origin reflections go beyond it.
  cv.maxacen_saved = group.MAXACEN;
  while (!s.origin_given) {
    const bool found = ORIGIN(st, group, true, cv.origin);
    if (s.print_level >= 2) out << " jump=" << (found ? 0 : -1) << '\n';
    if (found) break;
    // Once the acentric limit equals the number of origin reflections, it cannot usefully rise
    // further. With NORIG 3 and MAXACEN 1 the search tries 1, 2 and 3, then gives up and asks for
    // more symbols instead.
    if (group.MAXACEN == group.NORIG) {
      group.NORIG = 0;
      out << " ****  warning : the origin can not be fixed correctly  ****\n";
      // Two symbols are added, and from ten on the number becomes 12; the test below brings it
      // down to what is left.
      cv.symbols = cv.symbols >= 10 ? 12 : cv.symbols + 2;
      if (cv.remaining < cv.symbols) {
        cv.symbols = cv.remaining;
        cv.symbols_reduced = true;
      } else if (!s.random) {
        out << " **** the number of selected symbols will be increased  ****\n";
      }
      break;
    }
    ++group.MAXACEN;
  }
}

// Steps 15-21 for a start without a fragment: alphas, eliminations and the origin.
void prepare_mapping(std::ostream& out, PhaseJob& job) {
  PhasingState& st = job.state;
  const PhaseSettings& s = job.settings;
  // 15. Fixed phases take no part in what follows.
  for (auto& r : st.reflections)
    if (r.weight != 0.0f) r.restriction = -r.restriction;
  // The user's enantiomorph reflection takes the first slot, and fix_origin starts at the second
  // when it is set.
  if (s.enantiomorph != 0) job.group.enantiomorph[0] = s.enantiomorph;
  if (s.origin_given) check_user_origin(out, st, job.group, job.converge, s);
  // The order matters: the total sets the elimination limit, and the origin is sought among the
  // reflections that survive.
  const double alpha_total = estimate_alphas(out, st, job.table, job.inter, s);
  eliminate_poorly_determined(st, job.table, job.inter, job.converge, alpha_total);
  choose_origin(out, st, job.group, job.converge, s);
}

}  // namespace

// Starts from an empty table and fresh state, so a job can be used again. A preset takes the place
// of the directives in the input. On a negative status the caller must not go on to the tangent
// stage, as the job may be half filled.
void CONVER(Run& run, PhaseJob& job, int& status, const PhaseSettings* preset) {
  std::ostream& out = run.listing();
  StructureFile& file = run.structure();
  PhasingState& st = job.state;
  RelationTable& table = job.table;
  SeminvariantGroup& group = job.group;
  ConvergeValues& cv = job.converge;
  PhaseSettings& s = job.settings;
  table.clear();
  cv = ConvergeValues{};

  // 1. Space group and reflections.
  if (!file.SRLIN(2) || !file.SRLIN(7)) {
    out << "\n *** error *** " << (!file.SRLIN(2) ? "no space group symbol present " : "no reflections  present ")
        << '\n';
    status = -1;
    return;
  }
  job.symmetry = YFL02(file.SLDL(2));
  job.reflections = read_reflections(file);
  const ReflectionHeader& header = job.reflections.header;
  st = PhasingState{};
  st.NREF = static_cast<int>(job.reflections.records.size());
  // This size is provisional; the triplet list below may name another phasing set.
  st.NR = std::min(header.largest_e_count, st.NREF);
  st.known_phases = header.known_phases > 0;
  st.sigma_ratio = header.sigma_ratio_copy;
  job.seed = header.seed;
  const bool centric = job.symmetry.centre == 1;

  // 2. Directives, or the settings the caller chose.
  if (preset != nullptr) {
    // The settings are copied, so the changes made to them below do not reach the caller's preset.
    s = *preset;
  } else {
    DIRPHA(run, s, status);
    if (status < 0) return;
  }
  st.fragment = s.partial;
  job.seed = s.seed;
  const int print_level = s.print_level;

  // 3. The triplets must be there; they name the phasing set.
  const bool have26 = file.SRLIN(26).has_value();
  RelationshipList list26;
  if (have26) list26 = SFLXX(file, 26);
  if (!st.fragment && have26) s.onep = std::min(s.onep, list26.p[1]);
  RelationshipList list8;
  if (file.SRLIN(8)) list8 = SFLXX(file, 8);
  if (!file.SRLIN(8) || list8.p[0] < 1 || list8.count < 1) {
    out << "\n ****  error : no triplets calculated    ****\n\n ****  try with more active reflections ****\n\n";
    status = -1;
    return;
  }
  // The relationship codes refer to the set named by the triplet list, which therefore replaces
  // the earlier size but cannot go beyond the reflections present.
  if (list8.p[1] > 0) st.NR = std::min(list8.p[1], st.NREF);
  // A limit of zero means that none was chosen, and the triplet list supplies it in thousandths:
  // 1500 becomes 1.5.
  if (s.twop == 0.0f) s.twop = static_cast<float>(list8.p[3]) * 0.001f;
  // The arrays get their size before a reflection or position is first addressed.
  st.resize(st.NR);
  const int nr = st.NR;

  // 4. Fixed phases at the front of the order list, and the two-phase seminvariants.
  st.order_count = 1;
  if (!st.fragment) take_fixed_phases(out, st, cv, s, have26 ? &list26 : nullptr);
  // The order list has just the fixed phases so far, and its free position is one past them.
  cv.nfix = st.order_count - 1;
  if (!st.fragment && file.SRLIN(27)) take_two_phase_seminvariants(out, table, s, SFLXX(file, 27));

  // 5. Positive triplets, and the strong negative ones.
  std::vector<TripletRecord> triplets;
  append_triplets(triplets, list8, false);
  if (s.negative_triplets != 0 && file.SRLIN(10)) append_triplets(triplets, SFLXX(file, 10), true);

  // 6. Negative quartets.
  RelationshipList list20;
  const bool have20 = file.SRLIN(20).has_value();
  if (have20) list20 = SFLXX(file, 20);

  // 7. The phasing reflections.
  REFSTO(1, job.reflections, st);

  // This follows the storing of the reflections because a fragment modifies the triplets with the
  // help of that state.
  load_triplets(out, table, triplets, st, centric, print_level);
  if (s.negative_quartets != 0 && have20) load_negative_quartets(table, list20, centric);

  // 11, 12. Sizes and the index by reflection.
  job.relationships = table.relationships();
  // The index describes the table as it stands, so relationships have to be added before this
  // point.
  table.build_index(nr);

  // 13. Seminvariant group and restriction codes.
  for (auto& r : st.reflections) r.phase_code = 0;
  GROUP(job.symmetry, st, group);
  // Later the value is a number of lines and a switch tested against zero, so its sign is dropped.
  s.list = std::abs(s.list);
  group.enantiomorph = {};
  // The user's origin codes replace the empty slots, of which there are three; ORIGIN is then not
  // asked to choose.
  if (s.origin_given)
    for (std::size_t i = 0; i < s.origin.size() && i < 3; ++i) cv.origin[i] = s.origin[i].code;
  // A random start gives every one of its random phases to a reflection the convergence placed last (the
  // best connected): they are the symbols that the trials draw, not only the few a permutation could take.
  cv.symbols = s.random ? std::max(s.symbols, s.random_phases) : s.symbols;

  job.inter = InterContext{};
  job.inter.print_level = print_level;
  job.inter.list = s.list;
  job.inter.listing = &out;

  // Both branches leave the origin, the symbols and the fixed count in cv, which the mapping
  // reads.
  if (st.fragment)
    start_from_fragment(out, st, table, group, cv, s, centric);
  else
    prepare_mapping(out, job);

  // 22. History and the mapping.
  HISTOR(run, 3, cv.symbols, status);
  if (status < 0) return;
  CON2(run, job, status);
}

}  // namespace wkob92
