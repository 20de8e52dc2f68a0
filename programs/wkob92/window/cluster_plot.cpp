/*
 * Turns an interpreted structure into one picture: the points are gathered, projected on a plane,
 * scaled to fit the area beside the buttons and below two heading lines, and drawn through the
 * request helpers. The page is cleared first, then come the headings, the bonds and finally the
 * points, so that the discs lie over the line ends. With too few points it returns before anything
 * on the screen is touched.
 */
#include "cluster_plot.hpp"

#include <algorithm>
#include <cstdio>

#include "graphics.hpp"

namespace wkob92 {

bool draw_cluster_plot(const AtomSet& table, const Interpretation& result, const CrystalData& crystal, int fragment) {
  const std::vector<ClusterPoint> pts = cluster_points(table, result, fragment);
  if (pts.size() <= 3) return false;
  const ClusterProjection p = project_cluster(pts, crystal);
  const auto a = static_cast<std::size_t>(p.across), b = static_cast<std::size_t>(p.down);
  // The picture keeps the proportions of the molecule: one scale for both directions, fitted to the
  // plotting area under the two heading lines.
  // The buttons hold the strip left of x = 80 and the title the strip above y = 20.
  constexpr int left = 100, right = 620, top = 72, bottom = 466;
  const double wide = std::max(p.high[a] - p.low[a], 1e-6), tall = std::max(p.high[b] - p.low[b], 1e-6);
  // The last limit caps the scale at 9.8425 * 520 / 78, about 65.6 pixels per unit, so a very
  // small fragment is centred rather than blown up to fill the area.
  const double px = std::min({(right - left) / wide, (bottom - top) / tall, 9.8425 * (right - left) / 78.0});
  const double x0 = left + ((right - left) - wide * px) / 2.0, y0 = top + ((bottom - top) - tall * px) / 2.0;
  // Screen y grows downwards, so the vertical coordinate is measured from its highest value.
  const auto at = [&](std::size_t i) {
    return std::array<int, 2>{nearest(x0 + (p.projected[i][a] - p.low[a]) * px),
                              nearest(y0 + (p.high[b] - p.projected[i][b]) * px)};
  };
  NEWPAGE();
  const std::string heading = fragment <= 0 ? std::string("overall plot of the structure")
                                            : "partial plot for fragment " + std::to_string(fragment);
  DRAWSTRING(heading, left, 26, 15, LUNG(heading));
  char scale[64];
  std::snprintf(scale, sizeof scale, "projection on l.s.q. plane ---- scale :%6.2f cms/a", p.scale_cm());
  DRAWSTRING(scale, left, 46, 11, LUNG(scale));
  // Maps a serial number to its index in pts; atoms outside this plot stay at -1, and bonds that
  // end on one are skipped.
  std::vector<int> where(table.atoms.size() + 1, -1);
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (pts[i].serial > 0) where[static_cast<std::size_t>(pts[i].serial)] = static_cast<int>(i);
  for (const auto& bond : result.bonds) {
    const int i = where[static_cast<std::size_t>(bond[0])], j = where[static_cast<std::size_t>(bond[1])];
    if (i < 0 || j < 0) continue;
    const auto pi = at(static_cast<std::size_t>(i)), pj = at(static_cast<std::size_t>(j));
    LINEA(pi[0], pi[1], pj[0], pj[1], 7);
  }
  const bool marked = p.scale_cm() > 2.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto c = at(i);
    if (pts[i].serial == 0) {
      if (marked) CERCHIO(c[0], c[1], 2, 14, 1, 14);
      continue;
    }
    CERCHIO(c[0], c[1], 6, 15, 1, 12);
    const std::string label = std::to_string(pts[i].serial);
    DRAWSTRING(label, c[0] + 8, c[1] - 16, 15, static_cast<int>(label.size()));
  }
  UPDATEGRAPHICS();
  return true;
}

}  // namespace wkob92
