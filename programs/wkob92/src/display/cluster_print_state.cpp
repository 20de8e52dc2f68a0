/*
 * Turns the peaks and bond points of an interpretation state into cluster points and passes them
 * to print_cluster_plot, whose return value it hands back.
 */
#include "cluster_print_state.hpp"

#include <cstdlib>

#include "wkob92/cluster_print.hpp"

namespace wkob92::interp {

int CLUPRZ(const State& st, int fragment) {
  if (fragment < 0) return fragment;
  std::vector<ClusterPeak> peaks(static_cast<std::size_t>(st.n));
  for (int i = 1; i <= st.n; ++i) {
    const auto at = static_cast<std::size_t>(i);
    ClusterPeak& p = peaks[at - 1];
    p.x = st.table_b[at].x;
    // The last two digits of the status, without its sign, give the fragment: -203 gives 3. A
    // missing entry gives 0.
    p.fragment = at < st.status.size() ? std::abs(st.status[at]) % 100 : 0;
    p.connected = at < st.contacts.size() && !st.contacts[at].empty();
  }
  const std::vector<ClusterPoint> points = cluster_points(peaks, st.bond_points, st.bond_point_fragments, fragment);
  return print_cluster_plot(st.listing, points, st.g, fragment, st.print);
}

}  // namespace wkob92::interp
