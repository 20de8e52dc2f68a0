// Fragment growing: from the strongest free peak a fragment grows over the accepted bonds; at every new
// member the bond angles are checked against the window of its coordination type, competing partners are
// settled by a score of relative heights, fragments that meet are merged, and the largest becomes
// fragment 1. After the fragments are stored the bonds are listed for the display.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "interp_state.hpp"

namespace wkob92::interp {

namespace {

int hundreds(int code) { return code / 100; }
int fragment_of(int code) { return std::abs(code) % 100; }

struct Gathered {
  int peak = 0;
  int bond_code = 0;
  int cls = 0;
  double s1 = 0.0;
  double s2 = 0.0;
  double score = 0.0;
  bool done = false;
};

}  // namespace

bool State::CNTANG(int i, int angle) const {
  static constexpr int window[4][2] = {{0, 0}, {55, 180}, {85, 145}, {55, 180}};
  const int type = coordination_of(i);
  if (type < 1 || type > 3) {
    listing << ' ' << type << ' ' << i << '\n';
    throw InterpretationStop("coordination type " + std::to_string(type) + " of peak " + std::to_string(i));
  }
  return angle >= window[type][0] && angle <= window[type][1];
}

void State::INTCLU() {
  const int L = last_type1_peak;
  const bool light_remain = nsp > heavy;
  auto partner = [&](int i, const Bond& b) {
    return contacts[static_cast<std::size_t>(i)][static_cast<std::size_t>(b.contact)].partner;
  };
  auto accepted_close = [&](int peak, bool strictly_above) {
    for (int t : too_close[static_cast<std::size_t>(peak)])
      if (strictly_above ? code(t) > 300 : hundreds(code(t)) == 3) return t;
    return 0;
  };
  auto s1_of = [&](int m) {
    double s = 0.0;
    for (const Bond& b : accepted[static_cast<std::size_t>(m)])
      s += rel_height[static_cast<std::size_t>(partner(m, b))];
    return s;
  };
  auto angle_between = [&](int i, int code_a, int code_b, int& angle) {
    for (const Bond& b : accepted[static_cast<std::size_t>(i)])
      if (b.code == code_a)
        for (const auto& [c, a] : b.angles)
          if (c == code_b) {
            angle = a;
            return true;
          }
    return false;
  };

  int f = 1, highest = 1, k0 = 1;
  std::vector<Gathered> gathered;
  for (;;) {
    int p = 0;
    bool next_start = false;
    while (!next_start) {
      ++p;
      int gathered_in_pass = 0;
      bool restart = false;
      for (int k = k0; k <= n && !restart && !next_start; ++k) {
        int& ck = code(k);
        if (!has_accepted[static_cast<std::size_t>(k)]) {
          ck = -(100 + f);
          continue;
        }
        if (hundreds(ck) <= 0) continue;
        if (const int t = accepted_close(k, true)) {
          ck = -(100 * t + f);
          continue;
        }
        const std::size_t n_acc = accepted[static_cast<std::size_t>(k)].size();
        bool first = false;
        if (p == 1 && k == k0) {
          if (n_acc > 0) {
            ck = 200 + f;
            first = true;
          } else {
            if (k > L && light_remain) {
              ck = 0;
              continue;
            }
            ck = 300 + f;
            const auto& tc = too_close[static_cast<std::size_t>(k)];
            if (tc.empty()) {
              next_start = true;
              continue;
            }
            bool rejected = false;
            for (int t : tc) {
              if (t <= k && code(t) >= 0) {
                ck = -(100 * t + f);
                rejected = true;
                break;
              }
              if (t > k && code(t) > 0) code(t) = -(100 * k + f);
            }
            if (rejected) continue;
            ck = 200 + f;
            first = true;
          }
        }
        if (hundreds(ck) != 2) continue;

        // A candidate joins its fragment and looks at its first accepted partner.
        if (fragment_of(ck) != 0) f = fragment_of(ck);
        ck = 300 + f;
        bool request = false, finished = false, any_accepted = false, first_done = false;
        for (const Bond& e : accepted[static_cast<std::size_t>(k)]) {
          const int j = partner(k, e);
          if (code(j) < 0) continue;
          bool as_accepted = false;
          if (first && !first_done) {
            first_done = true;
            if (const int t = accepted_close(j, true)) {
              code(j) = -(100 * t + f);
              continue;
            }
            if (hundreds(code(j)) != 3) code(j) = 200 + f;
            if (n_acc == 1) {
              finished = true;
              break;
            }
            as_accepted = true;
          }
          if (!as_accepted && hundreds(code(j)) != 3) continue;
          any_accepted = true;
          if (hundreds(code(j)) == 3 && fragment_of(code(j)) != f) {
            const int other = fragment_of(code(j));
            for (int q = 1; q <= n; ++q)
              if (code(q) > 0 && fragment_of(code(q)) == f) code(q) = hundreds(code(q)) * 100 + other;
            f = other;
            if (n_acc == 1) {
              finished = true;
              break;
            }
          }
          // Angles at k with j as reference.
          gathered.clear();
          bool rejected = false;
          for (const auto& [code_b, angle] : e.angles) {
            const int m = decode(code_b).peak;
            if (code(m) <= 0) continue;
            if (accepted_close(m, false)) {
              code(m) = 0;
              continue;
            }
            if (!CNTANG(k, angle)) {
              if (hundreds(code(m)) == 3) {
                ck = -(100 * j + f);
                rejected = true;
                break;
              }
              code(m) = -(100 * j + f);
              continue;
            }
            if (gathered.size() < 30) gathered.push_back(Gathered{m, code_b, hundreds(code(m)), s1_of(m)});
          }
          finished = true;
          if (rejected) break;
          gathered_in_pass += static_cast<int>(gathered.size());
          if (gathered.size() == 1) {
            if (hundreds(code(gathered[0].peak)) != 3) code(gathered[0].peak) = 200 + f;
            request = true;
          } else if (gathered.size() >= 2) {
            const std::size_t M = gathered.size();
            std::vector<char> compatible(M * M, 0);
            for (std::size_t a = 0; a < M && !rejected; ++a)
              for (std::size_t b = 0; b < M; ++b) {
                if (a == b) continue;
                int angle = 0;
                if (!angle_between(k, gathered[a].bond_code, gathered[b].bond_code, angle)) continue;
                if (!CNTANG(k, angle)) {
                  if (gathered[a].cls == 3 && gathered[b].cls == 3) {
                    ck = -(100 * j + f);
                    rejected = true;
                    break;
                  }
                  continue;
                }
                compatible[a * M + b] = 1;
                gathered[a].s2 += rel_height[static_cast<std::size_t>(gathered[b].peak)];
              }
            if (rejected) break;
            for (Gathered& q : gathered)
              q.score = 0.33 * q.s1 + 10.0 * q.cls + 2.0 * rel_height[static_cast<std::size_t>(q.peak)] + q.s2;
            for (;;) {
              std::size_t best = M;
              for (std::size_t q = 0; q < M; ++q)
                if (!gathered[q].done && gathered[q].score > 0.0 &&
                    (best == M || gathered[q].score > gathered[best].score))
                  best = q;
              if (best == M || gathered[best].score < 0.001) {
                request = true;
                break;
              }
              Gathered& chosen = gathered[best];
              chosen.done = true;
              chosen.score = 0.0;
              if (hundreds(code(chosen.peak)) != 3) code(chosen.peak) = 200 + f;
              for (std::size_t q = 0; q < M; ++q) {
                if (q == best || gathered[q].done || compatible[best * M + q]) continue;
                gathered[q].done = true;
                gathered[q].score = 0.0;
                if (gathered[q].peak != chosen.peak) code(gathered[q].peak) = -(100 * chosen.peak + f);
              }
            }
          }
          break;
        }
        if (!any_accepted && !finished) ck = (k <= L || !light_remain) ? 300 + f : 0;
        // Wrap-up: an accepted peak settles its too-close partners.
        if (ck > 300) {
          bool rejected = false;
          for (int t : too_close[static_cast<std::size_t>(k)]) {
            if (t <= k && code(t) >= 300) {
              if (t == k) continue;
              ck = -(100 * t + f);
              rejected = true;
              break;
            }
            if (t > k && code(t) > 0) code(t) = -(100 * k + f);
          }
          if (rejected) continue;
        }
        if (request) restart = true;
      }
      if (restart) continue;
      if (next_start) break;
      if (gathered_in_pass == 0) break;
    }
    highest = std::max(highest, f);
    // The next start: a peak not yet visited opens a new fragment, a waiting candidate goes on with its own.
    int from = 1;
    if (code(k0) == 100) {
      code(k0) = (k0 > L && light_remain) ? 0 : 300 + f;
      if (k0 == n) break;
      from = k0 + 1;
    }
    int found = 0;
    for (int q = from; q <= n; ++q)
      if (hundreds(code(q)) == 1 || hundreds(code(q)) == 2) {
        found = q;
        break;
      }
    if (found == 0) break;
    k0 = found;
    if (hundreds(code(found)) == 1) {
      f = std::min(highest + 1, 99);
      highest = f;
    } else {
      f = fragment_of(code(found));
    }
  }

  // Count, dissolve lone peaks below the heavy ones, close the numbering up, largest first.
  std::array<int, 101> count{};
  auto recount = [&] {
    count.fill(0);
    for (int q = 1; q <= n; ++q)
      if (hundreds(code(q)) == 3) ++count[static_cast<std::size_t>(std::min(fragment_of(code(q)), 100))];
  };
  recount();
  nf = 0;
  for (int fr = 1; fr <= 100; ++fr)
    if (count[static_cast<std::size_t>(fr)] > 0) nf = fr;
  if (nf >= 2) {
    for (int q = 1; q <= n; ++q)
      if (hundreds(code(q)) == 3 && count[static_cast<std::size_t>(fragment_of(code(q)))] == 1 && q - 1 > L) {
        count[static_cast<std::size_t>(fragment_of(code(q)))] = 0;
        code(q) = 0;
      }
    std::array<int, 101> renumber{};
    int kept = 0;
    for (int fr = 1; fr <= 100; ++fr) {
      if (count[static_cast<std::size_t>(fr)] > 0) ++kept;
      renumber[static_cast<std::size_t>(fr)] = std::max(kept, 1);
    }
    for (int q = 1; q <= n; ++q) {
      const int c = code(q);
      if (c == 0 || fragment_of(c) == 0) continue;
      const int moved = hundreds(std::abs(c)) * 100 + renumber[static_cast<std::size_t>(fragment_of(c))];
      code(q) = c < 0 ? -moved : moved;
    }
    recount();
    nf = kept;
    int largest = 1;
    for (int fr = 1; fr <= nf; ++fr)
      if (count[static_cast<std::size_t>(fr)] >= count[static_cast<std::size_t>(largest)]) largest = fr;
    if (largest != 1)
      for (int q = 1; q <= n; ++q) {
        const int c = code(q);
        const int fr = fragment_of(c);
        if (c == 0 || (fr != 1 && fr != largest)) continue;
        const int moved = hundreds(std::abs(c)) * 100 + (fr == 1 ? largest : 1);
        code(q) = c < 0 ? -moved : moved;
      }
    recount();
  }
  counts.assign(static_cast<std::size_t>(nf + 1), 0);
  for (int fr = 1; fr <= nf; ++fr) counts[static_cast<std::size_t>(fr)] = count[static_cast<std::size_t>(fr)];
}

void State::BONDER() {
  bond_list.clear();
  bond_points.clear();
  bond_point_fragments.clear();
  for (std::size_t k = 0; k < fragments.size(); ++k)
    for (const ConnectionRecord& rec : fragments[k].records) {
      const int i = rec.peak;
      for (int entry : rec.entries) {
        const int j = entry / 10;
        if (j <= i || entry % 10 != 0) continue;
        Vec3 v{};
        for (int a = 0; a < 3; ++a)
          v[a] = table_b[static_cast<std::size_t>(i)].x[a] - table_b[static_cast<std::size_t>(j)].x[a];
        if (std::sqrt(norm2(v)) > upper_of(i, j)) continue;
        bond_list.push_back({i, j});
        for (double third : {1.0 / 3.0, 2.0 / 3.0}) {
          Vec3 point{};
          for (int a = 0; a < 3; ++a) point[a] = table_b[static_cast<std::size_t>(i)].x[a] - third * v[a];
          bond_points.push_back(point);
          bond_point_fragments.push_back(std::abs(code(i)) % 100);
        }
      }
    }
}

}  // namespace wkob92::interp
