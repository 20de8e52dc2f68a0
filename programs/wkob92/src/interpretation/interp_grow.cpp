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

// The growing of the fragments over the status codes (hundreds: 1 unvisited, 2 candidate, 3 member; the
// rest the fragment; negative for a rejected peak with the hundreds naming the peak that rejected it).
class FragmentGrower {
 public:
  explicit FragmentGrower(State& s) : s_(s), L_(s.last_type1_peak), light_remain_(s.nsp > s.heavy) {}

  // Fragment after fragment, each in passes over the peaks until a pass gathers nothing new.
  void grow() {
    for (;;) {
      grow_fragment();
      highest_ = std::max(highest_, f_);
      if (!next_start()) break;
    }
  }

 private:
  int& code(int peak) { return s_.code(peak); }
  int partner(int i, const Bond& b) const {
    return s_.contacts[static_cast<std::size_t>(i)][static_cast<std::size_t>(b.contact)].partner;
  }
  int accepted_close(int peak, bool strictly_above) {
    for (int t : s_.too_close[static_cast<std::size_t>(peak)])
      if (strictly_above ? code(t) > 300 : hundreds(code(t)) == 3) return t;
    return 0;
  }
  double s1_of(int m) const {
    double s = 0.0;
    for (const Bond& b : s_.accepted[static_cast<std::size_t>(m)])
      s += s_.rel_height[static_cast<std::size_t>(partner(m, b))];
    return s;
  }
  bool angle_between(int i, int code_a, int code_b, int& angle) const {
    for (const Bond& b : s_.accepted[static_cast<std::size_t>(i)])
      if (b.code == code_a)
        for (const auto& [c, a] : b.angles)
          if (c == code_b) {
            angle = a;
            return true;
          }
    return false;
  }

  // The passes of one fragment from k0_; a pass that ends on a request for more starts again.
  void grow_fragment() {
    int p = 0;
    bool next_start = false;
    while (!next_start) {
      ++p;
      int gathered_in_pass = 0;
      bool restart = false;
      for (int k = k0_; k <= s_.n && !restart && !next_start; ++k) restart = visit(k, p, gathered_in_pass, next_start);
      if (restart) continue;
      if (next_start) break;
      if (gathered_in_pass == 0) break;
    }
  }

  enum class Opening { skip, first, candidate };

  // Peak k in pass p; true when what it gathered asks for another pass.
  bool visit(int k, int p, int& gathered_in_pass, bool& next_start) {
    int& ck = code(k);
    if (!s_.has_accepted[static_cast<std::size_t>(k)]) {
      ck = -(100 + f_);
      return false;
    }
    if (hundreds(ck) <= 0) return false;
    if (const int t = accepted_close(k, true)) {
      ck = -(100 * t + f_);
      return false;
    }
    const std::size_t n_acc = s_.accepted[static_cast<std::size_t>(k)].size();
    bool first = false;
    if (p == 1 && k == k0_) {
      const Opening opening = open_fragment(k, n_acc, next_start);
      if (opening == Opening::skip) return false;
      first = opening == Opening::first;
    }
    if (hundreds(ck) != 2) return false;

    const Joined joined = join_fragment(k, first, n_acc, gathered_in_pass);
    if (!joined.any_accepted && !joined.finished) ck = (k <= L_ || !light_remain_) ? 300 + f_ : 0;
    if (ck > 300 && !settle_too_close(k)) return false;
    return joined.request;
  }

  // The first peak of a pass's start: with accepted bonds it becomes a candidate that looks at its first
  // partner; without them it stands alone unless a too-close peak met before rejects it.
  Opening open_fragment(int k, std::size_t n_acc, bool& next_start) {
    int& ck = code(k);
    if (n_acc > 0) {
      ck = 200 + f_;
      return Opening::first;
    }
    if (k > L_ && light_remain_) {
      ck = 0;
      return Opening::skip;
    }
    ck = 300 + f_;
    const auto& tc = s_.too_close[static_cast<std::size_t>(k)];
    if (tc.empty()) {
      next_start = true;
      return Opening::skip;
    }
    for (int t : tc) {
      if (t <= k && code(t) >= 0) {
        ck = -(100 * t + f_);
        return Opening::skip;
      }
      if (t > k && code(t) > 0) code(t) = -(100 * k + f_);
    }
    ck = 200 + f_;
    return Opening::first;
  }

  struct Joined {
    bool request = false, finished = false, any_accepted = false;
  };

  // A candidate joins its fragment and looks at its first accepted partner: fragments that meet there are
  // merged, and the partners around it are gathered and settled.
  Joined join_fragment(int k, bool first, std::size_t n_acc, int& gathered_in_pass) {
    int& ck = code(k);
    if (fragment_of(ck) != 0) f_ = fragment_of(ck);
    ck = 300 + f_;
    Joined out;
    bool first_done = false;
    for (const Bond& e : s_.accepted[static_cast<std::size_t>(k)]) {
      const int j = partner(k, e);
      if (code(j) < 0) continue;
      bool as_accepted = false;
      if (first && !first_done) {
        first_done = true;
        if (const int t = accepted_close(j, true)) {
          code(j) = -(100 * t + f_);
          continue;
        }
        if (hundreds(code(j)) != 3) code(j) = 200 + f_;
        if (n_acc == 1) {
          out.finished = true;
          break;
        }
        as_accepted = true;
      }
      if (!as_accepted && hundreds(code(j)) != 3) continue;
      out.any_accepted = true;
      if (hundreds(code(j)) == 3 && fragment_of(code(j)) != f_) {
        merge_into(fragment_of(code(j)));
        if (n_acc == 1) {
          out.finished = true;
          break;
        }
      }
      out.finished = true;
      if (!gather_at(k, j, e)) break;
      gathered_in_pass += static_cast<int>(gathered_.size());
      if (gathered_.size() == 1) {
        if (hundreds(code(gathered_[0].peak)) != 3) code(gathered_[0].peak) = 200 + f_;
        out.request = true;
      } else if (gathered_.size() >= 2) {
        out.request = settle_competitors(k, j);
      }
      break;
    }
    return out;
  }

  // The current fragment's peaks go over to fragment `other`, which it has met.
  void merge_into(int other) {
    for (int q = 1; q <= s_.n; ++q)
      if (code(q) > 0 && fragment_of(code(q)) == f_) code(q) = hundreds(code(q)) * 100 + other;
    f_ = other;
  }

  // The peaks around k seen from its partner j, whose angle at k fits k's coordination window; false when
  // a member out of the window rejects k itself.
  bool gather_at(int k, int j, const Bond& e) {
    gathered_.clear();
    for (const auto& [code_b, angle] : e.angles) {
      const int m = State::decode(code_b).peak;
      if (code(m) <= 0) continue;
      if (accepted_close(m, false)) {
        code(m) = 0;
        continue;
      }
      if (!s_.CNTANG(k, angle)) {
        if (hundreds(code(m)) == 3) {
          code(k) = -(100 * j + f_);
          return false;
        }
        code(m) = -(100 * j + f_);
        continue;
      }
      if (gathered_.size() < 30) gathered_.push_back(Gathered{m, code_b, hundreds(code(m)), s1_of(m)});
    }
    return true;
  }

  // Competing partners: those whose mutual angle at k fits are compatible; the best scored (relative
  // heights of the peak, of its own partners and of its compatible competitors, members first) is taken
  // and its incompatible competitors rejected, until none is left. False when two members do not fit.
  bool settle_competitors(int k, int j) {
    const std::size_t M = gathered_.size();
    std::vector<char> compatible(M * M, 0);
    for (std::size_t a = 0; a < M; ++a)
      for (std::size_t b = 0; b < M; ++b) {
        if (a == b) continue;
        int angle = 0;
        if (!angle_between(k, gathered_[a].bond_code, gathered_[b].bond_code, angle)) continue;
        if (!s_.CNTANG(k, angle)) {
          if (gathered_[a].cls == 3 && gathered_[b].cls == 3) {
            code(k) = -(100 * j + f_);
            return false;
          }
          continue;
        }
        compatible[a * M + b] = 1;
        gathered_[a].s2 += s_.rel_height[static_cast<std::size_t>(gathered_[b].peak)];
      }
    for (Gathered& q : gathered_)
      q.score = 0.33 * q.s1 + 10.0 * q.cls + 2.0 * s_.rel_height[static_cast<std::size_t>(q.peak)] + q.s2;
    for (;;) {
      std::size_t best = M;
      for (std::size_t q = 0; q < M; ++q)
        if (!gathered_[q].done && gathered_[q].score > 0.0 && (best == M || gathered_[q].score > gathered_[best].score))
          best = q;
      if (best == M || gathered_[best].score < 0.001) return true;
      Gathered& chosen = gathered_[best];
      chosen.done = true;
      chosen.score = 0.0;
      if (hundreds(code(chosen.peak)) != 3) code(chosen.peak) = 200 + f_;
      for (std::size_t q = 0; q < M; ++q) {
        if (q == best || gathered_[q].done || compatible[best * M + q]) continue;
        gathered_[q].done = true;
        gathered_[q].score = 0.0;
        if (gathered_[q].peak != chosen.peak) code(gathered_[q].peak) = -(100 * chosen.peak + f_);
      }
    }
  }

  // An accepted peak settles its too-close partners: one met before that is already a member rejects it
  // (false), later ones are rejected by it.
  bool settle_too_close(int k) {
    for (int t : s_.too_close[static_cast<std::size_t>(k)]) {
      if (t <= k && code(t) >= 300) {
        if (t == k) continue;
        code(k) = -(100 * t + f_);
        return false;
      }
      if (t > k && code(t) > 0) code(t) = -(100 * k + f_);
    }
    return true;
  }

  // The next start: a peak not yet visited opens a new fragment, a waiting candidate goes on with its own.
  // False when none is left.
  bool next_start() {
    int from = 1;
    if (code(k0_) == 100) {
      code(k0_) = (k0_ > L_ && light_remain_) ? 0 : 300 + f_;
      if (k0_ == s_.n) return false;
      from = k0_ + 1;
    }
    int found = 0;
    for (int q = from; q <= s_.n; ++q)
      if (hundreds(code(q)) == 1 || hundreds(code(q)) == 2) {
        found = q;
        break;
      }
    if (found == 0) return false;
    k0_ = found;
    if (hundreds(code(found)) == 1) {
      f_ = std::min(highest_ + 1, 99);
      highest_ = f_;
    } else {
      f_ = fragment_of(code(found));
    }
    return true;
  }

  State& s_;
  const int L_;
  const bool light_remain_;
  int f_ = 1, highest_ = 1, k0_ = 1;
  std::vector<Gathered> gathered_;
};

// Count, dissolve lone peaks below the heavy ones, close the numbering up, largest first.
void number_fragments(State& s) {
  const int L = s.last_type1_peak;
  const int n = s.n;
  auto code = [&](int q) -> int& { return s.code(q); };
  std::array<int, 101> count{};
  auto recount = [&] {
    count.fill(0);
    for (int q = 1; q <= n; ++q)
      if (hundreds(code(q)) == 3) ++count[static_cast<std::size_t>(std::min(fragment_of(code(q)), 100))];
  };
  recount();
  int& nf = s.nf;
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
  s.counts.assign(static_cast<std::size_t>(nf + 1), 0);
  for (int fr = 1; fr <= nf; ++fr) s.counts[static_cast<std::size_t>(fr)] = count[static_cast<std::size_t>(fr)];
}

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
  FragmentGrower(*this).grow();
  number_fragments(*this);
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
