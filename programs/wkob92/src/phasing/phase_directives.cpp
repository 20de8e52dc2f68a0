// The program's routine DIRPHA.
#include "wkob92/phase_directives.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "fortio/whole_number.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

namespace {

std::string trimmed(std::string_view s) { return std::string(xtalmath::trim_right(s)); }

// The list-7 header word that holds the phasing seed.
constexpr int seed_word = 25;

enum class Key {
  seed,
  nops,
  nneg,
  nngq,
  nore,
  test,
  set,
  maxt,
  rand,
  orig,
  phas,
  perm,
  list,
  symb,
  twop,
  onep,
  prin,
  enan,
  spec,
  tria,
  minf,
  gmin,
  cutm,
  tabl,
  part,
  all,
  las,
  none
};

// Matches on the leading letters, so "random" is found as "rand" while "ra" is too short and gives
// none. The table is in lower case, so the caller must have put the word through LCASE.
Key key_of(const std::string& word) {
  struct Entry {
    std::string_view name;
    Key key;
  };
  // In the order they are tried; the first match wins, "set", "all" and "las" by three letters.
  static constexpr Entry table[] = {{"seed", Key::seed}, {"nops", Key::nops}, {"nneg", Key::nneg}, {"nngq", Key::nngq},
                                    {"nore", Key::nore}, {"test", Key::test}, {"set", Key::set},   {"maxt", Key::maxt},
                                    {"rand", Key::rand}, {"orig", Key::orig}, {"phas", Key::phas}, {"perm", Key::perm},
                                    {"list", Key::list}, {"symb", Key::symb}, {"twop", Key::twop}, {"onep", Key::onep},
                                    {"prin", Key::prin}, {"enan", Key::enan}, {"spec", Key::spec}, {"tria", Key::tria},
                                    {"minf", Key::minf}, {"gmin", Key::gmin}, {"cutm", Key::cutm}, {"tabl", Key::tabl},
                                    {"part", Key::part}, {"all", Key::all},   {"las", Key::las}};
  for (const Entry& e : table)
    if (word.size() >= e.name.size() && std::string_view(word).substr(0, e.name.size()) == e.name) return e.key;
  return Key::none;
}

}  // namespace

// The starting point for both DIRPHA and random_phase_search. Half the strong reflections get
// random phases, rounded down, so 61 give 30; a positive partial-structure word in the header sets
// partial without a directive.
PhaseSettings default_phase_settings(const ReflectionHeader& header) {
  PhaseSettings s;
  s.strong_count = header.largest_e_count;
  s.seed = header.seed;
  s.partial = header.partial_structure > 0;
  s.random_phases = s.strong_count / 2;
  return s;
}

namespace {

// One directive's values into the settings; false when its values do not fit it.
bool apply_directive(Key key, const Numbers& n, PhaseSettings& s, std::int32_t& new_seed) {
  // The count is checked before values are used, as iv and rv hold meaningful entries only up to
  // it. A refused directive may already have changed s, as ORIG can after its first pairs; DIRPHA
  // then ends with a negative status.
  const int count = n.count;
  const auto& iv = n.integers;
  const auto& rv = n.reals;
  switch (key) {
  case Key::none: return false;
  case Key::seed:
    if (count != 1) return false;
    // Held apart from s.seed, because DIRPHA must also write an accepted seed to list 7.
    new_seed = iv[0];
    break;
  // This switch and the four after it do not look at the count, so numbers on their lines are
  // ignored.
  case Key::nops: s.psi_zero = 0; break;
  case Key::nneg: s.negative_triplets = 0; break;
  case Key::nngq: s.negative_quartets = 0; break;
  case Key::nore: s.equivalence_rejection = 0; break;
  case Key::test: s.test = 0; break;
  case Key::set:
    if (count != 1) return false;
    s.detailed_trial = iv[0];
    break;
  case Key::maxt:
    if (count < 1) return false;
    s.max_random_trials = iv[0];
    break;
  case Key::rand:
    if (count > 1) return false;
    s.random = true;
    // Without a number, or with one that is not positive, the present value stays. The cap is
    // applied in each case: with 60 strong reflections, a request for 58 becomes 56 and the
    // default of 30 is unchanged.
    if (count == 1 && iv[0] > 0) s.random_phases = iv[0];
    s.random_phases = std::min(s.random_phases, s.strong_count - 4);
    break;
  case Key::orig: {
    // The values are pairs headed by a reflection number, so an odd count cannot be read.
    if (count < 2 || count % 2 != 0) return false;
    s.origin_given = true;
    for (int p = 0; p < count; p += 2) {
      // Pairs beyond the strong reflections are passed over and do not count towards the limit.
      if (iv[static_cast<std::size_t>(p)] > s.strong_count) continue;
      // The origin needs at most three reflections; more would be dropped without a word.
      if (s.origin.size() == PhaseSettings::max_origin) return false;
      s.origin.push_back({iv[static_cast<std::size_t>(p)], iv[static_cast<std::size_t>(p + 1)]});
    }
    break;
  }
  case Key::phas:
    if (count < 3 || count % 3 != 0) return false;
    // Tested for the whole line before anything is added, so a line is taken complete or not at
    // all. Entries from earlier PHAS lines count towards the limit.
    if (s.given.size() + static_cast<std::size_t>(count / 3) > PhaseSettings::max_given) return false;
    for (int p = 0; p < count; p += 3)
      s.given.push_back(
          {iv[static_cast<std::size_t>(p)], iv[static_cast<std::size_t>(p + 1)], rv[static_cast<std::size_t>(p + 2)]});
    break;
  case Key::perm:
    if (count < 1 || count > PhaseSettings::max_symbols) return false;
    // A later PERM line replaces the earlier one, whereas ORIG and PHAS lines add to what is
    // there.
    s.permuted.assign(iv.begin(), iv.begin() + count);
    break;
  case Key::list:
    if (count != 1) return false;
    s.list = iv[0];
    break;
  case Key::symb:
    if (count != 1 || iv[0] > PhaseSettings::max_symbols || iv[0] < 0) return false;
    s.symbols = iv[0];
    break;
  case Key::twop:
    if (count != 1) return false;
    s.twop = rv[0];
    break;
  case Key::onep: {
    // The value is read as a real and cut towards zero, so 12.7 counts as 12. A wrong count leaves
    // whole empty, and the test below refuses it like a value that could not be converted.
    const std::optional<int> whole =
        count == 1 ? fortio::whole_number(rv[0], fortio::Rounding::toward_zero) : std::nullopt;
    if (!whole || *whole < 0) return false;
    s.onep = *whole;
  } break;
  case Key::prin:
    if (count != 1) return false;
    s.print_level = iv[0];
    break;
  case Key::enan:
    if (count != 1) return false;
    s.enantiomorph = iv[0];
    break;
  case Key::spec:
    if (count != 1 || iv[0] > PhaseSettings::max_symbols || iv[0] < 0) return false;
    s.special = iv[0];
    break;
  case Key::tria:
    if (count < 1) return false;
    // Numbers beyond the limit are cut off here, not refused.
    s.trials.assign(iv.begin(), iv.begin() + std::min<int>(count, PhaseSettings::max_trials_listed));
    break;
  case Key::minf:
    if (count < 1 || count > 2) return false;
    s.stop_limit = rv[0];
    if (count == 2) s.sets_to_store = iv[1];
    break;
  case Key::gmin:
  case Key::cutm:
    // The form is checked, but the value changes no setting.
    if (count != 1) return false;
    break;
  case Key::tabl:
    if (count != 0) return false;
    s.table = true;
    break;
  case Key::part:
    if (count != 0) return false;
    s.partial = true;
    break;
  case Key::all:
    if (count != 0) return false;
    s.print_all = true;
    break;
  case Key::las:
    if (count != 0) return false;
    s.reference_set = true;
    break;
  }
  return true;
}

}  // namespace

// Fills s from the header of list 7, then lets each directive change it in turn, so a later line
// can override an earlier one. On failure status becomes -1 and reading stops at the offending
// line; on success status is left as it was.
void DIRPHA(Run& run, PhaseSettings& s, int& status) {
  std::ostream& out = run.listing();
  StructureFile& file = run.structure();
  const ReflectionHeader header = read_reflections(file).header;
  s = default_phase_settings(header);
  std::int32_t new_seed = 0;

  const auto wrong = [&](const std::string& line) {
    out << " wrong directive on following line:\n" << trimmed(line) << '\n';
    status = -1;
  };
  const auto error = [&](const std::string& line) {
    std::string shown = line.substr(0, std::min<std::size_t>(line.size(), 80));
    out << " error in directive : " << trimmed(shown) << '\n';
    status = -1;
  };

  while (auto next = run.next_directive()) {
    const std::string line = *next;
    std::string rest = line, word;
    if (SHIFT(rest) < 0) continue;
    CUTST(rest, word);
    LCASE(word);
    const Numbers n = GETNUM(rest);
    // Tested before the key, so an unknown word followed by unreadable numbers is listed as an
    // error in the directive.
    if (n.status == -1) return error(line);
    const Key key = key_of(word);
    if (key == Key::none) return wrong(line);
    if (!apply_directive(key, n, s, new_seed)) return error(line);
  }
  s.trials_listed = !s.trials.empty();
  // Checked after the last directive, so the order of RAND and PART does not matter. The header
  // alone can also have set partial.
  if (s.random) {
    if (s.partial) {
      out << "  *** error *** RANDOM & PARTIAL directives are not compatible.\n";
      status = -1;
      return;
    }
    // A random start takes no given phases, so those from PHAS lines are discarded, wherever they
    // stood.
    s.onep = 0;
    s.given.clear();
  }
  // A seed of zero or less is ignored, and the one from the header stays in use.
  if (new_seed > 0) {
    s.seed = new_seed;
    const auto entry = file.SRLIN(7);
    const Word w = static_cast<Word>(new_seed);
    file.XUP(entry->start + seed_word, std::span<const Word>(&w, 1));
    file.XDUMP();
  }
}

}  // namespace wkob92
