/*
 * Builds four-phase relationships by joining pairs of triplets that share a weak reflection, and
 * keeps those whose cosine is expected to be negative. NEGQ drives the work: quartet_search has
 * RECIP fill a table of what is known about each reflection, GEEST marks absences and special
 * reflections in it, and the other two cross vectors are looked up there. Quartets with a special
 * cross vector are also summed over their symmetry-equivalent forms. In acentric groups, quartets
 * of low reliability go to a separate enantiomorph list. The triplets must arrive grouped by weak
 * reflection.
 */
#include "wkob92/quartets.hpp"

#include "wkob92/listing_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>

#include "fortio/edit.hpp"
#include "wkob92/invar_distribution.hpp"
#include "wkob92/statistics.hpp"
#include "wkob92/structure_file.hpp"

namespace wkob92 {

namespace {

Hkl operator+(const Hkl& a, const Hkl& b) { return {a.h + b.h, a.k + b.k, a.l + b.l}; }
Hkl scaled(int s, const Hkl& a) { return {s * a.h, s * a.k, s * a.l}; }

// Once this many negative quartets are held, a new one can only displace the weakest. The
// enantiomorph list has no such exchange and simply stops growing at its own limit.
constexpr std::size_t negative_capacity = 750;
constexpr std::size_t enantiomorph_capacity = 500;
// Candidates met after the negative list is full are counted against this limit, whether or not
// they displace an entry; reaching it ends the whole search.
constexpr int overflow_limit = 2000;
constexpr std::size_t cross_list_places = 180;

Hkl along(int axis, int v) {
  Hkl h;
  (axis == 0 ? h.h : axis == 1 ? h.k : h.l) = v;
  return h;
}

// The marking of one group: per operator and pass its axis codes, and the translation orders.
class SymmetryMarking {
 public:
  SymmetryMarking(const InvariantSelection& sel, CrossTable& table, std::ostream& out)
      : sel_(sel), table_(table), out_(out), trace_(sel.settings.print_level >= 3) {}

  // Each operation is reduced to I - sigma R, whose pattern of zeros shows which reflections it
  // carries into themselves (sigma 1) or into their opposites (sigma -1). Those reflections are
  // then marked absent where the translation breaks their index rule, and special elsewhere. The
  // second pass is needed only for centric groups.
  void run() {
    const int passes = sel_.centric ? 2 : 1;
    for (int s = 0; s < sel_.nsym; ++s) {
      const SymOp& op = sel_.symmetry.operators[static_cast<std::size_t>(s)];
      std::array<int, 3> orders{};
      for (std::size_t i = 0; i < 3; ++i) {
        const double t = op.tran[i] / 24.0;
        if (t < 0.001) continue;
        // Looks for the first multiple of 1 / t that is a whole number, which is the period of the
        // index rule. A translation of 18/24 gives 1.33, 2.67 and then 4, so the order is 4; 12/24
        // gives 2 at once. An order of 0 stands for no translation along the axis.
        for (int k = 1; k <= 8; ++k) {
          const double x = k / t + 0.0001;
          orders[i] = static_cast<int>(x);
          if (x - orders[i] <= 0.001) break;
        }
      }
      for (int p = 0; p < passes; ++p) {
        const int sigma = p == 0 ? 1 : -1;
        xtalmath::SymOp::Rot m{};
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) m[i][j] = (i == j ? 1 : 0) - sigma * op.rot[i][j];
        std::array<int, 3> c{};
        for (std::size_t i = 0; i < 3; ++i) {
          // The code of an axis ends as 1 when its index is left free, 0 when it must vanish or
          // has a zero diagonal but is coupled, and 3 when it is coupled to another axis with a
          // nonzero diagonal.
          c[i] = m[i][i] == 0 ? 0 : -1;
          bool free = true;
          for (std::size_t j = 0; j < 3; ++j)
            if (j != i && (m[i][j] != 0 || m[j][i] != 0)) free = false;
          if (free) ++c[i];
          if (c[i] == -1) c[i] = 3;
        }
        // The sum selects the shape to mark. A twofold rotation about the second axis gives I - R
        // = diag(2, 0, 2), codes 0, 1, 0 and sum 1, a row; its inverted copy gives codes 1, 0, 1
        // and sum 2, a plane. The identity gives 3 without any coupled axis and marks nothing.
        int code = c[0] + c[1] + c[2];
        int flag = -1;
        bool reduce = code < 6;
        if (code >= 6) {
          for (std::size_t i = 0; i < 3 && flag == -1; ++i)
            for (std::size_t j = i + 1; j < 3; ++j)
              if (c[i] == 3 && c[j] == 3) {
                const auto sgn = [](int x) { return x < 0 ? -1 : 1; };
                // Tells the two diagonals apart: the block (1, -1; -1, 1) sums to 0 and gives flag
                // 1, meaning equal indices, while (1, 1; 1, 1) gives -1, meaning opposite indices.
                flag = sgn(m[i][i]) + sgn(m[j][j]) + sgn(m[j][i]) + sgn(m[i][j]) == 0 ? 1 : -1;
                // A nonzero determinant means that only zero indices satisfy the coupled pair, so
                // both axes drop out. For a fourfold axis the block (1, 1; -1, 1) has determinant
                // 2, and a sum of 7 becomes 1, a row along the remaining axis.
                if (m[i][i] * m[j][j] - m[i][j] * m[j][i] != 0) {
                  code -= 6;
                  c[i] = c[j] = 0;
                  reduce = true;
                }
                break;
              }
        }
        // A single axis still coded 3 has no partner to form a diagonal with, so its index is
        // taken as zero; a sum of 4 then becomes 1 and is handled as a row.
        if (reduce && (code == 3 || code == 4))
          for (std::size_t i = 0; i < 3; ++i)
            if (c[i] == 3) {
              c[i] = 0;
              code -= 3;
              break;
            }
        if (code == 1)
          screw(c, orders);
        else if (code == 2)
          glide(c, orders);
        else if (code == 6 || code == 7)
          tetra(c, orders, flag, op);
      }
    }
  }

 private:
  // Overwrites whatever the cell held, even a measured reflection. As special() leaves absent
  // cells alone, the absence stands whichever operator is treated first.
  void absent(const Hkl& h) {
    if (!table_.holds(h)) return;
    if (trace_) out_ << listing_line(" rifl. estinto  %4d%4d%4d\n", h.h, h.k, h.l);
    CrossCell& cell = table_.at(h);
    cell = CrossCell{CrossKind::absent, false, 0, 0};
  }
  // SPECQ
  void special(const Hkl& h) {
    if (!table_.holds(h)) return;
    CrossCell& cell = table_.at(h);
    switch (cell.kind) {
    case CrossKind::none:
      cell = CrossCell{CrossKind::missing_special, true, 0, 0};
      if (trace_) out_ << listing_line("                    rifl. assente speciale  %4d%4d%4d\n", h.h, h.k, h.l);
      break;
    case CrossKind::weak:
      if (!cell.special) {
        cell.special = true;
        if (trace_) out_ << listing_line("                    rifl. spec. debolissimo  %4d%4d%4d\n", h.h, h.k, h.l);
      }
      break;
    case CrossKind::listed:
      // A listed reflection with E above 3 is not flagged, and strong or already absent cells are
      // left as they are by the default branch.
      if (!cell.special && cell.e100 <= 300) {
        cell.special = true;
        if (trace_) out_ << listing_line("                    rifl. spec. debole  %4d%4d%4d\n", h.h, h.k, h.l);
      }
      break;
    default: break;
    }
  }
  // A reflection that meets the index rule is special, one that breaks it is absent. A modulus of
  // 0 or less carries no rule, so everything becomes special and no division takes place.
  void mark(const Hkl& h, int test, int modulus) {
    if (modulus <= 0 || test % modulus == 0)
      special(h);
    else
      absent(h);
  }
  void screw(const std::array<int, 3>& c, const std::array<int, 3>& orders) {
    int a = 0;
    while (a < 2 && c[static_cast<std::size_t>(a)] == 0) ++a;
    // An order of 0 is raised to 1, so a pure rotation axis marks its whole row as special. With
    // order 2, odd indices become absent and even ones special.
    const int n = std::max(orders[static_cast<std::size_t>(a)], 1);
    for (int v = 1; v <= sel_.largest[static_cast<std::size_t>(a)]; ++v) mark(along(a, v), v, n);
  }
  void glide(const std::array<int, 3>& c, const std::array<int, 3>& orders) {
    int sum = 0;
    // Adds the 1-based numbers of the axes still in play, which identifies the pair: 1 + 2 = 3, 1
    // + 3 = 4, 2 + 3 = 5.
    for (int i = 0; i < 3; ++i) sum += c[static_cast<std::size_t>(i)] != 0 ? i + 1 : 0;
    int a = 0, b = 0;
    if (sum == 3)
      std::tie(a, b) = std::pair{0, 1};
    else if (sum == 4)
      std::tie(a, b) = std::pair{0, 2};
    else if (sum == 5)
      std::tie(a, b) = std::pair{1, 2};
    else
      return;
    const int na = orders[static_cast<std::size_t>(a)], nb = orders[static_cast<std::size_t>(b)];
    const int nt = (na != 0) + (nb != 0);
    const int n = nb != 0 ? nb : na != 0 ? na : 1;
    const int ua = sel_.largest[static_cast<std::size_t>(a)], vb = sel_.largest[static_cast<std::size_t>(b)];
    for (int u = 0; u <= ua; ++u)
      for (int v = -vb; v <= vb; ++v) {
        const Hkl h = along(a, u) + along(b, v);
        if (nt == 0) {
          special(h);
          continue;
        }
        // With translations along both axes the rule applies to the sum of the indices: two halves
        // give n = 2, so u = 1, v = 2 is absent and u = 1, v = 1 special. With one translation
        // only its own index is tested.
        const int w = nt == 2 ? u + v : na != 0 ? u : v;
        mark(h, w, n);
      }
  }
  void tetra(const std::array<int, 3>& c, const std::array<int, 3>& orders, int flag, const SymOp& op) {
    int d = 0;
    for (int i = 0; i < 3; ++i)
      if (c[static_cast<std::size_t>(i)] != 3) d = i;
    std::array<int, 2> ab{};
    for (int i = 0, k = 0; i < 3; ++i)
      if (i != d) ab[static_cast<std::size_t>(k++)] = i;
    const auto [a, b] = ab;
    const auto t = [&](int axis) { return op.tran[static_cast<std::size_t>(axis)] / 24.0; };
    const bool on_d = c[static_cast<std::size_t>(d)] != 0;
    int nd = on_d ? orders[static_cast<std::size_t>(d)] : 0;
    int na = orders[static_cast<std::size_t>(a)];
    const int nb = orders[static_cast<std::size_t>(b)];
    // This is the translation seen along the diagonal. A whole number leaves no rule on the
    // diagonal index, so only the translation along d can still cause absences.
    const double tau = flag * t(b) + t(a);
    int modulus = 1;
    bool use_d = false, use_a = false;
    if (std::abs(tau - static_cast<int>(tau)) <= 0.001) {
      if (nd != 0) {
        modulus = nd;
        use_d = true;
      }
    } else {
      // Equal quarters show why the order is halved: flag 1 with 6/24 on both axes gives tau =
      // 0.5, and na drops from 4 to 2, since both indices advance together along the diagonal.
      na = std::abs(t(a) - t(b)) <= 0.001 || na == nb ? na / 2 : std::max(na, nb);
      if (nd == 0) {
        modulus = na;
        use_a = true;
      } else {
        modulus = std::max(nd, na);
        use_d = use_a = true;
      }
    }
    // When the d index must be zero, the loop below runs over the single layer 0; otherwise it
    // covers layers 1 up to the largest index.
    const int top_d = on_d ? sel_.largest[static_cast<std::size_t>(d)] : 0;
    for (int u = 0; u <= std::min(sel_.largest[static_cast<std::size_t>(a)], sel_.largest[static_cast<std::size_t>(b)]);
         ++u)
      for (int vd = on_d ? 1 : 0; vd <= top_d; ++vd) {
        const Hkl h = along(a, u) + along(b, u * flag) + along(d, vd);
        int test = 0;
        // Both parts are brought to the common modulus before they are added. With nd = 4 and na =
        // 2 the modulus is 4 and the test is vd + 2u, so u = 1, vd = 2 is special and u = 1, vd =
        // 1 absent.
        if (use_d && use_a)
          test = (nd > 0 ? vd * modulus / nd : 0) + (na > 0 ? u * modulus / na : 0);
        else if (use_d)
          test = vd;
        else if (use_a)
          test = u;
        mark(h, test, modulus);
      }
  }

  const InvariantSelection& sel_;
  CrossTable& table_;
  std::ostream& out_;
  bool trace_;
};

// The counters of the cross vectors of one quartet.
struct CrossCounts {
  // The counters overlap: cross_vector adds absent and missing_special vectors to special as well,
  // so a nonzero special covers those cases too.
  int missing = 0, missing_special = 0, absent = 0, special = 0;
};

// IEDEB: the cross vector's E^2 - 1 into eps; false rejects the quartet. Mode 0 judges the quartet's own
// cross vectors, mode 1 those of its symmetry-equivalent decompositions.
bool cross_vector(const InvariantSelection& sel, const CrossTable& table, const Hkl& h, int mode, int weak_entry,
                  CrossCounts& n, float& eps, int& key) {
  const float emax = mode == 0 ? 1.0f : 3.0f;
  const int e100max = mode == 0 ? 100 : 300;
  eps = 0.0f;
  key = 0;
  // An unknown cross vector is accepted with eps 0 and key 0. The zero key keeps it out of the
  // list of vectors already counted.
  if (!table.holds(h) || table.cells[static_cast<std::size_t>(std::abs(table.index.of(h)))].kind == CrossKind::none) {
    ++n.missing;
    return true;
  }
  key = std::abs(table.index.of(h));
  const CrossCell& cell = table.cells[static_cast<std::size_t>(key)];
  float e = 0.0f;
  switch (cell.kind) {
  case CrossKind::listed:
    e = static_cast<float>(cell.e100) / 100.0f;
    if (cell.special) {
      if (mode == 0 && cell.e100 > e100max) return false;
      ++n.special;
    } else if (mode == 0 && e > emax) {
      return false;
    }
    break;
  case CrossKind::absent:
    ++n.absent;
    ++n.special;
    return true;
  case CrossKind::missing_special:
    ++n.missing_special;
    ++n.special;
    return true;
  case CrossKind::strong:
    if (mode == 0) return false;
    e = sel.strong_entry(cell.number).e();
    break;
  case CrossKind::weak:
    // A quartet with two weak cross vectors is reached from each of them. Refusing a weak entry
    // with a lower number than the current one keeps it only once, and this test applies in both
    // modes.
    if (cell.number < weak_entry) return false;
    e = sel.weak_entry(cell.number).e();
    if (cell.special) ++n.special;
    break;
  case CrossKind::none: break;
  }
  // E = 0.3 gives -0.91 and E = 2 gives 3, so small cross vectors push the sum towards a negative
  // cosine. Absent and missing vectors returned earlier with 0.
  eps = e * e - 1.0f;
  return true;
}

struct MainTerm {
  QuartetTerm term;
  Hkl hkl;  // sign x equivalent
  int shift = 0;
};

// The sign is applied to the indices but not to the shift; quartet_delta applies it there, so it
// must not be folded in here.
MainTerm main_term(const EquivalentTables& eq, int entry, int op, int sign) {
  const IndexEquivalent& e = eq.at(entry, op);
  return {{entry, op, sign}, scaled(sign, e.hkl), e.shift};
}

int quartet_delta(const std::array<MainTerm, 4>& t) {
  int sum = 0;
  for (const MainTerm& m : t) sum += m.term.sign * m.shift;
  // Brings the result into 0 to 23, in steps of 15 degrees, for negative and large sums alike.
  // Signed shifts adding to 6 give 90 % 24 = 18; a sum of 100 gives -4 and then 20.
  return ((96 - sum) % 24 + 24) % 24;
}

std::string e10(double v) {
  std::string s;
  fortio::append(s, fortio::E(10, 2), v);
  return s;
}

// The four main terms of a decomposition as the print-level-2 traces show them.
std::string terms_text(const std::array<const MainTerm*, 4>& t) {
  std::string s = "  ";
  for (const MainTerm* m : t) s += listing_line("%3d%3d%3d     ", m->hkl.h, m->hkl.k, m->hkl.l);
  return s + "   ";
}

// IEQUI: adds the symmetry-equivalent decompositions of the quartet to the sums; false rejects it.
bool equivalent_decompositions(const InvariantSelection& sel, const CrossTable& table, const EquivalentTables& eq,
                               const std::array<MainTerm, 4>& q, int weak_entry, std::vector<int>& seen, double& sum,
                               double& x, double& y, std::ostream& out) {
  const bool trace = sel.settings.print_level >= 2;
  const std::array<int, 2> signs{1, -1};
  const int sign_count = sel.centric ? 2 : 1;
  int decompositions = 0;
  // The first term stays fixed while the other three run through the operators, and through both
  // signs in centric groups. Only combinations whose indices sum to zero count. When the loops
  // return to the starting decomposition, its cross vectors are already in seen and add nothing.
  for (int o2 = 1; o2 <= sel.nsym; ++o2)
    for (int s2 = 0; s2 < sign_count; ++s2) {
      if (eq.at(q[1].term.entry, o2).super == 0) continue;
      const MainTerm w2 = main_term(eq, q[1].term.entry, o2, q[1].term.sign * signs[static_cast<std::size_t>(s2)]);
      for (int o3 = 1; o3 <= sel.nsym; ++o3)
        for (int s3 = 0; s3 < sign_count; ++s3) {
          if (eq.at(q[2].term.entry, o3).super == 0) continue;
          const MainTerm w3 = main_term(eq, q[2].term.entry, o3, q[2].term.sign * signs[static_cast<std::size_t>(s3)]);
          for (int o4 = 1; o4 <= sel.nsym; ++o4)
            for (int s4 = 0; s4 < sign_count; ++s4) {
              if (eq.at(q[3].term.entry, o4).super == 0) continue;
              const MainTerm w4 =
                  main_term(eq, q[3].term.entry, o4, q[3].term.sign * signs[static_cast<std::size_t>(s4)]);
              if (!(q[0].hkl + w2.hkl + w3.hkl + w4.hkl == Hkl{})) continue;
              // The limit bounds the growth of seen: 58 decompositions with three cross vectors
              // each, plus the three keys put in by the caller, make at most 177.
              if (++decompositions > 58) {
                out << listing_line("%6d%6d%6d%6d quartet with more than %4d equivalents\n", q[0].term.entry,
                                    q[1].term.entry, q[2].term.entry, q[3].term.entry,
                                    static_cast<int>(cross_list_places));
                return false;
              }
              double s_new = 0.0;
              CrossCounts ignored;
              std::string crosses;
              const std::string terms = trace ? terms_text({&q[0], &w2, &w3, &w4}) : std::string();
              for (const MainTerm* w : {&w2, &w3, &w4}) {
                float eps = 0.0f;
                int key = 0;
                const Hkl c = q[0].hkl + w->hkl;
                const bool accepted = cross_vector(sel, table, c, 1, weak_entry, ignored, eps, key);
                const double e = std::sqrt(std::max(0.0, static_cast<double>(eps) + 1.0));
                // In mode 1 only a weak cross vector with a lower entry number is refused, so the
                // quartet belongs to an earlier weak reflection and is dropped as a whole.
                if (!accepted) {
                  if (trace)
                    out << terms << crosses << listing_line("%3d%3d%3d%5.2f", c.h, c.k, c.l, e)
                        << "quart. rejected  iedeb=" << listing_line("%3d", -1) << '\n';
                  return false;
                }
                // A cross vector that served an earlier decomposition counts nothing more (marked *).
                const bool counted = key != 0 && std::find(seen.begin(), seen.end(), key) == seen.end();
                if (trace) crosses += listing_line("%3d%3d%3d%5.2f%c", c.h, c.k, c.l, e, counted ? ' ' : '*');
                if (!counted) continue;
                seen.push_back(key);
                s_new += eps;
              }
              const double theta = quartet_delta({q[0], w2, w3, w4}) * 2.0 * std::numbers::pi / 24.0;
              // The contributions add as vectors, because each equivalent form predicts the phase
              // with its own shift theta. The plain sum serves the trace, while x and y carry the
              // result back to the caller.
              sum += s_new;
              x += s_new * std::cos(theta);
              y += s_new * std::sin(theta);
              if (trace)
                out << terms << crosses << listing_line("%5d", decompositions) << "\n sume=" << e10(sum)
                    << "sumeps= " << e10(s_new) << " sumcos= " << e10(x) << " sumsin= " << e10(y)
                    << " cos=" << e10(std::cos(theta)) << " sin=" << e10(std::sin(theta))
                    << listing_line("%10.2f%10d", theta * 180.0 / std::numbers::pi, static_cast<int>(seen.size()))
                    << '\n';
            }
        }
    }
  return true;
}

// Each signed entry is offset by 2048 to fit 12 bits, so it must lie between -2048 and 2047, and
// the low five bits stay clear. For 3 and -5 the word is (2051 * 4096 + 2043) * 32, from which
// unpack_quartet recovers both.
std::int32_t pair_word(int a, int b) { return ((a + 2048) * 4096 + b + 2048) * 32; }

}  // namespace

// Two known cross vectors give 6, one absent 5, one missing 3. Two missing ones would give 0 and
// throw, so quartet_search discards that case before calling.
int quartet_quality(int missing, int missing_special, int absent) {
  const int d = 6 - 3 * missing - 2 * missing_special - absent;
  if (d == 0)
    throw StructureFileError("**** subroutine negq ****\n**** programming  error ****\n kob ends in error", 1234);
  return d;
}

// Index 0 is refused, so cell 0 is never handed out. A position within the table is not enough by
// itself: k and l must also pass the range test.
bool CrossTable::holds(const Hkl& h) const {
  const int p = index.of(h);
  return p != 0 && std::abs(p) <= index.pmax && index.inside(h.k, h.l);
}

void GEEST(const InvariantSelection& sel, CrossTable& table, std::ostream& out) {
  SymmetryMarking(sel, table, out).run();
}

// The first claim on a cell wins, so strong entries must go in before weak ones and both before
// the full list; otherwise the list would hide their entry numbers. GEEST comes last because it
// needs to know which cells are filled and may overwrite them with absences.
CrossTable RECIP(const InvariantSelection& sel, std::ostream& out) {
  CrossTable table{SuperIndex(sel.largest), {}};
  table.cells.assign(static_cast<std::size_t>(table.index.pmax + 1), CrossCell{});
  const auto claim = [&](const Hkl& h, const CrossCell& c) {
    for (int op = 1; op <= sel.nsym; ++op) {
      const Hkl e = rotate(h, sel.symmetry.operators[static_cast<std::size_t>(op - 1)]);
      if (!table.holds(e)) continue;
      CrossCell& cell = table.at(e);
      if (cell.kind == CrossKind::none) cell = c;
    }
  };
  for (int n = 1; n <= sel.settings.nlar; ++n)
    claim(sel.strong_entry(n).hkl, {CrossKind::strong, false, n, sel.strong_entry(n).e100});
  for (int n = sel.settings.nrtr + 1; n <= sel.settings.nrtr + static_cast<int>(sel.weak.size()); ++n)
    claim(sel.weak_entry(n).hkl, {CrossKind::weak, false, n, sel.weak_entry(n).e100});
  for (std::size_t i = 0; i < sel.records.size(); ++i) {
    const float e = sel.records[i].key;
    // A zero or negative E is stored as 1, or 0.01, which later gives an eps of -0.9999.
    const int e100 = e <= 0.0f ? 1 : static_cast<int>(100.0f * e + 0.5f);
    claim(sel.records[i].hkl, {CrossKind::listed, false, static_cast<int>(i) + 1, e100});
  }
  if (sel.nsym != 1) GEEST(sel, table, out);
  return table;
}

RelationshipList quartet_list(const std::vector<StoredQuartet>& quartets) {
  RelationshipList list;
  list.count = static_cast<int>(quartets.size());
  list.p = {list.count, 0, 0, 0};
  for (const StoredQuartet& q : quartets) {
    std::array<int, 4> e{};
    for (std::size_t m = 0; m < 4; ++m) e[m] = q.terms[m].sign * q.terms[m].entry;
    list.array.push_back(static_cast<Word>(pair_word(e[0], e[1])));
    list.array.push_back(static_cast<Word>(pair_word(e[2], e[3])));
    list.array.push_back(static_cast<Word>(pack_relation({1024, q.b100, q.delta})));
    // The lists take three words at a stride of seven: the rest of the working record follows.
    const QuartetTerm& last = q.terms[3];
    list.array.push_back(static_cast<Word>(last.sign * (last.entry * 32 + last.op)));
    list.array.push_back(static_cast<Word>(q.g100 * 32 + q.delta));
    list.array.push_back(static_cast<Word>(q.b100));
    // The multiplier leaves room for the quality, which is at most 6, just as 32 above leaves room
    // for a delta of at most 23.
    list.array.push_back(static_cast<Word>(q.phi * 80 + q.quality));
  }
  return list;
}

// Reverses the first three words written by quartet_list. The entries come back with their signs,
// but operators are not part of these words.
QuartetRecord unpack_quartet(const std::array<std::int32_t, 3>& words) {
  QuartetRecord r;
  for (std::size_t w = 0; w < 2; ++w) {
    const int q = words[w] / 32;
    r.entries[2 * w] = q / 4096 - 2048;
    r.entries[2 * w + 1] = q % 4096 - 2048;
  }
  const RelationCode c = UNPAK3(words[2]);
  r.b100 = c.j;
  r.delta = c.m;
  return r;
}

QuartetResult quartet_search(const InvariantSelection& sel, const std::vector<StoredTriplet>& psi_zero,
                             std::ostream& out) {
  QuartetResult result;
  const CrossTable table = RECIP(sel, out);
  const EquivalentTables eq = build_equivalents(sel, table.index, sel.settings.nlar);
  const float f = sel.sigma_ratio;
  const float atoms = f > 0.0f ? 1.0f / (f * f) : 0.0f;
  // The least reliability accepted falls with the number of atoms: 0.35 below 70, about 0.19 at
  // 370 and 0.1 from 700 on.
  const float t = atoms < 70.0f ? 0.35f : atoms < 700.0f ? 0.35f * std::exp(-(atoms - 70.0f) / 500.0f) : 0.1f;
  const float enantiomorph_threshold = sel.centric ? -9999.0f : t;
  const int centric = sel.centric ? 1 : 0;
  std::vector<StoredQuartet>& negative = result.negative;
  bool sorted_full = false, enantiomorph_full = false;
  std::size_t min_pos = 0, lowest_replaced = negative_capacity;
  std::vector<int> seen;
  const auto reference = [&](const QuartetTerm& q) { return q.sign * sel.strong_entry(q.entry).phase; };
  for (std::size_t i = 0; i + 1 < psi_zero.size(); ++i) {
    const TripletTerms a = unpack_triplet(psi_zero[i].words);
    const int w = a.r;
    const SelectedReflection& weak = sel.weak_entry(w);
    const bool weak_special =
        table.holds(weak.hkl) && table.cells[static_cast<std::size_t>(std::abs(table.index.of(weak.hkl)))].special;
    const MainTerm v1 = main_term(eq, a.j, a.s, a.sigma), v2 = main_term(eq, a.r3, a.s3op, -a.s3);
    const float eps_h = weak.e() * weak.e() - 1.0f;
    for (std::size_t jx = i + 1; jx < psi_zero.size(); ++jx) {
      const TripletTerms c = unpack_triplet(psi_zero[jx].words);
      // Stopping at the first triplet of another weak reflection relies on the list being grouped;
      // a later triplet of the same weak reflection would not be paired.
      if (c.r != w) break;
      // Two triplets with a strong entry in common would not give four distinct reflections.
      if (c.j == a.j || c.j == a.r3 || c.r3 == a.j || c.r3 == a.r3) continue;
      // The second triplet enters with both signs reversed, so the shared weak reflection cancels
      // and the four terms add up to zero.
      const MainTerm v3 = main_term(eq, c.j, c.s, -c.sigma), v4 = main_term(eq, c.r3, c.s3op, c.s3);
      const std::array<MainTerm, 4> q{v1, v2, v3, v4};
      CrossCounts n;
      if (weak_special) ++n.special;
      float eps2 = 0.0f, eps3 = 0.0f;
      int key2 = 0, key3 = 0;
      if (!cross_vector(sel, table, v1.hkl + v3.hkl, 0, w, n, eps2, key2)) continue;
      if (!cross_vector(sel, table, v1.hkl + v4.hkl, 0, w, n, eps3, key3)) continue;
      if (n.missing == 2 || n.missing_special == 2) continue;
      const int d = quartet_quality(n.missing, n.missing_special, n.absent);
      if (d < 3) continue;
      const int delta = quartet_delta(q);
      const double theta = delta * 2.0 * std::numbers::pi / 24.0;
      double s = eps_h + eps2 + eps3;
      // Without absent or special vectors the cross vectors must be clearly weak: E values of 0.2,
      // 0.9 and 0.9 give -0.96 - 0.19 - 0.19 = -1.34 and pass.
      if (!(n.absent != 0 || n.special != 0 || s <= -1.0)) continue;
      double x = s * std::cos(theta), y = s * std::sin(theta);
      int phi = 0;
      for (const MainTerm& m : q) phi += reference(m.term);
      // Adding five full turns lifts a negative sum above zero without changing the angle, so that
      // the remainder cannot come out negative.
      if (phi < 0) phi += 1800;
      phi = phi % 360 + 15 * delta;
      if (phi < 0) phi += 1800;
      phi %= 360;
      float b0 = f * f;
      for (const MainTerm& m : q) b0 *= sel.strong_entry(m.term.entry).e();
      if (n.special != 0) {
        seen.clear();
        // The quartet's own cross vectors are entered first, since s already holds their
        // contributions and equivalent forms must not add them again.
        seen.push_back(std::abs(table.index.of(weak.hkl)));
        for (int key : {key2, key3})
          if (key != 0) seen.push_back(key);
        if (!equivalent_decompositions(sel, table, eq, q, w, seen, s, x, y, out)) continue;
      }
      // Adds the constant term along theta: with s = -2.5 the total becomes -1.5, and for a b0 of
      // 0.4 an acentric quartet gets b = 2 * 1.5 * 0.4 = 1.2.
      if (n.absent == 0) {
        x += std::cos(theta);
        y += std::sin(theta);
      }
      // A vanishing resultant has no direction, so no phase can be estimated from it.
      if (std::abs(x) < 1e-11 && std::abs(y) < 1e-11) continue;
      // The cap keeps b100 at 2047 or less.
      float b = std::min(static_cast<float>((2 - centric) * std::sqrt(x * x + y * y) * b0), 20.47f);
      // Measures the estimate relative to the quartet's own shift. Without equivalents a negative
      // total points to theta + pi, and psi becomes pi whatever delta is, so its cosine is -1.
      double psi = -std::atan2(y, x);
      if (psi < 0.0) psi += 2.0 * std::numbers::pi;
      psi += theta;
      StoredQuartet sq;
      for (std::size_t m = 0; m < 4; ++m) sq.terms[m] = q[m].term;
      sq.g100 = static_cast<int>(std::lround(100.0f * std::min(b0, 20.47f)));
      sq.delta = delta;
      sq.phi = phi;
      // Centric quartets always take this branch and never reach the enantiomorph list. An
      // acentric one above the threshold but with a cosine of zero or more is dropped, not moved
      // to the other list.
      if (b > enantiomorph_threshold || sel.centric) {
        if (!(std::cos(psi) < 0.0 && b >= t)) continue;
        // The reduction follows the test against t, so a stored value can lie below the threshold.
        if (d < 5) b *= 0.85f;
        sq.b100 = static_cast<int>(std::lround(100.0f * b));
        sq.quality = d;
        if (negative.size() < negative_capacity) {
          negative.push_back(sq);
          continue;
        }
        // The first overflow sorts the list once, which puts the weakest quartet at the end and
        // gives min_pos its start.
        if (!sorted_full) {
          std::stable_sort(negative.begin(), negative.end(),
                           [](const StoredQuartet& l, const StoredQuartet& r) { return l.b100 > r.b100; });
          sorted_full = true;
          min_pos = negative.size() - 1;
        }
        if (++result.overflows >= overflow_limit) return result;
        if (sq.b100 < negative[min_pos].b100) continue;
        negative[min_pos] = sq;
        lowest_replaced = std::min(lowest_replaced, min_pos);
        // Places before the lowest one replaced are still in descending order, so their weakest is
        // the last of them. The scan for the new minimum can therefore start there; after a first
        // exchange at 749 it looks at 748 and 749 only.
        min_pos = lowest_replaced > 0 ? lowest_replaced - 1 : 0;
        for (std::size_t k = min_pos; k < negative.size(); ++k)
          if (negative[k].b100 <= negative[min_pos].b100) min_pos = k;
      } else if (!enantiomorph_full) {
        if (result.enantiomorph.size() >= enantiomorph_capacity) {
          enantiomorph_full = true;
          continue;
        }
        sq.b100 = static_cast<int>(std::lround(100.0f * b));
        result.enantiomorph.push_back(sq);
        if (sel.settings.print_level >= 2)
          out << listing_line(" /g/=%10.2f  theta=%10.2f  --- enantiomorph sensitive quartet\n", static_cast<double>(b),
                              psi * 180.0 / std::numbers::pi);
      }
    }
  }
  return result;
}

void NEGQ(const InvariantSelection& sel, const std::vector<StoredTriplet>& psi_zero, StructureFile& file,
          std::ostream& out, RelationshipCounts& counts) {
  out << listing_line("\n Negative quartets relationships estimated using %6d psi-zero relationships \n",
                      static_cast<int>(psi_zero.size()));
  QuartetResult r = quartet_search(sel, psi_zero, out);
  // Needed although quartet_search may have sorted already, because later exchanges put new values
  // in any of the freed places.
  std::stable_sort(r.negative.begin(), r.negative.end(),
                   [](const StoredQuartet& l, const StoredQuartet& q) { return l.b100 > q.b100; });
  const bool known = sel.known_phases == 1;
  ReliabilityDistribution distribution(known);
  ReliabilityTable signs;
  ErrorTable errors;
  for (const StoredQuartet& q : r.negative) {
    const float b = -static_cast<float>(q.b100) / 100.0f;
    const auto cos_phi = static_cast<float>(std::cos(q.phi * std::numbers::pi / 180.0));
    if (sel.centric) {
      if (known) signs.count(b, b * cos_phi, 1);
      distribution.count_sign(b, b * cos_phi);
    } else {
      // The stored reliability is positive, so the sign is put back here to give the expected
      // cosine of a negative quartet.
      const float y = -BESSE(static_cast<float>(q.b100) / 100.0f);
      // Angles above 180 are folded, so 270 counts as an error of 90 degrees.
      if (known) errors.count(b, cos_phi, static_cast<float>(q.phi > 180 ? 360 - q.phi : q.phi), 1);
      distribution.count_expected(b, y, cos_phi);
    }
  }
  // Quartet lists of an earlier run number other reflections; they must not outlive this selection.
  file.CANCELLA(20);
  file.CANCELLA(21);
  if (!r.negative.empty()) {
    FRMXX(file, 20, quartet_list(r.negative));
    if (known) {
      if (sel.centric)
        signs.write(out);
      else
        errors.write(out);
    }
    out << '\n' << std::string(38, ' ') << "         Negative quartets statistic\n";
    distribution.write(out);
  }
  if (!sel.centric && !r.enantiomorph.empty()) FRMXX(file, 21, quartet_list(r.enantiomorph));
  const int negative_stored = static_cast<int>(r.negative.size());
  const int enantiomorph_stored = sel.centric ? 0 : static_cast<int>(r.enantiomorph.size());
  if (sel.settings.print_level > 0) {
    out << " \n"
        << listing_line("%8d negative quartet(s) calculated and%6d stored\n", negative_stored + r.overflows,
                        negative_stored)
        << " \n";
    if (!sel.centric)
      out << listing_line("%8d enant.sens. quartet(s) calculated and%6d stored\n", enantiomorph_stored,
                          enantiomorph_stored);
  }
  // The calculated figure includes the overflows, so it exceeds the stored one only after the
  // negative list has filled up.
  counts[negative_quartets] = {negative_stored + r.overflows, negative_stored};
  counts[enantiomorph_quartets] = {enantiomorph_stored, enantiomorph_stored};
  out << " \n";
}

}  // namespace wkob92
