/*
 * Keeps the working data of phasing and the relationships between reflection phases. REFSTO
 * unpacks reflection records into the state, RelationTable stores relationships as packed integer
 * words, and build_index turns them into lists by reflection. INTER walks the list of one
 * reflection, decodes the entries with DEPACC and updates alphas, spreads and records in the
 * shared state and context. The table must therefore be filled and indexed before INTER runs, and
 * indexed again after additions. Words that cannot be decoded and reflection numbers out of range
 * end in a StructureFileError.
 */
#include "wkob92/phasing_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "wkob92/listing_line.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92 {

namespace {

constexpr float never_eliminated = 1.0e20f;

int trunc_int(double v) { return static_cast<int>(v); }

[[noreturn]] void corrupt(const std::string& message) { throw StructureFileError(message, 0); }

int sign_of(int v) { return v < 0 ? -1 : 1; }

}  // namespace

// Sizes a mixed-radix code: il values for l, ikl for k and l together, and ioff to lift negative k
// and l to zero or above. With kmax 3 and lmax 4, il is 9, ikl is 63 and ioff is 31. The largest h
// is not needed, since h is the leading digit.
IndexPacking IndexPacking::from_largest(const std::array<int, 3>& largest) {
  IndexPacking p;
  p.kmax = largest[1];
  p.lmax = largest[2];
  p.il = 2 * p.lmax + 1;
  p.ikl = (2 * p.kmax + 1) * p.il;
  p.ioff = p.il * p.kmax + p.lmax;
  return p;
}

// With kmax 3 and lmax 4, c = 120 gives v = 151, so h = 2 and rest = 25, from which k = 25 / 9 - 3
// = -1 and l = 7 - 4 = 3. The shifted value must not be negative, because integer division
// truncates toward zero and the digits would come out wrong.
Hkl UNPACC(const IndexPacking& packing, std::int32_t c) {
  const std::int32_t v = c + packing.ioff;
  Hkl hkl;
  hkl.h = v / packing.ikl;
  const std::int32_t rest = v % packing.ikl;
  hkl.k = rest / packing.il - packing.kmax;
  hkl.l = rest % packing.il - packing.lmax;
  return hkl;
}

// Discards the previous working values, unlike the growth in REFSTO, which keeps existing entries.
// A negative nr gives empty arrays, although NR keeps the number passed in.
void PhasingState::resize(int nr) {
  NR = nr;
  const auto n = static_cast<std::size_t>(std::max(0, nr));
  reflections.assign(n, PhasingReflection{});
  order.assign(n, 0);
  elimination_value.assign(n, never_eliminated);
  elimination_code.assign(n, 0);
  order_count = 1;
  starting_set = 0;
}

// Mode 2 rebuilds the stored list; another mode fills the phasing set. The packing is recomputed
// first in both cases, because the packed indices depend on the largest indices in the list's
// header.
void REFSTO(int mode, const ReflectionList& list7, PhasingState& state) {
  const ReflectionHeader& header = list7.header;
  state.NREF = static_cast<int>(list7.records.size());
  state.packing = IndexPacking::from_largest(header.largest);
  const int nr = std::min(state.NR, state.NREF);
  if (mode != 2) {
    // The working values of the phasing set may already hold fixed phases: only the list's fields change.
    if (static_cast<int>(state.reflections.size()) < state.NR) {
      state.reflections.resize(static_cast<std::size_t>(state.NR));
      state.order.resize(static_cast<std::size_t>(state.NR), 0);
      state.elimination_value.resize(static_cast<std::size_t>(state.NR), never_eliminated);
      state.elimination_code.resize(static_cast<std::size_t>(state.NR), 0);
    }
    for (int i = 0; i < nr; ++i) {
      const Reflection& r = list7.records[static_cast<std::size_t>(i)];
      PhasingReflection& p = state.reflections[static_cast<std::size_t>(i)];
      p.packed_index = state.packing.pack(r.hkl);
      // The added half hundredth makes truncation round a non-negative key to the nearest
      // hundredth: 1.236 gives 124 and 1.234 gives 123.
      p.e_hundredths = trunc_int((static_cast<double>(r.key) + 0.005) * 100.0);
      // The low 15 bits hold the restriction (bottom 5 bits) and the test phase; the fragment
      // phase lies above them. A word of 2954887 gives low = 5767, hence restriction 7 and test
      // phase 180, with fragment phase 90.
      const int low = r.phase_word % 32768;
      p.restriction = low % 32;
      p.test_phase = low / 32;
      if (state.fragment) {
        const double w = r.packed_ab;
        // Two values in thousandths share one number, the first multiplied by 32768. For 49153200,
        // a is 1500 and the remainder 1200, giving 1.5 and 1.2.
        const double a = std::trunc(w / 32768.0);
        p.e = static_cast<float>(a * 0.001);
        p.ep = static_cast<float>((w - 32768.0 * a) * 0.001);
        p.fragment_phase = r.phase_word / 32768;
      }
    }
  } else {
    state.stored.clear();
    const int first_weak = state.NREF - state.NWEAK + 1;
    for (int i = 1; i <= state.NREF; ++i) {
      // Keeps the first NR reflections and the last NWEAK. With NREF 500, NR 200 and NWEAK 50,
      // first_weak is 451 and 201 to 450 are passed over. If the two ranges overlap, a reflection
      // is still stored once.
      if (i > state.NR && i < first_weak) continue;
      const Reflection& r = list7.records[static_cast<std::size_t>(i - 1)];
      const int low = r.phase_word % 32768;
      StoredReflection s;
      s.packed_index = state.packing.pack(r.hkl);
      s.e = static_cast<float>(trunc_int((static_cast<double>(r.key) + 0.005) * 100.0)) * 0.01f;
      s.test_phase = low / 32;
      s.restriction = low % 32;
      state.stored.push_back(s);
    }
  }
  // This runs in both modes, so every call made with a fragment halves the ratio again.
  if (state.fragment) state.sigma_ratio *= 0.5f;
}

void RelationTable::clear() {
  words_.clear();
  firsts_.clear();
  cum_.clear();
  pos_.clear();
  relationships_ = 0;
}

int RelationTable::add(std::int32_t first_word, std::int32_t second_word) {
  const int at = static_cast<int>(words_.size());
  words_.push_back(first_word);
  words_.push_back(second_word);
  firsts_.push_back(at);
  ++relationships_;
  return at;
}

// The -1 marks the opening word, and DEPACC rejects a relationship without it. The phase class
// must be zero or more, since a negative value there would make DEPACC look for a third word. The
// alpha code is in hundredths.
int RelationTable::add_triplet(int k1, int k2, int k3, int alpha_code, int phase_class) {
  alpha_code = std::clamp(alpha_code, -largest_alpha_code, largest_alpha_code);
  return add(pack_relation({k1, k2, -1}), pack_relation({k3, alpha_code, phase_class}));
}

int RelationTable::add_quartet(int k1, int k2, int k3, int k4, int alpha_code, int phase_class) {
  alpha_code = std::clamp(alpha_code, -largest_alpha_code, largest_alpha_code);
  const int at = static_cast<int>(words_.size());
  words_.push_back(pack_relation({k1, k2, -1}));
  words_.push_back(pack_relation({k3, k4, -1}));
  // Alpha and phase class need a word of their own here, because the second word is full with k3
  // and k4; its -1 tells DEPACC to read on.
  words_.push_back(pack_relation({0, alpha_code, phase_class}));
  firsts_.push_back(at);
  ++relationships_;
  return at;
}

// A counting sort. Counts become running totals, so the entries of reflection c lie in pos_ from
// cum_[c - 1] up to cum_[c]. Counts of 2, 0 and 3 give cum_ = 0, 2, 2, 5, and reflection 3 owns
// places 2 to 4. A reflection named twice in a relationship is entered twice.
void RelationTable::build_index(int nr) {
  cum_.assign(static_cast<std::size_t>(std::max(0, nr)) + 1, 0);
  auto members = [&](int position, auto&& visit) {
    const Relation r = DEPACC(*this, 0, position);
    for (int m : r.k) {
      if (m == 0) continue;
      const int c = std::abs(m);
      if (c > nr)
        corrupt(listing_line(" relationship at %d names reflection %d outside the %d phasing reflections", position, m,
                             nr));
      visit(c);
    }
  };
  for (int p : firsts_) members(p, [&](int c) { ++cum_[static_cast<std::size_t>(c)]; });
  for (std::size_t i = 1; i < cum_.size(); ++i) cum_[i] += cum_[i - 1];
  pos_.assign(static_cast<std::size_t>(cum_.back()), 0);
  std::vector<int> next(cum_.begin(), cum_.end() - 1);
  for (int p : firsts_)
    members(p, [&](int c) { pos_[static_cast<std::size_t>(next[static_cast<std::size_t>(c - 1)]++)] = p; });
}

// With ref 0 the relationship is returned as stored. Otherwise it is solved for ref: the other
// members move to the front of k, with signs and phase turned to match.
Relation DEPACC(const RelationTable& table, int ref, int position) {
  Relation r;
  if (position < 0 || position + 1 >= table.words_used())
    corrupt(listing_line(" error in subroutine depacc%8d", position));
  const std::int32_t w1 = table.word(position);
  const RelationCode first = UNPAK3(w1);
  if (first.m >= 0)
    corrupt(listing_line(" error in subroutine depacc%8d%6d%6d%12d%4d", position, first.i, first.j, w1, first.m));
  r.k[0] = first.i;
  r.k[1] = first.j;
  const RelationCode second = UNPAK3(table.word(position + 1));
  bool two_phase = false;
  if (second.m >= 0) {
    r.words = 2;
    r.k[2] = second.i;
    r.alpha = static_cast<float>(second.j) * 0.01f;
    r.phase = second.m;
    // A third number at or above the marker is not a reflection. Zeroing it makes build_index skip
    // it and INTER count a single partner.
    if (r.k[2] >= two_phase_marker) {
      r.k[2] = 0;
      two_phase = true;
    }
  } else {
    if (position + 2 >= table.words_used()) corrupt(listing_line(" error in subroutine depacc%8d", position));
    r.words = 3;
    r.k[2] = second.i;
    r.k[3] = second.j;
    const RelationCode third = UNPAK3(table.word(position + 2));
    r.alpha = static_cast<float>(third.j) * 0.01f;
    r.phase = third.m;
  }
  if (ref == 0) return r;
  int found = -1;
  for (int j = 0; j < 4; ++j)
    if (r.k[static_cast<std::size_t>(j)] != 0 && std::abs(r.k[static_cast<std::size_t>(j)]) == ref) {
      found = j;
      break;
    }
  if (found < 0)
    corrupt(
        listing_line("*****error in subroutine  depacc ******%6d%6d%6d%6d%6d", ref, r.k[0], r.k[1], r.k[2], r.k[3]));
  // Moving the others across the equation reverses their signs, unless ref itself was negative.
  // For members 5, -3, 7 with phase 4, solving for 5 gives 3, -7 and phase -4, wrapped to 20;
  // solving for 3 gives 5, 7 and phase 4. Phases count in steps of 15 degrees, so 24 is a full
  // turn.
  const int s = sign_of(r.k[static_cast<std::size_t>(found)]);
  std::array<int, 4> others{};
  std::size_t n = 0;
  for (int j = 0; j < 4; ++j)
    if (j != found) others[n++] = -s * r.k[static_cast<std::size_t>(j)];
  r.k = {others[0], others[1], others[2], 0};
  r.phase = -s * r.phase;
  if (r.phase < 0) r.phase += 24;
  if (two_phase) r.k[1] = 0;
  return r;
}

namespace {

float signed_test_phase(const PhasingState& state, int member) {
  const float p = static_cast<float>(state.at(std::abs(member)).test_phase);
  return member < 0 ? -p : p;
}

void print_subtracted(const InterRecords& records, std::ostream& out) {
  std::size_t n = 0;
  for (const InterRecord& r : records.subtracted) {
    if (n % 4 == 0) out << std::string(20, ' ');
    out << listing_line("%5d%5d%4d%7.2f   ", r.k[0], r.k[1], r.phase, static_cast<double>(r.alpha));
    if (++n % 4 == 0) out << '\n';
  }
  if (n % 4 != 0) out << '\n';
}

}  // namespace

// Modes 1 and 5 sum expected alphas for reflection i, without and with the partners' weights. Mode
// 3 passes the gain of i on to a partner that is still free, or records the relationship when none
// is. Modes 2 and 4 take the contribution of i away from its partners, and mode 2 also keeps a
// record of it.
void INTER(int mode, int i, PhasingState& state, const RelationTable& table, InterContext& context) {
  if (mode == 2) context.records.subtracted.clear();
  PhasingReflection& self = state.at(i);
  for (const int position : table.of(i)) {
    const Relation r = DEPACC(table, i, position);
    const float a = r.alpha;
    const float size = std::fabs(a);
    const int members = r.k[2] != 0 ? 3 : (r.k[1] != 0 ? 2 : 1);
    if (mode == 1) {
      const float d = size * BES(a);
      context.alpha_sum += d;
      if (r.k[1] != 0) {
        context.triplet_sum += d;
        self.spread += a * a;
      }
      continue;
    }
    if (mode == 3) {
      float w = self.weight;
      int free_count = 0;
      int free_member = 0;
      for (int m = 0; m < members; ++m) {
        const int c = std::abs(r.k[static_cast<std::size_t>(m)]);
        const PhasingReflection& o = state.at(c);
        if (o.restriction > 0) {
          w *= o.weight;
        } else {
          ++free_count;
          free_member = c;
        }
      }
      // With two or more free partners the relationship cannot yet fix a phase, so it adds
      // nothing.
      if (free_count >= 2) continue;
      if (free_count == 1) {
        float d;
        if (state.order_count <= state.starting_set) {
          const auto begin = state.order.begin();
          const auto end = begin + std::min<std::ptrdiff_t>(state.starting_set, std::ssize(state.order));
          // Members of the starting set gain no alpha from one another while that set is still
          // being entered.
          if (std::find(begin, end, free_member) != end) continue;
          d = size * w * BES(w * a);
        } else {
          d = size * w * BES(a);
        }
        state.at(free_member).alpha += d;
        continue;
      }
      // Fully known relationships are recorded only for the starting set and the next context.list
      // reflections in the order.
      if (state.starting_set + context.list < state.order_count) continue;
      InterRecords& rec = context.records;
      InterRecord entry{{r.k[0], r.k[1], r.k[2]}, r.phase, a, 0.0f};
      if (members == 1) {
        if (rec.pairs.size() < InterRecords::capacity) rec.pairs.push_back(entry);
      } else if (members == 2) {
        if (state.known_phases) {
          // Around i the relationship reads phi(i) = phi(K1) + phi(K2) + 15 phase.
          const float sum = signed_test_phase(state, i) - signed_test_phase(state, r.k[0]) -
                            signed_test_phase(state, r.k[1]) - 15.0f * static_cast<float>(r.phase);
          entry.deviation = std::fabs(BES(a) - std::cos(sum * 0.017453292f));
        }
        if (rec.triplets.size() < InterRecords::capacity) rec.triplets.push_back(entry);
      } else if (rec.quartets.size() < InterRecords::capacity) {
        rec.quartets.push_back(entry);
      }
      continue;
    }
    // Modes 2, 4 and 5 use the current weights and pass over relationships with an eliminated member.
    bool skip = false;
    float w = 1.0f;
    for (int m = 0; m < members; ++m) {
      const PhasingReflection& o = state.at(std::abs(r.k[static_cast<std::size_t>(m)]));
      if (o.eliminated()) {
        skip = true;
        break;
      }
      w *= o.weight;
    }
    if (skip) continue;
    const float t = BES(a);
    const float d = size * w * t;
    if (mode == 5) {
      context.alpha_sum += d;
      if (r.k[1] != 0) {
        context.triplet_sum += d;
        self.spread += t * t;
      }
      continue;
    }
    for (int m = 0; m < members; ++m) {
      PhasingReflection& o = state.at(std::abs(r.k[static_cast<std::size_t>(m)]));
      // Once an alpha has dropped below zero, later relationships leave it alone.
      if (o.restriction >= 0 && o.alpha >= 0.0f) o.alpha -= d;
    }
    if (mode == 2 && context.print_level >= 1 && context.records.subtracted.size() < InterRecords::capacity)
      context.records.subtracted.push_back({{r.k[0], r.k[1], 0}, r.phase, size, 0.0f});
  }
  if (mode == 2 && context.print_level == 2 && context.listing) print_subtracted(context.records, *context.listing);
}

// A Shell sort into ascending order that carries idx along with values. For n = 10, g is 8 and the
// gaps run 5, 2, 1. The last pass has gap 1, which is what guarantees full order. Equal values may
// change places relative to each other.
void SORTCO(std::span<float> values, std::span<int> idx, int n) {
  if (n < 2) return;
  int g = 2;
  if (n > 4) {
    g = 1;
    while (g * 2 < n) g *= 2;
  }
  int gap = std::min(static_cast<int>(1.5 * g) - 1, n);
  do {
    gap /= 2;
    if (gap < 1) break;
    for (int i = 0; i + gap < n; ++i) {
      for (int j = i + gap; j >= gap && values[static_cast<std::size_t>(j - gap)] > values[static_cast<std::size_t>(j)];
           j -= gap) {
        std::swap(values[static_cast<std::size_t>(j - gap)], values[static_cast<std::size_t>(j)]);
        std::swap(idx[static_cast<std::size_t>(j - gap)], idx[static_cast<std::size_t>(j)]);
      }
    }
  } while (gap > 1);
}

}  // namespace wkob92
