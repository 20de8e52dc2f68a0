#include "wkob92/restart.hpp"

#include <ostream>

#include "fields.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

namespace {

constexpr int peak_species = 9;

struct Name {
  int position = 0;
  int species = 0;
};

// An atom name: species symbol (one or two letters) or "q", then, in mode 0, its list position.
std::optional<Name> GETCOD(std::string& line, const std::vector<Species>& species, bool with_position) {
  LCASE(line);
  std::string word;
  CUTST(line, word);
  if (word.empty()) return std::nullopt;
  const std::size_t letters = word.size() > 1 && word[1] >= '0' && word[1] <= '9' ? 1 : 2;
  std::string symbol = word.substr(0, std::min(letters, word.size()));
  symbol.resize(2, ' ');
  Name n;
  for (std::size_t s = 0; s < species.size(); ++s) {
    std::string label = species[s].label.substr(0, std::min<std::size_t>(2, species[s].label.size()));
    LCASE(label);
    label.resize(2, ' ');
    if (label == symbol) n.species = static_cast<int>(s) + 1;
  }
  if (n.species == 0) {
    if (symbol[0] != 'q') return std::nullopt;
    n.species = peak_species;
  }
  if (with_position) {
    std::string digits = word.size() > letters ? word.substr(letters) : std::string();
    const Numbers num = GETNUM(digits);
    if (num.count < 1 || num.status == -1) return std::nullopt;
    n.position = num.integers[0];
  }
  return n;
}

std::string symbol_of(int species, const std::vector<Species>& table) {
  if (species == peak_species || species <= 0 || static_cast<std::size_t>(species) > table.size()) return "Q ";
  return table[static_cast<std::size_t>(species - 1)].symbol(true);
}

}  // namespace

void RESTAR(Run& run, int& status, const Recycling& recycling) {
  std::ostream& out = run.listing();
  out << "\n\n\n1" << std::string(120, '+') << "\n\n Restart routine                       " << std::string(68, ' ')
      << "Release  93.02\n\n"
      << std::string(20, ' ') << run.title() << '\n';
  StructureFile& file = run.structure();
  if (!file.SRLIN(15)) {
    out << "\n *** error *** No coordinates in direct access file\n\n";
    status = -1;
    return;
  }
  const std::vector<Species> species = file.SRLIN(3) ? YFL03(file.SLDL(3)) : std::vector<Species>{};
  AtomSet set = SFL15(file);
  // Only the molecular display asks for a continuation (1 refine, 2 complete) in this word; the recycling
  // leaves its own stage counters there, which ask for nothing, so the edits are applied then.
  if (set.recycling.stage != 1 && set.recycling.stage != 2) set.recycling.stage = 0;
  const std::size_t n = set.atoms.size();
  std::vector<int> action(n + 1, 0), expected(n + 1, 0);
  int kind = 0;
  while (auto directive = run.next_directive()) {
    std::string line = *directive, word;
    LCASE(line);
    if (SHIFT(line) < 0) continue;
    CUTST(line, word);
    const std::string key = word.substr(0, 3);
    const auto bad = [&] {
      out << " error in directive : " << *directive << '\n';
      status = -1;
    };
    if (key == "com") {
      kind = 2;
    } else if (key == "pri") {
      if (recycling.print_level) recycling.print_level(4);
    } else if (key == "del" || key == "ren" || key == "rel") {
      const auto name = GETCOD(line, species, true);
      if (!name) return bad();
      std::optional<Name> target;
      if (key != "del") {
        target = GETCOD(line, species, false);
        if (!target || target->species == peak_species) return bad();
      }
      if (name->position >= 1 && static_cast<std::size_t>(name->position) <= n) {
        expected[static_cast<std::size_t>(name->position)] = name->species;
        action[static_cast<std::size_t>(name->position)] = key == "del" ? -1 : target->species;
      } else {
        out << " *** Atom " << symbol_of(name->species, species) << iw(name->position, 3)
            << " does not exist. Cannot be " << (key == "del" ? "deleted" : "renamed") << '\n';
      }
      set.recycling.stage = 0;
    } else {
      out << " wrong directive on following line:\n" << *directive << '\n';
      status = -1;
      return;
    }
  }
  if (set.recycling.stage == 0) {
    // Check every edit against the list, then apply those that name the atom that is there.
    int applied = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      if (action[i] == 0) continue;
      int c = std::abs(set.atoms[i - 1].label_code()) / 100;
      if (c == 0) c = peak_species;
      const int e = expected[i];
      const std::string es = symbol_of(e, species);
      if (action[i] < 0) {
        if (e == c) {
          ++applied;
          out << "     Atom " << es << iw(static_cast<long long>(i), 3) << " has been deleted\n";
        } else {
          action[i] = 0;
          out << " *** Atom " << es << iw(static_cast<long long>(i), 3) << " does not exist. Cannot be deleted\n";
        }
      } else if (e == c || c == peak_species) {
        ++applied;
        out << "     Atom " << es << iw(static_cast<long long>(i), 3) << " has been renamed as "
            << symbol_of(action[i], species) << iw(static_cast<long long>(i), 3) << '\n';
      } else {
        out << " *** Atom " << es << iw(static_cast<long long>(i), 3) << " does not exist. Cannot be renamed\n";
        action[i] = 0;
      }
    }
    if (applied == 0) out << "\n *** warning *** No changes applied to atom list\n\n";
    std::vector<Atom> kept;
    for (std::size_t i = 1; i <= n; ++i) {
      if (action[i] < 0) continue;
      Atom a = set.atoms[i - 1];
      if (action[i] > 0) {
        a.species = action[i];
        a.serial = 1;
      }
      kept.push_back(a);
    }
    set.atoms = std::move(kept);
    set.recycling.stage = 1;
    set.has_bonds = false;
    set.bonds.clear();
    FRM15(file, set);
    CP1530(file);
  }
  if (!recycling.cycle || !recycling.defaults || !recycling.stop) {
    // The edits are stored; the cycles themselves belong to the Fourier recycling, and saying so keeps a
    // restart that could not recycle from passing for one that did.
    out << "\n *** warning *** the recycling cycles of %restart need the %fourier command;"
           " the atom list is kept as stored\n\n";
    return;
  }
  // The previous R of the cycles is the residual stored with the list; the recycling takes it from there.
  const int continuation = std::max(kind, set.recycling.stage);
  set.recycling.stage = continuation;
  const int K = set.recycling.cycle;
  const int last = continuation == 1 ? K + 3 : K + 50;
  // The cycle limit and continuation kind travel in list 15 to the recycling.
  set.recycling.further[0] = static_cast<Word>(last - 1);
  FRM15(file, set);
  int counter = 0;
  int cycle_status = 0;
  for (int c = K + 2; c <= last; ++c) {
    const int work = recycling.defaults();
    recycling.cycle(counter, c, work, cycle_status);
    if (cycle_status != 0) break;
  }
  if (cycle_status < 0) {
    status = cycle_status;
    return;
  }
  recycling.stop(cycle_status);
  status = cycle_status < 0 ? cycle_status : status;
}

}  // namespace wkob92
