// Ring systems of a fragment: terminal peaks are peeled off its connection graph until only rings remain;
// the rings are then walked peak by peak, each moved to the image nearest the peak it was reached from,
// and a ring bond that closes only through another cell is reported as polymeric.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "fields.hpp"
#include "interp_state.hpp"

namespace wkob92::interp {

// CHANEL finds which peaks of fragment k lie on rings, and SORDA then lays those peaks out, asking
// MNDST at each step which bonded peak to enter next. They share the fragment's connection
// records, whose entries hold ten times the partner number plus an image counter, and Rings::d,
// which changes meaning on the way: bonds left after peeling, then ring bonds per peak, and after
// SORDA 2 for a placed peak and 0 for the rest. SORDA needs the Rings that CHANEL filled for the
// same fragment and moves positions in table_b.
State::Rings State::CHANEL(int k, bool quiet) {
  Rings rings;
  rings.d.assign(static_cast<std::size_t>(n + 1), 0);
  const Fragment& fr = fragments[static_cast<std::size_t>(k - 1)];
  if (counts[static_cast<std::size_t>(k)] <= 1) return rings;
  for (const ConnectionRecord& rec : fr.records)
    rings.d[static_cast<std::size_t>(rec.peak)] = static_cast<int>(rec.entries.size());
  // Each pass peels the first peak with one bond left and starts again from peak 1, because a
  // removal can leave a lower-numbered partner terminal. In a chain 1-2-3 the counts 1, 2, 1
  // become 0, 1, 1 and then -1, 0, 0, as peak 2 also takes its bond off the already peeled peak 1.
  // Counts can thus fall below zero, which is why survivors are picked with > 0.
  for (bool peeled = true; peeled;) {
    peeled = false;
    for (int i = 1; i <= n; ++i) {
      const ConnectionRecord* rec = fr.record(i);
      if (!rec || rings.d[static_cast<std::size_t>(i)] != 1) continue;
      rings.d[static_cast<std::size_t>(i)] = 0;
      // Each partner loses every entry that points back, once however many images join the two.
      std::vector<int> seen;
      for (int e : rec->entries) {
        const int p = e / 10;
        if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
        seen.push_back(p);
        if (const ConnectionRecord* back = fr.record(p))
          for (int b : back->entries)
            if (b / 10 == i) --rings.d[static_cast<std::size_t>(p)];
      }
      peeled = true;
      break;
    }
  }
  // What peeling leaves also holds the chains that join two rings (a glycosidic oxygen, a CH2 between two
  // phenyls); a bond whose removal separates its two peaks lies on no ring, so only the other bonds count.
  struct Edge {
    int a, b;
    bool bridge;
  };
  std::vector<Edge> edges;
  for (const ConnectionRecord& rec : fr.records) {
    if (rings.d[static_cast<std::size_t>(rec.peak)] <= 0) continue;
    for (int e : rec.entries) {
      const int p = e / 10;
      // Taking a bond only from its lower-numbered peak gives one edge when both records list it,
      // and leaves out a peak bonded to its own image. Entries 50 and 51 of peak 4 still give two
      // edges 4-5, so two peaks joined through two images count as a ring.
      if (p > rec.peak && rings.d[static_cast<std::size_t>(p)] > 0) edges.push_back({rec.peak, p, false});
    }
  }
  std::vector<int> queue;
  std::vector<char> reached(static_cast<std::size_t>(n + 1));
  for (std::size_t x = 0; x < edges.size(); ++x) {
    std::fill(reached.begin(), reached.end(), 0);
    queue.assign(1, edges[x].a);
    reached[static_cast<std::size_t>(edges[x].a)] = 1;
    // Walks from a over the edges other than x; getting to b means another route closes a ring
    // through x.
    for (std::size_t q = 0; q < queue.size() && !reached[static_cast<std::size_t>(edges[x].b)]; ++q)
      for (std::size_t y = 0; y < edges.size(); ++y) {
        if (y == x) continue;
        const int u = queue[q];
        // v is 0 when edge y does not touch u, which works because peaks are numbered from 1.
        const int v = edges[y].a == u ? edges[y].b : edges[y].b == u ? edges[y].a : 0;
        if (v != 0 && !reached[static_cast<std::size_t>(v)]) {
          reached[static_cast<std::size_t>(v)] = 1;
          queue.push_back(v);
        }
      }
    edges[x].bridge = !reached[static_cast<std::size_t>(edges[x].b)];
  }
  // From here d counts ring bonds: 2 for a plain ring peak, 3 or more where rings meet, 0
  // elsewhere. It cannot be 1, since a ring passing through a peak uses two of its bonds.
  std::fill(rings.d.begin(), rings.d.end(), 0);
  for (const Edge& e : edges)
    if (!e.bridge) {
      ++rings.d[static_cast<std::size_t>(e.a)];
      ++rings.d[static_cast<std::size_t>(e.b)];
    }
  // Ring systems: the peaks joined by ring bonds.
  std::vector<int> system(static_cast<std::size_t>(n + 1), 0);
  for (int i = 1; i <= n; ++i) {
    if (rings.d[static_cast<std::size_t>(i)] < 2 || system[static_cast<std::size_t>(i)]) continue;
    rings.systems.emplace_back();
    queue.assign(1, i);
    system[static_cast<std::size_t>(i)] = static_cast<int>(rings.systems.size());
    for (std::size_t q = 0; q < queue.size(); ++q)
      for (const Edge& e : edges) {
        if (e.bridge) continue;
        const int u = queue[q];
        const int v = e.a == u ? e.b : e.b == u ? e.a : 0;
        if (v != 0 && !system[static_cast<std::size_t>(v)]) {
          system[static_cast<std::size_t>(v)] = system[static_cast<std::size_t>(i)];
          queue.push_back(v);
        }
      }
    rings.systems.back() = queue;
    // SORDA looks peaks up here with binary_search, which the order of the walk would break.
    std::sort(rings.systems.back().begin(), rings.systems.back().end());
  }
  for (int i = 1; i <= n; ++i) {
    if (rings.d[static_cast<std::size_t>(i)] >= 2) rings.ring.push_back(i);
    if (rings.d[static_cast<std::size_t>(i)] >= 3) rings.fusion.push_back(i);
  }
  // Only this list is cut; d, fusion and systems keep their full contents.
  if (rings.ring.size() > 500) rings.ring.resize(500);
  if (print > 0 && !quiet && !rings.fusion.empty()) {
    listing << "\n fragment n." << iw(k, 2) << " ,fused rings could be found around peaks \n";
    for (std::size_t q = 0; q < rings.fusion.size(); ++q) {
      if (q > 0 && q % 19 == 0) listing << '\n';
      if (q % 19 == 0) listing << ' ';
      listing << iw(rings.fusion[q], 4);
    }
    listing << '\n';
  }
  return rings;
}

// Picks the peak to enter next from c, or returns 0 when none is left. The weights steer it: 0 is
// off the rings, negative is already placed, 40 is a fusion peak that has its position but is not
// yet retired, and other positive values are unvisited. On the way it notes in pairs the bonds to
// placed peaks that close only through another image.
int State::MNDST(const Fragment& fr, int c, int s0, const std::vector<int>& w, const std::vector<int>& path,
                 std::vector<std::array<int, 2>>& pairs) const {
  const ConnectionRecord* rec = fr.record(c);
  if (!rec || rec->entries.empty()) return 0;
  int reference = s0;
  int choice = 0;
  double choice_score = 0.0, highest_score = -1.0;
  // With c last on the path, this is the peak the walk came from, so the bond back is neither a
  // step nor a closure. Retired peaks stand negated in path, hence the abs.
  const int before_last = path.size() >= 2 ? std::abs(path[path.size() - 2]) : 0;
  for (int e : rec->entries) {
    const int p = e / 10;
    const int wp = w[static_cast<std::size_t>(p)];
    if (wp == 0 || p == before_last) continue;
    // Distances are taken from the start s0 until its own entry turns up; that entry and the later
    // ones are taken from c. So when a ring 1 to 6 closes, the bond 6-1 is tested from peak 6.
    if (p == s0) reference = c;
    bool elsewhere = true;
    double d = 0.0;
    if (p != c) {
      Vec3 position{};
      elsewhere = JUPXYZ(reference, p, position, d);
    }
    if (elsewhere && wp < 0 && pairs.size() < 200) {
      const bool known = std::any_of(pairs.begin(), pairs.end(), [&](const std::array<int, 2>& q) {
        return (q[0] == c && q[1] == p) || (q[0] == p && q[1] == c);
      });
      if (!known) pairs.push_back({c, p});
    }
    if (p == c || wp <= 0) continue;
    // The penalty makes an open fusion peak the last resort: at distance 1.4 it scores 101.4 and
    // gives way to a later unvisited peak at 2.0, and it is passed over once there is a choice.
    const double penalty = wp == 40 ? 100.0 : 0.0;
    if (penalty > 0.0 && choice != 0) continue;
    const double score = penalty + d;
    if (choice == 0 || score < highest_score) {
      choice = p;
      choice_score = score;
    }
    highest_score = std::max(highest_score, score);
  }
  (void)choice_score;
  return choice;
}

// Walks the ring peaks, steered by a level that names the weight to start from. Without fusion
// peaks a single walk is made at level 2. Otherwise the first peak with the highest count starts,
// fusion peaks met on the way are set to 40, level 40 takes them as starts and retires them to -3,
// and level -3 goes over the retired ones for branches not yet entered.
void State::SORDA(int k, Rings& rings, Interpretation& result) {
  const Fragment& fr = fragments[static_cast<std::size_t>(k - 1)];
  std::vector<int> w(rings.d);
  for (int& v : w)
    if (v < 2) v = 0;
  std::vector<int> path;
  std::vector<std::array<int, 2>> pairs;
  int level = rings.fusion.empty() ? 2 : 3;
  for (int i = 1; i <= n; ++i) level = std::max(level, w[static_cast<std::size_t>(i)]);

  int s = 1;
  // Every step places a peak or retires a fusion peak, so the walk ends; the bound only guards the tables.
  for (long guard = 0; guard < 100L * (n + 1) * (n + 1); ++guard) {
    int i = 0;
    for (int q = s; q <= n; ++q)
      if (w[static_cast<std::size_t>(q)] == level) {
        i = q;
        break;
      }
    if (i == 0) {
      if (level == -3 || level == 2) break;
      level = level == 40 ? -3 : 40;
      s = 1;
      continue;
    }
    s = i;
    int& wi = w[static_cast<std::size_t>(i)];
    if (level == 40) {
      wi = -3;
      path.push_back(-i);
    } else if (level >= 3 && level <= 39) {
      level = 40;
      wi = 40;
      path.push_back(i);
    } else if (level == 2) {
      wi = -2;
      path.push_back(i);
    }
    const int start = i;
    int current = i;
    bool over = false, rescan_from_one = false, rescan_next = false;
    for (;;) {
      const int next = MNDST(fr, current, start, w, path, pairs);
      if (next == 0) {
        if (level == -3) {
          if (s >= n) over = true;
          rescan_next = true;
        } else if (level == 2) {
          over = true;
        } else {
          rescan_from_one = true;
        }
        break;
      }
      // A retired peak still had a way on, so the level returns to 40 to give fusion peaks met on
      // this walk their turn.
      if (level == -3) level = 40;
      int& wn = w[static_cast<std::size_t>(next)];
      // A peak at 40 already has its position, so the walk ends on it without moving it.
      if (wn == 40) {
        wn = -3;
        rescan_from_one = true;
        break;
      }
      Vec3 position{};
      double distance = 0.0;
      // The position of current is the reference, so it must be settled before next is moved. A
      // false result leaves table_b as it is.
      if (JUPXYZ(current, next, position, distance)) table_b[static_cast<std::size_t>(next)].x = position;
      wn = (wn >= 3 && wn <= 39) ? 40 : -2;
      path.push_back(next);
      current = next;
    }
    if (over) break;
    if (rescan_next) s = s + 1;
    if (rescan_from_one) s = 1;
  }
  // Only the ring system the walk started in counts as placed: a second system of the same fragment was
  // walked around its own start, not beside the first, and is reached again by the growth from it.
  const std::vector<int>* first_system = nullptr;
  if (!path.empty())
    for (const auto& sys : rings.systems)
      if (std::binary_search(sys.begin(), sys.end(), std::abs(path.front()))) first_system = &sys;
  for (int i = 1; i <= n; ++i) {
    const bool placed = w[static_cast<std::size_t>(i)] <= -2 && first_system &&
                        std::binary_search(first_system->begin(), first_system->end(), i);
    // CHGXYZ takes 2 as placed; ring peaks set to 0 here are left for its outward growth.
    rings.d[static_cast<std::size_t>(i)] = placed ? 2 : 0;
  }
  if (pairs.size() > 1) {
    std::vector<std::array<int, 2>> kept;
    for (const auto& q : pairs)
      if (std::none_of(kept.begin(), kept.end(), [&](const std::array<int, 2>& r) {
            return (r[0] == q[0] && r[1] == q[1]) || (r[0] == q[1] && r[1] == q[0]);
          }))
        kept.push_back(q);
    pairs = kept;
  }
  if (!pairs.empty()) {
    if (print > 0) {
      listing << " interpretation finds a polimeric structure through bond(s) ";
      for (std::size_t q = 0; q < pairs.size(); ++q) {
        // Breaks come before pairs 4, 12 and 20: three beside the heading, then eight to a line.
        if (q == 3 || (q > 3 && (q - 3) % 8 == 0)) listing << '\n';
        listing << iw(pairs[q][0], 3) << iw(pairs[q][1], 3) << "    ";
      }
      listing << '\n';
    }
    result.polymeric_bonds.insert(result.polymeric_bonds.end(), pairs.begin(), pairs.end());
  }
}

}  // namespace wkob92::interp
