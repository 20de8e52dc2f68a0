// Cluster projection plots: the peaks of an interpreted structure (all connected peaks, or one fragment)
// and the points along their bonds, projected on the least-squares plane through their centroid, the
// longest principal axis across the picture, and drawn in the graphics region.
#pragma once

#include <string>

#include "wkob92/cluster_axes.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {

// Draws one plot in the graphics region: heading and scale line, the bonds, the bond points, and each peak
// as a disc with its number. Fewer than four points draw nothing; returns whether a plot was drawn.
bool draw_cluster_plot(const AtomSet& table, const Interpretation& result, const CrystalData& crystal, int fragment);

}  // namespace wkob92
