/*
 * Gathers the reflections, triplets and special relationship lists into one phasing problem, has
 * TANGEN search for phase sets and reports how the kept sets compare with known phases. CONTAN and
 * random_phase_search both end in phase_search, which gives up once a step leaves a negative
 * status. CONVER has to run before the problem and the settings are built, because both are read
 * from the PhaseJob it fills. Reflection numbers count from 1, while the vectors that hold the
 * reflections count from 0.
 */
#include "wkob92/phase_cmd.hpp"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <span>
#include <string>

#include "wkob92/history.hpp"
#include "wkob92/job.hpp"
#include "wkob92/tangen.hpp"

namespace wkob92 {

namespace {

// The list-7 header word that holds the phasing seed.
constexpr int seed_word = 25;

std::int32_t raw_int(Word w) { return static_cast<std::int32_t>(w); }

// The records of a relationship list as relationships: one term (list 26), two (list 27), three from two
// packed words (lists 10, 11) or four from three (lists 20, 21); the last word's middle field is 100 G,
// its code the shift. Seminvariants state the phase sum itself (15 s degrees), so their shift enters
// with the other sign.
std::vector<PhaseRelation> read_relations(StructureFile& file, int type) {
  std::vector<PhaseRelation> out;
  // An absent list gives an empty vector, so tangent_problem need not ask which of these lists the
  // file holds.
  if (!file.SRLIN(type)) return out;
  const RelationshipList list = SFLXX(file, type);
  const auto stride = static_cast<std::size_t>(relationship_layout(type).stride);
  for (int i = 0; i < list.count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * stride;
    const RelationCode a = UNPAK3(raw_int(list.array[at]));
    // For list 26 the first word also serves as the last; reading at + 1 there could run into the
    // next record or past the array.
    const RelationCode b = type == 26 ? a : UNPAK3(raw_int(list.array[at + 1]));
    PhaseRelation r;
    switch (type) {
    // The sign of the reflection number is dropped here. A middle field of 250 gives 2.5, and a
    // code of 12 becomes a shift of -12, which is half a turn either way.
    case 26: r = {{std::abs(a.i), 0, 0, 0}, static_cast<float>(a.j) * 0.01f, -a.m}; break;
    case 27: r = {{a.i, a.j, 0, 0}, static_cast<float>(b.j) * 0.01f, -b.m}; break;
    case 20:
    case 21: {
      const RelationCode c = UNPAK3(raw_int(list.array[at + 2]));
      r = {{a.i, a.j, b.i, b.j}, static_cast<float>(c.j) * 0.01f, c.m};
      break;
    }
    default: r = {{a.i, a.j, b.i, 0}, static_cast<float>(b.j) * 0.01f, b.m}; break;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

PhasingProblem tangent_problem(const PhaseJob& job, StructureFile& file) {
  const PhasingState& st = job.state;
  PhasingProblem pb;
  pb.centrosymmetric = job.symmetry.centre == 1;
  pb.known_phases = st.known_phases;
  pb.kappa = st.sigma_ratio;
  pb.origin_reflections = job.group.NORIG;
  for (int c = 1; c <= st.NR; ++c) {
    const PhasingReflection& r = st.at(c);
    TangentReflection t;
    t.hkl = UNPACC(st.packing, r.packed_index);
    t.e = r.e_value();
    t.restriction = std::max(1, base_restriction(r.restriction));
    t.start_code = r.phase_code;
    t.z = r.phase;
    t.weight = r.weight;
    t.reference = r.test_phase;
    pb.reflections.push_back(t);
  }
  // The copy ends at the shorter of NR and the stored order, so it cannot read past the end of
  // st.order.
  pb.order.assign(st.order.begin(),
                  st.order.begin() + std::min<std::ptrdiff_t>(st.NR, static_cast<std::ptrdiff_t>(st.order.size())));
  // Triplet records vary in length, so the next position comes from the word count of the record
  // just unpacked.
  for (int position = 0; position < job.table.words_used();) {
    const Relation r = DEPACC(job.table, 0, position);
    // A C++ remainder keeps the sign of its dividend, hence the added 24: a shift of -6 becomes
    // 18, and 30 becomes 6.
    pb.relations.push_back(PhaseRelation{r.k, r.alpha, ((r.phase % 24) + 24) % 24});
    position += r.words;
  }
  const int n = st.NR;
  // Drops relations that name a reflection beyond NR, for which pb.reflections has no entry.
  // Unused terms are zero and pass the test.
  const auto inside = [n](std::vector<PhaseRelation> v) {
    std::erase_if(v, [n](const PhaseRelation& r) {
      return std::any_of(r.terms.begin(), r.terms.end(), [n](int t) { return std::abs(t) > n; });
    });
    return v;
  };
  // Both lists must be present, because the relations of list 9 are passed on together with a
  // parameter of list 8.
  if (job.settings.psi_zero != 0 && file.SRLIN(9) && file.SRLIN(8))
    add_psi_zero(pb, job.reflections, SFLXX(file, 8).p[1], SFLXX(file, 9));
  pb.one_phase = inside(read_relations(file, 26));
  pb.two_phase = inside(read_relations(file, 27));
  pb.negative_quartets = inside(read_relations(file, 20));
  pb.negative_triplets = inside(read_relations(file, 10));
  pb.enantiomorph_triplets = inside(read_relations(file, 11));
  pb.enantiomorph_quartets = inside(read_relations(file, 21));
  return pb;
}

TangentSettings tangent_settings(const PhaseJob& job) {
  const PhaseSettings& s = job.settings;
  TangentSettings t;
  t.random_mode = s.random;
  t.max_trials = s.max_random_trials;
  t.random_phases = s.random_phases;
  t.sets_to_store = s.sets_to_store;
  t.cfom_limit = s.stop_limit;
  t.onep = s.onep;
  t.twop = s.twop;
  t.psi_zero = s.psi_zero != 0;
  // The setting is inverted: the TEST directive stores 0 to ask for the test.
  t.test = s.test == 0;
  t.seed = job.seed;
  t.detailed_trial = s.detailed_trial;
  t.listed_trials = s.trials;
  t.print_all = s.print_all;
  t.keep_reference_sets = s.reference_set;
  t.print_level = s.print_level;
  t.enantiomorph = job.group.enantiomorph;
  return t;
}

// Picks the reflections that null_vector accepts, stopping at the shorter of NR and the vector
// table. The numbers come out in ascending order and serve both to recognise equivalent sets and
// to measure their errors.
CheckReflections PUNTS1(const PhaseJob& job) {
  CheckReflections check;
  for (int c = 1; c <= job.state.NR && c <= static_cast<int>(job.group.vector.size()); ++c)
    if (job.group.null_vector(c)) check.numbers.push_back(c);
  return check;
}

namespace {

void phase_search(Run& run, int& status, const PhaseSettings* preset) {
  std::ostream& out = run.listing();
  StructureFile& file = run.structure();
  out << routine_banner("Phase routine", run.title()) << std::string(40, ' ')
      << "***   converge / diverge  section   ***\n\n";
  // The atoms of an earlier solution belong to phases about to be replaced.
  file.CANCELLA(15);

  PhaseJob job;
  CONVER(run, job, status, preset);
  if (status < 0) return;
  HISTOR(run, 5, 1, status);
  if (status < 0) return;
  const CheckReflections check = PUNTS1(job);
  const PhasingProblem problem = tangent_problem(job, file);
  TangentSettings settings = tangent_settings(job);
  if (StatusDisplay* display = run.display_status())
    settings.progress = [display](int trial, int trials, float cfom, float best) {
      display->phase_trial(trial, trials, cfom, best);
    };
  // PhaseSetStore::offer compares no sets when its check list is empty; the full list still serves
  // the error report further down.
  const TangentOutcome outcome =
      TANGEN(out, file, problem, settings, job.settings.equivalence_rejection == 0 ? CheckReflections{} : check);
  // The seed is stored before the outcome is tested, so a failed search updates the header as
  // well.
  if (const auto entry = file.SRLIN(7)) {
    const Word w = static_cast<Word>(settings.seed);
    file.XUP(entry->start + seed_word, std::span<const Word>(&w, 1));
    file.XDUMP();
  }
  if (outcome.status < 0) {
    status = -1;
    return;
  }
  if (problem.known_phases) {
    // report_check_errors looks phases up here by reflection number less one, so the order of
    // problem.reflections must be kept.
    std::vector<int> reference;
    for (const TangentReflection& r : problem.reflections) reference.push_back(r.reference);
    // The sets list 16 keeps, in ranking order; reference sets it was not asked to keep are not there.
    const PhaseSetList list = PhaseSetList::open(file);
    std::vector<float> ranking;
    std::vector<int> records;
    list.read_header(ranking, records);
    report_check_errors(out, list, records, check, reference);
  }
}

}  // namespace

void CONTAN(Run& run, int& status) { phase_search(run, status, nullptr); }

// Runs the search from random phases with settings made here. Returns -1 when list 7 is missing,
// when the header marks a partial structure or when the search fails, and 0 otherwise.
int random_phase_search(Run& run, int trials, int sets) {
  StructureFile& file = run.structure();
  if (!file.SRLIN(7)) return -1;
  PhaseSettings s = default_phase_settings(read_reflections(file).header);
  if (s.partial) return -1;
  s.random = true;
  // Keeps the same margin of four reflections as the RAND directive, but asks for at least one
  // phase: 60 strong reflections give 56, and 3 give 1.
  s.random_phases = std::max(1, s.strong_count - 4);
  s.max_random_trials = trials;
  s.sets_to_store = sets;
  s.stop_limit = 9.0f;  // every trial runs: the sets are chosen by their recycling
  s.onep = 0;
  int status = 0;
  phase_search(run, status, &s);
  return status < 0 ? -1 : 0;
}

}  // namespace wkob92
