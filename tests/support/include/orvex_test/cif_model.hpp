// A published structure as gemmi holds it, for structure factors worked out in a test independently of
// the suite: the cell and the atom sites of the CIF's first block, each site's occupancy divided by its
// site-symmetry order, because gemmi sums over every image of a site.
#pragma once

#include <filesystem>

#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>

namespace orvex_test {

// gemmi's CIF reader stays inside the support library compiled as C++17 (cif_block.hpp says why).
gemmi::SmallStructure read_cif_model(const std::filesystem::path& cif, const gemmi::SpaceGroup* group);

}  // namespace orvex_test
