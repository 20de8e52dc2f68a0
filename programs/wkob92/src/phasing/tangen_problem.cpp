/*
 * Turns packed reflection and relationship lists into the PhasingProblem that a tangent refinement
 * works on. problem_from_lists takes the first n records of list 7 as strong reflections, unpacks
 * the triplets into signed one-based reflection numbers and, if a psi-zero list is given, hands
 * over to add_psi_zero. That step comes last because it checks its strong members against
 * pb.size(). Relationships that name a reflection outside the strong set are dropped.
 */
#include <algorithm>
#include <cstdlib>

#include "wkob92/lists.hpp"
#include "wkob92/tangen_problem.hpp"

namespace wkob92 {

namespace {
// The E above which a reflection at the weak end of list 7 is not taken as weak.
constexpr float weak_e_limit = 0.4f;
}  // namespace

void add_psi_zero(PhasingProblem& pb, const ReflectionList& list7, int strong, const RelationshipList& psi_zero) {
  const int n = pb.size();
  auto member = [n](int t) { return t != 0 && std::abs(t) <= n; };
  const int nrps = psi_zero.p[1];
  std::vector<const Reflection*> weak;
  // Walks list 7 from its end, so weak[0] is the last record that passes the limit; records above
  // the limit do not use up one of the nrps places.
  for (auto r = list7.records.rbegin(); r != list7.records.rend() && static_cast<int>(weak.size()) < nrps; ++r)
    if (r->key <= weak_e_limit) weak.push_back(&*r);
  const RelationshipLayout l9 = relationship_layout(9);
  std::vector<int> slot(weak.size(), -1);
  for (int i = 0; i < psi_zero.count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i * l9.stride);
    const RelationCode a = UNPAK3(static_cast<std::int32_t>(psi_zero.array[at] & ~(Word{1} << 30)));
    const RelationCode w = UNPAK3(static_cast<std::int32_t>(psi_zero.array[at + 1]));
    // Weak reflections are numbered after the strong ones: with strong = 200, w.i = 203 gives
    // entry 3, which is weak[2].
    const int entry = w.i - strong;
    if (entry < 1 || entry > static_cast<int>(weak.size()) || !member(a.i) || !member(a.j)) continue;
    int& s = slot[static_cast<std::size_t>(entry - 1)];
    // A weak reflection enters pb.weak with its first usable pair, so none is stored without
    // pairs.
    if (s < 0) {
      s = static_cast<int>(pb.weak.size());
      WeakReflection wr;
      wr.e = weak[static_cast<std::size_t>(entry - 1)]->key;
      wr.restriction = std::max(1, weak[static_cast<std::size_t>(entry - 1)]->code());
      pb.weak.push_back(wr);
    }
    pb.weak[static_cast<std::size_t>(s)].pairs.push_back(PsiZeroPair{a.i, a.j, a.m});
  }
}

PhasingProblem problem_from_lists(const ReflectionList& list7, const RelationshipList& triplets,
                                  const RelationshipList* psi_zero, int n, bool centrosymmetric) {
  PhasingProblem pb;
  n = std::min<int>(n, static_cast<int>(list7.records.size()));
  pb.centrosymmetric = centrosymmetric;
  pb.known_phases = list7.header.known_phases > 0;
  pb.kappa = list7.header.sigma_ratio;
  for (int i = 0; i < n; ++i) {
    const Reflection& r = list7.records[static_cast<std::size_t>(i)];
    TangentReflection t;
    t.hkl = r.hkl;
    // Rounds E to two decimals by truncation: 1.237 gives 124 and then 1.24.
    t.e = static_cast<float>(static_cast<int>((r.key + 0.005f) * 100.0f)) * 0.01f;
    t.restriction = std::max(1, r.code());
    t.reference = r.phase();
    pb.reflections.push_back(t);
    pb.order.push_back(i + 1);
  }
  auto member = [n](int t) { return t != 0 && std::abs(t) <= n; };
  const RelationshipLayout l8 = relationship_layout(8);
  for (int i = 0; i < triplets.count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i * l8.stride);
    const RelationCode a = UNPAK3(static_cast<std::int32_t>(triplets.array[at]));
    const RelationCode b = UNPAK3(static_cast<std::int32_t>(triplets.array[at + 1]));
    if (!member(a.i) || !member(a.j) || !member(b.i)) continue;
    // b.j holds hundredths, so 253 gives 2.53. The fourth term is 0, which the index builder reads
    // as absent.
    pb.relations.push_back(PhaseRelation{{a.i, a.j, b.i, 0}, static_cast<float>(b.j) * 0.01f, b.m});
  }
  if (psi_zero) add_psi_zero(pb, list7, triplets.p[1], *psi_zero);
  return pb;
}

}  // namespace wkob92
